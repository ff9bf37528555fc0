#pragma once
// Member paths and the typed member finder. A member path names one member
// inside a serializable object: components joined by ':' (no escapes), each a
// member name; an array member is stepped into with "Name,index" or
// "Name.key" (",index" / ".key" for an array without a name), and a path that
// continues through a material member names one of its uniforms. A walker is
// handed to the object's Serialize and reacts when the member named by the
// path is visited; nothing is allocated for a lookup.
//
//     float* rate = tm::FindMember<float>(animator, "AnimaControl:PlayRate");
//     if (rate) *rate = 2.0f;
//
// Main thread (the thread that owns the walked objects).

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Core/Variant.h"
#include "Serialization/Serializator.h"

#include <type_traits>
#include <vector>

namespace mirel::tm {

// Where a found member lives when the walked object can replace its storage
// while it lives: a material uniform's value block, which SetUniformValue
// swaps for a new one, and the elements of object lists the path stepped
// into, which a reload may drop from their list. Whoever keeps the member's
// address keeps this too: the handle keeps the old block and the elements
// alive, and IsCurrent tells when to look the member up again. A path into a
// list of values is refused when the address is kept: nothing can keep the
// list's storage. Empty (no owner) for members of the object itself.
struct MemberStorage {
    shared_ptr<Referenced> owner;  // the material
    CStringA uniform;              // the uniform's name in it
    variant block;                 // the uniform's value when the member was found
    std::vector<shared_ptr<Referenced>> elements;  // list elements on the way, outermost first

    // Whether the owner's uniform still holds that block (true without an owner).
    bool IsCurrent() const;
    void Clear();
};

// The path cursor of every member walker: the remaining path, its first
// component (the text before the first ':', or all of it) and the separator.
class MemberFinderBase {
public:
    explicit MemberFinderBase(const TDesC8& path) noexcept;

    const TDesC8& Path() const noexcept { return m_Path; }
    const TDesC8& Current() const noexcept { return m_Current; }
    // The current component is the whole remaining path.
    bool IsLast() const noexcept { return m_Current.Length() == m_Path.Length(); }
    // The text after the first ':'; empty when the path ends with it.
    TDesC8 Rest() const noexcept { return m_Path.Right(m_Path.Length() - m_Current.Length() - 1); }

    // Selects the element of an array member that the current component names
    // ("Name", "Name,index", "Name.key"); true leaves the container on it.
    // Never at the last component: an array does not end a path.
    bool ProcessArray(const ISerializator::Member<>& member, IContainerIO& container);
    // With a storage, after ProcessArray accepted: keeps the selected element
    // there; a list of values is refused ("MemberFinder: a kept member path
    // cannot enter the list of values <component>", level 1) and gives false.
    bool KeepListElement(IContainerIO& container);

    // When `type` is the material's, takes `name` as a uniform of the material
    // `object` and points `member` at the uniform's value: a missing uniform
    // throws "TMCHECKM: !value.IsEmpty()", one of another type "TMCHECKM:
    // value.GetPtr( member )". Colours and textures also take a live source in
    // the uniform (one that keeps no value logs "UniformColor is invalid: " or
    // "UniformTexture is invalid: " and leaves `member`). False, touching
    // nothing, for any other type.
    // With `storage`, a found uniform is recorded there.
    template <class T>
    static bool FindAndCheckMaterial(const TypeDesc* type, T*& member, Referenced& object, const TDesC8& name,
                                     MemberStorage* storage = nullptr);

    // Filled when the member found lives in replaceable storage; may be null.
    MemberStorage* m_Storage = nullptr;

protected:
    TDesC8 m_Path;
    TDesC8 m_Current;
    char m_Separator = ':';
};

namespace tm_private {

// The typed finders' shared-pointer kinds: at the last component a shared
// member whose declared class is X is itself the result for T = shared_ptr<X>.
template <class T>
struct SharedMemberKind {
    static const TypeDesc* BaseType() { return nullptr; }
};
template <class X>
struct SharedMemberKind<shared_ptr<X>> {
    static const TypeDesc* BaseType() { return TypeOf<X>(); }
};
template <>
struct SharedMemberKind<Functor> {
    static const TypeDesc* BaseType() { return TypeOf<Functor>(); }
};

enum class UniformForm { Plain, Color, Texture };

// FindAndCheckMaterial for any T: `wanted` is TypeOf<T>().
bool FindMaterialUniform(const TypeDesc* type, void*& member, Referenced& object, const TDesC8& name,
                         const TypeDesc* wanted, UniformForm form, MemberStorage* storage = nullptr);

// "AnimaControl:" paths: names the time control of an animator's first track to
// the serializer; false when the object is no animator or has no such control.
bool SerializeAnimatorControl(ISerializable& object, ISerializator& serializator);

// A variant member of the path's name holding another type than T.
[[noreturn]] void ThrowFinderVariantType(const TypeDesc* wanted);

}  // namespace tm_private

template <class T>
bool MemberFinderBase::FindAndCheckMaterial(const TypeDesc* type, T*& member, Referenced& object,
                                            const TDesC8& name, MemberStorage* storage) {
    using tm_private::UniformForm;
    // tm::shared_ptr<tm::Texture> is told by its type record: this layer does not name textures.
    const UniformForm form = std::is_same_v<T, Color> ? UniformForm::Color : UniformForm::Plain;
    void* address = member;
    const bool taken = tm_private::FindMaterialUniform(type, address, object, name, TypeOf<T>(), form, storage);
    member = static_cast<T*>(address);
    return taken;
}

// Finds the member of type T named by a path. `m_Member` is the result and the
// found condition: once set, every operation returns at once (the walked
// object's Serialize still runs to its end). The first match in Serialize
// order wins.
template <class T>
struct MemberFinder final : public SerializatorForBasicTypes<MemberFinder<T>>, public MemberFinderBase {
    using Base = SerializatorForBasicTypes<MemberFinder<T>>;
    template <class V = void>
    using Member = ISerializator::Member<V>;

    explicit MemberFinder(const TDesC8& path) noexcept : MemberFinderBase(path) {}

    // Object member through its holder (a material or font by name, a record by value).
    void Process(const Member<IStringMappedObject>& member) override {
        if (m_Member) return;
        IStringMappedObject& holder = *member.value;
        if (IsLast()) {
            // The last component enters held objects and records without naming them.
            if (holder.GetType() == TypeOf<T>()) {
                m_Member = static_cast<T*>(holder.GetValueAddress());
                return;
            }
            if (holder.GetValueAddress()) {
                holder.Serialize(*this);
                return;
            }
            shared_ptr<Referenced> object;
            holder.Get(object);
            if (object) holder.Serialize(*this);
            return;
        }
        if (member.name != m_Current) return;
        if (holder.GetValueAddress()) {
            WalkNested([&](MemberFinder& nested) { holder.Serialize(nested); });
            return;
        }
        shared_ptr<Referenced> object;
        holder.Get(object);
        if (!object) return;
        if (FindAndCheckMaterial(holder.GetType(), m_Member, *object, Rest(), m_Storage)) return;
        WalkNested([&](MemberFinder& nested) { holder.Serialize(nested); });
    }

    // A functor member is not found by name (only as a shared member or in a variant).
    void Process(const Member<Functor>&) override {}

    // A variant member of the path's name must hold a T.
    void Process(const Member<variant>& member) override {
        if (m_Member || member.name != m_Current) return;
        if (!member.value->GetPtr(m_Member)) tm_private::ThrowFinderVariantType(TypeOf<T>());
    }

    void ProcessGroup(const Member<>& member, ISerializable& group) override {
        if (m_Member) return;
        if (IsLast()) {
            // Value groups are transparent for the last component.
            group.Serialize(*this);
        } else if (member.name == m_Current) {
            WalkNested([&](MemberFinder& nested) { group.Serialize(nested); });
        }
    }

    void ProcessSharedGroup(const Member<>& member, ISerializator::ObjectHolder& holder) override {
        if (m_Member) return;
        if (IsLast()) {
            // A shared object is never the result, except for the shared-pointer kinds.
            const TypeDesc* kind = tm_private::SharedMemberKind<T>::BaseType();
            if (kind && holder.baseType == kind && (!m_SharedByName || member.name == m_Current))
                m_Member = static_cast<T*>(holder.target);
            return;
        }
        if (member.name != m_Current || !holder.object) return;
        if (FindAndCheckMaterial(holder.baseType, m_Member, *holder.object, Rest(), m_Storage)) return;
        WalkNested([&](MemberFinder& nested) { holder.serialize(holder, nested); });
    }

    void ProcessArray(const Member<>& member, IContainerIO& container) override {
        if (m_Member || !MemberFinderBase::ProcessArray(member, container)) return;
        if (m_Storage && !KeepListElement(container)) return;
        const Member<> item = MakeDescriptor(member.className, MemberFlags::InlineItems);
        WalkNested([&](MemberFinder& nested) { container.WriteCurrent(nested, item); });
    }

    // The value hook: only members of type T are candidates.
    template <class V>
    void ProcessValue(const Member<V>& member, V&) {
        if constexpr (std::is_same_v<V, T>) {
            if (!m_Member && member.name == m_Current && !(member.flags & MemberFlags::Transient))
                m_Member = member.value;
        }
    }

    using Base::Process;

    T* m_Member = nullptr;
    // A shared member at the last component must also carry the component's name.
    bool m_SharedByName = false;

private:
    // A finder over the rest of the path walks what `walk` names to it.
    template <class Walk>
    void WalkNested(Walk&& walk) {
        MemberFinder nested(Rest());
        nested.m_Storage = m_Storage;
        nested.m_SharedByName = m_SharedByName;
        walk(nested);
        if (!m_Member) m_Member = nested.m_Member;
    }
};

// The member of type T named by `path` inside `object`, or null. A path that
// begins with "AnimaControl:" addresses, on an animator only, the time control
// of its first variable's first track. Throws for type errors only (a variant
// or uniform of another type, a missing uniform). With `storage`, a member in
// a material uniform is recorded there (see MemberStorage).
// With `sharedByName`, a shared member found at the last component must carry its name.
template <class T>
T* FindMember(ISerializable& object, const TDesC8& path, MemberStorage* storage = nullptr,
              bool sharedByName = false) {
    static constexpr TDesC8 kAnimaControl("AnimaControl:", 13);
    if (path.StartsWith(kAnimaControl)) {
        MemberFinder<T> finder(path.Mid(kAnimaControl.Length()));
        finder.m_SharedByName = sharedByName;
        if (!tm_private::SerializeAnimatorControl(object, finder)) return nullptr;
        return finder.m_Member;
    }
    MemberFinder<T> finder(path);
    finder.m_Storage = storage;
    finder.m_SharedByName = sharedByName;
    object.Serialize(finder);
    return finder.m_Member;
}

}  // namespace mirel::tm
