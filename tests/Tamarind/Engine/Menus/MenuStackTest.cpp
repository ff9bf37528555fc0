#include "Core/Referenced.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/EngineObjectClasses.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/App/Resolution.h"
#include "Engine/Input/FocusDrawer.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Transitions/EmptyTransitionEffect.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/Output.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/RichText.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/FocusKit.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuStackKit.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/VirtualTime.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace mirel {
namespace {

using tm::shared_ptr;

// The application over a recording renderer: logical 1280 x 720 in a
// 640 x 360 window, its stack, and virtual time.
class MenuStackTest : public ::testing::Test {
protected:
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
        journal.clear();
        return menu;
    }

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

    EXPECT_EQ(journal, (Journal{"A:Deactivate", "B:Reload", "B:Created", "B:Activate"}));
    EXPECT_EQ(stack->GetTopMenu(), b);
    // The screen area is the logical screen.
    EXPECT_EQ(b->GetLayoutBox().max.x, 1280.0f);
    EXPECT_EQ(b->GetLayoutBox().max.y, 720.0f);
    // The effect from the old top to the new one runs.
    EXPECT_EQ(factory->m_Calls, (std::vector<std::string>{"Create:A>B"}));
    EXPECT_EQ(app->GetRunningEffect(), factory->m_Effect);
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
    EXPECT_EQ(journal, (Journal{"D:Deactivate", "A:Deactivate", "B:Reload", "D:Activate"}));
    EXPECT_EQ(stack->GetBaseMenu(), a);
    EXPECT_EQ(stack->GetDialogs(), (std::vector<shared_ptr<tm::Menu>>{d}));
    EXPECT_TRUE(stack->GetHistory().empty());

    // A dialog that fails to load changes nothing either.
    journal.clear();
    shared_ptr<RecordingMenu> e = Menu("E");
    e->m_ReloadResult = false;
    EXPECT_FALSE(stack->PushDialog(e, nullptr));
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
    auto* container = dynamic_cast<tm::DefaultMenuContainerSpore*>(stack->GetHistory()[0].first.get());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->m_Menu, a);
    EXPECT_TRUE(container->IsPersistent());

    journal.clear();
    EXPECT_EQ(stack->CloseTop(), nullptr);
    EXPECT_EQ(stack->GetTopMenu(), a);
    EXPECT_EQ(journal, (Journal{"B:Deactivate", "A:Reload", "A:Created", "A:Activate"}));
    EXPECT_TRUE(stack->GetHistory().empty());
    EXPECT_EQ(factory->m_Calls, (std::vector<std::string>{"Create:A>B", "Back:B>A"}));
}

TEST_F(MenuStackTest, CloseTopOfADialogReturnsItsVariablesWithoutReactivatingTheBase) {
    Base();
    shared_ptr<RecordingMenu> d = Menu("D");
    ASSERT_TRUE(stack->PushDialog(d, nullptr));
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
    EXPECT_EQ(stack->OnKeyPress(tm::EKeyCode(10)), tm::EventNotHandled);
    EXPECT_FALSE(stack->OnMouseDown({1.0f, 1.0f}, 1));

    stack->Draw();
    ASSERT_EQ(renderer->Clears().size(), 1u);
    EXPECT_EQ(renderer->Clears()[0].Flags, 1);
    EXPECT_EQ(renderer->Clears()[0].Color.value, 0xFFFF00FFu);
}

TEST_F(MenuStackTest, PushDialogLoadsWithTheCoveredMenusDataSource) {
    shared_ptr<RecordingMenu> a = Base();
    shared_ptr<RecordingFactory> factory(new RecordingFactory);
    shared_ptr<RecordingMenu> d = Menu("D");
    ASSERT_TRUE(stack->PushDialog(d, factory));
    EXPECT_EQ(d->m_LoadSources, tm::FindService<tm::DataSource>(a.get()));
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
    EXPECT_TRUE(array->MenuStack.empty());
    EXPECT_EQ(array->TransitionEffects, (std::vector<shared_ptr<tm::TransitionEffectFactory>>{factory}));

    // With a spore for the base: the history's spores, then the base's.
    shared_ptr<GivingSpore> own(new GivingSpore(Menu("B2")));
    b->m_Spore = own;
    array = stack->GetStack();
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
    array->TransitionEffects = {shared_ptr<tm::TransitionEffectFactory>(new RecordingFactory)};

    EXPECT_TRUE(stack->SetStack(array));
    EXPECT_EQ(stack->GetTopMenu(), first);
    EXPECT_TRUE(stack->GetHistory().empty());
    EXPECT_EQ(journal, (Journal{"Old:Deactivate", "First:Reload", "First:Created", "First:Activate"}));
    // The caller's array is left as it was.
    EXPECT_EQ(array->MenuStack.size(), 2u);

    // Three spores restore two history entries and the base.
    shared_ptr<RecordingMenu> third = Menu("Third");
    array->MenuStack = {shared_ptr<tm::MenuSpore>(new GivingSpore(Menu("1"))),
                        shared_ptr<tm::MenuSpore>(new GivingSpore(Menu("2"))),
                        shared_ptr<tm::MenuSpore>(new GivingSpore(third))};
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
        LogCapture log;
        journal.clear();
        EXPECT_FALSE(stack->SetStack(array));
        EXPECT_TRUE(log.Contains("E: MenuStackArray is empty or incorrect"));
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(stack->GetTopMenu(), a);
    }
}

TEST_F(MenuStackTest, ASporeWithoutAMenuLeavesTheStackUnchanged) {
    shared_ptr<RecordingMenu> a = Base();
    shared_ptr<GivingSpore> empty(new GivingSpore(nullptr));
    a->m_Spore = empty;
    stack->PushMenu(Menu("B"), nullptr);
    journal.clear();
    {
        LogCapture log;
        EXPECT_EQ(stack->CloseTop(), nullptr);
        EXPECT_EQ(empty->m_Creates, 1);
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(RecordingFactory::Name(stack->GetTopMenu()), "B");
        EXPECT_EQ(stack->GetHistory().size(), 1u);
        EXPECT_TRUE(log.Contains("E: MenuStack::CloseTop: the spore gave no menu"));
    }
    // SetStack creates the menu before closing anything.
    shared_ptr<tm::MenuStackArray> array(new tm::MenuStackArray);
    array->MenuStack = {empty};
    EXPECT_FALSE(stack->SetStack(array));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(RecordingFactory::Name(stack->GetTopMenu()), "B");
}

TEST_F(MenuStackTest, ReloadRecreatesTheBaseFromItsSporeAndReactivatesIt) {
    shared_ptr<RecordingMenu> a = Base();
    shared_ptr<RecordingMenu> fresh = Menu("Fresh");
    a->m_Spore = shared_ptr<GivingSpore>(new GivingSpore(fresh));
    stack->Reload();
    EXPECT_EQ(journal, (Journal{"A:Deactivate", "Fresh:Reload", "Fresh:Activate"}));
    EXPECT_EQ(stack->GetTopMenu(), fresh);

    // With a dialog on top only the dialog loads again.
    ASSERT_TRUE(stack->PushDialog(Menu("D"), nullptr));
    journal.clear();
    stack->Reload();
    EXPECT_EQ(journal, (Journal{"D:Deactivate", "Fresh:Deactivate", "D:Reload", "D:Activate"}));
}

TEST_F(MenuStackTest, KeysAndPointerGoToTheTopMenu) {
    EXPECT_EQ(stack->OnKeyDown(tm::EKeyCode(10)), tm::EventNotHandled);
    EXPECT_EQ(stack->OnLongTapStart(), tm::EventNotHandled);
    shared_ptr<RecordingMenu> a = Base();
    EXPECT_EQ(stack->OnKeyPress(tm::EKeyCode(10)), tm::EventHandled);
    EXPECT_EQ(journal, (Journal{"A:KeyPress:10"}));
    EXPECT_TRUE(stack->OnMouseMove({3.0f, 4.0f}, 0));
    ASSERT_EQ(a->m_Points.size(), 1u);
    EXPECT_EQ(a->m_Points[0].x, 3.0f);
}

// A menu that notes every key stroke it gets; Back's release closes it, as
// a player's does.
class KeyMenu final : public RecordingMenu {
public:
    KeyMenu(std::string name, Journal& journal, tm::MenuStack& stack)
        : RecordingMenu(std::move(name), journal), m_Stack(&stack) {}
    tm::EEventResult OnKeyDown(tm::EKeyCode key) override {
        Note("KeyDown:" + std::to_string(int(key)));
        return tm::EventHandled;
    }
    tm::EEventResult OnKeyUp(tm::EKeyCode key) override {
        Note("KeyUp:" + std::to_string(int(key)));
        if (key == tm::KeyBack) m_Stack->CloseTop();
        return tm::EventHandled;
    }

    tm::MenuStack* m_Stack;
};

// Keys after a close reach the screen under the closed menu only once it has
// been drawn (one frame).
// After a close that no key made, the run of strokes the closed menu was
// getting is dropped to its end (its first pause of half a second); a key
// held at the close loses its repeats and its release; a menu opened
// meanwhile takes the keys at once.
class MenuStackKeysTest : public MenuStackTest {
protected:
    // A base A and a menu B pushed over it (A comes back from its spore).
    void SetUp() override {
        a = shared_ptr<KeyMenu>(new KeyMenu("A", journal, *stack));
        stack->RunMenu(a, nullptr);
        b = shared_ptr<KeyMenu>(new KeyMenu("B", journal, *stack));
        stack->PushMenu(b, nullptr);
        journal.clear();
    }
    // Down, press and up, as the host gives one stroke.
    void Stroke(tm::EKeyCode key) {
        stack->OnKeyDown(key);
        stack->OnKeyPress(key);
        stack->OnKeyUp(key);
    }
    Journal Taken() {
        Journal taken;
        taken.swap(journal);
        return taken;
    }

    shared_ptr<KeyMenu> a, b;
};

TEST_F(MenuStackKeysTest, TheRunOfKeysAMenuGotWhenItClosedByItselfIsDroppedToItsEnd) {
    Stroke(tm::KeyRight);
    time.Advance(300);
    LogCapture log;
    stack->CloseTop();  // the film ended
    ASSERT_EQ(stack->GetTopMenu(), a);
    journal.clear();
    // Waiting while the screen under it was drawn, and after it within the run.
    Stroke(tm::KeyRight);
    stack->Draw();
    stack->Draw();
    time.Advance(300);
    Stroke(tm::KeyRight);
    time.Advance(450);
    Stroke(tm::KeyLeft);
    EXPECT_EQ(Taken(), Journal{});
    EXPECT_EQ(log.Count("I: MenuStack: key Right dropped: pressed before the screen under a closed menu showed"), 2u)
        << log.Text();
    // The run's first pause ends it.
    time.Advance(500);
    Stroke(tm::KeyRight);
    time.Advance(100);
    Stroke(tm::KeyLeft);
    EXPECT_EQ(Taken(), (Journal{"A:KeyDown:65284", "A:KeyPress:65284", "A:KeyUp:65284", "A:KeyDown:65283",
                                "A:KeyPress:65283", "A:KeyUp:65283"}));
}

// A dialog that left by itself before it got a key (a page handed on at
// once) had no run of keys: the next one, however quick, acts under it once
// the screen is drawn.
TEST_F(MenuStackKeysTest, ADialogThatLeftBeforeItGotAKeyLeavesTheNextOneToTheScreenUnder) {
    Stroke(tm::KeyEnter);  // B opens the dialog
    shared_ptr<KeyMenu> c(new KeyMenu("C", journal, *stack));
    ASSERT_TRUE(stack->PushDialog(c, nullptr));
    time.Advance(100);
    stack->CloseTop();
    stack->Draw();
    journal.clear();
    time.Advance(100);
    Stroke(tm::KeyEnter);
    EXPECT_EQ(Taken(), (Journal{"B:KeyDown:10", "B:KeyPress:10", "B:KeyUp:10"}));
}

TEST_F(MenuStackKeysTest, AfterBackClosedAMenuTheKeysWaitOnlyUntilTheScreenUnderItIsDrawn) {
    Stroke(tm::KeyBack);
    ASSERT_EQ(stack->GetTopMenu(), a);
    EXPECT_EQ(Taken(), (Journal{"B:KeyDown:65285", "B:KeyPress:65285", "B:KeyUp:65285", "B:Deactivate", "A:Reload",
                                "A:Created", "A:Activate"}));
    Stroke(tm::KeyDown);
    EXPECT_EQ(Taken(), Journal{});
    // Drawn: the next key acts.
    stack->Draw();
    Stroke(tm::KeyDown);
    EXPECT_EQ(Taken(), (Journal{"A:KeyDown:65282", "A:KeyPress:65282", "A:KeyUp:65282"}));
}

TEST_F(MenuStackKeysTest, AKeyHeldAtACloseLosesItsRepeatsAndItsRelease) {
    stack->OnKeyDown(tm::KeyRight);
    stack->OnKeyPress(tm::KeyRight);
    stack->CloseTop();
    stack->Draw();
    stack->Draw();
    journal.clear();
    for (int repeat = 0; repeat < 3; ++repeat) {
        time.Advance(1000);
        stack->OnKeyPress(tm::KeyRight);
    }
    stack->OnKeyUp(tm::KeyRight);
    EXPECT_EQ(Taken(), Journal{});
    time.Advance(1000);
    Stroke(tm::KeyRight);
    EXPECT_EQ(Taken(), (Journal{"A:KeyDown:65284", "A:KeyPress:65284", "A:KeyUp:65284"}));
}

// A release that never came (a key repeater told to stop swallows it) keeps
// the key from nothing but its repeats: its next press is a stroke of its own.
TEST_F(MenuStackKeysTest, AKeyWhoseReleaseNeverCameActsAtItsNextPress) {
    stack->OnKeyDown(tm::KeyEnter);
    stack->OnKeyPress(tm::KeyEnter);
    stack->CloseTop();
    stack->Draw();
    stack->Draw();
    journal.clear();
    time.Advance(1000);
    stack->OnKeyPress(tm::KeyEnter);
    EXPECT_EQ(Taken(), Journal{});
    time.Advance(1000);
    Stroke(tm::KeyEnter);
    EXPECT_EQ(Taken(), (Journal{"A:KeyDown:10", "A:KeyPress:10", "A:KeyUp:10"}));
}

TEST_F(MenuStackKeysTest, AMenuOpenedAfterACloseTakesTheKeysAtOnce) {
    Stroke(tm::KeyRight);
    stack->CloseTop();
    shared_ptr<KeyMenu> c(new KeyMenu("C", journal, *stack));
    stack->PushMenu(c, nullptr);
    journal.clear();
    Stroke(tm::KeyRight);
    EXPECT_EQ(Taken(), (Journal{"C:KeyDown:65284", "C:KeyPress:65284", "C:KeyUp:65284"}));
}

// The skin draws its menus through the camera scene's camera: a pointer at a
// logical point of the 1280 x 720 screen reaches the menu where the camera
// shows that point, whatever the layout's own size.
TEST_F(MenuStackTest, PointerReachesTheMenuWhereTheCameraDrawsThePoint) {
    shared_ptr<tm::Camera> camera(new tm::Camera);
    camera->m_Type = tm::Camera::kOrtho;
    camera->m_Left = 0.0f, camera->m_Right = 1920.0f, camera->m_Top = 0.0f, camera->m_Bottom = 1080.0f;
    camera->m_Near = -1.0f, camera->m_Far = 1.0f;
    shared_ptr<tm::Transform> transform(new tm::Transform);
    transform->AddChild(camera);
    shared_ptr<tm::Group> cameraScene = tm::Group::Create();
    cameraScene->AddChild(transform);
    stack->SetSceneRoot(cameraScene);
    shared_ptr<RecordingMenu> a = Base();
    renderer->SetViewport(1280, 720, 640, 360);
    const auto reached = [&](tm::TVec2<float> point) {
        a->m_Points.clear();
        stack->OnMouseDown(point, 1);
        return a->m_Points.empty() ? tm::TVec2<float>{-1.0f, -1.0f} : a->m_Points.back();
    };
    EXPECT_EQ(reached({0.0f, 0.0f}), (tm::TVec2<float>{0.0f, 0.0f}));
    EXPECT_EQ(reached({640.0f, 360.0f}), (tm::TVec2<float>{960.0f, 540.0f}));
    EXPECT_EQ(reached({1280.0f, 180.0f}), (tm::TVec2<float>{1920.0f, 270.0f}));

    // The camera moved by its transform: the scene under the screen moves with it.
    transform->m_Local[12] = 100.0f;
    transform->m_Local[13] = -50.0f;
    stack->Draw();
    EXPECT_EQ(reached({640.0f, 360.0f}), (tm::TVec2<float>{1060.0f, 490.0f}));

    // A perspective projection has no single point on the scene plane: the point stays.
    camera->m_Type = tm::Camera::kPerspective;
    camera->m_Near = 1.0f, camera->m_Far = 10.0f;
    EXPECT_EQ(reached({640.0f, 360.0f}), (tm::TVec2<float>{640.0f, 360.0f}));
    // Nor does a camera left at the identity, which shows no layout of its own.
    camera->m_Type = tm::Camera::kUseMatrix;
    camera->m_Proj = tm::TMatrix4<float>::Identity();
    EXPECT_EQ(reached({100.0f, 50.0f}), (tm::TVec2<float>{100.0f, 50.0f}));
}

TEST(DefaultMenuContainerSpore, IsCreatedByClassName) {
    tm::RegisterEngineObjectClasses();
    tm::EngineObjectsFactory factory;
    shared_ptr<tm::Referenced> object;
    factory.Create(object, "DefaultMenuContainerSpore", tm::TypeOf<tm::MenuSpore>());
    auto* spore = dynamic_cast<tm::DefaultMenuContainerSpore*>(object.get());
    ASSERT_NE(spore, nullptr);
    EXPECT_EQ(spore->GetClassName(), tm::TDesC8("DefaultMenuContainerSpore"));
    EXPECT_EQ(spore->Create(), nullptr);
}

// ---- Drawing ----

TEST_F(MenuStackTest, AnEffectShowsOnlyTheCameraSceneAndTheEffectScene) {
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
    renderer->Reset();
    app->Tick();
    EXPECT_EQ(app->GetRunningEffect(), nullptr);
    ASSERT_EQ(renderer->Clears().size(), 2u);
    EXPECT_EQ(renderer->Clears()[1].Color.value, 2u);
}

TEST_F(MenuStackTest, TheStepStartsAtZeroAndIsCappedAtATenth) {
    shared_ptr<RecordingMenu> a = Base();
    stack->Draw();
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
    still->m_Rect = {{500.0f, 500.0f}, {600.0f, 600.0f}};
    shared_ptr<tm::Transform> moved(new tm::Transform);
    moved->m_Local.m[12] = 100.0f;  // x + 100
    moved->AddChild(still);
    a->m_Root->AddChild(moving);
    a->m_Root->AddChild(moved);

    static float value = 0.0f;
    shared_ptr<tm::Animator> animator = tm::Animator::Create();
    shared_ptr<tm::AnimaControl> control = tm::AnimaControl::Create();
    auto variable = animator->AddVariable(moving, &value);
    variable->AddTrack(shared_ptr<tm::IAnimaTrack>(new tm::AnimaTrack<float>(control)));  // a degenerate range runs
    a->m_Root->AddChild(animator);

    stack->Draw();
    ASSERT_EQ(renderer->FrameAreas().size(), 1u);
    EXPECT_EQ(renderer->FrameAreas()[0], (tm::TBox2D<int32_t>({5, 10}, {51, 26})));
}

// An idle screen costs the pre-draw only: a frame is drawn when what it
// shows changed, and three more after it; nothing else draws.
class MenuStackIdleTest : public MenuStackTest {
protected:
    MenuStackIdleTest() {
        base = Base();
        label->m_Text = tm::CString(u"Daybreak News");
        label->m_Rect = {{10.0f, 10.0f}, {300.0f, 50.0f}};
        rich->m_Text = tm::CString(u"Press Enter to sign in");
        material->SetUniform(tm::TDesC8("sampler"), tm::shared_ptr<tm::Texture>(texture));
        material->SetUniform(tm::TDesC8("color"), tm::Color(0xFF102030u));
        sourced->m_Material = shared_ptr<tm::Material>(new tm::Material);
        sourced->m_Material->SetUniform(tm::TDesC8("sampler"),
                                        shared_ptr<tm::IUniformSource<shared_ptr<tm::Texture>>>(source));
        quad->m_Box = tm::TBox3D<float>({0.0f, 0.0f, 0.0f}, {64.0f, 64.0f, 0.0f});
        picture->m_Geo = quad;
        picture->m_Material = material;
        for (const tm::shared_ptr<tm::BaseSGElement>& element :
             std::vector<tm::shared_ptr<tm::BaseSGElement>>{label, rich, picture, moved, sourced})
            base->m_Root->AddChild(element);
        Frames(10);  // idle from here on
    }
    // Draws `count` frames 25 ms apart; answers how many were drawn.
    size_t Frames(int count) {
        const size_t before = renderer->Count("BeginFrame");
        for (int i = 0; i < count; ++i) {
            time.Advance(25);
            stack->Draw();
        }
        return renderer->Count("BeginFrame") - before;
    }

    shared_ptr<RecordingMenu> base;
    shared_ptr<tm::Label> label{new tm::Label};
    shared_ptr<tm::RichText> rich{new tm::RichText};
    shared_ptr<tm::Appearance> picture{new tm::Appearance};
    shared_ptr<tm::Billboard> quad{new tm::Billboard};
    shared_ptr<tm::Material> material{new tm::Material};
    shared_ptr<tm::Texture2D> texture = renderer->CreateTexture(4, 4, tm::SPF_R8G8B8A8, 0, tm::TextureParameters());
    shared_ptr<tm::Transform> moved{new tm::Transform};
    shared_ptr<tm::Output> source{new tm::Output(texture)};
    shared_ptr<tm::Appearance> sourced{new tm::Appearance};  // its sampler is the source
};

TEST_F(MenuStackIdleTest, AnIdleScreenWithTextsAndPicturesIsNotDrawnAfterThreeFrames) {
    EXPECT_EQ(renderer->Count("BeginFrame"), 3u);
    EXPECT_EQ(renderer->Count("EndFrame"), 3u);
    EXPECT_EQ(Frames(40), 0u);
}

TEST_F(MenuStackIdleTest, EachChangeOfThePictureDrawsItsFrameAndThreeMore) {
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x7F);
    struct Row {
        const char* what;
        std::function<void()> change;
        size_t drawn;
    } rows[] = {
        {"a label's text", [&] { label->m_Text = tm::CString(u"Pocket Kids"); }, 4},
        {"a rich text's text", [&] { rich->m_Text = tm::CString(u"Signing in"); }, 4},
        {"a label hidden", [&] { label->m_Enabled = 0.0f; }, 4},
        {"a label shown half", [&] { label->m_Enabled = 0.5f; }, 4},
        {"a box moved", [&] { quad->m_Box.max.x = 80.0f; }, 4},
        {"a transform moved", [&] { moved->m_Local.m[12] = 5.0f; }, 4},
        {"a material's colour", [&] { material->SetUniform(tm::TDesC8("color"), tm::Color(0xFF203040u)); }, 4},
        {"another texture", [&] {
             material->SetUniform(tm::TDesC8("sampler"), tm::shared_ptr<tm::Texture>(renderer->CreateTexture(
                                                              4, 4, tm::SPF_R8G8B8A8, 0, tm::TextureParameters())));
         }, 4},
        {"a texture's pixels arriving", [&] { texture->Update(0, pixels.data()); }, 4},
        {"another picture in a material's source", [&] {
             source->m_Texture = renderer->CreateTexture(4, 4, tm::SPF_R8G8B8A8, 0, tm::TextureParameters());
         }, 4},
        {"a video frame, from the player's thread", [] { std::thread([] { tm::MarkPictureChanged(); }).join(); }, 4},
        {"an element added", [&] { base->m_Root->AddChild(shared_ptr<tm::Label>(new tm::Label)); }, 4},
        // Nothing that a frame shows.
        {"the same text in a new buffer", [&] { label->m_Text = tm::CString(u"Pocket Kids"); }, 0},
        {"the same colour again", [&] { material->SetUniform(tm::TDesC8("color"), tm::Color(0xFF203040u)); }, 0},
        {"nothing", [] {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        EXPECT_EQ(Frames(10), row.drawn);
    }
}

TEST_F(MenuStackIdleTest, ARunningAnimatorDrawsEveryFrameUntilItRestsThenThreeMore) {
    float value = 0.0f;
    tm::shared_ptr<tm::Animator> animator = tm::Animator::Create();
    tm::shared_ptr<tm::AnimaControl> control = tm::AnimaControl::Create();
    control->TimeEnd = 0.1f;
    control->ClampTime = 1;
    shared_ptr<tm::AnimaTrack<float>> track(new tm::AnimaTrack<float>(control));
    track->m_Keys = tm::KeyFrames<float>::Create();
    track->m_Keys->m_Keys = {{0.0f, 0.0f}, {0.1f, 1.0f}};
    animator->AddVariable(label, &value)->AddTrack(track);
    base->m_Root->AddChild(animator);
    // 0.1 s at 25 ms a frame: four frames move the value; the first step is
    // the frame that finds the animator.
    const size_t drawn = Frames(20);
    EXPECT_EQ(value, 1.0f);
    EXPECT_GE(drawn, 4u + 3u);
    EXPECT_LE(drawn, 5u + 3u);
    EXPECT_EQ(Frames(20), 0u);
}

TEST_F(MenuStackIdleTest, AFocusMoveDrawsWhileTheFrameGlides) {
    // A focus frame: a layout that the drawer places on the focused box.
    class Factory final : public tm::IFocusAppearanceFactory {
    public:
        tm::shared_ptr<tm::IFocusAppearance> Create() override {
            return tm::make_shared<tm::DefaultFocusAppearance>(tm::scripts::Scripts(),
                                                               shared_ptr<tm::Layout>(new tm::Layout));
        }
    };
    shared_ptr<tm::Transform> layer(new tm::Transform);
    shared_ptr<tm::FocusDrawer> drawer(new tm::FocusDrawer(layer, tm::make_shared<Factory>()));
    base->m_Root->AddChild(layer);
    base->m_Root->AddChild(drawer);
    const auto first = MakeFocusable("first", 0, 0), second = MakeFocusable("second", 0, 100);
    drawer->Move(first);
    // Shown at once; the frame placed after the layer was walked shows on the next one.
    const size_t shown = Frames(10);
    EXPECT_GE(shown, 4u);
    EXPECT_LE(shown, 5u);
    drawer->Move(second);
    // It glides for about 0.19 s: eight frames of 25 ms, then three more.
    const size_t drawn = Frames(30);
    EXPECT_GE(drawn, 7u + 3u);
    EXPECT_LE(drawn, 9u + 3u);
    EXPECT_EQ(Frames(10), 0u);
}

// The caret of an edit blinks by a timer that flips the label's cursor.
TEST_F(MenuStackIdleTest, ABlinkingCaretIsDrawnAtEveryBlink) {
    label->m_CursorMaterial = material;
    label->m_CursorShown = 1;
    EXPECT_EQ(Frames(10), 4u);
    auto blink = time.timers->AddTimer(tm::MakeStaticFunctor([this] { label->m_CursorShown ^= 1; }), 500);
    EXPECT_EQ(Frames(55), 8u);  // blinks at 0.5 s and 1 s
}

// On a surface that tells no buffer age (Mesa's, headless or on X11), a frame
// is drawn only when what it shows changed: the frame that shows the change,
// no more.
class MenuStackSurfaceTest : public ::testing::Test {
protected:
    MenuStackSurfaceTest() {
        tm::Resolution resolution;
        resolution.LogicalSize = {64, 32};
        app = shared_ptr<tm::DefaultApplication>(new tm::DefaultApplication(gl.renderer, 64, 32, time.timers, resolution));
        app->Initialize(nullptr, nullptr, nullptr, nullptr, stack, nullptr, nullptr);
        stack->RunMenu(menu, nullptr);
        cleaner->m_Flags = 1;
        cleaner->m_Color = tm::Color(0xFF0000FFu);
        menu->m_Root->AddChild(cleaner);
    }
    // Draws `count` frames 25 ms apart; answers how many were drawn.
    int32_t Frames(int count) {
        const int32_t before = gl.renderer->GetFrame();
        for (int i = 0; i < count; ++i) {
            time.Advance(25);
            app->Render();
        }
        return gl.renderer->GetFrame() - before;
    }
    // A looping float track over [0, end] s with the keys, driving `value`.
    shared_ptr<tm::Animator> Animate(float* value, std::vector<std::pair<float, float>> keys, float end) {
        shared_ptr<tm::Animator> animator = tm::Animator::Create();
        shared_ptr<tm::AnimaControl> control = tm::AnimaControl::Create();
        control->TimeEnd = end;
        shared_ptr<tm::AnimaTrack<float>> track(new tm::AnimaTrack<float>(control));
        track->m_Keys = tm::KeyFrames<float>::Create();
        for (const auto& [time, key] : keys) track->m_Keys->m_Keys.push_back({time, key});
        track->m_Clamper.End = tm::Clamper::kLooped;
        animator->AddVariable(cleaner, value)->AddTrack(track);
        menu->m_Root->AddChild(animator);
        return animator;
    }

    HeadlessGL gl{64, 32};
    VirtualTime time;
    Journal journal;
    shared_ptr<tm::MenuStack> stack{new tm::MenuStack};
    shared_ptr<tm::DefaultApplication> app;
    shared_ptr<RecordingMenu> menu{new RecordingMenu("A", journal)};
    shared_ptr<tm::BufferCleaner> cleaner{new tm::BufferCleaner};  // drawing it changes nothing of it
};

TEST_F(MenuStackSurfaceTest, AChangeDrawsOneFrameAndAStillScreenNone) {
    ASSERT_FALSE(gl.renderer->KeepsOlderBuffers());  // Mesa offers no EGL_EXT_buffer_age
    EXPECT_EQ(Frames(10), 1);                        // the first frame
    EXPECT_EQ(Frames(40), 0);
    cleaner->m_Color = tm::Color(0xFF00FF00u);
    EXPECT_EQ(Frames(10), 1);
    EXPECT_EQ(ReadPixel(1, 1), (Rgba{0, 255, 0, 255}));
    std::thread([] { tm::MarkPictureChanged(); }).join();  // a video picture, from the player's thread
    EXPECT_EQ(Frames(10), 1);
    // An animator that writes what nothing shows draws nothing (but the frame that adds it).
    float hidden = 0.0f;
    Animate(&hidden, {{0.0f, 0.0f}, {1.0f, 1.0f}}, 1.0f);
    EXPECT_EQ(Frames(1), 1);
    EXPECT_EQ(Frames(40), 0);
    EXPECT_NE(hidden, 0.0f);
}

TEST_F(MenuStackSurfaceTest, AnAnimationKeepsItsTimeWhileNoFrameIsDrawn) {
    // Still for 0.5 s, then the clear fades: the shared control must advance
    // through the frames that were not drawn, else the fade never comes.
    Animate(&cleaner->m_Enabled, {{0.0f, 1.0f}, {0.5f, 1.0f}, {0.6f, 0.5f}, {2.0f, 0.5f}}, 2.0f);
    EXPECT_EQ(Frames(1), 1);
    EXPECT_EQ(Frames(15), 0);  // 0.4 s: still
    const int32_t fading = Frames(14);
    EXPECT_GE(fading, 4);  // the fade's frames, and the one after its last step
    EXPECT_LE(fading, 7);
    EXPECT_FLOAT_EQ(cleaner->m_Enabled, 0.5f);
    EXPECT_EQ(Frames(20), 0);
}

// A behaviour that marks a change while the pre-draw walks it, as the
// particles do when they step: that frame shows it, the next one is not drawn.
class MarkingBehavior final : public tm::Behavior {
public:
    bool Update(tm::PredrawParams&) override {
        if (mark) tm::MarkPictureChanged();
        mark = false;
        return true;
    }
    bool mark = false;
};

TEST_F(MenuStackSurfaceTest, AChangeMarkedDuringThePredrawIsDrawnOnce) {
    shared_ptr<MarkingBehavior> behavior(new MarkingBehavior);
    menu->m_Root->AddChild(behavior);
    EXPECT_EQ(Frames(5), 1);
    for (int i = 0; i < 3; ++i) {
        behavior->mark = true;
        EXPECT_EQ(Frames(5), 1) << i;
    }
}

// A buffer cleaner of that colour (alpha, blue, green, red from the top byte).
shared_ptr<tm::BufferCleaner> Cleaner(uint32_t abgr) {
    shared_ptr<tm::BufferCleaner> cleaner(new tm::BufferCleaner);
    cleaner->m_Flags = 1;
    cleaner->m_Color = tm::Color(abgr);
    return cleaner;
}

// The pbuffer keeps its picture: when only what a clipping frame holds
// changed, the frame is drawn in that frame's box alone.
TEST_F(MenuStackSurfaceTest, AChangeInsideAClippingFrameRedrawsItsBoxAlone) {
    ASSERT_TRUE(gl.renderer->PreservesFrame());
    menu->m_Root->m_Children.clear();
    menu->m_Root->AddChild(Cleaner(0xFF0000FFu));  // red
    shared_ptr<tm::Frame> clip(new tm::Frame);
    clip->m_Clipping = tm::Frame::kClip;
    clip->LocalBox = {{8.0f, 4.0f, 0.0f}, {24.0f, 20.0f, 0.0f}};
    clip->m_Content = shared_ptr<tm::Layout>(new tm::Layout);
    shared_ptr<tm::BufferCleaner> inside = Cleaner(0xFF00FF00u);  // green
    clip->m_Content->AddChild(inside);
    menu->m_Root->AddChild(clip);
    EXPECT_EQ(Frames(3), 1);
    EXPECT_EQ(ReadPixel(2, 2), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(12, 20), (Rgba{0, 255, 0, 255}));

    // Paint the whole buffer black behind the stack's back: a frame of the box
    // leaves it black outside the box.
    tm::ClearParams black;
    black.Flags = tm::ClearParams::kColor;
    black.Color = tm::Color(0xFF000000u);
    gl.renderer->Clear(black);
    inside->m_Color = tm::Color(0xFFFF0000u);  // blue
    EXPECT_EQ(Frames(3), 1);
    EXPECT_EQ(ReadPixel(12, 20), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(ReadPixel(2, 2), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(40, 12), (Rgba{0, 0, 0, 255}));

    // A change outside the box (or a picture change marked from elsewhere) draws the whole frame.
    std::thread([] { tm::MarkPictureChanged(); }).join();
    EXPECT_EQ(Frames(3), 1);
    EXPECT_EQ(ReadPixel(2, 2), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(12, 20), (Rgba{0, 0, 255, 255}));
}

TEST(MenuStackGL, DrawsTheEmptyStackMagentaOnASurfacelessContext) {
    HeadlessGL gl(64, 32);
    tm::Resolution resolution;
    resolution.LogicalSize = {64, 32};
    VirtualTime time;
    shared_ptr<tm::DefaultApplication> app(new tm::DefaultApplication(gl.renderer, 64, 32, time.timers, resolution));
    shared_ptr<tm::MenuStack> stack(new tm::MenuStack);
    app->Initialize(nullptr, nullptr, nullptr, nullptr, stack, nullptr, nullptr);
    app->Render();
    const Rgba magenta{255, 0, 255, 255};
    EXPECT_EQ(ReadPixel(0, 0), magenta);
    EXPECT_EQ(ReadPixel(63, 31), magenta);
}

}  // namespace
}  // namespace mirel
