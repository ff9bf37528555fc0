#pragma once
// The process-wide logger: "log.zemo.txt" in the temporary folder.

#include "Core/Exception.h"
#include "Core/Referenced.h"
#include "Core/String.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace mirel::tm {

enum LogLevel { LogNotice = 0, LogError = 1, LogWarning = 2, LogInfo = 3, LogDebug = 4 };

class Logger {
public:
    // Created on first use, destroyed at process exit.
    static Logger& Instance();

    // One line: the level's prefix, the message and a line feed, flushed at
    // once. Function, file and line are accepted but not written.
    virtual void Write(int level, const char* message, const char* function, const char* file, int line);
    void CloseFile();

    // Every line written is also handed to the observer (any thread, under the
    // logger's mutex), whether or not the file could be opened. Tests capture
    // log lines through it. Null removes it.
    using Observer = void (*)(void* context, int level, const char* message);
    void SetObserver(Observer observer, void* context);

    // The log file's path (UTF-8).
    CStringA GetPath();

    // Closes the file and takes the temporary folder again, creating it when
    // missing (tests re-point the folder with SetTempFolderOverride first).
    void ReloadPath();

    // "N: ", "E: ", "W: ", "I: ", "D: " for levels 0 to 4; "" for any other level.
    static const char* LevelPrefix(int level) noexcept;

    // A file is closed once this many bytes were counted into it.
    static constexpr uint32_t kMaxFileBytes = 32u * 1024u * 1024u;

    virtual ~Logger();

private:
    Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void SetPathLocked();
    void OpenFileLocked();

    PlatformMutex m_Mutex;
    std::FILE* m_File = nullptr;
    CString m_Path;
    uint32_t m_Bytes = 0;
    Observer m_Observer = nullptr;
    void* m_ObserverContext = nullptr;
    bool m_RefusalReported = false;
};

}  // namespace mirel::tm

// TMLOG(level, parts...): joins the parts (texts, views, strings, numbers) and writes one line.
#define TMLOG(level, ...)                                                                      \
    ::mirel::tm::Logger::Instance().Write(                                                     \
        (level), ::mirel::tm::tm_private::JoinParts(__VA_ARGS__).c_str(), __func__, __FILE__, __LINE__)
