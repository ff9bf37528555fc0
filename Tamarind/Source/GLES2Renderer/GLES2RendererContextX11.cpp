#include "GLES2Renderer/GLES2RendererContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>

namespace mirel::tm {

bool GLES2RendererContextX11::GetNativeDisplay(uint32_t& platform, void*& nativeDisplay) {
    if (!m_XDisplay || m_Window == 0) return false;
    platform = EGL_PLATFORM_X11_KHR;
    nativeDisplay = m_XDisplay;
    return true;
}

int32_t GLES2RendererContextX11::GetSurfaceType() const {
    return EGL_WINDOW_BIT;
}

void* GLES2RendererContextX11::CreateSurface(void* display, void* config, const int32_t* attributes) {
    return eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(m_Window), attributes);
}

void GLES2RendererContextX11::GetDrawableSize(int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_XDisplay, m_Window, &attributes)) return;
    // Like a minimised window's client area: nothing to show.
    if (attributes.map_state != IsViewable) return;
    width = attributes.width;
    height = attributes.height;
}

}  // namespace mirel::tm
