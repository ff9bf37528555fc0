#pragma once
// tm::Animator: a behaviour that drives members of other elements over time
// through its animated variables (tm::IAnimatedVariable), each of which owns
// the tracks that feed its member. Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/SGVisitor.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

template <class T>
class TAnimatedVariable;

// An animated member of a target element: the member path inside the target
// and the tracks, in order, whose values are written into it. Each kind of
// variable names its own class; they share this member list.
class IAnimatedVariable : public Referenced, public ISerializable {
public:
    IAnimatedVariable() = default;
    // Shares the tracks and the target.
    IAnimatedVariable(const IAnimatedVariable&) = default;
    ~IAnimatedVariable() override;

    // Looks the member up in the target by the member path. An empty path
    // changes nothing; a missing target or a path that names no member of the
    // value type leaves the variable unbound.
    virtual void Bind() = 0;
    // Binds when unbound, then starts every track with the services.
    virtual void Start(IServiceProvider* services) = 0;
    // Writes the tracks' present value into the bound member; true when the
    // member changed. An unbound variable warns and writes nothing.
    virtual bool Process(float timeStep, int32_t frameId) = 0;
    // A new unbound variable of the same class sharing the tracks.
    virtual shared_ptr<IAnimatedVariable> Clone() = 0;
    // The type record of the animated value.
    virtual const TypeDesc* GetValueType() const = 0;

    // Appends the track and returns it.
    shared_ptr<IAnimaTrack> AddTrack(shared_ptr<IAnimaTrack> track);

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
    // A deep copy: each variable cloned with clones of its tracks; tracks that
    // shared a control with EnableClone set share one new control (others keep
    // the old one); the target and the modified sub-scene point at the clones.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    // A new animator sharing the variables, the modified sub-scene and the action.
    shared_ptr<BaseSGElement> Copy() override;

    // Processes every variable in order; true when any changed its member.
    bool Update(PredrawParams& frame) override;
    // Starts every variable with the services.
    void Start(IServiceProvider* services) override;
    // Sets every track control's Time to 0 and processes every variable at (0, 0).
    void Reset() override;

    // A new variable of T on the member of `target` that `path` names, bound
    // at once and appended. Instances: float, UtcTime, TBox3D<float>.
    template <class T>
    shared_ptr<TAnimatedVariable<T>> AddVariable(const shared_ptr<BaseSGElement>& target, const CStringA& path);
    // A float variable writing through `value` (no member path, no Bind).
    shared_ptr<TAnimatedVariable<float>> AddVariable(const shared_ptr<BaseSGElement>& target, float* value);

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
