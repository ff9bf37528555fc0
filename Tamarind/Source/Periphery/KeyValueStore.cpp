#include "Periphery/KeyValueStore.h"

#include "Core/Exception.h"
#include "Core/Logger.h"

#include <algorithm>
#include <cerrno>
#include <lmdb.h>
#include <mutex>
#include <sys/stat.h>

namespace mirel::tm::db {

namespace {

uint64_t RoundUp(uint64_t size, uint64_t page) { return page ? (size + page - 1) / page * page : size; }
uint64_t RoundDown(uint64_t size, uint64_t page) { return page ? size / page * page : size; }

// The ".mapsize" side file holds one decimal number and a line feed.
constexpr uint32_t kMaxMapSizeFileBytes = 32;

// Codes of a file that LMDB cannot read as a store: cut, overwritten or of
// another version. Such a file is thrown away; other failures are reported.
bool IsUnreadableStore(int rc) {
    return rc == MDB_INVALID || rc == MDB_VERSION_MISMATCH || rc == MDB_CORRUPTED || rc == MDB_PAGE_NOTFOUND;
}

MDB_val ToVal(const TDesC8& bytes) { return MDB_val{size_t(bytes.Length()), const_cast<char*>(bytes.Ptr())}; }

ValueView ViewOf(const MDB_val& value, const shared_ptr<Transaction>& holder) {
    return ValueView{uint32_t(value.mv_size), static_cast<const uint8_t*>(value.mv_data), holder};
}

}  // namespace

class KeyValueStore::KeyValueStoreImpl : public Referenced {
public:
    // What LMDB reports of the open environment.
    struct Facts {
        const void* mapAddress = nullptr;
        uint64_t mapSize = 0;
        uint64_t lastPage = 0;
        uint64_t lastTransaction = 0;
        uint32_t maxReaders = 0;
        uint32_t readers = 0;
        uint32_t pageSize = 0;
    };

    ~KeyValueStoreImpl() override;

    bool IsOpen() const noexcept { return m_Env != nullptr; }

    bool Open(const shared_ptr<FSFilter>& fileSystem, const TDesC8& path, uint64_t mapSize);
    bool Insert(const TDesC8& key, const TDesC8& value) { return InsertReentrant(key, value, true); }
    ValueView Get(const TDesC8& key);
    void Erase(const TDesC8& key) { EraseUnsafe(key); }
    void ProcessEntries(const Function<void, const std::pair<ValueView, ValueView>&>& function);
    void Close();

    // The map size held to the limit (0: none).
    uint64_t Limited(uint64_t mapSize) const {
        return m_MapSizeLimit && mapSize > m_MapSizeLimit ? m_MapSizeLimit : mapSize;
    }
    // Takes a new map size (0: the size another process gave the file). LMDB
    // holds no map after a failed resize, so the environment is then opened
    // again with the old size, or stays closed when that fails too.
    bool ResizeMap(uint64_t size);

    MDB_env* m_Env = nullptr;
    Facts m_Facts;
    CStringA m_Path;
    CStringA m_LockPath;
    shared_ptr<FSFilter> m_FileSystem;
    // Recursive, so that a call made from inside ProcessEntries' function
    // fails its transaction check instead of deadlocking.
    std::recursive_mutex m_Mutex;
    weak_ptr<Transaction> m_Transaction;
    uint64_t m_StoredBytes = 0;
    uint64_t m_MapSizeLimit = 0;

private:
    // LMDB's answer; failures are logged when `report` is set.
    int OpenEnvironment(uint64_t mapSize, bool report = true);
    // The size in bytes of the pages the open store's meta page records, and
    // of its file; false when the file is shorter.
    bool HoldsItsPages(uint64_t& needed, uint64_t& actual);
    // The map size recorded beside the store file, or 0 when it is missing or unreadable.
    uint64_t ReadRecordedMapSize(const CStringA& sizePath);
    void RefreshFacts();
    shared_ptr<Transaction> Begin() { return make_shared<Transaction>(share<KeyValueStoreImpl>(this)); }
    MDB_dbi OpenDatabase(const Transaction& transaction);
    bool InsertReentrant(const TDesC8& key, const TDesC8& value, bool growAllowed);
    bool GrowAndInsert(const TDesC8& key, const TDesC8& value, bool growAllowed);
    void EraseUnsafe(const TDesC8& key);
};

namespace {

// Runs one operation of an open store that holds no value, under the store's
// mutex; whatever it throws is logged and gives the operation's neutral answer.
template <class F>
auto Guarded(KeyValueStore::KeyValueStoreImpl& impl, const char* operation, F&& body) -> decltype(body()) {
    try {
        std::lock_guard<std::recursive_mutex> lock(impl.m_Mutex);
        TMCHECKM(impl.IsOpen(), "m_Impl->IsOpen()");
        TMCHECKM(impl.m_Transaction.expired(), "m_Transaction.IsExpired()");
        return body();
    } catch (...) {
        TMLOG(LogError, "KeyValueStore: exception was thrown in ", operation, "()");
        return decltype(body())();
    }
}

}  // namespace

KeyValueStore::KeyValueStoreImpl::~KeyValueStoreImpl() {
    try {
        Close();
    } catch (...) {
        TMLOG(LogError, "KeyValueStore: exception was thrown in Close()");
    }
}

void KeyValueStore::KeyValueStoreImpl::RefreshFacts() {
    MDB_envinfo info{};
    MDB_stat stat{};
    mdb_env_info(m_Env, &info);
    mdb_env_stat(m_Env, &stat);
    m_Facts.mapAddress = info.me_mapaddr;
    m_Facts.mapSize = info.me_mapsize;
    m_Facts.lastPage = info.me_last_pgno;
    m_Facts.lastTransaction = info.me_last_txnid;
    m_Facts.maxReaders = info.me_maxreaders;
    m_Facts.readers = info.me_numreaders;
    m_Facts.pageSize = stat.ms_psize;
}

int KeyValueStore::KeyValueStoreImpl::OpenEnvironment(uint64_t mapSize, bool report) {
    MDB_env* env = nullptr;
    int rc = mdb_env_create(&env);
    if (rc != MDB_SUCCESS) {
        TMLOG(LogError, "KeyValueStore::Open: mdb_env_create failed");
        return rc;
    }
    rc = mdb_env_set_mapsize(env, size_t(mapSize));
    if (rc != MDB_SUCCESS) {
        TMLOG(LogError, "KeyValueStore::Open: mdb_env_set_mapsize failed");
        mdb_env_close(env);
        return rc;
    }
    const CStringA fullPath = m_FileSystem->GetFullPath(m_LockPath);
    // No sync at each commit: a store left open at a crash is thrown away at
    // the next open anyway, so only the close, which keeps it, syncs.
    rc = mdb_env_open(env, fullPath.CStr(), MDB_NOSUBDIR | MDB_NOLOCK | MDB_NOSYNC, 0600);
    if (rc != MDB_SUCCESS) {
        if (report) TMLOG(LogError, "KeyValueStore::Open: mdb_env_open failed, rc=", rc);
        mdb_env_close(env);
        return rc;
    }
    m_Env = env;
    RefreshFacts();
    return MDB_SUCCESS;
}

bool KeyValueStore::KeyValueStoreImpl::HoldsItsPages(uint64_t& needed, uint64_t& actual) {
    needed = (m_Facts.lastPage + 1) * uint64_t(m_Facts.pageSize);
    actual = 0;
    mdb_filehandle_t fd = -1;
    struct stat st {};
    if (mdb_env_get_fd(m_Env, &fd) == MDB_SUCCESS && ::fstat(fd, &st) == 0) actual = uint64_t(st.st_size);
    return actual >= needed;
}

uint64_t KeyValueStore::KeyValueStoreImpl::ReadRecordedMapSize(const CStringA& sizePath) {
    shared_ptr<FileInMemory> sizeFile = m_FileSystem->OpenFileInMemory(sizePath);
    if (!sizeFile || sizeFile->GetSize() > kMaxMapSizeFileBytes) return 0;
    const uint8_t* data = sizeFile->GetData();
    return ParseUInt64(TDesC8(reinterpret_cast<const char*>(data), data ? int32_t(sizeFile->GetSize()) : 0));
}

bool KeyValueStore::KeyValueStoreImpl::Open(const shared_ptr<FSFilter>& fileSystem, const TDesC8& path,
                                           uint64_t mapSize) {
    TMCHECKM(!m_Env);
    TMCHECKM(fileSystem);
    m_FileSystem = fileSystem;
    m_Path = CStringA(path);
    m_LockPath = m_Path + TDesC8(".lock");
    // Still there: the store was open when the program last ended.
    if (m_FileSystem->Exists(m_LockPath)) m_FileSystem->Delete(m_LockPath);
    // Only a store closed in order has its map size recorded; any other file
    // at the path is left where it is and replaced at close. A size recorded
    // for a store file that is gone no longer applies.
    const CStringA sizePath = m_Path + TDesC8(".mapsize");
    mapSize = Limited(mapSize);
    const uint64_t requested = mapSize;
    bool kept = false;
    if (!m_FileSystem->Exists(m_Path)) {
        if (m_FileSystem->Exists(sizePath)) m_FileSystem->Delete(sizePath);
    } else if (const uint64_t recorded = ReadRecordedMapSize(sizePath)) {
        mapSize = Limited(recorded);
        kept = m_FileSystem->Rename(m_Path, m_LockPath);
    }
    if (kept) {
        // A store cut short (a full disk, a copy that stopped) still opens, but
        // reading a page past its end would fault the process: such a file,
        // like one LMDB cannot read at all, is replaced by a new store.
        const int rc = OpenEnvironment(mapSize, false);
        uint64_t needed = 0;
        uint64_t actual = 0;
        if (rc == MDB_SUCCESS && !HoldsItsPages(needed, actual)) {
            TMLOG(LogWarning, "KeyValueStore::Open: ", m_Path, " holds ", actual, " of the ", needed,
                  " bytes its meta page records; starting a new store");
            mdb_env_close(m_Env);
            m_Env = nullptr;
        } else if (IsUnreadableStore(rc)) {
            TMLOG(LogWarning, "KeyValueStore::Open: ", m_Path, " is not a readable store (rc=", rc,
                  "); starting a new store");
        } else if (rc != MDB_SUCCESS) {
            TMLOG(LogError, "KeyValueStore::Open: mdb_env_open failed, rc=", rc);
            return false;
        }
        if (!m_Env) {
            m_FileSystem->Delete(m_LockPath);
            mapSize = requested;
        }
    }
    if (!m_Env && OpenEnvironment(mapSize) != MDB_SUCCESS) return false;
    if (mapSize < m_Facts.mapSize && (!m_MapSizeLimit || m_Facts.mapSize < m_MapSizeLimit)) {
        // The file was made with a larger map: leave room to grow.
        const uint64_t size = std::max(m_Facts.mapSize, Limited(RoundUp(2 * m_Facts.mapSize, m_Facts.pageSize)));
        TMLOG(LogInfo, "KeyValueStore::Open: reopening db with map size ", size);
        ResizeMap(size);
    }
    return IsOpen();
}

bool KeyValueStore::KeyValueStoreImpl::ResizeMap(uint64_t size) {
    const uint64_t previous = m_Facts.mapSize;
    const int rc = mdb_env_set_mapsize(m_Env, size_t(size));
    if (rc == MDB_SUCCESS) {
        RefreshFacts();
        return true;
    }
    TMLOG(LogError, "KeyValueStore: mdb_env_set_mapsize failed, rc=", rc, "; reopening with map size ", previous);
    mdb_env_close(m_Env);
    m_Env = nullptr;
    OpenEnvironment(previous);
    return false;
}

MDB_dbi KeyValueStore::KeyValueStoreImpl::OpenDatabase(const Transaction& transaction) {
    MDB_dbi dbi = 0;
    const int rc = mdb_dbi_open(transaction.Get(), nullptr, 0, &dbi);
    TMCHECKM(rc == MDB_SUCCESS);
    return dbi;
}

bool KeyValueStore::KeyValueStoreImpl::InsertReentrant(const TDesC8& key, const TDesC8& value, bool growAllowed) {
    shared_ptr<Transaction> transaction = Begin();
    const MDB_dbi dbi = OpenDatabase(*transaction);
    MDB_val keyVal = ToVal(key);
    MDB_val valueVal = ToVal(value);
    int rc = mdb_put(transaction->Get(), dbi, &keyVal, &valueVal, MDB_NOOVERWRITE);
    if (rc == MDB_MAP_FULL) {
        transaction->Abort();
        return GrowAndInsert(key, value, growAllowed);
    }
    if (rc == MDB_KEYEXIST) {
        transaction->Abort();
        EraseUnsafe(key);
        return InsertReentrant(key, value, growAllowed);
    }
    if (rc != MDB_SUCCESS) return false;
    rc = transaction->Commit();
    if (rc == MDB_MAP_FULL) return GrowAndInsert(key, value, growAllowed);
    TMCHECKM(rc == MDB_SUCCESS);
    m_StoredBytes += uint64_t(key.Length()) + uint64_t(value.Length());
    return true;
}

bool KeyValueStore::KeyValueStoreImpl::GrowAndInsert(const TDesC8& key, const TDesC8& value, bool growAllowed) {
    uint64_t size =
        RoundUp(2 * (m_Facts.mapSize + uint64_t(key.Length())) + uint64_t(value.Length()), m_Facts.pageSize);
    if (m_MapSizeLimit && size > m_MapSizeLimit) {
        size = RoundDown(m_MapSizeLimit, m_Facts.pageSize);
        if (growAllowed && size <= m_Facts.mapSize) {
            TMLOG(LogInfo, "KeyValueStore::GrowAndInsert: the map is at its limit of ", m_MapSizeLimit, " bytes");
            growAllowed = false;
        }
    }
    if (growAllowed) {
        if (ResizeMap(size)) {
            TMLOG(LogInfo, "KeyValueStore::GrowAndInsert: map size changed, new size=", m_Facts.mapSize);
            return InsertReentrant(key, value, false);
        }
    }
    TMLOG(LogWarning, "KeyValueStore::GrowAndInsert: map full, grow failed");
    return false;
}

ValueView KeyValueStore::KeyValueStoreImpl::Get(const TDesC8& key) {
    shared_ptr<Transaction> transaction = Begin();
    m_Transaction = transaction;
    const MDB_dbi dbi = OpenDatabase(*transaction);
    MDB_val keyVal = ToVal(key);
    MDB_val value{};
    const int rc = mdb_get(transaction->Get(), dbi, &keyVal, &value);
    if (rc == MDB_NOTFOUND) return ValueView();
    TMCHECKM(rc == MDB_SUCCESS);
    return ViewOf(value, transaction);
}

void KeyValueStore::KeyValueStoreImpl::EraseUnsafe(const TDesC8& key) {
    TMCHECKM(m_Transaction.expired(), "m_Transaction.IsExpired()");
    shared_ptr<Transaction> transaction = Begin();
    const MDB_dbi dbi = OpenDatabase(*transaction);
    MDB_val keyVal = ToVal(key);
    MDB_val value{};
    int rc = mdb_get(transaction->Get(), dbi, &keyVal, &value);
    if (rc == MDB_NOTFOUND) {
        TMLOG(LogWarning, "KeyValueStore: tried to erase non-existent entry");
        return;
    }
    TMCHECKM(rc == MDB_SUCCESS);
    const uint64_t bytes = uint64_t(key.Length()) + value.mv_size;
    rc = mdb_del(transaction->Get(), dbi, &keyVal, nullptr);
    TMCHECKM(rc == MDB_SUCCESS);
    rc = transaction->Commit();
    TMCHECKM(rc == MDB_SUCCESS);
    // Records of earlier runs are not in the count.
    m_StoredBytes = m_StoredBytes > bytes ? m_StoredBytes - bytes : 0;
}

void KeyValueStore::KeyValueStoreImpl::ProcessEntries(
    const Function<void, const std::pair<ValueView, ValueView>&>& function) {
    shared_ptr<Transaction> transaction = Begin();
    m_Transaction = transaction;
    const MDB_dbi dbi = OpenDatabase(*transaction);
    MDB_cursor* cursor = nullptr;
    int rc = mdb_cursor_open(transaction->Get(), dbi, &cursor);
    TMCHECKM(rc == MDB_SUCCESS);
    {
        // Closed before the transaction ends, also when the function throws.
        struct CursorCloser {
            MDB_cursor* cursor;
            ~CursorCloser() { mdb_cursor_close(cursor); }
        } closer{cursor};
        MDB_val key{};
        MDB_val value{};
        while ((rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) == MDB_SUCCESS)
            function(std::pair<ValueView, ValueView>(ViewOf(key, transaction), ViewOf(value, transaction)));
        TMCHECKM(rc == MDB_NOTFOUND);
    }
    transaction.reset();
    TMCHECKM(m_Transaction.expired(), "m_Transaction.IsExpired()");
}

void KeyValueStore::KeyValueStoreImpl::Close() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_Env) return;
    RefreshFacts();
    const int synced = mdb_env_sync(m_Env, 1);
    if (synced != MDB_SUCCESS) TMLOG(LogError, "KeyValueStore::Close: mdb_env_sync failed, rc=", synced);
    mdb_env_close(m_Env);
    m_Env = nullptr;
    const CStringA sizePath = m_Path + TDesC8(".mapsize");
    if (!m_FileSystem->WriteFileAtomic(sizePath, CStringA::FromUInt64(m_Facts.mapSize) + TDesC8("\n")))
        TMLOG(LogError, "KeyValueStore::Close: cannot write ", sizePath);
    if (!m_FileSystem->RenameReplacing(m_LockPath, m_Path))
        TMLOG(LogError, "KeyValueStore::Close: cannot move ", m_LockPath, " to ", m_Path);
}

Transaction::Transaction(const shared_ptr<KeyValueStore::KeyValueStoreImpl>& store) : m_Store(store) {
    TMCHECKM(m_Store->IsOpen());
    int rc = mdb_txn_begin(m_Store->m_Env, nullptr, 0, &m_Txn);
    if (rc == MDB_MAP_RESIZED) {
        // Another process grew the file's map.
        if (m_Store->ResizeMap(0))
            TMLOG(LogInfo, "KeyValueStore::Insert: map size changed, new size=", m_Store->m_Facts.mapSize);
        TMCHECKM(m_Store->IsOpen());
        rc = mdb_txn_begin(m_Store->m_Env, nullptr, 0, &m_Txn);
    }
    TMCHECKM(rc == MDB_SUCCESS);
}

Transaction::~Transaction() { Abort(); }

int Transaction::Commit() {
    MDB_txn* txn = m_Txn;
    m_Txn = nullptr;
    return txn ? mdb_txn_commit(txn) : EINVAL;
}

void Transaction::Abort() {
    if (m_Txn) mdb_txn_abort(m_Txn);
    m_Txn = nullptr;
}

KeyValueStore::KeyValueStore() : m_Impl(make_shared<KeyValueStoreImpl>()) {}

KeyValueStore::~KeyValueStore() = default;

bool KeyValueStore::Open(const shared_ptr<FSFilter>& fileSystem, const TDesC8& path, uint64_t mapSize) {
    try {
        std::lock_guard<std::recursive_mutex> lock(m_Impl->m_Mutex);
        return m_Impl->Open(fileSystem, path, mapSize);
    } catch (...) {
        TMLOG(LogError, "KeyValueStore: exception was thrown in Open()");
        return false;
    }
}

bool KeyValueStore::Put(const TDesC8& key, const TDesC8& value) {
    return Guarded(*m_Impl, "Put", [&] { return m_Impl->Insert(key, value); });
}

ValueView KeyValueStore::Get(const TDesC8& key) {
    return Guarded(*m_Impl, "Get", [&] { return m_Impl->Get(key); });
}

void KeyValueStore::Erase(const TDesC8& key) {
    Guarded(*m_Impl, "Erase", [&] { m_Impl->Erase(key); });
}

void KeyValueStore::ProcessEntries(const Function<void, const std::pair<ValueView, ValueView>&>& function) {
    Guarded(*m_Impl, "ProcessEntries", [&] { m_Impl->ProcessEntries(function); });
}

uint64_t KeyValueStore::GetStoredBytes() const {
    std::lock_guard<std::recursive_mutex> lock(m_Impl->m_Mutex);
    return m_Impl->m_StoredBytes;
}

void KeyValueStore::SetMapSizeLimit(uint64_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(m_Impl->m_Mutex);
    m_Impl->m_MapSizeLimit = bytes;
}

uint64_t KeyValueStore::GetMapSize() const {
    std::lock_guard<std::recursive_mutex> lock(m_Impl->m_Mutex);
    return m_Impl->IsOpen() ? m_Impl->m_Facts.mapSize : 0;
}

CStringA ValueToString(const ValueView& value) {
    return CStringA(reinterpret_cast<const char*>(value.data), value.data ? int32_t(value.size) : 0);
}

}  // namespace mirel::tm::db
