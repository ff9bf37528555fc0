/*
 * Checks a printf-style formatter by its exact output, for narrow and wide strings and for a fixed
 * buffer. Two helpers format into a fresh string and return it as a standard string, taking the
 * stored length instead of looking for a terminator. String objects can be passed as arguments
 * directly, and a conversion without an argument reads zero or null, so several tests rely on
 * calls that standard printf leaves undefined.
 */
#include "Core/String.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

template <class... A>
std::string F(const char* format, const A&... args) {
    tm::CStringA s;
    s.Format(format, args...);
    return std::string(s.Ptr(), size_t(s.Length()));
}

template <class... A>
std::u16string W(const char16_t* format, const A&... args) {
    tm::CString s;
    s.Format(format, args...);
    return std::u16string(s.Ptr(), size_t(s.Length()));
}

TEST(Format, Conversions) {
    EXPECT_EQ(F("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(F("%i|%u|%x", -5, 4000000000u, 255), "-5|4000000000|ff");
    // The 32 bits of -1 are read as unsigned, which gives 2^32 - 1.
    EXPECT_EQ(F("%u", -1), "4294967295");
    EXPECT_EQ(F("%x", -1), "ffffffff");
    EXPECT_EQ(F("%f", 1.5), "1.500000");
    EXPECT_EQ(F("%f", 2.25f), "2.250000");
    // The value rounds to zero at six places but keeps its sign.
    EXPECT_EQ(F("%f", -0.0000004), "-0.000000");
    EXPECT_EQ(F("%Ld", int64_t(-9223372036854775807LL - 1)), "-9223372036854775808");
    EXPECT_EQ(F("%Lu", int64_t(1) << 40), "1099511627776");
    EXPECT_EQ(F("100%%"), "100%");
    EXPECT_EQ(F("%s and %s", "this", "that"), "this and that");
}

TEST(Format, WidthAndPrecision) {
    struct Row {
        std::string got, expected;
    };
    // Zero padding goes between the sign and the digits, so -42 in width 5 is -0042. Precision 0
    // prints nothing for the integer 0, and 2.5 without decimals goes to the even 2. The last
    // three rows are conversions the formatter rejects: only the closing letter is written and no
    // argument is used, so the 1, 7 or 3 goes to the next %d.
    const Row rows[] = {
        {F("%02d", 7), "07"},           {F("%010x", 0xBEEF), "000000beef"}, {F("%5d", -42), "  -42"},
        {F("%05d", -42), "-0042"},      {F("%.3d", 5), "005"},             {F("%.0d", 0), ""},
        {F("%.2f", 3.14159), "3.14"},   {F("%8.3f", -2.5), "  -2.500"},    {F("%08.2f", -2.5), "-0002.50"},
        {F("%.0f", 2.5), "2"},          {F("%3u", 1234u), "1234"},         {F("%2.1.1d|%d", 1), "d|1"},
        {F("%5q%d", 7), "q7"},          {F("%12345678d%d", 3), "d3"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.expected);
}

TEST(Format, StringArguments) {
    const tm::CStringA name("name");
    // %S takes a string object by value or by pointer, while %s takes a bare character pointer.
    // Both turn wide text into UTF-8 for a narrow result.
    EXPECT_EQ(F("<%S>", tm::CStringA("by value")), "<by value>");
    EXPECT_EQ(F("<%S>", tm::TDesC8("abcdef", 3)), "<abc>");
    EXPECT_EQ(F("<%S>", &name), "<name>");
    EXPECT_EQ(F("<%S>", tm::CString(u"\u00E9t\u00E9")), "<\xC3\xA9t\xC3\xA9>");
    EXPECT_EQ(F("<%s>", u"wide"), "<wide>");
    // A null "%s" or "%S" ends the output; what came before stays.
    EXPECT_EQ(F("ab%scd", static_cast<const char*>(nullptr)), "ab");
    EXPECT_EQ(F("ab%Scd%d", static_cast<const tm::CStringA*>(nullptr), 1), "ab");
    // A conversion past the last argument gets a null or zero argument.
    EXPECT_EQ(F("%d-%d", 1), "1-0");
    EXPECT_EQ(F("x%sy"), "x");
}

TEST(Format, OddPercentForms) {
    EXPECT_EQ(F("%q"), "q");     // unknown letter: the '%' is dropped
    EXPECT_EQ(F("50%"), "50");   // a trailing '%' writes nothing
    EXPECT_EQ(F("a%05"), "a");   // the format ends inside a width
    EXPECT_EQ(F("%.%d", 4), "%d");  // a width ended by another character takes no argument
}

TEST(Format, LongConversionsDoNotOverrun) {
    EXPECT_EQ(F("%f", 100000.0), "100000.000000");
    const std::string big = F("[%f]", 1e300);
    EXPECT_EQ(big.size(), 301u + 7u + 2u);  // 301 digits, ".000000" and the brackets
    EXPECT_EQ(big.substr(0, 3), "[10");
    // One digit, the point and 70 decimals make 72.
    EXPECT_EQ(F("%.70f", 1.0).size(), 72u);
    EXPECT_EQ(F("%40d", 1).size(), 40u);
    EXPECT_EQ(W(u"%40d", 1).size(), 40u);
    // The unknown %q uses up no argument, so 1e20 is still there for %f.
    EXPECT_EQ(W(u"%q%f", 1e20), u"q100000000000000000000.000000");
}

TEST(Format, AppendFormatAndCapacity) {
    tm::CStringA s("x=");
    s.AppendFormat("%d", 42);
    EXPECT_EQ(s, "x=42");
    s.AppendFormat(",%S", s);  // reads itself while growing
    EXPECT_EQ(s, "x=42,x=42");
    // Both arguments are the string being written, so its old 9 characters must stay readable
    // until the 18 new ones are complete.
    s.Format("%S%S", s, s);
    EXPECT_EQ(s, "x=42,x=42x=42,x=42");

    tm::CStringA c;
    c.FormatWithCapacity(4, "%s-%s", "long text", "more");
    // The 4 is a starting size and not a limit: the whole 14 characters arrive.
    EXPECT_EQ(c, "long text-more");
    EXPECT_GE(c.Capacity(), c.Length());

    tm::CStringA kept("old");
    kept.Format("");  // an estimate below 1 changes nothing
    EXPECT_EQ(kept, "old");
    kept.Format("%sabc", static_cast<const char*>(nullptr));  // formats, and stops at the null
    EXPECT_EQ(kept, "");
}

TEST(Format, FormatDesStopsAtTheBufferCapacity) {
    char storage[8] = {};
    // Length 3, capacity 6. The capacity, not the 8 bytes of storage, cuts "1234:abcdef" to
    // "1234:a", and the old length is overwritten instead of appended to.
    tm::TDes8 buffer{storage, 3, 6};
    tm::FormatDes(buffer, "%d:%s", 1234, "abcdef");
    EXPECT_EQ(buffer.length, 6);
    EXPECT_EQ(std::string(storage, 6), "1234:a");
    tm::FormatDes(buffer, "%x", 255);
    // Read by the new length of 2, as bytes of the earlier text may still follow.
    EXPECT_EQ(std::string(storage, size_t(buffer.length)), "ff");
}

TEST(Format, Wide) {
    EXPECT_EQ(W(u"%s=%d", u"x", 5), u"x=5");
    // The narrow bytes C3 A9 are decoded as UTF-8 into the single character U+00E9.
    EXPECT_EQ(W(u"%S|%S", tm::CString(u"wide"), tm::CStringA("\xC3\xA9")), u"wide|\u00E9");
    EXPECT_EQ(W(u"%Ld %x %%", int64_t(-3), 255), u"-3 ff %");
    EXPECT_EQ(W(u"a%sb", static_cast<const char16_t*>(nullptr)), u"a");
    EXPECT_EQ(W(u"%02d:%02d", 5, 7), u"05:07");
}

}  // namespace
}  // namespace mirel
