#pragma once
// The host's key table: Windows virtual-key numbers to framework key codes in
// the process-wide platform key map, and X11 keysyms to those virtual-key
// numbers (skins, "KeycodeAliases.xml" and "CustomKeys.xml" hold them):
//
//     zemo::FillPlatformKeyMap();   // once at start, before the window exists
//     [[maybe_unused]] tm::EKeyCode code =
//         tm::TranslatePlatformKey(zemo::VirtualKeyFromKeysym(XK_Down));   // tm::KeyDown
//
// Main thread only.

#include <cstdint>

namespace mirel::zemo {

// Gives tm::GetKeycodeAliasMap the 21 pairs of the host's table, then maps
// 0x30-0x39, 0x41-0x5A and 0x61-0x7A to themselves where the map has no entry.
void FillPlatformKeyMap();

// The Windows virtual-key number of an X11 keysym (the key's level-0 keysym;
// the shifted symbols of the punctuation keys give the same key), or 0 for a
// keysym without one.
uint32_t VirtualKeyFromKeysym(uint32_t keysym);

}  // namespace mirel::zemo
