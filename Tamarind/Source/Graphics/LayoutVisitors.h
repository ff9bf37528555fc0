#pragma once
// The helpers of the layout pass (LayoutEngine.cpp) and of the stack, brick
// and minimum arrangements (LayoutArrangements.cpp): the alignment word's
// fields, the rounding, the leaf measures and the one-walk visitors. Each
// visitor is made on the stack for one walk and visits enabled children only.

#include "Core/Types.h"
#include "Graphics/LayoutEngine.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Volume.h"

#include <cmath>
#include <cstdint>

namespace mirel::tm {

class Appearance;

namespace layout_private {

// Alignment words and fields.
constexpr uint32_t kAlignAsIs = 0x1;
constexpr uint32_t kAlignFill = 0x492;
constexpr uint32_t kAlignCenterCenter = 0x4A;
enum : uint32_t { kModeUnset = 0, kModeAsIs = 1, kModeAxes = 2, kModeDock = 3 };
enum : uint32_t { kKeep = 0, kNear = 1, kCentre = 2, kFar = 3, kFill = 4 };
enum : uint32_t {
    kDockLeft = 0,
    kDockRight = 1,
    kDockTop = 2,
    kDockBottom = 3,
    kDockNear = 4,
    kDockFar = 5,
    kDockCentre = 6,
};

inline uint32_t Mode(uint32_t flags) { return flags & 3u; }
inline uint32_t AxisCode(uint32_t flags, int axis) { return (flags >> (2 + 3 * axis)) & 7u; }
inline uint32_t DockSide(uint32_t flags) { return (flags >> 11) & 7u; }
inline bool IsDocked(uint32_t flags, uint32_t side) { return Mode(flags) == kModeDock && DockSide(flags) == side; }

inline float& At(TVec3<float>& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
inline float At(const TVec3<float>& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
inline TVec3<float> Extent(const TBox3D<float>& box) { return box.max - box.min; }
inline float Max(float a, float b) { return a < b ? b : a; }

// Half away from zero: ±0.5, then truncated toward zero.
inline float RoundHalfAway(float value) { return std::trunc(value < 0.0f ? value - 0.5f : value + 0.5f); }

// Toward zero, held to the int range; NaN gives 0.
inline int32_t TruncateToInt(float value) {
    if (!(value == value)) return 0;
    return int32_t(std::fmax(std::fmin(value, 2147483520.0f), -2147483648.0f));
}

// An unset Align becomes fill when the box is empty (squared diagonal
// below 0.001), else as-is; the choice stays.
void SettleAlign(Volume& volume);

// The leaf measures shared by tm::SizeCalculator and the minimum layouts;
// false, size unchanged, when the leaf has no layout (or no 2D texture).
bool MeasureLabel(Label& label, float widthLimit, TVec3<float>& size);
bool MeasureRichText(RichText& richText, float widthLimit, TVec3<float>& size);
bool MeasureBillboard(Appearance& appearance, TVec3<float>& size);

// Leaf sizing from a box: "Rect" (0, 0, width, height); a geometry box (0, 0, 0) to the extent.
void SetLeafRect(TBox2D<float>& rect, const TBox3D<float>& box);
void SetGeometryBox(Appearance& appearance, const TBox3D<float>& box);

}  // namespace layout_private

template <class T>
void VolumeProcessor<T>::VisitFrame(Frame& frame) {
    static_cast<T&>(*this).ProcessVolume(frame, frame);
}

template <class T>
void VolumeProcessor<T>::VisitLayout(Layout& layout) {
    static_cast<T&>(*this).ProcessVolume(layout, layout);
}

// Adds the leaf entries: with T's ResizeLeaves set, labels, rich texts and
// appearances take the size of T's placement area.
template <class T>
class VolumeProcessorAndApplier : public VolumeProcessor<T> {
public:
    void VisitRichText(RichText& richText) override;
    void VisitLabel(Label& label) override;
    void VisitAppearance(Appearance& appearance) override;
};

// The as-is arrangement: each frame or layout is resolved in the shared
// area, aligned and laid out; docked children stack against each other.
class AsIsLayouter : public VolumeProcessorAndApplier<AsIsLayouter> {
public:
    AsIsLayouter(PlacementArea* area, LayouterVisitor* layouter) : Area(area), Layouter(layouter) {}
    void ProcessVolume(BaseSGElement& element, Volume& volume);
    // Children of a transform are not resized, nor what follows until the
    // next frame or layout is placed.
    void VisitTransform(Transform& transform) override;

    PlacementArea* Area;
    bool ResizeLeaves = true;
    LayouterVisitor* Layouter;
};

// Aligns frames and layouts in the area (no resolving, no layout) and sizes leaves.
class PlaceVisitor : public VolumeProcessorAndApplier<PlaceVisitor> {
public:
    explicit PlaceVisitor(PlacementArea* area) : Area(area) {}
    void ProcessVolume(BaseSGElement& element, Volume& volume);

    PlacementArea* Area;
    bool ResizeLeaves = true;
};

// Re-places the children of a docked element once its size is known.
class SoftAsIsLayouter : public SceneIterator {
public:
    explicit SoftAsIsLayouter(LayouterVisitor* layouter) : Layouter(layouter) { OnlyEnabled = true; }
    void VisitFrame(Frame& frame) override;
    void VisitLayout(Layout& layout) override;

    LayouterVisitor* Layouter;
};

// Spreads centred, far and filled children across Width (x axis).
class HorizontalLayouter : public VolumeProcessor<HorizontalLayouter> {
public:
    HorizontalLayouter(float width, LayouterVisitor* layouter) : Width(width), Layouter(layouter) {}
    void ProcessVolume(BaseSGElement& element, Volume& volume);

    float Width;
    LayouterVisitor* Layouter;
};

// The same on the y axis across Height.
class VerticalLayouter : public VolumeProcessor<VerticalLayouter> {
public:
    VerticalLayouter(float height, LayouterVisitor* layouter) : Height(height), Layouter(layouter) {}
    void ProcessVolume(BaseSGElement& element, Volume& volume);

    float Height;
    LayouterVisitor* Layouter;
};

// "nolayout": children resolved against the layout and laid out, never aligned.
class NoLayoutVisitor : public VolumeProcessor<NoLayoutVisitor> {
public:
    NoLayoutVisitor(LayouterVisitor* layouter, const TBox3D<float>& area) : Layouter(layouter), Area(area) {}
    void ProcessVolume(BaseSGElement& element, Volume& volume);

    LayouterVisitor* Layouter;
    PlacementArea Area;
};

// Gives the first boxed elements (and labels, rich texts) a frame's box.
class SetupLocalBoxFromFrame : public VolumeProcessor<SetupLocalBoxFromFrame> {
public:
    explicit SetupLocalBoxFromFrame(TBox3D<float>* box) : Box(box) {}
    void ProcessVolume(BaseSGElement& element, Volume& volume);
    void VisitRichText(RichText& richText) override;
    void VisitLabel(Label& label) override;

    TBox3D<float>* Box;
};

extern template class VolumeProcessorAndApplier<AsIsLayouter>;
extern template class VolumeProcessorAndApplier<PlaceVisitor>;

// Types 1 and 3 to 10 (stacks, bricks, minimum layouts); called by the
// layout entry between its entry and exit.
void ArrangeLayout(LayouterVisitor& layouter, Layout& layout);

}  // namespace mirel::tm
