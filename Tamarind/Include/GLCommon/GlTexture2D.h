#pragma once
// tm::GlTexture2D: the OpenGL ES 2 texture behind tm::Texture2D, made by the
// GL renderer's texture factories and listed with it, so a new rendering
// context can mark it lost (name 0) until its owner calls Reinit or Init:
//
//     tm::shared_ptr<tm::Texture2D> texture = renderer->CreateTextureFromSource(reader, parameters, nullptr);
//     texture->Bind(0);
//     texture->ReadPixels(0, bitmap->GetData());   // level 0 back into memory
//
// Pixel bytes go to GL as they are (format 4 is not swizzled). Every GL call
// goes through tm::GL(). Main thread only.

#include "Graphics/LinkedObject.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"

#include <cstdint>

namespace mirel::tm {

class GlTexture2D final : public Texture2D, public LinkedObject<GlTexture2D> {
public:
    static constexpr uint32_t kTarget2D = 0x0DE1;        // GL_TEXTURE_2D
    static constexpr uint32_t kTargetExternal = 0x8D65;  // GL_TEXTURE_EXTERNAL_OES

    // The parameters' Mipmap becomes the generate-mipmaps flag. With
    // `allocate` the parameters are applied and level 0 gets storage at once.
    GlTexture2D(uint32_t width, uint32_t height, const PixelFormat& format, const TextureParameters& parameters,
                bool allocate, uint32_t target = kTarget2D);
    ~GlTexture2D() override;
    GlTexture2D(const GlTexture2D&) = delete;
    GlTexture2D& operator=(const GlTexture2D&) = delete;

    // tm::Texture
    void Bind(int32_t stage) override;
    // tm::Texture2D
    int32_t GetMemorySize() override;
    int32_t GetFormat() override { return m_Format.GetFormat(); }
    bool Upload(Renderer& renderer, const shared_ptr<ImageReader>& reader) override;
    void UpdateRect(int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, const void* pixels) override;
    void Update(int32_t ignored, const void* pixels) override;
    void ReadPixels(int32_t level, void* destination) override;
    void SetFilter(int32_t magFilter, int32_t minFilter) override;
    void SetWrap(int32_t wrapX, int32_t wrapY) override;
    bool HasAlpha() override { return m_Format.GetFormat() == SPF_R8G8B8A8; }
    bool Init(Renderer& renderer, const shared_ptr<ImageReader>& reader) override;
    void Init(const Surface& surface) override;
    void Reinit() override;

    // A new GL name (a live one is deleted first), bound, with the recorded
    // filters and wraps.
    void ApplyParameters();
    // The context is gone, and the name with it: forget it without deleting.
    void MarkLost() { m_Name = 0; }

    // Uploads the reader's image again and regenerates the mipmap chain when
    // the texture keeps one (a texture reused for a new image of its size);
    // false as Upload.
    bool Refill(Renderer& renderer, const shared_ptr<ImageReader>& reader);

    uint32_t GetName() const { return m_Name; }
    uint32_t GetTarget() const { return m_Target; }
    const TextureParameters& GetParameters() const { return m_Parameters; }
    bool GetGenerateMipmaps() const { return m_GenerateMipmaps; }

private:
    // glTexImage2D of level 0 at the current size and format; null pixels
    // only give storage.
    void TexImage(const void* pixels);
    void GenerateMipmapsIfAsked();

    TextureParameters m_Parameters;
    uint32_t m_Name = 0;  // 0: none
    uint32_t m_Target;
    PixelFormat m_Format;
    bool m_GenerateMipmaps;
};

}  // namespace mirel::tm
