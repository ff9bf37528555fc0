/*
 * Feeds a list from the items of a content provider, either ready at once or announced by futures.
 * Lookups open a fresh iterator on the content, while the item count is cached in m_Count and must
 * be taken again after a change. The future variant builds on the plain one: it subscribes to a
 * ready and a failed event, and when one fires it updates the count first and then hands the
 * result to the list through ApplyContent.
 */
#include "Engine/Lists/ListCtrlPlaneStrategy.h"

#include "Core/Logger.h"
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Lists/GuiListCtrl.h"

namespace mirel::tm {

// ---- Plane ----

ListCtrlPlaneStratagy::ListCtrlPlaneStratagy(ListCtrl* list, SceneDataProvider* content)
    : ListCtrlDataStrategy(list), m_Content(content) {
    // A negative size is stored as an empty list.
    const int32_t count = CountItems();
    m_Count = count < 0 ? 0 : count;
}

ListCtrlPlaneStratagy::~ListCtrlPlaneStratagy() = default;

shared_ptr<ListCtrlDataStrategy> ListCtrlPlaneStratagy::Create(ListCtrl& list,
                                                               const shared_ptr<SceneDataProvider>& content) {
    // The strategy keeps a plain pointer to the content, so another owner must hold the content
    // for as long as the strategy uses it.
    return shared_ptr<ListCtrlDataStrategy>(make_shared<ListCtrlPlaneStratagy>(&list, content.get()));
}

int32_t ListCtrlPlaneStratagy::CountItems() {
    const shared_ptr<SceneDataIterator> iterator = GetIterator();
    return iterator ? iterator->Size() : 0;
}

shared_ptr<SceneDataIterator> ListCtrlPlaneStratagy::GetIterator() {
    return m_Content ? m_Content->GetItemsIterator(TDesC8()) : nullptr;
}

// Compares addresses, so an equal copy of an item is not found. The item passed in is first
// resolved through its own GetItem, as the iterator's items are. On failure index keeps its old
// value.
bool ListCtrlPlaneStratagy::IndexOf(const shared_ptr<SceneDataProvider>& item, int32_t& index) {
    const shared_ptr<SceneDataIterator> iterator = GetIterator();
    if (!iterator || !item) return false;
    const shared_ptr<SceneDataProvider> wanted = item->GetItem(TDesC8());
    for (int32_t position = 0; iterator->IsValid(); iterator->Next(), ++position)
        if (iterator->GetItem(TDesC8()).get() == wanted.get()) {
            index = position;
            return true;
        }
    return false;
}

shared_ptr<SceneDataProvider> ListCtrlPlaneStratagy::GetItem(int32_t index) {
    const shared_ptr<SceneDataIterator> iterator = GetIterator();
    // Checked against the iterator's present size rather than m_Count: with 5 items, index 5 gives
    // null.
    if (!iterator || index < 0 || index >= iterator->Size()) return nullptr;
    if (!iterator->Seek(index)) return nullptr;
    return iterator->GetItem(TDesC8());
}

// True says that the content offers a "MoveElement" function and that it was called, not that the
// move succeeded. The indexes travel as the named values "From" and "To".
bool ListCtrlPlaneStratagy::MoveElement(int32_t from, int32_t to) {
    if (!m_Content) return false;
    const ProviderFunction move = m_Content->GetFunction("MoveElement");
    if (!move) return false;
    const shared_ptr<data_provider::AbsoluteDataProvider> arguments =
        make_shared<data_provider::AbsoluteDataProvider>();
    arguments->m_Values[CStringA("From")] = variant(from);
    arguments->m_Values[CStringA("To")] = variant(to);
    move(arguments);
    return true;
}

void ListCtrlPlaneStratagy::RemoveItem(int32_t index) {
    // Removal needs content that is an ElementsArray; other kinds are logged and left unchanged.
    auto* array = dynamic_cast<data_provider::ElementsArray*>(m_Content);
    if (!array) {
        TMLOG(LogWarning, "ListCtrlPlaneStratagy::RemoveItem: the content cannot remove items: ", index);
        return;
    }
    if (!array->RemoveElement(index)) {
        TMLOG(LogWarning, "ListCtrlPlaneStratagy::RemoveItem: no item at: ", index);
        return;
    }
    // Counted before the refresh, so that the fill strategy meets the new number of items.
    m_Count = CountItems();
    // The refresh covers both neighbours of the gap: removing item 4 refreshes 3 to 5, and
    // removing item 0 starts the range at -1.
    if (m_List && m_List->m_FillStrategy) m_List->m_FillStrategy->Refresh({index - 1, index + 1});
}

// ---- Future ----

ListCtrlFutureStratagy::ListCtrlFutureStratagy(ListCtrl* list, SceneDataProvider* content, shared_ptr<Future> ready,
                                               shared_ptr<Future> failed)
    : ListCtrlPlaneStratagy(list, content), m_Ready(std::move(ready)), m_Failed(std::move(failed)) {
    Subscribe();
}

ListCtrlFutureStratagy::~ListCtrlFutureStratagy() = default;

shared_ptr<ListCtrlDataStrategy> ListCtrlFutureStratagy::Create(ListCtrl& list,
                                                                const shared_ptr<SceneDataProvider>& content,
                                                                const shared_ptr<Future>& ready,
                                                                const shared_ptr<Future>& failed) {
    return shared_ptr<ListCtrlDataStrategy>(make_shared<ListCtrlFutureStratagy>(&list, content.get(), ready, failed));
}

void ListCtrlFutureStratagy::Subscribe() {
    // Weak: once the strategy is gone its futures call nothing.
    if (m_Failed)
        m_Failed->SetCallback(MakeWeakMemberFunction<void, shared_ptr<SceneDataProvider>>(
            weak_ptr<ListCtrlFutureStratagy>(this), &ListCtrlFutureStratagy::OnFailed));
    if (m_Ready)
        m_Ready->SetCallback(MakeWeakMemberFunction<void, shared_ptr<SceneDataProvider>>(
            weak_ptr<ListCtrlFutureStratagy>(this), &ListCtrlFutureStratagy::OnReady));
    // Without a ready future there is nothing to wait for, and the content counts as settled.
    m_Pending = bool(m_Ready);
}

// Lets go of the futures but leaves m_Pending and the listener as they are.
void ListCtrlFutureStratagy::Detach() {
    m_Ready.reset();
    m_Failed.reset();
}

// A null listener, or one that is not a ProviderFunction::Impl, clears the listener set before.
void ListCtrlFutureStratagy::SetListener(const shared_ptr<Referenced>& listener) {
    m_Listener = ProviderFunction(shared_ptr<ProviderFunction::Impl>(
        dynamic_cast<ProviderFunction::Impl*>(listener.get())));
}

// While the content is pending nothing is removed, yet the list is told to apply its content in
// both cases.
void ListCtrlFutureStratagy::RemoveItem(int32_t index) {
    if (!m_Pending) ListCtrlPlaneStratagy::RemoveItem(index);
    if (m_List) m_List->ApplyContent(nullptr, true);
}

void ListCtrlFutureStratagy::OnReady(shared_ptr<SceneDataProvider> provider) {
    if (m_Listener) {
        // The listener is called once. It is copied and cleared before the call, so a new listener
        // set from inside it is kept for the next event.
        const ProviderFunction listener = m_Listener;
        m_Listener.reset();
        listener(provider);
    }
    // The content may fire again later: follow it with new subscriptions.
    if (m_Content) {
        m_Failed = m_Content->GetEvent("Failed");
        m_Ready = m_Content->GetEvent(TDesC8());
        if (m_Ready) Subscribe();
    }
    // Must follow Subscribe, which has just set the flag again for the new ready future.
    m_Pending = false;
    m_Count = CountItems();
    if (m_List) m_List->ApplyContent(provider, true);
}

// The list is shown as empty whatever the content holds. The listener is not called and stays set.
void ListCtrlFutureStratagy::OnFailed(shared_ptr<SceneDataProvider> provider) {
    m_Pending = false;
    m_Count = 0;
    if (m_List) m_List->ApplyContent(provider, true);
}

}  // namespace mirel::tm
