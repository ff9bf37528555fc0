/*
 * Checks layout from single boxes up to whole trees: a PlacementArea resolves and aligns one
 * volume, a LayouterVisitor places nested layouts and frames, and a SizeCalculator measures
 * elements. Resolve writes LocalBox and settles an unset alignment; Align comes after it, because
 * it moves that box and, for docked volumes, takes their share out of Remaining. The visitor also
 * passes layout sizes on to labels and billboards. Results stay in the elements, so a second pass
 * over the same tree starts from what the first one left.
 */
#include "Graphics/GeoBuffers.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/Material.h"
#include "Graphics/RichText.h"
#include "TestSupport/FontKit.h"
#include "TestSupport/LayoutScene.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SizedTexture.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

using tm::TBox3D;
using tm::TVec3;

// An alignment is either this single bit, or bit 1 plus three-bit codes starting at bit 2 for x
// and bit 5 for y. In the cases below code 1 is the near edge, 2 the centre, 3 the far edge and 4
// fill.
constexpr uint32_t kAsIs = 1;
// Code 4 in three successive groups: 0x2 + (4 << 2) + (4 << 5) + (4 << 8) = 0x492.
constexpr uint32_t kFill = 0x492;

TBox3D<float> Area(float x0, float y0, float x1, float y1) { return TBox3D<float>({x0, y0, 0.0f}, {x1, y1, 0.0f}); }

// ---- placement arithmetic ----

TEST(PlacementAreaTest, ResolveTakesEachUnitAgainstTheArea) {
    // 10.5 and 50.5 percent of 100 become 10 and 51, so rounding only widens the box. In the area
    // from 100 to 300, 10| gives 300 - 10 = 290 while a plain 10 stays 10. A box of two values has
    // its minima at 0.
    struct Row {
        const char* box;
        TBox3D<float> area;
        const char* expected;
    } rows[] = {
        // fractions: minima floor, maxima ceil
        {"10.5% 10.5% 50.5% 50.5%", Area(0, 0, 100, 100), "10 10 0 51 51 0"},
        // far-edge maxima count back from the area's maximum; far-edge minima are plain
        {"0 0 10| 20|", Area(0, 0, 100, 50), "0 0 0 90 30 0"},
        {"5| 5| 50 50", Area(0, 0, 100, 100), "5 5 0 50 50 0"},
        // the area's minimum is never added, but the far edge is its maximum
        {"10 10 50 50", Area(100, 100, 300, 300), "10 10 0 50 50 0"},
        {"0 0 10| 10|", Area(100, 100, 300, 300), "0 0 0 290 290 0"},
        {"50% 50%", Area(0, 0, 1280, 720), "0 0 0 640 360 0"},
    };
    for (const Row& row : rows) {
        tm::Layout volume;
        SetVolume(volume, row.box, "");
        tm::PlacementArea(row.area).Resolve(volume);
        EXPECT_EQ(BoxText(volume.LocalBox), row.expected) << row.box;
    }
}

// An empty box picks fill and a box with a size picks as-is. The choice is stored in the volume's
// own flags, so later calls treat it like an alignment given by name and leave it alone.
TEST(PlacementAreaTest, AnUnsetAlignmentIsChosenOnceFromTheFirstBox) {
    tm::Layout volume;
    tm::PlacementArea area(Area(0, 0, 300, 200));
    area.Resolve(volume);  // empty box
    EXPECT_EQ(volume.Align.Flags, kFill);

    tm::Layout sized;
    SetVolume(sized, "10 10", "");
    area.Resolve(sized);
    EXPECT_EQ(sized.Align.Flags, kAsIs);
    sized.Box = tm::VolumeBox();
    area.Resolve(sized);  // empty now, but the choice stays
    EXPECT_EQ(sized.Align.Flags, kAsIs);

    tm::Layout aligned;
    SetVolume(aligned, "", "center_center");
    area.Resolve(aligned);
    EXPECT_EQ(aligned.Align.Flags, 0x4Au);
}

TEST(PlacementAreaTest, AlignPlacesEachAxisAndOnlyCentringRounds) {
    const TBox3D<float> box({3, 4, 0}, {53.5f, 14, 0});
    const TBox3D<float> area = Area(10, 20, 200, 100);
    struct Row {
        TBox3D<float> box;
        uint32_t align;
        TBox3D<float> area;
        const char* expected;
    } rows[] = {
        {{{0, 0, 0}, {101, 10, 0}}, 0x4A, Area(0, 0, 200, 20), "50 5 0 151 15 0"},            // 49.5 -> 50
        {{{0, 0, 0}, {101, 11, 0}}, 0x4A, Area(-300, 0, -100, 20), "-251 5 0 -150 16 0"},     // away from zero
        {box, 0x26, area, "10 20 0 60.5 30 0"},                                                // left_top
        {box, 0x6E, area, "149.5 90 0 200 100 0"},                                            // right_bottom
        {box, 0x492, area, "10 20 0 200 100 0"},                                              // fill
        {box, 0x0A, area, "80 4 0 130.5 14 0"},                                               // x centred only
        {box, 0x1, area, "3 4 0 53.5 14 0"},                                                  // as-is
        {box, 0x0, area, "3 4 0 53.5 14 0"},                                                  // unset
        {box, 0x2 | (5u << 2) | (7u << 5), area, "3 4 0 53.5 14 0"},                          // codes 5-7 keep
    };
    for (const Row& row : rows) {
        tm::Layout volume;
        // The box and flags are set directly because Resolve would replace an unset alignment, and
        // the 0x0 row needs it unset.
        volume.LocalBox = row.box;
        volume.Align.Flags = row.align;
        tm::PlacementArea(row.area).Align(volume);
        EXPECT_EQ(BoxText(volume.LocalBox), row.expected) << std::hex << row.align;
    }
}

// Docking left or right uses the volume's width, docking top or bottom its height, and the other
// axes are stretched over the area. set_center takes everything, which leaves Remaining as an
// empty box at the maximum corner.
TEST(PlacementAreaTest, DockedVolumesShareWhatRemains) {
    struct Row {
        const char* align;
        const char* expected;
        const char* remaining;
    } rows[] = {
        {"set_left", "0 0 0 40 100 10", "40 0 0 200 100 10"},
        {"set_right", "160 0 0 200 100 10", "0 0 0 160 100 10"},
        {"set_top", "0 0 0 200 30 10", "0 30 0 200 100 10"},
        {"set_bottom", "0 70 0 200 100 10", "0 0 0 200 70 10"},
        {"set_center", "0 0 0 200 100 10", "200 100 10 200 100 10"},
    };
    for (const Row& row : rows) {
        tm::Layout volume;
        SetVolume(volume, "40 30", row.align);
        // Align shrinks Remaining, so a row can't reuse the area of the one before.
        tm::PlacementArea area(TBox3D<float>({0, 0, 0}, {200, 100, 10}));
        area.Resolve(volume);
        area.Align(volume);
        EXPECT_EQ(BoxText(volume.LocalBox), row.expected) << row.align;
        EXPECT_EQ(BoxText(area.Remaining), row.remaining) << row.align;
    }
}

// ---- the pass and the as-is arrangement ----

TEST(LayouterVisitorTest, TheRootIsPlacedInTheAreaAndKeepsItsChosenAlignment) {
    // Half of 1280 by 720 is 640 by 360. That box isn't empty, so the root's unset alignment
    // becomes as-is.
    auto root = MakeLayout("", "50% 50%", "", {MakeLayout("")});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(BoxText(root->LocalBox), "0 0 0 640 360 0");
    EXPECT_EQ(root->Align.Flags, kAsIs);
    // A child with an empty box and no alignment fills its parent.
    auto* child = static_cast<tm::Layout*>(root->m_Children[0].get());
    EXPECT_EQ(child->Align.Flags, kFill);
    EXPECT_EQ(BoxText(child->LocalBox), "0 0 0 640 360 0");

    // The stored as-is choice keeps the cleared root empty; choosing anew would give fill and the
    // whole 1280 by 720.
    root->Box = tm::VolumeBox();
    LayOut(*root, 1280, 720);
    EXPECT_EQ(root->Align.Flags, kAsIs);
    EXPECT_EQ(BoxText(root->LocalBox), "0 0 0 0 0 0");
}

// Starting at depth 1 treats the root as already placed: its 50% box isn't resolved, and only its
// contents are laid out, in local coordinates from 0 to its size of 100 by 50.
TEST(LayouterVisitorTest, DepthOneKeepsTheRootsBoxAndLaysOutItsContents) {
    auto root = MakeLayout("", "50% 50%", "", {MakeLayout("", "", "fill")});
    root->LocalBox = TBox3D<float>({10, 20, 0}, {110, 70, 0});
    tm::LayouterVisitor relayout(Area(0, 0, 1280, 720), 1);
    root->Accept(relayout);
    EXPECT_EQ(BoxText(root->LocalBox), "10 20 0 110 70 0");
    EXPECT_EQ(BoxText(static_cast<tm::Layout*>(root->m_Children[0].get())->LocalBox), "0 0 0 100 50 0");
    // The visit must leave Depth as it found it.
    EXPECT_EQ(relayout.Depth, 1);

    // Plain groups above the outermost layouts are walked at depth 0.
    auto inner = MakeLayout("", "r 5 5 20 20");
    auto group = MakeGroup({inner});
    LayOut(*group, 100, 100);
    EXPECT_EQ(BoxText(inner->LocalBox), "5 5 0 25 25 0");
}

// A docked child takes its width from what the earlier ones left and is stretched to the full
// height. The third asks for 400 but gets the remaining 150.
TEST(LayouterVisitorTest, DockedChildrenStackAgainstEachOther) {
    auto a = MakeLayout("", "100 10", "set_left");
    auto b = MakeLayout("", "50 10", "set_left");
    auto c = MakeLayout("", "400 10", "set_left");
    auto centre = MakeLayout("", "10 10", "set_center");
    auto last = MakeLayout("", "10 10", "set_center");
    auto root = MakeLayout("", "300 200", "", {a, b, c});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(BoxText(a->LocalBox), "0 0 0 100 200 0");
    EXPECT_EQ(BoxText(b->LocalBox), "100 0 0 150 200 0");
    EXPECT_EQ(BoxText(c->LocalBox), "150 0 0 300 200 0");

    // The first set_center child takes the rest of the width, so the second gets an empty box at
    // the corner 300 200 instead of a share.
    auto second = MakeLayout("", "300 200", "", {MakeLayout("", "100 10", "set_left"), centre, last});
    LayOut(*second, 1280, 720);
    EXPECT_EQ(BoxText(centre->LocalBox), "100 0 0 300 200 0");
    EXPECT_EQ(BoxText(last->LocalBox), "300 200 0 300 200 0");
}

TEST(LayouterVisitorTest, ADegenerateDockedChildIsDockedAgainWithItsComputedSize) {
    // A vertical stack without a box docked left: it spans the height, is
    // laid out to its children's width, then takes only that width; its
    // "center_top" child is then spread across that width.
    auto wide = MakeLayout("", "100 20");
    auto narrow = MakeLayout("", "60 30", "center_top");
    auto stack = MakeLayout("top_bottom", "", "set_left", {wide, narrow});
    auto next = MakeLayout("", "10 10", "set_left");
    auto root = MakeLayout("", "300 200", "", {stack, next});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(BoxText(stack->LocalBox), "0 0 0 100 200 0");
    // (100 - 60) / 2 = 20 depends on the stack's width of 100, which is known only after its first
    // layout. The next docked child starts at that same 100.
    EXPECT_EQ(Box2Text(narrow->LocalBox), "20 20 80 50");
    EXPECT_EQ(BoxText(next->LocalBox), "100 0 0 110 200 0");
}

// A label that nothing resizes keeps its rect of -1. A transform stops resizing for the leaves
// inside it and those after it, until a nested layout starts it again, so the order of the
// children matters here.
TEST(LayouterVisitorTest, LeavesTakeTheLayoutsSizeExceptInsideAndAfterATransform) {
    for (const char* type : {"", "bottom_top"}) {
        auto direct = MakeLabel();
        auto inTransform = MakeLabel();
        auto afterTransform = MakeLabel();
        auto afterLayout = MakeLabel();
        auto picture = MakeBillboardAppearance();
        auto root = MakeLayout(type, "300 200", "",
                               {direct, MakeTransform({inTransform}), afterTransform, MakeLayout("", "10 10"),
                                afterLayout, picture});
        LayOut(*root, 1280, 720);
        EXPECT_EQ(RectText(direct->m_Rect), "0 0 300 200") << type;
        EXPECT_EQ(RectText(inTransform->m_Rect), "-1 -1 -1 -1") << type;
        EXPECT_EQ(RectText(afterTransform->m_Rect), "-1 -1 -1 -1") << type;
        EXPECT_EQ(RectText(afterLayout->m_Rect), "0 0 300 200") << type;
        EXPECT_EQ(BoxText(picture->m_Geo->m_Box), "0 0 0 300 200 0") << type;
    }
}

// Disabled elements are skipped entirely: the hidden box isn't even resolved to its 10 by 10, and
// the label keeps its -1 rect.
TEST(LayouterVisitorTest, DisabledChildrenAreLeftAlone) {
    auto hidden = MakeLayout("", "10 10", "center_center");
    hidden->m_Enabled = 0.0f;
    auto label = MakeLabel();
    label->m_Enabled = 0.0f;
    auto root = MakeLayout("", "300 200", "", {hidden, label});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(BoxText(hidden->LocalBox), "0 0 0 0 0 0");
    EXPECT_EQ(RectText(label->m_Rect), "-1 -1 -1 -1");
}

// The child is resolved to 10 + 50 = 60 but not centred, which would have put its x at (300 - 50)
// / 2 = 125. Inside the child normal arrangement resumes, so the grandchild fills 50 by 50.
TEST(LayouterVisitorTest, NoLayoutResolvesChildrenWithoutAligningOrResizingLeaves) {
    auto grandchild = MakeLayout("");
    auto child = MakeLayout("", "r 10 10 50 50", "center_center", {grandchild});
    auto label = MakeLabel();
    auto root = MakeLayout("nolayout", "300 200", "", {child, label});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(BoxText(child->LocalBox), "10 10 0 60 60 0");
    EXPECT_EQ(BoxText(grandchild->LocalBox), "0 0 0 50 50 0");
    EXPECT_EQ(RectText(label->m_Rect), "-1 -1 -1 -1");
}

// ---- frames ----

// A frame in a 1000 x 1000 as-is layout, so its own alignment runs after its entry.
tm::shared_ptr<tm::Frame> LayOutFrameIn1000(tm::shared_ptr<tm::Frame> frame) {
    // The root is released on return; the frame outlives it through the caller's shared pointer,
    // so its box can still be read.
    auto root = MakeLayout("", "1000 1000", "", {frame});
    LayOut(*root, 1280, 720);
    return frame;
}

// A frame with a MaxSize and no box is sized from its content: the width 500 is cut to 400, the
// height 100 fits, and centring in 1000 gives 300 and 450.
TEST(FrameLayoutTest, ABoundedFrameTakesItsContentsSizeWithinMaxSize) {
    for (float position : {0.0f, 0.5f}) {
        auto content = MakeLayout("top_bottom", "", "as_is", {MakeLayout("", "500 100")});
        auto frame = MakeFrame("", "center_center", content);
        frame->m_MaxSize = TVec3<float>(400, 300, 0);
        frame->m_ScrollDirection = tm::Frame::kHorizontal;
        frame->m_ScrollPosition.x = position;
        LayOutFrameIn1000(frame);
        EXPECT_EQ(BoxText(frame->LocalBox), "300 450 0 700 550 0") << position;
        // The content keeps its width, moved by the scroll offset (100 over, times the position).
        const float x = 100 * position;
        EXPECT_EQ(BoxText(content->LocalBox), BoxText(TBox3D<float>({x, 0, 0}, {x + 500, 100, 0}))) << position;
    }
}

// The two extents come from different children, 120 wide from the first and 60 high from the
// second. Margins add 5 + 15 and 1 + 9, and the fill content then covers the whole frame, margins
// included.
TEST(FrameLayoutTest, AFillContentIsMeasuredByItsLargestChild) {
    auto content = MakeLayout("", "", "fill", {MakeLayout("", "120 30"), MakeLayout("", "80 60")});
    auto frame = MakeFrame("", "center_center", content);
    frame->m_MaxSize = TVec3<float>(400, 300, 0);
    frame->m_Margin = TBox3D<float>({5, 1, 0}, {15, 9, 0});
    LayOutFrameIn1000(frame);
    EXPECT_EQ(BoxText(frame->LocalBox), "430 465 0 570 535 0");  // 140 x 70 with the margins
    EXPECT_EQ(BoxText(content->LocalBox), "0 0 0 140 70 0");
}

// On each axis the smaller of the two values is the lower bound and the larger the upper. With a
// minimum of 500 and a maximum of 400, a width of 100 becomes 400, 450 stays and 900 becomes 500.
TEST(FrameLayoutTest, SizesClampBetweenMinSizeAndMaxSizeInEitherOrder) {
    struct Row {
        TVec3<float> min, max;
        const char* content;
        const char* size;
    } rows[] = {
        {{100, 50, 0}, {400, 300, 0}, "500 20", "400 50"},
        {{100, 50, 0}, {400, 300, 0}, "200 100", "200 100"},
        {{500, 350, 0}, {400, 300, 0}, "100 100", "400 300"},
        {{500, 350, 0}, {400, 300, 0}, "450 320", "450 320"},
        {{500, 350, 0}, {400, 300, 0}, "900 900", "500 350"},
    };
    for (const Row& row : rows) {
        auto content = MakeLayout("top_bottom", "", "as_is", {MakeLayout("", row.content)});
        auto frame = MakeFrame("", "left_top", content);
        frame->m_MinSize = row.min;
        frame->m_MaxSize = row.max;
        LayOutFrameIn1000(frame);
        const TVec3<float> size = frame->GetSize();
        EXPECT_EQ(std::to_string(int(size.x)) + " " + std::to_string(int(size.y)), row.size) << row.content;
    }
}

// The content is as-is with an empty box and has no size to offer, so the frame's 150 by 40 can
// only come from the inner element.
TEST(FrameLayoutTest, ALiveInternalElementIsMeasuredInsteadOfTheContent) {
    auto inner = MakeLayout("top_bottom", "", "as_is", {MakeLayout("", "150 40")});
    auto content = MakeLayout("", "", "as_is", {inner});
    auto frame = MakeFrame("", "left_top", content);
    frame->m_MaxSize = TVec3<float>(400, 300, 0);
    // The frame doesn't own this element; the content's child list keeps it alive.
    frame->m_Internal = inner;
    LayOutFrameIn1000(frame);
    EXPECT_EQ(BoxText(frame->LocalBox), "0 0 0 150 40 0");
    EXPECT_EQ(BoxText(inner->LocalBox), "0 0 0 150 40 0");
    EXPECT_EQ(BoxText(content->LocalBox), "0 0 0 0 0 0");  // resolved and aligned in the frame, not sized
}

// An expired reference counts as unset: the frame cuts the content's width of 500 to 400, while
// the content keeps its full width.
TEST(FrameLayoutTest, ADeadInternalReferenceMeansTheContent) {
    auto content = MakeLayout("top_bottom", "", "as_is", {MakeLayout("", "500 100")});
    auto frame = MakeFrame("", "left_top", content);
    frame->m_MaxSize = TVec3<float>(400, 300, 0);
    frame->m_Internal = MakeLayout("", "10 10");  // released at once
    LayOutFrameIn1000(frame);
    EXPECT_EQ(BoxText(frame->LocalBox), "0 0 0 400 100 0");
    EXPECT_EQ(BoxText(content->LocalBox), "0 0 0 500 100 0");
}

// Following either reference without a guard would enter the same frame again without end. The
// pass stops at the repeated entry and warns once, and the frame ends at its MaxSize of 400 by
// 300.
TEST(FrameLayoutTest, AnInternalElementHoldingItsOwnFrameDoesNotLeadBackIntoIt) {
    for (bool itself : {true, false}) {
        // A new capture for each case keeps the other case's warning out of the count.
        LogCapture log;
        auto content = MakeLayout("top_bottom", "", "as_is", {MakeLayout("", "50 20")});
        auto frame = MakeFrame("", "left_top", content);
        frame->m_Name = "list";
        frame->m_MaxSize = TVec3<float>(400, 300, 0);
        auto root = MakeLayout("", "1000 1000", "", {frame});
        // The reference doesn't own its element, so neither assignment creates a cycle of shared
        // pointers.
        if (itself) frame->m_Internal = frame;
        else frame->m_Internal = root;
        LayOut(*root, 1280, 720);
        EXPECT_EQ(log.Count("W: LayouterVisitor: frame \"list\" is reached again through its \"Internal\" "
                            "element; its content is left as it is"),
                  1u)
            << log.Text();
        EXPECT_EQ(Box2Text(frame->LocalBox), "0 0 400 300") << itself;
    }
}

// Without a MaxSize the frame keeps its own 200 by 100 and the content is placed inside it, the
// reverse of the bounded cases. No scroll position is set, so a content box at 10 10 stays there.
// Null content is allowed.
TEST(FrameLayoutTest, AnUnboundedFrameHoldsItsContentAtTheScrollOffset) {
    auto content = MakeLayout("", "", "fill");
    auto frame = MakeFrame("200 100", "left_top", content);
    LayOutFrameIn1000(frame);
    EXPECT_EQ(BoxText(content->LocalBox), "0 0 0 200 100 0");

    auto sized = MakeLayout("", "r 10 10 50 20", "");
    auto other = MakeFrame("200 100", "left_top", sized);
    LayOutFrameIn1000(other);
    EXPECT_EQ(BoxText(sized->LocalBox), "10 10 0 60 30 0");

    auto empty = MakeFrame("200 100", "left_top", nullptr);
    LayOutFrameIn1000(empty);
    EXPECT_EQ(BoxText(empty->LocalBox), "0 0 0 200 100 0");
}

// ---- measuring ----

// A rich-text layout of a fixed size that keeps the bounds it was given.
class FixedRichTextLayout final : public tm::RichTextLayout {
public:
    void SetStyle(const tm::shared_ptr<tm::Font>&, const tm::shared_ptr<tm::Font>&, tm::Color,
                  const tm::shared_ptr<tm::Material>&, const tm::shared_ptr<tm::Material>&, int32_t&,
                  int32_t) override {}
    // The bounds arrive as integers, so the recorded text shows how the caller converted its
    // floats.
    void SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
        bounds = std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
                 std::to_string(bottom);
    }
    void SetText(const tm::CString& text) override { this->text = text; }
    // The size ignores the bounds, so a test can check the bounds and the measured size
    // independently.
    tm::TVec2<int32_t> GetSize() override { return {123, 45}; }
    void Draw(tm::Renderer&) override {}

    std::string bounds;
    tm::CString text;
};

// SizeCalculator reads LocalBox, so setting it directly makes a layout pass unnecessary.
tm::shared_ptr<tm::Layout> Sized(float width, float height) {
    auto layout = MakeLayout("");
    layout->LocalBox = TBox3D<float>({0, 0, 0}, {width, height, 0});
    return layout;
}

// With ExpandFill a fill layout is measured by its children on each axis: 120 from the first, 60
// from the one inside a plain group, nothing from the disabled one. Without it the layout's own
// 400 by 300 box counts.
TEST(SizeCalculatorTest, VolumesByTheirBoxAFillLayoutByItsLargestChild) {
    auto hidden = Sized(900, 900);
    hidden->m_Enabled = 0.0f;
    auto fill = MakeLayout("", "", "fill", {Sized(120, 30), MakeGroup({Sized(80, 60)}), hidden});
    fill->LocalBox = TBox3D<float>({0, 0, 0}, {400, 300, 0});

    tm::SizeCalculator expanding;
    expanding.ExpandFill = true;
    fill->Accept(expanding);
    EXPECT_EQ(expanding.Size, TVec3<float>(120, 60, 0));

    tm::SizeCalculator plain;
    fill->Accept(plain);
    EXPECT_EQ(plain.Size, TVec3<float>(400, 300, 0));

    // A fill layout without children leaves the size as it was.
    tm::SizeCalculator keeps;
    keeps.ExpandFill = true;
    keeps.Size = TVec3<float>(7, 8, 9);
    MakeLayout("", "", "fill")->Accept(keeps);
    EXPECT_EQ(keeps.Size, TVec3<float>(7, 8, 9));

    // A box that doesn't start at zero is measured by its extent, here 25 - 5, 15 - 5 and 3 - 0.
    tm::Frame frame;
    frame.LocalBox = TBox3D<float>({5, 5, 0}, {25, 15, 3});
    tm::SizeCalculator frameSize;
    frame.Accept(frameSize);
    EXPECT_EQ(frameSize.Size, TVec3<float>(20, 10, 3));
}

// The right edge is the rect's left plus the width limit, 10.7 + 150.5 = 161.2 cut to 161, not the
// rect's own 99; truncating before adding would give 160. Only x and y of Size are written, so z
// keeps its 4.
TEST(SizeCalculatorTest, ARichTextIsMeasuredWithinItsTruncatedBounds) {
    tm::RichText richText;
    tm::shared_ptr<FixedRichTextLayout> layout(new FixedRichTextLayout());
    richText.m_Layout = layout;
    richText.m_Rect = tm::TBox2D<float>({10.7f, 20.2f}, {99.0f, 80.9f});
    richText.m_Text = tm::CString(u"text");
    tm::SizeCalculator measure;
    measure.WidthLimit = 150.5f;
    measure.Size.z = 4;
    richText.Accept(measure);
    EXPECT_EQ(layout->bounds, "10 20 161 80");
    EXPECT_EQ(layout->text, tm::CString(u"text"));
    EXPECT_EQ(measure.Size, TVec3<float>(123, 45, 4));

    // Without a layout nothing is measured.
    tm::RichText bare;
    tm::SizeCalculator untouched;
    untouched.Size = TVec3<float>(1, 2, 3);
    bare.Accept(untouched);
    EXPECT_EQ(untouched.Size, TVec3<float>(1, 2, 3));
}

TEST(SizeCalculatorTest, ALabelIsMeasuredByItsTextWithinTheWidthLimit) {
    FontKit kit;
    tm::Label label;
    label.m_Font = kit.Create(20);
    label.m_Text = tm::CString(u"The quick brown fox jumps over the lazy dog");

    tm::SizeCalculator unlimited;
    label.Accept(unlimited);
    tm::SizeCalculator limited;
    limited.WidthLimit = 120.9f;
    label.Accept(limited);

    // Text over 300 wide needs at least three lines when a line holds at most 120, hence the
    // factor of 3 in the height. The limit of 120.9 counts as 120.
    EXPECT_GT(unlimited.Size.x, 300.0f);
    EXPECT_GT(unlimited.Size.y, 15.0f);
    EXPECT_LE(limited.Size.x, 120.0f);
    EXPECT_GE(limited.Size.y, 3 * unlimited.Size.y);

    // A label without a font has no layout: the size stays.
    tm::Label fontless;
    tm::SizeCalculator untouched;
    untouched.Size = TVec3<float>(1, 2, 3);
    fontless.Accept(untouched);
    EXPECT_EQ(untouched.Size, TVec3<float>(1, 2, 3));
}

// Measuring needs both a billboard and a texture under "sampler"; if either is absent, Size stays
// as it was. When both are there, x and y become 32 and 16 and z keeps its 3.
TEST(SizeCalculatorTest, ABillboardIsMeasuredByItsTexture) {
    struct Row {
        bool billboard;
        bool texture;
        TVec3<float> expected;
    } rows[] = {
        {true, true, {32, 16, 3}},
        {true, false, {1, 2, 3}},
        {false, true, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        tm::Appearance appearance;
        if (row.billboard) appearance.m_Geo = tm::shared_ptr<tm::Geo>(new tm::Billboard());
        else appearance.m_Geo = tm::shared_ptr<tm::Geo>(new tm::Mesh());
        appearance.m_Material = tm::shared_ptr<tm::Material>(new tm::Material());
        if (row.texture)
            appearance.m_Material->SetUniform(
                "sampler", tm::variant(tm::shared_ptr<tm::Texture2D>(new SizedTexture(32, 16))));
        tm::SizeCalculator measure;
        measure.Size = TVec3<float>(1, 2, 3);
        appearance.Accept(measure);
        EXPECT_EQ(measure.Size, row.expected) << row.billboard << row.texture;
    }
}

}  // namespace
}  // namespace mirel
