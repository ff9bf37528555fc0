#pragma once
// zemo::ZEMOTextureCache: the application's texture cache. Over the
// framework's named cache it keeps the encoded bytes of pushed images in a
// key-value store (".texturecachedb" in the temporary folder, new each run),
// re-creates textures from them by name and after a context loss, watches a
// memory budget and a disk budget with time-stamped entries, and keeps only
// weak entries for names that begin with "!":
//
//     tm::shared_ptr<zemo::ZEMOTextureCache> cache(new zemo::ZEMOTextureCache(renderer, skinFiles, tempFiles,
//         ".texturecachedb", zemo::CacheLimitBytes(settings.TextureCacheMaxSizeMb),
//         zemo::CacheLimitBytes(settings.ImageCacheMaxSizeMb)));
//     cache->Add("http://host/poster.jpg", texture, encodedFile, 1);  // stamped: may be evicted
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/TextureCache/TextureCache.h"

#include <cstdint>
#include <map>

namespace mirel::tm::db {
class KeyValueStore;
}

namespace mirel::zemo {

// A budget of the settings (MiB, float) in bytes, rounded half away from zero.
uint64_t CacheLimitBytes(float megabytes);
// The ceiling of the disk store's memory map for a disk limit.
uint64_t MapSizeLimitFor(uint64_t diskLimit);

class ZEMOTextureCache : public tm::TextureCache {
public:
    using WeakEntries = std::map<tm::CStringA, tm::weak_ptr<tm::Texture>, NameOrder>;
    using TimeStamps = std::map<tm::CStringA, int64_t, NameOrder>;

    // Stamped entries at least this old (seconds) may be evicted.
    static constexpr int64_t kEvictionInterval = 300;
    // An entry (its records' keys and values) larger than the disk limit
    // divided by this is not stored.
    static constexpr uint64_t kEntryShareDivisor = 4;
    // The store's memory map, and so its file, stays within the disk limit
    // times this (LMDB's pages and free pages round each entry up), and at
    // least kMinMapSize.
    static constexpr uint64_t kMapSizeFactor = 4;
    static constexpr uint64_t kMinMapSize = 1024 * 1024;

    // Without a storage file system, or when the store cannot be opened
    // (logged), the cache works without the disk store.
    ZEMOTextureCache(const tm::shared_ptr<tm::Renderer>& renderer, const tm::shared_ptr<tm::FSFilter>& imageFileSystem,
                     const tm::shared_ptr<tm::FSFilter>& storageFileSystem, const tm::TDesC8& storeFileName,
                     uint64_t memoryLimit, uint64_t diskLimit);
    ~ZEMOTextureCache() override;

    // A non-zero `flag` asks for a time-stamped entry that the disk budget
    // may evict; the image bytes are stored only with a store and a file. An
    // entry over the entry limit is held like one without a file (logged); a
    // stamped one that would take the store past the disk limit, even after
    // eviction, is not written.
    void Add(const tm::TDesC8& name, const tm::shared_ptr<tm::Texture>& texture,
             const tm::shared_ptr<tm::FileInMemory>& file, int32_t flag) override;
    // Erases every entry of both maps that holds the texture; the store keeps its bytes.
    void Remove(const tm::shared_ptr<tm::Texture>& texture) override;
    void Remove(const tm::TDesC8& name) override;
    // Memory and the store; never reads an image file.
    tm::shared_ptr<tm::Texture> Find(const tm::TDesC8& name) override;
    // As Find, then a new texture that is not entered ("!" names: weakly).
    tm::shared_ptr<tm::Texture> GetTexture(const tm::TDesC8& name) override;
    // From the store, else from the image file.
    tm::shared_ptr<tm::Texture> GetUnchachedTexture(const tm::TDesC8& name) override;
    void ReinitAll() override;
    // Drops what only the cache holds, writes the list, forgets dead weak entries.
    void ReleaseUnused() override;

    // A new texture from the stored bytes of the name, or null.
    tm::shared_ptr<tm::Texture> CreateTextureFromImageCache(const tm::TDesC8& name);

    const Entries& GetStoredEntries() const { return m_Stored; }
    const WeakEntries& GetWeakEntries() const { return m_Weak; }
    uint64_t GetMemoryTotal() const { return m_MemoryTotal; }
    // The largest entry the disk store takes, in bytes.
    uint64_t GetEntryLimit() const { return m_DiskLimit / kEntryShareDivisor; }
    // Null when the cache runs without the disk.
    tm::db::KeyValueStore* GetStore() const { return m_Store.get(); }

private:
    // Erases old stamped entries until the store is below 90 % of the disk
    // limit and `incoming` more bytes fit.
    void EvictStamped(uint64_t incoming);

    Entries m_Stored;
    WeakEntries m_Weak;
    TimeStamps m_TimeStamps;
    uint64_t m_MemoryTotal = 0;
    uint64_t m_MemoryLimit;
    uint64_t m_DiskLimit;
    tm::shared_ptr<tm::db::KeyValueStore> m_Store;
};
TM_TYPE_NAME("class zemo::ZEMOTextureCache", ZEMOTextureCache)

}  // namespace mirel::zemo
