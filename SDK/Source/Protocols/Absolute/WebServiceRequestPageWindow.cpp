/*
 * Loads a long list from a web service page by page and presents the loaded part as one contiguous
 * run of chunks. RequestOffset, LoadNext and LoadPrevious choose a range, RequestRange hands it to
 * a common or a cyclic RangeRequest, and the answer comes back through OnSuccessful, which files
 * it as a chunk and announces the change. One request runs at a time, held in m_Running. m_Total
 * is -1 until the first page arrives, and UpdateRange must follow each change to the chunks,
 * because later pages are fitted to m_First and m_Last.
 */
#include "Protocols/Absolute/WebServiceRequestPageWindow.h"

#include "Core/Logger.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/StockProviders.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace mirel::orb {

namespace {

using Chunks = WebServiceRequestPageWindow::Chunks;
using Provider = tm::shared_ptr<tm::SceneDataProvider>;

// The index in [0, total) that `index` stands for in a list that wraps around.
int32_t Wrapped(int32_t index, int32_t total) {
    // The remainder keeps the sign of the index: with a total of 10, -3 stays -3 and becomes 7,
    // while 13 gives 3. The total must not be 0.
    const int32_t rest = index % total;
    return rest < 0 ? rest + total : rest;
}

// One past the chunk's last index, in 64 bits so that the sum cannot overflow.
int64_t End(const WebServiceRequestPageWindow::Chunk& chunk) { return int64_t(chunk.offset) + chunk.count; }

// The number of the chunk holding `index`, or -1. The chunks are ordered by
// offset and contiguous, so only the last one that begins at or before the
// index can hold it.
int32_t ChunkAt(const Chunks& chunks, int32_t index) {
    // With 20 items each at 0 and 20, index 25 makes `after` the end, so the second chunk is the
    // candidate and 25 < 40 gives 1; index 40 gives -1.
    const auto after = std::upper_bound(chunks.begin(), chunks.end(), index,
                                        [](int32_t i, const WebServiceRequestPageWindow::Chunk& c) { return i < c.offset; });
    if (after == chunks.begin()) return -1;
    const auto candidate = after - 1;
    return index < End(*candidate) ? int32_t(candidate - chunks.begin()) : -1;
}

}  // namespace

// ---- RangeRequest ----

RangeRequest::RangeRequest(tm::shared_ptr<WebServiceRequestPageProvider> provider, SuccessFunction success,
                           FailureFunction failure)
    : m_Provider(std::move(provider)), m_Success(std::move(success)), m_Failure(std::move(failure)) {}

RangeRequest::~RangeRequest() = default;

// False means that nothing was sent and no function will be called. m_Failure is copied, not
// moved, because GetTotal and a cyclic request's second Send still need it.
bool RangeRequest::Send(int32_t offset, int32_t count, AnswerFunction completion) {
    IWebService* service = m_Provider ? m_Provider->GetWebService() : nullptr;
    if (!service) return false;
    // Pages always carry the token, whatever the template's AuthRequired says.
    m_Handle = service->RequestPage(offset, count, m_Provider->m_RequestId, m_Provider->m_MessageType,
                                    m_Provider->m_ResponseType, m_Provider->m_Parameters, std::move(completion),
                                    m_Failure, true);
    return true;
}

// Callers must return at once on false: the failure is already reported, and the window's handler
// has dropped its reference to this request.
bool RangeRequest::GetTotal(const Provider& answer, int32_t& total) {
    if (answer && answer->FindInt(m_Provider->m_TotalId, total)) return true;
    TMLOG(tm::LogWarning, "WebServiceRequestPageWindow: Total not found!");
    // A page without its total is a failed page: the request ends here.
    m_Failure(tm::ErrorReason());
    return false;
}

void RangeRequest::Deliver(Provider answer, int32_t total) {
    m_Success(Page{std::move(answer), m_Offset, m_Offset + m_Count - 1, total});
}

// ---- CommonRangeRequest ----

bool CommonRangeRequest::Request(int32_t offset, int32_t count) {
    m_Offset = std::max(offset, 0);
    m_Count = count;
    return Send(m_Offset, m_Count, tm::MakeWeakMemberFunction<void, Provider>(this, &CommonRangeRequest::OnAnswer));
}

// Drops the part of the range before index 0, so that the page still ends where the loaded run
// begins: offset -10 with count 20 asks for 0 to 9. A range wholly before 0 is refused.
bool CommonRangeRequest::Request(int32_t offset, int32_t count, int32_t) {
    int64_t wanted = count;
    if (offset < 0) {
        wanted += offset;
        offset = 0;
    }
    if (wanted < 1) return false;
    return Request(offset, int32_t(wanted));
}

void CommonRangeRequest::OnAnswer(Provider answer) {
    int32_t total = 0;
    if (!GetTotal(answer, total)) return;
    m_Count = std::min(m_Count, total);
    Deliver(std::move(answer), total);
}

// ---- CyclicRangeRequest ----

bool CyclicRangeRequest::SendHead(int32_t offset, int32_t count) {
    // A range that begins before index 0 takes two requests: the items from 0 on, then those at
    // the list's end. Offset -5 with count 20 asks here for 15 items, and m_Wrap keeps the -5 for
    // OnAnswer.
    m_Wrap = offset;
    m_Offset = offset;
    m_Count = count;
    // At least one item is asked for even when the range ends before 0, because the tail's
    // position depends on the total in this answer.
    return Send(0, int32_t(std::max<int64_t>(int64_t(count) + offset, 1)),
                tm::MakeWeakMemberFunction<void, Provider>(this, &CyclicRangeRequest::OnAnswer));
}

bool CyclicRangeRequest::Request(int32_t offset, int32_t count) {
    if (offset < 0) return SendHead(offset, count);
    m_Offset = offset;
    m_Count = count;
    return Send(offset, count, tm::MakeWeakMemberFunction<void, Provider>(this, &CyclicRangeRequest::OnAnswer));
}

bool CyclicRangeRequest::Request(int32_t offset, int32_t count, int32_t total) {
    // An empty list has no positions to wrap onto.
    if (total <= 0) return false;
    if (offset < 0 && -int64_t(offset) < count) return SendHead(offset, count);
    // m_Offset keeps the unwrapped position while the request gets the wrapped one. Offset -40
    // with count 20 in a list of 100 is sent as 60, yet the chunk stays at -40 and joins a run
    // that begins at -20.
    m_Offset = offset;
    m_Count = count;
    return Send(Wrapped(offset, total), count,
                tm::MakeWeakMemberFunction<void, Provider>(this, &CyclicRangeRequest::OnAnswer));
}

void CyclicRangeRequest::OnAnswer(Provider answer) {
    int32_t total = 0;
    if (!GetTotal(answer, total)) return;
    if (m_Count > total) {
        // The list is shorter than the range: the wrap may not reach back past the head's items.
        m_Count = total;
        const tm::shared_ptr<tm::SceneDataIterator> items =
            WebServiceRequestPageWindow::ItemsOf(answer, m_Provider->m_IteratorName);
        // Offset -15 with count 20 and a total of 8: the head brings 5 items, `beyond` is -3 and
        // the wrap shrinks to -3, so the tail asks for 3 items from 5 and each item appears once.
        const int32_t beyond = (items ? items->Size() : 0) - total;
        if (m_Wrap < beyond) m_Wrap = m_Offset = beyond;
    }
    if (m_Wrap < 0 && total > 0) {
        // The answer so far travels with the completion as OnTail's `head`. If the tail cannot be
        // sent, only m_Failure can tell the window, which would otherwise stay busy with m_Running
        // set.
        if (!Send(total + m_Wrap, -m_Wrap,
                  tm::MakeWeakMemberFunction<void, Provider>(this, &CyclicRangeRequest::OnTail, answer)))
            m_Failure(tm::ErrorReason());
        return;
    }
    Deliver(std::move(answer), total);
}

void CyclicRangeRequest::OnTail(Provider tail, Provider head) {
    int32_t total = 0;
    if (!GetTotal(tail, total)) return;
    // The tail's items come first: they stand before index 0.
    Deliver(tm::make_shared<tm::data_provider::JoinerDataProvider>(std::vector<Provider>{std::move(tail), std::move(head)}),
            total);
}

// ---- WebServiceRequestPageWindow ----

WebServiceRequestPageWindow::WebServiceRequestPageWindow(tm::shared_ptr<WebServiceRequestPageProvider> provider,
                                                         bool cyclic)
    : m_Provider(std::move(provider)), m_Cyclic(cyclic) {}

WebServiceRequestPageWindow::~WebServiceRequestPageWindow() = default;

tm::shared_ptr<tm::SceneDataIterator> WebServiceRequestPageWindow::ItemsOf(const Provider& page,
                                                                         const tm::TDesC8& iteratorName) {
    if (!page) return nullptr;
    if (tm::shared_ptr<tm::SceneDataIterator> items = page->GetItemsIterator(iteratorName)) return items;
    return page->GetItemsIterator(tm::TDesC8());
}

// Null both for an empty list and while no page is loaded. The iterator shares ownership of the
// window, so the chunks it reads outlive other references to it.
tm::shared_ptr<tm::SceneDataIterator> WebServiceRequestPageWindow::CreateIterator() {
    if (m_Total <= 0 || !m_HasData) return nullptr;
    return tm::make_shared<ChunkIterator>(tm::share<WebServiceRequestPageWindow>(this),
                                          m_Provider->m_IteratorName);
}

// Only the end of the run counts: pages missing before m_First do not matter, and a window without
// chunks is complete.
bool WebServiceRequestPageWindow::IsComplete() { return m_Chunks.empty() || End(m_Chunks.back()) >= m_Total; }

// The remainder keeps its sign: in a list of 100, index 105 finds a chunk holding 5 and -3 finds
// one loaded before 0, but 97 does not find the chunk at -3. The pointer is good only until
// m_Chunks changes.
WebServiceRequestPageWindow::Chunk* WebServiceRequestPageWindow::FindChunk(int32_t index) {
    if (m_Total <= 0) return nullptr;
    const int32_t number = ChunkAt(m_Chunks, index % m_Total);
    return number < 0 ? nullptr : &m_Chunks[size_t(number)];
}

// Returns 1 when the index is loaded, 2 when the whole list is loaded or the neighbouring page
// cannot be asked for, and 0 otherwise, such as while a page is on its way.
int32_t WebServiceRequestPageWindow::RequestOffset(int32_t index) {
    if (FindChunk(index)) return int64_t(m_Last) - m_First + 1 == m_Total ? 2 : 1;
    if (m_Running || !m_Provider->GetWebService()) return 0;
    if (m_Total > 0) {
        const int64_t wanted = Wrapped(index, m_Total);
        // m_First can be negative in a cyclic window, so it is wrapped before the distance is
        // taken. With a distance of 10, a total of 100 and a first index of -5, index 88 is 7 away
        // from 95 and extends the run backwards.
        if (std::llabs(wanted - Wrapped(m_First, m_Total)) <= m_Distance) return LoadPrevious();
        if (std::llabs(wanted - m_Last) <= m_Distance) return LoadNext();
    }
    // A jump: the page goes out on its own; the loaded chunks stay until it replaces them.
    if (m_HasData)
        TMLOG(tm::LogWarning, "WebServiceRequestPageWindow: Incorrect usage, use bigger preload chunks");
    else
        Reset();
    RequestRange(index, m_Chunk);
    return 0;
}

int32_t WebServiceRequestPageWindow::LoadNext() { return Load(true); }

int32_t WebServiceRequestPageWindow::LoadPrevious() { return Load(false); }

// Extends the run by one page, cut so that the run does not outgrow a known total: 95 loaded of
// 100 with a chunk of 20 asks for 5. Returns 0 while a request runs, and 2 when nothing is left or
// nothing could be sent.
int32_t WebServiceRequestPageWindow::Load(bool forward) {
    if (m_Running) return 0;
    int64_t count = m_Chunk;
    const int64_t loaded = int64_t(m_Last) - m_First + 1;
    if (m_Total >= 0 && m_Total < loaded + count) count = m_Total - loaded;
    if (count < 1) return 2;
    const bool sent = forward ? RequestRange(m_Last + 1, int32_t(count))
                              : RequestRange(int32_t(m_First - count), int32_t(count));
    return sent ? 0 : 2;
}

bool WebServiceRequestPageWindow::RequestRange(int32_t offset, int32_t count) {
    m_Provider->ProcessUniforms();
    // Weak, because m_Running owns the request and the request owns these functions: a strong
    // reference would close a cycle.
    const tm::weak_ptr<WebServiceRequestPageWindow> self(this);
    RangeRequest::SuccessFunction success =
        tm::MakeWeakMemberFunction<void, RangeRequest::Page>(self, &WebServiceRequestPageWindow::OnSuccessful);
    RangeRequest::FailureFunction failure =
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(self, &WebServiceRequestPageWindow::OnFailed);
    tm::shared_ptr<RangeRequest> request;
    if (m_Cyclic)
        request = tm::make_shared<CyclicRangeRequest>(m_Provider, std::move(success), std::move(failure));
    else
        request = tm::make_shared<CommonRangeRequest>(m_Provider, std::move(success), std::move(failure));
    const bool sent = m_Total == -1 ? request->Request(offset, count) : request->Request(offset, count, m_Total);
    // Holding the request keeps it alive, since its own completions refer to it weakly, and marks
    // the window as busy.
    if (sent) m_Running = std::move(request);
    return sent;
}

void WebServiceRequestPageWindow::OnSuccessful(RangeRequest::Page page) {
    // Cleared first, so that a subscriber of NotifyChanged can ask for the next page.
    m_Running = nullptr;
    const tm::shared_ptr<tm::SceneDataIterator> items =
        ItemsOf(page.answer, m_Provider->m_IteratorName);
    if (!items) {
        TMLOG(tm::LogWarning, "WebServiceRequestPageWindow: Items not found!");
        OnFailed(tm::ErrorReason());
        return;
    }
    const int32_t oldFirst = m_First;
    const int32_t oldLast = m_Last;
    // The list changed on the server: what is loaded no longer lines up.
    if (m_Total != -1 && m_Total != page.total) Reset();
    m_Total = page.total;
    // The chunk is as long as the items that came, not as the range asked for; otherwise positions
    // without items would count as loaded.
    AddChunk(Chunk{page.first, std::max(items->Size(), 0), std::move(page.answer)});
    NotifyChanged(Changes{oldFirst, oldLast, m_First, m_Last});
}

void WebServiceRequestPageWindow::OnFailed(tm::ErrorReason) {
    m_Running = nullptr;
    // Only a window that never loaded reports the failure, as an empty range.
    if (m_Total == -1) NotifyChanged(Changes{m_First, m_Last, 0, -1});
}

void WebServiceRequestPageWindow::AddChunk(Chunk chunk) {
    m_HasData = true;
    // A page joins the loaded run only where it continues it; one that leaves
    // a gap, or overlaps the run, replaces it (an overlap would show items twice).
    const bool before = !m_Chunks.empty() && End(chunk) == m_Chunks.front().offset;
    // With 20 to 39 loaded, a page of 0 to 19 goes in front and one starting at 40 goes to the
    // back; one starting at 30 clears the run.
    const bool after = !m_Chunks.empty() && int64_t(chunk.offset) == int64_t(m_Last) + 1;
    if (!before && !after) m_Chunks.clear();
    if (before && !after)
        m_Chunks.insert(m_Chunks.begin(), std::move(chunk));
    else
        m_Chunks.push_back(std::move(chunk));
    UpdateRange();
}

// Removes one loaded item and closes the gap. With 20 items each at 0 and 20, removing index 5
// leaves 19 in the first chunk, moves the second to 19 and turns the last index from 39 into 38.
bool WebServiceRequestPageWindow::RemoveByIndex(int32_t index) {
    Chunk* found = FindChunk(index);
    if (!found) return false;
    // The number is kept because `remove` runs the page's own code: should m_Chunks change
    // meanwhile, the pointer would dangle.
    const size_t number = size_t(found - m_Chunks.data());
    const int32_t position = index % m_Total - found->offset;
    // Kept: the chunk may be replaced while its list changes.
    const Provider page = found->provider;
    if (!page) return false;
    bool removed = false;
    // A page that can remove items does so itself, and its Size tells whether it did. Another page
    // is replaced by an array of the items that remain.
    if (const tm::Functor remove = page->GetFunctor(tm::CStringA("RemoveByIndex:") + tm::IntToStringA(position))) {
        const int32_t before = page->GetInt("Size");
        remove();
        removed = page->GetInt("Size") != before;
    } else {
        const tm::shared_ptr<tm::data_provider::ElementsArray> rest = tm::data_provider::ElementsArray::Create();
        if (const tm::shared_ptr<tm::SceneDataIterator> items =
                ItemsOf(page, m_Provider->m_IteratorName)) {
            for (int32_t n = 0; items->IsValid(); items->Next(), ++n) {
                if (n == position) {
                    removed = true;
                    continue;
                }
                if (Provider item = items->GetItem(tm::TDesC8())) rest->m_Elements.push_back(std::move(item));
            }
        }
        if (number < m_Chunks.size()) m_Chunks[number].provider = rest;
    }
    if (!removed || number >= m_Chunks.size()) return removed;

    const int32_t oldFirst = m_First;
    const int32_t oldLast = m_Last;
    --m_Chunks[number].count;
    for (size_t later = number + 1; later < m_Chunks.size(); ++later) --m_Chunks[later].offset;
    UpdateRange();
    // The total follows, or the next page, counted without the item, would look like a changed
    // list and reset the window.
    --m_Total;
    NotifyChanged(Changes{oldFirst, oldLast, m_First, m_Last});
    return true;
}

// m_Total stays: a jump still needs it to choose the form of Request, and OnSuccessful sets the
// new one itself.
void WebServiceRequestPageWindow::Reset() {
    m_First = 0;
    m_Last = -1;
    m_Chunks.clear();
    m_HasData = false;
}

void WebServiceRequestPageWindow::UpdateRange() {
    if (m_Chunks.empty()) {
        m_First = 0;
        m_Last = -1;
        return;
    }
    m_First = m_Chunks.front().offset;
    m_Last = int32_t(End(m_Chunks.back()) - 1);
}

// ---- ChunkIterator ----

WebServiceRequestPageWindow::ChunkIterator::ChunkIterator(tm::shared_ptr<WebServiceRequestPageWindow> window,
                                                          const tm::CStringA& iteratorName)
    : m_Window(std::move(window)), m_IteratorName(iteratorName) {
    if (!m_Window->GetChunks().empty()) {
        m_Index = m_Window->GetChunks().front().offset;
        Position();
    }
}

WebServiceRequestPageWindow::ChunkIterator::~ChunkIterator() = default;

const tm::TypeDesc* WebServiceRequestPageWindow::ChunkIterator::GetType() const { return tm::TypeOf<ChunkIterator>(); }

// Looks m_Index up among the window's current chunks and opens a fresh iterator there. When that
// fails m_Inner stays null, which ends the walk.
bool WebServiceRequestPageWindow::ChunkIterator::Position() {
    m_Inner = nullptr;
    const Chunks& chunks = m_Window->GetChunks();
    m_ChunkNumber = ChunkAt(chunks, m_Index);
    if (m_ChunkNumber < 0) {
        m_Index = -1;
        return false;
    }
    const Chunk& chunk = chunks[size_t(m_ChunkNumber)];
    tm::shared_ptr<tm::SceneDataIterator> items = ItemsOf(chunk.provider, m_IteratorName);
    // Items that end before the chunk does leave a gap: the walk stops there.
    const int32_t position = m_Index - chunk.offset;
    if (!items || (position > 0 && !items->Seek(position))) return false;
    m_Inner = std::move(items);
    return m_Inner->IsValid();
}

bool WebServiceRequestPageWindow::ChunkIterator::IsValid() { return m_Inner && m_Inner->IsValid(); }

void WebServiceRequestPageWindow::ChunkIterator::Next() {
    if (!m_Inner) return;
    ++m_Index;
    m_Inner->Next();
    // m_Index has already moved on, so the lookup lands in the following chunk: after 19, the last
    // of 20 items at 0, comes 20.
    if (!m_Inner->IsValid()) Position();
}

bool WebServiceRequestPageWindow::ChunkIterator::Seek(int32_t index) {
    // The chunks are contiguous: the n-th loaded item is at the first offset plus n.
    if (index < 0 || index >= Size()) {
        m_Index = -1;
        m_ChunkNumber = -1;
        m_Inner = nullptr;
        return false;
    }
    // The argument counts from the first loaded item: with the first chunk at 40, Seek(3) goes to
    // list index 43.
    m_Index = m_Window->GetChunks().front().offset + index;
    return Position();
}

int32_t WebServiceRequestPageWindow::ChunkIterator::Size() {
    const Chunks& chunks = m_Window->GetChunks();
    return chunks.empty() ? 0 : int32_t(End(chunks.back()) - chunks.front().offset);
}

tm::shared_ptr<tm::SceneDataProvider> WebServiceRequestPageWindow::ChunkIterator::GetItem(const tm::TDesC8& name) {
    return m_Inner ? m_Inner->GetItem(name) : nullptr;
}

}  // namespace mirel::orb
