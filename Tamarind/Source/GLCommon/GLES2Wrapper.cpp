/*
 * Gives the renderer one shared table of GL ES and EGLImage functions to call through. The table
 * is filled on the first Instance() call, which also asks GL for its extensions and so needs a
 * current context. Mapping goes through two optional pointers; while they are null, the map calls
 * log an error and fail.
 */
#include "GLCommon/GLES2Wrapper.h"

#define EGL_NO_X11
#include <EGL/egl.h>

#include "Core/Logger.h"

namespace mirel::tm {

GLES2Wrapper& GLES2Wrapper::Instance() {
    static GLES2Wrapper instance;
    return instance;
}

GLES2Wrapper::GLES2Wrapper() {
#define TM_GLES2_ENTRY_FILL(name) name = &::name;
    TM_GLES2_ENTRY_POINTS(TM_GLES2_ENTRY_FILL)
#undef TM_GLES2_ENTRY_FILL

    const GLubyte* extensions = glGetString(GL_EXTENSIONS);
    // glGetString returns null when it fails, and the string is then left empty.
    m_Extensions = CStringA(extensions ? reinterpret_cast<const char*>(extensions) : "");

    m_HasMapBuffer = false;
    m_MapBuffer = nullptr;
    m_UnmapBuffer = nullptr;

    glEGLImageTargetTexture2DOES =
        reinterpret_cast<decltype(glEGLImageTargetTexture2DOES)>(eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    eglCreateImageKHR = reinterpret_cast<decltype(eglCreateImageKHR)>(eglGetProcAddress("eglCreateImageKHR"));
    eglDestroyImageKHR = reinterpret_cast<decltype(eglDestroyImageKHR)>(eglGetProcAddress("eglDestroyImageKHR"));
    // The three functions are only useful together, so one missing turns the feature off.
    m_HasEGLImage = glEGLImageTargetTexture2DOES && eglCreateImageKHR && eglDestroyImageKHR;
    if (m_HasEGLImage)
        TMLOG(LogInfo, "GLES2Wrapper: loaded EGLImage extension");
    else
        TMLOG(LogWarning, "GLES2Wrapper: EGLImage extension not loaded");
    TMLOG(LogInfo, m_Extensions);
}

void* GLES2Wrapper::glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr, GLbitfield access) const {
    if (!m_MapBuffer) {
        TMLOG(LogError, "glMapBufferOES not supported");
        return nullptr;
    }
    void* mapped = m_MapBuffer(target, access);
    // The offset is added only to a successful mapping; otherwise a failure would look like a
    // valid pointer.
    return mapped ? static_cast<char*>(mapped) + offset : nullptr;
}

bool GLES2Wrapper::glUnmapBuffer(GLenum target) const {
    if (!m_UnmapBuffer) {
        TMLOG(LogError, "glUnmapBufferOES not supported");
        return false;
    }
    return m_UnmapBuffer(target) != GL_FALSE;
}

}  // namespace mirel::tm
