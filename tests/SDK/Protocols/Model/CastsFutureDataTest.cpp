/*
 * Drives CastsFutureData through fetches whose answers the tests send by hand. Running a starter
 * made by Fetch stores the callbacks it was given and returns a Handle, so a test can answer later
 * and tell from the release count when the future let the fetch go. Listener records the lists
 * told to whoever called Request. The usual order is Request, then an answer, then perhaps Request
 * again; other tests answer before the starter returns, or release the future before or during an
 * answer.
 */
#include "Periphery/NetworkRequest.h"
#include "Protocols/Model/CastsFutureData.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using orb::Cast;
using orb::CastsFutureData;
using CastList = CastsFutureData::CastList;

tm::shared_ptr<Cast> MakeCast(const char* id) { return tm::make_shared<Cast>(tm::CStringA(id)); }

// A null entry is written as "null", so a list holding one null cast can be told apart from an
// empty list.
std::vector<std::string> Ids(const CastList& casts) {
    std::vector<std::string> ids;
    for (const auto& cast : casts) ids.push_back(cast ? std::string(cast->Id.Ptr(), size_t(cast->Id.Length())) : "null");
    return ids;
}

// A fetch handle that reports its release.
class Handle final : public tm::Referenced {
public:
    explicit Handle(int* released) : m_Released(released) {}
    ~Handle() override { ++*m_Released; }

private:
    // Borrowed, so the counter must outlive the handle. The tests declare it before the future,
    // and reverse destruction then releases a handle still held while the counter exists.
    int* m_Released;
};

// Keeps what a starter was given, and counts its runs and released handles.
struct Fetch {
    // Kept past the starter's return, so a test can answer when it likes. A later run of the same
    // starter overwrites them.
    CastsFutureData::CastsFunction onCasts;
    tm::Functor onNone;
    CastsFutureData::ErrorFunction onError;
    int starts = 0;
    int released = 0;

    CastsFutureData::StarterA StarterA() {
        // Captures this: the Fetch must neither move nor end before the last run of the starter.
        return [this](const CastsFutureData::CastsFunction& s, const tm::Functor& x) {
            ++starts;
            onCasts = s;
            onNone = x;
            return tm::shared_ptr<tm::Referenced>(new Handle(&released));
        };
    }
    // Receives an error callback where the other starter gets one for an empty result, so onNone
    // stays unset here.
    CastsFutureData::StarterB StarterB() {
        return [this](const CastsFutureData::CastsFunction& s, const CastsFutureData::ErrorFunction& e) {
            ++starts;
            onCasts = s;
            onError = e;
            return tm::shared_ptr<tm::Referenced>(new Handle(&released));
        };
    }
};

// A listener that records every list it is told.
struct Listener {
    std::vector<std::vector<std::string>> calls;
    // The function points back at this Listener, which must outlive any future still holding it.
    CastsFutureData::CastsFunction Function() {
        return tm::MakeStaticFunction<void, const CastList&>([this](const CastList& casts) { calls.push_back(Ids(casts)); });
    }
};

TEST(CastsFutureDataTest, FirstEventIsTheListEvenWhenNull) {
    // The null first cast is kept as an entry, so Casts has size one. GetFirstCast gives null here
    // and for an empty list alike; Casts has to be looked at to tell them apart.
    const auto withNull = tm::make_shared<CastsFutureData>(nullptr, CastsFutureData::StarterA());
    EXPECT_EQ(Ids(withNull->Casts), std::vector<std::string>{"null"});
    EXPECT_FALSE(withNull->GetFirstCast());

    const auto withCast = tm::make_shared<CastsFutureData>(MakeCast("a"), CastsFutureData::StarterA());
    EXPECT_EQ(withCast->GetFirstCast()->Id, "a");
    EXPECT_FALSE(withCast->StartB);

    const auto empty = tm::make_shared<CastsFutureData>();
    EXPECT_TRUE(empty->Casts.empty());
    EXPECT_FALSE(empty->GetFirstCast());
    Listener listener;
    empty->Request(listener.Function());  // no starter: nothing happens
    EXPECT_TRUE(listener.calls.empty());
}

TEST(CastsFutureDataTest, StarterAAnswersThenFindsNothing) {
    Fetch fetch;
    Listener listener;
    const auto future = tm::make_shared<CastsFutureData>(nullptr, fetch.StarterA());
    future->Request(listener.Function());
    EXPECT_EQ(fetch.starts, 1);
    EXPECT_EQ(fetch.released, 0);

    fetch.onCasts(CastList{MakeCast("a"), MakeCast("b")});
    EXPECT_EQ(Ids(future->Casts), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(fetch.released, 1);  // the answer ends the fetch
    EXPECT_EQ(listener.calls, (std::vector<std::vector<std::string>>{{"a", "b"}}));

    // Started again: the starters stay; this time nothing is found.
    future->Request(listener.Function());
    EXPECT_EQ(fetch.starts, 2);
    // Finding nothing is an answer too: it replaces {"a", "b"} by an empty list, tells the
    // listener, and releases the second handle, which takes the count from 1 to 2.
    fetch.onNone();
    EXPECT_TRUE(future->Casts.empty());
    EXPECT_EQ(fetch.released, 2);
    // Must stop the test on failure, because the next line reads calls[1].
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_TRUE(listener.calls[1].empty());
}

TEST(CastsFutureDataTest, StarterBErrorEmptiesTheList) {
    Fetch fetch;
    Listener listener;
    const auto future = tm::make_shared<CastsFutureData>();
    // Filled beforehand, so that the error can be seen to empty the list.
    future->Casts.push_back(MakeCast("cached"));
    future->StartB = fetch.StarterB();
    future->Request(listener.Function());
    fetch.onError(tm::ErrorReason{u"HTTP error", u"", 500});
    EXPECT_TRUE(future->Casts.empty());
    EXPECT_TRUE(future->Failed);  // no answer: not an empty programme
    EXPECT_EQ(fetch.released, 1);
    // One call with an empty list, which is not the same as no call.
    EXPECT_EQ(listener.calls, (std::vector<std::vector<std::string>>{{}}));

    // Started again, the answer ends the failure.
    future->Request(listener.Function());
    fetch.onCasts(CastList{MakeCast("a")});
    EXPECT_FALSE(future->Failed);
}

TEST(CastsFutureDataTest, WithBothStartersTheSecondHandleReplacesTheFirst) {
    Fetch first;
    Fetch second;
    const auto future = tm::make_shared<CastsFutureData>(nullptr, first.StarterA());
    future->StartB = second.StarterB();
    // The listener may be null. StarterA runs and its handle is stored, then the handle from
    // StartB takes its place; that releases the first fetch while the second stays held.
    future->Request(nullptr);
    EXPECT_EQ(first.starts, 1);
    EXPECT_EQ(second.starts, 1);
    EXPECT_EQ(first.released, 1);
    EXPECT_EQ(second.released, 0);
}

TEST(CastsFutureDataTest, StarterThatAnswersAtOnceTellsTheListenerHeldBefore) {
    Listener earlier;
    Listener later;
    int released = 0;
    const auto future = tm::make_shared<CastsFutureData>(
        nullptr, [&](const CastsFutureData::CastsFunction& s, const tm::Functor&) {
            // Answers inside Request, before the handle exists and before that Request's listener
            // is held. The answer therefore goes to the listener of the previous Request, if there
            // was one.
            s(CastList{MakeCast("cached")});
            return tm::shared_ptr<tm::Referenced>(new Handle(&released));
        });
    future->Request(earlier.Function());
    EXPECT_EQ(Ids(future->Casts), std::vector<std::string>{"cached"});
    EXPECT_TRUE(earlier.calls.empty());  // no listener was held yet

    future->Request(later.Function());
    EXPECT_EQ(earlier.calls, (std::vector<std::vector<std::string>>{{"cached"}}));
    EXPECT_TRUE(later.calls.empty());
    // The handle returned after the answer is kept until the next fetch or the end.
    EXPECT_EQ(released, 1);
}

TEST(CastsFutureDataTest, ReleasingTheFutureCancelsTheFetch) {
    Fetch fetch;
    Listener listener;
    auto future = tm::make_shared<CastsFutureData>(nullptr, fetch.StarterA());
    future->Request(listener.Function());
    // Drops the last reference during a running fetch; the handle must go with the future, as that
    // is what ends the fetch.
    future.reset();
    EXPECT_EQ(fetch.released, 1);
    // A late answer reaches nothing.
    fetch.onCasts(CastList{MakeCast("late")});
    // The stored callbacks outlive the future, so both must stay callable and do nothing once it
    // is gone.
    fetch.onNone();
    EXPECT_TRUE(listener.calls.empty());
}

TEST(CastsFutureDataTest, ListenerMayDropTheFuture) {
    Fetch fetch;
    auto future = tm::make_shared<CastsFutureData>(nullptr, fetch.StarterA());
    std::vector<std::string> seen;
    future->Request(tm::MakeStaticFunction<void, const CastList&>([&](const CastList& casts) {
        // Releases the test's last reference while the future is still telling its listener.
        future.reset();
        // Read after the reset on purpose: the list passed in must stay valid until the listener
        // returns.
        seen = Ids(casts);
    }));
    fetch.onCasts(CastList{MakeCast("a")});
    EXPECT_FALSE(future);
    EXPECT_EQ(seen, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace mirel
