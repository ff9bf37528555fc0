/*
 * Turns a failed check into an exception that is logged as it is built. ThrowCheck constructs the
 * Exception, whose constructor joins message, file, line and function into one text with the
 * AppendPart overloads and writes it to the Logger as an error. Constructing an Exception is
 * therefore enough to log it, even if it is never thrown.
 */
#include "Core/Exception.h"

#include "Core/Logger.h"

#include <cstdio>
#include <utility>

namespace mirel::tm {

// A null file or function becomes empty text. The body reads the members, since message_ has
// already been moved from.
Exception::Exception(std::string message_, const char* file_, int line_, const char* function_)
    : message(std::move(message_)), file(file_ ? file_ : ""), function(function_ ? function_ : ""), line(line_) {
    std::string text;
    text.reserve(message.size() + 64);
    tm_private::AppendPart(text, "Assert: ");
    text += message;
    tm_private::AppendPart(text, "; File: ");
    tm_private::AppendPart(text, file);
    tm_private::AppendPart(text, ":");
    tm_private::AppendPart(text, line);
    tm_private::AppendPart(text, "; Function: ");
    tm_private::AppendPart(text, function);
    Logger::Instance().Write(LogError, text.c_str(), function, file, line);
}

namespace tm_private {

namespace {

template <class... A>
void AppendPrintf(std::string& out, const char* format, A... args) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // snprintf returns the length it wanted, not what it wrote, so a longer result is cut to the
    // 63 characters in the buffer. A negative return appends nothing.
    if (n > 0) out.append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

}  // namespace

// The parts read as a standard byte stream writes them: numbers in decimal,
// reals as "%g", bool as 1 or 0, pointers in hexadecimal.
void AppendPart(std::string& out, const char* text) { out += text ? text : ""; }
void AppendPart(std::string& out, const std::string& text) { out += text; }
// The explicit length keeps embedded zero bytes and needs no terminator.
void AppendPart(std::string& out, const TDesC8& text) { out.append(text.Ptr(), size_t(text.Length())); }
void AppendPart(std::string& out, const CStringA& text) { AppendPart(out, text.Des()); }
// Wide text is converted to a narrow CStringA first, then takes the overload above.
void AppendPart(std::string& out, const TDesCW& text) { AppendPart(out, CStringA::FromWide(text)); }
void AppendPart(std::string& out, const CString& text) { AppendPart(out, text.Des()); }
void AppendPart(std::string& out, char c) { out += c; }
void AppendPart(std::string& out, bool value) { out += value ? '1' : '0'; }
void AppendPart(std::string& out, int value) { AppendPrintf(out, "%d", value); }
void AppendPart(std::string& out, unsigned value) { AppendPrintf(out, "%u", value); }
void AppendPart(std::string& out, long value) { AppendPrintf(out, "%ld", value); }
void AppendPart(std::string& out, unsigned long value) { AppendPrintf(out, "%lu", value); }
void AppendPart(std::string& out, long long value) { AppendPrintf(out, "%lld", value); }
void AppendPart(std::string& out, unsigned long long value) { AppendPrintf(out, "%llu", value); }
// "%g" keeps six significant digits: 1234567.0 reads 1.23457e+06.
void AppendPart(std::string& out, double value) { AppendPrintf(out, "%g", value); }
// Null is written by hand because the text "%p" gives for it differs between C libraries.
void AppendPart(std::string& out, const void* pointer) {
    if (pointer)
        AppendPrintf(out, "%p", pointer);
    else
        out += '0';
}

void ThrowCheck(const char* file, int line, const char* function, std::string message) {
    throw Exception(std::move(message), file, line, function);
}

}  // namespace tm_private
}  // namespace mirel::tm
