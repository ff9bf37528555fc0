#pragma once
// Material uniform values from text, and the name tables of uniform kinds and
// blending. tm::IUniformFactory turns a uniform kind and a text into a value;
// tm::DefaultUniformFactory reads colours, numbers, vectors and matrices and
// leaves textures to the application's factory:
//
//     tm::DefaultUniformFactory factory;
//     tm::variant red = factory.CreateValue(tm::UniformColor, "ff0000");  // Color 0xFFFF0000
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm {

class variant;

// Uniform kinds (tm::Material::Uniform::Type). Code 11 is not used.
enum UniformType : int32_t {
    UniformTexture = 0,
    UniformNormalMap = 1,
    UniformBumpMap = 2,
    UniformCubeMap = 3,
    UniformColor = 4,
    UniformInt = 5,
    UniformReal = 6,
    UniformVec2 = 7,
    UniformVec3 = 8,
    UniformVec4 = 9,
    UniformMatrix4 = 10,
    UniformUnknown = 12,  // added by name; the core does not declare it
};

// "Texture" ... "Matrix4", "Unknown"; a code without a row writes "Unknown".
TDesC8 UniformTypeToText(int32_t type);
// Exact and case-sensitive; "Float" also reads 6; any other text reads 0.
int32_t UniformTypeFromText(const TDesC8& text);

// Blend modes of a material platform or mode: 0 "None", 1 "Transparent", 2 "Add".
TDesC8 BlendModeToText(int32_t mode);
int32_t BlendModeFromText(const TDesC8& text);
// Blend factors by their GL values. The source table lacks "SrcColor" and
// "OneMinusSrcColor", the destination table "DstColor", "OneMinusDstColor"
// and "SrcAlphaSaturate". A value outside the table writes "Unknown"; a text
// outside it reads 0 ("Zero").
TDesC8 SrcFactorToText(int32_t factor);
int32_t SrcFactorFromText(const TDesC8& text);
TDesC8 DstFactorToText(int32_t factor);
int32_t DstFactorFromText(const TDesC8& text);

class IUniformFactory {
public:
    virtual ~IUniformFactory();
    // The value of a uniform of that kind written as `text`; empty when the
    // factory has no value for the kind. Callers store the result unchanged.
    virtual variant CreateValue(int32_t type, const TDesC8& text) = 0;
};
TM_TYPE_NAME("class tm::IUniformFactory", IUniformFactory)

// Colour: hexadecimal, opaque when the whole text has at most six characters.
// Int, Real: one number. Vec2, Vec3, Vec4, Matrix4: floats one after another,
// missing ones 0. Unreadable text gives zeros, not an empty value. Texture
// kinds and any other kind: empty.
class DefaultUniformFactory : public IUniformFactory {
public:
    variant CreateValue(int32_t type, const TDesC8& text) override;
};

}  // namespace mirel::tm
