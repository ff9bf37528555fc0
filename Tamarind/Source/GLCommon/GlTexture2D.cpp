/*
 * Holds one GL texture together with the size, format and parameters needed to create it again.
 * ApplyParameters makes and binds a fresh name, and TexImage then fills level 0 of whatever is
 * bound, so the order of the two matters. Upload decodes an image into a scratch or temporary
 * buffer and sends it to the existing name; Init and Refill build mipmaps after it, from the new
 * level 0. A zero m_Name means there is no GL object, and Upload, Update and UpdateRect then leave
 * GL alone.
 */
#include "GLCommon/GlTexture2D.h"

#include "Core/Logger.h"
#include "GLCommon/GLES2Wrapper.h"
#include "GLCommon/GLRenderer.h"
#include "Graphics/ImageReader.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/Surface.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <cstring>
#include <limits>
#include <vector>

namespace mirel::tm {

namespace {

struct GLPixelFormat {
    GLenum format;  // also the internal format
    GLenum type;
};

GLPixelFormat ToGL(const PixelFormat& format) {
    switch (format.GetFormat()) {
    case SPF_R8G8B8A8:
    case SPF_R8G8B8X8: return {GL_RGBA, GL_UNSIGNED_BYTE};
    case SPF_R8G8B8:
    case SPF_B8G8R8: return {GL_RGB, GL_UNSIGNED_BYTE};
    case SPF_R5G6B5: return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case SPF_A8: return {GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case SPF_V8U8: return {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
    case SPF_V16U16: return {GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT};
    default: return {0, GL_UNSIGNED_BYTE};
    }
}

// Bytes GL reads for one level of an uncompressed format: rows of the pixel
// buffers' stride, which the default unpack alignment of 4 matches.
uint64_t LevelBytes(uint64_t width, uint64_t height, const PixelFormat& format) {
    // Three R8G8B8 pixels take 9 bytes, padded to 12, so two such rows need 24.
    return GetRowStride(width, format) * height;
}

// One RGBA pixel read from a framebuffer, written in the texture's format.
void StorePixel(int32_t format, const uint8_t* rgba, uint8_t* out) {
    switch (format) {
    case SPF_R8G8B8A8:
    case SPF_R8G8B8X8: std::memcpy(out, rgba, 4); break;
    case SPF_R8G8B8:
    case SPF_B8G8R8: std::memcpy(out, rgba, 3); break;
    case SPF_R5G6B5: {
        // Keeps the top 5, 6 and 5 bits: 255, 128, 8 become 31, 32, 1 and pack to 0xFC01. The
        // memcpy below asks no alignment of `out`.
        const uint16_t packed = uint16_t((rgba[0] >> 3) << 11 | (rgba[1] >> 2) << 5 | rgba[2] >> 3);
        std::memcpy(out, &packed, 2);
        break;
    }
    default: break;
    }
}

// The formats a framebuffer can hold in OpenGL ES 2 (luminance ones it cannot).
bool CanReadBack(int32_t format) {
    // Relies on the enum keeping the formats StorePixel handles next to each other; one added
    // between them would be let through too.
    return format >= SPF_R8G8B8A8 && format <= SPF_R5G6B5;
}

}  // namespace

GlTexture2D::GlTexture2D(uint32_t width, uint32_t height, const PixelFormat& format,
                         const TextureParameters& parameters, bool allocate, uint32_t target)
    : m_Parameters(parameters), m_Target(target), m_Format(format), m_GenerateMipmaps(parameters.Mipmap != 0) {
    m_Width = width;
    m_Height = height;
    // Without `allocate` no GL call is made here, and a later Init or Reinit creates the name.
    // With it, the pixels are undefined until something is uploaded.
    if (allocate) {
        ApplyParameters();
        TexImage(nullptr);
    }
}

GlTexture2D::~GlTexture2D() {
    if (m_Name) GL().glDeleteTextures(1, &m_Name);
}

void GlTexture2D::Bind(int32_t stage) {
    const GLES2Wrapper& gl = GL();
    // The chosen unit stays active, and the other methods bind without choosing one, so a later
    // upload or SetFilter replaces the texture bound to that unit.
    gl.glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    gl.glBindTexture(m_Target, m_Name);
}

int32_t GlTexture2D::GetMemorySize() {
    if (m_Format.GetFormat() == SPF_UNKNOWN) return 0;
    // 64 bits: a 16384 x 16384 RGBA texture has 2^33 bits.
    const uint64_t bytes = uint64_t(GetBitsPerPixel(m_Format)) * m_Height * m_Width / 8;
    // Counts level 0 alone. 16384 x 16384 RGBA gives 2^30 bytes and fits, while 32768 x 16384
    // gives 2^31, one too many for int32_t, and is capped.
    return bytes > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                  : int32_t(bytes);
}

void GlTexture2D::ApplyParameters() {
    const GLES2Wrapper& gl = GL();
    // A live name of this context would leak; after a context loss it is already 0.
    if (m_Name) gl.glDeleteTextures(1, &m_Name);
    m_Name = 0;
    gl.glGenTextures(1, &m_Name);
    gl.glBindTexture(m_Target, m_Name);
    SetFilter(m_Parameters.MagFilter, m_Parameters.MinFilter);
    SetWrap(m_Parameters.WrapX, m_Parameters.WrapY);
}

void GlTexture2D::SetFilter(int32_t magFilter, int32_t minFilter) {
    m_Parameters.MagFilter = magFilter;
    m_Parameters.MinFilter = minFilter;
    if (!m_Name) return;  // no GL object yet: Init or Reinit applies the record
    const GLES2Wrapper& gl = GL();
    gl.glBindTexture(m_Target, m_Name);
    // Indexed by the filter number: minFilter 3 gives GL_LINEAR_MIPMAP_NEAREST. Values 2 to 4 need
    // the whole mipmap chain, or the texture samples as black. A number outside the table leaves
    // GL's setting as it was.
    static constexpr GLint kMag[] = {GL_NEAREST, GL_LINEAR};
    static constexpr GLint kMin[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                     GL_LINEAR_MIPMAP_LINEAR};
    if (magFilter >= 0 && magFilter < 2) gl.glTexParameteri(m_Target, GL_TEXTURE_MAG_FILTER, kMag[magFilter]);
    if (minFilter >= 0 && minFilter < 5) gl.glTexParameteri(m_Target, GL_TEXTURE_MIN_FILTER, kMin[minFilter]);
}

void GlTexture2D::SetWrap(int32_t wrapX, int32_t wrapY) {
    if (!m_Name) return;
    const GLES2Wrapper& gl = GL();
    // Bound here too: a caller may set the wrap while another texture is bound.
    gl.glBindTexture(m_Target, m_Name);
    static constexpr GLint kWrap[] = {GL_REPEAT, GL_CLAMP_TO_EDGE};
    if (wrapX >= 0 && wrapX < 2) gl.glTexParameteri(m_Target, GL_TEXTURE_WRAP_S, kWrap[wrapX]);
    if (wrapY >= 0 && wrapY < 2) gl.glTexParameteri(m_Target, GL_TEXTURE_WRAP_T, kWrap[wrapY]);
}

// Needs this texture bound to m_Target. Replaces the whole of level 0, so its size may differ from
// before; null pixels only reserve storage.
void GlTexture2D::TexImage(const void* pixels) {
    MarkContentUploaded();
    const GLPixelFormat gl = ToGL(m_Format);
    GL().glTexImage2D(m_Target, 0, GLint(gl.format), GLsizei(m_Width), GLsizei(m_Height), 0, gl.format, gl.type,
                      pixels);
}

void GlTexture2D::GenerateMipmapsIfAsked() {
    if (m_GenerateMipmaps) GL().glGenerateMipmap(GL_TEXTURE_2D);
}

bool GlTexture2D::Upload(Renderer& renderer, const shared_ptr<ImageReader>& reader) {
    if (!reader) {
        TMLOG(LogError, "GlTexture2D::Upload: no image reader");
        return false;
    }
    if (!m_Name) return true;  // no context: Init uploads later
    const GLES2Wrapper& gl = GL();
    gl.glBindTexture(m_Target, m_Name);

    // The level takes the reader's size and format, so GL never reads more
    // than the reader wrote (a reused texture may have held another format).
    m_Width = reader->GetWidth();
    m_Height = reader->GetHeight();
    m_Format = reader->GetPixelFormat();
    const uint32_t size = reader->GetDataSize();
    const bool compressed = m_Format.GetFormat() == SPF_ETC1;
    // ETC1 is stored in blocks, so the row calculation does not apply to it.
    if (!compressed) {
        const uint64_t needed = LevelBytes(m_Width, m_Height, m_Format);
        if (size < needed) {
            TMLOG(LogError, "GlTexture2D::Upload: the reader gives ", size, " bytes, a ", m_Width, " x ", m_Height,
                  " image of format ", m_Format.GetFormat(), " needs ", uint64_t(needed));
            return false;
        }
    }

    std::vector<uint8_t> temporary;
    uint8_t* data = nullptr;
    auto* glRenderer = dynamic_cast<GLRenderer*>(&renderer);
    // Another kind of renderer, or too small a scratch buffer, means a buffer for this call alone.
    // GL copies the pixels during the upload, so either one can be reused or freed afterwards.
    if (glRenderer && glRenderer->GetScratchBuffer().size() >= size) {
        data = glRenderer->GetScratchBuffer().data();
    } else {
        temporary.resize(size);
        data = temporary.data();
    }
    // A reader that fails part-way leaves the rest of the buffer as it was,
    // and the scratch buffer holds the last image uploaded through it.
    const bool decoded = reader->ReadBuffer(data, size);
    // Zeros are uploaded instead of stale or half-read pixels, so the texture still gets storage
    // of the right size while the caller gets false.
    if (!decoded) std::memset(data, 0, size);

    if (compressed) {
        MarkContentUploaded();
        // GL checks the byte count against whole 4 x 4 blocks of 8 bytes: 5 x 7 pixels take 2 x 2
        // blocks, 32 bytes. The stored size is passed here, while m_Width and m_Height keep the
        // reader's plain size.
        gl.glCompressedTexImage2D(m_Target, 0, GL_ETC1_RGB8_OES, GLsizei(reader->GetStoredWidth()),
                                  GLsizei(reader->GetStoredHeight()), 0, GLsizei(size), data);
    } else {
        TexImage(data);
    }
    return decoded;
}

// Keeps the GL name, so filter and wrap stay as set, whereas Init starts from a new one.
bool GlTexture2D::Refill(Renderer& renderer, const shared_ptr<ImageReader>& reader) {
    const bool decoded = Upload(renderer, reader);
    GenerateMipmapsIfAsked();
    return decoded;
}

// Rows of `pixels` follow the same 4-byte padding. The rectangle must lie inside an existing
// level, and the other levels are not rebuilt.
void GlTexture2D::UpdateRect(int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                             const void* pixels) {
    if (!m_Name) return;
    const GLES2Wrapper& gl = GL();
    gl.glBindTexture(m_Target, m_Name);
    MarkContentUploaded();
    const GLPixelFormat format = ToGL(m_Format);
    gl.glTexSubImage2D(m_Target, level, x, y, width, height, format.format, format.type, pixels);
}

// The first argument is ignored: level 0 is replaced whole at the current size and format, and
// smaller levels keep their old content.
void GlTexture2D::Update(int32_t, const void* pixels) {
    if (!m_Name) return;
    GL().glBindTexture(m_Target, m_Name);
    TexImage(pixels);
}

// `destination` needs the row stride times m_Height bytes; it is left untouched when the read is
// refused.
void GlTexture2D::ReadPixels(int32_t level, void* destination) {
    const int32_t format = m_Format.GetFormat();
    if (!destination || !m_Name) return;
    if (level != 0 || m_Target != kTarget2D || !CanReadBack(format)) {
        TMLOG(LogWarning, "GlTexture2D::ReadPixels: level ", level, " of a texture of format ", format,
              " cannot be read back");
        return;
    }
    // OpenGL ES 2 reads only framebuffers: attach level 0 to a temporary one.
    const GLES2Wrapper& gl = GL();
    GLint previous = 0;
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Name, 0);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        // GL's row 0 is the first row uploaded, so rows come back in memory order.
        const size_t width = m_Width;
        const size_t stride = size_t(GetRowStride(m_Width, m_Format));
        const size_t pixelBytes = size_t(GetBitsPerPixel(m_Format) / 8);
        // RGBA bytes are the combination OpenGL ES 2 always lets glReadPixels return, so pixels
        // are read that way and converted afterwards.
        std::vector<uint8_t> rgba(width * m_Height * 4);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.glReadPixels(0, 0, GLsizei(m_Width), GLsizei(m_Height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        auto* out = static_cast<uint8_t*>(destination);
        // Source rows are tight, target rows padded. At width 3 in R5G6B5, with a stride of 8,
        // pixel 1 of row 2 goes from byte 28 to byte 18.
        for (size_t y = 0; y < m_Height; ++y)
            for (size_t x = 0; x < width; ++x)
                StorePixel(format, &rgba[(y * width + x) * 4], out + y * stride + x * pixelBytes);
    } else {
        TMLOG(LogWarning, "GlTexture2D::ReadPixels: a framebuffer cannot hold a texture of format ", format);
    }
    // Reached on both branches, so the caller's framebuffer is bound again even when nothing could
    // be read.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    gl.glDeleteFramebuffers(1, &framebuffer);
}

bool GlTexture2D::Init(Renderer& renderer, const shared_ptr<ImageReader>& reader) {
    if (!reader) {
        TMLOG(LogError, "GlTexture2D::Init: no image reader");
        return false;
    }
    m_Width = reader->GetWidth();
    m_Height = reader->GetHeight();
    m_Format = reader->GetPixelFormat();
    ApplyParameters();
    const bool decoded = Upload(renderer, reader);
    GenerateMipmapsIfAsked();
    return decoded;
}

void GlTexture2D::Init(const Surface& surface) {
    m_Width = surface.m_Width;
    m_Height = surface.m_Height;
    m_Format = surface.m_PixelFormat;
    ApplyParameters();
    // Checked before TexImage because GL would read past the end of m_Bits. A 4 x 4 R8G8B8A8
    // surface needs 64 bytes; with fewer, the new name is left without an image.
    if (surface.m_Bits.size() < LevelBytes(m_Width, m_Height, m_Format)) {
        TMLOG(LogError, "GlTexture2D::Init: the surface holds ", uint64_t(surface.m_Bits.size()),
              " bytes, fewer than its size and format need");
        return;
    }
    TexImage(surface.GetData());
    GenerateMipmapsIfAsked();
}

// Recreates the texture from the recorded size, format and parameters; its pixels are undefined
// until a Refill or Update.
void GlTexture2D::Reinit() {
    ApplyParameters();
    TexImage(nullptr);
}

}  // namespace mirel::tm
