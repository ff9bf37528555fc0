/*
 * Fills an object graph from a block of little-endian bytes held in memory. The stream carries no
 * member names or type tags, so the order of Process calls in each class's Serialize is the
 * format, and a member read out of turn shifts everything behind it. Read creates a Cursor, lets
 * the root pull its members through it and then resolves references, which may point to objects
 * that come later. Shared objects carry ids, so a repeated one is read once and handed out again.
 * Broken data ends in Fail, which throws with the offset.
 */
#include "Serialization/BinaryReader.h"

#include "Core/Exception.h"
#include "Core/Variant.h"
#include "FIO/VFS.h"
#include "Serialization/VariantSerializator.h"

#include <bit>
#include <cstring>
#include <map>
#include <vector>

namespace mirel::tm {

// The wire form is the little-endian memory form of these types.
static_assert(std::endian::native == std::endian::little, "the binary form is read as it lies in memory");
// The readers below copy sizeof(Type) bytes, so padding or a changed member in one of these types
// would break the format.
static_assert(sizeof(Color) == 4 && sizeof(UtcTime) == 8);
static_assert(sizeof(TVec2<float>) == 8 && sizeof(TVec2<int32_t>) == 8);
static_assert(sizeof(TVec3<float>) == 12 && sizeof(TVec3<int32_t>) == 12);
static_assert(sizeof(TVec4<float>) == 16 && sizeof(TVec4<int32_t>) == 16 && sizeof(TQuat<float>) == 16);
static_assert(sizeof(TBox2D<float>) == 16 && sizeof(TBox2D<int32_t>) == 16);
static_assert(sizeof(TBox3D<float>) == 24 && sizeof(TBox3D<int32_t>) == 24 && sizeof(TScale<float>) == 24);
static_assert(sizeof(TMatrix4<float>) == 64);

BinaryReader::BinaryReader(const shared_ptr<FileInMemory>& file, IObjectsFactory& factory,
                           IVariantSerializator* variants)
    : m_File(file), m_Factory(&factory), m_Variants(variants) {
    if (m_File) {
        m_Size = m_File->GetSize();
        m_Data = m_Size ? m_File->GetData() : nullptr;
        // Keeps size and pointer in step: with no data the size is 0, and Read returns before a
        // cursor is made.
        if (!m_Data) m_Size = 0;
    }
}

BinaryReader::~BinaryReader() = default;

void BinaryReader::Find(shared_ptr<Referenced>& object, const TDesC8&) { object = nullptr; }

void BinaryReader::Read(ISerializable& root) {
    if (m_Size == 0) return;
    Cursor cursor(*this);
    root.Serialize(cursor);
    // Must come after the whole graph is read, when all ids are known. If Serialize throws, the
    // deferred references are not assigned at all.
    cursor.ResolveReferences();
}

// ---- Cursor ----

struct BinaryReader::Cursor::State {
    // `target` is a raw address kept until the end of the read, so the object that holds the
    // reference must neither move nor die before then.
    struct DeferredReference {
        uint32_t id;
        void* target;
        Reference::AssignFunction assign;
    };

    BinaryReader* reader;
    const uint8_t* begin;
    const uint8_t* position;
    const uint8_t* end;
    int32_t depth = 0;
    std::vector<DeferredReference> deferred;
    // Holds the objects by shared_ptr, which keeps them alive until references are resolved.
    std::map<uint32_t, shared_ptr<Referenced>> objects;

    // Relies on `position` never passing `end`; the readers check the length before they advance.
    uint32_t Left() const { return uint32_t(end - position); }
};

// Counts one level of nested arrays or objects while it lives.
class BinaryReader::Cursor::Nesting {
public:
    explicit Nesting(Cursor& cursor) : m_State(*cursor.m_State) {
        if (++m_State.depth > kMaxDepth) {
            // Undone by hand, because the destructor does not run for an object whose constructor
            // throws.
            --m_State.depth;
            cursor.Fail("objects nested too deep");
        }
    }
    ~Nesting() { --m_State.depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    State& m_State;
};

BinaryReader::Cursor::Cursor(BinaryReader& reader) : m_State(new State) {
    m_State->reader = &reader;
    m_State->begin = reader.GetData();
    m_State->position = m_State->begin;
    m_State->end = m_State->begin + reader.GetSize();
}

BinaryReader::Cursor::~Cursor() = default;

uint32_t BinaryReader::Cursor::GetOffset() const noexcept { return uint32_t(m_State->position - m_State->begin); }

void BinaryReader::Cursor::Fail(const char* what) const {
    tm_private::ThrowCheck(__FILE__, __LINE__, __func__,
                           tm_private::JoinParts("TMCHECKM: BinaryReader: ", what, " at offset ", GetOffset()));
}

void BinaryReader::Cursor::ReadBytes(void* out, uint32_t count) {
    // Compares with what is left instead of adding to the position, which a huge count could push
    // past the end.
    if (count > m_State->Left()) Fail("data ends inside a value");
    // An empty vector may hand in a null pointer, which memcpy must not get even for zero bytes.
    if (count) std::memcpy(out, m_State->position, count);
    m_State->position += count;
}

uint32_t BinaryReader::Cursor::ReadUInt32() {
    uint32_t value = 0;
    ReadBytes(&value, sizeof value);
    return value;
}

// A view of the bytes up to the NUL, which is skipped.
TDesC8 BinaryReader::Cursor::ReadString() {
    const void* nul = m_State->Left() ? std::memchr(m_State->position, 0, m_State->Left()) : nullptr;
    if (!nul) Fail("data ends inside a string");
    const char* text = reinterpret_cast<const char*>(m_State->position);
    const int32_t length = int32_t(static_cast<const uint8_t*>(nul) - m_State->position);
    // The extra 1 steps over the NUL: "ab" has length 2 and moves the position by 3.
    m_State->position += length + 1;
    return TDesC8(text, length);
}

#define TM_READ_MEMORY_FORM(Type) \
    void BinaryReader::Cursor::ReadValue(Type& value) { ReadBytes(&value, sizeof(Type)); }
TM_READ_MEMORY_FORM(UtcTime)
TM_READ_MEMORY_FORM(TMatrix4<float>)
TM_READ_MEMORY_FORM(TScale<float>)
TM_READ_MEMORY_FORM(TQuat<float>)
TM_READ_MEMORY_FORM(TBox3D<int32_t>)
TM_READ_MEMORY_FORM(TBox2D<int32_t>)
TM_READ_MEMORY_FORM(TVec4<int32_t>)
TM_READ_MEMORY_FORM(TVec3<int32_t>)
TM_READ_MEMORY_FORM(TVec2<int32_t>)
TM_READ_MEMORY_FORM(TBox3D<float>)
TM_READ_MEMORY_FORM(TBox2D<float>)
TM_READ_MEMORY_FORM(TVec4<float>)
TM_READ_MEMORY_FORM(TVec3<float>)
TM_READ_MEMORY_FORM(TVec2<float>)
TM_READ_MEMORY_FORM(Color)
TM_READ_MEMORY_FORM(float)
TM_READ_MEMORY_FORM(int64_t)
TM_READ_MEMORY_FORM(uint64_t)
TM_READ_MEMORY_FORM(int32_t)
TM_READ_MEMORY_FORM(uint32_t)
#undef TM_READ_MEMORY_FORM

void BinaryReader::Cursor::ReadValue(std::vector<uint16_t>& value) {
    const uint32_t count = ReadUInt32();
    // Checked before the resize, so a damaged count cannot claim a huge block. The product is
    // taken in 64 bits: in 32 bits 0x80000001 * 2 would wrap to 2 and pass.
    if (uint64_t(count) * sizeof(uint16_t) > m_State->Left()) Fail("vector longer than the data");
    value.resize(count);
    ReadBytes(value.data(), count * uint32_t(sizeof(uint16_t)));
}

void BinaryReader::Cursor::ReadValue(std::vector<uint8_t>& value) {
    const uint32_t count = ReadUInt32();
    if (count > m_State->Left()) Fail("vector longer than the data");
    value.resize(count);
    ReadBytes(value.data(), count);
}

void BinaryReader::Cursor::ReadValue(CString& value) { value = CString::FromUtf8(ReadString()); }
void BinaryReader::Cursor::ReadValue(CStringA& value) { value = CStringA(ReadString()); }

void BinaryReader::Cursor::Process(Node& node) {
    // Both strings are read even if the caller wants neither, since the position has to move past
    // them.
    const TDesC8 name = ReadString();
    const TDesC8 text = ReadString();
    if (node.name) *node.name = CStringA(name);
    if (node.text) *node.text = CStringA(text);
}

void BinaryReader::Cursor::Process(const Member<EnumValue>& member) {
    // Enums are stored as numbers here; the text functions of the member are not used.
    int32_t value = 0;
    ReadValue(value);
    *member.value = EnumValue(value);
}

void BinaryReader::Cursor::Process(const Member<variant>& member) {
    // Taken from the stream even without a variant serializer; the member then keeps its value.
    const TDesC8 text = ReadString();
    if (IVariantSerializator* variants = m_State->reader->GetVariants())
        *member.value = variants->Load(text, m_State->reader);
}

// A group has no header of its own: its members follow one another directly.
void BinaryReader::Cursor::ProcessGroup(const Member<>&, ISerializable& object) { object.Serialize(*this); }

void BinaryReader::Cursor::ProcessSharedGroup(const Member<>&, ObjectHolder& holder) {
    const uint32_t id = ReadUInt32();
    // Id 0 stands for no object and leaves the holder as it was.
    if (id == 0) return;
    auto known = m_State->objects.find(id);
    if (known != m_State->objects.end()) {
        holder.Assign(known->second);
        return;
    }

    shared_ptr<Referenced> object;
    TDesC8 className = "Unknown object name";
    if (holder.create) {
        // The holder knows the type, so the stream has no class name in this case; reading one
        // would eat into the members.
        object = holder.create(holder.target);
    } else {
        className = ReadString();
        m_State->reader->GetFactory().Create(object, className, holder.baseType);
    }
    // Its members follow in the stream: without the object they cannot be skipped.
    if (!object) {
        const TypeDesc* base = holder.baseType;
        const std::string what = tm_private::JoinParts("can't create object, base type: ",
                                                       base && base->name ? base->name : "unknown type",
                                                       " , object name: ", className);
        Fail(what.c_str());
    }

    // Done before the members are read, because `serialize` is given the holder and not the
    // object.
    holder.Assign(object);
    {
        Nesting nesting(*this);
        if (holder.serialize) holder.serialize(holder, *this);
    }
    // The id is known only from here on, after the members. Links back to an enclosing object can
    // use ProcessReference, whose ids are looked up at the end. Should an id occur twice, the
    // object finished last keeps it.
    m_State->objects.insert_or_assign(id, object);
}

void BinaryReader::Cursor::ProcessArray(const Member<>& member, IContainerIO& container) {
    const uint32_t count = ReadUInt32();
    // Every item takes at least one byte of the stream.
    if (count > m_State->Left()) Fail("item count beyond the data");
    Nesting nesting(*this);
    // Items have no names of their own and take over only the array's flags.
    const Member<> item{TDesC8(), TDesC8(), member.flags, nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < count; ++i) container.ReadAppend(*this, item);
}

void BinaryReader::Cursor::ProcessReference(const Member<>&, Reference& reference) {
    const uint32_t id = ReadUInt32();
    // Id 0 is not queued, so the target keeps the value it had.
    if (id) m_State->deferred.push_back(State::DeferredReference{id, reference.target, reference.assign});
}

void BinaryReader::Cursor::ResolveReferences() {
    std::vector<State::DeferredReference> deferred;
    deferred.swap(m_State->deferred);
    for (const State::DeferredReference& entry : deferred) {
        auto found = m_State->objects.find(entry.id);
        // An id that no object in the stream carried assigns null.
        entry.assign(entry.target, found == m_State->objects.end() ? nullptr : found->second.get());
    }
}

}  // namespace mirel::tm
