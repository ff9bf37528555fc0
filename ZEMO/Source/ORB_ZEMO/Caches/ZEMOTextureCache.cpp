/*
 * Keeps textures reachable by name through three holders: m_Stored for images whose encoded bytes
 * are meant for the key-value store, the base class entries for the rest, and m_Weak for "!"
 * names. Add picks the holder and applies the memory and disk budgets, evicting old stamped
 * records when the store is too full. Lookups go from memory to the stored bytes and then to the
 * base class. After a context loss, ReinitAll refills the living texture objects from those same
 * bytes. A null m_Store means that the cache runs without the disk, so code that uses the store
 * tests it first.
 */
#include "ORB_ZEMO/Caches/ZEMOTextureCache.h"

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Core/Logger.h"
#include "Core/Time.h"
#include "FIO/VFS.h"
#include "Graphics/ImageReader.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"
#include "Periphery/KeyValueStore.h"

#include <algorithm>
#include <cmath>

namespace mirel::zemo {
namespace {

constexpr uint64_t kMiB = 1048576;
// EvictStamped relies on the length 3 twice, in its key size test and in the Mid(3) that recovers
// the image name, so a different prefix must change there too.
constexpr tm::TDesC8 kStampPrefix{"ts:", 3};

uint64_t MemorySizeOf(const tm::shared_ptr<tm::Texture>& texture) {
    // Null textures, textures that are not 2D and sizes of zero or less count as 0, so a negative
    // size cannot turn into a huge unsigned one.
    tm::Texture2D* view = texture ? texture->AsTexture2D() : nullptr;
    const int32_t size = view ? view->GetMemorySize() : 0;
    return size > 0 ? uint64_t(size) : 0;
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading blanks and one sign; stops at the first non-digit; no digits give 0.
int64_t ParseStamp(const uint8_t* data, uint32_t size) {
    uint32_t i = 0;
    while (i < size && IsBlankByte(char(data[i]))) ++i;
    bool negative = false;
    // Takes at most one sign: "-12" gives -12, while "--5" stops at the second sign and gives 0.
    if (i < size && (data[i] == '-' || data[i] == '+')) negative = data[i++] == '-';
    uint64_t value = 0;
    for (; i < size && data[i] >= '0' && data[i] <= '9'; ++i) value = value * 10 + uint64_t(data[i] - '0');
    return negative ? -int64_t(value) : int64_t(value);
}

// One texture may be held under several names, so the scan does not stop at the first match.
template <class Map>
void EraseHolders(Map& entries, const tm::shared_ptr<tm::Texture>& texture) {
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second == texture)
            it = entries.erase(it);
        else
            ++it;
    }
}

void EraseUnused(tm::TextureCache::Entries& entries) {
    for (auto it = entries.begin(); it != entries.end();) {
        // A count of 1 means that the map holds the last reference. A texture also held elsewhere,
        // even under a second name in a cache map, counts at least 2 and stays.
        if (!it->second || it->second->GetRefCount() == 1)
            it = entries.erase(it);
        else
            ++it;
    }
}

}  // namespace

// The division tests for overflow before the product is formed, so a huge limit saturates instead
// of wrapping. A limit of 100 MiB gives 400 MiB; one of 100 KiB gives 400 KiB, which is raised to
// the 1 MiB minimum.
uint64_t MapSizeLimitFor(uint64_t diskLimit) {
    const uint64_t limit = diskLimit > UINT64_MAX / ZEMOTextureCache::kMapSizeFactor
                               ? UINT64_MAX
                               : diskLimit * ZEMOTextureCache::kMapSizeFactor;
    return std::max(limit, ZEMOTextureCache::kMinMapSize);
}

uint64_t CacheLimitBytes(float megabytes) {
    const double bytes = double(megabytes) * double(kMiB);
    // 1.5 gives 1572864 and 0 gives 0. The cast goes through a signed integer because converting a
    // negative double straight to unsigned is undefined; -1 wraps to a value near the 64-bit
    // maximum.
    return uint64_t(int64_t(bytes > 0 ? bytes + 0.5 : bytes - 0.5));
}

ZEMOTextureCache::ZEMOTextureCache(const tm::shared_ptr<tm::Renderer>& renderer,
                                   const tm::shared_ptr<tm::FSFilter>& imageFileSystem,
                                   const tm::shared_ptr<tm::FSFilter>& storageFileSystem,
                                   const tm::TDesC8& storeFileName, uint64_t memoryLimit, uint64_t diskLimit)
    : TextureCache(renderer, imageFileSystem, storageFileSystem), m_MemoryLimit(memoryLimit), m_DiskLimit(diskLimit) {
    if (!storageFileSystem) return;
    // Stored images live for one run (the store then ignores the map size it
    // recorded for the deleted file).
    storageFileSystem->Delete(storeFileName);
    m_Store = tm::make_shared<tm::db::KeyValueStore>();
    m_Store->SetMapSizeLimit(MapSizeLimitFor(m_DiskLimit));
    // The whole 64-bit limit: its low 32 bits would wrap at 4 GiB.
    if (!m_Store->Open(storageFileSystem, storeFileName, m_DiskLimit)) {
        TMLOG(tm::LogError, "ZEMOTextureCache: failed to open disk cache ", storeFileName);
        m_Store = nullptr;
    }
}

ZEMOTextureCache::~ZEMOTextureCache() = default;

void ZEMOTextureCache::Add(const tm::TDesC8& name, const tm::shared_ptr<tm::Texture>& texture,
                           const tm::shared_ptr<tm::FileInMemory>& file, int32_t flag) {
    if (!texture) return;
    // The running total grows with each texture added and is not lowered by Remove; only the
    // recount after a sweep sets it anew.
    m_MemoryTotal += MemorySizeOf(texture);
    if (m_MemoryTotal >= m_MemoryLimit) {
        TMLOG(tm::LogInfo, "ZEMOTextureCache::PushToCache: cached textures map reached ", m_MemoryTotal / kMiB,
              "Mb, will clear unused textures");
        ReleaseUnused();
        m_MemoryTotal = 0;
        for (const auto& [entryName, entry] : GetEntries()) m_MemoryTotal += MemorySizeOf(entry);
        TMLOG(tm::LogInfo, "ZEMOTextureCache::PushToCache: size after clear: ", m_MemoryTotal / kMiB, "Mb");
    }
    if (!m_Store || !file) {
        TextureCache::Add(name, texture, file, flag);
        return;
    }
    const bool stamped = flag != 0;
    // What the entry adds to the store's count: the image record and, when
    // stamped, the time stamp record. Taken from the file system's size, so a
    // file too large is never read.
    const uint64_t imageBytes = uint64_t(name.Length()) + file->GetSize();
    tm::CStringA stampKey(kStampPrefix);
    stampKey.Append(name);
    char digits[24];
    const int64_t now = tm::UnixTimeNow();
    // The magnitude is formed in unsigned arithmetic, so negating the lowest 64-bit value cannot
    // overflow. Twenty digits and a sign fit the buffer.
    const int digitCount = tm::FormatInteger(digits, 10, now < 0 ? 0 - uint64_t(now) : uint64_t(now), now < 0);
    // With a 10-byte name, a 5000-byte file and a 10-digit time, the image record counts 5010 and
    // the stamp record 13 + 10, together 5033.
    const uint64_t entryBytes = imageBytes + (stamped ? uint64_t(stampKey.Length()) + uint64_t(digitCount) : 0);
    if (entryBytes > GetEntryLimit()) {
        // Held in memory like a texture without image bytes; the disk never sees it.
        TMLOG(tm::LogWarning, "ZEMOTextureCache::PushToCache: image too large for the disk cache (", entryBytes,
              " bytes, at most ", GetEntryLimit(), "): ", name);
        TextureCache::Add(name, texture, nullptr, flag);
        return;
    }
    // The texture is entered before the disk check, so Find returns it even when its bytes are not
    // written. ReinitAll then has to call Reinit on it if the store has no record of the name.
    m_Stored.insert_or_assign(tm::CStringA(name), texture);
    // A stamped entry is written only when it fits the disk limit together
    // with what the store holds; eviction makes room first.
    if (stamped && m_Store->GetStoredBytes() + entryBytes > m_DiskLimit) {
        EvictStamped(entryBytes);
        if (m_Store->GetStoredBytes() + entryBytes > m_DiskLimit) return;
    }
    if (stamped) m_Store->Put(stampKey, tm::TDesC8(digits, digitCount));
    const uint8_t* data = file->GetData();
    // A file without data leaves an empty record, which readers of the store treat as no record at
    // all.
    const uint32_t size = data ? file->GetSize() : 0;
    m_Store->Put(name, tm::TDesC8(reinterpret_cast<const char*>(data), int32_t(size)));
}

// Works in two passes: the stamps are copied into m_TimeStamps first, so nothing is erased while
// ProcessEntries is still walking the store.
void ZEMOTextureCache::EvictStamped(uint64_t incoming) {
    m_TimeStamps.clear();
    using Entry = const std::pair<tm::db::ValueView, tm::db::ValueView>&;
    m_Store->ProcessEntries(tm::MakeStaticFunction<void, Entry>([this](Entry entry) {
        const tm::db::ValueView& key = entry.first;
        if (key.size < 3 || entry.second.size == 0) return;
        const tm::TDesC8 keyText(reinterpret_cast<const char*>(key.data), int32_t(key.size));
        if (!keyText.StartsWith(kStampPrefix)) return;
        m_TimeStamps.insert_or_assign(tm::CStringA(keyText), ParseStamp(entry.second.data, entry.second.size));
    }));
    const int64_t now = tm::UnixTimeNow();
    for (const auto& [key, stamp] : m_TimeStamps) {
        const uint64_t stored = m_Store->GetStoredBytes();
        // With a limit of 1000 and 30 incoming, 950 stored goes on erasing and 880 stops. With 200
        // incoming, 880 is not enough, since 1080 exceeds the limit.
        if (0.9 * double(m_DiskLimit) > double(stored) && stored + incoming <= m_DiskLimit) break;
        // Only entries old enough go, oldest keys first in key order.
        if (now - stamp < kEvictionInterval) continue;
        // "ts:a.png" leads to the image record "a.png". Both records go together; the texture in
        // m_Stored is not touched.
        m_Store->Erase(key.Des().Mid(3));
        m_Store->Erase(key);
    }
}

tm::shared_ptr<tm::Texture> ZEMOTextureCache::CreateTextureFromImageCache(const tm::TDesC8& name) {
    if (!m_Store) return nullptr;
    tm::db::ValueView value = m_Store->Get(name);
    if (value.size == 0) return nullptr;
    // The blob takes over the value, so the reader works on the stored bytes without an image
    // file.
    tm::shared_ptr<tm::FileInMemory> blob(new tm::db::ValueBlob(std::move(value)));
    tm::shared_ptr<tm::Texture> texture;
    {
        const tm::shared_ptr<tm::ImageReader> reader = tm::ReadImage(blob);
        // A reader without a size found no image in the bytes.
        if (reader && reader->GetWidth() > 0 && reader->GetHeight() > 0)
            texture = GetRenderer()->CreateTextureFromSource(reader, GetRenderer()->GetDefaultTextureParameters(),
                                                             nullptr);
    }
    if (!texture)
        TMLOG(tm::LogError, "ZEMOTextureCache::GetUnchachedTexture: failed to load texture from cache: ", name);
    return texture;
}

tm::shared_ptr<tm::Texture> ZEMOTextureCache::Find(const tm::TDesC8& name) {
    const auto stored = m_Stored.find(name);
    if (stored != m_Stored.end()) return stored->second;
    if (tm::shared_ptr<tm::Texture> texture = CreateTextureFromImageCache(name)) {
        // Entering the rebuilt texture makes later calls return this same object instead of
        // decoding again.
        m_Stored.insert_or_assign(tm::CStringA(name), texture);
        return texture;
    }
    return TextureCache::Find(name);
}

tm::shared_ptr<tm::Texture> ZEMOTextureCache::GetTexture(const tm::TDesC8& name) {
    // Blanks are skipped only to look for the "!": " !a.png" uses the key "a.png", but " a.png" is
    // looked up with its blank.
    int32_t start = 0;
    while (start < name.Length() && IsBlankByte(name[start])) ++start;
    if (start < name.Length() && name[start] == '!') {
        const tm::TDesC8 key = name.Mid(start + 1);
        auto it = m_Weak.find(key);
        // The entry starts out empty. If loading fails it stays expired, so the next call tries
        // again and ReleaseUnused can drop it.
        if (it == m_Weak.end()) it = m_Weak.emplace(tm::CStringA(key), tm::weak_ptr<tm::Texture>()).first;
        if (tm::shared_ptr<tm::Texture> alive = it->second.lock()) return alive;
        tm::shared_ptr<tm::Texture> texture = GetUnchachedTexture(key);
        if (texture) it->second = texture;
        return texture;
    }
    if (tm::shared_ptr<tm::Texture> found = Find(name)) return found;
    return GetUnchachedTexture(name);
}

tm::shared_ptr<tm::Texture> ZEMOTextureCache::GetUnchachedTexture(const tm::TDesC8& name) {
    if (tm::shared_ptr<tm::Texture> texture = CreateTextureFromImageCache(name)) return texture;
    return TextureCache::GetUnchachedTexture(name);
}

void ZEMOTextureCache::Remove(const tm::shared_ptr<tm::Texture>& texture) {
    EraseHolders(m_Stored, texture);
    EraseHolders(GetEntries(), texture);
}

// The stored record stays, so a later Find of the name can build a new texture from it.
void ZEMOTextureCache::Remove(const tm::TDesC8& name) {
    const auto it = m_Stored.find(name);
    if (it != m_Stored.end()) m_Stored.erase(it);
    TextureCache::Remove(name);
}

void ZEMOTextureCache::ReleaseUnused() {
    EraseUnused(m_Stored);
    RemoveUnused();
    WriteListFile();
    // Weak entries come last, so that textures freed by the sweeps above have already expired
    // here.
    for (auto it = m_Weak.begin(); it != m_Weak.end();) {
        if (it->second.expired())
            it = m_Weak.erase(it);
        else
            ++it;
    }
}

void ZEMOTextureCache::ReinitAll() {
    if (m_Store) {
        for (const auto& [name, texture] : m_Stored) {
            tm::Texture2D* view = texture ? texture->AsTexture2D() : nullptr;
            if (!view) continue;
            tm::db::ValueView value = m_Store->Get(name);
            if (value.size == 0) {
                TMLOG(tm::LogError, "ZEMOTextureCache::ReinitContext: failed to find texture in cache: ", name);
                view->Reinit();
                continue;
            }
            tm::shared_ptr<tm::FileInMemory> blob(new tm::db::ValueBlob(std::move(value)));
            const tm::shared_ptr<tm::ImageReader> reader = tm::ReadImage(blob);
            blob = nullptr;
            // Fills the existing object rather than making a new one, so everyone who holds the
            // texture keeps a valid pointer to it.
            if (reader) view->Init(*GetRenderer(), reader);
        }
    }
    for (auto it = m_Weak.begin(); it != m_Weak.end();) {
        tm::shared_ptr<tm::Texture> texture = it->second.lock();
        if (!texture) {
            it = m_Weak.erase(it);
            continue;
        }
        // The key was saved without its "!", so it is the plain image name. The locked pointer
        // keeps the texture alive during the call.
        ReinitTexture(texture, it->first);
        ++it;
    }
    TextureCache::ReinitAll();
}

}  // namespace mirel::zemo
