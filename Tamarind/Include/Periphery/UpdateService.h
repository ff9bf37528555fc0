#pragma once
// Keeps software packages of registered components up to date: asks the
// update server at each component's interval whether a newer package exists,
// downloads it into the location its type names, has it verified and reports
// every step through the component's callbacks. Installing is the caller's.
// Packages go into the service's own folder "<applicationName>-updates" in
// the location (owner-only; one that is a link, not a folder, another user's
// or writable by others is refused), so the service reuses, resumes and
// deletes only files it wrote, whatever names the server gives.
//
//     auto product = tm::make_shared<tm::update::Component>();
//     product->applicationName = "Player"; product->serverAddress = "https://updates.example";
//     product->downloadLocations["app"] = folder; product->onVerified = install;
//     auto registration = service->AddComponent(product);  // released: checks stop
//
// Main thread only: timer ticks, request completions and download progress.

#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Periphery/Download.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/TransferLimits.h"
#include "Periphery/UpdateProtocol.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm {
class IServiceProvider;
class NetworkManager;
}  // namespace mirel::tm

namespace mirel::tm::update {

class UpdateService;

// Package type -> the folder its packages are downloaded into.
using DownloadLocations = std::map<CStringA, shared_ptr<FSFilter>>;

// Proves that a downloaded package is genuine before it is offered for installation.
class UpdateVerifier : public Referenced {
public:
    // Main thread. Checks the package `update->m_LocalPath` in `location` and
    // calls exactly one of `success` and `failure`, on the main thread;
    // `progress` receives the fraction done. The service does not keep the
    // returned handle.
    virtual shared_ptr<Referenced> Verify(const shared_ptr<UpdateInfo>& update, const shared_ptr<FSFilter>& location,
                                          Functor success, Function<void, float> progress,
                                          Function<void, ErrorReason> failure) = 0;
};

// The verifier the system ships: the update's "signature" must hold the
// SHA-256 of the package as 64 hexadecimal digits. A missing, malformed or
// different signature, or a package that cannot be read, fails with a text
// that says which. Hashes synchronously, reporting progress per MiB.
class Sha256UpdateVerifier : public UpdateVerifier {
public:
    shared_ptr<Referenced> Verify(const shared_ptr<UpdateInfo>& update, const shared_ptr<FSFilter>& location,
                                  Functor success, Function<void, float> progress,
                                  Function<void, ErrorReason> failure) override;
};

// The largest package a component downloads when its answer names no size.
inline constexpr int64_t kDefaultMaxDownloadSize = int64_t(512) << 20;

// Free bytes on the disk that holds a download location; -1 when unknown.
int64_t FreeDiskSpace(FSFilter& location);

// One registered product, filled by the registering code.
class Component : public Referenced {
public:
    Component();
    ~Component() override;

    shared_ptr<NetworkOptions> options;  // the update check's and the download's
    CStringA applicationName;            // sent as "app"; the prefix of package file names
    CStringA serverAddress;              // base address of the update server
    CurrentVersion version;
    int32_t checkInterval = 60;          // seconds
    int32_t checkAttempts = 10;          // attempts of one update check
    DownloadLocations downloadLocations;
    int32_t autoDownload = 1;            // download as soon as an update is found
    int32_t resume = 1;                  // reuse a complete package on disk, resume partial ones
    // A package's largest size in bytes when its answer names none ("size"
    // names it); at most kMaxBodyCeiling.
    int64_t maxDownloadSize = kDefaultMaxDownloadSize;
    shared_ptr<UpdateVerifier> verifier;  // a Sha256UpdateVerifier when made

    // Each optional; called on the main thread.
    Functor onCheckStarted;
    Function<void, ErrorReason> onCheckFailed;
    Functor onNoUpdate;
    Functor onUpdateAvailable;
    Functor onDownloadStarted;
    Function<void, DownloadProgress> onDownloadProgress;
    Function<void, ErrorReason> onDownloadFailed;
    Functor onDownloaded;
    Functor onVerificationStarted;
    Function<void, float> onVerificationProgress;
    Function<void, ErrorReason> onVerificationFailed;
    Functor onVerified;

    shared_ptr<Updates> updates;            // the last answer; null when it did not parse
    shared_ptr<UpdateInfo> currentUpdate;   // its first (newest) package
    shared_ptr<FSFilter> downloadLocation;  // chosen for the current update; once chosen it stays
};

// The service's record of one registered component. To hold downloads, the
// registering code sets `hold`, releases `downloadHandle` and sets the phase
// to idle; DownloadUpdate clears the hold.
class ComponentState : public WeakReferenced {
public:
    enum Phase : int32_t { PhaseIdle = 0, PhaseChecking = 1, PhaseDownloading = 2, PhaseVerifying = 3 };

    ComponentState(shared_ptr<Component> component, UpdateService* service, int64_t nextCheckTime);
    ~ComponentState() override;

    // What releasing the registration handle does: cancels the running check
    // and removes this state from the service while the service lives.
    void Cancel();

    shared_ptr<Component> component;
    int32_t phase = PhaseIdle;
    bool hold = false;  // while set, no download starts
    int64_t nextCheckTime;  // Unix seconds
    shared_ptr<Referenced> checkHandle;
    shared_ptr<Referenced> downloadHandle;
    weak_ptr<UpdateService> service;
};

class UpdateService : public WeakReferenced {
public:
    // Takes the timer service and the HTTP manager from the application
    // (logging at level 1 each one it lacks).
    explicit UpdateService(IServiceProvider* services);
    ~UpdateService() override;
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    // Registers the component: its first check follows one second after the
    // next timer step. Releasing the handle's last reference unregisters it.
    // Null for a null component.
    shared_ptr<RequestHandleImpl<ComponentState>> AddComponent(const shared_ptr<Component>& component);
    void RemoveComponent(ComponentState* state);
    // Checks the component now (when idle); its next check is an interval later.
    void CheckForUpdate(const shared_ptr<Component>& component);
    // Clears the hold and downloads the current update, when there is one.
    void DownloadUpdate(const shared_ptr<Component>& component);

    // Main thread: the update check's answer (null when it did not parse).
    void OnUpdateCheckSuccess(ComponentState& state, shared_ptr<Updates> updates);

    const std::vector<shared_ptr<ComponentState>>& GetStates() const noexcept { return m_States; }
    // What tells a download location's free bytes before a download (FreeDiskSpace when made).
    using FreeSpaceProbe = int64_t (*)(FSFilter& location);
    void SetFreeSpaceProbe(FreeSpaceProbe probe) noexcept { m_FreeSpace = probe; }

private:
    friend struct ServiceCallbacks;

    ComponentState* FindState(const Component* component) const;
    // Now, after moving every next-check time by what the clock was set by
    // since the last reading (a check an interval away stays an interval away).
    int64_t Now();
    void Reschedule();
    void OnCheckTick();
    void StartCheck(ComponentState& state);
    void OnCheckFailure(ComponentState& state, ErrorReason error);
    void StartDownload(ComponentState& state);
    // Whether the location's disk holds `largest` bytes beyond the partial file
    // (when named); otherwise logs and fails the download.
    bool HasRoomFor(ComponentState& state, FSFilter& location, const CStringA& partialPath, int64_t largest);
    void FailDownload(ComponentState& state, ErrorReason error);
    void OnDownloadProgress(ComponentState& state, DownloadProgress progress);
    void OnDownloaded(ComponentState& state, CStringA path);
    void Verify(ComponentState& state);
    void OnVerified(ComponentState& state);
    void OnVerificationProgress(ComponentState& state, float fraction);
    void OnVerificationFailure(ComponentState& state, ErrorReason error);

    shared_ptr<ITimerManager> m_Timers;
    shared_ptr<NetworkManager> m_Manager;
    std::vector<shared_ptr<ComponentState>> m_States;  // in registration order
    shared_ptr<CyclicTimer> m_CheckTimer;
    int64_t m_ClockCorrection;  // WallClockCorrection() as last seen
    FreeSpaceProbe m_FreeSpace = &FreeDiskSpace;
};
// Service key: TypeOf<UpdateService*>().
TM_TYPE_NAME("class tm::update::UpdateService", UpdateService)

}  // namespace mirel::tm::update

namespace mirel::tm {
// Service key: TypeOf<update::DownloadLocations*>() (named here, where lookup of the map's name finds it).
TM_TYPE_NAME("class tm::update::DownloadLocations", update::DownloadLocations)
}  // namespace mirel::tm
