#pragma once
// The profile processes keep the profile list (orb::Profiles) in step with
// the back end: the refresh loads the profiles (and the avatars while none
// are loaded) and selects the current profile, the switch exchanges the
// tokens for another user of the account and reloads the channels and
// favourites, the creation adds a profile and refreshes the list. All are
// back-end processes (see HaldenProcesses.h): the first subscription starts
// them; they fire "" with themselves or "Failed" with an error provider, once.
//
//     auto refresh = tm::make_shared<orb::RefreshProfileProcess>(service);
//     m_Pending = tm::TripleRequestHandle::Create(refresh, onDone, onFailed);
//     // registry: "RefreshProfileProcess", "SwitchProfileProcess:<id>", "CreateProfileProcess:<name>"
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Halden/HaldenProcesses.h"

namespace mirel::tm::data_provider {
class JsonProvider;
}  // namespace mirel::tm::data_provider

namespace mirel::orb {

class HaldenChannelsLoader;
class HaldenLoadFavoritesProcess;
class Profile;
class Profiles;

// Makes another profile of the account current: the target is current at
// once, then the same-account grant, the token store, a fresh template
// answer cache, CurrentUser, and the channel and favourites loads. A failure
// brings back the profile that was current when the process was made.
class SwitchProfileProcess : public HaldenProcess {
public:
    // Finds the profiles through the application's service provider and
    // notes the current profile and the target (either may be null).
    explicit SwitchProfileProcess(tm::weak_ptr<HaldenService> service = nullptr,
                                  const tm::TDesC8& profileId = tm::TDesC8());
    SwitchProfileProcess(const SwitchProfileProcess& other) = default;
    ~SwitchProfileProcess() override;

    tm::TDesC8 GetClassName() const override { return "SwitchProfileProcess"; }
    const tm::TypeDesc* GetType() const override;
    using MixRequestProvider::GetType;

    void StartRequest() override;
    // Releases the running step (the grant, later the channel loader).
    void CancelRequest() override;

    void OnUserSwitched(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void RequestChannels();
    void OnChannelsLoaded(tm::shared_ptr<HaldenChannelsLoader> loader);
    void FavoritesLoaded();
    void OnFail(tm::ErrorReason error);

    const tm::shared_ptr<Profile>& GetTargetProfile() const noexcept { return m_Target; }

private:
    void SucceedIfDone();

    tm::weak_ptr<Profiles> m_Profiles;
    tm::shared_ptr<Profile> m_Previous;
    tm::shared_ptr<Profile> m_Target;
    tm::CStringA m_TargetId;
    // m_Pending (the base's) is the running step: the grant, then the loader.
    tm::shared_ptr<HaldenLoadFavoritesProcess> m_Favorites;
    bool m_Failed = false;
};
TM_TYPE_NAME("class orb::SwitchProfileProcess", SwitchProfileProcess)

// Loads "ListProfiles" (and "ListAvatars" while the avatar list is empty),
// replaces the profile list and selects the current profile, switching to
// the stored CurrentUser when no profile was current.
class RefreshProfileProcess : public HaldenProcess {
public:
    explicit RefreshProfileProcess(tm::weak_ptr<HaldenService> service = nullptr);
    RefreshProfileProcess(const RefreshProfileProcess& other) = default;
    ~RefreshProfileProcess() override;

    tm::TDesC8 GetClassName() const override { return "RefreshProfileProcess"; }
    const tm::TypeDesc* GetType() const override;
    using MixRequestProvider::GetType;

    void StartRequest() override;
    // Reset.
    void CancelRequest() override;
    // Drops both requests and both answers.
    void Reset();

    void OnProfilesLoaded(tm::shared_ptr<tm::SceneDataProvider> answer);
    void OnAvatarsLoaded(tm::shared_ptr<tm::SceneDataProvider> answer);
    void OnProfilesFailed(tm::shared_ptr<tm::SceneDataProvider> error);
    void OnAvatarsFailed(tm::shared_ptr<tm::SceneDataProvider> error);
    void OnAllLoaded();
    void OnSwitchDone(tm::shared_ptr<tm::SceneDataProvider> result);
    void OnSwitchFailed(tm::shared_ptr<tm::SceneDataProvider> error);

private:
    Profiles* FindProfiles() const;
    // The main profile current, CurrentUser stored, success.
    void SelectAndSucceed(const tm::TDesC8& id);

    tm::shared_ptr<tm::Referenced> m_AvatarRequest;
    tm::shared_ptr<tm::Referenced> m_ProfileRequest;
    tm::shared_ptr<tm::SceneDataProvider> m_AvatarAnswer;
    tm::shared_ptr<tm::SceneDataProvider> m_ProfileAnswer;
    tm::shared_ptr<tm::Referenced> m_Switch;
    // What still waits; a cached answer may come back inside RunRequest.
    bool m_Starting = false;
    bool m_ProfilesPending = false;
    bool m_AvatarsPending = false;
    bool m_SwitchRunning = false;
};
TM_TYPE_NAME("class orb::RefreshProfileProcess", RefreshProfileProcess)

// Creates a profile named `name` at the back end, then refreshes the list.
// Its string id "CreatedProfileId" is the new profile's id (empty before).
class CreateProfileProcess : public HaldenProcess {
public:
    explicit CreateProfileProcess(tm::weak_ptr<HaldenService> service = nullptr,
                                  const tm::TDesC8& name = tm::TDesC8());
    CreateProfileProcess(const CreateProfileProcess& other) = default;
    ~CreateProfileProcess() override;

    tm::TDesC8 GetClassName() const override { return "CreateProfileProcess"; }
    const tm::TypeDesc* GetType() const override;
    using MixRequestProvider::GetType;

    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using DataSource::GetStringId;

    void StartRequest() override;

    void OnProfileCreated(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnRefreshed(tm::shared_ptr<tm::SceneDataProvider> result);
    void OnCreateFailed(tm::ErrorReason error);
    void OnFailed2(tm::shared_ptr<tm::SceneDataProvider> error);

    const tm::shared_ptr<Profile>& GetCreatedProfile() const noexcept { return m_Created; }

private:
    tm::CStringA m_Name;
    tm::shared_ptr<Profile> m_Created;
    bool m_Refreshing = false;
};
TM_TYPE_NAME("class orb::CreateProfileProcess", CreateProfileProcess)

// The registry's part: "SwitchProfileProcess" and "CreateProfileProcess" with
// their argument (one pair of parentheses around it dropped); null for other names.
tm::shared_ptr<tm::SceneDataProvider> CreateProfileProcessByName(const tm::weak_ptr<HaldenService>& service,
                                                                 const tm::TDesC8& name, const tm::TDesC8& argument);

}  // namespace mirel::orb
