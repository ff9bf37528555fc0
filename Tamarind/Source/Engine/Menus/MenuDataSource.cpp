// The menu as a data source: names, command functors, scripts, configurations
// and the commands that reach into the menu scene.

#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/String.h"
#include "Core/TextView.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuMemberLookup.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Script/ScriptImpl.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/Label.h"
#include "Graphics/LayoutEngine.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Script.h"

#include <algorithm>
#include <utility>

namespace mirel::tm {

namespace {

using WeakSourceProxy = ProxyProvider<weak_ptr<DataSource>>;

// Removes one outer pair of brackets, so "(a)" gives "a" and "((a))" gives "(a)". Only the first
// and last characters are tested, not whether they belong together, so pass a single bracketed
// token. Text without such a pair comes back unchanged.
TDesC8 StripParens(const TDesC8& text) {
    // The length test comes first because empty text has no character to read, and a lone bracket
    // must not count as a pair.
    if (text.Length() >= 2 && text[0] == '(' && text[text.Length() - 1] == ')')
        return text.Mid(1, text.Length() - 2);
    return text;
}

// Split at the first ':' outside brackets, telling whether there was one.
struct NameParts {
    TDesC8 head;
    TDesC8 rest;
    bool colon = false;
    SplitResult split;
};

NameParts SplitName(const TDesC8& name) {
    NameParts parts;
    parts.split = Split(name, ':');
    parts.head = parts.split.head;
    parts.rest = parts.split.tail;
    // A head shorter than the whole name means that a separator was cut away. "Parent" gives head
    // 6 of 6, so no colon; "Parent:" gives 6 of 7, so a colon with an empty rest.
    parts.colon = parts.head.Length() < name.Length();
    return parts;
}

// Lays a frame or layout out again in its own box.
void RelayoutInOwnBox(BaseSGElement& element) {
    // An element that isn't a Volume has no box of its own and is left as it is. Starting from
    // LocalBox confines the pass to this element and what lies beneath it.
    Volume* volume = dynamic_cast<Volume*>(&element);
    if (!volume) return;
    LayouterVisitor layouter(volume->LocalBox, 1);
    element.Accept(layouter);
}

// The slider of a control container whose frame carries that name.
Slider* FindSlider(const ControlContainer& controls, const TDesC8& name) {
    // The first match wins, and controls without a frame are skipped. The result is a plain
    // pointer that owns nothing, so the caller must keep the control container alive while using
    // it.
    for (const shared_ptr<Focusable>& control : controls.m_Sliders)
        if (auto* slider = dynamic_cast<Slider*>(control.get()))
            if (slider->GetFrame() && slider->GetFrame()->m_Name == name) return slider;
    return nullptr;
}

CheckBox* FindCheckBox(const ControlContainer& controls, const TDesC8& name) {
    for (const shared_ptr<Focusable>& control : controls.m_CheckBoxes)
        if (auto* box = dynamic_cast<CheckBox*>(control.get()))
            if (box->GetFrame() && box->GetFrame()->m_Name == name) return box;
    return nullptr;
}

}  // namespace

// ---- Data source ----

shared_ptr<SceneDataProvider> Menu::GetSelfProvider() {
    // The provider wraps the data source that ScriptImpl reports for the script, not the menu
    // directly, and holds it weakly so that a stored provider doesn't keep it alive.
    DataSource* chain = ScriptImpl::GetDataSource(weak_ptr<ScriptImpl>(m_Script));
    return make_shared<WeakSourceProxy>(weak_ptr<DataSource>(chain));
}

shared_ptr<SceneDataProvider> Menu::GetItem(const TDesC8& name) {
    // Script variables are asked first, so an item there hides the built-in names below, even
    // "Self" or "Parent".
    if (m_Script && m_Script->m_Variables)
        if (shared_ptr<SceneDataProvider> found = m_Script->m_Variables->GetItem(name)) return found;
    if (name == TDesC8("Self")) return GetSelfProvider();
    if (name == TDesC8("Variables"))
        return make_shared<WeakSourceProxy>(
            weak_ptr<DataSource>(static_cast<DataSource*>(m_Script ? m_Script->m_Variables.get() : nullptr)));
    if (name == TDesC8("InitialData") && m_InitialData) return m_InitialData;

    const NameParts parts = SplitName(name);
    if (parts.colon) {
        if (parts.head == TDesC8("Component")) {
            const SplitResult child = Split(parts.rest, ':');
            // A child that can't be found still yields a provider here, one wrapped around a null
            // component. The NamedComponent branch returns null instead, so callers can't treat
            // the two alike.
            return make_shared<ProxyProvider<shared_ptr<Component>>>(FindChildComponent(child.head));
        }
        if (parts.head == TDesC8("NamedComponent")) {
            const SplitResult child = Split(parts.rest, ':');
            shared_ptr<Component> component = FindComponent(child.head);
            if (!component) return nullptr;
            return make_shared<ProxyProvider<shared_ptr<Component>>>(component);
        }
        if (parts.head == TDesC8("NamedComponentSlider")) {
            const SplitResult names = Split(parts.rest, ':');
            shared_ptr<Component> component = FindComponent(names.head);
            if (!component || !component->m_Controls) return nullptr;
            const Slider* slider = FindSlider(*component->m_Controls, names.tail);
            if (!slider) return nullptr;
            // Builds a snapshot as bracketed pairs: a slider at x and y becomes
            // "(ValueX:x):(ValueY:y)", which is parsed into a fresh provider. Moving the slider
            // later doesn't change a provider already handed out.
            const CStringA text = CStringA("(ValueX:") + CStringA::FromFloat(slider->m_Value.x) + "):(ValueY:" +
                                  CStringA::FromFloat(slider->m_Value.y) + ")";
            return data_provider::AbsoluteDataProvider::CreateFromText(TDesC8(), text);
        }
    }
    // With a colon the rest of the name is passed up, so "Parent:Parent:Self" climbs two menus
    // before "Self" is resolved. Without one, the parent's own provider is returned. A menu with
    // no parent falls through to null.
    if (parts.head == TDesC8("Parent")) {
        if (shared_ptr<Menu> parent = GetParentMenu())
            return parts.colon ? parent->GetItem(parts.rest) : parent->GetSelfProvider();
    }
    if (parts.head == TDesC8("MenuData") && m_MenuInfo && m_MenuInfo->m_MenuData.m_Provider) {
        const shared_ptr<SceneDataProvider>& provider = m_MenuInfo->m_MenuData.m_Provider;
        // Tests the rest rather than the colon, so "MenuData" and "MenuData:" both give the
        // provider itself.
        return parts.rest.IsEmpty() ? provider : provider->GetItem(parts.rest);
    }
    return nullptr;
}

// Resolves a name in a fixed order: prefixes that pass it to another source, commands with an
// argument, plain words, and last the member lookup. An earlier stage hides a later one, so a new
// command word can take over a name that used to reach a member.
Functor Menu::GetFunctor(const TDesC8& name) {
    const NameParts parts = SplitName(name);
    if (parts.colon) {
        if (parts.head == TDesC8("Parent"))
            if (shared_ptr<Menu> parent = GetParentMenu()) return parent->GetFunctor(parts.rest);
        if (parts.head == TDesC8("InitialData") && m_InitialData) return m_InitialData->GetFunctor(parts.rest);
        if (parts.head == TDesC8("MenuData")) {
            if (m_MenuInfo && m_MenuInfo->m_MenuData.m_Provider)
                return m_MenuInfo->m_MenuData.m_Provider->GetFunctor(parts.rest);
            // The MenuData prefix ends the search even when there is no provider, so such a name
            // never reaches the commands or members.
            return Functor();
        }
        // Command words are looked up only when text follows the colon. "Script:" with nothing
        // after it goes on to the plain words and the member lookup.
        if (!parts.rest.IsEmpty()) {
            // An empty functor alone is ambiguous. The flag separates an unknown word, where the
            // search goes on, from a known command whose target is missing, where the empty
            // functor is the final answer.
            bool matched = false;
            Functor command = CommandFunctor(parts.head, parts.rest, matched);
            if (matched) return command;
        }
    }
    if (Functor plain = PlainFunctor(name)) return plain;
    Functor member;
    GetMenuMemeber(*this, parts.split, member);
    return member;
}

// Turns a command word and its argument into a functor. Table words are only bound here and do
// their work when called, while Component, NamedComponent, Generator and Frame find their target
// at once and return that target's functor.
Functor Menu::CommandFunctor(const TDesC8& head, const TDesC8& rest, bool& matched) {
    using Command = void (Menu::*)(const CStringA&);
    static const std::pair<const char*, Command> kCommands[] = {
        {"After", &Menu::RunAfter},
        {"Delayed", &Menu::RunDelayed},
        {"Deferred", &Menu::RunDeferred},
        {"Config", &Menu::RunConfigCommand},
        {"Script", &Menu::RunScriptCommand},
        {"SetFocus", &Menu::RunSetFocus},
        {"ResetFocus", &Menu::RunResetFocus},
        {"ClearFocus", &Menu::RunClearFocus},
        {"PlayAnimators", &Menu::RunPlayAnimators},
        {"PlaybackAnimators", &Menu::RunPlaybackAnimators},
        {"ListCtrl", &Menu::RunListCtrl},
        {"MenuCtrl", &Menu::RunMenuCtrl},
        {"SetCheckBoxState", &Menu::RunCheckBoxState},
        {"SetEdit", &Menu::RunSetEdit},
        {"Args", &Menu::RunArgs},
        {"ArgsReplace", &Menu::RunArgsReplace},
        {"SaveConfig", &Menu::RunSaveConfig},
        {"SaveScript", &Menu::RunSaveConfig},
        {"DeleteConfig", &Menu::RunDeleteConfig},
        {"DeleteSavedScript", &Menu::RunDeleteConfig},
    };
    matched = true;
    // The argument is copied into a string of its own because the functor may run long after the
    // text behind the view is gone. The menu is bound weakly, so a stored functor doesn't keep it
    // alive.
    for (const auto& [word, command] : kCommands)
        if (head == TDesC8(word)) return MakeWeakMemberFunctor(weak_ptr<Menu>(this), command, CStringA(rest));
    if (head == TDesC8("Component") || head == TDesC8("NamedComponent")) {
        // For "Component:List:Reset" the rest is "List:Reset": the child List is found and asked
        // for its functor "Reset".
        const SplitResult child = Split(rest, ':');
        shared_ptr<Component> component =
            head == TDesC8("Component") ? FindChildComponent(child.head) : FindComponent(child.head);
        return component ? component->GetFunctor(child.tail) : Functor();
    }
    if (head == TDesC8("Generator")) return CallGenerator(rest);
    if (head == TDesC8("Frame")) return CallFrame(rest);
    matched = false;
    return Functor();
}

Functor Menu::PlainFunctor(const TDesC8& name) {
    using Plain = void (Menu::*)();
    static const std::pair<const char*, Plain> kPlain[] = {
        {"OnLeft", &Menu::OnLeftBorder},
        {"OnRight", &Menu::OnRightBorder},
        {"OnTop", &Menu::OnTopBorder},
        {"OnBottom", &Menu::OnBottomBorder},
        {"Relayout", &Menu::Relayout},
        {"ApplyStoredConfigurations", &Menu::ApplyStoredConfigurations},
        {"ResetOnBack", &Menu::ResetOnBack},
        {"TryToCreateInitialProvider", &Menu::TryToCreateInitialProvider},
        {"DisableRestoreInitialProvider", &Menu::DisableRestoreInitialProvider},
        {"DisableRtl", &Menu::DisableRtl},
    };
    // Compares the whole name, so these words match only without a colon or argument.
    for (const auto& [word, plain] : kPlain)
        if (name == TDesC8(word)) return MakeWeakMemberFunctor(weak_ptr<Menu>(this), plain);
    return Functor();
}

// Returns an empty function when there is no menu info, no script object or no script of that
// name, so the caller must test the result.
ProviderFunction Menu::GetFunction(const TDesC8& name) {
    ProviderFunction function;
    if (!m_MenuInfo || !m_Script) return function;
    if (shared_ptr<scripts::Script> script = scripts::FindScript(m_MenuInfo->m_Scripts, name))
        m_Script->MakeFunction(function, *script);
    return function;
}

bool Menu::GetStringId(const TDesC8& name, CStringA& value) {
    // Answered before the script variables, so a variable called MenuName can't replace the type
    // name. In GetInt the variables come first and can override IsParent.
    if (name == TDesC8("MenuName")) {
        value = CStringA(GetTypeName());
        return true;
    }
    if (m_Script && m_Script->m_Variables && m_Script->m_Variables->GetStringId(name, value)) return true;
    const NameParts parts = SplitName(name);
    if (GetMenuMemeber(*this, parts.split, value)) return true;
    if (parts.head == TDesC8("EditText")) {
        CString text;
        if (!GetEditText(parts.rest, text)) return false;
        value = CStringA::FromWide(text);
        return true;
    }
    if (parts.head == TDesC8("Parent"))
        if (shared_ptr<Menu> parent = GetParentMenu()) return parent->GetStringId(parts.rest, value);
    if (parts.head == TDesC8("MenuData") && m_MenuInfo && m_MenuInfo->m_MenuData.m_Provider)
        return m_MenuInfo->m_MenuData.m_Provider->GetStringId(parts.rest, value);
    if (parts.head == TDesC8("InitialData") && m_InitialData) return m_InitialData->GetStringId(parts.rest, value);
    return false;
}

bool Menu::GetString(const TDesC8& name, CString& value) {
    const NameParts parts = SplitName(name);
    if (GetMenuMemeber(*this, parts.split, value)) return true;
    if (parts.head == TDesC8("EditText")) return GetEditText(parts.rest, value);
    return false;
}

bool Menu::GetInt(const TDesC8& name, int32_t& value) {
    if (m_Script && m_Script->m_Variables && m_Script->m_Variables->GetInt(name, value)) return true;
    if (name == TDesC8("IsParent")) {
        // Tells whether this menu has a parent, not whether it is one.
        value = GetParentMenu() ? 1 : 0;
        return true;
    }
    const NameParts parts = SplitName(name);
    if (GetMenuMemeber(*this, parts.split, value)) return true;
    if (parts.head == TDesC8("MenuData") && m_MenuInfo && m_MenuInfo->m_MenuData.m_Provider)
        return m_MenuInfo->m_MenuData.m_Provider->GetInt(parts.rest, value);
    return false;
}

bool Menu::GetReal(const TDesC8& name, float& value) {
    if (m_Script && m_Script->m_Variables && m_Script->m_Variables->GetReal(name, value)) return true;
    const NameParts parts = SplitName(name);
    if (GetMenuMemeber(*this, parts.split, value)) return true;
    if (parts.head == TDesC8("MenuData") && m_MenuInfo && m_MenuInfo->m_MenuData.m_Provider)
        return m_MenuInfo->m_MenuData.m_Provider->GetReal(parts.rest, value);
    return false;
}

bool Menu::GetVec3(const TDesC8& name, TVec3<float>& value) {
    return GetMenuMemeber(*this, SplitName(name).split, value);
}

bool Menu::GetEditText(const TDesC8& name, CString& value) {
    if (!m_MenuInfo) return false;
    // The text is read from the label called "Value" inside the named frame. When either is
    // missing the call returns false and leaves the output untouched.
    shared_ptr<Frame> frame = SGConvert<Frame>(FindElementByName(shared_ptr<BaseSGElement>(m_MenuInfo), name));
    if (!frame) return false;
    shared_ptr<Label> label = SGConvert<Label>(FindElementByName(shared_ptr<BaseSGElement>(frame), "Value"));
    if (!label) return false;
    value = label->m_Text;
    return true;
}

// ---- Command functor targets ----

void Menu::StartTimer(const TDesC8& time, const TDesC8& call) {
    scripts::Timer timer;
    // The name is built from the call alone, so two timers for the same call share a name even
    // when their times differ.
    timer.m_Name = CStringA("After:") + call;
    timer.m_Call = CStringA(call);
    timer.m_Time = CStringA(time);
    timer.m_Once = 1;
    ScriptImpl::RunTimer(weak_ptr<ScriptImpl>(m_Script), timer);
}

void Menu::RunAfter(const CStringA& argument) {
    // Only the first colon splits, so the call keeps its own. "2:Script:Open" gives time "2" and
    // call "Script:Open".
    const SplitResult parts = Split(argument, ':');
    StartTimer(parts.head, parts.tail);
}

// Goes through a timer with time zero instead of running the call on the spot.
void Menu::RunDeferred(const CStringA& call) { StartTimer("0", call); }

void Menu::RunDelayed(const CStringA& reference) {
    // The reference is resolved when the command runs, not when its functor was made, so it sees
    // the data as it is at that moment. A reference that resolves to nothing is ignored.
    if (Functor functor = ResolveFunctorReference(reference, weak_ptr<DataSource>(static_cast<DataSource*>(&m_DataChain))))
        functor();
}

void Menu::RunScriptCommand(const CStringA& name) { ApplyScript(name); }
void Menu::RunConfigCommand(const CStringA& name) { ApplyConfig(name); }
void Menu::RunMenuCtrl(const CStringA& text) { ProcessMenuCtrl(text); }
void Menu::RunCheckBoxState(const CStringA& text) { SetCheckBoxState(text); }
void Menu::RunSetEdit(const CStringA& text) { SetEdit(text); }
void Menu::RunSetFocus(const CStringA& target) { SetFocusByName(target); }
void Menu::RunResetFocus(const CStringA& target) { ResetFocusByName(target); }
void Menu::RunClearFocus(const CStringA&) { ClearFocus(); }

void Menu::RunSaveConfig(const CStringA& argument) {
    // "Tab:Open:2" stores the script "Open:2" in slot "Tab".
    const SplitResult parts = Split(argument, ':');
    SaveConfiguration(parts.head, parts.tail);
}

void Menu::RunDeleteConfig(const CStringA& slot) { DeleteConfiguration(slot); }

void Menu::RunPlayAnimators(const CStringA& name) {
    if (!m_MenuInfo) return;
    AnimatorProcessor processor(AnimatorProcessor::kPlay, name);
    m_MenuInfo->Accept(processor);
}

void Menu::RunPlaybackAnimators(const CStringA& name) {
    if (!m_MenuInfo) return;
    AnimatorProcessor processor(AnimatorProcessor::kPlayBack, name);
    m_MenuInfo->Accept(processor);
}

void Menu::RunListCtrl(const CStringA& argument) {
    const SplitResult parts = Split(argument, ':');
    // The child is looked up on each run, so the command works on whichever component carries the
    // name then. A missing child or list does nothing.
    shared_ptr<Component> component = FindChildComponent(parts.head);
    if (!component) return;
    if (Functor functor = ListCtrlFunctor(component, parts.tail)) functor();
}

Functor Menu::ListCtrlFunctor(const shared_ptr<Component>& component, const TDesC8& name) {
    auto* list = FindService<ListCtrl>(component.get());
    return list ? list->GetFunctor(name) : Functor();
}

void Menu::RunArgs(const CStringA& argument) {
    if (m_InitialData && m_Script && m_Script->m_Variables) {
        // The initial values become the script variables before the arguments are added, so they
        // win over the defaults in the argument. With Mode 2 in the initial data,
        // "(Mode:1):(Size:3)" leaves Mode at 2 and adds Size 3.
        if (auto* initial = dynamic_cast<data_provider::AbsoluteDataProvider*>(m_InitialData.get()))
            std::swap(initial->m_Values, m_Script->m_Variables->m_Values);
        // Released whatever its type, so the swap happens once and a later Args command only adds
        // names still missing.
        m_InitialData.reset();
    }
    AddArgs(argument, false);
}

void Menu::RunArgsReplace(const CStringA& argument) { AddArgs(argument, true); }

void Menu::AddArgs(const TDesC8& argument, bool replace) {
    if (!m_Script || !m_Script->m_Variables) return;
    data_provider::AbsoluteDataProvider& variables = *m_Script->m_Variables;
    Tokenizer tokens(argument, ':');
    while (tokens.Next()) {
        // "(Mode:1)" loses its brackets and splits into the name Mode and the value "1", which is
        // stored as text.
        const SplitResult entry = Split(StripParens(tokens.Token()), ':');
        // Variables already present are kept unless replacing. If a name occurs twice in one
        // argument, the first value stays without replace and the last one with it.
        if (!replace && variables.Find(entry.head)) continue;
        variables.m_Values[CStringA(entry.head)] = variant(CStringA(entry.tail));
    }
}

void Menu::ResetOnBack() {
    if (m_MenuInfo) m_MenuInfo->m_OnBack = Functor();
}

void Menu::TryToCreateInitialProvider() {
    if (!m_InitialData) m_InitialData = make_shared<data_provider::AbsoluteDataProvider>();
}

// Clears only the stored text; a provider already in m_InitialData stays.
void Menu::DisableRestoreInitialProvider() { m_InitialDataText = CStringA(); }

void Menu::DisableRtl() { m_RtlDisabled = true; }

// ---- Scripts and configurations ----

bool Menu::ApplyConfig(const TDesC8& name) {
    TMLOG(LogInfo, "ApplyConfig: ", name);
    const bool applied = ApplyScript(name);
    // Layout follows only a script that was applied. This is what sets the Config command apart
    // from Script, which calls ApplyScript alone.
    if (applied) Relayout();
    return applied;
}

void Menu::SaveConfiguration(const TDesC8& slot, const TDesC8& script) {
    TMLOG(LogInfo, "Menu::SaveConfiguration: ", slot);
    // A slot holds one script, so saving to it again overwrites the earlier one. Nothing runs
    // until ApplyStoredConfigurations.
    m_StoredConfigurations[CStringA(slot)] = CStringA(script);
}

void Menu::DeleteConfiguration(const TDesC8& slot) {
    TMLOG(LogInfo, "Menu::DeleteConfiguration: ", slot);
    m_StoredConfigurations.erase(CStringA(slot));
}

void Menu::ApplyStoredConfigurations() {
    TMLOG(LogInfo, "Menu::ApplyStoredConfigurations");
    // From a copy: a script may save or delete configurations meanwhile.
    const Configurations stored = m_StoredConfigurations;
    for (const auto& [slot, script] : stored) {
        TMLOG(LogInfo, "Menu::ApplyStoredConfigurations::", script);
        // Calls ApplyScript rather than ApplyConfig, so there is no layout pass per slot; a caller
        // that needs one has to ask for Relayout afterwards.
        ApplyScript(script);
    }
}

void Menu::Relayout() {
    // Comes before the reloading test, so the mouse state is reset even when the layout is
    // skipped.
    ResetMouseState();
    if (IsReloading()) return;
    // While the layout root is alive the pass starts there and the menu's own box isn't used. The
    // lock keeps the root alive during the visit.
    if (shared_ptr<BaseSGElement> root = m_LayoutRoot.lock()) {
        LayouterVisitor layouter(TBox3D<float>(), 1);
        root->Accept(layouter);
        return;
    }
    if (!m_MenuInfo) return;
    // A sub-menu keeps the place its parent's layout gave it.
    LayouterVisitor layouter(m_LayoutBox, GetParentMenu() ? 1 : 0);
    m_MenuInfo->Accept(layouter);
}

// ---- Commands ----

Functor Menu::CallGenerator(const TDesC8& text) {
    const SplitResult parts = Split(text, ':');
    shared_ptr<BaseSGElement> element =
        m_MenuInfo ? FindElementByName(shared_ptr<BaseSGElement>(m_MenuInfo), parts.head) : nullptr;
    // The cast fails both for a missing element and for one of another type, and both are logged
    // as not found. Brackets let a command with colons travel whole: "Grid:(Select:3)" asks Grid
    // for "Select:3".
    if (auto* generator = dynamic_cast<Generator*>(element.get())) return generator->GetFunctor(StripParens(parts.tail));
    TMLOG(LogWarning, "Generator '", parts.head, "' not found. Command: ", text);
    return Functor();
}

Functor Menu::CallFrame(const TDesC8& text) {
    const SplitResult parts = Split(text, ':');
    shared_ptr<Frame> frame =
        m_MenuInfo ? SGConvert<Frame>(FindElementByName(shared_ptr<BaseSGElement>(m_MenuInfo), parts.head)) : nullptr;
    if (!frame) {
        TMLOG(LogWarning, "Frame: ", parts.head, " not found");
        return Functor();
    }
    // The click functor set on the frame takes precedence. If it is empty, "OnClick" is looked up
    // among the frame's scripts like other names.
    if (parts.tail == TDesC8("OnClick") && frame->m_OnClick) return frame->m_OnClick;
    Functor functor;
    m_Script->GetScriptFunctor(frame->m_Scripts, functor, parts.tail);
    return functor;
}

void Menu::ProcessMenuCtrl(const TDesC8& text) {
    const SplitResult parts = Split(text, ':');
    shared_ptr<Behavior> behavior =
        m_MenuInfo ? SGConvert<Behavior>(FindElementByName(shared_ptr<BaseSGElement>(m_MenuInfo), parts.head))
                   : nullptr;
    // A missing element and a control that turns the command down end in the same error message.
    if (behavior && PassToMenuCtrl(behavior, parts.tail)) return;
    TMLOG(LogError, "Can't process MenuCtrl: ", text);
}

void Menu::SetCheckBoxState(const TDesC8& text) {
    const SplitResult parts = Split(text, ':');
    // "Sound:1" names a box among this menu's controls, while "(Options:Sound):1" names the box
    // Sound in the component Options. The brackets keep the inner colon from being taken as the
    // one before the state.
    const SplitResult names = Split(StripParens(parts.head), ':');
    CheckBox* box = nullptr;
    // Declared outside the branch so that the component, and with it the plain box pointer, stays
    // alive to the end of the function.
    shared_ptr<Component> owner;
    if (names.tail.IsEmpty()) {
        if (m_Controls) box = FindCheckBox(*m_Controls, names.head);
    } else {
        owner = FindComponent(names.head);
        if (owner && owner->m_Controls) box = FindCheckBox(*owner->m_Controls, names.tail);
    }
    if (!box || !box->GetFrame()) return;
    // The two looks, on then off, are the children of the box's "State" layout.
    shared_ptr<BaseSGElement> root = FindElementByName(shared_ptr<BaseSGElement>(box->GetFrame()), "State");
    auto* group = dynamic_cast<Group*>(root.get());
    if (!group || group->m_Children.size() < 2 || !group->m_Children[0] || !group->m_Children[1]) return;
    // Only the exact text "1" means on; other text, including none, means off.
    const bool on = parts.tail == TDesC8("1");
    group->m_Children[0]->m_Enabled = on ? 1.0f : 0.0f;
    group->m_Children[1]->m_Enabled = on ? 0.0f : 1.0f;
    RelayoutInOwnBox(*root);
}

void Menu::SetEdit(const TDesC8& text) {
    // The argument nests to the right, with brackets optional at each level.
    // "(Keys:(NameBox:(2:20)))" unwraps to the keyboard Keys, the edit NameBox, flags 2 and length
    // 20, and "Keys:NameBox:2:20" gives the same.
    const SplitResult parts = Split(StripParens(text), ':');
    const TDesC8 keyboardName = StripParens(parts.head);
    shared_ptr<Behavior> keyboard =
        m_MenuInfo ? SGConvert<Behavior>(FindElementByName(shared_ptr<BaseSGElement>(m_MenuInfo), keyboardName))
                   : nullptr;
    if (!keyboard) return;
    weak_ptr<IEditor> editor(FindService<IEditor>(keyboard.get()));
    const SplitResult rest = Split(StripParens(parts.tail), ':');
    shared_ptr<Focusable> control = FindControl(StripParens(rest.head));
    auto* edit = dynamic_cast<Edit*>(control.get());
    IEditor* target = editor.get();
    if (!target || !edit) return;
    target->SetEditTarget(weak_ptr<IEditable>(static_cast<IEditable*>(edit)));
    // Without numbers the command only moves the keyboard to another edit and leaves its flags and
    // length alone. Each number may also be left out: ":20" sets just the length.
    if (rest.tail.IsEmpty()) return;
    const SplitResult numbers = Split(StripParens(rest.tail), ':');
    if (!numbers.head.IsEmpty()) edit->SetEditFlags(int32_t(ParseUInt(numbers.head, 10)));
    if (!numbers.tail.IsEmpty()) {
        const uint32_t length = ParseUInt(numbers.tail, 10);
        // Limits the length to the edit's cap, so 20 with a cap of 12 gives 12. A negative cap
        // must become 0 before the unsigned cast, or it would turn into a huge limit and let any
        // length through.
        edit->SetMaxLength(int32_t(std::min<uint32_t>(length, uint32_t(std::max(edit->GetLengthCap(), 0)))));
    }
}

void Menu::SetGeneratorContent(const TDesC8& element, const shared_ptr<SceneDataProvider>& provider,
                               bool relayout) {
    if (!m_MenuInfo) return;
    shared_ptr<BaseSGElement> found = FindElementByName(shared_ptr<BaseSGElement>(m_MenuInfo), element);
    auto* generator = dynamic_cast<Generator*>(found.get());
    if (!generator) return;
    // The item is made before anything is replaced, so if creation fails or the target is gone the
    // old content stays.
    shared_ptr<BaseSGElement> item = generator->CreateItem("Content", provider);
    if (!item) return;
    shared_ptr<BaseSGElement> target = generator->m_Target.lock();
    auto* group = dynamic_cast<Group*>(target.get());
    if (!group) return;
    // Replaces all children of the target with the single new item. The relayout below covers only
    // the target's own box, so a caller passing false must lay it out itself.
    group->m_Children.assign(1, item);
    if (relayout) RelayoutInOwnBox(*target);
}

}  // namespace mirel::tm
