#pragma once
// The walk through one paged list of the back end (the channels, the
// blackouts, a favourites list): each page's "meta:pagination" is judged
// against the offset asked for, and the pages and items taken are counted.
// The next offset must pass the one asked for, and a list takes at most
// kMaxPages pages and kMaxItems items; a page that breaks a rule ends the
// list with the items taken so far and one log line.
//
//     orb::PageWalk walk("Channel list");  // Restart() before each load
//     const orb::PageWalk::Verdict verdict = walk.Read(answer, itemsOnThePage);
//     // take the page's first verdict.take items, then:
//     if (verdict.step == orb::PageStep::kNext) RequestPage(walk.Asked());
//
// Main thread only.

#include "Core/String.h"

#include <cstdint>

namespace mirel::tm {
class DataSource;
}  // namespace mirel::tm

namespace mirel::orb {

// What comes after a page. kLast: the list ends here (no pagination, the last
// page, or a page that broke a rule). kNext: the page at PageWalk::Asked().
// kBroken: "offset", "count" or "total" is missing.
enum class PageStep { kLast, kNext, kBroken };

class PageWalk {
public:
    // Far above a real list: 200 pages of 100, a page a request.
    static constexpr int32_t kMaxPages = 200;
    static constexpr int32_t kMaxItems = 20000;

    struct Verdict {
        PageStep step = PageStep::kLast;
        // How many of the page's items, from its first, the list takes.
        int32_t take = 0;
    };

    // `list` names the list in the log lines.
    explicit PageWalk(const tm::TDesC8& list) : m_List(list) {}

    // The next page asked for is the first.
    void Restart() noexcept;
    // The offset of the page asked for.
    int32_t Asked() const noexcept { return m_Asked; }
    int32_t Items() const noexcept { return m_Items; }

    // A page's answer holding `items` items: reads its "meta:pagination".
    Verdict Read(tm::DataSource* answer, int32_t items);
    // The same with the pagination read by the caller; `paginated` false:
    // the answer had none.
    Verdict Judge(bool paginated, int64_t offset, int64_t count, int64_t total, int32_t items);

private:
    // Counts the page and takes what fits of its items.
    int32_t Take(int32_t items);

    tm::CStringA m_List;
    int32_t m_Asked = 0;
    int32_t m_Pages = 0;
    int32_t m_Items = 0;
};

}  // namespace mirel::orb
