// Buttons, check boxes and sliders made from small XML scenes: script
// binding, key and pointer dispatch, the focusability test, the check box's
// state group and the slider's value and thumb geometry.

#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/Component.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/GuiControls.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/FrameCounter.h"
#include "SceneGraph/Layout.h"
#include "TestSupport/ControlsKit.h"
#include "TestSupport/FocusKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Calls = std::vector<std::string>;

// The level-1 lines of a capture (loading a scene may log notes).
std::vector<std::string> Errors(const LogCapture& log) {
    // Searching for the prefix backwards from position 0 can match only at the start of the line,
    // so a message that has "E: " further in is not counted.
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines())
        if (line.rfind("E: ", 0) == 0) lines.push_back(line);
    return lines;
}

class Counter final : public IFrameCounter {
public:
    int32_t GetFrame() override { return frame; }
    // Can be changed by a test, to move the current frame before, onto or past a frame's stamp.
    int32_t frame = 0;
};

class GuiControlsTest : public ::testing::Test {
protected:
    // The services take the address of app, so app must stay declared above them.
    GuiControlsTest() : services(make_shared<ControlsServices>(&app)) {}

    shared_ptr<BaseSGElement> Load(const std::string& sceneXml) {
        EngineObjectsFactory factory;
        SceneRoot scene;
        ReadXml("<Scene>" + sceneXml + "</Scene>", "Scene", scene, factory);
        return scene.root;
    }
    // A frame 100 x 50 at (10, 20) with the given scripts and content.
    shared_ptr<BaseSGElement> LoadFrame(const std::string& scripts, const std::string& content = "") {
        return Load(R"(<Frame Name="f" LocalBox="0 0 0 100 50 0" GlobalBox="10 20 0 110 70 0"><Scripts>)" +
                    scripts + "</Scripts>" + content + "</Frame>");
    }
    // The focus environment is passed as a weak pointer to a fixture member, so the button does
    // not keep it alive; its calls can be read from focus afterwards.
    shared_ptr<Button> MakeButton(const std::string& scripts) {
        return Button::Create(&app, weak_ptr<IFocusEnvironment>(&focus), services, LoadFrame(scripts));
    }
    static std::string Script(const char* name, const char* functor) {
        return std::string("<Script Name=\"") + name + "\"><Call Functor=\"" + functor + "\"/></Script>";
    }
    // Script calls and the application's own notes land in this one list, which lets a test
    // compare their order.
    Calls& calls() { return app.source.calls; }

    ControlsApplication app;
    RecordingFocus focus;
    shared_ptr<ControlsServices> services;
};

TEST(ClickableTest, EmptyClickableSwallowsThePointer) {
    IClickable* empty = GetEmptyClickable().get();
    ASSERT_NE(empty, nullptr);
    // Asking twice gives the same object, which is what lets other code recognize it by address.
    EXPECT_EQ(empty, GetEmptyClickable().get());
    LocalPoint local;
    EXPECT_FALSE(empty->OnMouseDown({1, 1}, 1));
    EXPECT_FALSE(empty->OnMouseMove({1, 1}, 1));
    EXPECT_FALSE(empty->OnMouseUp({1, 1}, 1));
    // It claims to contain the point although each pointer event and GetLocalPoint answer false.
    EXPECT_TRUE(empty->ContainsPoint({1, 1}));
    EXPECT_FALSE(empty->OnMouseEnter());
    EXPECT_FALSE(empty->OnMouseExit());
    EXPECT_FALSE(empty->GetLocalPoint({1, 1}, local));
    EXPECT_EQ(local.inside, 0);
}

TEST_F(GuiControlsTest, CreationNeedsAFrameAndRunsOnCreated) {
    // A null node and a node that is not a frame both give a null button instead of a half-built
    // one.
    EXPECT_EQ(Button::Create(&app, nullptr, services, nullptr), nullptr);
    EXPECT_EQ(Button::Create(&app, nullptr, services, Load(R"(<Layout Name="l"/>)")), nullptr);
    shared_ptr<BaseSGElement> frame = LoadFrame(Script("OnCreated", "created"));
    shared_ptr<Button> button = Button::Create(&app, nullptr, services, frame);
    ASSERT_NE(button, nullptr);
    // The script has run by the time Create returns, without any event being sent.
    EXPECT_EQ(calls(), Calls{"created"});
    EXPECT_EQ(SGConvert<Frame>(frame)->m_ControlObject.get(), static_cast<IClickable*>(button.get()));
}

TEST_F(GuiControlsTest, ScriptsBindByName) {
    // Names are split into event and key: "OnKeyPressUp" is a key press of the Up key. The second
    // "OnFocusOn" has no effect because the first one stays bound, and a key name that is not
    // known does not stop the button from being made.
    shared_ptr<Button> button = MakeButton(Script("OnFocusOn", "focus1") + Script("OnFocusOn", "focus2") +
                                           Script("OnClick", "click") + Script("OnInfo", "info") +
                                           Script("OnKeyPressUp", "up") + Script("OnKeyDownNoSuchKey", "bad"));
    ASSERT_NE(button, nullptr);
    button->OnFocusOn();
    button->OnResetFocusOn();  // falls back to OnFocusOn
    button->OnInfo();
    button->OnClick();
    EXPECT_TRUE(bool(button->GetFrame()->m_OnClick));  // bound into the frame
    button->OnFocusOff();
    button->OnResetFocusOff();  // nothing bound either way
    EXPECT_EQ(button->OnKeyPress(KeyUp), EventHandled);
    EXPECT_EQ(calls(), (Calls{"focus1", "focus1", "info", "click", "up"}));

    calls().clear();
    // With reset scripts of its own the button runs those alone; the fallback to the plain focus
    // scripts applies just when they are absent.
    shared_ptr<Button> own = MakeButton(Script("OnFocusOn", "on") + Script("OnResetFocusOn", "resetOn") +
                                        Script("OnFocusOff", "off") + Script("OnResetFocusOff", "resetOff"));
    own->OnResetFocusOn();
    own->OnResetFocusOff();
    EXPECT_EQ(calls(), (Calls{"resetOn", "resetOff"}));
}

TEST_F(GuiControlsTest, FocusShapeTakesTheValueOfOneModify) {
    {
        // The first "FocusShape" is well formed and settles the value. The second would be an
        // error by itself, but here it is passed over without a log line.
        LogCapture log;
        shared_ptr<Button> button =
            MakeButton(R"(<Script Name="FocusShape"><Modify Element="x" Variable="v" Value="round"/></Script>
                          <Script Name="FocusShape"><Call Functor="x"/></Script>)");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->m_Name, "round");
        EXPECT_TRUE(Errors(log).empty());
    }
    // Three ways to miss the rule of exactly one Modify: another kind of action, no action at all,
    // and two Modify actions.
    const char* bad[] = {
        R"(<Script Name="FocusShape"><Call Functor="x"/></Script>)",
        R"(<Script Name="FocusShape"/>)",
        R"(<Script Name="FocusShape"><Modify Value="a"/><Modify Value="b"/></Script>)",
    };
    for (const char* scripts : bad) {
        LogCapture log;
        shared_ptr<Button> button = MakeButton(scripts);
        // A bad shape costs the button its shape value, not its existence; the value stays empty
        // and one error is logged.
        ASSERT_NE(button, nullptr) << scripts;
        EXPECT_EQ(button->m_Name, "") << scripts;
        EXPECT_EQ(Errors(log), std::vector<std::string>{"E: Incorrect format of the 'FocusShape'"}) << scripts;
    }
}

TEST_F(GuiControlsTest, KeyDispatch) {
    // "OnKeyUp" has no key name behind it and so serves any key on release, while "OnKeyDownEnter"
    // serves Enter alone.
    shared_ptr<Button> enterOnly = MakeButton(Script("OnKeyDownEnter", "enter") + Script("OnKeyUp", "anyUp"));
    EXPECT_EQ(enterOnly->OnKeyDown(KeyEnter), EventHandled);
    // An entry for the specific key takes precedence over the any-key handler, even though it
    // holds no action for this event. That is why "anyUp" appears once below, from KeyLeft, and
    // not for Enter.
    EXPECT_EQ(enterOnly->OnKeyUp(KeyEnter), EventHandled);     // the entry exists: handled, nothing runs
    EXPECT_EQ(enterOnly->OnKeyPress(KeyEnter), EventHandled);
    EXPECT_EQ(enterOnly->OnKeyUp(KeyLeft), EventHandled);      // the any-key handler of key up
    EXPECT_EQ(enterOnly->OnKeyDown(KeyLeft), EventNotHandled);  // no any-key handler for key down
    EXPECT_EQ(calls(), (Calls{"enter", "anyUp"}));

    calls().clear();
    // With this flag left and right trade places: the Right key runs the script bound to Left, and
    // the Left key finds nothing because no script is bound to Right.
    app.layoutFlags = 1;
    shared_ptr<Button> mirrored = MakeButton(Script("OnKeyDownLeft", "left"));
    EXPECT_EQ(mirrored->OnKeyDown(KeyRight), EventHandled);
    EXPECT_EQ(mirrored->OnKeyDown(KeyLeft), EventNotHandled);
    EXPECT_EQ(calls(), Calls{"left"});
}

TEST_F(GuiControlsTest, PressDownTellsTheEnvironmentFirst) {
    shared_ptr<Button> button = MakeButton(Script("OnPressDown", "down") + Script("OnPressUp", "up"));
    button->OnPressDown();
    button->OnPressUp();
    EXPECT_EQ(calls(), (Calls{"<pressed>", "down", "up"}));
}

TEST_F(GuiControlsTest, PointerPressAndRelease) {
    // Sends the focus environment's notes into the same list as the script calls, since the order
    // between the two is part of what is checked.
    focus.log = &calls();
    shared_ptr<Button> button = MakeButton(Script("OnPressDown", "down") + Script("OnPressUp", "up"));
    // Pointer button 2 is answered with true, yet no script runs and the focus is not moved.
    EXPECT_TRUE(button->OnMouseDown({20, 30}, 2));
    EXPECT_TRUE(button->OnMouseUp({20, 30}, 2));
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(button->OnMouseDown({20, 30}, 1));
    // A press with button 1 first asks the environment to move the focus to this control; the
    // press notice and the script follow.
    EXPECT_EQ(focus.resets, std::vector<Focusable*>{button.get()});
    EXPECT_TRUE(button->OnMouseUp({20, 30}, 1));  // no frame "OnClick": OnPressUp runs
    EXPECT_EQ(calls(), (Calls{"<focus>", "<pressed>", "down", "up"}));

    calls().clear();
    shared_ptr<Button> clicked = MakeButton(Script("OnClick", "click") + Script("OnPressUp", "up"));
    // There was no press before this release, and the click still runs. With "OnClick" bound,
    // "OnPressUp" is left out.
    EXPECT_TRUE(clicked->OnMouseUp({20, 30}, 1));
    EXPECT_EQ(calls(), Calls{"click"});

    calls().clear();
    SGConvert<Frame>(clicked->GetFrame())->m_Focusable = 0;  // no focus for a frame that cannot take it
    clicked->OnMouseDown({20, 30}, 1);
    // The one entry stems from the first button's press, so this press added none.
    EXPECT_EQ(focus.resets.size(), 1u);
}

TEST_F(GuiControlsTest, LocalPointIsInsideOnlyWithinTheBox) {
    shared_ptr<Button> button = MakeButton("");
    struct Row {
        TVec2<float> point;
        bool inside;
    };
    // The frame covers x from 10 to 110 and y from 20 to 70, and points on its edges count as
    // inside.
    const Row rows[] = {{{10, 20}, true}, {{110, 70}, true}, {{60, 45}, true},
                        {{9.5f, 30}, false}, {{60, 70.5f}, false}};
    for (const Row& row : rows) {
        LocalPoint local;
        EXPECT_EQ(button->GetLocalPoint(row.point, local), row.inside) << row.point.x << "," << row.point.y;
        EXPECT_EQ(local.inside, row.inside ? 1 : 0);
        // The local coordinates are filled in for outside points as well: x of 9.5 gives -0.5. A
        // caller must look at the result or at inside before taking the point as a hit.
        EXPECT_EQ(local.x, row.point.x - 10);
        EXPECT_EQ(local.y, row.point.y - 20);
    }
}

TEST_F(GuiControlsTest, DataSourceFunctorRunsTheNamedScript) {
    shared_ptr<Button> button = MakeButton(Script("Extra", "extra"));
    // The part after "Script:" names a script of the control. Without that prefix, or with a name
    // that is not bound, the functor comes back empty.
    Functor functor = button->GetFunctor("Script:Extra");
    ASSERT_TRUE(bool(functor));
    functor();
    EXPECT_EQ(calls(), Calls{"extra"});
    EXPECT_FALSE(bool(button->GetFunctor("Script:Missing")));
    EXPECT_FALSE(bool(button->GetFunctor("Extra")));
}

TEST_F(GuiControlsTest, FocusabilityFollowsFlagEnabledAndStamp) {
    shared_ptr<Button> button = MakeButton("");
    Frame& frame = *button->GetFrame();
    // A frame that was not stamped yet passes, so a new control can take the focus before its
    // first drawing.
    EXPECT_TRUE(button->IsFocusable());  // stamp -1
    frame.m_Enabled = 0.0f;
    EXPECT_FALSE(button->IsFocusable());
    frame.m_Enabled = 1.0f;
    frame.m_Focusable = 0;
    EXPECT_FALSE(button->IsFocusable());
    frame.m_Focusable = 1;
    // A stamp by itself does not rule the control out; it counts only when there is a counter to
    // compare it with.
    frame.m_DrawnFrame = 5;
    EXPECT_TRUE(button->IsFocusable());  // no counter link
    {
        Counter counter;
        frame.m_FrameCounter = weak_ptr<IFrameCounter>(&counter);
        // The stamp 5 must equal the counter's current frame: 4 fails here and 5 passes next.
        counter.frame = 4;
        EXPECT_FALSE(button->IsFocusable());
        counter.frame = 5;
        EXPECT_TRUE(button->IsFocusable());
        // Leaves a mismatch behind on purpose for the check after the block. The weak link expires
        // with the counter, and the result turns true although 6 differs from 5.
        counter.frame = 6;
    }
    EXPECT_TRUE(button->IsFocusable());  // the counter is gone
}

const char* const kStateContent =
    R"(<Layout Name="content"><Layout Name="State"><Layout Name="on"/><Layout Name="off"/></Layout></Layout>)";

TEST_F(GuiControlsTest, CheckBoxFlipsItsStateGroup) {
    struct Row {
        const char* what;
        std::string scripts;
        const char* firstClick;
    };
    // Both rows start switched on, so the first click switches off. The second row binds only
    // "OnClickOn", which does not fit that direction, and the frame's "OnClick" runs in its place.
    const Row rows[] = {
        {"OnClickOff runs", Script("OnClickOff", "off") + Script("OnClick", "click"), "off"},
        {"without OnClickOff the frame's OnClick", Script("OnClickOn", "on") + Script("OnClick", "click"), "click"},
    };
    for (const Row& row : rows) {
        calls().clear();
        shared_ptr<BaseSGElement> frame = LoadFrame(row.scripts, kStateContent);
        // State 1 enables the first child and disables the second.
        shared_ptr<CheckBox> box = CheckBox::Create(&app, nullptr, services, frame, 1);
        ASSERT_NE(box, nullptr) << row.what;
        BaseSGElement& on = *FindElementByName(frame, "on");
        BaseSGElement& off = *FindElementByName(frame, "off");
        EXPECT_EQ(on.m_Enabled, 1.0f);
        EXPECT_EQ(off.m_Enabled, 0.0f);
        // A release alone is enough to flip the state; the flip and the matching script both
        // happen within this call.
        EXPECT_TRUE(box->OnMouseUp({20, 30}, 1));
        EXPECT_EQ(on.m_Enabled, 0.0f);
        EXPECT_EQ(off.m_Enabled, 1.0f);
        EXPECT_EQ(calls(), Calls{row.firstClick}) << row.what;
        // Calling the click directly flips the group back, so repeated clicks alternate between
        // the two children.
        box->OnClick();
        EXPECT_EQ(on.m_Enabled, 1.0f);
        EXPECT_EQ(off.m_Enabled, 0.0f);
    }
}

TEST_F(GuiControlsTest, CheckBoxWithoutATwoChildStateIsNotMade) {
    // No state group at all, a group with one child in place of two, and a "State" node that is a
    // frame instead of a layout.
    const char* contents[] = {
        "",
        R"(<Layout Name="content"><Layout Name="State"><Layout Name="on"/></Layout></Layout>)",
        R"(<Layout Name="content"><Frame Name="State"/></Layout>)",
    };
    for (const char* content : contents) {
        shared_ptr<BaseSGElement> frame = LoadFrame("", content);
        EXPECT_EQ(CheckBox::Create(&app, nullptr, services, frame, 0), nullptr) << content;
        // The failed attempt leaves the frame unattached, so it does not point to a control that
        // was not made.
        EXPECT_EQ(SGConvert<Frame>(frame)->m_ControlObject.get(), nullptr) << content;
    }
}

// A slider frame 200 x 100 at (100, 50); thumb 20 x 10, offset 10 x 5.
const char* const kSliderXml = R"(<Frame Name="s" LocalBox="0 0 0 200 100 0" GlobalBox="100 50 0 300 150 0">
    <Scripts><Script Name="OnPressDown"><Call Functor="pressDown"/></Script></Scripts>
    <Layout Name="content">
      <Layout Name="Slider" LocalBox="0 0 0 20 10 0"/>
      <Layout Name="Offset" LocalBox="0 0 0 10 5 0"/>
      <Layout Name="Value" LocalBox="0 0 0 0 100 0"/>
    </Layout></Frame>)";

class SliderTest : public GuiControlsTest {
protected:
    shared_ptr<Slider> MakeSlider(int32_t orientation, const std::string& xml = kSliderXml) {
        return Slider::Create(&app, weak_ptr<IFocusEnvironment>(&focus), services, Load(xml), orientation);
    }
};

TEST_F(SliderTest, PressPlacesTheValueAndTheThumb) {
    shared_ptr<Slider> slider = MakeSlider(Slider::kHorizontal);
    ASSERT_NE(slider, nullptr);
    slider->OnMouseDown({160, 100}, 1);  // 60 right of the frame's left edge
    // The offset is taken off both ends of the frame: (60 - 10) / (200 - 2 * 10) = 50 / 180.
    EXPECT_FLOAT_EQ(slider->m_Value.x, 50.0f / 180.0f);
    // The thumb travels a shorter way than the value, as its own width is taken off too: 200 - 2 *
    // 10 - 20 = 160, added to the offset of 10.
    EXPECT_FLOAT_EQ(slider->m_Thumb->LocalBox.min.x, 10.0f + 160.0f * 50.0f / 180.0f);
    EXPECT_FLOAT_EQ(slider->m_Thumb->LocalBox.max.x, 30.0f + 160.0f * 50.0f / 180.0f);
    EXPECT_EQ(slider->m_Thumb->LocalBox.min.y, 5.0f);  // horizontal: y stays at the offset
    // The value bar runs from the offset to the thumb's left edge, so it grows and shrinks with
    // the value.
    EXPECT_EQ(slider->m_ValueBar->Box.MinX.Value, 10.0f);
    EXPECT_FLOAT_EQ(slider->m_ValueBar->Box.MaxX.Value, slider->m_Thumb->LocalBox.min.x);
    EXPECT_EQ(slider->m_ValueBar->Box.MaxY.Value, 100.0f);  // the other axis keeps its range

    struct Row {
        float x;
        float value;
        float thumbX;
    };
    // Positions are limited to the usable range. At x 105 the result is 5 - 10, below zero, so the
    // value is 0; at 295 it is 185 of 180, so the value is 1 and the thumb's right edge stops at
    // 190, one offset short of the frame's end.
    const Row rows[] = {{50, 0.0f, 10.0f}, {105, 0.0f, 10.0f}, {295, 1.0f, 170.0f}, {400, 1.0f, 170.0f}};
    for (const Row& row : rows) {
        slider->OnMouseMove({row.x, 100}, 1);
        EXPECT_FLOAT_EQ(slider->m_Value.x, row.value) << row.x;
        EXPECT_FLOAT_EQ(slider->m_Thumb->LocalBox.min.x, row.thumbX) << row.x;
    }
}

TEST_F(SliderTest, VerticalSliderKeepsItsThumbXAtTheOffset) {
    shared_ptr<Slider> slider = MakeSlider(Slider::kVertical);
    slider->OnMouseDown({250, 100}, 1);
    // Both axes of the value are computed whatever the orientation: x is (150 - 10) / 180 and y is
    // (50 - 5) / 90. The orientation limits the movement of the thumb.
    EXPECT_FLOAT_EQ(slider->m_Value.x, 140.0f / 180.0f);
    EXPECT_FLOAT_EQ(slider->m_Value.y, 45.0f / 90.0f);
    EXPECT_EQ(slider->m_Thumb->LocalBox.min.x, 10.0f);
    // The vertical way is 100 - 2 * 5 - 10 = 80, so half of it puts the thumb at 45.
    EXPECT_FLOAT_EQ(slider->m_Thumb->LocalBox.min.y, 5.0f + 80.0f * 0.5f);
}

TEST_F(SliderTest, ReleasePointComesRelativeToTheFrame) {
    shared_ptr<Slider> slider = MakeSlider(Slider::kHorizontal);
    LocalPoint local;
    ASSERT_TRUE(slider->GetLocalPoint({160, 100}, local));
    // Unlike OnMouseDown, which takes scene coordinates, the slider's OnMouseUp expects a point
    // relative to the frame. The local point (60, 50) gives the same value as a press at (160,
    // 100).
    slider->OnMouseUp({local.x, local.y}, 1);
    EXPECT_FLOAT_EQ(slider->m_Value.x, 50.0f / 180.0f);
}

TEST_F(SliderTest, ThumbHitFlagAndKeys) {
    shared_ptr<Slider> slider = MakeSlider(Slider::kHorizontal);
    // The thumb's box in the scene is written by hand: the frame's corner (100, 50) plus the
    // offset, with the thumb's size of 20 x 10.
    slider->m_Thumb->GlobalBox = TBox3D<float>({110, 55, 0}, {130, 65, 0});
    EXPECT_TRUE(slider->ContainsPoint({200, 100}));
    slider->m_Flags = Slider::kThumbHitOnly;
    // The point lies well inside the frame, but with the flag set only the thumb's box counts. Its
    // corner (130, 65) is still a hit.
    EXPECT_FALSE(slider->ContainsPoint({200, 100}));
    EXPECT_TRUE(slider->ContainsPoint({130, 65}));
    const TVec2<float> before = slider->m_Value;
    for (EKeyCode key : {KeyLeft, KeyRight, KeyUp, KeyDown}) {
        // The arrow keys are reported as not handled and leave the value alone, so the slider is
        // moved by the pointer and not by them.
        EXPECT_EQ(slider->OnKeyDown(key), EventNotHandled);
        EXPECT_EQ(slider->OnKeyPress(key), EventNotHandled);
    }
    EXPECT_EQ(slider->m_Value, before);
}

TEST_F(SliderTest, HalfFrameOffsetGivesTheClampedDifference) {
    std::string xml = kSliderXml;
    // Replaces the box of the "Offset" node, the one place with this text; 12 is the length of the
    // text being replaced. The offset becomes 100, half the frame's width.
    xml.replace(xml.find("0 0 0 10 5 0"), 12, "0 0 0 100 5 0");
    shared_ptr<Slider> slider = MakeSlider(Slider::kHorizontal, xml);
    slider->OnMouseDown({260, 100}, 1);
    // The usable range is 200 - 2 * 100 = 0, so there is nothing to divide by. The difference 160
    // - 100 = 60 is clamped to that empty range and gives 0.
    EXPECT_EQ(slider->m_Value.x, 0.0f);
}

TEST_F(SliderTest, PressOrderAndCallbacks) {
    focus.log = &calls();
    shared_ptr<Slider> slider = MakeSlider(Slider::kHorizontal);
    Calls* log = &calls();
    // Multiplying by 180 undoes the division by the usable width, so each entry shows whole units
    // past the offset; adding 0.5 rounds instead of cutting off.
    auto record = [log](const char* name) {
        return MakeStaticFunction<void, shared_ptr<Slider>>([log, name](shared_ptr<Slider> s) {
            log->push_back(std::string(name) + ":" + std::to_string(int(s->m_Value.x * 180.0f + 0.5f)));
        });
    };
    slider->SetBeginCallback(record("begin"));
    slider->SetChangeCallback(record("change"));
    slider->SetEndCallback(record("end"));
    slider->OnMouseDown({160, 100}, 1);
    // The release point is relative to the frame, so 150 - 10 = 140 of 180.
    slider->OnMouseUp({150, 50}, 1);
    // The value is already set when the begin callback runs, and the press script comes after both
    // callbacks. The release updates the value and reports a change before the end. No "<pressed>"
    // note appears, unlike for a button.
    EXPECT_EQ(calls(), (Calls{"<focus>", "begin:50", "change:50", "pressDown", "change:140", "end:140"}));
}

TEST_F(SliderTest, BadNodesAreLogged) {
    {
        LogCapture log;
        EXPECT_EQ(Slider::Create(&app, nullptr, services, nullptr, 1), nullptr);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"E: The slider can't be created, the base control is empty"});
    }
    shared_ptr<BaseSGElement> layout = Load(R"(<Layout Name="l"/>)");
    LogCapture log;
    EXPECT_EQ(Slider::Create(&app, nullptr, services, layout, 1), nullptr);
    // A node of the wrong kind logs two lines, the general one first, while a missing node logs a
    // single line of its own.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"E: Invalid struct of the slider's scene",
                                                     "E: Root of scene must be a 'Frame' node"}));
}

// ---- With a component's control container ----

TEST_F(SliderTest, ComponentFindsButtonsByNameButNeverSliders) {
    auto component = MakeOwner("menu", nullptr);
    component->SetFocusMap(make_shared<CloudFocusMap>());
    component->CreateControlContainer(services);
    std::string sliderXml = kSliderXml;
    // The first match is the frame's own name, as the frame opens the text; 8 is the length of the
    // replaced attribute.
    sliderXml.replace(sliderXml.find("Name=\"s\""), 8, "Name=\"Ok\"");
    shared_ptr<Slider> slider = MakeSlider(Slider::kHorizontal, sliderXml);
    shared_ptr<BaseSGElement> boxFrame = Load(R"(<Frame Name="Ok"><Layout Name="c"><Layout Name="State">
        <Layout Name="on"/><Layout Name="off"/></Layout></Layout></Frame>)");
    shared_ptr<CheckBox> box = CheckBox::Create(&app, nullptr, services, boxFrame, 0);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(box, nullptr);
    component->m_Controls->m_Sliders.push_back(slider);
    // The slider is the one control in the container and carries the wanted name, so a null answer
    // shows that its list is not searched.
    EXPECT_EQ(component->GetFocusable("Control:Ok"), nullptr);
    component->m_Controls->m_CheckBoxes.push_back(box);
    EXPECT_EQ(component->GetFocusable("Control:Ok"), box);
    shared_ptr<Button> button = Button::Create(&app, nullptr, services, Load(R"(<Frame Name="Ok"/>)"));
    component->m_Controls->m_Buttons.push_back(button);
    // The button was added last and still wins over the check box, so the search goes by kind of
    // control and not by time of adding.
    EXPECT_EQ(component->GetFocusable("Control:Ok"), button);  // buttons first
    EXPECT_EQ(component->GetFocusable("Control:ok"), nullptr);
}

TEST_F(SliderTest, UpdateControlsKeepsTheFitState) {
    auto component = MakeOwner("menu", nullptr);
    component->CreateControlContainer(services);
    shared_ptr<Slider> slider = MakeSlider(Slider::kHorizontal);
    int fitCalls = 0;
    slider->SetContentFitHandler(MakeStaticFunctor([&fitCalls] { ++fitCalls; }));
    component->m_Controls->m_Sliders.push_back(slider);
    Layout& content = *slider->GetFrame()->m_Content;
    // The frame is 200 wide as well; equal size counts as fitting.
    content.LocalBox = TBox3D<float>({0, 0, 0}, {200, 100, 0});  // as large as the frame: fits
    const PredrawParams params{};
    struct Step {
        float contentWidth;
        int32_t state;
        int calls;
    };
    // State 1 means the content fits and 2 that it does not. The handler runs when the state
    // changes, counting the first update: 200 to 150 stays at 1 without a call, 201 crosses over,
    // 300 stays, and 100 crosses back for the third call.
    const Step steps[] = {{200, 1, 1}, {150, 1, 1}, {201, 2, 2}, {300, 2, 2}, {100, 1, 3}};
    for (const Step& step : steps) {
        content.LocalBox.max.x = step.contentWidth;
        component->Component::UpdateControls(params);  // the kit records the call otherwise
        EXPECT_EQ(slider->m_ContentFitState, step.state) << step.contentWidth;
        EXPECT_EQ(fitCalls, step.calls) << step.contentWidth;
    }
}

}  // namespace
}  // namespace mirel::tm
