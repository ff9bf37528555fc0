#pragma once
// Animators in the compact form of skin files: a "SmartAnimator" element
// gives the time range once and a list of children, each of which makes one
// animated variable. The point-to-point children (tm::P2PAnimator, "LerpColor",
// "CubicTransformPos", ...) move one member of one target from a value to
// another; any ordinary variable class is wrapped in a tm::StdTrackGenerator
// and used unchanged. The scene loader reads the description through a
// tm::SmartAnimatorObjectsFactory over its own factory and builds:
//
//     tm::SmartAnimatorObjectsFactory factory(&loaderFactory);
//     tm::SmartAnimatorDescription description;
//     // read description through factory
//     tm::shared_ptr<tm::Animator> animator = tm::BuildSmartAnimator(description, loader);
//
// Main thread only (scene loading).

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "SceneGraph/AnimaTrack.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm {

class Animator;
class IAnimatedVariable;
struct VolumeBox;

// What the builder needs of the scene loader: its conversion of a value text
// for each value type of the point-to-point kinds (each writes into a value
// that already holds the kind's starting value), and its list of element
// references resolved by id once the whole scene is read.
class ISmartAnimatorLoader {
public:
    virtual ~ISmartAnimatorLoader();
    virtual void ConvertText(const TDesC8& text, float& value) = 0;
    virtual void ConvertText(const TDesC8& text, Color& value) = 0;
    virtual void ConvertText(const TDesC8& text, TVec3<float>& value) = 0;
    virtual void ConvertText(const TDesC8& text, TQuat<float>& value) = 0;
    virtual void ConvertText(const TDesC8& text, VolumeBox& value) = 0;
    // Queues {id, member, setter}; the setter stores the element found under
    // the id, or nothing when none is.
    virtual void AddDeferredReference(const TDesC8& id, void* target,
                                      ISerializator::Reference::AssignFunction assign) = 0;
};

// What the builder hands to every generator while one animator is built.
struct SmartAnimatorContext {
    ISmartAnimatorLoader* Loader = nullptr;
    shared_ptr<tm::AnimaControl> AnimaControl;  // the one control of the animator
    int32_t Begin = Clamper::kConst;
    int32_t End = Clamper::kConst;
    // The matrix variable of each target made so far.
    std::map<TDesC8, shared_ptr<IAnimatedVariable>> Transforms;
};

// Makes one animated variable of an animator.
class SmartTrackGenerator : public ISerializable, public Referenced {
public:
    ~SmartTrackGenerator() override;
    // The variable to append to the animator, or null.
    virtual shared_ptr<IAnimatedVariable> Generate(SmartAnimatorContext& context) = 0;
};
TM_TYPE_NAME("class tm::SmartTrackGenerator", SmartTrackGenerator)

// An ordinary variable read from the file, used as it is.
class StdTrackGenerator final : public SmartTrackGenerator {
public:
    StdTrackGenerator() = default;
    explicit StdTrackGenerator(shared_ptr<IAnimatedVariable> variable);
    ~StdTrackGenerator() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The variable's own members; nothing without a variable.
    void Serialize(ISerializator& serializator) override;
    // Puts the tracks that came without a control on the animator's control
    // and returns the variable itself.
    shared_ptr<IAnimatedVariable> Generate(SmartAnimatorContext& context) override;

    shared_ptr<IAnimatedVariable> m_Variable;
};
TM_TYPE_NAME("class tm::StdTrackGenerator", StdTrackGenerator)

// A two-key track from `From` to `To` over the control's range, linear or
// eased (cubic, with starting-value tangents), on one member of `Target`.
// Position, rotation and scale children of one target fill one matrix track.
class P2PAnimator final : public SmartTrackGenerator {
public:
    // Kind: the member animated by default and its value type.
    enum Kind : int32_t {
        kEnabled = 0,    // "Enabled", float
        kColor = 1,      // "Material:color", tm::Color
        kPosition = 2,   // "Local", positions of a matrix track
        kRotation = 3,   // "Local", rotations
        kScale = 4,      // "Local", scales
        kVolumeBox = 5,  // "Box", tm::VolumeBox
    };

    P2PAnimator(int32_t kind, bool cubic) : m_Kind(kind), m_Cubic(cubic ? 1 : 0) {}
    ~P2PAnimator() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // "Name", "Target", "Member", "From", "To", all attributes; the texts are
    // read as views into the file and never written.
    void Serialize(ISerializator& serializator) override;
    // A new variable, or null when this child added its keys to the matrix
    // track an earlier child made for the same target.
    shared_ptr<IAnimatedVariable> Generate(SmartAnimatorContext& context) override;

    const int32_t m_Kind;
    const int32_t m_Cubic;
    CStringA m_Name;
    TDesC8 m_Target;  // reference id of the element to animate
    CStringA m_Member;  // member path; empty: the kind's member
    TDesC8 m_From;
    TDesC8 m_To;
};
TM_TYPE_NAME("class tm::P2PAnimator", P2PAnimator)

// The record read from a "SmartAnimator" element. Its time members go into
// a new control unless the element has an "AnimaControl" child.
struct SmartAnimatorDescription {
    float Enabled = 1.0f;
    CStringA Name;
    float TimeBegin = 0.0f;
    float TimeEnd = 1.0f;
    float PlayRate = 1.0f;
    int32_t ClampTime = 0;
    float Time = 0.0f;
    TDesC8 ModifiedSubScene;  // reference id, a view into the file
    int32_t ModifiedFlags = 0;
    Functor WhenNonActive;
    tm::Clamper Clamper;
    shared_ptr<tm::AnimaControl> AnimaControl;
    std::vector<shared_ptr<SmartTrackGenerator>> Generators;

    // "Name", "Enabled", "TimeBegin", "TimeEnd", "PlayRate", "Time",
    // "ClampTime", "ModifiedSubScene", "ModifiedFlags", "WhenNonActive",
    // "Begin", "End" (attributes), the "AnimaControl" child, then the other
    // children as generators created by their element names.
    void Serialize(ISerializator& serializator);
};
TM_TYPE_NAME("struct tm::SmartAnimatorDescription", SmartAnimatorDescription)

// The loader's object factory for reading a description: generators by the
// twelve point-to-point names, any variable class of the inner factory
// wrapped; every other request goes to the inner factory unchanged.
class SmartAnimatorObjectsFactory final : public IObjectsFactory {
public:
    explicit SmartAnimatorObjectsFactory(IObjectsFactory* inner) noexcept : m_Inner(inner) {}
    ~SmartAnimatorObjectsFactory() override;

    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override;

    IObjectsFactory* m_Inner;  // not owned; may be null
};

// The animator of a read description: one control for all generated tracks,
// the variables in the order of the generators, the sub-scene and targets
// queued with the loader.
shared_ptr<Animator> BuildSmartAnimator(SmartAnimatorDescription& description, ISmartAnimatorLoader& loader);

}  // namespace mirel::tm
