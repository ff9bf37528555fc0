/*
 * Exercises rendering into texture-backed surfaces on a headless GL context: viewport and
 * projection changes, nesting, incomplete framebuffers, context loss, cloning and lifetime. Enable
 * binds the surface's framebuffer and raises the renderer's render surface flag, and Disable hands
 * drawing back to whatever was bound before, so nested surfaces are disabled in reverse order.
 * Results are judged in two ways: by the GL calls a recorder saw, and by pixels read back from the
 * texture or the window. The fixture keeps the context, the renderer and the surfaces alive for
 * the length of a test.
 */
#include "Core/Exception.h"
#include "GLCommon/GLRenderSurface.h"
#include "GLCommon/GLRenderer.h"
#include "GLCommon/GlTexture2D.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Texture.h"
#include "SceneGraph/GraphicParameters.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Google Test takes ownership of the environment, so nothing here deletes it. Registration happens
// during static initialisation, before the tests run.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

namespace gp = graphic_parameters;
using Strings = std::vector<std::string>;

// Element i holds first + i, so the sixteen values differ and a swapped or misplaced element shows
// up in a comparison.
TMatrix4<float> Sequence(float first) {
    TMatrix4<float> m;
    for (int i = 0; i < 16; ++i) m.m[i] = first + float(i);
    return m;
}

// Only Exception is caught. Anything else thrown by f travels on to the test framework and fails
// the test there.
std::string Thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

class GLRenderSurfaceTest : public ::testing::Test {
protected:
    // Logical size and pixel size are both 64 x 64, so nothing is scaled until a surface is
    // enabled.
    GLRenderSurfaceTest() { r.SetViewport(64, 64, 64, 64); }

    // The vector owns the surface through a shared_ptr, so the returned reference stays valid when
    // later calls make the vector grow.
    GlRenderSurface& Surface(int32_t width, int32_t height, int32_t format = SPF_R8G8B8A8) {
        surfaces.push_back(r.CreateRenderSurface(width, height, format));
        return static_cast<GlRenderSurface&>(*surfaces.back());
    }
    uint32_t TextureName(RenderSurface& surface) {
        shared_ptr<Texture2D> texture;
        surface.GetTexture(texture);
        return static_cast<GlTexture2D&>(*texture).GetName();
    }
    TMatrix4<float> Projection() const {
        TMatrix4<float> out;
        r.GetMatrix(Renderer::kProjection, out);
        return out;
    }
    // The surface's texture read back: RGBA, bottom row first.
    std::vector<Rgba> TexturePixels(RenderSurface& surface, int32_t width, int32_t height) {
        shared_ptr<Texture2D> texture;
        surface.GetTexture(texture);
        std::vector<Rgba> pixels(size_t(width) * size_t(height));
        texture->ReadPixels(0, pixels.data());
        return pixels;
    }
    // Clears whichever framebuffer is bound at the time, colour only. The same call therefore
    // fills the window or a surface, depending on whether it stands between Enable and Disable.
    void ClearTo(Color colour) {
        ClearParams clear;
        clear.Flags = ClearParams::kColor;
        clear.Color = colour;
        r.Clear(clear);
    }

    // The order of these members matters: r is bound from gl, and the surfaces, declared last, are
    // released before the context goes.
    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    std::vector<shared_ptr<RenderSurface>> surfaces;
};

TEST_F(GLRenderSurfaceTest, EnablingSetsTheViewportAndScalesScissorsToTheLogicalSize) {
    GlRenderSurface& surface = Surface(512, 256);
    // Started after the surface is made, so the calls that create its texture are not in the
    // record.
    GLRecorder calls;
    surface.Enable(r, TVec2<int32_t>(1280, 720));
    EXPECT_EQ(calls.Texts("glViewport"), Strings{"glViewport(0, 0, 512, 256)"});
    EXPECT_NE(surface.GetFrameBufferId(), 0u);
    EXPECT_EQ(r.GetRenderSurfaceFlag(), 1);

    gp::Scissor scissor;
    scissor.m_Enabled = 1;
    scissor.m_Scissor = TBox2D<int32_t>({0, 0}, {640, 360});
    r.PushParameter(scissor);
    // Width is 640 / 1280 x 512 = 256 and height is 360 / 720 x 256 = 128. GL counts y from the
    // bottom, so a box at the top of the surface starts at 256 - 128 = 128.
    EXPECT_EQ(calls.Texts("glScissor"), Strings{"glScissor(0, 128, 256, 128)"});
    r.PopParameter(scissor);
    surface.Disable(r);
    // 36160 is GL_FRAMEBUFFER, and name 0 is the default framebuffer.
    EXPECT_EQ(calls.Texts("glBindFramebuffer").back(), "glBindFramebuffer(36160, 0)");
    EXPECT_EQ(r.GetRenderSurfaceFlag(), 0);
}

TEST_F(GLRenderSurfaceTest, EnableThenDisableRestoresViewportProjectionAndCullFace) {
    GlRenderSurface& surface = Surface(32, 16);
    TMatrix4<float> projection = Sequence(0.25f);
    projection.m[13] = -0.0f;  // the sign of zero comes back too
    r.SetMatrix(Renderer::kProjection, projection);
    gp::CullFace cull;
    cull.m_Enabled = 1;
    cull.m_Face = 0x0405;  // GL_BACK
    r.PushParameter(cull);

    GLRecorder calls;
    surface.Enable(r, TVec2<int32_t>(64, 64));
    // Elements 5, 9 and 13 change sign, which turns the picture upside down. Element 1, here 1.25,
    // has to stay as it was.
    TMatrix4<float> flipped = projection;
    flipped.m[5] = -flipped.m[5];
    flipped.m[9] = -flipped.m[9];
    flipped.m[13] = -flipped.m[13];
    // Compared as bytes because == treats -0.0f and 0.0f as equal and would miss a lost sign in
    // element 13.
    EXPECT_EQ(std::memcmp(Projection().m, flipped.m, sizeof flipped.m), 0);
    EXPECT_EQ(calls.Texts("glCullFace"), Strings{"glCullFace(1028)"});  // swapped to GL_FRONT
    // Drops the calls made by Enable, so the lists below hold only what Disable sends.
    calls.Reset();

    surface.Disable(r);
    EXPECT_EQ(calls.Texts("glViewport"), Strings{"glViewport(0, 0, 64, 64)"});
    EXPECT_EQ(calls.Texts("glCullFace"), Strings{"glCullFace(1029)"});
    const TMatrix4<float> back = Projection();
    EXPECT_EQ(std::memcmp(back.m, projection.m, sizeof projection.m), 0);
    r.PopParameter(cull);
}

TEST_F(GLRenderSurfaceTest, DrawingLandsInTheTextureAndTheWindowKeepsItsPixels) {
    // The lowest byte of the colour is red and the highest is alpha: 0xFF00FF00 reads back as {0,
    // 255, 0, 255}.
    ClearTo(Color(0xFF00FF00u));  // green window
    GlRenderSurface& surface = Surface(8, 4);
    surface.Enable(r, TVec2<int32_t>(8, 4));
    ClearTo(Color(0xFF0000FFu));  // red surface
    surface.Disable(r);
    // Pixel (3, 3) lies inside the 8 x 4 area the surface covers, so drawing that leaked into the
    // window would show here as red.
    EXPECT_EQ(ReadPixel(3, 3), (Rgba{0, 255, 0, 255}));
    for (const Rgba& p : TexturePixels(surface, 8, 4)) ASSERT_EQ(p, (Rgba{255, 0, 0, 255}));
}

TEST_F(GLRenderSurfaceTest, DisableOfASurfaceNeverEnabledThrows) {
    GlRenderSurface& surface = Surface(8, 8);
    // The framebuffer is made by the first Enable, so its name is still 0 and the check on it
    // throws. The flag must not drop below 0 on this path.
    EXPECT_EQ(Thrown([&] { surface.Disable(r); }), "TMCHECKM: m_FrameBufferId");
    EXPECT_EQ(r.GetRenderSurfaceFlag(), 0);
}

TEST_F(GLRenderSurfaceTest, AnIncompleteFramebufferIsDeletedUnboundAndThrows) {
    GlRenderSurface& surface = Surface(0, 0);  // a zero-sized attachment cannot be complete
    LogCapture log;
    GLRecorder calls;
    EXPECT_EQ(Thrown([&] { surface.Enable(r, TVec2<int32_t>(64, 64)); }), "TMCHECKM: CheckFrameBuffer()");
    EXPECT_TRUE(log.ContainsText("W: FBO GL_FRAMEBUFFER_INCOMPLETE"));
    EXPECT_EQ(surface.GetFrameBufferId(), 0u);
    EXPECT_EQ(calls.Count("glDeleteFramebuffers"), 1u);
    EXPECT_EQ(calls.Texts("glBindFramebuffer").back(), "glBindFramebuffer(36160, 0)");
    EXPECT_EQ(calls.Count("glViewport"), 0u);  // nothing of the enabling happened
    EXPECT_EQ(r.GetRenderSurfaceFlag(), 0);
    // The next Enable checks again instead of binding the broken name.
    calls.Reset();
    EXPECT_EQ(Thrown([&] { surface.Enable(r, TVec2<int32_t>(64, 64)); }), "TMCHECKM: CheckFrameBuffer()");
    EXPECT_EQ(calls.Count("glCheckFramebufferStatus"), 1u);
}

// The GL table holds plain function pointers, which cannot carry captured state, so the status to
// report travels through this global.
GLenum g_Status = 0;
GLenum FakeStatus(GLenum) { return g_Status; }

TEST_F(GLRenderSurfaceTest, EachFramebufferStatusHasItsWarning) {
    // A null line means that nothing may be logged. The last row is a status without a text of its
    // own, which falls through to the unknown error.
    struct Row {
        GLenum status;
        bool complete;
        const char* line;
    } rows[] = {
        {0x8CD5, true, nullptr},
        {0x8CD6, false, "W: FBO GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT"},
        {0x8CD7, false, "W: FBO GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT"},
        {0x8CD9, false, "W: FBO GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT"},
        {0x8CDD, false, "W: FBO GL_FRAMEBUFFER_UNSUPPORTED_EXT"},
        {0x8CDA, false, "W: FBO Unknown error"},
    };
    GlRenderSurface& surface = Surface(8, 8);
    // A reference to the live table, not a copy: the replacement below affects GL calls made
    // anywhere until it is undone.
    GLES2Wrapper& table = GL();
    const auto saved = table.glCheckFramebufferStatus;
    table.glCheckFramebufferStatus = &FakeStatus;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        g_Status = row.status;
        LogCapture log;
        EXPECT_EQ(surface.CheckFrameBuffer(), row.complete);
        EXPECT_EQ(log.Lines(), row.line ? Strings{row.line} : Strings{});
    }
    // Later framebuffer checks need the real function again. The loop uses EXPECT rather than
    // ASSERT, so a failed row does not return before this line.
    table.glCheckFramebufferStatus = saved;
}

TEST_F(GLRenderSurfaceTest, AnInnerSurfaceReturnsDrawingToTheOuterOne) {
    GlRenderSurface& outer = Surface(16, 16);
    GlRenderSurface& inner = Surface(8, 8);
    outer.Enable(r, TVec2<int32_t>(16, 16));
    inner.Enable(r, TVec2<int32_t>(8, 8));
    // The flag counts the enabled surfaces, so two nested ones give 2.
    EXPECT_EQ(r.GetRenderSurfaceFlag(), 2);
    GLRecorder calls;
    inner.Disable(r);
    EXPECT_EQ(calls.Texts("glBindFramebuffer"),
              Strings{"glBindFramebuffer(36160, " + std::to_string(outer.GetFrameBufferId()) + ")"});
    EXPECT_EQ(calls.Texts("glViewport"), Strings{"glViewport(0, 0, 16, 16)"});
    // Still inside the outer surface: a projection set now is flipped.
    EXPECT_EQ(r.GetRenderSurfaceFlag(), 1);
    r.SetMatrix(Renderer::kProjection, Sequence(1));
    // Sequence(1) puts 6 at element 5, and it reads back negated because the flag is still above
    // 0.
    EXPECT_EQ(Projection().m[5], -6.0f);
    ClearTo(Color(0xFFFF0000u));  // blue into the outer surface
    outer.Disable(r);
    EXPECT_EQ(r.GetRenderSurfaceFlag(), 0);
    // One pixel is enough, since the clear covers the whole surface.
    EXPECT_EQ(TexturePixels(outer, 16, 16)[0], (Rgba{0, 0, 255, 255}));
}

TEST_F(GLRenderSurfaceTest, AfterAContextChangeTheNextEnableBuildsANewFramebuffer) {
    GlRenderSurface& surface = Surface(8, 8);
    shared_ptr<RenderSurface> clone = surface.Clone();
    auto& cloned = static_cast<GlRenderSurface&>(*clone);
    // Both need a framebuffer before the context goes, otherwise the zero names checked later
    // would prove nothing.
    for (GlRenderSurface* s : {&surface, &cloned}) {
        s->Enable(r, TVec2<int32_t>(8, 8));
        s->Disable(r);
    }
    ASSERT_NE(cloned.GetFrameBufferId(), 0u);

    // Held here so that the same context can be given back after the renderer has let go of it.
    const shared_ptr<IRendererContext> context = r.GetRenderContext();
    r.SetRenderContext(nullptr);
    // The clone must lose its names too, although Clone made it and not CreateRenderSurface.
    for (GlRenderSurface* s : {&surface, &cloned}) {
        EXPECT_EQ(s->GetFrameBufferId(), 0u);
        EXPECT_EQ(TextureName(*s), 0u);
    }
    r.SetRenderContext(context);
    for (GlRenderSurface* s : {&surface, &cloned}) {
        SCOPED_TRACE(s == &surface ? "made by the renderer" : "clone");
        EXPECT_NE(TextureName(*s), 0u);  // new storage
        GLRecorder calls;
        s->Enable(r, TVec2<int32_t>(8, 8));
        EXPECT_EQ(calls.Count("glGenFramebuffers"), 1u);
        ClearTo(Color(0xFFFFFFFFu));
        s->Disable(r);
        EXPECT_EQ(TexturePixels(*s, 8, 8)[0], (Rgba{255, 255, 255, 255}));
    }
}

TEST_F(GLRenderSurfaceTest, ACloneHasATextureOfItsOwnWithFixedParameters) {
    r.SetDefaultTextureParameters(TextureParameters{1, 1, 0, 0, 0});
    GlRenderSurface& surface = Surface(8, 4, SPF_R8G8B8A8);
    shared_ptr<RenderSurface> clone = surface.Clone();
    auto* cloned = dynamic_cast<GlRenderSurface*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    // The local pointer is the only counted owner, so whatever else knows of the clone does not
    // keep it alive.
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_EQ(cloned->m_Width, 8);
    EXPECT_EQ(cloned->m_Height, 4);
    EXPECT_EQ(cloned->m_PixelFormat, SPF_R8G8B8A8);
    shared_ptr<Texture2D> a, b;
    surface.GetTexture(a);
    clone->GetTexture(b);
    EXPECT_NE(a.get(), b.get());
    const TextureParameters& p = static_cast<GlTexture2D&>(*b).GetParameters();
    EXPECT_EQ((std::vector<int32_t>{p.MinFilter, p.MagFilter, p.WrapX, p.WrapY, p.Mipmap}),
              (std::vector<int32_t>{0, 0, 1, 1, 0}));
    // WrapX is 0 here and 1 in the clone, which shows that Clone does not take the renderer's
    // default parameters.
    EXPECT_EQ(static_cast<GlTexture2D&>(*a).GetParameters().WrapX, 0);  // the default parameters
}

TEST_F(GLRenderSurfaceTest, SurfacesMayOutliveTheRenderer) {
    // Made without the Surface helper, so this pointer is the only one the test holds and clearing
    // it below lets the surface go.
    shared_ptr<RenderSurface> surface = r.CreateRenderSurface(4, 4, SPF_R8G8B8A8);
    surface->Enable(r, TVec2<int32_t>(4, 4));
    surface->Disable(r);
    // r refers to the renderer released here, so nothing below may use it.
    gl.renderer = nullptr;
    EXPECT_EQ(surface->Clone(), nullptr);
    GLRecorder calls;
    surface = nullptr;
    // With the renderer gone, the surface must drop its framebuffer name without calling GL.
    EXPECT_EQ(calls.Count("glDeleteFramebuffers"), 0u);
}

}  // namespace
}  // namespace mirel::tm
