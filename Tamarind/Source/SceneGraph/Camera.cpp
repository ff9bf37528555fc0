/*
 * Saves cameras and lights as attributes and turns a camera's six planes into its projection
 * matrix. The camera type decides whether the planes or the matrix are the stored data. After a
 * change to the planes UpdateProjection has to run, since m_Proj is not recomputed by anything
 * else here.
 */
#include "SceneGraph/Camera.h"

#include "Core/Logger.h"
#include "SceneGraph/EnumTexts.h"
#include "SceneGraph/SGVisitor.h"

namespace mirel::tm {

namespace {

// Flags of a member that writers leave out while `omit` holds.
constexpr uint32_t WrittenUnless(uint32_t flags, bool omit) { return flags | (omit ? MemberFlags::NotWritten : 0u); }

constexpr uint32_t kAttribute = MemberFlags::Attribute;

}  // namespace

// ---- Camera ----

Camera::~Camera() = default;

TDesC8 Camera::GetClassName() const { return TDesC8("Camera", 6); }

const TypeDesc* Camera::GetType() const { return TypeOf<Camera>(); }

void Camera::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    serializator.Process(MakeEnumMember("Type", m_Type, &CameraTypeToText, &CameraTypeFromText, kAttribute));
    // With kUseMatrix the matrix itself is the data, so the planes are not written. For the other
    // types it is the reverse: Proj is left out because UpdateProjection can rebuild it from the
    // planes.
    const bool matrix = m_Type == kUseMatrix;
    const uint32_t planes = WrittenUnless(kAttribute, matrix);
    serializator.Process(MakeMember("Left", m_Left, planes));
    serializator.Process(MakeMember("Right", m_Right, planes));
    serializator.Process(MakeMember("Bottom", m_Bottom, planes));
    serializator.Process(MakeMember("Top", m_Top, planes));
    serializator.Process(MakeMember("Near", m_Near, planes));
    serializator.Process(MakeMember("Far", m_Far, planes));
    serializator.Process(MakeMember("Proj", m_Proj, WrittenUnless(kAttribute, !matrix)));
}

void Camera::Accept(SGVisitor& visitor) { visitor.VisitCamera(*this); }

shared_ptr<BaseSGElement> Camera::Copy() { return shared_ptr<BaseSGElement>(new Camera(*this)); }

void FindFirstOfVisitor<Camera>::VisitCamera(Camera& camera) { Take(camera); }

void Camera::UpdateProjection() {
    // A kUseMatrix camera keeps the matrix it was given.
    if (m_Type != kOrtho && m_Type != kPerspective) return;
    const float l = m_Left, r = m_Right, b = m_Bottom, t = m_Top, n = m_Near, f = m_Far;
    // Each of these differences is a divisor below, so equal planes would mean a division by zero.
    if (r == l || t == b || n == f) {
        // The update runs every frame: one line tells the skin author.
        if (!m_WarnedPlanes)
            TMLOG(LogWarning, "Camera::UpdateProjection: planes coincide, projection kept: ", m_Name);
        m_WarnedPlanes = true;
        return;
    }
    TMatrix4<float> proj;
    if (m_Type == kOrtho) {
        // Left maps to -1 and Right to 1: with l = 0 and r = 100, proj[0] is 0.02 and proj[12] is
        // -1, so x = 0 gives -1 and x = 100 gives 1. Depth runs from 0 at Near to 1 at Far: with n
        // = 1 and f = 101, proj[10] is 0.01 and proj[14] is -0.01.
        proj[0] = 2.0f / (r - l);
        proj[5] = 2.0f / (t - b);
        proj[10] = -1.0f / (n - f);
        proj[12] = (l + r) / (l - r);
        proj[13] = (b + t) / (b - t);
        proj[14] = n / (n - f);
        proj[15] = 1.0f;
    } else {
        // proj[11] carries z into w, and dividing by w gives the perspective. Depth again runs
        // from 0 to 1: with n = 1 and f = 2, proj[10] is 2 and proj[14] is -2, so z = 1 gives 0 /
        // 1 = 0 and z = 2 gives 2 / 2 = 1.
        proj[0] = 2.0f * n / (r - l);
        proj[5] = 2.0f * n / (t - b);
        proj[8] = -(r + l) / (r - l);
        proj[9] = -(t + b) / (t - b);
        proj[10] = -f / (n - f);
        proj[11] = 1.0f;
        proj[14] = n * f / (n - f);
    }
    m_Proj = proj;
}

// ---- Light ----

Light::~Light() = default;

TDesC8 Light::GetClassName() const { return TDesC8("Light", 5); }

const TypeDesc* Light::GetType() const { return TypeOf<Light>(); }

void Light::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    serializator.Process(MakeEnumMember("Type", m_Type, &LightTypeToText, &LightTypeFromText, kAttribute));
    // A value left out here has to be the one a new Light starts with, or saving and loading would
    // change the light. Attenuation0, for example, is skipped at 1 and written at 0.5.
    serializator.Process(MakeMember("Position", m_Position, WrittenUnless(kAttribute, m_Position == TVec3<float>())));
    serializator.Process(
        MakeMember("Direction", m_Direction, WrittenUnless(kAttribute, m_Direction == TVec3<float>(0.0f, 0.0f, -1.0f))));
    serializator.Process(MakeMember("Ambient", m_Ambient, kAttribute));
    serializator.Process(MakeMember("Diffuse", m_Diffuse, kAttribute));
    serializator.Process(MakeMember("Specular", m_Specular, WrittenUnless(kAttribute, m_Specular == Color(0xFF000000u))));
    serializator.Process(MakeMember("Falloff", m_Falloff, WrittenUnless(kAttribute, m_Falloff == 0.0f)));
    serializator.Process(MakeMember("Attenuation0", m_Attenuation0, WrittenUnless(kAttribute, m_Attenuation0 == 1.0f)));
    serializator.Process(MakeMember("Attenuation1", m_Attenuation1, WrittenUnless(kAttribute, m_Attenuation1 == 0.0f)));
    serializator.Process(MakeMember("Attenuation2", m_Attenuation2, WrittenUnless(kAttribute, m_Attenuation2 == 0.0f)));
}

void Light::Accept(SGVisitor& visitor) { visitor.VisitLight(*this); }

shared_ptr<BaseSGElement> Light::Copy() { return shared_ptr<BaseSGElement>(new Light(*this)); }

}  // namespace mirel::tm
