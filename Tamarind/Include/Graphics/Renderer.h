#pragma once
// tm::Renderer: the engine's one drawing interface. Scene code draws and sets
// render state through it and never touches the graphics library:
//
//     renderer->BeginFrame(area);
//     renderer->SetMatrix(tm::Renderer::kWorld, world);
//     renderer->EndFrame(false);
//
// Its second face, tm::IFrameCounter, counts the frames ended so far. The
// application holds it through a shared_ptr and publishes it as the services
// TypeOf<tm::Renderer*>() and TypeOf<tm::IFrameCounter*>(); every other holder
// keeps a plain pointer. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "SceneGraph/FrameCounter.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class AbsoluteMaterialCore;
class FileSystem;
class Geo;
class ImageReader;
class Material;
class MaterialCore;
class IndexBuffer;
class LabelParams;
class IRendererContext;
class PixelFormat;
class Reinitable;
class RenderSurface;
class SceneParameter;
class Surface;
class Texture2D;
struct TextureParameters;
class VertexBuffer;
class VertexDeclaration;
struct VertexElementDeclaration;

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
    // The installed context, or null (nothing is drawn without one).
    virtual const shared_ptr<IRendererContext>& GetRenderContext() const = 0;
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
    // The viewport record: a flag, then the sizes of the last SetViewport.
    // The OpenGL ES 2 renderer's flag is 1; with 0 the menu stack pre-draws
    // only what animates.
    struct ViewportRecord {
        int32_t Flag = 1;
        int32_t LogicalWidth = 0;
        int32_t LogicalHeight = 0;
        int32_t PixelWidth = 0;
        int32_t PixelHeight = 0;
    };
    // The base answers flag 1 and zero sizes.
    virtual ViewportRecord GetViewportRecord() const { return ViewportRecord(); }

    // True when a buffer shown earlier may come back to be drawn into with an
    // older picture (a swap chain whose surface tells each buffer's age): the
    // menu stack then draws three more frames after a change. False where the
    // surface tells no age: an unchanged frame is then not drawn at all. The
    // base answers true.
    virtual bool KeepsOlderBuffers() const { return true; }
    // True when the buffer drawn into still holds the last frame when the
    // next one begins: a frame may then redraw only BeginFrame's area and
    // leave the rest as it was. The base answers false.
    virtual bool PreservesFrame() const { return false; }

    // Starts a frame; `area` is the region about to be redrawn, in pixels (an
    // empty box: the whole target). A renderer that preserves its frame draws
    // only there.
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

    // Draws the geometry with the material under the current matrices, alpha
    // and parameters. The material is held by a shared_ptr (its box handler
    // factory takes one).
    virtual void DrawGeo(const shared_ptr<Geo>& geo, Material& material) = 0;
    // Draws a label's text (and cursor) with the current world matrix and alpha.
    virtual void DrawLabel(LabelParams& label) = 0;

    // The global alpha the next draws multiply into their colour.
    virtual void SetAlpha(float alpha) = 0;
    virtual float GetAlpha() const = 0;

    // Buffer factories: a new buffer, held once by the returned pointer and
    // listed with the renderer; without a context its library object comes
    // with the next context. Usage 0: data written once, 1: rewritten often.
    virtual shared_ptr<VertexBuffer> CreateVertexBuffer(int32_t size, int32_t usage) = 0;
    // 16-bit indices; the usage may be ignored.
    virtual shared_ptr<IndexBuffer> CreateIndexBuffer(int32_t size, int32_t usage) = 0;
    // A declaration over a copy of the element list; not listed.
    virtual shared_ptr<VertexDeclaration> CreateVertexDeclaration(
        const std::vector<VertexElementDeclaration>& elements) = 0;

    // The renderer's core for a material description; null (the failure
    // logged) when it cannot be loaded.
    virtual shared_ptr<MaterialCore> CreateMaterialCore(AbsoluteMaterialCore& description) = 0;

    // Texture factories: a new texture held once by the returned pointer.
    // Without a context it gets no library object; its owner's Reinit or Init
    // gives it one later.
    // Bound to the external-image target; not listed with the renderer.
    virtual shared_ptr<Texture2D> CreateExternalTexture(const TextureParameters& parameters) = 0;
    // Of the reader's size and format, filled from it. A `reuse` texture with
    // a library object and the reader's width and height is refilled and
    // returned instead. Null when the image does not decode.
    virtual shared_ptr<Texture2D> CreateTextureFromSource(const shared_ptr<ImageReader>& reader,
                                                          const TextureParameters& parameters,
                                                          const shared_ptr<Texture2D>& reuse) = 0;
    // Of the surface's size and format, filled with its pixels.
    virtual shared_ptr<Texture2D> CreateTextureFromSurface(const shared_ptr<Surface>& surface,
                                                           const TextureParameters& parameters) = 0;
    // Empty, of that size and format (the fourth argument is ignored).
    virtual shared_ptr<Texture2D> CreateTexture(int32_t width, int32_t height, const PixelFormat& format,
                                                int32_t ignored, const TextureParameters& parameters) = 0;
    // An off-screen target with a colour texture of that size and format,
    // listed with the renderer; null for a negative size.
    virtual shared_ptr<RenderSurface> CreateRenderSurface(int32_t width, int32_t height,
                                                          const PixelFormat& format) = 0;

    // The texture parameters that render surfaces, label texts and the
    // texture cache start from (the setting "DefaultTextureParameters").
    virtual const TextureParameters& GetDefaultTextureParameters() const = 0;
    virtual void SetDefaultTextureParameters(const TextureParameters& parameters) = 0;

    // The file system shaders and images are read through; the base has none.
    virtual const shared_ptr<FileSystem>& GetFileSystem() const;

    // Set for a right-to-left interface language; texts read it.
    void SetRightToLeft(bool rightToLeft) noexcept { m_RightToLeft = rightToLeft; }
    bool IsRightToLeft() const noexcept { return m_RightToLeft; }

private:
    bool m_RightToLeft = false;
};
TM_TYPE_NAME("class tm::Renderer", Renderer)

}  // namespace mirel::tm
