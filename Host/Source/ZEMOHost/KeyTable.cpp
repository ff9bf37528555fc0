/*
 * Turns key numbers in two stages that meet at the Windows virtual-key number. FillPlatformKeyMap
 * writes the second stage, virtual key to framework key, into the shared alias map;
 * VirtualKeyFromKeysym computes the first, keysym to virtual key, and touches no shared state. The
 * map has to be filled before keys are translated through it. XK_Down, for example, becomes 0x28
 * here, which the map then turns into tm::KeyDown.
 */
#include "ZEMOHost/KeyTable.h"

#include "Engine/Input/KeyAliases.h"
#include "Engine/Input/Keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace mirel::zemo {

namespace {

// One table entry, read as a key and its translation; in FillPlatformKeyMap's runs it is instead
// the first and last code of a range, both included.
struct KeyPair {
    uint32_t from;
    uint32_t to;
};

// Windows virtual key to framework key, in the order the map is given them.
constexpr KeyPair kVirtualKeys[] = {
    {0x09, tm::KeyMoveNext},   // VK_TAB
    {0x26, tm::KeyUp},         // VK_UP
    {0x28, tm::KeyDown},       // VK_DOWN
    {0x25, tm::KeyLeft},       // VK_LEFT
    {0x27, tm::KeyRight},      // VK_RIGHT
    {0x08, tm::KeyBackspace},  // VK_BACK
    {0x1B, tm::KeyBack},       // VK_ESCAPE
    {0x2E, tm::KeyDelete},     // VK_DELETE
    {0x24, tm::KeyHome},       // VK_HOME
    {0x2F, tm::KeyHelp},       // VK_HELP
    {0x10, tm::KeyShift},      // VK_SHIFT
    {0x11, tm::KeyCtrl},       // VK_CONTROL
    {0xB2, tm::KeyStop},       // VK_MEDIA_STOP
    {0xB3, tm::KeyPause},      // VK_MEDIA_PLAY_PAUSE
    {0xDC, tm::KeyInfo},       // VK_OEM_5
    {0xBB, tm::KeyVolumeUp},   // VK_OEM_PLUS
    {0xBD, tm::KeyVolumeDown}, // VK_OEM_MINUS
    {0x6B, tm::KeyVolumeUp},   // VK_ADD
    {0x6D, tm::KeyVolumeDown}, // VK_SUBTRACT
    {0x0D, tm::KeyEnter},      // VK_RETURN
    {0x20, tm::KeySpace},      // VK_SPACE
};

// X11 keysyms outside the letter, digit, function-key and keypad-digit runs.
constexpr KeyPair kKeysyms[] = {
    {XK_BackSpace, 0x08},
    {XK_Tab, 0x09},
    {XK_ISO_Left_Tab, 0x09},
    {XK_KP_Begin, 0x0C},  // VK_CLEAR
    {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},
    {XK_Shift_L, 0x10},
    {XK_Shift_R, 0x10},
    {XK_Control_L, 0x11},
    {XK_Control_R, 0x11},
    {XK_Alt_L, 0x12},
    {XK_Alt_R, 0x12},
    {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},
    {XK_Escape, 0x1B},
    {XK_space, 0x20},
    {XK_KP_Space, 0x20},
    {XK_Prior, 0x21},
    {XK_KP_Prior, 0x21},
    {XK_Next, 0x22},
    {XK_KP_Next, 0x22},
    {XK_End, 0x23},
    {XK_KP_End, 0x23},
    {XK_Home, 0x24},
    {XK_KP_Home, 0x24},
    {XK_Left, 0x25},
    {XK_KP_Left, 0x25},
    {XK_Up, 0x26},
    {XK_KP_Up, 0x26},
    {XK_Right, 0x27},
    {XK_KP_Right, 0x27},
    {XK_Down, 0x28},
    {XK_KP_Down, 0x28},
    {XK_Select, 0x29},
    {XK_Print, 0x2C},
    {XK_Insert, 0x2D},
    {XK_KP_Insert, 0x2D},
    {XK_Delete, 0x2E},
    {XK_KP_Delete, 0x2E},
    {XK_Help, 0x2F},
    {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},
    {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},
    {XK_KP_Separator, 0x6C},
    {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91},
    {XF86XK_Back, 0xA6},
    {XF86XK_Forward, 0xA7},
    {XF86XK_Refresh, 0xA8},
    {XF86XK_Stop, 0xA9},
    {XF86XK_Search, 0xAA},
    {XF86XK_Favorites, 0xAB},
    {XF86XK_HomePage, 0xAC},
    {XF86XK_AudioMute, 0xAD},
    {XF86XK_AudioLowerVolume, 0xAE},
    {XF86XK_AudioRaiseVolume, 0xAF},
    {XF86XK_AudioNext, 0xB0},
    {XF86XK_AudioPrev, 0xB1},
    {XF86XK_AudioStop, 0xB2},
    {XF86XK_AudioPlay, 0xB3},
    {XF86XK_AudioPause, 0xB3},
    {XK_semicolon, 0xBA},
    {XK_colon, 0xBA},
    {XK_equal, 0xBB},
    {XK_plus, 0xBB},
    {XK_comma, 0xBC},
    {XK_less, 0xBC},
    {XK_minus, 0xBD},
    {XK_underscore, 0xBD},
    {XK_period, 0xBE},
    {XK_greater, 0xBE},
    {XK_slash, 0xBF},
    {XK_question, 0xBF},
    {XK_grave, 0xC0},
    {XK_asciitilde, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_braceleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bar, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_braceright, 0xDD},
    {XK_apostrophe, 0xDE},
    {XK_quotedbl, 0xDE},
};

}  // namespace

// The explicit pairs must go in before the runs, because the two overlap and the first entry for a
// code has to win.
void FillPlatformKeyMap() {
    tm::KeycodeAliasMap& map = tm::GetKeycodeAliasMap();
    // Assignment replaces an entry that is already there, so the host's pairs hold whatever the
    // map had before.
    for (const KeyPair& pair : kVirtualKeys) map[pair.from] = tm::EKeyCode(pair.to);
    // Digits and letters keep their character codes; the pad and function
    // keys sharing 0x61-0x7A come through as their own numbers.
    const KeyPair runs[] = {{0x30, 0x39}, {0x41, 0x5A}, {0x61, 0x7A}};
    // emplace leaves existing entries alone: 0x6B and 0x6D lie inside 0x61-0x7A but stay volume up
    // and down, while 0x70 (F1) maps to itself.
    for (const KeyPair& run : runs)
        for (uint32_t code = run.from; code <= run.to; ++code) map.emplace(code, tm::EKeyCode(code));
}

// Runs with consecutive numbers on both sides are shifted by arithmetic, and the table is searched
// only for the rest. XK_q (0x71) gives 0x51.
uint32_t VirtualKeyFromKeysym(uint32_t keysym) {
    // Windows numbers letters by their capitals.
    if (keysym >= XK_a && keysym <= XK_z) return keysym - XK_a + 0x41;
    // Capitals and digits have the same number as keysym and as virtual key, so they pass
    // unchanged.
    if (keysym >= XK_A && keysym <= XK_Z) return keysym;
    if (keysym >= XK_0 && keysym <= XK_9) return keysym;
    // XK_F5 lies 4 above XK_F1 and gives 0x74, the number InputTranslator compares with for
    // reload.
    if (keysym >= XK_F1 && keysym <= XK_F24) return keysym - XK_F1 + 0x70;
    // Keypad digits keep numbers of their own, apart from the top row: XK_KP_7 gives 0x67, XK_7
    // gives 0x37.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return keysym - XK_KP_0 + 0x60;
    for (const KeyPair& pair : kKeysyms)
        if (pair.from == keysym) return pair.to;
    // InputTranslator takes 0 as no key: it skips the key handlers but still delivers the text
    // typed with it.
    return 0;
}

}  // namespace mirel::zemo
