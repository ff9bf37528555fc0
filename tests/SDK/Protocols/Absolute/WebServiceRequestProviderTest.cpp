// Template providers at work: commands and uniforms before a request, the
// future provider's events, answers and failures, and binding to a web service.

#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Absolute/AbsoluteWebService.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"
#include "TestSupport/TemplateKit.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Arguments = std::map<std::string, std::vector<std::string>>;
using orb::WebServiceRequestFutureProvider;
using orb::WebServiceRequestProvider;

// Builds the string from pointer and length, so the text needs no terminating null.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Gives each test a kit loaded with three templates that differ in one point. The uniform of
// "Paged" names an existing parameter as its Dst, the one of "Lost" names "size", which is not
// among its parameters, and "Same" has a ComparatorId, so its answers are compared with the one
// before.
class TemplateProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "Paged" holds page_size=10 natively, yet an untouched request carries 25, because the
        // uniform "limit" writes its value into the parameter named by Dst.
        t.Start(R"(<Requests>
            <WebServiceRequest Name="Paged" RequestId="v1/paged.json" MessageType="get">
              <Native><Parameter Name="page_size" Value="10"/><Parameter Name="genre" Value="1"/></Native>
              <Uniform Name="limit" Value="25" Dst="page_size"/>
            </WebServiceRequest>
            <WebServiceRequest Name="Lost" RequestId="v1/lost.json" MessageType="get">
              <Native><Parameter Name="page_size" Value="10"/></Native>
              <Uniform Name="limit" Value="25" Dst="size"/>
            </WebServiceRequest>
            <WebServiceRequest Name="Same" RequestId="v1/same.json" MessageType="get" ComparatorId="id"
                IteratorName="data"/>
        </Requests>)");
    }

    // Runs the functor the provider gives for `command`.
    static void Command(const tm::shared_ptr<tm::SceneDataProvider>& provider, const char* command) {
        // ASSERT_TRUE leaves only this helper, not the calling test, and needs a function
        // returning void. An unknown command gives an empty functor, which must not be called.
        const tm::Functor functor = provider->GetFunctor(command);
        ASSERT_TRUE(functor) << command;
        functor();
    }

    // GoogleTest builds a new fixture for every test, so the counts of sent requests start from
    // zero in each.
    TemplateKit t;
};

TEST_F(TemplateProviderTest, CommandsAndUniformsBeforeTheRequest) {
    // Setting "limit" changes the uniform, so 30 ends up in page_size. A parenthesised value such
    // as (7:8) stays one value although it holds a colon, SetParam on an unknown name changes
    // nothing, and AddParameter keeps the old value: genre becomes 1 and 2. Arguments in the
    // lookup text itself work like SetParam.
    const struct {
        const char* text;
        std::vector<const char*> commands;
        Arguments arguments;
        bool token;
    } rows[] = {
        {"Paged", {}, {{"genre", {"1"}}, {"page_size", {"25"}}}, true},
        {"Paged", {"SetParam:limit:30"}, {{"genre", {"1"}}, {"page_size", {"30"}}}, true},
        // The parameter changes, then the uniform naming it as Dst writes its own value over it.
        {"Paged", {"SetParam:page_size:30"}, {{"genre", {"1"}}, {"page_size", {"25"}}}, true},
        {"Paged", {"SetParam:genre:(7:8)", "SetParam:nothing:1"}, {{"genre", {"(7:8)"}}, {"page_size", {"25"}}}, true},
        {"Paged", {"AddParameter:genre:2", "SetAuthRequired:0"}, {{"genre", {"1", "2"}}, {"page_size", {"25"}}}, false},
        {"Paged:(limit:5):(genre:3)", {}, {{"genre", {"3"}}, {"page_size", {"5"}}}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto provider = t.Registry().GetRequest(row.text);
        // Commands have to run before the recorder is made: it subscribes, the subscription sends
        // the request, and later changes would miss it.
        for (const char* command : row.commands) Command(provider, command);
        EventRecorder events(provider);
        EXPECT_EQ(t.Path(), "v1/paged.json");
        EXPECT_EQ(t.Arguments(), row.arguments);
        EXPECT_EQ(t.Sent().url.find("access_token") != std::string::npos, row.token);
    }
    // Commands act when called, not when asked for; the template never changes.
    const auto provider = t.Registry().GetRequest("Paged");
    // The functor carries the value 99 with it, so the uniform still reads 25 until the functor is
    // called.
    const tm::Functor later = provider->GetFunctor("SetParam:limit:99");
    EXPECT_EQ(Str(static_cast<WebServiceRequestProvider*>(provider.get())->m_Uniforms[0]->Value), "25");
    later();
    EXPECT_EQ(Str(static_cast<WebServiceRequestProvider*>(provider.get())->m_Uniforms[0]->Value), "99");
    EXPECT_FALSE(provider->GetFunctor("Refresh"));
    // The stored template, not a clone. The rows above set and added parameters on their clones,
    // yet it still has 25, 10 and its two parameters.
    const auto* paged = static_cast<WebServiceRequestProvider*>(t.Registry().GetTemplates()[0].get());
    EXPECT_EQ(Str(paged->m_Uniforms[0]->Value), "25");
    EXPECT_EQ(Str(paged->m_Parameters[0]->Value), "10");
    EXPECT_EQ(paged->m_Parameters.size(), 2u);
}

TEST_F(TemplateProviderTest, UniformWithoutItsParameterIsLoggedAndTheRequestGoes) {
    // Capturing starts before the subscription, since uniforms are applied, and the warning
    // logged, when the request is formed.
    LogCapture log;
    EventRecorder events(t.Registry().GetRequest("Lost"));
    EXPECT_TRUE(log.Contains("W: WebServiceRequestProvider: Parameter not found: size")) << log.Text();
    // With no "size" to write to, the uniform's 25 is dropped and page_size keeps its own 10; no
    // new argument is made.
    EXPECT_EQ(t.Arguments(), (Arguments{{"page_size", {"10"}}}));
}

TEST_F(TemplateProviderTest, OneRequestForEverySubscriberUntilTheAnswer) {
    const auto provider = t.Registry().GetRequest("Paged");
    EXPECT_EQ(Str(provider->GetType()), "Loading");
    EXPECT_FALSE(provider->GetItem("Response"));
    EventRecorder first(provider);
    EventRecorder second(provider);
    // The second subscription joins the request already under way.
    EXPECT_EQ(t.kit.network->sent.size(), 1u);

    t.kit.network->Answer(200, R"({"data":[{"Id":"a"},{"Id":"b"}],"title":"Films"})");
    EXPECT_EQ(first.loaded, 1);
    EXPECT_EQ(second.loaded, 1);
    // The event hands over the provider itself, so a subscriber reads the answer through the
    // object it subscribed to.
    EXPECT_EQ(first.lastLoaded.get(), provider.get());
    const auto response = provider->GetItem("Response");
    ASSERT_TRUE(response);
    tm::CStringA title;
    // Once answered, the provider resolves ids against the answer: "title" is a key at the root of
    // the JSON.
    EXPECT_TRUE(provider->GetStringId("title", title));
    EXPECT_EQ(Str(title), "Films");
    // The future provider's type stays the loading text.
    EXPECT_EQ(Str(provider->GetType()), "Loading");

    // A later subscription sends again.
    EventRecorder third(provider);
    // The answer ended the first request, so the count goes from 1 to 2 even though the first two
    // recorders still exist.
    EXPECT_EQ(t.kit.network->sent.size(), 2u);
}

// Guards the order of steps on an answer: the request must count as finished before the callbacks
// run. Otherwise the GetEvent call inside the callback would join the old request and nothing new
// would be sent.
TEST_F(TemplateProviderTest, SubscriberThatAsksAgainFromItsCallbackStartsANewRequest) {
    const auto provider = t.Registry().GetRequest("Paged");
    // Keeps the new subscription beyond the callback; if the last future were dropped, its request
    // would be cancelled.
    tm::shared_ptr<tm::Future> again;
    tm::shared_ptr<tm::Future> future = provider->GetEvent("");
    future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&](tm::shared_ptr<tm::SceneDataProvider> loaded) { again = loaded->GetEvent(""); }));
    t.kit.network->Answer(200, R"({"data":[]})");
    EXPECT_TRUE(again);
    EXPECT_EQ(t.kit.network->sent.size(), 2u);
    // The answered request has left the pending list, so the one remaining is the one started by
    // the callback.
    EXPECT_EQ(t.kit.network->pending.size(), 1u);
}

TEST_F(TemplateProviderTest, SameAnswerFiresNotChanged) {
    const auto provider = t.Registry().GetRequest("Same");
    EventRecorder events(provider);
    t.kit.network->Answer(200, R"({"data":[{"Id":"a"}]})");
    // Holding this pointer keeps the first answer alive, so its address can't be reused and the
    // comparison at the end means something.
    const auto firstAnswer = provider->GetItem("Response");
    EXPECT_EQ(events.loaded, 1);

    // Counts add up over the rows. The first repeats id "a", and the additional "extra" key
    // doesn't make it different: 1 and 1. The second brings "b", a change: 2 loaded. The third
    // repeats "b" and is measured against the second, not the first answer: 2 not changed.
    const struct {
        const char* body;
        int loaded;
        int notChanged;
    } rows[] = {
        {R"({"data":[{"Id":"a"}],"extra":1})", 1, 1},
        {R"({"data":[{"Id":"b"}]})", 2, 1},
        {R"({"data":[{"Id":"b"}]})", 2, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        // This subscription only triggers the next request. The recorder's earlier one stays in
        // place and hears each answer.
        const auto again = provider->GetEvent("");
        t.kit.network->Answer(200, row.body);
        EXPECT_EQ(events.loaded, row.loaded);
        EXPECT_EQ(events.notChanged, row.notChanged);
    }
    // The event for an unchanged answer passes no provider, so its subscribers must not use the
    // argument.
    EXPECT_FALSE(events.lastNotChanged);
    // The kept answer is the last different one.
    EXPECT_NE(provider->GetItem("Response").get(), firstAnswer.get());
}

TEST_F(TemplateProviderTest, FailureFiresFailedAndKeepsTheAnswer) {
    const auto provider = t.Registry().GetRequest("Paged");
    EventRecorder events(provider);
    t.kit.network->Answer(200, R"({"data":[1]})");
    const auto answer = provider->GetItem("Response");

    auto again = provider->GetEvent("");
    t.kit.network->Answer(404, R"({"error":"not_found"})");
    // The recorder subscribed before the first answer and still hears the failure of the second
    // request.
    EXPECT_EQ(events.failed, 1);
    ASSERT_TRUE(events.lastFailed);
    tm::CString error;
    EXPECT_TRUE(events.lastFailed->GetString("Error", error));
    // The "error" key of the body becomes "Error", and the HTTP status becomes "Code".
    EXPECT_EQ(RequestOutcome::Utf8(error), "not_found");
    int32_t code = 0;
    EXPECT_TRUE(events.lastFailed->GetInt("Code", code));
    EXPECT_EQ(code, 404);
    // Only the presence of ErrorMessage is checked, not its text.
    EXPECT_TRUE(events.lastFailed->GetString("ErrorMessage", error));
    // A failure leaves the earlier response in place, as the very same object.
    EXPECT_EQ(provider->GetItem("Response").get(), answer.get());

    // Requested until the subscribers leave; then a subscription sends again.
    auto stillRequested = provider->GetEvent("");
    // Still 2: after a failure a new subscription joins the failed request, while after a success
    // it would send at once.
    EXPECT_EQ(t.kit.network->sent.size(), 2u);
    again = nullptr;
    stillRequested = nullptr;
    // The recorder's own future counts as a subscriber too. Left in place, it would keep the
    // provider in its requested state and no third request would go out.
    events.loadedFuture = nullptr;
    const auto afterEveryoneLeft = provider->GetEvent("");
    EXPECT_EQ(t.kit.network->sent.size(), 3u);
}

TEST_F(TemplateProviderTest, LeavingCancelsTheRequest) {
    // The last subscriber leaves: the request goes, the provider may ask again.
    auto provider = t.Registry().GetRequest("Paged");
    auto future = provider->GetEvent("");
    // Taken while the request is pending, to compare it by identity with the cancelled one.
    auto request = t.kit.network->pending.back();
    future = nullptr;
    ASSERT_EQ(t.kit.network->cancelled.size(), 1u);
    EXPECT_EQ(t.kit.network->cancelled.back().get(), request.get());
    t.kit.network->cancelled.clear();
    {
        // The inner scope ends this subscription before the second half, which needs a provider
        // with a single subscriber.
        EventRecorder events(provider);
        t.kit.network->Answer(200, R"({})");
        EXPECT_EQ(events.loaded, 1);
    }

    // The provider goes while subscribed: the request goes with it, and the subscription ends quietly.
    future = provider->GetEvent("");
    request = t.kit.network->pending.back();
    t.kit.network->cancelled.clear();
    // Releasing this pointer destroys the provider although a future is still held: a subscription
    // does not keep its provider alive.
    provider = nullptr;
    ASSERT_EQ(t.kit.network->cancelled.size(), 1u);
    EXPECT_EQ(t.kit.network->cancelled.back().get(), request.get());
    // The future outlives its provider here, so letting it go must not reach back to it.
    future = nullptr;
}

TEST_F(TemplateProviderTest, WithoutALiveWebServiceTheSubscriberHearsFailed) {
    LogCapture log;
    // Made directly instead of through the registry, so no web service was ever bound to it.
    auto unbound = tm::make_shared<WebServiceRequestFutureProvider>();
    unbound->m_Name = "Unbound";
    EventRecorder events(unbound);
    // The failure arrives during the subscription itself; no answer was played.
    EXPECT_EQ(events.failed, 1);
    EXPECT_EQ(orb::ErrorReasonFromProvider(events.lastFailed).code, 0);
    EXPECT_TRUE(log.Contains("W: WebServiceRequestFutureProvider: no web service for Unbound")) << log.Text();
    EXPECT_TRUE(t.kit.network->sent.empty());

    // A clone whose service has gone.
    const auto orphan = t.Registry().GetRequest("Paged");
    // Providers refer to their service weakly, so the clone does not keep it alive. The clone is
    // taken first because the registry belongs to the service.
    t.service = nullptr;
    EventRecorder orphanEvents(orphan);
    EXPECT_EQ(orphanEvents.failed, 1);
    EXPECT_TRUE(t.kit.network->sent.empty());
}

TEST_F(TemplateProviderTest, IteratorFromIteratorNameElseTheAnswersOwn) {
    t.kit.skins.Write("halden_requests.xml", R"(<Requests>
        <WebServiceRequest Name="Named" RequestId="v1/n" MessageType="get" IteratorName="data"/>
        <WebServiceRequest Name="Absent" RequestId="v1/u" MessageType="get" IteratorName="nothing"/></Requests>)");
    t.service->ReloadRequestTemplates();
    // IteratorName wins over the id asked for: "Named" gives the 3 items of "data" even when
    // "other" is asked. Only when IteratorName finds nothing does the asked id count, so "Absent"
    // gives the 1 item of "other", and none for "missing".
    const struct {
        const char* text;
        const char* asked;
        int size;  // -1: none
    } rows[] = {{"Named", "", 3}, {"Named", "other", 3}, {"Absent", "other", 1}, {"Absent", "missing", -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + "/" + row.asked);
        const auto provider = t.Registry().GetRequest(row.text);
        // Before an answer there is nothing to iterate, whatever the template names.
        EXPECT_FALSE(provider->GetItemsIterator(row.asked));
        EventRecorder events(provider);
        t.kit.network->Answer(200, R"({"data":[1,2,3],"other":[4]})");
        const auto items = provider->GetItemsIterator(row.asked);
        EXPECT_EQ(items ? items->Size() : -1, row.size);
    }
}

// A source of web services by id.
class ServiceSource final : public orb::IWebServiceSource {
public:
    orb::IWebService* FindWebService(const tm::TDesC8& id) override { return id == tm::TDesC8("main") ? service : nullptr; }
    orb::IWebService* service = nullptr;
};

TEST_F(TemplateProviderTest, ResolveWebServiceByIdOrTheApplicationsService) {
    ServiceSource source;
    source.service = t.service.get();
    // An empty id takes the application's service. A given id is looked up in the source only: the
    // last row stays unbound although the application offers a service, so there is no falling
    // back.
    const struct {
        const char* id;
        bool offerSource;
        bool bound;
    } rows[] = {{"", false, true}, {"main", true, true}, {"other", true, false}, {"main", false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.id) + (row.offerSource ? " with source" : ""));
        // Both offers are set again on every pass, so no row inherits the source of the one
        // before.
        t.kit.application->Offer<orb::IWebService>(t.service.get());
        t.kit.application->Offer<orb::IWebServiceSource>(row.offerSource ? &source : nullptr);
        // A new provider for each row, because one that is already bound would keep its service
        // and hide the result.
        WebServiceRequestFutureProvider provider;
        provider.m_WebServiceId = row.id;
        provider.ResolveWebService(t.kit.application.get());
        EXPECT_EQ(provider.GetWebService() != nullptr, row.bound);
    }
    // A live service is kept.
    WebServiceRequestFutureProvider bound(tm::weak_ptr<orb::IWebService>(static_cast<orb::IWebService*>(t.service.get())));
    // With the offer withdrawn and the id empty, a new search would find nothing. Still being
    // bound therefore shows that the existing service was kept.
    t.kit.application->Offer<orb::IWebService>(nullptr);
    bound.ResolveWebService(t.kit.application.get());
    EXPECT_TRUE(bound.GetWebService());
}

}  // namespace
}  // namespace mirel
