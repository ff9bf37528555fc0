#pragma once
// A persistent store of byte keys and byte values in one file, over LMDB.
// The store file lives in a file system beside two side files: while open it
// is named "<path>.lock" (a leftover one is thrown away at Open, as the store
// of a run that did not end), and at close "<path>.mapsize" records the map
// size. A full map grows once per write. Every public operation catches what
// goes wrong, logs it and answers false, an empty view or nothing.
//
//     auto store = tm::make_shared<tm::db::KeyValueStore>();
//     store->Open(settingsFolder, ".texturecachedb", 16 * 1024 * 1024);
//     store->Put("logo.png", bytes);
//     { tm::db::ValueView value = store->Get("logo.png"); /* use value.data, value.size */ }
//
// A value stays readable while its view (or a copy) lives, and no other call
// may reach the store meanwhile: drop every view before the next call, or that
// call fails and logs "exception was thrown in ...". Any thread, one call at a time.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "FIO/VFS.h"

#include <cstdint>
#include <utility>

struct MDB_txn;

namespace mirel::tm::db {

class Transaction;

// A value read from the store: valid while `holder` lives. Empty (size 0, no
// bytes, no holder) for an absent key or a failure.
struct ValueView {
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    shared_ptr<Transaction> holder;
};

class KeyValueStore : public Referenced {
public:
    class KeyValueStoreImpl;

    KeyValueStore();
    // Closes the store once no view holds it any more.
    ~KeyValueStore() override;
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // Opens (or makes) the store `path` of the file system with the map size
    // the ".mapsize" side file recorded for it, else `mapSize` bytes (a side
    // file without its store is deleted). A store file shorter than the pages
    // its meta page records, or one LMDB cannot read, is replaced by a new
    // store (logged). A store opens once.
    bool Open(const shared_ptr<FSFilter>& fileSystem, const TDesC8& path, uint64_t mapSize);
    // The memory map, and so the file, never grows past `bytes` (0, the
    // default: no limit); a write that finds the map full at the limit fails.
    // Set before Open: the recorded and the requested map size are held to it.
    void SetMapSizeLimit(uint64_t bytes);
    // Stores the record, replacing the value of an existing key; grows a full map once.
    bool Put(const TDesC8& key, const TDesC8& value);
    ValueView Get(const TDesC8& key);
    void Erase(const TDesC8& key);
    // Calls `function` with (key, value) of every record in key order. The
    // function must keep no view and must not call the store.
    void ProcessEntries(const Function<void, const std::pair<ValueView, ValueView>&>& function);

    // Key and value bytes written minus those erased since this object was
    // made (not restored from the file); never below 0.
    uint64_t GetStoredBytes() const;
    // The memory map's size in bytes; 0 while closed.
    uint64_t GetMapSize() const;

private:
    shared_ptr<KeyValueStoreImpl> m_Impl;
};

// One read-write LMDB transaction; aborted when it dies unless committed.
// Values read inside it stay valid while it lives, and it keeps the store open.
class Transaction : public WeakReferenced {
public:
    explicit Transaction(const shared_ptr<KeyValueStore::KeyValueStoreImpl>& store);
    ~Transaction() override;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    MDB_txn* Get() const noexcept { return m_Txn; }
    // LMDB's answer; the transaction is over either way.
    int Commit();
    void Abort();

private:
    shared_ptr<KeyValueStore::KeyValueStoreImpl> m_Store;
    MDB_txn* m_Txn = nullptr;
};

// A stored value seen as an in-memory file without a name.
class ValueBlob : public FileInMemory {
public:
    explicit ValueBlob(ValueView value) : m_Value(std::move(value)) {}
    uint32_t GetSize() override { return m_Value.size; }
    const uint8_t* GetData() override { return m_Value.size ? m_Value.data : nullptr; }
    CStringA GetPath() override { return CStringA(); }

private:
    ValueView m_Value;
};

// The bytes of a view as a string.
CStringA ValueToString(const ValueView& value);

}  // namespace mirel::tm::db
