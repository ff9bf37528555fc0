#pragma once
// zemo::BackgroundManager ("$Background"): the moving background behind the
// menus. A scene of its own, named by "$css:Background", shows the muted
// current channel or a video file; its look switches between named styles,
// each a script ("Configuration") of that scene. It also makes the
// application's one media player from the engine name and listens to it:
//
//     <Behavior ClassName="BackgroundStyle" Style="Blue"/>        <!-- a menu holds a style -->
//     <Call Functor="$Background:StartPlayDefaultChannel"/>
//
// and in code:
//
//     element = app->GetTopView("$Background:Blue");   // the scene inside a menu
//
// Menus show the scene through zemo::BackgroundController elements; within
// one drawn frame only the first one visited shows it. Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/Future.h"
#include "Engine/App/Plugin.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/UniformSource.h"
#include "Video/MediaPlayer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mirel::tm {
class Billboard;
class CyclicTimer;
class FileSystem;
class IMediaPlayer;
class RenderTarget;
class ScriptImpl;
class TripleRequestHandle;
namespace scripts {
class Script;
}  // namespace scripts
}  // namespace mirel::tm

namespace mirel::zemo {

class BackgroundController;
class PlayerDataSource;
class ZEMO;

// The video sink handed to the media player: keeps the player's video output
// and the size its pictures show at, and tells `onVideoSize` when that changed.
class MediaPlayerContext : public tm::IMediaPlayerRenderContext {
public:
    explicit MediaPlayerContext(tm::Functor onVideoSize = tm::Functor()) : m_OnVideoSize(std::move(onVideoSize)) {}
    ~MediaPlayerContext() override;
    // Main thread.
    void SetVideoOutput(const tm::shared_ptr<tm::VideoOutputSource>& output) override { m_Output = output; }
    void ResetVideoOutput() override { m_Output = nullptr; }
    void SetVideoSize(int32_t width, int32_t height) override;

    tm::shared_ptr<tm::VideoOutputSource> m_Output;
    tm::TVec2<int32_t> m_VideoSize{0, 0};  // 0 x 0 until the player tells it

private:
    tm::Functor m_OnVideoSize;
};

class BackgroundManager : public tm::ITmPlugin {
public:
    class Impl;

    // `files`: the host's second file system, kept for the background.
    BackgroundManager(ZEMO& application, const tm::shared_ptr<tm::FileSystem>& files);
    ~BackgroundManager() override;

    tm::TDesC8 GetName() override { return "BackgroundManager"; }
    // Only the key of Impl*; every other key gives null.
    void* GetService(const tm::TypeDesc* type) override;
    // The data-source face is the implementation's.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

    // One layout pass over the background scene in (0, 0, 0)-(width, height, 0),
    // then the video's picture fitted again (the render area may have changed).
    void Layout(int32_t width, int32_t height);

    const tm::shared_ptr<Impl>& GetImpl() const noexcept { return m_Impl; }

private:
    tm::shared_ptr<Impl> m_Impl;
};
TM_TYPE_NAME("class zemo::BackgroundManager", BackgroundManager)

class BackgroundManager::Impl : public tm::Referenced, public tm::IMediaPlayerListener {
public:
    Impl(ZEMO& application, BackgroundManager& manager, const tm::shared_ptr<tm::FileSystem>& files);
    ~Impl() override;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    using tm::IMediaPlayerListener::GetWeakSelfHolder;

    // ---- What the application calls ----
    // Stops a playing player, loads the scene "$css:Background" (and the
    // screenshot target of "ScreenShotScene.xml") and runs the current style.
    void ReloadScene();
    // The effective style: "Default" becomes "VideoBackground" while the
    // player plays. True when the style changed (its script ran).
    bool RefreshStyle();
    // A new controller of the current root for the style (empty: the default), set first.
    tm::shared_ptr<BackgroundController> CreateController(const tm::TDesC8& style);
    // The application's existing player becomes the background's (listened to).
    void SetMediaPlayer(const tm::shared_ptr<tm::IMediaPlayer>& player);

    // ---- Styles ----
    // Empty means the default style. False, and nothing run, for the current name.
    bool SetStyle(const tm::TDesC8& name);
    void SetDefaultStyle() { SetStyle(m_DefaultStyle); }
    // Runs the scene's script of that name, then lays the root out in its own box.
    void RunStyleScript(const tm::TDesC8& name);

    // ---- Player ----
    // A new player of the engine through the application's service proxy
    // becomes the application's; the engine is kept as "VideoPlayerEngine"
    // and the player data source re-initialised.
    void SetPlayerEngine(const tm::TDesC8& name);
    // SetPlayerEngine with the read-only setting "VideoPlayerEngine".
    void ResetPlayer();
    // The current channel, muted, unless "$StoredInt:NoBackgroundPlayer" stops playback.
    void StartPlayDefaultChannel();
    void StopDefaultChannel();
    void StopRequest() { m_CurrentChannel.pending = nullptr; }
    void StopVideo();
    // "3DViewGroup" shows the player's video on a billboard of "video_vlc.mat",
    // fitted as FitVideo says.
    void AttachVideo(const tm::shared_ptr<tm::IMediaPlayer>& player, const tm::shared_ptr<tm::BaseSGElement>& root);
    void DetachVideo(const tm::shared_ptr<tm::IMediaPlayer>& player, const tm::shared_ptr<tm::BaseSGElement>& root);
    // Before each frame: a player that plays while its video is not attached
    // gets it now. An exclusive listener (the ad player) hides "prepared" from
    // this listener, so its video would otherwise never show.
    void AttachPlayingVideo();
    // The video's billboard takes the box that shows the whole picture as large
    // as the render area allows, at the picture's own aspect (the video area,
    // 1920 x 1080 units, covers the render area; zemo::FitPicture); the whole
    // area while the player has told no size. Run when the player tells the
    // size and when the render area changes.
    void FitVideo();
    const tm::shared_ptr<tm::Billboard>& GetVideoBillboard() const noexcept { return m_VideoBillboard; }
    const tm::shared_ptr<MediaPlayerContext>& GetVideoSink() const noexcept { return m_VideoSink; }

    // ---- "$Background" ----
    tm::Functor GetFunctor(const tm::TDesC8& name);
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name);
    // "CurrentVideoFileUrl", "CurrentVideoFileName", "CurrentVideoFile".
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value);

    // ---- tm::IMediaPlayerListener (main thread, from the player's ProcessEvents) ----
    void OnPlayerPrepared(int32_t sourceType) override;
    // The default style and no video at once; the current channel again on the
    // next tick, once every listener (the player data source after this one)
    // has heard the completion.
    void OnPlayerCompletion() override;
    void OnPlayerError(ErrorType error, int32_t extra) override;
    void OnPlayerStop() override;

    const tm::shared_ptr<tm::BaseSGElement>& GetRoot() const noexcept { return m_Root; }
    const std::vector<tm::shared_ptr<tm::scripts::Script>>& GetScripts() const noexcept { return m_Scripts; }
    const tm::CStringA& GetStyle() const noexcept { return m_Style; }
    const tm::shared_ptr<tm::IMediaPlayer>& GetMediaPlayer() const noexcept { return m_MediaPlayer; }
    const tm::shared_ptr<tm::RenderTarget>& GetScreenshotTarget() const noexcept { return m_ScreenshotTarget; }
    bool HasPendingRequest() const noexcept { return bool(m_CurrentChannel.pending); }

    // Set by the application around each drawn frame.
    int32_t m_Drawing = 0;
    BackgroundController* m_ActiveController = nullptr;  // the controller that took the background this frame

private:
    // The muted current channel: its stream request while it is pending.
    struct BackCurrentChannel {
        Impl* owner = nullptr;
        tm::shared_ptr<tm::TripleRequestHandle> pending;

        void Request();
        // Main thread, from the stream provider's events.
        void OnReady(tm::shared_ptr<tm::SceneDataProvider> stream);
        void OnError(tm::shared_ptr<tm::SceneDataProvider> stream);
    };
    // A file played through the player data source; fires "OnPlayVideoFile".
    struct BackVideoFile {
        Impl* owner = nullptr;
        tm::EventsHolder onPlayVideoFile;

        void PlayVideoFile(const tm::TDesC8& file, bool flag);
    };

    void LoadBackgroundScene(tm::shared_ptr<tm::BaseSGElement>& root,
                             std::vector<tm::shared_ptr<tm::scripts::Script>>& scripts);
    PlayerDataSource* GetPlayerDataSource() const;
    void SetStyleText(const tm::CStringA& name) { SetStyle(name); }
    void SetPlayerEngineText(const tm::CStringA& name) { SetPlayerEngine(name); }
    // "<file>[:<n>]": a parenthesised file loses its brackets; n not 0 sets the flag.
    void PlayVideoFileCommand(const tm::CStringA& arguments);
    // The address the player data source's player plays; empty without one.
    tm::CStringA CurrentVideoFileUrl() const;
    void RestartAfterCompletion();

    ZEMO& m_App;
    BackgroundManager& m_Manager;
    tm::shared_ptr<tm::FileSystem> m_Files;
    std::vector<tm::shared_ptr<tm::scripts::Script>> m_Scripts;
    tm::shared_ptr<tm::BaseSGElement> m_Root;
    tm::shared_ptr<tm::ScriptImpl> m_Script;  // made with the first style run
    tm::CStringA m_Style;                     // empty: the default
    tm::CStringA m_DefaultStyle{"Default"};
    tm::shared_ptr<tm::IMediaPlayer> m_MediaPlayer;
    tm::shared_ptr<tm::RenderTarget> m_ScreenshotTarget;
    bool m_VideoAttached = false;  // AttachVideo ran since the last DetachVideo
    tm::shared_ptr<MediaPlayerContext> m_VideoSink;    // of the attached video
    tm::shared_ptr<tm::Billboard> m_VideoBillboard;   // the attached video's geometry
    BackCurrentChannel m_CurrentChannel;
    BackVideoFile m_VideoFile;
    tm::shared_ptr<tm::CyclicTimer> m_Restart;  // pending after a completion
    tm::EventsHolder m_OnPlayerCompletion;      // subscriptions accepted; nothing fires it
};
TM_TYPE_NAME("class zemo::BackgroundManager::Impl", BackgroundManager::Impl)

// Carries the background scene into a menu scene: its sub-scene is the root
// it was made with, unless another controller took the background in the
// frame being drawn. Serializes only "Name" and "Enabled".
class BackgroundController : public tm::Behavior {
public:
    BackgroundController(const tm::shared_ptr<tm::BaseSGElement>& root, const tm::TDesC8& style,
                         const tm::weak_ptr<BackgroundManager::Impl>& impl)
        : m_Root(root), m_Style(style), m_Impl(impl) {}
    BackgroundController(const BackgroundController&) = default;
    ~BackgroundController() override;

    tm::TDesC8 GetClassName() const override { return "BackgroundController"; }
    const tm::TypeDesc* GetType() const override;
    // The root is shared; the style and the weak pointer are copied.
    tm::shared_ptr<tm::BaseSGElement> Copy() override;
    tm::shared_ptr<tm::BaseSGElement> GetSubScene() override;

    tm::shared_ptr<tm::BaseSGElement> m_Root;
    tm::CStringA m_Style;
    tm::weak_ptr<BackgroundManager::Impl> m_Impl;
};
TM_TYPE_NAME("class zemo::BackgroundController", BackgroundController)

// Holds the background in one style while it is part of a live scene: every
// update sets "Style" (empty: the default style).
class BackgroundStyle : public tm::Behavior {
public:
    BackgroundStyle() = default;
    explicit BackgroundStyle(const tm::weak_ptr<BackgroundManager::Impl>& impl) : m_Impl(impl) {}
    BackgroundStyle(const BackgroundStyle&) = default;
    ~BackgroundStyle() override;

    // A new "BackgroundStyle" behaviour when the services yield the background
    // manager; null for any other name or requested type, and without a manager.
    static tm::shared_ptr<tm::Referenced> Create(const tm::TypeDesc* type, const tm::TDesC8& className,
                                                 tm::IServiceProvider* services);

    tm::TDesC8 GetClassName() const override { return "BackgroundStyle"; }
    const tm::TypeDesc* GetType() const override;
    // The element's part, then "Style" (attribute).
    void Serialize(tm::ISerializator& serializator) override;
    tm::shared_ptr<tm::BaseSGElement> Copy() override;
    // Sets the style; changes nothing in the scene it belongs to.
    bool Update(tm::PredrawParams& frame) override;

    tm::weak_ptr<BackgroundManager::Impl> m_Impl;
    tm::CStringA m_Style;
};
TM_TYPE_NAME("class zemo::BackgroundStyle", BackgroundStyle)

}  // namespace mirel::zemo
