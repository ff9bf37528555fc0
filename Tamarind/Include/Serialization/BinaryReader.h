#pragma once
// The binary reader: fills a serializable object tree from the compact binary
// form of scenes, the member values in exactly the order the classes'
// Serialize methods name them. There are no names and no header; all numbers
// are little-endian:
//
//   int, unsigned int, float, Color, enumeration   4 bytes
//   64-bit integers, UtcTime                       8 bytes
//   vectors, quaternion, boxes, scale, matrix      their memory form (8 to 64 bytes)
//   CStringA, CString (UTF-8), variant (text form) the bytes and one NUL
//   node                                           two strings: name, text
//   byte / 16-bit vector                           u32 count, then the items
//   ProcessArray                                   u32 count, then the items
//   ProcessSharedGroup                             u32 id: 0 none; a new id is followed by the
//                                                  class name (unless the holder has `create`)
//                                                  and the object's members; a known id by nothing
//   ProcessReference                               u32 id, 0 none; resolved after the stream
//   ProcessGroup                                   the nested members, nothing of its own
//
// The stream carries no checks of its own, so the reader checks: every read
// stays inside the data, counts cannot exceed what is left, nesting is
// limited, and a class that cannot be created fails the load. Each failure
// throws a tm::Exception naming the offset.
//
//     tm::BinaryReader reader(fileSystem.OpenFileInMemory(path), factory, variantSerializator);
//     reader.Read(scene);

#include "Core/String.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <memory>

namespace mirel::tm {

class FileInMemory;
class IVariantSerializator;

class BinaryReader : public IIdToReferenced {
public:
    class Cursor;

    // Nested arrays and shared objects deeper than this fail the load.
    static constexpr int32_t kMaxDepth = 256;

    BinaryReader(const shared_ptr<FileInMemory>& file, IObjectsFactory& factory,
                 IVariantSerializator* variants = nullptr);
    ~BinaryReader() override;
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    // Ids inside variants resolve to nothing.
    void Find(shared_ptr<Referenced>& object, const TDesC8& id) override;

    // Reads the whole data into `root`, then resolves the references. An
    // empty (or missing) file reads nothing; data left after the root is ignored.
    void Read(ISerializable& root);

    const uint8_t* GetData() const noexcept { return m_Data; }
    uint32_t GetSize() const noexcept { return m_Size; }
    IObjectsFactory& GetFactory() const noexcept { return *m_Factory; }
    IVariantSerializator* GetVariants() const noexcept { return m_Variants; }

private:
    shared_ptr<FileInMemory> m_File;
    const uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
    IObjectsFactory* m_Factory;
    IVariantSerializator* m_Variants;
};

// The reader's ISerializator over the reader's data, from its start.
class BinaryReader::Cursor final : public SerializatorForBasicTypes<BinaryReader::Cursor> {
public:
    explicit Cursor(BinaryReader& reader);
    ~Cursor() override;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Hands each queued reference the object registered under its id (null
    // for an unknown id), in queue order.
    void ResolveReferences();
    // Bytes consumed so far.
    uint32_t GetOffset() const noexcept;

    template <class V>
    void ProcessValue(const Member<V>&, V& value) {
        ReadValue(value);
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
    void SetPendingAttribute(const TDesC8&, const TDesC8&) override {}
    void ProcessReference(const Member<>& member, Reference& reference) override;

    using SerializatorForBasicTypes<BinaryReader::Cursor>::Process;

private:
    struct State;
    class Nesting;

    // Fixed-size values: their memory form.
    void ReadValue(UtcTime& value);
    void ReadValue(TMatrix4<float>& value);
    void ReadValue(TScale<float>& value);
    void ReadValue(TQuat<float>& value);
    void ReadValue(TBox3D<int32_t>& value);
    void ReadValue(TBox2D<int32_t>& value);
    void ReadValue(TVec4<int32_t>& value);
    void ReadValue(TVec3<int32_t>& value);
    void ReadValue(TVec2<int32_t>& value);
    void ReadValue(TBox3D<float>& value);
    void ReadValue(TBox2D<float>& value);
    void ReadValue(TVec4<float>& value);
    void ReadValue(TVec3<float>& value);
    void ReadValue(TVec2<float>& value);
    void ReadValue(Color& value);
    void ReadValue(float& value);
    void ReadValue(int64_t& value);
    void ReadValue(uint64_t& value);
    void ReadValue(int32_t& value);
    void ReadValue(uint32_t& value);
    // Counted and NUL-terminated values.
    void ReadValue(std::vector<uint16_t>& value);
    void ReadValue(std::vector<uint8_t>& value);
    void ReadValue(CString& value);
    void ReadValue(CStringA& value);

    void ReadBytes(void* out, uint32_t count);
    uint32_t ReadUInt32();
    TDesC8 ReadString();
    [[noreturn]] void Fail(const char* what) const;

    std::unique_ptr<State> m_State;
};

}  // namespace mirel::tm
