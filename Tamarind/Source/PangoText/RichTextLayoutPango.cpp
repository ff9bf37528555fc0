/*
 * Turns tagged text with inline images into a pango layout and draws it as textured quads and
 * billboards. The setters record their input and mark the layout stale; SetText also strips the
 * tags, leaving escaped markup and a list of images. Draw and GetSize call UpdateLayout, which
 * hands text, bounds and image shapes to pango. Draw then has BuildCache rasterise the glyph runs
 * into cache pages shared through the provider, and BuildBatchMesh make one mesh per material and
 * page. Pango's shape attributes point into m_Images, so that vector must not be resized or
 * reordered while m_Valid is true.
 */
#include "PangoText/RichTextLayoutPango.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <pango/pangoft2.h>

namespace mirel::tm {

namespace {

constexpr int32_t kPageSize = 1024;

// Rounds up to a multiple of 4: 5 gives 8 and 8 stays 8.
int32_t RaiseTo4(int32_t value) { return (value + 3) & ~3; }

// pango_attr_list_filter's test: the attribute starts at or after the byte index `end` points to.
gboolean StartsAtOrAfter(PangoAttribute* attribute, gpointer end) {
    return attribute->start_index >= *static_cast<const guint*>(end);
}

// The integer after the first `key`: blanks, an optional sign, digits; 0 when
// there are none (a quoted number included) or the key is missing.
int32_t ReadTagNumber(const std::string& tag, const char* key) {
    size_t at = tag.find(key);
    if (at == std::string::npos) return 0;
    at += std::strlen(key);
    while (at < tag.size() && tag[at] != '\0' && std::strchr(" \t\n\v\f\r", tag[at])) ++at;
    bool negative = false;
    if (at < tag.size() && (tag[at] == '+' || tag[at] == '-')) negative = tag[at++] == '-';
    // Capping at INT32_MAX after each digit keeps the next times 10 well inside 64 bits, and the
    // negated value still fits the 32-bit result.
    int64_t value = 0;
    for (; at < tag.size() && std::isdigit(static_cast<unsigned char>(tag[at])); ++at)
        value = std::min<int64_t>(value * 10 + (tag[at] - '0'), INT32_MAX);
    return static_cast<int32_t>(negative ? -value : value);
}

// Bytes the character takes in UTF-8, the unit of pango's text offsets: 0x41 takes 1, 0xE9 takes
// 2, 0x20AC takes 3.
int32_t Utf8Length(uint32_t code) {
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// The length of the character entity at `at` ('&' through ';') and the bytes
// it decodes to in pango's text; 0 when it is not one pango accepts.
size_t EntityAt(const std::string& text, size_t at, int32_t& decoded) {
    // The five names GMarkup knows. Each stands for one ASCII character, hence one decoded byte.
    static const char* const kNamed[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (const char* named : kNamed)
        if (text.compare(at, std::strlen(named), named) == 0) {
            decoded = 1;
            return std::strlen(named);
        }
    if (text.compare(at, 2, "&#") != 0) return 0;
    size_t i = at + 2;
    const bool hex = i < text.size() && text[i] == 'x';  // GMarkup takes no 'X'
    if (hex) ++i;
    uint64_t code = 0;
    const size_t first = i;
    for (; i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                                   : std::isdigit(static_cast<unsigned char>(text[i])));
         ++i) {
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        // c is lower case by now, and digits sort below letters in ASCII, so 'F' becomes 'f' - 'a'
        // + 10 = 15.
        code = code * (hex ? 16 : 10) + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        // Tested after each digit, so code cannot wrap round however many digits follow.
        if (code > 0x10FFFF) return 0;
    }
    // At least one digit and the closing semicolon are required. "&#xE9;" passes and returns
    // length 6 with decoded set to 2.
    if (i == first || i >= text.size() || text[i] != ';') return 0;
    // Pango refuses what is not a valid character.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF ||
        (code < 0x20 && code != 9 && code != 10 && code != 13))
        return 0;
    decoded = Utf8Length(static_cast<uint32_t>(code));
    return i + 1 - at;
}

// Escapes what pango's markup refuses (a bare '&', a '<' that opened no
// tag) and notes each image placeholder's offset in pango's decoded text.
void EscapeMarkup(std::string& text, std::vector<InlineImage>& images) {
    std::string out;
    out.reserve(text.size());
    // The next image to place. Images arrive in ascending position, so one index moving forward
    // serves the whole pass.
    size_t image = 0;
    int32_t decodedOffset = 0;
    for (size_t i = 0; i < text.size();) {
        // Position comes in as an index into the old text and leaves as one into the escaped text.
        // For "A&B " with its image at 3, position becomes 7, because the '&' grew to five bytes,
        // while layoutPosition stays 3, because pango decodes those five back to one.
        while (image < images.size() && images[image].position <= static_cast<int32_t>(i)) {
            images[image].position = static_cast<int32_t>(out.size());
            images[image].layoutPosition = decodedOffset;
            ++image;
        }
        int32_t decoded = 0;
        if (text[i] == '&') {
            const size_t length = EntityAt(text, i, decoded);
            if (length) {
                out.append(text, i, length);
                i += length;
            } else {
                out += "&amp;";
                decoded = 1;
                ++i;
            }
        } else if (text[i] == '<') {
            out += "&lt;";
            decoded = 1;
            ++i;
        } else {
            // Pango's markup parser reads "\r\n" as one line break.
            decoded = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 0 : 1;
            // Multi-byte characters pass through one byte at a time, each adding 1, so
            // decodedOffset counts bytes and not characters.
            out += text[i++];
        }
        decodedOffset += decoded;
    }
    for (; image < images.size(); ++image) {
        images[image].position = static_cast<int32_t>(out.size());
        images[image].layoutPosition = decodedOffset;
    }
    text.swap(out);
}

// Pango hangs a run's shape attribute on its item's extra_attrs. Null means the run is made of
// ordinary glyphs.
PangoAttrShape* FindShape(PangoLayoutRun* run) {
    for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next) {
        auto* attr = static_cast<PangoAttribute*>(a->data);
        if (attr->klass->type == PANGO_ATTR_SHAPE) return reinterpret_cast<PangoAttrShape*>(attr);
    }
    return nullptr;
}


}  // namespace

// The source must stand in double quotes and the numbers must not: src="a.png" width=32 height="8"
// gives width 32 and height 0. UpdateLayout fills a 0 from the texture's size.
InlineImage ParseImageTag(const std::string& tag) {
    InlineImage image;
    const size_t src = tag.find("src=\"");
    if (src != std::string::npos) {
        const size_t begin = src + 5;
        const size_t end = tag.find('"', begin);
        // Without a closing quote there is no source: nothing is drawn.
        if (end != std::string::npos) image.source = tag.substr(begin, end - begin);
    }
    image.width = ReadTagNumber(tag, "width=");
    image.height = ReadTagNumber(tag, "height=");
    return image;
}

// Works in three steps: find the tags, copy the text with each tag replaced by blanks or line
// breaks, then escape the copy. Escaping comes last because the image positions refer to the copy
// and EscapeMarkup has to move them along with the bytes it inserts.
void PreprocessRichText(std::string& text, std::vector<InlineImage>& images) {
    images.clear();
    // Line ends in the source are only blanks between words. A lone "\n" is left in and still
    // breaks the line.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.replace(at, 2, 1, ' ');

    struct Tag {
        size_t start, length;
    };
    std::vector<Tag> tags;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') continue;
        const size_t end = text.find('>', i);
        // An opening bracket that is never closed starts no tag. It stays in the text with all
        // that follows, and EscapeMarkup turns it into an entity.
        if (end == std::string::npos) break;
        tags.push_back({i, end - i + 1});
        i = end;
    }

    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    size_t dropped = 0;
    for (const Tag& tag : tags) {
        out.append(text, copied, tag.start - copied);
        copied = tag.start + tag.length;
        const std::string body = text.substr(tag.start, tag.length);
        if (body.compare(0, 4, "<img") == 0 && body.size() >= 4 && images.size() >= kMaxInlineImages) {
            // An image over the limit still leaves a blank, so the words on either side of it stay
            // apart.
            ++dropped;
            out += ' ';
        } else if (body.compare(0, 4, "<img") == 0 && body.size() >= 4) {
            InlineImage image = ParseImageTag(body);
            // Taken before the blank below is appended, so it is the index of that blank, the byte
            // the image's shape will later cover.
            image.position = static_cast<int32_t>(out.size());
            images.push_back(std::move(image));
            out += ' ';
        } else if ((body.compare(0, 3, "<br") == 0 && body.size() >= 3) || body == "<p>") {
            // For br only the first three characters count, so a self-closing one breaks the line
            // too. A p must match exactly; a closing p ends up as a blank below.
            out += "\n\n";
        } else {
            out += ' ';
        }
    }
    out.append(text, copied, std::string::npos);
    text.swap(out);
    EscapeMarkup(text, images);
    if (dropped)
        TMLOG(LogWarning, "RichTextLayoutPango: ", int64_t(dropped), " images past the ", int64_t(kMaxInlineImages),
              " of one text are left out");
}

// ---- Provider ----

RichTextProviderPango::RichTextProviderPango(const shared_ptr<StyleToMaterialMapper>& mapper,
                                             const shared_ptr<Renderer>& renderer)
    : m_Mapper(mapper), m_Cache(make_shared<RichTextLayoutCache>(renderer, kPageSize, kPageSize)) {}

RichTextProviderPango::~RichTextProviderPango() = default;

// The new layout takes over the provider's mapper and cache, so all layouts made here place their
// glyphs in the same pages.
shared_ptr<RichTextLayout> RichTextProviderPango::CreateLayout() {
    return shared_ptr<RichTextLayout>(new RichTextLayoutPango(*this));
}

// ---- Layout ----

bool RichTextLayoutPango::BatchKey::operator<(const BatchKey& other) const {
    // Batches with the same core sort next to each other, and within them those with the same
    // texture. The image index comes last and keeps two images with one material apart as separate
    // batches.
    const MaterialCore* a = material ? material->m_Core.get() : nullptr;
    const MaterialCore* b = other.material ? other.material->m_Core.get() : nullptr;
    if (a != b) return a < b;
    if (texture.get() != other.texture.get()) return texture.get() < other.texture.get();
    if (material.get() != other.material.get()) return material.get() < other.material.get();
    return image < other.image;
}

RichTextLayoutPango::RichTextLayoutPango(RichTextProviderPango& provider)
    : m_Mapper(provider.m_Mapper), m_Cache(provider.m_Cache) {
    // Told by the renderer of the glyph pages when its context is rebuilt.
    if (m_Cache && m_Cache->GetRenderer()) m_Cache->GetRenderer()->AddResource(this);
}

RichTextLayoutPango::~RichTextLayoutPango() {
    // The cache is shared with the provider's other layouts, so this text's pieces have to be
    // handed back before the layout goes away.
    ReleasePieces();
    if (m_Layout) g_object_unref(m_Layout);
}

// Uses the first font, the color, the alignment and the clip flag; the other parameters are
// ignored. A font that is not a pango font leaves m_Layout null, and then UpdateLayout reports a
// zero size and BuildCache produces nothing.
void RichTextLayoutPango::SetStyle(const shared_ptr<Font>& font, const shared_ptr<Font>&, Color color,
                                   const shared_ptr<Material>&, const shared_ptr<Material>&, int32_t& alignment,
                                   int32_t clip) {
    m_Font = dynamic_pointer_cast<PangoFT2Font>(font);
    m_Color = color;
    if (m_Layout) {
        g_object_unref(m_Layout);
        m_Layout = nullptr;
    }
    if (m_Font && m_Font->GetCache() && m_Font->GetCache()->GetContext()) {
        m_Layout = pango_layout_new(m_Font->GetCache()->GetContext());
        pango_layout_set_font_description(m_Layout, m_Font->GetDescription());
    } else {
        TMLOG(LogError, "RichTextLayoutPango::SetStyle: no pango font; nothing is drawn");
    }
    m_TextMaterial = m_Mapper ? m_Mapper->GetColorMaterial(color) : nullptr;
    m_Alignment = alignment;
    m_Clip = clip;
    m_Valid = false;
}

void RichTextLayoutPango::SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Unchanged bounds keep the finished pieces. Any change, even a plain move, rebuilds them,
    // because meshes and billboards store positions with m_Left and m_Top already added.
    if (left == m_Left && top == m_Top && right == m_Right && bottom == m_Bottom) return;
    m_Left = left;
    m_Top = top;
    m_Right = right;
    m_Bottom = bottom;
    m_Valid = false;
}

void RichTextLayoutPango::SetText(const CString& text) {
    const CStringA utf8 = CStringA::FromWide(text);
    m_Markup.assign(utf8.Ptr(), static_cast<size_t>(utf8.Length()));
    // A new text looks its pictures up afresh, including sources that had no material the last
    // time.
    m_ImageMaterials.clear();
    PreprocessRichText(m_Markup, m_Images);
    m_Valid = false;
}

// Looks each source up once per text. A null result is stored too, so a missing picture is not
// asked for again. The reference points into the map and ends when SetText clears it.
const shared_ptr<Material>& RichTextLayoutPango::ImageMaterial(const std::string& source) {
    const auto found = m_ImageMaterials.find(source);
    if (found != m_ImageMaterials.end()) return found->second;
    shared_ptr<Material> material = m_Mapper ? m_Mapper->GetImageMaterial(TDesC8(source.c_str())) : nullptr;
    return m_ImageMaterials.emplace(source, std::move(material)).first->second;
}

TVec2<int32_t> RichTextLayoutPango::GetSize() {
    UpdateLayout();
    return m_Size;
}

// Clearing m_Valid is what matters: the next UpdateLayout then releases the pieces and batches, so
// meshes and textures from before the rebuild are not drawn again.
void RichTextLayoutPango::Reinit() {
    m_PiecesBuilt = false;
    m_Valid = false;
}

void RichTextLayoutPango::UpdateLayout() {
    if (m_Valid) return;
    ReleasePieces();
    // Set before the work, so a layout without a pango font settles on size zero instead of being
    // tried again on each call.
    m_Valid = true;
    if (!m_Layout) {
        m_Size = {};
        return;
    }
    // The old shape attributes point into m_Images, which SetText may have refilled, so they go
    // before the new markup is laid out.
    pango_layout_set_attributes(m_Layout, nullptr);
    pango_layout_set_markup(m_Layout, m_Markup.c_str(), static_cast<int>(m_Markup.size()));
    // Bounds are in pixels and pango's units are 1/1024 of a pixel: 200 pixels become 204800.
    pango_layout_set_width(m_Layout, (m_Right - m_Left) * PANGO_SCALE);
    // A clipped text that does not fit its bounds ends with an ellipsis on
    // its last whole line rather than being cut off.
    const int32_t height = m_Bottom - m_Top;
    pango_layout_set_ellipsize(m_Layout, m_Clip && height > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    // Set on both paths, because EndAtFirstOverflowingLine may have left a smaller height from an
    // earlier pass. The value -1 is pango's default and sets no limit in units.
    pango_layout_set_height(m_Layout, m_Clip && height > 0 ? height * PANGO_SCALE : -1);
    switch (m_Alignment) {
        case 0: pango_layout_set_alignment(m_Layout, PANGO_ALIGN_LEFT); break;
        case 1: pango_layout_set_alignment(m_Layout, PANGO_ALIGN_CENTER); break;
        case 2: pango_layout_set_alignment(m_Layout, PANGO_ALIGN_RIGHT); break;
        // Justify is a separate switch from alignment. It does not leak into another style, since
        // SetStyle starts with a new PangoLayout.
        case 3: pango_layout_set_justify(m_Layout, TRUE); break;
        default: break;
    }

    if (!m_Images.empty()) {
        PangoAttrList* list = pango_layout_get_attributes(m_Layout);
        // The list belongs to the layout, so the shapes go into a copy. The layout takes its own
        // reference when the copy is set, and the one held here is dropped afterwards.
        list = list ? pango_attr_list_copy(list) : pango_attr_list_new();
        PangoLayoutIter* iter = pango_layout_get_iter(m_Layout);
        for (InlineImage& image : m_Images) {
            // One missing side is taken from the texture and the given side is kept: width 32
            // without a height, on a 64 by 48 texture, becomes 32 by 48. If no texture size can be
            // had, both sides become 0 and BuildCache skips the run for its zero width.
            if (image.width == 0 || image.height == 0) {
                image.material = ImageMaterial(image.source);
                TVec2<int32_t> size;
                if (image.material && image.material->GetTextureSize(size)) {
                    if (image.width == 0) image.width = size.x;
                    if (image.height == 0) image.height = size.y;
                } else {
                    image.width = image.height = 0;
                }
            }
            // The text's numbers and the picture's size, bounded before pango's units multiply them.
            image.width = std::clamp(image.width, 0, kMaxInlineImageSide);
            // A negative number is not 0, so it skips the lookup above and becomes 0 here.
            image.height = std::clamp(image.height, 0, kMaxInlineImageSide);
            // Walks forward only. That is enough because the images are in text order, and the
            // walk also stops at the end of the text.
            while (pango_layout_iter_get_index(iter) < image.layoutPosition && pango_layout_iter_next_char(iter)) {
            }
            PangoRectangle line;
            pango_layout_iter_get_line_extents(iter, nullptr, &line);
            const int baseline = pango_layout_iter_get_baseline(iter);
            // PANGO_SCALE is 1024, so height times 512 is half the image's height in pango units:
            // 20 pixels give 10240, which is 10 pixels. The rectangle is relative to the baseline,
            // with y growing downwards.
            PangoRectangle shape{0, line.height / 2 - baseline - image.height * 512, image.width * PANGO_SCALE,
                                 image.height * PANGO_SCALE};
            // Without copy and destroy functions, pango passes this pointer along unchanged, also
            // to copies of the attribute. BuildCache reads it back and derives the image's index
            // from it.
            PangoAttribute* attr = pango_attr_shape_new_with_data(&shape, &shape, &image, nullptr, nullptr);
            // Covers exactly the one-byte blank that PreprocessRichText left for the image, so the
            // shape takes the place of that blank.
            attr->start_index = static_cast<guint>(image.layoutPosition);
            attr->end_index = static_cast<guint>(image.layoutPosition + 1);
            pango_attr_list_insert(list, attr);
        }
        pango_layout_iter_free(iter);
        pango_layout_set_attributes(m_Layout, list);
        pango_attr_list_unref(list);
    }

    PangoLayoutIter* iter = pango_layout_get_iter(m_Layout);
    PangoRectangle first;
    pango_layout_iter_get_line_extents(iter, nullptr, &first);
    pango_layout_iter_free(iter);
    pango_layout_set_spacing(m_Layout, static_cast<int>(std::trunc((m_LineSpacing - 1.0f) * first.height)));
    if (m_Clip && height > 0) {
        // The order matters: the first call can bring in an ellipsis, the second moves it up to
        // the text, and the third judges the width that results.
        EndAtFirstOverflowingLine();
        CloseUpEllipsis();
        DropTextWiderThanBounds();
    }
    pango_layout_get_pixel_size(m_Layout, &m_Size.x, &m_Size.y);
}

void RichTextLayoutPango::EndAtFirstOverflowingLine() {
    // A word wider than the bounds cannot wrap: its line becomes the last
    // one, ellipsized, instead of running out of the box. The height ends at
    // that line's bottom: pango leaves a paragraph's only line whole under a
    // line count, and under a height with room for more lines.
    const int width = (m_Right - m_Left) * PANGO_SCALE;
    PangoLayoutIter* iter = pango_layout_get_iter(m_Layout);
    int bottom = -1;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        // A line exactly as wide as the bounds still fits. If none is wider, bottom stays -1 and
        // the height set by UpdateLayout stands.
        if (logical.width > width) {
            bottom = logical.y + logical.height;
            break;
        }
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    // The line extents are already in pango units, as the height is, so nothing is scaled here.
    if (bottom > 0) pango_layout_set_height(m_Layout, bottom);
}

void RichTextLayoutPango::CloseUpEllipsis() {
    if (!pango_layout_is_ellipsized(m_Layout)) return;
    PangoLayoutLine* line = pango_layout_get_line_readonly(m_Layout, pango_layout_get_line_count(m_Layout) - 1);
    if (!line) return;
    // The ellipsis run stands for the text it replaced: the cut is where that begins.
    int cut = -1;
    for (GSList* run = line->runs; run; run = run->next) {
        const PangoItem* item = static_cast<PangoGlyphItem*>(run->data)->item;
        if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) cut = item->offset;
    }
    const char* text = pango_layout_get_text(m_Layout);
    // Covers a line without an ellipsis run, where cut is still -1, and an ellipsis that opens its
    // line, with no text before it to close up to.
    if (cut <= line->start_index) return;
    int kept = cut;
    // Steps back by whole UTF-8 characters and stops at the start of the line. In "Hello big
    // world" cut at byte 10, the blank at 9 goes and kept is 9, which gives "Hello big" and the
    // ellipsis. Image placeholders are blanks too, so they are passed over in the same way.
    while (kept > line->start_index) {
        const char* previous = g_utf8_prev_char(text + kept);
        if (!g_unichar_isspace(g_utf8_get_char(previous))) break;
        kept = int(previous - text);
    }
    if (kept == cut) return;

    // The visible text without its trailing blanks, then the ellipsis; the
    // attributes of what was cut away go, those running on style the ellipsis.
    std::string shortened(text, size_t(kept));
    shortened += "\xE2\x80\xA6";
    PangoAttrList* attributes = pango_layout_get_attributes(m_Layout);
    PangoAttrList* remaining = attributes ? pango_attr_list_copy(attributes) : pango_attr_list_new();
    // Attributes starting at kept or later belonged to removed text. Left in, they would land on
    // the ellipsis, whose three bytes now begin at that index; a shape there would replace it with
    // an image.
    guint end = guint(kept);
    if (PangoAttrList* dropped = pango_attr_list_filter(remaining, &StartsAtOrAfter, &end))
        pango_attr_list_unref(dropped);
    // The pointer in text belongs to the layout and must not be used after this call; shortened
    // holds its own copy.
    pango_layout_set_text(m_Layout, shortened.c_str(), int(shortened.size()));
    pango_layout_set_attributes(m_Layout, remaining);
    pango_attr_list_unref(remaining);
}

void RichTextLayoutPango::DropTextWiderThanBounds() {
    // Pango keeps the ellipsis of an ellipsized line even where it is wider
    // than the bounds, and it would be drawn across their edge.
    if (!pango_layout_is_ellipsized(m_Layout)) return;
    PangoRectangle logical;
    pango_layout_get_extents(m_Layout, nullptr, &logical);
    // Both edges are tested, because a centered or right-aligned line that is too wide starts left
    // of 0.
    if (logical.x >= 0 && logical.x + logical.width <= (m_Right - m_Left) * PANGO_SCALE) return;
    pango_layout_set_attributes(m_Layout, nullptr);
    pango_layout_set_text(m_Layout, "", 0);
}

void RichTextLayoutPango::BuildCache() {
    if (m_PiecesBuilt) return;
    // Set before the work, so a build stopped by a full cache is not repeated on each Draw.
    // ReleasePieces clears it.
    m_PiecesBuilt = true;
    if (!m_Layout || !m_Cache) return;
    shared_ptr<CachePage> hint;
    PangoLayoutIter* iter = pango_layout_get_iter(m_Layout);
    try {
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
            // Pango reports a null run at the end of each line. In this do-while loop, continue
            // still goes through the condition and so moves on to the next run.
            if (!run) continue;
            PangoRectangle ink, logical;
            pango_layout_iter_get_run_extents(iter, &ink, &logical);
            if (logical.width == 0) continue;
            if (PangoAttrShape* shape = FindShape(run)) {
                auto* image = static_cast<InlineImage*>(shape->data);
                shared_ptr<Material> material = image->material;
                // UpdateLayout looks a material up only when a side was missing, so an image with
                // both sides given gets its material here.
                if (!material && !image->source.empty()) material = ImageMaterial(image->source);
                if (!material) continue;  // no source: nothing to draw
                const int32_t x0 = ink.x / PANGO_SCALE, y0 = ink.y / PANGO_SCALE;
                const int32_t x1 = x0 + ink.width / PANGO_SCALE, y1 = y0 + ink.height / PANGO_SCALE;
                // The null texture marks an image batch, which Draw renders without setting a
                // sampler.
                BatchKey key{material, nullptr, int32_t(image - m_Images.data())};
                if (m_Batches.count(key)) continue;
                auto billboard = make_shared<Billboard>();
                // Placed like the glyphs: relative to the bounds.
                billboard->m_Box = TBox3D<float>({float(x0 + m_Left), float(y0 + m_Top), 0.0f},
                                                 {float(x1 + m_Left), float(y1 + m_Top), 0.0f});
                m_Batches[key].geometry = billboard;
                continue;
            }
            if (!m_TextMaterial) continue;
            // Whole pixels that hold all of the ink (truncating would cut
            // antialiased edges off and let them spill into the margin).
            PangoRectangle pixels = ink;
            pango_extents_to_pixels(&pixels, nullptr);
            const int32_t W = pixels.width, H = pixels.height;
            const int baseline = pango_layout_iter_get_baseline(iter);
            // Leaves room for a one-pixel margin on either side of a page. A run 2500 pixels wide
            // is cut into pieces of 1022, 1022 and 456; a run without ink has W = 0 and allocates
            // nothing.
            const int32_t maxPiece = kPageSize - 2;
            for (int32_t D = 0; D < W; D += maxPiece) {
                const int32_t l = std::min(maxPiece, W - D);
                shared_ptr<CachedRect> piece = m_Cache->Allocate(hint, l + 2, H + 2);
                // Offers the last piece's page to the next Allocate. Pieces on one page share a
                // texture and therefore a batch.
                hint = piece->page;
                piece->layoutRect.left = pixels.x + D;
                piece->layoutRect.top = pixels.y;
                piece->layoutRect.right = piece->layoutRect.left + l;
                piece->layoutRect.bottom = piece->layoutRect.top + H;
                piece->baseline = PANGO_PIXELS(baseline);

                const int32_t pitch = RaiseTo4(l + 2);
                // Starts from zeros, so bytes that no glyph touches stay blank, the margin
                // included.
                m_Scratch.assign(size_t(pitch) * size_t(H + 2), 0);
                FT_Bitmap bitmap{};
                bitmap.rows = static_cast<unsigned>(H + 2);
                bitmap.width = static_cast<unsigned>(pitch);
                bitmap.pitch = pitch;
                bitmap.buffer = m_Scratch.data();
                bitmap.num_grays = 255;
                bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
                // The origin is shifted so that layout pixel pixels.x + D falls on bitmap column
                // 1, just inside the margin. With pixels.x = 10, D = 0 and logical.x = 12288 (12
                // pixels), x is 12288 - 10240 + 1024 = 3072, or column 3, and ink two pixels left
                // of the origin lands on column 1. The same goes for rows.
                pango_ft2_render_transformed(&bitmap, nullptr, run->item->analysis.font, run->glyphs,
                                             logical.x - D * PANGO_SCALE - pixels.x * PANGO_SCALE + PANGO_SCALE,
                                             baseline - pixels.y * PANGO_SCALE + PANGO_SCALE);
                if (piece->texture)
                    piece->texture->UpdateRect(0, piece->textureRect.left, piece->textureRect.top, pitch, H + 2,
                                               m_Scratch.data());
                // Moved inside the margin only after the upload, which needed the outer corner.
                // The quad then samples just the area that layoutRect covers.
                piece->textureRect = {piece->textureRect.left + 1, piece->textureRect.top + 1,
                                      piece->textureRect.right - 1, piece->textureRect.bottom - 1};
                piece->material = m_TextMaterial;
                m_Batches[BatchKey{m_TextMaterial, piece->texture}].pieces.push_back(*piece);
            }
        } while (pango_layout_iter_next_run(iter));
    } catch (const Exception&) {
        // A full glyph cache: draw what fits rather than failing every frame.
        if (!m_CacheFullLogged)
            TMLOG(LogError, "RichTextLayoutPango::BuildCache: glyph cache full, the text is drawn in part");
        // Later rebuilds do not repeat the message. Pieces stored before the exception stay in
        // m_Batches and are drawn.
        m_CacheFullLogged = true;
    }
    pango_layout_iter_free(iter);
}

void RichTextLayoutPango::BuildBatchMesh(Renderer& renderer, Batch& batch) {
    // The bottom edge takes the lines that do not fit; a line whose baseline
    // lies inside keeps its descenders, which may hang below the edge.
    const int32_t m = m_Bottom - m_Top;
    const auto crosses = [m](const CachedRect& piece) { return piece.layoutRect.bottom > m && piece.baseline > m; };
    // With clipping, u is the top of the highest piece that crosses the edge, or the edge itself
    // if none does. For a height of 100, a piece from 90 to 112 with its baseline at 106 crosses
    // and u is 90. One from 70 to 104 with its baseline at 96 does not; its middle, 87, lies above
    // u, so it is drawn whole.
    int32_t u = m;
    if (m_Clip) {
        bool crossing = false;
        for (const CachedRect& piece : batch.pieces)
            if (crosses(piece) && (!crossing || piece.layoutRect.top < u)) {
                u = piece.layoutRect.top;
                crossing = true;
            }
    }
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    int32_t kept = 0;
    for (const CachedRect& original : batch.pieces) {
        CachedRect piece = original;
        if (piece.layoutRect.top > m) continue;
        if (m_Clip && (piece.layoutRect.top + piece.layoutRect.bottom) / 2 >= u) continue;
        // Stops before a quad would take the mesh past its vertex limit; the remaining pieces are
        // not drawn.
        if (kept * 4 + 4 > Mesh::kMaxVertices) break;
        if (crosses(piece)) {
            // Reached only without clipping, since with it a crossing piece's middle is never
            // above u. Texture and layout are cut by the same amount so the glyphs are not
            // squeezed: a bottom of 112 against an edge of 100 takes 12 rows off both.
            piece.textureRect.bottom -= piece.layoutRect.bottom - m;
            piece.layoutRect.bottom = m;
        }
        const float tw = piece.texture ? float(piece.texture->m_Width) : 1.0f;
        const float th = piece.texture ? float(piece.texture->m_Height) : 1.0f;
        const float x0 = float(piece.layoutRect.left + m_Left), x1 = float(piece.layoutRect.right + m_Left);
        const float y0 = float(piece.layoutRect.top + m_Top), y1 = float(piece.layoutRect.bottom + m_Top);
        const float u0 = piece.textureRect.left / tw, u1 = piece.textureRect.right / tw;
        const float v0 = piece.textureRect.top / th, v1 = piece.textureRect.bottom / th;
        // Four corners from the top left, clockwise on screen, each with x, y, z, u and v. These
        // five floats make the 20 bytes used for the stride and the buffer size below, so the
        // numbers have to change together.
        const float quad[] = {x0, y0, 0, u0, v0, x1, y0, 0, u1, v0, x1, y1, 0, u1, v1, x0, y1, 0, u0, v1};
        vertices.insert(vertices.end(), std::begin(quad), std::end(quad));
        // Index of the quad's first vertex. The third quad starts at 8 and gets 8, 9, 10, 10, 11,
        // 8.
        const uint16_t k = static_cast<uint16_t>(kept * 4);
        for (uint16_t i : {0, 1, 2, 2, 3, 0}) indices.push_back(static_cast<uint16_t>(k + i));
        ++kept;
    }
    if (kept == 0) {
        // Tells Draw that there is nothing to show, so it does not try to build this mesh again
        // each frame.
        batch.empty = true;
        return;
    }
    auto mesh = make_shared<Mesh>();
    mesh->m_PrimitiveType = int32_t(PrimitiveType::TriangleList);
    auto stream = make_shared<VertexStream>();
    stream->m_SoV = 20;
    stream->m_Last = kept * 4;
    stream->m_Buffer = renderer.CreateVertexBuffer(kept * 4 * 20, 0);
    if (stream->m_Buffer) stream->m_Buffer->Write(vertices.data(), 0, kept * 4 * 20);
    mesh->m_Streams.push_back(stream);
    mesh->m_VertexDeclaration = renderer.CreateVertexDeclaration(PositionTexcoordElements());
    mesh->m_Indices = make_shared<IndexStream>();
    mesh->m_Indices->m_Number = kept * 6;
    mesh->m_Indices->m_Buffer = renderer.CreateIndexBuffer(kept * 6 * 2, 0);
    if (mesh->m_Indices->m_Buffer) mesh->m_Indices->m_Buffer->Write(indices.data(), 0, kept * 6 * 2);
    batch.geometry = mesh;
}

void RichTextLayoutPango::Draw(Renderer& renderer) {
    UpdateLayout();
    // Must follow UpdateLayout, which releases the old pieces when the layout was stale and so
    // makes BuildCache run again.
    BuildCache();
    for (auto& [key, batch] : m_Batches) {
        if (!key.material) continue;
        if (key.texture) {
            if (!batch.geometry && !batch.empty) BuildBatchMesh(renderer, batch);
            if (batch.empty || batch.pieces.empty() || !batch.geometry) continue;
            // Set before each draw, because the batches of several pages share the one text
            // material.
            key.material->SetUniform("sampler", shared_ptr<Texture>(key.texture));
            renderer.DrawGeo(batch.geometry, *key.material);
        } else if (batch.geometry) {
            renderer.DrawGeo(batch.geometry, *key.material);
        }
    }
}

void RichTextLayoutPango::ReleasePieces() {
    // Cleared before the early return, so a text that produced no batches is built again too.
    m_PiecesBuilt = false;
    if (m_Batches.empty()) return;
    for (auto& [key, batch] : m_Batches)
        for (CachedRect& piece : batch.pieces)
            if (m_Cache) m_Cache->Free(piece);
    // The batch keys hold pointers to the page textures, so they are dropped before the cache
    // compacts.
    m_Batches.clear();
    if (m_Cache) m_Cache->Compact();
}

}  // namespace mirel::tm
