/*
 * Checks how a JsonReader fills C++ records from a parsed JSON tree. Small records name their
 * members in Serialize; a test parses a text, hands the parser to a reader and starts the read
 * with a Named pair of key and target, after which the reader answers the Serialize calls by
 * looking up keys. The reader works on the parser's own tree, so arrays it consumes are gone for
 * later reads and for the test looking at the root. Default values in the records are picked so
 * that an untouched member differs from one that was cleared or read.
 */
#include "Core/Exception.h"
#include "Core/Variant.h"
#include "Serialization/JsonReader.h"
#include "Serialization/StdContainers.h"
#include "Serialization/VariantSerializator.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SerializationSamples.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using samples::Circle;
using samples::Shape;
using samples::ShapeFactory;
using samples::Square;
using samples::Str;

enum class Mode : int32_t { Off = 0, On = 1 };
// Any number but 1 gives "Off", and in the other direction any text but "On" gives 0, so neither
// conversion has a failure result.
TDesC8 ModeToText(int32_t v) { return v == 1 ? TDesC8("On") : TDesC8("Off"); }
int32_t ModeFromText(const TDesC8& t) { return t == TDesC8("On") ? 1 : 0; }

struct Program {
    CStringA title;
    // The default of -1 shows which items had a "start": in kAnswer "News" brings 10, while "Film"
    // has none and keeps -1.
    int32_t start = -1;
    void Serialize(ISerializator& s) {
        s.Process(MakeMember("title", title));
        s.Process(MakeMember("start", start));
    }
};
TM_TYPE_NAME("struct Program", Program)

struct Page {
    int32_t total = 0;
    void Serialize(ISerializator& s) { s.Process(MakeMember("total", total)); }
};
TM_TYPE_NAME("struct Page", Page)

// A record that copies its variant out of a local right after naming it, as
// map entries do: the variant must be converted during the call.
struct Setting {
    CStringA key;
    variant stored;
    void Serialize(ISerializator& s) {
        s.Process(MakeMember("key", key));
        // The local dies at the end of this call. A reader that kept its address and converted the
        // text later would write to a dead object, and stored would have copied the value before
        // its conversion.
        variant local;
        s.Process(MakeMember("value", local));
        stored = local;
    }
};
TM_TYPE_NAME("struct Setting", Setting)

class Answer final : public Referenced, public ISerializable {
public:
    // This default must not be empty: an absent string without SkipEmpty is cleared, and that
    // shows only if there was something to clear. The next member holds the opposite case, where
    // SkipEmpty preserves the default.
    CStringA name = "default";
    CStringA kept = "kept";
    CString wide;
    int32_t count = -1;
    int32_t flag = -1;
    // No test document has this key, so 77 surviving proves that an absent number is left as it
    // was.
    uint32_t missing = 77;
    float ratio = 0;
    UtcTime start;
    Color color;
    Mode mode = Mode::Off;
    int32_t nested = 0;  // found deep by Attribute
    Page page;
    Page absent;
    std::vector<Program> programs;
    shared_ptr<Shape> logo;
    shared_ptr<Shape> fixed;
    std::vector<shared_ptr<Shape>> shapes;
    std::map<CStringA, int32_t> numbers;
    std::vector<Setting> settings;

    TDesC8 GetClassName() const override { return "Answer"; }
    const TypeDesc* GetType() const override { return nullptr; }
    // Covers one member of every kind the tests need. A key must match its counterpart in kAnswer
    // exactly, and a new member that is absent there may add a log line, which ReadsMembersByName
    // compares in full.
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("name", name));
        s.Process(MakeMember("kept", kept, MemberFlags::SkipEmpty));
        s.Process(MakeMember("wide", wide));
        s.Process(MakeMember("count", count));
        s.Process(MakeMember("flag", flag));
        s.Process(MakeMember("missing", missing));
        s.Process(MakeMember("ratio", ratio));
        s.Process(MakeMember("start", start));
        s.Process(MakeMember("color", color));
        s.Process(MakeEnumMember("mode", mode, &ModeToText, &ModeFromText));
        s.Process(MakeMember("nested", nested, MemberFlags::Attribute));
        // The wrapper holds the record for the group call, so Page needs just a Serialize method
        // and no common base class.
        ISerializator::Serializable<Page> pageRecord(page);
        s.ProcessGroup(MakeDescriptor("page"), pageRecord);
        ISerializator::Serializable<Page> absentRecord(absent);
        s.ProcessGroup(MakeDescriptor("absent"), absentRecord);
        ISerializator::StdContainer<std::vector<Program>> programItems(programs);
        s.ProcessArray(MakeDescriptor("programs"), programItems);
        ISerializator::SerializeObject(s, MakeMember("logo", logo));
        // The "fixed" object has no ClassName, so the creator passed here settles the type; "logo"
        // above gets its type from the ClassName in the JSON.
        ISerializator::SerializeObject(s, MakeMember("fixed", fixed), &ISerializator::CreateInstance<Square>);
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<Shape>>> shapeItems(shapes);
        // With ItemClassFromTag the class comes from the item's first key: {"Circle": "", "Size":
        // 5} makes a Circle, and Size is then read as a normal member.
        s.ProcessArray(MakeDescriptor("shapes", MemberFlags::ItemClassFromTag), shapeItems);
        ISerializator::StdMap<std::map<CStringA, int32_t>> numberItems(numbers);
        s.ProcessArray(MakeDescriptor("numbers"), numberItems);
        ISerializator::StdContainer<std::vector<Setting>> settingItems(settings);
        s.ProcessArray(MakeDescriptor("settings"), settingItems);
    }
};

// A failed parse is recorded as a test failure but does not stop the caller. The parser is
// returned rather than its root, since the reader takes the parser and some tests inspect the tree
// through it afterwards.
shared_ptr<json::JsonParser> Parsed(const char* text) {
    shared_ptr<json::JsonParser> parser(new json::JsonParser());
    EXPECT_TRUE(parser->Parse(text));
    return parser;
}

// Values are deliberately of mixed form: a number inside a string, a boolean for an integer, a
// colour as hex text. "nested" sits two objects down, "absent", "kept" and "missing" are left out,
// and "numbers" repeats the key "a".
const char kAnswer[] = R"({
    "name": "Channel One", "wide": "\u041a\u0430",
    "count": "12", "flag": true, "ratio": 2.5, "start": 1700000000, "color": "ff0000",
    "mode": "On", "deep": {"deeper": {"nested": 42}},
    "page": {"total": 7},
    "programs": [{"title": "News", "start": 10}, {"title": "Film"}],
    "logo": {"ClassName": "Circle", "Size": 3},
    "fixed": {"Size": 4},
    "shapes": [{"Circle": "", "Size": 5}, {"Square": "", "Size": 6}, {"Hexagon": ""}],
    "numbers": [{"Key": "a", "Value": 1}, {"Key": "b", "Value": 2}, {"Key": "a", "Value": 3}],
    "settings": [{"key": "volume", "value": "int:7"}, {"key": "none"}]
})";

TEST(JsonReader, ReadsMembersByName) {
    LogCapture log;
    ShapeFactory factory;
    samples::IntVariantSerializator variants;
    JsonReader reader(Parsed(kAnswer), factory, &variants);
    Answer answer;
    // The empty key stands for the root itself; TopLevelKey shows a named one.
    reader & JsonReader::Named{"", answer};

    EXPECT_EQ(Str(answer.name), "Channel One");
    EXPECT_EQ(Str(answer.kept), "kept");  // missing with SkipEmpty
    EXPECT_EQ(answer.wide, CString(u"\u041a\u0430"));
    EXPECT_EQ(answer.count, 12);  // a string holding a number
    EXPECT_EQ(answer.flag, 1);    // true
    EXPECT_EQ(answer.missing, 77u);
    EXPECT_EQ(answer.ratio, 2.5f);
    EXPECT_EQ(answer.start.seconds, 1700000000);
    EXPECT_EQ(answer.color.value, 0xFFFF0000u);  // six digits: opaque blue
    EXPECT_EQ(answer.mode, Mode::On);
    EXPECT_EQ(answer.nested, 42);
    EXPECT_EQ(answer.page.total, 7);
    EXPECT_EQ(answer.absent.total, 0);

    ASSERT_EQ(answer.programs.size(), 2u);
    EXPECT_EQ(Str(answer.programs[0].title), "News");
    EXPECT_EQ(answer.programs[0].start, 10);
    EXPECT_EQ(answer.programs[1].start, -1);

    ASSERT_TRUE(answer.logo);
    EXPECT_EQ(Str(answer.logo->GetClassName()), "Circle");
    EXPECT_EQ(answer.logo->size, 3);
    ASSERT_TRUE(answer.fixed);
    EXPECT_EQ(Str(answer.fixed->GetClassName()), "Square");
    EXPECT_EQ(answer.fixed->size, 4);

    // Three items in the JSON give two shapes: the factory makes no "Hexagon", and the item leaves
    // no null pointer in the vector.
    ASSERT_EQ(answer.shapes.size(), 2u);  // the unknown class is skipped silently
    EXPECT_EQ(Str(answer.shapes[0]->GetClassName()), "Circle");
    EXPECT_EQ(answer.shapes[0]->size, 5);
    EXPECT_EQ(Str(answer.shapes[1]->GetClassName()), "Square");

    // Entries are applied in order, so the second "a" replaces 1 with 3 and the map ends with two
    // entries.
    EXPECT_EQ(answer.numbers, (std::map<CStringA, int32_t>{{"a", 3}, {"b", 2}}));

    ASSERT_EQ(answer.settings.size(), 2u);
    EXPECT_EQ(variant_cast<int32_t>(answer.settings[0].stored), 7);
    EXPECT_TRUE(answer.settings[1].stored.IsEmpty());

    // The full log is compared. An absent group is reported, while the absent plain members and
    // the unknown class in "shapes" leave no line.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"I: Node not found: absent"});
}

TEST(JsonReader, MissingStringIsEmptiedAndNumbersKept) {
    EmptyObjectsFactory factory;
    JsonReader reader(Parsed(R"({"other": 1, "count": "", "ratio": "x"})"), factory);
    Answer answer;
    // Set away from the default of 0, as otherwise the 0 read from "x" could not be told from an
    // untouched member.
    answer.ratio = 1.5f;
    reader & JsonReader::Named{"", answer};
    EXPECT_EQ(Str(answer.name), "");
    EXPECT_EQ(Str(answer.kept), "kept");
    EXPECT_EQ(answer.count, -1);     // empty text: unchanged
    EXPECT_EQ(answer.ratio, 0.0f);   // a text without digits reads as 0
    EXPECT_TRUE(answer.programs.empty());
    EXPECT_FALSE(answer.logo);
}

TEST(JsonReader, ArraysReadUnderANameAreRemoved) {
    EmptyObjectsFactory factory;
    shared_ptr<json::JsonParser> parser = Parsed(R"({"name": "x", "programs": [{"title": "A"}], "tail": null})");
    JsonReader reader(parser, factory);
    Answer first;
    reader & JsonReader::Named{"", first};
    EXPECT_EQ(first.programs.size(), 1u);
    // ProcessArray took the array out of the shared tree, so the parser's root has lost it too.
    // Code that needs the array again must read it with ProcessArrayInPlace or parse anew.
    EXPECT_FALSE(parser->GetRoot()->Get("programs"));
    Answer second;
    reader & JsonReader::Named{"", second};
    EXPECT_TRUE(second.programs.empty());
    EXPECT_EQ(Str(second.name), "x");  // values stay
}

// A null array member goes without taking an earlier null member along.
TEST(JsonReader, RemovingANullArrayKeepsOtherNulls) {
    EmptyObjectsFactory factory;
    shared_ptr<json::JsonParser> parser = Parsed(R"({"tail": null, "programs": null})");
    JsonReader reader(parser, factory);
    Answer answer;
    reader & JsonReader::Named{"", answer};
    // Get returns a pointer to the stored value, so a member holding null still tests true; this
    // checks presence, not content.
    EXPECT_TRUE(parser->GetRoot()->Get("tail"));
    EXPECT_FALSE(parser->GetRoot()->Get("programs"));
}

// An item name picks the array inside the named value; read in place, the
// array stays; without any name the array is the member of the empty key.
struct PageLists {
    std::vector<Page> byItem, inPlace, unnamed;
    void Serialize(ISerializator& s) {
        ISerializator::StdContainer<std::vector<Page>> a(byItem), b(inPlace), c(unnamed);
        // The outer key is "list" and the array is its "item" member. After the read the whole
        // "list" member is gone from the root, not just the array inside it.
        s.ProcessArray(MakeDescriptor("list", 0, "item"), a);
        s.ProcessArrayInPlace(MakeDescriptor("kept"), b);
        s.ProcessArray(MakeDescriptor(""), c);
    }
};
TM_TYPE_NAME("struct PageLists", PageLists)

TEST(JsonReader, ArraysByItemNameInPlaceAndUnnamed) {
    LogCapture log;
    EmptyObjectsFactory factory;
    shared_ptr<json::JsonParser> parser =
        Parsed(R"({"list": {"item": [{"total": 1}, {"total": 2}]}, "kept": [{"total": 3}], "": [{"total": 4}]})");
    JsonReader reader(parser, factory);
    PageLists lists;
    ISerializator::Serializable<PageLists> record(lists);
    reader & JsonReader::Named{"", record};
    ASSERT_EQ(lists.byItem.size(), 2u);
    EXPECT_EQ(lists.byItem[1].total, 2);
    ASSERT_EQ(lists.inPlace.size(), 1u);
    EXPECT_EQ(lists.inPlace[0].total, 3);
    ASSERT_EQ(lists.unnamed.size(), 1u);
    EXPECT_EQ(lists.unnamed[0].total, 4);
    EXPECT_FALSE(parser->GetRoot()->Get("list"));
    EXPECT_TRUE(parser->GetRoot()->Get("kept"));
    EXPECT_TRUE(log.Lines().empty());

    // The log was empty up to here, so the line expected below comes from this second read.
    // Missing "list" and "kept" arrays are silent; the unnamed one is reported.
    JsonReader other(Parsed(R"({"total": 1})"), factory);
    PageLists none;
    ISerializator::Serializable<PageLists> noneRecord(none);
    other & JsonReader::Named{"", noneRecord};
    EXPECT_TRUE(none.byItem.empty() && none.inPlace.empty() && none.unnamed.empty());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"I: UnnamedArray not found"});
}

TEST(JsonReader, TopLevelKey) {
    EmptyObjectsFactory factory;
    JsonReader reader(Parsed(R"({"data": {"total": 9}})"), factory);
    Page page;
    ISerializator::Serializable<Page> record(page);
    reader & JsonReader::Named{"data", record};
    EXPECT_EQ(page.total, 9);
    // An absent key at the top level throws, unlike an absent member inside a record. FAIL returns
    // from the test instead of throwing, so the catch below cannot hide it.
    try {
        reader & JsonReader::Named{"missing", record};
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: first_element");
    }
}

TEST(JsonReader, WithoutARootNothingIsRead) {
    EmptyObjectsFactory factory;
    shared_ptr<json::JsonParser> parser(new json::JsonParser());
    // The trailing comma makes the array fail, which leaves this new parser with a null root.
    EXPECT_FALSE(parser->Parse("[1,]"));
    JsonReader reader(parser, factory);
    // Even then GetNode hands back an empty object instead of null, so the read below finds no
    // members: strings are cleared and numbers keep their defaults.
    const shared_ptr<json::Value> node = reader.GetNode("data");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->kind, json::Value::Object);
    Answer answer;
    reader & JsonReader::Named{"", answer};
    EXPECT_EQ(Str(answer.name), "");
    EXPECT_EQ(answer.count, -1);
}

// ElementName and the node operation take the key of the first member.
struct Tagged {
    CStringA tag;
    CStringA nodeName;
    CStringA nodeText;
    void Serialize(ISerializator& s) {
        // The name "ignored" plays no part in the lookup: ElementName stores the key itself, here
        // "tv_channel".
        s.Process(MakeMember("ignored", tag, MemberFlags::ElementName));
        // The operation carries pointers to the two strings it fills, so both must outlive the
        // Process call. The number 5 arrives as text.
        ISerializator::Node node{&nodeName, &nodeText};
        s.Process(node);
    }
};
TM_TYPE_NAME("struct Tagged", Tagged)

TEST(JsonReader, ElementNameAndNode) {
    Tagged tagged;
    EmptyObjectsFactory factory;
    JsonReader reader(Parsed(R"({"tv_channel": 5, "x": 1})"), factory);
    ISerializator::Serializable<Tagged> record(tagged);
    reader & JsonReader::Named{"", record};
    EXPECT_EQ(Str(tagged.tag), "tv_channel");
    EXPECT_EQ(Str(tagged.nodeName), "tv_channel");
    EXPECT_EQ(Str(tagged.nodeText), "5");
}

}  // namespace
}  // namespace mirel::tm
