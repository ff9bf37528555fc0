/*
 * Tests the two jobs of ZEMOModel: finding channels and telling listeners of a change. The lookups
 * read the public Channels list, which the tests fill directly. AddListener returns a registration
 * that the caller has to hold: once it is released the listener is no longer called, and the next
 * NotifyListeners unlinks it. The later tests change the listener list, or release the model
 * itself, from inside a listener that is being called.
 */
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using orb::Channel;
using orb::ZEMOModel;

tm::shared_ptr<Channel> MakeChannel(const char* id, const char* slug) {
    auto channel = tm::make_shared<Channel>(tm::weak_ptr<orb::ITVService>());
    channel->Id = id;
    channel->Slug = slug;
    return channel;
}

TEST(ZEMOModelTest, FindChannelTestsIdThenSlugOfEachChannelInTurn) {
    const auto model = tm::make_shared<ZEMOModel>();
    EXPECT_FALSE(model->FindChannel("a"));

    // The second's Id equals the first's Slug: the first channel wins.
    model->Channels = {MakeChannel("1", "news"), MakeChannel("news", "other"), MakeChannel("3", "sport")};
    // Looking through all the Ids first and the Slugs after would give the second channel here.
    EXPECT_EQ(model->FindChannel("news"), model->Channels[0]);
    EXPECT_EQ(model->FindChannel("3"), model->Channels[2]);
    EXPECT_EQ(model->FindChannel("sport"), model->Channels[2]);
    // Ids and slugs must match in full and with their case.
    EXPECT_FALSE(model->FindChannel("Sport"));
    EXPECT_FALSE(model->FindChannel("spor"));
    EXPECT_FALSE(model->FindChannel(""));
}

TEST(ZEMOModelTest, GetChannelByDescTakesChannelDescriptorsOnly) {
    const auto model = tm::make_shared<ZEMOModel>();
    // Two channels share the id b, so the first row also shows that the earlier one is taken.
    model->Channels = {MakeChannel("a", "s"), MakeChannel("b", "t"), MakeChannel("b", "u")};
    struct Row {
        const char* descriptor;
        int found;        // index, -1 for none
        const char* log;  // the one line logged, or null
    };
    // The text after the colon is compared with the Id. A failed search is logged for the type
    // "Channel" alone; a descriptor of another type gives null without a log line.
    const Row rows[] = {
        {"Channel:b", 1, nullptr},
        {"Channel:zz", -1, "E: ZEMOModel::GetChannelByDesc: failed to find channel with id=zz"},
        {"Channel:t", -1, "E: ZEMOModel::GetChannelByDesc: failed to find channel with id=t"},  // not by slug
        {"Channel", -1, "E: ZEMOModel::GetChannelByDesc: failed to find channel with id="},
        {"Movie:b", -1, nullptr},
        {"channel:b", -1, nullptr},
        {"", -1, nullptr},
    };
    for (const Row& row : rows) {
        // A new capture for each row, so the lines of one row are not counted in the next.
        LogCapture log;
        const tm::shared_ptr<Channel> found = model->GetChannelByDesc(row.descriptor);
        EXPECT_EQ(found, row.found < 0 ? nullptr : model->Channels[size_t(row.found)]) << row.descriptor;
        const std::vector<std::string> expected =
            row.log ? std::vector<std::string>{row.log} : std::vector<std::string>{};
        EXPECT_EQ(log.Lines(), expected) << row.descriptor;
    }
    // "Channel" alone finds a channel with an empty id.
    model->Channels.push_back(MakeChannel("", "blank"));
    EXPECT_EQ(model->GetChannelByDesc("Channel"), model->Channels.back());
}

TEST(ZEMOModelTest, ListenersAreCalledInOrderAndDroppedOnesArePruned) {
    const auto model = tm::make_shared<ZEMOModel>();
    std::string calls;
    // The result must be kept: dropping it would end the registration at once.
    auto a = model->AddListener(tm::MakeStaticFunctor([&calls] { calls += 'a'; }));
    auto b = model->AddListener(tm::MakeStaticFunctor([&calls] { calls += 'b'; }));
    auto c = model->AddListener(tm::MakeStaticFunctor([&calls] { calls += 'c'; }));
    // Counted when added, although it has nothing to call; the first walk removes it.
    auto empty = model->AddListener(nullptr);
    EXPECT_EQ(model->GetListenerCount(), 4);

    model->NotifyListeners();
    EXPECT_EQ(calls, "abc");
    EXPECT_EQ(model->GetListenerCount(), 3);  // a registration without functor is unlinked

    b.reset();
    calls.clear();
    model->NotifyListeners();
    EXPECT_EQ(calls, "ac");
    EXPECT_EQ(model->GetListenerCount(), 2);

    // A listener dropping another, and itself, during the walk.
    a->functor = tm::MakeStaticFunctor([&] {
        calls += 'a';
        // Registration c comes after a, so dropping it here must keep it from being called in this
        // same walk.
        c.reset();
        // The registration lets go of itself while its functor is still running, and the walk has
        // to survive that.
        a.reset();
    });
    calls.clear();
    model->NotifyListeners();
    EXPECT_EQ(calls, "a");
    calls.clear();
    model->NotifyListeners();
    EXPECT_EQ(calls, "");
    EXPECT_EQ(model->GetListenerCount(), 0);
}

TEST(ZEMOModelTest, AListenerThatEmptiesTheListStopsTheWalk) {
    const auto model = tm::make_shared<ZEMOModel>();
    std::string calls;
    // Declared ahead of the lambda, which captures them by reference and is itself stored in the
    // first one.
    tm::shared_ptr<ZEMOModel::FunctorPointer> first, second, third;
    first = model->AddListener(tm::MakeStaticFunctor([&] {
        calls += '1';
        // Everyone leaves, and a nested notification unlinks them all.
        second.reset();
        third.reset();
        first.reset();
        // This inner walk finds three dropped registrations and unlinks them all. The outer walk
        // must then stop and not step on to an entry that has gone.
        model->NotifyListeners();
    }));
    second = model->AddListener(tm::MakeStaticFunctor([&calls] { calls += '2'; }));
    third = model->AddListener(tm::MakeStaticFunctor([&calls] { calls += '3'; }));
    model->NotifyListeners();
    EXPECT_EQ(calls, "1");
    EXPECT_EQ(model->GetListenerCount(), 0);

    // Registering again after the walk works as before.
    auto again = model->AddListener(tm::MakeStaticFunctor([&calls] { calls += '4'; }));
    model->NotifyListeners();
    // The string was not cleared, so "1" is from the first walk and "4" from the new listener.
    EXPECT_EQ(calls, "14");
}

TEST(ZEMOModelTest, NestedNotificationsAndAReleasedModelAreSafe) {
    auto model = tm::make_shared<ZEMOModel>();
    std::string calls;
    int depth = 0;
    auto outer = model->AddListener(tm::MakeStaticFunctor([&] {
        calls += 'o';
        // The depth test limits this to one nested walk; without it the listener would call itself
        // without end.
        if (depth++ == 0) model->NotifyListeners();  // each listener once more, inside
    }));
    auto inner = model->AddListener(tm::MakeStaticFunctor([&calls] { calls += 'i'; }));
    model->NotifyListeners();
    // The outer walk calls o, the nested one adds "oi", and the outer walk then goes on to its own
    // i.
    EXPECT_EQ(calls, "ooii");

    // The listener releases the last reference to the model mid-walk.
    calls.clear();
    outer->functor = tm::MakeStaticFunctor([&] {
        calls += 'x';
        model.reset();
    });
    // A weak pointer does not keep the model alive, so it can show that the model was gone after
    // the walk.
    tm::weak_ptr<ZEMOModel> watch(model);
    // Taken because the listener empties model during the call; the raw pointer holds no reference
    // and must not be used after NotifyListeners returns.
    ZEMOModel* raw = model.get();
    raw->NotifyListeners();
    // The inner listener is still registered but is not called: the walk ends once the model has
    // been released.
    EXPECT_EQ(calls, "x");
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace mirel
