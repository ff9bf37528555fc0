// The application object's names and actions on the small test skin: name
// preparation and the plug-in walk, its own items, values and events, its
// action table and settings command, the EPG service's creation, menus by
// name and the click feedback.

#include "DataProvider/CalculatorService.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Styles/StyleSheet.h"
#include "FIO/VFS.h"
#include "ORB_ZEMO/EventProviders.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/TVGuide/TVGuideMenu.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/TimeZoneService.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Interfaces/ContentFilter.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"
#include "Protocols/Interfaces/TVService.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/LocalClock.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ZEMOAppKit.h"
#include "Video/AudioService.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirel::zemo {
namespace {

using tm::shared_ptr;
using tm::TDesC8;
using zemo_kit::AppKit;
using zemo_kit::Text;

// The tests ask the application object for items, texts, numbers, events and actions by name and
// check which part of it answers. NamesFixture starts an application and adds NamePlugin objects
// that all write to one journal, so a test can tell who was asked, with which part of the name,
// and in what order. Actions are looked up as functors and then run, and their effect is read back
// from the settings, the model, the log or the written settings file. Plug-ins are added after
// Init and join the end of the list, so the order of the Add calls is the order of the walk.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// A provider answering fixed texts and numbers.
class FixedProvider final : public tm::SceneDataProvider {
public:
    using tm::DataSource::GetType;
    tm::TDesC8 GetClassName() const override { return "FixedProvider"; }
    // Reports the base type, so lookups by type treat it like any other data provider.
    const tm::TypeDesc* GetType() const override { return tm::TypeOf<tm::SceneDataProvider>(); }
    bool GetStringId(const TDesC8& name, tm::CStringA& value) override {
        const auto found = ids.find(Text(name));
        // A miss returns false and leaves the caller's value untouched.
        if (found == ids.end()) return false;
        value = tm::CStringA(TDesC8(found->second.c_str()));
        return true;
    }
    bool GetInt(const TDesC8& name, int32_t& value) override {
        const auto found = ints.find(Text(name));
        if (found == ints.end()) return false;
        value = found->second;
        return true;
    }
    using tm::SceneDataProvider::GetInt;
    using tm::SceneDataProvider::GetStringId;

    std::map<std::string, std::string> ids;
    std::map<std::string, int32_t> ints;
};

// A plug-in that records every name it is asked with and answers the ones
// it was given; it may offer a back-end service.
class NamePlugin final : public tm::ITmPlugin {
public:
    // The prefix keeps entries of several plug-ins apart in the shared journal: one named "Time"
    // writes "Time|Int:Offset", an unnamed one writes "|Int:Time:Offset".
    NamePlugin(const char* dataSourceName, std::vector<std::string>& journal) : m_Journal(journal) {
        m_DataSourceName = tm::CStringA(dataSourceName);
        m_Prefix = std::string(dataSourceName) + "|";
    }
    TDesC8 GetName() override { return "NamePlugin"; }
    void* GetService(const tm::TypeDesc* type) override {
        // Offers a service only under this one type, and null until a test sets the pointer.
        return type == tm::TypeOf<orb::ITVService*>() ? tvService : nullptr;
    }
    shared_ptr<tm::SceneDataProvider> GetItem(const TDesC8& name) override {
        // Noted before the lookup, so the journal also shows questions that got no answer.
        m_Journal.push_back(m_Prefix + "Item:" + Text(name));
        // Each hit returns a new, empty provider; tests look only at whether one came back.
        return items.count(Text(name)) ? shared_ptr<tm::SceneDataProvider>(new FixedProvider()) : nullptr;
    }
    tm::Functor GetFunctor(const TDesC8& name) override {
        m_Journal.push_back(m_Prefix + "Functor:" + Text(name));
        if (!functors.count(Text(name))) return tm::Functor();
        // The entry is built now and captured by value, so the functor does not depend on the name
        // argument when it runs later. It does use this plug-in's journal, so the plug-in must
        // still be alive then.
        const std::string entry = m_Prefix + "Called:" + Text(name);
        return tm::MakeStaticFunctor([this, entry] { m_Journal.push_back(entry); });
    }
    bool GetStringId(const TDesC8& name, tm::CStringA& value) override {
        m_Journal.push_back(m_Prefix + "StringId:" + Text(name));
        // Tested with count first, because the index operator below would insert an empty text for
        // an unknown name.
        if (!ids.count(Text(name))) return false;
        value = tm::CStringA(TDesC8(ids[Text(name)].c_str()));
        return true;
    }
    bool GetInt(const TDesC8& name, int32_t& value) override {
        m_Journal.push_back(m_Prefix + "Int:" + Text(name));
        if (!ints.count(Text(name))) return false;
        value = ints[Text(name)];
        return true;
    }
    using tm::ITmPlugin::GetInt;
    using tm::ITmPlugin::GetStringId;

    std::set<std::string> items;
    std::set<std::string> functors;
    std::map<std::string, std::string> ids;
    std::map<std::string, int32_t> ints;
    // Not owned; the test keeps the service alive for as long as it is used.
    orb::ITVService* tvService = nullptr;

private:
    // Belongs to the fixture and is shared by its plug-ins, which is what makes the order across
    // plug-ins visible.
    std::vector<std::string>& m_Journal;
    std::string m_Prefix;
};

// A back-end service that only has a client configuration.
class ConfigService final : public orb::ITVService {
public:
    TDesC8 GetName() override { return "ConfigService"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
    shared_ptr<tm::SceneDataProvider> GetItem(const TDesC8& name) override {
        // The full name of the configuration item is the only one answered. A null config looks
        // the same to the caller as an unknown name.
        return name == TDesC8("$ClientConfigs:stb:ClientConfig:data") ? config : nullptr;
    }
    void OnRestored() override {}
    void ReloadRequestTemplates() override {}
    void OnTick() override {}
    void OnIdle() override {}
    tm::network::ISettingsListener* GetNetworkListener() override { return nullptr; }
    TDesC8 GetConnectionServer() override { return TDesC8(); }
    int32_t GetMulticastState() override { return -1; }
    shared_ptr<tm::Referenced> Connect(tm::Functor, tm::Function<void, tm::ErrorReason>) override { return nullptr; }
    bool IsChannelListLoaded() override { return false; }
    void OnModelConnected() override {}
    void ReloadCache() override {}
    void OnContentLanguageChanged() override {}

    // Replaceable by tests, which set it to null or fill in new values between two runs of the
    // action.
    shared_ptr<FixedProvider> config{new FixedProvider()};
};

// The application after Init with plug-ins added at the end of its list.
struct NamesFixture {
    // Members are initialised in declaration order, so the kit exists before it is asked to make
    // the application.
    explicit NamesFixture(const std::string& readOnly = zemo_kit::kDefaultRO) : kit(readOnly), app(kit.MakeAndInit()) {}
    shared_ptr<NamePlugin> Add(const char* dataSourceName) {
        shared_ptr<NamePlugin> plugin(new NamePlugin(dataSourceName, journal));
        app->AddPlugin(plugin);
        return plugin;
    }
    bool Asked(const std::string& entry) const {
        // Compares the whole entry, prefix and kind included.
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
    void Call(const char* action) {
        tm::Functor functor = app->GetFunctor(TDesC8(action));
        // A failed ASSERT leaves only this helper, not the test that called it, but it does keep
        // an empty functor from being run.
        ASSERT_TRUE(functor) << action;
        functor();
    }
    std::string StringId(const char* name) {
        tm::CStringA value;
        // The marker separates a name nobody answers from one answered with an empty text.
        return app->GetStringId(TDesC8(name), value) ? Text(value) : std::string("<none>");
    }
    std::u16string Wide(const char* name) {
        tm::CString value;
        if (!app->GetString(TDesC8(name), value)) return u"<none>";
        // Copied by length, so the result does not rely on a terminating zero.
        return std::u16string(value.Ptr(), size_t(value.Length()));
    }

    // Must stay before the application, which is made from it and has to be destroyed first.
    AppKit kit;
    shared_ptr<ZEMO> app;
    std::vector<std::string> journal;
};

// ---- Name preparation and the plug-in walk ----

TEST(ZEMONamesTest, PluginWalkAsksUnnamedWithFullAndNamedWithTail) {
    NamesFixture f;
    // The three plug-ins surround the named one on purpose: an unnamed one before it and another
    // after it that could answer the same names.
    shared_ptr<NamePlugin> unnamed = f.Add("");
    shared_ptr<NamePlugin> time = f.Add("Time");
    shared_ptr<NamePlugin> after = f.Add("");
    after->ints["Time:Offset"] = 5;
    after->items.insert("Time:List");
    time->ids["Zone"] = "UTC";

    // A named plug-in that gives nothing ends a typed getter: the later one is not asked.
    int32_t offset = 0;
    // The later plug-in holds 5 for this name, yet the call fails, because the walk stops at
    // "Time", whose head matched and which has no "Offset".
    EXPECT_FALSE(f.app->GetInt(TDesC8("Time:Offset"), offset));
    EXPECT_TRUE(f.Asked("|Int:Time:Offset"));
    EXPECT_TRUE(f.Asked("Time|Int:Offset"));
    // One entry, from the first unnamed plug-in; a second would mean the walk had gone on past
    // "Time".
    EXPECT_EQ(std::count(f.journal.begin(), f.journal.end(), "|Int:Time:Offset"), 1);
    // ... but not an item lookup.
    EXPECT_TRUE(f.app->GetItem(TDesC8("Time:List")));
    EXPECT_TRUE(f.Asked("Time|Item:List"));
    // Two entries, because an item lookup moves on after the named plug-in fails and reaches the
    // last one, which has the item.
    EXPECT_EQ(std::count(f.journal.begin(), f.journal.end(), "|Item:Time:List"), 2);

    // Parentheses: stripped for the walk's split, the unnamed plug-in gets them.
    EXPECT_EQ(f.StringId("(Time:Zone)"), "UTC");
    EXPECT_TRUE(f.Asked("|StringId:(Time:Zone)"));
    // ... and for the head rows only.
    EXPECT_EQ(f.StringId("$Version"), "1.0.132");
    // A name without a tail is matched as written, so the parentheses make it unknown, while
    // "$Settings" with its tail is still recognised on the next line.
    EXPECT_EQ(f.StringId("($Version)"), "<none>");
    EXPECT_EQ(f.StringId("($Settings:Language)"), "en");
}

// ---- Own names ----

TEST(ZEMONamesTest, OwnItems) {
    NamesFixture f;
    EXPECT_TRUE(f.app->GetItem(TDesC8("$BrowserSitesSource")));
    EXPECT_TRUE(f.app->GetItem(TDesC8("$LanguagesSource")));
    EXPECT_TRUE(f.app->GetItem(TDesC8("$Language:en")));

    const shared_ptr<tm::SceneDataProvider> first = f.app->GetItem(TDesC8("MultyEventHandler:3"));
    const shared_ptr<tm::SceneDataProvider> second = f.app->GetItem(TDesC8("MultyEventHandler:3"));
    ASSERT_TRUE(first && second);
    // Both results are held at the same time, so different addresses prove two separate objects.
    EXPECT_NE(first.get(), second.get());
    // The count is taken from the tail of the name.
    EXPECT_EQ(dynamic_cast<MultyEventHandler&>(*first).GetCount(), 3);
    const shared_ptr<tm::SceneDataProvider> process = f.app->GetItem(TDesC8("TimeProcess"));
    ASSERT_TRUE(dynamic_cast<TimeProcess*>(process.get()));
    // The temporary lives until the end of the statement while the first object is still held, so
    // the addresses cannot coincide by reuse.
    EXPECT_NE(process.get(), f.app->GetItem(TDesC8("TimeProcess")).get());

    // "$Application" answers what the application answers.
    const shared_ptr<tm::SceneDataProvider> application = f.app->GetItem(TDesC8("$Application"));
    ASSERT_TRUE(application);
    tm::CStringA version;
    // Asks through the returned provider instead of the application, to show that the item passes
    // the question on.
    EXPECT_TRUE(application->GetStringId(TDesC8("$Version"), version));
    EXPECT_EQ(Text(version), "1.0.132");

    EXPECT_TRUE(f.app->GetItem(TDesC8("$css")));
    EXPECT_TRUE(f.app->GetItem(TDesC8("$controls")));
    EXPECT_FALSE(f.app->GetItem(TDesC8("$top")));  // no menu open
    EXPECT_FALSE(f.app->GetItem(TDesC8("NoSuchItem")));
}

TEST(ZEMONamesTest, OwnTextsAndSettings) {
    NamesFixture f;
    EXPECT_EQ(f.StringId("$LangId"), "en");
    EXPECT_EQ(f.StringId("$ContentLanguageId"), "en");  // empty: the interface language
    // Once set, the content language replaces the fallback to the interface language.
    f.app->GetSettings()->ContentLanguageId = "de";
    EXPECT_EQ(f.StringId("$ContentLanguageId"), "de");
    EXPECT_EQ(f.StringId("$CECState"), "Enable");
    EXPECT_EQ(f.StringId("$Settings:Language"), "en");         // read-write
    EXPECT_EQ(f.StringId("$Settings:CssConfig"), "css_config.xml");  // read-only
    {
        // The capture lives only in this block, so the line it finds belongs to this lookup.
        LogCapture log;
        EXPECT_EQ(f.StringId("$Settings:NoSuchKey"), "<none>");
        EXPECT_TRUE(log.Contains("E: Setting not found: NoSuchKey"));
    }

    EXPECT_EQ(f.Wide("$PublicVersion"), u"1.0.0");
    EXPECT_EQ(f.Wide("$VersionMayor"), u"1");
    EXPECT_EQ(f.Wide("$VersionMinor"), u"0");
    EXPECT_EQ(f.Wide("$VersionBuild"), u"132");
    EXPECT_EQ(f.Wide("$SecretDevMenuCombination"), u"#qxloop-gate-ready");
    EXPECT_EQ(f.Wide("$ContentLanguage"), u"_CurrentLanguage");  // the skin does not translate it
    f.app->GetSettings()->ContentLanguage = u"Deutsch";
    EXPECT_EQ(f.Wide("$ContentLanguage"), u"Deutsch");
    // The same name is answered as an id above but not as a wide text: each getter has its own set
    // of names.
    EXPECT_EQ(f.Wide("$LangId"), u"<none>");
}

TEST(ZEMONamesTest, OwnNumbersAndEvents) {
    NamesFixture f;
    const struct {
        const char* name;
        int32_t value;
    } ints[] = {{"$VersionMayor", 1},      {"$VersionMinor", 0},          {"$VersionBuild", 132},
                {"$IsDefaultLanguage", 1}, {"$ShowPaymentHistory", 1},   {"$EnableWindowsFeatures", 0},
                {"$css:Section", 1}};
    for (const auto& row : ints) {
        // No row expects -7, so a getter that returned true without writing the value would be
        // noticed, also in the rows expecting 0.
        int32_t value = -7;
        EXPECT_TRUE(f.app->GetInt(TDesC8(row.name), value)) << row.name;
        EXPECT_EQ(value, row.value) << row.name;
    }
    int32_t unused = 0;
    EXPECT_FALSE(f.app->GetInt(TDesC8("$Nothing"), unused));
    f.app->GetSettings()->Language = "ar";
    f.app->GetInt(TDesC8("$IsDefaultLanguage"), unused);
    EXPECT_EQ(unused, 0);

    // Integer settings by key name, as the settings screen marks the stored screen mode.
    f.Call("$Settings:Set:SelectedResolution:1");
    // The first value was stored from text by the action above and comes back as a number. Both
    // the read-write and the read-only settings are reached by key name.
    for (const auto& [name, expected] : {std::pair{"$Settings:SelectedResolution", 1},  // read-write
                                         std::pair{"$Settings:MaxNumberOfChannels", -1}}) {  // read-only
        int32_t value = -7;
        EXPECT_TRUE(f.app->GetInt(TDesC8(name), value)) << name;
        EXPECT_EQ(value, expected) << name;
    }
    {
        LogCapture log;
        // The key exists but holds text, so the integer getter treats it as not found and logs it.
        EXPECT_FALSE(f.app->GetInt(TDesC8("$Settings:Language"), unused));  // a text key
        EXPECT_TRUE(log.Contains("E: Setting not found: Language"));
    }

    float real = -1.0f;
    ASSERT_TRUE(f.app->GetReal(TDesC8("$MenuBtnEnabled"), real));
    EXPECT_EQ(real, 0.0f);
    // The first channel in the model turns the value from 0 to 1.
    f.app->GetModel()->Channels.push_back(tm::make_shared<orb::Channel>(tm::weak_ptr<orb::ITVService>()));
    f.app->GetReal(TDesC8("$MenuBtnEnabled"), real);
    EXPECT_EQ(real, 1.0f);
    ASSERT_TRUE(f.app->GetReal(TDesC8("$ScreenSizeX"), real));
    EXPECT_EQ(real, 1280.0f);
    ASSERT_TRUE(f.app->GetReal(TDesC8("$ScreenSizeY"), real));
    EXPECT_EQ(real, 720.0f);

    tm::TMatrix4<float> matrix;
    // A name known to GetReal means nothing to the matrix getter, just as "$Version" means nothing
    // to GetValue.
    EXPECT_FALSE(f.app->GetMatrix(TDesC8("$ScreenSizeX"), matrix));
    tm::variant value;
    EXPECT_FALSE(f.app->GetValue(TDesC8("$Version"), value));

    EXPECT_TRUE(f.app->GetEvent(TDesC8("CloseTop")));
    EXPECT_TRUE(f.app->GetEvent(TDesC8("OnWindowStyleChanged")));
    EXPECT_FALSE(f.app->GetEvent(TDesC8("NoSuchEvent")));
}

// ---- Actions ----

TEST(ZEMONamesTest, AudioActionsGoToAPluginNamedAudioFirst) {
    NamesFixture f;
    // With no plug-in of that name, the action reaches the application's own audio service.
    f.Call("$Audio:MuteOn");
    EXPECT_TRUE(f.app->GetAudioService()->IsMute());
    f.Call("$Audio:MuteOff");
    EXPECT_FALSE(f.app->GetAudioService()->IsMute());

    shared_ptr<NamePlugin> audio = f.Add("$Audio");
    audio->functors.insert("MuteOn");
    f.Call("$Audio:MuteOn");
    EXPECT_TRUE(f.Asked("$Audio|Called:MuteOn"));
    // Still unmuted from the MuteOff above: the plug-in took the action, so the own service never
    // saw it.
    EXPECT_FALSE(f.app->GetAudioService()->IsMute());
}

TEST(ZEMONamesTest, DefaultMenuRunsOnceAndNeverItself) {
    NamesFixture f;
    {
        LogCapture log;
        f.Call("RunDefaultMenu");
        // Without a default menu the action is still found and can be run; it only logs the error.
        EXPECT_TRUE(log.Contains("E: Default menu don't configured"));
    }
    {
        // Only the first colon splits the action from its argument, so the stored text
        // "RunMenu:Main.xml" keeps its own colon.
        f.Call("SetDefaultMenu:RunMenu:Main.xml");
        EXPECT_EQ(Text(f.app->GetDefaultMenu()), "RunMenu:Main.xml");
        LogCapture log;
        f.Call("RunDefaultMenu");
        EXPECT_TRUE(log.Contains("I: RunMenu: Main.xml"));
    }
    {
        // Would recurse without end.
        f.Call("SetDefaultMenu:RunDefaultMenu");
        // The outer run starts the stored action, which is RunDefaultMenu again. The inner one
        // finds the guard set, logs the error and returns.
        LogCapture log;
        f.Call("RunDefaultMenu");
        EXPECT_TRUE(log.Contains("E: RunDefaultMenu: the default menu is already running: RunDefaultMenu"));
        f.Call("SetDefaultMenu:LogInfo:again");
        // A guard left set by the refused run would block this call, and "again" would not be
        // logged.
        f.Call("RunDefaultMenu");  // the guard is released
        EXPECT_TRUE(log.Contains("I: again"));
    }
}

TEST(ZEMONamesTest, SettingsCommand) {
    NamesFixture f;
    // The value changes in memory and is written to the settings file within the same call.
    f.Call("$Settings:Set:Language:ru");
    EXPECT_EQ(Text(f.app->GetSettings()->Language), "ru");
    EXPECT_NE(f.kit.settings.Read("Settings.xml").find("<Language>ru</Language>"), std::string::npos);

    // An unknown key changes nothing but the settings are still saved.
    ASSERT_TRUE(f.kit.context.SettingsFolder->Delete("Settings.xml"));
    f.Call("$Settings:Set:NoSuchKey:1");
    EXPECT_NE(f.kit.settings.Read("Settings.xml").find("<Language>ru</Language>"), std::string::npos);

    LogCapture log;
    f.Call("$Settings:Foo");
    EXPECT_TRUE(log.Contains("W: ProcessSettings, undefined params: Foo"));
}

TEST(ZEMONamesTest, ApplyConfigTakesOnlyWebAddresses) {
    NamesFixture f("<Settings ServerProtocol=\"none\"/>");  // the stand-in is the only back-end service
    // Nothing happens without the configuration item.
    ConfigService service;
    // The configuration item is then missing, and the action ends silently with the address
    // unchanged.
    service.config = nullptr;
    // The application finds the service by asking its plug-ins for the service type, so the
    // plug-in's own name plays no part.
    shared_ptr<NamePlugin> offer = f.Add("Offer");
    offer->tvService = &service;
    const tm::CStringA before = f.app->GetSettings()->UpdateServiceUrl;
    {
        LogCapture log;
        f.Call("$Settings:ApplyConfig");
        EXPECT_EQ(Text(f.app->GetSettings()->UpdateServiceUrl), Text(before));
        EXPECT_TRUE(log.Lines().empty());
    }
    service.config.reset(new FixedProvider());
    // Both keys are applied in one run: the address as text and the interval as a number.
    service.config->ids["update_service_url"] = "https://updates.example/zemo";
    service.config->ints["update_check_interval"] = 3600;
    {
        LogCapture log;
        f.Call("$Settings:ApplyConfig");
        EXPECT_EQ(Text(f.app->GetSettings()->UpdateServiceUrl), "https://updates.example/zemo");
        EXPECT_EQ(f.app->GetSettings()->UpdateCheckInterval, 3600u);
        EXPECT_TRUE(log.Lines().empty());
    }
    // Two wrong schemes, a scheme with nothing after it, and a host without a scheme. Each is
    // refused with a warning, and the address accepted earlier stays.
    for (const char* url : {"file:///etc/passwd", "ftp://updates.example", "http://", "updates.example"}) {
        service.config->ids["update_service_url"] = url;
        LogCapture log;
        f.Call("$Settings:ApplyConfig");
        EXPECT_EQ(Text(f.app->GetSettings()->UpdateServiceUrl), "https://updates.example/zemo") << url;
        EXPECT_TRUE(
            log.Contains("W: ApplyConfig: update_service_url is not an http or https address; UpdateServiceUrl kept"));
    }
    // The scheme is compared without regard to case, and the address is stored exactly as given.
    service.config->ids["update_service_url"] = "HTTP://Updates.Example";
    f.Call("$Settings:ApplyConfig");
    EXPECT_EQ(Text(f.app->GetSettings()->UpdateServiceUrl), "HTTP://Updates.Example");
}

TEST(ZEMONamesTest, TextActionsKeepTheirArgument) {
    NamesFixture f;
    LogCapture log;
    std::string name = "LogInfo:first";
    // The functor has to keep its own copy of the argument. The string is overwritten before the
    // functor runs, with text of the same length, so a kept pointer would log "later" instead of
    // "first".
    tm::Functor info = f.app->GetFunctor(TDesC8(name.c_str()));
    name = "LogInfo:later";
    info();
    f.Call("LogWarn:careful");
    EXPECT_TRUE(log.Contains("I: first"));
    EXPECT_TRUE(log.Contains("W: careful"));

    f.Call("LoadCss:Other");
    EXPECT_EQ(Text(f.app->GetCssSection()), "Other");

    f.Call("ChangeLanguage:ar");
    EXPECT_EQ(Text(f.app->GetSettings()->Language), "ar");

    // The argument has two parts: the id up to the next colon, then the title to display.
    f.Call("SetContentLanguage:de:Deutsch");
    EXPECT_EQ(Text(f.app->GetSettings()->ContentLanguageId), "de");
    EXPECT_EQ(f.Wide("$ContentLanguage"), u"Deutsch");
    // Byte by byte with sign extension, kept as it is: "ç" in UTF-8 gives two units.
    f.Call("SetContentLanguage:fr:Fran\xC3\xA7" "ais");
    EXPECT_EQ(f.Wide("$ContentLanguage"), std::u16string(u"Fran\uFFC3\uFFA7ais"));

    f.Call("SetCECState:Off");
    f.Call("SaveSettings");
    // Looks for the opening tag and the start of the value only, which is enough to show that the
    // last content language was saved.
    EXPECT_NE(f.kit.settings.Read("Settings.xml").find("<ContentLanguageId>fr"), std::string::npos);
}

TEST(ZEMONamesTest, OpenUrlNeedsTheBrowserService) {
    AppKit kit;
    shared_ptr<ZEMO> constructed = kit.Make();  // no browser service before Init
    EXPECT_FALSE(constructed->GetBrowserService());
    // Without the browser service the lookup itself gives an empty functor, so callers must test
    // it before running it.
    EXPECT_FALSE(constructed->GetFunctor(TDesC8("OpenUrl:x")));
    // The framework still gets the name.
    EXPECT_TRUE(constructed->GetFunctor(TDesC8("RunMenu:Main.xml")));
    // The first application is released before the same kit makes another one.
    constructed = nullptr;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    EXPECT_TRUE(app->GetFunctor(TDesC8("OpenUrl:x")));
}

TEST(ZEMONamesTest, ResetSettingsRebuildsTheFileAndReplacesTheRecord) {
    NamesFixture f;
    // Moves the language away from its default, so that the return to "en" below can be seen.
    f.Call("$Settings:Set:Language:ar");
    const ZEMOSettings* old = f.app->GetSettings().get();
    f.Call("ResetSettings");
    // The settings object is replaced, not refilled, so a pointer or reference taken before the
    // reset must not be used after it.
    EXPECT_NE(f.app->GetSettings().get(), old);
    EXPECT_EQ(Text(f.app->GetSettings()->Language), "en");
    const std::string written = f.kit.settings.Read("Settings.xml");
    // The search leaves out the closing tag, so any value that starts with "ar" would be caught.
    EXPECT_EQ(written.find("<Language>ar"), std::string::npos);
    EXPECT_NE(written.find("<Language>en</Language>"), std::string::npos);
    // The read-only files are read again.
    EXPECT_EQ(f.app->GetSettings()->LoadEpg, 1);
}

TEST(ZEMONamesTest, CreateAbstractEpgBuildsTheServiceForTheModel) {
    NamesFixture f;
    // One file with the guide's extension and one without, to show below that only the first is
    // deleted when the service is created.
    f.kit.temp.Write("old.epg", "x");
    f.kit.temp.Write("keep.txt", "x");
    f.app->GetModel()->Channels.push_back(tm::make_shared<orb::Channel>(tm::weak_ptr<orb::ITVService>()));
    LogCapture log;
    f.Call("CreateAbstractEPG");
    EXPECT_TRUE(log.Contains("I: ZEMO::CreateAbstractEPG"));
    EXPECT_TRUE(log.Contains("I: Load EPG"));
    const shared_ptr<orb::AbsoluteEpgService>& epg = f.app->GetModel()->GetEpgService();
    ASSERT_TRUE(epg);
    // The guide service uses the provider of the running back-end service, not one of its own.
    EXPECT_EQ(epg->GetProvider().get(), f.app->GetTVService()->GetEpgProvider().get());
    EXPECT_EQ(epg->GetNumberRequestStep(), 21600);
    EXPECT_EQ(f.app->GetService(tm::TypeOf<orb::AbsoluteEpgService*>()), epg.get());
    // GetService returns an untyped pointer, so the expected side has to be converted to the
    // interface first; the address of a base can differ from that of the whole object.
    EXPECT_EQ(f.app->GetService(tm::TypeOf<orb::IChannelEpg*>()), static_cast<orb::IChannelEpg*>(epg.get()));
    EXPECT_FALSE(f.kit.context.TempFolder->Exists("old.epg"));
    EXPECT_TRUE(f.kit.context.TempFolder->Exists("keep.txt"));
}

TEST(ZEMONamesTest, CreateAbstractEpgWithoutProviderOrLoadEpg) {
    {
        // With LoadEpg at 0 the back-end service exists but offers no provider, so the action logs
        // the error and the model stays without a guide service.
        AppKit kit("<Settings ServerProtocol=\"halden\"><LoadEpg>0</LoadEpg></Settings>");
        shared_ptr<ZEMO> app = kit.MakeAndInit();
        LogCapture log;
        app->GetFunctor(TDesC8("CreateAbstractEPG"))();
        EXPECT_TRUE(log.Contains("E: CreateAbstractEPG: the back-end service has no EPG provider"));
        EXPECT_FALSE(app->GetModel()->GetEpgService());
    }
    {
        // With the protocol "none" there is no back-end service at all, which is reported by a
        // different message.
        AppKit kit("<Settings ServerProtocol=\"none\"/>");
        shared_ptr<ZEMO> app = kit.MakeAndInit();
        LogCapture log;
        app->GetFunctor(TDesC8("CreateAbstractEPG"))();
        EXPECT_TRUE(log.Contains("E: CreateAbstractEPG: no back-end service or model"));
    }
}

// The guide's days: from the local day that the longest catch-up reaches back
// to (the EPG service's default without channels), to the last day of the
// six-day horizon; opening the guide moves them on with the clock.
TEST(ZEMONamesTest, TheEpgPeriodRunsFromTheCatchUpToTheHorizon) {
    // In this zone notation a minus sign means east of UTC, so local time is 5 hours 30 minutes
    // ahead: 21:40:09 UTC on the 5th is 03:10:09 on the 6th.
    LocalClock clock(1704490809, "XST-05:30");  // 2024-01-06 03:10:09 local
    // The clock's start less 11409 seconds, which is 3 hours, 10 minutes and 9 seconds.
    constexpr int64_t kMidnight = 1704479400;   // 2024-01-06 00:00 local
    constexpr int64_t kDay = 86400;
    {
        NamesFixture f;
        f.Call("CreateAbstractEPG");
        // Without channels the period starts 7 days before local midnight.
        EXPECT_EQ(f.app->GetModel()->EpgPeriodStart.seconds, kMidnight - 7 * kDay);
        // Today is the first of the six days, so the last one starts 5 days after today's
        // midnight.
        EXPECT_EQ(f.app->GetModel()->EpgPeriodEnd.seconds, kMidnight + 5 * kDay);
    }
    NamesFixture f;
    const auto plain = tm::make_shared<orb::Channel>(tm::weak_ptr<orb::ITVService>());
    plain->EPGId = "e1";
    const auto longer = tm::make_shared<orb::Channel>(tm::weak_ptr<orb::ITVService>());
    longer->EPGId = "e2";
    // Given in seconds. Ten days is more than the other channel asks for, so the longest period
    // decides the start.
    longer->CatchupPeriod = int32_t(10 * kDay);
    f.app->GetModel()->Channels = {plain, longer};
    f.Call("CreateAbstractEPG");
    EXPECT_EQ(f.app->GetModel()->EpgPeriodStart.seconds, kMidnight - 10 * kDay);
    // The clock is moved in milliseconds: 86400 times 1000 is 86,400,000, which fits in 32 bits.
    clock.Move(uint32_t(kDay * 1000));
    ASSERT_TRUE(f.app->CreateMenu(TDesC8("HaldenTVGuideMenu:Guide.xml::((channel_id:))"), nullptr));
    // Creating the guide menu is enough to move the period. Both ends shift by one day, and the
    // ten days of catch-up are kept.
    EXPECT_EQ(f.app->GetModel()->EpgPeriodStart.seconds, kMidnight + kDay - 10 * kDay);
    EXPECT_EQ(f.app->GetModel()->EpgPeriodEnd.seconds, kMidnight + 6 * kDay);
}

// ---- Menus by name and click feedback ----

TEST(ZEMONamesTest, MenusByNameGoToTheirClassesOrTheFramework) {
    NamesFixture f;
    // A real parent is passed in, so that a menu class that takes none is tested against one being
    // offered.
    const shared_ptr<tm::SceneDataProvider> parent(new FixedProvider());
    // The own heads get the tail as their source and no parent.
    const struct {
        const char* name;
        const char* type;
        const char* source;
    } own[] = {
        {"FactoryResetMenu:Reset.xml", "FactoryResetMenu", "Reset.xml"},
        {"TimeZoneMenu:Zones.xml", "TimeZoneMenu", "Zones.xml"},
        {"HaldenTVGuideMenu:Guide.xml:x:((channel_id:7))", "HaldenTVGuideMenu", "Guide.xml"},
    };
    // The third row shows that the source ends at the first colon: "Guide.xml:x:((channel_id:7))"
    // leaves "Guide.xml", and the rest does not count as source.
    for (const auto& row : own) {
        const shared_ptr<tm::Menu> menu = f.app->CreateMenu(TDesC8(row.name), parent);
        ASSERT_TRUE(menu) << row.name;
        EXPECT_EQ(Text(menu->GetTypeName()), row.type);
        EXPECT_EQ(Text(menu->GetSource()), row.source);
    }

    // Anything else is the framework's, whole.
    const shared_ptr<tm::Menu> framework = f.app->CreateMenu(TDesC8("Menu:Main.xml"), parent);
    ASSERT_TRUE(framework);
    EXPECT_EQ(Text(framework->GetTypeName()), "Menu");
    // An unknown head gives a null menu, so callers have to check the result.
    EXPECT_FALSE(f.app->CreateMenu(TDesC8("Other:Main.xml"), parent));
}

// "TVGuideMenu:<source>" opens the list guide on the current channel,
// "TVGuideMenu:(<source>):<channel id>" on the named one.
TEST(ZEMONamesTest, TheListGuideByNameOpensOnTheCurrentOrTheNamedChannel) {
    NamesFixture f;
    for (const char* id : {"ch1", "ch7"}) {
        const shared_ptr<orb::Channel> channel = tm::make_shared<orb::Channel>(tm::weak_ptr<orb::ITVService>());
        channel->Id = tm::CStringA(id);
        f.app->GetModel()->Channels.push_back(channel);
    }
    // The first row names no channel and therefore falls back to this one.
    f.app->GetSettings()->CurrentChannelId = "ch1";
    // Without parentheses the whole tail is the source, colon included. Parentheses mark where the
    // source ends, so that a channel id can follow; an empty id means no channel and does not fall
    // back to the current one.
    const struct {
        const char* name;
        const char* source;
        const char* channel;
    } rows[] = {
        {"TVGuideMenu:$css:ChannelTiles", "$css:ChannelTiles", "ch1"},
        {"TVGuideMenu:($css:ChannelTiles):ch7", "$css:ChannelTiles", "ch7"},
        {"TVGuideMenu:(Tiles):", "Tiles", ""},  // no channel: the first tile's, once loaded
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The cast gives null for any other menu class, so the check below covers both creation
        // and type.
        const auto menu = tm::dynamic_pointer_cast<TVGuideMenu>(f.app->CreateMenu(TDesC8(row.name), nullptr));
        ASSERT_TRUE(menu);
        EXPECT_EQ(Text(menu->GetVideoTilesSource()), row.source);
        EXPECT_EQ(menu->GetChannel() ? Text(menu->GetChannel()->Id) : std::string(), row.channel);
    }
}

TEST(ZEMONamesTest, TimePluginAnswersUnderItsName) {
    LocalClock clock(1704490809, "XST-05:30");  // 2024-01-06 03:10:09 local
    NamesFixture f;
    EXPECT_EQ(f.Wide("$Time:CurrentTime:24_HMS"), u"03:10:09");
    // The parentheses are removed before the split here too, and without a format the time comes
    // back as hours and minutes.
    EXPECT_EQ(f.Wide("($Time:CurrentTime)"), u"03:10");
    int32_t month = -1;
    EXPECT_TRUE(f.app->GetInt(TDesC8("$Time:CurrentMonth"), month));
    // Months count from 0, so January gives 0; starting from -1 shows that the value was really
    // written.
    EXPECT_EQ(month, 0);
    const shared_ptr<tm::SceneDataProvider> timer = f.app->GetItem(TDesC8("$Time:TimerProvider:90:OnDone"));
    ASSERT_TRUE(timer);
    EXPECT_EQ(Text(timer->GetClassName()), "TimerProvider");
    // Its functions are in the application's calculator; no time-zone service is offered.
    auto* calculator = tm::FindService<tm::CalculatorService>(f.app.get());
    ASSERT_TRUE(calculator);
    EXPECT_TRUE(calculator->FindValueFunction("RoundByDayLocal"));
    EXPECT_FALSE(f.app->GetService(tm::TypeOf<tm::TimeZoneService*>()));
}

TEST(ZEMONamesTest, ClickFeedbackCallsTheFeedbackPlugin) {
    NamesFixture f;
    // With no plug-in to answer, the functor lookup comes back empty, and the call has to cope
    // with that.
    f.app->ClickFeedback();  // nothing answers: nothing happens
    shared_ptr<NamePlugin> feedback = f.Add("feedback");
    // The plug-in is matched by the name "feedback" and asked for the rest, "ClickAction".
    feedback->functors.insert("ClickAction");
    f.app->ClickFeedback();
    EXPECT_TRUE(f.Asked("feedback|Called:ClickAction"));
}

}  // namespace
}  // namespace mirel::zemo
