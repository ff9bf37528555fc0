/*
 * Runs a list of animated variables frame by frame, and lets other code start, rewind, copy, save
 * and steer them. Update, Start and Reset pass the call on to the variables, while time and play
 * rate live in AnimaControl objects that the tracks point to and may share. The lists may hold
 * null variables and tracks, so the loops test before use. AnimatorProcessor and the member path
 * hook both reach an animator through a single control, that of the first track of the first
 * variable.
 */
#include "SceneGraph/Animator.h"

#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/CloneController.h"
#include "Serialization/MemberPathHooks.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

namespace {

// The control of the animator's first variable's first track, or null.
AnimaControl* FirstTrackControl(const Animator& animator) {
    // An empty list and a null first slot both give null. Later variables are not tried, so an
    // animator with a null first slot has no control to steer.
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
    // The lambda runs during static initialization. Its bool result exists to give the constant a
    // value, and the work is the side effect on the hooks.
    MemberPathHooks& hooks = GetMemberPathHooks();
    hooks.animator = TypeOf<Animator>();
    hooks.serializeAnimaControl = &SerializeAnimaControl;
    return true;
}();

}  // namespace

IAnimatedVariable::~IAnimatedVariable() = default;

// Returns the same pointer it stores. A null track is stored too, and the loops in Clone and Reset
// skip it.
shared_ptr<IAnimaTrack> IAnimatedVariable::AddTrack(shared_ptr<IAnimaTrack> track) {
    m_Tracks.push_back(track);
    return track;
}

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

// Shares the variable objects with the source, so a change to a variable shows in both animators.
// Clone is the one that separates them.
shared_ptr<BaseSGElement> Animator::Copy() { return shared_ptr<BaseSGElement>(new Animator(*this)); }

shared_ptr<BaseSGElement> Animator::Clone(CloneController& controller) {
    shared_ptr<Animator> copy(new Animator(*this));
    // The copy constructor brought over pointers to the source's own variables. They are dropped
    // here and replaced by clones in the loop.
    copy->m_Variables.clear();
    for (const shared_ptr<IAnimatedVariable>& variable : m_Variables) {
        if (!variable) continue;
        shared_ptr<IAnimatedVariable> clone = variable->Clone();
        for (shared_ptr<IAnimaTrack>& track : clone->m_Tracks) {
            if (!track) continue;
            // Kept apart because track is overwritten next, while the control lookup and OnCloned
            // still need the original.
            const shared_ptr<IAnimaTrack> source = track;
            track = source->Clone();
            if (!track) continue;
            if (const shared_ptr<AnimaControl>& control = source->m_AnimaControl; control && control->EnableClone) {
                // The map leads from a source control to its clone, so tracks that shared a
                // control share the clone as well. With two tracks on one control, the first
                // creates the clone and the second finds it. The map belongs to the controller, so
                // this also holds between animators cloned with the same controller.
                shared_ptr<AnimaControl>& controlClone = controller.m_Controls[control];
                if (!controlClone) controlClone = shared_ptr<AnimaControl>(new AnimaControl(*control));
                track->m_AnimaControl = controlClone;
            }
            track->OnCloned(controller, *source);
        }
        // RemapWeakRef may keep the address of m_Target until the whole scene is cloned. The
        // address stays good because the move below transfers the pointer, not the variable
        // object.
        controller.RemapWeakRef(clone->m_Target);
        copy->m_Variables.push_back(std::move(clone));
    }
    controller.RemapWeakRef(copy->m_ModifiedSubScene);
    return copy;
}

bool Animator::Update(PredrawParams& frame) {
    bool changed = false;
    // By index, each variable held while it runs: a track's action may change the list.
    for (size_t i = 0; i < m_Variables.size(); ++i) {
        const shared_ptr<IAnimatedVariable> variable = m_Variables[i];
        // Process is called before the flag is set, so a variable runs even when an earlier one
        // has already reported a change.
        if (variable && variable->Process(frame.TimeStep, frame.FrameId)) changed = true;
    }
    return changed;
}

void Animator::Start(IServiceProvider* services) {
    // The size is read again on each pass, so variables appended during a Start call are started
    // too.
    for (size_t i = 0; i < m_Variables.size(); ++i) {
        const shared_ptr<IAnimatedVariable> variable = m_Variables[i];
        if (variable) variable->Start(services);
    }
}

// Sets the controls of a variable's tracks to time 0, then processes that variable with a zero
// time step instead of waiting for the next Update. PlayRate is left alone, so a running animation
// goes on from the beginning.
void Animator::Reset() {
    for (size_t i = 0; i < m_Variables.size(); ++i) {
        const shared_ptr<IAnimatedVariable> variable = m_Variables[i];
        if (!variable) continue;
        for (const shared_ptr<IAnimaTrack>& track : variable->m_Tracks)
            if (track && track->m_AnimaControl) track->m_AnimaControl->Time = 0.0f;
        variable->Process(0.0f, 0);
    }
}

// The target is held weakly, so the variable does not keep the element alive. Bind comes last
// because the target and the member path have to be in place by then.
template <class T>
shared_ptr<TAnimatedVariable<T>> Animator::AddVariable(const shared_ptr<BaseSGElement>& target, const CStringA& path) {
    shared_ptr<TAnimatedVariable<T>> variable(new TAnimatedVariable<T>());
    m_Variables.push_back(variable);
    variable->m_Target = weak_ptr<BaseSGElement>(target);
    variable->m_Member = path;
    variable->Bind();
    return variable;
}

// The template body is in this file, so other files can link against the types instantiated here.
// A further value type needs its own line.
template shared_ptr<TAnimatedVariable<float>> Animator::AddVariable<float>(const shared_ptr<BaseSGElement>&,
                                                                          const CStringA&);
template shared_ptr<TAnimatedVariable<UtcTime>> Animator::AddVariable<UtcTime>(const shared_ptr<BaseSGElement>&,
                                                                              const CStringA&);
template shared_ptr<TAnimatedVariable<TBox3D<float>>> Animator::AddVariable<TBox3D<float>>(
    const shared_ptr<BaseSGElement>&, const CStringA&);

// Points the variable straight at a float, so no member path is set and Bind is not called. The
// float is not owned here and must live as long as the variable uses it.
shared_ptr<TAnimatedVariable<float>> Animator::AddVariable(const shared_ptr<BaseSGElement>& target, float* value) {
    shared_ptr<TAnimatedVariable<float>> variable(new TAnimatedVariable<float>());
    m_Variables.push_back(variable);
    variable->m_Target = weak_ptr<BaseSGElement>(target);
    variable->m_Value = value;
    return variable;
}

// ---- AnimatorProcessor ----

AnimatorProcessor::~AnimatorProcessor() = default;

// Animators with another name are passed over. A command changes the control and processes
// nothing, and tracks that share the control are affected with it.
void AnimatorProcessor::VisitAnimator(Animator& animator) {
    if (animator.m_Name != m_Name.Des()) return;
    AnimaControl* control = FirstTrackControl(animator);
    if (!control) return;
    switch (m_Command) {
        case kPlay:
            // Time is kept, so playing goes on from where the control stands, forwards here and
            // backwards with -1 below.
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
