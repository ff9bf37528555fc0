// Template answers converted by response type: the dispatcher, the catalogue
// lists and the failure of a converter that misses a required member.

#include "Core/Exception.h"
#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/JsonProvider.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenVod.h"
#include "Serialization/Json.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"
#include "TestSupport/TemplateKit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::SceneDataProvider;
using ProviderPtr = tm::shared_ptr<SceneDataProvider>;

// Copies by length, so text that is not ended by a zero byte is read correctly.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The result of FindInt is not checked; the value is therefore set to -1 first, so that a number
// that was not found does not read as uninitialised memory.
int32_t Int(const ProviderPtr& provider, const char* path) {
    int32_t value = -1;
    provider->FindInt(path, value);
    return value;
}

std::string ReadAnswer(const std::string& name) {
    // ctest sets MIREL_TEST_DATA; a direct run finds the answers beside the sources.
    const char* root = std::getenv("MIREL_TEST_DATA");
    // From tests/SDK/Protocols/Halden three steps up lead to tests, so a direct run reads
    // tests/data/HaldenAnswers. This relies on __FILE__ still naming a path that is valid from the
    // working directory.
    const std::filesystem::path data = root ? std::filesystem::path(root)
                                            : std::filesystem::path(__FILE__).parent_path() / "../../../data";
    std::ifstream file(data / "HaldenAnswers" / (name + ".json"));
    // An EXPECT, because ASSERT can be used only in functions returning void. If the file cannot
    // be opened its name is reported and the text returned is empty.
    EXPECT_TRUE(file) << name;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Returns a provider over the parsed root, the same kind of object the dispatcher receives for a
// real answer. A parse failure is reported here but does not stop the caller.
tm::shared_ptr<tm::data_provider::JsonProvider> Parse(const std::string& text) {
    tm::shared_ptr<json::JsonParser> parser = tm::make_shared<json::JsonParser>();
    EXPECT_TRUE(parser->Parse(tm::TDesC8(text.data(), int32_t(text.size()))));
    return tm::make_shared<tm::data_provider::JsonProvider>(parser->GetRoot());
}

// "<type>:<id>" of each item of a list ("More:<Total or NearestMatchesCount>" for a "More" entry).
std::vector<std::string> Describe(const ProviderPtr& list) {
    std::vector<std::string> out;
    if (!list) return out;
    for (auto items = list->GetItemsIterator(""); items && items->IsValid(); items->Next()) {
        const ProviderPtr item = items->GetItem("");
        tm::CStringA id;
        // Stops at the first member found: "id", then "Total", then "NearestMatchesCount". A
        // "More" entry of a preview therefore prints as "More:10", one of the nearest matches as
        // "More:3".
        if (!item->GetStringId("id", id) && !item->GetStringId("Total", id)) item->GetStringId("NearestMatchesCount", id);
        out.push_back(Str(item->GetType()) + ":" + Str(id));
    }
    return out;
}

// What the dispatcher handed over.
struct Outcome {
    // Counters and not flags, so that a second call of either function is noticed.
    int delivered = 0;
    int failed = 0;
    ProviderPtr result;
    tm::ErrorReason error;
};

// Feeds parsed answers straight to the service's dispatcher with no request involved, and records
// which of the two functions was called and with what.
class ResponseConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = kit.Create();
        // Loaded channels 5, 7 and 3: providers answering "id".
        auto channels = tm::data_provider::ElementsArray::Create();
        // The order matters to the tests: element 0 is channel 5 and element 2 is channel 3. It
        // also differs from the order in some answers, which shows which of the two orders a
        // result follows.
        for (const char* id : {"5", "7", "3"}) {
            auto channel = tm::make_shared<tm::data_provider::AbsoluteDataProvider>("Channel");
            channel->m_Values[tm::CStringA("id")] = tm::variant(tm::CStringA(id));
            channels->m_Elements.push_back(channel);
        }
        service->SetChannelList(channels);
    }

    // The functions write into a local variable by reference and it is returned right after the
    // call, so this helper works only because the dispatcher calls them before it returns. A
    // conversion that finished later would write to a dead object.
    Outcome Convert(const char* type, const tm::shared_ptr<tm::data_provider::JsonProvider>& answer) {
        Outcome outcome;
        service->OnJsonRequestCompleteConvert(
            answer,
            tm::MakeStaticFunction<void, ProviderPtr>([&outcome](ProviderPtr result) {
                ++outcome.delivered;
                outcome.result = std::move(result);
            }),
            tm::MakeStaticFunction<void, tm::ErrorReason>([&outcome](tm::ErrorReason error) {
                ++outcome.failed;
                outcome.error = error;
            }),
            tm::CStringA(type));
        return outcome;
    }
    Outcome ConvertFile(const char* type, const std::string& file) { return Convert(type, Parse(ReadAnswer(file))); }

    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
};

// ---- Dispatcher ----

TEST_F(ResponseConversionTest, EmptyAndUnknownTypesDeliverTheAnswerItself) {
    const auto answer = Parse(ReadAnswer("channels"));
    {
        // The block ends this capture before the loop starts its own.
        LogCapture log;
        const Outcome empty = Convert("", answer);
        // Comparing pointers shows that the answer is handed over as the same object, not copied
        // or wrapped.
        EXPECT_EQ(empty.result.get(), answer.get());
        EXPECT_FALSE(log.ContainsText("Cannot convert response_type"));
    }
    // Type names are matched exactly: other capitals or a trailing blank make "channels" an
    // unknown type. That costs a warning and the conversion, but the answer is still delivered.
    for (const char* type : {"Channels", "CHANNELS", "channels ", "no_such_type"}) {
        LogCapture log;
        const Outcome outcome = Convert(type, answer);
        EXPECT_EQ(outcome.delivered, 1) << type;
        EXPECT_EQ(outcome.result.get(), answer.get()) << type;
        EXPECT_TRUE(log.Contains(std::string("W: Cannot convert response_type: ") + type)) << type;
    }
}

TEST_F(ResponseConversionTest, AsArrayAndSingleSeriesHandOverTheDataMember) {
    // The same answer is read in two ways: "as_array" gives a list holding the "data" member,
    // "single_series" gives the member itself.
    const Outcome array = ConvertFile("as_array", "single");
    EXPECT_EQ(Describe(array.result), std::vector<std::string>{"Series:s1"});
    const Outcome single = ConvertFile("single_series", "single");
    ASSERT_TRUE(single.result);
    // The class is the plain JSON provider although the type of the same entry reads "Series"
    // above. GetClassName tells how an entry was built, GetType what it presents itself as.
    EXPECT_EQ(Str(single.result->GetClassName()), "JsonProvider");
    EXPECT_EQ(Str(single.result->GetStringId("id")), "s1");
    // "as_array" of an answer without "data" is an empty list, still delivered.
    const Outcome none = Convert("as_array", Parse("{}"));
    EXPECT_EQ(none.delivered, 1);
    EXPECT_TRUE(Describe(none.result).empty());
}

// Both functions are empty, and the answer is one that ends in the failure function elsewhere.
// There is nothing to compare: the test passes if the call returns without throwing or crashing.
TEST_F(ResponseConversionTest, EmptySuccessFunctionIsIgnored) {
    service->OnJsonRequestCompleteConvert(Parse(ReadAnswer("channels_without_id")), {}, {}, "channels");
}

// ---- Channels ----

TEST_F(ResponseConversionTest, ChannelsAreTheLoadedOnesInAnswerOrder) {
    struct Case {
        const char* file;
        std::vector<std::string> channels;
        bool hasTotal;
    };
    // The second answer lists 7 before 5 while the loaded list has 5 first, so the order must come
    // from the answer.
    for (const Case& c : {Case{"channels", {"Channel:5", "Channel:7"}, true},
                          Case{"channels_no_meta", {"Channel:7", "Channel:5"}, false}}) {
        const Outcome outcome = ConvertFile("channels", c.file);
        ASSERT_EQ(outcome.delivered, 1) << c.file;
        EXPECT_EQ(Str(outcome.result->GetClassName()), "MixProvider") << c.file;
        EXPECT_EQ(Describe(outcome.result), c.channels) << c.file;
        int32_t total = 0;
        // A total is found only if the answer brought one. Without paging data the lookup itself
        // must fail, not succeed with zero.
        EXPECT_EQ(outcome.result->FindInt("total", total), c.hasTotal) << c.file;
        if (c.hasTotal) {
            EXPECT_EQ(total, 40);
        }
    }
    // The found channels are the loaded objects themselves.
    const Outcome outcome = ConvertFile("channels", "channels");
    auto items = outcome.result->GetItemsIterator("");
    // Pointer equality: the conversion looks up the loaded channel by id and does not build a new
    // one from the answer, so state held by the loaded object is seen through the list too.
    EXPECT_EQ(items->GetItem("").get(), service->GetChannelList()->m_Elements[0].get());
}

// A single channel that is not loaded counts as a success with an empty result, so a caller has to
// test the pointer. In lists such a channel is left out instead.
TEST_F(ResponseConversionTest, SingleChannelOfAnUnloadedIdIsEmpty) {
    const Outcome loaded = Convert("channel", Parse(R"({"id":"3"})"));
    EXPECT_EQ(loaded.result.get(), service->GetChannelList()->m_Elements[2].get());
    const Outcome unloaded = Convert("channel", Parse(R"({"id":"9"})"));
    EXPECT_EQ(unloaded.delivered, 1);
    EXPECT_FALSE(unloaded.result);
}

// A strict getter that finds nothing ends in the failure function, never in silence.
TEST_F(ResponseConversionTest, MissingRequiredMembersEndInTheFailureFunction) {
    struct Case {
        const char* type;
        std::string answer;
    };
    // Among the inline answers, one has a number where an entry object belongs, one a channel
    // without "id", one a collection entry without "object", and one a favourite whose resource
    // has no "object". One bad entry fails the whole answer; no partial list is delivered.
    for (const Case& c : {Case{"channels", ReadAnswer("channels_without_id")}, Case{"channels", R"({"data":[3]})"},
                          Case{"channel", R"({"name":"x"})"},
                          Case{"preview", ReadAnswer("preview_without_count")},
                          Case{"full_collection", ReadAnswer("preview_without_count")},
                          Case{"full_collection", R"({"data":[{"id":"1"}],"meta":{"pagination":{"count":1,"total":1}}})"},
                          Case{"full_collection",
                               R"({"data":[{"object":"favorite","resource":{"id":"1"}}],"meta":{"pagination":{"count":1,"total":1}}})"}}) {
        const Outcome outcome = Convert(c.type, Parse(c.answer));
        EXPECT_EQ(outcome.delivered, 0) << c.type << " " << c.answer;
        ASSERT_EQ(outcome.failed, 1) << c.type << " " << c.answer;
        // The same code and text as for an answer that is not valid JSON, so the caller cannot
        // tell the two causes apart.
        EXPECT_EQ(outcome.error.code, -1);
        EXPECT_EQ(RequestOutcome::Utf8(outcome.error.error), "Fail to parse response");
    }
}

// ---- Collections ----

TEST_F(ResponseConversionTest, PreviewShowsCountMinusOneEntriesAndMore) {
    // With count 4 and total 10 the preview keeps 4 - 1 = 3 entries and uses the fourth place for
    // "More", which carries the total 10. With a total of 4 all four entries fit and no "More" is
    // added, nor is it when the answer brings just two entries.
    struct Case {
        const char* file;
        std::vector<std::string> items;
    };
    for (const Case& c : {Case{"preview_4_10_six", {"Movie:m1", "Channel:5", "RadioStation:r1", "More:10"}},
                          Case{"preview_4_4_four", {"Episode:e1", "Episode:e2", "Episode:e3", "Episode:e4"}},
                          Case{"preview_4_10_two", {"Episode:e1", "Episode:e2"}}}) {
        const Outcome outcome = ConvertFile("preview", c.file);
        ASSERT_EQ(outcome.delivered, 1) << c.file;
        EXPECT_EQ(Describe(outcome.result), c.items) << c.file;
        // The count stays the answer's own 4, even where only two entries are listed.
        EXPECT_EQ(Int(outcome.result, "count"), 4) << c.file;
    }

    const Outcome six = ConvertFile("preview", "preview_4_10_six");
    ASSERT_TRUE(six.result);
    auto items = six.result->GetItemsIterator("");
    ASSERT_TRUE(items);
    // Entries are wrapped by their kind: the film at index 0 becomes a HaldenVod, and the radio
    // station at index 2 a HaldenAudio.
    EXPECT_TRUE(dynamic_cast<orb::HaldenVod*>(items->GetItem("").get()));
    items->Seek(2);
    EXPECT_TRUE(dynamic_cast<orb::HaldenAudio*>(items->GetItem("").get()));

    // Without paging data there is no count to cut the list by, so both collection types return
    // the answer object itself. That differs from paging data that lacks its count, which fails.
    const auto unpaged = Parse(R"({"data":[{"object":"movie","id":"m1"}]})");
    EXPECT_EQ(Convert("preview", unpaged).result.get(), unpaged.get());
    EXPECT_EQ(Convert("full_collection", unpaged).result.get(), unpaged.get());
}

TEST_F(ResponseConversionTest, FullCollectionResolvesFavouriteResources) {
    // Each favourite is replaced by the resource it points to, which is why the list shows Channel
    // and Movie entries: channels come from the loaded list, films are wrapped.
    const Outcome outcome = ConvertFile("full_collection", "collection_favorites");
    ASSERT_EQ(outcome.delivered, 1);
    // f2's channel 9 is not loaded: left out. f4 and f5 stay the favourite itself.
    EXPECT_EQ(Describe(outcome.result),
              (std::vector<std::string>{"Channel:7", "Movie:m2", "Favorite:f4", "Favorite:f5"}));
}

// ---- Films, series, radio ----

TEST_F(ResponseConversionTest, MoviesAndRadioWrapSeriesDoNot) {
    const Outcome movies = ConvertFile("movies", "movies");
    EXPECT_EQ(Str(movies.result->GetClassName()), "MixProvider");
    // The total is the number the answer reports, not the length of the list, which holds two
    // films.
    EXPECT_EQ(Int(movies.result, "total"), 8);
    std::vector<tm::shared_ptr<orb::HaldenFavorite>> favorites;
    for (auto items = movies.result->GetItemsIterator(""); items->IsValid(); items->Next()) {
        auto* film = dynamic_cast<orb::HaldenVod*>(items->GetItem("").get());
        // Asserted inside the loop because the next line dereferences the result of the cast,
        // which is null for an entry that was not wrapped.
        ASSERT_TRUE(film);
        favorites.push_back(film->GetFavorite());
    }
    ASSERT_EQ(favorites.size(), 2u);
    // A second answer's wrapper of m1 shares the favourite record.
    const Outcome again = ConvertFile("movie", "movies_single_m1");
    auto* film = dynamic_cast<orb::HaldenVod*>(again.result.get());
    ASSERT_TRUE(film);
    // Two wrappers made from two answers lead to one favourite record, so a change made through
    // one film object is visible through the other.
    EXPECT_EQ(film->GetFavorite().get(), favorites[0].get());

    const Outcome series = ConvertFile("series", "series");
    EXPECT_EQ(Str(series.result->GetClassName()), "ElementsArray");  // no pagination: the bare list
    EXPECT_EQ(Describe(series.result), (std::vector<std::string>{"Series:s1", "Series:s2"}));
    // Series entries are left as plain JSON providers, unlike films and radio stations.
    for (auto items = series.result->GetItemsIterator(""); items->IsValid(); items->Next())
        EXPECT_EQ(Str(items->GetItem("")->GetClassName()), "JsonProvider");

    const Outcome radio = ConvertFile("radio_stations", "radio_stations");
    auto items = radio.result->GetItemsIterator("");
    auto* station = dynamic_cast<orb::HaldenAudio*>(items->GetItem("").get());
    ASSERT_TRUE(station);
    // The wrapper answers "Number" itself, so templates can read it like the same member of a
    // channel.
    EXPECT_EQ(station->GetInt("Number"), 12);
}

// ---- Questions, watch history, nearest matches ----

TEST_F(ResponseConversionTest, QuestionsMarkTheFirstKeptEntry) {
    struct Case {
        const char* type;
        std::vector<std::string> items;
    };
    // The mark is set after filtering: "general_questions" drops q1, so q2 becomes the first,
    // while "questions" keeps q1 and marks that.
    for (const Case& c : {Case{"general_questions", {"Question.first:q2", "Question:q3"}},
                          Case{"questions", {"Question.first:q1", "Question:q2", "Question:q3"}}})
        EXPECT_EQ(Describe(ConvertFile(c.type, "questions").result), c.items) << c.type;
    // The entry that names platforms is dropped and the one without them is kept. The kept entry
    // has no "object", so its type falls back to "JsonProvider", with ".first" added.
    const Outcome two = Convert("general_questions",
                                Parse(R"({"data":[{"object":"question","id":"a","platforms":["tv"]},{"id":"b"}]})"));
    EXPECT_EQ(Describe(two.result), std::vector<std::string>{"JsonProvider.first:b"});
}

TEST_F(ResponseConversionTest, WatchHistoryMarksTheFirstOfEachUtcDay) {
    // The mark follows a change of day: w1 opens one day and w2 shares it, w4 opens the next and
    // w5 shares that. The suffix is ".First" here but ".first" for questions, and template names
    // have to match exactly.
    const Outcome outcome = ConvertFile("watch_history", "watch_history");
    EXPECT_EQ(Describe(outcome.result), (std::vector<std::string>{"WatchRecord.First:w1", "WatchRecord:w2",
                                                                  "WatchRecord.First:w4", "WatchRecord:w5"}));
    EXPECT_EQ(Int(outcome.result, "total"), 12);
    // An answer without "data" is an empty history and not a failure.
    const Outcome none = Convert("watch_history", Parse("{}"));
    EXPECT_EQ(none.delivered, 1);
    EXPECT_TRUE(Describe(none.result).empty());
}

// A plain function, so that its address can be given to SetWallClock. Mid-morning leaves room to
// step back three hours and still be on the same day.
int64_t FixedNow() { return 1'800'000'000 + 3600; }  // 2027-01-15 09:00 UTC

TEST_F(ResponseConversionTest, NearestMatchesTakeThreeFromTodayThenMore) {
    // Replaces the clock for the whole process, so it is put back at the end of the test. Only
    // EXPECT checks stand in between, which do not leave the function early.
    tm::SetWallClock(&FixedNow);
    const int64_t day = 86400;
    // Writes a start time as an offset in seconds from the fixed now, in the ISO form the
    // conversion reads.
    auto at = [&](int64_t offset) { return Str(tm::FormatIsoDateTime(tm::UtcTime(FixedNow() + offset))); };
    // Matches are chosen by day and not by hour: "today" started at 06:00, three hours before now,
    // and is kept, while "yesterday" is dropped. Entries with no start time or an empty one are
    // dropped too.
    const std::string answer = R"({"data":[{"id":"yesterday","starts_at":")" + at(-day) + R"("},)" +
                               R"({"id":"none"},{"id":"empty","starts_at":""},)" +
                               R"({"id":"today","starts_at":")" + at(-3 * 3600) + R"("},)" +
                               R"({"id":"tomorrow","starts_at":")" + at(day) + R"("},)" +
                               R"({"id":"in2","starts_at":")" + at(2 * day) + R"("},)" +
                               R"({"id":"in3","starts_at":")" + at(3 * day) + R"("}]})";
    const Outcome outcome = Convert("nearest_matches", Parse(answer));
    // Four entries qualify, but the list stops after three, so "in3" is left out. The 3 in
    // "More:3" is the number of matches listed, not the four that qualified.
    EXPECT_EQ(Describe(outcome.result), (std::vector<std::string>{"JsonProvider:today", "JsonProvider:tomorrow",
                                                                  "JsonProvider:in2", "More:3"}));
    auto items = outcome.result->GetItemsIterator("");
    items->Seek(3);
    EXPECT_EQ(Str(items->GetItem("")->GetStringId("Hint")), "All matches");
    // "More" is added even when there are no matches, so the list always has its last entry; its
    // count is then 0.
    EXPECT_EQ(Describe(Convert("nearest_matches", Parse("{}")).result), std::vector<std::string>{"More:0"});
    tm::SetWallClock(nullptr);
}

// ---- Commerce ----

TEST_F(ResponseConversionTest, CommerceEntriesAreTypedForTheirTemplates) {
    // The type built for each entry selects how a template shows it, so status or kind is made
    // part of the name, as in "Subscription.trial" or "Purchase.Movie".
    struct Case {
        const char* type;
        std::vector<std::string> items;
    };
    for (const Case& c :
         {Case{"featured_products", {"ProductFeatured:p1", "ProductFeatured:p2", "ProductFeaturedCompact:p3"}},
          Case{"subscriptions",
               {"Subscription.hold:s1", "Subscription.trial:s2", "PendingSubscription:s3", "Subscription:s5"}},
          Case{"cards", {"JsonProvider:c1"}},
          Case{"purchases", {"Purchase.Movie:u1", "Purchase.JsonProvider:u2"}}})
        EXPECT_EQ(Describe(ConvertFile(c.type, c.type).result), c.items) << c.type;
    // Again the answer's own total: three purchases are reported although two are listed.
    EXPECT_EQ(Int(ConvertFile("purchases", "purchases").result, "total"), 3);
    // Cards are the plain entries.
    auto cards = ConvertFile("cards", "cards").result->GetItemsIterator("");
    EXPECT_EQ(Str(cards->GetItem("")->GetClassName()), "JsonProvider");
    // A subscription without "status" or a card without "type" fails the answer.
    EXPECT_EQ(Convert("subscriptions", Parse(R"({"data":[{"id":"s"}]})")).failed, 1);
    // Cards stay unwrapped, but "type" is still required while converting, so one card without it
    // fails the whole list.
    EXPECT_EQ(Convert("cards", Parse(R"({"data":[{"id":"c"}]})")).failed, 1);
}

TEST_F(ResponseConversionTest, PromoPlansAnswerTheirProduct) {
    const ProviderPtr plans = ConvertFile("promo_plans", "promo_plans").result;
    // A plan hands questions such as "product_name" on to its product, so a template can read both
    // from one entry.
    EXPECT_EQ(Describe(plans), (std::vector<std::string>{"PromoPlan:plan1", "PromoPlan:plan2", "PromoPlan:plan4"}));
    // plan2 answers its own "product_id" first; a numeric product id reads as empty.
    struct Expected {
        const char* productId;
        const char* productName;
    };
    // One row for each listed plan, in order: plan1 gets the id from its product, plan2 has its
    // own id but still the product's name, and plan4 belongs to the product whose id is a number.
    const Expected expected[] = {{"prod1", "Gold (HD): plus"}, {"own", "Gold (HD): plus"}, {"", "Numeric"}};
    auto items = plans->GetItemsIterator("");
    for (const Expected& e : expected) {
        ASSERT_TRUE(items->IsValid());
        const ProviderPtr plan = items->GetItem("");
        // Starts with a text no plan has, so that the empty id expected for plan4 proves that the
        // call wrote it and did not merely leave the variable alone.
        tm::CStringA id("unset");
        EXPECT_TRUE(plan->GetStringId("product_id", id));
        EXPECT_EQ(Str(id), e.productId);
        EXPECT_EQ(Str(plan->GetStringId("product_name")), e.productName);
        items->Next();
    }
}

// ---- Main menu ----

class MainMenuTest : public ResponseConversionTest {
protected:
    // Skin templates with these "Id"s; "$CurrentProfile:Kid" 0 (an adult) unless told.
    void Skin(std::vector<const char*> ids) {
        auto templates = tm::data_provider::ElementsArray::Create();
        for (const char* id : ids) {
            auto entry = tm::make_shared<tm::data_provider::AbsoluteDataProvider>("MenuItem");
            entry->m_Values[tm::CStringA("Id")] = tm::variant(tm::CStringA(id));
            templates->m_Elements.push_back(entry);
        }
        // Stored under the path by which the conversion asks the application for the skin's menu
        // entries.
        kit.application->source->items["$css:MainMenu"] = templates;
    }
    void Kid(int32_t kid) { kit.application->source->ints["$CurrentProfile:Kid"] = kid; }

    // "<Id>/<PageId>" of each entry.
    std::vector<std::string> Menu(const std::string& answer) {
        const Outcome outcome = Convert("main_menu", Parse(answer));
        EXPECT_EQ(outcome.delivered, 1);
        std::vector<std::string> out;
        // A null result was counted as delivered above, so this return is needed to keep the loop
        // from dereferencing it.
        if (!outcome.result) return out;
        for (auto items = outcome.result->GetItemsIterator(""); items->IsValid(); items->Next()) {
            const ProviderPtr entry = items->GetItem("");
            // Declared inside the loop, so an entry without a page id prints as "TV/" and cannot
            // show the page of the entry before it.
            tm::CStringA id;
            tm::CStringA page;
            entry->GetStringId("Id", id);
            entry->GetStringId("PageId", page);
            out.push_back(Str(id) + "/" + Str(page));
        }
        return out;
    }
    static std::string Items(const std::string& items) { return R"({"data":[)" + items + "]}"; }
};

// The "uid" decides how an item is shown. "tv" and "radio" take the skin's TV and Radio templates
// and carry no page. "main" has no template under that name: its uid becomes the Id and its id the
// page, giving "main/m1".
constexpr const char* kTv = R"({"id":"t1","uid":"tv","object":"section","name":"TV"})";
constexpr const char* kRadio = R"({"id":"r1","uid":"radio","object":"section","name":"Radio"})";
constexpr const char* kMain = R"({"id":"m1","uid":"main","object":"section","name":"Main"})";

TEST_F(MainMenuTest, ServerItemsThenTheSkinsFixedEntries) {
    // Radio stands here twice to show that it is listed once at most. MyORBTV and NavigationPage
    // do not appear in the menu under these names.
    Skin({"TV", "Radio", "MyORBTV", "Search", "Radio", "Account", "NavigationPage"});
    Kid(0);
    struct Case {
        std::string answer;
        std::vector<std::string> menu;
    };
    // Server items come first in their own order, then Radio, Search and Account from the skin.
    // Radio is added only if the server sent none: in the second case it follows main/m1. TV is
    // never added by itself, so the answer "{}" gives no TV.
    for (const Case& c : {
             Case{Items(std::string(kTv) + "," + kRadio + "," + kMain), {"TV/", "Radio/", "main/m1", "Search/", "Account/"}},
             Case{Items(std::string(kTv) + "," + kMain), {"TV/", "main/m1", "Radio/", "Search/", "Account/"}},
             Case{ReadAnswer("main_menu"), {"TV/", "Radio/", "main/m1", "sport/n2", "Search/", "Account/"}},
             Case{"{}", {"Radio/", "Search/", "Account/"}},
         })
        EXPECT_EQ(Menu(c.answer), c.menu) << c.answer;

    const Outcome outcome = ConvertFile("main_menu", "main_menu");
    auto items = outcome.result->GetItemsIterator("");
    // Index 2 is main/m1 and index 3 sport/n2; both are server items, but their page types differ.
    items->Seek(2);
    const ProviderPtr main = items->GetItem("");
    EXPECT_EQ(Str(main->GetType()), "MenuItem");
    EXPECT_EQ(RequestOutcome::Utf8(main->GetString("Text")), "My TV");
    EXPECT_EQ(Str(main->GetStringId("PageType")), "section");
    EXPECT_EQ(Str(main->GetStringId("ImageUrl")), "icon/42x42");
    items->Seek(3);
    EXPECT_EQ(Str(items->GetItem("")->GetStringId("PageType")), "navigation_page");
    // The answer is the mix's secondary part.
    EXPECT_EQ(Str(outcome.result->FindItem("secondary")->GetClassName()), "JsonProvider");
}

TEST_F(MainMenuTest, ChildProfilesLoseAdultItemsAndAccount) {
    Skin({"TV", "Radio", "MyORBTV", "Search", "Account"});
    // The flag is pasted in as raw JSON, so a row can pass a string, null, a number or a boolean.
    auto adult = [](const char* flag) {
        return std::string(R"({"id":"t1","uid":"tv","object":"section","name":"TV","metadata":{"adult_only":)") + flag +
               "}}";
    };
    struct Case {
        int32_t kid;  // -1: "$CurrentProfile:Kid" unresolved
        const char* flag;
        bool shown;
    };
    // For a child, only false and 0 show the item; an empty string, null, any other text or 2
    // hides it. An unresolved profile is filtered like a child, and only a resolved 0 shows adult
    // items.
    for (const Case& c : {Case{1, R"("")", false}, Case{1, "null", false}, Case{1, R"("yes")", false},
                          Case{1, "true", false}, Case{1, "2", false}, Case{1, "false", true}, Case{1, "0", true},
                          Case{-1, R"("x")", false}, Case{-1, "false", true}, Case{0, R"("x")", true},
                          Case{0, "true", true}}) {
        // Removes the value left by the previous row; otherwise the rows with -1 would run with
        // that profile and not with an unresolved one.
        kit.application->source->ints.erase("$CurrentProfile:Kid");
        if (c.kid >= 0) Kid(c.kid);
        std::vector<std::string> expected;
        if (c.shown) expected.push_back("TV/");
        expected.push_back("Radio/");
        expected.push_back("Search/");
        // Account needs a profile known to be an adult, so it is absent for an unresolved profile
        // as well.
        if (c.kid == 0) expected.push_back("Account/");
        EXPECT_EQ(Menu(Items(adult(c.flag))), expected) << c.kid << " " << c.flag;
    }
    // An adult-only radio item dropped for a child still counts as the server's radio.
    Kid(1);
    // Neither the dropped item nor the skin's own Radio appears, so hiding the server's radio does
    // not bring the skin's entry back. Account is gone because of the child profile.
    EXPECT_EQ(Menu(Items(R"({"id":"r1","uid":"radio","object":"section","name":"R","metadata":{"adult_only":""}})")),
              std::vector<std::string>{"Search/"});
}

TEST_F(MainMenuTest, WithoutTemplatesTheMenuIsEmpty) {
    Kid(0);
    // Templates are needed even for server items: with none set, the same answer that otherwise
    // gives six entries gives an empty list, which is still delivered.
    EXPECT_TRUE(Menu(ReadAnswer("main_menu")).empty());
    // A server item without "name" fails the answer.
    Skin({"TV"});
    EXPECT_EQ(Convert("main_menu", Parse(Items(R"({"id":"t1","uid":"tv","object":"section"})"))).failed, 1);
}

// ---- Through a template request ----

TEST(ResponseConversionRequestTest, FailedConversionReachesTheFailedEventOnce) {
    // Follows a conversion failure through the whole chain, from the network answer to the event a
    // template sees, where the other tests stop at the dispatcher's functions.
    TemplateKit t;
    t.Start(R"(<Requests><WebServiceRequest Name="Ch" RequestId="v1/ch.json" MessageType="get"
                ResponseType="channels" IteratorName="data"/></Requests>)");
    // Attached before the network answers, so that no event is missed.
    EventRecorder events(t.Registry().GetRequest("Ch"));
    t.kit.network->Answer(200, R"({"data":[{"name":"no id"}]})");
    EXPECT_EQ(events.loaded, 0);
    // Asserted, because the checks below read the recorded event, which exists only if the failure
    // arrived.
    ASSERT_EQ(events.failed, 1);
    int32_t code = 0;
    EXPECT_TRUE(events.lastFailed->GetInt("Code", code));
    EXPECT_EQ(code, -1);
    tm::CString error;
    EXPECT_TRUE(events.lastFailed->GetString("Error", error));
    EXPECT_EQ(RequestOutcome::Utf8(error), "Fail to parse response");
}

}  // namespace
}  // namespace mirel
