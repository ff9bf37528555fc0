#pragma once
// Geometry: what an appearance draws. tm::Geo is the abstract base with a
// bounding box; tm::Billboard is a textured rectangle that fills its box;
// tm::Mesh holds vertex streams, an optional index stream and a vertex
// declaration over the buffers of GeoBuffers.h. The builders make meshes:
//
//     tm::shared_ptr<tm::Mesh> quad = tm::CreateQuad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, renderer);
//     tm::shared_ptr<tm::Mesh> ball = tm::CreateSphere(16, 1.0f, 9, nullptr, nullptr);  // CPU-side
//     tm::MakeMeshNative(ball, renderer);                                               // renderer buffers now
//
// Created by class name ("Mesh", "Billboard") through the scene-graph
// registry. A builder refuses arguments it cannot build from (logged, null).
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class Billboard;
class Geo;
class IndexBuffer;
class Mesh;
class Renderer;
class VertexBuffer;
class VertexDeclaration;

// Dispatch over the kinds of geometry; each visit does nothing unless overridden.
class GeoVisitor {
public:
    virtual ~GeoVisitor();
    virtual void VisitBillboard(Billboard& billboard);
    virtual void VisitMesh(Mesh& mesh);
    virtual void VisitGeo(Geo& geo);  // any other geometry
};

class Geo : public Referenced, public ISerializable {
public:
    // The x0 that marks a box as not set; such a box is not written.
    static constexpr float kBoxNotSet = 10000.0f;

    ~Geo() override;

    // Calls the visitor's operation for the geometry's kind (here VisitGeo).
    virtual void Accept(GeoVisitor& visitor);

    TBox3D<float> m_Box;  // all zero in a new geometry

protected:
    Geo() = default;
    Geo(const Geo&) = default;

    // "Box" as an attribute, left out when its x0 is kBoxNotSet.
    void SerializeBox(ISerializator& serializator);
};
TM_TYPE_NAME("class tm::Geo", Geo)

// Image alignments of a billboard: 0 "fill", 1 "left_top", 2 "center_top",
// 3 "right_top", 4 "left_center", 5 "center_center", 6 "right_center",
// 7 "left_bottom", 8 "center_bottom", 9 "right_bottom", 10 "aspect_in",
// 11 "aspect_out"; another code is written "", another text reads as 0.
enum class ImageAlign : int32_t {
    fill = 0,
    left_top = 1,
    center_top = 2,
    right_top = 3,
    left_center = 4,
    center_center = 5,
    right_center = 6,
    left_bottom = 7,
    center_bottom = 8,
    right_bottom = 9,
    aspect_in = 10,
    aspect_out = 11,
};
TDesC8 ImageAlignToText(int32_t value);
int32_t ImageAlignFromText(const TDesC8& text);

// Primitive types of a mesh: 1 "PointList", 2 "LineList", 3 "LineStrip",
// 4 "TriangleList", 5 "TriangleStrip", 6 "TriangleFan"; another code is
// written "", another text reads as 4.
enum class PrimitiveType : int32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};
TDesC8 PrimitiveTypeToText(int32_t value);
int32_t PrimitiveTypeFromText(const TDesC8& text);

// Class name "Billboard"; keys "Box", then "ImageAlign" (as text), both attributes.
class Billboard : public Geo {
public:
    Billboard() = default;
    // Copies the box and the alignment.
    Billboard(const Billboard&) = default;
    ~Billboard() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;
    void Accept(GeoVisitor& visitor) override;

    int32_t m_ImageAlign = 0;
};
TM_TYPE_NAME("class tm::Billboard", Billboard)

// One vertex stream of a mesh: keys "SoV", "First", "Last" (attributes), then
// the buffer as a child element named by its class. A copy shares the buffer.
class VertexStream : public Referenced, public ISerializable {
public:
    VertexStream() = default;
    VertexStream(const VertexStream&) = default;
    ~VertexStream() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    int32_t m_SoV = 0;    // bytes per vertex (the stride)
    int32_t m_First = 0;  // first vertex
    int32_t m_Last = 0;   // end vertex; the builders store the count with First 0
    shared_ptr<VertexBuffer> m_Buffer;
};
TM_TYPE_NAME("class tm::VertexStream", VertexStream)

// The index stream of a mesh: keys "First", "Number" (attributes), then the
// buffer as for VertexStream. A copy shares the buffer.
class IndexStream : public Referenced, public ISerializable {
public:
    IndexStream() = default;
    IndexStream(const IndexStream&) = default;
    ~IndexStream() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    int32_t m_First = 0;
    int32_t m_Number = 0;  // index count
    shared_ptr<IndexBuffer> m_Buffer;
};
TM_TYPE_NAME("class tm::IndexStream", IndexStream)

// Class name "Mesh"; keys "Box", "PrimitiveType" (as text), "Streams" (items
// "Stream"), "Indices" (left out without an index stream) and
// "VertexDeclaration" (a child that names its class).
class Mesh : public Geo {
public:
    // Indices are 16 bits wide: a mesh addresses at most this many vertices.
    static constexpr int32_t kMaxVertices = 65536;

    Mesh() = default;
    // Shares the streams and the declaration.
    Mesh(const Mesh&) = default;
    ~Mesh() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;
    void Accept(GeoVisitor& visitor) override;

    std::vector<shared_ptr<VertexStream>> m_Streams;
    shared_ptr<IndexStream> m_Indices;  // null: drawn without indices
    shared_ptr<VertexDeclaration> m_VertexDeclaration;
    int32_t m_PrimitiveType = 4;  // TriangleList
    // Indices (or vertices) a draw uses; -1: the index stream's Number, or the
    // vertex stream's Last - First. Not serialized.
    int32_t m_DrawCount = -1;
};
TM_TYPE_NAME("class tm::Mesh", Mesh)

// ---- Builders ----
// Each returns a new mesh (primitive type 4, one vertex stream with First 0
// and Last = vertex count, an index stream with First 0 and Number = index
// count), or null when the arguments make no mesh (logged): too few points,
// segments or rings, more than Mesh::kMaxVertices vertices, no renderer where
// one is required. "CPU-side" builders fill Absolute buffers and make them
// native when a renderer is given.

// A flat rectangle with rounded corners and a bevelled rim: n points per
// corner arc (n >= 2), corner radius R, rim thickness T and width E, corner
// centres at (+-a, +-b). 12n+4 vertices (position, normal), 36n+18 indices;
// the buffers come from the renderer.
shared_ptr<Mesh> CreateRoundedRect(int32_t n, float R, float T, float E, float a, float b, Renderer* renderer);

// A cone along x, apex side at L, base of radius R at 0: S segments (>= 1),
// K rings (>= 1). (K+3)S+2 vertices (position, normal, texcoord 0), 6S(K+1)
// indices. CPU-side.
shared_ptr<Mesh> CreateCone(int32_t S, float L, float R, int32_t K, Renderer* renderer);

// A closed cylinder along x from L/2 to -L/2: S segments (>= 1), K rings
// (>= 2). (K+2)S+2 vertices (position, normal, texcoord 0), 6SK indices. CPU-side.
shared_ptr<Mesh> CreateCylinder(int32_t S, float L, float R, int32_t K, Renderer* renderer);

// A sphere with its poles on y: S segments (>= 1), K rows (>= 3). (S+1)K
// vertices (position, normal, texcoord, 32 bytes each), (6K-12)S indices.
// `declaration` (may be null) replaces the position-normal-texcoord one; the
// vertex data keeps its layout. CPU-side.
shared_ptr<Mesh> CreateSphere(int32_t S, float R, int32_t K, const shared_ptr<VertexDeclaration>& declaration,
                              Renderer* renderer);

// The quad O + u U + v V for u, v in {0, 1}, texcoord (u, v): 4 vertices
// (position, texcoord), indices (0, 2, 1), (1, 2, 3). CPU-side.
shared_ptr<Mesh> CreateQuad(const TVec3<float>& O, const TVec3<float>& U, const TVec3<float>& V, Renderer* renderer);

// A screen bent on a circle: 40 columns by 2 rows of width W and height H,
// its centre at z = F and its edges on a circle of radius D+F about
// (0, y, -D); texcoords span `textureRange` (min corner at the left bottom).
// 80 vertices (position, texcoord) and 234 indices; the buffers come from
// the renderer.
shared_ptr<Mesh> CreateCurvedScreen(Renderer* renderer, float D, float F, float W, float H,
                                    const TBox2D<float>& textureRange);

// Replaces the mesh's CPU-side buffers and declaration in place by the
// renderer's, copying their data; native ones stay. Null arguments do nothing.
void MakeMeshNative(const shared_ptr<Mesh>& mesh, Renderer* renderer);

}  // namespace mirel::tm
