// The settings record and its three files, on temporary folders.

#include "Core/Exception.h"
#include "Core/Paths.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuSpore.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Serialization/TextForms.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

using zemo::ZEMOSettings;

// ---- Test classes that a stored menu stack names ----

class TestSpore final : public tm::MenuSpore {
public:
    // The same text is registered in SetUpTestSuite and appears as the element name in the saved
    // stack, as in <TestSpore Name="main"/>. If the three differ, the stored stack no longer reads
    // back.
    tm::TDesC8 GetClassName() const override { return "TestSpore"; }
    const tm::TypeDesc* GetType() const override;
    // Name is the one stored field, written as an attribute, so a reloaded spore can be told from
    // its neighbours.
    void Serialize(tm::ISerializator& s) override { s.Process(tm::MakeMember("Name", Name, tm::MemberFlags::Attribute)); }
    bool IsPersistent() override { return true; }
    // No menu is built: the tests compare only the stored fields of a spore.
    tm::shared_ptr<tm::Menu> Create() override { return nullptr; }

    tm::CStringA Name;
};

// Counterpart of TestSpore for the second list of a stored menu stack. It carries one number, so
// that a test can tell which effect came back or was kept.
class TestEffect final : public tm::TransitionEffectFactory {
public:
    tm::TDesC8 GetClassName() const override { return "TestEffect"; }
    const tm::TypeDesc* GetType() const override;
    void Serialize(tm::ISerializator& s) override {
        s.Process(tm::MakeMember("Duration", Duration, tm::MemberFlags::Attribute));
    }
    // Both factory methods return null, since the tests look at an effect's stored Duration and
    // not at a running transition.
    tm::shared_ptr<tm::TransitionEffect> Create(const tm::shared_ptr<tm::Menu>&, const tm::shared_ptr<tm::Menu>&) override {
        return nullptr;
    }
    tm::shared_ptr<tm::TransitionEffect> CreateBack(const tm::shared_ptr<tm::Menu>&,
                                                    const tm::shared_ptr<tm::Menu>&) override {
        return nullptr;
    }

    int32_t Duration = 0;
};

TM_TYPE_NAME("class TestSpore", TestSpore)
TM_TYPE_NAME("class TestEffect", TestEffect)

const tm::TypeDesc* TestSpore::GetType() const { return tm::TypeOf<TestSpore>(); }
const tm::TypeDesc* TestEffect::GetType() const { return tm::TypeOf<TestEffect>(); }

tm::shared_ptr<TestSpore> Spore(const char* name) {
    auto spore = tm::make_shared<TestSpore>();
    spore->Name = name;
    return spore;
}

tm::shared_ptr<TestEffect> Effect(int32_t duration) {
    auto effect = tm::make_shared<TestEffect>();
    effect->Duration = duration;
    return effect;
}

// ---- A walker that lists the keys a view names ----

struct KeyInfo {
    // The kind of the value as KindOf words it, or "enum" for a value that is stored by name.
    std::string type;
    uint32_t flags = 0;
    std::string text;
};

// A serializator that neither reads nor writes a file. Handed to a view's Serialize, it notes each
// plain value under its path in keys, and each group, object and list in structure, so the tests
// can compare a view with a table.
class KeyWalker final : public tm::SerializatorForBasicTypes<KeyWalker> {
public:
    template <class V>
    void ProcessValue(const Member<V>& member, V& value) {
        // The name is copied by pointer and length, so it need not end in a null. Two members with
        // the same path would share one entry, so the size of keys counts distinct paths.
        keys[m_Prefix + std::string(member.name.Ptr(), member.name.Length())] =
            KeyInfo{KindOf<V>(), member.flags, tm::ValueToText(value).CStr()};
    }
    // String-mapped objects and functors are skipped and show up in neither keys nor structure.
    // Declaring Process overloads here hides those of the base class, which the using-declaration
    // further down brings back.
    void Process(const Member<tm::IStringMappedObject>&) override {}
    void Process(const Member<tm::Functor>&) override {}
    // An enum is recorded by its text and not its number, so an expected default reads
    // "min_bilinear", the word a settings file would hold.
    void Process(const Member<EnumValue>& member) override {
        const tm::TDesC8 text = member.toText(int32_t(*member.value));
        keys[m_Prefix + Name(member.name)] = KeyInfo{"enum", member.flags, std::string(text.Ptr(), text.Length())};
    }
    // Notes the group, then walks into it with a longer prefix. Inside AppVariablesSettings the
    // group RO is noted as "AppVariablesSettings/group RO 0", and its own members get the prefix
    // "AppVariablesSettings/RO/".
    void ProcessGroup(const Member<>& member, tm::ISerializable& object) override {
        structure.push_back(m_Prefix + "group " + Name(member.name) + " " + std::to_string(member.flags));
        // The prefix is restored after the nested walk; otherwise the next sibling would be listed
        // as if it lay inside this group.
        const std::string saved = m_Prefix;
        m_Prefix += Name(member.name) + "/";
        object.Serialize(*this);
        m_Prefix = saved;
    }
    // A shared object is noted but not entered, so a record whose MenuStack2 is null can be walked
    // as well.
    void ProcessSharedGroup(const Member<>& member, ObjectHolder&) override {
        structure.push_back(m_Prefix + "object " + Name(member.name) + " " + std::to_string(member.flags));
    }
    // The member name comes before the colon and the item name after it. Items lying directly in
    // their parent have no member name and give "items :Resolution 0", while a named list gives
    // "items Keys:Key 0". The items themselves are not visited.
    void ProcessArray(const Member<>& member, tm::IContainerIO&) override {
        structure.push_back(m_Prefix + "items " + Name(member.name) + ":" + Name(member.className) + " " +
                            std::to_string(member.flags));
    }
    using SerializatorForBasicTypes::Process;

    // Sorted by path, so the order in which a view names its plain keys is not kept here.
    std::map<std::string, KeyInfo> keys;
    // Kept in visiting order, unlike keys, so a group that moves within its view changes this
    // list.
    std::vector<std::string> structure;

private:
    static std::string Name(const tm::TDesC8& name) { return std::string(name.Ptr(), name.Length()); }
    // Maps the C++ type of a field to the word used in the key tables. No table row says "other",
    // so a key of a type not listed here fails the type check. On/off keys such as LoadEpg are
    // int32_t and count as "int".
    template <class V>
    static std::string KindOf() {
        if constexpr (std::is_same_v<V, uint32_t>) return "uint";
        else if constexpr (std::is_same_v<V, int32_t>) return "int";
        else if constexpr (std::is_same_v<V, float>) return "float";
        else if constexpr (std::is_same_v<V, tm::CStringA>) return "text";
        else if constexpr (std::is_same_v<V, tm::CString>) return "wide text";
        else return "other";
    }

    // Path of the groups now being walked, with a slash after each; empty at the top level, where
    // keys have bare names.
    std::string m_Prefix;
};

// The view is a temporary over the caller's record. The walker holds its own copies of names and
// texts, so the result stays valid after the record changes or goes away.
KeyWalker WalkReadOnly(ZEMOSettings& settings) {
    KeyWalker walker;
    zemo::ZEMOSettingsReadOnly(&settings).Serialize(walker);
    return walker;
}

// Same walk through the read-write view. AppVariablesSettings/RW turns up in both walks, because
// both files may hold those variables.
KeyWalker WalkReadWrite(ZEMOSettings& settings) {
    KeyWalker walker;
    zemo::ZEMOSettingsReadWrite(&settings).Serialize(walker);
    return walker;
}

// ---- The key tables ----

struct KeyRow {
    // The bare key name, with no group path. Keys inside groups are not in these tables and are
    // checked on their own.
    const char* name;
    const char* type;
    char form;  // 'A' attribute (0x21), 'E' element (0x20)
    // The default in the form ValueToText gives it, so a float default of 25 is written "25" and
    // an unset text is "".
    const char* defaultText;
};

// Top-level keys of the read-only view. The order of rows has no effect, as they are looked up by
// name, but the number of rows is compared with the view: a key added to the view needs a row
// here.
const KeyRow kReadOnlyKeys[] = {
    {"ServerProtocol", "text", 'A', "halden"},
    {"ProtocolSettingsFile", "text", 'A', "HaldenSettings.xml"},
    {"IconSize", "uint", 'A', "72"},
    {"MaxNumberOfChannels", "int", 'E', "-1"},
    {"LoadEpg", "int", 'E', "1"},
    {"LoadHistory", "int", 'E', "1"},
    {"VideoProtocol", "text", 'E', "hls"},
    {"DRM", "text", 'E', "verimatrix"},
    {"EPGConnectionServer1", "text", 'A', "https://epg.operator.example"},
    {"CurlVerbose", "int", 'A', "0"},
    {"UserAgent", "text", 'E', ""},
    {"LivePreviewBitrateVariant", "text", 'A', "-198k"},
    {"GLES_tmp_buffer_size", "uint", 'E', "358400"},
    {"TextureCacheMaxSizeMb", "float", 'E', "25"},
    {"ImageCacheMaxSizeMb", "float", 'E', "10"},
    {"SkinId", "text", 'E', "ZEMO15"},
    {"ProductFolder", "text", 'E', ""},
    {"CssConfig", "text", 'E', "css_config.xml"},
    {"InitVideo", "int", 'E', "1"},
    {"ParticleStepRate", "float", 'E', "12"},
    {"UpdateServiceUrl", "text", 'E', ""},
    {"UpdateCheckInterval", "uint", 'E', "0"},
    {"UpdateInstallReminderInterval", "uint", 'E', "600"},
    {"UpdateDownloadRateLimit", "uint", 'E', "0"},
    {"UpdateMaxDownloadMb", "uint", 'E', "512"},
    {"EnableMouseEvents", "int", 'E', "1"},
    {"EnableWindowsFeatures", "int", 'E', "0"},
    {"ShowPaymentHistory", "int", 'E', "1"},
    {"ShowDisconnectionLbl", "int", 'E', "1"},
    {"LivePreview", "int", 'E', "0"},
    {"EnableCrashReport", "int", 'E', "1"},
    {"EnableBannersFilter", "int", 'E', "0"},
    {"VideoPlayerEngine", "text", 'E', ""},
    {"PublicVersion", "wide text", 'E', "1.0.0"},
    {"SecretDevMenuCombination", "wide text", 'E', "#qxloop-gate-ready"},
    {"City", "text", 'A', "Novosibirsk"},
    {"Temperature", "float", 'A', "28"},
};

// Top-level keys of the read-write view, under the same rule. Both tables also drive the test that
// mixes samples and decoys, so a row must have a type that Sample and Decoy can produce a value
// for.
const KeyRow kReadWriteKeys[] = {
    {"Version", "uint", 'A', "0"},
    {"Language", "text", 'E', "en"},
    {"ContentLanguage", "wide text", 'E', ""},
    {"ContentLanguageId", "text", 'E', ""},
    {"CurrentChannelId", "text", 'A', ""},
    {"CurrentMovieId", "text", 'A', ""},
    {"CurrentSeriesId", "text", 'A', ""},
    {"AppInitialCall", "text", 'E', "$css:RunLoginMenu"},
    {"LatestLoginVersion", "text", 'E', ""},
    {"CssSection", "text", 'E', "Initial"},
    {"TimeZoneStatus", "int", 'E', "0"},
    {"InstallConfirmation", "int", 'E', "1"},
    {"SelectedResolution", "int", 'E', "-1"},
};

// A value of the key's type that differs from every default.
std::string Sample(const KeyRow& row) {
    // Copied into a string so that == below compares the text and not two pointers.
    const std::string type = row.type;
    if (type == "int") return "-7";
    if (type == "uint") return "9";
    if (type == "float") return "12.5";
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "b" and "e" of "ber" would become part of \x9C.
    if (type == "wide text") return "\xC3\x9C" "ber \xD0\x9C\xD0\xB8\xD1\x80";  // non-ASCII survives UTF-16
    // Built from the key's name, "x-City" for City, so a value that lands in another text field is
    // noticed.
    return std::string("x-") + row.name;
}

// A value that must not turn up in the loaded record. Numeric keys get "99", which parses as any
// of the three number types, so reading the wrong place gives a visible 99 and not a parse failure
// that looks like the default.
std::string Decoy(const KeyRow& row) {
    const std::string type = row.type;
    return (type == "int" || type == "uint" || type == "float") ? "99" : "decoy";
}

// Keys written into a "Settings" element as attributes and child elements.
class SettingsText {
public:
    // With rightForm true the key goes where its row says, with false into the other form. An 'A'
    // key gives an attribute for true and an element for false; an 'E' key gives the reverse.
    // Values are inserted without escaping, so they must hold no markup, and a key may be added
    // only once as an attribute, since XML forbids a repeated one.
    void Add(const KeyRow& row, const std::string& value, bool rightForm) {
        if ((row.form == 'A') == rightForm)
            m_Attributes += std::string(" ") + row.name + "=\"" + value + "\"";
        else
            m_Elements += std::string("<") + row.name + ">" + value + "</" + row.name + ">";
    }
    // Takes ready-made child elements, for groups and list items that have no row in the tables.
    void AddRaw(const std::string& elements) { m_Elements += elements; }
    // Attributes and elements are gathered apart and joined only here, so keys may be added in any
    // order although attributes must stand in the start tag.
    std::string Text() const { return "<?xml version=\"1.0\"?><Settings" + m_Attributes + ">" + m_Elements + "</Settings>"; }

private:
    std::string m_Attributes;
    std::string m_Elements;
};

// Reads an expected file as raw bytes. The folder comes from MIREL_TEST_DATA or, when that is not
// set, from tests/data under the working directory. A file that cannot be opened gives an empty
// string, so a comparison with a written file fails and does not throw.
std::string TestData(const std::string& name) {
    const char* root = std::getenv("MIREL_TEST_DATA");
    std::ifstream in(std::string(root ? root : "tests/data") + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own temporary folder, a filter on that folder and an object factory. Tests
// that only work on a record in memory use plain TEST and go without it.
class ZEMOSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Runs once for the suite, before its first test. The names given here are the element
        // names under which the stored stack's spores and effects are written and looked up again.
        tm::RegisterObjectClass<tm::MenuSpore, TestSpore>("TestSpore");
        tm::RegisterObjectClass<tm::TransitionEffectFactory, TestEffect>("TestEffect");
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use
        // m_Folder and m_Filter without checking them.
        ASSERT_TRUE(m_Folder.IsValid());
        m_Filter = m_Folder.Filter();
        ASSERT_TRUE(m_Filter);
    }

    // Reads the folder afresh at each call, so a second Load after a save or a delete shows what
    // is really on disk.
    tm::shared_ptr<ZEMOSettings> Load(bool repair = true) { return zemo::LoadSettings(*m_Filter, repair, m_Factory); }
    // The attributes are joined directly to the tag name, so a non-empty text must begin with a
    // space, as " City=..." does.
    void WriteReadOnly(const std::string& elements, const std::string& attributes = "") {
        m_Folder.Write("SettingsRO.xml", "<Settings" + attributes + ">" + elements + "</Settings>");
    }

    // Declared first and so destroyed last, after the filter that was made from it.
    ScratchFolder m_Folder;
    tm::shared_ptr<tm::Win32Filter> m_Filter;
    tm::EngineObjectsFactory m_Factory;
};

// ---- Defaults, forms and the default file ----

TEST_F(ZEMOSettingsTest, EmptyFolderGivesEveryDefaultAndWritesTheDefaultFile) {
    // Capturing starts before the load, because the complete list of lines is compared below.
    LogCapture log;
    tm::shared_ptr<ZEMOSettings> settings = Load();
    ASSERT_TRUE(settings);

    const std::vector<std::string> expectedLines = {
        "I: LoadROSettings", "I: LoadRWSettings",
        "I: ZEMOSettingsProvider::Load: rw settings file not found, creating default"};
    // The whole list is compared, so an extra line, a missing one or another order fails. A
    // missing read-only file is not reported, while a missing read-write file is.
    EXPECT_EQ(log.Lines(), expectedLines);
    // Compared byte for byte, so a changed default, key order or indentation in the written file
    // means that the stored expected file has to change with it.
    EXPECT_EQ(m_Folder.Read("Settings.xml"), TestData("Settings/DefaultSettings.xml"));
    EXPECT_FALSE(m_Folder.Exists("Settings.xml.tmp"));
}

TEST_F(ZEMOSettingsTest, EachKeyHasItsTypeFormAndDefault) {
    ZEMOSettings settings;
    // Pairs each table with the walk of its view, both taken from the same untouched record, so
    // the values compared are those the constructor gives.
    for (const auto& [rows, walker] : {std::pair{std::vector<KeyRow>(std::begin(kReadOnlyKeys), std::end(kReadOnlyKeys)),
                                                 WalkReadOnly(settings)},
                                       std::pair{std::vector<KeyRow>(std::begin(kReadWriteKeys), std::end(kReadWriteKeys)),
                                                 WalkReadWrite(settings)}}) {
        // A path with a slash belongs to a group and is left out of the count. The equal count
        // catches a key that the view has and the table lacks; the lookups below catch the
        // opposite.
        size_t plainKeys = 0;
        for (const auto& [name, info] : walker.keys) plainKeys += name.find('/') == std::string::npos;
        EXPECT_EQ(plainKeys, rows.size());
        for (const KeyRow& row : rows) {
            SCOPED_TRACE(row.name);
            auto found = walker.keys.find(row.name);
            // Fatal on purpose: the lines below dereference the iterator, which must not be the
            // end.
            ASSERT_NE(found, walker.keys.end());
            EXPECT_EQ(found->second.type, row.type);
            EXPECT_EQ(found->second.flags, row.form == 'A' ? 0x21u : 0x20u);
            EXPECT_EQ(found->second.text, row.defaultText);
        }
    }
    // Groups, items and the stored menu stack, in the order the views name them.
    const std::vector<std::string> readOnlyStructure = {
        "group DefaultTextureParameters 0", "items :Resolution 0", "group AdSettings 0",
        "group YouboraAnalyticsSettings 0", "group VolumePaneSettings 0", "group CustomKeySettings 0",
        "group AppVariablesSettings 0", "AppVariablesSettings/group RO 0", "AppVariablesSettings/RO/items :Variable 0",
        "AppVariablesSettings/group RW 0", "AppVariablesSettings/RW/items :Variable 0", "group SpeedTestFiles 0",
        "SpeedTestFiles/items :File 0", "group DiskLocations 0", "DiskLocations/items :DiskLocation 0"};
    // The complete list in order, so a group that is added, dropped or moved in the view fails
    // here. The path of the enclosing group stands before the kind word, as in
    // "SpeedTestFiles/items :File 0".
    EXPECT_EQ(WalkReadOnly(settings).structure, readOnlyStructure);
    const std::vector<std::string> readWriteStructure = {
        "object MenuStack2 8", "group AppVariablesSettings 0", "AppVariablesSettings/group RW 0",
        "AppVariablesSettings/RW/items :Variable 0", "group ProfileKeys 0", "ProfileKeys/items Keys:Key 0"};
    // The menu stack is named ahead of the groups, and in the saved file it stands ahead of
    // Language too.
    EXPECT_EQ(WalkReadWrite(settings).structure, readWriteStructure);

    // No key is stored protected.
    for (const KeyWalker& walker : {WalkReadOnly(settings), WalkReadWrite(settings)})
        for (const auto& [name, info] : walker.keys) EXPECT_EQ(info.flags & tm::MemberFlags::Protected, 0u) << name;

    // Sub-record defaults.
    const KeyWalker ro = WalkReadOnly(settings);
    // Defaults of keys inside groups, addressed by their full path in the walk of the read-only
    // view.
    const std::map<std::string, std::string> groupDefaults = {
        {"DefaultTextureParameters/MinFilter", "min_bilinear"}, {"DefaultTextureParameters/MagFilter", "mag_bilinear"},
        {"DefaultTextureParameters/WrapX", "clamp"}, {"DefaultTextureParameters/WrapY", "clamp"},
        {"AdSettings/AcceptLanguage", ""}, {"AdSettings/AdSpace", ""}, {"AdSettings/Storefront", ""},
        {"AdSettings/Features", ""}, {"YouboraAnalyticsSettings/InitialHost", ""},
        {"YouboraAnalyticsSettings/PluginVersion", ""}, {"YouboraAnalyticsSettings/HaldenClientConfigId", ""},
        {"YouboraAnalyticsSettings/PingTimeout", "-1"}, {"VolumePaneSettings/Enabled", "0"},
        {"CustomKeySettings/Enabled", "0"}};
    // The lookup throws for a missing path, so a renamed key fails the test and does not pass as
    // an empty text.
    for (const auto& [name, text] : groupDefaults) EXPECT_EQ(ro.keys.at(name).text, text) << name;
    // One group may mix both forms: AcceptLanguage is an element, while Features is an attribute
    // of the same AdSettings element.
    EXPECT_EQ(ro.keys.at("AdSettings/AcceptLanguage").flags, 0x20u);
    EXPECT_EQ(ro.keys.at("AdSettings/Features").flags, 0x21u);
    // Checked on the record itself: the walker notes lists and the menu stack without entering
    // them, and the walk kept above is of the read-only view, which has no ProfileKeys.
    EXPECT_TRUE(settings.Resolution.empty());
    EXPECT_EQ(settings.ProfileKeys.Enabled, 0);
    EXPECT_FALSE(settings.MenuStack2);
    EXPECT_EQ(settings.Reserved, 0);
    // The default "#qxloop-gate-ready" has 7 + 1 + 4 + 1 + 5 = 18 characters, so the wide text
    // holds it whole.
    EXPECT_EQ(settings.SecretDevMenuCombination.Length(), 18);
}

TEST_F(ZEMOSettingsTest, EachFileSetsOnlyItsOwnKeysInTheirOwnForm) {
    // Each key in its own form with a sample value and in the other form with
    // a decoy; the other file's keys in their own form with decoys.
    SettingsText readOnly;
    SettingsText readWrite;
    // IconSize shows the pattern: SettingsRO.xml gets the attribute 9 and an element 99, and
    // Settings.xml the attribute 99. Only 9 may reach the record, so one check covers both the
    // wrong form and the wrong file.
    for (const KeyRow& row : kReadOnlyKeys) {
        readOnly.Add(row, Sample(row), true);
        readOnly.Add(row, Decoy(row), false);
        readWrite.Add(row, Decoy(row), true);
    }
    // The mirror case. For Language, Settings.xml holds the element "x-Language" and an attribute
    // "decoy", and SettingsRO.xml an element "decoy".
    for (const KeyRow& row : kReadWriteKeys) {
        readWrite.Add(row, Sample(row), true);
        readWrite.Add(row, Decoy(row), false);
        readOnly.Add(row, Decoy(row), true);
    }
    // Groups and items of the read-only file, placed in the read-write file. No sample for them is
    // written elsewhere, so they must still have their defaults after the load.
    readWrite.AddRaw("<DefaultTextureParameters MinFilter=\"min_nearest\"/><Resolution><Id>rw</Id></Resolution>"
                     "<AdSettings AdSpace=\"rw\"/><VolumePaneSettings Enabled=\"1\"/>");
    // The opposite case: ProfileKeys belongs to the read-write file and must be ignored here.
    readOnly.AddRaw("<ProfileKeys><Enabled>1</Enabled></ProfileKeys>");
    m_Folder.Write("SettingsRO.xml", readOnly.Text());
    m_Folder.Write("Settings.xml", readWrite.Text());

    tm::shared_ptr<ZEMOSettings> settings = Load();
    // Walking the loaded record turns each field back into text, so it can be compared directly
    // with the text that Sample wrote.
    const KeyWalker ro = WalkReadOnly(*settings);
    const KeyWalker rw = WalkReadWrite(*settings);
    for (const KeyRow& row : kReadOnlyKeys) EXPECT_EQ(ro.keys.at(row.name).text, Sample(row)) << row.name;
    for (const KeyRow& row : kReadWriteKeys) EXPECT_EQ(rw.keys.at(row.name).text, Sample(row)) << row.name;
    // Equal to a freshly made value, so the min_nearest in the read-write file was not taken.
    EXPECT_EQ(settings->DefaultTextureParameters, tm::TextureParameters());
    EXPECT_TRUE(settings->Resolution.empty());
    EXPECT_EQ(settings->AdSettings.AdSpace, "");
    EXPECT_EQ(settings->VolumePaneSettings.Enabled, 0);
    EXPECT_EQ(settings->ProfileKeys.Enabled, 0);
}

TEST_F(ZEMOSettingsTest, LanguageWrittenAsAnAttributeIsNotRead) {
    // Language is an element key. The file is well-formed and stays in use, but it names no
    // language in the form that is read, so the default remains.
    m_Folder.Write("Settings.xml", "<Settings Language=\"de\"/>");
    EXPECT_EQ(Load()->Language, "en");
}

// ---- The development file over the read-only file ----

TEST_F(ZEMOSettingsTest, DevelopmentFileReplacesKeysAndAppendsItems) {
    // The base file. It holds plain keys, repeated items, variables and lists, so that each kind
    // of merge can be seen against the development file.
    WriteReadOnly(
        "<SkinId>Base</SkinId><CssConfig>base.xml</CssConfig>"
        "<Resolution><Id>a</Id></Resolution><Resolution><Id>b</Id></Resolution>"
        "<AppVariablesSettings>"
        "<RO><Variable Key=\"kept\" Value=\"int:1\"/><Variable Key=\"shared\" Value=\"int:2\"/></RO>"
        "<RW><Variable Key=\"persisted\" Value=\"CStringA:ro\"/></RW></AppVariablesSettings>"
        "<SpeedTestFiles><File Size=\"10\" Url=\"http://a\"/></SpeedTestFiles>"
        "<DiskLocations><DiskLocation Type=\"cache\" Path=\"/a\"/></DiskLocations>",
        " City=\"Omsk\"");
    // Names only some of the keys, so the others must keep the base file's values. "shared" meets
    // a variable of the base file, and "twice" is repeated within this one file.
    m_Folder.Write("SettingsRO_dev.xml",
                   "<Settings><SkinId>Dev</SkinId><Resolution><Id>dev</Id></Resolution>"
                   "<AppVariablesSettings><RO><Variable Key=\"shared\" Value=\"int:20\"/>"
                   "<Variable Key=\"twice\" Value=\"int:1\"/><Variable Key=\"twice\" Value=\"int:2\"/></RO>"
                   "</AppVariablesSettings>"
                   "<SpeedTestFiles><File Size=\"20\" Url=\"http://b\"/></SpeedTestFiles>"
                   "<DiskLocations><DiskLocation Type=\"cache\" Path=\"/b\"/></DiskLocations></Settings>");

    tm::shared_ptr<ZEMOSettings> settings = Load();
    EXPECT_EQ(settings->SkinId, "Dev");
    // The development file does not mention CssConfig or City, so reading it must not put them
    // back to their defaults.
    EXPECT_EQ(settings->CssConfig, "base.xml");
    EXPECT_EQ(settings->City, "Omsk");
    // Two modes from the base file and one from the development file, in reading order: items are
    // appended, not replaced.
    ASSERT_EQ(settings->Resolution.size(), 3u);
    EXPECT_EQ(settings->Resolution[0].Id, "a");
    EXPECT_EQ(settings->Resolution[1].Id, "b");
    EXPECT_EQ(settings->Resolution[2].Id, "dev");

    const auto& ro = settings->AppVariablesSettings.RO;
    // Variables are merged by key, unlike list items. "shared" goes from 2 to 20, and of the two
    // "twice" entries the later one stays, which leaves kept, shared and twice: three in all.
    ASSERT_EQ(ro.size(), 3u);
    EXPECT_EQ(ro.at("kept").ToInt(), 1);
    EXPECT_EQ(ro.at("shared").ToInt(), 20);
    EXPECT_EQ(ro.at("twice").ToInt(), 2);
    // The development file has no RW group, so the one from the base file stays. The part before
    // the colon in "CStringA:ro" names the value's type and is not part of the text.
    ASSERT_EQ(settings->AppVariablesSettings.RW.size(), 1u);
    EXPECT_EQ(settings->AppVariablesSettings.RW.at("persisted").ToCStringA(), "ro");

    ASSERT_EQ(settings->SpeedTestFiles->Files.size(), 2u);
    EXPECT_EQ(settings->SpeedTestFiles->Files[0].Size, 10);
    EXPECT_EQ(settings->SpeedTestFiles->Files[1].Url, "http://b");
    // Both entries have the type "cache", yet neither replaces the other: this list is not keyed
    // by Type.
    ASSERT_EQ(settings->DiskLocations->Locations.size(), 2u);
    EXPECT_EQ(settings->DiskLocations->Locations[0].Path, "/a");
    EXPECT_EQ(settings->DiskLocations->Locations[1].Type, "cache");
    EXPECT_EQ(settings->DiskLocations->Locations[1].Path, "/b");
}

TEST_F(ZEMOSettingsTest, DevelopmentFileIsReadAlone) {
    // No SettingsRO.xml is written, so the development file takes effect without a base file under
    // it.
    m_Folder.Write("SettingsRO_dev.xml", "<Settings ServerProtocol=\"none\"><LoadEpg>0</LoadEpg></Settings>");
    tm::shared_ptr<ZEMOSettings> settings = Load();
    EXPECT_EQ(settings->ServerProtocol, "none");
    EXPECT_EQ(settings->LoadEpg, 0);
}

TEST_F(ZEMOSettingsTest, ReadWriteVariablesComeFromBothFilesAndOnlyTheyAreWritten) {
    // The RW group of the read-only file gives starting values that the read-write file may
    // override, while its RO group is fixed.
    WriteReadOnly("<AppVariablesSettings><RO><Variable Key=\"constant\" Value=\"int:1\"/></RO>"
                  "<RW><Variable Key=\"a\" Value=\"int:1\"/><Variable Key=\"b\" Value=\"CString:ro\"/></RW>"
                  "</AppVariablesSettings>");
    // "constant" tries to override a read-only variable and must be ignored. "c" has no type
    // before its text, and "d" names a type that does not exist.
    m_Folder.Write("Settings.xml",
                   "<Settings><AppVariablesSettings><RO><Variable Key=\"constant\" Value=\"int:5\"/></RO>"
                   "<RW><Variable Key=\"b\" Value=\"CString:rw\"/><Variable Key=\"c\" Value=\"plain text\"/>"
                   "<Variable Key=\"d\" Value=\"Unknown:1\"/></RW></AppVariablesSettings></Settings>");
    tm::shared_ptr<ZEMOSettings> settings = Load();
    EXPECT_EQ(settings->AppVariablesSettings.RO.at("constant").ToInt(), 1);
    const auto& rw = settings->AppVariablesSettings.RW;
    // "a" comes from the read-only file, "b" from both with the read-write value winning, and "c"
    // and "d" from the read-write file, which makes four.
    ASSERT_EQ(rw.size(), 4u);
    EXPECT_EQ(rw.at("a").ToInt(), 1);
    EXPECT_EQ(tm::variant_cast<tm::CString>(rw.at("b")), tm::CString(u"rw"));
    // Without a type prefix the whole text is taken as a CStringA.
    EXPECT_EQ(tm::variant_cast<tm::CStringA>(rw.at("c")), "plain text");
    // An unknown type gives an empty value, but the key itself stays in the map.
    EXPECT_TRUE(rw.at("d").IsEmpty());

    ASSERT_TRUE(zemo::SaveRWSettings(*settings, *m_Filter));
    const std::string written = m_Folder.Read("Settings.xml");
    // Saving writes every RW variable, also "a", which came only from the read-only file. The
    // untyped "c" gains its type prefix, and "d" is written with an empty value, so its old text
    // "Unknown:1" does not survive a load and a save.
    EXPECT_NE(written.find("<AppVariablesSettings>\n        <RW ArraySize=\"4\">\n"
                           "            <Variable Key=\"a\" Value=\"int:1\"/>\n"
                           "            <Variable Key=\"b\" Value=\"CString:rw\"/>\n"
                           "            <Variable Key=\"c\" Value=\"CStringA:plain text\"/>\n"
                           "            <Variable Key=\"d\" Value=\"\"/>\n        </RW>\n    </AppVariablesSettings>"),
              std::string::npos)
        << written;
    // Read-only variables must stay out of the saved file.
    EXPECT_EQ(written.find("constant"), std::string::npos);
}

// ---- Screen modes ----

tm::Resolution Mode(int32_t width, int32_t height, const char* id) {
    tm::Resolution mode;
    // Only the size and the id are set; the other fields keep what tm::Resolution starts with.
    mode.LogicalSize = {width, height};
    mode.Id = id;
    return mode;
}

TEST(ZEMOSettingsResolution, SelectResolutionPicksByAspectThenHeightAndKeepsTheLater) {
    struct Case {
        const char* label;
        std::vector<tm::Resolution> modes;
        int32_t width, height;
        const char* chosen;
        // The value expected in SelectedResolution afterwards; -1 means that no listed mode was
        // chosen.
        int32_t index;
    };
    // For 1366x768 both modes have about the same aspect, so height decides: 720 is 48 away and
    // 1080 is 312 away, which gives "hd". For 1280x720 the 1024x768 mode is nearer in height, 48
    // against 360, but its aspect is 1.33 and not 1.78, so "16:9" wins.
    const Case cases[] = {
        {"exact second", {Mode(1280, 720, "hd"), Mode(1920, 1080, "fhd")}, 1920, 1080, "fhd", 1},
        {"nearer height first", {Mode(1280, 720, "hd"), Mode(1920, 1080, "fhd")}, 1366, 768, "hd", 0},
        {"equal modes keep the later", {Mode(1920, 1080, "first"), Mode(1920, 1080, "second")}, 1920, 1080, "second", 1},
        {"one mode", {Mode(1280, 720, "only")}, 800, 600, "only", 0},
        {"aspect before height", {Mode(1024, 768, "4:3"), Mode(1920, 1080, "16:9")}, 1280, 720, "16:9", 1},
        {"none", {}, 1920, 1080, "1920x1080", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZEMOSettings settings;
        settings.Resolution = c.modes;
        // Besides returning the mode, this stores its index in the record, which ChooseResolution
        // does not do. The result is held by reference, so the record must outlive it.
        const tm::Resolution& chosen = settings.SelectResolution(c.width, c.height);
        EXPECT_EQ(chosen.Id, c.chosen);
        EXPECT_EQ(settings.SelectedResolution, c.index);
    }
    // With no modes listed there is still a complete mode to return, with its size, ids and a
    // scale of 1.
    ZEMOSettings empty;
    const tm::Resolution& fallback = empty.SelectResolution(1920, 1080);
    EXPECT_EQ(fallback.LogicalSize, (tm::TVec2<int32_t>{1920, 1080}));
    EXPECT_EQ(fallback.DpiId, "1080i");
    EXPECT_EQ(fallback.ModeId, "3D");
    EXPECT_EQ(fallback.ScaleFactor, (tm::TVec2<float>{1.0f, 1.0f}));
}

TEST(ZEMOSettingsResolution, CurrentModeAndTheSessionsChoice) {
    ZEMOSettings settings;
    // Addresses are compared, so the result must be the record's own FallbackResolution and not an
    // equal copy.
    EXPECT_EQ(&settings.GetCurrentResolution(), &settings.FallbackResolution);
    // With an empty list there is nothing to choose, and the call must not fix a choice for the
    // session: the checks after the list is filled still follow SelectedResolution.
    settings.ChooseResolution(1280, 720);
    EXPECT_EQ(&settings.GetCurrentResolution(), &settings.FallbackResolution);
    settings.Resolution = {Mode(1280, 720, "a"), Mode(1920, 1080, "b"), Mode(3840, 2160, "c")};
    // Until a session mode is chosen the stored index counts directly. Both 5, past the end, and
    // -1, not chosen, fall back to the first mode.
    for (const auto& [index, id] : {std::pair{5, "a"}, std::pair{-1, "a"}, std::pair{2, "c"}}) {
        settings.SelectedResolution = index;
        EXPECT_EQ(settings.GetCurrentResolution().Id, id) << index;
    }
    // The session's mode: the stored one (an index outside the list: the first),
    // for -1 the one closest to the window, which is not stored.
    const struct {
        int32_t stored;
        int32_t width, height;
        const char* session;
    } cases[] = {{0, 3840, 2160, "a"}, {5, 3840, 2160, "a"}, {-1, 3840, 2160, "c"}, {-1, 1366, 768, "a"}};
    // Each turn chooses again and replaces the session mode of the turn before. With -1 the window
    // decides: 3840x2160 matches "c", and for 1366x768 the nearest height is 720, so "a".
    for (const auto& c : cases) {
        settings.SelectedResolution = c.stored;
        settings.ChooseResolution(c.width, c.height);
        EXPECT_EQ(settings.GetCurrentResolution().Id, c.session) << c.stored << " " << c.width;
        // The stored value stays as it was, also -1, so a later start with another window can
        // choose anew.
        EXPECT_EQ(settings.SelectedResolution, c.stored);
    }
    // A choice stored later in the session waits for the next start.
    settings.SelectedResolution = 1;
    // Still "a", the session mode left by the last row above, although index 1 is stored now.
    EXPECT_EQ(settings.GetCurrentResolution().Id, "a");
    // The window would match "c", but a valid stored index outranks it, so the new choice gives
    // "b".
    settings.ChooseResolution(3840, 2160);
    EXPECT_EQ(settings.GetCurrentResolution().Id, "b");
}

TEST_F(ZEMOSettingsTest, ResolutionItemsReadTheirElementsAndKeepDefaults) {
    // The first item names every element, the second only DpiId, to show which values an item
    // starts from.
    WriteReadOnly("<Resolution><LogicalSize>1280 720</LogicalSize><DpiId>720p</DpiId><ModeId>2D</ModeId>"
                  "<Id>1280x720</Id><ScaleFactor>0.5 0.75</ScaleFactor></Resolution>"
                  "<Resolution><DpiId>x</DpiId></Resolution>");
    tm::shared_ptr<ZEMOSettings> settings = Load();
    ASSERT_EQ(settings->Resolution.size(), 2u);
    const tm::Resolution& full = settings->Resolution[0];
    EXPECT_EQ(full.LogicalSize, (tm::TVec2<int32_t>{1280, 720}));
    EXPECT_EQ(full.DpiId, "720p");
    EXPECT_EQ(full.ModeId, "2D");
    EXPECT_EQ(full.Id, "1280x720");
    EXPECT_EQ(full.ScaleFactor, (tm::TVec2<float>{0.5f, 0.75f}));
    // An item begins as a default mode and only the elements it names are changed, so this one has
    // the size 1920x1080 and the mode "3D" without stating them.
    const tm::Resolution& bare = settings->Resolution[1];
    EXPECT_EQ(bare.Id, "1920x1080");
    EXPECT_EQ(bare.LogicalSize, (tm::TVec2<int32_t>{1920, 1080}));
    EXPECT_EQ(bare.ModeId, "3D");
    // Reading a list of modes selects none of them.
    EXPECT_EQ(settings->SelectedResolution, -1);
}

// ---- Sub-records ----

TEST_F(ZEMOSettingsTest, ReadOnlyGroupsReadTheirMembersInTheirForms) {
    // AdSettings carries two decoys marked "ignored": AcceptLanguage as an attribute and AdSpace
    // as an element, each in the form that is not read.
    WriteReadOnly(
        "<DefaultTextureParameters MinFilter=\"min_trilinear\" MagFilter=\"mag_nearest\" WrapX=\"repeat\" "
        "WrapY=\"mirror\"/>"
        "<AdSettings AdSpace=\"space\" Storefront=\"store\" Features=\"f1,f2\" AcceptLanguage=\"ignored\">"
        "<AcceptLanguage>ru-RU</AcceptLanguage><AdSpace>ignored</AdSpace></AdSettings>"
        "<YouboraAnalyticsSettings><InitialHost>host</InitialHost><PingTimeout>30</PingTimeout>"
        "</YouboraAnalyticsSettings>"
        "<VolumePaneSettings Enabled=\"1\"/><CustomKeySettings Enabled=\"2\"/>");
    tm::shared_ptr<ZEMOSettings> settings = Load();
    const tm::TextureParameters& texture = settings->DefaultTextureParameters;
    // The words in the file become the enum's numbers: min_trilinear is 4, mag_nearest and repeat
    // are 0 and mirror is 1.
    EXPECT_EQ(texture.MinFilter, 4);
    EXPECT_EQ(texture.MagFilter, 0);
    EXPECT_EQ(texture.WrapX, 0);
    EXPECT_EQ(texture.WrapY, 1);
    EXPECT_EQ(texture.Mipmap, 0);
    EXPECT_EQ(settings->AdSettings.AcceptLanguage, "ru-RU");
    EXPECT_EQ(settings->AdSettings.AdSpace, "space");
    EXPECT_EQ(settings->AdSettings.Storefront, "store");
    EXPECT_EQ(settings->AdSettings.Features, "f1,f2");
    EXPECT_EQ(settings->YouboraAnalyticsSettings.InitialHost, "host");
    // The group is present but this member is not, so only the members that are named lose their
    // defaults.
    EXPECT_EQ(settings->YouboraAnalyticsSettings.PluginVersion, "");
    EXPECT_EQ(settings->YouboraAnalyticsSettings.PingTimeout, 30);
    EXPECT_EQ(settings->VolumePaneSettings.Enabled, 1);
    // Enabled is a number and keeps the 2; it is not reduced to 0 or 1.
    EXPECT_EQ(settings->CustomKeySettings.Enabled, 2);
}

TEST_F(ZEMOSettingsTest, ProfileKeysRoundTripAndLeaveOutAnEmptyProfile) {
    // The second key has no Profile, so the save has to deal with an empty one.
    m_Folder.Write("Settings.xml", "<Settings><ProfileKeys><Enabled>1</Enabled><Keys ArraySize=\"2\">"
                                   "<Key Key=\"49\" Profile=\"kid\"/><Key Key=\"50\"/></Keys></ProfileKeys></Settings>");
    tm::shared_ptr<ZEMOSettings> settings = Load();
    EXPECT_EQ(settings->ProfileKeys.Enabled, 1);
    ASSERT_EQ(settings->ProfileKeys.Keys.size(), 2u);
    EXPECT_EQ(settings->ProfileKeys.Keys[0].Key, 49u);
    EXPECT_EQ(settings->ProfileKeys.Keys[0].Profile, "kid");
    EXPECT_EQ(settings->ProfileKeys.Keys[1].Key, 50u);

    ASSERT_TRUE(zemo::SaveRWSettings(*settings, *m_Filter));
    // An empty profile is left out and not written as Profile="", so the second key comes out
    // exactly as it was read.
    EXPECT_NE(m_Folder.Read("Settings.xml")
                  .find("<ProfileKeys>\n        <Enabled>1</Enabled>\n        <Keys ArraySize=\"2\">\n"
                        "            <Key Key=\"49\" Profile=\"kid\"/>\n            <Key Key=\"50\"/>\n"
                        "        </Keys>\n    </ProfileKeys>"),
              std::string::npos)
        << m_Folder.Read("Settings.xml");
}

TEST_F(ZEMOSettingsTest, StoredMenuStackIsWrittenInObjectArrayFormAndReadBack) {
    ZEMOSettings settings;
    // A stack object without entries, which differs from the null MenuStack2 of a fresh record.
    settings.MenuStack2 = tm::make_shared<tm::MenuStackArray>();
    ASSERT_TRUE(zemo::SaveRWSettings(settings, *m_Filter));
    // The attributes are written even at their defaults, -1 and "", while the two empty lists
    // leave no element behind.
    EXPECT_NE(m_Folder.Read("Settings.xml").find("<MenuStack2 Version=\"-1\" SkinId=\"\"/>"), std::string::npos);

    // Two menus with one effect: there is one effect fewer than there are spores, the same
    // relation that TrimStoredMenuStack keeps.
    settings.MenuStack2->MenuStack = {Spore("main"), Spore("guide")};
    settings.MenuStack2->TransitionEffects = {Effect(250)};
    settings.MenuStack2->Version = 3;
    settings.MenuStack2->SkinId = "ZEMO15";
    ASSERT_TRUE(zemo::SaveRWSettings(settings, *m_Filter));
    // Each entry is an element named after its class, and ArraySize holds the number of entries.
    // The expected text runs on to Language, which fixes the place of the stack in the file.
    EXPECT_NE(m_Folder.Read("Settings.xml")
                  .find("<Settings Version=\"0\">\n    <MenuStack2 Version=\"3\" SkinId=\"ZEMO15\">\n"
                        "        <MenuStack ArraySize=\"2\">\n            <TestSpore Name=\"main\"/>\n"
                        "            <TestSpore Name=\"guide\"/>\n        </MenuStack>\n"
                        "        <TransitionEffects ArraySize=\"1\">\n            <TestEffect Duration=\"250\"/>\n"
                        "        </TransitionEffects>\n    </MenuStack2>\n    <Language>en</Language>"),
              std::string::npos)
        << m_Folder.Read("Settings.xml");

    tm::shared_ptr<ZEMOSettings> loaded = Load();
    ASSERT_TRUE(loaded->MenuStack2);
    const tm::MenuStackArray& stack = *loaded->MenuStack2;
    EXPECT_EQ(stack.Version, 3);
    EXPECT_EQ(stack.SkinId, "ZEMO15");
    ASSERT_EQ(stack.MenuStack.size(), 2u);
    // The cast to a reference throws if the entry was rebuilt as another class, so the test fails
    // before a wrong field is read.
    EXPECT_EQ(dynamic_cast<TestSpore&>(*stack.MenuStack[1]).Name, "guide");
    ASSERT_EQ(stack.TransitionEffects.size(), 1u);
    EXPECT_EQ(dynamic_cast<TestEffect&>(*stack.TransitionEffects[0]).Duration, 250);
}

TEST(ZEMOSettingsMenuStack, TrimCutsBeforeTheFirstEmptySpore) {
    struct Case {
        const char* label;
        std::vector<const char*> spores;  // null: an empty entry
        size_t effects;
        // The sizes of the two lists after trimming.
        size_t keptSpores, keptEffects;
    };
    // With the first empty spore at index n, n spores stay and at most n - 1 effects. In the first
    // row n is 2, so "a" and "b" stay, "d" goes although it is not empty, and 3 effects become 1.
    // With n at 0 both lists end up empty. The last row allows 2 effects but has 0, and none are
    // added.
    const Case cases[] = {
        {"third empty", {"a", "b", nullptr, "d"}, 3, 2, 1},
        {"first empty", {nullptr, "b"}, 1, 0, 0},
        {"second empty", {"a", nullptr, nullptr}, 2, 1, 0},
        {"none empty", {"a", "b"}, 1, 2, 1},
        {"empty with few effects", {"a", "b", "c", nullptr}, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZEMOSettings settings;
        settings.MenuStack2 = tm::make_shared<tm::MenuStackArray>();
        // The conversion to the base pointer gives the conditional a common type with its null
        // branch.
        for (const char* name : c.spores)
            settings.MenuStack2->MenuStack.push_back(name ? tm::shared_ptr<tm::MenuSpore>(Spore(name)) : nullptr);
        for (size_t i = 0; i < c.effects; ++i) settings.MenuStack2->TransitionEffects.push_back(Effect(int32_t(i)));
        zemo::TrimStoredMenuStack(settings);
        EXPECT_EQ(settings.MenuStack2->MenuStack.size(), c.keptSpores);
        EXPECT_EQ(settings.MenuStack2->TransitionEffects.size(), c.keptEffects);
    }
    // A record without a stored stack is accepted, and no stack is created for it.
    ZEMOSettings without;
    zemo::TrimStoredMenuStack(without);
    EXPECT_FALSE(without.MenuStack2);
}

// ---- Broken files, repair and reset ----

TEST_F(ZEMOSettingsTest, UnreadableSettingsFileIsSetAsideAndRepaired) {
    WriteReadOnly("<SkinId>FromRO</SkinId>");
    m_Folder.Write("SettingsRO_dev.xml", "<Settings><CssConfig>dev.xml</CssConfig></Settings>");
    // Both turns share one folder, so the second also starts with the Settings.xml.bad.1 that the
    // first one left.
    for (const bool repair : {true, false}) {
        SCOPED_TRACE(repair);
        m_Folder.Write("Settings.xml", "not xml at all");
        m_Folder.Write("Settings.xml.bad", "older");  // an earlier one: kept too
        // The steps are called one by one and not through Load, because the record has to be
        // changed between the read-only and the read-write files.
        auto settings = tm::make_shared<ZEMOSettings>();
        zemo::LoadROSettings(*settings, *m_Filter, m_Factory);
        settings->Language = "fr";  // changed after the read-only files, as a failed read would leave it
        // Kept only to compare addresses. With repair the shared pointer is given a new record and
        // the old one may be gone, so this pointer must not be dereferenced.
        ZEMOSettings* const original = settings.get();

        LogCapture log;
        zemo::LoadRWSettings(settings, *m_Filter, m_Factory, repair);
        EXPECT_TRUE(log.Contains("W: " + m_Folder.Path("Settings.xml") +
                                 " cannot be read (it is not well-formed XML at line 1); set aside as "
                                 "Settings.xml.bad: the settings start again from the defaults"))
            << log.Text();
        // The newest unreadable file takes the plain .bad name, and the earlier one moves on to
        // .bad.1, so neither is lost.
        EXPECT_EQ(m_Folder.Read("Settings.xml.bad"), "not xml at all");
        EXPECT_EQ(m_Folder.Read("Settings.xml.bad.1"), "older");
        // Holds in both turns. After a repair the record is a new one, so both read-only files
        // must have been applied to it again.
        EXPECT_EQ(settings->SkinId, "FromRO");
        EXPECT_EQ(settings->CssConfig, "dev.xml");
        if (repair) {
            // Repair replaces the record, which drops the "fr" set above, and writes a new default
            // file.
            EXPECT_NE(settings.get(), original);
            EXPECT_EQ(settings->Language, "en");
            EXPECT_EQ(m_Folder.Read("Settings.xml"), TestData("Settings/DefaultSettings.xml"));
        } else {
            // Without repair the caller keeps its record as it was, "fr" included. The bad file
            // has been moved away and nothing takes its place.
            EXPECT_EQ(settings.get(), original);
            EXPECT_EQ(settings->Language, "fr");
            EXPECT_FALSE(m_Folder.Exists("Settings.xml"));
        }
    }
}

TEST_F(ZEMOSettingsTest, MalformedReadOnlyFileThrowsTheParseError) {
    // Each name gets a folder of its own, so the other read-only file is absent and cannot be the
    // cause of the error.
    for (const char* name : {"SettingsRO.xml", "SettingsRO_dev.xml"}) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        folder.Write(name, "<Settings><SkinId>x</Settings>");
        try {
            // The exception comes through although repair is on: a broken read-only file is not
            // set aside and not replaced by defaults.
            zemo::LoadSettings(*folder.Filter(), true, m_Factory);
            ADD_FAILURE() << "no exception";
        } catch (const tm::Exception& e) {
            EXPECT_EQ(e.Message(), "TMCHECKM: XmlParsing error: XML_ERROR_MISMATCHED_ELEMENT\n");
        }
    }
}

// A read-write file that is no settings document is set aside like one that
// does not parse, said on the terminal (no assertion text in the log), and the
// defaults are written in its place; an empty "Settings" is a document.
TEST_F(ZEMOSettingsTest, ASettingsFileOfAnotherShapeIsSetAsideAndSaid) {
    // One broken or odd file with the words expected for it. The null pointers in reason and
    // parser also choose which checks run below.
    struct Case {
        const char* name;
        const char* content;
        const char* reason;  // null: read as a settings file
        const char* parser;  // the parser's own words, in the log only; null: none
    };
    // The first two rows fail in the parser, so its own words are expected in the log. The next
    // two are well-formed XML with the wrong content, so no parser text exists. The last is valid
    // although it holds no keys.
    const Case cases[] = {
        {"cut in half", "<?xml version=\"1.0\"?>\n<Settings>\n  <Language>de</Lang",
         "it is not well-formed XML at line 3", "XmlParsing error: XML_ERROR_PARSING_ELEMENT at line 3"},
        {"empty", "", "it is empty", "XmlParsing error: XML_ERROR_EMPTY_DOCUMENT at line 0"},
        {"another top element", "<config><a/></config>", "its top element is config, not Settings", nullptr},
        {"no element", "<?xml version=\"1.0\"?><!-- none -->", "it holds no element", nullptr},
        {"an empty Settings element", "<Settings/>", nullptr, nullptr},
    };
    // Messages on the terminal begin with the program's name, which depends on the test binary and
    // so is asked for here.
    const std::string program(tm::GetModuleNameWithoutExtension().CStr());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        folder.Write("SettingsRO.xml", "<Settings><SkinId>FromRO</SkinId></Settings>");
        folder.Write("Settings.xml", c.content);
        // Both captures must be running before the load. The one on stderr has to be ended by
        // GetCapturedStderr in the same turn, as a second capture cannot start while one is
        // active.
        LogCapture log;
        ::testing::internal::CaptureStderr();
        tm::shared_ptr<ZEMOSettings> settings = zemo::LoadSettings(*folder.Filter(), true, m_Factory);
        const std::string terminal = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings->SkinId, "FromRO");
        EXPECT_EQ(settings->Language, "en");
        // The bad file was moved away, or was fine, so later saves may write Settings.xml.
        EXPECT_FALSE(settings->KeepReadWriteFile);
        if (!c.reason) {
            EXPECT_EQ(terminal, "");
            // A valid file is left byte for byte as it was: the keys it lacks are not written into
            // it on load.
            EXPECT_EQ(folder.Read("Settings.xml"), c.content);
            EXPECT_FALSE(folder.Exists("Settings.xml.bad"));
            continue;
        }
        // The same sentence goes to both places, with the program's name before it on the terminal
        // and "W: " in the log.
        const std::string said = folder.Path("Settings.xml") + " cannot be read (" + c.reason +
                                 "); set aside as Settings.xml.bad: the settings start again from the defaults";
        EXPECT_EQ(terminal, program + ": " + said + "\n");
        // Counted and not just looked for, so that a message said twice fails as well.
        EXPECT_EQ(log.Count("W: " + said), 1u) << log.Text();
        if (c.parser) EXPECT_TRUE(log.Contains("I: " + folder.Path("Settings.xml") + ": " + c.parser)) << log.Text();
        EXPECT_FALSE(log.ContainsText("Assert")) << log.Text();
        EXPECT_EQ(folder.Read("Settings.xml.bad"), c.content);
        EXPECT_EQ(folder.Read("Settings.xml"), TestData("Settings/DefaultSettings.xml"));
    }
}

// The read-only files of another shape read nothing; the host seeds them again.
TEST_F(ZEMOSettingsTest, AReadOnlyFileOfAnotherShapeReadsNothingAndIsSaid) {
    // Well-formed XML with another top element, which is handled unlike the malformed read-only
    // file: it is reported and does not throw.
    m_Folder.Write("SettingsRO.xml", "<Config><SkinId>x</SkinId></Config>");
    ::testing::internal::CaptureStderr();
    tm::shared_ptr<ZEMOSettings> settings = Load();
    // The whole terminal output is compared, so writing the missing Settings.xml in the same load
    // must say nothing there.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(tm::GetModuleNameWithoutExtension().CStr()) + ": " +
                                                            m_Folder.Path("SettingsRO.xml") +
                                                            " has no Settings element; its keys are not read\n");
    EXPECT_EQ(settings->SkinId, "ZEMO15");
    // The file stays where it is, unlike a read-write file of the wrong shape, which is set aside.
    EXPECT_EQ(m_Folder.Read("SettingsRO.xml"), "<Config><SkinId>x</SkinId></Config>");
}

TEST_F(ZEMOSettingsTest, ResetByDeletingTheFileGivesTheDefaultLanguage) {
    m_Folder.Write("Settings.xml", "<Settings><Language>de</Language></Settings>");
    EXPECT_EQ(Load()->Language, "de");
    // Deleting goes through the same filter that loading uses. The load that follows meets a
    // missing file, not a broken one, and creates the default again.
    ASSERT_TRUE(m_Filter->Delete("Settings.xml"));
    EXPECT_EQ(Load()->Language, "en");
    EXPECT_NE(m_Folder.Read("Settings.xml").find("<Language>en</Language>"), std::string::npos);
}

TEST_F(ZEMOSettingsTest, FailedSaveKeepsThePreviousFile) {
    m_Folder.Write("Settings.xml", "<Settings><Language>de</Language></Settings>");
    // Works on the same folder as m_Filter, but a save through it must fail, so the test can see
    // what is left behind.
    NoReplaceFilter folder(m_Filter->root);
    ZEMOSettings settings;
    LogCapture log;
    EXPECT_FALSE(zemo::SaveRWSettings(settings, folder));
    EXPECT_TRUE(log.Contains("E: SaveRWSettings: cannot write Settings.xml; the previous file is kept")) << log.Text();
    EXPECT_EQ(m_Folder.Read("Settings.xml"), "<Settings><Language>de</Language></Settings>");
    // Counts the folder's entries. Exactly one, Settings.xml itself, means that the failed save
    // left no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Folder.Root()), {}), 1);
}

// A file that is there but cannot be read, or not moved aside, may be the
// viewer's: it stays as it is, the settings are the defaults for the run, and
// no save replaces it.
TEST_F(ZEMOSettingsTest, ASettingsFileThatCannotBeReadOrSetAsideIsKeptAndNeverSavedOver) {
    namespace fs = std::filesystem;
    // One way of making Settings.xml unusable. plant puts it in the folder, and a lambda without
    // captures converts to this plain function pointer.
    struct Case {
        const char* name;
        const char* reason;
        const char* content;  // what a plain file there holds
        void (*plant)(const ScratchFolder& folder);
    };
    // In a reason, "@" stands for the folder's root, which is known only at run time. Opening a
    // pipe that has no writer would normally block, so it has to be recognised by its type first.
    // In the last row .bad, .bad.1 and .bad.2 are all taken, and .bad.2 cannot be removed because
    // it is a folder with content, so there is no place to move the file to.
    const Case cases[] = {
        {"a folder", "(it is a folder)", nullptr,
         [](const ScratchFolder& folder) { fs::create_directories(folder.Path("Settings.xml/inside")); }},
        {"a pipe", "(it is not a plain file)", nullptr,
         [](const ScratchFolder& folder) { ::mkfifo(folder.Path("Settings.xml").c_str(), 0600); }},
        {"no permission to read", "(Permission denied)", "<Settings><Language>de</Language></Settings>",
         [](const ScratchFolder& folder) {
             folder.Write("Settings.xml", "<Settings><Language>de</Language></Settings>");
             ::chmod(folder.Path("Settings.xml").c_str(), 0);
         }},
        {"not XML, and every set-aside name taken, the oldest a folder with files",
         "(it is not well-formed XML at line 1) nor moved to Settings.xml.bad (@/Settings.xml.bad.2 cannot be "
         "removed: Directory not empty)",
         "not xml",
         [](const ScratchFolder& folder) {
             folder.Write("Settings.xml", "not xml");
             folder.Write("Settings.xml.bad", "earlier");
             folder.Write("Settings.xml.bad.1", "earlier still");
             fs::create_directories(folder.Path("Settings.xml.bad.2/inside"));
         }},
    };
    const std::string program(tm::GetModuleNameWithoutExtension().CStr());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "no permission to read" && ::geteuid() == 0) continue;  // root reads it anyway
        ScratchFolder folder;
        folder.Write("SettingsRO.xml", "<Settings><SkinId>FromRO</SkinId></Settings>");
        c.plant(folder);
        // Only the type is noted, since a folder has no content to compare and a pipe cannot be
        // read without blocking. The status is taken without opening the entry.
        const auto before = fs::symlink_status(folder.Path("Settings.xml")).type();
        LogCapture log;
        ::testing::internal::CaptureStderr();
        tm::shared_ptr<ZEMOSettings> settings = zemo::LoadSettings(*folder.Filter(), true, m_Factory);
        std::string reason = c.reason;
        if (const size_t at = reason.find('@'); at != std::string::npos) reason.replace(at, 1, folder.Root());
        const std::string said = folder.Path("Settings.xml") + " cannot be read " + reason +
                                 "; it is kept as it is and not written: the settings are the defaults this run";
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), program + ": " + said + "\n");
        EXPECT_TRUE(log.Contains("E: " + said)) << log.Text();
        // This flag goes with the record from the load to the save, and it is what a later
        // SaveRWSettings has to respect.
        EXPECT_TRUE(settings->KeepReadWriteFile);
        EXPECT_EQ(settings->SkinId, "FromRO");
        EXPECT_EQ(settings->Language, "en");

        // Gives the record something worth saving, so that the refusal below is not just a save
        // without changes.
        settings->Language = "fr";
        EXPECT_FALSE(zemo::SaveRWSettings(*settings, *folder.Filter()));
        EXPECT_TRUE(log.Contains("W: SaveRWSettings: Settings.xml could not be read and is kept; not saved"));
        // The entry is still of the kind that was planted, so the refused save did not put a plain
        // file in its place.
        EXPECT_EQ(fs::symlink_status(folder.Path("Settings.xml")).type(), before);
        if (c.content) {
            ::chmod(folder.Path("Settings.xml").c_str(), 0600);
            // Read only after the permission is given back above, as the file planted with mode 0
            // could not be opened otherwise. The folder and the pipe have no content to compare
            // and skip this.
            EXPECT_EQ(folder.Read("Settings.xml"), c.content);
        }
    }
}

}  // namespace
}  // namespace mirel
