// The controls creator, remover and stamping visitor over small XML scenes:
// the control texts, repeated runs, the walk's Enabled rules, removal of an
// item's buttons and check boxes, and finding created controls by name.

#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/Component.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/ControlsCreator.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Controls/GuiEdit.h"
#include "Graphics/GraphicsObjects.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Layout.h"
#include "TestSupport/ControlsKit.h"
#include "TestSupport/FocusKit.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Calls = std::vector<std::string>;

// The tests compare the address of this counter with the one linked into a created control's
// frame; the number it returns is not checked.
class Counter final : public IFrameCounter {
public:
    int32_t GetFrame() override { return 9; }
};

// Content that every kind accepts: a has-text look holding "Value" and a "State" layout.
const char* const kContent =
    R"(<Layout Name="c"><Layout Name="look"><Label Name="Value" Text=""/></Layout>)"
    R"(<Layout Name="State"><Layout Name="on"/><Layout Name="off"/></Layout></Layout>)";

class ControlsCreatorTest : public ::testing::Test {
protected:
    // The members are initialized in declaration order, so app must stay above services and
    // services above container, as each is handed to the next.
    ControlsCreatorTest()
        : services(make_shared<ControlsServices>(&app)),
          container(make_shared<ControlContainer>(&app, services)),
          focusMap(make_shared<CloudFocusMap>()) {
        // Set before any run of the creator, because a frame that receives a control is expected
        // to be linked to this counter.
        services->frameCounter = &counter;
        RegisterGraphicsObjects();  // labels
        // The weak pointer refers to a fixture member and does not own it. The environment
        // therefore lives exactly as long as the fixture.
        container->m_FocusEnvironment = weak_ptr<IFocusEnvironment>(&focus);
    }

    // The factory and the scene holder are local; the returned shared pointer keeps the tree
    // alive. One root comes back, so tests with several frames wrap them in a group.
    shared_ptr<BaseSGElement> Load(const std::string& sceneXml) {
        EngineObjectsFactory factory;
        SceneRoot scene;
        ReadXml("<Scene>" + sceneXml + "</Scene>", "Scene", scene, factory);
        return scene.root;
    }
    // The extra text goes into the opening tag as raw attributes, while scripts becomes the body
    // of the Scripts element. The same content is appended for every kind, so one frame text can
    // be tried as a button, edit, check box or slider.
    static std::string ControlFrame(const char* name, const std::string& control, const std::string& extra = "",
                                    const std::string& scripts = "") {
        return std::string("<Frame Name=\"") + name + "\" Control=\"" + control + "\" " + extra + "><Scripts>" +
               scripts + "</Scripts>" + kContent + "</Frame>";
    }
    void Create(const shared_ptr<BaseSGElement>& root) { ControlsCreator::Run(*container, root, focusMap.get()); }
    size_t ControlCount() const {
        return container->m_Buttons.size() + container->m_Edits.size() + container->m_CheckBoxes.size() +
               container->m_Sliders.size();
    }

    ControlsApplication app;
    RecordingFocus focus;
    Counter counter;
    shared_ptr<ControlsServices> services;
    shared_ptr<ControlContainer> container;
    shared_ptr<CloudFocusMap> focusMap;
};

TEST_F(ControlsCreatorTest, ControlTexts) {
    // The values double as indexes into the sizes array below, where entry 0 stands for no list.
    // The order here and there must stay the same.
    enum List { kNone, kButtons, kEdits, kCheckBoxes, kSliders };
    struct Row {
        const char* text;
        List list;
        bool inFocus;
        bool emptyClickable;  // the frame's link is the empty clickable
        int32_t first;        // edit flags, check box state or slider flags
        int32_t second;       // edit maximum length or slider orientation
    };
    // Options are read by position after the kind. "edit,2,30" gives flags 2 and length 30,
    // "edit,2,100000" is capped at 65535, and "edit,abc,20" reads the unreadable flags as 0. A
    // blank before an option matters, and so does the case of the kind.
    const Row rows[] = {
        {"button", kButtons, true, false, 0, 0},
        {"button,no_focusable", kButtons, false, false, 0, 0},
        {"button,inactive", kButtons, true, true, 0, 0},
        {"button, inactive", kButtons, true, false, 0, 0},  // a number, not the option
        {"edit", kEdits, true, false, 1, 65535},
        {"edit,2,30", kEdits, true, false, 2, 30},
        {"edit,2,100000", kEdits, true, false, 2, 65535},
        {"edit,abc,20", kEdits, true, false, 0, 20},
        {"edit,2", kEdits, true, false, 2, 65535},
        {"checkbox", kCheckBoxes, true, false, 0, 0},
        {"checkbox,1", kCheckBoxes, true, false, 1, 0},
        {"slider,32", kSliders, true, false, 0x20, Slider::kBoth},
        {"vertical_slider", kSliders, true, false, 0, Slider::kVertical},
        {"horizontal_slider,no_focusable,4,5", kSliders, false, false, 4, Slider::kHorizontal},
        {"static", kNone, false, true, 0, 0},
        {"Button", kNone, false, false, 0, 0},
        {"combo,1", kNone, false, false, 0, 0},
    };
    for (const Row& row : rows) {
        // Both stores are emptied for each row, so the counts below describe a single control.
        container->Clear();
        focusMap->Clear();
        shared_ptr<BaseSGElement> root = Load(ControlFrame("f", row.text));
        Frame& frame = *SGConvert<Frame>(root);
        Create(root);
        // The text is used up even when no control is made from it, as for "static" or "combo,1".
        EXPECT_TRUE(frame.m_Control.IsEmpty()) << row.text;
        const size_t sizes[] = {0, container->m_Buttons.size(), container->m_Edits.size(),
                                container->m_CheckBoxes.size(), container->m_Sliders.size()};
        EXPECT_EQ(ControlCount(), row.list == kNone ? 0u : 1u) << row.text;
        if (row.list != kNone) {
            EXPECT_EQ(sizes[row.list], 1u) << row.text;
            EXPECT_EQ(frame.m_FrameCounter.get(), &counter) << row.text;
        }
        EXPECT_EQ(focusMap->GetSize(), row.inFocus ? 1 : 0) << row.text;
        // The empty clickable is one shared object, so comparing addresses is enough.
        // "button,inactive" gets it although a button is made and entered in the focus map;
        // "static" gets it without a control.
        EXPECT_EQ(frame.m_ControlObject.get() == GetEmptyClickable().get(), row.emptyClickable) << row.text;
        // The expected flag is derived from the row's own text: 0 when it contains "no_focusable",
        // otherwise 1, also for kinds that make no control.
        EXPECT_EQ(frame.m_Focusable, std::string(row.text).find("no_focusable") == std::string::npos ? 1 : 0)
            << row.text;
        if (row.list == kEdits) {
            auto* edit = dynamic_cast<Edit*>(container->m_Edits[0].get());
            EXPECT_EQ(edit->GetEditFlags(), row.first) << row.text;
            EXPECT_EQ(edit->GetMaxLength(), row.second) << row.text;
        } else if (row.list == kCheckBoxes) {
            // The state selects a child of the "State" layout: with state 1 the "on" child has
            // Enabled 1, and with state 0 it has Enabled 0.
            EXPECT_EQ(FindElementByName(root, "on")->m_Enabled, float(row.first)) << row.text;
        } else if (row.list == kSliders) {
            auto* slider = dynamic_cast<Slider*>(container->m_Sliders[0].get());
            EXPECT_EQ(slider->m_Flags, row.first) << row.text;
            EXPECT_EQ(slider->m_Orientation, row.second) << row.text;
        }
    }
}

TEST_F(ControlsCreatorTest, SecondRunMakesNothingNew) {
    shared_ptr<BaseSGElement> root =
        Load("<Group Name=\"g\">" + ControlFrame("a", "button") + ControlFrame("b", "edit") + "</Group>");
    Create(root);
    // The first run left the control texts empty, so the second finds nothing to make, and neither
    // the lists nor the focus map get duplicates.
    Create(root);
    EXPECT_EQ(container->m_Buttons.size(), 1u);
    EXPECT_EQ(container->m_Edits.size(), 1u);
    EXPECT_EQ(focusMap->GetSize(), 2);
}

TEST_F(ControlsCreatorTest, EnabledRulesOfTheWalk) {
    // "hidden" is a group's child with Enabled 0: skipped. "inner" lies in a
    // disabled content of a visited frame: that content is entered anyway.
    shared_ptr<BaseSGElement> root = Load(
        "<Group Name=\"g\">" + ControlFrame("hidden", "button", "Enabled=\"0\"") +
        R"(<Frame Name="outer"><Layout Name="oc" Enabled="0">)" + ControlFrame("inner", "button") +
        "</Layout></Frame></Group>");
    Create(root);
    ASSERT_EQ(container->m_Buttons.size(), 1u);
    EXPECT_EQ(dynamic_cast<Button*>(container->m_Buttons[0].get())->GetFrame()->m_Name, "inner");
    // The skipped frame still has its control text, which shows that the walk did not touch it at
    // all.
    EXPECT_FALSE(SGConvert<Frame>(FindElementByName(root, "hidden"))->m_Control.IsEmpty());

    root->m_Enabled = 0.0f;  // a disabled root: nothing at all
    container->Clear();
    // The first run used up this text. Without putting it back, a count of zero would also come
    // out of an enabled root and prove nothing.
    SGConvert<Frame>(FindElementByName(root, "inner"))->m_Control = CStringA("button");
    Create(root);
    EXPECT_EQ(ControlCount(), 0u);
}

TEST_F(ControlsCreatorTest, FocusableVisitorStampsFramesWithoutEnteringThem) {
    shared_ptr<BaseSGElement> root =
        Load(R"(<Group Name="g"><Frame Name="a"><Layout Name="ac"><Frame Name="inner"/></Layout></Frame>)"
             R"(<Layout Name="l"><Frame Name="b"/></Layout><Frame Name="off" Enabled="0"/></Group>)");
    FocusableVisitor stamp(7);
    root->Accept(stamp);
    // The stamp reaches "b" through a plain layout but stops at the frame "a", so "inner" keeps
    // the unstamped value -1. The disabled frame "off" keeps it too.
    const std::pair<const char*, int32_t> expected[] = {{"a", 7}, {"b", 7}, {"inner", -1}, {"off", -1}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(SGConvert<Frame>(FindElementByName(root, name))->m_DrawnFrame, value) << name;
}

TEST_F(ControlsCreatorTest, RemoverTakesButtonsAndCheckBoxesOfTheSubtree) {
    // Every frame gets a removal script that records its own name, including the edit and the
    // slider, so a call for them would show up in the list.
    auto remove = [](const char* what) {
        return std::string(R"(<Script Name="OnRemoveProcess"><Call Functor=")") + what + "\"/></Script>";
    };
    shared_ptr<BaseSGElement> root = Load(
        "<Group Name=\"g\">" + ControlFrame("keep", "button", "", remove("keep")) + R"(<Layout Name="item">)" +
        ControlFrame("b", "button", "", remove("b")) + ControlFrame("c", "checkbox", "", remove("c")) +
        ControlFrame("e", "edit", "", remove("e")) + ControlFrame("s", "slider", "", remove("s")) +
        "</Layout></Group>");
    Create(root);
    ASSERT_EQ(focusMap->GetSize(), 5);
    // Forgets whatever the creation recorded, so that the comparison below sees removal calls
    // alone.
    app.source.calls.clear();

    ControlsRemover remover(*container, focusMap.get());
    // The walk starts at "item", which puts "keep" out of reach although it is a button as well.
    FindElementByName(root, "item")->Accept(remover);
    EXPECT_EQ(app.source.calls, (Calls{"b", "c"}));
    ASSERT_EQ(container->m_Buttons.size(), 1u);
    EXPECT_EQ(dynamic_cast<Button*>(container->m_Buttons[0].get())->GetFrame()->m_Name, "keep");
    EXPECT_TRUE(container->m_CheckBoxes.empty());
    EXPECT_EQ(container->m_Edits.size(), 1u);    // kept
    EXPECT_EQ(container->m_Sliders.size(), 1u);  // kept
    // Of the five entries two are taken out with their controls; "keep", "e" and "s" remain.
    EXPECT_EQ(focusMap->GetSize(), 3);
}

TEST_F(ControlsCreatorTest, ComponentFindsTheButtonBeforeTheEdit) {
    auto component = MakeOwner("menu", nullptr);
    component->SetFocusMap(focusMap);
    component->CreateControlContainer(services);
    shared_ptr<BaseSGElement> root =
        Load("<Group Name=\"g\">" + ControlFrame("Ok", "edit") + ControlFrame("Ok", "button") +
             ControlFrame("Name", "edit") + "</Group>");
    // The creator fills the component's own container here, not the fixture's, because
    // GetFocusable searches the lists of its component.
    ControlsCreator::Run(*component->m_Controls, root, focusMap.get());
    ASSERT_EQ(component->m_Controls->m_Edits.size(), 2u);
    // The edit named "Ok" comes first in the scene, yet the button answers, so the kind decides
    // and not the document order. The edits themselves are stored in document order, which puts
    // "Name" at index 1.
    EXPECT_EQ(component->GetFocusable("Control:Ok"), component->m_Controls->m_Buttons[0]);
    EXPECT_EQ(component->GetFocusable("Control:Name"), component->m_Controls->m_Edits[1]);
}

}  // namespace
}  // namespace mirel::tm
