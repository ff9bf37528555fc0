#pragma once
// tm::GLES2RendererFactoryX11: makes the GL renderer for the host's X11
// window; the window set-up calls it once, after the window exists:
//
//     tm::GLES2RendererFactoryX11 factory(display, window, fileSystem, settingValue);
//     tm::shared_ptr<tm::Renderer> renderer = factory.CreateRenderer();   // null on failure
//
// Main thread only.

#include "Graphics/RendererContext.h"

#include <cstdint>

struct _XDisplay;

namespace mirel::tm {

class FileSystem;

class GLES2RendererFactoryX11 final : public IRendererFactory {
public:
    // The default of the setting "GLES_tmp_buffer_size", in bytes.
    static constexpr int32_t kDefaultScratchSize = 358400;

    // `fileSystem` is where material cores load shader files from;
    // `scratchSize` the starting size of the renderer's scratch buffer.
    GLES2RendererFactoryX11(_XDisplay* display, unsigned long window, const shared_ptr<FileSystem>& fileSystem,
                            int32_t scratchSize = kDefaultScratchSize);
    ~GLES2RendererFactoryX11() override;

    // A context for the window, initialised and current, installed in a new
    // tm::GLRenderer: through GLX where it offers OpenGL ES 2 contexts, else
    // through EGL; null when neither can be made.
    shared_ptr<Renderer> CreateRenderer() override;

private:
    _XDisplay* m_XDisplay;
    unsigned long m_Window;
    shared_ptr<FileSystem> m_FileSystem;
    int32_t m_ScratchSize;
};

}  // namespace mirel::tm
