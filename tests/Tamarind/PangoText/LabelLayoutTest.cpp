// Labels over pango layouts of the DejaVu Sans fixture.
#include "Graphics/Label.h"
#include "TestSupport/FontKit.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <pango/pangoft2.h>

namespace mirel {
namespace {

using tm::shared_ptr;
using tm::TextFlags;

// Checks how a label turns its text, flags, font and box into a pango layout, and when it keeps or
// replaces that layout. The tests write the label's fields directly and send no notice, so the
// next GetText or GetLayout call has to find the change itself. Pointer identity tells whether a
// layout was rebuilt, while the string inside the pango layout tells what was laid out. Where two
// layouts are compared, the older one is held in a shared_ptr, so its address cannot be reused by
// the newer one.
class LabelLayoutTest : public ::testing::Test {
protected:
    // The two flag sets act at different moments: fontFlags belong to the font and are in force
    // before the layout gets its text, flags belong to the label and are applied after it.
    shared_ptr<tm::Label> MakeLabel(const char16_t* text, uint32_t flags = 0, uint32_t fontFlags = 0) {
        shared_ptr<tm::Label> label(new tm::Label());
        label->m_Text = tm::CString(text);
        label->m_Flags = flags;
        label->m_Font = kit.Create(20, fontFlags);
        label->m_Rect = tm::TBox2D<float>({0.0f, 0.0f}, {200.0f, 40.0f});
        return label;
    }
    // The cast is unchecked and relies on the kit's fonts creating pango layouts. The reference
    // owns nothing, so the label or a shared_ptr must keep the layout alive while it is used.
    static tm::PangoTextLayout& Pango(const shared_ptr<tm::ITextLayout>& layout) {
        return static_cast<tm::PangoTextLayout&>(*layout);
    }

    FontKit kit;
};

TEST_F(LabelLayoutTest, SecureTextIsMasked) {
    shared_ptr<tm::Label> label = MakeLabel(u"ab", TextFlags::Secure);
    EXPECT_EQ(label->GetText(), tm::CString(u"\u25CF\u25CF"));
    label->m_Text = tm::CString(u"abc");
    EXPECT_EQ(label->GetText(), tm::CString(u"\u25CF\u25CF\u25CF"));
    // Laid out masked: the text in the layout is the mask.
    EXPECT_STREQ(pango_layout_get_text(Pango(label->GetLayout()).GetPangoLayout()), "\u25CF\u25CF\u25CF");

    label->m_ShowLastCharacter = 1;
    EXPECT_EQ(label->GetText(), tm::CString(u"\u25CF\u25CFc"));
    // A mask refreshed only when the length changes would still end in "c" here.
    label->m_Text = tm::CString(u"abd");  // same length, another last character
    EXPECT_EQ(label->GetText(), tm::CString(u"\u25CF\u25CFd"));
    EXPECT_STREQ(pango_layout_get_text(Pango(label->GetLayout()).GetPangoLayout()), "\u25CF\u25CFd");

    // Without Secure the plain text comes back, so masking leaves m_Text itself unwritten.
    label->m_Flags = 0;
    EXPECT_EQ(label->GetText(), tm::CString(u"abd"));
}

// Clearing show-last or changing the symbol masks again at once: no
// character stays in the clear until the length changes.
TEST_F(LabelLayoutTest, SecureMaskFollowsShowLastAndTheSymbol) {
    shared_ptr<tm::Label> label = MakeLabel(u"abc", TextFlags::Secure);
    label->m_ShowLastCharacter = 1;
    EXPECT_EQ(label->GetText(), tm::CString(u"\u25CF\u25CFc"));
    shared_ptr<tm::ITextLayout> shown = label->GetLayout();

    label->m_ShowLastCharacter = 0;
    EXPECT_EQ(label->GetText(), tm::CString(u"\u25CF\u25CF\u25CF"));
    shared_ptr<tm::ITextLayout> hidden = label->GetLayout();
    // Both layouts are alive at this point, so different pointers prove a rebuild.
    EXPECT_NE(hidden, shown);
    EXPECT_STREQ(pango_layout_get_text(Pango(hidden).GetPangoLayout()), "\u25CF\u25CF\u25CF");

    label->m_SecureSymbol = '*';
    EXPECT_EQ(label->GetText(), tm::CString(u"***"));
    EXPECT_STREQ(pango_layout_get_text(Pango(label->GetLayout()).GetPangoLayout()), "***");

    // Nothing changed: the same mask buffer, the same layout.
    const shared_ptr<tm::ITextLayout> stable = label->GetLayout();
    // Compares buffer addresses, not characters. The layout is rebuilt for a new text buffer even
    // if the text is equal, so a mask made afresh on each call would cost a new layout each time.
    EXPECT_EQ(label->GetText().Ptr(), label->GetText().Ptr());
    EXPECT_EQ(label->GetLayout(), stable);
}

TEST_F(LabelLayoutTest, TextSourceFollowsAnotherLabel) {
    shared_ptr<tm::Label> source = MakeLabel(u"first");
    shared_ptr<tm::Label> label = MakeLabel(u"own");
    // The link is weak: following a label does not keep it alive, which is what lets the source
    // disappear below.
    label->m_TextSource = tm::weak_ptr<tm::BaseSGElement>(source);
    EXPECT_EQ(label->GetText(), tm::CString(u"first"));
    shared_ptr<tm::ITextLayout> layout = label->GetLayout();
    EXPECT_STREQ(pango_layout_get_text(Pango(layout).GetPangoLayout()), "first");
    // Only the source changes; the follower has to pick it up on its next GetLayout.
    source->m_Text = tm::CString(u"second");
    EXPECT_STREQ(pango_layout_get_text(Pango(label->GetLayout()).GetPangoLayout()), "second");
    // A source that is gone is ignored: the last text stays.
    source.reset();
    // The text copied from the source has replaced "own", so the label does not fall back to its
    // first text.
    EXPECT_EQ(label->GetText(), tm::CString(u"second"));
}

// Either an Arabic text or a right-to-left renderer is enough to turn the alignment. Centred text
// stays centred, and the vertical bits survive: Left | Bottom becomes Right | Bottom.
TEST_F(LabelLayoutTest, RightToLeftTurnsLeftAndNoAlignmentIntoRight) {
    struct Row {
        const char16_t* text;
        int32_t rendererRightToLeft;
        uint32_t flags;
        // The value of m_Flags once GetLayout has run, because the label writes the turned
        // alignment back into its own field.
        uint32_t expected;
    };
    const Row rows[] = {
        {u"\u0645\u0631\u062D\u0628\u0627", 0, 0, TextFlags::Right},
        {u"\u0645\u0631\u062D\u0628\u0627", 0, TextFlags::Left | TextFlags::Bottom, TextFlags::Right | TextFlags::Bottom},
        {u"\u0645\u0631\u062D\u0628\u0627", 0, TextFlags::HCenter, TextFlags::HCenter},
        {u"\u0645\u0631\u062D\u0628\u0627", 0, TextFlags::Right, TextFlags::Right},
        {u"Hello", 1, 0, TextFlags::Right},
        {u"Hello", 1, TextFlags::Left, TextFlags::Right},
        {u"Hello", 1, TextFlags::HCenter, TextFlags::HCenter},
        {u"Hello", 0, TextFlags::Left, TextFlags::Left},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        shared_ptr<tm::Label> label = MakeLabel(row.text, row.flags);
        label->m_RendererRightToLeft = row.rendererRightToLeft;
        shared_ptr<tm::ITextLayout> first = label->GetLayout();
        EXPECT_EQ(label->m_Flags, row.expected);
        // A row whose flags were rewritten differs from the flags its first layout was built for,
        // so the second call builds again; from then on the flags are stable.
        const bool changed = row.expected != row.flags;
        // New flags build once more; then the layout is kept.
        shared_ptr<tm::ITextLayout> second = label->GetLayout();
        EXPECT_EQ(second != first, changed);
        EXPECT_EQ(label->GetLayout(), second);
        const PangoAlignment alignment = pango_layout_get_alignment(Pango(second).GetPangoLayout());
        // Right is tested before HCenter, the same precedence the layout gives the two bits.
        EXPECT_EQ(alignment, (row.expected & TextFlags::Right)     ? PANGO_ALIGN_RIGHT
                             : (row.expected & TextFlags::HCenter) ? PANGO_ALIGN_CENTER
                                                                   : PANGO_ALIGN_LEFT);
    }
}

TEST_F(LabelLayoutTest, TheLayoutIsRebuiltOnlyForAWholePixelOfWidth) {
    shared_ptr<tm::Label> label = MakeLabel(u"Hello");
    // The box starts at x = 0, so max.x is the width. 100.2 and 100.9 both truncate to 100 and
    // share a layout; 101.1 gives 101 and needs a new one. Rounding to nearest would already
    // rebuild at 100.9.
    label->m_Rect.max.x = 100.2f;
    shared_ptr<tm::ITextLayout> layout = label->GetLayout();
    ASSERT_TRUE(layout);
    label->m_Rect.max.x = 100.9f;
    EXPECT_EQ(label->GetLayout(), layout);
    label->m_Rect.max.x = 101.1f;
    shared_ptr<tm::ITextLayout> wider = label->GetLayout();
    EXPECT_NE(wider, layout);
    EXPECT_EQ(label->m_BuiltWidth, 101);
    // Flags, a new text buffer and the built-state flag rebuild too.
    label->m_Flags = TextFlags::Underline;
    EXPECT_NE(label->GetLayout(), wider);
    // Each step takes the current layout as its new reference; compared with an older one, the
    // next check would pass without any rebuild.
    wider = label->GetLayout();
    // The same characters in another buffer: the label compares buffers, not contents.
    label->m_Text = tm::CString(u"Hello");
    EXPECT_NE(label->GetLayout(), wider);
    wider = label->GetLayout();
    // No input changes here, so the cleared flag alone forces the rebuild.
    label->m_BuiltStateValid = 0;
    EXPECT_NE(label->GetLayout(), wider);
}

TEST_F(LabelLayoutTest, WithoutAFontThereIsNoLayoutAndALostFontKeepsTheLast) {
    // Built by hand because MakeLabel would already set a font.
    shared_ptr<tm::Label> label(new tm::Label());
    label->m_Text = tm::CString(u"Hello");
    EXPECT_FALSE(label->GetLayout());
    label->m_Font = kit.Create(20);
    shared_ptr<tm::ITextLayout> layout = label->GetLayout();
    ASSERT_TRUE(layout);
    // Losing the font does not empty the label: the last layout stays in use.
    label->m_Font.reset();
    EXPECT_EQ(label->GetLayout(), layout);
}

// The layout gets the text under the font's flags, then the label's.
TEST_F(LabelLayoutTest, ALabelsSingleLineKeepsLineFeedsOfAFontWithout) {
    shared_ptr<tm::Label> label = MakeLabel(u"ab\ncd", TextFlags::SingleLine);
    tm::PangoTextLayout& layout = Pango(label->GetLayout());
    EXPECT_STREQ(pango_layout_get_text(layout.GetPangoLayout()), "ab\ncd");
    // GetBounds lays the text out, so truncation is asked for afterwards. Two lines exist and one
    // may show, hence truncated.
    layout.GetBounds();
    EXPECT_TRUE(layout.IsTruncated());

    // Here the font is single-line too, so the flag is in force when the text arrives and the line
    // feed becomes a space.
    shared_ptr<tm::Label> fontSingle = MakeLabel(u"ab\ncd", TextFlags::SingleLine, TextFlags::SingleLine);
    EXPECT_STREQ(pango_layout_get_text(Pango(fontSingle->GetLayout()).GetPangoLayout()), "ab cd");
}

TEST_F(LabelLayoutTest, KeysAreAttributesAndReadingDropsTheLayout) {
    shared_ptr<tm::Label> label = MakeLabel(u"Hi", TextFlags::Right);
    label->m_Name = "title";
    label->m_CursorPosition = 2;
    label->m_SecureSymbol = '*';
    ASSERT_TRUE(label->GetLayout());
    // Nothing is drawn in this test, so a render context is put in by hand to show that it is
    // dropped together with the layout.
    label->m_RenderContext.reset(new tm::LabelRenderContext());
    const std::string xml = tm::WriteXml(*label, "Label");
    EXPECT_FALSE(label->m_Layout);
    EXPECT_FALSE(label->m_RenderContext);
    // Flags and the symbol are written as numbers: Right is 16 and '*' is character code 42.
    // TextOffset is not set by this test.
    for (const char* key : {"Name=\"title\"", "Text=\"Hi\"", "Flags=\"16\"", "CursorPosition=\"2\"",
                            "TextOffset=\"1\"", "SecureSymbolCode=\"42\""})
        EXPECT_NE(xml.find(key), std::string::npos) << key << "\n" << xml;

    // Answers each request for a nested object with null, so the label can be read back without
    // real fonts or materials; only plain values are compared afterwards.
    class NoObjects final : public tm::IObjectsFactory {
    public:
        void Create(shared_ptr<tm::Referenced>& object, const tm::TDesC8&, const tm::TypeDesc*) override {
            object = nullptr;
        }
    } factory;
    tm::Label back;
    tm::ReadXml(xml, "Label", back, factory);
    EXPECT_EQ(back.m_Text, tm::CString(u"Hi"));
    EXPECT_EQ(back.m_Flags, uint32_t(TextFlags::Right));
    EXPECT_EQ(back.m_Rect, label->m_Rect);
    EXPECT_EQ(back.m_SecureSymbol, '*');
}

}  // namespace
}  // namespace mirel
