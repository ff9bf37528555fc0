#pragma once
// Ready-made shapes of scene files, built by the scene loader from element
// names the object factory does not know: "Rectangle" and "RoundedRectangle"
// (an appearance with geometry and material), "Cone", "Cylinder", "Sphere"
// and "IMAX" (generated meshes) and the short form of "Parametrizator". Each
// element is read into a description record, then built:
//
//     <Rectangle Name="bg" Rect="0 0 1920 1080" Material="plain.mat">
//       <SharedColor Name="color" Value="ff202020" DeclRef="bgColor"/>
//     </Rectangle>
//
// Main thread only (scene loading).

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "Core/Variant.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class Appearance;
class BaseSGElement;
class IMaterialCache;
class IUniformFactory;
class Parametrizator;
class Renderer;
struct GuiConvertStrategy;

// What the builders use of the load context.
struct ShapeServices {
    IMaterialCache* Materials = nullptr;  // null: shapes get no material
    Renderer* Render = nullptr;           // null: meshes that need one are not made
    IUniformFactory* Uniforms = nullptr;  // null: texts set no uniform
};

// One material uniform of a "Rectangle", from a child element.
struct UniformEntry {
    CStringA Name;
    int32_t Kind = 12;  // unknown
    variant Value;
};

struct RectangleDescription {
    CStringA Name;
    float Enabled = 1.0f;
    TBox2D<float> Rect{{0.0f, 0.0f}, {1.0f, 1.0f}};
    int32_t Align = 0;  // image alignment, "fill"
    CStringA Material;  // file name for the material cache
    std::vector<UniformEntry> Uniforms;

    // The attributes; the uniform entries are read by the loader.
    void Serialize(ISerializator& serializator);
};

struct RoundedRectangleDescription {
    CStringA Name;
    float Enabled = 1.0f;
    TBox2D<int32_t> Rect{{0, 0}, {1, 1}};
    CStringA Texture;
    tm::Color FillColor{0xFF000000u};  // "Color"
    int32_t Points = 0;
    float Radius = 0.0f;
    float EdgeWidth = 0.0f;
    float Thickness = 0.0f;

    void Serialize(ISerializator& serializator);
};

// "Cone", "Sphere" or "Cylinder".
struct PrimitiveDescription {
    enum Kind : int32_t { kCone = 0, kSphere = 1, kCylinder = 2 };

    int32_t Kind = kCone;
    float Length = 1.0f;  // not used by the sphere
    float Radius = 1.0f;
    uint32_t Segments = 3;
    uint32_t Rings = 2;

    void Serialize(ISerializator& serializator);
};

struct ImaxDescription {
    TVec2<float> ScreenSize{19.2f, 10.8f};
    float DistanceToPlane = 19.0f;
    float DistanceToScreen = 5.0f;
    TBox2D<float> TextureRange{{0.0f, 0.0f}, {1.0f, 1.0f}};

    void Serialize(ISerializator& serializator);
};

// The short form of a parametrizator: one text per parameter, empty for none.
struct ParametrizatorDescription {
    CStringA CullFace;
    CStringA PrimitiveSize;
    CStringA Viewport;
    CStringA Scissor;
    CStringA MaterialMode;
    CStringA SortingOrder;

    void Serialize(ISerializator& serializator);
};

// An appearance drawing a billboard over Rect (z = 0), with the cache's
// material of that name and the uniform entries set on it.
shared_ptr<Appearance> BuildRectangle(const RectangleDescription& description, const ShapeServices& services);
// The renderer's rounded-rectangle mesh with the material "tile_glass.mat".
shared_ptr<Appearance> BuildRoundedRectangle(const RoundedRectangleDescription& description,
                                             const ShapeServices& services);
// An appearance without material holding the generated mesh (no geometry when
// the generator refused the arguments); null for an unknown kind.
shared_ptr<Appearance> BuildPrimitive(const PrimitiveDescription& description, const ShapeServices& services);
shared_ptr<Appearance> BuildImax(const ImaxDescription& description, const ShapeServices& services);
// A parametrizator with one parameter per non-empty text, in the record's
// order, each with Enabled 0; values read by the scene-file conventions.
shared_ptr<Parametrizator> BuildParametrizator(const ParametrizatorDescription& description,
                                               const GuiConvertStrategy& strategy);

}  // namespace mirel::tm
