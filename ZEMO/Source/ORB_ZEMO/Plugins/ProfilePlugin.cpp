/*
 * Shows the account's profiles and avatars to the skin and ties remote keys to profiles. Items are
 * built on request: MakeItem joins a profile's data with its avatar's, and the skin then reads
 * single values by name from the result. Commands arrive as functor names and key presses through
 * the key-handler interface; SetProfile and OnKeyPress both end in SwitchProfile, which stores the
 * chosen id and opens a dialog. The key assignments live in the settings record, not in the
 * plug-in, and store profile ids rather than list positions, so they are resolved against the
 * profile list at each use.
 */
#include "ORB_ZEMO/Plugins/ProfilePlugin.h"

#include "Core/Localizer.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "Core/UtcTime.h"
#include "Core/Variant.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/Future.h"
#include "DataProvider/ProxyProviders.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Protocols/Halden/Profiles.h"

#include <utility>

namespace mirel::zemo {

namespace {

constexpr tm::TDesC8 kEmpty("empty", 5);

tm::CStringA Decimal(int32_t value) { return tm::CStringA::FromInt64(value); }

tm::CStringA Utf8(const tm::CString& text) {
    tm::CStringA result;
    result.Format("%S", text);
    return result;
}

// The position of `profile` (same object) in the list, or -1.
int32_t IndexOf(const orb::Profiles& profiles, const orb::Profile* profile) {
    const orb::Profiles::ProfileList& list = profiles.GetProfileList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == profile) return int32_t(i);
    return -1;
}

// The profile with that id, or null (an empty id finds nothing).
tm::shared_ptr<orb::Profile> FindById(const orb::Profiles& profiles, const tm::TDesC8& id) {
    // An unassigned key stores an empty id, which must not match a profile that has no id of its
    // own.
    if (id.Length() == 0) return nullptr;
    return orb::Profiles::FindProfile(profiles.GetProfileList(), id, nullptr);
}

}  // namespace

// ---- ProfileDataProvider ----

ProfileDataProvider::ProfileDataProvider(tm::weak_ptr<orb::Profiles> profiles, tm::shared_ptr<orb::Profile> profile,
                                         bool bannersFilter)
    : m_Profiles(std::move(profiles)), m_Profile(std::move(profile)), m_BannersFilter(bannersFilter) {}

ProfileDataProvider::~ProfileDataProvider() = default;

const tm::TypeDesc* ProfileDataProvider::GetType() const { return tm::TypeOf<ProfileDataProvider>(); }

tm::TDesC8 ProfileDataProvider::GetType() {
    return m_Profile && m_Profile->Id.Length() > 0 ? tm::TDesC8("Profile") : tm::TDesC8("Empty");
}

// Without a profile, every name counts as found and gives empty text, even an unknown one. With a
// profile, an unknown name returns false and leaves the value alone. GetString and GetInt follow
// the same rule.
bool ProfileDataProvider::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (!m_Profile) {
        value = tm::CStringA();
        return true;
    }
    const orb::Profile& p = *m_Profile;
    // The names are crossed here: "Id" gives the user name, while the profile's own id goes out as
    // "SystemId". The key assignments and "ExistProfile" work with the latter.
    if (name == tm::TDesC8("Id")) {
        value = p.Username;
    } else if (name == tm::TDesC8("SystemId")) {
        value = p.Id;
    } else if (name == tm::TDesC8("Name")) {
        value = Utf8(p.Name);
    } else if (name == tm::TDesC8("Gender")) {
        // The word "empty" is a stored marker for no gender and must not reach the skin as text.
        value = p.Gender.Des() == kEmpty ? tm::CStringA() : p.Gender;
    } else if (name == tm::TDesC8("BirthYear")) {
        value = p.BirthYear >= 1 ? Decimal(p.BirthYear) : tm::CStringA();
    } else if (name == tm::TDesC8("BirthDay")) {
        value = p.BirthDay >= 1 ? Decimal(p.BirthDay) : tm::CStringA();
    } else if (name == tm::TDesC8("BirthMonth")) {
        // Months count from 0, so 0 is January and cannot mark a missing value the way it does for
        // day and year; the year decides instead whether there is a date to show.
        value = p.BirthYear >= 1 ? Decimal(p.BirthMonth) : tm::CStringA();
    } else if (name == tm::TDesC8("ContentLimit")) {
        value = p.AllowedContent;
    } else if (name == tm::TDesC8("BannersFilter")) {
        value = tm::CStringA();
        // A list of tags, blank when the setting is off. A kids profile gives "main,kids" whatever
        // its gender, another profile with gender "x" gives "main,x", and one without a gender
        // gives just "main".
        if (m_BannersFilter) {
            value = tm::CStringA("main");
            if (p.Kids) {
                value += tm::TDesC8(",kids");
            } else if (p.Gender.Length() > 0 && p.Gender.Des() != kEmpty) {
                value += ',';
                value += p.Gender.Des();
            }
        }
    } else {
        return false;
    }
    return true;
}

bool ProfileDataProvider::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (!m_Profile) {
        value = tm::CString();
        return true;
    }
    const orb::Profile& p = *m_Profile;
    if (name == tm::TDesC8("Name")) {
        value = p.Name;
    } else if (name == tm::TDesC8("BirthMonth")) {
        // The month's name from a day in the middle of that month, clear of any time zone's edge.
        value = tm::CString();
        // Keeps the table index in range; an unset month of -1 leaves the text empty.
        if (p.BirthMonth >= 0 && p.BirthMonth <= 11) {
            constexpr int64_t kDay = 86400;
            constexpr int32_t kMonthStarts[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
            // 31 years of 365 days plus 8 leap days make 11323 days from 1970 to the start of
            // 2001. Month 2 adds 59 + 14 days and so lands on 15 March. The year must not be a
            // leap year, because the table counts 28 days for February.
            const int64_t midMonth = (31 * 365 + 8) * kDay + (kMonthStarts[p.BirthMonth] + 14) * kDay;  // 2001
            value = tm::UtcTime::FormatLocal(tm::UtcTime(midMonth), 7);
        }
    } else if (name == tm::TDesC8("Birthdate")) {
        if (p.BirthDay != -1 && p.BirthMonth != -1 && p.BirthYear != -1) {
            tm::CStringA text;
            // The month stays counted from 0 and the text ends with a colon: 5 March 1990 gives
            // "5:2:1990:".
            text.Format("%d:%d:%d:", p.BirthDay, p.BirthMonth, p.BirthYear);
            value = tm::CString::FromUtf8(text);
        }
    } else {
        return false;
    }
    return true;
}

bool ProfileDataProvider::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (!m_Profile) {
        value = 0;
        return true;
    }
    const orb::Profile& p = *m_Profile;
    orb::Profiles* profiles = m_Profiles.get();
    // Compares objects, not ids, so a copy of the current profile would not count. Once the
    // profile list is gone, no profile is current.
    const bool isCurrent = profiles && profiles->GetCurrentProfile().get() == &p;
    if (name == tm::TDesC8("BirthDay")) {
        value = p.BirthDay;
    } else if (name == tm::TDesC8("BirthMonth")) {
        value = p.BirthMonth;
    } else if (name == tm::TDesC8("BirthYear")) {
        value = p.BirthYear;
    } else if (name == tm::TDesC8("Kid")) {
        value = p.Kids;
    } else if (name == tm::TDesC8("IsCurrent")) {
        value = isCurrent ? 1 : 0;
    } else if (name == tm::TDesC8("ProfileIndex")) {
        const int32_t index = profiles ? IndexOf(*profiles, &p) : -1;
        // A profile outside the list reads as 0, the same as the first one.
        value = index < 0 ? 0 : index;
    } else if (name == tm::TDesC8("Deletable")) {
        // A user name marks the main profile, as "IsMain" below shows. Neither that one nor the
        // profile in use may be deleted, nor one that has no id.
        value = p.Id.Length() > 0 && p.Username.Length() == 0 && !isCurrent ? 1 : 0;
    } else if (name == tm::TDesC8("IsMain")) {
        value = p.Id.Length() > 0 && p.Username.Length() > 0 ? 1 : 0;
    } else {
        return false;
    }
    return true;
}

bool ProfileDataProvider::GetValue(const tm::TDesC8& name, tm::variant& value) {
    if (name != tm::TDesC8("BirthdateUtc")) return false;
    // Without a profile the date is time 0, so the value still has the time type.
    value = m_Profile ? m_Profile->Birthdate : tm::UtcTime(0);
    return true;
}

// ---- AvatarDataProvider ----

AvatarDataProvider::AvatarDataProvider(tm::CStringA id, tm::CStringA image)
    : m_Id(std::move(id)), m_Image(std::move(image)) {}

AvatarDataProvider::~AvatarDataProvider() = default;

const tm::TypeDesc* AvatarDataProvider::GetType() const { return tm::TypeOf<AvatarDataProvider>(); }

bool AvatarDataProvider::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name == tm::TDesC8("AvatarId")) {
        value = m_Id;
    } else if (name == tm::TDesC8("AvatarImage")) {
        value = m_Image;
    } else {
        return false;
    }
    return true;
}

// ---- ProfilePlugin ----

ProfilePlugin::ProfilePlugin(tm::IServiceProvider* services, tm::weak_ptr<ApplicationVariables> variables,
                             tm::Functor saveSettings)
    : m_Services(services), m_Variables(std::move(variables)), m_SaveSettings(std::move(saveSettings)) {
    // Done before the early return below, so the default keys exist even when there is no profile
    // list to follow. A list that already has entries is left as it is.
    if (ZEMOSettings* settings = GetSettings()) {
        std::vector<ProfileKey>& keys = settings->ProfileKeys.Keys;
        if (keys.empty()) {
            for (const tm::EKeyCode key : {tm::KeyRed, tm::KeyGreen, tm::KeyYellow}) keys.push_back(ProfileKey{key, {}});
        }
    }
    orb::Profiles* profiles = GetProfiles();
    if (!profiles) return;
    m_ProfileReset = tm::SubscribeEvent(
        profiles,
        tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            [self = tm::weak_ptr<ProfilePlugin>(this)](tm::shared_ptr<tm::SceneDataProvider>) {
                if (ProfilePlugin* plugin = self.get()) plugin->OnProfileReset();
            }),
        "ProfileReset");
}

ProfilePlugin::~ProfilePlugin() = default;

void* ProfilePlugin::GetService(const tm::TypeDesc* type) {
    // The class has two bases, and the caller reads the untyped pointer as an IKeyable. The cast
    // picks the address of that part of the object; a bare "this" would point at the wrong one.
    return type == tm::TypeOf<tm::IKeyable*>() ? static_cast<tm::IKeyable*>(this) : nullptr;
}

// Null when the services offer no profile list, so test the result at each use. The same holds for
// GetSettings.
orb::Profiles* ProfilePlugin::GetProfiles() const {
    return tm::FindService<orb::Profiles>(m_Services);
}

ZEMOSettings* ProfilePlugin::GetSettings() const {
    return tm::FindService<ZEMOSettings>(m_Services);
}

void ProfilePlugin::CallApplication(const tm::TDesC8& name) const {
    tm::CallServiceFunctor(m_Services, name);
}

// Builds one skin item out of two halves, the profile's values and its avatar. A null profile is
// allowed and gives an item of type "Empty" with blank avatar texts. The banner setting is read
// now, so an existing item keeps the value it was made with.
tm::shared_ptr<tm::SceneDataProvider> ProfilePlugin::MakeItem(orb::Profiles* profiles,
                                                              tm::shared_ptr<orb::Profile> profile) const {
    const ZEMOSettings* settings = GetSettings();
    const bool bannersFilter = settings && settings->EnableBannersFilter != 0;
    tm::CStringA avatarId, avatarImage;
    // The avatar's texts must be copied here, because the profile pointer is moved away into the
    // first half below.
    if (profile) {
        avatarId = profile->AvatarId;
        avatarImage = profile->AvatarUrlTemplate;
    }
    tm::shared_ptr<tm::SceneDataProvider> primary(
        new ProfileDataProvider(tm::weak_ptr<orb::Profiles>(profiles), std::move(profile), bannersFilter));
    tm::shared_ptr<tm::SceneDataProvider> secondary(new AvatarDataProvider(avatarId, avatarImage));
    return tm::shared_ptr<tm::SceneDataProvider>(new tm::MixProvider(std::move(primary), std::move(secondary)));
}

tm::shared_ptr<tm::SceneDataProvider> ProfilePlugin::GetItem(const tm::TDesC8& name) {
    orb::Profiles* profiles = GetProfiles();
    if (name == tm::TDesC8("$Profiles")) {
        tm::shared_ptr<tm::data_provider::ElementsArray> array = tm::data_provider::ElementsArray::Create();
        if (profiles) {
            for (const tm::shared_ptr<orb::Profile>& profile : profiles->GetProfileList())
                array->m_Elements.push_back(MakeItem(profiles, profile));
            // The entry for a new profile comes after the real ones, so the array is one longer
            // than the list: with three profiles it sits at position 3, where "$Profile:3" finds
            // it as well.
            array->m_Elements.push_back(MakeItem(profiles, profiles->NewProfile));
        }
        return array;
    }
    if (name == tm::TDesC8("$Avatars")) {
        tm::shared_ptr<tm::data_provider::ElementsArray> array = tm::data_provider::ElementsArray::Create();
        if (profiles) {
            for (const orb::Profiles::Avatar& avatar : profiles->Avatars)
                array->m_Elements.push_back(
                    tm::shared_ptr<tm::SceneDataProvider>(new AvatarDataProvider(avatar.first, avatar.second)));
        }
        return array;
    }
    // With no profile list this is still an item, of type "Empty", rather than null.
    if (name == tm::TDesC8("$CurrentProfile")) return MakeItem(profiles, profiles ? profiles->GetCurrentProfile() : nullptr);

    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head.Length() == name.Length()) return nullptr;  // no ':'
    if (parts.head == tm::TDesC8("$Profile")) {
        if (!profiles) return MakeItem(nullptr, nullptr);
        const uint32_t index = tm::ParseUInt(parts.tail, 10);
        const orb::Profiles::ProfileList& list = profiles->GetProfileList();
        // A position past the end selects the new-profile entry instead of failing.
        return MakeItem(profiles, index < list.size() ? list[index] : profiles->NewProfile);
    }
    if (parts.head == tm::TDesC8("$Avatar")) {
        if (profiles && parts.tail.Length() > 0) {
            for (const orb::Profiles::Avatar& avatar : profiles->Avatars)
                if (avatar.first.Des() == parts.tail)
                    return tm::shared_ptr<tm::SceneDataProvider>(new AvatarDataProvider(avatar.first, avatar.second));
        }
        // An unknown or empty id gives an avatar with blank texts, so the skin still gets an item
        // to read from.
        return tm::shared_ptr<tm::SceneDataProvider>(new AvatarDataProvider(tm::CStringA(), tm::CStringA()));
    }
    return nullptr;
}

// Looks up the method by the part before the colon and binds the rest as its argument. The
// argument is not checked here; each method parses it when the functor runs.
tm::Functor ProfilePlugin::GetFunctor(const tm::TDesC8& name) {
    using Action = void (ProfilePlugin::*)(const tm::TDesC8&);
    const tm::SplitResult parts = tm::Split(name, ':');
    Action action = nullptr;
    if (parts.head == tm::TDesC8("SetProfile")) {
        action = &ProfilePlugin::SetProfile;
    } else if (parts.head == tm::TDesC8("SetProfileKeysEnabled")) {
        action = &ProfilePlugin::SetProfileKeysEnabled;
    } else if (parts.head == tm::TDesC8("ProfileKeyAssign")) {
        action = &ProfilePlugin::ProfileKeyAssign;
    } else {
        return nullptr;
    }
    return tm::MakeStaticFunctor(
        [self = tm::weak_ptr<ProfilePlugin>(this), action, argument = tm::CStringA(parts.tail)] {
            if (ProfilePlugin* plugin = self.get()) (plugin->*action)(argument.Des());
        });
}

// Gives the list position of the profile tied to a key: if key 1 is tied to the third profile,
// "ProfileIndexForKey:1" gives "2". Empty text, still reported as found, covers a key out of
// range, an unassigned key and a profile no longer in the list.
bool ProfilePlugin::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head != tm::TDesC8("ProfileIndexForKey")) return false;
    value = tm::CStringA();
    ZEMOSettings* settings = GetSettings();
    orb::Profiles* profiles = GetProfiles();
    const uint32_t key = tm::ParseUInt(parts.tail, 10);
    if (!settings || !profiles || key >= settings->ProfileKeys.Keys.size()) return true;
    const tm::shared_ptr<orb::Profile> profile = FindById(*profiles, settings->ProfileKeys.Keys[key].Profile.Des());
    const int32_t index = profile ? IndexOf(*profiles, profile.get()) : -1;
    if (index >= 0) value = Decimal(index);
    return true;
}

bool ProfilePlugin::GetString(const tm::TDesC8& name, tm::CString& value) {
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head != tm::TDesC8("$ProfileNameForKey")) return false;
    ZEMOSettings* settings = GetSettings();
    const uint32_t key = tm::ParseUInt(parts.tail, 10);
    // A key that does not exist gives blank text, whereas an existing key without a profile gives
    // "not set" below.
    if (!settings || key >= settings->ProfileKeys.Keys.size()) {
        value = tm::CString();
        return true;
    }
    orb::Profiles* profiles = GetProfiles();
    const tm::shared_ptr<orb::Profile> profile =
        profiles ? FindById(*profiles, settings->ProfileKeys.Keys[key].Profile.Des()) : nullptr;
    // Also reached when the profile list is missing or the stored id is no longer in it. A profile
    // without a name falls back to its user name, then to a fixed text.
    if (!profile) {
        value = tm::Translate(tm::CString(u"not set"));
    } else if (profile->Name.Length() > 0) {
        value = profile->Name;
    } else if (profile->Username.Length() > 0) {
        value = tm::CString::FromUtf8(profile->Username);
    } else {
        value = tm::Translate(tm::CString(u"unnamed profile"));
    }
    return true;
}

bool ProfilePlugin::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name == tm::TDesC8("ProfileKeysEnabled")) {
        const ZEMOSettings* settings = GetSettings();
        value = settings && settings->ProfileKeys.Enabled ? 1 : 0;
        return true;
    }
    const tm::SplitResult parts = tm::Split(name, ':');
    // Equal lengths mean the name has no colon and so no id to look for. "ExistProfile:" with
    // nothing after it is accepted and gives 0.
    if (parts.head != tm::TDesC8("ExistProfile") || parts.head.Length() == name.Length()) return false;
    orb::Profiles* profiles = GetProfiles();
    value = profiles && FindById(*profiles, parts.tail) ? 1 : 0;
    return true;
}

tm::EEventResult ProfilePlugin::OnKeyPress(tm::EKeyCode key) {
    ZEMOSettings* settings = GetSettings();
    orb::Profiles* profiles = GetProfiles();
    if (!settings || !profiles || !settings->ProfileKeys.Enabled) return tm::EventNotHandled;
    // The first entry for the key decides, and later entries for the same key are not tried. If
    // that entry is unassigned or its profile is gone, the lookup gives null, which SwitchProfile
    // ignores.
    for (const ProfileKey& entry : settings->ProfileKeys.Keys) {
        if (entry.Key != uint32_t(key)) continue;
        SwitchProfile(FindById(*profiles, entry.Profile.Des()));
        break;
    }
    // Returned after a switch too, so the key press stays open to other handlers.
    return tm::EventNotHandled;
}

void ProfilePlugin::SetProfile(const tm::TDesC8& index) {
    orb::Profiles* profiles = GetProfiles();
    if (!profiles) return;
    // The unsigned conversion turns a negative number into a huge one, so the single range test
    // below rejects both ends. Unlike "$Profile:<n>", a position past the end does nothing.
    const uint64_t position = uint64_t(tm::ParseInt64(index));
    const orb::Profiles::ProfileList& list = profiles->GetProfileList();
    if (position < list.size()) SwitchProfile(list[size_t(position)]);
}

void ProfilePlugin::SetProfileKeysEnabled(const tm::TDesC8& value) {
    ZEMOSettings* settings = GetSettings();
    if (!settings) return;
    settings->ProfileKeys.Enabled = tm::ParseInt(value) != 0 ? 1 : 0;
    // Has to follow the assignment above, since OnProfileReset does nothing while the keys are
    // disabled, and to precede the save, so that fresh assignments are written with it. Switching
    // the keys off leaves the assignments in place.
    OnProfileReset();
    if (m_SaveSettings) m_SaveSettings();
}

void ProfilePlugin::ProfileKeyAssign(const tm::TDesC8& arguments) {
    ZEMOSettings* settings = GetSettings();
    orb::Profiles* profiles = GetProfiles();
    if (!settings || !profiles || !settings->ProfileKeys.Enabled) return;
    const tm::SplitResult parts = tm::Split(arguments, ':');
    // Negative numbers become large unsigned ones: a key of -1 is refused below, while a profile
    // position of -1 counts as past the end.
    const uint32_t key = uint32_t(tm::ParseInt(parts.head));
    const uint32_t position = uint32_t(tm::ParseInt(parts.tail));
    std::vector<ProfileKey>& keys = settings->ProfileKeys.Keys;
    if (key >= keys.size()) return;
    const orb::Profiles::ProfileList& list = profiles->GetProfileList();
    // A position past the end clears the key. With three profiles, "1:2" ties the second key to
    // the third profile and "1:3" leaves it unassigned.
    keys[key].Profile = position < list.size() ? list[position]->Id : tm::CStringA();
    if (m_SaveSettings) m_SaveSettings();
}

void ProfilePlugin::OnProfileReset() {
    ZEMOSettings* settings = GetSettings();
    orb::Profiles* profiles = GetProfiles();
    if (!settings || !profiles || !settings->ProfileKeys.Enabled) return;
    const orb::Profiles::ProfileList& list = profiles->GetProfileList();
    std::vector<ProfileKey>& keys = settings->ProfileKeys.Keys;
    // Stops at the shorter of the two lists: with three keys and two profiles, the third key stays
    // unassigned. Existing assignments are kept. The change is made in memory only; saving is up
    // to the caller.
    for (size_t i = 0; i < keys.size() && i < list.size(); ++i)
        if (keys[i].Profile.Length() == 0) keys[i].Profile = list[i]->Id;
}

// Starts a switch but does not touch the current profile itself: it stores the id, then opens the
// dialog, in that order, so the id is in place when the dialog runs. A null profile is ignored,
// which lets callers pass a failed lookup straight in.
void ProfilePlugin::SwitchProfile(const tm::shared_ptr<orb::Profile>& profile) {
    if (!profile) return;
    // Stored directly: the id never becomes part of a functor name.
    if (ApplicationVariables* variables = m_Variables.get()) {
        tm::CStringA argument("SwitchProfile:");
        argument += profile->Id.Des();
        variables->StoreStringId(argument.Des());
    }
    CallApplication("RunMenu:SwipeProfileDlg.xml");
    if (const ZEMOSettings* settings = GetSettings()) {
        const std::vector<ProfileKey>& keys = settings->ProfileKeys.Keys;
        for (size_t i = 0; i < keys.size(); ++i) {
            // The search goes by profile, not by the key pressed, so it also reports a switch made
            // through SetProfile. If two keys share the profile, the first one counts.
            if (keys[i].Profile.Des() != profile->Id.Des()) continue;
            tm::CStringA feedback;
            // Key numbers count from 1 here: the entry at index 0 gives
            // "feedback:ProfileAction:1".
            feedback.Format("feedback:ProfileAction:%i", int32_t(i + 1));
            CallApplication(feedback.Des());
            break;
        }
    }
}

}  // namespace mirel::zemo
