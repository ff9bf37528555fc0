#include "Engine/App/ObjectFactory.h"
#include "Engine/App/Resolution.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Scene/GuiXmlCursor.h"
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/Volume.h"
#include "Serialization/StdContainers.h"
#include "TestSupport/BinaryWire.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ScratchFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <tinyxml2.h>
#include <vector>

namespace mirel::tm {

// An element that declares one member of each kind the loader's cursor treats specially.
class Probe final : public BaseSGElement {
public:
    TDesC8 GetClassName() const override { return "Probe"; }
    const TypeDesc* GetType() const override;
    // The order of these calls is the order of reading. The children come last because their array
    // has no name and takes its classes from the tags: Typed and AnimaControl are child elements
    // too, and must be consumed as members before the remaining ones are read as list items.
    void Serialize(ISerializator& s) override {
        BaseSGElement::Serialize(s);
        s.Process(MakeMember("Rect", m_Rect, MemberFlags::Attribute));
        ISerializator::SerializeObject(s, MakeMember("Typed", m_Typed, kTypeNamedMember));
        SerializeSharedRecord(s, MakeMember("AnimaControl", m_Control));
        // The wrapper refers to m_Box, so parsing the attribute's text through the local object
        // fills the member itself.
        TStringMappedObject<VolumeBox> box(m_Box);
        s.Process(MakeMember("Box", box, MemberFlags::Attribute));
        TStringMappedObject<VolumeAlign> align(m_Align);
        s.Process(MakeMember("Align", align, MemberFlags::Attribute));
        TStringMappedObjectRef<Material> material(m_Material);
        s.Process(MakeMember("Material", material, MemberFlags::Attribute));
        s.Process(MakeMember("OnClick", m_OnClick, MemberFlags::Attribute));
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<BaseSGElement>>> children(m_Children);
        s.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), children);
    }

    TBox2D<float> m_Rect;
    shared_ptr<BaseSGElement> m_Typed;
    shared_ptr<AnimaControl> m_Control;
    VolumeBox m_Box;
    VolumeAlign m_Align;
    shared_ptr<Material> m_Material;
    Functor m_OnClick;
    std::vector<shared_ptr<BaseSGElement>> m_Children;
};
TM_TYPE_NAME("class tm::Probe", Probe)
const TypeDesc* Probe::GetType() const { return TypeOf<Probe>(); }

// A behaviour that records the services it was started with.
class Starter final : public Behavior {
public:
    // Keeps a count as well as the pointer, so a test can tell a single start from a repeated one
    // and see which services arrived.
    void Start(IServiceProvider* services) override {
        ++starts;
        startedWith = services;
    }
    void* GetService(const TypeDesc*) override { return nullptr; }
    int starts = 0;
    IServiceProvider* startedWith = nullptr;
};

namespace {

// The engine's factory, plus "Probe"; records every class name it is asked for.
class ProbeFactory final : public IObjectsFactory {
public:
    // The name is recorded before a class is chosen, so names that cannot be made, such as
    // "include", appear in the list too. Names other than the two test classes go on to the
    // engine's factory, which may leave the object empty.
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override {
        asked.emplace_back(className.Ptr(), size_t(className.Length()));
        if (className == TDesC8("Probe"))
            object = shared_ptr<Referenced>(new Probe());
        else if (className == TDesC8("Starter"))
            object = shared_ptr<Referenced>(new Starter());
        else
            engine.Create(object, className, baseType);
    }
    std::vector<std::string> asked;
    EngineObjectsFactory engine;
};

// Materials by name; cores asked for are recorded, with the root the watched
// scene held at that moment.
class NamedMaterials final : public IMaterialCache {
public:
    // Only "b.mat" is answered with a core; other names get a default result. The request is
    // recorded in both cases.
    MaterialCoreResult GetMaterialCore(const TDesC8& name) override {
        cores.emplace_back(name.Ptr(), size_t(name.Length()));
        if (watched) rootsSeen.push_back(watched->m_Root.get());
        return name == TDesC8("b.mat") ? MaterialCoreResult{core, true} : MaterialCoreResult{};
    }
    shared_ptr<Material> GetMaterial(const TDesC8& name) override {
        return name == TDesC8("text.mat") ? material : nullptr;
    }
    shared_ptr<Material> material = make_shared<Material>();
    std::vector<std::string> cores;
    shared_ptr<MaterialCore> core = make_shared<AbsoluteMaterialCore>();
    // Null unless a test sets it, and then no roots are recorded. It must be set before the load
    // whose order is being checked.
    const GuiScene* watched = nullptr;
    std::vector<const BaseSGElement*> rootsSeen;
};

class GuiSceneTest : public ::testing::Test {
protected:
    // The context takes plain addresses of the factory, uniforms and services, and a weak
    // reference to values, so these fixture members must outlive each load. The file filter and
    // the material cache are held by counted pointers instead.
    GuiSceneTest() : values(make_shared<SceneValues>()), materials(make_shared<NamedMaterials>()) {
        RegisterGraphicsObjects();
        services.materials = materials.get();
        context.Sources = weak_ptr<DataSource>(values.get());
        context.Files = folder.Filter();
        context.Materials = materials;
        context.Factory = &factory;
        context.Uniforms = &uniforms;
        context.Services = &services;
    }

    bool Load(const char* path, GuiScene& scene) { return scene.Load(TDesC8(path), context, true); }

    ScratchFolder folder;
    LoadServices services;
    // The fixture is the only owner it sets up. Resetting this pointer therefore ends the source,
    // which the context test uses to show that its reference is weak.
    shared_ptr<SceneValues> values;
    shared_ptr<NamedMaterials> materials;
    ProbeFactory factory;
    DefaultUniformFactory uniforms;
    SceneLoadContext context;
};

// Null gives a marker text, so lists with empty entries can be searched and failed checks still
// print something readable.
std::string NameOf(const shared_ptr<BaseSGElement>& element) {
    return element ? std::string(element->m_Name.Ptr(), size_t(element->m_Name.Length())) : "<null>";
}

TEST_F(GuiSceneTest, ContextCopyCountsHeldEntriesOnly) {
    // The counts are taken first and compared as differences, because the fixture already holds
    // references of its own.
    const int files = context.Files->GetRefCount();
    const int caches = context.Materials->GetRefCount();
    {
        // The inner scope ends the copy, so the check after it proves that the added reference is
        // given back.
        const SceneLoadContext copy(context);
        EXPECT_EQ(context.Files->GetRefCount(), files + 1);
        EXPECT_EQ(context.Materials->GetRefCount(), caches + 1);
        EXPECT_EQ(copy.Sources.get(), static_cast<DataSource*>(values.get()));
    }
    EXPECT_EQ(context.Files->GetRefCount(), files);
    values = nullptr;  // the context never kept the data source alive
    EXPECT_EQ(context.Sources.get(), nullptr);
}

TEST_F(GuiSceneTest, ResolutionKeysInMemberOrder) {
    Resolution resolution;
    ISerializator::Serializable<Resolution> record(resolution);
    const std::string xml = WriteXml(record, "Resolution");
    // Each search starts at the place of the previous hit, so a key written too early is not found
    // and the test fails. The ids with values come from a default Resolution that nothing here has
    // changed.
    const char* keys[] = {"<LogicalSize>", "<DpiId>1080i<", "<ModeId>3D<", "<Id>1920x1080<", "<ScaleFactor>"};
    size_t at = 0;
    for (const char* key : keys) {
        const size_t found = xml.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in " << xml;
        at = found;
    }
}

TEST_F(GuiSceneTest, LoadsTheFirstChildOfSceneAsRoot) {
    folder.Write("menu.xml", R"(<Scene><Group Name="R"><Group Name="C"/></Group><Group Name="Second"/></Scene>)");
    LogCapture log;
    GuiScene scene;
    ASSERT_TRUE(Load("menu.xml", scene));
    auto* group = dynamic_cast<Group*>(scene.m_Root.get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(NameOf(scene.m_Root), "R");
    ASSERT_EQ(group->m_Children.size(), 1u);
    EXPECT_EQ(NameOf(group->m_Children[0]), "C");
    // Two requests are R and its child C. A third would mean that the second child of Scene had
    // been built and then thrown away.
    EXPECT_EQ(std::count(factory.asked.begin(), factory.asked.end(), "Group"), 2);  // "Second" is not read
    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "I: GuiScene: menu.xml");
    EXPECT_EQ(lines.back(), "I: GuiScene was loaded successful: menu.xml");
}

TEST_F(GuiSceneTest, FailuresLeaveTheSceneUnchanged) {
    folder.Write("noscene.xml", R"(<Other><Group Name="R"/></Other>)");
    folder.Write("empty.xml", R"(<Scene></Scene>)");
    folder.Write("broken.xml", R"(<Scene><Group Name="R">)");
    folder.Write("unknown.xml", R"(<Scene><Group Name="@Nope"/></Scene>)");
    folder.Write("empty.lcb", "");
    struct Row {
        // Marks the failures that add no message of their own. For the others the log may hold
        // more lines, whose text is not fixed here.
        const char* path;
        bool onlyOpeningLine;
    };
    for (const Row& row : {Row{"noscene.xml", true}, Row{"empty.xml", true}, Row{"missing.xml", false},
                           Row{"broken.xml", false}, Row{"unknown.xml", false}, Row{"empty.lcb", true}}) {
        GuiScene scene;
        // A root is installed beforehand, so a failed load that cleared or replaced it would be
        // noticed.
        scene.m_Root = Group::Create();
        const BaseSGElement* before = scene.m_Root.get();
        LogCapture log;
        // The scene with "@Nope" fails inside a text conversion that throws. Load has to turn that
        // into a plain false without letting the exception out.
        EXPECT_FALSE(Load(row.path, scene)) << row.path;
        EXPECT_EQ(scene.m_Root.get(), before) << row.path;
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty()) << row.path;
        EXPECT_EQ(lines.front(), "I: GuiScene: " + std::string(row.path));
        if (row.onlyOpeningLine) {
            EXPECT_EQ(lines.size(), 1u) << row.path;
        }
        for (const std::string& line : lines) EXPECT_EQ(line.find("loaded successful"), std::string::npos) << line;
    }
}

TEST_F(GuiSceneTest, BinaryScenesByExactExtension) {
    // Each record holds an id, the class name, the members and the number of children, and the
    // child records follow directly. The second record is therefore C, the one child announced by
    // R.
    samples::Wire wire;
    wire.U32(1).Str("Group").Str("R").F32(1.0f).U32(1);  // id, class, Name, Enabled, one child
    wire.U32(2).Str("Group").Str("C").F32(0.5f).U32(0);
    folder.Write("menu.lcb", wire.bytes);
    const std::string xml = R"(<Scene><Group Name="X"/></Scene>)";
    // Only a name with something before a lower-case ".lcb" is read as binary. These two files
    // hold XML and must load as XML: one has the extension in capitals, and the other consists of
    // nothing but the extension.
    folder.Write("menu.LCB", xml);
    folder.Write(".lcb", xml);

    GuiScene binary;
    ASSERT_TRUE(Load("menu.lcb", binary));
    auto* group = dynamic_cast<Group*>(binary.m_Root.get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(NameOf(binary.m_Root), "R");
    ASSERT_EQ(group->m_Children.size(), 1u);
    EXPECT_EQ(group->m_Children[0]->m_Enabled, 0.5f);
    EXPECT_TRUE(binary.m_Configurations.empty());

    for (const char* path : {"menu.LCB", ".lcb"}) {
        GuiScene scene;
        ASSERT_TRUE(Load(path, scene)) << path;
        EXPECT_EQ(NameOf(scene.m_Root), "X") << path;
    }
}

TEST_F(GuiSceneTest, CursorRulesForSharedMembers) {
    auto control = AnimaControl::Create();
    // The source name "$ctl" and the declared reference "ctl" in the file are separate. The first
    // leads to this control, the second to the one the outer probe reads from its own element.
    values->values["$ctl"] = control;
    values->values["$none"] = variant();
    folder.Write("probe.xml", R"(<Scene>
  <Probe Name="P" Rect_1080i="0 0 5 5" Rect="0 0 1 1">
    <Typed ClassName="Group"/>
    <AnimaControl Time="2.5" DeclRef="ctl"/>
    <include/>
    <Probe Name="Shared"><AnimaControl Source="$ctl"/></Probe>
    <Probe Name="Empty"><AnimaControl Source="$none"/></Probe>
    <Probe Name="Again"><AnimaControl Ref="ctl"/></Probe>
  </Probe>
</Scene>)");
    LogCapture log;
    GuiScene scene;
    ASSERT_TRUE(Load("probe.xml", scene));
    auto* probe = dynamic_cast<Probe*>(scene.m_Root.get());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->m_Rect, TBox2D<float>({0, 0}, {5, 5}));  // the suffixed attribute, read first
    // The element carries ClassName, but this kind of member looks for TypeName. That gives the
    // warning, after which the ordinary rule still creates the group.
    EXPECT_TRUE(log.Contains("W: TypeName not found: " + std::string(TypeOf<BaseSGElement>()->name)));
    EXPECT_NE(dynamic_cast<Group*>(probe->m_Typed.get()), nullptr);  // the general rule still made it
    ASSERT_TRUE(probe->m_Control);
    EXPECT_EQ(probe->m_Control->Time, 2.5f);
    EXPECT_NE(std::find(factory.asked.begin(), factory.asked.end(), "include"), factory.asked.end());

    // The "include" could not be made (the list keeps an empty entry).
    auto child = [&](const char* name) -> Probe* {
        for (const auto& c : probe->m_Children)
            if (NameOf(c) == name) return dynamic_cast<Probe*>(c.get());
        return nullptr;
    };
    Probe* shared = child("Shared");
    Probe* empty = child("Empty");
    Probe* again = child("Again");
    ASSERT_TRUE(shared && empty && again);
    // Source installs the very object held by the data source, not a copy of it.
    EXPECT_EQ(shared->m_Control.get(), control.get());
    // A name that is known but holds an empty variant is reported in the same way as a missing
    // object.
    EXPECT_TRUE(log.Contains("W: AnimaControl not found: $none"));
    // Ref gives the object declared by the outer probe, so both probes share one control.
    EXPECT_EQ(again->m_Control.get(), probe->m_Control.get());
}

TEST_F(GuiSceneTest, TextValuedObjectsAndFunctors) {
    services.resolution.ScaleFactor = TVec2<float>(1.5f, 2.0f);
    // The raw string needs the extra X because the OnClick text contains a closing parenthesis
    // followed by a quote, which would otherwise end the string there.
    folder.Write("text.xml", R"X(<Scene>
  <Probe Name="P" Box="S10 20% 0 30 40 5" Align="center_top" Material="text.mat" OnClick="f:?(a:b)"/>
</Scene>)X");
    values->strings["a:b"] = "42";
    GuiScene scene;
    ASSERT_TRUE(Load("text.xml", scene));
    auto* probe = dynamic_cast<Probe*>(scene.m_Root.get());
    ASSERT_NE(probe, nullptr);
    // x and width by 1.5, y and height by 2, ceiled; 0, '%', z and depth untouched.
    EXPECT_EQ(probe->m_Box.MinX.Value, 15.0f);
    // A percentage is stored as a fraction, 20 / 100 = 0.2, and is not multiplied by the y factor.
    // The plain height is: 40 * 2 = 80.
    EXPECT_EQ(probe->m_Box.MinY.Value, 0.2f);
    EXPECT_EQ(probe->m_Box.MinZ.Value, 0.0f);
    EXPECT_EQ(probe->m_Box.MaxX.Value, 45.0f);
    EXPECT_EQ(probe->m_Box.MaxY.Value, 80.0f);
    EXPECT_EQ(probe->m_Box.MaxZ.Value, 5.0f);
    VolumeAlign expected;
    // The expected flags come from the parser itself, so this checks that the attribute reaches
    // the parser, not what the flags are.
    VolumeAlign::Parse("center_top", false, expected);
    EXPECT_EQ(probe->m_Align.Flags, expected.Flags);
    EXPECT_EQ(probe->m_Material.get(), materials->material.get());
    EXPECT_TRUE(static_cast<bool>(probe->m_OnClick));
    // The parameter in the reference is filled in from the source before the functor is requested,
    // so the source sees "f:42".
    EXPECT_NE(std::find(values->functors.begin(), values->functors.end(), "f:42"), values->functors.end());
}

TEST_F(GuiSceneTest, MaterialCoresAreBoundBeforeTheRootIsInstalled) {
    folder.Write("materials.xml", R"(<Scene><Group Name="R">
  <Appearance><Material><AbsoluteMaterialCore Source="a.mat"/></Material></Appearance>
  <Label Name="L"><Material><AbsoluteMaterialCore Source="b.mat"/></Material></Label>
  <Label Name="NoMaterial"/>
</Group></Scene>)");
    GuiScene scene;
    scene.m_Root = Group::Create();
    const BaseSGElement* before = scene.m_Root.get();
    // From here on the cache notes the scene's root at each request, which shows whether cores are
    // fetched before or after the new tree is installed.
    materials->watched = &scene;
    ASSERT_TRUE(Load("materials.xml", scene));
    // The requests follow the order of the tree, the appearance before the labels. The label
    // without a material causes none.
    EXPECT_EQ(materials->cores, (std::vector<std::string>{"a.mat", "b.mat"}));
    // Both requests still saw the old root. Installing the new one first would expose a scene
    // whose materials have no cores yet.
    EXPECT_EQ(materials->rootsSeen, (std::vector<const BaseSGElement*>{before, before}));
    EXPECT_NE(scene.m_Root.get(), before);
    auto* group = dynamic_cast<Group*>(scene.m_Root.get());
    ASSERT_TRUE(group && group->m_Children.size() == 3u);
    auto* label = dynamic_cast<Label*>(group->m_Children[1].get());
    ASSERT_TRUE(label && label->m_Material);
    EXPECT_EQ(label->m_Material->m_Core.get(), materials->core.get());  // the cache's core installed
}

TEST_F(GuiSceneTest, NodesAreInitialisedOnlyWhenAsked) {
    folder.Write("starter.xml", R"(<Scene><Group><Starter/></Group></Scene>)");
    for (const bool initialize : {true, false}) {
        GuiScene scene;
        ASSERT_TRUE(scene.Load("starter.xml", context, initialize));
        auto* group = dynamic_cast<Group*>(scene.m_Root.get());
        ASSERT_TRUE(group && group->m_Children.size() == 1u);
        auto* starter = dynamic_cast<Starter*>(group->m_Children[0].get());
        ASSERT_NE(starter, nullptr);
        // Exactly one start when asked: a second would run a behaviour's start-up work twice.
        // Without the flag the tree is built but its nodes stay unstarted.
        EXPECT_EQ(starter->starts, initialize ? 1 : 0);
        if (initialize) {
            EXPECT_EQ(starter->startedWith, &services);
        }
    }
}

// The loader's part as a test sees it: makes a group for the class name "Made".
class MakesGroups final : public IGuiCustomObjectFactory {
public:
    // False leaves the element to the cursor's ordinary rule. True promises that the holder has
    // been filled, so it is returned only after Assign. The name is taken from the element itself,
    // since the cursor will not read the group's members afterwards.
    bool CreateObject(GuiXmlCursor& cursor, const TDesC8& className, ISerializator::ObjectHolder& holder) override {
        asked.emplace_back(className.Ptr(), size_t(className.Length()));
        if (className != TDesC8("Made")) return false;
        auto group = Group::Create();
        group->m_Name = CStringA(TDesC8(cursor.GetCurrent()->Attribute("Name")));
        holder.Assign(group);
        return true;
    }
    // These can stay empty because the XML used with this class has no functor, text-valued or
    // material attributes.
    void ResolveFunctorMember(const TDesC8&, Functor&) override {}
    void ReadTextObject(const TDesC8&, IStringMappedObject&) override {}
    void ResolveMaterialMember(const TDesC8&, IStringMappedObject&) override {}
    std::vector<std::string> asked;
};

TEST_F(GuiSceneTest, CursorAsksTheLoaderFirstAndConsumesWhatItMade) {
    const std::string xml = R"(<Probe>
  <Typed TypeName="Made" Name="typed" DeclRef="t"/>
  <AnimaControl Time="1"/>
  <Made Name="item"/>
  <Unknown/>
  <Probe Name="again"><Typed Ref="t"/></Probe>
</Probe>)";
    XmlReaderBase reader(TDesC8(xml.c_str()), factory, "1080i");
    GuiConversionState state(&services, context.Sources);
    MakesGroups custom;
    tinyxml2::XMLElement* element = reader.FindFirstElement("Probe");
    // The cursor starts on the Probe element itself, so serializing the probe below reads that
    // element's members directly.
    GuiXmlCursor cursor(reader, element, state, custom);
    Probe probe;
    probe.Serialize(cursor);
    // Runs after the whole tree has been read and before the shared object is compared, so that
    // the Ref in the inner probe can be matched with the DeclRef "t".
    cursor.ResolveReferences();

    // The loader's part is asked for the Typed member and for each list item. AnimaControl never
    // reaches it, and neither does the inner Typed, which only refers to an object already made.
    EXPECT_EQ(custom.asked, (std::vector<std::string>{"Made", "Made", "Unknown", "Probe"}));
    EXPECT_EQ(NameOf(probe.m_Typed), "typed");
    ASSERT_TRUE(probe.m_Control);
    EXPECT_EQ(probe.m_Control->Time, 1.0f);
    // The inner probe is the last element, so it is the last child even though "Unknown" before it
    // could not be made.
    auto* again = dynamic_cast<Probe*>(probe.m_Children.back().get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->m_Typed.get(), probe.m_Typed.get());
    // The made members' elements have left the document; items of a list
    // without an item name stay, as does what could not be made.
    std::vector<std::string> left;
    for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        left.emplace_back(child->Name());
    EXPECT_EQ(left, (std::vector<std::string>{"Made", "Unknown", "Probe"}));
}

TEST_F(GuiSceneTest, CloneCopiesRootAndConfigurations) {
    folder.Write("menu.xml", R"(<Scene><Group Name="R"><Group Name="C"/></Group></Scene>)");
    GuiScene scene;
    ASSERT_TRUE(Load("menu.xml", scene));
    // The file gives no configurations, so one is added by hand to check that they are cloned and
    // not shared.
    auto script = make_shared<scripts::Script>();
    script->m_Name = "1080i";
    scene.m_Configurations.push_back(script);

    CloneController controller;
    // Root and configurations go through the same controller. Both must come out as new objects
    // with the old names.
    const GuiScene copy = scene.Clone(controller);
    ASSERT_TRUE(copy.m_Root);
    EXPECT_NE(copy.m_Root.get(), scene.m_Root.get());
    EXPECT_EQ(NameOf(copy.m_Root), "R");
    ASSERT_EQ(copy.m_Configurations.size(), 1u);
    EXPECT_NE(copy.m_Configurations[0].get(), script.get());
    EXPECT_EQ(copy.m_Configurations[0]->m_Name, script->m_Name);

    GuiScene empty;
    // A scene without a root clones to one without a root, also with a controller that has been
    // used before.
    EXPECT_FALSE(empty.Clone(controller).m_Root);
}

}  // namespace
}  // namespace mirel::tm
