/*
 * The tests feed channels from a model into a cache of logos and preview pictures, then look at
 * what its tracks show, what lies in the folder and what was logged. UpdateChannels has to run
 * first, because GetIcon and GetPreview look up the records it makes. Most tests share a fixture
 * with a renderer that needs no GL, a network that records requests, and virtual time; they hand
 * pictures straight to a started sequence through OnImageReceived. Tests without the fixture check
 * the one-item track and the trimming of logos alone. The last two fetch from a loopback server
 * and draw with the real renderer.
 */
#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Core/Time.h"
#include "Engine/App/GuiApplication.h"
#include "GLCommon/GLRenderer.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Protocols/WebContentCache.h"
#include "Protocols/ZEMOLiveImageSequences.h"
#include "SceneGraph/OneItemTrack.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/ImageTrackKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/VirtualTime.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mirel::orb {
namespace {

// The initializer runs before main, so the environment is registered before the tests start.
// googletest takes ownership of it, which is why nothing here deletes it.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using tm::shared_ptr;
using TextureTrack = tm::IAnimatedVariableProvider<shared_ptr<tm::Texture>>;

// A texture without a GL object that counts its in-place updates.
class CountingTexture final : public tm::Texture2D {
public:
    // The counter is borrowed, not owned: it belongs to the renderer or to the test that makes the
    // texture, and must live as long as uploads can still happen.
    CountingTexture(const tm::ImageReader& reader, int* uploads) : m_Uploads(uploads) { Take(reader); }
    void Bind(int32_t) override {}
    int32_t GetMemorySize() override { return 0; }
    int32_t GetFormat() override { return m_Format; }
    // An upload changes the size and format of this same object, so a test can tell by an equal
    // pointer and a higher count that a texture was reused and not replaced.
    bool Upload(tm::Renderer&, const shared_ptr<tm::ImageReader>& reader) override {
        ++*m_Uploads;
        Take(*reader);
        return true;
    }
    void UpdateRect(int32_t, int32_t, int32_t, int32_t, int32_t, const void*) override {}
    void Update(int32_t, const void*) override {}
    void ReadPixels(int32_t, void*) override {}
    void SetFilter(int32_t, int32_t) override {}
    void SetWrap(int32_t, int32_t) override {}
    bool HasAlpha() override { return false; }
    bool Init(tm::Renderer&, const shared_ptr<tm::ImageReader>&) override { return true; }
    void Init(const tm::Surface&) override {}
    void Reinit() override {}

private:
    // Shared by the constructor and Upload, so that m_Width and m_Height describe the latest
    // picture, which is what the size checks read.
    void Take(const tm::ImageReader& reader) {
        m_Width = reader.GetWidth();
        m_Height = reader.GetHeight();
        m_Format = reader.GetPixelFormat().GetFormat();
    }
    int* m_Uploads;
    int32_t m_Format = 0;
};

// The GL renderer without a context, counting the textures it makes from images.
class RecordingRenderer final : public tm::GLRenderer {
public:
    RecordingRenderer() : tm::GLRenderer(nullptr, nullptr, 0) {}
    // The parameters and the offered texture are ignored: each call makes a new object. So
    // "created" counts new textures, while "uploads" counts pictures put into existing ones.
    shared_ptr<tm::Texture2D> CreateTextureFromSource(const shared_ptr<tm::ImageReader>& reader,
                                                      const tm::TextureParameters&,
                                                      const shared_ptr<tm::Texture2D>&) override {
        ++created;
        return shared_ptr<tm::Texture2D>(new CountingTexture(*reader, &uploads));
    }
    int created = 0;
    // One total for all textures made here. They hold its address, so the renderer has to outlive
    // their uploads.
    int uploads = 0;
};

// The border differs from the inside only in alpha, 0 against 255. A 60 x 40 picture with border
// 10 is opaque for x 10 to 49 and y 10 to 29, which is 40 x 20. The red value serves to make
// pictures of equal size differ in their bytes.
Bytes SolidPng(uint32_t width, uint32_t height, uint8_t red, uint32_t border = 0) {
    Pixels pixels{width, height, 4, Bytes(size_t(width) * height * 4)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // A border wider than the picture makes the unsigned subtraction wrap, but then x >=
            // border has already failed, so the pixel counts as outside.
            const bool inside = x >= border && y >= border && x < width - border && y < height - border;
            uint8_t* p = pixels.At(x, y);
            p[0] = red;
            p[1] = 40;
            p[2] = 80;
            p[3] = inside ? 255 : 0;
        }
    return EncodePng(width, height, RowsOf(pixels), PngType(PNG_COLOR_TYPE_RGBA));
}

// Built from a range, so zero bytes inside a PNG are kept when it goes into a file, a network
// answer or a server body.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Puts together what a sequence gets after a download: the address, the received bytes and a
// reader opened over the same blob. Tests compare the blob and reader pointers to see whether
// processing replaced them.
tm::TWebImage WebImage(const Bytes& bytes, const char* url = "http://logo") {
    shared_ptr<tm::Blob> blob(new tm::Blob());
    blob->Append(bytes.data(), bytes.size());
    return tm::TWebImage{tm::CStringA(url), blob, tm::ReadImage(blob)};
}

// Global, so it outlives each test: whoever moves it has to put this value back, or later tests
// see another time.
int64_t g_Now = 1800000000;
int64_t Now() { return g_Now; }

// A new fixture is made for each test, so no record, pooled texture or file carries over. Members
// are built in the order they are declared and destroyed in reverse, and several of them rely on
// that.
class WebContentCacheTest : public ::testing::Test {
protected:
    WebContentCacheTest()
        : app(tm::make_shared<FakeApplication>()),
          renderer(new RecordingRenderer()),
          network(tm::make_shared<RecordingNetworkManager>()),
          defaultIcon(new CountingTexture(*tm::ReadImage(FileOf(SolidPng(2, 2, 9))), &defaultUploads)),
          fallback(new tm::OneItemTrack<shared_ptr<tm::Texture>>()),
          cache(new WebContentCache(defaultIcon, fallback)) {
        // The services are offered as raw pointers while the fixture's members keep them alive.
        // They are in place before the application becomes the global provider.
        app->Offer<tm::Renderer>(renderer.get());
        app->Offer<tm::NetworkManager>(network.get());
        app->Offer<tm::ITimerManager>(time.timers.get());
        tm::SetApplicationServiceProvider(app.get());
        // The wall clock is fixed at g_Now, so that addresses built from the present time can be
        // compared exactly.
        tm::SetWallClock(&Now);
    }
    // This body runs before the members are destroyed, so the global clock and provider let go of
    // the application while it still exists, and the next test starts without them.
    ~WebContentCacheTest() override {
        tm::SetWallClock(nullptr);
        tm::ClearApplicationServiceProvider();
    }

    shared_ptr<Channel> AddChannel(const char* id, std::vector<Channel::SizedImage> icons = {{256, "http://i/" }},
                                   std::vector<Channel::SizedImage> previews = {{390, "http://p/"}}) {
        shared_ptr<Channel> channel(new Channel(nullptr));
        channel->Id = id;
        for (auto& image : icons) image.url.Append(tm::TDesC8(id));
        for (auto& image : previews) image.url.Append(tm::TDesC8(id));
        channel->IconImages = icons;
        channel->PreviewImages = previews;
        model.Channels.push_back(channel);
        return channel;
    }
    // Passes the model as it stands. Channels pile up across calls unless a test clears the list
    // first.
    void Update() { cache->UpdateChannels(folder.Filter(), model); }

    // Gets and starts a channel's preview, or gives null if the track is of another type. The
    // caller's pointer keeps the sequence alive, so resetting it is how a test releases the
    // preview and frees its texture.
    shared_ptr<ZEMOLivePreviewSequence> Preview(const char* id) {
        shared_ptr<tm::IAnimaTrack> track = cache->GetPreview(id, 0, -1);
        auto* preview = dynamic_cast<ZEMOLivePreviewSequence*>(track.get());
        if (preview) preview->Start(app.get());
        return shared_ptr<ZEMOLivePreviewSequence>(preview);
    }
    // The texture the track shows now.
    static shared_ptr<tm::Texture> Shown(tm::IAnimaTrack& track) {
        // Stays null when the track offers no texture facet, so a missing facet shows up as a
        // failed comparison and not as a crash.
        shared_ptr<tm::Texture> texture;
        if (auto* facet = dynamic_cast<TextureTrack*>(track.QueryProvider(tm::TypeOf<shared_ptr<tm::Texture>>())))
            facet->GetValue(texture);
        return texture;
    }
    // A missing entry gives "-", which is no id used here, so a pool that is too short fails the
    // comparison and is not read past its end.
    std::string PoolLabel(size_t i) {
        const auto& pool = cache->GetPreviewPool();
        return i < pool.size() ? std::string(pool[i].ChannelId.CStr()) : std::string("-");
    }

    // Declared first and so destroyed last: its timers are offered to the application and must
    // outlast whatever may still use them.
    VirtualTime time;
    ScratchFolder folder;
    shared_ptr<FakeApplication> app;
    shared_ptr<RecordingRenderer> renderer;
    shared_ptr<RecordingNetworkManager> network;
    // Declared before defaultIcon, whose texture keeps its address.
    int defaultUploads = 0;
    // Tests recognise the placeholder by this pointer, not by its picture.
    shared_ptr<tm::Texture> defaultIcon;
    shared_ptr<tm::IAnimaTrack> fallback;
    ZEMOModel model;
    // Declared last, so it is destroyed first, while the renderer, network and folder it worked
    // with are still there.
    shared_ptr<WebContentCache> cache;
};

// ---- UpdateChannels ----

TEST_F(WebContentCacheTest, RecordsComeFromTheChannelFunctionsOrImages) {
    std::vector<std::string> calls;
    // The functions write to the local "calls" by reference but are kept by the channel, which the
    // fixture's model holds longer. They must therefore not be called once this test has returned.
    auto record = [&calls](const char* kind) {
        return tm::MakeStaticFunction<tm::CStringA, Channel::IconParam>([&calls, kind](Channel::IconParam p) {
            // Each call becomes text|width|height|crop behind its kind, so "icon||256|256|0" is an
            // icon request with empty text, 256 x 256, not cropped.
            calls.push_back(std::string(kind) + "|" + std::string(p.text.Ptr(), size_t(p.text.Length())) + "|" +
                            std::to_string(p.width) + "|" + std::to_string(p.height) + "|" + std::to_string(p.crop));
            return tm::CStringA((std::string("http://f/") + kind).c_str());
        });
    };
    shared_ptr<Channel> withFunctions = AddChannel("f1");
    withFunctions->IconFunction = record("icon");
    withFunctions->PreviewFunction = record("preview");
    AddChannel("plain", {{64, "http://a/"}, {256, "http://b/"}}, {{390, "http://p1/"}, {200, "http://p2/"}});
    Update();

    // One update calls each function once, the icon's before the preview's. The channel also has
    // the default image lists, yet the addresses below come from the functions: a function wins
    // over the images.
    EXPECT_EQ(calls, (std::vector<std::string>{"icon||256|256|0", "preview||390|219|1"}));
    EXPECT_STREQ(cache->GetIconRecord("f1")->URL.CStr(), "http://f/icon");
    EXPECT_STREQ(cache->GetPreviewRecord("f1")->URL.CStr(), "http://f/preview");
    const shared_ptr<WebContentCache::ImageInfo> icon = cache->GetIconRecord("plain");
    EXPECT_STREQ(icon->URL.CStr(), "http://b/plain");  // the last icon image
    EXPECT_STREQ(icon->FileName.CStr(), "icon_plain.png");
    EXPECT_EQ(icon->Period, -1);
    EXPECT_STREQ(cache->GetPreviewRecord("plain")->URL.CStr(), "http://p1/plain");  // the first preview image
    EXPECT_EQ(cache->GetPreviewRecord("plain")->Period, 3000);                       // no style value
}

TEST_F(WebContentCacheTest, PreviewPeriodComesFromTheStyleSheetAndEntriesStay) {
    // Has to be set before the update that makes the record, since the record takes its period
    // from there.
    app->source->ints["$css:UpdateChPreviewPeriod"] = 5000;
    AddChannel("a");
    Update();
    EXPECT_EQ(cache->GetPreviewRecord("a")->Period, 5000);
    const shared_ptr<WebContentCache::ImageInfo> icon = cache->GetIconRecord("a");

    // A channel without images keeps its records; a missing channel keeps its entry.
    model.Channels.clear();
    // The id is the same but the channel object is new and has no images. The record must remain
    // the very same object, because tracks made earlier may go on working with it.
    AddChannel("a", {}, {});
    AddChannel("b");
    Update();
    EXPECT_EQ(cache->GetIconRecord("a"), icon);
    EXPECT_NE(cache->GetPreviewRecord("a"), nullptr);
    model.Channels.clear();
    Update();
    EXPECT_NE(cache->GetIconRecord("b"), nullptr);
}

TEST_F(WebContentCacheTest, IdsThatCannotNameAFileGetNoIconFileButALogo) {
    // The length is given for the id with a zero byte inside, since a plain literal would end at
    // the zero and become the harmless "a".
    const std::string ids[] = {"", "../up", "a/b", "a\\b", std::string("a\0b", 3), ".."};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        LogCapture log;
        model.Channels.clear();
        shared_ptr<Channel> channel = AddChannel("x");
        // The id is replaced after the channel was added, so the image address still ends in "x".
        // Only the id is unusual, and the channel does have a logo to ask for.
        channel->Id = tm::CStringA(id.data(), int32_t(id.size()));
        Update();
        const shared_ptr<WebContentCache::ImageInfo> icon = cache->GetIconRecord(channel->Id);
        ASSERT_NE(icon, nullptr);
        // The record is still made and found by its odd id. Just the file name is left empty, so
        // no path is built from the id, and the logo falls back to the default icon.
        EXPECT_TRUE(icon->FileName.IsEmpty());
        EXPECT_TRUE(log.ContainsText("cannot name a file"));
        shared_ptr<tm::IAnimaTrack> logo = cache->GetIcon(channel->Id);
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(Shown(*logo), defaultIcon);
    }
    // Dots and underscores are accepted within a name, although ".." as a whole is refused above.
    EXPECT_TRUE(IsSafeFileId("ch.1_x"));
}

TEST(OneItemTrackTest, GivesItsOneTextureWithWeightOneAndIsRegistered) {
    using Track = tm::OneItemTrack<shared_ptr<tm::Texture>>;
    int uploads = 0;
    shared_ptr<tm::Texture> logo(new CountingTexture(*tm::ReadImage(FileOf(SolidPng(2, 2, 9))), &uploads));
    shared_ptr<Track> track(new Track(logo));
    shared_ptr<tm::IAnimaTrack> clone = track->Clone();
    // The clone has to give the same texture object, not a copy of the picture.
    for (tm::IAnimaTrack* t : {static_cast<tm::IAnimaTrack*>(track.get()), clone.get()}) {
        // The track is asked for a float provider and still answers with its texture facet, so a
        // caller has to cast the result and cannot rely on the type it asked for.
        auto* facet = dynamic_cast<TextureTrack*>(t->QueryProvider(tm::TypeOf<float>()));
        ASSERT_NE(facet, nullptr);
        shared_ptr<tm::Texture> out;
        EXPECT_EQ(facet->GetValue(out), 1.0f);
        EXPECT_EQ(out, logo);
    }
    const tm::TypeDesc* type = track->GetType();
    EXPECT_STREQ(type->name, "class tm::OneItemTrack<class tm::shared_ptr<class tm::Texture> >");
    ASSERT_NE(type->construct, nullptr);
    ASSERT_NE(type->copy_constructor, nullptr);
    // Raw storage, aligned for the track, in which the type's own functions build and destroy an
    // object. The array runs no destructor, so destroy must be called by hand. Only EXPECTs stand
    // in between, so a failed check still reaches it.
    alignas(16) unsigned char made[sizeof(Track)];
    type->construct(made);
    shared_ptr<tm::Texture> none;
    EXPECT_EQ(reinterpret_cast<Track*>(made)->GetValue(none), 1.0f);
    EXPECT_EQ(none, nullptr);
    type->destroy(made);
}

// ---- GetIcon ----

TEST_F(WebContentCacheTest, GetIconShowsTheStoredLogoAtOnceInEveryNewSequence) {
    // The stored logo is 4 pixels wide and the default icon 2, so the width shows which of them a
    // track took. The file is there before the first GetIcon, which reads it.
    folder.Write("icon_ch1.png", Text(SolidPng(4, 4, 200)));
    AddChannel("ch1");
    Update();
    {
        LogCapture log;
        EXPECT_EQ(cache->GetIcon("nope"), nullptr);
        EXPECT_TRUE(log.Contains("E: GetIcon: Unknown channel id: nope"));
    }
    shared_ptr<tm::IAnimaTrack> first = cache->GetIcon("ch1");
    shared_ptr<tm::IAnimaTrack> second = cache->GetIcon("ch1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each call gives a track of its own, but both share one texture through the channel's record.
    // The stored logo does not replace the download: each started track still sends its request,
    // hence two requests below.
    EXPECT_NE(first, second);
    first->Start(app.get());
    second->Start(app.get());
    const shared_ptr<tm::Texture> logo = Shown(*first);
    ASSERT_NE(logo, nullptr);
    EXPECT_NE(logo, defaultIcon);
    EXPECT_EQ(Shown(*second), logo);
    EXPECT_EQ(renderer->created, 1);  // read from the file once
    EXPECT_EQ(logo->AsTexture2D()->m_Width, 4u);
    EXPECT_EQ(first->m_AnimaControl, cache->GetAnimaControl());
    EXPECT_EQ(first->m_Discard, 1);
    // Both fetch the record's URL once.
    ASSERT_EQ(network->sent.size(), 2u);
    EXPECT_EQ(network->sent[0].url, "http://i/ch1");
}

// A logo not stored yet is a cache miss: the default icon, quietly, while it is
// fetched; a stored file that does not decode is a fault and says so.
TEST_F(WebContentCacheTest, MissingOrBrokenIconFilesShowTheDefaultIcon) {
    AddChannel("gone");
    AddChannel("bad");
    folder.Write("icon_bad.png", "not an image at all");
    Update();
    LogCapture log;
    shared_ptr<tm::IAnimaTrack> gone = cache->GetIcon("gone");
    shared_ptr<tm::IAnimaTrack> bad = cache->GetIcon("bad");
    EXPECT_EQ(Shown(*gone), defaultIcon);
    EXPECT_EQ(Shown(*bad), defaultIcon);
    // GetIcon must keep quiet about an absent file, although the reader called directly further
    // down does warn about the same name.
    EXPECT_FALSE(log.ContainsText("icon_gone.png")) << log.Text();
    EXPECT_TRUE(log.Contains("W: TextureCache: Image can't be loaded: icon_bad.png"));
    // Neither case gets as far as making a texture: the default icon is the existing object.
    EXPECT_EQ(renderer->created, 0);
    // Said once: the refused file is not read again for the channel's later tracks.
    EXPECT_EQ(Shown(*cache->GetIcon("bad")), defaultIcon);
    EXPECT_EQ(log.Count("W: TextureCache: Image can't be loaded: icon_bad.png"), 1u);

    // The reader itself still reports a file that is not there.
    uint32_t crc = 0;
    EXPECT_EQ(orb::LoadUnchachedTexture(cache->GetCacheFolder().get(), "icon_gone.png", crc), nullptr);
    EXPECT_TRUE(log.Contains("W: TextureCache: File not found icon_gone.png"));
}

// ---- The icon files on disk ----

// The folder holds the icon files beside the caches of other parts: only the
// icon files of channels that are gone, files too large to be logos and
// copies never finished are removed.
TEST_F(WebContentCacheTest, UpdateChannelsRemovesTheIconFilesOfChannelsThatAreGone) {
    const std::string logo = Text(SolidPng(4, 4, 200));
    folder.Write("icon_ch1.png", logo);
    folder.Write("icon_ch2.png", logo);
    folder.Write("icon_gone.png", logo);
    // One byte over the limit, which is the smallest file that has to go.
    folder.Write("icon_huge.png", std::string(WebContentCache::kMaxIconFileBytes + 1, 'x'));
    folder.Write("icon_ch1.png.tmp", "a write that never ended");
    folder.Write("icon_ch1.png.x7k2q9.tmp", "one that took another name");
    folder.Write(".texturecachedb", "another cache");
    // The name holds "icon_" but does not start with it, so a match anywhere in the name would
    // wrongly remove it.
    folder.Write("epg_icon_ch9.png", "not an icon file");
    AddChannel("ch1");
    AddChannel("ch2", {});  // no icon images now: its file stays for its earlier record
    // The channel is in the model, so its file goes for its size alone and is not counted among
    // those of channels that are gone.
    AddChannel("huge");
    LogCapture log;
    Update();
    for (const char* kept : {"icon_ch1.png", "icon_ch2.png", ".texturecachedb", "epg_icon_ch9.png"})
        EXPECT_TRUE(folder.Exists(kept)) << kept;
    for (const char* removed : {"icon_gone.png", "icon_huge.png", "icon_ch1.png.tmp", "icon_ch1.png.x7k2q9.tmp"})
        EXPECT_FALSE(folder.Exists(removed)) << removed;
    // The total counts the icon files left after the clean-up, here two copies of the logo. The
    // files of other parts are not in it.
    EXPECT_EQ(cache->GetIconFileBytes(), 2 * logo.size());
    // The whole log is compared: the unfinished copies are removed without a line, and the count
    // of 1 stands for icon_gone.png alone.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "W: WebContentCache: icon file too large (262145 bytes), removed: icon_huge.png",
                               "I: WebContentCache: removed the icon files of 1 channels that are gone"}));

    // A model without channels (a list that failed to load) names none that is gone.
    folder.Write("icon_gone.png", logo);
    const ZEMOModel empty;
    cache->UpdateChannels(folder.Filter(), empty);
    EXPECT_TRUE(folder.Exists("icon_gone.png"));
    // The folder is counted again even for an empty model, so the file just written raises the
    // total from two logos to three.
    EXPECT_EQ(cache->GetIconFileBytes(), 3 * logo.size());
}

TEST_F(WebContentCacheTest, IconFilesOverTheFolderBudgetGoLargestFirst) {
    folder.Write("icon_a.png", std::string(300, 'a'));
    folder.Write("icon_b.png", std::string(500, 'b'));
    folder.Write("icon_c.png", std::string(400, 'c'));
    for (const char* id : {"a", "b", "c"}) AddChannel(id);
    // Set before Update, which applies the budget to the files it finds. They hold 300 + 500 + 400
    // = 1200 bytes; removing the largest leaves 700, which fits in 800, so the other two stay.
    cache->IconFolderBudget = 800;
    LogCapture log;
    Update();
    EXPECT_TRUE(folder.Exists("icon_a.png"));
    EXPECT_FALSE(folder.Exists("icon_b.png"));
    EXPECT_TRUE(folder.Exists("icon_c.png"));
    EXPECT_EQ(cache->GetIconFileBytes(), 700u);
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"I: WebContentCache: removed 1 icon files over the budget of 800 bytes"});
}

// Each row stores the bytes as one channel's logo, in order, against a budget
// of 1000 bytes for the folder.
TEST_F(WebContentCacheTest, StoredLogosKeepTheFileCapAndTheFolderBudget) {
    for (const char* id : {"ch1", "ch2", "ch3"}) AddChannel(id);
    cache->IconFolderBudget = 1000;
    Update();
    struct Row {
        const char* id;
        uint32_t bytes;
        // When false, the channel's file must be exactly what it was before, be it an older logo
        // or none.
        bool written;
        uint64_t total;  // the folder's icon bytes afterwards
        // The one line the row must log; null means that nothing at all may be logged.
        const char* line;
    };
    // The rows build on each other. After 400 + 500 = 900, another 200 would make 1100 and is
    // refused. Replacing ch1's 400 by 300 brings the total to 800, so 200 more then fit: a total
    // of exactly 1000 is still within the budget. The last row fails on the limit for a single
    // file, whatever the budget.
    const Row rows[] = {
        {"ch1", 400, true, 400, nullptr},
        {"ch2", 500, true, 900, nullptr},
        {"ch3", 200, false, 900,
         "I: WebContentCache: the icon files reached their budget of 1000 bytes; further logos are shown but not "
         "stored"},
        {"ch3", 201, false, 900, nullptr},  // said once
        {"ch1", 300, true, 800, nullptr},   // a file replaced counts with its new size
        {"ch3", 200, true, 1000, nullptr},
        {"ch2", WebContentCache::kMaxIconFileBytes + 1, false, 1000,
         "W: WebContentCache: logo too large to store (262145 bytes, at most 262144): icon_ch2.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " " + std::to_string(row.bytes));
        // A new capture for each row, so the row after the budget message proves that it is not
        // repeated.
        LogCapture log;
        shared_ptr<tm::Blob> logo(new tm::Blob());
        // Plain letters and no picture: StoreIcon writes the bytes as they are and does not decode
        // them.
        const std::string bytes(row.bytes, char('a' + row.bytes % 26));
        logo->Append(bytes.data(), bytes.size());
        const std::string file = std::string("icon_") + row.id + ".png";
        // Read before storing, so that a refused logo can be shown to leave the old file whole. In
        // the last row these are ch2's 500 bytes.
        const std::string before = folder.Read(file);
        cache->StoreIcon(*cache->GetIconRecord(row.id), *logo);
        EXPECT_EQ(folder.Read(file), row.written ? bytes : before);
        EXPECT_EQ(cache->GetIconFileBytes(), row.total);
        EXPECT_EQ(log.Lines(), row.line ? std::vector<std::string>{row.line} : std::vector<std::string>{});
    }
}

// A stored file larger than a logo file may be is not read.
TEST_F(WebContentCacheTest, AnIconFileTooLargeIsNotRead) {
    // The file starts with a complete picture, so it is the limit of 1000 bytes passed below that
    // refuses it, not a failure to decode.
    const std::string file = Text(SolidPng(4, 4, 200)) + std::string(2000, 'x');
    folder.Write("icon_big.png", file);
    LogCapture log;
    uint32_t crc = 0;
    EXPECT_EQ(orb::LoadUnchachedTexture(folder.Filter().get(), "icon_big.png", crc, 1000), nullptr);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: TextureCache: File too large (" + std::to_string(file.size()) +
                                                    " bytes, at most 1000): icon_big.png"});
}

// ---- Logos ----

TEST(ZEMOLiveIconSequenceTest, LogosAreTrimmedAndShrunkToFit) {
    struct Row {
        uint32_t width, height, border;
        uint32_t expectedWidth, expectedHeight;
    };
    // Both sides shrink by one factor until each is at most 256, and fractions are dropped: 100 x
    // 300 gives 100 * 256 / 300 = 85.3, so 85. Trimming comes before the size is judged. A logo
    // that already fits, such as 200 x 100, is not enlarged.
    const Row rows[] = {
        {512, 256, 0, 256, 128},
        {100, 300, 0, 85, 256},
        {200, 100, 0, 200, 100},
        {60, 40, 10, 40, 20},     // the transparent border goes first
        {300, 300, 10, 256, 256},  // 280 x 280 visible, then shrunk
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        const tm::TWebImage image = ZEMOLiveIconSequence::ProcessImage(
            WebImage(SolidPng(row.width, row.height, 120, row.border)), 256, 256);
        // The new bytes are decoded again and the returned reader is asked as well, since one is
        // stored and the other makes the texture: both must describe the processed picture.
        shared_ptr<tm::Bitmap> result = tm::LoadBitmap(image.file);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->m_Width, row.expectedWidth);
        EXPECT_EQ(result->m_Height, row.expectedHeight);
        EXPECT_EQ(image.reader->GetWidth(), row.expectedWidth);
        EXPECT_STREQ(image.url.CStr(), "http://logo");
    }
}

// Nothing to trim or shrink: the bytes and the decoder stay those received.
TEST(ZEMOLiveIconSequenceTest, LogosThatAlreadyFitPassUnchanged) {
    const tm::TWebImage image = WebImage(SolidPng(200, 100, 120, 0));
    const tm::TWebImage result = ZEMOLiveIconSequence::ProcessImage(image, 256, 256);
    // Pointers are compared, not contents: the very same blob and reader must come back, so a logo
    // that fits is not encoded anew.
    EXPECT_EQ(result.file, image.file);
    EXPECT_EQ(result.reader, image.reader);
    // A border to trim or a size to shrink gives new bytes.
    for (const tm::TWebImage& changed : {WebImage(SolidPng(60, 40, 120, 10)), WebImage(SolidPng(300, 100, 120, 0))})
        EXPECT_NE(ZEMOLiveIconSequence::ProcessImage(changed, 256, 256).file, changed.file);
}

// A body larger than an icon file may be (here a 4 x 4 logo followed by
// trailing bytes) is replaced by the picture it decodes to; a smaller one is
// kept as received.
TEST(ZEMOLiveIconSequenceTest, BodiesLargerThanAnIconFileBecomeThePicture) {
    const Bytes png = SolidPng(4, 4, 120);
    // The first body stays far below the limit for a file. The second exceeds it by the length of
    // the PNG itself.
    for (const size_t trailing : {size_t(1000), size_t(WebContentCache::kMaxIconFileBytes)}) {
        SCOPED_TRACE(trailing);
        Bytes body = png;
        // The filler comes after the end of the PNG, so both bodies decode to the same 4 x 4
        // picture and only their sizes differ.
        body.resize(png.size() + trailing, 'x');
        const tm::TWebImage image = WebImage(body);
        const tm::TWebImage result = ZEMOLiveIconSequence::ProcessImage(image, 256, 256);
        const bool small = body.size() <= WebContentCache::kMaxIconFileBytes;
        EXPECT_EQ(result.file == image.file, small);
        // The blob was encoded anew from the picture, so the trailing bytes are gone and little is
        // left.
        if (!small) EXPECT_LT(result.file->GetSize(), 1000u);
        shared_ptr<tm::Bitmap> picture = tm::LoadBitmap(result.file);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->m_Width, 4u);
        EXPECT_EQ(result.reader->GetWidth(), 4u);
    }
}

// A logo that does not decode is no logo: nothing to store or show.
TEST(ZEMOLiveIconSequenceTest, UndecodableLogosGiveNoPicture) {
    const Bytes whole = SolidPng(64, 64, 120);
    // One input is no image from its first byte; the other starts as a PNG and breaks off halfway.
    for (const Bytes& bytes : {Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
                               Bytes(whole.begin(), whole.begin() + ptrdiff_t(whole.size() / 2))}) {
        const tm::TWebImage result = ZEMOLiveIconSequence::ProcessImage(WebImage(bytes), 256, 256);
        // Both parts come back null, so a caller can test either of them; the address is kept.
        EXPECT_EQ(result.file, nullptr);
        EXPECT_EQ(result.reader, nullptr);
        EXPECT_STREQ(result.url.CStr(), "http://logo");
    }
}

// What another user (or a crash) left among the icon files: a pipe named like
// a stored logo holds up nothing, and a link at a logo's temporary name is
// never written through.
TEST_F(WebContentCacheTest, APipeNamedLikeALogoOrALinkAtItsTemporaryNameHarmsNothing) {
    // Opening a pipe for reading normally waits until somebody opens it for writing. Nobody does
    // here, so an ordinary open would hang the test.
    ASSERT_EQ(::mkfifo(folder.Path("icon_101.png").c_str(), 0600), 0);
    ScratchFolder viewer;
    viewer.Write("victim.doc", "the viewer's own bytes");
    // Opening the temporary name for writing in the usual way would follow the link and overwrite
    // a file in another folder.
    ASSERT_EQ(::symlink(viewer.Path("victim.doc").c_str(), folder.Path("icon_102.png.tmp").c_str()), 0);
    AddChannel("101");
    AddChannel("102");
    Update();  // returns: the pipe is not waited on
    {
        LogCapture log;
        EXPECT_EQ(Shown(*cache->GetIcon("101")), defaultIcon);
        // Asked twice on purpose: the refusal is remembered for the channel, so the warning below
        // is counted once.
        EXPECT_EQ(Shown(*cache->GetIcon("101")), defaultIcon);
        EXPECT_EQ(log.Count("W: TextureCache: File can't be read (it is not a plain file): icon_101.png"), 1u)
            << log.Text();
    }

    shared_ptr<tm::IAnimaTrack> track = cache->GetIcon("102");
    auto* icon = dynamic_cast<ZEMOLiveIconSequence*>(track.get());
    ASSERT_NE(icon, nullptr);
    icon->Start(app.get());
    icon->OnImageReceived(WebImage(SolidPng(64, 64, 30)));
    EXPECT_EQ(viewer.Read("victim.doc"), "the viewer's own bytes");
    // The logo still has to arrive under its final name as a whole picture, although its temporary
    // name was taken.
    const std::string stored = folder.Read("icon_102.png");
    EXPECT_TRUE(tm::LoadBitmap(FileOf(Bytes(stored.begin(), stored.end()))));
}

TEST_F(WebContentCacheTest, TheSameLogoIsWrittenOnceAndKeptForLaterTracks) {
    AddChannel("ch1");
    Update();
    shared_ptr<tm::IAnimaTrack> track = cache->GetIcon("ch1");
    auto* icon = dynamic_cast<ZEMOLiveIconSequence*>(track.get());
    ASSERT_NE(icon, nullptr);
    icon->Start(app.get());

    // At 512 x 256 the logo has to be shrunk, so the width of 256 found in the file shows that the
    // processed picture is stored and not the download.
    icon->OnImageReceived(WebImage(SolidPng(512, 256, 30)));
    ASSERT_TRUE(folder.Exists("icon_ch1.png"));
    EXPECT_FALSE(folder.Exists("icon_ch1.png.tmp"));
    const std::string file = folder.Read("icon_ch1.png");
    shared_ptr<tm::Bitmap> stored = tm::LoadBitmap(FileOf(Bytes(file.begin(), file.end())));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->m_Width, 256u);
    const shared_ptr<WebContentCache::ImageInfo> record = cache->GetIconRecord("ch1");
    EXPECT_NE(record->CRC, 0u);
    // The record and the track share one texture, which is how later tracks can show the logo
    // without reading the file.
    EXPECT_EQ(record->CachedTexture, icon->GetTexture());

    // Equal bytes are not written again; different ones are.
    std::filesystem::remove(folder.Path("icon_ch1.png"));
    icon->OnImageReceived(WebImage(SolidPng(512, 256, 30)));
    EXPECT_FALSE(folder.Exists("icon_ch1.png"));
    // Only the red value changes, from 30 to 31; that is enough to make other bytes and so a new
    // write.
    icon->OnImageReceived(WebImage(SolidPng(512, 256, 31)));
    EXPECT_TRUE(folder.Exists("icon_ch1.png"));

    // A later track shows the received logo at once.
    shared_ptr<tm::IAnimaTrack> later = cache->GetIcon("ch1");
    EXPECT_EQ(Shown(*later), record->CachedTexture);
}

TEST_F(WebContentCacheTest, WithoutTheCacheTheLogoIsShownButNotStored) {
    AddChannel("ch1");
    Update();
    shared_ptr<tm::IAnimaTrack> track = cache->GetIcon("ch1");
    auto* icon = dynamic_cast<ZEMOLiveIconSequence*>(track.get());
    icon->Start(app.get());
    // The sequence outlives the cache here. It must notice that the cache is gone and skip the
    // storing, but still make its texture.
    cache.reset();
    icon->OnImageReceived(WebImage(SolidPng(8, 8, 30)));
    EXPECT_FALSE(folder.Exists("icon_ch1.png"));
    ASSERT_NE(icon->GetTexture(), nullptr);
    EXPECT_EQ(icon->GetTexture()->AsTexture2D()->m_Width, 8u);
}

// ---- GetPreview ----

TEST_F(WebContentCacheTest, GetPreviewServesOneSequencePerChannel) {
    AddChannel("ch1");
    // This channel is known but has no preview image, so it fails with another message than an
    // unknown id.
    AddChannel("logo-only", {{256, "http://i/"}}, {});
    Update();
    LogCapture log;
    EXPECT_EQ(cache->GetPreview("nope", 0, -1), nullptr);
    EXPECT_EQ(cache->GetPreview("logo-only", 0, -1), nullptr);
    EXPECT_TRUE(log.Contains("E: GetPreview: Unknown channel id: nope"));
    EXPECT_TRUE(log.Contains("E: GetPreview: Can't create preview: logo-only"));

    shared_ptr<tm::IAnimaTrack> preview = cache->GetPreview("ch1", 1, 250);
    ASSERT_NE(preview, nullptr);
    // The running sequence is handed out again and the new arguments are not applied: the checks
    // below still find 1 and 250 from the first call.
    EXPECT_EQ(cache->GetPreview("ch1", 0, -1), preview);
    tm::VideoPreviewRequest request;
    request.ChannelId = "ch1";
    EXPECT_EQ(cache->CreatePreview(request), preview);
    auto* live = dynamic_cast<ZEMOLivePreviewSequence*>(preview.get());
    EXPECT_EQ(live->ForceCreateTexture, 1);
    EXPECT_EQ(live->TimeOffset, 250);
    EXPECT_EQ(live->Period, 3000);
    EXPECT_EQ(live->LoadingFallback, fallback);  // nothing pooled yet
    EXPECT_STREQ(live->Url.CStr(), "http://p/ch1");

    // Released by its users, the slot empties and a new sequence follows.
    preview.reset();
    EXPECT_TRUE(cache->GetPreviewRecord("ch1")->LiveSequence.expired());
    shared_ptr<tm::IAnimaTrack> again = cache->GetPreview("ch1", 0, -1);
    EXPECT_NE(again, nullptr);
}

// ---- Fallback and pool ----

TEST_F(WebContentCacheTest, ANewPreviewStartsFromARecentPictureOnly) {
    AddChannel("a");
    Update();
    shared_ptr<ZEMOLivePreviewSequence> first = Preview("a");
    first->OnImageReceived(WebImage(SolidPng(8, 8, 1)));
    // Raw pointers: a test reference would keep the texture from being free.
    tm::Texture* const pooled = first->GetTexture().get();
    ASSERT_NE(pooled, nullptr);
    ASSERT_EQ(cache->GetPreviewPool().size(), 1u);
    EXPECT_EQ(PoolLabel(0), "a");
    // Releases the sequence but not the texture, which stays in the pool and is now free.
    first.reset();

    // The two steps lie on either side of one minute: at 59 s the last picture is still shown, at
    // 61 s it is too old and the loading fallback takes its place.
    time.Advance(59000);
    shared_ptr<ZEMOLivePreviewSequence> recent = Preview("a");
    EXPECT_EQ(recent->GetTexture().get(), pooled);  // the channel's own free texture
    EXPECT_EQ(recent->LoadingFallback, nullptr);
    EXPECT_EQ(Shown(*recent).get(), pooled);
    recent.reset();

    time.Advance(2000);  // 61 s after the picture
    shared_ptr<ZEMOLivePreviewSequence> stale = Preview("a");
    EXPECT_EQ(stale->GetTexture(), nullptr);
    EXPECT_EQ(stale->LoadingFallback, fallback);
    // The first picture made the only texture. The recent preview reused it, and the stale one
    // made none while it waits for a new picture.
    EXPECT_EQ(renderer->created, 1);
}

TEST_F(WebContentCacheTest, AReusedTextureIsRelabelledWithItsNewChannel) {
    AddChannel("A");
    AddChannel("B");
    Update();
    shared_ptr<ZEMOLivePreviewSequence> a = Preview("A");
    a->OnImageReceived(WebImage(SolidPng(8, 8, 1)));
    tm::Texture* const texture = a->GetTexture().get();
    // The texture must be free before B gets its picture; while A still showed it, B would need
    // one of its own.
    a.reset();

    shared_ptr<ZEMOLivePreviewSequence> b = Preview("B");
    EXPECT_EQ(b->LoadingFallback, fallback);  // A's texture is not B's picture
    b->OnImageReceived(WebImage(SolidPng(8, 8, 2)));
    EXPECT_EQ(b->GetTexture().get(), texture);  // updated in place
    EXPECT_EQ(renderer->created, 1);
    // Both pictures are 8 x 8, so B's can be uploaded into the existing texture. The counts tell
    // reuse from replacement.
    EXPECT_EQ(renderer->uploads, 1);
    EXPECT_EQ(PoolLabel(0), "B");
    b.reset();

    // A later preview of A gets A's last picture put into the free texture.
    shared_ptr<ZEMOLivePreviewSequence> again = Preview("A");
    // No fallback is needed although the texture meanwhile held B's picture: the bytes of A's last
    // picture are kept in its record and uploaded again, hence the second upload.
    EXPECT_EQ(again->LoadingFallback, nullptr);
    EXPECT_EQ(again->GetTexture().get(), texture);
    EXPECT_EQ(renderer->uploads, 2);
    EXPECT_EQ(PoolLabel(0), "A");
}

TEST_F(WebContentCacheTest, PreviewsShownTogetherNeverShareATexture) {
    AddChannel("A");
    AddChannel("B");
    AddChannel("C");
    Update();
    shared_ptr<ZEMOLivePreviewSequence> a = Preview("A");
    shared_ptr<ZEMOLivePreviewSequence> b = Preview("B");
    // Both sequences are alive when the pictures arrive, so neither texture is free for the other
    // although the sizes are equal.
    a->OnImageReceived(WebImage(SolidPng(8, 8, 1)));
    b->OnImageReceived(WebImage(SolidPng(8, 8, 2)));
    ASSERT_NE(a->GetTexture(), nullptr);
    EXPECT_NE(a->GetTexture(), b->GetTexture());
    EXPECT_EQ(cache->GetPreviewPool().size(), 2u);

    // A picture of another size cannot go into the current texture: a free one, or a new one.
    b->OnImageReceived(WebImage(SolidPng(16, 9, 3)));
    EXPECT_NE(a->GetTexture(), b->GetTexture());
    EXPECT_EQ(cache->GetPreviewPool().size(), 2u);  // B's own texture was free again

    tm::Texture* const released = a->GetTexture().get();
    a.reset();
    shared_ptr<ZEMOLivePreviewSequence> c = Preview("C");
    c->OnImageReceived(WebImage(SolidPng(8, 8, 4)));
    EXPECT_EQ(c->GetTexture().get(), released);
    EXPECT_EQ(PoolLabel(0), "C");
    // Two textures served four pictures: A's, both of B's and C's. The third and fourth went into
    // textures that had become free.
    EXPECT_EQ(renderer->created, 2);
}

TEST_F(WebContentCacheTest, UndecodableLastPicturesGiveTheFallback) {
    AddChannel("A");
    AddChannel("B");
    Update();
    // B leaves a free texture in the pool, so that A's preview has somewhere to put its last
    // picture and really tries to decode it.
    shared_ptr<ZEMOLivePreviewSequence> b = Preview("B");
    b->OnImageReceived(WebImage(SolidPng(8, 8, 1)));
    b.reset();
    // The picture is planted in the record directly. The tick set below makes it recent; otherwise
    // it would be passed over for its age and never decoded.
    cache->GetPreviewRecord("A")->LastImage = shared_ptr<tm::Blob>(new tm::Blob());
    cache->GetPreviewRecord("A")->LastImage->Append("junk!", 5);
    cache->GetPreviewRecord("A")->LastTick = tm::GetTickCount();
    LogCapture log;
    shared_ptr<ZEMOLivePreviewSequence> a = Preview("A");
    EXPECT_EQ(a->LoadingFallback, fallback);
    EXPECT_TRUE(log.Contains("W: TextureCache: Image can't be loaded"));
}

// ---- Preview requests ----

TEST_F(WebContentCacheTest, PreviewsAskForThePresentMomentOnEveryPeriod) {
    shared_ptr<Channel> shifted = AddChannel("shifted");
    shifted->PreviewFunction = tm::MakeStaticFunction<tm::CStringA, Channel::IconParam>(
        [](Channel::IconParam) { return tm::CStringA("http://p/live?stream_req_time=-3600"); });
    AddChannel("plain");
    Update();
    shared_ptr<ZEMOLivePreviewSequence> live = Preview("shifted");
    shared_ptr<ZEMOLivePreviewSequence> plain = Preview("plain");
    EXPECT_EQ(live->GetRequestTimeOffset(), -3600);
    EXPECT_STREQ(live->GetUrlPrefix().CStr(), "http://p/live?stream_req_time=");
    const std::string png = Text(SolidPng(8, 8, 1));

    // Raised for every UpdateTime call, so that each one counts as a new frame.
    int32_t frame = 0;
    for (int period = 0; period < 3; ++period) {
        // Forgets the requests of the round before, so that the two expected below belong to this
        // period.
        network->sent.clear();
        // After the first round the track moves on by 3 seconds, matching the default period of
        // 3000, so a new request is due each time.
        live->UpdateTime(period == 0 ? 0.0f : 3.0f, ++frame);
        // Reading the texture is what makes a sequence send the request that is due, so the
        // results can be ignored here.
        Shown(*live);
        Shown(*plain);
        ASSERT_EQ(network->sent.size(), 2u) << period;
        // The first round asks for 1800000000 - 3600 = 1799996400 followed by six zeros, the next
        // for 1799996403. An address without an offset is sent as it is.
        EXPECT_EQ(network->sent[0].url, "http://p/live?stream_req_time=" + std::to_string(g_Now - 3600) + "000000");
        EXPECT_EQ(network->sent[1].url, "http://p/plain");
        // Answers until no request is waiting, so that none is still in flight when the next
        // period begins.
        while (network->Answer(200, png)) {
        }
        g_Now += 3;
    }
    // The clock is global, so the start value is put back for the tests that follow.
    g_Now = 1800000000;
}


// ---- On the real renderer ----

TEST(WebContentCacheGLTest, AServedLogoBecomesATextureAndAnIconFile) {
    LoopbackServer server;  // outlives the HTTP manager
    ImageTrackKit kit(true);
    ScratchFolder folder;
    server.PutFile("logo.png", Text(SolidPng(512, 256, 90, 0)));
    auto app = tm::make_shared<FakeApplication>();
    app->Offer<tm::Renderer>(kit.skin.renderer.get());
    tm::SetApplicationServiceProvider(app.get());

    ZEMOModel model;
    shared_ptr<Channel> channel(new Channel(nullptr));
    channel->Id = "ch1";
    channel->IconImages = {{256, tm::CStringA(server.Url("/files/logo.png").c_str())}};
    model.Channels.push_back(channel);
    // Neither a default icon nor a fallback is given, so a texture shown at the end can only be
    // the served logo.
    shared_ptr<WebContentCache> cache(new WebContentCache(nullptr, nullptr));
    cache->UpdateChannels(folder.Filter(), model);

    shared_ptr<tm::IAnimaTrack> track = cache->GetIcon("ch1");
    auto* icon = dynamic_cast<ZEMOLiveIconSequence*>(track.get());
    ASSERT_NE(icon, nullptr);
    icon->Start(&kit);
    // The first frame sends the request, the pump lets the answer come in, and the next frame
    // shows it. 512 x 256 is shrunk to 256 x 128 on the way.
    kit.Frame(*icon, 10);
    ASSERT_TRUE(kit.PumpUntil([&] { return !icon->IsRequestInFlight(); }));
    const TrackValue shown = kit.Frame(*icon, 10);
    ASSERT_NE(shown.texture, nullptr);
    EXPECT_EQ(shown.texture->AsTexture2D()->m_Width, 256u);
    EXPECT_EQ(shown.texture->AsTexture2D()->m_Height, 128u);
    EXPECT_EQ(cache->GetIconRecord("ch1")->CachedTexture, shown.texture);
    EXPECT_TRUE(folder.Exists("icon_ch1.png"));
    // The track goes first, then the provider is cleared while the application and its renderer
    // are still alive.
    track.reset();
    tm::ClearApplicationServiceProvider();
}

// Channel 10's logo shows first; channel 11's then comes cut short, or is no
// picture at all. 11's track shows the channel's own icon (the default here),
// never 10's logo; the logo is not stored, the failure is logged once, and the
// channel's later tracks ask nothing until the rest is over, also once the
// model is connected again. An icon file left cut short by an earlier run is
// refused once as well.
TEST(WebContentCacheGLTest, ALogoThatDoesNotDecodeShowsTheChannelsOwnIcon) {
    // A gradient does not compress as well as a solid colour, so half of the file still holds the
    // whole header. The reader opens it and reports 64 pixels; the fault appears only when the
    // pixels are decoded.
    const Bytes noisy = EncodePng(64, 64, RowsOf(Gradient(64, 64, 4)), PngType(PNG_COLOR_TYPE_RGBA));
    const Bytes cut(noisy.begin(), noisy.begin() + ptrdiff_t(noisy.size() / 2));
    ASSERT_EQ(tm::ReadImage(FileOf(cut))->GetWidth(), 64u);  // the header is whole
    const struct Row {
        const char* what;
        std::string body;
    } rows[] = {{"cut short", Text(cut)}, {"not a picture", "<html>busy</html>"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LoopbackServer server;  // outlives the HTTP manager
        ImageTrackKit kit(true);
        ScratchFolder folder;
        server.PutFile("10.png", Text(SolidPng(64, 64, 200)));
        server.PutFile("11.png", row.body);
        // Channel 12 has a broken stored file and nothing on the server, so neither source can
        // give a logo.
        folder.Write("icon_12.png", Text(cut));
        auto app = tm::make_shared<FakeApplication>();
        app->Offer<tm::Renderer>(kit.skin.renderer.get());
        tm::SetApplicationServiceProvider(app.get());

        ZEMOModel model;
        for (const char* id : {"10", "11", "12"}) {
            shared_ptr<Channel> channel(new Channel(nullptr));
            channel->Id = id;
            channel->IconImages = {{256, tm::CStringA(server.Url(std::string("/files/") + id + ".png").c_str())}};
            model.Channels.push_back(channel);
        }
        // A border of 1 leaves nothing inside a 2 x 2 picture, so the icon is fully transparent.
        // Tests know it by its pointer.
        const shared_ptr<tm::Texture> defaultIcon =
            kit.skin.renderer->CreateTextureFromSource(tm::ReadImage(FileOf(SolidPng(2, 2, 0, 1))), {}, nullptr);
        shared_ptr<WebContentCache> cache(new WebContentCache(defaultIcon, nullptr));
        cache->UpdateChannels(folder.Filter(), model);
        // Does what drawing a list entry does: gets the track, starts it, and draws one frame,
        // which sends the request. A channel that is resting gets a plain track, for which there
        // is nothing to wait. EXPECT is used because ASSERT cannot return from a function with a
        // result.
        const auto fetch = [&](const char* id) {
            shared_ptr<tm::IAnimaTrack> track = cache->GetIcon(id);
            track->Start(&kit);
            kit.Frame(*track, 10);
            if (auto* icon = dynamic_cast<ZEMOLiveIconSequence*>(track.get()))
                EXPECT_TRUE(kit.PumpUntil([icon] { return !icon->IsRequestInFlight(); }));
            return track;
        };

        const shared_ptr<tm::IAnimaTrack> ten = fetch("10");
        const shared_ptr<tm::Texture> tenLogo = kit.Frame(*ten, 10).texture;
        // Channel 10's logo must really be on show first, or the check that channel 11 does not
        // take it over would prove nothing.
        ASSERT_TRUE(tenLogo);
        ASSERT_NE(tenLogo, defaultIcon);

        LogCapture log;
        const shared_ptr<tm::IAnimaTrack> eleven = fetch("11");
        EXPECT_EQ(kit.Frame(*eleven, 10).texture, defaultIcon);
        // Drawn once more a good while later, so a picture that only comes in after the first
        // frame would be noticed.
        EXPECT_EQ(kit.Frame(*eleven, 1000).texture, defaultIcon);
        EXPECT_FALSE(folder.Exists("icon_11.png"));
        EXPECT_EQ(cache->GetIconRecord("11")->CachedTexture, nullptr);
        EXPECT_EQ(log.Count("W: LiveImageSequence: the picture at " + server.Url("/files/11.png") +
                            " does not decode; asked again in 300 s"),
                  1u)
            << log.Text();

        // The main menu connects the model again and the list is drawn again:
        // the placeholder, no request, nothing more in the log.
        const size_t asked = server.Seen().size();
        const std::vector<std::string> lines = log.Lines();
        cache->UpdateChannels(folder.Filter(), model);
        const shared_ptr<tm::IAnimaTrack> redrawn = fetch("11");
        // While it rests the channel gets a track that cannot send requests. Connecting the model
        // again must not end the rest.
        EXPECT_EQ(dynamic_cast<ZEMOLiveIconSequence*>(redrawn.get()), nullptr);
        EXPECT_EQ(kit.Frame(*redrawn, 10).texture, defaultIcon);
        EXPECT_EQ(server.Seen().size(), asked);
        EXPECT_EQ(log.Lines(), lines);
        // After the rest it is asked for again.
        kit.time.Advance(tm::LiveImageSequence::kRestAfterUndecodable);
        const shared_ptr<tm::IAnimaTrack> later = fetch("11");
        EXPECT_NE(dynamic_cast<ZEMOLiveIconSequence*>(later.get()), nullptr);
        EXPECT_EQ(server.Seen().size(), asked + 1);

        // A stored icon file that does not decode: the default icon, said once.
        for (int drawn = 0; drawn < 2; ++drawn) {
            const shared_ptr<tm::IAnimaTrack> twelve = fetch("12");  // 404: its loading fallback shows
            EXPECT_EQ(kit.Frame(*twelve, 10).texture, defaultIcon);
            cache->UpdateChannels(folder.Filter(), model);
        }
        EXPECT_EQ(log.Count("W: TextureCache: Image can't be loaded: icon_12.png"), 1u) << log.Text();
        // The application ends with this round of the loop, so the global provider has to let go
        // of it before the next row sets its own.
        tm::ClearApplicationServiceProvider();
    }
}

}  // namespace
}  // namespace mirel::orb
