#pragma once
// Comparison of two expression values of possibly different types. The first
// type of a fixed list that either side holds decides how both are compared;
// when neither holds a listed type (two empty values, for one) every relation
// is false. Not-equal, greater and greater-or-equal are built by the callers.

#include "Core/Variant.h"

namespace mirel::tm::tm_private {

bool IsEqual(const variant& left, const variant& right);
// left before right.
bool IsLess(const variant& left, const variant& right);
// left before right or equal to it.
bool IsLessEq(const variant& left, const variant& right);

}  // namespace mirel::tm::tm_private
