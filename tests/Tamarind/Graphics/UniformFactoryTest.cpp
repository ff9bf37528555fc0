/*
 * Tests the default uniform factory, which turns a kind and a text into a typed value, and the
 * name tables for blend modes and blend factors. Both parts are table-driven: each row gives an
 * input and the exact result, including what malformed or unknown input yields.
 */
#include "Core/Types.h"
#include "Core/Variant.h"
#include "Graphics/UniformFactory.h"
#include "TestSupport/SameVariant.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// Copies by pointer and length, so the text need not end in a zero.
std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

TEST(DefaultUniformFactoryTest, ValuesByKind) {
    TMatrix4<float> matrix;
    // Sixteen different numbers, so that a swapped row, column or cell would show.
    for (int i = 0; i < 16; ++i) matrix.m[i] = float(i);
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += std::to_string(i) + " ";

    struct Row {
        int32_t kind;
        std::string text;
        variant expected;
    };
    // Six colour digits get full alpha, while eight characters carry their own, so the 0x form
    // ends up with alpha 0. A vector stops at what it can't read: "1,2" leaves y at 0, and numbers
    // beyond the fourth are ignored. Kinds that need an image give an empty variant.
    const Row rows[] = {
        {UniformColor, "ff0000", variant(Color(0xFFFF0000u))},
        {UniformColor, "0x00ff00", variant(Color(0x0000FF00u))},  // eight characters: alpha as written
        {UniformColor, "80ff0000", variant(Color(0x80FF0000u))},
        {UniformColor, " ff0000", variant(Color(0x00FF0000u))},  // seven characters: transparent
        {UniformColor, "", variant(Color(0xFF000000u))},
        {UniformInt, " -12x", variant(int32_t(-12))},
        {UniformReal, "2.5", variant(2.5f)},
        {UniformReal, "abc", variant(0.0f)},  // unreadable: zero, not empty
        {UniformVec2, "1,2", variant(TVec2<float>(1, 0))},
        {UniformVec3, "1 2", variant(TVec3<float>(1, 2, 0))},
        {UniformVec4, "1 2 3 4 5", variant(TVec4<float>(1, 2, 3, 4))},
        {UniformMatrix4, sixteen, variant(matrix)},
        {UniformMatrix4, "", variant(TMatrix4<float>{})},
        {UniformTexture, "a.png", variant()},
        {UniformNormalMap, "a.png", variant()},
        {UniformBumpMap, "a.png", variant()},
        {UniformCubeMap, "a.png", variant()},
        {11, "1", variant()},
        {UniformUnknown, "1", variant()},
    };
    DefaultUniformFactory factory;
    for (const Row& row : rows) {
        const variant value = factory.CreateValue(row.kind, TDesC8(row.text.c_str()));
        EXPECT_TRUE(SameVariant(value, row.expected)) << row.kind << " \"" << row.text << '"';
    }
}

TEST(BlendNamesTest, ModesAndFactorsByTheirOwnTables) {
    EXPECT_EQ(BlendModeFromText("Transparent"), 1);
    EXPECT_EQ(BlendModeFromText("Add"), 2);
    // Names are case-sensitive, and an unknown one gives 0, the same code as "None".
    EXPECT_EQ(BlendModeFromText("transparent"), 0);
    EXPECT_EQ(Str(BlendModeToText(0)), "None");
    EXPECT_EQ(Str(BlendModeToText(3)), "Unknown");

    struct Row {
        const char* text;
        int32_t value;
        bool source;       // in the source table
        bool destination;  // in the destination table
    };
    // Source and destination have separate tables: the SrcColor pair exists only as a destination,
    // the DstColor pair and SrcAlphaSaturate only as sources.
    const Row rows[] = {
        {"Zero", 0, true, true},
        {"One", 1, true, true},
        {"SrcColor", 0x300, false, true},
        {"OneMinusSrcColor", 0x301, false, true},
        {"SrcAlpha", 0x302, true, true},
        {"OneMinusSrcAlpha", 0x303, true, true},
        {"DstAlpha", 0x304, true, true},
        {"OneMinusDstAlpha", 0x305, true, true},
        {"DstColor", 0x306, true, false},
        {"OneMinusDstColor", 0x307, true, false},
        {"SrcAlphaSaturate", 0x308, true, false},
    };
    for (const Row& row : rows) {
        // A name missing from the table reads as 0, which is also the code of "Zero".
        EXPECT_EQ(SrcFactorFromText(row.text), row.source ? row.value : 0) << row.text;
        // The way back does tell them apart: a code outside the table is written as "Unknown", not
        // "Zero".
        EXPECT_EQ(Str(SrcFactorToText(row.value)), row.source ? row.text : "Unknown") << row.text;
        EXPECT_EQ(DstFactorFromText(row.text), row.destination ? row.value : 0) << row.text;
        EXPECT_EQ(Str(DstFactorToText(row.value)), row.destination ? row.text : "Unknown") << row.text;
    }
    EXPECT_EQ(SrcFactorFromText("srcalpha"), 0);
    EXPECT_EQ(Str(DstFactorToText(2)), "Unknown");
}

}  // namespace
}  // namespace mirel::tm
