/*
 * Drives a MenuStack through a DefaultApplication that draws into a recording renderer on virtual
 * time. Recording menus write their lifecycle calls into one shared journal, so a test can compare
 * the exact order of deactivating, loading and activating, while recording factories note which
 * menus a transition joins. A typical test opens a base menu, then pushes, closes, stores or
 * reloads menus and compares the journal, the top menu and the history. The drawing tests look at
 * the clears, frames and areas that reached the renderer, and the last one reads real pixels back
 * from a headless GL context.
 */
#include "Engine/MenuStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Referenced.h"
#include "Engine/DefaultApplication.h"
#include "Engine/EmptyTransitionEffect.h"
#include "Engine/EngineObjectClasses.h"
#include "Engine/ObjectFactory.h"
#include "Engine/Resolution.h"
#include "Graphics/Label.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuStackKit.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/VirtualTime.h"

namespace mirel {
namespace {

using tm::shared_ptr;

// The application over a recording renderer: logical 1280 x 720 in a
// 640 x 360 window, its stack, and virtual time.
class MenuStackTest : public ::testing::Test {
protected:
    // The window is half the logical size in both directions (640 / 1280 = 360 / 720 = 0.5), so
    // logical coordinates and window pixels can't be mistaken for each other. Initialize is what
    // joins the stack to the application; the tests need none of its other arguments.
    MenuStackTest() {
        tm::Resolution resolution;
        resolution.LogicalSize = {1280, 720};
        resolution.Id = "1280x720";
        app = shared_ptr<tm::DefaultApplication>(
            new tm::DefaultApplication(renderer, 640, 360, time.timers, resolution));
        app->Initialize(nullptr, nullptr, nullptr, nullptr, stack, nullptr, nullptr);
    }

    shared_ptr<RecordingMenu> Menu(const std::string& name) {
        return shared_ptr<RecordingMenu>(new RecordingMenu(name, journal));
    }
    // Opens A as the base (journal cleared afterwards).
    shared_ptr<RecordingMenu> Base(const std::string& name = "A") {
        shared_ptr<RecordingMenu> menu = Menu(name);
        stack->RunMenu(menu, nullptr);
        // Drops the entries made by opening the menu, so that a test's expected list begins with
        // its own first action.
        journal.clear();
        return menu;
    }

    // Members are destroyed in reverse order: the application and the stack with its menus go
    // first, the journal and the timers they use go last.
    VirtualTime time;
    Journal journal;
    shared_ptr<RecordingRenderer> renderer{new RecordingRenderer};
    shared_ptr<tm::MenuStack> stack{new tm::MenuStack};
    shared_ptr<tm::DefaultApplication> app;
};

TEST_F(MenuStackTest, PushDeactivatesTheOldBaseAndActivatesTheNewOneInOrder) {
    shared_ptr<RecordingMenu> a = Base();
    shared_ptr<RecordingFactory> factory(new RecordingFactory);
    shared_ptr<RecordingMenu> b = Menu("B");
    stack->PushMenu(b, factory);

    // The old base is deactivated before the new one even loads, so a load that fails has
    // something to undo; the next test covers that.
    EXPECT_EQ(journal, (Journal{"A:Deactivate", "B:Reload", "B:Created", "B:Activate"}));
    EXPECT_EQ(stack->GetTopMenu(), b);
    // The screen area is the logical screen.
    EXPECT_EQ(b->GetLayoutBox().max.x, 1280.0f);
    EXPECT_EQ(b->GetLayoutBox().max.y, 720.0f);
    // The effect from the old top to the new one runs.
    EXPECT_EQ(factory->m_Calls, (std::vector<std::string>{"Create:A>B"}));
    EXPECT_EQ(app->GetRunningEffect(), factory->m_Effect);
    // The old base lives on as one history entry, paired with the factory of this push, so that
    // closing can later ask the same factory for the way back.
    ASSERT_EQ(stack->GetHistory().size(), 1u);
    EXPECT_EQ(stack->GetHistory()[0].second, factory);
}

TEST_F(MenuStackTest, AFailedReloadReactivatesTheOldTopAndChangesNothing) {
    shared_ptr<RecordingMenu> a = Base();
    shared_ptr<RecordingMenu> d = Menu("D");
    ASSERT_TRUE(stack->PushDialog(d, nullptr));
    journal.clear();

    shared_ptr<RecordingMenu> b = Menu("B");
    b->m_ReloadResult = false;
    stack->PushMenu(b, nullptr);
    // Deactivation runs from the top down, the dialog and then the base. After B fails only the
    // old top, D, is activated again; the base gets no Activate of its own.
    EXPECT_EQ(journal, (Journal{"D:Deactivate", "A:Deactivate", "B:Reload", "D:Activate"}));
    EXPECT_EQ(stack->GetBaseMenu(), a);
    EXPECT_EQ(stack->GetDialogs(), (std::vector<shared_ptr<tm::Menu>>{d}));
    EXPECT_TRUE(stack->GetHistory().empty());

    // A dialog that fails to load changes nothing either.
    journal.clear();
    shared_ptr<RecordingMenu> e = Menu("E");
    e->m_ReloadResult = false;
    EXPECT_FALSE(stack->PushDialog(e, nullptr));
    // A dialog loads before anything else is touched, so its failure leaves a single entry and
    // nothing to undo.
    EXPECT_EQ(journal, (Journal{"E:Reload"}));
    EXPECT_EQ(stack->GetTopMenu(), d);
}

TEST_F(MenuStackTest, RunMenuAfterTwoPushesEmptiesTheHistory) {
    Base();
    stack->PushMenu(Menu("B"), nullptr);
    stack->PushMenu(Menu("C"), nullptr);
    ASSERT_EQ(stack->GetHistory().size(), 2u);
    // Without a factory the empty transition's is used and kept.
    EXPECT_EQ(stack->GetHistory()[0].second, tm::EmptyTransitionEffectFactory::Get());
    // Swapping exchanges the base alone and keeps both history entries; running a menu starts over
    // and drops them.
    stack->SwapMenu(Menu("S"), nullptr);
    EXPECT_EQ(stack->GetHistory().size(), 2u);
    stack->RunMenu(Menu("R"), nullptr);
    EXPECT_TRUE(stack->GetHistory().empty());
    EXPECT_EQ(RecordingFactory::Name(stack->GetTopMenu()), "R");
}

TEST_F(MenuStackTest, APushOverASporelessBaseKeepsThatVeryMenuForCloseTop) {
    shared_ptr<RecordingMenu> a = Base();
    shared_ptr<RecordingFactory> factory(new RecordingFactory);
    stack->PushMenu(Menu("B"), factory);

    ASSERT_EQ(stack->GetHistory().size(), 1u);
    // A has no spore of its own, so the push wraps the menu object itself in a container spore.
    // That is why closing brings back the same object and not a newly created one.
    auto* container = dynamic_cast<tm::DefaultMenuContainerSpore*>(stack->GetHistory()[0].first.get());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->m_Menu, a);
    EXPECT_TRUE(container->IsPersistent());

    journal.clear();
    // Null is no sign of failure here: variables come back only from a closed dialog. The journal
    // and the top menu tell whether the close worked.
    EXPECT_EQ(stack->CloseTop(), nullptr);
    EXPECT_EQ(stack->GetTopMenu(), a);
    // Even a menu that was kept goes through Reload and Created again before it is activated.
    EXPECT_EQ(journal, (Journal{"B:Deactivate", "A:Reload", "A:Created", "A:Activate"}));
    EXPECT_TRUE(stack->GetHistory().empty());
    EXPECT_EQ(factory->m_Calls, (std::vector<std::string>{"Create:A>B", "Back:B>A"}));
}

TEST_F(MenuStackTest, CloseTopOfADialogReturnsItsVariablesWithoutReactivatingTheBase) {
    Base();
    shared_ptr<RecordingMenu> d = Menu("D");
    ASSERT_TRUE(stack->PushDialog(d, nullptr));
    // No A:Deactivate appears: the base stays active under a dialog, which is why closing the
    // dialog brings no A:Activate either.
    EXPECT_EQ(journal, (Journal{"D:Reload", "D:Created", "D:Activate"}));
    journal.clear();

    EXPECT_NE(stack->CloseTop(), nullptr);
    EXPECT_EQ(journal, (Journal{"D:Deactivate"}));
    EXPECT_EQ(RecordingFactory::Name(stack->GetTopMenu()), "A");
}

TEST_F(MenuStackTest, CloseTopWithoutDialogOrHistoryClosesAllAndDrawsMagenta) {
    Base();
    EXPECT_EQ(stack->CloseTop(), nullptr);
    EXPECT_EQ(journal, (Journal{"A:Deactivate"}));
    EXPECT_EQ(stack->GetTopMenu(), nullptr);
    // With no menu left, input is reported as not handled.
    EXPECT_EQ(stack->OnKeyPress(tm::EKeyCode(10)), tm::EventNotHandled);
    EXPECT_FALSE(stack->OnMouseDown({1.0f, 1.0f}, 1));

    stack->Draw();
    ASSERT_EQ(renderer->Clears().size(), 1u);
    EXPECT_EQ(renderer->Clears()[0].Flags, 1);
    // Opaque magenta: alpha, red and blue are FF and green is 00.
    EXPECT_EQ(renderer->Clears()[0].Color.value, 0xFFFF00FFu);
}

TEST_F(MenuStackTest, PushDialogLoadsWithTheCoveredMenusDataSource) {
    shared_ptr<RecordingMenu> a = Base();
    shared_ptr<RecordingFactory> factory(new RecordingFactory);
    shared_ptr<RecordingMenu> d = Menu("D");
    ASSERT_TRUE(stack->PushDialog(d, factory));
    EXPECT_EQ(d->m_LoadSources, static_cast<tm::DataSource*>(a->GetService(tm::TypeOf<tm::DataSource*>())));
    // Rules out that both sides of the comparison above are null, which it would accept.
    EXPECT_NE(d->m_LoadSources, nullptr);
    // The dialog is both ends of its effect; the base stays active.
    EXPECT_EQ(factory->m_Calls, (std::vector<std::string>{"Create:D>D"}));
    EXPECT_EQ(journal, (Journal{"D:Reload", "D:Created", "D:Activate"}));

    // The base itself loads with the application's data source.
    EXPECT_EQ(a->m_LoadSources, static_cast<tm::DataSource*>(app.get()));
}

TEST_F(MenuStackTest, GetStackOfASporelessBaseKeepsTheFactories) {
    shared_ptr<RecordingMenu> a = Base();
    shared_ptr<RecordingFactory> factory(new RecordingFactory);
    shared_ptr<RecordingMenu> b = Menu("B");
    stack->PushMenu(b, factory);

    shared_ptr<tm::MenuStackArray> array = stack->GetStack();
    EXPECT_EQ(array->Version, 1);
    // Without a spore for the base the whole spore list stays empty, although the history does
    // hold a container spore for A. The factories are listed all the same.
    EXPECT_TRUE(array->MenuStack.empty());
    EXPECT_EQ(array->TransitionEffects, (std::vector<shared_ptr<tm::TransitionEffectFactory>>{factory}));

    // With a spore for the base: the history's spores, then the base's.
    shared_ptr<GivingSpore> own(new GivingSpore(Menu("B2")));
    b->m_Spore = own;
    array = stack->GetStack();
    // One spore for each menu and one factory for each step between two menus: A and B2 make two
    // spores, with one factory between them.
    ASSERT_EQ(array->MenuStack.size(), 2u);
    EXPECT_EQ(array->MenuStack[1], own);

    stack->CloseAll();
    array = stack->GetStack();
    EXPECT_TRUE(array->MenuStack.empty());
    EXPECT_TRUE(array->TransitionEffects.empty());
}

TEST_F(MenuStackTest, SetStackCutsAtTheFirstSporeThatDoesNotPersist) {
    Base("Old");
    shared_ptr<RecordingMenu> first = Menu("First");
    shared_ptr<tm::MenuStackArray> array(new tm::MenuStackArray);
    array->MenuStack = {shared_ptr<tm::MenuSpore>(new GivingSpore(first)),
                        shared_ptr<tm::MenuSpore>(new GivingSpore(Menu("Second"), false))};
    // A consistent array has one factory fewer than it has spores, here one for two. The count has
    // to fit the array as given, before the cut.
    array->TransitionEffects = {shared_ptr<tm::TransitionEffectFactory>(new RecordingFactory)};

    EXPECT_TRUE(stack->SetStack(array));
    EXPECT_EQ(stack->GetTopMenu(), first);
    // The cut falls before Second, so one spore remains. It becomes the base, and nothing is left
    // over for the history.
    EXPECT_TRUE(stack->GetHistory().empty());
    EXPECT_EQ(journal, (Journal{"Old:Deactivate", "First:Reload", "First:Created", "First:Activate"}));
    // The caller's array is left as it was.
    EXPECT_EQ(array->MenuStack.size(), 2u);

    // Three spores restore two history entries and the base.
    shared_ptr<RecordingMenu> third = Menu("Third");
    array->MenuStack = {shared_ptr<tm::MenuSpore>(new GivingSpore(Menu("1"))),
                        shared_ptr<tm::MenuSpore>(new GivingSpore(Menu("2"))),
                        shared_ptr<tm::MenuSpore>(new GivingSpore(third))};
    // Three spores need two factories, so a second one joins the first.
    array->TransitionEffects.push_back(shared_ptr<tm::TransitionEffectFactory>(new RecordingFactory));
    EXPECT_TRUE(stack->SetStack(array));
    EXPECT_EQ(stack->GetTopMenu(), third);
    EXPECT_EQ(stack->GetHistory().size(), 2u);
}

TEST_F(MenuStackTest, AnInconsistentArrayIsLoggedAndChangesNothing) {
    shared_ptr<RecordingMenu> a = Base();
    struct Case {
        const char* what;
        std::vector<bool> persistent;
        int factories;
    };
    // The first case has one factory where three spores need two. In the second the counts fit,
    // but the cut at the very first spore leaves nothing to show. The third has no spore to begin
    // with.
    const Case cases[] = {
        {"three spores, one factory", {true, true, true}, 1},
        {"first spore not persistent", {false, true}, 1},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shared_ptr<tm::MenuStackArray> array(new tm::MenuStackArray);
        for (bool persistent : c.persistent)
            array->MenuStack.push_back(shared_ptr<tm::MenuSpore>(new GivingSpore(Menu("X"), persistent)));
        for (int i = 0; i < c.factories; ++i)
            array->TransitionEffects.push_back(shared_ptr<tm::TransitionEffectFactory>(new RecordingFactory));
        // A new capture for each case, so that the message of an earlier case can't satisfy the
        // check.
        LogCapture log;
        journal.clear();
        EXPECT_FALSE(stack->SetStack(array));
        EXPECT_TRUE(log.Contains("E: MenuStackArray is empty or incorrect"));
        // An empty journal shows that the array is refused before any menu is deactivated.
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(stack->GetTopMenu(), a);
    }
}

TEST_F(MenuStackTest, ASporeWithoutAMenuLeavesTheStackUnchanged) {
    shared_ptr<RecordingMenu> a = Base();
    shared_ptr<GivingSpore> empty(new GivingSpore(nullptr));
    // Must be set before the push, which takes the base's spore into the history at that moment.
    a->m_Spore = empty;
    stack->PushMenu(Menu("B"), nullptr);
    journal.clear();
    {
        LogCapture log;
        EXPECT_EQ(stack->CloseTop(), nullptr);
        // The spore was asked once and gave nothing. B stays on top and the history entry is kept,
        // so the stack is as it was before the call.
        EXPECT_EQ(empty->m_Creates, 1);
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(RecordingFactory::Name(stack->GetTopMenu()), "B");
        EXPECT_EQ(stack->GetHistory().size(), 1u);
        EXPECT_TRUE(log.Contains("E: MenuStack::CloseTop: the spore gave no menu"));
    }
    // SetStack creates the menu before closing anything.
    shared_ptr<tm::MenuStackArray> array(new tm::MenuStackArray);
    array->MenuStack = {empty};
    // One spore without a factory has the right counts, so the refusal comes from the missing menu
    // and not from the check of the array.
    EXPECT_FALSE(stack->SetStack(array));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(RecordingFactory::Name(stack->GetTopMenu()), "B");
}

TEST_F(MenuStackTest, ReloadRecreatesTheBaseFromItsSporeAndReactivatesIt) {
    shared_ptr<RecordingMenu> a = Base();
    shared_ptr<RecordingMenu> fresh = Menu("Fresh");
    a->m_Spore = shared_ptr<GivingSpore>(new GivingSpore(fresh));
    stack->Reload();
    // Unlike a push, this path reports no Fresh:Created, although the object is new to the stack.
    EXPECT_EQ(journal, (Journal{"A:Deactivate", "Fresh:Reload", "Fresh:Activate"}));
    EXPECT_EQ(stack->GetTopMenu(), fresh);

    // With a dialog on top only the dialog loads again.
    ASSERT_TRUE(stack->PushDialog(Menu("D"), nullptr));
    journal.clear();
    stack->Reload();
    // Both menus are deactivated from the top down, but only the dialog is activated again; the
    // base gets no second Activate.
    EXPECT_EQ(journal, (Journal{"D:Deactivate", "Fresh:Deactivate", "D:Reload", "D:Activate"}));
}

TEST_F(MenuStackTest, KeysAndPointerGoToTheTopMenu) {
    // Nothing has been opened yet, so there is no top menu to ask and the events count as not
    // handled.
    EXPECT_EQ(stack->OnKeyDown(tm::EKeyCode(10)), tm::EventNotHandled);
    EXPECT_EQ(stack->OnLongTapStart(), tm::EventNotHandled);
    shared_ptr<RecordingMenu> a = Base();
    EXPECT_EQ(stack->OnKeyPress(tm::EKeyCode(10)), tm::EventHandled);
    EXPECT_EQ(journal, (Journal{"A:KeyPress:10"}));
    EXPECT_TRUE(stack->OnMouseMove({3.0f, 4.0f}, 0));
    ASSERT_EQ(a->m_Points.size(), 1u);
    EXPECT_EQ(a->m_Points[0].x, 3.0f);
}

TEST(DefaultMenuContainerSpore, IsCreatedByClassName) {
    tm::RegisterEngineObjectClasses();
    tm::EngineObjectsFactory factory;
    shared_ptr<tm::Referenced> object;
    factory.Create(object, "DefaultMenuContainerSpore", tm::TypeOf<tm::MenuSpore>());
    auto* spore = dynamic_cast<tm::DefaultMenuContainerSpore*>(object.get());
    ASSERT_NE(spore, nullptr);
    EXPECT_EQ(spore->GetClassName(), tm::TDesC8("DefaultMenuContainerSpore"));
    // A container made by name holds no menu, so it creates none. The stack has to cope with such
    // a spore, as the tests of CloseTop and SetStack above show.
    EXPECT_EQ(spore->Create(), nullptr);
}

// ---- Drawing ----

TEST_F(MenuStackTest, AnEffectShowsOnlyTheCameraSceneAndTheEffectScene) {
    // Each cleaner clears with its own colour number, so the recorded clears tell which scene was
    // drawn: 1 is the camera scene, 2 the menu, 3 the effect.
    auto cleaner = [](uint32_t color) {
        shared_ptr<tm::BufferCleaner> element(new tm::BufferCleaner);
        element->m_Flags = 1;
        element->m_Color = tm::Color(color);
        return element;
    };
    shared_ptr<tm::Group> cameraScene = tm::Group::Create();
    cameraScene->AddChild(cleaner(1));
    stack->SetSceneRoot(cameraScene);
    shared_ptr<RecordingMenu> a = Base();
    a->m_Root->AddChild(cleaner(2));

    shared_ptr<SceneEffect> effect(new SceneEffect);
    effect->m_Scene->AddChild(cleaner(3));
    app->RunTransitionEffect(effect);
    stack->Draw();
    ASSERT_EQ(renderer->Clears().size(), 2u);
    EXPECT_EQ(renderer->Clears()[0].Color.value, 1u);
    EXPECT_EQ(renderer->Clears()[1].Color.value, 3u);

    // Once it has finished, Tick ends it and the menu is drawn again.
    effect->m_Finished = true;
    // Forgets the frame drawn with the effect, so that the clears counted below come from Tick
    // alone.
    renderer->Reset();
    app->Tick();
    EXPECT_EQ(app->GetRunningEffect(), nullptr);
    // Tick ends the finished effect and also draws, so two clears arrive without a call of Draw.
    // The second is now the menu's 2 in place of the effect's 3.
    ASSERT_EQ(renderer->Clears().size(), 2u);
    EXPECT_EQ(renderer->Clears()[1].Color.value, 2u);
}

TEST_F(MenuStackTest, TheStepStartsAtZeroAndIsCappedAtATenth) {
    shared_ptr<RecordingMenu> a = Base();
    stack->Draw();
    // The step is the time since the previous draw in seconds. The first draw has no predecessor
    // and gets 0, 50 ms give 0.05, and 350 ms would give 0.35 but are cut to 0.1, so a long pause
    // can't make animations leap.
    time.Advance(50);
    stack->Draw();
    time.Advance(350);
    stack->Draw();
    ASSERT_EQ(a->m_Steps.size(), 3u);
    EXPECT_FLOAT_EQ(a->m_Steps[0], 0.0f);
    EXPECT_FLOAT_EQ(a->m_Steps[1], 0.05f);
    EXPECT_FLOAT_EQ(a->m_Steps[2], 0.1f);
}

TEST_F(MenuStackTest, DrawingStopsAfterThreeUnchangedFramesUntilSomethingChanges) {
    shared_ptr<RecordingMenu> a = Base();
    int calls = 0;
    stack->SetBeforeDrawFunctor(tm::MakeStaticFunctor([&calls] { ++calls; }));
    for (int i = 0; i < 6; ++i) stack->Draw();
    // Six calls draw three frames. The functor counts three as well, so it runs only for frames
    // that are really drawn.
    EXPECT_EQ(renderer->Count("BeginFrame"), 3u);
    EXPECT_EQ(renderer->Count("EndFrame"), 3u);
    EXPECT_EQ(calls, 3);

    // A label marks the frame as changed: drawn again.
    a->m_Root->AddChild(shared_ptr<tm::Label>(new tm::Label));
    stack->Draw();
    EXPECT_EQ(renderer->Count("BeginFrame"), 4u);

    // Without skipping every frame is drawn.
    a->m_Root->m_Children.clear();
    stack->SetFrameSkipping(false);
    for (int i = 0; i < 5; ++i) stack->Draw();
    // The 4 frames so far and 5 more, although nothing changes between these draws.
    EXPECT_EQ(renderer->Count("BeginFrame"), 9u);
}

// Flag 0: only the animated label's area, scaled to the window (0.5) with
// the minimum rounded down and the maximum rounded up.
TEST_F(MenuStackTest, FlagZeroDrawsTheAnimatedAreaScaledToTheWindow) {
    renderer->m_ViewportFlag = 0;
    shared_ptr<RecordingMenu> a = Base();
    shared_ptr<tm::Label> moving(new tm::Label);
    moving->m_Rect = {{11.0f, 21.0f}, {101.0f, 51.0f}};
    shared_ptr<tm::Label> still(new tm::Label);
    // Lies far outside the expected area; if elements without animation counted, the area would
    // grow to include it.
    still->m_Rect = {{500.0f, 500.0f}, {600.0f, 600.0f}};
    shared_ptr<tm::Transform> moved(new tm::Transform);
    moved->m_Local.m[12] = 100.0f;  // x + 100
    moved->AddChild(still);
    a->m_Root->AddChild(moving);
    a->m_Root->AddChild(moved);

    // Static because the animator keeps its address, and the fixture's stack holds the menu with
    // that animator until after the test body has ended.
    static float value = 0.0f;
    shared_ptr<tm::Animator> animator = tm::Animator::Create();
    shared_ptr<tm::AnimaControl> control = tm::AnimaControl::Create();
    // Tying the variable to the label is what makes its rectangle count as animated.
    auto variable = animator->AddVariable(moving, &value);
    variable->AddTrack(shared_ptr<tm::IAnimaTrack>(new tm::AnimaTrack<float>(control)));  // a degenerate range runs
    a->m_Root->AddChild(animator);

    stack->Draw();
    ASSERT_EQ(renderer->FrameAreas().size(), 1u);
    // Minimum: 11 * 0.5 = 5.5 gives 5 and 21 * 0.5 = 10.5 gives 10. Maximum: 101 * 0.5 = 50.5
    // gives 51 and 51 * 0.5 = 25.5 gives 26. Rounding outwards keeps partly covered pixels at the
    // edges inside the area.
    EXPECT_EQ(renderer->FrameAreas()[0], (tm::TBox2D<int32_t>({5, 10}, {51, 26})));
}

TEST(MenuStackGL, DrawsTheEmptyStackMagentaOnASurfacelessContext) {
    // Declared first, so the context outlives the application that draws through its renderer.
    HeadlessGL gl(64, 32);
    tm::Resolution resolution;
    resolution.LogicalSize = {64, 32};
    VirtualTime time;
    shared_ptr<tm::DefaultApplication> app(new tm::DefaultApplication(gl.renderer, 64, 32, time.timers, resolution));
    shared_ptr<tm::MenuStack> stack(new tm::MenuStack);
    app->Initialize(nullptr, nullptr, nullptr, nullptr, stack, nullptr, nullptr);
    app->Render();
    const Rgba magenta{255, 0, 255, 255};
    // Two opposite corners of the 64 x 32 surface, so a clear that covered only a part of it would
    // show.
    EXPECT_EQ(ReadPixel(0, 0), magenta);
    EXPECT_EQ(ReadPixel(63, 31), magenta);
}

}  // namespace
}  // namespace mirel
