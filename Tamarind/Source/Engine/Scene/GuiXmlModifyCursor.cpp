/*
 * Changes live objects from XML: a member is touched when the XML names it, and one it leaves out
 * keeps its value. Objects call back into the cursor while they serialize, so a named group is
 * walked by moving m_Current down to its element under a guard. Array items and items without a
 * class name are read by a separate GuiXmlCursor on the same state, whose references are then
 * appended to this cursor. Group and type-named child elements are deleted once applied, so the
 * same element is not found twice.
 */
#include "Core/Logger.h"
#include "Engine/Scene/GuiXmlCursor.h"
#include "Graphics/Geo.h"
#include "Graphics/Material.h"

#include <cstring>
#include <tinyxml2.h>
#include <vector>

namespace mirel::tm {
namespace {

using tinyxml2::XMLElement;

// An absent attribute (null) and an empty one both give a view of length 0, so callers need only
// test IsEmpty.
TDesC8 ViewOf(const char* text) { return TDesC8(text ? text : "", text ? int32_t(std::strlen(text)) : 0); }

const char* BaseTypeName(const TypeDesc* type) { return type && type->name ? type->name : "unknown class"; }

// A shared member's holder seen as a string-mapped object, for the loader's
// material resolution.
class HolderAsMapped final : public IStringMappedObject {
public:
    // Keeps only a reference, so the holder must outlive the adapter. ProcessSharedGroup makes one
    // on the stack for a single call.
    explicit HolderAsMapped(ISerializator::ObjectHolder& holder) noexcept : m_Holder(holder) {}
    void Set(const shared_ptr<Referenced>& object) override { m_Holder.Assign(object); }
    void Get(shared_ptr<Referenced>& object) const override { object = m_Holder.object; }
    void Serialize(ISerializator&) override {}
    const TypeDesc* GetType() const override { return m_Holder.baseType; }
    void CreateDefault(shared_ptr<Referenced>& object) const override { object = nullptr; }
    void* GetValueAddress() override { return nullptr; }

private:
    ISerializator::ObjectHolder& m_Holder;
};

}  // namespace

GuiXmlModifyCursor::GuiXmlModifyCursor(XmlReaderBase& reader, tinyxml2::XMLElement* element, GuiConversionState& state,
                                       IGuiCustomObjectFactory& custom)
    : GuiXmlCursor(reader, element, state, custom) {}

void GuiXmlModifyCursor::Process(const Member<IStringMappedObject>& member) {
    TDesC8 text;
    if (FindValueText(member.name, member.flags, text)) m_Custom->ReadTextObject(text, *member.value);
}

void GuiXmlModifyCursor::ProcessGroup(const Member<>& member, ISerializable& object) {
    // A group without a name has no element of its own: its members are read from the current
    // element, which is not deleted.
    if (member.name.IsEmpty()) {
        object.Serialize(*this);
        return;
    }
    XMLElement* element = FindChildElement(m_Current, member.name);
    if (!element) return;
    {
        CurrentGuard guard(*this);
        m_Current = element;
        object.Serialize(*this);
    }
    // Comes after the guard's scope, so that m_Current no longer points at the element being
    // deleted.
    DeleteElement(element);
}

// An empty holder or an object that is no Geo is left alone, since the cast then gives null. Box
// and Align are looked up separately, so either can be changed without the other.
void GuiXmlModifyCursor::ModifyGeometry(ObjectHolder& holder) {
    auto* geo = dynamic_cast<Geo*>(holder.object.get());
    if (!geo) return;
    TDesC8 text;
    if (FindValueText("Box", MemberFlags::Attribute, text)) m_Strategy.Convert(MakeMember("Box", geo->m_Box), text);
    if (FindValueText("Align", MemberFlags::Attribute, text)) {
        if (auto* billboard = dynamic_cast<Billboard*>(geo))
            billboard->m_ImageAlign = ImageAlignFromText(text);
        else
            TMLOG(LogError, "Align of a geometry that is no billboard: ", text);
    }
}

// The first matching case wins. The material and geometry tests stand before the flag tests, so
// such a member is handled there whatever flags it carries.
void GuiXmlModifyCursor::ProcessSharedGroup(const Member<>& member, ObjectHolder& holder) {
    // 1. A material member takes the material cache's material.
    if (member.name == TDesC8("Material") && holder.baseType == TypeOf<Material>()) {
        TDesC8 text;
        if (FindValueText("Material", MemberFlags::Attribute, text)) {
            HolderAsMapped mapped(holder);
            m_Custom->ResolveMaterialMember(text, mapped);
        }
        return;
    }
    // 2. An appearance's geometry is changed in place.
    if (member.name.IsEmpty() && holder.baseType == TypeOf<Geo>()) {
        ModifyGeometry(holder);
        return;
    }
    // 3. Items: with a class name as the reading cursor has it; without one a
    // reading cursor makes a new object from the first child element.
    if (member.flags & MemberFlags::ItemClassFromTag) {
        if (!member.className.IsEmpty()) {
            ReadItem(member, holder);
            return;
        }
        // An item with a name but no class name is left unchanged.
        if (!member.name.IsEmpty()) return;
        GuiXmlCursor reading(m_Reader, m_Current, GetState(), *m_Custom);
        reading.ProcessSharedGroup(member, holder);
        reading.AppendReferences(*this);
        return;
    }
    // 4. Type-named members.
    if (member.flags & kTypeNamedMember) {
        // A Ref attribute wins over a child element: the holder takes the object looked up under
        // that id, and the child is neither read nor deleted.
        const TDesC8 ref = ViewOf(m_Current->Attribute("Ref"));
        if (!ref.IsEmpty()) {
            shared_ptr<Referenced> object;
            m_Ids->Find(object, ref);
            holder.Assign(object);
            return;
        }
        XMLElement* element = FindChildElement(m_Current, member.name);
        if (!element) return;
        const TDesC8 typeName = ViewOf(element->Attribute("TypeName"));
        if (typeName.IsEmpty()) {
            TMLOG(LogWarning, "TypeName not found: ", BaseTypeName(holder.baseType));
            return;
        }
        bool made;
        {
            CurrentGuard guard(*this);
            m_Current = element;
            made = m_Custom->CreateObject(*this, typeName, holder);
        }
        // When creation fails, the element stays in the document and nothing is declared.
        if (!made || !holder.object) return;
        const TDesC8 declRef = ViewOf(m_Current->Attribute("DeclRef"));
        if (!declRef.IsEmpty()) m_Reader.GetReferences().Declare(declRef, holder.object);
        DeleteElement(element);
    }
    // 5. Any other shared object stays as it is.
}

void GuiXmlModifyCursor::ProcessArray(const Member<>& member, IContainerIO& container) {
    if (member.name.IsEmpty()) return;
    XMLElement* arrayElement = FindChildElement(m_Current, member.name);
    if (!arrayElement) return;
    const int32_t size = ParseInt(ViewOf(arrayElement->Attribute("ArraySize")));
    // ArraySize only sizes the reservation; the elements decide the count. With ArraySize 8 and
    // three matching elements, room for 8 is reserved and 3 items are appended.
    if (size > 0) container.Reserve(size);

    // The items are gathered before the first is read, so a change to the sibling list during
    // reading cannot upset the walk.
    std::vector<XMLElement*> items;
    for (XMLElement* item = FindChildElement(arrayElement, member.className); item; item = item->NextSiblingElement()) {
        // NextSiblingElement steps to elements of any name, so the class is checked again: for
        // class "Item", the children Item, Other, Item give two items.
        if (!member.className.IsEmpty() && TDesC8(ViewOf(item->Name())) != member.className) continue;
        items.push_back(item);
    }
    for (XMLElement* item : items) {
        GuiXmlCursor reading(m_Reader, item, GetState(), *m_Custom);
        // With ItemClassFromTag the tag is the class, so a Button element is read as class
        // "Button". Otherwise the class name passed on is empty.
        const TDesC8 itemClass = (member.flags & MemberFlags::ItemClassFromTag) ? ViewOf(item->Name()) : TDesC8();
        container.ReadAppend(reading, Member<>{TDesC8(), itemClass, member.flags, nullptr, nullptr, nullptr});
        reading.AppendReferences(*this);
    }
}

void GuiXmlModifyCursor::ProcessArrayInPlace(const Member<>& member, IContainerIO& container) {
    ProcessArray(member, container);
}

}  // namespace mirel::tm
