/*
 * Resolves a text path to the address of one member inside an object tree. The finder takes the
 * path segment before the first colon, and ProcessArray moves a container to the element that
 * segment selects, by name or by index. Material uniforms go through FindMaterialUniform, which
 * reaches their values through the shared table of MemberPathHooks. For paths that are kept,
 * MemberStorage holds the uniform's block and the list elements passed on the way, and IsCurrent
 * tells whether that block is still the material's own.
 */
#include "Serialization/MemberFinder.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "Serialization/MemberPathHooks.h"
#include "Serialization/MemberSelector.h"
#include "Serialization/NameFinder.h"

#include <algorithm>
#include <string>
#include <utility>

namespace mirel::tm {

// One table for all callers, created on first use and returned by mutable reference. uniformValue
// must be set before SelectorUniform runs and whenever material is set, because it is called there
// without a test.
MemberPathHooks& GetMemberPathHooks() {
    static MemberPathHooks hooks;
    return hooks;
}

// Asks the owner for the uniform again and compares addresses, not contents: an equal value in a
// new block counts as out of date. Without an owner no uniform is involved, so there is nothing to
// go stale.
bool MemberStorage::IsCurrent() const {
    if (!owner) return true;
    const MemberPathHooks& hooks = GetMemberPathHooks();
    return hooks.uniformValue && hooks.uniformValue(*owner, uniform).GetValuePtr() == block.GetValuePtr();
}

void MemberStorage::Clear() {
    owner = nullptr;
    uniform = CStringA();
    block = variant();
    elements.clear();
}

namespace tm_private {

namespace {

// These strings and the literal numbers passed with them are what errors and warnings report, so
// moving code here does not change the reported place.
constexpr const char* kFinderHeader = "Tamarind\\Include\\SceneGraph\\MemberFinder";
constexpr const char* kFinderSource = "Tamarind\\Source\\SceneGraph\\MemberFinder";
constexpr const char* kFindAndCheckMaterial = "tm::MemberFinderBase::FindAndCheckMaterial";

// An element's Name selects it when it equals the key, or when it is "|...|key".
bool NameMatches(const TDesC8& name, const TDesC8& key) noexcept {
    if (name == key) return true;
    const int32_t n = name.Length();
    const int32_t k = key.Length();
    // For the key "key", "|a|key" and "|key" match, while "a|key" and "|akey" do not. Testing n >
    // k first keeps the index n - k - 1 from going negative.
    return n > k && name[0] == '|' && name[n - k - 1] == '|' && name.Right(k) == key;
}

}  // namespace

// Compares descriptors by address, so only the exact type counts. With no material hook set it
// answers false, which keeps FindMaterialUniform away from the other hooks.
bool IsMaterialType(const TypeDesc* type) noexcept {
    const TypeDesc* material = GetMemberPathHooks().material;
    return material && type == material;
}

// The caller passes its own function and line, so a missing uniform is reported at the caller's
// place.
variant SelectorUniform(Referenced& object, const TDesC8& name, const char* function, int line) {
    variant value = GetMemberPathHooks().uniformValue(object, name);
    if (value.IsEmpty())
        ThrowCheck("Tamarind\\Include\\SceneGraph\\MemberSelector", line, function, "TMCHECKM: !value.IsEmpty()");
    return value;
}

// False means the type is not a material and nothing was touched. True means the request was
// handled, though member may be unchanged when a colour or texture source has no value. A missing
// or wrongly typed uniform throws.
bool FindMaterialUniform(const TypeDesc* type, void*& member, Referenced& object, const TDesC8& name,
                         const TypeDesc* wanted, UniformForm form, MemberStorage* storage) {
    if (!IsMaterialType(type)) return false;
    const MemberPathHooks& hooks = GetMemberPathHooks();
    // A plain request for a texture is treated as the texture form, so a texture source is
    // accepted too and not just an exact type match.
    if (form == UniformForm::Plain && wanted == hooks.texture) form = UniformForm::Texture;

    const variant value = hooks.uniformValue(object, name);
    // Filled before the type checks below, so the storage is already set if one of them throws.
    if (storage && !value.IsEmpty()) {
        storage->owner = share<Referenced>(&object);
        storage->uniform = CStringA(name);
        storage->block = value;
    }
    if (form == UniformForm::Plain) {
        if (value.IsEmpty()) ThrowCheck(kFinderHeader, 50, kFindAndCheckMaterial, "TMCHECKM: !value.IsEmpty()");
        if (value.GetType() != wanted)
            ThrowCheck(kFinderHeader, 51, kFindAndCheckMaterial, "TMCHECKM: value.GetPtr( member )");
        // The material's uniform keeps the block alive after the temporary goes.
        member = const_cast<void*>(value.GetValuePtr());
        return true;
    }

    // Colours and textures: the value itself, or a live source of it.
    const bool color = form == UniformForm::Color;
    if (value.IsEmpty())
        ThrowCheck(kFinderSource, color ? 129 : 146, kFindAndCheckMaterial, "TMCHECKM: !value.IsEmpty()");
    if (value.GetType() == wanted) {
        member = const_cast<void*>(value.GetValuePtr());
        return true;
    }
    const TypeDesc* source = color ? hooks.colorSource : hooks.textureSource;
    // The hooks below take an untyped pointer, so the type has to be proved here before held is
    // passed on.
    if (value.GetType() != source) ThrowVariantCast(value.GetType(), source);
    void* held = const_cast<void*>(value.GetValuePtr());
    void* address = color ? hooks.colorSourceValue(held) : hooks.textureSourceValue(held);
    if (address) {
        member = address;
    } else {
        // A source without a value is only a warning: member keeps its former address and the call
        // still returns true.
        Logger::Instance().Write(
            LogWarning, JoinParts(color ? "UniformColor is invalid: " : "UniformTexture is invalid: ", name).c_str(),
            kFindAndCheckMaterial, kFinderSource, color ? 135 : 152);
    }
    return true;
}

bool SerializeAnimatorControl(ISerializable& object, ISerializator& serializator) {
    const MemberPathHooks& hooks = GetMemberPathHooks();
    if (!hooks.animator || object.GetType() != hooks.animator) return false;
    return hooks.serializeAnimaControl(object, serializator);
}

void ThrowFinderVariantType(const TypeDesc* wanted) {
    // "tm::MemberFinder<float>::Process", "tm::MemberFinder<class tm::TVec2<float> >::Process"
    const std::string function = std::string(TemplateTypeName("tm::MemberFinder", wanted->name)) + "::Process";
    // The name is built in a local string that is destroyed when the error is thrown, so an
    // interned copy is passed instead.
    ThrowCheck(kFinderHeader, 155, InternTypeName(function.c_str()), "TMCHECKM: item.value.GetPtr( m_Member )");
}

}  // namespace tm_private

// m_Current is the part before the first colon: "Items.Box:Size" gives "Items.Box", and a path
// without a colon is taken whole.
MemberFinderBase::MemberFinderBase(const TDesC8& path) noexcept : m_Path(path), m_Current(path) {
    const int32_t colon = path.FindChar(':');
    if (colon >= 0) m_Current = path.Left(colon);
}

// Returns true with the container standing on the selected element, and false when this array is
// not the one the path names or no element has the wanted name.
bool MemberFinderBase::ProcessArray(const ISerializator::Member<>& member, IContainerIO& container) {
    if (IsLast()) return false;
    const TDesC8& name = member.name;
    const TDesC8& current = m_Current;
    // Any segment starts with an empty name, so an unnamed array would match everything; it is
    // accepted only for segments such as ".Box" or ",2".
    if (name.IsEmpty() && (current.IsEmpty() || (current[0] != '.' && current[0] != ','))) return false;

    const ISerializator::Member<> item = MakeDescriptor(member.className, MemberFlags::InlineItems);
    const int32_t n = name.Length();
    // With the name "Items" and the segment "Items.Box", n is 5, current[5] is the dot and the key
    // is "Box". The length test comes first to keep that index in range.
    if (current.Length() > n && current[n] == '.' && current.StartsWith(name)) {
        // By name: the first element whose "Name" matches the key.
        const TDesC8 key = current.Mid(n + 1);
        // The item element name and ":Name"; long names go to the heap.
        static constexpr TDesC8 kNameSuffix(":Name", 5);
        const int32_t length = member.className.Length() + kNameSuffix.Length();
        // A class name of up to 59 characters fits with the 5 of ":Name". No terminator is needed,
        // because namePath carries its length.
        char small[64];
        std::string large;
        char* text = small;
        if (length > int32_t(sizeof(small))) {
            large.resize(size_t(length));
            text = large.data();
        }
        if (!member.className.IsEmpty()) {
            std::char_traits<char>::copy(text, member.className.Ptr(), size_t(member.className.Length()));
            std::char_traits<char>::copy(text + member.className.Length(), kNameSuffix.Ptr(),
                                         size_t(kNameSuffix.Length()));
        }
        const TDesC8 namePath(text, length);
        // A new finder for each element keeps one element's name from being taken for the next.
        // The match returns before Next, which leaves the container on the found element.
        for (;;) {
            const CStringA* elementName = nullptr;
            bool more;
            if (member.className.IsEmpty()) {
                tm_private::NameFinder finder;
                more = container.WriteCurrent(finder, item);
                elementName = finder.m_Name;
            } else {
                MemberFinder<CStringA> finder(namePath);
                more = container.WriteCurrent(finder, item);
                elementName = finder.m_Member;
            }
            if (!more) return false;
            if (elementName && tm_private::NameMatches(*elementName, key)) return true;
            container.Next();
        }
    }

    // By index; the name alone, or an unreadable, zero or negative index, gives the first element.
    if (n > current.Length() || !current.StartsWith(name)) return false;
    // The index counts from zero: "Items,2" has the tail "2", and two steps lead to the third
    // element.
    const SplitResult parts = Split(current, ',');
    if (parts.tail.IsEmpty()) return true;
    int32_t consumed = 0;
    const int32_t index = ParseInt(parts.tail, &consumed);
    if (consumed > 0 && index > 0) {
        // Past the end selects nothing; stepping further than the size changes nothing.
        const int32_t steps = std::min(index, std::max(container.Size(), 0));
        for (int32_t i = 0; i < steps; ++i) container.Next();
    }
    return true;
}

// Matters only for kept paths: holding the element keeps the object alive while an address inside
// it is in use. Each list entered adds its own element, so a path through nested lists holds
// several.
bool MemberFinderBase::KeepListElement(IContainerIO& container) {
    if (!m_Storage) return true;
    shared_ptr<Referenced> element;
    if (!container.GetCurrentObject(element)) {
        // The list's own storage holds the item: a reload that replaces the list frees it.
        TMLOG(LogError, "MemberFinder: a kept member path cannot enter the list of values ", m_Current);
        return false;
    }
    // Past the end nothing is found.
    if (element) m_Storage->elements.push_back(std::move(element));
    return true;
}

}  // namespace mirel::tm
