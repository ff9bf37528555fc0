/*
 * Pins down the exact GL calls that the renderer sends as graphic parameters are pushed and
 * popped. A push applies the new top entry, and a pop applies the entry beneath it again, down to
 * a default when the stack runs out. The scissor also depends on the logical and pixel sizes of
 * the current target, and the cull face on the render surface flag. The recorder keeps the calls
 * in order, so both missing and surplus calls fail a test.
 */
#include "GLCommon/GLRenderer.h"
#include "SceneGraph/GraphicParameters.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

namespace gp = graphic_parameters;
using Strings = std::vector<std::string>;

class GLRendererApplyTest : public ::testing::Test {
protected:
    // A logical size of 1280 x 720 on 1920 x 1080 pixels gives a scale of 1.5 in both directions.
    GLRendererApplyTest() { gl.renderer->SetViewport(1280, 720, 1920, 1080); }

    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
};

TEST_F(GLRendererApplyTest, AnAllZeroViewportIsTheWholeTarget) {
    gp::Viewport full, part;
    // The box is two corners, so (10, 20) to (110, 70) becomes a size of 100 x 50. Unlike the
    // scissor, the viewport is neither scaled nor flipped.
    part.m_Viewport = TBox2D<int32_t>({10, 20}, {110, 70});
    GLRecorder calls;
    r.PushParameter(full);
    r.PushParameter(part);
    r.PopParameter(part);
    r.PopParameter(full);  // back to the default entry
    EXPECT_EQ(calls.Texts(), (Strings{"glViewport(0, 0, 1920, 1080)", "glViewport(10, 20, 100, 50)",
                                      "glViewport(0, 0, 1920, 1080)", "glViewport(0, 0, 1920, 1080)"}));
}

TEST_F(GLRendererApplyTest, TheScissorScalesLogicalToPixelsWithABottomLeftOrigin) {
    struct Row {
        TBox2D<int32_t> box;
        std::string scissor;
    } rows[] = {
        {{{0, 0}, {640, 360}}, "glScissor(0, 540, 960, 540)"},
        {{{0, 0}, {1280, 720}}, "glScissor(0, 0, 1920, 1080)"},
        {{{1, 1}, {3, 3}}, "glScissor(1, 1076, 3, 3)"},  // truncated after multiplying
    };
    // In the last row the corner 1 x 1.5 = 1.5 is cut to 1, while the size 2 x 1.5 = 3 is exact.
    // Its y is 1080 - 1 - 3 = 1076. 3089 is GL_SCISSOR_TEST.
    for (const Row& row : rows) {
        gp::Scissor scissor;
        scissor.m_Enabled = 1;
        scissor.m_Scissor = row.box;
        GLRecorder calls;
        r.PushParameter(scissor);
        r.PopParameter(scissor);
        EXPECT_EQ(calls.Texts(), (Strings{"glEnable(3089)", row.scissor, "glDisable(3089)"}));
    }
}

TEST_F(GLRendererApplyTest, TheScissorFollowsTheTopRenderSurface) {
    gp::Scissor scissor;
    scissor.m_Enabled = 1;
    scissor.m_Scissor = TBox2D<int32_t>({0, 0}, {640, 360});
    GLRecorder calls;
    // Pixel size comes first, then logical size: 256 / 512 halves the box to 320 x 180, and y is
    // 128 - 180 = -52, passed on unclamped.
    r.PushSurfaceSize({256, 128}, {512, 256});
    r.PushParameter(scissor);
    // The scale is now 256 / 1280 = 0.2 across and 128 / 720 down, which gives 128 x 64 with y at
    // 128 - 64 = 64.
    r.PushSurfaceSize({256, 128}, {0, 0});  // no logical size: the screen's
    r.PushParameter(scissor);
    r.PopSurfaceSize();
    r.PopSurfaceSize();
    // Two entries only: popping a surface size does not send the scissor again.
    EXPECT_EQ(calls.Texts("glScissor"), (Strings{"glScissor(0, -52, 320, 180)", "glScissor(0, 64, 128, 64)"}));
}

TEST_F(GLRendererApplyTest, AZeroLogicalSizeScalesOneToOneWithAWarning) {
    LogCapture log;
    r.SetViewport(0, 0, 1920, 1080);
    gp::Scissor scissor;
    scissor.m_Enabled = 1;
    scissor.m_Scissor = TBox2D<int32_t>({0, 0}, {640, 360});
    GLRecorder calls;
    r.PushParameter(scissor);
    // The scale falls back to 1, but y is still flipped against the pixel height: 1080 - 360 =
    // 720.
    EXPECT_EQ(calls.Texts("glScissor"), Strings{"glScissor(0, 720, 640, 360)"});
    EXPECT_EQ(log.Lines(), Strings{"W: GLRenderer::ApplyScissor: logical size 0 x 0, scissor taken in pixels"});

    r.SetViewport(0, 0, 0, 0);  // nothing at all: the rectangle as given
    calls.Reset();
    r.PushParameter(scissor);
    EXPECT_EQ(calls.Texts("glScissor"), Strings{"glScissor(0, -360, 640, 360)"});
}

TEST_F(GLRendererApplyTest, DepthAndCullStatesAreSentOnlyWhenTheyChange) {
    gp::DepthTest depth;
    depth.m_Enabled = 1;
    GLRecorder calls;
    r.PushParameter(depth);
    r.PushParameter(depth);
    r.PopParameter(depth);
    r.PopParameter(depth);  // the default is off
    // Only the switch (2929, GL_DEPTH_TEST) is remembered between calls. The depth function (515,
    // GL_LEQUAL) goes out whenever an enabled entry is applied: for two pushes and the first pop.
    EXPECT_EQ(calls.Texts(), (Strings{"glEnable(2929)", "glDepthFunc(515)", "glDepthFunc(515)", "glDepthFunc(515)",
                                      "glDisable(2929)"}));

    gp::CullFace back, front;
    back.m_Enabled = front.m_Enabled = 1;
    front.m_Face = 1028;
    calls.Reset();
    r.PushParameter(back);
    r.SetRenderSurfaceFlag(1);  // the flipped projection reverses the winding
    r.PushParameter(back);
    r.PushParameter(front);
    // 2884 is GL_CULL_FACE. With the flag set, back (1029) goes out as front (1028) and front as
    // back.
    EXPECT_EQ(calls.Texts(), (Strings{"glEnable(2884)", "glCullFace(1029)", "glCullFace(1028)", "glCullFace(1029)"}));
}

TEST_F(GLRendererApplyTest, StencilAndPrimitiveSizeAreStackedButNotSent) {
    gp::Stencil stencil;
    stencil.m_Enabled = 1;
    gp::PrimitiveSize size;
    size.m_Size = 4.0f;
    GLRecorder calls;
    r.PushParameter(stencil);
    r.PushParameter(size);
    // Slot 3 holds the primitive size and slot 0 the stencil. The cast is right only for the type
    // that belongs to the slot.
    EXPECT_EQ(static_cast<const gp::PrimitiveSize*>(r.GetCurrentParameter(3))->m_Size, 4.0f);
    EXPECT_EQ(r.GetCurrentParameter(0)->m_Enabled, 1);
    r.PopParameter(size);
    r.PopParameter(stencil);
    EXPECT_EQ(calls.Count(), 0u);
}

TEST_F(GLRendererApplyTest, ACullFaceWithoutEnabledTurnsCullingOffForItsSubtree) {
    gp::CullFace on, off;
    on.m_Enabled = 1;
    GLRecorder calls;
    r.PushParameter(on);
    r.PushParameter(off);
    r.PopParameter(off);
    // Popping the disabled entry switches culling on again and resends the face.
    EXPECT_EQ(calls.Texts(), (Strings{"glEnable(2884)", "glCullFace(1029)", "glDisable(2884)", "glEnable(2884)",
                                      "glCullFace(1029)"}));
    r.PopParameter(on);
}

}  // namespace
}  // namespace mirel::tm
