#pragma once
// The virtual file system: anything mountable (FSFilter), the ordered list of
// mounts that is itself a filter (FileSystem), the host-folder mount
// (Win32Filter), streamed files and files whose content is held in memory.
//
// Paths are UTF-8 and relative to a mount's root. Both '\' and '/' separate
// components; when a name is missing in its exact letter case, each component
// is matched without regard to ASCII case, as skins written for a
// case-insensitive host expect. A ".." component never leaves the mount.

#include "Core/Referenced.h"
#include "Core/String.h"

#include <cstdint>
#include <list>
#include <vector>

namespace mirel::tm {

class FSFilter;

// A streamed file.
class File : public Referenced {
public:
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual uint32_t Write(const void* data, uint32_t count) = 0;
    virtual uint32_t GetSize() = 0;
    // origin 0 from the start, 1 from the current position, 2 from the end.
    virtual bool Seek(int32_t offset, int origin) = 0;
    virtual uint32_t Tell() = 0;
    virtual CStringA GetPath() = 0;
};

// Read-only content visible in memory as a whole.
class FileInMemory : public Referenced {
public:
    virtual uint32_t GetSize() = 0;
    // Null when there is no content (an empty file).
    virtual const uint8_t* GetData() = 0;
    virtual CStringA GetPath() = 0;
};

// A cursor over the mounts of a FileSystem, which must outlive it.
class FileSystemIterator : public Referenced {
public:
    virtual int32_t GetFlags() = 0;
    virtual shared_ptr<FSFilter> GetFilter() = 0;
    virtual CStringA GetName() = 0;
    virtual bool IsValid() = 0;
    virtual void Next() = 0;
};

class FSFilter : public Referenced {
public:
    // How a file is created or opened.
    enum Mode : int32_t { CreateAlways = 1, CreateNew = 2, OpenAlways = 4, OpenExisting = 8 };
    // Access bits; AccessAppend only when given alone (it then opens or creates).
    enum Access : int32_t { AccessRead = 1, AccessWrite = 2, AccessAppend = 4 };

    struct OpenParams {
        TDesC8 path;
        int32_t mode = OpenExisting;
        int32_t access = AccessRead;
    };

    // Empty on failure.
    virtual shared_ptr<File> OpenFile(const OpenParams& params) = 0;
    virtual shared_ptr<FileInMemory> OpenFileInMemory(const TDesC8& path) = 0;
    // True for files and folders.
    virtual bool Exists(const TDesC8& path) = 0;
    virtual bool Delete(const TDesC8& path) = 0;
    // 100-nanosecond intervals since 1601-01-01 UTC.
    virtual bool GetLastWriteTime(const TDesC8& path, uint64_t& time) = 0;
    // Appends the bare names matching a pattern such as "folder/*.xml".
    virtual void ListFiles(const TDesC8& pattern, std::vector<CStringA>& names) = 0;
    // Appends the root's files and folders; a null list is not wanted.
    virtual void ListRoot(std::vector<CStringA>* files, std::vector<CStringA>* folders) = 0;
    virtual CStringA GetFullPath(const TDesC8& path) = 0;
    // Both names relative to the same mount; the target must not exist.
    virtual bool Rename(const TDesC8& from, const TDesC8& to) = 0;
    virtual shared_ptr<FileSystemIterator> CreateIterator() = 0;
    // Renames the file `from` to `to` in one step, replacing an existing `to`;
    // the content of `from` is on the disk before the name changes. Both names
    // relative to the same mount. A filter that cannot replace answers false.
    virtual bool RenameReplacing(const TDesC8& from, const TDesC8& to);
    // Creates a new, empty file for writing beside `path` and puts its name in
    // `name`: "<path>.tmp", or "<path>.<six letters>.tmp" when that name is
    // taken (a file left by an earlier write, a link, anything). Made only
    // where nothing stands, so never through a link. Empty when none was made.
    virtual shared_ptr<File> CreateTemporaryFile(const TDesC8& path, CStringA& name);
    // Deletes `path` only when it is a plain file, not a link, folder or pipe.
    virtual bool DeletePlainFile(const TDesC8& path);
    // Moves `path` aside to "<path>.bad", the earlier copies moving on
    // (FIO/SetAside.h). False, `why` saying why, when it cannot; a filter
    // without host files cannot.
    virtual bool SetAside(const TDesC8& path, CStringA& why);

    // Opens an existing file for reading; throws "File not found: <path>" when there is none.
    shared_ptr<File> OpenFile(const TDesC8& path);
    shared_ptr<File> OpenFile(const TDesC8& path, int32_t mode, int32_t access) {
        return OpenFile(OpenParams{path, mode, access});
    }
    // Creates or empties the file and writes the bytes; true when all were written.
    bool WriteFile(const TDesC8& path, const TDesC8& data);
    // Writes the bytes to a new sibling (CreateTemporaryFile) and renames that
    // over the file, so the file holds either its old or its new content, never
    // a part. A plain file left at "<path>.tmp" goes once the write is done.
    // False when any step failed: the file is then unchanged and the sibling gone.
    bool WriteFileAtomic(const TDesC8& path, const TDesC8& data);
};

// Ordered mounts: the first mount that answers wins; listings merge all mounts.
class FileSystem : public FSFilter {
public:
    using FileSystemIterator = ::mirel::tm::FileSystemIterator;

    struct Mount {
        shared_ptr<FSFilter> filter;
        int32_t flags = 0;
        CStringA name;
    };

    // Appends a mount after all others.
    void AddFilter(const shared_ptr<FSFilter>& filter, int32_t flags, const TDesC8& name);
    // Puts a mount before all others.
    void AddFilterFirst(const shared_ptr<FSFilter>& filter, int32_t flags, const TDesC8& name);
    // Unlinks the mount of that filter, releasing it; false when it is not mounted.
    bool RemoveFilter(const FSFilter* filter);
    const std::list<Mount>& GetMounts() const { return m_Mounts; }

    using FSFilter::OpenFile;
    shared_ptr<File> OpenFile(const OpenParams& params) override;
    shared_ptr<FileInMemory> OpenFileInMemory(const TDesC8& path) override;
    bool Exists(const TDesC8& path) override;
    bool Delete(const TDesC8& path) override;
    bool GetLastWriteTime(const TDesC8& path, uint64_t& time) override;
    void ListFiles(const TDesC8& pattern, std::vector<CStringA>& names) override;
    void ListRoot(std::vector<CStringA>* files, std::vector<CStringA>* folders) override;
    CStringA GetFullPath(const TDesC8& path) override;
    bool Rename(const TDesC8& from, const TDesC8& to) override;
    shared_ptr<FileSystemIterator> CreateIterator() override;
    // In the first mount that holds `from`.
    bool RenameReplacing(const TDesC8& from, const TDesC8& to) override;
    // In the first mount that has a plain file there.
    bool DeletePlainFile(const TDesC8& path) override;
    // In the first mount that holds `path`.
    bool SetAside(const TDesC8& path, CStringA& why) override;

private:
    std::list<Mount> m_Mounts;
};

// Mounts one host folder. `root` is the folder with '/' separators and one trailing '/'.
class Win32Filter : public FSFilter {
public:
    explicit Win32Filter(const TDesC8& root) : root(root) {}

    using FSFilter::OpenFile;
    shared_ptr<File> OpenFile(const OpenParams& params) override;
    shared_ptr<FileInMemory> OpenFileInMemory(const TDesC8& path) override;
    bool Exists(const TDesC8& path) override;
    bool Delete(const TDesC8& path) override;
    bool GetLastWriteTime(const TDesC8& path, uint64_t& time) override;
    void ListFiles(const TDesC8& pattern, std::vector<CStringA>& names) override;
    void ListRoot(std::vector<CStringA>* files, std::vector<CStringA>* folders) override;
    // The root joined with the path (trailing separators removed); an existing
    // name in another letter case gives its real spelling.
    CStringA GetFullPath(const TDesC8& path) override;
    bool Rename(const TDesC8& from, const TDesC8& to) override;
    shared_ptr<FileSystemIterator> CreateIterator() override { return nullptr; }
    // Syncs `from` to the disk, then renames it over `to`.
    bool RenameReplacing(const TDesC8& from, const TDesC8& to) override;
    bool DeletePlainFile(const TDesC8& path) override;
    bool SetAside(const TDesC8& path, CStringA& why) override;

    CStringA root;
};

// The filter over `folder` ('\' becomes '/', one trailing '/' added), or empty
// when the folder does not exist.
shared_ptr<Win32Filter> CreateWin32Filter(const TDesC8& folder);

// Why the host file at `hostPath` (as a folder mount's GetFullPath gives it)
// cannot be opened for reading: "it is a folder", "it is not a plain file", or
// the host's error, with the owner when that is another user; empty when it can.
CStringA WhyUnreadable(const TDesC8& hostPath);

// A host file opened by a Win32Filter.
class Win32File : public File {
public:
    ~Win32File() override;
    // Opens `path` (a host path) as the request's mode and access say.
    bool Open(const CStringA& path, int32_t mode, int32_t access);
    bool IsOpen() const { return fd >= 0; }

    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* data, uint32_t count) override;
    uint32_t GetSize() override;
    bool Seek(int32_t offset, int origin) override;
    uint32_t Tell() override;
    CStringA GetPath() override { return path; }

    int32_t access = 0;  // bits 1 and 2, or 4 for append
    uint32_t size = 0;   // 0 = not yet known
    int fd = -1;
    CStringA path;
};

// A host file read whole into memory on the first GetData.
class Win32FileInMemory : public FileInMemory {
public:
    ~Win32FileInMemory() override;
    bool Open(const CStringA& path);

    uint32_t GetSize() override;
    const uint8_t* GetData() override;
    CStringA GetPath() override { return path; }

    uint32_t size = 0;  // 0 = not yet known
    int fd = -1;
    uint8_t* data = nullptr;
    CStringA path;
};

}  // namespace mirel::tm
