// The value operations behind the expression operators: the stored types of
// the operands choose the rule and the type of the result.
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "DataProvider/ValueArithmetic.h"
#include "TestSupport/SameVariant.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

using tm::variant;
namespace tp = tm::tm_private;
using Vec2 = tm::TVec2<float>;
using Vec3 = tm::TVec3<float>;
using Matrix = tm::TMatrix4<float>;

// Narrow text is stored as tm::CStringA and wide text as tm::CString, two separate stored types,
// so a row has to use the helper that matches the text type it expects back.
variant Text(const char* text) { return tm::CStringA(text); }
variant Wide(const char16_t* text) { return tm::CString(text); }
tm::Color Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return tm::Color::FromRGBA(r, g, b, a); }

using Operation = void (*)(variant&, const variant&);

// One row of an operator table. The operation overwrites its first operand, so expected is what
// left holds afterwards. The C++ type of each literal becomes the stored type of the variant, so
// short(2) and 2 are different cases and a new row must spell out the type it means.
struct Case {
    const char* label;
    Operation op;
    variant left;
    variant right;
    variant expected;
};

// Runs each row and reports a mismatch by its label without stopping, so one broken rule does not
// hide the rows after it. The count is passed separately because the array arrives here as a plain
// pointer.
void RunCases(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The operation writes into its first argument and the table is const, so it gets a copy
        // of the left value.
        variant left = cases[i].left;
        cases[i].op(left, cases[i].right);
        EXPECT_TRUE(SameVariant(left, cases[i].expected)) << cases[i].label;
    }
}

// Text on either side turns the other operand into text: 1.5f + "x" is "1.5x", and wide text stays
// wide. A time plus an int stays a time in either order, so 1000 + (-60) is time 940. Colours add
// per channel and stop at 255, so 200 + 100 gives 255 while 10 + 20 gives 30. A number next to a
// vector adds nothing: 3 + (1, 2) is (1, 2).
TEST(Arithmetic, Add) {
    const auto add = &tp::ValueAdd;
    // The integer rows fix both width and type. A result stays 16 bits wide only when the left
    // operand is 16-bit too: short 32767 + 1 wraps to -32768, but true + uint16_t 65535 is the int
    // 65536. An int on the right of an unsigned gives an int, so 5u + -1 is 4. Two four-component
    // vectors have no rule and keep the left value, yet adding the int 1 to one reads the vector
    // as 0 and gives 1.
    const Case cases[] = {
        {"text wins on the right", add, 1.5f, Text("x"), Text("1.5x")},
        {"text wins on the left", add, Text("x"), 2, Text("x2")},
        {"wide text on the left", add, Wide(u"a"), 5, Wide(u"a5")},
        {"wide text on the right", add, 5, Wide(u"a"), Wide(u"5a")},
        {"time plus seconds stays a time", add, tm::UtcTime(1000), 60, tm::UtcTime(1060)},
        {"time plus negative seconds", add, tm::UtcTime(1000), -60, tm::UtcTime(940)},
        {"seconds plus time", add, 60, tm::UtcTime(1000), tm::UtcTime(1060)},
        {"colours saturate", add, Rgba(200, 10, 0, 255), Rgba(100, 20, 0, 255), Rgba(255, 30, 0, 255)},
        {"colour plus a word", add, 0x01020304, tm::Color(0u), tm::Color(0x01020304u)},
        {"vector plus number unchanged", add, Vec2(1, 2), 3, Vec2(1, 2)},
        {"number plus vector gives the vector", add, 3, Vec2(1, 2), Vec2(1, 2)},
        {"vectors", add, Vec2(1, 2), Vec2(3, 4), Vec2(4, 6)},
        {"three-component vectors", add, Vec3(1, 2, 3), Vec3(1, 1, 1), Vec3(2, 3, 4)},
        {"int and float", add, 1, 0.5f, 1.5f},
        {"int64 and int", add, int64_t(1) << 40, 1, (int64_t(1) << 40) + 1},
        {"int wraps around", add, INT_MAX, 1, INT_MIN},
        {"int before short", add, 1, short(2), 3},
        {"short kept to 16 bits", add, short(32767), short(1), short(-32768)},
        {"short on the right gives int", add, true, short(2), 3},
        {"int on the right before unsigned", add, 5u, -1, 4},
        {"unsigned ints", add, 5u, 1u, 6u},
        {"unsigned short kept to 16 bits", add, uint16_t(65535), uint16_t(1), uint16_t(0)},
        {"unsigned short on the right gives int", add, true, uint16_t(65535), 65536},
        {"unsigned 64-bit", add, uint64_t(1) << 63, true, (uint64_t(1) << 63) + 1},
        {"no rule leaves the left value", add, tm::TVec4<float>(1, 2, 3, 4), tm::TVec4<float>(1, 1, 1, 1),
         tm::TVec4<float>(1, 2, 3, 4)},
        {"an int on the right reads the left as int", add, tm::TVec4<float>(1, 2, 3, 4), 1, 1},
        {"two empty values", add, variant(), variant(), variant()},
    };
    RunCases(cases, std::size(cases));
}

// Subtraction depends on the order of the operands. With a number on the left the vector is only
// negated, 3 - (2, 5) = (-2, -5), and with the vector on the left nothing changes. Colour channels
// stop at 0 and alpha takes part, so two opaque colours leave alpha 255 - 255 = 0. Seconds minus a
// time is again a time: 2000 - 500 is time 1500.
TEST(Arithmetic, Subtract) {
    const auto sub = &tp::ValueSubtract;
    // An unsigned left operand keeps its value whatever is subtracted: 5u - 1 stays 5u. An int on
    // the left does subtract an unsigned right operand, so 5 - 1u is 4. Text has no rule of its
    // own against text and stays "a", but beside an int it is read as a number: "a" counts as 0
    // and 0 - 1 is -1.
    const Case cases[] = {
        {"colours", sub, Rgba(200, 0, 0, 255), Rgba(100, 0, 0, 255), Rgba(100, 0, 0, 0)},
        {"colours floor at 0", sub, Rgba(100, 0, 0, 255), Rgba(200, 0, 0, 255), Rgba(0, 0, 0, 0)},
        {"number minus vector", sub, 3, Vec2(2, 5), Vec2(-2, -5)},
        {"vector minus number unchanged", sub, Vec3(1, 2, 3), 1, Vec3(1, 2, 3)},
        {"time minus seconds", sub, tm::UtcTime(1060), 60, tm::UtcTime(1000)},
        {"seconds minus time", sub, 2000, tm::UtcTime(500), tm::UtcTime(1500)},
        {"unsigned int minus int unchanged", sub, 5u, 1, 5u},
        {"unsigned int minus float unchanged", sub, 5u, 2.5f, 5u},
        {"unsigned 64-bit minus int64 unchanged", sub, uint64_t(5), int64_t(1), uint64_t(5)},
        {"unsigned short minus short unchanged", sub, uint16_t(5), short(1), uint16_t(5)},
        {"unsigned minus unsigned unchanged", sub, 5u, 1u, 5u},
        {"int minus unsigned", sub, 5, 1u, 4},
        {"text minus int reads the text as 0", sub, Text("a"), 1, -1},
        {"text minus text unchanged", sub, Text("a"), Text("b"), Text("a")},
        {"float", sub, 1, 0.25f, 0.75f},
        {"int wraps around", sub, INT_MIN, 1, INT_MAX},
        {"short on the right gives int", sub, true, short(3), -2},
    };
    RunCases(cases, std::size(cases));
}

// A matrix combined with a plain number gives the zero matrix, not a scaled one; only matrix times
// matrix is a real product. Colour channels are scaled and cut down to whole numbers, alpha
// included: 101 * 0.5 = 50.5 becomes 50 and 255 * 0.5 = 127.5 becomes 127.
TEST(Arithmetic, Multiply) {
    const auto mul = &tp::ValueMultiply;
    Matrix m = Matrix::Identity();
    // Makes m differ from the identity, so the product row fails if the operation hands back its
    // left operand instead of the product.
    m[12] = 5;
    // The wrapping rows keep the low bits: short 300 * 300 = 90000, and 90000 - 65536 = 24464;
    // INT_MAX * 2 is 2^32 - 2, which as an int is -2. With int64 on the left an unsigned 64-bit
    // operand reads as 0, so 2 * 3 gives 0, while uint64_t 3 on the left times the int 2 gives 6.
    const Case cases[] = {
        {"matrix times number is all zeros", mul, Matrix::Identity(), 2, Matrix()},
        {"number times matrix is all zeros", mul, 2, Matrix::Identity(), Matrix()},
        {"matrix product", mul, Matrix::Identity(), m, m},
        {"vector times number", mul, Vec3(1, 2, 3), 2, Vec3(2, 4, 6)},
        {"number times vector", mul, 0.5f, Vec2(2, 4), Vec2(1, 2)},
        {"colour scaled, alpha included", mul, Rgba(200, 101, 50, 255), 0.5f, Rgba(100, 50, 25, 127)},
        {"word times colour", mul, 0x00FF8040, tm::Color(0xFFFFFFFFu), tm::Color(0x00FF8040u)},
        {"ints", mul, 7, 2, 14},
        {"int wraps around", mul, INT_MAX, 2, -2},
        {"int64 row reads unsigned 64-bit as 0", mul, int64_t(2), uint64_t(3), int64_t(0)},
        {"unsigned 64-bit before int", mul, uint64_t(3), 2, uint64_t(6)},
        {"short kept to 16 bits", mul, short(300), short(300), short(24464)},
        {"unsigned short on the right gives int", mul, true, uint16_t(65535), 65535},
    };
    RunCases(cases, std::size(cases));
}

// Two whole numbers divide as integers and truncate toward zero, so -7 / 2 is -3; a float on
// either side is enough for 3.5. Float division by zero follows IEEE and gives infinity.
TEST(Arithmetic, Divide) {
    const auto div = &tp::ValueDivide;
    // In plain C++ an integer division by zero is undefined, and so is INT_MIN / -1, whose
    // quotient 2^31 does not fit an int. The operation must catch both before dividing: the first
    // gives 0 of the operand's type, the second wraps back to the minimum. For a colour divided by
    // zero, a channel of 200 saturates to 255 and a channel of 0 stays 0.
    const Case cases[] = {
        {"ints truncate", div, 7, 2, 3},
        {"negative ints truncate toward zero", div, -7, 2, -3},
        {"float on the right", div, 7, 2.0f, 3.5f},
        {"float on the left", div, 7.0f, 2, 3.5f},
        {"float by zero", div, 1.0f, 0, INFINITY},
        {"int by zero does not trap", div, 7, 0, 0},
        {"int64 by zero does not trap", div, int64_t(7), 0, int64_t(0)},
        {"unsigned by zero does not trap", div, 7u, 0u, 0u},
        {"short by zero does not trap", div, short(7), short(0), short(0)},
        {"INT_MIN by -1 wraps", div, INT_MIN, -1, INT_MIN},
        {"int64 minimum by -1 wraps", div, INT64_MIN, int64_t(-1), INT64_MIN},
        {"short minimum by -1 wraps", div, short(-32768), short(-1), short(-32768)},
        {"vector by number", div, Vec3(2, 4, 6), 2, Vec3(1, 2, 3)},
        {"two-component vector by number", div, Vec2(2, 4), 4, Vec2(0.5f, 1)},
        {"colour halved", div, Rgba(200, 100, 50, 255), 2, Rgba(100, 50, 25, 127)},
        {"colour by zero saturates", div, Rgba(200, 0, 0, 0), 0, Rgba(255, 0, 0, 0)},
    };
    RunCases(cases, std::size(cases));
}

TEST(Arithmetic, UnaryAndLogic) {
    // The unary operations take a single variant and change it in place, so they do not fit Case
    // and its two operands.
    struct UnaryCase {
        const char* label;
        void (*op)(variant&);
        variant value;
        variant expected;
    };
    // Negation leaves unsigned values and colours as they are. Not gives a bool whatever went in:
    // 0 becomes true, and "abc" becomes true because such text counts as false. A float close
    // enough to zero counts as false too, so not 1e-7f is true although 1e-7f is nonzero in C++.
    const UnaryCase cases[] = {
        {"negate int", &tp::ValueNegate, 5, -5},
        {"negate INT_MIN wraps", &tp::ValueNegate, INT_MIN, INT_MIN},
        {"negate short", &tp::ValueNegate, short(3), short(-3)},
        {"negate int64", &tp::ValueNegate, int64_t(3), int64_t(-3)},
        {"negate float 0 gives -0", &tp::ValueNegate, 0.0f, -0.0f},
        {"unsigned left unchanged", &tp::ValueNegate, 5u, 5u},
        {"colour left unchanged", &tp::ValueNegate, tm::Color(5u), tm::Color(5u)},
        {"negate vector", &tp::ValueNegate, Vec2(1, -2), Vec2(-1, 2)},
        {"negate quaternion", &tp::ValueNegate, tm::TQuat<float>(1, 2, 3, 4), tm::TQuat<float>(-1, -2, -3, -4)},
        {"not bool", &tp::ValueNot, true, false},
        {"not int gives bool", &tp::ValueNot, 0, true},
        {"not text", &tp::ValueNot, Text("abc"), true},
        {"not small float", &tp::ValueNot, 1e-7f, true},
    };
    for (const UnaryCase& c : cases) {
        variant value = c.value;
        c.op(value);
        EXPECT_TRUE(SameVariant(value, c.expected)) << c.label;
    }

    // And and Or return their answer instead of writing it into the left operand, so they can be
    // called on temporaries.
    EXPECT_TRUE(tp::ValueAnd(true, true));
    EXPECT_FALSE(tp::ValueAnd(true, false));
    // Operands of different types are each reduced to a truth value first: 2 is true, and the text
    // "1" is true as well.
    EXPECT_TRUE(tp::ValueAnd(2, Text("1")));
    EXPECT_FALSE(tp::ValueAnd(0.0f, 1));
    EXPECT_TRUE(tp::ValueOr(false, true));
    // 0.5f counts as true, so a float is not cut to an int before the test; that would make it 0.
    EXPECT_TRUE(tp::ValueOr(0, 0.5f));
    // An empty variant and the text "0" both count as false.
    EXPECT_FALSE(tp::ValueOr(variant(), Text("0")));
}

// A result never writes into a block another variant shares.
TEST(Arithmetic, SharedLeftValueIsNotChanged) {
    const variant held = 40;
    // After this copy both variants refer to one block, so an addition done in place would also
    // change held.
    variant left = held;
    tp::ValueAdd(left, 2);
    EXPECT_EQ(tm::variant_cast<int>(left), 42);
    // The check above proves that the addition ran; this one proves that it went to a block of its
    // own.
    EXPECT_EQ(tm::variant_cast<int>(held), 40);

    // The same check for text, where appending to the shared string would turn the original into
    // "ab" as well.
    const variant text = Text("a");
    variant joined = text;
    tp::ValueAdd(joined, Text("b"));
    EXPECT_EQ(tm::variant_cast<tm::CStringA>(joined), "ab");
    EXPECT_EQ(tm::variant_cast<tm::CStringA>(text), "a");

    const variant flag = true;
    variant flipped = flag;
    tp::ValueNot(flipped);
    // Only the original is checked here; the result of the negation is covered by the "not bool"
    // row of UnaryAndLogic.
    EXPECT_TRUE(tm::variant_cast<bool>(flag));
}

}  // namespace
}  // namespace mirel
