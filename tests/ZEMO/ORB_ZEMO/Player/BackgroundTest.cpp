// The background manager inside the application object over the test skin
// and a background skin of its own on the surfaceless EGL context: the
// player it makes, styles and their scripts, controllers within a frame, the
// "$Background" functors and values, the muted current channel through the
// player stream, the video on the "prepared" event fitted into the render
// area, engines, the screenshot, reload and the "BackgroundStyle" behaviour.

#include "Core/Exception.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Scene/GuiScene.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/Material.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/Player/Background.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "TestSupport/BackgroundKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/MenuStackKit.h"
#include "TestSupport/ZEMOAppKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

using bg_kit::PlayerStandIn;
using bg_kit::Str;
using tm::shared_ptr;
using Impl = BackgroundManager::Impl;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// The lines the styles' scripts log, in order.
std::vector<std::string> StyleLines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines())
        if (line.rfind("I: style ", 0) == 0) lines.push_back(line.substr(9));
    return lines;
}

class BackgroundTest : public ::testing::Test {
protected:
    explicit BackgroundTest(bool screenshot = true, const std::string& videoMaterial = bg_kit::kVideoMaterial) {
        bg_kit::WriteBackgroundSkin(kit.skin, screenshot, videoMaterial);
    }
    void Make() {
        app = kit.Make();
        manager = app->GetBackgroundManager();
        ASSERT_TRUE(manager);
    }
    Impl& Background() { return *manager->GetImpl(); }
    void Call(const std::string& name) {
        const tm::Functor functor = app->FindFunctor(tm::TDesC8(name.c_str()));
        ASSERT_TRUE(functor) << name;
        functor();
    }
    shared_ptr<tm::Group> VideoGroup() {
        return tm::SGConvert<tm::Group>(tm::FindElementByName(Background().GetRoot(), "3DViewGroup"));
    }
    float PanelEnabled() { return tm::FindElementByName(Background().GetRoot(), "Panel")->m_Enabled; }
    // The dummy player plays once its two start steps have passed.
    void StartPlayer() {
        const shared_ptr<tm::IMediaPlayer> player = app->GetMediaPlayer();
        player->SetSource(tm::MediaPlayerDataProvider::Create("clip.mp4", "", 2));
        player->Start(0);
        kit.time.Run(4100);
        player->ProcessEvents();
        ASSERT_TRUE(player->IsPlaying());
    }
    std::string SourceUrl() {
        const shared_ptr<tm::MediaPlayerDataProvider> source = app->GetMediaPlayer()->GetSource();
        return source ? Str(source->url) : std::string();
    }

    zemo_kit::AppKit kit;
    shared_ptr<ZEMO> app;
    shared_ptr<BackgroundManager> manager;
};

TEST_F(BackgroundTest, ConstructionMakesThePlayerLoadsTheSceneAndRunsTheDefaultStyle) {
    LogCapture log;
    Make();
    EXPECT_EQ(StyleLines(log), std::vector<std::string>{"Default"});
    EXPECT_EQ(Str(Background().GetStyle()), "");  // the default until a style is set
    // The player of the empty engine name is the application's, and the background hears it.
    ASSERT_TRUE(app->GetMediaPlayer());
    EXPECT_EQ(Background().GetMediaPlayer().get(), app->GetMediaPlayer().get());
    EXPECT_EQ(Str(app->GetMediaPlayer()->GetPlayerName()), "");
    EXPECT_EQ(Str(Background().GetRoot()->m_Name), "Root");
    EXPECT_TRUE(Background().GetScreenshotTarget());
    // Services: the application answers the manager, the manager only its implementation.
    EXPECT_EQ(app->GetService(tm::TypeOf<BackgroundManager*>()), manager.get());
    EXPECT_EQ(app->GetService(tm::TypeOf<Impl*>()), &Background());
    EXPECT_EQ(manager->GetService(tm::TypeOf<BackgroundManager*>()), nullptr);
    EXPECT_EQ(Str(manager->GetName()), "BackgroundManager");
    EXPECT_EQ(Str(manager->GetDataSourceName()), "$Background");
}

TEST_F(BackgroundTest, AStyleRunsItsScriptOnlyWhenTheNameChanges) {
    Make();
    LogCapture log;
    EXPECT_TRUE(Background().SetStyle("Blue"));
    EXPECT_EQ(StyleLines(log), (std::vector<std::string>{"Default", "Blue"}));  // "Script:Default" from Blue
    log.Clear();
    EXPECT_FALSE(Background().SetStyle("Blue"));
    EXPECT_TRUE(Background().SetStyle(""));
    EXPECT_EQ(Str(Background().GetStyle()), "Default");
    Call("$Background:SetStyle:Blue");
    Call("$Background:SetStyle");
    Call("$Background:SetDefaultStyle");  // already the default: nothing
    EXPECT_EQ(StyleLines(log), (std::vector<std::string>{"Default", "Default", "Blue", "Default"}));
}

TEST_F(BackgroundTest, DefaultBecomesVideoBackgroundAtTheNextFrameWhileThePlayerPlays) {
    Make();
    LogCapture log;
    app->OnBeforeDraw();  // the first frame sets the default style by name
    app->OnAfterDraw();
    StartPlayer();
    log.Clear();
    for (int frame = 0; frame < 3; ++frame) {
        app->OnBeforeDraw();
        app->OnAfterDraw();
    }
    EXPECT_EQ(StyleLines(log), std::vector<std::string>{"VideoBackground"});
    EXPECT_EQ(PanelEnabled(), 0.0f);
    // An error of the player brings the default back.
    Background().OnPlayerError(tm::IMediaPlayerListener::ErrorStartTimeout, 0);
    EXPECT_EQ(Str(Background().GetStyle()), "Default");
    EXPECT_EQ(PanelEnabled(), 1.0f);
}

TEST_F(BackgroundTest, TheSceneIsPreDrawnOnlyInFramesThatChangeTheStyle) {
    Make();
    const auto box = tm::SGConvert<tm::Layout>(tm::FindElementByName(Background().GetRoot(), "Box"));
    ASSERT_TRUE(box);
    const tm::TBox3D<float> unset;
    box->GlobalBox = unset;
    app->OnBeforeDraw();  // the first frame sets the default style by name
    EXPECT_EQ(box->GlobalBox, (tm::TBox3D<float>({10, 20, 0}, {110, 70, 0})));
    app->OnAfterDraw();
    box->GlobalBox = unset;
    app->OnBeforeDraw();
    EXPECT_EQ(box->GlobalBox, unset);
    app->OnAfterDraw();
}

TEST_F(BackgroundTest, OnlyTheFirstControllerVisitedInAFrameShowsTheScene) {
    Make();
    const auto controller = [&](const char* name) {
        const shared_ptr<tm::BaseSGElement> view = app->GetTopView(name);
        EXPECT_EQ(Str(view->m_Name), "~");
        return tm::SGConvert<tm::Behavior>(tm::SGConvert<tm::Group>(view)->m_Children.at(0));
    };
    const shared_ptr<tm::Behavior> first = controller("$Background");
    const shared_ptr<tm::Behavior> second = controller("$Background:Blue");
    EXPECT_EQ(Str(Background().GetStyle()), "Blue");
    const tm::BaseSGElement* root = Background().GetRoot().get();
    EXPECT_EQ(second->GetSubScene().get(), root);  // outside a frame every controller shows it
    app->OnBeforeDraw();
    EXPECT_EQ(second->GetSubScene().get(), root);
    EXPECT_FALSE(first->GetSubScene());
    EXPECT_EQ(second->GetSubScene().get(), root);
    app->OnAfterDraw();
    EXPECT_EQ(first->GetSubScene().get(), root);
    // A copy shares the root and reaches the same implementation.
    const shared_ptr<tm::BaseSGElement> copy = first->Copy();
    EXPECT_EQ(Str(copy->GetClassName()), "BackgroundController");
    EXPECT_EQ(tm::SGConvert<tm::Behavior>(copy)->GetSubScene().get(), root);
}

TEST_F(BackgroundTest, FunctorNamesAreMatchedWholeOrByTheirHead) {
    Make();
    const struct {
        const char* name;
        bool found;
    } rows[] = {{"StartPlayDefaultChannel", true}, {"StopDefaultChannel", true}, {"StopRequest", true},
                {"StopVideo", true},   {"SetDefaultStyle", true},  {"ResetPlayer", true},
                {"SetStyle:Blue", true}, {"SetPlayerEngine:vlc", true}, {"PlayVideoFile:a.mp4:1", true},
                {"StopVideo:now", false}, {"ResetPlayer:x", false}, {"Unknown", false}, {"", false},
                {"startplaydefaultchannel", false}};
    for (const auto& row : rows) EXPECT_EQ(bool(manager->GetFunctor(row.name)), row.found) << row.name;
    EXPECT_FALSE(manager->GetEvent("OnSomething"));
    EXPECT_TRUE(manager->GetEvent("OnPlayerCompletion"));
}

TEST_F(BackgroundTest, PlayVideoFileSplitsItsArgumentsAndMasksTheLoggedAddress) {
    Make();
    LogCapture log;
    Call("$Background:PlayVideoFile:a.mp4");
    EXPECT_TRUE(log.Contains("E: Player not exists"));  // no player data source yet

    shared_ptr<PlayerStandIn> player = PlayerStandIn::AddTo(*app);
    int played = 0;
    shared_ptr<tm::Future> subscription = manager->GetEvent("OnPlayVideoFile");
    subscription->SetCallback(tm::MakeStaticFunction<void, shared_ptr<tm::SceneDataProvider>>(
        [&played](shared_ptr<tm::SceneDataProvider> argument) { played += argument ? 10 : 1; }));
    log.Clear();
    // A parenthesised path keeps its colon; 1 sets the flag (source type 1).
    Call("$Background:PlayVideoFile:(clips/a:b.mp4):1");
    EXPECT_EQ(SourceUrl(), "clips/a:b.mp4");
    EXPECT_EQ(app->GetMediaPlayer()->GetSourceType(), 1);
    EXPECT_TRUE(log.Contains("I: Video file: clips/a:b.mp4"));
    EXPECT_EQ(played, 1);

    // Without the flag, over a type-1 source, the player data source first
    // asks for a new player: the file plays on that one.
    const tm::IMediaPlayer* before = app->GetMediaPlayer().get();
    Call("$Background:PlayVideoFile:(http://h/v.mp4?token=abc&b=2):0");
    EXPECT_NE(app->GetMediaPlayer().get(), before);
    EXPECT_EQ(player->player->GetMediaPlayer().get(), app->GetMediaPlayer().get());
    EXPECT_EQ(SourceUrl(), "http://h/v.mp4?token=abc&b=2");
    EXPECT_EQ(app->GetMediaPlayer()->GetSourceType(), 2);
    EXPECT_TRUE(log.Contains("I: Video file: http://h/v.mp4?token=***&b=***"));
    EXPECT_EQ(played, 2);
}

TEST_F(BackgroundTest, CurrentVideoFileValuesFollowThePlayersSource) {
    Make();
    const auto values = [&] {
        std::vector<std::string> texts;
        for (const char* name : {"CurrentVideoFileUrl", "CurrentVideoFileName", "CurrentVideoFile"}) {
            tm::CStringA value("unset");
            EXPECT_TRUE(app->FindStringId(tm::CStringA("$Background:") + name, value)) << name;
            texts.push_back(Str(value));
        }
        return texts;
    };
    EXPECT_EQ(values(), (std::vector<std::string>{"", "", ""}));  // no player data source
    shared_ptr<PlayerStandIn> player = PlayerStandIn::AddTo(*app);
    EXPECT_EQ(values(), (std::vector<std::string>{"", "", ""}));  // no source
    const struct {
        const char* url;
        const char* name;
        const char* file;
    } rows[] = {
        {"file://file://C:/clips/movie.final.mp4", "movie.final", "C:/clips/movie.final.mp4"},
        {"file:///srv/v/clip", "clip", "/srv/v/clip"},
        {"file://", "", ""},
        {"file:/", "", "file:/"},
    };
    for (const auto& row : rows) {
        player->player->PlayStreamByUrl(row.url, "", 0, true);
        EXPECT_EQ(values(), (std::vector<std::string>{row.url, row.name, row.file})) << row.url;
    }
    tm::CString wide;
    EXPECT_TRUE(app->FindString("$Background:CurrentVideoFile", wide));
    tm::CStringA unknown;
    EXPECT_FALSE(manager->GetStringId("CurrentVideo", unknown));
}

TEST_F(BackgroundTest, TheCurrentChannelPlaysMutedThroughThePlayerStream) {
    Make();
    shared_ptr<PlayerStandIn> player = PlayerStandIn::AddTo(*app);
    const shared_ptr<tm::IMediaPlayer> media = app->GetMediaPlayer();
    Call("$Background:StartPlayDefaultChannel");
    EXPECT_TRUE(media->IsMute());
    EXPECT_EQ(player->stream->calls, (std::vector<std::string>{"StopRequest", "Request:channels:42"}));
    EXPECT_TRUE(Background().HasPendingRequest());
    player->stream->Ready("http://tv/42.m3u8", "http://drm/lic", 30);
    EXPECT_FALSE(Background().HasPendingRequest());
    EXPECT_EQ(SourceUrl(), "http://tv/42.m3u8");
    EXPECT_EQ(Str(media->GetSource()->secondText), "http://drm/lic");
    EXPECT_EQ(media->GetPosition(), 30);

    // A failed request shows the default style.
    Background().SetStyle("Blue");
    Call("$Background:StartPlayDefaultChannel");
    player->stream->Fail();
    EXPECT_FALSE(Background().HasPendingRequest());
    EXPECT_EQ(Str(Background().GetStyle()), "Default");

    // A dropped request hears nothing more; stopping clears the stream and the player.
    Call("$Background:StartPlayDefaultChannel");
    Call("$Background:StopRequest");
    EXPECT_FALSE(Background().HasPendingRequest());
    player->stream->Ready("http://tv/other.m3u8", "", 0);
    EXPECT_EQ(SourceUrl(), "http://tv/42.m3u8");
    player->stream->calls.clear();
    Call("$Background:StopDefaultChannel");
    EXPECT_EQ(player->stream->calls, std::vector<std::string>{"Clear"});
    EXPECT_EQ(player->player->GetState(), PlayerDataSource::Stopped);
}

TEST_F(BackgroundTest, NoChannelRequestWhenTheChannelPlaysIsUnknownOrTheBackgroundIsSwitchedOff) {
    Make();
    shared_ptr<PlayerStandIn> player = PlayerStandIn::AddTo(*app);
    player->playingCurrent = 1;  // the current channel already plays: muted only
    Call("$Background:StartPlayDefaultChannel");
    EXPECT_TRUE(app->GetMediaPlayer()->IsMute());
    EXPECT_EQ(player->stream->calls, std::vector<std::string>{});

    player->playingCurrent = 0;
    player->channel = "";
    Call("$Background:StartPlayDefaultChannel");
    EXPECT_EQ(player->stream->calls, std::vector<std::string>{"StopRequest"});
    EXPECT_FALSE(Background().HasPendingRequest());
    EXPECT_EQ(player->stream->ready.GetCount(), 0);  // the subscriptions were dropped

    player->channel = "42";
    player->stream->calls.clear();
    app->GetMediaPlayer()->SetMute(false);
    Call("$StoreInt:NoBackgroundPlayer:1");
    Call("$Background:StartPlayDefaultChannel");
    EXPECT_FALSE(app->GetMediaPlayer()->IsMute());
    EXPECT_EQ(player->stream->calls, std::vector<std::string>{});
    EXPECT_EQ(player->player->GetState(), PlayerDataSource::Stopped);
}

TEST_F(BackgroundTest, PreparedShowsTheVideoAndCompletionStopAndErrorTakeItAway) {
    Make();
    shared_ptr<PlayerStandIn> player = PlayerStandIn::AddTo(*app);
    Background().SetStyle("Blue");
    StartPlayer();  // "prepared" was delivered
    ASSERT_EQ(VideoGroup()->m_Children.size(), 1u);
    const auto appearance = tm::SGConvert<tm::Appearance>(VideoGroup()->m_Children[0]);
    ASSERT_TRUE(appearance);
    const auto* billboard = dynamic_cast<tm::Billboard*>(appearance->m_Geo.get());
    ASSERT_TRUE(billboard);
    EXPECT_EQ(billboard->m_Box, (tm::TBox3D<float>({0, 0, 0}, {1920, 1080, 0})));
    EXPECT_EQ(billboard->m_ImageAlign, 0);
    ASSERT_TRUE(appearance->m_Material);
    const tm::variant sampler = appearance->m_Material->GetUniformValue("sampler");
    ASSERT_EQ(sampler.GetType(), tm::TypeOf<shared_ptr<tm::VideoOutputSource>>());
    shared_ptr<tm::Texture> picture;
    EXPECT_TRUE((*static_cast<const shared_ptr<tm::VideoOutputSource>*>(sampler.GetValuePtr()))->GetValue(picture));
    EXPECT_TRUE(picture);

    app->GetMediaPlayer()->Stop();
    EXPECT_TRUE(VideoGroup()->m_Children.empty());

    // Completion: the default style and no video at once; the channel again on
    // the next tick, once the player data source (a later listener) has heard it
    // too and the channel no longer counts as playing.
    StartPlayer();
    ASSERT_EQ(VideoGroup()->m_Children.size(), 1u);
    player->playingCurrent = 1;
    player->stream->calls.clear();
    Background().OnPlayerCompletion();
    EXPECT_EQ(Str(Background().GetStyle()), "Default");
    EXPECT_TRUE(VideoGroup()->m_Children.empty());
    EXPECT_TRUE(player->stream->calls.empty());
    player->playingCurrent = 0;
    kit.time.Run(1);
    ASSERT_FALSE(player->stream->calls.empty());
    EXPECT_EQ(player->stream->calls.back(), "Request:channels:42");
    EXPECT_TRUE(app->GetMediaPlayer()->IsMute());
}

// The picture keeps its aspect, whole, in the render area: the billboard takes
// the box the player's size gives in the area's pixels, again when the area
// changes; without a size (this player tells none) it fills the area.
TEST_F(BackgroundTest, TheVideosBillboardFitsThePictureIntoTheRenderArea) {
    Make();
    app->UpdateViewport(1920, 1080, 1024, 576);
    StartPlayer();
    ASSERT_TRUE(Background().GetVideoBillboard());
    const auto box = [&] {
        const tm::TBox3D<float>& b = Background().GetVideoBillboard()->m_Box;
        return std::vector<float>{b.min.x, b.min.y, b.max.x, b.max.y};
    };
    EXPECT_EQ(box(), (std::vector<float>{0, 0, 1920, 1080}));
    ASSERT_TRUE(Background().GetVideoSink());
    Background().GetVideoSink()->SetVideoSize(640, 480);  // 4:3
    EXPECT_EQ(box(), (std::vector<float>{240, 0, 1680, 1080}));
    app->UpdateViewport(1920, 1080, 1024, 768);  // a 4:3 area: the picture fills it
    EXPECT_EQ(box(), (std::vector<float>{0, 0, 1920, 1080}));
    Background().GetVideoSink()->SetVideoSize(640, 360);  // 16:9 there: rows 96 to 672 of 768
    EXPECT_EQ(box(), (std::vector<float>{0, 135, 1920, 945}));
    app->GetMediaPlayer()->Stop();
    EXPECT_FALSE(Background().GetVideoBillboard());
    app->UpdateViewport(1920, 1080, 1920, 1080);  // nothing attached: nothing to fit
}

// An exclusive listener (the ad player) takes "prepared": the next frame
// attaches the playing video all the same, once.
TEST_F(BackgroundTest, AVideoPlayingForAnExclusiveListenerIsAttachedAtTheNextFrame) {
    Make();
    struct Exclusive : tm::IMediaPlayerListener {
    } ad;
    app->GetMediaPlayer()->SetExclusiveListener(tm::weak_ptr<tm::IMediaPlayerListener>(&ad));
    app->OnBeforeDraw();  // nothing plays yet: nothing attached
    app->OnAfterDraw();
    EXPECT_TRUE(VideoGroup()->m_Children.empty());
    StartPlayer();
    EXPECT_TRUE(VideoGroup()->m_Children.empty());
    app->OnBeforeDraw();
    app->OnAfterDraw();
    ASSERT_EQ(VideoGroup()->m_Children.size(), 1u);
    const shared_ptr<tm::BaseSGElement> picture = VideoGroup()->m_Children[0];
    app->OnBeforeDraw();
    app->OnAfterDraw();
    EXPECT_EQ(VideoGroup()->m_Children[0], picture);
    app->GetMediaPlayer()->ResetExclusiveListener();
}

TEST_F(BackgroundTest, AnEngineMakesANewPlayerThatThePlayerDataSourceTakes) {
    Make();
    shared_ptr<PlayerStandIn> player = PlayerStandIn::AddTo(*app);
    const tm::IMediaPlayer* first = app->GetMediaPlayer().get();
    Call("$Background:SetPlayerEngine:other");
    ASSERT_NE(app->GetMediaPlayer().get(), first);
    EXPECT_EQ(Str(app->GetMediaPlayer()->GetPlayerName()), "other");
    EXPECT_EQ(Str(app->GetSettings()->VideoPlayerEngine), "other");
    EXPECT_EQ(player->player->GetMediaPlayer().get(), app->GetMediaPlayer().get());
    EXPECT_EQ(Background().GetMediaPlayer().get(), app->GetMediaPlayer().get());
    const tm::IMediaPlayer* second = app->GetMediaPlayer().get();
    Call("$Background:ResetPlayer");
    EXPECT_NE(app->GetMediaPlayer().get(), second);
    EXPECT_EQ(Str(app->GetMediaPlayer()->GetPlayerName()), "other");
}

TEST_F(BackgroundTest, TheScreenshotDrawsTheTargetWithTheTopMenuInItsContent) {
    Make();
    Journal journal;
    shared_ptr<RecordingMenu> menu(new RecordingMenu("A", journal));
    app->GetMenuStack()->PushMenu(menu, nullptr);
    const tm::variant value = app->CreateValue(0, "$Background:Screenshot");
    ASSERT_EQ(value.GetType(), tm::TypeOf<shared_ptr<tm::Texture>>());
    const shared_ptr<tm::Texture> texture = *static_cast<const shared_ptr<tm::Texture>*>(value.GetValuePtr());
    ASSERT_TRUE(texture);
    std::vector<Rgba> pixels(16);
    texture->AsTexture2D()->ReadPixels(0, pixels.data());
    EXPECT_EQ(pixels[0], (Rgba{255, 0, 0, 255}));  // the target's own cleaner drew
    // The menu was in "Content" only while it was drawn.
    const auto content = tm::SGConvert<tm::Group>(tm::FindElementByName(Background().GetScreenshotTarget(), "Content"));
    ASSERT_EQ(content->m_Children.size(), 1u);
    EXPECT_EQ(Str(content->m_Children[0]->m_Name), "Own");
}

class ColourVideoMaterialTest : public BackgroundTest {
protected:
    ColourVideoMaterialTest() : BackgroundTest(true, cache_skin::Description("color.glsl", "", "<Color Name=\"color\"/>")) {}
};

TEST_F(ColourVideoMaterialTest, AMaterialWithoutSamplerGetsOneAppended) {
    Make();
    StartPlayer();
    ASSERT_EQ(VideoGroup()->m_Children.size(), 1u);
    const tm::Material& material = *tm::SGConvert<tm::Appearance>(VideoGroup()->m_Children[0])->m_Material;
    ASSERT_EQ(material.m_Uniforms.size(), 2u);
    EXPECT_EQ(Str(material.m_Uniforms[0].Name), "color");
    EXPECT_EQ(Str(material.m_Uniforms[1].Name), "sampler");
    EXPECT_EQ(material.m_Uniforms[1].Type, 12);
    EXPECT_EQ(material.m_Uniforms[1].Value.GetType(), tm::TypeOf<shared_ptr<tm::VideoOutputSource>>());
}

// Also names the scene through a wide string control.
class NoScreenshotTest : public BackgroundTest {
protected:
    NoScreenshotTest() : BackgroundTest(false) {
        kit.skin.folder.Write("bg_css.xml",
                              "<Scene><Group><StringControl Name=\"Background\" Value=\"Background.xml\"/></Group></Scene>");
    }
};

TEST_F(NoScreenshotTest, WithoutTheScreenshotSceneTheValueIsTheFrameworksAndReloadKeepsTheStyle) {
    Make();
    ASSERT_TRUE(Background().GetRoot());
    EXPECT_FALSE(Background().GetScreenshotTarget());
    // The framework's factory takes the text as a '$' path that nothing answers.
    EXPECT_THROW(app->CreateValue(0, "$Background:Screenshot"), tm::Exception);

    // Reload: a new scene, the current style run again, no video until the next "prepared".
    Background().SetStyle("Blue");
    StartPlayer();
    ASSERT_EQ(VideoGroup()->m_Children.size(), 1u);
    const tm::BaseSGElement* old = Background().GetRoot().get();
    LogCapture log;
    app->Reload();
    EXPECT_NE(Background().GetRoot().get(), old);
    EXPECT_EQ(StyleLines(log), (std::vector<std::string>{"Default", "Blue"}));
    EXPECT_TRUE(VideoGroup()->m_Children.empty());
    EXPECT_FALSE(app->GetMediaPlayer()->IsPlaying());  // stopped for the reload
}

TEST_F(BackgroundTest, TheStyleBehaviourHoldsItsStyleWhileItsSceneLives) {
    Make();
    kit.skin.folder.Write("Menu.xml", "<Scene><Group><BackgroundStyle Name=\"hold\" Style=\"Blue\"/></Group></Scene>");
    tm::GuiScene scene;
    ASSERT_TRUE(scene.Load("Menu.xml", app->GetLoadContext(), true));
    const auto style = tm::SGConvert<tm::Behavior>(tm::FindElementByName(scene.m_Root, "hold"));
    ASSERT_TRUE(style);
    EXPECT_EQ(Str(style->GetClassName()), "BackgroundStyle");
    tm::PredrawParams frame;
    EXPECT_FALSE(style->Update(frame));
    EXPECT_EQ(Str(Background().GetStyle()), "Blue");
    // A copy holds the same style for the same background.
    Background().SetStyle("");
    EXPECT_FALSE(tm::SGConvert<tm::Behavior>(style->Copy())->Update(frame));
    EXPECT_EQ(Str(Background().GetStyle()), "Blue");

    // The factory: its own name, an element type, and the manager among the services.
    const tm::TypeDesc* element = tm::TypeOf<tm::BaseSGElement>();
    EXPECT_TRUE(BackgroundStyle::Create(element, "BackgroundStyle", app.get()));
    EXPECT_TRUE(BackgroundStyle::Create(tm::TypeOf<tm::Behavior>(), "BackgroundStyle", app.get()));
    EXPECT_FALSE(BackgroundStyle::Create(element, "BackgroundStyles", app.get()));
    EXPECT_FALSE(BackgroundStyle::Create(tm::TypeOf<tm::SceneDataProvider>(), "BackgroundStyle", app.get()));
    EXPECT_FALSE(BackgroundStyle::Create(element, "BackgroundStyle", nullptr));
    struct NoServices : tm::IServiceProvider {
        void* GetService(const tm::TypeDesc*) override { return nullptr; }
    } none;
    EXPECT_FALSE(BackgroundStyle::Create(element, "BackgroundStyle", &none));
}

}  // namespace
}  // namespace mirel::zemo
