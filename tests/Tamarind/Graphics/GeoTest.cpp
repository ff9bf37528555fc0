/*
 * Checks the graphics geometry as it works in plain memory: code tables, absolute buffers and
 * declarations, the Geo classes, their XML form and the mesh builders. The parts build on each
 * other, so the table fall-backs tested first come back later: an unknown element type reads as
 * 17, has size 0 and therefore gives a declaration a stride of 0. The XML tests wrap a Geo in an
 * Appearance, write it from a SceneRoot, read it back through RegistryFactory and compare fields
 * and text. The builder tests pass null pointers so that the results can be read directly through
 * AsAbsolute. Tests that create objects by name first call RegisterGraphicsObjects, which fills a
 * registry shared by the whole process.
 */
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/GraphicsObjects.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Strings = std::vector<std::string>;

// The scene reader's factory as far as the scene graph knows classes.
class RegistryFactory final : public IObjectsFactory {
public:
    // Registration has to come before the first Create, because CreateSceneGraphObject finds the
    // graphics classes only once their rows are filled. Several factories may exist in one
    // process, as repeated registration is harmless.
    RegistryFactory() { RegisterGraphicsObjects(); }
    // The requested base type is passed on together with the name. An unknown pair therefore
    // leaves object null instead of giving an object of the wrong kind.
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override {
        object = CreateSceneGraphObject(className, baseType);
    }
};

// ---- Code tables ----

TEST(GeoTables, ElementTypesWithTheirSizes) {
    struct Row {
        int32_t code;
        const char* text;
        int32_t size;
    };
    // The codes are not contiguous: 13 and 14 are left out between ushort4n and float16_2, so a
    // row's position must not be taken for its code. Sizes are in bytes, for example 3 floats of 4
    // bytes give 12 for float3.
    const Row rows[] = {{0, "float1", 4},    {1, "float2", 8},      {2, "float3", 12},    {3, "float4", 16},
                        {4, "color", 4},     {5, "ubyte4", 4},      {6, "short2", 4},     {7, "short4", 8},
                        {8, "ubyte4n", 4},   {9, "short2n", 4},     {10, "short4n", 8},   {11, "ushort2n", 4},
                        {12, "ushort4n", 8}, {15, "float16_2", 4},  {16, "float16_4", 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Str(VertexElementTypeToText(row.code)), row.text);
        EXPECT_EQ(VertexElementTypeFromText(row.text), row.code);
        EXPECT_EQ(VertexElementTypeSize(row.code), row.size);
    }
    // Codes without text are written empty and have no size.
    for (int32_t code : {13, 14, 17, 100, -1}) {
        // 17 is in this list on purpose: it is the code an unknown text reads as, so writing it
        // out again gives an empty text.
        EXPECT_EQ(Str(VertexElementTypeToText(code)), "") << code;
        EXPECT_EQ(VertexElementTypeSize(code), 0) << code;
    }
    // Matching is exact in case and length, so "Float3" and "float3 " with its trailing space both
    // miss. A miss gives 17 and not 0, because 0 is a real type, float1.
    for (const char* text : {"float5", "Float3", "float3 ", ""}) EXPECT_EQ(VertexElementTypeFromText(text), 17) << text;
}

TEST(GeoTables, UsagesPrimitivesAndImageAlignments) {
    // A usage's place in this array is its code, so the order of the texts is part of the check.
    const char* usages[] = {"position", "blendweight", "blendindices", "normal", "psize",  "texcoord", "tangent",
                            "binormal", "tessfactor",  "positiont",    "color",  "fog",    "depth",    "sample"};
    for (int32_t code = 0; code < 14; ++code) {
        EXPECT_EQ(Str(VertexElementUsageToText(code)), usages[code]);
        EXPECT_EQ(VertexElementUsageFromText(usages[code]), code);
    }
    EXPECT_EQ(Str(VertexElementUsageToText(14)), "");
    // Unlike element types, an unknown usage falls back to a real code, 0 for "position". A caller
    // cannot tell a misspelt usage from a position by the code alone.
    EXPECT_EQ(VertexElementUsageFromText("Normal"), 0);

    const char* primitives[] = {"PointList", "LineList", "LineStrip", "TriangleList", "TriangleStrip", "TriangleFan"};
    // Primitive codes start at 1, hence the index code - 1: TriangleList is code 4 and stands at
    // index 3.
    for (int32_t code = 1; code <= 6; ++code) {
        EXPECT_EQ(Str(PrimitiveTypeToText(code)), primitives[code - 1]);
        EXPECT_EQ(PrimitiveTypeFromText(primitives[code - 1]), code);
    }
    // 0 and 7 are the neighbours on both sides of the valid range 1 to 6.
    for (int32_t code : {0, 7}) EXPECT_EQ(Str(PrimitiveTypeToText(code)), "") << code;
    // The fall-back 4 is TriangleList, the same value a new Mesh starts with.
    for (const char* text : {"pointlist", "Quads", ""}) EXPECT_EQ(PrimitiveTypeFromText(text), 4) << text;

    const char* aligns[] = {"fill",         "left_top",    "center_top",    "right_top",
                            "left_center",  "center_center", "right_center", "left_bottom",
                            "center_bottom", "right_bottom", "aspect_in",     "aspect_out"};
    for (int32_t code = 0; code < 12; ++code) {
        EXPECT_EQ(Str(ImageAlignToText(code)), aligns[code]);
        EXPECT_EQ(ImageAlignFromText(aligns[code]), code);
    }
    EXPECT_EQ(Str(ImageAlignToText(12)), "");
    // An unknown alignment reads as 0, "fill", which is also what a new Billboard holds.
    for (const char* text : {"Center_Center", "centre", ""}) EXPECT_EQ(ImageAlignFromText(text), 0) << text;
}

// ---- CPU-side buffers and declarations ----

TEST(AbsoluteBuffers, WriteNeverGrowsTheBuffer) {
    // No source byte is 0, so a copied byte can be told from an untouched one in the zeroed
    // buffer.
    const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Row {
        int32_t offset, length, copied;
    };
    // Into 8 bytes of zeros.
    const Row rows[] = {{0, 4, 4}, {6, 4, 2}, {7, 100, 1}, {8, 1, 0}, {9, 1, 0}, {-1, 4, 0}, {0, -3, 0}, {0, 0, 0}};
    // Write copies what fits and returns that number: offset 6 with length 4 leaves 8 - 6 = 2
    // bytes. An offset at or past the end, a negative offset and a length of zero or less copy
    // nothing. A negative offset is refused whole; the part that would land inside the buffer is
    // not written either.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.offset << ", " << row.length);
        // A new buffer for each row keeps the bytes of one row from showing up in the next.
        AbsoluteVertexBuffer vertices(8);
        EXPECT_EQ(vertices.Write(source, row.offset, row.length), row.copied);
        EXPECT_EQ(vertices.GetSize(), 8);
        for (int32_t i = 0; i < 8; ++i) {
            // For offset 6 and 2 copied bytes this is true at i 6 and 7, which must hold source[0]
            // and source[1]. Every other byte must still be 0, so a write outside the range is
            // noticed too.
            const bool written = i >= row.offset && i < row.offset + row.copied;
            EXPECT_EQ(vertices.m_Buffer[size_t(i)], written ? source[i - row.offset] : 0) << i;
        }
        // The index buffer counts bytes the same way.
        AbsoluteIndexBuffer indices(4);
        // 4 indices of 2 bytes make 8 bytes, the size of the vertex buffer, so the same rows hold
        // without converting offsets.
        EXPECT_EQ(indices.Write(source, row.offset, row.length), row.copied);
        EXPECT_EQ(indices.GetSize(), 8);
    }
    AbsoluteVertexBuffer vertices(8);
    // A null source is answered with 0 copied bytes, even though offset and length would fit.
    EXPECT_EQ(vertices.Write(nullptr, 0, 4), 0);
}

// Lock and Write use different units on an index buffer: Lock takes an index, Write takes bytes.
// Offset 2 is the third index for Lock but the second index for Write, so an offset cannot be
// handed from one to the other unchanged.
TEST(AbsoluteBuffers, LockCountsBytesInVerticesAndIndicesInIndices) {
    AbsoluteVertexBuffer vertices(12);
    AbsoluteIndexBuffer indices(3);
    // The constructor takes a number of indices while GetSize answers in bytes: 3 indices of 2
    // bytes give 6.
    EXPECT_EQ(indices.GetSize(), 6);
    EXPECT_EQ(vertices.Lock(4, 0, 0), vertices.m_Buffer.data() + 4);
    EXPECT_EQ(indices.Lock(2, 0, 0), indices.m_Buffer.data() + 2);
    EXPECT_EQ(vertices.Lock(12, 0, 0), vertices.m_Buffer.data() + 12);  // the end itself
    const uint16_t two[2] = {0x1234, 0x5678};
    EXPECT_EQ(indices.Write(two, 2, 4), 4);
    EXPECT_EQ(indices.m_Buffer, (std::vector<uint16_t>{0, 0x1234, 0x5678}));  // at byte 2: index 1

    // The capture starts after the valid locks, and the two refused ones must add exactly one
    // warning each. Lock does not clamp as Write does: past the end or below zero it returns null,
    // so a caller has to check the pointer.
    LogCapture log;
    EXPECT_EQ(vertices.Lock(13, 0, 0), nullptr);
    EXPECT_EQ(indices.Lock(-1, 0, 0), nullptr);
    EXPECT_EQ(log.Lines(), (Strings{"W: AbsoluteVertexBuffer::Lock: offset 13 outside the 12 bytes",
                                    "W: AbsoluteIndexBuffer::Lock: offset -1 outside the 3 indices"}));
    // AsAbsolute returns the object itself, not a copy, so changes made through the result reach
    // the same buffer.
    EXPECT_EQ(vertices.AsAbsolute(), &vertices);
    EXPECT_EQ(indices.AsAbsolute(), &indices);
}

TEST(AbsoluteBuffers, DeclarationStridesAndStreams) {
    AbsoluteVertexDeclaration empty;
    EXPECT_EQ(empty.GetStreamCount(), 0);
    EXPECT_EQ(empty.GetStride(0), 0);

    AbsoluteVertexDeclaration declaration(PositionNormalTexcoordElements());
    // Position and normal take 12 bytes each and the float2 texcoord 8, together 32. Stream 1 has
    // no elements and answers 0 instead of failing.
    EXPECT_EQ(declaration.GetStride(0), 32);
    EXPECT_EQ(declaration.GetStride(1), 0);
    EXPECT_EQ(declaration.GetStreamCount(), 1);
    // Without the texcoord 12 + 12 = 24 remain, and without the normal 12 + 8 = 20.
    EXPECT_EQ(AbsoluteVertexDeclaration(PositionNormalElements()).GetStride(0), 24);
    EXPECT_EQ(AbsoluteVertexDeclaration(PositionTexcoordElements()).GetStride(0), 20);

    // The fields are stream, offset, type, usage and usage index. The higher stream is listed
    // first and stream 1 is left out, so neither the element order nor gaps may influence the
    // results.
    AbsoluteVertexDeclaration mixed({{2, 0, VET_COLOR, VEU_COLOR, 3}, {0, 0, VET_UNKNOWN, VEU_POSITION, 0}});
    // The count is the highest stream number plus one, here 2 + 1 = 3, although only two streams
    // have elements.
    EXPECT_EQ(mixed.GetStreamCount(), 3);
    EXPECT_EQ(mixed.GetStride(2), 4);
    EXPECT_EQ(mixed.GetStride(0), 0);  // type 17 has no size
    // The three elements already in the list must be gone afterwards: GetElements replaces the
    // contents and does not append to them.
    VertexElements out = {{}, {}, {}};
    mixed.GetElements(out);
    EXPECT_EQ(out, mixed.m_Elements);

    // A new element is a position float3 on stream 0.
    EXPECT_EQ(VertexElementDeclaration(), (VertexElementDeclaration{0, 0, 2, 0, 0}));
}

// ---- Geometry classes ----

TEST(Geometry, DefaultsVisitorsAndAppearanceClone) {
    Mesh mesh;
    // A new Geo has an ordinary default box, not the "not set" mark. A writer therefore puts the
    // box out unless min.x is set to kBoxNotSet.
    EXPECT_EQ(mesh.m_Box, TBox3D<float>());
    EXPECT_TRUE(mesh.m_Streams.empty());
    EXPECT_EQ(mesh.m_Indices, nullptr);
    EXPECT_EQ(mesh.m_PrimitiveType, 4);
    EXPECT_EQ(mesh.m_DrawCount, -1);
    Billboard billboard;
    EXPECT_EQ(billboard.m_Box, TBox3D<float>());
    EXPECT_EQ(billboard.m_ImageAlign, 0);

    // Adds one letter per visit, so the final string shows both which overload was reached and in
    // what order.
    class Kinds final : public GeoVisitor {
    public:
        void VisitBillboard(Billboard&) override { seen += "B"; }
        void VisitMesh(Mesh&) override { seen += "M"; }
        void VisitGeo(Geo&) override { seen += "G"; }
        std::string seen;
    };
    // Has no Accept of its own, so it shows where the one inherited from Geo leads: to VisitGeo. A
    // new Geo class without its own visit method still reaches a visitor this way.
    class Other final : public Geo {
    public:
        TDesC8 GetClassName() const override { return "Other"; }
        const TypeDesc* GetType() const override { return nullptr; }
        void Serialize(ISerializator&) override {}
    };
    Kinds kinds;
    Other other;
    // The element type is spelled out because the three addresses have different pointer types,
    // from which a list type cannot be deduced.
    for (Geo* geo : std::initializer_list<Geo*>{&billboard, &mesh, &other}) geo->Accept(kinds);
    EXPECT_EQ(kinds.seen, "BMG");

    // Cloning an appearance duplicates a billboard and shares a mesh; a copy shares both.
    shared_ptr<Billboard> board(new Billboard());
    board->m_Box = TBox3D<float>({1, 2, 3}, {4, 5, 6});
    board->m_ImageAlign = 5;
    shared_ptr<Mesh> shared(new Mesh());
    // The first pass takes the billboard, the second the mesh. Both go in as Geo pointers, so the
    // difference in cloning has to come from the object and not from the static type.
    for (const shared_ptr<Geo>& geo : {shared_ptr<Geo>(board), shared_ptr<Geo>(shared)}) {
        shared_ptr<Appearance> appearance(new Appearance());
        appearance->m_Geo = geo;
        CloneController controller;
        // The holders keep the results alive: clone and copy below are raw pointers from
        // dynamic_cast and own nothing.
        const shared_ptr<BaseSGElement> cloneHolder = controller.Clone(appearance);
        const shared_ptr<BaseSGElement> copyHolder = appearance->Copy();
        auto* clone = dynamic_cast<Appearance*>(cloneHolder.get());
        ASSERT_NE(clone, nullptr);
        auto* copy = dynamic_cast<Appearance*>(copyHolder.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->m_Geo, geo);
        // For the mesh, the clone must point at the very same object, so a change to that mesh
        // shows in both appearances. The checks after this block apply to the billboard alone.
        if (geo == shared) {
            EXPECT_EQ(clone->m_Geo, geo);
            continue;
        }
        auto* cloned = dynamic_cast<Billboard*>(clone->m_Geo.get());
        ASSERT_NE(cloned, nullptr);
        // A different address with equal box and alignment shows a real duplicate. The clone's
        // billboard can then be changed without touching the original.
        EXPECT_NE(cloned, board.get());
        EXPECT_EQ(cloned->m_Box, board->m_Box);
        EXPECT_EQ(cloned->m_ImageAlign, 5);
    }
}

// The registry is asked with a name and a type, and both must match. "Mesh" is made as a Geo but
// not as a BaseSGElement, and "mesh" or "Mesh " with a trailing space find nothing even under the
// right type.
TEST(Geometry, RegistryRowsAnswerOnlyTheirTypes) {
    RegisterGraphicsObjects();
    struct Row {
        const char* name;
        const TypeDesc* type;
        const TypeDesc* made;  // null: nothing is made
    };
    const Row rows[] = {
        {"Mesh", TypeOf<Geo>(), TypeOf<Mesh>()},
        {"Billboard", TypeOf<Geo>(), TypeOf<Billboard>()},
        {"AbsoluteVertexBuffer", TypeOf<VertexBuffer>(), TypeOf<AbsoluteVertexBuffer>()},
        {"AbsoluteIndexBuffer", TypeOf<IndexBuffer>(), TypeOf<AbsoluteIndexBuffer>()},
        {"AbsoluteVertexDeclaration", TypeOf<VertexDeclaration>(), TypeOf<AbsoluteVertexDeclaration>()},
        {"Mesh", TypeOf<BaseSGElement>(), nullptr},
        {"Billboard", TypeOf<VertexBuffer>(), nullptr},
        {"AbsoluteVertexBuffer", TypeOf<IndexBuffer>(), nullptr},
        {"AbsoluteIndexBuffer", TypeOf<Geo>(), nullptr},
        {"mesh", TypeOf<Geo>(), nullptr},
        {"Mesh ", TypeOf<Geo>(), nullptr},
        {"Appearance", TypeOf<BaseSGElement>(), TypeOf<Appearance>()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << " as " << row.type->name);
        const shared_ptr<Referenced> object = CreateSceneGraphObject(row.name, row.type);
        if (!row.made) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        // The returned pointer must be the sole owner. A higher count would mean that a reference
        // is left over and the object is not freed with its last user.
        EXPECT_EQ(object->GetRefCount(), 1);
        // GetType names the concrete class, so this catches a row that makes the wrong class
        // although it has the right base.
        EXPECT_EQ(dynamic_cast<ISerializable*>(object.get())->GetType(), row.made);
    }
}

// ---- Serialization ----

// A CPU-side quad written the way a scene file holds it, inside an appearance.
TEST(GeometryXml, MeshWritesItsStreamsIndicesAndDeclarationAndReadsBack) {
    // The null last argument gives buffers in memory, whose contents can be written as text and
    // compared through AsAbsolute below.
    shared_ptr<Mesh> quad = CreateQuad({0, 0, 0}, {2, 0, 0}, {0, 3, 0}, nullptr);
    ASSERT_NE(quad, nullptr);
    quad->m_Box = TBox3D<float>({0, 0, 0}, {2, 3, 0});
    // 5 differs from the default 4, so the value found after reading must have come from the XML
    // and not from the Mesh constructor.
    quad->m_PrimitiveType = 5;
    shared_ptr<Appearance> appearance(new Appearance());
    appearance->m_Geo = quad;
    SceneRoot scene;
    scene.root = appearance;
    const std::string xml = WriteXml(scene, "Scene");
    // Each part is searched for on its own, so their order is not checked here. The numbers belong
    // together: SoV 20 is a float3 of 12 bytes plus a float2 of 8, which is why the texcoord
    // starts at offset 12. Last 4 is the vertex count, one past the last vertex.
    for (const char* part : {"<Mesh Box=\"0.0 0.0 0.0 2 3 0.0\" PrimitiveType=\"TriangleStrip\">",
                             "<Streams ArraySize=\"1\">", "<Stream SoV=\"20\" First=\"0\" Last=\"4\">",
                             "<AbsoluteVertexBuffer Buffer=\"", "<Indices First=\"0\" Number=\"6\">",
                             "<AbsoluteIndexBuffer Buffer=\"0 2 1 1 2 3\"/>",
                             "<VertexDeclaration ClassName=\"AbsoluteVertexDeclaration\">",
                             "<Declarations ArraySize=\"2\">",
                             "<Decl Stream=\"0\" Offset=\"0\" Type=\"float3\" Usage=\"position\" UsageIndex=\"0\"/>",
                             "<Decl Stream=\"0\" Offset=\"12\" Type=\"float2\" Usage=\"texcoord\" UsageIndex=\"1\"/>"})
        EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;

    RegistryFactory factory;
    SceneRoot back;
    // The reader creates the objects by class name through the factory, so the registry rows for
    // Appearance, the buffers and the declaration are exercised as well.
    ReadXml(xml, "Scene", back, factory);
    // back.root owns the whole tree; read, mesh and stream only point into it and are valid as
    // long as back is.
    auto* read = dynamic_cast<Appearance*>(back.root.get());
    ASSERT_NE(read, nullptr);
    auto* mesh = dynamic_cast<Mesh*>(read->m_Geo.get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->m_Box, quad->m_Box);
    EXPECT_EQ(mesh->m_PrimitiveType, 5);
    // ASSERT and not EXPECT, because element 0 is used right after and must exist.
    ASSERT_EQ(mesh->m_Streams.size(), 1u);
    const VertexStream& stream = *mesh->m_Streams[0];
    EXPECT_EQ(stream.m_SoV, 20);
    EXPECT_EQ(stream.m_Last, 4);
    ASSERT_NE(stream.m_Buffer, nullptr);
    ASSERT_NE(stream.m_Buffer->AsAbsolute(), nullptr);
    // Compares the raw vertex bytes, so the floats must survive the way through text without
    // losing a bit.
    EXPECT_EQ(stream.m_Buffer->AsAbsolute()->m_Buffer, quad->m_Streams[0]->m_Buffer->AsAbsolute()->m_Buffer);
    ASSERT_NE(mesh->m_Indices, nullptr);
    EXPECT_EQ(mesh->m_Indices->m_Number, 6);
    ASSERT_NE(mesh->m_Indices->m_Buffer, nullptr);
    EXPECT_EQ(mesh->m_Indices->m_Buffer->AsAbsolute()->m_Buffer, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
    ASSERT_NE(mesh->m_VertexDeclaration, nullptr);
    VertexElements elements;
    mesh->m_VertexDeclaration->GetElements(elements);
    EXPECT_EQ(elements, PositionTexcoordElements());

    SceneRoot again;
    again.root = back.root;
    // Writing the object read back must give the same text, which also covers attributes that are
    // not compared one by one above.
    EXPECT_EQ(WriteXml(again, "Scene"), xml);
}

// A box is left out only when it is marked as not set. A box of all zeros is a value like others
// and is written, as the first expectation shows.
TEST(GeometryXml, UnsetBoxIsLeftOutAndBillboardsWriteTheirAlignment) {
    shared_ptr<Billboard> billboard(new Billboard());
    billboard->m_ImageAlign = 10;
    shared_ptr<Appearance> appearance(new Appearance());
    appearance->m_Geo = billboard;
    SceneRoot scene;
    scene.root = appearance;
    EXPECT_NE(WriteXml(scene, "Scene").find("<Billboard Box=\"0.0 0.0 0.0 0.0 0.0 0.0\" ImageAlign=\"aspect_in\"/>"),
              std::string::npos);
    // Setting min.x alone is enough to mark the whole box; the other five numbers stay as they
    // were.
    billboard->m_Box.min.x = Geo::kBoxNotSet;
    // A code without text does not drop the attribute: it is written as an empty string, which
    // reads back as 0 and not as 12.
    billboard->m_ImageAlign = 12;  // no text
    const std::string xml = WriteXml(scene, "Scene");
    EXPECT_NE(xml.find("<Billboard ImageAlign=\"\"/>"), std::string::npos) << xml;

    shared_ptr<Mesh> mesh(new Mesh());
    mesh->m_Box.min.x = Geo::kBoxNotSet;
    appearance->m_Geo = mesh;
    // With no streams, indices or declaration there are no child elements at all, so the tag
    // closes itself.
    EXPECT_NE(WriteXml(scene, "Scene").find("<Mesh PrimitiveType=\"TriangleList\"/>"), std::string::npos);

    // Unknown texts read as the tables' fall-backs.
    const std::string text = R"(<Scene><Appearance><Billboard Box="1 2 3 4 5 6" ImageAlign="middle"/></Appearance>
        <Appearance><Mesh PrimitiveType="Quads"><VertexDeclaration ClassName="AbsoluteVertexDeclaration">
        <Declarations><Decl Stream="0" Offset="0" Type="float5" Usage="colour" UsageIndex="7"/></Declarations>
        </VertexDeclaration></Mesh></Appearance></Scene>)";
    RegistryFactory factory;
    SceneRoot first, second;
    ReadXml(text, "Scene", first, factory);
    // SceneRoot holds one root, and for this text with two appearances it is the first one. The
    // cast to a reference throws std::bad_cast if the root is another class, which fails the test.
    auto* readBillboard = dynamic_cast<Billboard*>(dynamic_cast<Appearance&>(*first.root).m_Geo.get());
    ASSERT_NE(readBillboard, nullptr);
    EXPECT_EQ(readBillboard->m_Box, TBox3D<float>({1, 2, 3}, {4, 5, 6}));
    EXPECT_EQ(readBillboard->m_ImageAlign, 0);
    // To reach the second appearance, the text is cut where it begins and given a new opening tag.
    // The closing tag is still at the end, so the rest is a complete document again.
    ReadXml(text.substr(text.find("<Appearance><Mesh")).insert(0, "<Scene>"), "Scene", second, factory);
    auto* readMesh = dynamic_cast<Mesh*>(dynamic_cast<Appearance&>(*second.root).m_Geo.get());
    ASSERT_NE(readMesh, nullptr);
    EXPECT_EQ(readMesh->m_PrimitiveType, 4);
    EXPECT_TRUE(readMesh->m_Streams.empty());
    EXPECT_EQ(readMesh->m_Indices, nullptr);
    VertexElements elements;
    readMesh->m_VertexDeclaration->GetElements(elements);
    // Only the two unknown texts fall back: "float5" to type 17 and "colour" to usage 0. The usage
    // index 7 next to them is kept.
    EXPECT_EQ(elements, (VertexElements{{0, 0, 17, 0, 7}}));
    EXPECT_EQ(readMesh->m_VertexDeclaration->GetStride(0), 0);
}

// ---- Builders (CPU-side) ----

// The vertex floats of a CPU-side mesh, `floats` per vertex.
std::vector<std::vector<float>> Vertices(const Mesh& mesh, int32_t floats) {
    // Needs a mesh whose first stream has a CPU-side buffer. Callers may pass a temporary mesh,
    // because the floats are copied out and returned by value.
    const std::vector<uint8_t>& bytes = mesh.m_Streams[0]->m_Buffer->AsAbsolute()->m_Buffer;
    // The vertex count comes from the buffer size: 80 bytes at 5 floats are 80 / (4 * 5) = 4
    // vertices. A wrong value for floats does not fail here but shifts every vertex after the
    // first.
    std::vector<std::vector<float>> vertices(bytes.size() / (sizeof(float) * size_t(floats)),
                                             std::vector<float>(size_t(floats)));
    for (size_t v = 0; v < vertices.size(); ++v)
        std::memcpy(vertices[v].data(), bytes.data() + v * sizeof(float) * size_t(floats),
                    sizeof(float) * size_t(floats));
    return vertices;
}

// Returns a reference into the mesh's own buffer. With a temporary mesh it is valid only to the
// end of the full expression; to keep the indices longer, copy them into a vector.
const std::vector<uint16_t>& Indices(const Mesh& mesh) { return mesh.m_Indices->m_Buffer->AsAbsolute()->m_Buffer; }

// The counts follow from S and K. A cylinder has 2(S + 1) + S * K vertices, so S 3, K 2 gives 8 +
// 6 = 14; a cone has one more row per column, 8 + 9 = 17; a sphere has (S + 1) * K, so S 4, K 3
// gives 15. Indices are 6S for both ends plus 6 for each quad between them: the S 6, K 7 sphere
// has 36 + 6 * 6 * 4 = 180.
TEST(GeoBuilders, CountsLayoutsAndIndexRanges) {
    struct Row {
        const char* name;
        shared_ptr<Mesh> mesh;
        int32_t vertices, indices, stride;
        const VertexElements& elements;
    };
    const Row rows[] = {
        {"quad", CreateQuad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, nullptr), 4, 6, 20, PositionTexcoordElements()},
        {"cylinder S3 K2", CreateCylinder(3, 2.0f, 1.0f, 2, nullptr), 14, 36, 32, PositionNormalTexcoordElements()},
        {"cone S3 K2", CreateCone(3, 2.0f, 1.0f, 2, nullptr), 17, 54, 32, PositionNormalTexcoordElements()},
        {"sphere S4 K3", CreateSphere(4, 1.0f, 3, nullptr, nullptr), 15, 24, 32, PositionNormalTexcoordElements()},
        {"cylinder S1 K2", CreateCylinder(1, 1.0f, 1.0f, 2, nullptr), 6, 12, 32, PositionNormalTexcoordElements()},
        {"cone S5 K1", CreateCone(5, 1.0f, 1.0f, 1, nullptr), 22, 60, 32, PositionNormalTexcoordElements()},
        {"sphere S6 K7", CreateSphere(6, 1.0f, 7, nullptr, nullptr), 49, 180, 32, PositionNormalTexcoordElements()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.mesh, nullptr);
        const Mesh& mesh = *row.mesh;
        EXPECT_EQ(mesh.m_PrimitiveType, 4);
        ASSERT_EQ(mesh.m_Streams.size(), 1u);
        EXPECT_EQ(mesh.m_Streams[0]->m_First, 0);
        // Last is the number of vertices, not the number of the last one, so First 0 and Last 4
        // cover vertices 0 to 3.
        EXPECT_EQ(mesh.m_Streams[0]->m_Last, row.vertices);
        EXPECT_EQ(mesh.m_Streams[0]->m_SoV, row.stride);
        EXPECT_EQ(mesh.m_Streams[0]->m_Buffer->GetSize(), row.vertices * row.stride);
        EXPECT_EQ(mesh.m_Indices->m_First, 0);
        EXPECT_EQ(mesh.m_Indices->m_Number, row.indices);
        ASSERT_EQ(Indices(mesh).size(), size_t(row.indices));
        // An index equal to the vertex count would already point one vertex past the end of the
        // buffer.
        for (uint16_t index : Indices(mesh)) EXPECT_LT(index, row.vertices);
        ASSERT_NE(mesh.m_VertexDeclaration->AsAbsolute(), nullptr);
        EXPECT_EQ(mesh.m_VertexDeclaration->AsAbsolute()->m_Elements, row.elements);
    }
}

TEST(GeoBuilders, QuadCylinderConeAndSphereVertices) {
    // Quad: u runs fastest; texcoords equal (u, v).
    const auto quad = Vertices(*CreateQuad({1, 2, 3}, {2, 0, 0}, {0, 4, 0}, nullptr), 5);
    // Each position is the first argument plus u times the second plus v times the third. For u 1
    // and v 1 that is (1 + 2, 2 + 4, 3) = (3, 6, 3).
    EXPECT_EQ(quad, (std::vector<std::vector<float>>{
                        {1, 2, 3, 0, 0}, {3, 2, 3, 1, 0}, {1, 6, 3, 0, 1}, {3, 6, 3, 1, 1}}));

    // Cylinder S 3, K 2: caps at +-L/2, every texcoord zero.
    const auto cylinder = Vertices(*CreateCylinder(3, 4.0f, 2.0f, 2, nullptr), 8);
    ASSERT_EQ(cylinder.size(), 14u);
    // The order is cap centre 0, its rim 1 to 3, the side 4 to 9 with two vertices per column, the
    // other rim 10 to 12 and its centre 13. Vertices 1 and 4 share a position but not a normal:
    // the cap faces along x, the side outwards. Merging them would lose the hard edge.
    EXPECT_EQ(cylinder[0], (std::vector<float>{2, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(cylinder[1], (std::vector<float>{2, 2, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(cylinder[4], (std::vector<float>{2, 2, 0, 0, 1, 0, 0, 0}));   // side column 0, top row
    EXPECT_EQ(cylinder[5], (std::vector<float>{-2, 2, 0, 0, 1, 0, 0, 0}));  // side column 0, bottom row
    EXPECT_EQ(cylinder[13], (std::vector<float>{-2, 0, 0, -1, 0, 0, 0, 0}));
    for (const auto& vertex : cylinder) EXPECT_EQ(vertex[6] + vertex[7], 0.0f);

    // Cone S 3, K 2: the tip ring has radius 0.001 R.
    const float R = 2.0f;
    const auto cone = Vertices(*CreateCone(3, 5.0f, R, 2, nullptr), 8);
    ASSERT_EQ(cone.size(), 17u);
    // The cone is not centred like the cylinder: its base lies at x 0 and its tip at x = L, here
    // 5.
    EXPECT_EQ(cone[0], (std::vector<float>{5, 0, 0, 1, 0, 0, 0, 0}));
    for (size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(cone[i][0], 5.0f);
        // Compared with a tolerance because the radius is recomputed from rounded coordinates;
        // 0.001 * 2 gives 0.002.
        EXPECT_NEAR(std::hypot(cone[i][1], cone[i][2]), 0.001f * R, 1e-7f) << i;
    }
    EXPECT_EQ(cone[4], (std::vector<float>{5, 0, 0, 0, 1, 0, 0, 0}));   // side j 0: the apex
    EXPECT_EQ(cone[6], (std::vector<float>{0, 2, 0, 0, 1, 0, 0, 0}));   // side j K: the base
    EXPECT_EQ(cone[16], (std::vector<float>{0, 0, 0, -1, 0, 0, 0, 0}));
    for (const auto& vertex : cone) EXPECT_EQ(vertex[6] + vertex[7], 0.0f);

    // Sphere S 4, K 3: poles, one row at the equator, seam copies.
    const auto sphere = Vertices(*CreateSphere(4, 2.0f, 3, nullptr, nullptr), 8);
    ASSERT_EQ(sphere.size(), 15u);
    // Five vertices per row for S 4, since the first column is repeated at the end. Row 0 is
    // vertices 0 to 4, the equator 5 to 9, the lower pole 10 to 14. Each pole is stored once per
    // column so that every copy can have its own u, falling from 1 through 0.75, 0.5 and 0.25 to
    // 0.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sphere[i][1], 2.0f);
        EXPECT_EQ(sphere[i + 10][1], -2.0f);
        EXPECT_EQ(sphere[i][6], i < 4 ? 1.0f - float(i) / 4.0f : 0.0f);
        EXPECT_EQ(sphere[i + 10][7], 1.0f);
        EXPECT_NEAR(sphere[i + 5][1], 0.0f, 1e-6f);  // the equator
        EXPECT_NEAR(std::hypot(sphere[i + 5][0], sphere[i + 5][2]), 2.0f, 1e-6f);
        EXPECT_EQ(sphere[i + 5][7], 0.5f);
    }
    EXPECT_NEAR(sphere[5][2], 2.0f, 1e-6f);  // theta 0 faces +z
    // Vertex 9 closes the ring and must match vertex 5 in position and normal exactly, without a
    // tolerance, or a gap could open along the seam. It exists for its own u, which is 0.
    EXPECT_EQ(std::vector<float>(sphere[9].begin(), sphere[9].begin() + 6),
              std::vector<float>(sphere[5].begin(), sphere[5].begin() + 6));
    EXPECT_EQ(sphere[9][6], 0.0f);
    // The upper fan goes forward, column i using i, i + 6 and i + 5; the lower one runs back from
    // vertex 14. With K 3 there is a single row between the poles, so the two fans are everything.
    // The pole copies 4 and 10 are not used by a triangle, as S columns need only S of the S + 1
    // copies.
    const std::vector<uint16_t> expected = {0, 6, 5,  1, 7, 6,  2, 8, 7,  3, 9, 8,
                                            14, 8, 9, 13, 7, 8, 12, 6, 7, 11, 5, 6};
    EXPECT_EQ(Indices(*CreateSphere(4, 2.0f, 3, nullptr, nullptr)), expected);

    // A given declaration replaces the built-in one.
    shared_ptr<VertexDeclaration> given(new AbsoluteVertexDeclaration(PositionNormalElements()));
    // The mesh keeps the given object itself, since pointers are compared here and not element
    // lists.
    EXPECT_EQ(CreateSphere(4, 1.0f, 3, given, nullptr)->m_VertexDeclaration, given);
}

TEST(GeoBuilders, CylinderAndConeIndices) {
    // S 3, K 2: V 14; top fan, one band per column pair, bottom fan.
    const std::vector<uint16_t> cylinder = {0, 1, 2, 0, 2, 3, 0, 3, 1,
                                            4, 6, 5, 5, 6, 7, 6, 8, 7, 7, 8, 9, 8, 4, 9, 9, 4, 5,
                                            13, 12, 11, 13, 11, 10, 13, 10, 12};
    // The side has no seam copy, unlike the sphere: the last band goes from column 8, 9 back to 4,
    // 5. The lower fan counts its rim downwards, 12, 11, 10, so that its triangles turn the other
    // way, as that cap faces the opposite end.
    EXPECT_EQ(Indices(*CreateCylinder(3, 1.0f, 1.0f, 2, nullptr)), cylinder);
    // A copy, because the mesh is a temporary that is gone after this statement.
    const std::vector<uint16_t> cone = Indices(*CreateCone(3, 1.0f, 1.0f, 2, nullptr));
    ASSERT_EQ(cone.size(), 54u);
    // The first 9 indices are the tip fan. Each side column has K + 1 = 3 vertices, so column 0
    // starts at 4 and column 1 at 7, and the first quad is split into 4, 7, 5 and 5, 7, 8.
    EXPECT_EQ(std::vector<uint16_t>(cone.begin() + 9, cone.begin() + 15), (std::vector<uint16_t>{4, 7, 5, 5, 7, 8}));
    // The last triangle closes the base fan around centre 16, from the last rim vertex 15 back to
    // the first, 13.
    EXPECT_EQ(std::vector<uint16_t>(cone.end() - 3, cone.end()), (std::vector<uint16_t>{16, 13, 15}));
}

TEST(GeoBuilders, RefuseArgumentsTheyCannotBuildFrom) {
    struct Row {
        const char* name;
        // A function and not a finished mesh, so that the builder runs inside the loop while
        // LogCapture is listening. Built in the table, the warnings would be logged before the
        // capture exists.
        shared_ptr<Mesh> (*build)();
        const char* line;
    };
    // One line per row also fixes the order of the checks. The rounded rectangles have no renderer
    // either, yet a bad point count or too many vertices is reported first. The big cylinder has 2
    // * (2^20 + 1) + 2^32 = 4297064450 vertices, which does not fit in 32 bits, so the count needs
    // a wider type than the arguments.
    const Row rows[] = {
        {"rounded n 1", [] { return CreateRoundedRect(1, 1, 1, 1, 1, 1, nullptr); },
         "W: CreateRoundedRect: needs at least 2 points per corner, got 1"},
        {"rounded n 5462", [] { return CreateRoundedRect(5462, 1, 1, 1, 1, 1, nullptr); },
         "W: CreateRoundedRect: 65548 vertices, more than 16-bit indices address (65536)"},
        {"rounded without renderer", [] { return CreateRoundedRect(2, 1, 1, 1, 1, 1, nullptr); },
         "W: CreateRoundedRect: no renderer"},
        {"cylinder K 1", [] { return CreateCylinder(3, 1, 1, 1, nullptr); },
         "W: CreateCylinder: needs segments >= 1 and rings >= 2, got 3 and 1"},
        {"cylinder S 0", [] { return CreateCylinder(0, 1, 1, 2, nullptr); },
         "W: CreateCylinder: needs segments >= 1 and rings >= 2, got 0 and 2"},
        {"cone K 0", [] { return CreateCone(3, 1, 1, 0, nullptr); },
         "W: CreateCone: needs segments >= 1 and rings >= 1, got 3 and 0"},
        {"cone S -2", [] { return CreateCone(-2, 1, 1, 4, nullptr); },
         "W: CreateCone: needs segments >= 1 and rings >= 1, got -2 and 4"},
        {"sphere K 2", [] { return CreateSphere(4, 1, 2, nullptr, nullptr); },
         "W: CreateSphere: needs segments >= 1 and rings >= 3, got 4 and 2"},
        {"sphere S 0", [] { return CreateSphere(0, 1, 3, nullptr, nullptr); },
         "W: CreateSphere: needs segments >= 1 and rings >= 3, got 0 and 3"},
        {"sphere too big", [] { return CreateSphere(16384, 1, 4, nullptr, nullptr); },
         "W: CreateSphere: 65540 vertices, more than 16-bit indices address (65536)"},
        {"cylinder too big", [] { return CreateCylinder(1 << 20, 1, 1, 1 << 12, nullptr); },
         "W: CreateCylinder: 4297064450 vertices, more than 16-bit indices address (65536)"},
        {"cone too big", [] { return CreateCone(30000, 1, 1, 1, nullptr); },
         "W: CreateCone: 120002 vertices, more than 16-bit indices address (65536)"},
        {"curved screen without renderer", [] { return CreateCurvedScreen(nullptr, 1, 1, 1, 1, {}); },
         "W: CreateCurvedScreen: no renderer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        EXPECT_EQ(row.build(), nullptr);
        EXPECT_EQ(log.Lines(), Strings{row.line});
    }
    // The largest sphere 16-bit indices address is built.
    const shared_ptr<Mesh> largest = CreateSphere(16383, 1.0f, 4, nullptr, nullptr);
    ASSERT_NE(largest, nullptr);
    // 16384 vertices per row times 4 rows is exactly 65536. That is still allowed, as the indices
    // then run from 0 to 65535.
    EXPECT_EQ(largest->m_Streams[0]->m_Last, 65536);
    // The last triangle of the lower fan ends at the second vertex of the row above the pole:
    // 65535 - 16384 - 16382 = 32769, where that row starts at 32768. The small sphere follows the
    // same rule with 14 - 5 - 3 = 6.
    EXPECT_EQ(Indices(*largest).back(), 65535 - 16384 - 16382);
}

}  // namespace
}  // namespace mirel::tm
