#pragma once
// Exact comparison of variants for tests: the same stored type and the same
// value. Floats compare by their bits (so -0 differs from 0, and NaN equals
// NaN); two empty variants are the same.
//
//     EXPECT_TRUE(SameVariant(result, tm::variant(7)));

#include "Core/String.h"
#include "Core/Types.h"
#include "Core/Variant.h"

#include <cstring>
#include <gtest/gtest.h>

namespace mirel {

namespace same_variant_detail {
template <class T>
bool Equal(const tm::variant& a, const tm::variant& b) {
    return tm::variant_cast<T>(a) == tm::variant_cast<T>(b);
}
}  // namespace same_variant_detail

inline ::testing::AssertionResult SameVariant(const tm::variant& actual, const tm::variant& expected) {
    using namespace same_variant_detail;
    const tm::TypeDesc* type = actual.GetType();
    if (type != expected.GetType())
        return ::testing::AssertionFailure() << "type " << (type ? type->name : "empty") << " (value "
                                             << actual.ToCStringA().CStr() << "), expected "
                                             << (expected.GetType() ? expected.GetType()->name : "empty");
    bool same = true;
    if (!type)
        same = true;
    else if (type == tm::TypeOf<tm::CStringA>())
        same = Equal<tm::CStringA>(actual, expected);
    else if (type == tm::TypeOf<tm::CString>())
        same = Equal<tm::CString>(actual, expected);
    else
        // Every other value type the tests use is plain bytes (numbers, times,
        // colours, vectors, quaternions, matrices, pointers).
        same = std::memcmp(actual.GetValuePtr(), expected.GetValuePtr(), type->size) == 0;
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "value " << actual.ToCStringA().CStr() << ", expected "
                                         << expected.ToCStringA().CStr();
}

}  // namespace mirel
