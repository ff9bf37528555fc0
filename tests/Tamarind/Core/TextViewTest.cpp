/*
 * Covers the helpers that cut configuration-like text into pieces: FindSeparator, Split,
 * AfterColon, WithoutOuterParens and Tokenizer, plus the trimming methods of TDesC8. They share
 * one idea, that a separator inside a leading bracketed group does not count. The results are
 * views, so the tests copy them into std::string before comparing, and the source text must
 * outlive them.
 */
#include "Core/TextView.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace mirel {
namespace {

std::string Text(const tm::TDesC8& view) { return std::string(view.Ptr(), size_t(view.Length())); }

TEST(TextView, FindSeparator) {
    struct Row {
        const char* text;
        char separator;
        int32_t expected;
    };
    // Spaces and whole bracket groups at the start are skipped, then the first separator counts:
    // "(a:b):c" gives 5. Without one the result is the length, and an unclosed group gives -1.
    // Inside a group just its own kind of bracket matters, so the "(" in "{a(:}:b" is plain text.
    // After an ordinary character brackets no longer protect, hence 3 for "a(b:c):d".
    const Row rows[] = {
        {"a:b:c", ':', 1},   {"(a:b):c", ':', 5}, {"(a:b", ':', -1},   {"(a)(b):c", ':', 6},
        {"  :x", ':', 2},    {"", ':', 0},        {"abc", ':', 3},     {"(a:b)", ':', 5},
        {"[x,y],z", ',', 5}, {"{a(:}:b", ':', 5}, {"((a:b)):c", ':', 7}, {" (a:b) :c", ':', 7},
        {"(a)(b", ':', -1},  {"a(b:c):d", ':', 3},
    };
    for (const Row& row : rows) EXPECT_EQ(tm::FindSeparator(row.text, row.separator), row.expected) << row.text;
}

TEST(TextView, Split) {
    struct Row {
        const char* text;
        const char* head;
        const char* tail;
    };
    // Both ways of finding no separator, the length and -1, end up the same here: the whole text
    // is the head and the tail is empty.
    const Row rows[] = {
        {"a:b:c", "a", "b:c"}, {"(a:b):c", "(a:b)", "c"}, {"(a:b)", "(a:b)", ""},   {" :x", " ", "x"},
        {"a(b:c):d", "a(b", "c):d"}, {"(a:b", "(a:b", ""}, {"name:", "name", ""}, {"", "", ""},
    };
    for (const Row& row : rows) {
        const auto [head, tail] = tm::Split(row.text, ':');
        EXPECT_EQ(Text(head), row.head) << row.text;
        EXPECT_EQ(Text(tail), row.tail) << row.text;
        EXPECT_NE(tail.Ptr(), nullptr);
    }
    tm::TDesC8 head, tail;
    tm::Split("k=v", '=', head, tail);
    EXPECT_EQ(Text(head), "k");
    EXPECT_EQ(Text(tail), "v");
}

TEST(TextView, AfterColon) {
    EXPECT_EQ(Text(tm::AfterColon("name")), "");
    EXPECT_EQ(Text(tm::AfterColon("name:arg")), "arg");
    EXPECT_EQ(Text(tm::AfterColon("(a:b):c:d")), "c:d");
}

TEST(TextView, WithoutOuterParens) {
    // The pair is removed when the first bracket closes at the very end. In "(a):(b)" it closes at
    // index 2, so the text stays whole.
    const std::pair<const char*, const char*> rows[] = {
        {"(a:b)", "a:b"}, {"((a):(b))", "(a):(b)"}, {"(a):(b)", "(a):(b)"}, {"a", "a"}, {"()", ""}, {"(", "("},
        {"", ""},
    };
    for (const auto& [text, unwrapped] : rows) EXPECT_EQ(Text(tm::WithoutOuterParens(text)), unwrapped) << text;
}

TEST(TextView, Tokenizer) {
    struct Row {
        const char* text;
        std::vector<std::string> tokens;
    };
    // A separator ends a token but does not open another: "a,b," has two tokens and "," has one
    // empty one, while the gap in "a,,b" counts.
    const Row rows[] = {
        {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b"}},
        {"", {}},
        {",", {""}},
        {"(x,y),z", {"(x,y)", "z"}},
    };
    for (const Row& row : rows) {
        tm::Tokenizer tokenizer(row.text, ',');
        std::vector<std::string> got;
        while (tokenizer.Next()) got.push_back(Text(tokenizer.Token()));
        EXPECT_EQ(got, row.tokens) << row.text;
        // Running out clears the token, and asking again is harmless: it keeps answering false.
        EXPECT_TRUE(tokenizer.Token().IsEmpty());
        EXPECT_FALSE(tokenizer.Next());
    }
}

TEST(TextView, TrimAndAfterFirstChar) {
    const tm::TDesC8 blank(" \t\r\n");
    EXPECT_TRUE(blank.TrimLeft().IsEmpty());
    EXPECT_EQ(blank.TrimLeft().Ptr(), blank.Ptr() + 4);  // at the end of the text
    EXPECT_EQ(Text(tm::TDesC8("  $name ").TrimLeft()), "$name ");
    EXPECT_EQ(Text(tm::TDesC8("  $name ").Trim()), "$name");
    // Leading blanks are trimmed first, so the character dropped is "$" and not a space.
    EXPECT_EQ(Text(tm::TDesC8("  $name").AfterFirstChar()), "name");
    EXPECT_EQ(Text(tm::TDesC8("!").AfterFirstChar()), "");
    EXPECT_TRUE(blank.AfterFirstChar().IsEmpty());
    EXPECT_TRUE(tm::TDesC8().AfterFirstChar().IsEmpty());
}

TEST(TextView, ManyLeadingGroupsDoNotExhaustTheStack) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "()";
    text += ":tail";
    // 200000 groups of two characters put the colon at index 400000. A search that recursed once
    // for each group would need as many stack frames.
    EXPECT_EQ(tm::FindSeparator(tm::TDesC8(text.data(), int32_t(text.size())), ':'), 400000);
}

}  // namespace
}  // namespace mirel
