#include "Graphics/Renderer.h"

#include "Graphics/RendererContext.h"

namespace mirel::tm {

Renderer::~Renderer() = default;
IRendererContext::~IRendererContext() = default;
IRendererFactory::~IRendererFactory() = default;

}  // namespace mirel::tm
