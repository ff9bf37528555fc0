#include "Core/Paths.h"

#include "Core/TextView.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel::tm {

namespace {

std::mutex g_TempOverrideMutex;
CStringA g_TempOverride;
// The folder PrepareTempFolder refused and the private one used in its place.
CStringA g_TempRefused;
CStringA g_TempReplacement;

// A zero-terminated copy of a view for the C library.
CStringA Terminated(const TDesC8& path) { return CStringA(path); }

CStringA Environment(const char* name) {
    const char* value = std::getenv(name);
    return CStringA(value ? value : "");
}

// Trailing separators go, but the root folder stays "/".
TDesC8 TrimFolder(const TDesC8& folder) {
    const TDesC8 trimmed = TrimTrailingSeparators(folder);
    return trimmed.IsEmpty() && !folder.IsEmpty() ? folder.Left(1) : trimmed;
}

}  // namespace

bool IsPathSeparator(char c) noexcept { return c == '\\' || c == '/'; }

TDesC8 TrimTrailingSeparators(const TDesC8& path) noexcept {
    int32_t n = path.Length();
    while (n > 0 && IsPathSeparator(path[n - 1])) --n;
    return path.Left(n);
}

int32_t FindLastPathSeparator(const TDesC8& path) noexcept {
    for (int32_t i = path.Length() - 1; i >= 0; --i) {
        if (IsPathSeparator(path[i])) return i;
    }
    return -1;
}

TDesC8 GetFileNameWithoutExtension(const TDesC8& path) noexcept {
    const TDesC8 name = path.Mid(FindLastPathSeparator(path) + 1);
    for (int32_t i = name.Length() - 1; i >= 0; --i) {
        if (name[i] == '.') return name.Left(i);
    }
    return name;
}

bool HasExtensionOfKind(int kind, const TDesC8& path) noexcept {
    static const char* const kLists[] = {"jpg:png:bmp", "mp4", "mp3:m4a:ogg:flac", "apk"};
    if (kind < 0 || kind >= int(sizeof(kLists) / sizeof(kLists[0]))) return false;
    int32_t dot = -1;
    for (int32_t i = path.Length() - 1; i >= 0; --i) {
        if (path[i] == '.') {
            dot = i;
            break;
        }
    }
    if (dot < 0) return false;
    const TDesC8 extension = path.Mid(dot + 1);
    if (extension.IsEmpty()) return false;
    Tokenizer entries(kLists[kind], ':');
    while (entries.Next()) {
        if (TDesC8::CompareNoCase(entries.Token(), extension) == 0) return true;
    }
    return false;
}

CStringA GetModulePath() {
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (n <= 0 || n > PATH_MAX) return CStringA();
    return CStringA(buffer, static_cast<int32_t>(n));
}

CStringA GetModuleFolder() {
    const CStringA path = GetModulePath();
    const int32_t at = FindLastPathSeparator(path);
    return at < 0 ? CStringA() : CStringA(path.Des().Left(at));
}

CStringA GetModuleNameWithoutExtension() { return CStringA(GetFileNameWithoutExtension(GetModulePath())); }

CStringA GetAppDataFolder() {
    // XDG: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    const CStringA configHome = Environment("XDG_CONFIG_HOME");
    if (configHome.Length() > 0 && configHome[0] == '/') return CStringA(TrimFolder(configHome));
    CStringA home = Environment("HOME");
    if (home.IsEmpty()) {
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.IsEmpty() || home.Length() > PATH_MAX) return CStringA();
    return CStringA::Concat3(TrimTrailingSeparators(home), "/", ".config");
}

namespace {

CStringA DefaultTempFolder() {
    CStringA system = Environment("TMPDIR");
    if (system.IsEmpty() || system.Length() > PATH_MAX) system = "/tmp";
    CStringA name = GetModuleNameWithoutExtension();
    // Another user could take a shared name first.
    struct stat info;
    if (::stat(system.CStr(), &info) == 0 && (info.st_mode & S_IWOTH))
        name = name + "-" + CStringA::FromUInt64(uint64_t(::geteuid()));
    return CStringA::Concat3(TrimTrailingSeparators(system), "/", name);
}

std::string ErrorText(int error) { return std::strerror(error); }

// Why the folder cannot be the temporary folder; empty when it can. A missing
// folder is made; one that only others can read is made private.
std::string TempFolderRefusal(const CStringA& folder) {
    if (::mkdir(folder.CStr(), 0700) == 0) return std::string();
    if (errno != EEXIST) return "cannot be made (" + ErrorText(errno) + ")";
    struct stat info;
    if (::lstat(folder.CStr(), &info) != 0) return "cannot be examined (" + ErrorText(errno) + ")";
    if (S_ISLNK(info.st_mode)) return "is a link";
    if (!S_ISDIR(info.st_mode)) return "is not a folder";
    if (info.st_uid != ::geteuid()) return "belongs to another user";
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return "is writable by other users";
    if (info.st_mode & 077) ::chmod(folder.CStr(), 0700);
    if (::faccessat(AT_FDCWD, folder.CStr(), W_OK | X_OK, AT_EACCESS) != 0)
        return "cannot be written (" + ErrorText(errno) + ")";
    return std::string();
}

// The first folder from `folder` up to the root that other users may write
// to without the sticky bit: any of them could rename what lies below it, and
// put a folder of their own in its place. Empty when there is none.
std::string OpenToRenames(const std::string& folder) {
    std::string path = folder;
    if (path.empty() || path[0] != '/') {
        char current[PATH_MAX];
        if (!::getcwd(current, sizeof current)) return std::string();
        path = std::string(current) + "/" + path;
    }
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        struct stat info;
        if (::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWOTH) && !(info.st_mode & S_ISVTX)) return path;
        const size_t cut = path.rfind('/');
        if (path == "/" || cut == std::string::npos) return std::string();
        path.resize(cut == 0 ? 1 : cut);
    }
}

std::string ParentOf(const std::string& folder) {
    const size_t cut = folder.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : folder.substr(0, cut);
}

// Where the private folders go when the temporary folder lies in an open
// folder: "/tmp/<program>-<user id>" (followed by "-XXXXXX"), the shared
// folder whose sticky bit keeps them the user's; empty when /tmp is open too.
std::string SharedReplacementBase() {
    if (!OpenToRenames("/tmp").empty()) return std::string();
    return "/tmp/" + std::string(GetModuleNameWithoutExtension().CStr()) + "-" + std::to_string(::geteuid());
}

// How many names of the temporary folder's parent are looked through for an
// earlier replacement (a shared /tmp may hold any number).
constexpr int kMaxScannedNames = 100000;

// The newest earlier replacement of the folder ("<folder>-XXXXXX", as mkdtemp
// names it) that is still this user's private, writable folder; empty when
// there is none.
std::string NewestReplacement(const std::string& folder) {
    const size_t cut = folder.rfind('/');
    const std::string parent = cut == std::string::npos ? "." : folder.substr(0, cut + 1);
    const std::string prefix = folder.substr(cut == std::string::npos ? 0 : cut + 1) + "-";
    DIR* listing = ::opendir(parent.c_str());
    if (!listing) return std::string();
    std::string newest;
    timespec newestTime{};
    int scanned = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (++scanned > kMaxScannedNames) break;
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            continue;
        const std::string path = (cut == std::string::npos ? std::string() : parent) + name;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
            (info.st_mode & 077) != 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            continue;
        const timespec& time = info.st_mtim;
        if (newest.empty() || time.tv_sec > newestTime.tv_sec ||
            (time.tv_sec == newestTime.tv_sec && time.tv_nsec > newestTime.tv_nsec)) {
            newest = path;
            newestTime = time;
        }
    }
    ::closedir(listing);
    return newest;
}

}  // namespace

CStringA GetTempFolder() {
    std::lock_guard<std::mutex> lock(g_TempOverrideMutex);
    const CStringA folder = g_TempOverride.IsEmpty() ? DefaultTempFolder() : g_TempOverride;
    if (!g_TempRefused.IsEmpty() && folder == g_TempRefused) return g_TempReplacement;
    return folder;
}

CStringA PrepareTempFolder(CStringA& problem) {
    problem = CStringA();
    const CStringA folder = GetTempFolder();
    if (folder.IsEmpty()) {
        problem = "there is no temporary folder: no log file and no disk caches this run";
        return folder;
    }
    // Private folders "<base>-XXXXXX" replace a refused one: beside it, unless
    // it lies where others may rename what is there.
    std::string base = folder.CStr();
    std::string refusal;
    if (const std::string open = OpenToRenames(ParentOf(base)); !open.empty()) {
        refusal = "lies in " + open + ", which other users may write to without the sticky bit";
        base = SharedReplacementBase();
    } else {
        refusal = TempFolderRefusal(folder);
    }
    if (refusal.empty()) return folder;
    const std::string said = "the temporary folder " + std::string(folder.CStr()) + " " + refusal;
    // An earlier run's replacement serves again (its caches with it); else a new one.
    std::string fresh = base.empty() ? std::string() : NewestReplacement(base);
    bool made = !fresh.empty();
    int error = ENOENT;
    if (!made && !base.empty()) {
        fresh = base + "-XXXXXX";
        made = ::mkdtemp(fresh.data()) != nullptr;
        error = errno;
    }
    {
        // Without a replacement the refused folder is named no more: the empty text.
        std::lock_guard<std::mutex> lock(g_TempOverrideMutex);
        g_TempRefused = folder;
        g_TempReplacement = made ? CStringA(fresh.c_str()) : CStringA();
    }
    if (!made) {
        const std::string where =
            base.empty() ? ", and /tmp is open to them the same way"
                         : ", and no private folder can be made " +
                               (base == folder.CStr() ? std::string("beside it") : "in " + ParentOf(base)) + " (" +
                               ErrorText(error) + ")";
        problem = CStringA((said + where + ": no log file and no disk caches this run").c_str());
        return CStringA();
    }
    problem = CStringA((said + "; using " + fresh + " instead").c_str());
    return CStringA(fresh.c_str());
}

void SetTempFolderOverride(const TDesC8& folder) {
    std::lock_guard<std::mutex> lock(g_TempOverrideMutex);
    g_TempOverride = TrimFolder(folder);
    g_TempRefused = CStringA();
    g_TempReplacement = CStringA();
}

bool CopyFile(const TDesC8& from, const TDesC8& to) {
    const CStringA source = Terminated(from);
    const CStringA target = Terminated(to);
    const int in = ::open(source.CStr(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat sourceInfo;
    if (::fstat(in, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) {
        ::close(in);
        return false;
    }
    // Copying a file onto itself would truncate it before reading.
    struct stat targetInfo;
    if (::stat(target.CStr(), &targetInfo) == 0 && targetInfo.st_dev == sourceInfo.st_dev &&
        targetInfo.st_ino == sourceInfo.st_ino) {
        ::close(in);
        return false;
    }
    const int out = ::open(target.CStr(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, sourceInfo.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    return ok;
}

bool DirectoryExists(const TDesC8& path) {
    if (path.IsEmpty()) return false;
    struct stat info;
    return ::stat(Terminated(path).CStr(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace mirel::tm
