/*
 * Turns blocks of played sound into 100 band levels that a skin can draw. OnAudioSamples slides
 * samples into a window under m_Mutex; the worker's RunPass copies a full window out, transforms
 * it, sums the bins into bands and posts them to the dispatch queue of the constructing thread,
 * where the task writes m_Bands. Screen code walks an iterator to per-band providers, which read
 * m_Bands through a weak owner pointer. m_Mutex guards the window, the rate and the audio tick,
 * while m_Bands belongs to the owning thread and has no lock. Posted results are kept only while
 * SetActive(true) is in force.
 */
#include "ORB_ZEMO/Player/FrequenciesDP.h"

#include "Core/DispatchQueue.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "Core/Tick.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "ORB_ZEMO/FrameLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace mirel::zemo::fft {

namespace {

constexpr uint32_t kAudioTimeoutMs = 1000;
constexpr int32_t kWorkerRate = 20;
// Bar width as a fraction of the maximum magnitude: a maximum of 640 gives bars 20 wide.
constexpr double kBarWidth = 0.03125;

// Recursive radix-2 FFT. The two buffers swap roles at each level, so both must hold the same
// input on entry, and n must be a power of two. The result ends up in `out`.
void Butterflies(Complex* out, Complex* buf, int32_t n, int32_t step) {
    // One element is its own transform, and it is already in place because the buffers started
    // equal.
    if (step >= n) return;
    // The even and odd halves are written into `buf`, interleaved at distance `step`, ready to be
    // merged into `out`.
    Butterflies(buf, out, n, step * 2);
    Butterflies(buf + step, out + step, n, step * 2);
    for (int32_t i = 0; i < n; i += 2 * step) {
        const double angle = -M_PI * double(i) / double(n);
        const Complex twiddle(float(std::cos(angle)), float(std::sin(angle)));
        const Complex t = twiddle * buf[i + step];
        // With n = 4 and step = 1, i takes 0 and 2: the first pass fills out[0] and out[2], the
        // second out[1] and out[3] with an angle of -pi/2.
        out[i / 2] = buf[i] + t;
        out[(i + n) / 2] = buf[i] - t;
    }
}

// Number of FFT bins a band takes, chosen by the frequency at which the band starts, so low notes
// get finer bands than high ones.
int32_t BandWidth(uint32_t frequency) {
    if (frequency < 800) return 1;
    if (frequency < 1600) return 2;
    if (frequency < 3200) return 4;
    if (frequency < 6400) return 6;
    if (frequency < 12800) return 8;
    return 10;
}

}  // namespace

// ---- FrequencyDP

FrequencyDP::~FrequencyDP() = default;

const tm::TypeDesc* FrequencyDP::GetType() const {
    return tm::TypeOf<FrequencyDP>();
}

void FrequencyDP::Bind(int32_t index, FrequenciesDP* owner) {
    m_Index = index;
    m_Owner = tm::weak_ptr<FrequenciesDP>(owner);
}

// False as well once the owner has expired, so a stale pointer value alone can't pass as a
// binding.
bool FrequencyDP::IsBoundTo(const FrequenciesDP* owner) const {
    return m_Index >= 0 && m_Index < kBandCount && !m_Owner.expired() && m_Owner.get() == owner;
}

bool FrequencyDP::GetReal(const tm::TDesC8& name, float& value) {
    const bool magnitude = name == tm::TDesC8("Magnitude");
    const bool maximum = name == tm::TDesC8("MaxMagnitude");
    const bool width = name == tm::TDesC8("GuiWidth");
    if (!magnitude && !maximum && !width) return false;
    FrequenciesDP* owner = m_Owner.get();
    // A known name still succeeds without an owner and reads 0; false is kept for unknown names.
    if (!owner || m_Index < 0 || m_Index >= kBandCount) {
        value = 0.0f;
        return true;
    }
    const double max = owner->GetMaxMagnitude();
    if (magnitude) {
        // A band sum of 50 reaches the full height and larger sums are capped. With a maximum of
        // 720, a sum of 10 gives 144.
        value = float(std::min(max, double(owner->GetBand(m_Index)) * max * 0.02));
    } else if (maximum) {
        value = float(max);
    } else {
        value = float(max * kBarWidth);
    }
    return true;
}

// ---- FrequencyIterator

FrequencyIterator::FrequencyIterator(FrequenciesDP* owner) : m_Owner(owner) {}

FrequencyIterator::~FrequencyIterator() = default;

const tm::TypeDesc* FrequencyIterator::GetType() const {
    return tm::TypeOf<FrequencyIterator>();
}

bool FrequencyIterator::IsValid() {
    return !m_Owner.expired() && m_Index >= 0 && m_Index < kBandCount;
}

bool FrequencyIterator::Seek(int32_t index) {
    // To that band, as every iterator seeks: list strategies seek one
    // iterator to index after index.
    m_Index = index;
    return IsValid();
}

tm::shared_ptr<tm::SceneDataProvider> FrequencyIterator::GetItem(const tm::TDesC8& name) {
    // IsValid also proves the owner is alive, which the dereference below relies on.
    if (!name.IsEmpty() || !IsValid()) return nullptr;
    return m_Owner.get()->GetBandProvider(m_Index);
}

// ---- FrequenciesDP

FrequenciesDP::FrequenciesDP(const tm::shared_ptr<tm::IPermanentServiceProvider>& services, bool startWorker)
    : m_Services(services), m_Queue(tm::DispatchQueue::GetCurrent()) {
    // The providers start unbound with index -1; GetBandProvider binds each one when it is first
    // asked for.
    for (tm::shared_ptr<FrequencyDP>& provider : m_Providers) provider = tm::make_shared<FrequencyDP>();
    // Started last, because WorkerLoop uses the members right away from its own thread.
    if (startWorker) m_Worker = std::thread(&FrequenciesDP::WorkerLoop, this);
}

FrequenciesDP::~FrequenciesDP() {
    // Clears m_Active first, so a band task run by Process below changes nothing.
    SetActive(false);
    {
        // The flag changes under the wake mutex, so the worker can't test it, miss the
        // notification and then sleep out its full wait.
        std::lock_guard<std::mutex> lock(m_WakeMutex);
        m_Running.exchange(false);
    }
    m_Wake.notify_all();
    // Joining comes before the queue clean-up: after it no further task can be posted.
    if (m_Worker.joinable()) m_Worker.join();
    // The posted tasks point at this provider: run them now on the owning
    // thread; from any other thread only drop the pending one.
    if (m_Queue) {
        if (m_Queue == tm::DispatchQueue::GetCurrent()) {
            m_Queue->Process();
        } else if (const uint64_t last = m_LastTask.load()) {
            m_Queue->CancelSafe(last);
        }
    }
}

const tm::TypeDesc* FrequenciesDP::GetType() const {
    return tm::TypeOf<FrequenciesDP>();
}

bool FrequenciesDP::GetReal(const tm::TDesC8& name, float& value) {
    if (name == tm::TDesC8("MaxMagnitude")) {
        value = float(m_MaxMagnitude);
        return true;
    }
    if (name == tm::TDesC8("GuiWidth")) {
        value = float(m_MaxMagnitude * kBarWidth * kBandCount);
        return true;
    }
    return false;
}

tm::Functor FrequenciesDP::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    if (!(parts.head == tm::TDesC8("SetMaxMagnitude")) || parts.tail.IsEmpty()) return tm::Functor();
    int32_t consumed = 0;
    const double factor = tm::ParseDouble(parts.tail, &consumed);
    // Nothing numeric was read, so the name yields an empty functor instead of a factor of 0.
    if (consumed == 0) return tm::Functor();
    return tm::MakeWeakMemberFunctor(tm::weak_ptr<FrequenciesDP>(this), &FrequenciesDP::SetMaxMagnitudeFromScreen, factor);
}

void FrequenciesDP::SetMaxMagnitudeFromScreen(double factor) {
    auto* application = tm::FindService<tm::IGuiApplication>(m_Services.get());
    if (!application) {
        TMLOG(tm::LogError, "FrequenciesDP::SetMaxMagnitude: no application");
        return;
    }
    const tm::TVec2<int32_t>& size = application->GetResolution().LogicalSize;
    // The resolution is read when the functor runs, not when it is looked up. A 1920 by 1080
    // screen with factor 0.5 gives 540.
    m_MaxMagnitude = std::round(double(std::min(size.x, size.y)) * factor);
}

tm::shared_ptr<tm::SceneDataIterator> FrequenciesDP::GetItemsIterator(const tm::TDesC8&) {
    return tm::make_shared<FrequencyIterator>(this);
}

tm::shared_ptr<FrequencyDP> FrequenciesDP::GetBandProvider(int32_t index) {
    if (index < 0 || index >= kBandCount) return nullptr;
    const tm::shared_ptr<FrequencyDP>& provider = m_Providers[size_t(index)];
    // The same provider object is handed out for a band on every call; binding is repeated only
    // when it doesn't point here yet.
    if (!provider->IsBoundTo(this)) provider->Bind(index, this);
    return provider;
}

void FrequenciesDP::OnAudioSamples(int32_t format, const void* samples, int32_t length, int32_t samplesPerSecond) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const uint32_t now = tm::GetTickCount();
    // A gap of over a second or a new rate restarts the window, so one transform never mixes
    // unrelated sound. The unsigned difference stays right when the tick counter wraps.
    if (now - m_LastAudioTick > kAudioTimeoutMs || samplesPerSecond != m_SampleRate) {
        m_SampleRate = samplesPerSecond;
        m_WritePosition = 0;
    }
    m_LastAudioTick = now;

    int32_t sampleSize = 0;
    switch (format) {
        case FormatS16: sampleSize = 2; break;
        case FormatU8: sampleSize = 1; break;
        case FormatFloat: sampleSize = 4; break;
        default:
            m_SampleRate = 0;
            m_WritePosition = 0;
            return;
    }
    if (!samples || length <= 0) return;

    // `length` is in bytes; a trailing partial sample is dropped by the division.
    const int32_t total = length / sampleSize;
    const int32_t count = std::min(total, kWindowSize);
    // A block longer than the window contributes just its newest samples: 4096 samples skip the
    // first 2048.
    const auto* bytes = static_cast<const unsigned char*>(samples) + size_t(total - count) * size_t(sampleSize);
    // Makes room by sliding the newest samples to the front. With 2000 stored and 512 arriving,
    // 1536 are kept from offset 464, and the window ends exactly full. The ranges can overlap,
    // hence memmove.
    if (m_WritePosition + count > kWindowSize) {
        const int32_t keep = kWindowSize - count;
        std::memmove(m_Window.data(), m_Window.data() + (m_WritePosition - keep), size_t(keep) * sizeof(float));
        m_WritePosition = keep;
    }
    float* out = m_Window.data() + m_WritePosition;
    for (int32_t i = 0; i < count; ++i) {
        const unsigned char* at = bytes + size_t(i) * size_t(sampleSize);
        if (format == FormatS16) {
            int16_t v;
            // Copied bytewise because the block need not be aligned for 16-bit reads.
            std::memcpy(&v, at, sizeof v);
            out[i] = float(v) / 32767.0f;
        } else if (format == FormatU8) {
            out[i] = float(int32_t(*at) - 128) / 127.0f;
        } else {
            std::memcpy(&out[i], at, sizeof(float));
        }
    }
    m_WritePosition += count;
}

void FrequenciesDP::SetActive(bool active) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_SampleRate = 0;
        m_LastAudioTick = 0;
        m_WritePosition = 0;
        m_Active = active;
    }
    // No lock is needed: the bands are touched on the owning thread alone, here and in the posted
    // task.
    m_Bands.fill(0.0f);
}

int32_t FrequenciesDP::GetWindowFill() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_WritePosition;
}

int32_t FrequenciesDP::GetSampleRate() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_SampleRate;
}

void FrequenciesDP::Transform(Complex* a, Complex* b) {
    // Butterflies needs its input in both buffers.
    std::copy(a, a + kWindowSize, b);
    Butterflies(a, b, kWindowSize, 1);
}

void FrequenciesDP::ComputeBands(const Complex* bins, int32_t sampleRate, float* bands) {
    std::fill(bands, bands + kBandCount, 0.0f);
    int32_t k = 0;
    for (int32_t j = 0; k < kWindowSize / 2 && j < kBandCount; ++j) {
        // Bin k lies at k * rate / 2048. At 44100 Hz bin 37 gives 796 and is one bin wide, while
        // bin 38 gives 818 and starts the two-bin bands.
        const uint32_t frequency = (uint32_t(k) * uint32_t(sampleRate)) >> 11;
        const int32_t width = BandWidth(frequency);
        double sum = 0.0;
        // The upper half of the bins mirrors the lower for real input, so a wide last band is cut
        // off at bin 1024.
        for (int32_t b = k; b < k + width && b < kWindowSize / 2; ++b) sum += std::hypot(bins[b].real(), bins[b].imag());
        bands[j] = float(sum);
        k += width;
    }
}

void FrequenciesDP::PostBands(const std::array<float, kBandCount>& bands) {
    // Held over the cancel, the post and the storing of the new id, so these act as one step for
    // other users of that mutex.
    tm::PlatformMutex::Guard lock(m_Queue->GetMutex());
    if (const uint64_t last = m_LastTask.load()) m_Queue->Cancel(last);
    // Captures the bands by value, since the caller's array is gone by the time the task runs. The
    // raw `this` is why the destructor has to deal with pending tasks.
    m_LastTask = m_Queue->Post([this, bands] {
        if (m_Active) m_Bands = bands;
    });
}

bool FrequenciesDP::RunPass() {
    int32_t rate = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const bool stale = tm::GetTickCount() - m_LastAudioTick > kAudioTimeoutMs;
        // The audio stopped: the bands fall to 0 once, whether or not its last
        // block was analysed already.
        if (stale && m_LastAnalysedTick != 0) {
            // Takes the queue's mutex while m_Mutex is held; code that needs both must lock in
            // this order.
            PostBands({});
            m_LastAnalysedTick = 0;
            return false;
        }
        if (stale || m_LastAudioTick == m_LastAnalysedTick || m_WritePosition < kWindowSize) return false;
        m_LastAnalysedTick = m_LastAudioTick;
        rate = m_SampleRate;
        // The window is copied under the lock and transformed after it, so the audio thread waits
        // for the copy at most.
        for (int32_t i = 0; i < kWindowSize; ++i) m_BufferA[size_t(i)] = Complex(m_Window[size_t(i)], 0.0f);
    }
    Transform(m_BufferA.data(), m_BufferB.data());
    std::array<float, kBandCount> bands;
    ComputeBands(m_BufferA.data(), rate, bands.data());
    PostBands(bands);
    return true;
}

void FrequenciesDP::WorkerLoop() {
    // The limiter sleeps through this callback; waiting on the condition lets the destructor cut
    // the pause short.
    FrameLimiter limiter([this](uint32_t ms) {
        std::unique_lock<std::mutex> lock(m_WakeMutex);
        m_Wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_Running.load(); });
        return m_Running.load();
    });
    while (m_Running.load()) {
        limiter.Sleep(kWorkerRate);
        if (!m_Running.load()) break;
        // An exception leaving a thread function would end the process, so a failed pass is logged
        // and the loop goes on.
        try {
            RunPass();
        } catch (const std::exception& error) {
            TMLOG(tm::LogError, "FrequenciesDP: worker pass failed: ", error.what());
        } catch (...) {
            TMLOG(tm::LogError, "FrequenciesDP: worker pass failed");
        }
    }
}

}  // namespace mirel::zemo::fft
