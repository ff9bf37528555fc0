/*
 * Keeps vertex and index data in GL buffer objects and turns vertex declarations into attribute
 * pointers. Buffers with a CPU copy change the copy first and then upload the range; those without
 * one pass data straight to GL or hand out mapped memory. The GL name is made on first use with a
 * context, so construction needs none. All buffers share the renderer's binding cache, which has
 * to follow every glBindBuffer here, because Bind trusts it to skip calls. A Lock needs its
 * Unlock, which brings the changes to GL.
 */
#include "GLCommon/GLBuffers.h"

#include "Core/Logger.h"
#include "GLCommon/GLES2Wrapper.h"
#include "GLCommon/GLRenderer.h"
#include "GLCommon/VertexAttributeMap.h"
#include "Graphics/PictureChanges.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <algorithm>
#include <cstring>

namespace mirel::tm {

namespace {

// Attribute locations beyond this are skipped: no GL offers that many, and a
// usage index from a scene file must not grow the renderer's flag vector at will.
constexpr int32_t kMaxAttributeLocation = 255;

uint32_t VertexUsage(int32_t usage) {
    switch (usage) {
    case 0: return GL_STATIC_DRAW;
    case 1: return GL_DYNAMIC_DRAW;
    default: return 0;
    }
}

// The size is later cast to size_t for the CPU copy, where -1 would become an enormous allocation.
int32_t NonNegativeSize(int32_t size, const char* what) {
    if (size >= 0) return size;
    TMLOG(LogWarning, what, ": negative size ", size, ", using 0");
    return 0;
}

// Bytes of one component of a GL element type.
int32_t ComponentBytes(uint32_t type) {
    switch (type) {
    case GL_FLOAT: return 4;
    case GL_HALF_FLOAT_OES: return 2;
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT: return 2;
    // An unknown type adds no bytes to the stride that GetStride sums up.
    default: return 0;
    }
}

}  // namespace

GLElementFormat DeclType2Gl(int32_t type) {
    switch (type) {
    case VET_FLOAT1: return {1, GL_FLOAT, false};
    case VET_FLOAT2: return {2, GL_FLOAT, false};
    case VET_FLOAT3: return {3, GL_FLOAT, false};
    case VET_FLOAT4: return {4, GL_FLOAT, false};
    // Normalized, so a byte of 255 reaches the shader as 1.0. VET_UBYTE4 has the same layout but
    // arrives as plain 0 to 255.
    case VET_COLOR: return {4, GL_UNSIGNED_BYTE, true};
    case VET_UBYTE4: return {4, GL_UNSIGNED_BYTE, false};
    case VET_SHORT2: TMLOG(LogInfo, "2 GL_SHORT: Not tested"); return {2, GL_SHORT, false};
    case VET_SHORT4: TMLOG(LogInfo, "4 GL_SHORT: Not tested"); return {4, GL_SHORT, false};
    case VET_FLOAT16_2: TMLOG(LogInfo, "2 GL_HALF_FLOAT: Not tested"); return {2, GL_HALF_FLOAT_OES, false};
    case VET_FLOAT16_4: TMLOG(LogInfo, "4 GL_HALF_FLOAT: Not tested"); return {4, GL_HALF_FLOAT_OES, false};
    default: return {};
    }
}

// ---- GLBufferObject ----

GLBufferObject::GLBufferObject(GLRenderer* renderer, uint32_t target, uint32_t usage, int32_t size, bool keepsCopy)
    : m_Renderer(renderer), m_Size(size), m_Target(target), m_Usage(usage) {
    // CopyWrite and CopyLock work on this memory, so they are only for buffers built with
    // `keepsCopy`.
    if (keepsCopy) m_Copy.resize(size_t(size));
}

GLBufferObject::~GLBufferObject() {
    // A name of -1 means that no GL buffer was made yet. Without a context no GL call may be
    // issued.
    if (m_Name == -1 || !HasContext()) return;
    // A deleted name may be handed out again: the cache must not take a new
    // buffer of that name for bound.
    GLBindingCache& cache = m_Renderer->GetBindingCache();
    uint32_t& bound = m_Target == GL_ARRAY_BUFFER ? cache.ArrayBuffer : cache.ElementArrayBuffer;
    // GL itself falls back to binding 0 when a bound buffer is deleted, so 0 keeps the cache true.
    if (bound == uint32_t(m_Name)) bound = 0;
    const GLuint name = GLuint(m_Name);
    GL().glDeleteBuffers(1, &name);
}

bool GLBufferObject::HasContext() const { return m_Renderer && m_Renderer->GetRenderContext(); }

// Returns true when the GL buffer was made by this call. It then has no storage yet, and
// glBufferSubData or a mapping would fail until glBufferData has run.
bool GLBufferObject::BindForUpload() {
    const GLES2Wrapper& gl = GL();
    const bool created = m_Name == -1;
    if (created) {
        GLuint name = 0;
        gl.glGenBuffers(1, &name);
        m_Name = int32_t(name);
    }
    gl.glBindBuffer(m_Target, GLuint(m_Name));
    // The cache follows what is bound now; attributes set up for another
    // buffer do not count for this one.
    GLBindingCache& cache = m_Renderer->GetBindingCache();
    if (m_Target == GL_ARRAY_BUFFER) {
        cache.ArrayBuffer = uint32_t(m_Name);
        // With the flags cleared, the next Bind sets the attribute pointers again, now against
        // this buffer.
        std::fill(cache.AttributeEnabled.begin(), cache.AttributeEnabled.end(), 0);
    } else {
        cache.ElementArrayBuffer = uint32_t(m_Name);
    }
    return created;
}

void GLBufferObject::Upload(int32_t offset, int32_t length) {
    // An existing buffer with nothing to send is left alone. A new one goes on even with length 0,
    // because it still needs its storage.
    if (!HasContext() || (m_Name != -1 && length <= 0)) return;
    const bool created = BindForUpload();
    const GLES2Wrapper& gl = GL();
    // A new buffer receives the whole copy whatever range was asked for, so edits made before it
    // existed are not lost. Later, with a size of 100, (0, 100) replaces the storage and (20, 10)
    // sends only bytes 20 to 29.
    if (created || (offset == 0 && length == m_Size))
        gl.glBufferData(m_Target, m_Size, m_Copy.data(), m_Usage);
    else if (length > 0)
        gl.glBufferSubData(m_Target, offset, length, m_Copy.data() + offset);
}

void GLBufferObject::EnsureCreated() {
    // Without a context Upload returns early and the name stays -1, so the next call tries again.
    if (m_Name == -1) Upload(0, m_Size);
}

int32_t GLBufferObject::CopyWrite(const void* data, int32_t offset, int32_t length) {
    const int32_t count = BytesThatFit(data, offset, length, m_Size);
    // The copy is filled before the upload because Upload reads from it. While no GL buffer
    // exists, the copy alone holds the data, and the count is still returned.
    if (count > 0) std::memcpy(m_Copy.data() + offset, data, size_t(count));
    if (count > 0) MarkContentUploaded();
    Upload(offset, count);
    return count;
}

void* GLBufferObject::CopyLock(int32_t offset, int32_t length, int32_t access) {
    // Offset 0 with length 0 asks for the whole buffer.
    if (offset == 0 && length == 0) length = m_Size;
    if (offset < 0 || offset > m_Size) {
        TMLOG(LogWarning, "GL buffer Lock: offset ", offset, " outside the ", m_Size, " bytes");
        return nullptr;
    }
    // The range is remembered for CopyUnlock. There is room for one lock only; a second one before
    // the unlock replaces the first range.
    m_LockOffset = offset;
    // Cut to what lies behind the offset: size 100, offset 80 and length 50 leave 20. An offset
    // equal to the size is accepted and leaves 0.
    m_LockLength = std::clamp(length, 0, m_Size - offset);
    m_LockAccess = access;
    return m_Copy.data() + offset;
}

void GLBufferObject::CopyUnlock() {
    // Access 1 is treated as a lock that changed nothing, so neither the change mark nor the
    // upload is needed.
    if (m_LockAccess != 1) {
        MarkContentUploaded();
        Upload(m_LockOffset, m_LockLength);
    }
    m_LockLength = 0;
}

int32_t GLBufferObject::MapWrite(const void* data, int32_t offset, int32_t length) {
    // There is no CPU copy to fall back on, so without a context the data is not kept and 0 tells
    // the caller so.
    if (!HasContext()) return 0;
    const int32_t count = BytesThatFit(data, offset, length, m_Size);
    if (count > 0) MarkContentUploaded();
    BindForUpload();
    const GLES2Wrapper& gl = GL();
    // A write of the full size defines the storage anew, so the driver need not wait for draws
    // that still use the old content.
    if (offset == 0 && count == m_Size)
        gl.glBufferData(m_Target, count, data, m_Usage);
    else if (count > 0)
        gl.glBufferSubData(m_Target, offset, count, data);
    return count;
}

void* GLBufferObject::MapLock(int32_t offset, int32_t access) {
    if (!HasContext()) return nullptr;
    // A new buffer has nothing to map, so storage of the full size is allocated first, with
    // undefined content.
    if (BindForUpload()) GL().glBufferData(m_Target, m_Size, nullptr, m_Usage);
    // The length is passed as 0 because the wrapper ignores it: it maps the whole buffer and adds
    // the offset to the pointer.
    return GL().glMapBufferRange(m_Target, offset, 0, access == 0 || access == 2 ? GL_WRITE_ONLY_OES : 0);
}

void GLBufferObject::MapUnlock() {
    if (!HasContext()) return;
    // glUnmapBuffer acts on whatever is bound to the target, and another buffer may have been
    // bound since the lock.
    BindForUpload();
    MarkContentUploaded();
    GL().glUnmapBuffer(m_Target);
}

// ---- Vertex buffers ----

baseGLVertexBuffer::baseGLVertexBuffer(GLRenderer* renderer, int32_t size, int32_t usage, bool keepsCopy)
    : GLBufferObject(renderer, GL_ARRAY_BUFFER, VertexUsage(usage), NonNegativeSize(size, "GL vertex buffer"),
                     keepsCopy),
      m_UsageCode(usage) {
    // A null renderer is allowed; the buffer then joins no list and HasContext stays false.
    if (renderer) LinkTo(renderer->GetVertexBufferList());
}

baseGLVertexBuffer::~baseGLVertexBuffer() = default;

void baseGLVertexBuffer::Bind(Renderer& renderer, int32_t stride, VertexDeclaration* declaration, int32_t stream) {
    // The type code check is what makes the static_cast below valid.
    if (renderer.GetTypeCode() != GLRenderer::kTypeCode) return;
    GLRenderer& gl = static_cast<GLRenderer&>(renderer);
    if (!gl.GetRenderContext()) return;
    // Must come before the cache comparison, since it may create the GL name and change the cached
    // binding.
    EnsureCreated();
    const VertexAttributeMap* map = gl.GetVertexAttributeMap().get();
    GLBindingCache& cache = gl.GetBindingCache();
    const GLES2Wrapper& table = GL();
    if (cache.ArrayBuffer != uint32_t(m_Name)) {
        cache.ArrayBuffer = uint32_t(m_Name);
        std::fill(cache.AttributeEnabled.begin(), cache.AttributeEnabled.end(), 0);
        table.glBindBuffer(GL_ARRAY_BUFFER, GLuint(m_Name));
    }
    // Without a declaration the buffer is bound and the attributes stay as they are.
    if (!declaration) return;

    // The GL and CPU-side declarations are read in place; others through a copy.
    VertexElements copy;
    const VertexElements* elements = &copy;
    if (declaration->GetType() == TypeOf<GLVertexDeclaration>())
        elements = &static_cast<GLVertexDeclaration*>(declaration)->Elements();
    else if (AbsoluteVertexDeclaration* cpu = declaration->AsAbsolute())
        elements = &cpu->m_Elements;
    else
        declaration->GetElements(copy);

    for (const VertexElementDeclaration& element : *elements) {
        if (element.Stream != stream) continue;
        int32_t location = element.UsageIndex;
        if (map) {
            const std::vector<int32_t>& locations = map->m_Locations;
            // With a map the usage index only selects an entry: for locations {2, 0}, usage 0 goes
            // to location 2. An index outside the map becomes -1 and is skipped; without a map the
            // index is the location itself.
            location = location >= 0 && size_t(location) < locations.size() ? locations[size_t(location)] : -1;
        }
        if (location < 0) continue;
        if (location > kMaxAttributeLocation) {
            TMLOG(LogWarning, "GL vertex buffer Bind: attribute location ", location, " out of range, skipped");
            continue;
        }
        // The flags grow on demand: location 5 with three flags present extends them to six, the
        // new ones 0.
        if (cache.AttributeEnabled.size() <= size_t(location)) cache.AttributeEnabled.resize(size_t(location) + 1, 0);
        int32_t& enabled = cache.AttributeEnabled[size_t(location)];
        // A set flag means that the attribute was already pointed at the bound buffer; a change of
        // buffer clears the flags.
        if (enabled) continue;
        enabled = 1;
        const GLElementFormat format = DeclType2Gl(element.Type);
        table.glEnableVertexAttribArray(GLuint(location));
        // GL ties the pointer to the array buffer bound at this moment, so the binding above must
        // come first. The last argument is then a byte offset into that buffer, not an address.
        table.glVertexAttribPointer(GLuint(location), format.count, format.type,
                                    format.normalized ? GL_TRUE : GL_FALSE, stride,
                                    reinterpret_cast<const void*>(intptr_t(element.Offset)));
    }
}

// Passing true keeps a CPU copy, so Lock can hand out memory where GL offers no mapping.
GLVertexBufferWithoutGlMapBuffer::GLVertexBufferWithoutGlMapBuffer(GLRenderer* renderer, int32_t size, int32_t usage)
    : baseGLVertexBuffer(renderer, size, usage, true) {}

GLVertexBufferWithoutGlMapBuffer::~GLVertexBufferWithoutGlMapBuffer() = default;

TDesC8 GLVertexBufferWithoutGlMapBuffer::GetClassName() const { return "GLVertexBufferWithoutGlMapBuffer"; }
const TypeDesc* GLVertexBufferWithoutGlMapBuffer::GetType() const {
    return TypeOf<GLVertexBufferWithoutGlMapBuffer>();
}

int32_t GLVertexBufferWithoutGlMapBuffer::Write(const void* data, int32_t offset, int32_t length) {
    return CopyWrite(data, offset, length);
}

void* GLVertexBufferWithoutGlMapBuffer::Lock(int32_t offset, int32_t length, int32_t access) {
    return CopyLock(offset, length, access);
}

void GLVertexBufferWithoutGlMapBuffer::Unlock() { CopyUnlock(); }

// Passing false saves the copy in memory. Lock then returns GL's own memory, or null when there is
// no context or the mapping fails.
GLVertexBufferWithGlMapBuffer::GLVertexBufferWithGlMapBuffer(GLRenderer* renderer, int32_t size, int32_t usage)
    : baseGLVertexBuffer(renderer, size, usage, false) {}

GLVertexBufferWithGlMapBuffer::~GLVertexBufferWithGlMapBuffer() = default;

TDesC8 GLVertexBufferWithGlMapBuffer::GetClassName() const { return "GLVertexBufferWithGlMapBuffer"; }
const TypeDesc* GLVertexBufferWithGlMapBuffer::GetType() const { return TypeOf<GLVertexBufferWithGlMapBuffer>(); }

int32_t GLVertexBufferWithGlMapBuffer::Write(const void* data, int32_t offset, int32_t length) {
    return MapWrite(data, offset, length);
}

void* GLVertexBufferWithGlMapBuffer::Lock(int32_t offset, int32_t, int32_t access) { return MapLock(offset, access); }

void GLVertexBufferWithGlMapBuffer::Unlock() { MapUnlock(); }

// ---- Index buffer ----

GLIndexBuffer::GLIndexBuffer(GLRenderer* renderer, int32_t size)
    : GLBufferObject(renderer, GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW, NonNegativeSize(size, "GL index buffer"),
                     true) {
    if (renderer) LinkTo(renderer->GetIndexBufferList());
}

GLIndexBuffer::~GLIndexBuffer() = default;

TDesC8 GLIndexBuffer::GetClassName() const { return "GLIndexBuffer"; }
const TypeDesc* GLIndexBuffer::GetType() const { return TypeOf<GLIndexBuffer>(); }

int32_t GLIndexBuffer::Write(const void* data, int32_t offset, int32_t length) {
    return CopyWrite(data, offset, length);
}

void* GLIndexBuffer::Lock(int32_t offset, int32_t length, int32_t access) { return CopyLock(offset, length, access); }

void GLIndexBuffer::Unlock() { CopyUnlock(); }

void GLIndexBuffer::Bind(Renderer& renderer) {
    if (renderer.GetTypeCode() != GLRenderer::kTypeCode) return;
    GLRenderer& gl = static_cast<GLRenderer&>(renderer);
    if (!gl.GetRenderContext()) return;
    // Creating the buffer also binds it and updates the cache, so the comparison below then
    // returns at once.
    EnsureCreated();
    GLBindingCache& cache = gl.GetBindingCache();
    if (cache.ElementArrayBuffer == uint32_t(m_Name)) return;
    // Unlike the vertex Bind, no attribute flags are cleared: attribute pointers do not depend on
    // the index buffer binding.
    cache.ElementArrayBuffer = uint32_t(m_Name);
    GL().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(m_Name));
}

// ---- Declaration ----

GLVertexDeclaration::~GLVertexDeclaration() = default;

TDesC8 GLVertexDeclaration::GetClassName() const { return "GLVertexDeclaration"; }
const TypeDesc* GLVertexDeclaration::GetType() const { return TypeOf<GLVertexDeclaration>(); }

int32_t GLVertexDeclaration::GetStreamCount() { return CountStreams(m_Elements); }

int32_t GLVertexDeclaration::GetStride(int32_t stream) {
    int32_t stride = 0;
    for (const VertexElementDeclaration& element : m_Elements) {
        if (element.Stream != stream) continue;
        const GLElementFormat format = DeclType2Gl(element.Type);
        // Sums the sizes of the stream's elements: FLOAT3, COLOR and FLOAT2 give 12 + 4 + 8 = 24.
        // Element offsets are not looked at, so gaps between elements are not counted.
        stride += format.count * ComponentBytes(format.type);
    }
    return stride;
}

}  // namespace mirel::tm
