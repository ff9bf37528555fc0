// The profile plug-in over a real profile list and a settings record loaded
// from, and saved to, a scratch folder: profile items, profile keys, the
// switch by key, and the profile and avatar providers.

#include "Core/Localizer.h"
#include "Core/UtcTime.h"
#include "Core/Variant.h"
#include "DataProvider/ElementsArray.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "ORB_ZEMO/Plugins/ProfilePlugin.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Protocols/Halden/Profiles.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <vector>

namespace mirel {
namespace {

using zemo::ProfilePlugin;

// Tests how the profile plug-in serves profiles and avatars as items, ties profiles to the
// coloured keys and starts a profile switch. The fixture loads settings from a scratch folder,
// offers them and a profile list to a fake application, and hands the plug-in a save functor that
// counts calls and writes the settings back. Commands change the key table in the shared settings
// record, where tests read it directly. A switch shows up as commands recorded by the fake
// application and as a profile id stored in the application variables.
std::string S(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

tm::shared_ptr<orb::Profile> MakeProfile(const char* id, const char* username, const char16_t* name, int64_t created) {
    auto profile = tm::make_shared<orb::Profile>();
    profile->Id = tm::CStringA(id);
    profile->Username = tm::CStringA(username);
    profile->Name = tm::CString(name);
    profile->CreationTime = created;
    return profile;
}

class ProfilePluginTest : public ::testing::Test {
protected:
    ProfilePluginTest() {
        // The settings and the profile list must be offered before a test calls Make(), which
        // hands the application to the plug-in.
        settings = zemo::LoadSettings(*filter, true, factory);
        app->Offer<zemo::ZEMOSettings>(settings.get());
        app->Offer<orb::Profiles>(profiles.get());
        // The three profiles cover the naming cases: a name with a username, a name alone, and
        // neither.
        SetProfiles({MakeProfile("p0", "user", u"Anna", 1), MakeProfile("p1", "", u"Kid", 2),
                     MakeProfile("p2", "", u"", 3)});
        profiles->Avatars = {{tm::CStringA("a1"), tm::CStringA("http://img/a1")},
                             {tm::CStringA("a2"), tm::CStringA("http://img/a2")}};
        const auto localizer = tm::make_shared<tm::COrbLocalizer>();
        // Each line is a key and its text. The German texts show that the plug-in's fallback names
        // went through the localizer.
        localizer->Load("not set|frei\nunnamed profile|ohne Namen\n");
        tm::SetActiveLocalizer(localizer);
    }
    // The active localizer is global, so it must not stay set for later tests.
    ~ProfilePluginTest() override { tm::SetActiveLocalizer(nullptr); }

    void SetProfiles(orb::Profiles::ProfileList list) {
        for (const auto& profile : list) profile->AvatarId = tm::CStringA("a1");  // no random avatars
        profiles->SetProfiles(std::move(list));
    }
    tm::shared_ptr<ProfilePlugin> Make() {
        return tm::shared_ptr<ProfilePlugin>(new ProfilePlugin(
            app.get(), tm::weak_ptr<zemo::ApplicationVariables>(variables.get()), tm::MakeStaticFunctor([this] {
                // Counting shows when the plug-in asks for a save; writing the file lets a test
                // load the settings again and compare.
                ++saves;
                zemo::SaveRWSettings(*settings, *filter);
            })));
    }
    void Call(ProfilePlugin& plugin, const char* name) {
        tm::Functor functor = plugin.GetFunctor(name);
        // A failed assertion leaves this helper but not the calling test.
        ASSERT_TRUE(functor) << name;
        functor();
    }
    std::vector<std::string> KeyProfiles() const {
        std::vector<std::string> result;
        for (const auto& key : settings->ProfileKeys.Keys) result.push_back(S(key.Profile));
        return result;
    }
    static std::string Id(tm::DataSource& source, const char* name) {
        tm::CStringA value("<none>");
        source.GetStringId(name, value);
        return S(value);
    }
    static tm::CString Wide(tm::DataSource& source, const char* name) {
        tm::CString value(u"<none>");
        source.GetString(name, value);
        return value;
    }

    // The folder comes before the filter made from it, and both come before the settings the
    // constructor loads through them.
    ScratchFolder folder;
    tm::shared_ptr<tm::Win32Filter> filter = folder.Filter();
    tm::EngineObjectsFactory factory;
    tm::shared_ptr<zemo::ZEMOSettings> settings;
    tm::shared_ptr<orb::Profiles> profiles = tm::make_shared<orb::Profiles>();
    tm::shared_ptr<FakeApplication> app = tm::make_shared<FakeApplication>();
    tm::shared_ptr<zemo::ApplicationVariables> variables = tm::make_shared<zemo::ApplicationVariables>();
    int saves = 0;
};

TEST_F(ProfilePluginTest, ProfileItemsAndAvatars) {
    const auto plugin = Make();
    EXPECT_EQ(S(plugin->GetName()), "ProfilePlugin");
    const auto all = tm::dynamic_pointer_cast<tm::data_provider::ElementsArray>(plugin->GetItem("$Profiles"));
    ASSERT_TRUE(all);
    // Three profiles and a closing element of type "Empty".
    ASSERT_EQ(all->m_Elements.size(), 4u);
    EXPECT_EQ(S(all->m_Elements[0]->GetType()), "Profile");
    EXPECT_EQ(Id(*all->m_Elements[0], "SystemId"), "p0");
    EXPECT_EQ(Id(*all->m_Elements[0], "AvatarImage"), "");  // the profile's own template: none set
    EXPECT_EQ(S(all->m_Elements[3]->GetType()), "Empty");

    EXPECT_EQ(Id(*plugin->GetItem("$Profile:1"), "Name"), "Kid");
    // An index outside the list gives an "Empty" item, while a name without the colon and index
    // gives no item at all.
    EXPECT_EQ(S(plugin->GetItem("$Profile:99")->GetType()), "Empty");
    EXPECT_FALSE(plugin->GetItem("$Profile"));
    EXPECT_FALSE(plugin->GetItem("$Avatar"));

    // An empty id still gives an item, with its texts blank.
    const auto none = plugin->GetItem("$Avatar:");
    EXPECT_EQ(Id(*none, "AvatarId"), "");
    EXPECT_EQ(Id(*none, "AvatarImage"), "");
    EXPECT_EQ(Id(*plugin->GetItem("$Avatar:a2"), "AvatarImage"), "http://img/a2");
    EXPECT_EQ(tm::dynamic_pointer_cast<tm::data_provider::ElementsArray>(plugin->GetItem("$Avatars"))->m_Elements.size(),
              2u);

    EXPECT_EQ(S(plugin->GetItem("$CurrentProfile")->GetType()), "Empty");
    ASSERT_TRUE(profiles->SelectProfile("p1"));
    const auto current = plugin->GetItem("$CurrentProfile");
    EXPECT_EQ(current->GetInt("IsCurrent"), 1);
    EXPECT_EQ(current->GetInt("ProfileIndex"), 1);
    // The selected profile cannot be deleted, while p2, which is not selected, can.
    EXPECT_EQ(current->GetInt("Deletable"), 0);  // the current one
    EXPECT_EQ(plugin->GetItem("$Profile:2")->GetInt("Deletable"), 1);
    EXPECT_EQ(plugin->GetItem("$Profile:0")->GetInt("IsMain"), 1);

    int32_t exists = -1;
    // The call succeeds whether or not the profile exists; the answer is in the value, and the
    // preset -1 shows that it was written.
    EXPECT_TRUE(plugin->GetInt("ExistProfile:p2", exists));
    EXPECT_EQ(exists, 1);
    EXPECT_TRUE(plugin->GetInt("ExistProfile:p9", exists));
    EXPECT_EQ(exists, 0);
}

TEST_F(ProfilePluginTest, WithoutProfileListEverythingFallsBack) {
    app->Offer<orb::Profiles>(nullptr);
    const auto plugin = Make();
    // With no list at all even the closing "Empty" element is absent.
    EXPECT_TRUE(tm::dynamic_pointer_cast<tm::data_provider::ElementsArray>(plugin->GetItem("$Profiles"))->m_Elements.empty());
    EXPECT_EQ(S(plugin->GetItem("$Profile:0")->GetType()), "Empty");
    EXPECT_EQ(Id(*plugin->GetItem("$Profile:0"), "Name"), "");
    // No key is tied to a profile, so the localized "not set" text appears.
    EXPECT_EQ(Wide(*plugin, "$ProfileNameForKey:0"), tm::CString(u"frei"));
    EXPECT_EQ(Id(*plugin, "ProfileIndexForKey:0"), "");
    Call(*plugin, "SetProfile:0");
    // Without a list the switch command exists but starts nothing.
    EXPECT_TRUE(app->source->calls.empty());
}

TEST_F(ProfilePluginTest, ProfileKeysAreTiedAndSaved) {
    const auto plugin = Make();
    ASSERT_EQ(settings->ProfileKeys.Keys.size(), 3u);
    EXPECT_EQ(settings->ProfileKeys.Keys[0].Key, uint32_t(tm::KeyRed));
    EXPECT_EQ(settings->ProfileKeys.Keys[1].Key, uint32_t(tm::KeyGreen));
    EXPECT_EQ(settings->ProfileKeys.Keys[2].Key, uint32_t(tm::KeyYellow));
    EXPECT_EQ(KeyProfiles(), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(plugin->GetInt("ProfileKeysEnabled"), 0);

    // Disabled: keys switch nothing and cannot be assigned.
    EXPECT_EQ(plugin->OnKeyPress(tm::KeyRed), tm::EventNotHandled);
    Call(*plugin, "ProfileKeyAssign:0:1");
    EXPECT_TRUE(app->source->calls.empty());
    EXPECT_EQ(saves, 0);

    // Enabling ties the unassigned keys to the profiles in list order and saves once.
    Call(*plugin, "SetProfileKeysEnabled:1");
    EXPECT_EQ(plugin->GetInt("ProfileKeysEnabled"), 1);
    EXPECT_EQ(KeyProfiles(), (std::vector<std::string>{"p0", "p1", "p2"}));
    EXPECT_EQ(saves, 1);
    // Reads the file again into a second record, so the check covers what was written and not the
    // record in memory.
    const auto reloaded = zemo::LoadSettings(*filter, false, factory);
    ASSERT_EQ(reloaded->ProfileKeys.Keys.size(), 3u);
    EXPECT_EQ(reloaded->ProfileKeys.Enabled, 1);
    EXPECT_EQ(S(reloaded->ProfileKeys.Keys[2].Profile), "p2");

    Call(*plugin, "ProfileKeyAssign:5:0");  // no key 5: nothing changes, nothing saved
    EXPECT_EQ(KeyProfiles(), (std::vector<std::string>{"p0", "p1", "p2"}));
    EXPECT_EQ(saves, 1);
    Call(*plugin, "ProfileKeyAssign:1:2");
    // An unknown profile clears the key, and that counts as a change. The saves are thus one for
    // enabling and two for the assignments, three in all.
    Call(*plugin, "ProfileKeyAssign:0:99");  // no profile 99: unassigned
    EXPECT_EQ(KeyProfiles(), (std::vector<std::string>{"", "p2", "p2"}));
    EXPECT_EQ(saves, 3);

    // A profile reset ties unassigned keys again; assigned ones keep theirs.
    SetProfiles({MakeProfile("q0", "user", u"New", 1)});
    ASSERT_TRUE(profiles->SelectProfile("q0"));  // fires "ProfileReset"
    // Key 0 was cleared and takes the first profile of the new list. Keys 1 and 2 keep p2,
    // although the new list no longer has it.
    EXPECT_EQ(KeyProfiles(), (std::vector<std::string>{"q0", "p2", "p2"}));
}

TEST_F(ProfilePluginTest, NamesAndIndexesForKeys) {
    const auto plugin = Make();
    Call(*plugin, "SetProfileKeysEnabled:1");
    Call(*plugin, "ProfileKeyAssign:1:99");
    EXPECT_EQ(Wide(*plugin, "$ProfileNameForKey:0"), tm::CString(u"Anna"));
    EXPECT_EQ(Wide(*plugin, "$ProfileNameForKey:1"), tm::CString(u"frei"));        // unassigned
    EXPECT_EQ(Wide(*plugin, "$ProfileNameForKey:2"), tm::CString(u"ohne Namen"));  // no name, no username
    // A key that does not exist gives an empty text, not the "not set" text of an unassigned key.
    EXPECT_EQ(Wide(*plugin, "$ProfileNameForKey:7"), tm::CString());
    // Replaces the list without selecting a profile, so the keys keep their ids. Key 0 still finds
    // p0, whose name is now empty, and falls back to the username.
    profiles->SetProfiles({MakeProfile("p0", "user", u"", 1)});
    EXPECT_EQ(Wide(*plugin, "$ProfileNameForKey:0"), tm::CString(u"user"));

    EXPECT_EQ(Id(*plugin, "ProfileIndexForKey:0"), "0");
    // The key still holds p2, but an id without a place in the list has no index.
    EXPECT_EQ(Id(*plugin, "ProfileIndexForKey:2"), "");  // p2 left the list
    EXPECT_EQ(Id(*plugin, "ProfileIndexForKey:7"), "");
}

TEST_F(ProfilePluginTest, ProfileKeySwitchesAndPassesTheKeyOn) {
    // An id with ':' and brackets is stored as it stands.
    SetProfiles({MakeProfile("id:(x)", "user", u"Anna", 1), MakeProfile("p1", "", u"Kid", 2)});
    const auto plugin = Make();
    // With two profiles for three keys, the yellow key stays unassigned.
    Call(*plugin, "SetProfileKeysEnabled:1");
    EXPECT_EQ(plugin->GetService(tm::TypeOf<tm::IKeyable*>()), static_cast<tm::IKeyable*>(plugin.get()));

    // The key is reported as not handled even though it started a switch, so others still get to
    // see it.
    EXPECT_EQ(plugin->OnKeyPress(tm::KeyRed), tm::EventNotHandled);
    // The number in the feedback is one above the profile index: index 0 gives 1, and index 1
    // gives 2 further down.
    EXPECT_EQ(app->source->calls,
              (std::vector<std::string>{"RunMenu:SwipeProfileDlg.xml", "feedback:ProfileAction:1"}));
    tm::CStringA stored;
    // The id travels through a stored variable and not inside the command text, so its colon and
    // brackets need no escaping.
    ASSERT_TRUE(variables->GetStringId("$StoredStringId:SwitchProfile", stored));
    EXPECT_EQ(S(stored), "id:(x)");

    app->source->calls.clear();
    EXPECT_EQ(plugin->OnKeyPress(tm::KeyYellow), tm::EventNotHandled);  // tied to no profile
    EXPECT_TRUE(app->source->calls.empty());
    Call(*plugin, "SetProfile:1");
    EXPECT_EQ(app->source->calls,
              (std::vector<std::string>{"RunMenu:SwipeProfileDlg.xml", "feedback:ProfileAction:2"}));
    ASSERT_TRUE(variables->GetStringId("$StoredStringId:SwitchProfile", stored));
    EXPECT_EQ(S(stored), "p1");
}

TEST_F(ProfilePluginTest, ProfileProviderTexts) {
    ::setenv("TZ", "America/Los_Angeles", 1);  // the month name must not slip across a day edge
    ::tzset();
    const auto profile = MakeProfile("p5", "", u"Mia", 5);
    profile->BirthDay = 15;
    profile->BirthMonth = 4;
    profile->BirthYear = 1990;
    profile->Kids = 1;
    profile->Gender = "female";
    const auto providerHolder = tm::make_shared<zemo::ProfileDataProvider>(tm::weak_ptr<orb::Profiles>(profiles.get()), profile, true);
    zemo::ProfileDataProvider& provider = *providerHolder;
    // The month is stored counting from zero and is written out that way, so 4 stands for May.
    EXPECT_EQ(Wide(provider, "Birthdate"), tm::CString(u"15:4:1990:"));
    EXPECT_EQ(provider.GetInt("BirthMonth"), 4);
    EXPECT_EQ(Id(provider, "BirthMonth"), "4");
    // As text the wide form is the month's name, while the id form gives the number. Noon UTC is
    // early morning of the same day in Los Angeles; midnight UTC would still be the day before
    // there.
    EXPECT_EQ(Wide(provider, "BirthMonth"), tm::UtcTime::FormatLocal(tm::UtcTime(642772800), 7));  // 15 May 1990, noon UTC
    EXPECT_GT(Wide(provider, "BirthMonth").Length(), 0);
    // The kids mark outranks the gender: the profile is also "female", yet the filter names only
    // kids.
    EXPECT_EQ(Id(provider, "BannersFilter"), "main,kids");
    profile->Kids = 0;
    EXPECT_EQ(Id(provider, "BannersFilter"), "main,female");
    // The word "empty" counts as no gender, both in the filter and when the gender itself is asked
    // for.
    profile->Gender = "empty";
    EXPECT_EQ(Id(provider, "BannersFilter"), "main");
    EXPECT_EQ(Id(provider, "Gender"), "");
    // An unlisted profile gives 0, the same as the first one in the list, so the index alone does
    // not prove that a profile is listed.
    EXPECT_EQ(provider.GetInt("ProfileIndex"), 0);  // not in the list

    profile->BirthYear = -1;
    tm::CString untouched(u"kept");
    // Without a birth year the call still reports success but leaves the caller's text as it was,
    // so a caller must preset it.
    EXPECT_TRUE(provider.GetString("Birthdate", untouched));
    EXPECT_EQ(untouched, tm::CString(u"kept"));
    EXPECT_EQ(Id(provider, "BirthMonth"), "");

    const auto offHolder = tm::make_shared<zemo::ProfileDataProvider>(tm::weak_ptr<orb::Profiles>(profiles.get()), profile, false);
    zemo::ProfileDataProvider& off = *offHolder;
    // The same profile made with false as the last argument gives a blank filter, without even
    // "main".
    EXPECT_EQ(Id(off, "BannersFilter"), "");
    // With neither a list nor a profile the provider still answers: type "Empty", blank texts and
    // zeros instead of a failure.
    const auto emptyHolder = tm::make_shared<zemo::ProfileDataProvider>(tm::weak_ptr<orb::Profiles>(), nullptr, true);
    zemo::ProfileDataProvider& empty = *emptyHolder;
    EXPECT_EQ(S(empty.GetType()), "Empty");
    EXPECT_EQ(Id(empty, "Name"), "");
    EXPECT_EQ(empty.GetInt("Kid"), 0);
    tm::variant birth;
    EXPECT_TRUE(empty.GetValue("BirthdateUtc", birth));
}

}  // namespace
}  // namespace mirel
