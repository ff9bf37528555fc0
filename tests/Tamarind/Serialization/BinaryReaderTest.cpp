/*
 * Feeds hand-built byte streams to the binary reader and checks the objects, errors and offsets
 * that come out. The stream has no member names, so the order of calls in Everything::Serialize
 * and the order of writes in EverythingWire must match step by step; a change to one needs the
 * same change in the other. The full stream is read once whole and then cut at each length, while
 * smaller streams cover bad counts, an unknown class, deep nesting and absent data.
 */
#include "Core/Exception.h"
#include "Serialization/BinaryReader.h"
#include "TestSupport/BinaryWire.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SerializationSamples.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using samples::Circle;
using samples::IntVariantSerializator;
using samples::MemoryFile;
using samples::Shape;
using samples::ShapeFactory;
using samples::Square;
using samples::Str;
using samples::Wire;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    // Two plain integers with no header or count, which is why a group or an array item is just
    // eight bytes on the wire.
    void Serialize(ISerializator& s) {
        s.Process(MakeMember("X", x));
        s.Process(MakeMember("Y", y));
    }
};
TM_TYPE_NAME("struct Point", Point)

TDesC8 ModeToText(int32_t) { return TDesC8(); }
// Returns 0 for any text, so the 2 expected for mode can only come from the integer on the wire.
int32_t ModeFromText(const TDesC8&) { return 0; }

// Every member kind of the wire table, in this order.
class Everything final : public Referenced, public ISerializable {
public:
    int32_t number = 0;
    uint32_t unumber = 0;
    float real = 0;
    Color color;
    int64_t big = 0;
    uint64_t ubig = 0;
    UtcTime time{0};
    TVec2<float> v2f;
    TVec3<int32_t> v3i;
    TVec4<float> v4f;
    TQuat<float> quat;
    TBox2D<int32_t> b2i;
    TBox3D<float> b3f;
    TScale<float> scale;
    TMatrix4<float> matrix;
    int32_t mode = 0;
    // The nonempty start values show whether a read took place: an empty string in the stream must
    // replace "default", while an empty file must leave it.
    CStringA name = "default", empty = "default";
    CString wide;
    std::vector<uint8_t> bytes{9, 9, 9};
    std::vector<uint16_t> shorts{9};
    variant value;
    CStringA nodeName, nodeText;
    TDesC8 view;
    Point group;
    std::vector<Point> points;
    shared_ptr<Shape> fixed, first, second, none;
    std::vector<shared_ptr<Shape>> shapes;
    // Holds no ownership: the object it points to stays alive through the shapes vector.
    weak_ptr<Shape> forward;

    // The root object exists before the read and its class is not in the stream, so an empty name
    // and a null type are enough.
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("Number", number));
        s.Process(MakeMember("UNumber", unumber));
        s.Process(MakeMember("Real", real));
        s.Process(MakeMember("Color", color));
        s.Process(MakeMember("Big", big));
        s.Process(MakeMember("UBig", ubig));
        s.Process(MakeMember("Time", time));
        s.Process(MakeMember("V2f", v2f));
        s.Process(MakeMember("V3i", v3i));
        s.Process(MakeMember("V4f", v4f));
        s.Process(MakeMember("Quat", quat));
        s.Process(MakeMember("B2i", b2i));
        s.Process(MakeMember("B3f", b3f));
        s.Process(MakeMember("Scale", scale));
        s.Process(MakeMember("Matrix", matrix));
        s.Process(MakeEnumMember("Mode", mode, &ModeToText, &ModeFromText));
        s.Process(MakeMember("Name", name));
        s.Process(MakeMember("Empty", empty));
        s.Process(MakeMember("Wide", wide));
        s.Process(MakeMember("Bytes", bytes));
        s.Process(MakeMember("Shorts", shorts));
        s.Process(MakeMember("Value", value));
        // A node is two strings on the wire, name and then text, read through these pointers into
        // the members.
        ISerializator::Node node{&nodeName, &nodeText};
        s.Process(node);
        s.Process(MakeMember("View", view));  // not on the wire
        ISerializator::Serializable<Point> pointGroup(group);
        s.ProcessGroup(MakeDescriptor("Group"), pointGroup);
        ISerializator::StdContainer<std::vector<Point>> pointItems(points);
        s.ProcessArray(MakeDescriptor("Points", 0, "P"), pointItems);
        // The creator function settles the class, so the wire has an id and the body but no class
        // name. The objects below name their class after the id.
        ISerializator::SerializeObject(s, MakeMember("Fixed", fixed), &ISerializator::CreateInstance<Square>);
        ISerializator::SerializeObject(s, MakeMember("First", first));
        ISerializator::SerializeObject(s, MakeMember("Second", second));
        ISerializator::SerializeObject(s, MakeMember("None", none));
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<Shape>>> shapeItems(shapes);
        s.ProcessArray(MakeDescriptor("Shapes", MemberFlags::ItemClassFromTag), shapeItems);
        // Only an id is on the wire. It may name an object already read or one still to come.
        ISerializator::SerializeWeakRef(s, MakeMember("Forward", forward));
    }
};

Wire EverythingWire() {
    Wire w;
    // The first 16 bytes are four 4-byte members; the next three members take 8 bytes each, the
    // time included.
    w.I32(-42).U32(4000000000u).F32(1.5f).U32(0x80ff0000u).U64(uint64_t(-1234567890123LL)).U64(~0ULL).U64(1700000000);
    w.Floats({1, 2}).Ints({3, -4, 5}).Floats({6, 7, 8, 9}).Floats({0.5f, 0, 0, 1}).Ints({1, 2, 3, 4});
    w.Floats({1, 2, 3, 4, 5, 6}).Floats({1, 1, 1, 0, 0.5f, 0});
    for (int i = 0; i < 16; ++i) w.F32(float(i));
    w.I32(2).Str("Title").Str("").Str("Grüße");
    // The counts are elements, not bytes: 3 is followed by six bytes, low byte first, giving 1, 2
    // and 65535.
    w.U32(2).Raw("\x01\xab", 2).U32(3).Raw("\x01\x00\x02\x00\xff\xff", 6);
    // The variant travels as text, and the serializator passed to the reader turns "int:5" into 5.
    w.Str("int:5").Str("Entry").Str("text");
    w.Ints({10, 20});                                          // group
    w.U32(2).Ints({1, 2}).Ints({3, 4});                        // points
    w.U32(5).ShapeBody(6, "fixed", 0).U32(0);                  // fixed class: no class name
    // An id seen for the first time is followed by class name, size, label, child count, the
    // children and last the link. Later uses of the id stand alone, and 0 means no object.
    w.U32(1).Str("Circle").ShapeBody(3, "one", 1);             // first, with one child
    w.U32(2).Str("Square").ShapeBody(4, "", 0).U32(1);         //   child, linked back to first
    w.U32(8);                                                  // first's link: declared later
    w.U32(1);                                                  // second: the same object
    w.U32(0);                                                  // none
    // After the count of 2, id 1 stands alone because that object was already read, while id 8 is
    // new and brings its whole body.
    w.U32(2).U32(1).U32(8).Str("Circle").ShapeBody(9, "", 0).U32(0);  // shapes: first again, a new circle
    w.U32(8);                                                  // forward reference to that circle
    return w;
}

TEST(BinaryReaderTest, ReadsEveryKindInSerializeOrder) {
    LogCapture log;
    ShapeFactory factory;
    IntVariantSerializator variants;
    BinaryReader reader(tm::make_shared<MemoryFile>(EverythingWire().bytes), factory, &variants);
    Everything e;
    reader.Read(e);

    EXPECT_EQ(e.number, -42);
    EXPECT_EQ(e.unumber, 4000000000u);
    EXPECT_EQ(e.real, 1.5f);
    EXPECT_EQ(e.color.value, 0x80ff0000u);
    EXPECT_EQ(e.big, -1234567890123LL);
    EXPECT_EQ(e.ubig, ~0ULL);
    EXPECT_EQ(e.time.seconds, 1700000000);
    EXPECT_EQ(e.v2f, TVec2<float>(1, 2));
    EXPECT_EQ(e.v3i, TVec3<int32_t>(3, -4, 5));
    EXPECT_EQ(e.v4f, TVec4<float>(6, 7, 8, 9));
    EXPECT_EQ(e.quat, TQuat<float>(0.5f, 0, 0, 1));
    EXPECT_EQ(e.b2i, TBox2D<int32_t>({1, 2}, {3, 4}));
    EXPECT_EQ(e.b3f, TBox3D<float>({1, 2, 3}, {4, 5, 6}));
    EXPECT_EQ(e.scale.scale, TVec3<float>(1, 1, 1));
    // The last three of the six floats written for the scale.
    EXPECT_EQ(e.scale.second, TVec3<float>(0, 0.5f, 0));
    EXPECT_EQ(e.matrix.m[13], 13.0f);
    EXPECT_EQ(e.mode, 2);
    EXPECT_EQ(Str(e.name), "Title");
    EXPECT_EQ(Str(e.empty), "");
    EXPECT_EQ(e.wide, CString(u"Grüße"));
    EXPECT_EQ(e.bytes, (std::vector<uint8_t>{0x01, 0xab}));
    EXPECT_EQ(e.shorts, (std::vector<uint16_t>{1, 2, 65535}));
    EXPECT_EQ(e.value.ToInt(), 5);
    EXPECT_EQ(Str(e.nodeName), "Entry");
    EXPECT_EQ(Str(e.nodeText), "text");
    EXPECT_EQ(e.group.y, 20);
    ASSERT_EQ(e.points.size(), 2u);
    EXPECT_EQ(e.points[1].x, 3);

    ASSERT_NE(e.fixed, nullptr);
    EXPECT_EQ(Str(e.fixed->GetClassName()), "Square");
    EXPECT_EQ(Str(e.fixed->label), "fixed");
    ASSERT_NE(e.first, nullptr);
    EXPECT_EQ(Str(e.first->GetClassName()), "Circle");
    EXPECT_EQ(e.first->size, 3);
    // Compares pointers: a repeated id must give the same object, not an equal copy.
    EXPECT_EQ(e.second, e.first);
    EXPECT_EQ(e.none, nullptr);
    ASSERT_EQ(e.shapes.size(), 2u);
    EXPECT_EQ(e.shapes[0], e.first);
    EXPECT_EQ(e.shapes[1]->size, 9);
    // References resolve after the whole stream, forward ones included.
    ASSERT_EQ(e.first->children.size(), 1u);
    EXPECT_EQ(e.first->children[0]->link.lock(), e.first);
    EXPECT_EQ(e.first->link.lock(), e.shapes[1]);
    EXPECT_EQ(e.forward.lock(), e.shapes[1]);
    // A complete stream must be read without a single log line.
    EXPECT_EQ(log.Size(), 0u);
}

// The message of the exception that reading `bytes` into a fresh Everything throws.
std::string FailureOf(const std::string& bytes) {
    ScopedLogFolder folder;
    ShapeFactory factory;
    BinaryReader reader(tm::make_shared<MemoryFile>(bytes), factory);
    Everything e;
    try {
        reader.Read(e);
    } catch (const Exception& ex) {
        return ex.Message();
    }
    // This text cannot match the expected prefix, so a read that wrongly succeeds fails the
    // caller's check.
    return "no exception";
}

TEST(BinaryReaderTest, EveryTruncationFailsWithAClearError) {
    const std::string full = EverythingWire().bytes;
    // Starts at 1 because an empty file counts as nothing to read and throws no error.
    for (size_t length = 1; length < full.size(); ++length) {
        const std::string message = FailureOf(full.substr(0, length));
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(message.rfind("TMCHECKM: BinaryReader: ", 0), 0u) << length << ": " << message;
    }
    // Two 4-byte members fill bytes 0 to 7. The third has only two of its four bytes, and the
    // error gives the offset where that value starts.
    EXPECT_EQ(FailureOf(full.substr(0, 10)), "TMCHECKM: BinaryReader: data ends inside a value at offset 8");
}

TEST(BinaryReaderTest, MalformedStreamsFailBeforeReadingPastTheData) {
    // The fixed-size members up to the enumeration: 224 bytes.
    const std::string head = EverythingWire().bytes.substr(0, 4 * 4 + 8 * 3 + 8 + 12 + 16 * 3 + 24 * 2 + 64 + 4);
    struct Row {
        std::string tail;
        std::string error;
    };
    // Strings end with a zero byte, so "a" and two empty ones take 4 bytes and the first count
    // ends at 224 + 4 + 4 = 232. In the second row 0x80000000 elements of two bytes make 2^32
    // bytes, a product that wraps to 0 in 32 bits, so the length check must not be fooled by it.
    // An unterminated string is reported at its start, 224 + 2 + 1 = 227.
    const Row rows[] = {
        {Wire().Str("a").Str("").Str("").U32(0xFFFFFFFFu).bytes, "vector longer than the data at offset 232"},
        {Wire().Str("a").Str("").Str("").U32(0).U32(0x80000000u).bytes, "vector longer than the data at offset 236"},
        {Wire().Str("a").Str("").bytes + "no end", "data ends inside a string at offset 227"},
    };
    for (const Row& row : rows) EXPECT_EQ(FailureOf(head + row.tail), "TMCHECKM: BinaryReader: " + row.error);

    // An item count beyond the data, and a class that cannot be created.
    class One final : public ISerializable {
    public:
        std::vector<shared_ptr<Shape>> shapes;
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override { return nullptr; }
        void Serialize(ISerializator& s) override {
            ISerializator::StdObjectsContainer<std::vector<shared_ptr<Shape>>> items(shapes);
            s.ProcessArray(MakeDescriptor("Shapes"), items);
        }
    };
    // The first offset is just past the 4-byte count. The second is past the count, the id and the
    // class name with its zero byte: 4 + 4 + 9 = 17.
    const Row objectRows[] = {
        {Wire().U32(0xFFFFFFFFu).bytes, "item count beyond the data at offset 4"},
        {Wire().U32(1).U32(3).Str("Triangle").ShapeBody(1, "", 0).U32(0).bytes,
         "can't create object, base type: class Shape , object name: Triangle at offset 17"},
    };
    for (const Row& row : objectRows) {
        ScopedLogFolder folder;
        ShapeFactory factory;
        BinaryReader reader(tm::make_shared<MemoryFile>(row.tail), factory);
        One one;
        try {
            reader.Read(one);
            // Without this a read that throws nothing would pass unnoticed.
            ADD_FAILURE() << "no exception for " << row.error;
        } catch (const Exception& ex) {
            EXPECT_EQ(ex.Message(), "TMCHECKM: BinaryReader: " + row.error);
        }
    }
}

// A chain of circles, each the only child of the one before.
std::string Chain(int levels) {
    // Needs at least one level, since the root always announces a child. The root has no id or
    // class name because the caller supplies that object.
    Wire w;
    w.ShapeBody(0, "", 1);
    for (int i = 0; i < levels; ++i) w.U32(uint32_t(i + 1)).Str("Circle").ShapeBody(i, "", i + 1 < levels ? 1 : 0);
    // Links follow the children, so they pile up at the end as the nesting unwinds: one for each
    // level and one for the root.
    for (int i = 0; i <= levels; ++i) w.U32(0);
    return w.bytes;
}

TEST(BinaryReaderTest, NestingIsLimited) {
    ShapeFactory factory;
    {
        // 100 levels must still be read. The last circle was written with i = 99, hence the size
        // checked below.
        BinaryReader reader(tm::make_shared<MemoryFile>(Chain(100)), factory);
        Circle root;
        reader.Read(root);
        const Shape* shape = &root;
        int depth = 0;
        while (!shape->children.empty()) shape = shape->children[0].get(), ++depth;
        EXPECT_EQ(depth, 100);
        EXPECT_EQ(shape->size, 99);
    }
    {
        ScopedLogFolder folder;
        BinaryReader reader(tm::make_shared<MemoryFile>(Chain(200)), factory);
        Circle root;
        try {
            reader.Read(root);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& ex) {
            // The offset is left open, so the test only fixes that the limit lies somewhere from
            // 100 to below 200 levels, not its exact value.
            EXPECT_EQ(ex.Message().rfind("TMCHECKM: BinaryReader: objects nested too deep at offset ", 0), 0u)
                << ex.Message();
        }
    }
}

TEST(BinaryReaderTest, EmptyOrMissingFileReadsNothing) {
    ShapeFactory factory;
    // An empty file and a null file pointer must act alike: Read returns without an error and the
    // object keeps its defaults.
    for (shared_ptr<FileInMemory> file : {shared_ptr<FileInMemory>(tm::make_shared<MemoryFile>("")), shared_ptr<FileInMemory>()}) {
        BinaryReader reader(file, factory);
        Everything e;
        reader.Read(e);
        EXPECT_EQ(Str(e.name), "default");
    }
    // Starts as a real object, so the null below shows that Find clears its argument when there is
    // nothing to find.
    shared_ptr<Referenced> found = make_shared<Circle>();
    BinaryReader reader(nullptr, factory);
    reader.Find(found, "1");
    EXPECT_EQ(found, nullptr);
}

}  // namespace
}  // namespace mirel::tm
