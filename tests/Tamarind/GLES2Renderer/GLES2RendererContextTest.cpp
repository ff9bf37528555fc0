#include "Core/Referenced.h"
#include "FIO/VFS.h"
#include "GLCommon/GLRenderer.h"
#include "GLES2Renderer/GLES2RendererContext.h"
#include "GLES2Renderer/GLES2RendererFactory.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/XvfbServer.h"

// GoogleTest before Xlib, whose None macro its type lists would meet.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <link.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Strings = std::vector<std::string>;
using Attributes = std::vector<int32_t>;

const char* kMesaExtensions =
    "EGL_EXT_create_context_robustness EGL_KHR_config_attribs EGL_KHR_create_context "
    "EGL_KHR_create_context_no_error EGL_KHR_fence_sync EGL_KHR_surfaceless_context EGL_MESA_query_driver";

TEST(GLES2RendererContext, AttributeListsFollowTheExtensionString) {
    const Attributes fullContext = {0x3098, 2, 0x30FB, 0, 0x31B0, 0, 0x31B3, 0, EGL_NONE};
    const struct {
        const char* extensions;
        Attributes context;
        Attributes surface;
    } cases[] = {
        {nullptr, {EGL_NONE}, {EGL_NONE}},
        {"", {EGL_NONE}, {EGL_NONE}},
        {kMesaExtensions, fullContext, {EGL_NONE}},
        {"EGL_KHR_create_context", fullContext, {EGL_NONE}},
        // Plain substring search: a longer name holding it counts.
        {"EGL_KHR_create_context_no_error", fullContext, {EGL_NONE}},
        {"EGL_KHR_create_contex EGL_NV_post_sub_buffer", {EGL_NONE}, {0x30BE, EGL_TRUE, EGL_NONE}},
    };
    for (const auto& c : cases) {
        const std::string name = c.extensions ? c.extensions : "(null)";
        EXPECT_EQ(GLES2RendererContext::ContextAttributes(c.extensions), c.context) << name;
        EXPECT_EQ(GLES2RendererContext::SurfaceAttributes(c.extensions), c.surface) << name;
    }
    EXPECT_EQ(GLES2RendererContext::ConfigAttributes(EGL_PBUFFER_BIT),
              (Attributes{EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24,
                          EGL_STENCIL_SIZE, 8, EGL_SAMPLE_BUFFERS, 0, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE}));
}

TEST(GLES2RendererContext, InitializeMakesTheContextCurrent) {
    shared_ptr<HeadlessContext> context(new HeadlessContext(16, 8));
    ASSERT_TRUE(context->Initialize());
    EXPECT_NE(context->GetDisplay(), nullptr);
    EXPECT_NE(context->GetSurface(), nullptr);
    EXPECT_EQ(eglGetCurrentContext(), context->GetContext());
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), context->GetSurface());
    EGLint depth = 0, stencil = 0;
    ::glGetIntegerv(GL_DEPTH_BITS, &depth);
    ::glGetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(stencil, 8);

    context->ReleaseEGL();
    EXPECT_EQ(context->GetDisplay(), nullptr);
    EXPECT_EQ(context->GetContext(), nullptr);
    EXPECT_EQ(context->GetSurface(), nullptr);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    context->ReleaseEGL();  // twice is harmless
}

std::vector<std::string> LoadedDriverFiles() {
    std::vector<std::string> files;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && GLES2RendererContext::IsDriverFile(info->dlpi_name))
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            return 0;
        },
        &files);
    return files;
}

// Unloaded at eglTerminate, the driver's one-time allocations would be held by
// no module the leak checker can name.
TEST(GLES2RendererContext, TheDriverStaysLoadedWhenTheDisplayIsTerminated) {
    for (const char* name : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "iris_dri.so", "libgallium-24.2.so"})
        EXPECT_TRUE(GLES2RendererContext::IsDriverFile(name)) << name;
    for (const char* name : {"/usr/lib/x86_64-linux-gnu/libEGL_mesa.so.0", "libdri_helper.so", "", "/"})
        EXPECT_FALSE(GLES2RendererContext::IsDriverFile(name)) << name;

    shared_ptr<HeadlessContext> context(new HeadlessContext(16, 8));
    ASSERT_TRUE(context->Initialize());
    const std::vector<std::string> loaded = LoadedDriverFiles();
    if (loaded.empty()) GTEST_SKIP() << "this EGL loads no Mesa driver file";
    context->ReleaseEGL();
    EXPECT_EQ(LoadedDriverFiles(), loaded);
}

TEST(GLES2RendererContext, PresentShowsAFrameOnlyOnceAndOnlyForANonEmptyArea) {
    shared_ptr<HeadlessContext> context(new HeadlessContext(32, 16));
    ASSERT_TRUE(context->Initialize());
    GLRecorder calls;

    // An empty area: no viewport, and the next Present does not swap.
    for (auto area : {std::pair{0, 0}, std::pair{32, 0}, std::pair{0, 16}}) {
        context->SetAreaSize(area.first, area.second);
        EXPECT_TRUE(context->BeginFrame());
        EXPECT_EQ(context->GetWidth(), area.first);
        context->Present(true, {});
        EXPECT_EQ(context->SwapCount(), 0);
    }
    EXPECT_EQ(calls.Count(), 0u);

    // Two Present after one BeginFrame swap once; finish waits first.
    context->SetAreaSize(20, 10);
    EXPECT_TRUE(context->BeginFrame());
    EXPECT_EQ(context->GetWidth(), 20);
    EXPECT_EQ(context->GetHeight(), 10);
    context->Present(true, {});
    context->Present(true, {});
    EXPECT_EQ(context->SwapCount(), 1);
    EXPECT_EQ(context->GetWidth(), 0);
    EXPECT_EQ(calls.Texts(), (Strings{"glViewport(0, 0, 20, 10)", "glFinish()"}));

    calls.Reset();
    context->BeginFrame();
    context->Present(false, {});
    EXPECT_EQ(context->SwapCount(), 2);
    EXPECT_EQ(calls.Texts(), Strings{"glViewport(0, 0, 20, 10)"});

    // The drawn area is cut to the drawable; an empty one means all of it,
    // one wholly outside shows nothing.
    using Box = TBox2D<int32_t>;
    const struct {
        Box drawn;
        Box shown;
        int swaps;
    } areas[] = {
        {Box(), Box({0, 0}, {20, 10}), 3},
        {Box({4, 2}, {8, 6}), Box({4, 2}, {8, 6}), 4},
        {Box({-5, -5}, {30, 30}), Box({0, 0}, {20, 10}), 5},
        {Box({15, 8}, {40, 40}), Box({15, 8}, {20, 10}), 6},
        {Box({20, 0}, {30, 10}), Box({15, 8}, {20, 10}), 6},
    };
    for (const auto& a : areas) {
        context->BeginFrame();
        context->Present(false, a.drawn);
        EXPECT_EQ(context->SwapCount(), a.swaps) << a.drawn.min.x;
        EXPECT_EQ(context->SwapArea(), a.shown) << a.drawn.min.x;
    }

    // Released: nothing is shown any more.
    context->BeginFrame();
    context->ReleaseEGL();
    context->Present(true, {});
    EXPECT_EQ(context->SwapCount(), 6);
}

TEST(GLES2RendererFactoryX11, FailsWithoutADisplayOrAWindow) {
    GLES2RendererFactoryX11 noDisplay(nullptr, 1, nullptr);
    EXPECT_EQ(noDisplay.CreateRenderer().get(), nullptr);

    XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    Display* display = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(display, nullptr);
    GLES2RendererFactoryX11 noWindow(display, 0, nullptr);
    EXPECT_EQ(noWindow.CreateRenderer().get(), nullptr);
    XCloseDisplay(display);
}

// The window's pixel at (x, y), 0xRRGGBB.
unsigned long WindowPixel(Display* display, Window window, int x, int y) {
    XSync(display, False);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
}

void ClearTo(Renderer& renderer, uint32_t abgr) {
    ClearParams clear;
    clear.Flags = ClearParams::kColor;
    clear.Color = Color(abgr);
    renderer.Clear(clear);
}

TEST(GLES2RendererFactoryX11, DrawsIntoARealWindow) {
    XvfbServer server(320, 240);
    ASSERT_TRUE(server.Running()) << server.Error();
    Display* display = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 48, 0, 0, 0);
    XSync(display, False);

    GLES2RendererFactoryX11 factory(display, window, nullptr);
    shared_ptr<Renderer> renderer = factory.CreateRenderer();
    ASSERT_NE(renderer.get(), nullptr);
    PinGLDriver();  // the preserved window buffers leave driver caches behind
    auto* gl = dynamic_cast<GLRenderer*>(renderer.get());
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(gl->GetScratchBuffer().size(), size_t(GLES2RendererFactoryX11::kDefaultScratchSize));
    auto* context = dynamic_cast<GLES2RendererContextX11*>(gl->GetRenderContext().get());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(eglGetCurrentContext(), context->GetContext());
    // This Mesa offers no EGL_EXT_buffer_age on X11. The frame is kept
    // between frames once the first one was drawn whole.
    EXPECT_FALSE(renderer->PreservesFrame());
    EXPECT_FALSE(renderer->KeepsOlderBuffers());

    {
        GLRecorder calls;
        // Not mapped yet: like a minimised window, nothing to show.
        renderer->BeginFrame(TBox2D<int32_t>());
        EXPECT_EQ(context->GetWidth(), 0);
        renderer->EndFrame(true);
        EXPECT_EQ(calls.Count(), 0u);

        XMapWindow(display, window);
        XSync(display, False);
        renderer->BeginFrame(TBox2D<int32_t>());
        EXPECT_EQ(context->GetWidth(), 64);
        EXPECT_EQ(context->GetHeight(), 48);
        ClearTo(*renderer, 0xFF0000FFu);
        renderer->EndFrame(true);
        EXPECT_EQ(calls.Texts("glViewport"), Strings{"glViewport(0, 0, 64, 48)"});
        EXPECT_EQ(calls.Count("glFinish"), 1u);
        EXPECT_EQ(renderer->GetFrame(), 2);
    }
    EXPECT_TRUE(renderer->PreservesFrame());
    EXPECT_EQ(WindowPixel(display, window, 10, 10), 0xFF0000u);

    // One frame cleared to `abgr`, of an area or (an empty box) whole.
    const auto frame = [&](const TBox2D<int32_t>& area, uint32_t abgr) {
        renderer->BeginFrame(area);
        ClearTo(*renderer, abgr);
        renderer->EndFrame(true);
    };
    // A frame of an area: the clear reaches only there, the rest stays red.
    renderer->SetViewport(64, 48, 64, 48);
    frame(TBox2D<int32_t>({8, 4}, {24, 20}), 0xFFFF0000u);
    EXPECT_EQ(WindowPixel(display, window, 10, 10), 0x0000FFu);
    EXPECT_EQ(WindowPixel(display, window, 30, 10), 0xFF0000u);
    EXPECT_EQ(WindowPixel(display, window, 10, 30), 0xFF0000u);
    // The next whole frame is cut no more.
    frame(TBox2D<int32_t>(), 0xFF00FF00u);
    EXPECT_EQ(WindowPixel(display, window, 40, 40), 0x00FF00u);

    // Mesa's software driver on a local server: only the drawn area is put
    // into the window, so what another client paints elsewhere stays.
    EXPECT_TRUE(context->PresentsThroughSharedMemory());
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, 0);
    XFillRectangle(display, window, gc, 0, 0, 64, 48);
    frame(TBox2D<int32_t>({8, 4}, {24, 20}), 0xFFFFFFFFu);
    EXPECT_EQ(WindowPixel(display, window, 8, 4), 0xFFFFFFu);
    EXPECT_EQ(WindowPixel(display, window, 23, 19), 0xFFFFFFu);
    EXPECT_EQ(WindowPixel(display, window, 24, 19), 0u);
    EXPECT_EQ(WindowPixel(display, window, 40, 40), 0u);
    // A whole frame of what the last ones left (white near the top, green
    // below) reaches the window in its own row order.
    XFillRectangle(display, window, gc, 0, 0, 64, 48);
    renderer->BeginFrame(TBox2D<int32_t>());
    renderer->EndFrame(true);
    EXPECT_EQ(WindowPixel(display, window, 10, 6), 0xFFFFFFu);
    EXPECT_EQ(WindowPixel(display, window, 10, 40), 0x00FF00u);
    EXPECT_EQ(WindowPixel(display, window, 10, 2), 0x00FF00u);
    XFreeGC(display, gc);

    // A new size: the first frame is drawn and shown whole, though asked for an area.
    XResizeWindow(display, window, 80, 60);
    XSync(display, False);
    renderer->SetViewport(80, 60, 80, 60);
    renderer->BeginFrame(TBox2D<int32_t>({8, 4}, {24, 20}));
    EXPECT_EQ(context->GetWidth(), 80);
    EXPECT_FALSE(renderer->PreservesFrame());
    ClearTo(*renderer, 0xFFFF0000u);
    renderer->EndFrame(false);
    EXPECT_TRUE(renderer->PreservesFrame());
    EXPECT_EQ(WindowPixel(display, window, 40, 40), 0x0000FFu);
    EXPECT_EQ(WindowPixel(display, window, 79, 59), 0x0000FFu);

    // Another client destroys the window: the frames after show nothing and
    // raise no X error before the host hears of it.
    static int errors = 0;
    XSetErrorHandler([](Display*, XErrorEvent*) { return ++errors, 0; });
    Display* other = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(other, nullptr);
    XDestroyWindow(other, window);
    XCloseDisplay(other);
    for (int i = 0; i < 2; ++i) frame(TBox2D<int32_t>(), 0xFF00FF00u);
    renderer.reset();
    XSync(display, False);
    EXPECT_EQ(errors, 0);
    XSetErrorHandler(nullptr);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace mirel::tm
