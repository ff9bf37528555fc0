// The usage examples of the Core and FIO headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/MemoryTrim.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TerminalReport.h"
#include "Core/Tick.h"
#include "Core/TypeDesc.h"
#include "Core/Worker.h"
#include "Engine/App/Resolution.h"
#include "FIO/SetAside.h"
#include "Periphery/NetworkRequest.h"

// Core/TypeDesc.h
namespace mirel::tm {
class Sprite : public Referenced {
    // the members
};
TM_TYPE_NAME("class tm::Sprite", Sprite)
}

namespace mirel::examples {

// Core/Function.h
class Loader : public tm::Referenced {
public:
    void OnError(tm::ErrorReason reason);
    void FunctionExample(tm::ErrorReason reason);
};

void Loader::FunctionExample(tm::ErrorReason reason) {
    tm::Function<void, tm::ErrorReason> onError =
        tm::MakeMemberFunction<void, tm::ErrorReason>(this, &Loader::OnError);
    if (onError) onError(reason);
}

// Core/Functor.h
class List : public tm::WeakReferenced {
public:
    void MoveUp();
};

class Menu : public tm::Referenced {
public:
    void Open(tm::CStringA name);
    void FunctorExample(tm::CStringA name, List* list);
};

void Menu::FunctorExample(tm::CStringA name, List* list) {
    tm::Functor f = tm::MakeMemberFunctor(this, &Menu::Open, name);
    tm::Functor g = tm::MakeWeakMemberFunctor(tm::weak_ptr<List>(list), &List::MoveUp);
    if (f) f();
}

// Core/Worker.h
void WorkerExample() {
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    worker->Start();
    worker->Push([](tm::Condition& condition) {
        // Worker thread. Long jobs poll the stop flag and end early.
        if (condition.IsStopped()) return;
    });
    worker->Stop();  // joins; jobs that have not run are destroyed
}

// Core/MemoryTrim.h
void MemoryTrimExample(uint64_t screenState) {
    tm::MemoryTrimSchedule trim(1000);               // release 1 s after the last change
    trim.Tick(screenState, tm::GetTickCount());      // once per main-loop pass
}

// Core/ServiceProvider.h
class Poller : public tm::Referenced {
public:
    void ServiceProviderExample(tm::IServiceProvider* services, const tm::Functor& functor);

private:
    tm::shared_ptr<tm::CyclicTimer> m_Poll;
    tm::TVec2<int32_t> m_Screen;
};

void Poller::ServiceProviderExample(tm::IServiceProvider* services, const tm::Functor& functor) {
    if (auto* timers = tm::FindService<tm::ITimerManager>(services))
        m_Poll = timers->AddTimer(functor, 1000);
    if (const auto* mode = tm::FindService<const tm::Resolution>(services))  // key: Resolution*
        m_Screen = mode->LogicalSize;
}

// Core/TerminalReport.h
void TerminalReportExample(const char* reason) {
    TMREPORT(tm::LogError, "Settings.xml cannot be read (", reason, ")");
}

// FIO/SetAside.h
void SetAsideExample(const tm::CStringA& path) {
    tm::CStringA why;
    if (!tm::SetAsideFile(path, why)) TMLOG(tm::LogError, path, " cannot be set aside (", why, ")");
}

}  // namespace mirel::examples
