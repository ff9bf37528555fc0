#include "Core/DispatchQueue.h"

#include <map>
#include <thread>

namespace mirel::tm {

namespace {

struct Registry {
    PlatformMutex mutex;
    std::map<std::thread::id, shared_ptr<DispatchQueue>> queues;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

shared_ptr<DispatchQueue> DispatchQueue::GetCurrent() {
    Registry& registry = GetRegistry();
    PlatformMutex::Guard guard(registry.mutex);
    shared_ptr<DispatchQueue>& queue = registry.queues[std::this_thread::get_id()];
    if (!queue) queue = make_shared<DispatchQueue>();
    return queue;
}

DispatchQueue::~DispatchQueue() = default;

uint64_t DispatchQueue::Post(Task task) {
    m_LastId = m_LastId == UINT64_MAX ? 1 : m_LastId + 1;
    m_Tasks.push_back(Entry{std::move(task), m_LastId});
    return m_LastId;
}

bool DispatchQueue::Cancel(uint64_t id) {
    if (id == 0) return false;
    bool removed = false;
    for (auto it = m_Tasks.begin(); it != m_Tasks.end();) {
        if (it->id == id) {
            it = m_Tasks.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // The id is reused only when its task never ran.
    if (removed && id == m_LastId) --m_LastId;
    return removed;
}

uint64_t DispatchQueue::PostSafe(Task task) {
    PlatformMutex::Guard guard(m_Mutex);
    return Post(std::move(task));
}

bool DispatchQueue::CancelSafe(uint64_t id) {
    PlatformMutex::Guard guard(m_Mutex);
    return Cancel(id);
}

void DispatchQueue::Process() {
    // Counted however the pass ends (a task may throw).
    struct PassEnd {
        std::atomic<uint64_t>& passes;
        ~PassEnd() { passes.fetch_add(1, std::memory_order_acq_rel); }
    } end{m_Passes};
    std::unique_lock<std::mutex> lock(m_Mutex.Native());
    while (!m_Tasks.empty()) {
        Task task = std::move(m_Tasks.front().task);
        m_Tasks.pop_front();
        lock.unlock();
        {
            // Destroyed before the lock is taken again; an empty task throws std::bad_function_call.
            Task running = std::move(task);
            running();
        }
        lock.lock();
    }
}

void DispatchQueue::Clear() {
    std::deque<Entry> dropped;
    {
        PlatformMutex::Guard guard(m_Mutex);
        dropped.swap(m_Tasks);
    }
    // Destroyed outside the mutex: a task's captures may post again.
}

}  // namespace mirel::tm
