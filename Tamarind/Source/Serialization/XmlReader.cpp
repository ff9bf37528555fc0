/*
 * Parses an XML document into a tinyxml2 tree and fills members from it. XmlReaderBase owns the
 * tree, and a BaseCursor starts at a root element and moves m_Current down while groups, shared
 * objects and arrays are read. Plain values are located as text by FindValueText and turned into
 * their type by the conversions. Named groups are deleted once read, so a later search for the
 * same name finds the next element. Objects with a DeclRef can be found by id; queued references
 * wait in m_Deferred until ResolveReferences, which has to run after the objects they name were
 * read.
 */
#include "Serialization/XmlReader.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Variant.h"
#include "FIO/VFS.h"
#include "Serialization/DataProtection.h"
#include "Serialization/TextForms.h"
#include "Serialization/VariantSerializator.h"

#include <cstring>
#include <map>
#include <string>
#include <tinyxml2.h>

namespace mirel::tm {
namespace {

using tinyxml2::XMLAttribute;
using tinyxml2::XMLElement;

// Turns the null that tinyxml2 returns for a missing attribute into an empty view, so callers test
// only IsEmpty and treat absent and empty alike.
TDesC8 ViewOf(const char* text) { return TDesC8(text ? text : "", text ? int32_t(std::strlen(text)) : 0); }

// A zero-terminated name equals the view: same bytes, same length.
bool NameEquals(const char* name, const TDesC8& view) {
    const int32_t length = view.Length();
    for (int32_t i = 0; i < length; ++i)
        if (name[i] == '\0' || name[i] != view[i]) return false;
    return name[length] == '\0';
}

// The member's name, or the member's name followed by "_" and the suffix.
bool AttributeMatches(const char* name, const TDesC8& member, const TDesC8& suffix) {
    const int32_t length = member.Length();
    for (int32_t i = 0; i < length; ++i)
        if (name[i] == '\0' || name[i] != member[i]) return false;
    if (name[length] == '\0') return true;
    // With member "Title" and suffix "en", both "Title" and "Title_en" match; the comparison after
    // the underscore is exact, so "Title_eng" does not.
    return !suffix.IsEmpty() && name[length] == '_' && NameEquals(name + length + 1, suffix);
}

// The text of an element: its first child when that child is text (a leading
// comment, unlike XMLElement::GetText, is not skipped).
bool ElementText(const XMLElement* element, TDesC8& text) {
    const tinyxml2::XMLNode* first = element ? element->FirstChild() : nullptr;
    const tinyxml2::XMLText* node = first ? first->ToText() : nullptr;
    if (!node) return false;
    text = ViewOf(node->Value());
    return true;
}

// The first child element of that name (any child element for an empty name).
XMLElement* FirstChildNamed(tinyxml2::XMLNode* parent, const TDesC8& name) {
    for (XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
        if (name.IsEmpty() || NameEquals(e->Name(), name)) return e;
    return nullptr;
}

const char* TypeName(const TypeDesc* type) { return type && type->name ? type->name : "unknown type"; }

}  // namespace

namespace private_xml_reader {

struct RefHash::Table {
    std::map<CStringA, shared_ptr<Referenced>> objects;
};

RefHash::RefHash() : m_Table(new Table) {}
RefHash::~RefHash() = default;

void RefHash::Find(shared_ptr<Referenced>& object, const TDesC8& id) {
    auto found = m_Table->objects.find(CStringA(id));
    // An unknown id gives nullptr rather than an error.
    object = found == m_Table->objects.end() ? nullptr : found->second;
}

// A later declaration of the same id replaces the earlier one; pointers already handed out keep
// the old object.
void RefHash::Declare(const TDesC8& id, const shared_ptr<Referenced>& object) {
    m_Table->objects.insert_or_assign(CStringA(id), object);
}

}  // namespace private_xml_reader

XmlReaderBase::XmlReaderBase(File& file, IObjectsFactory& factory, const TDesC8& suffix,
                             IVariantSerializator* variants)
    : m_Suffix(suffix), m_Document(nullptr), m_Factory(&factory), m_Variants(variants) {
    const uint32_t size = file.GetSize();
    std::vector<char> bytes(size);
    // Only the bytes that were really read are parsed. Syntax errors do not surface here; they
    // stay in m_Document until one of the find methods or ParserError asks.
    const uint32_t read = size ? file.Read(bytes.data(), size) : 0;
    Parse(bytes.data(), read);
}

XmlReaderBase::XmlReaderBase(const TDesC8& text, IObjectsFactory& factory, const TDesC8& suffix,
                             IVariantSerializator* variants)
    : m_Suffix(suffix), m_Document(nullptr), m_Factory(&factory), m_Variants(variants) {
    Parse(text.Ptr(), size_t(text.IsEmpty() ? 0 : text.Length()));
}

XmlReaderBase::~XmlReaderBase() = default;

void XmlReaderBase::Parse(const char* text, size_t length) {
    // Entity processing on, white space kept. tinyxml2 copies the bytes; a
    // length of 0 gives its empty-document error.
    m_Document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    m_Document->Parse(length ? text : "", length);
}

tinyxml2::XMLElement* XmlReaderBase::FindFirstElement(const TDesC8& name) {
    TMCHECKM(!m_Document->Error(), "XmlParsing error: ", tinyxml2::XMLDocument::ErrorIDToName(m_Document->ErrorID()),
             "\n");
    return FirstChildNamed(m_Document.get(), name);
}

XMLElement* XmlReaderBase::FindDocumentElement(const TDesC8& name, CStringA& problem) {
    problem = CStringA();
    if (m_Document->Error()) {
        const std::string line = std::to_string(m_Document->ErrorLineNum());
        switch (m_Document->ErrorID()) {
            case tinyxml2::XML_ERROR_EMPTY_DOCUMENT:
                problem = "it is empty";
                break;
            case tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED:
                problem = CStringA(("its elements nest too deep at line " + line).c_str());
                break;
            default:
                problem = CStringA(("it is not well-formed XML at line " + line).c_str());
                break;
        }
        return nullptr;
    }
    if (XMLElement* element = FirstChildNamed(m_Document.get(), name)) return element;
    const XMLElement* top = m_Document->FirstChildElement();
    // Reached with a well-formed document whose top level lacks that name. For a top element Level
    // and a wanted name World the text is "its top element is Level, not World".
    problem = top ? CStringA(tm_private::JoinParts("its top element is ", top->Name(), ", not ", name).c_str())
                  : CStringA("it holds no element");
    return nullptr;
}

CStringA XmlReaderBase::ParserError() const {
    if (!m_Document->Error()) return CStringA();
    return CStringA(
        tm_private::JoinParts("XmlParsing error: ", tinyxml2::XMLDocument::ErrorIDToName(m_Document->ErrorID()),
                              " at line ", m_Document->ErrorLineNum())
            .c_str());
}

namespace private_xml_reader {

// ---- Conversions ----

#define TM_CONVERT_BY_TEXT_FORM(Type) \
    void DefaultConvertStrategy::Convert(const M::Member<Type>& member, const TDesC8& text) const { \
        TextToValue(text, *member.value);                                                       \
    }
TM_CONVERT_BY_TEXT_FORM(UtcTime)
// Hexadecimal replaces the bytes; "float:" lists and 16-bit numbers are appended.
TM_CONVERT_BY_TEXT_FORM(std::vector<uint16_t>)
TM_CONVERT_BY_TEXT_FORM(std::vector<uint8_t>)
TM_CONVERT_BY_TEXT_FORM(TMatrix4<float>)
TM_CONVERT_BY_TEXT_FORM(TScale<float>)
TM_CONVERT_BY_TEXT_FORM(TQuat<float>)
TM_CONVERT_BY_TEXT_FORM(TBox3D<int32_t>)
TM_CONVERT_BY_TEXT_FORM(TBox2D<int32_t>)
TM_CONVERT_BY_TEXT_FORM(TVec4<int32_t>)
TM_CONVERT_BY_TEXT_FORM(TVec3<int32_t>)
TM_CONVERT_BY_TEXT_FORM(TVec2<int32_t>)
TM_CONVERT_BY_TEXT_FORM(TBox3D<float>)
TM_CONVERT_BY_TEXT_FORM(TBox2D<float>)
TM_CONVERT_BY_TEXT_FORM(TVec4<float>)
TM_CONVERT_BY_TEXT_FORM(TVec3<float>)
TM_CONVERT_BY_TEXT_FORM(TVec2<float>)
TM_CONVERT_BY_TEXT_FORM(Color)
TM_CONVERT_BY_TEXT_FORM(float)
TM_CONVERT_BY_TEXT_FORM(int64_t)
TM_CONVERT_BY_TEXT_FORM(uint64_t)
TM_CONVERT_BY_TEXT_FORM(int32_t)
TM_CONVERT_BY_TEXT_FORM(uint32_t)
TM_CONVERT_BY_TEXT_FORM(CString)
#undef TM_CONVERT_BY_TEXT_FORM

void DefaultConvertStrategy::Convert(const M::Member<CStringA>& member, const TDesC8& text) const {
    // An empty text bypasses ReadProtectedText and is stored as an empty string even for a
    // protected member.
    if ((member.flags & MemberFlags::Protected) && !text.IsEmpty())
        *member.value = ReadProtectedText(member.name, text);
    else
        *member.value = CStringA(text);
}

// ---- Cursor ----

BaseCursor::BaseCursor(XmlReaderBase& reader, tinyxml2::XMLElement* root)
    : m_Current(root),
      m_Reader(reader),
      m_Ids(&reader.GetReferences()),
      m_Factory(&reader.GetFactory()),
      m_Variants(reader.GetVariants()),
      m_Suffix(reader.GetSuffix()) {
    // The reading methods use m_Current without testing it, so a null root has to be stopped here.
    TMCHECKM(root, "XmlReader: no root element to read from");
}

BaseCursor::~BaseCursor() = default;

void BaseCursor::ResolveReferences() {
    std::vector<DeferredReference> deferred;
    // Taken out of the member first because assign is a callback: a reference queued during the
    // loop goes to the emptied m_Deferred and does not disturb the list being walked.
    deferred.swap(m_Deferred);
    for (const DeferredReference& entry : deferred) {
        shared_ptr<Referenced> object;
        m_Ids->Find(object, entry.id);
        // An id that no element declared leaves object null, and the target is assigned that null
        // too.
        entry.assign(entry.target, object.get());
    }
}

XMLElement* BaseCursor::FindChildElement(XMLElement* parent, const TDesC8& name) {
    return parent ? FirstChildNamed(parent, name) : nullptr;
}

void BaseCursor::DeleteElement(XMLElement* element) {
    if (!element) return;
    if (tinyxml2::XMLNode* parent = element->Parent())
        parent->DeleteChild(element);
    else
        element->GetDocument()->DeleteNode(element);
}

// The flags are tested in a fixed order: own text, own tag name, attribute. Without these the text
// comes from the named child element, or from the current element when name is empty. On false,
// text is left untouched and the callers here keep the member's value.
bool BaseCursor::FindValueText(const TDesC8& name, uint32_t flags, TDesC8& text) const {
    if (flags & MemberFlags::ElementText) return ElementText(m_Current, text);
    if (flags & MemberFlags::ElementName) {
        text = ViewOf(m_Current->Name());
        return true;
    }
    if (flags & MemberFlags::Attribute) {
        for (const XMLAttribute* a = m_Current->FirstAttribute(); a; a = a->Next()) {
            // Document order decides: if both the plain and the suffixed attribute are present,
            // the one written first is taken.
            if (AttributeMatches(a->Name(), name, m_Suffix)) {
                text = ViewOf(a->Value());
                return true;
            }
        }
        return false;
    }
    return ElementText(name.IsEmpty() ? m_Current : FindChildElement(m_Current, name), text);
}

void BaseCursor::ReadNode(ISerializator::Node& node) const {
    TDesC8 text;
    if (node.name) *node.name = CStringA(ViewOf(m_Current->Name()));
    if (node.text) *node.text = ElementText(m_Current, text) ? CStringA(text) : CStringA();
}

void BaseCursor::ReadEnum(const ISerializator::Member<ISerializator::EnumValue>& member) const {
    TDesC8 text;
    if (member.fromText && FindValueText(member.name, member.flags, text))
        *member.value = ISerializator::EnumValue(member.fromText(text));
}

void BaseCursor::ReadView(const ISerializator::Member<TDesC8>& member) const {
    TDesC8 text;
    // The view refers to text held by the document, so it is good only as long as the reader's
    // document exists.
    if (FindValueText(member.name, member.flags, text)) *member.value = text;
}

void BaseCursor::ReadVariant(const ISerializator::Member<variant>& member) const {
    TDesC8 text;
    if (m_Variants && FindValueText(member.name, member.flags, text))
        *member.value = m_Variants->Load(text, m_Ids);
}

void BaseCursor::ReadGroup(ISerializator& self, const ISerializator::Member<>& member, ISerializable& object) {
    if (member.name.IsEmpty()) {
        object.Serialize(self);
        return;
    }
    XMLElement* element = FindChildElement(m_Current, member.name);
    if (!element) {
        TMLOG(LogInfo, "Node not found: ", member.name);
        return;
    }
    {
        // The guard's scope closes before DeleteElement, so that m_Current no longer points to the
        // element being deleted.
        CurrentGuard guard(*this);
        m_Current = element;
        object.Serialize(self);
    }
    // Removing the element makes repeated names work in order: with two Door children, the first
    // read takes the first and the next read finds the second.
    DeleteElement(element);
}

void BaseCursor::ReadSharedGroup(ISerializator& self, const ISerializator::Member<>& member,
                                 ISerializator::ObjectHolder& holder) {
    CurrentGuard guard(*this);
    XMLElement* const entry = m_Current;

    // 1. The object's element.
    XMLElement* element = nullptr;
    // A name selects a child element. Without one, an object whose class or default is known is
    // read from the current element itself; otherwise the current element is a wrapper and its
    // first child stands for the object.
    if (!member.name.IsEmpty()) {
        element = FindChildElement(entry, member.name);
        if (!element) {
            TMLOG(LogInfo, "Node not found: ", member.name);
            return;
        }
    } else if (holder.create || !member.className.IsEmpty()) {
        element = entry;
    } else {
        element = entry->FirstChildElement();
        if (!element) return;
    }

    // 2. A reference to an object declared earlier in the document.
    const TDesC8 ref = ViewOf(element->Attribute("Ref"));
    // A Ref ends the work here: the element's content is not read, and an id not declared so far
    // assigns null.
    if (!ref.IsEmpty()) {
        shared_ptr<Referenced> object;
        m_Ids->Find(object, ref);
        holder.Assign(object);
        return;
    }

    // 3. Create the object.
    const CStringA declRef(ViewOf(element->Attribute("DeclRef")));
    shared_ptr<Referenced> object;
    TDesC8 className;
    // The class given by the member wins over the holder's default, and the document is asked
    // last. With an empty member name the child's tag is the class, so a Door element inside an
    // Item gives "Door"; with a name the ClassName attribute is used.
    if (!member.className.IsEmpty()) {
        className = member.className;
        m_Factory->Create(object, className, holder.baseType);
    } else if (holder.create) {
        className = "Unknown object name";
        object = holder.create(holder.target);
    } else {
        className = member.name.IsEmpty() ? ViewOf(element->Name()) : ViewOf(element->Attribute("ClassName"));
        m_Factory->Create(object, className, holder.baseType);
    }

    // 5. Nothing could be created: the member keeps its value.
    if (!object) {
        TMLOG(LogWarning, "Can't create object, base type: ", TypeName(holder.baseType), " , object name: ",
              className);
        return;
    }

    // 4. Read it from its element.
    holder.Assign(object);
    m_Current = element;
    if (holder.serialize) holder.serialize(holder, self);
    // Declared once its content is read, so a Ref nested inside this element does not find the
    // object yet.
    if (!declRef.IsEmpty()) m_Reader.GetReferences().Declare(declRef, object);
    // entry is left alone since it is the caller's current element; ReadArray deletes its own
    // items.
    if (element != entry) DeleteElement(element);
}

void BaseCursor::ReadArray(ISerializator& self, const ISerializator::Member<>& member, IContainerIO& container,
                           bool consume) {
    XMLElement* arrayElement = m_Current;
    if (!member.name.IsEmpty()) {
        arrayElement = FindChildElement(m_Current, member.name);
        if (!arrayElement) return;
    }

    // Counts come from the document: a negative one is ignored, the container caps large ones.
    const int32_t size = ParseInt(ViewOf(arrayElement->Attribute("ArraySize")));
    // ArraySize only prepares room; the number of items read comes from the elements found.
    if (size > 0) container.Reserve(size);

    const TDesC8 itemName = member.className;
    {
        CurrentGuard guard(*this);
        XMLElement* item = FindChildElement(arrayElement, itemName);
        while (item) {
            // The next item is found first: reading may delete this one.
            XMLElement* next = item->NextSiblingElement();
            // For children Item, Note, Item and itemName Item, the Note is stepped over; an empty
            // itemName accepts each child.
            while (next && !itemName.IsEmpty() && !NameEquals(next->Name(), itemName))
                next = next->NextSiblingElement();

            m_Current = item;
            // With ItemClassFromTag the tag becomes the class name, which ReadSharedGroup, when
            // given such a member, passes to the factory while reading from the item element
            // itself.
            const TDesC8 itemClass = (member.flags & MemberFlags::ItemClassFromTag) ? ViewOf(item->Name()) : TDesC8();
            container.ReadAppend(self,
                                 ISerializator::Member<>{TDesC8(), itemClass, member.flags, nullptr, nullptr, nullptr});
            if (consume && !itemName.IsEmpty()) DeleteElement(item);
            item = next;
        }
    }
    if (consume && !member.name.IsEmpty()) DeleteElement(arrayElement);
}

void BaseCursor::QueueReference(const ISerializator::Member<>& member, const ISerializator::Reference& reference) {
    TDesC8 text;
    if (!FindValueText(member.name, member.flags, text)) return;
    // The id is copied because the element may be deleted before ResolveReferences runs; the
    // target is only pointed to and must live until then.
    m_Deferred.push_back(DeferredReference{CStringA(text), reference.target, reference.assign});
}

}  // namespace private_xml_reader
}  // namespace mirel::tm
