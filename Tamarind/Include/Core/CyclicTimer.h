#pragma once
// Periodic callbacks driven by the main loop.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

#include <cstdint>
#include <list>

namespace mirel::tm {

// One timer. Its handle is a counted pointer to it; once only the manager's
// list holds it (count 1), the timer is cancelled and goes at the next tick.
class CyclicTimer : public Referenced {
public:
    CyclicTimer(Functor functor, uint32_t start, uint32_t period)
        : functor(std::move(functor)), start(start), period(period) {}

    Functor functor;
    uint32_t start;   // tick from which the next period is measured
    uint32_t period;  // milliseconds
};

class ITimerManager : public Referenced {
public:
    // Calls `functor` every `periodMs` on the main thread, the first time one
    // period from now, while the returned handle is held.
    virtual shared_ptr<CyclicTimer> AddTimer(const Functor& functor, uint32_t periodMs) = 0;
};
// Service key: TypeOf<ITimerManager*>().
TM_TYPE_NAME("class tm::ITimerManager", ITimerManager)

class CyclicTimerManager : public ITimerManager {
public:
    shared_ptr<CyclicTimer> AddTimer(const Functor& functor, uint32_t periodMs) override;

    // Fires every due timer once and drops the cancelled ones. Main thread,
    // from the main loop's idle turn; not re-entrant.
    void Tick();

    size_t GetTimerCount() const { return m_Timers.size(); }

private:
    std::list<shared_ptr<CyclicTimer>> m_Timers;
    bool m_Ticking = false;
};

}  // namespace mirel::tm
