#include "GLCommon/GLRenderer.h"

#include <algorithm>

#include "Core/Logger.h"
#include "Core/Math.h"
#include "FIO/VFS.h"
#include "GLCommon/GLBuffers.h"
#include "GLCommon/GLES2Wrapper.h"
#include "GLCommon/GLShader.h"
#include "GLCommon/GlTexture2D.h"
#include "Graphics/ImageReader.h"
#include "Graphics/RendererContext.h"
#include "Graphics/Surface.h"

namespace mirel::tm {

namespace {

template <class T>
void PushCopy(std::vector<T>& stack, const SceneParameter& parameter) {
    // The kind names the class: each kind number belongs to one final class.
    stack.push_back(static_cast<const T&>(parameter));
}

template <class T>
void PopTop(std::vector<T>& stack, int32_t kind) {
    if (stack.size() <= 1) {
        TMLOG(LogWarning, "GLRenderer::PopParameter: only the default entry is left, kind ", kind);
        return;
    }
    stack.pop_back();
}

}  // namespace

// Calls `f` with the stack of `kind`; false for kinds outside 0 to 6.
template <class Self, class F>
bool GLRenderer::WithStack(Self& self, int32_t kind, F&& f) {
    switch (kind) {
    case 0: f(self.m_Stencils); return true;
    case 1: f(self.m_CullFaces); return true;
    case 2: f(self.m_DepthTests); return true;
    case 3: f(self.m_PrimitiveSizes); return true;
    case 4: f(self.m_Viewports); return true;
    case 5: f(self.m_Scissors); return true;
    case 6: f(self.m_MaterialModes); return true;
    default: return false;
    }
}

GLRenderer::GLRenderer(const shared_ptr<IRendererContext>& context, const shared_ptr<FileSystem>& fileSystem,
                       int32_t scratchSize)
    : m_Context(context),
      m_FileSystem(fileSystem),
      m_PlatformName("OpenGLES2"),
      m_FadeModeName("Fade") {
    if (scratchSize < 0) {
        TMLOG(LogWarning, "GLRenderer: negative scratch buffer size ", scratchSize, ", using 0");
        scratchSize = 0;
    }
    m_Scratch.resize(size_t(scratchSize));

    // The default entries: every kind's constructor values, all disabled
    // (CullFace back faces, DepthTest less-or-equal, an all-zero Viewport and
    // Scissor that stand for the whole target).
    m_Stencils.emplace_back();
    m_CullFaces.emplace_back();
    m_DepthTests.emplace_back();
    m_PrimitiveSizes.emplace_back();
    m_Viewports.emplace_back();
    m_Scissors.emplace_back();
    m_MaterialModes.emplace_back();
}

GLRenderer::~GLRenderer() {
    // Buffers that outlive the renderer make no further GL calls.
    m_IndexBuffers.ForEach([](GLIndexBuffer& buffer) { buffer.DetachRenderer(); });
    m_VertexBuffers.ForEach([](baseGLVertexBuffer& buffer) { buffer.DetachRenderer(); });
}

void GLRenderer::SetRenderContext(const shared_ptr<IRendererContext>& context) {
    if (context == m_Context) return;
    // The old context goes first; what was made in it is lost with it.
    if (m_Context) {
        m_Context.reset();
        m_Shaders.ForEach([](Shader& shader) { shader.MarkLost(); });
        m_Programs.ForEach([](ShaderProgram& program) { program.MarkLost(); });
        m_Textures.ForEach([](GlTexture2D& texture) { texture.MarkLost(); });
        m_IndexBuffers.ForEach([](GLIndexBuffer& buffer) { buffer.MarkLost(); });
        m_VertexBuffers.ForEach([](baseGLVertexBuffer& buffer) { buffer.MarkLost(); });
        m_BindingCache.ArrayBuffer = 0;
        m_BindingCache.ElementArrayBuffer = 0;
        m_BindingCache.AttributeEnabled.clear();
    }
    m_Context = context;
    if (!m_Context) return;
    m_Reinitables.ForEach([](Reinitable& resource) { resource.Reinit(); });
    // Buffers without a name make a new one from their copy.
    m_IndexBuffers.ForEach([](GLIndexBuffer& buffer) { buffer.Write(nullptr, 0, 0); });
    m_VertexBuffers.ForEach([](baseGLVertexBuffer& buffer) { buffer.Write(nullptr, 0, 0); });
}

void GLRenderer::AddResource(Reinitable* resource) {
    if (resource) resource->LinkTo(m_Reinitables);
}

void GLRenderer::SetViewport(int32_t logicalWidth, int32_t logicalHeight, int32_t pixelWidth, int32_t pixelHeight) {
    m_LogicalWidth = logicalWidth;
    m_LogicalHeight = logicalHeight;
    m_PixelWidth = pixelWidth;
    m_PixelHeight = pixelHeight;
}

bool GLRenderer::BeginFrame(const TBox2D<int32_t>&) {
    return m_Context ? m_Context->BeginFrame() : true;
}

void GLRenderer::EndFrame(bool finish) {
    if (!m_Context) return;
    m_BindingCache.ArrayBuffer = 0;
    m_BindingCache.ElementArrayBuffer = 0;
    std::fill(m_BindingCache.AttributeEnabled.begin(), m_BindingCache.AttributeEnabled.end(), 0);
    m_Context->Present(finish);
    // Wraps after 2^31 frames instead of overflowing.
    m_Frame = int32_t(uint32_t(m_Frame) + 1u);
}

void GLRenderer::Clear(const ClearParams& params) {
    const GLES2Wrapper& gl = GL();
    GLbitfield bits = 0;
    if (params.Flags & ClearParams::kColor) {
        const float scale = 1.0f / 255.0f;
        gl.glClearColor(params.Color.R() * scale, params.Color.G() * scale, params.Color.B() * scale,
                        params.Color.A() * scale);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (params.Flags & ClearParams::kDepth) {
        gl.glClearDepthf(params.Depth);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (params.Flags & ClearParams::kStencil) {
        gl.glClearStencil(params.Stencil);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    if (bits) gl.glClear(bits);
}

void GLRenderer::PushParameter(const SceneParameter& parameter) {
    WithStack(*this, parameter.GetKind(), [&](auto& stack) { PushCopy(stack, parameter); });
}

void GLRenderer::PopParameter(const SceneParameter& parameter) {
    const int32_t kind = parameter.GetKind();
    WithStack(*this, kind, [&](auto& stack) { PopTop(stack, kind); });
}

shared_ptr<Texture2D> GLRenderer::CreateExternalTexture(const TextureParameters& parameters) {
    shared_ptr<GlTexture2D> texture(
        new GlTexture2D(0, 0, SPF_UNKNOWN, parameters, false, GlTexture2D::kTargetExternal));
    if (m_Context) texture->ApplyParameters();
    return texture;
}

shared_ptr<Texture2D> GLRenderer::CreateTextureFromSource(const shared_ptr<ImageReader>& reader,
                                                          const TextureParameters& parameters,
                                                          const shared_ptr<Texture2D>& reuse) {
    if (!reader) {
        TMLOG(LogError, "GLRenderer::CreateTextureFromSource: no image reader");
        return nullptr;
    }
    if (auto* kept = dynamic_cast<GlTexture2D*>(reuse.get());
        kept && kept->GetName() && kept->m_Width == reader->GetWidth() && kept->m_Height == reader->GetHeight()) {
        kept->Refill(*this, reader);
        return reuse;
    }
    shared_ptr<GlTexture2D> texture(
        new GlTexture2D(reader->GetWidth(), reader->GetHeight(), reader->GetPixelFormat(), parameters, false));
    texture->LinkTo(m_Textures);
    if (m_Context) texture->Init(*this, reader);
    return texture;
}

shared_ptr<Texture2D> GLRenderer::CreateTextureFromSurface(const shared_ptr<Surface>& surface,
                                                           const TextureParameters& parameters) {
    if (!surface) {
        TMLOG(LogError, "GLRenderer::CreateTextureFromSurface: no surface");
        return nullptr;
    }
    shared_ptr<GlTexture2D> texture(
        new GlTexture2D(surface->m_Width, surface->m_Height, surface->m_PixelFormat, parameters, false));
    texture->LinkTo(m_Textures);
    if (m_Context) texture->Init(*surface);
    return texture;
}

shared_ptr<Texture2D> GLRenderer::CreateTexture(int32_t width, int32_t height, const PixelFormat& format, int32_t,
                                                const TextureParameters& parameters) {
    if (width < 0 || height < 0) {
        TMLOG(LogError, "GLRenderer::CreateTexture: negative size ", width, " x ", height);
        return nullptr;
    }
    shared_ptr<GlTexture2D> texture(
        new GlTexture2D(uint32_t(width), uint32_t(height), format, parameters, bool(m_Context)));
    texture->LinkTo(m_Textures);
    return texture;
}

shared_ptr<VertexBuffer> GLRenderer::CreateVertexBuffer(int32_t size, int32_t usage) {
    // The table is asked only in a context (it is made on first use).
    if (m_Context && GL().m_HasMapBuffer)
        return shared_ptr<VertexBuffer>(new GLVertexBufferWithGlMapBuffer(this, size, usage));
    return shared_ptr<VertexBuffer>(new GLVertexBufferWithoutGlMapBuffer(this, size, usage));
}

shared_ptr<IndexBuffer> GLRenderer::CreateIndexBuffer(int32_t size, int32_t) {
    return shared_ptr<IndexBuffer>(new GLIndexBuffer(this, size));
}

shared_ptr<VertexDeclaration> GLRenderer::CreateVertexDeclaration(
    const std::vector<VertexElementDeclaration>& elements) {
    return shared_ptr<VertexDeclaration>(new GLVertexDeclaration(elements));
}

const SceneParameter* GLRenderer::GetCurrentParameter(int32_t kind) const {
    const SceneParameter* top = nullptr;
    WithStack(*this, kind, [&](const auto& stack) { top = &stack.back(); });
    return top;
}

void GLRenderer::SetMatrix(int32_t kind, const TMatrix4<float>& matrix) {
    switch (kind) {
    case kProjection:
        m_Projection = matrix;
        if (m_RenderSurfaceFlag == 1) {
            m_Projection.m[5] = -m_Projection.m[5];
            m_Projection.m[9] = -m_Projection.m[9];
            m_Projection.m[13] = -m_Projection.m[13];
        }
        break;
    case kView: m_View = matrix; break;
    case kWorld: m_World = matrix; break;
    default: break;
    }
}

void GLRenderer::ResetMatrix(int32_t kind) {
    switch (kind) {
    case kProjection: m_Projection = TMatrix4<float>::Identity(); break;
    case kView: m_View = TMatrix4<float>::Identity(); break;
    case kWorld: m_World = TMatrix4<float>::Identity(); break;
    default: break;
    }
}

void GLRenderer::GetMatrix(int32_t kind, TMatrix4<float>& out) const {
    switch (kind) {
    case kProjection: out = m_Projection; break;
    case kView: out = m_View; break;
    case kWorld: out = m_World; break;
    default: break;
    }
}

void GLRenderer::GetViewProjection(TMatrix4<float>& out) const {
    out = MultiplyMatrix4(m_View, m_Projection);
}

}  // namespace mirel::tm
