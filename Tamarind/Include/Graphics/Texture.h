#pragma once
// tm::Texture: the abstract texture that uniform values hold through
// tm::shared_ptr<tm::Texture>; holders compare such pointers by identity.
// tm::Texture2D: a 2D texture the renderer's factories make, filled from an
// image reader, a CPU surface or raw pixels:
//
//     tm::shared_ptr<tm::Texture2D> texture = renderer->CreateTexture(64, 16, tm::SPF_A8, 0, parameters);
//     texture->Update(0, pixels);      // whole level 0, the texture's size and format
//     texture->Bind(0);                // on texture unit 0
//
// Main thread only (the rendering context's thread).

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm {

class CubeMap;
class ImageReader;
class Renderer;
class Surface;
class Texture2D;

class Texture : public Referenced {
public:
    ~Texture() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Makes the texture current on texture unit `stage`.
    virtual void Bind(int32_t stage) = 0;
    // The 2D view of the texture, or null.
    virtual Texture2D* AsTexture2D() = 0;
    // The cube-map view, or null (no cube-map texture exists yet).
    virtual CubeMap* AsCubeMap() = 0;

protected:
    Texture() = default;

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::Texture", Texture)

class Texture2D : public Texture {
public:
    ~Texture2D() override;

    Texture2D* AsTexture2D() override { return this; }
    CubeMap* AsCubeMap() override { return nullptr; }

    // Bytes of level 0; 0 for format 0 and for compressed formats.
    virtual int32_t GetMemorySize() = 0;
    // The pixel format code.
    virtual int32_t GetFormat() = 0;
    // Reads the reader's whole image into level 0. False when the reader
    // could not decode it: level 0 then holds a transparent picture of the
    // reader's size, never what an earlier image left.
    virtual bool Upload(Renderer& renderer, const shared_ptr<ImageReader>& reader) = 0;
    // Replaces a rectangle of a level with pixels of the texture's format.
    virtual void UpdateRect(int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                            const void* pixels) = 0;
    // Replaces the whole level 0 at the current size and format (the int is ignored).
    virtual void Update(int32_t ignored, const void* pixels) = 0;
    // Copies a level into memory: rows of GetRowStride bytes, top row first.
    virtual void ReadPixels(int32_t level, void* destination) = 0;
    // Codes of tm::TextureParameters.
    virtual void SetFilter(int32_t magFilter, int32_t minFilter) = 0;
    virtual void SetWrap(int32_t wrapX, int32_t wrapY) = 0;
    virtual bool HasAlpha() = 0;
    // Takes size and format from the reader, creates the GPU object and
    // uploads; false as Upload.
    virtual bool Init(Renderer& renderer, const shared_ptr<ImageReader>& reader) = 0;
    // Takes size, format and pixels from a CPU pixel buffer.
    virtual void Init(const Surface& surface) = 0;
    // Re-creates the GPU object, empty, after the rendering context was lost.
    virtual void Reinit() = 0;

    // In pixels; read directly by other parts.
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;

protected:
    Texture2D() = default;
};
TM_TYPE_NAME("class tm::Texture2D", Texture2D)

}  // namespace mirel::tm
