#include "Core/Time.h"
#include "FIO/VFS.h"
#include "GLCommon/GlTexture2D.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/Caches/ZEMOTextureCache.h"
#include "Periphery/KeyValueStore.h"
#include "Periphery/NetworkRequest.h"
#include "TestSupport/CacheSkin.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

using tm::shared_ptr;
using tm::TDesC8;
using tm::Texture;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

int64_t g_Now = 0;
int64_t TestClock() { return g_Now; }

Rgba FirstPixel(const shared_ptr<Texture>& texture) {
    tm::Texture2D& view = *texture->AsTexture2D();
    std::vector<uint8_t> pixels(size_t(view.m_Width) * view.m_Height * 4);
    view.ReadPixels(0, pixels.data());
    return Rgba{pixels[0], pixels[1], pixels[2], pixels[3]};
}

std::string Stored(tm::db::KeyValueStore& store, const char* key) {
    const tm::CStringA value = tm::db::ValueToString(store.Get(TDesC8(key)));
    return std::string(value.Ptr(), size_t(value.Length()));
}

// A file of the given size whose bytes must not be read.
class UnreadFile final : public tm::FileInMemory {
public:
    explicit UnreadFile(uint32_t size) : m_Size(size) {}
    uint32_t GetSize() override { return m_Size; }
    const uint8_t* GetData() override {
        ADD_FAILURE() << "the bytes were read";
        return nullptr;
    }
    tm::CStringA GetPath() override { return tm::CStringA(); }

private:
    uint32_t m_Size;
};

class ZEMOTextureCacheTest : public ::testing::Test {
protected:
    ZEMOTextureCacheTest() {
        tm::SetWallClock(&TestClock);
        g_Now = 2208988800;  // 2040: past the signed 32-bit range
        skin.WritePng("red.png", 4, 4, kRed);
        skin.WritePng("green.png", 4, 4, kGreen);
    }
    ~ZEMOTextureCacheTest() override { tm::SetWallClock(nullptr); }

    shared_ptr<ZEMOTextureCache> Make(uint64_t memoryLimit = 1u << 30, uint64_t diskLimit = 1u << 20) {
        return shared_ptr<ZEMOTextureCache>(new ZEMOTextureCache(skin.renderer, skin.files, temp.Filter(),
                                                                 TDesC8(".texturecachedb"), memoryLimit, diskLimit));
    }
    // The encoded bytes of a skin image, as a download would hand them over.
    shared_ptr<tm::FileInMemory> Bytes(const std::string& name, size_t size = 0) const {
        shared_ptr<tm::Blob> blob(new tm::Blob());
        const std::string content = name.empty() ? std::string(size, 'x') : skin.folder.Read(name);
        blob->Append(content.data(), content.size());
        return blob;
    }

    CacheSkin skin;
    ScratchFolder temp;
};

TEST(CacheLimitBytesTest, SettingsMegabytesRoundToBytes) {
    EXPECT_EQ(CacheLimitBytes(25.0f), 26214400u);
    EXPECT_EQ(CacheLimitBytes(10.0f), 10485760u);
    EXPECT_EQ(CacheLimitBytes(0.5f), 524288u);
    EXPECT_EQ(CacheLimitBytes(8192.0f), 8589934592u);  // beyond 32 bits
}

TEST_F(ZEMOTextureCacheTest, ConstructionStartsANewStoreOrRunsWithoutOne) {
    temp.Write(".texturecachedb", "left over from an earlier run");
    {
        const auto cache = Make(1u << 30, 8589934592u);
        ASSERT_NE(cache->GetStore(), nullptr);
        EXPECT_EQ(cache->GetStore()->GetMapSize(), 8589934592u);  // the whole 64-bit limit
        EXPECT_EQ(cache->GetStore()->GetStoredBytes(), 0u);
        cache->Add(TDesC8("x"), cache->GetTexture(TDesC8("red.png")), Bytes("red.png"), 0);
    }
    {
        // Nothing of the earlier run is kept, its recorded map size included.
        const auto cache = Make(1u << 30, 1u << 20);
        EXPECT_EQ(cache->GetStore()->GetMapSize(), 1u << 20);
        EXPECT_EQ(cache->Find(TDesC8("x")), nullptr);
    }
    LogCapture log;
    // A storage file system with no folder mounted: the store cannot be made.
    const shared_ptr<ZEMOTextureCache> cache(new ZEMOTextureCache(skin.renderer, skin.files,
                                                                  shared_ptr<tm::FileSystem>(new tm::FileSystem()),
                                                                  TDesC8(".texturecachedb"), 1u << 30, 1u << 20));
    EXPECT_TRUE(log.Contains("E: ZEMOTextureCache: failed to open disk cache .texturecachedb"));
    EXPECT_EQ(cache->GetStore(), nullptr);
    const shared_ptr<Texture> red = cache->GetTexture(TDesC8("red.png"));
    cache->Add(TDesC8("red.png"), red, Bytes("red.png"), 1);
    EXPECT_EQ(cache->GetEntries().count(TDesC8("red.png")), 1u);
    EXPECT_TRUE(cache->GetStoredEntries().empty());
}

TEST_F(ZEMOTextureCacheTest, DiskBudgetEvictsOldStampedEntriesInKeyOrder) {
    const shared_ptr<Texture> red = Make()->GetTexture(TDesC8("red.png"));
    {
        // Unstamped: written whatever the usage, no time stamp, never evicted.
        const auto cache = Make(1u << 30, 1000);
        tm::db::KeyValueStore& store = *cache->GetStore();
        for (const char* name : {"u1", "u2", "u3", "u4", "u5"}) cache->Add(TDesC8(name), red, Bytes("", 240), 0);
        EXPECT_EQ(store.GetStoredBytes(), 5u * 242);
        EXPECT_EQ(Stored(store, "ts:u1"), "");
        // Stamped over the limit with nothing to evict: not stored, kept in memory.
        cache->Add(TDesC8("b"), red, Bytes("", 100), 1);
        EXPECT_EQ(Stored(store, "b"), "");
        EXPECT_EQ(store.GetStoredBytes(), 5u * 242);
        EXPECT_EQ(cache->Find(TDesC8("b")), red);
    }
    const auto cache = Make(1u << 30, 4000);
    tm::db::KeyValueStore& store = *cache->GetStore();
    // Old stamped entries, one without digits (read as 0), and a short key.
    g_Now -= 600;
    for (const char* name : {"b", "c", "h"}) cache->Add(TDesC8(name), red, Bytes("", 400), 1);  // 415 each
    EXPECT_EQ(Stored(store, "ts:b"), "2208988200");
    store.Put(TDesC8("a"), TDesC8("12345678901234567890"));
    store.Put(TDesC8("ts:a"), TDesC8("none"));
    store.Put(TDesC8("zz"), TDesC8("short key"));
    g_Now += 600;
    cache->Add(TDesC8("d"), red, Bytes("", 400), 1);  // fresh: may not be evicted
    const std::string pad(2000, 'p');                 // never evicted: no time stamp
    store.Put(TDesC8("pad"), TDesC8(pad.c_str()));
    const uint64_t usage = store.GetStoredBytes();

    // A push that reaches the limit exactly is written and evicts nothing.
    const uint64_t fill = 4000 - usage - (1 + 3 + 1 + 10);
    ASSERT_LE(fill + 15, cache->GetEntryLimit());
    cache->Add(TDesC8("e"), red, Bytes("", fill), 1);
    ASSERT_EQ(store.GetStoredBytes(), 4000u);
    EXPECT_EQ(Stored(store, "ts:a"), "none");

    // One that would pass it: "a" (0) and "b" go, in key order, until usage is
    // under 90 % and the entry fits.
    cache->Add(TDesC8("f"), red, Bytes("", 10), 1);
    EXPECT_EQ(Stored(store, "a"), "");
    EXPECT_EQ(Stored(store, "ts:a"), "");
    EXPECT_EQ(Stored(store, "b"), "");
    EXPECT_NE(Stored(store, "c"), "");  // 90 % reached before it
    EXPECT_EQ(Stored(store, "zz"), "short key");
    EXPECT_NE(Stored(store, "f"), "");
    EXPECT_EQ(Stored(store, "ts:f"), "2208988800");

    // Under 90 % is not enough when the entry would still pass the limit: "c" goes too.
    const uint64_t large = 4000 - store.GetStoredBytes() + 100;
    ASSERT_LE(large + 15, cache->GetEntryLimit());
    cache->Add(TDesC8("g"), red, Bytes("", large), 1);
    EXPECT_EQ(Stored(store, "c"), "");
    EXPECT_NE(Stored(store, "h"), "");
    EXPECT_EQ(Stored(store, "g").size(), large);
    EXPECT_LE(store.GetStoredBytes(), 4000u);
}

// An entry over a quarter of the disk limit never reaches the store, stamped
// or not; its texture is held like one pushed without bytes.
TEST_F(ZEMOTextureCacheTest, EntryOverItsShareOfTheDiskIsNotStored) {
    const auto cache = Make(1u << 30, 4000);
    tm::db::KeyValueStore& store = *cache->GetStore();
    const shared_ptr<Texture> red = cache->GetTexture(TDesC8("red.png"));
    EXPECT_EQ(cache->GetEntryLimit(), 1000u);
    struct Row {
        const char* name;
        uint32_t bytes;
        int32_t flag;
        bool stored;
    };
    const Row rows[] = {
        {"s", 1000 - 15, 1, true},    // stamped: key, bytes and the time stamp record "ts:s" of 10 digits
        {"t", 1000 - 14, 1, false},   // one byte more
        {"u", 1000 - 1, 0, true},     // unstamped: key and bytes
        {"v", 1000, 0, false},        // one byte more
        {"w", 300u << 20, 1, false},  // a body of 300 MB, never read
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        const shared_ptr<tm::FileInMemory> file =
            row.stored ? Bytes("", row.bytes) : shared_ptr<tm::FileInMemory>(new UnreadFile(row.bytes));
        cache->Add(TDesC8(row.name), red, file, row.flag);
        EXPECT_EQ(Stored(store, row.name).size(), row.stored ? row.bytes : 0u);
        EXPECT_EQ(cache->GetStoredEntries().count(TDesC8(row.name)), row.stored ? 1u : 0u);
        EXPECT_EQ(cache->GetEntries().count(TDesC8(row.name)), row.stored ? 0u : 1u);
        EXPECT_EQ(cache->Find(TDesC8(row.name)), red);
        const uint64_t entry = 1 + row.bytes + (row.flag ? 14 : 0);
        std::vector<std::string> refusals;  // the store's own growth lines aside
        for (const std::string& line : log.Lines())
            if (line.find("PushToCache") != std::string::npos) refusals.push_back(line);
        EXPECT_EQ(refusals, row.stored ? std::vector<std::string>{}
                                       : std::vector<std::string>{
                                             "W: ZEMOTextureCache::PushToCache: image too large for the disk cache (" +
                                             std::to_string(entry) + " bytes, at most 1000): " + row.name});
    }
    // The store's map, and so its file, has a ceiling: four times the limit, at least 1 MiB.
    EXPECT_EQ(MapSizeLimitFor(4000), 1u << 20);
    EXPECT_EQ(MapSizeLimitFor(10485760), 41943040u);
    EXPECT_EQ(MapSizeLimitFor(UINT64_MAX), UINT64_MAX);
}

TEST_F(ZEMOTextureCacheTest, MemoryBudgetClearsUnusedTexturesWhenReached) {
    const auto cache = Make(128);  // two 4 x 4 RGBA textures
    shared_ptr<Texture> held = cache->GetTexture(TDesC8("red.png"));
    cache->Add(TDesC8("held"), held, nullptr, 0);
    cache->Add(TDesC8("loose"), cache->GetTexture(TDesC8("green.png")), nullptr, 0);
    cache->Add(TDesC8("stored"), held, Bytes("red.png"), 0);
    // The clean-up ran at 128 twice; the stored-image map is not counted.
    EXPECT_EQ(cache->GetMemoryTotal(), 64u);
    EXPECT_EQ(cache->GetEntries().count(TDesC8("loose")), 0u);

    LogCapture log;
    cache->Add(TDesC8("other"), cache->GetTexture(TDesC8("green.png")), nullptr, 0);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "I: ZEMOTextureCache::PushToCache: cached textures map reached 0Mb, will clear unused textures",
                               "I: ZEMOTextureCache::PushToCache: size after clear: 0Mb"}));
    // Recounted from the general map alone: "held" stays, "other" is added after.
    EXPECT_EQ(cache->GetMemoryTotal(), 64u);
    EXPECT_EQ(cache->GetEntries().count(TDesC8("held")), 1u);
    EXPECT_TRUE(temp.Exists("texture_cache_persistent.txt"));
}

TEST_F(ZEMOTextureCacheTest, LookupOrderAndWhatFindMayNotDo) {
    const auto cache = Make();
    EXPECT_EQ(cache->Find(TDesC8("red.png")), nullptr);  // never reads the file

    // Stored bytes win over the image file of the same name.
    const shared_ptr<Texture> pushed = cache->GetTexture(TDesC8("red.png"));
    cache->Add(TDesC8("green.png"), pushed, Bytes("red.png"), 0);
    EXPECT_EQ(cache->GetTexture(TDesC8("green.png")), pushed);
    cache->Remove(TDesC8("green.png"));  // the store keeps the bytes
    const shared_ptr<Texture> again = cache->GetTexture(TDesC8("green.png"));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, pushed);
    EXPECT_EQ(FirstPixel(again), kRed);
    EXPECT_EQ(cache->Find(TDesC8("green.png")), again);  // entered by the re-creation

    // General map, then a load that is not entered.
    cache->Add(TDesC8("plain"), pushed, nullptr, 0);
    EXPECT_EQ(cache->GetTexture(TDesC8("plain")), pushed);
    const shared_ptr<Texture> first = cache->GetTexture(TDesC8("red.png"));
    EXPECT_NE(first, nullptr);
    EXPECT_NE(cache->GetTexture(TDesC8("red.png")), first);

    // Removing a texture erases every entry that holds it, in both maps.
    cache->Add(TDesC8("x"), pushed, Bytes("red.png"), 0);
    cache->Remove(pushed);
    EXPECT_EQ(cache->GetEntries().count(TDesC8("plain")), 0u);
    EXPECT_EQ(cache->GetStoredEntries().count(TDesC8("x")), 0u);
    EXPECT_EQ(cache->GetStoredEntries().count(TDesC8("green.png")), 1u);

    // Two pushes under one name: the second texture and bytes win.
    cache->Add(TDesC8("twice"), pushed, Bytes("red.png"), 0);
    cache->Add(TDesC8("twice"), again, Bytes("green.png"), 0);
    EXPECT_EQ(cache->Find(TDesC8("twice")), again);
    EXPECT_EQ(Stored(*cache->GetStore(), "twice"), skin.folder.Read("green.png"));
}

TEST_F(ZEMOTextureCacheTest, WeakNamesReloadOnceEveryHolderLetGo) {
    const auto cache = Make();
    shared_ptr<Texture> held = cache->GetTexture(TDesC8("  !red.png"));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(cache->GetTexture(TDesC8("!red.png")), held);
    EXPECT_TRUE(cache->GetEntries().empty());
    EXPECT_EQ(cache->GetWeakEntries().count(TDesC8("red.png")), 1u);
    held = nullptr;
    held = cache->GetTexture(TDesC8("!red.png"));  // loaded again
    EXPECT_NE(held, nullptr);

    // A failed load leaves an empty weak entry until the clean-up.
    LogCapture log;
    EXPECT_EQ(cache->GetTexture(TDesC8("!missing.png")), nullptr);
    EXPECT_EQ(cache->GetWeakEntries().count(TDesC8("missing.png")), 1u);
    cache->ReleaseUnused();
    EXPECT_EQ(cache->GetWeakEntries().count(TDesC8("missing.png")), 0u);
    EXPECT_EQ(cache->GetWeakEntries().count(TDesC8("red.png")), 1u);
    EXPECT_TRUE(temp.Exists("texture_cache_persistent.txt"));
}

TEST_F(ZEMOTextureCacheTest, ReinitAllUploadsFromTheStore) {
    const auto cache = Make();
    const shared_ptr<Texture> kept = cache->GetTexture(TDesC8("green.png"));
    const shared_ptr<Texture> lost = cache->GetTexture(TDesC8("green.png"));
    cache->Add(TDesC8("kept"), kept, Bytes("red.png"), 0);
    cache->Add(TDesC8("lost"), lost, Bytes("red.png"), 0);
    cache->GetStore()->Erase(TDesC8("lost"));

    skin.renderer->SetRenderContext(nullptr);
    skin.renderer->SetRenderContext(skin.gl.context);
    LogCapture log;
    cache->ReinitAll();
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"E: ZEMOTextureCache::ReinitContext: failed to find texture in cache: lost"});
    EXPECT_EQ(FirstPixel(kept), kRed);  // from the stored bytes, not the file
    EXPECT_NE(static_cast<tm::GlTexture2D&>(*lost).GetName(), 0u);
    EXPECT_EQ(lost->AsTexture2D()->m_Width, 4u);
}

// Stored bytes that do not decode make no texture, also when the header is
// whole and only the pixels are cut short (a texture made of them would show
// what the decoder left unwritten).
TEST_F(ZEMOTextureCacheTest, UndecodableStoredBytesAreLogged) {
    const auto cache = Make();
    const std::string png = skin.folder.Read("red.png");
    const ::mirel::Bytes noisy = EncodePng(64, 64, RowsOf(Gradient(64, 64, 4)), PngType(PNG_COLOR_TYPE_RGBA));
    const struct Row {
        const char* key;
        std::string bytes;
    } rows[] = {{"cut in its header", png.substr(0, 20)},
                {"cut in its pixels", std::string(noisy.begin(), noisy.begin() + ptrdiff_t(noisy.size() / 2))}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        cache->GetStore()->Put(TDesC8(row.key), TDesC8(row.bytes.data(), int32_t(row.bytes.size())));
        LogCapture log;
        EXPECT_EQ(cache->Find(TDesC8(row.key)), nullptr);
        EXPECT_TRUE(log.Contains(std::string("E: ZEMOTextureCache::GetUnchachedTexture: failed to load texture "
                                             "from cache: ") +
                                 row.key));
        EXPECT_EQ(Stored(*cache->GetStore(), row.key), row.bytes);  // left as it is
    }
}

}  // namespace
}  // namespace mirel::zemo
