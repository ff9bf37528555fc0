#pragma once
// The back end's favourites: orb::HaldenFavorites is the client's copy of one
// favourites list ("channels", "movies" or "radio_stations"), loaded page by
// page, fresh for ten minutes at a time, and the registry of the favourite
// objects of its resource; orb::HaldenFavorite is the favourite state of one
// catalogue item with its commands and the lock flag of paid channels.
//
//     auto list = tm::make_shared<orb::HaldenFavorites>(service, "movies");
//     auto favorite = tm::make_shared<orb::HaldenFavorite>(list, "m2", 0);
//     list->Register(favorite);  // "AddToFavorites", "IsFavorite", ... bind to it
//
// Main thread only: requests complete and timers fire there.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Halden/HaldenPaging.h"

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

namespace mirel::tm {
class CyclicTimer;
struct ErrorReason;
namespace data_provider {
class JsonProvider;
}  // namespace data_provider
}  // namespace mirel::tm

namespace mirel::orb {

class HaldenService;
class HaldenFavorites;

// "FavoritesFirst" of an item numbered `number`: the number itself when the
// item is not a favourite, else -1.0 / number truncated toward zero, so that
// favourites sort first; a favourite numbered 0 gives INT32_MIN.
int32_t FavoritesFirst(int32_t number, bool favorite) noexcept;

class HaldenFavorite : public tm::SceneDataProvider {
public:
    // Favourite when `id` is on the list's ids now; locked when `lock` is not 0.
    HaldenFavorite(tm::weak_ptr<HaldenFavorites> list, const tm::TDesC8& id, int32_t lock);
    ~HaldenFavorite() override;

    tm::TDesC8 GetClassName() const override { return "HaldenFavorite"; }
    const tm::TypeDesc* GetType() const override;

    // "Lock", else "Favorite" or "NotFavorite".
    tm::TDesC8 GetType() override;
    // "Type": the same text.
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "IsFavorite": 1 or 0, the back end's last known state. "IsChanging": 1
    // while a change of this id is on its way to the back end.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    // "": a tracked future, fired with this favourite after its own command succeeded.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    // "AddToFavorites", "RemoveFromFavorites", "FavoritesAction" (decides when
    // it runs) and "SetLock:<n>" (locked when n is not 0; no event).
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetStringId;

    const tm::CStringA& GetId() const noexcept { return m_Id; }
    bool IsFavorite() const noexcept { return m_Favorite; }
    bool IsLocked() const noexcept { return m_Lock; }
    // Set by the list when a change of this id succeeded; fires nothing.
    void SetFavoriteState(bool favorite) noexcept { m_Favorite = favorite; }

private:
    // Asks the list to add or remove this id; nothing when the list is gone.
    void Change(bool add);
    void Add() { Change(true); }
    void Remove() { Change(false); }
    void Toggle() { Change(!m_Favorite); }
    void SetLock(int32_t lock) { m_Lock = lock != 0; }
    // The done function of this favourite's own change.
    void OnChanged(bool favorite);

    tm::weak_ptr<HaldenFavorites> m_List;
    tm::CStringA m_Id;
    bool m_Favorite = false;
    bool m_Lock = false;
    tm::EventsHolder m_Events;
};
TM_TYPE_NAME("class orb::HaldenFavorite", HaldenFavorite)

class HaldenFavorites : public tm::SceneDataProvider {
public:
    using DoneFunction = tm::Function<void, bool>;

    // Page size of the list requests (the service asks 100 a page).
    static constexpr int32_t kPageSize = 100;
    // How long a loaded list stays fresh.
    static constexpr uint32_t kFreshMs = 600000;
    // Registrations between two sweeps of the registry.
    static constexpr size_t kSweepDistance = 100;
    // How long a change may go unanswered before "OnChangeDelayed" fires.
    static constexpr uint32_t kChangeDelayedMs = 3000;

    HaldenFavorites(tm::weak_ptr<HaldenService> service, const tm::TDesC8& resource);
    ~HaldenFavorites() override;

    tm::TDesC8 GetClassName() const override { return "HaldenFavorites"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;

    // "FavoriteById:<id>": the first live favourite of that id (see FindFavorite);
    // null, with the warning "can't find FavoriteById object", when none lives.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "": makes the list fresh (loads it when stale, else fires at the next
    // tick), then a future fired with the list. Futures fired with the list:
    // "OnChangeFailed" when an add or remove request failed (nothing changed),
    // "OnChangeDelayed" when a change is still unanswered kChangeDelayedMs after
    // it was sent, "OnChangeDone" after a change succeeded.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    // "ResetUpdateTimer": the list becomes stale at the next tick.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;

    // The first live registered favourite whose id is `id` byte for byte, or
    // null. Quiet: the item wrappers ask before making a favourite, so a miss
    // is their normal first step, not a fault.
    tm::shared_ptr<HaldenFavorite> FindFavorite(const tm::TDesC8& id);
    // Adds the favourite to the registry; sweeps dead entries when the
    // registry moved by more than kSweepDistance since the last sweep.
    void Register(const tm::shared_ptr<HaldenFavorite>& favorite);
    // Sends the add or remove request of `id`; after success the list and
    // the registered favourites of that id change, the list fires, then
    // `done` (may be null) gets the new state. A removal answered 404 (already
    // gone) and an addition answered 409 (already there) succeed. A failure is
    // logged, changes nothing and fires "OnChangeFailed". While a change of
    // `id` is on its way nothing new is sent: the same change again is that
    // one (its `done` is dropped); the opposite one is sent, with its `done`,
    // once the first has succeeded.
    void SetFavorite(const tm::TDesC8& id, bool add, DoneFunction done);

    bool Contains(const tm::TDesC8& id) const;
    // True while a change of `id` is on its way.
    bool IsChanging(const tm::TDesC8& id) const;
    const std::list<tm::CStringA>& GetIds() const noexcept { return m_Ids; }
    const tm::CStringA& GetResource() const noexcept { return m_Resource; }
    bool IsStale() const noexcept { return m_Stale; }
    // Registry entries, dead ones not yet swept included.
    size_t GetRegistrySize() const noexcept { return m_Registry.size(); }

private:
    // One add or remove of an id on its way to the back end.
    struct Change {
        tm::CStringA id;
        // What the request in flight asks, and what was asked last.
        bool add = false;
        bool wanted = false;
        tm::shared_ptr<tm::Referenced> request;
        tm::shared_ptr<tm::CyclicTimer> delayed;
        // The done functions with the state each one asked for.
        std::vector<std::pair<bool, DoneFunction>> done;
    };

    void MakeFresh();
    // Clears stale and waits ten minutes before the list goes stale; while a
    // page request runs, its answer settles instead.
    void Settle();
    void ResetUpdateTimer();
    // Makes a timer of `periodMs` calling `callback` the pending handle;
    // false when there is no timer manager.
    bool WaitFor(void (HaldenFavorites::*callback)(), uint32_t periodMs);
    // Timer callbacks: the notification after a subscription; staleness.
    void OnNotify();
    void OnExpired();
    // Asks for the page at the walk's offset.
    void RequestPage();
    void OnPage(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnPageFailed(tm::ErrorReason error);
    // Sends the change of `id` and keeps it with its done functions.
    void SendChange(const tm::CStringA& id, bool add, std::vector<std::pair<bool, DoneFunction>> done);
    std::list<Change>::iterator FindChange(const tm::TDesC8& id);
    void OnChangeDelayed(tm::CStringA id);
    void OnChangeFailed(const tm::CStringA& id, bool add, const tm::ErrorReason& error);
    void OnChanged(const tm::CStringA& id, bool add);
    // Reads one page into the ids, within the walk's rules; the next offset,
    // or -1 when the list ends.
    int32_t ReadPage(tm::data_provider::JsonProvider& answer);
    void Fire();

    tm::EventsHolder m_Events;
    tm::EventsHolder m_ChangeFailedEvents;
    tm::EventsHolder m_ChangeDelayedEvents;
    tm::EventsHolder m_ChangeDoneEvents;
    std::list<tm::weak_ptr<HaldenFavorite>> m_Registry;
    std::list<tm::CStringA> m_Ids;
    tm::CStringA m_Resource;
    tm::weak_ptr<HaldenService> m_Service;
    // The page request or the timer the list waits for.
    tm::shared_ptr<tm::Referenced> m_Pending;
    // The changes on their way, one an id.
    std::list<Change> m_Changes;
    // True while m_Pending is a page request.
    bool m_Loading = false;
    bool m_Stale = true;
    size_t m_SweptSize = 0;
    // The pages of the load in flight.
    PageWalk m_Walk;
};
TM_TYPE_NAME("class orb::HaldenFavorites", HaldenFavorites)

}  // namespace mirel::orb
