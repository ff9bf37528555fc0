#include "Core/CyclicTimer.h"

#include "Core/Tick.h"

namespace mirel::tm {

shared_ptr<CyclicTimer> CyclicTimerManager::AddTimer(const Functor& functor, uint32_t periodMs) {
    shared_ptr<CyclicTimer> timer(new CyclicTimer(functor, GetTickCount(), periodMs));
    m_Timers.push_front(timer);
    return timer;
}

void CyclicTimerManager::Tick() {
    if (m_Ticking) return;
    m_Ticking = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_Ticking};

    const uint32_t now = GetTickCount();
    for (auto it = m_Timers.begin(); it != m_Timers.end();) {
        CyclicTimer* timer = it->get();
        if (timer->GetRefCount() == 1) {
            it = m_Timers.erase(it);
            continue;
        }
        if (now - timer->start >= timer->period) {
            const uint32_t next = timer->start + timer->period;
            // Two periods or more behind: start again from now.
            timer->start = (now - next >= timer->period) ? now : next;
            // A copy keeps the callable alive while the callback releases handles.
            if (Functor functor = timer->functor) functor();
        }
        ++it;
    }
}

}  // namespace mirel::tm
