/*
 * Scene graph groups that carry a local matrix, and a variant of them that also holds an alignment
 * choice. Both save their members after those of the base class, so the base part comes first in
 * the stream. Clone copies the node and then has CloneChildrenInto fill in the children through
 * the controller, while Copy stops at the copy constructor.
 */
#include "SceneGraph/Transform.h"

#include "SceneGraph/EnumTexts.h"
#include "SceneGraph/SGVisitor.h"

namespace mirel::tm {

Transform::~Transform() = default;

TDesC8 Transform::GetClassName() const { return TDesC8("Transform", 9); }

const TypeDesc* Transform::GetType() const { return TypeOf<Transform>(); }

void Transform::Serialize(ISerializator& serializator) {
    Group::Serialize(serializator);
    serializator.Process(MakeMember("Local", m_Local, MemberFlags::Attribute));
}

void Transform::Accept(SGVisitor& visitor) { visitor.VisitTransform(*this); }

shared_ptr<BaseSGElement> Transform::Clone(CloneController& controller) {
    shared_ptr<Transform> copy(new Transform(*this));
    CloneChildrenInto(*copy, controller);
    return copy;
}

shared_ptr<BaseSGElement> Transform::Copy() { return shared_ptr<BaseSGElement>(new Transform(*this)); }

// ---- CentricTransform ----

CentricTransform::~CentricTransform() = default;

TDesC8 CentricTransform::GetClassName() const { return TDesC8("CentricTransform", 16); }

const TypeDesc* CentricTransform::GetType() const { return TypeOf<CentricTransform>(); }

void CentricTransform::Serialize(ISerializator& serializator) {
    Transform::Serialize(serializator);
    serializator.Process(MakeEnumMember("Align", m_Align, &CentricAlignToText, &CentricAlignFromText,
                                        MemberFlags::Attribute | MemberFlags::SkipEmpty));
}

// Needed besides Transform::Clone, whose `new Transform` would cut the copy down to the base class
// and lose m_Align.
shared_ptr<BaseSGElement> CentricTransform::Clone(CloneController& controller) {
    shared_ptr<CentricTransform> copy(new CentricTransform(*this));
    CloneChildrenInto(*copy, controller);
    return copy;
}

shared_ptr<BaseSGElement> CentricTransform::Copy() {
    return shared_ptr<BaseSGElement>(new CentricTransform(*this));
}

// Dividing by 3 picks the column and the remainder the row, in steps of a half: 5 is column 1, row
// 2, so {0.5, 1, 1}. Values outside 0 to 8 get the same anchor as 4.
TVec3<float> CentricTransform::GetAnchor() const {
    if (m_Align < 0 || m_Align > 8) return {0.5f, 0.5f, 1.0f};
    // Values run down the rows of a column first: left 0-2, center 3-5, right 6-8.
    return {float(m_Align / 3) * 0.5f, float(m_Align % 3) * 0.5f, 1.0f};
}

}  // namespace mirel::tm
