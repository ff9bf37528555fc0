// The host-folder mount over POSIX calls. Skins name files in any letter case
// and with '\' separators, so a name missing in its exact spelling is looked up
// component by component without regard to ASCII case.

#include "Core/Logger.h"
#include "Core/Paths.h"
#include "FIO/SetAside.h"
#include "FIO/VFS.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel::tm {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600LL;

// Both separators split a path, so a host name that itself contains a backslash cannot be reached
// through the mount.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Bytes outside A-Z pass unchanged, so UTF-8 sequences compare byte for byte and the locale plays
// no part.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Equal only when both strings end together: "Skin" against "Skins" stops at i = 4 with one letter
// of b left over, and fails.
bool EqualsNoCase(const char* a, const std::string& b) {
    size_t i = 0;
    for (; a[i] && i < b.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return !a[i] && i == b.size();
}

// A negative length counts as empty. The copy also gives the POSIX calls below the terminating
// null they need.
std::string ToStd(const TDesC8& text) { return std::string(text.Ptr(), size_t(std::max(text.Length(), 0))); }
CStringA ToCString(const std::string& text) { return CStringA(text.data(), int32_t(text.size())); }

// stat follows links, so a dangling link counts as missing, as does a path the host will not let
// us examine.
bool HostExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool HostIsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits at both separators, dropping empty and "." components. False when a
// component is ".." and `allowParent` is not set.
bool SplitComponents(const TDesC8& path, std::vector<std::string>& parts, bool allowParent = false) {
    parts.clear();
    std::string current;
    // Ends the component gathered so far; false only for a refused "..". The path "a\.\b//" leaves
    // "a" and "b" in `parts`.
    auto flush = [&]() {
        if (current.empty() || current == ".") {
            current.clear();
            return true;
        }
        // An allowed ".." is kept as an ordinary component and is not folded with the one before
        // it; the host resolves it later.
        if (current == ".." && !allowParent) return false;
        parts.push_back(current);
        current.clear();
        return true;
    };
    for (char c : path) {
        if (IsSeparator(c)) {
            if (!flush()) return false;
        } else {
            current += c;
        }
    }
    // The last component has no separator after it, so without this flush the file name itself
    // would be lost.
    return flush();
}

// The entry of `folder` whose name equals `name` without regard to ASCII
// case; the bytewise smallest when several do.
bool FindNoCase(const std::string& folder, const std::string& name, std::string& found) {
    // An empty folder stands for the working directory, which opendir would not accept as "".
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool any = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (!EqualsNoCase(entry->d_name, name)) continue;
        // Taking the smallest name keeps the result independent of readdir order: of "Readme" and
        // "README" the second wins, since 'E' sorts before 'e'.
        if (!any || std::strcmp(entry->d_name, found.c_str()) < 0) found = entry->d_name;
        any = true;
    }
    ::closedir(dir);
    return any;
}

// Found does not prove that the file exists: with `allowMissingLast` it also covers a path whose
// last component is absent. Outside means that the path held a refused "..".
enum class Resolved { Found, Missing, Outside };

// The host path of `parts` below `base` (empty or ending with '/'). With
// `allowMissingLast` the last component may be absent and is then kept as given.
Resolved ResolveParts(const std::string& base, const std::vector<std::string>& parts, bool allowMissingLast,
                      std::string& out) {
    // The spelling as given is tried first with a single stat, so correctly spelled paths never
    // pay for reading folders.
    std::string exact = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) exact += '/';
        exact += parts[i];
    }
    // With no components the answer is `base` itself, and its existence is not checked.
    if (parts.empty() || HostExists(exact)) {
        out = exact;
        return Resolved::Found;
    }
    // Walks down one component at a time. With base "/s/", parts "IMG" and "A.png" and a host file
    // "/s/img/a.png", `current` goes from "/s/" to "/s/img/" and ends as "/s/img/a.png".
    std::string current = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string folder = current;
        std::string candidate = folder + parts[i];
        // An exact match wins over one in another letter case, and the choice is final: if both
        // "IMG" and "img" exist, a file missing from the chosen folder is not sought in the other.
        if (!HostExists(candidate)) {
            std::string found;
            if (FindNoCase(folder, parts[i], found)) {
                candidate = folder + found;
            } else if (!(last && allowMissingLast)) {
                // `out` is left untouched here, so callers must not use it unless the result is
                // Found.
                return Resolved::Missing;
            }
        }
        current = candidate;
        // The slash goes only between components; the finished path ends without one.
        if (!last) current += '/';
    }
    out = current;
    return Resolved::Found;
}

// Resolves a path relative to a mount's root. Paths with ".." are refused.
Resolved ResolveInRoot(const CStringA& root, const TDesC8& path, bool allowMissingLast, std::string& out) {
    std::vector<std::string> parts;
    if (!SplitComponents(path, parts)) {
        TMLOG(LogWarning, "Win32Filter: path leaves its mount: ", path);
        return Resolved::Outside;
    }
    // The parts are joined to the root by plain concatenation, so the root must end with '/'.
    // CreateWin32Filter sees to that before it builds a filter.
    return ResolveParts(ToStd(root), parts, allowMissingLast, out);
}

// Missing and Outside both become false. An empty path names the mount's root folder and counts as
// found.
bool FindExisting(const CStringA& root, const TDesC8& path, std::string& out) {
    return ResolveInRoot(root, path, false, out) == Resolved::Found;
}

// Wildcard match of the host's search: '*' any run, '?' one character;
// ASCII letters match without regard to case.
bool WildcardMatch(const char* pattern, const char* name) {
    // Only the latest '*' is remembered, with the place in the name where its run currently ends.
    // Going back to that one is enough, because an earlier star can gain nothing by taking more.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?') {
            // '?' takes a whole UTF-8 character: after the lead byte the continuation bytes
            // (10xxxxxx) are skipped too, so a two-byte letter counts as one.
            ++pattern;
            ++name;
            while ((static_cast<unsigned char>(*name) & 0xC0) == 0x80) ++name;
        } else if (*pattern && AsciiLower(*pattern) == AsciiLower(*name)) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            // On a mismatch the star swallows one more byte and matching resumes behind it. For
            // "*.png" and "a.b.png" the first '.' matches, 'p' fails against 'b', and the star
            // grows until ".png" meets the end.
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // The name is used up, so only stars may remain in the pattern: "a*" matches "a", "a?" does
    // not.
    return !*pattern;
}

// Covers "." and ".." as well, so the listings need no separate test for them.
bool IsHidden(const char* name) { return name[0] == '.'; }

// The creation rule of an open request: access 4 alone appends and opens or
// creates whatever the mode says; 0 for a mode that is not one of the four.
int32_t CreationRule(int32_t mode, int32_t access) {
    // Each open asks this twice: OpenFile to learn whether the name may be missing, and
    // Win32File::Open to choose the host flags. Both must see the same rule.
    const int32_t rule = access == FSFilter::AccessAppend ? int32_t(FSFilter::OpenAlways) : mode;
    switch (rule) {
        case FSFilter::CreateAlways:
        case FSFilter::CreateNew:
        case FSFilter::OpenAlways:
        case FSFilter::OpenExisting: return rule;
        default: return 0;
    }
}

// Opens a host file; -1 when the host refuses or the path names anything but a
// plain file (a folder, a pipe, a device). The open never waits: a pipe would
// hold it until a writer came.
int OpenHostFile(const CStringA& path, int flags) {
    // 0666 matters only when the flags create a file, and the process umask narrows it.
    const int fd = ::open(path.CStr(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // Zeroed because S_ISDIR below reads it even when fstat has failed.
    struct stat st {};
    // Once the file is known to be plain, O_NONBLOCK is taken off again. F_SETFL ignores the
    // access mode and creation flags, so of the rest only status flags such as O_APPEND take
    // effect.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        // Set after the close, which could overwrite errno.
        errno = folder ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

// The size cached in `size` (0 = not yet known), asked of the host otherwise.
uint32_t CachedSize(int fd, uint32_t& size) {
    // Because 0 means unknown, an empty file is asked about again at each call.
    if (size || fd < 0) return size;
    struct stat st;
    if (::fstat(fd, &st) == 0) size = uint32_t(uint64_t(st.st_size));
    return size;
}

}  // namespace

// --- Win32File ---

Win32File::~Win32File() {
    if (fd >= 0) ::close(fd);
}

bool Win32File::Open(const CStringA& hostPath, int32_t mode, int32_t requested) {
    path = hostPath;
    int flags;
    // Append counts only when requested alone. Combined with read or write, its bit is masked off
    // below and the file opens without O_APPEND.
    if (requested == FSFilter::AccessAppend) {
        access = FSFilter::AccessAppend;
        flags = O_WRONLY | O_APPEND;
    } else {
        // `access` is kept because Read and Write check it. A request with neither bit still opens
        // the file read-only, but both calls then return 0.
        access = requested & (FSFilter::AccessRead | FSFilter::AccessWrite);
        flags = access == (FSFilter::AccessRead | FSFilter::AccessWrite) ? O_RDWR : access == FSFilter::AccessWrite ? O_WRONLY : O_RDONLY;
    }
    // CreateAlways empties an existing file while OpenAlways keeps its content. O_EXCL makes the
    // existence check and the creation one step in the host, so CreateNew cannot take over a file
    // made in between.
    switch (CreationRule(mode, requested)) {
        case FSFilter::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
        case FSFilter::CreateNew: flags |= O_CREAT | O_EXCL; break;
        case FSFilter::OpenAlways: flags |= O_CREAT; break;
        case FSFilter::OpenExisting: break;
        default: return false;
    }
    fd = OpenHostFile(path, flags);
    return fd >= 0;
}

uint32_t Win32File::Read(void* buffer, uint32_t count) {
    if (fd < 0 || !(access & FSFilter::AccessRead)) return 0;
    uint32_t done = 0;
    // The host may deliver less than asked, so reading goes on until the buffer is full. A short
    // result means the end of the file or an error; the two are not told apart.
    while (done < count) {
        const ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, count - done);
        // A signal interrupted the call before any data moved. This must be tested before `n <=
        // 0`, which would end the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

uint32_t Win32File::Write(const void* data, uint32_t count) {
    if (fd < 0 || !(access & (FSFilter::AccessWrite | FSFilter::AccessAppend))) return 0;
    uint32_t done = 0;
    // Partial writes are continued. A result below `count` is the only sign of failure, for
    // example a full disk.
    while (done < count) {
        const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

uint32_t Win32File::GetSize() { return CachedSize(fd, size); }

// Offsets are signed, so (-10, 2) goes to ten bytes before the end. A target before the start
// fails and leaves the position where it was.
bool Win32File::Seek(int32_t offset, int origin) {
    if (fd < 0) return false;
    int whence;
    switch (origin) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        default: return false;
    }
    return ::lseek(fd, off_t(offset), whence) >= 0;
}

uint32_t Win32File::Tell() {
    if (fd < 0) return 0;
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    // A failed query reads as 0, the same as the start of the file.
    return position < 0 ? 0 : uint32_t(uint64_t(position));
}

// --- Win32FileInMemory ---

Win32FileInMemory::~Win32FileInMemory() {
    // The buffer belongs to this object, so a pointer from GetData is valid only as long as the
    // object lives.
    delete[] data;
    if (fd >= 0) ::close(fd);
}

bool Win32FileInMemory::Open(const CStringA& hostPath) {
    path = hostPath;
    // Nothing is read yet; the descriptor stays open so that GetData can load the content on its
    // first call.
    fd = OpenHostFile(path, O_RDONLY);
    return fd >= 0;
}

uint32_t Win32FileInMemory::GetSize() { return CachedSize(fd, size); }

// The content is read, not mapped: a mapping of a file that a later write
// truncates faults the whole process.
const uint8_t* Win32FileInMemory::GetData() {
    if (data) return data;
    const uint32_t wanted = GetSize();
    // An empty file and a failed open both give null, and since nothing is stored, a later call
    // tries again.
    if (!wanted) return nullptr;
    uint8_t* buffer = new uint8_t[wanted];
    uint32_t done = 0;
    while (done < wanted) {
        // `done` is both the place in the buffer and the offset in the file, so the descriptor's
        // own position is neither used nor moved.
        const ssize_t n = ::pread(fd, buffer + done, wanted - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        // Also ends the loop when the file has shrunk since its size was asked.
        if (n <= 0) break;
        done += uint32_t(n);
    }
    if (!done) {
        delete[] buffer;
        return nullptr;
    }
    // Brings GetSize into line with the buffer: if 4096 bytes were expected and 1000 arrived,
    // callers must see 1000.
    size = done;
    data = buffer;
    return data;
}

// --- Win32Filter ---

shared_ptr<Win32Filter> CreateWin32Filter(const TDesC8& folder) {
    std::string text = ToStd(folder);
    // The root is kept with '/' and a trailing slash, because the other methods append names to it
    // directly: "Skins\Main" becomes "Skins/Main/".
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty() || text.back() != '/') text += '/';
    if (DirectoryExists(TDesC8(text.data(), int32_t(text.size()))))
        return make_shared<Win32Filter>(TDesC8(text.data(), int32_t(text.size())));
    // The folder may be spelled in another letter case.
    std::vector<std::string> parts;
    // ".." is allowed here because this path chooses the root; there is no mount yet that it could
    // leave.
    SplitComponents(TDesC8(text.data(), int32_t(text.size())), parts, true);
    std::string resolved;
    // An absolute path is searched from "/", a relative one from the working directory. Empty
    // parts are refused first, since ResolveParts would report the bare base as found.
    if (parts.empty() ||
        ResolveParts(text[0] == '/' ? "/" : "", parts, false, resolved) != Resolved::Found ||
        !HostIsFolder(resolved))
        return nullptr;
    resolved += '/';
    return make_shared<Win32Filter>(TDesC8(resolved.data(), int32_t(resolved.size())));
}

shared_ptr<File> Win32Filter::OpenFile(const OpenParams& params) {
    const int32_t creation = CreationRule(params.mode, params.access);
    if (!creation) return nullptr;
    std::string host;
    // Unless the file must exist, its name may be missing, but the folders above it may not.
    // Creating "LOGO.PNG" beside an existing "logo.png" opens the latter instead of making a
    // second file.
    if (ResolveInRoot(root, params.path, creation != FSFilter::OpenExisting, host) != Resolved::Found) return nullptr;
    shared_ptr<Win32File> file = make_shared<Win32File>();
    if (!file->Open(ToCString(host), params.mode, params.access)) return nullptr;
    return file;
}

shared_ptr<FileInMemory> Win32Filter::OpenFileInMemory(const TDesC8& path) {
    std::string host;
    if (!FindExisting(root, path, host)) return nullptr;
    shared_ptr<Win32FileInMemory> file = make_shared<Win32FileInMemory>();
    if (!file->Open(ToCString(host))) return nullptr;
    return file;
}

bool Win32Filter::Exists(const TDesC8& path) {
    std::string host;
    return FindExisting(root, path, host);
}

bool Win32Filter::Delete(const TDesC8& path) {
    std::string host;
    // unlink removes the name itself: for a symbolic link the link goes and its target stays.
    return FindExisting(root, path, host) && ::unlink(host.c_str()) == 0;
}

bool Win32Filter::GetLastWriteTime(const TDesC8& path, uint64_t& time) {
    std::string host;
    struct stat st;
    // `time` is written only on success.
    if (!FindExisting(root, path, host) || ::stat(host.c_str(), &st) != 0) return false;
    // Counts 100-nanosecond steps since 1601. A host time of 0 s and 500 ns gives 11644473600 *
    // 10000000 + 5 = 116444736000000005.
    time = uint64_t(int64_t(st.st_mtim.tv_sec) + kFileTimeEpochOffset) * 10000000u + uint64_t(st.st_mtim.tv_nsec) / 100u;
    return true;
}

void Win32Filter::ListFiles(const TDesC8& pattern, std::vector<CStringA>& names) {
    int32_t split = -1;
    for (int32_t i = 0; i < pattern.Length(); ++i)
        if (IsSeparator(pattern[i])) split = i;
    // For "img\*.png" the split is 3, giving folder "img" and pattern "*.png". Without a separator
    // it is -1, so Mid(0) takes the whole text.
    std::string namePattern = ToStd(pattern.Mid(split + 1));
    if (namePattern.empty()) return;
    // In the Windows search "*.*" means every name, but WildcardMatch would insist on a dot and
    // drop names such as "README".
    if (namePattern == "*.*") namePattern = "*";
    std::string folder;
    // With no separator the folder part is empty, which resolves to the mount's root.
    if (!FindExisting(root, pattern.Left(std::max(split, 0)), folder)) return;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir))
        if (!IsHidden(entry->d_name) && WildcardMatch(namePattern.c_str(), entry->d_name)) found.push_back(entry->d_name);
    ::closedir(dir);
    // readdir order is arbitrary; list in name order like the original host.
    std::sort(found.begin(), found.end());
    // Names are appended; what the caller already had in the list stays in front.
    for (const std::string& name : found) names.push_back(ToCString(name));
}

void Win32Filter::ListRoot(std::vector<CStringA>* files, std::vector<CStringA>* folders) {
    const std::string folder = ToStd(root);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> foundFiles;
    std::vector<std::string> foundFolders;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsHidden(entry->d_name)) continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not report a type, and a link's type says nothing about its target.
        // Both are settled by a stat, so a link to a folder is listed as a folder.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) isFolder = HostIsFolder(folder + entry->d_name);
        (isFolder ? foundFolders : foundFiles).push_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(foundFiles.begin(), foundFiles.end());
    std::sort(foundFolders.begin(), foundFolders.end());
    // Either list may be null when the caller wants only the other.
    if (files)
        for (const std::string& name : foundFiles) files->push_back(ToCString(name));
    if (folders)
        for (const std::string& name : foundFolders) folders->push_back(ToCString(name));
}

CStringA Win32Filter::GetFullPath(const TDesC8& path) {
    std::string relative = ToStd(path);
    while (!relative.empty() && IsSeparator(relative.back())) relative.pop_back();
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::string full = ToStd(root) + relative;
    // The case-blind search runs only when the exact spelling is absent. If it finds nothing
    // either, the joined path is returned anyway, so a result does not show that a file exists.
    if (!HostExists(full)) {
        std::vector<std::string> parts;
        std::string resolved;
        if (SplitComponents(path, parts) && !parts.empty() &&
            ResolveParts(ToStd(root), parts, false, resolved) == Resolved::Found)
            return ToCString(resolved);
    }
    return ToCString(full);
}

bool Win32Filter::Rename(const TDesC8& from, const TDesC8& to) {
    std::string source;
    std::string target;
    if (!FindExisting(root, from, source)) return false;
    if (ResolveInRoot(root, to, true, target) != Resolved::Found) return false;
    // The case-blind lookup of the new name can find the old file: renaming "logo.png" to
    // "Logo.png" resolves both to "logo.png".
    if (target == source) {
        // Only the letter case changes: the target name as given, beside the source.
        std::vector<std::string> parts;
        if (!SplitComponents(to, parts) || parts.empty()) return false;
        const size_t slash = source.rfind('/');
        target = (slash == std::string::npos ? std::string() : source.substr(0, slash + 1)) + parts.back();
        // Source and target are spelled the same, so there is nothing to rename and the call
        // reports false.
        if (target == source) return false;
        return ::rename(source.c_str(), target.c_str()) == 0;
    }
    // The host checks the target and renames in one step, so a file that appears in the meantime
    // is not overwritten.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two codes mean that the flag or the call is not supported. Any other error, such as an
    // existing target, is final and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace flag.
    struct stat st;
    // lstat does not follow links, so even a dangling link at the target counts as taken.
    if (::lstat(target.c_str(), &st) == 0) return false;
    return ::rename(source.c_str(), target.c_str()) == 0;
}

bool Win32Filter::RenameReplacing(const TDesC8& from, const TDesC8& to) {
    std::string source;
    std::string target;
    if (!FindExisting(root, from, source)) return false;
    // An existing target is found in any letter case, so "CONFIG.XML" replaces "config.xml" rather
    // than landing beside it.
    if (ResolveInRoot(root, to, true, target) != Resolved::Found) return false;
    struct stat st;
    // lstat judges the name itself, so a link is refused even when it points to a plain file.
    if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The data first, so that a crash never leaves the name on a file whose content is not written.
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // rename swaps the name in one step: others see either the old file or the complete new one.
    // If the sync failed, the old target stays.
    return synced && ::rename(source.c_str(), target.c_str()) == 0;
}

bool Win32Filter::DeletePlainFile(const TDesC8& path) {
    std::string host;
    struct stat st;
    // Unlike Delete, this refuses links, pipes and the like, because lstat looks at the name and
    // not at what it leads to.
    return FindExisting(root, path, host) && ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::unlink(host.c_str()) == 0;
}

bool Win32Filter::SetAside(const TDesC8& path, CStringA& why) {
    std::string host;
    if (!FindExisting(root, path, host)) {
        // The lookup returns no error code of its own, so a path refused for ".." is also reported
        // as not existing.
        why = std::strerror(ENOENT);
        return false;
    }
    return SetAsideFile(ToCString(host), why);
}

// Takes a host path, not one relative to a mount. An empty result means that the file could be
// opened for reading just now.
CStringA WhyUnreadable(const TDesC8& hostPath) {
    const std::string path = ToStd(hostPath);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return CStringA(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return CStringA("it is a folder");
    if (!S_ISREG(st.st_mode)) return CStringA("it is not a plain file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return CStringA();
    }
    std::string reason = std::strerror(errno);
    // The owner is added only when it is another user, as in "Permission denied; it belongs to
    // user 1000".
    if (st.st_uid != ::geteuid()) reason += "; it belongs to user " + std::to_string(st.st_uid);
    return ToCString(reason);
}

}  // namespace mirel::tm
