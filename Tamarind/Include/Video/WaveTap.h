#pragma once
/* The sample tap between the media library's audio output and the player:
 * a pass-through audio filter module ("mirelwavetap", built beside the
 * program in its VLC plugin folder) hands every block it passes on to the
 * callback registered through its export `set_audio_wave_update`:
 *
 *     void (*update)(MirelWaveTapUpdate) = dlsym(module, "set_audio_wave_update");
 *     update(&OnBlock);   // OnBlock(format, samples, length) on the audio thread
 *     update(NULL);       // none from the next block on
 *
 * Plain C: the module is built against the library's C plug-in headers. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The wave format of a block, as the wave-out device would describe it. */
typedef struct MirelWaveFormat {
    uint16_t formatTag;        /* 1 integer PCM, 3 float, 0 anything else */
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint16_t bitsPerSample;
} MirelWaveFormat;

enum { MIREL_WAVE_FORMAT_PCM = 1, MIREL_WAVE_FORMAT_FLOAT = 3 };

/* Called on the library's audio thread for each block passed on. */
typedef void (*MirelWaveTapCallback)(const MirelWaveFormat* format, const void* samples, uint32_t length);

/* The type of the export `set_audio_wave_update` (null: no callback). */
typedef void (*MirelWaveTapUpdate)(MirelWaveTapCallback callback);

/* The type of the export `mirel_wave_tap_attach`: puts the tap into the audio
 * filters of a library media player (a libvlc_media_player_t*) before it
 * plays; 0 when the player has no audio output. */
typedef int (*MirelWaveTapAttach)(void* mediaPlayer);

#define MIREL_WAVE_TAP_MODULE "mirelwavetap"
#define MIREL_WAVE_TAP_FILE "libmirelwavetap_plugin.so"

#ifdef __cplusplus
}
#endif
