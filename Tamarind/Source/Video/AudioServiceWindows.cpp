/*
 * Keeps one volume as a 16-bit value and passes it to the wave output and, if there is one, the
 * media player. Callers see levels from 0 to kMaxLevel. Muting silences both outputs but keeps the
 * stored value, from which MuteOff restores the sound.
 */
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Video/AudioService.h"
#include "Video/MediaPlayer.h"

#include <algorithm>
#include <cmath>

namespace mirel::tm::audio {

namespace {

IMediaPlayer* RunningPlayer() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return FindService<IMediaPlayer>(services);
}

// The low and the high half each hold one channel: 0x8000 becomes 0x80008000.
uint32_t BothChannels(uint16_t volume) { return uint32_t(volume) | (uint32_t(volume) << 16); }

}  // namespace

bool AudioServiceWindows::ApplyVolume() {
    SetWaveOutVolume(BothChannels(m_Volume));
    m_Volume = uint16_t(m_WaveOut & 0xffffu);
    return true;
}

void AudioServiceWindows::SetVolume(int32_t level) {
    TMLOG(LogInfo, "AudioService::SetVolume :", level);
    // Outside 0..20 the stored value would wrap: a too loud level becomes a quiet one.
    level = std::clamp(level, 0, kMaxLevel);
    const float volume = float(level) / float(kMaxLevel);
    // Rounding keeps levels stable both ways: level 10 of 20 is stored as 32768, and GetVolume
    // turns that back into 10.
    const uint16_t stored = uint16_t(std::lround(double(volume) * 65535.0));
    if (m_Muted) {
        // Muted means silent: the level waits for MuteOff.
        m_Volume = stored;
        return;
    }
    if (IMediaPlayer* player = RunningPlayer()) player->SetVolume(volume);
    m_Volume = stored;
    SetWaveOutVolume(BothChannels(m_Volume));
}

int32_t AudioServiceWindows::GetVolume() {
    return int32_t(std::lround(double(m_Volume) / 65535.0 * double(kMaxLevel)));
}

int32_t AudioServiceWindows::GetMaxVolume() {
    TMLOG(LogInfo, "AudioService::GetMaxVolume :", kMaxLevel);
    return kMaxLevel;
}

int32_t AudioServiceWindows::GetMinVolume() {
    TMLOG(LogInfo, "AudioService::GetMinVolume :", 0);
    return 0;
}

void AudioServiceWindows::MuteOn() {
    TMLOG(LogInfo, "AudioService::MuteOn");
    if (m_Muted) return;
    m_Muted = 1;
    // m_Volume is left as it is, since MuteOff reads the level from it.
    SetWaveOutVolume(0);
    if (IMediaPlayer* player = RunningPlayer()) player->SetVolume(0.0f);
}

void AudioServiceWindows::MuteOff() {
    TMLOG(LogInfo, "AudioService::MuteOff");
    if (!m_Muted) return;
    // Must be cleared before SetVolume, which only stores the level while muted.
    m_Muted = 0;
    SetVolume(GetVolume());
}

bool AudioServiceWindows::IsMute() {
    TMLOG(LogInfo, "AudioService::IsMute : ", int(m_Muted ? 1 : 0));
    return m_Muted != 0;
}

}  // namespace mirel::tm::audio
