#pragma once
// zemo::ProfilePlugin: the account's profiles for the skin ("$Profiles",
// "$CurrentProfile", "$Profile:<n>", "$Avatars", "$Avatar:<id>"), the profile
// switch ("SetProfile:<n>") and the profile keys: remote keys (Red, Green and
// Yellow by default) each tied to one profile, kept in the settings' ProfileKeys.
//
//     plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::ProfilePlugin(
//         this, tm::weak_ptr<zemo::ApplicationVariables>(variables),
//         tm::MakeWeakMemberFunctor(this, &ZEMO::SaveSettings))));
//
// The profile list (TypeOf<orb::Profiles*>()), the settings record, and the
// application's data source are looked up through the services at each use.
// Main thread only.

#include "Core/Functor.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/Plugin.h"
#include "Engine/Input/Keys.h"

#include <cstdint>

namespace mirel::orb {
class Profile;
class Profiles;
}  // namespace mirel::orb

namespace mirel::tm {
class Future;
}

namespace mirel::zemo {

class ApplicationVariables;
class ZEMOSettings;

// One profile for the skin; the profile may be null (type "Empty").
class ProfileDataProvider final : public tm::SceneDataProvider {
public:
    ProfileDataProvider(tm::weak_ptr<orb::Profiles> profiles, tm::shared_ptr<orb::Profile> profile,
                        bool bannersFilter);
    ~ProfileDataProvider() override;

    tm::TDesC8 GetClassName() const override { return "ProfileDataProvider"; }
    const tm::TypeDesc* GetType() const override;
    // "Profile" when the profile has an id, else "Empty".
    tm::TDesC8 GetType() override;

    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    bool GetValue(const tm::TDesC8& name, tm::variant& value) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;
    using tm::DataSource::GetValue;

private:
    tm::weak_ptr<orb::Profiles> m_Profiles;
    tm::shared_ptr<orb::Profile> m_Profile;
    bool m_BannersFilter;
};
TM_TYPE_NAME("class zemo::ProfileDataProvider", ProfileDataProvider)

// One avatar: "AvatarId" and "AvatarImage" (an image URL template).
class AvatarDataProvider final : public tm::SceneDataProvider {
public:
    AvatarDataProvider(tm::CStringA id, tm::CStringA image);
    ~AvatarDataProvider() override;

    tm::TDesC8 GetClassName() const override { return "AvatarDataProvider"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override { return "Avatar"; }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Id;
    tm::CStringA m_Image;
};
TM_TYPE_NAME("class zemo::AvatarDataProvider", AvatarDataProvider)

class ProfilePlugin final : public tm::ITmPlugin, public tm::IKeyable {
public:
    // `services` is the application's and outlives the plug-in; `variables`
    // receives "SwitchProfile"; `saveSettings` writes the settings files.
    // Fills empty profile keys with Red, Green and Yellow, unassigned, and
    // follows the profile list's "ProfileReset" when the list exists.
    ProfilePlugin(tm::IServiceProvider* services, tm::weak_ptr<ApplicationVariables> variables, tm::Functor saveSettings);
    ~ProfilePlugin() override;

    using tm::ITmPlugin::GetWeakSelfHolder;

    tm::TDesC8 GetName() override { return "ProfilePlugin"; }
    // TypeOf<tm::IKeyable*>(): the key-handler face.
    void* GetService(const tm::TypeDesc* type) override;

    // "$Profiles", "$Avatars", "$CurrentProfile", "$Profile:<n>", "$Avatar:<id>".
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "SetProfile:<n>", "SetProfileKeysEnabled:<0|1>", "ProfileKeyAssign:<key>:<profile>".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "ProfileIndexForKey:<k>".
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "$ProfileNameForKey:<k>".
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    // "ProfileKeysEnabled", "ExistProfile:<id>".
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetItem;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

    // ---- tm::IKeyable: a profile key switches to its profile; never handled ----
    tm::EEventResult OnKeyDown(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnKeyPress(tm::EKeyCode key) override;
    tm::EEventResult OnKeyUp(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnChar(char16_t) override { return tm::EventNotHandled; }
    tm::EEventResult OnLongTapStart() override { return tm::EventNotHandled; }
    tm::EEventResult OnLongTapEnd() override { return tm::EventNotHandled; }
    void OnLongTapCancel() override {}
    tm::EEventResult OnRepeaterKeyUp(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnRepeaterKeyDown(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnRepeaterKeyPress(tm::EKeyCode) override { return tm::EventNotHandled; }
    void OnRepeatBegin() override {}
    void OnRepeatEnd() override {}

    void SetProfile(const tm::TDesC8& index);
    void SetProfileKeysEnabled(const tm::TDesC8& value);
    void ProfileKeyAssign(const tm::TDesC8& arguments);
    // Ties each unassigned key at position i to the profile at position i; only while enabled.
    void OnProfileReset();
    // Stores the id under "SwitchProfile", opens "SwipeProfileDlg.xml" and
    // calls "feedback:ProfileAction:<key number>" when a key is tied to it.
    void SwitchProfile(const tm::shared_ptr<orb::Profile>& profile);

private:
    orb::Profiles* GetProfiles() const;
    ZEMOSettings* GetSettings() const;
    void CallApplication(const tm::TDesC8& name) const;
    tm::shared_ptr<tm::SceneDataProvider> MakeItem(orb::Profiles* profiles, tm::shared_ptr<orb::Profile> profile) const;

    tm::IServiceProvider* m_Services;
    tm::weak_ptr<ApplicationVariables> m_Variables;
    tm::Functor m_SaveSettings;
    tm::shared_ptr<tm::Future> m_ProfileReset;
};
TM_TYPE_NAME("class zemo::ProfilePlugin", ProfilePlugin)

}  // namespace mirel::zemo
