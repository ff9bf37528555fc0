#pragma once
// zemo::InputTranslator: what the host's window procedure does with keyboard,
// mouse and wheel events, over neutral events the host fills from its window
// system (X11 keysyms and button numbers). Keys go through the platform key
// map to the application's key filter, the key repeater and the application;
// typed text to the current text-input target; pointer events to the
// application and the menu stack while mouse mode is on.
//
//     zemo::InputTranslator input(callbacks);
//     input.SetApplication(app);                        // null while there is none
//     input.OnKeyDown({XK_Down, false, ""});            // from a KeyPress of the top-level window
//     input.OnPointer({zemo::PointerInput::kPress, 10, 20, 1, 0});   // from the render child
//
// Exceptions of the receivers pass to the caller. Main thread only.

#include "Core/Referenced.h"
#include "Core/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

namespace mirel::zemo {

class ZEMO;

struct KeyInput {
    uint32_t Keysym = 0;      // the key's level-0 keysym
    bool AutoRepeat = false;  // the window system marked it as a repeat
    std::string Text;         // UTF-8 typed with it (the input method's text); key-down only
};

struct PointerInput {
    // kEnter and kLeave: the pointer crossed into or out of the render window.
    enum Kind { kMotion, kPress, kRelease, kEnter, kLeave };
    // X11's state bits (ShiftMask, ControlMask, Button1Mask ... Button3Mask).
    static constexpr uint32_t kShiftMask = 1u << 0;
    static constexpr uint32_t kControlMask = 1u << 2;
    static constexpr uint32_t kButton1Mask = 1u << 8;
    static constexpr uint32_t kButton2Mask = 1u << 9;
    static constexpr uint32_t kButton3Mask = 1u << 10;

    Kind Type = kMotion;
    int32_t X = 0;  // pixels of the render window's client area
    int32_t Y = 0;
    uint32_t Button = 0;  // X11 button: 1 left, 2 middle, 3 right, 4 and 5 the wheel
    uint32_t State = 0;   // X11 state bits before the event
    bool InRenderWindow = true;
};

class InputTranslator {
public:
    struct HostCallbacks {
        // F5; empty: the application's Reload.
        std::function<void()> Reload;
        // F11.
        std::function<void()> ToggleFullScreen;
        // Mouse mode switched: show (true) or hide the cursor.
        std::function<void(bool shown)> ShowCursor;
        // The pointer in render-window pixels (XQueryPointer); false when unknown.
        std::function<bool(tm::TVec2<float>& position)> PointerPosition;
    };

    explicit InputTranslator(HostCallbacks callbacks);
    // Uninstalls its pointer query.
    ~InputTranslator();
    InputTranslator(const InputTranslator&) = delete;
    InputTranslator& operator=(const InputTranslator&) = delete;

    // The current application (held weakly; null: none); gives it the
    // "HideMouseCursor" functor when it has none yet.
    void SetApplication(ZEMO* application);

    // ---- Keyboard (events of the top-level window); each leaves mouse mode ----
    // A key already held is a repeat: only F5 and F11 act on it (and its text).
    // A key whose text goes to the current text field acts as text only, and
    // Left, Right, Home, End and Delete edit in that field: their down and up
    // reach no key handler.
    void OnKeyDown(const KeyInput& input);
    // Key-ups of Tab and grave are dropped.
    void OnKeyUp(uint32_t keysym);
    // The window lost the keyboard: the held keys go up.
    void OnFocusOut();

    // ---- Pointer (events of the render child; the wheel's buttons 4 and 5 are ±120) ----
    // The first pointer event after a key only switches mouse mode on, but for
    // the first move after the pointer entered the window, which is delivered.
    // Leaving the window, the top menu forgets what the pointer was over.
    void OnPointer(const PointerInput& input);
    // One Up (delta > 0) or Down key press per 120 of travel; needs mouse mode.
    void OnWheel(int32_t delta);

    // Leaves mouse mode ("HideMouseCursor").
    void HideMouseCursor();
    bool IsMouseMode() const noexcept { return m_MouseMode; }
    // The pointer in render-window pixels; none outside mouse mode.
    bool QueryPointer(tm::TVec2<float>& position) const;
    // Makes QueryPointer the menus' pointer query (tm::Menu::SetPointerQuery).
    void InstallPointerQuery();

private:
    void SetMouseMode(bool on);
    void KeyUp(uint32_t virtualKey);

    HostCallbacks m_Callbacks;
    tm::weak_ptr<ZEMO> m_Application;
    std::unordered_set<uint32_t> m_HeldKeys;  // virtual keys down
    std::unordered_set<uint32_t> m_TextKeys;  // virtual keys down that went to a text field
    bool m_MouseMode = false;
    // The pointer entered the render window and has not moved since.
    bool m_Arriving = false;
    // Lets the application's hide-cursor functor outlive this translator.
    std::shared_ptr<InputTranslator*> m_Self;
};

}  // namespace mirel::zemo
