/*
 * Checks the XML writer by printing small object graphs and, in most tests, reading the text back
 * with the matching reader. A test describes its members in a lambda that captures its variables
 * by reference, and the same kind of lambda serves both directions, because the cursor handed to
 * it decides whether values are taken or filled in. The fixture supplies the steps around that
 * call: a root element, the serialization itself, then a closing pass for references between
 * objects. Expected documents are compared as whole strings, so indentation, attribute order and
 * line ends count as well.
 */
#include "Core/Exception.h"
#include "Serialization/DataProtection.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SerializationSamples.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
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

class XmlWriterTest : public ::testing::Test {
protected:
    // Protected values depend on this process-wide folder. Each test points it at its own scratch
    // folder, and TearDown resets it while m_Folder still exists, since members are destroyed only
    // after TearDown.
    void SetUp() override { SetDataProtectionFolder(TDesC8(m_Folder.Root().c_str())); }
    void TearDown() override { SetDataProtectionFolder(TDesC8()); }

    // Writes the object under a root element and returns the printed document.
    std::string Write(ISerializable& object, const char* root = "Settings") {
        XmlWriter writer(&m_Variants);
        XmlWriter::Cursor cursor(writer, writer.AddRootElement(root));
        object.Serialize(cursor);
        // References can name objects that are serialized later, so they are completed only after
        // the whole object has passed through the cursor. Printing before this call would leave
        // them out of the text.
        writer.WriteDeferred(cursor, &m_Variants);
        return Str(writer.Print());
    }

    // Reads the object back from a written text.
    void Read(const std::string& text, ISerializable& object, const char* root = "Settings") {
        ShapeFactory factory;
        // The length is passed along with the pointer, so the reader gets the exact size of the
        // text. The reader and factory are locals: what the object keeps after this method must
        // not depend on them.
        XmlReaderBase reader(TDesC8(text.c_str(), int32_t(text.size())), factory, TDesC8(), &m_Variants);
        XmlCursor cursor(reader, reader.FindFirstElement(root));
        object.Serialize(cursor);
        // Counterpart of WriteDeferred: a weak reference may be read before the object it names
        // exists, so the links are set once everything has been read.
        cursor.ResolveReferences();
    }

    ScopedLogFolder m_Folder;
    IntVariantSerializator m_Variants;
};

// Turns any callable that takes an ISerializator into an ISerializable, so a test needs no class
// of its own. The callable is stored by value, but the lambdas here capture by reference, so the
// captured variables must outlive the Members object.
template <class F>
class Members final : public ISerializable {
public:
    explicit Members(F f) : m_F(f) {}
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override { m_F(s); }

private:
    F m_F;
};
// Deduces F from the argument, which is needed because the type of a lambda cannot be spelled out.
template <class F>
Members<F> MakeMembers(F f) {
    return Members<F>(f);
}

// The two converters are inverse only for 0 and 1: a mode of 5 becomes "Off" and comes back as 0.
// Tests that read a mode back must stay with those two values.
TDesC8 ModeToText(int32_t v) { return v == 1 ? TDesC8("On") : TDesC8("Off"); }
int32_t ModeFromText(const TDesC8& t) { return t == TDesC8("On") ? 1 : 0; }

constexpr uint8_t kBytes[] = {0x01, 0xAB};

// One member of every basic kind, as attributes and as child elements.
struct AllKinds {
    UtcTime time{1700000000};
    // 65535 is the largest uint16_t, so parsing through a signed 16-bit type would show up.
    std::vector<uint16_t> shorts{1, 2, 65535};
    std::vector<uint8_t> bytes{std::begin(kBytes), std::end(kBytes)};
    TMatrix4<float> matrix = TMatrix4<float>::Identity();
    TScale<float> scale{{1, 2, 3}, {4, 5, 6}};
    // Deliberately not of unit length: a reader or writer that normalised quaternions would fail
    // the comparison.
    TQuat<float> quat{0.5f, 0, 0, 1};
    TBox3D<int32_t> box3i{{1, 2, 3}, {4, 5, 6}};
    TBox2D<int32_t> box2i{{-1, -2}, {3, 4}};
    TVec4<int32_t> vec4i{1, 2, 3, 4};
    TVec3<int32_t> vec3i{-7, 8, 9};
    TVec2<int32_t> vec2i{10, -11};
    TBox3D<float> box3f{{0.25f, 1, 2}, {3, 4, 5.5f}};
    // The fractions in this struct are sums of powers of two, which a float holds exactly. That
    // lets operator== compare without a tolerance; a value such as 0.1f would make the test depend
    // on how many digits are printed.
    TBox2D<float> box2f{{0.125f, 0.25f}, {1024.0f, -0.0625f}};
    TVec4<float> vec4f{1, 2, 3, 4};
    TVec3<float> vec3f{-1.5f, 0, 2};
    TVec2<float> vec2f{3.25f, 4};
    Color color{0x80ff0000u};
    float real = -0.5f;
    // Needs more than 32 bits; the next member is the largest uint64_t and does not fit a signed
    // 64-bit integer.
    int64_t big = -1234567890123LL;
    uint64_t ubig = 18446744073709551615ULL;
    int32_t number = -42;
    // Above 2147483647, so it is lost if handled as int32_t.
    uint32_t unumber = 4000000000u;
    // The letters outside ASCII must be converted to UTF-8 on the way out and back to wide
    // characters on the way in.
    CString wide{u"Grüße"};
    // Holds characters that XML reserves, so it survives only if they are escaped in attributes
    // and in element text alike.
    CStringA narrow{"a < b & \"c\""};
    int32_t mode = 1;

    // Gives all the plain members one route, with the overload for the value's type picked by
    // MakeMember. Mode does not go through here because an enum member also needs its two text
    // converters.
    template <class T>
    void One(ISerializator& s, const char* name, T& value, uint32_t flags) {
        s.Process(MakeMember(name, value, flags));
    }
    // The same flags go to every member, so one call writes either attributes alone or child
    // elements alone. Names must stay unique, since as attributes they share one element.
    void Serialize(ISerializator& s, uint32_t flags) {
        One(s, "Time", time, flags);
        One(s, "Shorts", shorts, flags);
        One(s, "Bytes", bytes, flags);
        One(s, "Matrix", matrix, flags);
        One(s, "Scale", scale, flags);
        One(s, "Quat", quat, flags);
        One(s, "Box3i", box3i, flags);
        One(s, "Box2i", box2i, flags);
        One(s, "Vec4i", vec4i, flags);
        One(s, "Vec3i", vec3i, flags);
        One(s, "Vec2i", vec2i, flags);
        One(s, "Box3f", box3f, flags);
        One(s, "Box2f", box2f, flags);
        One(s, "Vec4f", vec4f, flags);
        One(s, "Vec3f", vec3f, flags);
        One(s, "Vec2f", vec2f, flags);
        One(s, "Color", color, flags);
        One(s, "Real", real, flags);
        One(s, "Big", big, flags);
        One(s, "UBig", ubig, flags);
        One(s, "Number", number, flags);
        One(s, "UNumber", unumber, flags);
        One(s, "Wide", wide, flags);
        One(s, "Narrow", narrow, flags);
        s.Process(MakeEnumMember("Mode", mode, &ModeToText, &ModeFromText, flags));
    }
};

// A member added to AllKinds must be added here too, otherwise its round trip is run but not
// checked.
bool operator==(const AllKinds& a, const AllKinds& b) {
    return a.time.seconds == b.time.seconds && a.shorts == b.shorts && a.bytes == b.bytes && a.matrix == b.matrix &&
           a.scale == b.scale && a.quat == b.quat && a.box3i == b.box3i && a.box2i == b.box2i && a.vec4i == b.vec4i &&
           a.vec3i == b.vec3i && a.vec2i == b.vec2i && a.box3f == b.box3f && a.box2f == b.box2f &&
           a.vec4f == b.vec4f && a.vec3f == b.vec3f && a.vec2f == b.vec2f && a.color.value == b.color.value &&
           a.real == b.real && a.big == b.big && a.ubig == b.ubig && a.number == b.number &&
           a.unumber == b.unumber && a.wide == b.wide && a.narrow == b.narrow && a.mode == b.mode;
}

TEST_F(XmlWriterTest, EveryBasicKindRoundTripsAsAttributeAndAsChildElement) {
    // The first pass sets the Attribute flag, the second sets no flag, which makes each member a
    // child element.
    for (uint32_t flags : {uint32_t(MemberFlags::Attribute), uint32_t(0)}) {
        AllKinds written;
        auto out = MakeMembers([&](ISerializator& s) { written.Serialize(s, flags); });
        const std::string text = Write(out);

        AllKinds read;
        // A new AllKinds already holds the expected values, so each member is overwritten first.
        // Without this, a member the reader never touched would still compare equal.
        read.time = UtcTime(0);
        read.shorts = {};  // numbers are appended to what the member holds
        read.bytes = {9};   // hexadecimal replaces it
        read.matrix = TMatrix4<float>();
        read.scale = TScale<float>();
        read.quat = TQuat<float>();
        read.box3i = {}, read.box2i = {}, read.vec4i = {}, read.vec3i = {}, read.vec2i = {};
        read.box3f = {}, read.box2f = {}, read.vec4f = {}, read.vec3f = {}, read.vec2f = {};
        read.color = Color(0);
        read.real = 0, read.big = 0, read.ubig = 0, read.number = 0, read.unumber = 0, read.mode = 0;
        read.wide = CString(), read.narrow = CStringA();
        auto in = MakeMembers([&](ISerializator& s) { read.Serialize(s, flags); });
        Read(text, in);
        EXPECT_TRUE(read == written) << text;
    }
}

TEST_F(XmlWriterTest, PrintsTheDeclarationAndIndentedElements) {
    int32_t number = 5, hidden = 6;
    CStringA title = "abc", skipped, own = "text";
    int32_t level = 1;
    auto members = MakeMembers([&](ISerializator& s) {
        // The flags decide what happens to a member: NotWritten drops Hidden whatever its value,
        // SkipEmpty drops Skipped because the string is empty, and the same empty string without
        // SkipEmpty still appears as Empty="".
        s.Process(MakeMember("Number", number, MemberFlags::Attribute));
        s.Process(MakeMember("Hidden", hidden, MemberFlags::Attribute | MemberFlags::NotWritten));
        s.Process(MakeMember("Skipped", skipped, MemberFlags::Attribute | MemberFlags::SkipEmpty));
        s.Process(MakeMember("Empty", skipped, MemberFlags::Attribute));
        s.Process(MakeMember("Title", title));
        s.Process(MakeEnumMember("Level", level, &ModeToText, &ModeFromText));
        s.Process(MakeMember("", own, MemberFlags::ElementText));
    });
    // The text member goes directly into Settings, after its children. Text makes the printer stop
    // breaking lines there, which is why "text" and the closing tag follow Level without a new
    // line or indent.
    EXPECT_EQ(Write(members),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Settings Number=\"5\" Empty=\"\">\n"
              "    <Title>abc</Title>\n"
              "    <Level>On</Level>text</Settings>\n");
}

// Holds one shape twice, a reference to it, and one to a shape never written.
class Holder final : public Referenced, public ISerializable {
public:
    // The shared pointers own shapes and the weak ones only name them; none and empty stay unset
    // to show that they leave no trace in the document.
    shared_ptr<Shape> first, second, none;
    weak_ptr<Shape> link, elementLink, lost;
    std::vector<shared_ptr<Shape>> empty;

    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        // Serialized ahead of First on purpose: the shape it names has not been written, or read,
        // at this point, so the link depends on the deferred pass.
        ISerializator::SerializeWeakRef(s, MakeMember("Link", link, MemberFlags::Attribute));
        // The class name is taken from the object when writing. When reading, first is still null
        // and must not be dereferenced, so an empty name is passed and the class comes from the
        // document.
        ISerializator::SerializeObject(s, MakeMember("First", first, 0, first ? first->GetClassName() : TDesC8()));
        ISerializator::SerializeObject(s, MakeMember("Second", second, 0, second ? second->GetClassName() : TDesC8()));
        ISerializator::SerializeObject(s, MakeMember("None", none));
        ISerializator::SerializeWeakRef(s, MakeMember("ElementLink", elementLink));
        ISerializator::SerializeWeakRef(s, MakeMember("Lost", lost, MemberFlags::Attribute));
        // The adapter works on the vector it is given, so reading fills the member itself.
        // ItemClassFromTag names each item's element after its class, as the Square and Circle
        // tags under Children show for shapes.
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<Shape>>> items(empty);
        s.ProcessArray(MakeDescriptor("Empty", MemberFlags::ItemClassFromTag), items);
    }
};

TEST_F(XmlWriterTest, SharedObjectIsWrittenOnceAndReferredToByIds) {
    Holder holder;
    holder.first = make_shared<Circle>();
    holder.first->size = 3;
    holder.first->children = {make_shared<Square>(), make_shared<Circle>()};
    // Closes a cycle from child to parent. It is a weak link and is written as an id, so writing
    // does not descend into the parent again.
    holder.first->children[1]->link = holder.first;
    holder.second = holder.first;
    holder.link = holder.first->children[0];
    holder.elementLink = holder.first;
    // This local keeps the shape alive, so Lost is not an expired pointer but a live object
    // without an element in the document. Such a reference is written as an empty attribute.
    shared_ptr<Shape> stranger = make_shared<Square>();
    holder.lost = stranger;

    const std::string text = Write(holder);
    // Only objects that something refers to receive a DeclRef. The outer circle gets 1 and is
    // named by Second, ElementLink and the inner circle; the square gets 2 and is named by Link.
    // The inner circle has no id because nothing refers to it.
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Settings Link=\"2\" Lost=\"\">\n"
              "    <First ClassName=\"Circle\" Size=\"3\" DeclRef=\"1\">\n"
              "        <Children ArraySize=\"2\">\n"
              "            <Square Size=\"0\" DeclRef=\"2\"/>\n"
              "            <Circle Size=\"0\" Link=\"1\"/>\n"
              "        </Children>\n"
              "    </First>\n"
              "    <Second Ref=\"1\"/>\n"
              "    <ElementLink>1</ElementLink>\n"
              "</Settings>\n");

    Holder read;
    Read(text, read);
    // An assertion that stops the test, since the lines below dereference the pointer; the size
    // check further down protects the indexing in the same way.
    ASSERT_NE(read.first, nullptr);
    EXPECT_EQ(Str(read.first->GetClassName()), "Circle");
    // Compares addresses: Second must be the very object that First owns, not an equal copy.
    EXPECT_EQ(read.second, read.first);
    ASSERT_EQ(read.first->children.size(), 2u);
    EXPECT_EQ(read.link.lock(), read.first->children[0]);
    EXPECT_EQ(read.first->children[1]->link.lock(), read.first);
    EXPECT_EQ(read.elementLink.lock(), read.first);
    EXPECT_EQ(read.lost.lock(), nullptr);
    EXPECT_TRUE(read.empty.empty());
}

TEST_F(XmlWriterTest, VariantsAndMapsAreWrittenAndReadBack) {
    // The fixture's variant serializer writes the integers with an "int:" prefix, which tells the
    // reader the kind. It yields no text for the float, so Unknown comes out as an empty
    // attribute.
    variant attribute(int32_t(7)), element(int32_t(-3)), unknown(1.5f);
    // std::map iterates in key order, so the order of the Entry elements is fixed and can be
    // compared as text.
    std::map<CStringA, int32_t> numbers{{"one", 1}, {"two", 2}};
    auto out = MakeMembers([&](ISerializator& s) {
        s.Process(MakeMember("Attr", attribute, MemberFlags::Attribute));
        s.Process(MakeMember("Elem", element));
        s.Process(MakeMember("Unknown", unknown, MemberFlags::Attribute));
        ISerializator::StdMap<std::map<CStringA, int32_t>> entries(numbers);
        s.ProcessArray(MakeDescriptor("Numbers", 0, "Entry"), entries);
    });
    const std::string text = Write(out);
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Settings Attr=\"int:7\" Unknown=\"\">\n"
              "    <Elem>int:-3</Elem>\n"
              "    <Numbers ArraySize=\"2\">\n"
              "        <Entry Key=\"one\" Value=\"1\"/>\n"
              "        <Entry Key=\"two\" Value=\"2\"/>\n"
              "    </Numbers>\n"
              "</Settings>\n");

    // Both start without a value, so the kind as well as the number must come from the document.
    // Unknown is not read back, as its value was not kept.
    variant a, e;
    std::map<CStringA, int32_t> read;
    auto in = MakeMembers([&](ISerializator& s) {
        s.Process(MakeMember("Attr", a, MemberFlags::Attribute));
        s.Process(MakeMember("Elem", e));
        ISerializator::StdMap<std::map<CStringA, int32_t>> entries(read);
        s.ProcessArray(MakeDescriptor("Numbers", 0, "Entry"), entries);
    });
    Read(text, in);
    EXPECT_EQ(a.ToInt(), 7);
    EXPECT_EQ(e.ToInt(), -3);
    EXPECT_EQ(read, numbers);
}

TEST_F(XmlWriterTest, ProtectedMembersAreWrittenAsHexBlobs) {
    CStringA password = "secret", token;
    int32_t pin = 1234;
    auto out = MakeMembers([&](ISerializator& s) {
        s.Process(MakeMember("Password", password, MemberFlags::Attribute | MemberFlags::Protected));
        s.Process(MakeMember("Token", token, MemberFlags::Attribute | MemberFlags::Protected));
        s.Process(MakeMember("Pin", pin, MemberFlags::Attribute | MemberFlags::Protected));
    });
    const std::string text = Write(out);

    ShapeFactory factory;
    // Used only to reach the parsed elements, so the attributes are seen as they stand in the
    // text, before any decoding.
    XmlReaderBase raw(TDesC8(text.c_str()), factory);
    tinyxml2::XMLElement* root = raw.FindFirstElement("Settings");
    const std::string blob = root->Attribute("Password");
    // Plain hexadecimal of the six letters would take 12 digits; a longer text shows that the blob
    // carries more than the characters themselves.
    EXPECT_GT(blob.size(), 2 * std::string("secret").size());
    EXPECT_EQ(blob.find_first_not_of("0123456789abcdef"), std::string::npos);
    // An empty value is written as an empty attribute and not as a blob.
    EXPECT_STREQ(root->Attribute("Token"), "");
    EXPECT_STRNE(root->Attribute("Pin"), "1234");

    // The token starts as "old" so that reading the empty attribute must really clear it; an
    // untouched member would fail below.
    CStringA readPassword, readToken = "old";
    auto in = MakeMembers([&](ISerializator& s) {
        s.Process(MakeMember("Password", readPassword, MemberFlags::Attribute | MemberFlags::Protected));
        s.Process(MakeMember("Token", readToken, MemberFlags::Attribute | MemberFlags::Protected));
    });
    Read(text, in);
    EXPECT_EQ(Str(readPassword), "secret");
    EXPECT_EQ(Str(readToken), "");
}

TEST_F(XmlWriterTest, PendingAttributeAndElementNamePlacement) {
    CStringA tag = "Chosen", value = "v";
    int32_t inner = 4;
    auto out = MakeMembers([&](ISerializator& s) {
        // The pending attribute waits for the next element that is created. It therefore lands on
        // Value, not on Settings, and is used up there: Chosen has no Id.
        s.SetPendingAttribute("Id", "p1");
        s.Process(MakeMember("Value", value));
        // ElementName opens a child whose tag is the string's value and moves the cursor to it, so
        // Inner, processed afterwards, becomes an attribute of Chosen.
        s.Process(MakeMember("", tag, MemberFlags::ElementName));
        s.Process(MakeMember("Inner", inner, MemberFlags::Attribute));
    });
    EXPECT_EQ(Write(out),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Settings>\n"
              "    <Value Id=\"p1\">v</Value>\n"
              "    <Chosen Inner=\"4\"/>\n"
              "</Settings>\n");
}

TEST_F(XmlWriterTest, NamesThatAreNoXmlNamesAreRefused) {
    // One name for each way to break the rule: no characters, a blank inside, markup characters,
    // and a leading digit, which XML allows only in later positions.
    for (const char* name : {"", "two words", "<x>", "1st"}) {
        CStringA tag = name;
        auto out = MakeMembers([&](ISerializator& s) { s.Process(MakeMember("", tag, MemberFlags::ElementName)); });
        EXPECT_THROW(Write(out), Exception) << name;
    }
    XmlWriter writer;
    // The root name does not pass through a member, so it is checked separately.
    EXPECT_THROW(writer.AddRootElement("a b"), Exception);
}

TEST_F(XmlWriterTest, SavesToAFileThatReadsBack) {
    shared_ptr<Win32Filter> filter = CreateWin32Filter(TDesC8(m_Folder.Root().c_str()));
    ASSERT_TRUE(filter);
    int32_t number = 17;
    auto out = MakeMembers([&](ISerializator& s) { s.Process(MakeMember("Number", number, MemberFlags::Attribute)); });

    XmlWriter writer;
    XmlWriter::Cursor cursor(writer, writer.AddRootElement("Settings"));
    out.Serialize(cursor);
    // No variant serializer is needed, as the only member is a plain integer; the writer above was
    // created without one too.
    writer.WriteDeferred(cursor, nullptr);
    EXPECT_TRUE(writer.Save(*filter->OpenFile("Settings.xml", FSFilter::CreateAlways, FSFilter::AccessWrite)));

    // Binary mode keeps line ends as they are on disk, so the comparison with the printed text is
    // byte for byte.
    std::ifstream file(m_Folder.Root() + "/Settings.xml", std::ios::binary);
    std::stringstream saved;
    saved << file.rdbuf();
    // Printing after saving must give the same text, so Save may not use up or alter the document.
    EXPECT_EQ(saved.str(), Str(writer.Print()));
    EXPECT_EQ(saved.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings Number=\"17\"/>\n");

    int32_t read = 0;
    auto in = MakeMembers([&](ISerializator& s) { s.Process(MakeMember("Number", read, MemberFlags::Attribute)); });
    EmptyObjectsFactory factory;
    // Here the reader takes an open file instead of a text in memory, which covers the path that
    // Read does not.
    XmlReaderBase reader(*filter->OpenFile("Settings.xml"), factory);
    XmlCursor readCursor(reader, reader.FindFirstElement("Settings"));
    in.Serialize(readCursor);
    EXPECT_EQ(read, 17);
}

}  // namespace
}  // namespace mirel::tm
