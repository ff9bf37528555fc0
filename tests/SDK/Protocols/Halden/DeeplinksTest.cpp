/*
 * Runs the service's DeeplinkFunctor command on many links and compares the text of the calls that
 * reach the fake application's data source. The fixture makes a new service for each test; Open
 * empties the source's record, fetches the functor for one link, runs it and returns what was
 * recorded, and Check holds that against one expected call or none. One table covers links that
 * become menu or web view calls, another covers links refused with a warning. The last test runs a
 * functor after the application has been released.
 */
#include "Protocols/Halden/HaldenService.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// Ends inside the menu_id argument, so each row supplies the id and the closing brackets. "TV))"
// closes menu_id and then the outer list; "kids):(collection_id:3))" closes menu_id, adds a second
// argument and then closes the list.
constexpr const char* kMain = "RunMenu:Menu:MainMenu.xml::((InitialCall:FocusCustomMenu):(menu_id:";

struct Row {
    const char* argument;  // after "DeeplinkFunctor:"
    std::string call;      // empty: nothing is called
};

class DeeplinksTest : public ::testing::Test {
protected:
    void SetUp() override { service = kit.Create(); }

    // The calls the application's data source heard for one deep link.
    std::vector<std::string> Open(const std::string& argument) {
        // The record belongs to the kit and outlives a single link, so without this a row would
        // also see the calls of the rows before it.
        kit.application->source->calls.clear();
        const tm::Functor functor = service->GetFunctor(("DeeplinkFunctor:" + argument).c_str());
        // An assertion that returns early cannot be used in a function with a result, so the
        // failure is noted here and the next line guards the call.
        EXPECT_TRUE(functor) << argument;
        if (functor) functor();
        return kit.application->source->calls;
    }
    void Check(const Row& row) {
        // An empty call becomes an empty list, not a list holding one empty string. Comparing
        // whole lists also catches a second, unexpected call.
        const std::vector<std::string> expected =
            row.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.call};
        EXPECT_EQ(Open(row.argument), expected) << row.argument;
    }

    // Declared before the service, so the service is destroyed first, while the kit it was made
    // from still exists.
    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
};

TEST_F(DeeplinksTest, EachRuleMakesItsMenuCall) {
    const std::string main(kMain);
    // Some rows mark edges. "channelsX" still opens the TV menu, and autoplay leaves no trace in
    // the call. "collections/12" uses PushMenu although the link was given with RunMenu. Only
    // lower-case "now" and "today" drop the date; "Today" is passed on as current_time. A section
    // without a menu of its own, such as "kids/3", becomes the menu_id with 3 as collection_id, or
    // 0 when no number follows.
    const Row rows[] = {
        {"RunMenu:x://channels/5/program_event/77", "RunMenu:Menu:PlayerMenu.xml::((ChannelId:5):(EpgEventId:77))"},
        {"RunMenu:x://channels/5?autoplay=true", "RunMenu:Menu:PlayerMenu.xml::((ChannelId:5))"},
        {"RunMenu:x://channels/5?autoplay=true?autoplay=true", "RunMenu:Menu:PlayerMenu.xml::((ChannelId:5))"},
        {"RunMenu:x://channels", main + "TV))"},
        {"RunMenu:x://channelsX", main + "TV))"},
        {"(PushMenu):x://movies/m1", "PushMenu:Menu:MovieDescriptionMenu.xml::((MovieId:m1))"},
        {"RunMenu:x://movies", main + "Movies))"},
        {"RunMenu:x://series/s1", "RunMenu:Menu:SeriesDescriptionMenu.xml::((SeriesId:s1))"},
        {"RunMenu:x://series", main + "Series))"},
        {"RunMenu:x://matches/9", "RunMenu:Menu:MatchMenu.xml::((MatchId:9))"},
        {"RunMenu:x://matches", main + "matches):(collection_id:0))"},
        {"RunMenu:x://collections/12",
         "PushMenu:Menu:FullCollectionMenu.xml::((Source:CollectionItems:(id:12)):(CollectionId:12))"},
        {"RunMenu:x://collections", main + "MyORBTV):(collection_id:0))"},
        {"RunMenu:x://subscribe", main + "Subscriptions):(focus_product_id:first))"},
        {"RunMenu:x://products", main + "Subscriptions):(focus_product_id:first))"},
        {"RunMenu:x://products/p1", main + "Subscriptions):(focus_product_id:p1))"},
        {"RunMenu:x://promo_codes/C1", "RunMenu:Menu:PromoMenu.xml::((promocode:C1))"},
        {"RunMenu:x://promo_codes", main + "promo_codes):(collection_id:0))"},
        {"RunMenu:x://promo?promo_code=Z9", "RunMenu:Menu:PromoMenu.xml::((promocode:Z9))"},
        {"RunMenu:x://epg?date=now", "RunMenu:Menu:TVGuideFullMenu.xml"},
        {"RunMenu:x://epg?date=today", "RunMenu:Menu:TVGuideFullMenu.xml"},
        {"RunMenu:x://epg?date=123", "RunMenu:Menu:TVGuideFullMenu.xml::((current_time:123))"},
        {"RunMenu:x://epg?date=Today", "RunMenu:Menu:TVGuideFullMenu.xml::((current_time:Today))"},
        {"RunMenu:x://epg", main + "epg):(collection_id:0))"},
        {"RunMenu:x://kids/3", main + "kids):(collection_id:3))"},
        {"RunMenu:x://kids", main + "kids):(collection_id:0))"},
        {"RunMenu:https://a.test/p?q=1", "OpenWebViewMenu:https://a.test/p?q=1"},
        {"RunMenu:http://a.test", "OpenWebViewMenu:http://a.test"},
        {"RunMenu:tel:5", ""},
        {"RunMenu:nolink", ""},
        {"RunMenu", ""},
    };
    for (const Row& row : rows) Check(row);
}

// Outside links may not add menu arguments: a value with a bracket, a blank or
// a control character calls nothing, and only http and https open the web view.
TEST_F(DeeplinksTest, LinksThatCouldAddMenuArgumentsCallNothing) {
    // In the first row the bracket would close ChannelId early and give ((ChannelId:5):(Evil:1)),
    // a second argument the menu would read as its own. The part column is the word the warning
    // uses for the refused piece.
    const struct {
        const char* argument;
        const char* part;
    } refused[] = {
        {"RunMenu:x://channels/5):(Evil:1", "id"},
        {"RunMenu:x://channels/5/program_event/7 7", "id"},
        {"RunMenu:x://collections/(12)", "collection"},
        {"RunMenu:x://promo_codes/a\tb", "promo code"},
        {"RunMenu:x://promo?promo_code=a)", "promo code"},
        {"RunMenu:x://epg?date=1\n2", "date"},
        {"RunMenu:x://a(b)/1", "section"},
        {"RunMenu:x://kids/3 4", "collection"},
    };
    for (const auto& row : refused) {
        // Made anew for each row and before the link is opened, so the comparison below proves
        // exactly one line for this link.
        LogCapture log;
        EXPECT_EQ(Open(row.argument), std::vector<std::string>{}) << row.argument;
        EXPECT_EQ(log.Lines(), std::vector<std::string>{std::string("W: HaldenService::OpenDeeplink: the link's ") +
                                                        row.part +
                                                        " holds a bracket, a blank or a control character; "
                                                        "nothing is opened"})
            << row.argument;
    }
    // A link that only begins with "http" is a product link of its own scheme.
    Check({"RunMenu:httpx://kids", std::string(kMain) + "kids):(collection_id:0))"});
    // "http:" without the two slashes counts neither as a web address nor as a product link.
    Check({"RunMenu:http:5", ""});
}

TEST_F(DeeplinksTest, NothingIsCalledOnceTheApplicationIsGone) {
    const tm::Functor functor = service->GetFunctor("DeeplinkFunctor:RunMenu:x://kids");
    // Held separately, so the record can still be read after the application has gone.
    const tm::shared_ptr<FakeApplication::Source> source = kit.application->source;
    // Released after the functor was made and before it runs: the functor has to cope with an
    // application that vanished in between.
    kit.application = nullptr;
    functor();
    EXPECT_TRUE(source->calls.empty());
}

}  // namespace
}  // namespace mirel
