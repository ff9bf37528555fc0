#pragma once
// The value operations behind the expression operators. The stored types of
// the operands decide what an operator means; a binary operation leaves its
// result in the left value and leaves it as it was when no rule matches.
// None throws. A result never writes into a value block shared with another
// holder: a shared left value gets a block of its own.

#include "Core/Variant.h"

namespace mirel::tm::tm_private {

// bool flipped; anything else replaced by the bool negation of its truth.
void ValueNot(variant& value);
// Both bool: a and b; otherwise truth(a) and truth(b), b unread when a is false.
bool ValueAnd(const variant& a, const variant& b);
// Both bool: a or b; otherwise truth(a) or truth(b).
bool ValueOr(const variant& a, const variant& b);
// Signed integers, floats, two- and three-component vectors and quaternions
// change sign; every other type is left unchanged.
void ValueNegate(variant& value);

void ValueAdd(variant& left, const variant& right);
void ValueSubtract(variant& left, const variant& right);
void ValueMultiply(variant& left, const variant& right);
// Integer division by zero gives 0, and the most negative value divided by -1
// wraps around to itself; neither traps.
void ValueDivide(variant& left, const variant& right);

}  // namespace mirel::tm::tm_private
