/*
 * Checks the providers that stand in front of others and pass questions on: proxies over one
 * target, mixes that ask a first source and then a second, a source that routes by name prefix,
 * and a base class for requests driven by their subscribers. Recorders stand behind the forwarding
 * classes, answer from tables and write to a shared log, so comparing that log with an expected
 * list shows who was asked, for which name and in what order. Loader plays the request and counts
 * its starts and cancels.
 */
#include "Core/Variant.h"
#include "DataProvider/ProxyProviders.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Log = std::vector<std::string>;

std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Answers ints, 4-vectors, items and events from tables and writes each
// question to a shared log as "<label>.<operation>(<name>)".
class Recorder final : public SceneDataProvider {
public:
    // The log may be null, and then nothing is written. It is held as a plain pointer and must
    // outlive the recorder, so the tests declare it first.
    Recorder(const char* label, Log* log, const char* type = "") : m_Label(label), m_Log(log), m_TypeName(type) {}

    TDesC8 GetClassName() const override { return "Recorder"; }
    const TypeDesc* GetType() const override { return nullptr; }
    // Not written to the log, so asking for a type never shows up in the expected lists below.
    TDesC8 GetType() override { return m_TypeName; }

    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override {
        // Noted before the lookup, so a question without an answer is logged as well.
        Note("GetItem", name);
        const auto found = items.find(Str(name));
        return found == items.end() ? nullptr : found->second;
    }
    bool GetInt(const TDesC8& name, int32_t& value) override {
        Note("GetInt", name);
        const auto found = ints.find(Str(name));
        // A miss leaves the caller's value as it was.
        if (found == ints.end()) return false;
        value = found->second;
        return true;
    }
    // Answers any name with success, so a false result seen through a proxy must come from the
    // proxy.
    bool GetVec4(const TDesC8& name, TVec4<float>& value) override {
        Note("GetVec4", name);
        value = TVec4<float>(1, 2, 3, 4);
        return true;
    }
    shared_ptr<Future> GetEvent(const TDesC8& name) override {
        Note("GetEvent", name);
        // Only "Changed" has an event; other names give null.
        return name == TDesC8("Changed") ? m_Events.CreateFuture() : nullptr;
    }
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override {
        Note("GetItemsIterator", name);
        return nullptr;
    }
    using DataSource::GetInt;
    using DataSource::GetVec4;

    std::map<std::string, int32_t> ints;
    std::map<std::string, shared_ptr<SceneDataProvider>> items;

private:
    void Note(const char* operation, const TDesC8& name) {
        if (m_Log) m_Log->push_back(m_Label + "." + operation + "(" + Str(name) + ")");
    }

    std::string m_Label;
    Log* m_Log;
    CStringA m_TypeName;
    EventsHolder m_Events;
};

using SharedProxy = ProxyProvider<shared_ptr<SceneDataProvider>>;

TEST(ProxyProviderTest, ForwardsEverythingButFourVectors) {
    Log log;
    shared_ptr<Recorder> target(new Recorder("t", &log, "List"));
    target->ints["Size"] = 7;
    // The child gets no log, so only questions to the target itself are recorded.
    target->items["Child"] = shared_ptr<SceneDataProvider>(new Recorder("c", nullptr));

    shared_ptr<SharedProxy> proxy(new SharedProxy(target));
    int32_t size = 0;
    EXPECT_TRUE(proxy->GetInt("Size", size));
    EXPECT_EQ(size, 7);
    EXPECT_EQ(proxy->GetItem("Child"), target->items["Child"]);
    EXPECT_TRUE(proxy->GetEvent("Changed"));
    EXPECT_EQ(Str(proxy->GetType()), "List");
    // The nines are a marker: the recorder would write 1, 2, 3, 4, so finding them unchanged shows
    // that the proxy refused without touching the output.
    TVec4<float> vector(9, 9, 9, 9);
    EXPECT_FALSE(proxy->GetVec4("Any", vector));
    EXPECT_EQ(vector, TVec4<float>(9, 9, 9, 9));
    // The missing GetVec4 entry shows that the target was not even asked.
    EXPECT_EQ(log, (Log{"t.GetInt(Size)", "t.GetItem(Child)", "t.GetEvent(Changed)"}));

    // Without a target each question gets the answer for "not found" instead of a failure.
    shared_ptr<SharedProxy> empty(new SharedProxy());
    EXPECT_EQ(Str(empty->GetType()), "");
    EXPECT_FALSE(empty->GetInt("Size", size));
    EXPECT_FALSE(empty->GetItem("Child"));
    EXPECT_FALSE(empty->GetEvent("Changed"));
    EXPECT_EQ(Str(empty->GetClassName()), "ProxyProvider");
}

TEST(ProxyProviderTest, TypedAndEventlessProxies) {
    shared_ptr<Recorder> target(new Recorder("t", nullptr, "List"));
    target->ints["Size"] = 3;
    int32_t size = 0;

    // Only the type is replaced. The class name stays that of the plain proxy, and values still
    // come from the target.
    shared_ptr<ProxyProviderWithType<shared_ptr<SceneDataProvider>>> typed(
        new ProxyProviderWithType<shared_ptr<SceneDataProvider>>(target, "Channels"));
    EXPECT_EQ(Str(typed->GetType()), "Channels");
    EXPECT_EQ(Str(typed->GetClassName()), "ProxyProvider");
    EXPECT_TRUE(typed->GetInt("Size", size));

    shared_ptr<EmptyEventDataProvider<shared_ptr<SceneDataProvider>>> eventless(
        new EmptyEventDataProvider<shared_ptr<SceneDataProvider>>(target));
    // The target does have an event called "Changed", so the proxy is what holds it back.
    EXPECT_FALSE(eventless->GetEvent("Changed"));
    EXPECT_EQ(Str(eventless->GetType()), "List");
    EXPECT_TRUE(eventless->GetInt("Size", size));
    EXPECT_EQ(size, 3);
}

TEST(ProxyProviderTest, WeakProxyAnswersNothingOnceItsTargetIsGone) {
    shared_ptr<Recorder> target(new Recorder("t", nullptr));
    target->ints["Size"] = 2;
    // The test's pointer stays the only owner of the target, so the proxy does not keep it alive
    // and the reset below destroys it.
    shared_ptr<ProxyProvider<weak_ptr<DataSource>>> proxy(
        new ProxyProvider<weak_ptr<DataSource>>(weak_ptr<DataSource>(target.get())));
    int32_t size = 0;
    EXPECT_TRUE(proxy->GetInt("Size", size));
    target.reset();
    EXPECT_FALSE(proxy->GetInt("Size", size));
}

class MixProviderTest : public ::testing::Test {
protected:
    // Must stay above the recorders: members are destroyed in reverse order, so the log outlives
    // the two that point to it.
    Log log;
    shared_ptr<Recorder> primary{new Recorder("p", &log, "Loading")};
    shared_ptr<Recorder> secondary{new Recorder("s", &log, "Ready")};
};

TEST_F(MixProviderTest, NamesTheTwoAndAsksThePrimaryFirst) {
    // A decoy: were the secondary asked for the name "primary", it would return this item instead
    // of the mix's own member.
    secondary->items["primary"] = shared_ptr<SceneDataProvider>(new Recorder("x", nullptr));
    primary->ints["A"] = 1;
    secondary->ints["A"] = 2;
    secondary->ints["B"] = 3;
    shared_ptr<MixProvider> mix(new MixProvider(primary, secondary));

    EXPECT_EQ(mix->GetItem("primary"), primary);
    EXPECT_EQ(mix->GetItem("secondary"), secondary);
    // Both names are answered by the mix itself, without a question to either provider.
    EXPECT_TRUE(log.empty());

    int32_t value = 0;
    EXPECT_TRUE(mix->GetInt("A", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(mix->GetInt("B", value));
    EXPECT_EQ(value, 3);
    // A is found in the primary, so the secondary is not asked and its 2 never appears. B misses
    // in the primary first and then gets 3 from the secondary, which makes three entries.
    EXPECT_EQ(log, (Log{"p.GetInt(A)", "p.GetInt(B)", "s.GetInt(B)"}));

    EXPECT_EQ(Str(mix->GetType()), "Loading");
    // A type name set on the mix overrides the primary's type.
    mix->m_TypeName = "Mixed";
    EXPECT_EQ(Str(mix->GetType()), "Mixed");
    EXPECT_FALSE(mix->CreateDataWindow(""));
    // The path is followed step by step: "secondary" yields the second provider, and B is then
    // read from it.
    EXPECT_TRUE(mix->FindInt("secondary:B", value));
}

TEST_F(MixProviderTest, ANullMemberIsPassedOver) {
    secondary->ints["B"] = 3;
    int32_t value = 0;
    // With no primary, values and the type both come from the secondary.
    shared_ptr<MixProvider> noPrimary(new MixProvider(nullptr, secondary));
    EXPECT_TRUE(noPrimary->GetInt("B", value));
    EXPECT_EQ(Str(noPrimary->GetType()), "Ready");
    EXPECT_FALSE(noPrimary->GetItem("primary"));
    EXPECT_FALSE(noPrimary->GetEvent("Other"));

    shared_ptr<MixProvider> none(new MixProvider());
    EXPECT_FALSE(none->GetInt("B", value));
    EXPECT_FALSE(none->GetItemsIterator(""));
    EXPECT_EQ(Str(none->GetType()), "");
}

TEST(PairDataSourcesTest, AsksTheFirstWhileItLivesThenTheSecond) {
    Log log;
    shared_ptr<Recorder> first(new Recorder("f", &log, "First"));
    shared_ptr<Recorder> second(new Recorder("s", &log, "Second"));
    first->ints["A"] = 1;
    second->ints["A"] = 2;
    second->ints["B"] = 3;
    // Both sources are held weakly, so each reset below destroys its recorder and the pair has to
    // notice.
    PairDataSources pair(weak_ptr<DataSource>(first.get()), weak_ptr<DataSource>(second.get()));

    int32_t value = 0;
    EXPECT_TRUE(pair.GetInt("A", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(pair.GetInt("B", value));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(Str(pair.GetType()), "First");

    first.reset();
    // The same question that gave 1 now gives 2, because the second source takes over once the
    // first is gone.
    EXPECT_TRUE(pair.GetInt("A", value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(Str(pair.GetType()), "Second");
    second.reset();
    EXPECT_FALSE(pair.GetInt("A", value));
    EXPECT_EQ(Str(pair.GetType()), "");
}

TEST(MixDataSourceTest, RoutesByPrefix) {
    Log log;
    shared_ptr<Recorder> prefixed(new Recorder("pre", &log));
    shared_ptr<Recorder> fallback(new Recorder("def", &log));
    MixDataSource mix("p", weak_ptr<DataSource>(prefixed.get()), weak_ptr<DataSource>(fallback.get()));

    const char* names[] = {"p:x", "px:y", "x", "p:(a:b):c"};
    int32_t value = 0;
    for (const char* name : names) mix.GetInt(name, value);
    // The prefix counts only together with its colon, so "px:y" goes whole to the fallback. On a
    // match just "p:" is cut off and the rest, brackets included, is passed on unchanged.
    EXPECT_EQ(log, (Log{"pre.GetInt(x)", "def.GetInt(px:y)", "def.GetInt(x)", "pre.GetInt((a:b):c)"}));

    log.clear();
    EXPECT_FALSE(mix.GetItemsIterator("p:x"));
    EXPECT_FALSE(mix.GetItemsIterator("x"));
    EXPECT_FALSE(mix.CreateDataWindow("x"));
    // The recorders log iterator questions, so the empty log shows that the mix refused them
    // itself, with or without the prefix.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Str(mix.GetType()), "");

    // A data source that is gone answers nothing, and the other is not asked in its place.
    prefixed->ints["x"] = 5;
    // Stored under the full name, so handing the unstripped name to the fallback would find 6
    // instead of failing.
    fallback->ints["p:x"] = 6;
    prefixed.reset();
    EXPECT_FALSE(mix.GetInt("p:x", value));
    EXPECT_EQ(log, (Log{}));
}

// Counts its requests; can finish inside StartRequest.
class Loader final : public MixRequestProvider<SceneDataProvider> {
public:
    // The first text is the type reported once the request is ready, the second the one reported
    // before that.
    Loader() : MixRequestProvider("Ready", "Loading") {}
    // A copy also takes over the counters, so its started and cancelled values begin at those of
    // the source.
    Loader(const Loader&) = default;

    TDesC8 GetClassName() const override { return "Loader"; }
    const TypeDesc* GetType() const override { return nullptr; }
    using MixRequestProvider::GetType;

    void StartRequest() override {
        ++started;
        if (finishAtOnce) Finish();
    }
    void CancelRequest() override { ++cancelled; }

    void Finish() {
        // The state changes before the event fires, so a callback that asks for the type already
        // gets "Ready".
        m_RequestState = kReady;
        // Builds a shared pointer from this, so Finish may be called only on a Loader that a
        // shared pointer already holds.
        m_Changed.Fire(shared_ptr<SceneDataProvider>(this));
    }

    int started = 0;
    int cancelled = 0;
    bool finishAtOnce = false;
};

TEST(MixRequestProviderTest, FirstSubscriptionStartsAndLastDropCancels) {
    shared_ptr<Loader> loader(new Loader());
    EXPECT_EQ(Str(loader->GetType()), "Loading");

    // Listening for failure alone neither starts the request nor, when dropped at the end, cancels
    // it.
    shared_ptr<Future> failed = loader->GetEvent("Failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ(loader->started, 0);
    EXPECT_FALSE(loader->GetEvent("Other"));

    // The empty name is the event that drives the request: the first subscription starts it and
    // the second joins it, so started stays at 1.
    shared_ptr<Future> first = loader->GetEvent("");
    shared_ptr<Future> second = loader->GetEvent("");
    EXPECT_EQ(loader->started, 1);
    EXPECT_EQ(loader->m_RequestState, Loader::kRequested);

    int calls = 0;
    first->SetCallback(MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
        [&](shared_ptr<SceneDataProvider> p) { calls += p == loader ? 1 : 100; }));
    loader->Finish();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Str(loader->GetType()), "Ready");

    // One of the two subscriptions is still alive, so the cancel waits for the second to go. It is
    // then called although the request has already finished.
    first.reset();
    EXPECT_EQ(loader->cancelled, 0);
    second.reset();
    EXPECT_EQ(loader->cancelled, 1);
    failed.reset();
    EXPECT_EQ(loader->cancelled, 1);
}

TEST(MixRequestProviderTest, ARequestThatFinishesInsideStartStaysReady) {
    shared_ptr<Loader> loader(new Loader());
    loader->finishAtOnce = true;
    // StartRequest finishes inside this call. Setting kRequested after it returned would overwrite
    // kReady, so the state has to be set before the request starts.
    shared_ptr<Future> future = loader->GetEvent("");
    EXPECT_EQ(loader->m_RequestState, Loader::kReady);
    EXPECT_EQ(Str(loader->GetType()), "Ready");
}

TEST(MixRequestProviderTest, ACopyReachesTheSameSubscribersAndCancelsItself) {
    shared_ptr<Loader> loader(new Loader());
    shared_ptr<Future> future = loader->GetEvent("");
    int calls = 0;
    future->SetCallback(
        MakeStaticFunction<void, shared_ptr<SceneDataProvider>>([&](shared_ptr<SceneDataProvider>) { ++calls; }));

    // Copied while the request runs with one subscriber. The copy takes over the state and that
    // subscriber, which is why finishing the copy calls the callback set through the original.
    shared_ptr<Loader> copy(new Loader(*loader));
    EXPECT_EQ(copy->m_RequestState, Loader::kRequested);
    copy->Finish();
    EXPECT_EQ(calls, 1);

    shared_ptr<Future> own = copy->GetEvent("");
    // The 1 is the original's count carried over by the copy; a second start would make it 2.
    EXPECT_EQ(copy->started, 1);  // copied as requested: not started again
    own.reset();
    // The copy counts the inherited subscription and its own, so dropping own goes from 2 to 1 and
    // not to 0.
    EXPECT_EQ(copy->cancelled, 0);  // the copied entry still counts
    future.reset();
    // The future was created by the original, so dropping it cancels the original and not the
    // copy.
    EXPECT_EQ(loader->cancelled, 1);
}

}  // namespace
}  // namespace mirel::tm
