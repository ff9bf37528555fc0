/*
 * Drives the audio spectrum and the frame limiter on a fake clock, so a second of silence or a
 * frame's wait costs no real time. Samples enter through OnAudioSamples and gather in a window,
 * RunPass analyses a full window and posts the result to the dispatch queue, and Process then
 * brings it to the bands of an active spectrum. The tests take these steps by hand in that order,
 * except for one that leaves the passes to the worker thread. Expected bands are worked out from
 * ComputeBands itself, so they follow its layout instead of a copied table.
 */
#include "Core/DispatchQueue.h"
#include "Core/Functor.h"
#include "ORB_ZEMO/FrameLimiter.h"
#include "ORB_ZEMO/Player/FrequenciesDP.h"
#include "TestSupport/MenuKit.h"
#include "ZEMO/ORB_ZEMO/PlayerKit.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace mirel {
namespace {

using zemo::fft::Complex;
using zemo::fft::FrequenciesDP;
using zemo::fft::kBandCount;
using zemo::fft::kWindowSize;

// The default amplitude of 20000 stays inside the int16_t range, so the tone is not clipped and
// its energy stays at one frequency.
std::vector<int16_t> Sine(int32_t count, double hz, int32_t rate, double amplitude = 20000.0) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) samples[size_t(i)] = int16_t(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    return samples;
}

// The band of each bin, found by giving every bin the magnitude 1: each band
// then reads its width.
std::vector<int32_t> BandStarts(int32_t rate) {
    std::vector<Complex> ones(kWindowSize, Complex(1.0f, 0.0f));
    float bands[kBandCount];
    FrequenciesDP::ComputeBands(ones.data(), rate, bands);
    // Gets kBandCount + 1 entries: band b covers the bins from starts[b] up to, but not including,
    // starts[b + 1].
    std::vector<int32_t> starts;
    int32_t start = 0;
    for (float width : bands) {
        starts.push_back(start);
        start += int32_t(width);
    }
    starts.push_back(start);  // one past the last covered bin
    return starts;
}

// The strict comparison gives a tie to the lowest band, and all-zero bands give 0, so callers also
// check that the peak's value is above zero.
int32_t PeakBand(FrequenciesDP& spectrum) {
    int32_t peak = 0;
    for (int32_t i = 1; i < kBandCount; ++i) {
        if (spectrum.GetBand(i) > spectrum.GetBand(peak)) peak = i;
    }
    return peak;
}

class FrequenciesDPTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeTick::now = 1000;
        // Tasks left behind by another test would run in this one's Process, so the queue is
        // emptied both here and in TearDown.
        queue = tm::DispatchQueue::GetCurrent();
        queue->Clear();
        // With false no worker runs, and each test decides itself when RunPass happens.
        spectrum = tm::make_shared<FrequenciesDP>(services, false);
    }
    void TearDown() override { queue->Clear(); }

    void Feed(const std::vector<int16_t>& samples, int32_t rate = 44100) {
        // The size is passed in bytes, two for each sample: a full window of 2048 samples is 4096
        // bytes.
        spectrum->OnAudioSamples(tm::IAudioListener::FormatS16, samples.data(), int32_t(samples.size() * 2), rate);
    }

    // Members are destroyed in reverse order, so the fixture lets go of the spectrum first and the
    // fake clock lasts longest.
    FakeTick tick;
    tm::shared_ptr<PlayerServices> services = tm::make_shared<PlayerServices>();
    tm::shared_ptr<tm::DispatchQueue> queue;
    tm::shared_ptr<FrequenciesDP> spectrum;
};

TEST_F(FrequenciesDPTest, BandsCoverBinsByRate) {
    struct Row {
        int32_t rate;
        int32_t bins;  // bins 0 .. bins-1 are covered
        bool singleBins;
    };
    // A bins value of 0 skips the exact check; 48000 Hz is checked by frequency below. The low
    // rate and the rate 0 both fall back to one bin for each band.
    const Row rows[] = {{44100, 296, false}, {8000, 100, true}, {0, 100, true}, {48000, 0, false}};
    for (const Row& row : rows) {
        const std::vector<int32_t> starts = BandStarts(row.rate);
        if (row.bins) {
            EXPECT_EQ(starts.back(), row.bins) << row.rate;
        }
        if (row.singleBins) {
            EXPECT_EQ(starts[kBandCount - 1], kBandCount - 1) << row.rate;
        }
    }
    // At 48000 Hz the last band ends near 7.95 kHz.
    const int32_t end48 = BandStarts(48000).back();
    // One bin is 48000 / 2048 = 23.4 Hz wide, so the tolerance of 30 Hz accepts an end at bin 338,
    // 339 or 340.
    EXPECT_NEAR(end48 * 48000.0 / 2048.0, 7950.0, 30.0);
}

TEST_F(FrequenciesDPTest, WindowTakesBlocksByFormat) {
    std::vector<unsigned char> bytes(10000, 0);
    // The fill counts samples, not bytes: format 2 takes two bytes for one (1000 give 500), format
    // 3 takes one and format 4 takes four.
    spectrum->OnAudioSamples(2, bytes.data(), 1000, 44100);
    EXPECT_EQ(spectrum->GetWindowFill(), 500);
    spectrum->OnAudioSamples(2, bytes.data(), 1000, 44100);
    EXPECT_EQ(spectrum->GetWindowFill(), 1000);
    spectrum->OnAudioSamples(3, bytes.data(), 300, 44100);
    EXPECT_EQ(spectrum->GetWindowFill(), 1300);
    spectrum->OnAudioSamples(4, bytes.data(), 10000, 44100);  // 2500 floats: the last 2048
    EXPECT_EQ(spectrum->GetWindowFill(), kWindowSize);

    spectrum->OnAudioSamples(2, bytes.data(), 1000, 22050);  // a new rate restarts the window
    EXPECT_EQ(spectrum->GetWindowFill(), 500);
    spectrum->OnAudioSamples(5, bytes.data(), 1000, 22050);  // unknown format: rate 0, restarted
    EXPECT_EQ(spectrum->GetWindowFill(), 0);
    EXPECT_EQ(spectrum->GetSampleRate(), 0);

    spectrum->OnAudioSamples(2, bytes.data(), 1000, 44100);
    FakeTick::now += 1001;  // a gap over a second restarts it
    spectrum->OnAudioSamples(2, bytes.data(), 1000, 44100);
    // 500 and not 1000: the block before the gap is gone, and the one that ended the gap is kept.
    EXPECT_EQ(spectrum->GetWindowFill(), 500);
}

TEST_F(FrequenciesDPTest, SinePeaksInItsBandAndLongBlockKeepsItsEnd) {
    spectrum->SetActive(true);
    // 10000 bytes: a 5 kHz head that must be dropped, then 2048 samples of 1 kHz.
    std::vector<int16_t> block = Sine(5000 - kWindowSize, 5000.0, 44100);
    // The head is 5000 - 2048 = 2952 samples. Its 5 kHz falls near bin 232, inside the 296 covered
    // bins, so a window that kept the wrong end would peak there.
    const std::vector<int16_t> tail = Sine(kWindowSize, 1000.0, 44100);
    block.insert(block.end(), tail.begin(), tail.end());
    Feed(block);
    ASSERT_TRUE(spectrum->RunPass());
    queue->Process();

    const std::vector<int32_t> starts = BandStarts(44100);
    // 1000 * 2048 / 44100 = 46.4, so the tone belongs to bin 46; the loop below stops at the first
    // band that ends past it.
    const int32_t bin = int32_t(std::lround(1000.0 * kWindowSize / 44100.0));
    int32_t band = 0;
    while (starts[size_t(band) + 1] <= bin) ++band;
    EXPECT_EQ(PeakBand(*spectrum), band);
    EXPECT_GT(spectrum->GetBand(band), 300.0f);
}

TEST_F(FrequenciesDPTest, SilenceOverASecondZeroesTheBandsOnce) {
    spectrum->SetActive(true);
    Feed(Sine(kWindowSize, 1000.0, 44100));
    ASSERT_TRUE(spectrum->RunPass());
    EXPECT_FALSE(spectrum->RunPass());  // nothing new
    queue->Process();
    ASSERT_GT(spectrum->GetBand(PeakBand(*spectrum)), 0.0f);

    FakeTick::now += 1001;
    EXPECT_FALSE(spectrum->RunPass());
    // The pass that clears returns false like an idle one, so the task id is what shows that a
    // task was posted.
    const uint64_t clearing = spectrum->GetLastTaskId();
    EXPECT_NE(clearing, 0u);
    EXPECT_FALSE(spectrum->RunPass());
    EXPECT_EQ(spectrum->GetLastTaskId(), clearing);  // once
    queue->Process();
    for (int32_t i = 0; i < kBandCount; ++i) EXPECT_EQ(spectrum->GetBand(i), 0.0f) << i;

    // The next audio starts a new window: analysis waits for 2048 samples.
    Feed(Sine(1024, 1000.0, 44100));
    // Had the window kept its old samples, these 1024 would already be enough for a pass.
    EXPECT_FALSE(spectrum->RunPass());
    Feed(Sine(1024, 1000.0, 44100));
    EXPECT_TRUE(spectrum->RunPass());
}

TEST_F(FrequenciesDPTest, QueueHoldsOneTaskAndInactiveDropsResults) {
    spectrum->SetActive(true);
    Feed(Sine(kWindowSize, 1000.0, 44100));
    ASSERT_TRUE(spectrum->RunPass());
    const uint64_t first = spectrum->GetLastTaskId();
    queue->PostSafe([] {});  // keeps the queue from reusing the cancelled id
    FakeTick::now += 10;
    // The window is still full and the gap is only 10 ms, so 512 new samples are enough for
    // another pass.
    Feed(Sine(512, 1000.0, 44100));
    ASSERT_TRUE(spectrum->RunPass());
    EXPECT_FALSE(queue->CancelSafe(first));  // already cancelled by the second pass

    // The second pass's task is still queued here; it must leave the bands at zero when it runs
    // after the spectrum is switched off.
    spectrum->SetActive(false);
    queue->Process();
    for (int32_t i = 0; i < kBandCount; ++i) EXPECT_EQ(spectrum->GetBand(i), 0.0f) << i;
}

TEST_F(FrequenciesDPTest, MaxMagnitudeFromScreen) {
    tm::MenuApplication app;
    app.resolution.LogicalSize = {1920, 1080};
    services->application = static_cast<tm::IGuiApplication*>(&app);

    // The argument is a share of the screen height: 0.1 * 1080 = 108, where the width would give
    // 192. A missing, empty or non-numeric argument yields an empty functor at lookup.
    tm::Functor set = spectrum->GetFunctor("SetMaxMagnitude:0.1");
    ASSERT_TRUE(set);
    set();
    EXPECT_DOUBLE_EQ(spectrum->GetMaxMagnitude(), 108.0);
    EXPECT_FLOAT_EQ(spectrum->GetReal("GuiWidth"), 337.5f);
    EXPECT_FLOAT_EQ(spectrum->GetReal("MaxMagnitude"), 108.0f);
    EXPECT_FALSE(spectrum->GetFunctor("SetMaxMagnitude:abc"));
    EXPECT_FALSE(spectrum->GetFunctor("SetMaxMagnitude:"));
    EXPECT_FALSE(spectrum->GetFunctor("SetMaxMagnitude"));

    tm::shared_ptr<tm::SceneDataIterator> it = spectrum->GetItemsIterator("");
    tm::shared_ptr<tm::SceneDataProvider> band = it->GetItem("");
    ASSERT_TRUE(band);
    // The whole width of 337.5 is shared by 100 bands.
    EXPECT_FLOAT_EQ(band->GetReal("GuiWidth"), 3.375f);
    // The services belong to the fixture and outlive the local app, so the pointer is cleared
    // before app goes out of scope.
    services->application = nullptr;
}

TEST_F(FrequenciesDPTest, IteratorYieldsHundredBandsThatOutliveTheirOwner) {
    spectrum->SetActive(true);
    // Far below this tone's peak, which the sine test finds above 300, so the cap checked further
    // down takes effect.
    spectrum->SetMaxMagnitude(100.0);
    Feed(Sine(kWindowSize, 1000.0, 44100));
    ASSERT_TRUE(spectrum->RunPass());
    queue->Process();

    tm::shared_ptr<tm::SceneDataIterator> it = spectrum->GetItemsIterator("any");
    EXPECT_EQ(it->Size(), kBandCount);
    std::vector<tm::shared_ptr<tm::SceneDataProvider>> bands;
    for (; it->IsValid(); it->Next()) bands.push_back(it->GetItem(""));
    ASSERT_EQ(bands.size(), size_t(kBandCount));
    EXPECT_FALSE(it->GetItem(""));
    // Seek goes to the index itself, however often it is called.
    for (const int32_t index : {3, 7, 99, 0}) {
        EXPECT_TRUE(it->Seek(index)) << index;
        // Compares pointers: the iterator must hand out the same band object each time, not a
        // fresh one.
        EXPECT_EQ(it->GetItem(""), bands[size_t(index)]) << index;
    }
    EXPECT_FALSE(it->Seek(100));
    EXPECT_FALSE(it->Seek(-1));
    const int32_t peak = PeakBand(*spectrum);
    EXPECT_FLOAT_EQ(bands[size_t(peak)]->GetReal("Magnitude"), 100.0f);  // capped at the maximum
    EXPECT_EQ(bands[size_t(peak)]->GetType(), tm::TDesC8("Frequency"));

    // The iterator and the bands are still held here. They must not keep the spectrum alive or
    // reach into it afterwards: the values read 0 instead.
    spectrum.reset();
    EXPECT_FALSE(it->IsValid());
    EXPECT_FLOAT_EQ(bands[size_t(peak)]->GetReal("Magnitude"), 0.0f);
    EXPECT_FLOAT_EQ(bands[size_t(peak)]->GetReal("MaxMagnitude"), 0.0f);
}

TEST_F(FrequenciesDPTest, DestructionRunsThePostedTasks) {
    spectrum->SetActive(true);
    Feed(Sine(kWindowSize, 1000.0, 44100));
    ASSERT_TRUE(spectrum->RunPass());
    const uint64_t posted = spectrum->GetLastTaskId();
    bool marker = false;
    // This task has nothing to do with the spectrum, and Process is never called, so the marker
    // shows that destruction runs the queue's other tasks too.
    queue->PostSafe([&marker] { marker = true; });
    spectrum.reset();
    EXPECT_TRUE(marker);
    EXPECT_FALSE(queue->CancelSafe(posted));
}

TEST_F(FrequenciesDPTest, WorkerAnalysesAndJoins) {
    spectrum = tm::make_shared<FrequenciesDP>(services, true);
    spectrum->SetActive(true);
    Feed(Sine(kWindowSize, 1000.0, 44100));
    FakeTick::now += 100;  // past the worker's next frame
    // Real time, because the fake clock stands still while the loop waits for the worker.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (spectrum->GetLastTaskId() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_NE(spectrum->GetLastTaskId(), 0u);
    // The worker only posts its result; the bands change when this thread runs the queue.
    queue->Process();
    EXPECT_GT(spectrum->GetBand(PeakBand(*spectrum)), 0.0f);
    spectrum.reset();  // joins
}

TEST(FrameLimiterTest, PacesToTheRateAndSmoothsIt) {
    FakeTick tick;
    FakeTick::now = 1000;
    std::vector<uint32_t> sleeps;
    zemo::FrameLimiter limiter([&sleeps](uint32_t ms) {
        sleeps.push_back(ms);
        // Moves the clock by exactly the wait asked for, so the limiter sees its sleep as done;
        // true lets it carry on.
        FakeTick::now += ms;
        return true;
    });
    EXPECT_EQ(limiter.Sleep(40), 1000u);  // first frame: no wait, no rate
    EXPECT_EQ(limiter.GetSmoothedRate(), 0.0);
    double expected = 0.0;
    for (int frame = 0; frame < 20; ++frame) {
        FakeTick::now += 10;  // the frame's own work
        // 40 frames a second make 25 ms each: 10 ms of work leave 15 ms to wait, and the first of
        // these frames ends at 1025.
        EXPECT_EQ(limiter.Sleep(40), 1025u + 25u * uint32_t(frame));
        // Each frame adds a sixteenth of its own rate to fifteen sixteenths of the old one: 0,
        // 2.5, 4.84375 and so on towards 40.
        expected = (expected * 15.0 + 40.0) * 0.0625;
        EXPECT_DOUBLE_EQ(limiter.GetSmoothedRate(), expected);
    }
    EXPECT_EQ(sleeps, std::vector<uint32_t>(20, 15u));

    // A slow frame waits nothing; the rate follows it.
    FakeTick::now += 100;
    limiter.Sleep(40);
    EXPECT_EQ(sleeps.size(), 20u);
    // 100 ms since the last frame is a rate of 10, and that is what enters the average, not the 40
    // asked for.
    EXPECT_DOUBLE_EQ(limiter.GetSmoothedRate(), (expected * 15.0 + 10.0) * 0.0625);
}

TEST(FrameLimiterTest, StoppedSleepEndsTheWait) {
    FakeTick tick;
    FakeTick::now = 5000;
    int calls = 0;
    zemo::FrameLimiter limiter([&calls](uint32_t) {
        ++calls;
        // False means stop. The clock has not moved, so a limiter that kept waiting for 5050 would
        // call again without end; it must return the present tick after one call.
        return false;
    });
    limiter.Sleep(20);
    EXPECT_EQ(limiter.Sleep(20), 5000u);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace mirel
