// The spectrum fed by the library player: a tone written as a WAV file plays
// through the player data source with the audio flag, and the worker's bands
// peak at the tone.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <vlc/vlc.h>

#include "Core/DispatchQueue.h"
#include "ORB_ZEMO/FrequenciesDP.h"
#include "ORB_ZEMO/PlayerDataSource.h"
#include "PlayerKit.h"
#include "TestSupport/ScratchFolder.h"
#include "Video/VlcPlayer.h"

namespace mirel {
namespace {

using zemo::fft::kBandCount;

// A 16-bit mono sine tone.
void WriteTone(const std::string& path, uint32_t rate, double hz, double seconds) {
    const uint32_t samples = uint32_t(rate * seconds);
    std::vector<int16_t> data(samples);
    for (uint32_t i = 0; i < samples; ++i) data[i] = int16_t(12000.0 * std::sin(2.0 * M_PI * hz * i / rate));
    auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    u32(out, 36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(out, 16);
    u16(out, 1);
    u16(out, 1);
    u32(out, rate);
    u32(out, rate * 2);
    u16(out, 2);
    u16(out, 16);
    out.write("data", 4);
    u32(out, samples * 2);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * 2));
}

// The band holding the bin of `hz` at `rate` (bands from all-ones bins read their widths).
int32_t BandOf(double hz, int32_t rate) {
    std::vector<zemo::fft::Complex> ones(zemo::fft::kWindowSize, zemo::fft::Complex(1.0f, 0.0f));
    float widths[kBandCount];
    zemo::fft::FrequenciesDP::ComputeBands(ones.data(), rate, widths);
    const int32_t bin = int32_t(std::lround(hz * zemo::fft::kWindowSize / rate));
    int32_t start = 0;
    for (int32_t band = 0; band < kBandCount; ++band) {
        start += int32_t(widths[band]);
        if (bin < start) return band;
    }
    return -1;
}

TEST(SpectrumVlcTest, PlayedToneMakesTheBandsPeak) {
    tm::VlcPlayer::SetPluginFolder(MIREL_VLC_PLUGIN_DIR);
    tm::VlcPlayer::SetExtraInstanceArguments({"--aout=adummy"});
    // One instance for the run keeps the library's modules loaded for the leak check.
    static libvlc_instance_t* keeper = [] {
        setenv("VLC_PLUGIN_PATH", MIREL_VLC_PLUGIN_DIR, 1);
        const char* arguments[] = {"--ignore-config"};
        return libvlc_new(1, arguments);
    }();
    ASSERT_NE(keeper, nullptr);

    ScratchFolder folder;
    const std::string tone = folder.Path("tone.wav");
    WriteTone(tone, 44100, 1000.0, 4.0);

    tm::shared_ptr<PlayerServices> services = tm::make_shared<PlayerServices>();
    services->otherPlayer = tm::shared_ptr<tm::IMediaPlayer>(new tm::VlcPlayer(services.get()));
    tm::shared_ptr<zemo::PlayerDataSource> source = tm::make_shared<zemo::PlayerDataSource>(services);
    tm::shared_ptr<tm::DispatchQueue> queue = tm::DispatchQueue::GetCurrent();

    source->PlayStreamByUrl(tm::CStringA(("file://" + tone).c_str()), "", 0, true);
    ASSERT_TRUE(source->GetSpectrum());
    zemo::fft::FrequenciesDP& spectrum = *source->GetSpectrum();

    // The tone's band, or half of it when the output doubles each mono sample.
    const int32_t expected[] = {BandOf(1000.0, 44100), BandOf(500.0, 44100)};
    int32_t peak = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        services->otherPlayer->ProcessEvents();
        queue->Process();
        int32_t best = 0;
        for (int32_t i = 1; i < kBandCount; ++i) {
            if (spectrum.GetBand(i) > spectrum.GetBand(best)) best = i;
        }
        if (spectrum.GetBand(best) > 0.0f) {
            peak = best;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(spectrum.IsActive());
    EXPECT_TRUE(peak == expected[0] || peak == expected[1]) << peak << " " << expected[0];

    source->Stop();
    source.reset();
    services->otherPlayer.reset();
    queue->Process();
}

}  // namespace
}  // namespace mirel
