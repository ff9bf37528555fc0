#pragma once
// Actions that belong to the device: installing firmware or packages,
// clearing data, factory reset, standby, exit and restart, the firmware
// version. This build has only PlatformActionsFake, which logs each request,
// completes the asynchronous ones with success and really exits or restarts.
//
//     auto actions = tm::make_shared<tm::PlatformActionsFake>(timers);
//     actions->FactoryReset(tm::MakeStaticFunction<void, tm::ErrorReason>(&OnResetError));
//     actions->Restart();  // does not return

#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Periphery/NetworkRequest.h"

#include <cstdint>
#include <map>
#include <utility>

namespace mirel::tm {

class FSFilter;

// Service key: TypeOf<PlatformActions*>(). Main thread.
class PlatformActions : public Referenced {
public:
    // Storage locations for downloads, by name.
    using DownloadLocations = std::map<CStringA, shared_ptr<FSFilter>>;

    // Installs a downloaded update described by `updateInfo`; `onFailure` is
    // called when the installation fails.
    virtual int32_t InstallUpdate(const shared_ptr<Referenced>& updateFile, const shared_ptr<Referenced>& updateInfo,
                                  Function<void, ErrorReason> onFailure) = 0;
    virtual DownloadLocations GetDownloadLocations() = 0;
    virtual int32_t InstallApk(const TDesC8& package, Functor completion) = 0;
    virtual int32_t ClearAppData(const shared_ptr<Referenced>& argument, Functor completion) = 0;
    // `completion` (may be null) receives the outcome; code 0 is success.
    virtual int32_t FactoryReset(Function<void, ErrorReason> completion) = 0;
    virtual void GoToStandby() = 0;
    virtual void SetHDMIStandby(int32_t standby) = 0;
    // Ends the process at once with code 0: no destructor runs, nothing is saved.
    virtual void Exit() = 0;
    // Starts the program again with the same arguments, then ends as Exit does.
    virtual void Restart() = 0;
    virtual CString GetFirmwareVersion() = 0;
};
TM_TYPE_NAME("class tm::PlatformActions", PlatformActions)

class PlatformActionsFake : public PlatformActions {
public:
    // `timers` runs the InstallApk completion.
    explicit PlatformActionsFake(shared_ptr<ITimerManager> timers) : m_Timers(std::move(timers)) {}

    // Answers 0 and never calls `onFailure`.
    int32_t InstallUpdate(const shared_ptr<Referenced>& updateFile, const shared_ptr<Referenced>& updateInfo,
                          Function<void, ErrorReason> onFailure) override;
    // None.
    DownloadLocations GetDownloadLocations() override { return DownloadLocations(); }
    // Completes 3000 ms later; a second call before then replaces the first,
    // whose completion never runs.
    int32_t InstallApk(const TDesC8& package, Functor completion) override;
    // Completes at once.
    int32_t ClearAppData(const shared_ptr<Referenced>& argument, Functor completion) override;
    // Completes at once with empty texts and code 0.
    int32_t FactoryReset(Function<void, ErrorReason> completion) override;
    void GoToStandby() override;
    void SetHDMIStandby(int32_t standby) override;
    [[noreturn]] void Exit() override;
    [[noreturn]] void Restart() override;
    // "fake_firmware_version".
    CString GetFirmwareVersion() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    // Timer step of the main loop.
    void CompleteInstall(const Functor& completion);

    mutable WeakSelfHolder m_WeakSelf;
    shared_ptr<ITimerManager> m_Timers;
    shared_ptr<CyclicTimer> m_InstallTimer;
};

}  // namespace mirel::tm
