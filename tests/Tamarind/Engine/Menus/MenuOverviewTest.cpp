// Overview previews: rendering a render target into its texture, attaching
// content to an overview target, and the preview menus a menu makes of its
// neighbours. Drawn with the GL renderer on a headless (surfaceless) context.

#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Menus/OverviewRecords.h"
#include "Engine/Styles/StyleSheet.h"
#include "GLCommon/GLRenderer.h"
#include "GLCommon/GlTexture2D.h"
#include "Graphics/Appearance.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Material.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/MenuParts.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// A menu data provider that records the objects asked of it.
class InitProbe final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "OverviewInitProbe"; }
    const TypeDesc* GetType() const override { return nullptr; }
    TDesC8 GetType() override { return "OverviewInitProbe"; }
    void Serialize(ISerializator&) override {}
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider*, const TypeDesc*) override {
        // A full load would ask for "Init" here; the preview test expects this list to stay empty.
        asked.push_back(S(name));
        return nullptr;
    }
    // Static because the XML loader creates the probe and the test never gets hold of the object.
    // The fixture clears it for each test.
    static inline std::vector<std::string> asked;
};

// An application data source that answers "$css:" names from a style sheet.
class CssSource final : public DataSource {
public:
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) override {
        // The prefix has five characters, so shorter names are turned away before the first five
        // are taken. "$css:RenderTargetRight" is then looked up in the sheet as
        // "RenderTargetRight".
        if (name.Length() < 5 || name.Left(5) != TDesC8("$css:")) return nullptr;
        return css->GetObject(name.Mid(5), services, type);
    }
    shared_ptr<StyleSheet> css = tm::make_shared<StyleSheet>();
};

// Offers the data source and answers null for every other service. It hands out the address of its
// own member, so it has to outlive its use as the application's provider.
class StandInApplication final : public IServiceProvider {
public:
    void* GetService(const TypeDesc* type) override {
        return type == TypeOf<DataSource*>() ? static_cast<DataSource*>(&source) : nullptr;
    }
    CssSource source;
};

class MenuOverviewTest : public ::testing::Test {
protected:
    MenuOverviewTest() {
        // A fixture is built for each test, but class registration is global, so the static makes
        // it run once per process.
        static const bool registered = [] {
            RegisterGraphicsObjects();
            RegisterObjectClass<SceneDataProvider, InitProbe>("OverviewInitProbe");
            return true;
        }();
        (void)registered;
        RegisterMenuParts();
        // Both lists are static and would otherwise still hold the parts and names of the test
        // before.
        PartMaker::made.clear();
        InitProbe::asked.clear();
        app.renderer = gl.renderer;
        // Deliberately unlike the 8 x 8 render targets, so a layout result shows which of the two
        // sizes was used.
        app.resolution.LogicalSize = TVec2<int32_t>(40, 30);
    }
    // Parts left in the static list would live on past the renderer and the application. This body
    // runs before those members are destroyed.
    ~MenuOverviewTest() override { PartMaker::made.clear(); }

    // A render target drawing into an 8 x 8 surface: a red clear, then a "Root" group.
    shared_ptr<RenderTarget> Target() {
        shared_ptr<RenderTarget> target(new RenderTarget());
        target->m_Target = gl.renderer->CreateRenderSurface(8, 8, SPF_R8G8B8A8);
        target->m_LogicalSize = TVec2<int32_t>(8, 8);
        shared_ptr<BufferCleaner> cleaner(new BufferCleaner());
        cleaner->m_Flags = ClearParams::kColor;
        cleaner->m_Color = Color(0xFF0000FFu);
        // The clear goes in first so that it comes before anything drawn under Root; the other way
        // round it would wipe that content.
        target->AddChild(cleaner);
        shared_ptr<Group> root = Group::Create();
        root->m_Name = "Root";
        target->AddChild(root);
        return target;
    }
    static shared_ptr<Group> RootOf(const shared_ptr<RenderTarget>& target) {
        return SGConvert<Group>(FindElementByName(shared_ptr<BaseSGElement>(target), "Root"));
    }
    // Gives an empty pointer when the menu has no such port. "left" looks for "OverviewPort_left".
    static shared_ptr<Group> Port(Menu& menu, const char* side) {
        return SGConvert<Group>(
            FindElementByName(shared_ptr<BaseSGElement>(menu.GetMenuInfo()), CStringA("OverviewPort_") + TDesC8(side)));
    }
    void Write(const std::string& name, const std::string& body) { app.folder.Write(name, "<Scene>" + body + "</Scene>"); }

    // Declared before app, so the context exists before anything uses it and goes away last.
    HeadlessGL gl{16, 16};
    MenuApplication app;
};

// ---- Rendering into a texture ----

TEST_F(MenuOverviewTest, RenderToTextureDrawsIntoTheSurfaceAndSetsTheDefaultFilters) {
    // The renderer's defaults are changed before the render, because the resulting texture is
    // expected to take them over.
    TextureParameters defaults = gl.renderer->GetDefaultTextureParameters();
    defaults.MinFilter = TextureParameters::kMinNearest;
    defaults.MagFilter = TextureParameters::kMagNearest;
    gl.renderer->SetDefaultTextureParameters(defaults);
    shared_ptr<RenderTarget> target = Target();
    shared_ptr<Texture2D> surfaceTexture;
    target->m_Target->GetTexture(surfaceTexture);

    shared_ptr<Texture2D> texture = RenderToTexture(*gl.renderer, *target);
    ASSERT_TRUE(texture);
    // The result is the surface's own texture, not a copy of it.
    EXPECT_EQ(texture.get(), surfaceTexture.get());
    auto* gl2d = dynamic_cast<GlTexture2D*>(texture.get());
    ASSERT_NE(gl2d, nullptr);
    EXPECT_EQ(gl2d->GetParameters().MinFilter, TextureParameters::kMinNearest);
    EXPECT_EQ(gl2d->GetParameters().MagFilter, TextureParameters::kMagNearest);
    // Four bytes a pixel, so an 8 x 8 texture takes 8 * 8 * 4 = 256 bytes, all zero at first. Root
    // is empty, so a byte that is not zero afterwards comes from the clear.
    std::vector<uint8_t> pixels(size_t(texture->m_Width) * texture->m_Height * 4);
    texture->ReadPixels(0, pixels.data());
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b != 0; }));
}

TEST_F(MenuOverviewTest, DefaultRenderTargetIsTheStyleSheetsSceneForTheType) {
    StandInApplication standIn;
    for (const char* name : {"RenderTargetRight", "RenderTargetLeft", "DefaultRenderTarget"}) {
        shared_ptr<Group> scene = Group::Create();
        scene->m_Name = name;
        // Each scene carries its key as its name, so the name of the result tells which entry was
        // chosen.
        standIn.source.css->m_Elements[CStringA(name)] = scene;
    }
    SetApplicationServiceProvider(&standIn);
    const std::pair<int32_t, const char*> cases[] = {
        {0, "RenderTargetRight"}, {1, "RenderTargetLeft"}, {2, "DefaultRenderTarget"}, {-1, "DefaultRenderTarget"}};
    for (const auto& [type, name] : cases) {
        SCOPED_TRACE(type);
        OverviewTarget target;
        target.m_Type = type;
        const shared_ptr<BaseSGElement> found = target.GetDefaultRenderTarget(nullptr);
        ASSERT_TRUE(found);
        EXPECT_EQ(S(found->m_Name), name);
    }
    // The provider is set by address, so the fixture's application goes back in before standIn
    // goes out of scope.
    SetApplicationServiceProvider(&app);
}

TEST_F(MenuOverviewTest, AttachLaysOutAtTheLogicalSizeRendersAndSetsTheSampler) {
    OverviewTarget target;
    target.m_RenderTarget = Target();
    target.m_Appearance = shared_ptr<Appearance>(new Appearance());
    // The rendered texture is handed over through the material's uniforms, so the appearance needs
    // a material beforehand.
    target.m_Appearance->m_Material = tm::make_shared<Material>();
    shared_ptr<Layout> content(new Layout());

    target.Attach(content, nullptr);
    const shared_ptr<Group> root = RootOf(target.m_RenderTarget);
    ASSERT_EQ(root->m_Children.size(), 1u);
    EXPECT_EQ(root->m_Children[0].get(), static_cast<BaseSGElement*>(content.get()));
    // The content is laid out at the application's logical size of 40 x 30, not at the render
    // target's 8 x 8.
    EXPECT_EQ(content->LocalBox.max.x, 40.0f);
    EXPECT_EQ(content->LocalBox.max.y, 30.0f);
    shared_ptr<Texture2D> surfaceTexture;
    target.m_RenderTarget->m_Target->GetTexture(surfaceTexture);
    const variant sampler = target.m_Appearance->m_Material->GetUniformValue("sampler");
    ASSERT_FALSE(sampler.IsEmpty());
    // The material samples the surface's texture directly, so a later render into the surface
    // shows without setting the uniform again.
    EXPECT_EQ(variant_cast<shared_ptr<Texture>>(sampler).get(), static_cast<Texture*>(surfaceTexture.get()));
}

TEST_F(MenuOverviewTest, AttachWithoutTargetOrRootLogsAndAttachesNothing) {
    OverviewTarget target;  // no render target, and the application's sheet has none
    target.m_Appearance = shared_ptr<Appearance>(new Appearance());
    target.m_Appearance->m_Material = tm::make_shared<Material>();
    LogCapture log;
    target.Attach(Group::Create(), nullptr);
    // The type was never set, and the message says "left", the value a new target starts with.
    EXPECT_TRUE(log.Contains("W: OverviewTarget::Attach: no render target for left")) << log.Text();

    shared_ptr<RenderTarget> rootless(new RenderTarget());
    rootless->m_Target = gl.renderer->CreateRenderSurface(8, 8, SPF_R8G8B8A8);
    // The second case gets past the first check: there is a render target with a surface, but no
    // group to put the content in.
    target.m_RenderTarget = rootless;
    target.Attach(Group::Create(), nullptr);
    EXPECT_TRUE(log.Contains("W: OverviewTarget::Attach: the render target has no Root group")) << log.Text();
    // Content is not hung on the render target itself when Root is missing.
    EXPECT_TRUE(rootless->m_Children.empty());
    // Neither failed call got as far as setting a texture.
    EXPECT_TRUE(target.m_Appearance->m_Material->GetUniformValue("sampler").IsEmpty());
}

// ---- Preview menus ----

class MenuPreviewTest : public MenuOverviewTest {
protected:
    // The previewing menu: a left target, the navigation given, an existing left port.
    void WriteMain(const char* navigation) {
        Write("main.xml", std::string("<Menu LeftMenu=\"") + navigation + R"(">
            <OverviewTargets><OverviewTarget Type="left"><Appearance Name="look"/></OverviewTarget></OverviewTargets>
            <Group Name="OverviewPort_left"/><Group Name="body"/></Menu>)");
    }
    void WritePreview(int sourceMenu) {
        // The provider and the sub-menu are there to be left alone: a full load would ask the
        // probe for "Init" and make a component of "sub", and the preview must do neither.
        // PartMaker gives one component to follow.
        Write("Next.xml", R"(<Menu><MenuData><OverviewInitProbe/></MenuData>
            <PartMaker Name="list"/><Group><Menu Name="sub"/></Group></Menu>)");
        // The overview is of type right because the previewing menu's target is a left one. The
        // number decides whether the preview's own menu joins the source scene in the picture.
        Write("NextSkin.xml", R"(<MenuModifier><Overviews><Overview Type="right">
            <SourceScene Name="src"/><SourceMenu>)" + std::to_string(sourceMenu) +
                                  "</SourceMenu></Overview></Overviews></MenuModifier>");
    }
    shared_ptr<Menu> LoadMain() {
        shared_ptr<Menu> menu(new Menu("main.xml"));
        EXPECT_TRUE(menu->Reload(app.GetLoadContext()));
        return menu;
    }

    // Held by the fixture so that a test can look into Root after the load. Target() needs the
    // renderer, which the base class has set up by then.
    shared_ptr<RenderTarget> rendered = Target();
};

TEST_F(MenuPreviewTest, ALeftTargetPreviewsTheLeftNeighbourAndItsChangesMoveThePort) {
    app.values->objects["$css:RenderTargetRight"] = rendered;  // the default target of a left one
    // Of the five parts split by ':', the fourth becomes the preview's source and the fifth its
    // skin, as checked below.
    WriteMain("a:b:c:Next.xml:NextSkin.xml");
    WritePreview(0);
    LogCapture log;
    shared_ptr<Menu> menu = LoadMain();

    ASSERT_EQ(menu->GetOverviewMenus().count(0u), 1u);
    const shared_ptr<Menu> preview = menu->GetOverviewMenus().at(0u);
    EXPECT_EQ(S(preview->GetSource()), "Next.xml");
    EXPECT_EQ(S(preview->GetSkin()), "NextSkin.xml");
    EXPECT_TRUE(log.Contains("I: Menu::ReloadOverviewMode Next.xml")) << log.Text();
    // The lighter load: no focus, no sub-menus, no "Init".
    EXPECT_FALSE(preview->GetFocusGroup());
    EXPECT_FALSE(preview->FindChildComponent("sub"));
    EXPECT_TRUE(InitProbe::asked.empty());

    ASSERT_EQ(PartMaker::made.size(), 1u);
    const shared_ptr<PartComponent> list = PartMaker::made[0];
    ASSERT_EQ(list->overviews.size(), 1u);
    EXPECT_EQ(list->overviews[0].Enabled, 1);
    // The component is told the side of the preview's overview, which is opposite to that of the
    // target.
    EXPECT_EQ(list->overviews[0].Type, int32_t(Overview::Right));

    // The source scene alone went to the target's "Root"; the missing right port was appended.
    const shared_ptr<Group> root = RootOf(rendered);
    ASSERT_EQ(root->m_Children.size(), 1u);
    // Root gets a wrapping group, and the source scene is that group's first child. With
    // SourceMenu 0 nothing else is asked for.
    EXPECT_EQ(S(dynamic_cast<Group&>(*root->m_Children[0]).m_Children.at(0)->m_Name), "src");
    const shared_ptr<MenuInfo> record = menu->GetMenuInfo();
    EXPECT_EQ(S(record->m_Children.back()->m_Name), "OverviewPort_right");
    const shared_ptr<Appearance> look = record->m_OverviewTargets[0].m_Appearance;
    // At first the appearance hangs in the port opposite to the target's side, and the port that
    // was already in the XML stays empty.
    ASSERT_EQ(Port(*menu, "right")->m_Children.size(), 1u);
    EXPECT_EQ(Port(*menu, "right")->m_Children[0].get(), static_cast<BaseSGElement*>(look.get()));
    EXPECT_TRUE(Port(*menu, "left")->m_Children.empty());

    // A copy of the function, since it is called again after the menu is released.
    const ProviderFunction changed = list->overviews[0].Callback;
    changed(nullptr);
    ASSERT_EQ(Port(*menu, "left")->m_Children.size(), 1u);
    EXPECT_EQ(Port(*menu, "left")->m_Children[0].get(), static_cast<BaseSGElement*>(look.get()));
    // The change attached the content once more, so Root goes from one child to two while the
    // appearance turns up in the left port.
    EXPECT_EQ(root->m_Children.size(), 2u);

    // This drops the test's pointer to the previewing menu. The callback must notice that the menu
    // is gone, and Root, still held by the test, keeps its two children.
    menu.reset();
    changed(nullptr);  // the previewing menu is gone: nothing happens
    EXPECT_EQ(root->m_Children.size(), 2u);
}

TEST_F(MenuPreviewTest, SourceMenuOneAddsThePreviewsDescription) {
    app.values->objects["$css:RenderTargetRight"] = rendered;
    WriteMain("a:b:c:Next.xml:NextSkin.xml");
    WritePreview(1);
    shared_ptr<Menu> menu = LoadMain();
    const shared_ptr<Group> root = RootOf(rendered);
    ASSERT_EQ(root->m_Children.size(), 1u);
    const Group& content = dynamic_cast<Group&>(*root->m_Children[0]);
    // The source scene comes first and the preview's menu record second, so the order of drawing
    // is scene, then menu.
    ASSERT_EQ(content.m_Children.size(), 2u);
    EXPECT_EQ(content.m_Children[1].get(),
              static_cast<BaseSGElement*>(menu->GetOverviewMenus().at(0u)->GetMenuInfo().get()));
}

TEST_F(MenuPreviewTest, AnEmptySkinPartGivesNoPreview) {
    app.values->objects["$css:RenderTargetRight"] = rendered;
    // The text ends with ':', so the fifth part is present but empty. That means no preview at
    // all, not a preview without a skin.
    WriteMain("a:b:c:Next.xml:");
    WritePreview(0);
    shared_ptr<Menu> menu = LoadMain();
    EXPECT_TRUE(menu->GetOverviewMenus().empty());
    EXPECT_TRUE(RootOf(rendered)->m_Children.empty());
    // The missing port is not added when there is no preview to show in it.
    EXPECT_FALSE(Port(*menu, "right"));
}

TEST_F(MenuPreviewTest, OverviewModeRestoresFromThePendingSporeButKeepsIt) {
    WritePreview(0);
    shared_ptr<DefaultMenuSpore> spore = tm::make_shared<DefaultMenuSpore>();
    Component::ComponentInfo info;
    // The name has to equal that of the PartMaker in Next.xml, because the saved entry is matched
    // to its component by name.
    info.Name = "list";
    info.Parameters = {{"Page", "2"}};
    spore->m_Components = {info};
    shared_ptr<Menu> preview(new Menu("Next.xml", "NextSkin.xml"));
    // The spore has to be set before the load, as components are restored while they are being
    // added.
    preview->SetSpore(spore);
    const SceneLoadContext context = app.GetLoadContext();
    ASSERT_TRUE(preview->ReloadOverviewMode(OverviewContext{context, Overview::Left, ProviderFunction()}));
    // The menu still holds the same spore afterwards, ready for a later full load.
    EXPECT_EQ(preview->GetPendingSpore().get(), static_cast<ComponentsMenuSpore*>(spore.get()));
    // Taken when the component was added (the entry leaves), not again in overview mode.
    ASSERT_EQ(PartMaker::made.size(), 1u);
    // Exactly one restore: a second pass in overview mode would make it two.
    EXPECT_EQ(PartMaker::made[0]->restored.size(), 1u);
    // The side given in the context reaches the component as it is. Crossing left and right is
    // done by the previewing menu, which isn't involved here.
    EXPECT_EQ(PartMaker::made[0]->overviews.at(0).Type, int32_t(Overview::Left));

    shared_ptr<Menu> missing(new Menu("absent.xml"));
    LogCapture log;
    // A file that can't be read gives false and a log line, with no exception for the caller to
    // handle.
    EXPECT_FALSE(missing->ReloadOverviewMode(OverviewContext{context, Overview::Left, ProviderFunction()}));
    EXPECT_TRUE(log.Contains("I: Error: Menu (absent.xml) can not be loaded.")) << log.Text();
}

}  // namespace
}  // namespace mirel::tm
