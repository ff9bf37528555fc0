/*
 * Creates an OpenGL ES 2 context through GLX on an existing X window and shows frames by swapping
 * the window's buffers. Initialize checks the extensions, finds the configuration of the window's
 * visual, binds a new context and then works out whether a swap keeps the old picture. BeginFrame
 * reads the window's size and Present clears it again, so each swap needs its own BeginFrame. The
 * X display must stay open until the object is destroyed, because releasing the context still uses
 * it.
 */
#include "GLES2Renderer/GLES2RendererContextGLX.h"

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstring>

#include "GLCommon/GLES2Wrapper.h"

namespace mirel::tm {

namespace {

bool HasExtension(const char* extensions, const char* name) {
    return extensions && std::strstr(extensions, name);
}

// The double-buffered RGBA configuration of the window's visual with depth and stencil, or null.
GLXFBConfig WindowConfig(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return nullptr;
    // A window's visual is fixed when it is created, and a context can be bound only to a window
    // with a compatible visual, so the configuration is matched by visual ID.
    const VisualID visual = XVisualIDFromVisual(attributes.visual);
    const int wanted[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_DOUBLEBUFFER, True,
                          GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24,
                          GLX_STENCIL_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, XScreenNumberOfScreen(attributes.screen), wanted, &count);
    GLXFBConfig found = nullptr;
    for (int i = 0; i < count && !found; ++i) {
        int id = 0;
        if (glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id) == Success && VisualID(id) == visual)
            found = configs[i];
    }
    // Frees only the array; the chosen configuration handle stays valid.
    if (configs) XFree(configs);
    return found;
}

}  // namespace

GLES2RendererContextGLX::~GLES2RendererContextGLX() { ReleaseGLX(); }

bool GLES2RendererContextGLX::Initialize() {
    Display* display = m_XDisplay;
    if (!display || m_Window == 0) return false;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    // Checked by name first, because glXGetProcAddress can return a pointer even for a function
    // the driver does not support.
    if (!HasExtension(extensions, "GLX_ARB_create_context") ||
        !HasExtension(extensions, "GLX_EXT_create_context_es2_profile"))
        return false;
    const auto createContext = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    GLXFBConfig config = WindowConfig(display, m_Window);
    if (!createContext || !config) return false;
    const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 2, GLX_CONTEXT_MINOR_VERSION_ARB, 0,
                              GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_ES2_PROFILE_BIT_EXT, None};
    GLXContext context = createContext(display, config, nullptr, True, attributes);
    if (!context) return false;
    if (!glXMakeCurrent(display, m_Window, context)) {
        // m_Context is not set yet, so ReleaseGLX would not find this context.
        glXDestroyContext(display, context);
        return false;
    }
    m_Context = context;
    int method = 0;
    // With the copy method the back buffer still holds the frame after a swap.
    const bool copies = HasExtension(extensions, "GLX_OML_swap_method") &&
                        glXGetFBConfigAttrib(display, config, GLX_SWAP_METHOD_OML, &method) == Success &&
                        method == GLX_SWAP_COPY_OML;
    // Starts at 1 so that a renderer that can't be queried counts as accelerated, and software
    // alone never marks it as preserving. The query asks about the current context, so it has to
    // come after glXMakeCurrent.
    unsigned int accelerated = 1;
    const auto queryRenderer = reinterpret_cast<PFNGLXQUERYCURRENTRENDERERINTEGERMESAPROC>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    const bool software = HasExtension(extensions, "GLX_MESA_query_renderer") && queryRenderer &&
                          queryRenderer(GLX_RENDERER_ACCELERATED_MESA, &accelerated) && accelerated == 0;
    m_Preserved = copies || software;
    return true;
}

bool GLES2RendererContextGLX::BeginFrame() {
    // Cleared first, so a missing context or an unviewable window leaves 0 x 0 and Present does
    // nothing.
    m_Width = 0;
    m_Height = 0;
    XWindowAttributes attributes{};
    // Like a minimised window's client area: nothing to show.
    if (m_Context && XGetWindowAttributes(m_XDisplay, m_Window, &attributes) && attributes.map_state == IsViewable) {
        m_Width = attributes.width;
        m_Height = attributes.height;
    }
    if (m_Width > 0 && m_Height > 0) GL().glViewport(0, 0, m_Width, m_Height);
    return true;
}

void GLES2RendererContextGLX::Present(bool finish) {
    if (m_Width < 1 || m_Height < 1) return;
    // A second Present without a new BeginFrame stops at the check above.
    m_Width = 0;
    m_Height = 0;
    if (finish) GL().glFinish();
    glXSwapBuffers(m_XDisplay, m_Window);
}

void GLES2RendererContextGLX::ReleaseGLX() {
    m_Width = 0;
    m_Height = 0;
    // Makes a repeated release harmless, and covers an Initialize that never succeeded.
    if (!m_Context) return;
    // Unbound first, since GLX delays destroying a context that is still current.
    glXMakeCurrent(m_XDisplay, None, nullptr);
    glXDestroyContext(m_XDisplay, static_cast<GLXContext>(m_Context));
    m_Context = nullptr;
    m_Preserved = false;
}

}  // namespace mirel::tm
