/*
 * Supplies values read live from a named member of another scene element, where other tracks
 * compute them from keys. The GetValue overloads all lead to CopyMember, which looks the member up
 * anew on each call and returns a weight of 1, or 0 with `out` untouched if the target or member
 * is missing.
 */
#include "SceneGraph/MemberValueTrack.h"

#include "SceneGraph/CloneController.h"
#include "Serialization/MemberFinder.h"

namespace mirel::tm {

MemberValueTrack::MemberValueTrack() : IAnimaTrack(AnimaControl::Create()) {}

MemberValueTrack::~MemberValueTrack() = default;

void MemberValueTrack::OnCloned(CloneController& controller, const IAnimaTrack&) {
    // A cloned track still refers to the target of its source, so the controller gets the
    // reference to remap it for the cloned scene.
    controller.RemapWeakRef(m_Target);
}

shared_ptr<IAnimaTrack> MemberValueTrack::Clone() { return shared_ptr<IAnimaTrack>(new MemberValueTrack(*this)); }

IBaseAnimatedVariableProvider* MemberValueTrack::QueryProvider(const TypeDesc* type) {
    // The types listed here must match the GetValue overloads below.
    return QueryFacet<float, TMatrix4<float>, CString, CStringA, Color>(this, type);
}

template <class T>
float MemberValueTrack::CopyMember(T& out) {
    // Held while its members are walked.
    const shared_ptr<BaseSGElement> target = m_Target.lock();
    if (!target) return 0.0f;
    // Keeps a material uniform's block alive while it is copied.
    MemberStorage storage;
    // T takes part in the search as well as the name, so the pointer can be copied from as a T
    // without conversion.
    const T* member = FindMember<T>(*target, m_Member.Des(), &storage);
    if (!member) return 0.0f;
    out = *member;
    return 1.0f;
}

float MemberValueTrack::GetValue(float& out) { return CopyMember(out); }
float MemberValueTrack::GetValue(TMatrix4<float>& out) { return CopyMember(out); }
float MemberValueTrack::GetValue(CString& out) { return CopyMember(out); }
float MemberValueTrack::GetValue(CStringA& out) { return CopyMember(out); }
float MemberValueTrack::GetValue(Color& out) { return CopyMember(out); }

TDesC8 MemberValueTrack::GetClassName() const { return "MemberValueTrack"; }

const TypeDesc* MemberValueTrack::GetType() const { return TypeOf<MemberValueTrack>(); }

void MemberValueTrack::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    ISerializator::SerializeWeakRef(serializator, MakeMember("Target", m_Target, MemberFlags::Attribute));
    serializator.Process(MakeMember("Member", m_Member, MemberFlags::Attribute));
}

}  // namespace mirel::tm
