/*
 * Feeds tables of byte strings to CString::FromUtf8 and of UTF-16 units to CStringA::FromWide, and
 * compares the results as standard strings. Well-formed text must come back unchanged after both
 * conversions. Malformed input in either encoding must not fail but turn into U+FFFD, and the
 * tables fix how many of these a broken sequence yields.
 */
#include "Core/String.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

// Uses the stored length instead of searching for a terminator, so a wrong Length() shows up as a
// mismatch.
std::u16string Wide(const tm::CString& s) { return std::u16string(s.Ptr(), size_t(s.Length())); }
std::string Narrow(const tm::CStringA& s) { return std::string(s.Ptr(), size_t(s.Length())); }

TEST(Utf, ValidTextRoundTrips) {
    struct Row {
        const char* utf8;
        const char16_t* utf16;
    };
    const Row rows[] = {
        {"plain", u"plain"},
        {"h\xC3\xA9llo", u"h\u00E9llo"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xD0\x9F\xD1\x80\xD0\xB8", u"\u041F\u0440\u0438"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},  // a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Row& row : rows) {
        const tm::CString wide = tm::CString::FromUtf8(row.utf8);
        EXPECT_EQ(Wide(wide), row.utf16) << row.utf8;
        // For example, "h\xC3\xA9llo" is 6 bytes but 5 UTF-16 units, so the capacity must be 5.
        EXPECT_EQ(wide.Capacity(), wide.Length()) << row.utf8;  // sized to fit, not by the bytes
        EXPECT_EQ(Narrow(tm::CStringA::FromWide(wide)), row.utf8);
    }
    EXPECT_TRUE(tm::CString::FromUtf8("").IsEmpty());
    EXPECT_TRUE(tm::CStringA::FromWide(u"").IsEmpty());
}

TEST(Utf, InvalidUtf8BecomesReplacementCharacters) {
    struct Row {
        const char* utf8;
        const char16_t* utf16;
    };
    // A lead byte is merged only with the bytes that may legally follow it. E2 82 is a proper
    // start of a three-byte form and gives one U+FFFD, while ED may not be followed by A0 nor F4
    // by 90, so there each byte is replaced on its own.
    const Row rows[] = {
        {"a\xC3", u"a\uFFFD"},                        // cut short at the end
        {"\xC3(", u"\uFFFD("},                        // lead byte without continuation
        {"\x80\xBF", u"\uFFFD\uFFFD"},                // lone continuation bytes
        {"\xC0\x80", u"\uFFFD\uFFFD"},                // overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},      // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82x", u"\uFFFDx"},                    // one replacement for the valid prefix
        {"\xFF", u"\uFFFD"},
    };
    for (const Row& row : rows) EXPECT_EQ(Wide(tm::CString::FromUtf8(row.utf8)), row.utf16) << row.utf8;
}

TEST(Utf, LoneSurrogatesBecomeReplacementCharacters) {
    const char16_t loneHigh[] = {u'a', 0xD83D, u'b', 0};
    const char16_t loneLow[] = {0xDE00, 0};
    const char16_t swapped[] = {0xDE00, 0xD83D, 0};
    // The literal is split because "\xBDb" would read the b as a further hex digit.
    EXPECT_EQ(Narrow(tm::CStringA::FromWide(loneHigh)), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Narrow(tm::CStringA::FromWide(loneLow)), "\xEF\xBF\xBD");
    EXPECT_EQ(Narrow(tm::CStringA::FromWide(swapped)), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // There is no terminator here: the descriptor's length of 2 is the only bound, so the
    // conversion must not look for a low surrogate behind the last unit.
    const char16_t endsHigh[] = {u'x', 0xD800};
    EXPECT_EQ(Narrow(tm::CStringA::FromWide(tm::TDesCW(endsHigh, 2))), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace mirel
