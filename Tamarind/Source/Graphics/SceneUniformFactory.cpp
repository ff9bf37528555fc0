/*
 * Turns texts that name a member of a scene element into uniform sources that read that member
 * whenever the value is asked for. CreateValue cuts the path out of the text and picks the value
 * type, and MakeSource finds the member and the element that owns it. The resulting source keeps a
 * raw pointer to the member, so GetValue first checks through weak references that the elements
 * are still there, and looks the path up again if the storage has gone stale. Texts of another
 * form go to the next factory.
 */
#include "Graphics/SceneUniformFactory.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/TextView.h"

namespace mirel::tm {

namespace {

constexpr TDesC8 kGetMember("$GetMember:", 11);

// The innermost element below the walked one whose members (its own, or
// those of the records and non-element objects it holds) include an address.
// Weak references are not followed; shared objects nest at most kMaxDepth deep.
class OwnerFinder final : public SerializatorForBasicTypes<OwnerFinder> {
public:
    static constexpr int kMaxDepth = 256;

    OwnerFinder(const void* address, BaseSGElement& root) noexcept : m_Address(address), m_Current(&root) {}

    void Process(const Member<IStringMappedObject>& member) override {
        // Once an owner is found, the remaining members are passed over without descending into
        // them.
        if (m_Owner) return;
        IStringMappedObject& holder = *member.value;
        // A holder that exposes a value address is checked and walked in place under the current
        // element; otherwise its object is entered as a shared object, which may become the
        // current element itself.
        if (void* value = holder.GetValueAddress()) {
            Check(value);
            if (!m_Owner) holder.Serialize(*this);
            return;
        }
        shared_ptr<Referenced> object;
        holder.Get(object);
        if (object) Enter(object.get(), [&] { holder.Serialize(*this); });
    }
    void Process(const Member<EnumValue>& member) override { Check(member.value); }
    void Process(const Member<TDesC8>& member) override { Check(member.value); }
    void Process(const Member<Functor>& member) override { Check(member.value); }
    void Process(const Member<variant>& member) override {
        Check(member.value);
        // The address may be that of the variant or of the value inside it, so both are compared.
        Check(member.value->GetValuePtr());
    }
    void ProcessGroup(const Member<>&, ISerializable& group) override {
        if (!m_Owner) group.Serialize(*this);
    }
    void ProcessSharedGroup(const Member<>&, ObjectHolder& holder) override {
        Check(holder.target);
        if (!m_Owner && holder.object) Enter(holder.object.get(), [&] { holder.serialize(holder, *this); });
    }
    void ProcessArray(const Member<>& member, IContainerIO& container) override { WalkItems(member, container); }
    void ProcessArrayInPlace(const Member<>& member, IContainerIO& container) override {
        WalkItems(member, container);
    }

    template <class V>
    void ProcessValue(const Member<V>& member, V&) {
        Check(member.value);
    }

    using SerializatorForBasicTypes<OwnerFinder>::Process;

    BaseSGElement* m_Owner = nullptr;

private:
    void Check(const void* address) {
        // The first match wins. The address is compared alone, without regard to the member's
        // type.
        if (!m_Owner && address == m_Address) m_Owner = m_Current;
    }
    template <class Walk>
    void Enter(Referenced* object, Walk&& walk) {
        // The limit ends the descent when shared objects refer to each other in a circle, which
        // would otherwise recurse without end.
        if (m_Depth >= kMaxDepth) return;
        BaseSGElement* const outer = m_Current;
        // Objects that are not elements leave the current one unchanged, so their members count as
        // belonging to the element that holds them.
        if (auto* element = dynamic_cast<BaseSGElement*>(object)) m_Current = element;
        ++m_Depth;
        walk();
        --m_Depth;
        // Restored so that the members following this object are credited to the outer element
        // again.
        m_Current = outer;
    }
    // Items one by one, objects handed over as shared objects so that an
    // element among them becomes the current one.
    void WalkItems(const Member<>& member, IContainerIO& container) {
        // Clearing InlineItems makes the container hand its items over as shared objects.
        const Member<> item = MakeDescriptor(member.className, member.flags & ~uint32_t(MemberFlags::InlineItems));
        while (!m_Owner && container.WriteCurrent(*this, item)) container.Next();
    }

    const void* m_Address;
    BaseSGElement* m_Current;
    int m_Depth = 0;
};

template <class T>
variant MakeSource(const weak_ptr<BaseSGElement>& rootRef, BaseSGElement& root, const TDesC8& path) {
    MemberStorage storage;
    // Besides finding the member, the lookup fills the storage with what the pointer depends on,
    // which then travels with the source.
    T* member = FindMember<T>(root, path, &storage);
    if (!member) {
        Logger::Instance().Write(LogWarning, tm_private::JoinParts("Member not found: ", path).c_str(),
                                 "tm::GetValue", "Tamarind/Source/SceneGraph/SceneUniformFactory", 23);
        return variant();
    }
    OwnerFinder owner(member, root);
    // The walk starts with the root as the current element, so a member lying directly in the root
    // is credited to it.
    root.Serialize(owner);
    // A member the walk does not pass (reached through a hook) counts as the root's.
    const weak_ptr<BaseSGElement> ownerRef = owner.m_Owner ? weak_ptr<BaseSGElement>(owner.m_Owner) : rootRef;
    return variant(shared_ptr<IUniformSource<T>>(new UniformSource<T>(rootRef, path, member, ownerRef, storage)));
}

}  // namespace

// ---- UniformSource ----

template <class T>
UniformSource<T>::UniformSource(weak_ptr<BaseSGElement> root, const TDesC8& path, T* member,
                                weak_ptr<BaseSGElement> owner, MemberStorage storage)
    : m_Root(std::move(root)),
      m_Path(path),
      m_Member(member),
      m_Owner(std::move(owner)),
      m_Storage(std::move(storage)) {
    WatchElements();
}

template <class T>
void UniformSource<T>::WatchElements() {
    std::vector<shared_ptr<Referenced>>& kept = m_Storage.elements;
    for (auto it = kept.begin(); it != kept.end();) {
        // Elements are moved from strong to weak references, so that a source does not keep alive
        // the scene it reads from. Other objects stay strongly held in the storage.
        if (auto* element = dynamic_cast<BaseSGElement*>(it->get())) {
            m_Elements.emplace_back(element);
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
}

template <class T>
UniformSource<T>::~UniformSource() = default;

template <class T>
bool UniformSource<T>::GetValue(T& value) {
    const shared_ptr<BaseSGElement> root = m_Root.lock();
    // The member pointer is raw, so it may be read only while the root, the owner and the watched
    // elements exist; value is left untouched on failure.
    if (!root || m_Owner.expired() || !m_Member) return false;
    for (const weak_ptr<BaseSGElement>& element : m_Elements)
        if (element.expired()) return false;
    if (!m_Storage.IsCurrent()) {
        // The uniform's block was replaced: the member now lives in the new one.
        m_Storage.Clear();
        m_Elements.clear();
        m_Member = FindMember<T>(*root, m_Path.Des(), &m_Storage);
        // The member stays null after a failed lookup, so later calls fail at the first check
        // without searching again.
        if (!m_Member) return false;
        WatchElements();
    }
    value = *m_Member;
    return true;
}

template <class T>
T* UniformSource<T>::GetValuePointer() {
    // No value is kept here, so callers have to use GetValue, which makes the checks before
    // reading.
    return nullptr;
}

template <class T>
shared_ptr<IUniformSource<T>> UniformSource<T>::Clone() {
    UniformSource* clone = new UniformSource(m_Root, m_Path.Des(), m_Member, m_Owner, m_Storage);
    // The elements were already moved out of m_Storage, so the clone's constructor cannot find
    // them there and the weak list is copied separately.
    clone->m_Elements = m_Elements;
    return shared_ptr<IUniformSource<T>>(clone);
}

// The member templates are defined in this file, so the types used by CreateValue are instantiated
// here for code elsewhere to link against.
template class UniformSource<Color>;
template class UniformSource<int32_t>;
template class UniformSource<float>;
template class UniformSource<TVec2<float>>;
template class UniformSource<TVec3<float>>;
template class UniformSource<TVec4<float>>;
template class UniformSource<TMatrix4<float>>;

// ---- SceneAsSourceForUniformFactory ----

SceneAsSourceForUniformFactory::~SceneAsSourceForUniformFactory() = default;

variant SceneAsSourceForUniformFactory::CreateValue(int32_t type, const TDesC8& text) {
    TDesC8 path;
    if (text.StartsWith(kGetMember)) {
        // The text up to the first ':' outside brackets is not used.
        const TDesC8 rest = text.Mid(kGetMember.Length());
        const int32_t separator = FindSeparator(rest, ':');
        // For "$GetMember:Tag:(Body.Color)" the rest is "Tag:(Body.Color)", the separator is at 3
        // and the path becomes "(Body.Color)"; the next line takes off the brackets and leaves
        // "Body.Color". A text ending at the separator gives no path.
        if (separator >= 0 && separator + 1 < rest.Length()) path = rest.Mid(separator + 1);
        if (path.Length() > 2 && path[0] == '(') path = path.Mid(1, path.Length() - 2);
    }
    // A text without the prefix or without a path goes on unchanged to the next factory; if there
    // is none, the result is an empty variant.
    if (path.IsEmpty()) return m_Next ? m_Next->CreateValue(type, text) : variant();

    const shared_ptr<BaseSGElement> root = m_Root.lock();
    // An empty variant is also the answer when the root is gone or the type is not listed below.
    if (!root) return variant();
    switch (type) {
        case UniformColor:
            return MakeSource<Color>(m_Root, *root, path);
        case UniformInt:
            return MakeSource<int32_t>(m_Root, *root, path);
        case UniformReal:
            return MakeSource<float>(m_Root, *root, path);
        case UniformVec2:
            return MakeSource<TVec2<float>>(m_Root, *root, path);
        case UniformVec3:
            return MakeSource<TVec3<float>>(m_Root, *root, path);
        case UniformVec4:
            return MakeSource<TVec4<float>>(m_Root, *root, path);
        case UniformMatrix4:
            return MakeSource<TMatrix4<float>>(m_Root, *root, path);
        default:
            return variant();
    }
}

}  // namespace mirel::tm
