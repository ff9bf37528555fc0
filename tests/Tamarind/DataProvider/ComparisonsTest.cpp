// Comparison of values of mixed types: the first listed type on either side decides.
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "DataProvider/ValueComparisons.h"
#include "TestSupport/ValueProvider.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace mirel {
namespace {

using tm::variant;
namespace tp = tm::tm_private;

// Makes a narrow text value; the wide rows build tm::CString themselves.
variant Text(const char* text) { return tm::CStringA(text); }

// The three results are listed separately because none can be derived from the others: two equal
// two-component vectors expect equal to be true but lessEq false, and NaN expects false from all
// three.
struct Case {
    const char* label;
    variant left;
    variant right;
    bool equal;
    bool less;
    bool lessEq;
};

// The operands are tried in the listed order only, so a reversed pair needs a row of its own.
void Check(const Case& c) {
    EXPECT_EQ(tp::IsEqual(c.left, c.right), c.equal) << c.label;
    EXPECT_EQ(tp::IsLess(c.left, c.right), c.less) << c.label;
    EXPECT_EQ(tp::IsLessEq(c.left, c.right), c.lessEq) << c.label;
}

TEST(Comparisons, MixedTypes) {
    // Several values are picked so that a wrong width or sign would flip the result. Cut to 32
    // bits, 2^40 would be 0 and sort before 3. Read as signed, UINT64_MAX would be -1 and sort
    // before 1, and the byte C3 (195) would be negative and sort before "z" (122). 0xFFFFFFFF
    // equals -1 because both have the same 32 bits at the int row.
    const Case cases[] = {
        {"two empty values are unrelated", variant(), variant(), false, false, false},
        {"empty and int", variant(), 0, true, false, true},
        {"int and text compare as text", 5, Text("5"), true, false, true},
        {"text 05 and int 5", Text("05"), 5, false, true, true},
        {"10 sorts before text 9", 10, Text("9"), false, true, true},
        {"text b after a", Text("b"), Text("a"), false, false, false},
        {"text ab before abc", Text("ab"), Text("abc"), false, true, true},
        {"text bytes unsigned", Text("\xC3"), Text("z"), false, false, false},
        {"float wins over int", 1, 1.0f, true, false, true},
        {"1 before 1.5", 1, 1.5f, false, true, true},
        {"float 0.1 and int 0", 0.1f, 0, false, false, false},
        {"float 0 and false", 0.0f, false, true, false, true},
        {"NaN relates to nothing", std::nanf(""), std::nanf(""), false, false, false},
        {"int64 row", int64_t(1) << 40, 3, false, false, false},
        {"bool meets int at the int row", true, 1, true, false, true},
        {"unsigned int meets int at the int row", 0xFFFFFFFFu, -1, true, false, true},
        {"times in signed order", tm::UtcTime(-5), 3u, false, true, true},
        {"colours in unsigned order", tm::Color(0x7FFFFFFFu), tm::Color(0x80000000u), false, true, true},
        {"unsigned 64-bit order", UINT64_MAX, uint64_t(1), false, false, false},
        {"short", short(-2), short(3), false, true, true},
        {"bools", false, true, false, true, true},
        {"two-component vectors equal", tm::TVec2<float>(1, 2), tm::TVec2<float>(1, 2), true, false, false},
        {"vector and a number", tm::TVec2<float>(0, 0), 7, true, false, false},
        {"three-component vectors never equal", tm::TVec3<float>(1, 2, 3), tm::TVec3<float>(1, 2, 3), false, false,
         false},
        {"wide text and int", tm::CString(u"5"), 5, true, false, true},
        {"wide text order", tm::CString(u"a"), tm::CString(u"b"), false, true, true},
        {"narrow wins over wide", tm::CString(u"x"), Text("x"), true, false, true},
    };
    for (const Case& c : cases) Check(c);
}

TEST(Comparisons, ProvidersCompareByAddress) {
    // Both providers stay alive for the whole test, so their addresses are sure to differ.
    const tm::shared_ptr<tm::SceneDataProvider> a(new ValueProvider());
    const tm::shared_ptr<tm::SceneDataProvider> b(new ValueProvider());
    // A value of provider type that holds a null pointer, which is not the same as an empty
    // variant.
    const variant null = tm::shared_ptr<tm::SceneDataProvider>();
    // The order of two allocations is not known beforehand, so the expected result is worked out
    // at run time. The addresses are compared as integers because "<" on pointers to unrelated
    // objects has no specified result.
    const bool aFirst = uintptr_t(a.get()) < uintptr_t(b.get());
    // A non-provider operand takes part as a null pointer. That makes 0 and the text "x" equal to
    // the null provider, while a live provider is neither equal to 0 nor less than it.
    const Case cases[] = {
        {"same provider", a, a, true, false, true},
        {"two providers", a, b, false, aFirst, aFirst},
        {"null provider equals 0", null, 0, true, false, true},
        {"provider and 0", a, 0, false, false, false},
        {"any non-provider counts as null", Text("x"), null, true, false, true},
    };
    for (const Case& c : cases) Check(c);
}

}  // namespace
}  // namespace mirel
