#pragma once
// The XML writer: turns a serializable object tree into a tinyxml2 document
// that the XML reader reads back. Variants and references are written in a
// second step (WriteDeferred), after the whole tree, so that a reference may
// name an object written later.
//
//     tm::XmlWriter writer(variantSerializator);
//     tm::XmlWriter::Cursor cursor(writer, writer.AddRootElement("Settings"));
//     settings.Serialize(cursor);
//     writer.WriteDeferred(cursor, variantSerializator);
//     writer.Save(*fileSystem.OpenFile(path, tm::FSFilter::CreateAlways, tm::FSFilter::AccessWrite));
//
// A shared object held twice is written in full at its first place, which
// gets "DeclRef"; later places are empty elements with "Ref".

#include "Core/String.h"
#include "Serialization/Serializator.h"
#include "Serialization/TextForms.h"

#include <cstdint>
#include <memory>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace mirel::tm {

class File;
class IVariantSerializator;

class XmlWriter {
public:
    // The objects written as shared groups, each with its first element and
    // the id it got when it was referred to again (0: none yet).
    class RefHash final : public IReferencedToId {
    public:
        RefHash();
        ~RefHash() override;
        RefHash(const RefHash&) = delete;
        RefHash& operator=(const RefHash&) = delete;

        // kNoId for an object never written; else its id, given now (with
        // "DeclRef" on its first element) when it had none.
        uint32_t GetId(const shared_ptr<Referenced>& object) override;
        // Enters an object written first at `element`; false when it was there already.
        bool Enter(const shared_ptr<Referenced>& object, tinyxml2::XMLElement* element);

    private:
        struct Table;
        std::unique_ptr<Table> m_Table;
        uint32_t m_LastId = 0;
    };

    class Cursor;

    // A new document holding the declaration of XML 1.0 in UTF-8.
    explicit XmlWriter(IVariantSerializator* variants = nullptr);
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    tinyxml2::XMLDocument& GetDocument() noexcept { return *m_Document; }
    RefHash& GetWritten() noexcept { return m_Written; }
    IVariantSerializator* GetVariants() const noexcept { return m_Variants; }

    // Appends a top-level element of that name to the document.
    tinyxml2::XMLElement* AddRootElement(const TDesC8& name);

    // Writes the cursor's variants (through `variants`; none without it) and
    // references, in that order.
    void WriteDeferred(Cursor& cursor, IVariantSerializator* variants);

    // The document in tinyxml2's indented form.
    CStringA Print() const;
    // Writes Print() (without its terminating NUL) to the file; false, with
    // an error logged, when the file took fewer bytes.
    bool Save(File& file) const;

private:
    std::unique_ptr<tinyxml2::XMLDocument> m_Document;
    RefHash m_Written;
    IVariantSerializator* m_Variants;
};

// The writer's ISerializator over one element of the writer's document.
class XmlWriter::Cursor final : public SerializatorForBasicTypes<XmlWriter::Cursor> {
public:
    Cursor(XmlWriter& writer, tinyxml2::XMLElement* root);
    ~Cursor() override;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Basic values: their text form, encrypted when Protected, placed by the flags.
    template <class V>
    void ProcessValue(const Member<V>& member, V& value) {
        if (member.flags & MemberFlags::NotWritten) return;
        WriteValueText(member.name, member.flags, ValueToText(value));
    }

    void Process(const Member<IStringMappedObject>&) override {}
    void Process(Node& node) override;
    void Process(const Member<EnumValue>& member) override;
    void Process(const Member<TDesC8>&) override {}
    void Process(const Member<Functor>&) override {}
    void Process(const Member<variant>& member) override;
    void ProcessGroup(const Member<>& member, ISerializable& object) override;
    void ProcessSharedGroup(const Member<>& member, ObjectHolder& holder) override;
    void ProcessArray(const Member<>& member, IContainerIO& container) override;
    void ProcessArrayInPlace(const Member<>&, IContainerIO&) override {}
    void SetPendingAttribute(const TDesC8& name, const TDesC8& value) override;
    void ProcessReference(const Member<>& member, Reference& reference) override;

    using SerializatorForBasicTypes<XmlWriter::Cursor>::Process;

    tinyxml2::XMLElement* GetCurrent() const noexcept { return m_Current; }

private:
    friend class XmlWriter;
    struct Deferred;
    class Scope;

    void WriteValueText(const TDesC8& name, uint32_t flags, CStringA text);
    void PlaceText(const TDesC8& name, uint32_t flags, const CStringA& text);
    // Appends a child element to the current one; the pending attribute goes
    // on it unless the element waits for a deferred value.
    tinyxml2::XMLElement* AppendChild(const TDesC8& name, bool takesPending = true);
    void ApplyPending(tinyxml2::XMLElement* element);

    tinyxml2::XMLDocument* m_Document;
    tinyxml2::XMLElement* m_Current;
    RefHash* m_Ids;
    TDesC8 m_PendingName;
    TDesC8 m_PendingValue;
    std::unique_ptr<Deferred> m_Deferred;
};

}  // namespace mirel::tm
