#pragma once
// Shared by the built-in expression functions: the argument-count check and
// the source path their failures name.

#include "Core/Exception.h"

namespace mirel::tm::tm_private {

inline constexpr const char* kBuiltinSource = "Tamarind\\Source\\DataProvider\\Calculator";

[[noreturn]] inline void ThrowBuiltin(int line, const char* function, const char* message) {
    ThrowCheck(kBuiltinSource, line, function, JoinParts("TMCHECKM: ", message));
}

}  // namespace mirel::tm::tm_private

// Fails with "TMCHECKM: " and the condition's text, in the named function. The
// count parameter of a built-in is called number_of_arguments so that the text
// reads "TMCHECKM: number_of_arguments == 2".
#define TM_BUILTIN_CHECK(function, condition)                                                  \
    do {                                                                                       \
        if (!(condition)) ::mirel::tm::tm_private::ThrowBuiltin(__LINE__, function, #condition); \
    } while (0)
