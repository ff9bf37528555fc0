#pragma once
// tm::Camera: the projection of a scene (orthographic, perspective, or a
// matrix given directly), recomputed by the pre-draw pass every frame; and
// tm::Light, a light source that is read, written and walked like any
// element (no visitor of this system acts on it).
//
//     <Camera Type="Ortho" Left="0" Right="1280" Bottom="720" Top="0" Near="-1" Far="1"/>
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "SceneGraph/BaseSGElement.h"

#include <cstdint>

namespace mirel::tm {

class Camera : public BaseSGElement {
public:
    // Projection types.
    enum : int32_t { kOrtho = 0, kPerspective = 1, kUseMatrix = 2 };

    Camera() = default;
    Camera(const Camera&) = default;
    ~Camera() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base part, "Type" (as its text), then either the six planes or,
    // for kUseMatrix, "Proj"; all attributes.
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    shared_ptr<BaseSGElement> Copy() override;

    // Recomputes Proj from the planes (row vectors, depth 0 at the near plane
    // and 1 at the far plane); kUseMatrix and unknown types keep Proj. Planes
    // that coincide (Right = Left, Top = Bottom or Near = Far) keep Proj too,
    // with one warning per camera.
    void UpdateProjection();

    int32_t m_Type = kUseMatrix;
    float m_Left = -1.0f;
    float m_Right = 1.0f;
    float m_Bottom = -1.0f;
    float m_Top = 1.0f;
    float m_Near = 0.1f;
    float m_Far = 10.0f;
    TMatrix4<float> m_Proj = TMatrix4<float>::Identity();

private:
    bool m_WarnedPlanes = false;  // the coinciding planes were reported
};
TM_TYPE_NAME("class tm::Camera", Camera)

class Light : public BaseSGElement {
public:
    // Light types.
    enum : int32_t { kPoint = 0, kDirect = 1 };

    Light() = default;
    Light(const Light&) = default;
    ~Light() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base part, "Type" (as its text), then the members that differ from
    // their defaults, except "Ambient" and "Diffuse", which are always
    // written; all attributes.
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    shared_ptr<BaseSGElement> Copy() override;

    int32_t m_Type = kPoint;
    TVec3<float> m_Position;
    TVec3<float> m_Direction{0.0f, 0.0f, -1.0f};
    Color m_Ambient = Color(0xFF000000u);
    Color m_Diffuse = Color(0xFFFFFFFFu);
    Color m_Specular = Color(0xFF000000u);
    float m_Falloff = 0.0f;
    float m_Attenuation0 = 1.0f;
    float m_Attenuation1 = 0.0f;
    float m_Attenuation2 = 0.0f;
};
TM_TYPE_NAME("class tm::Light", Light)

}  // namespace mirel::tm
