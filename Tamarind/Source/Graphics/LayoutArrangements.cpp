// The arrangements that place children themselves: stacks (types 1, 3, 4),
// bricks (5 to 7) and minimum layouts (8 to 10). Each runs a measuring pass
// ("First": resolve, lay out, total size S) and a placing pass ("Second").
#include "Graphics/Appearance.h"
#include "Graphics/Label.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/RichText.h"
#include "LayoutVisitors.h"
#include "SceneGraph/Layout.h"

#include <cmath>

namespace mirel::tm {

using namespace layout_private;

namespace {

// The state every pass holds: the running layout pass, S and the layout.
template <class T>
class LayoutPass : public VolumeProcessor<T> {
public:
    // The size is kept by pointer, so what the first pass adds up is what the second pass reads.
    LayoutPass(LayouterVisitor& layouter, TVec3<float>& size, Layout& layout)
        : Layouter(&layouter), S(&size), L(&layout) {}

    LayouterVisitor* Layouter;
    TVec3<float>* S;
    Layout* L;

protected:
    // Built anew from the layout's box on each call, so no child sees changes made to an area used
    // for another.
    PlacementArea LayoutArea() const { return PlacementArea(L->GetLocalBox()); }
    // Runs the child's own layout, which may change its box; the measuring passes therefore read
    // the extent after this call.
    void LayOut(BaseSGElement& element) { element.Accept(*Layouter); }
};

// Whether a child is stretched across a stack or brick: fill, or docked on
// a side of `axis` or in the centre.
bool StretchesAcross(uint32_t flags, int axis) {
    if (flags == kAlignFill) return true;
    // Sides are numbered in pairs per axis, 0 and 1 for x, 2 and 3 for y, so side 3 / 2 = 1
    // matches a vertical stack.
    return Mode(flags) == kModeDock && (DockSide(flags) == kDockCentre || int(DockSide(flags) / 2) == axis);
}

void PlaceAt(Volume& volume, const TVec3<float>& at) {
    // The extent must be taken before the box is overwritten, since the move keeps the size.
    const TVec3<float> e = Extent(volume.LocalBox);
    volume.LocalBox = TBox3D<float>(at, at + e);
}

// First pass of a stack along `Axis` (1 vertical, 0 horizontal): children
// resolved and laid out, S adds their extents along the axis.
template <class T, int Axis>
class StackFirst : public LayoutPass<T> {
public:
    using LayoutPass<T>::LayoutPass;

    void ProcessVolume(BaseSGElement& element, Volume& volume) {
        // The box has to be resolved first, as the stretching and the child's own layout both
        // start from it.
        this->LayoutArea().Resolve(volume);
        constexpr int cross = 1 - Axis;
        if (StretchesAcross(volume.Align.Flags, Axis)) {
            TBox3D<float>& box = volume.LocalBox;
            // Widens to at least the layout's size and never shrinks: in a column 100 wide, a
            // child of 40 becomes 100 and one of 120 stays 120. Done before LayOut so that the
            // child's contents get the wider box.
            At(box.max, cross) = At(box.min, cross) + Max(At(Extent(box), cross), At(this->L->GetSize(), cross));
        }
        this->LayOut(element);
        const TVec3<float> e = Extent(volume.LocalBox);
        TVec3<float>& s = *this->S;
        // Lengths add up along the axis and the largest counts across it: children of 50 by 30 and
        // 80 by 20 in a column give 80 by 50.
        At(s, Axis) += At(e, Axis);
        At(s, cross) = Max(At(s, cross), At(e, cross));
        s.z = Max(s.z, e.z);
    }
};

// Second pass of a stack: children at the cursor, centred or pushed to the
// far side across the stack; right to left the cursor runs back from the start edge.
template <class T, int Axis, bool Backwards>
class StackSecond : public LayoutPass<T> {
public:
    // Reads the measured size already while being constructed, so the first pass must have
    // finished by then.
    StackSecond(LayouterVisitor& layouter, TVec3<float>& size, Layout& layout) : LayoutPass<T>(layouter, size, layout) {
        if (Backwards) {
            const float width = layout.GetSize().x;
            // Starts at the layout's own right edge if it has a width, otherwise at the measured
            // one.
            Cursor.x = width > 0.0f ? width : size.x;
        }
    }

    void ProcessVolume(BaseSGElement& element, Volume& volume) {
        constexpr int cross = 1 - Axis;
        const TVec3<float> e = Extent(volume.LocalBox);
        const TVec3<float>& s = *this->S;
        const uint32_t flags = volume.Align.Flags;
        TBox3D<float>& box = volume.LocalBox;
        // Backwards, the cursor moves before placing, so the child's right edge lands on the old
        // cursor: from 100, a child 30 wide starts at 70. Forwards, it moves after placing.
        if (Backwards) At(Cursor, Axis) -= At(e, Axis);
        // A child as long as the whole stack, such as an only child, is put at the cursor without
        // any alignment across.
        if (At(e, Axis) == At(s, Axis)) {
            PlaceAt(volume, Cursor);
        } else if (IsDocked(flags, kDockCentre)) {
            // A child docked in the centre takes the full measured size across, so its contents
            // are laid out again for the new box.
            box.min = Cursor;
            box.max = Cursor + e;
            At(box.max, cross) = At(Cursor, cross) + At(s, cross);
            this->LayOut(element);
        } else if ((flags & kAlignCenterCenter) == kAlignCenterCenter) {
            TVec3<float> at = Cursor;
            // With 100 across and a child of 40 the offset is 30; rounding keeps it whole so that
            // the child does not start at a fraction.
            At(at, cross) += RoundHalfAway((At(s, cross) - At(e, cross)) * 0.5f);
            PlaceAt(volume, at);
            this->LayOut(element);
        } else if (IsDocked(flags, uint32_t(2 * cross + 1))) {  // right in a column, bottom in a row
            TVec3<float> at = Cursor;
            // Puts the far edges together: a child of 40 in a stack 100 across starts at 60.
            At(at, cross) += At(s, cross) - At(e, cross);
            PlaceAt(volume, at);
            this->LayOut(element);
        } else {
            PlaceAt(volume, Cursor);
        }
        if (!Backwards) At(Cursor, Axis) += At(e, Axis);
    }

    TVec3<float> Cursor;
};

// The concrete passes add no behaviour; they only fix the axis and the direction of the templates
// above.
class LayoutVerticalFirst final : public StackFirst<LayoutVerticalFirst, 1> {
    using StackFirst::StackFirst;
};
class LayoutVerticalSecond final : public StackSecond<LayoutVerticalSecond, 1, false> {
    using StackSecond::StackSecond;
};
class LayoutHorizontalFirst final : public StackFirst<LayoutHorizontalFirst, 0> {
    using StackFirst::StackFirst;
};
class LayoutHorizontalSecond final : public StackSecond<LayoutHorizontalSecond, 0, false> {
    using StackSecond::StackSecond;
};
// Pairs with LayoutHorizontalFirst, since the measured sizes do not depend on the direction.
class LayoutRightLeftSecond final : public StackSecond<LayoutRightLeftSecond, 0, true> {
    using StackSecond::StackSecond;
};

// A brick's box from the maximum pairs of its Box alone, as a size from the
// origin; fractions are rounded at the brick's position `at`. Answers the
// nominal sizes (NaN where the pair is measured from the far edge).
TVec3<float> SizeBrick(Volume& volume, const TBox3D<float>& area, const TVec3<float>& at) {
    const VolumeValue* pairs[3] = {&volume.Box.MaxX, &volume.Box.MaxY, &volume.Box.MaxZ};
    const TVec3<float> e = Extent(area);
    TVec3<float> size;
    TVec3<float> nominal;
    for (int axis = 0; axis < 3; ++axis) {
        const VolumeValue& pair = *pairs[axis];
        // Type 0 is a plain size, type 1 a fraction of the area, and the rest a distance from the
        // area's far edge.
        if (pair.Type == 0) {
            At(size, axis) = pair.Value;
            At(nominal, axis) = pair.Value;
        } else if (pair.Type == 1) {
            const float p = At(at, axis);
            // Rounds both edges rather than the size, so neighbours meet without gaps. Three
            // fractions of 0.333 in 100, at 0, 33.3 and 66.6, become 33, 34 and 33, which together
            // make 100.
            At(size, axis) = RoundHalfAway(p + At(e, axis) * pair.Value) - RoundHalfAway(p);
            At(nominal, axis) = At(e, axis) * pair.Value;
        } else {
            // With the area's far edge at 200 and a value of 20, the size is 180.
            At(size, axis) = At(area.max, axis) - pair.Value;
            At(nominal, axis) = NAN;
        }
    }
    volume.LocalBox = TBox3D<float>(TVec3<float>(), size);
    SettleAlign(volume);
    return nominal;
}

class LayoutHorizontalBricksFirst final : public LayoutPass<LayoutHorizontalBricksFirst> {
public:
    using LayoutPass::LayoutPass;

    void ProcessVolume(BaseSGElement& element, Volume& volume) {
        // The row position serves only to round fractions; the box starts at the origin until the
        // second pass places it.
        SizeBrick(volume, L->GetLocalBox(), TVec3<float>(RowX, RowY, 0.0f));
        // Horizontal bricks are stretched in both width and height, whereas vertical bricks are
        // stretched in height alone.
        if (StretchesAcross(volume.Align.Flags, 0)) {
            TBox3D<float>& box = volume.LocalBox;
            const TVec3<float> e = Extent(box);
            const TVec3<float> layoutSize = L->GetSize();
            box.max.x = box.min.x + Max(e.x, layoutSize.x);
            box.max.y = box.min.y + Max(e.y, layoutSize.y);
        }
        LayOut(element);
        const TVec3<float> e = Extent(volume.LocalBox);
        // A brick too wide for the layout stays put when the row is empty, so no empty row comes
        // before it. The 0.1 absorbs small float errors. In a width of 100, bricks of 60, 30 and
        // 20 break before the third, as 90 + 20 exceeds 100.1.
        if (RowX > 0.0f && RowX + e.x > L->GetSize().x + 0.1f) {
            RowY += RowHeight;
            RowX = e.x;
            RowHeight = e.y;
        } else {
            RowX += e.x;
            RowHeight = Max(RowHeight, e.y);
        }
        // Updated for each brick, so the last row is counted without a closing step.
        S->x = Max(S->x, RowX);
        S->y = Max(S->y, RowY + RowHeight);
    }

    float RowX = 0.0f;
    float RowY = 0.0f;
    float RowHeight = 0.0f;
};

class LayoutHorizontalBricksSecond final : public LayoutPass<LayoutHorizontalBricksSecond> {
public:
    using LayoutPass::LayoutPass;

    void ProcessVolume(BaseSGElement&, Volume& volume) {
        const TVec3<float> e = Extent(volume.LocalBox);
        // Breaks rows against the measured width, not the layout's. For 60, 30 and 20 with S.x =
        // 90, the third brick starts the second row at x = 0.
        if (Cursor.x > 0.0f && Cursor.x + e.x > S->x + 0.1f) {
            Cursor.y += RowHeight;
            Cursor.x = 0.0f;
            RowHeight = e.y;
        } else {
            RowHeight = Max(RowHeight, e.y);
        }
        PlaceAt(volume, Cursor);
        Cursor.x += e.x;
    }

    TVec3<float> Cursor;
    float RowHeight = 0.0f;
};

class LayoutHorizontalBricksRightLeftSecond final : public LayoutPass<LayoutHorizontalBricksRightLeftSecond> {
public:
    // When the layout is wider than the measured rows, the offset moves them to its right edge:
    // 100 against 90 gives 10.
    LayoutHorizontalBricksRightLeftSecond(LayouterVisitor& layouter, TVec3<float>& size, Layout& layout)
        : LayoutPass(layouter, size, layout), Offset(Max(layout.GetSize().x - size.x, 0.0f)) {
        Cursor.x = size.x;
    }

    void ProcessVolume(BaseSGElement&, Volume& volume) {
        const TVec3<float> e = Extent(volume.LocalBox);
        float x = Cursor.x - e.x;
        // The first brick can't break the row, since S.x is at least as wide as any brick. With
        // S.x = 90, bricks of 60, 30 and 20 get x = 30, 0 and, after a break, 70; the offset is
        // added only when placing.
        if (x < 0.0f) {
            Cursor.y += RowHeight;
            RowHeight = e.y;
            x = S->x - e.x;
        } else {
            RowHeight = Max(RowHeight, e.y);
        }
        PlaceAt(volume, TVec3<float>(Offset + x, Cursor.y, Cursor.z));
        Cursor.x = x;
    }

    TVec3<float> Cursor;
    float RowHeight = 0.0f;
    float Offset;
};

// Keeps two sets of sums. ColumnX, ColumnY and ColumnWidth hold nominal sizes and steer rounding
// and column breaks; ColumnHeight, ColumnsWidth and CurrentColumnWidth hold real extents and make
// up S.
class LayoutVerticalBricksFirst final : public LayoutPass<LayoutVerticalBricksFirst> {
public:
    using LayoutPass::LayoutPass;

    void ProcessVolume(BaseSGElement& element, Volume& volume) {
        // Needs the unrounded position: were ColumnY advanced by rounded extents, the rounding in
        // SizeBrick could no longer even out over the column.
        const TVec3<float> nominal = SizeBrick(volume, L->GetLocalBox(), TVec3<float>(ColumnX, ColumnY, 0.0f));
        if (StretchesAcross(volume.Align.Flags, 0)) {
            TBox3D<float>& box = volume.LocalBox;
            box.max.y = box.min.y + Max(box.max.y - box.min.y, L->GetSize().y);
        }
        LayOut(element);
        const TVec3<float> e = Extent(volume.LocalBox);
        // A size measured from the far edge has no nominal value: its extent stands in.
        const float nx = std::isnan(nominal.x) ? e.x : nominal.x;
        const float ny = std::isnan(nominal.y) ? e.y : nominal.y;
        // Three bricks of 0.333 in a height of 100 reach 99.9 nominally and stay in one column,
        // where their real heights make 100.
        if (ColumnY > 0.0f && ColumnY + ny > L->GetSize().y + 0.1f) {
            ColumnX += ColumnWidth;
            ColumnY = ny;
            ColumnWidth = nx;
            // The finished column's real width must be added before CurrentColumnWidth is
            // restarted with this brick.
            ColumnsWidth += CurrentColumnWidth;
            CurrentColumnWidth = e.x;
            ColumnHeight = e.y;
        } else {
            ColumnY += ny;
            ColumnWidth = Max(ColumnWidth, nx);
            ColumnHeight += e.y;
            CurrentColumnWidth = Max(CurrentColumnWidth, e.x);
        }
        // ColumnsWidth covers finished columns only, so the open one is added here.
        S->x = Max(S->x, ColumnsWidth + CurrentColumnWidth);
        S->y = Max(S->y, ColumnHeight);
    }

    float ColumnX = 0.0f;
    float ColumnY = 0.0f;
    float ColumnWidth = 0.0f;  // nominal
    float ColumnHeight = 0.0f;
    float ColumnsWidth = 0.0f;
    float CurrentColumnWidth = 0.0f;
};

class LayoutVerticalBricksSecond final : public LayoutPass<LayoutVerticalBricksSecond> {
public:
    using LayoutPass::LayoutPass;

    void ProcessVolume(BaseSGElement&, Volume& volume) {
        const TVec3<float> e = Extent(volume.LocalBox);
        // Works on real extents and breaks at the measured height; the nominal sizes are not
        // needed any more.
        if (Cursor.y > 0.0f && Cursor.y + e.y > S->y + 0.1f) {
            Cursor.x += ColumnWidth;
            Cursor.y = 0.0f;
            ColumnWidth = e.x;
        } else {
            ColumnWidth = Max(ColumnWidth, e.x);
        }
        PlaceAt(volume, Cursor);
        Cursor.y += e.y;
    }

    TVec3<float> Cursor;
    float ColumnWidth = 0.0f;
};

// False for elements that are not layouts, as the cast then gives null.
bool IsNoLayout(BaseSGElement& element) {
    auto* layout = dynamic_cast<Layout*>(&element);
    return layout && layout->m_Type == Layout::kNoLayout;
}

// Minimum layouts, first pass: S grows to every child's extent (with its
// far-edge distances) and every leaf's natural size.
class LayoutMinFirst final : public LayoutPass<LayoutMinFirst> {
public:
    LayoutMinFirst(LayouterVisitor& layouter, TVec3<float>& size, Layout& layout, float widthLimit)
        : LayoutPass(layouter, size, layout), WidthLimit(widthLimit) {}

    void ProcessVolume(BaseSGElement& element, Volume& volume) {
        // Such children are neither laid out nor counted here, so they don't enlarge the layout;
        // the second pass places them.
        if (IsNoLayout(element)) return;
        LayoutArea().Resolve(volume);
        LayOut(element);
        const TVec3<float> e = Extent(volume.LocalBox);
        const VolumeValue* minima[3] = {&volume.Box.MinX, &volume.Box.MinY, &volume.Box.MinZ};
        const VolumeValue* maxima[3] = {&volume.Box.MaxX, &volume.Box.MaxY, &volume.Box.MaxZ};
        for (int axis = 0; axis < 3; ++axis) {
            float need = At(e, axis);
            // A distance from the far edge needs room beyond the child itself: an extent of 50
            // with distances of 10 and 5 asks for 65.
            if (minima[axis]->Type == 2) need += minima[axis]->Value;
            if (maxima[axis]->Type == 2) need += maxima[axis]->Value;
            At(*S, axis) = Max(At(*S, axis), need);
        }
    }

    void VisitRichText(RichText& richText) override {
        TVec3<float> size;
        // If measuring reports failure, the leaf leaves S as it is.
        if (MeasureRichText(richText, WidthLimit, size)) Grow(size);
    }
    void VisitLabel(Label& label) override {
        TVec3<float> size;
        if (MeasureLabel(label, WidthLimit, size)) Grow(size);
    }
    void VisitAppearance(Appearance& appearance) override {
        TVec3<float> size;
        if (MeasureBillboard(appearance, size)) Grow(size);
    }

    float WidthLimit;

private:
    // Leaves widen only x and y; depth comes from the child volumes.
    void Grow(const TVec3<float>& size) {
        S->x = Max(S->x, size.x);
        S->y = Max(S->y, size.y);
    }
};

// Minimum layouts, second pass in the layout's new box: docked and
// "nolayout" children placed each in a fresh area, per-axis ones aligned,
// leaves given the whole size.
class LayoutMinSecond final : public LayoutPass<LayoutMinSecond> {
public:
    using LayoutPass::LayoutPass;

    void ProcessVolume(BaseSGElement& element, Volume& volume) {
        const uint32_t flags = volume.Align.Flags;
        if (IsNoLayout(element) || Mode(flags) == kModeDock) {
            // The area is local to this child, so whatever the placer does to it can't affect the
            // next one.
            PlacementArea area = LayoutArea();
            AsIsLayouter placer(&area, Layouter);
            placer.ProcessVolume(element, volume);
        } else if (Mode(flags) == kModeAxes && flags != kAlignFill) {
            LayoutArea().Align(volume);
        }
    }

    void VisitRichText(RichText& richText) override { richText.m_Rect = WholeRect(); }
    // Label layouts notice the new width the next time GetLayout compares it with the one they
    // were built for.
    void VisitLabel(Label& label) override { label.m_Rect = WholeRect(); }
    void VisitAppearance(Appearance& appearance) override {
        SetGeometryBox(appearance, TBox3D<float>(TVec3<float>(), *S));
    }

private:
    TBox2D<float> WholeRect() const { return TBox2D<float>(TVec2<float>(0.0f, 0.0f), TVec2<float>(S->x, S->y)); }
};

template <class First, class Second>
void RunPasses(LayouterVisitor& layouter, TVec3<float>& size, Layout& layout) {
    First first(layouter, size, layout);
    first.VisitChildren(layout);
    // Must be constructed after the first pass has run, because the right-to-left passes read the
    // finished size in their constructors.
    Second second(layouter, size, layout);
    second.VisitChildren(layout);
}

void ArrangeMinimum(LayouterVisitor& layouter, Layout& layout) {
    const TVec3<float> own = layout.GetSize();
    // Without a width of its own, the layout measures text against a limit of 10000.
    const float widthLimit = own.x > 0.0f ? own.x : 10000.0f;
    TVec3<float> size;
    // S only grows, so a start value acts as a lower bound. A minimum-height layout 300 wide stays
    // at least 300 wide while its height comes from the children.
    if (layout.m_Type == Layout::kMinHeight) size.x = widthLimit;
    if (layout.m_Type == Layout::kMinWidth) size.y = Max(own.y, 0.0f);
    LayoutMinFirst first(layouter, size, layout, widthLimit);
    first.VisitChildren(layout);
    // Has to come between the passes, because the second one aligns children within the layout's
    // box.
    layout.LocalBox.max = layout.LocalBox.min + size;
    LayoutMinSecond second(layouter, size, layout);
    second.VisitChildren(layout);
}

}  // namespace

void ArrangeLayout(LayouterVisitor& layouter, Layout& layout) {
    TVec3<float> size;
    switch (layout.m_Type) {
    case Layout::kTopBottom:
        RunPasses<LayoutVerticalFirst, LayoutVerticalSecond>(layouter, size, layout);
        break;
    case Layout::kLeftRight:
        RunPasses<LayoutHorizontalFirst, LayoutHorizontalSecond>(layouter, size, layout);
        break;
    case Layout::kRightLeft:
        RunPasses<LayoutHorizontalFirst, LayoutRightLeftSecond>(layouter, size, layout);
        break;
    case Layout::kHorizontalBricks:
        RunPasses<LayoutHorizontalBricksFirst, LayoutHorizontalBricksSecond>(layouter, size, layout);
        break;
    case Layout::kHorizontalBricksRightLeft:
        RunPasses<LayoutHorizontalBricksFirst, LayoutHorizontalBricksRightLeftSecond>(layouter, size, layout);
        break;
    case Layout::kVerticalBricks:
        RunPasses<LayoutVerticalBricksFirst, LayoutVerticalBricksSecond>(layouter, size, layout);
        break;
    case Layout::kMin:
    case Layout::kMinHeight:
    case Layout::kMinWidth:
        ArrangeMinimum(layouter, layout);
        // ArrangeMinimum has set the box itself; going on to the assignment below would collapse
        // it to the local size, which is still zero.
        return;
    default:
        // Other types keep their box, and their children are not visited here.
        return;
    }
    // The box is changed only after both passes, so they work with the size the layout had on
    // entry.
    layout.LocalBox.max = layout.LocalBox.min + size;
}

}  // namespace mirel::tm
