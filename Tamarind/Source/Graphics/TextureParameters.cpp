/*
 * Turns texture filter and wrap settings into text and back. Three tables hold the names, and two
 * shared helpers search them for the public converter pairs. Serialize hands those pairs to the
 * serializator, while Parse reads a colon-separated keyword list with its own comparisons and sets
 * the fields directly.
 */
#include "Graphics/TextureParameters.h"

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "Serialization/Serializator.h"

#include <span>

namespace mirel::tm {

namespace {

// Index = code.
constexpr TDesC8 kMinFilters[] = {"min_nearest", "min_bilinear", "min_nearest_mipmap", "min_bilinear_mipmap",
                                  "min_trilinear"};
// Order matters here as well: the position is the stored code, so a new name belongs at the end.
constexpr TDesC8 kMagFilters[] = {"mag_nearest", "mag_bilinear"};
constexpr TDesC8 kWraps[] = {"repeat", "clamp"};

// A code outside the table, negative or too large, gives an empty text instead of reading past the
// array.
TDesC8 ToText(std::span<const TDesC8> table, int32_t value) {
    return value >= 0 && size_t(value) < table.size() ? table[size_t(value)] : TDesC8();
}

// Unknown text gives code 1, which is inside each table here: "min_bilinear", "mag_bilinear" or
// "clamp".
int32_t FromText(std::span<const TDesC8> table, const TDesC8& text) {
    for (size_t code = 0; code < table.size(); ++code)
        if (table[code] == text) return int32_t(code);
    return 1;
}

}  // namespace

TDesC8 MinFilterToText(int32_t value) { return ToText(kMinFilters, value); }
int32_t MinFilterFromText(const TDesC8& text) { return FromText(kMinFilters, text); }
TDesC8 MagFilterToText(int32_t value) { return ToText(kMagFilters, value); }
int32_t MagFilterFromText(const TDesC8& text) { return FromText(kMagFilters, text); }
TDesC8 TextureWrapToText(int32_t value) { return ToText(kWraps, value); }
int32_t TextureWrapFromText(const TDesC8& text) { return FromText(kWraps, text); }

// Fields without a keyword keep their value, and the last of two conflicting keywords wins:
// "repeat_x:clamp_x" ends with WrapX at kClamp. An unknown keyword is logged and skipped, and the
// rest is still read.
void TextureParameters::Parse(const TDesC8& text) {
    Tokenizer keywords(text, ':');
    while (keywords.Next()) {
        const TDesC8& keyword = keywords.Token();
        if (keyword == "mipmap") {
            Mipmap = 1;
        } else if (keyword == "clamp_x") {
            WrapX = kClamp;
        } else if (keyword == "clamp_y") {
            WrapY = kClamp;
        } else if (keyword == "repeat_x") {
            WrapX = kRepeat;
        } else if (keyword == "repeat_y") {
            WrapY = kRepeat;
        } else if (keyword == "mag_nearest") {
            MagFilter = kMagNearest;
        } else if (keyword == "mag_bilinear") {
            MagFilter = kMagBilinear;
        } else if (keyword == "min_nearest") {
            MinFilter = kMinNearest;
        } else if (keyword == "min_nearest_mipmap") {
            MinFilter = kMinNearestMipmap;
            // This filter samples mipmaps, so it switches them on without a separate "mipmap"
            // keyword.
            Mipmap = 1;
        } else if (keyword == "min_bilinear_mipmap") {
            MinFilter = kMinBilinearMipmap;
            Mipmap = 1;
        } else if (keyword == "min_bilinear") {
            MinFilter = kMinBilinear;
        } else if (keyword == "min_trilinear") {
            MinFilter = kMinTrilinear;
        } else {
            TMLOG(LogError, "TextureParameter: unsupported parameter: ", keyword);
        }
    }
}

void TextureParameters::Serialize(ISerializator& serializator) {
    constexpr uint32_t kAttribute = MemberFlags::Attribute;
    serializator.Process(MakeEnumMember("MinFilter", MinFilter, &MinFilterToText, &MinFilterFromText, kAttribute));
    serializator.Process(MakeEnumMember("MagFilter", MagFilter, &MagFilterToText, &MagFilterFromText, kAttribute));
    serializator.Process(MakeEnumMember("WrapX", WrapX, &TextureWrapToText, &TextureWrapFromText, kAttribute));
    serializator.Process(MakeEnumMember("WrapY", WrapY, &TextureWrapToText, &TextureWrapFromText, kAttribute));
}

}  // namespace mirel::tm
