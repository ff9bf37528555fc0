#pragma once
// The back-end service's expression functions for the skin: plans, prices
// and subscriptions; formatting of counts, periods, prices and names; screen
// scaling and the choice of a picture for a tile; programme events and match
// results; list filters and joins; watch progress and grouping by UTC day.
// orb::HaldenService enters them into the application's calculator service;
// the routines below are also called directly by the back end's conversions.
//
//     tm::CStringA key = orb::PluralKey(3, "months");            // "months_few"
//     tm::CStringA url = orb::FindBestImageUrl(images, "poster", false, 300.0f, 200.0f);
//     tm::shared_ptr<tm::data_provider::GroupingArray> days = orb::GroupByDay(events, "start_at");
//
// Lists are data providers walked with their items iterator; list results are
// new element arrays sharing the items. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"

#include <cstdint>

namespace mirel::tm {
class CalculatorService;
class DataSource;
class SceneDataProvider;
struct UtcTime;
namespace data_provider {
class ElementsArray;
class GroupingArray;
}  // namespace data_provider
}  // namespace mirel::tm

namespace mirel::orb {

// Enters this service's 43 functions into `calculator` under their expression
// names, each into its table (value or data source), replacing any function
// held under such a name.
void RegisterHaldenCalculatorFunctions(tm::CalculatorService& calculator);

// ---- Texts and numbers ----

// key + "_one", "_few" or "_many" by the Slavic plural rule of n (negative n: "_many").
tm::CStringA PluralKey(int32_t n, const tm::TDesC8& key);
// "unlimited": the translation of "unlimited_phase_text". Otherwise the
// translation of PluralKey(n, unit), preceded by n and a blank unless n is 1
// and `force` is off.
tm::CString FormatPeriod(int32_t n, const tm::TDesC8& unit, bool force);
// The time from now until `moment` in whole days, else whole hours, else
// "less than hour"; "no time" once it has passed (all translated).
tm::CString FormatTimeLeft(const tm::UtcTime& moment);
// Hundredths as a decimal text: 305 "3.05", 300 "3"; a negative amount gets
// "-" before the text of its magnitude.
tm::CStringA FormatPrice(int32_t amount);
// The seconds of a back-end period record ("available", "period": "unit",
// "value"); 0 for a null record, "available" 0, no "period" or an unknown
// unit. A missing "available", "unit" or "value" throws.
int64_t PeriodToSeconds(const tm::shared_ptr<tm::SceneDataProvider>& record);
// With `several`, the price inside the translation of "From {0}" (every "{0}"
// standing for the price); otherwise the price unchanged.
tm::CString FormatFromPrice(const tm::CString& price, bool several);

// ---- Pictures ----

// The entries of `images` whose "type" contains `kind` (case-sensitive), in order.
tm::shared_ptr<tm::data_provider::ElementsArray> FilterImagesByType(const tm::shared_ptr<tm::SceneDataProvider>& images,
                                                                    const tm::TDesC8& kind);
// The "url_template" of the entry whose shape fits width:height best, filled
// by FormatImageUrl; empty when no entry with both sizes and a template fits.
// With crop the asked size is shrunk, keeping its shape, to fit the picture.
tm::CStringA FindBestImageUrl(const tm::shared_ptr<tm::SceneDataProvider>& images, const tm::TDesC8& kind, bool crop,
                              float width, float height);

// ---- Day groups ----

// The items of `list` that have a date text at `path`, in order, the first of
// each run of one UTC day marked (GroupingArray::FirstGroupElement). A null
// list gives an empty grouping list.
tm::shared_ptr<tm::data_provider::GroupingArray> GroupByDay(const tm::shared_ptr<tm::SceneDataProvider>& list,
                                                            const tm::TDesC8& path);

// ---- Expression functions with public names, as the calculator calls them ----
tm::variant& VGetTimePeriodInSeconds(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetNextProgramEvents(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetPrevProgramEvents(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetMatchResultByCompetitorsStr(tm::variant& result, const tm::variant* arguments,
                                             int number_of_arguments);
tm::variant& VFilterMatchesByGroup(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGroupByDate(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VReverseProvider(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VRemoveBlock(tm::variant& result, const tm::variant* arguments, int number_of_arguments);

}  // namespace mirel::orb
