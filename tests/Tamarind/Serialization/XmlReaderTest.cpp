/*
 * Tests reading XML into objects: how members, groups, arrays and shared objects find their
 * element or attribute, what stays untouched when nothing matches, and how parser errors surface.
 * Most tests build a reader over a literal text, describe members in a lambda wrapped by
 * MakeMembers, and pass both to ReadInto, which serializes through a cursor and then resolves
 * references. Reading changes the document, since consumed elements are removed, so several tests
 * also compare what Remaining prints. The order of calls in a Serialize method therefore matters
 * where one array or group covers elements that another has taken.
 */
#include "Core/Exception.h"
#include "Serialization/DataProtection.h"
#include "Serialization/XmlReader.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SerializationSamples.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <tinyxml2.h>
#include <vector>

namespace mirel::tm {
namespace {

using samples::Circle;
using samples::IntVariantSerializator;
using samples::Shape;
using samples::ShapeFactory;
using samples::Square;
using samples::Str;

using XmlCursor = private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy>;

// Reads `object` from the first element named `root`, as every user of the reader does.
void ReadInto(XmlReaderBase& reader, const char* root, ISerializable& object) {
    // Null when no element has that name, which would make the cursor's constructor throw; the
    // assertion reports it first.
    tinyxml2::XMLElement* element = reader.FindFirstElement(root);
    // ASSERT leaves only this helper, so the calling test goes on with its object unread.
    ASSERT_NE(element, nullptr);
    XmlCursor cursor(reader, element);
    object.Serialize(cursor);
    // Has to come after the complete Serialize: a link may name an object that is declared further
    // down the document.
    cursor.ResolveReferences();
}

// What is left of the document, without declaration and indentation.
std::string Remaining(XmlReaderBase& reader) {
    // Compact printing leaves out line breaks and indentation, so the result can be compared with
    // a one-line literal.
    tinyxml2::XMLPrinter printer(nullptr, true);
    // Prints the reader's own document, so elements it consumed are missing from the text.
    reader.GetDocument().Print(&printer);
    return printer.CStr();
}

// Serialize through a callable, for one-off member lists.
template <class F>
class Members final : public ISerializable {
public:
    // The callable is copied, but lambdas that capture by reference still point at the test's
    // locals, which must outlive the read.
    explicit Members(F f) : m_F(f) {}
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override { m_F(s); }

private:
    F m_F;
};
// Deduces F, as the type of a lambda cannot be written out.
template <class F>
Members<F> MakeMembers(F f) {
    return Members<F>(f);
}

// Log lines go to a scratch folder; the data-protection key too.
class XmlReaderTest : public ::testing::Test {
protected:
    void SetUp() override { SetDataProtectionFolder(TDesC8(m_Folder.Root().c_str())); }
    // Runs before the fixture's members are destroyed, so the setting no longer names the scratch
    // folder when m_Folder goes away.
    void TearDown() override { SetDataProtectionFolder(TDesC8()); }

    // GoogleTest builds a new fixture for each test, so no two tests share this folder object.
    ScopedLogFolder m_Folder;
};

enum class Mode : int32_t { Off = 0, On = 1, Auto = 2 };
// Values other than 1 and 2 give "Off".
TDesC8 ModeToText(int32_t v) { return v == 1 ? TDesC8("On") : v == 2 ? TDesC8("Auto") : TDesC8("Off"); }
// The reverse of ModeToText; unknown text falls back to 0, Off.
int32_t ModeFromText(const TDesC8& t) { return t == TDesC8("On") ? 1 : t == TDesC8("Auto") ? 2 : 0; }

TEST_F(XmlReaderTest, MembersAreFoundByTheirFlags) {
    // Each attribute and child element stands for one case: converted attributes, text with
    // entities and outer blanks, an empty element, and elements whose first child is not text.
    // "Absent" and "Missing" are left out on purpose.
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Root Number="12" Mode="Auto" Value="int:5" View="seen" Scale="1.5 2">own text<Title>  padded &amp; &lt;kept&gt;  </Title>
  <Count>41</Count>
  <Empty/>
  <Nested><Inner>9</Inner></Nested>
  <Letters>abc</Letters>
  <Commented><!-- a note -->8</Commented>
  <Wide>Привет</Wide>
</Root>)";
    ShapeFactory factory;
    // Gives the reader the means to turn the attribute text "int:5" into a variant.
    IntVariantSerializator variants;
    XmlReaderBase reader(TDesC8(xml), factory, TDesC8(), &variants);

    // The non-zero starting values separate "left alone" from "read as zero": nested must stay 77,
    // while letters must drop from 5 to 0.
    int32_t number = 0, count = 0, nested = 77, letters = 5, missing = 3, commented = 4;
    Mode mode = Mode::Off;
    variant value;
    TDesC8 view;
    TVec2<float> scale;
    CStringA title, own, tag, empty = "unchanged", absent = "unchanged";
    CString wide;
    auto members = MakeMembers([&](ISerializator& s) {
        s.Process(MakeMember("Number", number, MemberFlags::Attribute));
        s.Process(MakeEnumMember("Mode", mode, &ModeToText, &ModeFromText, MemberFlags::Attribute));
        s.Process(MakeMember("Value", value, MemberFlags::Attribute));
        s.Process(MakeMember("View", view, MemberFlags::Attribute));
        s.Process(MakeMember("Scale", scale, MemberFlags::Attribute));
        s.Process(MakeMember("Title", title));
        // With ElementText the member takes the text of the current element, so its name can be
        // empty; ElementName below does the same for the tag.
        s.Process(MakeMember("", own, MemberFlags::ElementText));
        s.Process(MakeMember("", tag, MemberFlags::ElementName));
        s.Process(MakeMember("Count", count));
        s.Process(MakeMember("Empty", empty));
        s.Process(MakeMember("Absent", absent));
        s.Process(MakeMember("Nested", nested));        // begins with an element, not text
        s.Process(MakeMember("Commented", commented));  // begins with a comment, not text
        s.Process(MakeMember("Letters", letters));
        s.Process(MakeMember("Missing", missing, MemberFlags::Attribute));
        s.Process(MakeMember("Wide", wide));
    });
    ReadInto(reader, "Root", members);

    EXPECT_EQ(number, 12);
    EXPECT_EQ(mode, Mode::Auto);
    EXPECT_EQ(value.ToInt(), 5);
    EXPECT_EQ(Str(view), "seen");
    EXPECT_EQ(scale, TVec2<float>(1.5f, 2.0f));
    // Outer blanks are kept and entities are decoded.
    EXPECT_EQ(Str(title), "  padded & <kept>  ");
    // The element's own text ends where its first child element begins.
    EXPECT_EQ(Str(own), "own text");
    EXPECT_EQ(Str(tag), "Root");
    EXPECT_EQ(count, 41);
    // An element without text does not clear the string, so the result is the same as for
    // "Absent".
    EXPECT_EQ(Str(empty), "unchanged");
    EXPECT_EQ(Str(absent), "unchanged");
    EXPECT_EQ(nested, 77);
    EXPECT_EQ(commented, 4);
    EXPECT_EQ(letters, 0);  // a text without digits reads as zero
    EXPECT_EQ(missing, 3);
    EXPECT_EQ(wide, CString(u"Привет"));
}

// The first attribute in document order that is called either "Size" or "Size_" plus the reader's
// suffix wins; neither form has priority over the other.
TEST_F(XmlReaderTest, SuffixedAttributeCompetesWithThePlainOneByPosition) {
    struct Row {
        const char* attributes;
        const char* suffix;
        // -1 is the starting value and means that no attribute matched.
        int32_t expected;
    };
    // A foreign suffix such as "_sd" is passed over, and without a suffix "Size_hd" is not
    // accepted. In the fifth row three near misses show that the name must match as a whole.
    const Row rows[] = {
        {R"(Size="1" Size_hd="2")", "hd", 1},
        {R"(Size_hd="2" Size="1")", "hd", 2},
        {R"(Size_sd="3" Size="1")", "hd", 1},
        {R"(Size_hd="2")", "", -1},
        {R"(SizeX="4" Size_="5" Size_hdx="6")", "hd", -1},
        {R"(Size_hd="2")", "hd", 2},
    };
    for (const Row& row : rows) {
        const std::string xml = std::string("<Root ") + row.attributes + "/>";
        EmptyObjectsFactory factory;
        XmlReaderBase reader(TDesC8(xml.c_str()), factory, TDesC8(row.suffix));
        int32_t size = -1;
        auto members = MakeMembers([&](ISerializator& s) { s.Process(MakeMember("Size", size, MemberFlags::Attribute)); });
        ReadInto(reader, "Root", members);
        EXPECT_EQ(size, row.expected) << row.attributes << " suffix " << row.suffix;
    }
}

// Has a Serialize method but does not derive from ISerializable, so the test wraps it in
// ISerializator::Serializable to use it as a group.
struct Point {
    int32_t x = 0;
    int32_t y = 0;
    void Serialize(ISerializator& s) {
        s.Process(MakeMember("X", x, MemberFlags::Attribute));
        s.Process(MakeMember("Y", y, MemberFlags::Attribute));
    }
};
TM_TYPE_NAME("struct Point", Point)

TEST_F(XmlReaderTest, GroupsAreReadAndConsumedAndMissingOnesLogged) {
    // "Second" stands before "First" and "Lost" does not exist, while the code below asks for
    // First, Lost, Second, so groups must be found by name and not by position.
    const char* xml = R"(<Root X="1"><Second X="3" Y="4"/><First X="5"/><Other/></Root>)";
    EmptyObjectsFactory factory;
    XmlReaderBase reader(TDesC8(xml), factory);
    // missing starts at 8 to show that a group that is not found leaves its object alone.
    Point first, second, self, missing{8, 8};
    ISerializator::Serializable<Point> firstGroup(first), secondGroup(second), selfGroup(self), missingGroup(missing);
    auto members = MakeMembers([&](ISerializator& s) {
        s.ProcessGroup(MakeDescriptor("First"), firstGroup);
        s.ProcessGroup(MakeDescriptor("Lost"), missingGroup);
        s.ProcessGroup(MakeDescriptor("Second"), secondGroup);
        // Read last, yet still possible: the root's own attributes are not affected by the removal
        // of its children.
        s.ProcessGroup(MakeDescriptor(""), selfGroup);
    });
    // Created before reading, so that it sees the message about the missing group.
    LogCapture log;
    ReadInto(reader, "Root", members);

    EXPECT_EQ(first.x, 5);
    EXPECT_EQ(second.x, 3);
    EXPECT_EQ(second.y, 4);
    EXPECT_EQ(self.x, 1);  // the empty name reads the current element itself
    EXPECT_EQ(missing.x, 8);
    EXPECT_TRUE(log.Contains("I: Node not found: Lost"));
    // The two groups that were read are gone, the unrequested "Other" is kept, and the group with
    // the empty name removed nothing.
    EXPECT_EQ(Remaining(reader), R"(<Root X="1"><Other/></Root>)");
}

// Shared members by "ClassName", by element name, and by "DeclRef" / "Ref".
class Board final : public Referenced, public ISerializable {
public:
    shared_ptr<Shape> before, main, after, unknown, fixed, missing;
    std::vector<shared_ptr<Shape>> loose;

    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        ISerializator::SerializeObject(s, MakeMember("Before", before));
        ISerializator::SerializeObject(s, MakeMember("Main", main));
        ISerializator::SerializeObject(s, MakeMember("After", after));
        ISerializator::SerializeObject(s, MakeMember("Unknown", unknown));
        // The given creator decides the class, so this member becomes a Square even though its
        // element says ClassName="Circle".
        ISerializator::SerializeObject(s, MakeMember("Fixed", fixed), &ISerializator::CreateInstance<Square>);
        ISerializator::SerializeObject(s, MakeMember("Missing", missing));
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<Shape>>> items(loose);
        // With ItemClassFromTag the element name of each item is its class, so "Loose" needs no
        // "ClassName" attributes.
        s.ProcessArray(MakeDescriptor("Loose", MemberFlags::ItemClassFromTag), items);
    }
};

TEST_F(XmlReaderTest, SharedObjectsAreCreatedByClassNameAndSharedThroughRefs) {
    // "DeclRef" gives an object a number, "Ref" makes a member share the object with that number,
    // and "Link" fills the weak link. Main links to 9, which is declared inside its own children,
    // while the second child links back to 7, Main itself.
    const char* xml = R"(<Board>
  <Before Ref="7"/>
  <Main ClassName="Circle" DeclRef="7" Size="3" Link="9">
    <Children><Square Size="1" DeclRef="9"/><Circle Size="2" Link="7"/><Triangle/></Children>
  </Main>
  <After Ref="7"/>
  <Unknown ClassName="Triangle" Size="4"/>
  <Fixed ClassName="Circle" Size="6" Link="404"/>
  <Loose><Square Size="10"/><Circle Size="11"/></Loose>
</Board>)";
    ShapeFactory factory;
    XmlReaderBase reader(TDesC8(xml), factory);
    Board board;
    LogCapture log;
    ReadInto(reader, "Board", board);

    // A "Ref" is looked up while its member is read. Number 7 is not declared until "Main", so
    // "Before" stays null and "After" gets the object.
    EXPECT_EQ(board.before, nullptr);  // declared later in the document
    ASSERT_NE(board.main, nullptr);
    EXPECT_EQ(Str(board.main->GetClassName()), "Circle");
    EXPECT_EQ(board.main->size, 3);
    EXPECT_EQ(board.after, board.main);

    // Class-named items; the item that cannot be created is not kept.
    ASSERT_EQ(board.main->children.size(), 2u);
    EXPECT_EQ(Str(board.main->children[0]->GetClassName()), "Square");
    EXPECT_EQ(board.main->children[1]->size, 2);
    // References resolve after the whole document, forward ones included.
    EXPECT_EQ(board.main->link.lock(), board.main->children[0]);
    EXPECT_EQ(board.main->children[1]->link.lock(), board.main);

    EXPECT_EQ(board.unknown, nullptr);
    ASSERT_NE(board.fixed, nullptr);  // the holder's own class wins over "ClassName"
    EXPECT_EQ(Str(board.fixed->GetClassName()), "Square");
    EXPECT_EQ(board.fixed->size, 6);
    // No element declares 404, so the link stays empty and the object is still kept.
    EXPECT_EQ(board.fixed->link.lock(), nullptr);
    EXPECT_EQ(board.missing, nullptr);
    ASSERT_EQ(board.loose.size(), 2u);
    EXPECT_EQ(board.loose[1]->size, 11);

    EXPECT_TRUE(log.Contains("W: Can't create object, base type: class Shape , object name: Triangle"));
    // Once for the "Triangle" among Main's children and once for the member "Unknown".
    EXPECT_EQ(log.Count("W: Can't create object, base type: class Shape , object name: Triangle"), 2u);
    EXPECT_TRUE(log.Contains("I: Node not found: Missing"));

    // Read objects and named arrays are gone; "Ref" elements and the object
    // that could not be created stay.
    EXPECT_EQ(Remaining(reader), R"(<Board><Before Ref="7"/><After Ref="7"/><Unknown ClassName="Triangle" Size="4"/></Board>)");
}

TEST_F(XmlReaderTest, UnnamedSharedMemberTakesTheFirstChildElementByItsName) {
    // The text before "Circle" must not count as the first child, and "Square" shows that the
    // search ends after one element.
    const char* xml = R"(<Scene>text<Circle Size="5"/><Square/></Scene>)";
    ShapeFactory factory;
    XmlReaderBase reader(TDesC8(xml), factory);
    shared_ptr<Shape> root;
    // Neither a member name nor a "ClassName" is given, so the element name supplies the class.
    auto members = MakeMembers([&](ISerializator& s) { ISerializator::SerializeObject(s, MakeMember("", root)); });
    ReadInto(reader, "Scene", members);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Str(root->GetClassName()), "Circle");
    EXPECT_EQ(root->size, 5);
    // The element that was read is removed; the text and the second shape stay.
    EXPECT_EQ(Remaining(reader), "<Scene>text<Square/></Scene>");
}

// Records what the reader asks of a container.
class RecordingContainer final : public IContainerIO {
public:
    // One entry per Reserve call, so an empty list means that the reader did not ask for space.
    std::vector<int32_t> reserved;
    std::vector<std::string> items;  // the item element's name and its class, one per ReadAppend

    void Next() override {}
    // This override and Size do nothing useful for writing, because the container is used for
    // reading alone.
    bool WriteCurrent(ISerializator&, const ISerializator::Member<>&) override { return false; }
    int32_t Size() const override { return 0; }
    void Reserve(int32_t count) override { reserved.push_back(count); }
    void AddObject(const shared_ptr<Referenced>&) override {}
    // Creates no object. It asks the cursor it is given for the element name, which proves that
    // the cursor stands on the item, and notes the class the reader passed along.
    void ReadAppend(ISerializator& s, const ISerializator::Member<>& item) override {
        CStringA tag;
        s.Process(MakeMember("", tag, MemberFlags::ElementName));
        items.push_back(Str(tag) + "/" + Str(item.className));
    }
    // Recorded like an append, so a prepend would show up in items in call order.
    void ReadPrepend(ISerializator& s, const ISerializator::Member<>& item) override { ReadAppend(s, item); }
    const TypeDesc* GetItemType() const override { return nullptr; }
};

TEST_F(XmlReaderTest, ArraySizeOnlyReservesAndEveryItemIsRead) {
    struct Row {
        const char* arraySize;  // null: no attribute
        // The Reserve calls expected for this row, in order.
        std::vector<int32_t> reserved;
    };
    // "many" reads as zero, and zero and negative counts do not lead to a Reserve call. The reader
    // passes 2000000000 on unchanged; limiting it is left to the container.
    const Row rows[] = {
        {nullptr, {}}, {"0", {}}, {"3", {3}}, {"-5", {}}, {"2000000000", {2000000000}}, {"many", {}},
    };
    for (const Row& row : rows) {
        std::string xml = "<Root><List";
        if (row.arraySize) xml += std::string(" ArraySize=\"") + row.arraySize + "\"";
        // "Other" does not match the item name and must be skipped, so two items are expected
        // whatever ArraySize says.
        xml += "><Item/><Other/><Item/></List></Root>";
        EmptyObjectsFactory factory;
        XmlReaderBase reader(TDesC8(xml.c_str()), factory);
        RecordingContainer named;
        auto members = MakeMembers([&](ISerializator& s) {
            // Flag and item name together: the name filters the elements and the flag makes it the
            // class, which gives "Item/Item".
            s.ProcessArray(MakeDescriptor("List", MemberFlags::ItemClassFromTag, "Item"), named);
        });
        ReadInto(reader, "Root", members);
        EXPECT_EQ(named.reserved, row.reserved) << xml;
        EXPECT_EQ(named.items, (std::vector<std::string>{"Item/Item", "Item/Item"})) << xml;
        // The whole "List" goes, including the "Other" that was not read.
        EXPECT_EQ(Remaining(reader), "<Root/>") << xml;
    }
}

TEST_F(XmlReaderTest, ArraysWithoutItemNameOrReadInPlaceKeepTheirItems) {
    const char* xml = R"(<Root><List ArraySize="2"><A/><B/></List><Kept><C/></Kept><D/></Root>)";
    EmptyObjectsFactory factory;
    XmlReaderBase reader(TDesC8(xml), factory);
    RecordingContainer list, kept, own;
    auto members = MakeMembers([&](ISerializator& s) {
        // Without an item name each child element is an item, whatever its tag, and without
        // ItemClassFromTag the class stays empty, hence "A/".
        s.ProcessArray(MakeDescriptor("List"), list);
        // The in-place variant reads the items but leaves "Kept" in the document, so the next
        // array still meets it.
        s.ProcessArrayInPlace(MakeDescriptor("Kept", 0, "C"), kept);
        // Reads the root's own children. "List" has already been consumed, so "Kept" and "D"
        // remain; moving this call to the front would change the result.
        s.ProcessArray(MakeDescriptor(""), own);
        // Uses the same container again, so anything added for the absent array would show up in
        // own.items.
        s.ProcessArray(MakeDescriptor("Absent"), own);
    });
    ReadInto(reader, "Root", members);
    EXPECT_EQ(list.items, (std::vector<std::string>{"A/", "B/"}));
    EXPECT_EQ(kept.items, (std::vector<std::string>{"C/"}));
    EXPECT_EQ(own.items, (std::vector<std::string>{"Kept/", "D/"}));
    EXPECT_EQ(Remaining(reader), "<Root><Kept><C/></Kept><D/></Root>");
}

TEST_F(XmlReaderTest, HugeArraySizeIsCappedByTheContainers) {
    // The count is the largest int32_t. Reserving that many points of 8 bytes each would ask for
    // about 16 GiB.
    const char* xml = R"(<Root><Points ArraySize="2147483647"><P X="1"/><P X="2"/></Points></Root>)";
    EmptyObjectsFactory factory;
    XmlReaderBase reader(TDesC8(xml), factory);
    std::vector<Point> points;
    ISerializator::StdContainer<std::vector<Point>> items(points);
    auto members = MakeMembers([&](ISerializator& s) { s.ProcessArray(MakeDescriptor("Points", 0, "P"), items); });
    ReadInto(reader, "Root", members);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].x, 2);
    // The container limits the reserve to kMaxReserve, and the two items are still read as usual.
    EXPECT_LE(points.capacity(), size_t(IContainerIO::kMaxReserve));
}

TEST_F(XmlReaderTest, NodeTakesTheNameAndTextOfTheCurrentElement) {
    EmptyObjectsFactory factory;
    XmlReaderBase reader(TDesC8("<Entry>value</Entry>"), factory);
    CStringA name, text;
    auto members = MakeMembers([&](ISerializator& s) {
        // The node holds pointers, so processing it fills both local strings.
        ISerializator::Node node{&name, &text};
        s.Process(node);
    });
    ReadInto(reader, "Entry", members);
    EXPECT_EQ(Str(name), "Entry");
    EXPECT_EQ(Str(text), "value");
}

TEST_F(XmlReaderTest, ProtectedStringStoredAsPlainTextIsReadAsIs) {
    EmptyObjectsFactory factory;
    XmlReaderBase reader(TDesC8(R"(<Root Password="secret" Token=""/>)"), factory);
    CStringA password, token = "old";
    auto members = MakeMembers([&](ISerializator& s) {
        // The value was written by hand and not in protected form, so it must arrive unchanged.
        s.Process(MakeMember("Password", password, MemberFlags::Attribute | MemberFlags::Protected));
        s.Process(MakeMember("Token", token, MemberFlags::Attribute | MemberFlags::Protected));
    });
    ReadInto(reader, "Root", members);
    EXPECT_EQ(Str(password), "secret");
    // An empty attribute is present and replaces "old", in contrast to the empty element in the
    // flags test, which keeps the earlier text.
    EXPECT_EQ(Str(token), "");
}

TEST_F(XmlReaderTest, MalformedDocumentsThrowTheParserErrorName) {
    struct Row {
        // A std::string, so that the length can be passed explicitly and the empty and blank-only
        // texts are handled like the others.
        std::string text;
        const char* error;
    };
    // One way to fail per row: nothing to parse, an unclosed element, an unquoted attribute value,
    // text without a root, and blanks alone, which count as empty.
    const Row rows[] = {
        {"", "XML_ERROR_EMPTY_DOCUMENT"},
        {"<a>", "XML_ERROR_MISMATCHED_ELEMENT"},
        {"<a b=1/>", "XML_ERROR_PARSING_ATTRIBUTE"},
        {"just text", "XML_ERROR_PARSING_TEXT"},
        {std::string(150 * 3, ' '), "XML_ERROR_EMPTY_DOCUMENT"},
    };
    for (const Row& row : rows) {
        EmptyObjectsFactory factory;
        XmlReaderBase reader(TDesC8(row.text.c_str(), int32_t(row.text.size())), factory);
        try {
            // The reader is built outside the try block, so the parse error has to come from this
            // call and not from the constructor.
            reader.FindFirstElement("a");
            ADD_FAILURE() << "no exception for: " << row.text;
        } catch (const Exception& e) {
            // The message carries TinyXML-2's error name and ends with a line break.
            EXPECT_EQ(e.Message(), std::string("TMCHECKM: XmlParsing error: ") + row.error + "\n");
        }
    }
}

// Builds a root circle with depth circles inside one another, each wrapped in "Children". That
// makes 1 + 2 * depth elements in a chain, and the circle at level i, counted from 0, has Size i.
std::string Nested(int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += R"(<Children><Circle Size=")" + std::to_string(i) + R"(">)";
    // The closing tags are all alike, so they need no level number.
    for (int i = 0; i < depth; ++i) xml += "</Circle></Children>";
    return "<Circle>" + xml + "</Circle>";
}

TEST_F(XmlReaderTest, DeepDocumentsReadUpToTheParserDepthLimitAndFailBeyondIt) {
    ShapeFactory factory;
    {
        // 97 elements: the root and 48 levels of array and item.
        XmlReaderBase reader(TDesC8(Nested(48).c_str()), factory);
        Circle root;
        ReadInto(reader, "Circle", root);
        const Shape* shape = &root;
        // Counts the steps from the root down the first child of each shape, the root itself not
        // included.
        int depth = 0;
        while (!shape->children.empty()) shape = shape->children[0].get(), ++depth;
        EXPECT_EQ(depth, 48);
        // Sizes start at 0, so the 48th nested circle has 47. This shows that the innermost
        // element was really read.
        EXPECT_EQ(shape->size, 47);
    }
    {
        // 1000 levels make 2001 nested elements, far past the parser's limit. The failure must be
        // an exception, not an exhausted stack.
        const std::string deep = Nested(1000);
        XmlReaderBase reader(TDesC8(deep.c_str(), int32_t(deep.size())), factory);
        try {
            reader.FindFirstElement("Circle");
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "TMCHECKM: XmlParsing error: XML_ELEMENT_DEPTH_EXCEEDED\n");
        }
    }
}

TEST_F(XmlReaderTest, FindFirstElementMatchesWholeNamesOnly) {
    EmptyObjectsFactory factory;
    XmlReaderBase reader(TDesC8("<!-- c --><Setting/>"), factory);
    // Neither a longer nor a shorter name may match "Setting".
    EXPECT_EQ(reader.FindFirstElement("Settings"), nullptr);
    EXPECT_EQ(reader.FindFirstElement("Set"), nullptr);
    // An empty name accepts the first element of any name; the comment in front of it is not an
    // element.
    ASSERT_NE(reader.FindFirstElement(""), nullptr);
    EXPECT_STREQ(reader.FindFirstElement("")->Name(), "Setting");
    // The extra parentheses keep the comma inside the braces from splitting the macro argument.
    EXPECT_THROW((XmlCursor{reader, nullptr}), Exception);
}

// The keys file as the host reads it: a list of "Key" items under "Keys".
struct KeyEntry {
    uint32_t code = 0;
    uint32_t alias = 0;
    void Serialize(ISerializator& s) {
        s.Process(MakeMember("Code", code, MemberFlags::Attribute));
        s.Process(MakeMember("Alias", alias, MemberFlags::Attribute));
    }
};
TM_TYPE_NAME("struct KeyEntry", KeyEntry)

TEST_F(XmlReaderTest, ReadsAFileOfTheFileSystem) {
    const std::filesystem::path folder = m_Folder.Root();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(folder / "KeycodeAliases.xml") << R"(<Keys><Key Code="13" Alias="10"/><Key Code="166" Alias="65285"/></Keys>)";

    shared_ptr<Win32Filter> filter = CreateWin32Filter(TDesC8(folder.string().c_str()));
    ASSERT_TRUE(filter);
    EmptyObjectsFactory factory;
    // Uses the constructor that takes an opened file instead of a text; from here on the steps are
    // the same as in the other tests.
    XmlReaderBase reader(*filter->OpenFile(TDesC8("KeycodeAliases.xml")), factory);
    std::vector<KeyEntry> keys;
    ISerializator::StdContainer<std::vector<KeyEntry>> items(keys);
    // The array name is empty because "Keys" is the root itself and the "Key" items are its direct
    // children.
    auto members = MakeMembers([&](ISerializator& s) { s.ProcessArray(MakeDescriptor("", 0, "Key"), items); });
    ReadInto(reader, "Keys", members);

    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].code, 13u);
    EXPECT_EQ(keys[1].alias, 65285u);
}

}  // namespace
}  // namespace mirel::tm
