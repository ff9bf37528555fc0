// The service's expression functions: the shared helpers and the table that
// enters them into the application's calculator service.

#include "CalculatorFunctionsSupport.h"
#include "Core/ServiceProvider.h"
#include "Core/TypeDesc.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ElementsArray.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "Protocols/Halden/HaldenService.h"

#include <utility>

namespace mirel::orb {

namespace calculator_private {

// Puts the prefix "TMCHECKM: " before the condition text and hands on the file, line and function
// it was given, so the report points at the place of the failed check and not at this helper.
void ThrowCount(const char* file, int line, const char* function, const char* condition) {
    tm::tm_private::ThrowCheck(file, line, function, tm::tm_private::JoinParts("TMCHECKM: ", condition));
}

// Gives a reference and not a copy, so the caller must keep `argument` alive and unchanged for as
// long as it uses the list.
const ProviderPtr& ListArgument(const tm::variant& argument) { return tm::variant_cast<ProviderPtr>(argument); }

// The list is turned into a ProviderPtr before it is stored, because ListArgument casts to exactly
// that type. A variant holding a pointer to ElementsArray itself would be another type to that
// cast. `list` is taken by value and moved, and the returned reference is the caller's own
// `result`, so a function can end with this call.
tm::variant& SetList(tm::variant& result, tm::shared_ptr<tm::data_provider::ElementsArray> list) {
    result = ProviderPtr(std::move(list));
    return result;
}

}  // namespace calculator_private

namespace {

using namespace calculator_private;

// A row owns nothing: the name is a string literal and the function a constant, which is what lets
// the table be constexpr.
struct ValueEntry {
    const char* name;
    tm::ValueFunction function;
};

// Kept apart from ValueEntry because these functions have another type and are entered through
// another call of the calculator service.
struct DataSourceEntry {
    const char* name;
    tm::DataSourceFunction function;
};

// Both tables in the order of the service's function table; no name is in both.
constexpr ValueEntry kValueFunctions[] = {
    {"DoScale", &VDoScale},
    {"ImageUrl", &VImageUrl},
    {"FindImageUrl", &VFindImageUrl},
    {"GetInnerIteratorByType", &VGetInnerIteratorByType},
    {"GetHaldenAvailableSubscriptions", &VGetHaldenAvailableSubscriptions},
    {"MergeAddonProducts", &VMergeAddonProducts},
    {"GetHaldenProgress", &VGetHaldenProgress},
    {"GetHaldenContinueWatchIds", &VGetHaldenContinueWatchIds},
    {"GetHaldenSeasonIds", &VGetHaldenSeasonIds},
    {"GetAccessAllowedIds", &VGetAccessAllowedIds},
    {"FilterIteratorBy", &VFilterIteratorBy},
    {"IsSubscribedOnProduct", &VIsSubscribedOnProduct},
    {"GetMinBestPricesText", &VGetMinBestPricesText},
    {"FindPromoPhaseByPromoId", &VFindPromoPhaseByPromoId},
    {"GetMatchesResults", &GetMatchesResults},
    {"GetMatchResultByCompetitorsStr", &VGetMatchResultByCompetitorsStr},
    {"FilterMatchesByGroup", &VFilterMatchesByGroup},
    {"GroupByDate", &VGroupByDate},
    {"GetPluralForm", &VGetPluralForm},
    {"PrettyPaymentPeriod", &PrettyPaymentPeriod},
    {"GetTimeLeftPeriod", &VGetTimeLeftPeriod},
    {"GetPriceStringId", &VGetPriceStringId},
    {"GetLocalizedNumber", &VGetLocalizedNumber},
    {"GetCardName", &VGetCardName},
    {"FormatAllowedDRM", &VFormatAllowedDRM},
    {"FormatAllowedPLatforms", &VFormatAllowedPLatforms},
    {"GetPlatformName", &VGetPlatformName},
    {"GetTimePeriodInSeconds", &VGetTimePeriodInSeconds},
    {"GetNextProgramEvents", &VGetNextProgramEvents},
    {"GetPrevProgramEvents", &VGetPrevProgramEvents},
    {"ReverseProvider", &VReverseProvider},
    {"RemoveBlock", &VRemoveBlock},
    {"GetPrettyRentPlanText", &VGetPrettyRentPlanText},
};

// The V prefix does not tell which table a function belongs in: VGetNextStringId stands here
// without being a value function, and GetMatchesResults stands in the value table without the
// prefix. The type of the function decides.
constexpr DataSourceEntry kDataSourceFunctions[] = {
    {"GetHaldenSubscriptionPlanId", &GetHaldenSubscriptionPlanId},
    {"GetMinPlanPrice", &GetMinPlanPrice},
    {"GetMinPlanPriceWithTrial", &GetMinPlanPriceWithTrial},
    {"GetMinPlanPriceProducts", &VGetMinPlanPriceProducts},
    {"SetFirstItemType", &VSetFirstItemType},
    {"SetProviderType", &VSetProviderType},
    {"IsSubscribedOnPlan", &VIsSubscribedOnPlan},
    {"FilterPromoPlansByPromoId", &VFilterPromoPlansByPromoId},
    {"GetPrettyPlanText", &GetPrettyPlanText},
    {"GetNextStringId", &VGetNextStringId},
};

}  // namespace

// Adding a function takes one new row in the table that fits its type; the two loops pick it up
// from there.
void RegisterHaldenCalculatorFunctions(tm::CalculatorService& calculator) {
    // The names are literals that live as long as the program, so the pointers handed over stay
    // valid after this call.
    for (const ValueEntry& entry : kValueFunctions) calculator.RegisterValueFunction(entry.name, entry.function);
    for (const DataSourceEntry& entry : kDataSourceFunctions)
        calculator.RegisterDataSourceFunction(entry.name, entry.function);
}

// Without a calculator service in the application nothing is registered.
void HaldenService::RegisterCalculatorFunctions() {
    // Plain pointers are enough here, since both services are used within this call and neither is
    // stored.
    tm::IServiceProvider* application = GetApplicationProvider().get();
    auto* calculator = tm::FindService<tm::CalculatorService>(application);
    if (calculator) RegisterHaldenCalculatorFunctions(*calculator);
}

}  // namespace mirel::orb
