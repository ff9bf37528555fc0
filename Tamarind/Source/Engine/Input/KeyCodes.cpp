/*
 * Translates key codes to names and back, and splits handler names such as "OnKeyDownEnter" into
 * an event kind and a key. Both directions read one table, built on first use from the named keys
 * and then the digits and letters. Going from code to name is a map lookup; going from name to
 * code scans the table.
 */
#include "Engine/Input/Keys.h"

#include <map>

namespace mirel::tm {

namespace {

struct NamedKey {
    uint32_t code;
    const char* name;
};

// Codes must be unique here, while names may repeat: KeyMoveNext and KeyMoveNext2 both read
// "MoveNext". KeyNameToCode then returns the lower code, because the map is walked in ascending
// order.
constexpr NamedKey kNamedKeys[] = {
    {KeyZero, "Zero"},
    {KeyBackspace, "Backspace"},
    {KeyTab, "Tab"},
    {KeyEnter, "Enter"},
    {KeySpace, "Space"},
    {KeyUp, "Up"},
    {KeyDown, "Down"},
    {KeyLeft, "Left"},
    {KeyRight, "Right"},
    {KeyBack, "Back"},
    {KeyDelete, "Delete"},
    {KeyHome, "Home"},
    {KeyHelp, "Help"},
    {KeyShift, "Shift"},
    {KeyCtrl, "Ctrl"},
    {KeyPageUp, "PageUp"},
    {KeyPageDown, "PageDown"},
    {KeyNext, "Next"},
    {KeyPrev, "Prev"},
    {KeyToggle, "Toggle"},
    {KeyMenu, "Menu"},
    {KeyFavorite, "Favorite"},
    {KeyPlay, "Play"},
    {KeyPause, "Pause"},
    {KeyStop, "Stop"},
    {KeyBegin, "Begin"},
    {KeyEnd, "End"},
    {KeyScrollForward, "ScrollForward"},
    {KeyScrollBackward, "ScrollBackward"},
    {KeyVolumeUp, "VolumeUp"},
    {KeyVolumeDown, "VolumeDown"},
    {KeyMute, "Mute"},
    {KeyRed, "Red"},
    {KeyGreen, "Green"},
    {KeyYellow, "Yellow"},
    {KeyBlue, "Blue"},
    {KeyInfo, "Info"},
    {KeyPip, "Pip"},
    {KeyRecord, "Record"},
    {KeySearch, "Search"},
    {KeyGuide, "Guide"},
    {KeyMoveNext, "MoveNext"},
    {KeyMovePrev, "MovePrev"},
    {KeyTouchWheel, "TouchWheel"},
    {KeyMoveNext2, "MoveNext"},
    {KeyMovePrev2, "MovePrev"},
    {KeyBreak, "Break"},
    {KeyApplication, "Application"},
    {KeyAspectRatio, "AspectRatio"},
    {KeyChannelUp, "ChannelUp"},
    {KeyChannelDown, "ChannelDown"},
    {KeySeekForward, "SeekForward"},
    {KeySeekBackward, "SeekBackward"},
};

// Every byte is its own one-character name: digits and letters name themselves.
constexpr auto kCharacters = [] {
    struct {
        char bytes[128];
    } table{};
    for (int i = 0; i < 128; ++i) table.bytes[i] = char(i);
    return table;
}();

using KeyNameTable = std::map<uint32_t, TDesC8>;

// Built on first use; the function-local static makes that thread-safe.
const KeyNameTable& GetKeyNameTable() {
    static const KeyNameTable table = [] {
        KeyNameTable t;
        // emplace keeps the entry that is already there, so a named key would win over a digit or
        // letter with the same code.
        for (const NamedKey& key : kNamedKeys) t.emplace(key.code, TDesC8(key.name));
        auto addRange = [&t](char first, char last) {
            for (int c = first; c <= last; ++c) t.emplace(uint32_t(c), TDesC8(&kCharacters.bytes[c], 1));
        };
        addRange('0', '9');
        addRange('a', 'z');
        addRange('A', 'Z');
        return t;
    }();
    return table;
}

}  // namespace

TDesC8 KeyCodeToName(uint32_t code) {
    const KeyNameTable& table = GetKeyNameTable();
    const auto it = table.find(code);
    return it == table.end() ? TDesC8() : it->second;
}

CStringA KeyLogName(uint32_t code) {
    const TDesC8 name = KeyCodeToName(code);
    if (name.Length() > 0) return CStringA(name);
    CStringA text;
    // Undoes the shift made by TranslatePlatformKey: an unnamed KeyPlatformBase + 7 is logged as
    // "platform key 7".
    if (code > KeyPlatformBase)
        text.Format("platform key %u", code - KeyPlatformBase);
    else
        text.Format("key %u", code);
    return text;
}

EKeyCode KeyNameToCode(const TDesC8& name) {
    for (const auto& [code, keyName] : GetKeyNameTable())
        if (keyName == name) return EKeyCode(code);
    return KeyUnknown;
}

// The kind is the index in kPrefixes, and 3 means no match. "OnKeyUp" gives {1, KeyAny};
// "OnKeyUpEnter" leaves "Enter" after the prefix and gives {1, KeyEnter}.
KeyEventName ParseKeyEventName(const TDesC8& name) {
    static constexpr TDesC8 kPrefixes[] = {"OnKeyDown", "OnKeyUp", "OnKeyPress"};
    for (int32_t kind = 0; kind < 3; ++kind) {
        const TDesC8& prefix = kPrefixes[kind];
        if (!name.StartsWith(prefix)) continue;
        if (name.Length() == prefix.Length()) return {kind, KeyAny};
        // An unknown key name ends the search: later prefixes are not tried.
        const EKeyCode code = KeyNameToCode(name.Mid(prefix.Length()));
        return code == KeyUnknown ? KeyEventName{3, KeyAny} : KeyEventName{kind, code};
    }
    return {3, KeyAny};
}

}  // namespace mirel::tm
