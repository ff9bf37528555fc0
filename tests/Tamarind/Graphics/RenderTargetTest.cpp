/*
 * Follows RenderTarget through its life as a scene node: made by the registry, read from XML and
 * written back, searched as a group, and cloned with a surface of its own. Only the last test
 * needs a GL context, since it draws into a surface and reads the pixels back; the others work on
 * descriptions and node structure.
 */
#include "GLCommon/GLRenderSurface.h"
#include "GLCommon/GLRenderer.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Texture.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Strings = std::vector<std::string>;

class RenderTargetTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this registration is repeated within one
    // process and has to tolerate that.
    RenderTargetTest() { RegisterGraphicsObjects(); }

    // Gives null when the root element is of another type, so callers check the result first. The
    // returned pointer keeps the element alive after the local SceneRoot is gone.
    shared_ptr<RenderTarget> Read(const std::string& xml) {
        SceneRoot scene;
        ReadXml(xml, "Scene", scene, factory);
        return dynamic_pointer_cast<RenderTarget>(scene.root);
    }

    SceneRegistryFactory factory;
};

TEST_F(RenderTargetTest, TheRegistryMakesTargetsAsElementsAndSurfacesForAnyType) {
    EXPECT_NE(dynamic_cast<RenderTarget*>(CreateSceneGraphObject("RenderTarget", TypeOf<BaseSGElement>()).get()),
              nullptr);
    // The requested type matters for an element: a RenderTarget is no Layout, so the answer is
    // null. The surfaces below are made whatever type is asked for.
    EXPECT_EQ(CreateSceneGraphObject("RenderTarget", TypeOf<Layout>()), nullptr);
    for (const TypeDesc* type : {TypeOf<RenderSurface>(), TypeOf<BaseSGElement>(), TypeOf<Layout>()}) {
        SCOPED_TRACE(type->name);
        const shared_ptr<Referenced> absolute = CreateSceneGraphObject("AbsoluteRenderSurface", type);
        const shared_ptr<Referenced> empty = CreateSceneGraphObject("EmptyRenderSurface", type);
        ASSERT_NE(dynamic_cast<AbsoluteRenderSurface*>(absolute.get()), nullptr);
        ASSERT_NE(dynamic_cast<EmptyRenderSurface*>(empty.get()), nullptr);
        // The caller holds the only reference, so the registry keeps none for itself.
        EXPECT_EQ(absolute->GetRefCount(), 1);
    }
    // Native surfaces have no entry in the registry, so a scene file cannot name one.
    EXPECT_EQ(CreateSceneGraphObject("GlRenderSurface", TypeOf<RenderSurface>()), nullptr);
}

TEST_F(RenderTargetTest, ReadFromXmlAndWrittenBackTheSame) {
    const std::string xml =
        "<Scene><RenderTarget Name=\"preview\"><Target ClassName=\"AbsoluteRenderSurface\" Width=\"512\" "
        "Height=\"256\" PixelFormat=\"R8G8B8A8\"/><Content ArraySize=\"2\"><Group Name=\"a\"/><Layout Name=\"b\" "
        "Type=\"top_bottom\"/></Content><LogicalSize>1280 720</LogicalSize></RenderTarget></Scene>";
    const shared_ptr<RenderTarget> target = Read(xml);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->m_Name, CStringA("preview"));
    // A missing target becomes a null surface here, which the next line reports instead of
    // crashing.
    AbsoluteRenderSurface* surface = target->m_Target ? target->m_Target->AsAbsolute() : nullptr;
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->m_Width, 512);
    EXPECT_EQ(surface->m_Height, 256);
    EXPECT_EQ(surface->m_PixelFormat, SPF_R8G8B8A8);
    ASSERT_EQ(target->m_Children.size(), 2u);
    EXPECT_EQ(target->m_Children[0]->m_Name, CStringA("a"));
    EXPECT_NE(dynamic_cast<Layout*>(target->m_Children[1].get()), nullptr);
    EXPECT_EQ(target->m_LogicalSize, TVec2<int32_t>(1280, 720));

    SceneRoot scene;
    scene.root = target;
    const std::string written = WriteXml(scene, "Scene");
    // Written with the same keys: the target's class by "ClassName", the children in "Content".
    for (const char* piece : {"<Target ClassName=\"AbsoluteRenderSurface\" Width=\"512\" Height=\"256\" "
                              "PixelFormat=\"R8G8B8A8\"/>",
                              "<Content ArraySize=\"2\">", "<LogicalSize>1280 720</LogicalSize>"})
        EXPECT_NE(written.find(piece), std::string::npos) << written;
    const shared_ptr<RenderTarget> again = Read(written);
    ASSERT_NE(again, nullptr);
    SceneRoot second;
    second.root = again;
    // Compared with the first output and not with the input text: the writer may lay out the XML
    // differently, but reading its own output and writing again must change nothing.
    EXPECT_EQ(WriteXml(second, "Scene"), written);
}

// -1 in both components marks a logical size that was not given, as distinct from a real size.
TEST_F(RenderTargetTest, WithoutLogicalSizeItKeepsMinusOne) {
    const shared_ptr<RenderTarget> target =
        Read("<Scene><RenderTarget><Target ClassName=\"EmptyRenderSurface\"/></RenderTarget></Scene>");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->m_LogicalSize, TVec2<int32_t>(-1, -1));
    ASSERT_NE(target->m_Target, nullptr);
    EXPECT_NE(target->m_Target->AsEmpty(), nullptr);
    EXPECT_EQ(target->m_Target->AsAbsolute(), nullptr);
    EXPECT_TRUE(target->m_Children.empty());
}

TEST_F(RenderTargetTest, WalkersSearchesAndCastsSeeItsChildren) {
    shared_ptr<RenderTarget> target(new RenderTarget());
    target->m_Name = CStringA("rt");
    shared_ptr<Group> child(new Group());
    child->m_Name = CStringA("child");
    target->AddChild(child);
    shared_ptr<Group> root(new Group());
    root->AddChild(target);

    // The path names the target and then its child, separated by a colon, so the search has to
    // descend through the target.
    EXPECT_EQ(FindElementByName(root, "rt:child").get(), child.get());
    EXPECT_EQ(SGConvert<Group>(target).get(), target.get());
    EXPECT_EQ(SGConvert<RenderTarget>(target).get(), target.get());
    EXPECT_EQ(SGConvert<RenderTarget>(child).get(), nullptr);
    // Searched once before any layout exists, so the later hit can come only from the one added
    // inside the target. A second visitor is used so that it starts with Found unset.
    FindFirstOfVisitor<Layout> none;
    root->Accept(none);
    EXPECT_FALSE(none.Found);
    target->AddChild(shared_ptr<Layout>(new Layout()));
    FindFirstOfVisitor<Layout> finder;
    root->Accept(finder);
    EXPECT_TRUE(finder.Found);
}

TEST_F(RenderTargetTest, ACloneDrawsIntoItsOwnSurfaceAndAPlainCopySharesIt) {
    // Declared first and so destroyed last: the surfaces and nodes created below go while the
    // context still exists.
    HeadlessGL gl(16, 16);
    GLRenderer& r = *gl.renderer;
    shared_ptr<RenderTarget> source(new RenderTarget());
    source->m_Target = r.CreateRenderSurface(4, 4, SPF_R8G8B8A8);
    source->m_LogicalSize = TVec2<int32_t>(16, 16);
    shared_ptr<BufferCleaner> cleaner(new BufferCleaner());
    cleaner->m_Flags = ClearParams::kColor;
    cleaner->m_Color = Color(0xFF0000FFu);
    source->AddChild(cleaner);

    // A plain copy takes over the surface pointer, so both would draw into the same pixels.
    // Cloning through the controller creates a new GL surface and still carries over the logical
    // size and copies the children.
    const shared_ptr<BaseSGElement> copied = source->Copy();
    EXPECT_EQ(static_cast<RenderTarget&>(*copied).m_Target.get(), source->m_Target.get());
    CloneController controller;
    const shared_ptr<RenderTarget> clone = dynamic_pointer_cast<RenderTarget>(controller.CloneScene(source));
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(dynamic_cast<GlRenderSurface*>(clone->m_Target.get()), nullptr);
    EXPECT_NE(clone->m_Target.get(), source->m_Target.get());
    EXPECT_EQ(clone->m_LogicalSize, source->m_LogicalSize);
    ASSERT_EQ(clone->m_Children.size(), 1u);
    EXPECT_NE(clone->m_Children[0].get(), source->m_Children[0].get());

    // Red into the clone's surface only.
    DrawerVisitor drawer(&r);
    drawer.Draw(clone.get(), 16, 16, nullptr, nullptr, nullptr, 1.0f);
    // Reads mip level 0 into 16 pixels, enough for the 4 by 4 surface, and answers the first. The
    // cleaner fills the whole surface, so one pixel is enough to tell.
    auto first = [](RenderSurface& surface) {
        shared_ptr<Texture2D> texture;
        surface.GetTexture(texture);
        std::vector<Rgba> pixels(16);
        texture->ReadPixels(0, pixels.data());
        return pixels[0];
    };
    EXPECT_EQ(first(*clone->m_Target), (Rgba{255, 0, 0, 255}));
    // The source was not drawn, so red here would mean that the clone had rendered into the
    // source's surface.
    EXPECT_NE(first(*source->m_Target), (Rgba{255, 0, 0, 255}));
}

}  // namespace
}  // namespace mirel::tm
