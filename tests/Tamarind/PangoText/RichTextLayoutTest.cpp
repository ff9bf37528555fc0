// The pango rich-text layout on the real font and the headless GL renderer:
// tag preprocessing, images, spacing, glyph pieces in the cache pages,
// clipping, Reinit, and the RichText element's use of the provider.

#include "Core/Exception.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/Material.h"
#include "Graphics/NativeConverter.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/RichText.h"
#include "Graphics/Texture.h"
#include "PangoText/RichTextLayoutPango.h"
#include "SceneGraph/Camera.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/RichTextKit.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <pango/pango.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// The variable exists so that the registration runs during static initialization, before the tests
// start. GoogleTest takes ownership of the environment, so nothing here deletes it.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using tm::InlineImage;

// The text is rewritten in place. The exact lowercase forms of br and the bare p become two line
// feeds, and the other tags in the table leave one blank, even the uppercase BR or a p with
// attributes. An ampersand survives only as the start of a reference that pango's markup parser
// accepts; otherwise it is escaped, since a bad reference would make the parser reject the whole
// text.
TEST(RichTextPreprocess, TagsBecomeSpacesAndLineBreaks) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"a<br>b", "a\n\nb"},
        {"a<br/>b", "a\n\nb"},
        {"a<p>b", "a\n\nb"},
        {"a</p>b", "a b"},
        {"a<p class=x>b", "a b"},
        {"a<BR>b", "a b"},
        {"<b>x</b>", " x "},
        {"<span color=\"red\">x</span>", " x "},
        {"a\r\nb", "a b"},
        {"a\nb", "a\nb"},
        {"a & b", "a &amp; b"},
        {"a &amp; &#65; &#x42; &lt; b", "a &amp; &#65; &#x42; &lt; b"},
        {"a &#0; &bogus; &#X42; b", "a &amp;#0; &amp;bogus; &amp;#X42; b"},
        {"&#65535;&#xFFFE;", "&amp;#65535;&amp;#xFFFE;"},
        {"a < b", "a &lt; b"},
        {"", ""},
    };
    for (const Row& row : rows) {
        std::string text = row.in;
        std::vector<InlineImage> images;
        tm::PreprocessRichText(text, images);
        EXPECT_EQ(text, row.out) << row.in;
        EXPECT_TRUE(images.empty());
    }
}

// An image leaves one blank in the text, and its place is recorded twice: position counts bytes in
// the markup, layoutPosition counts bytes in the decoded text. For the first image "&amp;" takes 5
// bytes in the markup and 1 after decoding, so 10 becomes 10 - 4 = 6.
TEST(RichTextPreprocess, ImagesKeepTheirPlaceholders) {
    std::string text = "<b>x</b> &amp; <img src=\"a.png\" width=12 height=\"7\">y<img src=\"b.png\">";
    std::vector<InlineImage> images;
    tm::PreprocessRichText(text, images);
    EXPECT_EQ(text, " x  &amp;  y ");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].source, "a.png");
    EXPECT_EQ(images[0].width, 12);
    EXPECT_EQ(images[0].height, 0);  // quoted: not read
    EXPECT_EQ(images[0].position, 10);
    EXPECT_EQ(images[0].layoutPosition, 6);  // "&amp;" is one byte in pango's text
    EXPECT_EQ(text[images[0].position], ' ');
    EXPECT_EQ(images[1].source, "b.png");
    EXPECT_EQ(images[1].position, 12);

    // Each placeholder is a space in the text pango decodes, also where a
    // '\r' before a line-break tag becomes one "\r\n" for pango.
    for (const char* in : {"a\r<br><img src=\"x\">", "<br>t<br>tw\r<br>t<br>x</%g><img>tw\rzz",
                           "&amp;\r<p>&#65;\r<br/><img>"}) {
        std::string markup = in;
        std::vector<InlineImage> placed;
        tm::PreprocessRichText(markup, placed);
        // Pango allocates the decoded text, so the caller has to release it with g_free.
        char* plain = nullptr;
        // Pango's own parser decides where the blank ends up, so the computed offset is checked
        // against the real decoding and not against a second copy of the same arithmetic.
        ASSERT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, &plain, nullptr, nullptr)) << in;
        ASSERT_EQ(placed.size(), 1u) << in;
        EXPECT_EQ(plain[placed[0].layoutPosition], ' ') << in;
        g_free(plain);
    }

    // The quote is never closed, so the source stays empty, yet the width behind it is still read,
    // with its sign.
    EXPECT_EQ(tm::ParseImageTag("<img src=\"open width= -3>").source, "");
    EXPECT_EQ(tm::ParseImageTag("<img src=\"open width= -3>").width, -3);
    EXPECT_EQ(tm::ParseImageTag("<img maxwidth=5>").width, 5);  // keys match inside longer names
}

class RichTextLayoutTest : public ::testing::Test {
protected:
    RichTextKit kit;
};

struct ShapedRun {
    int offset;         // byte offset in pango's text
    int width, height;  // logical, in pixels
};

// The runs that carry an image's shape, in text order.
std::vector<ShapedRun> ShapedRuns(PangoLayout* pango) {
    // Walks the layout run by run and keeps the runs whose extra attributes include a shape. The
    // offsets are bytes in the decoded text, so they can be compared with an image's
    // layoutPosition.
    std::vector<ShapedRun> runs;
    PangoLayoutIter* iter = pango_layout_get_iter(pango);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        // Pango's iterator yields a null run at the end of each line, which has to be skipped
        // before the item is read.
        if (!run) continue;
        for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next)
            if (static_cast<PangoAttribute*>(a->data)->klass->type == PANGO_ATTR_SHAPE) {
                PangoRectangle logical;
                pango_layout_iter_get_run_extents(iter, nullptr, &logical);
                // Extents come in pango units, and dividing by PANGO_SCALE gives whole pixels.
                runs.push_back({run->item->offset, logical.width / PANGO_SCALE, logical.height / PANGO_SCALE});
            }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return runs;
}

TEST_F(RichTextLayoutTest, LineBreaksSpacingAndEscapedAmpersands) {
    auto layout = kit.Layout("one<br>two", 20, {0, 0, 400, 300});
    // GetSize brings the layout up to date, so it has to run before the pango object is inspected.
    const tm::TVec2<int32_t> size = layout->GetSize();
    PangoLayout* pango = layout->GetPangoLayout();
    // The tag becomes two line feeds, which leaves an empty line between the two words.
    EXPECT_EQ(pango_layout_get_line_count(pango), 3);
    PangoLayoutIter* iter = pango_layout_get_iter(pango);
    PangoRectangle first;
    pango_layout_iter_get_line_extents(iter, nullptr, &first);
    pango_layout_iter_free(iter);
    // The spacing follows the height of the first line in pango units and is truncated. The factor
    // lies just under 0.3 and that shows: a height of 30000 gives 8999, not 9000.
    EXPECT_EQ(pango_layout_get_spacing(pango), int(std::trunc(0.29999995f * first.height)));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(pango, &w, &h);
    EXPECT_EQ(size.x, w);
    EXPECT_EQ(size.y, h);

    // The same pango object is read before and after the change, so the layout has to keep it
    // across a new text. The ampersand is escaped for the markup and comes back as a single
    // character.
    layout->SetText(tm::CString::FromUtf8(tm::TDesC8("Tom & Jerry")));
    layout->GetSize();
    EXPECT_STREQ(pango_layout_get_text(pango), "Tom & Jerry");

    // Unchanged bounds keep the layout valid; new ones do not.
    layout->SetBounds(0, 0, 400, 300);
    EXPECT_TRUE(layout->IsValid());
    layout->SetBounds(0, 0, 300, 300);
    EXPECT_FALSE(layout->IsValid());
}

TEST_F(RichTextLayoutTest, ImageSizeComesFromTheTagOrTheTexture) {
    // The picture is 8x6, so a size of 8 or 6 below came from the texture and 20 came from the
    // tag.
    kit.skin.WritePng("star.png", 8, 6, Rgba{255, 0, 0, 255});
    auto layout = kit.Layout("<b>x</b><img src=\"star.png\" width=20>y<img src=\"star.png\" width=\"20\">", 20,
                             {0, 0, 400, 100});
    layout->GetSize();
    const auto& images = layout->GetImages();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].width, 20);
    EXPECT_EQ(images[0].height, 6);
    // The quoted width is not read from the tag, so the picture's own 8 stands in.
    EXPECT_EQ(images[1].width, 8);
    EXPECT_EQ(images[1].height, 6);
    // Each placeholder carries its own shape: a run as wide as the image.
    const std::vector<ShapedRun> runs = ShapedRuns(layout->GetPangoLayout());
    ASSERT_EQ(runs.size(), 2u);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].offset, images[i].layoutPosition);
        EXPECT_EQ(runs[i].width, images[i].width);
    }

    layout->Draw(*kit.skin.renderer);
    int imageBatches = 0;
    // An image batch has no page texture in its key, while a glyph batch does. The two images
    // share a picture and still get a batch each.
    for (const auto& [key, batch] : layout->GetBatches()) imageBatches += key.texture ? 0 : 1;
    EXPECT_EQ(imageBatches, 2);
}

TEST_F(RichTextLayoutTest, ImageSizesAreBoundedBeforePangoUnitsMultiplyThem) {
    kit.skin.WritePng("star.png", 8, 6, Rgba{255, 0, 0, 255});
    struct Row {
        const char* tag;
        int32_t width, height;
    };
    // Sizes are held between 0 and 8192 before they are multiplied by PANGO_SCALE. 8192 * 1024 =
    // 8388608 fits in 32 bits, while 2147483647 * 1024 would not. A negative width becomes 0 and
    // does not fall back to the texture's 8; only a missing size does.
    const Row rows[] = {
        {"<img src=\"star.png\" width=2147483647 height=99999999999>", 8192, 8192},
        {"<img src=\"star.png\" width=8193 height=8192>", 8192, 8192},
        {"<img src=\"star.png\" width=-2147483647 height=7>", 0, 7},
        {"<img src=\"star.png\" width=100>", 100, 6},
        {"<img src=\"star.png\">", 8, 6},
    };
    for (const Row& row : rows) {
        auto layout = kit.Layout(std::string("a") + row.tag + "b", 20, {0, 0, 400, 100});
        layout->GetSize();
        ASSERT_EQ(layout->GetImages().size(), 1u) << row.tag;
        EXPECT_EQ(layout->GetImages()[0].width, row.width) << row.tag;
        EXPECT_EQ(layout->GetImages()[0].height, row.height) << row.tag;
        // The run has to agree with the stored image size in both directions, since pango reserves
        // the space from the shape and the image is drawn from the stored size.
        const std::vector<ShapedRun> runs = ShapedRuns(layout->GetPangoLayout());
        ASSERT_EQ(runs.size(), 1u) << row.tag;
        EXPECT_EQ(runs[0].width, row.width) << row.tag;
        EXPECT_EQ(runs[0].height, row.height) << row.tag;
        layout->Draw(*kit.skin.renderer);
    }
}

TEST_F(RichTextLayoutTest, ATextShowsAtMost64ImagesAndAsksForEachPictureOnce) {
    kit.skin.WritePng("star.png", 8, 6, Rgba{255, 0, 0, 255});
    // The two missing pictures come first so that they fall within the 64 that are kept.
    std::string text = "<img src=\"missing.png\">x<img src=\"missing.png\">";
    for (int i = 0; i < 10000; ++i) text += "<img src=\"star.png\">";
    LogCapture log;
    auto layout = kit.Layout(text, 20, {0, 0, 400, 100});
    // 2 + 10000 images less the 64 kept gives 9938. The count is checked before anything is
    // measured or drawn, so the warning has to come from setting the text.
    EXPECT_EQ(log.Count("W: RichTextLayoutPango: 9938 images past the 64 of one text are left out"), 1u);
    EXPECT_EQ(layout->GetImages().size(), tm::kMaxInlineImages);
    // An image that is left out still leaves its blank, so the markup holds 10002 of them, one for
    // each tag.
    EXPECT_EQ(std::count(layout->GetMarkup().begin(), layout->GetMarkup().end(), ' '), 10002);

    layout->Draw(*kit.skin.renderer);
    EXPECT_EQ(log.Count("E: TextureCache: File not found missing.png"), 1u);
    // One material, so one decoded picture, behind every star; each star is drawn.
    std::vector<const tm::Material*> materials;
    for (const auto& [key, batch] : layout->GetBatches())
        if (!key.texture) materials.push_back(key.material.get());
    // Of the 64 images kept, 2 are missing pictures and give no batch, which leaves 62.
    ASSERT_EQ(materials.size(), 62u);
    EXPECT_EQ(std::count(materials.begin(), materials.end(), materials[0]), 62);
}

TEST_F(RichTextLayoutTest, GlyphsReachThePageWithABlankMargin) {
    auto layout = kit.Layout("Hello", 24, {0, 0, 400, 100});
    // The recorder starts after the layout is made and before it is drawn, since the upload and
    // the quads come out of Draw.
    GLRecorder calls;
    layout->Draw(*kit.skin.renderer);
    ASSERT_EQ(layout->GetBatches().size(), 1u);
    const tm::CachedRect& piece = layout->GetBatches().begin()->second.pieces.at(0);
    // The texture rectangle starts one pixel inside the slot. This blank border keeps filtering at
    // the edge of a piece from picking up a neighbour on the page.
    EXPECT_EQ(piece.textureRect.left, piece.slot.left + 1);
    EXPECT_EQ(piece.textureRect.top, piece.slot.top + 1);
    EXPECT_EQ(piece.textureRect.Width(), piece.layoutRect.Width());
    EXPECT_EQ(piece.textureRect.Height(), piece.layoutRect.Height());

    // The upload: the slot's corner, the width raised to 4, the height + 2.
    const GLRecorder::Call* upload = nullptr;
    // The loop does not stop at the first match, so the last upload is the one examined.
    for (const GLRecorder::Call& c : calls.Calls())
        if (std::string_view(c.name) == "glTexSubImage2D") upload = &c;
    ASSERT_TRUE(upload);
    const int x = int(upload->args[2]), y = int(upload->args[3]), w = int(upload->args[4]), h = int(upload->args[5]);
    EXPECT_EQ(x, piece.slot.left);
    EXPECT_EQ(y, piece.slot.top);
    // One blank column on each side adds 2, then the width goes up to a multiple of 4: 51 becomes
    // 53 and then 56, while 50 becomes 52 and stays there. The height only gets the 2.
    EXPECT_EQ(w, (piece.layoutRect.Width() + 2 + 3) & ~3);
    EXPECT_EQ(h, piece.layoutRect.Height() + 2);
    // The bytes are still the layout's scratch buffer (one piece was drawn).
    const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(upload->args[8]));
    // Ink occupies columns 1 to Width, so the blank part starts at Width + 1 and also covers the
    // columns added by rounding up to 4.
    const int inkRight = piece.layoutRect.Width() + 1;  // first blank column on the right
    int ink = 0, margin = 0, top = 0, left = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            // Rows follow each other without a gap, w bytes each. With w a multiple of 4 this
            // agrees with OpenGL's default row alignment.
            const bool on = bytes[row * w + col] != 0;
            const bool edge = row == 0 || row == h - 1 || col == 0 || col >= inkRight;
            (edge ? margin : ink) += on;
            top += on && row == 1;
            left += on && col == 1;
        }
    EXPECT_EQ(margin, 0);
    // Without a minimum of ink, an empty upload would pass the margin check.
    EXPECT_GT(ink, 50);
    EXPECT_GT(top, 0);  // the ink's top left lands on (1, 1)
    EXPECT_GT(left, 0);

    // The quads feed positions and texture coordinates to two attributes.
    std::map<int, int> sizeByAttribute;
    for (const GLRecorder::Call& c : calls.Calls())
        if (std::string_view(c.name) == "glVertexAttribPointer") sizeByAttribute[int(c.args[0])] = int(c.args[1]);
    // Attribute 0 takes three components for the position and attribute 1 takes two for the
    // texture coordinates.
    EXPECT_EQ(sizeByAttribute, (std::map<int, int>{{0, 3}, {1, 2}}));
}

TEST_F(RichTextLayoutTest, LongRunsAreCutIntoPiecesOfAtMost1022) {
    // The box is 4000 wide so that the text does not wrap and stays one long run.
    auto layout = kit.Layout(std::string(150, 'W'), 24, {0, 0, 4000, 100});
    layout->Draw(*kit.skin.renderer);
    const auto& pieces = layout->GetBatches().begin()->second.pieces;
    ASSERT_GE(pieces.size(), 2u);
    // 1022 plus a blank column on each side is 1024, the full width of a page. A wider piece would
    // be refused by the cache.
    EXPECT_EQ(pieces[0].layoutRect.Width(), 1022);
    // The next piece starts exactly where the first one ends, so the cut leaves neither a gap nor
    // an overlap in the text.
    EXPECT_EQ(pieces[1].layoutRect.left, pieces[0].layoutRect.left + 1022);
}

// Counts what is really drawn: the indices of each batch's mesh, six to a quad. The list of pieces
// is not used for this, and a batch without a mesh adds nothing.
int KeptQuads(const tm::RichTextLayoutPango& layout) {
    int quads = 0;
    for (const auto& [key, batch] : layout.GetBatches())
        if (auto* mesh = dynamic_cast<tm::Mesh*>(batch.geometry.get())) quads += mesh->m_Indices->m_Number / 6;
    return quads;
}

TEST_F(RichTextLayoutTest, ClipDropsTheCrossingLineWithoutClipItIsCut) {
    const std::string text = "one<br>two<br>three<br>four";  // seven lines
    auto probe = kit.Layout(text, 20, {0, 0, 400, 1000});
    probe->Draw(*kit.skin.renderer);
    // Three of the seven lines are empty and give no glyphs, so four quads are left, one for each
    // word.
    ASSERT_EQ(KeptQuads(*probe), 4);
    // The bounds end in the middle of "three".
    std::vector<tm::CachedRect> pieces = probe->GetBatches().begin()->second.pieces;
    std::sort(pieces.begin(), pieces.end(),
              [](const tm::CachedRect& a, const tm::CachedRect& b) { return a.layoutRect.top < b.layoutRect.top; });
    const int32_t cut = (pieces[2].layoutRect.top + pieces[2].layoutRect.bottom) / 2;

    // With clip on, "three" crosses the bottom edge and goes entirely, which leaves two quads.
    auto clipped = kit.Layout(text, 20, {0, 0, 400, cut}, 0, 1);
    clipped->Draw(*kit.skin.renderer);
    EXPECT_EQ(KeptQuads(*clipped), 2);

    // With clip off, "three" is kept up to the edge and "four", which starts below it, is dropped,
    // so three quads remain.
    auto open = kit.Layout(text, 20, {0, 0, 400, cut}, 0, 0);
    open->Draw(*kit.skin.renderer);
    EXPECT_EQ(KeptQuads(*open), 3);
}

// A clipped text that does not fit ends with an ellipsis on the last line
// that fits, also a single word wider than its box, in a box of one line or
// of several; without Clip it wraps on.
TEST_F(RichTextLayoutTest, AClippedTextThatDoesNotFitEndsWithAnEllipsis) {
    // Height 40 has room for one line at this font size and 120 for several. The long word stays
    // on one line even at 120, since it has no place to break, while "News" before it adds a first
    // line. The last row shows that the ellipsis depends on clip and not on the height alone.
    struct Row {
        const char* text;
        int32_t clip;
        int32_t height;
        bool ellipsized;
        int lines;  // -1: more than one
    } rows[] = {
        {"Daybreak News and the weather at nine", 1, 40, true, 1},
        {"Supercalifragilistic", 1, 40, true, 1},
        {"Supercalifragilistic", 1, 120, true, 1},
        {"News Supercalifragilistic", 1, 120, true, 2},
        {"News", 1, 40, false, 1},
        {"Daybreak News and the weather at nine", 0, 40, false, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto layout = kit.Layout(row.text, 20, {0, 0, 150, row.height}, 0, row.clip);
        layout->Draw(*kit.skin.renderer);
        PangoLayout* pango = layout->GetPangoLayout();
        // Pango reports here whether characters were really replaced, not just that an ellipsis
        // mode is set, so the short "News" has to come out false.
        EXPECT_EQ(bool(pango_layout_is_ellipsized(pango)), row.ellipsized);
        if (row.lines > 0)
            EXPECT_EQ(pango_layout_get_line_count(pango), row.lines);
        else
            EXPECT_GT(pango_layout_get_line_count(pango), 1);
        int32_t right = 0;
        for (const auto& [key, batch] : layout->GetBatches())
            for (const tm::CachedRect& piece : batch.pieces) right = std::max(right, piece.layoutRect.right);
        if (row.clip) EXPECT_LE(right, 150);  // the glyphs stay inside the box
    }
}

// What the last line shows: its characters, the ellipsis as "…".
std::string LastLineShown(PangoLayout* pango) {
    const char* text = pango_layout_get_text(pango);
    PangoLayoutLine* line = pango_layout_get_line_readonly(pango, pango_layout_get_line_count(pango) - 1);
    std::string shown;
    // The runs of the line are joined in order. A layout without a line gives an empty string.
    for (GSList* run = line ? line->runs : nullptr; run; run = run->next) {
        const PangoItem* item = static_cast<PangoGlyphItem*>(run->data)->item;
        // The item of the ellipsis run still spans the bytes it hides, so copying them would bring
        // back the hidden text. The flag tells it apart.
        if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS)
            shown += "\xE2\x80\xA6";
        else
            shown.append(text + item->offset, size_t(item->length));
    }
    return shown;
}

// Pango cuts an ellipsized line at a character, so a cut right after a word
// showed the blank before the ellipsis ("Science …"): the ellipsis follows the
// last visible character, at every width, one line or more, with markup.
TEST_F(RichTextLayoutTest, TheEllipsisFollowsTheLastVisibleCharacter) {
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Row {
        const char* text;
        int32_t height;
        // Guards against a test that passes without meeting its case: at one of the widths the cut
        // has to fall right behind this word.
        const char* closedUp;  // seen at some width
    } rows[] = {
        {"Science Hour", 40, "Science\xE2\x80\xA6"},
        {"Weather and Travel", 40, "Weather\xE2\x80\xA6"},
        {"<b>Counting</b> Stars", 40, " Counting\xE2\x80\xA6"},  // the tag leaves a blank before
        {"Daybreak News and the weather at nine", 70, "weather\xE2\x80\xA6"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        bool seen = false;
        // Stepping one pixel at a time moves the cut through the text character by character, so
        // the places right after a blank are met too.
        for (int32_t width = 40; width <= 260; ++width) {
            SCOPED_TRACE(width);
            auto layout = kit.Layout(row.text, 20, {0, 0, width, row.height}, 0, 1);
            layout->Draw(*kit.skin.renderer);
            PangoLayout* pango = layout->GetPangoLayout();
            const std::string shown = LastLineShown(pango);
            // A blank directly before the ellipsis is the failure looked for, at each width and
            // not only where closedUp appears.
            EXPECT_EQ(shown.find(" " + ellipsis), std::string::npos) << shown;
            seen = seen || shown.ends_with(row.closedUp);
            int32_t right = 0;
            for (const auto& [key, batch] : layout->GetBatches())
                for (const tm::CachedRect& piece : batch.pieces) right = std::max(right, piece.layoutRect.right);
            EXPECT_LE(right, width + 1) << shown;  // pieces round the ink outwards, as pango's own ellipsis does
        }
        EXPECT_TRUE(seen) << row.closedUp;
    }

    // A text that fits is left alone; laid out again, the whole text comes back.
    auto layout = kit.Layout("Science Hour", 20, {0, 0, 400, 40}, 0, 1);
    layout->GetSize();
    EXPECT_EQ(LastLineShown(layout->GetPangoLayout()), "Science Hour");
}

// A clipped box narrower than the ellipsis (a thin programme tile) showed the
// ellipsis across its edge: such a box shows nothing, in every alignment, and
// the text comes back once the box is wide enough again.
TEST_F(RichTextLayoutTest, ABoxTooNarrowForTheEllipsisShowsNothing) {
    for (int32_t align = 0; align < 3; ++align) {
        SCOPED_TRACE(align);
        // Both flags have to be set by the end. They show that the range of widths runs from boxes
        // that stay empty to boxes that hold the ellipsis alone.
        bool empty = false;
        bool ellipsis = false;
        for (int32_t width = 1; width <= 60; ++width) {
            SCOPED_TRACE(width);
            auto layout = kit.Layout("Director's Cut", 20, {0, 0, width, 40}, align, 1);
            layout->Draw(*kit.skin.renderer);
            // The start values let a layout without pieces pass: left stays at width and right at
            // 0, both within the limits below.
            int32_t left = width;
            int32_t right = 0;
            for (const auto& [key, batch] : layout->GetBatches())
                for (const tm::CachedRect& piece : batch.pieces) {
                    left = std::min(left, piece.layoutRect.left);
                    right = std::max(right, piece.layoutRect.right);
                }
            EXPECT_GE(left, -1);
            EXPECT_LE(right, width + 1);
            const int quads = KeptQuads(*layout);
            empty = empty || quads == 0;
            ellipsis = ellipsis || (quads > 0 && LastLineShown(layout->GetPangoLayout()) == "\xE2\x80\xA6");
            // An empty box also has to measure as 0 wide, so that a caller placing things by the
            // size does not reserve room for hidden text.
            if (quads == 0) EXPECT_EQ(layout->GetSize().x, 0);
        }
        EXPECT_TRUE(empty);
        EXPECT_TRUE(ellipsis);
    }
    // The same layout object is measured at 4 pixels and then widened, so whatever hid the text in
    // the narrow box has to be undone when the bounds change.
    auto layout = kit.Layout("Director's Cut", 20, {0, 0, 4, 40}, 0, 1);
    layout->GetSize();
    layout->SetBounds(0, 0, 400, 40);
    layout->Draw(*kit.skin.renderer);
    EXPECT_EQ(LastLineShown(layout->GetPangoLayout()), "Director's Cut");
}

TEST_F(RichTextLayoutTest, AlignmentsMoveTheLine) {
    int32_t lefts[4] = {};
    for (int32_t align = 0; align < 3; ++align) {
        auto layout = kit.Layout("word", 20, {0, 0, 400, 100}, align);
        layout->Draw(*kit.skin.renderer);
        lefts[align] = layout->GetBatches().begin()->second.pieces[0].layoutRect.left;
    }
    EXPECT_LT(lefts[0], 5);
    // The left aligned start gives the side bearing, and about 20 is taken off for half the word.
    // With a bearing of 2 that is 396 / 2 - 20 = 178, give or take 25.
    EXPECT_NEAR(lefts[1], (400 - 2 * lefts[0]) / 2 - 20, 25);
    // The word is narrower than 70 pixels, so when it ends at the right edge of 400 it starts
    // beyond 330.
    EXPECT_GT(lefts[2], 330);
    // Alignment 3 is checked through pango's own setting and not through positions. The text is
    // long enough to wrap at 150.
    auto justified = kit.Layout("aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp", 20, {0, 0, 150, 400}, 3);
    justified->GetSize();
    EXPECT_TRUE(pango_layout_get_justify(justified->GetPangoLayout()));
}

TEST_F(RichTextLayoutTest, AFullCacheIsLoggedOnceAndDrawGoesOn) {
    // A glyph of this size is more than the cache can take. The failure has to stay inside Draw,
    // and the second Draw must neither throw nor log the line again.
    auto layout = kit.Layout("M", 1400, {0, 0, 3000, 3000});
    LogCapture log;
    EXPECT_NO_THROW(layout->Draw(*kit.skin.renderer));
    EXPECT_NO_THROW(layout->Draw(*kit.skin.renderer));
    EXPECT_EQ(log.Count("E: RichTextLayoutPango::BuildCache: glyph cache full, the text is drawn in part"), 1u)
        << log.Text();
}

TEST_F(RichTextLayoutTest, WithoutAFontNothingIsDrawn) {
    // The layout comes straight from the provider because the kit's helper sets a font, and this
    // test needs a layout without one.
    auto layout = tm::dynamic_pointer_cast<tm::RichTextLayoutPango>(kit.provider->CreateLayout());
    int32_t align = 0;
    layout->SetStyle(nullptr, nullptr, tm::Color(0xFFFFFFFFu), nullptr, nullptr, align, 0);
    // The image tag has an unclosed quote, so broken markup and the missing font are met together.
    layout->SetText(tm::CString::FromUtf8(tm::TDesC8("x<img src=\"a.png>")));
    EXPECT_EQ(layout->GetSize(), (tm::TVec2<int32_t>{0, 0}));
    layout->Draw(*kit.skin.renderer);
    EXPECT_TRUE(layout->GetBatches().empty());
}

TEST_F(RichTextLayoutTest, ReinitLaysOutAndRendersAgain) {
    auto layout = kit.Layout("Hello", 20, {0, 0, 400, 100});
    layout->Draw(*kit.skin.renderer);
    // Taking the context away and giving it back makes both the cache and the layout start over.
    // The layout turns invalid by itself, without a call from the test.
    kit.skin.renderer->SetRenderContext(nullptr);
    kit.skin.renderer->SetRenderContext(kit.skin.gl.context);
    EXPECT_FALSE(layout->IsValid());
    ASSERT_EQ(kit.provider->m_Cache->Pages().size(), 1u);
    layout->Draw(*kit.skin.renderer);
    ASSERT_EQ(layout->GetBatches().size(), 1u);
    // The piece has to lie on the page created after the change. One kept from before would point
    // at a texture the cache has dropped.
    EXPECT_EQ(layout->GetBatches().begin()->second.pieces[0].page, kit.provider->m_Cache->Pages()[0]);
}

TEST_F(RichTextLayoutTest, ATextSetBeforeTheLayoutReachesIt) {
    tm::RichText text;
    text.m_Font = kit.fonts.Create(20);
    // The order matters here: the text is set while the element has no layout yet, so CreateLayout
    // has to hand it over.
    text.SetText(tm::CString::FromUtf8(tm::TDesC8("early & late")));
    RichTextServices services(kit.provider.get());
    text.CreateLayout(&services);
    auto* layout = dynamic_cast<tm::RichTextLayoutPango*>(text.m_Layout.get());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->GetMarkup(), "early &amp; late");
}

// Counts the pixels of the 64x64 target whose red is above 128. Red is enough for white text on
// black, and faint edge pixels are left out.
int LitPixels() {
    int lit = 0;
    for (const Rgba& p : ReadPixels(0, 0, 64, 64)) lit += p.r > 128 ? 1 : 0;
    return lit;
}

TEST_F(RichTextLayoutTest, TheInitializerMakesTheLayoutAndTheDrawerDrawsIt) {
    tm::shared_ptr<tm::RichText> text(new tm::RichText());
    text->m_Font = kit.fonts.Create(20);
    text->m_Color = tm::Color(0xFFFFFFFFu);
    text->m_Text = tm::CString::FromUtf8(tm::TDesC8("Hello"));
    text->m_Rect = tm::TBox2D<float>({0.0f, 0.0f}, {64.0f, 64.0f});
    tm::ClearParams clear;
    clear.Flags = tm::ClearParams::kColor;
    clear.Color = tm::Color(0xFF000000u);

    tm::Camera camera;  // pixels, y down
    camera.m_Type = tm::Camera::kOrtho;
    camera.m_Left = 0.0f, camera.m_Right = 64.0f, camera.m_Top = 0.0f, camera.m_Bottom = 64.0f;
    camera.m_Near = -1.0f, camera.m_Far = 1.0f;
    // The projection is computed from the fields above, so it has to be updated after they are set
    // and before the camera is used.
    camera.UpdateProjection();

    // Without a layout the element is passed over.
    kit.skin.renderer->Clear(clear);
    tm::DrawerVisitor(kit.skin.renderer.get()).Draw(text.get(), 64, 64, &camera, nullptr, nullptr, 1.0f);
    EXPECT_EQ(LitPixels(), 0);

    RichTextServices services(kit.provider.get());
    // The initializer visits the element and creates its layout from the services, the step that
    // was left out of the first draw.
    tm::NodeInitializer initializer(&services);
    text->Accept(initializer);
    ASSERT_TRUE(text->m_Layout);
    // The second clear makes sure that the lit pixels counted below come from this draw alone.
    kit.skin.renderer->Clear(clear);
    tm::DrawerVisitor(kit.skin.renderer.get()).Draw(text.get(), 64, 64, &camera, nullptr, nullptr, 1.0f);
    // A threshold instead of an exact count keeps the test independent of how the font is
    // rasterized.
    EXPECT_GT(LitPixels(), 50);
}

TEST_F(RichTextLayoutTest, TheSizeCalculatorMeasuresThroughTheLayout) {
    tm::RichText text;
    text.m_Font = kit.fonts.Create(20);
    text.m_Text = tm::CString::FromUtf8(tm::TDesC8("a few words that wrap inside the limit"));
    text.m_Rect = tm::TBox2D<float>({10.0f, 5.0f}, {600.0f, 400.0f});
    RichTextServices services(kit.provider.get());
    text.CreateLayout(&services);
    tm::SizeCalculator measure;
    // The limit is much narrower than the element's own rectangle, so a layout that ignored it
    // would wrap at a different width.
    measure.WidthLimit = 120.0f;
    // Measuring runs through the layout already attached to the element, so CreateLayout has to
    // come first.
    text.Accept(measure);
    auto* layout = dynamic_cast<tm::RichTextLayoutPango*>(text.m_Layout.get());
    ASSERT_TRUE(layout);
    // Bounds (left, top, left + limit, bottom): the wrapping width is the limit.
    EXPECT_EQ(pango_layout_get_width(layout->GetPangoLayout()), 120 * PANGO_SCALE);
    const tm::TVec2<int32_t> size = layout->GetSize();
    EXPECT_EQ(measure.Size.x, float(size.x));
    EXPECT_EQ(measure.Size.y, float(size.y));
    // Three lines or more show that the text really wrapped at the limit and that the size above
    // covers all of them.
    EXPECT_GT(pango_layout_get_line_count(layout->GetPangoLayout()), 2);
}

}  // namespace
}  // namespace mirel
