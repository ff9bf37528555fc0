#pragma once
// Per-thread task queues: any thread posts into a thread's queue; the owning
// thread runs the tasks when it processes the queue (the main thread after
// each drawn frame).

#include "Core/Referenced.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>

namespace mirel::tm {

class DispatchQueue : public StdReferenced {
public:
    using Task = std::function<void()>;

    // The calling thread's queue, made on first use; it lives until process exit.
    static shared_ptr<DispatchQueue> GetCurrent();

    // Guards the queue; Post and Cancel expect the caller to hold it.
    PlatformMutex& GetMutex() { return m_Mutex; }

    // Appends a task; returns its id (1, 2, 3 ...; 0 is never issued). Caller holds the mutex.
    uint64_t Post(Task task);
    // Removes the queued tasks with that id; false when none was queued. Caller holds the mutex.
    bool Cancel(uint64_t id);

    // Post and Cancel under the queue's mutex.
    uint64_t PostSafe(Task task);
    bool CancelSafe(uint64_t id);

    // Runs the tasks until the queue is empty, each with the mutex released;
    // tasks posted meanwhile run in the same call. Owning thread only.
    void Process();
    // How many Process calls have ended (any thread): a poster that keeps one
    // task per pass compares it with the count its last task saw.
    uint64_t GetPassCount() const noexcept { return m_Passes.load(std::memory_order_acquire); }
    // Drops every queued task without running it.
    void Clear();

    ~DispatchQueue() override;

private:
    struct Entry {
        Task task;
        uint64_t id;
    };

    std::deque<Entry> m_Tasks;
    uint64_t m_LastId = 0;
    std::atomic<uint64_t> m_Passes{0};
    PlatformMutex m_Mutex;
};

}  // namespace mirel::tm
