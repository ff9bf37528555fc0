// The calculator service's two function tables, the lookup of a call, and the
// application's creation of the service and its service lookup.
#include "Core/CyclicTimer.h"
#include "Core/Referenced.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "Engine/App/DefaultApplication.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SameVariant.h"
#include "TestSupport/ValueProvider.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

using tm::variant;

// Main thread, during a calculation.
variant& ValueKind(variant& result, const variant*, int) {
    result = tm::CStringA("value");
    return result;
}
variant& OtherValueKind(variant& result, const variant*, int) {
    result = tm::CStringA("replaced");
    return result;
}
// Functions of this table also receive the data source in scope, as a weak pointer. Its result
// text differs from ValueKind's, so a test can tell which table answered.
variant& SourceKind(variant& result, tm::weak_ptr<tm::DataSource>, const variant*, int) {
    result = tm::CStringA("source");
    return result;
}
// The named value of the data source in scope, which is alive during the call.
variant& ReadValue(variant& result, tm::weak_ptr<tm::DataSource> dataSource, const variant* arguments, int count) {
    EXPECT_EQ(count, 1);
    const tm::CStringA name = arguments[0].ToCStringA();
    // A failed lookup clears the result, so the expression sees an empty variant and not a
    // leftover value.
    if (!dataSource.get()->FindValue(name, result)) result.Clear();
    return result;
}

// Registers "Both" in the two tables under one name and "Read" in the data source table alone.
// That makes visible which table is asked first and what happens when the other has no entry to
// fall back on.
class FunctionRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = tm::make_shared<tm::CalculatorService>();
        service->RegisterValueFunction("Both", &ValueKind);
        service->RegisterDataSourceFunction("Both", &SourceKind);
        service->RegisterDataSourceFunction("Read", &ReadValue);
        provider = tm::make_shared<ValueProvider>();
        auto child = tm::make_shared<ValueProvider>();
        // Read back below through the path 'Child:Volume', where 9 + 1 gives 10.
        child->values["Volume"] = 9;
        provider->children["Child"] = child;
    }

    variant Eval(const tm::weak_ptr<tm::DataSource>& source, const char* text) {
        return tm::Calculate(service, source, text);
    }

    // Owns the registered functions' tables; SetUp builds a new one per test, so a replaced
    // function does not leak into the next test.
    tm::shared_ptr<tm::CalculatorService> service;
    tm::shared_ptr<ValueProvider> provider;
};

TEST_F(FunctionRegistryTest, DataSourceFunctionOnlyWhileTheSourceLives) {
    // The weak pointer does not keep the source alive; the fixture's `provider` member does.
    const tm::weak_ptr<tm::DataSource> live(provider.get());
    // With a live source the data source table wins over the value table for the same name.
    EXPECT_TRUE(SameVariant(Eval(live, "Both()"), tm::CStringA("source")));
    EXPECT_TRUE(SameVariant(Eval(tm::weak_ptr<tm::DataSource>(), "Both()"), tm::CStringA("value")));
    EXPECT_TRUE(SameVariant(Eval(live, "Read('Child:Volume') + 1"), 10));

    auto dying = tm::make_shared<ValueProvider>();
    const tm::weak_ptr<tm::DataSource> dead(dying.get());
    dying.reset();
    // An expired source counts as no source: the call falls back to the value table instead of
    // running SourceKind on a dead object.
    EXPECT_TRUE(SameVariant(Eval(dead, "Both()"), tm::CStringA("value")));

    LogCapture log;
    // "Read" has no entry in the value table, so without a live source the name is unknown. The
    // evaluation then yields an empty variant and logs the failed check, and no exception reaches
    // the caller.
    EXPECT_TRUE(Eval(dead, "Read('x')").IsEmpty());
    EXPECT_TRUE(Eval(tm::weak_ptr<tm::DataSource>(), "Read('x')").IsEmpty());
    EXPECT_TRUE(log.ContainsText("E: Assert: TMCHECKM: Unknown function: Read; File: "));
}

TEST_F(FunctionRegistryTest, NamesAreExactAndReplaceable) {
    const tm::weak_ptr<tm::DataSource> none;
    LogCapture log;
    // Case matters: "Both" is registered, yet neither spelling here finds it.
    EXPECT_TRUE(Eval(none, "both()").IsEmpty());
    EXPECT_TRUE(Eval(none, "BOTH()").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Unknown function: both;"));

    // Registering a name again overrides the earlier function in that table; the data source entry
    // of the same name stays, as the lookup of SourceKind below shows.
    service->RegisterValueFunction("Both", &OtherValueKind);
    EXPECT_TRUE(SameVariant(Eval(none, "Both()"), tm::CStringA("replaced")));

    // Lookups take views: no terminator needed, no prefix match.
    EXPECT_EQ(service->FindValueFunction(tm::TDesC8("Bothx", 4)), &OtherValueKind);
    EXPECT_EQ(service->FindDataSourceFunction(tm::TDesC8("Both", 4)), &SourceKind);
    EXPECT_EQ(service->FindValueFunction("Bot"), nullptr);
    // The tables are searched separately: "Read" exists, but as a data source function.
    EXPECT_EQ(service->FindValueFunction("Read"), nullptr);
}

TEST(DefaultApplication, CreatesTheCalculatorServiceAndAnswersForIt) {
    tm::DefaultApplication application(nullptr, 0, 0, nullptr, tm::Resolution());
    const tm::TypeDesc* key = tm::TypeOf<tm::CalculatorService*>();
    EXPECT_STREQ(key->name, "class tm::CalculatorService *");
    // Constructing the application does not create the service; the lookup gives null until
    // CreateCalculatorService has run.
    EXPECT_EQ(application.GetService(key), nullptr);

    application.CreateCalculatorService();
    auto* first = tm::FindService<tm::CalculatorService>(&application);
    ASSERT_NE(first, nullptr);
    // The lookup goes by type, so a request for another service type still gives null.
    EXPECT_EQ(application.GetService(tm::TypeOf<tm::ITimerManager*>()), nullptr);

    // Plug-ins register through the service the lookup gives.
    first->RegisterValueFunction("Both", &ValueKind);
    // A shared pointer made from the raw one joins the existing ownership. It keeps the first
    // service alive when the application lets go of it below.
    tm::shared_ptr<tm::CalculatorService> held(first);
    // Adding a number to a text appends it: "value" + 1 gives "value1".
    EXPECT_TRUE(SameVariant(tm::Calculate(held, tm::weak_ptr<tm::DataSource>(), "Both() + 1"),
                            tm::CStringA("value1")));

    // A second creation replaces the service with a fresh one.
    const tm::weak_ptr<tm::CalculatorService> weakFirst(first);
    application.CreateCalculatorService();
    auto* second = tm::FindService<tm::CalculatorService>(&application);
    ASSERT_NE(second, nullptr);
    // The addresses can be compared because `held` keeps the first service alive; a freed block
    // could have been reused for the second.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->FindValueFunction("Both"), nullptr);
    // The application has dropped its reference by now, so `held` is the last owner and resetting
    // it ends the first service.
    EXPECT_FALSE(weakFirst.expired());
    held.reset();
    EXPECT_TRUE(weakFirst.expired());
}

}  // namespace
}  // namespace mirel
