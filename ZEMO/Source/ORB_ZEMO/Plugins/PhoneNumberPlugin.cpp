/*
 * Offers phone number parsing and display formatting to calculator expressions, built on
 * libphonenumber. The constructor looks up the calculator and registers both functions there; the
 * object keeps nothing afterwards, as the functions are free-standing and share just the library's
 * utility. Each checks its argument count, turns the argument into bytes, works with no region
 * assumed, writes its text into the caller's result and returns that same reference.
 */
#include "ORB_ZEMO/Plugins/PhoneNumberPlugin.h"

#include "Core/Exception.h"
#include "Core/ServiceProvider.h"
#include "Core/Variant.h"
#include "DataProvider/CalculatorService.h"

#include <memory>
#include <phonenumbers/asyoutypeformatter.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <string>

namespace mirel::zemo {

namespace {

// "ZZ": no region, so only numbers in international form parse.
constexpr const char* kNoRegion = "ZZ";

// The library's process-wide utility, made on first use (main thread).
i18n::phonenumbers::PhoneNumberUtil& Util() { return *i18n::phonenumbers::PhoneNumberUtil::GetInstance(); }

std::string ArgumentText(const tm::variant& argument) {
    const tm::CStringA text = argument.ToCStringA();
    return std::string(text.Ptr(), size_t(text.Length()));
}

tm::CStringA ToCStringA(const std::string& text) { return tm::CStringA(tm::TDesC8(text.data(), int32_t(text.size()))); }

}  // namespace

PhoneNumberPlugin::PhoneNumberPlugin(tm::IServiceProvider* services) {
    tm::CalculatorService* calculator = tm::FindService<tm::CalculatorService>(services);
    if (!calculator) return;
    calculator->RegisterValueFunction("PhoneParse", &VPhoneParse);
    calculator->RegisterValueFunction("PhoneFormat", &VPhoneFormat);
}

PhoneNumberPlugin::~PhoneNumberPlugin() = default;

tm::variant& VPhoneParse(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    TMCHECKM(number_of_arguments == 1);
    i18n::phonenumbers::PhoneNumber number;
    if (Util().Parse(ArgumentText(arguments[0]), kNoRegion, &number) != i18n::phonenumbers::PhoneNumberUtil::NO_PARSING_ERROR) {
        result = tm::CStringA();
        return result;
    }
    std::string text = "+";
    text += std::to_string(number.country_code());
    text += std::to_string(number.national_number());
    result = ToCStringA(text);
    return result;
}

tm::variant& VPhoneFormat(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    TMCHECKM(number_of_arguments == 1);
    // The library hands over a new formatter that the caller must delete. It gathers digits from
    // call to call, so each number needs a fresh one.
    const std::unique_ptr<i18n::phonenumbers::AsYouTypeFormatter> formatter(Util().GetAsYouTypeFormatter(kNoRegion));
    std::string formatted;
    for (const char c : ArgumentText(arguments[0])) {
        if ((c < '0' || c > '9') && c != '+') continue;
        // Rewrites the whole text so far, so after the loop it holds the complete number.
        formatter->InputDigit(c, &formatted);
    }
    for (char& c : formatted)
        if (c == '-') c = ' ';
    // Comes after the dashes became blanks, so a dash left at the end is cut too; with no text at
    // all the result stays empty.
    const size_t end = formatted.find_last_not_of(" \t\n\v\f\r");
    formatted.erase(end == std::string::npos ? 0 : end + 1);
    result = ToCStringA(formatted);
    return result;
}

}  // namespace mirel::zemo
