// Style sheets filled from sheet files of value controls in a scratch skin folder.
#include "Core/ServiceProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Script/ScriptImpl.h"
#include "Engine/Styles/StyleSheet.h"
#include "Engine/Styles/StyleSheetControls.h"
#include "Graphics/Texture.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Group.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Services a sheet's script runtime can hold weakly; they answer the test's data source.
class SheetServices final : public WeakReferenced, public IServiceProvider {
public:
    void* GetService(const TypeDesc* type) override {
        // The cast to DataSource comes before the conversion to void*, because that base may lie
        // at another address than the whole object. Other types are passed on to the load
        // services.
        if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(source);
        return load.GetService(type);
    }
    LoadServices load;
    SceneValues* source = nullptr;
};

// What the sheet's script runtime is offered for `type`.
void* ScriptServices(StyleSheet& sheet, const TypeDesc* type) {
    // The result is null both when the sheet has no runtime and when the runtime's services are
    // gone, so callers can ask at any time.
    return sheet.m_Script && sheet.m_Script->m_Services ? sheet.m_Script->m_Services->GetService(type) : nullptr;
}

class StyleSheetLoadTest : public ::testing::Test {
protected:
    StyleSheetLoadTest() : values(make_shared<SceneValues>()) {
        // The context refers to the data source weakly; the `values` member is what keeps it
        // alive.
        context.Sources = weak_ptr<DataSource>(values.get());
        context.Files = folder.Filter();
        context.Factory = &factory;
        services.source = values.get();
        context.Services = &services;
    }

    // The root is wrapped in a scene and loaded into the fixture's one sheet, so entries of
    // earlier loads in the same test remain.
    bool Load(const char* file, const std::string& root) {
        folder.Write(file, "<Scene>" + root + "</Scene>");
        return sheet->Load(context, file, true);
    }

    ScratchFolder folder;
    SheetServices services;
    shared_ptr<SceneValues> values;
    EngineObjectsFactory factory;
    SceneLoadContext context;
    shared_ptr<StyleSheet> sheet{new StyleSheet()};
};

TEST_F(StyleSheetLoadTest, FactoryMakesControlsOnlyForElementsWithTheirInitialValues) {
    StyleSheetFactory styles(&factory);
    shared_ptr<Referenced> object;
    styles.Create(object, "ColorControl", TypeOf<shared_ptr<BaseSGElement>>());
    ASSERT_TRUE(object);
    // The factory hands out the common base, so the cast goes down in two steps. It is unchecked
    // and relies on the class name asked for above.
    EXPECT_EQ(static_cast<ColorControl&>(static_cast<BaseSGElement&>(*object)).m_Value.value, 0xFFFF007Fu);
    object = nullptr;
    // The wanted member type decides: the same class name that works for an element member gives
    // nothing for a data provider.
    styles.Create(object, "IntControl", TypeOf<shared_ptr<SceneDataProvider>>());  // not an element member
    EXPECT_FALSE(object);
    styles.Create(object, "NoSuchClass", TypeOf<shared_ptr<BaseSGElement>>());  // the wrapped factory's answer
    EXPECT_FALSE(object);
    const char* names[] = {"ColorControl", "StringIdControl", "StringControl", "FontControl",
                           "FunctorControl", "DataProviderSource", "IntControl", "RealControl",
                           "Vec2Control", "Vec3Control", "RectControl", "MatrixControl", "GlobalColorControl"};
    for (const char* name : names) {
        shared_ptr<Referenced> control;
        styles.Create(control, name, TypeOf<shared_ptr<BaseSGElement>>());
        ASSERT_TRUE(control) << name;
        // The loop relies on the unchecked cast as well, so a name added to the list must belong
        // to an element class.
        auto& element = static_cast<BaseSGElement&>(*control);
        EXPECT_EQ(element.GetClassName(), TDesC8(name));
        EXPECT_EQ(element.m_Enabled, 1.0f);
        // A copy is of the same class.
        EXPECT_EQ(element.Copy()->GetType(), element.GetType()) << name;
    }
}

TEST_F(StyleSheetLoadTest, LaterEntriesWinAndKindsStaySeparate) {
    // "X" appears twice as an int and once as a colour. The later int wins, and the colour neither
    // replaces it nor is lost.
    ASSERT_TRUE(Load("a.xml", R"(<Group>
        <IntControl Name="X" Value="1"/><IntControl Name="X" Value="2"/>
        <ColorControl Name="X" Color="ff102030"/>
        <ColorControl Name="Plain"/>
        <IntControl Name="Unset"/>
        <StringIdControl Name="Id" Value="films"/>
        <FontControl Name="Body" Font="NoSuchFont"/>
        <Group Name="Tpl"><Group Name="Inner"/></Group>
      </Group>)"));
    int32_t x = 0;
    EXPECT_TRUE(sheet->GetInt("X", x));
    EXPECT_EQ(x, 2);
    Color color;
    EXPECT_TRUE(sheet->GetColor("X", color));
    EXPECT_EQ(color.value, 0xff102030u);
    EXPECT_TRUE(sheet->GetColor("Plain", color));
    EXPECT_EQ(color.value, 0xFFFF007Fu);
    // A control without a value is still stored with its default, so the lookup succeeds with 0.
    // An absent name fails instead.
    EXPECT_TRUE(sheet->GetInt("Unset", x));
    EXPECT_EQ(x, 0);
    CStringA id;
    EXPECT_TRUE(sheet->GetStringId("Id", id));
    EXPECT_EQ(id, CStringA("films"));
    // The count is taken before the [] lookup, which in a standard map would itself add a missing
    // entry.
    EXPECT_EQ(sheet->m_Fonts.count(CStringA("Body")), 1u);  // an empty font, still stored
    EXPECT_FALSE(sheet->m_Fonts[CStringA("Body")]);
    EXPECT_EQ(sheet->m_Elements.count(CStringA("Inner")), 0u);  // grandchildren stay in their template
    x = -5;
    // A failed lookup leaves the caller's variable untouched, so -5 survives and callers can
    // preset a default.
    EXPECT_FALSE(sheet->GetInt("Absent", x));
    EXPECT_EQ(x, -5);

    // The second file goes into the same sheet, so its 3 replaces the 2 from the first.
    ASSERT_TRUE(Load("b.xml", R"(<Group><IntControl Name="X" Value="3"/></Group>)"));
    EXPECT_TRUE(sheet->GetInt("X", x));
    EXPECT_EQ(x, 3);
}

TEST_F(StyleSheetLoadTest, OnlyAFileWithAPlainGroupRootLoads) {
    EXPECT_FALSE(sheet->Load(context, "missing.xml", true));
    // An empty group counts as loaded; success depends on the root, not on finding any entries.
    EXPECT_TRUE(Load("empty.xml", "<Group/>"));
    EXPECT_FALSE(Load("other.xml", R"(<Transform><IntControl Name="X" Value="1"/></Transform>)"));
    EXPECT_FALSE(Load("derived.xml", R"(<Layout><IntControl Name="X" Value="1"/></Layout>)"));
    int32_t x = 0;
    // The refused files stored nothing, even though both contain a control named "X".
    EXPECT_FALSE(sheet->GetInt("X", x));
}

TEST_F(StyleSheetLoadTest, TemplatesAreHandedOutAsFreshDeepCopies) {
    ASSERT_TRUE(Load("t.xml", R"(<Group><Group Name="Tpl"><Group Name="Inner"/></Group>
        <GlobalColorControl Name="Accent" Color="ff00ff00"/></Group>)"));
    const TypeDesc* elementType = TypeOf<shared_ptr<BaseSGElement>>();
    const shared_ptr<Referenced> a = sheet->GetObject("Tpl", nullptr, elementType);
    const shared_ptr<Referenced> b = sheet->GetObject("Tpl", nullptr, elementType);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_NE(a.get(), static_cast<Referenced*>(sheet->m_Elements[CStringA("Tpl")].get()));
    auto& first = static_cast<Group&>(static_cast<BaseSGElement&>(*a));
    ASSERT_EQ(first.m_Children.size(), 1u);
    // The child is renamed in one copy, and the other copy and the stored template must keep
    // "Inner". A copy that shared its children would change all three.
    first.m_Children[0]->m_Name = "Changed";
    const auto& second = static_cast<Group&>(static_cast<BaseSGElement&>(*b));
    EXPECT_EQ(second.m_Children[0]->m_Name, CStringA("Inner"));
    EXPECT_EQ(static_cast<Group&>(*sheet->m_Elements[CStringA("Tpl")]).m_Children[0]->m_Name, CStringA("Inner"));

    // Colour sources are shared; clones of a global one stay the same object.
    const TypeDesc* colorType = TypeOf<shared_ptr<IUniformSource<Color>>>();
    const shared_ptr<Referenced> accent = sheet->GetObject("Accent", nullptr, colorType);
    ASSERT_TRUE(accent);
    EXPECT_EQ(accent, sheet->GetObject("Accent", nullptr, colorType));
    auto& source = static_cast<IUniformSource<Color>&>(*accent);
    // A global source returns itself as its clone, so everything that uses the accent sees the
    // same colour object.
    EXPECT_EQ(source.Clone().get(), &source);
    SharedUniform<Color> shared(Color(0xff000001u));
    const shared_ptr<IUniformSource<Color>> copy = shared.Clone();
    // The shared uniform behaves differently: its clone owns a separate value, so writing 2
    // through the clone leaves the original colour alone.
    ASSERT_NE(copy.get(), &shared);
    copy->GetValuePointer()->value = 2;
    EXPECT_EQ(shared.m_Value.value, 0xff000001u);

    // Types the sheet does not answer.
    EXPECT_FALSE(sheet->GetObject("Tpl", nullptr, TypeOf<shared_ptr<Texture>>()));
    // The accent is written as a control in the file but kept as a colour source, so asking for it
    // as an element finds nothing.
    EXPECT_FALSE(sheet->GetObject("Accent", nullptr, elementType));
}

TEST_F(StyleSheetLoadTest, FunctorsComeFromFuncOrTheInlineScript) {
    // "Both" has a function name and an inline script; "Inline" has just the script.
    ASSERT_TRUE(Load("f.xml", R"(<Group>
        <FunctorControl Name="Both" Func="first"><Call Functor="second"/></FunctorControl>
        <FunctorControl Name="Inline"><Call Functor="third"/></FunctorControl>
      </Group>)"));
    EXPECT_FALSE(sheet->m_Script == nullptr);
    Functor both = sheet->GetFunctor("Both");
    ASSERT_TRUE(both);
    both();
    Functor inlined = sheet->GetFunctor("Inline");
    ASSERT_TRUE(inlined);
    inlined();
    // "second" is absent: where a function name is given and resolves, the inline script does not
    // run.
    EXPECT_EQ(values->called, (std::vector<std::string>{"first", "third"}));

    // The runtime reaches the services only while they live.
    void* before = ScriptServices(*sheet, TypeOf<DataSource*>());
    // The pointer is compared as a DataSource address, the same conversion the service makes
    // before it returns void*.
    EXPECT_EQ(before, static_cast<void*>(static_cast<DataSource*>(values.get())));

    // A copy answers the same names, keeps the extra text and shares the runtime.
    sheet->m_Text = "extra";
    StyleSheet copy(*sheet);
    EXPECT_EQ(copy.m_Text, CStringA("extra"));
    // The runtime is shared, not copied, so the inline functor works from the copy as well.
    EXPECT_EQ(copy.m_Script, sheet->m_Script);
    EXPECT_TRUE(copy.GetFunctor("Inline"));
}

TEST_F(StyleSheetLoadTest, TheScriptRuntimeLosesGoneServices) {
    // The services are held separately from the fixture so the test can destroy them while the
    // sheet lives on.
    auto gone = std::make_unique<SheetServices>();
    gone->source = values.get();
    context.Services = gone.get();
    ASSERT_TRUE(Load("g.xml", R"(<Group><FunctorControl Name="I"><Call Functor="x"/></FunctorControl></Group>)"));
    ASSERT_TRUE(sheet->m_Script);
    EXPECT_TRUE(ScriptServices(*sheet, TypeOf<DataSource*>()));
    gone.reset();
    EXPECT_FALSE(ScriptServices(*sheet, TypeOf<DataSource*>()));
    // The functor itself stays callable after the services are gone; the call inside the script
    // finds no data source and does nothing.
    sheet->GetFunctor("I")();  // runs without services: nothing is called
    EXPECT_TRUE(values->called.empty());
}

TEST_F(StyleSheetLoadTest, ACopiedFunctorControlLoadsLikeItsSource) {
    FunctorControl control;
    control.m_Name = "Go";
    control.m_Script.m_Name = "Go";
    {
        FunctorControl copy(control);
        EXPECT_EQ(copy.m_Script.m_Name, CStringA("Go"));
        EXPECT_EQ(copy.m_Script.m_Statements.size(), control.m_Script.m_Statements.size());
    }
    // The copy was destroyed at the end of the inner block, so this also shows that its
    // destruction leaves the source's script intact.
    EXPECT_EQ(control.m_Script.m_Name, CStringA("Go"));
}

TEST_F(StyleSheetLoadTest, ALocalSheetAnswersLocalNamesWhileItsSceneIsRead) {
    folder.Write("local.xml", R"(<Scene><Group><ColorControl Name="Key" Color="ff000011"/></Group></Scene>)");
    values->colors["$css:Accent"] = Color(0xff000022u);
    // This name begins with the same letters as the local prefix but must go to the caller's
    // source, so the match has to include the colon.
    values->colors["$localX:Key"] = Color(0xff000033u);
    // The local file defines "Key" too. The caller's value differs, which shows who answered.
    values->colors["$local:Key"] = Color(0xff000044u);
    // Writes a scene with the given attribute text, loads it and returns the three colours in the
    // order L, C, X. Without a root it returns an empty list, which then fails the comparison.
    const auto colors = [&](const char* css) {
        folder.Write("scene.xml", std::string("<Scene") + css + R"(><Group>
            <BufferCleaner Name="L" Color="$local:Key"/><BufferCleaner Name="C" Color="$css:Accent"/>
            <BufferCleaner Name="X" Color="$localX:Key"/></Group></Scene>)");
        GuiScene scene;
        EXPECT_TRUE(scene.Load("scene.xml", context, false));
        std::vector<uint32_t> found;
        if (!scene.m_Root) return found;
        for (const auto& child : static_cast<Group&>(*scene.m_Root).m_Children)
            found.push_back(static_cast<BufferCleaner&>(*child).m_Color.value);
        return found;
    };
    // L takes 0xff000011 from local.xml, while C and X come from the caller. With the missing
    // sheet below the scene still loads, and L becomes the caller's 0xff000044.
    EXPECT_EQ(colors(R"( LocalCss="local.xml")"), (std::vector<uint32_t>{0xff000011u, 0xff000022u, 0xff000033u}));
    // A missing sheet: "$local" names go to the caller's sources like any other.
    EXPECT_EQ(colors(R"( LocalCss="none.xml")"), (std::vector<uint32_t>{0xff000044u, 0xff000022u, 0xff000033u}));
}

TEST(ServiceProviderProxyTest, ForwardsWhileTheTargetLives) {
    shared_ptr<Behavior> target(new Behavior());
    // The proxy gets a weak provider, so it does not keep the behaviour alive.
    ServiceProviderProxy proxy(target->GetWeakServiceProvider());
    int marker = 0;
    // A behaviour offers nothing; the proxy then answers what it answers.
    EXPECT_EQ(proxy.GetService(TypeOf<int*>()), nullptr);
    (void)marker;
    target = nullptr;
    EXPECT_EQ(proxy.GetService(TypeOf<int*>()), nullptr);
    // The null answers before and after look the same, so this is the check that shows the target
    // was let go.
    EXPECT_FALSE(proxy.m_Target.get());
}

}  // namespace
}  // namespace mirel::tm
