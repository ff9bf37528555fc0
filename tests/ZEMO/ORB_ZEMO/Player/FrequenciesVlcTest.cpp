// The spectrum fed by the library player: a tone written as a WAV file plays
// through the player data source with the audio flag, and the worker's bands
// peak at the tone.

#include "Core/DispatchQueue.h"
#include "ORB_ZEMO/Player/FrequenciesDP.h"
#include "ORB_ZEMO/Player/PlayerDataSource.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/ToneFile.h"
#include "TestSupport/VlcLibrary.h"
#include "Video/VlcPlayer.h"
#include "ZEMO/ORB_ZEMO/PlayerKit.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace mirel {
namespace {

using zemo::fft::kBandCount;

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

TEST(FrequenciesVlcTest, PlayedToneMakesTheBandsPeak) {
    ASSERT_TRUE(KeepVlcLibraryLoaded(MIREL_VLC_PLUGIN_DIR));

    ScratchFolder folder;
    const std::string tone = folder.Path("tone.wav");
    WriteToneWav(tone, 44100, 1000.0, 4.0, 12000.0);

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
