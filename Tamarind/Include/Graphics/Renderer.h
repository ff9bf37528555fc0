#pragma once
// tm::Renderer: the engine's one drawing interface. Scene code draws and sets
// render state through it and never touches the graphics library:
//
//     renderer->BeginFrame(area);
//     renderer->SetMatrix(Renderer::kWorld, world);
//     renderer->EndFrame(false);
//
// Its second face, tm::IFrameCounter, counts the frames ended so far. The
// application holds it through a shared_ptr and publishes it as the services
// TypeOf<tm::Renderer*>() and TypeOf<tm::IFrameCounter*>(); every other holder
// keeps a plain pointer. Main thread only.

#include <cstdint>

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "SceneGraph/FrameCounter.h"

namespace mirel::tm {

class IRendererContext;
class Reinitable;
class SceneParameter;

// What `Clear` clears and with which values.
struct ClearParams {
    static constexpr int32_t kColor = 1;
    static constexpr int32_t kDepth = 2;
    static constexpr int32_t kStencil = 4;

    int32_t Flags = 0;      // kColor | kDepth | kStencil
    float Depth = 1.0f;
    tm::Color Color{0};     // red in the lowest byte, alpha in the top byte
    int32_t Stencil = 0;
};

class Renderer : public Referenced, public IFrameCounter {
public:
    // Matrix kinds; other values are ignored by every matrix operation.
    static constexpr int32_t kProjection = 0;
    static constexpr int32_t kView = 1;
    static constexpr int32_t kWorld = 2;

    ~Renderer() override;

    // Installs a new context or none (null); the resources listed with the
    // renderer are rebuilt in the new one. The installed context again does
    // nothing.
    virtual void SetRenderContext(const shared_ptr<IRendererContext>& context) = 0;
    // Appends the object to the re-init list; no reference is taken (the
    // object leaves the list when it dies).
    virtual void AddResource(Reinitable* resource) = 0;

    virtual int32_t GetTypeCode() const = 0;
    virtual int32_t GetLevel() const = 0;
    // Material descriptions pick their platform entry by these two texts.
    virtual const CStringA& GetPlatformName() const = 0;
    virtual const CStringA& GetPlatformVariant() const = 0;

    // The screen's logical (design) size and its size in pixels: the defaults
    // of the Viewport and Scissor parameters. Sends nothing to the library.
    virtual void SetViewport(int32_t logicalWidth, int32_t logicalHeight, int32_t pixelWidth,
                             int32_t pixelHeight) = 0;

    // Starts a frame; `area` is the region about to be redrawn, in pixels.
    virtual bool BeginFrame(const TBox2D<int32_t>& area) = 0;
    // Presents the frame and counts it; nothing without a context.
    virtual void EndFrame(bool finish) = 0;
    virtual void Clear(const ClearParams& params) = 0;

    // Kinds 0 to 6 are stacked: a push copies the parameter on top of its
    // kind's stack, a pop removes the top (its other fields are not looked
    // at). Other kinds are ignored.
    virtual void PushParameter(const SceneParameter& parameter) = 0;
    virtual void PopParameter(const SceneParameter& parameter) = 0;

    virtual void SetMatrix(int32_t kind, const TMatrix4<float>& matrix) = 0;
    virtual void ResetMatrix(int32_t kind) = 0;
    virtual void GetMatrix(int32_t kind, TMatrix4<float>& out) const = 0;
    // View x projection (view on the left).
    virtual void GetViewProjection(TMatrix4<float>& out) const = 0;

    // The global alpha the next draws multiply into their colour.
    virtual void SetAlpha(float alpha) = 0;
    virtual float GetAlpha() const = 0;
};
TM_TYPE_NAME("class tm::Renderer", Renderer)

}  // namespace mirel::tm
