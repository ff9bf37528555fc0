/*
 * Reads scene objects from XML elements, adding its own rules to those of the base cursor. For an
 * object member, ProcessSharedGroup tries an item, a type-named element and an animation control
 * in turn, and falls back to the framework's reading. Objects of the first two kinds are created
 * by the custom factory, and new objects are declared under their "DeclRef". Text references wait
 * in a list that a temporary cursor has to pass on with AppendReferences.
 */
#include "Engine/Scene/GuiXmlCursor.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ValueConversions.h"
#include "Engine/Scene/GTSParser.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/EnumTexts.h"

#include <algorithm>
#include <cstring>
#include <tinyxml2.h>
#include <vector>

namespace mirel::tm {
namespace {

using tinyxml2::XMLElement;

// A null text becomes an empty view, so a missing attribute can be tested with IsEmpty.
TDesC8 ViewOf(const char* text) { return TDesC8(text ? text : "", text ? int32_t(std::strlen(text)) : 0); }

const char* BaseTypeName(const TypeDesc* type) { return type && type->name ? type->name : "unknown class"; }

}  // namespace

IGuiCustomObjectFactory::~IGuiCustomObjectFactory() = default;

// The state and the factory are kept as pointers and have to outlive the cursor. Cursors made with
// the same state share it.
GuiXmlCursor::GuiXmlCursor(XmlReaderBase& reader, tinyxml2::XMLElement* root, GuiConversionState& state,
                           IGuiCustomObjectFactory& custom)
    : Base(reader, root, GuiConvertStrategy(&state)), m_Custom(&custom) {}

void GuiXmlCursor::Process(const Member<IStringMappedObject>& member) {
    TDesC8 text;
    if (FindValueText(member.name, member.flags, text)) {
        m_Custom->ReadTextObject(text, *member.value);
        return;
    }
    Base::Process(member);
}

void GuiXmlCursor::Process(const Member<EnumValue>& member) {
    EnumReader mirrored = nullptr;
    // Bit 0 of the layout flags asks for mirroring: flags of 3 have it, flags of 2 do not. An enum
    // without a mirrored reader is read as usual.
    if ((GetState().LayoutFlags & 1) != 0 && (mirrored = MirroredEnumReader(member.fromText))) {
        Member<EnumValue> flipped = member;
        flipped.fromText = mirrored;
        ReadEnum(flipped);
        return;
    }
    ReadEnum(member);
}

void GuiXmlCursor::ReadChildItems(const Member<>& member, IContainerIO& container, bool front) {
    // Collected first, because reading an item can delete elements, as ReadTypeNamed and
    // ReadAnimaControl do.
    std::vector<tinyxml2::XMLElement*> items;
    for (tinyxml2::XMLElement* item = m_Current ? m_Current->FirstChildElement() : nullptr; item;
         item = item->NextSiblingElement())
        items.push_back(item);
    // Put in front one by one, the last first, so they keep their order.
    if (front) std::reverse(items.begin(), items.end());
    CurrentGuard guard(*this);
    for (tinyxml2::XMLElement* item : items) {
        m_Current = item;
        // With this flag an item with the tag "Cone" is described by the class name "Cone", which
        // ReadItem takes together with the current element.
        const TDesC8 itemClass = (member.flags & MemberFlags::ItemClassFromTag) ? TDesC8(item->Name()) : TDesC8();
        const Member<> descriptor{TDesC8(), itemClass, member.flags, nullptr, nullptr, nullptr};
        if (front)
            container.ReadPrepend(*this, descriptor);
        else
            container.ReadAppend(*this, descriptor);
    }
}

void GuiXmlCursor::DeferReference(const TDesC8& id, void* target, Reference::AssignFunction assign) {
    // The id is stored as a string of its own, while the target stays a plain address that has to
    // remain valid until it is resolved.
    m_Deferred.push_back(DeferredReference{CStringA(id), target, assign});
}

void GuiXmlCursor::Process(const Member<Functor>& member) {
    TDesC8 text;
    if (FindValueText(member.name, member.flags, text)) m_Custom->ResolveFunctorMember(text, *member.value);
}

// A reader that returns false leaves the member to the next one, so the framework's rule comes
// last.
void GuiXmlCursor::ProcessSharedGroup(const Member<>& member, ObjectHolder& holder) {
    if ((member.flags & MemberFlags::ItemClassFromTag) && ReadItem(member, holder)) return;
    if ((member.flags & kTypeNamedMember) && ReadTypeNamed(member, holder)) return;
    if (member.name == TDesC8("AnimaControl") && ReadAnimaControl(holder)) return;
    ProcessSharedGroupImpl(member, holder);
}

void GuiXmlCursor::AppendReferences(GuiXmlCursor& to) {
    for (DeferredReference& entry : m_Deferred) to.m_Deferred.push_back(std::move(entry));
    // Clearing keeps the same reference from being handed over or resolved twice.
    m_Deferred.clear();
}

void GuiXmlCursor::ProcessSharedGroupImpl(const Member<>& member, ObjectHolder& holder) {
    // The object's element, as the framework's rule picks it.
    XMLElement* element = nullptr;
    if (!member.name.IsEmpty())
        element = FindChildElement(m_Current, member.name);
    else if (holder.create || !member.className.IsEmpty())
        element = m_Current;
    else
        element = m_Current->FirstChildElement();

    // An element that only refers to a declared object creates nothing.
    GtsPrefix gts;
    if (element && !element->Attribute("Ref")) gts.Read(element);
    // Remembered so that the prefix is applied only to an object this call brought in, not to one
    // the holder already had.
    const shared_ptr<Referenced> before = holder.object;
    ReadSharedGroup(*this, member, holder);
    if (gts.Present && holder.object && holder.object != before) gts.ApplyToObject(holder.object.get());
}

bool GuiXmlCursor::CreateByLoader(tinyxml2::XMLElement* element, const TDesC8& className, ObjectHolder& holder) {
    {
        // The guard's block ends before Declare. When the factory declines, the callers return
        // false and reading goes on from the former element.
        CurrentGuard guard(*this);
        m_Current = element;
        if (!m_Custom->CreateObject(*this, className, holder)) return false;
    }
    Declare(element, holder.object);
    return true;
}

void GuiXmlCursor::Declare(tinyxml2::XMLElement* element, const shared_ptr<Referenced>& object) {
    const TDesC8 declRef = ViewOf(element->Attribute("DeclRef"));
    if (!declRef.IsEmpty()) m_Reader.GetReferences().Declare(declRef, object);
}

bool GuiXmlCursor::ReadItem(const Member<>& member, ObjectHolder& holder) {
    XMLElement* element = nullptr;
    TDesC8 className;
    if (!member.className.IsEmpty()) {
        element = m_Current;
        className = member.className;
    } else if (member.name.IsEmpty()) {
        element = m_Current->FirstChildElement();
        // Counts as handled, and the holder keeps what it had.
        if (!element) return true;  // nothing to read
        className = ViewOf(element->Name());
    } else {
        return false;
    }

    // A reference creates nothing: the holder gets the object declared under that id.
    const TDesC8 ref = ViewOf(element->Attribute("Ref"));
    if (!ref.IsEmpty()) {
        shared_ptr<Referenced> object;
        m_Ids->Find(object, ref);
        holder.Assign(object);
        return true;
    }
    return CreateByLoader(element, className, holder);
}

bool GuiXmlCursor::ReadTypeNamed(const Member<>& member, ObjectHolder& holder) {
    XMLElement* element = FindChildElement(m_Current, member.name);
    // An element with "Ref" is left to the framework's rule.
    if (!element || element->Attribute("Ref")) return false;
    const TDesC8 typeName = ViewOf(element->Attribute("TypeName"));
    if (typeName.IsEmpty()) {
        TMLOG(LogWarning, "TypeName not found: ", BaseTypeName(holder.baseType));
        return false;
    }
    if (!CreateByLoader(element, typeName, holder)) return false;
    // Deleted only after success, so an element the factory declined is still there for the
    // framework's rule.
    DeleteElement(element);
    return true;
}

bool GuiXmlCursor::ReadAnimaControl(ObjectHolder& holder) {
    XMLElement* element = FindChildElement(m_Current, "AnimaControl");
    if (!element || element->Attribute("Ref")) return false;

    shared_ptr<AnimaControl> control;
    if (const char* source = element->Attribute("Source")) {
        // A name no data source answers throws, which ends the load.
        DataSource* chain = GetState().Sources.get();
        TMCHECKM(chain, "variant value not found: ", source);
        const variant value = chain->GetValue(ViewOf(source));
        if (value.IsEmpty()) {
            TMLOG(LogWarning, "AnimaControl not found: ", source);
        } else if (const shared_ptr<AnimaControl>* held = tm_private::HeldValue<shared_ptr<AnimaControl>>(value)) {
            control = *held;
        }
        // An empty value or one of another type ends here; the element stays and the framework's
        // rule reads it.
        if (!control) return false;
        holder.Assign(control);
    } else {
        control = AnimaControl::Create();
        // Assigned before its content is read, so the holder already has the control during
        // Serialize.
        holder.Assign(control);
        CurrentGuard guard(*this);
        m_Current = element;
        control->Serialize(*this);
    }
    // Declare reads "DeclRef" from the element, so it has to come before the deletion.
    Declare(element, control);
    DeleteElement(element);
    return true;
}

}  // namespace mirel::tm
