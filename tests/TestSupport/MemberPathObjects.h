/*
 * Builds a small object tree with preset values, so that code which finds members by path can be
 * checked by the number it gets back. Element::Serialize drives it: it offers its members to an
 * ISerializator in a fixed order and through several different wrappers, while Clip, Camera, Lens,
 * Item and Node describe their own members in the same way. Some names repeat on purpose within
 * one level or across levels, so order and nesting matter as much as the name. MakeMaterial and
 * the two colour sources stand apart and produce a material that a caller can put in Element::Mat
 * or Element::Look.
 */
#pragma once
// Serializable objects for member-path tests: one element that names every
// kind of member a walker meets (values, a value group, a shared object, an
// object by name, a record by value, plain and polymorphic arrays, a variant,
// a functor, an enumeration, a material and a texture), and colour sources.

#include "Core/Functor.h"
#include "Core/Variant.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"
#include "SceneGraph/UniformSource.h"
#include "SceneGraph/Volume.h"
#include "Serialization/StdContainers.h"

#include <string>
#include <utility>
#include <vector>

namespace mirel::paths {

using namespace tm;

// A value group.
struct Clip {
    float Near = 1.0f;
    float Far = 100.0f;
    // Not virtual, and Clip has no ISerializable base, so Element wraps the value in
    // Serializable<Clip> before passing it to ProcessGroup.
    void Serialize(ISerializator& s) {
        s.Process(MakeMember("Near", Near));
        s.Process(MakeMember("Far", Far));
    }
};
TM_TYPE_NAME("struct paths::Clip", Clip)

// Held as a shared object.
class Camera final : public Referenced, public ISerializable {
public:
    TDesC8 GetClassName() const override { return "Camera"; }
    // Defined below the class, after TM_TYPE_NAME, so the type name is in place before
    // TypeOf<Camera>() is used. That definition must stay inline, or including the header in
    // several sources would define it twice.
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("Near", Near));
        s.Process(MakeMember("Fov", Fov));
    }
    float Near = 0.5f;
    float Fov = 60.0f;
};
TM_TYPE_NAME("class paths::Camera", Camera)
inline const TypeDesc* Camera::GetType() const { return TypeOf<Camera>(); }

// Named by an object member, like a font.
class Lens final : public Referenced, public ISerializable {
public:
    TDesC8 GetClassName() const override { return "Lens"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& s) override { s.Process(MakeMember("Focus", Focus)); }
    float Focus = 35.0f;
};
TM_TYPE_NAME("class paths::Lens", Lens)
inline const TypeDesc* Lens::GetType() const { return TypeOf<Lens>(); }

// Element of a plain array.
struct Item {
    // Element's constructor fills items by aggregate initialization, as in {CStringA("first"),
    // 10.0f}, so the field order matters and a user-declared constructor would break it.
    CStringA Name;
    float Value = 0.0f;
    void Serialize(ISerializator& s) {
        s.Process(MakeMember("Name", Name, MemberFlags::Attribute));
        s.Process(MakeMember("Value", Value, MemberFlags::Attribute));
    }
};
TM_TYPE_NAME("struct paths::Item", Item)

// Element of a polymorphic array (no item element name).
class Node final : public Referenced, public ISerializable {
public:
    // The constructor below suppresses the implicit default one; this keeps a Node creatable
    // without arguments, with Value 0.
    Node() = default;
    Node(const char* name, float value) : Name(name), Value(value) {}
    TDesC8 GetClassName() const override { return "Node"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("Name", Name, MemberFlags::Attribute));
        s.Process(MakeMember("Value", Value, MemberFlags::Attribute));
    }
    CStringA Name;
    float Value = 0.0f;
};
TM_TYPE_NAME("class paths::Node", Node)
inline const TypeDesc* Node::GetType() const { return TypeOf<Node>(); }

// The least a concrete texture needs here: binding does nothing and both conversions give null, so
// it can only be used as a plain Texture.
class Picture final : public Texture {
public:
    void Bind(int32_t) override {}
    Texture2D* AsTexture2D() override { return nullptr; }
    CubeMap* AsCubeMap() override { return nullptr; }
};

// Any nonzero value becomes "on", so a round trip normalizes: 5 is written as "on" and read back
// as 1.
inline TDesC8 ModeToText(int32_t v) { return v ? TDesC8("on") : TDesC8("off"); }
// Unknown text is not reported; anything but "on" reads as 0.
inline int32_t ModeFromText(const TDesC8& t) { return t == TDesC8("on") ? 1 : 0; }

class Element final : public Referenced, public ISerializable {
public:
    // Mat, Look and Tex stay null, so a test that needs them must assign them first. The second
    // item's name contains the first one's, so a substring search for "first" would match both
    // items.
    Element() {
        Items = {{CStringA("first"), 10.0f}, {CStringA("|first|second"), 20.0f}, {CStringA("third"), 30.0f}};
        Nodes = {shared_ptr<Node>(new Node("alpha", 1.0f)), shared_ptr<Node>(new Node("beta", 2.0f)),
                 shared_ptr<Node>(new Node("gamma", 3.0f))};
        Cam = shared_ptr<Camera>(new Camera());
        LensRef = shared_ptr<Lens>(new Lens());
        Box.MaxX = {50.0f, 1};
        Box.MaxY = {20.0f, 0};
    }
    TDesC8 GetClassName() const override { return "Element"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("Pos", Pos));
        // Two members share the name "Size", the integer first. A search that stops at the first
        // match finds 3, and 4.5 is reached only by going on or by checking the type.
        s.Process(MakeMember("Size", SizeInt));
        s.Process(MakeMember("Size", SizeReal));
        ISerializator::Serializable<Clip> clip(ClipRange);
        s.ProcessGroup(MakeDescriptor("Clip"), clip);
        // The third "Near" in the tree: 9 here, 1 inside Clip and 0.5 inside Camera, so the value
        // shows which level a lookup reached.
        s.Process(MakeMember("Near", Near));
        ISerializator::SerializeObject(s, MakeMember("Camera", Cam));
        TStringMappedObjectRef<Lens> lens(LensRef);
        s.Process(MakeMember("Lens", lens));
        ISerializator::StdContainer<std::vector<Item>> items(Items);
        // The element name is read from ItemName on every call, so changing that member renames
        // the items. ItemName is not serialized itself.
        s.ProcessArray(MakeDescriptor("Items", 0, ItemName), items);
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<Node>>> nodes(Nodes);
        s.ProcessArray(MakeDescriptor("", MemberFlags::ItemClassFromTag), nodes);
        s.Process(MakeMember("Var", Var));
        // Mat and Look have the same type but take different routes: Mat goes through the
        // string-mapped reference, Look through SerializeObject like the camera.
        TStringMappedObjectRef<tm::Material> material(Mat);
        s.Process(MakeMember("Material", material));
        ISerializator::SerializeObject(s, MakeMember("Look", Look));
        TStringMappedObject<VolumeBox> box(Box);
        s.Process(MakeMember("Box", box));
        ISerializator::SerializeObject(s, MakeMember("Picture", Tex));
        s.Process(MakeMember("OnClick", OnClick));
        s.Process(MakeEnumMember("Mode", Mode, &ModeToText, &ModeFromText));
        s.Process(MakeMember("AnimaControl", AnimaControl));
    }

    TVec2<float> Pos{1.0f, 2.0f};
    int32_t SizeInt = 3;
    float SizeReal = 4.5f;
    Clip ClipRange;
    float Near = 9.0f;
    shared_ptr<Camera> Cam;
    shared_ptr<Lens> LensRef;
    CStringA ItemName{"Item"};  // the item element name of Items
    std::vector<Item> Items;
    std::vector<shared_ptr<Node>> Nodes;
    variant Var;
    shared_ptr<tm::Material> Mat;
    shared_ptr<tm::Material> Look;
    VolumeBox Box;
    shared_ptr<Texture> Tex;
    Functor OnClick;
    int32_t Mode = 1;
    float AnimaControl = 2.0f;
};
TM_TYPE_NAME("class paths::Element", Element)
inline const TypeDesc* Element::GetType() const { return TypeOf<Element>(); }

// A shared uniform value: keeps its colour.
class StoredColor final : public IUniformSource<Color> {
public:
    explicit StoredColor(Color c) : value(c) {}
    bool GetValue(Color& out) override {
        out = value;
        return true;
    }
    // Points into this object: a write through it changes what GetValue returns next, and the
    // pointer is valid only as long as the source lives.
    Color* GetValuePointer() override { return &value; }
    // The copy has its own colour, so later changes to one source do not show in the other.
    shared_ptr<IUniformSource<Color>> Clone() override { return shared_ptr<IUniformSource<Color>>(new StoredColor(value)); }
    Color value;
};

// A uniform bound to a scene member: keeps no colour of its own.
class BoundColor final : public IUniformSource<Color> {
public:
    // Leaves the output untouched, so a caller must check the result before using the colour.
    bool GetValue(Color&) override { return false; }
    Color* GetValuePointer() override { return nullptr; }
    shared_ptr<IUniformSource<Color>> Clone() override { return shared_ptr<IUniformSource<Color>>(new BoundColor()); }
};

// "stored" a stored colour source, "color" a bound one, "tint" a plain colour, "size" a float.
inline shared_ptr<tm::Material> MakeMaterial() {
    shared_ptr<tm::Material> material(new tm::Material());
    // The pointer is typed as the interface before it enters the variant, so "stored" and "color"
    // hold the same pointer type and differ only in how the source behaves.
    material->SetUniform("stored", variant(shared_ptr<IUniformSource<Color>>(new StoredColor(Color(0xFF0000FFu)))));
    material->SetUniform("color", variant(shared_ptr<IUniformSource<Color>>(new BoundColor())));
    material->SetUniform("tint", variant(Color(0x80808080u)));
    material->SetUniform("size", variant(2.0f));
    return material;
}

}  // namespace mirel::paths
