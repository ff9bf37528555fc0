// The two channel tracks over the real web content cache, whose logos and
// previews the loopback server serves and the GL renderer on a headless
// context turns into textures: zemo::ZEMOVideoTrack (the tile cache's preview
// of "ChannelId", shared by clones, on the cache's clock) and
// zemo::ZEMOWebImageSequence (the logo or preview of "BigIconId", asked again
// when the id changes, and still while its logo is shown).

#include "Core/Time.h"
#include "Engine/App/GuiApplication.h"
#include "ORB_ZEMO/Caches/VideoCache.h"
#include "ORB_ZEMO/Controls/ZEMOVideoTrack.h"
#include "ORB_ZEMO/Controls/ZEMOWebImageSequence.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Protocols/WebContentCache.h"
#include "Protocols/ZEMOLiveImageSequences.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/ImageTrackKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

int64_t Now() { return 1800000000; }

std::string Png(uint32_t width, uint32_t height) {
    Pixels pixels{width, height, 4, Bytes(size_t(width) * height * 4, 255)};
    const Bytes png = EncodePng(width, height, RowsOf(pixels), PngType(PNG_COLOR_TYPE_RGBA));
    return std::string(png.begin(), png.end());
}

class ChannelTracksTest : public ::testing::Test {
protected:
    ChannelTracksTest()
        : app(tm::make_shared<FakeApplication>()),
          web(new orb::WebContentCache(nullptr, nullptr)),
          videos(new zemo::VideoCache(web, tm::AnimaControl::Create())) {
        tm::SetWallClock(&Now);
        app->Offer<tm::Renderer>(kit.skin.renderer.get());
        app->Offer<tm::ITextureCache>(static_cast<tm::ITextureCache*>(kit.cache.get()));
        app->Offer<tm::ITimerManager>(static_cast<tm::ITimerManager*>(kit.time.timers.get()));
        app->Offer<tm::NetworkManager>(static_cast<tm::NetworkManager*>(kit.manager.get()));
        app->Offer<orb::ZEMOModel>(&model);
        app->Offer<orb::WebContentCache>(web.get());
        app->Offer<zemo::VideoCache>(videos.get());
        tm::SetApplicationServiceProvider(app.get());
        // Logos of 6 x 4 and 8 x 8, previews of 12 x 6.
        server.PutFile("ch1.png", Png(6, 4));
        server.PutFile("ch2.png", Png(8, 8));
        server.PutFile("ch1-live.png", Png(12, 6));
        for (const char* id : {"ch1", "ch2"}) {
            tm::shared_ptr<orb::Channel> channel(new orb::Channel(nullptr));
            channel->Id = id;
            // ch2 has no second key: an empty id must not find it.
            if (std::string(id) == "ch1") channel->Slug = "ch1-slug";
            channel->IconImages = {{256, tm::CStringA(server.Url(std::string("/files/") + id + ".png").c_str())}};
            channel->PreviewImages = {{390, tm::CStringA(server.Url(std::string("/files/") + id + "-live.png").c_str())}};
            model.Channels.push_back(channel);
        }
        web->UpdateChannels(folder.Filter(), model);
    }
    ~ChannelTracksTest() override {
        tm::ClearApplicationServiceProvider();
        tm::SetWallClock(nullptr);
    }

    // A track read from its attributes, as a scene names it.
    template <class T>
    tm::shared_ptr<T> Read(const std::string& xml) {
        tm::shared_ptr<T> track(new T());
        zemo::ObjectsFactory factory(app.get());
        tm::ReadXml(xml, "Track", *track, factory);
        return track;
    }
    // Frames until the track shows a texture; its size, or 0 x 0 after 20 s.
    std::pair<uint32_t, uint32_t> Shown(tm::IAnimaTrack& track) {
        TrackValue value;
        kit.PumpUntil([&] {
            value = kit.Frame(track, 10);
            return value.texture != nullptr;
        });
        if (!value.texture) return {0, 0};
        return {value.texture->AsTexture2D()->m_Width, value.texture->AsTexture2D()->m_Height};
    }

    ScratchFolder folder;
    LoopbackServer server;  // outlives the kit's manager
    ImageTrackKit kit{true};
    tm::shared_ptr<FakeApplication> app;
    orb::ZEMOModel model;
    tm::shared_ptr<orb::WebContentCache> web;
    tm::shared_ptr<zemo::VideoCache> videos;
};

// ---- Video track ----

TEST_F(ChannelTracksTest, AVideoTrackShowsTheChannelsPreviewOnTheSharedClock) {
    LogCapture log;
    const auto track = Read<zemo::ZEMOVideoTrack>(R"(<Track ChannelId="ch1-slug" ForceCreateTexture="1" TimeOffset="-1"/>)");
    EXPECT_EQ(tm::Str(track->ChannelId), "ch1-slug");
    EXPECT_FALSE(track->HasValue());
    track->Start(app.get());
    // The channel's one preview track, by its second key, with the request's settings.
    const auto inner = tm::dynamic_pointer_cast<orb::ZEMOLivePreviewSequence>(track->GetInnerTrack());
    ASSERT_TRUE(inner);
    EXPECT_EQ(tm::shared_ptr<tm::IAnimaTrack>(inner), web->GetPreview("ch1", 0, -1));
    EXPECT_EQ(inner->ForceCreateTexture, 1);
    EXPECT_EQ(inner->TimeOffset, -1);
    EXPECT_EQ(inner->m_AnimaControl, videos->GetAnimaControl());
    // A clone made after the start shows the same inner track.
    const auto clone = tm::dynamic_pointer_cast<zemo::ZEMOVideoTrack>(track->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetInnerTrack(), track->GetInnerTrack());
    EXPECT_EQ(tm::Str(clone->ChannelId), "ch1-slug");
    // The picture the server holds.
    videos->GetAnimaControl()->ClampTime = 0;
    videos->GetAnimaControl()->TimeEnd = 1000000.0f;
    EXPECT_EQ(Shown(*track), std::make_pair(12u, 6u));
}

TEST_F(ChannelTracksTest, AVideoTrackWithoutAKnownChannelNeverHasAValue) {
    LogCapture log;
    for (const char* id : {"", "nope"}) {
        SCOPED_TRACE(id);
        zemo::ZEMOVideoTrack track;
        track.ChannelId = id;
        track.Start(app.get());
        EXPECT_FALSE(track.GetInnerTrack());
        EXPECT_FALSE(track.HasValue());
        tm::shared_ptr<tm::Texture> texture;
        EXPECT_EQ(track.GetValue(texture), 0.0f);
        EXPECT_FALSE(texture);
    }
    // Without the tile cache nothing is asked either (logged).
    app->Offer<zemo::VideoCache>(nullptr);
    zemo::ZEMOVideoTrack track;
    track.ChannelId = "ch1";
    track.Start(app.get());
    EXPECT_FALSE(track.GetInnerTrack());
    EXPECT_TRUE(log.Contains("E: ZEMOVideoTrack: no channel model or video tile cache for ch1"));
}

// ---- Web image sequence ----

TEST_F(ChannelTracksTest, AWebImageSequenceAsksAgainForEachNewId) {
    LogCapture log;
    const auto sequence = Read<zemo::ZEMOWebImageSequence>(R"(<Track BigIconId="ch1"/>)");
    EXPECT_EQ(sequence->ContentType, zemo::ZEMOWebImageSequence::kIcon);
    ASSERT_TRUE(sequence->m_AnimaControl);  // a control of its own
    sequence->m_AnimaControl->ClampTime = 0;
    sequence->m_AnimaControl->TimeEnd = 1000000.0f;
    sequence->Start(app.get());
    const tm::shared_ptr<tm::IAnimaTrack> first = sequence->GetImageTrack();
    ASSERT_TRUE(dynamic_cast<orb::ZEMOLiveIconSequence*>(first.get()));
    EXPECT_EQ(Shown(*sequence), std::make_pair(6u, 4u));

    // Back and forth: each change makes a new logo track at the next value.
    sequence->BigIconId = "ch2";
    EXPECT_EQ(Shown(*sequence), std::make_pair(8u, 8u));
    const tm::shared_ptr<tm::IAnimaTrack> second = sequence->GetImageTrack();
    EXPECT_NE(second, first);
    sequence->BigIconId = "ch1";
    kit.Frame(*sequence, 10);
    EXPECT_NE(sequence->GetImageTrack(), second);
    EXPECT_NE(sequence->GetImageTrack(), first);

    // Cleared: the logo goes; the same id again asks nothing, as the last id asked is kept.
    sequence->BigIconId = "";
    EXPECT_FALSE(kit.Frame(*sequence, 10).texture);
    EXPECT_FALSE(sequence->GetImageTrack());
    sequence->BigIconId = "ch1";
    EXPECT_EQ(kit.Frame(*sequence, 10).weight, 0.0f);
    EXPECT_FALSE(sequence->GetImageTrack());
    // An id the cache does not know gives no track (the cache logs it).
    sequence->BigIconId = "nope";
    kit.Frame(*sequence, 10);
    EXPECT_FALSE(sequence->GetImageTrack());
}

// A still list of logos draws nothing: a frame reports a change while a logo is
// asked for, loads or has just arrived, and none once it is shown.
TEST_F(ChannelTracksTest, AShownLogoChangesNothingUntilItsIdChanges) {
    const auto sequence = Read<zemo::ZEMOWebImageSequence>(R"(<Track BigIconId="ch1"/>)");
    sequence->Start(app.get());
    const auto changes = [&] {
        std::vector<bool> changed;
        for (int i = 0; i < 4; ++i) {
            changed.push_back(sequence->UpdateTime(0.04f, ++kit.frameId));
            ImageTrackKit::Value(*sequence);
        }
        return changed;
    };
    const std::vector<bool> still(4, false);
    EXPECT_TRUE(sequence->UpdateTime(0.04f, ++kit.frameId));  // the logo loads
    ASSERT_EQ(Shown(*sequence), std::make_pair(6u, 4u));
    changes();  // it has arrived
    EXPECT_EQ(changes(), still);

    // Another id: asked for, then shown, then still again.
    sequence->BigIconId = "ch2";
    EXPECT_TRUE(sequence->UpdateTime(0.04f, ++kit.frameId));
    ASSERT_EQ(Shown(*sequence), std::make_pair(8u, 8u));
    changes();
    EXPECT_EQ(changes(), still);
    // Back to the first id, whose logo the cache keeps: shown at once, then still.
    sequence->BigIconId = "ch1";
    EXPECT_TRUE(sequence->UpdateTime(0.04f, ++kit.frameId));
    EXPECT_EQ(Shown(*sequence), std::make_pair(6u, 4u));
    changes();
    EXPECT_EQ(changes(), still);
}

TEST_F(ChannelTracksTest, APreviewSequencePassesItsSwitchFlagOn) {
    LogCapture log;
    struct Row {
        const char* xml;
        int32_t type;
        int32_t flag;
        const char* written;
    } rows[] = {
        {R"(<Track BigIconId="ch1" ContentType="preview" SwitchTextureAfterUpdate="1"/>)", 1, 1, "preview"},
        {R"(<Track BigIconId="ch1" ContentType="Preview"/>)", 0, 0, "icon"},  // exact texts only
        {R"(<Track BigIconId="ch1" ContentType="preview"/>)", 1, 0, "preview"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        const auto sequence = Read<zemo::ZEMOWebImageSequence>(row.xml);
        EXPECT_EQ(sequence->ContentType, row.type);
        EXPECT_NE(tm::WriteXml(*sequence, "Track").find(std::string("ContentType=\"") + row.written + "\""),
                  std::string::npos);
        sequence->Start(app.get());
        auto* preview = dynamic_cast<orb::ZEMOLivePreviewSequence*>(sequence->GetImageTrack().get());
        EXPECT_EQ(preview != nullptr, row.type == 1);
        if (preview) {
            EXPECT_EQ(preview->ForceCreateTexture, row.flag);
            EXPECT_EQ(preview->TimeOffset, -1);
        }
    }
    zemo::ZEMOWebImageSequence other;
    other.ContentType = 5;
    EXPECT_NE(tm::WriteXml(other, "Track").find("ContentType=\"Unknown\""), std::string::npos);
}

}  // namespace
}  // namespace mirel
