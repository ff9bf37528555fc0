// The focus drawer (glide, styles, output space), its appearance and
// factories, the menu's drawer and pointer pick-up, and the scene cleaners.

#include "Core/Variant.h"
#include "Engine/Input/FocusDrawer.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/SceneCleaners.h"
#include "Graphics/GraphicsObjects.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Clickable.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/FocusKit.h"
#include "TestSupport/MenuKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Box = TBox3D<float>;

// A box is given by its left, top, right and bottom edges alone; both corners lie at z 0.
Box B(float x0, float y0, float x1, float y1) { return Box({x0, y0, 0.0f}, {x1, y1, 0.0f}); }

// Records the boxes and styles it is given.
class RecordingAppearance final : public IFocusAppearance {
public:
    void SetBox(const Box& box) override { boxes.push_back(box); }
    // The text is copied by pointer and length, so the recorded string does not depend on the
    // descriptor living on or on a closing zero.
    void ApplyStyle(IServiceProvider*, const TDesC8& style) override { styles.emplace_back(style.Ptr(), style.Length()); }
    shared_ptr<BaseSGElement> GetScene() override { return scene; }

    std::vector<Box> boxes;
    std::vector<std::string> styles;
    shared_ptr<Group> scene = Group::Create();
};

class RecordingFactory final : public IFocusAppearanceFactory {
public:
    // The same appearance is handed out on every call, so a test can read what the drawer did to
    // it through the factory.
    shared_ptr<IFocusAppearance> Create() override { return appearance; }
    shared_ptr<RecordingAppearance> appearance = make_shared<RecordingAppearance>();
};

class FocusDrawerTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, not in the order written here.
    // The drawer must therefore stay declared after output and factory, or it would be built from
    // pointers that do not exist yet.
    FocusDrawerTest() : drawer(new FocusDrawer(output, factory)) {}

    // Advances the drawer by dt seconds and returns the box it handed to the appearance last. It
    // suits only frames in which something is drawn: a failed EXPECT_TRUE does not stop the test,
    // and back() on an empty list is undefined.
    Box Step(float dt) {
        PredrawParams frame{dt, 1};
        EXPECT_TRUE(drawer->Update(frame));
        return factory->appearance->boxes.back();
    }
    // Compares the x and y edges only. The tolerance absorbs the rounding of the interpolated
    // boxes.
    static void ExpectBox(const Box& box, const Box& want) {
        EXPECT_NEAR(box.min.x, want.min.x, 1e-3f);
        EXPECT_NEAR(box.min.y, want.min.y, 1e-3f);
        EXPECT_NEAR(box.max.x, want.max.x, 1e-3f);
        EXPECT_NEAR(box.max.y, want.max.y, 1e-3f);
    }

    MenuApplication app;
    shared_ptr<Transform> output{new Transform()};
    shared_ptr<RecordingFactory> factory = make_shared<RecordingFactory>();
    shared_ptr<FocusDrawer> drawer;
};

TEST_F(FocusDrawerTest, EmptyListDrawsNothingAndLeavesTheOutput) {
    // A child the drawer did not add shows that an idle Update neither clears the output nor
    // appends to it.
    auto stray = Group::Create();
    output->AddChild(stray);
    PredrawParams frame{0.04f, 1};
    EXPECT_FALSE(drawer->Update(frame));
    ASSERT_EQ(output->m_Children.size(), 1u);
    EXPECT_EQ(output->m_Children[0], shared_ptr<BaseSGElement>(stray));
}

TEST_F(FocusDrawerTest, FirstMoveShowsAtOnceThenGlidesWithTheSmoothStep) {
    auto a = MakeFocusable("a", 0, 0), b = MakeFocusable("b", 100, 0);
    // With no earlier box to glide from, the first move counts as complete, so a single frame
    // already shows the target itself.
    drawer->Move(a);
    ExpectBox(Step(0.04f), a->box);
    ASSERT_EQ(output->m_Children.size(), 1u);
    EXPECT_EQ(output->m_Children[0], factory->appearance->GetScene());

    // The glide starts at progress 0 and gains 5.3 per second. The older move stays in the list as
    // the starting point until the newer one completes, hence the count of 2 below.
    drawer->Move(b);
    // progress 0.053: s = (3 - 2a) a^2
    const float p = 0.01f * 5.3f, s = (3.0f - 2.0f * p) * p * p;
    // With p = 0.053, s is 2.894 * 0.002809, about 0.0081, so the box has moved only some 0.8 of
    // the 100 units: the smooth step starts slowly.
    ExpectBox(Step(0.01f), B(100 * s, 0, 10 + 100 * s, 10));
    EXPECT_EQ(drawer->m_MoveCount, 2);
    // Progress is now 0.053 + 0.18 * 5.3 = 1.007, past the end, so the box sits exactly on b and
    // the move from a is dropped.
    ExpectBox(Step(0.18f), b->box);  // 0.19 s in all: reached
    EXPECT_EQ(drawer->m_MoveCount, 1);
    EXPECT_EQ(output->m_Children.size(), 1u);  // replaced each frame, never piled up
}

TEST_F(FocusDrawerTest, MovesWithinATenthChainAndJumpArrivesAtOnce) {
    auto a = MakeFocusable("a", 0, 0), b = MakeFocusable("b", 100, 0), c = MakeFocusable("c", 100, 100);
    drawer->Move(a);
    // A step of zero time draws the completed first move, so the later steps measure the glides
    // alone.
    Step(0.0f);
    drawer->Move(b);
    Step(0.05f);
    // Move b is only at 0.05 * 5.3 = 0.265 here, so c joins a glide that is still running instead
    // of replacing it.
    drawer->Move(c);
    // Progress is now 0.53 for b and 0.265 for c. Both a and b lie at y 0, so a positive y can
    // come only from c.
    const Box mid = Step(0.05f);
    EXPECT_EQ(drawer->m_MoveCount, 3);
    EXPECT_GT(mid.min.x, 0.0f);
    EXPECT_GT(mid.min.y, 0.0f);  // already bending towards c
    // This brings b to 1.06 and c to 0.795: b becomes the starting point of the glide that
    // remains.
    Step(0.1f);                  // b reached: a drops
    EXPECT_EQ(drawer->m_MoveCount, 2);
    ExpectBox(Step(0.2f), c->box);
    EXPECT_EQ(drawer->m_MoveCount, 1);

    // A jump needs no time: even a frame of zero seconds shows the target.
    drawer->Jump(a);
    ExpectBox(Step(0.0f), a->box);
}

TEST_F(FocusDrawerTest, ClearingTheFocusGlidesToTheZeroBox) {
    auto a = MakeFocusable("a", 50, 50);
    drawer->Move(a);
    Step(0.0f);
    // A null focusable is a target like any other, with the zero box. Update goes on answering
    // true, so the drawer keeps drawing while the frame shrinks into the origin.
    drawer->Move(nullptr);
    // Progress 0.53 gives s of about 0.545, which leaves min.x near 22.8, between the start at 50
    // and the end at 0.
    const Box half = Step(0.1f);
    EXPECT_GT(half.min.x, 0.0f);
    EXPECT_LT(half.min.x, 50.0f);
    ExpectBox(Step(0.2f), Box());
}

TEST_F(FocusDrawerTest, StylesFollowTheFocusableNameOnceTheAppearanceExists) {
    auto named = [](const char* label, const char* name) {
        auto f = MakeFocusable(label, 0, 0);
        f->m_Name = name;
        return f;
    };
    // An empty name asks for the style "Default". The two empty names in a row yield one entry,
    // because a style is applied only when it differs from the one in force; the last "btn" is a
    // change again and is recorded.
    const shared_ptr<TestFocusable> focusables[] = {named("x", "btn"), named("y", ""), named("z", ""),
                                                    named("w", "btn")};
    // The first is seen before the appearance is made: its style is not applied.
    for (const auto& f : focusables) {
        drawer->Jump(f);
        Step(0.0f);
    }
    EXPECT_EQ(factory->appearance->styles, (std::vector<std::string>{"Default", "btn"}));
    EXPECT_EQ(drawer->m_AppearanceName, TDesC8("btn"));
}

TEST_F(FocusDrawerTest, TheBoxIsCarriedIntoTheOutputSpace) {
    // Elements 12 and 13 hold the x and y translation of the world matrix, so the output's own
    // origin lies at (100, 50).
    output->m_World.m[12] = 100.0f;
    output->m_World.m[13] = 50.0f;
    auto a = MakeFocusable("a", 110, 60);
    drawer->Move(a);
    // The world offset is taken off: 110 - 100 = 10 and 60 - 50 = 10. Without this step the
    // output's transform would shift the box a second time.
    ExpectBox(Step(0.0f), B(10, 10, 20, 20));
    // The remembered box stays in the focusable's space; only the one given to the appearance is
    // converted.
    ExpectBox(drawer->m_LastBox, B(110, 60, 120, 70));
}

TEST_F(FocusDrawerTest, ClearEmptiesTheOutputAndTheMoves) {
    auto a = MakeFocusable("a", 0, 0);
    drawer->Move(a);
    Step(0.0f);
    // After a clear the drawer behaves as if it had never had a focus: the child it added is gone
    // and the next Update answers false.
    drawer->Clear();
    EXPECT_TRUE(output->m_Children.empty());
    EXPECT_EQ(drawer->m_MoveCount, 0);
    PredrawParams frame{0.04f, 1};
    EXPECT_FALSE(drawer->Update(frame));
}

// ---- Appearance and factories ----

TEST(FocusAppearanceTest, SetBoxGivesFramesAndLayoutsTheAbsoluteBoxThenLaysOut) {
    shared_ptr<Frame> frame(new Frame());
    shared_ptr<Layout> inner(new Layout());
    frame->m_Content = inner;
    DefaultFocusAppearance appearance({}, frame);
    // The frame is not handed out bare: the scene given to the drawer is a Transform.
    ASSERT_EQ(appearance.GetScene()->GetClassName(), TDesC8("Transform"));
    appearance.SetBox(B(10, 20, 110, 70));
    // The content layout gets the same coordinates as the frame around it, not ones relative to
    // that frame.
    for (Volume* volume : {static_cast<Volume*>(frame.get()), static_cast<Volume*>(inner.get())}) {
        EXPECT_EQ(volume->Box.MinX.Value, 10.0f);
        EXPECT_EQ(volume->Box.MaxY.Value, 70.0f);
        EXPECT_EQ(volume->Box.MaxX.Type, 0);
    }
    // LocalBox is a result of the layout pass, so a width of 110 - 10 = 100 shows that SetBox ran
    // the pass itself and the caller need not.
    EXPECT_EQ(frame->LocalBox.max.x - frame->LocalBox.min.x, 100.0f);
}

TEST(FocusAppearanceTest, DefaultFactoryTakesADollarSourceFromTheDataSourcesElseLoadsTheFile) {
    MenuApplication app;
    shared_ptr<BaseSGElement> frame(new Frame());
    app.values->values["controls:FocusFrame"] = variant(frame);
    // The blank before the dollar sign is skipped and the sign itself is not part of the key, so
    // the lookup uses "controls:FocusFrame".
    auto fromSources = DefaultFocusDrawerFactory(" $controls:FocusFrame").Create();
    auto* appearance = dynamic_cast<DefaultFocusAppearance*>(fromSources.get());
    ASSERT_NE(appearance, nullptr);
    EXPECT_EQ(appearance->m_Frame, frame);

    app.folder.Write("frame.xml", "<Scene><Group Name=\"loaded\"/></Scene>");
    // Without a dollar sign the source is a file name, read here from the application's folder.
    auto fromFile = DefaultFocusDrawerFactory("frame.xml").Create();
    appearance = dynamic_cast<DefaultFocusAppearance*>(fromFile.get());
    ASSERT_NE(appearance, nullptr);
    ASSERT_NE(appearance->m_Frame, nullptr);

    // A name that the data sources do not know still gives an appearance, but one with a null
    // frame, so code that uses m_Frame has to allow for null.
    auto missing = DefaultFocusDrawerFactory("$nothing").Create();
    EXPECT_EQ(dynamic_cast<DefaultFocusAppearance*>(missing.get())->m_Frame, nullptr);
}

// ---- In a menu ----

// A clickable that takes or rejects every point and counts presses.
class Clicks final : public IClickable {
public:
    explicit Clicks(bool takes) : m_Takes(takes) {}
    // The answer does not depend on the point. Whether a point lies within the bounds is decided
    // by the frame's GlobalBox alone, and this control only accepts or refuses.
    bool ContainsPoint(const TVec2<float>&) override { return m_Takes; }
    // Reports the press as handled after counting it, so the count tells which control the menu
    // chose.
    bool OnMouseDown(const TVec2<float>&, int32_t) override { return ++downs, true; }
    bool OnMouseMove(const TVec2<float>&, int32_t) override { return false; }
    bool OnMouseUp(const TVec2<float>&, int32_t) override { return false; }
    bool OnMouseEnter() override { return false; }
    bool OnMouseExit() override { return false; }
    bool GetLocalPoint(const TVec2<float>&, LocalPoint&) override { return false; }
    int downs = 0;

private:
    bool m_Takes;
};

// The controls live on the stack of the calling test, so the frame gets only a weak pointer. The
// caller must keep the control alive while the frame is in use.
shared_ptr<Frame> ClickFrame(const char* name, Clicks& control, const Box& box) {
    shared_ptr<Frame> frame(new Frame());
    frame->m_Name = name;
    // Set directly instead of through a layout pass, so the hit tests work on known bounds.
    frame->GlobalBox = box;
    frame->m_ControlObject = weak_ptr<IClickable>(&control);
    return frame;
}

TEST(MenuFocusDrawerTest, ATopMenuGetsADrawerOnItsFocusLayerThatGlidesAndJumps) {
    // The static initialiser registers the types once per process, before the scene below is
    // loaded, however often the test runs.
    static const bool registered = [] {
        RegisterGraphicsObjects();
        return true;
    }();
    (void)registered;
    MenuApplication app;
    shared_ptr<BaseSGElement> frameScene(new Group());
    // Placed under the key before the menu exists, because the menu's appearance later takes its
    // frame from there.
    app.values->values["controls:FocusFrame"] = variant(frameScene);
    app.folder.Write("m.xml",
                     "<Scene><Menu><Transform Name=\"FocusLayer\"/>"
                     "<Frame Name=\"a\" Control=\"button\" Box=\"0 0 10 10\"><Layout/></Frame>"
                     "<Frame Name=\"b\" Control=\"button\" Box=\"100 0 110 10\"><Layout/></Frame></Menu></Scene>");
    shared_ptr<Menu> menu(new Menu("m.xml"));
    ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
    // The menu hands out a link, not the drawer itself, so the cast is needed to reach the
    // drawer's moves.
    auto* link = dynamic_cast<MenuFocusDrawerLink*>(menu->GetFocusDrawer().get());
    ASSERT_NE(link, nullptr);
    shared_ptr<FocusDrawer> drawer = link->m_Drawer;
    EXPECT_EQ(drawer->m_Output->m_Name, TDesC8("FocusLayer"));

    menu->GetFunctor("SetFocus:Last")();
    ASSERT_EQ(drawer->m_Moves.size(), 1u);
    EXPECT_EQ(drawer->m_Moves.back().Progress, 1.0f);  // the first move shows at once
    menu->GetFunctor("SetFocus:First")();
    EXPECT_EQ(drawer->m_Moves.back().Progress, 0.0f);  // glides
    // The first frame already has the focus and its glide is at 0; the reset still completes the
    // move at once.
    menu->GetFunctor("ResetFocus:First")();
    EXPECT_EQ(drawer->m_Moves.back().Progress, 1.0f);  // jumps

    PredrawParams frame{0.04f, 1};
    // The appearance is made during Update, so m_Appearance may be dereferenced only after this
    // call.
    EXPECT_TRUE(drawer->Update(frame));
    ASSERT_EQ(drawer->m_Output->m_Children.size(), 1u);
    EXPECT_EQ(dynamic_cast<DefaultFocusAppearance&>(*drawer->m_Appearance).m_Frame, frameScene);
}

TEST(MenuFocusDrawerTest, MouseDownCapturesTheFrontmostClickableThatAnswersTrue) {
    MenuApplication app;
    app.folder.Write("m.xml", "<Scene><Menu/></Scene>");
    shared_ptr<Menu> menu(new Menu("m.xml"));
    ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
    // Both controls accept every point, so the boxes and the order of the children decide. The
    // child added later lies in front.
    Clicks back(true), front(true);
    menu->GetMenuInfo()->AddChild(ClickFrame("back", back, B(0, 0, 100, 100)));
    menu->GetMenuInfo()->AddChild(ClickFrame("front", front, B(50, 50, 150, 150)));
    // (60, 60) lies in both boxes and goes to the front one; (10, 10) lies only in the back one;
    // (500, 500) hits neither and the press is left unhandled.
    EXPECT_TRUE(menu->OnMouseDown({60, 60}, 1));
    EXPECT_EQ(front.downs, 1);
    EXPECT_TRUE(menu->OnMouseDown({10, 10}, 1));
    EXPECT_EQ(back.downs, 1);
    EXPECT_FALSE(menu->OnMouseDown({500, 500}, 1));
}

// ---- Pick-up ----

TEST(PickUpFrameTest, TheLaterFrameWinsARejectingControlEndsTheSearchAndDisabledFramesAreSkipped) {
    Clicks back(true), front(false), inner(true);
    auto root = Group::Create();
    root->AddChild(ClickFrame("back", back, B(0, 0, 100, 100)));
    auto frontFrame = ClickFrame("front", front, B(50, 50, 150, 150));
    root->AddChild(frontFrame);

    // (100, 100) lies in both boxes, yet the result is null: the front frame is found first, its
    // control refuses, and the back one is not tried. (151, 151) is outside both.
    struct Row {
        TVec2<float> point;
        IClickable* want;
    } rows[] = {{{10, 10}, &back}, {{100, 100}, nullptr}, {{150, 150}, nullptr}, {{151, 151}, nullptr}};
    for (const Row& row : rows) {
        // The visitor keeps its result in m_Control, so each point gets a fresh one.
        PickUpFrame pick(row.point);
        root->Accept(pick);
        EXPECT_EQ(pick.m_Control.get(), row.want) << row.point.x;
    }

    // With the front frame disabled, the point falls through to the back frame. It is that box's
    // far corner, so the bounds are inclusive.
    frontFrame->m_Enabled = 0.0f;
    PickUpFrame pick({100, 100});
    root->Accept(pick);
    EXPECT_EQ(pick.m_Control.get(), &back);

    // A frame inside the content of an enabled frame is tried first.
    frontFrame->m_Enabled = 1.0f;
    // The front control still refuses every point, so finding the inner one shows that the content
    // is searched before the frame's own control is asked.
    shared_ptr<Layout> content(new Layout());
    content->AddChild(ClickFrame("inner", inner, B(60, 60, 70, 70)));
    frontFrame->m_Content = content;
    PickUpFrame nested({65, 65});
    root->Accept(nested);
    EXPECT_EQ(nested.m_Control.get(), &inner);
}

// ---- Cleaners ----

shared_ptr<Animator> NamedAnimator(const char* name) {
    shared_ptr<Animator> animator = Animator::Create();
    animator->m_Name = name;
    return animator;
}

// Lists the direct children in order. Nested groups are not entered, so the tests check those
// separately.
std::vector<std::string> Names(const Group& group) {
    std::vector<std::string> names;
    for (const auto& child : group.m_Children) names.emplace_back(child->m_Name.Des().Ptr(), size_t(child->m_Name.Length()));
    return names;
}

TEST(SceneCleanersTest, BehaviourAndMenuCleanersRemoveBehavioursOutsideTildeGroups) {
    // Both cleaners must leave the same result. The scene is rebuilt for each, since cleaning
    // changes the child lists in place.
    for (int kind = 0; kind < 2; ++kind) {
        auto root = Group::Create();
        shared_ptr<Behavior> behavior(new Behavior());
        behavior->m_Name = "beh";
        // A group named "~" is kept together with what it holds, although the animators and the
        // behaviour beside it go.
        auto tilde = Group::Create();
        tilde->m_Name = "~";
        tilde->AddChild(NamedAnimator("kept"));
        auto inner = Group::Create();
        inner->m_Name = "inner";
        inner->AddChild(NamedAnimator("gone"));
        shared_ptr<Frame> frame(new Frame());
        frame->m_Name = "frame";
        frame->m_Content = shared_ptr<Layout>(new Layout());
        // The content of a frame is reached through m_Content and not through a child list, so
        // this checks that the cleaners follow that path too.
        frame->m_Content->AddChild(NamedAnimator("inFrame"));
        root->m_Children = {NamedAnimator("a"), behavior, tilde, inner, frame};
        if (kind == 0) {
            BehaviorCleaner cleaner;
            root->Accept(cleaner);
        } else {
            MenuContentCleaner cleaner;
            root->Accept(cleaner);
        }
        // Groups and frames stay even when cleaning leaves them empty; only animators and
        // behaviours are taken out.
        EXPECT_EQ(Names(*root), (std::vector<std::string>{"~", "inner", "frame"})) << kind;
        EXPECT_EQ(tilde->m_Children.size(), 1u);
        EXPECT_TRUE(inner->m_Children.empty());
        EXPECT_TRUE(frame->m_Content->m_Children.empty());
    }
}

TEST(SceneCleanersTest, VolatileCleanerKeepsAStillAnimatorCopyAndTheFrame) {
    auto root = Group::Create();
    root->m_Name = "~";  // walked like any other group
    shared_ptr<Animator> animator = NamedAnimator("anim");
    auto target = Group::Create();
    // The animator works on a field inside target, so target is held by the test for as long as
    // the animator and its copy exist.
    animator->AddVariable(target, &target->m_Enabled);
    // An empty functor is enough: it makes the member non-null, so its absence from the copy can
    // be seen.
    animator->m_WhenNonActive = MakeStaticFunctor([] {});
    shared_ptr<Behavior> behavior(new Behavior());
    shared_ptr<Frame> frame(new Frame());
    frame->m_Name = "frame";
    root->m_Children = {animator, behavior, frame};

    VolatileContentsCleaner cleaner;
    root->Accept(cleaner);
    ASSERT_EQ(Names(*root), (std::vector<std::string>{"anim", "frame"}));
    // The copy takes the animator's place in the list, keeping name and order, while the plain
    // behaviour is removed. The local pointer keeps the original alive for the comparison.
    auto* copy = dynamic_cast<Animator*>(root->m_Children[0].get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, animator.get());
    EXPECT_EQ(copy->m_Variables.size(), 1u);
    EXPECT_FALSE(static_cast<bool>(copy->m_WhenNonActive));
    EXPECT_TRUE(static_cast<bool>(animator->m_WhenNonActive));  // the original is untouched
}

}  // namespace
}  // namespace mirel::tm
