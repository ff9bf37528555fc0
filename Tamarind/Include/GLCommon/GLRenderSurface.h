#pragma once
// tm::GlRenderSurface: the OpenGL ES 2 render surface, a framebuffer object
// with one colour texture. The GL renderer makes it (CreateRenderSurface) and
// lists it, so that a new context can rebuild it; the framebuffer itself is
// built by the first Enable in a context:
//
//     tm::shared_ptr<tm::RenderSurface> surface = renderer->CreateRenderSurface(512, 256, tm::SPF_R8G8B8A8);
//     surface->Enable(*renderer, tm::TVec2<int32_t>(1280, 720));
//     // draw
//     surface->Disable(*renderer);
//
// Surfaces nest: each Disable returns drawing to the enclosing surface's
// framebuffer (the window's at the outside). Main thread only.

#include "Graphics/LinkedObject.h"
#include "Graphics/RenderSurface.h"

#include <cstdint>

namespace mirel::tm {

class GLRenderer;

class GlRenderSurface final : public RenderSurface, public LinkedObject<GlRenderSurface> {
public:
    // Listed with `renderer` when one is given. No framebuffer yet.
    GlRenderSurface(int32_t width, int32_t height, int32_t pixelFormat, shared_ptr<Texture2D> texture,
                    GLRenderer* renderer);
    ~GlRenderSurface() override;
    GlRenderSurface(const GlRenderSurface&) = delete;
    GlRenderSurface& operator=(const GlRenderSurface&) = delete;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // Writes and reads nothing.
    void Serialize(ISerializator&) override {}

    // Same size and format, a new texture with filters 0/0 and clamped wraps;
    // listed with the renderer like the original. Null once the renderer is gone.
    shared_ptr<RenderSurface> Clone() override;
    void GetTexture(shared_ptr<Texture2D>& out) override;
    // Throws "TMCHECKM: CheckFrameBuffer()" when the framebuffer cannot be
    // completed; the framebuffer is then deleted and the enclosing one bound.
    void Enable(Renderer& renderer, const TVec2<int32_t>& logicalSize) override;
    // Throws "TMCHECKM: m_FrameBufferId" when never enabled in this context.
    void Disable(Renderer& renderer) override;

    // True when the bound framebuffer is complete; otherwise logs why.
    bool CheckFrameBuffer();

    // Called by the renderer: the context went with the framebuffer (nothing
    // deleted); a new context: the texture gets new storage, the next Enable
    // a new framebuffer; the renderer died (no further GL calls).
    void MarkLost() { m_FrameBufferId = 0; }
    void Reinit();
    void DetachRenderer() { m_Renderer = nullptr; }

    uint32_t GetFrameBufferId() const { return m_FrameBufferId; }

    int32_t m_Width;
    int32_t m_Height;
    int32_t m_PixelFormat;
    shared_ptr<Texture2D> m_Texture;

private:
    // The renderer the call names, which must be the GL renderer.
    static GLRenderer& AsGL(Renderer& renderer);

    uint32_t m_FrameBufferId = 0;  // 0: none yet
    GLRenderer* m_Renderer;
};
TM_TYPE_NAME("class tm::GlRenderSurface", GlRenderSurface)

}  // namespace mirel::tm
