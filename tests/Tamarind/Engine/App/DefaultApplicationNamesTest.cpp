// The names skins reach the application by: the data-source face, menu
// creation by name, the built-in functors and the font description.
#include "DataProvider/ElementsArray.h"
#include "DataProvider/Future.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Input/KeyRepeater.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Styles/StyleSheet.h"
#include "Engine/Transitions/TransitionEffects.h"
#include "FIO/VFS.h"
#include "Graphics/Font.h"
#include "PangoText/PangoFont.h"
#include "SceneGraph/Group.h"
#include "TestSupport/FontKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/VirtualTime.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::shared_ptr;

// A font that only keeps what it is told.
class NoteFont final : public tm::Font {
public:
    using Font::Font;
    // Nothing can be laid out or measured with this font, so the test that needs real text sizes
    // switches to the Pango factory.
    tm::shared_ptr<tm::ITextLayout> CreateLayout() override { return nullptr; }
    void SetLetterSpacing(int32_t value) override { spacing = value; }
    // Stored in the base class field unchanged, so the tests see the offset exactly as CreateFont
    // worked it out, scaling included.
    void SetOffset(tm::TVec2<float> value) override { m_Offset = value; }
    float GetDescent() override { return 0; }
    float GetAscent() override { return 0; }
    int32_t DrawText(const tm::PixelView&, const tm::CString&, const tm::TextRect&, int32_t, int32_t) override {
        return 0;
    }
    tm::TVec2<int32_t> MeasureText(const tm::CString&) override { return {0, 0}; }
    tm::CString GetTextBySize(const tm::CString& text, int32_t, int32_t) override { return text; }
    // Starts at a value no row expects. A description without a letter-spacing part must still end
    // at 0, which proves that CreateFont sets the spacing each time.
    int32_t spacing = -1;
};

// Hands name, size and flags on untouched, so the fields of the resulting font show what the
// application parsed out of a description.
class NoteFontFactory final : public tm::IFontFactory {
public:
    shared_ptr<tm::Font> Create(const tm::CStringA& name, int32_t size, uint32_t flags) override {
        return shared_ptr<tm::Font>(new NoteFont(name, size, flags));
    }
};

// One recorded menu operation. The source is copied as text and the factory is held by a shared
// pointer, so both can be checked after the functor that made the call is gone.
struct Call {
    std::string op, source;
    shared_ptr<tm::TransitionEffectFactory> factory;
};

// Records the menu operations instead of running them.
class NamesApplication final : public tm::DefaultApplication {
public:
    using DefaultApplication::DefaultApplication;
    // The base version isn't called, so the menu never reaches the stack and the test can look at
    // the arguments alone. The same holds for the other three operations.
    void RunMenu(const shared_ptr<tm::Menu>& m, const shared_ptr<tm::TransitionEffectFactory>& f) override {
        Note("Run", m, f);
    }
    void PushMenu(const shared_ptr<tm::Menu>& m, const shared_ptr<tm::TransitionEffectFactory>& f) override {
        Note("Push", m, f);
    }
    void SwapMenu(const shared_ptr<tm::Menu>& m, const shared_ptr<tm::TransitionEffectFactory>& f) override {
        Note("Swap", m, f);
    }
    bool PushDialog(const shared_ptr<tm::Menu>& m, const shared_ptr<tm::TransitionEffectFactory>& f) override {
        Note("Dialog", m, f);
        // Reports the dialog as pushed, so callers that look at the result go on as after a
        // success.
        return true;
    }
    // Catches the key at the point where the "EmulateKeyPress" functor delivers it, so no menu is
    // needed to see the code.
    tm::EEventResult OnKeyPress(tm::EKeyCode key) override {
        keys.push_back(int(key));
        return tm::EventHandled;
    }
    // Keeps the name and starts nothing, which lets the "RunApp" functor be called in a test.
    void RunApp(const tm::TDesC8& name) override { apps.emplace_back(name.Ptr(), size_t(name.Length())); }
    // Puts the sheets straight into the base class members, so no style file is needed. The
    // fixture keeps its own pointers to the same objects and can go on filling them afterwards.
    void SetSheets(shared_ptr<tm::StyleSheet> css, shared_ptr<tm::StyleSheet> controls) {
        m_CssSheet = std::move(css);
        m_ControlsSheet = std::move(controls);
    }
    // Takes effect for fonts created from then on; a test calls it after the fixture has already
    // initialized the application with NoteFontFactory.
    void SetFonts(shared_ptr<tm::IFontFactory> fonts) { m_FontFactory = std::move(fonts); }

    // Shared by the four overrides. The menu must not be null, since its source is read here; the
    // factory may be null and is recorded as such.
    void Note(const char* op, const shared_ptr<tm::Menu>& m, const shared_ptr<tm::TransitionEffectFactory>& f) {
        const tm::CStringA& source = m->GetSource();
        calls.push_back({op, std::string(source.Ptr(), size_t(source.Length())), f});
    }
    std::vector<Call> calls;
    std::vector<int> keys;
    std::vector<std::string> apps;
};

// An edit target that counts how often it is told to let go. The other members return fixed
// answers, and IsActive stays true even after Deactivate.
class Editable final : public tm::IEditable {
public:
    tm::CString GetText() override { return tm::CString(); }
    void Activate() override {}
    bool IsActive() override { return true; }
    void Deactivate() override { ++deactivations; }
    void KeyCommand(int32_t) override {}
    void SetText(const tm::CString&) override {}
    void InsertText(const tm::TDesCW&) override {}
    void DeleteSelection() override {}
    bool SetSelection(int32_t, int32_t) override { return false; }
    tm::EditRange GetSelection() override { return {}; }
    int32_t GetFlags() override { return 0; }
    int32_t GetMaxLength() override { return 0; }
    int deactivations = 0;
};

std::string Text(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// An application with one skin file, two hand-filled style sheets and a font factory that only
// takes notes. The menu stack starts empty, and the overrides above keep it so for the four
// recorded operations.
class DefaultApplicationNamesTest : public ::testing::Test {
protected:
    DefaultApplicationNamesTest() {
        // The only file in the folder, so "x.xml" can be made into a menu while names such as
        // "missing.xml" take the not-found path.
        folder.Write("x.xml", "<Group/>");
        files->AddFilter(folder.Filter(), 0, "skin");
        resolution.LogicalSize = {1280, 720};
        // The axes differ on purpose for the font tests: a scaled offset shows which factor each
        // axis uses, while the mean of the two, 1, leaves a scaled size unchanged.
        resolution.ScaleFactor = {1.5f, 0.5f};
        app = shared_ptr<NamesApplication>(new NamesApplication(renderer, 1280, 720, time.timers, resolution));
        // The first three arguments, the object factory, the material cache and the texture cache,
        // are null, so these tests also show that the names work without them.
        app->Initialize(nullptr, nullptr, nullptr, shared_ptr<tm::IFontFactory>(new NoteFontFactory), stack, files,
                        nullptr);
        css->m_Reals["x"] = 4.5f;
        // The functor captures the fixture and counts in cssCalls, so a call through "$css:f" can
        // be told from a lookup that merely succeeds.
        css->m_Functors["f"] = tm::MakeStaticFunctor([this] { ++cssCalls; });
        controls->m_Ints[""] = 9;
        app->SetSheets(css, controls);
    }

    // Members are destroyed in reverse order, so app lets go before the sheets, the files, the
    // stack, the renderer and the timers it was built with.
    VirtualTime time;
    ScratchFolder folder;
    tm::Resolution resolution;
    shared_ptr<RecordingRenderer> renderer{new RecordingRenderer};
    shared_ptr<tm::MenuStack> stack{new tm::MenuStack};
    shared_ptr<tm::FileSystem> files{new tm::FileSystem};
    shared_ptr<tm::StyleSheet> css{new tm::StyleSheet};
    shared_ptr<tm::StyleSheet> controls{new tm::StyleSheet};
    shared_ptr<NamesApplication> app;
    int cssCalls = 0;
};

TEST_F(DefaultApplicationNamesTest, DataSourceFaceAnswersTheGlobalNames) {
    EXPECT_EQ(app->GetItem("$css"), shared_ptr<tm::SceneDataProvider>(css));
    EXPECT_EQ(app->GetItem("$controls"), shared_ptr<tm::SceneDataProvider>(controls));
    EXPECT_EQ(app->GetItem("$top"), nullptr);  // empty stack
    EXPECT_EQ(app->GetItem("$other"), nullptr);
    const shared_ptr<tm::SceneDataProvider> tiles(tm::data_provider::ElementsArray::Create());
    // Added after the sheet was handed over. The application finds it because it holds this very
    // sheet, not a copy.
    css->m_Items["tiles"] = tiles;
    EXPECT_TRUE(tm::dynamic_pointer_cast<tm::data_provider::ElementsArray>(app->GetItem("$css:tiles")));
    // A known sheet without the key and an unknown sheet name both give null, with no exception.
    EXPECT_EQ(app->GetItem("$css:none"), nullptr);
    EXPECT_EQ(app->GetItem("$other:tiles"), nullptr);

    float real = 0;
    ASSERT_TRUE(app->GetReal("$ScreenSizeX", real));
    EXPECT_EQ(real, 1280.0f);
    ASSERT_TRUE(app->GetReal("$ScreenSizeY", real));
    EXPECT_EQ(real, 720.0f);
    ASSERT_TRUE(app->GetReal("$css:x", real));
    EXPECT_EQ(real, 4.5f);
    // The screen size names are matched whole, so an added path part makes the lookup fail.
    EXPECT_FALSE(app->GetReal("$ScreenSizeX:1", real));
    int32_t value = 0;
    ASSERT_TRUE(app->GetInt("$controls", value));  // the sheet is asked for ""
    EXPECT_EQ(value, 9);
    EXPECT_FALSE(app->GetInt("other:x", value));
    tm::TVec4<float> v4;
    // The sheet has "x" as a real only, and asking for a vector is a miss rather than a
    // conversion.
    EXPECT_FALSE(app->GetVec4("$css:x", v4));

    app->GetFunctor("$css:f")();
    EXPECT_EQ(cssCalls, 1);

    // A new future per subscription.
    shared_ptr<tm::Future> a = app->GetEvent("CloseTop"), b = app->GetEvent("CloseTop");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(app->GetCloseTopEvent().GetCount(), 2);
    ASSERT_NE(app->GetEvent("OnWindowStyleChanged"), nullptr);
    // The future from the line before was a temporary and is gone by now, yet it still counts. A
    // caller need not hold the future for the subscription to be counted.
    EXPECT_EQ(app->GetWindowStyleEvent().GetCount(), 1);
    EXPECT_EQ(app->GetEvent("Other"), nullptr);

    // Objects by type: a font from its description, anything else empty.
    shared_ptr<tm::Referenced> font = app->GetObject("size=20", nullptr, tm::TypeOf<shared_ptr<tm::Font>>());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(static_cast<tm::Font*>(font.get())->m_Size, 20);
    // The same text with another type gives nothing, so the requested type decides how the name is
    // read.
    EXPECT_EQ(app->GetObject("size=20", nullptr, tm::TypeOf<shared_ptr<tm::Menu>>()), nullptr);
    EXPECT_EQ(app->GetObject("$top_view", nullptr, tm::TypeOf<shared_ptr<tm::BaseSGElement>>()), nullptr);
    css->m_Elements["el"] = tm::Group::Create();
    EXPECT_NE(app->GetObject("$css:el", nullptr, tm::TypeOf<shared_ptr<tm::BaseSGElement>>()), nullptr);
    // The element was put in the other sheet only; the part before the colon picks the sheet and
    // there is no fallback between them.
    EXPECT_EQ(app->GetObject("$controls:el", nullptr, tm::TypeOf<shared_ptr<tm::BaseSGElement>>()), nullptr);
    // The controls scene named by a '$' path comes from the sheet.
    controls->m_Elements["FocusFrame"] = tm::Group::Create();
    app->LoadControlsScene("$controls:FocusFrame");
    EXPECT_NE(app->GetControlsScene().m_Root, nullptr);

    // "ShowDialog:" pushes the menu as a dialog.
    tm::ProviderFunction show = app->GetFunction("ShowDialog:x.xml");
    ASSERT_TRUE(bool(show));
    show(nullptr);
    ASSERT_EQ(app->calls.size(), 1u);
    EXPECT_EQ(app->calls[0].op, "Dialog");
    EXPECT_EQ(app->calls[0].source, "x.xml");
    EXPECT_FALSE(bool(app->GetFunction("Other:x.xml")));
}

TEST_F(DefaultApplicationNamesTest, CreateMenuReadsTheNameForms) {
    LogCapture log;
    // The parts after "Menu:" are source, skin and extra. The parentheses protect a colon inside
    // the source: "(a:b)" stays one part, "c" becomes the skin and "d:e" is left over.
    shared_ptr<tm::Menu> m = app->CreateMenu("Menu:(a:b):c:d:e", nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Text(m->GetSource()), "a:b");
    EXPECT_EQ(Text(m->GetSkin()), "c");
    // The extra part "d:e" reaches the menu: "d" its initial data, "e" a pending configuration.
    EXPECT_EQ(Text(m->GetInitialDataText()), "d");
    EXPECT_EQ(m->GetPendingConfigurations().size(), 1u);
    // The folder has no file called "a", yet a menu is made, so the "Menu:" form doesn't look for
    // the file. The skin and the initial data that are left out become empty texts.
    m = app->CreateMenu("Menu:a", nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Text(m->GetSource()), "a");
    EXPECT_EQ(Text(m->GetSkin()), "");
    EXPECT_EQ(Text(m->GetInitialDataText()), "");
    // A bare file name is taken as the source, and this form does need the file to exist, as the
    // missing one at the end shows.
    m = app->CreateMenu("x.xml", nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Text(m->GetSource()), "x.xml");
    EXPECT_EQ(app->CreateMenu("Skin:a", nullptr), nullptr);
    // Has to run before the missing file is tried, since that call logs an error. Up to here
    // nothing at level 2 or below was logged, so the unknown prefix "Skin" is refused without such
    // an entry.
    for (const LogCapture::Entry& entry : log.Entries()) EXPECT_GT(entry.level, 2) << entry.message;

    EXPECT_EQ(app->CreateMenu("missing.xml", nullptr), nullptr);
    EXPECT_TRUE(log.Contains("E: Cannot create menu (File not found): missing.xml"));
}

TEST_F(DefaultApplicationNamesTest, ConstructAndOperationsLogTheirNames) {
    LogCapture log;
    app->ConstructAndRunMenu("x.xml", nullptr);
    app->ConstructAndPushMenu("x.xml", nullptr);
    app->ConstructAndSwapMenu("x.xml", nullptr);
    app->ConstructAndPushDialog(nullptr, "x.xml", nullptr);
    // The operation's name is logged even though no menu can be made. The failed call adds no
    // entry, so the count below stays at four.
    app->ConstructAndRunMenu("none.xml", nullptr);
    for (const char* line : {"I: RunMenu: x.xml", "I: PushMenu: x.xml", "I: SwapMenu: x.xml", "I: PushDialog: x.xml",
                             "I: RunMenu: none.xml", "E: Cannot create menu (File not found): none.xml"})
        EXPECT_TRUE(log.Contains(line)) << line;
    ASSERT_EQ(app->calls.size(), 4u);
    EXPECT_EQ(app->calls[0].op, "Run");
    EXPECT_EQ(app->calls[1].op, "Push");
    EXPECT_EQ(app->calls[2].op, "Swap");
    EXPECT_EQ(app->calls[3].op, "Dialog");
}

// The transition prefixes and the menu commands, in the table's order.
TEST_F(DefaultApplicationNamesTest, MenuFunctorsCarryTheirTransitionFactory) {
    struct Row {
        const char* name;
        const char* op;        // null: the functor is empty
        const char* factory;   // class name, or "" for none
        // As the rows show, 0 goes with Top, 1 with Bottom and 2 with Left; rows without a slide
        // factory leave it at 0.
        int direction;         // slide factories
        float time;
    };
    // A transition prefix comes off first and the rest is read as a menu command, so
    // "SlideTop:Foo" fails on its second half. "Controlled" takes an optional time: 5 when left
    // out, 3 from "Controlled:3:", and a time of 0 gives an empty functor.
    const Row rows[] = {
        {"SlideTop:PushMenu:x.xml", "Push", "SlideTransitionEffectFactory", 0, 0.5f},
        {"SlideLeft:RunMenu:x.xml", "Run", "SlideTransitionEffectFactory", 2, 0.5f},
        {"SlideLineBottom:SwapMenu:x.xml", "Swap", "SlideLineTransitionEffectFactory", 1, 0.5f},
        {"SlideTop:Foo", nullptr, "", 0, 0},
        {"Fade:ShowDialog:x.xml", "Dialog", "FadeTransitionEffectFactory", 0, 0.5f},
        {"Flash:RunMenu:x.xml", "Run", "FlashTransitionEffectFactory", 0, 0.5f},
        {"Controlled:RunMenu:x.xml", "Run", "ControlledTransitionEffectFactory", 0, 5.0f},
        {"Controlled:3:RunMenu:x.xml", "Run", "ControlledTransitionEffectFactory", 0, 3.0f},
        {"Controlled:0:RunMenu:x.xml", nullptr, "", 0, 0},
        {"PushMenu:x.xml", "Push", "", 0, 0},
        {"Unknown:x.xml", nullptr, "", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One application serves all rows, so the records of the row before have to go for the
        // count of one to hold.
        app->calls.clear();
        tm::Functor functor = app->GetFunctor(row.name);
        if (!row.op) {
            EXPECT_FALSE(bool(functor));
            continue;
        }
        ASSERT_TRUE(bool(functor));
        functor();
        ASSERT_EQ(app->calls.size(), 1u);
        EXPECT_EQ(app->calls[0].op, row.op);
        EXPECT_EQ(app->calls[0].source, "x.xml");
        const shared_ptr<tm::TransitionEffectFactory>& factory = app->calls[0].factory;
        if (!*row.factory) {
            // A command without a prefix still runs, and the operation gets a null factory.
            EXPECT_EQ(factory, nullptr);
            continue;
        }
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(std::string(factory->GetClassName().Ptr(), size_t(factory->GetClassName().Length())), row.factory);
        // The class name has been compared already; the casts only give access to the fields. Fade
        // and Flash factories match no branch, so the class name is the whole check for them.
        if (auto* slide = dynamic_cast<tm::SlideTransitionEffectFactory*>(factory.get())) {
            EXPECT_EQ(slide->m_Direction, row.direction);
            EXPECT_EQ(slide->m_AnimationTime, row.time);
        } else if (auto* line = dynamic_cast<tm::SlideLineTransitionEffectFactory*>(factory.get())) {
            EXPECT_EQ(line->m_Direction, row.direction);
        } else if (auto* controlled = dynamic_cast<tm::ControlledTransitionEffectFactory*>(factory.get())) {
            EXPECT_EQ(controlled->m_Time, row.time);
        }
    }
}

TEST_F(DefaultApplicationNamesTest, BuiltInFunctors) {
    // Stored functors only once registered.
    EXPECT_FALSE(bool(app->GetFunctor("HideMouseCursor")));
    int hidden = 0;
    app->SetHideMouseCursorFunctor(tm::MakeStaticFunctor([&hidden] { ++hidden; }));
    app->GetFunctor("HideMouseCursor")();
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(bool(app->GetFunctor("ToggleWindowStyle")));
    // Adds 10 where the other functor adds 1, so a total of 11 shows that each ran exactly once.
    app->m_ToggleStyle = tm::MakeStaticFunctor([&hidden] { hidden += 10; });
    app->GetFunctor("ToggleWindowStyle")();
    EXPECT_EQ(hidden, 11);

    app->GetFunctor("EmulateKeyPress:Zzz")();
    EXPECT_EQ(app->keys, (std::vector<int>{0x1000000}));

    // The text after the colon reaches RunApp unchanged.
    app->GetFunctor("RunApp:player")();
    EXPECT_EQ(app->apps, (std::vector<std::string>{"player"}));

    // A new functor object on every call.
    EXPECT_NE(app->GetFunctor("CloseTop"), app->GetFunctor("CloseTop"));
    EXPECT_TRUE(bool(app->GetFunctor("StopKeyRepeater")));
    app->GetFunctor("StopKeyRepeater")();
    app->GetFunctor("ClearUnusedTextures")();  // no texture cache: nothing to do

    // Nothing without an edit target; the live one is deactivated.
    app->GetFunctor("DisableCurrentEdit")();
    Editable edit;
    // The target lives on the test's stack, which works because the application keeps only a weak
    // pointer and never owns or deletes it.
    app->ActivateEditable(tm::weak_ptr<tm::IEditable>(&edit));
    app->GetFunctor("DisableCurrentEdit")();
    // A count of exactly one also shows that activating a target doesn't deactivate that same
    // target.
    EXPECT_EQ(edit.deactivations, 1);
}

TEST_F(DefaultApplicationNamesTest, CloseAllLeavesTheRunningEffect) {
    shared_ptr<tm::TransitionEffect> effect(new tm::ControlledTransitionEffect(nullptr, 1.0f));
    app->RunTransitionEffect(effect);
    // Called by name, this keeps the running effect. A direct CloseAll() with a menu open finishes
    // it, so the two are not interchangeable; "StopTransitionEffect" is the name that ends an
    // effect.
    app->GetFunctor("CloseAll")();
    EXPECT_EQ(app->GetRunningEffect(), effect);
    app->GetFunctor("StopTransitionEffect")();
    EXPECT_EQ(app->GetRunningEffect(), nullptr);
}

TEST_F(DefaultApplicationNamesTest, FontDescriptions) {
    struct Row {
        const char* description;
        const char* file;
        int size;
        unsigned flags;
        int spacing;
        float x, y;
    };
    // Parts are key=value pairs split at ':', and an unknown key such as "colour" is skipped. The
    // first row shows the defaults. A leading 's' scales by the resolution: "offset=s10 10" gives
    // 10 * 1.5 = 15 and 10 * 0.5 = 5. The two offset numbers are separated by a space, so "10,5"
    // yields 10 and 0.
    const Row rows[] = {
        {"", "Helvetica-Normal.ttf", 32, 0, 0, 0, 0},
        {"name=a.ttf:size=12:flag=3:letter-spacing=-2", "a.ttf", 12, 3, -2, 0, 0},
        {"size=s20", "Helvetica-Normal.ttf", 20, 0, 0, 0, 0},  // 20 * mean(1.5, 0.5)
        {"offset=s10 10", "Helvetica-Normal.ttf", 32, 0, 0, 15, 5},
        {"offset=10,5", "Helvetica-Normal.ttf", 32, 0, 0, 10, 0},
        {"size=12::size=40", "Helvetica-Normal.ttf", 12, 0, 0, 0, 0},  // stops at the empty part
        {"colour=red:size=14", "Helvetica-Normal.ttf", 14, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        shared_ptr<tm::Font> font = app->CreateFont(row.description);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(Text(font->m_Name), row.file);
        EXPECT_EQ(font->m_Size, row.size);
        EXPECT_EQ(font->m_Flags, row.flags);
        // The cast needs no check because every font in this test comes from NoteFontFactory.
        EXPECT_EQ(static_cast<NoteFont*>(font.get())->spacing, row.spacing);
        EXPECT_EQ(font->m_Offset.x, row.x);
        EXPECT_EQ(font->m_Offset.y, row.y);
    }
}

TEST_F(DefaultApplicationNamesTest, FontsFromThePangoFactory) {
    FontKit kit;
    app->SetFonts(kit.factory);
    // With factors 1.5 and 0.5 the size stays 20 * 1 = 20, and the offset "s2 4" becomes 2 * 1.5 =
    // 3 and 4 * 0.5 = 2.
    shared_ptr<tm::Font> font = app->CreateFont("name=DejaVuSans.ttf:size=s20:letter-spacing=3:offset=s2 4");
    auto* pango = dynamic_cast<tm::PangoFT2Font*>(font.get());
    ASSERT_NE(pango, nullptr);
    EXPECT_EQ(font->m_Size, 20);
    EXPECT_EQ(pango->GetLetterSpacing(), 3);
    EXPECT_EQ(font->m_Offset.x, 3.0f);
    EXPECT_EQ(font->m_Offset.y, 2.0f);
    // A real measurement, unlike the fixed zero of NoteFont, so the font file was found and can be
    // used.
    EXPECT_GT(font->MeasureText(tm::CString::FromUtf8("Wide")).x, 0);
}

}  // namespace
}  // namespace mirel
