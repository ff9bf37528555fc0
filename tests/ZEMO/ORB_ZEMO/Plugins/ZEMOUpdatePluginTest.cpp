// The update plug-in beside the application: the component it registers, its
// status table and events, the actions and the statuses they act in, the
// progress texts, the install and reminder paths, the update screens' boxes,
// and update runs against the loopback server's update route (check,
// download, verify, install; a wrong signature; a download stopped and asked
// for again after the network went away).

#include "Core/Time.h"
#include "DataProvider/EventDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/GuiMessageBox.h"
#include "Engine/Menus/MenuStack.h"
#include "ORB_ZEMO/Plugins/ZEMOUpdatePlugin.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Periphery/Download.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/PlatformActions.h"
#include "Periphery/UpdateService.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/ZEMOAppKit.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

using tm::shared_ptr;
using tm::update::ComponentState;
using zemo_kit::Text;
using Events = std::vector<std::string>;
using Plugin = ZEMOUpdatePlugin;

// The initializer runs before main, so the environment is registered before any test starts.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// A package whose SHA-256 is a published test vector.
constexpr const char* kPackage = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// This is the SHA-256 of the 56 bytes of kPackage, and the two must change together: the runs that
// offer it as the signature expect verification to pass. The held download also needs a package
// longer than 10 bytes.
constexpr const char* kPackageSha256 = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";

// Make() subscribes to exactly these names. An event missing from the list is never recorded, so
// the exact comparisons of `events` would not notice it firing.
const char* const kEventNames[] = {"CheckingForUpdates", "UpdateDownloading",       "NoUpdateAvailable",
                                   "UpdateCheckError",   "UpdateDownloadError",     "UpdateVerification",
                                   "UpdateVerificationError", "UpdateInstallError", "InstallUpdate",
                                   "UpdateDownloaded",   "InstallPostponed",        "UpdateVerified",
                                   "MandatoryUpdate",    "OptionalUpdate",          "MandatoryUpdateVerified"};

// Seconds that move with the virtual tick, so the service's check times come due.
int64_t WallNow() { return 1'700'000'000 + int64_t(VirtualTime::Now() / 1000); }

// Records the installs asked of it and keeps their failure callbacks.
class RecordingActions final : public tm::PlatformActions {
public:
    // Returns at once and leaves the outcome open; a test plays a failed install by calling
    // `failure` afterwards. Only the latest callback is kept, while `files` and `infos` grow by
    // one entry per call, so equal indexes belong to the same install.
    int32_t InstallUpdate(const shared_ptr<tm::Referenced>& file, const shared_ptr<tm::Referenced>& info,
                          tm::Function<void, tm::ErrorReason> onFailure) override {
        files.push_back(file);
        infos.push_back(info);
        failure = onFailure;
        return 0;
    }
    DownloadLocations GetDownloadLocations() override { return DownloadLocations(); }
    int32_t InstallApk(const tm::TDesC8&, tm::Functor) override { return 0; }
    int32_t ClearAppData(const shared_ptr<tm::Referenced>&, tm::Functor) override { return 0; }
    int32_t FactoryReset(tm::Function<void, tm::ErrorReason>) override { return 0; }
    void GoToStandby() override {}
    void SetHDMIStandby(int32_t) override {}
    void Exit() override {}
    void Restart() override {}
    tm::CString GetFirmwareVersion() override { return tm::CString(); }

    std::vector<shared_ptr<tm::Referenced>> files;
    std::vector<shared_ptr<tm::Referenced>> infos;
    tm::Function<void, tm::ErrorReason> failure;
};

// The plug-in's view of the application: its own update service, platform
// actions, download locations and a stand-in for the network-status events;
// everything else is the application's.
class PluginServices final : public tm::IServiceProvider {
public:
    // The first match wins, so the test's own objects hide those of the application, and only
    // types not listed here reach it. The result travels as void*, so each pointer must already
    // have the exact type that was asked for.
    void* GetService(const tm::TypeDesc* type) override {
        // Null until Make() has created a service; that is how Make(false) on a new fixture gives
        // the plug-in an application with updates disabled.
        if (type == tm::TypeOf<tm::update::UpdateService*>()) return service.get();
        // The cast to the requested base comes before the conversion to void*, because a caller
        // casting back from void* cannot make up for a base that lies at another offset.
        if (type == tm::TypeOf<tm::PlatformActions*>()) return static_cast<tm::PlatformActions*>(actions.get());
        // Read at each request, so a test can withdraw the locations while the plug-in lives and
        // see the effect when the next component is made.
        if (type == tm::TypeOf<tm::update::DownloadLocations*>()) return offerLocations ? &locations : nullptr;
        if (type == tm::TypeOf<tm::DataSource*>()) return static_cast<tm::DataSource*>(network.get());
        return application ? application->GetService(type) : nullptr;
    }

    tm::IServiceProvider* application = nullptr;
    shared_ptr<tm::update::UpdateService> service;
    shared_ptr<RecordingActions> actions = tm::make_shared<RecordingActions>();
    tm::update::DownloadLocations locations;
    bool offerLocations = true;
    shared_ptr<tm::data_provider::EventDataProvider> network = tm::make_shared<tm::data_provider::EventDataProvider>(
        std::initializer_list<tm::TDesC8>{"NetworkStatus:OnWifiDisconnected", "NetworkStatus:OnEthernetDisconnected"});
};

// What the update service takes from the application: its timers and an HTTP manager.
class ServiceNeeds final : public tm::IServiceProvider {
public:
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::ITimerManager*>()) return static_cast<tm::ITimerManager*>(timers);
        if (type == tm::TypeOf<tm::NetworkManager*>()) return network;
        return nullptr;
    }
    // Both pointers are borrowed and must outlive the service. With `timers` null the service is
    // offered no timer manager and checks only on request; UpdateRunTest fills it in.
    tm::CyclicTimerManager* timers = nullptr;
    tm::NetworkManager* network = nullptr;
};

// Drives the plug-in through its named actions, its component's callbacks and virtual time, and
// collects the fired events by name. The constructor builds the application and the service
// providers; a test then adjusts the settings, calls Make(), and acts. Settings changed after
// Make() reach the component only through "ReinitUpdatePlugin".
class UpdatePluginTest : public ::testing::Test {
protected:
    UpdatePluginTest() {
        // The two boxes are opened by these file names; an empty menu is enough, as the tests look
        // only at the name, the OK and Cancel handlers and the closing.
        kit.skin.folder.Write("UpdateQuestionBox.xml", "<Scene><Menu/></Scene>");
        kit.skin.folder.Write("UpdateMessageBox.xml", "<Scene><Menu/></Scene>");
        app = kit.MakeAndInit();
        // The wall clock now follows virtual time: 1000 units of VirtualTime::Now() are one second
        // of WallNow(). The destructor takes the function out again, so a later test does not
        // inherit it.
        tm::SetWallClock(&WallNow);
        services.application = static_cast<tm::IServiceProvider*>(app.get());
        services.locations["app"] = downloads.Filter();
        // No timers here: the service checks only when asked (update runs add them).
        needs.network = kit.network.get();
    }
    ~UpdatePluginTest() override {
        // The plug-in goes first, then the service: they were given bare pointers to `services`
        // and `needs`, which are still whole here. After UpdateRunTest's destructor both are
        // already null and these lines change nothing.
        plugin = nullptr;
        services.service = nullptr;
        if (app->GetMenuStack()) app->GetMenuStack()->CloseAll();
        tm::SetWallClock(nullptr);
    }

    ZEMOSettings& Settings() { return *app->GetSettings(); }
    // The plug-in, with an update service unless `withService` is false; its events are recorded.
    Plugin& Make(bool withService = true) {
        // The service has to be in place before the plug-in is constructed, since the plug-in
        // takes it from `services`. A repeated Make() brings a fresh service with no earlier
        // state; Make(false) leaves whatever is there.
        if (withService) services.service = tm::make_shared<tm::update::UpdateService>(&needs);
        // The new plug-in is complete before the assignment releases the previous one. Events
        // fired during construction are not recorded, because the subscriptions follow.
        plugin = tm::make_shared<Plugin>(&services);
        subscriptions.clear();
        for (const char* name : kEventNames) {
            shared_ptr<tm::Future> future = plugin->GetEvent(name);
            future->SetCallback(tm::MakeStaticFunction<void, shared_ptr<tm::SceneDataProvider>>(
                [this, name](shared_ptr<tm::SceneDataProvider>) { events.push_back(name); }));
            subscriptions.push_back(future);
        }
        return *plugin;
    }
    // The name may carry an argument after a colon, as in "SetDownloadRateLimit:1200". A failed
    // ASSERT here leaves only this helper, so the calling test goes on.
    void Call(const std::string& name) {
        const tm::Functor functor = plugin->GetFunctor(tm::TDesC8(name.c_str()));
        ASSERT_TRUE(functor) << name;
        functor();
    }
    // Needs a plug-in made with a service, as there is no component otherwise. Fetch it anew after
    // "ReinitUpdatePlugin", which may have replaced the object behind an earlier reference.
    tm::update::Component& Component() { return *plugin->GetComponent(); }
    // A found update that the user may ignore or not.
    void Found(int userCanIgnore) {
        // Replaces the current update with one where only the ignore flag is set: 0 makes it
        // mandatory, 1 optional. No callback runs, so a test that wants the plug-in told calls
        // onUpdateAvailable() itself.
        Component().currentUpdate = tm::make_shared<tm::update::UpdateInfo>();
        Component().currentUpdate->m_UserCanIgnore = userCanIgnore;
    }
    // Valid only while the service has a registered component; the plug-in registers one, so the
    // front entry is its own.
    ComponentState& State() { return *services.service->GetStates().front(); }
    std::vector<std::string> Dialogs() {
        std::vector<std::string> sources;
        for (const shared_ptr<tm::Menu>& menu : app->GetMenuStack()->GetDialogs()) sources.push_back(Text(menu->GetSource()));
        return sources;
    }

    // Members are destroyed from the last to the first, so `services`, which points into the
    // application, goes before `app`, and `app` goes before the kit that made it.
    zemo_kit::AppKit kit;
    shared_ptr<ZEMO> app;
    ScratchFolder downloads;
    PluginServices services;
    ServiceNeeds needs;
    shared_ptr<Plugin> plugin;
    std::vector<shared_ptr<tm::Future>> subscriptions;
    Events events;
};

TEST_F(UpdatePluginTest, TheComponentIsTheApplicationWithTheSettingsValues) {
    // These are set before Make() because the component takes its values when the plug-in creates
    // it.
    Settings().UpdateServiceUrl = "https://updates.test";
    Settings().UpdateDownloadRateLimit = 5000;
    Settings().UpdateMaxDownloadMb = 64;
    LogCapture log;
    Make();
    const tm::update::Component& c = Component();
    EXPECT_EQ(Text(c.applicationName), "Mirel");
    EXPECT_EQ(c.version.major, 1);
    EXPECT_EQ(c.version.minor, 0);
    EXPECT_EQ(c.version.build, 132);
    EXPECT_EQ(Text(c.serverAddress), "https://updates.test");
    EXPECT_EQ(c.checkInterval, 60);
    EXPECT_EQ(c.checkAttempts, 8);
    EXPECT_TRUE(dynamic_cast<tm::update::Sha256UpdateVerifier*>(c.verifier.get()));
    ASSERT_TRUE(c.options);
    EXPECT_EQ(*c.options->FindLong(tm::OptGet), 1);
    EXPECT_EQ(*c.options->FindLong(tm::OptMaxRecvSpeed), 5000);
    EXPECT_EQ(*c.options->FindLong(tm::OptRequestKind), long(tm::RequestKind::Text));  // the update check
    // The setting is in MiB and the component counts bytes: 64 << 20 is 67,108,864. Widening
    // before the shift keeps settings of 2048 and more from overflowing an int.
    EXPECT_EQ(c.maxDownloadSize, int64_t(64) << 20);
    // With options of its own, the component can have its rate limit rewritten without slowing the
    // application's other GET requests.
    EXPECT_NE(c.options, app->GetHttpOptions()->GetOptionsForGet());  // a copy
    EXPECT_EQ(c.downloadLocations.count("app"), 1u);
    ASSERT_EQ(services.service->GetStates().size(), 1u);
    EXPECT_EQ(log.Count("E: No download locations found!"), 0u);

    // "SetDownloadRateLimit" rewrites option 25; "default" is the setting; bad numbers change nothing.
    const struct {
        const char* argument;
        long limit;
    } limits[] = {{"0", 0}, {"default", 5000}, {"1200", 1200}, {"abc", 1200}, {"-3", 1200}};
    // The rows build on each other: "abc" and "-3" expect 1200 only because the row before them
    // set it. Reading through `c` also shows that the action changes the existing component's
    // options instead of making a new component.
    for (const auto& row : limits) {
        Call(std::string("SetDownloadRateLimit:") + row.argument);
        EXPECT_EQ(*c.options->FindLong(tm::OptMaxRecvSpeed), row.limit) << row.argument;
    }
    EXPECT_EQ(log.Count("W: SetDownloadRateLimit: not a rate: abc"), 1u);

    // "ReinitUpdatePlugin" makes a new component only when the settings changed.
    const tm::update::Component* first = plugin->GetComponent().get();
    Call("ReinitUpdatePlugin");
    EXPECT_EQ(plugin->GetComponent().get(), first);
    Settings().UpdateCheckInterval = 120;
    Call("ReinitUpdatePlugin");
    ASSERT_NE(plugin->GetComponent().get(), first);
    EXPECT_EQ(Component().checkInterval, 120);
    // Still one entry: the replaced component was withdrawn from the service when the new one was
    // registered. Two entries would mean two checks for the same application.
    ASSERT_EQ(services.service->GetStates().size(), 1u);
    EXPECT_EQ(State().component, plugin->GetComponent());

    // Without download locations the component goes on without them.
    services.offerLocations = false;
    // The address is changed as well because withdrawing the locations is no change of settings,
    // and without one "ReinitUpdatePlugin" would keep the old component.
    Settings().UpdateServiceUrl = "https://other.test";
    Call("ReinitUpdatePlugin");
    EXPECT_TRUE(Component().downloadLocations.empty());
    EXPECT_EQ(log.Count("E: No download locations found!"), 1u);
}

TEST_F(UpdatePluginTest, WithoutAServiceTheEventsComeFromTheSkipOnTheNextTimerPass) {
    LogCapture log;
    Make(false);
    EXPECT_EQ(log.Count("W: update service disabled"), 1u);
    EXPECT_FALSE(plugin->GetComponent());
    // Two requests before a timer pass end in a single event. Nothing may fire during the calls
    // themselves, and the second Tick() shows that no repeat is left waiting.
    Call("FireUpdateEvents");
    Call("FireUpdateEvents");
    EXPECT_TRUE(events.empty());
    kit.time.Tick();
    kit.time.Tick();
    EXPECT_EQ(events, Events{"NoUpdateAvailable"});
    EXPECT_EQ(plugin->GetStatus(), Plugin::StatusNoUpdate);

    // The service's functions do nothing; installing names what is missing.
    for (const char* name : {"StartSoftwareDownload", "StopSoftwareDownload", "TryToDownloadAgain"}) Call(name);
    Call("InstallSoftwareUpdate");
    EXPECT_EQ(events, Events{"NoUpdateAvailable"});
    EXPECT_EQ(log.Count("W: ZEMOUpdatePlugin: Component was not created"), 1u);
    EXPECT_TRUE(services.actions->infos.empty());
    // The fixture still holds the event futures here, so the destructor's log line also proves
    // that a subscription does not keep the plug-in alive.
    plugin = nullptr;
    EXPECT_EQ(log.Count("I: ~ZEMOUpdatePlugin"), 1u);
}

TEST_F(UpdatePluginTest, TheServiceCallbacksSetTheStatusAndFireItsEvent) {
    Make();
    const tm::ErrorReason error{tm::CString(u"Update error"), tm::CString(), 0};
    const struct {
        const char* name;
        std::function<void(tm::update::Component&)> callback;
        // Compared as plain numbers, so renumbering the plug-in's status constants fails this
        // test.
        int32_t status;
        Events fired;
    } cases[] = {
        {"check started", [](auto& c) { c.onCheckStarted(); }, 1, {"CheckingForUpdates"}},
        {"check failed", [&](auto& c) { c.onCheckFailed(error); }, 2, {"UpdateCheckError"}},
        {"no update", [](auto& c) { c.onNoUpdate(); }, 3, {"NoUpdateAvailable"}},
        {"download started", [](auto& c) { c.onDownloadStarted(); }, 4, {"UpdateDownloading"}},
        {"download failed", [&](auto& c) { c.onDownloadFailed(error); }, 5, {"UpdateDownloadError"}},
        {"downloaded", [](auto& c) { c.onDownloaded(); }, 6, {"UpdateDownloaded"}},
        {"verification started", [](auto& c) { c.onVerificationStarted(); }, 8, {"UpdateVerification"}},
        {"verification failed", [&](auto& c) { c.onVerificationFailed(error); }, 9, {"UpdateVerificationError"}},
        {"found, mandatory", [this](auto& c) { Found(0); c.onUpdateAvailable(); }, 9, {"MandatoryUpdate"}},
        {"verified, mandatory", [](auto& c) { c.onVerified(); }, 11, {"MandatoryUpdateVerified"}},
        {"found, optional", [this](auto& c) { Found(1); c.onUpdateAvailable(); }, 11, {"OptionalUpdate"}},
        {"verified, optional", [](auto& c) { c.onVerified(); }, 10, {"UpdateVerified"}},
    };
    // The rows must run in this order. A found update sets only the kind, so the status stays at 9
    // and later at 11; the next onVerified() then picks the status by that kind, 11 for mandatory
    // and 10 for optional.
    for (const auto& row : cases) {
        events.clear();
        row.callback(Component());
        EXPECT_EQ(plugin->GetStatus(), row.status) << row.name;
        EXPECT_EQ(events, row.fired) << row.name;
    }
    EXPECT_EQ(plugin->GetKind(), Plugin::KindOptional);
    // "FireUpdateEvents" says it all again; "SkipUpdates" forgets the kind.
    events.clear();
    // The event of the status comes first and that of the kind second. Once "SkipUpdates" has
    // dropped the kind, the same action reports "NoUpdateAvailable" alone, although a verified
    // update was announced before.
    Call("FireUpdateEvents");
    EXPECT_EQ(events, (Events{"UpdateVerified", "OptionalUpdate"}));
    Call("SkipUpdates");
    EXPECT_EQ(plugin->GetKind(), Plugin::KindNone);
    events.clear();
    Call("FireUpdateEvents");
    EXPECT_EQ(events, Events{"NoUpdateAvailable"});
}

TEST_F(UpdatePluginTest, TryToDownloadAgainActsOnlyAfterAnEndWithoutPackage) {
    Make();
    const tm::ErrorReason error{tm::CString(u"Update error"), tm::CString(), 0};
    const struct {
        const char* name;
        std::function<void(tm::update::Component&)> enter;
        bool retries;
    } cases[] = {
        {"start", [](auto&) {}, true},
        {"check failed", [&](auto& c) { c.onCheckFailed(error); }, true},
        {"no update", [](auto& c) { c.onNoUpdate(); }, true},
        {"download failed", [&](auto& c) { c.onDownloadFailed(error); }, true},
        {"verification failed", [&](auto& c) { c.onVerificationFailed(error); }, true},
        {"install failed", [this](auto&) { Call("InstallSoftwareUpdate"); }, true},
        {"checking", [](auto& c) { c.onCheckStarted(); }, false},
        {"downloading", [](auto& c) { c.onDownloadStarted(); }, false},
        {"downloaded", [](auto& c) { c.onDownloaded(); }, false},
        {"verifying", [](auto& c) { c.onVerificationStarted(); }, false},
        {"verified", [](auto& c) { c.onVerified(); }, false},
    };
    // Each row enters its state from wherever the previous one ended. The callbacks are called
    // directly, so they move the plug-in's status without the service having done any work.
    // "install failed" needs no callback: with no verified update the install action itself ends
    // in StatusInstallError.
    for (const auto& row : cases) {
        row.enter(Component());
        const int32_t before = plugin->GetStatus();
        events.clear();
        // Six rows retry, yet the network sees one request in all: the five later retries reach
        // StatusChecking without sending a second one.
        Call("TryToDownloadAgain");
        if (row.retries) {
            EXPECT_EQ(plugin->GetStatus(), Plugin::StatusChecking) << row.name;
            ASSERT_FALSE(events.empty()) << row.name;
            EXPECT_EQ(events.front(), "CheckingForUpdates") << row.name;
        } else {
            EXPECT_EQ(plugin->GetStatus(), before) << row.name;
            EXPECT_TRUE(events.empty()) << row.name;
        }
    }
    // The first retry asked the service for a check at once.
    EXPECT_EQ(kit.network->sent.size(), 1u);
}

TEST_F(UpdatePluginTest, ProgressReadsWholePercentsTruncated) {
    Make(false);
    const shared_ptr<tm::SceneDataProvider> item = plugin->GetItem("UpdateProgress");
    ASSERT_EQ(item, plugin->GetProgress());
    const struct {
        float progress;
        const char* text;
    } cases[] = {{0.0f, "0%"}, {0.456f, "45%"}, {0.999f, "99%"}, {1.0f, "100%"}};
    // The text cuts off the fraction: 0.456 is 45.6 percent and reads "45%", and 0.999 reads
    // "99%", so "100%" appears only at the full 1.0. GetReal() still returns the stored value
    // unchanged, which allows the exact comparison.
    for (const auto& row : cases) {
        plugin->GetProgress()->SetProgress(row.progress);
        EXPECT_EQ(Text(tm::CStringA::FromWide(item->GetString("UpdateProgress"))), row.text) << row.progress;
        // Starts outside the range of progress, so a GetReal() that reports success without
        // writing the value is noticed.
        float value = -1.0f;
        EXPECT_TRUE(item->GetReal("UpdateProgress", value));
        EXPECT_EQ(value, row.progress);
    }
    tm::DownloadProgress download;
    download.fraction = 0.25;
    plugin->GetProgress()->SetDownloadProgress(download);
    EXPECT_EQ(plugin->GetProgress()->GetProgress(), 0.25f);
    // The skin may make one by its class name.
    EXPECT_TRUE(dynamic_cast<ProgressProvider*>(
        tm::CreateObjectByClassName("ProgressProvider", tm::TypeOf<tm::SceneDataProvider>()).get()));
}

TEST_F(UpdatePluginTest, TheInstallQuestionOpensOnceTheMandatoryMessageEachTime) {
    Make();
    Found(1);
    // The update is optional, so this opens the question, and the second call adds none while it
    // is open. Opening it already sets StatusPostponed, before the user has answered and without
    // an event.
    Call("RunInstallSoftwareUpdateMenu");
    Call("RunInstallSoftwareUpdateMenu");
    EXPECT_EQ(Dialogs(), std::vector<std::string>{"UpdateQuestionBox.xml"});
    EXPECT_EQ(plugin->GetStatus(), Plugin::StatusPostponed);
    EXPECT_TRUE(events.empty());
    // Cancel postpones.
    auto* question = dynamic_cast<tm::MessageBox*>(app->GetTopMenu().get());
    ASSERT_TRUE(question);
    question->OnCancel();
    EXPECT_TRUE(Dialogs().empty());
    // 600,000 ms is the ten-minute reminder interval. The reminder is "UpdateVerified" because the
    // update may be ignored; a mandatory one repeats "MandatoryUpdateVerified".
    kit.time.Advance(600000);
    EXPECT_EQ(events, Events{"UpdateVerified"});

    Found(0);
    // Unlike the question, the mandatory message has no check for an open box, so two calls stack
    // two of them.
    Call("RunInstallSoftwareUpdateMenu");
    Call("RunInstallSoftwareUpdateMenu");
    EXPECT_EQ(Dialogs(), (std::vector<std::string>{"UpdateMessageBox.xml", "UpdateMessageBox.xml"}));
    // OK installs; a package that has not passed verification is refused.
    events.clear();
    LogCapture log;
    dynamic_cast<tm::MessageBox*>(app->GetTopMenu().get())->OnOk();
    EXPECT_EQ(plugin->GetStatus(), Plugin::StatusInstallError);
    EXPECT_EQ(events, Events{"UpdateInstallError"});
    EXPECT_TRUE(services.actions->infos.empty());
    EXPECT_EQ(log.Count("E: ZEMOUpdatePlugin: no verified update to install"), 1u);
}

TEST_F(UpdatePluginTest, PostponingRepeatsTheVerifiedEventUntilTheInstall) {
    Make(false);
    Call("PostponeSoftwareUpdate");
    EXPECT_EQ(plugin->GetStatus(), Plugin::StatusPostponed);
    // One millisecond short of the interval nothing fires; the next one brings the first reminder
    // and another 600,000 the second, so the timer repeats by itself.
    kit.time.Advance(599999);
    EXPECT_TRUE(events.empty());
    kit.time.Advance(1);
    kit.time.Advance(600000);
    EXPECT_EQ(events, (Events{"MandatoryUpdateVerified", "MandatoryUpdateVerified"}));
    EXPECT_EQ(plugin->GetStatus(), Plugin::StatusMandatoryVerified);
    // There is no component to install, but the action still ends the reminders: the 1,200,000 ms
    // that follow would otherwise bring two more.
    Call("InstallSoftwareUpdate");
    events.clear();
    kit.time.Advance(1200000);
    EXPECT_TRUE(events.empty());
}

// Update runs through the real HTTP manager against the loopback server.
class UpdateRunTest : public UpdatePluginTest {
protected:
    // The base constructor has already put the kit's network into `needs`. Replacing it and adding
    // the timers has to happen before Make(), when the service is created with these needs.
    UpdateRunTest() {
        needs.timers = kit.time.timers.get();
        needs.network = manager.get();
        server.PutFile("pkg.zip", kPackage);
        Settings().UpdateServiceUrl = server.Url("/upd").c_str();
    }
    ~UpdateRunTest() override {
        // Held answers are released first so that their transfers can end. Plug-in and service
        // then go, and the pump drains what is left while the manager and the server still exist.
        server.GetGate().OpenAll();
        plugin = nullptr;
        services.service = nullptr;
        PumpUntilIdle(*manager, kit.time.timers.get());
    }

    // The answer lists one package.
    void Offer(const std::string& signature, int userCanIgnore, const std::string& query = "") {
        // 1.0.133 is one build above the component's 1.0.132, which makes it an update. `query`
        // becomes part of the package address and steers the server; "?hold=10" makes it stop
        // after 10 bytes.
        server.SetUpdates({{"1.0.133", "app", signature, server.PackageUrl("pkg.zip" + query), "", userCanIgnore}});
    }
    // The first check is due a second after registration.
    void StartAndWaitFor(int32_t status) {
        // Call it after Offer() and Make(), or the check finds no package. The status is compared
        // between pump steps, so a passing one such as StatusDownloading is caught reliably only
        // when the server holds the download there.
        kit.time.Advance(1000);
        ASSERT_TRUE(PumpUntil(*manager, [&] { return plugin->GetStatus() == status; }, kit.time.timers.get()))
            << "status " << plugin->GetStatus();
    }

    LoopbackServer server;
    shared_ptr<tm::CurlManager> manager{new tm::CurlManager()};
};

TEST_F(UpdateRunTest, CheckDownloadVerifyAndInstall) {
    Offer(kPackageSha256, 0);
    Make();
    StartAndWaitFor(Plugin::StatusMandatoryVerified);
    EXPECT_EQ(events, (Events{"CheckingForUpdates", "MandatoryUpdate", "UpdateDownloading", "UpdateDownloaded",
                              "UpdateVerification", "MandatoryUpdateVerified"}));
    const std::vector<SeenRequest> checks = server.SeenUpdateChecks();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_NE(checks[0].target.find("app=Mirel"), std::string::npos) << checks[0].target;
    EXPECT_NE(checks[0].target.find("from_version=1.0.132"), std::string::npos) << checks[0].target;
    // The file name joins the application's name and the package's: "Mirel" and "pkg.zip". While
    // the transfer runs the same name ends in ".download", so the plain name stands for a finished
    // file.
    EXPECT_EQ(downloads.Read("Mirel-updates/Mirel_pkg.zip"), kPackage);
    EXPECT_EQ(Text(tm::CStringA::FromWide(plugin->GetProgress()->GetString("UpdateProgress"))), "100%");

    events.clear();
    Call("InstallSoftwareUpdate");
    EXPECT_EQ(plugin->GetStatus(), Plugin::StatusInstalling);
    EXPECT_EQ(events, Events{"InstallUpdate"});
    ASSERT_EQ(services.actions->infos.size(), 1u);
    // Compares addresses: the platform gets the component's own update and download location
    // objects, not copies.
    EXPECT_EQ(services.actions->infos[0].get(), Component().currentUpdate.get());
    EXPECT_EQ(services.actions->files[0].get(), Component().downloadLocation.get());
    EXPECT_EQ(Text(Component().currentUpdate->m_LocalPath), "Mirel-updates/Mirel_pkg.zip");
    // Plays a platform that accepted the install and failed later. The event is added to
    // "InstallUpdate", since `events` was last cleared before the action.
    services.actions->failure(tm::ErrorReason{tm::CString(u"Install failed"), tm::CString(), 1});
    EXPECT_EQ(plugin->GetStatus(), Plugin::StatusInstallError);
    EXPECT_EQ(events, (Events{"InstallUpdate", "UpdateInstallError"}));
}

// No download folder: the update found counts as none, so the user is offered
// nothing to install and the box closes like any other.
TEST_F(UpdateRunTest, AnUpdateWithoutDownloadFolderIsNoUpdate) {
    // Withdrawn before Make(), because the component takes its locations when it is created; that
    // is also when the first of the two errors below is logged.
    services.offerLocations = false;
    Offer(kPackageSha256, 1);
    LogCapture log;
    Make();
    StartAndWaitFor(Plugin::StatusNoUpdate);
    EXPECT_EQ(events, (Events{"CheckingForUpdates", "NoUpdateAvailable"}));
    EXPECT_FALSE(Component().currentUpdate);
    EXPECT_EQ(plugin->GetKind(), 0);
    EXPECT_EQ(server.Seen().size(), 1u);  // the check only, no download

    Call("RunInstallSoftwareUpdateMenu");
    EXPECT_EQ(Dialogs(), std::vector<std::string>{"UpdateMessageBox.xml"});
    app->CloseTop();
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(log.Count("E: No download locations found!"), 1u);
    EXPECT_EQ(log.Count("E: No update download location was set!"), 1u);
}

TEST_F(UpdateRunTest, AWrongOrMissingSignatureEndsInVerificationErrorAndNoInstall) {
    for (const std::string& signature : {std::string(64, '0'), std::string()}) {
        events.clear();
        Offer(signature, 1);
        // Each pass makes a new service and plug-in, so the first check is due again one second
        // later and no status is left over from the previous signature.
        Make();
        StartAndWaitFor(Plugin::StatusVerificationError);
        EXPECT_EQ(events, (Events{"CheckingForUpdates", "OptionalUpdate", "UpdateDownloading", "UpdateDownloaded",
                                  "UpdateVerification", "UpdateVerificationError"}))
            << signature;
        // A failed verification leaves the package on offer but not installable: the action ends
        // in StatusInstallError and the platform is never asked.
        Call("InstallSoftwareUpdate");
        EXPECT_EQ(plugin->GetStatus(), Plugin::StatusInstallError) << signature;
        EXPECT_TRUE(services.actions->infos.empty()) << signature;
        // Transfers of this pass must be over before the next Make() replaces the service they
        // belong to.
        ASSERT_TRUE(PumpUntilIdle(*manager, kit.time.timers.get()));
    }
}

TEST_F(UpdateRunTest, AStoppedDownloadIsHeldAndALostNetworkAsksForItAgain) {
    Offer(kPackageSha256, 0, "?hold=10");
    Make();
    StartAndWaitFor(Plugin::StatusDownloading);
    // The server holds after 10 bytes; they are on disk.
    ASSERT_TRUE(PumpUntil(*manager, [&] { return downloads.Read("Mirel-updates/Mirel_pkg.zip.download").size() == 10; },
                          kit.time.timers.get()));

    Call("StopSoftwareDownload");
    EXPECT_EQ(plugin->GetStatus(), Plugin::StatusDownloadStopped);
    // Stopping leaves the service idle but held, and it is the hold that keeps it from taking up
    // the download again by itself.
    EXPECT_TRUE(State().hold);
    EXPECT_EQ(State().phase, ComponentState::PhaseIdle);
    EXPECT_FALSE(State().downloadHandle);
    // The transfer is withdrawn; the 10 bytes stay.
    ASSERT_TRUE(PumpUntil(*manager, [&] {
        const tm::CurlMultiSession::Counts c = manager->GetMultiSession()->GetCounts();
        return c.transfers + c.removed == 0;
    }));
    // The partial file must keep exactly the first ten bytes, "abcdbcdecd"; the later request
    // continues from its length.
    EXPECT_EQ(downloads.Read("Mirel-updates/Mirel_pkg.zip.download"), std::string(kPackage, 10));
    events.clear();
    Call("FireUpdateEvents");
    EXPECT_EQ(events, (Events{"UpdateDownloading", "MandatoryUpdate"}));

    // The network went: stopped again (nothing runs) and asked for again, which lifts the hold.
    events.clear();
    // The handler runs inside FireEvent(): the hold is lifted and the status is back at
    // StatusDownloading before anything has been pumped.
    services.network->FireEvent("NetworkStatus:OnWifiDisconnected", nullptr);
    EXPECT_FALSE(State().hold);
    EXPECT_EQ(plugin->GetStatus(), Plugin::StatusDownloading);
    server.GetGate().OpenAll();
    ASSERT_TRUE(PumpUntil(*manager, [&] { return plugin->GetStatus() == Plugin::StatusMandatoryVerified; },
                          kit.time.timers.get()))
        << plugin->GetStatus();
    // No "CheckingForUpdates" or "MandatoryUpdate" here: the update already found is kept, and the
    // run resumes at the download.
    EXPECT_EQ(events, (Events{"UpdateDownloading", "UpdateDownloaded", "UpdateVerification",
                              "MandatoryUpdateVerified"}));
    EXPECT_EQ(downloads.Read("Mirel-updates/Mirel_pkg.zip"), kPackage);
    // The range starts at the size of the partial file, so only the other 46 of the 56 bytes are
    // asked for. The verification above covers the joined file, so a wrong offset would fail there
    // as well.
    EXPECT_EQ(server.Seen().back().range, "bytes=10-");
}

}  // namespace
}  // namespace mirel::zemo
