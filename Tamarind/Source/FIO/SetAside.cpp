#include "FIO/SetAside.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel::tm {

namespace {

std::string ToStd(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length() > 0 ? text.Length() : 0)); }

std::string NameOf(const std::string& path, int copy) {
    return copy == 0 ? path + ".bad" : path + ".bad." + std::to_string(copy);
}

// Renames without replacing anything that stands at `to`; errno set on failure.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace flag.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool Fail(CStringA& why, const std::string& text) {
    why = CStringA(text.c_str());
    return false;
}

}  // namespace

CStringA SetAsideName(const TDesC8& path, int copy) { return CStringA(NameOf(ToStd(path), copy).c_str()); }

bool SetAsideFile(const TDesC8& pathText, CStringA& why) {
    why = CStringA();
    const std::string path = ToStd(pathText);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return Fail(why, std::strerror(errno));
    // The first free name ends the chain: the copies before it move on by one.
    int free = -1;
    for (int copy = 0; copy < kSetAsideCopies && free < 0; ++copy) {
        const std::string name = NameOf(path, copy);
        if (::lstat(name.c_str(), &st) == 0) continue;
        if (errno != ENOENT) return Fail(why, name + " cannot be examined: " + std::strerror(errno));
        free = copy;
    }
    if (free < 0) {
        // Every name is taken (`st` is the oldest's): the oldest goes, never
        // another user's entry and never a folder with anything in it.
        const std::string oldest = NameOf(path, kSetAsideCopies - 1);
        if (st.st_uid != ::geteuid()) return Fail(why, oldest + " belongs to user " + std::to_string(st.st_uid));
        if ((S_ISDIR(st.st_mode) ? ::rmdir(oldest.c_str()) : ::unlink(oldest.c_str())) != 0)
            return Fail(why, oldest + " cannot be removed: " + std::strerror(errno));
        free = kSetAsideCopies - 1;
    }
    for (int copy = free; copy > 0; --copy) {
        const std::string from = NameOf(path, copy - 1);
        const std::string to = NameOf(path, copy);
        if (!RenameNoReplace(from, to))
            return Fail(why, from + " cannot be moved to " + to + ": " + std::strerror(errno));
    }
    if (!RenameNoReplace(path, NameOf(path, 0))) return Fail(why, std::strerror(errno));
    return true;
}

}  // namespace mirel::tm
