// The service's expression functions: the shared helpers and the table that
// enters them into the application's calculator service.

#include <utility>

#include "CalculatorFunctionsSupport.h"
#include "Core/ServiceProvider.h"
#include "Core/TypeDesc.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ElementsArray.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "Protocols/Halden/HaldenService.h"

namespace mirel::orb {

namespace calculator_private {

void ThrowCount(const char* file, int line, const char* function, const char* condition) {
    tm::tm_private::ThrowCheck(file, line, function, tm::tm_private::JoinParts("TMCHECKM: ", condition));
}

const ProviderPtr& ListArgument(const tm::variant& argument) { return tm::variant_cast<ProviderPtr>(argument); }

tm::variant& SetList(tm::variant& result, tm::shared_ptr<tm::data_provider::ElementsArray> list) {
    result = ProviderPtr(std::move(list));
    return result;
}

}  // namespace calculator_private

namespace {

using namespace calculator_private;

struct CalculatorEntry {
    const char* name;
    tm::ValueFunction function;
};

// In the order of the service's function table.
constexpr CalculatorEntry kValueFunctions[] = {
    {"DoScale", &VDoScale},
    {"ImageUrl", &VImageUrl},
    {"FindImageUrl", &VFindImageUrl},
    {"GetHaldenProgress", &VGetHaldenProgress},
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
};

}  // namespace

void RegisterHaldenCalculatorFunctions(tm::CalculatorService& calculator) {
    for (const CalculatorEntry& entry : kValueFunctions) calculator.RegisterValueFunction(entry.name, entry.function);
}

// Without a calculator service in the application nothing is registered.
void HaldenService::RegisterCalculatorFunctions() {
    tm::IServiceProvider* application = GetApplicationProvider().get();
    auto* calculator = application ? static_cast<tm::CalculatorService*>(
                                         application->GetService(tm::TypeOf<tm::CalculatorService*>()))
                                   : nullptr;
    if (calculator) RegisterHaldenCalculatorFunctions(*calculator);
}

}  // namespace mirel::orb
