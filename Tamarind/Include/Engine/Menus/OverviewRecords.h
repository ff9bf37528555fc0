#pragma once
// Overview records: tm::Overview (how a menu looks when a neighbour previews
// it at one border, held by a menu modifier) and tm::OverviewTarget (a border
// of a menu description that shows a neighbour's preview through its render
// target). Type words: "left" 0, "right" 1, "top" 2, "bottom" 3.
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class Appearance;
class BaseSGElement;
class Group;
class IServiceProvider;
class RenderTarget;
class Renderer;
class Texture2D;

// One component name of an overview's source.
class OverviewSourceComponent : public Referenced, public ISerializable {
public:
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    CStringA m_Name;
};

// How a menu looks when a neighbour previews it at one border.
class Overview : public Referenced, public ISerializable {
public:
    enum EOverviewType : int32_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

    // "left", "right", "top", "bottom" compared exactly; anything else is Left.
    static int32_t TypeFromText(const TDesC8& text);
    // The four words; "Unknown" outside 0 to 3.
    static TDesC8 TypeToText(int32_t type);

    Overview();
    Overview(const Overview& other);
    ~Overview() override;

    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override;
    // "Type", "SourceScene", "SourceMenu", "SourceComponent".
    void Serialize(ISerializator& serializator) override;

    int32_t m_Type = Left;
    shared_ptr<Group> m_SourceScene;
    int32_t m_SourceMenu = 0;
    std::vector<OverviewSourceComponent> m_SourceComponents;
};

// A border of a menu description that shows a neighbour's preview.
class OverviewTarget : public Referenced, public ISerializable {
public:
    OverviewTarget();
    // Shares the appearance and the render target.
    OverviewTarget(const OverviewTarget& other);
    ~OverviewTarget() override;

    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override;
    // "Type", the appearance (the first child element, by its class), "RenderTarget".
    void Serialize(ISerializator& serializator) override;

    // The style sheet's render scene for the type: "$css:RenderTargetRight"
    // (0), "$css:RenderTargetLeft" (1), "$css:DefaultRenderTarget" (any
    // other), asked of the application's data source; null when none answers.
    shared_ptr<BaseSGElement> GetDefaultRenderTarget(IServiceProvider* services) const;
    // Appends the content to the "Root" group of the render target (or of the
    // default one), lays it out at the logical screen size, renders it and
    // sets the texture as the "sampler" of the appearance's material. Logs at
    // level 2 and attaches nothing without a target scene, "Root" group or
    // renderer.
    void Attach(const shared_ptr<BaseSGElement>& content, IServiceProvider* services) const;

    int32_t m_Type = Overview::Left;
    shared_ptr<Appearance> m_Appearance;
    shared_ptr<RenderTarget> m_RenderTarget;
};

// The renderer the services offer, else the application's; null without one.
shared_ptr<Renderer> GetOverviewRenderer(IServiceProvider* services);
// Lays the element out within a box of the logical screen size (the
// services' resolution, else the application's).
void LayOutAtScreenSize(BaseSGElement& element, IServiceProvider* services);

// Draws the render target's content into its surface (after a pre-draw walk
// that finds the content's camera) and answers the surface's texture with the
// renderer's default filters; null when the target has no surface or texture.
shared_ptr<Texture2D> RenderToTexture(Renderer& renderer, RenderTarget& target);

TM_TYPE_NAME("class tm::OverviewSourceComponent", OverviewSourceComponent)
TM_TYPE_NAME("class tm::Overview", Overview)
TM_TYPE_NAME("class tm::OverviewTarget", OverviewTarget)

}  // namespace mirel::tm
