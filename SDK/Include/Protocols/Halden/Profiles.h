#pragma once
// orb::Profile and orb::Profiles: the account's user profiles in display
// order, the one in use, the avatars they may wear and the blank profile the
// creation screen fills in. The service owns one profile list for its whole
// life and offers it under TypeOf<orb::Profiles*>(); the skin reaches it by
// the names "$ProfilesCount", "Username", "ProfileReset" and "ChangeCurrentSkin:<skin>".
//
//     profiles->Avatars = avatars;                // the avatar answer
//     profiles->SetProfiles(std::move(loaded));  // sorted, main profile first, avatars assigned
//     profiles->SelectProfile(settings.CurrentUser);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/Future.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mirel::orb {

// One profile as the back end describes it. Complete when both Id and
// Username are set; the first complete profile of a list is its main profile.
class Profile : public tm::Referenced {
public:
    tm::CStringA Username;
    tm::CStringA TrackingId;
    tm::CStringA Id;  // every lookup compares this; the settings' CurrentUser holds it
    tm::CString Name;
    tm::CStringA Gender;
    tm::CStringA AvatarId;
    tm::CStringA AvatarUrlTemplate;
    tm::CStringA SkinName;
    tm::CStringA AllowedContent;
    int32_t BirthDay = -1;    // day of the month
    int32_t BirthMonth = -1;  // counted from 0
    int32_t BirthYear = -1;
    int64_t CreationTime = -1;  // orders the list
    int32_t Kids = 0;           // non-zero for a child profile
    tm::UtcTime Birthdate{0};
};
TM_TYPE_NAME("class orb::Profile", Profile)

class Profiles : public tm::Referenced, public tm::DataSource {
public:
    using ProfileList = std::vector<tm::shared_ptr<Profile>>;
    // Avatar id and image URL template.
    using Avatar = std::pair<tm::CStringA, tm::CStringA>;

    Profiles();
    ~Profiles() override;

    // The data source whose "$StoreStringId:SkinName:<skin>" and
    // "ResetCache:WatchHistoryRequest" are called when the current profile changes.
    void SetApplicationSource(tm::weak_ptr<tm::DataSource> source) { m_ApplicationSource = std::move(source); }

    // ---- tm::DataSource ----
    // "ChangeCurrentSkin" and "ChangeCurrentSkin:<skin>".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "ProfileReset".
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    // "Username", always answered.
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "$ProfilesCount".
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetStringId;

    // The current profile's Id; empty when no profile is current.
    tm::CStringA GetCurrentProfileId() const { return m_CurrentProfile ? m_CurrentProfile->Id : tm::CStringA(); }
    const tm::shared_ptr<Profile>& GetCurrentProfile() const noexcept { return m_CurrentProfile; }
    const ProfileList& GetProfileList() const noexcept { return m_Profiles; }

    // The first complete profile; else the first profile; null for an empty list.
    tm::shared_ptr<Profile> GetMainProfile() const;
    // The main profile's Username; empty when there is none.
    tm::CStringA GetUsername() const;
    // The first profile of `list` whose Id is `id` byte for byte, else `fallback`.
    static tm::shared_ptr<Profile> FindProfile(const ProfileList& list, const tm::TDesC8& id,
                                               const tm::shared_ptr<Profile>& fallback);
    // Makes the profile with this Id current, or the main profile when the Id
    // is not listed; false, with nothing changed, only for an empty list.
    bool SelectProfile(const tm::TDesC8& id);
    // Sets the current profile's SkinName; nothing else is stored or fired.
    void ChangeCurrentSkin(const tm::CStringA& skin);
    // Replaces the list: no profile is current, the list is sorted by
    // CreationTime (stable), the main profile moves to the front, profiles
    // without an avatar keep the one they wore in the old list, then avatars
    // are assigned.
    void SetProfiles(ProfileList profiles);
    // Gives distinct random avatars to the profiles without one (starting
    // again from the whole list once all are worn), then one to NewProfile.
    void AssignAvatars();

    // Replaced as a whole by the profile refresh.
    std::vector<Avatar> Avatars;
    // The blank profile the creation screen fills in.
    tm::shared_ptr<Profile> NewProfile;

private:
    // Makes `profile` current, calls the application's skin and cache
    // functors and fires "ProfileReset".
    void SetCurrentProfile(const tm::shared_ptr<Profile>& profile);

    tm::weak_ptr<tm::DataSource> m_ApplicationSource;
    tm::EventsHolder m_ResetEvent;
    ProfileList m_Profiles;
    tm::shared_ptr<Profile> m_CurrentProfile;
};
TM_TYPE_NAME("class orb::Profiles", Profiles)

}  // namespace mirel::orb
