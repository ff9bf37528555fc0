/*
 * Lays out one text with Pango, measures it, draws it into a grayscale pixel view and converts
 * between character positions and pixels. The setters pass their values to the Pango layout or
 * store them, and clear m_Valid when something changed. Update then does the real work once, on
 * the next call that needs the bounds, a drawing or an item rectangle. Pango counts in 1/1024
 * pixel while the fields here are whole pixels, so values are scaled by 1024 on the way in and
 * out.
 */
#include "PangoText/PangoFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <pango/pangoft2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/Exception.h"

namespace mirel::tm {

namespace {

// The single-precision value just below 0.3.
constexpr float kSpacingFactor = 0.29999995f;

}  // namespace

PangoTextLayout::PangoTextLayout(const shared_ptr<PangoFT2Font>& font) : m_Font(font) {
    m_Layout = pango_layout_new(font->GetCache()->GetContext());
    pango_layout_set_alignment(m_Layout, PANGO_ALIGN_LEFT);
    pango_layout_set_justify(m_Layout, FALSE);
    pango_layout_set_font_description(m_Layout, font->GetDescription());
    // Truncated to whole pixels: an ascent of 15.4 and a descent of 4.3 give 19. UpdateSpacing
    // derives its values from this, so it has to run afterwards.
    m_LineHeight = int32_t(font->GetAscent() + font->GetDescent());
    UpdateSpacing();
}

PangoTextLayout::~PangoTextLayout() { g_object_unref(m_Layout); }

void PangoTextLayout::UpdateSpacing() {
    // Truncation with a factor just under 0.3 makes exact multiples fall one lower: a line height
    // of 20 gives 5, not 6.
    const int32_t x = int32_t(float(m_LineHeight) * kSpacingFactor);
    m_LineSpacing = x;
    if (m_Flags & TextFlags::Secure) {
        // Each line box shrinks to the ink of the Latin letters, in whole
        // pixels that still hold it: the baseline lies `ascent` below the
        // box's top and the box is `line height` high.
        const float ascent = m_Font->GetAscent();
        // Both extras are usually negative here. With ascent 15, line height 20, Latin ascent 11
        // and Latin descent 3 they are -4 and -2, which leaves a box of 14 pixels, just the 11 + 3
        // of the ink.
        m_ExtraAbove = int32_t(std::ceil(m_Font->GetLatinAscent() - ascent));
        m_ExtraBelow = int32_t(std::ceil(ascent + m_Font->GetLatinDescent() - float(m_LineHeight)));
    } else {
        // A third goes below and the remainder above, so no pixel is lost in the division: 5
        // splits into 1 below and 4 above.
        m_ExtraBelow = x / 3;
        m_ExtraAbove = x - m_ExtraBelow;
    }
    pango_layout_set_spacing(m_Layout, x * 1024);
}

void PangoTextLayout::SetText(const CString& text) {
    const char16_t* buffer = text.CStr();
    // Compares buffer addresses, not contents, so equal text in a different buffer is laid out
    // again. Both overloads share m_LastBuffer, and each clears the other's stored text.
    if (buffer == m_LastBuffer) return;
    m_LastText = text;
    m_LastTextA = CStringA();
    m_LastBuffer = buffer;
    SetUtf8(CStringA::FromWide(text));
}

void PangoTextLayout::SetText(const CStringA& utf8) {
    const char* buffer = utf8.CStr();
    if (buffer == m_LastBuffer) return;
    m_LastTextA = utf8;
    m_LastText = CString();
    m_LastBuffer = buffer;
    SetUtf8(utf8);
}

void PangoTextLayout::SetUtf8(CStringA utf8) {
    // The flag is read when the text is set, so SetFlags must come before SetText for newlines to
    // turn into spaces.
    if (m_Flags & TextFlags::SingleLine) utf8.ReplaceChar('\n', ' ');
    pango_layout_set_text(m_Layout, utf8.Ptr(), utf8.Length());
    m_Valid = false;
}

void PangoTextLayout::SetSize(int32_t width, int32_t height) {
    if (width == m_WidthLimit && height == m_HeightLimit) return;
    // Only the width is handed to Pango. The height limit is applied in Update, which leaves out
    // lines that do not fit.
    m_HeightLimit = height < 1 ? kNoLimit : height;
    m_WidthLimit = width < 1 ? kNoLimit : width;
    pango_layout_set_width(m_Layout, pango_units_from_double(m_WidthLimit));
    m_Valid = false;
}

void PangoTextLayout::SetFlags(uint32_t flags) {
    if (flags == m_Flags) return;
    // The XOR leaves the bits that differ; only a change of Secure alters the extra space around
    // the lines.
    const bool secureChanged = ((flags ^ m_Flags) & TextFlags::Secure) != 0;
    m_Flags = flags;
    if (secureChanged) UpdateSpacing();
    if (flags & TextFlags::Right)
        pango_layout_set_alignment(m_Layout, PANGO_ALIGN_RIGHT);
    else if (flags & TextFlags::HCenter)
        pango_layout_set_alignment(m_Layout, PANGO_ALIGN_CENTER);
    m_Valid = false;
}

void PangoTextLayout::Update() {
    if (m_Valid) return;
    m_Truncated = false;
    PangoAttrList* attributes = pango_attr_list_new();
    const bool singleLine = (m_Flags & TextFlags::SingleLine) != 0;
    if (singleLine) {
        pango_layout_set_wrap(m_Layout, PANGO_WRAP_CHAR);
        // Two line heights of extra room let glyphs run past the limit, so that the text is cut or
        // faded at the edge instead of ending at the last character that fits. This is redone on
        // each update because SetSize puts the plain limit back.
        pango_layout_set_width(m_Layout, pango_units_from_double(double(m_WidthLimit) + 2.0 * m_LineHeight));
    }
    if (m_Flags & TextFlags::Underline) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    // One step is 102 of 1024 units, just under a tenth of a pixel.
    if (const int32_t spacing = m_Font->GetLetterSpacing())
        pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(spacing * 102));
    pango_layout_set_attributes(m_Layout, attributes);
    pango_attr_list_unref(attributes);
    // Asking for the line count makes Pango lay out the text, so width, wrapping and attributes
    // must be set by now.
    int32_t lines = pango_layout_get_line_count(m_Layout);

    PangoRectangle logical{};
    if (singleLine) {
        if (PangoLayoutLine* line = pango_layout_get_line_readonly(m_Layout, 0))
            pango_layout_line_get_pixel_extents(line, nullptr, &logical);
        // With a limit of 100 and a line height of 20 the layout is 140 wide. A text of 120 stays
        // on one line but exceeds 100, and a text of 200 wraps to a second line; both count as
        // truncated.
        m_Truncated = logical.width > m_WidthLimit || lines > 1;
        lines = 1;
    } else {
        pango_layout_get_pixel_extents(m_Layout, nullptr, &logical);
    }
    const int32_t right = std::min(m_WidthLimit, logical.width);
    // Spacing lies only between lines: with extras of 4 and 1, a line height of 20 and a spacing
    // of 5, two lines take 2 * 25 + 5 = 55.
    const auto totalOf = [this](int32_t n) {
        return n * (m_ExtraAbove + m_LineHeight + m_ExtraBelow) + (n - 1) * m_LineSpacing;
    };
    // The loop further down drops lines from the end until the rest fits, but keeps at least one.
    // With the numbers above, no offset and a height limit of 60, three lines (85) become two
    // (55).
    int32_t total = totalOf(lines);

    int32_t offset = 0;
    if (m_Flags & TextFlags::NoVerticalOffset)
        offset = 0;
    else if (m_Flags & TextFlags::Bottom)
        offset = GetBottomMargin();
    else if (m_Flags & TextFlags::VCenter)
        offset = 0;
    else
        offset = -GetTopMargin();

    while (total - std::abs(offset) > m_HeightLimit && lines > 1) total = totalOf(--lines);

    m_Bounds = TextRect({0, offset}, {right, offset + total});
    m_VisibleLines = lines;
    m_Valid = true;
}

TVec2<int32_t> PangoTextLayout::GetSize() {
    Update();
    TVec2<int32_t> size{m_Bounds.max.x - m_Bounds.min.x, m_Bounds.max.y - m_Bounds.min.y};
    // Takes the margin in the offset off the height again: bounds from -4 to 51 are 55 high, but
    // the reported height is 51.
    if (!(m_Flags & TextFlags::NoVerticalOffset)) {
        if (m_Flags & TextFlags::Bottom)
            size.y -= m_Bounds.min.y;
        else if (!(m_Flags & TextFlags::VCenter))
            size.y += m_Bounds.min.y;
    }
    return size;
}

TextRect PangoTextLayout::GetBounds() {
    Update();
    return m_Bounds;
}

void PangoTextLayout::DrawText(const PixelView& view, const TextRect& rect) {
    Update();
    TMCHECKM(view.Format == 6, "PangoTextLayout can only draw on grayscale surfaces");
    FT_Bitmap bitmap{};
    // A negative size would turn into a huge unsigned one, so it is raised to 0 first. The bitmap
    // only points at the view's pixels, so drawing goes straight into them.
    bitmap.rows = unsigned(std::max(view.Height, 0));
    bitmap.width = unsigned(std::max(view.Width, 0));
    bitmap.pitch = view.Pitch;
    bitmap.buffer = view.Pixels;
    bitmap.num_grays = 255;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;

    PangoRectangle logical{};
    pango_layout_get_pixel_extents(m_Layout, nullptr, &logical);
    int32_t x = rect.min.x;
    // The end of a right-to-left text stays visible.
    if (m_RightToLeft && logical.width > rect.max.x - rect.min.x) x = rect.max.x - logical.width;
    const int32_t y = rect.min.y + m_ExtraAbove;
    if (m_Flags & TextFlags::SingleLine) {
        // The call for a single line expects y at the baseline, hence the added ascent; the call
        // for a whole layout expects the top edge.
        if (PangoLayoutLine* line = pango_layout_get_line_readonly(m_Layout, 0))
            pango_ft2_render_layout_line(&bitmap, line, x, int32_t(float(y) + m_Font->GetAscent()));
    } else {
        pango_ft2_render_layout(&bitmap, m_Layout, x - logical.x, y);
    }

    if ((m_Flags & TextFlags::FadeOut) && m_Truncated && view.Pitch > 0) {
        // Limited to the pitch so that the faded columns stay inside a row. If this is 0 or less,
        // the loop does not run and nothing is divided by it.
        const int32_t d = std::min(m_LineHeight, view.Pitch);
        for (int32_t i = 0; i < d; ++i) {
            // Runs towards the edge where the text is cut: the right one normally, the left one
            // for right-to-left text. The first column keeps its full value and the last keeps
            // 1/d, so with d = 20 a pixel of 255 ends as 12.
            const int32_t column = m_RightToLeft ? d - 1 - i : view.Pitch - d + i;
            for (int32_t row = 0; row < view.Height; ++row) {
                uint8_t& pixel = view.Pixels[size_t(row) * size_t(view.Pitch) + size_t(column)];
                pixel = uint8_t(pixel * (d - i) / d);
            }
        }
    }
}

template <bool kByCluster>
void PangoTextLayout::GetItemRect(int32_t index, TextRect& rect) {
    Update();
    // Index -1 stands for the position before the text and yields an empty-width box in the first
    // line.
    if (index == -1) {
        rect = TextRect({0, m_ExtraAbove}, {0, m_ExtraAbove + m_LineHeight});
        return;
    }
    PangoLayoutIter* iter = pango_layout_get_iter(m_Layout);
    // Pango's iterator only steps forward, so the cost grows with the index. If the text ends
    // first, rect is left unchanged.
    for (int32_t i = 0; i < index; ++i) {
        const gboolean moved = kByCluster ? pango_layout_iter_next_cluster(iter) : pango_layout_iter_next_char(iter);
        if (!moved) {
            pango_layout_iter_free(iter);
            return;
        }
    }
    PangoRectangle item{};
    if (kByCluster)
        pango_layout_iter_get_cluster_extents(iter, nullptr, &item);
    else
        pango_layout_iter_get_char_extents(iter, &item);
    pango_layout_iter_free(iter);
    PangoRectangle layout{};
    pango_layout_get_extents(m_Layout, nullptr, &layout);
    // Measured from the left edge of the text block, which matches DrawText, where logical.x is
    // subtracted.
    const int32_t left = (item.x - layout.x) / 1024;
    const int32_t top = m_ExtraAbove + item.y / 1024;
    rect = TextRect({left, top}, {left + item.width / 1024, top + item.height / 1024});
}

void PangoTextLayout::GetClusterRect(int32_t index, TextRect& rect) { GetItemRect<true>(index, rect); }

void PangoTextLayout::GetCharRect(int32_t index, TextRect& rect) { GetItemRect<false>(index, rect); }

int32_t PangoTextLayout::HitTest(TVec2<float> point) {
    int index = 0;
    int trailing = 0;
    pango_layout_xy_to_index(m_Layout, int(point.x * 1024.0f), int(point.y * 1024.0f), &index, &trailing);
    const char* text = pango_layout_get_text(m_Layout);
    const int32_t length = int32_t(std::strlen(text));
    // Pango returns a byte index, which is turned into a character count. In "éa" the letter a
    // starts at byte 2 but is character 1; a hit on its right half adds a trailing 1 and gives 2.
    const int32_t offset = int32_t(g_utf8_pointer_to_offset(text, text + index)) + trailing;
    return std::clamp(offset, 0, length);
}

// Space between the baseline and the bottom of the line box; Update uses it as the offset for
// Bottom text.
int32_t PangoTextLayout::GetBottomMargin() { return int32_t(float(m_ExtraBelow) + m_Font->GetDescent()); }

}  // namespace mirel::tm
