/*
 * Draws meshes, billboards and labels with OpenGL ES 2 and keeps the state they share: parameter
 * stacks, matrices and lists of GL resources. All three end in DrawMesh: a label is rendered into
 * an alpha texture and drawn as a billboard, and a billboard is the unit quad under a changed
 * world matrix. Pushing or popping a parameter applies the new top at once. BeginFrame and
 * EndFrame bracket a frame and may limit window drawing to an area. When the context changes,
 * SetRenderContext marks resources lost, then goes through the lists to restore buffers and
 * surfaces.
 */
#include "GLCommon/GLRenderer.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Math.h"
#include "FIO/VFS.h"
#include "GLCommon/GLBuffers.h"
#include "GLCommon/GLES2Wrapper.h"
#include "GLCommon/GLMaterialCore.h"
#include "GLCommon/GLRenderSurface.h"
#include "GLCommon/GLShader.h"
#include "GLCommon/GlLabelRenderContext.h"
#include "GLCommon/GlTexture2D.h"
#include "Graphics/Font.h"
#include "Graphics/Geo.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/ImageReader.h"
#include "Graphics/Material.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/RendererContext.h"
#include "Graphics/Surface.h"
#include "Graphics/Texture.h"

#include <algorithm>
#include <cmath>

namespace mirel::tm {

namespace {

template <class T>
void PushCopy(std::vector<T>& stack, const SceneParameter& parameter) {
    // The kind names the class: each kind number belongs to one final class.
    stack.push_back(static_cast<const T&>(parameter));
}

// False, keeping the default entry, when nothing was pushed.
template <class T>
bool PopTop(std::vector<T>& stack, int32_t kind) {
    // The last entry is the default one from the constructor. Keeping it is what makes back()
    // valid on every stack.
    if (stack.size() <= 1) {
        TMLOG(LogWarning, "GLRenderer::PopParameter: only the default entry is left, kind ", kind);
        return false;
    }
    stack.pop_back();
    return true;
}

}  // namespace

// Calls `f` with the stack of `kind`; false for kinds outside 0 to 6.
template <class Self, class F>
bool GLRenderer::WithStack(Self& self, int32_t kind, F&& f) {
    // Self may be const, so one switch serves both changing and reading the stacks. The callers
    // drop the false result: pushing or popping an unlisted kind does nothing, and
    // GetCurrentParameter gives null.
    switch (ParameterKind(kind)) {
    case ParameterKind::Stencil: f(self.m_Stencils); return true;
    case ParameterKind::CullFace: f(self.m_CullFaces); return true;
    case ParameterKind::DepthTest: f(self.m_DepthTests); return true;
    case ParameterKind::PrimitiveSize: f(self.m_PrimitiveSizes); return true;
    case ParameterKind::Viewport: f(self.m_Viewports); return true;
    case ParameterKind::Scissor: f(self.m_Scissors); return true;
    case ParameterKind::MaterialMode: f(self.m_MaterialModes); return true;
    case ParameterKind::SortingOrder:
    case ParameterKind::Base: break;
    }
    return false;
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
    // Only a starting size: RenderLabelText enlarges the buffer when a label needs more.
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

// Made at the first use in a context and dropped by SetRenderContext when that context goes.
// Without a context it stays null, and DrawBillboard then draws nothing. Its corners run from (0,
// 0) to (1, 1), which DrawBillboard relies on when it scales the quad to a box.
const shared_ptr<Mesh>& GLRenderer::GetUnitQuad() {
    if (!m_UnitQuad && m_Context) {
        m_UnitQuad = CreateQuad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, this);
        MakeMeshNative(m_UnitQuad, this);
    }
    return m_UnitQuad;
}

GLRenderer::~GLRenderer() {
    // Buffers that outlive the renderer make no further GL calls.
    m_IndexBuffers.ForEach([](GLIndexBuffer& buffer) { buffer.DetachRenderer(); });
    m_VertexBuffers.ForEach([](baseGLVertexBuffer& buffer) { buffer.DetachRenderer(); });
    m_Surfaces.ForEach([](GlRenderSurface& surface) { surface.DetachRenderer(); });
}

// Giving the same context again changes nothing, and null only takes the current one away.
// Replacing one context by another goes through both halves, so resources are marked lost before
// any is made again.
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
        m_Surfaces.ForEach([](GlRenderSurface& surface) { surface.MarkLost(); });
        // These ids named framebuffers of the old context; in the new one they could name nothing
        // or something else.
        m_SurfaceFrameBuffers.clear();
        m_BindingCache.ArrayBuffer = 0;
        m_BindingCache.ElementArrayBuffer = 0;
        m_BindingCache.AttributeEnabled.clear();
        m_UnitQuad.reset();
    }
    m_Context = context;
    if (!m_Context) return;
    // m_Context is already set here, so a Reinit can make its GL objects through the renderer.
    m_Reinitables.ForEach([](Reinitable& resource) { resource.Reinit(); });
    // Buffers without a name make a new one from their copy.
    m_IndexBuffers.ForEach([](GLIndexBuffer& buffer) { buffer.Write(nullptr, 0, 0); });
    // Surfaces: new texture storage; the next Enable builds a new framebuffer.
    m_Surfaces.ForEach([](GlRenderSurface& surface) { surface.Reinit(); });
    m_VertexBuffers.ForEach([](baseGLVertexBuffer& buffer) { buffer.Write(nullptr, 0, 0); });
}

void GLRenderer::AddResource(Reinitable* resource) {
    if (resource) resource->LinkTo(m_Reinitables);
}

// Stores the sizes and sends nothing to GL. They take effect when a viewport or scissor is next
// applied; scissor rectangles are scaled from the logical size to the pixel size.
void GLRenderer::SetViewport(int32_t logicalWidth, int32_t logicalHeight, int32_t pixelWidth, int32_t pixelHeight) {
    m_LogicalWidth = logicalWidth;
    m_LogicalHeight = logicalHeight;
    m_PixelWidth = pixelWidth;
    m_PixelHeight = pixelHeight;
}

// Without a context the answer is true, whereas PreservesFrame answers false.
bool GLRenderer::KeepsOlderBuffers() const {
    return !m_Context || m_Context->KeepsOlderBuffers();
}

bool GLRenderer::PreservesFrame() const {
    return m_Context && m_Context->PreservesFrame();
}

// Returns the context's own answer, or true without a context. The area is in pixels from the top
// left.
bool GLRenderer::BeginFrame(const TBox2D<int32_t>& area) {
    if (!m_Context) return true;
    const bool begun = m_Context->BeginFrame();
    // The area counts only if the context keeps the previous picture, since the pixels outside it
    // are not drawn again. It also needs a positive width and height, so an empty box means the
    // whole window. The flag must be set before ApplyScissor, which reads it.
    m_HasFrameArea = m_Context->PreservesFrame() && area.min.x < area.max.x && area.min.y < area.max.y;
    if (m_HasFrameArea) {
        m_FrameArea = area;
        ApplyScissor(m_Scissors.back());
    }
    return begun;
}

void GLRenderer::EndFrame(bool finish) {
    if (!m_Context) return;
    // Taken before the flag is cleared. An empty box tells Present that no area limited the frame.
    const TBox2D<int32_t> drawn = m_HasFrameArea ? m_FrameArea : TBox2D<int32_t>();
    if (m_HasFrameArea) {
        m_HasFrameArea = false;
        ApplyScissor(m_Scissors.back());
    }
    // The cached bindings are not trusted beyond Present, so the next frame starts as if nothing
    // were bound. AttributeEnabled keeps its length and is only zeroed.
    m_BindingCache.ArrayBuffer = 0;
    m_BindingCache.ElementArrayBuffer = 0;
    std::fill(m_BindingCache.AttributeEnabled.begin(), m_BindingCache.AttributeEnabled.end(), 0);
    m_Context->Present(finish, drawn);
    // Wraps after 2^31 frames instead of overflowing.
    m_Frame = int32_t(uint32_t(m_Frame) + 1u);
}

// Gathers the chosen buffers into one glClear, and makes no call if none is chosen. GL confines a
// clear to the scissor rectangle, so an enabled scissor or the frame's area also limits what is
// cleared.
void GLRenderer::Clear(const ClearParams& params) {
    const GLES2Wrapper& gl = GL();
    GLbitfield bits = 0;
    if (params.Flags & ClearParams::kColor) {
        // Brings the channels to GL's range of 0 to 1: 51 becomes 0.2.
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

// The stack keeps a copy, so the caller may pass a local, as GlRenderSurface::Enable does with its
// viewport. Apply gets the stored copy, and its overload is picked by the stack's element type.
void GLRenderer::PushParameter(const SceneParameter& parameter) {
    WithStack(*this, parameter.GetKind(), [&](auto& stack) {
        PushCopy(stack, parameter);
        Apply(stack.back());
    });
}

// Only the kind of the argument counts, so a default-made object will do, as in
// GlRenderSurface::Disable. When just the default entry is left, nothing is popped and nothing is
// sent to GL.
void GLRenderer::PopParameter(const SceneParameter& parameter) {
    const int32_t kind = parameter.GetKind();
    WithStack(*this, kind, [&](auto& stack) {
        if (PopTop(stack, kind)) Apply(stack.back());
    });
}

void GLRenderer::Apply(const graphic_parameters::Stencil& p) { ApplyStencil(p); }
void GLRenderer::Apply(const graphic_parameters::CullFace& p) { ApplyCullFace(p); }
void GLRenderer::Apply(const graphic_parameters::DepthTest& p) { ApplyDepthTest(p); }
void GLRenderer::Apply(const graphic_parameters::PrimitiveSize& p) { ApplyPrimitiveSize(p); }
void GLRenderer::Apply(const graphic_parameters::Viewport& p) { ApplyViewport(p); }
void GLRenderer::Apply(const graphic_parameters::Scissor& p) { ApplyScissor(p); }
// A material mode has no GL state to set; GLMaterialCore::ChooseMicroCore reads the top of this
// stack at draw time.
void GLRenderer::Apply(const graphic_parameters::MaterialMode&) {}

void GLRenderer::ApplyViewport(const graphic_parameters::Viewport& parameter) {
    const TBox2D<int32_t>& r = parameter.m_Viewport;
    // Corners become an origin and a size: (10, 20)-(110, 70) gives glViewport(10, 20, 100, 50).
    if (r == TBox2D<int32_t>())
        GL().glViewport(0, 0, m_PixelWidth, m_PixelHeight);
    else
        GL().glViewport(r.min.x, r.min.y, r.max.x - r.min.x, r.max.y - r.min.y);
}

// The rectangle comes in logical units from the top left and leaves in pixels from the bottom
// left. With a logical size of 100 x 50 on 200 x 100 pixels, (10, 5)-(30, 20) becomes (20,
// 10)-(60, 40), and the call is glScissor(20, 60, 40, 30), since 100 - 40 = 60.
void GLRenderer::ApplyScissor(const graphic_parameters::Scissor& parameter) {
    const GLES2Wrapper& gl = GL();
    // The frame's area cuts what is drawn to the window, not to a render surface.
    const bool cut = m_HasFrameArea && m_SurfacePixelSizes.empty();
    if (!parameter.m_Enabled && !cut) {
        gl.glDisable(GL_SCISSOR_TEST);
        return;
    }
    gl.glEnable(GL_SCISSOR_TEST);
    // 64 bits, because a coordinate times a pixel size can pass the 32-bit range before the
    // division brings it back.
    int64_t w = m_PixelWidth, h = m_PixelHeight, lw = m_LogicalWidth, lh = m_LogicalHeight;
    int64_t x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (parameter.m_Enabled) {
        // Inside a render surface the sizes of the innermost one replace the window's. If its
        // logical size is below 1 in either direction, the window's logical size stays in use.
        if (!m_SurfacePixelSizes.empty() && !m_SurfaceLogicalSizes.empty()) {
            w = m_SurfacePixelSizes.back().x;
            h = m_SurfacePixelSizes.back().y;
            if (m_SurfaceLogicalSizes.back().x >= 1 && m_SurfaceLogicalSizes.back().y >= 1) {
                lw = m_SurfaceLogicalSizes.back().x;
                lh = m_SurfaceLogicalSizes.back().y;
            }
        }
        if (lw < 1 || lh < 1) {
            TMLOG(LogWarning, "GLRenderer::ApplyScissor: logical size ", lw, " x ", lh, ", scissor taken in pixels");
            lw = w;
            lh = h;
        }
        const TBox2D<int32_t>& r = parameter.m_Scissor;
        // A 0 x 0 target leaves nothing to divide by: the rectangle stays as given.
        x0 = lw ? r.min.x * w / lw : r.min.x, x1 = lw ? r.max.x * w / lw : r.max.x;
        y0 = lh ? r.min.y * h / lh : r.min.y, y1 = lh ? r.max.y * h / lh : r.max.y;
    }
    if (cut) {
        // At this point both rectangles are in pixels from the top left, so they can be
        // intersected directly. If they do not meet, the far corner is pulled to the near one: x
        // from 50 to 60 against an area of 0 to 40 gives 50 and 50, a width of 0, where GL would
        // reject a negative one.
        x0 = std::max<int64_t>(x0, m_FrameArea.min.x), y0 = std::max<int64_t>(y0, m_FrameArea.min.y);
        x1 = std::max(x0, std::min<int64_t>(x1, m_FrameArea.max.x)), y1 = std::max(y0, std::min<int64_t>(y1, m_FrameArea.max.y));
    }
    gl.glScissor(GLint(x0), GLint(h - y1), GLsizei(x1 - x0), GLsizei(y1 - y0));
}

// The cached state saves repeated glEnable and glDisable calls, while the comparison is sent
// whenever the test is on. m_DepthFunc goes to GL as it is, so it has to hold a GL comparison
// constant.
void GLRenderer::ApplyDepthTest(const graphic_parameters::DepthTest& parameter) {
    const GLES2Wrapper& gl = GL();
    if (parameter.m_Enabled) {
        if (m_BindingCache.DepthTest != 1) {
            m_BindingCache.DepthTest = 1;
            gl.glEnable(GL_DEPTH_TEST);
        }
        gl.glDepthFunc(GLenum(parameter.m_DepthFunc));
    } else if (m_BindingCache.DepthTest != 0) {
        m_BindingCache.DepthTest = 0;
        gl.glDisable(GL_DEPTH_TEST);
    }
}

void GLRenderer::ApplyCullFace(const graphic_parameters::CullFace& parameter) {
    const GLES2Wrapper& gl = GL();
    if (parameter.m_Enabled) {
        if (m_BindingCache.CullFace != 1) {
            m_BindingCache.CullFace = 1;
            gl.glEnable(GL_CULL_FACE);
        }
        // The face is sent even when culling was on already, because the surface count may have
        // changed since the last call. With a count of 1, GL_BACK goes out as GL_FRONT.
        GLenum face = GLenum(parameter.m_Face);
        // The flipped projection of a render surface reverses the winding.
        if (m_RenderSurfaceFlag > 0) face = face == GL_FRONT ? GL_BACK : GL_FRONT;
        gl.glCullFace(face);
    } else if (m_BindingCache.CullFace != 0) {
        m_BindingCache.CullFace = 0;
        gl.glDisable(GL_CULL_FACE);
    }
}

// Both sizes are pushed together, so the two tops describe the same surface. Only the first
// surface needs the scissor again: it lifts the cut to the frame's area, and surfaces inside it
// find the cut already lifted.
void GLRenderer::PushSurfaceSize(const TVec2<int32_t>& pixelSize, const TVec2<int32_t>& logicalSize) {
    m_SurfacePixelSizes.push_back(pixelSize);
    m_SurfaceLogicalSizes.push_back(logicalSize);
    // A surface is drawn whole, not cut to the frame's area.
    if (m_HasFrameArea && m_SurfacePixelSizes.size() == 1) ApplyScissor(m_Scissors.back());
}

void GLRenderer::PopSurfaceSize() {
    if (!m_SurfacePixelSizes.empty()) m_SurfacePixelSizes.pop_back();
    if (!m_SurfaceLogicalSizes.empty()) m_SurfaceLogicalSizes.pop_back();
    // With the last surface gone, drawing is back in the window and the frame's area must cut
    // again.
    if (m_HasFrameArea && m_SurfacePixelSizes.empty()) ApplyScissor(m_Scissors.back());
}

shared_ptr<Texture2D> GLRenderer::CreateExternalTexture(const TextureParameters& parameters) {
    shared_ptr<GlTexture2D> texture(
        new GlTexture2D(0, 0, SPF_UNKNOWN, parameters, false, GlTexture2D::kTargetExternal));
    // The parameters need a context to be applied in; without one they are only handed to the
    // texture object.
    if (m_Context) texture->ApplyParameters();
    return texture;
}

// Fills `reuse` again when it is a live GL texture of exactly the image's size, which keeps the
// same object for all who hold it. Otherwise a new texture is made. Without a context the new one
// is returned before the image is read into it.
shared_ptr<Texture2D> GLRenderer::CreateTextureFromSource(const shared_ptr<ImageReader>& reader,
                                                          const TextureParameters& parameters,
                                                          const shared_ptr<Texture2D>& reuse) {
    if (!reader) {
        TMLOG(LogError, "GLRenderer::CreateTextureFromSource: no image reader");
        return nullptr;
    }
    if (auto* kept = dynamic_cast<GlTexture2D*>(reuse.get());
        kept && kept->GetName() && kept->m_Width == reader->GetWidth() && kept->m_Height == reader->GetHeight()) {
        // A failed refill gives null and does not fall through to making a new texture.
        return kept->Refill(*this, reader) ? reuse : nullptr;
    }
    shared_ptr<GlTexture2D> texture(
        new GlTexture2D(reader->GetWidth(), reader->GetHeight(), reader->GetPixelFormat(), parameters, false));
    texture->LinkTo(m_Textures);
    // An image that does not decode makes no texture (the reader logged why).
    if (m_Context && !texture->Init(*this, reader)) return nullptr;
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

// The unnamed argument is ignored. Negative sizes are refused before the casts below, which would
// turn -1 into 4294967295.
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

// Only the texture is made here; the framebuffer follows at the first Enable, so a format that GL
// cannot draw into shows up there.
shared_ptr<RenderSurface> GLRenderer::CreateRenderSurface(int32_t width, int32_t height, const PixelFormat& format) {
    shared_ptr<Texture2D> texture = CreateTexture(width, height, format, 0, m_DefaultTextureParameters);
    if (!texture) return nullptr;  // the negative size is logged
    return shared_ptr<RenderSurface>(new GlRenderSurface(width, height, format.GetFormat(), texture, this));
}

shared_ptr<VertexBuffer> GLRenderer::CreateVertexBuffer(int32_t size, int32_t usage) {
    // The table is asked only in a context (it is made on first use).
    if (m_Context && GL().m_HasMapBuffer)
        return shared_ptr<VertexBuffer>(new GLVertexBufferWithGlMapBuffer(this, size, usage));
    return shared_ptr<VertexBuffer>(new GLVertexBufferWithoutGlMapBuffer(this, size, usage));
}

// The unnamed usage argument is ignored.
shared_ptr<IndexBuffer> GLRenderer::CreateIndexBuffer(int32_t size, int32_t) {
    return shared_ptr<IndexBuffer>(new GLIndexBuffer(this, size));
}

shared_ptr<VertexDeclaration> GLRenderer::CreateVertexDeclaration(
    const std::vector<VertexElementDeclaration>& elements) {
    return shared_ptr<VertexDeclaration>(new GLVertexDeclaration(elements));
}

namespace {

// Geo::Accept calls back the method for its own kind, which returns to the renderer with the
// material. The visitor holds references only and must not outlive the DrawGeo call that makes it.
class DrawGeoVisitor : public GeoVisitor {
public:
    DrawGeoVisitor(GLRenderer& renderer, Material& material) : m_Renderer(renderer), m_Material(material) {}
    void VisitBillboard(Billboard& billboard) override { m_Renderer.DrawBillboard(billboard, m_Material); }
    void VisitMesh(Mesh& mesh) override { m_Renderer.DrawMesh(mesh, m_Material); }

private:
    GLRenderer& m_Renderer;
    Material& m_Material;
};

// Halves away from zero.
int32_t RoundHalfAway(float v) { return int32_t(std::lround(v)); }

// Triangles for TriangleList and for a code outside the types.
GLenum PrimitiveMode(int32_t code) {
    switch (PrimitiveType(code)) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleList: break;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

// The placement of a texture of size t in the box (x0, y0)-(x1, y1) by ImageAlign.
// Fill and a code outside the alignments keep the box.
TBox2D<float> Place(int32_t align, float x0, float y0, float x1, float y1, float tw, float th) {
    const float W = x1 - x0, H = y1 - y0;
    float X0 = x0, Y0 = y0, X1 = x1, Y1 = y1;
    switch (ImageAlign(align)) {
    case ImageAlign::left_top:
    case ImageAlign::center_top:
    case ImageAlign::right_top:
    case ImageAlign::left_center:
    case ImageAlign::center_center:
    case ImageAlign::right_center:
    case ImageAlign::left_bottom:
    case ImageAlign::center_bottom:
    case ImageAlign::right_bottom: {
        // The nine codes run left to right, then top to bottom.
        const int32_t column = (align - 1) % 3, row = (align - 1) / 3;
        // A centred start is rounded to a whole number: a texture 50 wide in a box from 0 to 101
        // would start at 25.5, so it starts at 26 and ends at 76. At the right and bottom the
        // box's own edge is kept and the other side is derived from it.
        X0 = column == 0 ? x0 : column == 1 ? float(RoundHalfAway(x0 + (W - tw) / 2)) : x1 - tw;
        Y0 = row == 0 ? y0 : row == 1 ? float(RoundHalfAway(y0 + (H - th) / 2)) : y1 - th;
        X1 = column == 2 ? x1 : X0 + tw;
        Y1 = row == 2 ? y1 : Y0 + th;
        break;
    }
    case ImageAlign::aspect_in:
    case ImageAlign::aspect_out: {
        // With a height of zero there is no ratio to form, and the box stays as it is.
        if (th == 0 || H == 0) break;
        const float b = W / H, t = tw / th;
        // aspect_in shortens one side so that the whole texture fits, aspect_out lengthens one so
        // that the box is covered. A square texture in a 200 x 100 box at the origin has b = 2 and
        // t = 1: aspect_in gets a width of 100, from x 50 to 150, and aspect_out a height of 200,
        // from y -50 to 150.
        const bool widthChanges = ImageAlign(align) == ImageAlign::aspect_in ? b > t : t > b;
        if (widthChanges) {
            const float w = t * H;
            X0 = float(RoundHalfAway(x0 + (W - w) / 2));
            X1 = X0 + w;
        } else if (t != 0) {
            const float h = W / t;
            Y0 = float(RoundHalfAway(y0 + (H - h) / 2));
            Y1 = Y0 + h;
        }
        break;
    }
    case ImageAlign::fill: break;
    }
    return TBox2D<float>({X0, Y0}, {X1, Y1});
}

}  // namespace

void GLRenderer::DrawGeo(const shared_ptr<Geo>& geo, Material& material) {
    if (!geo) return;
    DrawGeoVisitor visitor(*this, material);
    geo->Accept(visitor);
}

// The steps depend on each other: the material first, since it can call off the draw and sets the
// attribute map, then the declaration, then the streams, which are bound with that declaration.
void GLRenderer::DrawMesh(Mesh& mesh, Material& material) {
    // Must be set before SendToRender, which passes the box on as BBMin and BBMax.
    m_DrawBox = mesh.m_Box;
    if (material.m_Core && !material.m_Core->SendToRender(*this, material)) return;
    // The first stream's range decides whether there is anything to draw, for indexed meshes too.
    if (mesh.m_Streams.empty() || !mesh.m_Streams[0] || mesh.m_Streams[0]->m_First == mesh.m_Streams[0]->m_Last)
        return;
    if (mesh.m_VertexDeclaration) mesh.m_VertexDeclaration->Apply(*this);
    for (size_t i = 0; i < mesh.m_Streams.size(); ++i) {
        VertexStream* stream = mesh.m_Streams[i].get();
        if (stream && stream->m_Buffer)
            stream->m_Buffer->Bind(*this, stream->m_SoV, mesh.m_VertexDeclaration.get(), int32_t(i));
    }
    const GLES2Wrapper& gl = GL();
    const GLenum mode = PrimitiveMode(mesh.m_PrimitiveType);
    if (mesh.m_Indices) {
        if (mesh.m_Indices->m_Buffer) mesh.m_Indices->m_Buffer->Bind(*this);
        // A draw count of -1 means everything; other values replace the number of indices or,
        // further down, of vertices.
        const int32_t count = mesh.m_DrawCount == -1 ? mesh.m_Indices->m_Number : mesh.m_DrawCount;
        // The indices are 16 bits wide. With an index buffer bound the last argument is an offset
        // into it, so null means its start.
        gl.glDrawElements(mode, count, GL_UNSIGNED_SHORT, nullptr);
        return;
    }
    const VertexStream& stream = *mesh.m_Streams[0];
    if (PrimitiveType(mesh.m_PrimitiveType) == PrimitiveType::PointList && stream.m_Last < stream.m_First) {
        // A ring of points: from First to the buffer's end, then from 0 to Last.
        const uint32_t size = stream.m_Buffer ? uint32_t(stream.m_Buffer->GetSize()) : 0u;
        // The buffer's capacity in points: 1200 bytes at 12 a point give 100. With First 90 and
        // Last 5, the two calls draw points 90 to 99 and then 0 to 4. Last itself is not drawn.
        const int32_t n = stream.m_SoV > 0 ? int32_t(size / uint32_t(stream.m_SoV)) : 0;
        gl.glDrawArrays(mode, stream.m_First, n - stream.m_First);
        gl.glDrawArrays(mode, 0, stream.m_Last);
        return;
    }
    gl.glDrawArrays(mode, stream.m_First,
                    mesh.m_DrawCount == -1 ? stream.m_Last - stream.m_First : mesh.m_DrawCount);
}

// Draws the unit quad stretched over the box, or over the part of it that the image alignment and
// the texture's size call for. A box without width or height returns at once, before the box
// handler hears of it.
void GLRenderer::DrawBillboard(Billboard& billboard, Material& material) {
    const TBox3D<float>& box = billboard.m_Box;
    if (box.min.x == box.max.x || box.min.y == box.max.y) return;
    TBox2D<float> place({box.min.x, box.min.y}, {box.max.x, box.max.y});
    TVec2<int32_t> size;
    if (ImageAlign(billboard.m_ImageAlign) != ImageAlign::fill && material.GetTextureSize(size))
        place = Place(billboard.m_ImageAlign, box.min.x, box.min.y, box.max.x, box.max.y, float(size.x),
                      float(size.y));

    // DrawMesh reads the world matrix through the material, so it is replaced for the draw and put
    // back at the end.
    const TMatrix4<float> saved = m_World;
    const float sx = place.max.x - place.min.x, sy = place.max.y - place.min.y;
    // Scale, then shift, then the old world matrix, multiplied out. Under an identity world, a
    // place of (10, 20)-(40, 60) gives a scale of 30 and 40 and a shift of 10 and 20, so the
    // quad's corner (1, 1) lands on (40, 60). The box's z values are not used.
    TMatrix4<float> m = saved;
    for (int c = 0; c < 4; ++c) {
        m.m[c] = saved.m[c] * sx;
        m.m[4 + c] = saved.m[4 + c] * sy;
        m.m[12 + c] = place.min.x * saved.m[c] + place.min.y * saved.m[4 + c] + saved.m[12 + c];
    }
    m.m[3] = m.m[7] = m.m[11] = 0.0f;
    m.m[15] = 1.0f;
    m_World = m;

    // The handler is made by the core's factory the first time the material is drawn this way and
    // then kept in the material. It receives the full box, not the aligned place.
    if (!material.m_BoxHandler && material.m_Core && material.m_Core->m_BoxHandlerFactory)
        material.m_BoxHandler = material.m_Core->m_BoxHandlerFactory(share<Material>(&material));
    if (material.m_BoxHandler) material.m_BoxHandler(box);

    if (const shared_ptr<Mesh>& quad = GetUnitQuad()) DrawMesh(*quad, material);
    m_World = saved;
}

GlLabelRenderContext::~GlLabelRenderContext() = default;

// The text of the label being drawn; its width is measured at most once a
// draw, and only when scrolling or ShowTail asks for it.
struct GLRenderer::LabelMeasure {
    explicit LabelMeasure(LabelParams& params)
        : label(params), text(params.GetText()), width(int32_t(params.m_Rect.max.x - params.m_Rect.min.x)) {}

    int32_t TextWidth() {
        if (measured < 0) measured = label.m_Font ? label.m_Font->MeasureText(text).x : 0;
        return measured;
    }

    const LabelParams& label;
    const CString text;
    const int32_t width;  // the label's, in pixels
    int32_t measured = -1;  // -1: not measured yet
};

// Works in steps that each may end the draw: scroll, get the layout, render it to a texture, place
// the texture. An empty text stops before the first step, so its scroll state is not touched.
void GLRenderer::DrawLabel(LabelParams& label) {
    LabelMeasure measure(label);
    if (measure.text.Length() == 0) return;
    ScrollLabelText(label, measure);

    // A built layout depends on the reading direction, so a change of the renderer's direction
    // makes the label build it again.
    if (label.m_RendererRightToLeft != m_RightToLeft) {
        label.m_RendererRightToLeft = m_RightToLeft;
        label.m_BuiltStateValid = 0;
    }
    if (label.m_AnimateText) label.m_BuiltStateValid = 0;  // GetLayout builds it again
    shared_ptr<ITextLayout> layout = label.GetLayout();
    if (!layout) return;

    const int32_t w = measure.width;
    // The tail is the number of text pixels that do not fit: a text of 130 in a label of 100 gives
    // 30. It stays 0 without ShowTail, for a label without width and for a text that fits.
    const int32_t tail =
        (label.m_Flags & TextFlags::ShowTail) && w > 0 && measure.TextWidth() > w ? measure.TextWidth() - w : 0;
    const GlLabelRenderContext* context = RenderLabelText(label, layout, measure, tail);
    if (context) PlaceLabel(label, *context, *layout, tail);
}

void GLRenderer::ScrollLabelText(LabelParams& label, LabelMeasure& measure) {
    // A text wider than the label waits 50 frames, then moves left a pixel a
    // frame until it has left, then starts again.
    if (label.m_AnimateText) {
        if (label.m_ScrollPause > 0) {
            --label.m_ScrollPause;
        } else if (measure.width > 0 && measure.TextWidth() > measure.width) {
            // With a text of 120 pixels in a label of 100, the offset runs down to -119; the next
            // step reaches -120, where nothing is left to see, and sets it back to 0 with a new
            // pause.
            --label.m_TextOffset;
            if (label.m_TextOffset + measure.TextWidth() < 1) {
                label.m_TextOffset = 0;
                label.m_ScrollPause = 50;
            }
        }
    } else {
        label.m_TextOffset = 0;
        label.m_ScrollPause = 50;
    }
}

// Brings the label's texture up to date and returns its context, or null if there is nothing to
// show. The context stays with the label, so a label whose layout has not changed is not rendered
// again.
const GlLabelRenderContext* GLRenderer::RenderLabelText(LabelParams& label, const shared_ptr<ITextLayout>& layout,
                                                        LabelMeasure& measure, int32_t tail) {
    GlLabelRenderContext* context = static_cast<GlLabelRenderContext*>(label.m_RenderContext.get());
    if (context && context->m_Texture) {
        const GlTexture2D* texture = static_cast<const GlTexture2D*>(context->m_Texture.get());
        // Dropping the lost texture makes the test below fail, so the text is rendered anew even
        // if the layout is the same.
        if (texture->GetName() == 0) context->m_Texture = nullptr;  // lost with the context
    }
    if (!context) {
        context = new GlLabelRenderContext();
        label.m_RenderContext = context;
    }
    if (context->m_Layout == layout && context->m_Texture) return context;

    context->m_Layout = layout;
    const int32_t w = measure.width;
    const int32_t height = int32_t(label.m_Rect.max.y - label.m_Rect.min.y);
    if (tail == 0) {
        // While scrolling, the layout is widened by the distance already moved: an offset of -20
        // in a label of 100 asks for 120, so the text entering on the right is laid out as well.
        if (label.m_AnimateText && measure.TextWidth() > w)
            layout->SetSize(std::abs(label.m_TextOffset) + w, height);
        else
            layout->SetSize(w, height);
    }
    const TVec2<int32_t> size = layout->GetSize();
    if (size.x <= 0 || size.y <= 0) return nullptr;
    context->m_Bounds = layout->GetBounds();
    const TextRect& b = context->m_Bounds;
    // The row length is rounded up to a multiple of four, 13 to 16 for example. It is also the
    // texture's width, so rows in the buffer follow each other exactly as in the texture.
    const int32_t pitch = (b.max.x - b.min.x + 3) & ~3;
    const int32_t rows = b.max.y - b.min.y;
    if (pitch > 0 && rows > 0) {
        // A texture of the right size is written over. Only a new one has to be given to the
        // material, under the name "sampler".
        if (!context->m_Texture || context->m_Texture->m_Width != uint32_t(pitch) ||
            context->m_Texture->m_Height != uint32_t(rows)) {
            context->m_Texture = CreateTexture(pitch, rows, PixelFormat(SPF_A8), 0, m_DefaultTextureParameters);
            if (label.m_Material)
                label.m_Material->SetUniform(TDesC8("sampler"), shared_ptr<Texture>(context->m_Texture));
        }
        const size_t bytes = size_t(pitch) * size_t(rows);
        if (m_Scratch.size() < bytes) m_Scratch.resize(bytes);
        // Clears what an earlier label left in the shared buffer, including the padding at the row
        // ends.
        std::fill(m_Scratch.begin(), m_Scratch.begin() + ptrdiff_t(bytes), uint8_t(0));
        const int32_t width = b.max.x - b.min.x;
        // Never wider than a row: a positive offset (1 while a scroll
        // waits) would otherwise write past the row and the buffer.
        const int32_t viewWidth = std::clamp(width + label.m_TextOffset, 0, pitch);
        const PixelView view{m_Scratch.data(), pitch, viewWidth, rows, SPF_A8};
        layout->DrawText(view, TextRect({label.m_TextOffset, 0}, {width + label.m_TextOffset, rows}));
        // Blanks the first columns, which lie left of the label once PlaceLabel has put the
        // texture against the right edge.
        if (tail > 0)
            for (int32_t row = 0; row < rows; ++row)
                std::fill_n(m_Scratch.data() + size_t(row) * size_t(pitch), std::min(tail, pitch), uint8_t(0));
        context->m_Texture->Update(0, m_Scratch.data());
    }
    return context->m_Texture ? context : nullptr;
}

// Works out the texture's corner from the label's flags, then draws the text and, if it is shown,
// the cursor. Both go through DrawBillboard and so follow the world matrix.
void GLRenderer::PlaceLabel(LabelParams& label, const GlLabelRenderContext& context, ITextLayout& layout,
                            int32_t tail) {
    const float x0 = label.m_Rect.min.x, y0 = label.m_Rect.min.y;
    const float x1 = label.m_Rect.max.x, y1 = label.m_Rect.max.y;
    // HCenter|Right and VCenter|Bottom are read as the masks say.
    const TextRect& b = context.m_Bounds;
    const float tw = float(context.m_Texture->m_Width), th = float(context.m_Texture->m_Height);
    float X = x0, Y = float(b.min.y) + y0;
    switch (label.m_Flags & 0x18u) {
    // Measured by the text's own width, because the texture can have up to three blank columns
    // more on its right.
    case TextFlags::Right: X = x1 - float(b.max.x - b.min.x); break;
    case TextFlags::HCenter: X = float(std::lround((x0 + x1 - tw) / 2)); break;
    default: break;
    }
    // A text that shows its tail fills the label from its left edge, whatever the horizontal flags
    // say.
    if (tail > 0) X = x0;
    switch (label.m_Flags & 3u) {
    case TextFlags::Bottom: Y = y1 - th + float(b.min.y); break;
    case TextFlags::VCenter: Y = float(std::lround((y0 + y1 - th) / 2)); break;
    default: break;
    }
    const TVec2<float> offset = label.m_Font ? label.m_Font->m_Offset : TVec2<float>(0.0f, 0.0f);
    const float X0 = X + offset.x, Y0 = Y + offset.y;

    if (label.m_Material) {
        Billboard billboard;
        if (tail == 0) {
            billboard.m_Box = TBox3D<float>({X0, Y0, 0}, {X + tw, Y0 + th, 0});
            billboard.m_ImageAlign = 1;
        } else {
            billboard.m_Box = TBox3D<float>({X0, Y0, 0}, {x1, Y0 + th, 0});
            // By Place's reckoning code 3 is column 2, row 0: the texture's right edge meets the
            // label's, and the overflow goes out on the left.
            billboard.m_ImageAlign = 3;
        }
        DrawBillboard(billboard, *label.m_Material);
    }

    if (label.m_CursorMaterial && label.m_CursorShown) {
        const bool rightToLeft = label.m_RightToLeftText && (label.m_Flags & TextFlags::SingleLine);
        TextRect c;
        // The cursor stands after the character before it, so position 0 asks for index -1, as a
        // right-to-left single line does at any position.
        layout.GetCharRect(rightToLeft ? -1 : label.m_CursorPosition - 1, c);
        // The layout counts from the start of the text, while the picture has moved left by the
        // tail: with a tail of 30, a character that ends at 130 puts the cursor at 100.
        c.min.x -= tail;
        c.max.x -= tail;
        const int32_t h = c.max.y - c.min.y;
        // The cursor's width follows the character's height, 2 pixels for a height of 28, and is
        // at least 1.
        const float cw = float(std::max(1, h / 14));
        const float top = Y0 + float(c.min.y);
        const float left = rightToLeft ? X0 - cw : X0 + float(c.max.x);
        Billboard cursor;
        cursor.m_Box = TBox3D<float>({left, top, 0}, {left + cw, top + 0.9f * float(h), 0});
        DrawBillboard(cursor, *label.m_CursorMaterial);
    }
}

// Gives the core its source, which Reload needs later, and loads it. A failed check or load ends
// in null instead of an exception for the caller.
shared_ptr<MaterialCore> GLRenderer::CreateMaterialCore(AbsoluteMaterialCore& description) {
    shared_ptr<GLMaterialCore> core(new GLMaterialCore());
    core->m_Source = description.m_Source;
    try {
        TMCHECKM(m_FileSystem, "file system");
        core->Load(description, *this, *m_FileSystem);
    } catch (const Exception&) {
        return nullptr;  // the exception logged itself
    }
    return core;
}

// The pointer leads into the stack's own storage, so the next push or pop of that kind can make it
// invalid. Kinds without a stack give null.
const SceneParameter* GLRenderer::GetCurrentParameter(int32_t kind) const {
    const SceneParameter* top = nullptr;
    WithStack(*this, kind, [&](const auto& stack) { top = &stack.back(); });
    return top;
}

void GLRenderer::SetMatrix(int32_t kind, const TMatrix4<float>& matrix) {
    switch (kind) {
    case kProjection:
        m_Projection = matrix;
        // The caller gives an ordinary projection even inside a render surface, and the flip is
        // added here. GetMatrix then returns the flipped one.
        if (m_RenderSurfaceFlag > 0) FlipProjection();
        break;
    case kView: m_View = matrix; break;
    case kWorld: m_World = matrix; break;
    default: break;
    }
}

// Negates the three elements that feed the y result, for y, z and the shift, which turns the
// picture upside down. A second call restores the matrix.
void GLRenderer::FlipProjection() {
    m_Projection.m[5] = -m_Projection.m[5];
    m_Projection.m[9] = -m_Projection.m[9];
    m_Projection.m[13] = -m_Projection.m[13];
}

void GLRenderer::ResetMatrix(int32_t kind) {
    switch (kind) {
    case kProjection: m_Projection = TMatrix4<float>::Identity(); break;
    case kView: m_View = TMatrix4<float>::Identity(); break;
    case kWorld: m_World = TMatrix4<float>::Identity(); break;
    default: break;
    }
}

// An unknown kind leaves `out` as the caller set it.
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
