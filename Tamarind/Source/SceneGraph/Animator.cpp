#include "SceneGraph/Animator.h"

#include "Serialization/MemberPathHooks.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

namespace {

// The control of the animator's first variable's first track, or null.
AnimaControl* FirstTrackControl(const Animator& animator) {
    if (animator.m_Variables.empty() || !animator.m_Variables.front()) return nullptr;
    const IAnimatedVariable& variable = *animator.m_Variables.front();
    if (variable.m_Tracks.empty() || !variable.m_Tracks.front()) return nullptr;
    return variable.m_Tracks.front()->m_AnimaControl.get();
}

// "AnimaControl:" member paths reach that control.
bool SerializeAnimaControl(ISerializable& object, ISerializator& serializator) {
    AnimaControl* control = FirstTrackControl(static_cast<Animator&>(object));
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

void IAnimatedVariable::Serialize(ISerializator& serializator) {
    ISerializator::StdObjectsContainer<std::vector<shared_ptr<IAnimaTrack>>> tracks(m_Tracks);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), tracks);
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    ISerializator::SerializeWeakRef(serializator, MakeMember("Target", m_Target, MemberFlags::Attribute));
    serializator.Process(MakeMember("Member", m_Member, MemberFlags::Attribute));
    serializator.Process(MakeMember("DeleteIfNoTracks", m_DeleteIfNoTracks, MemberFlags::Attribute));
}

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

void Animator::Accept(SGVisitor& visitor) { visitor.VisitAnimator(*this); }

shared_ptr<BaseSGElement> Animator::Copy() { return shared_ptr<BaseSGElement>(new Animator(*this)); }

// ---- AnimatorProcessor ----

AnimatorProcessor::~AnimatorProcessor() = default;

void AnimatorProcessor::VisitAnimator(Animator& animator) {
    if (animator.m_Name != m_Name.Des()) return;
    AnimaControl* control = FirstTrackControl(animator);
    if (!control) return;
    switch (m_Command) {
        case kPlay:
            control->PlayRate = 1.0f;
            break;
        case kPlayBack:
            control->PlayRate = -1.0f;
            break;
        case kToBegin:
            control->Time = 0.0f;
            control->PlayRate = 0.0f;
            break;
        case kToEnd:
            control->Time = control->TimeEnd;
            control->PlayRate = 0.0f;
            break;
        default:
            break;
    }
}

}  // namespace mirel::tm
