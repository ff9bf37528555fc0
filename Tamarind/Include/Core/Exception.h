#pragma once
// The one exception type, the assertion macro TMCHECKM and the message
// builder shared with the logging macro.

#include "Core/String.h"

#include <cstdint>
#include <string>

namespace mirel::tm {

// Thrown by TMCHECKM. Building one writes "Assert: <message>; File: <file>:<line>;
// Function: <function>" to the log at level 1, before any handler runs.
class Exception {
public:
    Exception(std::string message, const char* file, int line, const char* function);

    const std::string& Message() const noexcept { return message; }

    std::string message;
    const char* file;
    const char* function;
    int line;
};

namespace tm_private {

// Appends one message part: texts, views, strings and numbers.
void AppendPart(std::string& out, const char* text);
void AppendPart(std::string& out, const std::string& text);
void AppendPart(std::string& out, const TDesC8& text);
void AppendPart(std::string& out, const CStringA& text);
void AppendPart(std::string& out, const TDesCW& text);
void AppendPart(std::string& out, const CString& text);
void AppendPart(std::string& out, char c);
void AppendPart(std::string& out, bool value);
void AppendPart(std::string& out, int value);
void AppendPart(std::string& out, unsigned value);
void AppendPart(std::string& out, long value);
void AppendPart(std::string& out, unsigned long value);
void AppendPart(std::string& out, long long value);
void AppendPart(std::string& out, unsigned long long value);
void AppendPart(std::string& out, double value);
void AppendPart(std::string& out, const void* pointer);

template <class... P>
std::string JoinParts(const P&... parts) {
    std::string out;
    (AppendPart(out, parts), ...);
    return out;
}

[[noreturn]] void ThrowCheck(const char* file, int line, const char* function, std::string message);

template <class... P>
[[noreturn]] void ThrowCheckParts(const char* file, int line, const char* function, const char* condition,
                                  const P&... parts) {
    if constexpr (sizeof...(P) == 0)
        ThrowCheck(file, line, function, JoinParts("TMCHECKM: ", condition));
    else
        ThrowCheck(file, line, function, JoinParts("TMCHECKM: ", parts...));
}

}  // namespace tm_private
}  // namespace mirel::tm

// TMCHECKM(condition) throws "TMCHECKM: <condition text>";
// TMCHECKM(condition, parts...) throws "TMCHECKM: " followed by the parts.
#define TMCHECKM(condition, ...)                                                                     \
    do {                                                                                             \
        if (!(condition))                                                                            \
            ::mirel::tm::tm_private::ThrowCheckParts(__FILE__, __LINE__, __func__,                    \
                                                     #condition __VA_OPT__(, ) __VA_ARGS__);         \
    } while (0)
