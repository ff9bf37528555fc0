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
#include "SceneGraph/SGVisitor.h"

namespace mirel::tm {

// An animated member of a target element: the member path inside the target
// and the tracks, in order, whose values are written into it. Each kind of
// variable names its own class; they share this member list.
class IAnimatedVariable : public Referenced, public ISerializable {
public:
    IAnimatedVariable() = default;
    // Shares the tracks and the target.
    IAnimatedVariable(const IAnimatedVariable&) = default;
    ~IAnimatedVariable() override;

    // The tracks first, each an element named by its class, then "Name",
    // "Target" (a reference to an element), "Member" and "DeleteIfNoTracks",
    // all attributes.
    void Serialize(ISerializator& serializator) override;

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

    void Accept(SGVisitor& visitor) override;
    // A new animator sharing the variables, the modified sub-scene and the action.
    shared_ptr<BaseSGElement> Copy() override;

    std::vector<shared_ptr<IAnimatedVariable>> m_Variables;  // processed in this order
    weak_ptr<BaseSGElement> m_ModifiedSubScene;
    int32_t m_ModifiedFlags = 0;
    Functor m_WhenNonActive;
};
TM_TYPE_NAME("class tm::Animator", Animator)

// Applies a command to every animator of one name below the visited element
// (enabled parts only): the control of the animator's first variable's first
// track plays (kPlay: PlayRate 1), plays back (kPlayBack: PlayRate -1), or
// stops at the beginning (kToBegin: Time 0) or at the end (kToEnd: Time =
// TimeEnd). An animator whose first track has no control is left alone.
class AnimatorProcessor : public SceneIterator {
public:
    enum Command : int32_t { kPlay = 0, kPlayBack = 1, kToBegin = 2, kToEnd = 3 };

    AnimatorProcessor(int32_t command, const TDesC8& name) : m_Command(command), m_Name(name) { OnlyEnabled = true; }
    ~AnimatorProcessor() override;

    void VisitAnimator(Animator& animator) override;

    int32_t m_Command;
    CStringA m_Name;
};

}  // namespace mirel::tm
