#include "Core/Worker.h"

#include "Core/Logger.h"

#include <chrono>
#include <exception>
#include <system_error>

namespace mirel::tm {

namespace {

// A bound on each wait, so a stop is seen even when a wake-up was missed.
constexpr uint32_t kWaitMilliseconds = 100;

}  // namespace

bool PlatformConditionVariable::WaitFor(PlatformMutex& mutex, uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex.Native(), std::adopt_lock);
    const std::cv_status status = m_Variable.wait_for(lock, std::chrono::milliseconds(milliseconds));
    lock.release();  // the caller keeps holding the mutex
    return status == std::cv_status::no_timeout;
}

void PlatformConditionVariable::Wait(PlatformMutex& mutex) {
    std::unique_lock<std::mutex> lock(mutex.Native(), std::adopt_lock);
    m_Variable.wait(lock);
    lock.release();
}

PlatformRunnable::~PlatformRunnable() {
    if (m_Thread.joinable()) {
        try {
            m_Thread.join();
        } catch (const std::system_error&) {
        }
        if (m_Thread.joinable()) std::terminate();
    }
}

void PlatformRunnable::Start() {
    if (m_Thread.joinable()) return;
    m_Condition.ExchangeStop(0);
    try {
        m_Thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        m_Condition.ExchangeStop(1);
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), e.what());
    }
}

void PlatformRunnable::Join() {
    if (m_Thread.joinable()) m_Thread.join();
}

Worker::Worker() : m_Queue(new Queue<Job>()), m_Signal(new PlatformConditionVariable()) {}

Worker::~Worker() {
    Stop();
}

shared_ptr<Worker> Worker::Create() {
    return shared_ptr<Worker>(new Worker());
}

void Worker::Push(Job job) {
    if (!job) return;
    PlatformMutex::Guard guard(m_Mutex);
    m_Queue->Push(std::move(job));
    m_Signal->Signal();
}

size_t Worker::GetQueuedCount() {
    PlatformMutex::Guard guard(m_Mutex);
    return m_Queue->Size();
}

size_t Worker::GetPendingCount() {
    PlatformMutex::Guard guard(m_Mutex);
    return m_Queue->Size() + (m_Running ? 1 : 0);
}

void Worker::Stop() {
    m_Condition.ExchangeStop(1);
    {
        // The thread installs and clears the wake function under this mutex too.
        PlatformMutex::Guard guard(m_Mutex);
        m_Condition.Wake();
    }
    Join();
    std::deque<Job> unrun;
    {
        PlatformMutex::Guard guard(m_Mutex);
        unrun = m_Queue->TakeAll();
    }
    // Destroyed unlocked: a job's captures may push to this worker as they go.
    unrun.clear();
}

Worker::Job Worker::TakeJob() {
    PlatformMutex::Guard guard(m_Mutex);
    PlatformConditionVariable* signal = m_Signal.get();
    // Called by Stop on the main thread, under m_Mutex.
    m_Condition.SetWake([signal] { signal->Signal(); });
    while (!m_Condition.IsStopped() && m_Queue->IsEmpty()) signal->WaitFor(m_Mutex, kWaitMilliseconds);
    m_Condition.ClearWake();
    if (m_Condition.IsStopped()) return Job();
    m_Running = true;
    return m_Queue->Pop();
}

// Worker thread.
void Worker::Run() {
    while (!m_Condition.IsStopped()) {
        Job job = TakeJob();
        if (!job) return;
        // A job's exception must not end the thread (nor, through std::thread, the process).
        if (!m_Condition.IsStopped()) {
            try {
                job(m_Condition);
            } catch (const Exception& e) {
                TMLOG(LogError, "Worker::Run: job failed: ", e.Message());
            } catch (const std::exception& e) {
                TMLOG(LogError, "Worker::Run: job failed: ", e.what());
            } catch (...) {
                TMLOG(LogError, "Worker::Run: job failed");
            }
        }
        // Destroyed unlocked, as in Stop, before the job counts as finished.
        job = nullptr;
        PlatformMutex::Guard guard(m_Mutex);
        m_Running = false;
    }
}

}  // namespace mirel::tm
