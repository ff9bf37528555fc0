#pragma once
// tm::Transform: a group that places its children by a local matrix
// (row vectors: a child's world matrix is its Local times the parent's world
// matrix; translation in elements 12 to 14). The pre-draw pass stores the
// world matrix it computed in World.
//
//     <Transform Name="slide" Local="1 0 0 0 0 1 0 0 0 0 1 0 100 0 0 1"> <Group/> </Transform>
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "SceneGraph/Group.h"

namespace mirel::tm {

class Transform : public Group {
public:
    Transform() = default;
    // Shares the children; both matrices copied.
    Transform(const Transform&) = default;
    ~Transform() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The group part, then "Local" (an attribute). World is not serialized.
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    TMatrix4<float> m_Local = TMatrix4<float>::Identity();  // relative to the parent
    TMatrix4<float> m_World = TMatrix4<float>::Identity();  // the last world matrix the pre-draw pass computed
};
TM_TYPE_NAME("class tm::Transform", Transform)

// Visits as a tm::Transform; the pre-draw pass tells it apart by its type record.
class CentricTransform : public Transform {
public:
    CentricTransform() = default;
    // Shares the children; matrices and Align copied.
    CentricTransform(const CentricTransform&) = default;
    ~CentricTransform() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The transform part, then "Align" as its text (an attribute, left out
    // when the value has no text).
    void Serialize(ISerializator& serializator) override;

    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    // The anchor as factors of the container's size (x, y), and 1: "left" 0,
    // "center" 0.5, "right" 1 across, "top" 0, "center" 0.5, "bottom" 1 down;
    // (0.5, 0.5) for a value outside the nine.
    TVec3<float> GetAnchor() const;

    int32_t m_Align = 4;  // "center_center"
};
TM_TYPE_NAME("class tm::CentricTransform", CentricTransform)

}  // namespace mirel::tm
