#pragma once
// Services that answer the renderer alone, for what asks only for it (scene
// loads' native conversion, particle storage):
//
//     RendererServices services(gl.renderer.get());
//
// Main thread only.

#include "Core/ServiceProvider.h"
#include "Graphics/Renderer.h"

namespace mirel {

class RendererServices final : public tm::IServiceProvider {
public:
    explicit RendererServices(tm::Renderer* renderer) : m_Renderer(renderer) {}
    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<tm::Renderer*>() ? m_Renderer : nullptr;
    }

private:
    tm::Renderer* m_Renderer;
};

}  // namespace mirel
