#pragma once
// The data strategies of a tm::ListCtrl whose content is read whole.
// tm::ListCtrlPlaneStratagy counts the content's items once and answers every
// range question from that count; tm::ListCtrlFutureStratagy does the same for
// content that arrives later: it reports loading until the content's unnamed
// event (ready) or its "Failed" event fires, then recounts and makes the list
// apply its content again. The list makes them through the creator table
// (Engine/Lists/ListCtrlStrategy.h), which holds both from the start:
//
//     tm::GetListCtrlStrategyCreators().plane(list, content);
//     tm::GetListCtrlStrategyCreators().future(list, content, content->GetEvent(""), content->GetEvent("Failed"));
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "DataProvider/DataSource.h"
#include "Engine/Lists/ListCtrlStrategy.h"

#include <cstdint>

namespace mirel::tm {

class ListCtrlPlaneStratagy : public ListCtrlDataStrategy {
public:
    // Counts the content's items iterator (empty name): 0 without one, 0 for a negative size.
    ListCtrlPlaneStratagy(ListCtrl* list, SceneDataProvider* content);
    ~ListCtrlPlaneStratagy() override;

    // The creator-table row.
    static shared_ptr<ListCtrlDataStrategy> Create(ListCtrl& list, const shared_ptr<SceneDataProvider>& content);

    shared_ptr<SceneDataIterator> GetIterator() override;
    ListCtrlRange GetRange() override { return {0, m_Count - 1}; }
    int32_t GetCount() override { return m_Count; }
    void Detach() override {}
    void Request(ListCtrlRange) override {}
    bool HasItems() override { return m_Count > 0; }
    bool IsLoading() override { return false; }
    // Only the last bound must reach 0.
    bool IsAvailable(ListCtrlRange range) override { return range.first < m_Count && range.last >= 0; }
    void SetListener(const shared_ptr<Referenced>&) override {}
    // Compares the items' own items (empty name) by identity.
    bool IndexOf(const shared_ptr<SceneDataProvider>& item, int32_t& index) override;
    shared_ptr<SceneDataProvider> GetItem(int32_t index) override;
    // Calls the content's function "MoveElement" with "From" and "To"; false without it.
    bool MoveElement(int32_t from, int32_t to) override;
    // An elements-array content loses the item, the count drops by one and
    // the fill strategy refreshes {index - 1, index + 1}; other contents
    // cannot lose items and are left as they are (logged).
    void RemoveItem(int32_t index) override;

    SceneDataProvider* GetContent() const { return m_Content; }

protected:
    // The size of a new items iterator; 0 without one.
    int32_t CountItems();

    // Owned by the list, which makes a new strategy for a new content.
    SceneDataProvider* m_Content;
    int32_t m_Count = 0;
};

class ListCtrlFutureStratagy : public ListCtrlPlaneStratagy {
public:
    // Takes the content's two events (failed may be null) and subscribes.
    ListCtrlFutureStratagy(ListCtrl* list, SceneDataProvider* content, shared_ptr<Future> ready,
                           shared_ptr<Future> failed);
    ~ListCtrlFutureStratagy() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // The creator-table row.
    static shared_ptr<ListCtrlDataStrategy> Create(ListCtrl& list, const shared_ptr<SceneDataProvider>& content,
                                                   const shared_ptr<Future>& ready,
                                                   const shared_ptr<Future>& failed);

    // Drops both futures.
    void Detach() override;
    bool IsLoading() override { return m_Pending; }
    // Keeps a provider function (replacing the previous one); it is called
    // once, with the provider of the next ready event. Other objects are ignored.
    void SetListener(const shared_ptr<Referenced>& listener) override;
    // While pending only makes the list apply its content again.
    void RemoveItem(int32_t index) override;

    bool IsPending() const { return m_Pending; }

private:
    void Subscribe();
    // The futures' callbacks, called on the main thread by the content's Fire.
    void OnReady(shared_ptr<SceneDataProvider> provider);
    void OnFailed(shared_ptr<SceneDataProvider> provider);

    mutable WeakSelfHolder m_WeakSelf;
    shared_ptr<Future> m_Ready;
    shared_ptr<Future> m_Failed;
    ProviderFunction m_Listener;
    bool m_Pending = false;
};

}  // namespace mirel::tm
