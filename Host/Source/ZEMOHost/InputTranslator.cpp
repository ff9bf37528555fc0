#include "ZEMOHost/InputTranslator.h"

#include "Core/Functor.h"
#include "Core/String.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Input/KeyAliases.h"
#include "Engine/Input/KeyRepeater.h"
#include "Engine/Input/Keys.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuStack.h"
#include "Graphics/Renderer.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "ZEMOHost/KeyTable.h"

#include <X11/X.h>
#include <cstdlib>
#include <utility>

namespace mirel::zemo {

static_assert(PointerInput::kShiftMask == ShiftMask && PointerInput::kControlMask == ControlMask);
static_assert(PointerInput::kButton1Mask == Button1Mask && PointerInput::kButton2Mask == Button2Mask &&
              PointerInput::kButton3Mask == Button3Mask);

namespace {

constexpr uint32_t kVkTab = 0x09;
constexpr uint32_t kVkF5 = 0x74;
constexpr uint32_t kVkF11 = 0x7A;
constexpr uint32_t kVkOem3 = 0xC0;  // the key left of 1
constexpr int32_t kWheelStep = 120;

// The translator whose QueryPointer the menus' pointer query asks.
InputTranslator* g_PointerQueryOwner = nullptr;

bool QueryInstalledPointer(tm::TVec2<float>& position) {
    return g_PointerQueryOwner && g_PointerQueryOwner->QueryPointer(position);
}

// X11 button to the application's button number (left 1, right 2, middle 4); 0 for the others.
int32_t ButtonNumber(uint32_t button) {
    switch (button) {
        case Button1: return 1;
        case Button3: return 2;
        case Button2: return 4;
        default: return 0;
    }
}

// The button and modifier word of a move.
int32_t MoveWord(uint32_t state) {
    int32_t word = 0;
    if (state & Button1Mask) word |= 1;
    if (state & Button3Mask) word |= 2;
    if (state & Button2Mask) word |= 4;
    if (state & ControlMask) word |= 8;
    if (state & ShiftMask) word |= 16;
    return word;
}

// The UTF-16 units of typed UTF-8 text without the control characters, which
// are keys, not text; X also types DEL (0x7F) for the Delete key, which
// Windows never does.
std::u16string PrintableUnits(const std::string& text) {
    std::u16string units;
    if (text.empty()) return units;
    const tm::CString wide = tm::CString::FromUtf8(tm::TDesC8(text.data(), int32_t(text.size())));
    const tm::TDesCW all = wide.Des();
    for (int32_t i = 0; i < all.Length(); ++i)
        if (all[i] >= 0x20 && all[i] != 0x7F) units.push_back(all[i]);
    return units;
}

// The edit command of a key that edits within a text field: the caret keys
// and Delete, by virtual key; 0 for any other key.
int32_t EditingKey(uint32_t virtualKey) {
    switch (virtualKey) {
        case 0x23: return tm::KeyEnd;     // VK_END
        case 0x24: return tm::KeyHome;    // VK_HOME
        case 0x25: return tm::KeyLeft;    // VK_LEFT
        case 0x27: return tm::KeyRight;   // VK_RIGHT
        case 0x2E: return tm::KeyDelete;  // VK_DELETE
        default: return 0;
    }
}

// Render-window pixels to the scene's logical units with the renderer's last
// sizes; false while the viewport has a zero side (a minimised window).
bool ToLogical(ZEMO& application, const tm::TVec2<float>& pixels, tm::TVec2<float>& logical) {
    const tm::shared_ptr<tm::Renderer> renderer = application.GetRenderer();
    if (!renderer) return false;
    const tm::Renderer::ViewportRecord viewport = renderer->GetViewportRecord();
    if (viewport.PixelWidth <= 0 || viewport.PixelHeight <= 0) return false;
    logical.x = pixels.x * float(viewport.LogicalWidth) / float(viewport.PixelWidth);
    logical.y = pixels.y * float(viewport.LogicalHeight) / float(viewport.PixelHeight);
    return true;
}

}  // namespace

InputTranslator::InputTranslator(HostCallbacks callbacks)
    : m_Callbacks(std::move(callbacks)), m_Self(std::make_shared<InputTranslator*>(this)) {}

InputTranslator::~InputTranslator() {
    if (g_PointerQueryOwner == this) {
        g_PointerQueryOwner = nullptr;
        tm::Menu::SetPointerQuery(nullptr);
    }
}

void InputTranslator::SetApplication(ZEMO* application) {
    m_Application = tm::weak_ptr<ZEMO>(application);
    if (!application) return;
    const std::weak_ptr<InputTranslator*> self = m_Self;
    application->SetHideMouseCursorFunctor(tm::MakeStaticFunctor([self] {
        if (const std::shared_ptr<InputTranslator*> translator = self.lock()) (*translator)->HideMouseCursor();
    }));
}

void InputTranslator::SetMouseMode(bool on) {
    if (!on) m_Arriving = false;
    if (m_MouseMode == on) return;
    m_MouseMode = on;
    if (m_Callbacks.ShowCursor) m_Callbacks.ShowCursor(on);
}

void InputTranslator::HideMouseCursor() { SetMouseMode(false); }

bool InputTranslator::QueryPointer(tm::TVec2<float>& position) const {
    return m_MouseMode && m_Callbacks.PointerPosition && m_Callbacks.PointerPosition(position);
}

void InputTranslator::InstallPointerQuery() {
    g_PointerQueryOwner = this;
    tm::Menu::SetPointerQuery(&QueryInstalledPointer);
}

// ---- Keyboard ----

void InputTranslator::OnKeyDown(const KeyInput& input) {
    const uint32_t virtualKey = VirtualKeyFromKeysym(input.Keysym);
    // Windows' "previous key state" bit: the window system's repeat flag, or
    // a key-down of a key that never went up.
    const bool repeat = input.AutoRepeat || (virtualKey != 0 && m_HeldKeys.count(virtualKey) != 0);
    if (virtualKey != 0) m_HeldKeys.insert(virtualKey);

    const tm::shared_ptr<ZEMO> application = m_Application.lock();
    if (!application) return;
    SetMouseMode(false);

    tm::IEditable* const field = application->GetEditTarget().get();
    // The caret keys and Delete edit in the current text field, repeats
    // included, and reach no key handler: Left must not leave the field, nor
    // Home open the main menu.
    if (const int32_t command = EditingKey(virtualKey); command != 0 && field) {
        m_TextKeys.insert(virtualKey);
        field->KeyCommand(command);
        return;
    }
    const std::u16string typed = PrintableUnits(input.Text);
    // A key that types into the current text field is text alone: "-" in a
    // name must not turn the volume down, nor a digit switch the channel.
    const bool typing = !typed.empty() && field;
    if (typing && virtualKey != 0) m_TextKeys.insert(virtualKey);
    if (virtualKey != 0 && !typing) {
        const tm::EKeyCode code = tm::TranslatePlatformKey(virtualKey);
        if (!repeat && application->FilterKey(code)) {
            if (const tm::shared_ptr<tm::KeyRepeater>& repeater = application->GetKeyRepeater())
                repeater->OnKeyDown(code);
            application->OnKeyPress(code);
        }
        // Every key-down, repeats and filtered keys included.
        if (virtualKey == kVkF5) {
            if (m_Callbacks.Reload)
                m_Callbacks.Reload();
            else
                application->Reload();
        } else if (virtualKey == kVkF11 && m_Callbacks.ToggleFullScreen) {
            m_Callbacks.ToggleFullScreen();
        }
    }

    for (const char16_t unit : typed) application->OnChar(unit);
}

void InputTranslator::OnKeyUp(uint32_t keysym) {
    const uint32_t virtualKey = VirtualKeyFromKeysym(keysym);
    if (virtualKey == 0) {
        if (m_Application.lock()) SetMouseMode(false);
        return;
    }
    KeyUp(virtualKey);
}

void InputTranslator::KeyUp(uint32_t virtualKey) {
    m_HeldKeys.erase(virtualKey);
    // Its down went to the text field as text: its up is no key either.
    const bool typed = m_TextKeys.erase(virtualKey) != 0;
    const tm::shared_ptr<ZEMO> application = m_Application.lock();
    if (!application) return;
    SetMouseMode(false);
    if (typed) return;
    if (virtualKey == kVkTab || virtualKey == kVkOem3) return;
    const tm::EKeyCode code = tm::TranslatePlatformKey(virtualKey);
    if (!application->FilterKey(code)) return;
    if (const tm::shared_ptr<tm::KeyRepeater>& repeater = application->GetKeyRepeater()) repeater->OnKeyUp(code);
}

void InputTranslator::OnFocusOut() {
    const std::unordered_set<uint32_t> held = std::move(m_HeldKeys);
    m_HeldKeys.clear();
    for (const uint32_t virtualKey : held) KeyUp(virtualKey);
}

// ---- Pointer ----

void InputTranslator::OnPointer(const PointerInput& input) {
    if (input.Button == Button4 || input.Button == Button5) {
        // One wheel notch per press; the release has no Windows counterpart.
        if (input.Type == PointerInput::kPress) OnWheel(input.Button == Button4 ? kWheelStep : -kWheelStep);
        return;
    }
    const tm::shared_ptr<ZEMO> application = m_Application.lock();
    if (input.Type == PointerInput::kEnter) {
        m_Arriving = true;
        return;
    }
    if (input.Type == PointerInput::kLeave) {
        m_Arriving = false;
        if (application && application->GetMenuStack()) application->GetMenuStack()->OnMouseLeave();
        return;
    }
    const int32_t button = ButtonNumber(input.Button);
    // Extra buttons are left to the window system, like double clicks on Windows.
    if (input.Type != PointerInput::kMotion && button == 0) return;

    // The first move after the pointer came into the window is the viewer's
    // own, wherever mouse mode stood: it acts (a jump straight onto a row
    // focuses the row), where a first move under a pointer left still would
    // only switch mouse mode on.
    const bool arrived = input.Type == PointerInput::kMotion && m_Arriving && input.InRenderWindow;
    if (input.Type == PointerInput::kMotion) m_Arriving = false;
    if (arrived && application) SetMouseMode(true);
    const bool deliver = m_MouseMode && input.InRenderWindow && application;
    // After a middle release mouse mode is whether it came from the render window.
    const bool middleRelease = input.Type == PointerInput::kRelease && button == 4;
    if (!deliver) {
        // The first pointer event after a key only switches to mouse mode.
        SetMouseMode(middleRelease ? input.InRenderWindow : true);
        return;
    }

    const tm::TVec2<float> pixels{float(input.X), float(input.Y)};
    const bool stackEvents = application->GetSettings() && application->GetSettings()->EnableMouseEvents != 0 &&
                             application->GetMenuStack();
    tm::TVec2<float> logical;
    switch (input.Type) {
        case PointerInput::kMotion:
            if (stackEvents && ToLogical(*application, pixels, logical))
                application->GetMenuStack()->OnMouseMove(logical, MoveWord(input.State));
            break;
        case PointerInput::kPress: {
            int32_t buttons = button;
            if (button == 4 && (input.State & ControlMask)) buttons |= 8;
            application->OnMouseDown(pixels, buttons);
            break;
        }
        case PointerInput::kRelease:
            if (stackEvents && ToLogical(*application, pixels, logical))
                application->GetMenuStack()->OnMouseUp(logical, button);
            break;
        case PointerInput::kEnter:
        case PointerInput::kLeave:
            break;  // the crossings went above
    }
    if (middleRelease) SetMouseMode(input.InRenderWindow);
}

void InputTranslator::OnWheel(int32_t delta) {
    const tm::shared_ptr<ZEMO> application = m_Application.lock();
    if (!m_MouseMode || !application) {
        SetMouseMode(true);
        return;
    }
    const tm::shared_ptr<tm::KeyRepeater>& repeater = application->GetKeyRepeater();
    if (!repeater) return;
    const tm::EKeyCode key = delta > 0 ? tm::KeyUp : tm::KeyDown;
    for (int32_t n = std::abs(delta / kWheelStep); n > 0; --n) repeater->OnKeyPress(key);
}

}  // namespace mirel::zemo
