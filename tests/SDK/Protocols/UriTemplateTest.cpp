// URI template expansion: operators, prefixes, encoding and literal text.

#include "Protocols/UriTemplate.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace mirel::orb {
namespace {

using Variables = std::vector<std::pair<const char*, const char*>>;

// The variables go in one by one, in list order, before the single expansion. The result is copied
// by pointer and length, so its end does not depend on a terminating zero.
std::string Expand(const char* text, const Variables& variables) {
    UriTemplate uri(text);
    for (const auto& [name, value] : variables) uri.SetVariable(name, value);
    const tm::CStringA result = uri.Expand();
    return std::string(result.Ptr(), size_t(result.Length()));
}

TEST(UriTemplateTest, Expansions) {
    struct Case {
        const char* text;
        Variables variables;
        const char* expected;
    };
    // The output follows the order of names in the template, not the order of setting: b then a
    // still gives "?a=1&b=2". An unset variable vanishes, and with none set the operator goes too.
    // An empty value counts as set and keeps its name, as "?a=" and "&a=" but plain ";a".
    const Case cases[] = {
        {"{?a,b}", {{"a", "1"}}, "?a=1"},
        {"{?a,b}", {}, ""},
        {"{?a,b}", {{"b", "2"}, {"a", "1"}}, "?a=1&b=2"},
        {"{?a}", {{"a", ""}}, "?a="},
        {"{&a}", {{"a", ""}}, "&a="},
        {"{;a}", {{"a", ""}}, ";a"},
        {"{;a,b}", {{"a", "1"}, {"b", "2"}}, ";a=1;b=2"},
        {"{+path}", {{"path", "/x y"}}, "/x%20y"},
        {"{path}", {{"path", "/x y"}}, "%2Fx%20y"},
        {"{#frag}", {{"frag", "a/b,c"}}, "#a/b,c"},
        {"{.a,b}", {{"a", "x"}, {"b", "y"}}, ".x.y"},
        {"{/a,b}", {{"a", "x"}, {"b", "y z"}}, "/x/y%20z"},
        {"{a,b}", {{"a", "x"}, {"b", "y"}}, "x,y"},
        {"{a:3}", {{"a", "abcdef"}}, "abc"},
        {"{a:10}", {{"a", "abcdef"}}, "abcdef"},
        {"{a:0}", {{"a", "abcdef"}}, ""},
        {"{a*}", {{"a", "abc"}}, "abc"},
        {"{x}", {{"x", "50%"}}, "50%25"},
        {"{+x}", {{"x", "50%"}}, "50%25"},
        {"{x}", {{"x", "\xC3\xA9"}}, "%C3%A9"},
        {"{=a}", {{"=a", "1"}, {"a", "2"}}, "1"},  // a reserved operator is part of the name
        {"/ads?x=1&{y}", {{"y", "a&b"}}, "/ads?x=1&a%26b"},
        {"/ads?x=1&{y}", {}, "/ads?x=1&"},
        {"a{b{c}d", {{"c", "C"}}, "a{bCd"},
        {"x{unclosed", {{"unclosed", "v"}}, "x{unclosed"},
        {"{}{?a}", {{"a", "1"}}, "?a=1"},
        {"lit} {a}", {{"a", "1"}}, "lit} 1"},
    };
    // EXPECT goes on after a failing row, and the streamed template text tells which row it was.
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text, c.variables), c.expected) << c.text;
}

TEST(UriTemplateTest, TheFirstValueStays) {
    // Setting a name again is no update: the second call leaves "first" in place.
    EXPECT_EQ(Expand("{?a}", {{"a", "first"}, {"a", "second"}}), "?a=first");
}

}  // namespace
}  // namespace mirel::orb
