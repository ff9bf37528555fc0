#pragma once
// tm::ListCtrlWindowStratagy: the data strategy of a tm::ListCtrl whose
// content opens a data window (Engine/Lists/ListCtrlStrategy.h, the window row).
// The content is never read whole: the strategy keeps the window over the
// part of the list near the selection, moves or widens it when the fill
// strategy asks for items outside it, optionally shows one loading item
// after the loaded ones, and turns the window's change notifications into
// refreshes of exactly the tiles whose items changed. Its settings come from
// the list's "Layer" data source:
//
//     <ListCtrlColumnProvider Name="Layer" WindowOffset="0" WindowLength="20"
//         LoadingItemsCount="1" LoadingTileName="LoadingItem" PreloadThreshold="5"/>
//
// The list makes it through the creator table:
//
//     tm::GetListCtrlStrategyCreators().window(list, content->CreateDataWindow("0"), list.GetLayerData());
//
// Main thread only; the window calls back on the main thread.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Lists/ListCtrlStrategy.h"

#include <cstdint>

namespace mirel::tm {

class ListCtrlWindowStratagy : public ListCtrlDataStrategy {
public:
    // Reads the settings ("WindowOffset" logs a warning when missing, the
    // others default silently), sizes the window, subscribes to its changes
    // and loads it at WindowOffset when it holds nothing yet.
    ListCtrlWindowStratagy(ListCtrl* list, SceneDataProvider* content, shared_ptr<SceneDataWindow> window,
                           const shared_ptr<SceneDataProvider>& layer);
    // Releases the window and the listener; the window's callback then calls nothing.
    ~ListCtrlWindowStratagy() override;

    // The creator-table row: over the list's content.
    static shared_ptr<ListCtrlDataStrategy> Create(ListCtrl& list, const shared_ptr<SceneDataWindow>& window,
                                                   const shared_ptr<SceneDataProvider>& layer);

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // The window's items; while the window is incomplete and LoadingItemsCount
    // is above 0, followed by one item typed LoadingTileName.
    shared_ptr<SceneDataIterator> GetIterator() override;
    // The loaded range; its last grows by LoadingItemsCount unless the window is complete.
    ListCtrlRange GetRange() override;
    int32_t GetCount() override;
    // Cancels the window's pending load.
    void Detach() override;
    // Moves the window to a range outside it, or preloads around one inside it.
    void Request(ListCtrlRange range) override;
    bool HasItems() override;
    bool IsLoading() override;
    // Cycled lists map the range into the window modulo the count.
    bool IsAvailable(ListCtrlRange range) override;
    // Keeps a provider function; the next window change calls it once with null.
    void SetListener(const shared_ptr<Referenced>& listener) override;
    // Positions count from the range's first index.
    bool IndexOf(const shared_ptr<SceneDataProvider>& item, int32_t& index) override;
    shared_ptr<SceneDataProvider> GetItem(int32_t index) override;
    bool MoveElement(int32_t, int32_t) override { return false; }
    void RemoveItem(int32_t index) override;

    SceneDataProvider* GetContent() const { return m_Content; }
    const shared_ptr<SceneDataWindow>& GetWindow() const { return m_Window; }
    bool IsForwardPending() const { return m_ForwardPending; }
    bool IsBackwardPending() const { return m_BackwardPending; }
    int32_t GetWindowOffset() const { return m_WindowOffset; }
    int32_t GetPreloadThreshold() const { return m_PreloadThreshold; }
    int32_t GetLoadingItemsCount() const { return m_LoadingItemsCount; }
    const CStringA& GetLoadingTileName() const { return m_LoadingTileName; }

private:
    // The window's changes (called on the main thread).
    void OnWindowChanged(SceneDataWindow::Changes changes);
    bool IsCycled() const;

    SceneDataProvider* m_Content;  // owned by the list, which makes a new strategy for a new content
    mutable WeakSelfHolder m_WeakSelf;
    shared_ptr<SceneDataWindow> m_Window;
    bool m_HasItems = false;
    ProviderFunction m_Ready;
    bool m_ForwardPending = false;
    bool m_BackwardPending = false;
    int32_t m_WindowOffset = 0;
    int32_t m_PreloadThreshold = 0;
    int32_t m_LoadingItemsCount = 0;
    CStringA m_LoadingTileName;
};

}  // namespace mirel::tm
