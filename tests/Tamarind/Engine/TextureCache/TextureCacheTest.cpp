/*
 * Checks the texture cache from name to pixels: how a name splits into a file and parameter
 * keywords, which textures are kept, and how entries are dropped or reloaded. The fixture writes
 * images into a skin folder, loads them through the cache and compares pointers, parameters and
 * pixels read back from the renderer. Loading and keeping are separate steps here, so tests that
 * need an entry call GetTexture and then Add. The list fixture adds three entries with different
 * owners and sizes, and uses them to check what ReleaseUnused drops and the list it writes to the
 * output folder.
 */
#include "Core/Exception.h"
#include "Engine/TextureCache/TextureCache.h"
#include "FIO/VFS.h"
#include "GLCommon/GlTexture2D.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"
#include "TestSupport/CacheSkin.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

class TextureCacheTest : public ::testing::Test {
protected:
    TextureCacheTest() : cache(new TextureCache(skin.renderer, skin.files, out.Filter())) {
        skin.WritePng("a.png", 4, 4, kRed);
    }

    // The cast is unchecked; it holds because the skin's renderer makes GL textures.
    static GlTexture2D& Gl(const shared_ptr<Texture>& texture) { return static_cast<GlTexture2D&>(*texture); }

    // The first pixel of level 0.
    static Rgba FirstPixel(const shared_ptr<Texture>& texture) {
        Texture2D& view = *texture->AsTexture2D();
        // ReadPixels fills the whole level, so the buffer needs room for it at four bytes a pixel:
        // 64 bytes for a 4 x 4 image.
        std::vector<uint8_t> pixels(size_t(view.m_Width) * view.m_Height * 4);
        view.ReadPixels(0, pixels.data());
        return Rgba{pixels[0], pixels[1], pixels[2], pixels[3]};
    }

    // Both folders come before cache, since its constructor takes the skin's renderer and files
    // and the filter of the output folder.
    CacheSkin skin;
    ScratchFolder out;
    shared_ptr<TextureCache> cache;
};

TEST_F(TextureCacheTest, NamesTakeTheDefaultParametersAdjustedByTheirKeywords) {
    TextureParameters defaults;
    defaults.MinFilter = TextureParameters::kMinNearest;
    defaults.WrapX = TextureParameters::kRepeat;
    // Must be set before the loads below, which start from the renderer's defaults and then apply
    // the keywords in the name.
    skin.renderer->SetDefaultTextureParameters(defaults);
    TextureParameters adjusted = defaults;
    adjusted.Mipmap = 1;
    adjusted.WrapX = TextureParameters::kClamp;

    // The clamp_x keyword has to replace the repeat default, while the nearest filter stays. An
    // unknown keyword is logged and the texture still loads; an empty one after a trailing colon
    // is ignored silently. The message for a missing file leaves the keywords out.
    struct Row {
        const char* name;
        bool loads;
        TextureParameters parameters;
        const char* log;  // the one line logged, or ""
    } rows[] = {
        {"a.png", true, defaults, ""},
        {"a.png:mipmap:clamp_x", true, adjusted, ""},
        {"a.png:sparkle", true, defaults, "E: TextureParameter: unsupported parameter: sparkle"},
        {"a.png:", true, defaults, ""},
        {"missing.png", false, {}, "E: TextureCache: File not found missing.png"},
        {"missing.png:mipmap", false, {}, "E: TextureCache: File not found missing.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row, so the comparison sees that row's lines and none from the
        // row before.
        LogCapture log;
        const shared_ptr<Texture> texture = cache->GetTexture(TDesC8(row.name));
        EXPECT_EQ(log.Lines(), *row.log ? std::vector<std::string>{row.log} : std::vector<std::string>{});
        ASSERT_EQ(bool(texture), row.loads);
        if (!texture) continue;
        EXPECT_EQ(Gl(texture).GetParameters(), row.parameters);
        EXPECT_EQ(FirstPixel(texture), kRed);
    }
}

TEST_F(TextureCacheTest, OnlyAddedTexturesAreCachedAndFindNeverLoads) {
    // The key is the full name with its keywords, which is why the entry added below is not found
    // under plain a.png.
    const TDesC8 name("a.png:mipmap");
    LogCapture log;
    EXPECT_EQ(cache->Find(name), nullptr);
    EXPECT_EQ(cache->Find(TDesC8("missing.png")), nullptr);
    EXPECT_TRUE(log.Lines().empty()) << log.Text();

    const shared_ptr<Texture> first = cache->GetTexture(name);
    const shared_ptr<Texture> second = cache->GetTexture(name);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);  // the base cache does not keep what it loads
    EXPECT_EQ(cache->Find(name), nullptr);

    cache->Add(name, first, nullptr, 1);
    EXPECT_EQ(cache->GetTexture(name), first);
    EXPECT_EQ(cache->Find(name), first);
    EXPECT_EQ(cache->Find(TDesC8("a.png")), nullptr);  // another name

    // Adding a null texture leaves the existing entry as it is, whereas another texture under the
    // same name replaces it.
    cache->Add(name, nullptr, nullptr, 0);
    EXPECT_EQ(cache->Find(name), first);
    cache->Add(name, second, nullptr, 0);
    EXPECT_EQ(cache->Find(name), second);

    cache->Remove(name);
    EXPECT_EQ(cache->Find(name), nullptr);
    cache->Remove(name);  // absent: nothing happens
    EXPECT_TRUE(cache->GetEntries().empty());
}

// The specified walk erased the first entry holding another texture; the
// entries holding the given texture go instead.
TEST_F(TextureCacheTest, RemovingATextureErasesTheEntriesThatHoldIt) {
    // Two loads of one file give two separate textures, so the entries differ by pointer although
    // their pixels are equal.
    const shared_ptr<Texture> shared = cache->GetTexture(TDesC8("a.png"));
    const shared_ptr<Texture> other = cache->GetTexture(TDesC8("a.png"));
    cache->Add(TDesC8("a"), other, nullptr, 0);
    cache->Add(TDesC8("b"), shared, nullptr, 0);
    cache->Add(TDesC8("c"), shared, nullptr, 0);

    // Same image again, but no entry holds this object, so removing it must erase nothing.
    const shared_ptr<Texture> stranger = cache->GetTexture(TDesC8("a.png"));
    cache->Remove(stranger);
    EXPECT_EQ(cache->GetEntries().size(), 3u);

    // One call has to erase both b and c, which hold the same texture, and leave a alone.
    cache->Remove(shared);
    ASSERT_EQ(cache->GetEntries().size(), 1u);
    EXPECT_EQ(cache->Find(TDesC8("a")), other);

    TextureCache empty(skin.renderer, skin.files, nullptr);
    empty.Remove(shared);
    EXPECT_TRUE(empty.GetEntries().empty());
}

TEST_F(TextureCacheTest, ReinitAllReloadsTheFilesIntoTheSameTexturesAfterAContextReplacement) {
    skin.WritePng("b.png", 4, 4, kRed);
    const TDesC8 withKeywords("a.png:repeat_x");
    const shared_ptr<Texture> a = cache->GetTexture(withKeywords);
    const shared_ptr<Texture> b = cache->GetTexture(TDesC8("b.png"));
    ASSERT_TRUE(a && b);
    cache->Add(withKeywords, a, nullptr, 0);
    cache->Add(TDesC8("b.png"), b, nullptr, 0);
    const TextureParameters parameters = Gl(a).GetParameters();

    // Taking the context away and setting it again counts as a replacement, even with the same
    // context: the GL names drop to 0 while the texture objects live on.
    skin.renderer->SetRenderContext(nullptr);
    skin.renderer->SetRenderContext(skin.gl.context);
    EXPECT_EQ(Gl(a).GetName(), 0u);  // lost with the old context
    // The colour changes on disk, so reading green afterwards proves that the file was loaded
    // again and not restored from memory.
    skin.WritePng("a.png", 4, 4, kGreen);
    ASSERT_TRUE(skin.folder.Exists("b.png"));
    std::filesystem::remove(skin.folder.Path("b.png"));

    LogCapture log;
    // The file and keywords come from the entry's name, and the result goes into the texture
    // object already held, so pointers kept elsewhere stay valid. A file that is gone is logged
    // and does not stop the other entry.
    cache->ReinitAll();
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"E: TextureCache: File not found b.png"});
    EXPECT_EQ(cache->Find(withKeywords), a);
    ASSERT_NE(Gl(a).GetName(), 0u);
    EXPECT_EQ(FirstPixel(a), kGreen);
    EXPECT_EQ(Gl(a).GetParameters(), parameters);
    EXPECT_EQ(Gl(b).GetName(), 0u);  // left as it was
}

class TextureCacheListTest : public TextureCacheTest {
protected:
    TextureCacheListTest() {
        // Sizes are width times height times four bytes: 64 x 64 x 4 is 16384 and 32 x 32 x 4 is
        // 4096.
        skin.WritePng("big.png", 64, 64, kRed);     // 16384 bytes
        skin.WritePng("small.png", 32, 32, kRed);   // 4096 bytes
        // Name order puts the small texture first.
        small = Cached("a/small.png", "small.png");
        big = Cached("z/big.png", "big.png");
        // The pointer returned by GetTexture is a temporary and dies with this statement, which
        // leaves the cache as the sole owner.
        cache->Add(TDesC8("m/only-here.png"), cache->GetTexture(TDesC8("small.png")), nullptr, 0);
    }
    // Returns the texture so the fixture can keep a second reference; that reference is what
    // protects the entry from ReleaseUnused.
    shared_ptr<Texture> Cached(const char* name, const char* file) {
        const shared_ptr<Texture> texture = cache->GetTexture(TDesC8(file));
        cache->Add(TDesC8(name), texture, nullptr, 0);
        return texture;
    }

    shared_ptr<Texture> small, big;
};

TEST_F(TextureCacheListTest, ReleaseUnusedDropsWhatOnlyTheCacheHoldsAndListsTheRestLargestFirst) {
    ASSERT_EQ(cache->GetEntries().size(), 3u);
    cache->ReleaseUnused();
    EXPECT_EQ(cache->GetEntries().size(), 2u);
    EXPECT_EQ(cache->Find(TDesC8("m/only-here.png")), nullptr);
    EXPECT_EQ(out.Read("texture_cache_persistent.txt"), "z/big.png 16384\na/small.png 4096\n");
    EXPECT_FALSE(out.Exists("texture_cache_persistent.txt.tmp"));

    // Drops the fixture's reference, so the cache becomes the last owner and the next call
    // releases the big texture and rewrites the list without it.
    big.reset();
    cache->ReleaseUnused();
    EXPECT_EQ(out.Read("texture_cache_persistent.txt"), "a/small.png 4096\n");
}

TEST_F(TextureCacheListTest, WithoutAWriteFileSystemNothingIsWritten) {
    TextureCache noList(skin.renderer, skin.files, nullptr);
    noList.Add(TDesC8("a/small.png"), small, nullptr, 0);
    noList.Add(TDesC8("m/only-here.png"), cache->Find(TDesC8("m/only-here.png")), nullptr, 0);
    // Until now both caches hold the texture under m/only-here.png. Destroying the first one
    // leaves noList as its sole owner, so ReleaseUnused can drop it; small is still held by the
    // fixture and stays.
    cache.reset();
    noList.ReleaseUnused();
    EXPECT_EQ(noList.GetEntries().size(), 1u);
    EXPECT_FALSE(out.Exists("texture_cache_persistent.txt"));
    EXPECT_FALSE(skin.folder.Exists("texture_cache_persistent.txt"));
}

// The list was truncated in place; it is now replaced whole, so a write
// that fails leaves the previous list.
TEST_F(TextureCacheListTest, AListThatCannotBeWrittenLeavesThePreviousOne) {
    cache->ReleaseUnused();
    const std::string previous = out.Read("texture_cache_persistent.txt");
    ASSERT_FALSE(previous.empty());
    // A cache over the same folder that refuses the write.
    shared_ptr<TextureCache> refused(new TextureCache(skin.renderer, skin.files,
                                                      tm::make_shared<NoReplaceFilter>(out.Filter()->root)));
    refused->Add(TDesC8("a/small.png"), small, nullptr, 0);

    LogCapture log;
    refused->ReleaseUnused();
    const std::string line = "E: TextureCache: cannot write texture_cache_persistent.txt, the previous list is kept";
    EXPECT_EQ(log.Lines(), std::vector<std::string>{line});
    EXPECT_EQ(out.Read("texture_cache_persistent.txt"), previous);
    // The failed write affects the list alone: the entry is still there because the fixture holds
    // its texture.
    EXPECT_EQ(refused->GetEntries().size(), 1u);
    // Counts the directory entries: one, the previous list.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.Root()), {}), 1);  // no temporary file left
}

// A plain test without the fixture, since the constructor must throw before a skin or context is
// needed.
TEST(TextureCacheConstruction, ARendererIsRequired) {
    try {
        TextureCache cache(nullptr, nullptr, nullptr);
        FAIL() << "constructed without a renderer";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: renderer");
    }
}

}  // namespace
}  // namespace mirel::tm
