#pragma once
// tm::GlLabelRenderContext: what the GL renderer keeps with a label between
// draws (tm::LabelParams::m_RenderContext): the layout it rasterised last,
// the A8 text texture and the layout's bounds. Made by GLRenderer::DrawLabel.
// Main thread only.

#include "Core/Types.h"
#include "Graphics/Label.h"

namespace mirel::tm {

class ITextLayout;
class Texture2D;

class GlLabelRenderContext : public LabelRenderContext {
public:
    ~GlLabelRenderContext() override;

    shared_ptr<ITextLayout> m_Layout;
    shared_ptr<Texture2D> m_Texture;
    TBox2D<int32_t> m_Bounds;
};

}  // namespace mirel::tm
