/*
 * Keeps the account's profiles, tracks the current one and gives avatars to those without.
 * SetProfiles takes a fresh list, orders it, carries over avatars from the old one and then fills
 * the gaps; it also clears the current profile, so a selection has to follow. Selecting a profile
 * passes its skin to the application, resets a cached request and fires the reset event.
 */
#include "Protocols/Halden/Profiles.h"

#include "Core/Functor.h"
#include "Core/Random.h"
#include "Core/TextView.h"
#include "DataProvider/SceneDataProvider.h"

#include <algorithm>

namespace mirel::orb {

namespace {

// Id and username together mark the profile that can stand for the account; GetMainProfile and
// SetProfiles share this test.
bool IsComplete(const Profile& profile) { return !profile.Id.IsEmpty() && !profile.Username.IsEmpty(); }

// A position in [0, count) from the process random state.
size_t DrawIndex(size_t count) { return size_t(tm::NextRandomWord(tm::GetRandomState()) % uint32_t(count)); }

}  // namespace

Profiles::Profiles() : NewProfile(tm::make_shared<Profile>()) {}

Profiles::~Profiles() = default;

// ---- tm::DataSource ----

tm::Functor Profiles::GetFunctor(const tm::TDesC8& name) {
    // "ChangeCurrentSkin:Kids" splits into the action name and the skin "Kids", which is bound
    // into the functor. The functor holds this object weakly, so keeping it does not keep the list
    // alive.
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head != tm::TDesC8("ChangeCurrentSkin")) return nullptr;
    return tm::MakeWeakMemberFunctor(tm::weak_ptr<Profiles>(this), &Profiles::ChangeCurrentSkin,
                                     tm::CStringA(parts.tail));
}

tm::shared_ptr<tm::Future> Profiles::GetEvent(const tm::TDesC8& name) {
    if (name != tm::TDesC8("ProfileReset")) return nullptr;
    return m_ResetEvent.CreateTrackedFuture();
}

bool Profiles::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name != tm::TDesC8("Username")) return false;
    value = GetUsername();
    return true;
}

bool Profiles::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name != tm::TDesC8("$ProfilesCount")) return false;
    value = int32_t(m_Profiles.size());
    return true;
}

// ---- Operations ----

tm::shared_ptr<Profile> Profiles::GetMainProfile() const {
    // The first complete profile wins. If there is none the first entry serves, and an empty list
    // gives null, which GetUsername turns into an empty string.
    for (const tm::shared_ptr<Profile>& profile : m_Profiles)
        if (IsComplete(*profile)) return profile;
    return m_Profiles.empty() ? nullptr : m_Profiles.front();
}

tm::CStringA Profiles::GetUsername() const {
    const tm::shared_ptr<Profile> main = GetMainProfile();
    return main ? main->Username : tm::CStringA();
}

tm::shared_ptr<Profile> Profiles::FindProfile(const ProfileList& list, const tm::TDesC8& id,
                                              const tm::shared_ptr<Profile>& fallback) {
    // The fallback is returned for an unknown id; callers that must tell "not found" apart pass
    // null.
    for (const tm::shared_ptr<Profile>& profile : list)
        if (profile && profile->Id == id) return profile;
    return fallback;
}

bool Profiles::SelectProfile(const tm::TDesC8& id) {
    // An unknown id selects the main profile, so this fails only when the list is empty.
    const tm::shared_ptr<Profile> profile = FindProfile(m_Profiles, id, GetMainProfile());
    if (!profile) return false;
    SetCurrentProfile(profile);
    return true;
}

void Profiles::SetCurrentProfile(const tm::shared_ptr<Profile>& profile) {
    // Set before the functors run, so code they call already sees the new profile.
    m_CurrentProfile = profile;
    // The application's functors may do anything, releasing this list included.
    const tm::weak_ptr<Profiles> self(this);
    tm::CStringA storeSkin;
    storeSkin.Format("$StoreStringId:SkinName:%S", profile->SkinName);
    tm::CallFunctorByName(m_ApplicationSource, storeSkin);
    // Checked after each outside call, because m_ApplicationSource and m_ResetEvent below are
    // members of an object that may be gone by now.
    if (self.expired()) return;
    tm::CallFunctorByName(m_ApplicationSource, "ResetCache:WatchHistoryRequest");
    if (self.expired()) return;
    // Fired last, when the skin is stored and the watch history cache has been told to reset, so
    // listeners that reload do so after both steps.
    m_ResetEvent.Fire(nullptr);
}

void Profiles::ChangeCurrentSkin(const tm::CStringA& skin) {
    if (m_CurrentProfile) m_CurrentProfile->SkinName = skin;
}

void Profiles::SetProfiles(ProfileList profiles) {
    m_CurrentProfile.reset();
    // A null entry cannot be shown or selected.
    profiles.erase(std::remove(profiles.begin(), profiles.end(), nullptr), profiles.end());
    // Oldest first. The stable sort keeps the service's order among equal creation times. Null
    // entries must be gone by now, as the comparison dereferences both sides.
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const tm::shared_ptr<Profile>& a, const tm::shared_ptr<Profile>& b) {
                         return a->CreationTime < b->CreationTime;
                     });
    // An exchange of two places, not a rotation.
    const auto main = std::find_if(profiles.begin(), profiles.end(),
                                   [](const tm::shared_ptr<Profile>& p) { return IsComplete(*p); });
    // Sorted as A, B, C with only C complete, the list becomes C, B, A. If the first entry is
    // already complete it swaps with itself.
    if (main != profiles.end()) std::iter_swap(profiles.begin(), main);
    for (const tm::shared_ptr<Profile>& profile : profiles) {
        if (!profile->AvatarId.IsEmpty()) continue;
        // Looks in the old list, so this has to happen before m_Profiles is replaced below. A
        // known profile thus keeps its avatar over a reload instead of drawing a new one.
        if (const tm::shared_ptr<Profile> old = FindProfile(m_Profiles, profile->Id, nullptr)) {
            profile->AvatarId = old->AvatarId;
            profile->AvatarUrlTemplate = old->AvatarUrlTemplate;
        }
    }
    m_Profiles = std::move(profiles);
    AssignAvatars();
}

void Profiles::AssignAvatars() {
    // With no avatars loaded there is nothing to draw from, and the draws below would divide by
    // zero.
    if (Avatars.empty()) return;
    std::vector<Avatar> free = Avatars;
    for (const tm::shared_ptr<Profile>& profile : m_Profiles) {
        if (profile->AvatarId.IsEmpty()) continue;
        // First pass: avatars already worn leave the pool. With avatars a, b, c and one profile
        // wearing b, the next two profiles draw from a and c and so differ from each other and
        // from the first.
        const auto worn = std::find_if(free.begin(), free.end(),
                                       [&](const Avatar& avatar) { return avatar.first == profile->AvatarId; });
        if (worn != free.end()) free.erase(worn);
    }
    for (const tm::shared_ptr<Profile>& profile : m_Profiles) {
        if (!profile->AvatarId.IsEmpty()) continue;
        // More profiles than avatars: the pool is refilled, and from here avatars repeat.
        if (free.empty()) free = Avatars;
        const size_t drawn = DrawIndex(free.size());
        profile->AvatarId = free[drawn].first;
        profile->AvatarUrlTemplate = free[drawn].second;
        // Removed only after both parts are copied, since the erase moves or destroys the entry
        // they come from.
        free.erase(free.begin() + ptrdiff_t(drawn));
    }
    // The blank profile's avatar stays available to the others.
    if (free.empty()) free = Avatars;
    // The blank profile gets a new draw on each call, even if it had an avatar before.
    const size_t drawn = DrawIndex(free.size());
    NewProfile->AvatarId = free[drawn].first;
    NewProfile->AvatarUrlTemplate = free[drawn].second;
}

}  // namespace mirel::orb
