#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Engine/Menus/Menu.h"
#include "Engine/App/ObjectFactory.h"
#include "ImageSequences/ImageSequence.h"
#include "ImageSequences/ImageSequenceClasses.h"
#include "ImageSequences/LiveImageSequence.h"
#include "SceneGraph/BaseSGElement.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/ImageTrackKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes SolidPng(uint32_t width, uint32_t height, Rgba colour) {
    Pixels pixels{width, height, 4, Bytes(size_t(width) * height * 4)};
    const uint8_t sample[4] = {colour.r, colour.g, colour.b, colour.a};
    for (size_t i = 0; i < pixels.bytes.size(); ++i) pixels.bytes[i] = sample[i % 4];
    return EncodePng(width, height, RowsOf(pixels), PngType(PNG_COLOR_TYPE_RGBA));
}

size_t ScanStart(const Bytes& jpeg, int n) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && --n == 0) return i;
    return jpeg.size();
}

// The first pixel of level 0.
Rgba FirstPixel(const shared_ptr<Texture>& texture) {
    Texture2D& view = *texture->AsTexture2D();
    std::vector<uint8_t> pixels(size_t(view.m_Width) * view.m_Height * 4);
    view.ReadPixels(0, pixels.data());
    return Rgba{pixels[0], pixels[1], pixels[2], pixels[3]};
}

class LiveImageSequenceTest : public ::testing::Test {
protected:
    LiveImageSequenceTest() {
        // Failed addresses are the process's: each test starts without any.
        LiveImageSequence::ForgetFailedAddresses();
        png = SolidPng(8, 8, kRed);
        server.PutFile("icon.png", Text(png));
        server.PutFile("frames.gif", Text(CommittedGif()));
        kit.skin.WritePng("icon.png", 8, 8, kRed);
        kit.skin.WritePng("fallback.png", 2, 2, kGreen);
    }

    shared_ptr<LiveImageSequence> Live(const std::string& url, int32_t period = -1) {
        shared_ptr<LiveImageSequence> live(new LiveImageSequence(CStringA(url.c_str()), period));
        live->m_AnimaControl = ImageTrackKit::FreeControl();
        return live;
    }
    // A one-image sequence of "fallback.png".
    static shared_ptr<ImageSequence> Fallback() {
        shared_ptr<ImageSequence> fallback(new ImageSequence());
        fallback->m_AnimaControl = ImageTrackKit::FreeControl();
        fallback->Textures = {"fallback.png"};
        fallback->Hint = 2;
        return fallback;
    }
    // Delivers until the sequence has no request in flight.
    bool Settle(LiveImageSequence& live) {
        return kit.PumpUntil([&] { return !live.IsRequestInFlight(); });
    }
    size_t Seen() { return server.Seen().size(); }
    // Frames, deliveries and retries until the last request failed.
    bool FailFinally(LiveImageSequence& live) {
        for (int turn = 0; turn < 20 && !live.HasError(); ++turn) {
            kit.Frame(live, 10);
            if (!Settle(live)) return false;
            if (!live.HasError() && live.HasPendingTimer()) kit.time.Advance(LiveImageSequence::kRetryAfterNotFound);
        }
        return live.HasError();
    }

    Bytes png;
    LoopbackServer server;  // outlives the kit's manager
    ImageTrackKit kit{true};
};

// A web picture that cannot be reached is asked once: the error fallback
// shows, and it rests (asked again later, below).
TEST_F(LiveImageSequenceTest, AnUnreachableWebImageIsAskedOnceThenTheErrorFallbackShows) {
    shared_ptr<LiveImageSequence> live = Live("http://127.0.0.1:1/icon.png");  // nothing listens on port 1
    shared_ptr<ImageSequence> fallback = Fallback();
    live->ErrorFallback = fallback;
    live->Start(&kit);
    LogCapture log;
    kit.Frame(*live, 10);
    ASSERT_TRUE(live->IsRequestInFlight());
    ASSERT_TRUE(Settle(*live));
    EXPECT_TRUE(live->HasError());
    EXPECT_EQ(live->GetRest(), LiveImageSequence::kAskFailedAgainAfter);
    EXPECT_EQ(log.Count("I: LiveImageSequence: http://127.0.0.1:1/icon.png failed (-7); not asked again on this "
                        "screen for 60 s"),
              1u)
        << log.Text();
    for (int frame = 0; frame < 20; ++frame) kit.Frame(*live, 1000);
    EXPECT_FALSE(live->IsRequestInFlight());
    const TrackValue value = kit.Frame(*live, 10);
    ASSERT_TRUE(value.texture);
    EXPECT_EQ(value.texture, ImageTrackKit::Value(*fallback).texture);
    EXPECT_EQ(value.texture->AsTexture2D()->m_Width, 2u);
}

// A picture whose ask failed for want of an answer rests a minute, then asks
// once more the next time it is shown (a resting one asks nothing), the error
// fallback showing meanwhile. Once the service answers, the picture shows and
// the error is over.
TEST_F(LiveImageSequenceTest, AnImageThatFailedForWantOfAnAnswerAsksAgainAfterARest) {
    shared_ptr<LiveImageSequence> live = Live(server.Url("/status/503"));
    shared_ptr<ImageSequence> fallback = Fallback();
    live->ErrorFallback = fallback;
    live->Start(&kit);
    ASSERT_TRUE(FailFinally(*live));
    const shared_ptr<Texture> failed = ImageTrackKit::Value(*fallback).texture;
    EXPECT_EQ(Seen(), 1u);
    for (int ask = 2; ask <= 3; ++ask) {
        SCOPED_TRACE(ask);
        ASSERT_EQ(live->GetRest(), LiveImageSequence::kAskFailedAgainAfter);
        kit.time.Advance(LiveImageSequence::kAskFailedAgainAfter - 1);
        EXPECT_EQ(kit.Frame(*live, 0).texture, failed);
        EXPECT_FALSE(live->IsRequestInFlight());
        EXPECT_EQ(kit.Frame(*live, 1).texture, failed);
        ASSERT_TRUE(live->IsRequestInFlight());
        ASSERT_TRUE(Settle(*live));
        EXPECT_TRUE(live->HasError());
        EXPECT_EQ(Seen(), size_t(ask));
    }
    // The service answers again.
    live->Url = CStringA(server.Url("/files/icon.png").c_str());
    kit.time.Advance(LiveImageSequence::kAskFailedAgainAfter);
    kit.Frame(*live, 0);
    ASSERT_TRUE(Settle(*live));
    EXPECT_EQ(Seen(), 4u);
    EXPECT_FALSE(live->HasError());
    EXPECT_EQ(live->GetRest(), 0u);
    const TrackValue shown = kit.Frame(*live, 10);
    ASSERT_TRUE(shown.texture);
    EXPECT_EQ(shown.texture->AsTexture2D()->m_Width, 8u);
}

// Only a failure that may pass rests and asks again: no connection or a
// server in trouble; a picture the server refused, does not have or answers
// too large (cut at the image limit), and a missing file, stay failed.
TEST_F(LiveImageSequenceTest, OnlyAFailureThatMayPassAsksAgain) {
    const struct Row {
        const char* what;
        std::string url;
        bool rests;
    } rows[] = {{"no connection", "http://127.0.0.1:1/icon.png", true},
                {"server in trouble", server.Url("/status/503"), true},
                {"not found", server.Url("/status/404"), false},
                {"refused", server.Url("/status/403"), false},
                {"too large", server.Url("/large?size=67108864&chunked=1"), false},
                {"missing file", "file://missing.png", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        shared_ptr<LiveImageSequence> live = Live(row.url);
        live->Start(&kit);
        ASSERT_TRUE(FailFinally(*live));
        EXPECT_EQ(live->GetRest(), row.rests ? LiveImageSequence::kAskFailedAgainAfter : 0u);
        if (row.rests) continue;
        EXPECT_FALSE(live->HasPendingTimer());
        const size_t asked = Seen();
        kit.time.Advance(2 * LiveImageSequence::kAskFailedAgainAfter);
        kit.Frame(*live, 10);
        EXPECT_FALSE(live->IsRequestInFlight());
        EXPECT_TRUE(live->HasError());
        EXPECT_EQ(Seen(), asked);
    }
}

// A failed address is not asked again at once by any sequence: rows of a list
// made again, or two elements showing the same picture, show the error
// fallback and ask nothing while the screen where it failed shows, for a
// minute. Another screen asks once; after the minute the screen asks once
// more; a picture that came is asked for no more.
TEST_F(LiveImageSequenceTest, AFailedAddressIsAskedOncePerScreenAndAMinuteApart) {
    MenuApplication app;
    const shared_ptr<Menu> list(new Menu("list.xml"));
    const shared_ptr<Menu> guide(new Menu("guide.xml"));
    app.topMenu = list;
    const std::string url = server.Url("/large?size=67108864&chunked=1");
    const auto ask = [&](bool expectAsked) {
        shared_ptr<LiveImageSequence> live = Live(url);
        shared_ptr<ImageSequence> fallback = Fallback();
        live->ErrorFallback = fallback;
        live->Start(&kit);
        const size_t before = Seen();
        const TrackValue value = kit.Frame(*live, 10);
        EXPECT_EQ(live->IsRequestInFlight(), expectAsked);
        EXPECT_TRUE(Settle(*live));
        EXPECT_TRUE(live->HasError());
        EXPECT_EQ(kit.Frame(*live, 10).texture, ImageTrackKit::Value(*fallback).texture);
        EXPECT_EQ(Seen(), before + (expectAsked ? 1 : 0));
        return live;
    };
    {
        SCOPED_TRACE("the list");
        ask(true);
        ask(false);
        kit.time.Advance(LiveImageSequence::kAskFailedAgainAfter - 100);
        ask(false);
    }
    {
        SCOPED_TRACE("the guide over it");
        app.topMenu = guide;
        ask(true);
        ask(false);
        const shared_ptr<LiveImageSequence> resting = ask(false);
        EXPECT_FALSE(resting->HasPendingTimer());  // too large: it stays failed
    }
    {
        SCOPED_TRACE("the list again, and a minute later");
        app.topMenu = list;
        ask(true);
        kit.time.Advance(LiveImageSequence::kAskFailedAgainAfter - 100);
        ask(false);
        kit.time.Advance(100);
        ask(true);
    }
    // The address answers a picture: it shows, and nothing asks for it again.
    server.PutFile("logo.png", Text(png));
    const std::string good = server.Url("/files/logo.png");
    shared_ptr<LiveImageSequence> first = Live(good);
    first->Start(&kit);
    kit.Frame(*first, 10);
    ASSERT_TRUE(Settle(*first));
    ASSERT_FALSE(first->HasError());
    const size_t asked = Seen();
    shared_ptr<LiveImageSequence> second = Live(good);
    second->Start(&kit);
    EXPECT_EQ(kit.Frame(*second, 10).texture, first->GetTexture());
    EXPECT_EQ(Seen(), asked);
}

// A screen that closed is not the one shown now, even where a new menu takes
// its place in memory: the new one asks once.
TEST_F(LiveImageSequenceTest, AScreenThatClosedIsNotTheOneShownNow) {
    MenuApplication app;
    app.topMenu = shared_ptr<Menu>(new Menu("list.xml"));
    shared_ptr<LiveImageSequence> live = Live(server.Url("/status/404"));
    live->Start(&kit);
    ASSERT_TRUE(FailFinally(*live));
    app.topMenu = shared_ptr<Menu>(new Menu("list.xml"));
    shared_ptr<LiveImageSequence> again = Live(server.Url("/status/404"));
    again->Start(&kit);
    kit.Frame(*again, 10);
    EXPECT_TRUE(again->IsRequestInFlight());
    ASSERT_TRUE(Settle(*again));
    EXPECT_EQ(Seen(), 2u);
}

// A picture that comes but does not decode (cut short in its pixels, or in
// its header) shows the error fallback, nothing of it; it is logged once and
// not asked for again, however many frames pass, until its rest is over; then
// it asks once more while shown, and the whole picture shows.
TEST_F(LiveImageSequenceTest, APictureThatDoesNotDecodeRestsThenAsksOnceMore) {
    const Bytes whole = EncodePng(64, 64, RowsOf(Gradient(64, 64, 4)), PngType(PNG_COLOR_TYPE_RGBA));
    const struct Row {
        const char* what;
        size_t kept;
        uint32_t width;  // as the header read says
    } rows[] = {{"cut in its pixels", whole.size() / 2, 64}, {"cut in its header", 20, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes cut(whole.begin(), whole.begin() + ptrdiff_t(row.kept));
        ASSERT_EQ(ReadImage(FileOf(cut))->GetWidth(), row.width);
        // A name of its own: the whole picture of the row before is in the texture cache.
        const std::string name = std::string("cut") + std::to_string(&row - rows) + ".png";
        server.PutFile(name, Text(cut));
        const std::string url = server.Url("/files/" + name);
        shared_ptr<LiveImageSequence> live = Live(url);
        shared_ptr<ImageSequence> fallback = Fallback();
        live->ErrorFallback = fallback;
        live->Start(&kit);
        const size_t before = Seen();
        LogCapture log;
        kit.Frame(*live, 10);
        ASSERT_TRUE(Settle(*live));
        EXPECT_TRUE(live->HasError());
        EXPECT_EQ(live->GetRest(), LiveImageSequence::kRestAfterUndecodable);
        EXPECT_EQ(kit.Frame(*live, 10).texture, ImageTrackKit::Value(*fallback).texture);
        for (int frame = 0; frame < 20; ++frame) kit.Frame(*live, 1000);
        kit.time.Advance(LiveImageSequence::kRestAfterUndecodable - 20011);  // 1 ms before the rest ends
        kit.Frame(*live, 0);
        EXPECT_EQ(Seen(), before + 1);
        EXPECT_EQ(log.Count("W: LiveImageSequence: the picture at " + url + " does not decode; asked again in 300 s"),
                  1u)
            << log.Text();
        EXPECT_EQ(kit.cache->Find(TDesC8(url.c_str())), nullptr);

        server.PutFile(name, Text(whole));
        kit.time.Advance(1);
        kit.Frame(*live, 0);
        ASSERT_TRUE(live->IsRequestInFlight());
        ASSERT_TRUE(Settle(*live));
        EXPECT_FALSE(live->HasError());
        const TrackValue shown = kit.Frame(*live, 10);
        ASSERT_TRUE(shown.texture);
        EXPECT_EQ(shown.texture->AsTexture2D()->m_Width, 64u);
        EXPECT_EQ(Seen(), before + 2);
    }
}

// An address template's placeholders that nobody filled are never sent: one
// line, the error fallback, and no request later either.
TEST_F(LiveImageSequenceTest, AnAddressWithATemplatesPlaceholdersIsNeverAsked) {
    const std::string url = server.Url("/files/icon.png?width={width}&height={height}&crop={crop}");
    shared_ptr<LiveImageSequence> live = Live(url);
    shared_ptr<ImageSequence> fallback = Fallback();
    live->ErrorFallback = fallback;
    live->Start(&kit);
    LogCapture log;
    EXPECT_EQ(kit.Frame(*live, 10).texture, nullptr);
    EXPECT_TRUE(live->HasError());
    EXPECT_EQ(kit.Frame(*live, 10).texture, ImageTrackKit::Value(*fallback).texture);
    kit.time.Advance(LiveImageSequence::kRestAfterUndecodable);
    kit.Frame(*live, 10);
    EXPECT_FALSE(live->IsRequestInFlight());
    EXPECT_EQ(Seen(), 0u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: LiveImageSequence: an address template's placeholders are "
                                                    "not filled, nothing is asked: " +
                                                    url});
}

// A periodic picture (a live preview, whose address moves on) that failed is
// asked again after 12 s when not found, after 1 s for other errors.
TEST_F(LiveImageSequenceTest, APeriodicImageIsTriedAgainAfter12SecondsWhenNotFoundOtherwiseAfterOne) {
    struct Row {
        const char* path;
        uint32_t delay;
    } rows[] = {{"/status/404", 12000}, {"/status/500", 1000}, {"/files/missing.png", 12000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const size_t before = Seen();
        shared_ptr<LiveImageSequence> live = Live(server.Url(row.path), 600000);
        live->Start(&kit);
        kit.Frame(*live, 10);
        ASSERT_TRUE(Settle(*live));
        ASSERT_TRUE(live->HasPendingTimer());
        kit.time.Advance(row.delay - 1);
        EXPECT_FALSE(live->IsRequestInFlight());
        kit.time.Advance(1);
        EXPECT_TRUE(live->IsRequestInFlight());
        ASSERT_TRUE(Settle(*live));
        EXPECT_EQ(Seen(), before + 2);
    }
}

TEST_F(LiveImageSequenceTest, AFileUrlWithTimeOffset500IsReadAfter500Ms) {
    shared_ptr<LiveImageSequence> live = Live("file://icon.png");
    live->TimeOffset = 500;
    live->Start(&kit);
    EXPECT_FALSE(kit.Frame(*live, 0).texture);
    EXPECT_TRUE(live->HasPendingTimer());
    kit.time.Advance(499);
    EXPECT_FALSE(live->GetTexture());
    kit.time.Advance(1);
    ASSERT_TRUE(live->GetTexture());
    EXPECT_EQ(kit.Frame(*live, 10).texture, live->GetTexture());
    EXPECT_EQ(kit.cache->Find(TDesC8("file://icon.png")), live->GetTexture());
    EXPECT_EQ(kit.cache->added, std::vector<std::string>{"file://icon.png"});
    EXPECT_EQ(Seen(), 0u);
}

TEST_F(LiveImageSequenceTest, AnImageOfTheShownSizeAndFormatIsUploadedIntoTheShownTexture) {
    struct Row {
        const char* what;
        int32_t force;
        uint32_t width;
        bool same;
    } rows[] = {{"same size", 0, 8, true}, {"forced", 1, 8, false}, {"another size", 0, 4, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        shared_ptr<LiveImageSequence> live = Live("http://127.0.0.1:1/x.png");
        live->ForceCreateTexture = row.force;
        live->Start(&kit);
        live->ApplyImage(ReadImage(FileOf(png)));
        const shared_ptr<Texture> first = live->GetTexture();
        ASSERT_TRUE(first);
        live->ApplyImage(ReadImage(FileOf(SolidPng(row.width, row.width, kGreen))));
        ASSERT_TRUE(live->GetTexture());
        EXPECT_EQ(live->GetTexture() == first, row.same);
        EXPECT_EQ(FirstPixel(live->GetTexture()), kGreen);
        EXPECT_EQ(live->GetTextureCount(), 2);
    }
}

TEST_F(LiveImageSequenceTest, APeriodicSequenceRequestsAtTheStartAndOncePerPeriodAfterTheOffset) {
    shared_ptr<LiveImageSequence> live = Live(server.Url("/files/icon.png"), 10000);
    live->TimeOffset = 2000;
    live->Start(&kit);
    std::vector<float> requests;
    float firstShown = -1.0f;
    shared_ptr<Texture> shown;
    for (int frame = 0; frame < 350; ++frame) {
        const TrackValue value = kit.Frame(*live, 100);
        const float time = live->m_AnimaControl->Time;
        if (value.texture && firstShown < 0.0f) {
            firstShown = time;
            shown = value.texture;
        }
        if (shown) {
            EXPECT_EQ(value.texture, shown) << time;  // later images reuse the texture
        }
        if (live->IsRequestInFlight()) {
            requests.push_back(time);
            ASSERT_TRUE(Settle(*live));
        }
    }
    ASSERT_EQ(requests.size(), 4u);
    const float expected[] = {0.1f, 12.1f, 22.1f, 32.1f};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(requests[i], expected[i], 0.01f) << i;
    EXPECT_NEAR(firstShown, 2.1f, 0.01f);  // the first image waits for the offset
    EXPECT_EQ(live->GetTextureCount(), 4);
    EXPECT_FALSE(live->HasError());
}

TEST_F(LiveImageSequenceTest, TheLoadingFallbackShowsUntilTheFirstImage) {
    shared_ptr<LiveImageSequence> live = Live(server.Url("/files/icon.png?hold=10"));
    shared_ptr<ImageSequence> fallback = Fallback();
    live->LoadingFallback = fallback;
    live->Start(&kit);
    const TrackValue loading = kit.Frame(*live, 10);
    ASSERT_TRUE(loading.texture);
    EXPECT_EQ(loading.texture->AsTexture2D()->m_Width, 2u);
    ASSERT_TRUE(server.GetGate().WaitArrivals(1));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(kit.Frame(*live, 10).texture, loading.texture);
    server.GetGate().Release(1);
    ASSERT_TRUE(Settle(*live));
    EXPECT_FALSE(live->LoadingFallback);
    // New in the frame it came in and the next one; then a single image rests.
    EXPECT_TRUE(live->UpdateTime(0.01f, ++kit.frameId));
    EXPECT_TRUE(live->HasValue());
    const TrackValue image = ImageTrackKit::Value(*live);
    ASSERT_TRUE(image.texture);
    EXPECT_EQ(image.texture->AsTexture2D()->m_Width, 8u);
    EXPECT_FALSE(live->UpdateTime(0.01f, ++kit.frameId));
    EXPECT_FALSE(live->IsActive());
    EXPECT_FALSE(live->HasValue());
}

// A walk outside the frames (a list's or menu's pre-draw between two frames)
// numbers its frame by the drawn frames alone, lower than the menu stack's,
// which counts skipped frames too. An image that arrives after such a walk is
// still new in the next frame, whatever its number, and then rests.
TEST_F(LiveImageSequenceTest, AnImageArrivingAfterALowerNumberedWalkIsHandedOutInTheNextFrame) {
    shared_ptr<LiveImageSequence> live = Live(server.Url("/files/icon.png?hold=10"));
    live->LoadingFallback = Fallback();
    live->Start(&kit);
    for (int i = 0; i < 20; ++i) kit.Frame(*live, 10);
    ASSERT_TRUE(server.GetGate().WaitArrivals(1));
    EXPECT_TRUE(live->UpdateTime(0.0f, 3));
    EXPECT_EQ(ImageTrackKit::Value(*live).texture->AsTexture2D()->m_Width, 2u);
    server.GetGate().Release(1);
    ASSERT_TRUE(Settle(*live));

    EXPECT_TRUE(live->IsActive());
    EXPECT_TRUE(live->UpdateTime(0.01f, ++kit.frameId));
    const TrackValue image = ImageTrackKit::Value(*live);
    ASSERT_TRUE(image.texture);
    EXPECT_EQ(image.texture->AsTexture2D()->m_Width, 8u);
    EXPECT_TRUE(live->HasValue());
    EXPECT_FALSE(live->UpdateTime(0.01f, ++kit.frameId));
    EXPECT_FALSE(live->IsActive());
}

TEST_F(LiveImageSequenceTest, AProgressiveJpegIsShownWhileItLoads) {
    const Bytes jpeg = EncodeJpeg(Gradient(64, 64, 3), JpegOptions{true});
    server.PutFile("preview.jpg", Text(jpeg));
    shared_ptr<LiveImageSequence> live = Live(server.Url("/files/preview.jpg?hold=" +
                                                         std::to_string(ScanStart(jpeg, 3))));
    live->IsProgressive = 1;
    live->LoadingFallback = Fallback();
    live->Start(&kit);
    kit.Frame(*live, 10);
    ASSERT_TRUE(kit.PumpUntil([&] { return live->GetTextureCount() == 1; }));
    EXPECT_TRUE(live->IsRequestInFlight());
    EXPECT_FALSE(live->LoadingFallback);
    const shared_ptr<Texture> partial = live->GetTexture();
    server.GetGate().Release(1);
    ASSERT_TRUE(Settle(*live));
    EXPECT_EQ(live->GetTextureCount(), 2);
    EXPECT_EQ(live->GetTexture(), partial);
    EXPECT_EQ(kit.cache->added.size(), 1u);
}

TEST_F(LiveImageSequenceTest, AnAnimatedGifAdvancesOnItsFrameTimes) {
    shared_ptr<LiveImageSequence> live = Live(server.Url("/files/frames.gif"));
    live->LoadingFallback = Fallback();
    live->Start(&kit);
    kit.Frame(*live, 10);
    ASSERT_TRUE(Settle(*live));
    ASSERT_EQ(live->GetTextureCount(), 1);
    const shared_ptr<Texture> texture = live->GetTexture();
    ASSERT_TRUE(texture);
    EXPECT_TRUE(live->HasPendingTimer());
    // The first frame is shown 100 ms, the second 200 ms.
    kit.time.Advance(99);
    EXPECT_EQ(live->GetTextureCount(), 1);
    kit.time.Advance(1);
    EXPECT_EQ(live->GetTextureCount(), 2);
    kit.time.Advance(199);
    EXPECT_EQ(live->GetTextureCount(), 2);
    kit.time.Advance(1);
    EXPECT_EQ(live->GetTextureCount(), 3);
    EXPECT_EQ(live->GetTexture(), texture);
    EXPECT_TRUE(kit.cache->added.empty());  // an animation is not cached

    // A clone shares the settings, not the state.
    shared_ptr<IAnimaTrack> clone = live->Clone();
    auto& copy = static_cast<LiveImageSequence&>(*clone);
    EXPECT_FALSE(copy.IsRequestInFlight());
    EXPECT_FALSE(copy.HasPendingTimer());
    EXPECT_FALSE(copy.GetTexture());
    EXPECT_EQ(copy.GetTextureCount(), 0);
    EXPECT_EQ(copy.Url, live->Url);
    EXPECT_EQ(copy.Period, live->Period);
    EXPECT_EQ(copy.m_AnimaControl, live->m_AnimaControl);
}

TEST_F(LiveImageSequenceTest, ASingleImageGoesToTheTextureCacheOnceAndServesOtherSequences) {
    const std::string url = server.Url("/files/icon.png");
    shared_ptr<LiveImageSequence> live = Live(url);
    live->Start(&kit);
    kit.Frame(*live, 10);
    ASSERT_TRUE(Settle(*live));
    for (int i = 0; i < 5; ++i) kit.Frame(*live, 10);
    ASSERT_EQ(kit.cache->added, std::vector<std::string>{url});
    ASSERT_TRUE(kit.cache->addedFiles[0]);
    EXPECT_EQ(kit.cache->addedFiles[0]->GetSize(), png.size());
    EXPECT_EQ(kit.cache->Find(TDesC8(url.c_str())), live->GetTexture());

    shared_ptr<LiveImageSequence> other = Live(url);
    other->Start(&kit);
    EXPECT_EQ(kit.Frame(*other, 10).texture, live->GetTexture());
    EXPECT_FALSE(other->IsRequestInFlight());
    EXPECT_EQ(Seen(), 1u);
    EXPECT_EQ(kit.cache->added.size(), 1u);
}

TEST_F(LiveImageSequenceTest, ADeferredWebImageWaitsForTheOffsetWithoutBeingFetchedAgain) {
    shared_ptr<LiveImageSequence> live = Live(server.Url("/files/icon.png"));
    live->TimeOffset = 2000;
    live->Start(&kit);
    kit.Frame(*live, 100);
    ASSERT_TRUE(Settle(*live));
    for (int frame = 0; frame < 18; ++frame) {  // to 1.9 s
        EXPECT_FALSE(kit.Frame(*live, 100).texture);
        EXPECT_FALSE(live->IsRequestInFlight());
    }
    EXPECT_TRUE(kit.Frame(*live, 200).texture);  // 2.1 s
    EXPECT_EQ(Seen(), 1u);
    ASSERT_EQ(kit.cache->added.size(), 1u);
    EXPECT_TRUE(kit.cache->addedFiles[0]);
}

TEST_F(LiveImageSequenceTest, OnlyWebAndFileAddressesInsideTheFileSystemAreRead) {
    struct Row {
        std::string url;
        std::string line;
    } rows[] = {
        {"ftp://127.0.0.1:" + std::to_string(server.Port()) + "/files/icon.png",
         "W: LiveImageSequence: only http://, https:// and file:// addresses are fetched: ftp://127.0.0.1:" +
             std::to_string(server.Port()) + "/files/icon.png"},
        {"file://", "W: LiveImageSequence: only http://, https:// and file:// addresses are fetched: file://"},
        {"images/file://icon.png",
         "W: LiveImageSequence: only http://, https:// and file:// addresses are fetched: images/file://icon.png"},
        {"file://../icon.png", "W: LiveImageSequence: a file address may not climb with \"..\": file://../icon.png"},
        {"file://a/..\\icon.png",
         "W: LiveImageSequence: a file address may not climb with \"..\": file://a/..\\icon.png"},
        {"file://missing.png", "W: LiveImageSequence: no image at file://missing.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        shared_ptr<LiveImageSequence> live = Live(row.url);
        live->Start(&kit);
        LogCapture log;
        kit.Frame(*live, 10);
        kit.Frame(*live, 10);  // a failure waits for its retry, it is not read every frame
        EXPECT_FALSE(live->GetTexture());
        EXPECT_FALSE(live->IsRequestInFlight());
        EXPECT_TRUE(live->HasPendingTimer());
        EXPECT_EQ(log.Count(row.line), 1u) << log.Text();
    }
    EXPECT_EQ(Seen(), 0u);
}

TEST_F(LiveImageSequenceTest, AWebAddressHoldingFileSchemeTextIsFetched) {
    const std::string url = server.Url("/files/icon.png?from=file://icon.png");
    shared_ptr<LiveImageSequence> live = Live(url);
    live->TimeOffset = 5000;  // a web image waits for the offset; a file would be read after 5 s
    live->Start(&kit);
    kit.Frame(*live, 10);
    EXPECT_TRUE(live->IsRequestInFlight());
    ASSERT_TRUE(Settle(*live));
    EXPECT_EQ(Seen(), 1u);
}

// The scene file form: created by class name under the track base only.
TEST(ImageSequenceClasses, BothAreMadeByClassNameUnderTheTrackBase) {
    RegisterImageSequenceClasses();
    shared_ptr<EngineObjectsFactory> factory(new EngineObjectsFactory());
    const std::string xml =
        "<Scene><Track ClassName=\"LiveImageSequence\" Name=\"logo\"><Url>https://cdn.example/a.png</Url>"
        "<Period>10000</Period><TimeOffset>2000</TimeOffset><IsProgressive>1</IsProgressive>"
        "<ForceCreateTexture>1</ForceCreateTexture>"
        "<LoadingFallback ClassName=\"ImageSequence\" Hint=\"2\"><Duration>3</Duration>"
        "<Textures><Texture>a.png</Texture><Texture>b.png</Texture></Textures>"
        "<Times><Time>0</Time><Time>1.5</Time></Times></LoadingFallback></Track></Scene>";
    TrackHolder holder;
    ReadXml(xml, "Scene", holder, *factory);
    auto* live = dynamic_cast<LiveImageSequence*>(holder.track.get());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(Str(live->m_Name.Des()), "logo");
    EXPECT_EQ(Str(live->Url.Des()), "https://cdn.example/a.png");
    EXPECT_EQ(live->Period, 10000);
    EXPECT_EQ(live->TimeOffset, 2000);
    EXPECT_EQ(live->IsProgressive, 1);
    EXPECT_EQ(live->ForceCreateTexture, 1);
    EXPECT_FALSE(live->ErrorFallback);
    auto* loading = dynamic_cast<ImageSequence*>(live->LoadingFallback.get());
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->Hint, 2);
    EXPECT_EQ(loading->Duration, 3.0f);
    ASSERT_EQ(loading->Textures.size(), 2u);
    EXPECT_EQ(Str(loading->Textures[1].Des()), "b.png");
    EXPECT_EQ(loading->Times, (std::vector<float>{0.0f, 1.5f}));

    // Written back, read again.
    TrackHolder again;
    const std::string written = WriteXml(holder, "Scene");
    SCOPED_TRACE(written);
    ReadXml(written, "Scene", again, *factory);
    auto* copy = dynamic_cast<LiveImageSequence*>(again.track.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Str(copy->Url.Des()), "https://cdn.example/a.png");
    ASSERT_TRUE(copy->LoadingFallback);
    EXPECT_EQ(static_cast<ImageSequence&>(*copy->LoadingFallback).Times, loading->Times);

    for (const char* name : {"ImageSequence", "LiveImageSequence"}) {
        shared_ptr<Referenced> object;
        factory->Create(object, TDesC8(name), TypeOf<IAnimaTrack>());
        ASSERT_TRUE(object) << name;
        EXPECT_EQ(Str(dynamic_cast<ISerializable&>(*object).GetClassName()), name);
        factory->Create(object, TDesC8(name), TypeOf<BaseSGElement>());
        EXPECT_FALSE(object) << name;
    }
}

}  // namespace
}  // namespace mirel::tm
