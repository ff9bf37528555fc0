#pragma once
// The layout pass: tm::LayouterVisitor computes the LocalBox of every frame
// and layout below a root from their Box and Align words and their parents'
// arrangement ("Type"), and sizes the leaves (label and rich-text "Rect",
// appearance geometry boxes). tm::PlacementArea is the placement arithmetic
// every arrangement shares; tm::SizeCalculator measures an element's natural
// size.
//
//     tm::LayouterVisitor layouter(tm::TBox3D<float>({0, 0, 0}, {1280, 720, 0}), 0);
//     scene->Accept(layouter);                 // depth 0: the root is placed in the area
//     tm::LayouterVisitor relayout(root->LocalBox, 1);  // depth 1: the root keeps its box
//
// Main thread only; the visitors live for one walk.

#include "Core/Types.h"
#include "SceneGraph/SGVisitor.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class Volume;

// The box a child is placed in and the part of it docked children left.
struct PlacementArea {
    explicit PlacementArea(const TBox3D<float>& area) : Area(area), Remaining(area) {}

    // The volume's LocalBox from its Box against Area; an unset Align becomes
    // fill (an empty box) or as-is, for good.
    void Resolve(Volume& volume) const;
    // Moves the volume's LocalBox by its Align word: per axis in Area, or
    // docked into Remaining, which then loses what the volume took.
    void Align(Volume& volume);

    TBox3D<float> Area;
    TBox3D<float> Remaining;
};

// Calls T::ProcessVolume(element, volume) for frames and layouts instead of
// entering them; walks the other group kinds over their enabled children.
template <class T>
class VolumeProcessor : public SceneIterator {
public:
    VolumeProcessor() { OnlyEnabled = true; }
    void VisitFrame(Frame& frame) override;
    void VisitLayout(Layout& layout) override;
};

// The layout pass over a scene. With Depth 0 the outermost frames and layouts
// are resolved and aligned against Area; with Depth 1 the root keeps its box
// and only its contents are laid out.
class LayouterVisitor : public SceneIterator {
public:
    LayouterVisitor(const TBox3D<float>& area, int32_t depth);

    void VisitFrame(Frame& frame) override;
    void VisitLayout(Layout& layout) override;

    TBox3D<float> Area;
    int32_t Depth = 0;

private:
    // Step 1 of a frame or layout: placed against Area at depth 0; one level deeper.
    void EnterVolume(Volume& volume);
    void LayOutFrame(Frame& frame);
    void LayOutAsIs(Layout& layout);
    void LayOutNoLayout(Layout& layout);

    // Frames whose entry is running: an "Internal" element that holds its
    // own frame would lead the walk back into that frame without end.
    std::vector<Frame*> m_FramesInProgress;
};

// The natural size of an element: after a walk Size holds the last measured
// element (frames and layouts by their box, a fill layout under ExpandFill by
// its largest child, labels and rich texts by their text within WidthLimit,
// billboards by their texture).
class SizeCalculator : public VolumeProcessor<SizeCalculator> {
public:
    void ProcessVolume(BaseSGElement& element, Volume& volume);
    void VisitRichText(RichText& richText) override;
    void VisitLabel(Label& label) override;
    void VisitAppearance(Appearance& appearance) override;

    TVec3<float> Size;
    float WidthLimit = -1.0f;  // below 1: no limit
    bool ExpandFill = false;
};

extern template class VolumeProcessor<SizeCalculator>;

}  // namespace mirel::tm
