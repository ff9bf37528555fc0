#pragma once
// tm::TextureParameters: how a texture is sampled and whether it keeps a
// mipmap chain. The renderer holds a default record (the setting
// "DefaultTextureParameters"); texture names may adjust a copy with keywords:
//
//     tm::TextureParameters parameters = renderer->GetDefaultTextureParameters();
//     parameters.Parse("mipmap:repeat_x:min_trilinear");
//     renderer->CreateTextureFromSource(reader, parameters, nullptr);
//
// Serialized as four attributes; Mipmap is not serialized.

#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm {

class ISerializator;

struct TextureParameters {
    // MinFilter codes.
    static constexpr int32_t kMinNearest = 0;
    static constexpr int32_t kMinBilinear = 1;
    static constexpr int32_t kMinNearestMipmap = 2;
    static constexpr int32_t kMinBilinearMipmap = 3;
    static constexpr int32_t kMinTrilinear = 4;
    // MagFilter codes.
    static constexpr int32_t kMagNearest = 0;
    static constexpr int32_t kMagBilinear = 1;
    // WrapX and WrapY codes.
    static constexpr int32_t kRepeat = 0;
    static constexpr int32_t kClamp = 1;

    int32_t MinFilter = kMinBilinear;
    int32_t MagFilter = kMagBilinear;
    int32_t WrapX = kClamp;
    int32_t WrapY = kClamp;
    int32_t Mipmap = 0;  // 1: the mipmap chain is generated after every full upload

    // Applies ':'-separated keywords in order ("mipmap", "clamp_x", "clamp_y",
    // "repeat_x", "repeat_y", "mag_nearest", "mag_bilinear", "min_nearest",
    // "min_nearest_mipmap", "min_bilinear_mipmap", "min_bilinear",
    // "min_trilinear"); any other keyword is logged and skipped.
    void Parse(const TDesC8& text);

    // "MinFilter", "MagFilter", "WrapX", "WrapY" as attributes.
    void Serialize(ISerializator& serializator);

    friend bool operator==(const TextureParameters&, const TextureParameters&) = default;
};
TM_TYPE_NAME("struct tm::TextureParameters", TextureParameters)

// The text tables of the serialized keys: a code without text is written as
// the empty text; a text not in the table reads as 1.
// MinFilter: "min_nearest", "min_bilinear", "min_nearest_mipmap", "min_bilinear_mipmap", "min_trilinear".
TDesC8 MinFilterToText(int32_t value);
int32_t MinFilterFromText(const TDesC8& text);
// MagFilter: "mag_nearest", "mag_bilinear".
TDesC8 MagFilterToText(int32_t value);
int32_t MagFilterFromText(const TDesC8& text);
// WrapX and WrapY: "repeat", "clamp".
TDesC8 TextureWrapToText(int32_t value);
int32_t TextureWrapFromText(const TDesC8& text);

}  // namespace mirel::tm
