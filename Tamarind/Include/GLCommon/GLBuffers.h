#pragma once
// The OpenGL ES 2 buffers and vertex declaration that the GL renderer's
// factories make. Vertex and index buffers keep a CPU copy of their data:
// writes and unlocks upload the changed range, and after a context
// replacement the renderer re-uploads every copy into a new buffer object:
//
//     tm::shared_ptr<tm::VertexBuffer> vertices = renderer->CreateVertexBuffer(1600, 0);
//     void* data = vertices->Lock(0, 0, 0);            // the whole copy
//     std::memcpy(data, source, 1600);
//     vertices->Unlock();                              // uploads 1600 bytes
//     vertices->Bind(*renderer, 20, declaration.get(), 0);
//
// Without a context (none installed yet, or the renderer gone) only the copy
// changes. Main thread only (the thread that owns the context).

#include "Graphics/GeoBuffers.h"
#include "Graphics/LinkedObject.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class GLRenderer;

// The GL form of a vertex element type: component count, GL type, normalised.
struct GLElementFormat {
    int32_t count = 0;
    uint32_t type = 0;
    bool normalized = false;
};

// float1..4, color, ubyte4, short2/4 and float16_2/4; any other code gives
// {0, 0, false}. The short and half-float types log that they are not tested
// ("2 GL_SHORT: Not tested", level 3) each time they are asked for.
GLElementFormat DeclType2Gl(int32_t type);

// The GL object behind a buffer: the renderer that made it (null once the
// renderer is gone), the GL name (-1: none yet), the size, the upload target
// and usage and, for the copy-keeping buffers, the copy and the lock record.
class GLBufferObject {
public:
    int32_t GetName() const { return m_Name; }
    // The context is gone: the name is forgotten, a new one comes with the next upload.
    void MarkLost() { m_Name = -1; }
    // The renderer dies: no further GL calls.
    void DetachRenderer() {
        m_Renderer = nullptr;
        m_Name = -1;
    }

protected:
    GLBufferObject(GLRenderer* renderer, uint32_t target, uint32_t usage, int32_t size, bool keepsCopy);
    // Deletes the GL buffer while its context lives.
    ~GLBufferObject();
    GLBufferObject(const GLBufferObject&) = delete;
    GLBufferObject& operator=(const GLBufferObject&) = delete;

    // Copy-keeping: copies what fits, then uploads that range (a new buffer
    // object gets the whole copy). Returns the bytes copied.
    int32_t CopyWrite(const void* data, int32_t offset, int32_t length);
    // The copy at `offset` (0, 0 locks everything); null (logged) outside it.
    void* CopyLock(int32_t offset, int32_t length, int32_t access);
    // Uploads the locked range unless it was locked read-only (access 1).
    void CopyUnlock();

    // Mapping: writes straight to the buffer object, maps through the
    // entry-point table (which offers no mapping: null, logged).
    int32_t MapWrite(const void* data, int32_t offset, int32_t length);
    void* MapLock(int32_t offset, int32_t access);
    void MapUnlock();

    // Makes the buffer object exist (uploading the copy) before it is bound to draw.
    void EnsureCreated();

    GLRenderer* m_Renderer;
    int32_t m_Name = -1;
    int32_t m_Size;

private:
    bool HasContext() const;
    // Binds the buffer to its target, creating it first when it has no name
    // (true then), and tells the renderer's binding cache.
    bool BindForUpload();
    void Upload(int32_t offset, int32_t length);

    uint32_t m_Target;
    uint32_t m_Usage;
    std::vector<uint8_t> m_Copy;
    int32_t m_LockOffset = 0;
    int32_t m_LockLength = 0;
    int32_t m_LockAccess = 0;
};

// What both GL vertex buffers share: the renderer's vertex-buffer list and Bind.
// Usage 0 uploads as GL_STATIC_DRAW, 1 as GL_DYNAMIC_DRAW, any other as 0.
class baseGLVertexBuffer : public VertexBuffer, public LinkedObject<baseGLVertexBuffer>, public GLBufferObject {
public:
    ~baseGLVertexBuffer() override;

    // Writes and reads nothing.
    void Serialize(ISerializator&) override {}
    int32_t GetSize() override { return m_Size; }
    // Binds the buffer unless the renderer's cache shows it bound, then points
    // each not yet specified attribute of `stream` at it: the element's usage
    // index, mapped through the renderer's attribute map when there is one,
    // is the location; a location of -1 skips the element.
    void Bind(Renderer& renderer, int32_t stride, VertexDeclaration* declaration, int32_t stream) override;

    int32_t GetUsage() const { return m_UsageCode; }

protected:
    baseGLVertexBuffer(GLRenderer* renderer, int32_t size, int32_t usage, bool keepsCopy);

private:
    int32_t m_UsageCode;
};

// The vertex buffer the renderer makes: a zero-filled copy of `size` bytes.
class GLVertexBufferWithoutGlMapBuffer final : public baseGLVertexBuffer {
public:
    GLVertexBufferWithoutGlMapBuffer(GLRenderer* renderer, int32_t size, int32_t usage);
    ~GLVertexBufferWithoutGlMapBuffer() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    int32_t Write(const void* data, int32_t offset, int32_t length) override;
    void* Lock(int32_t offset, int32_t length, int32_t access) override;
    void Unlock() override;
};
TM_TYPE_NAME("class tm::GLVertexBufferWithoutGlMapBuffer", GLVertexBufferWithoutGlMapBuffer)

// The vertex buffer for a library with buffer mapping, which the entry-point
// table never offers: no copy, Lock yields null.
class GLVertexBufferWithGlMapBuffer final : public baseGLVertexBuffer {
public:
    GLVertexBufferWithGlMapBuffer(GLRenderer* renderer, int32_t size, int32_t usage);
    ~GLVertexBufferWithGlMapBuffer() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    int32_t Write(const void* data, int32_t offset, int32_t length) override;
    void* Lock(int32_t offset, int32_t length, int32_t access) override;
    void Unlock() override;
};
TM_TYPE_NAME("class tm::GLVertexBufferWithGlMapBuffer", GLVertexBufferWithGlMapBuffer)

// 16-bit indices with a copy, as the copy-keeping vertex buffer (so they
// survive a context replacement); uploads as GL_STATIC_DRAW.
class GLIndexBuffer final : public IndexBuffer, public LinkedObject<GLIndexBuffer>, public GLBufferObject {
public:
    GLIndexBuffer(GLRenderer* renderer, int32_t size);
    ~GLIndexBuffer() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator&) override {}

    int32_t GetSize() override { return m_Size; }
    int32_t Write(const void* data, int32_t offset, int32_t length) override;
    void* Lock(int32_t offset, int32_t length, int32_t access) override;
    void Unlock() override;
    // Binds the buffer unless the renderer's cache shows it bound.
    void Bind(Renderer& renderer) override;
};
TM_TYPE_NAME("class tm::GLIndexBuffer", GLIndexBuffer)

// An element list; holds no GL object and is not listed with the renderer.
class GLVertexDeclaration final : public VertexDeclaration {
public:
    explicit GLVertexDeclaration(const VertexElements& elements) : m_Elements(elements) {}
    ~GLVertexDeclaration() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator&) override {}

    void Apply(Renderer&) override {}
    int32_t GetStreamCount() override;
    // Count x component bytes of each element of the stream (DeclType2Gl).
    int32_t GetStride(int32_t stream) override;
    void GetElements(VertexElements& out) override { out = m_Elements; }

    const VertexElements& Elements() const { return m_Elements; }

private:
    VertexElements m_Elements;
};
TM_TYPE_NAME("class tm::GLVertexDeclaration", GLVertexDeclaration)

}  // namespace mirel::tm
