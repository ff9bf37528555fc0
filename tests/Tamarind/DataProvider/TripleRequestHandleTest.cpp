/*
 * Covers the handle that ties a request provider to a success and a failure function. Create
 * subscribes the failure function, starts the request, then subscribes the success function, and
 * the handle keeps the provider and both subscriptions until it is released. The Request class
 * below fires its events on demand or from inside StartRequest, and counts starts, cancellations
 * and its own destruction. Results are collected in a Log of "label:provider" strings, so one
 * comparison checks who was called, with what and in which order.
 */
#include "DataProvider/Future.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Log = std::vector<std::string>;

// Gives a null provider a text of its own, so that a call made with null still shows up in the
// log.
std::string NameOf(const shared_ptr<SceneDataProvider>& provider) {
    return provider ? std::string(provider->m_Name.Ptr(), size_t(provider->m_Name.Length())) : "null";
}

// The function keeps a reference to the log and the bare label pointer, so both must outlive the
// handle; the tests pass string literals as labels.
ProviderFunction Record(Log& log, const char* label) {
    return MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
        [&log, label](shared_ptr<SceneDataProvider> p) { log.push_back(std::string(label) + ":" + NameOf(p)); });
}

// A request provider that finishes or fails when told, or at once inside StartRequest.
class Request final : public MixRequestProvider<SceneDataProvider> {
public:
    enum Outcome { kWait, kSucceed, kFail };

    explicit Request(Outcome atStart = kWait) : m_AtStart(atStart) { m_Name = "request"; }
    // Counts through a pointer because the object's own counter dies with it. A test that wants to
    // see the destruction points it at a local variable first.
    ~Request() override { ++*destroyed; }

    TDesC8 GetClassName() const override { return "Request"; }
    const TypeDesc* GetType() const override { return nullptr; }
    using MixRequestProvider::GetType;

    // Counts before firing, since a function called from here may release the last handle to this
    // object.
    void StartRequest() override {
        ++started;
        if (m_AtStart == kSucceed) Succeed();
        if (m_AtStart == kFail) Fail();
    }
    void CancelRequest() override { ++cancelled; }

    // The temporary pointer holds the request while the event is fired, so a subscriber may drop
    // the other references without destroying it in mid-call.
    void Succeed() { m_Changed.Fire(shared_ptr<SceneDataProvider>(this)); }
    void Fail() {
        // A separate object named "error", so the log can tell a failure from a success, which
        // passes the request itself.
        shared_ptr<SceneDataProvider> error(new EmptyProvider());
        error->m_Name = "error";
        FireFailed(error);
    }

    int started = 0;
    int cancelled = 0;
    // Starts at the object's own counter, so the destructor has a valid target in tests that do
    // not set it.
    int* destroyed = &m_Destroyed;

private:
    Outcome m_AtStart;
    int m_Destroyed = 0;
};

// A request may finish inside StartRequest, before Create returns, so what is heard depends on
// which subscriptions exist by then.
TEST(TripleRequestHandleTest, FailureIsSubscribedBeforeTheRequestStarts) {
    const struct {
        const char* name;
        Request::Outcome outcome;
        bool withFailure;
        Log heard;
    } rows[] = {
        {"fails at once", Request::kFail, true, {"failed:error"}},
        {"fails at once, success hears it", Request::kFail, false, {"done:error"}},
        // The success subscription is made after a request that succeeds at once has fired.
        {"succeeds at once", Request::kSucceed, true, {}},
    };
    for (const auto& row : rows) {
        Log log;
        shared_ptr<Request> request(new Request(row.outcome));
        // An empty failure function makes the success function take its place, which is why the
        // second row hears "done:error".
        const shared_ptr<TripleRequestHandle> handle = TripleRequestHandle::Create(
            request, Record(log, "done"), row.withFailure ? Record(log, "failed") : ProviderFunction());
        // A handle comes back even when the request has already finished.
        EXPECT_TRUE(handle) << row.name;
        EXPECT_EQ(request->started, 1) << row.name;
        EXPECT_EQ(log, row.heard) << row.name;
        EXPECT_EQ(handle->GetRequest().get(), request.get()) << row.name;
    }
}

TEST(TripleRequestHandleTest, EachFunctionHearsItsOwnEvent) {
    Log log;
    shared_ptr<Request> request(new Request());
    shared_ptr<TripleRequestHandle> handle =
        TripleRequestHandle::Create(request, Record(log, "done"), Record(log, "failed"));
    request->Succeed();
    EXPECT_EQ(log, (Log{"done:request"}));

    // The overload for functions taking the provider by constant reference.
    log.clear();
    shared_ptr<Request> other(new Request());
    const TripleRequestHandle::ConstProviderFunction byReference =
        MakeStaticFunction<void, const shared_ptr<SceneDataProvider>&>(
            [&log](const shared_ptr<SceneDataProvider>& p) { log.push_back("ref:" + NameOf(p)); });
    handle = TripleRequestHandle::Create(other, byReference, TripleRequestHandle::ConstProviderFunction());
    // A failure does not end the success subscription: the same request can still succeed
    // afterwards and is heard again.
    other->Fail();
    other->Succeed();
    EXPECT_EQ(log, (Log{"ref:error", "ref:request"}));
}

// With nothing to wait for, both functions are called inside Create, failure first, and there is
// nothing to keep, so the handle is null.
TEST(TripleRequestHandleTest, ProviderWithoutEventsIsAnsweredAtOnceAndGivesNoHandle) {
    Log log;
    shared_ptr<SceneDataProvider> plain(new EmptyProvider());
    plain->m_Name = "plain";
    EXPECT_FALSE(TripleRequestHandle::Create(plain, Record(log, "done"), Record(log, "failed")));
    EXPECT_EQ(log, (Log{"failed:plain", "done:plain"}));

    log.clear();
    // Without a failure function the success function stands in for it and is therefore called
    // twice, here with null.
    EXPECT_FALSE(TripleRequestHandle::Create(shared_ptr<SceneDataProvider>(), Record(log, "done"), nullptr));
    EXPECT_EQ(log, (Log{"done:null", "done:null"}));
}

TEST(TripleRequestHandleTest, ReleasingTheHandleEndsBothSubscriptionsThenReleasesTheProvider) {
    Log log;
    int destroyed = 0;
    shared_ptr<Request> request(new Request());
    request->destroyed = &destroyed;
    shared_ptr<TripleRequestHandle> handle =
        TripleRequestHandle::Create(request, Record(log, "done"), Record(log, "failed"));

    // Another holder keeps the provider: it lives on, and nobody hears it.
    handle.reset();
    EXPECT_EQ(request->cancelled, 1);  // its last success subscriber left
    EXPECT_EQ(destroyed, 0);
    request->Fail();
    request->Succeed();
    EXPECT_TRUE(log.empty());

    // The handle was the last holder: the provider goes with it.
    handle = TripleRequestHandle::Create(request, Record(log, "done"), Record(log, "failed"));
    // Now the handle is the sole holder, so the request must live until the handle goes.
    request.reset();
    EXPECT_EQ(destroyed, 0);
    handle.reset();
    EXPECT_EQ(destroyed, 1);
}

// The function resets the handle that is calling it, which removes the subscriptions and the last
// lasting reference during the event.
TEST(TripleRequestHandleTest, AFunctionMayReleaseTheHandleAndTheProviderWithIt) {
    int destroyed = 0;
    int calls = 0;
    shared_ptr<TripleRequestHandle> handle;
    const ProviderFunction release = MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
        [&](shared_ptr<SceneDataProvider>) {
            ++calls;
            handle.reset();
        });
    for (bool fail : {false, true}) {
        destroyed = 0;
        calls = 0;
        // A raw pointer, so that the test itself adds no reference. It dangles once the event has
        // been fired, which is why the result is read from the local counters.
        Request* request = new Request();
        request->destroyed = &destroyed;
        handle = TripleRequestHandle::Create(shared_ptr<SceneDataProvider>(request), release, release);
        if (fail)
            request->Fail();  // FireFailed holds the provider for the call
        else
            request->Succeed();
        // The function is subscribed to both events, yet one event must call it once.
        EXPECT_EQ(calls, 1) << fail;
        EXPECT_EQ(destroyed, 1) << fail;
    }
}

// The handle built directly from its parts owns each of them; the third may be null. Both counted
// objects must go when the handle does, and not before.
TEST(TripleRequestHandleTest, MadeHandleKeepsItsThreeObjectsUntilReleased) {
    struct Counted final : Referenced {
        explicit Counted(int& gone) : gone(gone) {}
        ~Counted() override { ++gone; }
        // Refers to a variable of the test, which is declared before the handle and so outlives
        // the objects that count into it.
        int& gone;
    };
    int gone = 0;
    shared_ptr<TripleRequestHandle> handle = MakeTripleRequestHandle(
        shared_ptr<Referenced>(new Counted(gone)), shared_ptr<Referenced>(new Counted(gone)), nullptr);
    EXPECT_EQ(gone, 0);
    handle.reset();
    EXPECT_EQ(gone, 2);
}

}  // namespace
}  // namespace mirel::tm
