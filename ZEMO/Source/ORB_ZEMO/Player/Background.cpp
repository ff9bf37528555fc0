/*
 * Runs the scene behind the menus and the player whose video it shows. The manager passes its
 * data-source calls to Impl, which holds the loaded root, the scene's scripts, the current style
 * name and the player. A style request ends in a script run over the root, followed by a layout
 * pass. Player notifications attach or detach a billboard in the scene's video group, and a size
 * change refits it. Channel and file playback go through PlayerDataSource, while menu elements
 * reach the same Impl by weak pointer, either to show the root or to hold a style.
 */
#include "ORB_ZEMO/Player/Background.h"

#include "Core/CyclicTimer.h"
#include "Core/Logger.h"
#include "Core/Paths.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "Core/Variant.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Script/ScriptImpl.h"
#include "FIO/VFS.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/Material.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/PictureFit.h"
#include "ORB_ZEMO/Player/PlayerDataSource.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/Url.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Volume.h"

namespace mirel::zemo {

namespace {

// AttachVideo and DetachVideo clear all children of this group, so anything a skin puts inside it
// is lost with the first video.
const tm::TDesC8 kVideoGroup("3DViewGroup");
// The video's area in the background scene's units; it covers the render area.
const tm::TVec2<float> kVideoArea{1920.0f, 1080.0f};

tm::shared_ptr<tm::Group> FindVideoGroup(const tm::shared_ptr<tm::BaseSGElement>& root) {
    return root ? tm::SGConvert<tm::Group>(tm::FindElementByName(root, kVideoGroup)) : nullptr;
}

// Does nothing for a null root, so callers need no check of their own when the skin has no
// background scene.
void LayOut(const tm::shared_ptr<tm::BaseSGElement>& root, const tm::TBox3D<float>& area, int32_t depth) {
    if (!root) return;
    tm::LayouterVisitor layouter(area, depth);
    root->Accept(layouter);
}

}  // namespace

// The data source in front of the application's while the background scene
// loads: "Script:<style>" runs that style's script.
class LocalBgDataProvider : public tm::DataSource {
public:
    explicit LocalBgDataProvider(const tm::weak_ptr<BackgroundManager::Impl>& impl) : m_Impl(impl) {}

    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        const tm::SplitResult parts = tm::Split(name, ':');
        // Equal lengths mean that no colon was found. "Script:Blue" splits into "Script" and
        // "Blue" and is taken; a bare "Script" is left to the next data source. "Script:" passes
        // with an empty style, which RunStyleScript ignores.
        if (parts.head != tm::TDesC8("Script") || parts.head.Length() == name.Length()) return tm::Functor();
        // Bound to the implementation: the functor outlives this provider.
        return tm::MakeWeakMemberFunctor(m_Impl, &BackgroundManager::Impl::RunStyleScript, tm::CStringA(parts.tail));
    }

private:
    tm::weak_ptr<BackgroundManager::Impl> m_Impl;
};

MediaPlayerContext::~MediaPlayerContext() = default;

// The size is stored before the call because the callback, FitVideo, reads it back from this
// object. A context made without a functor just keeps the size.
void MediaPlayerContext::SetVideoSize(int32_t width, int32_t height) {
    m_VideoSize = {width, height};
    if (m_OnVideoSize) m_OnVideoSize();
}

// ---- BackgroundManager ----

BackgroundManager::BackgroundManager(ZEMO& application, const tm::shared_ptr<tm::FileSystem>& files)
    : m_Impl(new Impl(application, *this, files)) {
    m_DataSourceName = "$Background";
}

BackgroundManager::~BackgroundManager() = default;

// The pointer handed out carries no ownership; m_Impl keeps that.
void* BackgroundManager::GetService(const tm::TypeDesc* type) {
    return type == tm::TypeOf<Impl*>() ? m_Impl.get() : nullptr;
}

tm::Functor BackgroundManager::GetFunctor(const tm::TDesC8& name) { return m_Impl->GetFunctor(name); }

tm::shared_ptr<tm::Future> BackgroundManager::GetEvent(const tm::TDesC8& name) { return m_Impl->GetEvent(name); }

bool BackgroundManager::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    return m_Impl->GetStringId(name, value);
}

// Answers the same names as GetStringId, widened from UTF-8; on failure `value` is left as it was.
bool BackgroundManager::GetString(const tm::TDesC8& name, tm::CString& value) {
    tm::CStringA text;
    if (!m_Impl->GetStringId(name, text)) return false;
    value = tm::CString::FromUtf8(text);
    return true;
}

void BackgroundManager::Layout(int32_t width, int32_t height) {
    LayOut(m_Impl->GetRoot(), tm::TBox3D<float>({0, 0, 0}, {float(width), float(height), 0}), 0);
    // Called as the render area changes: the picture keeps its aspect in it.
    m_Impl->FitVideo();
}

// ---- Impl: scene and styles ----

BackgroundManager::Impl::Impl(ZEMO& application, BackgroundManager& manager,
                              const tm::shared_ptr<tm::FileSystem>& files)
    : m_App(application), m_Manager(manager), m_Files(files) {
    // The two helpers use `owner` without a null check, so it must be set before any request or
    // file is played. They are members, so the plain pointer cannot outlive its target.
    m_CurrentChannel.owner = this;
    m_VideoFile.owner = this;
}

BackgroundManager::Impl::~Impl() {
    // The application shares this player, which can therefore live on after the background; the
    // listener is taken off so that it is not left registered.
    if (m_MediaPlayer)
        m_MediaPlayer->RemoveListener(tm::weak_ptr<tm::IMediaPlayerListener>(static_cast<tm::IMediaPlayerListener*>(this)));
}

// Hands its results back through the parameters, which stay untouched when the skin names no
// scene; ReloadScene passes empty ones and so ends up with no root and no scripts.
void BackgroundManager::Impl::LoadBackgroundScene(tm::shared_ptr<tm::BaseSGElement>& root,
                                                  std::vector<tm::shared_ptr<tm::scripts::Script>>& scripts) {
    tm::SceneLoadContext context = m_App.GetLoadContext();
    // The file name as a narrow string control of the style sheet, else a wide one.
    tm::CStringA name;
    tm::CString wide;
    if (!m_App.FindStringId("$css:Background", name) && m_App.FindString("$css:Background", wide))
        name = tm::CStringA::FromWide(wide);
    // Both sources are locals reached through weak pointers, so they have to stay in scope until
    // the last Load below. The context is a copy: redirecting its sources affects the loads in
    // this function and not the application's own.
    LocalBgDataProvider local{tm::weak_ptr<Impl>(this)};
    tm::PairDataSources sources(tm::weak_ptr<tm::DataSource>(&local), context.Sources);
    context.Sources = tm::weak_ptr<tm::DataSource>(&sources);

    if (name.IsEmpty()) {
        // A skin without a background scene draws the menus alone.
        TMLOG(tm::LogInfo, "BackgroundManager: the skin names no background scene");
    } else {
        tm::GuiScene scene;
        scene.Load(name, context, true);
        root = scene.m_Root;
        scripts = scene.m_Configurations;
    }

    // The screenshot scene is optional. Root and scripts are already filled in here, so leaving
    // early costs the background nothing.
    static const tm::TDesC8 kScreenshotScene("ScreenShotScene.xml");
    if (!context.Files || !context.Files->Exists(kScreenshotScene)) return;
    tm::GuiScene screenshot;
    if (screenshot.Load(kScreenshotScene, context, true) && screenshot.m_Root)
        m_ScreenshotTarget = tm::SGConvert<tm::RenderTarget>(screenshot.m_Root);
}

// The new scene is built in locals, so m_Root and m_Scripts keep the old one during the load. The
// style is then run directly instead of through SetStyle, which would find the name unchanged,
// return false and leave the fresh scene unstyled.
void BackgroundManager::Impl::ReloadScene() {
    if (m_MediaPlayer && m_MediaPlayer->IsPlaying()) m_MediaPlayer->Stop();
    tm::shared_ptr<tm::BaseSGElement> root;
    std::vector<tm::shared_ptr<tm::scripts::Script>> scripts;
    LoadBackgroundScene(root, scripts);
    m_Scripts = std::move(scripts);
    m_Root = std::move(root);
    // The video comes back with the player's next "prepared".
    RunStyleScript(m_Style.IsEmpty() ? m_DefaultStyle : m_Style);
}

void BackgroundManager::Impl::RunStyleScript(const tm::TDesC8& requested) {
    if (requested.IsEmpty()) return;
    const tm::CStringA name(requested);  // the script may change the style text it views
    // The script runner is made on the first run and reused by later ones, also after a reload;
    // the scripts are passed in with each run.
    if (!m_Script) {
        tm::shared_ptr<tm::IPermanentServiceProvider> services(tm::FindService<tm::IPermanentServiceProvider>(&m_App));
        m_Script = tm::shared_ptr<tm::ScriptImpl>(new tm::ScriptImpl(nullptr, services));
    }
    // A second reference keeps the runner alive until RunScript returns, whatever the script's own
    // calls bring about.
    const tm::shared_ptr<tm::ScriptImpl> script = m_Script;
    script->RunScript(m_Scripts, name);
    // A relayout that keeps the boxes the last layout gave.
    auto* volume = dynamic_cast<tm::Volume*>(m_Root.get());
    // A root that is not a Volume has no box to keep and is laid out in a default one.
    LayOut(m_Root, volume ? volume->LocalBox : tm::TBox3D<float>(), 1);
}

// At the start m_Style is empty, so a first SetStyle("") turns into "Default", differs, runs the
// script and returns true; the same call again returns false. This early return matters because
// BackgroundStyle calls here on every update, and without it the script would run each time.
bool BackgroundManager::Impl::SetStyle(const tm::TDesC8& name) {
    const tm::CStringA style = name.IsEmpty() ? m_DefaultStyle : tm::CStringA(name);
    if (style == m_Style) return false;
    // Stored before the script runs: a script that requests its own style again finds it current
    // and returns instead of recursing.
    m_Style = style;
    RunStyleScript(style);
    return true;
}

bool BackgroundManager::Impl::RefreshStyle() {
    tm::CStringA style = m_Style.IsEmpty() ? m_DefaultStyle : m_Style;
    // Only "Default" is replaced; "Blue" stays "Blue" during playback. The swap goes one way: once
    // "VideoBackground" is current this method keeps it, and the way back is another SetStyle or
    // SetDefaultStyle, as after a completion or an error.
    if (style == tm::TDesC8("Default") && m_MediaPlayer && m_MediaPlayer->IsPlaying()) style = "VideoBackground";
    return SetStyle(style);
}

// The controller keeps the root of this moment. After a ReloadScene it still holds the old one, so
// menus need a new controller to show the new scene.
tm::shared_ptr<BackgroundController> BackgroundManager::Impl::CreateController(const tm::TDesC8& style) {
    SetStyle(style);
    return tm::shared_ptr<BackgroundController>(new BackgroundController(m_Root, style, tm::weak_ptr<Impl>(this)));
}

// ---- Impl: the player ----

void BackgroundManager::Impl::SetMediaPlayer(const tm::shared_ptr<tm::IMediaPlayer>& player) {
    // Removal comes before adding, so passing the player already in use leaves one registration,
    // not two. Null just stops listening.
    const tm::weak_ptr<tm::IMediaPlayerListener> self(static_cast<tm::IMediaPlayerListener*>(this));
    if (m_MediaPlayer) m_MediaPlayer->RemoveListener(self);
    m_MediaPlayer = player;
    if (m_MediaPlayer) m_MediaPlayer->AddListener(self);
}

void BackgroundManager::Impl::SetPlayerEngine(const tm::TDesC8& requested) {
    const tm::CStringA engine(requested);  // may view the setting replaced below
    // The old player's late events must not reach the new one's scene.
    SetMediaPlayer(nullptr);
    m_App.SetMediaPlayer(nullptr);
    // The application's permanent provider forwards through a weak pointer.
    tm::shared_ptr<tm::IPermanentServiceProvider> services(tm::FindService<tm::IPermanentServiceProvider>(&m_App));
    tm::shared_ptr<tm::IMediaPlayer> player = tm::CreateMediaPlayer(engine, services.get());
    // With no player for the engine name, both the background and the application stay without
    // one, and the stored engine setting keeps its former value.
    if (!player) return;
    SetMediaPlayer(player);
    m_App.SetMediaPlayer(player);
    if (m_App.GetSettings()) m_App.GetSettings()->VideoPlayerEngine = engine;
    // Comes last, so that the player item is re-initialised when the new player and the engine
    // setting are already in place.
    tm::CallProviderFunctor(m_App.FindItem("Player"), "Reinit");
}

void BackgroundManager::Impl::ResetPlayer() {
    SetPlayerEngine(m_App.GetSettings() ? m_App.GetSettings()->VideoPlayerEngine.Des() : tm::TDesC8());
}

PlayerDataSource* BackgroundManager::Impl::GetPlayerDataSource() const {
    return tm::FindService<PlayerDataSource>(&m_App);
}

void BackgroundManager::Impl::StartPlayDefaultChannel() {
    PlayerDataSource* player = GetPlayerDataSource();
    if (!player) return;
    int32_t noBackground = 0;
    // A missing entry counts as 0 and lets the background play; a stored value other than 0 stops
    // playback instead.
    if (m_App.FindInt("$StoredInt:NoBackgroundPlayer", noBackground) && noBackground != 0) {
        player->Stop();
        return;
    }
    // Muted before the channel is requested, because a stream that is ready at once starts playing
    // inside the request.
    if (player->GetMediaPlayer()) player->GetMediaPlayer()->SetMute(true);
    int32_t playing = 0;
    // When the question has no answer the channel counts as not playing and is requested; an
    // answer other than 0 leaves the running stream alone.
    if (!m_App.FindInt("IsPlayCurrentChannel", playing)) playing = 0;
    if (playing == 0) m_CurrentChannel.Request();
}

void BackgroundManager::Impl::StopDefaultChannel() {
    // The handle holds the request's two subscriptions; it is given up before the stream is
    // cleared and the player stopped.
    m_CurrentChannel.pending = nullptr;
    tm::CallProviderFunctor(m_App.FindItem("PlayerStream"), "Clear");
    if (PlayerDataSource* player = GetPlayerDataSource()) player->Stop();
}

void BackgroundManager::Impl::StopVideo() {
    StopDefaultChannel();
    if (PlayerDataSource* player = GetPlayerDataSource()) player->Stop();
}

// Ends what is running first, the stream's request and then playback, and only then subscribes and
// asks for the current channel. Every early return below therefore leaves the player stopped and
// nothing new pending.
void BackgroundManager::Impl::BackCurrentChannel::Request() {
    ZEMO& app = owner->m_App;
    const tm::shared_ptr<tm::SceneDataProvider> stream = app.FindItem("PlayerStream");
    tm::CallProviderFunctor(stream, "StopRequest");
    if (PlayerDataSource* player = owner->GetPlayerDataSource()) player->Stop();
    using Handler = tm::ProviderFunction;
    tm::shared_ptr<tm::Future> ready = tm::SubscribeEvent(
        stream.get(), tm::MakeMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(this, &BackCurrentChannel::OnReady),
        "OnReady");
    tm::shared_ptr<tm::Future> failed = tm::SubscribeEvent(
        stream.get(), Handler(tm::MakeMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(this, &BackCurrentChannel::OnError)),
        "OnError");
    tm::CStringA id;
    // The test of the two subscriptions also guards `stream`, which is dereferenced right after
    // it. On return the local futures go, and their subscriptions with them.
    if (!ready || !failed || !app.FindStringId("$CurrentChannelId", id) || id.IsEmpty()) return;
    // A channel id of "42" gives the functor name "Request:channels:42".
    const tm::Functor request = stream->FindFunctor(tm::CStringA("Request:channels:") + id);
    if (!request) return;
    // Kept before the call: a stream that is ready at once answers inside it.
    pending = tm::MakeTripleRequestHandle(stream, ready, failed);
    request();
}

void BackgroundManager::Impl::BackCurrentChannel::OnReady(tm::shared_ptr<tm::SceneDataProvider> stream) {
    // The request is over whatever follows, so HasPendingRequest is already false when playback
    // starts. The parameter holds its own reference to the stream, which is still read after the
    // handle has gone.
    pending = nullptr;
    PlayerDataSource* player = owner->GetPlayerDataSource();
    if (!player || !stream) return;
    tm::CStringA url, license;
    int32_t offset = 0;
    // All three values are needed: if the address, the licence server or the offset is missing,
    // nothing is played and the style stays as it is.
    if (stream->FindStringId("StreamUrl", url) && stream->FindStringId("LicenseServer", license) &&
        stream->FindInt("LatestOffset", offset))
        player->PlayStreamByUrl(url, license, offset, false);
}

// A failed request is not repeated here; the background falls back to the default style.
void BackgroundManager::Impl::BackCurrentChannel::OnError(tm::shared_ptr<tm::SceneDataProvider>) {
    pending = nullptr;
    owner->SetDefaultStyle();
}

// Subscribers of "OnPlayVideoFile" are told after the file has gone to the player data source, and
// hear nothing when there is none. A file is played with no licence server and from offset 0.
void BackgroundManager::Impl::BackVideoFile::PlayVideoFile(const tm::TDesC8& file, bool flag) {
    PlayerDataSource* player = owner->GetPlayerDataSource();
    if (!player) {
        TMLOG(tm::LogError, "Player not exists");
        return;
    }
    // File addresses may carry signed tokens: no query value reaches the log.
    TMLOG(tm::LogInfo, "Video file: ", tm::tm_private::MaskUrlSecrets(file, false, true));
    player->PlayStreamByUrl(file, tm::TDesC8(), 0, flag);
    onPlayVideoFile.Fire(nullptr);
}

void BackgroundManager::Impl::AttachVideo(const tm::shared_ptr<tm::IMediaPlayer>& player,
                                          const tm::shared_ptr<tm::BaseSGElement>& root) {
    if (!player) return;
    // Set before the group is looked up, so a scene without one also counts as attached; otherwise
    // AttachPlayingVideo would repeat the whole attempt before each frame.
    m_VideoAttached = true;
    m_VideoSink = nullptr;
    m_VideoBillboard = nullptr;
    player->SetVideoSink(nullptr);
    const tm::shared_ptr<tm::Group> group = FindVideoGroup(root);
    if (!group) return;
    // Emptied so that a repeated "prepared" replaces the billboard instead of stacking a second
    // one on it.
    group->m_Children.clear();
    tm::shared_ptr<MediaPlayerContext> context(
        new MediaPlayerContext(tm::MakeWeakMemberFunctor(tm::weak_ptr<Impl>(this), &Impl::FitVideo)));
    player->SetVideoSink(context);
    // The output has to arrive during SetVideoSink. A player that supplies none by then gets no
    // billboard, and the group stays empty.
    if (!context->m_Output) return;
    tm::shared_ptr<tm::Billboard> billboard(new tm::Billboard());
    billboard->m_ImageAlign = 0;
    // Sink and billboard are both set before FitVideo, which reads them. A size told earlier,
    // inside SetVideoSink, found no billboard to fit but was kept in the context, and this call
    // picks it up.
    m_VideoSink = context;
    m_VideoBillboard = billboard;
    FitVideo();
    tm::shared_ptr<tm::Appearance> appearance(new tm::Appearance());
    appearance->m_Geo = billboard;
    if (const tm::shared_ptr<tm::IMaterialCache> materials = m_App.GetMaterialCache())
        appearance->m_Material = materials->GetMaterial("video_vlc.mat");
    if (appearance->m_Material) appearance->m_Material->SetUniform("sampler", tm::variant(context->m_Output));
    group->AddChild(appearance);
}

// Clearing the flag lets AttachPlayingVideo attach again if the player is still playing. The group
// is emptied even when there is no player.
void BackgroundManager::Impl::DetachVideo(const tm::shared_ptr<tm::IMediaPlayer>& player,
                                          const tm::shared_ptr<tm::BaseSGElement>& root) {
    m_VideoAttached = false;
    m_VideoSink = nullptr;
    m_VideoBillboard = nullptr;
    if (player) player->SetVideoSink(nullptr);
    if (const tm::shared_ptr<tm::Group> group = FindVideoGroup(root)) group->m_Children.clear();
}

// The viewport in pixels is needed because the units are stretched over it. In a 1440 x 1080 pixel
// area a 16:9 picture can be 1440 x 810 pixels; as 1920 units span the width and 1080 the height,
// its box measures 1920 x 810 units. Returns at once while no video is attached.
void BackgroundManager::Impl::FitVideo() {
    if (!m_VideoBillboard) return;
    tm::TVec2<int32_t> area{0, 0};
    if (const tm::shared_ptr<tm::Renderer> renderer = m_App.GetRenderer()) {
        const tm::Renderer::ViewportRecord viewport = renderer->GetViewportRecord();
        area = {viewport.PixelWidth, viewport.PixelHeight};
    }
    const tm::TVec2<int32_t> picture = m_VideoSink ? m_VideoSink->m_VideoSize : tm::TVec2<int32_t>{0, 0};
    const tm::TBox2D<float> box = FitPicture(area, kVideoArea, picture);
    m_VideoBillboard->m_Box = tm::TBox3D<float>({box.min.x, box.min.y, 0}, {box.max.x, box.max.y, 0});
}

void BackgroundManager::Impl::AttachPlayingVideo() {
    if (!m_VideoAttached && m_MediaPlayer && m_MediaPlayer->IsPlaying()) AttachVideo(m_MediaPlayer, m_Root);
}

// Attaches even when a video is attached already, so each prepared stream gets a new sink and
// billboard.
void BackgroundManager::Impl::OnPlayerPrepared(int32_t) { AttachVideo(m_MediaPlayer, m_Root); }

void BackgroundManager::Impl::OnPlayerCompletion() {
    SetDefaultStyle();
    DetachVideo(m_MediaPlayer, m_Root);
    // Asked now, "IsPlayCurrentChannel" would still see the ended stream playing.
    const tm::shared_ptr<tm::ITimerManager> timers = m_App.GetTimerManager();
    // Without timers the restart happens inside the notification, rather than not at all.
    if (!timers) {
        StartPlayDefaultChannel();
        return;
    }
    // The functor is weak, so a tick that comes after the background has gone calls nothing. A
    // second completion before the tick replaces the pending timer.
    m_Restart = timers->AddTimer(tm::MakeWeakMemberFunctor(tm::weak_ptr<Impl>(this), &Impl::RestartAfterCompletion), 0);
}

void BackgroundManager::Impl::RestartAfterCompletion() {
    // Released before the restart, so the member holds a timer only between a completion and its
    // tick.
    m_Restart = nullptr;
    StartPlayDefaultChannel();
}

// Only the style changes here; sink and billboard stay until another notification detaches or
// replaces them.
void BackgroundManager::Impl::OnPlayerError(ErrorType, int32_t) { SetDefaultStyle(); }

void BackgroundManager::Impl::OnPlayerStop() { DetachVideo(m_MediaPlayer, m_Root); }

// ---- Impl: "$Background" ----

tm::Functor BackgroundManager::Impl::GetFunctor(const tm::TDesC8& name) {
    using Method = void (Impl::*)();
    // These commands take no argument and must match the whole name: "StopVideo:1" fits no row and
    // ends as an empty functor.
    static const struct {
        const char* name;
        Method method;
    } kWhole[] = {
        {"StartPlayDefaultChannel", &Impl::StartPlayDefaultChannel},
        {"StopDefaultChannel", &Impl::StopDefaultChannel},
        {"StopRequest", &Impl::StopRequest},
        {"StopVideo", &Impl::StopVideo},
        {"SetDefaultStyle", &Impl::SetDefaultStyle},
        {"ResetPlayer", &Impl::ResetPlayer},
    };
    for (const auto& row : kWhole)
        if (name == tm::TDesC8(row.name)) return tm::MakeMemberFunctor(this, row.method);

    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head == tm::TDesC8("SetPlayerEngine"))
        return tm::MakeMemberFunctor(this, &Impl::SetPlayerEngineText, tm::CStringA(parts.tail));
    // The argument is copied into the functor because `parts` only views the caller's name.
    // "SetStyle:" carries an empty text and so selects the default style.
    if (parts.head == tm::TDesC8("SetStyle")) return tm::MakeMemberFunctor(this, &Impl::SetStyleText, tm::CStringA(parts.tail));
    if (parts.head == tm::TDesC8("PlayVideoFile"))
        return tm::MakeWeakMemberFunctor(tm::weak_ptr<Impl>(this), &Impl::PlayVideoFileCommand, tm::CStringA(parts.tail));
    return tm::Functor();
}

void BackgroundManager::Impl::PlayVideoFileCommand(const tm::CStringA& arguments) {
    const tm::SplitResult parts = tm::Split(arguments, ':');
    tm::TDesC8 file = parts.head;
    // "(clip.mp4)" has 10 characters, so Mid(1, 8) leaves "clip.mp4". The length test keeps a lone
    // "(" from matching as both brackets; "()" becomes an empty name.
    if (file.Length() > 1 && file[0] == '(' && file[file.Length() - 1] == ')') file = file.Mid(1, file.Length() - 2);
    m_VideoFile.PlayVideoFile(file, tm::ParseInt(parts.tail) != 0);
}

tm::shared_ptr<tm::Future> BackgroundManager::Impl::GetEvent(const tm::TDesC8& name) {
    if (name == tm::TDesC8("OnPlayVideoFile")) return m_VideoFile.onPlayVideoFile.CreateTrackedFuture();
    if (name == tm::TDesC8("OnPlayerCompletion")) return m_OnPlayerCompletion.CreateTrackedFuture();
    return nullptr;
}

// Asks the player data source's player, not m_MediaPlayer, and each link of the chain may be null.
// The address is returned as a copy, independent of the source.
tm::CStringA BackgroundManager::Impl::CurrentVideoFileUrl() const {
    PlayerDataSource* player = GetPlayerDataSource();
    const tm::shared_ptr<tm::IMediaPlayer> media = player ? player->GetMediaPlayer() : nullptr;
    const tm::shared_ptr<tm::MediaPlayerDataProvider> source = media ? media->GetSource() : nullptr;
    return source ? source->url : tm::CStringA();
}

bool BackgroundManager::Impl::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name == tm::TDesC8("CurrentVideoFileUrl")) {
        value = CurrentVideoFileUrl();
    } else if (name == tm::TDesC8("CurrentVideoFileName")) {
        value = tm::CStringA(tm::GetFileNameWithoutExtension(CurrentVideoFileUrl()));
    } else if (name == tm::TDesC8("CurrentVideoFile")) {
        const tm::CStringA url = CurrentVideoFileUrl();
        tm::TDesC8 file = url;
        static const tm::TDesC8 kScheme("file://");
        while (file.Length() >= kScheme.Length() && file.StartsWith(kScheme)) file = file.Mid(kScheme.Length());
        value = tm::CStringA(file);
    } else {
        return false;
    }
    return true;
}

// ---- BackgroundController ----

BackgroundController::~BackgroundController() = default;

const tm::TypeDesc* BackgroundController::GetType() const { return tm::TypeOf<BackgroundController>(); }

// A copy shares the root but counts as a different controller when GetSubScene decides who shows
// it.
tm::shared_ptr<tm::BaseSGElement> BackgroundController::Copy() {
    return tm::shared_ptr<tm::BaseSGElement>(new BackgroundController(*this));
}

// While a frame is drawn, the first controller asked records itself and gets the root; it gets it
// again if asked twice, and any other gets null. Outside drawing, or once Impl has gone, the root
// is returned without a claim. The record is not cleared here, so it has to be reset between
// frames. It is compared and never dereferenced in this method.
tm::shared_ptr<tm::BaseSGElement> BackgroundController::GetSubScene() {
    if (BackgroundManager::Impl* impl = m_Impl.get(); impl && impl->m_Drawing) {
        if (impl->m_ActiveController && impl->m_ActiveController != this) return nullptr;
        impl->m_ActiveController = this;
    }
    return m_Root;
}

// ---- BackgroundStyle ----

BackgroundStyle::~BackgroundStyle() = default;

tm::shared_ptr<tm::Referenced> BackgroundStyle::Create(const tm::TypeDesc* type, const tm::TDesC8& className,
                                                       tm::IServiceProvider* services) {
    if (className != tm::TDesC8("BackgroundStyle") || !services) return nullptr;
    // The element can be requested either as a general scene element or as a behaviour, so both
    // type keys are accepted.
    if (type != tm::TypeOf<tm::BaseSGElement>() && type != tm::TypeOf<tm::Behavior>()) return nullptr;
    auto* manager = tm::FindService<BackgroundManager>(services);
    if (!manager) return nullptr;
    // The weak pointer keeps a menu's style element from holding the background alive.
    return tm::shared_ptr<tm::Referenced>(new BackgroundStyle(tm::weak_ptr<BackgroundManager::Impl>(manager->GetImpl())));
}

const tm::TypeDesc* BackgroundStyle::GetType() const { return tm::TypeOf<BackgroundStyle>(); }

void BackgroundStyle::Serialize(tm::ISerializator& serializator) {
    tm::Behavior::Serialize(serializator);
    serializator.Process(tm::MakeMember("Style", m_Style, tm::MemberFlags::Attribute));
}

tm::shared_ptr<tm::BaseSGElement> BackgroundStyle::Copy() {
    return tm::shared_ptr<tm::BaseSGElement>(new BackgroundStyle(*this));
}

// Cheap while the style is unchanged, as SetStyle returns early. Two live elements with different
// styles would undo each other and run both scripts on every update, so a scene should have one
// active at a time.
bool BackgroundStyle::Update(tm::PredrawParams&) {
    if (BackgroundManager::Impl* impl = m_Impl.get()) impl->SetStyle(m_Style);
    return false;
}

}  // namespace mirel::zemo
