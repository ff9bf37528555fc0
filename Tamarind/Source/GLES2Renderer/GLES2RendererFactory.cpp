/*
 * Makes a renderer for an X window, trying a GLX context first and an EGL one if that fails. The
 * renderer is built only around a context that has initialised, and the caller gets null when
 * neither does.
 */
#include "GLES2Renderer/GLES2RendererFactory.h"

#include "Core/Logger.h"
#include "FIO/VFS.h"
#include "GLCommon/GLRenderer.h"
#include "GLES2Renderer/GLES2RendererContext.h"
#include "GLES2Renderer/GLES2RendererContextGLX.h"

namespace mirel::tm {

GLES2RendererFactoryX11::GLES2RendererFactoryX11(_XDisplay* display, unsigned long window,
                                                 const shared_ptr<FileSystem>& fileSystem, int32_t scratchSize)
    : m_XDisplay(display), m_Window(window), m_FileSystem(fileSystem), m_ScratchSize(scratchSize) {}

GLES2RendererFactoryX11::~GLES2RendererFactoryX11() = default;

shared_ptr<Renderer> GLES2RendererFactoryX11::CreateRenderer() {
    shared_ptr<GLES2RendererContextGLX> glx(new GLES2RendererContextGLX(m_XDisplay, m_Window));
    if (glx->Initialize()) {
        TMLOG(LogInfo, "GLES2RendererFactoryX11: an OpenGL ES 2 context through GLX");
        return shared_ptr<Renderer>(new GLRenderer(glx, m_FileSystem, m_ScratchSize));
    }
    // A GLX attempt that failed has already destroyed any context it created, so EGL starts with
    // none of it bound.
    shared_ptr<GLES2RendererContextX11> context(new GLES2RendererContextX11(m_XDisplay, m_Window));
    if (!context->Initialize()) return nullptr;
    TMLOG(LogInfo, "GLES2RendererFactoryX11: an OpenGL ES 2 context through EGL");
    return shared_ptr<Renderer>(new GLRenderer(context, m_FileSystem, m_ScratchSize));
}

}  // namespace mirel::tm
