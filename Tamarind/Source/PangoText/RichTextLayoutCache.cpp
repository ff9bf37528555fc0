/*
 * Hands out rectangular pieces of texture pages. A page is cut from top to bottom into lines, and
 * each line from left to right into slots, with its free segments kept in a map ordered by left
 * edge. Allocate tries the hinted page, then the existing pages, then a new one. Free gives a slot
 * back and notes its line and page, and Compact later joins neighbouring free segments in just
 * those lines.
 */
#include "PangoText/RichTextLayoutCache.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"

#include <cmath>

namespace mirel::tm {

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
int32_t RaiseTo4(int32_t value) { return (value + 3) & ~3; }

}  // namespace

// Best fit: takes the narrowest free segment that is wide enough, which saves the wide ones for
// wide pieces. On failure slot is left unchanged.
bool CacheLine::TryAllocate(int32_t slotWidth, CacheBox& slot) {
    auto best = freeSegments.end();
    for (auto it = freeSegments.begin(); it != freeSegments.end(); ++it) {
        const int32_t width = it->second.Width();
        // Strictly narrower only, so the leftmost of equal widths stays.
        if (width >= slotWidth && (best == freeSegments.end() || width < best->second.Width())) best = it;
    }
    if (best == freeSegments.end()) return false;
    // Copied because erasing the entry ends the life of what the iterator points to.
    const CacheBox segment = best->second;
    freeSegments.erase(best);
    slot = {segment.left, segment.top, segment.left + slotWidth, segment.top + lineHeight};
    usedSlots[slot.left] = slot;
    // The unused right part goes back as a free segment: a slot of 24 cut from 0..100 leaves
    // 24..100. An exact fit leaves nothing.
    if (segment.Width() > slotWidth)
        freeSegments[slot.right] = {slot.right, segment.top, segment.right, segment.top + lineHeight};
    return true;
}

void CacheLine::MergeFreeSegments() {
    if (freeSegments.size() < 2) return;
    auto previous = freeSegments.begin();
    // After a merge, previous stays where it is, so whole runs join in a single pass: 0..8, 8..20
    // and 20..32 become 0..32.
    for (auto it = std::next(previous); it != freeSegments.end();) {
        if (it->second.left == previous->second.right) {
            previous->second.right = it->second.right;
            previous->second.bottom = it->second.bottom;
            it = freeSegments.erase(it);
        } else {
            previous = it++;
        }
    }
}

CachePage::CachePage(const shared_ptr<Texture2D>& pageTexture) : texture(pageTexture) {
    if (texture)
        freeBand = {0, 0, static_cast<int32_t>(texture->m_Width), static_cast<int32_t>(texture->m_Height)};
}

shared_ptr<CacheLine> CachePage::AddLine(int32_t height) {
    // Adds some slack so that slightly taller pieces can share the line, then rounds down to a
    // multiple of 4: a height of 20 gives 27, then 24. The added 3 makes up for the rounding, so
    // the line is not lower than the piece.
    int32_t lineHeight = static_cast<int32_t>(std::trunc(height * 1.2 + 3.0)) & ~3;
    const int32_t room = freeBand.Height();
    // Near the bottom of the page the slack is given up: with 20 pixels of room a piece of 20
    // still gets a line.
    if (room < lineHeight) lineHeight = RaiseTo4(height);
    if (room < lineHeight || lineHeight <= 0) return nullptr;
    const int32_t top = freeBand.top;
    freeBand.top += lineHeight;
    auto line = make_shared<CacheLine>(lineHeight);
    line->freeSegments[freeBand.left] = {freeBand.left, top, freeBand.right, top + lineHeight};
    lines.emplace(lineHeight, line);
    return line;
}

bool CachePage::TryAllocate(CachedRect& piece, int32_t width, int32_t height) {
    const int32_t slotWidth = RaiseTo4(width);
    // Keeps low pieces out of much higher lines. A height of 20 accepts lines from 20 up to, but
    // not including, 28.
    const float limit = static_cast<float>(height) * 1.4f;
    CacheBox slot;
    shared_ptr<CacheLine> taken;
    for (auto it = lines.lower_bound(height); it != lines.end() && static_cast<float>(it->first) < limit; ++it) {
        if (it->second->TryAllocate(slotWidth, slot)) {
            taken = it->second;
            break;
        }
    }
    // No existing line had a suitable height and a free segment, so a new one is cut from the free
    // band.
    if (!taken) {
        shared_ptr<CacheLine> line = AddLine(height);
        if (!line || !line->TryAllocate(slotWidth, slot)) return false;
        taken = line;
    }
    piece.line = taken;
    piece.page = share<CachePage>(this);
    piece.texture = texture;
    piece.slot = slot;
    // The slot has the rounded width, the texture rectangle the requested one: a width of 21 takes
    // a slot of 24.
    piece.textureRect = {slot.left, slot.top, slot.left + width, slot.top + height};
    return true;
}

RichTextLayoutCache::RichTextLayoutCache(const shared_ptr<Renderer>& renderer, int32_t pageWidth,
                                         int32_t pageHeight)
    : m_Renderer(renderer), m_PageWidth(pageWidth), m_PageHeight(pageHeight) {
    if (m_Renderer) m_Renderer->AddResource(this);
    CreatePage();
}

RichTextLayoutCache::~RichTextLayoutCache() = default;

// The height must be positive, while a width of 0 is accepted. Failure is logged and ends in
// ThrowCheck; no empty piece is returned.
shared_ptr<CachedRect> RichTextLayoutCache::Allocate(const shared_ptr<CachePage>& hint, int32_t width,
                                                     int32_t height) {
    auto piece = make_shared<CachedRect>();
    if (width >= 0 && height > 0) {
        if (hint && hint->TryAllocate(*piece, width, height)) return piece;
        for (const shared_ptr<CachePage>& page : m_Pages)
            if (page->TryAllocate(*piece, width, height)) return piece;
        shared_ptr<CachePage> page = CreatePage();
        if (page && page->TryAllocate(*piece, width, height)) return piece;
    }
    TMLOG(1, "RichTextLayoutCache::Allocate: FAIL, size=", width, "x", height, " nPages=",
          static_cast<int>(m_Pages.size()));
    ::mirel::tm::tm_private::ThrowCheck("Tamarind/Source/PangoText/RichTextLayoutCache", __LINE__, __func__,
                                        "TMCHECKM: RichTextLayoutCache::Allocate: FAIL");
}

shared_ptr<CachePage> RichTextLayoutCache::CreatePage() {
    shared_ptr<Texture2D> texture;
    if (m_Renderer)
        texture = m_Renderer->CreateTexture(m_PageWidth, m_PageHeight, PixelFormat(SPF_A8), 0,
                                            m_Renderer->GetDefaultTextureParameters());
    auto page = make_shared<CachePage>(texture);
    // Without a texture the page could not take its size from one, so the band is set here and
    // allocation works without a renderer too.
    if (!texture) page->freeBand = {0, 0, m_PageWidth, m_PageHeight};
    m_Pages.push_back(page);
    TMLOG(3, "RichTextLayoutCache::CreatePage: created ", m_PageWidth, "x", m_PageHeight,
          " texture, nPages=", static_cast<int>(m_Pages.size()));
    return page;
}

void RichTextLayoutCache::Free(CachedRect& piece) {
    if (!piece.line || !piece.page) return;
    CacheLine& line = *piece.line;
    // Slots are keyed by left edge, so the search starts at the piece's own slot.
    auto used = line.usedSlots.lower_bound(piece.slot.left);
    if (used != line.usedSlots.end()) line.usedSlots.erase(used);
    // The slot can be used again at once, but only for pieces up to its own width. Two
    // neighbouring free slots of 24 cannot take a piece of 40 until Compact has joined them.
    line.freeSegments[piece.slot.left] = piece.slot;
    piece.page->linesWithFreedSpace.insert(piece.line);
    m_PagesWithFreedSpace.insert(piece.page);
}

void RichTextLayoutCache::Compact() {
    for (const shared_ptr<CachePage>& page : m_PagesWithFreedSpace) {
        for (const shared_ptr<CacheLine>& line : page->linesWithFreedSpace) line->MergeFreeSegments();
        // Cleared so that the next run visits only lines that had slots freed since.
        page->linesWithFreedSpace.clear();
    }
    m_PagesWithFreedSpace.clear();
}

void RichTextLayoutCache::Reinit() {
    // Pieces still in use hold their own pointers to line, page and texture, so these outlive the
    // list.
    m_Pages.clear();
    m_PagesWithFreedSpace.clear();
    CreatePage();
}

}  // namespace mirel::tm
