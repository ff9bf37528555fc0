/*
 * Tests the profile list: how SetProfiles orders a new list, picks the main profile and hands out
 * avatars, and what SelectProfile and the ChangeCurrentSkin functor do to the list and the
 * application. Small specs become Profile objects through MakeProfile and MakeList, and Ids turns
 * a resulting list back into a string of letters to compare. ResetRecorder listens to the event a
 * selection fires, while FakeApplication logs the calls the list makes on its source. The avatar
 * draws come from a global random state, so tests that depend on given draws seed it before
 * SetProfiles.
 */
#include "Core/Random.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Halden/Profiles.h"
#include "TestSupport/FakeApplication.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using orb::Profile;
using orb::Profiles;

struct ProfileSpec {
    const char* id;
    int64_t creationTime;
    bool complete;  // has a Username
};

// The avatar fields are left as Profile creates them, so a list built here arrives without avatars
// unless a test fills them in. Completeness affects the user name alone; the skin is set either
// way.
tm::shared_ptr<Profile> MakeProfile(const ProfileSpec& spec) {
    auto profile = tm::make_shared<Profile>();
    profile->Id = spec.id;
    profile->CreationTime = spec.creationTime;
    if (spec.complete) profile->Username = tm::CStringA("user-") + tm::TDesC8(spec.id);
    profile->SkinName = tm::CStringA("skin-") + tm::TDesC8(spec.id);
    return profile;
}

Profiles::ProfileList MakeList(const std::vector<ProfileSpec>& specs) {
    Profiles::ProfileList list;
    for (const ProfileSpec& spec : specs) list.push_back(MakeProfile(spec));
    return list;
}

// Dereferences the entries, so the list must hold no null.
std::string Ids(const Profiles::ProfileList& list) {
    std::string ids;
    for (const tm::shared_ptr<Profile>& profile : list) ids += profile->Id.Ptr();
    return ids;
}

std::string Text(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Counts the "ProfileReset" firings and what the application had been asked by then.
struct ResetRecorder {
    // The callback captures this recorder by address, so the recorder must neither move nor go
    // away while the list can still fire. Pass the application to have its call log copied at the
    // moment of firing; without it the copy stays empty.
    explicit ResetRecorder(Profiles& profiles, FakeApplication* application = nullptr) {
        future = profiles.GetEvent("ProfileReset");
        future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            [this, application](tm::shared_ptr<tm::SceneDataProvider> argument) {
                ++fired;
                // Latches: one argument that is not null turns it false for good, so after several
                // firings it still speaks for all of them.
                nullArgument = nullArgument && !argument;
                // Copied during the event, because a look at the log afterwards could not tell
                // which calls came before the firing.
                if (application) callsBeforeFire = application->source->calls;
            }));
    }
    tm::shared_ptr<tm::Future> future;
    int fired = 0;
    bool nullArgument = true;
    std::vector<std::string> callsBeforeFire;
};

TEST(ProfilesTest, ListIsSortedStablyAndTheMainProfileIsExchangedToTheFront) {
    // The fourth row sorts by time to A, B, C, D. C is the first complete profile, so it changes
    // places with A and the result is C, B, A, D. It is an exchange, not a move: moving C to the
    // front would give C, A, B, D.
    struct Row {
        std::vector<ProfileSpec> answer;
        const char* order;
        const char* main;
    };
    const Row rows[] = {
        {{{"B", 1, false}, {"A", 3, true}, {"C", 2, false}}, "ACB", "A"},  // sorted BCA, A exchanged with B
        {{{"C", 5, false}, {"A", 1, true}, {"B", 1, false}}, "ABC", "A"},  // stable: A before B
        {{{"B", 2, false}, {"A", 1, false}, {"C", -7, false}}, "CAB", "C"},  // nothing complete: no exchange
        {{{"D", 4, true}, {"A", 1, false}, {"B", 2, false}, {"C", 3, true}}, "CBAD", "C"},
        {{}, "", ""},
    };
    for (const Row& row : rows) {
        auto owner = tm::make_shared<Profiles>();
        Profiles& profiles = *owner;
        profiles.SetProfiles(MakeList(row.answer));
        EXPECT_EQ(Ids(profiles.GetProfileList()), row.order);
        const tm::shared_ptr<Profile> main = profiles.GetMainProfile();
        EXPECT_EQ(main ? Text(main->Id) : std::string(), row.main) << row.order;
        // Without a complete profile the main one is simply the earliest. In the third row that is
        // C, created at -7, which has no user name, so both sides are empty.
        EXPECT_EQ(Text(profiles.GetUsername()), main ? Text(main->Username) : std::string());
        // Starts at a value no list can have, so a call that returns true without writing the
        // count is noticed.
        int32_t count = -1;
        EXPECT_TRUE(profiles.GetInt("$ProfilesCount", count));
        EXPECT_EQ(count, int32_t(row.answer.size()));
    }
}

TEST(ProfilesTest, EmptyListAnswersZeroAndSelectsNothing) {
    FakeApplication application;
    auto owner = tm::make_shared<Profiles>();  // its functors lock it
    Profiles& profiles = *owner;
    profiles.SetApplicationSource(tm::weak_ptr<tm::DataSource>(application.source.get()));
    ResetRecorder reset(profiles);

    int32_t count = -1;
    EXPECT_TRUE(profiles.GetInt("$ProfilesCount", count));
    EXPECT_EQ(count, 0);
    tm::CStringA username = "unchanged";
    EXPECT_TRUE(profiles.GetStringId("Username", username));
    EXPECT_TRUE(username.IsEmpty());
    // With no main profile to fall back on, selecting fails, and it must then leave no trace: no
    // event, no stored skin, no cache reset.
    EXPECT_FALSE(profiles.SelectProfile("A"));
    EXPECT_EQ(reset.fired, 0);
    EXPECT_TRUE(application.source->calls.empty());
    EXPECT_TRUE(profiles.GetCurrentProfileId().IsEmpty());

    // Names it does not know are not answered.
    EXPECT_FALSE(profiles.GetInt("ProfilesCount", count));
    EXPECT_FALSE(profiles.GetStringId("username", username));
    EXPECT_FALSE(profiles.GetEvent("profilereset"));
}

TEST(ProfilesTest, SelectingStoresTheSkinResetsTheWatchHistoryAndFires) {
    FakeApplication application;
    auto owner = tm::make_shared<Profiles>();  // its functors lock it
    Profiles& profiles = *owner;
    profiles.SetApplicationSource(tm::weak_ptr<tm::DataSource>(application.source.get()));
    profiles.SetProfiles(MakeList({{"A", 1, true}, {"B", 2, false}}));
    ResetRecorder reset(profiles, &application);

    // An unknown id selects the main profile.
    EXPECT_TRUE(profiles.SelectProfile("zz"));
    EXPECT_EQ(Text(profiles.GetCurrentProfileId()), "A");
    // The skin is stored and the watch history cache reset before the event, so a listener to
    // "ProfileReset" already meets the new state.
    const std::vector<std::string> expected = {"$StoreStringId:SkinName:skin-A", "ResetCache:WatchHistoryRequest"};
    EXPECT_EQ(reset.callsBeforeFire, expected);
    EXPECT_EQ(reset.fired, 1);
    EXPECT_TRUE(reset.nullArgument);

    EXPECT_TRUE(profiles.SelectProfile("B"));
    EXPECT_EQ(Text(profiles.GetCurrentProfileId()), "B");
    EXPECT_EQ(application.source->calls.back(), "ResetCache:WatchHistoryRequest");
    // Each selection adds two calls, so index 2 is the first one made for B, after the pair for A.
    EXPECT_EQ(application.source->calls[2], "$StoreStringId:SkinName:skin-B");
    EXPECT_EQ(reset.fired, 2);

    // Ids compare byte for byte.
    EXPECT_TRUE(profiles.SelectProfile("b"));
    EXPECT_EQ(Text(profiles.GetCurrentProfileId()), "A");

    // A new list leaves no profile current.
    profiles.SetProfiles(MakeList({{"A", 1, true}}));
    EXPECT_TRUE(profiles.GetCurrentProfileId().IsEmpty());
}

TEST(ProfilesTest, SelectingWithoutApplicationOrWithMissingFunctorsStillFires) {
    auto owner = tm::make_shared<Profiles>();  // its functors lock it
    Profiles& profiles = *owner;
    profiles.SetProfiles(MakeList({{"A", 1, true}}));
    ResetRecorder reset(profiles);
    EXPECT_TRUE(profiles.SelectProfile("A"));
    EXPECT_EQ(reset.fired, 1);

    {
        FakeApplication application;
        // The fake hands out no functor for this name, so the skin cannot be stored. The cache
        // reset must still happen, which is why the log holds exactly one call.
        application.source->missing = {"$StoreStringId:SkinName:skin-A"};
        profiles.SetApplicationSource(tm::weak_ptr<tm::DataSource>(application.source.get()));
        EXPECT_TRUE(profiles.SelectProfile("A"));
        EXPECT_EQ(application.source->calls, std::vector<std::string>{"ResetCache:WatchHistoryRequest"});
        EXPECT_EQ(reset.fired, 2);
    }
    // The application's source is gone.
    EXPECT_TRUE(profiles.SelectProfile("A"));
    EXPECT_EQ(reset.fired, 3);
}

TEST(ProfilesTest, ChangeCurrentSkinChangesOnlyTheCurrentProfile) {
    FakeApplication application;
    auto owner = tm::make_shared<Profiles>();  // its functors lock it
    Profiles& profiles = *owner;
    profiles.SetApplicationSource(tm::weak_ptr<tm::DataSource>(application.source.get()));
    profiles.SetProfiles(MakeList({{"A", 1, true}, {"B", 2, true}}));
    ResetRecorder reset(profiles);

    // Without a current profile nothing changes.
    profiles.GetFunctor("ChangeCurrentSkin:Adult")();
    EXPECT_EQ(Text(profiles.GetProfileList()[0]->SkinName), "skin-A");

    profiles.SelectProfile("B");
    // Selecting B has itself stored a skin and fired, so both counters are read after it and
    // compared later.
    const size_t calls = application.source->calls.size();
    const int fired = reset.fired;
    tm::Functor change = profiles.GetFunctor("ChangeCurrentSkin:Adult");
    ASSERT_TRUE(change);
    change();
    EXPECT_EQ(Text(profiles.GetProfileList()[1]->SkinName), "Adult");
    EXPECT_EQ(Text(profiles.GetProfileList()[0]->SkinName), "skin-A");
    EXPECT_EQ(application.source->calls.size(), calls);  // nothing stored
    EXPECT_EQ(reset.fired, fired);                       // nothing fired

    // Without a colon the skin becomes empty. With one, the text after the first colon is the
    // skin, so "Kids:Blue" keeps its own colon.
    profiles.GetFunctor("ChangeCurrentSkin")();
    EXPECT_TRUE(profiles.GetProfileList()[1]->SkinName.IsEmpty());
    profiles.GetFunctor("ChangeCurrentSkin:Kids:Blue")();
    EXPECT_EQ(Text(profiles.GetProfileList()[1]->SkinName), "Kids:Blue");

    EXPECT_FALSE(profiles.GetFunctor("ChangeCurrentSkins:Adult"));
    EXPECT_FALSE(profiles.GetFunctor("Username"));

    // The functor holds the list weakly.
    auto owned = tm::make_shared<Profiles>();
    tm::Functor late = owned->GetFunctor("ChangeCurrentSkin:Adult");
    owned.reset();
    // The list is already destroyed, so the call must do nothing; a functor with a bare pointer
    // would touch freed memory.
    late();
}

TEST(ProfilesTest, FindProfileGivesTheFirstMatchOrTheFallback) {
    // Two entries share the id "B"; the one earlier in the list, list[1], has to win.
    const Profiles::ProfileList list = MakeList({{"A", 1, true}, {"B", 2, false}, {"B", 3, true}});
    const tm::shared_ptr<Profile> fallback = MakeProfile({"F", 0, false});
    EXPECT_EQ(Profiles::FindProfile(list, "B", fallback), list[1]);
    EXPECT_EQ(Profiles::FindProfile(list, "a", fallback), fallback);
    EXPECT_EQ(Profiles::FindProfile(list, "", nullptr), nullptr);
    EXPECT_EQ(Profiles::FindProfile({}, "A", fallback), fallback);
}

TEST(ProfilesTest, AvatarsAreDistinctUntilAllAreWornThenRepeat) {
    // Every seed: the first two profiles differ, the third repeats one of them.
    for (uint32_t seed = 1; seed <= 32; ++seed) {
        Profiles profiles;
        // Two avatars for three profiles and the blank one. The first two profiles use up both,
        // the pool is refilled for the third, and one is left over for the blank profile.
        profiles.Avatars = {{"a1", "url/a1"}, {"a2", "url/a2"}};
        tm::SeedRandomState(seed);
        profiles.SetProfiles(MakeList({{"A", 1, true}, {"B", 2, true}, {"C", 3, true}}));
        const Profiles::ProfileList& list = profiles.GetProfileList();
        EXPECT_NE(Text(list[0]->AvatarId), Text(list[1]->AvatarId)) << seed;
        for (const tm::shared_ptr<Profile>& profile : list) {
            EXPECT_TRUE(profile->AvatarId == "a1" || profile->AvatarId == "a2") << seed;
            EXPECT_EQ(Text(profile->AvatarUrlTemplate), "url/" + Text(profile->AvatarId));
        }
        // The blank profile gets the avatar the third one left free.
        EXPECT_FALSE(profiles.NewProfile->AvatarId.IsEmpty());
        EXPECT_NE(Text(profiles.NewProfile->AvatarId), Text(list[2]->AvatarId)) << seed;
    }
}

TEST(ProfilesTest, DrawsFollowTheRandomStateAfterSeeding) {
    for (uint32_t seed : {3u, 77u, 20240101u}) {
        // A fresh list each time: a refreshed one would keep the avatars by id.
        Profiles profiles;
        profiles.Avatars = {{"a", "ua"}, {"b", "ub"}, {"c", "uc"}};
        tm::SeedRandomState(seed);
        // A copy of the seeded state, advanced by hand below while SetProfiles advances the real
        // one. Both start from the same point, so they can be compared afterwards.
        tm::RandomState predicted = tm::GetRandomState();
        // The profile "W" wears "b": "A" and "B" draw from {a, c}, "C" from
        // the refilled {a, b, c}, the blank profile from what "C" left.
        std::vector<Profiles::Avatar> free = {{"a", "ua"}, {"c", "uc"}};
        std::vector<std::string> expected;
        for (int i = 0; i < 3; ++i) {
            if (free.empty()) free = profiles.Avatars;
            // The word modulo the number of free avatars is an index into them: with two free, an
            // odd word takes the second. The rest must keep their order after the erase, since the
            // next index counts along it.
            const size_t drawn = tm::NextRandomWord(predicted) % free.size();
            expected.push_back(Text(free[drawn].first));
            free.erase(free.begin() + ptrdiff_t(drawn));
        }
        if (free.empty()) free = profiles.Avatars;
        expected.push_back(Text(free[tm::NextRandomWord(predicted) % free.size()].first));

        Profiles::ProfileList list = MakeList({{"W", 0, true}, {"A", 1, true}, {"B", 2, true}, {"C", 3, true}});
        // Set before the list is handed over, so "b" counts as worn before the first draw. W is
        // complete and has the lowest time, so it stays at index 0.
        list[0]->AvatarId = "b";
        profiles.SetProfiles(list);
        const Profiles::ProfileList& sorted = profiles.GetProfileList();
        EXPECT_EQ(Text(sorted[0]->AvatarId), "b");
        const std::vector<std::string> got = {Text(sorted[1]->AvatarId), Text(sorted[2]->AvatarId),
                                              Text(sorted[3]->AvatarId), Text(profiles.NewProfile->AvatarId)};
        EXPECT_EQ(got, expected) << seed;
        // An equal state means that exactly four words were drawn: one for each profile without an
        // avatar and one for the blank profile. An extra draw for W would show up here.
        EXPECT_EQ(tm::GetRandomState().index, predicted.index);
        EXPECT_TRUE(std::equal(std::begin(predicted.words), std::end(predicted.words),
                               std::begin(tm::GetRandomState().words)));
    }
}

TEST(ProfilesTest, RefreshedListKeepsAvatarsByIdAndTheBlankProfileGetsOneEveryTime) {
    auto owner = tm::make_shared<Profiles>();  // its functors lock it
    Profiles& profiles = *owner;
    // No avatars: nothing is assigned.
    profiles.SetProfiles(MakeList({{"A", 1, true}}));
    EXPECT_TRUE(profiles.GetProfileList()[0]->AvatarId.IsEmpty());
    EXPECT_TRUE(profiles.NewProfile->AvatarId.IsEmpty());

    profiles.Avatars = {{"a1", "u1"}, {"a2", "u2"}, {"a3", "u3"}, {"a4", "u4"}};
    profiles.SetProfiles(MakeList({{"A", 1, true}, {"B", 2, true}}));
    const tm::CStringA wornByA = profiles.GetProfileList()[0]->AvatarId;
    const tm::CStringA wornByB = profiles.GetProfileList()[1]->AvatarId;

    // New objects for the same ids, without avatars, in another order; "C" is new.
    for (int round = 0; round < 8; ++round) {
        profiles.NewProfile->AvatarId.Empty();
        profiles.SetProfiles(MakeList({{"C", 0, false}, {"B", 2, true}, {"A", 1, true}}));
        const Profiles::ProfileList& list = profiles.GetProfileList();
        // By time the order is C, A, B; A is the first complete profile and changes places with C.
        ASSERT_EQ(Ids(list), "ACB");
        EXPECT_EQ(list[0]->AvatarId, wornByA);
        EXPECT_EQ(list[2]->AvatarId, wornByB);
        EXPECT_NE(list[1]->AvatarId, wornByA);
        EXPECT_NE(list[1]->AvatarId, wornByB);
        EXPECT_FALSE(profiles.NewProfile->AvatarId.IsEmpty());
    }

    // A profile that brings its own avatar keeps it.
    Profiles::ProfileList own = MakeList({{"A", 1, true}});
    own[0]->AvatarId = "a4";
    own[0]->AvatarUrlTemplate = "mine";
    profiles.SetProfiles(own);
    EXPECT_EQ(Text(profiles.GetProfileList()[0]->AvatarUrlTemplate), "mine");

    // One avatar worn by the only profile: the blank profile gets it too.
    profiles.Avatars = {{"only", "u"}};
    profiles.SetProfiles(MakeList({{"Z", 1, true}}));
    EXPECT_EQ(Text(profiles.GetProfileList()[0]->AvatarId), "only");
    // The blank profile still has an avatar from before, so it is cleared and AssignAvatars is
    // called alone. Z wears the single avatar, nothing is free, and the pool is refilled even for
    // this one.
    profiles.NewProfile->AvatarId.Empty();
    profiles.AssignAvatars();
    EXPECT_EQ(Text(profiles.NewProfile->AvatarId), "only");
}

TEST(ProfilesTest, NullEntriesOfANewListAreDropped) {
    auto owner = tm::make_shared<Profiles>();  // its functors lock it
    Profiles& profiles = *owner;
    Profiles::ProfileList list = MakeList({{"A", 2, true}});
    // A null at each end. They have to go before anything reads the entries, such as the sort by
    // creation time.
    list.insert(list.begin(), nullptr);
    list.push_back(nullptr);
    profiles.Avatars = {{"a", "u"}};
    profiles.SetProfiles(list);
    EXPECT_EQ(Ids(profiles.GetProfileList()), "A");
    EXPECT_TRUE(profiles.SelectProfile("A"));
}

}  // namespace
}  // namespace mirel
