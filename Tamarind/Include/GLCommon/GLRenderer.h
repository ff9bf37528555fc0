#pragma once
// tm::GLRenderer: the OpenGL ES 2 renderer, the one implementation of
// tm::Renderer. Its GL calls go through the entry-point table (GLES2Wrapper.h):
//
//     tm::shared_ptr<tm::GLRenderer> renderer(new tm::GLRenderer(context, fileSystem, 358400));
//     renderer->PushParameter(depthTest);   // copied onto the DepthTest stack
//     renderer->PopParameter(depthTest);    // back to the entry below
//
// It keeps the three matrices, the global alpha, one stack per scene-parameter
// kind 0 to 6 above a default entry that never leaves, the frame counter and
// the lists of resources rebuilt when the context is replaced. Main thread only.

#include "GLCommon/VertexAttributeMap.h"
#include "Graphics/LinkedObject.h"
#include "Graphics/Renderer.h"
#include "Graphics/TextureParameters.h"
#include "SceneGraph/GraphicParameters.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class baseGLVertexBuffer;
class Billboard;
class Mesh;
class FileSystem;
class GLIndexBuffer;
class GlLabelRenderContext;
class GlRenderSurface;
class GlTexture2D;
class ITextLayout;
class Shader;
class ShaderProgram;

// What the renderer assumes the GL context holds, so that unchanged state is
// not sent again. Buffer bindings and attribute flags last one frame; the
// depth-test and cull-face states (-1 not yet set, 0 off, 1 on) persist.
struct GLBindingCache {
    uint32_t ArrayBuffer = 0;
    uint32_t ElementArrayBuffer = 0;
    int32_t DepthTest = -1;
    int32_t CullFace = -1;
    std::vector<int32_t> AttributeEnabled;  // one flag per vertex attribute index
};

class GLRenderer : public Renderer {
public:
    static constexpr int32_t kTypeCode = 0x474C;  // "GL"

    // Installs `context` (may be null) at once; `scratchSize` is the starting
    // size in bytes of the scratch buffer for uploads (a negative size is
    // logged and taken as 0).
    GLRenderer(const shared_ptr<IRendererContext>& context, const shared_ptr<FileSystem>& fileSystem,
               int32_t scratchSize);
    ~GLRenderer() override;
    GLRenderer(const GLRenderer&) = delete;
    GLRenderer& operator=(const GLRenderer&) = delete;

    // tm::IFrameCounter
    int32_t GetFrame() override { return m_Frame; }

    // tm::Renderer
    void SetRenderContext(const shared_ptr<IRendererContext>& context) override;
    const shared_ptr<IRendererContext>& GetRenderContext() const override { return m_Context; }
    void AddResource(Reinitable* resource) override;
    int32_t GetTypeCode() const override { return kTypeCode; }
    int32_t GetLevel() const override { return 3; }
    const CStringA& GetPlatformName() const override { return m_PlatformName; }
    const CStringA& GetPlatformVariant() const override { return m_PlatformVariant; }
    void SetViewport(int32_t logicalWidth, int32_t logicalHeight, int32_t pixelWidth, int32_t pixelHeight) override;
    ViewportRecord GetViewportRecord() const override {
        return {1, m_LogicalWidth, m_LogicalHeight, m_PixelWidth, m_PixelHeight};
    }
    // The context's answers; without one true and false.
    bool KeepsOlderBuffers() const override;
    bool PreservesFrame() const override;
    // With a context that preserves its frame, a non-empty `area` becomes the
    // frame's scissor: every scissor parameter is cut to it, and a clear
    // clears only there (render surfaces are not cut).
    bool BeginFrame(const TBox2D<int32_t>& area) override;
    void EndFrame(bool finish) override;
    void Clear(const ClearParams& params) override;
    void PushParameter(const SceneParameter& parameter) override;
    void PopParameter(const SceneParameter& parameter) override;
    void SetMatrix(int32_t kind, const TMatrix4<float>& matrix) override;
    void ResetMatrix(int32_t kind) override;
    void GetMatrix(int32_t kind, TMatrix4<float>& out) const override;
    void GetViewProjection(TMatrix4<float>& out) const override;
    void SetAlpha(float alpha) override { m_Alpha = alpha; }
    float GetAlpha() const override { return m_Alpha; }
    void DrawGeo(const shared_ptr<Geo>& geo, Material& material) override;
    // Rasterises the text into an A8 texture when its layout changed, the
    // texture was lost or it scrolls, then draws it and the cursor.
    void DrawLabel(LabelParams& label) override;
    // 1 when the user-interface language is written right to left; copied
    // into every label drawn.
    void SetRightToLeft(int32_t flag) { m_RightToLeft = flag; }
    int32_t GetRightToLeft() const { return m_RightToLeft; }
    // The Mesh and Billboard branches of DrawGeo.
    void DrawMesh(Mesh& mesh, Material& material);
    void DrawBillboard(Billboard& billboard, Material& material);
    // The quad (0, 0)-(1, 1) billboards are drawn with: made at its first use
    // in a context, dropped with the context; null without one.
    const shared_ptr<Mesh>& GetUnitQuad();
    // Copy-keeping GL buffers (a mapping one only if the table offers mapping)
    // and a GL declaration; a negative size is logged and taken as 0.
    shared_ptr<VertexBuffer> CreateVertexBuffer(int32_t size, int32_t usage) override;
    shared_ptr<IndexBuffer> CreateIndexBuffer(int32_t size, int32_t usage) override;
    shared_ptr<VertexDeclaration> CreateVertexDeclaration(
        const std::vector<VertexElementDeclaration>& elements) override;
    // A tm::GLMaterialCore loaded from the description; an exception from
    // loading is logged and gives null.
    shared_ptr<MaterialCore> CreateMaterialCore(AbsoluteMaterialCore& description) override;
    shared_ptr<Texture2D> CreateExternalTexture(const TextureParameters& parameters) override;
    shared_ptr<Texture2D> CreateTextureFromSource(const shared_ptr<ImageReader>& reader,
                                                  const TextureParameters& parameters,
                                                  const shared_ptr<Texture2D>& reuse) override;
    shared_ptr<Texture2D> CreateTextureFromSurface(const shared_ptr<Surface>& surface,
                                                   const TextureParameters& parameters) override;
    shared_ptr<Texture2D> CreateTexture(int32_t width, int32_t height, const PixelFormat& format, int32_t ignored,
                                        const TextureParameters& parameters) override;
    // A tm::GlRenderSurface with a texture of the default texture parameters.
    shared_ptr<RenderSurface> CreateRenderSurface(int32_t width, int32_t height, const PixelFormat& format) override;
    const TextureParameters& GetDefaultTextureParameters() const override { return m_DefaultTextureParameters; }
    void SetDefaultTextureParameters(const TextureParameters& parameters) override {
        m_DefaultTextureParameters = parameters;
    }

    // Send the state of a parameter (the new top of its stack) to GL. Point
    // size and stencil are stacked but never sent.
    void ApplyViewport(const graphic_parameters::Viewport& parameter);
    void ApplyScissor(const graphic_parameters::Scissor& parameter);
    void ApplyPrimitiveSize(const graphic_parameters::PrimitiveSize&) {}
    void ApplyDepthTest(const graphic_parameters::DepthTest& parameter);
    void ApplyCullFace(const graphic_parameters::CullFace& parameter);
    void ApplyStencil(const graphic_parameters::Stencil&) {}

    // Pixel and logical size of each enabled render surface (the scissor
    // scales to the top one).
    void PushSurfaceSize(const TVec2<int32_t>& pixelSize, const TVec2<int32_t>& logicalSize);
    void PopSurfaceSize();

    // The top of the stack of `kind` (0 to 6), or null for any other kind.
    const SceneParameter* GetCurrentParameter(int32_t kind) const;

    const shared_ptr<FileSystem>& GetFileSystem() const override { return m_FileSystem; }
    int32_t GetPixelWidth() const { return m_PixelWidth; }
    int32_t GetPixelHeight() const { return m_PixelHeight; }
    int32_t GetLogicalWidth() const { return m_LogicalWidth; }
    int32_t GetLogicalHeight() const { return m_LogicalHeight; }
    GLBindingCache& GetBindingCache() { return m_BindingCache; }
    // The GL buffers, each linked in by its constructor.
    LinkedObject<GLIndexBuffer>& GetIndexBufferList() { return m_IndexBuffers; }
    LinkedObject<baseGLVertexBuffer>& GetVertexBufferList() { return m_VertexBuffers; }
    // The GL render surfaces, each linked in by its constructor.
    LinkedObject<GlRenderSurface>& GetRenderSurfaceList() { return m_Surfaces; }
    // The attribute locations of the program the material core made current
    // (null: a usage index is its own location).
    const shared_ptr<VertexAttributeMap>& GetVertexAttributeMap() const { return m_VertexAttributeMap; }
    void SetVertexAttributeMap(const shared_ptr<VertexAttributeMap>& map) { m_VertexAttributeMap = map; }
    // The lists a material core registers its shaders and programs in.
    LinkedObject<Shader>& GetShaderList() { return m_Shaders; }
    LinkedObject<ShaderProgram>& GetProgramList() { return m_Programs; }
    // The textures made by the factories (external ones excepted).
    LinkedObject<GlTexture2D>& GetTextureList() { return m_Textures; }
    // Name of the material mode drawn while the global alpha is between 0 and 1.
    const CStringA& GetFadeModeName() const { return m_FadeModeName; }
    // Bounding box of the geometry being drawn (the "BBMin"/"BBMax" uniforms).
    void SetDrawBox(const TBox3D<float>& box) { m_DrawBox = box; }
    const TBox3D<float>& GetDrawBox() const { return m_DrawBox; }
    // Scratch bytes for texture uploads and label rasterising; only grows.
    std::vector<uint8_t>& GetScratchBuffer() { return m_Scratch; }

    // The number of render surfaces enabled: while it is above 0 the
    // projection is stored with its Y output negated, so the picture lands
    // upright in the texture, and the cull face is swapped.
    void SetRenderSurfaceFlag(int32_t flag) { m_RenderSurfaceFlag = flag; }
    int32_t GetRenderSurfaceFlag() const { return m_RenderSurfaceFlag; }
    // Negates the stored projection's Y output in place (elements 5, 9, 13).
    void FlipProjection();
    // The framebuffers of the enabled render surfaces, innermost on top;
    // GetCurrentFrameBuffer gives 0 (the window) when none is enabled.
    void PushFrameBuffer(uint32_t name) { m_SurfaceFrameBuffers.push_back(name); }
    void PopFrameBuffer() {
        if (!m_SurfaceFrameBuffers.empty()) m_SurfaceFrameBuffers.pop_back();
    }
    uint32_t GetCurrentFrameBuffer() const {
        return m_SurfaceFrameBuffers.empty() ? 0u : m_SurfaceFrameBuffers.back();
    }

private:
    template <class Self, class F>
    static bool WithStack(Self& self, int32_t kind, F&& f);
    // DrawLabel's steps: the scroll of an animated text, the text drawn into
    // the label's texture (null: nothing to place), the texture and the
    // cursor placed in the label's rectangle. `tail` is how far a ShowTail
    // text is cut on the left.
    struct LabelMeasure;
    static void ScrollLabelText(LabelParams& label, LabelMeasure& measure);
    const GlLabelRenderContext* RenderLabelText(LabelParams& label, const shared_ptr<ITextLayout>& layout,
                                                LabelMeasure& measure, int32_t tail);
    void PlaceLabel(LabelParams& label, const GlLabelRenderContext& context, ITextLayout& layout, int32_t tail);
    // The apply operation of the parameter's kind (none for MaterialMode).
    void Apply(const graphic_parameters::Stencil& p);
    void Apply(const graphic_parameters::CullFace& p);
    void Apply(const graphic_parameters::DepthTest& p);
    void Apply(const graphic_parameters::PrimitiveSize& p);
    void Apply(const graphic_parameters::Viewport& p);
    void Apply(const graphic_parameters::Scissor& p);
    void Apply(const graphic_parameters::MaterialMode& p);

    shared_ptr<IRendererContext> m_Context;
    shared_ptr<FileSystem> m_FileSystem;
    int32_t m_Frame = 0;
    int32_t m_PixelWidth = 0;
    int32_t m_PixelHeight = 0;
    int32_t m_LogicalWidth = 0;
    int32_t m_LogicalHeight = 0;
    TextureParameters m_DefaultTextureParameters;
    LinkedObject<Shader> m_Shaders;
    LinkedObject<ShaderProgram> m_Programs;
    GLBindingCache m_BindingCache;
    shared_ptr<VertexAttributeMap> m_VertexAttributeMap;
    CStringA m_PlatformName;
    CStringA m_PlatformVariant;
    CStringA m_FadeModeName;
    TMatrix4<float> m_View = TMatrix4<float>::Identity();
    TMatrix4<float> m_Projection = TMatrix4<float>::Identity();
    TMatrix4<float> m_World = TMatrix4<float>::Identity();
    float m_Alpha = 1.0f;
    TBox3D<float> m_DrawBox;
    shared_ptr<Mesh> m_UnitQuad;
    int32_t m_RightToLeft = 0;
    int32_t m_RenderSurfaceFlag = 0;
    std::vector<uint8_t> m_Scratch;
    LinkedObject<GlTexture2D> m_Textures;
    LinkedObject<GLIndexBuffer> m_IndexBuffers;
    LinkedObject<baseGLVertexBuffer> m_VertexBuffers;
    LinkedObject<Reinitable> m_Reinitables;

    // One stack per kind 0 to 6, each starting with its default entry.
    std::vector<graphic_parameters::Stencil> m_Stencils;
    std::vector<graphic_parameters::CullFace> m_CullFaces;
    std::vector<graphic_parameters::DepthTest> m_DepthTests;
    std::vector<graphic_parameters::PrimitiveSize> m_PrimitiveSizes;
    std::vector<graphic_parameters::Viewport> m_Viewports;
    std::vector<graphic_parameters::Scissor> m_Scissors;
    // The frame's area in pixels (top-down) while a frame draws only there.
    bool m_HasFrameArea = false;
    TBox2D<int32_t> m_FrameArea;
    std::vector<graphic_parameters::MaterialMode> m_MaterialModes;
    std::vector<TVec2<int32_t>> m_SurfacePixelSizes;
    std::vector<TVec2<int32_t>> m_SurfaceLogicalSizes;
    std::vector<uint32_t> m_SurfaceFrameBuffers;
    LinkedObject<GlRenderSurface> m_Surfaces;
};

}  // namespace mirel::tm
