#include "SceneGraph/Transform.h"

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

}  // namespace mirel::tm
