#pragma once
// Threads: the counted condition variable, the thread body PlatformRunnable
// with its stop flag, and Worker, the single background thread that runs jobs
// from a first-in, first-out queue one at a time.
//
//     tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
//     worker->Start();
//     worker->Push([](tm::Condition& condition) {
//         // Worker thread. Long jobs poll the stop flag and end early.
//         if (condition.IsStopped()) return;
//     });
//     worker->Stop();  // joins; jobs that have not run are destroyed

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

namespace mirel::tm {

// A counted condition variable used with a PlatformMutex.
class PlatformConditionVariable : public Referenced {
public:
    // Waits for a signal for at most `milliseconds`; the caller holds `mutex`,
    // which is released while waiting and held again on return. False on time-out.
    bool WaitFor(PlatformMutex& mutex, uint32_t milliseconds);
    // Waits for a signal; the caller holds `mutex`. Spurious wake-ups return too.
    void Wait(PlatformMutex& mutex);
    // Wakes one waiter.
    void Signal() { m_Variable.notify_one(); }
    // Wakes every waiter.
    void SignalAll() { m_Variable.notify_all(); }

private:
    std::condition_variable m_Variable;
};

// What a running job and a thread loop look at: the stop flag (1 = stop,
// changed only by atomic exchange) and the wake function of a thread that
// waits for work. The owner's mutex guards the wake function.
class Condition {
public:
    // Any thread.
    bool IsStopped() const noexcept { return m_Stop.load(std::memory_order_acquire) != 0; }
    // Any thread; returns the previous value.
    int32_t ExchangeStop(int32_t value) noexcept { return m_Stop.exchange(value, std::memory_order_acq_rel); }

    // The three below: caller holds the owner's mutex.
    void SetWake(std::function<void()> wake) { m_Wake = std::move(wake); }
    void ClearWake() { m_Wake = nullptr; }
    // Calls the wake function when one is installed; true when it was.
    bool Wake() {
        if (!m_Wake) return false;
        m_Wake();
        return true;
    }

private:
    std::atomic<int32_t> m_Stop{1};
    std::function<void()> m_Wake;
};

// A thread body. Start runs Run on a new thread. A derived class stops and
// joins its thread before its own members go (its destructor or an explicit
// stop): the base joins only as a last resort, when Run may already be gone.
class PlatformRunnable : public Referenced {
public:
    PlatformRunnable() = default;
    PlatformRunnable(const PlatformRunnable&) = delete;
    PlatformRunnable& operator=(const PlatformRunnable&) = delete;
    // Joins a thread that is still joinable; terminates the process when that fails.
    ~PlatformRunnable() override;

    // Clears the stop flag and starts the thread, unless one exists. Throws
    // std::system_error (resource unavailable, try again) when the thread
    // cannot be started; the stop flag is then set again.
    void Start();

    // Sets the stop flag (any thread); the body ends when it next tests it.
    void RequestStop() noexcept { m_Condition.ExchangeStop(1); }
    // Waits for the thread to end, when there is one that can be joined. Not from the thread itself.
    void Join();
    bool IsStopRequested() const noexcept { return m_Condition.IsStopped(); }
    // Whether a thread was started and not joined yet.
    bool IsJoinable() const noexcept { return m_Thread.joinable(); }
    Condition& GetCondition() noexcept { return m_Condition; }

protected:
    // The thread's body; called on the new thread, returns when the thread is to end.
    virtual void Run() = 0;

    Condition m_Condition;

private:
    std::thread m_Thread;
};

// A counted double-ended queue; its owner locks around it.
template <class T>
class Queue : public Referenced {
public:
    void Push(T item) { m_Items.push_back(std::move(item)); }
    // The front item, removed; the queue must not be empty.
    T Pop() {
        T item = std::move(m_Items.front());
        m_Items.pop_front();
        return item;
    }
    bool IsEmpty() const noexcept { return m_Items.empty(); }
    size_t Size() const noexcept { return m_Items.size(); }
    // Moves every item out, leaving the queue empty.
    std::deque<T> TakeAll() { return std::exchange(m_Items, std::deque<T>()); }

private:
    std::deque<T> m_Items;
};

// The background thread: jobs run on it one after another, in push order.
// Counted with the plain count: created, started, stopped and released on the
// main thread; any thread may Push.
class Worker : public PlatformRunnable {
public:
    // Called on the worker thread with the worker's condition.
    using Job = std::function<void(Condition&)>;

    // A new worker, not started (stop flag set, no thread).
    static shared_ptr<Worker> Create();

    // Any thread. Appends the job and wakes the worker; it runs once a thread
    // takes it. An empty job is ignored.
    void Push(Job job);

    // Main thread. Sets the stop flag, wakes a waiting thread, waits for the
    // running job to finish and the thread to end, then destroys every job that
    // has not run. Start may be called again afterwards.
    void Stop();

    // Jobs waiting to run.
    size_t GetQueuedCount();
    // Any thread: jobs not finished yet, waiting or running; a job counts as
    // finished once it has returned and been destroyed, so whatever it handed
    // on (a task posted to a dispatch queue) is there when this reads 0.
    size_t GetPendingCount();

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Stops first.
    ~Worker() override;

protected:
    void Run() override;

private:
    Worker();

    // Waits for a job or a stop; an empty job when the stop flag is set.
    Job TakeJob();

    shared_ptr<Queue<Job>> m_Queue;
    bool m_Running = false;  // a job was taken and has not finished
    PlatformMutex m_Mutex;   // guards m_Queue, m_Running and the condition's wake function
    shared_ptr<PlatformConditionVariable> m_Signal;
    mutable WeakSelfHolder m_WeakSelf;
};
// Service key: TypeOf<Worker*>().
TM_TYPE_NAME("class tm::Worker", Worker)

}  // namespace mirel::tm
