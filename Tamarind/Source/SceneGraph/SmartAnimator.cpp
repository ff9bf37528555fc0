/*
 * Turns a declarative description into an Animator whose tracks share one time control unless they
 * bring their own. The factory maps a child's class name to a generator: a P2PAnimator for the
 * names in its table, or a StdTrackGenerator around an ordinary animated variable.
 * BuildSmartAnimator picks or makes the control, puts it into a context with the loader, and asks
 * the generators in order for their variables. The context's Transforms map carries matrix
 * variables between generators, so position, rotation and scale children of one target end up in a
 * single track.
 */
#include "SceneGraph/SmartAnimator.h"

#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/KeyFrames.h"
#include "SceneGraph/Volume.h"
#include "Serialization/StdContainers.h"
#include "Serialization/TextForms.h"

namespace mirel::tm {

namespace {

// Ties a tag name to the constructor arguments of P2PAnimator: what is animated and whether
// tangents are added.
struct P2PClass {
    TDesC8 name;
    int32_t kind;
    bool cubic;
};

// Searched from the top for an exact name; CubicColor, for instance, gives kind kColor with cubic
// true. A name without a row goes to the inner factory instead.
constexpr P2PClass kP2PClasses[] = {
    {"LerpEnabled", P2PAnimator::kEnabled, false},
    {"CubicEnabled", P2PAnimator::kEnabled, true},
    {"LerpColor", P2PAnimator::kColor, false},
    {"CubicColor", P2PAnimator::kColor, true},
    {"LerpTransformPos", P2PAnimator::kPosition, false},
    {"CubicTransformPos", P2PAnimator::kPosition, true},
    {"LerpTransformRotate", P2PAnimator::kRotation, false},
    {"CubicTransformRotate", P2PAnimator::kRotation, true},
    {"LerpTransformScale", P2PAnimator::kScale, false},
    {"CubicTransformScale", P2PAnimator::kScale, true},
    {"LerpVolumeBox", P2PAnimator::kVolumeBox, false},
    {"CubicVolumeBox", P2PAnimator::kVolumeBox, true},
};

void ConvertValue(ISmartAnimatorLoader& loader, const TDesC8& text, float& value) { loader.ConvertText(text, value); }
void ConvertValue(ISmartAnimatorLoader& loader, const TDesC8& text, Color& value) { loader.ConvertText(text, value); }
void ConvertValue(ISmartAnimatorLoader& loader, const TDesC8& text, TVec3<float>& value) {
    loader.ConvertText(text, value);
}
void ConvertValue(ISmartAnimatorLoader& loader, const TDesC8& text, TQuat<float>& value) {
    loader.ConvertText(text, value);
}
void ConvertValue(ISmartAnimatorLoader& loader, const TDesC8& text, VolumeBox& value) {
    loader.ConvertText(text, value);
}
// Two groups of three numbers: the second vector first, then the scale.
void ConvertValue(ISmartAnimatorLoader&, const TDesC8& text, TScale<float>& value) {
    // The result is how much text the first group took, which is where the second one starts: the
    // numbers 1 to 6 give second 1, 2, 3 and scale 4, 5, 6.
    const int32_t used = ParseFloat3(text, value.second);
    ParseFloat3(text.Mid(used), value.scale);
}

// The two keys at the control's TimeBegin and TimeEnd and, for the cubic
// kinds, one tangent pair holding the starting value.
template <class T>
void FillKeys(KeyFrames<T>& keys, const P2PAnimator& generator, const SmartAnimatorContext& context) {
    // Preset, so that the value is defined even where the conversion writes nothing.
    T from = KeyStartingValue<T>();
    ConvertValue(*context.Loader, generator.m_From, from);
    keys.m_Keys.push_back({context.AnimaControl->TimeBegin, from});
    T to = KeyStartingValue<T>();
    ConvertValue(*context.Loader, generator.m_To, to);
    keys.m_Keys.push_back({context.AnimaControl->TimeEnd, to});
    // Two keys enclose one segment, hence a single pair.
    if (generator.m_Cubic) keys.m_Drvs.push_back({KeyStartingValue<T>(), KeyStartingValue<T>()});
}

// Makes a variable with one track bound to the context's control and clamped to its range. The
// track comes back through the reference without keys, because value kinds and matrix kinds fill
// it differently; the variable already holds it, so keys set later are seen there too.
template <class T>
shared_ptr<TAnimatedVariable<T>> NewVariable(const P2PAnimator& generator, const SmartAnimatorContext& context,
                                             const TDesC8& defaultMember, shared_ptr<AnimaTrack<T>>& track) {
    shared_ptr<TAnimatedVariable<T>> variable(new TAnimatedVariable<T>());
    variable->m_Member = generator.m_Member.IsEmpty() ? CStringA(defaultMember) : generator.m_Member;
    track = shared_ptr<AnimaTrack<T>>(new AnimaTrack<T>(context.AnimaControl));
    track->m_Name = generator.m_Name;
    track->m_Clamper.Begin = context.Begin;
    track->m_Clamper.End = context.End;
    variable->AddTrack(track);
    return variable;
}

template <class T>
shared_ptr<IAnimatedVariable> MakeValueVariable(const P2PAnimator& generator, const SmartAnimatorContext& context,
                                                const TDesC8& defaultMember) {
    shared_ptr<AnimaTrack<T>> track;
    shared_ptr<TAnimatedVariable<T>> variable = NewVariable<T>(generator, context, defaultMember, track);
    track->m_Keys = KeyFrames<T>::Create();
    FillKeys(*track->m_Keys, generator, context);
    return variable;
}

// A new key set of the generator's kind in place of the track's former one.
void FillMatrixKeys(AnimaTrack<TMatrix4<float>>& track, const P2PAnimator& generator,
                    const SmartAnimatorContext& context) {
    // Just the part named by the kind is replaced: a rotation child leaves an earlier sibling's
    // positions alone, while a second rotation child replaces the first one's keys.
    switch (generator.m_Kind) {
        case P2PAnimator::kPosition:
            FillKeys(*track.ResetPositions(), generator, context);
            break;
        case P2PAnimator::kRotation:
            track.m_Rotations = KeyFrames<TQuat<float>>::Create();
            FillKeys(*track.m_Rotations, generator, context);
            break;
        // Stands for kScale, as Generate passes just the three transform kinds.
        default:
            track.m_Scales = KeyFrames<TScale<float>>::Create();
            FillKeys(*track.m_Scales, generator, context);
            break;
    }
}

}  // namespace

ISmartAnimatorLoader::~ISmartAnimatorLoader() = default;

SmartTrackGenerator::~SmartTrackGenerator() = default;

// ---- StdTrackGenerator ----

StdTrackGenerator::StdTrackGenerator(shared_ptr<IAnimatedVariable> variable) : m_Variable(std::move(variable)) {}

StdTrackGenerator::~StdTrackGenerator() = default;

TDesC8 StdTrackGenerator::GetClassName() const { return TDesC8("StdTrackGenerator"); }

const TypeDesc* StdTrackGenerator::GetType() const { return TypeOf<StdTrackGenerator>(); }

void StdTrackGenerator::Serialize(ISerializator& serializator) {
    // The variable handles its own members on the same serializer, and the wrapper adds none.
    if (m_Variable) m_Variable->Serialize(serializator);
}

// A track that came with its own control keeps it; the others join the animator's. The held
// variable itself is returned, not a copy.
shared_ptr<IAnimatedVariable> StdTrackGenerator::Generate(SmartAnimatorContext& context) {
    if (m_Variable) {
        for (const shared_ptr<IAnimaTrack>& track : m_Variable->m_Tracks)
            if (track && !track->m_AnimaControl) track->m_AnimaControl = context.AnimaControl;
    }
    return m_Variable;
}

// ---- P2PAnimator ----

P2PAnimator::~P2PAnimator() = default;

TDesC8 P2PAnimator::GetClassName() const { return TDesC8("P2PAnimator"); }

const TypeDesc* P2PAnimator::GetType() const { return TypeOf<P2PAnimator>(); }

// The kind and the cubic flag are not members here, since the factory passes them to the
// constructor from the tag. From and To stay text until Generate, where the kind settles their
// type.
void P2PAnimator::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Target", m_Target, MemberFlags::Attribute));
    serializator.Process(MakeMember("Member", m_Member, MemberFlags::Attribute));
    serializator.Process(MakeMember("From", m_From, MemberFlags::Attribute));
    serializator.Process(MakeMember("To", m_To, MemberFlags::Attribute));
}

// Null is not only a failure: a transform child whose target already has a matrix variable puts
// its keys there and returns null, so that the variable is not listed twice.
shared_ptr<IAnimatedVariable> P2PAnimator::Generate(SmartAnimatorContext& context) {
    if (!context.Loader || !context.AnimaControl) return nullptr;
    shared_ptr<IAnimatedVariable> variable;
    switch (m_Kind) {
        case kEnabled:
            variable = MakeValueVariable<float>(*this, context, "Enabled");
            break;
        case kColor:
            variable = MakeValueVariable<Color>(*this, context, "Material:color");
            break;
        case kVolumeBox:
            variable = MakeValueVariable<VolumeBox>(*this, context, "Box");
            break;
        case kPosition:
        case kRotation:
        case kScale: {
            // The key is the target text as it stands, so children without a target share one
            // entry as well.
            auto mapped = context.Transforms.find(m_Target);
            if (mapped != context.Transforms.end()) {
                // The matrix variable an earlier child made for this target.
                const std::vector<shared_ptr<IAnimaTrack>>& tracks = mapped->second->m_Tracks;
                auto* track = tracks.empty() ? nullptr : dynamic_cast<AnimaTrack<TMatrix4<float>>*>(tracks.front().get());
                // Only keys are taken over; the name, member and clamp range stay those of the
                // child that made the variable.
                if (track) FillMatrixKeys(*track, *this, context);
                return nullptr;
            }
            shared_ptr<AnimaTrack<TMatrix4<float>>> track;
            variable = NewVariable<TMatrix4<float>>(*this, context, "Local", track);
            FillMatrixKeys(*track, *this, context);
            context.Transforms.emplace(m_Target, variable);
            break;
        }
        default:
            return nullptr;
    }
    variable->m_Name = m_Name;
    // The target is not looked up here: the loader gets its name together with the field to fill.
    if (!m_Target.IsEmpty())
        context.Loader->AddDeferredReference(m_Target, &variable->m_Target, &ISerializator::AssignWeak<BaseSGElement>);
    return variable;
}

// ---- SmartAnimatorDescription ----

void SmartAnimatorDescription::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", Name, MemberFlags::Attribute | MemberFlags::SkipEmpty));
    // A value of exactly 1 is marked NotWritten; 0.5, for instance, is not.
    const uint32_t enabledFlags = MemberFlags::Attribute | (Enabled == 1.0f ? MemberFlags::NotWritten : 0u);
    serializator.Process(MakeMember("Enabled", Enabled, enabledFlags));
    serializator.Process(MakeMember("TimeBegin", TimeBegin, MemberFlags::Attribute));
    serializator.Process(MakeMember("TimeEnd", TimeEnd, MemberFlags::Attribute));
    serializator.Process(MakeMember("PlayRate", PlayRate, MemberFlags::Attribute));
    serializator.Process(MakeMember("Time", Time, MemberFlags::Attribute));
    serializator.Process(MakeMember("ClampTime", ClampTime, MemberFlags::Attribute));
    serializator.Process(MakeMember("ModifiedSubScene", ModifiedSubScene, MemberFlags::Attribute));
    serializator.Process(MakeMember("ModifiedFlags", ModifiedFlags, MemberFlags::Attribute));
    serializator.Process(MakeMember("WhenNonActive", WhenNonActive, MemberFlags::Attribute));
    Clamper.Serialize(serializator);
    // A control given here takes precedence over the time attributes above in BuildSmartAnimator.
    SerializeSharedRecord(serializator, MakeMember("AnimaControl", AnimaControl));
    ISerializator::StdObjectsContainer<std::vector<shared_ptr<SmartTrackGenerator>>> generators(Generators);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), generators);
}

// ---- SmartAnimatorObjectsFactory ----

SmartAnimatorObjectsFactory::~SmartAnimatorObjectsFactory() = default;

// For generators the table is tried first, then the inner factory is asked for an animated
// variable of that name, which gets wrapped. If neither gives one, or another base type is wanted,
// the request goes to the inner factory unchanged. With no table match and no inner factory the
// result is null.
void SmartAnimatorObjectsFactory::Create(shared_ptr<Referenced>& object, const TDesC8& className,
                                         const TypeDesc* baseType) {
    object = nullptr;
    if (baseType == TypeOf<SmartTrackGenerator>()) {
        for (const P2PClass& row : kP2PClasses) {
            if (row.name == className) {
                object = shared_ptr<Referenced>(new P2PAnimator(row.kind, row.cubic));
                return;
            }
        }
        shared_ptr<Referenced> variable;
        if (m_Inner) m_Inner->Create(variable, className, TypeOf<IAnimatedVariable>());
        if (auto* made = dynamic_cast<IAnimatedVariable*>(variable.get())) {
            object = shared_ptr<Referenced>(new StdTrackGenerator(shared_ptr<IAnimatedVariable>(made)));
            return;
        }
    }
    if (m_Inner) m_Inner->Create(object, className, baseType);
}

// ---- BuildSmartAnimator ----

shared_ptr<Animator> BuildSmartAnimator(SmartAnimatorDescription& description, ISmartAnimatorLoader& loader) {
    shared_ptr<AnimaControl> control = description.AnimaControl;
    // The description's time attributes count only when it has no control of its own; a given
    // control is shared, not copied.
    if (!control) {
        control = AnimaControl::Create();
        control->TimeBegin = description.TimeBegin;
        control->TimeEnd = description.TimeEnd;
        control->PlayRate = description.PlayRate;
        control->Time = description.Time;
        control->ClampTime = description.ClampTime;
    }

    shared_ptr<Animator> animator = Animator::Create();
    animator->m_Enabled = description.Enabled;
    animator->m_Name = description.Name;
    animator->m_ModifiedFlags = description.ModifiedFlags;
    animator->m_WhenNonActive = description.WhenNonActive;
    if (!description.ModifiedSubScene.IsEmpty())
        loader.AddDeferredReference(description.ModifiedSubScene, &animator->m_ModifiedSubScene,
                                    &ISerializator::AssignWeak<BaseSGElement>);

    // One context serves the whole build, because siblings meet through its Transforms map.
    // Position, rotation and scale children of one target plus a colour child give two variables,
    // not four.
    SmartAnimatorContext context;
    context.Loader = &loader;
    context.AnimaControl = control;
    context.Begin = description.Clamper.Begin;
    context.End = description.Clamper.End;
    for (const shared_ptr<SmartTrackGenerator>& generator : description.Generators) {
        if (!generator) continue;
        if (shared_ptr<IAnimatedVariable> variable = generator->Generate(context))
            animator->m_Variables.push_back(std::move(variable));
    }
    return animator;
}

}  // namespace mirel::tm
