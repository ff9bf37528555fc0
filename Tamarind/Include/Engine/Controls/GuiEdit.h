#pragma once
// The edit field: a frame of a menu's scene in which the user types one line
// of text into its "Value" label. tm::IEditable is the text-input face the
// application and the on-screen keyboard drive; tm::IEditor is the face of
// whatever drives an editable (the on-screen keyboard).
//
//     tm::shared_ptr<tm::Edit> name = tm::Edit::Create(controlEnvironment, focusEnvironment, services, frame);
//     name->SetMaxLength(20);
//     name->InsertText(tm::TDesCW(u"Bob"));   // runs OnTextChanged
//
// At most one edit is the application's text-input target at a time.
// Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Engine/Input/FocusMap.h"
#include "SceneGraph/Clickable.h"

#include <cstdint>
#include <map>
#include <string>

namespace mirel::tm {

class BaseSGElement;
class Frame;
class IControlEnvironment;
class IEditableEnvironment;
class IFocusEnvironment;
class Label;
class ScriptImpl;

// A selection: the caret and the caret plus the signed selection length.
struct EditRange {
    int32_t start = 0;
    int32_t end = 0;
};

class IEditable {
public:
    virtual ~IEditable() = default;
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    virtual CString GetText() = 0;
    // Makes the editable the application's text-input target.
    virtual void Activate() = 0;
    virtual bool IsActive() = 0;
    virtual void Deactivate() = 0;
    // A framework key code; Backspace is 8.
    virtual void KeyCommand(int32_t key) = 0;
    virtual void SetText(const CString& text) = 0;
    virtual void InsertText(const TDesCW& units) = 0;
    virtual void DeleteSelection() = 0;
    // True when it changed anything.
    virtual bool SetSelection(int32_t start, int32_t end) = 0;
    virtual EditRange GetSelection() = 0;
    // The value label's "Flags".
    virtual int32_t GetFlags() = 0;
    virtual int32_t GetReserved() { return 0; }
    virtual int32_t GetMaxLength() = 0;

private:
    mutable WeakSelfHolder m_WeakSelf;
};

class IEditor {
public:
    virtual ~IEditor() = default;
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    virtual void SetEditTarget(const weak_ptr<IEditable>& target) = 0;

private:
    mutable WeakSelfHolder m_WeakSelf;
};
// Service key of behaviours that drive an editable: TypeOf<IEditor*>().
TM_TYPE_NAME("class tm::IEditor", IEditor)

class Edit final : public Focusable, public IEditable, public IClickable {
public:
    using Hook = Function<void, shared_ptr<Edit>>;

    // The length cap: the maximum length never exceeds it.
    static constexpr int32_t kLengthCap = 0xFFFF;
    // Edit flags.
    enum : int32_t { kFitToWidth = 1, kDigitsOnly = 2, kNeverReveal = 4 };

    // Empty without a frame, without content or without a "Value" label.
    static shared_ptr<Edit> Create(IControlEnvironment* controlEnvironment,
                                   const weak_ptr<IFocusEnvironment>& focusEnvironment,
                                   const shared_ptr<IPermanentServiceProvider>& services,
                                   const shared_ptr<BaseSGElement>& node);
    // Releases the script runtime, lets go of the text input, hides both carets.
    ~Edit() override;

    using Focusable::GetWeakSelfHolder;

    // Focusable face. Focusing activates; losing the focus keeps it active.
    void OnFocusOn() override;
    void OnFocusOff() override;
    void OnResetFocusOn() override;
    void OnResetFocusOff() override;
    void OnClick() override;
    TVec3<float> GetCenter() override;
    TBox3D<float> GetBox() override;
    bool IsFocusable() override;

    EEventResult OnKeyDown(EKeyCode key) override { return DispatchKey(0, key); }
    EEventResult OnKeyUp(EKeyCode key) override { return DispatchKey(1, key); }
    EEventResult OnKeyPress(EKeyCode key) override { return DispatchKey(2, key); }

    // IEditable face. KeyCommand: Backspace and Delete remove the character
    // before and after the caret (or the selection), Left and Right move the
    // caret, Home (or Begin) and End put it at the start and the end; any
    // other code is typed. A character outside the BMP (two units) is never
    // split: those keys take it whole, and a low half that the maximum length
    // or the width refuses takes its high half back out.
    CString GetText() override;
    void Activate() override;
    bool IsActive() override;
    void Deactivate() override;
    void KeyCommand(int32_t key) override;
    void SetText(const CString& text) override;
    void InsertText(const TDesCW& units) override;
    void DeleteSelection() override;
    bool SetSelection(int32_t start, int32_t end) override;
    EditRange GetSelection() override;
    int32_t GetFlags() override;
    int32_t GetMaxLength() override { return m_MaxLength; }

    // IClickable face: a press activates an inactive edit (answering not
    // handled) and moves the caret of an active one.
    bool OnMouseDown(const TVec2<float>& point, int32_t button) override;
    bool OnMouseMove(const TVec2<float>&, int32_t) override { return true; }
    bool OnMouseUp(const TVec2<float>&, int32_t) override { return true; }
    bool OnMouseEnter() override { return false; }
    bool OnMouseExit() override { return false; }
    bool GetLocalPoint(const TVec2<float>& point, LocalPoint& local) override;

    // Bits kFitToWidth, kDigitsOnly, kNeverReveal; 1 when made.
    int32_t GetEditFlags() const { return m_EditFlags; }
    void SetEditFlags(int32_t flags) { m_EditFlags = flags; }
    // Capped at kLengthCap.
    void SetMaxLength(int32_t length);
    int32_t GetLengthCap() const { return m_LengthCap; }

    // The owner's hooks, called on the main thread with the edit: the
    // activation hook runs before a click or press activates; the input hook
    // after text was typed (the Backspace path skips it while the guard is not 0).
    void SetActivationHook(Hook hook) { m_ActivationHook = std::move(hook); }
    void SetInputHook(Hook hook) { m_InputHook = std::move(hook); }
    void SetInputHookGuard(int32_t guard) { m_InputHookGuard = guard; }

    const shared_ptr<Frame>& GetFrame() const { return m_Frame; }
    const shared_ptr<Label>& GetValueLabel() const { return m_Value; }
    const shared_ptr<Label>& GetHintLabel() const { return m_Hint; }

private:
    struct KeyHandlers {
        Functor handlers[3];
    };

    Edit(IControlEnvironment* controlEnvironment, const weak_ptr<IFocusEnvironment>& focusEnvironment);
    bool Init(const shared_ptr<BaseSGElement>& node, const shared_ptr<IPermanentServiceProvider>& services);
    void BindScripts();
    // Event 0 down, 1 up, 2 press.
    EEventResult DispatchKey(int32_t event, EKeyCode key);

    // Delete: the selection, else the character after the caret; the text
    // changed unless there was nothing to remove.
    void DeleteForward();
    void RefreshEmptyState();
    void TextChanged();
    void EndActivation();
    void RestartBlink();
    void Blink();
    void StartReveal();
    void EndReveal();
    void RunLayouter();
    void SetValueText(const std::u16string& text);
    ITimerManager* GetTimers() const;

    int32_t m_LengthCap = kLengthCap;
    IControlEnvironment* m_ControlEnvironment;
    weak_ptr<IFocusEnvironment> m_FocusEnvironment;
    weak_ptr<IEditableEnvironment> m_EditableEnvironment;
    shared_ptr<ScriptImpl> m_Script;
    shared_ptr<Frame> m_Frame;
    shared_ptr<Label> m_Value;
    shared_ptr<Label> m_Hint;
    shared_ptr<BaseSGElement> m_HasTextLook;
    shared_ptr<BaseSGElement> m_EmptyLook;
    int32_t m_MaxLength = kLengthCap;
    int32_t m_EditFlags = kFitToWidth;
    shared_ptr<CyclicTimer> m_BlinkTimer;
    shared_ptr<CyclicTimer> m_RevealTimer;
    Hook m_ActivationHook;
    Hook m_InputHook;
    int32_t m_InputHookGuard = 0;
    Functor m_OnFocusOn;
    Functor m_OnFocusOff;
    Functor m_OnResetFocusOn;
    Functor m_OnResetFocusOff;
    Functor m_OnActivate;
    Functor m_OnDeactivate;
    Functor m_OnTextChanged;
    Functor m_OnTextMaxLength;
    Functor m_OnTextEmpty;
    Functor m_OnTextNotEmpty;
    Functor m_OnMouseCursorChanged;
    Functor m_AnyKey[3];
    std::map<int32_t, KeyHandlers> m_KeyHandlers;
};

}  // namespace mirel::tm
