// The volume pane in the application over its own test scene, with a
// recording audio service: the step, the first press, the hide timer, the
// mute scripts, the keys and names, the level, and the capped animation step
// of its own drawing pass on the headless GL renderer.

#include "Engine/Input/Keys.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/Renderer.h"
#include "ORB_ZEMO/Player/VolumePane.h"
#include "ORB_ZEMO/ZEMO.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Volume.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "ZEMO/ORB_ZEMO/PaneKit.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

using pane_kit::Notes;
using pane_kit::PaneApp;
using tm::shared_ptr;
using tm::TDesC8;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

const char* const kEnabled = "<Settings><VolumePaneSettings Enabled=\"1\"/></Settings>";

// The application's services without an audio service.
class NoAudio final : public tm::IServiceProvider {
public:
    explicit NoAudio(tm::IServiceProvider& application) : m_Application(application) {}
    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<tm::audio::IAudioService*>() ? nullptr : m_Application.GetService(type);
    }

private:
    tm::IServiceProvider& m_Application;
};

class VolumePaneTest : public ::testing::Test {
protected:
    VolumePaneTest() : pane(*FindPane()) {}

    VolumePane* FindPane() {
        for (const auto& plugin : env.app->GetPlugins())
            if (auto* found = dynamic_cast<VolumePane*>(plugin.get())) return found;
        return nullptr;
    }
    void Press(tm::EKeyCode key) { EXPECT_EQ(env.app->OnRepeaterKeyPress(key), tm::EventHandled) << key; }
    float Level(VolumePane& target) {
        float level = -1.0f;
        EXPECT_TRUE(target.GetReal("VolumeLevel", level));
        return level;
    }

    PaneApp env{kEnabled};
    pane_kit::RecordingAudio& audio = env.audio;
    VolumePane& pane;
};

TEST_F(VolumePaneTest, StepIsATwentiethOfTheRangeFromTwentyOne) {
    EXPECT_EQ(pane.GetStep(), 1);  // 0..20
    const struct {
        int32_t maximum;
        int32_t step;
    } rows[] = {{20, 1}, {21, 1}, {39, 1}, {40, 2}, {100, 5}};
    for (const auto& row : rows) {
        audio.maximum = row.maximum;
        EXPECT_EQ(shared_ptr<VolumePane>(new VolumePane(env.app.get()))->GetStep(), row.step) << row.maximum;
    }
    NoAudio none(*env.app);
    EXPECT_EQ(shared_ptr<VolumePane>(new VolumePane(&none))->GetStep(), 1);
}

TEST_F(VolumePaneTest, FirstPressShowsThePaneAndLaterOnesChangeTheVolume) {
    Press(tm::KeyVolumeUp);
    EXPECT_EQ(env.notes, (Notes{"ShowVolume"}));
    EXPECT_EQ(audio.volume, 10);
    EXPECT_TRUE(pane.IsShown());
    env.kit.time.Run(1990);
    Press(tm::KeyVolumeUp);
    EXPECT_EQ(audio.volume, 11);
    env.kit.time.Run(1990);  // the timer restarted with the second press
    Press(tm::KeyVolumeDown);
    EXPECT_EQ(audio.volume, 10);
    EXPECT_EQ(env.notes, (Notes{"ShowVolume", "HideMute", "HideMute"}));
    env.kit.time.Run(1990);
    EXPECT_TRUE(pane.IsShown());
    env.kit.time.Run(10);
    EXPECT_EQ(env.notes.back(), "HideVolume");
    EXPECT_FALSE(pane.IsShown());
    env.kit.time.Run(5000);
    EXPECT_EQ(std::count(env.notes.begin(), env.notes.end(), "HideVolume"), 1);
}

// The pane is drawn after the menus' frames: every change it makes asks for a
// frame, or a still screen would never show it; what a script enables is laid out.
TEST_F(VolumePaneTest, ShowingAndHidingAskForAFrameAndLayOutWhatTheyEnable) {
    uint32_t seen = tm::GetPictureRevision();
    Press(tm::KeyVolumeUp);
    EXPECT_NE(tm::GetPictureRevision(), seen);
    auto* mark = dynamic_cast<tm::Volume*>(tm::FindElementByName(pane.GetRoot(), "Mark").get());
    ASSERT_NE(mark, nullptr);
    EXPECT_FLOAT_EQ(mark->LocalBox.min.x, 20.0f);
    EXPECT_FLOAT_EQ(mark->LocalBox.min.y, 30.0f);
    EXPECT_FLOAT_EQ(mark->LocalBox.max.x, 60.0f);
    EXPECT_FLOAT_EQ(mark->LocalBox.max.y, 50.0f);
    seen = tm::GetPictureRevision();
    env.kit.time.Run(2000);
    ASSERT_EQ(env.notes.back(), "HideVolume");
    EXPECT_NE(tm::GetPictureRevision(), seen);
    seen = tm::GetPictureRevision();
    Press(tm::KeyMute);
    EXPECT_NE(tm::GetPictureRevision(), seen);
}

TEST_F(VolumePaneTest, TheEndsOfTheRange) {
    audio.volume = 1;
    Press(tm::KeyVolumeDown);
    env.notes.clear();
    Press(tm::KeyVolumeDown);
    Press(tm::KeyVolumeDown);  // stays at the minimum
    EXPECT_EQ(audio.volume, 0);
    EXPECT_EQ(env.notes, (Notes{"ShowMute", "ShowMute"}));
    Press(tm::KeyVolumeUp);
    EXPECT_EQ(env.notes.back(), "HideMute");
    audio.volume = 20;
    Press(tm::KeyVolumeUp);
    EXPECT_EQ(audio.volume, 20);
}

TEST_F(VolumePaneTest, MuteAndTheFirstPressWhileMuted) {
    audio.muted = true;
    Press(tm::KeyVolumeUp);
    EXPECT_EQ(env.notes, (Notes{"ShowVolume", "HideMute"}));
    EXPECT_EQ(audio.calls, (Notes{"MuteOff", "SetVolume:11"}));

    env.notes.clear();
    LogCapture log;
    Press(tm::KeyMute);
    EXPECT_TRUE(audio.muted);
    EXPECT_EQ(env.notes, (Notes{"ShowMute", "ShowVolume"}));
    EXPECT_TRUE(log.Contains("I: VolumePane::ProcessMute"));
    // Mute while muted: mute off, "HideMute", "ShowVolume"; the next press is a first one.
    env.notes.clear();
    Press(tm::KeyMute);
    EXPECT_FALSE(audio.muted);
    EXPECT_EQ(env.notes, (Notes{"HideMute", "ShowVolume"}));
    EXPECT_FALSE(pane.IsShown());
    Press(tm::KeyVolumeUp);
    EXPECT_EQ(audio.volume, 11);  // unchanged by this first press
    env.kit.time.Run(2000);
    EXPECT_EQ(env.notes.back(), "HideVolume");
    // A load while muted shows the mute mark.
    audio.muted = true;
    env.notes.clear();
    pane.Load();
    EXPECT_EQ(env.notes, (Notes{"ShowMute"}));
}

TEST_F(VolumePaneTest, KeysAreConsumedWithoutAnAudioService) {
    NoAudio none(*env.app);
    const shared_ptr<VolumePane> alone(new VolumePane(&none));
    for (tm::EKeyCode key : {tm::KeyVolumeUp, tm::KeyVolumeDown, tm::KeyMute})
        EXPECT_EQ(alone->OnKeyPress(key), tm::EventHandled) << key;
    EXPECT_EQ(alone->OnKeyPress(tm::KeyUp), tm::EventNotHandled);
    EXPECT_EQ(alone->OnKeyDown(tm::KeyVolumeUp), tm::EventNotHandled);
    float level = 0.0f;
    EXPECT_FALSE(alone->GetReal("VolumeLevel", level));
    EXPECT_TRUE(audio.calls.empty());
    EXPECT_TRUE(env.notes.empty());
}

TEST_F(VolumePaneTest, LevelNamesAndFunctors) {
    const struct {
        int32_t minimum, maximum, volume;
        bool muted;
        float level;
    } rows[] = {
        {0, 20, 5, false, 0.25f},
        {0, 20, 5, true, 0.0f},
        {10, 30, 15, false, 0.25f},  // the minimum is taken off
        {7, 7, 7, false, 0.0f},      // an empty range
    };
    for (const auto& row : rows) {
        audio.minimum = row.minimum;
        audio.maximum = row.maximum;
        audio.volume = row.volume;
        audio.muted = row.muted;
        EXPECT_FLOAT_EQ(Level(pane), row.level) << row.minimum << ".." << row.maximum;
    }
    audio.minimum = 0;
    audio.maximum = 20;
    audio.muted = false;
    // Reached through the application by the skin's names.
    const shared_ptr<tm::SceneDataProvider> source = env.app->GetItem("VolumeDataSource");
    ASSERT_TRUE(source);
    float level = -1.0f;
    ASSERT_TRUE(source->GetReal("VolumeLevel", level));
    EXPECT_FLOAT_EQ(level, 7.0f / 20.0f);
    env.app->GetFunctor("$Volume:Up")();
    env.app->GetFunctor("$Volume:Up")();
    EXPECT_EQ(audio.volume, 8);
    env.app->GetFunctor("$Volume:Mute")();
    EXPECT_TRUE(audio.muted);
    EXPECT_FALSE(pane.GetFunctor("$Volume"));
    EXPECT_FALSE(pane.GetFunctor("Volume:Up"));
}

TEST_F(VolumePaneTest, RenderAdvancesTheSceneByAtMostATenthOfASecond) {
    ASSERT_TRUE(pane.GetRoot());
    auto* animator = dynamic_cast<tm::Animator*>(tm::FindElementByName(pane.GetRoot(), "BarFade").get());
    ASSERT_NE(animator, nullptr);
    ASSERT_FALSE(animator->m_Variables.empty());
    const tm::AnimaControl& control = *animator->m_Variables.front()->m_Tracks.front()->m_AnimaControl;
    // One pane pass per drawn frame, as the application runs it.
    tm::Renderer& renderer = *env.kit.skin.renderer;
    auto frame = [&] {
        renderer.BeginFrame(tm::TBox2D<int32_t>({0, 0}, {64, 64}));
        pane.Render();
        renderer.EndFrame(false);
    };
    frame();  // the first frame has no step
    EXPECT_FLOAT_EQ(control.Time, 0.0f);
    env.kit.time.Advance(5000);
    frame();
    EXPECT_FLOAT_EQ(control.Time, 0.1f);
    env.kit.time.Advance(50);
    frame();
    EXPECT_FLOAT_EQ(control.Time, 0.15f);
    EXPECT_FLOAT_EQ(tm::FindElementByName(pane.GetRoot(), "Bar")->m_Enabled, 0.015f);
}

}  // namespace
}  // namespace mirel::zemo
