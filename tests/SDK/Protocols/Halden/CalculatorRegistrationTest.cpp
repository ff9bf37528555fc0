// The service's registration of its 43 expression functions into the
// application's calculator, their argument-count checks, and data-source
// functions reached only through a live data source.
#include "Core/Referenced.h"
#include "Core/String.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/JsonProvider.h"
#include "Protocols/Halden/HaldenService.h"
#include "Serialization/Json.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ServiceCalculator.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

// Copies by explicit length, so a zero byte inside the text would be kept rather than end it.
std::string S(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// One row of the expected registration. The tests look each name up in both of the calculator's
// tables, so a function entered in the wrong table, in both or in neither fails its row.
struct Registered {
    const char* name;
    // True when the function must sit in the data-source table and be absent from the value table;
    // false demands the reverse.
    bool dataSource;
};

// In the order of the service's function table.
constexpr Registered kFunctions[] = {
    {"DoScale", false},
    {"ImageUrl", false},
    {"FindImageUrl", false},
    {"GetInnerIteratorByType", false},
    {"GetHaldenAvailableSubscriptions", false},
    {"MergeAddonProducts", false},
    {"GetHaldenProgress", false},
    {"GetHaldenContinueWatchIds", false},
    {"GetHaldenSeasonIds", false},
    {"GetAccessAllowedIds", false},
    {"FilterIteratorBy", false},
    {"IsSubscribedOnProduct", false},
    {"GetMinBestPricesText", false},
    {"GetHaldenSubscriptionPlanId", true},
    {"GetMinPlanPrice", true},
    {"GetMinPlanPriceWithTrial", true},
    {"GetMinPlanPriceProducts", true},
    {"SetFirstItemType", true},
    {"SetProviderType", true},
    {"IsSubscribedOnPlan", true},
    {"FilterPromoPlansByPromoId", true},
    {"GetPrettyPlanText", true},
    {"FindPromoPhaseByPromoId", false},
    {"GetMatchesResults", false},
    {"GetMatchResultByCompetitorsStr", false},
    {"FilterMatchesByGroup", false},
    {"GroupByDate", false},
    {"GetPluralForm", false},
    {"PrettyPaymentPeriod", false},
    {"GetTimeLeftPeriod", false},
    {"GetPriceStringId", false},
    {"GetNextStringId", true},
    {"GetLocalizedNumber", false},
    {"GetCardName", false},
    {"FormatAllowedDRM", false},
    {"FormatAllowedPLatforms", false},
    {"GetPlatformName", false},
    {"GetTimePeriodInSeconds", false},
    {"GetNextProgramEvents", false},
    {"GetPrevProgramEvents", false},
    {"ReverseProvider", false},
    {"RemoveBlock", false},
    {"GetPrettyRentPlanText", false},
};
// Stops the build when a row is added or lost. It counts rows only, so a name listed twice in
// place of another would still get through.
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == 43);

TEST(CalculatorRegistrationTest, TheServiceEntersAll43EachIntoItsTable) {
    HaldenServiceKit kit;
    auto calculator = tm::make_shared<tm::CalculatorService>();
    // The calculator has to be offered before Create, because the lookups follow directly and
    // nothing else here triggers the registration. Only a raw pointer is passed, while the local
    // shared pointer keeps the object alive.
    kit.application->Offer<tm::CalculatorService>(calculator.get());
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();
    for (const Registered& f : kFunctions) {
        // Presence is compared with the negated flag, so one line covers both cases. DoScale has
        // false and must be found here and missing from the other table; GetMinPlanPrice has true
        // and must be the other way round.
        EXPECT_EQ(calculator->FindValueFunction(f.name) != nullptr, !f.dataSource) << f.name;
        EXPECT_EQ(calculator->FindDataSourceFunction(f.name) != nullptr, f.dataSource) << f.name;
    }
    // Being present in a table does not show that an entry can be called, so one goes through the
    // evaluator: 305 gives 3.05, the last two digits becoming the fraction. The empty source is
    // enough for a value function.
    EXPECT_EQ(S(tm::Calculate(calculator, {}, "GetPriceStringId(305)").ToCStringA()), "3.05");
}

TEST(CalculatorRegistrationTest, WithoutACalculatorNothingIsRegisteredAndNothingFails) {
    HaldenServiceKit kit;
    auto calculator = tm::make_shared<tm::CalculatorService>();
    calculator->RegisterBuiltins();  // the application's, never offered to the service
    // Declared before Create, so that a check failing during creation would be in the captured
    // text.
    LogCapture log;
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();
    ASSERT_TRUE(service);
    EXPECT_FALSE(log.ContainsText("TMCHECKM"));
    // With the built-ins entered, this also shows that none of the 43 names belongs to a built-in
    // function.
    for (const Registered& f : kFunctions) {
        EXPECT_FALSE(calculator->FindValueFunction(f.name)) << f.name;
        EXPECT_FALSE(calculator->FindDataSourceFunction(f.name)) << f.name;
    }
    json::JsonParser parser;
    parser.Parse("{\"plans\": []}");
    const auto product = tm::make_shared<tm::data_provider::JsonProvider>(parser.GetRoot());
    // The data source is alive here, so the empty result comes from the missing registration. The
    // next test gets the same log text for the opposite reason: the function is registered but has
    // no live source.
    EXPECT_TRUE(tm::Calculate(calculator, tm::weak_ptr<tm::DataSource>(product.get()), "GetMinPlanPrice()").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Unknown function: GetMinPlanPrice"));
}

TEST(CalculatorRegistrationTest, DataSourceFunctionsNeedALiveDataSource) {
    ServiceCalculator calc;
    json::JsonParser parser;
    // One plan with a single phase priced 1, so the search for the lowest price has exactly one
    // candidate to return.
    parser.Parse(R"({"plans": [{"phases": [{"id": "a", "type": "evergreen", "billing": {"price": {"value": 1}}}]}]})");
    // Not const because the test releases it further down; the weak pointer made from it must then
    // find nothing.
    auto product = tm::make_shared<tm::data_provider::JsonProvider>(parser.GetRoot());
    const tm::weak_ptr<tm::DataSource> source(product.get());
    const tm::variant phase = tm::Calculate(calc.calculator, source, "GetMinPlanPrice()");
    // Only the kind of result matters here: a provider came back, so the function was reached. The
    // price inside is not compared.
    EXPECT_TRUE(tm::variant_cast<tm::shared_ptr<tm::SceneDataProvider>>(phase));

    LogCapture log;
    EXPECT_TRUE(tm::Calculate(calc.calculator, {}, "GetMinPlanPrice()").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Unknown function: GetMinPlanPrice"));
    // Without this the message of the previous call would satisfy the last check, even if the
    // expired source logged nothing.
    log.Clear();
    product = nullptr;  // the data source dies; the weak pointer stays
    EXPECT_TRUE(tm::Calculate(calc.calculator, source, "GetMinPlanPrice()").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Unknown function: GetMinPlanPrice"));
}

// Calls each listed function with a count it refuses and expects three things: an empty result,
// the failed condition in the log, and the name of the function that failed it. FindImageUrl has
// two rows, 6 and 2, one beyond each end of its accepted range of 3 to 5.
TEST(CalculatorRegistrationTest, WrongArgumentCountsNameTheCheckAndTheFunction) {
    ServiceCalculator calc;
    const struct {
        const char* name;
        int count;  // a count the function refuses
        // The condition as the log prints it, compared character by character, so rewording the
        // check in the service means changing the row too.
        const char* condition;
    } cases[] = {
        {"DoScale", 2, "number_of_arguments == 1"},
        {"ImageUrl", 5, "number_of_arguments >= 3 && number_of_arguments < 5"},
        {"FindImageUrl", 6, "number_of_arguments >= 3 && number_of_arguments < 6"},
        {"FindImageUrl", 2, "number_of_arguments >= 3 && number_of_arguments < 6"},
        {"GetInnerIteratorByType", 1, "number_of_arguments == 2"},
        {"GetHaldenAvailableSubscriptions", 1, "number_of_arguments == 2"},
        {"MergeAddonProducts", 3, "number_of_arguments == 2"},
        {"GetHaldenProgress", 1, "number_of_arguments == 2"},
        {"GetHaldenContinueWatchIds", 0, "number_of_arguments == 1"},
        {"GetHaldenSeasonIds", 2, "number_of_arguments == 1"},
        {"GetAccessAllowedIds", 2, "number_of_arguments == 1"},
        {"FilterIteratorBy", 2, "number_of_arguments == 3"},
        {"IsSubscribedOnProduct", 1, "number_of_arguments == 2"},
        {"GetMinBestPricesText", 2, "number_of_arguments == 1"},
        {"GetMinPlanPriceProducts", 0, "number_of_arguments == 1"},
        {"SetFirstItemType", 2, "number_of_arguments == 1"},
        {"SetProviderType", 1, "number_of_arguments == 2"},
        {"IsSubscribedOnPlan", 3, "number_of_arguments == 2"},
        {"FilterPromoPlansByPromoId", 1, "number_of_arguments == 2"},
        {"FindPromoPhaseByPromoId", 1, "number_of_arguments == 2"},
        {"GetMatchResultByCompetitorsStr", 2, "number_of_arguments == 3"},
        {"FilterMatchesByGroup", 1, "number_of_arguments == 2"},
        {"GroupByDate", 3, "number_of_arguments == 2"},
        {"GetPluralForm", 1, "number_of_arguments == 2"},
        {"GetTimeLeftPeriod", 2, "number_of_arguments == 1"},
        {"GetPriceStringId", 0, "number_of_arguments == 1"},
        {"GetNextStringId", 2, "number_of_arguments == 3"},
        {"GetLocalizedNumber", 2, "number_of_arguments == 1"},
        {"GetCardName", 2, "number_of_arguments == 1"},
        {"FormatAllowedDRM", 2, "number_of_arguments == 1"},
        {"FormatAllowedPLatforms", 0, "number_of_arguments == 1"},
        {"GetPlatformName", 2, "number_of_arguments == 1"},
        {"GetTimePeriodInSeconds", 2, "number_of_arguments == 1"},
        {"GetNextProgramEvents", 0, "number_of_arguments == 1"},
        {"GetPrevProgramEvents", 2, "number_of_arguments == 1"},
        {"ReverseProvider", 2, "number_of_arguments == 1"},
        {"RemoveBlock", 1, "number_of_arguments == 2"},
        {"GetPrettyRentPlanText", 2, "number_of_arguments == 1"},
    };
    for (const auto& c : cases) {
        std::string expression = std::string(c.name) + "(";
        // The separator goes before every argument but the first: a count of 3 gives
        // MergeAddonProducts(0, 0, 0), and a count of 0 gives GetPriceStringId() with nothing
        // between the brackets.
        for (int i = 0; i < c.count; ++i) expression += i ? ", 0" : "0";
        expression += ")";
        // A new capture for each row, so a message left by an earlier function cannot satisfy this
        // one.
        LogCapture log;
        // Some rows are data-source functions. Their count check is reached only if Eval supplies
        // a live source; without one the log would say Unknown function instead.
        EXPECT_TRUE(calc.Eval(expression.c_str()).IsEmpty()) << expression;
        // The closing semicolon is part of the search, so a longer condition that merely starts
        // with the same words does not match.
        EXPECT_TRUE(log.ContainsText(std::string("Assert: TMCHECKM: ") + c.condition + ";")) << expression;
        // The message carries the name of the implementing function, which is the expression name
        // with orb::V in front: DoScale appears as orb::VDoScale.
        EXPECT_TRUE(log.ContainsText(std::string("; Function: orb::V") + c.name)) << expression;
    }

    // The data-source functions without a count check take any count.
    LogCapture log;
    // The results are ignored in this loop; what counts is that no call leaves a failed check in
    // the log.
    for (const char* expression : {"GetHaldenSubscriptionPlanId(1, 2)", "GetMinPlanPrice(1)",
                                   "GetMinPlanPriceWithTrial(1, 2, 3)", "GetPrettyPlanText(1)"})
        calc.Eval(expression);
    EXPECT_FALSE(log.ContainsText("TMCHECKM")) << log.Text();
    // Two surplus arguments still give the ordinary answer, so they are ignored rather than making
    // the result empty.
    EXPECT_EQ(calc.Text("GetHaldenSubscriptionPlanId(1, 2)"), "MinPrice");
}

}  // namespace
}  // namespace mirel
