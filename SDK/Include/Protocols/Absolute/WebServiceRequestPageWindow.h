#pragma once
// orb::WebServiceRequestPageWindow: the data window over a paged request
// template. A list asks it for the items around its focused index; it fetches
// the pages it lacks with orb::IWebService::RequestPage, one range request at
// a time, and keeps them as one contiguous run of chunks:
//
//     tm::shared_ptr<tm::SceneDataWindow> window = pageProvider->CreateDataWindow("0");  // "1": cyclic
//     window->SetChangedCallback(onChanged);  // (old first, old last, new first, new last)
//     if (window->RequestOffset(focused) == 0) { /* onChanged tells when the page is there */ }
//
// A cyclic window wraps around: index -1 is the last item, and a page that
// begins before 0 is delivered as one page holding the tail, then the head.
// RequestOffset, LoadNext and LoadPrevious answer 0 (sent, or nothing to do
// now), 1 (the index is loaded) or 2 (everything is loaded, or nothing is
// left in that direction).
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mirel::tm {
struct ErrorReason;
}  // namespace mirel::tm

namespace mirel::orb {

class WebServiceRequestPageProvider;

// One fetch of a range of items, made anew for every fetch. It ends in one
// call of its success function (the answer and the range it covers) or of its
// failure function; releasing it cancels its page request.
class RangeRequest : public tm::Referenced {
public:
    struct Page {
        tm::shared_ptr<tm::SceneDataProvider> answer;
        int32_t first = 0;  // index of the answer's first item
        int32_t last = -1;
        int32_t total = -1;  // the list's length as the answer reports it
    };
    using SuccessFunction = tm::Function<void, Page>;
    using FailureFunction = tm::Function<void, tm::ErrorReason>;
    using AnswerFunction = tm::Function<void, tm::shared_ptr<tm::SceneDataProvider>>;

    RangeRequest(tm::shared_ptr<WebServiceRequestPageProvider> provider, SuccessFunction success,
                 FailureFunction failure);
    ~RangeRequest() override;

    // While the list's total is still unknown (-1). True when a page went out.
    virtual bool Request(int32_t offset, int32_t count) = 0;
    virtual bool Request(int32_t offset, int32_t count, int32_t total) = 0;

    int32_t GetOffset() const noexcept { return m_Offset; }
    int32_t GetCount() const noexcept { return m_Count; }
    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

protected:
    // RequestPage on the provider's web service, always with the access
    // token; the handle replaces the running one. False without a live service.
    bool Send(int32_t offset, int32_t count, AnswerFunction completion);
    // The int at the provider's TotalId; when it is missing, a warning, the
    // failure function (empty error), and false.
    bool GetTotal(const tm::shared_ptr<tm::SceneDataProvider>& answer, int32_t& total);
    // The success function with the answer, (offset, offset + count - 1) and the total.
    void Deliver(tm::shared_ptr<tm::SceneDataProvider> answer, int32_t total);

    tm::shared_ptr<WebServiceRequestPageProvider> m_Provider;
    SuccessFunction m_Success;
    FailureFunction m_Failure;
    tm::shared_ptr<tm::Referenced> m_Handle;
    int32_t m_Count = 0;
    int32_t m_Offset = 0;

private:
    mutable tm::WeakSelfHolder m_WeakSelf;
};

// A plain list: nothing before index 0.
class CommonRangeRequest final : public RangeRequest {
public:
    using RangeRequest::RangeRequest;

    // A negative offset becomes 0.
    bool Request(int32_t offset, int32_t count) override;
    // The part before 0 is cut off; false when nothing is left.
    bool Request(int32_t offset, int32_t count, int32_t total) override;

    // The page's completion: the count is capped at the total.
    void OnAnswer(tm::shared_ptr<tm::SceneDataProvider> answer);
};

// A list that wraps around: a range that begins before 0 is fetched as its
// head from 0, then its tail from the end, and delivered joined, tail first.
class CyclicRangeRequest final : public RangeRequest {
public:
    using RangeRequest::RangeRequest;

    bool Request(int32_t offset, int32_t count) override;
    // False for a total of 0 or below.
    bool Request(int32_t offset, int32_t count, int32_t total) override;

    // The head's completion; sends for the tail while the range wraps.
    void OnAnswer(tm::shared_ptr<tm::SceneDataProvider> answer);
    // The tail's completion, with the head kept.
    void OnTail(tm::shared_ptr<tm::SceneDataProvider> tail, tm::shared_ptr<tm::SceneDataProvider> head);

    // Negative while the requested range begins before index 0.
    int32_t GetWrap() const noexcept { return m_Wrap; }

private:
    // Records the wrap and sends the head: (0, max(count + offset, 1)).
    bool SendHead(int32_t offset, int32_t count);

    int32_t m_Wrap = 0;
};

class WebServiceRequestPageWindow : public tm::SceneDataWindow {
public:
    // One loaded page: `count` items from index `offset`, the converted answer.
    struct Chunk {
        int32_t offset = 0;
        int32_t count = 0;
        tm::shared_ptr<tm::SceneDataProvider> provider;
    };
    using Chunks = std::vector<Chunk>;
    class ChunkIterator;

    // Over a page provider (not null).
    WebServiceRequestPageWindow(tm::shared_ptr<WebServiceRequestPageProvider> provider, bool cyclic);
    ~WebServiceRequestPageWindow() override;

    // ---- the data-window face ----
    // Over the loaded items from the first; none while the total is 0 or
    // below or nothing was added since the last reset.
    tm::shared_ptr<tm::SceneDataIterator> CreateIterator() override;
    std::pair<int32_t, int32_t> GetLoadedRange() override { return {m_First, m_Last}; }
    int32_t GetTotalSize() override { return m_Total; }
    // No chunk loaded, or the last one reaches the total.
    bool IsComplete() override;
    bool IsLoading() override { return bool(m_Running); }
    void CancelLoading() override { m_Running = nullptr; }
    int32_t RequestOffset(int32_t index) override;
    int32_t LoadNext() override;
    int32_t LoadPrevious() override;
    // Removes the item through its chunk: the total, the later chunks'
    // offsets and the range move down by one. False for an index in no chunk.
    bool RemoveByIndex(int32_t index) override;

    // Sends a range request for `count` items from `offset`; it replaces the
    // running one. False when nothing went out.
    bool RequestRange(int32_t offset, int32_t count);
    // The range request's two ends.
    void OnSuccessful(RangeRequest::Page page);
    void OnFailed(tm::ErrorReason error);
    // Adds a page, dropping the loaded ones unless it continues them.
    void AddChunk(Chunk chunk);
    // The chunk holding the index (taken modulo the total); null while the total is 0 or below.
    Chunk* FindChunk(int32_t index);

    // The items of a page: its list for the provider's IteratorName, else its unnamed list.
    static tm::shared_ptr<tm::SceneDataIterator> ItemsOf(const tm::shared_ptr<tm::SceneDataProvider>& page,
                                                         const tm::TDesC8& iteratorName);

    const Chunks& GetChunks() const noexcept { return m_Chunks; }
    const tm::shared_ptr<WebServiceRequestPageProvider>& GetProvider() const noexcept { return m_Provider; }
    const tm::shared_ptr<RangeRequest>& GetRunningRequest() const noexcept { return m_Running; }
    bool IsCyclic() const noexcept { return m_Cyclic; }
    int32_t GetPageSize() const noexcept { return m_Chunk; }
    int32_t GetPreloadDistance() const noexcept { return m_Distance; }
    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    // Loads `count` more items after (or before) the loaded range.
    int32_t Load(bool forward);
    // Empty: first 0, last -1, no chunks, no data.
    void Reset();
    // First and last from the chunks.
    void UpdateRange();
    void NotifyFrom(int32_t oldFirst, int32_t oldLast);

    mutable tm::WeakSelfHolder m_WeakSelf;
    tm::shared_ptr<WebServiceRequestPageProvider> m_Provider;
    tm::shared_ptr<RangeRequest> m_Running;
    bool m_Cyclic;
    int32_t m_Total = -1;
    int32_t m_First = 0;
    int32_t m_Last = -1;
    Chunks m_Chunks;
    bool m_HasData = false;
};

// Walks the loaded items across chunks; it stops at a gap. It holds the window.
class WebServiceRequestPageWindow::ChunkIterator final : public tm::SceneDataIterator {
public:
    // Over a window (not null), on its first loaded item.
    ChunkIterator(tm::shared_ptr<WebServiceRequestPageWindow> window, const tm::CStringA& iteratorName);
    ~ChunkIterator() override;

    bool IsValid() override;
    void Next() override;
    // The n-th loaded item from the first chunk; false beyond the last one.
    bool Seek(int32_t index) override;
    // From the first chunk's offset to the end of the last one.
    int32_t Size() override;
    // Asked of the current chunk's items; nothing else is answered.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;

    // The index of the current item; -1 when no chunk holds it.
    int32_t GetIndex() const noexcept { return m_Index; }

    tm::TDesC8 GetClassName() const override { return "ChunkIterator"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;

private:
    // The chunk holding the current index becomes current, its items moved to
    // the index; false when there is no such item.
    bool Position();

    tm::shared_ptr<WebServiceRequestPageWindow> m_Window;
    tm::CStringA m_IteratorName;
    int32_t m_Index = -1;
    int32_t m_ChunkNumber = -1;
    tm::shared_ptr<tm::SceneDataIterator> m_Inner;
};
TM_TYPE_NAME("class orb::WebServiceRequestPageWindow::ChunkIterator", WebServiceRequestPageWindow::ChunkIterator)

}  // namespace mirel::orb
