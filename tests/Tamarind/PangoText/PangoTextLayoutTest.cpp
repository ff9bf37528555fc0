// The pango text layout on the DejaVu Sans fixture.
#include "Core/Exception.h"
#include "TestSupport/FontKit.h"

#include <gtest/gtest.h>
#include <pango/pangoft2.h>

namespace mirel {
namespace {

using tm::shared_ptr;
using tm::TextFlags;

// Exercises the pango text layout without a label around it: margins, limits, truncation,
// alignment, rectangles, hit tests and drawing. Text, width and alignment reach the PangoLayout as
// soon as they are set, but a change also makes the computed result invalid until GetBounds works
// it out again; visible lines and truncation are therefore read after such a call. Expected
// heights come from Total, which uses the layout's own metrics, so they follow the font.
// MakeLayout stores the font it used in the fixture, where tests read its metrics.
class PangoTextLayoutTest : public ::testing::Test {
protected:
    // Each call replaces the font member, so with two layouts in a test, font belongs to the later
    // one.
    shared_ptr<tm::PangoTextLayout> MakeLayout(uint32_t fontFlags = 0) {
        font = kit.Create(20, fontFlags);
        return tm::dynamic_pointer_cast<tm::PangoTextLayout>(font->CreateLayout());
    }
    // The total height of n lines, as the layout computes it.
    int32_t Total(const tm::PangoTextLayout& layout, int32_t lines) const {
        const int32_t spacing = layout.GetLineSpacing();
        // A third of the spacing goes below a line and the rest above it. With line height 32 and
        // spacing 9 that is 6 + 32 + 3 = 41 for a line; two lines take 2 × 41 plus 9 between them,
        // 91 in all.
        const int32_t below = spacing / 3;
        return lines * (spacing - below + layout.GetLineHeight() + below) + (lines - 1) * spacing;
    }

    FontKit kit;
    // The font behind the layout made last.
    shared_ptr<tm::PangoFT2Font> font;
};

TEST_F(PangoTextLayoutTest, LineHeightAndSpacingFollowTheFontMetrics) {
    shared_ptr<tm::PangoTextLayout> layout = MakeLayout();
    // The sum is truncated, not each part: 28 × 2384 / 2048 is about 32.6 and gives 32.
    const int32_t lineHeight = int32_t(font->GetAscent() + font->GetDescent());
    EXPECT_EQ(layout->GetLineHeight(), lineHeight);
    EXPECT_EQ(lineHeight, 32);  // DejaVu Sans at 28 px: (1901 + 483) / 2048 em
    // The factor lies just under 0.3, which shows when the product would be whole: a line height
    // of 10 gives 2, not 3.
    const int32_t spacing = int32_t(float(lineHeight) * 0.29999995f);
    EXPECT_EQ(layout->GetLineSpacing(), spacing);
    EXPECT_EQ(spacing, 9);  // 32 × 0.3 is 9.6
    // 9 - 3 = 6 pixels above the text.
    EXPECT_EQ(layout->GetTopMargin(), spacing - spacing / 3);
    EXPECT_EQ(layout->GetBottomMargin(), int32_t(float(spacing / 3) + font->GetDescent()));
    // Pango counts in 1/1024 of a pixel, so 9 pixels are 9216.
    EXPECT_EQ(pango_layout_get_spacing(layout->GetPangoLayout()), spacing * 1024);

    // Secure lines shrink to the Latin ink.
    layout->SetFlags(TextFlags::Secure);
    // The Latin ascent is at most the font's ascent, so this margin is zero or negative and trims
    // the line instead of padding it.
    EXPECT_EQ(layout->GetTopMargin(), int32_t(font->GetLatinAscent() - font->GetAscent()));
    EXPECT_EQ(layout->GetBottomMargin(),
              int32_t(float(int32_t(font->GetLatinDescent() - font->GetDescent())) + font->GetDescent()));
    EXPECT_LE(layout->GetTopMargin(), 0);
}

TEST_F(PangoTextLayoutTest, UnchangedLimitsFlagsAndTextsDoNotInvalidate) {
    shared_ptr<tm::PangoTextLayout> layout = MakeLayout();
    // The limit of a layout that was given none. Multiplied by 1024 for pango it is 2145387520,
    // which still fits a signed 32-bit int.
    EXPECT_EQ(layout->GetLimits(), (tm::TVec2<int32_t>{2095105, 2095105}));
    tm::CString text(u"Hello");
    layout->SetText(text);
    layout->SetSize(300, 50);
    layout->GetBounds();
    ASSERT_TRUE(layout->IsValid());
    layout->SetSize(300, 50);
    layout->SetFlags(0);
    layout->SetText(text);  // the same buffer
    // A copy shares the buffer of the original, so it counts as the same text.
    tm::CString shared = text;
    layout->SetText(shared);
    EXPECT_TRUE(layout->IsValid());
    // Texts are compared by buffer. An equal text in a new buffer costs a new layout, but the
    // characters need not be compared.
    layout->SetText(tm::CString(u"Hello"));  // equal, but another buffer
    EXPECT_FALSE(layout->IsValid());
    layout->GetBounds();
    // Zero means no limit in that direction and is stored as the large default, not as 0.
    layout->SetSize(0, 0);
    EXPECT_FALSE(layout->IsValid());
    EXPECT_EQ(layout->GetLimits(), (tm::TVec2<int32_t>{2095105, 2095105}));
    EXPECT_EQ(pango_layout_get_width(layout->GetPangoLayout()), 2095105 * 1024);
}

// The layout holds the text it was given, so a writer of that string gets a
// buffer of its own and the changed text is laid out (a buffer written in
// place, or freed and reused, would keep its address).
TEST_F(PangoTextLayoutTest, ATextChangedAfterSetTextIsLaidOutAgain) {
    shared_ptr<tm::PangoTextLayout> layout = MakeLayout();
    tm::CString text(u"iiii");
    layout->SetText(text);
    const int32_t narrow = layout->GetSize().x;
    // The layout still shares this buffer, so Reserve has to give the string one of its own before
    // the characters are overwritten. The length stays 4; only the buffer tells the layout that
    // the text is new.
    text.Reserve(4);
    for (int32_t i = 0; i < 4; ++i) text.Buffer()[i] = u'W';
    layout->SetText(text);
    EXPECT_GT(layout->GetSize().x, narrow);

    // The same for UTF-8 input, the other way round: wide letters become narrow ones.
    tm::CStringA utf8("WWWW");
    layout->SetText(utf8);
    const int32_t wide = layout->GetSize().x;
    utf8.Reserve(4);
    for (int32_t i = 0; i < 4; ++i) utf8.Buffer()[i] = 'i';
    layout->SetText(utf8);
    EXPECT_LT(layout->GetSize().x, wide);
}

TEST_F(PangoTextLayoutTest, SingleLineBeforeAndAfterTheText) {
    // Set before the text (a font's flags): line feeds become spaces.
    shared_ptr<tm::PangoTextLayout> before = MakeLayout(TextFlags::SingleLine);
    before->SetText(tm::CString(u"ab\ncd"));
    EXPECT_STREQ(pango_layout_get_text(before->GetPangoLayout()), "ab cd");
    const tm::TVec2<int32_t> size = before->GetSize();
    EXPECT_FALSE(before->IsTruncated());
    EXPECT_EQ(before->GetVisibleLines(), 1);
    EXPECT_EQ(pango_layout_get_wrap(before->GetPangoLayout()), PANGO_WRAP_CHAR);
    // Too wide for the limit: truncated, still one line.
    before->SetSize(size.x / 2, 0);
    before->GetBounds();
    EXPECT_TRUE(before->IsTruncated());
    EXPECT_EQ(before->GetBounds().max.x, size.x / 2);

    // Set after it (as labels do): the line feed stays and one line is shown.
    shared_ptr<tm::PangoTextLayout> after = MakeLayout();
    // The text arrives before the flag, so its line feed is kept and pango has two paragraphs, of
    // which one is shown.
    after->SetText(tm::CString(u"ab\ncd"));
    after->SetFlags(TextFlags::SingleLine);
    EXPECT_STREQ(pango_layout_get_text(after->GetPangoLayout()), "ab\ncd");
    after->GetBounds();
    EXPECT_TRUE(after->IsTruncated());
    EXPECT_EQ(after->GetVisibleLines(), 1);
    A8Canvas canvas(200, 120);
    after->DrawText(canvas.view, {{0, 0}, {200, 120}});
    EXPECT_GT(canvas.InkRows(), 10);
    // The second line would put ink below the first line's box, which ends at 6 + 32 = 38.
    EXPECT_LT(canvas.LastInkRow(), after->GetTopMargin() + after->GetLineHeight());
}

TEST_F(PangoTextLayoutTest, FadeOutFadesTheLastColumnsOfATruncatedLine) {
    // Twenty wide letters overrun 120 pixels, so the line is truncated, and truncation is what
    // brings the fade.
    const tm::CString text(u"WWWWWWWWWWWWWWWWWWWW");
    const int32_t width = 120;
    // Rows are 8 bytes longer than the visible width, so a fade counted from the pitch falls on
    // other columns than one counted from the width.
    const int32_t pitch = 128;  // the fade counts in bytes per row
    for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
        A8Canvas plain(width, 40, pitch), faded(width, 40, pitch);
        for (A8Canvas* canvas : {&plain, &faded}) {
            shared_ptr<tm::PangoTextLayout> layout = MakeLayout();
            layout->SetText(text);
            // The two canvases differ in FadeOut alone, so any difference between their pixels
            // comes from the fade.
            layout->SetFlags(TextFlags::SingleLine | (canvas == &faded ? uint32_t(TextFlags::FadeOut) : 0u));
            layout->SetRightToLeft(rightToLeft);
            layout->SetSize(width, 0);
            canvas->view.Width = pitch;  // let the ink reach every column
            layout->DrawText(canvas->view, {{0, 0}, {width, 40}});
            EXPECT_TRUE(layout->IsTruncated());
        }
        // The fade is as wide as the line is high, but no wider than a row.
        const int32_t d = std::min(32, pitch);  // line height 32
        uint32_t fadedInk = 0;
        for (int32_t i = 0; i < d; ++i) {
            // i runs towards the cut edge: left to right from column 96 to 127, right to left from
            // column 31 down to 0.
            const int32_t column = rightToLeft ? d - 1 - i : pitch - d + i;
            for (int32_t row = 0; row < 40; ++row) {
                // Multiplied before dividing, in int, then truncated. A pixel of 255 stays 255 at
                // i = 0, becomes 127 at i = 16 and 7 at i = 31.
                const uint8_t expected = uint8_t(plain.At(column, row) * (d - i) / d);
                ASSERT_EQ(faded.At(column, row), expected) << "column " << column << " row " << row;
                fadedInk += plain.At(column, row);
            }
        }
        // Blank columns would satisfy the comparison above as well; this makes sure there was ink
        // to fade.
        EXPECT_GT(fadedInk, 0u);
        // The other columns are untouched.
        const int32_t middle = pitch / 2;
        // Column 64 lies outside both bands, 96 to 127 and 0 to 31.
        EXPECT_EQ(faded.ColumnSum(middle), plain.ColumnSum(middle));
    }
}

TEST_F(PangoTextLayoutTest, AHeightLimitCountsTheLinesThatFitWhileAllAreDrawn) {
    shared_ptr<tm::PangoTextLayout> layout = MakeLayout();
    layout->SetText(tm::CString(u"one\ntwo\nthree\nfour\nfive"));
    // Not laid out yet, so no lines are counted.
    EXPECT_EQ(layout->GetVisibleLines(), 0);
    layout->GetBounds();
    EXPECT_EQ(layout->GetVisibleLines(), 5);
    EXPECT_EQ(layout->GetBounds().max.y - layout->GetBounds().min.y, Total(*layout, 5));

    // Two lines fit once the top margin is added back.
    const int32_t top = layout->GetTopMargin();
    // 91 - 6 = 85: two lines without the top margin. Compared with the full 91, only one line
    // would fit.
    layout->SetSize(0, Total(*layout, 2) - top);
    const tm::TextRect bounds = layout->GetBounds();
    EXPECT_EQ(layout->GetVisibleLines(), 2);
    // The bounds run from -6 to 85: still 91 high, but moved up by the top margin, which GetSize
    // leaves out.
    EXPECT_EQ(bounds.min.y, -top);
    EXPECT_EQ(bounds.max.y - bounds.min.y, Total(*layout, 2));
    EXPECT_EQ(layout->GetSize().y, Total(*layout, 2) - top);

    // At least one line.
    layout->SetSize(0, 1);
    layout->GetBounds();
    EXPECT_EQ(layout->GetVisibleLines(), 1);

    A8Canvas canvas(200, 300);
    layout->DrawText(canvas.view, {{0, 0}, {200, 300}});
    // Four lines end at 4 × 41 + 3 × 9 = 191, so ink below that belongs to the fifth. The height
    // limit changes the count, not what is drawn; callers have to clip for themselves.
    EXPECT_GT(canvas.LastInkRow(), Total(*layout, 4));
}

TEST_F(PangoTextLayoutTest, VerticalAlignment) {
    struct Row {
        uint32_t flags;
        // The expected top of the bounds. It is a function because the margins are known only once
        // the layout exists.
        int32_t (*offset)(tm::PangoTextLayout&);
        // What GetSize().y adds to the plain height of one line; negative where a margin is left
        // out.
        int32_t (*heightChange)(tm::PangoTextLayout&);
    };
    // With a top margin of 6, unflagged text starts at -6 and reports 41 - 6 = 35. Bottom wins
    // over VCenter, and NoVerticalOffset cancels the shift that Bottom would bring.
    const Row rows[] = {
        {0, [](tm::PangoTextLayout& l) { return -l.GetTopMargin(); },
         [](tm::PangoTextLayout& l) { return -l.GetTopMargin(); }},
        {TextFlags::VCenter, [](tm::PangoTextLayout&) { return 0; }, [](tm::PangoTextLayout&) { return 0; }},
        {TextFlags::Bottom, [](tm::PangoTextLayout& l) { return l.GetBottomMargin(); },
         [](tm::PangoTextLayout& l) { return -l.GetBottomMargin(); }},
        {TextFlags::VCenter | TextFlags::Bottom, [](tm::PangoTextLayout& l) { return l.GetBottomMargin(); },
         [](tm::PangoTextLayout& l) { return -l.GetBottomMargin(); }},
        {TextFlags::NoVerticalOffset | TextFlags::Bottom, [](tm::PangoTextLayout&) { return 0; },
         [](tm::PangoTextLayout&) { return 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        shared_ptr<tm::PangoTextLayout> layout = MakeLayout();
        layout->SetText(tm::CString(u"Hello"));
        layout->SetFlags(row.flags);
        const tm::TextRect bounds = layout->GetBounds();
        EXPECT_EQ(bounds.min.y, row.offset(*layout));
        // Alignment moves the bounds but does not change their height.
        EXPECT_EQ(bounds.max.y - bounds.min.y, Total(*layout, 1));
        EXPECT_EQ(layout->GetSize().y, Total(*layout, 1) + row.heightChange(*layout));
    }
}

TEST_F(PangoTextLayoutTest, HorizontalAlignmentStaysRightWhenTheFlagIsCleared) {
    shared_ptr<tm::PangoTextLayout> layout = MakeLayout();
    EXPECT_EQ(pango_layout_get_alignment(layout->GetPangoLayout()), PANGO_ALIGN_LEFT);
    layout->SetFlags(TextFlags::HCenter);
    EXPECT_EQ(pango_layout_get_alignment(layout->GetPangoLayout()), PANGO_ALIGN_CENTER);
    // With both bits set, Right wins.
    layout->SetFlags(TextFlags::HCenter | TextFlags::Right);
    EXPECT_EQ(pango_layout_get_alignment(layout->GetPangoLayout()), PANGO_ALIGN_RIGHT);
    // Zero carries no alignment bit, so pango keeps its last setting. Clearing the flags of a
    // reused layout does not bring it back to the left.
    layout->SetFlags(0);
    EXPECT_EQ(pango_layout_get_alignment(layout->GetPangoLayout()), PANGO_ALIGN_RIGHT);
}

TEST_F(PangoTextLayoutTest, CharAndClusterRectangles) {
    shared_ptr<tm::PangoTextLayout> layout = MakeLayout();
    layout->SetText(tm::CString(u"Hello"));
    const int32_t above = layout->GetTopMargin();
    tm::TextRect rect;
    // Index -1 gives a caret-like box before the text: no width, the line's full height, from 6 to
    // 38.
    layout->GetCharRect(-1, rect);
    EXPECT_EQ(rect, tm::TextRect({0, above}, {0, above + 32}));
    layout->GetClusterRect(-1, rect);
    EXPECT_EQ(rect, tm::TextRect({0, above}, {0, above + 32}));

    tm::TextRect first, second;
    layout->GetCharRect(0, first);
    layout->GetCharRect(1, second);
    EXPECT_EQ(first.min.x, 0);
    EXPECT_EQ(first.min.y, above);
    EXPECT_GT(first.max.x, 0);
    // One pixel of overlap is allowed, as pango units are rounded to whole pixels.
    EXPECT_GE(second.min.x, first.max.x - 1);
    // A plain Latin letter is a cluster of its own, so both calls agree.
    layout->GetClusterRect(1, rect);
    EXPECT_EQ(rect, second);

    const tm::TextRect untouched({7, 7}, {8, 8});
    rect = untouched;
    // An index past the five characters leaves the output as it was and reports nothing, so a
    // caller has to initialise the rectangle.
    layout->GetCharRect(40, rect);
    EXPECT_EQ(rect, untouched);
    layout->GetClusterRect(40, rect);
    EXPECT_EQ(rect, untouched);

    // Hit tests answer character offsets within the text.
    EXPECT_EQ(layout->HitTest({0.0f, 5.0f}), 0);
    // One pixel inside the second letter, to stay clear of the rounded border between the two.
    EXPECT_EQ(layout->HitTest({float(second.min.x + 1), 5.0f}), 1);
    // Far right of the text the answer is 5, the offset behind the last character, which is no
    // valid index of one.
    EXPECT_EQ(layout->HitTest({1000.0f, 5.0f}), 5);
}

TEST_F(PangoTextLayoutTest, UnderlineAndLetterSpacingAttributes) {
    shared_ptr<tm::PangoTextLayout> plain = MakeLayout();
    plain->SetText(tm::CString(u"Hello"));
    const int32_t width = plain->GetSize().x;

    shared_ptr<tm::PangoTextLayout> layout = MakeLayout(TextFlags::Underline);
    // The spacing is set after the layout was created but before it gets its text, and it still
    // takes effect.
    font->SetLetterSpacing(10);
    layout->SetText(tm::CString(u"Hello"));
    layout->GetBounds();
    // The list belongs to the layout and must not be released here.
    PangoAttrList* attributes = pango_layout_get_attributes(layout->GetPangoLayout());
    ASSERT_NE(attributes, nullptr);
    bool underline = false;
    int letterSpacing = 0;
    // A new iterator stands on the first range of the text. Unlike the list, it is the caller's to
    // destroy.
    PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
    if (PangoAttribute* a = pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE))
        underline = reinterpret_cast<PangoAttrInt*>(a)->value == PANGO_UNDERLINE_SINGLE;
    if (PangoAttribute* a = pango_attr_iterator_get(it, PANGO_ATTR_LETTER_SPACING))
        letterSpacing = reinterpret_cast<PangoAttrInt*>(a)->value;
    pango_attr_iterator_destroy(it);
    EXPECT_TRUE(underline);
    EXPECT_EQ(letterSpacing, 1020);
    // Five letters, 1020 units each.
    EXPECT_NEAR(layout->GetSize().x - width, 5 * 1020 / 1024, 1);
}

TEST_F(PangoTextLayoutTest, DrawsOnlyIntoGrayscaleViews) {
    shared_ptr<tm::PangoTextLayout> layout = MakeLayout();
    layout->SetText(tm::CString(u"Hello"));
    A8Canvas canvas(100, 40);
    // Format 5 is refused while 6 is accepted below, on the same canvas and layout.
    canvas.view.Format = 5;
    try {
        layout->DrawText(canvas.view, {{0, 0}, {100, 40}});
        FAIL() << "no exception";
    } catch (const tm::Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: PangoTextLayout can only draw on grayscale surfaces");
    }
    // The format is checked before any pixel is written.
    EXPECT_EQ(canvas.InkRows(), 0);

    canvas.view.Format = 6;
    layout->DrawText(canvas.view, {{0, 0}, {100, 40}});
    EXPECT_GT(canvas.InkRows(), 10);
    EXPECT_LE(canvas.FirstInkColumn(), 3);
}

TEST_F(PangoTextLayoutTest, ARightToLeftTextWiderThanTheRectangleShowsItsEnd) {
    shared_ptr<tm::PangoTextLayout> layout = MakeLayout();
    layout->SetText(tm::CString(u"WWWWWWWWWWWWWWWWWWWWWWWW."));
    // Measured without a limit, so this is the natural width of the whole line.
    const int32_t width = layout->GetSize().x;
    ASSERT_GT(width, 200);
    A8Canvas ltr(200, 40), rtl(200, 40);
    layout->DrawText(ltr.view, {{0, 0}, {200, 40}});
    // For a text wider than the rectangle the direction decides which end is lost: right to left,
    // the text's end is placed at the right edge and its start is cut off.
    layout->SetRightToLeft(true);
    EXPECT_TRUE(layout->IsValid());  // drawing only
    layout->DrawText(rtl.view, {{0, 0}, {200, 40}});
    // Left to right the W's run past the right edge; right to left the
    // closing full stop ends just inside it.
    EXPECT_TRUE(ltr.ColumnHasInk(199));
    EXPECT_FALSE(rtl.ColumnHasInk(199));
    // The full stop leaves a small gap at the edge, so its ink is looked for in columns 186 to
    // 198.
    EXPECT_GT(rtl.LastInkColumn(), 185);
}

}  // namespace
}  // namespace mirel
