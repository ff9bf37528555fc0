/*
 * Fills a target group with clones of item templates as a short markup text asks, and refills it
 * when commands or data events call for it. Start fetches the services, binds the events and runs
 * the opening markup. Generate resolves the text, GenerateParts cuts it into parts, and each part
 * becomes a group of clones that receive their data, are initialised, are added and may then be
 * animated. The parts of one run share an animator through the holder. A clone map links each
 * template node to its copy and has to travel from cloning to the step that applies data.
 */
#include "Engine/Templates/Generator.h"

#include "Core/Logger.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Templates/DataApplier.h"
#include "Engine/Templates/GeneratorProviders.h"
#include "Engine/Templates/GeneratorWalkers.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/NativeConverter.h"
#include "Graphics/RenderTarget.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/Transform.h"
#include "SceneGraph/Volume.h"
#include "Serialization/StdContainers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace mirel::tm {
namespace {

// Member flag: array items read by a member applier go in front.
constexpr uint32_t kPrependItems = 0x100;

// Offset of the first `separator` outside '()', '[]' and '{}'; the length when none.
int32_t FindTopLevel(const TDesC8& text, char separator) {
    // One counter serves all three kinds of bracket. In "A:(x;y);B" the first ';' is passed over
    // and the result is 7.
    int32_t depth = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            // A closing bracket without an opening one is ignored, so the depth cannot go negative
            // and hide later separators.
            if (depth > 0) --depth;
        } else if (c == separator && depth == 0) {
            return i;
        }
    }
    return text.Length();
}

// Head before the first ':' and whether a rest follows it.
struct ColonSplit {
    TDesC8 head;
    TDesC8 rest;
    bool hasRest = false;
};

// The flag tells "Row:" from "Row", as both have an empty rest. Brackets play no part in this
// split.
ColonSplit SplitAtColon(const TDesC8& text) {
    const int32_t colon = text.FindChar(':');
    if (colon < 0) return {text, TDesC8(), false};
    return {text.Left(colon), text.Mid(colon + 1), true};
}

// Lays a frame or layout out again in its own box; other elements have none.
void RelayoutInPlace(BaseSGElement& element) {
    Volume* volume = dynamic_cast<Volume*>(&element);
    if (!volume) return;
    LayouterVisitor layouter(volume->LocalBox, 1);
    element.Accept(layouter);
}

// FindElement's walk below a template: keeps the last element whose name
// matches, a matching group's children not looked at.
class GeneratorFinder final : public SGVisitor {
public:
    explicit GeneratorFinder(const TDesC8& name) : m_Name(name) {}

    void VisitLayout(Layout& layout) override { VisitGroupLike(layout); }
    void VisitRenderTarget(RenderTarget& target) override { VisitGroupLike(target); }
    void VisitTransform(Transform& transform) override { VisitGroupLike(transform); }
    void VisitParametrizator(Parametrizator& parametrizator) override { VisitGroupLike(parametrizator); }
    void VisitGroup(Group& group) override { VisitGroupLike(group); }
    void VisitFrame(Frame& frame) override { Test(frame.m_Content); }
    void VisitBehavior(Behavior& behavior) override { Test(behavior.GetSubScene()); }

    shared_ptr<BaseSGElement> m_Result;

private:
    bool Matches(const BaseSGElement& element) const {
        return Generator::MatchesTemplateName(element.m_Name, m_Name);
    }

    // A matching element becomes the result; any other is walked.
    template <class T>
    void Test(const shared_ptr<T>& element) {
        // The result is replaced on each match, which is why the last one found stays.
        if (!element) return;
        if (Matches(*element))
            m_Result = share<BaseSGElement>(element.get());
        else
            element->Accept(*this);
    }

    void VisitGroupLike(Group& group) {
        // The group itself is tested as well, because the walk may begin at a group that matches.
        if (Matches(group)) {
            m_Result = share<BaseSGElement>(&group);
            return;
        }
        for (size_t i = 0; i < group.m_Children.size(); ++i) {
            // Keeps its own reference, so the child lives through the visit even if the list
            // changes.
            const shared_ptr<BaseSGElement> child = group.m_Children[i];
            if (!child) continue;
            if (Matches(*child)) {
                m_Result = child;
                // This ends the loop over this group only. The groups above carry on, and a match
                // in a later branch replaces this one.
                return;
            }
            child->Accept(*this);
        }
    }

    TDesC8 m_Name;
};

}  // namespace

// ---- Generator::Element ----

const TypeDesc* Generator::Element::GetType() const { return TypeOf<Element>(); }

void Generator::Element::Serialize(ISerializator& serializator) {
    ISerializator::SerializeWeakRef(serializator, MakeMember("Target", m_Target, MemberFlags::Attribute));
}

// ---- Generator ----

Generator::Generator() : m_Chain(weak_ptr<DataSource>(static_cast<DataSource*>(this)), weak_ptr<DataSource>()) {}

// The chain is built anew so that its first source is the copy and not the original. Items, events
// and animations stay shared with the original, and Clone separates them afterwards. The started
// flag and the calculator are copied too, so Start does nothing on a copy of a started generator.
Generator::Generator(const Generator& other)
    : Behavior(other),
      DataSource(other),
      m_DataSources(other.m_DataSources),
      m_Chain(weak_ptr<DataSource>(static_cast<DataSource*>(this)), other.m_Chain.m_Second),
      m_Services(other.m_Services),
      m_ParentDataSource(other.m_ParentDataSource),
      m_Target(other.m_Target),
      m_Relayout(other.m_Relayout),
      m_Items(other.m_Items),
      m_OnBegin(other.m_OnBegin),
      m_Events(other.m_Events),
      m_Animations(other.m_Animations),
      m_Variables(other.m_Variables),
      m_Calculator(other.m_Calculator),
      m_TextureCache(other.m_TextureCache),
      m_DataSubscription(other.m_DataSubscription),
      m_AnimationRegistry(other.m_AnimationRegistry),
      m_CurrentAnimations(other.m_CurrentAnimations),
      m_ExternalRefs(other.m_ExternalRefs),
      m_Started(other.m_Started) {}

Generator::~Generator() = default;

// The order here is the order in which members are passed to the serializer. The container
// wrappers refer to the members themselves, so reading fills the vectors directly.
void Generator::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    ISerializator::StdObjectsContainer<Items> items(m_Items);
    serializator.ProcessArray(MakeDescriptor("Items", kPrependItems | MemberFlags::ItemClassFromTag), items);
    ISerializator::StdObjectsContainer<std::vector<shared_ptr<SceneDataProvider>>> sources(m_DataSources);
    serializator.ProcessArray(MakeDescriptor("DataSources", MemberFlags::ItemClassFromTag), sources);
    ISerializator::StdContainer<Events> events(m_Events);
    serializator.ProcessArray(MakeDescriptor("Events", 0, "OnChanged"), events);
    ISerializator::StdContainer<std::vector<shared_ptr<generator::AnimationTpl>>> animations(m_Animations);
    serializator.ProcessArray(MakeDescriptor("Animations", 0, "Animation"), animations);
    ISerializator::StdContainer<std::vector<shared_ptr<generator::Variable>>> variables(m_Variables);
    serializator.ProcessArray(MakeDescriptor("Variables", 0, "Variable"), variables);
    ISerializator::SerializeWeakRef(serializator, MakeMember("Target", m_Target, MemberFlags::Attribute));
    ISerializator::SerializeWeakRef(serializator, MakeMember("Relayout", m_Relayout, MemberFlags::Attribute));
    serializator.Process(MakeMember("OnBegin", m_OnBegin, MemberFlags::Attribute));
    ISerializator::StdContainer<std::vector<shared_ptr<Element>>> externals(m_ExternalRefs);
    serializator.ProcessArray(MakeDescriptor("ExternalRefs"), externals);
}

// A shallow copy: a change to a shared item or animation template shows in both generators. Use
// Clone for one that stands on its own.
shared_ptr<BaseSGElement> Generator::Copy() { return shared_ptr<BaseSGElement>(new Generator(*this)); }

shared_ptr<BaseSGElement> Generator::Clone(CloneController& controller) {
    shared_ptr<Generator> copy(new Generator(*this));
    // References into the cloned scene have to point at the clones; otherwise the new generator
    // would fill the target of the old one.
    controller.RemapWeakRef(copy->m_Target);
    controller.RemapWeakRef(copy->m_Relayout);
    for (shared_ptr<OnChangedEvent>& event : copy->m_Events) {
        if (!event) continue;
        shared_ptr<OnChangedEvent> cloned(new OnChangedEvent(*event));
        // The watcher belongs to the original's binding. Until Start binds the clone's event,
        // Update passes over it.
        cloned->m_Watcher.reset();
        controller.RemapWeakRef(cloned->m_Target);
        if (cloned->m_Script) cloned->m_Script = cloned->m_Script->Clone(controller);
        event = cloned;
    }
    for (shared_ptr<Element>& external : copy->m_ExternalRefs) {
        if (!external) continue;
        shared_ptr<Element> cloned(new Element());
        cloned->m_Target = external->m_Target;
        controller.RemapWeakRef(cloned->m_Target);
        external = cloned;
    }
    for (shared_ptr<BaseSGElement>& item : copy->m_Items) item = controller.Clone(item);
    // The templates are copied down to their tracks before any reference is remapped, since
    // remapping a shared track would turn the original's animation towards the clone. Variables
    // and data sources remain shared.
    for (shared_ptr<generator::AnimationTpl>& animation : copy->m_Animations) {
        if (!animation) continue;
        shared_ptr<generator::AnimationTpl> cloned(new generator::AnimationTpl(*animation));
        for (shared_ptr<generator::TrackTpl>& track : cloned->m_Tracks) {
            if (!track) continue;
            track = shared_ptr<generator::TrackTpl>(new generator::TrackTpl(*track));
            controller.RemapWeakRef(track->m_TargetRef);
        }
        controller.RemapWeakRef(cloned->m_ModifiedSubScene);
        animation = cloned;
    }
    return copy;
}

// Takes effect once. All services are optional, and what is missing stays null.
void Generator::Start(IServiceProvider* services) {
    if (m_Started || m_Calculator) return;
    m_Started = true;
    DataSource* parent = nullptr;
    IPermanentServiceProvider* permanent = nullptr;
    if (services) {
        m_Calculator = shared_ptr<CalculatorService>(FindService<CalculatorService>(services));
        m_TextureCache = shared_ptr<ITextureCache>(FindService<ITextureCache>(services));
        parent = FindService<DataSource>(services);
        permanent = FindService<IPermanentServiceProvider>(services);
    }
    m_ParentDataSource = weak_ptr<DataSource>(parent);
    // The parent source has to be in the chain before the events are bound, because they receive
    // that chain for their lookups.
    m_Chain.m_Second = m_ParentDataSource;
    m_Services = shared_ptr<ServiceProviderMixinWeak>(
        new ServiceProviderMixinWeak(GetWeakServiceProvider(), shared_ptr<IPermanentServiceProvider>(permanent)));
    for (const shared_ptr<OnChangedEvent>& event : Events(m_Events))
        if (event) event->Bind(&m_Chain, m_Services.get());
    // Runs last, as generating needs the calculator, the texture cache and the services set above.
    if (!m_OnBegin.IsEmpty()) Generate(m_OnBegin, 0.0f);
}

bool Generator::Update(PredrawParams&) {
    // The list may change while a callback runs: walk a copy.
    const Events events(m_Events);
    // Names suppressed for this frame; grows as far as needed.
    std::vector<TDesC8> suppressed;
    for (const shared_ptr<OnChangedEvent>& event : events) {
        if (!event) continue;
        const shared_ptr<tm_private::IOnChangedImpl> watcher = event->m_Watcher;
        if (!watcher) continue;
        const TDesC8 name = event->m_Name;
        // Suppression works forwards only. If event A fires and names B in m_Ignore, a B later in
        // the list is not checked in this frame, while a B earlier in the list has already had its
        // turn.
        if (std::find(suppressed.begin(), suppressed.end(), name) != suppressed.end()) continue;
        if (watcher->Check(event->m_FirstCall != 0) && !event->m_Ignore.IsEmpty())
            suppressed.push_back(event->m_Ignore);
    }
    return false;
}

// Finds a template by exact name or, with "Row:Title", an element Title below the template Row.
// The first item with the right name decides; if the rest is not found below it, the result is
// null.
shared_ptr<BaseSGElement> Generator::FindElement(const TDesC8& path) {
    const ColonSplit split = SplitAtColon(path);
    shared_ptr<BaseSGElement> found;
    for (const shared_ptr<BaseSGElement>& item : m_Items) {
        if (item && item->m_Name == split.head) {
            found = item;
            break;
        }
    }
    if (!found || !split.hasRest) return found;
    GeneratorFinder finder(split.rest);
    found->Accept(finder);
    return finder.m_Result;
}

void Generator::VisitSubScene(SGVisitor& visitor) {
    // Walks a copy of the list, so a visitor may add or remove items. What is visited are the
    // templates, not the clones in the target.
    for (const shared_ptr<BaseSGElement>& item : Items(m_Items))
        if (item) item->Accept(visitor);
}

// Elements asking for a data source get the chain, so the generator's own values come before the
// parent's. The permanent services exist only after Start.
void* Generator::GetService(const TypeDesc* type) {
    if (type == TypeOf<IPermanentServiceProvider*>())
        return m_Services ? static_cast<IPermanentServiceProvider*>(m_Services.get()) : nullptr;
    if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(&m_Chain);
    return nullptr;
}

// Builds one functor from a list of commands separated by ';', such as "Rebuild;Relayout". Each
// command is a name with an optional argument after the first colon. The result is empty when no
// command is known.
Functor Generator::GetFunctor(const TDesC8& name) {
    static constexpr TDesC8 kRebuild("Rebuild", 7);
    static constexpr TDesC8 kRelayout("Relayout", 8);
    Functor result;
    TDesC8 rest = name;
    while (!rest.IsEmpty()) {
        const int32_t end = FindTopLevel(rest, ';');
        const TDesC8 command = rest.Left(end);
        rest = end < rest.Length() ? rest.Mid(end + 1) : TDesC8();
        if (command.IsEmpty()) continue;

        const ColonSplit split = SplitAtColon(command);
        // Held weakly: a functor called after the generator is gone does nothing.
        const weak_ptr<Generator> self(this);
        Functor functor;
        if (split.head == kRebuild) {
            functor = MakeWeakMemberFunctor(self, &Generator::Rebuild, CStringA(split.rest));
        } else if (split.head == kRelayout) {
            functor = MakeWeakMemberFunctor(self, &Generator::Relayout);
        } else if (split.head == TDesC8("ChangeContent", 13)) {
            functor = MakeWeakMemberFunctor(self, &Generator::ChangeContent, CStringA(split.rest));
        } else if (split.head == TDesC8("PlayCurAnimation", 16)) {
            functor = MakeWeakMemberFunctor(self, &Generator::PlayCurAnimation, CStringA(split.rest));
        } else if (split.head == TDesC8("PlayBackCurAnimation", 20)) {
            functor = MakeWeakMemberFunctor(self, &Generator::PlayBackCurAnimation, CStringA(split.rest));
        } else if (split.head == TDesC8("AddAnimation", 12)) {
            functor = MakeWeakMemberFunctor(self, &Generator::AddAnimation, CStringA(split.rest));
        } else if (split.head == TDesC8("DeleteAnimation", 15)) {
            // DeleteAnimation is overloaded, so the typed pointer is needed to choose the version
            // that takes only a name.
            void (Generator::*remove)(const CStringA&) = &Generator::DeleteAnimation;
            functor = MakeWeakMemberFunctor(self, remove, CStringA(split.rest));
        } else if (DataSource* parent = m_ParentDataSource.get()) {
            // Commands not known here go to the parent whole, argument included.
            functor = parent->GetFunctor(command);
        }
        // An unknown command is left out, and the others in the list still work.
        if (!functor) continue;
        // Each new functor is paired behind those gathered so far, which keeps the order of the
        // text.
        result = result ? MakePairFunctor(result, functor) : functor;
    }
    return result;
}

bool Generator::GetValue(const TDesC8& name, variant& value) {
    static constexpr TDesC8 kEvent("Event:", 6);
    return name.StartsWith(kEvent) && GetEventValue(name.Mid(kEvent.Length()), value);
}

// The first event of that name decides. If it is not bound yet there is no value, and later events
// of the same name are not looked at.
bool Generator::GetEventValue(const TDesC8& name, variant& value) const {
    for (const shared_ptr<OnChangedEvent>& event : m_Events) {
        if (!event || event->m_Name != name) continue;
        if (!event->m_Watcher) return false;
        value = event->m_Watcher->m_Recorded;
        return true;
    }
    return false;
}

// An element name may list several alternatives joined by '+', and the searched name may carry a
// suffix after a dot. "List|Small+Big" matches "Small", "Big" and also "Big.Wide", the last
// through its head "Big".
bool Generator::MatchesTemplateName(const TDesC8& elementName, const TDesC8& searched) {
    // Names of equal length are settled by this comparison alone, without looking at labels or
    // alternatives.
    if (elementName.Length() == searched.Length()) return elementName == searched;
    // The label before the last '|' takes no part.
    TDesC8 names = elementName;
    for (int32_t i = names.Length() - 1; i >= 0; --i) {
        if (names[i] == '|') {
            names = names.Mid(i + 1);
            break;
        }
    }
    const int32_t dot = searched.FindChar('.');
    const TDesC8 head = dot < 0 ? searched : searched.Left(dot);
    // Takes one alternative per round and ends with the last, the one that has no '+' behind it.
    while (true) {
        const int32_t plus = names.FindChar('+');
        const TDesC8 alternative = plus < 0 ? names : names.Left(plus);
        if (alternative == searched || alternative == head) return true;
        if (plus < 0) return false;
        names = names.Mid(plus + 1);
    }
}

// Returns the first enabled match in list order. In a path such as "Cards:Small" the leading names
// must match exactly, and only the last one may use alternatives and suffixes.
shared_ptr<BaseSGElement> Generator::FindItemTemplate(const TDesC8& path, const Items& list) {
    const ColonSplit split = SplitAtColon(path);
    for (const shared_ptr<BaseSGElement>& item : list) {
        // Written as a negated comparison so that a value that is not a number also counts as
        // disabled.
        if (!item || !(item->m_Enabled > 0.0f)) continue;
        if (!split.hasRest) {
            if (MatchesTemplateName(item->m_Name, path)) return item;
            continue;
        }
        if (item->m_Name != split.head) continue;
        // Only a group has children to search.
        const auto* group = dynamic_cast<const Group*>(item.get());
        // The first group with the right name is final: if the rest is not found inside it, later
        // items of the same name are not tried.
        return group ? FindItemTemplate(split.rest, group->m_Children) : nullptr;
    }
    return nullptr;
}

shared_ptr<BaseSGElement> Generator::CloneTemplate(const shared_ptr<BaseSGElement>& templ, CloneMap& map) {
    CloneController controller;
    // An empty map starts a new scene of clones. One that already has entries continues it, so
    // references to nodes cloned before lead to those same clones.
    if (map.empty()) {
        // References to these keep pointing at them instead of at clones.
        const auto keep = [&controller](const weak_ptr<BaseSGElement>& reference) {
            if (const shared_ptr<BaseSGElement> element = reference.lock())
                controller.m_Clones[element.get()] = CloneController::Entry{element, element};
        };
        keep(m_Target);
        for (const shared_ptr<Element>& external : m_ExternalRefs)
            if (external) keep(external->m_Target);
    } else {
        controller.m_Clones = std::move(map);
    }
    shared_ptr<BaseSGElement> clone = controller.CloneScene(templ);
    // The entries were moved into the controller for cloning and go back to the caller here, now
    // with the new clones. Data is later applied through this map.
    map = std::move(controller.m_Clones);
    return clone;
}

shared_ptr<BaseSGElement> Generator::CloneItemTemplate(const TDesC8& name) {
    const shared_ptr<BaseSGElement> templ = FindItemTemplate(name, m_Items);
    if (!templ) return nullptr;
    CloneMap map;
    return CloneTemplate(templ, map);
}

// With data, a missing template gives null. Without data the caller gets a plain clone or, if
// there is no template, an empty placeholder group, so that case does not return null.
shared_ptr<BaseSGElement> Generator::CreateItemWithMap(const TDesC8& name, const shared_ptr<SceneDataProvider>& data,
                                                       CloneMap& map) {
    if (data) {
        const shared_ptr<BaseSGElement> templ = FindItemTemplate(name, m_Items);
        if (!templ) return nullptr;
        shared_ptr<BaseSGElement> clone = CloneTemplate(templ, map);
        // The map must be the one that CloneTemplate has just filled, since it leads from template
        // nodes to the nodes of this clone.
        ApplyData(clone, data, map);
        return clone;
    }
    if (shared_ptr<BaseSGElement> clone = CloneItemTemplate(name)) return clone;
    shared_ptr<Group> fake = Group::Create();
    fake->m_Name = "FakeGroup";
    return fake;
}

shared_ptr<BaseSGElement> Generator::CreateItem(const TDesC8& name, const shared_ptr<SceneDataProvider>& data) {
    CloneMap map;
    shared_ptr<BaseSGElement> item = CreateItemWithMap(name, data, map);
    if (item) {
        // Initialised after the data is in, so the nodes start with their final values.
        NodeInitializer initializer(m_Services.get());
        item->Accept(initializer);
    }
    return item;
}

void Generator::AddToTarget(const shared_ptr<BaseSGElement>& element) {
    if (!element) return;
    const shared_ptr<BaseSGElement> target = m_Target.lock();
    // Without a target, or with one that is not a group, the element is simply not added.
    if (auto* group = dynamic_cast<Group*>(target.get())) group->AddChild(element);
}

shared_ptr<SceneDataProvider> Generator::FindDataSource(const TDesC8& path) {
    static constexpr TDesC8 kEmpty("Empty", 5);
    TDesC8 text = path;
    // Takes off one pair of round brackets, so "(Shop:Items)" is read as "Shop:Items": the source
    // Shop and, inside it, the item Items.
    if (text.Length() > 1 && text[0] == '(' && text[text.Length() - 1] == ')') text = text.Mid(1, text.Length() - 2);
    const ColonSplit split = SplitAtColon(text);
    // A source without a name cannot be written in markup as such, so the word "Empty" stands for
    // it.
    const TDesC8 name = split.head == kEmpty ? TDesC8() : split.head;
    for (const shared_ptr<SceneDataProvider>& provider : m_DataSources) {
        if (!provider || provider->m_Name != name) continue;
        return split.hasRest ? provider->FindItem(split.rest) : provider;
    }
    return nullptr;
}

shared_ptr<generator::AnimationTpl> Generator::FindAnimation(const TDesC8& name) const {
    for (const shared_ptr<generator::AnimationTpl>& animation : m_Animations)
        if (animation && animation->m_Name == name) return animation;
    return nullptr;
}

// Returns an empty variant for an unknown name, so a caller cannot tell that from a variable whose
// value is empty.
variant Generator::GetVariable(const TDesC8& name) const {
    for (const shared_ptr<generator::Variable>& variable : m_Variables)
        if (variable && variable->m_Name == name) return variable->m_Value;
    return variant();
}

// Clears the target and generates again, from the given text or from OnBegin when that is empty.
void Generator::Rebuild(const CStringA& markup) {
    if (const shared_ptr<BaseSGElement> target = m_Target.lock())
        if (auto* group = dynamic_cast<Group*>(target.get())) group->m_Children.clear();
    // The entries belong to the children just removed. Left in place, they would shift the index
    // by which PlayCurAnimation counts.
    m_AnimationRegistry.clear();
    // Generate may replace OnBegin: keep the text alive.
    const CStringA text = markup.IsEmpty() ? m_OnBegin : markup;
    Generate(text, 0.0f);
}

void Generator::Relayout() {
    if (const shared_ptr<BaseSGElement> relayout = m_Relayout.lock()) RelayoutInPlace(*relayout);
    if (const shared_ptr<BaseSGElement> target = m_Target.lock()) RelayoutInPlace(*target);
}

// Replaces text of the form "$Name" by the string held in that variable; spaces before the '$' are
// allowed. Other text is passed through unchanged. It fails, leaving `markup` as it was, if the
// variable is missing or holds something other than a string.
bool Generator::ResolveMarkup(const TDesC8& text, CStringA& markup) const {
    int32_t first = 0;
    while (first < text.Length() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    if (first == text.Length() || text[first] != '$') {
        markup = CStringA(text);
        return true;
    }
    variant value = GetVariable(text.Mid(first + 1));
    CStringA* held = nullptr;
    if (!value.GetPtr(held)) return false;
    markup = *held;
    return true;
}

// Markup may begin with "CheckFuture:", followed by what to watch and what to generate. In that
// form the content is made now and again each time the watched event reports.
void Generator::Generate(const TDesC8& markup, float startTime) {
    static constexpr TDesC8 kCheckFuture("CheckFuture", 11);
    CStringA resolved;
    if (!ResolveMarkup(markup, resolved)) {
        TMLOG(LogWarning, "Markup not found: ", markup);
        return;
    }
    // A view into `resolved`, as are all the pieces cut from it below, so that string must live to
    // the end of the function.
    const TDesC8 text = resolved;
    const generator::Split command = generator::SplitOutside(text, ':');
    if (command.head != kCheckFuture) {
        GenerateParts(text, startTime);
        return;
    }
    const generator::Split watched = generator::SplitOutside(command.rest, ':');
    const generator::Split event = generator::SplitOutside(generator::Strip(watched.head), ':');
    const shared_ptr<SceneDataProvider> provider = FindDataSource(event.head);
    GenerateParts(generator::SplitOutside(watched.rest, ':').head, startTime);

    // Held weakly: a generator that is gone is not called back.
    shared_ptr<Future> subscription;
    if (provider) {
        ProviderFunction callback =
            MakeWeakMemberFunction<void, shared_ptr<SceneDataProvider>>(weak_ptr<Generator>(this), &Generator::ReGenerate);
        subscription = SubscribeEvent(provider.get(), std::move(callback), event.rest);
    }
    // Replaces the subscription of an earlier run. If the provider was not found, the old one is
    // still dropped.
    m_DataSubscription = std::move(subscription);
}

void Generator::ReGenerate(shared_ptr<SceneDataProvider>) {
    // Rebuilding may replace OnBegin: keep the text alive.
    const CStringA onBegin = m_OnBegin;
    CStringA resolved;
    // Tested before anything is removed. Rebuild empties the target first, so markup that cannot
    // be resolved would otherwise leave it blank.
    if (!ResolveMarkup(onBegin, resolved)) {
        TMLOG(LogWarning, "Markup not found: ", onBegin);
        return;
    }
    Rebuild(CStringA(generator::Strip(onBegin)));
    // New children have no layout yet, so this has to follow the rebuild.
    Relayout();
}

// One holder goes through all the parts, so they share a single animator and run on a common time
// where their templates allow it.
void Generator::GenerateParts(const TDesC8& markup, float startTime) {
    AnimatorHolder holder;
    TDesC8 rest = markup;
    while (!rest.IsEmpty()) {
        const generator::Split split = generator::SplitOutside(rest, ':');
        rest = split.rest;
        GeneratePart(generator::Strip(split.head), holder, startTime);
    }
    if (!holder.animator) return;
    const shared_ptr<BaseSGElement> target = m_Target.lock();
    // The animator goes in only after all the parts are done, in front of the groups it animates.
    // No animator exists if no part asked for an animation.
    if (auto* group = dynamic_cast<Group*>(target.get()))
        group->m_Children.insert(group->m_Children.begin(), holder.animator);
}

void Generator::GeneratePart(const TDesC8& part, AnimatorHolder& holder, float startTime) {
    // Square brackets mark a part that shows a single item. At least one character must stand
    // between them, so "[]" is handled as an ordinary part.
    const bool single = part.Length() >= 3 && part[0] == '[' && part[part.Length() - 1] == ']';
    int32_t count = 0;
    TDesC8 body = part;
    if (!single) {
        const generator::Split counted = generator::SplitOutside(part, '*');
        // Text after '*' limits the number of items. Text that is not a number gives 0, which
        // takes them all.
        if (!counted.rest.IsEmpty()) count = std::atoi(CStringA(counted.rest).CStr());
        body = generator::Strip(counted.head);
    } else {
        body = part.Mid(1, part.Length() - 2);
    }
    const generator::Split split = generator::SplitOutside(body, ':');

    shared_ptr<Group> group = Group::Create();
    // The part's text serves as the group's name, and GetTargetMemberByIndex finds the group by
    // it.
    group->m_Name = CStringA(part);
    AddToTarget(group);
    // A part that names no data yields one plain clone, with no values applied and no animation.
    if (split.rest.IsEmpty()) {
        if (shared_ptr<BaseSGElement> clone = CloneItemTemplate(split.head)) group->AddChild(std::move(clone));
        return;
    }
    const TDesC8 name = generator::Strip(split.head);
    if (single)
        GenerateSingleItem(name, split.rest, *group, holder, startTime);
    else
        GenerateSequence(name, split.rest, *group, holder, startTime, count);
}

// Gives all parts the same control by reading it back from the first track of the shared animator.
// It also creates that animator, so it has to run before an animation is generated.
shared_ptr<AnimaControl> Generator::TakeControl(AnimatorHolder& holder, float startTime) {
    if (!holder.animator) {
        holder.animator = Animator::Create();
        holder.animator->m_Name = "Current";
    }
    const std::vector<shared_ptr<IAnimatedVariable>>& variables = holder.animator->m_Variables;
    if (!variables.empty() && variables[0] && !variables[0]->m_Tracks.empty() && variables[0]->m_Tracks[0] &&
        variables[0]->m_Tracks[0]->m_AnimaControl)
        return variables[0]->m_Tracks[0]->m_AnimaControl;
    // The first part, or an animator with no track to share a control from.
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    // A negative time delays the start. A startTime of 0.8 begins at -0.8, which leaves old
    // content that long to run backwards.
    control->Time = -startTime;
    holder.control = control;
    return control;
}

// Chooses the template from the item itself. A lone "?" uses the item's type name; "?Kind" uses
// the text the item gives for Kind. Null means that the item has no fitting template.
shared_ptr<BaseSGElement> Generator::DynamicTemplate(const TDesC8& name, SceneDataProvider& item) const {
    if (name.Length() == 1) {
        const CStringA type(item.GetType());
        return FindItemTemplate(type, m_Items);
    }
    CStringA id;
    if (!item.FindStringId(name.Mid(1), id)) return nullptr;
    return FindItemTemplate(id, m_Items);
}

// The order matters: data is applied first, the finished nodes are then initialised, and only
// after that does the clone join the group. The map must come from the cloning of this same
// element.
void Generator::AddGenerated(const shared_ptr<BaseSGElement>& clone, const shared_ptr<SceneDataProvider>& item,
                             CloneMap& map, Group& group) {
    CacheTextureInitializer textures(m_TextureCache);
    DataApplier applier(this, m_Calculator, &textures, map);
    applier.Apply(clone, item);
    NodeInitializer initializer(m_Services.get());
    clone->Accept(initializer);
    group.AddChild(clone);
}

// Handles a part over a list. After the template name come the data, an optional animation after a
// colon, and an optional separator template after '+'.
void Generator::GenerateSequence(const TDesC8& templateName, const TDesC8& partRest, Group& group,
                                 AnimatorHolder& holder, float startTime, int32_t count) {
    const generator::Split separated = generator::SplitOutside(partRest, '+');
    const generator::Split front = generator::SplitOutside(separated.head, ':');
    shared_ptr<AnimaControl> control;
    // Creates the animator that the loop below uses, so it must come first.
    if (!front.rest.IsEmpty()) control = TakeControl(holder, startTime);
    const shared_ptr<BaseSGElement> separator =
        separated.rest.IsEmpty() ? nullptr : FindItemTemplate(separated.rest, m_Items);

    const TDesC8 dataPiece = front.head;
    const generator::Split data = generator::SplitOutside(generator::Strip(dataPiece), ':');
    const shared_ptr<SceneDataProvider> provider = FindDataSource(data.head);
    const shared_ptr<SceneDataIterator> iterator = provider ? provider->FindItemsIterator(data.rest) : nullptr;
    if (!iterator) {
        TMLOG(LogWarning, "Generator: Data not found: ", dataPiece);
        return;
    }
    const bool dynamic = !templateName.IsEmpty() && templateName[0] == '?';
    // A fixed template is looked up once for the whole list, while a dynamic one is looked up
    // again for each item.
    const shared_ptr<BaseSGElement> fixed = dynamic ? nullptr : FindItemTemplate(templateName, m_Items);
    if (!dynamic && !fixed) return;
    if (!iterator->IsValid()) return;

    const shared_ptr<generator::AnimationTpl> animation = FindAnimation(front.rest);
    // The full size of the list, even when `count` is smaller. The animation divides its time by
    // this number, so 3 items out of 10 each get a tenth of the total.
    const int32_t size = iterator->Size();
    // A count of 0 takes every item; items without a template do not count.
    int32_t index = 0;
    for (; iterator->IsValid() && (count <= 0 || index < count); iterator->Next()) {
        // Each item needs a fresh map, or CloneTemplate would carry on with the clones of the item
        // before it.
        CloneMap map;
        const shared_ptr<SceneDataProvider> item = iterator->GetItem(TDesC8());
        const shared_ptr<BaseSGElement> templ = dynamic ? (item ? DynamicTemplate(templateName, *item) : nullptr) : fixed;
        const shared_ptr<BaseSGElement> clone = templ ? CloneTemplate(templ, map) : nullptr;
        // Passing over an item leaves the index as it is. With a count of 3 and no template for
        // the second item, the first, third and fourth are shown.
        if (!clone) continue;
        // Separators stand only between generated items.
        if (separator && index > 0) {
            // Its own map, so the separator's nodes do not mix with those that receive the item's
            // data.
            CloneMap separatorMap;
            if (shared_ptr<BaseSGElement> between = CloneTemplate(separator, separatorMap)) {
                NodeInitializer initializer(m_Services.get());
                between->Accept(initializer);
                group.AddChild(std::move(between));
            }
        }
        AddGenerated(clone, item, map, group);
        if (animation) {
            holder.animator->m_ModifiedSubScene = animation->m_ModifiedSubScene;
            // Expressions read from the iterator and so from the item it stands on, which is why
            // this must happen before Next. A named template is made without playing and waits for
            // PlayCurAnimation.
            GenerateAnimation(animation, clone, weak_ptr<DataSource>(static_cast<DataSource*>(iterator.get())),
                              holder.animator, control, index, size, false, true);
        }
        ++index;
    }
}

// Does for one item what GenerateSequence does for a list: the source itself is the item, with
// index 0 and a count of 1. The text after the data is the animation name, and there is no
// separator.
void Generator::GenerateSingleItem(const TDesC8& templateName, const TDesC8& partRest, Group& group,
                                   AnimatorHolder& holder, float startTime) {
    const generator::Split split = generator::SplitOutside(partRest, ':');
    shared_ptr<AnimaControl> control;
    if (!split.rest.IsEmpty()) control = TakeControl(holder, startTime);
    const shared_ptr<SceneDataProvider> data = FindDataSource(generator::Strip(split.head));
    if (!data) {
        TMLOG(LogWarning, "Generator: Data not found: ", split.head);
        return;
    }
    const bool dynamic = !templateName.IsEmpty() && templateName[0] == '?';
    const shared_ptr<BaseSGElement> templ =
        dynamic ? DynamicTemplate(templateName, *data) : FindItemTemplate(templateName, m_Items);
    if (!templ) return;
    const shared_ptr<generator::AnimationTpl> animation = FindAnimation(split.rest);
    CloneMap map;
    const shared_ptr<BaseSGElement> clone = CloneTemplate(templ, map);
    if (!clone) return;
    AddGenerated(clone, data, map, group);
    if (animation) {
        holder.animator->m_ModifiedSubScene = animation->m_ModifiedSubScene;
        GenerateAnimation(animation, clone, weak_ptr<DataSource>(static_cast<DataSource*>(data.get())),
                          holder.animator, control, 0, 1, false, true);
    }
}

// Unlike AddGenerated, this lets the template read the generator's variables beside the item, and
// leaves initialising the nodes to the caller, as CreateItem does.
void Generator::ApplyData(const shared_ptr<BaseSGElement>& clone, const shared_ptr<SceneDataProvider>& data,
                          CloneMap& map) {
    if (!clone) return;
    CacheTextureInitializer textures(m_TextureCache);
    DataApplier applier(this, m_Calculator, &textures, map);
    // The item's values first, then the generator's variables.
    const shared_ptr<SceneDataProvider> variables(new VariableDataProvider(this));
    const shared_ptr<SceneDataProvider> mixed(new MixProvider(data, variables));
    applier.Apply(clone, mixed);
}

}  // namespace mirel::tm
