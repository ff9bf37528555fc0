#pragma once
// ZEMO_LOG(level, function, parts...): one log line under an explicit function
// name (the application's steps log their qualified names).

#include "Core/Logger.h"

#define ZEMO_LOG(level, function, ...)                                                                       \
    ::mirel::tm::Logger::Instance().Write((level), ::mirel::tm::tm_private::JoinParts(__VA_ARGS__).c_str(), \
                                          (function), __FILE__, __LINE__)
