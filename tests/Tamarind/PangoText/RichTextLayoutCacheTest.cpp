// The glyph cache on the headless GL renderer: line and slot placement,
// freeing and merging, page creation and its log lines, Reinit.

#include "Core/Exception.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Texture.h"
#include "PangoText/RichTextLayoutCache.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

using tm::CacheBox;

// Each test gets its own renderer from this fixture. The caches are locals of the test bodies, so
// they are gone before the renderer they were built on.
class RichTextLayoutCacheTest : public ::testing::Test {
protected:
    HeadlessGL gl;
};

TEST_F(RichTextLayoutCacheTest, LinesAndSlotsFollowHeightAndBestFit) {
    auto cache = tm::make_shared<tm::RichTextLayoutCache>(gl.renderer);
    ASSERT_EQ(cache->Pages().size(), 1u);
    EXPECT_EQ(cache->Pages()[0]->texture->GetFormat(), tm::SPF_A8);
    EXPECT_EQ(cache->Pages()[0]->texture->m_Width, 1024u);

    // The line height is 1.2 times the piece, plus 3, cut down to a multiple of 4: 1.2 * 20 + 3 =
    // 27 gives 24. The width is rounded up, 50 to 52, while textureRect keeps the requested 50x20.
    auto first = cache->Allocate(nullptr, 50, 20);  // line of 24, slot width 52
    EXPECT_EQ(first->slot, (CacheBox{0, 0, 52, 24}));
    EXPECT_EQ(first->textureRect, (CacheBox{0, 0, 50, 20}));
    EXPECT_EQ(first->texture, cache->Pages()[0]->texture);
    EXPECT_EQ(first->page, cache->Pages()[0]);

    // An existing line is reused while its height stays below 1.4 times the piece: 1.4 * 18 = 25.2
    // here, 1.4 * 17 = 23.8 for the next piece.
    auto mid = cache->Allocate(nullptr, 10, 18);  // 24 is below 25.2: the first line
    EXPECT_EQ(mid->slot, (CacheBox{52, 0, 64, 24}));
    EXPECT_EQ(mid->line, first->line);

    auto low = cache->Allocate(nullptr, 8, 17);  // 24 is not below 23.8: new line of 20
    EXPECT_EQ(low->slot, (CacheBox{0, 24, 8, 44}));
    EXPECT_EQ(low->line->lineHeight, 20);

    // Both lines would take a height of 18, so this pins the search order and not just the fit.
    auto next = cache->Allocate(nullptr, 8, 18);  // lines in height order: 20 comes first
    EXPECT_EQ(next->line, low->line);
}

TEST_F(RichTextLayoutCacheTest, LastLineOfAPageTakesTheHeightRaisedTo4) {
    auto cache = tm::make_shared<tm::RichTextLayoutCache>(gl.renderer);
    tm::CachePage& page = *cache->Pages()[0];
    page.freeBand.top = 1024 - 36;  // 36 left: 1.2 * 30 + 3 = 39 -> 36 would fit; take 33
    auto piece = cache->Allocate(nullptr, 4, 33);  // 1.2 * 33 + 3 = 42 -> 40 > 36; raised: 36
    EXPECT_EQ(piece->line->lineHeight, 36);
    EXPECT_EQ(piece->slot, (CacheBox{0, 988, 4, 1024}));
    EXPECT_EQ(cache->Pages().size(), 1u);
}

TEST_F(RichTextLayoutCacheTest, FreeAndCompactMergeNeighbours) {
    auto cache = tm::make_shared<tm::RichTextLayoutCache>(gl.renderer);
    auto a = cache->Allocate(nullptr, 40, 20);
    auto b = cache->Allocate(nullptr, 60, 20);
    // This piece stays allocated and bounds the freed space, so the merged segment has to end at
    // 100.
    auto c = cache->Allocate(nullptr, 20, 20);
    // Fill the rest of the line so only freed space can take the next piece.
    auto rest = cache->Allocate(nullptr, 1024 - 120, 20);
    EXPECT_EQ(rest->slot, (CacheBox{120, 0, 1024, 24}));

    // Two neighbours of 40 and 60 are freed, and Compact has to join them into one segment of 100.
    // Without the merge the request for 100 below could not land at 0.
    cache->Free(*a);
    cache->Free(*b);
    cache->Compact();
    const auto& segments = a->line->freeSegments;
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments.begin()->second, (CacheBox{0, 0, 100, 24}));
    EXPECT_TRUE(a->page->linesWithFreedSpace.empty());

    auto both = cache->Allocate(nullptr, 100, 20);
    EXPECT_EQ(both->slot, (CacheBox{0, 0, 100, 24}));
}

TEST_F(RichTextLayoutCacheTest, BestFitTakesTheNarrowestThenTheLeftmost) {
    tm::CacheLine line(24);
    // The free segments are keyed by their left edge, so a key has to equal the left of its box.
    line.freeSegments[0] = {0, 0, 40, 24};
    line.freeSegments[100] = {100, 0, 120, 24};
    line.freeSegments[200] = {200, 0, 220, 24};
    CacheBox slot;
    ASSERT_TRUE(line.TryAllocate(20, slot));
    EXPECT_EQ(slot, (CacheBox{100, 0, 120, 24}));
    // The segment at 100 is used up, so 12 goes into the 20 at 200 rather than the 40 at 0. The
    // remaining 8 are filed again under their new left edge, 212.
    ASSERT_TRUE(line.TryAllocate(12, slot));
    EXPECT_EQ(slot, (CacheBox{200, 0, 212, 24}));
    EXPECT_EQ(line.freeSegments.at(212), (CacheBox{212, 0, 220, 24}));
    EXPECT_FALSE(line.TryAllocate(44, slot));
}

TEST_F(RichTextLayoutCacheTest, PagesAreLoggedAndOversizedPiecesThrow) {
    // The capture has to exist before the cache, because the constructor already creates and logs
    // the first page.
    LogCapture log;
    auto cache = tm::make_shared<tm::RichTextLayoutCache>(gl.renderer);
    EXPECT_TRUE(log.Contains("I: RichTextLayoutCache::CreatePage: created 1024x1024 texture, nPages=1"));

    // The usual line height of 1200 exceeds the page, so the line gets 1000 and leaves 24 below
    // it. A piece of height 100 fits neither there nor in the far taller line.
    cache->Allocate(nullptr, 1024, 1000);
    auto second = cache->Allocate(nullptr, 10, 100);  // no room left on the first page
    EXPECT_TRUE(log.Contains("I: RichTextLayoutCache::CreatePage: created 1024x1024 texture, nPages=2"));
    EXPECT_EQ(second->page, cache->Pages()[1]);
    EXPECT_EQ(second->slot, (CacheBox{0, 0, 12, 120}));

    // Each size is one pixel past the 1024 page in one direction, so no new page could help.
    for (auto [w, h] : {std::pair{1025, 10}, std::pair{10, 1025}}) {
        try {
            cache->Allocate(nullptr, w, h);
            ADD_FAILURE() << "no exception for " << w << "x" << h;
        } catch (const tm::Exception& e) {
            EXPECT_EQ(e.Message(), "TMCHECKM: RichTextLayoutCache::Allocate: FAIL");
        }
        const std::string line = "E: RichTextLayoutCache::Allocate: FAIL, size=" + std::to_string(w) + "x" +
                                 std::to_string(h) + " nPages=" + std::to_string(cache->Pages().size());
        EXPECT_TRUE(log.Contains(line)) << line;
    }
}

TEST_F(RichTextLayoutCacheTest, ReinitLeavesOneNewPageAndOldPiecesKeepTheirs) {
    auto cache = tm::make_shared<tm::RichTextLayoutCache>(gl.renderer);
    auto piece = cache->Allocate(nullptr, 10, 10);
    cache->CreatePage();
    ASSERT_EQ(cache->Pages().size(), 2u);
    // Holding the old page keeps its address from being reused, which the comparison with the new
    // page relies on.
    tm::shared_ptr<tm::CachePage> old = piece->page;
    gl.renderer->SetRenderContext(nullptr);  // a context change
    gl.renderer->SetRenderContext(gl.context);
    ASSERT_EQ(cache->Pages().size(), 1u);
    EXPECT_NE(cache->Pages()[0], old);
    EXPECT_TRUE(old->texture);
    cache->Free(*piece);  // an old piece goes back harmlessly
    cache->Compact();
}

}  // namespace
}  // namespace mirel
