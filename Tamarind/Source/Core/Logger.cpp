/*
 * Writes prefixed lines to a log file in the temporary folder and prints problems on the terminal.
 * The constructor picks the path; the first Write opens the file, moving the previous one to
 * ".old", and a later Write does so again after the size limit, CloseFile or ReloadPath has closed
 * it. Methods ending in Locked expect the caller to hold m_Mutex, which also guards
 * g_PendingProblem. ReportToTerminal sits on top: it logs each message but prints a given text
 * once.
 */
#include "Core/Logger.h"

#include "Core/Paths.h"
#include "Core/TerminalReport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel::tm {

namespace {

const char kLogFileName[] = "/log.zemo.txt";

// What PrepareTempFolder said of the temporary folder, for the first line of
// the log. Under the logger's mutex.
std::string g_PendingProblem;

// "<program>: <text>" on the terminal.
void PrintOnTerminal(const char* text) {
    // Writes to stderr directly, not through Logger, because it also runs while the logger's mutex
    // is held.
    const CStringA program = GetModuleNameWithoutExtension();
    std::fprintf(stderr, "%s: %s\n", program.IsEmpty() ? "mirel" : program.CStr(), text);
    std::fflush(stderr);
}

// The temporary folder is shared with other users: create it private, and use
// it only when it is a real folder (not a link) that this user owns.
bool EnsurePrivateFolder(const CStringA& folder) {
    if (::mkdir(folder.CStr(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::lstat(folder.CStr(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

CStringA FolderOf(const CStringA& path) {
    // Undoes the join in SetPathLocked. The file name has 13 characters without its terminator, so
    // "/tmp/a/log.zemo.txt", 19 long, is cut to 6: "/tmp/a".
    const int32_t cut = path.Length() - int32_t(sizeof(kLogFileName) - 1);
    return CStringA(path.Ptr(), cut > 0 ? cut : 0);
}

}  // namespace

Logger& Logger::Instance() {
    static Logger instance;
    return instance;
}

Logger::Logger() {
    PlatformMutex::Guard guard(m_Mutex);
    SetPathLocked();
}

Logger::~Logger() {
    PlatformMutex::Guard guard(m_Mutex);
    if (m_File) {
        std::fclose(m_File);
        m_File = nullptr;
    }
}

const char* Logger::LevelPrefix(int level) noexcept {
    static const char* const kPrefixes[] = {"N: ", "E: ", "W: ", "I: ", "D: "};
    return level >= 0 && level < 5 ? kPrefixes[level] : "";
}

void Logger::SetPathLocked() {
    CStringA problem;
    const CStringA folder = PrepareTempFolder(problem);
    if (!problem.IsEmpty()) {
        PrintOnTerminal(problem.CStr());
        g_PendingProblem = problem.CStr();
    }
    // An empty path turns the file off, while the observer still gets the lines.
    m_Path = folder.IsEmpty() ? CString() : CString::FromUtf8(folder + kLogFileName);
}

void Logger::OpenFileLocked() {
    m_Bytes = 0;
    if (m_Path.IsEmpty()) return;
    const CStringA path = CStringA::FromWide(m_Path);
    const CStringA folder = FolderOf(path);
    if (!EnsurePrivateFolder(folder)) {
        if (!m_RefusalReported) {
            m_RefusalReported = true;
            const std::string text = "not writing the log into " + std::string(folder.CStr()) +
                                     ": cannot create it, or not a folder owned by this user";
            PrintOnTerminal(text.c_str());
        }
        return;
    }
    const CStringA old = path + ".old";
    ::rename(path.CStr(), old.CStr());  // a missing log file is no error
    // O_NOFOLLOW refuses a link in the file's place and O_NONBLOCK keeps a FIFO there from
    // blocking the open; O_TRUNC empties the file if the rename failed.
    const int fd = ::open(path.CStr(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0) m_File = ::fdopen(fd, "w");
    if (m_File) return;
    // Saved first, since close may change errno. After a failed fdopen the descriptor is still
    // ours to close.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!m_RefusalReported) {
        m_RefusalReported = true;
        const std::string text = "cannot write the log " + std::string(path.CStr()) + " (" + std::strerror(error) + ")";
        PrintOnTerminal(text.c_str());
    }
}

void Logger::Write(int level, const char* message, const char* /*function*/, const char* /*file*/, int /*line*/) {
    if (!message) message = "";
    PlatformMutex::Guard guard(m_Mutex);
    // A refused temporary folder is the log's first line.
    const std::string problem = std::move(g_PendingProblem);
    // A moved-from string has no specified content; clearing it ensures the problem is logged
    // once.
    g_PendingProblem.clear();
    auto writeLine = [this](int lineLevel, const char* text) {
        const char* prefix = LevelPrefix(lineLevel);
        if (!m_File) OpenFileLocked();
        if (m_File) {
            std::fputs(prefix, m_File);
            std::fputs(text, m_File);
            std::fputc('\n', m_File);
            std::fflush(m_File);
        }
        // Runs under the mutex, and also when no file could be opened.
        if (m_Observer) m_Observer(m_ObserverContext, lineLevel, text);
        // Summed in 64 bits so that a long text cannot wrap the count; "E: " with "disk" adds 3 +
        // 4 + 1 = 8.
        const uint64_t bytes = uint64_t(m_Bytes) + std::strlen(text) + std::strlen(prefix) + 1;
        m_Bytes = bytes < kMaxFileBytes ? uint32_t(bytes) : kMaxFileBytes;
        // The line that reaches the limit is still written whole; the next one starts a new file.
        if (m_Bytes >= kMaxFileBytes && m_File) {
            std::fclose(m_File);
            m_File = nullptr;
        }
    };
    if (!problem.empty()) writeLine(LogError, problem.c_str());
    writeLine(level, message);
}

void Logger::CloseFile() {
    PlatformMutex::Guard guard(m_Mutex);
    if (m_File) {
        std::fclose(m_File);
        m_File = nullptr;
    }
}

void Logger::SetObserver(Observer observer, void* context) {
    PlatformMutex::Guard guard(m_Mutex);
    m_Observer = observer;
    m_ObserverContext = context;
}

CStringA Logger::GetPath() {
    PlatformMutex::Guard guard(m_Mutex);
    return CStringA::FromWide(m_Path);
}

void Logger::ReloadPath() {
    PlatformMutex::Guard guard(m_Mutex);
    if (m_File) {
        std::fclose(m_File);
        m_File = nullptr;
    }
    // Lets a refusal at the new path be reported once more.
    m_RefusalReported = false;
    SetPathLocked();
}

void ReportToTerminal(int level, const std::string& given, const char* function, const char* file, int line) {
    std::string message = given;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    Logger::Instance().Write(level, message.c_str(), function, file, line);
    static std::mutex mutex;
    static std::set<std::string> printed;
    std::lock_guard<std::mutex> lock(mutex);
    if (printed.insert(message).second) PrintOnTerminal(message.c_str());
}

}  // namespace mirel::tm
