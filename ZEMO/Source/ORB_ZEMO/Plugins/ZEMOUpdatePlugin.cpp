/*
 * Connects an update service to the skin. Init describes the application as one component, built
 * from the settings, and BindCallbacks turns the service's reports on it into a stored status and
 * named events that the skin can wait for. Skin actions come back through GetFunctor and start,
 * stop, retry, postpone or install the update. The status, the optional or mandatory kind and the
 * verified mark are shared by both directions: callbacks write them, and actions check them before
 * acting. An install needs a verification that finished after the last download or verification
 * start. Without the service, the plug-in answers that there is no update.
 */
#include "ORB_ZEMO/Plugins/ZEMOUpdatePlugin.h"

#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/Future.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/GuiMessageBox.h"
#include "Engine/Menus/Menu.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "ORB_ZEMO/ZEMOLog.h"
#include "Periphery/Download.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/PlatformActions.h"
#include "Periphery/UpdateService.h"

#include <algorithm>
#include <utility>

namespace mirel::zemo {

namespace {

// ReinitUpdatePlugin recognises the component it has to remove by this name, so registration and
// removal must use the same constant.
constexpr const char* kComponentName = "Mirel";
constexpr int32_t kCheckAttempts = 8;
// RunInstallSoftwareUpdateMenu also compares the top menu's source with this name to avoid
// stacking a second question, so the box must be created from this same constant.
constexpr const char* kQuestionBox = "UpdateQuestionBox.xml";
constexpr const char* kMessageBox = "UpdateMessageBox.xml";
// The longest reminder period the timer's 32-bit milliseconds hold.
constexpr uint32_t kLongestReminderSeconds = UINT32_MAX / 1000;

// Indexed by status value, so the order must follow the status constants up to StatusPostponed.
// The empty first entry means that status 0 fires nothing, and two statuses share the name
// "UpdateDownloading", so a listener cannot tell them apart by the event.
const char* const kStatusNames[] = {"",
                                    "CheckingForUpdates",
                                    "UpdateCheckError",
                                    "NoUpdateAvailable",
                                    "UpdateDownloading",
                                    "UpdateDownloadError",
                                    "UpdateDownloaded",
                                    "UpdateDownloading",
                                    "UpdateVerification",
                                    "UpdateVerificationError",
                                    "UpdateVerified",
                                    "MandatoryUpdateVerified",
                                    "UpdateInstallError",
                                    "InstallUpdate",
                                    "InstallPostponed"};

// What the settings ask of the component; the defaults without settings.
struct UpdateSettings {
    tm::CStringA url;
    uint32_t checkInterval = 0;
    // In seconds; PostponeSoftwareUpdate multiplies it by 1000 for the timer, so the default
    // brings the reminder after 600000 ms.
    uint32_t reminderInterval = 600;
    uint32_t rateLimit = 0;
    int64_t maxDownloadSize = tm::update::kDefaultMaxDownloadSize;
};

// MiB of the setting as bytes, within 1 MiB and what a download may be at most.
int64_t DownloadSizeOf(uint32_t mebibytes) {
    // The value is widened before the shift because 4096 MiB and more would overflow 32 bits. A
    // setting of 200 gives 209715200 bytes, and 0 is raised to 1048576, so a zero never means "no
    // limit".
    return std::clamp<int64_t>(int64_t(mebibytes) << 20, int64_t(1) << 20, tm::kMaxBodyCeiling);
}

// Called afresh at each use instead of keeping a copy, so a changed setting counts from the next
// call. Null settings give the defaults of UpdateSettings.
UpdateSettings ReadSettings(const ZEMOSettings* settings) {
    UpdateSettings read;
    if (!settings) return read;
    read.url = settings->UpdateServiceUrl;
    read.checkInterval = settings->UpdateCheckInterval;
    read.reminderInterval = settings->UpdateInstallReminderInterval;
    read.rateLimit = settings->UpdateDownloadRateLimit;
    read.maxDownloadSize = DownloadSizeOf(settings->UpdateMaxDownloadMb);
    return read;
}

// The interval the component gets: the setting when not 0, else the component's own default.
int32_t CheckIntervalFor(const UpdateSettings& settings) {
    // The default is read from a temporary component, so it stays in step with the service's own
    // value. ReinitUpdatePlugin compares against this result too, which keeps a setting of 0 from
    // looking like a change.
    return settings.checkInterval != 0 ? int32_t(settings.checkInterval) : tm::update::Component().checkInterval;
}

tm::update::CurrentVersion ApplicationVersion() {
    tm::update::Version version;
    tm::update::Version::FromString(GetVersionString(), version);
    return {int32_t(version.major), int32_t(version.minor), int32_t(version.build)};
}

}  // namespace

// ---- ProgressProvider ----

void ProgressProvider::Register() {
    tm::RegisterObjectClass<tm::SceneDataProvider, ProgressProvider>("ProgressProvider");
}

ProgressProvider::~ProgressProvider() = default;

const tm::TypeDesc* ProgressProvider::GetType() const { return tm::TypeOf<ProgressProvider>(); }

bool ProgressProvider::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (name != tm::TDesC8("UpdateProgress")) return false;
    tm::CStringA text;
    // The cast cuts the fraction off instead of rounding: 0.999 shows as "99%", and "100%" appears
    // only once the progress reaches 1.
    text.Format("%d%%", int32_t(m_Progress * 100.0f));
    value = tm::CString::FromUtf8(text);
    return true;
}

bool ProgressProvider::GetReal(const tm::TDesC8& name, float& value) {
    if (name != tm::TDesC8("UpdateProgress")) return false;
    value = m_Progress;
    return true;
}

void ProgressProvider::SetDownloadProgress(tm::DownloadProgress progress) { m_Progress = float(progress.fraction); }

// ---- ZEMOUpdatePlugin ----

tm::TDesC8 ZEMOUpdatePlugin::StatusName(int32_t status) {
    // The range check guards the table; a status outside it gives an empty name, which Fire
    // ignores.
    return status >= 0 && status <= StatusPostponed ? tm::TDesC8(kStatusNames[status]) : tm::TDesC8();
}

ZEMOUpdatePlugin::ZEMOUpdatePlugin(tm::IServiceProvider* application)
    : m_Application(application), m_Progress(tm::make_shared<ProgressProvider>()) {
    // The events must exist before Init, because Init registers callbacks that fire them. The loop
    // starts at StatusChecking since the status before it has no name to register.
    m_Events = tm::make_shared<tm::data_provider::EventDataProvider>();
    for (int32_t status = StatusChecking; status <= StatusPostponed; ++status) m_Events->AddEvent(StatusName(status));
    m_Events->AddEvent("MandatoryUpdate");
    m_Events->AddEvent("OptionalUpdate");
    Init();
}

ZEMOUpdatePlugin::~ZEMOUpdatePlugin() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMOUpdatePlugin::~ZEMOUpdatePlugin", "~ZEMOUpdatePlugin");
    // The timers' and network subscriptions' handles go before the objects their handlers work on.
    // Fire checks m_Events for null, so a status entered during the later steps would raise no
    // event.
    m_ReminderTimer = nullptr;
    m_WifiLost = nullptr;
    m_EthernetLost = nullptr;
    m_Events = nullptr;
    m_Progress = nullptr;
    m_Component = nullptr;
    m_Service = nullptr;
    m_SkipTimer = nullptr;
    m_Registration = nullptr;
}

// Runs from the constructor and again from ReinitUpdatePlugin, so everything set here replaces
// what an earlier run left.
void ZEMOUpdatePlugin::Init() {
    const UpdateSettings settings = ReadSettings(tm::FindService<ZEMOSettings>(m_Application));
    m_Service = tm::shared_ptr<tm::update::UpdateService>(tm::FindService<tm::update::UpdateService>(m_Application));
    // Without a service no component is made, and the actions that need one do nothing.
    // FireUpdateEvents takes this case as "no update" so that a waiting skin can go on.
    if (!m_Service) {
        ZEMO_LOG(tm::LogWarning, "zemo::ZEMOUpdatePlugin::Init", "update service disabled");
        return;
    }
    tm::shared_ptr<tm::update::Component> component = tm::make_shared<tm::update::Component>();
    component->applicationName = kComponentName;
    component->version = ApplicationVersion();
    component->serverAddress = settings.url;
    component->checkInterval = CheckIntervalFor(settings);
    tm::shared_ptr<tm::HttpOptions> http(tm::FindService<tm::HttpOptions>(m_Application));
    if (!http) http = tm::make_shared<tm::HttpOptions>();
    // The set is cloned because the speed limit and the request kind below are for this component
    // only and must not reach the application's other requests.
    component->options = http->GetOptionsForGet()->Clone();
    component->options->Set(tm::OptMaxRecvSpeed, long(settings.rateLimit));
    // The update check is a text; the service makes the download's set from this one.
    component->options->Set(tm::OptRequestKind, long(tm::RequestKind::Text));
    component->maxDownloadSize = settings.maxDownloadSize;
    // The verifier stays the constructor's: the package must match its "signature".
    component->checkAttempts = kCheckAttempts;
    const tm::update::DownloadLocations* locations = tm::FindService<tm::update::DownloadLocations>(m_Application);
    if (locations && !locations->empty())
        component->downloadLocations = *locations;
    else
        ZEMO_LOG(tm::LogError, "zemo::ZEMOUpdatePlugin::Init", "No download locations found!");
    // The callbacks are bound before AddComponent, so the service finds them in place from its
    // first report on the component.
    BindCallbacks(*component);
    m_Component = component;
    // A new component has verified nothing yet; a mark left from the previous one would let
    // InstallSoftwareUpdate go ahead without a package.
    m_PackageVerified = false;
    m_Registration = m_Service->AddComponent(component);
    SubscribeNetworkStatus();
}

void ZEMOUpdatePlugin::BindCallbacks(tm::update::Component& component) {
    // The component holds these callbacks and the plug-in holds the component, so a strong
    // reference here would keep both alive for ever. Each callback does nothing once the plug-in
    // is gone.
    const tm::weak_ptr<ZEMOUpdatePlugin> self(this);
    const auto enter = [self](int32_t status) {
        return tm::MakeWeakMemberFunctor(self, &ZEMOUpdatePlugin::Enter, status);
    };
    // The reason for the error is dropped; listeners learn only which step failed.
    const auto enterOnError = [self](int32_t status) {
        return tm::MakeStaticFunction<void, tm::ErrorReason>([self, status](tm::ErrorReason) {
            if (const tm::shared_ptr<ZEMOUpdatePlugin> plugin = self.lock()) plugin->Enter(status);
        });
    };
    // For steps that make an earlier verification worthless. The mark is cleared before the event
    // fires, so a listener that asks for the install at once is refused.
    const auto unverified = [self](int32_t status) {
        return tm::MakeStaticFunctor([self, status] {
            if (const tm::shared_ptr<ZEMOUpdatePlugin> plugin = self.lock()) {
                plugin->m_PackageVerified = false;
                plugin->Enter(status);
            }
        });
    };
    // Progress goes straight to the provider, not through the plug-in. Download and verification
    // write to the same one, so the skin shows both under the single name "UpdateProgress".
    const tm::weak_ptr<ProgressProvider> progress(m_Progress.get());
    component.onCheckStarted = enter(StatusChecking);
    component.onCheckFailed = enterOnError(StatusCheckError);
    // SkipUpdates and not just a status change, because the kind of an update found earlier has to
    // be forgotten as well.
    component.onNoUpdate = tm::MakeWeakMemberFunctor(self, &ZEMOUpdatePlugin::SkipUpdates);
    component.onUpdateAvailable = tm::MakeWeakMemberFunctor(self, &ZEMOUpdatePlugin::OnUpdateFound);
    component.onDownloadStarted = unverified(StatusDownloading);
    component.onDownloadProgress = tm::MakeWeakMemberFunction<void, tm::DownloadProgress>(
        progress, &ProgressProvider::SetDownloadProgress);
    component.onDownloadFailed = enterOnError(StatusDownloadError);
    component.onDownloaded = enter(StatusDownloaded);
    component.onVerificationStarted = unverified(StatusVerifying);
    component.onVerificationProgress = tm::MakeWeakMemberFunction<void, float>(progress, &ProgressProvider::SetProgress);
    component.onVerificationFailed = enterOnError(StatusVerificationError);
    // The mark is set before OnVerified fires its event, so a listener that answers with
    // InstallSoftwareUpdate passes the check there.
    component.onVerified = tm::MakeStaticFunctor([self] {
        if (const tm::shared_ptr<ZEMOUpdatePlugin> plugin = self.lock()) {
            plugin->m_PackageVerified = true;
            plugin->OnVerified();
        }
    });
}

// Both events lead to the same handler. The returned subscriptions are kept in members, and a
// repeated Init replaces them.
void ZEMOUpdatePlugin::SubscribeNetworkStatus() {
    auto* source = tm::FindService<tm::DataSource>(m_Application);
    const tm::ProviderFunction lost = tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        tm::weak_ptr<ZEMOUpdatePlugin>(this), &ZEMOUpdatePlugin::OnNetworkLost);
    m_WifiLost = tm::SubscribeEvent(source, lost, "NetworkStatus:OnWifiDisconnected");
    m_EthernetLost = tm::SubscribeEvent(source, lost, "NetworkStatus:OnEthernetDisconnected");
}

// ---- Names ----

tm::shared_ptr<tm::SceneDataProvider> ZEMOUpdatePlugin::GetItem(const tm::TDesC8& name) {
    return name == tm::TDesC8("UpdateProgress") ? m_Progress : nullptr;
}

// Plain names must match a table row exactly. Only then is the name split at ':', so
// "SetDownloadRateLimit:default" gives a functor bound to "default". An unknown name gives null.
tm::Functor ZEMOUpdatePlugin::GetFunctor(const tm::TDesC8& name) {
    const tm::weak_ptr<ZEMOUpdatePlugin> self(this);
    const struct {
        const char* name;
        void (ZEMOUpdatePlugin::*action)();
    } kActions[] = {{"FireUpdateEvents", &ZEMOUpdatePlugin::FireUpdateEvents},
                    {"ReinitUpdatePlugin", &ZEMOUpdatePlugin::ReinitUpdatePlugin},
                    {"InstallSoftwareUpdate", &ZEMOUpdatePlugin::InstallSoftwareUpdate},
                    {"RunInstallSoftwareUpdateMenu", &ZEMOUpdatePlugin::RunInstallSoftwareUpdateMenu},
                    {"PostponeSoftwareUpdate", &ZEMOUpdatePlugin::PostponeSoftwareUpdate},
                    {"StartSoftwareDownload", &ZEMOUpdatePlugin::StartSoftwareDownload},
                    {"StopSoftwareDownload", &ZEMOUpdatePlugin::StopSoftwareDownload},
                    {"TryToDownloadAgain", &ZEMOUpdatePlugin::TryToDownloadAgain},
                    {"SkipUpdates", &ZEMOUpdatePlugin::SkipUpdates}};
    for (const auto& row : kActions)
        if (name == tm::TDesC8(row.name)) return tm::MakeWeakMemberFunctor(self, row.action);
    const tm::SplitResult parts = tm::Split(name, ':');
    // The argument is copied into a string of its own, since the functor may run long after the
    // caller's name is gone.
    if (parts.head == tm::TDesC8("SetDownloadRateLimit"))
        return tm::MakeWeakMemberFunctor(self, &ZEMOUpdatePlugin::SetDownloadRateLimit, tm::CStringA(parts.tail));
    return nullptr;
}

tm::shared_ptr<tm::Future> ZEMOUpdatePlugin::GetEvent(const tm::TDesC8& name) {
    return name.IsEmpty() ? nullptr : m_Events->GetEvent(name);
}

// ---- Status ----

void ZEMOUpdatePlugin::Enter(int32_t status) {
    m_Status = status;
    Fire(StatusName(status));
}

void ZEMOUpdatePlugin::Fire(const tm::TDesC8& name) {
    if (!name.IsEmpty() && m_Events) m_Events->FireEvent(name, nullptr);
}

// False also when there is no component or no update yet, so an unknown update is handled as
// mandatory.
bool ZEMOUpdatePlugin::MayIgnore() const {
    return m_Component && m_Component->currentUpdate && m_Component->currentUpdate->m_UserCanIgnore != 0;
}

// Looks up the service's record of this component by identity. The pointer is borrowed from the
// service, so use it at once and do not keep it.
tm::update::ComponentState* ZEMOUpdatePlugin::State() const {
    if (!m_Service || !m_Component) return nullptr;
    for (const tm::shared_ptr<tm::update::ComponentState>& state : m_Service->GetStates())
        if (state->component == m_Component) return state.get();
    return nullptr;
}

// Leaves the status alone and remembers only the kind, which FireUpdateEvents needs to repeat this
// event for a late listener.
void ZEMOUpdatePlugin::OnUpdateFound() {
    m_Kind = MayIgnore() ? KindOptional : KindMandatory;
    Fire(m_Kind == KindOptional ? tm::TDesC8("OptionalUpdate") : tm::TDesC8("MandatoryUpdate"));
}

void ZEMOUpdatePlugin::OnVerified() { Enter(MayIgnore() ? StatusVerified : StatusMandatoryVerified); }

// The stop comes first: it drops the running download and sets its phase back to idle before the
// service is asked for the download again.
void ZEMOUpdatePlugin::OnNetworkLost(tm::shared_ptr<tm::SceneDataProvider>) {
    StopSoftwareDownload();
    if (m_Service && m_Component) m_Service->DownloadUpdate(m_Component);
}

// ---- The actions ----

void ZEMOUpdatePlugin::FireUpdateEvents() {
    if (!m_Service) {
        tm::IGuiApplication* application = tm::FindService<tm::IGuiApplication>(m_Application);
        const tm::shared_ptr<tm::ITimerManager> timers = application ? application->GetTimerManager() : nullptr;
        m_SkipTimer = nullptr;
        // The answer goes through a timer of 0 ms, so the event comes after this call has returned
        // and not from inside it.
        if (timers) m_SkipTimer = timers->AddTimer(tm::MakeWeakMemberFunctor(this, &ZEMOUpdatePlugin::SkipUpdates), 0);
        return;
    }
    Fire(StatusName(m_Status));
    if (m_Kind == KindOptional) Fire("OptionalUpdate");
    if (m_Kind == KindMandatory) Fire("MandatoryUpdate");
}

void ZEMOUpdatePlugin::ReinitUpdatePlugin() {
    const UpdateSettings settings = ReadSettings(tm::FindService<ZEMOSettings>(m_Application));
    // Only the check interval and the server address count as a change. With no component yet, the
    // call goes on to Init and looks for the service again.
    if (m_Component && m_Component->checkInterval == CheckIntervalFor(settings) &&
        m_Component->serverAddress == settings.url)
        return;
    if (m_Service && !m_Service->GetStates().empty()) {
        // The state is held by a shared pointer because RemoveComponent gets a bare one and may
        // drop the list's own reference.
        const tm::shared_ptr<tm::update::ComponentState> first = m_Service->GetStates().front();
        if (first->component && first->component->applicationName == tm::TDesC8(kComponentName))
            m_Service->RemoveComponent(first.get());
    }
    Init();
}

// The order matters: the reminder is dropped first, so it cannot bring the question back during an
// install, and nothing reaches the platform unless the package is marked as verified.
void ZEMOUpdatePlugin::InstallSoftwareUpdate() {
    m_ReminderTimer = nullptr;
    if (!m_Component) {
        ZEMO_LOG(tm::LogWarning, "zemo::ZEMOUpdatePlugin::InstallSoftwareUpdate",
                 "ZEMOUpdatePlugin: Component was not created");
        return;
    }
    if (!m_PackageVerified) {
        ZEMO_LOG(tm::LogError, "zemo::ZEMOUpdatePlugin::InstallSoftwareUpdate",
                 "ZEMOUpdatePlugin: no verified update to install");
        Enter(StatusInstallError);
        return;
    }
    Enter(StatusInstalling);
    auto* actions = tm::FindService<tm::PlatformActions>(m_Application);
    if (!actions) {
        ZEMO_LOG(tm::LogError, "zemo::ZEMOUpdatePlugin::InstallSoftwareUpdate",
                 "ZEMOUpdatePlugin: PlatformActions not found!");
        return;
    }
    const tm::weak_ptr<ZEMOUpdatePlugin> self(this);
    // The package is the file the update's m_LocalPath names in the download location.
    actions->InstallUpdate(tm::shared_ptr<tm::Referenced>(m_Component->downloadLocation),
                           tm::shared_ptr<tm::Referenced>(m_Component->currentUpdate),
                           tm::MakeStaticFunction<void, tm::ErrorReason>([self](tm::ErrorReason) {
                               // Only a failure comes back here; it replaces the installing
                               // status, and StatusInstallError is one of those TryToDownloadAgain
                               // accepts.
                               if (const tm::shared_ptr<ZEMOUpdatePlugin> plugin = self.lock())
                                   plugin->Enter(StatusInstallError);
                           }));
}

void ZEMOUpdatePlugin::RunInstallSoftwareUpdateMenu() {
    // Set directly and not through Enter, so showing the box fires no "InstallPostponed" event.
    m_Status = StatusPostponed;
    const tm::weak_ptr<ZEMOUpdatePlugin> self(this);
    const tm::Functor install = tm::MakeWeakMemberFunctor(self, &ZEMOUpdatePlugin::InstallSoftwareUpdate);
    // A mandatory update gets the box with the install action alone; the second functor is empty,
    // so nothing there postpones it.
    if (!MayIgnore()) {
        tm::MessageBox::Create(kMessageBox, tm::CString(), install, tm::Functor());
        return;
    }
    tm::IGuiApplication* application = tm::FindService<tm::IGuiApplication>(m_Application);
    const tm::shared_ptr<tm::Menu> top = application ? application->GetTopMenu() : nullptr;
    // The reminder can ask again while the question is still open; a second box would lie on top
    // of the first.
    if (top && top->GetSource() == tm::TDesC8(kQuestionBox)) return;
    tm::MessageBox::Create(kQuestionBox, tm::CString(), install,
                           tm::MakeWeakMemberFunctor(self, &ZEMOUpdatePlugin::PostponeSoftwareUpdate));
}

void ZEMOUpdatePlugin::PostponeSoftwareUpdate() {
    m_Status = StatusPostponed;
    m_ReminderTimer = nullptr;
    tm::IGuiApplication* application = tm::FindService<tm::IGuiApplication>(m_Application);
    const tm::shared_ptr<tm::ITimerManager> timers = application ? application->GetTimerManager() : nullptr;
    if (!timers) return;
    // The cap keeps the product within 32 bits: 4294967 seconds become 4294967000 ms, just below
    // the limit of 4294967295.
    const uint32_t seconds =
        std::min(ReadSettings(tm::FindService<ZEMOSettings>(m_Application)).reminderInterval, kLongestReminderSeconds);
    // The reminder runs OnVerified, which enters the verified status again and fires its event, so
    // the skin reacts as it did the first time. The timer is kept until an install, a new
    // postponement or the destructor drops it.
    m_ReminderTimer = timers->AddTimer(tm::MakeWeakMemberFunctor(this, &ZEMOUpdatePlugin::OnVerified), seconds * 1000);
}

void ZEMOUpdatePlugin::StartSoftwareDownload() {
    if (m_Service && m_Component) m_Service->DownloadUpdate(m_Component);
}

void ZEMOUpdatePlugin::StopSoftwareDownload() {
    if (!m_Service) return;
    if (tm::update::ComponentState* state = State()) {
        // Only a running download has a handle to drop; a state in another phase, such as
        // verification, keeps its phase and is just put on hold.
        if (state->phase == tm::update::ComponentState::PhaseDownloading) {
            state->downloadHandle = nullptr;
            state->phase = tm::update::ComponentState::PhaseIdle;
        }
        state->hold = true;
    }
    // Changed without an event. Any status other than downloading stays, so stopping late does not
    // hide, for example, a finished verification.
    if (m_Status == StatusDownloading) m_Status = StatusDownloadStopped;
}

void ZEMOUpdatePlugin::TryToDownloadAgain() {
    // The statuses in which nothing is under way. Entering StatusChecking, which is not in the
    // list, makes a second call during the check do nothing.
    static const int32_t kRetryFrom[] = {StatusNone,          StatusCheckError,        StatusNoUpdate,
                                         StatusDownloadError, StatusVerificationError, StatusInstallError};
    if (!m_Service || std::find(std::begin(kRetryFrom), std::end(kRetryFrom), m_Status) == std::end(kRetryFrom)) return;
    Enter(StatusChecking);
    if (m_Component) m_Service->CheckForUpdate(m_Component);
}

// Serves both the service's "no update" report and the timer of FireUpdateEvents; releasing that
// timer here keeps it from running again.
void ZEMOUpdatePlugin::SkipUpdates() {
    m_SkipTimer = nullptr;
    Enter(StatusNoUpdate);
    m_Kind = KindNone;
}

// Changes only the component's current options, not the settings, so the next Init goes back to
// the configured rate. An argument with no number or a negative one is logged and leaves the old
// limit; 0 is accepted.
void ZEMOUpdatePlugin::SetDownloadRateLimit(const tm::CStringA& argument) {
    int32_t limit = 0;
    if (argument == tm::TDesC8("default")) {
        limit = int32_t(ReadSettings(tm::FindService<ZEMOSettings>(m_Application)).rateLimit);
    } else {
        int32_t consumed = 0;
        limit = tm::ParseInt(argument, &consumed);
        if (consumed == 0 || limit < 0) {
            TMLOG(tm::LogWarning, "SetDownloadRateLimit: not a rate: ", argument);
            return;
        }
    }
    if (m_Component && m_Component->options) m_Component->options->Set(tm::OptMaxRecvSpeed, long(limit));
}

}  // namespace mirel::zemo
