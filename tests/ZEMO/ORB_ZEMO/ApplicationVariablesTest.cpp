// The application variables plug-in over a settings record offered by a
// stand-in application.

#include "Core/Variant.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/ObjectFactory.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

using zemo::ApplicationVariables;
using zemo::ZEMOSettings;

// Each test gets its own application, which is the process-wide service provider while the fixture
// lives. Tests that need a settings record call Offer before Create, so the record is in place
// whenever the plug-in looks for it.
class ApplicationVariablesTest : public ::testing::Test {
protected:
    // The provider gets a raw pointer, so m_App has to keep the application alive for as long as
    // it is installed.
    ApplicationVariablesTest() : m_App(tm::make_shared<FakeApplication>()) {
        tm::SetApplicationServiceProvider(m_App.get());
    }
    // The destructor body runs before m_App is released, so the provider is withdrawn while the
    // application still exists.
    ~ApplicationVariablesTest() override { tm::ClearApplicationServiceProvider(); }

    // The fixture does not own the record. Tests keep it in a local declared before the variables
    // object, so it is destroyed after that object.
    void Offer(ZEMOSettings* settings) { m_App->Offer<ZEMOSettings>(settings); }
    static tm::shared_ptr<ApplicationVariables> Create() { return tm::shared_ptr<ApplicationVariables>(new ApplicationVariables()); }
    // A missing functor fails the test and leaves only this helper, so an empty functor is never
    // called. The calling test carries on with its next line.
    static void Run(ApplicationVariables& variables, const char* name) {
        tm::Functor functor = variables.GetFunctor(name);
        ASSERT_TRUE(functor) << name;
        functor();
    }
    static int32_t Int(ApplicationVariables& variables, const char* name) {
        // An unlikely start value: if a read fails without writing, the caller's comparison fails
        // too instead of matching a plausible number.
        int32_t value = -12345;
        EXPECT_TRUE(variables.GetInt(name, value)) << name;
        return value;
    }
    static std::string StringId(ApplicationVariables& variables, const char* name) {
        tm::CStringA value;
        EXPECT_TRUE(variables.GetStringId(name, value)) << name;
        return std::string(value.Des().Ptr(), size_t(value.Des().Length()));
    }

    tm::shared_ptr<FakeApplication> m_App;
};

TEST_F(ApplicationVariablesTest, ReadsGiveTheDefaultUntilAValueIsStored) {
    tm::shared_ptr<ApplicationVariables> variables = Create();
    EXPECT_EQ(variables->GetName(), tm::TDesC8("ApplicationVariables"));
    EXPECT_TRUE(variables->GetDataSourceName().IsEmpty());  // asked with every name whole
    EXPECT_FALSE(variables->GetService(tm::TypeOf<ZEMOSettings*>()));

    // The text after the second colon is the default for a name that holds nothing. Without that
    // part the default is 0.
    EXPECT_EQ(Int(*variables, "$StoredInt:Volume:7"), 7);
    EXPECT_EQ(Int(*variables, "$StoredInt:Volume"), 0);
    Run(*variables, "$StoreInt:Volume:3");
    EXPECT_EQ(Int(*variables, "$StoredInt:Volume:7"), 3);
    // A blank before the number is accepted, and so is a minus sign.
    Run(*variables, "$StoreInt:Volume: -12");
    EXPECT_EQ(Int(*variables, "$StoredInt:Volume:7"), -12);
    // Text that is no number is stored as 0, not refused: the next read gives neither the old -12
    // nor the default 7.
    Run(*variables, "$StoreInt:Volume:abc");
    EXPECT_EQ(Int(*variables, "$StoredInt:Volume:7"), 0);

    EXPECT_EQ(StringId(*variables, "$StoredStringId:Rating:MPAA"), "MPAA");
    EXPECT_EQ(StringId(*variables, "$StoredStringId:Rating"), "");
    // Only the first colon after the name splits, so the name is "Rating" and the value "PG:13"
    // keeps its own colon.
    Run(*variables, "$StoreStringId:Rating:PG:13");
    EXPECT_EQ(StringId(*variables, "$StoredStringId:Rating:MPAA"), "PG:13");

    tm::CString title = u"kept";
    // This read succeeds although nothing is stored, so a caller cannot tell an absent title by
    // the result and must set its own fallback first.
    EXPECT_TRUE(variables->GetString("$StoredString:Title", title));
    EXPECT_EQ(title, tm::CString(u"kept"));  // absent: the caller's value stays
    Run(*variables, "$StoreString:Title:Ünïcode");
    EXPECT_TRUE(variables->GetString("$StoredString:Title", title));
    EXPECT_EQ(title, tm::CString(u"Ünïcode"));
}

TEST_F(ApplicationVariablesTest, OnlyExactPrefixesAreAnswered) {
    tm::shared_ptr<ApplicationVariables> variables = Create();
    int32_t number = 5;
    tm::CStringA text = "same";
    tm::CString wide = u"same";
    // One name for each near miss: a longer word, other letter case, no dollar sign, and the
    // prefix of another kind.
    for (const char* name : {"$StoredInteger:A:1", "$storedint:A:1", "StoredInt:A:1", "$StoredStringId:A"}) {
        EXPECT_FALSE(variables->GetInt(name, number)) << name;
    }
    EXPECT_FALSE(variables->GetStringId("$StoredString:A", text));
    EXPECT_FALSE(variables->GetString("$StoredStringId:A", wide));
    // A refused read leaves the output as it was, here the 5 set at the top.
    EXPECT_EQ(number, 5);
    // The save command is spelled without a dollar sign, so "$SaveAppVariables" is refused just
    // like the lower-case spelling.
    for (const char* name : {"$StoreInteger:A:1", "StoreInt:A:1", "$SaveAppVariables", "saveappvariables", "$Other"}) {
        EXPECT_FALSE(variables->GetFunctor(name)) << name;
    }
}

TEST_F(ApplicationVariablesTest, AnEmptyNameIsLoggedAndStoresNothing) {
    tm::shared_ptr<ApplicationVariables> variables = Create();
    const struct {
        const char* store;
        const char* line;
    } rows[] = {{"$StoreInt::5", "E: StoreInt: Incorrect name"},
                {"$StoreString::x", "E: StoreString: Incorrect name"},
                {"$StoreStringId::x", "E: StoreStringId: Incorrect name"},
                {"$StoreInt:", "E: StoreInt: Incorrect name"}};
    // A fresh capture for each row lets the whole log be compared with exactly one line.
    for (const auto& row : rows) {
        LogCapture log;
        Run(*variables, row.store);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{row.line}) << row.store;
    }
    // Had "$StoreInt::5" been kept under the empty name, this read would give 5. The default 9
    // shows that it was dropped.
    EXPECT_EQ(Int(*variables, "$StoredInt::9"), 9);
    EXPECT_EQ(StringId(*variables, "$StoredStringId::d"), "d");
}

TEST_F(ApplicationVariablesTest, ImportTakesReadWriteThenReadOnlyByValueType) {
    ZEMOSettings settings;
    // The same name stands in both maps with different values. The read below gives 2, so the
    // read-only value replaces the read-write one.
    settings.AppVariablesSettings.RW["Shared"] = int32_t(1);
    settings.AppVariablesSettings.RO["Shared"] = int32_t(2);
    settings.AppVariablesSettings.RW["Rating"] = tm::CStringA("PG");
    // The key itself holds a colon. "$StoredString:" takes everything after the prefix as the name
    // and has no default part, so the read below finds "Title:x" whole.
    settings.AppVariablesSettings.RW["Title:x"] = tm::CString(u"Wide");
    settings.AppVariablesSettings.RO["Ratio"] = 0.5f;  // no map of its kind
    Offer(&settings);
    tm::shared_ptr<ApplicationVariables> variables = Create();

    EXPECT_EQ(Int(*variables, "$StoredInt:Shared:0"), 2);
    EXPECT_EQ(StringId(*variables, "$StoredStringId:Rating:MPAA"), "PG");
    EXPECT_EQ(Int(*variables, "$StoredInt:Ratio:9"), 9);
    EXPECT_EQ(Int(*variables, "$StoredInt:Rating:9"), 9);  // kinds are separate maps
    tm::CString title;
    EXPECT_TRUE(variables->GetString("$StoredString:Title:x", title));
    EXPECT_EQ(title, tm::CString(u"Wide"));
}

TEST_F(ApplicationVariablesTest, WithoutASettingsRecordNothingIsImportedOrSaved) {
    tm::shared_ptr<ApplicationVariables> variables = Create();
    EXPECT_EQ(Int(*variables, "$StoredInt:Shared:4"), 4);
    // Storing works in memory without a record, and the value is still there after the save that
    // had nowhere to go.
    Run(*variables, "$StoreInt:Shared:1");
    Run(*variables, "SaveAppVariables");  // no record: nothing to do, no crash
    EXPECT_EQ(Int(*variables, "$StoredInt:Shared:4"), 1);
}

TEST_F(ApplicationVariablesTest, SaveWritesBackOnlyTheDeclaredReadWriteNames) {
    ScratchFolder folder;
    folder.Write("Settings.xml",
                 "<Settings><AppVariablesSettings><RW>"
                 "<Variable Key=\"Count\" Value=\"int:1\"/>"
                 "<Variable Key=\"Both\" Value=\"int:1\"/>"
                 "<Variable Key=\"Kept\" Value=\"int:8\"/>"
                 "</RW></AppVariablesSettings></Settings>");
    tm::shared_ptr<tm::Win32Filter> filter = folder.Filter();
    tm::EngineObjectsFactory factory;
    tm::shared_ptr<ZEMOSettings> settings = zemo::LoadSettings(*filter, true, factory);
    ASSERT_TRUE(settings);
    Offer(settings.get());
    tm::shared_ptr<ApplicationVariables> variables = Create();

    Run(*variables, "$StoreInt:Count:4");
    Run(*variables, "$StoreInt:Both:2");
    // "Both" now has a value in the integer map and one in the string id map. The save writes the
    // string id, so the entry changes its type.
    Run(*variables, "$StoreStringId:Both:text");
    // "Theme" is not declared in the file, so the save must not add it.
    Run(*variables, "$StoreStringId:Theme:dark");
    const std::string before = folder.Read("Settings.xml");
    Run(*variables, "SaveAppVariables");
    EXPECT_EQ(folder.Read("Settings.xml"), before);  // the record changed, no file was written

    const auto& rw = settings->AppVariablesSettings.RW;
    // Still the three declared names: saving updates entries and adds none.
    ASSERT_EQ(rw.size(), 3u);
    EXPECT_EQ(tm::variant_cast<int32_t>(rw.at("Count")), 4);
    EXPECT_EQ(tm::variant_cast<tm::CStringA>(rw.at("Both")), tm::CStringA("text"));
    EXPECT_EQ(tm::variant_cast<int32_t>(rw.at("Kept")), 8);

    // This separate step writes the file. Until it runs, the changes exist only in the record.
    ASSERT_TRUE(zemo::SaveRWSettings(*settings, *filter));
    EXPECT_NE(folder.Read("Settings.xml").find("<Variable Key=\"Count\" Value=\"int:4\"/>"), std::string::npos)
        << folder.Read("Settings.xml");
    tm::shared_ptr<ZEMOSettings> reloaded = zemo::LoadSettings(*filter, true, factory);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(tm::variant_cast<int32_t>(reloaded->AppVariablesSettings.RW.at("Count")), 4);
    // The changed type survives the trip through the file: "Both" was declared as "int:1" and
    // comes back as a string id.
    EXPECT_EQ(tm::variant_cast<tm::CStringA>(reloaded->AppVariablesSettings.RW.at("Both")), tm::CStringA("text"));
    EXPECT_EQ(reloaded->AppVariablesSettings.RW.count("Theme"), 0u);
}

}  // namespace
}  // namespace mirel
