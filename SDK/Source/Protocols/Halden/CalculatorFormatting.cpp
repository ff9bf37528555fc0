// Texts and numbers for the skin: plural keys, periods, time left, prices,
// localized digits, card, platform and DRM names.

#include "CalculatorFunctionsSupport.h"
#include "Core/Localizer.h"
#include "Core/UtcTime.h"
#include "DataProvider/ValueConversions.h"
#include "Protocols/Halden/CalculatorFunctions.h"

#include <cstdint>
#include <vector>

namespace mirel::orb {

namespace {

using calculator_private::ProviderPtr;

// One row of a lookup table: the key that arrives in the data and the text shown for it.
struct NamedEntry {
    const char* key;
    const char* name;
};

constexpr NamedEntry kCardNames[] = {
    {"visa", "VISA"},       {"mastercard", "Master Card"}, {"maestro", "Maestro"}, {"mir", "MIR"},
    {"unionpay", "Union Pay"}, {"amex", "AMEX"},           {"diners", "Diners"},   {"dankort", "Dankort"},
    {"elo", "Elo"},         {"discover", "Discover"},      {"jcb", "JBC"},
};

// Read by both VGetPlatformName and VFormatAllowedPLatforms, so a new row changes both.
constexpr NamedEntry kPlatformNames[] = {
    {"smart_tv", "Smart TV"}, {"stb", "Set-Top Box"}, {"android", "Android"},
    {"ios", "iOS"},           {"desktop", "Desktop"}, {"windows", "Windows"},
    {"windows_phone", "Windows Phone"},
};

struct UnitSeconds {
    const char* unit;
    int64_t seconds;
};

// Months count as 30 days and years as 365, so 12 months (31104000 s) come out shorter than 1 year
// (31536000 s).
constexpr UnitSeconds kUnitSeconds[] = {
    {"seconds", 1}, {"minutes", 60}, {"hours", 3600}, {"days", 86400}, {"months", 2592000}, {"years", 31536000},
};

// Linear search that returns the name of the first equal key, else `otherwise`. N is deduced from
// the table, so rows can be added without keeping a count.
template <size_t N>
tm::TDesC8 Lookup(const NamedEntry (&table)[N], const tm::TDesC8& key, const char* otherwise) {
    for (const NamedEntry& entry : table)
        if (key == tm::TDesC8(entry.key)) return entry.name;
    return otherwise;
}

tm::CString Translated(const tm::TDesC8& key) { return tm::Translate(tm::CString::FromAscii(key)); }

// The argument at index, or an empty value past the count.
const tm::variant& Optional(const tm::variant* arguments, int number_of_arguments, int index) {
    // Static because a reference to it is returned and must outlive the call.
    static const tm::variant kEmpty;
    return index < number_of_arguments ? arguments[index] : kEmpty;
}

// The items of a list, in order.
std::vector<ProviderPtr> ItemsOf(const ProviderPtr& list) {
    std::vector<ProviderPtr> items;
    calculator_private::ForEachItem(list, [&](const ProviderPtr& item) { items.push_back(item); });
    return items;
}

}  // namespace

// Picks the suffix from the last two digits: 1 and 21 give "_one", 3 and 22 "_few", 0, 5 and 25
// "_many". The range 11 to 19 is taken out first, so 11 and 112 get "_many" although they end in 1
// and 2.
tm::CStringA PluralKey(int32_t n, const tm::TDesC8& key) {
    const int32_t m = n % 100;
    const int32_t d = m % 10;
    const char* suffix = "_many";
    if (m < 11 || m > 19) {
        if (d >= 2 && d <= 4)
            suffix = "_few";
        else if (d == 1)
            suffix = "_one";
    }
    return key + tm::TDesC8(suffix);
}

// The unit "unlimited" ignores both n and force. Otherwise a count of 1 is shown as the bare word
// unless forced: 1 "months" gives the translation of "months_one" alone, and with force the same
// word after "1 ".
tm::CString FormatPeriod(int32_t n, const tm::TDesC8& unit, bool force) {
    if (unit == tm::TDesC8("unlimited")) return Translated("unlimited_phase_text");
    const tm::CString word = Translated(PluralKey(n, unit));
    if (n == 1 && !force) return word;
    return tm::CString::FromAscii(tm::CStringA::FromInt64(n) + tm::TDesC8(" ")) + word;
}

tm::CString FormatTimeLeft(const tm::UtcTime& moment) {
    // A moment from the back end may lie anywhere in the 64-bit range.
    int64_t left = 0;
    // On overflow the builtin leaves a wrapped value in `left`, whose sign would be misleading.
    // The sign of the moment tells which end of the range was passed, so a hugely negative moment
    // still reads as "no time".
    if (__builtin_sub_overflow(moment.seconds, tm::UtcTime().seconds, &left))
        left = moment.seconds < 0 ? INT64_MIN : INT64_MAX;
    if (left < 0) return Translated("no time");
    // Whole days and hours of a non-negative count; held to int for the texts.
    const int64_t days = left / 86400;
    // Rounds down to the largest whole unit: 90000 s is shown as 1 day and 7199 s as 1 hour.
    // Forcing the number keeps the "1" in such texts.
    if (days >= 1) return FormatPeriod(days > INT32_MAX ? INT32_MAX : int32_t(days), "days", true);
    const int64_t hours = left / 3600;
    // Below 24 here, since whole days have already returned, so the cast loses nothing.
    if (hours >= 1) return FormatPeriod(int32_t(hours), "hours", true);
    return Translated("less than hour");
}

// Splits an amount in hundredths into whole and rest: 1200 gives "12", 1205 "12.05", 1250 "12.50"
// and -50 "-0.50". The sign is put back at the end, because the whole part of -50 is 0 and could
// not carry it.
tm::CStringA FormatPrice(int32_t amount) {
    // int64: the magnitude of INT32_MIN does not fit in int.
    const int64_t a = amount;
    const int64_t magnitude = a < 0 ? -a : a;
    tm::CStringA text = tm::CStringA::FromInt64(magnitude / 100);
    const int64_t rest = magnitude % 100;
    if (rest != 0) {
        // FromInt64 does not pad, so a rest below 10 needs its leading zero here; 5 would
        // otherwise read as ".5".
        text = text + tm::TDesC8(rest < 10 ? ".0" : ".");
        text = text + tm::CStringA::FromInt64(rest);
    }
    return a < 0 ? tm::TDesC8("-") + text : text;
}

// A record whose period is 7 "days" gives 604800. A null record, one not marked available, a
// missing period and an unknown unit all give 0, which callers cannot tell from a period of length
// 0.
int64_t PeriodToSeconds(const ProviderPtr& record) {
    if (!record) return 0;
    if (record->GetInt("available") == 0) return 0;
    const ProviderPtr period = record->GetItem("period");
    if (!period) return 0;
    const tm::CStringA unit = period->GetStringId("unit");
    // Held in 64 bits because the product can pass the int range: 100 years are 3153600000 s.
    const int64_t value = period->GetInt("value");
    for (const UnitSeconds& entry : kUnitSeconds)
        if (unit == tm::TDesC8(entry.unit)) return value * entry.seconds;
    return 0;
}

tm::variant& VGetTimePeriodInSeconds(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetTimePeriodInSeconds", number_of_arguments == 1);
    result = PeriodToSeconds(calculator_private::ListArgument(arguments[0]));
    return result;
}

namespace calculator_private {

tm::variant& VGetPluralForm(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetPluralForm", number_of_arguments == 2);
    result = PluralKey(arguments[0].ToInt(), arguments[1].ToCStringA());
    return result;
}

// Checks no count: missing arguments read as empty values.
tm::variant& PrettyPaymentPeriod(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    const int32_t n = Optional(arguments, number_of_arguments, 0).ToInt();
    const tm::CStringA unit = Optional(arguments, number_of_arguments, 1).ToCStringA();
    // The third argument is optional; without it a count of 1 is shown as the word alone.
    const bool force = number_of_arguments > 2 && arguments[2].ToInt() != 0;
    result = FormatPeriod(n, unit, force);
    return result;
}

tm::variant& VGetTimeLeftPeriod(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetTimeLeftPeriod", number_of_arguments == 1);
    // A value above INT64_MAX turns negative in the cast and so counts as a moment long past.
    result = FormatTimeLeft(tm::UtcTime(int64_t(arguments[0].ToUInt64())));
    return result;
}

tm::variant& VGetPriceStringId(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetPriceStringId", number_of_arguments == 1);
    result = FormatPrice(arguments[0].ToInt());
    return result;
}

tm::variant& VGetLocalizedNumber(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetLocalizedNumber", number_of_arguments == 1);
    tm::CString text = tm::tm_private::VariantToCString(arguments[0]);
    char16_t key[] = u"_num_0";
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        // Index 5 is the digit in "_num_0"; the length 6 used below leaves out the terminating
        // zero.
        key[5] = digit;
        if (!tm::HasTranslation(tm::TDesCW(key, 6))) continue;
        // Replaces every occurrence of this digit before going on to the next, so a translation
        // must not contain a higher ASCII digit: a later pass would replace that one too. Digits
        // without a translation stay as they are.
        text.Replace(tm::TDesCW(&digit, 1), tm::Translate(tm::CString(key, 6)));
    }
    result = text;
    return result;
}

tm::variant& VGetCardName(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetCardName", number_of_arguments == 1);
    // An unknown key still gives a presentable text, the generic "Card".
    result = tm::CStringA(Lookup(kCardNames, tm::variant_cast<tm::CStringA>(arguments[0]), "Card"));
    return result;
}

tm::variant& VGetPlatformName(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetPlatformName", number_of_arguments == 1);
    result = tm::CStringA(Lookup(kPlatformNames, tm::variant_cast<tm::CStringA>(arguments[0]), ""));
    return result;
}

tm::variant& VFormatAllowedDRM(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VFormatAllowedDRM", number_of_arguments == 1);
    const ProviderPtr& list = ListArgument(arguments[0]);
    // Only a null list gets the fixed default; a list without items gives an empty text.
    if (!list) {
        result = tm::CStringA("orbtvcas");
        return result;
    }
    tm::CStringA text;
    const std::vector<ProviderPtr> items = ItemsOf(list);
    for (size_t i = 0; i < items.size(); ++i) {
        // Put before every item but the first, so three items read "a,b,c" with no space and no
        // trailing comma.
        if (i > 0) text = text + tm::TDesC8(",");
        text = text + items[i]->GetStringId(tm::TDesC8());
    }
    result = text;
    return result;
}

tm::variant& VFormatAllowedPLatforms(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VFormatAllowedPLatforms", number_of_arguments == 1);
    tm::CStringA text;
    // A null list yields no items, so the result is then an empty text, without a default as in
    // VFormatAllowedDRM.
    const std::vector<ProviderPtr> items = ItemsOf(ListArgument(arguments[0]));
    for (size_t i = 0; i < items.size(); ++i) {
        const tm::TDesC8 name = Lookup(kPlatformNames, items[i]->GetStringId(tm::TDesC8()), "");
        // Platforms missing from the table are dropped from the text; "ios" followed by "stb"
        // gives "iOS, Set-Top Box".
        if (name.IsEmpty()) continue;
        text = text + name;
        // The separator follows a name whenever another item follows, named or not.
        if (i + 1 < items.size()) text = text + tm::TDesC8(", ");
    }
    result = text;
    return result;
}

}  // namespace calculator_private

}  // namespace mirel::orb
