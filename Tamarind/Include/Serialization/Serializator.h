#pragma once
// The serializer interface. A persistent class names its members once, in
// Serialize, to a tm::ISerializator; the same walk feeds the XML, JSON and
// binary readers, the XML writer and the member walkers. This header fixes
// the operations (their order is binding), the member descriptor and its
// flags, the records through which shared objects, references and containers
// are handed over, and the interfaces through which serializers create
// objects and resolve shared references.
//
//     void Channel::Serialize(tm::ISerializator& s) {
//         s.Process(tm::MakeMember("Name", m_Name, tm::MemberFlags::Attribute));
//         s.Process(tm::MakeMember("Number", m_Number, tm::MemberFlags::Attribute));
//         tm::ISerializator::SerializeObject(s, tm::MakeMember("Logo", m_Logo));
//         tm::ISerializator::StdContainer<std::vector<Program>> programs(m_Programs);
//         s.ProcessArray(tm::MakeDescriptor("Programs", 0, "Program"), programs);
//     }
//
// The container adapters are in "Serialization/StdContainers.h".

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace mirel::tm {

class variant;
class Functor;
class ISerializator;
class IContainerIO;
class IStringMappedObject;

// The two vector kinds of the basic member operations (8 and 9) travel in variants too.
TM_TYPE_NAME("class std::vector<unsigned short,class std::allocator<unsigned short> >", std::vector<uint16_t>)
TM_TYPE_NAME("class std::vector<unsigned char,class std::allocator<unsigned char> >", std::vector<uint8_t>)

// Member flags; bits may be combined. Without Attribute, ElementText or
// ElementName a value is the text of the child element named like the member.
// Bits 0x10 and 0x100 belong to the scene loader's own cursor.
struct MemberFlags {
    enum : uint32_t {
        Attribute = 0x1,         // an attribute named like the member (JSON: a key, searched deep)
        ElementText = 0x2,       // the current element's own text
        ElementName = 0x4,       // the current element's name; writing makes a child of that name current
        ItemClassFromTag = 0x8,  // array of shared objects: each item element's name is its class
        SkipEmpty = 0x20,        // writers skip an empty text
        NotWritten = 0x40,       // writers skip the member (readers still read it)
        InlineItems = 0x80,      // objects container: items write straight into the current element
        Protected = 0x200,       // stored encrypted for the current user, as hexadecimal
        Transient = 0x400,       // a copy that lives only during the walk: never a member-path result
    };
};

// A persistent class: names its members to a serializer. Inherited beside tm::Referenced.
class ISerializable {
public:
    virtual ~ISerializable();
    // The name under which the object is created by class name; empty for plain records and adapters.
    virtual TDesC8 GetClassName() const = 0;
    virtual const TypeDesc* GetType() const = 0;
    // Names every member, in one fixed order.
    virtual void Serialize(ISerializator& serializator) = 0;
};

class ISerializator {
public:
    using EnumToText = TDesC8 (*)(int32_t value);
    using EnumFromText = int32_t (*)(const TDesC8& text);

    // The storage of an enumeration member: an int read and written through
    // the descriptor's toText and fromText.
    enum class EnumValue : int32_t {};

    // Member descriptor, built on the stack by Serialize for each call; the
    // serializer only borrows it. `value` points at the member; its type is
    // the operation's. Member<> (void) serves groups, shared groups, arrays and
    // references, whose object travels as the operation's second argument.
    template <class T = void>
    struct Member {
        TDesC8 name;       // attribute or child element (JSON key); may be empty
        TDesC8 className;  // shared object: the class to create; array: each item's element name
        uint32_t flags = 0;
        T* value = nullptr;
        EnumToText toText = nullptr;      // enumerations only
        EnumFromText fromText = nullptr;  // enumerations only
    };

    // The same descriptor without its value type.
    template <class T>
    static Member<> Untyped(const Member<T>& member) noexcept {
        return Member<>{member.name, member.className, member.flags, static_cast<void*>(member.value),
                        member.toText, member.fromText};
    }

    // Handed to ProcessSharedGroup: a member held by strong pointer.
    struct ObjectHolder {
        using CreateFunction = shared_ptr<Referenced> (*)(void* target);
        using SerializeFunction = void (*)(ObjectHolder& holder, ISerializator& serializator);
        using AssignFunction = void (*)(void* target, Referenced* object);

        shared_ptr<Referenced> object;       // the member's current object; may be null
        CreateFunction create = nullptr;     // a new object of a fixed class; null: decided by descriptor or document
        SerializeFunction serialize = nullptr;  // Serialize of the object now held
        void* target = nullptr;              // the member's own pointer
        const TypeDesc* baseType = nullptr;  // the member's declared class: every created object derives from it
        AssignFunction assign = nullptr;     // stores an object into the member

        // Stores the object into the member and makes it the held object.
        void Assign(const shared_ptr<Referenced>& created) {
            assign(target, created.get());
            object = created;
        }
    };

    // Handed to ProcessReference: a weak pointer to an object serialized elsewhere.
    struct Reference {
        using AssignFunction = void (*)(void* target, Referenced* object);

        shared_ptr<Referenced> object;  // the current target, held during the call
        void* target = nullptr;         // the member
        AssignFunction assign = nullptr;  // stores the resolved object as a weak reference
    };

    // Operation 2: the name and the text of the current node.
    struct Node {
        CStringA* name = nullptr;
        CStringA* text = nullptr;
    };

    virtual ~ISerializator();

    // The operations, in their binding order (numbers 1 to 36).
    virtual void Process(const Member<IStringMappedObject>& member) = 0;  // 1 object through its holder
    virtual void Process(Node& node) = 0;                                 // 2
    virtual void Process(const Member<EnumValue>& member) = 0;            // 3 enumeration
    virtual void Process(const Member<TDesC8>& member);                   // 4 view into the source; default ignores
    virtual void Process(const Member<UtcTime>& member) = 0;              // 5
    virtual void Process(const Member<Functor>& member) = 0;              // 6 a named action
    virtual void Process(const Member<variant>& member) = 0;              // 7
    virtual void Process(const Member<std::vector<uint16_t>>& member) = 0;  // 8
    virtual void Process(const Member<std::vector<uint8_t>>& member) = 0;   // 9
    virtual void Process(const Member<TMatrix4<float>>& member) = 0;        // 10
    virtual void Process(const Member<TScale<float>>& member) = 0;          // 11
    virtual void Process(const Member<TQuat<float>>& member) = 0;           // 12
    virtual void Process(const Member<TBox3D<int32_t>>& member) = 0;        // 13
    virtual void Process(const Member<TBox2D<int32_t>>& member) = 0;        // 14
    virtual void Process(const Member<TVec4<int32_t>>& member) = 0;         // 15
    virtual void Process(const Member<TVec3<int32_t>>& member) = 0;         // 16
    virtual void Process(const Member<TVec2<int32_t>>& member) = 0;         // 17
    virtual void Process(const Member<TBox3D<float>>& member) = 0;          // 18
    virtual void Process(const Member<TBox2D<float>>& member) = 0;          // 19
    virtual void Process(const Member<TVec4<float>>& member) = 0;           // 20
    virtual void Process(const Member<TVec3<float>>& member) = 0;           // 21
    virtual void Process(const Member<TVec2<float>>& member) = 0;           // 22
    virtual void Process(const Member<Color>& member) = 0;                  // 23
    virtual void Process(const Member<float>& member) = 0;                  // 24
    virtual void Process(const Member<int64_t>& member) = 0;                // 25
    virtual void Process(const Member<uint64_t>& member) = 0;               // 26
    virtual void Process(const Member<int32_t>& member) = 0;                // 27
    virtual void Process(const Member<uint32_t>& member) = 0;               // 28
    virtual void Process(const Member<CString>& member) = 0;                // 29
    virtual void Process(const Member<CStringA>& member) = 0;               // 30
    virtual void ProcessGroup(const Member<>& member, ISerializable& object) = 0;         // 31 held by value
    virtual void ProcessSharedGroup(const Member<>& member, ObjectHolder& holder) = 0;    // 32 held by pointer
    virtual void ProcessArray(const Member<>& member, IContainerIO& container) = 0;       // 33
    virtual void ProcessArrayInPlace(const Member<>& member, IContainerIO& container) = 0;  // 34 source kept
    virtual void SetPendingAttribute(const TDesC8& name, const TDesC8& value) = 0;        // 35 for the next element
    virtual void ProcessReference(const Member<>& member, Reference& reference) = 0;      // 36 resolved at the end

    // A tm::shared_ptr<T> member through ProcessSharedGroup. `create` fixes the
    // class (CreateInstance<C>); without it the descriptor or the document names it.
    template <class T>
    static void SerializeObject(ISerializator& serializator, const Member<shared_ptr<T>>& member,
                                ObjectHolder::CreateFunction create = nullptr) {
        ObjectHolder holder;
        holder.object = *member.value;
        holder.create = create;
        holder.serialize = &SerializeHeldObject;
        holder.target = member.value;
        holder.baseType = TypeOf<T>();
        holder.assign = &AssignShared<T>;
        serializator.ProcessSharedGroup(Untyped(member), holder);
    }

    // A tm::weak_ptr<T> member through ProcessReference.
    template <class T>
    static void SerializeWeakRef(ISerializator& serializator, const Member<weak_ptr<T>>& member) {
        Reference reference;
        reference.object = member.value->lock();
        reference.target = member.value;
        reference.assign = &AssignWeak<T>;
        serializator.ProcessReference(Untyped(member), reference);
    }

    // A creator of a fixed class for SerializeObject.
    template <class C>
    static shared_ptr<Referenced> CreateInstance(void*) {
        return shared_ptr<Referenced>(new C());
    }

    // Serialize of the holder's object (through its tm::ISerializable part).
    static void SerializeHeldObject(ObjectHolder& holder, ISerializator& serializator);

    template <class T>
    static void AssignShared(void* target, Referenced* object) {
        static_cast<shared_ptr<T>*>(target)->reset(object ? dynamic_cast<T*>(object) : nullptr);
    }
    template <class T>
    static void AssignWeak(void* target, Referenced* object) {
        *static_cast<weak_ptr<T>*>(target) = weak_ptr<T>(object ? dynamic_cast<T*>(object) : nullptr);
    }

    // Makes a plain record (with a Serialize member function) serializable.
    template <class T>
    class Serializable final : public ISerializable {
    public:
        explicit Serializable(T& record) noexcept : m_Record(&record) {}
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override { return TypeOf<T>(); }
        void Serialize(ISerializator& serializator) override { m_Record->Serialize(serializator); }

    private:
        T* m_Record;
    };

    // Container adapters ("Serialization/StdContainers.h").
    template <class Container>
    class StdContainer;
    template <class Container>
    class StdObjectsContainer;
    template <class Container>
    class StdObjectsNoFactoryContainer;
    template <class Map>
    class StdMap;
};

// The descriptor type of a member: string-mapped holders pass as their interface.
template <class T>
using MemberValueType = std::conditional_t<std::is_base_of_v<IStringMappedObject, T>, IStringMappedObject, T>;

// A descriptor for a member of a basic kind, a shared or weak pointer, or a
// string-mapped holder (TStringMappedObjectRef, TStringMappedObject).
template <class T>
ISerializator::Member<MemberValueType<T>> MakeMember(const TDesC8& name, T& value, uint32_t flags = 0,
                                                     const TDesC8& className = TDesC8()) {
    return ISerializator::Member<MemberValueType<T>>{name, className, flags, &value, nullptr, nullptr};
}

// A descriptor for an enumeration member (an enum or int of 32 bits).
template <class E>
ISerializator::Member<ISerializator::EnumValue> MakeEnumMember(const TDesC8& name, E& value,
                                                               ISerializator::EnumToText toText,
                                                               ISerializator::EnumFromText fromText,
                                                               uint32_t flags = 0) {
    static_assert(sizeof(E) == sizeof(int32_t) && (std::is_enum_v<E> || std::is_integral_v<E>),
                  "an enumeration member is stored as a 32-bit int");
    return ISerializator::Member<ISerializator::EnumValue>{
        name, TDesC8(), flags, reinterpret_cast<ISerializator::EnumValue*>(&value), toText, fromText};
}

// A descriptor without a value: groups, shared groups, arrays and references.
inline ISerializator::Member<> MakeDescriptor(const TDesC8& name, uint32_t flags = 0,
                                              const TDesC8& className = TDesC8()) {
    return ISerializator::Member<>{name, className, flags, nullptr, nullptr, nullptr};
}

// The holder handed to operation 1 for a member that names an object kept
// elsewhere (a material, a font) or holds a small record by value.
class IStringMappedObject {
public:
    virtual ~IStringMappedObject();
    virtual void Set(const shared_ptr<Referenced>& object) = 0;
    virtual void Get(shared_ptr<Referenced>& object) const = 0;
    // Serializes the held object or value.
    virtual void Serialize(ISerializator& serializator) = 0;
    // The held class.
    virtual const TypeDesc* GetType() const = 0;
    // A default object of the held class, or null.
    virtual void CreateDefault(shared_ptr<Referenced>& object) const = 0;
    // The value held by value; null for a holder of a shared object.
    virtual void* GetValueAddress() = 0;
};

// Readers turn a string-mapped member into a shared group through this holder:
// the object is Get, a new one is CreateDefault, Set stores, Serialize reads.
ISerializator::ObjectHolder MakeObjectHolder(IStringMappedObject& mapped);

// Holder of a tm::shared_ptr<T> member.
template <class T>
class TStringMappedObjectRef final : public IStringMappedObject {
public:
    explicit TStringMappedObjectRef(shared_ptr<T>& member) noexcept : m_Member(&member) {}
    void Set(const shared_ptr<Referenced>& object) override {
        m_Member->reset(object ? dynamic_cast<T*>(object.get()) : nullptr);
    }
    void Get(shared_ptr<Referenced>& object) const override { object = *m_Member; }
    void Serialize(ISerializator& serializator) override {
        if (auto* serializable = dynamic_cast<ISerializable*>(m_Member->get())) serializable->Serialize(serializator);
    }
    const TypeDesc* GetType() const override { return TypeOf<T>(); }
    void CreateDefault(shared_ptr<Referenced>& object) const override {
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
            object = shared_ptr<Referenced>(new T());
        else
            object = nullptr;
    }
    void* GetValueAddress() override { return nullptr; }

private:
    shared_ptr<T>* m_Member;
};

// Holder of a record held by value; its Serialize is the record's own, or a
// specialisation of SerializeValue.
template <class T>
class TStringMappedObject final : public IStringMappedObject {
public:
    explicit TStringMappedObject(T& value) noexcept : m_Value(&value) {}
    void Set(const shared_ptr<Referenced>&) override {}
    void Get(shared_ptr<Referenced>& object) const override { object = nullptr; }
    void Serialize(ISerializator& serializator) override { SerializeValue(serializator); }
    const TypeDesc* GetType() const override { return TypeOf<T>(); }
    void CreateDefault(shared_ptr<Referenced>& object) const override { object = nullptr; }
    void* GetValueAddress() override { return m_Value; }

    void SerializeValue(ISerializator& serializator) {
        if constexpr (requires(T& v, ISerializator& s) { v.Serialize(s); }) m_Value->Serialize(serializator);
    }

private:
    T* m_Value;
};

// Container adapter, built on the stack around a container member and handed
// to ProcessArray. The write iterator starts at the first item.
class IContainerIO {
public:
    // Reserve ignores counts above this: the count comes from documents.
    static constexpr int32_t kMaxReserve = 65536;

    virtual ~IContainerIO();
    // Advances the write iterator.
    virtual void Next() = 0;
    // Serializes the current item; false once the iterator is at the end.
    virtual bool WriteCurrent(ISerializator& serializator, const ISerializator::Member<>& item) = 0;
    virtual int32_t Size() const = 0;
    virtual void Reserve(int32_t count) = 0;
    // Appends an object made elsewhere (containers of plain records drop it).
    virtual void AddObject(const shared_ptr<Referenced>& object) = 0;
    // Appends (or puts in front) a new item and lets the serializer fill it.
    virtual void ReadAppend(ISerializator& serializator, const ISerializator::Member<>& item) = 0;
    virtual void ReadPrepend(ISerializator& serializator, const ISerializator::Member<>& item) = 0;
    virtual const TypeDesc* GetItemType() const = 0;
    // Lists of counted objects set `object` to the one the write iterator
    // stands on (null past the end) and answer true; lists of values (records,
    // texts, numbers), whose items live in the list's own storage, answer false.
    virtual bool GetCurrentObject(shared_ptr<Referenced>& /*object*/) { return false; }
};

// Creates objects by class name for the readers. Readers borrow it; an owner
// that keeps one holds it counted (the application's factory).
class IObjectsFactory : public Referenced {
public:
    virtual ~IObjectsFactory();
    // The object of that class, or null when the name is unknown or the class
    // does not derive from the base.
    virtual void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) = 0;
};

// Creates nothing: for readers of plain records.
class EmptyObjectsFactory final : public IObjectsFactory {
public:
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override;
};

// Reader side of shared references: the object declared under an id.
class IIdToReferenced {
public:
    virtual ~IIdToReferenced();
    virtual void Find(shared_ptr<Referenced>& object, const TDesC8& id) = 0;
};

// Writer side of shared references.
class IReferencedToId {
public:
    static constexpr uint32_t kNoId = 0xFFFFFFFFu;

    virtual ~IReferencedToId();
    // The id of an object already written, given on first request; kNoId when never written.
    virtual uint32_t GetId(const shared_ptr<Referenced>& object) = 0;
};

// Base of every serializer and walker. Routes each basic value operation (5,
// 8 to 30) to the derived class's hook
//   template <class V> void ProcessValue(const Member<V>& member, V& value);
// (overloads or a template; an empty hook for kinds it does not handle),
// ignores operations 2, 3, 4, 7 and 31 to 36, and leaves 1 and 6 to the
// derived class. A concrete serializer overrides only the kinds it handles.
template <class Derived>
class SerializatorForBasicTypes : public ISerializator {
public:
    void Process(Node&) override {}
    void Process(const Member<EnumValue>&) override {}
    void Process(const Member<TDesC8>&) override {}
    void Process(const Member<variant>&) override {}

    void Process(const Member<UtcTime>& m) override { Hook(m); }
    void Process(const Member<std::vector<uint16_t>>& m) override { Hook(m); }
    void Process(const Member<std::vector<uint8_t>>& m) override { Hook(m); }
    void Process(const Member<TMatrix4<float>>& m) override { Hook(m); }
    void Process(const Member<TScale<float>>& m) override { Hook(m); }
    void Process(const Member<TQuat<float>>& m) override { Hook(m); }
    void Process(const Member<TBox3D<int32_t>>& m) override { Hook(m); }
    void Process(const Member<TBox2D<int32_t>>& m) override { Hook(m); }
    void Process(const Member<TVec4<int32_t>>& m) override { Hook(m); }
    void Process(const Member<TVec3<int32_t>>& m) override { Hook(m); }
    void Process(const Member<TVec2<int32_t>>& m) override { Hook(m); }
    void Process(const Member<TBox3D<float>>& m) override { Hook(m); }
    void Process(const Member<TBox2D<float>>& m) override { Hook(m); }
    void Process(const Member<TVec4<float>>& m) override { Hook(m); }
    void Process(const Member<TVec3<float>>& m) override { Hook(m); }
    void Process(const Member<TVec2<float>>& m) override { Hook(m); }
    void Process(const Member<Color>& m) override { Hook(m); }
    void Process(const Member<float>& m) override { Hook(m); }
    void Process(const Member<int64_t>& m) override { Hook(m); }
    void Process(const Member<uint64_t>& m) override { Hook(m); }
    void Process(const Member<int32_t>& m) override { Hook(m); }
    void Process(const Member<uint32_t>& m) override { Hook(m); }
    void Process(const Member<CString>& m) override { Hook(m); }
    void Process(const Member<CStringA>& m) override { Hook(m); }

    void ProcessGroup(const Member<>&, ISerializable&) override {}
    void ProcessSharedGroup(const Member<>&, ObjectHolder&) override {}
    void ProcessArray(const Member<>&, IContainerIO&) override {}
    void ProcessArrayInPlace(const Member<>&, IContainerIO&) override {}
    void SetPendingAttribute(const TDesC8&, const TDesC8&) override {}
    void ProcessReference(const Member<>&, Reference&) override {}

    using ISerializator::Process;

private:
    template <class V>
    void Hook(const Member<V>& member) {
        static_cast<Derived*>(this)->ProcessValue(member, *member.value);
    }
};

}  // namespace mirel::tm
