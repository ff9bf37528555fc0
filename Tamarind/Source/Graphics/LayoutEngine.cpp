/*
 * Places a tree of frames and layouts inside a given area and sizes frames to their content.
 * LayouterVisitor drives the pass: it resolves and aligns the outermost volume, then gives a
 * layout's children to an arrangement or a frame's content to LayOutFrame. Those helpers write the
 * children's LocalBox and send them back into the same LayouterVisitor, whose Depth is then above
 * zero, so it keeps the boxes they were given. PlacementArea does the arithmetic in two steps,
 * Resolve before Align, and docking consumes its Remaining box, so the order of siblings matters.
 * SizeCalculator measures content for frames that have no size of their own.
 */
#include "Graphics/LayoutEngine.h"

#include "Core/Logger.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/RichText.h"
#include "LayoutVisitors.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"
#include "SceneGraph/Volume.h"

#include <algorithm>
#include <cmath>

namespace mirel::tm {

using namespace layout_private;

namespace {

// Type 0 is an absolute coordinate, type 1 a fraction of the extent, and other types an inset from
// the area's far edge: areaMax 200 with value 10 gives 190. Fractions round up here and down in
// ResolveMinimum, so a box never loses part of a unit: extent 101 with 0.5 gives a maximum of 51
// and a minimum of 50.
float ResolveMaximum(const VolumeValue& value, float extent, float areaMax) {
    if (value.Type == 0) return value.Value;
    if (value.Type == 1) return std::ceil(extent * value.Value);
    return areaMax - value.Value;
}

float ResolveMinimum(const VolumeValue& value, float extent) {
    return value.Type == 1 ? std::floor(extent * value.Value) : value.Value;
}

// The box an element is docked to: its extent (at most what remains) taken
// from one side of Remaining along the dock axis, the rest of Remaining across it.
void Dock(TBox3D<float>& box, TBox3D<float>& remaining, uint32_t side) {
    if (side == kDockCentre) {
        // The centre takes what is left and collapses Remaining to a point, so siblings docked
        // later get a zero extent.
        box = remaining;
        remaining.min = remaining.max;
        return;
    }
    // DockSide yields three bits, so 7 can arrive here; box and remaining then stay as they are.
    if (side > kDockFar) return;
    // Sides are numbered in pairs per axis, the even one being the near side. Docking a 30 wide
    // box to side 1 with Remaining x at 0..100 gives the box 70..100 and leaves 0..70.
    const int axis = int(side / 2);
    const bool nearSide = side % 2 == 0;
    // Must be read before box is overwritten below, since box still carries the element's own
    // extent here.
    const float w = std::min(At(box.max, axis) - At(box.min, axis),
                             At(remaining.max, axis) - At(remaining.min, axis));
    box = remaining;
    if (nearSide) {
        At(box.max, axis) = At(remaining.min, axis) + w;
        At(remaining.min, axis) += w;
    } else {
        At(box.min, axis) = At(remaining.max, axis) - w;
        At(remaining.max, axis) -= w;
    }
}

}  // namespace

// ---- placement arithmetic ----

void PlacementArea::Resolve(Volume& volume) const {
    const TVec3<float> e = Extent(Area);
    const VolumeBox& b = volume.Box;
    volume.LocalBox.min = TVec3<float>(ResolveMinimum(b.MinX, e.x), ResolveMinimum(b.MinY, e.y),
                                       ResolveMinimum(b.MinZ, e.z));
    volume.LocalBox.max = TVec3<float>(ResolveMaximum(b.MaxX, e.x, Area.max.x),
                                       ResolveMaximum(b.MaxY, e.y, Area.max.y),
                                       ResolveMaximum(b.MaxZ, e.z, Area.max.z));
    // Has to follow the writes to LocalBox, because an unset alignment is chosen from the resolved
    // extent.
    SettleAlign(volume);
}

// Keeps the extent for near, centre and far, and replaces it for fill. Volumes in unset or as-is
// mode pass through unchanged. Docking shrinks Remaining, so calling this twice for a docked
// volume can take space twice, while axis alignment can be repeated freely.
void PlacementArea::Align(Volume& volume) {
    const uint32_t flags = volume.Align.Flags;
    TBox3D<float>& box = volume.LocalBox;
    if (Mode(flags) == kModeAxes) {
        for (int axis = 0; axis < 3; ++axis) {
            const float e = At(box.max, axis) - At(box.min, axis);
            const float lo = At(Area.min, axis);
            const float hi = At(Area.max, axis);
            switch (AxisCode(flags, axis)) {
            case kNear:
                At(box.min, axis) = lo;
                At(box.max, axis) = lo + e;
                break;
            case kCentre: {
                // Rounding puts the near edge on a whole unit: an extent of 50 in 0..101 gives
                // 25.5, rounded to 26, and the box becomes 26..76.
                const float c = RoundHalfAway((hi - lo - e) * 0.5f + lo);
                At(box.min, axis) = c;
                At(box.max, axis) = c + e;
                break;
            }
            case kFar:
                At(box.min, axis) = hi - e;
                At(box.max, axis) = At(box.min, axis) + e;
                break;
            case kFill:
                At(box.min, axis) = lo;
                At(box.max, axis) = hi;
                break;
            // Code kKeep, and the unused codes above kFill, leave the axis where Resolve put it.
            default:
                break;
            }
        }
    } else if (Mode(flags) == kModeDock) {
        Dock(box, Remaining, DockSide(flags));
    }
}

// ---- alignment rule and leaves ----

namespace layout_private {

void SettleAlign(Volume& volume) {
    if (Mode(volume.Align.Flags) != kModeUnset) return;
    const TVec3<float> d = Extent(volume.LocalBox);
    // The test is on the squared diagonal over three axes, so a box of 10 by 0 gives 100 and
    // becomes as-is, not fill. kAlignFill is axes mode with code 4 on x, y and z.
    volume.Align.Flags = Dot(d, d) < 0.001f ? kAlignFill : kAlignAsIs;
}

bool MeasureLabel(Label& label, float widthLimit, TVec3<float>& size) {
    const shared_ptr<ITextLayout> layout = label.GetLayout();
    if (!layout) return false;
    // Sets the width on the label's own layout, so measuring leaves that layout changed. size.z is
    // not written.
    layout->SetSize(TruncateToInt(widthLimit), 0);
    const TVec2<int32_t> measured = layout->GetSize();
    size.x = float(measured.x);
    size.y = float(measured.y);
    return true;
}

bool MeasureRichText(RichText& richText, float widthLimit, TVec3<float>& size) {
    if (!richText.m_Layout) return false;
    // The local pointer keeps the layout alive across SetText, whatever that call does to
    // m_Layout.
    const shared_ptr<RichTextLayout> layout = richText.m_Layout;
    richText.SetText(richText.m_Text);
    const TBox2D<float>& r = richText.m_Rect;
    // The limit counts from the rect's left edge: min.x 10 with limit 200 puts the right bound at
    // 210. m_Rect itself is not written here.
    layout->SetBounds(TruncateToInt(r.min.x), TruncateToInt(r.min.y), TruncateToInt(r.min.x + widthLimit),
                      TruncateToInt(r.max.y));
    const TVec2<int32_t> measured = layout->GetSize();
    size.x = float(measured.x);
    size.y = float(measured.y);
    return true;
}

bool MeasureBillboard(Appearance& appearance, TVec3<float>& size) {
    // A missing geometry makes the cast yield null, so it takes the same exit as a geometry that
    // is not a Billboard.
    if (!dynamic_cast<Billboard*>(appearance.m_Geo.get()) || !appearance.m_Material) return false;
    TVec2<int32_t> texture;
    if (!appearance.m_Material->GetTextureSize(texture)) return false;
    size.x = float(texture.x);
    size.y = float(texture.y);
    return true;
}

void SetLeafRect(TBox2D<float>& rect, const TBox3D<float>& box) {
    const TVec3<float> e = Extent(box);
    rect = TBox2D<float>(TVec2<float>(0.0f, 0.0f), TVec2<float>(e.x, e.y));
}

void SetGeometryBox(Appearance& appearance, const TBox3D<float>& box) {
    if (appearance.m_Geo) appearance.m_Geo->m_Box = TBox3D<float>(TVec3<float>(), Extent(box));
}

}  // namespace layout_private

// T is the derived class and must supply ResizeLeaves and an Area pointer. Leaves take the full
// placement area, not Remaining, so docked siblings do not shrink them.
template <class T>
void VolumeProcessorAndApplier<T>::VisitRichText(RichText& richText) {
    const T& self = static_cast<const T&>(*this);
    if (self.ResizeLeaves) SetLeafRect(richText.m_Rect, self.Area->Area);
}

template <class T>
void VolumeProcessorAndApplier<T>::VisitLabel(Label& label) {
    const T& self = static_cast<const T&>(*this);
    if (self.ResizeLeaves) SetLeafRect(label.m_Rect, self.Area->Area);
}

template <class T>
void VolumeProcessorAndApplier<T>::VisitAppearance(Appearance& appearance) {
    const T& self = static_cast<const T&>(*this);
    if (self.ResizeLeaves) SetGeometryBox(appearance, self.Area->Area);
}

// ---- the as-is arrangement and its helpers ----

void AsIsLayouter::ProcessVolume(BaseSGElement& element, Volume& volume) {
    Area->Resolve(volume);
    ResizeLeaves = true;
    const uint32_t flags = volume.Align.Flags;
    const TVec3<float> e = Extent(volume.LocalBox);
    // The size is settled before layout in these cases, so aligning first lets the children be
    // arranged in the final box.
    if (flags == kAlignFill || IsDocked(flags, kDockCentre) || (e.x > 0.001f && e.y > 0.001f)) {
        Area->Align(volume);
        element.Accept(*Layouter);
    } else if (Mode(flags) == kModeDock) {
        // Degenerate: docked across the remaining space, laid out, docked
        // again with its computed size, then its children re-placed.
        Area->Align(volume);
        element.Accept(*Layouter);
        // For an element docked to the top with height 0, the first dock takes nothing from
        // Remaining. If layout then gives it height 20, this second dock takes 0..20 and later
        // siblings start at 20.
        Area->Align(volume);
        SoftAsIsLayouter soft(Layouter);
        element.Accept(soft);
    } else {
        // The extent is still empty on x or y, and centre and far positions depend on it, so
        // layout has to fill it in before Align.
        element.Accept(*Layouter);
        Area->Align(volume);
    }
}

void AsIsLayouter::VisitTransform(Transform& transform) {
    for (size_t i = 0; i < transform.m_Children.size(); ++i) {
        const shared_ptr<BaseSGElement> child = transform.m_Children[i];
        if (!child || !(child->m_Enabled > 0.0f)) continue;
        // Reset on each pass because a frame or layout child turns the flag back on in
        // ProcessVolume, which would otherwise resize the leaf after it.
        ResizeLeaves = false;
        child->Accept(*this);
    }
}

void PlaceVisitor::ProcessVolume(BaseSGElement&, Volume& volume) { Area->Align(volume); }

// Runs after the second dock, when the layout has its final box. Vertical stacks are spread along
// x and horizontal ones along y, the axis across the stacking direction; types without a case keep
// their children's positions.
void SoftAsIsLayouter::VisitLayout(Layout& layout) {
    const TVec3<float> size = layout.GetSize();
    switch (layout.m_Type) {
    case Layout::kTopBottom:
    case Layout::kBottomTop: {
        HorizontalLayouter spread(size.x, Layouter);
        spread.VisitChildren(layout);
        break;
    }
    case Layout::kLeftRight:
    case Layout::kRightLeft: {
        VerticalLayouter spread(size.y, Layouter);
        spread.VisitChildren(layout);
        break;
    }
    case Layout::kMin: {
        PlacementArea area(layout.GetLocalBox());
        PlaceVisitor place(&area);
        place.VisitChildren(layout);
        break;
    }
    default:
        break;
    }
}

void SoftAsIsLayouter::VisitFrame(Frame& frame) {
    const shared_ptr<Layout> content = frame.m_Content;
    if (!content) return;
    PlacementArea area(frame.GetLocalBox());
    PlaceVisitor place(&area);
    // Walks the children of the content, so the content's own box is not aligned here.
    place.VisitChildren(*content);
}

namespace {

// One axis of the soft spread: centre, far edge or stretch across `span`.
void Spread(BaseSGElement& element, Volume& volume, int axis, float span, LayouterVisitor& layouter) {
    const uint32_t flags = volume.Align.Flags;
    TBox3D<float>& box = volume.LocalBox;
    // Taken once, before box moves, so both edges shift by the same amount: a box at 0..40 with
    // span 100 is centred to 30..70. Shifts are relative to the current position, unlike Align,
    // which places against the area.
    const float e = At(box.max, axis) - At(box.min, axis);
    if (Mode(flags) == kModeAxes) {
        switch (AxisCode(flags, axis)) {
        case kCentre:
            At(box.min, axis) += (span - e) * 0.5f;
            At(box.max, axis) += (span - e) * 0.5f;
            break;
        case kFar:
            At(box.min, axis) += span - e;
            At(box.max, axis) += span - e;
            break;
        case kFill:
            At(box.max, axis) = At(box.min, axis) + span;
            // The extent changed, so the element's own children must be laid out again; centre and
            // far only move the box and need no new pass.
            element.Accept(layouter);
            break;
        default:
            break;
        }
        return;
    }
    // Docked across this axis: the sides of the other axis, or the centre.
    const uint32_t side = DockSide(flags);
    const bool across = axis == 0 ? (side == kDockTop || side == kDockBottom) : (side == kDockLeft || side == kDockRight);
    // The side bits are decoded whatever the mode, so the mode test keeps as-is volumes from being
    // stretched.
    if (Mode(flags) == kModeDock && (side == kDockCentre || across)) {
        At(box.max, axis) = At(box.min, axis) + span;
        element.Accept(layouter);
    }
}

}  // namespace

void HorizontalLayouter::ProcessVolume(BaseSGElement& element, Volume& volume) {
    Spread(element, volume, 0, Width, *Layouter);
}

void VerticalLayouter::ProcessVolume(BaseSGElement& element, Volume& volume) {
    Spread(element, volume, 1, Height, *Layouter);
}

void NoLayoutVisitor::ProcessVolume(BaseSGElement& element, Volume& volume) {
    // Resolve still settles an unset Align, so the stored flags can change even though no
    // alignment follows.
    Area.Resolve(volume);
    element.Accept(*Layouter);
}

void SetupLocalBoxFromFrame::ProcessVolume(BaseSGElement&, Volume& volume) { volume.LocalBox = *Box; }

void SetupLocalBoxFromFrame::VisitRichText(RichText& richText) { SetLeafRect(richText.m_Rect, *Box); }

void SetupLocalBoxFromFrame::VisitLabel(Label& label) { SetLeafRect(label.m_Rect, *Box); }

// ---- the layout pass ----

LayouterVisitor::LayouterVisitor(const TBox3D<float>& area, int32_t depth) : Area(area), Depth(depth) {
    OnlyEnabled = true;
}

// Only the outermost volume is placed against Area; nested ones already have a box from their
// parent's arrangement. A walk started with a nonzero Depth therefore trusts the box of its first
// volume too. The caller must decrement Depth when it leaves.
void LayouterVisitor::EnterVolume(Volume& volume) {
    if (Depth == 0) {
        PlacementArea area(Area);
        area.Resolve(volume);
        area.Align(volume);
    }
    ++Depth;
}

void LayouterVisitor::VisitLayout(Layout& layout) {
    EnterVolume(layout);
    switch (layout.m_Type) {
    case Layout::kTopBottom:
    case Layout::kLeftRight:
    case Layout::kRightLeft:
    case Layout::kHorizontalBricks:
    case Layout::kVerticalBricks:
    case Layout::kHorizontalBricksRightLeft:
    case Layout::kMin:
    case Layout::kMinHeight:
    case Layout::kMinWidth:
        ArrangeLayout(*this, layout);
        break;
    case Layout::kNoLayout:
        LayOutNoLayout(layout);
        break;
    // kBottomTop has no case above, so it is arranged as-is along with the remaining types.
    default:
        LayOutAsIs(layout);
        break;
    }
    --Depth;
}

void LayouterVisitor::LayOutAsIs(Layout& layout) {
    // One area serves the whole walk, which is how docked siblings see what earlier ones took from
    // Remaining.
    PlacementArea area(layout.GetLocalBox());
    AsIsLayouter placer(&area, this);
    placer.VisitChildren(layout);
}

void LayouterVisitor::LayOutNoLayout(Layout& layout) {
    NoLayoutVisitor resolver(this, layout.GetLocalBox());
    resolver.VisitChildren(layout);
}

void LayouterVisitor::VisitFrame(Frame& frame) {
    EnterVolume(frame);
    // Holds just the frames now being laid out, so a frame may be visited again later in the pass;
    // only re-entry from within its own content stops here.
    if (std::find(m_FramesInProgress.begin(), m_FramesInProgress.end(), &frame) != m_FramesInProgress.end()) {
        TMLOG(LogWarning, "LayouterVisitor: frame \"", frame.m_Name,
              "\" is reached again through its \"Internal\" element; its content is left as it is");
    } else {
        m_FramesInProgress.push_back(&frame);
        LayOutFrame(frame);
        m_FramesInProgress.pop_back();
    }
    --Depth;
}

void LayouterVisitor::LayOutFrame(Frame& frame) {
    const shared_ptr<Layout> content = frame.m_Content;
    if (!content) return;
    PlacementArea area(frame.GetLocalBox());
    // Also settles an unset Align, so the flags read below already hold a definite mode.
    area.Resolve(*content);

    if (!(frame.m_MaxSize.x > 0.0f && frame.m_MaxSize.y > 0.0f)) {
        // Unbounded: the content is placed in the frame at the scroll offset.
        const uint32_t flags = content->Align.Flags;
        // The frame determines the content's size here, so alignment comes first. Afterwards x and
        // y are moved to the scroll offset, keeping the size layout produced.
        if (Mode(flags) == kModeDock || flags == kAlignFill) {
            area.Align(*content);
            content->Accept(*this);
            const TVec2<float> offset = frame.GetScrollOffset();
            const TVec3<float> size = content->GetSize();
            content->LocalBox.min.x = offset.x;
            content->LocalBox.min.y = offset.y;
            content->LocalBox.max.x = offset.x + size.x;
            content->LocalBox.max.y = offset.y + size.y;
        } else {
            // The content determines its own size, so it is laid out before being aligned, and the
            // scroll offset is not applied.
            content->Accept(*this);
            area.Align(*content);
        }
        return;
    }

    // Bounded: the inner element is laid out in the frame's box grown to
    // MaxSize where it is empty, the frame takes its measured size.
    shared_ptr<BaseSGElement> inner = frame.m_Internal.lock();
    if (!inner) inner = content;
    TBox3D<float> bounds = frame.GetLocalBox();
    for (int axis = 0; axis < 3; ++axis)
        if (At(bounds.max, axis) - At(bounds.min, axis) == 0.0f) At(bounds.max, axis) = At(frame.m_MaxSize, axis);
    SetupLocalBoxFromFrame setup(&bounds);
    inner->Accept(setup);
    inner->Accept(*this);

    TVec3<float> size = frame.GetSize();
    // One empty axis is enough to measure, and the result then replaces the size on all three
    // axes, margins included.
    if (size.x == 0.0f || size.y == 0.0f) {
        SizeCalculator measure;
        measure.WidthLimit = bounds.max.x - bounds.min.x;
        // Without this a fill layout would report the box it was just stretched to rather than
        // what its children need.
        measure.ExpandFill = true;
        inner->Accept(measure);
        const TBox3D<float>& margin = frame.m_Margin;
        size = TVec3<float>(measure.Size.x + margin.min.x + margin.max.x, measure.Size.y + margin.min.y + margin.max.y,
                            measure.Size.z + margin.min.z + margin.max.z);
    }
    TVec3<float> clamped;
    for (int axis = 0; axis < 3; ++axis) {
        const float a = At(frame.m_MinSize, axis);
        const float b = At(frame.m_MaxSize, axis);
        // std::clamp requires its low bound not to exceed the high one, hence the ordering of a
        // and b. A measured 80 plus margins of 5 and 5 is 90, and limits of 50 and 85 make it 85.
        At(clamped, axis) = std::clamp(At(size, axis), std::min(a, b), std::max(a, b));
    }
    frame.LocalBox.max = frame.LocalBox.min + clamped;

    if (inner == content) {
        const TVec2<float> offset = frame.GetScrollOffset();
        content->LocalBox.min.x = offset.x;
        // Uses the size before clamping, so content can be larger than the frame, as 90 in 85
        // above, until the final Align applies its flags.
        content->LocalBox.max.x = offset.x + size.x;
        content->LocalBox.min.y = offset.y;
        content->LocalBox.max.y = offset.y + size.y;
    } else {
        PlacementArea inFrame(frame.GetLocalBox());
        inFrame.Resolve(*content);
        inFrame.Align(*content);
    }
    content->Accept(*this);
    // A fresh area, because docking may have used up Remaining in the earlier ones; aligning again
    // accounts for an extent changed by the layout just above.
    PlacementArea placed(frame.GetLocalBox());
    placed.Align(*content);
}

// ---- measuring ----

void SizeCalculator::ProcessVolume(BaseSGElement& element, Volume& volume) {
    auto* layout = dynamic_cast<Layout*>(&element);
    if (!layout || !ExpandFill || volume.Align.Flags != kAlignFill) {
        // Overwrites Size instead of taking a maximum, so a plain walk over several volumes keeps
        // the last one.
        Size = volume.GetSize();
        return;
    }
    for (size_t i = 0; i < layout->m_Children.size(); ++i) {
        const shared_ptr<BaseSGElement> child = layout->m_Children[i];
        if (!child || !(child->m_Enabled > 0.0f)) continue;
        // Each child gets its own calculator, which does not inherit ExpandFill. The results merge
        // per axis: children of 80 by 20 and 50 by 60 give 80 by 60.
        SizeCalculator measure;
        measure.WidthLimit = WidthLimit;
        child->Accept(measure);
        Size = TVec3<float>(Max(Size.x, measure.Size.x), Max(Size.y, measure.Size.y), Max(Size.z, measure.Size.z));
    }
}

// The result is ignored on purpose of the helper's contract: when there is nothing to measure,
// Size keeps its earlier value. The same holds for labels and appearances below.
void SizeCalculator::VisitRichText(RichText& richText) { MeasureRichText(richText, WidthLimit, Size); }

void SizeCalculator::VisitLabel(Label& label) { MeasureLabel(label, WidthLimit, Size); }

void SizeCalculator::VisitAppearance(Appearance& appearance) { MeasureBillboard(appearance, Size); }

template class VolumeProcessor<SizeCalculator>;
// The leaf methods are defined in this source file, so another class built on
// VolumeProcessorAndApplier needs its own instantiation here to link.
template class VolumeProcessorAndApplier<AsIsLayouter>;
template class VolumeProcessorAndApplier<PlaceVisitor>;

}  // namespace mirel::tm
