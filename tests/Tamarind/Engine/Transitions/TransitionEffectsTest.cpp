// The transition-effect factories (records, defaults, the effect table) and
// the effects they build: slide, slide-line, fade, flash, controlled and the
// previewed cross-fade. Time moves only through the effects' own animators.

#include "Core/CyclicTimer.h"
#include "Core/Tick.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Input/FocusDrawer.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Transitions/EmptyTransitionEffect.h"
#include "Engine/Transitions/TransitionEffects.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// The tick source counts milliseconds. The controlled test is the one place that moves it, and no
// fixture code resets it between tests, so a test that depends on the clock has to set its own
// start.
uint32_t g_Now = 0;
uint32_t Now() { return g_Now; }

class TransitionEffectsTest : public ::testing::Test {
protected:
    // The slide tests derive their numbers from this logical size: a sideways slide covers 1280,
    // an up or down slide 720. The tick source is set beyond this object, so the destructor has to
    // hand it back.
    TransitionEffectsTest() {
        app.resolution.LogicalSize = {1280, 720};
        SetTickSource(&Now);
    }
    // This body runs before the members are destroyed, so app is torn down with the test clock
    // already detached.
    ~TransitionEffectsTest() override { SetTickSource(nullptr); }

    // The body needs no Scene or Menu tags of its own. A failed load is recorded with EXPECT and
    // the menu is still returned, so look at the first failure when later checks on its contents
    // fail too.
    shared_ptr<Menu> LoadMenu(const std::string& name, const std::string& body) {
        app.folder.Write(name, "<Scene><Menu>" + body + "</Menu></Scene>");
        shared_ptr<Menu> menu(new Menu(TDesC8(name.data(), int32_t(name.size()))));
        EXPECT_TRUE(menu->Reload(app.GetLoadContext()));
        return menu;
    }

    // Runs every animator of the scene's first level (and one level below) for one frame.
    void Advance(TransitionEffect& effect, float dt) {
        // Each call gets a new frame number, starting at 1, and the animators reached in one call
        // share it.
        PredrawParams frame{dt, ++m_Frame};
        std::vector<Group*> groups{dynamic_cast<Group*>(effect.GetScene().get())};
        // The list grows inside the loop, hence the index instead of iterators. The inner loop
        // holds a reference to the group's own child list, which stays valid when the vector of
        // pointers reallocates.
        for (size_t i = 0; i < groups.size(); ++i)
            for (const auto& child : groups[i]->m_Children) {
                // An animator is updated and not entered. Groups are queued while i is 0, so an
                // animator at {0, 0} runs but one at {0, 0, 0} would stand still.
                if (auto* animator = dynamic_cast<Animator*>(child.get())) animator->Update(frame);
                else if (auto* group = dynamic_cast<Group*>(child.get()); group && i == 0) groups.push_back(group);
            }
    }

    MenuApplication app;
    // Raised before use in Advance, so no frame ever carries number 0.
    int32_t m_Frame = 0;
};

// Follows child indexes down from the root, so {1, 1} is the second child of the second child. A
// step through something that is no Group, an index past the end or a last element of another type
// gives null, as does a null root. Callers therefore check the result before they use it.
template <class T>
T* At(const shared_ptr<BaseSGElement>& root, std::initializer_list<size_t> path) {
    BaseSGElement* element = root.get();
    for (size_t index : path) {
        auto* group = dynamic_cast<Group*>(element);
        if (!group || index >= group->m_Children.size()) return nullptr;
        element = group->m_Children[index].get();
    }
    return dynamic_cast<T*>(element);
}

// ---- Records ----

TEST_F(TransitionEffectsTest, FactoriesAreMadeByClassNameWithTheirDefaultsAndRecords) {
    struct Row {
        const char* name;
        const char* written;  // defaults as the writer prints them
    } rows[] = {
        {"SlideTransitionEffectFactory", "Direction=\"0\" AnimationTime=\"0.5\""},
        {"SlideLineTransitionEffectFactory", "Direction=\"0\" AnimationTime=\"0.5\""},
        {"FadeTransitionEffectFactory", "AnimationTime=\"0.5\""},
        {"FlashTransitionEffectFactory", "AnimationTime=\"0.5\""},
        {"ControlledTransitionEffectFactory", ""},
        {"PreviewedMenuTransitionEffectFactory", ""},
        {"EmptyTransitionEffectFactory", ""},
    };
    for (const Row& row : rows) {
        // The lookup by name returns a general object pointer. The cast to the factory type gives
        // null both for an unknown result and for an object of the wrong kind, and the assertion
        // catches either.
        auto factory = dynamic_pointer_cast<TransitionEffectFactory>(
            CreateObjectByClassName(row.name, TypeOf<TransitionEffectFactory>()));
        ASSERT_NE(factory, nullptr) << row.name;
        EXPECT_EQ(factory->GetClassName(), TDesC8(row.name));
        const std::string xml = WriteXml(*factory, "F");
        // The factories without settings write nothing: the holder gives the class name.
        const std::string want = *row.written ? row.written : "<F/>";
        // This is a substring search, so the order and spacing of the attributes count, while
        // whatever the writer puts around them does not.
        EXPECT_NE(xml.find(want), std::string::npos) << xml;
    }
    // The temporary is the one owner here: a count of 2 would mean that creation left a reference
    // behind, and the object would never be freed.
    EXPECT_EQ(CreateObjectByClassName("ScissorTrack", TypeOf<IAnimaTrack>())->GetRefCount(), 1);
    // The table expects a bare element for this factory, so its time never shows in the written
    // record and the default has to be read from the object.
    EXPECT_EQ(dynamic_pointer_cast<ControlledTransitionEffectFactory>(
                  CreateObjectByClassName("ControlledTransitionEffectFactory", TypeOf<TransitionEffectFactory>()))
                  ->m_Time,
              5.0f);

    SceneRegistryFactory objects;
    SlideTransitionEffectFactory slide(3, 2.0f);
    ReadXml("<F/>", "F", slide, objects);  // attributes left out keep what the object holds
    // Both values differ from the defaults 0 and 0.5, so a reader that skipped the attributes
    // would be noticed. 0.25 has an exact float form, which makes the plain equality below sound.
    SlideTransitionEffectFactory read;
    ReadXml("<F Direction=\"2\" AnimationTime=\"0.25\"/>", "F", read, objects);
    EXPECT_EQ(read.m_Direction, 2);
    EXPECT_EQ(read.m_AnimationTime, 0.25f);
    SlideLineTransitionEffectFactory line;
    ReadXml("<F/>", "F", line, objects);
    EXPECT_EQ(line.m_Direction, 0);
    EXPECT_EQ(line.m_AnimationTime, 0.5f);
}

TEST_F(TransitionEffectsTest, EffectsAnswerTheirTable) {
    // Creating a controlled effect registers a timer with app.timers, so the manager must be in
    // place before the loop reaches that row.
    app.timers = make_shared<CyclicTimerManager>();
    struct Row {
        shared_ptr<TransitionEffectFactory> factory;
        bool drawnByStack, nonBlocking;
    } rows[] = {
        {make_shared<SlideTransitionEffectFactory>(), false, false},
        {make_shared<SlideLineTransitionEffectFactory>(), true, false},
        {make_shared<FadeTransitionEffectFactory>(), true, false},
        {make_shared<FlashTransitionEffectFactory>(), true, false},
        {make_shared<ControlledTransitionEffectFactory>(), true, true},
        {make_shared<PreviewedMenuTransitionEffectFactory>(), false, false},
    };
    for (const Row& row : rows) {
        // Both directions are built without any menu: a factory has to cope with null on either
        // side and still deliver a scene. The flags must agree for the forward and the back
        // effect.
        for (auto effect : {row.factory->Create(nullptr, nullptr), row.factory->CreateBack(nullptr, nullptr)}) {
            ASSERT_NE(effect, nullptr);
            EXPECT_NE(effect->GetScene(), nullptr) << row.factory->GetClassName().Ptr();
            // No frame and no tick has passed yet, so an effect that is finished here would end
            // before it was shown.
            EXPECT_FALSE(effect->IsFinished()) << row.factory->GetClassName().Ptr();
            EXPECT_EQ(effect->IsDrawnByMenuStack(), row.drawnByStack) << row.factory->GetClassName().Ptr();
            EXPECT_EQ(effect->IsNonBlocking(), row.nonBlocking) << row.factory->GetClassName().Ptr();
        }
    }
}

// ---- Slide ----

TEST_F(TransitionEffectsTest, SlideMovesBothScenesOneScreenAndFadesThePorts) {
    // Three of the four ports are groups and can be faded. The bottom one is a Frame, there to
    // show that a port of another type is passed over without harm to the rest.
    auto from = LoadMenu("a.xml", "<Group Name=\"OverviewPort_left\"/><Group Name=\"OverviewPort_top\"/>");
    auto to = LoadMenu("b.xml", "<Group Name=\"OverviewPort_right\"/><Frame Name=\"OverviewPort_bottom\"><Layout/></Frame>");
    SlideTransitionEffectFactory factory(2, 0.4f);
    shared_ptr<TransitionEffect> effect = factory.Create(from, to);
    auto scene = effect->GetScene();
    EXPECT_EQ(scene->m_Name, TDesC8("SlideTransitionEffect"));
    auto* animator = At<Animator>(scene, {0});
    // The new menu's transform is nested in the old menu's, next to the old menu itself. Moving
    // the outer matrix therefore carries both: B keeps its -1280 while A goes from 0 to 1280, and
    // B ends at -1280 + 1280 = 0, on screen.
    auto* a = At<Transform>(scene, {1});
    auto* b = At<Transform>(scene, {1, 1});
    ASSERT_TRUE(animator && a && b);
    EXPECT_EQ(a->m_Children[0], shared_ptr<BaseSGElement>(from->GetMenuInfo()));
    EXPECT_EQ(b->m_Children[0], shared_ptr<BaseSGElement>(to->GetMenuInfo()));
    EXPECT_EQ(b->m_Local.m[12], -1280.0f);  // from the left
    // Two fade-outs, one fade-in (the bottom port is no group), then the matrix.
    ASSERT_EQ(animator->m_Variables.size(), 4u);

    auto* leftPort = dynamic_cast<Group*>(FindElementByName(shared_ptr<BaseSGElement>(from->GetMenuInfo()),
                                                            "OverviewPort_left").get());
    auto* rightPort = dynamic_cast<Group*>(FindElementByName(shared_ptr<BaseSGElement>(to->GetMenuInfo()),
                                                             "OverviewPort_right").get());
    // 0.1 of 0.4 seconds. By now the old port has faded out completely and the new one has not
    // begun to appear, so the two are never both visible at this point.
    Advance(*effect, 0.1f);  // a quarter
    EXPECT_NEAR(leftPort->m_Enabled, 0.0f, 1e-4f);
    EXPECT_NEAR(rightPort->m_Enabled, 0.0f, 1e-4f);
    // (3 - 0.5) * 0.0625 is 0.15625, which puts A at x = 200. A straight line would already be at
    // 320, so the check tells the eased curve from a linear one.
    EXPECT_NEAR(a->m_Local.m[12], 1280.0f * 0.15625f, 0.5f);  // zero tangents: (3 - 2t) t^2
    Advance(*effect, 0.3f);
    EXPECT_NEAR(rightPort->m_Enabled, 1.0f, 1e-4f);
    EXPECT_NEAR(a->m_Local.m[12], 1280.0f, 0.5f);
    EXPECT_TRUE(effect->IsFinished());
}

TEST_F(TransitionEffectsTest, SlideBackTakesTheOppositeDirectionAndUnknownDirectionsStayPut) {
    struct Row {
        // The back effect starts B where the opposite direction would: direction 2 started it at
        // -1280 going forward and starts it at +1280 here. Direction 7 has no opposite and falls
        // to 0, so it shares its start, -720, with the back effect of direction 1.
        int32_t direction;
        float bx, by;  // B's start for the back effect
    } rows[] = {{0, 0, 720}, {1, 0, -720}, {2, 1280, 0}, {3, -1280, 0}, {7, 0, -720}};  // 7 goes back as 0
    for (const Row& row : rows) {
        SlideTransitionEffectFactory factory(row.direction, 0.5f);
        auto effect = factory.CreateBack(nullptr, nullptr);
        // Without an old menu the inner transform is the first child of the outer one, hence {1,
        // 0} and not {1, 1} as in the test with both menus.
        auto* b = At<Transform>(effect->GetScene(), {1, 0});
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_Local.m[12], row.bx) << row.direction;
        EXPECT_EQ(b->m_Local.m[13], row.by) << row.direction;
    }
    // Going forward, an unknown direction gives no movement, but the effect must still run out its
    // time. The two frames add up to 0.55 of 0.5 seconds, so it ends although A never left the
    // origin.
    SlideTransitionEffectFactory odd(7, 0.5f);
    auto effect = odd.Create(nullptr, nullptr);
    auto* a = At<Transform>(effect->GetScene(), {1});
    Advance(*effect, 0.25f);
    Advance(*effect, 0.3f);
    EXPECT_EQ(a->m_Local.m[12], 0.0f);
    EXPECT_EQ(a->m_Local.m[13], 0.0f);
    EXPECT_TRUE(effect->IsFinished());
}

TEST_F(TransitionEffectsTest, SlideHandsTheFocusOverOnlyFromAMenuWithADrawer) {
    app.values->values["controls:FocusFrame"] = variant(shared_ptr<BaseSGElement>(Group::Create()));
    const std::string buttons =
        "<Frame Name=\"l\" Control=\"button\" Box=\"0 0 10 10\"><Layout/></Frame>"
        "<Frame Name=\"r\" Control=\"button\" Box=\"1000 0 1010 10\"><Layout/></Frame>";
    // The two rounds differ in the FocusLayer of the old menu alone, so a different focus at the
    // end can come from nothing else.
    for (bool withDrawer : {false, true}) {
        SCOPED_TRACE(withDrawer);
        auto from = LoadMenu("a.xml", (withDrawer ? "<Transform Name=\"FocusLayer\"/>" : "") + buttons);
        auto to = LoadMenu("b.xml", buttons);
        // Both menus start with the focus on r. If the new menu has it on l after Create, the
        // hand-over put it there.
        for (auto& menu : {from, to}) {
            menu->SetLayoutBox({0, 0, 1280, 720, ""});
            menu->GetFunctor("SetFocus:Last")();  // r at x 1000..1010
        }
        // Guards the premise: were the focus already on l, the round with a drawer would pass
        // without any hand-over.
        ASSERT_EQ(to->GetFocused()->GetCenter().x, 1005.0f);
        SlideTransitionEffectFactory factory(3, 0.5f);  // from the right: the point moves by -1280
        // The returned effect is dropped at once, so the hand-over has to happen inside Create and
        // not during the animation. The shifted point is 1005 - 1280 = -275, which lies 280 from
        // l's centre at 5 and 1280 from r's.
        factory.Create(from, to);
        // From r's centre 1005 - 1280 the nearest is l; without a drawer nothing changes.
        EXPECT_EQ(to->GetFocused()->GetCenter().x, withDrawer ? 5.0f : 1005.0f);
        if (withDrawer) {
            // After Create the old menu's drawer is a link, and the moves are counted on the
            // drawer behind it.
            auto* link = dynamic_cast<MenuFocusDrawerLink*>(from->GetFocusDrawer().get());
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->m_Drawer->m_MoveCount, 0);  // cleared before the hand-over
        }
    }
}

// ---- Slide-line, fade, flash ----

TEST_F(TransitionEffectsTest, SlideLineShowsTheNewMenuUnderAScissorThatKeepsItsBox) {
    auto to = LoadMenu("b.xml", "");
    SlideLineTransitionEffectFactory factory(1, 0.2f);
    auto effect = factory.Create(LoadMenu("a.xml", ""), to);
    auto scene = effect->GetScene();
    EXPECT_EQ(scene->m_Name, TDesC8("SlideLineTransitionEffect"));
    // The new menu is the sole child of the Parametrizator and the scissor is its first parameter.
    // The at(0) below throws on an empty list, which fails the test instead of reading past the
    // end.
    auto* parametrizator = At<Parametrizator>(scene, {1});
    ASSERT_NE(parametrizator, nullptr);
    ASSERT_EQ(parametrizator->m_Children.size(), 1u);
    EXPECT_EQ(parametrizator->m_Children[0], shared_ptr<BaseSGElement>(to->GetMenuInfo()));
    auto* scissor = dynamic_cast<graphic_parameters::Scissor*>(parametrizator->m_Parameters.at(0).get());
    ASSERT_NE(scissor, nullptr);
    // The effect must leave the enabled flag as a fresh Scissor has it. Comparing with a new
    // object keeps this check true if that default ever changes.
    const graphic_parameters::Scissor defaults;
    EXPECT_EQ(scissor->m_Enabled, defaults.m_Enabled);
    // The box is the same at half time and at the end, so time passes without moving it. It is
    // also smaller than the 1280 by 720 screen and does not follow its size.
    const TBox2D<int32_t> box{{100, 100}, {1000, 600}};
    Advance(*effect, 0.1f);
    EXPECT_EQ(scissor->m_Scissor, box);
    EXPECT_FALSE(effect->IsFinished());
    Advance(*effect, 0.1f);
    EXPECT_EQ(scissor->m_Scissor, box);
    EXPECT_TRUE(effect->IsFinished());

    // A track on its own answers 1 and must not touch the caller's box. Four different numbers
    // make a write to any one of them visible.
    ScissorTrack track;
    TBox2D<int32_t> untouched{{1, 2}, {3, 4}};
    EXPECT_EQ(track.GetValue(untouched), 1.0f);
    EXPECT_EQ(untouched, (TBox2D<int32_t>{{1, 2}, {3, 4}}));
}

TEST_F(TransitionEffectsTest, FadeCleansTheOldMenuAndFadesItOutOverTheWholeTime) {
    auto from = LoadMenu("a.xml", "<Group Name=\"g\"/>");
    // Gives the cleaning something to remove. The later loop looks at the direct children of this
    // same menu info, so Create changes the caller's old menu and does not work on a copy.
    from->GetMenuInfo()->AddChild(Animator::Create());
    auto to = LoadMenu("b.xml", "");
    FadeTransitionEffectFactory factory(0.5f);
    auto effect = factory.Create(from, to);
    auto scene = effect->GetScene();
    ASSERT_EQ(dynamic_cast<Group&>(*scene).m_Children.size(), 2u);
    // The new menu stands directly in the scene and is not faded. The old one sits one level
    // deeper, in the group at {1, 1} whose m_Enabled serves as its opacity.
    EXPECT_EQ(At<BaseSGElement>(scene, {0}), static_cast<BaseSGElement*>(to->GetMenuInfo().get()));
    auto* faded = At<Group>(scene, {1, 1});
    ASSERT_NE(faded, nullptr);
    EXPECT_EQ(faded->m_Children[0], shared_ptr<BaseSGElement>(from->GetMenuInfo()));
    for (const auto& child : from->GetMenuInfo()->m_Children) EXPECT_EQ(dynamic_cast<Animator*>(child.get()), nullptr);
    // Half the time gives 0.5 for a straight line and for a symmetric ease alike, so this value
    // does not fix the shape of the curve.
    Advance(*effect, 0.25f);
    EXPECT_NEAR(faded->m_Enabled, 0.5f, 0.01f);
    Advance(*effect, 0.25f);
    EXPECT_NEAR(faded->m_Enabled, 0.0f, 1e-4f);
    EXPECT_TRUE(effect->IsFinished());

    // A duration of zero has to end with the first frame, also when there are no menus at all.
    FadeTransitionEffectFactory instant(0.0f);
    auto zero = instant.Create(nullptr, nullptr);
    Advance(*zero, 0.04f);
    EXPECT_TRUE(zero->IsFinished());
}

TEST_F(TransitionEffectsTest, FlashLaysAWhiteBillboardOverTheNewMenuThatTurnsTransparent) {
    auto to = LoadMenu("b.xml", "");
    FlashTransitionEffectFactory factory(0.3f);
    auto effect = factory.Create(nullptr, to);
    // The layer holds the new menu, the animator and the billboard in this order. With no old menu
    // passed in, these three make up the whole layer.
    auto* layer = At<Group>(effect->GetScene(), {0});
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->m_Children.size(), 3u);
    EXPECT_EQ(layer->m_Children[0], shared_ptr<BaseSGElement>(to->GetMenuInfo()));
    auto* animator = dynamic_cast<Animator*>(layer->m_Children[1].get());
    auto* flash = dynamic_cast<Appearance*>(layer->m_Children[2].get());
    ASSERT_TRUE(animator && flash);
    EXPECT_NE(dynamic_cast<Billboard*>(flash->m_Geo.get()), nullptr);
    ASSERT_EQ(animator->m_Variables.size(), 1u);
    EXPECT_EQ(animator->m_Variables[0]->m_Member, TDesC8("Material:color"));
    auto* track = dynamic_cast<AnimaTrack<Color>*>(animator->m_Variables[0]->m_Tracks.at(0).get());
    ASSERT_NE(track, nullptr);
    // Only the top byte, the alpha, changes from FF to 00. The colour stays white at both ends, so
    // the flash does not turn grey on its way out.
    EXPECT_EQ(track->m_Keys->m_Keys.front().Value.value, 0xFFFFFFFFu);
    EXPECT_EQ(track->m_Keys->m_Keys.back().Value.value, 0x00FFFFFFu);
    EXPECT_EQ(track->m_Keys->m_Keys.back().Time, 0.3f);
}

// ---- Controlled ----

TEST_F(TransitionEffectsTest, ControlledKeepsTheOldMenuUntilItsTimerFired) {
    auto from = LoadMenu("a.xml", "");
    // The local pointer shares the manager with app.timers, so the test can tick it and count its
    // timers while the effect uses it.
    auto manager = make_shared<CyclicTimerManager>();
    app.timers = manager;
    // The clock is set before Create, so that the timer starts from a known moment.
    g_Now = 1000;
    ControlledTransitionEffectFactory factory(0.0015f);
    auto effect = factory.Create(from, nullptr);
    EXPECT_EQ(At<BaseSGElement>(effect->GetScene(), {0}), static_cast<BaseSGElement*>(from->GetMenuInfo().get()));
    EXPECT_EQ(manager->GetTimerCount(), 1u);
    // No time has passed since creation, so this tick must not fire the timer.
    manager->Tick();
    EXPECT_FALSE(effect->IsFinished());
    g_Now += 1;  // 0.0015 s truncates to a 1 ms period
    manager->Tick();
    EXPECT_TRUE(effect->IsFinished());
    // The effect is still alive here, so the timer goes away because it fired and not because its
    // effect was destroyed. The count is read after this further tick, as the one that fired is
    // not required to remove it already.
    manager->Tick();
    EXPECT_EQ(manager->GetTimerCount(), 0u);  // the released handle cancels the timer
}

// ---- Previewed ----

TEST_F(TransitionEffectsTest, PreviewedFadesOldPlainPartsBy049WhenBothHaveThemElseBy07) {
    auto from = LoadMenu("a.xml", "<Group Name=\"old\"/>");
    auto to = LoadMenu("b.xml", "<Group Name=\"new\"/>");
    PreviewedMenuTransitionEffectFactory factory;
    auto effect = factory.Create(from, to);
    EXPECT_EQ(effect->GetScene()->m_Name, TDesC8("PreviewedMenuTransitionEffect"));
    // Reads when the old part is gone: the last key of the first track of the first variable, in
    // the animator that leads the fade-out group.
    auto lastKey = [](TransitionEffect& e) {
        auto* animator = At<Animator>(e.GetScene(), {0, 0});
        auto* track = dynamic_cast<AnimaTrack<float>*>(animator->m_Variables.at(0)->m_Tracks.at(0).get());
        return track->m_Keys->m_Keys.back().Time;
    };
    // 0.49 is the end of the old part's fade and not of the effect, which the frames below run to
    // 0.7. With no new menu the fade takes up the full 0.7.
    EXPECT_NEAR(lastKey(*effect), 0.49f, 1e-5f);
    auto alone = factory.Create(LoadMenu("c.xml", "<Group Name=\"old\"/>"), nullptr);
    EXPECT_NEAR(lastKey(*alone), 0.7f, 1e-5f);

    Advance(*effect, 0.35f);
    EXPECT_FALSE(effect->IsFinished());
    Advance(*effect, 0.35f);
    EXPECT_TRUE(effect->IsFinished());

    // Going back, the time runs down from 0.7. The frame of 0.7 brings it to exactly 0, which
    // still counts as running, and the next 0.04 takes it below. The forward effect, in contrast,
    // ends on reaching 0.7.
    auto back = factory.CreateBack(from, to);
    Advance(*back, 0.0f);
    EXPECT_FALSE(back->IsFinished());
    Advance(*back, 0.7f);
    EXPECT_FALSE(back->IsFinished());  // at 0, not below
    Advance(*back, 0.04f);
    EXPECT_TRUE(back->IsFinished());
}

// A component whose content is one element of the menu and that offers an overview.
class OverviewPart final : public Component {
public:
    OverviewPart(shared_ptr<BaseSGElement> content, shared_ptr<BaseSGElement> overview)
        : Component("part"), m_Content(std::move(content)), m_Overview(std::move(overview)) {}
    std::vector<shared_ptr<BaseSGElement>> GetContent() override { return {m_Content}; }
    // Stands in for a component's own overview and notes each request. A null m_Overview means
    // that none is offered. The expectation inside counts for the test that is running, so a
    // missing animator or a wrong end time is reported there.
    shared_ptr<BaseSGElement> CreatePageOverview(const TDesC8& name, const shared_ptr<Animator>& animator,
                                                 const shared_ptr<AnimaControl>& control) override {
        // Copied by pointer and length, so the record stays valid after the caller's view is gone.
        templates.emplace_back(name.Ptr(), size_t(name.Length()));
        EXPECT_TRUE(animator && control && control->TimeEnd == 0.7f);
        return m_Overview;
    }
    std::vector<std::string> templates;

private:
    shared_ptr<BaseSGElement> m_Content, m_Overview;
};

TEST_F(TransitionEffectsTest, PreviewedShowsAComponentsPageOverviewInPlaceOfItsContent) {
    for (bool offers : {true, false}) {
        SCOPED_TRACE(offers);
        auto from = LoadMenu("a.xml", "<Group Name=\"list\"/>");
        // The component's content has to be an element of the menu itself, so that the effect can
        // treat it apart from the remaining background.
        auto content = FindElementByName(shared_ptr<BaseSGElement>(from->GetMenuInfo()), "list");
        shared_ptr<BaseSGElement> overview = offers ? shared_ptr<BaseSGElement>(Group::Create()) : nullptr;
        auto part = make_shared<OverviewPart>(content, overview);
        from->AddComponent(shared_ptr<Component>(part));
        // The factory is a temporary and gone after this statement, so the effect has to stand
        // without it.
        auto effect = PreviewedMenuTransitionEffectFactory().Create(from, nullptr);
        // The overview is asked for exactly once in either round, also when the answer is null.
        EXPECT_EQ(part->templates, (std::vector<std::string>{"FadeDown"}));
        auto* fadeOut = At<Group>(effect->GetScene(), {0});
        ASSERT_NE(fadeOut, nullptr);
        auto* animator = At<Animator>(effect->GetScene(), {0, 0});
        ASSERT_NE(animator, nullptr);
        // [animator, background, part]: the background always fades; with an
        // overview the part's holder shows only it, else the part fades too.
        ASSERT_EQ(fadeOut->m_Children.size(), 3u);
        auto* holder = At<Group>(effect->GetScene(), {0, 2});
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(animator->m_Variables.size(), offers ? 1u : 2u);
        if (offers) {
            // Goes down through groups with a single child until the overview is the direct child,
            // so the number of wrappers is left open. A wrapper that is no Group ends the walk
            // with null, which the assertion reports.
            while (holder && holder->m_Children.size() == 1 && holder->m_Children[0] != overview)
                holder = dynamic_cast<Group*>(holder->m_Children[0].get());
            ASSERT_NE(holder, nullptr);
            EXPECT_EQ(holder->m_Children[0], overview);
        }
    }
}

}  // namespace
}  // namespace mirel::tm
