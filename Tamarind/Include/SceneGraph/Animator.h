#pragma once
// tm::Animator: a behaviour that drives members of other elements over time
// through its animated variables (tm::IAnimatedVariable), each of which owns
// the tracks that feed its member. Main thread only.

#include <cstdint>
#include <vector>

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/BaseSGElement.h"

namespace mirel::tm {

// An animated member of a target element: the member path inside the target
// and the tracks, in order, whose values are written into it.
class IAnimatedVariable : public Referenced, public ISerializable {
public:
    IAnimatedVariable() = default;
    IAnimatedVariable(const IAnimatedVariable&) = default;
    ~IAnimatedVariable() override;

    CStringA m_Name;
    std::vector<shared_ptr<IAnimaTrack>> m_Tracks;
    weak_ptr<BaseSGElement> m_Target;
    CStringA m_Member;  // member path inside the target
    int32_t m_DeleteIfNoTracks = 0;
};
TM_TYPE_NAME("class tm::IAnimatedVariable", IAnimatedVariable)

class Animator : public Behavior {
public:
    // An empty animator, counted once for the caller.
    static shared_ptr<Animator> Create();

    Animator() = default;
    // Shares the variables.
    Animator(const Animator&) = default;
    ~Animator() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The element part, every variable as an element named by its class, then
    // "ModifiedSubScene", "ModifiedFlags" and "WhenNonActive" as attributes.
    void Serialize(ISerializator& serializator) override;

    std::vector<shared_ptr<IAnimatedVariable>> m_Variables;  // processed in this order
    weak_ptr<BaseSGElement> m_ModifiedSubScene;
    int32_t m_ModifiedFlags = 0;
    Functor m_WhenNonActive;
};
TM_TYPE_NAME("class tm::Animator", Animator)

}  // namespace mirel::tm
