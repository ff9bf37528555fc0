/*
 * Checks that GL vertex and index buffers keep a copy of their bytes in memory and send the right
 * parts of it to GL, using a headless context and a recorder of the GL calls. Most expectations
 * compare recorded calls as text, which fixes their order, arguments and data pointers. The
 * renderer caches bindings and attribute set-ups for one frame, so tests call EndFrame(false) to
 * begin with an empty cache. As the copies outlive a context, setting a new one refills the
 * buffers. Mesh builders run on the same renderer, and the last test reads back drawn pixels.
 */
#include "GLCommon/GLBuffers.h"
#include "GLCommon/GLRenderer.h"
#include "Graphics/Geo.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Strings = std::vector<std::string>;

// Plain integers, so that N writes them in decimal as the recorder prints its arguments.
constexpr int kArray = GL_ARRAY_BUFFER;           // 34962
constexpr int kElements = GL_ELEMENT_ARRAY_BUFFER;  // 34963
constexpr int kStatic = GL_STATIC_DRAW;           // 35044
constexpr int kDynamic = GL_DYNAMIC_DRAW;         // 35048
constexpr uint32_t kHalfFloat = 0x8D61;           // GL_HALF_FLOAT_OES

// A pointer as the recorder prints it.
std::string P(const void* pointer) { return std::to_string(reinterpret_cast<uintptr_t>(pointer)); }

template <class... A>
std::string Call(const char* name, const A&... args) {
    // Builds the text the recorder is expected to give: a name with "34962" and "7" becomes
    // "name(34962, 7)". The separator is empty for the first argument and a comma after it, so no
    // comma leads the list.
    std::string text = std::string(name) + "(";
    std::string separator;
    ((text += separator + args, separator = ", "), ...);
    return text + ")";
}

std::string N(long long value) { return std::to_string(value); }

// The cast to a reference throws if the object is not a GL buffer, so a wrong type fails the test
// at once. The result is -1 while the buffer has no GL name.
int32_t NameOf(Referenced& buffer) { return dynamic_cast<GLBufferObject&>(buffer).GetName(); }

// The copy of a GL buffer, read without an upload.
template <class Buffer>
const uint8_t* CopyOf(Buffer& buffer) {
    // Length 0 means up to the end, and access 1 is read only, so the Unlock uploads nothing. The
    // pointer is used after Unlock, which works because the copy stays in place while the buffer
    // lives.
    const void* data = buffer.Lock(0, 0, 1);
    buffer.Unlock();
    return static_cast<const uint8_t*>(data);
}

TEST(GLBuffers, LockedRangesAreUploadedAtUnlockUnlessReadOnly) {
    HeadlessGL gl;
    shared_ptr<VertexBuffer> buffer = gl.renderer->CreateVertexBuffer(1600, 0);
    EXPECT_EQ(buffer->GetSize(), 1600);
    EXPECT_EQ(buffer->AsAbsolute(), nullptr);
    GLRecorder calls;

    // Lock hands out the copy and makes no GL call. The GL name is generated by the first upload,
    // in Unlock, which is why the name is read after it.
    auto* data = static_cast<uint8_t*>(buffer->Lock(0, 0, 0));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(calls.Count(), 0u);
    for (int i = 0; i < 1600; ++i) data[i] = uint8_t(i * 7);
    buffer->Unlock();
    const std::string name = N(NameOf(*buffer));
    EXPECT_EQ(calls.Names(), (Strings{"glGenBuffers", "glBindBuffer", "glBufferData"}));
    EXPECT_EQ(calls.Texts("glBufferData"), Strings{Call("glBufferData", N(kArray), "1600", P(data), N(kStatic))});

    const std::string bind = Call("glBindBuffer", N(kArray), name);
    // A lock of the whole buffer is uploaded with glBufferData, a part with glBufferSubData, and a
    // read-only lock not at all. A length beyond the end is cut: at offset 1590, 32 becomes 1600 -
    // 1590 = 10. Offset 1600 is still accepted but leaves no bytes to upload.
    struct Row {
        int32_t offset, length, access;
        Strings texts;
    };
    const Row rows[] = {
        {0, 0, 0, {bind, Call("glBufferData", N(kArray), "1600", P(data), N(kStatic))}},
        {0, 0, 1, {}},
        {100, 32, 2, {bind, Call("glBufferSubData", N(kArray), "100", "32", P(data + 100))}},
        {1590, 32, 0, {bind, Call("glBufferSubData", N(kArray), "1590", "10", P(data + 1590))}},
        {1600, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.offset << ", " << row.length << ", " << row.access);
        calls.Reset();
        // The pointer is the start of the copy plus the offset, whatever the length or access.
        EXPECT_EQ(buffer->Lock(row.offset, row.length, row.access), data + row.offset);
        EXPECT_EQ(calls.Count(), 0u);
        buffer->Unlock();
        EXPECT_EQ(calls.Texts(), row.texts);
    }

    LogCapture log;
    calls.Reset();
    // One past the end offset is refused, as is a negative one: null, one warning and no GL call,
    // with no Unlock to follow.
    EXPECT_EQ(buffer->Lock(1601, 0, 0), nullptr);
    EXPECT_EQ(buffer->Lock(-1, 4, 0), nullptr);
    EXPECT_EQ(calls.Count(), 0u);
    EXPECT_EQ(log.Lines(), (Strings{"W: GL buffer Lock: offset 1601 outside the 1600 bytes",
                                    "W: GL buffer Lock: offset -1 outside the 1600 bytes"}));
}

TEST(GLBuffers, WriteOfTheWholeBufferRespecifiesItAndAPartUpdatesThatPart) {
    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    std::vector<uint8_t> source(128);
    // The values run from 200 down to 73 without repeating, so a byte copied from or to the wrong
    // place shows.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(200 - i);

    // The index buffer keeps a copy like the vertex buffer, and uploads as static data whatever the usage.
    const shared_ptr<Referenced> buffers[] = {r.CreateVertexBuffer(64, 1), r.CreateIndexBuffer(64, 1)};
    for (const shared_ptr<Referenced>& object : buffers) {
        // Exactly one of the two casts gives a pointer, and the lambdas below use it to run the
        // same checks on both kinds of buffer.
        auto* vertices = dynamic_cast<VertexBuffer*>(object.get());
        auto* indices = dynamic_cast<IndexBuffer*>(object.get());
        const auto write = [&](const void* data, int32_t offset, int32_t length) {
            return vertices ? vertices->Write(data, offset, length) : indices->Write(data, offset, length);
        };
        const auto copy = [&] { return vertices ? CopyOf(*vertices) : CopyOf(*indices); };
        const std::string target = N(vertices ? kArray : kElements);
        const std::string usage = N(vertices ? kDynamic : kStatic);
        SCOPED_TRACE(target);

        GLRecorder calls;
        EXPECT_EQ(write(source.data(), 0, 64), 64);
        EXPECT_EQ(calls.Names(), (Strings{"glGenBuffers", "glBindBuffer", "glBufferData"}));
        const std::string name = N(NameOf(*object));
        // Uploads are expected to read from this copy and not from the caller's memory, so its
        // address goes into the expected texts.
        const uint8_t* data = copy();
        EXPECT_EQ(std::memcmp(data, source.data(), 64), 0);

        struct Row {
            int32_t offset, length, written;
            Strings texts;
        };
        const std::string bind = Call("glBindBuffer", target, name);
        // A write is cut at the end: at offset 60 of 64, 32 bytes become 4, and the result tells
        // how many were taken. A negative offset drops the whole write, even the part that would
        // fit. Length 0 writes nothing here, while for Lock it means up to the end.
        const Row rows[] = {
            {0, 64, 64, {bind, Call("glBufferData", target, "64", P(data), usage)}},
            {16, 32, 32, {bind, Call("glBufferSubData", target, "16", "32", P(data + 16))}},
            {60, 32, 4, {bind, Call("glBufferSubData", target, "60", "4", P(data + 60))}},
            {64, 4, 0, {}},
            {-4, 8, 0, {}},
            {0, 0, 0, {}},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.offset << ", " << row.length);
            calls.Reset();
            // Taken from the second half of the source, so the bytes differ from those of the
            // first write.
            EXPECT_EQ(write(source.data() + 64, row.offset, row.length), row.written);
            EXPECT_EQ(calls.Texts(), row.texts);
        }
        // The copy holds what was written, and only what fitted.
        EXPECT_EQ(std::memcmp(data, source.data() + 64, 16), 0);
        EXPECT_EQ(std::memcmp(data + 16, source.data() + 64, 32), 0);
        // The rows ran in order over one copy. Bytes 48 to 59 still come from the full write,
        // which started at source byte 64, so they are source bytes 112 to 123; the last four were
        // replaced by the cut write.
        EXPECT_EQ(std::memcmp(data + 48, source.data() + 112, 12), 0);
        EXPECT_EQ(std::memcmp(data + 60, source.data() + 64, 4), 0);
    }
}

TEST(GLBuffers, WithoutAContextOnlyTheCopyChangesAndDestructionDeletesTheBuffer) {
    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    // Taken away before the buffers are created, so they begin without a GL name.
    r.SetRenderContext(nullptr);
    GLRecorder calls;
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    shared_ptr<VertexBuffer> vertices = r.CreateVertexBuffer(8, 0);
    shared_ptr<IndexBuffer> indices = r.CreateIndexBuffer(8, 0);
    EXPECT_EQ(vertices->Write(bytes, 0, 8), 8);
    // Four bytes fit behind offset 4 of 8, with or without a context.
    EXPECT_EQ(indices->Write(bytes, 4, 8), 4);
    std::memset(vertices->Lock(0, 0, 0), 9, 2);
    vertices->Unlock();
    // Binding without a context has to be harmless, since a draw may be attempted between two
    // contexts.
    vertices->Bind(r, 8, nullptr, 0);
    indices->Bind(r);
    EXPECT_EQ(calls.Count(), 0u);
    EXPECT_EQ(NameOf(*vertices), -1);
    EXPECT_EQ(std::vector<uint8_t>(CopyOf(*vertices), CopyOf(*vertices) + 8),
              (std::vector<uint8_t>{9, 9, 3, 4, 5, 6, 7, 8}));

    // The next context gets both copies.
    r.SetRenderContext(gl.context);
    // The index buffer is filled before the vertex buffer here, although it was created after it.
    // The pointers are those of the copies, so the bytes set through Lock and Write both arrive.
    EXPECT_EQ(calls.Texts("glBufferData"),
              (Strings{Call("glBufferData", N(kElements), "8", P(CopyOf(*indices)), N(kStatic)),
                       Call("glBufferData", N(kArray), "8", P(CopyOf(*vertices)), N(kStatic))}));

    // A dying buffer deletes its name and leaves the binding cache.
    vertices->Bind(r, 8, nullptr, 0);
    const uint32_t name = uint32_t(NameOf(*vertices));
    EXPECT_EQ(r.GetBindingCache().ArrayBuffer, name);
    calls.Reset();
    // Releases the last handle. The cached binding has to be cleared with the name, because GL may
    // give the same name to a later buffer, and a stale entry would then make its bind look
    // unnecessary.
    vertices.reset();
    EXPECT_EQ(calls.Names(), Strings{"glDeleteBuffers"});
    EXPECT_EQ(r.GetBindingCache().ArrayBuffer, 0u);

    // Buffers that outlive their renderer stay usable as copies and send nothing.
    shared_ptr<IndexBuffer> kept = indices;
    indices.reset();
    // From here on r refers to a destroyed renderer and must not be used. The index buffer is kept
    // alive on purpose by the other handle.
    gl.renderer.reset();
    // Forgets the calls made while the renderer was torn down, so the count at the end covers the
    // orphaned buffer alone.
    calls.Reset();
    EXPECT_EQ(kept->Write(bytes, 0, 2), 2);
    kept.reset();
    EXPECT_EQ(calls.Count(), 0u);
}

// A position, a texcoord and a colour: stride 24.
VertexElements ThreeAttributes() {
    // Each entry gives stream, byte offset, type, usage and usage index. Three floats take 12
    // bytes and two take 8, so the offsets are 0, 12 and 20, and the 4 bytes of colour end at 24.
    return {{0, 0, VET_FLOAT3, VEU_POSITION, 0},
            {0, 12, VET_FLOAT2, VEU_TEXCOORD, 1},
            {0, 20, VET_COLOR, VEU_COLOR, 2}};
}

TEST(GLBuffers, MeshesSharingAVertexBufferSetItUpOncePerFrame) {
    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    shared_ptr<VertexDeclaration> declaration = r.CreateVertexDeclaration(ThreeAttributes());
    EXPECT_EQ(declaration->GetStride(0), 24);
    shared_ptr<VertexBuffer> vertices = r.CreateVertexBuffer(96, 0);
    shared_ptr<IndexBuffer> first = r.CreateIndexBuffer(12, 0), second = r.CreateIndexBuffer(12, 0);
    const std::vector<uint8_t> zeros(96);
    // The writes come before the frame ends, so the uploads are done and each buffer has its name
    // before the draws are recorded.
    for (IndexBuffer* indices : {first.get(), second.get()}) indices->Write(zeros.data(), 0, 12);
    vertices->Write(zeros.data(), 0, 96);
    const std::string v = N(NameOf(*vertices)), i1 = N(NameOf(*first)), i2 = N(NameOf(*second));
    r.EndFrame(false);  // buffers are loaded frames before they are drawn

    // What a mesh draw does before its draw call.
    const auto draw = [&](IndexBuffer& indices) {
        declaration->Apply(r);
        vertices->Bind(r, 24, declaration.get(), 0);
        indices.Bind(r);
    };
    // The last argument of each pointer call is the element's offset within a vertex. The types
    // are GL_FLOAT (5126) and GL_UNSIGNED_BYTE (5121); the colour is the one marked as normalized.
    const Strings setUp = {Call("glBindBuffer", N(kArray), v),
                           "glEnableVertexAttribArray(0)",
                           "glVertexAttribPointer(0, 3, 5126, 0, 24, 0)",
                           "glEnableVertexAttribArray(1)",
                           "glVertexAttribPointer(1, 2, 5126, 0, 24, 12)",
                           "glEnableVertexAttribArray(2)",
                           "glVertexAttribPointer(2, 4, 5121, 1, 24, 20)"};
    GLRecorder calls;
    draw(*first);
    draw(*second);
    Strings expected = setUp;
    // The second draw adds just the bind of its own index buffer: the vertex buffer and its
    // attributes were set up by the first draw in the same frame.
    expected.insert(expected.end(), {Call("glBindBuffer", N(kElements), i1), Call("glBindBuffer", N(kElements), i2)});
    EXPECT_EQ(calls.Texts(), expected);

    // The cache lasts one frame.
    r.EndFrame(false);
    calls.Reset();
    draw(*second);
    expected = setUp;
    expected.push_back(Call("glBindBuffer", N(kElements), i2));
    EXPECT_EQ(calls.Texts(), expected);

    // An upload to another buffer binds it: the next draw binds and sets up again.
    shared_ptr<VertexBuffer> other = r.CreateVertexBuffer(24, 0);
    other->Write(zeros.data(), 0, 24);
    calls.Reset();
    draw(*second);
    // The index buffer is not bound again, because the upload changed the array binding alone and
    // the frame has not ended.
    EXPECT_EQ(calls.Texts(), setUp);
}

TEST(GLBuffers, TheAttributeMapPlacesElementsAndSkipsWhatItLacks) {
    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    VertexElements elements = ThreeAttributes();
    // Has usage index 0 like the position of stream 0. Binding stream 0 must not take it up, or
    // location 5 below would get a second pointer.
    elements.push_back({1, 0, VET_FLOAT4, VEU_POSITION, 0});  // another stream
    shared_ptr<VertexDeclaration> declaration = r.CreateVertexDeclaration(elements);
    shared_ptr<VertexBuffer> vertices = r.CreateVertexBuffer(96, 0);
    const std::vector<uint8_t> zeros(96);
    vertices->Write(zeros.data(), 0, 96);
    r.EndFrame(false);

    // Usage index 0 goes to location 5, 1 has none (-1), 2 is beyond the map.
    shared_ptr<VertexAttributeMap> map(new VertexAttributeMap());
    map->m_Locations = {5, -1};
    r.SetVertexAttributeMap(map);
    GLRecorder calls;
    vertices->Bind(r, 24, declaration.get(), 0);
    // The texcoord, mapped to -1, and the colour, with index 2 in a map of two entries, produce no
    // call at all.
    EXPECT_EQ(calls.Texts(), (Strings{Call("glBindBuffer", N(kArray), N(NameOf(*vertices))),
                                      "glEnableVertexAttribArray(5)", "glVertexAttribPointer(5, 3, 5126, 0, 24, 0)"}));
    // The cached list grows up to the highest location used: location 5 gives six entries, with
    // the five before it off.
    EXPECT_EQ(r.GetBindingCache().AttributeEnabled, (std::vector<int32_t>{0, 0, 0, 0, 0, 1}));

    // Without a map the usage index is the location; a negative one or one no GL offers is skipped.
    r.SetVertexAttributeMap(nullptr);
    // Empties the cache, so that the bind below is sent and can be counted.
    r.EndFrame(false);
    shared_ptr<VertexDeclaration> odd =
        r.CreateVertexDeclaration({{0, 0, VET_FLOAT3, VEU_POSITION, -1}, {0, 12, VET_FLOAT2, VEU_TEXCOORD, 300}});
    LogCapture log;
    calls.Reset();
    vertices->Bind(r, 20, odd.get(), 0);
    // The buffer is bound even though neither element can be set up. Location 300 is logged, while
    // -1 is skipped without a word.
    EXPECT_EQ(calls.Names(), Strings{"glBindBuffer"});
    EXPECT_EQ(log.Lines(), Strings{"W: GL vertex buffer Bind: attribute location 300 out of range, skipped"});
}

TEST(GLBuffers, ElementTypeMappingAndStrides) {
    // A type without a mapping gives count 0, GL type 0 and stride 0, and so do numbers outside
    // the known types, such as 13 and -1. For the others the stride is the size of the single
    // element: VET_SHORT4 has 4 values of 2 bytes, so 8.
    struct Row {
        int32_t type;
        int32_t count;
        uint32_t glType;
        bool normalized;
        int32_t stride;
        const char* line;  // logged each time the mapping is asked for
    };
    const Row rows[] = {
        {VET_FLOAT1, 1, GL_FLOAT, false, 4, nullptr},
        {VET_FLOAT2, 2, GL_FLOAT, false, 8, nullptr},
        {VET_FLOAT3, 3, GL_FLOAT, false, 12, nullptr},
        {VET_FLOAT4, 4, GL_FLOAT, false, 16, nullptr},
        {VET_COLOR, 4, GL_UNSIGNED_BYTE, true, 4, nullptr},
        {VET_UBYTE4, 4, GL_UNSIGNED_BYTE, false, 4, nullptr},
        {VET_SHORT2, 2, GL_SHORT, false, 4, "I: 2 GL_SHORT: Not tested"},
        {VET_SHORT4, 4, GL_SHORT, false, 8, "I: 4 GL_SHORT: Not tested"},
        {VET_FLOAT16_2, 2, kHalfFloat, false, 4, "I: 2 GL_HALF_FLOAT: Not tested"},
        {VET_FLOAT16_4, 4, kHalfFloat, false, 8, "I: 4 GL_HALF_FLOAT: Not tested"},
        {VET_UBYTE4N, 0, 0, false, 0, nullptr},
        {VET_USHORT4N, 0, 0, false, 0, nullptr},
        {13, 0, 0, false, 0, nullptr},
        {VET_UNKNOWN, 0, 0, false, 0, nullptr},
        {-1, 0, 0, false, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        LogCapture log;
        const GLElementFormat format = DeclType2Gl(row.type);
        EXPECT_EQ(format.count, row.count);
        EXPECT_EQ(format.type, row.glType);
        EXPECT_EQ(format.normalized, row.normalized);
        GLVertexDeclaration declaration({{0, 0, row.type, VEU_POSITION, 0}});
        EXPECT_EQ(declaration.GetStride(0), row.stride);
        // The line is expected twice: once from the direct call of DeclType2Gl and once from the
        // declaration, which asks for the same mapping to find its stride.
        EXPECT_EQ(log.Lines(), (row.line ? Strings{row.line, row.line} : Strings{}));
    }

    GLVertexDeclaration builtIn(PositionNormalTexcoordElements());
    // Three floats of position, three of normal and two of texcoord: 8 * 4 = 32 bytes. A stream
    // without elements has stride 0.
    EXPECT_EQ(builtIn.GetStride(0), 32);
    EXPECT_EQ(builtIn.GetStride(1), 0);
    EXPECT_EQ(builtIn.GetStreamCount(), 1);
    EXPECT_EQ(GLVertexDeclaration({}).GetStreamCount(), 0);
    // The count is the highest stream number plus one, so a single element in stream 3 gives 4.
    EXPECT_EQ(GLVertexDeclaration({{3, 0, VET_COLOR, VEU_COLOR, 0}}).GetStreamCount(), 4);
    VertexElements out;
    builtIn.GetElements(out);
    EXPECT_EQ(out, PositionNormalTexcoordElements());
    EXPECT_EQ(builtIn.AsAbsolute(), nullptr);
}

TEST(GLBuffers, AShortElementLogsEachTimeItIsSetUp) {
    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    shared_ptr<VertexDeclaration> declaration = r.CreateVertexDeclaration({{0, 0, VET_SHORT2, VEU_POSITION, 0}});
    shared_ptr<VertexBuffer> vertices = r.CreateVertexBuffer(16, 0);
    LogCapture log;
    vertices->Bind(r, 4, declaration.get(), 0);
    vertices->Bind(r, 4, declaration.get(), 0);  // already set up this frame
    r.EndFrame(false);
    vertices->Bind(r, 4, declaration.get(), 0);
    EXPECT_EQ(declaration->GetStride(0), 4);
    // Three lines come from the first Bind, the Bind after the frame ended and GetStride. The
    // repeated Bind in the same frame adds none, as the cache spares it the set-up.
    EXPECT_EQ(log.Lines(), Strings(3, "I: 2 GL_SHORT: Not tested"));
}

TEST(GLBuffers, MappingBufferWritesDirectlyAndCannotBeLocked) {
    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    // This kind of buffer passes the caller's own bytes to GL, as the pointers in the expected
    // texts show, where the other buffers pass their copy.
    shared_ptr<GLVertexBufferWithGlMapBuffer> mapped(new GLVertexBufferWithGlMapBuffer(&r, 64, 0));
    EXPECT_EQ(mapped->GetClassName(), TDesC8("GLVertexBufferWithGlMapBuffer"));
    const uint8_t bytes[64] = {};
    GLRecorder calls;
    EXPECT_EQ(mapped->Write(bytes, 0, 64), 64);
    EXPECT_EQ(mapped->Write(bytes, 8, 8), 8);
    const std::string name = N(mapped->GetName());
    EXPECT_EQ(calls.Names(),
              (Strings{"glGenBuffers", "glBindBuffer", "glBufferData", "glBindBuffer", "glBufferSubData"}));
    const Strings texts = calls.Texts();
    // Skips glGenBuffers, whose name alone is checked above.
    EXPECT_EQ(Strings(texts.begin() + 1, texts.end()),
              (Strings{Call("glBindBuffer", N(kArray), name),
                       Call("glBufferData", N(kArray), "64", P(bytes), N(kStatic)),
                       Call("glBindBuffer", N(kArray), name),
                       Call("glBufferSubData", N(kArray), "8", "8", P(bytes))}));

    LogCapture log;
    // Lock gives null and logs an error instead of throwing, and Unlock afterwards logs one of its
    // own.
    EXPECT_EQ(mapped->Lock(0, 0, 0), nullptr);
    mapped->Unlock();
    EXPECT_EQ(log.Lines(), (Strings{"E: glMapBufferOES not supported", "E: glUnmapBufferOES not supported"}));
}

// ---- Builders with the GL renderer ----

std::vector<float> Floats(const uint8_t* bytes, int32_t count) {
    std::vector<float> floats(static_cast<size_t>(count));
    // Copies the bytes instead of casting the pointer, which avoids alignment and aliasing
    // trouble. The caller must provide at least count * 4 bytes.
    std::memcpy(floats.data(), bytes, size_t(count) * sizeof(float));
    return floats;
}

TEST(GLBuffers, RoundedRectangleComesFromTheRendererBuffers) {
    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    const float R = 0.5f, T = 0.1f, E = 0.2f, a = 0.001f, b = 0.001f;
    GLRecorder calls;
    shared_ptr<Mesh> mesh = CreateRoundedRect(2, R, T, E, a, b, &r);
    ASSERT_NE(mesh, nullptr);
    VertexBuffer& vertices = *mesh->m_Streams[0]->m_Buffer;
    IndexBuffer& indices = *mesh->m_Indices->m_Buffer;
    // Each of the four corners has a centre and two arc points, 12 vertices in all. The rim adds
    // an inner and an outer vertex at each of the eight arc points: 12 + 16 = 28.
    EXPECT_EQ(mesh->m_Streams[0]->m_Last, 28);
    EXPECT_EQ(mesh->m_Streams[0]->m_SoV, 24);
    EXPECT_EQ(vertices.GetSize(), 28 * 24);
    EXPECT_EQ(mesh->m_Indices->m_Number, 90);
    EXPECT_EQ(indices.GetSize(), 180);
    EXPECT_EQ(mesh->m_VertexDeclaration->GetType(), TypeOf<GLVertexDeclaration>());
    // The vertices are uploaded before the indices, each with a single call. The sizes are 28 * 24
    // = 672 bytes and 90 * 2 = 180 bytes.
    EXPECT_EQ(calls.Texts("glBufferData"),
              (Strings{Call("glBufferData", N(kArray), "672", P(CopyOf(vertices)), N(kStatic)),
                       Call("glBufferData", N(kElements), "180", P(CopyOf(indices)), N(kStatic))}));

    const std::vector<float> v = Floats(CopyOf(vertices), 28 * 6);
    // Six floats make one vertex: the position, then the normal.
    const auto vertex = [&](int i) { return std::vector<float>(v.begin() + 6 * i, v.begin() + 6 * i + 6); };
    // The corner centres, counter-clockwise from +x+y.
    EXPECT_EQ(vertex(0), (std::vector<float>{a, b, 0, 0, 0, 1}));
    EXPECT_EQ(vertex(3), (std::vector<float>{-a, b, 0, 0, 0, 1}));
    EXPECT_EQ(vertex(6), (std::vector<float>{-a, -b, 0, 0, 0, 1}));
    EXPECT_EQ(vertex(9), (std::vector<float>{a, -b, 0, 0, 0, 1}));
    // The first arc runs from angle 0 to pi/2.
    EXPECT_EQ(vertex(1), (std::vector<float>{a + R, b, 0, 0, 0, 1}));
    // Compared with a tolerance because the cosine of pi/2 is not exactly zero in floating point;
    // the vertex at angle 0 is exact.
    EXPECT_NEAR(vertex(2)[0], a, 1e-6f);
    EXPECT_NEAR(vertex(2)[1], b + R, 1e-6f);
    // The rim starts with the first corner's inner and outer vertex at angle 0.
    const float Lr = std::sqrt(E * E + T * T);
    // The normal leans outwards by the slope of the rim: sqrt(0.04 + 0.01) is about 0.2236, which
    // gives roughly (0.894, 0, 0.447). The inner and the outer vertex share it.
    EXPECT_EQ(vertex(12), (std::vector<float>{a + R, b, 0, E / Lr, 0, T / Lr}));
    EXPECT_EQ(vertex(13), (std::vector<float>{a + (R + E), b, -T, E / Lr, 0, T / Lr}));

    const auto* index = reinterpret_cast<const uint16_t*>(CopyOf(indices));
    // The first triangle is the corner's own piece. The next two fill the strip to the second
    // corner, between the centres 0 and 3 and the arc points 2 and 4.
    EXPECT_EQ(std::vector<uint16_t>(index, index + 9), (std::vector<uint16_t>{1, 2, 0, 0, 2, 4, 0, 4, 3}));
    // An index of 28 or more would make a draw read beyond the vertex buffer.
    for (int i = 0; i < 90; ++i) EXPECT_LT(index[i], 28) << i;
}

TEST(GLBuffers, CurvedScreenBendsOnItsCircle) {
    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    const float D = 1.0f, F = 2.0f;
    shared_ptr<Mesh> mesh = CreateCurvedScreen(&r, D, F, 4.0f, 2.0f, TBox2D<float>({0.25f, 0.0f}, {0.75f, 1.0f}));
    ASSERT_NE(mesh, nullptr);
    // Two rows of 40 columns give 80 vertices of 20 bytes, so 1600 bytes. The 39 quads between the
    // columns take 6 indices each: 234 indices, or 468 bytes.
    EXPECT_EQ(mesh->m_Streams[0]->m_Last, 80);
    EXPECT_EQ(mesh->m_Streams[0]->m_SoV, 20);
    EXPECT_EQ(mesh->m_Streams[0]->m_Buffer->GetSize(), 1600);
    EXPECT_EQ(mesh->m_Indices->m_Number, 234);
    EXPECT_EQ(mesh->m_Indices->m_Buffer->GetSize(), 468);

    const std::vector<float> v = Floats(CopyOf(*mesh->m_Streams[0]->m_Buffer), 80 * 5);
    for (int i = 0; i < 80; ++i) {
        const float x = v[size_t(5 * i)], z = v[size_t(5 * i + 2)];
        // The circle's centre lies at z = -1 and its radius is 1 + 2 = 3. The height y plays no
        // part, as the screen bends sideways only.
        EXPECT_NEAR(std::hypot(x, z + D), D + F, 1e-5f) << i;
    }
    // The first vertex is the left bottom corner, the last the right top one.
    EXPECT_LT(v[0], 0.0f);
    EXPECT_EQ(v[1], -1.0f);
    // The texture coordinates span the given box, from 0.25 at the left edge to 0.75 at the right,
    // not the whole range from 0 to 1.
    EXPECT_EQ(v[3], 0.25f);
    EXPECT_EQ(v[4], 0.0f);
    EXPECT_GT(v[5 * 79], 0.0f);
    EXPECT_EQ(v[5 * 79 + 1], 1.0f);
    EXPECT_EQ(v[5 * 79 + 3], 0.75f);
    EXPECT_EQ(v[5 * 79 + 4], 1.0f);
    EXPECT_NEAR(v[5 * 19 + 2], F, 1e-3f);  // near the middle column: the screen's centre is at z = F

    const auto* index = reinterpret_cast<const uint16_t*>(CopyOf(*mesh->m_Indices->m_Buffer));
    EXPECT_EQ(std::vector<uint16_t>(index, index + 6), (std::vector<uint16_t>{0, 40, 1, 1, 40, 41}));
    // The last quad begins at index 38 * 6 = 228 and joins columns 38 and 39 of both rows.
    EXPECT_EQ(std::vector<uint16_t>(index + 228, index + 234), (std::vector<uint16_t>{38, 78, 39, 39, 78, 79}));
}

TEST(GLBuffers, MakeMeshNativeReplacesCpuBuffersAndKeepsNativeOnes) {
    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    shared_ptr<Mesh> mesh = CreateQuad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, nullptr);
    // The bytes are copied out before the conversion, because it replaces the buffers they live
    // in.
    const std::vector<uint8_t> vertexBytes = mesh->m_Streams[0]->m_Buffer->AsAbsolute()->m_Buffer;
    const std::vector<uint16_t> indexValues = mesh->m_Indices->m_Buffer->AsAbsolute()->m_Buffer;

    MakeMeshNative(mesh, &r);
    VertexBuffer& vertices = *mesh->m_Streams[0]->m_Buffer;
    IndexBuffer& indices = *mesh->m_Indices->m_Buffer;
    EXPECT_EQ(vertices.AsAbsolute(), nullptr);
    EXPECT_EQ(indices.AsAbsolute(), nullptr);
    EXPECT_EQ(mesh->m_VertexDeclaration->AsAbsolute(), nullptr);
    EXPECT_EQ(vertices.GetSize(), 80);
    // 80 bytes are four vertices of 20, and the 12 bytes compared next are six 16-bit indices.
    EXPECT_EQ(std::memcmp(CopyOf(vertices), vertexBytes.data(), 80), 0);
    EXPECT_EQ(std::memcmp(CopyOf(indices), indexValues.data(), 12), 0);
    // A name other than -1 shows that the conversion has already uploaded the data and did not
    // wait for a draw.
    EXPECT_NE(NameOf(vertices), -1);
    VertexElements elements;
    mesh->m_VertexDeclaration->GetElements(elements);
    EXPECT_EQ(elements, PositionTexcoordElements());

    // Native buffers stay; null arguments do nothing.
    const VertexDeclaration* declaration = mesh->m_VertexDeclaration.get();
    GLRecorder calls;
    MakeMeshNative(mesh, &r);
    MakeMeshNative(nullptr, &r);
    MakeMeshNative(mesh, nullptr);
    EXPECT_EQ(calls.Count(), 0u);
    // The addresses are compared, not just the content, so a buffer replaced by an equal one would
    // be noticed.
    EXPECT_EQ(mesh->m_Streams[0]->m_Buffer.get(), &vertices);
    EXPECT_EQ(mesh->m_Indices->m_Buffer.get(), &indices);
    EXPECT_EQ(mesh->m_VertexDeclaration.get(), declaration);

    // A builder given the renderer makes its buffers native at once.
    shared_ptr<Mesh> cone = CreateCone(3, 1.0f, 1.0f, 2, &r);
    EXPECT_EQ(cone->m_Streams[0]->m_Buffer->AsAbsolute(), nullptr);
    EXPECT_EQ(cone->m_Indices->m_Buffer->GetSize(), 108);
}

// ---- Drawing ----

GLuint Compile(GLenum type, const char* source) {
    // The compile status is not looked at here. A source that does not compile makes the link
    // fail, and TexcoordProgram then returns 0.
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Colours each pixel by its texture coordinate: red u, green v.
GLuint TexcoordProgram() {
    const GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, "attribute vec3 aPos; attribute vec2 aTex; varying vec2 vTex;"
                                                      "void main() { vTex = aTex; gl_Position = vec4(aPos, 1.0); }"));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, "precision mediump float; varying vec2 vTex;"
                                                        "void main() { gl_FragColor = vec4(vTex, 0.0, 1.0); }"));
    // Locations have to be bound before the link, as they take effect only there. They must agree
    // with the ones where Bind sets up the quad's position and texcoord.
    glBindAttribLocation(program, 0, "aPos");
    glBindAttribLocation(program, 1, "aTex");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

TEST(GLBuffers, AQuadDrawsFromItsBuffersBeforeAndAfterAContextReplacement) {
    HeadlessGL gl(64, 64);
    GLRenderer& r = *gl.renderer;
    const GLuint program = TexcoordProgram();
    ASSERT_NE(program, 0u);
    // The central half of the 64 x 64 target.
    shared_ptr<Mesh> quad = CreateQuad({-0.5f, -0.5f, 0.0f}, {1, 0, 0}, {0, 1, 0}, &r);

    // The first round draws from the buffers as the builder filled them, the second from those
    // refilled after the context was taken away and set again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ClearParams clear;
        clear.Flags = ClearParams::kColor;
        // Red is in the lowest byte and alpha in the highest, so this value reads back as (0, 0,
        // 255, 255).
        clear.Color = Color(0xFFFF0000u);  // blue
        glViewport(0, 0, 64, 64);
        glUseProgram(program);
        r.Clear(clear);
        quad->m_VertexDeclaration->Apply(r);
        quad->m_Streams[0]->m_Buffer->Bind(r, quad->m_Streams[0]->m_SoV, quad->m_VertexDeclaration.get(), 0);
        quad->m_Indices->m_Buffer->Bind(r);
        // With an index buffer bound, the last argument is an offset into it, so null means its
        // start. The binds above must come first.
        glDrawElements(GL_TRIANGLES, quad->m_Indices->m_Number, GL_UNSIGNED_SHORT, nullptr);

        // The quad covers pixels 16 to 47 in both directions. Both points lie outside it and keep
        // the clear colour.
        EXPECT_EQ(ReadPixel(4, 4), (Rgba{0, 0, 255, 255}));
        EXPECT_EQ(ReadPixel(60, 40), (Rgba{0, 0, 255, 255}));
        // Just inside the edges. Pixel 17 has its centre at 17.5, so its coordinate is 1.5 / 32,
        // about 0.05 or 12 of 255; pixel 46 gives 30.5 / 32, about 243. The limits 32 and 224
        // leave room for rounding.
        const Rgba bottomLeft = ReadPixel(17, 17), bottomRight = ReadPixel(46, 17), topLeft = ReadPixel(17, 46);
        EXPECT_TRUE(bottomLeft.r < 32 && bottomLeft.g < 32 && bottomLeft.b == 0) << bottomLeft;
        EXPECT_TRUE(bottomRight.r > 224 && bottomRight.g < 32) << bottomRight;
        EXPECT_TRUE(topLeft.r < 32 && topLeft.g > 224) << topLeft;

        // Every buffer is rebuilt from its copy in the new context.
        r.EndFrame(false);
        r.SetRenderContext(nullptr);
        // Taking the context away drops the GL names, so the second round cannot draw from the old
        // buffers.
        EXPECT_EQ(NameOf(*quad->m_Indices->m_Buffer), -1);
        r.SetRenderContext(gl.context);
    }
    glDeleteProgram(program);
}

}  // namespace
}  // namespace mirel::tm
