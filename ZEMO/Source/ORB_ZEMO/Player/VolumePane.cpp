/*
 * Turns volume and mute commands, whether from keys or from named functors, into audio service
 * calls and scripts of the pane's own scene. Both routes meet in ChangeVolume and ProcessMute,
 * which restart the hide timer and set the shown flag that decides what the next volume command
 * does. Each script run is followed by a layout at the last known size and a request for a new
 * frame. Render advances the animations, and asks for further frames while the picture still
 * changes. Load has to come before scripts, layout or drawing have an effect; the volume itself
 * changes without a scene.
 */
#include "ORB_ZEMO/Player/VolumePane.h"

#include "Core/CyclicTimer.h"
#include "Core/Tick.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Script/ScriptImpl.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/Predrawer.h"
#include "Graphics/Renderer.h"
#include "ORB_ZEMO/ZEMOLog.h"
#include "Video/AudioService.h"

#include <algorithm>

namespace mirel::zemo {

VolumePane::VolumePane(tm::IServiceProvider* application) : m_Application(application) {
    if (tm::audio::IAudioService* audio = Audio()) {
        const int32_t maximum = audio->GetMaxVolume();
        // Integer division: a maximum of 100 gives a step of 5, one of 39 gives 1. Below 20 the
        // quotient would be 0 and the keys would do nothing, so small maxima keep the default of
        // 1.
        if (maximum >= 21) m_Step = maximum / 20;
    }
}

VolumePane::~VolumePane() = default;

void* VolumePane::GetService(const tm::TypeDesc* type) {
    // The cast matters because the result is a bare void pointer: with several bases, each
    // interface may lie at its own offset in the object, and the caller can't adjust it
    // afterwards.
    if (type == tm::TypeOf<tm::IScreenLayer*>()) return static_cast<tm::IScreenLayer*>(this);
    if (type == tm::TypeOf<tm::IKeyable*>()) return static_cast<tm::IKeyable*>(this);
    return nullptr;
}

tm::IGuiApplication* VolumePane::Application() const {
    return tm::FindService<tm::IGuiApplication>(m_Application);
}

tm::audio::IAudioService* VolumePane::Audio() const {
    return tm::FindService<tm::audio::IAudioService>(m_Application);
}

// ---- Names ----

tm::Functor VolumePane::GetFunctor(const tm::TDesC8& name) {
    // Bound weakly, so a functor the skin keeps doesn't keep the pane alive.
    const tm::weak_ptr<VolumePane> self(this);
    if (name == tm::TDesC8("$Volume:Up")) return tm::MakeWeakMemberFunctor(self, &VolumePane::ChangeVolume, true);
    if (name == tm::TDesC8("$Volume:Down")) return tm::MakeWeakMemberFunctor(self, &VolumePane::ChangeVolume, false);
    if (name == tm::TDesC8("$Volume:Mute")) return tm::MakeWeakMemberFunctor(self, &VolumePane::ProcessMute);
    return nullptr;
}

tm::shared_ptr<tm::SceneDataProvider> VolumePane::GetItem(const tm::TDesC8& name) {
    if (name != tm::TDesC8("VolumeDataSource")) return nullptr;
    return tm::shared_ptr<tm::SceneDataProvider>(
        new tm::ProxyProvider<tm::weak_ptr<tm::DataSource>>(tm::weak_ptr<tm::DataSource>(static_cast<tm::DataSource*>(this))));
}

bool VolumePane::GetReal(const tm::TDesC8& name, float& value) {
    if (name != tm::TDesC8("VolumeLevel")) return false;
    tm::audio::IAudioService* audio = Audio();
    if (!audio) return false;
    const int32_t minimum = audio->GetMinVolume();
    const int32_t range = audio->GetMaxVolume() - minimum;
    // The range test also prevents a division by zero. With limits 10 and 60, a volume of 30 gives
    // 20 / 50 = 0.4.
    value = audio->IsMute() || range == 0 ? 0.0f : float(audio->GetVolume() - minimum) / float(range);
    return true;
}

// ---- Keys and actions ----

tm::EEventResult VolumePane::OnKeyPress(tm::EKeyCode key) {
    switch (key) {
        case tm::KeyVolumeUp: ChangeVolume(true); return tm::EventHandled;
        case tm::KeyVolumeDown: ChangeVolume(false); return tm::EventHandled;
        case tm::KeyMute: ProcessMute(); return tm::EventHandled;
        default: return tm::EventNotHandled;
    }
}

void VolumePane::RestartHideTimer() {
    // Cleared first, so that no old timer stays held when there is no application or timer manager
    // to supply a new one.
    m_HideTimer = nullptr;
    tm::IGuiApplication* application = Application();
    if (const tm::shared_ptr<tm::ITimerManager> timers = application ? application->GetTimerManager() : nullptr)
        m_HideTimer = timers->AddTimer(tm::MakeWeakMemberFunctor(this, &VolumePane::OnHideTimer), kDisplayTimeMs);
}

void VolumePane::OnHideTimer() {
    RunScript("HideVolume");
    // From here the next volume key counts as a first press again.
    m_Shown = false;
    m_HideTimer = nullptr;
}

void VolumePane::ChangeVolume(bool up) {
    tm::audio::IAudioService* audio = Audio();
    if (!audio) return;
    // Comes before the early return below, so the press that only shows the pane also starts the
    // display time.
    RestartHideTimer();
    if (!m_Shown) {
        RunScript("ShowVolume");
        m_Shown = true;
        // With sound on, the first press ends here. While muted it goes on: it unmutes and also
        // moves the volume by one step.
        if (!audio->IsMute()) return;
        audio->MuteOff();
    }
    // The sum may leave the range and is clamped before use: 98 with a step of 5 and a maximum of
    // 100 gives 103, then 100.
    int32_t volume = audio->GetVolume() + (up ? m_Step : -m_Step);
    if (volume > audio->GetMaxVolume())
        volume = audio->GetMaxVolume();
    else if (volume < audio->GetMinVolume())
        volume = audio->GetMinVolume();
    audio->SetVolume(volume);
    // Reads the volume back from the service instead of trusting the requested value. The mute
    // sign also appears at the minimum volume, without the service being muted.
    RunScript(audio->GetVolume() == audio->GetMinVolume() ? "ShowMute" : "HideMute");
}

void VolumePane::ProcessMute() {
    ZEMO_LOG(tm::LogInfo, "zemo::VolumePane::ProcessMute", "VolumePane::ProcessMute");
    tm::audio::IAudioService* audio = Audio();
    if (!audio) return;
    if (audio->IsMute()) {
        audio->MuteOff();
        RunScript("HideMute");
    } else {
        audio->MuteOn();
        RunScript("ShowMute");
    }
    RestartHideTimer();
    RunScript("ShowVolume");
    // The pane is visible now, yet the flag is cleared so that the next volume key shows it again,
    // and unmutes if needed, before plain steps resume. The hide timer doesn't look at the flag
    // and still hides the pane.
    m_Shown = false;
}

void VolumePane::RunScript(const tm::TDesC8& name) {
    if (!m_Scene.m_Root) return;
    if (!m_Script) {
        auto* services = tm::FindService<tm::IPermanentServiceProvider>(m_Application);
        m_Script = tm::make_shared<tm::ScriptImpl>(m_Scene.m_Root, tm::share(services));
    }
    m_Script->RunScript(m_Scene.m_Configurations, name);
    // The layout pass skips what is disabled: a part the script enables is laid out now.
    Layout(m_Width, m_Height);
    // The pane is drawn after the menus' frames: a still screen draws none unless asked.
    tm::MarkPictureChanged();
}

// ---- Screen layer ----

void VolumePane::Load() {
    tm::IGuiApplication* application = Application();
    if (!application) return;
    m_Scene.Load("VolumePane.xml", application->GetLoadContext(), true);
    // The old script object was built over the previous root; dropping it makes RunScript build
    // one for the new scene.
    m_Script = nullptr;
    tm::audio::IAudioService* audio = Audio();
    if (m_Scene.m_Root && audio && audio->IsMute()) RunScript("ShowMute");
}

void VolumePane::Layout(int32_t width, int32_t height) {
    // Kept even without a scene, because RunScript lays out again at this size.
    m_Width = width;
    m_Height = height;
    if (!m_Scene.m_Root) return;
    tm::LayouterVisitor layouter(tm::TBox3D<float>({0.0f, 0.0f, 0.0f}, {float(width), float(height), 0.0f}), 0);
    m_Scene.m_Root->Accept(layouter);
}

void VolumePane::Render() {
    if (!m_Scene.m_Root) return;
    const uint32_t now = tm::GetTickCount();
    // Unsigned subtraction stays right when the tick counter wraps. The first frame advances by 0;
    // after a pause of 3 s the cap below turns 3.0 into 0.1, so animations don't jump.
    float step = m_LastRenderTick != 0 ? float(uint32_t(now - m_LastRenderTick)) * 0.001f : 0.0f;
    step = std::min(step, kMaxAnimationStep);
    m_LastRenderTick = now;

    tm::IGuiApplication* application = Application();
    const tm::shared_ptr<tm::Renderer> renderer = application ? application->GetRenderer() : nullptr;
    tm::PredrawParams frame;
    frame.TimeStep = step;
    frame.FrameId = renderer ? renderer->GetFrame() : 0;
    tm::PredrawerVisitor predrawer;
    // Runs before the renderer check, so animations keep advancing even when nothing can be drawn.
    predrawer.Process(*m_Scene.m_Root, frame, nullptr);
    // The pane is drawn after the menus' frames only: while it moves, those frames go on.
    const uint64_t fingerprint = predrawer.Fingerprint.Value();
    if (predrawer.ChangedAnimators > 0 || fingerprint != m_LastFingerprint) tm::MarkPictureChanged();
    m_LastFingerprint = fingerprint;
    if (!renderer) return;

    // Our drawer culls to the area it is given: the logical screen.
    const tm::Renderer::ViewportRecord viewport = renderer->GetViewportRecord();
    tm::DrawerVisitor drawer(renderer.get());
    tm::Camera* camera = predrawer.FirstCamera.get();
    drawer.Draw(m_Scene.m_Root.get(), viewport.LogicalWidth, viewport.LogicalHeight, camera,
                camera ? &predrawer.CameraWorld : nullptr, nullptr, 1.0f);
}

}  // namespace mirel::zemo
