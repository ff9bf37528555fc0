/*
 * Checks the subscription mechanism: a holder creates futures, a subscriber sets a callback on its
 * future, and Fire passes one argument to the callbacks of the futures still alive. Dropping a
 * future ends its subscription; a tracked one leaves the holder at once, an untracked one is
 * cleared out by the next Fire. The tests also change or destroy the holder from inside a
 * callback, and cover the two subscribe helpers, which differ in how they treat a missing event.
 * Most results are read from a log of strings, whose order shows the order of the calls.
 */
#include "Core/Exception.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Log = std::vector<std::string>;

// A callback that writes its label and the argument's name.
ProviderFunction Record(Log& log, const char* label) {
    // The returned function refers to the caller's log, so the log must outlive the futures that
    // carry it.
    return MakeStaticFunction<void, shared_ptr<SceneDataProvider>>([&log, label](shared_ptr<SceneDataProvider> p) {
        log.push_back(std::string(label) + ":" +
                      (p ? std::string(p->m_Name.Ptr(), size_t(p->m_Name.Length())) : "null"));
    });
}

shared_ptr<SceneDataProvider> Named(const char* name) {
    shared_ptr<SceneDataProvider> provider(new EmptyProvider());
    provider->m_Name = name;
    return provider;
}

// Publishes "Changed" (tracked) and "Done" (untracked).
class Publisher final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "Publisher"; }
    // Declaring GetType here hides the overloads of that name in the base classes; the
    // using-declaration below makes DataSource's visible again.
    const TypeDesc* GetType() const override { return nullptr; }
    using DataSource::GetType;
    shared_ptr<Future> GetEvent(const TDesC8& name) override {
        // The kind of future matters to the tests: a dropped "Changed" subscription lowers the
        // holder's count without a Fire.
        if (name == TDesC8("Changed")) return m_Events.CreateTrackedFuture();
        if (name == TDesC8("Done")) return m_Events.CreateFuture();
        return nullptr;
    }
    EventsHolder m_Events;
};

TEST(FutureTest, FireCallsNewestFirstAndSweepsDeadUntrackedFutures) {
    EventsHolder holder;
    Log log;
    shared_ptr<Future> a = holder.CreateFuture();
    a->SetCallback(Record(log, "A"));
    shared_ptr<Future> b = holder.CreateFuture();
    b->SetCallback(Record(log, "B"));
    shared_ptr<Future> c = holder.CreateFuture();  // no callback: skipped
    EXPECT_FALSE(c->IsTracked());

    holder.Fire(Named("x"));
    // `c` is the newest but has no callback, so the calls start with `b` and end with `a`, the
    // reverse of their creation.
    EXPECT_EQ(log, (Log{"B:x", "A:x"}));

    b.reset();
    EXPECT_EQ(holder.GetCount(), 3);  // an untracked entry stays until the next Fire
    log.clear();
    holder.Fire(nullptr);
    EXPECT_EQ(log, (Log{"A:null"}));
    // Of the three entries `a` and `c` remain. A future without a callback is still alive and
    // therefore is not swept.
    EXPECT_EQ(holder.GetCount(), 2);
}

TEST(FutureTest, DroppingTheLastTrackedFutureRunsOnEmptyOnce) {
    EventsHolder holder;
    int emptied = 0;
    holder.SetOnEmpty(MakeStaticFunctor([&emptied] { ++emptied; }));
    shared_ptr<Future> first = holder.CreateTrackedFuture();
    shared_ptr<Future> second = holder.CreateTrackedFuture();
    EXPECT_TRUE(first->IsTracked());

    first.reset();
    // Tracked futures take themselves out on destruction, so the count falls from 2 to 1 with no
    // Fire in between.
    EXPECT_EQ(holder.GetCount(), 1);
    EXPECT_EQ(emptied, 0);
    second.reset();
    EXPECT_EQ(holder.GetCount(), 0);
    // The functor runs when the count reaches 0, not on each removal: the first drop left
    // `emptied` at 0.
    EXPECT_EQ(emptied, 1);
}

TEST(FutureTest, FuturesOutliveTheirHolderAndACopiedHolderReachesTheSameFutures) {
    Log log;
    shared_ptr<Future> tracked;
    {
        EventsHolder holder;
        // `tracked` is declared outside the block, so the future lives on after both holders are
        // destroyed.
        tracked = holder.CreateTrackedFuture();
        tracked->SetCallback(Record(log, "T"));
        EventsHolder copy(holder);
        EXPECT_EQ(copy.GetCount(), 1);
        // The callback was set through a future of the original, yet firing the copy reaches it,
        // because the copy lists the same future.
        copy.Fire(Named("c"));
    }
    EXPECT_EQ(log, (Log{"T:c"}));
    tracked.reset();  // its holder is gone: nothing to remove
}

TEST(FutureTest, FireSurvivesSubscribersThatChangeTheListOrDropTheHolder) {
    // A holder held by count, so that a callback can destroy it.
    struct CountedHolder : EventsHolder {};
    shared_ptr<CountedHolder> holder(new CountedHolder());
    Log log;
    shared_ptr<Future> oldest = holder->CreateTrackedFuture();
    oldest->SetCallback(Record(log, "oldest"));
    shared_ptr<Future> middle = holder->CreateTrackedFuture();
    middle->SetCallback(Record(log, "middle"));
    shared_ptr<Future> added;
    shared_ptr<Future> newest = holder->CreateTrackedFuture();
    // Captures the locals by reference, so the callback can reset the very variables that hold the
    // subscriptions.
    newest->SetCallback(MakeStaticFunction<void, shared_ptr<SceneDataProvider>>([&](shared_ptr<SceneDataProvider>) {
        log.push_back("newest");
        // This drops the handle to the future whose callback is running. The lines after it still
        // use the captures, so the callback has to stay alive until it returns.
        newest.reset();                         // drops its own subscription
        middle.reset();                         // and the next one
        added = holder->CreateTrackedFuture();  // subscribes during the Fire
        added->SetCallback(Record(log, "added"));
    }));

    holder->Fire(nullptr);
    // `middle` was next in line but died before its turn, and `added` joined too late for this
    // pass. The walk still finds its way on to `oldest`.
    EXPECT_EQ(log, (Log{"newest", "oldest:null"}));
    // The two left are `oldest` and `added`.
    EXPECT_EQ(holder->GetCount(), 2);

    log.clear();
    // `added` is now the newest, so its callback runs first and can destroy the holder before
    // `oldest` gets its turn.
    added->SetCallback(MakeStaticFunction<void, shared_ptr<SceneDataProvider>>([&](shared_ptr<SceneDataProvider>) {
        log.push_back("added");
        holder.reset();  // destroys the holder in the middle of its Fire
    }));
    holder->Fire(nullptr);
    EXPECT_EQ(log, (Log{"added"}));  // the holder is gone: nobody else is called
    // Both are tracked futures whose holder has been destroyed; dropping them must not reach back
    // into it.
    oldest.reset();
    added.reset();
}

TEST(FutureTest, AnExceptionFromACallbackLeavesTheRestUncalled) {
    EventsHolder holder;
    Log log;
    shared_ptr<Future> later = holder.CreateFuture();
    later->SetCallback(Record(log, "later"));
    shared_ptr<Future> throwing = holder.CreateFuture();
    throwing->SetCallback(MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
        [](shared_ptr<SceneDataProvider>) { TMCHECKM(false, "callback failed"); }));
    // `throwing` was created last and so runs first. Its exception leaves Fire and the walk ends
    // before `later`.
    EXPECT_THROW(holder.Fire(nullptr), Exception);
    EXPECT_TRUE(log.empty());
    throwing.reset();
    // The aborted Fire leaves the holder usable: once the throwing future is dropped, the next one
    // reaches `later`.
    holder.Fire(nullptr);
    EXPECT_EQ(log, (Log{"later:null"}));
}

TEST(FutureTest, SubscribeEventSetsTheCallbackOnlyWhenBothExist) {
    shared_ptr<Publisher> publisher(new Publisher());
    publisher->m_Name = "pub";
    Log log;

    // The event exists but there is no callback to set, so no future is returned. "Changed" is
    // tracked, which is why the count is already back at 0 without a Fire.
    EXPECT_FALSE(SubscribeEvent(publisher.get(), nullptr, "Changed"));
    EXPECT_EQ(publisher->m_Events.GetCount(), 0);  // the found future was dropped again
    EXPECT_FALSE(SubscribeEvent(publisher.get(), Record(log, "s"), "Missing"));
    EXPECT_FALSE(SubscribeEvent(nullptr, Record(log, "s"), "Changed"));

    shared_ptr<Future> future = SubscribeEvent(publisher.get(), Record(log, "s"), "Changed");
    ASSERT_TRUE(future);
    publisher->m_Events.Fire(publisher);
    EXPECT_EQ(log, (Log{"s:pub"}));
}

TEST(FutureTest, SubscribeProviderEventTreatsAMissingEventAsFinished) {
    shared_ptr<Publisher> publisher(new Publisher());
    publisher->m_Name = "pub";
    Log log;

    // A missing event makes the helper run the callback during the call, with the provider as
    // argument, and return null. Null therefore means that there is nothing left to wait for, not
    // that the callback was lost.
    EXPECT_FALSE(SubscribeProviderEvent(publisher, Record(log, "missing"), "Other"));
    // A null provider is handled in the same way, and the callback receives null as its argument.
    EXPECT_FALSE(SubscribeProviderEvent(nullptr, Record(log, "null"), "Changed"));
    // Without a callback there is nothing to run, so this call adds no log entry.
    EXPECT_FALSE(SubscribeProviderEvent(publisher, nullptr, "Other"));
    EXPECT_EQ(log, (Log{"missing:pub", "null:null"}));

    log.clear();
    shared_ptr<Future> done = SubscribeProviderEvent(publisher, Record(log, "done"), "Done");
    ASSERT_TRUE(done);
    // The event exists this time, so the callback waits for the Fire below.
    EXPECT_TRUE(log.empty());
    publisher->m_Events.Fire(publisher);
    EXPECT_EQ(log, (Log{"done:pub"}));
}

TEST(FutureTest, DummyFutureIsOneSharedFutureOfNoHolder) {
    const shared_ptr<Future> dummy = DummyFuture();
    ASSERT_TRUE(dummy);
    // Two calls give the same object, so a callback set on it would be seen by all its users.
    EXPECT_EQ(dummy, DummyFuture());
    EXPECT_FALSE(dummy->IsTracked());
    EXPECT_FALSE(dummy->GetCallback());
}

}  // namespace
}  // namespace mirel::tm
