#pragma once
// tm::GLES2RendererContext: an EGL display, surface and OpenGL ES 2 context
// made current for one drawable, and the showing of finished frames. Only the
// window-system binding varies; the program's binding is an X11 window handed
// in by the host:
//
//     tm::shared_ptr<tm::GLES2RendererContextX11> context(new tm::GLES2RendererContextX11(display, window));
//     if (!context->Initialize()) return;  // everything made so far is released
//     context->BeginFrame();               // then draw the frame
//     context->Present(false, {});
//
// ReleaseEGL terminates the EGL display, which all contexts on the same native
// display share: keep one context per display alive at a time. Main thread only.

#include "Graphics/RendererContext.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace mirel::tm {

class GLES2RendererContext : public IRendererContext {
public:
    ~GLES2RendererContext() override;
    GLES2RendererContext(const GLES2RendererContext&) = delete;
    GLES2RendererContext& operator=(const GLES2RendererContext&) = delete;

    // Creates display, surface and context and makes them current; false on
    // any failure, after releasing whatever was made.
    bool Initialize();
    // Stores the drawable size and sets the full viewport when it is not
    // empty. Always true.
    bool BeginFrame() override;
    // Shows the frame only when the last BeginFrame found a non-empty
    // drawable, and then only once; `finish` waits for GL first. `area` is
    // cut to the drawable; one that lies wholly outside shows nothing.
    void Present(bool finish, const TBox2D<int32_t>& area) override;
    // True only when the display offers EGL_EXT_buffer_age.
    bool KeepsOlderBuffers() const override { return m_BufferAge; }
    // A pbuffer, or a window surface set to keep its buffer after a swap.
    bool PreservesFrame() const override { return m_Preserved; }
    // Destroys surface and context, terminates the display; size 0. (Not
    // Release, which is the reference count's.) The GL driver that the first
    // display loaded stays loaded.
    void ReleaseEGL();
    // A Mesa GL driver's file ("…/swrast_dri.so", "…/libgallium-….so").
    static bool IsDriverFile(std::string_view path);

    void* GetDisplay() const { return m_Display; }
    void* GetContext() const { return m_Context; }
    void* GetSurface() const { return m_Surface; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }

    // The attribute lists, each ending with EGL_NONE. The config asks for
    // RGBA 8888, depth 24, stencil 8, no multisampling and the binding's
    // surface type; surface and context attributes depend on extension names
    // found by plain substring search in the display's extension string.
    static std::vector<int32_t> ConfigAttributes(int32_t surfaceType);
    static std::vector<int32_t> SurfaceAttributes(const char* extensions);
    static std::vector<int32_t> ContextAttributes(const char* extensions);

protected:
    GLES2RendererContext() = default;

    // The binding. The EGL platform and native display to open; false when
    // there is nothing to open.
    virtual bool GetNativeDisplay(uint32_t& platform, void*& nativeDisplay) = 0;
    // Called once the EGL display is initialised, before the config is chosen.
    virtual void DisplayInitialized(void* /*display*/) {}
    // EGL_WINDOW_BIT or EGL_PBUFFER_BIT.
    virtual int32_t GetSurfaceType() const = 0;
    // The drawable surface for `config` with the chosen attributes; null on failure.
    virtual void* CreateSurface(void* display, void* config, const int32_t* attributes) = 0;
    // The drawable's current size in pixels; 0 x 0 when nothing can be shown.
    virtual void GetDrawableSize(int32_t& width, int32_t& height) = 0;
    // Shows `area` of the back buffer (inside the drawable, never empty);
    // the base swaps the buffer whole (eglSwapBuffers).
    virtual bool SwapBuffers(const TBox2D<int32_t>& area);
    // Makes `surface` current in place of the present one, which is
    // destroyed; on failure `surface` is destroyed and the old one stays.
    bool ReplaceSurface(void* surface);

private:
    bool InitializeSteps();

    void* m_Display = nullptr;
    void* m_Context = nullptr;
    void* m_Surface = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    bool m_BufferAge = false;
    bool m_Preserved = false;
};

// The program's binding: a window of an X11 display, both owned by the host.
// An unmapped or iconified window counts as empty and shows nothing.
//
// Mesa's software rasteriser (EGL driver "swrast") swaps a window surface by
// sending the whole picture through the X connection, each frame. With that
// driver, on a local server with MIT-SHM and a 24-bit true-colour window, the
// context draws into a pbuffer of the window's size instead and puts only
// the drawn area into the window through a shared memory segment.
class GLES2RendererContextX11 final : public GLES2RendererContext {
public:
    GLES2RendererContextX11(_XDisplay* display, unsigned long window);
    ~GLES2RendererContextX11() override;

    // True when frames reach the window through shared memory.
    bool PresentsThroughSharedMemory() const { return m_Shared != nullptr; }
    // With shared memory, not in the frame after the pbuffer was made anew
    // (at start and when the window's size changed): that frame is drawn whole.
    bool PreservesFrame() const override;

protected:
    bool GetNativeDisplay(uint32_t& platform, void*& nativeDisplay) override;
    void DisplayInitialized(void* display) override;
    int32_t GetSurfaceType() const override;
    void* CreateSurface(void* display, void* config, const int32_t* attributes) override;
    void GetDrawableSize(int32_t& width, int32_t& height) override;
    bool SwapBuffers(const TBox2D<int32_t>& area) override;

private:
    struct SharedImage;

    bool ResizeShared(int32_t width, int32_t height);
    void ReleaseShared();

    _XDisplay* m_XDisplay;
    unsigned long m_Window;
    std::unique_ptr<SharedImage> m_Shared;
};

}  // namespace mirel::tm
