/*
 * Logic and arithmetic on variants whose operands may hold different types. An arithmetic function
 * tests the held types in a fixed order; the first rule that fits sets the result type and how the
 * other operand is converted, and plain numbers fall through to the shared number rows. The order
 * of the tests is therefore part of the result. Arithmetic results replace the left operand
 * through Store, and operands that no rule fits leave it as it was.
 */
#include "DataProvider/ValueArithmetic.h"

#include "Core/Math.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "DataProvider/ValueConversions.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace mirel::tm::tm_private {

namespace {

using Vec2 = TVec2<float>;
using Vec3 = TVec3<float>;
using Quat = TQuat<float>;
using Matrix = TMatrix4<float>;
using Int64 = long long;
using UInt64 = unsigned long long;

// An exact match of type descriptors: a held short does not count as an int.
template <class T>
bool Holds(const variant& value) {
    return value.GetType() == TypeOf<T>();
}

// The cast is unchecked, so Holds<T> must have been true for this variant first.
template <class T>
T& HeldRef(variant& value) {
    return *static_cast<T*>(value.GetValuePtr());
}

template <class T>
const T& HeldRef(const variant& value) {
    return *static_cast<const T*>(value.GetValuePtr());
}

// The new value of `target`: written into its block when the block holds a T
// and no other variant shares it, otherwise into a new block.
template <class T>
void Store(variant& target, T value) {
    // Writing into a shared block would change the other variants too. The new value arrives as a
    // finished copy, so it may have been computed from the very block it now replaces.
    if (Holds<T>(target) && target.GetRefCount() == 1)
        HeldRef<T>(target) = std::move(value);
    else
        target = std::move(value);
}

// Integer operations in the unsigned type of at least 32 bits, so that they
// wrap around instead of overflowing, then cut back to the operand's width.
template <class S>
using Wide = std::conditional_t<(sizeof(S) < 8), uint32_t, uint64_t>;

// For a short, 32767 + 1 is summed as 32768 and comes back as -32768.
template <class S>
S WrapAdd(S a, S b) {
    return S(Wide<S>(a) + Wide<S>(b));
}
template <class S>
S WrapSubtract(S a, S b) {
    return S(Wide<S>(a) - Wide<S>(b));
}
// Two unsigned shorts would otherwise be promoted to int, where 65535 * 65535 overflows. In
// uint32_t the product is 4294836225, which is cut back to 1.
template <class S>
S WrapMultiply(S a, S b) {
    return S(Wide<S>(a) * Wide<S>(b));
}
// A zero divisor gives 0; the most negative value over -1 wraps to itself.
template <class S>
S SafeDivide(S a, S b) {
    if (b == 0) return 0;
    // Dividing the most negative value by -1 is undefined in C++, so every signed division by -1
    // is done as an unsigned negation instead: 7 gives -7.
    if constexpr (std::is_signed_v<S>)
        if (b == S(-1)) return S(Wide<S>(0) - Wide<S>(a));
    return S(a / b);
}

enum class Op { Add, Subtract, Multiply, Divide };

template <class S>
S Apply(Op op, S a, S b) {
    switch (op) {
        case Op::Add:
            return WrapAdd(a, b);
        case Op::Subtract:
            return WrapSubtract(a, b);
        case Op::Multiply:
            return WrapMultiply(a, b);
        case Op::Divide:
            return SafeDivide(a, b);
    }
    return a;
}

// Division has no zero test here: a float over 0 gives infinity or NaN, where SafeDivide gives 0.
float ApplyReal(Op op, float a, float b) {
    switch (op) {
        case Op::Add:
            return a + b;
        case Op::Subtract:
            return a - b;
        case Op::Multiply:
            return a * b;
        case Op::Divide:
            return a / b;
    }
    return a;
}

// The number rows shared by the four operations. `T` is the row's type and
// `convert` reads the other operand; when only the right side holds T the
// left is converted and the result has the type `RightResult` (int for the
// 16-bit rows). Returns whether the row matched.
template <class T, class RightResult = T, class Convert>
bool NumberRow(Op op, variant& left, const variant& right, Convert convert) {
    // The left type is tested first, so two shorts stay a short and their sum may wrap.
    if (Holds<T>(left)) {
        Store<T>(left, Apply<T>(op, HeldRef<T>(left), T(convert(right))));
        return true;
    }
    // The left operand changes type here. It is first cut to T and only then widened to
    // RightResult, so an unsigned short 30000 plus a short 30000 is worked out in int and gives
    // 60000, not a wrapped short.
    if (Holds<T>(right)) {
        Store<RightResult>(left,
                           Apply<RightResult>(op, RightResult(T(convert(left))), RightResult(HeldRef<T>(right))));
        return true;
    }
    return false;
}

// A float on either side makes the result a float, whatever number the other side holds.
bool FloatRow(Op op, variant& left, const variant& right) {
    if (Holds<float>(left)) {
        Store<float>(left, ApplyReal(op, HeldRef<float>(left), VariantToReal(right)));
        return true;
    }
    if (Holds<float>(right)) {
        Store<float>(left, ApplyReal(op, VariantToReal(left), HeldRef<float>(right)));
        return true;
    }
    return false;
}

// One reader for each row, turning the other operand into that row's type.
const auto kToInt64 = [](const variant& v) { return v.ToInt64(); };
const auto kToInt = [](const variant& v) { return v.ToInt(); };
const auto kToShort = [](const variant& v) { return v.ToShort(); };
const auto kToUInt64 = [](const variant& v) { return IntegerToUInt64(v); };
const auto kToUInt = [](const variant& v) { return v.ToUInt(); };
const auto kToUShort = [](const variant& v) { return v.ToUShort(); };

// Per-channel colour operations on packed words.
uint32_t AddChannels(uint32_t a, uint32_t b) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Each byte is summed alone and capped, so 200 + 100 gives 255 and no carry reaches the
        // next channel.
        uint32_t channel = ((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu);
        if (channel > 255u) channel = 255u;
        result |= channel << shift;
    }
    return result;
}

uint32_t SubtractChannels(uint32_t a, uint32_t b) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFFu;
        const uint32_t cb = (b >> shift) & 0xFFu;
        // A channel stops at 0, so 50 - 80 gives 0 and borrows nothing from its neighbour.
        result |= (ca > cb ? ca - cb : 0u) << shift;
    }
    return result;
}

// The product of two channels scaled back to 0..255.
uint32_t MultiplyChannels(uint32_t a, uint32_t b) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Multiplying by 258 and shifting by 16 stands in for a division by 255. Full times full
        // stays full: 255 * 255 * 258 = 16776450, which shifts down to 255, while a factor of 257
        // would give 254. The product still fits in 32 bits.
        const uint32_t channel = (((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu) * 258u) >> 16;
        result |= channel << shift;
    }
    return result;
}

// Lets an operand that is not a colour take part as a packed word.
uint32_t ColourWord(const variant& value) { return uint32_t(VariantToInt(value)); }

// The number rows of each operation, in its own order of types.
void AddNumbers(variant& left, const variant& right) {
    constexpr Op op = Op::Add;
    // The first matching row ends the chain, so the signed rows win over unsigned ones of the same
    // width: an unsigned 3 plus an int -5 is worked out as int and gives -2.
    if (FloatRow(op, left, right) || NumberRow<Int64>(op, left, right, kToInt64) ||
        NumberRow<int>(op, left, right, kToInt) || NumberRow<short, int>(op, left, right, kToShort) ||
        NumberRow<UInt64>(op, left, right, kToUInt64) || NumberRow<unsigned int>(op, left, right, kToUInt))
        return;
    NumberRow<unsigned short, int>(op, left, right, kToUShort);
}

// An unsigned left value is left as it is, whatever the right one holds.
void SubtractNumbers(variant& left, const variant& right) {
    constexpr Op op = Op::Subtract;
    // This has to come before the float row, which would otherwise turn an unsigned left value
    // into a float.
    if (Holds<unsigned int>(left) || Holds<unsigned short>(left) || Holds<UInt64>(left)) return;
    if (FloatRow(op, left, right) || NumberRow<Int64>(op, left, right, kToInt64) ||
        NumberRow<int>(op, left, right, kToInt))
        return;
    // There are no unsigned rows, so an unsigned right operand counts only when the left one picks
    // a row: int 5 minus unsigned 3 gives 2, while a bool on the left stays as it is.
    NumberRow<short, int>(op, left, right, kToShort);
}

// Multiplication and division share one order.
void ScaleNumbers(Op op, variant& left, const variant& right) {
    // The 64-bit unsigned row stands before the int row here, unlike in AddNumbers. An int 2 times
    // a UInt64 3 gives a UInt64 6, while their sum is an int 5.
    if (FloatRow(op, left, right) || NumberRow<Int64>(op, left, right, kToInt64) ||
        NumberRow<UInt64>(op, left, right, kToUInt64) || NumberRow<int>(op, left, right, kToInt) ||
        NumberRow<unsigned int>(op, left, right, kToUInt) || NumberRow<short, int>(op, left, right, kToShort))
        return;
    NumberRow<unsigned short, int>(op, left, right, kToUShort);
}

}  // namespace

// The result is a bool whatever type went in, so a value of another type loses its type.
void ValueNot(variant& value) {
    if (Holds<bool>(value))
        Store<bool>(value, !HeldRef<bool>(value));
    else
        value = !IsTrue(value);
}

bool ValueAnd(const variant& a, const variant& b) {
    if (Holds<bool>(a) && Holds<bool>(b)) return HeldRef<bool>(a) && HeldRef<bool>(b);
    return IsTrue(a) && IsTrue(b);
}

bool ValueOr(const variant& a, const variant& b) {
    if (Holds<bool>(a) && Holds<bool>(b)) return HeldRef<bool>(a) || HeldRef<bool>(b);
    return IsTrue(a) || IsTrue(b);
}

// Types without a branch, such as unsigned numbers, text and colours, stay unchanged. The integer
// branches wrap, so a short of -32768 stays -32768.
void ValueNegate(variant& value) {
    if (Holds<short>(value))
        Store<short>(value, WrapSubtract<short>(0, HeldRef<short>(value)));
    else if (Holds<int>(value))
        Store<int>(value, WrapSubtract<int>(0, HeldRef<int>(value)));
    else if (Holds<Int64>(value))
        Store<Int64>(value, WrapSubtract<Int64>(0, HeldRef<Int64>(value)));
    else if (Holds<float>(value))
        Store<float>(value, -HeldRef<float>(value));
    else if (Holds<Vec2>(value))
        Store<Vec2>(value, -HeldRef<Vec2>(value));
    else if (Holds<Vec3>(value))
        Store<Vec3>(value, -HeldRef<Vec3>(value));
    else if (Holds<Quat>(value)) {
        const Quat& q = HeldRef<Quat>(value);
        // The reference points into the block being replaced; the new quaternion is complete
        // before Store writes it.
        Store<Quat>(value, Quat(-q.x, -q.y, -q.z, -q.w));
    }
}

// The order is text, time, colour, vector, number. CString is tested before CStringA, so adding
// one to the other gives a CString.
void ValueAdd(variant& left, const variant& right) {
    // Text wins over numbers on either side.
    if (Holds<CString>(left)) {
        Store<CString>(left, HeldRef<CString>(left) + VariantToCString(right));
    } else if (Holds<CString>(right)) {
        Store<CString>(left, VariantToCString(left) + HeldRef<CString>(right));
    } else if (Holds<CStringA>(left)) {
        Store<CStringA>(left, HeldRef<CStringA>(left) + right.ToCStringA());
    } else if (Holds<CStringA>(right)) {
        Store<CStringA>(left, left.ToCStringA() + HeldRef<CStringA>(right));
    } else if (Holds<UtcTime>(left)) {
        Store<UtcTime>(left, HeldRef<UtcTime>(left) + int64_t(right.ToUInt64()));
    } else if (Holds<UtcTime>(right)) {
        Store<UtcTime>(left, HeldRef<UtcTime>(right) + int64_t(left.ToUInt64()));
    } else if (Holds<Color>(left) || Holds<Color>(right)) {
        // One colour is enough to make the result a colour.
        Store<Color>(left, Color(AddChannels(ColourWord(left), ColourWord(right))));
    } else if (Holds<Vec2>(left)) {
        // A Vec2 plus anything that no earlier rule has taken stays as it is, unless that is a
        // Vec2 too.
        if (Holds<Vec2>(right)) Store<Vec2>(left, HeldRef<Vec2>(left) + HeldRef<Vec2>(right));
    } else if (Holds<Vec2>(right)) {
        // A left operand that is no Vec2 counts as the zero vector, so the sum is the right one.
        Store<Vec2>(left, HeldRef<Vec2>(right));
    } else if (Holds<Vec3>(left)) {
        if (Holds<Vec3>(right)) Store<Vec3>(left, HeldRef<Vec3>(left) + HeldRef<Vec3>(right));
    } else if (Holds<Vec3>(right)) {
        Store<Vec3>(left, HeldRef<Vec3>(right));
    } else {
        AddNumbers(left, right);
    }
}

// Subtraction has no text and no unsigned rules.
void ValueSubtract(variant& left, const variant& right) {
    if (Holds<UtcTime>(left)) {
        // The negation is done in unsigned 64 bits, where it wraps cleanly: 5 becomes 2^64 - 5,
        // which reads as -5 when cast to signed.
        Store<UtcTime>(left, HeldRef<UtcTime>(left) + int64_t(0 - right.ToUInt64()));
    } else if (Holds<UtcTime>(right)) {
        Store<UtcTime>(left, UtcTime(int64_t(left.ToUInt64() - uint64_t(HeldRef<UtcTime>(right).seconds))));
    } else if (Holds<Vec2>(left)) {
        if (Holds<Vec2>(right)) Store<Vec2>(left, HeldRef<Vec2>(left) - HeldRef<Vec2>(right));
    } else if (Holds<Vec2>(right)) {
        // As in addition, the left side counts as the zero vector, which leaves the right one
        // negated.
        Store<Vec2>(left, -HeldRef<Vec2>(right));
    } else if (Holds<Vec3>(left)) {
        if (Holds<Vec3>(right)) Store<Vec3>(left, HeldRef<Vec3>(left) - HeldRef<Vec3>(right));
    } else if (Holds<Vec3>(right)) {
        Store<Vec3>(left, -HeldRef<Vec3>(right));
    } else if (Holds<Color>(left) || Holds<Color>(right)) {
        // Vectors are tested before colours here, the reverse of ValueAdd, so a Vec2 minus a
        // colour stays a Vec2.
        Store<Color>(left, Color(SubtractChannels(ColourWord(left), ColourWord(right))));
    } else {
        SubtractNumbers(left, right);
    }
}

void ValueMultiply(variant& left, const variant& right) {
    if (Holds<Matrix>(left)) {
        // A non-matrix right operand counts as the all-zero matrix.
        const Matrix* other = HeldValue<Matrix>(right);
        Store<Matrix>(left, MultiplyMatrix4(HeldRef<Matrix>(left), other ? *other : Matrix()));
    } else if (Holds<Matrix>(right)) {
        // The left operand counts as the all-zero matrix, so the product is zero without being
        // worked out.
        Store<Matrix>(left, Matrix());
    } else if (Holds<Vec3>(left)) {
        Store<Vec3>(left, HeldRef<Vec3>(left) * VariantToReal(right));
    } else if (Holds<Vec3>(right)) {
        Store<Vec3>(left, HeldRef<Vec3>(right) * VariantToReal(left));
    } else if (Holds<Vec2>(left)) {
        Store<Vec2>(left, HeldRef<Vec2>(left) * VariantToReal(right));
    } else if (Holds<Vec2>(right)) {
        Store<Vec2>(left, HeldRef<Vec2>(right) * VariantToReal(left));
    } else if (Holds<Color>(left)) {
        // Scale changes the colour in place, so it works on a copy; the held block may be shared
        // with other variants.
        Color colour = HeldRef<Color>(left);
        colour.Scale(VariantToReal(right));
        Store<Color>(left, colour);
    } else if (Holds<Color>(right)) {
        // Operand order matters for colours. On the left a colour is scaled by a factor, but here
        // the left number is cut to a whole packed word and multiplied channel by channel.
        const uint32_t word = uint32_t(TruncateToUInt64(VariantToReal(left)));
        Store<Color>(left, Color(MultiplyChannels(word, HeldRef<Color>(right).value)));
    } else {
        ScaleNumbers(Op::Multiply, left, right);
    }
}

// Division has no rules for a vector or colour on the right.
void ValueDivide(variant& left, const variant& right) {
    if (Holds<Vec3>(left)) {
        // The divisor is not tested for zero, so the components may become infinite or NaN.
        const float divisor = VariantToReal(right);
        const Vec3& v = HeldRef<Vec3>(left);
        Store<Vec3>(left, Vec3(v.x / divisor, v.y / divisor, v.z / divisor));
    } else if (Holds<Vec2>(left)) {
        // Multiplies by the reciprocal, so the last digit may differ from the direct division used
        // for Vec3.
        Store<Vec2>(left, HeldRef<Vec2>(left) * (1.0f / VariantToReal(right)));
    } else if (Holds<Color>(left)) {
        Color colour = HeldRef<Color>(left);
        colour.Scale(1.0f / VariantToReal(right));
        Store<Color>(left, colour);
    } else {
        // A vector or colour on the right also arrives here and is converted to whatever number
        // row the left operand picks.
        ScaleNumbers(Op::Divide, left, right);
    }
}

}  // namespace mirel::tm::tm_private
