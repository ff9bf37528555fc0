/*
 * Describes generator templates to a serializator: variables, and animations made of tracks, which
 * in turn hold keys and derivatives. Each Serialize hands over its fields as named members, and
 * nested templates are reached through the arrays of their owner, from animation to track to key.
 * The strings are the names by which a serializator knows the fields, so changing one breaks the
 * match with data written under the old name.
 */
#include "Engine/Templates/GeneratorTemplates.h"

#include "SceneGraph/BaseSGElement.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm::generator {

const TypeDesc* Variable::GetType() const { return TypeOf<Variable>(); }

void Variable::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Value", m_Value, MemberFlags::Attribute));
}

void KeyTpl::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Time", Time, MemberFlags::Attribute));
    serializator.Process(MakeMember("Value", Value, MemberFlags::Attribute));
}

void DerivativeTpl::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Begin", Begin, MemberFlags::Attribute));
    serializator.Process(MakeMember("End", End, MemberFlags::Attribute));
}

const TypeDesc* TrackTpl::GetType() const { return TypeOf<TrackTpl>(); }

void TrackTpl::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Target", m_Target, MemberFlags::Attribute));
    // A weak reference has its own path through the serializator, as the track points at its
    // target without owning it.
    ISerializator::SerializeWeakRef(serializator, MakeMember("TargetRef", m_TargetRef, MemberFlags::Attribute));
    serializator.Process(MakeMember("Member", m_Member, MemberFlags::Attribute));
    ISerializator::StdContainer<std::vector<KeyTpl>> keys(m_Keys);
    // The array itself has an empty name and only its items are called "Key", so keys are told
    // apart from the derivatives below by item name alone.
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Key"), keys);
    ISerializator::StdContainer<std::vector<DerivativeTpl>> derivatives(m_Derivatives);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Derivative"), derivatives);
    ISerializator::Serializable<Clamper> clamper(m_Clamper);
    // The clamper goes in as a group with an empty name, not as a member with a name of its own.
    serializator.ProcessGroup(MakeDescriptor(TDesC8(), MemberFlags::Attribute), clamper);
    serializator.Process(MakeMember("DynamicKeys", m_DynamicKeys, MemberFlags::Attribute));
}

const TypeDesc* AnimationTpl::GetType() const { return TypeOf<AnimationTpl>(); }

void AnimationTpl::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("TotalTime", m_TotalTime, MemberFlags::Attribute));
    // Tracks are held by shared pointer, unlike the keys inside them, which are stored by value.
    ISerializator::StdContainer<std::vector<shared_ptr<TrackTpl>>> tracks(m_Tracks);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Track"), tracks);
    ISerializator::SerializeWeakRef(serializator,
                                    MakeMember("ModifiedSubScene", m_ModifiedSubScene, MemberFlags::Attribute));
    serializator.Process(MakeMember("RegistryName", m_RegistryName, MemberFlags::Attribute));
    serializator.Process(MakeMember("TimeBegin", m_TimeBegin, MemberFlags::Attribute));
    serializator.Process(MakeMember("TimeEnd", m_TimeEnd, MemberFlags::Attribute));
    serializator.Process(MakeMember("DeleteIfNoTracks", m_DeleteIfNoTracks, MemberFlags::Attribute));
    serializator.Process(MakeMember("ModifyAnimaControl", m_ModifyAnimaControl, MemberFlags::Attribute));
}

}  // namespace mirel::tm::generator
