/*
 * Tests the two-way Serialize scheme, in which an object hands its members to an ISerializator and
 * the serializer decides whether they are written, read or just recorded. Channel, Program and the
 * shapes are the data; TraceWriter turns them into indented lines and TreeReader fills them from a
 * tree of Element nodes. Containers, shared objects and weak references travel through adapters
 * and holders, so the serializers never see the concrete member types. Weak references are only
 * collected while reading and have to be assigned afterwards. The remaining tests use the
 * adapters, holders and factories directly.
 */
#include "Core/Functor.h"
#include "Core/Variant.h"
#include "Serialization/Serializator.h"
#include "Serialization/StdContainers.h"
#include "Serialization/TextForms.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {


// Copies by length, so the view does not need a terminating zero.
std::string Str(const TDesC8& s) { return std::string(s.Ptr(), size_t(s.Length())); }

// ---- Persistent test classes ----

enum class Mode : int32_t { Off = 0, On = 1, Auto = 2 };
// Values other than 1 and 2 become "Off", and ModeFromText likewise turns unknown text into 0, so
// neither direction can fail.
TDesC8 ModeToText(int32_t v) { return v == 1 ? TDesC8("On") : v == 2 ? TDesC8("Auto") : TDesC8("Off"); }
int32_t ModeFromText(const TDesC8& t) { return t == TDesC8("On") ? 1 : t == TDesC8("Auto") ? 2 : 0; }

// A plain record: it does not derive from ISerializable, and its Serialize is not virtual.
// Adapters such as ISerializator::Serializable and StdContainer make it usable as a group or an
// array item.
struct Program {
    CStringA title;
    int32_t start = 0;
    void Serialize(ISerializator& s) {
        s.Process(MakeMember("Title", title, MemberFlags::Attribute));
        s.Process(MakeMember("Start", start, MemberFlags::Attribute));
    }
};
TM_TYPE_NAME("struct Program", Program)

class Shape : public WeakReferenced, public ISerializable {
public:
    // Shape does not override GetClassName and stays abstract, so objects are made only from
    // Circle and Square. StringMappedHolders depends on this when it expects no default object.
    int32_t size = 0;
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& s) override { s.Process(MakeMember("Size", size, MemberFlags::Attribute)); }
};
// GetType is defined after this line and not inside the class, as its body asks for TypeOf<Shape>.
TM_TYPE_NAME("class Shape", Shape)
const TypeDesc* Shape::GetType() const { return TypeOf<Shape>(); }

class Circle final : public Shape {
public:
    TDesC8 GetClassName() const override { return "Circle"; }
};
class Square final : public Shape {
public:
    TDesC8 GetClassName() const override { return "Square"; }
};

// Covers the ways in which a class can hold data: attributes, a child element, four kinds of
// array, a map, an owned object and a weak reference. It is Referenced but not a Shape, which
// ContainerAdaptersDirectly uses to test a rejected item.
class Channel final : public Referenced, public ISerializable {
public:
    CStringA name;
    Mode mode = Mode::Off;
    float volume = 0.5f;
    std::vector<Program> programs;
    std::vector<shared_ptr<Shape>> shapes;   // StdContainer: fixed item element
    std::vector<shared_ptr<Shape>> objects;  // StdObjectsContainer: element named by class
    std::vector<shared_ptr<Shape>> inlined;  // StdObjectsContainer with InlineItems
    std::map<CStringA, int32_t> numbers;
    shared_ptr<Shape> logo;
    weak_ptr<Shape> focus;

    TDesC8 GetClassName() const override { return "Channel"; }
    const TypeDesc* GetType() const override { return nullptr; }
    // One function serves both directions, and the order of the calls is the order of the lines
    // that WriterSeesDescriptorsAndContainers expects.
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("Name", name, MemberFlags::Attribute));
        // Both conversions travel with the member: a writer calls toText and a reader fromText.
        s.Process(MakeEnumMember("Mode", mode, &ModeToText, &ModeFromText, MemberFlags::Attribute));
        // Without the Attribute flag, TreeReader looks for a child element named Volume and takes
        // its text.
        s.Process(MakeMember("Volume", volume));
        // The adapter works on the member vector itself, so items appended by a reader end up in
        // programs. The "Program" in the descriptor names the item elements: TraceWriter prints it
        // for each item and TreeReader skips children with other names.
        ISerializator::StdContainer<std::vector<Program>> programItems(programs);
        s.ProcessArray(MakeDescriptor("Programs", 0, "Program"), programItems);
        // No item name is given here. The flag makes a reader take the class from each child's
        // tag, so a Square element becomes a Square object.
        ISerializator::StdContainer<std::vector<shared_ptr<Shape>>> shapeItems(shapes);
        s.ProcessArray(MakeDescriptor("Shapes", MemberFlags::ItemClassFromTag), shapeItems);
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<Shape>>> objectItems(objects);
        s.ProcessArray(MakeDescriptor("Objects", MemberFlags::ItemClassFromTag), objectItems);
        // With InlineItems the fields of an item come directly under the array, with no element
        // around them.
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<Shape>>> inlineItems(inlined);
        s.ProcessArray(MakeDescriptor("Inline", MemberFlags::InlineItems), inlineItems);
        // Each map entry is handled as a small group with the members Key and Value.
        ISerializator::StdMap<std::map<CStringA, int32_t>> numberItems(numbers);
        s.ProcessArray(MakeDescriptor("Numbers", 0, "Entry"), numberItems);
        // The fixed creator means that reading yields a Circle whatever the document says.
        ISerializator::SerializeObject(s, MakeMember("Logo", logo), &ISerializator::CreateInstance<Circle>);
        // The channel does not own focus, so only a reference to it is handed over and its fields
        // are not serialized here.
        ISerializator::SerializeWeakRef(s, MakeMember("Focus", focus, MemberFlags::Attribute));
    }
};

// Creates the two shape classes under the Shape base.
class ShapeFactory final : public IObjectsFactory {
public:
    // The result is cleared first, so an unknown class such as "Triangle" or a base other than
    // Shape leaves null and not the object passed in.
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override {
        object = nullptr;
        if (baseType != TypeOf<Shape>()) return;
        if (className == TDesC8("Circle")) object = shared_ptr<Referenced>(new Circle());
        if (className == TDesC8("Square")) object = shared_ptr<Referenced>(new Square());
    }
};

// ---- Test serializers ----

// Records what a Serialize hands over, one line per operation, nested by indent.
class TraceWriter final : public SerializatorForBasicTypes<TraceWriter> {
public:
    std::vector<std::string> lines;

    template <class V>
    void ProcessValue(const ISerializator::Member<V>& m, V& value) {
        // The base class routes plain values here through the template parameter, so one template
        // covers numbers, strings, colours and the like.
        Line(Str(m.name) + "=" + Str(ValueToText(value)));
    }
    void Process(const ISerializator::Member<IStringMappedObject>& m) override { Line("object " + Str(m.name)); }
    void Process(const ISerializator::Member<Functor>& m) override { Line("functor " + Str(m.name)); }
    void Process(const ISerializator::Member<EnumValue>& m) override {
        // The value arrives as a generic EnumValue; toText takes an int32_t, so 2 gives
        // "Mode=Auto".
        Line(Str(m.name) + "=" + Str(m.toText(int32_t(*m.value))));
    }
    void ProcessGroup(const Member<>& m, ISerializable& object) override {
        Line("group " + Str(m.name));
        Nested([&] { object.Serialize(*this); });
    }
    void ProcessSharedGroup(const Member<>& m, ObjectHolder& holder) override {
        // A null object leaves no line at all, not even its name.
        if (!holder.object) return;
        // An unnamed object is shown by its class name. Items of Shapes have neither, which gives
        // "shared " with a trailing blank.
        Line("shared " + Str(m.name.IsEmpty() ? m.className : m.name));
        Nested([&] { holder.serialize(holder, *this); });
    }
    void ProcessArray(const Member<>& m, IContainerIO& container) override {
        // Empty arrays are left out, so the trace does not show whether one was offered.
        if (container.Size() == 0) return;
        Line("array " + Str(m.name) + " size " + std::to_string(container.Size()));
        // The className of an array descriptor names its items, so it moves to the name position
        // of the item descriptor: "Program" in the array gives "group Program" for an item.
        const Member<> item{m.className, TDesC8(), m.flags};
        // WriteCurrent returns false when no item is left, which ends the loop. Next has to follow
        // each write, or the same item would come again.
        Nested([&] {
            while (container.WriteCurrent(*this, item)) container.Next();
        });
    }
    void ProcessReference(const Member<>& m, Reference& reference) override {
        // Records only whether a target exists and does not go into it; the owner of the object
        // serializes its content.
        Line("ref " + Str(m.name) + (reference.object ? " set" : " null"));
    }
    using SerializatorForBasicTypes::Process;

private:
    // Two blanks per level: at depth 2 the text starts after four.
    void Line(const std::string& text) { lines.push_back(std::string(size_t(2 * m_Depth), ' ') + text); }
    template <class F>
    void Nested(F body) {
        ++m_Depth;
        body();
        --m_Depth;
    }
    int m_Depth = 0;
};

// A document element for the tree reader.
struct Element {
    // The tests fill this struct by position, as name, attributes, text and children, so the order
    // of the fields must stay.
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<Element> children;

    // Returns the first child of that name or null. The pointer leads into children, so the tree
    // must not change while a reader uses it.
    const Element* Child(const TDesC8& childName) const {
        for (const Element& c : children)
            if (TDesC8(c.name.c_str()) == childName) return &c;
        return nullptr;
    }
};

// Reads members from an element tree the way the document readers do:
// attributes or child texts, groups and arrays from child elements, shared
// objects created by descriptor, fixed creator or the document's class name.
class TreeReader final : public SerializatorForBasicTypes<TreeReader> {
public:
    // Root and factory are kept as plain pointers and have to outlive the reader.
    TreeReader(const Element& root, IObjectsFactory& factory) : m_Current(&root), m_Factory(&factory) {}

    // Pairs of the id found in the document and the place to store the object. Filling them in is
    // left to the caller, since a target may not exist yet when its id is read.
    std::vector<std::pair<std::string, Reference>> references;

    template <class V>
    void ProcessValue(const ISerializator::Member<V>& m, V& value) {
        // Without matching text the value is not touched, which is how absent members keep their
        // defaults.
        if (const std::string* text = Find(m.name, m.flags)) TextToValue(TDesC8(text->c_str()), value);
    }
    void Process(const ISerializator::Member<EnumValue>& m) override {
        if (const std::string* text = Find(m.name, m.flags)) *m.value = EnumValue(m.fromText(TDesC8(text->c_str())));
    }
    void Process(const ISerializator::Member<IStringMappedObject>& m) override {
        // A string-mapped object is wrapped in a holder, so it goes through the same creation
        // steps as an ordinary shared object.
        ObjectHolder holder = MakeObjectHolder(*m.value);
        ProcessSharedGroup(Untyped(m), holder);
    }
    void Process(const ISerializator::Member<Functor>&) override {}
    void ProcessGroup(const Member<>& m, ISerializable& object) override {
        // An unnamed group reads from the current element. Array items rely on this, as
        // ProcessArray has already moved to the item and passes an empty name.
        const Element* element = m.name.IsEmpty() ? m_Current : m_Current->Child(m.name);
        if (element) Within(element, [&] { object.Serialize(*this); });
    }
    void ProcessSharedGroup(const Member<>& m, ObjectHolder& holder) override {
        // A named object lives in the child of that name. An unnamed one with a known class or
        // creator is the current element itself, like a Square item whose class came from its tag.
        // With neither, the first child is the object, and without children there is nothing to
        // read.
        const Element* element = !m.name.IsEmpty()                       ? m_Current->Child(m.name)
                                 : (holder.create || !m.className.IsEmpty()) ? m_Current
                                 : m_Current->children.empty()           ? nullptr
                                                                         : &m_Current->children.front();
        if (!element) return;
        shared_ptr<Referenced> object;
        // The order sets the priority: a class in the descriptor wins over a fixed creator, and
        // both win over the class named by the document.
        if (!m.className.IsEmpty()) {
            m_Factory->Create(object, m.className, holder.baseType);
        } else if (holder.create) {
            object = holder.create(holder.target);
        } else {
            // The last resort is the document: the element's own name for an unnamed object,
            // otherwise its ClassName attribute. Without that attribute the class name is empty
            // and the factory decides.
            auto found = element->attributes.find("ClassName");
            const std::string className = m.name.IsEmpty() ? element->name
                                          : found != element->attributes.end() ? found->second : std::string();
            m_Factory->Create(object, TDesC8(className.c_str()), holder.baseType);
        }
        // If no object was made, the member and its old value are left alone.
        if (!object) return;
        // Assign has to come first: it puts the new object into the member and the holder, and the
        // holder is what serialize works on.
        holder.Assign(object);
        Within(element, [&] { holder.serialize(holder, *this); });
    }
    void ProcessArray(const Member<>& m, IContainerIO& container) override {
        const Element* array = m.name.IsEmpty() ? m_Current : m_Current->Child(m.name);
        if (!array) return;
        for (const Element& item : array->children) {
            // An empty className accepts every child. With "Program" set, an "Other" element
            // between two programs is passed over.
            if (!m.className.IsEmpty() && TDesC8(item.name.c_str()) != m.className) continue;
            // The name stays empty so that the item is read from its own element and not from a
            // child of it. The tag becomes the class only when the array asks for it.
            const Member<> descriptor{TDesC8(), (m.flags & MemberFlags::ItemClassFromTag) ? TDesC8(item.name.c_str()) : TDesC8(),
                                    m.flags};
            // Makes the item the current element while the container builds and reads it.
            Within(&item, [&] { container.ReadAppend(*this, descriptor); });
        }
    }
    void ProcessReference(const Member<>& m, Reference& reference) override {
        // Stores the id and a copy of the reference; the weak pointer itself stays as it was.
        if (const std::string* id = Find(m.name, m.flags)) references.emplace_back(*id, reference);
    }
    using SerializatorForBasicTypes::Process;

private:
    const std::string* Find(const TDesC8& name, uint32_t flags) const {
        // The flag alone decides where to look: attributes are not searched for a member without
        // it, nor child elements for one with it.
        if (flags & MemberFlags::Attribute) {
            auto found = m_Current->attributes.find(Str(name));
            return found == m_Current->attributes.end() ? nullptr : &found->second;
        }
        const Element* child = m_Current->Child(name);
        // A child without text counts as absent, so an empty element does not overwrite a default.
        return child && !child->text.empty() ? &child->text : nullptr;
    }
    template <class F>
    void Within(const Element* element, F body) {
        // The previous element is put back afterwards, so the next sibling is again looked up in
        // the parent: after Programs has been read, Shapes is searched in the root.
        const Element* saved = m_Current;
        m_Current = element;
        body();
        m_Current = saved;
    }

    const Element* m_Current;
    IObjectsFactory* m_Factory;
};

// ---- Tests ----

static_assert(MemberFlags::Attribute == 0x1 && MemberFlags::ElementText == 0x2 && MemberFlags::ElementName == 0x4 &&
              MemberFlags::ItemClassFromTag == 0x8 && MemberFlags::SkipEmpty == 0x20 &&
              MemberFlags::NotWritten == 0x40 && MemberFlags::InlineItems == 0x80 && MemberFlags::Protected == 0x200);

// Names every kind of member once, in the operation order.
struct EveryKind {
    // The recorder notes names and not values, so the contents hardly matter; they only make each
    // member valid to hand over.
    UtcTime time{5};
    std::vector<uint16_t> shorts{1, 2};
    std::vector<uint8_t> bytes{0xAB};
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
    float real = 1.5f;
    int64_t i64 = -1;
    uint64_t u64 = 1;
    int32_t i32 = -2;
    uint32_t u32 = 2;
    CString wide;
    CStringA narrow;
    Mode mode = Mode::Auto;
    TDesC8 view;
    Functor functor;
    variant value;
    CStringA nodeName, nodeText;
    Program group;
    // A real object and, below, one array item, so that neither the shared group nor the array is
    // ignored merely because it is empty.
    shared_ptr<Shape> shape = shared_ptr<Shape>(new Circle());
    weak_ptr<Shape> weak;
    std::vector<Program> items{Program()};
    shared_ptr<Shape> mappedShape;

    void Serialize(ISerializator& s) {
        // Wraps the shared pointer for the string-mapped operation; the wrapper has to live until
        // Process returns.
        TStringMappedObjectRef<Shape> mapped(mappedShape);
        s.Process(MakeMember("Mapped", mapped));
        ISerializator::Node node{&nodeName, &nodeText};
        s.Process(node);
        s.Process(MakeEnumMember("Mode", mode, &ModeToText, &ModeFromText));
        s.Process(MakeMember("View", view));
        s.Process(MakeMember("Time", time));
        s.Process(MakeMember("Functor", functor));
        s.Process(MakeMember("Variant", value));
        s.Process(MakeMember("Shorts", shorts));
        s.Process(MakeMember("Bytes", bytes));
        s.Process(MakeMember("Matrix", matrix));
        s.Process(MakeMember("Scale", scale));
        s.Process(MakeMember("Quat", quat));
        s.Process(MakeMember("Box3i", box3i));
        s.Process(MakeMember("Box2i", box2i));
        s.Process(MakeMember("Vec4i", vec4i));
        s.Process(MakeMember("Vec3i", vec3i));
        s.Process(MakeMember("Vec2i", vec2i));
        s.Process(MakeMember("Box3f", box3f));
        s.Process(MakeMember("Box2f", box2f));
        s.Process(MakeMember("Vec4f", vec4f));
        s.Process(MakeMember("Vec3f", vec3f));
        s.Process(MakeMember("Vec2f", vec2f));
        s.Process(MakeMember("Color", color));
        s.Process(MakeMember("Real", real));
        s.Process(MakeMember("I64", i64));
        s.Process(MakeMember("U64", u64));
        s.Process(MakeMember("I32", i32));
        s.Process(MakeMember("U32", u32));
        s.Process(MakeMember("Wide", wide));
        s.Process(MakeMember("Narrow", narrow));
        // Program is not an ISerializable, so an adapter stands between it and ProcessGroup.
        ISerializator::Serializable<Program> groupRecord(group);
        s.ProcessGroup(MakeDescriptor("Group"), groupRecord);
        ISerializator::SerializeObject(s, MakeMember("Shape", shape));
        ISerializator::StdContainer<std::vector<Program>> container(items);
        // The same container goes through both array operations, to show that the base class
        // accepts each of them.
        s.ProcessArray(MakeDescriptor("Items"), container);
        s.ProcessArrayInPlace(MakeDescriptor("Items"), container);
        s.SetPendingAttribute("Pending", "1");
        ISerializator::SerializeWeakRef(s, MakeMember("Weak", weak));
    }
};
TM_TYPE_NAME("struct EveryKind", EveryKind)

// Handles only what the base leaves to it, plus the value hooks.
class HookRecorder final : public SerializatorForBasicTypes<HookRecorder> {
public:
    using SerializatorForBasicTypes<HookRecorder>::Process;
    std::vector<std::string> names;
    template <class V>
    void ProcessValue(const ISerializator::Member<V>& m, V&) {
        // Keeps the bare name, while the two overrides below add "op1" and "op6". The prefixes
        // show which function a member reached.
        names.push_back(Str(m.name));
    }
    void Process(const ISerializator::Member<IStringMappedObject>& m) override { names.push_back("op1 " + Str(m.name)); }
    void Process(const ISerializator::Member<Functor>& m) override { names.push_back("op6 " + Str(m.name)); }
};

// Compares the recorded names with the call order in EveryKind::Serialize, less the operations
// that the base class swallows. After Mapped come the node, Mode and View, which leave no trace,
// so Time is next.
TEST(Serializator, BasicTypesBaseRoutesValuesToHooksAndIgnoresTheRest) {
    EveryKind record;
    HookRecorder recorder;
    // EveryKind has no ISerializable base either, so a temporary adapter starts the walk.
    ISerializator::Serializable<EveryKind>(record).Serialize(recorder);
    const std::vector<std::string> expected{
        "op1 Mapped", "Time",  "op6 Functor", "Shorts", "Bytes", "Matrix", "Scale", "Quat",  "Box3i",
        "Box2i",      "Vec4i", "Vec3i",       "Vec2i",  "Box3f", "Box2f",  "Vec4f", "Vec3f", "Vec2f",
        "Color",      "Real",  "I64",         "U64",    "I32",   "U32",    "Wide",  "Narrow"};
    EXPECT_EQ(recorder.names, expected);  // node, enum, view, variant, groups, arrays, pending and reference: ignored
}

TEST(Serializator, WriterSeesDescriptorsAndContainers) {
    Channel channel;
    channel.name = "News";
    channel.mode = Mode::Auto;
    channel.programs = {Program{"Morning", 6}, Program{"Late", 23}};
    channel.shapes.push_back(shared_ptr<Shape>(new Square()));
    channel.objects = {shared_ptr<Shape>(new Circle()), shared_ptr<Shape>(new Square())};
    channel.inlined = {shared_ptr<Shape>(new Circle()), shared_ptr<Shape>(new Circle())};
    // Different sizes tell the inline items apart, as both are circles and no element name is
    // printed for them.
    channel.inlined[0]->size = 7;
    channel.inlined[1]->size = 8;
    // Given in reverse order on purpose: std::map sorts by key, so a is expected before b.
    channel.numbers = {{"b", 2}, {"a", 1}};
    channel.logo = shared_ptr<Shape>(new Circle());
    // logo owns the object and keeps it alive, so the weak focus still has a target when the
    // writer sees it.
    channel.focus = channel.logo;

    TraceWriter writer;
    channel.Serialize(writer);
    const std::vector<std::string> expected{
        "Name=News",
        "Mode=Auto",
        "Volume=0.5",
        "array Programs size 2",
        "  group Program",
        "    Title=Morning",
        "    Start=6",
        "  group Program",
        "    Title=Late",
        "    Start=23",
        "array Shapes size 1",
        "  shared ",  // the item descriptor has neither name nor class: the document decides
        "    Size=0",
        "array Objects size 2",
        "  shared Circle",  // each item named by its class
        "    Size=0",
        "  shared Square",
        "    Size=0",
        "array Inline size 2",  // inline items: no element of their own
        "  Size=7",
        "  Size=8",
        "array Numbers size 2",
        "  group Entry",  // entries in key order
        "    Key=a",
        "    Value=1",
        "  group Entry",
        "    Key=b",
        "    Value=2",
        "shared Logo",
        "  Size=0",
        "ref Focus set",
    };
    EXPECT_EQ(writer.lines, expected);
}

TEST(Serializator, ReaderFillsMembersAndLeavesAbsentOnesAtTheirDefault) {
    // The tree leaves out Volume, Objects and Inline, and the second program has no Start. It also
    // holds an Other element among the programs and a Triangle that the factory cannot make.
    Element root{"Channel",
                 {{"Name", "Sport"}, {"Mode", "On"}, {"Focus", "3"}},
                 "",
                 {
                     {"Programs", {}, "", {{"Program", {{"Title", "A"}, {"Start", "1"}}, "", {}},
                                           {"Other", {{"Title", "skipped"}}, "", {}},
                                           {"Program", {{"Title", "B"}}, "", {}}}},
                     {"Shapes", {}, "", {{"Square", {{"Size", "4"}}, "", {}}, {"Triangle", {}, "", {}}}},
                     {"Numbers", {}, "", {{"Entry", {{"Key", "x"}, {"Value", "1"}}, "", {}},
                                          {"Entry", {{"Key", "y"}, {"Value", "2"}}, "", {}},
                                          {"Entry", {{"Key", "x"}, {"Value", "3"}}, "", {}}}},
                     {"Logo", {{"Size", "9"}}, "", {}},
                 }};
    Channel channel;
    ShapeFactory factory;
    TreeReader reader(root, factory);
    channel.Serialize(reader);

    EXPECT_EQ(channel.name, "Sport");
    EXPECT_EQ(channel.mode, Mode::On);
    EXPECT_EQ(channel.volume, 0.5f);  // absent: the default stays
    ASSERT_EQ(channel.programs.size(), 2u);
    EXPECT_EQ(channel.programs[0].title, "A");
    EXPECT_EQ(channel.programs[0].start, 1);
    EXPECT_EQ(channel.programs[1].title, "B");
    // Start was missing for the second program, so the value is the 0 that a new Program begins
    // with.
    EXPECT_EQ(channel.programs[1].start, 0);

    // The class comes from the item's element name; an unknown class leaves no null entry.
    ASSERT_EQ(channel.shapes.size(), 1u);
    EXPECT_EQ(channel.shapes[0]->GetClassName(), TDesC8("Square"));
    EXPECT_EQ(channel.shapes[0]->size, 4);

    // The last of two equal keys wins.
    const std::map<CStringA, int32_t> numbers{{"x", 3}, {"y", 2}};
    EXPECT_EQ(channel.numbers, numbers);

    // The fixed creator makes the logo without asking the document.
    ASSERT_TRUE(channel.logo);
    EXPECT_EQ(channel.logo->GetClassName(), TDesC8("Circle"));
    EXPECT_EQ(channel.logo->size, 9);

    // References come back for resolution at the end; assign stores a weak pointer.
    ASSERT_EQ(reader.references.size(), 1u);
    // Only the id from the Focus attribute has been read so far; nothing has been looked up.
    EXPECT_EQ(reader.references[0].first, "3");
    ISerializator::Reference& reference = reader.references[0].second;
    // The function gets the target handed back to it together with a plain pointer, so the caller
    // needs no knowledge of the member's type. A null pointer, as tried below, clears the weak
    // pointer.
    reference.assign(reference.target, channel.logo.get());
    EXPECT_EQ(channel.focus.lock(), channel.logo);
    reference.assign(reference.target, nullptr);
    EXPECT_TRUE(channel.focus.expired());
}

// Calls the adapters without a serializer around them, to pin down what they do with unsuitable
// objects, bad counts and insertion at the front.
TEST(Serializator, ContainerAdaptersDirectly) {
    std::vector<shared_ptr<Shape>> shapes;
    ISerializator::StdObjectsContainer<std::vector<shared_ptr<Shape>>> objects(shapes);
    EXPECT_EQ(objects.GetItemType(), TypeOf<Shape>());
    // Objects arrive as plain Referenced pointers and are checked against the item type. Of the
    // three offered here only the Square is kept, so the size is 1.
    objects.AddObject(shared_ptr<Referenced>(new Square()));
    objects.AddObject(shared_ptr<Referenced>(new Channel()));  // not a shape: dropped
    objects.AddObject(nullptr);
    EXPECT_EQ(objects.Size(), 1);

    // Works on the same vector, which already holds the Square; the size has to stay 1 after the
    // call.
    ISerializator::StdContainer<std::vector<shared_ptr<Shape>>> plain(shapes);
    plain.AddObject(shared_ptr<Referenced>(new Circle()));  // plain containers drop added objects
    EXPECT_EQ(shapes.size(), 1u);

    // Counts come from documents: a negative one is ignored, a huge one capped.
    std::vector<Program> programs;
    ISerializator::StdContainer<std::vector<Program>> records(programs);
    records.Reserve(-5);
    // Without the cap, this count would ask for room for two billion records before a single one
    // is read.
    records.Reserve(2000000000);
    EXPECT_LE(programs.capacity(), size_t(IContainerIO::kMaxReserve));
    EXPECT_EQ(records.GetItemType(), TypeOf<Program>());

    // Prepending puts the new item first.
    const Element first{"Program", {{"Title", "first"}}, "", {}};
    const Element second{"Program", {{"Title", "second"}}, "", {}};
    // Programs are read as groups, which need no class lookup, so a factory that creates nothing
    // is enough.
    EmptyObjectsFactory none;
    TreeReader firstReader(first, none), secondReader(second, none);
    // The descriptor has no name, so each reader takes the program from its own root. Appending
    // second and then prepending first gives the order first, second.
    records.ReadAppend(secondReader, MakeDescriptor(TDesC8()));
    records.ReadPrepend(firstReader, MakeDescriptor(TDesC8()));
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].title, "first");
    EXPECT_EQ(programs[1].title, "second");
}

// Keeps the holder that SerializeObject builds.
class SharedGroupCapture final : public SerializatorForBasicTypes<SharedGroupCapture> {
public:
    using SerializatorForBasicTypes<SharedGroupCapture>::Process;
    // Keeps a reference to the caller's holder, which has to outlive this object.
    explicit SharedGroupCapture(ISerializator::ObjectHolder& out) : m_Out(out) {}
    template <class V>
    void ProcessValue(const ISerializator::Member<V>&, V&) {}
    void Process(const ISerializator::Member<IStringMappedObject>&) override {}
    void Process(const ISerializator::Member<Functor>&) override {}
    void ProcessSharedGroup(const Member<>& m, ObjectHolder& holder) override {
        // The descriptor exists only during the call, so it is checked here; the holder is copied
        // out for use after SerializeObject has returned.
        EXPECT_EQ(m.name, TDesC8("Member"));
        EXPECT_EQ(m.className, TDesC8("Circle"));
        EXPECT_EQ(m.flags, uint32_t(MemberFlags::ItemClassFromTag));
        m_Out = holder;
    }

private:
    ISerializator::ObjectHolder& m_Out;
};

TEST(Serializator, SharedObjectHolderAndFactories) {
    shared_ptr<Shape> member;
    ISerializator::ObjectHolder captured;
    SharedGroupCapture capture(captured);
    // No creator is passed, so create is null in the captured holder and the class name is all
    // that a reader could go by.
    ISerializator::SerializeObject(capture, MakeMember("Member", member, MemberFlags::ItemClassFromTag, "Circle"));
    EXPECT_EQ(captured.baseType, TypeOf<Shape>());
    EXPECT_EQ(captured.create, nullptr);
    EXPECT_FALSE(captured.object);

    shared_ptr<Referenced> created;
    ShapeFactory().Create(created, "Circle", captured.baseType);
    // Assigning to the copy still changes member, since the holder refers to its target and not to
    // a copy of it.
    captured.Assign(created);
    EXPECT_EQ(static_cast<Referenced*>(member.get()), created.get());
    EXPECT_EQ(member->GetRefCount(), 3);  // member, holder, created

    EmptyObjectsFactory none;
    // Starts with a real object, to show that the empty factory clears the result and does not
    // just leave it alone.
    created = shared_ptr<Referenced>(new Square());
    none.Create(created, "Circle", TypeOf<Shape>());
    EXPECT_FALSE(created);
}

// Contrasts the two wrappers: one refers to a shared pointer that can be replaced, the other to a
// record held by value that cannot.
TEST(Serializator, StringMappedHolders) {
    shared_ptr<Shape> shape;
    TStringMappedObjectRef<Shape> ref(shape);
    EXPECT_EQ(ref.GetType(), TypeOf<Shape>());
    // A shared object has no value address; it is reached through Get and Set instead.
    EXPECT_EQ(ref.GetValueAddress(), nullptr);
    shared_ptr<Referenced> object(new Square());
    ref.Set(object);
    EXPECT_EQ(static_cast<Referenced*>(shape.get()), object.get());
    shared_ptr<Referenced> got;
    ref.Get(got);
    EXPECT_EQ(got, object);
    ref.CreateDefault(got);  // Shape is abstract: no default object
    EXPECT_FALSE(got);

    Program record{"t", 3};
    TStringMappedObject<Program> value(record);
    EXPECT_EQ(value.GetValueAddress(), &record);
    // Set has no effect on a record held by value, and Get clears got, which makes the difference
    // from the shared wrapper visible. The trace below still shows the old title and start.
    value.Set(object);
    value.Get(got);
    EXPECT_FALSE(got);
    TraceWriter writer;
    // Calls Serialize directly, so the fields appear at the outer level with no group line above
    // them.
    value.Serialize(writer);
    EXPECT_EQ(writer.lines, (std::vector<std::string>{"Title=t", "Start=3"}));

    // Readers reach a string-mapped shared object through an object holder.
    ISerializator::ObjectHolder holder = MakeObjectHolder(ref);
    EXPECT_EQ(holder.object, object);
    EXPECT_EQ(holder.baseType, TypeOf<Shape>());
    ASSERT_NE(holder.create, nullptr);
    // The holder is bound to the shape behind ref, so assigning a Circle replaces the Square
    // there.
    holder.Assign(shared_ptr<Referenced>(new Circle()));
    EXPECT_EQ(shape->GetClassName(), TDesC8("Circle"));
    // A record held by value is never replaced by a new object, so its holder has no creator.
    EXPECT_EQ(MakeObjectHolder(value).create, nullptr);
}

}  // namespace
}  // namespace mirel::tm
