/*
 * A scene list that shows the items of a content provider as generated tiles and keeps its
 * selection and the menu's focus in step. SetContent picks a data strategy that delivers the
 * items; ApplyContent then rebuilds the list, where a fill strategy builds the tiles, or one of
 * the scenes "Loading", "Empty" and "Failed" stands in for them. Scripts steer the list through
 * GetFunctor and hear from it through RunHandler. Start has to run first, since it creates the
 * services, component and focus environment that the other methods use.
 */
#include "Engine/Lists/GuiListCtrl.h"

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/StockProviders.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Controls/Component.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/ControlEnvironments.h"
#include "Engine/Controls/ControlsCreator.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Lists/GuiListCtrlComponent.h"
#include "Engine/Lists/ListCtrlRearrangeStrategy.h"
#include "Engine/Menus/OverviewRecords.h"
#include "Engine/Script/ScriptImpl.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/Predrawer.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/FrameCounter.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Volume.h"
#include "Serialization/StdContainers.h"

#include <cstdio>
#include <iterator>

namespace mirel::tm {

namespace {

constexpr uint32_t kAttribute = MemberFlags::Attribute;
constexpr uint32_t kSkippedAttribute = MemberFlags::Attribute | MemberFlags::SkipEmpty;

struct HandlerRecord {
    const char* key;     // serialized key, or null (scripts only)
    const char* script;  // script name
};

// Indexed by Handler, so the rows must stay in the order of that enum. A row with a null key is
// left out by Serialize but is still bound to a script in Start. The two names can differ:
// "OnAfterLast" is serialized, "AfterLast" is the script.
constexpr HandlerRecord kHandlerRecords[ListCtrl::kHandlerCount] = {
    {"OnLeft", "OnLeft"},
    {"OnRight", "OnRight"},
    {"OnTop", "OnTop"},
    {"OnBottom", "OnBottom"},
    {"OnAfterLast", "AfterLast"},
    {"OnBeforeFirst", "BeforeFirst"},
    {"OnContentUpdate", "OnContentUpdate"},
    {"OnContentEmpty", "OnContentEmpty"},
    {nullptr, "OnChanged"},
    {nullptr, "OnFocusOn"},
    {nullptr, "OnFocusOff"},
    {nullptr, "OnResetFocusOn"},
    {nullptr, "OnResetFocusOff"},
    {"OnFirstItemFocusOn", "OnFirstItemFocusOn"},
    {"OnFirstItemFocusOff", "OnFirstItemFocusOff"},
};

TDesC8 ScrollToText(int32_t value) { return FocusDirectionName(static_cast<FocusDirection>(value)); }
int32_t ScrollFromText(const TDesC8& text) { return ParseFocusDirection(text); }

// Cut at the first ':' byte; the tail is empty without one.
SplitResult SplitAtFirstColon(const TDesC8& text) {
    for (int32_t i = 0; i < text.Length(); ++i)
        if (text[i] == ':') return {text.Left(i), text.Mid(i + 1)};
    return {text, TDesC8()};
}

bool SameBytes(const TDesC8& a, const TDesC8& b) { return a.Length() == b.Length() && a == b; }

// Forwards to the list's focus container and remembers the first focusable added.
class RememberingFocusContainer final : public IFocusContainer {
public:
    // The target is not owned and may be null; the first focusable is remembered all the same.
    // CreateItemControls uses this to learn which focusable stands for a tile.
    explicit RememberingFocusContainer(IFocusContainer* target) : m_Target(target) {}
    void Add(const shared_ptr<Focusable>& focusable) override {
        if (!m_First && focusable) m_First = focusable;
        if (m_Target) m_Target->Add(focusable);
    }
    void Remove(const shared_ptr<Focusable>& focusable) override {
        if (m_Target) m_Target->Remove(focusable);
    }
    void Clear() override {
        if (m_Target) m_Target->Clear();
    }
    int32_t GetSize() override { return m_Target ? m_Target->GetSize() : 0; }

    shared_ptr<Focusable> m_First;

private:
    IFocusContainer* m_Target;
};

// Sets the play rate of the animator's first variable's first track; false without one.
bool SetAnimatorPlayRate(const shared_ptr<BaseSGElement>& element, float rate) {
    // A null element fails this cast too, so callers may pass the result of a name search
    // unchecked.
    auto* animator = dynamic_cast<Animator*>(element.get());
    if (!animator || animator->m_Variables.empty() || !animator->m_Variables.front()) return false;
    const IAnimatedVariable& variable = *animator->m_Variables.front();
    if (variable.m_Tracks.empty() || !variable.m_Tracks.front()) return false;
    AnimaControl* control = variable.m_Tracks.front()->m_AnimaControl.get();
    if (!control) return false;
    control->PlayRate = rate;
    return true;
}

}  // namespace

TDesC8 ListCtrl::HandlerScriptName(Handler handler) {
    return handler >= 0 && handler < kHandlerCount ? TDesC8(kHandlerRecords[handler].script) : TDesC8();
}

// The chain starts with the list itself; its second link stays empty until Start finds the data
// source around the list.
ListCtrl::ListCtrl()
    : m_Chain(weak_ptr<DataSource>(static_cast<DataSource*>(this)), weak_ptr<DataSource>()),
      m_ScrollBar(make_shared<data_provider::ScrollBarData>()),
      m_ScrollAnimatedItem("Tile%d"),
      m_OverviewItem("Overview%d%d") {
    m_ScrollBar->m_Length = 1;
}

// The chain must point at the new object, not at the one copied from. The scroll bar data is
// duplicated so that the two lists scroll apart, while content and generator are shared.
// Strategies, services, component and script are not taken over, so the copy needs its own Start.
ListCtrl::ListCtrl(const ListCtrl& other)
    : Behavior(other),
      DataSource(other),
      m_Chain(weak_ptr<DataSource>(static_cast<DataSource*>(this)), weak_ptr<DataSource>()),
      m_Content(other.m_Content),
      m_Generator(other.m_Generator),
      m_ScrollBar(other.m_ScrollBar ? make_shared<data_provider::ScrollBarData>(*other.m_ScrollBar)
                                    : make_shared<data_provider::ScrollBarData>()),
      m_Selection(other.m_Selection),
      m_InactiveSelection(other.m_InactiveSelection),
      m_Scroll(other.m_Scroll),
      m_Relayout(other.m_Relayout),
      m_ScrollAnimatedItem(other.m_ScrollAnimatedItem),
      m_OverviewItem(other.m_OverviewItem),
      m_HideSelection(other.m_HideSelection),
      m_SavePageState(other.m_SavePageState),
      m_CycledList(other.m_CycledList),
      m_SelectedItemInCenter(other.m_SelectedItemInCenter),
      m_DisableEvents(other.m_DisableEvents),
      m_GenerateCategory(other.m_GenerateCategory),
      m_CategoryId(other.m_CategoryId),
      m_Scripts(other.m_Scripts),
      m_InactiveSelectionState(other.m_InactiveSelectionState),
      m_Strategy(other.m_Strategy) {
    for (int32_t i = 0; i < kHandlerCount; ++i) m_Handlers[i] = other.m_Handlers[i];
}

ListCtrl::~ListCtrl() {
    // The strategies were created with a reference to this list, so the data strategy is detached
    // first and all of them are dropped while the list's members still exist.
    if (m_DataStrategy) m_DataStrategy->Detach();
    m_ItemSubscriptions.clear();
    m_RearrangeStrategy.reset();
    m_FillStrategy.reset();
    m_DataStrategy.reset();
}

const TypeDesc* ListCtrl::GetType() const { return TypeOf<ListCtrl>(); }

void ListCtrl::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    ISerializator::SerializeObject(serializator, MakeMember("Generator", m_Generator, 0, "Generator"));
    // Flags 0x30: skipped when empty.
    ISerializator::SerializeObject(serializator, MakeMember("ScrollBar", m_ScrollBar, 0x30, "ScrollBarData"),
                                   &ISerializator::CreateInstance<data_provider::ScrollBarData>);
    serializator.Process(MakeMember("ScrollAnimatedItem", m_ScrollAnimatedItem, kSkippedAttribute));
    serializator.Process(MakeMember("HideSelection", m_HideSelection, kSkippedAttribute));
    serializator.Process(MakeMember("SavePageState", m_SavePageState, kSkippedAttribute));
    serializator.Process(MakeMember("CycledList", m_CycledList, kSkippedAttribute));
    serializator.Process(MakeMember("DisableEvents", m_DisableEvents, kSkippedAttribute));
    serializator.Process(MakeMember("SelectedItemInCenter", m_SelectedItemInCenter, kSkippedAttribute));
    serializator.Process(MakeMember("Strategy", m_Strategy, kSkippedAttribute));
    serializator.Process(MakeMember("GenerateCategory", m_GenerateCategory, kSkippedAttribute));
    serializator.Process(MakeMember("CategoryId", m_CategoryId, kSkippedAttribute));
    // Handlers with a null key can be set by scripts alone and are passed over here.
    for (int32_t i = 0; i < kHandlerCount; ++i)
        if (kHandlerRecords[i].key) serializator.Process(MakeMember(kHandlerRecords[i].key, m_Handlers[i], kAttribute));
    ISerializator::SerializeWeakRef(serializator, MakeMember("Relayout", m_Relayout, kAttribute));
    serializator.Process(MakeEnumMember("Scroll", m_Scroll, &ScrollToText, &ScrollFromText, kAttribute));
    serializator.Process(MakeMember("ContentId", m_ContentId, kAttribute));
    ISerializator::StdContainer<scripts::Scripts> scriptList(m_Scripts);
    serializator.ProcessArray(MakeDescriptor("Scripts", 0, "Script"), scriptList);
    // The content carries no key of its own: its tag is its class name, which is empty while no
    // content is held.
    ISerializator::SerializeObject(serializator, MakeMember("", m_Content, MemberFlags::ItemClassFromTag,
                                                            m_Content ? m_Content->GetClassName() : TDesC8()));
}

shared_ptr<BaseSGElement> ListCtrl::CloneRaw() { return shared_ptr<BaseSGElement>(new ListCtrl(*this)); }

// Unlike CloneRaw, which leaves the generator shared, this gives the copy its own generator, so
// each list fills its own target.
shared_ptr<BaseSGElement> ListCtrl::Clone(CloneController& controller) {
    shared_ptr<ListCtrl> copy(new ListCtrl(*this));
    if (m_Generator) {
        shared_ptr<BaseSGElement> cloned = m_Generator->Clone(controller);
        copy->m_Generator = shared_ptr<Generator>(dynamic_cast<Generator*>(cloned.get()));
        if (copy->m_Generator)
            for (shared_ptr<SceneDataProvider>& source : copy->m_Generator->m_DataSources)
                if (source)
                    if (shared_ptr<SceneDataProvider> clone = source->GetItem("clone")) source = clone;
    }
    controller.CloneScripts(copy->m_Scripts);
    controller.RemapWeakRef(copy->m_Relayout);
    return copy;
}

bool ListCtrl::Update(PredrawParams& frame) {
    bool changed = m_Generator ? m_Generator->Update(frame) : false;
    // The fill strategy's Update stands left of the || so that it runs even when the generator has
    // already reported a change.
    if (m_FillStrategy) changed = m_FillStrategy->Update(frame.TimeStep) || changed;
    return changed;
}

void ListCtrl::Start(IServiceProvider* services) {
    // m_Services doubles as the mark of a started list: a second Start does nothing.
    if (m_Services) return;
    if (IServiceProvider* application = GetApplicationServiceProvider())
        if (auto* gui = FindService<IGuiApplication>(application))
            m_RightToLeft = (gui->GetLayoutFlags() & 1) != 0;
    // From here the order matters: the services exist before the component and the script that
    // receive them, and the generator is started before its target is read for the script.
    const ControlEnvironments environments = TakeControlEnvironments(services);
    m_ControlEnvironment = environments.control;
    m_FocusEnvironment = environments.focus;
    IPermanentServiceProvider* permanent = environments.permanent;
    if (permanent)
        m_Chain.m_Second = weak_ptr<DataSource>(FindService<DataSource>(permanent));
    m_Services = make_shared<ServiceProviderMixinWeak>(GetWeakServiceProvider(),
                                                       share(permanent));
    IComponentApplier* applier = FindService<IComponentApplier>(permanent);
    m_Component = make_shared<ListCtrlComponent>(shared_ptr<IPermanentServiceProvider>(m_Services),
                                                 weak_ptr<ListCtrl>(this));
    if (m_Component->m_Controls) m_Component->m_Controls->m_FocusEnvironment = m_FocusEnvironment;
    if (m_Generator) m_Generator->Start(m_Services.get());
    shared_ptr<BaseSGElement> target = m_Generator ? m_Generator->m_Target.lock() : nullptr;
    m_Script = make_shared<ScriptImpl>(target, shared_ptr<IPermanentServiceProvider>(m_Services));
    // Ties each handler slot to the script of the matching name. RunHandler later calls whatever
    // the slot holds.
    for (int32_t i = 0; i < kHandlerCount; ++i)
        m_Script->GetScriptFunctor(m_Scripts, m_Handlers[i], kHandlerRecords[i].script);
    if (applier) applier->AddComponent(m_Component);
}

shared_ptr<BaseSGElement> ListCtrl::FindElement(const TDesC8& path) {
    return m_Generator ? m_Generator->FindElement(path) : nullptr;
}

void ListCtrl::VisitSubScene(SGVisitor& visitor) {
    if (m_Generator) m_Generator->VisitSubScene(visitor);
}

void* ListCtrl::GetService(const TypeDesc* type) {
    if (type == TypeOf<IComponentApplier*>())
        return m_Component ? static_cast<IComponentApplier*>(m_Component.get()) : nullptr;
    // Gives out the chain and not the list, so elements inside the list can look up names in the
    // list and in the data source around it.
    if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(&m_Chain);
    if (type == TypeOf<IPermanentServiceProvider*>())
        return m_Services ? static_cast<IPermanentServiceProvider*>(m_Services.get()) : nullptr;
    // Available only when the content itself is an editor; otherwise the cast gives null.
    if (type == TypeOf<IEditor*>()) return dynamic_cast<IEditor*>(m_Content.get());
    return nullptr;
}

// ---- Functors ----

Functor ListCtrl::OwnFunctor(const TDesC8& name, const TDesC8& argument, bool& matched) {
    using Method = void (ListCtrl::*)(const CStringA&);
    // Ties a script-visible name to the method that runs it. All methods share one signature and
    // get the text after the colon as their argument.
    struct Row {
        const char* name;
        Method method;
    };
    static constexpr Row kRows[] = {
        {"SetContent", &ListCtrl::RunSetContent},
        {"PlayAnimators", &ListCtrl::RunPlayAnimators},
        {"PlaybackAnimators", &ListCtrl::RunPlaybackAnimators},
        {"SetAnimatorsToEnd", &ListCtrl::RunSetAnimatorsToEnd},
        {"SetAnimatorsToBegin", &ListCtrl::RunSetAnimatorsToBegin},
        {"PlaySelectedAnimator", &ListCtrl::RunPlaySelectedAnimator},
        {"PlaybackSelectedAnimator", &ListCtrl::RunPlaybackSelectedAnimator},
        {"SetSelectedAnimatorToEnd", &ListCtrl::RunSetSelectedAnimatorToEnd},
        {"SetSelectedAnimatorToBegin", &ListCtrl::RunSetSelectedAnimatorToBegin},
        {"SetSelectedById", &ListCtrl::RunSetSelectedById},
        {"SetSelectedByIdWithFocus", &ListCtrl::RunSetSelectedByIdWithFocus},
        {"SetSelectedByIdWithoutAnimation", &ListCtrl::RunSetSelectedByIdWithoutAnimation},
        {"SetSelectedByIndex", &ListCtrl::RunSetSelectedByIndex},
        {"SetSelectedByIndexWithoutAnimation", &ListCtrl::RunSetSelectedByIndexWithoutAnimation},
        {"AskAgain", &ListCtrl::RunAskAgain},
        {"NoAnswer", &ListCtrl::RunNoAnswer},
        {"SetInactive", &ListCtrl::RunSetInactive},
        {"EnableRearrangeMode", &ListCtrl::RunEnableRearrangeMode},
        {"DisableRearrangeMode", &ListCtrl::RunDisableRearrangeMode},
        {"RemoveItem", &ListCtrl::RunRemoveItem},
    };
    for (const Row& row : kRows)
        if (SameBytes(name, TDesC8(row.name))) {
            // matched tells a known name apart from an empty functor, so GetFunctor stops here.
            // The functor refers to the list weakly and carries the argument with it, so a script
            // that keeps it does not keep the list alive.
            matched = true;
            return MakeWeakMemberFunctor(weak_ptr<ListCtrl>(this), row.method, CStringA(argument));
        }
    matched = false;
    return Functor();
}

// "SetSelectedByIndex:3" is cut into the name "SetSelectedByIndex" and the argument "3". The
// list's own names come first; then the content, the fill strategy and the rearrange strategy are
// asked in turn, each with the whole uncut name.
Functor ListCtrl::GetFunctor(const TDesC8& name) {
    const SplitResult parts = SplitAtFirstColon(name);
    bool matched = false;
    Functor functor = OwnFunctor(parts.head, parts.tail, matched);
    if (matched) return functor;
    if (m_Content)
        if (Functor found = m_Content->GetFunctor(name)) return found;
    if (m_FillStrategy)
        if (Functor found = m_FillStrategy->GetFunctor(name)) return found;
    if (m_RearrangeStrategy)
        if (Functor found = m_RearrangeStrategy->GetFunctor(name)) return found;
    return Functor();
}

// Only "SelectedItem" is answered, and only while a data strategy exists and something is
// selected.
shared_ptr<SceneDataProvider> ListCtrl::GetItem(const TDesC8& name) {
    if (!SameBytes(name, TDesC8("SelectedItem")) || !m_DataStrategy || m_Selection == kListNoSelection) return nullptr;
    return m_DataStrategy->GetItem(m_Selection);
}

void ListCtrl::RunSetContent(const CStringA& argument) {
    shared_ptr<SceneDataProvider> content;
    const TDesC8 text = argument;
    // A leading '?' marks an expression, calculated from the rest of the text over the list's data
    // chain; any other text is the name of an item in that chain.
    if (text.Length() > 0 && text[0] == '?') {
        auto* calculator = FindService<CalculatorService>(m_Services.get());
        variant value = Calculate(share(calculator),
                                  weak_ptr<DataSource>(static_cast<DataSource*>(&m_Chain)), text.Mid(1));
        shared_ptr<SceneDataProvider>* held = nullptr;
        // A result that holds no provider leaves content null, and the list then shows "Empty".
        if (value.GetPtr(held) && held) content = *held;
    } else {
        content = m_Chain.FindItem(text);
    }
    SetContent(content, TDesC8(), 0);
    // A strategy still loading reports its content when it arrives; content
    // that is there already (or none) would otherwise never be shown.
    if (!m_DataStrategy || !m_DataStrategy->IsLoading()) ApplyContent(content, true);
}

// Sends the command to the animators of everything under the generator's target. Without a living
// target nothing happens.
void ListCtrl::RunAnimators(int32_t command, const CStringA& name) {
    shared_ptr<BaseSGElement> target = m_Generator ? m_Generator->m_Target.lock() : nullptr;
    if (!target) return;
    AnimatorProcessor processor(command, name);
    target->Accept(processor);
}

// Like RunAnimators, but limited to the tile of the selected item. When no fill strategy is there
// or it has no tile for the selection, the command is dropped.
void ListCtrl::RunSelectedAnimators(int32_t command, const CStringA& name) {
    if (!m_FillStrategy) return;
    shared_ptr<BaseSGElement> tile = m_FillStrategy->GetTile(m_Selection);
    if (!tile) return;
    AnimatorProcessor processor(command, name);
    tile->Accept(processor);
}

void ListCtrl::RunPlayAnimators(const CStringA& name) { RunAnimators(AnimatorProcessor::kPlay, name); }
void ListCtrl::RunPlaybackAnimators(const CStringA& name) { RunAnimators(AnimatorProcessor::kPlayBack, name); }
void ListCtrl::RunSetAnimatorsToEnd(const CStringA& name) { RunAnimators(AnimatorProcessor::kToEnd, name); }
void ListCtrl::RunSetAnimatorsToBegin(const CStringA& name) { RunAnimators(AnimatorProcessor::kToBegin, name); }
void ListCtrl::RunPlaySelectedAnimator(const CStringA& name) { RunSelectedAnimators(AnimatorProcessor::kPlay, name); }
void ListCtrl::RunPlaybackSelectedAnimator(const CStringA& name) {
    RunSelectedAnimators(AnimatorProcessor::kPlayBack, name);
}
void ListCtrl::RunSetSelectedAnimatorToEnd(const CStringA& name) {
    RunSelectedAnimators(AnimatorProcessor::kToEnd, name);
}
void ListCtrl::RunSetSelectedAnimatorToBegin(const CStringA& name) {
    RunSelectedAnimators(AnimatorProcessor::kToBegin, name);
}
void ListCtrl::RunSetSelectedById(const CStringA& id) { SetSelectedById(id, false, false); }
void ListCtrl::RunSetSelectedByIdWithFocus(const CStringA& id) { SetSelectedById(id, false, true); }
void ListCtrl::RunSetSelectedByIdWithoutAnimation(const CStringA& id) { SetSelectedById(id, true, false); }
void ListCtrl::RunSetSelectedByIndex(const CStringA& index) { SetSelectedByIndex(index, false); }
void ListCtrl::RunSetSelectedByIndexWithoutAnimation(const CStringA& index) { SetSelectedByIndex(index, true); }
void ListCtrl::RunAskAgain(const CStringA& index) { AskAgain(index); }
void ListCtrl::RunNoAnswer(const CStringA&) { ShowFailureWhileAsking(); }
// A number other than 0 switches the inactive look on, 0 switches it off.
void ListCtrl::RunSetInactive(const CStringA& value) { ChangeInactiveSelectionState(ParseInt(value) != 0); }

// m_Mode holds the content and also serves as the sign that the mode is on, so a second call
// changes nothing. The rearrange strategy exists only after a Rebuild that found items.
void ListCtrl::RunEnableRearrangeMode(const CStringA&) {
    if (!m_DataStrategy || !m_RearrangeStrategy || m_RearrangeStrategy->m_Mode) return;
    m_RearrangeStrategy->m_Mode = m_Content;
    m_RearrangeStrategy->ApplyAnimators(true, false);
}

void ListCtrl::RunDisableRearrangeMode(const CStringA&) {
    if (!m_RearrangeStrategy) return;
    m_RearrangeStrategy->m_Mode.reset();
}

void ListCtrl::RunRemoveItem(const CStringA& index) {
    if (m_DataStrategy) m_DataStrategy->RemoveItem(ParseInt(index));
}

// ---- Content ----

void ListCtrl::SetContent(const shared_ptr<SceneDataProvider>& provider, const TDesC8& contentId, int32_t selection) {
    // Only swaps the content and its data strategy. The tiles on screen stay until ApplyContent or
    // DoUpdateContent rebuilds the list.
    m_Content = provider;
    m_ContentId = CStringA(contentId);
    m_Selection = selection;
    CreateDataStrategy();
}

// Tries three kinds of content in a fixed order: one that offers a data window, one that offers an
// unnamed event, and plain content as the last resort. The first kind that fits decides: if its
// creator is not registered, the list stays without a strategy and the next kind is not tried.
void ListCtrl::CreateDataStrategy() {
    // The previous strategy stops listening before it goes.
    if (m_DataStrategy) m_DataStrategy->Detach();
    m_DataStrategy.reset();
    // Without content there is nothing to deliver; Rebuild shows "Empty".
    if (!m_Content) return;
    const ListCtrlStrategyCreators& creators = GetListCtrlStrategyCreators();
    // The content hears whether the list wraps around.
    if (shared_ptr<SceneDataWindow> window = m_Content->CreateDataWindow(m_CycledList ? "1" : "0")) {
        if (creators.window) m_DataStrategy = creators.window(*this, window, GetLayerData());
        return;
    }
    shared_ptr<Future> failed = m_Content->GetEvent("Failed");
    if (shared_ptr<Future> event = m_Content->GetEvent("")) {
        if (creators.future) m_DataStrategy = creators.future(*this, m_Content, event, failed);
        return;
    }
    if (creators.plane) m_DataStrategy = creators.plane(*this, m_Content);
}

// The old strategy is released before a new one is made. The choice rests on
// m_SelectedItemInCenter and m_Strategy; without a creator for it the pointer stays null, so
// callers check it before use.
void ListCtrl::CreateFillStrategy() {
    m_FillStrategy.reset();
    const ListCtrlStrategyCreators::FillCreator create =
        GetListCtrlStrategyCreators().Fill(ChooseFillStrategy(m_SelectedItemInCenter != 0, m_Strategy));
    if (create) m_FillStrategy = create(*this, GetLayerData());
}

void ListCtrl::Rebuild(bool relayout) {
    // Old tiles go first in every case, since both the fill strategy and the static scenes add
    // their elements to the same target.
    ClearItems();
    if (!m_Content) {
        ShowStatic("Empty", relayout);
        return;
    }
    if (!m_DataStrategy) CreateDataStrategy();
    if (m_DataStrategy && m_DataStrategy->HasItems()) {
        int32_t selected = 0;
        // The content may name its own selected item, which then replaces m_Selection. This has to
        // happen before the fill strategy is created and built.
        if (m_Content->GetInt("SelectedItem", selected)) m_Selection = selected;
        CreateFillStrategy();
        if (m_FillStrategy) m_FillStrategy->Build();
        // A fresh strategy has no m_Mode, so each rebuild with items ends a running rearrange
        // mode.
        m_RearrangeStrategy = make_shared<ListCtrlRearrangeStrategy>(this);
        // Placed at once: a key before the next frame seeks its neighbour by these boxes.
        if (relayout) Relayout(true);
        return;
    }
    if (m_DataStrategy && m_DataStrategy->IsLoading()) {
        ShowStatic("Loading", relayout);
    } else {
        ShowStatic(ShowsFailure() ? TDesC8("Failed") : TDesC8("Empty"), relayout);
        RunHandler(kOnContentEmpty);
    }
    m_FillStrategy.reset();
}

bool ListCtrl::ShowsFailure() const {
    // Nothing loads and the length is still open: the content's request did not
    // answer. Only a list that has a scene for it tells that apart from empty.
    return m_DataStrategy && m_DataStrategy->GetCount() < 0 && m_Generator &&
           Generator::FindItemTemplate("Failed", m_Generator->m_Items);
}

void ListCtrl::DoUpdateContent(bool relayout) {
    IFocusEnvironment* environment = m_FocusEnvironment.get();
    const shared_ptr<Focusable> focused = environment ? environment->GetFocused() : nullptr;
    // Asked before Rebuild, which clears the component that IsFocusInList searches. A menu with no
    // focus at all also counts as the list's own, so that the list may take it.
    const bool focusIsOurs = !focused || IsFocusInList();
    Rebuild(relayout);
    // The focus is elsewhere and stays there; the list only runs its handler for having no focus.
    if (!focusIsOurs) {
        RunHandler(kOnResetFocusOff);
        return;
    }
    shared_ptr<Focusable> item;
    if (m_FillStrategy) {
        // Without a selection the first item gets the focus.
        item = m_FillStrategy->GetFocusable(m_Selection == kListNoSelection ? 0 : m_Selection);
    } else if (m_Component && m_Component->m_FocusMap) {
        item = m_Component->m_FocusMap->GetFirst();
    }
    if (!item) {
        TMLOG(LogWarning, "No Items in list");
        return;
    }
    if (environment) environment->ResetFocus(item);
    RunHandler(kOnResetFocusOn);
}

void ListCtrl::ApplyContent(const shared_ptr<SceneDataProvider>& provider, bool relayout) {
    // The parameter is a reference and may be the very pointer that a handler below replaces; this
    // copy keeps the provider alive until the end.
    const shared_ptr<SceneDataProvider> held = provider;
    DoUpdateContent(relayout);
    // Handlers run after the rebuild, so a script that looks at the list here finds the new tiles.
    RunHandler(kOnContentUpdate);
    if (!m_DataStrategy || !m_DataStrategy->HasItems()) RunHandler(kOnContentEmpty);
    RunHandler(kOnChanged);
}

void ListCtrl::ShowStatic(const TDesC8& name, bool relayout) {
    // While items are on their way the selection waits for them: a restored
    // or requested index is where the list opens once they arrive.
    if (!SameBytes(name, TDesC8("Loading"))) m_Selection = kListNoSelection;
    // AskAgain reads this to decide whether to keep the scene while asking. It is set here after
    // ClearItems has reset it, so callers must clear first and show second.
    m_ShowsFailureScene = SameBytes(name, TDesC8("Failed"));
    if (m_ScrollBar) {
        m_ScrollBar->m_Pos = 0;
        m_ScrollBar->m_PosX = 0.0f;
        m_ScrollBar->m_PosY = 0.0f;
        m_ScrollBar->m_Length = 1;
    }
    shared_ptr<BaseSGElement> element;
    if (m_Generator && Generator::FindItemTemplate(name, m_Generator->m_Items)) {
        const shared_ptr<SceneDataProvider> layer = GetLayerData();
        const shared_ptr<SceneDataProvider> item = m_Content ? m_Content->GetItem("") : nullptr;
        shared_ptr<SceneDataProvider> data = layer;
        // The scene sees the content's unnamed item joined with the layer data when both exist,
        // and otherwise whichever one there is.
        if (item) data = layer ? shared_ptr<SceneDataProvider>(make_shared<MixProvider>(item, layer)) : item;
        element = m_Generator->CreateItem(name, data);
    }
    if (!element) {
        TMLOG(LogWarning, "ListCtrl::ShowStatic: element not found: ", name);
        return;
    }
    m_Generator->AddToTarget(element);
    if (m_Component && m_Component->m_Controls)
        ControlsCreator::Run(*m_Component->m_Controls, element, GetFocusContainer().get());
    if (relayout) Relayout(true);
}

shared_ptr<BaseSGElement> ListCtrl::GenerateItem(const shared_ptr<SceneDataProvider>& data, int32_t index) {
    if (!m_Generator) return nullptr;
    shared_ptr<BaseSGElement> element;
    // The data's type name selects the template. Data without a matching template, or no data at
    // all, ends in the "PlugItem" element at the bottom, so the position still gets a tile if that
    // template exists.
    if (data) element = m_Generator->CreateItem(data->GetType(), data);
    if (element) {
        if (!m_DisableEvents)
            if (shared_ptr<Future> future = data->GetEvent("")) {
                // data cannot be null here, as an element is created only from data. The callback
                // carries the item's index, which OnItemChanged gets back as its second argument.
                future->SetCallback(MakeWeakMemberFunction<void, shared_ptr<SceneDataProvider>>(
                    weak_ptr<ListCtrl>(this), &ListCtrl::OnItemChanged, index));
                // Keeps the future together with a weak reference to its tile, so PruneItemEvents
                // can tell which subscriptions have lost theirs.
                m_ItemSubscriptions.push_back({weak_ptr<BaseSGElement>(element), future});
            }
        return element;
    }
    if (data)
        TMLOG(LogWarning, "Can't generate item: ", data->GetType());
    else
        TMLOG(LogWarning, "Can't generate item: null data provider");
    return m_Generator->CreateItem("PlugItem", data);
}

void ListCtrl::OnItemChanged(shared_ptr<SceneDataProvider>, int32_t index) {
    // Subscriptions can outlive the tiles: without a fill strategy there is nothing to refresh.
    if (!m_FillStrategy) return;
    const ListCtrlRange visible = m_FillStrategy->GetVisibleRange();
    // A change inside the visible range refreshes that one item, any other change refreshes the
    // whole range. With 4 to 9 visible, item 6 gives {6, 6} and item 12 gives {4, 9}.
    m_FillStrategy->Refresh(visible.Contains(index) ? ListCtrlRange{index, index} : visible);
    RunHandler(kOnChanged);
}

void ListCtrl::PruneItemEvents() {
    // An entry goes once its element no longer exists.
    std::erase_if(m_ItemSubscriptions, [](const ItemSubscription& s) { return !s.element.lock(); });
}

shared_ptr<Focusable> ListCtrl::CreateItem(const shared_ptr<BaseSGElement>& parent,
                                           const shared_ptr<SceneDataProvider>& data, int32_t index) {
    shared_ptr<BaseSGElement> element = GenerateItem(data, index);
    // The element is hung under the parent before its controls are made. If the parent is null or
    // not a Group, the element is not attached, yet its controls are still created.
    if (element && parent)
        if (auto* group = dynamic_cast<Group*>(parent.get())) group->AddChild(element);
    return CreateItemControls(element, data);
}

shared_ptr<Focusable> ListCtrl::CreateItemControls(const shared_ptr<BaseSGElement>& element,
                                                   const shared_ptr<SceneDataProvider>& data) {
    // The proxy passes every focusable on to the list's own container and notes the first one,
    // which becomes the focusable of the whole tile. A tile whose controls add none gets a
    // fallback.
    RememberingFocusContainer proxy(GetFocusContainer().get());
    if (element && m_Component && m_Component->m_Controls)
        ControlsCreator::Run(*m_Component->m_Controls, element, &proxy);
    if (proxy.m_First) return proxy.m_First;
    return CreateFallbackFocusable(element, data);
}

// ---- Selection ----

void ListCtrl::SetSelection(const SelectionRequest& request) {
    // Deselecting touches neither tiles nor focus.
    if (request.index == kListNoSelection) {
        m_Selection = kListNoSelection;
        return;
    }
    if (!m_DataStrategy) {
        // Nothing can deliver items yet, so the index is only remembered for the next rebuild.
        m_Selection = request.index;
        return;
    }
    const ListCtrlRange single{request.index, request.index};
    if (m_DataStrategy->IsAvailable(single)) {
        if (m_FillStrategy) {
            if (request.animate)
                m_FillStrategy->Select(request.index, 0, 0, 0);
            else
                m_FillStrategy->SelectWithoutAnimation(request.index, 0, 0);
        }
        if (request.resetFocus || request.setFocus) {
            // Must be set before the call below, which finds the focusable through m_Selection.
            m_Selection = request.index;
            SetFocusOnSelectedItem(request.resetFocus, request.setFocus);
        } else {
            // The order matters: the old tile loses its inactive look while m_Selection still
            // names it, then the selection moves, and the new tile gets the look only if the focus
            // is not in the list.
            if (m_InactiveSelectionState) ChangeInactiveSelectionState(false);
            m_Selection = request.index;
            if (!IsFocusInList()) ChangeInactiveSelectionState(true);
        }
        return;
    }
    // The focus leaves with the list's items only when it was the list's: a
    // list asked again while the focus is elsewhere leaves it there.
    IFocusEnvironment* environment = m_FocusEnvironment.get();
    const bool focusIsOurs = environment && (!environment->GetFocused() || IsFocusInList());
    // The item is not there yet: it is requested, its index is remembered, and "Loading" takes the
    // place of the tiles. That scene leaves m_Selection alone, so the list opens at this index
    // once the answer arrives.
    m_DataStrategy->Request(single);
    m_Selection = request.index;
    ClearItems();
    ShowStatic("Loading", true);
    if (focusIsOurs) KeepFocusWhileLoading();
}

void ListCtrl::AskAgain(const TDesC8& text) {
    if (!m_DataStrategy) return;
    // With no failure on screen this is an ordinary selection by index.
    if (!m_ShowsFailureScene) {
        SetSelectedByIndex(text, false);
        return;
    }
    // The failure scene stays, its focus and scripts with it, until the
    // answer rebuilds the list: the items, or the failure anew.
    const int32_t index = ParseInt(text);
    m_Selection = index;
    // A request is already under way and its answer will rebuild the list, so the new index is
    // enough.
    if (m_DataStrategy->IsLoading()) return;
    m_AskingBehindFailure = true;
    m_DataStrategy->Request({index, index});
    // A window that answered at once has rebuilt the list already.
    if (m_AskingBehindFailure && !m_DataStrategy->IsLoading()) DoUpdateContent(true);
}

void ListCtrl::ShowFailureWhileAsking() {
    // Applies only to a list that is still waiting: one that shows tiles, already shows the
    // failure or is not loading is left as it is.
    if (!m_DataStrategy || !m_DataStrategy->IsLoading() || m_FillStrategy || m_ShowsFailureScene) return;
    if (!m_Generator || !Generator::FindItemTemplate("Failed", m_Generator->m_Items)) return;
    IFocusEnvironment* environment = m_FocusEnvironment.get();
    // Asked before ClearItems empties the component; afterwards the list could no longer recognise
    // the focus as its own.
    const bool focusIsOurs = environment && (!environment->GetFocused() || IsFocusInList());
    ClearItems();
    ShowStatic("Failed", true);
    // Set after ClearItems, which resets it. It makes a later SetSelectedByIndex switch the
    // failure scene back to "Loading".
    m_AskingBehindFailure = true;
    if (focusIsOurs) KeepFocusWhileLoading();
}

void ListCtrl::ShowLoadingInPlace() {
    IFocusEnvironment* environment = m_FocusEnvironment.get();
    const bool focusIsOurs = environment && (!environment->GetFocused() || IsFocusInList());
    // Also resets m_AskingBehindFailure, so a further index request while loading does not build
    // the scene again.
    ClearItems();
    ShowStatic("Loading", true);
    if (focusIsOurs) KeepFocusWhileLoading();
}

void ListCtrl::KeepFocusWhileLoading() {
    IFocusEnvironment* environment = m_FocusEnvironment.get();
    if (!environment) return;
    // On the "Loading" scene's control when it has one; else nowhere until the
    // items take it. An empty reset would give it to the menu's first
    // focusable: another list's item, whose selection then moves.
    const shared_ptr<Focusable> loading =
        m_Component && m_Component->m_FocusMap ? m_Component->m_FocusMap->GetFirst() : nullptr;
    if (loading)
        environment->ResetFocus(loading);
    else
        environment->ClearFocus();
}

// Selects by a property's value. "Genre:12" looks for the item whose "Genre" is "12"; a plain "12"
// is compared with the property named by m_CategoryId. Only the first colon cuts, so the value may
// contain more of them.
void ListCtrl::SetSelectedById(const TDesC8& id, bool withoutAnimation, bool withFocus) {
    if (!m_DataStrategy) return;
    const shared_ptr<SceneDataIterator> iterator = m_DataStrategy->GetIterator();
    TDesC8 property = m_CategoryId;
    TDesC8 value = id;
    for (int32_t i = 0; i < id.Length(); ++i)
        if (id[i] == ':') {
            property = id.Left(i);
            value = id.Mid(i + 1);
            break;
        }
    // Counts the items passed by. The loop stops at the first match, so of several equal items the
    // earliest is chosen.
    int32_t position = 0;
    if (iterator)
        for (; iterator->IsValid(); iterator->Next(), ++position) {
            const shared_ptr<SceneDataProvider> item = iterator->GetItem("");
            CStringA text;
            if (item && item->GetStringId(property, text) && SameBytes(text, value)) break;
        }
    // The walk went past the last item: nothing matched, and the selection stays as it was.
    if (position == m_DataStrategy->GetCount()) return;
    SelectionRequest request;
    request.index = position;
    // With focus wanted, the jump without animation resets the focus and the animated move sets
    // it, so at most one of the two flags is on.
    request.resetFocus = withFocus && withoutAnimation;
    request.setFocus = withFocus && !withoutAnimation;
    request.animate = !withoutAnimation;
    SetSelection(request);
}

void ListCtrl::SetSelectedByIndex(const TDesC8& text, bool withoutAnimation) {
    if (!m_DataStrategy) return;
    const int32_t index = ParseInt(text);
    const int32_t count = m_DataStrategy->GetCount();
    // With a count of 5, index 7 is only remembered. A count of -1 means the length is still open:
    // while loading, the index waits as well; when nothing loads, it goes on to SetSelection,
    // which can request the item.
    if (index >= count && (count != -1 || m_DataStrategy->IsLoading())) {
        // Takes effect with the next rebuild.
        m_Selection = index;
        // Asked for while the failure still shows over a request that asks
        // again: the viewer asked, so the list says it loads.
        if (m_AskingBehindFailure) ShowLoadingInPlace();
        return;
    }
    SelectionRequest request;
    request.index = index;
    request.animate = !withoutAnimation;
    SetSelection(request);
}

void ListCtrl::SetFocusOnSelectedItem(bool resetFocus, bool setFocus) {
    shared_ptr<Focusable> item = m_FillStrategy ? m_FillStrategy->GetFocusable(m_Selection) : nullptr;
    if (!item) {
        TMLOG(LogWarning, "Item not found");
        // Falls back to the first focusable of the list, which may be null as well; the
        // environment is then called with null.
        if (m_Component && m_Component->m_FocusMap) item = m_Component->m_FocusMap->GetFirst();
    }
    IFocusEnvironment* environment = m_FocusEnvironment.get();
    if (!environment) return;
    // If both flags are set, the reset wins.
    if (resetFocus)
        environment->ResetFocus(item);
    else if (setFocus)
        environment->SetFocus(item);
}

void ListCtrl::ChangeInactiveSelectionState(bool on) {
    if (m_Selection == kListNoSelection) {
        TMLOG(LogWarning, "ChangeInactiveSelectionState, selected item is: ", m_Selection);
        return;
    }
    // A tile outside the visible range is left alone, as is a list without tiles.
    if (!m_FillStrategy || !m_FillStrategy->GetVisibleRange().Contains(m_Selection)) return;
    // Remembers which tile got the look, so that switching off reaches that same tile.
    if (on) m_InactiveSelection = m_Selection;
    const shared_ptr<BaseSGElement> tile = m_FillStrategy->GetTile(m_InactiveSelection);
    if (!tile) return;
    // Rate 1 plays the tile's "InactiveSelection" animator forwards and -1 backwards. The state
    // changes only when that animator was found and has a track to play.
    if (SetAnimatorPlayRate(FindElementByName(tile, "InactiveSelection"), on ? 1.0f : -1.0f))
        m_InactiveSelectionState = on;
}

// ---- Borders and overview ----

bool ListCtrl::OnBorder(const shared_ptr<Focusable>& focusable, int32_t border) {
    // Left and right are mirrored before anything else, so both the fill strategy and the handlers
    // below receive the swapped side.
    if (m_RightToLeft) {
        if (border == FocusLeft)
            border = FocusRight;
        else if (border == FocusRight)
            border = FocusLeft;
    }
    // The fill strategy may use the key itself, and only an unused one reaches the border
    // handlers.
    if (m_FillStrategy && m_FillStrategy->OnBorder(focusable, border)) return true;
    // Indexed by the border code, so the order must follow those codes: 0 runs kOnLeft and 5 runs
    // kBeforeFirst. A code outside the table reports the key as unused.
    static constexpr Handler kBorderHandlers[] = {kOnLeft, kOnRight, kOnTop, kOnBottom, kAfterLast, kBeforeFirst};
    if (border < 0 || border >= int32_t(std::size(kBorderHandlers))) return false;
    return RunHandler(kBorderHandlers[border]);
}

void ListCtrl::ShowOverview(const OverviewRequest& request) {
    ClearItems();
    if (!m_DataStrategy) CreateDataStrategy();
    m_Selection = kListNoSelection;
    if (m_ScrollBar) {
        m_ScrollBar->m_Pos = 0;
        m_ScrollBar->m_PosX = 0.0f;
        m_ScrollBar->m_PosY = 0.0f;
    }
    // Created anew, because ClearItems has dropped the former one. The selection is already
    // cleared here, so Build starts without a selected item.
    CreateFillStrategy();
    // Drops the subscriptions of the former tiles before Build can add those of the new ones.
    ResetItems();
    if (!m_FillStrategy) return;
    m_FillStrategy->Build();
    m_FillStrategy->ShowOverview(request);
}

shared_ptr<Texture2D> ListCtrl::CreateOverviewImage(const shared_ptr<RenderTarget>& scene,
                                                    const shared_ptr<SceneDataProvider>& data) {
    if (!scene) return nullptr;
    const shared_ptr<Group> root = SGConvert<Group>(FindElementByName(scene, "Root"));
    if (m_Generator && data) {
        // Overview templates are named after the data's type with ".overview" added. Without data,
        // or without a "Root" group, the scene is rendered as it came.
        const shared_ptr<BaseSGElement> item = m_Generator->CreateItem(data->GetType() + TDesC8(".overview"), data);
        if (item && root) {
            root->AddChild(item);
            OnOverviewItemCreated(item, data);
        }
    }
    // Layout has to come after the item is added and before rendering, or the image would lack the
    // item's placement.
    LayOutAtScreenSize(*scene, m_Services.get());
    const shared_ptr<Renderer> renderer = GetOverviewRenderer(m_Services.get());
    if (!renderer) {
        TMLOG(LogWarning, "ListCtrl::CreateOverviewImage: no renderer");
        return nullptr;
    }
    return RenderToTexture(*renderer, *scene);
}

// Makes a single overview element from the template the caller names and lays it out at once. It
// is returned without a parent, so the caller has to place it.
shared_ptr<BaseSGElement> ListCtrl::CreateOverviewItem(const TDesC8& name, const shared_ptr<SceneDataProvider>& data) {
    const shared_ptr<BaseSGElement> item = m_Generator ? m_Generator->CreateItem(name, data) : nullptr;
    if (!item) return nullptr;
    OnOverviewItemCreated(item, data);
    LayOutAtScreenSize(*item, m_Services.get());
    return item;
}

// ---- Items and focus ----

void ListCtrl::ClearItems() {
    // Takes down what is on screen: flags, overview map, controls, scene children and the fill
    // strategy. Content, data strategy, selection and item subscriptions remain, so a rebuild can
    // follow.
    m_ShowsFailureScene = false;
    m_AskingBehindFailure = false;
    m_OverviewMap.clear();
    if (m_Component) m_Component->Clear();
    if (m_Generator)
        if (shared_ptr<BaseSGElement> target = m_Generator->m_Target.lock())
            if (auto* group = dynamic_cast<Group*>(target.get())) group->m_Children.clear();
    m_FillStrategy.reset();
}

// The counterpart of ClearItems for bookkeeping: it forgets the overview map and the item
// subscriptions but leaves tiles and controls in place.
void ListCtrl::ResetItems() {
    m_OverviewMap.clear();
    m_ItemSubscriptions.clear();
}

// Withdraws one tile from the list: first its focusable leaves the container, then a visitor walks
// the element and removes the controls made for it. Either argument may be null.
void ListCtrl::ReleaseTile(const shared_ptr<Focusable>& focusable, const shared_ptr<BaseSGElement>& element) {
    const shared_ptr<FocusContainer> container = GetFocusContainer();
    if (container && focusable) container->Remove(focusable);
    if (!element || !m_Component || !m_Component->m_Controls) return;
    ControlsRemover remover(*m_Component->m_Controls, container.get());
    element->Accept(remover);
}

void ListCtrl::ClearFocusables(bool all, int32_t value) {
    const shared_ptr<FocusContainer> container = GetFocusContainer();
    if (container) {
        container->Clear();
        // A container that still holds something after Clear keeps its components too.
        if (container->GetSize() != 0) return;
    }
    if (!m_Component) return;
    // Works on a copy, since RemoveComponent changes the collection being walked.
    std::vector<shared_ptr<Component>> children(m_Component->GetComponents().begin(),
                                                m_Component->GetComponents().end());
    if (all) {
        for (const shared_ptr<Component>& child : children) m_Component->RemoveComponent(child);
        return;
    }
    m_Component->RotateChildren(value);
    // Copied again because the rotation has changed the order. In this mode only the empty
    // components are removed.
    children.assign(m_Component->GetComponents().begin(), m_Component->GetComponents().end());
    for (const shared_ptr<Component>& child : children)
        if (child->IsEmpty()) m_Component->RemoveComponent(child);
}

bool ListCtrl::FocusItem(const shared_ptr<Focusable>& focusable) {
    IFocusEnvironment* environment = m_FocusEnvironment.get();
    if (!environment || !focusable) return false;
    // Read before the change, because afterwards the environment reports the new one. The
    // component needs both to follow the move.
    const shared_ptr<Focusable> old = environment->GetFocused();
    environment->SetFocus(focusable);
    if (m_Component) m_Component->OnFocusChanged(old, focusable);
    return true;
}

// Same steps as FocusItem, but through ResetFocus, which tells the focusable again even if it
// already has the focus.
bool ListCtrl::ResetFocusItem(const shared_ptr<Focusable>& focusable) {
    IFocusEnvironment* environment = m_FocusEnvironment.get();
    if (!environment || !focusable) return false;
    const shared_ptr<Focusable> old = environment->GetFocused();
    environment->ResetFocus(focusable);
    if (m_Component) m_Component->OnFocusChanged(old, focusable);
    return true;
}

bool ListCtrl::ResetFocusToFirst() {
    // Without a focus map or a focusable in it, null goes to FocusItem, which then returns false
    // and moves nothing.
    return FocusItem(m_Component && m_Component->m_FocusMap ? m_Component->m_FocusMap->GetFirst() : nullptr);
}

// Takes the direction as it is, without the right-to-left swap of OnBorder. At the edge there is
// no neighbour and the focus stays where it is.
void ListCtrl::MoveFocusLeft() {
    IFocusEnvironment* environment = m_FocusEnvironment.get();
    if (!environment || !m_Component || !m_Component->m_FocusMap) return;
    if (shared_ptr<Focusable> next = m_Component->m_FocusMap->GetNeighbour(environment->GetFocused(), FocusLeft))
        environment->SetFocus(next);
}

void ListCtrl::MoveFocusRight() {
    IFocusEnvironment* environment = m_FocusEnvironment.get();
    if (!environment || !m_Component || !m_Component->m_FocusMap) return;
    if (shared_ptr<Focusable> next = m_Component->m_FocusMap->GetNeighbour(environment->GetFocused(), FocusRight))
        environment->SetFocus(next);
}

void ListCtrl::Relayout(bool predraw) {
    const shared_ptr<BaseSGElement> target = m_Relayout.lock();
    if (!target) return;
    // Only a Volume has a box of its own to lay out in, so the layout step is skipped for other
    // targets.
    if (auto* volume = dynamic_cast<Volume*>(target.get())) {
        LayouterVisitor layouter(volume->LocalBox, 1);
        target->Accept(layouter);
    }
    if (!predraw) return;
    auto* counter = FindService<IFrameCounter>(m_Services.get());
    // Predrawing with the current frame number brings the global boxes up to date at once, which
    // the neighbour search needs before the next frame. Without a counter, frame 0 is used.
    PredrawElement(*target, counter ? int32_t(counter->GetFrame()) : 0);
}

// False also when nothing has the focus; callers that treat that case as the list's own check
// GetFocused themselves.
bool ListCtrl::IsFocusInList() {
    IFocusEnvironment* environment = m_FocusEnvironment.get();
    if (!environment || !m_Component || !m_Component->m_FocusMap) return false;
    const shared_ptr<Focusable> focused = environment->GetFocused();
    return focused && m_Component->m_FocusMap->FindFocusable(focused) >= 0;
}

// The layer's data is the generator's data source named "Layer". Null is a normal answer, which
// ShowStatic copes with.
shared_ptr<SceneDataProvider> ListCtrl::GetLayerData() const {
    if (!m_Generator) return nullptr;
    for (const shared_ptr<SceneDataProvider>& source : m_Generator->m_DataSources)
        if (source && SameBytes(source->m_Name, TDesC8("Layer"))) return source;
    return nullptr;
}

// The result says whether a handler was there to run, not what it did; OnBorder passes it on as
// the sign that the key was used.
bool ListCtrl::RunHandler(Handler handler) {
    if (handler < 0 || handler >= kHandlerCount || !m_Handlers[handler]) return false;
    // The handler may replace itself while it runs.
    const Functor functor = m_Handlers[handler];
    functor();
    return true;
}

// Null until Start has created the component, so callers check it or pass it on to code that
// accepts null.
shared_ptr<FocusContainer> ListCtrl::GetFocusContainer() const {
    return m_Component ? m_Component->m_FocusContainer : nullptr;
}

}  // namespace mirel::tm
