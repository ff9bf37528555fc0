#pragma once
// zemo::VolumePane: the remote's volume and mute keys with an on-screen
// indicator. It changes the program's volume through the audio service and
// drives its own scene, "VolumePane.xml", drawn after every frame, only by
// the scene's scripts "ShowVolume", "HideVolume", "ShowMute" and "HideMute".
// The first volume key press only shows the pane (and unmutes); later ones
// within 2 s change the volume by a step of 1/20 of the range.
//
//     tm::shared_ptr<zemo::VolumePane> pane(new zemo::VolumePane(application));
//     pane->Load();
//     pane->OnKeyPress(tm::KeyVolumeUp);   // "ShowVolume"; "HideVolume" 2 s after the last key
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/App/Plugin.h"
#include "Engine/App/ScreenLayer.h"
#include "Engine/Input/Keys.h"
#include "Engine/Scene/GuiScene.h"

#include <cstdint>

namespace mirel::tm {
class CyclicTimer;
class IGuiApplication;
class ScriptImpl;
namespace audio {
class IAudioService;
}  // namespace audio
}  // namespace mirel::tm

namespace mirel::zemo {

class VolumePane final : public tm::ITmPlugin, public tm::IScreenLayer, public tm::IKeyable {
public:
    static constexpr int32_t kDisplayTimeMs = 2000;
    static constexpr float kMaxAnimationStep = 0.1f;

    // `application` answers tm::IGuiApplication, the audio service (whose
    // range sets the step now) and the permanent services; it outlives the pane.
    explicit VolumePane(tm::IServiceProvider* application);
    ~VolumePane() override;

    using tm::ITmPlugin::GetWeakSelfHolder;

    tm::TDesC8 GetName() override { return "VolumePane"; }
    // The screen-layer and key faces; nothing else.
    void* GetService(const tm::TypeDesc* type) override;

    // "$Volume:Up", "$Volume:Down", "$Volume:Mute", whole names.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "VolumeDataSource": a provider over this pane, held weakly.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "VolumeLevel": 0 while muted, else the volume's place in the range
    // (0 for an empty range); not found without an audio service.
    bool GetReal(const tm::TDesC8& name, float& value) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetItem;
    using tm::DataSource::GetReal;

    // One step up or down; see the header comment for the first press.
    void ChangeVolume(bool up);
    // Toggles mute and shows the pane; the next volume key counts as a first press.
    void ProcessMute();
    // The scene's script of that name; a missing one does nothing.
    void RunScript(const tm::TDesC8& name);

    // ---- tm::IScreenLayer ----
    // Advances the scene's animations by the time since the last call (at
    // most 0.1 s) and draws it.
    void Render() override;
    // Loads "VolumePane.xml"; runs "ShowMute" when the sound is muted.
    void Load() override;
    void Layout(int32_t width, int32_t height) override;

    // ---- tm::IKeyable: VolumeUp, VolumeDown and Mute presses are consumed ----
    tm::EEventResult OnKeyDown(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnKeyPress(tm::EKeyCode key) override;
    tm::EEventResult OnKeyUp(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnChar(char16_t) override { return tm::EventNotHandled; }
    tm::EEventResult OnLongTapStart() override { return tm::EventNotHandled; }
    tm::EEventResult OnLongTapEnd() override { return tm::EventNotHandled; }
    void OnLongTapCancel() override {}
    tm::EEventResult OnRepeaterKeyUp(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnRepeaterKeyDown(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnRepeaterKeyPress(tm::EKeyCode) override { return tm::EventNotHandled; }
    void OnRepeatBegin() override {}
    void OnRepeatEnd() override {}

    const tm::shared_ptr<tm::BaseSGElement>& GetRoot() const { return m_Scene.m_Root; }
    int32_t GetStep() const { return m_Step; }
    bool IsShown() const { return m_Shown; }

private:
    tm::IGuiApplication* Application() const;
    tm::audio::IAudioService* Audio() const;
    void RestartHideTimer();
    // Main thread, from the hide timer.
    void OnHideTimer();

    tm::IServiceProvider* m_Application;
    tm::GuiScene m_Scene;
    tm::shared_ptr<tm::CyclicTimer> m_HideTimer;
    int32_t m_Step = 1;
    bool m_Shown = false;
    uint32_t m_LastRenderTick = 0;  // 0: no frame drawn yet
    uint64_t m_LastFingerprint = 0;  // what the pane showed at its last render
    int32_t m_Width = 0, m_Height = 0;  // the logical screen of the last layout
    // Made on first use over the loaded scene; a new scene makes a new one.
    tm::shared_ptr<tm::ScriptImpl> m_Script;
};
TM_TYPE_NAME("class zemo::VolumePane", VolumePane)

}  // namespace mirel::zemo
