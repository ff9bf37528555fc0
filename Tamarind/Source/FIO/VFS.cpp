/*
 * Provides the fallback file operations of a single filter and a file system that spreads requests
 * over an ordered list of mounted filters. FileSystem walks its mounts from front to back: lookups
 * stop at the first filter that answers, while listings gather from all of them. Mount order
 * therefore decides which filter wins when several hold the same path. FSFilter builds its
 * whole-file and atomic writes on OpenFile, RenameReplacing and Delete, so their outcome depends
 * on what the concrete filter supports.
 */
#include "FIO/VFS.h"

#include "Core/Exception.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace mirel::tm {

namespace {

// Walks the live mount list, not a copy. Removing the mount it stands on leaves it dangling, and
// it must not outlive the list; other additions and removals keep it usable. Past the end the
// getters return zero, null or an empty name.
class MountIterator : public FileSystemIterator {
public:
    MountIterator(std::list<FileSystem::Mount>::const_iterator current,
                  std::list<FileSystem::Mount>::const_iterator end)
        : m_Current(current), m_End(end) {}

    int32_t GetFlags() override { return IsValid() ? m_Current->flags : 0; }
    shared_ptr<FSFilter> GetFilter() override { return IsValid() ? m_Current->filter : nullptr; }
    CStringA GetName() override { return IsValid() ? m_Current->name : CStringA(); }
    bool IsValid() override { return m_Current != m_End; }
    void Next() override {
        if (IsValid()) ++m_Current;
    }

private:
    std::list<FileSystem::Mount>::const_iterator m_Current;
    std::list<FileSystem::Mount>::const_iterator m_End;
};

}  // namespace

// Read-only open for callers that need the file: a null result becomes an exception, whatever the
// reason the open failed.
shared_ptr<File> FSFilter::OpenFile(const TDesC8& path) {
    shared_ptr<File> file = OpenFile(OpenParams{path, OpenExisting, AccessRead});
    if (!file)
        throw Exception(tm_private::JoinParts("TMCHECKM: ", "File not found: ", path), "Tamarind\\Source\\FIO\\VFS",
                        20, "tm::FSFilter::OpenFile");
    return file;
}

bool FSFilter::WriteFile(const TDesC8& path, const TDesC8& data) {
    shared_ptr<File> file = OpenFile(OpenParams{path, CreateAlways, AccessWrite});
    if (!file) return false;
    // Opening with CreateAlways has already left an empty file, so there is nothing to write.
    if (data.Length() <= 0) return true;
    return file->Write(data.Ptr(), uint32_t(data.Length())) == uint32_t(data.Length());
}

// A filter that keeps this answer cannot complete WriteFileAtomic, which then deletes its
// temporary and returns false.
bool FSFilter::RenameReplacing(const TDesC8&, const TDesC8&) { return false; }

bool FSFilter::DeletePlainFile(const TDesC8&) { return false; }

bool FSFilter::SetAside(const TDesC8&, CStringA& why) {
    why = "the mount holds no host files";
    return false;
}

// Tries the plain ".tmp" name first, then up to 16 random ones, such as "a.dat.k3f9ab.tmp" for
// "a.dat". It relies on CreateNew refusing names already taken. On success, name holds the file
// that was created; on failure it is empty.
shared_ptr<File> FSFilter::CreateTemporaryFile(const TDesC8& path, CStringA& name) {
    name = path + TDesC8(".tmp");
    if (shared_ptr<File> file = OpenFile(OpenParams{name, CreateNew, AccessWrite})) return file;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char bytes[6] = {};
        if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) break;
        char suffix[8] = {'.'};
        // sizeof kLetters counts the closing zero, hence the minus one: 36 characters, so byte 38
        // gives index 2, 'c'.
        for (size_t i = 0; i < sizeof bytes; ++i) suffix[i + 1] = kLetters[bytes[i] % (sizeof kLetters - 1)];
        name = CStringA::Concat3(path, TDesC8(suffix, 7), TDesC8(".tmp"));
        if (shared_ptr<File> file = OpenFile(OpenParams{name, CreateNew, AccessWrite})) return file;
    }
    name = CStringA();
    return nullptr;
}

// Writes the data beside the target under a temporary name, then renames it over the target, so a
// failed or short write leaves the old content in place.
bool FSFilter::WriteFileAtomic(const TDesC8& path, const TDesC8& data) {
    if (path.IsEmpty()) return false;
    CStringA temporary;
    bool written = false;
    {
        // Closed before the rename.
        shared_ptr<File> file = CreateTemporaryFile(path, temporary);
        if (!file) return false;
        written = data.Length() <= 0 || file->Write(data.Ptr(), uint32_t(data.Length())) == uint32_t(data.Length());
    }
    if (written && RenameReplacing(temporary, path)) {
        // Another name was taken: what stands at the usual one is left from an
        // earlier write when it is a plain file, and goes.
        const CStringA usual = path + TDesC8(".tmp");
        // Needed only after a random name was used; otherwise the rename has already taken the
        // usual name away.
        if (temporary != usual) DeletePlainFile(usual);
        return true;
    }
    Delete(temporary);
    return false;
}

void FileSystem::AddFilter(const shared_ptr<FSFilter>& filter, int32_t flags, const TDesC8& name) {
    m_Mounts.push_back(Mount{filter, flags, CStringA(name)});
}

void FileSystem::AddFilterFirst(const shared_ptr<FSFilter>& filter, int32_t flags, const TDesC8& name) {
    m_Mounts.push_front(Mount{filter, flags, CStringA(name)});
}

// Drops only the first mount of this filter, so one mounted twice needs two calls.
bool FileSystem::RemoveFilter(const FSFilter* filter) {
    for (auto it = m_Mounts.begin(); it != m_Mounts.end(); ++it) {
        if (it->filter.get() == filter) {
            m_Mounts.erase(it);
            return true;
        }
    }
    return false;
}

// Mounts without a filter are passed over by every operation.

shared_ptr<File> FileSystem::OpenFile(const OpenParams& params) {
    // A null result passes the request on, so a file to be created lands in the first mount that
    // accepts the open.
    for (const Mount& mount : m_Mounts) {
        if (!mount.filter) continue;
        if (shared_ptr<File> file = mount.filter->OpenFile(params)) return file;
    }
    return nullptr;
}

shared_ptr<FileInMemory> FileSystem::OpenFileInMemory(const TDesC8& path) {
    for (const Mount& mount : m_Mounts) {
        if (!mount.filter) continue;
        if (shared_ptr<FileInMemory> file = mount.filter->OpenFileInMemory(path)) return file;
    }
    return nullptr;
}

bool FileSystem::Exists(const TDesC8& path) {
    for (const Mount& mount : m_Mounts)
        if (mount.filter && mount.filter->Exists(path)) return true;
    return false;
}

bool FileSystem::Delete(const TDesC8& path) {
    for (const Mount& mount : m_Mounts)
        if (mount.filter && mount.filter->Delete(path)) return true;
    return false;
}

bool FileSystem::GetLastWriteTime(const TDesC8& path, uint64_t& time) {
    for (const Mount& mount : m_Mounts)
        if (mount.filter && mount.filter->GetLastWriteTime(path, time)) return true;
    return false;
}

void FileSystem::ListFiles(const TDesC8& pattern, std::vector<CStringA>& names) {
    // Names from each mount go into the same vector, and nothing here removes duplicates.
    for (const Mount& mount : m_Mounts)
        if (mount.filter) mount.filter->ListFiles(pattern, names);
}

void FileSystem::ListRoot(std::vector<CStringA>* files, std::vector<CStringA>* folders) {
    for (const Mount& mount : m_Mounts)
        if (mount.filter) mount.filter->ListRoot(files, folders);
}

CStringA FileSystem::GetFullPath(const TDesC8& path) {
    for (const Mount& mount : m_Mounts) {
        if (!mount.filter) continue;
        CStringA full = mount.filter->GetFullPath(path);
        // An empty path means this mount has no answer, so the next one is asked.
        if (!full.IsEmpty()) return full;
    }
    return CStringA();
}

bool FileSystem::Rename(const TDesC8& from, const TDesC8& to) {
    // A mount that holds the source but fails to rename it does not end the search; a later mount
    // with the same path may still succeed.
    for (const Mount& mount : m_Mounts)
        if (mount.filter && mount.filter->Exists(from) && mount.filter->Rename(from, to)) return true;
    return false;
}

bool FileSystem::RenameReplacing(const TDesC8& from, const TDesC8& to) {
    // Unlike Rename, the first mount holding the source settles the result, even when it refuses.
    for (const Mount& mount : m_Mounts)
        if (mount.filter && mount.filter->Exists(from)) return mount.filter->RenameReplacing(from, to);
    return false;
}

bool FileSystem::DeletePlainFile(const TDesC8& path) {
    for (const Mount& mount : m_Mounts)
        if (mount.filter && mount.filter->DeletePlainFile(path)) return true;
    return false;
}

bool FileSystem::SetAside(const TDesC8& path, CStringA& why) {
    // The first mount holding the path decides, so its reason in why reaches the caller and is not
    // overwritten by a later mount.
    for (const Mount& mount : m_Mounts)
        if (mount.filter && mount.filter->Exists(path)) return mount.filter->SetAside(path, why);
    why = std::strerror(ENOENT);
    return false;
}

shared_ptr<FileSystemIterator> FileSystem::CreateIterator() {
    return shared_ptr<FileSystemIterator>(new MountIterator(m_Mounts.cbegin(), m_Mounts.cend()));
}

}  // namespace mirel::tm
