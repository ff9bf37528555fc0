// Watch progress of a resource and lists grouped by UTC day.

#include "CalculatorFunctionsSupport.h"
#include "Core/Time.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "DataProvider/GroupingArray.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "Serialization/Serializator.h"

#include <cstdint>

namespace mirel::orb {

namespace {

using calculator_private::ProviderPtr;
using tm::data_provider::GroupingArray;

// The progress a screen binds when the back end has no record of its own:
// "object" is "none" or "completed".
class Progress : public tm::SerializableToDataSource<Progress> {
public:
    Progress* GetSerializedObject() override { return this; }
    tm::TDesC8 GetClassName() const override { return "Progress"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;
    // "Name", "percents_watched", "object", attributes (the last two left out when empty).
    void Serialize(tm::ISerializator& serializator) override {
        serializator.Process(tm::MakeMember("Name", m_Name, tm::MemberFlags::Attribute));
        serializator.Process(tm::MakeMember("percents_watched", PercentsWatched,
                                            tm::MemberFlags::Attribute | tm::MemberFlags::SkipEmpty));
        serializator.Process(
            tm::MakeMember("object", Object, tm::MemberFlags::Attribute | tm::MemberFlags::SkipEmpty));
    }

    // Neither outcome of VGetHaldenProgress sets this, so it keeps its 0 there.
    int32_t PercentsWatched = 0;
    tm::CStringA Object = "none";
};
TM_TYPE_NAME("class orb::Progress", Progress)

const tm::TypeDesc* Progress::GetType() const { return tm::TypeOf<Progress>(); }

}  // namespace

// Returns one flat list in which the first item of each day is wrapped as a group start. Each item
// is compared only with the one before it, so the list must already be ordered by date: days A, A,
// B, A would open three groups, the last a second one for A.
tm::shared_ptr<GroupingArray> GroupByDay(const ProviderPtr& list, const tm::TDesC8& path) {
    tm::shared_ptr<GroupingArray> groups = GroupingArray::Create();
    int64_t previousDay = 0;
    calculator_private::ForEachItem(list, [&](const ProviderPtr& item) {
        tm::CStringA date;
        // Items without a date are left out of the result and do not affect where the next group
        // starts.
        if (!item->FindStringId(path, date) || date.IsEmpty()) return;
        // Cut to midnight UTC, so 2024-05-01T00:10:00Z and 2024-05-01T23:50:00Z both give
        // 1714521600 and share a group.
        const int64_t day = tm::UtcTime::StartOfDayUtc(tm::UtcTime(tm::ParseIsoDateTime(date))).seconds;
        if (day != previousDay) {
            previousDay = day;
            groups->m_Elements.push_back(GroupingArray::MakeFirstGroupElement(item));
        } else {
            groups->m_Elements.push_back(item);
        }
    });
    return groups;
}

tm::variant& VGroupByDate(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGroupByDate", number_of_arguments == 2);
    const ProviderPtr& list = calculator_private::ListArgument(arguments[0]);
    const tm::CStringA& path = tm::variant_cast<tm::CStringA>(arguments[1]);
    return calculator_private::SetList(result, GroupByDay(list, path));
}

namespace calculator_private {

// Answers with the matching record itself while it is not completed, with a fresh "completed"
// Progress once it is, and with a "none" Progress when no record matches. The value stays empty
// only for a null list or an empty resource id.
tm::variant& VGetHaldenProgress(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetHaldenProgress", number_of_arguments == 2);
    const ProviderPtr& records = ListArgument(arguments[0]);
    const tm::CStringA resource = arguments[1].ToCStringA();
    result.Clear();
    if (!records || resource.IsEmpty()) return result;
    ProviderPtr found;
    ForEachItem(records, [&](const ProviderPtr& record) {
        tm::CStringA id;
        // The walk cannot be broken off from inside the visitor, so once a match is held the
        // remaining records are passed over; the first match wins.
        if (found || !record->FindStringId("resource:id", id) || id != resource) return;
        // Set to 0 beforehand because the outcome of FindInt is not checked.
        int32_t completed = 0;
        record->FindInt("completed", completed);
        if (completed == 0) {
            found = record;
            return;
        }
        tm::shared_ptr<Progress> done(new Progress());
        done->Object = "completed";
        found = done;
    });
    result = found ? found : ProviderPtr(new Progress());
    return result;
}

}  // namespace calculator_private

}  // namespace mirel::orb
