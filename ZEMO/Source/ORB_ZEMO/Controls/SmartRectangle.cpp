/*
 * Watches one uniform of a material and plays a transition on a target appearance when it changes.
 * Update drives this frame by frame: during a mix it waits for the animator's control to reach its
 * end, otherwise it asks TestChange for a change and, on one, swaps the mixing material in and
 * rewinds the control. Two members carry state between frames: m_Mixing tells the two phases
 * apart, and m_Value is the copy that TestChange compares against.
 */
#include "ORB_ZEMO/Controls/SmartRectangle.h"

#include "Graphics/Appearance.h"
#include "Graphics/Texture.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"

namespace mirel::tm {

namespace {

// Whether the present value differs from the stored one, by the present
// value's type: textures by the object held, floats and colours by value;
// every other type never counts as a change.
bool Differs(const variant& present, const variant& stored) {
    const TypeDesc* type = present.GetType();
    // Past this check a present float or colour has a stored value of the same type, which the
    // unchecked casts below rely on. A present float against a stored colour returns false here.
    if (type != stored.GetType()) {
        // A texture and a 2D texture are both counted textures: compare the objects.
        if (type != TypeOf<shared_ptr<Texture>>() && type != TypeOf<shared_ptr<Texture2D>>()) return false;
    }
    auto textureOf = [](const variant& v) -> const Texture* {
        if (v.GetType() == TypeOf<shared_ptr<Texture>>())
            return static_cast<const shared_ptr<Texture>*>(v.GetValuePtr())->get();
        if (v.GetType() == TypeOf<shared_ptr<Texture2D>>())
            return static_cast<const shared_ptr<Texture2D>*>(v.GetValuePtr())->get();
        // A stored value that is no texture counts as a null one, so it differs from a real
        // texture but not from a null pointer.
        return nullptr;
    };
    if (type == TypeOf<shared_ptr<Texture>>() || type == TypeOf<shared_ptr<Texture2D>>())
        return textureOf(present) != textureOf(stored);
    if (type == TypeOf<float>())
        return *static_cast<const float*>(present.GetValuePtr()) != *static_cast<const float*>(stored.GetValuePtr());
    if (type == TypeOf<Color>())
        return static_cast<const Color*>(present.GetValuePtr())->value !=
               static_cast<const Color*>(stored.GetValuePtr())->value;
    return false;
}

}  // namespace

void SmartRectangle::DynamicState::Serialize(ISerializator& serializator) {
    TStringMappedObjectRef<Material> material(m_Material);
    serializator.Process(MakeMember("Material", material, MemberFlags::Attribute));
    ISerializator::SerializeWeakRef(serializator, MakeMember("MixAnimator", m_MixAnimator, MemberFlags::Attribute));
}

void SmartRectangle::OnChanged::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Uniform", m_Uniform, MemberFlags::Attribute));
    serializator.Process(MakeMember("NewCopyTo", m_NewCopyTo, MemberFlags::Attribute));
    serializator.Process(MakeMember("PrevCopyTo", m_PrevCopyTo, MemberFlags::Attribute));
}

SmartRectangle::~SmartRectangle() = default;

TDesC8 SmartRectangle::GetClassName() const { return "SmartRectangle"; }

const TypeDesc* SmartRectangle::GetType() const { return TypeOf<SmartRectangle>(); }

void SmartRectangle::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    ISerializator::SerializeWeakRef(serializator,
                                    MakeMember("TargetRectangle", m_TargetRectangle, MemberFlags::Attribute));
    TStringMappedObjectRef<Material> material(m_Material);
    serializator.Process(MakeMember("Material", material, MemberFlags::Attribute));
    ISerializator::Serializable<DynamicState> dynamicState(m_DynamicState);
    serializator.ProcessGroup(MakeDescriptor("DynamicState"), dynamicState);
    ISerializator::Serializable<OnChanged> onChanged(m_OnChanged);
    serializator.ProcessGroup(MakeDescriptor("OnChanged"), onChanged);
}

shared_ptr<BaseSGElement> SmartRectangle::Clone(CloneController& controller) {
    shared_ptr<SmartRectangle> clone(new SmartRectangle(*this));
    // The copy constructor shares both materials. Each gets its own clone here, or a mix in one
    // rectangle would write its uniforms into the other's material too.
    if (m_Material) clone->m_Material = m_Material->Clone(controller);
    if (m_DynamicState.m_Material) clone->m_DynamicState.m_Material = m_DynamicState.m_Material->Clone(controller);
    clone->m_Value = m_Value.Clone();
    controller.RemapWeakRef(clone->m_TargetRectangle);
    controller.RemapWeakRef(clone->m_DynamicState.m_MixAnimator);
    return clone;
}

// Unlike Clone, this leaves both materials shared and both references on the original targets.
shared_ptr<BaseSGElement> SmartRectangle::Copy() { return shared_ptr<BaseSGElement>(new SmartRectangle(*this)); }

bool SmartRectangle::Update(PredrawParams&) {
    const shared_ptr<Appearance> appearance = SGConvert<Appearance>(m_TargetRectangle.lock());
    const shared_ptr<Animator> animator = SGConvert<Animator>(m_DynamicState.m_MixAnimator.lock());
    // The references are weak and locked again on each frame, so a target or animator that has
    // gone ends the step here, with m_Mixing left as it is.
    if (!appearance || !animator || animator->m_Variables.empty() || !animator->m_Variables[0] ||
        animator->m_Variables[0]->m_Tracks.empty() || !animator->m_Variables[0]->m_Tracks[0])
        return false;
    AnimaControl* control = animator->m_Variables[0]->m_Tracks[0]->m_AnimaControl.get();
    // The mixing material's uniforms are read and written below: without one
    // (or without a control to restart) there is nothing to mix with.
    Material* mixing = m_DynamicState.m_Material.get();
    if (!control || !mixing) return false;

    // TestChange is not called during a mix. If A turns to B and then to C before the mix ends,
    // the ending frame restores the watched material, and the next one compares C with the stored
    // B and starts another mix.
    if (m_Mixing) {
        if (control->Time >= control->TimeEnd) {
            m_Mixing = 0;
            appearance->m_Material = m_Material;
            EmptyPrevious();
        }
        return false;
    }
    // An empty m_Value means that no value has been adopted yet, so the watched material goes on
    // the target directly, without a mix.
    if (m_Value.IsEmpty()) appearance->m_Material = m_Material;
    if (!TestChange()) return false;
    m_Mixing = 1;
    // The end test above compares Time with TimeEnd, so a control still standing at its end from
    // the last mix would finish this one on the next frame unless rewound.
    control->Time = 0.0f;
    control->PlayRate = 1.0f;
    appearance->m_Material = m_DynamicState.m_Material;
    // The order matters: the value shown so far moves to the previous slot before the new one
    // overwrites it. With A shown and B arriving, PrevCopyTo gets A and NewCopyTo gets B;
    // reversed, both would hold B.
    mixing->SetUniform(m_OnChanged.m_PrevCopyTo, mixing->GetUniformValue(m_OnChanged.m_NewCopyTo));
    mixing->SetUniform(m_OnChanged.m_NewCopyTo, m_Value.Clone());
    return false;
}

bool SmartRectangle::TestChange() {
    if (!m_Material) return false;
    const variant* present = m_Material->FindUniformValue(m_OnChanged.m_Uniform);
    if (!present) return false;
    // The first value is adopted without reporting a change. It also goes into the mixing
    // material's NewCopyTo uniform, where Update finds it as the previous value at the first real
    // change.
    if (m_Value.IsEmpty()) {
        m_Value = present->Clone();
        if (m_DynamicState.m_Material) m_DynamicState.m_Material->SetUniform(m_OnChanged.m_NewCopyTo, m_Value.Clone());
        return false;
    }
    if (!Differs(*present, m_Value)) return false;
    m_Value = present->Clone();
    return true;
}

void SmartRectangle::EmptyPrevious() {
    if (!m_DynamicState.m_Material) return;
    if (variant* previous = m_DynamicState.m_Material->FindUniformValue(m_OnChanged.m_PrevCopyTo)) previous->Clear();
}

// m_Value is kept, so a value that changed in the meantime still plays a transition, which is not
// so after Reset.
void SmartRectangle::Start(IServiceProvider*) { m_Mixing = 0; }

void SmartRectangle::Reset() {
    m_Value.Clear();
    m_Mixing = 0;
    EmptyPrevious();
}

}  // namespace mirel::tm
