#pragma once
// tm::GLES2RendererContextGLX: an OpenGL ES 2 context made through GLX for a
// window of an X11 display (GLX_EXT_create_context_es2_profile), and the
// showing of finished frames. Where Mesa renders in software, its GLX side
// hands frames to the X server through shared memory (MIT-SHM), while its EGL
// side sends every frame through the connection's socket: the renderer
// factory takes this context first and the EGL one when GLX offers none.
//
//     tm::shared_ptr<tm::GLES2RendererContextGLX> context(new tm::GLES2RendererContextGLX(display, window));
//     if (!context->Initialize()) return;  // nothing is left made
//     context->BeginFrame();               // then draw the frame
//     context->Present(false);
//
// The window keeps its visual: the frame-buffer configuration is the one of
// that visual with a depth and a stencil buffer. Main thread only.

#include "Graphics/RendererContext.h"

#include <cstdint>

struct _XDisplay;

namespace mirel::tm {

class GLES2RendererContextGLX final : public IRendererContext {
public:
    GLES2RendererContextGLX(_XDisplay* display, unsigned long window) : m_XDisplay(display), m_Window(window) {}
    ~GLES2RendererContextGLX() override;
    GLES2RendererContextGLX(const GLES2RendererContextGLX&) = delete;
    GLES2RendererContextGLX& operator=(const GLES2RendererContextGLX&) = delete;

    // Finds the window's configuration, makes the context and makes it
    // current; false (nothing kept) without a display, window, configuration
    // or ES 2 context.
    bool Initialize();
    // Stores the window's size (0 x 0 while it is not viewable) and sets the
    // full viewport when it is not empty. Always true.
    bool BeginFrame() override;
    // Shows the frame only when the last BeginFrame found a non-empty window,
    // and then only once; `finish` waits for GL first.
    void Present(bool finish) override;
    // A GLX window tells no buffer age: false.
    bool KeepsOlderBuffers() const override { return false; }
    // True when the configuration's swap copies (GLX_OML_swap_method) or the
    // renderer is Mesa's software one (GLX_MESA_query_renderer), whose swap
    // copies the back buffer to the window and leaves it as it was.
    bool PreservesFrame() const override { return m_Preserved; }
    // Makes nothing current and destroys the context; size 0. (Not Release,
    // which is the reference count's.)
    void ReleaseGLX();

    void* GetContext() const { return m_Context; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }

private:
    _XDisplay* m_XDisplay;
    unsigned long m_Window;
    void* m_Context = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    bool m_Preserved = false;
};

}  // namespace mirel::tm
