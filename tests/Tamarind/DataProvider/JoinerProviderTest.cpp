#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/Future.h"
#include "DataProvider/StockProviders.h"
#include "TestSupport/StockProviderXml.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace mirel::tm::data_provider {
namespace {

using stock::ReadProviderAs;
using stock::Str;
using stock::WalkInts;

// A loading provider: its unnamed event tracks subscribers; "Failed" and
// "NotChanged" are plain events.
class Loader final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "Loader"; }
    const TypeDesc* GetType() const override { return nullptr; }
    using DataSource::GetType;
    shared_ptr<Future> GetEvent(const TDesC8& name) override {
        // Tracked, so the count of `ready` falls as soon as the joiner gives up its subscription.
        // The tests read that count to see whether the joiner is still subscribed.
        if (name.IsEmpty()) return ready.CreateTrackedFuture();
        if (name == TDesC8("Failed")) return failed.CreateFuture();
        if (name == TDesC8("NotChanged")) return notChanged.CreateFuture();
        return nullptr;
    }
    EventsHolder ready, failed, notChanged;
};

// A list whose length is still open.
class OpenList final : public SceneDataProvider {
public:
    // Claims to be valid forever and does not advance, so a joiner that went by IsValid alone
    // would never get past it. The size of -1 is what marks the list as open.
    class Walk final : public SceneDataIterator {
    public:
        TDesC8 GetClassName() const override { return "Walk"; }
        const TypeDesc* GetType() const override { return nullptr; }
        using DataSource::GetType;
        bool IsValid() override { return true; }
        void Next() override {}
        int32_t Size() override { return -1; }
    };
    TDesC8 GetClassName() const override { return "OpenList"; }
    const TypeDesc* GetType() const override { return nullptr; }
    using DataSource::GetType;
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8&) override {
        return shared_ptr<SceneDataIterator>(new Walk());
    }
};

// Counts the joined events and keeps what they carried.
struct Listener {
    // Kept for comparing identities; the pointers do not keep the providers alive.
    std::vector<SceneDataProvider*> calls;
    // Called on the main thread by the joiner's Fire.
    void OnJoined(shared_ptr<SceneDataProvider> provider) { calls.push_back(provider.get()); }
    // The function holds a plain `this`, so the listener must outlive the future. The tests
    // declare the listener first, so it is destroyed last.
    ProviderFunction Callback() {
        return MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
            [this](shared_ptr<SceneDataProvider> p) { OnJoined(std::move(p)); });
    }
};

shared_ptr<JoinerDataProvider> Join(std::vector<shared_ptr<SceneDataProvider>> providers) {
    return shared_ptr<JoinerDataProvider>(new JoinerDataProvider(std::move(providers)));
}

TEST(JoinerProvider, DeclaredInXmlWalksTheJoinedListsAsOne) {
    auto joiner = ReadProviderAs<JoinerDataProvider>(
        R"(<JoinerDataProvider><Counter Number="2"/><Counter Number="0"/><Counter Number="3"/></JoinerDataProvider>)");
    ASSERT_NE(joiner, nullptr);
    // The counter of 0 is kept as a joined provider, although it adds nothing to the walk.
    ASSERT_EQ(joiner->m_Joined.size(), 3u);
    EXPECT_EQ(Str(joiner->GetType()), "Loading");

    shared_ptr<SceneDataIterator> walk = joiner->GetItemsIterator("");
    // 2 + 0 + 3 positions.
    EXPECT_EQ(walk->Size(), 5);
    // The ints come from the inner iterators, so they start again at 0 with the third counter.
    EXPECT_EQ(WalkInts(walk), (std::vector<int32_t>{0, 1, 0, 1, 2}));
    EXPECT_EQ(walk->GetItem("index"), nullptr);  // ended

    // Position 3 lies past the 2 of the first counter and the 0 of the second, which leaves
    // position 1 of the third. The walk goes on from there with 1 and 2.
    EXPECT_TRUE(walk->Seek(3));
    EXPECT_EQ(WalkInts(walk), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(walk->Seek(4));
    // 5 equals the total size, so it is one past the last position. The failed Seek leaves the
    // iterator ended, not on its former position.
    EXPECT_FALSE(walk->Seek(5));
    EXPECT_FALSE(walk->IsValid());
    // An ended iterator can be used again by seeking back to a position that exists.
    EXPECT_TRUE(walk->Seek(0));
    EXPECT_TRUE(walk->IsValid());
}

TEST(JoinerProvider, EmptyAndOpenListsAreSkipped) {
    auto joiner = Join({shared_ptr<SceneDataProvider>(new Counter(2)), shared_ptr<SceneDataProvider>(new OpenList()),
                        nullptr, shared_ptr<SceneDataProvider>(new ScrollBarData()),
                        shared_ptr<SceneDataProvider>(new Counter(1))});
    shared_ptr<SceneDataIterator> walk = joiner->GetItemsIterator("");
    // The open list, the null entry and the scroll bar without a length contribute nothing; the
    // walk goes from the first counter straight to the last.
    EXPECT_EQ(WalkInts(walk), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(walk->Size(), 2);  // 2 - 1 + 0 + 1: the open list counts -1

    auto none = Join({});
    shared_ptr<SceneDataIterator> empty = none->GetItemsIterator("x");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->IsValid());
    EXPECT_EQ(empty->Size(), 0);
    // Seeking to 0 succeeds even with nothing to walk, so its result does not prove that there is
    // a current item; IsValid does.
    EXPECT_TRUE(empty->Seek(0));
    EXPECT_FALSE(empty->Seek(1));

    // Sizes from skin files whose sum leaves the int range stay at its end.
    auto huge = ReadProviderAs<JoinerDataProvider>(
        R"(<JoinerDataProvider><Counter Number="2000000000"/><Counter Number="2000000000"/></JoinerDataProvider>)");
    ASSERT_NE(huge, nullptr);
    // The sum would be 4000000000, which is above the int range.
    EXPECT_EQ(huge->GetItemsIterator("")->Size(), INT32_MAX);
}

TEST(JoinerProvider, LookupsAskTheJoinedProvidersInOrder) {
    shared_ptr<SceneDataProvider> p1(new Counter(1)), p2(new Counter(2)), p3(new Counter(3));
    shared_ptr<AbsoluteDataProvider> a(new AbsoluteDataProvider()), b(new AbsoluteDataProvider());
    a->m_Values.emplace("x", variant(p1));
    a->m_Values.emplace("n", variant(int32_t(1)));
    b->m_Values.emplace("x", variant(p2));
    b->m_Values.emplace("y", variant(p3));
    b->m_Values.emplace("m", variant(int32_t(2)));
    // The leading null entry is stepped over by the lookups.
    auto joiner = Join({nullptr, a, b});
    // Both providers have "x"; the one earlier in the list wins, so `p2` is hidden.
    EXPECT_EQ(joiner->GetItem("x"), p1);
    EXPECT_EQ(joiner->GetItem("y"), p3);
    EXPECT_EQ(joiner->GetItem("z"), nullptr);
    EXPECT_EQ(joiner->GetInt("n"), 1);
    // The first provider lacks "m", so the lookup goes on to the next one.
    EXPECT_EQ(joiner->GetInt("m"), 2);
    int32_t value = 0;
    EXPECT_FALSE(joiner->GetInt("z", value));
    CStringA text;
    EXPECT_FALSE(joiner->GetStringId("n", text));  // only items and ints are joined
}

TEST(JoinerProvider, ProvidersWithoutEventsAnswerDuringTheRequest) {
    auto joiner = Join({shared_ptr<SceneDataProvider>(new Counter(1)), shared_ptr<SceneDataProvider>(new Counter(2))});
    Listener early;
    // Subscribes at the holder itself. The counters answer while GetEvent is still running, so a
    // callback set on the future it returns would come too late for this firing.
    shared_ptr<Future> watcher = joiner->m_Changed.CreateFuture();  // present before the request starts
    watcher->SetCallback(early.Callback());

    shared_ptr<Future> subscription = joiner->GetEvent("");
    ASSERT_NE(subscription, nullptr);
    // A provider that offers no event counts as answered at once, so two counters bring the count
    // to 2 of 2.
    EXPECT_EQ(joiner->m_Answered, 2);
    EXPECT_EQ(early.calls, (std::vector<SceneDataProvider*>{joiner.get()}));
    EXPECT_EQ(Str(joiner->GetType()), "Loading");  // never ready
}

TEST(JoinerProvider, JoinedEventFiresWhenEveryProviderHasAnswered) {
    shared_ptr<Loader> a(new Loader()), b(new Loader());
    auto joiner = Join({a, b});
    Listener listener;
    shared_ptr<Future> subscription = joiner->GetEvent("");
    subscription->SetCallback(listener.Callback());
    shared_ptr<Future> second = joiner->GetEvent("");  // does not start a second request
    // Each count is 1 after two GetEvent calls: the first call subscribed to the three events of
    // the loader, and the second just added a subscriber to the joiner.
    EXPECT_EQ(a->ready.GetCount(), 1);
    EXPECT_EQ(a->failed.GetCount(), 1);
    EXPECT_EQ(a->notChanged.GetCount(), 1);

    a->ready.Fire(a);
    // One answer of two; the joiner waits for the other.
    EXPECT_TRUE(listener.calls.empty());
    b->failed.Fire(b);  // any event counts as an answer
    EXPECT_EQ(listener.calls, (std::vector<SceneDataProvider*>{joiner.get()}));
    // The joined event fires when the count equals the number of providers, here 2. This answer
    // raises it past that, so the listener is not called again.
    a->notChanged.Fire(a);  // a third answer no longer meets the count
    EXPECT_EQ(listener.calls.size(), 1u);

    shared_ptr<Future> failed = joiner->GetEvent("Failed");
    EXPECT_NE(failed, nullptr);
    // The joiner offers "Failed" as an event of its own but not "NotChanged", although it listens
    // to both on its providers.
    EXPECT_EQ(joiner->GetEvent("NotChanged"), nullptr);
}

TEST(JoinerProvider, LastSubscriberLeavingEmptiesTheJoinerForGood) {
    shared_ptr<Loader> a(new Loader()), b(new Loader());
    auto joiner = Join({a, b});
    shared_ptr<Future> first = joiner->GetEvent("");
    shared_ptr<Future> second = joiner->GetEvent("");
    first.reset();
    // `second` still subscribes, so the joiner keeps its providers.
    EXPECT_EQ(joiner->m_Joined.size(), 2u);
    second.reset();

    // Dropping the last tracked future runs the clean-up during the reset, without a Fire.
    EXPECT_TRUE(joiner->m_Joined.empty());
    EXPECT_EQ(joiner->m_Subscriptions, nullptr);
    EXPECT_EQ(a->ready.GetCount(), 0);  // the joined providers' subscriptions ended
    // The joiner object is still usable: lookups and walks behave as for a joiner of nothing.
    EXPECT_EQ(joiner->GetItem("x"), nullptr);
    shared_ptr<SceneDataIterator> walk = joiner->GetItemsIterator("");
    EXPECT_FALSE(walk->IsValid());
    EXPECT_EQ(walk->Size(), 0);

    // Still requested: a new subscriber starts nothing.
    shared_ptr<Future> late = joiner->GetEvent("");
    EXPECT_NE(late, nullptr);
    EXPECT_EQ(a->ready.GetCount(), 0);
    // The state is not set back when the joiner empties, and that keeps the late subscriber from
    // starting a new request.
    EXPECT_EQ(joiner->m_RequestState, JoinerDataProvider::kRequested);
}

TEST(JoinerProvider, JoinerDroppedBeforeItsProvidersAnswerIsNotCalled) {
    shared_ptr<Loader> a(new Loader());
    // The counter has no events, so it is counted as answered as soon as GetEvent runs. The joiner
    // stands at 1 of 2, and the copy takes over that count.
    auto joiner = Join({a, shared_ptr<SceneDataProvider>(new Counter(1))});
    shared_ptr<Future> subscription = joiner->GetEvent("");
    // The copy shares the subscriptions; the original goes.
    shared_ptr<JoinerDataProvider> copy(new JoinerDataProvider(*joiner));
    // Sharing them keeps the loader's futures alive after the original is destroyed, so the Fire
    // below does find a callback to run.
    EXPECT_EQ(copy->m_Subscriptions, joiner->m_Subscriptions);
    joiner.reset();
    a->ready.Fire(a);  // the callback reaches the dead joiner weakly: nothing happens
    // Still the 1 taken over from the original: the loader's answer is meant for the joiner that
    // subscribed and is not credited to its copy.
    EXPECT_EQ(copy->m_Answered, 1);
}

}  // namespace
}  // namespace mirel::tm::data_provider
