// The rendered-scene texture source: its request and log lines, no texture
// before Init or over a root that is no render target, the render surface's
// texture (drawn into and read back) after Init, and renaming.

#include "Core/ServiceProvider.h"
#include "Engine/Scene/GuiScene.h"
#include "GLCommon/GLRenderer.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/Controls/RegularTexture.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RendererServices.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/SizedTexture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using zemo::RegularTexture;
using TextureSource = tm::IUniformSource<tm::shared_ptr<tm::Texture>>;

// The preview root is a 4x4 render target whose only content is a BufferCleaner. The element
// carries no flags or colour here, so the drawing test sets both on the loaded object before it
// draws.
const char kTargetScene[] =
    "<Scene><RenderTarget Name=\"preview\"><Target ClassName=\"AbsoluteRenderSurface\" Width=\"4\" Height=\"4\" "
    "PixelFormat=\"R8G8B8A8\"/><Content><BufferCleaner/></Content>"
    "</RenderTarget></Scene>";
// Loads like any other scene, but its root is a Group and not a RenderTarget, which is the case in
// which GetValue has to refuse.
const char kGroupScene[] = "<Scene><Group Name=\"plain\"/></Scene>";

class RegularTextureTest : public ::testing::Test {
protected:
    // Both scene files exist before a test asks for them by name. The context only gathers what
    // Init needs: the file filter, the renderer, the class factory and the services.
    RegularTextureTest() {
        tm::RegisterGraphicsObjects();
        folder.Write("Preview.xml", kTargetScene);
        folder.Write("Plain.xml", kGroupScene);
        context.Files = folder.Filter();
        context.Render = gl.renderer.get();
        context.Factory = &factory;
        context.Services = &services;
    }

    // The declaration order matters: services takes the renderer from gl, and factory takes the
    // address of services. Destruction runs in reverse, so the source and the scene it holds go
    // before the renderer.
    HeadlessGL gl{16, 16};
    ScratchFolder folder;
    // What the application's load context offers the native conversion: the renderer.
    RendererServices services{gl.renderer.get()};
    zemo::ObjectsFactory factory{&services};
    tm::SceneLoadContext context;
    tm::shared_ptr<RegularTexture> source{new RegularTexture()};
};

// GetUniform only stores the name and hands the source back inside a variant. No scene is loaded,
// so the value pointer is still null afterwards.
TEST_F(RegularTextureTest, ARequestLogsNamesTheSourceAndAnswersIt) {
    LogCapture log;
    const tm::variant value = RegularTexture::GetUniform(source, "Preview.xml");
    EXPECT_TRUE(log.Contains("I: RegularTexture::GetUniform: Preview.xml"));
    EXPECT_EQ(source->GetName(), tm::CStringA("Preview.xml"));
    // Has to stop the test on a mismatch, because the next line casts the variant's raw pointer to
    // exactly this type.
    ASSERT_EQ(value.GetType(), tm::TypeOf<tm::shared_ptr<TextureSource>>());
    EXPECT_EQ(static_cast<const tm::shared_ptr<TextureSource>*>(value.GetValuePtr())->get(), source.get());
    EXPECT_EQ(source->GetValuePointer(), nullptr);
}

TEST_F(RegularTextureTest, NoTextureBeforeInitNorOverAnotherRoot) {
    // A texture of the test's own stands in the output argument. Had it started as null, a
    // GetValue that cleared its argument on failure would look the same as one that left it alone.
    const tm::shared_ptr<tm::Texture> kept(new SizedTexture(2, 2));
    tm::shared_ptr<tm::Texture> out = kept;
    RegularTexture::GetUniform(source, "Preview.xml");
    EXPECT_FALSE(source->GetValue(out));
    EXPECT_EQ(out.get(), kept.get());

    RegularTexture::GetUniform(source, "Plain.xml");
    source->Init(context);
    // Shows that the scene was really loaded, so the refusal below comes from the kind of root and
    // not from a missing one.
    ASSERT_NE(source->GetRoot(), nullptr);
    EXPECT_FALSE(source->GetValue(out));
    EXPECT_EQ(out.get(), kept.get());
}

TEST_F(RegularTextureTest, AfterInitItGivesTheRenderSurfacesTexture) {
    RegularTexture::GetUniform(source, "Preview.xml");
    LogCapture log;
    source->Init(context);
    const auto target = tm::dynamic_pointer_cast<tm::RenderTarget>(source->GetRoot());
    // The captured log is printed on failure, since a scene that did not load leaves only a null
    // root here.
    ASSERT_NE(target, nullptr) << log.Text();
    ASSERT_NE(target->m_Target, nullptr);
    tm::shared_ptr<tm::Texture2D> surfaceTexture;
    target->m_Target->GetTexture(surfaceTexture);
    ASSERT_NE(surfaceTexture, nullptr);

    tm::shared_ptr<tm::Texture> out;
    ASSERT_TRUE(source->GetValue(out));
    EXPECT_EQ(out.get(), surfaceTexture.get());

    // The application renders the scene into its texture after each frame: the picture is there.
    ASSERT_EQ(target->m_Children.size(), 1u);
    auto* cleaner = dynamic_cast<tm::BufferCleaner*>(target->m_Children[0].get());
    ASSERT_NE(cleaner, nullptr);
    // The loaded cleaner is changed in place, so the draw below clears the surface to a known
    // colour.
    cleaner->m_Flags = tm::ClearParams::kColor;
    // The lowest byte is red and the highest is alpha: 0xFF0000FF reads back as {255, 0, 0, 255}.
    cleaner->m_Color = tm::Color(0xFF0000FFu);  // red
    tm::DrawerVisitor drawer(gl.renderer.get());
    drawer.Draw(target.get(), 16, 16, nullptr, nullptr, nullptr, 1.0f);
    // Sixteen entries for the 4 x 4 surface. Index 0 and index 15 are opposite corners, so the two
    // checks show that the clear covered more than one spot.
    std::vector<Rgba> pixels(16);
    surfaceTexture->ReadPixels(0, pixels.data());
    EXPECT_EQ(pixels[0], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixels[15], (Rgba{255, 0, 0, 255}));

    // A clone gives the same texture.
    const tm::shared_ptr<TextureSource> clone = source->Clone();
    // The clone never had an Init of its own, so it can answer only through the scene it took over
    // from the source.
    tm::shared_ptr<tm::Texture> fromClone;
    ASSERT_TRUE(clone->GetValue(fromClone));
    EXPECT_EQ(fromClone.get(), surfaceTexture.get());
}

TEST_F(RegularTextureTest, AnEmptyNameLoadsNothingAndARenameKeepsTheSceneUntilInit) {
    {
        LogCapture log;
        source->Init(context);
        // The whole list is compared: an empty name must give this one line and no loading message
        // besides.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"I: RegularTexture is empty"});
        EXPECT_EQ(source->GetRoot(), nullptr);
    }
    RegularTexture::GetUniform(source, "Preview.xml");
    source->Init(context);
    // Holding the first root keeps its address in use, so the pointer comparison after the second
    // Init cannot be fooled by a new root placed at the same address.
    const tm::shared_ptr<tm::BaseSGElement> loaded = source->GetRoot();
    ASSERT_NE(loaded, nullptr);
    RegularTexture::GetUniform(source, "Plain.xml");
    EXPECT_EQ(source->GetName(), tm::CStringA("Plain.xml"));
    EXPECT_EQ(source->GetRoot().get(), loaded.get());
    tm::shared_ptr<tm::Texture> out;
    // The old scene still answers although the name already says Plain.xml; the name takes effect
    // at the next Init.
    EXPECT_TRUE(source->GetValue(out));
    source->Init(context);
    EXPECT_NE(source->GetRoot().get(), loaded.get());
    // The second Init replaced the render target with the group, so there is no texture left to
    // give.
    EXPECT_FALSE(source->GetValue(out));
}

}  // namespace
}  // namespace mirel
