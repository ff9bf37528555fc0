#pragma once
// tm::Frame: the interactive, scrollable box of the layout system. It shows
// one laid-out content (a tm::Layout) that may be larger than the frame; the
// scroll position moves it by a fraction of the overflow. The control creator
// reads "Control" and fills the run-time members (focus, click target, frame
// counter); the drawing visitor stamps DrawnFrame.
//
//     <Frame Name="list" Control="list_ctrl" ScrollDirection="vertical" MaxSize="0 600 0">
//       <Layout Type="top_bottom"> ... </Layout>
//     </Frame>
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/FrameCounter.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/Volume.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class IClickable;

class Frame : public BaseSGElement, public Volume {
public:
    using Scripts = std::vector<shared_ptr<scripts::Script>>;

    // Clip modes.
    enum : int32_t { kNoClip = 0, kClip = 1 };
    // Scroll directions.
    enum : int32_t { kFixed = 0, kVertical = 1, kHorizontal = 2, kBoth = 3 };
    // Scroll types.
    enum : int32_t { kInertial = 0, kSpring = 1 };

    Frame() = default;
    // Copies every member, the run-time ones included; content, scripts and
    // references are shared.
    Frame(const Frame&) = default;
    ~Frame() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base part, the volume part, "MaxSize", "MinSize", "Internal",
    // "Margin", "OnClick", "Scripts" (an element, items "Script"), "Control"
    // (left out when empty), "Clipping", "ScrollDirection", "ScrollType" (as
    // their texts), "ScrollStep", "ScrollDelimiter", "ScrollSpeed", all
    // attributes but the scripts, and last the content, a child element named
    // by its class ("Layout"). Readers take the content from the first child
    // element left once the scripts are read.
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    // A copy whose Internal points at the clone of its target, whose content
    // is the controller's clone of this content and whose scripts are clones.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    // How far scrolling moves the content: per scrolled axis, the content's
    // extent beyond the frame's (both truncated to whole units) times the
    // scroll position; (0, 0) without content.
    TVec2<float> GetScrollOffset() const;

    shared_ptr<Layout> m_Content;
    TVec3<float> m_MaxSize;
    TVec3<float> m_MinSize;
    weak_ptr<BaseSGElement> m_Internal;  // another element of the scene
    TBox3D<float> m_Margin;
    int32_t m_Clipping = kNoClip;
    int32_t m_ScrollDirection = kFixed;
    int32_t m_ScrollType = kInertial;
    int32_t m_ScrollStep = -1;
    CStringA m_ScrollDelimiter;
    TVec2<float> m_ScrollSpeed{1.0f, 1.0f};
    Functor m_OnClick;  // bound by the scene loader
    Scripts m_Scripts;
    CStringA m_Control;  // the control description; the control creator reads and empties it

    // Run-time members: not serialized, copied by the copy constructor.
    weak_ptr<IClickable> m_ControlObject;  // the control the control creator attached
    int32_t m_Focusable = 1;
    int32_t m_DrawnFrame = -1;             // renderer frame number + 1 of the last draw
    weak_ptr<IFrameCounter> m_FrameCounter;
    TVec2<float> m_ScrollPosition;         // per axis, a fraction of the overflow
};
TM_TYPE_NAME("class tm::Frame", Frame)

}  // namespace mirel::tm
