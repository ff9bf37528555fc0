#pragma once
// tm::GLES2Wrapper: the process-wide table of OpenGL ES 2.0 entry points that
// every GL call of the renderer goes through:
//
//     const tm::GLES2Wrapper& gl = tm::GL();
//     gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
//     gl.glClear(GL_COLOR_BUFFER_BIT);
//
// The table is made on first use, which must come after a context is current
// (it reads the context's extension string). Tests may swap its entries to
// watch the calls and forward them (tests/TestSupport/GLRecorder.h).
// Main thread only.

#include "Core/String.h"
#include "GLCommon/GLES2EntryPoints.h"

#include <cstdint>

namespace mirel::tm {

class GLES2Wrapper : public GLES2EntryPoints {
public:
    // The process's table, made on first use (thread-safe) and destroyed at exit.
    static GLES2Wrapper& Instance();

    // Fills the core entry points from libGLESv2, looks up the EGLImage
    // extension and logs what it found and the GL extension string. Instance()
    // holds the process's table; tests build a second one to watch this.
    GLES2Wrapper();
    GLES2Wrapper(const GLES2Wrapper&) = delete;
    GLES2Wrapper& operator=(const GLES2Wrapper&) = delete;

    // The mapped range of the bound buffer, or null (logged) without mapping.
    void* glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) const;
    // The unmap result, or false (logged) without mapping.
    bool glUnmapBuffer(GLenum target) const;

    // EGLImage extension, looked up by name; m_HasEGLImage when all three were found.
    void (*glEGLImageTargetTexture2DOES)(GLenum target, void* image) = nullptr;
    void* (*eglCreateImageKHR)(void* display, void* context, unsigned int target, void* buffer,
                               const int32_t* attributes) = nullptr;
    unsigned int (*eglDestroyImageKHR)(void* display, void* image) = nullptr;
    bool m_HasEGLImage = false;

    // Buffer mapping: never available (both entry points stay null).
    bool m_HasMapBuffer = false;
    void* (*m_MapBuffer)(GLenum target, GLenum access) = nullptr;
    GLboolean (*m_UnmapBuffer)(GLenum target) = nullptr;

    // glGetString(GL_EXTENSIONS) when the table was made.
    CStringA m_Extensions;
};

inline GLES2Wrapper& GL() { return GLES2Wrapper::Instance(); }

}  // namespace mirel::tm
