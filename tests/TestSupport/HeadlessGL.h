#pragma once
// A headless GL context for tests and benchmarks: Mesa's surfaceless EGL
// platform with a pbuffer (llvmpipe where there is no GPU), set up by the
// renderer's own EGL code (GLES2RendererContext), a GL renderer on it, and
// pixel read-back:
//
//     HeadlessGL gl(64, 32);                    // current until it dies
//     gl.renderer->Clear(params);
//     EXPECT_EQ(ReadPixel(0, 0), (Rgba{0, 0, 255, 128}));
//
// Needs no X server. One headless context at a time per process: releasing it
// terminates the display that all surfaceless contexts share.

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <ostream>
#include <stdexcept>
#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include "FIO/VFS.h"
#include "GLCommon/GLES2Wrapper.h"
#include "GLCommon/GLRenderer.h"
#include "GLES2Renderer/GLES2RendererContext.h"

namespace mirel {

// The surfaceless binding: a pbuffer of a fixed size, and a drawable size that
// the test sets like a window's client area (BeginFrame reads it).
class HeadlessContext final : public tm::GLES2RendererContext {
public:
    explicit HeadlessContext(int32_t width = 64, int32_t height = 64)
        : m_Width(width), m_Height(height), m_AreaWidth(width), m_AreaHeight(height) {}

    // What BeginFrame finds next; 0 x 0 is a minimised window.
    void SetAreaSize(int32_t width, int32_t height) {
        m_AreaWidth = width;
        m_AreaHeight = height;
    }
    // eglSwapBuffers calls so far (a pbuffer shows nothing, so tests count them).
    int SwapCount() const { return m_Swaps; }
    // The area the last swap was asked to show.
    tm::TBox2D<int32_t> SwapArea() const { return m_SwapArea; }
    // Answered as a swap chain with buffer age would (benchmarks of the frames drawn before and after).
    bool KeepsOlderBuffers() const override { return olderBuffers || GLES2RendererContext::KeepsOlderBuffers(); }
    bool olderBuffers = false;

protected:
    bool GetNativeDisplay(uint32_t& platform, void*& nativeDisplay) override {
        platform = EGL_PLATFORM_SURFACELESS_MESA;
        nativeDisplay = EGL_DEFAULT_DISPLAY;
        return true;
    }
    int32_t GetSurfaceType() const override { return EGL_PBUFFER_BIT; }
    void* CreateSurface(void* display, void* config, const int32_t* attributes) override {
        std::vector<EGLint> list = {EGL_WIDTH, m_Width, EGL_HEIGHT, m_Height};
        for (const int32_t* a = attributes; *a != EGL_NONE; a += 2) list.insert(list.end(), {a[0], a[1]});
        list.push_back(EGL_NONE);
        return eglCreatePbufferSurface(display, config, list.data());
    }
    void GetDrawableSize(int32_t& width, int32_t& height) override {
        width = m_AreaWidth;
        height = m_AreaHeight;
    }
    bool SwapBuffers(const tm::TBox2D<int32_t>& area) override {
        ++m_Swaps;
        m_SwapArea = area;
        return GLES2RendererContext::SwapBuffers(area);
    }

private:
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_AreaWidth;
    int32_t m_AreaHeight;
    int m_Swaps = 0;
    tm::TBox2D<int32_t> m_SwapArea;
};

// Keeps Mesa's driver loaded until exit. Unloaded when the display is
// terminated, its globals are no longer scanned and LeakSanitizer reports the
// caches they hold (glGenerateMipmap leaves some) as leaks of an unknown module.
inline void PinGLDriver() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
                ::dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// A current headless context and a GL renderer installed on it (no file
// system, no scratch buffer unless asked). Throws when EGL cannot make one.
struct HeadlessGL {
    explicit HeadlessGL(int32_t width = 64, int32_t height = 64, int32_t scratchSize = 0)
        : context(new HeadlessContext(width, height)) {
        if (!context->Initialize())
            throw std::runtime_error(
                "HeadlessGL: no surfaceless EGL context (Mesa's libegl-mesa0 and libgl1-mesa-dri are needed)");
        PinGLDriver();
        tm::GL();  // the entry-point table is made now, while this context is current
        renderer = new tm::GLRenderer(context, nullptr, scratchSize);
    }

    tm::shared_ptr<HeadlessContext> context;
    tm::shared_ptr<tm::GLRenderer> renderer;
};

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Rgba& c) {
        return out << "Rgba{" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << "}";
    }
};

// Pixels of the current framebuffer, GL's bottom-left origin, rows bottom up.
// Read straight from the library, so a GLRecorder does not see them.
inline std::vector<Rgba> ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height) {
    std::vector<Rgba> pixels(size_t(width) * size_t(height));
    ::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ::glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

inline Rgba ReadPixel(int32_t x, int32_t y) {
    return ReadPixels(x, y, 1, 1)[0];
}

// True when every pixel of the region has the colour.
inline bool RegionIs(int32_t x, int32_t y, int32_t width, int32_t height, Rgba colour) {
    for (const Rgba& p : ReadPixels(x, y, width, height))
        if (!(p == colour)) return false;
    return true;
}

}  // namespace mirel
