/*
 * Supplies the destructors of the renderer interfaces and a default file system getter that
 * returns a null pointer.
 */
#include "Graphics/Renderer.h"

#include "FIO/VFS.h"
#include "Graphics/RendererContext.h"

namespace mirel::tm {

Renderer::~Renderer() = default;

const shared_ptr<FileSystem>& Renderer::GetFileSystem() const {
    static const shared_ptr<FileSystem> none;
    return none;
}

IRendererContext::~IRendererContext() = default;
IRendererFactory::~IRendererFactory() = default;

}  // namespace mirel::tm
