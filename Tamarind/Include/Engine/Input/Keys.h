#pragma once
// Framework key codes, the key-name table that skins use, and the key-event
// interface that the application, the key repeater, the menu stack, the menus
// and the controls implement. Platform key codes are turned into framework
// codes through the alias map in "Engine/Input/KeyAliases.h".

#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm {

// Printable keys are their ASCII codes ('0'..'9', 'a'..'z', 'A'..'Z', and the
// named ones below); special keys lie in 0xFF01..0xFF3A. A platform key
// without alias arrives as its platform code plus KeyPlatformBase.
enum EKeyCode : uint32_t {
    KeyZero = 0,
    KeyBackspace = 8,
    KeyTab = 9,
    KeyEnter = 10,
    KeySpace = 32,

    KeyUp = 0xFF01,
    KeyDown = 0xFF02,
    KeyLeft = 0xFF03,
    KeyRight = 0xFF04,
    KeyBack = 0xFF05,
    KeyDelete = 0xFF06,
    KeyHome = 0xFF07,
    KeyHelp = 0xFF08,
    KeyShift = 0xFF09,
    KeyCtrl = 0xFF0A,
    KeyPageUp = 0xFF0E,
    KeyPageDown = 0xFF0F,
    KeyNext = 0xFF10,
    KeyPrev = 0xFF11,
    KeyToggle = 0xFF12,
    KeyMenu = 0xFF13,
    KeyFavorite = 0xFF14,
    KeyPlay = 0xFF15,
    KeyPause = 0xFF16,
    KeyStop = 0xFF17,
    KeyBegin = 0xFF18,
    KeyEnd = 0xFF19,
    KeyScrollForward = 0xFF1A,
    KeyScrollBackward = 0xFF1B,
    KeyVolumeUp = 0xFF1C,
    KeyVolumeDown = 0xFF1D,
    KeyMute = 0xFF1E,
    KeyRed = 0xFF20,
    KeyGreen = 0xFF21,
    KeyYellow = 0xFF22,
    KeyBlue = 0xFF23,
    KeyInfo = 0xFF24,
    KeyPip = 0xFF25,
    KeyRecord = 0xFF26,
    KeySearch = 0xFF27,
    KeyGuide = 0xFF28,
    KeyMoveNext = 0xFF29,
    KeyMovePrev = 0xFF30,
    KeyTouchWheel = 0xFF31,
    KeyMoveNext2 = 0xFF32,  // also named "MoveNext"
    KeyMovePrev2 = 0xFF33,  // also named "MovePrev"
    KeyBreak = 0xFF34,
    KeyApplication = 0xFF35,
    KeyAspectRatio = 0xFF36,
    KeyChannelUp = 0xFF37,
    KeyChannelDown = 0xFF38,
    KeySeekForward = 0xFF39,
    KeySeekBackward = 0xFF3A,

    // Any key (a key-event name without key name), an unknown key name, and
    // the offset of untranslated platform codes.
    KeyAny = 0x1000000,
    KeyUnknown = 0x1000000,
    KeyPlatformBase = 0x1000000,
};

enum EEventResult : int32_t {
    EventNotHandled = 0,
    EventHandled = 1,
};

// Key events. The host calls the first four; the key repeater consumes the
// first three and calls the others on its target. All calls come on the main
// thread. Implementations that do not handle an operation answer
// EventNotHandled. Never deleted through this interface.
class IKeyable {
public:
    // A key went down.
    virtual EEventResult OnKeyDown(EKeyCode key) = 0;
    // A press: one for every key-down, or one the host makes itself.
    virtual EEventResult OnKeyPress(EKeyCode key) = 0;
    // A key went up.
    virtual EEventResult OnKeyUp(EKeyCode key) = 0;
    // A typed character (one UTF-16 unit).
    virtual EEventResult OnChar(char16_t character) = 0;
    // Enter has been held long enough to start a long tap.
    virtual EEventResult OnLongTapStart() = 0;
    // The long tap completed.
    virtual EEventResult OnLongTapEnd() = 0;
    // The key went up before the long tap completed.
    virtual void OnLongTapCancel() = 0;
    // Key-up, key-down and press (or repeat) as the key repeater delivers them.
    virtual EEventResult OnRepeaterKeyUp(EKeyCode key) = 0;
    virtual EEventResult OnRepeaterKeyDown(EKeyCode key) = 0;
    virtual EEventResult OnRepeaterKeyPress(EKeyCode key) = 0;
    // The key repeater starts, and stops, repeating a held key.
    virtual void OnRepeatBegin() = 0;
    virtual void OnRepeatEnd() = 0;

protected:
    ~IKeyable() = default;
};
// Service key of key handlers (plug-ins): TypeOf<IKeyable*>().
TM_TYPE_NAME("class tm::IKeyable", IKeyable)

// The name of a code in the key-name table, or the empty view.
TDesC8 KeyCodeToName(uint32_t code);

// A key as a reader of the log knows it: its name in the key-name table
// ("Down", "Back", "Enter", "a"), else "platform key <n>" for a platform code
// without alias (n the platform's number), else "key <n>".
CStringA KeyLogName(uint32_t code);

// The lowest code whose name equals `name` exactly (case-sensitive), or
// KeyUnknown. "MoveNext" and "MovePrev" give their first codes.
EKeyCode KeyNameToCode(const TDesC8& name);

// A script name as a key event: kind 0 "OnKeyDown", 1 "OnKeyUp", 2
// "OnKeyPress", each followed by a key name or by nothing (any key); kind 3
// when the name is no key event (the code is then KeyAny).
struct KeyEventName {
    int32_t kind;
    EKeyCode code;
};
KeyEventName ParseKeyEventName(const TDesC8& name);

}  // namespace mirel::tm
