// The languages service and the application's language settings, over a skin
// folder on disk and a stand-in application.

#include "Core/CyclicTimer.h"
#include "Core/Localizer.h"
#include "Core/Time.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/MixProviders.h"
#include "FIO/VFS.h"
#include "ORB_ZEMO/Settings/LanguageSettings.h"
#include "ORB_ZEMO/Settings/LanguagesService.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Interfaces/ContentFilter.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"
#include "Protocols/Interfaces/TVService.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using zemo::LanguageInfo;
using zemo::LanguagesService;

// Runs the languages service against a real skin folder and a recording application. A test writes
// Languages.xml and presets the stored Language first, because creating the service already reads
// both and selects a language. It then switches languages through the service, the application or
// an entry's action, and compares the settings record, the recorded hook calls and the log. The
// current language code and the active localizer are shared by the whole process, so the fixture
// saves the code and releases the service after each test.
std::string Text(const tm::TDesC8& view) { return std::string(view.Ptr(), size_t(view.Length())); }

// Counts content-language notifications; nothing else is used.
class CountingClient final : public orb::ITVService {
public:
    tm::TDesC8 GetName() override { return "TVService"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
    void OnRestored() override {}
    void ReloadRequestTemplates() override {}
    void OnTick() override {}
    void OnIdle() override {}
    tm::network::ISettingsListener* GetNetworkListener() override { return nullptr; }
    tm::TDesC8 GetConnectionServer() override { return tm::TDesC8(); }
    int32_t GetMulticastState() override { return -1; }
    tm::shared_ptr<tm::Referenced> Connect(tm::Functor, tm::Function<void, tm::ErrorReason>) override { return nullptr; }
    bool IsChannelListLoaded() override { return false; }
    void OnModelConnected() override {}
    void ReloadCache() override {}
    void OnContentLanguageChanged() override { ++notifications; }

    int notifications = 0;
};

// The application's side: a settings record, and what the hooks did.
class TestApplication final : public zemo::LanguageSettingsBase {
public:
    // The recorder captures this, so the object has to stay where it was built. Each call adds one
    // inner list, which lets a test tell two switches, {{"de"}, {"en"}}, from one switch with two
    // folders, {{"ar", "rtl"}}.
    TestApplication() {
        SetExtraFoldersFunction(tm::MakeStaticFunction<void, const std::vector<tm::CStringA>&>(
            [this](const std::vector<tm::CStringA>& names) {
                std::vector<std::string> texts;
                for (const tm::CStringA& name : names) texts.push_back(Text(name));
                folders.push_back(texts);
            }));
    }

    // Handed out by address, so a test can preset Language before the service exists and read back
    // directly what the service stored.
    zemo::ZEMOSettings settings;
    std::vector<std::vector<std::string>> folders;
    std::vector<bool> rightToLeft;
    int saves = 0;
    // Borrowed, not owned: a test that sets it keeps the client alive for as long as the service
    // may ask for it. Null stands for an application without a client.
    orb::ITVService* client = nullptr;

protected:
    zemo::ZEMOSettings* LanguageSettingsRecord() override { return &settings; }
    void ApplyRightToLeft(bool flag) override { rightToLeft.push_back(flag); }
    void SaveLanguageSettings() override { ++saves; }
    orb::ITVService* ContentLanguageClient() override { return client; }
};

// The order matters: English comes first and is therefore the fallback, and the positions 0 and 1
// are what SelectedItem is compared with. The Russian label is in Cyrillic, unlike the "Russian"
// of the built-in pair, so the two sources can be told apart.
constexpr const char* kEnglishAndRussian =
    "<Languages><Language Id=\"en\" Label=\"English\"/><Language Id=\"ru\" Label=\"Русский\"/></Languages>";

class LanguagesServiceTest : public ::testing::Test {
protected:
    // The service goes first and the saved code is put back after it, so that the service is no
    // longer there to change the code once it is restored for the next test.
    ~LanguagesServiceTest() override {
        m_Service = nullptr;
        tm::CurrentLanguageCode = m_SavedCode;
    }

    // Files and settings.Language must be in place before this call, since the selection happens
    // during creation. The reload functor only counts, and it captures the fixture, which outlives
    // the service.
    LanguagesService& Create() {
        m_Service = zemo::CreateLanguagesService(m_App, m_Skin.Filter(), tm::MakeStaticFunctor([this] { ++m_Reloads; }));
        return *m_Service;
    }
    // The entries of a languages source, and its SelectedItem.
    static std::vector<tm::shared_ptr<tm::SceneDataProvider>> Entries(const tm::shared_ptr<tm::SceneDataProvider>& source,
                                                                      int32_t& selected) {
        // Unwraps the selection and then the array inside it. A wrong type at either step fails
        // the test but returns an empty list, so callers check the size before they index.
        auto* selection = dynamic_cast<tm::data_provider::MixSelection*>(source.get());
        EXPECT_TRUE(selection);
        if (!selection) return {};
        EXPECT_TRUE(selection->GetInt("SelectedItem", selected));
        auto* items = dynamic_cast<tm::data_provider::ElementsArray*>(selection->m_Source.get());
        EXPECT_TRUE(items);
        return items ? items->m_Elements : tm::ProviderVector{};
    }
    // Flattens an entry to "type id label active", for example "CurrentLanguageInfo ru Русский 1",
    // so one comparison covers all four values. The active flag starts at -1, which keeps a value
    // that was never written apart from a real 0.
    static std::string Describe(tm::SceneDataProvider& entry) {
        tm::CStringA id;
        tm::CString label;
        int32_t active = -1;
        EXPECT_TRUE(entry.GetStringId("LanguageId", id));
        EXPECT_TRUE(entry.GetString("LanguageName", label));
        EXPECT_TRUE(entry.GetInt("IsActive", active));
        return Text(entry.GetType()) + " " + Text(id) + " " + Text(tm::CStringA::FromWide(label.Des()).Des()) + " " + std::to_string(active);
    }

    // A copy taken while the fixture is being built, before any test body can select a language.
    const tm::CStringA m_SavedCode = tm::CurrentLanguageCode;
    ScratchFolder m_Skin;
    TestApplication m_App;
    int m_Reloads = 0;
    tm::shared_ptr<LanguagesService> m_Service;
};

TEST_F(LanguagesServiceTest, AnUnlistedSettingFallsBackToTheFirstLanguageAndLoadsItsTranslations) {
    m_Skin.Write("Languages.xml", kEnglishAndRussian);
    m_Skin.Write("Loc_en.txt", "Hello|Hello EN\n");
    m_App.settings.Language = "de";
    LanguagesService& service = Create();

    // The stored "de" is applied first and the fallback "en" after it, so an unlisted but
    // well-formed code costs two folder changes and two saves.
    EXPECT_EQ(m_App.folders, (std::vector<std::vector<std::string>>{{"de"}, {"en"}}));
    EXPECT_EQ(m_App.saves, 2);
    EXPECT_EQ(m_App.settings.Language, tm::CStringA("en"));
    EXPECT_EQ(service.GetLanguage(), tm::CStringA("en"));
    EXPECT_EQ(tm::CurrentLanguageCode, tm::CStringA("en"));
    EXPECT_EQ(tm::Translate(u"Hello"), tm::CString(u"Hello EN"));
    // The selection made during creation does not ask for a reload; only ChangeLanguage does.
    EXPECT_EQ(m_Reloads, 0);

    // No Loc file for Russian: no translation is active.
    service.ChangeLanguage("ru");
    EXPECT_EQ(tm::CurrentLanguageCode, tm::CStringA("ru"));
    EXPECT_FALSE(tm::GetActiveLocalizer());
    EXPECT_EQ(tm::Translate(u"Hello"), tm::CString(u"Hello"));
    EXPECT_EQ(m_Reloads, 1);

    // The current code selects and reloads as well.
    service.ChangeLanguage("ru");
    EXPECT_EQ(m_Reloads, 2);
    // Two saves from creation plus one for each of the two switches to "ru": repeating the current
    // code is not skipped.
    EXPECT_EQ(m_App.saves, 4);
    service.ChangeLanguage("en");
    EXPECT_TRUE(tm::GetActiveLocalizer());

    // Releasing the service also takes its translations out of use. The reference named service
    // must not be used after this point.
    m_Service = nullptr;
    EXPECT_FALSE(tm::GetActiveLocalizer());
}

// A missing file and an empty Languages element are silent, while another root element is logged
// as a warning. In all three cases there is no list to check against, so "de" stays selected.
TEST_F(LanguagesServiceTest, FilesThatGiveNoListLeaveAnyCodeAccepted) {
    const struct {
        const char* file;  // null: no Languages.xml
        const char* line;  // expected log line, or null
    } rows[] = {{nullptr, nullptr},
                {"<Languages/>", nullptr},
                {"<Other><Language Id=\"en\" Label=\"English\"/></Other>",
                 "W: LanguagesService::LoadLanguages: Languages.xml has no Languages element"}};
    for (const auto& row : rows) {
        ScratchFolder skin;
        if (row.file) skin.Write("Languages.xml", row.file);
        m_App.settings.Language = "de";
        // Starts before the service is created, because the lines of interest are written during
        // creation. The whole list is compared, so an unexpected extra line fails the row as well.
        LogCapture log;
        tm::shared_ptr<LanguagesService> service = zemo::CreateLanguagesService(m_App, skin.Filter(), nullptr);
        EXPECT_FALSE(service->GetLanguages()) << (row.file ? row.file : "none");
        EXPECT_EQ(service->GetLanguage(), tm::CStringA("de"));
        EXPECT_FALSE(service->GetLanguageInfo("de"));
        EXPECT_EQ(log.Lines(), row.line ? std::vector<std::string>{row.line} : std::vector<std::string>{});
    }

    // XML that cannot be parsed is a different case from XML without a list: the exception leaves
    // CreateLanguagesService and no service results.
    ScratchFolder broken;
    broken.Write("Languages.xml", "<Languages><Language Id=\"en\"");
    EXPECT_ANY_THROW(zemo::CreateLanguagesService(m_App, broken.Filter(), nullptr));
}

TEST_F(LanguagesServiceTest, RefusedCodesCountAsUnlisted) {
    const std::string sixteen(16, 'a');
    const std::string fifteen(15, 'a');
    // The rows mark the limits of an acceptable code: 15 characters pass and 16 do not, letters,
    // digits, '-' and '_' pass, while an empty code, a space or "../" is refused. The fallback is
    // "en" with or without a list. One expected value points into fifteen, which therefore has to
    // outlive the table.
    const struct {
        std::string code;
        bool withList;
        const char* expected;
    } rows[] = {{"../x", true, "en"},          {"../x", false, "en"},           {sixteen, false, "en"},
                {"", false, "en"},             {"a b", false, "en"},            {fifteen, false, fifteen.c_str()},
                {"pt-BR_2", false, "pt-BR_2"}, {"ru", true, "ru"}};
    for (const auto& row : rows) {
        ScratchFolder skin;
        if (row.withList) skin.Write("Languages.xml", kEnglishAndRussian);
        m_App.settings.Language = tm::CStringA(row.code.c_str());
        m_App.folders.clear();
        LogCapture log;
        tm::shared_ptr<LanguagesService> service = zemo::CreateLanguagesService(m_App, skin.Filter(), nullptr);
        EXPECT_EQ(Text(m_App.settings.Language.Des()), row.expected) << row.code;
        EXPECT_EQ(Text(tm::CurrentLanguageCode.Des()), row.expected) << row.code;
        // A refused code never reaches the folder hook. "../x" leaves just {{"en"}}, whereas the
        // well-formed but unlisted "de" leaves {{"de"}, {"en"}}.
        EXPECT_EQ(m_App.folders, (std::vector<std::vector<std::string>>{{row.expected}})) << row.code;
        // Works because every accepted row expects its own code back, so a difference can only
        // mean the fallback was used.
        const bool refused = row.code != row.expected;
        EXPECT_EQ(log.Lines(), refused ? std::vector<std::string>{"E: LanguagesService::SelectLanguage: language code \"" +
                                                                  row.code + "\" refused"}
                                       : std::vector<std::string>{})
            << row.code;
    }
}

TEST_F(LanguagesServiceTest, ListedCodesThatWouldEscapeTheSkinAreLeftOut) {
    m_Skin.Write("Languages.xml",
                 "<Languages><Language Id=\"../x\" Label=\"Up\"/><Language Id=\"ru\" Label=\"Russian\"/></Languages>");
    m_App.settings.Language = "../x";
    LogCapture log;
    LanguagesService& service = Create();
    // The refused entry stood first in the file, yet the fallback is "ru": the first language is
    // picked from the entries that were kept.
    EXPECT_EQ(m_App.settings.Language, tm::CStringA("ru"));
    ASSERT_TRUE(service.GetLanguages());
    EXPECT_EQ(service.GetLanguages()->Items.size(), 1u);
    // The same code is reported twice, once as an entry of the file and once as the stored
    // setting.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "E: LanguagesService::LoadLanguages: language code \"../x\" refused",
                               "E: LanguagesService::SelectLanguage: language code \"../x\" refused"}));

    // The application's face refuses such a code as well, and changes nothing.
    LogCapture faceLog;
    // Read after creation, which may have saved already, so that the comparison below measures the
    // refused call alone.
    const int saves = m_App.saves;
    m_App.SetLanguage("../x");
    EXPECT_EQ(m_App.settings.Language, tm::CStringA("ru"));
    EXPECT_EQ(m_App.saves, saves);
    EXPECT_EQ(faceLog.Lines(), std::vector<std::string>{"E: SetLanguage: language code \"../x\" refused"});
}

TEST_F(LanguagesServiceTest, RightToLeftCodesAddTheRtlFolderAndSetTheFlag) {
    // The match is on the whole code and is case-sensitive: "arb", "AR" and "a" are near misses of
    // "ar" and stay left to right.
    const struct {
        const char* code;
        bool rightToLeft;
    } rows[] = {{"ar", true}, {"fa", true}, {"hb", true}, {"arb", false}, {"AR", false}, {"a", false}, {"en", false}};
    for (const auto& row : rows) {
        m_App.folders.clear();
        m_App.rightToLeft.clear();
        m_App.SetLanguage(row.code);
        EXPECT_EQ(zemo::IsRightToLeftLanguage(row.code), row.rightToLeft) << row.code;
        // The language's own folder comes first and "rtl" second, so "ar" gives {"ar", "rtl"} and
        // "en" gives {"en"}.
        std::vector<std::string> folders{row.code};
        if (row.rightToLeft) folders.push_back("rtl");
        EXPECT_EQ(m_App.folders, std::vector<std::vector<std::string>>{folders}) << row.code;
        EXPECT_EQ(zemo::LanguageFolderNames(row.code).size(), folders.size()) << row.code;
        // The hook is called once for each switch, with false too. That is what clears the flag
        // when "arb" follows "hb".
        EXPECT_EQ(m_App.rightToLeft, std::vector<bool>{row.rightToLeft}) << row.code;
    }
}

TEST_F(LanguagesServiceTest, TheSourceListsTheLanguagesAndSwitchesBetweenThem) {
    m_Skin.Write("Languages.xml", kEnglishAndRussian);
    m_App.settings.Language = "ru";
    LanguagesService& service = Create();

    int32_t selected = -1;
    auto entries = Entries(service.CreateLanguagesSource(), selected);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Describe(*entries[0]), "LanguageInfo en English 0");
    EXPECT_EQ(Describe(*entries[1]), "CurrentLanguageInfo ru Русский 1");
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(Text(entries[0]->GetClassName()), "LanguageInfo");
    // Starts with a visible value to show that an unknown name still succeeds and empties the
    // output. An unknown functor name, by contrast, gives no functor.
    tm::CStringA name = "unset";
    EXPECT_TRUE(entries[0]->GetStringId("Name", name));
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_FALSE(entries[0]->GetFunctor("Other"));

    tm::Functor english = entries[0]->GetFunctor("ChangeLanguage");
    ASSERT_TRUE(english);
    english();
    EXPECT_EQ(service.GetLanguage(), tm::CStringA("en"));
    EXPECT_EQ(m_Reloads, 1);
    // A new source is built after the switch; the active mark and SelectedItem have moved from
    // entry 1 to entry 0.
    entries = Entries(service.CreateLanguagesSource(), selected);
    EXPECT_EQ(Describe(*entries[0]), "CurrentLanguageInfo en English 1");
    EXPECT_EQ(selected, 0);

    // The lookup by code works for a language that is not current, here with IsActive 0, and gives
    // nothing for a code outside the list.
    tm::shared_ptr<tm::SceneDataProvider> info = service.GetLanguageInfo("ru");
    ASSERT_TRUE(info);
    EXPECT_EQ(Describe(*info), "LanguageInfo ru Русский 0");
    EXPECT_FALSE(service.GetLanguageInfo("de"));

    // An action outliving the service does nothing.
    tm::Functor russian = entries[1]->GetFunctor("ChangeLanguage");
    m_Service = nullptr;
    russian();
    EXPECT_EQ(m_Reloads, 1);
}

TEST_F(LanguagesServiceTest, WithoutAListTheBuiltInPairBindsTheActiveEntryToNone) {
    m_App.settings.Language = "ru";
    LanguagesService& service = Create();

    int32_t selected = -1;
    auto entries = Entries(service.CreateLanguagesSource(), selected);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Describe(*entries[0]), "LanguageInfo en English 0");
    EXPECT_EQ(Describe(*entries[1]), "CurrentLanguageInfo ru Russian 1");
    // SelectedItem is 0 here although the second entry is the active one; with a loaded list the
    // same setting gives 1.
    EXPECT_EQ(selected, 0);

    // In the built-in pair the active entry's action selects "none" instead of its own code.
    // Without a list "none" is accepted like any other code, and afterwards neither entry is
    // active.
    entries[1]->GetFunctor("ChangeLanguage")();
    EXPECT_EQ(service.GetLanguage(), tm::CStringA("none"));
    entries = Entries(service.CreateLanguagesSource(), selected);
    EXPECT_EQ(Describe(*entries[0]), "LanguageInfo en English 0");
    EXPECT_EQ(Describe(*entries[1]), "LanguageInfo ru Russian 0");

    // English is not active at this point, so its action carries its own code, "en".
    entries[0]->GetFunctor("ChangeLanguage")();
    EXPECT_EQ(service.GetLanguage(), tm::CStringA("en"));
}

TEST_F(LanguagesServiceTest, ContentLanguageChangesOnlyWhenTheCodeDiffers) {
    m_App.settings.Language = "en";
    LanguagesService& service = Create();
    EXPECT_EQ(service.GetDefaultLanguage(), tm::CStringA("en"));
    EXPECT_EQ(service.GetContentLanguageId(), tm::CStringA("en"));  // empty ContentLanguageId
    const int saves = m_App.saves;

    CountingClient client;
    m_App.client = &client;
    // The comparison is with the effective code, which is the interface language "en" while
    // ContentLanguageId is empty. Nothing is saved, and the stored id stays empty.
    service.SetContentLanguage("en", u"English");
    EXPECT_EQ(m_App.saves, saves);
    EXPECT_TRUE(m_App.settings.ContentLanguageId.IsEmpty());
    EXPECT_EQ(client.notifications, 0);

    service.SetContentLanguage("ru", u"Русский");
    EXPECT_EQ(m_App.saves, saves + 1);
    EXPECT_EQ(m_App.settings.ContentLanguageId, tm::CStringA("ru"));
    EXPECT_EQ(m_App.settings.ContentLanguage, tm::CString(u"Русский"));
    EXPECT_EQ(service.GetContentLanguageId(), tm::CStringA("ru"));
    EXPECT_EQ(client.notifications, 1);

    // Without a client the new content language is still stored and saved; only the notification
    // is left out, so the count stays at 1. It also removes the pointer to the local client before
    // that client is destroyed.
    m_App.client = nullptr;
    service.SetContentLanguage("de", u"Deutsch");
    EXPECT_EQ(m_App.saves, saves + 2);
    EXPECT_EQ(m_App.settings.ContentLanguageId, tm::CStringA("de"));
    EXPECT_EQ(client.notifications, 1);
}

}  // namespace
}  // namespace mirel
