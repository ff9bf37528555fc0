/*
 * Holds the geometry classes with their serialization and visitor dispatch, the builders of
 * ready-made meshes, and the step that moves CPU-side buffers to the renderer. Builders work out
 * exact vertex and index counts first, turn down shapes beyond 16-bit indices where the size can
 * vary, then write vertices in a fixed order on which the index formulas rely. Cylinder, cone,
 * sphere and quad fill a CpuMesh, whose Finish calls MakeMeshNative when there is a renderer. The
 * rounded rectangle and the curved screen need a renderer and write straight into its locked
 * buffers.
 */
#include "Graphics/Geo.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/Renderer.h"
#include "Serialization/StdContainers.h"

#include <cmath>
#include <cstring>
#include <span>

namespace mirel::tm {

namespace {

constexpr float kPi = 3.14159265358979323846f;

struct EnumText {
    int32_t value;
    TDesC8 text;
};

constexpr EnumText kImageAligns[] = {
    {0, "fill"},         {1, "left_top"},       {2, "center_top"},    {3, "right_top"},
    {4, "left_center"},  {5, "center_center"},  {6, "right_center"},  {7, "left_bottom"},
    {8, "center_bottom"}, {9, "right_bottom"},  {10, "aspect_in"},    {11, "aspect_out"}};
// Numbering starts at 1, so 0 has no text here.
constexpr EnumText kPrimitiveTypes[] = {{1, "PointList"},    {2, "LineList"},      {3, "LineStrip"},
                                        {4, "TriangleList"}, {5, "TriangleStrip"}, {6, "TriangleFan"}};

// A value missing from the table gives an empty text.
TDesC8 ToText(std::span<const EnumText> table, int32_t value) {
    for (const EnumText& entry : table)
        if (entry.value == value) return entry.text;
    return TDesC8();
}

int32_t FromText(std::span<const EnumText> table, const TDesC8& text, int32_t other) {
    for (const EnumText& entry : table)
        if (entry.text == text) return entry.value;
    return other;
}

}  // namespace

TDesC8 ImageAlignToText(int32_t value) { return ToText(kImageAligns, value); }
// Unknown text reads as 0, "fill".
int32_t ImageAlignFromText(const TDesC8& text) { return FromText(kImageAligns, text, 0); }

TDesC8 PrimitiveTypeToText(int32_t value) { return ToText(kPrimitiveTypes, value); }
// Unknown text reads as 4, "TriangleList".
int32_t PrimitiveTypeFromText(const TDesC8& text) { return FromText(kPrimitiveTypes, text, 4); }

// ---- Geometry classes ----

GeoVisitor::~GeoVisitor() = default;
// The defaults do nothing, so a visitor overrides only the kinds of geometry it cares about.
void GeoVisitor::VisitBillboard(Billboard&) {}
void GeoVisitor::VisitMesh(Mesh&) {}
void GeoVisitor::VisitGeo(Geo&) {}

Geo::~Geo() = default;

void Geo::Accept(GeoVisitor& visitor) { visitor.VisitGeo(*this); }

void Geo::SerializeBox(ISerializator& serializator) {
    // The minimum x alone marks a box as not set; such a box gets the NotWritten flag.
    const uint32_t flags = MemberFlags::Attribute | (m_Box.min.x == kBoxNotSet ? MemberFlags::NotWritten : 0u);
    serializator.Process(MakeMember("Box", m_Box, flags));
}

Billboard::~Billboard() = default;

TDesC8 Billboard::GetClassName() const { return "Billboard"; }
const TypeDesc* Billboard::GetType() const { return TypeOf<Billboard>(); }

void Billboard::Serialize(ISerializator& serializator) {
    SerializeBox(serializator);
    serializator.Process(
        MakeEnumMember("ImageAlign", m_ImageAlign, &ImageAlignToText, &ImageAlignFromText, MemberFlags::Attribute));
}

void Billboard::Accept(GeoVisitor& visitor) { visitor.VisitBillboard(*this); }

VertexStream::~VertexStream() = default;

TDesC8 VertexStream::GetClassName() const { return TDesC8(); }
const TypeDesc* VertexStream::GetType() const { return TypeOf<VertexStream>(); }

void VertexStream::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("SoV", m_SoV, MemberFlags::Attribute));
    serializator.Process(MakeMember("First", m_First, MemberFlags::Attribute));
    serializator.Process(MakeMember("Last", m_Last, MemberFlags::Attribute));
    // The class of the buffer comes from the tag; its name is empty when there is no buffer.
    ISerializator::SerializeObject(serializator, MakeMember("", m_Buffer, MemberFlags::ItemClassFromTag,
                                                            m_Buffer ? m_Buffer->GetClassName() : TDesC8()));
}

IndexStream::~IndexStream() = default;

TDesC8 IndexStream::GetClassName() const { return TDesC8(); }
const TypeDesc* IndexStream::GetType() const { return TypeOf<IndexStream>(); }

void IndexStream::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("First", m_First, MemberFlags::Attribute));
    serializator.Process(MakeMember("Number", m_Number, MemberFlags::Attribute));
    ISerializator::SerializeObject(serializator, MakeMember("", m_Buffer, MemberFlags::ItemClassFromTag,
                                                            m_Buffer ? m_Buffer->GetClassName() : TDesC8()));
}

Mesh::~Mesh() = default;

TDesC8 Mesh::GetClassName() const { return "Mesh"; }
const TypeDesc* Mesh::GetType() const { return TypeOf<Mesh>(); }

void Mesh::Serialize(ISerializator& serializator) {
    SerializeBox(serializator);
    serializator.Process(MakeEnumMember("PrimitiveType", m_PrimitiveType, &PrimitiveTypeToText,
                                        &PrimitiveTypeFromText, MemberFlags::Attribute));
    ISerializator::StdObjectsNoFactoryContainer<std::vector<shared_ptr<VertexStream>>> streams(m_Streams);
    serializator.ProcessArray(MakeDescriptor("Streams", 0, "Stream"), streams);
    ISerializator::SerializeObject(serializator, MakeMember("Indices", m_Indices),
                                   &ISerializator::CreateInstance<IndexStream>);
    ISerializator::SerializeObject(
        serializator, MakeMember("VertexDeclaration", m_VertexDeclaration, 0,
                                 m_VertexDeclaration ? m_VertexDeclaration->GetClassName() : TDesC8()));
}

void Mesh::Accept(GeoVisitor& visitor) { visitor.VisitMesh(*this); }

// ---- Builders ----

namespace {

float Sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

// Writes whole vertices, float by float in element-list order, into locked
// data; a vertex beyond the capacity is counted but not written.
class VertexWriter {
public:
    VertexWriter(void* data, int32_t capacity) : m_Data(static_cast<uint8_t*>(data)), m_Capacity(capacity) {}

    void Add(const TVec3<float>& position, const TVec3<float>& normal) {
        Put({position.x, position.y, position.z, normal.x, normal.y, normal.z});
    }
    void Add(const TVec3<float>& position, const TVec3<float>& normal, float u, float v) {
        Put({position.x, position.y, position.z, normal.x, normal.y, normal.z, u, v});
    }
    void Add(const TVec3<float>& position, float u, float v) { Put({position.x, position.y, position.z, u, v}); }

    int32_t Count() const { return m_Count; }

private:
    // Floats are packed without padding, so the stride of the buffer must match the Add used: 6
    // floats for 24 bytes, 8 for 32, 5 for 20.
    void Put(std::initializer_list<float> values) {
        // The count goes up even when the vertex is dropped, so a builder that writes too many
        // shows it in Count() without running past the buffer.
        if (m_Count++ >= m_Capacity) return;
        const size_t bytes = values.size() * sizeof(float);
        std::memcpy(m_Data + m_Offset, values.begin(), bytes);
        m_Offset += bytes;
    }

    uint8_t* m_Data;
    int32_t m_Capacity;
    int32_t m_Count = 0;
    size_t m_Offset = 0;
};

// The indices of a builder, checked against its count at the end.
class IndexList {
public:
    // The expected count only reserves memory; it is no limit.
    explicit IndexList(int32_t expected) { m_Indices.reserve(size_t(expected)); }
    void Add(int32_t a, int32_t b, int32_t c) {
        // The cast keeps the low 16 bits, so 65536 would turn into 0. Builders of variable size
        // call Addressable first to rule this out.
        m_Indices.push_back(uint16_t(a));
        m_Indices.push_back(uint16_t(b));
        m_Indices.push_back(uint16_t(c));
    }
    int32_t Count() const { return int32_t(m_Indices.size()); }
    const std::vector<uint16_t>& Indices() const { return m_Indices; }

private:
    std::vector<uint16_t> m_Indices;
};

// False (logged) when the vertex count is beyond what 16-bit indices address.
bool Addressable(const char* builder, int64_t vertices) {
    // The count is 64-bit so that callers can test it before computing the same number in 32 bits,
    // where it could overflow.
    if (vertices <= Mesh::kMaxVertices) return true;
    TMLOG(LogWarning, builder, ": ", vertices, " vertices, more than 16-bit indices address (", Mesh::kMaxVertices,
          ")");
    return false;
}

// A mesh with one vertex stream and an index stream of those counts.
shared_ptr<Mesh> NewMesh(int32_t stride, int32_t vertices, int32_t indices) {
    shared_ptr<Mesh> mesh(new Mesh());
    shared_ptr<VertexStream> stream(new VertexStream());
    stream->m_SoV = stride;
    stream->m_Last = vertices;
    mesh->m_Streams.push_back(stream);
    mesh->m_Indices.reset(new IndexStream());
    mesh->m_Indices->m_Number = indices;
    return mesh;
}

// The CPU-side buffers and declaration of a builder, filled by the caller,
// then attached to a mesh (and made native when there is a renderer).
struct CpuMesh {
    CpuMesh(const VertexElements& elements, int32_t stride, int32_t vertices, int32_t indices)
        : mesh(NewMesh(stride, vertices, indices)),
          vertexBuffer(new AbsoluteVertexBuffer(stride * vertices)),
          declaration(new AbsoluteVertexDeclaration(elements)),
          writer(vertexBuffer->m_Buffer.data(), vertices),
          indexList(indices) {}

    // Call it once, after all vertices and indices are added: the indices are copied here, and
    // later additions would not reach the mesh. A given declaration takes the place of the
    // builder's own.
    shared_ptr<Mesh> Finish(Renderer* renderer, const shared_ptr<VertexDeclaration>& given = nullptr) {
        mesh->m_Streams[0]->m_Buffer = vertexBuffer;
        shared_ptr<AbsoluteIndexBuffer> indexBuffer(new AbsoluteIndexBuffer());
        indexBuffer->m_Buffer = indexList.Indices();
        mesh->m_Indices->m_Buffer = indexBuffer;
        if (given)
            mesh->m_VertexDeclaration = given;
        else
            mesh->m_VertexDeclaration = declaration;
        if (renderer) MakeMeshNative(mesh, renderer);
        return mesh;
    }

    // Members are initialised in this order, and writer takes its pointer from vertexBuffer, so it
    // has to come after it.
    shared_ptr<Mesh> mesh;
    shared_ptr<AbsoluteVertexBuffer> vertexBuffer;
    shared_ptr<AbsoluteVertexDeclaration> declaration;
    // Points into the vertex buffer's storage, which must not be resized while vertices are
    // written.
    VertexWriter writer;
    IndexList indexList;
};

// The S directions 2 pi i / S about the x axis, shared by cone and cylinder.
class Circle {
public:
    explicit Circle(int32_t S) {
        m_Cos.reserve(size_t(S));
        m_Sin.reserve(size_t(S));
        for (int32_t i = 0; i < S; ++i) {
            // S must be at least 1, which the callers check. For S = 4 the angles are 0, 90, 180
            // and 270 degrees.
            const float s = 2.0f * kPi * float(i) / float(S);
            m_Cos.push_back(std::cos(s));
            m_Sin.push_back(std::sin(s));
        }
    }
    // (x, radius cos s_i, radius sin s_i); with x 0 and radius 1 the side normal.
    TVec3<float> Point(int32_t i, float x, float radius) const {
        return {x, radius * m_Cos[size_t(i)], radius * m_Sin[size_t(i)]};
    }

private:
    std::vector<float> m_Cos;
    std::vector<float> m_Sin;
};

// The side indices shared by cone and cylinder: the top fan around vertex 0,
// `bands` quads per column of `column` vertices, the bottom fan around the last vertex.
void AddRoundIndices(IndexList& indices, int32_t S, int32_t column, int32_t bands, int32_t V) {
    // Expects the front centre at 0, the front ring at 1 to S, then S side columns, the back ring
    // and the back centre at V - 1. That gives 6 * S * (bands + 1) indices. For S = 4 this fan is
    // 0 1 2, 0 2 3, 0 3 4, 0 4 1, the last closing the ring.
    for (int32_t i = 0; i < S; ++i) indices.Add(0, i + 1, i + 1 == S ? 1 : i + 2);
    for (int32_t i = 0; i < S; ++i) {
        // The last column joins the first. With S = 4 and column = 2, column 3 starts at p = 11
        // and its neighbour at q = 5, giving 11 5 12 and 12 5 6.
        const int32_t next = i + 1 == S ? 0 : i + 1;
        for (int32_t j = 0; j < bands; ++j) {
            const int32_t p = S + 1 + column * i + j;
            const int32_t q = S + 1 + column * next + j;
            indices.Add(p, q, p + 1);
            indices.Add(p + 1, q, q + 1);
        }
    }
    // Runs the ring backwards, so this cap is wound to face the other way from the first. For S =
    // 4 and V = 18 it starts with 17 16 15 and ends with 17 13 16.
    for (int32_t i = 0; i < S; ++i) indices.Add(V - 1, V - 2 - i, i + 1 == S ? V - 2 : V - 3 - i);
}

}  // namespace

shared_ptr<Mesh> CreateRoundedRect(int32_t n, float R, float T, float E, float a, float b, Renderer* renderer) {
    // A single point per corner would make angle() divide by n - 1 = 0.
    if (n < 2) {
        TMLOG(LogWarning, "CreateRoundedRect: needs at least 2 points per corner, got ", n);
        return nullptr;
    }
    if (!Addressable("CreateRoundedRect", 12 * int64_t(n) + 4)) return nullptr;
    if (!renderer) {
        TMLOG(LogWarning, "CreateRoundedRect: no renderer");
        return nullptr;
    }
    // The face takes 4 * (n + 1) vertices and the rim 8 * n. Indices are 12 * n + 12 for the
    // corners and edges of the face, 6 for its middle and 24 * n for the rim. For n = 2 that makes
    // 28 vertices and 90 indices.
    const int32_t nVert = 12 * n + 4;
    const int32_t nIdx = 36 * n + 18;
    constexpr int32_t kStride = 24;

    // 1. Mesh, streams, declaration and a locked vertex buffer from the renderer.
    shared_ptr<Mesh> mesh = NewMesh(kStride, nVert, nIdx);
    mesh->m_VertexDeclaration = renderer->CreateVertexDeclaration(PositionNormalElements());
    shared_ptr<VertexBuffer> vertexBuffer = renderer->CreateVertexBuffer(nVert * kStride, 0);
    mesh->m_Streams[0]->m_Buffer = vertexBuffer;
    void* data = vertexBuffer ? vertexBuffer->Lock(0, 0, 0) : nullptr;
    if (!data) {
        TMLOG(LogWarning, "CreateRoundedRect: the vertex buffer cannot be locked");
        return nullptr;
    }
    VertexWriter vertices(data, nVert);
    IndexList indices(nIdx);

    const auto centre = [&](int32_t q) {
        // Corners go round from (a, b) to (-a, b), (-a, -b) and (a, -b). Only the signs of the
        // cosine and sine at 45, 135, 225 and 315 degrees are used, so the centres are exact.
        const float m = (float(q) + 0.5f) * kPi / 2.0f;
        return TVec3<float>(Sign(std::cos(m)) * a, Sign(std::sin(m)) * b, 0.0f);
    };
    // Each corner spans a quarter turn with both ends included: for n = 3 and q = 1 the angles are
    // 90, 135 and 180 degrees.
    const auto angle = [&](int32_t q, int32_t i) { return (float(i) / float(n - 1) + float(q)) * kPi / 2.0f; };

    // 2. Face: per corner its centre and arc, joined to the next corner.
    const TVec3<float> up(0.0f, 0.0f, 1.0f);
    for (int32_t q = 0; q < 4; ++q) {
        const TVec3<float> C = centre(q);
        const int32_t base = vertices.Count();
        vertices.Add(C, up);
        for (int32_t i = 0; i < n; ++i) {
            const float t = angle(q, i);
            vertices.Add(C + TVec3<float>(R * std::cos(t), R * std::sin(t), 0.0f), up);
            // The centre sits at base and arc point i at base + i + 1, so from the second point on
            // each one closes a triangle of the fan with the point before it.
            if (i >= 1) indices.Add(base + i, base + i + 1, base);
        }
        // The last corner joins back to the first, whose centre is vertex 0 and first arc point
        // vertex 1. For n = 2, corner 0 uses 3 and 4, giving the edge triangles 0 2 4 and 0 4 3.
        const int32_t nextCentre = q == 3 ? 0 : base + n + 1;
        const int32_t nextFirst = q == 3 ? 1 : base + n + 2;
        indices.Add(base, base + n, nextFirst);
        indices.Add(base, nextFirst, nextCentre);
    }

    // 3. Centre.
    const int32_t k = n + 1;
    // The four corner centres are vertices 0, k, 2k and 3k; these two triangles fill the rectangle
    // between them. For n = 2 they are 9 0 3 and 3 6 9.
    indices.Add(3 * k, 0, k);
    indices.Add(k, 2 * k, 3 * k);

    // 4. Rim: inner and outer vertex pairs.
    const int32_t ringStart = 4 * (n + 1);
    // Brings the rim normals to unit length: E = 3 and T = 4 give 5, and parts of 0.6 and 0.8. E
    // and T must not both be 0, or the normals become NaN.
    const float Lr = std::sqrt(E * E + T * T);
    for (int32_t q = 0; q < 4; ++q) {
        const TVec3<float> C = centre(q);
        const int32_t base = vertices.Count();
        for (int32_t i = 0; i < n; ++i) {
            const float t = angle(q, i);
            const float c = std::cos(t), s = std::sin(t);
            const TVec3<float> normal(c * E / Lr, s * E / Lr, T / Lr);
            // The inner vertex repeats a face position because it needs the normal of the rim. Its
            // outer partner lies E further out and T lower.
            vertices.Add(C + TVec3<float>(R * c, R * s, 0.0f), normal);
            vertices.Add(TVec3<float>(C.x + (R + E) * c, C.y + (R + E) * s, -T), normal);
            if (i >= 1) {
                // Pair i starts at j, inner vertex first, so j - 2 and j - 1 are the pair before
                // it.
                const int32_t j = base + 2 * i;
                indices.Add(j - 2, j - 1, j + 1);
                indices.Add(j - 2, j + 1, j);
            }
        }
        const int32_t last = base + 2 * n;
        // The next corner's first pair follows directly after this corner's 2 * n vertices; the
        // last corner goes back to the start of the ring.
        const int32_t next = q == 3 ? ringStart : last;
        indices.Add(last - 2, last - 1, next + 1);
        indices.Add(last - 2, next + 1, next);
    }

    // 5. Exactly the counts the buffers were made for.
    const int32_t nv = vertices.Count();
    const int32_t ni = indices.Count();
    TMCHECKM(nv == nVert);
    TMCHECKM(ni == nIdx);

    // 6. The indices go to a renderer index buffer.
    vertexBuffer->Unlock();
    shared_ptr<IndexBuffer> indexBuffer = renderer->CreateIndexBuffer(nIdx * 2, 0);
    if (indexBuffer) indexBuffer->Write(indices.Indices().data(), 0, nIdx * 2);
    mesh->m_Indices->m_Buffer = indexBuffer;
    return mesh;
}

shared_ptr<Mesh> CreateCylinder(int32_t S, float L, float R, int32_t K, Renderer* renderer) {
    // Two rings are the least, since the side divides by K - 1.
    if (S < 1 || K < 2) {
        TMLOG(LogWarning, "CreateCylinder: needs segments >= 1 and rings >= 2, got ", S, " and ", K);
        return nullptr;
    }
    if (!Addressable("CreateCylinder", (int64_t(K) + 2) * S + 2)) return nullptr;
    // Two cap centres, two cap rings and S side columns of K vertices: S = 8 and K = 2 give 34
    // vertices and 96 indices.
    const int32_t V = (K + 2) * S + 2;
    CpuMesh cpu(PositionNormalTexcoordElements(), 32, V, 6 * S * K);
    VertexWriter& w = cpu.writer;

    const Circle circle(S);
    const TVec3<float> front(1.0f, 0.0f, 0.0f), back(-1.0f, 0.0f, 0.0f);
    // The writing order from here on is the one AddRoundIndices expects. The caps have rings of
    // their own because their normals point along the axis, while those of the side point away
    // from it.
    w.Add({L / 2.0f, 0.0f, 0.0f}, front, 0.0f, 0.0f);
    for (int32_t i = 0; i < S; ++i) w.Add(circle.Point(i, L / 2.0f, R), front, 0.0f, 0.0f);
    // Columns run from the front to the back: for L = 2 and K = 3 the vertices lie at x = 1, 0 and
    // -1.
    for (int32_t i = 0; i < S; ++i)
        for (int32_t j = 0; j < K; ++j)
            w.Add(circle.Point(i, L / 2.0f - (float(j) / float(K - 1)) * L, R), circle.Point(i, 0.0f, 1.0f), 0.0f,
                  0.0f);
    for (int32_t i = 0; i < S; ++i) w.Add(circle.Point(i, -L / 2.0f, R), back, 0.0f, 0.0f);
    w.Add({-L / 2.0f, 0.0f, 0.0f}, back, 0.0f, 0.0f);

    AddRoundIndices(cpu.indexList, S, K, K - 1, V);
    return cpu.Finish(renderer);
}

shared_ptr<Mesh> CreateCone(int32_t S, float L, float R, int32_t K, Renderer* renderer) {
    if (S < 1 || K < 1) {
        TMLOG(LogWarning, "CreateCone: needs segments >= 1 and rings >= 1, got ", S, " and ", K);
        return nullptr;
    }
    if (!Addressable("CreateCone", (int64_t(K) + 3) * S + 2)) return nullptr;
    // Each side column has K + 1 vertices, both ends included, so S = 8 and K = 1 give 34 vertices
    // and 96 indices.
    const int32_t V = (K + 3) * S + 2;
    CpuMesh cpu(PositionNormalTexcoordElements(), 32, V, 6 * S * (K + 1));
    VertexWriter& w = cpu.writer;

    const Circle circle(S);
    const TVec3<float> front(1.0f, 0.0f, 0.0f), back(-1.0f, 0.0f, 0.0f);
    w.Add({L, 0.0f, 0.0f}, front, 0.0f, 0.0f);
    // The front cap at the tip is a tiny disc, a thousandth of the base radius.
    for (int32_t i = 0; i < S; ++i) w.Add(circle.Point(i, L, 0.001f * R), front, 0.0f, 0.0f);
    for (int32_t i = 0; i < S; ++i)
        for (int32_t j = 0; j <= K; ++j) {
            const float f = float(j) / float(K);
            // The radius grows as x falls: L = 4, R = 2 and K = 2 give x = 4, 2, 0 with radii 0,
            // 1, 2. The normal is purely radial.
            w.Add(circle.Point(i, L - f * L, f * R), circle.Point(i, 0.0f, 1.0f), 0.0f, 0.0f);
        }
    for (int32_t i = 0; i < S; ++i) w.Add(circle.Point(i, 0.0f, R), back, 0.0f, 0.0f);
    w.Add({0.0f, 0.0f, 0.0f}, back, 0.0f, 0.0f);

    AddRoundIndices(cpu.indexList, S, K + 1, K, V);
    return cpu.Finish(renderer);
}

shared_ptr<Mesh> CreateSphere(int32_t S, float R, int32_t K, const shared_ptr<VertexDeclaration>& declaration,
                              Renderer* renderer) {
    // Three rows are the least: the two poles and one ring between them.
    if (S < 1 || K < 3) {
        TMLOG(LogWarning, "CreateSphere: needs segments >= 1 and rings >= 3, got ", S, " and ", K);
        return nullptr;
    }
    if (!Addressable("CreateSphere", (int64_t(S) + 1) * K)) return nullptr;
    // Each row has one vertex more than there are segments. It repeats the first position with u =
    // 0 where the first has u = 1, so the texture does not run backwards across the last segment.
    const int32_t w = S + 1;
    const int32_t V = w * K;
    // Each pole takes 3 * S indices and each of the K - 3 bands between rings 6 * S. S = 8 and K =
    // 5 make 45 vertices and 144 indices.
    CpuMesh cpu(PositionNormalTexcoordElements(), 32, V, (6 * K - 12) * S);
    VertexWriter& out = cpu.writer;

    for (int32_t k = 0; k < K; ++k) {
        // Rows go from the pole at +y to the one at -y: for K = 5 at 0, 45, 90, 135 and 180
        // degrees.
        const float phi = float(k) * kPi / float(K - 1);
        const float v = float(k) / float(K - 1);
        // Set directly rather than from phi, because the sine of a rounded pi is not exactly 0.
        // The vertices of the row differ only in u.
        if (k == 0 || k == K - 1) {
            // A pole: every vertex of the row at the same point.
            const float y = k == 0 ? 1.0f : -1.0f;
            for (int32_t i = 0; i < S; ++i)
                out.Add({0.0f, y * R, 0.0f}, {0.0f, y, 0.0f}, 1.0f - float(i) / float(S), v);
            out.Add({0.0f, y * R, 0.0f}, {0.0f, y, 0.0f}, 0.0f, v);
            continue;
        }
        const float sinPhi = std::sin(phi), cosPhi = std::cos(phi);
        TVec3<float> first;
        for (int32_t i = 0; i < S; ++i) {
            const float theta = 2.0f * kPi * float(i) / float(S);
            const TVec3<float> normal(sinPhi * std::sin(theta), cosPhi, sinPhi * std::cos(theta));
            if (i == 0) first = normal;
            out.Add(normal * R, normal, 1.0f - float(i) / float(S), v);
        }
        // Reuses the first normal, since computing the angle of a full turn could round
        // differently and leave a gap at the seam.
        out.Add(first * R, first, 0.0f, v);
    }

    IndexList& indices = cpu.indexList;
    // Joins the first pole row to the ring below it; for S = 8 the first triangle is 0 10 9.
    for (int32_t i = 0; i < S; ++i) indices.Add(i, i + w + 1, i + w);
    // Covers the bands between rings only, leaving out both pole rows: for K = 5 it takes k = 1
    // and 2, and for K = 3 it does not run.
    for (int32_t k = 1; k <= K - 3; ++k)
        for (int32_t i = 0; i < S; ++i) {
            const int32_t a = w * k + i, c = w * (k + 1) + i;
            indices.Add(a, a + 1, c + 1);
            indices.Add(c + 1, c, a);
        }
    // Counts back from the last vertex: with S = 8 and K = 5 the first triangle is 44 34 35, a
    // pole vertex and two of the ring above it.
    for (int32_t i = 0; i < S; ++i) indices.Add(V - 1 - i, V - w - 2 - i, V - w - 1 - i);
    // A given declaration must describe the same 32 bytes of position, normal and texture
    // coordinates, as the vertices are written that way regardless.
    return cpu.Finish(renderer, declaration);
}

// O is one corner, and U and V are the edges from it. Vertices 0 to 3 are O, O + U, O + V and O +
// U + V, with texture coordinates 0 or 1 to match.
shared_ptr<Mesh> CreateQuad(const TVec3<float>& O, const TVec3<float>& U, const TVec3<float>& V, Renderer* renderer) {
    CpuMesh cpu(PositionTexcoordElements(), 20, 4, 6);
    for (int32_t v = 0; v < 2; ++v)
        for (int32_t u = 0; u < 2; ++u) cpu.writer.Add(O + U * float(u) + V * float(v), float(u), float(v));
    cpu.indexList.Add(0, 2, 1);
    cpu.indexList.Add(1, 2, 3);
    return cpu.Finish(renderer);
}

shared_ptr<Mesh> CreateCurvedScreen(Renderer* renderer, float D, float F, float W, float H,
                                    const TBox2D<float>& textureRange) {
    if (!renderer) {
        TMLOG(LogWarning, "CreateCurvedScreen: no renderer");
        return nullptr;
    }
    // Two rows of 40 columns make 80 vertices; the 39 gaps take 6 indices each, 234 in all. The
    // stride is five floats.
    constexpr int32_t kColumns = 40, kVertices = 80, kIndices = 234, kStride = 20;

    // 1. Declaration and both buffers from the renderer, locked.
    shared_ptr<Mesh> mesh = NewMesh(kStride, kVertices, kIndices);
    mesh->m_VertexDeclaration = renderer->CreateVertexDeclaration(PositionTexcoordElements());
    shared_ptr<VertexBuffer> vertexBuffer = renderer->CreateVertexBuffer(kVertices * kStride, 0);
    shared_ptr<IndexBuffer> indexBuffer = renderer->CreateIndexBuffer(kIndices * 2, 0);
    mesh->m_Streams[0]->m_Buffer = vertexBuffer;
    mesh->m_Indices->m_Buffer = indexBuffer;
    void* vertexData = vertexBuffer ? vertexBuffer->Lock(0, 0, 0) : nullptr;
    void* indexData = indexBuffer ? indexBuffer->Lock(0, 0, 0) : nullptr;
    if (!vertexData || !indexData) {
        TMLOG(LogWarning, "CreateCurvedScreen: the buffers cannot be locked");
        // Only one of the two may have been locked, and that one must not stay locked when the
        // mesh is given up.
        if (vertexData) vertexBuffer->Unlock();
        if (indexData) indexBuffer->Unlock();
        return nullptr;
    }

    // 2. Two rows of 40 columns on the circle of radius D+F.
    VertexWriter vertices(vertexData, kVertices);
    const float radius = D + F;
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < kColumns; ++c) {
            const float t = float(c) / float(kColumns - 1);
            const float x = W * t - W / 2.0f;
            const float y = H * float(r) - H / 2.0f;
            // Scales the flat point (x, radius) to length radius, which puts it on a circle
            // centred at z = -D. For D = 1, F = 2 and x = 4, d is 5 and the point lands at x =
            // 2.4, z = 0.8. At x = 0 the depth would be F.
            const float d = std::sqrt(x * x + radius * radius);
            vertices.Add({radius * x / d, y, radius * radius / d - D},
                         textureRange.min.x + t * (textureRange.max.x - textureRange.min.x),
                         textureRange.min.y + float(r) * (textureRange.max.y - textureRange.min.y));
        }

    // 3. Two triangles per column gap.
    auto* index = static_cast<uint16_t*>(indexData);
    for (int32_t c = 0; c < kColumns - 1; ++c) {
        // Row 1 starts at vertex 40, so the first gap gives 0 40 1 and 1 40 41.
        const uint16_t quad[6] = {uint16_t(c), uint16_t(c + 40), uint16_t(c + 1),
                                  uint16_t(c + 1), uint16_t(c + 40), uint16_t(c + 41)};
        std::memcpy(index + 6 * c, quad, sizeof quad);
    }
    vertexBuffer->Unlock();
    indexBuffer->Unlock();
    return mesh;
}

// ---- Native conversion ----

namespace {

// A renderer buffer of the same size filled from the CPU-side one; the
// CPU-side one when the renderer makes none.
template <class Buffer, class Create>
shared_ptr<Buffer> NativeCopy(const shared_ptr<Buffer>& cpu, Create create) {
    const int32_t size = cpu->GetSize();
    shared_ptr<Buffer> native = create(size);
    if (!native) return cpu;
    // The source stays locked for the length of the write, since the pointer comes from its Lock.
    native->Write(cpu->Lock(0, 0, 0), 0, size);
    cpu->Unlock();
    return native;
}

}  // namespace

// Changes the mesh in place, part by part. Parts for which AsAbsolute gives nothing are left
// alone, and so is a part the renderer makes no counterpart for, so a mesh may end up partly
// converted.
void MakeMeshNative(const shared_ptr<Mesh>& mesh, Renderer* renderer) {
    if (!mesh || !renderer) return;
    if (IndexStream* indices = mesh->m_Indices.get(); indices && indices->m_Buffer && indices->m_Buffer->AsAbsolute())
        indices->m_Buffer =
            NativeCopy(indices->m_Buffer, [&](int32_t size) { return renderer->CreateIndexBuffer(size, 0); });
    // The raw pointers are not to be used once the new declaration is assigned, as that may
    // destroy the old one.
    if (VertexDeclaration* declaration = mesh->m_VertexDeclaration.get())
        if (AbsoluteVertexDeclaration* cpu = declaration->AsAbsolute())
            if (shared_ptr<VertexDeclaration> native = renderer->CreateVertexDeclaration(cpu->m_Elements))
                mesh->m_VertexDeclaration = native;
    for (const shared_ptr<VertexStream>& stream : mesh->m_Streams)
        if (stream && stream->m_Buffer && stream->m_Buffer->AsAbsolute())
            stream->m_Buffer =
                NativeCopy(stream->m_Buffer, [&](int32_t size) { return renderer->CreateVertexBuffer(size, 0); });
}

}  // namespace mirel::tm
