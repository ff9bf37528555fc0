/*
 * Converts uniform types, blend modes and blend factors between codes and text, and builds uniform
 * values from text. The converters are thin wrappers that pass one table each to the shared enum
 * text functions. The factory picks a C++ type by the uniform type code and parses the text into a
 * variant of that type.
 */
#include "Graphics/UniformFactory.h"

#include "Core/Types.h"
#include "Core/Variant.h"
#include "SceneGraph/EnumTexts.h"
#include "Serialization/TextForms.h"

namespace mirel::tm {

namespace {

// UniformReal stands here twice, so both "Real" and "Float" are names for the same code. The order
// of those two rows must be kept.
constexpr EnumTextRow kUniformTypes[] = {
    {UniformTexture, "Texture"}, {UniformNormalMap, "NormalMap"}, {UniformBumpMap, "BumpMap"},
    {UniformCubeMap, "CubeMap"}, {UniformColor, "Color"},         {UniformInt, "Int"},
    {UniformReal, "Real"},       {UniformVec2, "Vec2"},           {UniformVec3, "Vec3"},
    {UniformVec4, "Vec4"},       {UniformMatrix4, "Matrix4"},     {UniformUnknown, "Unknown"},
    {UniformReal, "Float"},  // read only: "Real" comes first for writing
};

constexpr EnumTextRow kBlendModes[] = {{0, "None"}, {1, "Transparent"}, {2, "Add"}};

// Source and destination factors need separate tables because their sets differ: "DstColor" and
// "SrcAlphaSaturate" stand only here, "SrcColor" only among the destination factors. The codes
// have gaps, so a row carries its code instead of relying on its position.
constexpr EnumTextRow kSrcFactors[] = {
    {0, "Zero"},
    {1, "One"},
    {0x302, "SrcAlpha"},
    {0x303, "OneMinusSrcAlpha"},
    {0x304, "DstAlpha"},
    {0x305, "OneMinusDstAlpha"},
    {0x306, "DstColor"},
    {0x307, "OneMinusDstColor"},
    {0x308, "SrcAlphaSaturate"},
};

constexpr EnumTextRow kDstFactors[] = {
    {0, "Zero"},         {1, "One"},
    {0x300, "SrcColor"}, {0x301, "OneMinusSrcColor"},
    {0x302, "SrcAlpha"}, {0x303, "OneMinusSrcAlpha"},
    {0x304, "DstAlpha"}, {0x305, "OneMinusDstAlpha"},
};

template <class T>
variant Parsed(const TDesC8& text) {
    // The value is initialised before parsing, and the variant is built from it whatever the text
    // held.
    T value{};
    TextToValue(text, value);
    return variant(value);
}

}  // namespace

TDesC8 UniformTypeToText(int32_t type) { return EnumToText(kUniformTypes, type); }
int32_t UniformTypeFromText(const TDesC8& text) { return EnumFromText(kUniformTypes, text); }

TDesC8 BlendModeToText(int32_t mode) { return EnumToText(kBlendModes, mode); }
int32_t BlendModeFromText(const TDesC8& text) { return EnumFromText(kBlendModes, text); }

TDesC8 SrcFactorToText(int32_t factor) { return EnumToText(kSrcFactors, factor); }
int32_t SrcFactorFromText(const TDesC8& text) { return EnumFromText(kSrcFactors, text); }

TDesC8 DstFactorToText(int32_t factor) { return EnumToText(kDstFactors, factor); }
int32_t DstFactorFromText(const TDesC8& text) { return EnumFromText(kDstFactors, text); }

IUniformFactory::~IUniformFactory() = default;

// The texture kinds, UniformUnknown and unlisted codes have no value to parse from text: they give
// an empty variant, and the text is ignored.
variant DefaultUniformFactory::CreateValue(int32_t type, const TDesC8& text) {
    switch (type) {
        case UniformColor: return Parsed<Color>(text);
        case UniformInt: return Parsed<int32_t>(text);
        case UniformReal: return Parsed<float>(text);
        case UniformVec2: return Parsed<TVec2<float>>(text);
        case UniformVec3: return Parsed<TVec3<float>>(text);
        case UniformVec4: return Parsed<TVec4<float>>(text);
        case UniformMatrix4: return Parsed<TMatrix4<float>>(text);
        default: return variant();
    }
}

}  // namespace mirel::tm
