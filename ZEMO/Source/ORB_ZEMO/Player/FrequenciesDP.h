#pragma once
// The audio spectrum: 100 frequency bands of the sound being played, for skins
// that draw a live equaliser.
//
// The media player hands played samples to OnAudioSamples on its audio
// thread; a worker thread of the provider runs a 2048-point FFT about 20
// times a second and posts the band values to the creating thread's dispatch
// queue (at most one such task is queued at a time). Skins read the bands on
// the main thread through the band providers (FrequencyDP), reached with the
// provider's iterator. The provider must be destroyed on its creating thread,
// after it was removed as the player's audio listener.

#include "DataProvider/SceneDataProvider.h"
#include "Video/MediaPlayer.h"

#include <array>
#include <atomic>
#include <complex>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace mirel::tm {
class DispatchQueue;
class IPermanentServiceProvider;
}  // namespace mirel::tm

namespace mirel::zemo::fft {

class FrequenciesDP;

constexpr int32_t kBandCount = 100;
constexpr int32_t kWindowSize = 2048;

using Complex = std::complex<float>;

// One band. A separate counted object: a holder may keep it past its owner,
// and then every value reads 0.
class FrequencyDP : public tm::SceneDataProvider {
public:
    FrequencyDP() = default;
    ~FrequencyDP() override;

    tm::TDesC8 GetClassName() const override { return "FrequencyDP"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override { return "Frequency"; }

    // "Magnitude", "MaxMagnitude", "GuiWidth"; 0 when unbound or the owner is gone.
    bool GetReal(const tm::TDesC8& name, float& value) override;
    using DataSource::GetReal;

    void Bind(int32_t index, FrequenciesDP* owner);
    bool IsBoundTo(const FrequenciesDP* owner) const;
    int32_t GetIndex() const noexcept { return m_Index; }

private:
    int32_t m_Index = -1;
    tm::weak_ptr<FrequenciesDP> m_Owner;
};
TM_TYPE_NAME("class zemo::fft::FrequencyDP", FrequencyDP)

class FrequencyIterator : public tm::SceneDataIterator {
public:
    explicit FrequencyIterator(FrequenciesDP* owner);
    ~FrequencyIterator() override;

    tm::TDesC8 GetClassName() const override { return "FrequencyIterator"; }
    const tm::TypeDesc* GetType() const override;
    using DataSource::GetType;

    bool IsValid() override;
    void Next() override { ++m_Index; }
    // To the band of that index; false outside 0 to 99 or without an owner.
    bool Seek(int32_t index) override;
    int32_t Size() override { return kBandCount; }
    // The empty name: the owner's band provider of the current index.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;

private:
    int32_t m_Index = 0;
    tm::weak_ptr<FrequenciesDP> m_Owner;
};
TM_TYPE_NAME("class zemo::fft::FrequencyIterator", FrequencyIterator)

class FrequenciesDP : public tm::SceneDataProvider, public tm::IAudioListener {
public:
    // Starts the worker unless `startWorker` is false (the analysis then runs
    // only through RunPass). Throws std::system_error when the thread cannot start.
    explicit FrequenciesDP(const tm::shared_ptr<tm::IPermanentServiceProvider>& services, bool startWorker = true);
    // Stops and joins the worker, then runs the creating thread's queue once
    // so that tasks the worker posted run while the provider lives.
    ~FrequenciesDP() override;

    using tm::DataSource::GetWeakSelfHolder;

    tm::TDesC8 GetClassName() const override { return "FrequenciesDP"; }
    const tm::TypeDesc* GetType() const override;
    using DataSource::GetType;

    // "MaxMagnitude", "GuiWidth" (the width of all bars).
    bool GetReal(const tm::TDesC8& name, float& value) override;
    using DataSource::GetReal;
    // "SetMaxMagnitude:<x>": sets the maximum to min(screen width, height) * x,
    // rounded; no functor for a missing or non-numeric x.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // Any name: a new iterator over the 100 bands.
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;

    // Audio thread. Formats 2 (signed 16-bit), 3 (unsigned 8-bit), 4 (float);
    // any other restarts the window with rate 0.
    void OnAudioSamples(int32_t format, const void* samples, int32_t length, int32_t samplesPerSecond) override;

    // Main thread: empties the window, zeroes the bands and gates the results.
    void SetActive(bool active);
    bool IsActive() const noexcept { return m_Active; }

    // One pass of the worker without its pacing: analyses the window when new
    // audio arrived and posts the result; true when it analysed.
    bool RunPass();

    float GetBand(int32_t index) const { return m_Bands[size_t(index)]; }
    double GetMaxMagnitude() const noexcept { return m_MaxMagnitude; }
    void SetMaxMagnitude(double value) noexcept { m_MaxMagnitude = value; }
    // The band provider of an index (0..99), bound to this owner.
    tm::shared_ptr<FrequencyDP> GetBandProvider(int32_t index);

    // Samples in the window and its stored rate (locks).
    int32_t GetWindowFill() const;
    int32_t GetSampleRate() const;
    // The id of the last task the worker posted, 0 when none.
    uint64_t GetLastTaskId() const noexcept { return m_LastTask.load(); }

    // The unnormalised forward transform of 2048 points: `a` in, `a` out; `b` scratch.
    static void Transform(Complex* a, Complex* b);
    // Sums the magnitudes of the first 1024 bins into 100 bands of growing width.
    static void ComputeBands(const Complex* bins, int32_t sampleRate, float* bands);

private:
    void SetMaxMagnitudeFromScreen(double factor);
    void WorkerLoop();
    // Under the queue's mutex: cancels the last task and posts `bands`.
    void PostBands(const std::array<float, kBandCount>& bands);

    std::array<Complex, kWindowSize> m_BufferA{};
    std::array<Complex, kWindowSize> m_BufferB{};
    std::array<float, kWindowSize> m_Window{};
    std::array<tm::shared_ptr<FrequencyDP>, kBandCount> m_Providers;
    std::array<float, kBandCount> m_Bands{};
    std::thread m_Worker;
    double m_MaxMagnitude = 0.0;
    std::atomic<uint64_t> m_LastTask{0};
    mutable std::mutex m_Mutex;
    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    tm::shared_ptr<tm::DispatchQueue> m_Queue;
    int32_t m_WritePosition = 0;
    int32_t m_SampleRate = 0;
    uint32_t m_LastAudioTick = 0;
    uint32_t m_LastAnalysedTick = 0;  // worker's
    std::atomic<bool> m_Running{true};
    bool m_Active = false;
    std::mutex m_WakeMutex;
    std::condition_variable m_Wake;
};
TM_TYPE_NAME("class zemo::fft::FrequenciesDP", FrequenciesDP)

}  // namespace mirel::zemo::fft
