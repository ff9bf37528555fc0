/*
 * Holds vertex bytes, indices and vertex element lists in plain memory, and translates element
 * type and usage codes to and from the texts that serialization uses. Two constant tables, indexed
 * by code, back the lookups. Serialization of an element goes through them by function pointer,
 * and the stride and stream count of a declaration are worked out from its element list. Both
 * buffer classes fill their storage through the same clamping helper, which cuts a write down to
 * what fits, while a lock hands out a pointer straight into that storage.
 */
#include "Graphics/GeoBuffers.h"

#include "Core/Logger.h"
#include "Serialization/StdContainers.h"

#include <algorithm>
#include <cstring>

namespace mirel::tm {

namespace {

// The position of a row is the code itself, so rows can't be reordered or removed without changing
// what stored codes mean.
struct TypeRow {
    TDesC8 text;
    int32_t size;
};

// Indexed by code; 13 and 14 have no text.
constexpr TypeRow kTypes[] = {
    {"float1", 4}, {"float2", 8},  {"float3", 12}, {"float4", 16},   {"color", 4},     {"ubyte4", 4},
    {"short2", 4}, {"short4", 8},  {"ubyte4n", 4}, {"short2n", 4},   {"short4n", 8},   {"ushort2n", 4},
    {"ushort4n", 8}, {"", 0},      {"", 0},        {"float16_2", 4}, {"float16_4", 8},
};
// Taken from the table, so the range checks follow when a row is added.
constexpr int32_t kTypeCount = int32_t(std::size(kTypes));

// Indexed by code.
constexpr TDesC8 kUsages[] = {"position", "blendweight", "blendindices", "normal",   "psize",
                              "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                              "color",    "fog",         "depth",        "sample"};
constexpr int32_t kUsageCount = int32_t(std::size(kUsages));

}  // namespace

// Answers the highest stream index plus one, so gaps count: streams 0 and 2 give 3. An empty list
// gives 0.
int32_t CountStreams(const VertexElements& elements) {
    int32_t last = -1;
    for (const VertexElementDeclaration& element : elements) last = std::max(last, element.Stream);
    return last + 1;
}

// Clamps a write to a buffer of `size` bytes: offset 12 and length 8 in 16 bytes give 4. The early
// tests leave offset below size, so the subtraction stays positive.
int32_t BytesThatFit(const void* data, int32_t offset, int32_t length, int32_t size) {
    if (!data || offset < 0 || length <= 0 || offset >= size) return 0;
    return std::min(length, size - offset);
}

// Codes outside the table give empty text, just as 13 and 14 do.
TDesC8 VertexElementTypeToText(int32_t value) {
    return value >= 0 && value < kTypeCount ? kTypes[value].text : TDesC8();
}

int32_t VertexElementTypeFromText(const TDesC8& text) {
    // Without this test empty text would match row 13, whose text is empty too.
    if (!text.IsEmpty())
        for (int32_t code = 0; code < kTypeCount; ++code)
            if (kTypes[code].text == text) return code;
    return VET_UNKNOWN;
}

// An unknown code has size 0 and so adds nothing to a stride.
int32_t VertexElementTypeSize(int32_t type) { return type >= 0 && type < kTypeCount ? kTypes[type].size : 0; }

TDesC8 VertexElementUsageToText(int32_t value) {
    return value >= 0 && value < kUsageCount ? kUsages[value] : TDesC8();
}

// Text that matches no row, empty text included, reads as position; there is no separate unknown
// value as there is for types.
int32_t VertexElementUsageFromText(const TDesC8& text) {
    for (int32_t code = 0; code < kUsageCount; ++code)
        if (kUsages[code] == text) return code;
    return VEU_POSITION;
}

// Type and Usage go out as text and come back through the table lookups; the other members are
// plain numbers.
void VertexElementDeclaration::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Stream", Stream, MemberFlags::Attribute));
    serializator.Process(MakeMember("Offset", Offset, MemberFlags::Attribute));
    serializator.Process(MakeEnumMember("Type", Type, &VertexElementTypeToText, &VertexElementTypeFromText,
                                        MemberFlags::Attribute));
    serializator.Process(MakeEnumMember("Usage", Usage, &VertexElementUsageToText, &VertexElementUsageFromText,
                                        MemberFlags::Attribute));
    serializator.Process(MakeMember("UsageIndex", UsageIndex, MemberFlags::Attribute));
}

const VertexElements& PositionNormalElements() {
    // The normal starts at 12, right after the three floats of the position. The list is built on
    // the first call and shared by later ones.
    static const VertexElements elements = {{0, 0, VET_FLOAT3, VEU_POSITION, 0}, {0, 12, VET_FLOAT3, VEU_NORMAL, 1}};
    return elements;
}

const VertexElements& PositionNormalTexcoordElements() {
    // Offsets are running sums of the sizes before them: 12, then 12 + 12 = 24. The vertex takes
    // 32 bytes.
    static const VertexElements elements = {{0, 0, VET_FLOAT3, VEU_POSITION, 0},
                                            {0, 12, VET_FLOAT3, VEU_NORMAL, 1},
                                            {0, 24, VET_FLOAT2, VEU_TEXCOORD, 2}};
    return elements;
}

const VertexElements& PositionTexcoordElements() {
    static const VertexElements elements = {{0, 0, VET_FLOAT3, VEU_POSITION, 0},
                                            {0, 12, VET_FLOAT2, VEU_TEXCOORD, 1}};
    return elements;
}

VertexBuffer::~VertexBuffer() = default;
// The base class answers null, so callers must test the result before using it.
AbsoluteVertexBuffer* VertexBuffer::AsAbsolute() { return nullptr; }
IndexBuffer::~IndexBuffer() = default;
AbsoluteIndexBuffer* IndexBuffer::AsAbsolute() { return nullptr; }
VertexDeclaration::~VertexDeclaration() = default;
AbsoluteVertexDeclaration* VertexDeclaration::AsAbsolute() { return nullptr; }

// ---- AbsoluteVertexBuffer ----

AbsoluteVertexBuffer::AbsoluteVertexBuffer(int32_t size) : m_Buffer(size_t(std::max(size, 0))) {}
AbsoluteVertexBuffer::~AbsoluteVertexBuffer() = default;

TDesC8 AbsoluteVertexBuffer::GetClassName() const { return "AbsoluteVertexBuffer"; }
const TypeDesc* AbsoluteVertexBuffer::GetType() const { return TypeOf<AbsoluteVertexBuffer>(); }

void AbsoluteVertexBuffer::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Buffer", m_Buffer, MemberFlags::Attribute));
}

// Answers the bytes really copied, which may be fewer than `length`, and 0 when nothing fits or
// data is null.
int32_t AbsoluteVertexBuffer::Write(const void* data, int32_t offset, int32_t length) {
    const int32_t count = BytesThatFit(data, offset, length, GetSize());
    if (count > 0) std::memcpy(m_Buffer.data() + offset, data, size_t(count));
    return count;
}

// Only the offset is checked; the other two arguments are ignored. An offset equal to the size
// passes and gives the end pointer, which must not be dereferenced.
void* AbsoluteVertexBuffer::Lock(int32_t offset, int32_t, int32_t) {
    if (offset < 0 || offset > GetSize()) {
        TMLOG(LogWarning, "AbsoluteVertexBuffer::Lock: offset ", offset, " outside the ", GetSize(), " bytes");
        return nullptr;
    }
    return m_Buffer.data() + offset;
}

// ---- AbsoluteIndexBuffer ----

AbsoluteIndexBuffer::AbsoluteIndexBuffer(int32_t count) : m_Buffer(size_t(std::max(count, 0))) {}
AbsoluteIndexBuffer::~AbsoluteIndexBuffer() = default;

TDesC8 AbsoluteIndexBuffer::GetClassName() const { return "AbsoluteIndexBuffer"; }
const TypeDesc* AbsoluteIndexBuffer::GetType() const { return TypeOf<AbsoluteIndexBuffer>(); }

void AbsoluteIndexBuffer::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Buffer", m_Buffer, MemberFlags::Attribute));
}

// Offset and length count bytes here, hence the cast before adding; in Lock the offset counts
// whole indices.
int32_t AbsoluteIndexBuffer::Write(const void* data, int32_t offset, int32_t length) {
    const int32_t count = BytesThatFit(data, offset, length, GetSize());
    if (count > 0) std::memcpy(reinterpret_cast<uint8_t*>(m_Buffer.data()) + offset, data, size_t(count));
    return count;
}

void* AbsoluteIndexBuffer::Lock(int32_t offset, int32_t, int32_t) {
    if (offset < 0 || size_t(offset) > m_Buffer.size()) {
        TMLOG(LogWarning, "AbsoluteIndexBuffer::Lock: offset ", offset, " outside the ", int32_t(m_Buffer.size()),
              " indices");
        return nullptr;
    }
    return m_Buffer.data() + offset;
}

// ---- AbsoluteVertexDeclaration ----

AbsoluteVertexDeclaration::~AbsoluteVertexDeclaration() = default;

TDesC8 AbsoluteVertexDeclaration::GetClassName() const { return "AbsoluteVertexDeclaration"; }
const TypeDesc* AbsoluteVertexDeclaration::GetType() const { return TypeOf<AbsoluteVertexDeclaration>(); }

void AbsoluteVertexDeclaration::Serialize(ISerializator& serializator) {
    ISerializator::StdContainer<VertexElements> list(m_Elements);
    serializator.ProcessArray(MakeDescriptor("Declarations", 0, "Decl"), list);
}

int32_t AbsoluteVertexDeclaration::GetStreamCount() { return CountStreams(m_Elements); }

// Sums element sizes and does not look at offsets: float3 plus float2 in one stream give 12 + 8 =
// 20. A stream without elements gives 0.
int32_t AbsoluteVertexDeclaration::GetStride(int32_t stream) {
    int32_t stride = 0;
    for (const VertexElementDeclaration& element : m_Elements)
        if (element.Stream == stream) stride += VertexElementTypeSize(element.Type);
    return stride;
}

}  // namespace mirel::tm
