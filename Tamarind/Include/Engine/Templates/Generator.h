#pragma once
// tm::Generator: the scene generator element. It holds item templates (scene
// subtrees never drawn themselves), named data providers, variables,
// animation templates and change events, a Target group that receives what
// it generates and an element to lay out again afterwards.
//
//     <Generator Name="list" Target="7" Relayout="8" OnBegin="$Markup">
//       <Items><Group Name="Row+Header"/></Items>
//       <Events><OnChanged Name="Focus" Target="9" Member="Index" Call="Rebuild"><Script/></OnChanged></Events>
//       <Variables><Variable Name="Markup" Value="Row"/></Variables>
//     </Generator>
//
// Start (once) takes the calculator, the texture cache and the scene's data
// source, binds the change events and generates OnBegin; Update checks the
// events once per frame; GetFunctor answers ';'-separated commands
// ("Rebuild;Relayout"). Template names are matched by alternatives joined by
// '+' (see MatchesTemplateName). Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/Styles/PropertyChangeEvents.h"
#include "Engine/Templates/GeneratorTemplates.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/CloneController.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace mirel::tm {

class AnimaControl;
class Animator;
class CalculatorService;
class Future;
class Group;
class IAnimaTrack;
class IAnimatedVariable;
class ITextureCache;
class SceneDataProvider;

class Generator : public Behavior, public DataSource {
public:
    // An element outside the templates that clones keep referring to.
    class Element : public Referenced, public ISerializable {
    public:
        TDesC8 GetClassName() const override { return "Element"; }
        const TypeDesc* GetType() const override;
        // "Target", an element reference.
        void Serialize(ISerializator& serializator) override;

        weak_ptr<BaseSGElement> m_Target;
    };

    using RegistryEntry = generator::RegistryEntry;

    using Events = std::vector<shared_ptr<OnChangedEvent>>;
    using Items = std::vector<shared_ptr<BaseSGElement>>;
    // Source element -> its clone, as a tm::CloneController keeps them.
    using CloneMap = std::map<const BaseSGElement*, CloneController::Entry>;

    // Empty lists; the chain asks the generator's own data-source face first,
    // then the scene's data source (set by Start).
    Generator();
    // Copies every member (lists share their entries); the copy's chain begins
    // with the copy. A copy of a started generator counts as started.
    Generator(const Generator& other);
    ~Generator() override;

    // Weak references to the generator go through the element's holder.
    WeakSelfHolder& GetWeakSelfHolder() const { return BaseSGElement::GetWeakSelfHolder(); }

    TDesC8 GetClassName() const override { return "Generator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    void Serialize(ISerializator& serializator) override;

    // Behaviour face.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;
    // Once: takes the calculator, texture cache and data source of `services`,
    // makes the services member, binds the events, generates OnBegin.
    void Start(IServiceProvider* services) override;
    // Checks the bound events in order; an event whose name a fired event of
    // this frame names in its Ignore is skipped. Always false.
    bool Update(PredrawParams& frame) override;
    void Reset() override {}
    shared_ptr<BaseSGElement> GetSubScene() override { return nullptr; }
    // "Template" or "Template:Name": the template of that exact name (Enabled
    // not looked at), or the last element below it that matches Name.
    shared_ptr<BaseSGElement> FindElement(const TDesC8& path) override;
    // Every item template accepts the visitor, in order.
    void VisitSubScene(SGVisitor& visitor) override;

    // Service face: the services member for tm::IPermanentServiceProvider,
    // the data-source chain for tm::DataSource; null for anything else.
    void* GetService(const TypeDesc* type) override;

    // Data-source face: commands separated by ';' (not inside brackets), each
    // "Name" or "Name:argument". "Rebuild" and "Relayout" are the generator's,
    // held weakly (a call after the generator is gone does nothing); any other
    // command goes whole to the parent data source. The functors run in order;
    // commands nobody knows are left out, and null when none is known.
    Functor GetFunctor(const TDesC8& name) override;
    // "Event:" and an event's name: the value GetEventValue gives.
    bool GetValue(const TDesC8& name, variant& value) override;
    using DataSource::GetValue;

    // The value the watcher of the first event of that name recorded last;
    // false when there is no such event or it is not bound.
    bool GetEventValue(const TDesC8& name, variant& value) const;

    // Templates and data.
    // The first enabled element of `list` whose name matches `path` (or, for
    // "A:rest", the first enabled element named A exactly, searched with rest).
    static shared_ptr<BaseSGElement> FindItemTemplate(const TDesC8& path, const Items& list);
    // Clones `templ`; an empty `map` starts with Target and ExternalRefs
    // mapped to themselves, a filled one is used as it is. The controller's
    // map is handed back in `map`.
    shared_ptr<BaseSGElement> CloneTemplate(const shared_ptr<BaseSGElement>& templ, CloneMap& map);
    shared_ptr<BaseSGElement> CloneItemTemplate(const TDesC8& name);
    // With data: the matching template's clone made with `map`, the data
    // applied; without: a clone made with a fresh map, else an empty group
    // "FakeGroup".
    shared_ptr<BaseSGElement> CreateItemWithMap(const TDesC8& name, const shared_ptr<SceneDataProvider>& data,
                                                CloneMap& map);
    // CreateItemWithMap with a fresh map, then node-initialised with the services.
    shared_ptr<BaseSGElement> CreateItem(const TDesC8& name, const shared_ptr<SceneDataProvider>& data);
    // Appends to the Target group's children; nothing without Target or element.
    void AddToTarget(const shared_ptr<BaseSGElement>& element);
    // "(Name:rest)": the provider of that Name ("Empty" for none), or its item at rest.
    shared_ptr<SceneDataProvider> FindDataSource(const TDesC8& path);
    shared_ptr<generator::AnimationTpl> FindAnimation(const TDesC8& name) const;
    // The Value of the first variable of that exact name, sharing its block;
    // an empty variant when there is none.
    variant GetVariable(const TDesC8& name) const;

    // Empties the Target and the animation registry, then generates `markup`
    // (OnBegin when empty).
    void Rebuild(const CStringA& markup);
    // Lays out the Relayout element, then the Target, each in its own box.
    void Relayout();
    // Builds the markup's parts into groups of the Target, starting their
    // animations at `startTime`:
    //   (Row:(List:items:In)*3):([Head:(List:head)]):Footer
    //   CheckFuture:(List:OnChanged):(Row:(List:items))   regenerates OnBegin when List fires
    // An unresolved markup logs "Markup not found: " and makes nothing.
    void Generate(const TDesC8& markup, float startTime);
    // The data subscription's callback: rebuilds OnBegin and lays out again.
    void ReGenerate(shared_ptr<SceneDataProvider> provider);
    // The markup a text names: the text itself, or for '$' and a name (after
    // blanks) the text value of that variable; false when it holds no text.
    bool ResolveMarkup(const TDesC8& text, CStringA& markup) const;
    // Turns the template's tracks into animated variables of `root`'s
    // members (TargetRef elements only without a root), appended to
    // `animator`. A template with a RegistryName gets a control of its own
    // (paused unless `play`) and a registry entry; `modify` lets key times
    // widen the control's range.
    void GenerateAnimation(const shared_ptr<generator::AnimationTpl>& animation,
                           const shared_ptr<BaseSGElement>& root, const weak_ptr<DataSource>& data,
                           const shared_ptr<Animator>& animator, const shared_ptr<AnimaControl>& control,
                           int32_t index, int32_t count, bool play, bool modify);

    // Functors. ChangeContent: the old content plays its "Current" animation
    // backwards inside "OldContent" while `markup` is generated.
    void ChangeContent(const CStringA& markup);
    // "Name:index": starts the index-th registry entry of that name.
    void PlayCurAnimation(const CStringA& text);
    // Reverses and forgets the started pieces of that name.
    void PlayBackCurAnimation(const CStringA& name);
    // Generates the template into the "Current" animator, playing.
    void AddAnimation(const CStringA& name);
    // Removes the variables of the started pieces of that registry name from
    // `animator` ("Current" when null).
    void DeleteAnimation(const CStringA& name);
    void DeleteAnimation(const CStringA& name, const shared_ptr<Animator>& animator);
    // Removes from `animator` every variable the template of that name
    // generated into it.
    void DeleteAnimation(const shared_ptr<Animator>& animator, const TDesC8& templateName);
    // The member at `path` of child GetIndexValue(index) * (multiplier + 1) of
    // the Target's child named `element`; empty when not found.
    variant GetTargetMemberByIndex(const TDesC8& element, const TDesC8& index, const TDesC8& multiplier,
                                   const TDesC8& path);
    // "word.Source:path": the int at path in that data source; 0 when missing.
    int32_t GetIndexValue(const TDesC8& text);
    // The Target's first child named "Current", made when missing; null
    // without Target or when that child is no animator.
    shared_ptr<Animator> GetCurrentAnimator();

    // Whether a template named `elementName` serves `searched`: names of equal
    // length only when equal; otherwise the part after the last '|', split at
    // '+', must hold `searched` or its part before the first '.'.
    static bool MatchesTemplateName(const TDesC8& elementName, const TDesC8& searched);

    std::vector<shared_ptr<SceneDataProvider>> m_DataSources;
    PairDataSources m_Chain;
    shared_ptr<ServiceProviderMixinWeak> m_Services;
    weak_ptr<DataSource> m_ParentDataSource;
    weak_ptr<BaseSGElement> m_Target;
    weak_ptr<BaseSGElement> m_Relayout;
    Items m_Items;
    CStringA m_OnBegin;
    Events m_Events;
    std::vector<shared_ptr<generator::AnimationTpl>> m_Animations;
    std::vector<shared_ptr<generator::Variable>> m_Variables;
    shared_ptr<CalculatorService> m_Calculator;
    shared_ptr<ITextureCache> m_TextureCache;
    shared_ptr<Future> m_DataSubscription;
    std::vector<RegistryEntry> m_AnimationRegistry;
    std::vector<std::pair<CStringA, shared_ptr<IAnimaTrack>>> m_CurrentAnimations;
    std::vector<shared_ptr<Element>> m_ExternalRefs;
    // Which variables each template generated into which animator (the
    // variables by identity only, never dereferenced).
    struct GeneratedVariables {
        weak_ptr<Animator> animator;
        CStringA templateName;
        std::vector<const IAnimatedVariable*> variables;
    };
    std::vector<GeneratedVariables> m_GeneratedVariables;
    // Set by Start even when the scene offers no calculator.
    bool m_Started = false;

private:
    // The animator one Generate call shares among its parts, made by the
    // first part that names an animation.
    struct AnimatorHolder {
        shared_ptr<Animator> animator;
        shared_ptr<AnimaControl> control;
    };

    // Sets the clone's members from the data item, seen before the variables.
    void ApplyData(const shared_ptr<BaseSGElement>& clone, const shared_ptr<SceneDataProvider>& data, CloneMap& map);
    void GenerateParts(const TDesC8& markup, float startTime);
    void GeneratePart(const TDesC8& part, AnimatorHolder& holder, float startTime);
    void GenerateSequence(const TDesC8& templateName, const TDesC8& partRest, Group& group, AnimatorHolder& holder,
                          float startTime, int32_t count);
    void GenerateSingleItem(const TDesC8& templateName, const TDesC8& partRest, Group& group, AnimatorHolder& holder,
                            float startTime);
    // The control for a part that names an animation.
    shared_ptr<AnimaControl> TakeControl(AnimatorHolder& holder, float startTime);
    // The template for an item under a dynamic name ('?' type, '?name' string id).
    shared_ptr<BaseSGElement> DynamicTemplate(const TDesC8& name, SceneDataProvider& item) const;
    // Names, applies the item to and initialises a clone before it joins `group`.
    void AddGenerated(const shared_ptr<BaseSGElement>& clone, const shared_ptr<SceneDataProvider>& item,
                      CloneMap& map, Group& group);
};
TM_TYPE_NAME("class tm::Generator", Generator)
TM_TYPE_NAME("class tm::Generator::Element", Generator::Element)

inline const TypeDesc* Generator::GetType() const { return TypeOf<Generator>(); }

}  // namespace mirel::tm
