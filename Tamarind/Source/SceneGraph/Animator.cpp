#include "SceneGraph/Animator.h"

#include "Serialization/MemberPathHooks.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

namespace {

// "AnimaControl:" member paths reach the control of the first variable's first track.
bool SerializeAnimaControl(ISerializable& object, ISerializator& serializator) {
    auto& animator = static_cast<Animator&>(object);
    if (animator.m_Variables.empty() || !animator.m_Variables.front()) return false;
    const IAnimatedVariable& variable = *animator.m_Variables.front();
    if (variable.m_Tracks.empty() || !variable.m_Tracks.front()) return false;
    AnimaControl* control = variable.m_Tracks.front()->m_AnimaControl.get();
    if (!control) return false;
    control->Serialize(serializator);
    return true;
}

// Set whenever this file is linked in, that is whenever an animator can exist.
[[maybe_unused]] const bool kMemberPathHooks = [] {
    MemberPathHooks& hooks = GetMemberPathHooks();
    hooks.animator = TypeOf<Animator>();
    hooks.serializeAnimaControl = &SerializeAnimaControl;
    return true;
}();

}  // namespace

IAnimatedVariable::~IAnimatedVariable() = default;

shared_ptr<Animator> Animator::Create() { return shared_ptr<Animator>(new Animator()); }

Animator::~Animator() = default;

TDesC8 Animator::GetClassName() const { return TDesC8("Animator", 8); }

const TypeDesc* Animator::GetType() const { return TypeOf<Animator>(); }

void Animator::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    ISerializator::StdObjectsContainer<std::vector<shared_ptr<IAnimatedVariable>>> variables(m_Variables);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), variables);
    ISerializator::SerializeWeakRef(serializator, MakeMember("ModifiedSubScene", m_ModifiedSubScene,
                                                             MemberFlags::Attribute));
    serializator.Process(MakeMember("ModifiedFlags", m_ModifiedFlags, MemberFlags::Attribute));
    serializator.Process(MakeMember("WhenNonActive", m_WhenNonActive, MemberFlags::Attribute));
}

}  // namespace mirel::tm
