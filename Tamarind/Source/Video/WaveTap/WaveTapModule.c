/* A pass-through audio filter for the media library: hands every block it
 * passes on, with its wave format, to the callback registered through
 * `set_audio_wave_update`. Score 0, so it runs only where a playback names it
 * (":audio-filter=mirelwavetap"). */

#ifdef HAVE_CONFIG_H
#include "config.h"
#endif

#include <stdatomic.h>
#include <string.h>

#include <vlc_common.h>
#include <vlc_aout.h>
#include <vlc_filter.h>
#include <vlc_plugin.h>

#include "Video/WaveTap.h"

// Static storage starts as a null pointer.
static _Atomic(MirelWaveTapCallback) g_Callback;

__attribute__((visibility("default"))) void set_audio_wave_update(MirelWaveTapCallback callback) {
    atomic_store(&g_Callback, callback);
}

/* The audio output of a library media player is made with the player and
 * took its filter list then: name the tap on it directly. */
__attribute__((visibility("default"))) int mirel_wave_tap_attach(void* mediaPlayer) {
    if (mediaPlayer == NULL) return 0;
    vlc_list_t* children = vlc_list_children((vlc_object_t*)mediaPlayer);
    int attached = 0;
    for (int i = 0; children != NULL && i < children->i_count; ++i) {
        vlc_object_t* child = (vlc_object_t*)children->p_values[i].p_address;
        if (child == NULL || child->obj.object_type == NULL || strcmp(child->obj.object_type, "audio output") != 0)
            continue;
        var_SetString(child, "audio-filter", MIREL_WAVE_TAP_MODULE);
        attached = 1;
    }
    if (children != NULL) vlc_list_release(children);
    return attached;
}

static void DescribeFormat(const audio_format_t* audio, MirelWaveFormat* format) {
    format->channels = (uint16_t)audio->i_channels;
    format->samplesPerSecond = audio->i_rate;
    switch (audio->i_format) {
        case VLC_CODEC_U8:
            format->formatTag = MIREL_WAVE_FORMAT_PCM;
            format->bitsPerSample = 8;
            break;
        case VLC_CODEC_S16N:
            format->formatTag = MIREL_WAVE_FORMAT_PCM;
            format->bitsPerSample = 16;
            break;
        case VLC_CODEC_S32N:
            format->formatTag = MIREL_WAVE_FORMAT_PCM;
            format->bitsPerSample = 32;
            break;
        case VLC_CODEC_FL32:
            format->formatTag = MIREL_WAVE_FORMAT_FLOAT;
            format->bitsPerSample = 32;
            break;
        default:
            format->formatTag = 0;
            format->bitsPerSample = (uint16_t)audio->i_bitspersample;
            break;
    }
}

/* The library's audio thread. */
static block_t* Process(filter_t* filter, block_t* block) {
    MirelWaveTapCallback callback = atomic_load(&g_Callback);
    if (callback != NULL && block != NULL) {
        MirelWaveFormat format;
        DescribeFormat(&filter->fmt_in.audio, &format);
        callback(&format, block->p_buffer, (uint32_t)block->i_buffer);
    }
    return block;
}

static int Open(vlc_object_t* object) {
    filter_t* filter = (filter_t*)object;
    filter->fmt_out.audio = filter->fmt_in.audio;
    filter->pf_audio_filter = Process;
    return VLC_SUCCESS;
}

vlc_module_begin()
    set_shortname("Mirel wave tap")
    set_description("Hands the played samples to the Mirel player")
    set_category(CAT_AUDIO)
    set_subcategory(SUBCAT_AUDIO_AFILTER)
    set_capability("audio filter", 0)
    set_callbacks(Open, NULL)
vlc_module_end()
