/*
 * These tests check the lookups between key codes and key names, the names used in the log, and
 * the parsing of key event handler names. The main test compares both lookup directions with a
 * table written out by hand, then scans the 16-bit range to show that nothing else has a name. The
 * value 0x1000000 runs through the tests as the answer for "no such key" and for "no particular
 * key". Two names occur twice in the table, so the way from name to code is not the exact reverse
 * of the way back.
 */
#include "Engine/Input/Keys.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::TDesC8;

// The view carries its own length, so the copy does not look for a terminating zero.
std::string Str(const TDesC8& view) { return std::string(view.Ptr(), size_t(view.Length())); }

struct NamedCode {
    std::string name;
    uint32_t code;
};

// The whole key-name table, written out independently of the code under test.
std::vector<NamedCode> ExpectedTable() {
    // The codes have gaps, such as 0xFF0B to 0xFF0D and 0xFF2A to 0xFF2F, which LookupsAreExact
    // probes. These 53 rows and the 62 characters added below make 115.
    std::vector<NamedCode> table = {
        {"Zero", 0},
        {"Backspace", 8},
        {"Tab", 9},
        {"Enter", 10},
        {"Space", 32},
        {"Up", 0xFF01},
        {"Down", 0xFF02},
        {"Left", 0xFF03},
        {"Right", 0xFF04},
        {"Back", 0xFF05},
        {"Delete", 0xFF06},
        {"Home", 0xFF07},
        {"Help", 0xFF08},
        {"Shift", 0xFF09},
        {"Ctrl", 0xFF0A},
        {"PageUp", 0xFF0E},
        {"PageDown", 0xFF0F},
        {"Next", 0xFF10},
        {"Prev", 0xFF11},
        {"Toggle", 0xFF12},
        {"Menu", 0xFF13},
        {"Favorite", 0xFF14},
        {"Play", 0xFF15},
        {"Pause", 0xFF16},
        {"Stop", 0xFF17},
        {"Begin", 0xFF18},
        {"End", 0xFF19},
        {"ScrollForward", 0xFF1A},
        {"ScrollBackward", 0xFF1B},
        {"VolumeUp", 0xFF1C},
        {"VolumeDown", 0xFF1D},
        {"Mute", 0xFF1E},
        {"Red", 0xFF20},
        {"Green", 0xFF21},
        {"Yellow", 0xFF22},
        {"Blue", 0xFF23},
        {"Info", 0xFF24},
        {"Pip", 0xFF25},
        {"Record", 0xFF26},
        {"Search", 0xFF27},
        {"Guide", 0xFF28},
        {"MoveNext", 0xFF29},
        {"MovePrev", 0xFF30},
        {"TouchWheel", 0xFF31},
        {"MoveNext", 0xFF32},
        {"MovePrev", 0xFF33},
        {"Break", 0xFF34},
        {"Application", 0xFF35},
        {"AspectRatio", 0xFF36},
        {"ChannelUp", 0xFF37},
        {"ChannelDown", 0xFF38},
        {"SeekForward", 0xFF39},
        {"SeekBackward", 0xFF3A},
    };
    // A digit or letter is its own name and its character value the code: "q" is 113. The digit
    // "0" is thus 48, apart from "Zero", which is 0.
    const std::string kChars = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (char c : kChars) table.push_back({std::string(1, c), uint32_t(c)});
    return table;
}

TEST(KeyCodes, TableNamesEveryCodeBothWays) {
    const std::vector<NamedCode> table = ExpectedTable();
    ASSERT_EQ(table.size(), 115u);
    for (const NamedCode& entry : table) {
        const TDesC8 name(entry.name.c_str());
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(Str(tm::KeyCodeToName(entry.code)), entry.name);
        // The second "MoveNext" and "MovePrev" codes are never found by name.
        const uint32_t byName = entry.code == 0xFF32 ? 0xFF29u : entry.code == 0xFF33 ? 0xFF30u : entry.code;
        // Looking up "MoveNext" gives 0xFF29 even when the row at hand is 0xFF32, since the first
        // of two equal names wins.
        EXPECT_EQ(uint32_t(tm::KeyNameToCode(name)), byName);
    }
    // No other code below the any-key value has a name.
    size_t named = 0;
    // The rows' codes are distinct and were all found above, so a total of 115 leaves no room for
    // a named code outside the table.
    for (uint32_t code = 0; code < 0x10000; ++code) named += tm::KeyCodeToName(code).IsEmpty() ? 0 : 1;
    EXPECT_EQ(named, 115u);
    EXPECT_TRUE(tm::KeyCodeToName(0x1000000).IsEmpty());
}

TEST(KeyCodes, LookupsAreExact) {
    // Case and trailing blanks count. A failed lookup cannot answer 0, because that is the valid
    // code of "Zero", so it answers 0x1000000.
    const struct {
        const char* name;
        uint32_t code;
    } cases[] = {
        {"Enter", 10},       {"enter", 0x1000000}, {"Space", 32},     {"q", 113},       {"Q", 81},
        {"MoveNext", 0xFF29}, {"MovePrev", 0xFF30}, {"", 0x1000000},   {"Up ", 0x1000000}, {"Zero", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(uint32_t(tm::KeyNameToCode(c.name)), c.code) << c.name;

    EXPECT_TRUE(tm::KeyCodeToName(0xFF2A).IsEmpty());
    EXPECT_TRUE(tm::KeyCodeToName(0xFF0B).IsEmpty());
    EXPECT_TRUE(tm::KeyCodeToName(0xFF1F).IsEmpty());
    EXPECT_EQ(Str(tm::KeyCodeToName(0xFF32)), "MoveNext");
    EXPECT_EQ(Str(tm::KeyCodeToName(0xFF33)), "MovePrev");
}

// The log names a key as the viewer knows it; a key the table does not name
// by its number, a platform key's as the platform numbers it.
TEST(KeyCodes, LogNames) {
    // Above the offset the log shows the platform's own number: 0x1000075 less 0x1000000 is 0x75,
    // or 117. The offset value itself is printed as a plain key number.
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {tm::KeyDown, "Down"},   {tm::KeyBack, "Back"},          {tm::KeyEnter, "Enter"},
        {'q', "q"},              {0xFF2A, "key 65322"},          {'.', "key 46"},
        {0x1000075, "platform key 117"}, {tm::KeyAny, "key 16777216"},
    };
    for (const auto& c : cases) {
        // Keeps the string alive while Str copies from the view that Des gives.
        const tm::CStringA text = tm::KeyLogName(c.code);
        EXPECT_EQ(Str(text.Des()), c.text) << c.code;
    }
}

TEST(KeyCodes, ParseKeyEventName) {
    // Kind 0 is down, 1 up, 2 press and 3 no key event. An empty rest after the prefix means
    // 0x1000000 with the kind kept, but a rest that names no key rejects the whole name:
    // "OnKeyPressed" leaves "ed" and gives kind 3.
    const struct {
        const char* name;
        int32_t kind;
        uint32_t code;
    } cases[] = {
        {"OnKeyUpBack", 1, 0xFF05},      {"OnKeyPress", 2, 0x1000000},   {"OnKeyDown", 0, 0x1000000},
        {"OnKeyUp", 1, 0x1000000},       {"OnKeyDownEnter", 0, 10},      {"OnKeyPressq", 2, 113},
        {"OnKeyDownFoo", 3, 0x1000000},  {"OnKeyPressed", 3, 0x1000000}, {"OnClick", 3, 0x1000000},
        {"OnKey", 3, 0x1000000},         {"", 3, 0x1000000},             {"onKeyDownEnter", 3, 0x1000000},
        {"OnKeyDownMoveNext", 0, 0xFF29},
    };
    for (const auto& c : cases) {
        const tm::KeyEventName parsed = tm::ParseKeyEventName(c.name);
        EXPECT_EQ(parsed.kind, c.kind) << c.name;
        EXPECT_EQ(uint32_t(parsed.code), c.code) << c.name;
    }
}

}  // namespace
}  // namespace mirel
