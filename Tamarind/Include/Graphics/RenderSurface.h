#pragma once
// tm::RenderSurface: an off-screen target. While it is enabled everything
// drawn goes into its colour texture instead of the window; materials then
// use the texture like any other:
//
//     surface->Enable(renderer, tm::TVec2<int32_t>(1280, 720));   // content laid out for 1280 x 720
//     // draw
//     surface->Disable(renderer);
//
// Scene files hold two descriptions: tm::AbsoluteRenderSurface (a size and
// pixel format the native converter replaces by the renderer's surface) and
// tm::EmptyRenderSurface (a render target whose content is drawn in place):
//
//     <Target ClassName="AbsoluteRenderSurface" Width="512" Height="256" PixelFormat="R8G8B8A8"/>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Serialization/Serializator.h"

#include <cstdint>

namespace mirel::tm {

class AbsoluteRenderSurface;
class EmptyRenderSurface;
class Renderer;
class Texture2D;

class RenderSurface : public Referenced, public ISerializable {
public:
    ~RenderSurface() override;

    // A new surface of the same class and description.
    virtual shared_ptr<RenderSurface> Clone() = 0;
    virtual AbsoluteRenderSurface* AsAbsolute() { return nullptr; }
    virtual EmptyRenderSurface* AsEmpty() { return nullptr; }
    // The colour texture, or null.
    virtual void GetTexture(shared_ptr<Texture2D>& out) = 0;
    // Redirects drawing into the surface; `logicalSize` is the size of the
    // coordinate system the content was laid out in.
    virtual void Enable(Renderer& renderer, const TVec2<int32_t>& logicalSize) = 0;
    // Returns drawing to where it went before Enable.
    virtual void Disable(Renderer& renderer) = 0;
};
TM_TYPE_NAME("class tm::RenderSurface", RenderSurface)

// The description both scene-file classes share: attributes "Width",
// "Height" and "PixelFormat" (as its text). Texture null; Enable and Disable
// do nothing.
class RenderSurfaceDescription : public RenderSurface {
public:
    void GetTexture(shared_ptr<Texture2D>& out) override;
    void Enable(Renderer&, const TVec2<int32_t>&) override {}
    void Disable(Renderer&) override {}
    void Serialize(ISerializator& serializator) override;

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_PixelFormat = 0;  // pixel-format code
};

class AbsoluteRenderSurface final : public RenderSurfaceDescription {
public:
    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    shared_ptr<RenderSurface> Clone() override;
    AbsoluteRenderSurface* AsAbsolute() override { return this; }
};
TM_TYPE_NAME("class tm::AbsoluteRenderSurface", AbsoluteRenderSurface)

class EmptyRenderSurface final : public RenderSurfaceDescription {
public:
    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    shared_ptr<RenderSurface> Clone() override;
    EmptyRenderSurface* AsEmpty() override { return this; }
};
TM_TYPE_NAME("class tm::EmptyRenderSurface", EmptyRenderSurface)

}  // namespace mirel::tm
