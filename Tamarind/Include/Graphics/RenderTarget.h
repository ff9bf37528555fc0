#pragma once
// tm::RenderTarget: a group whose children are drawn into an off-screen
// render surface (its "Target") instead of the window; the surface's texture
// then shows them elsewhere (menu previews, effects). The children stand in
// "Content"; "LogicalSize" is the size the content was laid out for:
//
//     <RenderTarget Name="preview">
//       <Target ClassName="AbsoluteRenderSurface" Width="512" Height="256" PixelFormat="R8G8B8A8"/>
//       <Content> <Camera .../> <Layout .../> </Content>
//       <LogicalSize>1280 720</LogicalSize>
//     </RenderTarget>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Graphics/RenderSurface.h"
#include "SceneGraph/Group.h"

namespace mirel::tm {

class RenderTarget : public Group {
public:
    RenderTarget();
    // Shares the children and the surface.
    RenderTarget(const RenderTarget& other);
    ~RenderTarget() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base part, "Target" (the surface, created by its class name),
    // "Content" (the children), "LogicalSize".
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    // Children cloned through the controller; the surface replaced by its own
    // Clone, so the clone draws into a surface of its own.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    shared_ptr<RenderSurface> m_Target;
    TVec2<int32_t> m_LogicalSize{-1, -1};
};
TM_TYPE_NAME("class tm::RenderTarget", RenderTarget)

}  // namespace mirel::tm
