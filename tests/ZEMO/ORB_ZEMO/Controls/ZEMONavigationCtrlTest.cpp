// The navigation strip over a small scene read through the application's
// factory: the point row it builds, the strip and centre animations each move
// generates with each point's position, the recycled point, the hidden
// points beyond the list's ends, the focus animation and missing templates.

#include "DataProvider/CalculatorService.h"
#include "DataProvider/StockProviders.h"
#include "Engine/Templates/Generator.h"
#include "ORB_ZEMO/Controls/ZEMONavigationCtrl.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/SceneXml.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace mirel {
namespace {

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using tm::shared_ptr;
using zemo::ZEMONavigationCtrl;

// Each point keeps the index it was made with in "Id"; every template animates
// a point's "Dot" (or the focus element) to its index plus its own offset.
constexpr const char* kScene = R"xml(<Scene>
  <Group Name="root">
    <Group Name="strip" DeclRef="1"/>
    <Group Name="arrows" DeclRef="2"/>
    <Group Name="focus" DeclRef="3"/>
    <ZEMONavigationCtrl Name="nav" Count="7" Target="2">
      <Generator ClassName="Generator" Target="1">
        <Items>
          <Group Name="Point"><Group Name="|CurrentIndex>Enabled|Id"/><Group Name="Dot"/></Group>
        </Items>
        <Animations>
          <Animation Name="Left"><Track Target="Dot" Member="Enabled">
            <Key Time="0" Value="?GetReal('CurrentIndex')"/><Key Time="1" Value="0"/></Track></Animation>
          <Animation Name="Right"><Track Target="Dot" Member="Enabled">
            <Key Time="0" Value="?GetReal('CurrentIndex') + 20"/><Key Time="1" Value="0"/></Track></Animation>
          <Animation Name="LeftCenter"><Track Target="Dot" Member="Enabled">
            <Key Time="0" Value="?GetReal('CurrentIndex') + 100"/><Key Time="1" Value="0"/></Track></Animation>
          <Animation Name="RightCenter"><Track Target="Dot" Member="Enabled">
            <Key Time="0" Value="?GetReal('CurrentIndex') + 120"/><Key Time="1" Value="0"/></Track></Animation>
          <Animation Name="FocusChanged"><Track TargetRef="3" Member="Enabled">
            <Key Time="0" Value="?GetReal('CurrentIndex') + 1000"/><Key Time="1" Value="0"/></Track></Animation>
        </Animations>
      </Generator>
      <ScrollBar Length="10"/>
    </ZEMONavigationCtrl>
  </Group>
</Scene>)xml";

class CalculatorServices final : public tm::IServiceProvider {
public:
    CalculatorServices() { calculator->RegisterBuiltins(); }
    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<tm::CalculatorService*>() ? calculator.get() : nullptr;
    }
    shared_ptr<tm::CalculatorService> calculator = tm::make_shared<tm::CalculatorService>();
};

// One generated animation: the position of the point it moves (-1: the focus
// element) and its first key's value.
struct Generated {
    int position;
    float value;
    friend bool operator==(const Generated&, const Generated&) = default;
    friend bool operator<(const Generated& a, const Generated& b) {
        return a.position != b.position ? a.position < b.position : a.value < b.value;
    }
    friend std::ostream& operator<<(std::ostream& out, const Generated& g) {
        return out << "{" << g.position << ", " << g.value << "}";
    }
};

class ZEMONavigationCtrlTest : public ::testing::Test {
protected:
    ZEMONavigationCtrlTest() {
        zemo::ObjectsFactory factory(nullptr);
        tm::ReadXml(kScene, "Scene", scene, factory);
        auto& root = static_cast<tm::Group&>(*scene.root);
        arrows = root.m_Children.at(1);
        focus = root.m_Children.at(2);
        nav = tm::dynamic_pointer_cast<ZEMONavigationCtrl>(root.m_Children.at(3));
    }

    void Start() {
        ASSERT_TRUE(nav && nav->m_Generator && nav->m_ScrollBar);
        nav->Start(&services);
    }
    void Drop(const char* animation) {
        std::erase_if(nav->m_Generator->m_Animations,
                      [&](const auto& a) { return a->m_Name == tm::TDesC8(animation); });
    }
    void Scroll(int32_t pos, int32_t length = 10, float posX = 0.0f) {
        nav->m_ScrollBar->m_Pos = pos;
        nav->m_ScrollBar->m_Length = length;
        nav->m_ScrollBar->m_PosX = posX;
        tm::PredrawParams frame{0.04f, ++m_Frame};
        EXPECT_TRUE(nav->Update(frame));
    }
    const tm::Group::Children& Points() const { return nav->GetPoints()->m_Children; }
    // The index each point was made with, in strip order.
    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (const auto& point : Points()) ids.push_back(int(tm::FindElementByName(point, "Id")->m_Enabled));
        return ids;
    }
    std::vector<int> Shown() const {
        std::vector<int> shown;
        for (const auto& point : Points()) shown.push_back(int(point->m_Enabled));
        return shown;
    }
    std::vector<Generated> Animations() const {
        std::vector<Generated> all;
        for (const auto& variable : nav->GetAnimator()->m_Variables) {
            const tm::BaseSGElement* target = variable->m_Target.get();
            int position = target == focus.get() ? -1 : -2;
            for (size_t i = 0; i < Points().size(); ++i)
                if (tm::FindElementByName(Points()[i], "Dot").get() == target) position = int(i);
            const auto& track = dynamic_cast<tm::AnimaTrack<float>&>(*variable->m_Tracks.at(0));
            all.push_back({position, track.m_Keys->m_Keys.at(0).Value});
        }
        std::sort(all.begin(), all.end());
        return all;
    }
    // The focus animation's value; 0 without one.
    float Focus() const {
        for (const Generated& g : Animations())
            if (g.position == -1) return g.value;
        return 0.0f;
    }
    // The strip animation on every point (value = position + offset), the
    // centre one and the focus animation, sorted as Animations sorts.
    static std::vector<Generated> Expected(float offset, int centre, float centreOffset, int focusIndex) {
        std::vector<Generated> all = Strip(offset);
        all.push_back({centre, float(centre) + centreOffset});
        all.push_back({-1, float(focusIndex) + 1000.0f});
        std::sort(all.begin(), all.end());
        return all;
    }
    static std::vector<Generated> Strip(float offset) {
        std::vector<Generated> all;
        for (int i = 0; i < 7; ++i) all.push_back({i, float(i) + offset});
        return all;
    }

    tm::SceneRoot scene;
    shared_ptr<tm::BaseSGElement> arrows;
    shared_ptr<tm::BaseSGElement> focus;
    shared_ptr<ZEMONavigationCtrl> nav;
    CalculatorServices services;

private:
    int32_t m_Frame = 0;
};

TEST_F(ZEMONavigationCtrlTest, StartPutsTheAnimatorAndTheRowIntoTheTarget) {
    Start();
    ASSERT_TRUE(nav->GetAnimator());
    EXPECT_EQ(Ids(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    const auto& target = static_cast<tm::Group&>(*nav->m_Generator->m_Target.lock());
    ASSERT_EQ(target.m_Children.size(), 2u);
    EXPECT_EQ(target.m_Children[0], nav->GetAnimator());
    EXPECT_EQ(target.m_Children[1], nav->GetPoints());
    EXPECT_EQ(nav->GetDirection(), 2);
    // A second start changes nothing.
    const auto animator = nav->GetAnimator();
    nav->Start(&services);
    EXPECT_EQ(nav->GetAnimator(), animator);
    EXPECT_EQ(target.m_Children.size(), 2u);
}

TEST_F(ZEMONavigationCtrlTest, TheFirstUpdateRunsLeftAndHidesThePointsBeforeTheList) {
    Start();
    Scroll(0);
    EXPECT_EQ(nav->GetDirection(), 0);
    EXPECT_EQ(Animations(), Expected(0, 4, 100, 0));  // centre 4
    EXPECT_EQ(Shown(), (std::vector<int>{0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(arrows->m_Enabled, 1.0f);
    EXPECT_EQ(Ids(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));  // nothing recycled yet
}

TEST_F(ZEMONavigationCtrlTest, MovesRecycleThePointThatLeftTheRow) {
    Start();
    Scroll(0);
    Scroll(5);  // after "Left": the first point goes, a new last one has index 6
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5, 6, 6}));
    EXPECT_EQ(Shown(), (std::vector<int>(7, 1)));
    EXPECT_EQ(Animations(), Expected(0, 4, 100, 0));  // the earlier strip animations went

    Scroll(4);  // back: "Right", centre 2
    EXPECT_EQ(nav->GetDirection(), 1);
    EXPECT_EQ(Ids(), (std::vector<int>{2, 3, 4, 5, 6, 6, 6}));
    EXPECT_EQ(Animations(), Expected(20, 2, 120, 0));

    Scroll(3);  // after "Right": the last point goes, a new first one has index 0
    EXPECT_EQ(Ids(), (std::vector<int>{0, 2, 3, 4, 5, 6, 6}));
    EXPECT_EQ(Animations(), Expected(20, 2, 120, 0));
    EXPECT_EQ(Points().size(), 7u);
}

TEST_F(ZEMONavigationCtrlTest, PointsBeyondTheListsEndsAndShortListsAreHidden) {
    Start();
    struct Row {
        int32_t pos, length;
        std::vector<int> shown;
        float arrows;
    };
    // From Pos 3 each row moves: forward ("Left", centre 4) or not ("Right", centre 2).
    const Row rows[] = {
        {9, 10, {1, 1, 1, 1, 1, 0, 0}, 1.0f},  // forward to the last item
        {8, 10, {1, 1, 1, 1, 0, 0, 0}, 1.0f},  // back: centre 2 shows item 8, 10 and 11 do not exist
        {8, 9, {1, 1, 1, 0, 0, 0, 0}, 1.0f},   // only Length changed: "Right"
        {1, 2, {0, 1, 1, 0, 0, 0, 0}, 1.0f},   // centre 2 shows item 1
        {1, 1, {0, 0, 0, 0, 0, 0, 0}, 0.0f},   // one item: the target and every point hidden
        {0, 0, {0, 0, 0, 0, 0, 0, 0}, 0.0f},
    };
    Scroll(3);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.pos) + "/" + std::to_string(row.length));
        Scroll(row.pos, row.length);
        EXPECT_EQ(Shown(), row.shown);
        EXPECT_EQ(arrows->m_Enabled, row.arrows);
    }
    // The length alone changing ran "Right".
    Scroll(3, 10);
    Scroll(3, 12);
    EXPECT_EQ(nav->GetDirection(), 1);
}

TEST_F(ZEMONavigationCtrlTest, TheFocusAnimationFollowsPosX) {
    Start();
    Scroll(0, 10, 3.0f);
    EXPECT_EQ(Focus(), 1003.0f);
    const shared_ptr<tm::IAnimatedVariable> whole = nav->GetAnimator()->m_Variables.back();
    Scroll(0, 10, 3.0f);
    EXPECT_EQ(nav->GetAnimator()->m_Variables.back(), whole);  // unchanged: nothing generated
    // A fractional PosX never equals the whole remembered one: generated again every frame.
    Scroll(0, 10, 4.5f);
    EXPECT_EQ(Focus(), 1004.0f);
    const shared_ptr<tm::IAnimatedVariable> first = nav->GetAnimator()->m_Variables.back();
    Scroll(0, 10, 4.5f);
    EXPECT_NE(nav->GetAnimator()->m_Variables.back(), first);
    EXPECT_EQ(Animations().size(), 9u);  // the previous one was deleted
}

TEST_F(ZEMONavigationCtrlTest, MissingTemplates) {
    Drop("Left");
    Drop("FocusChanged");
    Drop("RightCenter");
    Start();
    LogCapture log;
    Scroll(0, 10, 2.0f);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: Animation not found: ", "W: Animation not found! "}));
    EXPECT_TRUE(Animations().empty());
    EXPECT_EQ(Shown(), (std::vector<int>(7, 1)));  // visibility untouched
    // "Right" exists; its centre template does not: the strip animations only.
    Scroll(0, 9, 2.0f);
    EXPECT_EQ(Animations(), Strip(20));
}

TEST_F(ZEMONavigationCtrlTest, PositionsAreLimitedToThePointsThatExist) {
    Start();
    nav->m_Count = 20;  // more than the seven points built: centre 11 does not exist
    Scroll(0);
    Scroll(30, 40);
    Scroll(-5, 3);
    EXPECT_EQ(Points().size(), 7u);
    EXPECT_EQ(Animations().size(), 8u);  // seven strip animations and the focus, no centre
    // Without a "Point" template nothing is built, and moves still do no harm.
    nav->m_Generator->m_Items.clear();
    nav->m_Count = 7;
    Scroll(1);
    Scroll(0);
    EXPECT_EQ(Points().size(), 5u);  // each recycling removed one and made none
}

TEST_F(ZEMONavigationCtrlTest, WithoutGeneratorOrScrollBarNothingHappens) {
    for (const bool dropGenerator : {true, false}) {
        SCOPED_TRACE(dropGenerator);
        shared_ptr<ZEMONavigationCtrl> strip(new ZEMONavigationCtrl(*nav));
        if (dropGenerator)
            strip->m_Generator = nullptr;
        else
            strip->m_ScrollBar = nullptr;
        strip->Start(&services);
        tm::PredrawParams frame{0.04f, 1};
        EXPECT_TRUE(strip->Update(frame));
        EXPECT_FALSE(strip->GetAnimator());
        EXPECT_FALSE(strip->GetPoints());
    }
    EXPECT_TRUE(static_cast<tm::Group&>(*nav->m_Generator->m_Target.lock()).m_Children.empty());
}

TEST_F(ZEMONavigationCtrlTest, AClonesGeneratorIsItsOwnAndTheRestIsShared) {
    Start();
    tm::CloneController controller;
    const shared_ptr<tm::BaseSGElement> copy = nav->Clone(controller);
    auto& clone = dynamic_cast<ZEMONavigationCtrl&>(*copy);
    EXPECT_NE(clone.m_Generator, nav->m_Generator);
    ASSERT_TRUE(clone.m_Generator);
    EXPECT_EQ(clone.m_ScrollBar, nav->m_ScrollBar);
    EXPECT_EQ(clone.GetAnimator(), nav->GetAnimator());
    EXPECT_EQ(clone.GetPoints(), nav->GetPoints());
    EXPECT_EQ(clone.m_Target.get(), nav->m_Target.get());
    EXPECT_EQ(clone.m_Count, 7);
}

TEST(IndexDataProviderTest, AnswersTheIndexAsARealAndAsDigits) {
    zemo::IndexDataProvider data(-12);
    float real = 0.0f;
    ASSERT_TRUE(data.GetReal("CurrentIndex", real));
    EXPECT_EQ(real, -12.0f);
    tm::CString text;
    ASSERT_TRUE(data.GetString("PosX", text));
    EXPECT_EQ(text, tm::CString(u"-12"));
    EXPECT_FALSE(data.GetReal("PosX", real));
    EXPECT_FALSE(data.GetString("CurrentIndex", text));
}

}  // namespace
}  // namespace mirel
