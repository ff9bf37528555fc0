// Programme events before and after now, match results, and lists grouped by
// UTC day with their first-of-day marks; watch progress records.
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "DataProvider/GroupingArray.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ServiceCalculator.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;
using tm::data_provider::GroupingArray;

// Copies by length, so the text needs no terminating zero.
std::string S(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The texts at `name` of each item of a list result, "*" appended to the first of a group.
std::vector<std::string> Texts(const tm::variant& list, const char* name) {
    std::vector<std::string> texts;
    const Provider provider = tm::variant_cast<Provider>(list);
    // A null list and an empty one both end as no texts, so a test that must tell them apart looks
    // at the variant itself.
    if (!provider) return texts;
    for (auto items = provider->GetItemsIterator(""); items->IsValid(); items->Next()) {
        const Provider item = items->GetItem("");
        // Declared inside the loop, so an item without the member adds an empty text and not the
        // previous item's. The result has one entry per item, which lets tests count items by it.
        tm::CStringA text;
        item->FindStringId(name, text);
        texts.push_back(S(text) + (GroupingArray::IsFirstOfGroup(*item) ? "*" : ""));
    }
    return texts;
}

// ServiceCalculator::now is 2023-11-14T22:13:20Z.
constexpr const char* kEvents = R"({"events": [
    {"id": "over", "end_at": "2023-11-14T22:13:19Z"},
    {"id": "ending now", "end_at": "2023-11-14T22:13:20Z"},
    {"id": "on", "end_at": "2023-11-14T22:13:21Z"},
    {"id": "unreadable", "end_at": "soon"},
    {"id": "later", "end_at": "2023-11-15T01:00:00.250Z"}
], "broken": [{"id": "x"}]})";

TEST(CalculatorEventsTest, EventsSplitAtTheCurrentSecond) {
    ServiceCalculator calc(kEvents);
    // "Next" means ending strictly after now: an end at second 21 counts, while "ending now" at
    // second 20 falls into neither list.
    EXPECT_EQ(Texts(calc.Eval("GetNextProgramEvents(FindItem('events'))"), "id"),
              (std::vector<std::string>{"on", "later"}));
    LogCapture log;
    // "Previous" means ending strictly before now. An end time that cannot be parsed lands here
    // too, with a line in the log.
    EXPECT_EQ(Texts(calc.Eval("GetPrevProgramEvents(FindItem('events'))"), "id"),
              (std::vector<std::string>{"over", "unreadable"}));
    EXPECT_TRUE(log.ContainsText("Cannot parse time. Value is: soon"));

    const tm::variant none = calc.Eval("GetNextProgramEvents(FindItem('missing'))");
    // The result still has the list type although the pointer in it is null, so it differs from
    // the empty variant of a failed call.
    EXPECT_EQ(none.GetType(), tm::TypeOf<Provider>());
    EXPECT_FALSE(tm::variant_cast<Provider>(none));  // a null list gives a null list

    log.Clear();
    // A missing end_at is treated more strictly than an unreadable one: a single such item fails
    // the whole call.
    EXPECT_TRUE(calc.Eval("GetNextProgramEvents(FindItem('broken'))").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: CStringA value not found: end_at"));
}

// The raw string needs its own delimiter, since the id G(1) followed by a quote would end a plain
// one. The matches differ in how many results and competitors they hold, which decides whether a
// record can be made.
constexpr const char* kMatches = R"json({"matches": [
    {"results": [{"competitor_id": "A", "score": 2}, {"competitor_id": "B"}],
     "stage_unit": {"id": "group-1"}},
    {"results": [{"competitor_id": "C"}, {"competitor_id": "D"}, {"competitor_id": "E"}],
     "competitors": [{"id": "C"}, {"id": "D"}], "stage_unit": {"id": "group-2"}},
    {"results": [{"competitor_id": "F", "score": 1}], "competitors": [{"id": "F"}]},
    {"competitors": [{"id": "G(1)"}, {"id": "):H"}], "stage_unit": {"id": ""}},
    {"competitors": [{"id": "J"}, {"id": "K"}], "stage_unit": {"id": "group-1"}}
], "records": [
    {"comp_id_1": "B", "comp_id_2": "A", "score_1": "3", "score_2": "1"},
    {"comp_id_1": "X", "comp_id_2": "Y", "score_2": "2"}
]})json";

TEST(CalculatorEventsTest, MatchResultRecords) {
    ServiceCalculator calc(kMatches);
    const tm::variant records = calc.Eval("GetMatchesResults(FindItem('matches'))");
    // Five matches give four records: the one with F has a single result and a single competitor,
    // so it makes no pair and is left out. A and B come from results alone, G(1) and ):H from
    // competitors alone.
    EXPECT_EQ(Texts(records, "comp_id_1"), (std::vector<std::string>{"A", "C", "G(1)", "J"}));
    EXPECT_EQ(Texts(records, "comp_id_2"), (std::vector<std::string>{"B", "D", "):H", "K"}));
    // A score that is not known is written as "-1". B has a result without a score, so only A's
    // side shows a number.
    EXPECT_EQ(Texts(records, "score_1"), (std::vector<std::string>{"2", "-1", "-1", "-1"}));
    EXPECT_EQ(Texts(records, "score_2"), (std::vector<std::string>{"-1", "-1", "-1", "-1"}));
    const Provider first = tm::variant_cast<Provider>(records)->GetItem("First");
    EXPECT_EQ(S(first->m_Name), "MatchReult");

    // A null list or matches without their members: an empty list, no failure.
    for (const char* expression :
         {"GetMatchesResults(FindItem('missing'))", "GetMatchesResults(FindItem('records'))"}) {
        const tm::variant none = calc.Eval(expression);
        ASSERT_EQ(none.GetType(), tm::TypeOf<Provider>()) << expression;
        EXPECT_EQ(Texts(none, "comp_id_1"), std::vector<std::string>{}) << expression;
    }
}

TEST(CalculatorEventsTest, ScoreTextsBetweenTwoCompetitors) {
    ServiceCalculator calc(kMatches);
    const struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"GetMatchResultByCompetitorsStr(GetMatchesResults(FindItem('matches')), 'A', 'B')", "2:-"},
        {"GetMatchResultByCompetitorsStr(GetMatchesResults(FindItem('matches')), 'B', 'A')", "-:2"},
        {"GetMatchResultByCompetitorsStr(GetMatchesResults(FindItem('matches')), 'C', 'D')", "-:-"},
        {"GetMatchResultByCompetitorsStr(GetMatchesResults(FindItem('matches')), 'G(1)', '):H')", "-:-"},
        {"GetMatchResultByCompetitorsStr(GetMatchesResults(FindItem('matches')), 'A', 'K')", "-:-"},
        {"GetMatchResultByCompetitorsStr(FindItem('records'), 'A', 'B')", "1:3"},
        {"GetMatchResultByCompetitorsStr(FindItem('records'), 'X', 'Y')", ":2"},
        {"GetMatchResultByCompetitorsStr(FindItem('missing'), 'A', 'B')", "-:-"},
    };
    // The score follows the order of the arguments and not that of the record: the record of B
    // against A with 3 and 1 reads 1:3 when A is asked for first. "-1" is shown as "-", and a pair
    // that never met gives the same "-:-". The X and Y record has no score_1 at all, which leaves
    // that side blank.
    for (const auto& c : cases) EXPECT_EQ(calc.Text(c.expression), c.text) << c.expression;

    LogCapture log;
    // Competitor ids must be texts: a number is not converted but fails the call, leaving an empty
    // variant and a log line.
    EXPECT_TRUE(calc.Eval("GetMatchResultByCompetitorsStr(FindItem('records'), 1, 'B')").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Variant cannot be casted from: "));
}

TEST(CalculatorEventsTest, MatchesOfOneStageGroup) {
    ServiceCalculator calc(kMatches);
    const tm::variant group = calc.Eval("FilterMatchesByGroup(FindItem('matches'), 'group-1')");
    // Only the count is compared, because the first match of the group has no competitors and
    // yields an empty text beside "J".
    EXPECT_EQ(Texts(group, "competitors:First:id").size(), 2u);
    // A filtered list can be passed on like the original; the first and the last match belong to
    // group-1.
    EXPECT_EQ(Texts(calc.Eval("GetMatchesResults(FilterMatchesByGroup(FindItem('matches'), 'group-1'))"), "comp_id_1"),
              (std::vector<std::string>{"A", "J"}));
    EXPECT_EQ(Texts(calc.Eval("FilterMatchesByGroup(FindItem('matches'), '')"), "stage_unit:id").size(), 0u);
    EXPECT_EQ(Texts(calc.Eval("FilterMatchesByGroup(FindItem('missing'), 'group-1')"), "id").size(), 0u);
}

// AAB and ABA are named after the pattern of days in them. AAB puts its boundary between 23:59:59
// and the following midnight, UTC.
constexpr const char* kDays = R"({
    "AAB": [{"id": "1", "start": "2023-11-14T08:00:00Z"}, {"id": "2", "start": "2023-11-14T23:59:59Z"},
            {"id": "3", "start": "2023-11-15T00:00:00Z"}],
    "ABA": [{"id": "1", "start": "2023-11-14"}, {"id": "2", "start": "2023-11-15"}, {"id": "3", "start": "2023-11-14"}],
    "epoch": [{"id": "1", "start": "1970-01-01T10:00:00Z"}, {"id": "2", "start": "2023-11-14"}],
    "unreadable": [{"id": "1", "start": "someday"}, {"id": "2", "start": "1970-01-01"}],
    "undated": [{"id": "1"}, {"id": "2", "start": ""}, {"id": "3", "start": "2023-11-14"}, {"id": "4"}],
    "progress": [
        {"resource": {"id": "film-1"}, "percents_watched": 40, "object": "progress"},
        {"resource": {"id": "film-2"}, "completed": true, "percents_watched": 97},
        {"resource": {"id": "film-1"}, "percents_watched": 80}
    ]
})";

TEST(CalculatorEventsTest, GroupByDateMarksTheFirstItemOfEachUtcDay) {
    ServiceCalculator calc(kDays);
    const struct {
        const char* list;
        std::vector<std::string> ids;
    } cases[] = {
        {"AAB", {"1*", "2", "3*"}},
        {"ABA", {"1*", "2*", "3*"}},
        {"epoch", {"1", "2*"}},
        {"unreadable", {"1", "2"}},
        {"undated", {"3*"}},
        {"missing", {}},
    };
    // A mark means that the day differs from the item before, and the order of the list is kept,
    // so the third item of ABA is marked although its day has occurred already. An item of
    // 1970-01-01 gets no mark even at the head, and neither does a date that cannot be read. Items
    // without a start are left out.
    for (const auto& c : cases) {
        const std::string expression = std::string("GroupByDate(FindItem('") + c.list + "'), 'start')";
        const tm::variant groups = calc.Eval(expression.c_str());
        ASSERT_EQ(groups.GetType(), tm::TypeOf<Provider>()) << c.list;
        EXPECT_EQ(Texts(groups, "id"), c.ids) << c.list;
    }
    const Provider first = calc.Item("AAB");
    // The mark shows in the item's type name too, as the suffix ".First".
    EXPECT_EQ(orb::GroupByDay(first, "start")->m_Elements[0]->GetType(), tm::TDesC8("JsonProvider.First"));

    LogCapture log;
    EXPECT_TRUE(calc.Eval("GroupByDate(FindItem('AAB'), 5)").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Variant cannot be casted from: "));
}

TEST(CalculatorEventsTest, RemovingFromADayGroupPassesTheMarkOn) {
    ServiceCalculator calc(kDays);
    const tm::shared_ptr<GroupingArray> groups = orb::GroupByDay(calc.Item("AAB"), "start");
    // Holds the same array and not a copy, so the removals below are visible through it.
    tm::variant held = Provider(groups);
    // Item 1 was the marked head of its day. Item 2 takes its place at index 0 and has to take
    // over the mark, while 3 keeps its own.
    EXPECT_TRUE(groups->RemoveByIndex(0));
    EXPECT_EQ(Texts(held, "id"), (std::vector<std::string>{"2*", "3*"}));
    // The index is part of the functor's name, after the colon. Index 1 is counted in the list as
    // it now stands, so this removes item 3.
    tm::Functor remove = groups->GetFunctor("RemoveByIndex:1");
    ASSERT_TRUE(remove);
    remove();
    EXPECT_EQ(Texts(held, "id"), (std::vector<std::string>{"2*"}));
}

TEST(CalculatorEventsTest, WatchProgressOfAResource) {
    ServiceCalculator calc(kDays);
    // The back end's own record, the first that matches.
    const tm::variant own = calc.Eval("GetHaldenProgress(FindItem('progress'), 'film-1')");
    int32_t watched = 0;
    tm::variant_cast<Provider>(own)->FindInt("percents_watched", watched);
    // film-1 has records with 40 and 80 percent; the earlier one is returned as it is.
    EXPECT_EQ(watched, 40);

    const struct {
        const char* expression;
        const char* object;
        int32_t percents;
    } cases[] = {
        {"GetHaldenProgress(FindItem('progress'), 'film-2')", "completed", 0},
        {"GetHaldenProgress(FindItem('progress'), 'film-3')", "none", 0},
    };
    // Here the answer is a made-up "Progress" record. film-2 is marked as completed in the list,
    // and its record says so but gives 0 percent and not the 97 found there; film-3 has no entry
    // and gets "none".
    for (const auto& c : cases) {
        const Provider record = tm::variant_cast<Provider>(calc.Eval(c.expression));
        ASSERT_TRUE(record) << c.expression;
        EXPECT_EQ(record->GetClassName(), tm::TDesC8("Progress"));
        EXPECT_EQ(S(record->GetStringId("object")), c.object) << c.expression;
        EXPECT_EQ(record->GetInt("percents_watched"), c.percents) << c.expression;
        EXPECT_EQ(S(record->GetStringId("Name")), "") << c.expression;
        // Asking for a functor by the name of a data member gives none.
        EXPECT_FALSE(record->GetFunctor("object")) << c.expression;
    }

    // Without a list the call gives an empty variant, not a "none" record, so callers have to tell
    // the two apart.
    for (const char* expression :
         {"GetHaldenProgress(FindItem('progress'), '')", "GetHaldenProgress(FindItem('missing'), 'film-1')"})
        EXPECT_TRUE(calc.Eval(expression).IsEmpty()) << expression;
}

}  // namespace
}  // namespace mirel
