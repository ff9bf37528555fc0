#pragma once
// tm::MemberValueTrack: hands a variable the present value of a member of
// another element, found by its member path ("Serialization/MemberFinder.h")
// anew at every call, so it follows every change of that member:
//
//     tm::shared_ptr<tm::MemberValueTrack> track(new tm::MemberValueTrack());
//     track->m_Target = tm::weak_ptr<tm::BaseSGElement>(source);
//     track->m_Member = "Enabled";
//     variable->AddTrack(track);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/BaseSGElement.h"

namespace mirel::tm {

class MemberValueTrack : public IAnimaTrack,
                         public IAnimatedVariableProvider<float>,
                         public IAnimatedVariableProvider<TMatrix4<float>>,
                         public IAnimatedVariableProvider<CString>,
                         public IAnimatedVariableProvider<CStringA>,
                         public IAnimatedVariableProvider<Color> {
public:
    MemberValueTrack();
    // Shares the target and the path.
    MemberValueTrack(const MemberValueTrack&) = default;
    ~MemberValueTrack() override;

    // Points the target at its clone.
    void OnCloned(CloneController& controller, const IAnimaTrack& source) override;
    shared_ptr<IAnimaTrack> Clone() override;
    // The float, matrix, CString, CStringA and Color facets; null for any other type.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    // The member's value with weight 1; 0, nothing written, while the target
    // is gone or the path names no member of that type.
    float GetValue(float& out) override;
    float GetValue(TMatrix4<float>& out) override;
    float GetValue(CString& out) override;
    float GetValue(CStringA& out) override;
    float GetValue(Color& out) override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base keys, then "Target" and "Member".
    void Serialize(ISerializator& serializator) override;

    weak_ptr<BaseSGElement> m_Target;
    CStringA m_Member;  // member path inside the target

private:
    template <class T>
    float CopyMember(T& out);
};
TM_TYPE_NAME("class tm::MemberValueTrack", MemberValueTrack)

}  // namespace mirel::tm
