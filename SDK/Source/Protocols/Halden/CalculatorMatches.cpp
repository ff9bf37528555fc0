// Programme events before and after now, and the results of sports matches.

#include "CalculatorFunctionsSupport.h"
#include "Core/Time.h"
#include "Core/UtcTime.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "Protocols/Halden/CalculatorFunctions.h"

#include <cstdint>
#include <vector>

namespace mirel::orb {

namespace {

using calculator_private::ProviderPtr;
using tm::data_provider::ElementsArray;

// The events whose "end_at" lies after (ended: before) the current second.
tm::variant& SplitEvents(tm::variant& result, const tm::variant& argument, bool ended) {
    const ProviderPtr& events = calculator_private::ListArgument(argument);
    // A null list gives a null provider, whereas a list without a fitting event gives an empty
    // list.
    if (!events) {
        result = ProviderPtr();
        return result;
    }
    tm::shared_ptr<ElementsArray> chosen = ElementsArray::Create();
    calculator_private::ForEachItem(events, [&](const ProviderPtr& event) {
        // An event without "end_at" throws here instead of being skipped.
        const int64_t end = tm::ParseIsoDateTime(event->GetStringId("end_at"));
        const int64_t now = tm::UtcTime().seconds;
        // Both comparisons are strict, so an event ending in the current second is in neither
        // list: at now = 1000, an end of 999 counts as ended and 1001 as still to come.
        if (ended ? end < now : end > now) chosen->m_Elements.push_back(event);
    });
    return calculator_private::SetList(result, chosen);
}

// The items of the list at `name` of `match`.
std::vector<ProviderPtr> Entries(const ProviderPtr& match, const char* name) {
    std::vector<ProviderPtr> entries;
    const tm::shared_ptr<tm::SceneDataIterator> items = match->FindItemsIterator(name);
    if (!items) return entries;
    // Callers only ask whether there are exactly two entries, so three are enough to say no and
    // the rest need not be read. Null entries are skipped and do not count.
    for (; items->IsValid() && entries.size() < 3; items->Next())
        if (ProviderPtr entry = items->GetItem(tm::TDesC8())) entries.push_back(entry);
    return entries;
}

// The result record of a match, or null when it names no two competitors.
// Its four values are set directly, so any text may stand in an id.
ProviderPtr MatchRecord(const ProviderPtr& match) {
    tm::CStringA competitors[2];
    // -1 stands for an unknown score and is what Score later turns into "-".
    int32_t scores[2] = {-1, -1};
    const std::vector<ProviderPtr> results = Entries(match, "results");
    // Two results supply both ids and scores. With any other number the ids come from
    // "competitors", under the key "id" instead of "competitor_id", and both scores stay -1.
    if (results.size() == 2) {
        for (int i = 0; i < 2; ++i) {
            results[size_t(i)]->FindStringId("competitor_id", competitors[i]);
            results[size_t(i)]->FindInt("score", scores[i]);
        }
    } else {
        const std::vector<ProviderPtr> named = Entries(match, "competitors");
        // GetMatchesResults leaves out a match for which this returns null.
        if (named.size() != 2) return nullptr;
        for (int i = 0; i < 2; ++i) named[size_t(i)]->FindStringId("id", competitors[i]);
    }
    tm::shared_ptr<tm::data_provider::AbsoluteDataProvider> record(new tm::data_provider::AbsoluteDataProvider());
    record->m_Name = "MatchReult";
    // VGetMatchResultByCompetitorsStr reads these four keys back, so the names must change in both
    // places. The scores are stored as text because it reads them as text.
    record->m_Values.emplace(tm::CStringA("comp_id_1"), tm::variant(competitors[0]));
    record->m_Values.emplace(tm::CStringA("comp_id_2"), tm::variant(competitors[1]));
    record->m_Values.emplace(tm::CStringA("score_1"), tm::variant(tm::CStringA::FromInt64(scores[0])));
    record->m_Values.emplace(tm::CStringA("score_2"), tm::variant(tm::CStringA::FromInt64(scores[1])));
    return record;
}

// A score text as shown: "-" for -1.
tm::CStringA Score(const tm::CStringA& text) { return tm::ParseInt(text) == -1 ? tm::CStringA("-") : text; }

}  // namespace

// Only the end is compared, so an event that is running now is included along with the later ones.
tm::variant& VGetNextProgramEvents(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetNextProgramEvents", number_of_arguments == 1);
    return SplitEvents(result, arguments[0], false);
}

// The counterpart of VGetNextProgramEvents: just the events that are already over.
tm::variant& VGetPrevProgramEvents(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetPrevProgramEvents", number_of_arguments == 1);
    return SplitEvents(result, arguments[0], true);
}

// Looks up two competitors in records like those GetMatchesResults builds and gives their score as
// text, with the score of the second argument's competitor first, whichever way round the record
// names them.
tm::variant& VGetMatchResultByCompetitorsStr(tm::variant& result, const tm::variant* arguments,
                                             int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetMatchResultByCompetitorsStr", number_of_arguments == 3);
    const ProviderPtr& records = calculator_private::ListArgument(arguments[0]);
    const tm::CStringA& a = tm::variant_cast<tm::CStringA>(arguments[1]);
    const tm::CStringA& b = tm::variant_cast<tm::CStringA>(arguments[2]);
    tm::CStringA text;
    calculator_private::ForEachItem(records, [&](const ProviderPtr& record) {
        // The walk is not stopped from inside the callback, so a filled text marks that a record
        // was found and the first one wins. A found text always contains ":", so it cannot be
        // mistaken for empty.
        if (!text.IsEmpty()) return;
        tm::CStringA first;
        tm::CStringA second;
        record->FindStringId("comp_id_1", first);
        record->FindStringId("comp_id_2", second);
        const bool inOrder = first == a && second == b;
        if (!inOrder && !(first == b && second == a)) return;
        tm::CStringA score1;
        tm::CStringA score2;
        record->FindStringId("score_1", score1);
        record->FindStringId("score_2", score2);
        // Puts the scores in the order asked for: a record with X 3 and Y 1, asked for as Y and X,
        // gives "1:3".
        if (!inOrder) std::swap(score1, score2);
        text = Score(score1) + tm::TDesC8(":") + Score(score2);
    });
    // No fitting record looks the same as a match whose scores are both unknown.
    result = text.IsEmpty() ? tm::CStringA("-:-") : text;
    return result;
}

// Keeps the matches whose "stage_unit" has the given id, in their order.
tm::variant& VFilterMatchesByGroup(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VFilterMatchesByGroup", number_of_arguments == 2);
    const ProviderPtr& matches = calculator_private::ListArgument(arguments[0]);
    const tm::CStringA& group = tm::variant_cast<tm::CStringA>(arguments[1]);
    tm::shared_ptr<ElementsArray> chosen = ElementsArray::Create();
    calculator_private::ForEachItem(matches, [&](const ProviderPtr& match) {
        const ProviderPtr stage = match->GetItem("stage_unit");
        tm::CStringA id;
        // Matches without a stage or with an empty id are never chosen, so an empty group gives an
        // empty list, not the matches that lack a group.
        if (stage && stage->GetStringId("id", id) && !id.IsEmpty() && id == group) chosen->m_Elements.push_back(match);
    });
    return calculator_private::SetList(result, chosen);
}

namespace calculator_private {

// Checks no count: an empty argument fails as a list of the wrong type.
tm::variant& GetMatchesResults(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    // A named variant keeps the choice below free of temporaries. A temporary would end with that
    // statement, while `matches` may still refer into it during the walk.
    static const tm::variant kEmpty;
    const ProviderPtr& matches = ListArgument(number_of_arguments > 0 ? arguments[0] : kEmpty);
    tm::shared_ptr<ElementsArray> records = ElementsArray::Create();
    ForEachItem(matches, [&](const ProviderPtr& match) {
        // Matches without a record leave no gap, so a position in the result need not be the
        // match's position in the argument.
        if (ProviderPtr record = MatchRecord(match)) records->m_Elements.push_back(record);
    });
    return SetList(result, records);
}

}  // namespace calculator_private

}  // namespace mirel::orb
