// The edit field made from small XML scenes: creation, the input rules
// (maximum length, digits only, fitting the label's width), secure-text
// reveal, key commands, activation through the stand-in control environment,
// the caret blink and pointer presses. Text is measured with DejaVu Sans.

#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Input/Keys.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Label.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Script.h"
#include "TestSupport/ControlsKit.h"
#include "TestSupport/FontKit.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/VirtualTime.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Calls = std::vector<std::string>;

// Built from pointer and length, so the comparison covers exactly the stored units and needs no
// terminator.
std::u16string Units(const CString& text) { return std::u16string(text.Ptr(), size_t(text.Length())); }
// Reads the raw m_Text. The label's GetText() gives the displayed form instead, which for a secure
// label is bullets, so rule checks must not go through it.
std::u16string Text(const Edit& edit) { return Units(edit.GetValueLabel()->m_Text); }

// Answers tm::IEditor and keeps the target it was given.
class KeyboardStandIn final : public Behavior, public IEditor {
public:
    using Behavior::GetWeakSelfHolder;
    // The cast to IEditor* has to come before the conversion to void*: the IEditor base lies at
    // its own address inside the object, and the caller casts the void* straight back to the
    // requested type. Other types go on to Behavior.
    void* GetService(const TypeDesc* type) override {
        return type == TypeOf<IEditor*>() ? static_cast<IEditor*>(this) : Behavior::GetService(type);
    }
    // Held weakly, so the keyboard never keeps an edit alive.
    void SetEditTarget(const weak_ptr<IEditable>& editable) override { target = editable; }
    weak_ptr<IEditable> target;
};

// Shared ground for the tests: virtual time, an application that records script calls in
// app.source.calls and the current edit target, and a focus environment that records resets. Edits
// are locals of the test bodies, so they are destroyed before these members.
class GuiEditTest : public ::testing::Test {
protected:
    // services receives the address of app and a raw pointer to the timers owned by time. Both are
    // declared before services, so they are built first and destroyed after it; keep that order
    // when adding members.
    GuiEditTest() : services(make_shared<ControlsServices>(&app)) {
        RegisterGraphicsObjects();  // labels
        services->timers = time.timers.get();
    }

    // The XML is wrapped in a Scene because ReadXml fills a SceneRoot. That root is a local, so
    // the returned pointer is what keeps the loaded element alive.
    shared_ptr<BaseSGElement> Load(const std::string& sceneXml) {
        EngineObjectsFactory factory;
        SceneRoot scene;
        ReadXml("<Scene>" + sceneXml + "</Scene>", "Scene", scene, factory);
        return scene.root;
    }
    // An edit frame 200 x 40 at (10, 20): the has-text look holds "Value", the empty look "HintText".
    shared_ptr<BaseSGElement> LoadEditFrame(const std::string& scripts, const std::string& valueAttributes,
                                            const char* name = "e") {
        // valueAttributes is pasted into the Value label's tag as it stands, so it must be
        // well-formed XML attributes, quotes included. Pointer positions in the press test are in
        // GlobalBox coordinates: x = 11 is one unit inside the left edge at 10.
        return Load(std::string("<Frame Name=\"") + name +
                    R"(" LocalBox="0 0 0 200 40 0" GlobalBox="10 20 0 210 60 0"><Scripts>)" + scripts +
                    R"(</Scripts><Layout Name="looks"><Layout Name="full"><Label Name="Value" )" + valueAttributes +
                    R"(/></Layout><Layout Name="empty"><Label Name="HintText" Text="Name"/></Layout></Layout></Frame>)");
    }
    // Gives an edit with a clean call list. Tests that want to see what creation itself runs call
    // Edit::Create directly instead.
    shared_ptr<Edit> MakeEdit(const std::string& valueAttributes, const std::string& scripts = kHandlers,
                              const char* name = "e") {
        shared_ptr<Edit> edit = Edit::Create(&app, weak_ptr<IFocusEnvironment>(&focus), services,
                                             LoadEditFrame(scripts, valueAttributes, name));
        // Creation already runs OnTextEmpty or OnTextNotEmpty, and the list is shared by all edits
        // of a test. Without the clear, expected lists would start with that call, and a second
        // edit would add to the first one's record.
        calls().clear();
        return edit;
    }
    // Makes a script whose one statement calls the functor. The functor's name is what then shows
    // up in calls(), so the expected lists hold names such as "max" and not "OnTextMaxLength".
    static std::string Script(const char* name, const char* functor) {
        return std::string("<Script Name=\"") + name + "\"><Call Functor=\"" + functor + "\"/></Script>";
    }
    Calls& calls() { return app.source.calls; }

    // Static because it serves as MakeEdit's default argument, which cannot refer to a non-static
    // member.
    static inline const std::string kHandlers =
        Script("OnTextChanged", "changed") + Script("OnTextMaxLength", "max") + Script("OnTextEmpty", "empty") +
        Script("OnTextNotEmpty", "notEmpty") + Script("OnActivate", "activate") +
        Script("OnDeactivate", "deactivate") + Script("OnMouseCursorChanged", "cursor") +
        Script("OnFocusOn", "focusOn") + Script("OnFocusOff", "focusOff");

    VirtualTime time;
    ControlsApplication app;
    RecordingFocus focus;
    shared_ptr<ControlsServices> services;
};

TEST_F(GuiEditTest, CreationNeedsContentAndAValueLabel) {
    // The refusals go one level deeper each time: no content at all, a frame without a layout, a
    // layout without "Value", and a "Value" that is a layout and not a label. Each gives null
    // rather than a half-built edit.
    EXPECT_EQ(Edit::Create(&app, nullptr, services, nullptr), nullptr);
    EXPECT_EQ(Edit::Create(&app, nullptr, services, Load(R"(<Frame Name="e"/>)")), nullptr);
    EXPECT_EQ(Edit::Create(&app, nullptr, services, Load(R"(<Frame Name="e"><Layout Name="c"/></Frame>)")), nullptr);
    EXPECT_EQ(Edit::Create(&app, nullptr, services,
                           Load(R"(<Frame Name="e"><Layout Name="c"><Layout Name="Value"/></Layout></Frame>)")),
              nullptr);

    shared_ptr<BaseSGElement> frame = LoadEditFrame(kHandlers, R"(Text="abc")");
    shared_ptr<Edit> edit = Edit::Create(&app, nullptr, services, frame);
    ASSERT_NE(edit, nullptr);
    // Nothing was cleared here, so this is the whole record of creation: the state script runs
    // once and OnTextChanged does not.
    EXPECT_EQ(calls(), Calls{"notEmpty"});
    EXPECT_EQ(edit->GetValueLabel()->m_CursorPosition, 3);
    EXPECT_NE(edit->GetHintLabel(), nullptr);
    EXPECT_EQ(FindElementByName(frame, "full")->m_Enabled, 1.0f);
    EXPECT_EQ(FindElementByName(frame, "empty")->m_Enabled, 0.0f);
    // Cast to IClickable* first, because the control object is held through that interface and the
    // addresses of an object's bases can differ.
    EXPECT_EQ(SGConvert<Frame>(frame)->m_ControlObject.get(), static_cast<IClickable*>(edit.get()));
    // Fitting to the width is on by default, which is why tests of other rules set the flags
    // themselves before inserting.
    EXPECT_EQ(edit->GetEditFlags(), Edit::kFitToWidth);
    EXPECT_EQ(edit->GetMaxLength(), 65535);
    EXPECT_FALSE(edit->IsActive());
}

TEST_F(GuiEditTest, InsertTextAppliesTheInputRules) {
    struct Row {
        const char* what;
        const char16_t* start;
        int32_t flags;
        int32_t maxLength;
        const char16_t* units;
        const char16_t* result;
        Calls calls;
    };
    // In the first row "3" fits and "4" is refused, which runs "max" and ends the loop, so "5"
    // adds no further call. The refresh then runs "notEmpty" and "changed", and a closing "max"
    // follows because the length now equals the maximum. A unit that is not a digit is skipped
    // without "max" and without ending the loop: "a1b2" gives "12". When nothing went in, the
    // refresh and the closing "max" are left out, so the last row has a single "max".
    const Row rows[] = {
        {"the maximum refuses a unit, then the length reached it", u"12", 0, 3, u"345", u"123",
         {"max", "notEmpty", "changed", "max"}},
        {"digits only", u"", Edit::kDigitsOnly, 100, u"a1b2", u"12", {"notEmpty", "changed"}},
        {"a carriage return becomes a line separator", u"a", 0, 100, u"\r", u"a\u2028", {"notEmpty", "changed"}},
        {"nothing inserted: nothing runs", u"", Edit::kDigitsOnly, 100, u"ab", u"", {}},
        {"a full text takes nothing", u"12", 0, 2, u"3", u"12", {"max"}},
    };
    for (const Row& row : rows) {
        shared_ptr<Edit> edit = MakeEdit("");
        ASSERT_NE(edit, nullptr);
        // Written straight into the label, past SetText, so no script runs and calls() holds what
        // InsertText alone caused.
        edit->GetValueLabel()->m_Text = CString(row.start);
        edit->GetValueLabel()->m_CursorPosition = 99;  // beyond the text: moved to its end
        edit->SetEditFlags(row.flags);
        edit->SetMaxLength(row.maxLength);
        edit->InsertText(TDesCW(row.units));
        EXPECT_EQ(Text(*edit), std::u16string(row.result)) << row.what;
        EXPECT_EQ(edit->GetValueLabel()->m_CursorPosition, int32_t(std::u16string(row.result).size())) << row.what;
        EXPECT_EQ(calls(), row.calls) << row.what;
    }
}

// Typed text in any script, a unit at a time as the application hands it on:
// a character outside the BMP is two units that Backspace, the arrows and the
// maximum length never split; a long paste stops at the maximum.
TEST_F(GuiEditTest, TypedTextKeepsCharactersWhole) {
    shared_ptr<Edit> edit = MakeEdit("");
    edit->SetEditFlags(0);
    const auto type = [&](const std::u16string& text) {
        // One InsertText call per unit means the high half of a pair is already in the text when
        // its low half arrives. The edit has to join or undo the two across calls.
        for (const char16_t unit : text) edit->InsertText(TDesCW(&unit, 1));
    };
    Label& label = *edit->GetValueLabel();
    type(u"Привет, \U0001F600!");
    EXPECT_EQ(Text(*edit), u"Привет, \U0001F600!");
    edit->KeyCommand(KeyBackspace);
    edit->KeyCommand(KeyBackspace);  // the pair goes whole
    EXPECT_EQ(Text(*edit), u"Привет, ");
    type(u"\U0001F600x");
    // The text is 8 units, the pair and "x", 11 in all with the caret at 11. The first Left steps
    // over "x" to 10, the second over the whole pair to 8; a stop at 9 would lie inside the
    // character.
    edit->KeyCommand(KeyLeft);
    edit->KeyCommand(KeyLeft);
    EXPECT_EQ(label.m_CursorPosition, 8);
    edit->KeyCommand(KeyRight);
    EXPECT_EQ(label.m_CursorPosition, 10);
    edit->KeyCommand(KeyBackspace);
    EXPECT_EQ(Text(*edit), u"Привет, x");
    type(u"\U0001F600");
    edit->KeyCommand(KeyLeft);
    edit->KeyCommand(KeyDelete);  // after the caret too
    EXPECT_EQ(Text(*edit), u"Привет, x");

    // The high half fits, the low one would pass the maximum: neither stays.
    edit->SetMaxLength(10);
    // The caret was left at 8, before the "x". Moving it to 9 makes the pair go in at the end.
    label.m_CursorPosition = label.m_Text.Length();
    calls().clear();
    type(u"\U0001F600");
    EXPECT_EQ(Text(*edit), u"Привет, x");
    EXPECT_EQ(label.m_CursorPosition, 9);
    // The high half brings the length from 9 to 10: "notEmpty", "changed", then "max" for reaching
    // it. The low half is refused with another "max", and taking the lone high half out again is a
    // change of its own, hence the last two.
    EXPECT_EQ(calls(), (Calls{"notEmpty", "changed", "max", "max", "notEmpty", "changed"}));

    // A 200-character paste keeps the first 128.
    shared_ptr<Edit> field = MakeEdit("");
    field->SetEditFlags(0);
    field->SetMaxLength(128);
    const std::u16string paste(200, u'w');
    field->InsertText(TDesCW(paste.data(), int32_t(paste.size())));
    EXPECT_EQ(Text(*field), paste.substr(0, 128));
    // The whole paste is one change: one "max" for the 129th unit, one refresh, and one "max" for
    // standing at 128.
    EXPECT_EQ(calls(), (Calls{"max", "notEmpty", "changed", "max"}));
}

TEST_F(GuiEditTest, InsertingReplacesTheSelectionAtTheCaret) {
    shared_ptr<Edit> edit = MakeEdit(R"(Text="abcdef")");
    // Start and end are unit positions with the end excluded: 1 to 3 covers "bc". The result tells
    // whether the selection changed, so the same call again gives false.
    EXPECT_TRUE(edit->SetSelection(1, 3));
    EXPECT_FALSE(edit->SetSelection(1, 3));
    EXPECT_EQ(edit->GetSelection().start, 1);
    EXPECT_EQ(edit->GetSelection().end, 3);
    edit->SetEditFlags(0);
    edit->InsertText(TDesCW(u"XY"));
    EXPECT_EQ(Text(*edit), u"aXYdef");
    // "bc" goes first, which puts the caret at 1, and the two new units carry it to 3.
    EXPECT_EQ(edit->GetValueLabel()->m_CursorPosition, 3);
    EXPECT_EQ(edit->GetValueLabel()->m_SelectedCount, 0);

    // A selection reaching back past the text's start stops at 0.
    edit->SetSelection(2, -5);
    // The end of -5 is held at 0, so units 0 to 2, "aX", go and the caret lands where they began.
    edit->DeleteSelection();
    EXPECT_EQ(Text(*edit), u"Ydef");
    EXPECT_EQ(edit->GetValueLabel()->m_CursorPosition, 0);
    // Forwards, never beyond the end.
    edit->SetSelection(2, 10);
    // From 2 to the end at 4: "ef" goes.
    edit->DeleteSelection();
    EXPECT_EQ(Text(*edit), u"Yd");
}

TEST_F(GuiEditTest, KeyCommands) {
    shared_ptr<Edit> edit = MakeEdit(R"(Text="abcdefg")");
    edit->SetEditFlags(0);
    Label& label = *edit->GetValueLabel();

    label.m_CursorPosition = 5;
    // The count is signed and measured from the caret: -2 at caret 5 covers units 3 and 4, "de".
    // Deleting moves the caret back to the start of that range, 3.
    label.m_SelectedCount = -2;
    edit->DeleteSelection();
    EXPECT_EQ(Text(*edit), u"abcfg");
    EXPECT_EQ(label.m_CursorPosition, 3);
    EXPECT_EQ(label.m_SelectedCount, 0);

    edit->KeyCommand(KeyBackspace);
    EXPECT_EQ(Text(*edit), u"abfg");
    EXPECT_EQ(label.m_CursorPosition, 2);
    calls().clear();
    // At the text's start Backspace has nothing to remove, yet the refresh and OnTextChanged still
    // run. Delete at the end, further down, runs neither.
    label.m_CursorPosition = 0;
    edit->KeyCommand(KeyBackspace);  // nothing before the caret: still a change
    EXPECT_EQ(Text(*edit), u"abfg");
    EXPECT_EQ(calls(), (Calls{"notEmpty", "changed"}));

    edit->KeyCommand(KeyLeft);
    EXPECT_EQ(label.m_CursorPosition, 0);
    // The text has 4 units, so Right cannot move the caret from here, but it still drops the
    // selection.
    label.m_CursorPosition = 4;
    label.m_SelectedCount = -1;
    edit->KeyCommand(KeyRight);
    EXPECT_EQ(label.m_CursorPosition, 4);
    EXPECT_EQ(label.m_SelectedCount, 0);
    edit->KeyCommand(KeyLeft);
    EXPECT_EQ(label.m_CursorPosition, 3);

    // A code that is no command is typed as text at the caret, here 3: "abf", "A", "g".
    edit->KeyCommand(0x10041);  // the low 16 bits: 'A'
    EXPECT_EQ(Text(*edit), u"abfAg");

    // Home and End put the caret at the ends; Delete removes the character
    // after it and is a change, but not at the end.
    label.m_SelectedCount = 1;
    edit->KeyCommand(KeyHome);
    EXPECT_EQ(label.m_CursorPosition, 0);
    EXPECT_EQ(label.m_SelectedCount, 0);
    calls().clear();
    edit->KeyCommand(KeyDelete);
    EXPECT_EQ(Text(*edit), u"bfAg");
    EXPECT_EQ(label.m_CursorPosition, 0);
    EXPECT_EQ(calls(), (Calls{"notEmpty", "changed"}));
    edit->KeyCommand(KeyEnd);
    EXPECT_EQ(label.m_CursorPosition, 4);
    calls().clear();
    edit->KeyCommand(KeyDelete);
    EXPECT_EQ(Text(*edit), u"bfAg");
    EXPECT_TRUE(calls().empty());
    label.m_CursorPosition = 3;
    // From caret 3 this covers units 1 and 2, "fA". Only those go; the "g" after the caret stays.
    label.m_SelectedCount = -2;  // a selection goes instead
    edit->KeyCommand(KeyDelete);
    EXPECT_EQ(Text(*edit), u"bg");
    EXPECT_EQ(label.m_CursorPosition, 1);
    // KeyBegin is a separate code from KeyHome with the same effect.
    edit->KeyCommand(KeyBegin);
    EXPECT_EQ(label.m_CursorPosition, 0);
}

TEST_F(GuiEditTest, HooksRunWithTheEdit) {
    shared_ptr<Edit> edit = MakeEdit(R"(Text="ab")");
    edit->SetEditFlags(0);
    std::vector<Edit*> inputs;
    std::vector<Edit*> activations;
    // The hooks store plain pointers, so the lists do not add owners that would keep the edit
    // alive.
    edit->SetInputHook(MakeStaticFunction<void, shared_ptr<Edit>>([&inputs](shared_ptr<Edit> e) { inputs.push_back(e.get()); }));
    edit->SetActivationHook(
        MakeStaticFunction<void, shared_ptr<Edit>>([&activations](shared_ptr<Edit> e) { activations.push_back(e.get()); }));
    edit->InsertText(TDesCW(u"c"));
    edit->KeyCommand(KeyBackspace);
    edit->SetInputHookGuard(1);
    edit->KeyCommand(KeyBackspace);  // the guard holds the Backspace path back
    edit->InsertText(TDesCW(u"d"));  // but not typing
    // Three runs: typing "c", the first Backspace and typing "d". The second Backspace came under
    // the guard and is not counted.
    EXPECT_EQ(inputs.size(), 3u);
    edit->OnClick();
    EXPECT_EQ(activations, std::vector<Edit*>{edit.get()});
    EXPECT_TRUE(edit->IsActive());
}

TEST_F(GuiEditTest, EmptyStateRunsOnEveryRefresh) {
    shared_ptr<BaseSGElement> frame = LoadEditFrame(kHandlers, "");
    // Created directly so that the "empty" of creation stays in the record.
    shared_ptr<Edit> edit = Edit::Create(&app, nullptr, services, frame);
    EXPECT_EQ(FindElementByName(frame, "full")->m_Enabled, 0.0f);
    EXPECT_EQ(FindElementByName(frame, "empty")->m_Enabled, 1.0f);
    edit->SetEditFlags(0);
    edit->InsertText(TDesCW(u"a"));
    edit->InsertText(TDesCW(u"b"));
    edit->KeyCommand(KeyBackspace);
    edit->KeyCommand(KeyBackspace);
    // The state script comes before "changed" and runs even if the state is the same as before:
    // "a", "ab" and back to "a" give "notEmpty" three times. The last Backspace leaves no text and
    // gives "empty", then "changed".
    EXPECT_EQ(calls(), (Calls{"empty", "notEmpty", "changed", "notEmpty", "changed", "notEmpty", "changed", "empty",
                              "changed"}));
    EXPECT_EQ(FindElementByName(frame, "full")->m_Enabled, 0.0f);
    EXPECT_EQ(FindElementByName(frame, "empty")->m_Enabled, 1.0f);
}

TEST_F(GuiEditTest, SecureTextRevealsTheLastUnitForASecond) {
    // Flags="256" belongs to the label and makes its GetText() show bullets; the edit's own flags
    // are set separately on the next line.
    shared_ptr<Edit> edit = MakeEdit(R"(Text="ab" Flags="256")");
    edit->SetEditFlags(0);
    Label& label = *edit->GetValueLabel();
    edit->InsertText(TDesCW(u"c"));
    EXPECT_EQ(label.m_ShowLastCharacter, 1);
    EXPECT_EQ(Units(label.GetText()), u"\u25CF\u25CFc");
    time.Advance(600);
    edit->InsertText(TDesCW(u"d"));  // starts the second anew
    // 1200 ms after "c" but 600 ms after "d". Had the second insert not restarted the wait, the
    // unit would have been hidden at 1000 ms. The next 400 ms complete the second counted from
    // "d".
    time.Advance(600);
    EXPECT_EQ(label.m_ShowLastCharacter, 1);
    time.Advance(400);
    EXPECT_EQ(label.m_ShowLastCharacter, 0);
    EXPECT_EQ(Units(label.GetText()), u"\u25CF\u25CF\u25CF\u25CF");
    time.Advance(1000);
    EXPECT_EQ(time.timers->GetTimerCount(), 0u);  // one shot

    struct Row {
        const char* what;
        int32_t editFlags;
        int32_t caret;
    };
    // Each row leaves one reason not to reveal. In the first the caret is at the end of "abcd", so
    // the flag alone decides; in the second the flags are clear and the caret at 1 decides.
    const Row rows[] = {{"never reveal", Edit::kNeverReveal, 4}, {"caret inside the text", 0, 1}};
    for (const Row& row : rows) {
        edit->SetEditFlags(row.editFlags);
        label.m_CursorPosition = row.caret;
        edit->InsertText(TDesCW(u"x"));
        EXPECT_EQ(label.m_ShowLastCharacter, 0) << row.what;
    }
}

TEST_F(GuiEditTest, SetTextSkipsTheInputRules) {
    shared_ptr<Edit> edit = MakeEdit("");
    edit->SetEditFlags(Edit::kDigitsOnly);
    edit->SetMaxLength(2);
    // Neither digits nor within the maximum of 2, and still taken whole: these rules bind
    // InsertText. The width limit is different and does hold for SetText, as the next test shows.
    // The state script runs, but "changed" is kept for input by the user.
    edit->SetText(CString(u"abcd"));
    EXPECT_EQ(Text(*edit), u"abcd");
    EXPECT_EQ(edit->GetValueLabel()->m_CursorPosition, 4);
    EXPECT_EQ(calls(), Calls{"notEmpty"});
}

TEST_F(GuiEditTest, FitToWidthMeasuresWithTheLabelsFont) {
    // Declared before the edit, so it is destroyed after the edit whose label uses the font.
    FontKit fonts;
    const shared_ptr<Font> font = fonts.Create(20);
    const int32_t threeWide = font->MeasureText(CString(u"iii")).x;
    const int32_t fourWide = font->MeasureText(CString(u"iiiW")).x;
    // Guards the measurements below: a room of threeWide + 1 must not be wide enough for the
    // fourth letter, or the cases would prove nothing.
    ASSERT_LT(threeWide + 1, fourWide);

    shared_ptr<Edit> edit = MakeEdit(R"(Text="ii")");
    Label& label = *edit->GetValueLabel();
    label.m_Font = font;
    // Each change lays the frame out again, which places the label: the room is set before each call.
    auto room = [&label](float width) { label.m_Rect = TBox2D<float>({0, 0}, {width, 40}); };
    // The extra unit is needed because a text has to be narrower than the room, not equal to it.
    room(float(threeWide + 1));
    edit->InsertText(TDesCW(u"iWi"));  // the W makes it too wide: it and the rest go
    EXPECT_EQ(Text(*edit), u"iii");
    // "max" also reports a text that is too wide. No closing "max" follows, since the length is
    // far below the default maximum.
    EXPECT_EQ(calls(), (Calls{"max", "notEmpty", "changed"}));

    calls().clear();
    room(float(threeWide + 1));
    edit->SetText(CString(u"iiiW"));
    EXPECT_EQ(Text(*edit), u"iii");
    // SetText cuts to the part that fits and reports the cut, again without "changed".
    EXPECT_EQ(calls(), (Calls{"max", "notEmpty"}));
    calls().clear();
    room(float(fourWide));  // as wide as the text: not room enough
    edit->SetText(CString(u"iiiW"));
    EXPECT_EQ(Text(*edit), u"iii");
    room(float(fourWide + 1));
    edit->SetText(CString(u"iiiW"));
    EXPECT_EQ(Text(*edit), u"iiiW");
    // The first two calls belong to the cut text, the last to "iiiW", which fits with one unit to
    // spare and so runs no "max".
    EXPECT_EQ(calls(), (Calls{"max", "notEmpty", "notEmpty"}));

    room(0.0f);  // no room at all: every text is refused
    // Even an empty text is turned away, and the old one stays instead of being cleared.
    edit->SetText(CString(u""));
    EXPECT_EQ(Text(*edit), u"iiiW");
    // Typing is not limited by a zero-width rectangle.
    room(0.0f);
    edit->InsertText(TDesCW(u"W"));
    EXPECT_EQ(Text(*edit), u"iiiWW");
}

TEST_F(GuiEditTest, ActivationMovesBetweenEdits) {
    shared_ptr<Edit> first = MakeEdit(R"(Text="one")", kHandlers, "first");
    shared_ptr<Edit> second = MakeEdit(R"(Text="two")", kHandlers, "second");
    first->OnFocusOn();
    EXPECT_TRUE(first->IsActive());
    EXPECT_EQ(app.editTarget.get(), static_cast<IEditable*>(first.get()));
    // Gaining focus activates the edit: the focus script comes first, then activation, then a
    // refresh of the state.
    EXPECT_EQ(calls(), (Calls{"focusOn", "activate", "notEmpty"}));
    EXPECT_EQ(first->GetValueLabel()->m_CursorShown, 1);

    calls().clear();
    first->OnFocusOff();
    // Losing focus runs its script but does not deactivate. The first edit stays the target until
    // another edit takes over or Deactivate is called.
    EXPECT_TRUE(first->IsActive());
    second->OnFocusOn();
    EXPECT_FALSE(first->IsActive());
    EXPECT_TRUE(second->IsActive());
    EXPECT_EQ(app.editTarget.get(), static_cast<IEditable*>(second.get()));
    // Both edits write to the same list, so it shows the handover order: the first edit's
    // "deactivate" comes before the second one's "activate".
    EXPECT_EQ(calls(), (Calls{"focusOff", "focusOn", "deactivate", "activate", "notEmpty"}));
    EXPECT_EQ(first->GetValueLabel()->m_CursorShown, 0);

    // The caret blinks on both labels every 500 ms until deactivation.
    Label& value = *second->GetValueLabel();
    Label& hint = *second->GetHintLabel();
    // Set by hand so that the next blink can be seen to reach the hint label too; otherwise a 0
    // there would prove nothing.
    hint.m_CursorShown = 1;
    time.Advance(499);
    EXPECT_EQ(value.m_CursorShown, 1);
    time.Advance(1);
    EXPECT_EQ(value.m_CursorShown, 0);
    EXPECT_EQ(hint.m_CursorShown, 0);
    time.Advance(500);
    EXPECT_EQ(value.m_CursorShown, 1);
    EXPECT_EQ(first->GetValueLabel()->m_CursorShown, 0);  // its blink was dropped

    // Called while the caret is visible, so the zeros below come from deactivation and not from
    // the blink. The further 1000 ms span two blink periods, and no tick may bring the caret back.
    second->Deactivate();
    EXPECT_FALSE(second->IsActive());
    EXPECT_EQ(app.editTarget.get(), nullptr);
    EXPECT_EQ(value.m_CursorShown, 0);
    EXPECT_EQ(hint.m_CursorShown, 0);
    time.Advance(1000);
    EXPECT_EQ(value.m_CursorShown, 0);
    EXPECT_EQ(time.timers->GetTimerCount(), 0u);
}

TEST_F(GuiEditTest, DestroyingTheTargetReleasesIt) {
    shared_ptr<Edit> edit = MakeEdit(R"(Text="one")");
    edit->OnFocusOn();
    EXPECT_EQ(app.editTarget.get(), static_cast<IEditable*>(edit.get()));
    // A separate owner for the label, so its caret can still be read once the edit is gone.
    shared_ptr<Label> value = edit->GetValueLabel();
    EXPECT_EQ(value->m_CursorShown, 1);
    // This must be the last strong reference: the checks below rely on the destructor running
    // here. Anything that kept a shared pointer to the edit would leave it as the target with its
    // caret on.
    edit.reset();
    EXPECT_EQ(app.editTarget.get(), nullptr);
    EXPECT_EQ(value->m_CursorShown, 0);
}

TEST_F(GuiEditTest, PressActivatesThenMovesTheCaret) {
    FontKit fonts;
    shared_ptr<Edit> edit = MakeEdit(R"(Text="abcdef")");
    edit->GetValueLabel()->m_Font = fonts.Create(20);
    EXPECT_TRUE(edit->OnMouseDown({15, 30}, 2));  // another button: nothing
    EXPECT_FALSE(edit->IsActive());

    // The first press activates and is reported as not handled. The caret stays at 6, the end,
    // although the pointer is over the first character; it takes a press on an already active edit
    // to place it.
    EXPECT_FALSE(edit->OnMouseDown({11, 30}, 1));  // activates, not handled
    EXPECT_TRUE(edit->IsActive());
    // A press also resets the focus environment to this edit, but "focusOn" is absent from the
    // calls below, unlike activation through OnFocusOn.
    EXPECT_EQ(focus.resets, std::vector<Focusable*>{edit.get()});
    EXPECT_EQ(edit->GetValueLabel()->m_CursorPosition, 6);
    EXPECT_EQ(calls(), (Calls{"activate", "notEmpty"}));

    calls().clear();
    EXPECT_TRUE(edit->OnMouseDown({11, 30}, 1));  // over the first character
    EXPECT_EQ(edit->GetValueLabel()->m_CursorPosition, 0);
    EXPECT_EQ(calls(), Calls{"cursor"});
    EXPECT_EQ(app.caretMoves, 1);
    EXPECT_TRUE(edit->OnMouseDown({11, 30}, 1));  // the caret is there already
    // The third press found the caret at 0 already, so the list still has the one "cursor" from
    // the press before.
    EXPECT_EQ(calls(), Calls{"cursor"});
}

TEST_F(GuiEditTest, KeyboardScriptBindsTheEditorAndEndsBinding) {
    // Order matters: scripts are bound in sequence and binding ends at "Keyboard", so
    // "OnKeyDownEnter" after it stays without effect.
    const std::string scripts = Script("OnKeyDownUp", "up") +
                                R"(<Script Name="Keyboard"><Modify Element="kb" Variable="x" Value="y"/></Script>)" +
                                Script("OnKeyDownEnter", "enter");
    shared_ptr<BaseSGElement> frame = LoadEditFrame(scripts, R"(Text="a")");
    shared_ptr<KeyboardStandIn> keyboard = make_shared<KeyboardStandIn>();
    auto* modify = dynamic_cast<scripts::Modify*>(
        scripts::FindScript(SGConvert<Frame>(frame)->m_Scripts, "Keyboard")->m_Statements[0].get());
    ASSERT_NE(modify, nullptr);
    // The statement's element is set here, before Create, because creation is when the edit looks
    // it up, asks it for IEditor and hands itself over as the target. The reference is weak, so
    // the local keyboard must stay in scope.
    modify->m_ElementRef = weak_ptr<BaseSGElement>(static_cast<BaseSGElement*>(keyboard.get()));

    shared_ptr<Edit> edit = Edit::Create(&app, nullptr, services, frame);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(keyboard->target.get(), static_cast<IEditable*>(edit.get()));
    EXPECT_EQ(edit->OnKeyDown(KeyUp), EventHandled);
    EXPECT_EQ(edit->OnKeyDown(KeyEnter), EventNotHandled);  // after "Keyboard": never bound
    // This frame has no OnTextNotEmpty script, so creation leaves nothing in the list and "up"
    // stands alone.
    EXPECT_EQ(calls(), Calls{"up"});
}

}  // namespace
}  // namespace mirel::tm
