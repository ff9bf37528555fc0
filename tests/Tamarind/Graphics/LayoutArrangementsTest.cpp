/*
 * Runs the stack, brick and minimum arrangements on small layout trees. A test builds a tree with
 * MakeLayout from a type, a box, an alignment and children, passes the root to LayOut with a 1280
 * by 720 area, and compares the resulting boxes as text. Child boxes are in their parent's
 * coordinates. The pass writes its results into the tree, so a new tree is built for each case.
 */
#include "Graphics/LayoutEngine.h"
#include "Graphics/Material.h"
#include "TestSupport/FontKit.h"
#include "TestSupport/LayoutScene.h"
#include "TestSupport/SizedTexture.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

using tm::TBox3D;
using tm::TVec3;

// The cast is unchecked, so the child at this index must exist and be a Layout, not a label or
// plain group.
tm::Layout& LayoutAt(tm::Group& parent, size_t index) { return static_cast<tm::Layout&>(*parent.m_Children[index]); }

// ---- stacks ----

TEST(StackLayoutTest, AVerticalStackPlacesItsSecondChildByItsAlignment) {
    // The children are 100 by 20 and 60 by 30, so the stack shrinks from 300 by 200 to 100 by 50,
    // and centring gives x = (100 - 60) / 2 = 20.
    struct Row {
        const char* align;
        const char* second;
        const char* layout;
    } rows[] = {
        {"center_center", "20 20 80 50", "0 0 0 100 50 0"},
        {"center_bottom", "20 20 80 50", "0 0 0 100 50 0"},
        {"center_top", "0 20 60 50", "0 0 0 100 50 0"},  // y code 1 lacks a bit of 0x4A
        {"set_right", "40 20 100 50", "0 0 0 100 50 0"},
        {"set_center", "0 20 300 50", "0 0 0 300 50 0"},  // widened to the layout in the first pass
    };
    for (const Row& row : rows) {
        auto root = MakeLayout("top_bottom", "300 200", "", {MakeLayout("", "100 20"), MakeLayout("", "60 30", row.align)});
        LayOut(*root, 1280, 720);
        EXPECT_EQ(Box2Text(LayoutAt(*root, 0).LocalBox), "0 0 100 20") << row.align;
        EXPECT_EQ(Box2Text(LayoutAt(*root, 1).LocalBox), row.second) << row.align;
        EXPECT_EQ(BoxText(root->LocalBox), row.layout) << row.align;
    }
}

// Alone, the child is 30 high like its stack and isn't laid out again, so the grandchild keeps the
// x of 150 it got at width 200. With a 10 high sibling the stack is 40 high, the child is laid out
// again at width 50, and the grandchild moves to 0.
TEST(StackLayoutTest, AChildAsHighAsTheStackIsPlacedWithoutASecondLayout) {
    // A right-to-left child moves its children when laid out again at its shrunk width.
    const auto rightToLeft = [](tm::shared_ptr<tm::Layout>& grandchild) {
        grandchild = MakeLayout("", "50 30");
        return MakeLayout("right_left", "200 30", "center_center", {grandchild});
    };
    tm::shared_ptr<tm::Layout> alone;
    auto single = MakeLayout("top_bottom", "300 200", "", {rightToLeft(alone)});
    LayOut(*single, 1280, 720);
    EXPECT_EQ(Box2Text(LayoutAt(*single, 0).LocalBox), "0 0 50 30");
    EXPECT_EQ(Box2Text(alone->LocalBox), "150 0 200 30");

    tm::shared_ptr<tm::Layout> centred;
    auto pair = MakeLayout("top_bottom", "300 200", "", {rightToLeft(centred), MakeLayout("", "100 10")});
    LayOut(*pair, 1280, 720);
    EXPECT_EQ(Box2Text(LayoutAt(*pair, 0).LocalBox), "25 0 75 30");
    EXPECT_EQ(Box2Text(centred->LocalBox), "0 0 50 30");
}

// The label receives 50 by 80, so the child was stretched from height 0 to 80 before its contents
// were laid out.
TEST(StackLayoutTest, AHorizontalStackStretchesFillChildrenToItsHeightFirst) {
    auto label = MakeLabel();
    auto child = MakeLayout("", "50 0", "fill", {label});
    auto root = MakeLayout("left_right", "300 80", "", {child});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(BoxText(child->LocalBox), "0 0 0 50 80 0");
    EXPECT_EQ(RectText(label->m_Rect), "0 0 50 80");
    EXPECT_EQ(BoxText(root->LocalBox), "0 0 0 50 80 0");

    // The stack's height drops from 200 to the tallest child's 100, so a 60 high child is centred
    // at (100 - 60) / 2 = 20. With left_center it stays at the top, the counterpart of center_top
    // in a vertical stack.
    struct Row {
        const char* align;
        const char* second;
    } rows[] = {{"center_center", "20 20 50 80"}, {"set_bottom", "20 40 50 100"}, {"left_center", "20 0 50 60"}};
    for (const Row& row : rows) {
        auto stack = MakeLayout("left_right", "300 200", "", {MakeLayout("", "20 100"), MakeLayout("", "30 60", row.align)});
        LayOut(*stack, 1280, 720);
        EXPECT_EQ(Box2Text(LayoutAt(*stack, 1).LocalBox), row.second) << row.align;
        EXPECT_EQ(Box2Text(stack->LocalBox), "0 0 50 100") << row.align;
    }
}

// Children are placed leftwards from the declared width: 500 - 100 = 400, then 400 - 50 = 350. The
// root then shrinks to 150, but the children aren't shifted with it.
TEST(StackLayoutTest, ARightToLeftStackKeepsItsChildrenAtItsRightEdge) {
    auto root = MakeLayout("right_left", "500 40", "", {MakeLayout("", "100 40"), MakeLayout("", "50 40")});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(Box2Text(LayoutAt(*root, 0).LocalBox), "400 0 500 40");
    EXPECT_EQ(Box2Text(LayoutAt(*root, 1).LocalBox), "350 0 400 40");
    EXPECT_EQ(BoxText(root->LocalBox), "0 0 0 150 40 0");
}

// The group and the transform take no room of their own, so the inner layout follows at y 20. The
// disabled child adds nothing to the root's size.
TEST(StackLayoutTest, BoxedElementsInsidePlainGroupsAreStacked) {
    auto inner = MakeLayout("", "10 10");
    auto disabled = MakeLayout("", "500 500");
    disabled->m_Enabled = 0.0f;
    auto root = MakeLayout("top_bottom", "300 200", "",
                           {MakeLayout("", "40 20"), MakeGroup({MakeTransform({inner})}), disabled});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(Box2Text(inner->LocalBox), "0 20 10 30");
    EXPECT_EQ(BoxText(root->LocalBox), "0 0 0 40 30 0");
}

// ---- bricks ----

std::vector<std::string> ChildBoxes(tm::Layout& layout) {
    std::vector<std::string> boxes;
    for (size_t i = 0; i < layout.m_Children.size(); ++i) boxes.push_back(Box2Text(LayoutAt(layout, i).LocalBox));
    return boxes;
}

// Bricks of 33.3 in 100 become 33, 33 and 33 wide in a row but 33, 34 and 33 high in a column,
// where the edges match the running sums 33.3, 66.6 and 99.9 rounded to the nearest whole.
TEST(BrickLayoutTest, FractionsRoundAtEachBricksPosition) {
    auto rows = MakeLayout("horizontal_bricks", "100 50", "",
                           {MakeLayout("", "33.3% 20"), MakeLayout("", "33.3% 20"), MakeLayout("", "33.3% 20")});
    LayOut(*rows, 1280, 720);
    EXPECT_EQ(ChildBoxes(*rows), (std::vector<std::string>{"0 0 33 20", "33 0 66 20", "66 0 99 20"}));
    EXPECT_EQ(BoxText(rows->LocalBox), "0 0 0 99 20 0");

    auto columns = MakeLayout("vertical_bricks", "50 100", "",
                              {MakeLayout("", "20 33.3%"), MakeLayout("", "20 33.3%"), MakeLayout("", "20 33.3%")});
    LayOut(*columns, 1280, 720);
    EXPECT_EQ(ChildBoxes(*columns), (std::vector<std::string>{"0 0 20 33", "0 33 20 67", "0 67 20 100"}));
    EXPECT_EQ(BoxText(columns->LocalBox), "0 0 0 20 100 0");
}

// 60 + 60 exceeds 100, so the second brick wraps to y 10; 60 + 30 = 90 fits, so the third stays
// beside it. The right-to-left type mirrors x about 100.
TEST(BrickLayoutTest, RowsWrapTheSameWayInBothPasses) {
    struct Row {
        const char* type;
        std::vector<std::string> boxes;
    } rows[] = {
        {"horizontal_bricks", {"0 0 60 10", "0 10 60 30", "60 10 90 20"}},
        {"horizontal_bricks_rightleft", {"40 0 100 10", "40 10 100 30", "10 10 40 20"}},
    };
    for (const Row& row : rows) {
        auto root = MakeLayout(row.type, "100 100", "",
                               {MakeLayout("", "60 10"), MakeLayout("", "60 20"), MakeLayout("", "30 10")});
        LayOut(*root, 1280, 720);
        EXPECT_EQ(ChildBoxes(*root), row.boxes) << row.type;
        EXPECT_EQ(BoxText(root->LocalBox), "0 0 0 90 30 0") << row.type;
    }
}

// A height of 10| ends 10 short of the bottom, so a brick is 100 - 10 = 90 high. Two don't fit in
// 100, and the second opens a new column at x 20.
TEST(BrickLayoutTest, AColumnBrickFromTheFarEdgeCountsByItsExtent) {
    auto root = MakeLayout("vertical_bricks", "50 100", "", {MakeLayout("", "20 10|"), MakeLayout("", "20 10|")});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(ChildBoxes(*root), (std::vector<std::string>{"0 0 20 90", "20 0 40 90"}));
    EXPECT_EQ(BoxText(root->LocalBox), "0 0 0 40 90 0");
}

// ---- minimum layouts ----

TEST(MinimumLayoutTest, AMinLayoutTakesItsLabelsNaturalSize) {
    FontKit kit;
    auto label = MakeLabel();
    label->m_Font = kit.Create(20);
    label->m_Text = tm::CString(u"The quick brown fox jumps over the lazy dog, twice: the quick brown fox");
    auto root = MakeLayout("min", "", "as_is", {label});
    LayOut(*root, 1280, 720);

    tm::SizeCalculator natural;  // no width limit
    label->Accept(natural);
    // Without this floor the comparisons below would also pass if both sides had measured zero.
    EXPECT_GT(natural.Size.x, 600.0f);
    EXPECT_EQ(BoxText(root->LocalBox), BoxText(TBox3D<float>({0, 0, 0}, natural.Size)));
    EXPECT_EQ(RectText(label->m_Rect), RectText(tm::TBox2D<float>({0, 0}, {natural.Size.x, natural.Size.y})));
}

// The texture set as "sampler" supplies the size, both for the boxless root and for the
// billboard's geometry.
TEST(MinimumLayoutTest, ABillboardGivesItsTextureSize) {
    auto picture = MakeBillboardAppearance();
    picture->m_Material = tm::shared_ptr<tm::Material>(new tm::Material());
    picture->m_Material->SetUniform("sampler", tm::variant(tm::shared_ptr<tm::Texture2D>(new SizedTexture(32, 16))));
    auto root = MakeLayout("min", "", "as_is", {picture});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(BoxText(root->LocalBox), "0 0 0 32 16 0");
    EXPECT_EQ(BoxText(picture->m_Geo->m_Box), "0 0 0 32 16 0");
}

// The root takes the largest extent on each axis, 100 from the first child and 30 from the second.
// Docking uses up no space here, so the second set_left child also starts at x 0.
TEST(MinimumLayoutTest, DockedChildrenEachDockAgainstTheWholeBox) {
    auto centred = MakeLayout("", "40 20", "center_center");
    auto root = MakeLayout("min", "", "as_is",
                           {MakeLayout("", "100 20", "set_left"), MakeLayout("", "50 30", "set_left"), centred});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(BoxText(root->LocalBox), "0 0 0 100 30 0");
    EXPECT_EQ(Box2Text(LayoutAt(*root, 0).LocalBox), "0 0 100 30");
    EXPECT_EQ(Box2Text(LayoutAt(*root, 1).LocalBox), "0 0 50 30");
    EXPECT_EQ(Box2Text(centred->LocalBox), "30 5 70 25");
}

// The far edges resolve to 200 - 60 = 140 and 100 - 30 = 70; adding the distances back gives the
// root 200 by 100.
TEST(MinimumLayoutTest, FarEdgeDistancesAreAddedBackAndNoLayoutChildrenSkipped) {
    auto skipped = MakeLayout("nolayout", "900 900");
    auto root = MakeLayout("min", "200 100", "as_is", {MakeLayout("", "5| 5| 60| 30|"), skipped});
    LayOut(*root, 1280, 720);
    EXPECT_EQ(BoxText(root->LocalBox), "0 0 0 200 100 0");
    // The "nolayout" child is placed only in the second pass, in the final box.
    EXPECT_EQ(BoxText(skipped->LocalBox), "0 0 0 900 900 0");
}

// The box is a corner and a size, spanning 10 to 310 and 10 to 210. min_height keeps that width
// and min_width that height; the remaining axes collapse onto the corner at 10.
TEST(MinimumLayoutTest, WithoutChildrenEachTypeKeepsItsStartingSize) {
    struct Row {
        const char* type;
        const char* box;
    } rows[] = {
        {"top_bottom", "10 10 0 10 10 0"},
        {"left_right", "10 10 0 10 10 0"},
        {"right_left", "10 10 0 10 10 0"},
        {"horizontal_bricks", "10 10 0 10 10 0"},
        {"vertical_bricks", "10 10 0 10 10 0"},
        {"horizontal_bricks_rightleft", "10 10 0 10 10 0"},
        {"min", "10 10 0 10 10 0"},
        {"min_height", "10 10 0 310 10 0"},
        {"min_width", "10 10 0 10 210 0"},
    };
    for (const Row& row : rows) {
        auto root = MakeLayout(row.type, "r 10 10 300 200", "as_is");
        LayOut(*root, 1280, 720);
        EXPECT_EQ(BoxText(root->LocalBox), row.box) << row.type;
    }
    // With no box there is no width to keep, and min_height starts from 10000, well beyond the
    // area's 1280.
    auto unsized = MakeLayout("min_height", "", "as_is");
    LayOut(*unsized, 1280, 720);
    EXPECT_EQ(BoxText(unsized->LocalBox), "0 0 0 10000 0 0");
}

}  // namespace
}  // namespace mirel
