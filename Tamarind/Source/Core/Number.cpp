// Number <-> text: the framework's integer and float texts and the parsers.
// Nothing here looks at the process locale.

#include "Core/String.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace mirel::tm {

namespace {

// 99 is above the largest radix of 36, so ParseUInt's test d >= radix stops at such a character
// with no separate error value. Upper and lower case letters count alike: 'f' and 'F' both give
// 15.
int DigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Skips blanks from `i`; returns the new index.
int32_t SkipBlanks(const TDesC8& text, int32_t i) noexcept {
    while (i < text.Length() && IsBlank(text[i])) ++i;
    return i;
}

// Reads blanks, one optional sign and decimal digits. `consumed` gets the index of the first
// character not read, so blanks and the sign count too: " -12x" gives -12 and 4.
template <class S>
S ParseSigned(const TDesC8& text, int32_t* consumed) {
    using U = std::make_unsigned_t<S>;
    const int32_t n = text.Length();
    // Set before the early returns, so blank text or a lone sign reports 0 characters read.
    if (consumed) *consumed = 0;
    int32_t i = SkipBlanks(text, 0);
    if (i >= n) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        if (++i >= n) return 0;
    }
    U value = 0;  // unsigned: overflow wraps around
    while (i < n && text[i] >= '0' && text[i] <= '9') value = value * 10u + U(text[i++] - '0');
    if (consumed) *consumed = i;
    // Negating in the unsigned type also covers the smallest value: for int32_t, "-2147483648"
    // collects 2147483648, whose unsigned negation is the same bit pattern, and the cast makes it
    // -2147483648.
    if (negative) value = U(0) - value;
    return static_cast<S>(value);
}

// Collects whole digits, fraction digits and an exponent in one pass with F arithmetic. "-1.5e3"
// builds 1, then 1 + 5 * 0.1, then multiplies by 10 three times and negates last, giving -1500.
template <class F>
F ParseReal(const TDesC8& text, int32_t* consumed) {
    const int32_t n = text.Length();
    if (consumed) *consumed = 0;
    int32_t i = SkipBlanks(text, 0);
    if (i >= n) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        if (++i >= n) return 0;
    }
    F value = 0;
    F scale = F(0.1);
    bool fraction = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (fraction) {
                // `scale` is the weight of the next fraction digit: 0.1, then 0.01, and so on.
                // "2.75" adds 7 * 0.1 and then 5 * 0.01 to 2.
                value = value + F(c - '0') * scale;
                scale = scale / F(10);
            } else {
                value = value * F(10) + F(c - '0');
            }
        } else if (c == '.') {
            fraction = true;
        } else if (c == 'e' || c == 'E') {
            ++i;
            if (i < n) {
                int32_t used = 0;
                // ParseInt handles the exponent's own sign and reports its length in `used`, which
                // moves `i` past it so that `consumed` covers the whole number.
                int32_t exponent = ParseInt(text.Mid(i), &used);
                i += used;
                // One step at a time; once the value is 0 or infinite further
                // steps change nothing, so a huge exponent ends early.
                for (; exponent > 0 && std::isfinite(value) && value != 0; --exponent) value = value * F(10);
                for (; exponent < 0 && std::isfinite(value) && value != 0; ++exponent) value = value / F(10);
            }
            break;
        } else {
            break;
        }
    }
    if (consumed) *consumed = i;
    return negative ? -value : value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Number to text

int FormatInteger(char* buffer, int radix, uint64_t value, bool negative) {
    // An unusable radix falls back to 10. The upper bound of 36 is what ten digits and the letters
    // a to z can show.
    if (radix < 2 || radix > 36) radix = 10;
    char* p = buffer;
    if (negative) {
        *p++ = '-';
        // A negative value arrives as its 64-bit two's complement pattern, and subtracting it from
        // 0 gives the magnitude: -5 comes in as 2^64 - 5 and becomes 5. The caller must pass
        // `negative` to match.
        value = uint64_t(0) - value;
    }
    // Radix 2 is the longest case: 64 bits need 64 digits.
    char digits[64];
    int count = 0;
    // The remainders come lowest digit first and are copied out backwards below. The test sits at
    // the end so that 0 still yields one digit.
    do {
        const int d = static_cast<int>(value % unsigned(radix));
        digits[count++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= unsigned(radix);
    } while (value != 0);
    while (count > 0) *p++ = digits[--count];
    *p = 0;
    // The length leaves out the terminating zero.
    return static_cast<int>(p - buffer);
}

// The returned view points into `buffer`, which must outlive it and hold at least 21 bytes: 20
// digits for 2^64 - 1 and the terminator.
TDesC8 FormatUInt64(char* buffer, uint64_t value) {
    return TDesC8(buffer, FormatInteger(buffer, 10, value, false));
}

// Writes plain decimals from 1e-4 to 1e9 and a mantissa with exponent outside that range. The
// fraction is cut after eight digits, not rounded, and loses its trailing zeros.
int FormatFloat(char* buffer, float value) {
    char* p = buffer;
    // Negative zero compares equal too, so it also gives "0.0" without a sign.
    if (value == 0.0f) {
        std::memcpy(buffer, "0.0", 4);
        return 3;
    }
    if (std::isnan(value)) {
        std::memcpy(buffer, "nan", 4);
        return 3;
    }
    if (value < 0.0f) {
        *p++ = '-';
        value = -value;
    }
    // Must come before the scaling below, which takes a logarithm and casts it to int; an infinite
    // result has no int value.
    if (std::isinf(value)) {
        std::memcpy(p, "inf", 4);
        return static_cast<int>(p + 3 - buffer);
    }
    int exponent = 0;
    bool exponentForm = false;
    if (value > 1e9f || value < 1e-4f) {
        const float logarithm = static_cast<float>(std::log(static_cast<double>(value)));
        // 0.4342945 turns the natural logarithm into a decimal one. Rounding to the nearest power
        // lets the mantissa fall below 1: 1.5e10 has logarithm 10.18 and gives "1.5e10", while
        // 5e10 has 10.70 and gives "0.5e11".
        exponent = static_cast<int>(std::round(logarithm * 0.4342945f));
        // The scaling factor is computed in double precision so that 1.5e10 reads back as 1.5e10.
        value = static_cast<float>(static_cast<double>(value) / std::pow(10.0, exponent));
        exponentForm = true;
    }
    if (value >= 1.0f) {
        // The cast fits: the value is at most 1e9 here, either by the range test or after scaling.
        const int32_t whole = static_cast<int32_t>(value);
        p += FormatInteger(p, 10, uint64_t(whole), false);
        value -= static_cast<float>(whole);
    } else {
        *p++ = '0';
    }
    *p++ = '.';
    for (int i = 0; i < 8; ++i) {
        value = value * 10.0f;
        int digit = static_cast<int>(value);
        // '0' + 10 would be ':', so the cap keeps the character a digit.
        if (digit > 9) digit = 9;
        *p++ = static_cast<char>('0' + digit);
        value -= static_cast<float>(digit);
    }
    while (p[-1] == '0') --p;
    // Stripping zeros stops at the dot at the latest, so the zeros of the whole part stay:
    // "100.00000000" becomes "100." and then "100".
    if (p[-1] == '.') --p;
    if (exponentForm) {
        *p++ = 'e';
        // The sign travels as the flag, so exponent -7 gives "e-7"; a positive one has no plus
        // sign.
        p += FormatInteger(p, 10, uint64_t(int64_t(exponent)), exponent < 0);
    }
    *p = 0;
    return static_cast<int>(p - buffer);
}

// 24 bytes suffice: the longest text, "-9223372036854775808", has 20 characters and a terminator.
CStringA CStringA::FromInt64(int64_t value) {
    char buffer[24];
    return CStringA(buffer, FormatInteger(buffer, 10, uint64_t(value), value < 0));
}

CStringA CStringA::FromUInt64(uint64_t value) {
    char buffer[24];
    return CStringA(buffer, FormatInteger(buffer, 10, value, false));
}

CStringA CStringA::FromUInt(uint32_t value) { return FromUInt64(value); }

// Lower-case digits without prefix or padding: 255 gives "ff".
CStringA CStringA::FromHex(uint32_t value) {
    char buffer[24];
    return CStringA(buffer, FormatInteger(buffer, 16, value, false));
}

CStringA CStringA::FromFloat(float value) {
    char buffer[32];
    return CStringA(buffer, FormatFloat(buffer, value));
}

CStringA IntToStringA(int32_t value) { return CStringA::FromInt64(value); }

// ---------------------------------------------------------------------------
// Text to number

bool IsBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Overflow wraps instead of failing: "4294967297" is 2^32 + 1 and gives 1.
int32_t ParseInt(const TDesC8& text, int32_t* consumed) { return ParseSigned<int32_t>(text, consumed); }

int64_t ParseInt64(const TDesC8& text, int32_t* consumed) { return ParseSigned<int64_t>(text, consumed); }

// Radix 0 picks the base from the text: "0x1F" is read as 16, "017" as 8 and "42" as 10. An
// explicit radix 16 accepts the prefix as well. A minus sign is no digit and stops the reading.
uint32_t ParseUInt(const TDesC8& text, int radix, int32_t* consumed) {
    const int32_t n = text.Length();
    if (consumed) *consumed = 0;
    if (radix != 0 && (radix < 2 || radix > 36)) return 0;
    int32_t i = SkipBlanks(text, 0);
    if (i >= n) return 0;
    if (text[i] == '+' && ++i >= n) return 0;
    const bool hexPrefix = i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
    if (radix == 0) radix = hexPrefix ? 16 : (text[i] == '0' ? 8 : 10);
    if (radix == 16 && hexPrefix) {
        i += 2;
        if (i >= n) return 0;
    }
    uint32_t value = 0;
    for (; i < n; ++i) {
        const int d = DigitValue(text[i]);
        if (d >= radix) break;
        // Computed in 64 bits so the limit can be tested. A digit that would pass 2^32 - 1 is
        // dropped but still consumed: "4294967296" gives 429496729 with 10 characters read.
        const uint64_t next = uint64_t(value) * unsigned(radix) + unsigned(d);
        if (next <= std::numeric_limits<uint32_t>::max()) value = static_cast<uint32_t>(next);
    }
    if (consumed) *consumed = i;
    return value;
}

uint64_t ParseUInt64(const TDesC8& text, int32_t* consumed) {
    const int32_t n = text.Length();
    if (consumed) *consumed = 0;
    int32_t i = SkipBlanks(text, 0);
    if (i >= n) return 0;
    if (text[i] == '+' && ++i >= n) return 0;
    uint64_t value = 0;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned d = unsigned(text[i] - '0');
        // A digit that would pass 2^64 - 1 is skipped.
        if (value <= (kMax - d) / 10) value = value * 10 + d;
    }
    if (consumed) *consumed = i;
    return value;
}

int32_t TryParseUInt64(const TDesC8& text, uint64_t& destination) {
    int32_t consumed = 0;
    const uint64_t value = ParseUInt64(text, &consumed);
    // When nothing was consumed, as with empty text, the caller's earlier value stays in place.
    if (consumed > 0) destination = value;
    return consumed;
}

float ParseFloat(const TDesC8& text, int32_t* consumed) { return ParseReal<float>(text, consumed); }

double ParseDouble(const TDesC8& text, int32_t* consumed) { return ParseReal<double>(text, consumed); }

}  // namespace mirel::tm
