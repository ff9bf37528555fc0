/*
 * Turns animation templates into running tracks on scene elements and carries out the commands
 * that play, reverse, add and delete them. GenerateAnimation finds the target of each track, lets
 * a walker pick the member to animate, and BuildGeneratedTrack then makes a variable with key
 * frames of the member's type. Key texts are literals or expressions, evaluated against a chain of
 * data sources that lives only for that build. Three lists tie the methods together: the registry
 * holds named sets of tracks, the current animations hold those being played, and the generated
 * variables record what was made for which animator.
 */
#include "Engine/Templates/GeneratedAnimation.h"

#include "Core/Logger.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/ValueConversions.h"
#include "Engine/Templates/DataApplier.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Templates/GeneratorProviders.h"
#include "Engine/Templates/GeneratorWalkers.h"
#include "Graphics/LayoutEngine.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/ValueFinder.h"
#include "SceneGraph/Volume.h"

#include <algorithm>

namespace mirel::tm {

namespace {

constexpr TDesC8 kCurrent("Current", 7);

// Holds no ownership. The sources wrapped below mostly live on the stack, so such a reference must
// not be used after the function that built them returns.
weak_ptr<DataSource> WeakSource(DataSource* source) { return weak_ptr<DataSource>(source); }

// "Current": a copy of the member's value as it was before the track was built.
template <class T>
class SubTrackDataSource final : public DataSource {
public:
    explicit SubTrackDataSource(T* member) : m_Member(member) {}

    bool GetValue(const TDesC8& name, variant& value) override {
        if (name != kCurrent) return false;
        value = variant(*m_Member);
        return true;
    }
    using DataSource::GetValue;

    T* m_Member;
};

// A leading '?' marks an expression; callers drop it with Mid(1) before evaluating.
bool IsExpression(const TDesC8& text) { return !text.IsEmpty() && text[0] == '?'; }

variant Evaluate(const TrackGeneratorContext& context, const weak_ptr<DataSource>& source, const TDesC8& expression) {
    return Calculate(context.Calculator, source, expression);
}

// The unnamed pointer is not read. Its type alone lets BuildTrack choose the overload that fits
// its member.
float EvaluateText(const TrackGeneratorContext& context, const weak_ptr<DataSource>& source, const TDesC8& text,
                   float*) {
    if (IsExpression(text)) return tm_private::VariantToReal(Evaluate(context, source, text.Mid(1)));
    return ParseFloat(text);
}

// A literal is hexadecimal, and up to six digits means that no alpha was given, so it becomes
// opaque: "FF8000" gives FFFF8000, while "80FF8000" keeps its alpha of 80. An expression must
// supply all 32 bits itself, as nothing is added to its result.
Color EvaluateText(const TrackGeneratorContext& context, const weak_ptr<DataSource>& source, const TDesC8& text,
                   Color*) {
    if (IsExpression(text)) return Color(static_cast<uint32_t>(tm_private::VariantToInt(Evaluate(context, source, text.Mid(1)))));
    uint32_t value = ParseUInt(text, 16);
    if (text.Length() <= 6) value |= 0xFF000000u;
    return Color(value);
}

CString EvaluateText(const TrackGeneratorContext& context, const weak_ptr<DataSource>& source, const TDesC8& text,
                     CString*) {
    if (IsExpression(text)) return tm_private::VariantToCString(Evaluate(context, source, text.Mid(1)));
    return CString::FromUtf8(text);
}

VolumeBox EvaluateText(const TrackGeneratorContext& context, const weak_ptr<DataSource>& source, const TDesC8& text,
                       VolumeBox*) {
    VolumeBox box;
    if (!IsExpression(text)) {
        VolumeBox::Parse(text, box);
        return box;
    }
    variant result = Evaluate(context, source, text.Mid(1));
    // Minimum values come first, then maximum, each as x, y, z. The loop over the six floats
    // further down relies on this order.
    VolumeValue* values[] = {&box.MinX, &box.MinY, &box.MinZ, &box.MaxX, &box.MaxY, &box.MaxZ};
    // An empty result becomes an all-zero box instead of an error, so an expression without a
    // value does not stop the build.
    if (result.IsEmpty()) {
        for (VolumeValue* value : values) *value = VolumeValue{0.0f, 0};
    } else if (VolumeBox* held = nullptr; result.GetPtr(held)) {
        // A two-part size fills only the minimum x and y. All six values get 2 as their second
        // field here, where the other branches write 0.
        box = *held;
    } else if (TVec2<float>* size = nullptr; result.GetPtr(size)) {
        for (VolumeValue* value : values) *value = VolumeValue{0.0f, 2};
        box.MinX.Value = size->x;
        box.MinY.Value = size->y;
    } else if (TBox3D<float>* whole = nullptr; result.GetPtr(whole)) {
        const float floats[] = {whole->min.x, whole->min.y, whole->min.z, whole->max.x, whole->max.y, whole->max.z};
        for (int i = 0; i < 6; ++i) *values[i] = VolumeValue{floats[i], 0};
    } else {
        // A result of any other type is an error and leaves the function here, so no key is stored
        // for it.
        tm_private::ThrowVariantCast(result.GetType(), TypeOf<VolumeBox>());
    }
    return box;
}

// When widening is on, the control's range grows to take in each key time as it is evaluated. A
// range of 0 to 1 with a key at 1.5 becomes 0 to 1.5; it does not shrink for keys that lie inside
// it.
float EvaluateTime(const TrackGeneratorContext& context, const weak_ptr<DataSource>& source, const TDesC8& text) {
    const float time = EvaluateText(context, source, text, static_cast<float*>(nullptr));
    if (context.Widen && context.Control) {
        context.Control->TimeBegin = std::min(context.Control->TimeBegin, time);
        context.Control->TimeEnd = std::max(context.Control->TimeEnd, time);
    }
    return time;
}

// Answers the calculator's value lookups with the source's reals (it asks
// GetValue only).
class RealsAsValues final : public DataSource {
public:
    explicit RealsAsValues(DataSource& source) : m_Source(source) {}

    bool GetValue(const TDesC8& name, variant& value) override {
        float real = 0.0f;
        if (!m_Source.GetReal(name, real)) return false;
        value = variant(real);
        return true;
    }
    using DataSource::GetValue;

    DataSource& m_Source;
};

// Runs `keys` once, or once per element with a dynamic key index after the chain.
template <class F>
void ForEachKeyPass(TrackGeneratorContext& context, DataSource& chain, F&& keys) {
    // Without dynamic keys the templates are read once, and expressions cannot ask for a key
    // index.
    if (context.Track->m_DynamicKeys == 0) {
        keys(WeakSource(&chain));
        return;
    }
    shared_ptr<DynamicKeyIndexDataProvider> index(new DynamicKeyIndexDataProvider());
    RealsAsValues indexValue(*index);
    PairDataSources dynamic(WeakSource(&chain), WeakSource(&indexValue));
    // The source object is reused and only its number changes, so `keys` must evaluate its texts
    // before it returns. Three key templates and a count of 4 give 12 keys, ordered by pass and
    // then by template.
    for (int32_t i = 0; i < context.Count; ++i) {
        index->m_KeyIndex = static_cast<uint32_t>(i);
        keys(WeakSource(&dynamic));
    }
}

// Builds one variable with one track for the member and leaves the variable in the context for the
// caller. Keys are stored in the order in which the templates list them and are not sorted here,
// so the template has to give them in time order if the track needs it.
template <class T>
void BuildTrack(TrackGeneratorContext& context, T* member) {
    const generator::TrackTpl& templ = *context.Track;
    SubTrackDataSource<T> current(member);
    PairDataSources chain(context.Data, WeakSource(&current));

    shared_ptr<TAnimatedVariable<T>> variable(new TAnimatedVariable<T>());
    // The variable works on the member's own address, so that memory must outlive it.
    // BuildGeneratedTrack adds a reference to the block when the member lies in shared storage.
    variable->m_Value = member;
    context.Variable = variable;
    shared_ptr<AnimaTrack<T>> track(new AnimaTrack<T>(context.Control));
    // The registry entry shares ownership of the track, which is how PlayCurAnimation reaches its
    // control later.
    if (context.Registry) context.Registry->m_Tracks.push_back(track);
    variable->AddTrack(track);
    track->m_Clamper = templ.m_Clamper;
    shared_ptr<KeyFrames<T>> keys = KeyFrames<T>::Create();
    track->m_Keys = keys;

    ForEachKeyPass(context, chain, [&](const weak_ptr<DataSource>& source) {
        for (const generator::KeyTpl& key : templ.m_Keys) {
            const float time = EvaluateTime(context, source, key.Time);
            keys->m_Keys.push_back(Key<T>{time, EvaluateText(context, source, key.Value, static_cast<T*>(nullptr))});
        }
        // Text members take no derivatives. The compile-time test also keeps Derivative<CString>
        // from being instantiated.
        if constexpr (!std::is_same_v<T, CString>) {
            for (const generator::DerivativeTpl& derivative : templ.m_Derivatives)
                keys->m_Drvs.push_back(Derivative<T>{EvaluateText(context, source, derivative.Begin, static_cast<T*>(nullptr)),
                                                     EvaluateText(context, source, derivative.End, static_cast<T*>(nullptr))});
        }
    });
}

// A matrix value text is '?' and an expression; the result's type picks the channel.
template <class V>
bool AddMatrixKey(const variant& result, float time, const shared_ptr<KeyFrames<V>>& keys) {
    // The type must match exactly, with no conversion. False tells the caller to try the next
    // channel, and an empty result fits none, so its key is dropped.
    if (result.GetType() != TypeOf<V>()) return false;
    keys->m_Keys.push_back(Key<V>{time, *static_cast<const V*>(result.GetValuePtr())});
    return true;
}

// The type of the begin value picks the channel, and the end value is then cast to that same type.
// True means the channel was recognised, even if nothing was stored.
template <class V>
bool AddMatrixDerivative(const variant& begin, variant& end, const shared_ptr<KeyFrames<V>>& keys) {
    if (begin.GetType() != TypeOf<V>()) return false;
    const V& last = variant_cast<V>(end);
    // A derivative is kept only when its channel already has a key. One for rotations is dropped
    // if the keys so far were all positions.
    if (!keys->m_Keys.empty())
        keys->m_Drvs.push_back(Derivative<V>{*static_cast<const V*>(begin.GetValuePtr()), last});
    return true;
}

// Works as BuildTrack does, but spreads the keys over three channels for position, rotation and
// scale, because a matrix is animated by its parts. The channels may end up with different numbers
// of keys, or with none.
void BuildMatrixTrack(TrackGeneratorContext& context, TMatrix4<float>* member) {
    using Matrix = TMatrix4<float>;
    const generator::TrackTpl& templ = *context.Track;
    SubTrackDataSource<Matrix> current(member);
    PairDataSources chain(context.Data, WeakSource(&current));

    shared_ptr<TAnimatedVariable<Matrix>> variable(new TAnimatedVariable<Matrix>());
    variable->m_Value = member;
    context.Variable = variable;
    shared_ptr<AnimaTrack<Matrix>> track(new AnimaTrack<Matrix>(context.Control));
    if (context.Registry) context.Registry->m_Tracks.push_back(track);
    variable->AddTrack(track);
    track->m_Clamper = templ.m_Clamper;
    track->m_Positions = KeyFrames<TVec3<float>>::Create();
    track->m_Rotations = KeyFrames<TQuat<float>>::Create();
    track->m_Scales = KeyFrames<TScale<float>>::Create();

    // The first character is dropped without being looked at, so plain literals have no meaning
    // here as they do for the other kinds. Empty text gives an empty variant, which matches no
    // channel.
    auto evaluate = [&](const weak_ptr<DataSource>& source, const CStringA& text) {
        return text.IsEmpty() ? variant() : Evaluate(context, source, TDesC8(text).Mid(1));
    };
    ForEachKeyPass(context, chain, [&](const weak_ptr<DataSource>& source) {
        for (const generator::KeyTpl& key : templ.m_Keys) {
            const float time = EvaluateTime(context, source, key.Time);
            const variant result = evaluate(source, key.Value);
            // The tests stop at the first channel that accepts the value, so one key template adds
            // at most one key per pass.
            if (!AddMatrixKey(result, time, track->m_Positions) && !AddMatrixKey(result, time, track->m_Rotations))
                AddMatrixKey(result, time, track->m_Scales);
        }
        // Must follow the key loop, since AddMatrixDerivative looks at whether the channel has
        // keys yet.
        for (const generator::DerivativeTpl& derivative : templ.m_Derivatives) {
            const variant begin = evaluate(source, derivative.Begin);
            variant end = evaluate(source, derivative.End);
            if (!AddMatrixDerivative(begin, end, track->m_Positions) &&
                !AddMatrixDerivative(begin, end, track->m_Rotations))
                AddMatrixDerivative(begin, end, track->m_Scales);
        }
    });
}

}  // namespace

// Call this after the walker has gone over the element: it reads the kind and address of the
// chosen member from the context and answers through context.Variable.
void BuildGeneratedTrack(TrackGeneratorContext& context) {
    // Cleared first, so that the caller finds null whenever no track could be built.
    context.Variable = nullptr;
    if (!context.Track || !context.Address) return;
    using Kind = TrackGeneratorContext::Kind;
    // Address is untyped, so Selected must name the real type behind it; each cast below rests on
    // that alone.
    switch (context.Selected) {
    case Kind::Float:
        BuildTrack(context, static_cast<float*>(context.Address));
        break;
    case Kind::Color:
        BuildTrack(context, static_cast<Color*>(context.Address));
        break;
    case Kind::Text:
        BuildTrack(context, static_cast<CString*>(context.Address));
        break;
    case Kind::VolumeBox:
        BuildTrack(context, static_cast<VolumeBox*>(context.Address));
        break;
    case Kind::Matrix:
        BuildMatrixTrack(context, static_cast<TMatrix4<float>*>(context.Address));
        break;
    case Kind::None:
        return;
    }
    // A float or colour held in a variant or uniform block: keep the block alive.
    if (!context.Held.IsEmpty() && context.Variable) {
        if (auto* real = dynamic_cast<TAnimatedVariable<float>*>(context.Variable.get()))
            real->m_Storage.block = context.Held;
        else if (auto* color = dynamic_cast<TAnimatedVariable<Color>*>(context.Variable.get()))
            color->m_Storage.block = context.Held;
    }
}

// Gives the element with this index its own equal slice of the total time, for staggered
// animations. With a total of 2, a count of 4 and index 1, the slice runs from 0.5 to 1.
TrackDataSource::TrackDataSource(Generator* generator, int32_t index, float totalTime, int32_t count,
                                 shared_ptr<BaseSGElement> root)
    : m_Generator(generator),
      m_Index(static_cast<float>(index)),
      m_TotalTime(totalTime),
      m_Root(std::move(root)),
      m_ElementsCount(static_cast<float>(count)) {
    // A count of zero or less is treated as one, which avoids a division by zero.
    const float share = totalTime / static_cast<float>(std::max(count, 1));
    m_BeginElTime = m_Index * share;
    m_EndElTime = m_BeginElTime + share;
}

TrackDataSource::~TrackDataSource() = default;

// Asks the fixed names first, then the generator's variables, then the width form. A variable
// called "Index" is therefore hidden by the element's own index.
bool TrackDataSource::GetReal(const TDesC8& name, float& value) {
    static constexpr TDesC8 kMinWidth("GetMinWidth", 11);
    const std::pair<TDesC8, float> members[] = {{"Index", m_Index},
                                                {"ElementsCount", m_ElementsCount},
                                                {"BeginElTime", m_BeginElTime},
                                                {"EndElTime", m_EndElTime},
                                                {"TotalTime", m_TotalTime}};
    for (const auto& [key, member] : members) {
        if (name != key) continue;
        value = member;
        return true;
    }
    if (m_Generator) {
        const variant variable = m_Generator->GetVariable(name);
        if (!variable.IsEmpty()) {
            // A variable that exists must be castable to float, because the cast is made without a
            // test of its type.
            value = variant_cast<float>(variable);
            return true;
        }
    }
    // The width form is "GetMinWidth:" followed by an element name, such as "GetMinWidth:Title",
    // which measures the element Title below the root.
    const int32_t colon = name.FindChar(':');
    if (colon < 0 || name.Left(colon) != kMinWidth) return false;
    const TDesC8 path = name.Mid(colon + 1);
    const shared_ptr<BaseSGElement> element = m_Root ? FindElementByName(m_Root, path) : nullptr;
    // A missing element still counts as answered, with a width of 0 and a warning, so the
    // expression that asked for it can go on.
    if (!element) {
        TMLOG(LogWarning, "SubElement not found: ", path);
        value = 0.0f;
        return true;
    }
    // Measures the element as it stands now. The generating methods apply an item's data before
    // they build its animation, so the width already reflects that data.
    SizeCalculator measure;
    element->Accept(measure);
    value = measure.Size.x;
    return true;
}

// Answers two special forms first and then any real that GetReal knows, wrapped in a variant. The
// special forms need a generator and fail without one.
bool TrackDataSource::GetValue(const TDesC8& name, variant& value) {
    static constexpr TDesC8 kMemberByIndex("MemberByIndex", 13);
    static constexpr TDesC8 kEvent("Event", 5);
    // The member form is "MemberByIndex:element:index:multiplier:path". It is cut from the left
    // one piece at a time, and the last remainder is the path, so the path may hold further
    // colons.
    const generator::Split first = generator::SplitOutside(name, ':');
    if (first.head == kMemberByIndex && m_Generator) {
        const generator::Split element = generator::SplitOutside(first.rest, ':');
        const generator::Split index = generator::SplitOutside(element.rest, ':');
        const generator::Split multiplier = generator::SplitOutside(index.rest, ':');
        value = m_Generator->GetTargetMemberByIndex(element.head, index.head, multiplier.head, multiplier.rest);
        // An empty variant stands for every failure of the lookup, so it is reported as not found.
        return !value.IsEmpty();
    }
    if (first.head == kEvent) return m_Generator && m_Generator->GetEventValue(first.rest, value);
    // Key expressions read the reals through GetValue.
    float real = 0.0f;
    if (!GetReal(name, real)) return false;
    value = variant(real);
    return true;
}

// Generator: generated animations and the content functors.

void Generator::GenerateAnimation(const shared_ptr<generator::AnimationTpl>& animation,
                                  const shared_ptr<BaseSGElement>& root, const weak_ptr<DataSource>& data,
                                  const shared_ptr<Animator>& animator, const shared_ptr<AnimaControl>& control,
                                  int32_t index, int32_t count, bool play, bool modify) {
    // Makes one animated variable for each track whose target and member can be found, and appends
    // it to the animator. A track that fails is skipped and the others are still built.
    if (!animation || !animator) return;
    const generator::AnimationTpl& templ = *animation;
    shared_ptr<AnimaControl> used = control;
    RegistryEntry* entry = nullptr;
    // A template with a registry name gets a control of its own and ignores the one passed in, so
    // that its tracks can be started and reversed apart from the rest. Unless `play` is set it
    // stands still at rate 0 until PlayCurAnimation starts it.
    if (!templ.m_Tracks.empty() && !templ.m_RegistryName.IsEmpty()) {
        m_AnimationRegistry.push_back(RegistryEntry{templ.m_RegistryName, {}});
        // Points into the vector, so no other registry entry may be added until this call has
        // finished with it.
        entry = &m_AnimationRegistry.back();
        used = AnimaControl::Create();
        if (!play) used->PlayRate = 0.0f;
        used->TimeBegin = templ.m_TimeBegin;
        used->TimeEnd = templ.m_TimeEnd;
    }
    if (!used) used = AnimaControl::Create();

    // Records of animators that are gone are dropped.
    std::erase_if(m_GeneratedVariables, [](const GeneratedVariables& known) { return !known.animator.get(); });
    // There is one record for each pair of animator and template name. Generating the same
    // template for three list items into one animator extends a single record, so one delete can
    // remove all three.
    GeneratedVariables* record = nullptr;
    for (GeneratedVariables& known : m_GeneratedVariables)
        if (known.animator.get() == animator.get() && known.templateName == templ.m_Name) record = &known;
    if (!record) {
        m_GeneratedVariables.push_back(GeneratedVariables{weak_ptr<Animator>(animator), templ.m_Name, {}});
        record = &m_GeneratedVariables.back();
    }

    // Made once for all tracks and owned here, since the source chains below refer to it only
    // weakly.
    const shared_ptr<VariableDataProvider> variables(new VariableDataProvider(this));
    for (const shared_ptr<generator::TrackTpl>& track : templ.m_Tracks) {
        if (!track) continue;
        shared_ptr<BaseSGElement> element;
        // A target name comes first, then a direct reference, then the root. A name that is not
        // found does not fall back to the root: the track is skipped with a warning.
        if (!track->m_Target.IsEmpty())
            element = root ? FindElementByName(root, track->m_Target) : nullptr;
        else if (shared_ptr<BaseSGElement> referenced = track->m_TargetRef.lock())
            element = referenced;
        else
            element = root;
        if (!element) {
            TMLOG(LogWarning, "Generator::GenerateAnimation: target not found: ", track->m_Target);
            continue;
        }

        TrackDataSource perElement(this, index, templ.m_TotalTime, count, root);
        // Sets the order of lookup: values of this element, then the caller's data, then the
        // generator's variables. perElement asks the variables for reals as well, so a variable
        // comes before a real of the same name in the data.
        PairDataSources itemChain(WeakSource(&perElement), data);
        PairDataSources chain(WeakSource(&itemChain), WeakSource(variables.get()));

        TrackGeneratorContext context;
        context.Track = track;
        context.Control = used;
        context.Calculator = m_Calculator;
        context.Data = WeakSource(&chain);
        context.Registry = entry;
        context.Count = count;
        // Both the caller and the template must agree before key times may stretch the control's
        // range.
        context.Widen = modify && templ.m_ModifyAnimaControl != 0;
        TrackGenerator walker(track->m_Member, &context);
        element->Serialize(walker);
        BuildGeneratedTrack(context);
        const shared_ptr<IAnimatedVariable> variable = context.Variable;
        // Nothing was built, for example because the walker found no member of that name or of a
        // supported kind.
        if (!variable) continue;
        // Held weakly, so the animation does not keep its element alive.
        variable->m_Target = weak_ptr<BaseSGElement>(element);
        variable->m_Member = track->m_Member;
        variable->m_DeleteIfNoTracks = templ.m_DeleteIfNoTracks;
        for (const shared_ptr<IAnimaTrack>& made : variable->m_Tracks)
            if (made) made->m_Reserved = templ.m_DeleteIfNoTracks;
        animator->m_Variables.push_back(variable);
        // Kept as a bare address that serves only for comparison in DeleteAnimation; the animator
        // owns the variable.
        record->variables.push_back(variable.get());
    }

    // A named animation that plays at once is listed as current here, so that PlayBackCurAnimation
    // and DeleteAnimation can find it. One that is not playing enters the list through
    // PlayCurAnimation.
    if (entry && play)
        for (const shared_ptr<IAnimaTrack>& track : entry->m_Tracks)
            m_CurrentAnimations.emplace_back(templ.m_RegistryName, track);
}

// Returns the target's child named "Current", creating it on first use. TakeControl gives its
// animator the same name, so animations added later join the generated ones. The result is null
// when the target is not a group or when the child of that name is not an animator.
shared_ptr<Animator> Generator::GetCurrentAnimator() {
    const shared_ptr<BaseSGElement> target = m_Target.lock();
    auto* group = dynamic_cast<Group*>(target.get());
    if (!group) return nullptr;
    for (const shared_ptr<BaseSGElement>& child : group->m_Children)
        if (child && child->m_Name == kCurrent) return dynamic_pointer_cast<Animator>(child);
    shared_ptr<Animator> animator = Animator::Create();
    animator->m_Name = kCurrent;
    group->AddChild(animator);
    return animator;
}

// Reads an index out of a data source. Everything up to the first dot is ignored, then comes the
// source name, then a colon and a path: "x.List:Selected" asks the source List for Selected.
// Without a dot the source with the empty name is asked. Whatever cannot be found counts as 0.
int32_t Generator::GetIndexValue(const TDesC8& text) {
    const int32_t dot = text.FindChar('.');
    const TDesC8 tail = dot < 0 ? TDesC8() : text.Mid(dot + 1);
    const int32_t colon = tail.FindChar(':');
    const TDesC8 sourceName = colon < 0 ? tail : tail.Left(colon);
    const TDesC8 path = colon < 0 ? TDesC8() : tail.Mid(colon + 1);
    const shared_ptr<SceneDataProvider> source = FindDataSource(sourceName);
    int32_t value = 0;
    if (source && source->FindInt(path, value)) return value;
    return 0;
}

void Generator::ChangeContent(const CStringA& markup) {
    static constexpr TDesC8 kOldContent("OldContent", 10);
    float startTime = 0.0f;
    const shared_ptr<BaseSGElement> target = m_Target.lock();
    auto* group = dynamic_cast<Group*>(target.get());
    if (group && !group->m_Children.empty()) {
        // Drops content still on its way out from an earlier change, so at most one old group
        // plays backwards at a time.
        std::erase_if(group->m_Children,
                      [](const shared_ptr<BaseSGElement>& child) { return child && child->m_Name == kOldContent; });
        if (!group->m_Children.empty()) {
            shared_ptr<Animator> current;
            for (const shared_ptr<BaseSGElement>& child : group->m_Children) {
                if (child && child->m_Name == kCurrent) {
                    current = dynamic_pointer_cast<Animator>(child);
                    break;
                }
            }
            shared_ptr<Group> old = Group::Create();
            old->m_Children = std::move(group->m_Children);
            // A moved-from vector has no promised content, so it is emptied before new children go
            // in.
            group->m_Children.clear();
            // One control stands for the whole old content: that of the first track of the first
            // variable. Without it there is nothing to play backwards, and the old children are
            // released when `old` goes out of scope.
            const IAnimaTrack* first = current && !current->m_Variables.empty() && current->m_Variables[0] &&
                                               !current->m_Variables[0]->m_Tracks.empty()
                                           ? current->m_Variables[0]->m_Tracks[0].get()
                                           : nullptr;
            if (first && first->m_AnimaControl) {
                old->m_Name = kOldContent;
                group->AddChild(old);
                AnimaControl& control = *first->m_AnimaControl;
                // Time may have run on past the end. At 5 with an end of 1, playing backwards
                // would show no change until 4 units had passed.
                if (control.Time > control.TimeEnd) control.Time = control.TimeEnd;
                // The new content has to wait as long as the old needs to run back. Reversing from
                // 0.8 passes 0.8 on, and TakeControl then starts the new control at -0.8.
                startTime = control.Time;
                control.PlayRate = -1.0f;
            }
        }
    }
    Generate(markup, startTime);
}

// Takes an animation name and, after a colon, the text of an index for GetIndexValue. It starts
// the tracks of one registry entry and does nothing if no entry fits.
void Generator::PlayCurAnimation(const CStringA& text) {
    const TDesC8 whole = text;
    const int32_t colon = whole.FindChar(':');
    const TDesC8 name = colon < 0 ? whole : whole.Left(colon);
    const TDesC8 indexText = colon < 0 ? TDesC8() : generator::Strip(whole.Mid(colon + 1));
    const int32_t index = GetIndexValue(indexText);
    // Each generated item adds an entry under the same name, so the index counts only entries of
    // that name. With entries A, B, A, index 1 of A is the third one.
    int32_t seen = 0;
    for (const RegistryEntry& entry : m_AnimationRegistry) {
        if (entry.m_Name != name) continue;
        if (seen++ != index) continue;
        for (const shared_ptr<IAnimaTrack>& track : entry.m_Tracks) {
            if (!track) continue;
            if (AnimaControl* control = track->m_AnimaControl.get()) {
                control->Enabled = 1;
                // Moves the time only when it lies before the range. An animation that was
                // reversed half way therefore goes on from where it is.
                if (control->TimeBegin > control->Time) control->Time = control->TimeBegin;
                control->PlayRate = 1.0f;
            }
            m_CurrentAnimations.emplace_back(CStringA(name), track);
        }
        return;
    }
}

// Reverses every current track of this name, not just one item's, and takes it off the list. A
// second call does nothing until the animation is played again. Tracks that share a control set
// the same values repeatedly, which has no further effect.
void Generator::PlayBackCurAnimation(const CStringA& name) {
    std::erase_if(m_CurrentAnimations, [&](const std::pair<CStringA, shared_ptr<IAnimaTrack>>& piece) {
        if (piece.first != name) return false;
        if (piece.second && piece.second->m_AnimaControl) {
            AnimaControl& control = *piece.second->m_AnimaControl;
            control.PlayRate = -1.0f;
            if (control.Time > control.TimeEnd) control.Time = control.TimeEnd;
        }
        return true;
    });
}

void Generator::AddAnimation(const CStringA& name) {
    const shared_ptr<generator::AnimationTpl> animation = FindAnimation(name);
    if (!animation) {
        TMLOG(LogWarning, "Animation not found: ", name);
        return;
    }
    const shared_ptr<Animator> animator = GetCurrentAnimator();
    if (!animator) return;
    // There is no root element here, so a track that names its target finds nothing; tracks have
    // to refer to their element directly. No item data is given either, which leaves the
    // generator's variables for expressions.
    GenerateAnimation(animation, nullptr, weak_ptr<DataSource>(), animator, AnimaControl::Create(), 0, 1, true, true);
    animator->m_ModifiedSubScene = animation->m_ModifiedSubScene;
}

void Generator::DeleteAnimation(const CStringA& name) { DeleteAnimation(name, nullptr); }

// Works on the current animations, so the name is the registry name and not the template name that
// AddAnimation takes. Only animations that have been played, and not reversed since, can be found.
void Generator::DeleteAnimation(const CStringA& name, const shared_ptr<Animator>& given) {
    const shared_ptr<Animator> animator = given ? given : GetCurrentAnimator();
    if (!animator) return;
    std::vector<shared_ptr<IAnimatedVariable>>& variables = animator->m_Variables;
    std::erase_if(m_CurrentAnimations, [&](const std::pair<CStringA, shared_ptr<IAnimaTrack>>& piece) {
        if (piece.first != name) return false;
        // Each generated variable carries one track, so comparing the first track is enough to
        // find the variable behind a list entry.
        const auto found = std::find_if(variables.begin(), variables.end(), [&](const shared_ptr<IAnimatedVariable>& v) {
            return v && !v->m_Tracks.empty() && v->m_Tracks[0].get() == piece.second.get();
        });
        if (found != variables.end()) variables.erase(found);
        return true;
    });
}

// Removes all that the named template made for this animator, whether played or not, by way of the
// records kept in GenerateAnimation. Records of animators that are gone are cleared along the way.
void Generator::DeleteAnimation(const shared_ptr<Animator>& animator, const TDesC8& templateName) {
    if (!animator) return;
    std::vector<shared_ptr<IAnimatedVariable>>& variables = animator->m_Variables;
    std::erase_if(m_GeneratedVariables, [&](const GeneratedVariables& record) {
        const shared_ptr<Animator> owner = record.animator.lock();
        if (!owner) return true;  // the animator is gone
        if (owner.get() != animator.get() || record.templateName != templateName) return false;
        // The addresses are compared and not followed, so a variable that has already been removed
        // does no harm here.
        for (const IAnimatedVariable* made : record.variables) {
            std::erase_if(variables, [&](const shared_ptr<IAnimatedVariable>& v) { return v.get() == made; });
        }
        return true;
    });
}

// Reads a value from the n-th child of a generated group. The element text may be a '$' variable;
// it must come out as the name GeneratePart gave the group, which is the text of the part.
variant Generator::GetTargetMemberByIndex(const TDesC8& element, const TDesC8& index, const TDesC8& multiplier,
                                          const TDesC8& path) {
    CStringA resolved;
    if (!ResolveMarkup(element, resolved)) return variant();
    const TDesC8 name = generator::Strip(resolved);
    const shared_ptr<BaseSGElement> target = m_Target.lock();
    auto* group = dynamic_cast<Group*>(target.get());
    if (!group) return variant();
    Group* found = nullptr;
    shared_ptr<BaseSGElement> holder;
    for (const shared_ptr<BaseSGElement>& child : group->m_Children) {
        if (!child || child->m_Name != name) continue;
        holder = child;
        found = dynamic_cast<Group*>(child.get());
        break;
    }
    if (!holder) return variant();
    // The multiplier skips separators. With one separator between items it is 1, so item 3 stands
    // at place 3 * (1 + 1) = 6.
    const int32_t position = GetIndexValue(generator::Strip(index)) * (ParseInt(multiplier) + 1);
    const size_t children = found ? found->m_Children.size() : 0;
    // The cast to unsigned turns a negative position into a very large one, so a single comparison
    // covers both ends of the range.
    if (static_cast<size_t>(static_cast<uint32_t>(position)) < children && found->m_Children[position]) {
        variant result;
        ValueFinder finder(path, &result);
        finder.Apply(*found->m_Children[position]);
        return result;
    }
    TMLOG(LogError, "Incorrect member: ", element, ", ", index, ", ", multiplier, ", ", path, ", ",
          static_cast<int32_t>(children));
    return variant();
}

}  // namespace mirel::tm
