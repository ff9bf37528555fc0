/*
 * Drives GL-backed textures through a renderer on a headless context and checks three things: the
 * pixels read back, the GL calls a recorder saw, and the log lines. Known byte patterns go in
 * through an in-memory reader or a surface and come back through ReadPixels, so an upload is
 * judged by its result as well as by its calls. Several tests take the render context away and
 * return it, because a texture's GL name must follow that cycle. The recorder accumulates calls,
 * so tests reset it, or create it late, just before the step they measure.
 */
#include "GLCommon/GlTexture2D.h"
#include "Graphics/Surface.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/MemoryImageReader.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Registered during static initialisation, so the environment is in place before the test run
// starts. GoogleTest takes ownership of the pointer; it must not be deleted here.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

// A double because the recorder keeps call arguments as doubles, and this value is compared inside
// such a list.
constexpr double kEtc1 = 0x8D64;  // GL_ETC1_RGB8_OES

// Leaves the other parameters at their defaults, so a test using it varies the mipmap flag alone.
TextureParameters WithMipmap(int32_t mipmap) {
    TextureParameters p;
    p.Mipmap = mipmap;
    return p;
}

// Distinct bytes for every position of a level (padding included).
Bytes Pattern(uint32_t width, uint32_t height, const PixelFormat& format, uint8_t seed) {
    // The stride counts padding: a 3 x 2 RGB image has 9 pixel bytes per row, rounded up to 12, so
    // the pattern is 24 bytes long.
    Bytes bytes(size_t(GetRowStride(width, format) * height));
    // 37 is odd, so the values, taken modulo 256, repeat only after 256 bytes. With seed 3 the
    // bytes run 3, 40, 77 and so on, which makes a shifted or swapped row show up in a comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(seed + 37 * i);
    return bytes;
}

shared_ptr<MemoryImageReader> Reader(uint32_t width, uint32_t height, const PixelFormat& format, uint8_t seed) {
    shared_ptr<MemoryImageReader> reader(new MemoryImageReader(width, height, format));
    // A later Fill replaces these bytes; the ETC1 tests rely on that to substitute a block of
    // compressed size.
    reader->Fill(Pattern(width, height, format, seed));
    return reader;
}

// Level 0 read back into a buffer first filled with 0xEE.
Bytes ReadBack(Texture2D& texture) {
    // The size comes from the texture's current width, height and format, so a texture refilled in
    // another format is measured by the new one. If ReadPixels writes nothing, the 0xEE bytes
    // survive and the caller's comparison fails.
    Bytes bytes(size_t(GetRowStride(texture.m_Width, texture.GetFormat()) * texture.m_Height), 0xEE);
    texture.ReadPixels(0, bytes.data());
    return bytes;
}

// The pixel bytes of each row, without the padding that rounds rows to 4 bytes.
Bytes PixelBytes(const Bytes& level, uint32_t width, uint32_t height, const PixelFormat& format) {
    // Both lengths are needed: the stride finds where a row starts, the row length says how much
    // of it to keep. For 3 pixels of R5G6B5 they are 8 and 6.
    const size_t stride = size_t(GetRowStride(width, format));
    const size_t row = size_t(width) * size_t(GetBitsPerPixel(format) / 8);
    Bytes pixels;
    // Padding need not survive a trip through a texture, so both sides of a comparison are reduced
    // this way. A 3 x 2 RGB level of 24 bytes becomes 18.
    for (size_t y = 0; y < height; ++y)
        pixels.insert(pixels.end(), level.begin() + ptrdiff_t(y * stride), level.begin() + ptrdiff_t(y * stride + row));
    return pixels;
}

// The pointer must not be null. A texture of another type makes the reference cast throw
// std::bad_cast, which fails the test instead of returning something unusable.
GlTexture2D& Gl(const shared_ptr<Texture2D>& texture) {
    return dynamic_cast<GlTexture2D&>(*texture);
}

TEST(GlTexture2D, MemorySizeAndAlphaByFormat) {
    struct Row {
        uint32_t width, height;
        int32_t format;
        int32_t bytes;
        bool alpha;
    };
    // Sizes are pixels times bytes per pixel without row padding: 100 x 50 x 4 is 20000, and the 3
    // x 1 RGB row gives 9 where its stride would be 12. Compressed and unknown formats report 0.
    const Row rows[] = {{100, 50, SPF_R8G8B8A8, 20000, true}, {100, 50, SPF_R8G8B8X8, 20000, false},
                        {100, 50, SPF_R8G8B8, 15000, false},  {100, 50, SPF_R5G6B5, 10000, false},
                        {100, 50, SPF_A8, 5000, false},       {100, 50, SPF_ETC1, 0, false},
                        {100, 50, SPF_DXT1, 0, false},        {100, 50, SPF_UNKNOWN, 0, false},
                        {3, 1, SPF_R8G8B8, 9, false},
                        // 2^33 bits: computed in 64 bits (llvmpipe's largest texture).
                        {16384, 16384, SPF_R8G8B8A8, 1073741824, true}};
    for (const Row& row : rows) {
        // Made without allocating: no GL call, no context needed.
        GlTexture2D texture(row.width, row.height, row.format, TextureParameters(), false);
        EXPECT_EQ(texture.GetMemorySize(), row.bytes) << row.format;
        EXPECT_EQ(texture.HasAlpha(), row.alpha) << row.format;
        EXPECT_EQ(texture.GetFormat(), row.format);
        // A zero name is how the tests recognise a texture that has no GL object.
        EXPECT_EQ(texture.GetName(), 0u);
        EXPECT_EQ(texture.AsTexture2D(), &texture);
        EXPECT_EQ(texture.AsCubeMap(), nullptr);
    }
}

TEST(GlTexture2D, ReaderAndSurfacePixelsReadBackUnchanged) {
    // The third argument is the scratch buffer size in bytes, here 65536, far more than these 3 x
    // 2 images need.
    HeadlessGL gl(64, 64, 1 << 16);
    // SPF_A8 is left out because ReadPixels refuses it, as a later test checks. The width of 3
    // gives the 24-bit and 16-bit formats padded rows, so a wrong unpack alignment would shift the
    // second row.
    for (int32_t format : {SPF_R8G8B8A8, SPF_R8G8B8X8, SPF_R8G8B8, SPF_B8G8R8, SPF_R5G6B5}) {
        const shared_ptr<MemoryImageReader> reader = Reader(3, 2, format, uint8_t(format));
        const shared_ptr<Texture2D> texture = gl.renderer->CreateTextureFromSource(reader, TextureParameters(), nullptr);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->GetFormat(), format);
        // Creating a texture may ask the reader for its pixels once; a second read would repeat
        // the whole decode.
        EXPECT_EQ(reader->reads, 1);
        // For SPF_R8G8B8X8 the fourth byte of each pixel is part of the comparison too, so it has
        // to pass through unchanged although HasAlpha is false for that format.
        EXPECT_EQ(PixelBytes(ReadBack(*texture), 3, 2, format), PixelBytes(reader->bytes, 3, 2, format)) << format;

        const shared_ptr<Surface> surface(new Surface(3, 2, format));
        // A different seed from the reader's, so pixels left over from the first texture cannot
        // pass for the surface's.
        surface->m_Bits = Pattern(3, 2, format, uint8_t(100 + format));
        const shared_ptr<Texture2D> fromSurface = gl.renderer->CreateTextureFromSurface(surface, TextureParameters());
        EXPECT_EQ(PixelBytes(ReadBack(*fromSurface), 3, 2, format), PixelBytes(surface->m_Bits, 3, 2, format))
            << format;
        EXPECT_EQ(::glGetError(), GLenum(GL_NO_ERROR)) << format;
    }
}

TEST(GlTexture2D, EachPixelFormatUsesItsGlFormatAndType) {
    HeadlessGL gl;
    GLRecorder calls;
    struct Row {
        int32_t format;
        const char* texImage;
    };
    // Rows with equal text are formats GL cannot tell apart here: R8G8B8A8 with R8G8B8X8, and
    // R8G8B8 with B8G8R8. The last argument is the pixel pointer, 0 because CreateTexture reserves
    // the level without data. Formats without a GL equivalent still make the call, with format 0.
    const Row rows[] = {
        {SPF_R8G8B8A8, "glTexImage2D(3553, 0, 6408, 4, 2, 0, 6408, 5121, 0)"},
        {SPF_R8G8B8X8, "glTexImage2D(3553, 0, 6408, 4, 2, 0, 6408, 5121, 0)"},
        {SPF_R8G8B8, "glTexImage2D(3553, 0, 6407, 4, 2, 0, 6407, 5121, 0)"},
        {SPF_B8G8R8, "glTexImage2D(3553, 0, 6407, 4, 2, 0, 6407, 5121, 0)"},
        {SPF_R5G6B5, "glTexImage2D(3553, 0, 6407, 4, 2, 0, 6407, 33635, 0)"},
        {SPF_A8, "glTexImage2D(3553, 0, 6409, 4, 2, 0, 6409, 5121, 0)"},
        {SPF_V8U8, "glTexImage2D(3553, 0, 6410, 4, 2, 0, 6410, 5121, 0)"},
        {SPF_V16U16, "glTexImage2D(3553, 0, 6410, 4, 2, 0, 6410, 5123, 0)"},
        {SPF_DXT3, "glTexImage2D(3553, 0, 0, 4, 2, 0, 0, 5121, 0)"},
        {SPF_UNKNOWN, "glTexImage2D(3553, 0, 0, 4, 2, 0, 0, 5121, 0)"},
    };
    for (const Row& row : rows) {
        calls.Reset();
        const shared_ptr<Texture2D> texture = gl.renderer->CreateTexture(4, 2, row.format, 0, TextureParameters());
        EXPECT_EQ(calls.Texts("glTexImage2D"), Strings{row.texImage}) << row.format;
    }
    ::glGetError();  // formats without a GL format leave an error behind

    // ETC1 goes up compressed, sized by the reader's stored size and data size.
    const shared_ptr<MemoryImageReader> etc1 = Reader(8, 4, SPF_ETC1, 1);
    // ETC1 stores each 4 x 4 block in 8 bytes, so 8 x 4 pixels are two blocks, 16 bytes. That
    // length must turn up as the image size argument below.
    etc1->Fill(Bytes(16, 0x5A));
    calls.Reset();
    const shared_ptr<Texture2D> texture = gl.renderer->CreateTextureFromSource(etc1, TextureParameters(), nullptr);
    ASSERT_EQ(calls.Count("glCompressedTexImage2D"), 1u);
    EXPECT_EQ(calls.Count("glTexImage2D"), 0u);
    for (const GLRecorder::Call& call : calls.Calls()) {
        if (std::string(call.name) != "glCompressedTexImage2D") continue;
        // The eighth argument is the data pointer, which has no predictable value, so only the
        // first seven are compared.
        const std::vector<double> args(call.args.begin(), call.args.begin() + 7);
        EXPECT_EQ(args, (std::vector<double>{GL_TEXTURE_2D, 0, kEtc1, 8, 4, 0, 16}));
    }
    // Meaningful only because the error left by the format 0 rows was fetched before the ETC1
    // upload; GL keeps an error until it is read.
    EXPECT_EQ(::glGetError(), GLenum(GL_NO_ERROR));
    // The 16 uploaded bytes are not counted: the reported size depends on the format, and ETC1
    // reports 0.
    EXPECT_EQ(texture->GetMemorySize(), 0);
}

TEST(GlTexture2D, UploadReadsIntoTheScratchBufferWhenItIsLargeEnough) {
    struct Row {
        int32_t scratch;
        bool usesScratch;
    };
    // A 3 x 2 RGBA image is 24 bytes.
    for (const Row& row : {Row{24, true}, Row{4096, true}, Row{23, false}, Row{0, false}}) {
        // The scratch size is fixed when the renderer is made, so each row needs a renderer of its
        // own.
        HeadlessGL gl(64, 64, row.scratch);
        const shared_ptr<MemoryImageReader> reader = Reader(3, 2, SPF_R8G8B8A8, 9);
        const shared_ptr<Texture2D> texture = gl.renderer->CreateTextureFromSource(reader, TextureParameters(), nullptr);
        // Compares addresses: the reader remembers where it was told to write. Exactly 24 bytes is
        // enough, and 23 sends the read to another buffer.
        EXPECT_EQ(reader->lastDestination == gl.renderer->GetScratchBuffer().data(), row.usesScratch) << row.scratch;
        EXPECT_EQ(gl.renderer->GetScratchBuffer().size(), size_t(row.scratch));  // never grown here
        // Whole buffers can be compared here, since 3 RGBA pixels fill 12 bytes and need no
        // padding.
        EXPECT_EQ(ReadBack(*texture), reader->bytes) << row.scratch;
    }
}

// A reader that fails part-way (a file cut short) writes the first row and
// no more. The scratch buffer still holds the picture uploaded before it, and
// none of that picture may show: no new texture, and a texture it was to go
// into (in place or reused) holds a transparent level.
TEST(GlTexture2D, AnImageThatDoesNotDecodeShowsNothingOfThePictureBefore) {
    HeadlessGL gl(64, 64, 4096);
    Renderer& renderer = *gl.renderer;
    // Besides making the texture, this leaves 64 bytes of opaque test picture in the scratch
    // buffer, the remains that must not show up later.
    const shared_ptr<Texture2D> shown =
        renderer.CreateTextureFromSource(Reader(4, 4, SPF_R8G8B8A8, 7), TextureParameters(), nullptr);
    ASSERT_TRUE(shown);
    // Each call returns a new reader that stops after 16 bytes, which is one row of 4 RGBA pixels
    // out of the 64 bytes needed.
    const auto cut = [] {
        shared_ptr<MemoryImageReader> reader = Reader(4, 4, SPF_R8G8B8A8, 50);
        reader->failAfter = 16;
        return reader;
    };
    const Bytes transparent(64, 0);

    const shared_ptr<MemoryImageReader> fresh = cut();
    EXPECT_EQ(renderer.CreateTextureFromSource(fresh, TextureParameters(), nullptr), nullptr);
    // Proves that the failed read really went through the buffer holding the old picture; without
    // that the null result above would say little.
    EXPECT_EQ(fresh->lastDestination, gl.renderer->GetScratchBuffer().data());

    // A failed upload in place returns false, yet the texture is changed: its old pixels are
    // replaced by zeros, not kept.
    EXPECT_FALSE(shown->Upload(renderer, cut()));
    EXPECT_EQ(ReadBack(*shown), transparent);

    const shared_ptr<Texture2D> reusable =
        renderer.CreateTextureFromSource(Reader(4, 4, SPF_R8G8B8A8, 9), TextureParameters(), nullptr);
    // The caller gets null even though it passed a texture to reuse. Its own pointer stays valid,
    // but the pixels behind it are cleared.
    EXPECT_EQ(renderer.CreateTextureFromSource(cut(), TextureParameters(), reusable), nullptr);
    EXPECT_EQ(ReadBack(*reusable), transparent);
    EXPECT_EQ(::glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlTexture2D, MipmapFlagGeneratesTheChainAfterInit) {
    HeadlessGL gl;
    GLRecorder calls;
    // The calls that applying the parameters makes on a new texture: generate and bind, then the
    // filter pair and the wrap pair, each with a bind of its own.
    const Strings applied = {"glGenTextures", "glBindTexture",   "glBindTexture",   "glTexParameteri",
                             "glTexParameteri", "glBindTexture", "glTexParameteri", "glTexParameteri"};
    for (int32_t mipmap : {0, 1}) {
        calls.Reset();
        const shared_ptr<Texture2D> fromReader =
            gl.renderer->CreateTextureFromSource(Reader(4, 4, SPF_R8G8B8A8, 1), WithMipmap(mipmap), nullptr);
        Strings expected = applied;
        // The reader path binds once more before uploading, while the surface path below uploads
        // on the binding already made.
        expected.insert(expected.end(), {"glBindTexture", "glTexImage2D"});
        // The chain has to come after the image, because GL derives the smaller levels from the
        // level 0 present at that moment.
        if (mipmap) expected.push_back("glGenerateMipmap");
        EXPECT_EQ(calls.Names(), expected) << mipmap;
        EXPECT_EQ(Gl(fromReader).GetGenerateMipmaps(), mipmap == 1);

        calls.Reset();
        const shared_ptr<Surface> surface(new Surface(4, 4, SPF_A8));
        const shared_ptr<Texture2D> fromSurface = gl.renderer->CreateTextureFromSurface(surface, WithMipmap(mipmap));
        expected = applied;
        expected.push_back("glTexImage2D");
        if (mipmap) expected.push_back("glGenerateMipmap");
        EXPECT_EQ(calls.Names(), expected) << mipmap;
        if (mipmap) {
            EXPECT_EQ(calls.Texts("glGenerateMipmap"), Strings{"glGenerateMipmap(3553)"});
        }
    }
    EXPECT_EQ(::glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlTexture2D, FilterAndWrapCodesOutsideTheTablesMakeNoCall) {
    HeadlessGL gl;
    const shared_ptr<Texture2D> texture = gl.renderer->CreateTexture(4, 4, SPF_R8G8B8A8, 0, TextureParameters());
    // The name differs from run to run, so the expected text is built from the texture itself.
    const std::string bind = "glBindTexture(3553, " + std::to_string(Gl(texture).GetName()) + ")";
    GLRecorder calls;
    struct Row {
        int32_t first, second;
        Strings parameters;  // glTexParameteri after the bind
    };
    // Magnification knows codes 0 and 1, minification 0 to 4. The two are looked up separately:
    // {2, 4} still sets the minification filter. Codes 2, 3 and 4 map to 9984, 9985 and 9987, so
    // adding an offset would not replace the table.
    const Row filters[] = {
        {0, 0, {"glTexParameteri(3553, 10240, 9728)", "glTexParameteri(3553, 10241, 9728)"}},
        {1, 1, {"glTexParameteri(3553, 10240, 9729)", "glTexParameteri(3553, 10241, 9729)"}},
        {1, 2, {"glTexParameteri(3553, 10240, 9729)", "glTexParameteri(3553, 10241, 9984)"}},
        {0, 3, {"glTexParameteri(3553, 10240, 9728)", "glTexParameteri(3553, 10241, 9985)"}},
        {1, 4, {"glTexParameteri(3553, 10240, 9729)", "glTexParameteri(3553, 10241, 9987)"}},
        {2, 4, {"glTexParameteri(3553, 10241, 9987)"}},
        {-1, 5, {}},
    };
    for (const Row& row : filters) {
        calls.Reset();
        texture->SetFilter(row.first, row.second);
        // The bind is expected for each row, also where neither code yields a parameter call.
        Strings expected = {bind};
        expected.insert(expected.end(), row.parameters.begin(), row.parameters.end());
        EXPECT_EQ(calls.Texts(), expected) << row.first << ", " << row.second;
        // Both codes are recorded, even those without a GL value.
        EXPECT_EQ(Gl(texture).GetParameters().MagFilter, row.first);
        EXPECT_EQ(Gl(texture).GetParameters().MinFilter, row.second);
    }
    // Code 0 gives 10497 and code 1 gives 33071 on either axis; in {1, 7} the first is applied
    // although the second is unknown.
    const Row wraps[] = {
        {0, 1, {"glTexParameteri(3553, 10242, 10497)", "glTexParameteri(3553, 10243, 33071)"}},
        {1, 0, {"glTexParameteri(3553, 10242, 33071)", "glTexParameteri(3553, 10243, 10497)"}},
        {1, 7, {"glTexParameteri(3553, 10242, 33071)"}},
        {2, -1, {}},
    };
    for (const Row& row : wraps) {
        calls.Reset();
        texture->SetWrap(row.first, row.second);
        Strings expected = {bind};
        expected.insert(expected.end(), row.parameters.begin(), row.parameters.end());
        EXPECT_EQ(calls.Texts(), expected) << row.first << ", " << row.second;
    }
    // Wraps are not recorded: Reinit applies the record again.
    EXPECT_EQ(Gl(texture).GetParameters().WrapX, 1);
    EXPECT_EQ(Gl(texture).GetParameters().WrapY, 1);
    // Starts at a value other than the expected one, so a query that writes nothing cannot pass.
    // The query reads the texture that the last SetWrap left bound.
    GLint wrapS = 0;
    ::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    // The value stems from the row {1, 7}; the row {2, -1} after it must leave it in place.
    EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);  // the last row made no call
}

TEST(GlTexture2D, ApplyingParametersDeletesALiveNameFirst) {
    HeadlessGL gl;
    shared_ptr<Texture2D> texture = gl.renderer->CreateTexture(4, 4, SPF_R8G8B8A8, 0, TextureParameters());
    const GLuint first = Gl(texture).GetName();
    ASSERT_NE(first, 0u);
    GLRecorder calls;
    texture->Reinit();
    const Strings names = calls.Names();
    // Stops the test before names[0] and names[1] could be read beyond the end of a shorter list.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "glDeleteTextures");
    EXPECT_EQ(names[1], "glGenTextures");
    EXPECT_EQ(names.back(), "glTexImage2D");
    // Compared with 0 and not with the first name, because GL may hand out a deleted name again.
    EXPECT_NE(Gl(texture).GetName(), 0u);

    // After a context loss the name is already gone: nothing to delete.
    gl.renderer->SetRenderContext(nullptr);
    // Removing the context resets the name of a texture the renderer lists, so a stale number can
    // never be deleted in a later context.
    EXPECT_EQ(Gl(texture).GetName(), 0u);
    gl.renderer->SetRenderContext(gl.context);
    EXPECT_EQ(Gl(texture).GetName(), 0u);  // the owner re-initialises it
    calls.Reset();
    texture->Reinit();
    // With the name at 0, Reinit goes straight to generating a new one, unlike the first Reinit
    // above, which began with a delete.
    EXPECT_EQ(calls.Names().front(), "glGenTextures");
    EXPECT_EQ(calls.Count("glDeleteTextures"), 0u);

    // Dying with a live name deletes it; a lost one is not deleted.
    const GLuint live = Gl(texture).GetName();
    calls.Reset();
    texture.reset();
    EXPECT_EQ(calls.Names(), Strings{"glDeleteTextures"});
    // Asked while the context is still current; the recorded call alone would not show that the
    // right name was deleted.
    EXPECT_EQ(::glIsTexture(live), GLboolean(GL_FALSE));
    texture = gl.renderer->CreateTexture(4, 4, SPF_R8G8B8A8, 0, TextureParameters());
    gl.renderer->SetRenderContext(nullptr);
    calls.Reset();
    texture.reset();
    // Not a single GL call is allowed here, as no context would be there to receive it.
    EXPECT_EQ(calls.Count(), 0u);
}

TEST(GlTexture2D, FactoriesWithoutAContextMakeNoGlObject) {
    HeadlessGL gl;
    GLRecorder calls;
    // The renderer under test has no context, while `gl` keeps a real one current. A stray GL call
    // would therefore run and be recorded instead of going unnoticed.
    GLRenderer renderer(nullptr, nullptr, 0);
    const shared_ptr<Texture2D> empty = renderer.CreateTexture(8, 4, SPF_A8, 0, TextureParameters());
    const shared_ptr<Surface> surface(new Surface(2, 2, SPF_R8G8B8A8));
    const shared_ptr<Texture2D> fromSurface = renderer.CreateTextureFromSurface(surface, TextureParameters());
    const shared_ptr<MemoryImageReader> reader = Reader(3, 2, SPF_R8G8B8, 4);
    const shared_ptr<Texture2D> fromReader = renderer.CreateTextureFromSource(reader, TextureParameters(), nullptr);
    const shared_ptr<Texture2D> external = renderer.CreateExternalTexture(TextureParameters());
    EXPECT_EQ(calls.Count(), 0u);
    // The pixels are not even fetched: without a context there is nowhere to put them, and Init
    // reads them later.
    EXPECT_EQ(reader->reads, 0);

    struct Row {
        // A reference, so the pointers declared above must outlive the rows.
        const shared_ptr<Texture2D>& texture;
        uint32_t width, height;
        int32_t format;
        bool listed;
    };
    const Row rows[] = {{empty, 8, 4, SPF_A8, true},
                        {fromSurface, 2, 2, SPF_R8G8B8A8, true},
                        {fromReader, 3, 2, SPF_R8G8B8, true},
                        {external, 0, 0, SPF_UNKNOWN, false}};
    for (const Row& row : rows) {
        ASSERT_TRUE(row.texture);
        EXPECT_EQ(Gl(row.texture).GetName(), 0u);
        EXPECT_EQ(row.texture->m_Width, row.width);
        EXPECT_EQ(row.texture->m_Height, row.height);
        EXPECT_EQ(row.texture->GetFormat(), row.format);
        // Linked means listed with the renderer, which is what lets a context loss reach the
        // texture. The external one stays out.
        EXPECT_EQ(Gl(row.texture).IsLinked(), row.listed);
    }

    // A context arrives: the names come from the owners' Reinit or Init.
    renderer.SetRenderContext(gl.context);
    // Setting a context creates nothing by itself; the texture keeps name 0 until its owner acts.
    EXPECT_EQ(Gl(empty).GetName(), 0u);
    empty->Reinit();
    // Init takes the reader again because the pixels come from it; Reinit on `empty` has no source
    // and only restores an empty level.
    fromReader->Init(renderer, reader);
    EXPECT_NE(Gl(empty).GetName(), 0u);
    EXPECT_EQ(PixelBytes(ReadBack(*fromReader), 3, 2, SPF_R8G8B8), PixelBytes(reader->bytes, 3, 2, SPF_R8G8B8));
}

TEST(GlTexture2D, ExternalTexturesUseTheExternalTargetAndAreNotListed) {
    HeadlessGL gl;
    GLRecorder calls;
    TextureParameters parameters;
    // Picks the filter value that shows up as 9728 below, so the check covers the caller's
    // parameters reaching the external target.
    parameters.MagFilter = 0;
    const shared_ptr<Texture2D> external = gl.renderer->CreateExternalTexture(parameters);
    const std::string name = std::to_string(Gl(external).GetName());
    EXPECT_NE(Gl(external).GetName(), 0u);
    EXPECT_EQ(Gl(external).GetTarget(), GlTexture2D::kTargetExternal);
    // No storage is reserved for an external texture; it has a name and parameters only.
    EXPECT_EQ(calls.Count("glTexImage2D"), 0u);
    EXPECT_EQ(calls.Texts("glBindTexture").front(), "glBindTexture(36197, " + name + ")");
    EXPECT_EQ(calls.Texts("glTexParameteri").front(), "glTexParameteri(36197, 10240, 9728)");
    EXPECT_FALSE(Gl(external).IsLinked());

    // Not listed: a context loss leaves its name alone.
    gl.renderer->SetRenderContext(nullptr);
    EXPECT_EQ(std::to_string(Gl(external).GetName()), name);
    // The context is back before `external` goes out of scope, as its name is still live.
    gl.renderer->SetRenderContext(gl.context);
}

TEST(GlTexture2D, CreateTextureFromSourceRefillsAReusableTexture) {
    HeadlessGL gl(64, 64, 1 << 16);
    Renderer& renderer = *gl.renderer;
    const shared_ptr<Texture2D> first =
        renderer.CreateTextureFromSource(Reader(2, 2, SPF_R8G8B8A8, 1), TextureParameters(), nullptr);

    // Same width and height and a GL name: the same texture, new pixels.
    shared_ptr<MemoryImageReader> reader = Reader(2, 2, SPF_R8G8B8A8, 50);
    // Returning the very same pointer is the sign of reuse; equal pixels in a new texture would
    // not be enough.
    EXPECT_EQ(renderer.CreateTextureFromSource(reader, TextureParameters(), first), first);
    EXPECT_EQ(ReadBack(*first), reader->bytes);

    // Same size, another format: still refilled; the texture takes the reader's format.
    reader = Reader(2, 2, SPF_R8G8B8, 90);
    EXPECT_EQ(renderer.CreateTextureFromSource(reader, TextureParameters(), first), first);
    EXPECT_EQ(first->GetFormat(), SPF_R8G8B8);
    EXPECT_EQ(PixelBytes(ReadBack(*first), 2, 2, SPF_R8G8B8), PixelBytes(reader->bytes, 2, 2, SPF_R8G8B8));

    // Another size: a new texture; the old one keeps its pixels.
    const shared_ptr<Texture2D> wider =
        renderer.CreateTextureFromSource(Reader(3, 2, SPF_R8G8B8, 7), TextureParameters(), first);
    // Only width and height decide: 3 x 2 does not fit the 2 x 2 texture, though both are R8G8B8
    // by now.
    EXPECT_NE(wider, first);
    EXPECT_EQ(PixelBytes(ReadBack(*first), 2, 2, SPF_R8G8B8), PixelBytes(reader->bytes, 2, 2, SPF_R8G8B8));

    // A reused texture that keeps a mipmap chain regenerates it.
    const shared_ptr<Texture2D> mipmapped =
        renderer.CreateTextureFromSource(Reader(4, 4, SPF_R8G8B8A8, 1), WithMipmap(1), nullptr);
    {
        // The inner scope ends the recorder before the context changes further down.
        GLRecorder calls;
        EXPECT_EQ(renderer.CreateTextureFromSource(Reader(4, 4, SPF_R8G8B8A8, 2), TextureParameters(), mipmapped),
                  mipmapped);
        // The texture's own mipmap flag decides, not the default parameters passed with the call.
        // There is no glTexParameteri either, so parameters given along with a reused texture are
        // not applied.
        EXPECT_EQ(calls.Names(), (Strings{"glBindTexture", "glTexImage2D", "glGenerateMipmap"}));
    }

    // Without a GL name (lost with its context) it is not reused.
    renderer.SetRenderContext(nullptr);
    renderer.SetRenderContext(gl.context);
    // The size of `first` matches, but its name went with the old context and did not return with
    // the new one, so a new texture is made.
    const shared_ptr<Texture2D> fresh =
        renderer.CreateTextureFromSource(Reader(2, 2, SPF_R8G8B8A8, 3), TextureParameters(), first);
    EXPECT_NE(fresh, first);
    EXPECT_NE(Gl(fresh).GetName(), 0u);
}

TEST(GlTexture2D, ReadPixelsReadsNothingAFramebufferCannotHold) {
    HeadlessGL gl;
    LogCapture log;
    const shared_ptr<MemoryImageReader> etc1 = Reader(8, 4, SPF_ETC1, 1);
    etc1->Fill(Bytes(16, 0x5A));
    const shared_ptr<Texture2D> compressed = gl.renderer->CreateTextureFromSource(etc1, TextureParameters(), nullptr);
    const shared_ptr<Texture2D> external = gl.renderer->CreateExternalTexture(TextureParameters());
    const shared_ptr<Texture2D> luminance =
        gl.renderer->CreateTextureFromSource(Reader(2, 2, SPF_A8, 1), TextureParameters(), nullptr);
    const shared_ptr<Texture2D> rgba =
        gl.renderer->CreateTextureFromSource(Reader(2, 2, SPF_R8G8B8A8, 1), TextureParameters(), nullptr);

    Bytes untouched(64, 0xEE);
    compressed->ReadPixels(0, untouched.data());
    external->ReadPixels(0, untouched.data());
    luminance->ReadPixels(0, untouched.data());
    // This texture is read successfully at level 0 further down, so it is the level that is
    // refused here, not the format.
    rgba->ReadPixels(1, untouched.data());
    EXPECT_EQ(untouched, Bytes(64, 0xEE));
    // One warning per refused call, in call order. The format numbers follow the textures above:
    // 14 for ETC1, 0 for the external one, 6 for A8 and 1 for RGBA.
    EXPECT_EQ(log.Lines(), (Strings{"W: GlTexture2D::ReadPixels: level 0 of a texture of format 14 cannot be read back",
                                    "W: GlTexture2D::ReadPixels: level 0 of a texture of format 0 cannot be read back",
                                    "W: GlTexture2D::ReadPixels: level 0 of a texture of format 6 cannot be read back",
                                    "W: GlTexture2D::ReadPixels: level 1 of a texture of format 1 cannot be read back"}));

    // Reading back leaves the bound framebuffer as it was.
    GLuint framebuffer = 0;
    ::glGenFramebuffers(1, &framebuffer);
    ::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The bytes are dropped on purpose; what counts is whether the framebuffer bound before the
    // call is bound after it.
    ReadBack(*rgba);
    GLint bound = 0;
    ::glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), framebuffer);
    ::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ::glDeleteFramebuffers(1, &framebuffer);
    EXPECT_EQ(::glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlTexture2D, ShortPixelDataIsRefused) {
    HeadlessGL gl(64, 64, 1 << 16);
    LogCapture log;
    GLRecorder calls;
    // The reader reports 8 bytes for a 3 x 2 RGBA image (24).
    const shared_ptr<MemoryImageReader> reader = Reader(3, 2, SPF_R8G8B8A8, 1);
    // Changes the size the reader reports, which is what the upload compares with 3 x 2 x 4 = 24
    // before reading.
    reader->SetDataSize(8);
    const shared_ptr<Texture2D> texture = gl.renderer->CreateTextureFromSource(reader, TextureParameters(), nullptr);
    // A surface whose bytes were cut short.
    const shared_ptr<Surface> surface(new Surface(4, 4, SPF_R8G8B8A8));
    // A 4 x 4 RGBA surface needs 64 bytes; uploading from 10 would let GL read past the end of the
    // vector.
    surface->m_Bits.resize(10);
    const shared_ptr<Texture2D> fromSurface = gl.renderer->CreateTextureFromSurface(surface, TextureParameters());
    // No reader or surface at all.
    EXPECT_FALSE(gl.renderer->CreateTextureFromSource(nullptr, TextureParameters(), nullptr));
    EXPECT_FALSE(gl.renderer->CreateTextureFromSurface(nullptr, TextureParameters()));
    EXPECT_FALSE(gl.renderer->CreateTexture(-1, 4, SPF_A8, 0, TextureParameters()));

    // The refusal has to come before the read, so the reader is never asked to fill a buffer from
    // too little data.
    EXPECT_EQ(reader->reads, 0);
    // Covers all the cases above at once: none of them may reach the upload.
    EXPECT_EQ(calls.Count("glTexImage2D"), 0u);
    EXPECT_EQ(log.Lines(),
              (Strings{"E: GlTexture2D::Upload: the reader gives 8 bytes, a 3 x 2 image of format 1 needs 24",
                       "E: GlTexture2D::Init: the surface holds 10 bytes, fewer than its size and format need",
                       "E: GLRenderer::CreateTextureFromSource: no image reader",
                       "E: GLRenderer::CreateTextureFromSurface: no surface",
                       "E: GLRenderer::CreateTexture: negative size -1 x 4"}));
}

TEST(GlTexture2D, UpdatesReplaceTheLevelOrARectangle) {
    HeadlessGL gl;
    const shared_ptr<Texture2D> texture = gl.renderer->CreateTexture(2, 2, SPF_R8G8B8A8, 0, TextureParameters());
    const Bytes whole = Pattern(2, 2, SPF_R8G8B8A8, 3);
    // CreateTexture left the level without defined pixels, so the full pattern read back next can
    // only come from this update.
    texture->Update(12345, whole.data());
    EXPECT_EQ(ReadBack(*texture), whole);

    // The second pixel of the second row.
    const Bytes pixel = {1, 2, 3, 4};
    texture->UpdateRect(0, 1, 1, 1, 1, pixel.data());
    Bytes expected = whole;
    // Offset 12 is one row of 2 x 4 bytes plus one pixel of 4. The other 12 bytes must still hold
    // the first pattern.
    std::copy(pixel.begin(), pixel.end(), expected.begin() + 12);
    EXPECT_EQ(ReadBack(*texture), expected);

    GLRecorder calls;
    // The unit must be selected before the bind, since GL binds to the active unit. Unit 3 stays
    // active afterwards, which is why the test switches back to unit 0 at its end.
    texture->Bind(3);
    EXPECT_EQ(calls.Texts(), (Strings{"glActiveTexture(" + std::to_string(GL_TEXTURE0 + 3) + ")",
                                      "glBindTexture(3553, " + std::to_string(Gl(texture).GetName()) + ")"}));
    ::glActiveTexture(GL_TEXTURE0);
}

}  // namespace
}  // namespace mirel::tm
