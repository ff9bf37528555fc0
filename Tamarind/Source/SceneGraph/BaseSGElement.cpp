#include "SceneGraph/BaseSGElement.h"

namespace mirel::tm {

BaseSGElement::~BaseSGElement() = default;

void BaseSGElement::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute | MemberFlags::SkipEmpty));
    serializator.Process(MakeMember("Enabled", m_Enabled, MemberFlags::Attribute));
}

Behavior::~Behavior() = default;

void* Behavior::GetService(const TypeDesc*) { return nullptr; }

}  // namespace mirel::tm
