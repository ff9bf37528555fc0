/*
 * Loads menu modifiers and menus from small XML scenes and checks what their contents, overviews
 * and overview targets hold afterwards. The fixture writes each scene to a scratch folder and
 * loads it with a factory whose services offer the application's data source, which a created
 * modifier takes over. Contents get their providers in a second step, ResolveContents, and the
 * data source notes the ids it was asked, so the tests can tell which entries reached it. Other
 * tests compare plain copies, which share objects, with clones, which duplicate the scene's
 * children, and check the order of written XML.
 */
#include "DataProvider/StockProviders.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/MenuModifier.h"
#include "Engine/Scene/GuiScene.h"
#include "Graphics/Appearance.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "SceneGraph/CloneController.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ScratchFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The application's data source: answers a provider for every id it knows
// and records the ids asked.
class Contents final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "Contents"; }
    const TypeDesc* GetType() const override { return TypeOf<SceneDataProvider>(); }
    using SceneDataProvider::GetType;
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override {
        // Noted before the name is compared, so ids without a provider are recorded too.
        asked.push_back(S(name));
        return name == TDesC8("Movies") ? movies : nullptr;
    }
    // One object for the whole test, so a resolved provider can be checked by identity.
    shared_ptr<SceneDataProvider> movies = make_shared<data_provider::Counter>();
    std::vector<std::string> asked;
};

// The loader's services plus the application's data source.
class AppServices final : public IServiceProvider {
public:
    void* GetService(const TypeDesc* type) override {
        // The cast comes before the pointer turns into void*, because the caller turns it back
        // into a DataSource* and the address of a base can differ from that of the whole object.
        // Every other type is passed on to the loader's services.
        if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(source);
        return load.GetService(type);
    }
    LoadServices load;
    // Not owned: whoever sets it keeps the object alive for as long as services are asked for.
    Contents* source = nullptr;
};

class MenuModifierTest : public ::testing::Test {
protected:
    // The factory takes the address of services, which is declared before it and so is built
    // earlier and destroyed later.
    MenuModifierTest() : contents(make_shared<Contents>()), factory(&services) {
        // Scenes here name graphics classes such as render surfaces, which have to be registered
        // before a load can create them.
        RegisterGraphicsObjects();
        services.source = contents.get();
        // The context holds this weakly; the fixture's own pointer is what keeps the values alive.
        context.Sources = weak_ptr<DataSource>(values.get());
        context.Files = folder.Filter();
        context.Factory = &factory;
        context.Services = &services;
    }

    template <class T>
    shared_ptr<T> Load(const std::string& xml) {
        // Each call overwrites the same file, so a scene has to be loaded before the next one is
        // written.
        folder.Write("file.xml", "<Scene>" + xml + "</Scene>");
        GuiScene scene;
        if (!scene.Load(TDesC8("file.xml"), context, false)) return nullptr;
        // The result is null both for a failed load and for a root of another type, which is why
        // callers test it before use.
        return dynamic_pointer_cast<T>(scene.m_Root);
    }

    ScratchFolder folder;
    shared_ptr<SceneValues> values = make_shared<SceneValues>();
    shared_ptr<Contents> contents;
    AppServices services;
    EngineObjectsFactory factory;
    SceneLoadContext context;
};

TEST_F(MenuModifierTest, ContentsOverviewsAndTheMenuPart) {
    // The contents cover three cases: an id the source knows, an own provider beside such an id,
    // and an unknown id. The overviews hold two of one type, to show which one a search returns,
    // and one with a source scene and components.
    auto modifier = Load<MenuModifier>(R"(<MenuModifier MenuName="Films" OnBack="back">
      <ComponentContent Name="list" DataType="movies" DataSourceId="Movies"/>
      <ComponentContent Name="own" DataSourceId="Movies" Width="2" PreviewContent="0"><Counter Name="mine"/></ComponentContent>
      <ComponentContent Name="none" DataSourceId="Unknown"/>
      <Overviews>
        <Overview Type="Left"><SourceMenu>1</SourceMenu></Overview>
        <Overview Type="left"><SourceMenu>2</SourceMenu></Overview>
        <Overview Type="bottom"><SourceScene Name="scene"><Group Name="inner"/></SourceScene>
          <SourceComponent><Component Name="a"/><Component Name="b"/></SourceComponent></Overview>
      </Overviews>
      <Group Name="child"/>
    </MenuModifier>)");
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(S(modifier->GetClassName()), "MenuModifier");
    EXPECT_EQ(modifier->m_MenuName, CString(u"Films"));
    EXPECT_TRUE(modifier->m_OnBack);
    ASSERT_EQ(modifier->m_Children.size(), 1u);  // contents and overviews are no children

    ASSERT_EQ(modifier->m_Contents.size(), 3u);
    const auto& list = modifier->m_Contents[0];
    EXPECT_EQ(S(list.m_Name), "list");
    EXPECT_EQ(S(list.m_DataType), "movies");
    // Width 4 and PreviewContent 1 are what an entry has when the XML leaves the attributes out.
    EXPECT_EQ(list.m_Width, 4);
    EXPECT_EQ(list.m_PreviewContent, 1);
    // Loading stores just the id; the provider stays null until ResolveContents.
    EXPECT_EQ(list.m_Provider, nullptr);
    // A reference into m_Contents that is read again after ResolveContents, which therefore has to
    // fill the entries in place.
    const auto& own = modifier->m_Contents[1];
    EXPECT_EQ(own.m_Width, 2);
    EXPECT_EQ(own.m_PreviewContent, 0);
    ASSERT_NE(own.m_Provider, nullptr);
    EXPECT_EQ(S(own.m_Provider->m_Name), "mine");

    // The factory gave the modifier the application's data source; an own
    // provider is kept and its id not asked.
    modifier->ResolveContents();
    EXPECT_EQ(modifier->m_Contents[0].m_Provider, contents->movies);
    EXPECT_EQ(S(modifier->m_Contents[1].m_Provider->m_Name), "mine");
    EXPECT_EQ(modifier->m_Contents[2].m_Provider, nullptr);
    // Two entries name "Movies" but it is asked once, as the second has its own provider. The
    // unknown id is asked as well and leaves its entry null.
    EXPECT_EQ(contents->asked, (std::vector<std::string>{"Movies", "Unknown"}));

    ASSERT_EQ(modifier->m_Overviews.size(), 3u);
    EXPECT_EQ(modifier->m_Overviews[0].m_Type, Overview::Left);  // "Left": not a word, reads as left
    Overview found;
    ASSERT_TRUE(modifier->FindOverview(Overview::Left, found));
    EXPECT_EQ(found.m_SourceMenu, 1);  // the first of the type
    ASSERT_TRUE(modifier->FindOverview(Overview::Bottom, found));
    EXPECT_EQ(found.m_Type, Overview::Bottom);
    // The result is a copy of the entry, yet its scene pointer leads to the same scene.
    EXPECT_EQ(found.m_SourceScene, modifier->m_Overviews[2].m_SourceScene);
    ASSERT_NE(found.m_SourceScene, nullptr);
    EXPECT_EQ(S(found.m_SourceScene->m_Name), "scene");
    EXPECT_EQ(found.m_SourceScene->m_Children.size(), 1u);
    ASSERT_EQ(found.m_SourceComponents.size(), 2u);
    EXPECT_EQ(S(found.m_SourceComponents[1].m_Name), "b");
    EXPECT_FALSE(modifier->FindOverview(Overview::Top, found));
    EXPECT_EQ(found.m_Type, Overview::Bottom);  // unchanged

    // A copy shares providers and scenes.
    auto copy = dynamic_pointer_cast<MenuModifier>(modifier->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_Contents[1].m_Provider, own.m_Provider);
    EXPECT_EQ(copy->m_Overviews[2].m_SourceScene, modifier->m_Overviews[2].m_SourceScene);
    // Cloning goes deeper than Copy: the child groups become new objects, while the providers are
    // still shared with the original.
    CloneController controller;
    auto clone = dynamic_pointer_cast<MenuModifier>(controller.CloneScene(modifier));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->m_Children[0], modifier->m_Children[0]);
    EXPECT_EQ(clone->m_Contents[1].m_Provider, own.m_Provider);
}

TEST_F(MenuModifierTest, WithoutADataSourceContentsStayEmpty) {
    MenuModifier modifier;
    modifier.m_Contents.resize(1);
    modifier.m_Contents[0].m_DataSourceId = "Movies";
    // Built directly and not by the factory, the modifier has no data source, and resolving must
    // leave the entry as it is.
    modifier.ResolveContents();
    EXPECT_EQ(modifier.m_Contents[0].m_Provider, nullptr);
    {
        // The only owner goes at the end of the block, so the weak pointer was set but has
        // expired. That is a different case from one never set, and it must end the same way.
        auto gone = make_shared<Contents>();
        modifier.m_DataSource = weak_ptr<DataSource>(gone.get());
    }
    modifier.ResolveContents();
    EXPECT_EQ(modifier.m_Contents[0].m_Provider, nullptr);
}

TEST(MenuModifier, WrittenContentsOverviewsThenTheMenuPart) {
    MenuModifier modifier;
    modifier.m_Contents.resize(1);
    modifier.m_Contents[0].m_Name = "list";
    modifier.m_Contents[0].m_Provider = make_shared<data_provider::Counter>();
    modifier.m_Overviews.resize(1);
    modifier.m_Overviews[0].m_Type = Overview::Bottom;
    modifier.m_Overviews[0].m_SourceMenu = 1;
    // The menu part is filled too, so its place after the overviews can be checked.
    modifier.m_MenuData.m_Provider = make_shared<data_provider::Counter>();
    modifier.AddChild(make_shared<Group>());
    const std::string xml = WriteXml(modifier, "MenuModifier");
    size_t at = 0;
    for (const char* part : {"<ComponentContent Name=\"list\" DataType=\"\" DataSourceId=\"\" PreviewContent=\"1\" Width=\"4\"",
                             "<Counter", "<Overviews", "<Overview Type=\"bottom\"", "<SourceMenu>1</SourceMenu>",
                             "<MenuData>", "<Group"}) {
        const size_t found = xml.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " in order in\n" << xml;
        // The next search starts where this part was found, so a part written too early is missed
        // and fails the test. "<Overview Type" can't match inside "<Overviews", where an "s"
        // follows instead of a space.
        at = found;
    }
}

TEST(OverviewType, WordsAreExact) {
    // Case and spaces count. A text that is no exact word gives 0, the value of "left", so the
    // result alone doesn't tell a real "left" from an unknown word.
    const std::pair<const char*, int32_t> reads[] = {{"left", 0}, {"right", 1}, {"top", 2},  {"bottom", 3},
                                                     {"Left", 0}, {"RIGHT", 0}, {"", 0},     {"top ", 0}};
    for (const auto& [text, value] : reads) EXPECT_EQ(Overview::TypeFromText(text), value) << text;
    EXPECT_EQ(S(Overview::TypeToText(3)), "bottom");
    // Just above and just below the range 0 to 3.
    EXPECT_EQ(S(Overview::TypeToText(4)), "Unknown");
    EXPECT_EQ(S(Overview::TypeToText(-1)), "Unknown");
}

TEST_F(MenuModifierTest, OverviewTargetsOfAMenu) {
    auto menu = Load<MenuInfo>(R"(<Menu>
      <OverviewTargets>
        <OverviewTarget Type="right"><Appearance Name="look"/><RenderTarget Name="rt"/></OverviewTarget>
        <OverviewTarget Type="top"><Appearance/><RenderTarget>
          <Target ClassName="AbsoluteRenderSurface" Width="64" Height="32"/><Content><Group Name="inner"/></Content>
          <LogicalSize>640 360</LogicalSize></RenderTarget></OverviewTarget>
      </OverviewTargets>
    </Menu>)");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->m_OverviewTargets.size(), 2u);
    const OverviewTarget& right = menu->m_OverviewTargets[0];
    EXPECT_EQ(right.m_Type, Overview::Right);
    ASSERT_NE(right.m_Appearance, nullptr);
    EXPECT_EQ(S(right.m_Appearance->m_Name), "look");
    ASSERT_NE(right.m_RenderTarget, nullptr);
    EXPECT_EQ(S(right.m_RenderTarget->m_Name), "rt");
    // -1 in both directions is the value when the XML gives no logical size.
    EXPECT_EQ(right.m_RenderTarget->m_LogicalSize, (TVec2<int32_t>{-1, -1}));
    const shared_ptr<RenderTarget> top = menu->m_OverviewTargets[1].m_RenderTarget;
    EXPECT_EQ(top->m_LogicalSize, (TVec2<int32_t>{640, 360}));
    // Overview targets live in their own list, so they are not drawn or searched as children of
    // the menu.
    EXPECT_TRUE(menu->m_Children.empty());

    // A clone of the render target draws into a duplicate of its surface; a plain copy shares it.
    ASSERT_NE(dynamic_cast<AbsoluteRenderSurface*>(top->m_Target.get()), nullptr);
    // The group inside the Content element ends up as a child of the render target.
    ASSERT_EQ(top->m_Children.size(), 1u);
    // The copy lives until the end of this statement, so its surface is compared on the spot.
    EXPECT_EQ(static_cast<RenderTarget&>(*top->Copy()).m_Target, top->m_Target);
    CloneController controller;
    auto clone = dynamic_pointer_cast<RenderTarget>(controller.CloneScene(top));
    ASSERT_NE(clone, nullptr);
    auto* surface = dynamic_cast<AbsoluteRenderSurface*>(clone->m_Target.get());
    ASSERT_NE(surface, nullptr);
    // A new surface of the same 64 x 32 size, so drawing through the clone leaves the original's
    // picture alone.
    EXPECT_NE(clone->m_Target, top->m_Target);
    EXPECT_EQ(surface->m_Width, 64);
    EXPECT_EQ(surface->m_Height, 32);
    EXPECT_EQ(clone->m_LogicalSize, top->m_LogicalSize);
    ASSERT_EQ(clone->m_Children.size(), 1u);
    EXPECT_NE(clone->m_Children[0], top->m_Children[0]);

    // The capture has to start before the load, since the warning is written while the XML is
    // read.
    LogCapture log;
    auto wrong = Load<MenuInfo>(R"(<Menu><OverviewTargets><OverviewTarget><Group/></OverviewTarget></OverviewTargets></Menu>)");
    ASSERT_NE(wrong, nullptr);
    // An element of the wrong class is reported and dropped, but the load succeeds and the target
    // stays in the list with both pointers null.
    ASSERT_EQ(wrong->m_OverviewTargets.size(), 1u);
    EXPECT_EQ(wrong->m_OverviewTargets[0].m_Appearance, nullptr);
    EXPECT_EQ(wrong->m_OverviewTargets[0].m_RenderTarget, nullptr);
    const auto lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "W: OverviewTarget: not an appearance: Group"), lines.end())
        << ::testing::PrintToString(lines);

    auto copy = dynamic_pointer_cast<MenuInfo>(menu->Copy());
    // A plain copy of the menu shares the targets' objects, as it does for a modifier's scenes.
    EXPECT_EQ(copy->m_OverviewTargets[0].m_Appearance, right.m_Appearance);
    EXPECT_EQ(copy->m_OverviewTargets[0].m_RenderTarget, right.m_RenderTarget);
}

TEST(MenuModifierFactory, CreatedUnderTheElementBaseAndItsOwn) {
    auto source = make_shared<Contents>();
    AppServices services;
    services.source = source.get();
    // The same class name is registered under two bases, and both must give a modifier.
    for (const TypeDesc* base : {TypeOf<BaseSGElement>(), TypeOf<MenuModifier>()}) {
        auto modifier = dynamic_pointer_cast<MenuModifier>(CreateObjectByClassName("MenuModifier", base, &services));
        ASSERT_NE(modifier, nullptr) << base->name;
        EXPECT_EQ(modifier->m_DataSource.get(), source.get());
        // Without services there is nowhere to get a data source from, so the modifier is created
        // with none.
        auto bare = dynamic_pointer_cast<MenuModifier>(CreateObjectByClassName("MenuModifier", base));
        ASSERT_NE(bare, nullptr);
        EXPECT_EQ(bare->m_DataSource.get(), nullptr);
    }
    // A lookup needs name and base to match: the same name under a base it wasn't registered for
    // gives null.
    EXPECT_EQ(CreateObjectByClassName("MenuModifier", TypeOf<SceneDataProvider>()), nullptr);
}

}  // namespace
}  // namespace mirel::tm
