/*
 * Checks the JSON parser, the queries on its value tree and the writer that turns values back into
 * text. Most tests go through ParseText or ParseError, which build a new parser for one text and
 * return its root or its exception message. Faults take two ways out: a malformed object throws,
 * while a failed array or scalar just gives no root, and TryParse turns both into an error text.
 * Values are shared and keep their document's memory, so a root may be used after its parser is
 * gone. The writer tests feed their output to the parser to prove that both agree.
 */
#include "Core/Exception.h"
#include "Serialization/Json.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::json {
namespace {

using tm::shared_ptr;
using tm::TDesC8;

// Copies by length, not up to a terminator, so a NUL byte inside a value survives the comparison.
std::string Str(const TDesC8& s) { return std::string(s.Ptr(), size_t(s.Length())); }
// Passes the size explicitly, so texts with NUL bytes reach the parser whole. The size must fit in
// int32_t.
TDesC8 View(const std::string& s) { return TDesC8(s.data(), int32_t(s.size())); }

// Parses and returns the root (null when nothing was parsed).
shared_ptr<Value> ParseText(const std::string& text) {
    // The parser ends with this function while the returned root lives on. The result of Parse is
    // not needed: a new parser has no earlier root, so a failure shows as null. Exceptions pass
    // through to the caller.
    JsonParser parser;
    parser.Parse(View(text));
    return parser.GetRoot();
}

// The exception text of a parse, or "" when it did not throw.
std::string ParseError(const std::string& text) {
    // An empty result does not prove that the text was valid: "[1,]" also gives "", because array
    // faults do not throw. Use it for faults expected to throw.
    try {
        JsonParser parser;
        parser.Parse(View(text));
    } catch (const tm::Exception& e) {
        return e.Message();
    }
    return "";
}

// True when the bytes are well-formed UTF-8 without surrogate code points.
bool IsValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = uint8_t(s[i]);
        // Finds the number of continuation bytes from the lead byte's high bits: 110 means 1, 1110
        // means 2, 11110 means 3. The 9 marks a byte that cannot start a character, such as a
        // stray continuation byte.
        const size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (extra == 9 || i + extra >= s.size() + (extra == 0)) return false;
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
        // further bytes. For D0 B0, 0xD0 & 0x1F is 0x10, and the loop makes it (0x10 << 6) | 0x30
        // = 0x430.
        uint32_t code = extra == 0 ? c : c & (0x3Fu >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
            code = (code << 6) | (uint8_t(s[i + k]) & 0x3F);
        }
        // The smallest code that needs each length. A lower one is an overlong form: C0 80 decodes
        // to 0, which is below 0x80, and is refused.
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

// Exception messages carry the "TMCHECKM: " prefix; the error texts of TryParse further down are
// the same without it.
const char kObjectError[] = "TMCHECKM: Json: incorrect format of object";

TEST(JsonParser, EmptyTextIsLoggedAndKeepsTheRoot) {
    LogCapture log;
    JsonParser parser;
    ASSERT_TRUE(parser.Parse("[1]"));
    const Value* root = parser.GetRoot().get();
    EXPECT_FALSE(parser.Parse(TDesC8()));
    // Compares addresses, so a new root with equal content would fail too.
    EXPECT_EQ(parser.GetRoot().get(), root);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"E: Json: body is empty"});
}

TEST(JsonParser, ObjectsKeepMembersInOrderAndDuplicates) {
    const shared_ptr<Value> root = ParseText(R"({"a": 1, "b": "x", "a": 2})");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->kind, Value::Object);
    // All three members stay in the list, yet Get("a") answers with the first one, 1, and the
    // later 2 is reachable through the list alone.
    const shared_ptr<Node> node = root->GetNode();
    ASSERT_EQ(node->members.size(), 3u);
    EXPECT_EQ(Str(node->members[2].key), "a");
    EXPECT_EQ(root->Get("a")->GetInt64(), 1);
    EXPECT_EQ(Str(root->Get("b")->GetText()), "x");
    EXPECT_FALSE(root->Get("c"));
}

// Empty objects and a comma before the closing brace give the null value.
TEST(JsonParser, EmptyObjectAndTrailingCommaAreNull) {
    // The trailing comma costs the whole object: {"a":1,} gives null, not an object holding "a".
    // Parse still returns true, so callers have to look at the kind.
    for (const char* text : {"{}", "{ \t}", R"({"a":1,})", R"({"a":1, })"}) {
        JsonParser parser;
        EXPECT_TRUE(parser.Parse(text)) << text;
        ASSERT_TRUE(parser.GetRoot()) << text;
        EXPECT_EQ(parser.GetRoot()->kind, Value::Null) << text;
    }
    const shared_ptr<Value> root = ParseText(R"({"e": {}, "m": , "n": 1})");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Get("e")->kind, Value::Null);
    EXPECT_EQ(root->Get("m")->kind, Value::Null);  // a member without a value
    EXPECT_EQ(root->Get("n")->GetInt64(), 1);
}

TEST(JsonParser, MalformedObjectsThrow) {
    const char* cases[] = {
        R"({"x":1e5})",        // the number ends before the exponent
        R"({1:2})",            // key not a string
        R"({"a" 1})",          // no colon
        R"({"a":1 "b":2})",    // no comma
        R"({"a":1)",           // end of text
        R"({"a)",              // unterminated key
        R"({"a":1,,"b":2})",   // empty member
        R"({"a":[1,]})",       // an array that is nothing leaves its bracket behind
        "{",
    };
    // The faults differ, but the message is the same for all of them, so it cannot tell a caller
    // what was wrong.
    for (const char* text : cases) EXPECT_EQ(ParseError(text), kObjectError) << text;
}

TEST(JsonParser, ArraysThatFailAreNothing) {
    // For an array GetInt64 gives the number of items, not the value of one: 2 for [1,2] and 0 for
    // an empty array.
    EXPECT_EQ(ParseText("[1,2]")->GetInt64(), 2);
    EXPECT_EQ(ParseText("[ ]")->GetInt64(), 0);
    // A fault inside a nested array spreads outwards: in "[[1,],2]" the inner array is nothing, so
    // the outer one has no first item and fails as well.
    for (const char* text : {"[1,2,]", "[1 2]", "[1,", "[,1]", "[[1,],2]", "[1:2]", "[x]"}) {
        JsonParser parser;
        EXPECT_FALSE(parser.Parse(text)) << text;
        EXPECT_FALSE(parser.GetRoot()) << text;
    }
}

TEST(JsonParser, Numbers) {
    // The accessors do not convert between the number kinds: an Integer expects 0 from GetReal and
    // a Real expects 0 from GetInt64, hence the zeros in the table.
    struct Case {
        const char* text;
        int kind;
        int64_t integer;
        double real;
        const char* asText;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it would come back changed if
    // integers were read through one. The fractions are exact in binary, which lets the loop
    // compare reals with plain equality.
    const Case cases[] = {
        {"[1.5]", Value::Real, 0, 1.5, "1.5"},
        {"[-3]", Value::Integer, -3, 0, "-3"},
        {"[0.25]", Value::Real, 0, 0.25, "0.25"},
        {"[9007199254740993]", Value::Integer, 9007199254740993ll, 0, "9007199254740993"},
        {"[-9223372036854775808]", Value::Integer, INT64_MIN, 0, "-9223372036854775808"},
        {"5", Value::Integer, 5, 0, "5"},      // a number that runs to the end of the text
        {"-2.5", Value::Real, 0, -2.5, "-2.5"},
        {"-", Value::Integer, 0, 0, "0"},
    };
    for (const Case& c : cases) {
        shared_ptr<Value> value = ParseText(c.text);
        ASSERT_TRUE(value) << c.text;
        // Bracketed cases are unwrapped to their first item; the bare ones are compared as they
        // are.
        if (value->kind == Value::Array) value = value->First();
        EXPECT_EQ(value->kind, c.kind) << c.text;
        EXPECT_EQ(value->GetInt64(), c.integer) << c.text;
        EXPECT_EQ(value->GetReal(), c.real) << c.text;
        EXPECT_EQ(Str(value->GetText()), c.asText) << c.text;
    }
    EXPECT_FALSE(ParseText("[1e5]"));  // the number is 1, then 'e' is no separator
    // Reals are read in single precision.
    EXPECT_EQ(ParseText("[0.1]")->First()->GetReal(), double(0.1f));
}

TEST(JsonParser, LiteralsNeedAFollowingCharacter) {
    // The same word with a space after it parses, as seen below. Numbers have no such need: "5"
    // alone is accepted.
    EXPECT_FALSE(ParseText("true"));
    const shared_ptr<Value> root = ParseText("[true,false,null]");
    ASSERT_TRUE(root);
    // The reference points into the array, which root keeps alive for the rest of the test.
    const Value::Items& items = *root->GetItems();
    EXPECT_EQ(items[0]->kind, Value::True);
    EXPECT_TRUE(items[0]->IsTrue());
    EXPECT_EQ(Str(items[0]->GetText()), "1");
    EXPECT_EQ(items[1]->kind, Value::False);
    EXPECT_FALSE(items[1]->IsTrue());
    EXPECT_EQ(Str(items[1]->GetText()), "0");
    EXPECT_EQ(items[2]->kind, Value::Null);
    EXPECT_EQ(Str(items[2]->GetText()), "");
    EXPECT_EQ(ParseText("true ")->kind, Value::True);
    EXPECT_FALSE(ParseText("[tru]"));
}

TEST(JsonParser, WhiteSpaceIncludesEnAndEmSpaces) {
    // E2 80 82 and E2 80 83 are U+2002 and U+2003 in UTF-8, placed before the value, inside the
    // object and around the key. Text after the finished value is not looked at, so "trailing"
    // does no harm.
    const shared_ptr<Value> root = ParseText("\xE2\x80\x82\t\r\n\xE2\x80\x83 {\xE2\x80\x83\"a\"\xE2\x80\x82:\x0B[ 1 ]} trailing");
    ASSERT_TRUE(root);
    // The 1 is the item count of [ 1 ], not the item.
    EXPECT_EQ(root->Get("a")->GetInt64(), 1);
    EXPECT_FALSE(ParseText("\xE2\x80\x84[1]"));  // other spaces are not white space
}

TEST(JsonParser, StringEscapesDecodeToUtf8) {
    struct Case {
        const char* json;
        // A std::string rather than a pointer, because one expected text has a NUL in the middle
        // and needs its length.
        std::string text;
    };
    // EF BF BD is U+FFFD, which stands in for any escape that yields no character. The pair d83d
    // de00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
    const Case cases[] = {
        {R"(["plain"])", "plain"},
        {R"(['single "quoted"'])", "single \"quoted\""},
        {R"(["\"\\\/\b\f\n\r\t"])", "\"\\/\b\f\n\r\t"},
        {R"(["\u0430\u00e9"])", "\xD0\xB0\xC3\xA9"},
        {R"(["\uAC00\uac00"])", "\xEA\xB0\x80\xEA\xB0\x80"},
        {R"(["\u0041\u0000z"])", std::string("A\0z", 3)},
        {R"(["\ud83d\ude00!"])", "\xF0\x9F\x98\x80!"},    // surrogate pair
        {R"(["\ud83dx"])", "\xEF\xBF\xBDx"},              // high surrogate alone
        {R"(["\ud83d\u0041"])", "\xEF\xBF\xBD" "A"},      // high surrogate, then no low one
        {R"(["\ude00"])", "\xEF\xBF\xBD"},                // low surrogate alone
        {R"(["\u12"])", "\xEF\xBF\xBD"},                  // too few digits: the quote still closes
        {R"(["\uZZ"])", "\xEF\xBF\xBDZZ"},
        {R"(["it\'s \q"])", "its "},                      // other escapes are dropped
        {"[\"a\\\xC3\xA9z\"]", "az"},                     // a multi-byte character goes whole
    };
    for (const Case& c : cases) {
        const shared_ptr<Value> root = ParseText(c.json);
        ASSERT_TRUE(root) << c.json;
        const std::string text = Str(root->First()->GetText());
        EXPECT_EQ(text, c.text) << c.json;
        // Guards against a lone surrogate being encoded as three bytes of its own, which would not
        // be valid UTF-8.
        EXPECT_TRUE(IsValidUtf8(text)) << c.json;
    }
}

TEST(JsonParser, MalformedUnicodeEscapeIsLoggedOncePerParse) {
    LogCapture log;
    ASSERT_TRUE(ParseText(R"(["\uZZ", "\uQ", "\ud800"])"));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{R"(W: json::ParseString: can't parse utf symbol ZZ", "\u)"});
}

TEST(JsonParser, UnterminatedStrings) {
    EXPECT_FALSE(ParseText(R"("abc)"));
    // The escaped quote belongs to the string, so no quote is left to close it. The next case ends
    // right on the backslash, where the parser must not step over the end of the text.
    EXPECT_FALSE(ParseText(R"(["abc\"])"));
    EXPECT_FALSE(ParseText(R"(["abc\)"));
    // The same fault within an object throws, since the member is left without a proper end.
    EXPECT_EQ(ParseError(R"({"a":"b)"), kObjectError);
}

TEST(JsonParser, NestingIsCapped) {
    const int limit = JsonParser::kMaxDepth;
    // Exactly the limit is still accepted; one level more must throw.
    const std::string ok = std::string(size_t(limit), '[') + std::string(size_t(limit), ']');
    EXPECT_TRUE(ParseText(ok));
    const std::string deepError = "TMCHECKM: Json: nesting deeper than 512 levels";
    // Too much nesting throws for arrays as well, although their other faults end quietly.
    EXPECT_EQ(ParseError(std::string(size_t(limit + 1), '[') + std::string(size_t(limit + 1), ']')), deepError);
    // Far deeper than any stack would take.
    EXPECT_EQ(ParseError(std::string(1000000, '[')), deepError);
    std::string objects;
    for (int i = 0; i < 200000; ++i) objects += "{\"a\":";
    EXPECT_EQ(ParseError(objects), deepError);
    // A deep tree that parsed is freed without trouble.
    std::string mixed;
    // An object and an array per round make two levels, so limit / 2 rounds reach the cap exactly,
    // with both kinds counted together.
    for (int i = 0; i < limit / 2; ++i) mixed += "{\"a\":[";
    mixed += "1";
    for (int i = 0; i < limit / 2; ++i) mixed += "]}";
    EXPECT_TRUE(ParseText(mixed));
}

// Answers from outside: every fault Parse throws or logs for becomes an error
// text, nothing is logged, and the root stays as it was.
TEST(JsonParser, TryParseReportsFaultsWithoutThrowingOrLogging) {
    const std::string deep(size_t(JsonParser::kMaxDepth + 1), '[');
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } rows[] = {
        {"empty", "", "Json: body is empty"},
        {"truncated object", R"({"data":{"url":"http://a/b","proto)", "Json: incorrect format of object"},
        {"no colon", R"({"a" 1})", "Json: incorrect format of object"},
        {"key not a string", R"({1:2})", "Json: incorrect format of object"},
        {"truncated array", R"([{"a":1},{"b":2})", "Json: no value"},
        {"not JSON", "<html><body>Bad gateway</body></html>", "Json: no value"},
        {"blank", " \n\t", "Json: no value"},
        {"too deep", deep, "Json: nesting deeper than 512 levels"},
    };
    for (const auto& row : rows) {
        JsonParser parser;
        // Gives the parser a root to lose. The log capture starts after this parse, so it sees
        // what TryParse logs and nothing earlier.
        ASSERT_TRUE(parser.Parse("[1]"));
        const Value* before = parser.GetRoot().get();
        LogCapture log;
        tm::CStringA error;
        EXPECT_FALSE(parser.TryParse(View(row.text), error)) << row.name;
        EXPECT_EQ(Str(error), row.error) << row.name;
        EXPECT_EQ(parser.GetRoot().get(), before) << row.name;
        EXPECT_EQ(log.Lines(), std::vector<std::string>{}) << row.name;
    }
    // Parse keeps its contract for the same texts.
    EXPECT_EQ(ParseError(R"({"data":{"url":"http://a/b","proto)"), kObjectError);
    JsonParser parser;
    tm::CStringA error;
    // On success the error stays empty, and text after the closing brace is ignored here as it is
    // by Parse.
    ASSERT_TRUE(parser.TryParse(R"({"data":{"id":"c1"}} trailing)", error));
    EXPECT_EQ(Str(parser.GetRoot()->Get("data")->Get("id")->GetText()), "c1");
    EXPECT_TRUE(error.IsEmpty());
}

TEST(JsonParser, ValuesOutliveTheParser) {
    shared_ptr<Value> data;
    {
        shared_ptr<JsonParser> parser(new JsonParser());
        ASSERT_TRUE(parser->Parse(R"({"data": {"name": "x", "on": true}})"));
        // The parser and the root go at the end of this block; data alone must keep its own
        // members and their texts usable.
        data = parser->GetRoot()->Get("data");
    }
    EXPECT_EQ(Str(data->Get("name")->GetText()), "x");
    EXPECT_TRUE(data->Get("on")->IsTrue());
}

// Any value, and a member table moved out of its object, keeps the memory of
// its document after the parser and every other value went.
TEST(JsonParser, DocumentMemoryLivesWhileAnyPartIsHeld) {
    shared_ptr<Value> title;
    Table<Node::Member> members;
    {
        JsonParser parser;
        ASSERT_TRUE(parser.Parse(R"({"data": [{"title": "One"}, {"title": "Two"}], "meta": {"k": "v", "n": 7}})"));
        const shared_ptr<Value> root = parser.GetRoot();
        title = root->Get("data")->First()->Get("title");
        // Moving the table leaves the object in place with no members. From here the table must
        // hold the document's memory itself, since every other owner ends with the block.
        members = std::move(root->Get("meta")->GetNode()->members);
        EXPECT_TRUE(root->Get("meta")->GetNode()->members.empty());
    }
    EXPECT_EQ(Str(title->GetText()), "One");
    // Dropping the last value held outside the table makes the table the sole owner for the steps
    // below.
    title = nullptr;
    ASSERT_EQ(members.size(), 2u);
    for (Node::Member& member : members) member.value = nullptr;  // only the table holds the document now
    // Appending after the values are gone checks that the table can still grow, and that the old
    // keys are intact afterwards.
    members.push_back(Node::Member{tm::CStringA("added"), nullptr});
    EXPECT_EQ(Str(members[0].key), "k");
    EXPECT_EQ(Str(members[1].key), "n");
    EXPECT_EQ(Str(members[2].key), "added");
}

// Values of every size, around and beyond the blocks a document's memory
// comes in, read back whole.
TEST(JsonParser, LargeValues) {
    for (const size_t n : {size_t(10), size_t(3000), size_t(20000), size_t(70000), size_t(300000)}) {
        std::string escaped;
        // An escape is six characters of source and decodes to two bytes. For n = 10 that is one
        // escape and a length of 2, which is the 2 * (n / 6) checked below.
        for (size_t i = 0; i < n / 6; ++i) escaped += "\\u00e9";
        std::string numbers = "7";
        // Starts from one item, so the array has n / 8 + 1 of them: two for n = 10, with the last
        // at index n / 8.
        for (size_t i = 0; i < n / 8; ++i) numbers += ",7";
        const std::string text =
            "{\"s\": \"" + std::string(n, 'x') + "\", \"e\": \"" + escaped + "\", \"a\": [" + numbers + "]}";
        const shared_ptr<Value> root = ParseText(text);
        ASSERT_TRUE(root) << n;
        EXPECT_EQ(Str(root->Get("s")->GetText()), std::string(n, 'x')) << n;
        EXPECT_EQ(root->Get("e")->GetText().Length(), int32_t(2 * (n / 6))) << n;
        const shared_ptr<Value> array = root->Get("a");
        ASSERT_EQ(array->GetInt64(), int64_t(n / 8 + 1)) << n;
        EXPECT_EQ((*array->GetItems())[n / 8]->GetInt64(), 7) << n;
    }
}

// Keys are shared within a parse: many different keys, long keys that differ
// only late, escaped keys, and a key at the very end of the text.
TEST(JsonParser, KeysOfAnyNumberAndLength) {
    std::string text = "{";
    for (int i = 0; i < 1000; ++i) text += "\"key-" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    for (int i = 0; i < 20; ++i) text += "\"a-rather-long-key-" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    text += R"("k\u00e9y": 1, "kéy": 2, "":3, "e": {"z":4}})";
    // Exactly the text's bytes on the heap, so reading past them is caught.
    const std::vector<char> bytes(text.begin(), text.end());
    JsonParser parser;
    ASSERT_TRUE(parser.Parse(TDesC8(bytes.data(), int32_t(bytes.size()))));
    const shared_ptr<Value> root = parser.GetRoot();
    // 1000 numbered keys, 20 long ones and the 4 appended last; both spellings of the accented key
    // are counted, and "z" belongs to the nested object.
    ASSERT_EQ(root->GetNode()->members.size(), 1024u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(root->Get(View("key-" + std::to_string(i)))->GetInt64(), i);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(root->Get(View("a-rather-long-key-" + std::to_string(i)))->GetInt64(), i);
    EXPECT_EQ(root->Get("k\xC3\xA9y")->GetInt64(), 1);  // the first of the two equal keys
    EXPECT_EQ(root->Get("")->GetInt64(), 3);
    EXPECT_EQ(root->Get("e")->Get("z")->GetInt64(), 4);
}

class JsonQueries : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so the tests can use root without
        // checking it. The middle item of "data" is itself an array, which lets searches show that
        // they pass over its "title".
        ASSERT_TRUE(parser.Parse(R"({
            "id": "root",
            "meta": {"status": 200, "page": {"total": 7}},
            "data": [{"id": "c1", "title": "One"}, [{"title": "hidden"}], {"id": "c2", "title": "Two"}],
            "tail": null
        })"));
        root = parser.GetRoot();
    }
    JsonParser parser;
    shared_ptr<Value> root;
};

TEST_F(JsonQueries, GetFirstAndFind) {
    EXPECT_EQ(Str(root->First()->GetText()), "root");
    const shared_ptr<Value> data = root->Get("data");
    EXPECT_EQ(data->GetInt64(), 3);
    // Get on an array asks its items in turn, where on an object it looks at the members.
    EXPECT_EQ(Str(data->Get("title")->GetText()), "One");  // the first item that has it
    EXPECT_EQ(Str(data->First()->Get("id")->GetText()), "c1");

    // "status" lies in "meta", one object below the root; "total" is one deeper and takes
    // FindDeep.
    EXPECT_EQ(root->FindShallow("status")->GetInt64(), 200);  // one level down
    EXPECT_FALSE(root->FindShallow("total"));
    EXPECT_EQ(root->FindDeep("total")->GetInt64(), 7);        // any depth through objects
    EXPECT_FALSE(root->FindDeep("title"));                     // not through arrays
    EXPECT_EQ(Str(data->FindDeep("title")->GetText()), "One");  // an array searches its objects
    EXPECT_EQ(Str(root->GetTextOf("total")), "7");
    EXPECT_EQ(Str(root->GetTextOf("nothing")), "");
    EXPECT_EQ(Str(root->Get("id")->GetTextOf("id")), "");  // a string finds nothing
}

TEST_F(JsonQueries, NextAndRemove) {
    // Both values are held for the whole test. The calls below take raw pointers, and meta is
    // passed again after its removal, so it must stay alive.
    const shared_ptr<Value> meta = root->Get("meta");
    const shared_ptr<Value> data = root->Get("data");
    EXPECT_EQ(root->NextWithKey(meta.get(), "meta"), data);
    // The key has to be the one the value is stored under: meta is not the "data" member, so there
    // is no next one.
    EXPECT_FALSE(root->NextWithKey(meta.get(), "data"));
    EXPECT_FALSE(root->NextWithKey(root->Get("tail").get(), "tail"));  // the last member
    EXPECT_EQ(root->NextAfter(meta.get()), data);
    const shared_ptr<Value> status = meta->Get("status");
    EXPECT_EQ(root->NextAfter(status.get()), meta->Get("page"));  // found in a nested object
    const Value::Items& items = *data->GetItems();
    EXPECT_EQ(data->NextAfter(items[0].get()), items[1]);
    EXPECT_FALSE(data->NextAfter(items[2].get()));

    // Members are matched by the address of the value. A second call with the same pointer finds
    // nothing and returns false.
    EXPECT_TRUE(root->Remove(meta.get()));
    EXPECT_FALSE(root->Get("meta"));
    EXPECT_EQ(root->GetNode()->members.size(), 3u);
    EXPECT_FALSE(root->Remove(meta.get()));
    // The true result does not mean that something was removed: the count below is still 3.
    EXPECT_TRUE(data->Remove(items[0].get()));  // arrays remove nothing
    EXPECT_EQ(data->GetInt64(), 3);
    EXPECT_EQ(meta->Get("status")->GetInt64(), 200);  // still alive while held
}

TEST(JsonValue, BaseValueAnswersNothing) {
    // A plain Value has a kind but no content, so a kind of Object does not guarantee a node;
    // check GetNode before using it. Remove returns true here even for a null pointer.
    const shared_ptr<Value> empty(new Value(Value::Object));
    EXPECT_FALSE(empty->GetNode());
    EXPECT_FALSE(empty->GetItems());
    EXPECT_FALSE(empty->Get("a"));
    EXPECT_FALSE(empty->First());
    EXPECT_FALSE(empty->FindDeep("a"));
    EXPECT_EQ(empty->GetText().Length(), 0);
    EXPECT_EQ(empty->GetInt64(), 0);
    EXPECT_TRUE(empty->Remove(nullptr));
}

// ---- Writing ----

TEST(JsonWriter, StringsRoundTripThroughTheParser) {
    // The third text needs its length of 5 because of the NUL inside it, which a plain literal
    // would cut off.
    const std::string texts[] = {"say \"hi\"\nbye", "back\\slash\ttab", std::string("nul\0\x1f", 5),
                                 "\xD0\xB0\xC3\xA9 kept", ""};
    for (const std::string& text : texts) {
        // The string is wrapped in an array, so it is read back as the first item.
        tm::CStringA out("[");
        AppendJsonString(out, View(text));
        out += ']';
        const shared_ptr<Value> root = ParseText(Str(out));
        ASSERT_TRUE(root) << Str(out);
        EXPECT_EQ(Str(root->First()->GetText()), text) << Str(out);
    }
    tm::CStringA out;
    AppendJsonString(out, "a\"b\n\x01\xC3\xA9");
    EXPECT_EQ(Str(out), "\"a\\\"b\\u000a\\u0001\xC3\xA9\"");
}

TEST(JsonWriter, ValuesAreWrittenWholeAndReadBackAlike) {
    // Written exactly as the writer prints, without spaces and in member order, so the texts can
    // be compared directly. It has an empty array but no empty object, because the parser reads {}
    // as null and it would not come back alike. 2.5 is exact in single precision.
    const std::string document = R"({"s":"x\"y","i":-42,"r":2.5,"t":true,"f":false,"n":null,)"
                                 R"("o":{"a":[1,"two",[],{"k":null}]},"e":[]})";
    const shared_ptr<Value> root = ParseText(document);
    ASSERT_TRUE(root);
    tm::CStringA out;
    AppendJsonValue(out, *root);
    EXPECT_EQ(Str(out), document);
    tm::CStringA empty;
    // An object value without a node is still written as an object, not as null.
    AppendJsonValue(empty, Value(Value::Object));
    EXPECT_EQ(Str(empty), "{}");
}

}  // namespace
}  // namespace mirel::json
