/*
 * Drives the favourites list and its entries against a scripted network and a clock moved by hand,
 * so that requests, retries and waits happen at known points. A test subscribes to the list, which
 * sends the first page request, answers it with JSON built by Page, and then compares the ids, the
 * sent requests and the order of the firings collected in one shared vector. Entries send their
 * changes through functors, and the list passes the result on to the entries of the same id. Later
 * tests cover locks, the registry behind lookups by id, sort numbers, and the film and radio
 * wrappers that share an entry.
 */
#include "Core/Exception.h"
#include "DataProvider/Future.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenVod.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// One page answer: the ids as favourites with their resource, and a pagination record.
std::string Page(const std::vector<std::string>& ids, int offset, int count, int total) {
    // The comma is left out while data is still empty. Ids go in unescaped and must hold no quote
    // or backslash. Nothing ties count to the number of ids: a page may claim 100 entries and
    // carry two, which keeps the paging tests short.
    std::string data;
    for (const std::string& id : ids)
        data += std::string(data.empty() ? "" : ",") + R"({"object":"favorite","resource":{"id":")" + id + R"("}})";
    return R"({"data":[)" + data + R"(],"meta":{"pagination":{"offset":)" + std::to_string(offset) +
           R"(,"count":)" + std::to_string(count) + R"(,"total":)" + std::to_string(total) + "}}}";
}

constexpr const char* kServerError =
    R"({"meta":{"status":500},"errors":[{"code":"internal_server_error","title":"Server failed"}]})";

// Fixture with a service on the scripted kit and a list that is not loaded yet. Building the list
// sends nothing, so a test can count its requests from one.
class FavoritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = kit.Create();
        service->SetAccessToken("tok");
        list = tm::make_shared<orb::HaldenFavorites>(service, "movies");
    }

    // A subscription to the source's event `event` that records each firing
    // (with the source as its argument) in `events` as `name`.
    tm::shared_ptr<tm::Future> Subscribe(const tm::shared_ptr<tm::SceneDataProvider>& source, std::string name,
                                         const char* event = "") {
        // An empty event name asks for the event whose subscription makes a list load. The
        // callback keeps the source as a raw pointer, used only to compare it with the argument,
        // so the callback does not own its source. A null future is reported as a failure and
        // returned without a callback.
        tm::shared_ptr<tm::Future> future = source->GetEvent(event);
        EXPECT_TRUE(future) << event;
        if (future)
            future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                [this, name, source = source.get()](tm::shared_ptr<tm::SceneDataProvider> argument) {
                    EXPECT_EQ(argument.get(), source);
                    events.push_back(name);
                }));
        return future;
    }

    // Records each firing of the list's event `event` in `events` as `name`.
    tm::shared_ptr<tm::Future> Listen(const char* event, std::string name) { return Subscribe(list, name, event); }

    tm::shared_ptr<orb::HaldenFavorite> Favorite(const char* id, int32_t lock = 0) {
        // Building an entry and registering it are separate steps. The caller owns the result, as
        // the registry does not keep it alive; a dropped return value leaves a dead registry
        // entry, which the sweep test relies on.
        tm::shared_ptr<orb::HaldenFavorite> favorite = tm::make_shared<orb::HaldenFavorite>(list, id, lock);
        list->Register(favorite);
        return favorite;
    }

    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (const tm::CStringA& id : list->GetIds()) ids.push_back(Str(id));
        return ids;
    }

    // The address (with its query) and the method of the request sent last.
    std::string LastUrl() const { return kit.network->sent.empty() ? "" : kit.network->sent.back().url; }
    std::string LastMethod() const { return kit.network->sent.empty() ? "" : kit.network->sent.back().method; }
    // The "page[offset]" of the request sent last; -1 when it has none.
    int LastOffset() const {
        const std::string url = LastUrl();
        const size_t at = url.find("page[offset]=");
        // The name with its equals sign is 13 characters long. stoi reads the digits after it and
        // stops at the next separator, so "page[offset]=100&" gives 100.
        return at == std::string::npos ? -1 : std::stoi(url.substr(at + 13));
    }

    // Fails the oldest waiting request through all of its retries.
    void FailWith500() {
        // A refused request goes out six times, the first try and five more. Each turn answers one
        // try with 500 and moves the clock past the following wait, so that the next try is
        // pending. Call this with a single request under way, since the check below wants none
        // left.
        for (int attempt = 0; attempt < 6 && !kit.network->pending.empty(); ++attempt) {
            kit.network->Answer(500, kServerError);
            kit.time.Run(8500, 500);  // the longest wait between two attempts is 8 s
        }
        EXPECT_TRUE(kit.network->pending.empty());
    }

    static bool Call(const tm::shared_ptr<tm::SceneDataProvider>& source, const char* functor) {
        const tm::Functor f = source->GetFunctor(functor);
        // False means that the source has no functor of this name, so ASSERT_TRUE around a call
        // proves that the name is known. It tells nothing about what the functor did.
        if (!f) return false;
        f();
        return true;
    }

    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
    tm::shared_ptr<orb::HaldenFavorites> list;
    std::vector<std::string> events;
};

TEST_F(FavoritesTest, LoadsAllPagesFiresOnceAndStaysFreshTenMinutes) {
    const auto first = Subscribe(list, "list");
    ASSERT_EQ(kit.network->sent.size(), 1u);
    EXPECT_NE(LastUrl().find("https://api.test/v1/favorites/movies?"), std::string::npos) << LastUrl();
    EXPECT_NE(LastUrl().find("page[limit]=100"), std::string::npos);
    EXPECT_NE(LastUrl().find("expand[favorite]=resource"), std::string::npos);

    // The next offset comes from the pagination record and not from the ids received: 0 + 100 and
    // 100 + 100 are below 250, while 200 + 50 reaches it and ends the loading after three
    // requests.
    const struct {
        int offset, count;
        std::vector<std::string> ids;
    } pages[] = {{0, 100, {"a", "b"}}, {100, 100, {"c"}}, {200, 50, {"d"}}};
    for (const auto& page : pages) {
        EXPECT_EQ(LastOffset(), page.offset);
        EXPECT_TRUE(events.empty()) << "fired before the last page";
        kit.network->Answer(200, Page(page.ids, page.offset, page.count, 250));
    }
    EXPECT_EQ(kit.network->sent.size(), 3u);
    EXPECT_EQ(events, (std::vector<std::string>{"list"}));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b", "c", "d"}));

    // Fresh: a second subscription fires at the next tick, without a request.
    events.clear();
    const auto second = Subscribe(list, "second");
    // The callback is attached after GetEvent has returned, so a firing inside GetEvent would miss
    // the new subscriber. It waits for the tick and then reaches both subscribers, the newest
    // first.
    EXPECT_TRUE(events.empty());
    kit.time.Tick();
    EXPECT_EQ(events, (std::vector<std::string>{"second", "list"}));
    EXPECT_EQ(kit.network->sent.size(), 3u);
    kit.time.Tick();
    EXPECT_EQ(events.size(), 2u) << "the notification fires once";

    // Ten minutes after that notification the list is stale: cleared and loaded from 0.
    kit.time.Advance(orb::HaldenFavorites::kFreshMs - 1);
    EXPECT_FALSE(list->IsStale());
    kit.time.Advance(1);
    EXPECT_TRUE(list->IsStale());
    const auto third = Subscribe(list, "third");
    EXPECT_EQ(kit.network->sent.size(), 4u);
    EXPECT_EQ(LastOffset(), 0);
    // The old ids go as soon as the stale list is asked again, before the answer, so readers see
    // an empty list while page 0 is on its way.
    EXPECT_TRUE(Ids().empty());
    kit.network->Answer(200, Page({"z"}, 0, 1, 1));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"z"}));

    // "ResetUpdateTimer": stale at the next tick.
    ASSERT_TRUE(Call(list, "ResetUpdateTimer"));
    EXPECT_FALSE(list->IsStale());
    kit.time.Tick();
    EXPECT_TRUE(list->IsStale());
    const auto fourth = Subscribe(list, "fourth");
    EXPECT_EQ(kit.network->sent.size(), 5u);
    EXPECT_EQ(LastOffset(), 0);
}

// The channel list may be read before the favourites arrive: its entries take
// their state from the loaded list.
TEST_F(FavoritesTest, EntriesMadeBeforeTheListLoadsTakeTheirState) {
    // Both entries are registered while the list is still empty, so the loaded page has to reach
    // back to them: b is among its ids and turns to 1, x is not and answers 0.
    const auto early = Favorite("b");
    const auto other = Favorite("x");
    const auto future = Subscribe(list, "list");
    kit.network->Answer(200, Page({"a", "b"}, 0, 2, 2));
    int32_t value = -1;
    EXPECT_TRUE(early->GetInt("IsFavorite", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(other->GetInt("IsFavorite", value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(Str(early->GetType()), "Favorite");
}

// The first page reports 100 of 250, so the request for offset 100 is already out when the second
// subscription arrives.
TEST_F(FavoritesTest, SubscriptionWhileLoadingCancelsThePageAndKeepsTheIds) {
    const auto first = Subscribe(list, "first");
    kit.network->Answer(200, Page({"a", "b"}, 0, 100, 250));
    ASSERT_EQ(kit.network->sent.size(), 2u);
    const tm::shared_ptr<tm::NetworkRequest> secondPage = kit.network->sent.back().request;

    const auto second = Subscribe(list, "second");
    ASSERT_FALSE(kit.network->cancelled.empty());
    EXPECT_EQ(kit.network->cancelled.back().get(), secondPage.get());
    EXPECT_TRUE(kit.network->pending.empty());
    // No page is asked in place of the cancelled one: the list settles for a and b, and the next
    // tick fires both subscriptions.
    EXPECT_EQ(kit.network->sent.size(), 2u);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b"}));
    kit.time.Tick();
    EXPECT_EQ(events, (std::vector<std::string>{"second", "first"}));
}

// Two entries of m1 and one of m2 tell state from events: the new state goes to both entries of
// the id, while the firing goes to the list and to the entry whose functor was called.
TEST_F(FavoritesTest, ChangesReachEveryFavoriteOfTheIdButOnlyTheCallerFires) {
    const auto listEvents = Subscribe(list, "list");
    kit.network->Answer(200, Page({}, 0, 0, 0));
    events.clear();

    const auto one = Favorite("m1"), two = Favorite("m1"), other = Favorite("m2");
    const auto oneEvents = Subscribe(one, "one"), twoEvents = Subscribe(two, "two");

    ASSERT_TRUE(Call(one, "AddToFavorites"));
    EXPECT_EQ(LastMethod(), "POST");
    EXPECT_EQ(LastUrl(), "https://api.test/v1/favorites/movies/m1");
    EXPECT_EQ(Str(one->GetType()), "NotFavorite") << "changes only after the answer";
    kit.network->Answer(201, R"({"data":{}})");
    // The list fires before the entry that asked. Entry two takes the new state without firing.
    EXPECT_EQ(events, (std::vector<std::string>{"list", "one"}));
    EXPECT_EQ(one->GetInt("IsFavorite"), 1);
    EXPECT_EQ(two->GetInt("IsFavorite"), 1);
    EXPECT_EQ(other->GetInt("IsFavorite"), 0);

    // A second add appends a copy; one remove takes both.
    ASSERT_TRUE(Call(one, "AddToFavorites"));
    kit.network->Answer(201, R"({"data":{}})");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"m1", "m1"}));
    events.clear();
    ASSERT_TRUE(Call(two, "RemoveFromFavorites"));
    EXPECT_EQ(LastMethod(), "DELETE");
    kit.network->Answer(200, R"({"data":{}})");
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(events, (std::vector<std::string>{"list", "two"}));
    EXPECT_EQ(Str(one->GetType()), "NotFavorite");

    // "FavoritesAction" decides when it runs.
    const tm::Functor toggle = other->GetFunctor("FavoritesAction");
    // One functor object is called twice: the first call finds m2 absent and sends POST, the
    // second finds it present and sends DELETE. A choice made when the functor was fetched would
    // send POST both times.
    toggle();
    EXPECT_EQ(LastMethod(), "POST");
    kit.network->Answer(201, R"({"data":{}})");
    EXPECT_EQ(Str(other->GetType()), "Favorite");
    toggle();
    EXPECT_EQ(LastMethod(), "DELETE");
    kit.network->Answer(200, R"({"data":{}})");
    EXPECT_EQ(Str(other->GetType()), "NotFavorite");

    // A new favourite of an id on the list starts as favourite.
    ASSERT_TRUE(Call(one, "AddToFavorites"));
    kit.network->Answer(201, R"({"data":{}})");
    EXPECT_TRUE(tm::make_shared<orb::HaldenFavorite>(list, "m1", 0)->IsFavorite());
}

TEST_F(FavoritesTest, FailuresAreLoggedPagesStillFireChangesChangeNothing) {
    LogCapture log;
    const auto listEvents = Subscribe(list, "list");
    kit.network->Answer(200, Page({"a"}, 0, 100, 250));
    FailWith500();
    const std::string line = "E: \"Favorites\" request fail: 500 internal_server_error";
    EXPECT_EQ(log.Count(line), 1u) << log.Text();
    EXPECT_EQ(events, (std::vector<std::string>{"list"}));
    // What arrived before the failure stays, and the list counts as fresh although the page at
    // offset 100 never came.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"a"}));
    EXPECT_FALSE(list->IsStale());

    events.clear();
    const auto favorite = Favorite("a");
    const auto favoriteEvents = Subscribe(favorite, "favorite");
    const auto failed = Listen("OnChangeFailed", "change failed");
    ASSERT_TRUE(favorite->IsFavorite());
    ASSERT_TRUE(Call(favorite, "RemoveFromFavorites"));
    FailWith500();
    EXPECT_EQ(log.Count(line), 2u) << log.Text();
    EXPECT_EQ(events, std::vector<std::string>{"change failed"});
    EXPECT_TRUE(favorite->IsFavorite());
    EXPECT_EQ(Ids(), (std::vector<std::string>{"a"}));
    // A change that succeeds does not fire it.
    events.clear();
    ASSERT_TRUE(Call(favorite, "RemoveFromFavorites"));
    kit.network->Answer(200, R"({"data":{}})");
    EXPECT_EQ(events, (std::vector<std::string>{"list", "favorite"}));
}

// The back end already where the change would take it: the change is done.
TEST_F(FavoritesTest, RemovalAnswered404AndAdditionAnswered409AreDone) {
    const auto listEvents = Subscribe(list, "list");
    kit.network->Answer(200, Page({"a"}, 0, 1, 1));
    // 404 settles a removal and 409 settles an addition; the two crossed pairs are failures. For
    // those the favorite column is not read, as the check compares with the state before the call.
    const struct {
        const char* name;
        const char* command;
        int status;
        bool favorite;  // afterwards
        bool failed;
    } rows[] = {
        {"removal of an item already gone", "RemoveFromFavorites", 404, false, false},
        {"addition of an item already there", "AddToFavorites", 409, true, false},
        {"addition of an unknown item", "AddToFavorites", 404, true, true},
        {"removal answered 409", "RemoveFromFavorites", 409, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        list = tm::make_shared<orb::HaldenFavorites>(service, "movies");
        const auto loaded = Subscribe(list, "list");
        kit.network->Answer(200, Page({"a"}, 0, 1, 1));
        // The change has to be a real one: an addition takes b, which is not on the list, and a
        // removal takes a, which is.
        const auto favorite = Favorite(std::string(row.command).starts_with("Add") ? "b" : "a");
        const auto own = Subscribe(favorite, "favorite");
        const auto failed = Listen("OnChangeFailed", "failed");
        const auto done = Listen("OnChangeDone", "done");
        events.clear();
        LogCapture log;
        const bool before = favorite->IsFavorite();
        ASSERT_TRUE(Call(favorite, row.command));
        // One answer ends the change for both statuses; no further tries follow as they do after a
        // 500.
        kit.network->Answer(row.status, R"({"errors":[{"code":"x","title":"y"}]})");
        EXPECT_EQ(favorite->IsFavorite(), row.failed ? before : row.favorite);
        EXPECT_EQ(favorite->GetInt("IsChanging"), 0);
        if (row.failed) {
            EXPECT_EQ(events, std::vector<std::string>{"failed"});
            EXPECT_EQ(log.Count("E: \"Favorites\" request fail: " + std::to_string(row.status) + " x"), 1u)
                << log.Text();
        } else {
            // The order matters: the list, then its OnChangeDone, then the entry. A change settled
            // this way logs no error.
            EXPECT_EQ(events, (std::vector<std::string>{"list", "done", "favorite"}));
            EXPECT_FALSE(log.ContainsText("E: ")) << log.Text();
            EXPECT_EQ(list->Contains(favorite->GetId()), row.favorite);
        }
    }
}

// One change of an id at a time: the same change again sends nothing, the
// opposite one goes once the first has succeeded, and not at all after it failed.
TEST_F(FavoritesTest, ChangeOnItsWaySendsNothingNewAndTheOppositeFollows) {
    const auto listEvents = Subscribe(list, "list");
    kit.network->Answer(200, Page({"a"}, 0, 1, 1));
    const auto favorite = Favorite("a"), other = Favorite("b");
    const auto own = Subscribe(favorite, "favorite");
    EXPECT_EQ(favorite->GetInt("IsChanging"), 0);

    ASSERT_TRUE(Call(favorite, "FavoritesAction"));
    EXPECT_EQ(kit.network->sent.size(), 2u);
    EXPECT_EQ(LastMethod(), "DELETE");
    EXPECT_EQ(favorite->GetInt("IsChanging"), 1);
    EXPECT_EQ(other->GetInt("IsChanging"), 0);
    EXPECT_EQ(Str(favorite->GetType()), "Favorite") << "the back end's state until it answers";
    // The entry still reads as favourite, so the toggle asks for the same removal that is already
    // on its way.
    ASSERT_TRUE(Call(favorite, "FavoritesAction"));
    ASSERT_TRUE(Call(favorite, "RemoveFromFavorites"));
    EXPECT_EQ(kit.network->sent.size(), 2u) << "nothing new while the removal is on its way";

    // The opposite change waits for the first answer, then goes.
    events.clear();
    ASSERT_TRUE(Call(favorite, "AddToFavorites"));
    EXPECT_EQ(kit.network->sent.size(), 2u);
    // The answer to the removal fires the list and the entry, takes a off the list and then sends
    // the waiting addition as the third request. IsChanging stays 1 until that one is answered as
    // well.
    kit.network->Answer(200, R"({"data":{}})");
    EXPECT_EQ(events, (std::vector<std::string>{"list", "favorite"}));
    EXPECT_FALSE(favorite->IsFavorite());
    ASSERT_EQ(kit.network->sent.size(), 3u);
    EXPECT_EQ(LastMethod(), "POST");
    EXPECT_EQ(favorite->GetInt("IsChanging"), 1);
    kit.network->Answer(201, R"({"data":{}})");
    EXPECT_TRUE(favorite->IsFavorite());
    EXPECT_EQ(favorite->GetInt("IsChanging"), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"list", "favorite", "list", "favorite"}));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"a"}));

    // After a failure nothing follows either: the item is still where the viewer asked it back to.
    LogCapture log;
    ASSERT_TRUE(Call(favorite, "RemoveFromFavorites"));
    ASSERT_TRUE(Call(favorite, "AddToFavorites"));
    FailWith500();
    EXPECT_EQ(log.Count("E: \"Favorites\" request fail: 500 internal_server_error"), 1u) << log.Text();
    EXPECT_TRUE(favorite->IsFavorite());
    EXPECT_EQ(favorite->GetInt("IsChanging"), 0);
    // Three requests came before this part and the removal makes six; a following POST would make
    // it 10.
    EXPECT_EQ(kit.network->sent.size(), 9u) << "the removal's six tries, nothing after them";
}

// A change still unanswered after three seconds says so once; one answered sooner never.
TEST_F(FavoritesTest, AChangeUnansweredForThreeSecondsSaysSoOnce) {
    const auto favorite = Favorite("a");
    const auto delayed = Listen("OnChangeDelayed", "delayed");
    const auto done = Listen("OnChangeDone", "done");
    ASSERT_TRUE(Call(favorite, "AddToFavorites"));
    // One millisecond short of the limit nothing fires, and the next one brings the event.
    kit.time.Advance(orb::HaldenFavorites::kChangeDelayedMs - 1);
    EXPECT_TRUE(events.empty());
    kit.time.Advance(1);
    EXPECT_EQ(events, std::vector<std::string>{"delayed"});
    // Ten more seconds without an answer bring no second notice, and the late answer still ends in
    // OnChangeDone.
    kit.time.Run(10000, 500);
    EXPECT_EQ(events, std::vector<std::string>{"delayed"});
    kit.network->Answer(201, R"({"data":{}})");
    EXPECT_EQ(events, (std::vector<std::string>{"delayed", "done"}));

    events.clear();
    ASSERT_TRUE(Call(favorite, "RemoveFromFavorites"));
    kit.time.Advance(orb::HaldenFavorites::kChangeDelayedMs - 1);
    kit.network->Answer(200, R"({"data":{}})");
    kit.time.Run(10000, 500);
    EXPECT_EQ(events, std::vector<std::string>{"done"});
}

// A change leaves a page request running: the list still loads whole and fires.
TEST_F(FavoritesTest, ChangeWhileLoadingLeavesTheLoadingGoing) {
    const auto favorite = Favorite("c");
    const auto listEvents = Subscribe(list, "list");
    ASSERT_EQ(kit.network->pending.size(), 1u);
    const tm::shared_ptr<tm::NetworkRequest> page = kit.network->pending.front();
    ASSERT_TRUE(Call(favorite, "AddToFavorites"));
    ASSERT_EQ(kit.network->pending.size(), 2u);
    EXPECT_TRUE(kit.network->cancelled.empty());
    // The change is answered first by naming its request; Answer without one would take the page,
    // which has waited longer. The list fires for the change although its pages are still loading.
    kit.network->Answer(kit.network->pending.back(), 201, R"({"data":{}})");
    EXPECT_EQ(events, std::vector<std::string>{"list"});
    events.clear();
    // 0 + 2 is below 3, so offset 2 is asked next; 2 + 1 reaches 3 and ends the loading with one
    // firing.
    kit.network->Answer(page, 200, Page({"a", "b"}, 0, 2, 3));
    ASSERT_EQ(kit.network->pending.size(), 1u) << "the next page";
    kit.network->Answer(200, Page({"c"}, 2, 1, 3));
    EXPECT_EQ(events, std::vector<std::string>{"list"});
    EXPECT_TRUE(favorite->IsFavorite());
    EXPECT_FALSE(list->IsStale());
}

TEST_F(FavoritesTest, MalformedPagesEndTheLoadingAndFire) {
    // A page that brings no progress must end the loading: a count of 0 would lead to the same
    // offset again, and a repeated first page would add its ids twice. Where the pagination record
    // contradicts the request, the ids of that page are dropped: the negative count comes with a,
    // and the list still ends with 0 items.
    const struct {
        const char* name;
        std::vector<std::string> answers;
        const char* line;  // logged exactly
        std::vector<std::string> ids;
    } rows[] = {
        {"count 0 before the total",
         {Page({}, 0, 0, 250)},
         "W: \"Favorites\" movies: the page asked at offset 0 answered offset 0, count 0 of 250: loading ends with 0 "
         "items",
         {}},
        {"negative count",
         {Page({"a"}, 0, -5, 250)},
         "W: \"Favorites\" movies: the page asked at offset 0 answered offset 0, count -5 of 250: loading ends with 0 "
         "items",
         {}},
        {"the first page again",
         {Page({"a", "b"}, 0, 100, 250), Page({"a", "b"}, 0, 100, 250)},
         "W: \"Favorites\" movies: the page asked at offset 100 answered offset 0, count 100 of 250: loading ends "
         "with 2 items",
         {"a", "b"}},
        {"missing total",
         {R"({"data":[{"resource":{"id":"a"}}],"meta":{"pagination":{"offset":0,"count":1}}})"},
         "E: \"Favorites\" page unreadable: incomplete meta:pagination",
         {"a"}},
        {"resource without id",
         {R"({"data":[{"resource":{"id":"a"}},{"resource":{"name":"x"}}]})"},
         "E: \"Favorites\" page unreadable: TMCHECKM: CStringA value not found: id",
         {"a"}},
        {"no pagination", {R"({"data":[{"resource":{"id":"a"}},{"object":"favorite"}]})"}, nullptr, {"a"}},
    };
    // An unreadable page keeps the ids read before the fault, so a stays when the total or a later
    // id is missing. An answer without pagination is taken as the whole list, and an entry without
    // a resource is passed over.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        list = tm::make_shared<orb::HaldenFavorites>(service, "movies");
        events.clear();
        const size_t sent = kit.network->sent.size();
        const auto future = Subscribe(list, "list");
        for (const std::string& answer : row.answers) kit.network->Answer(200, answer);
        // The subscription sends one request and each answer but the last leads to one more, so
        // requests equal answers: two for the repeated first page, one for the other rows.
        EXPECT_EQ(kit.network->sent.size(), sent + row.answers.size()) << "no further page";
        EXPECT_EQ(events, (std::vector<std::string>{"list"}));
        EXPECT_EQ(Ids(), row.ids);
        if (row.line) {
            EXPECT_TRUE(log.Contains(row.line)) << log.Text();
        }
        EXPECT_FALSE(list->IsStale());
    }
}

TEST_F(FavoritesTest, IdsAreEscapedIntoThePath) {
    // Calls the list directly, with no entry behind the change. A raw slash or question mark would
    // split the path or start the query, and a raw percent sign would read as an escape, so they
    // go out as %2F, %3F and %25. The list keeps the id unescaped.
    list->SetFavorite("a/b?c%d", true, nullptr);
    EXPECT_EQ(LastUrl(), "https://api.test/v1/favorites/movies/a%2Fb%3Fc%25d");
    kit.network->Answer(201, "{}");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"a/b?c%d"}));
}

TEST_F(FavoritesTest, FavoriteTypeLockAndNames) {
    const auto onList = Favorite("x");
    // A lock other than 0 decides the type, negative ones included, whatever the favourite state.
    // IsFavorite still reports the state underneath.
    const struct {
        bool favorite;
        int32_t lock;
        const char* type;
    } rows[] = {{false, 0, "NotFavorite"}, {true, 0, "Favorite"}, {false, 7, "Lock"}, {true, -1, "Lock"}};
    for (const auto& row : rows) {
        const auto favorite = tm::make_shared<orb::HaldenFavorite>(list, "x", row.lock);
        favorite->SetFavoriteState(row.favorite);
        tm::CStringA type;
        EXPECT_TRUE(favorite->GetStringId("Type", type));
        EXPECT_EQ(Str(type), row.type);
        EXPECT_EQ(Str(favorite->GetType()), row.type);
        EXPECT_EQ(favorite->GetInt("IsFavorite"), row.favorite ? 1 : 0);
    }

    const auto locked = Favorite("y", 1);
    const auto lockedEvents = Subscribe(locked, "locked");
    // The argument is read as a number, and 0 unlocks. The order of the rows matters: "abc" and
    // the empty argument come right after a lock, so NotFavorite proves that they count as 0 and
    // do not leave the old lock.
    const struct {
        const char* functor;
        const char* type;
    } locks[] = {{"SetLock:0", "NotFavorite"}, {"SetLock:12", "Lock"}, {"SetLock:abc", "NotFavorite"},
                 {"SetLock:-3", "Lock"},      {"SetLock:", "NotFavorite"}};
    for (const auto& row : locks) {
        EXPECT_TRUE(Call(locked, row.functor)) << row.functor;
        EXPECT_EQ(Str(locked->GetType()), row.type) << row.functor;
    }
    EXPECT_TRUE(events.empty()) << "no event for the lock";

    for (const char* unknown : {"SetLock", "Lock:1", "Other"}) EXPECT_FALSE(locked->GetFunctor(unknown)) << unknown;
    EXPECT_FALSE(locked->GetEvent("Other"));
    EXPECT_FALSE(list->GetFunctor("Other"));
    EXPECT_FALSE(list->GetEvent("Other"));
    EXPECT_EQ(Str(locked->GetClassName()), "HaldenFavorite");
    EXPECT_EQ(Str(list->GetClassName()), "HaldenFavorites");
}

TEST_F(FavoritesTest, FavoriteByIdFindsLiveEntriesAndSweepsDeadOnes) {
    LogCapture log;
    const std::string warning = "W: can't find FavoriteById object";
    EXPECT_FALSE(list->GetItem("FavoriteById:a"));
    EXPECT_EQ(log.Count(warning), 1u);

    Favorite("a");  // dies at once
    const auto live = Favorite("a");
    const auto empty = Favorite("");
    // Both entries of a are in the registry, the dead one first, and the lookup passes it by. An
    // empty id can be found like another.
    EXPECT_EQ(list->GetItem("FavoriteById:a").get(), live.get());
    EXPECT_EQ(list->GetItem("FavoriteById:").get(), empty.get());
    EXPECT_FALSE(list->GetItem("FavoriteById"));
    EXPECT_FALSE(list->GetItem("Other:a"));
    EXPECT_EQ(log.Count(warning), 1u);

    // Dead entries stay until the registry has grown by more than 100 since the last sweep.
    for (int i = 0; i < 97; ++i) Favorite("dead");
    // The 3 entries from above and 97 dead ones make 100, which is not yet more than 100. The next
    // one triggers the sweep while its own pointer is still held, so it survives beside the two
    // live entries.
    EXPECT_EQ(list->GetRegistrySize(), 100u);
    EXPECT_FALSE(list->GetItem("FavoriteById:dead"));
    EXPECT_EQ(log.Count(warning), 2u);
    Favorite("dead");  // the 101st entry: the sweep keeps the two live ones and this one
    EXPECT_EQ(list->GetRegistrySize(), 3u);
    EXPECT_EQ(list->GetItem("FavoriteById:a").get(), live.get());
}

TEST(FavoritesFirstTest, FavouritesSortFirst) {
    // Without favourite the number comes back as it is. The favourite rows equal -1 divided by the
    // number and cut toward zero: 1 gives -1, 3 gives 0, -1 gives 1. A favourite 0, which cannot
    // divide, gives INT32_MIN.
    const struct {
        int32_t number;
        bool favorite;
        int32_t expected;
    } rows[] = {{5, false, 5},  {0, false, 0},         {1, true, -1},  {3, true, 0},
                {-1, true, 1},  {0, true, INT32_MIN}, {INT32_MIN, true, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(orb::FavoritesFirst(row.number, row.favorite), row.expected) << row.number << " " << row.favorite;
}

TEST_F(FavoritesTest, FilmAndRadioWrappersShareOneFavorite) {
    const auto film = JsonAnswer(R"({"id":"m1","title":"Film","number":"3"})");
    // No item gives no wrapper. An item without a list comes back itself, unwrapped, so it has no
    // favourite to offer.
    EXPECT_FALSE(orb::HaldenVod::Create(nullptr, list));
    EXPECT_FALSE(orb::HaldenAudio::Create(nullptr, list));
    EXPECT_EQ(orb::HaldenVod::Create(film, nullptr).get(), film.get());
    EXPECT_FALSE(orb::HaldenVod::Create(film, nullptr)->GetItem("favorite"));
    try {
        orb::HaldenVod::Create(JsonAnswer(R"({"title":"no id"})"), list);
        ADD_FAILURE() << "no exception";
    } catch (const tm::Exception& error) {
        EXPECT_EQ(error.Message(), "TMCHECKM: CStringA value not found: id");
    }

    // The wrappers' lookup before making a favourite is quiet: a first wrapper is no fault.
    LogCapture log;
    const auto first = orb::HaldenVod::Create(film, list);
    // Another JSON object with the same id: the second wrapper finds the first one's entry in the
    // list, so a change made through one shows in the other.
    const auto second = orb::HaldenVod::Create(JsonAnswer(R"({"id":"m1"})"), list);
    EXPECT_FALSE(list->FindFavorite("m2"));
    EXPECT_EQ(log.Count("W: can't find FavoriteById object"), 0u) << log.Text();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetItem("favorite").get(), second->GetItem("favorite").get());
    EXPECT_EQ(Str(first->GetClassName()), "HaldenVod");
    tm::CStringA title;
    EXPECT_TRUE(first->FindStringId("title", title));
    EXPECT_EQ(Str(title), "Film");

    first->FindFunctor("favorite:AddToFavorites")();
    kit.network->Answer(201, "{}");
    int32_t isFavorite = 0;
    EXPECT_TRUE(second->FindInt("favorite:IsFavorite", isFavorite));
    EXPECT_EQ(isFavorite, 1);

    // Radio stations: "Number" and "FavoritesFirst"; class name and type of the film wrapper.
    const struct {
        const char* item;
        bool favorite;
        int32_t number, first;
    } rows[] = {
        {R"({"id":"r1"})", false, 0, 0},
        {R"({"id":"r2"})", true, 0, INT32_MIN},
        {R"({"id":"r3","number":"3"})", true, 3, 0},
        {R"({"id":"r4","number":"1"})", true, 1, -1},
        {R"({"id":"r5","number":" 42x"})", false, 42, 42},
        {R"({"id":"r6","number":"abc"})", false, 0, 0},
        {R"({"id":"r7","number":7})", false, 0, 0},  // not a text
    };
    // "number" has to be a text: blanks before the digits and letters after them are passed over,
    // so " 42x" gives 42, while "abc", a bare 7 or no number give 0. FavoritesFirst works on that
    // result, so a favourite without a number gives INT32_MIN.
    for (const auto& row : rows) {
        const auto audio = orb::HaldenAudio::Create(JsonAnswer(row.item), list);
        ASSERT_TRUE(audio);
        static_cast<orb::HaldenFavorite*>(audio->GetItem("favorite").get())->SetFavoriteState(row.favorite);
        EXPECT_EQ(audio->GetInt("Number"), row.number) << row.item;
        EXPECT_EQ(audio->GetInt("FavoritesFirst"), row.first) << row.item;
        EXPECT_EQ(Str(audio->GetClassName()), "HaldenVod");
        EXPECT_EQ(static_cast<const tm::SceneDataProvider&>(*audio).GetType(), tm::TypeOf<orb::HaldenVod>());
    }
    const auto film3 = orb::HaldenVod::Create(film, list);
    EXPECT_FALSE(film3->GetInt("Number", isFavorite)) << "films answer no own number";
}

}  // namespace
}  // namespace mirel
