/*
 * Drives the loading of subscribed channels, channel list, favourites and blackouts, and the cache
 * reloader that chains some of these, against recorded requests and virtual time. A request waits
 * in the kit's network until a test answers it, and the outcomes land in `heard`, `loaded`,
 * `loadErrors` or `events`. Answers have to follow the order of the code under test: a next page
 * or a product request exists only once the answer before it has been given. Loading and applying
 * are separate steps, so tests of the loaders call Apply themselves, while the reloader applies on
 * its own. The page arithmetic is also tested alone, without any network.
 */
#include "Core/CyclicTimer.h"
#include "Core/DispatchQueue.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/Future.h"
#include "Engine/App/GuiApplication.h"
#include "Protocols/Halden/HaldenCacheReloader.h"
#include "Protocols/Halden/HaldenChannel.h"
#include "Protocols/Halden/HaldenChannelProcesses.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ProcessHeard.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;

// Holds templates for the subscription and product requests only. The product id reaches the
// address through the "id" uniform, whose Dst names the {id} placeholder.
constexpr const char* kTemplates = R"(<Requests>
  <WebServiceRequest Name="UserSubscriptionsRequest" RequestId="v1/user/subscriptions.json" MessageType="get"
                     ResponseType="subscriptions"/>
  <WebServiceRequest Name="AllProductChannels" RequestId="v1/products/{id}/channels.json" MessageType="get">
    <Native><Parameter Name="placeholder:{id}" Value=""/></Native>
    <Uniform Name="id" Value="" Dst="placeholder:{id}"/>
  </WebServiceRequest>
</Requests>)";

constexpr const char* kSubscriptions = "https://api.test/v1/user/subscriptions.json";

// The id stands where the template has {id}, so an answer finds its request only if the
// placeholder was filled in.
std::string Product(const std::string& id) { return "https://api.test/v1/products/" + id + "/channels.json"; }

// A subscription entry of the answer; an empty product id leaves the plan out.
std::string Subscription(const char* status, const char* granted, const char* product) {
    // `granted` is inserted without quotes, so "0" becomes the JSON number 0, and an empty string
    // leaves the field out. Subscription("active", "0", "P1") therefore has status, access_granted
    // and plan.
    std::string entry = std::string(R"({"status":")") + status + "\"";
    if (*granted) entry += std::string(R"(,"access_granted":)") + granted;
    if (*product) entry += std::string(R"(,"plan":{"product":{"id":")") + product + "\"}}";
    return entry + "}";
}

constexpr const char* kChannelList = "https://api.test/v1/channels.json";
constexpr const char* kBlackouts = "https://api.test/v1/blackouts.json";

// A page of `count` channel objects "c<first>" … of a list of `total`; a
// negative total leaves "meta" out.
std::string ChannelPage(int first, int count, int total, const char* distribution = "paid") {
    // ChannelPage(200, 50, 250) gives c200 to c249 with offset 200, count 50 and total 250. The
    // channels are "paid" by default, so their locks depend on the subscriptions.
    std::string data;
    for (int i = first; i < first + count; ++i)
        data += std::string(data.empty() ? "" : ",") + R"({"id":"c)" + std::to_string(i) +
                R"(","slug":"s","name":"N","description":"",)" + R"("position":)" + std::to_string(i) +
                R"(,"free":0,"distribution":")" + distribution + R"("})";
    std::string page = R"({"data":[)" + data + "]";
    if (total >= 0)
        page += R"(,"meta":{"pagination":{"offset":)" + std::to_string(first) + R"(,"count":)" + std::to_string(count) +
                R"(,"total":)" + std::to_string(total) + "}}";
    return page + "}";
}

// Blackout entries `first` … of a list of `total`, alternating between
// channels c0 and c1.
std::string BlackoutPage(int first, int count, int total) {
    // Even entries go to c0 and odd ones to c1, so 100 entries give 50 to each. All entries have
    // the same times, so counts that add up also show that equal entries are not merged.
    std::string data;
    for (int i = first; i < first + count; ++i)
        data += std::string(data.empty() ? "" : ",") + R"({"channel":{"id":"c)" + std::to_string(i % 2) +
                R"("},"start_at":"2027-01-15T09:00:00Z","end_at":"2027-01-15T10:00:00Z",)"
                R"("live_available":false,"catchup_available":true})";
    return R"({"data":[)" + data + R"(],"meta":{"pagination":{"offset":)" + std::to_string(first) + R"(,"count":)" +
           std::to_string(count) + R"(,"total":)" + std::to_string(total) + "}}}";
}

// The answer to a product request: channel ids alone, without pagination.
std::string Channels(std::initializer_list<const char*> ids) {
    std::string data;
    for (const char* id : ids) data += std::string(data.empty() ? "" : ",") + R"({"id":")" + id + "\"}";
    return R"({"data":[)" + data + "]}";
}

class ChannelProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit.application->Offer<tm::ITimerManager>(kit.time.timers.get());
        kit.application->Offer<orb::ZEMOModel>(&model);
        tm::SetApplicationServiceProvider(kit.application.get());
        // Both files are written before the service is created. The test without templates follows
        // the same order: it replaces the file and then creates a new service.
        kit.skins.Write("halden_requests.xml", kTemplates);
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = kit.Create();
        service->SetAccessToken("tok");
    }
    // The global pointer is cleared while the kit and the model, which the application knows by
    // raw pointer, still exist.
    void TearDown() override { tm::ClearApplicationServiceProvider(); }

    // The waiting request to that address (without its query), or null.
    tm::shared_ptr<tm::NetworkRequest> Waiting(const std::string& address) const {
        // The query is cut off before comparing, so every page of a list has the same address. The
        // first match in waiting order is returned.
        for (const auto& request : kit.network->pending) {
            const std::string url = RecordingNetworkManager::Text(request->GetUrl());
            if (url.substr(0, url.find('?')) == address) return request;
        }
        return nullptr;
    }
    // Answers the waiting request to that address; false when none waits.
    bool Answer(const std::string& address, int status, const std::string& body) {
        // The search is over before the answer is given, because an answer can send the next
        // request and so change the pending list.
        const tm::shared_ptr<tm::NetworkRequest> request = Waiting(address);
        if (!request) return false;
        kit.network->Answer(request, status, body);
        return true;
    }

    tm::shared_ptr<orb::SubscribedChannelsProcess> StartSubscribed() {
        const auto process = tm::make_shared<orb::SubscribedChannelsProcess>(service);
        // Creating the handle starts the process. The right side is evaluated first, so a new
        // process is already running when the assignment lets go of the handle before it.
        handle = tm::TripleRequestHandle::Create(process, heard.Done(), heard.Failed());
        return process;
    }

    // The "page[offset]" of every request sent to that address, in order.
    std::vector<int> Offsets(const std::string& address) const {
        // Works on everything sent, so answered and cancelled requests count too. A request
        // without the parameter shows as -1; 13 is the length of "page[offset]=", and atoi stops
        // at the first character that is no digit.
        std::vector<int> offsets;
        for (const auto& sent : kit.network->sent) {
            if (sent.url.substr(0, sent.url.find('?')) != address) continue;
            const size_t at = sent.url.find("page[offset]=");
            offsets.push_back(at == std::string::npos ? -1 : std::atoi(sent.url.c_str() + at + 13));
        }
        return offsets;
    }

    // A loader whose outcomes land in `loaded` and `loadError`.
    tm::shared_ptr<orb::HaldenChannelsLoader> MakeLoader() {
        // The success callback only notes the loader and applies nothing, so a test can look at
        // the state between loading and Apply.
        return tm::make_shared<orb::HaldenChannelsLoader>(
            service,
            tm::MakeStaticFunction<void, tm::shared_ptr<orb::HaldenChannelsLoader>>(
                [this](tm::shared_ptr<orb::HaldenChannelsLoader> loader) { loaded.push_back(loader); }),
            tm::MakeStaticFunction<void, tm::ErrorReason>([this](tm::ErrorReason error) {
                // Text first and code second, as in "Fail to parse response:-1". ProcessHeard puts
                // them the other way round: "failed:-1:Fail to parse response".
                loadErrors.push_back(ProcessHeard::Text(tm::CStringA::FromWide(error.error)) + ":" +
                                     std::to_string(error.code));
            }));
    }
    // Answers the subscription request with one active product P1 holding c0.
    void AnswerSubscriptions() {
        // The order is fixed, as the product request is sent only after this answer. A failing
        // ASSERT here leaves this helper, not the test that called it.
        ASSERT_TRUE(Answer(kSubscriptions, 200, R"({"data":[)" + Subscription("active", "", "P1") + "]}"));
        ASSERT_TRUE(Answer(Product("P1"), 200, Channels({"c0"})));
    }
    // Loads channels c0 … c<count-1> into the service and the model.
    void LoadChannels(int count) {
        // Goes through the real loader so that service and model end up as after a normal load.
        // One page suffices because count equals total.
        const auto loader = MakeLoader();
        loader->Start();
        ASSERT_TRUE(Answer(kChannelList, 200, ChannelPage(0, count, count)));
        AnswerSubscriptions();
        ASSERT_EQ(loaded.size(), 1u);
        loader->Apply();
        // Emptied so that a test's own expectations on `loaded` start from zero.
        loaded.clear();
    }
    std::vector<size_t> BlackoutCounts() const {
        // One number per channel in list order, or an empty vector while the service has no
        // channel list.
        std::vector<size_t> counts;
        if (const auto& list = service->GetChannelList())
            for (const auto& element : list->m_Elements)
                counts.push_back(static_cast<orb::HaldenChannel*>(element.get())->GetBlackouts().size());
        return counts;
    }
    std::vector<std::string> ModelIds() const {
        std::vector<std::string> ids;
        for (const auto& channel : model.Channels) ids.push_back(ProcessHeard::Text(channel->Id));
        return ids;
    }

    // A paid channel with a favourite item, its lock as given.
    tm::shared_ptr<orb::Channel> PaidChannel(const char* id, int32_t lock) {
        // The favourites list is created on first use and then shared, so all channels made in one
        // test belong to the same list.
        if (!favorites) favorites = tm::make_shared<orb::HaldenFavorites>(service, "channels");
        tm::shared_ptr<orb::Channel> channel(new orb::Channel(nullptr));
        channel->Id = id;
        channel->Distribution = "paid";
        channel->Favorite = tm::make_shared<orb::HaldenFavorite>(favorites, id, lock);
        return channel;
    }
    static bool Locked(const tm::shared_ptr<orb::Channel>& channel) {
        return static_cast<orb::HaldenFavorite*>(channel->Favorite.get())->IsLocked();
    }

    // Declared first and so destroyed last, after the service, the handle and the loaders that use
    // its network and timers.
    HaldenServiceKit kit;
    orb::ZEMOModel model;
    tm::shared_ptr<orb::HaldenService> service;
    tm::shared_ptr<orb::HaldenFavorites> favorites;
    ProcessHeard heard;
    // Comes after `heard`, so it is destroyed first and its callbacks don't outlive the object
    // they write to.
    tm::shared_ptr<tm::TripleRequestHandle> handle;
    std::vector<tm::shared_ptr<orb::HaldenChannelsLoader>> loaded;
    std::vector<std::string> loadErrors;
};

// ---- Subscribed channels ----

TEST_F(ChannelProcessesTest, WithoutAUsableActiveSubscriptionItFailsOnTheNextTick) {
    // Every row must end in the same plain failure; `log` is the warning expected as well, and an
    // empty one means the log is not checked.
    const struct {
        const char* name;
        std::string subscriptions;
        const char* log;
    } cases[] = {
        {"none", "", ""},
        {"expired", Subscription("expired", "", "P1"), ""},
        {"held", Subscription("active", "0", "P1"), ""},
        {"no product id", Subscription("active", "1", ""), ""},
        // One product request made, one missing: nothing goes on.
        {"one without product", Subscription("active", "", "P1") + "," + Subscription("active", "", ""), ""},
        {"id with brackets", Subscription("active", "", "P1)(x"),
         "W: SubscribedChannelsProcess: product id not usable in a request: "
         "P1)(x"},
        {"id with colon", Subscription("active", "", "a:b"),
         "W: SubscribedChannelsProcess: product id not usable in a request: a:b"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        heard.events.clear();
        const auto process = StartSubscribed();
        ASSERT_TRUE(Answer(kSubscriptions, 200, R"({"data":[)" + row.subscriptions + "]}"));
        // The failure is not reported from within the answer but on the next tick, so a caller
        // doesn't hear of it while its request is still being handled.
        EXPECT_TRUE(heard.events.empty());
        kit.time.Advance(1);
        // Code 0 and no text: the process found nothing to use, as opposed to a request that
        // failed with an error of its own.
        EXPECT_EQ(heard.events, std::vector<std::string>{"failed:0:"});
        EXPECT_TRUE(kit.network->pending.empty());  // a product request started is given up
        // 1 means "not subscribed". After a failure this holds for any id, the empty one included.
        for (const char* id : {"P1", "c1", ""}) EXPECT_EQ(process->GetInt(id), 1) << id;
        if (*row.log) {
            EXPECT_TRUE(log.Contains(row.log));
        }
        kit.time.Advance(1000);
        EXPECT_EQ(heard.events.size(), 1u);  // once
        // Ends this row's process before the next row starts its own.
        handle.reset();
    }
}

TEST_F(ChannelProcessesTest, WithoutTheTemplateItFailsOnTheNextTick) {
    kit.skins.Write("halden_requests.xml", "<Requests/>");
    // StartSubscribed passes on the `service` member, so the new service has to be in place before
    // the call.
    service = kit.Create();
    StartSubscribed();
    EXPECT_TRUE(kit.network->sent.empty());
    EXPECT_TRUE(heard.events.empty());
    kit.time.Advance(1);
    EXPECT_EQ(heard.events, std::vector<std::string>{"failed:0:"});
}

TEST_F(ChannelProcessesTest, TheSetIsTheUnionOfEveryActiveProduct) {
    const auto process = StartSubscribed();
    // P1 leaves access_granted out and P2 sets it to 1, and both count. P3 is active too, but its
    // 0 keeps it from being asked for.
    ASSERT_TRUE(Answer(kSubscriptions, 200,
                       R"({"data":[)" + Subscription("active", "", "P1") + "," + Subscription("active", "1", "P2") +
                           "," + Subscription("active", "0", "P3") + "]}"));
    EXPECT_FALSE(Waiting(Product("P3")));
    ASSERT_TRUE(Answer(Product("P1"), 200, Channels({"a", "b"})));
    // Time alone doesn't complete the process while P2 is out.
    kit.time.Advance(1);
    EXPECT_TRUE(heard.events.empty());
    ASSERT_TRUE(Answer(Product("P2"), 200, Channels({"b", "c"})));
    // Success is reported within the last answer, with no tick needed, unlike the failure for a
    // missing subscription.
    EXPECT_EQ(heard.events, std::vector<std::string>{"done:SubscribedChannelsProcess"});
    // "b" is in both products and appears once in the set.
    EXPECT_EQ(process->GetChannelIds(), (std::set<tm::CStringA>{"a", "b", "c"}));
    for (const char* id : {"a", "b", "c"}) EXPECT_EQ(process->GetInt(id), 0) << id;
    EXPECT_EQ(process->GetInt("d"), 1);
    kit.time.Advance(1000);
    EXPECT_EQ(heard.events.size(), 1u);

    // Cancelling also drops the finished result, so a channel that was subscribed reads as not
    // subscribed again.
    process->CancelRequest();
    EXPECT_EQ(process->GetInt("a"), 1);
}

TEST_F(ChannelProcessesTest, OneFailingProductFailsTheWholeProcess) {
    const auto process = StartSubscribed();
    ASSERT_TRUE(
        Answer(kSubscriptions, 200,
               R"({"data":[)" + Subscription("active", "", "P1") + "," + Subscription("active", "", "P2") + "]}"));
    // P1 succeeds first, so "a" is already known when P2 fails. The last check shows that such a
    // partial set is not exposed.
    ASSERT_TRUE(Answer(Product("P1"), 200, Channels({"a"})));
    ASSERT_TRUE(Answer(Product("P2"), 404, "{}"));
    ASSERT_EQ(heard.events.size(), 1u);
    // rfind with position 0 looks only at the start of the string, which makes this a prefix test.
    EXPECT_EQ(heard.events[0].rfind("failed:", 0), 0u) << heard.events[0];
    EXPECT_NE(heard.events[0], "failed:0:");  // with the request's error provider
    EXPECT_EQ(process->GetInt("a"), 1);
}

TEST_F(ChannelProcessesTest, AFailedSubscriptionsRequestFailsWithItsError) {
    StartSubscribed();
    ASSERT_TRUE(Answer(kSubscriptions, 404, "{}"));
    ASSERT_EQ(heard.events.size(), 1u);
    // The request's own error is passed on, at once and with its details, instead of the plain
    // "failed:0:" used when there is no usable subscription.
    EXPECT_NE(heard.events[0], "failed:0:");
    EXPECT_EQ(heard.events[0].rfind("failed:", 0), 0u);
    kit.time.Advance(1000);
    EXPECT_EQ(heard.events.size(), 1u);
}

// ---- Refresh ----

TEST_F(ChannelProcessesTest, RefreshReLocksThePaidChannelsAndNeverFails) {
    // Three kinds of channel: "a" is paid and stays subscribed, "b" is paid and is not in the
    // answer, and "c" is given neither a distribution nor a favourite item here, so the refresh
    // has to cope with it.
    const auto kept = PaidChannel("a", 1);
    const auto dropped = PaidChannel("b", 0);
    tm::shared_ptr<orb::Channel> free(new orb::Channel(nullptr));
    free->Id = "c";
    model.Channels = {kept, dropped, free};

    const Provider refresh = service->GetItem("protocol:RefreshSubscribedChannelsProcess");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(ProcessHeard::Text(refresh->GetClassName()), "RefreshSubscribedChannelsProcess");
    EXPECT_NE(service->GetItem("protocol:RefreshSubscribedChannelsProcess"),
              refresh);  // new each time

    // The process takes its channels from the model offered in SetUp and sets their locks itself;
    // no Apply is called.
    handle = tm::TripleRequestHandle::Create(refresh, heard.Done(), heard.Failed());
    ASSERT_TRUE(Answer(kSubscriptions, 200, R"({"data":[)" + Subscription("active", "", "P1") + "]}"));
    ASSERT_TRUE(Answer(Product("P1"), 200, Channels({"a", "c"})));
    EXPECT_EQ(heard.events, std::vector<std::string>{"done:RefreshSubscribedChannelsProcess"});
    EXPECT_FALSE(Locked(kept));
    EXPECT_TRUE(Locked(dropped));

    // After an inner failure every paid channel is locked, and the refresh still
    // succeeds.
    heard.events.clear();
    // "a" was unlocked by the first run, so finding it locked afterwards proves that the failed
    // run wrote the locks and didn't just leave them alone.
    handle = tm::TripleRequestHandle::Create(service->GetItem("protocol:RefreshSubscribedChannelsProcess"),
                                             heard.Done(), heard.Failed());
    ASSERT_TRUE(Answer(kSubscriptions, 404, "{}"));
    EXPECT_EQ(heard.events, std::vector<std::string>{"done:RefreshSubscribedChannelsProcess"});
    EXPECT_TRUE(Locked(kept));
    EXPECT_TRUE(Locked(dropped));
}

// ---- Channel list ----

TEST_F(ChannelProcessesTest, TheLoaderPagesBesideTheSubscriptionsAndApplies) {
    const auto loader = MakeLoader();
    loader->Start();
    EXPECT_TRUE(Waiting(kSubscriptions));  // side by side with the first page
    ASSERT_TRUE(Answer(kChannelList, 200, ChannelPage(0, 100, 250)));
    ASSERT_TRUE(Answer(kChannelList, 200, ChannelPage(100, 100, 250)));
    ASSERT_TRUE(Answer(kChannelList, 200, ChannelPage(200, 50, 250)));
    // Each next offset is the offset plus the count of the page before: 0 + 100, then 100 + 100.
    // 200 + 50 reaches the total of 250, so no fourth page is asked for.
    EXPECT_EQ(Offsets(kChannelList), (std::vector<int>{0, 100, 200}));
    EXPECT_NE(kit.network->sent.front().url.find("sort=relevance"), std::string::npos);
    EXPECT_TRUE(loaded.empty());  // the subscriptions are still out
    // The loader completes when both halves are in. Here the pages came first, so the last product
    // answer completes it.
    AnswerSubscriptions();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], loader);
    EXPECT_EQ(loader->GetItems()->m_Elements.size(), 250u);

    // From here on service and model hold the new list, in the order of the pages.
    loader->Apply();
    ASSERT_TRUE(service->GetChannelList());
    EXPECT_EQ(service->GetChannelList()->m_Elements.size(), 250u);
    ASSERT_EQ(model.Channels.size(), 250u);
    EXPECT_EQ(ModelIds().front(), "c0");
    EXPECT_EQ(ModelIds().back(), "c249");
    // The "$Channels" item is the very list object the service returns, not a copy.
    EXPECT_EQ(service->GetItem("$Channels"), Provider(service->GetChannelList()));
    // Only c0 is subscribed: the other paid channels are locked.
    const auto lockOf = [&](size_t i) {
        return static_cast<orb::HaldenFavorite*>(model.Channels[i]->Favorite.get())->IsLocked();
    };
    ASSERT_TRUE(model.Channels[0]->Favorite);
    EXPECT_FALSE(lockOf(0));
    EXPECT_TRUE(lockOf(1));
    EXPECT_TRUE(loadErrors.empty());

    // An empty answer empties both lists; a failed subscription set waits too.
    const auto again = MakeLoader();
    // This answer has no pagination and counts as the whole list.
    again->Start();
    ASSERT_TRUE(Answer(kChannelList, 200, R"({"data":[]})"));
    EXPECT_EQ(loaded.size(), 1u);
    ASSERT_TRUE(Answer(kSubscriptions, 404, "{}"));
    // The failed subscriptions don't fail the loader: it reports success, but only after that
    // request has ended.
    ASSERT_EQ(loaded.size(), 2u);
    again->Apply();
    EXPECT_TRUE(service->GetChannelList()->m_Elements.empty());
    EXPECT_TRUE(model.Channels.empty());
}

TEST_F(ChannelProcessesTest, TheLoaderFailsOnAFirstPageOrABrokenPagination) {
    const struct {
        const char* name;
        int status;
        std::string page;
        std::string error;
    } cases[] = {
        {"first page fails", 404, "{}", ""},
        {"pagination without total", 200, R"({"data":[],"meta":{"pagination":{"offset":0,"count":0}}})",
         "Fail to parse response:-1"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        loadErrors.clear();
        const auto loader = MakeLoader();
        loader->Start();
        // The subscriptions are still unanswered here, so the channel list alone decides the
        // failure, and it is reported within this answer.
        ASSERT_TRUE(Answer(kChannelList, row.status, row.page));
        ASSERT_EQ(loadErrors.size(), 1u);
        // An empty expectation compares only the code. The text is cut at the last colon because
        // the message before it may contain colons too.
        if (row.error.empty())
            EXPECT_EQ(loadErrors[0].substr(loadErrors[0].rfind(':')), ":404");
        else
            EXPECT_EQ(loadErrors[0], row.error);
        EXPECT_FALSE(Waiting(kSubscriptions));  // given up with the loader's reset
        EXPECT_TRUE(kit.network->pending.empty());
        // Leaves time for a late success or a second error; neither may come.
        kit.time.Advance(1000);
        EXPECT_TRUE(loaded.empty());
        EXPECT_EQ(loadErrors.size(), 1u);
    }
}

// ---- Paging ----

TEST(PageWalkTest, TheNextOffsetMustPassTheOneAskedFor) {
    // The first four fields are what a page reports and contains. The last three are what the walk
    // must make of it.
    struct Page {
        int64_t offset, count, total;
        int32_t items;
        orb::PageStep step;
        int32_t take, asked;  // the verdict, and the offset asked for after it
    };
    using orb::PageStep;
    // A page is useful only if offset + count passes the offset asked for. Asked at 100, a page at
    // 50 with count 50 ends at 100 and is refused, while one at 150 with count 100 ends at 250 and
    // is taken in spite of the gap. The check applies to a final page as well: offset 0, count 100
    // of 100 repeats old items, so none are taken.
    const struct {
        const char* name;
        std::vector<Page> pages;
        const char* line;  // the warning after the last page, without "W: L: "
    } rows[] = {
        {"pages of 100 to the total",
         {{0, 100, 250, 100, PageStep::kNext, 100, 100},
          {100, 100, 250, 100, PageStep::kNext, 100, 200},
          {200, 50, 250, 50, PageStep::kLast, 50, 200}},
         nullptr},
        {"the first page again",
         {{0, 100, 250, 100, PageStep::kNext, 100, 100}, {0, 100, 250, 100, PageStep::kLast, 0, 100}},
         "the page asked at offset 100 answered offset 0, count 100 of 250: loading ends with 100 items"},
        {"count 0 short of the total",
         {{0, 0, 250, 0, PageStep::kLast, 0, 0}},
         "the page asked at offset 0 answered offset 0, count 0 of 250: loading ends with 0 items"},
        {"a negative count",
         {{0, -5, 250, 1, PageStep::kLast, 0, 0}},
         "the page asked at offset 0 answered offset 0, count -5 of 250: loading ends with 0 items"},
        {"an empty list", {{0, 0, 0, 0, PageStep::kLast, 0, 0}}, nullptr},
        {"a page ending where it was asked to begin",
         {{0, 100, 250, 100, PageStep::kNext, 100, 100}, {50, 50, 250, 50, PageStep::kLast, 0, 100}},
         "the page asked at offset 100 answered offset 50, count 50 of 250: loading ends with 100 items"},
        {"a last page that repeats an earlier one",
         {{0, 100, 250, 100, PageStep::kNext, 100, 100}, {0, 100, 100, 100, PageStep::kLast, 0, 100}},
         "the page asked at offset 100 answered offset 0, count 100 of 100: loading ends with 100 items"},
        {"a page ahead of the one asked for",
         {{0, 100, 400, 100, PageStep::kNext, 100, 100}, {150, 100, 400, 100, PageStep::kNext, 100, 250}},
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        // A walk remembers the offset and the items taken, so each row needs its own.
        orb::PageWalk walk("L");
        for (size_t i = 0; i < row.pages.size(); ++i) {
            SCOPED_TRACE(i);
            const Page& page = row.pages[i];
            const orb::PageWalk::Verdict verdict = walk.Judge(true, page.offset, page.count, page.total, page.items);
            EXPECT_EQ(verdict.step, page.step);
            EXPECT_EQ(verdict.take, page.take);
            // After kNext this is the end of the page just taken. After kLast it stays where it
            // was: 200 in the first row, although that page ended at 250.
            EXPECT_EQ(walk.Asked(), page.asked);
        }
        // Ending early is logged once. Reaching the total and an empty list of total 0 are normal
        // ends and log nothing.
        EXPECT_EQ(log.Size(), row.line ? 1u : 0u) << log.Text();
        if (row.line) EXPECT_TRUE(log.Contains(std::string("W: L: ") + row.line)) << log.Text();
    }
}

TEST(PageWalkTest, PagesAndItemsAreCappedPerList) {
    LogCapture log;
    orb::PageWalk walk("L");
    // Pages of one item of a list of two billion: the 200th page is the last.
    for (int32_t i = 0; i < orb::PageWalk::kMaxPages - 1; ++i)
        ASSERT_EQ(walk.Judge(true, i, 1, 2000000000, 1).step, orb::PageStep::kNext) << i;
    // The loop took offsets 0 to 198, which is 199 pages. This is the 200th: its item still
    // counts, making 200, and only then does the page cap end the walk.
    orb::PageWalk::Verdict verdict = walk.Judge(true, 199, 1, 2000000000, 1);
    EXPECT_EQ(verdict.step, orb::PageStep::kLast);
    EXPECT_EQ(verdict.take, 1);
    EXPECT_TRUE(log.Contains("W: L: 200 pages taken: loading ends with 200 items")) << log.Text();

    // Pages of 1000: the twentieth reaches the item cap and is the last.
    log.Clear();
    // Clears the page and item counts together with the offset. Otherwise the page cap just
    // reached would end the next list on its first page.
    walk.Restart();
    EXPECT_EQ(walk.Asked(), 0);
    for (int32_t i = 0; i < 19; ++i)
        ASSERT_EQ(walk.Judge(true, i * 1000, 1000, 100000, 1000).step, orb::PageStep::kNext) << i;
    // The loop took 19 × 1000 = 19000 items. This page brings them to exactly 20000, so it is
    // taken in full and still ends the walk, though the list goes on to 100000.
    verdict = walk.Judge(true, 19000, 1000, 100000, 1000);
    EXPECT_EQ(verdict.step, orb::PageStep::kLast);
    EXPECT_EQ(verdict.take, 1000);
    EXPECT_EQ(walk.Items(), orb::PageWalk::kMaxItems);

    // One page past the item cap, with pagination or without: what fits is taken.
    for (const bool paginated : {true, false}) {
        walk.Restart();
        verdict = walk.Judge(paginated, 0, 30000, 30000, 30000);
        EXPECT_EQ(verdict.step, orb::PageStep::kLast);
        // 30000 items arrive in one page and 20000 are taken. The cap holds for an answer without
        // pagination too, where there are no further pages to stop.
        EXPECT_EQ(verdict.take, orb::PageWalk::kMaxItems);
    }
    // One warning from the twentieth page of 1000 and one from each round of the loop. Reaching
    // the cap exactly is logged just as going past it is.
    EXPECT_EQ(log.Count("W: L: 20000 items taken: loading ends, the rest left out"), 3u) << log.Text();
}

// A page that does not move on ends each list with what came before it, as
// the last page does, and one warning.
TEST_F(ChannelProcessesTest, ListsWhosePagesDoNotMoveOnEndWithTheItemsSoFar) {
    LogCapture log;
    const auto loader = MakeLoader();
    loader->Start();
    ASSERT_TRUE(Answer(kChannelList, 200, ChannelPage(0, 100, 250)));
    ASSERT_TRUE(Answer(kChannelList, 200, ChannelPage(0, 100, 250)));
    // The second answer ends at 0 + 100 = 100, which is the offset that was asked for, so no third
    // request follows.
    EXPECT_EQ(Offsets(kChannelList), (std::vector<int>{0, 100}));
    AnswerSubscriptions();
    // A list cut short in this way is a success with fewer items, not an error.
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loadErrors.empty());
    loader->Apply();
    ASSERT_EQ(model.Channels.size(), 100u);
    // The repeated page was not appended: the list ends at c99 and holds no channel twice.
    EXPECT_EQ(ModelIds().back(), "c99");
    EXPECT_TRUE(
        log.Contains("W: Channel list: the page asked at offset 100 answered offset 0, count 100 of 250: "
                     "loading ends with 100 items"))
        << log.Text();

    // A first page of count 0 short of the total: an empty list.
    const auto empty = MakeLoader();
    empty->Start();
    ASSERT_TRUE(Answer(kChannelList, 200, ChannelPage(0, 0, 250)));
    AnswerSubscriptions();
    EXPECT_EQ(loaded.size(), 2u);
    // No item was taken, so there is no list object at all, although the loader has reported
    // success. Code that reads the items must expect null.
    EXPECT_FALSE(empty->GetItems());

    const auto blackouts = tm::make_shared<orb::RefreshBlackoutsProcess>(service);
    handle = tm::TripleRequestHandle::Create(blackouts, heard.Done(), heard.Failed());
    ASSERT_TRUE(Answer(kBlackouts, 200, BlackoutPage(0, 100, 230)));
    ASSERT_TRUE(Answer(kBlackouts, 200, BlackoutPage(50, 50, 230)));
    // Asked at 100, the second page ends at 50 + 50 = 100 and so doesn't move on. Its 50 entries
    // are left out.
    EXPECT_EQ(Offsets(kBlackouts), (std::vector<int>{0, 100}));
    EXPECT_EQ(heard.events, std::vector<std::string>{"done:RefreshBlackoutsProcess"});
    EXPECT_TRUE(kit.network->pending.empty());
    blackouts->Apply();
    // `empty` was not applied, so the service still has the 100 channels of the first loader to
    // attach the blackouts to.
    EXPECT_EQ(BlackoutCounts().at(0), 50u);  // c0 of 100 blackouts alternating between c0 and c1
    EXPECT_TRUE(
        log.Contains("W: Blackout list: the page asked at offset 100 answered offset 50, count 50 of 230: "
                     "loading ends with 100 items"))
        << log.Text();
}

// ---- Favourites waiter ----

TEST_F(ChannelProcessesTest, TheFavouritesWaiterCompletesOnceAfterAllThree) {
    int done = 0;
    // The callback only counts, so a second completion would show.
    const auto waiter =
        tm::make_shared<orb::HaldenLoadFavoritesProcess>(service, tm::MakeStaticFunctor([&done] { ++done; }));
    waiter->Start();
    const std::string favorites = "https://api.test/v1/favorites/";
    ASSERT_TRUE(Answer(favorites + "channels", 200, R"({"data":[]})"));
    ASSERT_TRUE(Answer(favorites + "movies", 200, R"({"data":[]})"));
    // Two of the three lists are in. Passing time must not stand in for the third.
    kit.time.Advance(1000);
    EXPECT_EQ(done, 0);  // radio stations never fired
    ASSERT_TRUE(Answer(favorites + "radio_stations", 200, R"({"data":[]})"));
    EXPECT_EQ(done, 1);
    // A list firing again does not complete it again.
    if (const tm::Functor reset = service->GetFavoriteMovies()->GetFunctor("ResetUpdateTimer")) reset();
    // Leaves a second for a completion that comes late; the count has to stay at 1.
    kit.time.Advance(1000);
    EXPECT_EQ(done, 1);
}

// ---- Blackouts ----

TEST_F(ChannelProcessesTest, BlackoutsLoadEveryPageThenApply) {
    // Three channels while the blackouts name only c0 and c1, so c2 shows what a channel without
    // entries gets.
    LoadChannels(3);
    const auto blackouts = tm::make_shared<orb::RefreshBlackoutsProcess>(service);
    EXPECT_EQ(ProcessHeard::Text(blackouts->GetClassName()), "RefreshBlackoutsProcess");
    handle = tm::TripleRequestHandle::Create(blackouts, heard.Done(), heard.Failed());
    ASSERT_TRUE(Answer(kBlackouts, 200, BlackoutPage(0, 100, 230)));
    ASSERT_TRUE(Answer(kBlackouts, 200, BlackoutPage(100, 100, 230)));
    EXPECT_TRUE(heard.events.empty());
    ASSERT_TRUE(Answer(kBlackouts, 200, BlackoutPage(200, 30, 230)));
    EXPECT_EQ(Offsets(kBlackouts), (std::vector<int>{0, 100, 200}));
    EXPECT_EQ(heard.events, std::vector<std::string>{"done:RefreshBlackoutsProcess"});
    // All three pages, 100 + 100 + 30 entries, are gathered in the process before anything is
    // applied.
    EXPECT_EQ(blackouts->GetItemsIterator("data")->Size(), 230);
    blackouts->Apply();
    // 230 entries alternating between two channels give 115 each, and none for c2.
    EXPECT_EQ(BlackoutCounts(), (std::vector<size_t>{115, 115, 0}));

    // An empty answer empties every channel's list.
    heard.events.clear();
    const auto empty = tm::make_shared<orb::RefreshBlackoutsProcess>(service);
    handle = tm::TripleRequestHandle::Create(empty, heard.Done(), heard.Failed());
    ASSERT_TRUE(Answer(kBlackouts, 200, R"({"data":[]})"));
    EXPECT_EQ(heard.events, std::vector<std::string>{"done:RefreshBlackoutsProcess"});
    // Apply replaces the lists instead of adding to them. With no entries, the 115 from before go.
    empty->Apply();
    EXPECT_EQ(BlackoutCounts(), (std::vector<size_t>{0, 0, 0}));
}

TEST_F(ChannelProcessesTest, AnIncompleteBlackoutLoadFailsAndChangesNothing) {
    LoadChannels(2);
    {
        // Puts two blackouts on each channel first, so that a failed load has something it could
        // damage.
        const auto first = tm::make_shared<orb::RefreshBlackoutsProcess>(service);
        handle = tm::TripleRequestHandle::Create(first, heard.Done(), heard.Failed());
        ASSERT_TRUE(Answer(kBlackouts, 200, BlackoutPage(0, 4, 4)));
        first->Apply();
    }
    ASSERT_EQ(BlackoutCounts(), (std::vector<size_t>{2, 2}));

    const struct {
        const char* name;
        // Status and body of each answer in turn; a second one is possible only because the first
        // page asks for more.
        std::vector<std::pair<int, std::string>> answers;
        std::string failed;
    } cases[] = {
        {"first page fails", {{404, "{}"}}, ""},
        {"a later page fails", {{200, BlackoutPage(0, 100, 230)}, {404, "{}"}}, ""},
        {"pagination without count",
         {{200, R"({"data":[],"meta":{"pagination":{"offset":0,"total":9}}})"}},
         "failed:-1:Fail to parse response"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        heard.events.clear();
        const auto blackouts = tm::make_shared<orb::RefreshBlackoutsProcess>(service);
        handle = tm::TripleRequestHandle::Create(blackouts, heard.Done(), heard.Failed());
        for (const auto& [status, body] : row.answers) ASSERT_TRUE(Answer(kBlackouts, status, body));
        ASSERT_EQ(heard.events.size(), 1u);
        EXPECT_EQ(heard.events[0].rfind("failed:", 0), 0u) << heard.events[0];
        // An empty expectation leaves it at the "failed:" prefix checked above; only the parse
        // error is compared word for word.
        if (!row.failed.empty()) {
            EXPECT_EQ(heard.events[0], row.failed);
        }
        EXPECT_TRUE(kit.network->pending.empty());
        // Apply after a failure must do nothing. In the second row 100 of 230 entries had arrived,
        // and applying them would have made the counts 50 and 50.
        blackouts->Apply();
        EXPECT_EQ(BlackoutCounts(), (std::vector<size_t>{2, 2}));
    }
}

// ---- Cache reloader ----

class CacheReloaderTest : public ChannelProcessesTest {
protected:
    void SetUp() override {
        // The base class creates the service and offers the model, both of which are used below.
        ChannelProcessesTest::SetUp();
        reloader = service->GetItem("$CacheReloader");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use
        // `reloader` without checking it again.
        ASSERT_TRUE(reloader);
        reloaded = reloader->GetEvent("CacheReloaded");
        ASSERT_TRUE(reloaded);
        reloaded->SetCallback(tm::MakeStaticFunction<void, Provider>(
            [this](Provider p) { events.push_back(p ? ProcessHeard::Text(p->GetClassName()) : "null"); }));
        // The returned pointer is held in the fixture for the length of the test. The recorded
        // channel count shows which list the model had when its listeners were told.
        listener = model.AddListener(
            tm::MakeStaticFunctor([this] { events.push_back("listener:" + std::to_string(model.Channels.size())); }));
    }

    Provider reloader;
    tm::shared_ptr<tm::Future> reloaded;
    tm::shared_ptr<orb::ZEMOModel::FunctorPointer> listener;
    std::vector<std::string> events;
};

TEST_F(CacheReloaderTest, ASecondFireReplacesTheFirstAndFiresOnce) {
    EXPECT_EQ(ProcessHeard::Text(reloader->GetClassName()), "HaldenCacheReloader");
    EXPECT_FALSE(reloader->GetFunctor("Other"));
    EXPECT_FALSE(reloader->GetEvent("Other"));
    // The listener is already registered here, yet `events` is still empty further down: Apply
    // alone doesn't notify the model's listeners, the reloader does.
    LoadChannels(2);
    // Leaves out the requests of LoadChannels, so the offsets below belong to the two fires.
    kit.network->sent.clear();

    const tm::Functor fire = reloader->GetFunctor("Fire");
    ASSERT_TRUE(fire);
    fire();
    fire();  // the first loader goes with its requests
    // Both loaders asked for their first page, but only the second one's requests are still
    // waiting, as the next line shows.
    EXPECT_EQ(Offsets(kChannelList), (std::vector<int>{0, 0}));
    EXPECT_EQ(kit.network->pending.size(), 2u);  // one page, one subscriptions
    ASSERT_TRUE(Answer(kChannelList, 200, ChannelPage(0, 3, 3)));
    AnswerSubscriptions();
    EXPECT_TRUE(events.empty());  // the blackouts are still out
    // The blackouts are asked for only after the channel load has completed, so this answer can't
    // be given earlier.
    ASSERT_TRUE(Answer(kBlackouts, 200, BlackoutPage(0, 4, 4)));
    // Order matters: the new channels are in the model before its listeners run, and CacheReloaded
    // fires after them.
    EXPECT_EQ(events, (std::vector<std::string>{"listener:3", "HaldenCacheReloader"}));
    // Four entries for c0 and c1 give two each on the new list of three, so the blackouts were
    // applied after the channels.
    EXPECT_EQ(BlackoutCounts(), (std::vector<size_t>{2, 2, 0}));
    EXPECT_TRUE(kit.network->pending.empty());
    kit.time.Advance(10000);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(CacheReloaderTest, AFailedChannelLoadIsLoggedAndStillFires) {
    LoadChannels(2);
    LogCapture log;
    service->ReloadCache();
    ASSERT_TRUE(Answer(kChannelList, 404, "{}"));
    // A failed channel load still notifies both sides, so whoever waits for the event isn't left
    // hanging. "listener:2" is the list from before.
    EXPECT_EQ(events, (std::vector<std::string>{"listener:2", "HaldenCacheReloader"}));
    size_t lines = 0;
    // The comparison yields a bool, which adds 1 for each line that starts with this text.
    for (const std::string& line : log.Lines()) lines += line.rfind("E: HaldenCacheReloader rrror: ", 0) == 0;
    EXPECT_EQ(lines, 1u) << log.Text();
    // No blackout request is waiting either: after the failure the reloader goes straight to its
    // notifications.
    EXPECT_TRUE(kit.network->pending.empty());
    EXPECT_EQ(model.Channels.size(), 2u);  // the list loaded before stays
}

TEST_F(CacheReloaderTest, ReloadCacheAndTheFireFunctorBehaveAlike) {
    // The callback sits on the reloader fetched in SetUp, so hearing the event in both rounds
    // shows that ReloadCache and a fresh GetItem reach that same object.
    for (const bool viaService : {true, false}) {
        SCOPED_TRACE(viaService ? "ReloadCache" : "Fire");
        events.clear();
        // Together with the cleared events this makes the second round start like the first.
        kit.network->sent.clear();
        if (viaService)
            service->ReloadCache();
        else
            service->GetItem("$CacheReloader")->GetFunctor("Fire")();
        ASSERT_TRUE(Answer(kChannelList, 200, ChannelPage(0, 1, 1)));
        AnswerSubscriptions();
        ASSERT_TRUE(Answer(kBlackouts, 200, R"({"data":[]})"));
        EXPECT_EQ(events, (std::vector<std::string>{"listener:1", "HaldenCacheReloader"}));
        EXPECT_EQ(ModelIds(), std::vector<std::string>{"c0"});
    }
}

}  // namespace
}  // namespace mirel
