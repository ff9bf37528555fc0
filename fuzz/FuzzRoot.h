/*
 * Describes one object with many kinds of member to a serializer, so that a single input can reach
 * many of its conversions. FuzzRoot::Serialize drives the walk: it passes plain members straight
 * to the serializer, wraps the nested point and the containers in adapters, and leaves shared and
 * weak shapes to the object helpers. Point describes itself through its own Serialize, and the two
 * mode functions turn a number into text and back. The values live in the object, so a fresh
 * FuzzRoot carries nothing over from an earlier input.
 */
#pragma once
// The object tree both fuzz targets read: one member of every basic kind,
// groups, arrays, a map, shared objects made by class name or by a fixed
// class, and weak references, over the shape classes of the serializer tests.

#include "TestSupport/SerializationSamples.h"

#include <map>
#include <vector>

namespace mirel::tm::fuzz {

// Any non-zero value becomes "On", so a 2 written as text comes back as 1.
inline TDesC8 ModeToText(int32_t v) { return v ? TDesC8("On") : TDesC8("Off"); }
// Text other than "On" gives 0, the empty text included; unknown input is not reported as an
// error.
inline int32_t ModeFromText(const TDesC8& t) { return t == TDesC8("On") ? 1 : 0; }

// A plain struct without the ISerializable base, which is why FuzzRoot wraps it in an adapter. It
// is used both as a single group and as the item of an array.
struct Point {
    int32_t x = 0;
    float y = 0;
    void Serialize(ISerializator& s) {
        s.Process(MakeMember("X", x, MemberFlags::Attribute));
        s.Process(MakeMember("Y", y));
    }
};
TM_TYPE_NAME("struct fuzz::Point", Point)

class FuzzRoot final : public ISerializable {
public:
    UtcTime time{0};
    std::vector<uint16_t> shorts;
    std::vector<uint8_t> bytes;
    TMatrix4<float> matrix;
    TScale<float> scale;
    TQuat<float> quat;
    TBox3D<int32_t> box3i;
    TBox2D<int32_t> box2i;
    TVec4<int32_t> vec4i;
    TVec3<int32_t> vec3i;
    TVec2<int32_t> vec2i;
    TBox3D<float> box3f;
    TBox2D<float> box2f;
    TVec4<float> vec4f;
    TVec3<float> vec3f;
    TVec2<float> vec2f;
    Color color;
    float real = 0;
    int64_t big = 0;
    uint64_t ubig = 0;
    int32_t number = 0;
    uint32_t unumber = 0;
    CString wide;
    CStringA narrow, own, tag, secret;
    int32_t mode = 0;
    variant value;
    TDesC8 view;
    CStringA nodeName, nodeText;
    Point point;
    std::vector<Point> points;
    std::map<CStringA, int32_t> numbers;
    shared_ptr<samples::Shape> named, fixed, unnamed;
    std::vector<shared_ptr<samples::Shape>> shapes, objects;
    // Does not keep its shape alive; one of the shared members above has to hold it.
    weak_ptr<samples::Shape> link;

    // The root is given to the reader as an existing object, not created by name, so it has an
    // empty class name and a null type.
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        // From Time to Narrow the members alternate between attribute and no flag, so both forms
        // are used across the basic kinds. Keep the alternation when adding one.
        s.Process(MakeMember("Time", time, MemberFlags::Attribute));
        s.Process(MakeMember("Shorts", shorts));
        s.Process(MakeMember("Bytes", bytes, MemberFlags::Attribute));
        s.Process(MakeMember("Matrix", matrix));
        s.Process(MakeMember("Scale", scale, MemberFlags::Attribute));
        s.Process(MakeMember("Quat", quat));
        s.Process(MakeMember("Box3i", box3i, MemberFlags::Attribute));
        s.Process(MakeMember("Box2i", box2i));
        s.Process(MakeMember("Vec4i", vec4i, MemberFlags::Attribute));
        s.Process(MakeMember("Vec3i", vec3i));
        s.Process(MakeMember("Vec2i", vec2i, MemberFlags::Attribute));
        s.Process(MakeMember("Box3f", box3f));
        s.Process(MakeMember("Box2f", box2f, MemberFlags::Attribute));
        s.Process(MakeMember("Vec4f", vec4f));
        s.Process(MakeMember("Vec3f", vec3f, MemberFlags::Attribute));
        s.Process(MakeMember("Vec2f", vec2f));
        s.Process(MakeMember("Color", color, MemberFlags::Attribute));
        s.Process(MakeMember("Real", real));
        s.Process(MakeMember("Big", big, MemberFlags::Attribute));
        s.Process(MakeMember("UBig", ubig));
        s.Process(MakeMember("Number", number, MemberFlags::Attribute));
        s.Process(MakeMember("UNumber", unumber));
        s.Process(MakeMember("Wide", wide, MemberFlags::Attribute));
        s.Process(MakeMember("Narrow", narrow));
        // This member and the next both have an empty name; only the flag tells the element's text
        // from its tag.
        s.Process(MakeMember("", own, MemberFlags::ElementText));
        s.Process(MakeMember("", tag, MemberFlags::ElementName));
        s.Process(MakeEnumMember("Mode", mode, &ModeToText, &ModeFromText, MemberFlags::Attribute));
        s.Process(MakeMember("Value", value));
        s.Process(MakeMember("View", view, MemberFlags::Attribute));
        // The node takes the addresses of two members, so both strings outlive the call.
        ISerializator::Node node{&nodeName, &nodeText};
        s.Process(node);
        ISerializator::Serializable<Point> group(point);
        s.ProcessGroup(MakeDescriptor("Point"), group);
        ISerializator::StdContainer<std::vector<Point>> pointItems(points);
        s.ProcessArray(MakeDescriptor("Points", 0, "P"), pointItems);
        ISerializator::StdMap<std::map<CStringA, int32_t>> numberItems(numbers);
        s.ProcessArray(MakeDescriptor("Numbers", 0, "Entry"), numberItems);
        // Named leaves the choice of class to the data, while Fixed passes a creator that makes a
        // Circle.
        ISerializator::SerializeObject(s, MakeMember("Named", named));
        ISerializator::SerializeObject(s, MakeMember("Fixed", fixed), &ISerializator::CreateInstance<samples::Circle>);
        ISerializator::StdContainer<std::vector<shared_ptr<samples::Shape>>> shapeItems(shapes);
        // Shapes and Objects share the flag but differ in adapter, and only Shapes supplies an
        // item name.
        s.ProcessArray(MakeDescriptor("Shapes", MemberFlags::ItemClassFromTag, "Square"), shapeItems);
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<samples::Shape>>> objectItems(objects);
        s.ProcessArray(MakeDescriptor("Objects", MemberFlags::ItemClassFromTag), objectItems);
        // The link comes after the shapes above but before the unnamed one, so a reference to that
        // last shape would be met before the shape itself.
        ISerializator::SerializeWeakRef(s, MakeMember("Link", link, MemberFlags::Attribute));
        ISerializator::SerializeObject(s, MakeMember("", unnamed));
    }
};

}  // namespace mirel::tm::fuzz
