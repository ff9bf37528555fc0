#pragma once
// The application over the test skin (ZEMOSkin) with the panes' own scenes
// ("NotificationPane.xml", "VolumePane.xml", "NoticeMenu.xml",
// "PlainMenu.xml"), a plug-in added before Init that notes the functors the
// scenes call ("Note:<what>", "feedback:<what>") and offers a recording audio
// service, a settable wall clock, and the process-wide key-alias map put back
// after each test:
//
//     pane_kit::PaneApp env("<Settings><VolumePaneSettings Enabled=\"1\"/></Settings>");
//     env.PushMenu("NoticeMenu.xml");
//     env.app->OnRepeaterKeyPress(tm::KeyVolumeUp);
//     EXPECT_EQ(env.notes, (Notes{"ShowVolume"}));
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Engine/App/Plugin.h"
#include "Engine/Input/KeyAliases.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuStack.h"
#include "TestSupport/ZEMOAppKit.h"
#include "Video/AudioService.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirel::pane_kit {

using Notes = std::vector<std::string>;
using zemo_kit::Text;

// An audio service that keeps what it is told, in any range.
class RecordingAudio final : public tm::audio::IAudioService {
public:
    bool ApplyVolume() override { return true; }
    void SetVolume(int32_t level) override {
        volume = level;
        calls.push_back("SetVolume:" + std::to_string(level));
    }
    int32_t GetVolume() override { return volume; }
    int32_t GetMaxVolume() override { return maximum; }
    int32_t GetMinVolume() override { return minimum; }
    void MuteOn() override {
        muted = true;
        calls.push_back("MuteOn");
    }
    void MuteOff() override {
        muted = false;
        calls.push_back("MuteOff");
    }
    bool IsMute() override { return muted; }

    int32_t volume = 10;
    int32_t minimum = 0;
    int32_t maximum = 20;
    bool muted = false;
    Notes calls;
};

// Notes "<what>" for "Note:<what>" and "feedback:<what>" calls; offers the
// audio service while `offerAudio` is set.
class NotePlugin final : public tm::ITmPlugin {
public:
    NotePlugin(Notes& notes, RecordingAudio& audio) : m_Notes(notes), m_Audio(audio) {}

    tm::TDesC8 GetName() override { return "NotePlugin"; }
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::audio::IAudioService*>() && offerAudio)
            return static_cast<tm::audio::IAudioService*>(&m_Audio);
        return nullptr;
    }
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        const std::string text = Text(name);
        for (const std::string prefix : {"Note:", "feedback:"})
            if (text.rfind(prefix, 0) == 0) {
                Notes* notes = &m_Notes;
                const std::string what = text.substr(prefix.size());
                return tm::MakeStaticFunctor([notes, what] { notes->push_back(what); });
            }
        return nullptr;
    }
    using tm::DataSource::GetFunctor;

    bool offerAudio = true;

private:
    Notes& m_Notes;
    RecordingAudio& m_Audio;
};

// Puts the process-wide key-alias map back as it was.
class KeyAliasGuard {
public:
    KeyAliasGuard() : m_Saved(tm::GetKeycodeAliasMap()) {}
    ~KeyAliasGuard() { tm::GetKeycodeAliasMap() = m_Saved; }
    KeyAliasGuard(const KeyAliasGuard&) = delete;
    KeyAliasGuard& operator=(const KeyAliasGuard&) = delete;

private:
    tm::KeycodeAliasMap m_Saved;
};

// A wall clock the test sets; the host's comes back afterwards.
class WallClock {
public:
    explicit WallClock(int64_t start) {
        s_Now = start;
        tm::SetWallClock(&Now);
    }
    ~WallClock() { tm::SetWallClock(nullptr); }
    WallClock(const WallClock&) = delete;
    WallClock& operator=(const WallClock&) = delete;

    static int64_t Now() { return s_Now; }
    void Set(int64_t now) { s_Now = now; }

private:
    static inline int64_t s_Now = 0;
};

// The initialised application with the note plug-in; menus are pushed on its stack.
struct PaneApp {
    explicit PaneApp(const std::string& readOnly = zemo_kit::kDefaultRO) : kit(readOnly) {
        app = kit.Make();
        plugin = tm::shared_ptr<NotePlugin>(new NotePlugin(notes, audio));
        app->AddPlugin(plugin);
        if (!app->Init()) throw std::runtime_error("ZEMO::Init failed");
        notes.clear();
    }
    ~PaneApp() {
        if (app && app->GetMenuStack()) app->GetMenuStack()->CloseAll();
    }

    // A menu over that scene, pushed on the application's stack.
    tm::shared_ptr<tm::Menu> PushMenu(const char* scene) {
        tm::shared_ptr<tm::Menu> menu(new tm::Menu(scene));
        app->PushMenu(menu, nullptr);
        return menu;
    }

    KeyAliasGuard aliases;
    zemo_kit::AppKit kit;
    RecordingAudio audio;
    Notes notes;
    tm::shared_ptr<NotePlugin> plugin;
    tm::shared_ptr<zemo::ZEMO> app;
};

}  // namespace mirel::pane_kit
