/*
 * Checks registered components for updates on a timer, then downloads and verifies the packages
 * found. Each component has a ComponentState whose phase goes from idle to checking, back to idle,
 * then through downloading and verifying, and lets one activity run at a time. A single timer
 * serves the earliest check due, and OnCheckTick starts the checks and sets the next timer.
 * Results return through ServiceCallbacks, which drops them once the state or the service is gone.
 * Component callbacks may release the registration, so code that uses a state after one must hold
 * it.
 */
#include "Periphery/UpdateService.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/Time.h"
#include "FIO/VFS.h"
#include "Periphery/DeviceInfo.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/Url.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace mirel::tm::update {

namespace {

ErrorReason UpdateError(const char* message) {
    ErrorReason error;
    error.error = u"Update error";
    error.errorMessage = CString::FromUtf8(message);
    return error;
}

// The address without its query and fragment.
TDesC8 WithoutQuery(const TDesC8& uri) {
    for (int32_t i = 0; i < uri.Length(); ++i)
        if (uri[i] == '?' || uri[i] == '#') return uri.Left(i);
    return uri;
}

// A name from the server that stays one file inside its location.
bool IsPlainFileName(const TDesC8& name) {
    // ".." is refused anywhere, so "a..b" fails too, although it could not leave the folder.
    if (name.IsEmpty() || name.Find("..") >= 0) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Through the unsigned type, UTF-8 bytes above 0x7f pass instead of comparing as negative.
        const unsigned char u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
    });
}

int32_t LastIndexOf(const TDesC8& text, char c) {
    for (int32_t i = text.Length() - 1; i >= 0; --i)
        if (text[i] == c) return i;
    return -1;
}

// The name of a package whose answer names none: the address's last segment,
// or one made of the versions, after the application name and "_".
CStringA MadePackageName(const Component& c, const UpdateInfo& update) {
    // An address ending in "/app-1.3.zip?k=1" and the application "tv" give "tv_app-1.3.zip". The
    // prefix matters: DeleteOlderPackages finds its files by it.
    const TDesC8 path = WithoutQuery(update.m_Uri);
    const int32_t slash = LastIndexOf(path, '/');
    CStringA file;
    // Without a slash, or with one at the very end, there is no last segment to use, so the name
    // is made of both versions, such as "update-to-1.3.0-from-1.2.0.zip".
    if (slash < 0 || slash == path.Length() - 1) {
        CStringA from;
        from.Format("%d.%d.%d", c.version.major, c.version.minor, c.version.build);
        file.Format("update-to-%S-from-%S.zip", update.m_VersionStr, from);
    } else {
        file = path.Mid(slash + 1);
    }
    CStringA name;
    name.Format("%S_%S", c.applicationName, file);
    return name;
}

// Older packages and abandoned partial downloads of the application in the
// service's folder go; the package `name` and its partial file stay.
void DeleteOlderPackages(FSFilter& location, const CStringA& folder, const CStringA& application,
                         const CStringA& name) {
    CStringA pattern = folder;
    pattern += application;
    pattern += "_*";
    std::vector<CStringA> older;
    location.ListFiles(pattern, older);
    CStringA partial = name;
    partial += ".download";
    for (const CStringA& file : older) {
        if (file == name || file == partial) continue;
        // The pattern matches any file that starts with the application's prefix; other endings
        // are left alone.
        if (!file.Des().EndsWith(".zip") && !file.Des().EndsWith(".download")) continue;
        CStringA path = folder;
        path += file;
        if (!location.Delete(path)) TMLOG(LogWarning, "UpdateService: cannot delete the old package ", path);
    }
}

// The service's own folder inside a download location, "<application>-updates/",
// made owner-only: every file in it is one the service wrote, so it takes,
// resumes and deletes nothing of anyone else's. One that exists must be a
// folder (not a link) of this user that no one else may write; otherwise, or
// when the location is no host folder, empty (logged).
CStringA PrivateFolder(FSFilter& location, const CStringA& application) {
    CStringA name = application;
    name += "-updates";
    // An application name with a slash or ".." would put the folder outside the location, so it is
    // refused before a path is built.
    const CStringA full = IsPlainFileName(name) ? location.GetFullPath(name) : CStringA();
    if (full.IsEmpty() || location.GetFullPath(TDesC8()).IsEmpty()) {
        TMLOG(LogError, "UpdateService: the download location has no folder for ", Escape(name));
        return CStringA();
    }
    // An existing folder is no error here. Whether it may be used is settled by the checks below,
    // which a fresh folder passes through as well.
    if (::mkdir(full.CStr(), 0700) != 0 && errno != EEXIST) {
        TMLOG(LogError, "UpdateService: cannot make the download folder ", full, ": ", std::strerror(errno));
        return CStringA();
    }
    struct stat folder {};
    // lstat looks at a link itself instead of following it, so a link to a proper folder is
    // refused too.
    if (::lstat(full.CStr(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() ||
        (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        TMLOG(LogError, "UpdateService: refused the download folder ", full,
              ": not a folder of this user that only this user may write");
        return CStringA();
    }
    // Added only now: with a trailing slash on the path, lstat would have followed a link.
    name += "/";
    return name;
}

// Whether a name in the service's folder is free or a plain file (never a
// link, a folder or a pipe, which the service did not make).
bool IsFileOrFree(FSFilter& location, const CStringA& path) {
    struct stat entry {};
    const CStringA full = location.GetFullPath(path);
    // Only ENOENT counts as free. After another error, such as a denied search, it is unknown what
    // is there, so the name is refused.
    if (::lstat(full.CStr(), &entry) == 0 ? S_ISREG(entry.st_mode) : errno == ENOENT) return true;
    TMLOG(LogError, "UpdateService: refused ", full, ": not a plain file");
    return false;
}

}  // namespace

int64_t FreeDiskSpace(FSFilter& location) {
    const CStringA folder = location.GetFullPath(TDesC8());
    if (folder.IsEmpty()) return -1;
    struct statvfs disk {};
    if (::statvfs(folder.CStr(), &disk) != 0) return -1;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. Root's reserve is left out.
    return int64_t(disk.f_bavail) * int64_t(disk.f_frsize);
}

// Completions of checks, downloads and verifications: they hold the state
// weakly and reach the service through the state's weak link, so neither is
// kept alive by a pending request, and nothing happens once either is gone.
struct ServiceCallbacks {
    struct Locked {
        // Both strong references last as long as this object, so neither the state nor the service
        // can vanish while the handler runs.
        explicit Locked(const weak_ptr<ComponentState>& weak) : state(weak.lock()) {
            if (state) service = state->service.lock();
        }
        explicit operator bool() const { return state && service; }
        shared_ptr<ComponentState> state;
        shared_ptr<UpdateService> service;
    };

    static Functor Bind(ComponentState& state, void (UpdateService::*handler)(ComponentState&)) {
        const weak_ptr<ComponentState> weak(&state);
        return MakeStaticFunctor([weak, handler] {
            const Locked locked(weak);
            if (locked) ((*locked.service).*handler)(*locked.state);
        });
    }
    template <class A>
    static Function<void, A> Bind(ComponentState& state, void (UpdateService::*handler)(ComponentState&, A)) {
        const weak_ptr<ComponentState> weak(&state);
        return MakeStaticFunction<void, A>([weak, handler](A value) {
            const Locked locked(weak);
            if (locked) ((*locked.service).*handler)(*locked.state, std::move(value));
        });
    }
};

// ---- Component, ComponentState ----

Component::Component() : verifier(new Sha256UpdateVerifier()) {}
Component::~Component() = default;

ComponentState::ComponentState(shared_ptr<Component> component, UpdateService* service, int64_t nextCheckTime)
    : component(std::move(component)), nextCheckTime(nextCheckTime), service(service) {}

ComponentState::~ComponentState() = default;

// Ends the registration: the pending check is dropped and the service gives up its own reference.
// With the service already gone, only the handle is left to drop.
void ComponentState::Cancel() {
    checkHandle.reset();
    if (const shared_ptr<UpdateService> owner = service.lock()) owner->RemoveComponent(this);
}

// ---- UpdateService ----

UpdateService::UpdateService(IServiceProvider* services)
    : m_Timers(FindService<ITimerManager>(services)),
      m_Manager(FindService<NetworkManager>(services)),
      m_ClockCorrection(WallClockCorrection()) {
    if (!m_Timers) TMLOG(LogError, "UpdateService: no timer service; no update check will run");
    if (!m_Manager) TMLOG(LogError, "UpdateService: no HTTP manager; update checks will fail");
}

UpdateService::~UpdateService() = default;

shared_ptr<RequestHandleImpl<ComponentState>> UpdateService::AddComponent(const shared_ptr<Component>& component) {
    if (!component) return nullptr;
    // Due right away, so the first check follows about a second after registration.
    shared_ptr<ComponentState> state(new ComponentState(component, this, Now()));
    m_States.push_back(state);
    Reschedule();
    return make_shared<RequestHandleImpl<ComponentState>>(state);
}

void UpdateService::RemoveComponent(ComponentState* state) {
    std::erase_if(m_States, [state](const shared_ptr<ComponentState>& s) { return s.get() == state; });
}

ComponentState* UpdateService::FindState(const Component* component) const {
    for (const shared_ptr<ComponentState>& state : m_States)
        if (state->component.get() == component) return state.get();
    return nullptr;
}

void UpdateService::CheckForUpdate(const shared_ptr<Component>& component) {
    ComponentState* state = FindState(component.get());
    if (!state) return;
    // Set before StartCheck, whose callbacks may release the registration and leave `state`
    // dangling.
    state->nextCheckTime = Now() + state->component->checkInterval;
    StartCheck(*state);
    Reschedule();
}

void UpdateService::DownloadUpdate(const shared_ptr<Component>& component) {
    ComponentState* state = FindState(component.get());
    if (!state) return;
    // StartDownload refuses while hold is set; an explicit request lifts it.
    state->hold = false;
    if (state->component->currentUpdate) StartDownload(*state);
}

// Replaces the one timer by one for the earliest check due. It has to run after changes to the
// check times or the list; with no components left, no timer is set.
void UpdateService::Reschedule() {
    m_CheckTimer.reset();
    if (m_States.empty() || !m_Timers) return;
    const int64_t now = Now();
    int64_t earliest = m_States.front()->nextCheckTime;
    for (const shared_ptr<ComponentState>& state : m_States) earliest = std::min(earliest, state->nextCheckTime);
    // A period beyond the timer's 32 bits fires early; the tick then finds nothing due and waits again.
    constexpr int64_t kLongestDelay = (int64_t(UINT32_MAX) - 1000) / 1000;
    const int64_t delay = std::clamp<int64_t>(earliest - now, 0, kLongestDelay);
    // The extra second is needed because OnCheckTick takes only times strictly in the past: a
    // check due at 100 and planned at 100 fires at about 101. The largest delay, 4294966 s, gives
    // 4294967000 ms, which still fits 32 bits.
    m_CheckTimer = m_Timers->AddTimer(MakeWeakMemberFunctor(weak_ptr<UpdateService>(this), &UpdateService::OnCheckTick),
                                      uint32_t(delay * 1000 + 1000));
}

// Gives the time and first moves the planned checks along with any change of the clock correction.
// If the correction goes from 0 to 3600, a check planned for 5000 moves to 8600, so the wait stays
// the same. Without this a corrected clock would make checks due at once or far too late.
int64_t UpdateService::Now() {
    const int64_t correction = WallClockCorrection();
    if (correction != m_ClockCorrection) {
        for (const shared_ptr<ComponentState>& state : m_States) state->nextCheckTime += correction - m_ClockCorrection;
        m_ClockCorrection = correction;
    }
    return UnixTimeNow();
}

void UpdateService::OnCheckTick() {
    const int64_t now = Now();
    // A copy: callbacks may register or release components.
    const std::vector<shared_ptr<ComponentState>> states = m_States;
    for (const shared_ptr<ComponentState>& state : states) {
        if (state->nextCheckTime >= now) continue;
        if (std::find(m_States.begin(), m_States.end(), state) == m_States.end()) continue;  // released meanwhile
        StartCheck(*state);
        // The time moves on even when StartCheck did nothing because the component was busy; that
        // check is left out until the next interval.
        state->nextCheckTime = now + state->component->checkInterval;
    }
    Reschedule();
}

void UpdateService::StartCheck(ComponentState& state) {
    // A running check, download or verification blocks a new check.
    if (state.phase != ComponentState::PhaseIdle) return;
    const shared_ptr<ComponentState> keep(&state);  // the callback may release the registration
    const Component& c = *state.component;
    // Set before the callback, so that a check requested from inside it returns at once instead of
    // starting a second one.
    state.phase = ComponentState::PhaseChecking;
    c.onCheckStarted();
    if (state.phase != ComponentState::PhaseChecking) return;
    state.checkHandle = FireUpdateInfoRequest(
        m_Manager.get(), m_Timers, c.serverAddress, c.applicationName, GetMacAddress(), c.version, c.options,
        c.checkAttempts, ServiceCallbacks::Bind<shared_ptr<Updates>>(state, &UpdateService::OnUpdateCheckSuccess),
        ServiceCallbacks::Bind<ErrorReason>(state, &UpdateService::OnCheckFailure));
    // A null handle means that no request was made and no callback will come, so the failure is
    // reported here and the phase returns to idle.
    if (!state.checkHandle) OnCheckFailure(state, UpdateError("no HTTP manager"));
}

void UpdateService::OnUpdateCheckSuccess(ComponentState& state, shared_ptr<Updates> updates) {
    Component& c = *state.component;
    // Idle before the callbacks below, so they may start a check or a download themselves.
    state.phase = ComponentState::PhaseIdle;
    c.updates = updates;
    // Null stands for an answer that could not be parsed; it is reported like an empty list.
    if (!updates || updates->m_Updates.empty()) {
        c.onNoUpdate();
        return;
    }
    c.currentUpdate = updates->m_Updates.front();
    // A location already set on the component wins; otherwise the package's type selects one.
    if (!c.downloadLocation) {
        const auto found = c.downloadLocations.find(c.currentUpdate->m_Type);
        if (found != c.downloadLocations.end()) c.downloadLocation = found->second;
    }
    if (!c.downloadLocation) {
        TMLOG(LogError, "No update download location was set!");
        // Reported as no update: nothing to offer the user either.
        c.currentUpdate = nullptr;
        c.onNoUpdate();
        return;
    }
    const shared_ptr<ComponentState> keep(&state);
    c.onUpdateAvailable();
    // If onUpdateAvailable has already started the download, the phase is no longer idle and this
    // call does nothing.
    if (c.autoDownload) StartDownload(state);
}

void UpdateService::OnCheckFailure(ComponentState& state, ErrorReason error) {
    state.phase = ComponentState::PhaseIdle;
    state.component->onCheckFailed(std::move(error));
}

// Checks the address, name and folder, then either takes a finished package from disk or starts
// the transfer. Each early exit goes through FailDownload or returns the phase to idle; otherwise
// the component would stay blocked.
void UpdateService::StartDownload(ComponentState& state) {
    Component& c = *state.component;
    if (state.phase != ComponentState::PhaseIdle || state.hold || !c.downloadLocation || !c.currentUpdate) return;
    const shared_ptr<ComponentState> keep(&state);  // callbacks may release the registration
    // Own references, because callbacks may replace the component's update or location while this
    // method still works with them.
    const shared_ptr<UpdateInfo> update = c.currentUpdate;
    const shared_ptr<FSFilter> location = c.downloadLocation;
    state.phase = ComponentState::PhaseDownloading;

    const CStringA uri = update->m_Uri;
    if (!IsHttpAddress(uri)) {
        TMLOG(LogError, "UpdateService: refused the package address ", tm_private::MaskUrlSecrets(uri),
              ": only http and https addresses are fetched");
        FailDownload(state, UpdateError("the package address is not an http or https address"));
        return;
    }
    if (update->m_Name.IsEmpty()) update->m_Name = MadePackageName(c, *update);
    const CStringA name = update->m_Name;
    // Made names are tested too, since their last part comes from the address the server sent.
    if (!IsPlainFileName(name)) {
        TMLOG(LogError, "UpdateService: refused the package name ", Escape(name), ": not a plain file name");
        FailDownload(state, UpdateError("the package name is not a plain file name"));
        return;
    }
    const CStringA folder = PrivateFolder(*location, c.applicationName);
    if (folder.IsEmpty()) {
        FailDownload(state, UpdateError("the download folder is not the client's own"));
        return;
    }
    CStringA packagePath = folder;
    packagePath += name;
    CStringA downloadPath = packagePath;
    downloadPath += ".download";
    // Both names are tested, since the transfer writes the partial file and the rename afterwards
    // replaces the finished one.
    if (!IsFileOrFree(*location, packagePath) || !IsFileOrFree(*location, downloadPath)) {
        FailDownload(state, UpdateError("the package's name in the download folder is taken by no plain file"));
        return;
    }

    // Opening the file only tests that it exists. The package found is still verified like a fresh
    // one.
    if (c.resume && location->OpenFile(packagePath, FSFilter::OpenExisting, FSFilter::AccessRead)) {
        // Renamed only once complete: the package is already here.
        update->m_LocalPath = packagePath;
        state.phase = ComponentState::PhaseIdle;
        c.onDownloaded();
        Verify(state);
        return;
    }

    update->m_LocalPath = downloadPath;
    // Runs before the space check, so that the room freed here counts for the new package.
    DeleteOlderPackages(*location, folder, c.applicationName, name);
    // The package's largest size: what its answer names, else the component's maximum.
    const int64_t largest = std::min(update->m_Size > 0 ? update->m_Size : c.maxDownloadSize, kMaxBodyCeiling);
    // HasRoomFor has already reported the failure when it returns false. Without resuming, an
    // empty path is passed, so a leftover partial file does not reduce the room needed.
    if (!HasRoomFor(state, *location, c.resume ? downloadPath : CStringA(), largest)) return;
    c.onDownloadStarted();
    if (state.phase != ComponentState::PhaseDownloading) return;
    // The component's options come first, then the manager's defaults, then none. The size limit
    // set below goes into WithRequestKind's copy, so neither source changes.
    const NetworkOptions* base = c.options ? c.options.get() : m_Manager ? m_Manager->GetDefaultOptions().get() : nullptr;
    const shared_ptr<NetworkOptions> options = WithRequestKind(base, RequestKind::Download);
    options->Set(OptMaxBodySize, long(largest));

    const Function<void, CStringA> done = ServiceCallbacks::Bind<CStringA>(state, &UpdateService::OnDownloaded);
    const Function<void, ErrorReason> failed = ServiceCallbacks::Bind<ErrorReason>(state, &UpdateService::FailDownload);
    const Function<void, DownloadProgress> progress =
        ServiceCallbacks::Bind<DownloadProgress>(state, &UpdateService::OnDownloadProgress);
    shared_ptr<Referenced> handle;
    try {
        if (c.resume)
            handle = FireResumableDownload(m_Manager.get(), m_Timers, uri, downloadPath, location, done, failed,
                                           progress, options);
        else
            handle = FireDownloadRequest(m_Manager.get(), m_Timers, uri, downloadPath, location, done, failed,
                                         progress, options, false, 0);
    } catch (const Exception& e) {
        // An exception while starting takes the same way out as a failed transfer, so the
        // component hears of it through its callback.
        FailDownload(state, UpdateError(e.Message().c_str()));
        return;
    }
    // A download that failed at once has called back already and answers null.
    if (handle) state.downloadHandle = std::move(handle);
    else if (state.phase == ComponentState::PhaseDownloading && !m_Manager)
        FailDownload(state, UpdateError("no HTTP manager"));
}

bool UpdateService::HasRoomFor(ComponentState& state, FSFilter& location, const CStringA& partialPath,
                               int64_t largest) {
    int64_t partial = 0;
    if (!partialPath.IsEmpty())
        if (const shared_ptr<File> file = location.OpenFile(partialPath, FSFilter::OpenExisting, FSFilter::AccessRead))
            partial = int64_t(file->GetSize());
    // Only the missing part needs room: of 100 MiB with 40 MiB on disk, 60 MiB.
    const int64_t needed = largest - partial;
    const int64_t available = m_FreeSpace ? m_FreeSpace(location) : -1;
    // A negative number means the free space is unknown, and that does not stop the download.
    if (available < 0 || available >= needed) return true;
    TMLOG(LogError, "UpdateService: not enough free disk space for the package: ", needed, " bytes needed, ",
          available, " free");
    FailDownload(state, UpdateError("not enough free disk space for the package"));
    return false;
}

// The phase and the handle are cleared before the callback, so the component may start a new
// download from inside it.
void UpdateService::FailDownload(ComponentState& state, ErrorReason error) {
    state.phase = ComponentState::PhaseIdle;
    state.downloadHandle.reset();
    state.component->onDownloadFailed(std::move(error));
}

void UpdateService::OnDownloadProgress(ComponentState& state, DownloadProgress progress) {
    state.component->onDownloadProgress(std::move(progress));
}

void UpdateService::OnDownloaded(ComponentState& state, CStringA path) {
    Component& c = *state.component;
    // The last dot starts the suffix: "tv-updates/tv_app.zip.download" becomes
    // "tv-updates/tv_app.zip". StartDownload takes a file under the short name for complete, so
    // the rename has to wait until the transfer is done.
    const int32_t dot = LastIndexOf(path, '.');
    if (dot >= 0) {
        // The ".download" suffix goes, replacing a package of that name left on disk.
        const CStringA finished(path.Des().Left(dot));
        if (!c.downloadLocation->RenameReplacing(path, finished)) {
            TMLOG(LogError, "UpdateService: cannot rename ", path, " to ", finished);
            FailDownload(state, UpdateError("the downloaded package cannot be renamed"));
            return;
        }
        path = finished;
    }
    // Until now the update pointed to the partial file; the verifier and the later deletion need
    // the new name.
    if (c.currentUpdate) c.currentUpdate->m_LocalPath = path;
    state.phase = ComponentState::PhaseIdle;
    state.downloadHandle.reset();
    c.onDownloaded();
    Verify(state);
}

void UpdateService::Verify(ComponentState& state) {
    const shared_ptr<ComponentState> keep(&state);
    Component& c = *state.component;
    state.phase = ComponentState::PhaseVerifying;
    c.onVerificationStarted();
    // The callback may have ended this verification; then the verifier must not start.
    if (state.phase != ComponentState::PhaseVerifying) return;
    if (!c.verifier) {
        // A missing verifier counts as a failure, so no package is reported as verified unchecked,
        // and its file is deleted.
        OnVerificationFailure(state, UpdateError("no verifier is set"));
        return;
    }
    c.verifier->Verify(c.currentUpdate, c.downloadLocation, ServiceCallbacks::Bind(state, &UpdateService::OnVerified),
                       ServiceCallbacks::Bind<float>(state, &UpdateService::OnVerificationProgress),
                       ServiceCallbacks::Bind<ErrorReason>(state, &UpdateService::OnVerificationFailure));
}

void UpdateService::OnVerified(ComponentState& state) {
    // The phase stays "verifying": no further check or download starts for this component.
    state.component->onVerified();
}

void UpdateService::OnVerificationProgress(ComponentState& state, float fraction) {
    state.component->onVerificationProgress(fraction);
}

void UpdateService::OnVerificationFailure(ComponentState& state, ErrorReason error) {
    Component& c = *state.component;
    state.phase = ComponentState::PhaseIdle;
    // The file has to go: with resume on, StartDownload would find it complete and verify the same
    // bad package again instead of fetching a new one.
    if (c.currentUpdate && c.downloadLocation && !c.currentUpdate->m_LocalPath.IsEmpty() &&
        !c.downloadLocation->Delete(c.currentUpdate->m_LocalPath))
        TMLOG(LogError, "UpdateService: cannot delete the package ", c.currentUpdate->m_LocalPath);
    c.onVerificationFailed(std::move(error));
}

}  // namespace mirel::tm::update
