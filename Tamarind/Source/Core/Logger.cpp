#include "Core/Logger.h"

#include "Core/Paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel::tm {

namespace {

const char kLogFileName[] = "/log.zemo.txt";

// The temporary folder is shared with other users: create it private, and use
// it only when it is a real folder (not a link) that this user owns.
bool EnsurePrivateFolder(const CStringA& folder) {
    if (::mkdir(folder.CStr(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::lstat(folder.CStr(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

CStringA FolderOf(const CStringA& path) {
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
    const CStringA folder = GetTempFolder();
    if (folder.IsEmpty()) {
        m_Path = CString();
        return;
    }
    EnsurePrivateFolder(folder);  // a failure shows when the file is opened
    m_Path = CString::FromUtf8(folder + kLogFileName);
}

void Logger::OpenFileLocked() {
    m_Bytes = 0;
    if (m_Path.IsEmpty()) return;
    const CStringA path = CStringA::FromWide(m_Path);
    const CStringA folder = FolderOf(path);
    if (!EnsurePrivateFolder(folder)) {
        if (!m_RefusalReported) {
            m_RefusalReported = true;
            std::fprintf(stderr, "Logger: not writing into %s: cannot create it, or not a folder owned by this user\n",
                         folder.CStr());
        }
        return;
    }
    const CStringA old = path + ".old";
    ::rename(path.CStr(), old.CStr());  // a missing log file is no error
    const int fd = ::open(path.CStr(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    m_File = ::fdopen(fd, "w");
    if (!m_File) ::close(fd);
}

void Logger::Write(int level, const char* message, const char* /*function*/, const char* /*file*/, int /*line*/) {
    if (!message) message = "";
    const char* prefix = LevelPrefix(level);
    PlatformMutex::Guard guard(m_Mutex);
    if (!m_File) OpenFileLocked();
    if (m_File) {
        std::fputs(prefix, m_File);
        std::fputs(message, m_File);
        std::fputc('\n', m_File);
        std::fflush(m_File);
    }
    if (m_Observer) m_Observer(m_ObserverContext, level, message);
    const uint64_t bytes = uint64_t(m_Bytes) + std::strlen(message) + std::strlen(prefix) + 1;
    m_Bytes = bytes < kMaxFileBytes ? uint32_t(bytes) : kMaxFileBytes;
    if (m_Bytes >= kMaxFileBytes && m_File) {
        std::fclose(m_File);
        m_File = nullptr;
    }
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
    m_RefusalReported = false;
    SetPathLocked();
}

}  // namespace mirel::tm
