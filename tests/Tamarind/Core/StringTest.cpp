/*
 * Exercises the counted, copy-on-write strings CStringA (bytes) and CString (16-bit units)
 * together with the non-owning views TDesC8 and TDesCW that they hand out through Des(). Many
 * tests take a copy first and then write to one side, because a write must detach from the shared
 * representation and leave the other holder's text alone. Others pass a string a view into its own
 * buffer, which forces the old text to stay readable until the new one is built. The two widths
 * differ in places, among them the counting of empty strings, Reserve below the length and the
 * result of Compare.
 */
#include "Core/String.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace mirel {
namespace {

// Pointer and length are both passed, so a view needs no terminator and a zero inside the text
// does not cut the result short.
std::string Text(const tm::TDesC8& view) { return std::string(view.Ptr(), size_t(view.Length())); }
std::u16string Text(const tm::TDesCW& view) { return std::u16string(view.Ptr(), size_t(view.Length())); }

TEST(CStringA, EmptyStringsNeverTouchTheSharedEmptyCount) {
    const int before = tm::CStringA::EmptyRepresentationCount();
    {
        tm::CStringA a;
        tm::CStringA b = a;
        // The move leaves b to be destroyed at the end of the block as well, so the balance also
        // covers a moved-from string.
        tm::CStringA c(std::move(b));
        tm::CStringA d("");
        d = a;
        tm::CStringA e("x");
        // Here the string owned real text first; becoming empty again must not touch the count
        // either.
        e.Empty();
        EXPECT_EQ(a.Ptr(), d.Ptr());
        EXPECT_EQ(*a.CStr(), '\0');
    }
    EXPECT_EQ(tm::CStringA::EmptyRepresentationCount(), before);
}

TEST(CString, EmptyStringsCountTheSharedEmptyRepresentation) {
    const int before = tm::CString::EmptyRepresentationCount();
    {
        tm::CString a;
        tm::CString b = a;
        // Unlike CStringA, a default-built string and its copy each add one, and the end of the
        // block takes both away again.
        EXPECT_EQ(tm::CString::EmptyRepresentationCount(), before + 2);
    }
    EXPECT_EQ(tm::CString::EmptyRepresentationCount(), before);
}

TEST(CStringA, CopiesShareUntilOneIsWritten) {
    tm::CStringA a("hello");
    tm::CStringA b = a;
    EXPECT_EQ(a.Ptr(), b.Ptr());
    b.Append(" world");
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(b, "hello world");
    tm::CStringA c = a;
    c.MakeLower();
    // The text is already lower case, so this call makes the first visible change; a still shares
    // the original letters and must keep them.
    c.ReplaceChar('l', 'L');
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(c, "heLLo");
}

TEST(CStringA, PrepareBufferKeepsAPartOfItself) {
    tm::CStringA s("abcdef");
    EXPECT_FALSE(s.PrepareBuffer(4));  // unshared and large enough: nothing changes
    EXPECT_EQ(s, "abcdef");

    // The kept part lies in the very buffer being replaced: 3 characters from offset 2 of "abcdef"
    // give "cde". They have to be copied before the old buffer is released.
    EXPECT_TRUE(s.PrepareBuffer(20, s.Ptr() + 2, 3));
    EXPECT_EQ(s, "cde");
    EXPECT_EQ(s.Capacity(), 20);

    tm::CStringA shared = s;
    // A capacity of 5 would fit into the present 20, so it is the sharing alone that forces a new
    // representation here.
    EXPECT_TRUE(s.PrepareBuffer(5, s.Ptr(), 2));  // shared: a new representation
    EXPECT_EQ(s, "cd");
    EXPECT_EQ(shared, "cde");

    tm::CStringA other = shared;
    EXPECT_TRUE(other.PrepareBuffer(0));  // shared, capacity below 1: the empty representation
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(shared, "cde");
}

TEST(CStringA, ReserveMakesUniqueWithRoom) {
    tm::CStringA a("text");
    tm::CStringA b = a;
    b.Reserve(2);  // below the length: the whole text is kept
    EXPECT_NE(a.Ptr(), b.Ptr());
    EXPECT_EQ(b, "text");
    const char* before = b.Ptr();
    b.Reserve(100);
    EXPECT_GE(b.Capacity(), 100);
    EXPECT_NE(b.Ptr(), before);
    before = b.Ptr();
    b.Append(tm::TDesC8("more"));
    // Four more characters make 8, well inside the reserved 100, so the append writes in place and
    // the address stays.
    EXPECT_EQ(b.Ptr(), before);
    EXPECT_EQ(b, "textmore");
}

TEST(CStringA, AssignFromAViewIntoItself) {
    tm::CStringA s("0123456789");
    // The source overlaps the destination: 4 characters from offset 3 are "3456", and they move to
    // the front of the same text.
    s.Assign(s.Des().Mid(3, 4));
    EXPECT_EQ(s, "3456");
    tm::CStringA shared = s;
    // Now the buffer is shared, so the view points into text that another string still holds; the
    // result is "456" and the copy keeps "3456".
    s.Assign(s.Des().Mid(1));
    EXPECT_EQ(s, "456");
    EXPECT_EQ(shared, "3456");
    // Source and destination are one object, so the length to append has to be the 3 from before
    // the append, not one that grows with it.
    s.Append(s);
    EXPECT_EQ(s, "456456");
    s = "";
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CStringA, Replace) {
    struct Row {
        const char* text;
        const char* find;
        const char* replacement;
        const char* expected;
        int count;
    };
    // Matches are taken from the left without overlap, and inserted text is not searched again:
    // "aa" with a doubled "a" stops at "aaaa", and "aaa" uses up its first two letters and keeps
    // the last, giving "ba". An empty search text replaces nothing.
    const Row rows[] = {
        {"abab", "ab", "", "", 2},
        {"aa", "a", "aa", "aaaa", 2},
        {"a.b.c", ".", "::", "a::b::c", 2},
        {"hello", "xyz", "q", "hello", 0},
        {"hello", "", "q", "hello", 0},
        {"", "a", "b", "", 0},
        {"one two one", "one", "1", "1 two 1", 2},
        {"aaa", "aa", "b", "ba", 1},
    };
    for (const Row& row : rows) {
        tm::CStringA s(row.text);
        const tm::CStringA original = s;
        EXPECT_EQ(s.Replace(row.find, row.replacement), row.count) << row.text;
        EXPECT_EQ(s, row.expected) << row.text;
        EXPECT_EQ(original, row.text);
    }
    tm::CStringA self("abcabc");
    // Both arguments view the text being rewritten: "a" is searched for and "bc" put in its place.
    // Each of the two "abc" becomes "bcbc", 8 characters in all, so the arguments must stay intact
    // while the longer text is built.
    EXPECT_EQ(self.Replace(self.Des().Left(1), self.Des().Mid(1, 2)), 2);  // views into itself
    EXPECT_EQ(self, "bcbcbcbc");
}

TEST(CStringA, ReplaceChar) {
    tm::CStringA s("a\\b\\c");
    EXPECT_EQ(s.ReplaceChar('\\', '/'), 2);
    EXPECT_EQ(s, "a/b/c");
    tm::CStringA empty;
    EXPECT_EQ(empty.ReplaceChar('a', 'b'), 0);
}

TEST(CStringA, MakeLowerChangesOnlyAsciiLettersWhateverTheLocale) {
    // The text that setlocale returns may be overwritten by the next call, so it is copied before
    // the locale changes.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "en_US.UTF-8");
    tm::CStringA s("AbC-\xC3\x89Z\xC4\xB0");  // É and İ stay as they are
    s.MakeLower();
    EXPECT_EQ(s, "abc-\xC3\x89z\xC4\xB0");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(CString, MakeUpperMapsBasicLatinAndCyrillic) {
    tm::CString s(u"abc\u0430\u044F\u0451\u00E9z");
    s.MakeUpper();
    // Only the letters with a mapping change: U+0430 becomes U+0410 and U+044F becomes U+042F,
    // while U+0451 and U+00E9 pass through as they are.
    EXPECT_EQ(Text(s.Des()), u"ABC\u0410\u042F\u0451\u00E9Z");
}

TEST(TDesC8, Compare) {
    struct Row {
        tm::TDesC8 a, b;
        int expected;
    };
    // A differing byte decides with 1 or -1, bytes counting as unsigned, so 0x80 sorts after "a".
    // When one text begins with the other, the result is the difference in length: 5 - 1 = 4 for
    // "abcde" and "a". The last row differs after a zero byte, which must not end the comparison.
    const Row rows[] = {
        {"ab", "abc", -1}, {"b", "abc", 1},   {"abc", "abc", 0}, {"abcde", "a", 4},
        {"", "", 0},       {"\x80", "a", 1},  {"a", "\x80", -1}, {tm::TDesC8("a\0b", 3), tm::TDesC8("a\0c", 3), -1},
    };
    for (const Row& row : rows) EXPECT_EQ(tm::TDesC8::Compare(row.a, row.b), row.expected) << Text(row.a);
    EXPECT_LT(tm::CStringA("ab"), tm::CStringA("abc"));
    EXPECT_EQ(tm::TDesC8::CompareNoCase("HeLLo", "hello"), 0);
    EXPECT_LT(tm::TDesC8::CompareNoCase("abc", "ABD"), 0);
    EXPECT_EQ(tm::TDesC8::CompareNoCase("ab", "ABCD"), -2);
}

TEST(TDesC8, FindStartsAndEnds) {
    const tm::TDesC8 text("abcabc");
    EXPECT_EQ(text.Find("bc"), 1);
    EXPECT_EQ(text.Find("bc", 2), 4);
    EXPECT_EQ(text.Find("bc", 5), -1);  // start + needle passes the end
    EXPECT_EQ(text.Find("x"), -1);
    // An empty needle is found right where the search starts.
    EXPECT_EQ(text.Find("", 3), 3);
    EXPECT_EQ(text.Find("a", -1), -1);
    EXPECT_EQ(text.Find("a", 6), -1);
    EXPECT_EQ(text.FindChar('c', 3), 5);
    EXPECT_TRUE(text.EndsWith("bc"));
    EXPECT_TRUE(text.EndsWith(""));
    EXPECT_FALSE(text.EndsWith("abcabcabc"));
    EXPECT_TRUE(text.StartsWith("abc"));
    EXPECT_FALSE(text.StartsWith("b"));
}

TEST(CStringA, ConcatenationsAllocateOnce) {
    const tm::CStringA a("left");
    const tm::CStringA joined = a + tm::TDesC8("+right");
    EXPECT_EQ(joined, "left+right");
    // Capacity equal to length shows that the buffer was sized for the joined text at once, 4 + 6
    // = 10, and not grown step by step.
    EXPECT_EQ(joined.Capacity(), joined.Length());
    const tm::CStringA three = tm::CStringA::Concat3("a", a, "z");
    EXPECT_EQ(three, "aleftz");
    EXPECT_EQ(three.Capacity(), 6);
    const tm::CString wide = tm::TDesCW(u"ab") + tm::TDesCW(u"cd");
    EXPECT_EQ(Text(wide.Des()), u"abcd");
    EXPECT_EQ(wide.Capacity(), 4);
}

TEST(CStringA, SharedAcrossThreads) {
    const tm::CStringA shared("shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i) {
                // Each round raises and lowers the count of one representation from four threads
                // at once, and the append has to detach from it. A lost update to the count could
                // free the text while other threads still read it.
                tm::CStringA copy = shared;
                tm::CStringA other = copy;
                other.Append('!');
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(shared, "shared text");
}

TEST(CString, FromAsciiSignExtends) {
    const tm::CString s = tm::CString::FromAscii(tm::TDesC8("a\xE9"));
    ASSERT_EQ(s.Length(), 2);
    EXPECT_EQ(s[0], u'a');
    // The byte 0xE9 is -23 as a signed char, and widening it to 16 bits keeps the sign, which
    // gives 0xFFE9 and not 0x00E9.
    EXPECT_EQ(s[1], char16_t(0xFFE9));
}

TEST(CString, PrepareReserveAssignAppend) {
    tm::CString s(u"abcdef");
    tm::CString copy = s;
    // CStringA keeps its whole text when asked for less than its length; this type cuts the text
    // to the requested size.
    s.Reserve(3);  // shared: a new representation with the first 3 units
    EXPECT_EQ(Text(s.Des()), u"abc");
    EXPECT_EQ(Text(copy.Des()), u"abcdef");
    EXPECT_FALSE(s.PrepareBuffer(3));
    EXPECT_TRUE(s.PrepareBuffer(10));
    EXPECT_TRUE(s.IsEmpty());
    s.Assign(u"xyz");
    s.Append(s);
    EXPECT_EQ(Text(s.Des()), u"xyzxyz");
    // The view covers units 2 to 4 of "xyzxyz", so the string is assigned from its own middle, and
    // the terminator has to follow to index 3.
    s.Assign(tm::TDesCW(s.Ptr() + 2, 3));
    EXPECT_EQ(Text(s.Des()), u"zxy");
    EXPECT_EQ(s.CStr()[3], u'\0');
}

TEST(CString, ReplaceAndCompare) {
    tm::CString s(u"aXbXc");
    EXPECT_EQ(s.Replace(u"X", u"--"), 2);
    EXPECT_EQ(Text(s.Des()), u"a--b--c");
    tm::CString t(u"aa");
    EXPECT_EQ(t.Replace(u"a", u"aa"), 2);
    EXPECT_EQ(Text(t.Des()), u"aaaa");
    EXPECT_EQ(t.Replace(u"", u"x"), 0);
    EXPECT_EQ(tm::TDesCW::Compare(u"ab", u"abc"), -1);
    EXPECT_EQ(tm::TDesCW::Compare(u"b", u"abc"), 1);
    // The wide comparison returns the plain difference of the two units, where the byte version
    // gives just 1 or -1.
    EXPECT_EQ(tm::TDesCW::Compare(u"\uFFFF", u"a"), 0xFFFF - 'a');
    EXPECT_EQ(tm::TDesCW(u"hello").Find(u"ll"), 2);
    EXPECT_EQ(tm::TDesCW(u"hello").Find(u""), 0);
    EXPECT_EQ(tm::TDesCW(u"he").Find(u"hello"), -1);
}

}  // namespace
}  // namespace mirel
