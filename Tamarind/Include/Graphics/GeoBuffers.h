#pragma once
// The buffers a mesh draws from: vertex buffers (bytes), index buffers
// (unsigned 16-bit indices) and vertex declarations (the attribute layout of a
// vertex). Every renderer implements the three interfaces; the Absolute
// classes are the CPU-side ones that live in memory and in scene files:
//
//     tm::shared_ptr<tm::AbsoluteVertexBuffer> vertices(new tm::AbsoluteVertexBuffer(4 * 20));
//     vertices->Write(data, 0, 80);               // never grows: copies what fits
//     tm::shared_ptr<tm::VertexDeclaration> layout(new tm::AbsoluteVertexDeclaration(tm::PositionTexcoordElements()));
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class Renderer;
class VertexDeclaration;

// Element type codes (`Type`); their sizes are what a stride adds.
enum VertexElementType : int32_t {
    VET_FLOAT1 = 0, VET_FLOAT2 = 1, VET_FLOAT3 = 2, VET_FLOAT4 = 3, VET_COLOR = 4, VET_UBYTE4 = 5,
    VET_SHORT2 = 6, VET_SHORT4 = 7, VET_UBYTE4N = 8, VET_SHORT2N = 9, VET_SHORT4N = 10, VET_USHORT2N = 11,
    VET_USHORT4N = 12, VET_FLOAT16_2 = 15, VET_FLOAT16_4 = 16,
    VET_UNKNOWN = 17,  // what a text outside the table reads as
};

// Usage codes (`Usage`).
enum VertexElementUsage : int32_t {
    VEU_POSITION = 0, VEU_BLENDWEIGHT = 1, VEU_BLENDINDICES = 2, VEU_NORMAL = 3, VEU_PSIZE = 4,
    VEU_TEXCOORD = 5, VEU_TANGENT = 6, VEU_BINORMAL = 7, VEU_TESSFACTOR = 8, VEU_POSITIONT = 9,
    VEU_COLOR = 10, VEU_FOG = 11, VEU_DEPTH = 12, VEU_SAMPLE = 13,
};

// Element types: 0 "float1" ... 16 "float16_4"; a code without text (13, 14,
// others) is written "", a text outside the table reads as 17.
TDesC8 VertexElementTypeToText(int32_t value);
int32_t VertexElementTypeFromText(const TDesC8& text);
// Bytes of one element of that type; 0 for 13, 14 and codes outside 0 to 16.
int32_t VertexElementTypeSize(int32_t type);

// Usages: 0 "position" ... 13 "sample"; another code is written "", a text
// outside the table reads as 0.
TDesC8 VertexElementUsageToText(int32_t value);
int32_t VertexElementUsageFromText(const TDesC8& text);

// One vertex attribute. In XML all five keys are attributes, Type and Usage as text.
struct VertexElementDeclaration {
    int32_t Stream = 0;      // stream number
    int32_t Offset = 0;      // byte offset inside the vertex
    int32_t Type = VET_FLOAT3;
    int32_t Usage = VEU_POSITION;
    int32_t UsageIndex = 0;  // the shader attribute it feeds

    void Serialize(ISerializator& serializator);
    friend bool operator==(const VertexElementDeclaration&, const VertexElementDeclaration&) = default;
};
TM_TYPE_NAME("struct tm::VertexElementDeclaration", VertexElementDeclaration)

using VertexElements = std::vector<VertexElementDeclaration>;

// One more than the largest Stream among the elements; 0 when empty.
int32_t CountStreams(const VertexElements& elements);

// How many of `length` bytes a buffer write copies to `offset` in `size`
// bytes: what fits; nothing at or after the end, for a negative offset or
// length, or without data.
int32_t BytesThatFit(const void* data, int32_t offset, int32_t length, int32_t size);

// The builders' element lists (stream 0).
// position float3, normal float3 (usage index 1): stride 24.
const VertexElements& PositionNormalElements();
// position float3, normal float3 (1), texcoord float2 (2): stride 32.
const VertexElements& PositionNormalTexcoordElements();
// position float3, texcoord float2 (1): stride 20.
const VertexElements& PositionTexcoordElements();

class AbsoluteVertexBuffer;
class AbsoluteIndexBuffer;
class AbsoluteVertexDeclaration;

class VertexBuffer : public Referenced, public ISerializable {
public:
    ~VertexBuffer() override;

    // Bytes of data.
    virtual int32_t GetSize() = 0;
    // Copies bytes at a byte offset; returns how many were copied.
    virtual int32_t Write(const void* data, int32_t offset, int32_t length) = 0;
    // Writable data at the byte offset (access 0 and 2 write), or null.
    virtual void* Lock(int32_t offset, int32_t length, int32_t access) = 0;
    virtual void Unlock() = 0;
    // Makes the buffer current for drawing: the elements of `stream` in
    // `declaration` (may be null) read from it with that stride.
    virtual void Bind(Renderer& renderer, int32_t stride, VertexDeclaration* declaration, int32_t stream) = 0;
    // The CPU-side buffer (itself), or null.
    virtual AbsoluteVertexBuffer* AsAbsolute();
};
TM_TYPE_NAME("class tm::VertexBuffer", VertexBuffer)

class IndexBuffer : public Referenced, public ISerializable {
public:
    ~IndexBuffer() override;

    virtual int32_t GetSize() = 0;
    virtual int32_t Write(const void* data, int32_t offset, int32_t length) = 0;
    virtual void* Lock(int32_t offset, int32_t length, int32_t access) = 0;
    virtual void Unlock() = 0;
    virtual void Bind(Renderer& renderer) = 0;
    virtual AbsoluteIndexBuffer* AsAbsolute();
};
TM_TYPE_NAME("class tm::IndexBuffer", IndexBuffer)

class VertexDeclaration : public Referenced, public ISerializable {
public:
    ~VertexDeclaration() override;

    // Called by a draw before the streams are bound.
    virtual void Apply(Renderer& renderer) = 0;
    // One more than the largest Stream among the elements; 0 when empty.
    virtual int32_t GetStreamCount() = 0;
    // Bytes per vertex of the elements of `stream`.
    virtual int32_t GetStride(int32_t stream) = 0;
    // Replaces `out` with the element list.
    virtual void GetElements(VertexElements& out) = 0;
    virtual AbsoluteVertexDeclaration* AsAbsolute();
};
TM_TYPE_NAME("class tm::VertexDeclaration", VertexDeclaration)

// A byte vector; class name "AbsoluteVertexBuffer", key "Buffer".
class AbsoluteVertexBuffer : public VertexBuffer {
public:
    explicit AbsoluteVertexBuffer(int32_t size = 0);
    ~AbsoluteVertexBuffer() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    int32_t GetSize() override { return int32_t(m_Buffer.size()); }
    // Nothing at or after the end; past it, what fits.
    int32_t Write(const void* data, int32_t offset, int32_t length) override;
    // The data start plus `offset` bytes; null (logged) outside the data.
    void* Lock(int32_t offset, int32_t length, int32_t access) override;
    void Unlock() override {}
    void Bind(Renderer&, int32_t, VertexDeclaration*, int32_t) override {}
    AbsoluteVertexBuffer* AsAbsolute() override { return this; }

    std::vector<uint8_t> m_Buffer;
};
TM_TYPE_NAME("class tm::AbsoluteVertexBuffer", AbsoluteVertexBuffer)

// A vector of 16-bit indices; class name "AbsoluteIndexBuffer", key "Buffer".
// Offsets and lengths of Write count bytes, the offset of Lock indices.
class AbsoluteIndexBuffer : public IndexBuffer {
public:
    explicit AbsoluteIndexBuffer(int32_t count = 0);
    ~AbsoluteIndexBuffer() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    int32_t GetSize() override { return int32_t(m_Buffer.size() * 2); }
    int32_t Write(const void* data, int32_t offset, int32_t length) override;
    void* Lock(int32_t offset, int32_t length, int32_t access) override;
    void Unlock() override {}
    void Bind(Renderer&) override {}
    AbsoluteIndexBuffer* AsAbsolute() override { return this; }

    std::vector<uint16_t> m_Buffer;
};
TM_TYPE_NAME("class tm::AbsoluteIndexBuffer", AbsoluteIndexBuffer)

// An element list; class name "AbsoluteVertexDeclaration", the list
// "Declarations" with items "Decl".
class AbsoluteVertexDeclaration : public VertexDeclaration {
public:
    AbsoluteVertexDeclaration() = default;
    explicit AbsoluteVertexDeclaration(const VertexElements& elements) : m_Elements(elements) {}
    ~AbsoluteVertexDeclaration() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    void Apply(Renderer&) override {}
    int32_t GetStreamCount() override;
    int32_t GetStride(int32_t stream) override;
    void GetElements(VertexElements& out) override { out = m_Elements; }
    AbsoluteVertexDeclaration* AsAbsolute() override { return this; }

    VertexElements m_Elements;
};
TM_TYPE_NAME("class tm::AbsoluteVertexDeclaration", AbsoluteVertexDeclaration)

}  // namespace mirel::tm
