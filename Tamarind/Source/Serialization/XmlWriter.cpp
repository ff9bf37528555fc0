/*
 * Builds an XML document in memory from serializable objects and prints it or writes it to a file.
 * A Cursor walks the objects and adds elements, attributes and texts below its current element,
 * while the writer's table remembers which shared objects already have an element. Variants and
 * references may need the id of an object that is written later, so the Cursor only reserves their
 * places and WriteDeferred fills them in. The order is therefore root element, Cursor, all
 * content, WriteDeferred, then Print or Save.
 */
#include "Serialization/XmlWriter.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Variant.h"
#include "FIO/VFS.h"
#include "Serialization/DataProtection.h"
#include "Serialization/VariantSerializator.h"

#include <map>
#include <tinyxml2.h>
#include <vector>

namespace mirel::tm {
namespace {

using tinyxml2::XMLElement;

// tinyxml2 takes zero-terminated texts.
CStringA Terminated(const TDesC8& view) { return CStringA(view); }

// Each byte of a multi-byte UTF-8 character is 0x80 or more, so such letters pass without being
// decoded.
bool IsNameStart(unsigned char c) {
    return c >= 0x80 || c == '_' || c == ':' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Digits, '-' and '.' may follow but not lead: "a2" is a name, "2a" is not.
bool IsNameChar(unsigned char c) { return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// tinyxml2 prints element names as given: a name that is no XML name would
// make a document that cannot be read back.
bool IsXmlName(const TDesC8& name) {
    // The empty test must come first, because name[0] needs at least one character. The cast keeps
    // bytes from 0x80 up from comparing as negative numbers.
    if (name.IsEmpty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
    for (int32_t i = 1; i < name.Length(); ++i)
        if (!IsNameChar(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

}  // namespace

// ---- Table of written objects ----

struct XmlWriter::RefHash::Table {
    struct Entry {
        shared_ptr<Referenced> object;  // held while the writer lives
        // 0 means that nobody has asked for an id yet.
        uint32_t id = 0;
        // Owned by the document; GetId comes back to it to add the DeclRef.
        XMLElement* element = nullptr;
    };
    // Keyed by address. Holding the object in its entry keeps that address from being reused by
    // another object, which would then pass for one already written.
    std::map<const Referenced*, Entry> entries;
};

XmlWriter::RefHash::RefHash() : m_Table(new Table) {}
XmlWriter::RefHash::~RefHash() = default;

// Ids are given on first request, not on entry, so an element gets a DeclRef only if something
// refers to its object. With two objects entered and only the second asked for, the second is the
// one that gets an id. Null and objects never entered give kNoId.
uint32_t XmlWriter::RefHash::GetId(const shared_ptr<Referenced>& object) {
    auto found = m_Table->entries.find(object.get());
    if (!object || found == m_Table->entries.end()) return kNoId;
    Table::Entry& entry = found->second;
    if (entry.id == 0) {
        entry.id = ++m_LastId;
        entry.element->SetAttribute("DeclRef", entry.id);
    }
    return entry.id;
}

// True only for the first call with an object. A later call leaves the entry as it is, so the
// DeclRef goes to the element that holds the content.
bool XmlWriter::RefHash::Enter(const shared_ptr<Referenced>& object, XMLElement* element) {
    return m_Table->entries.try_emplace(object.get(), Table::Entry{object, 0, element}).second;
}

// ---- Writer ----

XmlWriter::XmlWriter(IVariantSerializator* variants)
    : m_Document(new tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE)), m_Variants(variants) {
    // Its default text is: xml version="1.0" encoding="UTF-8"
    m_Document->InsertFirstChild(m_Document->NewDeclaration());
}

XmlWriter::~XmlWriter() = default;

XMLElement* XmlWriter::AddRootElement(const TDesC8& name) {
    TMCHECKM(IsXmlName(name), "XmlWriter: invalid element name: ", name);
    XMLElement* root = m_Document->NewElement(Terminated(name).CStr());
    m_Document->InsertEndChild(root);
    return root;
}

CStringA XmlWriter::Print() const {
    tinyxml2::XMLPrinter printer;
    m_Document->Print(&printer);
    // CStrSize counts the terminating zero: a text of 4 bytes reports 5.
    return CStringA(printer.CStr(), printer.CStrSize() - 1);
}

bool XmlWriter::Save(File& file) const {
    const CStringA text = Print();
    const uint32_t written = file.Write(text.Ptr(), uint32_t(text.Length()));
    if (written == uint32_t(text.Length())) return true;
    TMLOG(LogError, "XmlWriter: only ", written, " of ", text.Length(), " bytes written to ", file.GetPath());
    return false;
}

// ---- Cursor ----

struct XmlWriter::Cursor::Deferred {
    struct ElementValue {
        // Borrowed from the document, so the deferred entries are usable only while the document
        // lives.
        XMLElement* element;
        variant value;
    };
    struct AttributeValue {
        XMLElement* element;
        CStringA name;
        variant value;
    };
    struct ElementReference {
        XMLElement* element;
        shared_ptr<Referenced> object;
    };
    struct AttributeReference {
        XMLElement* element;
        CStringA name;
        shared_ptr<Referenced> object;
    };
    std::vector<ElementValue> elementValues;
    std::vector<AttributeValue> attributeValues;
    std::vector<ElementReference> elementReferences;
    std::vector<AttributeReference> attributeReferences;
};

// Restores the current element and the pending attribute when a nested write ends.
class XmlWriter::Cursor::Scope {
public:
    // Takes its copies before the nested write changes anything, so create it ahead of AppendChild
    // and of any change to m_Current.
    explicit Scope(Cursor& cursor) noexcept
        : m_Cursor(cursor), m_Current(cursor.m_Current), m_Name(cursor.m_PendingName), m_Value(cursor.m_PendingValue) {}
    // Runs on an exception too. A pending attribute used up inside the nested write is pending
    // again afterwards.
    ~Scope() {
        m_Cursor.m_Current = m_Current;
        m_Cursor.m_PendingName = m_Name;
        m_Cursor.m_PendingValue = m_Value;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Cursor& m_Cursor;
    XMLElement* m_Current;
    TDesC8 m_Name;
    TDesC8 m_Value;
};

// The cursor keeps plain pointers into the writer, which must outlive it.
XmlWriter::Cursor::Cursor(XmlWriter& writer, XMLElement* root)
    : m_Document(&writer.GetDocument()), m_Current(root), m_Ids(&writer.GetWritten()), m_Deferred(new Deferred) {
    TMCHECKM(root, "XmlWriter: no root element to write into");
}

XmlWriter::Cursor::~Cursor() = default;

void XmlWriter::Cursor::ApplyPending(XMLElement* element) {
    // An empty name is the mark for nothing pending. Clearing both fields below makes one element
    // take the attribute, not all its later siblings too.
    if (m_PendingName.IsEmpty()) return;
    element->SetAttribute(Terminated(m_PendingName).CStr(), Terminated(m_PendingValue).CStr());
    m_PendingName = TDesC8();
    m_PendingValue = TDesC8();
}

// Leaves m_Current alone: a caller that wants to write inside the new element has to move there
// itself, under a Scope.
XMLElement* XmlWriter::Cursor::AppendChild(const TDesC8& name, bool takesPending) {
    TMCHECKM(IsXmlName(name), "XmlWriter: invalid element name: ", name);
    XMLElement* element = m_Document->NewElement(Terminated(name).CStr());
    m_Current->InsertEndChild(element);
    if (takesPending) ApplyPending(element);
    return element;
}

void XmlWriter::Cursor::WriteValueText(const TDesC8& name, uint32_t flags, CStringA text) {
    // Empty text stays unprotected, so that PlaceText can still recognise it for SkipEmpty.
    if ((flags & MemberFlags::Protected) && !text.IsEmpty()) text = ProtectString(text);
    PlaceText(name, flags, text);
}

// The flags are tested in a fixed order, and the first match decides: with ElementText and
// Attribute both set, the text becomes element content. With none of the three, it gets a child
// element called name.
void XmlWriter::Cursor::PlaceText(const TDesC8& name, uint32_t flags, const CStringA& text) {
    if ((flags & MemberFlags::SkipEmpty) && text.IsEmpty()) return;
    if (flags & MemberFlags::ElementText) {
        m_Current->InsertEndChild(m_Document->NewText(text.CStr()));
    } else if (flags & MemberFlags::ElementName) {
        // The new element stays current until the calling group ends.
        TMCHECKM(IsXmlName(text), "XmlWriter: invalid element name: ", text);
        XMLElement* element = m_Document->NewElement(text.CStr());
        m_Current->InsertEndChild(element);
        m_Current = element;
    } else if (flags & MemberFlags::Attribute) {
        m_Current->SetAttribute(Terminated(name).CStr(), text.CStr());
        ApplyPending(m_Current);
    } else {
        XMLElement* element = AppendChild(name);
        element->InsertEndChild(m_Document->NewText(text.CStr()));
    }
}

void XmlWriter::Cursor::Process(Node& node) {
    // A missing name becomes an empty one, which AppendChild rejects; a missing text gives an
    // element with empty text.
    XMLElement* element = AppendChild(node.name ? node.name->Des() : TDesC8());
    element->InsertEndChild(m_Document->NewText(node.text ? node.text->CStr() : ""));
}

void XmlWriter::Cursor::Process(const Member<EnumValue>& member) {
    if (!member.toText) return;
    PlaceText(member.name, member.flags, CStringA(member.toText(int32_t(*member.value))));
}

void XmlWriter::Cursor::Process(const Member<variant>& member) {
    if (member.flags & MemberFlags::Attribute) {
        const CStringA name(member.name);
        // The empty value reserves the attribute's place among its neighbours; WriteDeferred
        // overwrites it.
        m_Current->SetAttribute(name.CStr(), "");
        m_Deferred->attributeValues.push_back({m_Current, name, *member.value});
    } else {
        m_Deferred->elementValues.push_back({AppendChild(member.name, false), *member.value});
    }
}

// Without a name the object's members go straight into the current element.
void XmlWriter::Cursor::ProcessGroup(const Member<>& member, ISerializable& object) {
    Scope scope(*this);
    if (!member.name.IsEmpty()) m_Current = AppendChild(member.name);
    object.Serialize(*this);
}

// The first write of an object carries its content, each later one only a Ref. An object met under
// "a" and then "b" is written out in a, which gets the DeclRef, and b gets a Ref with the same
// number.
void XmlWriter::Cursor::ProcessSharedGroup(const Member<>& member, ObjectHolder& holder) {
    if (!holder.object) return;
    Scope scope(*this);
    // An unnamed member of no declared class is the first child element, named
    // by the object's class: the form the reader takes it from.
    TDesC8 tag = member.name.IsEmpty() ? member.className : member.name;
    if (tag.IsEmpty())
        if (const auto* serializable = dynamic_cast<const ISerializable*>(holder.object.get()))
            tag = serializable->GetClassName();
    XMLElement* element = AppendChild(tag);
    m_Current = element;
    // The object is entered before its members are written, so one that contains itself finds its
    // entry and ends in a Ref instead of recursing without end.
    if (m_Ids->Enter(holder.object, element)) {
        // Needed only when the tag is the member's name; otherwise the tag already tells the
        // class.
        if (!member.name.IsEmpty() && !member.className.IsEmpty())
            element->SetAttribute("ClassName", Terminated(member.className).CStr());
        if (holder.serialize) holder.serialize(holder, *this);
    } else {
        element->SetAttribute("Ref", m_Ids->GetId(holder.object));
    }
}

void XmlWriter::Cursor::ProcessArray(const Member<>& member, IContainerIO& container) {
    const int32_t size = container.Size();
    if (size == 0) return;
    Scope scope(*this);
    if (!member.name.IsEmpty()) m_Current = AppendChild(member.name);
    // Kept apart from m_Current, which an item with the ElementName flag moves to a new element;
    // the size belongs on the array.
    XMLElement* arrayElement = m_Current;
    const Member<> item{member.className, TDesC8(), member.flags, nullptr, nullptr, nullptr};
    while (container.WriteCurrent(*this, item)) container.Next();
    arrayElement->SetAttribute("ArraySize", size);
}

void XmlWriter::Cursor::SetPendingAttribute(const TDesC8& name, const TDesC8& value) {
    m_PendingName = name;
    m_PendingValue = value;
}

// The target may be written after this point, so its id is not asked for here. A null reference
// leaves no trace in the document.
void XmlWriter::Cursor::ProcessReference(const Member<>& member, Reference& reference) {
    if (!reference.object) return;
    if (member.flags & MemberFlags::Attribute) {
        const CStringA name(member.name);
        m_Current->SetAttribute(name.CStr(), "");
        m_Deferred->attributeReferences.push_back({m_Current, name, reference.object});
    } else {
        m_Deferred->elementReferences.push_back({AppendChild(member.name, false), reference.object});
    }
}

// Call it once per cursor, after all content: an object not yet entered has no id, and the lists
// are not emptied, so a second run would append the element texts again.
void XmlWriter::WriteDeferred(Cursor& cursor, IVariantSerializator* variants) {
    Cursor::Deferred& deferred = *cursor.m_Deferred;
    if (variants) {
        for (auto& entry : deferred.elementValues) {
            const CStringA text = variants->Save(entry.value, &m_Written);
            entry.element->InsertEndChild(m_Document->NewText(text.CStr()));
        }
        for (auto& entry : deferred.attributeValues)
            entry.element->SetAttribute(entry.name.CStr(), variants->Save(entry.value, &m_Written).CStr());
    }
    for (auto& entry : deferred.elementReferences) {
        const uint32_t id = m_Written.GetId(entry.object);
        // A target that was never written leaves its element empty.
        if (id != IReferencedToId::kNoId) entry.element->InsertEndChild(m_Document->NewText(CStringA::FromUInt(id).CStr()));
    }
    for (auto& entry : deferred.attributeReferences) {
        const uint32_t id = m_Written.GetId(entry.object);
        if (id != IReferencedToId::kNoId) entry.element->SetAttribute(entry.name.CStr(), id);
    }
}

}  // namespace mirel::tm
