/*
 * Feeds a list from a window of loaded items within longer content. Request compares the wanted
 * indices with the loaded range and asks the window for more; the window reports back through
 * OnWindowChanged, which refreshes the indices that came or went, or applies the whole content
 * again. List indices count from the start of the content and iterators from the start of the
 * window, so GetRange().first converts between them. While the window is incomplete, a loading
 * item can follow the loaded ones.
 */
#include "Engine/Lists/ListCtrlWindowStrategy.h"

#include "Core/Logger.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/StockProviders.h"
#include "Engine/Lists/GuiListCtrl.h"

#include <algorithm>
#include <vector>

namespace mirel::tm {

namespace {

// RequestOffset, LoadNext and LoadPrevious answer 2 at the end of the list.
constexpr int32_t kLoadReachedEnd = 2;

}  // namespace

ListCtrlWindowStratagy::ListCtrlWindowStratagy(ListCtrl* list, SceneDataProvider* content,
                                               shared_ptr<SceneDataWindow> window,
                                               const shared_ptr<SceneDataProvider>& layer)
    : ListCtrlDataStrategy(list), m_Content(content), m_Window(std::move(window)) {
    int32_t length = 10;
    int32_t chunk = 10;
    int32_t maxLength = 100;
    if (!layer || !layer->GetInt("WindowOffset", m_WindowOffset)) {
        m_WindowOffset = 0;
        TMLOG(LogWarning, "ListCtrlWindowStratagy: WindowOffset not found");
    }
    if (layer) {
        layer->GetInt("PreloadThreshold", m_PreloadThreshold);
        layer->GetInt("LoadingItemsCount", m_LoadingItemsCount);
        layer->GetStringId("LoadingTileName", m_LoadingTileName);
        layer->GetInt("WindowLength", length);
        layer->GetInt("WindowChunk", chunk);
        layer->GetInt("MaxWindowLength", maxLength);
    }
    if (!m_Window) return;
    m_Window->SetWindow(length, chunk, maxLength);
    // Loaded before subscribing: a window that answers at once would reach
    // this strategy before anything holds it (and before the list does).
    if (m_Window->GetTotalSize() < 1) m_Window->RequestOffset(m_WindowOffset);
    // Weak: once the strategy is gone the window calls nothing.
    m_Window->SetChangedCallback(MakeWeakMemberFunction<void, SceneDataWindow::Changes>(
        weak_ptr<ListCtrlWindowStratagy>(this), &ListCtrlWindowStratagy::OnWindowChanged));
    // Taken after the first request, which may already have brought items. OnWindowChanged uses it
    // to recognise the arrival of the first ones.
    m_HasItems = HasItems();
}

ListCtrlWindowStratagy::~ListCtrlWindowStratagy() {
    m_Window.reset();
    m_Ready.reset();
}

shared_ptr<ListCtrlDataStrategy> ListCtrlWindowStratagy::Create(ListCtrl& list,
                                                                const shared_ptr<SceneDataWindow>& window,
                                                                const shared_ptr<SceneDataProvider>& layer) {
    return shared_ptr<ListCtrlDataStrategy>(
        make_shared<ListCtrlWindowStratagy>(&list, list.m_Content.get(), window, layer));
}

bool ListCtrlWindowStratagy::IsCycled() const { return m_List && m_List->m_CycledList != 0; }

// ---- Items ----

shared_ptr<SceneDataIterator> ListCtrlWindowStratagy::GetIterator() {
    if (!m_Window) return nullptr;
    shared_ptr<SceneDataIterator> items = m_Window->CreateIterator();
    if (!items || m_LoadingItemsCount <= 0 || m_Window->IsComplete()) return items;
    // The joiner walks lists: the loading item comes as a list of one.
    const shared_ptr<data_provider::ElementsArray> loaded = data_provider::ElementsArray::Create();
    loaded->AddFromIterator(items);
    const shared_ptr<data_provider::ElementsArray> loading = data_provider::ElementsArray::Create();
    loading->m_Elements.push_back(make_shared<data_provider::AbsoluteDataProvider>(m_LoadingTileName));
    const shared_ptr<data_provider::JoinerDataProvider> joiner = tm::make_shared<data_provider::JoinerDataProvider>(
        std::vector<shared_ptr<SceneDataProvider>>{loaded, loading});
    return joiner->GetItemsIterator(TDesC8());
}

ListCtrlRange ListCtrlWindowStratagy::GetRange() {
    if (!m_Window) return {};
    const auto [first, last] = m_Window->GetLoadedRange();
    ListCtrlRange range{first, last};
    // Makes room for loading items behind the loaded ones: items 0 to 9 and a count of 1 give 0 to
    // 10.
    if (!m_Window->IsComplete()) range.last += m_LoadingItemsCount;
    return range;
}

int32_t ListCtrlWindowStratagy::GetCount() { return m_Window ? m_Window->GetTotalSize() : 0; }

void ListCtrlWindowStratagy::Detach() {
    if (m_Window) m_Window->CancelLoading();
}

bool ListCtrlWindowStratagy::HasItems() {
    // Asks the window itself and not GetIterator, so that a loading item does not count as
    // content.
    const shared_ptr<SceneDataIterator> items = m_Window ? m_Window->CreateIterator() : nullptr;
    return items && items->Size() != 0;
}

bool ListCtrlWindowStratagy::IsLoading() { return m_Window && m_Window->IsLoading(); }

bool ListCtrlWindowStratagy::IndexOf(const shared_ptr<SceneDataProvider>& item, int32_t& index) {
    const shared_ptr<SceneDataIterator> iterator = GetIterator();
    if (!iterator || !item) return false;
    const int32_t first = GetRange().first;
    // Items are compared by identity, not by content. Position 3 in a window that starts at 20 is
    // index 23; if nothing matches, index stays untouched.
    for (int32_t position = 0; iterator->IsValid(); iterator->Next(), ++position)
        if (iterator->GetItem(TDesC8()).get() == item.get()) {
            index = position + first;
            return true;
        }
    return false;
}

shared_ptr<SceneDataProvider> ListCtrlWindowStratagy::GetItem(int32_t index) {
    const shared_ptr<SceneDataIterator> iterator = GetIterator();
    const int32_t position = index - GetRange().first;
    if (!iterator || position < 0 || !iterator->Seek(position) || !iterator->IsValid()) return nullptr;
    return iterator->GetItem(TDesC8());
}

void ListCtrlWindowStratagy::RemoveItem(int32_t index) {
    if (m_Window && !m_Window->RemoveByIndex(index))
        TMLOG(LogWarning, "ListCtrlWindowStratagy::RemoveItem: the window cannot remove: ", index);
}

// ---- Loading ----

void ListCtrlWindowStratagy::Request(ListCtrlRange range) {
    // The flags are set when the window answers that an end is reached. With both set there is
    // nothing left to ask for.
    if (!m_Window || (m_ForwardPending && m_BackwardPending)) return;
    const int32_t first = std::max(range.first, 0);
    const int32_t last = std::max(range.last, 0);
    if (IsAvailable({first, last})) {
        if (m_PreloadThreshold < 1) return;
        // Preloading looks a threshold past both visible ends. In a list that is not cycled, with
        // 3 to 8 shown, 0 to 9 loaded and a threshold of 3, the range 8 to 11 is missing and
        // starts LoadNext, while 0 to 3 is already there.
        if (!m_ForwardPending && !IsAvailable({last, last + m_PreloadThreshold}))
            m_ForwardPending = m_Window->LoadNext() == kLoadReachedEnd;
        if (!m_BackwardPending && !IsAvailable({first - m_PreloadThreshold, first}))
            m_BackwardPending = m_Window->LoadPrevious() == kLoadReachedEnd;
        return;
    }
    if (first == last) {
        m_Window->RequestOffset(first + m_WindowOffset);
    } else {
        const int32_t status = m_Window->RequestOffset(first);
        m_BackwardPending = status == kLoadReachedEnd;
        // The far end is requested after one of these two answers for the near end; any other
        // leaves m_ForwardPending as it was.
        if (status == 1 || status == kLoadReachedEnd)
            m_ForwardPending = m_Window->RequestOffset(last) == kLoadReachedEnd;
    }
    // The requests may have been answered already, so the state is read again.
    m_HasItems = HasItems();
}

bool ListCtrlWindowStratagy::IsAvailable(ListCtrlRange range) {
    const ListCtrlRange window = GetRange();
    if (!IsCycled()) return range.first >= window.first && range.last <= window.last;
    const int32_t count = GetCount();
    const int32_t loaded = window.last - window.first + 1;
    if (loaded == count) return true;
    // Without a count nothing maps into the window.
    if (count <= 0) return false;
    // Indices of a cycled list wrap round, so both ends are first turned into positions within the
    // window. With 20 items and 5 to 14 loaded, the range 6 to 9 becomes 1 to 4 and is available;
    // 18 to 21 becomes 13 to 16 and is not, as 10 are loaded.
    const int32_t p = (range.first + count - window.first) % count;
    const int32_t q = (range.last + count - window.first) % count;
    return !(p >= q || p < 0 || p >= loaded || q < 0 || q >= loaded);
}

void ListCtrlWindowStratagy::SetListener(const shared_ptr<Referenced>& listener) {
    // A listener of another type casts to null, so its function is not taken over.
    m_Ready = ProviderFunction(
        shared_ptr<ProviderFunction::Impl>(dynamic_cast<ProviderFunction::Impl*>(listener.get())));
}

void ListCtrlWindowStratagy::OnWindowChanged(SceneDataWindow::Changes changes) {
    if (m_Ready) {
        const ProviderFunction ready = m_Ready;
        // Cleared before the call, so the listener runs once and a new one set during the call is
        // kept.
        m_Ready.reset();
        ready(nullptr);
    }
    if (!m_List) return;
    const int32_t a = changes.oldFirst;
    const int32_t b = changes.oldLast;
    const int32_t c = changes.newFirst;
    const int32_t d = changes.newLast;
    if (a == c && b == d + 1) {
        m_List->ApplyContent(nullptr, true);
        return;
    }
    // The list had no items so far. The content is applied once the window has stopped loading;
    // until then the change is ignored.
    if (!m_HasItems) {
        if (m_Window && !m_Window->IsLoading()) {
            m_HasItems = true;
            m_List->ApplyContent(nullptr, true);
        }
        return;
    }
    const shared_ptr<ListCtrlFillStrategy> fill = m_List->m_FillStrategy;
    // An empty new range, or old and new ranges that do not overlap, leave no common part to keep.
    if (!fill || d < c || b < c || d < a) {
        m_List->ApplyContent(nullptr, true);
        return;
    }
    // Only the ends that changed.
    if (a > c)
        fill->Refresh({c, a - 1});
    else if (a < c)
        fill->Refresh({a, c - 1});
    // Handled apart from the first end, so one change can cause two refreshes. Growing from 0 to 9
    // into 0 to 19 refreshes 10 to 19; shrinking to 0 to 5 refreshes 6 to 9, which are no longer
    // loaded.
    if (b > d)
        fill->Refresh({d + 1, b});
    else if (b < d)
        fill->Refresh({b + 1, d});
    // What the list shows may have changed, as after applying the content.
    m_List->RunHandler(ListCtrl::kOnChanged);
}

}  // namespace mirel::tm
