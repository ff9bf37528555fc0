// The host's key table in the platform key map, "KeycodeAliases.xml" on top
// of it, and X11 keysyms to Windows virtual keys.

#include "Engine/Input/KeyAliases.h"
#include "TestSupport/ScratchFolder.h"
#include "ZEMOHost/KeyTable.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace mirel::zemo {
namespace {

struct Row {
    uint32_t from;
    uint32_t to;
};

TEST(KeyTableTest, TablePairsThenCharacterRunsWhereFree) {
    FillPlatformKeyMap();
    const Row rows[] = {
        {0x6B, tm::KeyVolumeUp},   // the pad's plus keeps its pair, not the run's 0x6B
        {0x6D, tm::KeyVolumeDown},
        {0x4B, 0x4B},              // K
        {0x1B, tm::KeyBack},
        {0x0D, tm::KeyEnter},
        {0x09, tm::KeyMoveNext},
        {0x08, tm::KeyBackspace},
        {0x20, tm::KeySpace},
        {0xBB, tm::KeyVolumeUp},
        {0xDC, tm::KeyInfo},
        {0xB3, tm::KeyPause},
        {0x30, 0x30},
        {0x39, 0x39},
        {0x41, 0x41},
        {0x5A, 0x5A},
        {0x61, 0x61},              // pad 1
        {0x7A, 0x7A},              // F11
        {0x7B, 0x100007B},         // F12: outside the runs
        {0x60, 0x1000060},         // pad 0
        {0x21, 0x1000021},         // page up
    };
    for (const Row& row : rows) EXPECT_EQ(uint32_t(tm::TranslatePlatformKey(row.from)), row.to) << std::hex << row.from;
    // 21 pairs, 10 digits, 26 capitals, 26 of 0x61-0x7A less the two taken.
    EXPECT_EQ(tm::GetKeycodeAliasMap().size(), 81u);
    FillPlatformKeyMap();
    EXPECT_EQ(tm::GetKeycodeAliasMap().size(), 81u);
}

TEST(KeyTableTest, KeysymsBecomeWindowsVirtualKeys) {
    const Row rows[] = {
        {XK_a, 0x41},           {XK_k, 0x4B},         {XK_K, 0x4B},          {XK_z, 0x5A},
        {XK_0, 0x30},           {XK_9, 0x39},         {XK_Up, 0x26},         {XK_Down, 0x28},
        {XK_Left, 0x25},        {XK_Right, 0x27},     {XK_Tab, 0x09},        {XK_ISO_Left_Tab, 0x09},
        {XK_Escape, 0x1B},      {XK_Return, 0x0D},    {XK_KP_Enter, 0x0D},   {XK_BackSpace, 0x08},
        {XK_Delete, 0x2E},      {XK_Home, 0x24},      {XK_Help, 0x2F},       {XK_Shift_L, 0x10},
        {XK_Shift_R, 0x10},     {XK_Control_L, 0x11}, {XK_Control_R, 0x11},  {XK_space, 0x20},
        {XK_F1, 0x70},          {XK_F5, 0x74},        {XK_F10, 0x79},        {XK_F11, 0x7A},
        {XK_F12, 0x7B},         {XK_KP_Add, 0x6B},    {XK_KP_Subtract, 0x6D}, {XK_KP_0, 0x60},
        {XK_KP_1, 0x61},        {XK_KP_9, 0x69},      {XK_KP_Multiply, 0x6A}, {XK_KP_Divide, 0x6F},
        {XK_KP_Up, 0x26},       {XK_backslash, 0xDC}, {XK_equal, 0xBB},      {XK_plus, 0xBB},
        {XK_minus, 0xBD},       {XK_grave, 0xC0},     {XK_Prior, 0x21},      {XF86XK_AudioPlay, 0xB3},
        {XF86XK_AudioStop, 0xB2},
        {XK_Hyper_L, 0},        {XK_eacute, 0},       {0x12345678, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(VirtualKeyFromKeysym(row.from), row.to) << std::hex << row.from;
}

TEST(KeyTableTest, LowerCaseKeysymsNeverPassAsPadKeys) {
    FillPlatformKeyMap();
    // XK_k is 0x6B, the number of the pad's plus: it must arrive as the letter.
    EXPECT_EQ(uint32_t(tm::TranslatePlatformKey(VirtualKeyFromKeysym(XK_k))), 0x4Bu);
    EXPECT_EQ(uint32_t(tm::TranslatePlatformKey(VirtualKeyFromKeysym(XK_KP_Add))), uint32_t(tm::KeyVolumeUp));
    EXPECT_EQ(uint32_t(tm::TranslatePlatformKey(VirtualKeyFromKeysym(XK_Escape))), uint32_t(tm::KeyBack));
}

// Last: it changes the process-wide map.
TEST(KeyTableTest, KeycodeAliasesAddToTheTable) {
    FillPlatformKeyMap();
    ScratchFolder folder;
    folder.Write("KeycodeAliases.xml", R"(<Keys><Key Code="33" Alias="65294"/><Key Code="220" Alias="65310"/></Keys>)");
    tm::LoadKeycodeAliases(*folder.Filter());
    EXPECT_EQ(uint32_t(tm::TranslatePlatformKey(0x21)), uint32_t(tm::KeyPageUp));
    EXPECT_EQ(uint32_t(tm::TranslatePlatformKey(0xDC)), uint32_t(tm::KeyMute));
    EXPECT_EQ(uint32_t(tm::TranslatePlatformKey(0x6B)), uint32_t(tm::KeyVolumeUp));
}

}  // namespace
}  // namespace mirel::zemo
