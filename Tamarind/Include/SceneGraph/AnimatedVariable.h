#pragma once
// tm::TAnimatedVariable<T>: the animated variable of one value type, writing
// its tracks' value into a member found by its path, and
// tm::AnimatedVariableDirectMatrix4, which writes its first track's matrix as
// it comes. Numbers, colours, vectors, rotations, scales and volume boxes blend
// all tracks by weight; matrices blend position, rotation and scale apart and
// are composed again; the other types take the first track's value.
//
//     tm::shared_ptr<tm::TAnimatedVariable<float>> fade = animator->AddVariable<float>(element, "Enabled");
//     fade->AddTrack(track);
//     if (fade->Process(0.04f, frameId)) {   // once per frame
//         // the member changed
//     }
//
// The texture and vertex-buffer instances live in the Graphics area
// ("Graphics/AnimatedGraphicsVariables.h"). Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Volume.h"
#include "Serialization/MemberFinder.h"

#include <cstdint>

namespace mirel::tm {

template <class T>
class TAnimatedVariable : public IAnimatedVariable {
public:
    TAnimatedVariable() = default;
    // Shares the tracks and the target; the copy is unbound.
    TAnimatedVariable(const TAnimatedVariable& other) : IAnimatedVariable(other) {}
    ~TAnimatedVariable() override;

    void Bind() override;
    void Start(IServiceProvider* services) override;
    bool Process(float timeStep, int32_t frameId) override;
    shared_ptr<IAnimatedVariable> Clone() override;
    const TypeDesc* GetValueType() const override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;

    T* m_Value = nullptr;  // the bound member, not owned; null: unbound
    // Keeps replaceable storage that m_Value points into (a uniform's block) alive.
    MemberStorage m_Storage;

protected:
    // The common start of Process: the unbound warning, the target and track
    // checks, and a new Bind when the member's storage was replaced.
    bool CanProcess(const char* function, const char* message, int line);
    // Process of the kinds that take the first track's value.
    bool ProcessFirstTrack(float timeStep, int32_t frameId);
};

template <NamedType T>
const char* TmTypeName(TypeTag<TAnimatedVariable<T>>*) {
    return tm_private::TemplateTypeName("class tm::TAnimatedVariable", tm_private::TypeNameOf<T>());
}

// The matrix variable that writes its first track's matrix unchanged.
class AnimatedVariableDirectMatrix4 : public TAnimatedVariable<TMatrix4<float>> {
public:
    AnimatedVariableDirectMatrix4() = default;
    AnimatedVariableDirectMatrix4(const AnimatedVariableDirectMatrix4&) = default;
    ~AnimatedVariableDirectMatrix4() override;

    bool Process(float timeStep, int32_t frameId) override;
    shared_ptr<IAnimatedVariable> Clone() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
};
TM_TYPE_NAME("class tm::AnimatedVariableDirectMatrix4", AnimatedVariableDirectMatrix4)

// Instantiated in AnimatedVariable.cpp.
extern template class TAnimatedVariable<float>;
extern template class TAnimatedVariable<int32_t>;
extern template class TAnimatedVariable<uint32_t>;
extern template class TAnimatedVariable<Color>;
extern template class TAnimatedVariable<TVec2<float>>;
extern template class TAnimatedVariable<TVec3<float>>;
extern template class TAnimatedVariable<TVec4<float>>;
extern template class TAnimatedVariable<TQuat<float>>;
extern template class TAnimatedVariable<TScale<float>>;
extern template class TAnimatedVariable<VolumeBox>;
extern template class TAnimatedVariable<TMatrix4<float>>;
extern template class TAnimatedVariable<UtcTime>;
extern template class TAnimatedVariable<TBox2D<float>>;
extern template class TAnimatedVariable<TBox2D<int32_t>>;
extern template class TAnimatedVariable<TBox3D<float>>;
extern template class TAnimatedVariable<CStringA>;
extern template class TAnimatedVariable<CString>;

}  // namespace mirel::tm
