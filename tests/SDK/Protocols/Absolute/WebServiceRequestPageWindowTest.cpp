// The page window over a paged template: which pages it asks for, how answers
// become one run of chunks, cyclic lists, removal and the walk over the items.

#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "Protocols/Absolute/WebServiceRequestPageWindow.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PagedWebService.h"
#include "TestSupport/TemplateKit.h"

#include <array>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel {
namespace {

using orb::WebServiceRequestPageWindow;
using Sent = PagedWebService::Sent;
using PageKind = PagedWebService::PageKind;
using Changes = std::array<int32_t, 4>;

// Logged when a requested offset lies too far from the loaded run to extend it, so that the window
// has to jump.
constexpr const char* kJumpWarning = "W: WebServiceRequestPageWindow: Incorrect usage, use bigger preload chunks";

// Drives one page window over a scripted paged service. Requests wait in the service until the
// test answers or fails them, so the state between sending and answering can be checked. The
// vectors service.sent and changes record what went out and what the listener heard.
class PageWindowTest : public ::testing::Test {
protected:
    // A new window; what earlier windows sent and heard is forgotten.
    void Make(bool cyclic, int32_t pageSize = 20) {
        // The service and the record outlive a single window, so loops that call Make for each row
        // need both emptied.
        service.sent.clear();
        changes.clear();
        // The string "1" makes the window cyclic; "0" does not.
        window = tm::dynamic_pointer_cast<WebServiceRequestPageWindow>(provider->CreateDataWindow(cyclic ? "1" : "0"));
        ASSERT_TRUE(window);
        window->SetWindow(pageSize, 10, -1);
        // Each change is stored as old first, old last, new first, new last. An empty range reads
        // 0, -1.
        window->SetChangedCallback(tm::MakeStaticFunction<void, tm::SceneDataWindow::Changes>(
            [this](tm::SceneDataWindow::Changes c) { changes.push_back({c.oldFirst, c.oldLast, c.newFirst, c.newLast}); }));
    }

    // A window holding `count` items from `first` of `total`, loaded by one jump.
    void MakeLoaded(bool cyclic, int32_t total, int32_t first, int32_t count, PageKind kind = PageKind::Removable) {
        // The page size is set to the count so that a single request brings the whole run,
        // whatever its length. It returns to 20 afterwards, so the requests a test makes next use
        // the usual size.
        Make(cyclic, count);
        window->RequestOffset(first);
        ASSERT_TRUE(service.Answer(total, kind));
        window->SetWindow(20, 10, -1);
        // Forgets the loading itself, which leaves a test with just the traffic and changes it
        // causes.
        service.sent.clear();
        changes.clear();
    }

    // Sends LoadNext and answers it, `pages` times.
    void LoadNextPages(int pages, int32_t total, PageKind kind = PageKind::Removable) {
        for (int i = 0; i < pages; ++i) {
            // A fatal check leaves this helper but not the calling test, which goes on with fewer
            // pages loaded.
            ASSERT_EQ(window->LoadNext(), 0);
            ASSERT_TRUE(service.Answer(total, kind));
        }
    }

    // Both ends are included: twenty items from 0 give 0 and 19.
    std::pair<int32_t, int32_t> Range() const { return window->GetLoadedRange(); }

    // The "Id" of every item the window's iterator walks.
    std::vector<int> Ids() const {
        std::vector<int> ids;
        const tm::shared_ptr<tm::SceneDataIterator> items = window->CreateIterator();
        // A window without an iterator yields an empty list.
        if (!items) return ids;
        for (; items->IsValid(); items->Next()) ids.push_back(tm::ParseInt(items->GetItem("")->GetStringId("Id")));
        return ids;
    }

    // Includes both ends; Sequence(40, 44) has five ids.
    static std::vector<int> Sequence(int from, int to) {
        std::vector<int> ids;
        for (int i = from; i <= to; ++i) ids.push_back(i);
        return ids;
    }

    // Declared before the provider, whose initialiser uses it. Members are destroyed in reverse,
    // so the window and the provider go before the service.
    PagedWebService service;
    tm::shared_ptr<orb::WebServiceRequestPageProvider> provider = service.MakePageProvider();
    tm::shared_ptr<WebServiceRequestPageWindow> window;
    std::vector<Changes> changes;
};

TEST_F(PageWindowTest, PagesLoadOnToTheEndWithTheTokenAlways) {
    // The provider is told that no token is needed, yet the third field of each Sent entry below
    // is still true.
    provider->SetAuthRequired(0);
    Make(false);
    EXPECT_EQ(window->RequestOffset(0), 0);
    EXPECT_TRUE(window->IsLoading());
    // An entry is the offset, the number of items and whether the token went along.
    EXPECT_EQ(service.sent, (std::vector<Sent>{{0, 20, true}}));
    ASSERT_TRUE(service.Answer(45));
    EXPECT_FALSE(window->IsLoading());
    EXPECT_EQ(Range(), std::make_pair(0, 19));
    EXPECT_EQ(window->GetTotalSize(), 45);
    // Before the first page the range is empty, hence 0, -1 as the old one.
    EXPECT_EQ(changes, (std::vector<Changes>{{0, -1, 0, 19}}));
    EXPECT_FALSE(window->IsComplete());

    LoadNextPages(2, 45);
    // The last page is cut to what the total leaves: 45 - 40 = 5.
    EXPECT_EQ(service.sent, (std::vector<Sent>{{0, 20, true}, {20, 20, true}, {40, 5, true}}));
    // The answer 2 means there is nothing left to load, and no request follows.
    EXPECT_EQ(window->LoadNext(), 2);
    EXPECT_EQ(service.sent.size(), 3u);
    EXPECT_EQ(Range(), std::make_pair(0, 44));
    EXPECT_TRUE(window->IsComplete());
    EXPECT_EQ(window->GetChunks().size(), 3u);
    EXPECT_EQ(Ids(), Sequence(0, 44));
    // The pages went out by the paged route alone.
    EXPECT_EQ(service.plainRequests, 0);
}

// What RequestOffset, LoadNext and LoadPrevious answer and send around a
// loaded run, with the page size 20 and the preload distance 10.
TEST_F(PageWindowTest, RequestArithmetic) {
    enum Op { Offset, Next, Previous };
    // Result 0 means a request was sent or one is already under way, 1 that the offset is loaded,
    // 2 that there is nothing more to load. With 0 to 19 loaded, 25 lies within the preload
    // distance of 10, so the next page from 20 is asked for. 40 is too far, so the window jumps
    // there, warns, and asks for a full 20 although the list ends at 44; LoadNext would have cut
    // it to 5. On the cyclic list the page before 0 would start at -20, which wraps to 80.
    const struct Row {
        const char* name;
        bool cyclic;
        int32_t total, first, count;  // the loaded run
        bool pending;                 // a LoadNext is in flight
        Op op;
        int32_t index;
        int result;
        std::vector<Sent> sent;
        bool warns;
    } rows[] = {
        {"loaded", false, 45, 0, 20, false, Offset, 18, 1, {}, false},
        {"everything loaded", false, 20, 0, 20, false, Offset, 5, 2, {}, false},
        {"near the end", false, 45, 0, 20, false, Offset, 25, 0, {{20, 20, true}}, false},
        {"near the start", false, 45, 20, 20, false, Offset, 15, 0, {{0, 20, true}}, false},
        {"far: a jump", false, 45, 0, 20, false, Offset, 40, 0, {{40, 20, true}}, true},
        {"while loading", false, 45, 0, 20, true, Offset, 30, 0, {}, false},
        {"next while loading", false, 45, 0, 20, true, Next, 0, 0, {}, false},
        {"previous cut at 0", false, 45, 10, 20, false, Previous, 0, 0, {{0, 10, true}}, false},
        {"nothing before 0", false, 45, 0, 20, false, Previous, 0, 2, {}, false},
        {"the rest", false, 45, 0, 40, false, Next, 0, 0, {{40, 5, true}}, false},
        {"cyclic previous wraps", true, 100, 0, 20, false, Previous, 0, 0, {{80, 20, true}}, false},
        {"cyclic next", true, 100, 0, 20, false, Next, 0, 0, {{20, 20, true}}, false},
        {"cyclic all loaded", true, 30, 0, 30, false, Previous, 0, 2, {}, false},
        {"cyclic empty list", true, 0, 0, 20, false, Offset, 3, 0, {}, true},
        {"empty list", false, 0, 0, 20, false, Next, 0, 2, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeLoaded(row.cyclic, row.total, row.first, row.count);
        if (row.pending) {
            ASSERT_EQ(window->LoadNext(), 0);
            // Drops the pending request from the record, so the row shows that a second call sends
            // nothing while the first is open.
            service.sent.clear();
        }
        // Started after the run is loaded, so the check covers just the call under test.
        LogCapture log;
        const int result = row.op == Offset ? window->RequestOffset(row.index)
                           : row.op == Next ? window->LoadNext()
                                            : window->LoadPrevious();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(service.sent, row.sent);
        EXPECT_EQ(log.Contains(kJumpWarning), row.warns) << log.Text();
    }
}

TEST_F(PageWindowTest, PagesThatDoNotContinueTheRunReplaceIt) {
    // A far jump keeps what is loaded until its page arrives.
    MakeLoaded(false, 45, 0, 20);
    // The new page would leave a hole from 20 to 39. One run can't have a hole, so the page has to
    // replace what is there, but not before it has arrived.
    EXPECT_EQ(window->RequestOffset(40), 0);
    EXPECT_EQ(Range(), std::make_pair(0, 19));
    EXPECT_EQ(Ids(), Sequence(0, 19));
    ASSERT_TRUE(service.Answer(45));
    EXPECT_EQ(Range(), std::make_pair(40, 44));
    EXPECT_EQ(Ids(), Sequence(40, 44));
    // A single change covers both the loss of the old run and the new page; the listener sees no
    // empty state in between.
    EXPECT_EQ(changes, (std::vector<Changes>{{0, 19, 40, 44}}));

    // Another total: the list changed, the loaded pages go before the new one is added.
    MakeLoaded(false, 45, 0, 20);
    ASSERT_EQ(window->LoadNext(), 0);
    // The run had been loaded with a total of 45. The answer says 50, so the old positions can't
    // be relied on and just the new page, 20 to 39, remains.
    ASSERT_TRUE(service.Answer(50));
    EXPECT_EQ(window->GetTotalSize(), 50);
    EXPECT_EQ(Range(), std::make_pair(20, 39));
    EXPECT_EQ(window->GetChunks().size(), 1u);
    EXPECT_EQ(changes, (std::vector<Changes>{{0, 19, 20, 39}}));

    // A page overlapping the run would show items twice: it replaces the run.
    MakeLoaded(false, 45, 30, 10);
    // 15 lies 15 before the run's start at 30, beyond the preload distance, so this is a jump. Its
    // page covers 15 to 34 and would share 30 to 34 with the loaded 30 to 39.
    EXPECT_EQ(window->RequestOffset(15), 0);
    EXPECT_EQ(service.sent, (std::vector<Sent>{{15, 20, true}}));
    ASSERT_TRUE(service.Answer(45));
    EXPECT_EQ(Range(), std::make_pair(15, 34));
    EXPECT_EQ(Ids(), Sequence(15, 34));
}

TEST_F(PageWindowTest, CyclicPagesBeforeZeroHoldTheTailFirst) {
    MakeLoaded(true, 100, 0, 20);
    ASSERT_EQ(window->LoadPrevious(), 0);
    ASSERT_TRUE(service.Answer(100));
    // Positions before 0 stay negative in the range: -20 to -1 stand for the items 80 to 99, which
    // the walk therefore gives first.
    EXPECT_EQ(Range(), std::make_pair(-20, 19));
    std::vector<int> expected = Sequence(80, 99);
    for (int id : Sequence(0, 19)) expected.push_back(id);
    EXPECT_EQ(Ids(), expected);
    // -5 stands for 95, which is loaded.
    EXPECT_EQ(window->RequestOffset(-5), 1);

    // A first request before 0: the head from 0, then the tail, delivered as one page.
    const struct {
        int32_t total;
        std::vector<Sent> sent;
        std::pair<int32_t, int32_t> range;
        std::vector<int> ids;
    } rows[] = {
        {100, {{0, 5, true}, {95, 5, true}}, {-5, 4}, {95, 96, 97, 98, 99, 0, 1, 2, 3, 4}},
        // Shorter than the range: the tail reaches back only as far as the list is long.
        {8, {{0, 5, true}, {5, 3, true}}, {-3, 4}, {5, 6, 7, 0, 1, 2, 3, 4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.total);
        Make(true, 10);
        EXPECT_EQ(window->RequestOffset(-5), 0);
        ASSERT_TRUE(service.Answer(row.total));
        // The head alone is not announced. The listener hears once, when the tail has come too and
        // the range is whole.
        EXPECT_TRUE(changes.empty());
        ASSERT_TRUE(service.Answer(row.total));
        EXPECT_EQ(service.sent, row.sent);
        EXPECT_EQ(Range(), row.range);
        EXPECT_EQ(window->GetTotalSize(), row.total);
        EXPECT_EQ(changes, (std::vector<Changes>{{0, -1, row.range.first, row.range.second}}));
        EXPECT_EQ(Ids(), row.ids);
    }

    // An empty cyclic list has no positions to wrap onto: nothing goes out.
    MakeLoaded(true, 0, 0, 20);
    // False tells the caller that no request was made, for offsets on either side of 0.
    EXPECT_FALSE(window->RequestRange(-3, 10));
    EXPECT_FALSE(window->RequestRange(3, 10));
    EXPECT_TRUE(service.sent.empty());
}

TEST_F(PageWindowTest, RemovingAnItemMovesTheLaterChunksDown) {
    // A removable page can take an item out of its own list; a plain one can't, so the window
    // builds a new list for that chunk. The outcome must be the same for both, apart from the
    // provider's identity.
    for (const PageKind kind : {PageKind::Removable, PageKind::Plain}) {
        SCOPED_TRACE(kind == PageKind::Removable ? "through the list's functor" : "through a rebuilt list");
        MakeLoaded(false, 45, 0, 20, kind);
        LoadNextPages(2, 45, kind);
        changes.clear();
        // Holding the pointer keeps the old list alive, so a rebuilt one can't land at the same
        // address and pass for it.
        const tm::shared_ptr<tm::SceneDataProvider> second = window->GetChunks()[1].provider;

        // 39 is the last item of the second chunk, 20 to 39. That chunk shrinks to 19 items, and
        // the third moves from 40 to 39 so that the run stays without a hole.
        EXPECT_TRUE(window->RemoveByIndex(39));
        EXPECT_EQ(window->GetTotalSize(), 44);
        ASSERT_EQ(window->GetChunks().size(), 3u);
        EXPECT_EQ(window->GetChunks()[1].offset, 20);
        EXPECT_EQ(window->GetChunks()[1].count, 19);
        EXPECT_EQ(window->GetChunks()[2].offset, 39);
        EXPECT_EQ(Range(), std::make_pair(0, 43));
        EXPECT_EQ(changes, (std::vector<Changes>{{0, 44, 0, 43}}));
        EXPECT_EQ(window->GetChunks()[1].provider.get() == second.get(), kind == PageKind::Removable);
        std::vector<int> expected = Sequence(0, 38);
        // The ids belong to the items and don't shift with the positions: 39 is missing, and 40
        // now stands at position 39.
        for (int id : Sequence(40, 44)) expected.push_back(id);
        EXPECT_EQ(Ids(), expected);
        // The total fell along with the run, so the list still counts as fully loaded.
        EXPECT_TRUE(window->IsComplete());
    }

    // An index in no chunk changes nothing.
    MakeLoaded(false, 45, 0, 20);
    EXPECT_FALSE(window->RemoveByIndex(30));
    EXPECT_EQ(window->GetTotalSize(), 45);
    EXPECT_EQ(Range(), std::make_pair(0, 19));
    EXPECT_TRUE(changes.empty());
}

TEST_F(PageWindowTest, ChunkIteratorSpansTheChunksAndStopsAtAGap) {
    MakeLoaded(false, 45, 0, 20);
    LoadNextPages(1, 45);
    const tm::shared_ptr<tm::SceneDataIterator> items = window->CreateIterator();
    ASSERT_TRUE(items);
    EXPECT_EQ(std::string(items->GetClassName().Ptr(), size_t(items->GetClassName().Length())), "ChunkIterator");
    // Counts the loaded items, 20 + 20, not the total of 45.
    EXPECT_EQ(items->Size(), 40);
    // Position 25 is the sixth item of the second chunk, so seeking has to cross from one page's
    // list to the next.
    EXPECT_TRUE(items->Seek(25));
    EXPECT_EQ(items->GetItem("")->GetStringId("Id"), tm::CStringA("25"));
    EXPECT_TRUE(items->Seek(0));
    EXPECT_EQ(items->GetItem("")->GetStringId("Id"), tm::CStringA("0"));
    // A seek past the last loaded item fails and leaves the iterator invalid, so it gives no item.
    EXPECT_FALSE(items->Seek(40));
    EXPECT_FALSE(items->IsValid());
    EXPECT_FALSE(items->GetItem(""));
    EXPECT_FALSE(items->Seek(-1));

    // The first page's list loses an item behind the window's back: its chunk
    // now ends early, and the walk stops there instead of running on.
    const tm::Functor remove = window->GetChunks()[0].provider->GetFunctor("RemoveByIndex:5");
    ASSERT_TRUE(remove);
    remove();
    std::vector<int> expected = Sequence(0, 4);
    // The walk reaches 19 and finds no item at the chunk's last position. It ends there, so the
    // ids 20 to 39 of the second chunk don't appear.
    for (int id : Sequence(6, 19)) expected.push_back(id);
    EXPECT_EQ(Ids(), expected);

    // No iterator without a positive total.
    MakeLoaded(false, 0, 0, 20);
    // A total of 0 is an answer; the fresh window below has had none. Neither gives an iterator.
    EXPECT_EQ(window->GetTotalSize(), 0);
    EXPECT_FALSE(window->CreateIterator());
    Make(false);
    EXPECT_FALSE(window->CreateIterator());
}

TEST_F(PageWindowTest, FailuresAndBadAnswers) {
    // The first request failing reports an empty range.
    Make(false);
    EXPECT_EQ(window->GetPageSize(), 20);
    window->RequestOffset(0);
    ASSERT_TRUE(service.Fail(500));
    EXPECT_FALSE(window->IsLoading());
    // Old and new are both empty, yet the change is sent, so a listener waiting for the first page
    // learns that the loading has ended.
    EXPECT_EQ(changes, (std::vector<Changes>{{0, -1, 0, -1}}));
    // -1 marks a total that isn't known yet, as distinct from the 0 of an empty list.
    EXPECT_EQ(window->GetTotalSize(), -1);

    // A later failure keeps the pages and says nothing.
    MakeLoaded(false, 45, 0, 20);
    ASSERT_EQ(window->LoadNext(), 0);
    // With pages already loaded there is nothing new to tell, so the range stays and the listener
    // isn't called.
    ASSERT_TRUE(service.Fail(500));
    EXPECT_FALSE(window->IsLoading());
    EXPECT_EQ(Range(), std::make_pair(0, 19));
    EXPECT_TRUE(changes.empty());

    // A page without its total, or without items, fails: nothing is added.
    auto itemsOnly = tm::data_provider::ElementsArray::Create();
    itemsOnly->m_Elements.push_back(PagedWebService::Item(0));
    auto totalOnly = tm::make_shared<tm::data_provider::AbsoluteDataProvider>(tm::TDesC8("Totals"));
    totalOnly->m_Values[tm::CStringA("Total")] = tm::variant(3);
    const struct {
        const char* name;
        tm::shared_ptr<tm::SceneDataProvider> answer;
        const char* line;
    } rows[] = {
        {"no total", itemsOnly, "W: WebServiceRequestPageWindow: Total not found!"},
        {"null", nullptr, "W: WebServiceRequestPageWindow: Total not found!"},
        {"no items", totalOnly, "W: WebServiceRequestPageWindow: Items not found!"},
    };
    for (const auto& row : rows) {
        // Both kinds of window must treat a bad answer like a failed first request: one warning,
        // no chunk, an unknown total and the empty change.
        for (bool cyclic : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (cyclic ? ", cyclic" : ""));
            Make(cyclic);
            LogCapture log;
            window->RequestOffset(0);
            ASSERT_TRUE(service.AnswerWith(row.answer));
            EXPECT_EQ(log.Lines(), std::vector<std::string>{row.line});
            EXPECT_FALSE(window->IsLoading());
            EXPECT_EQ(window->GetTotalSize(), -1);
            EXPECT_TRUE(window->GetChunks().empty());
            EXPECT_EQ(changes, (std::vector<Changes>{{0, -1, 0, -1}}));
        }
    }

    // Cancelling drops the request: its answer never arrives.
    Make(false);
    window->RequestOffset(0);
    window->CancelLoading();
    EXPECT_FALSE(window->IsLoading());
    // False because no request is waiting any more, so the cancelled page can't reach the window
    // later.
    EXPECT_FALSE(service.Answer(45));
    EXPECT_TRUE(changes.empty());
}

TEST_F(PageWindowTest, SettingsAndTheProvidersWindows) {
    window = tm::dynamic_pointer_cast<WebServiceRequestPageWindow>(provider->CreateDataWindow(""));
    ASSERT_TRUE(window);
    // These are the values before SetWindow is called, and the request below uses this page size.
    EXPECT_EQ(window->GetPageSize(), 10);
    EXPECT_EQ(window->GetPreloadDistance(), 10);
    window->RequestOffset(0);
    EXPECT_EQ(service.sent, (std::vector<Sent>{{0, 10, true}}));
    // A page size of -1 selects 20, which differs from the initial 10. The preload distance is
    // taken as given.
    window->SetWindow(-1, 4, -1);
    EXPECT_EQ(window->GetPageSize(), 20);
    EXPECT_EQ(window->GetPreloadDistance(), 4);

    // Just the exact text "1" makes a cyclic window; "yes" does not. Each call returns a new
    // window that refers to the same provider.
    for (const char* name : {"", "0", "1", "yes"}) {
        SCOPED_TRACE(name);
        auto made = tm::dynamic_pointer_cast<WebServiceRequestPageWindow>(provider->CreateDataWindow(name));
        ASSERT_TRUE(made);
        EXPECT_NE(made.get(), window.get());
        EXPECT_EQ(made->GetProvider().get(), provider.get());
        EXPECT_EQ(made->IsCyclic(), std::string(name) == "1");
    }
    // Uniforms go into the parameters before each page.
    auto uniform = tm::make_shared<orb::WebServiceRequestProvider::UniformParameter>();
    uniform->Name = "genre";
    uniform->Value = "7";
    uniform->Dst = "genre_id";
    provider->m_Uniforms.push_back(uniform);
    // The parameter starts as "1". The uniform names it as its destination, so requesting a page
    // overwrites it with "7".
    provider->AddParameter("genre_id", "1");
    Make(false);
    window->RequestOffset(0);
    EXPECT_EQ(provider->m_Parameters[0]->Value, tm::CStringA("7"));
}

// The film list's road through the real service: a registry's paged template
// with its total in the pagination record, sent with the token although the
// template says it needs none.
TEST(PageWindowOverTheServiceTest, RegistryTemplatePagesThroughTheBackEnd) {
    TemplateKit t;
    // The template carries a fixed genre parameter and names "total" as the field to read the
    // total from. AuthRequired is "0", yet the token is expected in the address below.
    t.Start(R"(<Requests>
        <WebServiceRequestPage Name="Movies" RequestId="v1/movies.json" MessageType="get" ResponseType="movies"
            TotalId="total" AuthRequired="0"><Native><Parameter Name="genre" Value="7"/></Native>
        </WebServiceRequestPage></Requests>)");
    const auto provider = t.Registry().GetRequest("Movies");
    ASSERT_TRUE(provider);
    const auto window = tm::dynamic_pointer_cast<WebServiceRequestPageWindow>(provider->CreateDataWindow("0"));
    ASSERT_TRUE(window);
    // Pages of two over a list of three, so the second request has to be cut.
    window->SetWindow(2, 10, -1);
    EXPECT_EQ(window->RequestOffset(0), 0);
    EXPECT_EQ(t.Path(), "v1/movies.json");
    // The window adds its limit and offset next to the template's own parameter, which must
    // survive.
    EXPECT_EQ(t.Arguments(), (std::map<std::string, std::vector<std::string>>{
                                 {"genre", {"7"}}, {"page[limit]", {"2"}}, {"page[offset]", {"0"}}}));
    EXPECT_NE(t.Sent().url.find("access_token=tok"), std::string::npos);

    // "count" is the size of this page and "total" that of the list; the window must take the
    // latter, 3.
    t.kit.network->Answer(200, R"({"data":[{"id":"m1","title":"One"},{"id":"m2","title":"Two"}],
                                   "meta":{"pagination":{"count":2,"total":3}}})");
    EXPECT_EQ(window->GetTotalSize(), 3);
    EXPECT_EQ(window->GetLoadedRange(), std::make_pair(0, 1));
    EXPECT_EQ(window->LoadNext(), 0);
    // The next page starts behind the two loaded items, and 3 - 2 = 1 is left to ask for.
    EXPECT_EQ(t.Arguments()["page[offset]"], std::vector<std::string>{"2"});
    EXPECT_EQ(t.Arguments()["page[limit]"], std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace mirel
