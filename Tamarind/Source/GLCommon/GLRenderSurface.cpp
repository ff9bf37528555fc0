/*
 * Lets the renderer draw into a texture through a GL framebuffer. The framebuffer is built at the
 * first Enable and again after Reinit has dropped its id. Enable and Disable must be paired and
 * nested, since they push and pop the renderer's framebuffer, viewport and surface sizes. Between
 * the two the projection is flipped in y, and the cull face is swapped to match.
 */
#include "GLCommon/GLRenderSurface.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "GLCommon/GLES2Wrapper.h"
#include "GLCommon/GLRenderer.h"
#include "GLCommon/GlTexture2D.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/TextureParameters.h"
#include "SceneGraph/GraphicParameters.h"

namespace mirel::tm {

namespace {

// The cull face again when it is on: the flipped projection reverses the winding.
void ReapplyCullFace(GLRenderer& renderer) {
    const auto* cull = static_cast<const graphic_parameters::CullFace*>(
        renderer.GetCurrentParameter(int32_t(ParameterKind::CullFace)));
    if (cull && cull->m_Enabled) renderer.ApplyCullFace(*cull);
}

}  // namespace

GlRenderSurface::GlRenderSurface(int32_t width, int32_t height, int32_t pixelFormat, shared_ptr<Texture2D> texture,
                                 GLRenderer* renderer)
    : m_Width(width), m_Height(height), m_PixelFormat(pixelFormat), m_Texture(std::move(texture)),
      m_Renderer(renderer) {
    // The renderer's list is how the surface hears of a lost or new context, and of the end of the
    // renderer, after which m_Renderer must not be used.
    if (m_Renderer) LinkTo(m_Renderer->GetRenderSurfaceList());
}

GlRenderSurface::~GlRenderSurface() {
    // Id 0 means that no framebuffer was built. Without a renderer the id is left alone, as the
    // context it belonged to may be gone.
    if (m_FrameBufferId && m_Renderer) GL().glDeleteFramebuffers(1, &m_FrameBufferId);
}

TDesC8 GlRenderSurface::GetClassName() const { return TDesC8("GlRenderSurface"); }

const TypeDesc* GlRenderSurface::GetType() const { return TypeOf<GlRenderSurface>(); }

void GlRenderSurface::GetTexture(shared_ptr<Texture2D>& out) { out = m_Texture; }

GLRenderer& GlRenderSurface::AsGL(Renderer& renderer) {
    auto* gl = dynamic_cast<GLRenderer*>(&renderer);
    TMCHECKM(gl, "GlRenderSurface: not a GL renderer");
    return *gl;
}

// Makes an empty surface of the same size and format: the picture is not copied, and the clone
// builds its own framebuffer when first enabled.
shared_ptr<RenderSurface> GlRenderSurface::Clone() {
    if (!m_Renderer) {
        TMLOG(LogWarning, "GlRenderSurface::Clone: the renderer is gone");
        return nullptr;
    }
    TextureParameters parameters;
    parameters.MinFilter = 0;
    parameters.MagFilter = 0;
    parameters.WrapX = 1;
    parameters.WrapY = 1;
    parameters.Mipmap = 0;
    shared_ptr<Texture2D> texture =
        m_Renderer->CreateTexture(m_Width, m_Height, PixelFormat(m_PixelFormat), 0, parameters);
    // Listed too: an unlisted clone kept a dead framebuffer after a context change.
    return shared_ptr<RenderSurface>(new GlRenderSurface(m_Width, m_Height, m_PixelFormat, texture, m_Renderer));
}

void GlRenderSurface::Enable(Renderer& renderer, const TVec2<int32_t>& logicalSize) {
    GLRenderer& gl = AsGL(renderer);
    const GLES2Wrapper& calls = GL();
    if (m_FrameBufferId) {
        calls.glBindFramebuffer(GL_FRAMEBUFFER, m_FrameBufferId);
    } else {
        const auto* texture = dynamic_cast<const GlTexture2D*>(m_Texture.get());
        TMCHECKM(texture, "GlRenderSurface: no GL colour texture");
        // GL counts a framebuffer as incomplete if its attached texture has no storage, so the
        // texture is prepared before it is attached and checked.
        m_Texture->Update(0, nullptr);
        m_Texture->SetFilter(0, 0);
        calls.glGenFramebuffers(1, &m_FrameBufferId);
        calls.glBindFramebuffer(GL_FRAMEBUFFER, m_FrameBufferId);
        calls.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->GetName(), 0);
        const bool complete = CheckFrameBuffer();
        if (!complete) {
            // Not left bound, nor kept for the next Enable to bind unchecked.
            calls.glBindFramebuffer(GL_FRAMEBUFFER, gl.GetCurrentFrameBuffer());
            calls.glDeleteFramebuffers(1, &m_FrameBufferId);
            m_FrameBufferId = 0;
        }
        TMCHECKM(complete, "CheckFrameBuffer()");
    }
    // Pushed only after the completeness check, so a failed Enable leaves the renderer's stacks as
    // they were and needs no Disable.
    gl.PushFrameBuffer(m_FrameBufferId);
    // The count goes up before ReapplyCullFace runs, because ApplyCullFace swaps the face only
    // while it is above 0.
    gl.SetRenderSurfaceFlag(gl.GetRenderSurfaceFlag() + 1);
    graphic_parameters::Viewport viewport;
    viewport.m_Viewport = TBox2D<int32_t>({0, 0}, {m_Width, m_Height});
    gl.PushParameter(viewport);
    gl.FlipProjection();
    gl.PushSurfaceSize(TVec2<int32_t>(m_Width, m_Height), logicalSize);
    ReapplyCullFace(gl);
}

void GlRenderSurface::Disable(Renderer& renderer) {
    TMCHECKM(m_FrameBufferId);
    GLRenderer& gl = AsGL(renderer);
    gl.PopFrameBuffer();
    // The pop comes first, so this binds the framebuffer of the enclosing surface or, outside any,
    // the one the renderer names.
    GL().glBindFramebuffer(GL_FRAMEBUFFER, gl.GetCurrentFrameBuffer());
    // A count: an inner surface's Disable leaves the outer one flipped.
    if (gl.GetRenderSurfaceFlag() > 0) gl.SetRenderSurfaceFlag(gl.GetRenderSurfaceFlag() - 1);
    gl.PopParameter(graphic_parameters::Viewport());
    gl.PopSurfaceSize();
    // Negating the same elements a second time undoes the flip from Enable.
    gl.FlipProjection();
    ReapplyCullFace(gl);
}

bool GlRenderSurface::CheckFrameBuffer() {
    // GL reports on the framebuffer that is bound, so Enable binds the new one before it calls
    // this.
    const GLenum status = GL().glCheckFramebufferStatus(GL_FRAMEBUFFER);
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE: return true;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        TMLOG(LogWarning, "FBO GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT");
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        TMLOG(LogWarning, "FBO GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT");
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS:
        TMLOG(LogWarning, "FBO GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT");
        break;
    case GL_FRAMEBUFFER_UNSUPPORTED: TMLOG(LogWarning, "FBO GL_FRAMEBUFFER_UNSUPPORTED_EXT"); break;
    default: TMLOG(LogWarning, "FBO Unknown error"); break;
    }
    return false;
}

void GlRenderSurface::Reinit() {
    // The old id belonged to the previous context and is forgotten without a GL delete, which
    // could hit a new object with the same number.
    m_FrameBufferId = 0;
    if (m_Texture) m_Texture->Reinit();
}

}  // namespace mirel::tm
