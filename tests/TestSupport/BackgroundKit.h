#pragma once
// The background manager's surroundings for tests: a background skin written
// over the cache skin (its style sheet names "Background.xml": a root group
// with "3DViewGroup", "Panel", a layout "Box" and styles that log "style
// <name>"; a
// screenshot scene; "video_vlc.mat"; the dummy player's picture), and a
// plug-in standing in the player plug-in: the real player data source over
// the application's services, a player stream whose answers the test gives,
// and the current channel's values:
//
//     zemo_kit::AppKit kit;
//     bg_kit::WriteBackgroundSkin(kit.skin);
//     tm::shared_ptr<zemo::ZEMO> app = kit.Make();
//     tm::shared_ptr<bg_kit::PlayerStandIn> player = bg_kit::PlayerStandIn::AddTo(*app);
//     player->stream->Ready("http://tv/42.m3u8", "lic", 30);
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/Plugin.h"
#include "ORB_ZEMO/Player/PlayerDataSource.h"
#include "ORB_ZEMO/ZEMO.h"
#include "TestSupport/CacheSkin.h"

#include <string>
#include <vector>

namespace mirel::bg_kit {

inline std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

constexpr const char* kBackgroundScene =
    "<Scene>"
    "<Group Name=\"Root\"><Group Name=\"3DViewGroup\"/><Group Name=\"Panel\"/>"
    "<Layout Name=\"Box\" Box=\"10 20 110 70\"/></Group>"
    "<Configuration Name=\"Default\"><Modify Element=\"Panel\" Variable=\"Enabled\" Value=\"1\"/>"
    "<Call Functor=\"LogInfo:style Default\"/></Configuration>"
    "<Configuration Name=\"VideoBackground\"><Modify Element=\"Panel\" Variable=\"Enabled\" Value=\"0\"/>"
    "<Call Functor=\"LogInfo:style VideoBackground\"/></Configuration>"
    "<Configuration Name=\"Blue\"><Call Functor=\"Script:Default\"/><Call Functor=\"LogInfo:style Blue\"/>"
    "</Configuration>"
    "</Scene>";

constexpr const char* kScreenshotScene =
    "<Scene><RenderTarget Name=\"Shot\"><Target ClassName=\"AbsoluteRenderSurface\" Width=\"4\" Height=\"4\" "
    "PixelFormat=\"R8G8B8A8\"/><Content><BufferCleaner Flags=\"1\" Color=\"ff0000ff\"/><Group Name=\"Content\">"
    "<Group Name=\"Own\"/></Group></Content></RenderTarget></Scene>";

// The cache skin's texture shader drawing its "sampler".
inline const std::string kVideoMaterial = cache_skin::Description("texture.glsl", "", "<Texture Name=\"sampler\"/>");

// The skin files, written before the application is made. Without
// `screenshot` there is no "ScreenShotScene.xml"; `videoMaterial` is the
// description of "video_vlc.mat".
inline void WriteBackgroundSkin(const CacheSkin& skin, bool screenshot = true,
                                const std::string& videoMaterial = kVideoMaterial) {
    skin.folder.Write("css_config.xml",
                      "<Config><Section Name=\"Initial\"><Css File=\"bg_css.xml\"/>"
                      "<Controls File=\"controls.xml\"/></Section></Config>");
    skin.folder.Write("bg_css.xml",
                      "<Scene><Group><StringIdControl Name=\"Background\" Value=\"Background.xml\"/></Group></Scene>");
    skin.folder.Write("Background.xml", kBackgroundScene);
    if (screenshot) skin.folder.Write("ScreenShotScene.xml", kScreenshotScene);
    skin.folder.Write("video_vlc.mat", videoMaterial);
    skin.WritePng("DummyPlayer.png", 2, 2, Rgba{255, 0, 0, 255});
}

// The player plug-in's stream provider as the background uses it: functor
// calls are recorded; the test fires "OnReady" and "OnError".
class StreamStandIn final : public tm::SceneDataProvider {
public:
    tm::TDesC8 GetClassName() const override { return "StreamStandIn"; }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    using tm::DataSource::GetType;

    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        return tm::MakeStaticFunctor([this, call = Str(name)] { calls.push_back(call); });
    }
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override {
        if (name == tm::TDesC8("OnReady")) return ready.CreateTrackedFuture();
        if (name == tm::TDesC8("OnError")) return failed.CreateTrackedFuture();
        return nullptr;
    }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        if (name == tm::TDesC8("StreamUrl")) value = tm::CStringA(url.c_str());
        else if (name == tm::TDesC8("LicenseServer")) value = tm::CStringA(license.c_str());
        else return false;
        return true;
    }
    bool GetInt(const tm::TDesC8& name, int32_t& value) override {
        if (name != tm::TDesC8("LatestOffset") || offset < 0) return false;
        value = offset;
        return true;
    }
    using tm::DataSource::GetInt;
    using tm::DataSource::GetStringId;

    void Ready(const std::string& streamUrl, const std::string& licenseServer, int32_t latestOffset) {
        url = streamUrl;
        license = licenseServer;
        offset = latestOffset;
        ready.Fire(tm::shared_ptr<tm::SceneDataProvider>(this));
    }
    void Fail() { failed.Fire(tm::shared_ptr<tm::SceneDataProvider>(this)); }

    std::vector<std::string> calls;
    std::string url;
    std::string license;
    int32_t offset = -1;  // below 0: not answered
    tm::EventsHolder ready;
    tm::EventsHolder failed;
};

// Stands in the player plug-in: the service and item "Player" (a real player
// data source), "PlayerStream", "IsPlayCurrentChannel" and "$CurrentChannelId".
class PlayerStandIn final : public tm::ITmPlugin {
public:
    static tm::shared_ptr<PlayerStandIn> AddTo(zemo::ZEMO& app) {
        tm::shared_ptr<PlayerStandIn> plugin(new PlayerStandIn());
        plugin->player = tm::make_shared<zemo::PlayerDataSource>(tm::shared_ptr<tm::IPermanentServiceProvider>(
            tm::FindService<tm::IPermanentServiceProvider>(&app)));
        app.AddPlugin(plugin);
        return plugin;
    }

    tm::TDesC8 GetName() override { return "PlayerStandIn"; }
    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<zemo::PlayerDataSource*>() ? player.get() : nullptr;
    }
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override {
        if (name == tm::TDesC8("PlayerStream")) return stream;
        if (name == tm::TDesC8("Player")) return player;
        return nullptr;
    }
    bool GetInt(const tm::TDesC8& name, int32_t& value) override {
        if (name != tm::TDesC8("IsPlayCurrentChannel")) return false;
        value = playingCurrent;
        return true;
    }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        if (name != tm::TDesC8("$CurrentChannelId")) return false;
        value = tm::CStringA(channel.c_str());
        return true;
    }
    using tm::DataSource::GetInt;
    using tm::DataSource::GetStringId;

    tm::shared_ptr<zemo::PlayerDataSource> player;
    tm::shared_ptr<StreamStandIn> stream{new StreamStandIn()};
    std::string channel = "42";
    int32_t playingCurrent = 0;
};

}  // namespace mirel::bg_kit
