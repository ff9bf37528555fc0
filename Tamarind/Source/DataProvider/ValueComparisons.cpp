/*
 * Equality and order between two variants that may hold different types. The public functions
 * share Compare, which walks a fixed list of types: the first one held by either side becomes the
 * common type, both sides are read as that type, and the relation is applied to the results. Two
 * variants without a type, and pairs that match no row, give false for every relation, equality
 * included.
 */
#include "DataProvider/ValueComparisons.h"

#include "Core/String.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "DataProvider/ValueConversions.h"

#include <cstdint>

namespace mirel::tm::tm_private {

namespace {

enum class Relation { Equal, Less, LessEq };

template <class T>
bool Relate(const T& a, const T& b, Relation relation) {
    switch (relation) {
        case Relation::Equal:
            return a == b;
        case Relation::Less:
            return a < b;
        case Relation::LessEq:
            return a <= b;
    }
    return false;
}

// Less and less-or-equal from a three-way text comparison.
bool RelateOrder(int order, Relation relation) { return relation == Relation::Less ? order < 0 : order <= 0; }

// The held T, or T's zero value for any other type.
template <class T>
T HeldOrZero(const variant& value) {
    // A value of another type cannot be told from a held zero here, so a bool false equals an
    // operand that is no bool and reaches the same row.
    const T* held = HeldValue<T>(value);
    return held ? *held : T{};
}

// The first row whose type either side holds decides; the other side is
// converted as that row says.
bool Compare(const variant& left, const variant& right, Relation relation) {
    const TypeDesc* l = left.GetType();
    const TypeDesc* r = right.GetType();
    // When only one side has no type, the comparison goes on and the other side's type picks the
    // row.
    if (!l && !r) return false;
    const auto either = [l, r](const TypeDesc* type) { return l == type || r == type; };

    // Pointers are compared by address, not by what they point to: two providers with the same
    // contents are not equal. As integers, the addresses also have a defined order.
    if (IsProviderPointer(l) || IsProviderPointer(r))
        return Relate(uintptr_t(HeldProvider(left)), uintptr_t(HeldProvider(right)), relation);
    if (IsIteratorPointer(l) || IsIteratorPointer(r))
        return Relate(uintptr_t(HeldIterator(left)), uintptr_t(HeldIterator(right)), relation);
    if (either(TypeOf<TVec2<float>>())) {
        // Vectors have no order.
        return relation == Relation::Equal && HeldOrZero<TVec2<float>>(left) == HeldOrZero<TVec2<float>>(right);
    }
    // Text stands before the numbers, so a number next to text is compared as text. CStringA is
    // tested before CString, the reverse of ValueAdd, so mixed text is compared as CStringA.
    if (either(TypeOf<CStringA>())) {
        const CStringA a = left.ToCStringA();
        const CStringA b = right.ToCStringA();
        if (relation == Relation::Equal) return a.Des() == b.Des();
        return RelateOrder(TDesC8::Compare(a, b), relation);
    }
    if (either(TypeOf<CString>())) {
        const CString a = VariantToCString(left);
        const CString b = VariantToCString(right);
        if (relation == Relation::Equal) return a.Des() == b.Des();
        return RelateOrder(TDesCW::Compare(a, b), relation);
    }
    // A float on either side decides before the integers do. A float NaN makes all three relations
    // false.
    if (either(TypeOf<float>())) return Relate(VariantToReal(left), VariantToReal(right), relation);
    if (either(TypeOf<long long>())) return Relate(left.ToInt64(), right.ToInt64(), relation);
    // The int row stands before the unsigned rows, so an int -1 against an unsigned 1 is compared
    // as int and is the lesser.
    if (either(TypeOf<int>())) return Relate(left.ToInt(), right.ToInt(), relation);
    // The cast back to signed makes a negative time sort before zero.
    if (either(TypeOf<UtcTime>())) return Relate(int64_t(left.ToUInt64()), int64_t(right.ToUInt64()), relation);
    if (either(TypeOf<Color>()))
        return Relate(uint32_t(VariantToInt(left)), uint32_t(VariantToInt(right)), relation);
    if (either(TypeOf<short>())) return Relate(left.ToShort(), right.ToShort(), relation);
    if (either(TypeOf<unsigned long long>()))
        return Relate(IntegerToUInt64(left), IntegerToUInt64(right), relation);
    if (either(TypeOf<unsigned int>())) return Relate(left.ToUInt(), right.ToUInt(), relation);
    if (either(TypeOf<unsigned short>())) return Relate(left.ToUShort(), right.ToUShort(), relation);
    if (either(TypeOf<bool>())) return Relate(HeldOrZero<bool>(left), HeldOrZero<bool>(right), relation);
    return false;
}

}  // namespace

bool IsEqual(const variant& left, const variant& right) { return Compare(left, right, Relation::Equal); }
bool IsLess(const variant& left, const variant& right) { return Compare(left, right, Relation::Less); }
// Not the same as denying IsLess with the sides swapped: for two variants without a type, or with
// a NaN, both answer false.
bool IsLessEq(const variant& left, const variant& right) { return Compare(left, right, Relation::LessEq); }

}  // namespace mirel::tm::tm_private
