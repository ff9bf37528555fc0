#pragma once
// The program's volume (0 to 20) and mute state, applied to the wave-out
// volume and to the running media player:
//
//     tm::shared_ptr<tm::audio::AudioServiceWindows> audio(new tm::audio::AudioServiceWindows());
//     audio->ApplyVolume();
//     audio->SetVolume(10);   // half volume on the device and the player
//
// The wave-out volume is an in-process value (both channels in one 32-bit
// word, read back exactly); the system mixer is never touched. Main thread.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm::audio {

class IAudioService {
public:
    virtual ~IAudioService() = default;

    // Sets the wave-out volume from the stored one and reads it back.
    virtual bool ApplyVolume() = 0;
    virtual void SetVolume(int32_t level) = 0;
    virtual int32_t GetVolume() = 0;
    virtual int32_t GetMaxVolume() = 0;
    virtual int32_t GetMinVolume() = 0;
    virtual void MuteOn() = 0;
    virtual void MuteOff() = 0;
    virtual bool IsMute() = 0;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    mutable WeakSelfHolder m_WeakSelf;
};

class AudioServiceWindows : public IAudioService, public Referenced {
public:
    static constexpr int32_t kMaxLevel = 20;

    bool ApplyVolume() override;
    // Clamped to 0..20; while muted only the level is stored (applied at MuteOff).
    void SetVolume(int32_t level) override;
    int32_t GetVolume() override;
    int32_t GetMaxVolume() override;
    int32_t GetMinVolume() override;
    void MuteOn() override;
    void MuteOff() override;
    bool IsMute() override;

    // The wave-out value: left channel in the low, right in the high 16 bits.
    uint32_t GetWaveOutVolume() const { return m_WaveOut; }
    uint16_t GetStoredVolume() const { return m_Volume; }

private:
    void SetWaveOutVolume(uint32_t value) { m_WaveOut = value; }

    uint16_t m_Volume = 65535;
    uint8_t m_Muted = 0;
    uint32_t m_WaveOut = 0xffffffffu;
};

}  // namespace mirel::tm::audio

namespace mirel::tm {
TM_TYPE_NAME("class tm::audio::IAudioService", audio::IAudioService)
}  // namespace mirel::tm
