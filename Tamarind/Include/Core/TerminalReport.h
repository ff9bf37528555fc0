#pragma once
// Lines for the viewer at the terminal: what the program refuses or cannot do
// with the viewer's own files (a refused folder, a settings file kept unread, a
// start-up that cannot go on) is printed on stderr after the program's name,
// "mirel: <text>", and written to the log:
//
//     TMREPORT(tm::LogError, "Settings.xml cannot be read (", reason, ")");
//
// Line feeds that end the text are dropped. A text already printed in this
// run is not printed again; the log gets each.

#include "Core/Logger.h"

#include <string>

namespace mirel::tm {

void ReportToTerminal(int level, const std::string& message, const char* function, const char* file, int line);

}  // namespace mirel::tm

#define TMREPORT(level, ...)                                                                   \
    ::mirel::tm::ReportToTerminal((level), ::mirel::tm::tm_private::JoinParts(__VA_ARGS__), __func__, \
                                  __FILE__, __LINE__)
