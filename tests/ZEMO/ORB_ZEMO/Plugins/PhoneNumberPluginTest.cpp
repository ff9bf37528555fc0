// The phone-number functions through the calculator's table, on the system's
// phone-number library (stable numbering plans only).

#include "Core/Exception.h"
#include "Core/Variant.h"
#include "DataProvider/CalculatorService.h"
#include "ORB_ZEMO/Plugins/PhoneNumberPlugin.h"
#include "TestSupport/FakeApplication.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

// Calls the phone-number functions by name through a calculator and checks the texts they return.
// The fixture offers the calculator to a fake application before it makes the plug-in, because the
// functions are registered while the plug-in is constructed. Text that gives no number yields an
// empty string, while a wrong number of arguments throws.
class PhoneNumberPluginTest : public ::testing::Test {
protected:
    PhoneNumberPluginTest() {
        app->Offer<tm::CalculatorService>(&calculator);
        plugin = tm::shared_ptr<zemo::PhoneNumberPlugin>(new zemo::PhoneNumberPlugin(app.get()));
    }

    std::string Call(const char* function, const char* text) {
        const tm::ValueFunction f = calculator.FindValueFunction(function);
        EXPECT_TRUE(f) << function;
        if (!f) return "<none>";
        tm::variant result;
        const tm::variant argument{tm::CStringA(text)};
        f(result, &argument, 1);
        const tm::CStringA value = result.ToCStringA();
        return std::string(value.Ptr(), size_t(value.Length()));
    }

    tm::CalculatorService calculator;
    tm::shared_ptr<FakeApplication> app = tm::make_shared<FakeApplication>();
    tm::shared_ptr<zemo::PhoneNumberPlugin> plugin;
};

TEST_F(PhoneNumberPluginTest, ParseGivesTheInternationalFormOrNothing) {
    EXPECT_EQ(std::string(plugin->GetName().Ptr(), size_t(plugin->GetName().Length())), "PhoneNumberPlugin");
    // Blanks, brackets and hyphens vanish and the country code stays. Without a leading plus no
    // region is assumed, so "89123456789" gives nothing.
    const struct {
        const char* text;
        const char* expected;
    } rows[] = {
        {"+7 (912) 345-67-89", "+79123456789"},
        {"+1 650-253-0000", "+16502530000"},
        {"+44 20 7946 0018", "+442079460018"},  // the national number as a number
        {"89123456789", ""},                    // no country code, no region
        {"", ""},
        {"call me", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(Call("PhoneParse", row.text), row.expected) << row.text;
}

TEST_F(PhoneNumberPluginTest, FormatTakesDigitsOnlyAndUsesBlanks) {
    EXPECT_EQ(Call("PhoneFormat", ""), "");
    EXPECT_EQ(Call("PhoneFormat", "abc"), "");
    const std::string clean = Call("PhoneFormat", "+16502530000");
    // Dropping the signs and the "x" leaves 16502530000, the same digits as the clean number.
    EXPECT_EQ(Call("PhoneFormat", "+1 (650) x253-00 00"), clean);  // letters and signs skipped
    EXPECT_EQ(clean, "+1 650 253 0000");
    // Incomplete numbers are checked by form: a leading plus, no hyphen and no blank at the end,
    // as while a number is being typed.
    for (const char* text : {"+7912", "+7 912 345", "+791234567", "+16", "+442079460018"}) {
        const std::string formatted = Call("PhoneFormat", text);
        EXPECT_EQ(formatted.find('-'), std::string::npos) << text;
        // The test for empty comes first because back() on an empty string is undefined.
        EXPECT_FALSE(!formatted.empty() && formatted.back() == ' ') << text;
        EXPECT_EQ(formatted.rfind('+', 0), 0u) << text;
    }
}

TEST_F(PhoneNumberPluginTest, WrongArgumentCountThrows) {
    // Two real elements, so a count of 2 stays inside the array.
    const tm::variant arguments[2] = {tm::variant(tm::CStringA("+1")), tm::variant(tm::CStringA("+2"))};
    for (const char* name : {"PhoneParse", "PhoneFormat"}) {
        const tm::ValueFunction f = calculator.FindValueFunction(name);
        ASSERT_TRUE(f);
        for (int count : {0, 2}) {
            tm::variant result;
            try {
                f(result, arguments, count);
                ADD_FAILURE() << name << " with " << count;
            } catch (const tm::Exception& e) {
                EXPECT_EQ(e.message, "TMCHECKM: number_of_arguments == 1");
                // The function name in the exception has a "V" in front, as in "VPhoneParse".
                EXPECT_EQ(std::string(e.function), std::string("V") + name);
            }
        }
    }
}

}  // namespace
}  // namespace mirel
