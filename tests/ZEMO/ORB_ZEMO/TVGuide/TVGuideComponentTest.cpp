// The TV-guide grid's component in a menu on the real menu stack: how it
// joins the menu, the keys it always takes, focus reaching the grid and its
// tiles, and the grid functions the menu's scripts call by name.

#include "Engine/Templates/Generator.h"
#include "ORB_ZEMO/TVGuide/TVGuideComponent.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "TestSupport/LogCapture.h"
#include "ZEMO/ORB_ZEMO/TVGuideMenuKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::UtcTime;
using zemo::ZEMOTVGuideCtrlComponent;

class TVGuideComponentTest : public TVGuideMenuFixture {
protected:
    void SetUp() override {
        TVGuideMenuFixture::SetUp();
        cap = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        cap.reset();
        TVGuideMenuFixture::TearDown();
    }
    tm::shared_ptr<ZEMOTVGuideCtrlComponent> Component() const {
        return Grid() ? Grid()->GetComponent() : nullptr;
    }
    tm::shared_ptr<zemo::TVGuideFocusable> Focusable() const {
        return Component() ? Component()->GetFocusableObject() : nullptr;
    }
    void Call(const std::string& name) {
        tm::Functor functor = Component()->GetFunctor(tm::TDesC8(name.c_str()));
        ASSERT_TRUE(functor) << name;
        functor();
    }

    std::unique_ptr<LogCapture> cap;
};

TEST_F(TVGuideComponentTest, JoinsTheMenuWithAOneFocusableMapAndTakesTheFocus) {
    const auto guide = OpenGuide("((channel_id:ch1))");
    ASSERT_TRUE(Component());
    const auto& components = guide->GetComponents();
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components.front(), tm::shared_ptr<tm::Component>(Component()));
    EXPECT_EQ(guide->FindComponent("TvGuideControl"), tm::shared_ptr<tm::Component>(Component()));
    EXPECT_FALSE(Component()->FindComponent("Other"));
    ASSERT_EQ(Component()->GetCloudMap()->GetSize(), 1);
    EXPECT_EQ(Component()->GetCloudMap()->GetEntries()[0], tm::shared_ptr<tm::Focusable>(Focusable()));
    EXPECT_EQ(Component()->OnBorder(Focusable(), tm::FocusRight), 0);
    // The menu focuses the grid: the focused flag is set.
    EXPECT_EQ(guide->GetFocused(), tm::shared_ptr<tm::Focusable>(Focusable()));
    EXPECT_TRUE(Grid()->IsFocused());
    // A rebuild replaces the focusable.
    const tm::shared_ptr<zemo::TVGuideFocusable> first = Focusable();
    Component()->SetOverviewMode(tm::OverviewRequest());
    EXPECT_NE(Focusable(), first);
    EXPECT_EQ(Component()->GetCloudMap()->GetSize(), 1);
}

TEST_F(TVGuideComponentTest, FocusOnAndOffReachTheGridAndTheFocusedTile) {
    OpenGuide("((channel_id:ch2))");
    Frames(1);  // the rows and their tiles
    app->journal.clear();
    Focusable()->OnFocusOff();
    EXPECT_FALSE(Grid()->IsFocused());
    EXPECT_EQ(app->journal, std::vector<std::string>{"tile:OnFocusOff"});
    app->journal.clear();
    Focusable()->OnFocusOn();
    EXPECT_TRUE(Grid()->IsFocused());
    EXPECT_EQ(app->journal, std::vector<std::string>{"tile:OnFocusOn"});
    // Enter presses the focused programme.
    app->journal.clear();
    EXPECT_EQ(Focusable()->OnKeyPress(tm::KeyEnter), tm::EventHandled);
    EXPECT_EQ(app->journal, std::vector<std::string>{"tile:OnPressDown"});
}

TEST_F(TVGuideComponentTest, InfoRunsTheFocusedProgrammesInfoScriptWithItsData) {
    const auto guide = OpenGuide("((channel_id:ch2))");
    Frames(1);
    app->journal.clear();
    // The menu hands Info to the focused grid on the key's release; the
    // script reads the focused programme (channel, start, end, title).
    EXPECT_EQ(guide->OnKeyUp(tm::KeyInfo), tm::EventHandled);
    // Now is 12:30 in the 12:00 programme.
    const std::string hour12 = std::to_string(kDay0 + 12 * kHour), hour13 = std::to_string(kDay0 + 13 * kHour);
    ASSERT_EQ(app->journal.size(), 1u);
    EXPECT_EQ(app->journal.front().rfind("tile:OnInfo:ch2:" + hour12 + ":" + hour13 + ":", 0), 0u)
        << app->journal.front();
    // Down moves to the next channel: Info acts on its programme.
    Focusable()->OnKeyPress(tm::KeyDown);
    app->journal.clear();
    Focusable()->OnInfo();
    ASSERT_EQ(app->journal.size(), 1u);
    EXPECT_EQ(app->journal.front().rfind("tile:OnInfo:ch7:" + hour12 + ":", 0), 0u) << app->journal.front();
    // The tile's data answers only while its script runs: Enter's script
    // sees the menu's names as before.
    app->journal.clear();
    Focusable()->OnKeyPress(tm::KeyEnter);
    EXPECT_EQ(app->journal, std::vector<std::string>{"tile:OnPressDown"});
    // Without channels nothing runs.
    model->Channels.clear();
    model->NotifyListeners();
    app->journal.clear();
    Focusable()->OnInfo();
    EXPECT_TRUE(app->journal.empty());
}

// Info right after Right or Left, while the window still scrolls towards the
// newly focused programme (0.2 s), acts on that programme, not on the one the
// window's time still lies in.
TEST_F(TVGuideComponentTest, InfoDuringAMoveActsOnTheNewlyFocusedProgramme) {
    OpenGuide("((channel_id:ch2))");
    Frames(1);
    struct Step {
        tm::EKeyCode key;
        int frames;  // of 0.05 s between the key and Info
        int64_t start, end;
    };
    // Now is 12:30 in the 12:00 programme; Left comes back to it at now.
    const Step steps[] = {{tm::KeyRight, 0, kDay0 + 13 * kHour, kDay0 + 14 * kHour},
                          {tm::KeyRight, 2, kDay0 + 14 * kHour, kDay0 + 15 * kHour},
                          {tm::KeyLeft, 1, kDay0 + 13 * kHour, kDay0 + 14 * kHour},
                          {tm::KeyLeft, 0, kDay0 + 12 * kHour, kDay0 + 13 * kHour}};
    for (const Step& step : steps) {
        Focusable()->OnKeyPress(step.key);
        Frames(step.frames);
        app->journal.clear();
        Focusable()->OnInfo();
        const std::string expected =
            "tile:OnInfo:ch2:" + std::to_string(step.start) + ":" + std::to_string(step.end) + ":";
        ASSERT_EQ(app->journal.size(), 1u) << expected;
        EXPECT_EQ(app->journal.front().rfind(expected, 0), 0u) << app->journal.front();
        Frames(6);
    }
}

TEST_F(TVGuideComponentTest, TheGuideKeysAreAlwaysHandledOtherKeysPassOn) {
    const tm::EKeyCode guideKeys[] = {tm::KeyEnter, tm::KeyUp,        tm::KeyDown,       tm::KeyLeft,
                                      tm::KeyRight, tm::KeyMoveNext, tm::KeyMovePrev};
    const tm::EKeyCode otherKeys[] = {tm::KeyBack, tm::EKeyCode(0xFF20), tm::EKeyCode('5')};

    OpenGuide("((channel_id:ch1))");
    Frames(1);
    // Down and Up move the focused channel; MoveNext scrolls by ScrollLen.
    EXPECT_EQ(Focusable()->OnKeyPress(tm::KeyDown), tm::EventHandled);
    EXPECT_EQ(CurrentChannel(), "ch2");
    EXPECT_EQ(Focusable()->OnKeyPress(tm::KeyUp), tm::EventHandled);
    EXPECT_EQ(CurrentChannel(), "ch1");
    Frames(6);
    const UtcTime before = Grid()->GetCurrentTime();
    EXPECT_EQ(Focusable()->OnKeyPress(tm::KeyMoveNext), tm::EventHandled);
    EXPECT_EQ(Grid()->GetTargetTime(), before + 60);
    Frames(4);
    EXPECT_EQ(Focusable()->OnKeyPress(tm::KeyMovePrev), tm::EventHandled);
    EXPECT_EQ(Grid()->GetTargetTime(), before);
    for (const tm::EKeyCode key : otherKeys) EXPECT_EQ(Focusable()->OnKeyPress(key), tm::EventNotHandled) << key;
    EXPECT_EQ(Focusable()->OnKeyDown(tm::KeyDown), tm::EventNotHandled);
    EXPECT_EQ(Focusable()->OnKeyUp(tm::KeyDown), tm::EventNotHandled);

    // No channels: the keys are still taken, nothing moves.
    model->Channels.clear();
    model->NotifyListeners();
    ASSERT_FALSE(Grid()->GetCurrentChannel());
    for (const tm::EKeyCode key : guideKeys) EXPECT_EQ(Focusable()->OnKeyPress(key), tm::EventHandled) << key;
    for (const tm::EKeyCode key : otherKeys) EXPECT_EQ(Focusable()->OnKeyPress(key), tm::EventNotHandled) << key;

    // The grid gone: the same.
    const tm::shared_ptr<zemo::TVGuideFocusable> orphan = Focusable();
    stack->CloseAll();
    app->ConstructAndRunMenu("Plain.xml", nullptr);
    EXPECT_FALSE(orphan->IsFocusable());
    for (const tm::EKeyCode key : guideKeys) EXPECT_EQ(orphan->OnKeyPress(key), tm::EventHandled) << key;
    EXPECT_EQ(orphan->OnKeyPress(tm::KeyBack), tm::EventNotHandled);
    orphan->OnFocusOn();
}

TEST_F(TVGuideComponentTest, RightToLeftSwapsLeftAndRight) {
    // Now is 12:30 in the 12:00 programme: Right goes to 13:00, Left back by
    // MaxScrollLen to 11:30 (the 11:00 programme began too long before).
    struct Row {
        int32_t layoutFlags;
        tm::EKeyCode key;
        int64_t target;
    };
    const Row rows[] = {{0, tm::KeyRight, kDay0 + 13 * kHour}, {0, tm::KeyLeft, kDay0 + 11 * kHour + 1800},
                        {1, tm::KeyRight, kDay0 + 11 * kHour + 1800}, {1, tm::KeyLeft, kDay0 + 13 * kHour}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.layoutFlags) + ":" + std::to_string(row.key));
        app->SetLayoutFlags(row.layoutFlags);
        OpenGuide("((channel_id:ch1))");
        Frames(1);
        ASSERT_EQ(Grid()->IsRightToLeft(), row.layoutFlags == 1);
        EXPECT_EQ(Focusable()->OnKeyPress(row.key), tm::EventHandled);
        EXPECT_EQ(Grid()->GetTargetTime(), UtcTime(row.target));
    }
}

TEST_F(TVGuideComponentTest, ChannelFunctionsMoveWithOrWithoutAnimation) {
    OpenGuide("((channel_id:ch1))");
    Frames(6);
    Call("SetCurrentChannel:ch7");
    EXPECT_EQ(CurrentChannel(), "ch7");
    EXPECT_FALSE(Grid()->GetAnimator()->m_Variables.size() > 1 &&
                 Grid()->GetAnimator()->m_Variables.back()->m_Name == tm::TDesC8("RowOffset"));

    // Down to ch2 (the focus line runs to row 1), then ch2 again: a RowOffset
    // animation of zero distance and no row change.
    Call("SetCurrentChannel:ch1");
    Focusable()->OnKeyPress(tm::KeyDown);
    Frames(6);
    ASSERT_EQ(CurrentChannel(), "ch2");
    Grid()->GetAnimator()->m_Variables.clear();
    const float offset = Grid()->m_RowOffset;
    EXPECT_EQ(offset, 50.0f);
    Call("SetCurrentChannelAndAnimate:ch2");
    EXPECT_EQ(CurrentChannel(), "ch2");
    EXPECT_EQ(Grid()->GetTopRow(), 1);
    const tm::shared_ptr<tm::IAnimatedVariable>* rowOffset = nullptr;
    for (const auto& variable : Grid()->GetAnimator()->m_Variables)
        if (variable->m_Name == tm::TDesC8("RowOffset")) rowOffset = &variable;
    ASSERT_TRUE(rowOffset);
    auto* track = dynamic_cast<tm::AnimaTrack<float>*>((*rowOffset)->m_Tracks.front().get());
    ASSERT_TRUE(track && track->m_Keys && track->m_Keys->m_Keys.size() == 2u);
    EXPECT_EQ(track->m_Keys->m_Keys[0].Value, offset);
    EXPECT_EQ(track->m_Keys->m_Keys[1].Value, offset);

    // Another channel animates there.
    Call("SetCurrentChannelAndAnimate:ch1");
    EXPECT_EQ(CurrentChannel(), "ch1");
}

TEST_F(TVGuideComponentTest, TimeAndCastFunctions) {
    OpenGuide("((channel_id:ch1))");
    Frames(1);
    // An ISO time jumps there.
    Call("SetCurrentTime:2024-03-01T20:00:00Z");
    EXPECT_EQ(Grid()->GetTargetTime(), UtcTime(kDay0 + 20 * kHour));
    Frames(6);
    EXPECT_EQ(Grid()->GetCurrentTime(), UtcTime(kDay0 + 20 * kHour));
    tm::CStringA time;
    ASSERT_TRUE(Component()->GetStringId("Time", time));
    EXPECT_EQ(time, UtcTime(kDay0 + 20 * kHour).ToCStringA());
    EXPECT_EQ(Component()->GetItem("CurrentChannel"), Grid()->GetCurrentChannel());

    // A programme the EPG already holds moves the focus time to its start.
    Call("SetCurrentCast:h15");
    EXPECT_EQ(Grid()->GetTargetTime(), UtcTime(kDay0 + 15 * kHour));
    EXPECT_EQ(Grid()->GetCurrentTime(), UtcTime(kDay0 + 15 * kHour));
    // One it does not yet hold changes nothing.
    Call("SetCurrentCast:unknown");
    EXPECT_EQ(Grid()->GetTargetTime(), UtcTime(kDay0 + 15 * kHour));
    // A name that is none of the functions gives no functor.
    EXPECT_FALSE(Component()->GetFunctor("SetCurrentDay:1"));
}

// An animator on a float with one control per track.
tm::shared_ptr<tm::Animator> TwoTrackAnimator(const char* name, const tm::shared_ptr<tm::BaseSGElement>& target) {
    tm::shared_ptr<tm::Animator> animator = tm::Animator::Create();
    animator->m_Name = name;
    for (int v = 0; v < 2; ++v) {
        auto variable = animator->AddVariable<float>(target, "Enabled");
        for (int t = 0; t < 2; ++t) {
            tm::shared_ptr<tm::AnimaTrack<float>> track(new tm::AnimaTrack<float>(tm::AnimaControl::Create()));
            track->m_AnimaControl->PlayRate = 0.5f;
            track->m_AnimaControl->Time = 0.1f;
            track->m_AnimaControl->TimeEnd = 0.7f;
            variable->AddTrack(track);
        }
    }
    return animator;
}

TEST_F(TVGuideComponentTest, AnimatorFunctionsTouchOnlyTheFirstTrackOfExactlyNamedAnimators) {
    OpenGuide("((channel_id:ch1))");
    const tm::shared_ptr<tm::BaseSGElement> target = Grid()->m_Generator->m_Target.lock();
    ASSERT_TRUE(target);
    auto& group = dynamic_cast<tm::Group&>(*target);
    const auto intro = TwoTrackAnimator("Intro", target);
    const auto other = TwoTrackAnimator("Intro2", target);
    group.AddChild(intro);
    group.AddChild(other);
    const auto control = [](const tm::shared_ptr<tm::Animator>& animator, int v, int t) {
        return animator->m_Variables[size_t(v)]->m_Tracks[size_t(t)]->m_AnimaControl;
    };
    struct Row {
        const char* function;
        float rate;
        float time;
    };
    const Row rows[] = {
        {"PlayAnimators:Intro", 1.0f, 0.1f},
        {"PlaybackAnimators:Intro", -1.0f, 0.1f},
        {"SetAnimatorsToBegin:Intro", 0.0f, 0.0f},
        {"SetAnimatorsToEnd:Intro", 0.0f, 0.7f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.function);
        for (const auto& animator : {intro, other})
            for (int v = 0; v < 2; ++v)
                for (int t = 0; t < 2; ++t) {
                    control(animator, v, t)->PlayRate = 0.5f;
                    control(animator, v, t)->Time = 0.1f;
                }
        Call(row.function);
        EXPECT_EQ(control(intro, 0, 0)->PlayRate, row.rate);
        EXPECT_EQ(control(intro, 0, 0)->Time, row.time);
        for (const auto& [v, t] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}})
            EXPECT_EQ(control(intro, v, t)->PlayRate, 0.5f);
        for (int v = 0; v < 2; ++v)
            for (int t = 0; t < 2; ++t) EXPECT_EQ(control(other, v, t)->PlayRate, 0.5f);
    }

    // Once the component or the grid is gone the functors do nothing.
    tm::Functor play = Component()->GetFunctor("PlayAnimators:Intro");
    tm::Functor jump = Component()->GetFunctor("SetCurrentTime:2024-03-01T20:00:00Z");
    control(intro, 0, 0)->PlayRate = 0.5f;
    stack->CloseAll();
    app->ConstructAndRunMenu("Plain.xml", nullptr);
    play();
    jump();
    EXPECT_EQ(control(intro, 0, 0)->PlayRate, 0.5f);
}

}  // namespace
}  // namespace mirel
