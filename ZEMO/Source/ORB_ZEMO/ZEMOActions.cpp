// The application object's actions: the plug-ins' functors, its own action
// table and settings command, the framework's built-ins; menus by name and
// the click feedback.
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Templates/MemberAppliers.h"
#include "FIO/VFS.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/Plugins/WebViewMenu.h"
#include "ORB_ZEMO/Settings/FactoryResetMenu.h"
#include "ORB_ZEMO/Settings/LanguagesService.h"
#include "ORB_ZEMO/Settings/TimeZoneMenu.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/TVGuide/HaldenTVGuideMenu.h"
#include "ORB_ZEMO/ZEMO.h"
#include "ORB_ZEMO/ZEMONameWalk.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"
#include "Protocols/Interfaces/TVService.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Video/AudioService.h"
#include "Video/BrowserService.h"

#include <algorithm>
#include <functional>

namespace mirel::zemo {

namespace {

constexpr int64_t kEpgRequestStep = 21600;  // six hours
// Counts today as the first day: the service gets 6, while the period in UpdateEpgPeriod ends at
// the start of the sixth day, five days after today's midnight.
constexpr int32_t kEpgHorizonDays = 6;
constexpr int64_t kDaySeconds = 86400;

// "http://" or "https://" (any case) followed by something.
bool IsWebAddress(const tm::TDesC8& url) {
    for (const char* scheme : {"http://", "https://"}) {
        const tm::TDesC8 prefix(scheme);
        if (url.Length() <= prefix.Length()) continue;
        bool same = true;
        for (int32_t i = 0; i < prefix.Length() && same; ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            same = c == prefix[i];
        }
        if (same) return true;
    }
    return false;
}

// "<address>[$x:y:width:height]": a web view menu on the address with that
// area (missing numbers 0), pushed as a dialog.
void OpenWebViewMenu(const tm::TDesC8& argument) {
    const int32_t dollar = argument.FindChar('$');
    const tm::TDesC8 url = dollar < 0 ? argument : argument.Left(dollar);
    // A refused address ends the action without a menu or a log line.
    if (!WebViewMenu::AcceptsAddress(url)) return;
    int32_t area[4] = {};
    tm::Tokenizer numbers(dollar < 0 ? tm::TDesC8() : argument.Mid(dollar + 1), ':');
    for (int32_t& value : area)
        if (numbers.Next()) value = tm::ParseInt(numbers.Token());
    tm::shared_ptr<WebViewMenu> menu(new WebViewMenu(url));
    menu->SetArea(area[0], area[1], area[2], area[3]);
    menu->PushDialog(nullptr);
}

// Clears the flag when the run ends, also by an exception.
struct RunningFlag {
    // Holds a reference, so the flag must outlive this object. The destructor writes false, not
    // the former value, so a nested second instance would clear the flag too early; RunDefaultMenu
    // tests the flag before it makes one.
    explicit RunningFlag(bool& flag) : m_Flag(flag) { m_Flag = true; }
    ~RunningFlag() { m_Flag = false; }
    bool& m_Flag;
};

}  // namespace

// Inside this namespace plain LogInfo names this function, hence the tm:: on the log level.
void LogInfo(const tm::TDesC8& text) { TMLOG(tm::LogInfo, text); }

void LogWarn(const tm::TDesC8& text) { TMLOG(tm::LogWarning, text); }

// ---- Lookup ----

tm::Functor ZEMO::GetFunctor(const tm::TDesC8& name) {
    // The name is split once and serves both the plug-ins and the application's own table. The
    // order of lookup is plug-ins, own table, framework, so a plug-in can take over a name that
    // the other two know.
    const PreparedName prepared = PrepareName(name);
    tm::Functor functor;
    if (WalkPlugins(m_Plugins, prepared, WalkMode::GoOnAfterNamedMiss,
                    [&functor](tm::ITmPlugin& plugin, const tm::TDesC8& asked) {
                        // A plug-in may recognise a name and still give an empty functor; the
                        // returned bool tells the walk whether there is something to run.
                        functor = plugin.GetFunctor(asked);
                        return bool(functor);
                    }))
        return functor;
    // An empty functor here means that the table doesn't know the name, and the framework is then
    // asked with the full, unsplit name.
    if (tm::Functor own = GetOwnFunctor(name, prepared.head, prepared.tail)) return own;
    return tm::DefaultApplication::GetFunctor(name);
}

// Builds the action without running it. Whole names are compared with the full text, so
// "SaveSettings:x" doesn't match "SaveSettings"; the later rows compare the head and take the tail
// as argument. An empty result sends GetFunctor on to the framework.
tm::Functor ZEMO::GetOwnFunctor(const tm::TDesC8& full, const tm::TDesC8& head, const tm::TDesC8& tail) {
    // Functors can be kept longer than the application lives. A strong pointer in them would keep
    // it alive, a raw one would dangle.
    const tm::weak_ptr<ZEMO> self(this);
    // The action runs on the application while it lives.
    auto onApp = [self](std::function<void(ZEMO&)> body) {
        return tm::MakeStaticFunctor([self, body] {
            // The locked pointer keeps the application alive until the body returns, even if the
            // action drops the last other reference.
            if (const tm::shared_ptr<ZEMO> app = self.lock()) body(*app);
        });
    };
    const tm::CStringA argument(tail);  // the copy the action keeps

    // Whole names.
    const struct {
        const char* name;
        void (ZEMO::*action)();
    } kWhole[] = {{"ResetSettings", &ZEMO::ResetSettings},   {"RunDefaultMenu", &ZEMO::RunDefaultMenu},
                  {"ResetServices", &ZEMO::ResetServices},   {"ConnectModel", &ZEMO::ConnectModel},
                  {"CreateAbstractEPG", &ZEMO::CreateAbstractEPG}, {"SaveSettings", &ZEMO::SaveSettings},
                  {"RestartApp", &ZEMO::RestartApp},         {"ReloadMenuStack", &ZEMO::ReloadMenuStack}};
    for (const auto& row : kWhole)
        if (full == tm::TDesC8(row.name)) {
            // The member pointer is copied because the table is a local: a lambda that kept a
            // reference to the row would outlive it.
            void (ZEMO::*action)() = row.action;
            return onApp([action](ZEMO& app) { (app.*action)(); });
        }
    // The audio service is tested when the action runs, not here, so a functor fetched before the
    // service exists works once it does.
    if (full == tm::TDesC8("$Audio:MuteOn"))
        return onApp([](ZEMO& app) {
            if (app.m_Audio) app.m_Audio->MuteOn();
        });
    if (full == tm::TDesC8("$Audio:MuteOff"))
        return onApp([](ZEMO& app) {
            if (app.m_Audio) app.m_Audio->MuteOff();
        });

    // Heads with the tail as argument.
    if (head == tm::TDesC8("ChangeLanguage"))
        return onApp([argument](ZEMO& app) {
            if (app.m_Languages) app.m_Languages->ChangeLanguage(argument);
        });
    if (head == tm::TDesC8("SetContentLanguage"))
        return onApp([argument](ZEMO& app) {
            // Two arguments in one tail: "SetContentLanguage:a:b" passes "a" and "b".
            const tm::SplitResult parts = tm::Split(argument, ':');
            // Widened byte by byte, without UTF-8 decoding.
            if (app.m_Languages)
                app.m_Languages->SetContentLanguage(tm::CStringA(parts.head), tm::CString::FromAscii(parts.tail));
        });
    // Accepted and does nothing. The functor isn't empty, so the lookup stops here and the
    // framework isn't asked for the name.
    if (head == tm::TDesC8("SetCECState")) return tm::MakeStaticFunctor([] {});
    if (head == tm::TDesC8("$Settings"))
        return onApp([argument](ZEMO& app) { app.ProcessSettings(argument); });
    if (head == tm::TDesC8("SetDefaultMenu"))
        return onApp([argument](ZEMO& app) { app.SetDefaultMenu(argument); });
    // Needs nothing from the application, so it takes no weak pointer and also runs after the
    // application is gone. The two log actions below work the same way.
    if (head == tm::TDesC8("OpenWebViewMenu")) return tm::MakeStaticFunctor([argument] { OpenWebViewMenu(argument); });
    if (head == tm::TDesC8("LoadCss"))
        return onApp([argument](ZEMO& app) { app.LoadCssSection(argument); });
    if (head == tm::TDesC8("LogInfo")) return tm::MakeStaticFunctor([argument] { LogInfo(argument); });
    if (head == tm::TDesC8("LogWarn")) return tm::MakeStaticFunctor([argument] { LogWarn(argument); });
    // Here the service is tested at lookup: without a browser the name passes on to the framework.
    // The functor shares ownership of the service, so it stays usable as long as the functor is
    // kept.
    if (head == tm::TDesC8("OpenUrl") && m_Browser) {
        const tm::shared_ptr<tm::browser::BrowserServiceFake> browser = m_Browser;
        return tm::MakeStaticFunctor([browser, argument] { browser->OpenBrowser(argument); });
    }
    return tm::Functor();
}

// ---- Action bodies ----

void ZEMO::RunDefaultMenu() {
    if (m_DefaultMenu.IsEmpty()) {
        TMLOG(tm::LogError, "Default menu don't configured");
        return;
    }
    // The default menu's action can lead back to RunDefaultMenu, for example when it is set to
    // that very name; without this test it would call itself without end.
    if (m_RunningDefaultMenu) {
        TMLOG(tm::LogError, "RunDefaultMenu: the default menu is already running: ", m_DefaultMenu);
        return;
    }
    RunningFlag running(m_RunningDefaultMenu);
    const tm::CStringA action = m_DefaultMenu;  // the action may set another one
    // Resolved like any other action name, plug-ins first. A name that nobody knows does nothing.
    if (tm::Functor functor = GetFunctor(action)) functor();
}

// Handles what follows "$Settings:". "ApplyConfig" copies values from the back-end's configuration
// into the settings in memory, and "Set:<name>:<value>" changes one setting and saves at once.
// Other text is logged and changes nothing.
void ZEMO::ProcessSettings(const tm::TDesC8& argument) {
    if (argument == tm::TDesC8("ApplyConfig")) {
        auto* service = tm::FindService<orb::ITVService>(this);
        // The lookup comes first, so a service offered by a plug-in goes before the application's
        // own.
        if (!service) service = m_Service.get();
        if (!service) return;
        const tm::shared_ptr<tm::SceneDataProvider> config = service->FindItem("$ClientConfigs:stb:ClientConfig:data");
        if (!config) return;
        tm::CStringA url;
        // Each value is taken on its own: a missing or refused address doesn't stop the interval
        // from being read, and a missing value leaves its setting as it was.
        if (config->GetStringId("update_service_url", url)) {
            if (IsWebAddress(url))
                m_Settings->UpdateServiceUrl = url;
            else
                TMLOG(tm::LogWarning, "ApplyConfig: update_service_url is not an http or https address; "
                                      "UpdateServiceUrl kept");
        }
        int32_t interval = 0;
        if (config->GetInt("update_check_interval", interval)) m_Settings->UpdateCheckInterval = uint32_t(interval);
        return;
    }
    const tm::SplitResult parts = tm::Split(argument, ':');
    if (parts.head == tm::TDesC8("Set")) {
        // The second split parts name and value: "Set:Volume:5" leaves "Volume:5" as tail, then
        // "Volume" and "5".
        const tm::SplitResult assignment = tm::Split(parts.tail, ':');
        SettingsViewObject<ZEMOSettingsReadWrite> view(m_Settings.get());
        tm::ModifyVariable(view, assignment.head, assignment.tail, static_cast<tm::IServiceProvider*>(this),
                           tm::weak_ptr<tm::DataSource>(static_cast<tm::DataSource*>(this)));
        SaveSettings();
        return;
    }
    TMLOG(tm::LogWarning, "ProcessSettings, undefined params: ", argument);
}

void ZEMO::CreateAbstractEPG() {
    TMLOG(tm::LogInfo, "ZEMO::CreateAbstractEPG");
    if (!m_Service || !m_Model) {
        TMLOG(tm::LogError, "CreateAbstractEPG: no back-end service or model");
        return;
    }
    // The provider the service answers for orb::IEpgV2AsyncProvider.
    const tm::shared_ptr<orb::IEpgV2AsyncProvider> provider = m_Service->GetEpgProvider();
    if (!provider) {
        TMLOG(tm::LogError, "CreateAbstractEPG: the back-end service has no EPG provider");
        return;
    }
    // The Part's extra argument 7 has no parameter in the service: the horizon is 6 days.
    const tm::shared_ptr<orb::AbsoluteEpgService> epg(new orb::AbsoluteEpgService(
        provider, m_TimerManager, m_Model->Channels, m_Context.TempFolder, kEpgRequestStep, kEpgHorizonDays));
    // Must come before UpdateEpgPeriod, which reads the service back from the model and returns at
    // once if there is none.
    m_Model->SetEpgService(epg);
    if (m_Settings->LoadEpg != 0) {
        TMLOG(tm::LogInfo, "Load EPG");
        epg->ClearCacheFiles();
    }
    UpdateEpgPeriod();
}

// Sets the guide's time span in the model, from the longest catch-up period of the channels back
// to a fixed horizon ahead. With 604800 seconds (7 days) at noon on the 10th, it runs from local
// midnight of the 3rd to that of the 15th. Without an EPG service the old span stays.
void ZEMO::UpdateEpgPeriod() {
    const tm::shared_ptr<orb::AbsoluteEpgService> epg = m_Model ? m_Model->GetEpgService() : nullptr;
    if (!epg) return;
    int64_t back = 0;
    for (const tm::shared_ptr<orb::Channel>& channel : m_Model->Channels)
        if (channel) back = std::max<int64_t>(back, epg->GetCatchupPeriod(channel->EPGId));
    // Zero means that no channel reported a period, also when the channel list is empty.
    if (back == 0) back = orb::AbsoluteEpgService::kDefaultCatchupPeriod;
    const tm::UtcTime now;
    m_Model->EpgPeriodStart = tm::UtcTime::StartOfDayLocal(now + (-back));
    m_Model->EpgPeriodEnd = tm::UtcTime::StartOfDayLocal(now) + int64_t(kEpgHorizonDays - 1) * kDaySeconds;
}

void ZEMO::ResetSettings() {
    // The file goes first, so that the load below can't read the stored values back.
    m_Context.SettingsFolder->Delete("Settings.xml");
    ObjectsFactory factory(static_cast<tm::IServiceProvider*>(this));
    // The settings object is replaced, not refilled: a raw pointer fetched earlier through
    // GetService doesn't refer to the settings now in use.
    m_Settings = LoadSettings(*m_Context.SettingsFolder, true, factory);
    // A stored Automatic (-1) stays the mode the session runs in.
    m_Settings->ChooseResolution(m_Resolution.LogicalSize.x, m_Resolution.LogicalSize.y);
}

// ---- Menus and feedback ----

tm::shared_ptr<tm::Menu> ZEMO::CreateMenu(const tm::TDesC8& name, const tm::shared_ptr<tm::SceneDataProvider>& data) {
    // The application's own menus are chosen by the head and get the tail, not the data; other
    // names go to the framework whole, together with the data.
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head == tm::TDesC8("FactoryResetMenu")) return FactoryResetMenu::Create(parts.tail);
    if (parts.head == tm::TDesC8("TimeZoneMenu")) return TimeZoneMenu::Create(parts.tail);
    if (parts.head == tm::TDesC8("HaldenTVGuideMenu")) {
        // The guide's days as of its opening: the client may run for days.
        UpdateEpgPeriod();
        return HaldenTVGuideMenu::Create(parts.tail);
    }
    // "TVGuideMenu:<video tile source>": the list guide on the current channel;
    // "TVGuideMenu:(<video tile source>):<channel id>" on that channel (the
    // source may hold colons itself, hence the parentheses).
    if (parts.head == tm::TDesC8("TVGuideMenu")) {
        tm::TDesC8 source = parts.tail;
        tm::TDesC8 channel = m_Settings ? m_Settings->CurrentChannelId.Des() : tm::TDesC8();
        if (source.Length() > 0 && source[0] == '(') {
            // Relies on the split passing over colons inside parentheses: "(a:b):5" becomes
            // "(a:b)" and "5", so the source is "a:b" and the channel "5".
            const tm::SplitResult named = tm::Split(source, ':');
            // The closing parenthesis must be the head's last character; otherwise the text stays
            // the source as it stands, with the current channel. Length 2 is the least, "()",
            // which gives an empty source.
            if (named.head.Length() >= 2 && named.head[named.head.Length() - 1] == ')') {
                source = named.head.Mid(1, named.head.Length() - 2);
                channel = named.tail;
            }
        }
        const tm::shared_ptr<TVGuideMenuSpore> spore(new TVGuideMenuSpore(source, channel));
        return spore->Create();
    }
    return tm::DefaultApplication::CreateMenu(name, data);
}

void ZEMO::ClickFeedback() {
    // The action is looked up by name at each click, so no functor is kept here that could go
    // stale.
    tm::CallFunctorByName(tm::weak_ptr<tm::DataSource>(static_cast<tm::DataSource*>(this)), "feedback:ClickAction");
}

}  // namespace mirel::zemo
