#include "SceneGraph/BaseSGElement.h"

#include "SceneGraph/SGVisitor.h"

namespace mirel::tm {

BaseSGElement::~BaseSGElement() = default;

void BaseSGElement::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute | MemberFlags::SkipEmpty));
    serializator.Process(MakeMember("Enabled", m_Enabled, MemberFlags::Attribute));
}

void BaseSGElement::Accept(SGVisitor& visitor) { visitor.VisitOther(*this); }

shared_ptr<BaseSGElement> BaseSGElement::Clone(CloneController&) { return Copy(); }

shared_ptr<BaseSGElement> BaseSGElement::Copy() { return nullptr; }

Behavior::~Behavior() = default;

void Behavior::Accept(SGVisitor& visitor) { visitor.VisitBehavior(*this); }

shared_ptr<BaseSGElement> Behavior::GetSubScene() { return nullptr; }

void* Behavior::GetService(const TypeDesc*) { return nullptr; }

}  // namespace mirel::tm
