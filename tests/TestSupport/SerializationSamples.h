#pragma once
// Small persistent classes for the serializer tests, fuzz targets and
// benchmarks: a polymorphic shape tree (Circle, Square) with its objects
// factory, a file held in memory, and a variant text form for ints.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "FIO/VFS.h"
#include "Serialization/Serializator.h"
#include "Serialization/StdContainers.h"
#include "Serialization/VariantSerializator.h"

#include <string>
#include <vector>

namespace mirel::tm::samples {

inline std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// A shape: its size and label, child shapes in elements named by their
// class, and a weak link to another shape of the same document.
class Shape : public WeakReferenced, public ISerializable {
public:
    int32_t size = 0;
    CStringA label;
    std::vector<shared_ptr<Shape>> children;
    weak_ptr<Shape> link;

    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("Size", size, MemberFlags::Attribute));
        s.Process(MakeMember("Label", label, MemberFlags::Attribute | MemberFlags::SkipEmpty));
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<Shape>>> items(children);
        s.ProcessArray(MakeDescriptor("Children", MemberFlags::ItemClassFromTag), items);
        ISerializator::SerializeWeakRef(s, MakeMember("Link", link, MemberFlags::Attribute));
    }
};
TM_TYPE_NAME("class Shape", Shape)
inline const TypeDesc* Shape::GetType() const { return TypeOf<Shape>(); }

class Circle final : public Shape {
public:
    TDesC8 GetClassName() const override { return "Circle"; }
};
class Square final : public Shape {
public:
    TDesC8 GetClassName() const override { return "Square"; }
};

// Creates "Circle" and "Square" for members declared as Shape.
class ShapeFactory final : public IObjectsFactory {
public:
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override {
        object = nullptr;
        if (baseType != TypeOf<Shape>()) return;
        if (className == TDesC8("Circle")) object = shared_ptr<Referenced>(new Circle());
        if (className == TDesC8("Square")) object = shared_ptr<Referenced>(new Square());
    }
};

// Bytes held in memory, as the file system's in-memory files give them.
class MemoryFile final : public FileInMemory {
public:
    explicit MemoryFile(std::string bytes) : m_Bytes(std::move(bytes)) {}
    uint32_t GetSize() override { return uint32_t(m_Bytes.size()); }
    const uint8_t* GetData() override {
        return m_Bytes.empty() ? nullptr : reinterpret_cast<const uint8_t*>(m_Bytes.data());
    }
    CStringA GetPath() override { return "memory"; }

private:
    std::string m_Bytes;
};

// "int:" and the decimal value; any other text is no value.
class IntVariantSerializator final : public IVariantSerializator {
public:
    CStringA Save(const variant& value, IReferencedToId*) override {
        if (value.GetType() != TypeOf<int32_t>()) return CStringA();
        return CStringA("int:") + CStringA(IntToStringA(value.ToInt()));
    }
    variant Load(const TDesC8& text, IIdToReferenced*) override {
        if (!text.StartsWith("int:")) return variant();
        return variant(ParseInt(text.Mid(4)));
    }
};

}  // namespace mirel::tm::samples
