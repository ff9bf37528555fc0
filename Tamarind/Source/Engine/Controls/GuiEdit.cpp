/*
 * Implements an editable text field over a Frame with a Label named "Value". Focus or a click
 * activates it, which registers it with the control environment and starts the blinking caret.
 * Typed units and key commands then change the label's text. The text, caret and selection live in
 * that label, counted in UTF-16 units, and the selection is a signed count from the caret. Text is
 * replaced through SetValueText; changes made by typing or deleting end in TextChanged, which
 * updates the look and layout and runs the scripts. Methods that run scripts or hooks often hold a
 * reference to the edit meanwhile.
 */
#include "Engine/Controls/GuiEdit.h"

#include "Engine/App/GuiApplication.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Input/Keys.h"
#include "Engine/Script/ScriptImpl.h"
#include "Graphics/Font.h"
#include "Graphics/Label.h"
#include "Graphics/LayoutEngine.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Script.h"

#include <algorithm>

namespace mirel::tm {

namespace {

// The Unicode line separator; InsertText stores it in place of a carriage return.
constexpr char16_t kLineSeparator = 0x2028;
// The caret flips once per period, so a full on and off cycle takes one second.
constexpr uint32_t kBlinkPeriodMs = 500;
constexpr uint32_t kRevealPeriodMs = 1000;

void Run(const Functor& functor) {
    if (functor) functor();
}

std::u16string Units(const CString& text) { return std::u16string(text.Ptr(), size_t(text.Length())); }

// A character outside the BMP takes two units, high half first: U+1F600 is D83D DE00. The caret
// and the deletions must not split such a pair.
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The units of the character that ends at `caret` (2 for a pair outside the
// BMP, else 1); 0 at the start.
int32_t UnitsBefore(const CString& text, int32_t caret) {
    if (caret <= 0) return 0;
    const TDesCW units = text.Des();
    // Both halves have to match, so a stray half counts as one unit. The caret must not be past
    // the end of the text, which callers ensure by limiting it first.
    return caret >= 2 && IsLowSurrogate(units[caret - 1]) && IsHighSurrogate(units[caret - 2]) ? 2 : 1;
}

// The units of the character that starts at `caret`; 0 at the end.
int32_t UnitsAfter(const CString& text, int32_t caret) {
    const TDesCW units = text.Des();
    if (caret >= units.Length()) return 0;
    return caret + 1 < units.Length() && IsHighSurrogate(units[caret]) && IsLowSurrogate(units[caret + 1]) ? 2 : 1;
}

float RectWidth(const Label& label) { return label.m_Rect.max.x - label.m_Rect.min.x; }

// The width of the text in the label's font; 0 without a font. The layout
// tells texts apart by buffer: `measured` keeps the last one alive, so that a
// new text never reuses its address.
float MeasureWidth(const shared_ptr<ITextLayout>& layout, const std::u16string& text, CString& measured) {
    if (!layout) return 0.0f;
    measured = CString(text.data(), int32_t(text.size()));
    layout->SetText(measured);
    layout->SetSize(0, 0);
    return float(layout->GetSize().x);
}

}  // namespace

Edit::Edit(IControlEnvironment* controlEnvironment, const weak_ptr<IFocusEnvironment>& focusEnvironment)
    : m_ControlEnvironment(controlEnvironment), m_FocusEnvironment(focusEnvironment) {}

// Unlike Deactivate this runs no OnDeactivate script. The environment is told while the object is
// still whole, and the carets are switched off because the labels are shared and can outlive the
// edit.
Edit::~Edit() {
    m_Script.reset();
    if (IEditableEnvironment* environment = m_EditableEnvironment.get())
        environment->ReleaseEditable(static_cast<IEditable*>(this));
    if (m_Value) m_Value->m_CursorShown = 0;
    if (m_Hint) m_Hint->m_CursorShown = 0;
    m_BlinkTimer.reset();
    m_RevealTimer.reset();
}

shared_ptr<Edit> Edit::Create(IControlEnvironment* controlEnvironment,
                              const weak_ptr<IFocusEnvironment>& focusEnvironment,
                              const shared_ptr<IPermanentServiceProvider>& services,
                              const shared_ptr<BaseSGElement>& node) {
    if (!node) return nullptr;
    shared_ptr<Edit> edit(new Edit(controlEnvironment, focusEnvironment));
    if (!edit->Init(node, services)) return nullptr;
    return edit;
}

// Fails without a Frame, its content or a Label named "Value". The other methods use m_Value
// without a test because of this; the hint label and the two looks are optional.
bool Edit::Init(const shared_ptr<BaseSGElement>& node, const shared_ptr<IPermanentServiceProvider>& services) {
    m_Frame = SGConvert<Frame>(node);
    if (!m_Frame || !m_Frame->m_Content) return false;
    const std::vector<shared_ptr<BaseSGElement>>& looks = m_Frame->m_Content->m_Children;
    // The looks are told apart by position: the content's first child is shown while there is
    // text, the second while there is none.
    if (!looks.empty()) m_HasTextLook = looks[0];
    if (looks.size() >= 2) m_EmptyLook = looks[1];

    m_Value = SGConvert<Label>(FindElementByName(node, "Value"));
    if (!m_Value) return false;
    m_Value->m_CursorPosition = m_Value->m_Text.Length();
    m_Hint = SGConvert<Label>(FindElementByName(node, "HintText"));

    m_Frame->m_ControlObject = weak_ptr<IClickable>(static_cast<IClickable*>(this));
    m_Script = shared_ptr<ScriptImpl>(new ScriptImpl(m_Frame, services));
    // Must come before RefreshEmptyState, which runs OnTextEmpty or OnTextNotEmpty already during
    // creation and would find neither bound.
    BindScripts();
    RefreshEmptyState();
    return true;
}

void Edit::BindScripts() {
    const scripts::Scripts& frameScripts = m_Frame->m_Scripts;
    struct Named {
        Functor* target;
        const char* name;
    };
    const Named named[] = {{&m_OnFocusOn, "OnFocusOn"},
                           {&m_OnFocusOff, "OnFocusOff"},
                           {&m_OnResetFocusOn, "OnResetFocusOn"},
                           {&m_OnResetFocusOff, "OnResetFocusOff"},
                           {&m_OnActivate, "OnActivate"},
                           {&m_OnDeactivate, "OnDeactivate"},
                           {&m_OnTextChanged, "OnTextChanged"},
                           {&m_OnTextMaxLength, "OnTextMaxLength"},
                           {&m_OnTextEmpty, "OnTextEmpty"},
                           {&m_OnTextNotEmpty, "OnTextNotEmpty"},
                           {&m_OnMouseCursorChanged, "OnMouseCursorChanged"}};
    for (const Named& entry : named) m_Script->GetScriptFunctor(frameScripts, *entry.target, entry.name);

    // Second pass, for names that are not fixed: the "Keyboard" script and the key events.
    for (const shared_ptr<scripts::Script>& script : frameScripts) {
        if (!script) continue;
        const TDesC8 name = script->m_Name;
        if (name == TDesC8("Keyboard")) {
            // Hands this edit to the behaviour that one Modify names, when it
            // drives editables; scripts after it are not bound.
            if (script->m_Statements.size() == 1)
                if (auto* modify = dynamic_cast<scripts::Modify*>(script->m_Statements[0].get()))
                    if (const shared_ptr<Behavior> behavior = SGConvert<Behavior>(modify->m_ElementRef.lock()))
                        if (auto* editor = FindService<IEditor>(behavior.get()))
                            editor->SetEditTarget(weak_ptr<IEditable>(static_cast<IEditable*>(this)));
            break;
        }
        const KeyEventName key = ParseKeyEventName(name);
        // The kind indexes the handler arrays, so only 0 to 2 may pass.
        if (key.kind < 0 || key.kind > 2) continue;
        // Compared as unsigned, so a negative code lands in the any-key slot together with KeyAny
        // and the codes above it.
        Functor& target = uint32_t(key.code) >= uint32_t(KeyAny) ? m_AnyKey[key.kind]
                                                                 : m_KeyHandlers[int32_t(key.code)].handlers[key.kind];
        // MakeFunctor leaves a functor already set alone: the first script binds.
        m_Script->MakeFunctor(target, *script);
    }
}

EEventResult Edit::DispatchKey(int32_t event, EKeyCode key) {
    const auto entry = m_KeyHandlers.find(int32_t(key));
    if (entry != m_KeyHandlers.end()) {
        // A key with an entry is handled even if it has no script for this kind of event, and the
        // any-key handler is then not tried.
        Run(entry->second.handlers[event]);
        return EventHandled;
    }
    if (!m_AnyKey[event]) return EventNotHandled;
    m_AnyKey[event]();
    return EventHandled;
}

// ---- Focus ----

void Edit::OnFocusOn() {
    // The focus script runs first, and then the edit goes straight into text entry: gaining focus
    // is enough to activate it.
    Run(m_OnFocusOn);
    EndActivation();
}

void Edit::OnFocusOff() { Run(m_OnFocusOff); }

void Edit::OnResetFocusOn() {
    Run(m_OnResetFocusOn ? m_OnResetFocusOn : m_OnFocusOn);
    EndActivation();
}

void Edit::OnResetFocusOff() { Run(m_OnResetFocusOff ? m_OnResetFocusOff : m_OnFocusOff); }

void Edit::OnClick() {
    // The hook runs before the edit becomes active, as it also does in OnMouseDown.
    if (m_ActivationHook) m_ActivationHook(share<Edit>(this));
    EndActivation();
}

TVec3<float> Edit::GetCenter() {
    const TBox3D<float> box = GetBox();
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

TBox3D<float> Edit::GetBox() { return m_Frame ? m_Frame->GlobalBox : TBox3D<float>(); }
bool Edit::IsFocusable() { return m_Frame && IsFrameFocusable(*m_Frame); }

// ---- Activation ----

void Edit::Activate() {
    // Keeps the edit alive while the previous target's scripts run.
    const auto self = share<Edit>(this);
    if (m_ControlEnvironment)
        m_EditableEnvironment = m_ControlEnvironment->ActivateEditable(weak_ptr<IEditable>(static_cast<IEditable*>(this)));
    RestartBlink();
    Run(m_OnActivate);
}

bool Edit::IsActive() { return m_EditableEnvironment.get() != nullptr; }

void Edit::Deactivate() {
    const auto self = share<Edit>(this);
    // Runs first, so the script still finds the edit active; the release and the reset follow.
    Run(m_OnDeactivate);
    if (IEditableEnvironment* environment = m_EditableEnvironment.get())
        environment->ReleaseEditable(static_cast<IEditable*>(this));
    m_EditableEnvironment.reset();
    if (m_Value) m_Value->m_CursorShown = 0;
    if (m_Hint) m_Hint->m_CursorShown = 0;
    m_BlinkTimer.reset();
}

// Activates the edit and brings it into its starting state: nothing selected, the caret at the end
// and visible.
void Edit::EndActivation() {
    const auto self = share<Edit>(this);
    Activate();
    RefreshEmptyState();
    m_Value->m_SelectedCount = 0;
    // Set after the scripts of Activate and RefreshEmptyState, so the length is that of the text
    // as they left it.
    m_Value->m_CursorPosition = m_Value->m_Text.Length();
    m_Value->m_CursorShown = 1;
    // Activate has already started the timer, but its scripts ran since. Starting it again gives
    // the caret, just made visible, a full period before the first flip.
    RestartBlink();
    RunLayouter();
}

// Null when there is no script object, no services or no timer manager; the callers then start no
// timer.
ITimerManager* Edit::GetTimers() const {
    if (!m_Script || !m_Script->m_Services) return nullptr;
    return FindService<ITimerManager>(m_Script->m_Services.get());
}

void Edit::RestartBlink() {
    // Dropping the handle cancels the running timer, so at most one blink timer is kept and the
    // new period starts from zero.
    m_BlinkTimer.reset();
    if (ITimerManager* timers = GetTimers())
        m_BlinkTimer = timers->AddTimer(MakeWeakMemberFunctor(this, &Edit::Blink), kBlinkPeriodMs);
}

void Edit::Blink() {
    m_Value->m_CursorShown = m_Value->m_CursorShown ? 0 : 1;
    if (m_Hint) m_Hint->m_CursorShown = m_Hint->m_CursorShown ? 0 : 1;
}

// Lets a secure label show the last typed character for a second. Each new character drops the old
// timer first, so the second counts from the latest one.
void Edit::StartReveal() {
    m_Value->m_ShowLastCharacter = 1;
    m_RevealTimer.reset();
    if (ITimerManager* timers = GetTimers())
        m_RevealTimer = timers->AddTimer(MakeWeakMemberFunctor(this, &Edit::EndReveal), kRevealPeriodMs);
}

void Edit::EndReveal() {
    // One shot: dropping the handle cancels the timer.
    m_RevealTimer.reset();
    m_Value->m_ShowLastCharacter = 0;
    m_Value->m_MaskedText = CString();
}

// ---- Text ----

void Edit::RefreshEmptyState() {
    const bool hasText = !m_Value->m_Text.IsEmpty();
    if (m_HasTextLook) m_HasTextLook->m_Enabled = hasText ? 1.0f : 0.0f;
    if (m_EmptyLook) m_EmptyLook->m_Enabled = hasText ? 0.0f : 1.0f;
    Run(hasText ? m_OnTextNotEmpty : m_OnTextEmpty);
}

void Edit::RunLayouter() {
    LayouterVisitor layouter(m_Frame->LocalBox, 1);
    m_Frame->Accept(layouter);
}

void Edit::TextChanged() {
    // The look and the layout are brought up to date before OnTextChanged, so the script works on
    // the finished state.
    RefreshEmptyState();
    RunLayouter();
    Run(m_OnTextChanged);
    // The length is read after OnTextChanged and so includes what that script did. With a limit of
    // 5, typing the fifth unit already reports the limit.
    if (m_Value->m_Text.Length() >= m_MaxLength) Run(m_OnTextMaxLength);
}

void Edit::SetValueText(const std::u16string& text) {
    // A new buffer: the label's layout notices the change by buffer identity.
    m_Value->m_Text = CString(text.data(), int32_t(text.size()));
}

CString Edit::GetText() { return m_Value->m_Text; }

// Only later insertions are held to the new limit; text that is already longer is not cut. The
// limit counts UTF-16 units, so a character outside the BMP uses two.
void Edit::SetMaxLength(int32_t length) { m_MaxLength = std::min(length, m_LengthCap); }

// Inserts one unit at a time, so a long input is kept up to the unit that no longer fits and the
// rest is dropped. Scripts and hooks run once at the end for the whole input, apart from
// OnTextMaxLength, which a refusal runs at once.
void Edit::InsertText(const TDesCW& units) {
    const auto self = share<Edit>(this);
    Label& label = *m_Value;
    // SetSelection stores positions unchecked, so the caret is brought into 0..length before it is
    // used as an index.
    if (label.m_CursorPosition > label.m_Text.Length()) label.m_CursorPosition = label.m_Text.Length();
    label.m_CursorPosition = std::max(label.m_CursorPosition, 0);

    // A label whose box has no width is not tested; otherwise nothing could be typed into it.
    const bool fitToWidth = (m_EditFlags & kFitToWidth) && RectWidth(label) > 0.0f;
    shared_ptr<ITextLayout> measure;
    CString measured;
    bool measureMade = false;
    int32_t inserted = 0;
    bool selectionDeleted = false;
    bool halfRemoved = false;
    // A refused low surrogate takes its high half back out (typed a unit at a
    // time, it may have come in an earlier call): no half character stays.
    const auto refuse = [&](char16_t unit) {
        // With a limit of 5 and 4 units in the text, D83D DE00 stores its first half as the fifth
        // unit; the second is refused and the first is taken out, which leaves 4.
        if (IsLowSurrogate(unit) && label.m_CursorPosition > 0 &&
            IsHighSurrogate(label.m_Text.Des()[label.m_CursorPosition - 1])) {
            std::u16string text = Units(label.m_Text);
            text.erase(size_t(label.m_CursorPosition - 1), 1);
            SetValueText(text);
            --label.m_CursorPosition;
            // Stays at zero when the high half came in an earlier call. halfRemoved then makes
            // sure the change is still reported.
            if (inserted > 0) --inserted;
            halfRemoved = true;
        }
        Run(m_OnTextMaxLength);
    };
    for (int32_t i = 0; i < units.Length(); ++i) {
        const char16_t unit = units[i];
        // Tested before the selection is touched, so a rejected character does not delete the
        // selected text.
        if ((m_EditFlags & kDigitsOnly) && (unit < u'0' || unit > u'9')) continue;
        // Goes before the length test so that typing over a selection works in a full field: 5 of
        // 5 units with 2 selected become 3, and the new unit makes 4. DeleteSelection clears the
        // count, so this happens for the first accepted unit only.
        if (label.m_SelectedCount != 0) {
            DeleteSelection();
            selectionDeleted = true;
        }
        if (label.m_Text.Length() >= m_MaxLength) {
            refuse(unit);
            break;
        }
        std::u16string text = Units(label.m_Text);
        // Read after DeleteSelection, which can move the caret.
        const size_t at = size_t(label.m_CursorPosition);
        text.insert(at, 1, unit == 13 ? kLineSeparator : unit);
        if (fitToWidth) {
            // The layout is made once, when first needed; measureMade also remembers an attempt
            // that gave none, for which the width is 0 and every text fits.
            if (!measureMade && label.m_Font) measure = label.m_Font->CreateLayout();
            measureMade = true;
            // The candidate text is measured before it is stored, so a refusal leaves the label as
            // it was. Text exactly as wide as the label is still accepted.
            if (RectWidth(label) < MeasureWidth(measure, text, measured)) {
                refuse(unit);
                break;
            }
        }
        SetValueText(text);
        ++label.m_CursorPosition;
        ++inserted;
    }
    // Nothing changed, for instance when each unit was filtered out, so neither the hook nor the
    // change scripts run.
    if (inserted == 0 && !selectionDeleted && !halfRemoved) return;

    // Only a character typed at the very end is shown for a moment, since only the last one can be
    // revealed.
    if (inserted > 0 && !(m_EditFlags & kNeverReveal) && (label.m_Flags & TextFlags::Secure) &&
        label.m_CursorPosition == label.m_Text.Length())
        StartReveal();
    if (m_InputHook) m_InputHook(self);
    TextChanged();
}

// Only changes the label; callers must report the change through TextChanged. The count is signed:
// caret 2 with count 3 removes units 2 to 4 and keeps the caret, while caret 5 with count -2
// removes 3 and 4 and moves the caret to 3.
void Edit::DeleteSelection() {
    Label& label = *m_Value;
    const int32_t length = label.m_Text.Length();
    const int32_t caret = std::clamp(label.m_CursorPosition, 0, length);
    const int32_t count = label.m_SelectedCount;
    label.m_SelectedCount = 0;
    if (count == 0) return;
    int32_t from = caret;
    int32_t to = caret;
    if (count > 0) {
        // Summed in 64 bits because the count is not checked when it is set; in 32 bits a large
        // one could overflow before the limit applies.
        to = int32_t(std::min<int64_t>(int64_t(caret) + count, length));
    } else {
        from = int32_t(std::max<int64_t>(int64_t(caret) + count, 0));
        label.m_CursorPosition = from;
    }
    if (to <= from) return;
    std::u16string text = Units(label.m_Text);
    text.erase(size_t(from), size_t(to - from));
    SetValueText(text);
}

// An end before the start gives a negative count: (5, 2) is stored as caret 5 and count -3.
// Returns false if nothing changes. Neither value is checked against the text, so the code that
// uses them limits them.
bool Edit::SetSelection(int32_t start, int32_t end) {
    Label& label = *m_Value;
    if (start == label.m_CursorPosition && end - start == label.m_SelectedCount) return false;
    label.m_CursorPosition = start;
    label.m_SelectedCount = end - start;
    return true;
}

EditRange Edit::GetSelection() {
    return {m_Value->m_CursorPosition, m_Value->m_CursorPosition + m_Value->m_SelectedCount};
}

int32_t Edit::GetFlags() { return int32_t(m_Value->m_Flags); }

// Handles the editing keys; any other code is taken as a character and goes to InsertText. Moving
// the caret changes no text and so runs neither the hook nor TextChanged.
void Edit::KeyCommand(int32_t key) {
    const auto self = share<Edit>(this);
    Label& label = *m_Value;
    const int32_t length = label.m_Text.Length();
    switch (key) {
        case KeyBackspace:
            if (label.m_SelectedCount != 0) {
                DeleteSelection();
            } else {
                const int32_t caret = std::min(label.m_CursorPosition, length);
                // A character outside the BMP goes whole.
                if (const int32_t count = UnitsBefore(label.m_Text, caret); count > 0) {
                    std::u16string text = Units(label.m_Text);
                    text.erase(size_t(caret - count), size_t(count));
                    SetValueText(text);
                    label.m_CursorPosition = caret - count;
                }
            }
            // A nonzero m_InputHookGuard holds the hook back, while TextChanged still runs.
            if (m_InputHook && m_InputHookGuard == 0) m_InputHook(self);
            TextChanged();
            return;
        case KeyLeft: {
            label.m_SelectedCount = 0;
            const int32_t caret = std::clamp(label.m_CursorPosition, 0, length);
            // Steps over a whole character: from the end of "a" followed by U+1F600 the caret goes
            // from 3 to 1. At the start UnitsBefore gives 0 and the caret stays.
            label.m_CursorPosition = caret - UnitsBefore(label.m_Text, caret);
            return;
        }
        case KeyRight: {
            label.m_SelectedCount = 0;
            const int32_t caret = std::clamp(label.m_CursorPosition, 0, length);
            label.m_CursorPosition = caret + UnitsAfter(label.m_Text, caret);
            return;
        }
        case KeyHome:
        case KeyBegin:
            label.m_SelectedCount = 0;
            label.m_CursorPosition = 0;
            return;
        case KeyEnd:
            label.m_SelectedCount = 0;
            label.m_CursorPosition = length;
            return;
        case KeyDelete:
            DeleteForward();
            return;
        default: {
            // One UTF-16 unit per call, so a character outside the BMP arrives as two calls; the
            // handling of refused halves in InsertText relies on finding the first in the text.
            const char16_t unit = char16_t(uint32_t(key) & 0xFFFF);
            InsertText(TDesCW(&unit, 1));
        }
    }
}

void Edit::DeleteForward() {
    const auto self = share<Edit>(this);
    Label& label = *m_Value;
    if (label.m_SelectedCount != 0) {
        DeleteSelection();
    } else {
        const int32_t caret = std::clamp(label.m_CursorPosition, 0, label.m_Text.Length());
        // A character outside the BMP goes whole.
        const int32_t count = UnitsAfter(label.m_Text, caret);
        // At the end of the text there is nothing to remove, and returning here keeps the hook and
        // the change scripts from running.
        if (count == 0) return;
        std::u16string text = Units(label.m_Text);
        text.erase(size_t(caret), size_t(count));
        SetValueText(text);
        label.m_CursorPosition = caret;
    }
    if (m_InputHook && m_InputHookGuard == 0) m_InputHook(self);
    TextChanged();
}

// Replaces the whole text without running m_InputHook or OnTextChanged; only the empty-state
// scripts and, on a refusal, OnTextMaxLength run. A refused text leaves the old one, its caret and
// its selection in place.
void Edit::SetText(const CString& text) {
    const auto self = share<Edit>(this);
    Label& label = *m_Value;
    bool refused = false;
    if (m_EditFlags & kFitToWidth) {
        const shared_ptr<ITextLayout> measure = label.m_Font ? label.m_Font->CreateLayout() : nullptr;
        CString measured;
        refused = !(RectWidth(label) > MeasureWidth(measure, Units(text), measured));
    }
    if (refused) {
        Run(m_OnTextMaxLength);
    } else {
        // Copied through Units instead of assigned, so that the label gets a new buffer and its
        // layout notices the change.
        SetValueText(Units(text));
        label.m_CursorPosition = label.m_Text.Length();
        label.m_SelectedCount = 0;
    }
    RefreshEmptyState();
    RunLayouter();
}

// ---- Pointer ----

bool Edit::OnMouseDown(const TVec2<float>& point, int32_t button) {
    if (button != 1) return true;
    const auto self = share<Edit>(this);
    if (IFocusEnvironment* focus = m_FocusEnvironment.get(); focus && IsFocusable())
        focus->ResetFocus(share<Focusable>(this));
    // The press that activates the edit does not place the caret, which EndActivation puts at the
    // end. Only a press on an edit that is already active goes on to the hit test.
    if (!IsActive()) {
        if (m_ActivationHook) m_ActivationHook(self);
        EndActivation();
        return false;
    }
    Label& label = *m_Value;
    const shared_ptr<ITextLayout> layout = label.GetLayout();
    if (!layout) return true;
    // The layout is asked in coordinates relative to the frame's minimum corner, so the global
    // point is shifted first.
    const TVec2<float> local{point.x - m_Frame->GlobalBox.min.x, point.y - m_Frame->GlobalBox.min.y};
    // The layout counts characters: kept within the text's units.
    const int32_t index = std::min(layout->HitTest(local), label.m_Text.Length());
    // Nothing runs for a negative index or for a press where the caret already stands. With a
    // selection the same spot still counts, because the press has to clear it.
    if (index < 0 || (index == label.m_CursorPosition && label.m_SelectedCount == 0)) return true;
    label.m_CursorPosition = index;
    label.m_SelectedCount = 0;
    Run(m_OnMouseCursorChanged);
    // Looked up again after the script, which may have deactivated the edit; the environment hears
    // of the move only if the edit is still registered.
    if (IEditableEnvironment* environment = m_EditableEnvironment.get())
        environment->OnCaretMoved(static_cast<IEditable*>(this));
    return true;
}

bool Edit::GetLocalPoint(const TVec2<float>& point, LocalPoint& local) {
    if (!m_Frame) return false;
    const TBox3D<float>& box = m_Frame->GlobalBox;
    local.x = point.x - box.min.x;
    local.y = point.y - box.min.y;
    // Edges count as inside. x and y are already written for a point outside, and inside is never
    // cleared here, so the caller has to start it at zero.
    if (point.x < box.min.x || point.x > box.max.x || point.y < box.min.y || point.y > box.max.y) return false;
    local.inside = 1;
    return true;
}

}  // namespace mirel::tm
