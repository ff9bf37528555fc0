// The service's text and number functions: plural keys, periods, time left,
// prices, period lengths, card, platform and DRM names, localized digits.
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "Core/Variant.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ServiceCalculator.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

std::string S(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// One "key|text" pair per line. Keys such as weeks_many and days_many are left out on purpose of
// the fallback cases: an untranslated key is shown as it stands.
constexpr const char* kTranslations =
    "months_one|month\n"
    "months_few|months (few)\n"
    "unlimited_phase_text|forever\n"
    "days_one|day\n"
    "hours_few|hours (few)\n"
    "no time|time is up\n"
    "less than hour|under an hour\n";

TEST(CalculatorFormattingTest, PluralKeyFollowsTheSlavicRule) {
    const struct {
        int32_t n;
        const char* suffix;
    } cases[] = {{1, "_one"},   {21, "_one"},   {101, "_one"},  {2, "_few"},   {3, "_few"},   {4, "_few"},
                 {22, "_few"},  {104, "_few"},  {0, "_many"},   {5, "_many"},  {11, "_many"}, {12, "_many"},
                 {14, "_many"}, {19, "_many"},  {111, "_many"}, {112, "_many"}, {-1, "_many"}, {-2, "_many"}};
    // A last digit of 1 gives "_one" and 2 to 4 give "_few", unless the last two digits are 11 to
    // 14: 21 is "_one" but 111 is "_many". Negative counts end in "_many" whatever their digits.
    for (const auto& c : cases) EXPECT_EQ(S(orb::PluralKey(c.n, "days")), std::string("days") + c.suffix) << c.n;

    ServiceCalculator calc;
    EXPECT_EQ(calc.Text("GetPluralForm(22, 'days')"), "days_few");
}

TEST(CalculatorFormattingTest, PeriodsAndTimeLeftReadInTheInterfaceLanguage) {
    ServiceCalculator calc;
    calc.Translations(kTranslations);
    const int64_t now = ServiceCalculator::now;
    const std::string moment = [](int64_t t) { return std::to_string(t); }(now);
    // A count of 1 is left out unless a third argument asks for it, and 'unlimited' ignores the
    // count. Time left is shown in its largest whole unit: 25 hours read as 1 day, and the hour
    // over is dropped. The present second still counts as under an hour; one second earlier the
    // time is up.
    const struct {
        std::string expression;
        const char* text;
    } cases[] = {
        {"PrettyPaymentPeriod(1, 'months')", "month"},
        {"PrettyPaymentPeriod(1, 'months', 1)", "1 month"},
        {"PrettyPaymentPeriod(3, 'months')", "3 months (few)"},
        {"PrettyPaymentPeriod(7, 'unlimited')", "forever"},
        {"PrettyPaymentPeriod(5, 'weeks')", "5 weeks_many"},  // no translation: the key itself
        {"GetTimeLeftPeriod(" + std::to_string(now - 1) + ")", "time is up"},
        {"GetTimeLeftPeriod(" + moment + ")", "under an hour"},
        {"GetTimeLeftPeriod(" + std::to_string(now + 59 * 60) + ")", "under an hour"},
        {"GetTimeLeftPeriod(" + std::to_string(now + 25 * 3600) + ")", "1 day"},
        {"GetTimeLeftPeriod(" + std::to_string(now + 3 * 3600) + ")", "3 hours (few)"},
    };
    for (const auto& c : cases) {
        const tm::variant result = calc.Eval(c.expression.c_str());
        // These functions return the wide string type, unlike the price and name functions below,
        // so the type is checked along with the text.
        EXPECT_EQ(result.GetType(), tm::TypeOf<tm::CString>()) << c.expression;
        EXPECT_EQ(S(result.ToCStringA()), c.text) << c.expression;
    }
    // Moments at the ends of the range neither overflow nor wrap.
    EXPECT_EQ(S(tm::CStringA::FromWide(orb::FormatTimeLeft(tm::UtcTime(INT64_MIN)))), "time is up");
    // The number of days does not fit 32 bits and is held at the largest value that does. It ends
    // in 47, hence "_many", and that key has no translation.
    EXPECT_EQ(S(tm::CStringA::FromWide(orb::FormatTimeLeft(tm::UtcTime(INT64_MAX)))), "2147483647 days_many");
}

TEST(CalculatorFormattingTest, PricesInHundredths) {
    const struct {
        int32_t amount;
        const char* text;
    } cases[] = {{5, "0.05"},   {100, "1"},       {199, "1.99"}, {305, "3.05"}, {345, "3.45"},
                 {0, "0"},      {-305, "-3.05"},  {-5, "-0.05"}, {INT_MIN, "-21474836.48"}};
    // Whole amounts drop the fraction, and a fraction keeps two digits: 305 gives 3.05. For -5 the
    // whole part is 0 and cannot carry the sign, so the sign has to be written separately. INT_MIN
    // has no positive counterpart in 32 bits, so a plain negation would overflow.
    for (const auto& c : cases) EXPECT_EQ(S(orb::FormatPrice(c.amount)), c.text) << c.amount;

    ServiceCalculator calc;
    EXPECT_EQ(calc.Eval("GetPriceStringId(199)").GetType(), tm::TypeOf<tm::CStringA>());
    EXPECT_EQ(calc.Text("GetPriceStringId(199)"), "1.99");
}

TEST(CalculatorFormattingTest, PeriodRecordsInSeconds) {
    ServiceCalculator calc(R"({
        "month": {"available": 1, "period": {"unit": "months", "value": 1}},
        "year": {"available": 1, "period": {"unit": "years", "value": 1}},
        "days": {"available": 1, "period": {"unit": "days", "value": 30000}},
        "off": {"available": 0, "period": {"unit": "months", "value": 1}},
        "noPeriod": {"available": 1},
        "unknown": {"available": 1, "period": {"unit": "weeks", "value": 2}},
        "noAvailable": {"period": {"unit": "days", "value": 1}},
        "noValue": {"available": 1, "period": {"unit": "days"}}
    })");
    const struct {
        const char* name;
        int64_t seconds;
    } cases[] = {{"month", 2592000}, {"year", 31536000}, {"days", 2592000000}, {"off", 0},
                 {"noPeriod", 0},    {"unknown", 0},     {"missing", 0}};
    // A month counts as 30 days (30 * 86400 = 2592000) and a year as 365. The 30000 days give
    // 2592000000, which is beyond 32 bits, hence the 64-bit result. An unavailable record, a
    // missing period or record and an unknown unit give 0.
    for (const auto& c : cases) {
        const std::string expression = std::string("GetTimePeriodInSeconds(FindItem('") + c.name + "'))";
        const tm::variant result = calc.Eval(expression.c_str());
        ASSERT_EQ(result.GetType(), tm::TypeOf<int64_t>()) << c.name;
        EXPECT_EQ(result.ToInt64(), c.seconds) << c.name;
    }

    LogCapture log;
    // Unlike a missing period, a missing "available" or "value" is a failure: the variant is empty
    // and not 0.
    EXPECT_TRUE(calc.Eval("GetTimePeriodInSeconds(FindItem('noAvailable'))").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Int value not found: available"));
    EXPECT_TRUE(calc.Eval("GetTimePeriodInSeconds(FindItem('noValue'))").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Int value not found: value"));
    EXPECT_TRUE(calc.Eval("GetTimePeriodInSeconds('text')").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Variant cannot be casted from: "));
}

TEST(CalculatorFormattingTest, CardPlatformAndDrmNames) {
    ServiceCalculator calc(R"({
        "drm": ["widevine", "playready"],
        "platforms": ["stb", "fridge", "ios"],
        "lastUnknown": ["stb", "fridge"],
        "noneKnown": ["fridge"],
        "empty": []
    })");
    const struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"GetCardName('jcb')", "JBC"},
        {"GetCardName('mastercard')", "Master Card"},
        {"GetCardName('VISA')", "Card"},
        {"GetPlatformName('stb')", "Set-Top Box"},
        {"GetPlatformName('windows_phone')", "Windows Phone"},
        {"GetPlatformName('STB')", ""},
        {"FormatAllowedDRM(FindItem('drm'))", "widevine,playready"},
        {"FormatAllowedDRM(FindItem('empty'))", ""},
        {"FormatAllowedDRM(FindItem('missing'))", "orbtvcas"},
        {"FormatAllowedPLatforms(FindItem('platforms'))", "Set-Top Box, iOS"},
        {"FormatAllowedPLatforms(FindItem('lastUnknown'))", "Set-Top Box, "},
        {"FormatAllowedPLatforms(FindItem('noneKnown'))", ""},
        {"FormatAllowedPLatforms(FindItem('missing'))", ""},
    };
    // Names are looked up with case: 'VISA' falls back to "Card", and 'STB' is not found. In the
    // platform list an unknown entry adds nothing itself, but a known one is followed by a
    // separator whenever another entry comes after it. So stb, fridge, ios reads well, while stb,
    // fridge ends in ", ".
    for (const auto& c : cases) {
        const tm::variant result = calc.Eval(c.expression);
        EXPECT_EQ(result.GetType(), tm::TypeOf<tm::CStringA>()) << c.expression;
        EXPECT_EQ(S(result.ToCStringA()), c.text) << c.expression;
    }

    LogCapture log;
    EXPECT_TRUE(calc.Eval("GetPlatformName(7)").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Variant cannot be casted from: "));
    // The count is checked as well as the types, so an extra argument fails the call and is not
    // ignored.
    EXPECT_TRUE(calc.Eval("GetCardName('visa', 'mir')").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: number_of_arguments == 1"));
}

TEST(CalculatorFormattingTest, LocalizedNumbersUseTheDigitTranslations) {
    ServiceCalculator calc;
    EXPECT_EQ(calc.Text("GetLocalizedNumber(1203)"), "1203");  // none active: unchanged
    EXPECT_EQ(calc.Eval("GetLocalizedNumber(1203)").GetType(), tm::TypeOf<tm::CString>());

    // Eastern Arabic one and two; the pass for 2 sees the text the pass for 1 left.
    calc.Translations("_num_1|\xD9\xA1\n_num_2|\xD9\xA2\n_num_0|\n");
    // The literal is split before the 3 because a hex escape takes in every hex digit that
    // follows, and "\xA2" would swallow it. The digit 3 has no translation and stays as it is.
    EXPECT_EQ(calc.Text("GetLocalizedNumber(1203)"), "\xD9\xA1\xD9\xA2" "3");
}

TEST(CalculatorFormattingTest, WrongArgumentCountsFail) {
    ServiceCalculator calc;
    LogCapture log;
    EXPECT_TRUE(calc.Eval("GetPluralForm(1)").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: number_of_arguments == 2"));
    // PrettyPaymentPeriod checks no count: missing arguments read as empty values.
    EXPECT_EQ(calc.Text("PrettyPaymentPeriod(2)"), "2 _few");
}

}  // namespace
}  // namespace mirel
