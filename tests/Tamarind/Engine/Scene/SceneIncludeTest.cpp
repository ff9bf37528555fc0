// Name bindings ("GTS"), "Include" and "DataSource" elements of scene files,
// loaded from a scratch skin folder.
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/ValueProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/GTSParser.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Styles/StyleSheet.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/SceneParameter.h"
#include "SceneGraph/Script.h"
#include "TestSupport/BinaryWire.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <tinyxml2.h>
#include <vector>

namespace mirel::tm {
namespace {

// Loads scene files that bind names, include other files or elements and name data sources, then
// checks the tree, the scripts and the log. The GTS tests drive GtsPrefix directly on parsed XML,
// and the others go through the fixture: Write puts the parts into the scratch folder, Load writes
// main.xml and loads it into a new GuiScene, and Find and Root reach into the result. Data comes
// from ItemValues, which puts items and calculated values in front of the usual SceneValues. A
// part has to be written before the Load that includes it.
std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }
// A null element gives "<null>", so lists with empty child slots can be compared without a crash.
std::string NameOf(const shared_ptr<BaseSGElement>& element) { return element ? Str(element->m_Name) : "<null>"; }

// The chain of the tests: typed values of SceneValues, plus items (FindItem)
// and values (the calculator's names) by exact name.
class ItemValues final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "ItemValues"; }
    const TypeDesc* GetType() const override { return nullptr; }
    TDesC8 GetType() override { return "ItemValues"; }
    void Serialize(ISerializator&) override {}

    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override {
        const auto found = items.find(Str(name));
        // An unknown name gives null, which is how the DataSource test gets a source that cannot
        // be found.
        return found == items.end() ? nullptr : found->second;
    }
    bool GetValue(const TDesC8& name, variant& value) override {
        const auto found = values.find(Str(name));
        // The test's own values win; a name that is not among them goes on to the plain scene
        // values.
        if (found == values.end()) return scene->GetValue(name, value);
        value = found->second;
        return true;
    }
    bool GetReal(const TDesC8& name, float& value) override { return scene->GetReal(name, value); }
    Functor GetFunctor(const TDesC8& name) override { return scene->GetFunctor(name); }
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) override {
        return scene->GetObject(name, services, type);
    }
    using DataSource::GetReal;
    using DataSource::GetValue;

    shared_ptr<SceneValues> scene = make_shared<SceneValues>();
    std::map<std::string, shared_ptr<SceneDataProvider>> items;
    std::map<std::string, variant> values;
};

// Materials by name: each request a new material with a colour uniform "color";
// "none.mat" gives none.
class ColorMaterials final : public IMaterialCache {
public:
    MaterialCoreResult GetMaterialCore(const TDesC8&) override { return {}; }
    shared_ptr<Material> GetMaterial(const TDesC8& name) override {
        // The name is noted before the checks, so requests that get no material are recorded too.
        asked.push_back(Str(name));
        if (name.IsEmpty() || name == TDesC8("none.mat")) return nullptr;
        shared_ptr<Material> material = make_shared<Material>();
        // The colour starts as opaque black, so a test that sets another one can tell that its
        // change arrived. As each request makes a new material, the change stays with one element.
        material->m_Uniforms.push_back(Material::Uniform{"color", UniformColor, variant(Color(0xFF000000u))});
        return material;
    }
    std::vector<std::string> asked;
};

class SceneIncludeTest : public ::testing::Test {
protected:
    // The graphics classes and the calculator's builtins are registered before any load, since
    // scene files name classes and "?" expressions. The context refers to the chain weakly and to
    // the factory, uniforms and services by address, so the fixture's members have to outlive each
    // load.
    SceneIncludeTest() : chain(make_shared<ItemValues>()), materials(make_shared<ColorMaterials>()) {
        RegisterGraphicsObjects();
        calculator->RegisterBuiltins();
        services.calculator = calculator;
        context.Sources = weak_ptr<DataSource>(chain.get());
        context.Files = folder.Filter();
        context.Materials = materials;
        context.Factory = &factory;
        context.Uniforms = &uniforms;
        context.Services = &services;
    }

    // Loads `xml` (the content of "Scene") as main.xml.
    bool Load(const std::string& xml, const std::string& sceneAttributes = std::string()) {
        // The attributes are put straight behind "<Scene", so the caller's text has to begin with
        // a space, as in ` LocalCss="local.xml"`.
        folder.Write("main.xml", "<Scene" + sceneAttributes + ">" + xml + "</Scene>");
        // A new scene drops the root and configurations of the load before, so a failed load
        // cannot show an old tree.
        scene = GuiScene();
        return scene.Load("main.xml", context, false);
    }
    void Write(const std::string& name, const std::string& xml) { folder.Write(name, "<Scene>" + xml + "</Scene>"); }
    shared_ptr<BaseSGElement> Find(const char* name) { return FindElementByName(scene.m_Root, name); }
    // The cast is unchecked: call this after a successful Load whose root is a Group.
    Group& Root() { return static_cast<Group&>(*scene.m_Root); }

    ScratchFolder folder;
    LoadServices services;
    shared_ptr<CalculatorService> calculator = make_shared<CalculatorService>();
    shared_ptr<ItemValues> chain;
    shared_ptr<ColorMaterials> materials;
    EngineObjectsFactory factory;
    DefaultUniformFactory uniforms;
    SceneLoadContext context;
    GuiScene scene;
};

// ---- GTS ----

struct GtsRow {
    const char* xml;
    bool present;
    // The bindings as one text: a bar, then "value>variable|" for each pair, so t=a and u=b give
    // "|a>t|b>u|".
    const char* text;
    std::vector<std::string> log;
};

TEST(GtsPrefixTest, ReadsOnlyAFirstChildNamedGtsAndAlwaysRemovesIt) {
    // A pair that lacks its variable or value is logged but still written with the blank half, as
    // in "|a>|". An empty GTS counts as not present, yet it is removed like the others. The name
    // is case-sensitive, so "gts" stays an ordinary child.
    const GtsRow rows[] = {
        {R"(<E><GTS><P Variable="t" Value="a"/><P Variable="u" Value="b"/></GTS><X/></E>)", true, "|a>t|b>u|", {}},
        {R"(<E><GTS/><X/></E>)", false, "", {}},
        {R"(<E><X/><GTS><P Variable="t" Value="a"/></GTS></E>)", false, "", {}},
        {R"(<E><gts><P Variable="t" Value="a"/></gts></E>)", false, "", {}},
        {R"(<E><GTS><P Value="a"/></GTS></E>)", true, "|a>|", {"E: GTS variable not found"}},
        {R"(<E><GTS><P Variable="t" Value=""/></GTS></E>)", true, "|>t|", {"E: GTS value not found"}},
    };
    for (const GtsRow& row : rows) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(row.xml), tinyxml2::XML_SUCCESS);
        tinyxml2::XMLElement* element = document.FirstChildElement();
        // This has to be noted before Read, which takes the GTS element out of the document.
        const bool firstIsGts = std::string(element->FirstChildElement()->Name()) == "GTS";
        LogCapture log;
        GtsPrefix gts;
        gts.Read(element);
        EXPECT_EQ(gts.Present, row.present) << row.xml;
        EXPECT_EQ(Str(gts.Text), row.text) << row.xml;
        EXPECT_EQ(log.Lines(), row.log) << row.xml;
        const tinyxml2::XMLElement* first = element->FirstChildElement();
        if (firstIsGts) {
            // Where GTS was the sole child nothing is left, so a null first child is right too.
            EXPECT_TRUE(!first || std::string(first->Name()) != "GTS") << row.xml;
        } else {
            EXPECT_NE(first, nullptr) << row.xml;  // nothing removed
        }
    }
}

TEST(GtsPrefixTest, KeepsThirtyTwoPairsAndWarnsOnceAboutTheRest) {
    std::string xml = "<E><GTS>";
    // The names run from v0 to v33, two more than the limit.
    for (int i = 0; i < 34; ++i) xml += "<P Variable=\"v" + std::to_string(i) + "\" Value=\"x\"/>";
    xml += "</GTS></E>";
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
    LogCapture log;
    GtsPrefix gts;
    gts.Read(document.FirstChildElement());
    const std::string text = Str(gts.Text);
    // Each pair holds one '>', so counting them counts the pairs.
    EXPECT_EQ(std::count(text.begin(), text.end(), '>'), 32);
    // v31 is the 32nd pair and the last one kept. v32 and v33 are dropped and share a single
    // warning.
    EXPECT_NE(text.find("|x>v31|"), std::string::npos);
    EXPECT_EQ(text.find("v32"), std::string::npos);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: GTS: more than 32 bindings, the rest are dropped"});
}

TEST(GtsPrefixTest, ApplyPutsThePrefixInFrontOfTheName) {
    GtsPrefix gts;
    gts.Text = "|a>t|";
    // If the name already starts with a bar, the two bars at the join become one: "|a>t|" and
    // "|b>u|Item" give "|a>t|b>u|Item".
    const std::pair<const char*, const char*> rows[] = {
        {"", "|a>t|"}, {"Item", "|a>t|Item"}, {"|b>u|Item", "|a>t|b>u|Item"}};
    for (const auto& [name, expected] : rows) {
        CStringA text(name);
        gts.Present = false;
        gts.Apply(text);
        // Without Present the text is ignored, even though it is filled.
        EXPECT_EQ(Str(text), name);
        gts.Present = true;
        gts.Apply(text);
        EXPECT_EQ(Str(text), expected);
    }
}

TEST_F(SceneIncludeTest, CreatedObjectsTakeTheirBindingsIntoTheirNames) {
    ASSERT_TRUE(Load(R"(<Group Name="R">
        <GTS><P Variable="Enabled" Value="shown"/></GTS>
        <Group Name="A"><GTS><P Variable="Text" Value="title"/><P Variable="Icon" Value="logo"/></GTS></Group>
        <Group><GTS><P Variable="t" Value="a"/></GTS></Group>
        <Group Name="Plain"><X/><GTS><P Variable="t" Value="a"/></GTS></Group>
      </Group>)"));
    EXPECT_EQ(NameOf(scene.m_Root), "|shown>Enabled|R");
    ASSERT_EQ(Root().m_Children.size(), 3u);
    EXPECT_EQ(NameOf(Root().m_Children[0]), "|title>Text|logo>Icon|A");
    // A group without a name still carries its bindings, so its name is the prefix alone.
    EXPECT_EQ(NameOf(Root().m_Children[1]), "|a>t|");
    // Here GTS comes after X, so it binds nothing and the load goes on.
    EXPECT_EQ(NameOf(Root().m_Children[2]), "Plain");
    EXPECT_EQ(Find("A"), Root().m_Children[0]);  // lookups see the part after the last '|'
}

// ---- Include ----

TEST_F(SceneIncludeTest, OptionalMissingFileIsAnEmptyGroupWithoutLog) {
    LogCapture log;
    ASSERT_TRUE(Load(R"(<Group Name="R"><Include File="nothing.xml" Optional="1"/></Group>)"));
    ASSERT_EQ(Root().m_Children.size(), 1u);
    auto* empty = dynamic_cast<Group*>(Root().m_Children[0].get());
    ASSERT_NE(empty, nullptr);
    // The placeholder keeps the include's place among the children, and its fixed name tells it
    // from a file that was read.
    EXPECT_EQ(Str(empty->m_Name), "EmptyFile");
    EXPECT_TRUE(empty->m_Children.empty());
    // A file that is read logs "I: Include: " and its name, so the absence of the word shows that
    // nothing was read or reported.
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("Include"), std::string::npos) << line;
}

TEST_F(SceneIncludeTest, MissingOrEscapingFilesFailTheLoad) {
    // The mount is the subfolder "skin", and secret.xml really exists one level above it. The
    // failure therefore comes from the path leaving the mount, not from a file that is absent.
    ScratchFolder outside;
    outside.Write("skin/main.xml", R"(<Scene><Group><Include File="../secret.xml"/></Group></Scene>)");
    outside.Write("secret.xml", R"(<Scene><Group Name="Secret"/></Scene>)");
    context.Files = CreateWin32Filter(TDesC8(outside.Path("skin").c_str()));
    LogCapture log;
    // The fixture's Load would write main.xml into its own folder, so the scene is loaded directly
    // from the other mount.
    EXPECT_FALSE(scene.Load("main.xml", context, false));
    EXPECT_TRUE(log.ContainsText("File not found: ../secret.xml"));
    EXPECT_EQ(scene.m_Root, nullptr);

    // Back to the fixture's folder, which its Load writes to.
    context.Files = folder.Filter();
    EXPECT_FALSE(Load(R"(<Group><Include File="absent.xml"/></Group>)"));
    // Optional or not, a path leaving the mount never reads the file.
    ASSERT_TRUE(Load(R"(<Group><Include File="../main.xml" Optional="1"/></Group>)"));
    // Optional turns the refusal into the same placeholder that an absent file gets.
    EXPECT_EQ(NameOf(Root().m_Children.at(0)), "EmptyFile");
}

TEST_F(SceneIncludeTest, FileIsReadWithTheOuterLocalSheetAndMergesConfigurations) {
    // The including scene names this sheet in LocalCss. part.xml has no sheet of its own, so
    // "$local:Alpha" can resolve to 0.25 only through the outer one.
    Write("local.xml", R"(<Group><RealControl Name="Alpha" Value="0.25"/></Group>)");
    Write("part.xml", R"(<Group Name="Part" Enabled="$local:Alpha"><Group Name="Inner"/></Group>
        <Configuration Name="c"><Call Functor="fromPart"/></Configuration>
        <Configuration Name="onlyPart"><Call Functor="p"/></Configuration>)");
    LogCapture log;
    ASSERT_TRUE(Load(R"(<Group Name="R"><Include File="part.xml"/></Group>
        <Configuration Name="c"><Call Functor="fromMain"/></Configuration>)",
                     R"( LocalCss="local.xml")"));
    EXPECT_TRUE(log.Contains("I: Include: part.xml"));
    const shared_ptr<BaseSGElement> part = Find("Part");
    ASSERT_TRUE(part);
    EXPECT_FLOAT_EQ(part->m_Enabled, 0.25f);
    ASSERT_TRUE(Find("Inner"));
    // Both files have a "c", and these merge into one script. It comes first because the included
    // file is read before the scene's own configurations.
    ASSERT_EQ(scene.m_Configurations.size(), 2u);
    EXPECT_EQ(Str(scene.m_Configurations[0]->m_Name), "c");
    EXPECT_EQ(scene.m_Configurations[0]->m_Statements.size(), 2u);  // the file's, then the scene's
    EXPECT_EQ(Str(scene.m_Configurations[1]->m_Name), "onlyPart");
}

TEST_F(SceneIncludeTest, BinaryFileIsIncludedAndAdjusted) {
    // The bytes have no field names, so the order and width of the writes have to match what the
    // binary reader expects. A child's record follows directly after its parent's child count.
    samples::Wire wire;
    wire.U32(1).Str("Group").Str("Bin").F32(1.0f).U32(1);  // id, class, Name, Enabled, one child
    wire.U32(2).Str("Group").Str("Leaf").F32(1.0f).U32(0);
    folder.Write("part.lcb", wire.bytes);
    // A binary part takes the same adjustments as an XML one: the include's attribute brings the
    // root from 1 to 0.5, and the Modify brings Leaf from 1 to 0.
    ASSERT_TRUE(Load(
        R"(<Group><Include File="part.lcb" Enabled="0.5"><Modify Element="Leaf" Variable="Enabled" Value="0"/></Include></Group>)"));
    const shared_ptr<BaseSGElement> part = Root().m_Children.at(0);
    EXPECT_EQ(NameOf(part), "Bin");
    EXPECT_FLOAT_EQ(part->m_Enabled, 0.5f);
    ASSERT_TRUE(Find("Leaf"));
    EXPECT_FLOAT_EQ(Find("Leaf")->m_Enabled, 0.0f);
}

TEST_F(SceneIncludeTest, IncludedMenuBringsItsScriptsAsConfigurations) {
    Write("menu.xml", R"(<Menu Name="M"><Scripts><Script Name="OnCreated"><Call Functor="made"/></Script></Scripts>
        <Group Name="Body"/></Menu>)");
    ASSERT_TRUE(Load(R"(<Group><Include File="menu.xml"/></Group>)"));
    auto* menu = dynamic_cast<MenuInfo*>(Root().m_Children.at(0).get());
    ASSERT_NE(menu, nullptr);
    // The scripts are moved, not copied: the menu's list is empty and the scene holds "OnCreated"
    // with its one statement.
    EXPECT_TRUE(menu->m_Scripts.empty());
    ASSERT_EQ(scene.m_Configurations.size(), 1u);
    EXPECT_EQ(Str(scene.m_Configurations[0]->m_Name), "OnCreated");
    EXPECT_EQ(scene.m_Configurations[0]->m_Statements.size(), 1u);
}

TEST_F(SceneIncludeTest, StyleSheetTemplateGivesAFreshAdjustedClone) {
    shared_ptr<StyleSheet> sheet(new StyleSheet());
    Write("sheet.xml", R"(<Group><Group Name="Tpl" Enabled="1"><Group Name="Inner"/></Group></Group>)");
    // The sheet is loaded while the context still has the plain chain. The mixed source below
    // needs the sheet, so it can take over only afterwards.
    ASSERT_TRUE(sheet->Load(context, "sheet.xml", false));
    // The mix holds both sources weakly, and the context holds the mix weakly in turn, so these
    // locals have to live until the load is done.
    MixDataSource css("$css", weak_ptr<DataSource>(sheet.get()), weak_ptr<DataSource>(chain.get()));
    context.Sources = weak_ptr<DataSource>(&css);

    ASSERT_TRUE(Load(R"(<Group Name="R">
        <Include Source="$css:Tpl" Name="First" Enabled="0.5"><Modify Element="Inner" Variable="Enabled" Value="0.25"/></Include>
        <Include Source="$css:Tpl" Name="Second"/>
      </Group>)"));
    ASSERT_EQ(Root().m_Children.size(), 2u);
    auto& first = static_cast<Group&>(*Root().m_Children[0]);
    auto& second = static_cast<Group&>(*Root().m_Children[1]);
    EXPECT_EQ(Str(first.m_Name), "First");
    EXPECT_FLOAT_EQ(first.m_Enabled, 0.5f);
    // Enabled of Inner is 0.25 in the first clone and still 1 in the second, so the Modify reached
    // one clone and not the template's child.
    EXPECT_FLOAT_EQ(first.m_Children.at(0)->m_Enabled, 0.25f);
    EXPECT_EQ(Str(second.m_Name), "Second");
    EXPECT_FLOAT_EQ(second.m_Children.at(0)->m_Enabled, 1.0f);
    // The clone is deep: the children are separate objects too.
    EXPECT_NE(first.m_Children[0], second.m_Children[0]);
    // The template keeps its own name and values, so later includes start from the same state.
    const auto& tpl = static_cast<Group&>(*sheet->m_Elements[CStringA("Tpl")]);
    EXPECT_EQ(Str(tpl.m_Name), "Tpl");
    EXPECT_FLOAT_EQ(tpl.m_Children.at(0)->m_Enabled, 1.0f);
}

TEST_F(SceneIncludeTest, SourceNamesAnEarlierElementOnly) {
    // Sources are looked up among what has been read so far. "A" is there, "B" follows after its
    // include, and a source of blanks names nothing.
    ASSERT_TRUE(Load(R"(<Group Name="R">
        <Group Name="A"/>
        <Include Source="A"/>
        <Include Source="B"/>
        <Group Name="B"/>
        <Include Source="  "/>
      </Group>)"));
    std::vector<std::string> names;
    for (const auto& child : Root().m_Children) names.push_back(NameOf(child));
    // The one "B" is the group itself; the include that came too early added none.
    EXPECT_EQ(std::count(names.begin(), names.end(), "B"), 1) << ::testing::PrintToString(names);
    // Only a lower bound is checked, because the includes that found nothing may leave empty slots
    // behind.
    ASSERT_GE(Root().m_Children.size(), 2u);
    EXPECT_EQ(Root().m_Children[0], Root().m_Children[1]);  // the very element, not a copy
}

TEST_F(SceneIncludeTest, IncludesThatWouldContainThemselvesAreRefused) {
    // The two files include each other, so reading has to stop when a.xml comes up again inside
    // b.xml.
    Write("a.xml", R"(<Group Name="A"><Include File="b.xml"/></Group>)");
    Write("b.xml", R"(<Group Name="B"><Include File="a.xml"/></Group>)");
    LogCapture log;
    ASSERT_TRUE(Load(R"(<Group Name="R"><Include File="a.xml"/></Group>)"));
    // The load succeeds: the inner include is dropped with a log line, and the outer A and B stay.
    EXPECT_TRUE(log.Contains("E: Include: the file includes itself: a.xml")) << log.Text();
    ASSERT_TRUE(Find("B"));
    // A path of names reads from the outside in, so "A:B:A" would be a second A inside B.
    EXPECT_FALSE(Find("A:B:A"));

    // G and R are both still being read when the includes name them. Adding either would make an
    // element its own descendant, an endless tree and a cycle of owners.
    ASSERT_TRUE(Load(R"(<Group Name="R"><Group Name="G"><Include Source="G"/><Include Source="R"/></Group></Group>)"));
    EXPECT_TRUE(log.Contains("E: Include: the source encloses the include: G"));
    EXPECT_TRUE(log.Contains("E: Include: the source encloses the include: R"));
    // A refused include may leave an empty slot, but no element.
    for (const auto& child : static_cast<Group&>(*Find("G")).m_Children) EXPECT_FALSE(child);
}

TEST_F(SceneIncludeTest, ModifyChildrenThenOwnAttributesLast) {
    // The name already has a binding, so the include's own GTS has to join it: "|a>t|" in front of
    // "|b>u|Item".
    Write("part.xml", R"(<Group Name="|b>u|Item" Enabled="1">
        <Group Name="Inner"/>
        <Rectangle Name="Bg" Material="plain.mat"/>
        <Animator Name="Anim"/>
      </Group>)");
    LogCapture log;
    // The steps overlap on purpose: a Modify sets Enabled to 0.1 and the include's attribute sets
    // 0.75, so the final value shows the order. A Modify without Element works on the included
    // root.
    ASSERT_TRUE(Load(R"(<Group Name="R">
        <Include File="part.xml" Enabled="0.75" NoSuchMember="1">
          <GTS><P Variable="t" Value="a"/></GTS>
          <Modify Variable="Enabled" Value="0.1"/>
          <Modify Element="Inner" Variable="Enabled" Value="0.5"><GTS><P Variable="x" Value="y"/></GTS></Modify>
          <Modify Element="Bg" Box="0 0 0 10 20 0" Align="center_center" DeclRef="bg"/>
          <Modify Uniform="Bg:color" Value="ff0000"/>
          <Modify Element="Anim" Variable="noname"><AnimatedReal Name="v"><TrackReal/></AnimatedReal></Modify>
        </Include>
        <Appearance Ref="bg"/>
      </Group>)"));
    ASSERT_EQ(Root().m_Children.size(), 2u);
    const shared_ptr<BaseSGElement> part = Root().m_Children[0];
    EXPECT_EQ(NameOf(part), "|a>t|b>u|Item");
    EXPECT_FLOAT_EQ(part->m_Enabled, 0.75f);  // the include's own attribute is applied last
    // A GTS inside a Modify binds the modified element, not the included root.
    EXPECT_EQ(NameOf(Find("Inner")), "|y>x|Inner");
    EXPECT_FLOAT_EQ(Find("Inner")->m_Enabled, 0.5f);

    auto bg = dynamic_pointer_cast<Appearance>(Find("Bg"));
    ASSERT_TRUE(bg);
    // DeclRef on the Modify makes Bg known as "bg", so the later Appearance with that Ref is the
    // same object and not a new one.
    EXPECT_EQ(Root().m_Children[1], bg);  // declared by the Modify
    // Box takes the three minimum coordinates first, then the three maximum ones.
    EXPECT_EQ(bg->m_Geo->m_Box, TBox3D<float>({0, 0, 0}, {10, 20, 0}));
    EXPECT_EQ(static_cast<Billboard&>(*bg->m_Geo).m_ImageAlign, 5);
    ASSERT_TRUE(bg->m_Material);
    // The value "ff0000" has no alpha digits and becomes opaque red, in place of the black that
    // ColorMaterials gave.
    EXPECT_EQ(variant_cast<Color>(bg->m_Material->GetUniformValue("color")).value, 0xFFFF0000u);

    auto anim = dynamic_pointer_cast<Animator>(Find("Anim"));
    ASSERT_TRUE(anim);
    // With Variable "noname" the children of the Modify go into the animator's own list of
    // variables.
    ASSERT_EQ(anim->m_Variables.size(), 1u);
    EXPECT_EQ(Str(anim->m_Variables[0]->m_Name), "v");
    // rfind from position 0 matches at the start of the line only. The unknown attribute
    // NoSuchMember therefore passes without an error line.
    for (const std::string& line : log.Lines()) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

TEST_F(SceneIncludeTest, IncludeAttributesAppendToNamedListsAndLeaveObjectsAlone) {
    Write("p.xml",
          R"(<Parametrizator Name="P"><Parameters><Scissor Name="s"/></Parameters><Group Name="C"/></Parametrizator>)");
    // The include holds one child that names a list of the element, Parameters, and one that is an
    // object. The list's entries are appended, and the Group is not taken over.
    ASSERT_TRUE(Load(R"(<Group><Include File="p.xml" Name="Q"><Parameters><DepthTest Enabled="1"/></Parameters>
        <Group Name="NotAChild"/></Include></Group>)"));
    auto p = dynamic_pointer_cast<Parametrizator>(Root().m_Children.at(0));
    ASSERT_TRUE(p);
    EXPECT_EQ(Str(p->m_Name), "Q");
    ASSERT_EQ(p->m_Parameters.size(), 2u);
    // The file's Scissor keeps the first place, and the include's DepthTest follows it.
    EXPECT_EQ(p->m_Parameters[0]->GetKind(), 5);
    EXPECT_EQ(p->m_Parameters[1]->GetKind(), 2);
    EXPECT_EQ(p->m_Parameters[1]->m_Enabled, 1);
    ASSERT_EQ(p->m_Children.size(), 1u);  // an unnamed list gets nothing from the include
    EXPECT_EQ(NameOf(p->m_Children[0]), "C");
}

TEST_F(SceneIncludeTest, BadModificationsAreLoggedAndSkipped) {
    // Each part lacks something different: Inner is no appearance, Bare has no material, and the
    // geometry of Mesh is no billboard.
    Write(
        "part.xml",
        R"(<Group Name="P"><Group Name="Inner"/><Rectangle Name="Bare"/><Appearance Name="Mesh"><Mesh/></Appearance></Group>)");
    struct Row {
        const char* modify;
        const char* line;
    };
    // The two forms of Modify have their own wording for an unknown element, so both are listed. A
    // ModifyAnimator without Element means the included root, here the group P, which is no
    // animator.
    const Row rows[] = {
        {R"(<Modify Element="Nope" Variable="Enabled" Value="1"/>)", "E: Modified element not found: Nope"},
        {R"(<Modify Element="Nope" Enabled="0"/>)", "E: Modified element was not found: Nope"},
        {R"(<Modify Uniform="Inner:color" Value="1"/>)",
         "E: Element 'Appearance' for modification was not found: Inner:color"},
        {R"(<Modify Uniform="Nope:color" Value="1"/>)", "E: Element for modification was not found: Nope:color"},
        {R"(<Modify Value="1"/>)", "E: Modified variable was not found"},
        {R"(<Modify Uniform="Bare:color" Value="1"/>)", "E: Appearance for modification has no material: Bare:color"},
        {R"(<ModifyAnimator Element="Inner"><AnimatedReal/></ModifyAnimator>)",
         "E: Animator for modification was not found: Inner"},
        {R"(<ModifyAnimator Element="Nope"/>)", "E: Animator for modification was not found: Nope"},
        {R"(<ModifyAnimator/>)", "E: Animator for modification was not found: "},
    };
    for (const Row& row : rows) {
        // A capture for each row, so a line logged by an earlier row cannot satisfy a later one.
        LogCapture log;
        ASSERT_TRUE(Load(std::string(R"(<Group><Include File="part.xml">)") + row.modify + "</Include></Group>"))
            << row.modify;
        EXPECT_TRUE(log.Contains(row.line)) << row.modify << "\n" << log.Text();
        // A failed modification leaves the included part in the tree.
        EXPECT_EQ(NameOf(Root().m_Children.at(0)), "P");
    }
    // Align on a geometry that is no billboard.
    LogCapture log;
    ASSERT_TRUE(Load(R"(<Group><Include File="part.xml"><Modify Element="Mesh" Align="left_top"/></Include></Group>)"));
    EXPECT_TRUE(log.Contains("E: Align of a geometry that is no billboard: left_top")) << log.Text();
}

TEST_F(SceneIncludeTest, ModifyAnimatorAppendsVariablesAndSharesTheLastControl) {
    // Variable a has a control on its track, while b has one on its second track only. The control
    // with TimeEnd 5 is thus the last one in the file.
    Write("part.xml", R"(<Animator Name="Anim">
        <AnimatedReal Name="a"><TrackReal><AnimaControl TimeEnd="2"/></TrackReal></AnimatedReal>
        <AnimatedReal Name="b"><TrackReal/><TrackReal><AnimaControl TimeEnd="5"/></TrackReal></AnimatedReal>
      </Animator>)");
    // Without Element the animator is the included root itself. The new variable c brings two
    // tracks, neither with a control.
    ASSERT_TRUE(Load(R"(<Group><Include File="part.xml">
        <ModifyAnimator><AnimatedReal Name="c"><TrackReal/><TrackReal/></AnimatedReal></ModifyAnimator>
      </Include></Group>)"));
    auto anim = dynamic_pointer_cast<Animator>(Root().m_Children.at(0));
    ASSERT_TRUE(anim);
    ASSERT_EQ(anim->m_Variables.size(), 3u);
    // The last control comes from the second track of b, as the appended c has none to offer.
    const shared_ptr<AnimaControl> last = anim->m_Variables[1]->m_Tracks[1]->m_AnimaControl;
    ASSERT_TRUE(last);
    EXPECT_FLOAT_EQ(last->TimeEnd, 5.0f);
    // The control is shared, not copied: the tracks point to the same object, so a change to it
    // reaches all of them.
    EXPECT_EQ(anim->m_Variables[1]->m_Tracks[0]->m_AnimaControl, last);  // first track without one
    EXPECT_EQ(anim->m_Variables[2]->m_Tracks[0]->m_AnimaControl, last);
    EXPECT_FALSE(anim->m_Variables[2]->m_Tracks[1]->m_AnimaControl);  // only the first
    // The track of a already had a control and keeps it.
    EXPECT_FLOAT_EQ(anim->m_Variables[0]->m_Tracks[0]->m_AnimaControl->TimeEnd, 2.0f);
}

TEST_F(SceneIncludeTest, WithoutSourceOrFileNothingIsIncludedAndLowerCaseIsNoInclude) {
    LogCapture log;
    // No part.xml is written here, so taking the lower-case element for an include would fail the
    // load. It is read as an object of an unknown class instead.
    ASSERT_TRUE(Load(R"(<Group Name="R"><Include Name="x"/><include File="part.xml"/></Group>)"));
    for (const auto& child : Root().m_Children) EXPECT_NE(NameOf(child), "x");
    EXPECT_TRUE(log.ContainsText("object name: include")) << log.Text();
}

// ---- DataSource ----

TEST_F(SceneIncludeTest, DataSourceFromThePathOrACalculatedSource) {
    // The calculated name "Text" gives a string, which then serves as the name of the item to look
    // up.
    chain->values["Text"] = variant(CStringA("Item"));
    struct Row {
        const char* element;
        bool found;
        const char* name;
        // The provider's value after the load; it starts at 1, so another number shows that a
        // Modify took effect.
        int32_t value;
        // Null means that the log is not checked for this row.
        const char* log;
    };
    // A leading "?" has the source calculated. The result may be a provider, which is used as it
    // is, or a text naming an item; the number from "?1+1" is neither and is refused. The Modify
    // without Variable is skipped, so 7 stays and 9 is not written.
    const Row rows[] = {
        {R"(<DataSource Source="Item"/>)", true, "", 1, nullptr},
        {R"(<DataSource Source="Item" Name="Mine"/>)", true, "Mine", 1, nullptr},
        {R"(<DataSource Source="?Prov"/>)", true, "", 1, nullptr},
        {R"(<DataSource Source="?Text" Name=""/>)", true, "Item", 1, nullptr},  // an empty text changes no string
        {R"(<DataSource Source="?1+1"/>)", false, "", 0, "E: invalid calculated type"},
        {R"(<DataSource Source="Item"><Modify Variable="Value" Value="7"/><Modify Value="9"/></DataSource>)", true, "",
         7, nullptr},
        {R"(<DataSource Source="Item"><GTS><P Variable="v" Value="w"/></GTS></DataSource>)", true, "|w>v|", 1, nullptr},
        {R"(<DataSource Source="Missing"/>)", false, "", 0, nullptr},
        {R"(<DataSource/>)", false, "", 0, nullptr},
    };
    for (const Row& row : rows) {
        // Rows change the item's name and value, so each row gets a new one.
        shared_ptr<data_provider::ValueProvider> item(new data_provider::ValueProvider(variant(int32_t(1))));
        chain->items["Item"] = item;
        // The same object is reachable by item name and by calculated value, so one pointer check
        // serves both ways.
        chain->values["Prov"] = variant(shared_ptr<SceneDataProvider>(item));
        LogCapture log;
        ASSERT_TRUE(Load(std::string(R"(<Menu Name="M"><MenuData>)") + row.element + "</MenuData></Menu>"))
            << row.element;
        SCOPED_TRACE(row.element);
        if (row.log) {
            EXPECT_TRUE(log.Contains(row.log)) << log.Text();
        }
        auto* menu = dynamic_cast<MenuInfo*>(scene.m_Root.get());
        ASSERT_NE(menu, nullptr);
        // The menu has to hold the very object of the chain, not a copy, so the name and value
        // below can be read from item.
        EXPECT_EQ(menu->m_MenuData.m_Provider.get(), row.found ? item.get() : nullptr);
        // Without a source the item was not touched, so there is nothing more to compare.
        if (!row.found) continue;
        EXPECT_EQ(Str(item->m_Name), row.name);
        int32_t value = 0;
        EXPECT_TRUE(item->GetInt("Value", value));
        EXPECT_EQ(value, row.value);
    }
}

}  // namespace
}  // namespace mirel::tm
