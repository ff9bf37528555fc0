#pragma once
// tm::RichTextLayoutCache: hands out rectangles of a few large A8 textures
// (pages) for the glyph pieces that rich-text layouts render once, takes them
// back and merges freed space. A page fills from the top with lines of fixed
// height; a line fills from the left with slots of widths in steps of 4.
//
//     tm::shared_ptr<tm::RichTextLayoutCache> cache = tm::make_shared<tm::RichTextLayoutCache>(renderer);
//     tm::shared_ptr<tm::CachedRect> piece = cache->Allocate(nullptr, 50, 20);   // slot (0, 0, 52, 24)
//     cache->Free(*piece); cache->Compact();
//
// Main thread only, with the renderer that owns the page textures.

#include "Core/Referenced.h"
#include "Graphics/LinkedObject.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace mirel::tm {

class CacheLine;
class CachePage;
class Renderer;

struct CacheBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const CacheBox&) const = default;
};

// One piece; copies share the four references.
class CachedRect : public Referenced {
public:
    CacheBox layoutRect;   // where the piece is drawn
    CacheBox slot;         // in the page, as allocated
    CacheBox textureRect;  // the used part of the slot
    int32_t baseline = 0;  // of the piece's line, in the layout's pixels (set by the rich-text layout)
    shared_ptr<Texture2D> texture;
    shared_ptr<CacheLine> line;
    shared_ptr<CachePage> page;
    shared_ptr<Material> material;
};

class CacheLine : public Referenced {
public:
    explicit CacheLine(int32_t height) : lineHeight(height) {}

    // Best fit among the free segments, leftmost on a tie.
    bool TryAllocate(int32_t slotWidth, CacheBox& slot);
    // Joins every run of touching free segments into one.
    void MergeFreeSegments();

    std::map<int32_t, CacheBox> usedSlots;     // by left edge
    std::map<int32_t, CacheBox> freeSegments;  // by left edge
    int32_t lineHeight;
};

class CachePage : public Referenced {
public:
    explicit CachePage(const shared_ptr<Texture2D>& pageTexture);

    bool TryAllocate(CachedRect& piece, int32_t width, int32_t height);
    // A new line under the last one; null when the page has no room.
    shared_ptr<CacheLine> AddLine(int32_t height);

    std::multimap<int32_t, shared_ptr<CacheLine>> lines;  // by height, then creation
    CacheBox freeBand;                                    // below the last line
    shared_ptr<Texture2D> texture;
    std::set<shared_ptr<CacheLine>> linesWithFreedSpace;
};

class RichTextLayoutCache : public Referenced, public Reinitable {
public:
    // Listed with the renderer; makes the first page.
    explicit RichTextLayoutCache(const shared_ptr<Renderer>& renderer, int32_t pageWidth = 1024,
                                 int32_t pageHeight = 1024);
    ~RichTextLayoutCache() override;

    // Throws a tm::Exception "TMCHECKM: RichTextLayoutCache::Allocate: FAIL"
    // when even a new page has no room.
    shared_ptr<CachedRect> Allocate(const shared_ptr<CachePage>& hint, int32_t width, int32_t height);
    shared_ptr<CachePage> CreatePage();
    void Free(CachedRect& piece);
    void Compact();
    // After a context change: one new page in place of all.
    void Reinit() override;

    const std::vector<shared_ptr<CachePage>>& Pages() const { return m_Pages; }
    const shared_ptr<Renderer>& GetRenderer() const { return m_Renderer; }

private:
    shared_ptr<Renderer> m_Renderer;
    int32_t m_PageWidth;
    int32_t m_PageHeight;
    std::vector<shared_ptr<CachePage>> m_Pages;
    std::set<shared_ptr<CachePage>> m_PagesWithFreedSpace;
};

}  // namespace mirel::tm
