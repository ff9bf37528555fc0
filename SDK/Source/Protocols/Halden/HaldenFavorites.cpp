/*
 * Keeps the viewer's favourites of one resource in step with the back end. Subscribing to a stale
 * list loads it page by page into m_Ids, and the registered HaldenFavorite entries then take their
 * state from there. A change goes from an entry to the list's SetFavorite and SendChange and waits
 * in m_Changes, at most one per id, until OnChanged or OnChangeFailed closes it and fires the
 * events. m_Pending holds one thing at a time, the page request or the timer that notifies or
 * expires the list; m_Loading is set while it is the request.
 */
#include "Protocols/Halden/HaldenFavorites.h"

#include "Core/CyclicTimer.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Halden/HaldenService.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mirel::orb {

namespace {

void LogRequestFailure(const tm::ErrorReason& error) {
    TMLOG(tm::LogError, "\"Favorites\" request fail: ", error.code, " ", error.error);
}

}  // namespace

int32_t FavoritesFirst(int32_t number, bool favorite) noexcept {
    if (!favorite) return number;
    // -1.0 / 0 is -infinity, which no int holds: the smallest int sorts first.
    if (number == 0) return INT32_MIN;
    // The cast cuts the fraction towards zero: for a favourite, 1 gives -1, while 2 and 7 (-0.5
    // and about -0.14) both give 0. Either way it comes ahead of a non-favourite numbered 1 or
    // higher, which keeps its number.
    return int32_t(-1.0 / double(number));
}

// ---- HaldenFavorite ----

HaldenFavorite::HaldenFavorite(tm::weak_ptr<HaldenFavorites> list, const tm::TDesC8& id, int32_t lock)
    : m_List(std::move(list)), m_Id(id), m_Lock(lock != 0) {
    // Takes what the list knows now. Before the list is loaded that is false, and OnPage sets it
    // right later, though only for entries that were registered.
    if (const HaldenFavorites* favorites = m_List.get()) m_Favorite = favorites->Contains(m_Id);
}

HaldenFavorite::~HaldenFavorite() = default;

const tm::TypeDesc* HaldenFavorite::GetType() const { return tm::TypeOf<HaldenFavorite>(); }

tm::TDesC8 HaldenFavorite::GetType() {
    // The lock hides the state: a locked favourite has the type "Lock", while "IsFavorite" still
    // gives 1.
    if (m_Lock) return "Lock";
    return m_Favorite ? tm::TDesC8("Favorite") : tm::TDesC8("NotFavorite");
}

bool HaldenFavorite::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name != "Type") return false;
    value = GetType();
    return true;
}

bool HaldenFavorite::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name == "IsFavorite") {
        value = m_Favorite ? 1 : 0;
        return true;
    }
    if (name == "IsChanging") {
        const HaldenFavorites* list = m_List.get();
        // Once the list is gone no change can be under way, so the answer is 0, not a failure.
        value = list && list->IsChanging(m_Id) ? 1 : 0;
        return true;
    }
    return false;
}

tm::shared_ptr<tm::Future> HaldenFavorite::GetEvent(const tm::TDesC8& name) {
    if (!name.IsEmpty()) return nullptr;
    return m_Events.CreateTrackedFuture();
}

tm::Functor HaldenFavorite::GetFunctor(const tm::TDesC8& name) {
    if (name == "AddToFavorites") return tm::MakeWeakMemberFunctor(this, &HaldenFavorite::Add);
    if (name == "RemoveFromFavorites") return tm::MakeWeakMemberFunctor(this, &HaldenFavorite::Remove);
    if (name == "FavoritesAction") return tm::MakeWeakMemberFunctor(this, &HaldenFavorite::Toggle);
    const tm::SplitResult parts = tm::Split(name, ':');
    // The tail starts after a ':' only when there is one.
    const bool hasColon = parts.head.Length() < name.Length();
    // "SetLock:1" makes a functor that passes 1; a bare "SetLock" has no value to pass and gives
    // null.
    if (parts.head == "SetLock" && hasColon)
        return tm::MakeWeakMemberFunctor(this, &HaldenFavorite::SetLock, tm::ParseInt(parts.tail));
    return nullptr;
}

void HaldenFavorite::Change(bool add) {
    // The strong pointer keeps the list alive through the call. m_Favorite is not touched here: it
    // moves when the back end has answered, so a failed change leaves the old state on screen.
    const tm::shared_ptr<HaldenFavorites> list = m_List.lock();
    if (!list) return;
    list->SetFavorite(m_Id, add,
                      tm::MakeWeakMemberFunction<void, bool>(this, &HaldenFavorite::OnChanged));
}

void HaldenFavorite::OnChanged(bool favorite) {
    // Set before the event fires, so that a subscriber reading "IsFavorite" sees the new state.
    m_Favorite = favorite;
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_Events.Fire(self);
}

// ---- HaldenFavorites ----

HaldenFavorites::HaldenFavorites(tm::weak_ptr<HaldenService> service, const tm::TDesC8& resource)
    : m_Resource(resource), m_Service(std::move(service)), m_Walk(tm::CStringA("\"Favorites\" ") + resource) {}

HaldenFavorites::~HaldenFavorites() = default;

const tm::TypeDesc* HaldenFavorites::GetType() const { return tm::TypeOf<HaldenFavorites>(); }

// Answers "FavoriteById:<id>" from the entries registered so far and creates none. An id with no
// living entry gives null and a warning, any other name just null.
tm::shared_ptr<tm::SceneDataProvider> HaldenFavorites::GetItem(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head != "FavoriteById" || parts.head.Length() == name.Length()) return nullptr;
    tm::shared_ptr<HaldenFavorite> found = FindFavorite(parts.tail);
    if (!found) TMLOG(tm::LogWarning, "can't find FavoriteById object");
    return found;
}

tm::shared_ptr<tm::Future> HaldenFavorites::GetEvent(const tm::TDesC8& name) {
    if (name == "OnChangeFailed") return m_ChangeFailedEvents.CreateTrackedFuture();
    if (name == "OnChangeDelayed") return m_ChangeDelayedEvents.CreateTrackedFuture();
    if (name == "OnChangeDone") return m_ChangeDoneEvents.CreateTrackedFuture();
    if (!name.IsEmpty()) return nullptr;
    // Only the unnamed event sets off work: it loads a stale list or has a fresh one notify.
    // Subscribing to the three change events loads nothing.
    MakeFresh();
    return m_Events.CreateFuture();
}

tm::Functor HaldenFavorites::GetFunctor(const tm::TDesC8& name) {
    if (name == "ResetUpdateTimer") return tm::MakeWeakMemberFunctor(this, &HaldenFavorites::ResetUpdateTimer);
    return nullptr;
}

// The registry holds weak pointers, so it doesn't keep entries alive, and dead ones can still be
// in it; they are passed over here.
tm::shared_ptr<HaldenFavorite> HaldenFavorites::FindFavorite(const tm::TDesC8& id) {
    for (const tm::weak_ptr<HaldenFavorite>& entry : m_Registry) {
        HaldenFavorite* favorite = entry.get();
        if (favorite && favorite->GetId() == id) return tm::share(favorite);
    }
    return nullptr;
}

void HaldenFavorites::Register(const tm::shared_ptr<HaldenFavorite>& favorite) {
    m_Registry.emplace_back(favorite);
    const size_t size = m_Registry.size();
    // Sweeps only after the size has moved far enough from what the last sweep left, so not every
    // registration walks the list. With 100 left and a distance of 50, the 151st entry would set
    // off a sweep. The size can also have shrunk, as OnPage and OnChanged drop dead entries; the
    // two-way subtraction keeps the unsigned difference from wrapping.
    const size_t moved = size > m_SweptSize ? size - m_SweptSize : m_SweptSize - size;
    if (moved <= kSweepDistance) return;
    m_Registry.remove_if([](const tm::weak_ptr<HaldenFavorite>& entry) { return entry.expired(); });
    m_SweptSize = m_Registry.size();
}

bool HaldenFavorites::Contains(const tm::TDesC8& id) const {
    for (const tm::CStringA& entry : m_Ids)
        if (entry == id) return true;
    return false;
}

bool HaldenFavorites::IsChanging(const tm::TDesC8& id) const {
    for (const Change& change : m_Changes)
        if (change.id == id) return true;
    return false;
}

std::list<HaldenFavorites::Change>::iterator HaldenFavorites::FindChange(const tm::TDesC8& id) {
    for (auto it = m_Changes.begin(); it != m_Changes.end(); ++it)
        if (it->id == id) return it;
    return m_Changes.end();
}

// Sends at once when the id has no change under way; otherwise it only notes the wanted state,
// which OnChanged compares with the one reached. Add, remove, add before the first answer ends
// with `wanted` equal to `add`: nothing more is sent, and the removal's done function is dropped
// uncalled.
void HaldenFavorites::SetFavorite(const tm::TDesC8& id, bool add, DoneFunction done) {
    const auto change = FindChange(id);
    if (change == m_Changes.end()) {
        std::vector<std::pair<bool, DoneFunction>> waiting;
        if (done) waiting.emplace_back(add, std::move(done));
        SendChange(tm::CStringA(id), add, std::move(waiting));
        return;
    }
    // A second request for the same id would race the first at the back end.
    // The same change again is the one on its way, whose done function reports
    // it; the opposite one keeps the latest done function for when it goes.
    change->wanted = add;
    if (add == change->add || !done) return;
    std::erase_if(change->done, [add](const std::pair<bool, DoneFunction>& entry) { return entry.first == add; });
    change->done.emplace_back(add, std::move(done));
}

void HaldenFavorites::SendChange(const tm::CStringA& id, bool add, std::vector<std::pair<bool, DoneFunction>> done) {
    HaldenService* service = m_Service.get();
    // Without a service nothing is sent or recorded, and the done functions are dropped uncalled.
    if (!service) return;
    // The list holds the request in m_Changes, so a strong pointer in the request's callbacks
    // could keep both alive for good. Each callback locks the weak one for as long as it runs.
    const tm::weak_ptr<HaldenFavorites> self(this);
    JsonAnswerFunction success = tm::MakeStaticFunction<void, tm::shared_ptr<tm::data_provider::JsonProvider>>(
        [self, id, add](tm::shared_ptr<tm::data_provider::JsonProvider>) {
            if (const tm::shared_ptr<HaldenFavorites> list = self.lock()) list->OnChanged(id, add);
        });
    ErrorFunction failure = tm::MakeStaticFunction<void, tm::ErrorReason>([self, id, add](tm::ErrorReason error) {
        if (const tm::shared_ptr<HaldenFavorites> list = self.lock()) list->OnChangeFailed(id, add, error);
    });
    tm::shared_ptr<tm::Referenced> request =
        add ? tm::shared_ptr<tm::Referenced>(
                  service->AddFavorite(m_Resource, id, std::move(success), std::move(failure)))
            : tm::shared_ptr<tm::Referenced>(
                  service->RemoveFavorite(m_Resource, id, std::move(success), std::move(failure)));
    // No entry is made for a request that didn't start, so the id stays free for another try.
    if (!request) return;
    // The entry owns the request, the done functions and the delay timer; erasing it lets go of
    // all of them together.
    Change& change = m_Changes.emplace_back();
    change.id = id;
    change.add = change.wanted = add;
    change.request = std::move(request);
    change.done = std::move(done);
    // Without a timer manager the change still goes out, but no "OnChangeDelayed" will follow.
    if (tm::ITimerManager* timers = service->GetTimerManager().get())
        change.delayed = timers->AddTimer(tm::MakeWeakMemberFunctor(this, &HaldenFavorites::OnChangeDelayed, id),
                                          kChangeDelayedMs);
}

void HaldenFavorites::OnChangeDelayed(tm::CStringA id) {
    const auto change = FindChange(id);
    if (change == m_Changes.end()) return;
    // Once a change: the timer would come back every period.
    change->delayed.reset();
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_ChangeDelayedEvents.Fire(self);
}

void HaldenFavorites::MakeFresh() {
    if (m_Stale) {
        m_Stale = false;
        // The old ids go first, so items no longer on the back end don't survive a reload. Until
        // the pages arrive, Contains says no for them. The walk must restart before RequestPage,
        // which asks for the page the walk stands at.
        m_Ids.clear();
        m_Walk.Restart();
        RequestPage();
        return;
    }
    // Without main-loop timers the notification goes at once.
    if (!WaitFor(&HaldenFavorites::OnNotify, 0)) OnNotify();
}

// Counts the list as fresh and starts the timer that makes it stale again after kFreshMs. During a
// load m_Pending is the page request, which that timer would replace, so it is left alone; OnPage
// and OnPageFailed therefore clear m_Loading before they call this. Without timers the list stays
// fresh until ResetUpdateTimer.
void HaldenFavorites::Settle() {
    m_Stale = false;
    if (m_Loading) return;
    if (!WaitFor(&HaldenFavorites::OnExpired, kFreshMs)) m_Pending.reset();
}

// Makes the list stale but loads nothing: the next subscription to the unnamed event does that.
void HaldenFavorites::ResetUpdateTimer() {
    m_Stale = false;
    if (!WaitFor(&HaldenFavorites::OnExpired, 0)) OnExpired();
}

// Puts a timer in m_Pending in place of whatever was there, hence m_Loading goes false. On false
// nothing has been touched, and the caller has to do the work itself.
bool HaldenFavorites::WaitFor(void (HaldenFavorites::*callback)(), uint32_t periodMs) {
    HaldenService* service = m_Service.get();
    if (!service || !service->GetTimerManager()) return false;
    m_Pending = service->GetTimerManager()->AddTimer(tm::MakeWeakMemberFunctor(this, callback), periodMs);
    m_Loading = false;
    return true;
}

void HaldenFavorites::OnNotify() {
    // Keeps the list alive while the event's subscribers drop it.
    const auto hold = tm::share<HaldenFavorites>(this);
    // Comes before Fire and puts the expiry timer in place of the one that called this, which
    // would otherwise come back every period.
    Settle();
    Fire();
}

void HaldenFavorites::OnExpired() {
    m_Stale = true;
    m_Pending.reset();
    m_Loading = false;
}

void HaldenFavorites::RequestPage() {
    HaldenService* service = m_Service.get();
    m_Loading = false;
    if (!service) {
        m_Pending.reset();
        return;
    }
    m_Loading = true;
    m_Pending = service->RequestFavorites(
        m_Resource, m_Walk.Asked(),
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::data_provider::JsonProvider>>(this,
                                                                                          &HaldenFavorites::OnPage),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &HaldenFavorites::OnPageFailed));
}

void HaldenFavorites::OnPage(tm::shared_ptr<tm::data_provider::JsonProvider> answer) {
    const auto hold = tm::share<HaldenFavorites>(this);
    m_Loading = false;
    Settle();
    // Stays -1 for a null or unreadable answer, which ends the load with the ids gathered so far.
    int32_t next = -1;
    if (answer) {
        try {
            next = ReadPage(*answer);
        } catch (const tm::Exception& error) {
            // A malformed page ends the loading as a failed page does, so
            // that subscribers are not left waiting.
            TMLOG(tm::LogError, "\"Favorites\" page unreadable: ", error.Message());
        }
    }
    if (next >= 0) {
        // Entries and subscribers wait for the last page, so they hear of a load once and not page
        // by page.
        RequestPage();
        return;
    }
    // Entries made before the list arrived (channels read first) learn their state now.
    for (auto it = m_Registry.begin(); it != m_Registry.end();) {
        HaldenFavorite* favorite = it->get();
        if (!favorite) {
            it = m_Registry.erase(it);
            continue;
        }
        favorite->SetFavoriteState(Contains(favorite->GetId()));
        ++it;
    }
    Fire();
}

// Adds the page's ids to m_Ids and returns -1 when the walk is over or broken. Otherwise it
// returns the next page, though the caller tests only the sign, as RequestPage asks the walk
// itself.
int32_t HaldenFavorites::ReadPage(tm::data_provider::JsonProvider& answer) {
    const tm::shared_ptr<tm::SceneDataIterator> data = answer.FindItemsIterator("data");
    const PageWalk::Verdict verdict = m_Walk.Read(&answer, data ? data->Size() : 0);
    // The walk's verdict caps the page: with 20 entries and a take of 5, only the first five are
    // read. An entry without a resource counts towards the five but adds no id.
    for (int32_t taken = 0; data && data->IsValid() && taken < verdict.take; data->Next(), ++taken) {
        const tm::shared_ptr<tm::SceneDataProvider> resource = data->FindItem(":resource");
        if (resource) m_Ids.push_back(static_cast<tm::DataSource&>(*resource).GetStringId("id"));
    }
    if (verdict.step == PageStep::kBroken)
        TMLOG(tm::LogError, "\"Favorites\" page unreadable: incomplete meta:pagination");
    return verdict.step == PageStep::kNext ? m_Walk.Asked() : -1;
}

// Ids from earlier pages stay and the list counts as fresh, so a new load waits for the expiry.
// Subscribers are told all the same, so that none is left waiting.
void HaldenFavorites::OnPageFailed(tm::ErrorReason error) {
    const auto hold = tm::share<HaldenFavorites>(this);
    m_Loading = false;
    Settle();
    LogRequestFailure(error);
    Fire();
}

void HaldenFavorites::OnChanged(const tm::CStringA& id, bool add) {
    const auto hold = tm::share<HaldenFavorites>(this);
    Settle();
    // An addition answered with 409 may put in an id that is there already; remove() takes out
    // every equal entry, so one removal clears such a double.
    if (add)
        m_Ids.push_back(id);
    else
        m_Ids.remove(id);
    for (auto it = m_Registry.begin(); it != m_Registry.end();) {
        HaldenFavorite* favorite = it->get();
        if (!favorite) {
            it = m_Registry.erase(it);
            continue;
        }
        if (favorite->GetId() == id) favorite->SetFavoriteState(add);
        ++it;
    }
    // The change leaves before anyone hears of it: a listener may change the id again.
    std::vector<std::pair<bool, DoneFunction>> done;
    bool wanted = add;
    if (const auto change = FindChange(id); change != m_Changes.end()) {
        // Moved out first, as erasing the change destroys them.
        done = std::move(change->done);
        wanted = change->wanted;
        m_Changes.erase(change);
    }
    // The done functions of this change now, those of the opposite one with it.
    std::vector<DoneFunction> now;
    std::vector<std::pair<bool, DoneFunction>> later;
    // Say an addition is answered while a removal is wanted: the addition's function is called
    // below with true, and the removal's goes along with the new request.
    for (auto& entry : done) {
        if (entry.first == add)
            now.push_back(std::move(entry.second));
        else
            later.push_back(std::move(entry));
    }
    // Subscribers hear first, then "OnChangeDone", then the done functions; by then m_Ids and the
    // registered entries already hold the new state.
    Fire();
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_ChangeDoneEvents.Fire(self);
    for (const DoneFunction& function : now)
        if (function) function(add);
    // The opposite change asked for meanwhile goes now, unless a listener sent one.
    if (wanted != add && !IsChanging(id)) SendChange(id, wanted, std::move(later));
}

void HaldenFavorites::OnChangeFailed(const tm::CStringA& id, bool add, const tm::ErrorReason& error) {
    // The back end already is where the change would take it.
    if ((!add && error.code == 404) || (add && error.code == 409)) {
        TMLOG(tm::LogInfo, "\"Favorites\" ", add ? "addition" : "removal", " of ", id, " answered ", error.code,
              ": done already");
        // Takes the whole path of a success, so done functions are called and a waiting opposite
        // change is sent.
        OnChanged(id, add);
        return;
    }
    const auto hold = tm::share<HaldenFavorites>(this);
    Settle();
    LogRequestFailure(error);
    // Nothing changed: the opposite change asked for meanwhile is where the item is.
    if (const auto change = FindChange(id); change != m_Changes.end()) m_Changes.erase(change);
    // The screen that asked for the change tells the viewer it did not happen.
    const auto self = tm::share<tm::SceneDataProvider>(this);
    // The done functions went uncalled with the erased change and the unnamed event doesn't fire,
    // so this is the one event that tells of the failure.
    m_ChangeFailedEvents.Fire(self);
}

void HaldenFavorites::Fire() {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_Events.Fire(self);
}

}  // namespace mirel::orb
