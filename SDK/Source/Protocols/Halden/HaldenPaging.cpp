#include "Protocols/Halden/HaldenPaging.h"

#include "Core/Logger.h"
#include "DataProvider/SceneDataProvider.h"

#include <algorithm>

namespace mirel::orb {

void PageWalk::Restart() noexcept { m_Asked = m_Pages = m_Items = 0; }

PageWalk::Verdict PageWalk::Read(tm::DataSource* answer, int32_t items) {
    const tm::shared_ptr<tm::SceneDataProvider> pagination = answer ? answer->FindItem("meta:pagination") : nullptr;
    if (!pagination) return Judge(false, 0, 0, 0, items);
    int32_t offset = 0;
    int32_t count = 0;
    int32_t total = 0;
    if (!pagination->GetInt("offset", offset) || !pagination->GetInt("count", count) ||
        !pagination->GetInt("total", total))
        return {PageStep::kBroken, Take(items)};
    return Judge(true, offset, count, total, items);
}

PageWalk::Verdict PageWalk::Judge(bool paginated, int64_t offset, int64_t count, int64_t total, int32_t items) {
    const int64_t next = offset + count;
    // A page that does not reach past the offset asked for would be asked
    // for again, or repeat items: the list ends before it. Only an empty
    // list's first page may stay at 0.
    if (paginated && next <= m_Asked && (next < total || m_Asked > 0)) {
        TMLOG(tm::LogWarning, m_List, ": the page asked at offset ", m_Asked, " answered offset ", offset, ", count ",
              count, " of ", total, ": loading ends with ", m_Items, " items");
        return {PageStep::kLast, 0};
    }
    const int32_t take = Take(items);
    const bool whole = !paginated || next >= total;
    if (whole && take == items) return {PageStep::kLast, take};
    if (take < items || m_Items >= kMaxItems) {
        TMLOG(tm::LogWarning, m_List, ": ", m_Items, " items taken: loading ends, the rest left out");
        return {PageStep::kLast, take};
    }
    if (m_Pages >= kMaxPages) {
        TMLOG(tm::LogWarning, m_List, ": ", m_Pages, " pages taken: loading ends with ", m_Items, " items");
        return {PageStep::kLast, take};
    }
    // Below the total, which an int holds.
    m_Asked = int32_t(next);
    return {PageStep::kNext, take};
}

int32_t PageWalk::Take(int32_t items) {
    ++m_Pages;
    const int32_t take = std::clamp(items, 0, kMaxItems - m_Items);
    m_Items += take;
    return take;
}

}  // namespace mirel::orb
