#pragma once
// The XML reader: fills a serializable object tree from an XML document
// (tinyxml2). XmlReaderBase owns the parsed document and the table of objects
// declared with "DeclRef"; the cursor walks the document while the root's
// Serialize names its members. The reader consumes what it reads: elements
// read as nested objects or named arrays are deleted from the document, so a
// later pass sees only what was left.
//
//     tm::shared_ptr<tm::File> file = fileSystem.OpenFile("KeycodeAliases.xml");
//     if (!file) return;  // null when the file is missing
//     tm::EmptyObjectsFactory factory;
//     tm::XmlReaderBase reader(*file, factory);
//     tinyxml2::XMLElement* root = reader.FindFirstElement("Keys");  // throws on malformed XML
//     if (root) {
//         tm::private_xml_reader::Cursor<tm::private_xml_reader::DefaultConvertStrategy> cursor(reader, root);
//         aliases.Serialize(cursor);
//         cursor.ResolveReferences();
//     }
//
// Member placement by flags: Attribute (an attribute named like the member;
// with a suffix "Name_<suffix>" counts too, the first of the two in the
// element wins), ElementText (the element's own text), ElementName (the
// element's name), otherwise the text of the child element named like the
// member. A value that is not found leaves the member unchanged.

#include "Core/String.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace mirel::tm {

class File;
class IVariantSerializator;

namespace private_xml_reader {

// Objects declared with "DeclRef", by id (compared bytewise).
class RefHash final : public IIdToReferenced {
public:
    RefHash();
    ~RefHash() override;
    RefHash(const RefHash&) = delete;
    RefHash& operator=(const RefHash&) = delete;

    // The object declared under the id, or null.
    void Find(shared_ptr<Referenced>& object, const TDesC8& id) override;
    // Enters the object under the id, replacing an earlier entry.
    void Declare(const TDesC8& id, const shared_ptr<Referenced>& object);

private:
    struct Table;
    std::unique_ptr<Table> m_Table;
};

}  // namespace private_xml_reader

class XmlReaderBase {
public:
    // Reads GetSize() bytes of the file and parses what was read. Parse
    // errors are kept for FindFirstElement; construction does not throw.
    XmlReaderBase(File& file, IObjectsFactory& factory, const TDesC8& suffix = TDesC8(),
                  IVariantSerializator* variants = nullptr);
    // Copies and parses the text; an empty text is tinyxml2's empty-document error.
    XmlReaderBase(const TDesC8& text, IObjectsFactory& factory, const TDesC8& suffix = TDesC8(),
                  IVariantSerializator* variants = nullptr);
    virtual ~XmlReaderBase();
    XmlReaderBase(const XmlReaderBase&) = delete;
    XmlReaderBase& operator=(const XmlReaderBase&) = delete;

    // The document's first top-level element of that name (any element when
    // the name is empty), or null. Throws "TMCHECKM: XmlParsing error: <tinyxml2
    // error name>\n" when the document did not parse.
    tinyxml2::XMLElement* FindFirstElement(const TDesC8& name);
    // The same for a file that must be such a document, without throwing or
    // logging: null, with `problem` saying why in words for the viewer ("it is
    // empty", "it is not well-formed XML at line 3", "its elements nest too
    // deep at line 3", "its top element is <other>, not <name>", "it holds no
    // element"), when the document did not parse or has no such element.
    tinyxml2::XMLElement* FindDocumentElement(const TDesC8& name, CStringA& problem);
    // The parser's own name of its error and the line, for the log
    // ("XmlParsing error: XML_ERROR_PARSING_ELEMENT at line 3"); empty when
    // the document parsed.
    CStringA ParserError() const;

    tinyxml2::XMLDocument& GetDocument() noexcept { return *m_Document; }
    const TDesC8& GetSuffix() const noexcept { return m_Suffix.Des(); }
    private_xml_reader::RefHash& GetReferences() noexcept { return m_References; }
    IObjectsFactory& GetFactory() const noexcept { return *m_Factory; }
    IVariantSerializator* GetVariants() const noexcept { return m_Variants; }

private:
    void Parse(const char* text, size_t length);

    CStringA m_Suffix;
    std::unique_ptr<tinyxml2::XMLDocument> m_Document;
    private_xml_reader::RefHash m_References;
    IObjectsFactory* m_Factory;
    IVariantSerializator* m_Variants;
};

namespace private_xml_reader {

// The text forms of the basic kinds; a protected narrow string is decrypted
// (its raw text kept when it does not decrypt).
struct DefaultConvertStrategy {
    using M = ISerializator;
    void Convert(const M::Member<UtcTime>& member, const TDesC8& text) const;
    void Convert(const M::Member<std::vector<uint16_t>>& member, const TDesC8& text) const;
    void Convert(const M::Member<std::vector<uint8_t>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TMatrix4<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TScale<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TQuat<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TBox3D<int32_t>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TBox2D<int32_t>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TVec4<int32_t>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TVec3<int32_t>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TVec2<int32_t>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TBox3D<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TBox2D<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TVec4<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TVec3<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TVec2<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<Color>& member, const TDesC8& text) const;
    void Convert(const M::Member<float>& member, const TDesC8& text) const;
    void Convert(const M::Member<int64_t>& member, const TDesC8& text) const;
    void Convert(const M::Member<uint64_t>& member, const TDesC8& text) const;
    void Convert(const M::Member<int32_t>& member, const TDesC8& text) const;
    void Convert(const M::Member<uint32_t>& member, const TDesC8& text) const;
    void Convert(const M::Member<CString>& member, const TDesC8& text) const;
    void Convert(const M::Member<CStringA>& member, const TDesC8& text) const;
};

// The strategy-independent part of the cursor: the walk over the document,
// the lookups and the deferred references.
class BaseCursor {
public:
    // `root` is the element the root object reads from (FindFirstElement's answer).
    BaseCursor(XmlReaderBase& reader, tinyxml2::XMLElement* root);
    virtual ~BaseCursor();
    BaseCursor(const BaseCursor&) = delete;
    BaseCursor& operator=(const BaseCursor&) = delete;

    // Hands each queued reference the object declared under its id (null for
    // an id never declared), in queue order, then empties the queue.
    virtual void ResolveReferences();

    tinyxml2::XMLElement* GetCurrent() const noexcept { return m_Current; }

    // The member's text by its flags (see the top of this file); false when not found.
    bool FindValueText(const TDesC8& name, uint32_t flags, TDesC8& text) const;

    // The first child element of that name (the first child element for an empty name), or null.
    static tinyxml2::XMLElement* FindChildElement(tinyxml2::XMLElement* parent, const TDesC8& name);
    // Unlinks the element from its parent and frees it.
    static void DeleteElement(tinyxml2::XMLElement* element);

protected:
    // Restores the current element when a nested read ends, also by exception.
    class CurrentGuard {
    public:
        explicit CurrentGuard(BaseCursor& cursor) noexcept : m_Cursor(cursor), m_Saved(cursor.m_Current) {}
        ~CurrentGuard() { m_Cursor.m_Current = m_Saved; }
        CurrentGuard(const CurrentGuard&) = delete;
        CurrentGuard& operator=(const CurrentGuard&) = delete;

    private:
        BaseCursor& m_Cursor;
        tinyxml2::XMLElement* m_Saved;
    };

    void ReadNode(ISerializator::Node& node) const;
    void ReadEnum(const ISerializator::Member<ISerializator::EnumValue>& member) const;
    void ReadView(const ISerializator::Member<TDesC8>& member) const;
    void ReadVariant(const ISerializator::Member<variant>& member) const;
    void ReadGroup(ISerializator& self, const ISerializator::Member<>& member, ISerializable& object);
    void ReadSharedGroup(ISerializator& self, const ISerializator::Member<>& member,
                         ISerializator::ObjectHolder& holder);
    void ReadArray(ISerializator& self, const ISerializator::Member<>& member, IContainerIO& container,
                   bool consume);
    void QueueReference(const ISerializator::Member<>& member, const ISerializator::Reference& reference);

    struct DeferredReference {
        CStringA id;
        void* target;
        ISerializator::Reference::AssignFunction assign;
    };

    tinyxml2::XMLElement* m_Current;
    XmlReaderBase& m_Reader;
    IIdToReferenced* m_Ids;
    IObjectsFactory* m_Factory;
    IVariantSerializator* m_Variants;
    std::vector<DeferredReference> m_Deferred;
    TDesC8 m_Suffix;
};

// The reader's ISerializator. S turns a found text into a member value
// (DefaultConvertStrategy: the text forms); the scene loader brings its own.
template <class S>
class Cursor : public SerializatorForBasicTypes<Cursor<S>>, public BaseCursor {
public:
    using Base = SerializatorForBasicTypes<Cursor<S>>;
    using EnumValue = ISerializator::EnumValue;
    using Node = ISerializator::Node;
    using ObjectHolder = ISerializator::ObjectHolder;
    using Reference = ISerializator::Reference;
    template <class T = void>
    using Member = ISerializator::Member<T>;

    Cursor(XmlReaderBase& reader, tinyxml2::XMLElement* root, S strategy = S())
        : BaseCursor(reader, root), m_Strategy(strategy) {}

    // Basic values: found texts go through the strategy.
    template <class V>
    void ProcessValue(const Member<V>& member, V&) {
        TDesC8 text;
        if (FindValueText(member.name, member.flags, text)) m_Strategy.Convert(member, text);
    }

    // A string-mapped member reads as a shared group through its holder.
    void Process(const Member<IStringMappedObject>& member) override {
        ObjectHolder holder = MakeObjectHolder(*member.value);
        this->ProcessSharedGroup(ISerializator::Untyped(member), holder);
    }
    void Process(Node& node) override { ReadNode(node); }
    void Process(const Member<EnumValue>& member) override { ReadEnum(member); }
    void Process(const Member<TDesC8>& member) override { ReadView(member); }
    void Process(const Member<Functor>&) override {}
    void Process(const Member<variant>& member) override { ReadVariant(member); }
    void ProcessGroup(const Member<>& member, ISerializable& object) override { ReadGroup(*this, member, object); }
    void ProcessSharedGroup(const Member<>& member, ObjectHolder& holder) override {
        ReadSharedGroup(*this, member, holder);
    }
    void ProcessArray(const Member<>& member, IContainerIO& container) override {
        ReadArray(*this, member, container, true);
    }
    void ProcessArrayInPlace(const Member<>& member, IContainerIO& container) override {
        ReadArray(*this, member, container, false);
    }
    void SetPendingAttribute(const TDesC8&, const TDesC8&) override {}
    void ProcessReference(const Member<>& member, Reference& reference) override {
        QueueReference(member, reference);
    }

    using Base::Process;

protected:
    S m_Strategy;
};

}  // namespace private_xml_reader
}  // namespace mirel::tm
