/*
 * Pins down the text form of values in both directions: TextToValue, the Parse functions and
 * DecodeHex for reading, ValueToText and EncodeHex for writing. Reading is lenient, so many
 * expectations record what partial, overlong or unreadable text leaves behind, and that differs by
 * type. Read carries a chosen starting value through a conversion, and Str turns results into
 * std::string for comparison. The last test covers HtmlToText, which reduces simple markup to
 * plain text.
 */
#include "Serialization/TextForms.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// Copies by length rather than up to a terminator, so a zero byte inside the text would not cut
// the comparison short.
std::string Str(const CStringA& s) { return std::string(s.Ptr(), size_t(s.Length())); }

// The second argument is what the target holds before the conversion, which shows whether
// unreadable text overwrites it: "abc" turns an int32_t of 7 into 0 but leaves a UtcTime of 5
// alone.
template <class T>
T Read(const char* text, T value = T()) {
    TextToValue(TDesC8(text), value);
    return value;
}

TEST(TextForms, NumbersReadLeniently) {
    int32_t consumed = 0;
    int32_t i = 7;
    consumed = TextToValue(TDesC8("  -12abc"), i);
    EXPECT_EQ(i, -12);
    // Five characters are used: two blanks, the minus sign and two digits. Reading stops at "a".
    EXPECT_EQ(consumed, 5);
    EXPECT_EQ(Read<int32_t>("abc", 7), 0);  // a text without digits stores zero

    // 429496729 * 10 + 6 is 4294967296, one more than 32 bits can hold, so the value stays at what
    // the first nine digits gave.
    EXPECT_EQ(Read<uint32_t>("4294967296"), 429496729u);  // the overflowing digit is dropped
    EXPECT_EQ(Read<uint32_t>("+17"), 17u);
    EXPECT_EQ(Read<int64_t>("-9000000000"), -9000000000);
    EXPECT_EQ(Read<uint64_t>("18446744073709551615"), 18446744073709551615ull);

    EXPECT_FLOAT_EQ(Read<float>("1.5e2"), 150.0f);
    // Compared with a tolerance, as scaling by a negative power of ten may round.
    EXPECT_NEAR(Read<float>("2.5e-1"), 0.25f, 1e-7f);
    EXPECT_FLOAT_EQ(Read<float>(" -3.25x"), -3.25f);
}

TEST(TextForms, NumbersWrite) {
    // Zero is the special row: it is written "0.0" while other whole numbers get no decimal point,
    // and negative zero loses its sign.
    const struct {
        float value;
        const char* text;
    } floats[] = {{2.0f, "2"}, {1.5f, "1.5"}, {-0.5f, "-0.5"}, {0.0f, "0.0"}, {-0.0f, "0.0"}, {100.0f, "100"}};
    for (const auto& row : floats) EXPECT_EQ(Str(ValueToText(row.value)), row.text) << row.value;

    // The smallest int32_t is spelled as a subtraction because 2147483648 does not fit an int
    // literal.
    EXPECT_EQ(Str(ValueToText(int32_t(-2147483647 - 1))), "-2147483648");
    EXPECT_EQ(Str(ValueToText(uint32_t(4294967295u))), "4294967295");
    EXPECT_EQ(Str(ValueToText(int64_t(-9000000000))), "-9000000000");
    EXPECT_EQ(Str(ValueToText(uint64_t(18446744073709551615ull))), "18446744073709551615");
}

TEST(TextForms, TimeIsStoredOnlyWhenReadable) {
    EXPECT_EQ(Str(ValueToText(UtcTime(1577934245))), "1577934245");
    EXPECT_EQ(Read<UtcTime>(" 1577934245", UtcTime(5)).seconds, 1577934245);
    // Unlike the integers above, a time without digits is not set to 0; the earlier 5 survives.
    EXPECT_EQ(Read<UtcTime>("abc", UtcTime(5)).seconds, 5);
    EXPECT_EQ(Read<UtcTime>("", UtcTime(5)).seconds, 5);
}

TEST(TextForms, Colors) {
    // The value holds alpha, blue, green and red from the highest byte to the lowest. Six digits
    // carry no alpha, so FF is put on top.
    EXPECT_EQ(Read<Color>("ff0000").value, 0xFFFF0000u);    // opaque blue
    EXPECT_EQ(Read<Color>("80ff0000").value, 0x80FF0000u);  // half-transparent blue
    // The length that decides about alpha counts the "0x" too: eight characters here, so alpha
    // stays 0 although only six digits give the color.
    EXPECT_EQ(Read<Color>("0x00ff00").value, 0x0000FF00u);  // 8 characters: alpha as written
    EXPECT_EQ(Read<Color>("ff").value, 0xFF0000FFu);        // short text: opaque red
    EXPECT_EQ(Str(ValueToText(Color(0xFFFFFFFFu))), "ffffffff");
    EXPECT_EQ(Str(ValueToText(Color(0x000000FFu))), "ff");  // no leading zeros
}

TEST(TextForms, CompositesReadComponentAfterComponent) {
    EXPECT_EQ(Read<TVec2<float>>("1.5\t-2"), TVec2<float>(1.5f, -2.0f));
    EXPECT_EQ(Read<TVec3<float>>("1 2"), TVec3<float>(1, 2, 0));            // a missing component is 0
    // The first component stops at the comma. The next ones find no digit there and become 0.
    EXPECT_EQ(Read<TVec3<float>>("1,2,3"), TVec3<float>(1, 0, 0));          // commas do not separate
    EXPECT_EQ(Read<TVec4<float>>("1 2 3 4 junk"), TVec4<float>(1, 2, 3, 4));  // extra text is ignored
    EXPECT_EQ(Read<TQuat<float>>("0 0 0 1"), TQuat<float>(0, 0, 0, 1));
    EXPECT_EQ(Read<TVec2<int32_t>>(" -3 4"), TVec2<int32_t>(-3, 4));
    EXPECT_EQ(Read<TVec4<int32_t>>("1 2 3"), TVec4<int32_t>(1, 2, 3, 0));

    const TBox2D<float> box = Read<TBox2D<float>>("1 2 3 4");
    EXPECT_EQ(box.min, TVec2<float>(1, 2));
    EXPECT_EQ(box.max, TVec2<float>(3, 4));
    const TBox3D<int32_t> box3 = Read<TBox3D<int32_t>>("1 2 3 4 5 6");
    EXPECT_EQ(box3.min, TVec3<int32_t>(1, 2, 3));
    EXPECT_EQ(box3.max, TVec3<int32_t>(4, 5, 6));

    // The scale text holds the second vector first.
    const TScale<float> scale = Read<TScale<float>>("1 2 3 4 5 6");
    // The first three numbers, 1 2 3, land in second and the last three in scale. Writing uses the
    // same order, so the text comes back unchanged.
    EXPECT_EQ(scale.scale, TVec3<float>(4, 5, 6));
    EXPECT_EQ(scale.second, TVec3<float>(1, 2, 3));
    EXPECT_EQ(Str(ValueToText(scale)), "1 2 3 4 5 6");

    const TMatrix4<float> m = Read<TMatrix4<float>>("1 0 0 0 0 1 0 0 0 0 1 0 10 20 30 1");
    // Numbers fill the matrix in index order, so the 13th, 10, is m[12].
    EXPECT_EQ(m[12], 10.0f);
    EXPECT_EQ(m[14], 30.0f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST(TextForms, CompositesWriteWithOneBlank) {
    EXPECT_EQ(Str(ValueToText(TVec3<float>(1.5f, -2.0f, 0.0f))), "1.5 -2 0.0");
    // A default quaternion is the identity, with the 1 in the last place.
    EXPECT_EQ(Str(ValueToText(TQuat<float>())), "0.0 0.0 0.0 1");
    EXPECT_EQ(Str(ValueToText(TVec2<int32_t>(-3, 4))), "-3 4");
    EXPECT_EQ(Str(ValueToText(TBox2D<int32_t>({1, 2}, {3, 4}))), "1 2 3 4");
    EXPECT_EQ(Str(ValueToText(TBox3D<float>({1, 2, 3}, {4, 5, 6.5f}))), "1 2 3 4 5 6.5");
    EXPECT_EQ(Str(ValueToText(TMatrix4<float>::Identity())), "1 0.0 0.0 0.0 0.0 1 0.0 0.0 0.0 0.0 1 0.0 0.0 0.0 0.0 1");

    // What is written reads back.
    const TVec4<float> v(0.125f, -7.75f, 3e10f, 12345.5f);
    // Exact equality: the written text must keep enough digits for each of these floats to be
    // restored bit for bit.
    EXPECT_EQ(Read<TVec4<float>>(ValueToText(v).CStr()), v);
    const float small = Read<float>(ValueToText(1e-3f).CStr());  // within single precision
    EXPECT_NEAR(small, 1e-3f, 1e-9f);
    TMatrix4<float> m;
    // Gives the values -7.5 to 7.5 in steps of 1, which a float holds exactly, so the whole matrix
    // can be compared with ==.
    for (int i = 0; i < 16; ++i) m[i] = float(i) - 7.5f;
    EXPECT_EQ(Read<TMatrix4<float>>(ValueToText(m).CStr()), m);
}

TEST(TextForms, HexBytes) {
    const std::vector<uint8_t> bytes{0x01, 0xAB};
    // 0x01 becomes "1" then "0", and 0xAB becomes "b" then "a", the reverse of the usual hex
    // notation.
    EXPECT_EQ(Str(ValueToText(bytes)), "10ba");  // low nibble first
    EXPECT_EQ(Str(EncodeHex(TDesC8("\x01\xab", 2))), "10ba");

    // The old content is longer than the result, so appending or leftover bytes would show.
    std::vector<uint8_t> read{9, 9, 9};
    DecodeHex(TDesC8("10BA"), read);  // replaces the content, either case
    EXPECT_EQ(read, bytes);
    // "10" gives 0x01; the "b" has no partner and adds no byte.
    DecodeHex(TDesC8("10b"), read);  // an odd last character is ignored
    EXPECT_EQ(read, std::vector<uint8_t>{0x01});
    DecodeHex(TDesC8("zz"), read);  // a non-digit counts as 0
    EXPECT_EQ(read, std::vector<uint8_t>{0x00});
    EXPECT_EQ(Read<std::vector<uint8_t>>("10ba"), bytes);
}

TEST(TextForms, FloatByteListAppends) {
    std::vector<uint8_t> bytes{0x7F};
    ParseByteVector(TDesC8("float:1 2"), bytes);
    // The byte already present plus two floats of four bytes each make 9.
    ASSERT_EQ(bytes.size(), 9u);
    float values[2];
    // The floats start at offset 1, which is not aligned for float, so they are copied out instead
    // of read through a cast pointer.
    std::memcpy(values, bytes.data() + 1, sizeof values);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], 2.0f);
    EXPECT_EQ(bytes[1], 0x00);  // 1.0f is 0x3F800000, least significant byte first
    EXPECT_EQ(bytes[4], 0x3F);

    std::vector<uint8_t> none;
    ParseByteVector(TDesC8("float:"), none);  // six characters only: read as hexadecimal
    // Without numbers after the prefix, the six characters form three hex pairs and so three
    // bytes.
    EXPECT_EQ(none.size(), 3u);
}

TEST(TextForms, UShortListAppends) {
    std::vector<uint16_t> values{9};
    // The 9 stays in front, and the trailing blank does not add a fourth number.
    ParseUShortVector(TDesC8("1 2 3 "), values);
    EXPECT_EQ(values, (std::vector<uint16_t>{9, 1, 2, 3}));

    std::vector<uint16_t> cut;
    // 65537 - 65536 leaves 1. The 5 is not reached because reading ends at "x".
    ParseUShortVector(TDesC8("65537 4 x 5"), cut);  // truncated to 16 bits; stops at x
    EXPECT_EQ(cut, (std::vector<uint16_t>{1, 4}));
    EXPECT_EQ(Str(ValueToText(std::vector<uint16_t>{1, 2, 65535})), "1 2 65535");
}

TEST(TextForms, Strings) {
    EXPECT_EQ(Str(Read<CStringA>("as is \x01")), "as is \x01");
    // Two bytes encode the first character and three the second, so five UTF-8 bytes become two
    // UTF-16 units, and writing restores the same five bytes.
    const CString wide = Read<CString>("\xD0\xB0\xE2\x82\xAC");  // U+0430 U+20AC
    ASSERT_EQ(wide.Length(), 2);
    EXPECT_EQ(wide[0], u'\u0430');
    EXPECT_EQ(wide[1], u'\u20AC');
    EXPECT_EQ(Str(ValueToText(wide)), "\xD0\xB0\xE2\x82\xAC");
}

TEST(TextForms, HtmlToText) {
    // An h2 becomes bold with two line breaks on either side of its text, an h1 gets one on each
    // side and no bold, and a closing li gives two. The p, ul and strong tags simply disappear.
    const CString html(u"<h2>Title</h2><p>One&nbsp;two</p><ul><li>a</li><li>b</li></ul>"
                       u"<h1>H</h1><strong>&laquo;q&raquo;</strong> &ndash; &mdash; <P>&amp;<p class=\"x\">");
    EXPECT_EQ(HtmlToText(html), CString(u"\n\n<b>Title\n\n</b>One twoa\n\nb\n\n\nH\n\u00ABq\u00BB \u2013 \u2014 "
                                        u"<P>&amp;<p class=\"x\">"));  // case-sensitive; attributes and other entities stay

    // One step after the other over the whole text: a "<p>" that appears only
    // once "</p>" is removed stays.
    EXPECT_EQ(HtmlToText(CString(u"<</p>p>")), CString(u"<p>"));
    // The h3 and h4 each get one line break before and after, hence two between "a" and "b".
    EXPECT_EQ(HtmlToText(CString(u"<h3>a</h3><h4>b</h4>")), CString(u"\na\n\nb\n"));
}

}  // namespace
}  // namespace mirel::tm
