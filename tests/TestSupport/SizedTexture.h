#pragma once
// A 2D texture of a given size that needs no rendering context; nothing but
// its size is used (material texture sizes, billboard measures).
//
//     shared_ptr<tm::Texture2D> texture(new SizedTexture(32, 16));
//     material.SetUniform("sampler", tm::variant(texture));

#include "Graphics/Texture.h"

#include <cstdint>

namespace mirel {

class SizedTexture final : public tm::Texture2D {
public:
    SizedTexture(uint32_t width, uint32_t height) {
        m_Width = width;
        m_Height = height;
    }
    void Bind(int32_t) override {}
    int32_t GetMemorySize() override { return 0; }
    int32_t GetFormat() override { return 0; }
    bool Upload(tm::Renderer&, const tm::shared_ptr<tm::ImageReader>&) override { return true; }
    void UpdateRect(int32_t, int32_t, int32_t, int32_t, int32_t, const void*) override {}
    void Update(int32_t, const void*) override {}
    void ReadPixels(int32_t, void*) override {}
    void SetFilter(int32_t, int32_t) override {}
    void SetWrap(int32_t, int32_t) override {}
    bool HasAlpha() override { return false; }
    bool Init(tm::Renderer&, const tm::shared_ptr<tm::ImageReader>&) override { return true; }
    void Init(const tm::Surface&) override {}
    void Reinit() override {}
};

}  // namespace mirel
