#pragma once
// The window-system side of a renderer and the factory that makes a renderer
// for a window:
//
//     // factory: a binding's tm::IRendererFactory
//     tm::shared_ptr<tm::Renderer> renderer = factory->CreateRenderer();
//     if (!renderer) return;                        // no display, config or context
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/Types.h"

#include <cstdint>

namespace mirel::tm {

class Renderer;

class IRendererContext : public Referenced {
public:
    ~IRendererContext() override;

    // Reads the drawable size and prepares the frame (the full viewport).
    virtual bool BeginFrame() = 0;
    // Shows the frame; with `finish` waits for the graphics library first.
    // `area` is the part that was drawn, in pixels from the top left; an
    // empty box means all of it.
    virtual void Present(bool finish, const TBox2D<int32_t>& area) = 0;
    // See Renderer::KeepsOlderBuffers; the base answers true.
    virtual bool KeepsOlderBuffers() const { return true; }
    // See Renderer::PreservesFrame; the base answers false.
    virtual bool PreservesFrame() const { return false; }
};

class IRendererFactory : public Referenced {
public:
    ~IRendererFactory() override;

    // A new renderer with its context installed, or null on failure.
    virtual shared_ptr<Renderer> CreateRenderer() = 0;
};

}  // namespace mirel::tm
