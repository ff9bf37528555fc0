#pragma once
// The selection rule shared by the member walkers that act on the member a
// path names (tm::MemberSelector), and the walker that copies that member
// into a tm::variant (tm::VariantMemberFinder). Path syntax: MemberFinder.h.
//
//     tm::variant value;
//     tm::VariantMemberFinder finder("Items,2:Value", &value);
//     object.Serialize(finder);
//     if (finder.IsFound()) {
//         // value holds a copy of the member
//     }
//
// Main thread (the thread that owns the walked objects).

#include "Serialization/MemberFinder.h"

namespace mirel::tm {

namespace tm_private {

// The uniform named by `name` of the material `object`; throws "TMCHECKM:
// !value.IsEmpty()" from `function` at `line` when the material lacks it.
variant SelectorUniform(Referenced& object, const TDesC8& name, const char* function, int line);

bool IsMaterialType(const TypeDesc* type) noexcept;

// Level 2 "AnimaControl not found".
void LogAnimaControlNotFound();

}  // namespace tm_private

// Object, group, shared-object and array steps of a walker, with descent into
// nested objects and the material-uniform shortcut. The walker class provides
// the value operations and:
//   Walker(const TDesC8& path, Context* context);     // a nested walker
//   void ProcessObjectValue(IStringMappedObject&);    // object member named by the last component
//   void ProcessUniformValue(const variant& value);   // material uniform named by the path
//   static constexpr const char* kProcessFunction;     // function texts of the uniform failure
//   static constexpr const char* kSharedGroupFunction;
// and may hide these defaults:
//   void ProcessSharedValue(const Member<>&, ObjectHolder&);   // shared member named by the last component
//   void ProcessUniform(Referenced& material, const char* function, int line);  // a uniform: must exist
//   static constexpr bool kSharedMaterialUniforms = true;      // a shared material's next component is a uniform
// The context is shared by a walker and every nested walker it makes. Once a
// walker has found its member every operation returns at once.
template <class Walker, class Context>
class MemberSelector : public SerializatorForBasicTypes<Walker>, public MemberFinderBase {
public:
    template <class V = void>
    using Member = ISerializator::Member<V>;

    MemberSelector(const TDesC8& path, Context* context) noexcept : MemberFinderBase(path), m_Context(context) {}

    // The walk over `target`. A path beginning "AnimaControl:" is applied to the
    // time control of an animator's first variable's first track; without such
    // a control that is logged, and either way the walk counts as done.
    void Apply(ISerializable& target) {
        static constexpr TDesC8 kAnimaControl("AnimaControl:", 13);
        if (!m_Path.StartsWith(kAnimaControl)) {
            target.Serialize(*this);
            return;
        }
        Walker nested(m_Path.Mid(kAnimaControl.Length()), m_Context);
        if (!tm_private::SerializeAnimatorControl(target, nested)) tm_private::LogAnimaControlNotFound();
        m_Found = true;
    }

    bool IsFound() const noexcept { return m_Found; }
    Context* GetContext() const noexcept { return m_Context; }

    void Process(const Member<IStringMappedObject>& member) override {
        if (m_Found || member.name != m_Current) return;
        IStringMappedObject& holder = *member.value;
        if (IsLast()) {
            Self().ProcessObjectValue(holder);
            return;
        }
        if (tm_private::IsMaterialType(holder.GetType())) {
            shared_ptr<Referenced> material;
            holder.Get(material);
            if (material) Self().ProcessUniform(*material, Walker::kProcessFunction, 95);
            return;
        }
        WalkNested([&](Walker& nested) { holder.Serialize(nested); });
    }

    void ProcessGroup(const Member<>& member, ISerializable& group) override {
        if (m_Found) return;
        if (IsLast()) {
            // Value groups are transparent for the last component.
            group.Serialize(*this);
        } else if (member.name == m_Current) {
            WalkNested([&](Walker& nested) { group.Serialize(nested); });
        }
    }

    void ProcessSharedGroup(const Member<>& member, ISerializator::ObjectHolder& holder) override {
        if (m_Found || member.name != m_Current) return;
        if (IsLast()) {
            Self().ProcessSharedValue(member, holder);
            return;
        }
        if (!holder.object) return;
        if (Walker::kSharedMaterialUniforms && tm_private::IsMaterialType(holder.baseType)) {
            Self().ProcessUniform(*holder.object, Walker::kSharedGroupFunction, 153);
            return;
        }
        WalkNested([&](Walker& nested) { holder.serialize(holder, nested); });
    }

    void ProcessArray(const Member<>& member, IContainerIO& container) override {
        if (m_Found || !MemberFinderBase::ProcessArray(member, container)) return;
        const Member<> item = MakeDescriptor(member.className, MemberFlags::InlineItems);
        WalkNested([&](Walker& nested) { container.WriteCurrent(nested, item); });
    }

    using SerializatorForBasicTypes<Walker>::Process;

    static constexpr bool kSharedMaterialUniforms = true;

    // A shared object is not itself a value: selected, nothing stored.
    void ProcessSharedValue(const Member<>&, ISerializator::ObjectHolder&) { m_Found = true; }

    // The uniform the rest of the path names; a missing one throws "TMCHECKM: !value.IsEmpty()".
    void ProcessUniform(Referenced& material, const char* function, int line) {
        const variant value = tm_private::SelectorUniform(material, Rest(), function, line);
        Self().ProcessUniformValue(value);
        m_Found = true;
    }

protected:
    Walker& Self() noexcept { return static_cast<Walker&>(*this); }

    Context* m_Context;
    bool m_Found = false;

private:
    // A walker over the rest of the path, sharing the context, walks what `walk` names to it.
    template <class Walk>
    void WalkNested(Walk&& walk) {
        Walker nested(Rest(), m_Context);
        walk(nested);
        m_Found = nested.IsFound();
    }
};

// The walker's context: the caller's result variant.
using VariantMemberFinderContext = variant;

// Stores the member a path names in the caller's variant: a basic value as a
// copy in a new block; a tm::Functor likewise (sharing the functor); a
// tm::variant member or a material uniform as its own block, shared. An
// enumeration or a shared object is selected without a value. The rest of the
// path after a value member is ignored (Pos:x gives the whole Pos). Nothing
// selected leaves the variant untouched.
class VariantMemberFinder : public MemberSelector<VariantMemberFinder, VariantMemberFinderContext> {
public:
    static constexpr const char* kProcessFunction =
        "tm::MemberSelector<class tm::VariantMemberFinder,struct tm::VariantMemberFinderContext>::Process";
    static constexpr const char* kSharedGroupFunction =
        "tm::MemberSelector<class tm::VariantMemberFinder,struct tm::VariantMemberFinderContext>::ProcessSharedGroup";

    // `result` belongs to the caller and outlives the walk.
    VariantMemberFinder(const TDesC8& path, variant* result) noexcept : MemberSelector(path, result) {}
    ~VariantMemberFinder() override;

    void Process(const Member<EnumValue>& member) override;
    void Process(const Member<Functor>& member) override;
    void Process(const Member<variant>& member) override;
    using MemberSelector::Process;

    // The object member named by the last component; here nothing.
    virtual void ProcessObjectValue(IStringMappedObject& holder);
    void ProcessUniformValue(const variant& value);

    template <class V>
    void ProcessValue(const Member<V>& member, V& value) {
        if (m_Found || member.name != m_Current) return;
        m_Context->Set(value);
        m_Found = true;
    }
};

}  // namespace mirel::tm
