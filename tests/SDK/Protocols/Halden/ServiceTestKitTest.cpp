// The shared client test kit behaves like the parts it stands in for.

#include "Core/DispatchQueue.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "TestSupport/VirtualTime.h"

#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <vector>

namespace mirel {
namespace {

// Keeps each outcome callback as one line of text, so a test can compare both which callback ran
// and how often, in order.
class Probe final : public tm::NetworkRequest {
public:
    explicit Probe(tm::NetworkManager* manager, tm::shared_ptr<tm::NetworkOptions> options = nullptr)
        : tm::NetworkRequest(manager, "https://h/x", std::move(options), 0) {}
    void Finished() override { events.push_back("finished " + Body()); }
    void FinishedWithError(const tm::ErrorReason& error) override {
        // The line is the word error, the reason's text and its code: "Curl error" with code -7
        // becomes "error Curl error -7".
        events.push_back("error " + RecordingNetworkManager::Text(tm::CStringA::FromWide(error.error)) + " " +
                         std::to_string(error.code));
    }
    std::string Body() const {
        return GetBody() ? std::string(reinterpret_cast<const char*>(GetBody()->GetVector().data()),
                                       GetBody()->GetVector().size())
                         : "<none>";
    }
    std::vector<std::string> events;
};

TEST(ServiceTestKitTest, RecordingManagerFinishesLikeTheHttpManager) {
    RecordingNetworkManager network;
    tm::shared_ptr<tm::NetworkOptions> post(new tm::NetworkOptions());
    post->Set(tm::OptPost, 1L);
    post->Set(tm::OptBody, tm::CStringA("a=1"));
    tm::shared_ptr<Probe> probe(new Probe(&network, post));
    network.AddRequest(probe);
    // Asserted, since the next lines index the first element.
    ASSERT_EQ(network.sent.size(), 1u);
    EXPECT_EQ(network.sent[0].method, "POST");
    EXPECT_EQ(network.sent[0].body, "a=1");
    EXPECT_EQ(network.sent[0].url, "https://h/x");

    // An answer of 200 or 302 ends in Finished, 404 and 42 in FinishedWithError. The code given to
    // the callback can differ from the response code: status 42 arrives as 418, while
    // GetResponseCode still returns 42.
    const struct {
        int status;
        const char* body;
        const char* event;
    } rows[] = {{200, "{}", "finished {}"},
                {302, "", "finished "},  // a resend keeps the emptied blob of the first answer
                {404, "gone", "error HTTP error 404"},
                {42, "", "error HTTP error 418"}};
    // One request object is added again for each row, so whatever an earlier answer left behind,
    // such as its body blob, is still there when the next answer comes.
    for (const auto& row : rows) {
        probe->events.clear();
        network.AddRequest(probe);
        EXPECT_TRUE(network.Answer(row.status, row.body, {"X-Test: yes"}));
        EXPECT_EQ(probe->events, std::vector<std::string>{row.event}) << row.status;
        EXPECT_EQ(probe->GetResponseCode(), row.status);
        EXPECT_EQ(RecordingNetworkManager::Text(probe->GetHeader("X-Test")), "yes");
    }
    EXPECT_FALSE(network.Answer(200));  // nothing waits

    probe->events.clear();
    network.AddRequest(probe);
    // Fail hands the reason over as it is: both the text and the negative code reach the callback.
    EXPECT_TRUE(network.Fail(tm::ErrorReason{tm::CString(u"Curl error"), tm::CString(), -7}));
    EXPECT_EQ(probe->events, std::vector<std::string>{"error Curl error -7"});

    network.AddRequest(probe);
    // Cancelling takes the request out of the pending list and puts the same object in the
    // cancelled list.
    probe->Cancel();
    EXPECT_TRUE(network.pending.empty());
    ASSERT_EQ(network.cancelled.size(), 1u);
    EXPECT_EQ(network.cancelled[0], probe);
}

TEST(ServiceTestKitTest, RunAsyncJobsPostTheirCompletions) {
    RecordingNetworkManager network;
    std::vector<std::string> order;
    // The jobs and completions write to a local vector by reference, so the vector is declared
    // before them and they run while it exists.
    network.RunAsync(tm::MakeStaticFunctor([&] { order.push_back("job 1"); }),
                     tm::MakeStaticFunctor([&] { order.push_back("done 1"); }));
    // This job throws. RunAsyncJobs still counts it, giving 2, but its completion is dropped:
    // "done 2" appears in neither comparison below.
    network.RunAsync(tm::MakeStaticFunctor([] { throw std::runtime_error("broken"); }),
                     tm::MakeStaticFunctor([&] { order.push_back("done 2"); }));
    EXPECT_EQ(network.AsyncJobCount(), 2u);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(network.RunAsyncJobs(), 2u);
    EXPECT_EQ(order, std::vector<std::string>{"job 1"});
    // Completions go through the main queue, which is why "done 1" is absent until the queue is
    // run.
    VirtualTime::RunMainQueue();
    EXPECT_EQ(order, (std::vector<std::string>{"job 1", "done 1"}));

    // With the flag set RunAsync throws instead of queueing, so null functors are enough here.
    network.failRunAsync = true;
    EXPECT_THROW(network.RunAsync(nullptr, nullptr), std::system_error);
}

TEST(ServiceTestKitTest, VirtualTimeFiresTimersOnTime) {
    VirtualTime time;
    std::vector<uint32_t> fired;
    // The clock starts at 1000: a period of 2000 gives the first firing at 3000, and 1999 ms after
    // the start is still one too early. Another 4000 ms adds 5000 and 7000.
    tm::shared_ptr<tm::CyclicTimer> timer =
        time.timers->AddTimer(tm::MakeStaticFunctor([&] { fired.push_back(VirtualTime::Now()); }), 2000);
    time.Advance(1999);
    EXPECT_TRUE(fired.empty());
    time.Advance(1);
    time.Run(4000);
    EXPECT_EQ(fired, (std::vector<uint32_t>{3000, 5000, 7000}));
}

TEST(ServiceTestKitTest, FakeApplicationRecordsFunctorNames) {
    tm::shared_ptr<FakeApplication> app = tm::make_shared<FakeApplication>();
    app->source->missing.insert("$css:Missing");
    app->source->ints["$css:Period"] = 3000;
    const tm::weak_ptr<tm::IServiceProvider> weak = app->Weak();
    auto* source = tm::FindService<tm::DataSource>(weak.get());
    ASSERT_EQ(source, app->source.get());
    tm::Functor update = source->FindFunctor("$css:RunSoftwareUpdateMenu");
    EXPECT_FALSE(source->FindFunctor("$css:Missing"));
    // Looking a functor up is recorded in requested, calling it in calls. Two lookups have
    // happened by now and no call.
    EXPECT_TRUE(app->source->calls.empty());
    update();
    update();
    EXPECT_EQ(app->source->requested,
              (std::vector<std::string>{"$css:RunSoftwareUpdateMenu", "$css:Missing"}));
    EXPECT_EQ(app->source->calls,
              (std::vector<std::string>{"$css:RunSoftwareUpdateMenu", "$css:RunSoftwareUpdateMenu"}));
    int32_t period = 0;
    EXPECT_TRUE(source->FindInt("$css:Period", period));
    EXPECT_EQ(period, 3000);

    int other = 0;
    // The pointer is offered under its pointer type, so the lookup below asks for int* and gets
    // the same address back.
    app->Offer<int>(&other);
    EXPECT_EQ(app->GetService(tm::TypeOf<int*>()), &other);
    // Dropping this reference must end the application, so neither the weak pointer nor the
    // functor may keep it alive. The raw source pointer must not be used after this line.
    app.reset();
    EXPECT_TRUE(weak.expired());
    update();  // the source is gone: nothing recorded, nothing touched
}

}  // namespace
}  // namespace mirel
