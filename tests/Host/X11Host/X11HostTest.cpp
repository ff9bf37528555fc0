// The program's window under Xvfb with the application on the host's test
// skin: a borderless window over the screen, the fitted render child between
// black bars, the style toggle and its event, the decorated window in the
// work area a window manager names, closing by the window manager,
// by another client's DestroyWindow, by SIGTERM and SIGINT and by the loss of
// the display, and XTest input: a held key under the server's auto-repeat, a
// click, a pointer that jumps onto the picture; the program itself ending a
// start-up that cannot go on.
#include "Core/CyclicTimer.h"
#include "Core/Paths.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Menus/MenuStack.h"
#include "Graphics/GraphicsObjects.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/NetworkManager.h"
#include "TestSupport/InputKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/XvfbServer.h"
#include "X11Host/X11Host.h"
#include "ZEMOHost/IdleLoop.h"
#include "ZEMOHost/KeyTable.h"
#include "ZEMOHost/Startup.h"
#include "ZEMOHost/StopSignals.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

// Xlib last: its macros (None, Status, ...) clash with GoogleTest's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace mirel {
namespace {

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "rgb(" << p.r << "," << p.g << "," << p.b << ")";
}

// The program folder of a host under test: the host's test skin as "Skins",
// its seed settings beside it, the graphics objects and the key table registered.
void PrepareProgramFolder(const ScratchFolder& program) {
    std::filesystem::create_symlink(MIREL_HOST_TEST_SKIN, program.Path("Skins"));
    for (const char* seed : {"SettingsRO.xml", "Settings.xml", "HaldenSettings.xml"})
        std::filesystem::copy_file(std::string(MIREL_HOST_TEST_SKIN) + "/" + seed, program.Path(seed));
    tm::RegisterGraphicsObjects();
    zemo::FillPlatformKeyMap();
}

class X11HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Running()) << server.Error();
        display = XOpenDisplay(server.DisplayName().c_str());
        ASSERT_NE(display, nullptr);
        ::setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
        tm::SetTempFolderOverride(tm::TDesC8(program.Path("tmp").c_str()));
        PrepareProgramFolder(program);
        host = std::make_unique<zemo::X11Host>(display);
        ASSERT_TRUE(host->CreateMainWindow());
    }
    void TearDown() override {
        host.reset();
        if (display) XCloseDisplay(display);
        tm::SetTempFolderOverride(tm::TDesC8(""));
        ::unsetenv("XDG_CONFIG_HOME");
    }

    void StartApplication() {
        host->SetApplication(zemo::InitApp(*host, nullptr, timers, zemo::StartupFolders::Compute(program.Root(), {})));
        ASSERT_TRUE(host->GetApplication());
        for (int i = 0; i < 5; ++i) idle.Tick(host->GetApplication().get());
        XSync(display, False);
    }

    Pixel ReadPixel(int x, int y) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-1, -1, -1};
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff)};
    }

    unsigned long Decorations() {
        const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, host->GetMainWindow(), hints, 0, 5, False, hints, &type, &format, &count, &after,
                           &data);
        const unsigned long value = count >= 3 ? reinterpret_cast<unsigned long*>(data)[2] : ~0ul;
        if (data) XFree(data);
        return value;
    }

    // Hands the host every queued event (the window's MapNotify gives it the
    // keyboard focus); counts the key presses among them.
    int Pump() {
        XSync(display, False);
        int presses = 0;
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == KeyPress) ++presses;
            host->HandleEvent(event);
        }
        return presses;
    }

    XvfbServer server{640, 400};
    Display* display = nullptr;
    ScratchFolder program;
    ScratchFolder config;
    tm::shared_ptr<tm::CyclicTimerManager> timers = tm::make_shared<tm::CyclicTimerManager>();
    zemo::IdleLoop idle{timers, nullptr, [](uint32_t) { return false; }};
    std::unique_ptr<zemo::X11Host> host;
};

TEST_F(X11HostTest, BorderlessOverTheScreenWithTheMenuBetweenBlackBars) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, host->GetMainWindow(), &attributes);
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 400);
    EXPECT_EQ(Decorations(), 0ul);
    StartApplication();
    // 640 x 400 shows the 16:9 mode as 640 x 360 from y = 20.
    XGetWindowAttributes(display, host->GetRenderWindow(), &attributes);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 20);
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 360);
    const Pixel menu{0xa0, 0x60, 0x20};  // Main.xml clears with "ff2060a0" (alpha, blue, green, red)
    EXPECT_EQ(ReadPixel(320, 200), menu);
    EXPECT_EQ(ReadPixel(320, 21), menu);
    EXPECT_EQ(ReadPixel(320, 10), (Pixel{0, 0, 0}));
    EXPECT_EQ(ReadPixel(320, 390), (Pixel{0, 0, 0}));
}

TEST_F(X11HostTest, StyleToggleByF11AndByNameFiresTheEvent) {
    StartApplication();
    zemo::ZEMO& app = *host->GetApplication();
    int fired = 0;
    tm::shared_ptr<tm::Future> event = app.GetEvent("OnWindowStyleChanged");
    ASSERT_TRUE(event);
    event->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&fired](tm::shared_ptr<tm::SceneDataProvider>) { ++fired; }));
    host->GetInput().OnKeyDown({XK_F11, false, ""});
    EXPECT_FALSE(host->IsBorderless());
    EXPECT_EQ(Decorations(), 1ul);
    // No window manager names a work area: the decorated window keeps the screen.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, host->GetMainWindow(), &attributes);
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 400);
    tm::Functor toggle = app.GetFunctor("ToggleWindowStyle");
    ASSERT_TRUE(toggle);
    toggle();
    EXPECT_TRUE(host->IsBorderless());
    EXPECT_EQ(Decorations(), 0ul);
    EXPECT_EQ(fired, 2);
}

// As a window manager does: the work area on the root window (a panel of 30
// pixels below), later the frame's extents on the decorated window.
void SetCardinals(Display* display, Window window, const char* name, std::vector<long> values) {
    XChangeProperty(display, window, XInternAtom(display, name, False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
}

std::tuple<int, int, int, int> Geometry(Display* display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return {attributes.x, attributes.y, attributes.width, attributes.height};
}

TEST_F(X11HostTest, DecoratedTheWindowWithItsFrameFitsTheWorkAreaAndTheToggleReturnsToTheScreen) {
    StartApplication();
    SetCardinals(display, DefaultRootWindow(display), "_NET_WORKAREA", {0, 0, 640, 370});
    host->ToggleFullScreen();
    Pump();
    EXPECT_EQ(Decorations(), 1ul);
    EXPECT_EQ(Geometry(display, host->GetMainWindow()), std::make_tuple(0, 0, 640, 370));
    // The frame: 2 pixels at the sides and below, a title bar of 20.
    SetCardinals(display, host->GetMainWindow(), "_NET_FRAME_EXTENTS", {2, 2, 20, 2});
    Pump();  // the property: the window moves
    Pump();  // its configure: the picture fits in again
    EXPECT_EQ(Geometry(display, host->GetMainWindow()), std::make_tuple(2, 20, 636, 348));
    // The picture in it as in any window: 16:9 between bars, its foot above the panel.
    EXPECT_EQ(Geometry(display, host->GetRenderWindow()), std::make_tuple(9, 0, 618, 348));
    for (int i = 0; i < 3; ++i) idle.Tick(host->GetApplication().get());
    XSync(display, False);
    const Pixel menu{0xa0, 0x60, 0x20};
    EXPECT_EQ(ReadPixel(320, 367), menu);
    EXPECT_NE(ReadPixel(320, 368), menu);  // the frame's place below, then the panel's
    // The toggle returns to the whole screen.
    host->ToggleFullScreen();
    Pump();
    Pump();
    EXPECT_TRUE(host->IsBorderless());
    EXPECT_EQ(Decorations(), 0ul);
    EXPECT_EQ(Geometry(display, host->GetMainWindow()), std::make_tuple(0, 0, 640, 400));
    EXPECT_EQ(Geometry(display, host->GetRenderWindow()), std::make_tuple(0, 20, 640, 360));
}

TEST_F(X11HostTest, DeleteWindowReleasesTheApplicationAndEndsTheLoop) {
    StartApplication();
    tm::weak_ptr<zemo::ZEMO> app(host->GetApplication());
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = host->GetMainWindow();
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, host->GetMainWindow(), False, NoEventMask, &close);
    XFlush(display);
    EXPECT_EQ(host->Run(idle), 0);
    EXPECT_FALSE(host->GetApplication());
    EXPECT_FALSE(app.lock());
    // The settings were written back on release.
    EXPECT_TRUE(config.Exists("Mirel/Settings.xml"));
}

// The menu stack goes into the settings only when the application is released or saved for the exit.
bool SavedOnClose(const ScratchFolder& config) {
    return config.Read("Mirel/Settings.xml").find("<MenuStack2 ") != std::string::npos;
}

TEST_F(X11HostTest, DestroyedByAnotherClientTheLoopClosesLikeDeleteWindow) {
    StartApplication();
    tm::weak_ptr<zemo::ZEMO> app(host->GetApplication());
    ASSERT_FALSE(SavedOnClose(config));
    LogCapture log;
    // As a window manager's kill (xdotool windowclose) does.
    Display* other = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(other, nullptr);
    XDestroyWindow(other, host->GetMainWindow());
    XSync(other, False);
    XCloseDisplay(other);
    Pump();
    ASSERT_FALSE(app.lock());
    EXPECT_EQ(host->Run(idle), 0);
    EXPECT_EQ(host->GetMainWindow(), 0ul);
    EXPECT_TRUE(SavedOnClose(config));
    // The host goes without a request on the gone window.
    host.reset();
    XSync(display, False);
    EXPECT_EQ(log.Count("I: the window was destroyed: closing"), 1u);
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("(request 4."), std::string::npos) << line;
}

TEST_F(X11HostTest, TermAndInterruptSignalsCloseLikeDeleteWindow) {
    ASSERT_TRUE(zemo::StopSignals::Install());
    for (const int signal : {SIGTERM, SIGINT}) {
        if (!host) {
            host = std::make_unique<zemo::X11Host>(display);
            ASSERT_TRUE(host->CreateMainWindow());
        }
        StartApplication();
        tm::weak_ptr<zemo::ZEMO> app(host->GetApplication());
        std::filesystem::remove(config.Path("Mirel/Settings.xml"));
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_EQ(host->Run(idle), 0) << signal;
        EXPECT_FALSE(app.lock()) << signal;
        EXPECT_TRUE(SavedOnClose(config)) << signal;
        host.reset();
    }
}

TEST_F(X11HostTest, WithoutSkinsTheWindowAndLoopRunEmpty) {
    std::filesystem::remove(program.Path("Skins"));
    host->SetApplication(zemo::InitApp(*host, nullptr, timers, zemo::StartupFolders::Compute(program.Root(), {})));
    EXPECT_FALSE(host->GetApplication());
    idle.Tick(nullptr);
    host->Stop();
    EXPECT_EQ(host->Run(idle), 0);
}

TEST_F(X11HostTest, HeldDownUnderServerAutoRepeatReachesTheKeyRepeaterOnce) {
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
    StartApplication();
    std::vector<std::string> notes;
    host->GetApplication()->AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new input_kit::KeyNotePlugin(notes)));
    Pump();
    XAutoRepeatOn(display);
    XKeyboardControl control{};
    control.auto_repeat_mode = AutoRepeatModeOn;
    XChangeKeyboardControl(display, KBAutoRepeatMode, &control);
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 100, 20);

    const KeyCode down = XKeysymToKeycode(display, XK_Down);
    XTestFakeKeyEvent(display, down, True, CurrentTime);
    // No idle ticks while held: only the server repeats, the repeater's own timer stays still.
    int presses = 0;
    for (int i = 0; i < 60 && presses < 4; ++i) {
        presses += Pump();
        ::usleep(10000);
    }
    XTestFakeKeyEvent(display, down, False, CurrentTime);
    Pump();
    ASSERT_GE(presses, 2) << "the server did not auto-repeat the held key";
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "press:" + std::to_string(uint32_t(tm::KeyDown))), 1);
}

// Keys typed on the server reach the current text field as their characters,
// Latin or not (a spare key mapped to a Cyrillic letter, as xdotool types one);
// "-" in the field is text, not the volume key; Backspace edits the field.
TEST_F(X11HostTest, TypedCharactersGoToTheTextFieldAndTriggerNoKeyAction) {
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
    StartApplication();
    std::vector<std::string> notes;
    host->GetApplication()->AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new input_kit::KeyNotePlugin(notes)));
    input_kit::NoteEditable edit;
    host->GetApplication()->ActivateEditable(tm::weak_ptr<tm::IEditable>(&edit));
    Pump();
    // As xdotool does from its own connection: a key without a symbol on it
    // takes the Cyrillic letter er for the time it types it.
    Display* typist = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(typist, nullptr);
    int first = 0, last = 0;
    XDisplayKeycodes(typist, &first, &last);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(typist, KeyCode(first), last - first + 1, &perCode);
    KeyCode spare = 0;
    for (int code = last; code >= first && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i) empty = empty && map[(code - first) * perCode + i] == NoSymbol;
        if (empty) spare = KeyCode(code);
    }
    XFree(map);
    ASSERT_NE(spare, 0);
    KeySym er[2] = {XK_Cyrillic_er, XK_Cyrillic_ER};
    XChangeKeyboardMapping(typist, spare, 2, er, 1);
    XSync(typist, False);
    for (const KeyCode code : {XKeysymToKeycode(typist, XK_a), XKeysymToKeycode(typist, XK_minus), spare,
                               XKeysymToKeycode(typist, XK_BackSpace)}) {
        XTestFakeKeyEvent(typist, code, True, CurrentTime);
        XTestFakeKeyEvent(typist, code, False, CurrentTime);
        XSync(typist, False);
        Pump();
    }
    XCloseDisplay(typist);
    EXPECT_EQ(edit.notes, (std::vector<std::string>{"insert:97", "insert:45", "insert:1088", "key:8"}));
    // Only Backspace was a key; "-" never became the volume key.
    EXPECT_EQ(notes, (std::vector<std::string>{"press:8"}));
    host->GetApplication()->ReleaseEditable(&edit);
}

TEST_F(X11HostTest, ClickOnTheRenderChildReachesTheMenuStackAtTheLogicalPoint) {
    StartApplication();
    Journal journal;
    tm::shared_ptr<input_kit::PointerNoteMenu> menu(new input_kit::PointerNoteMenu(journal));
    host->GetApplication()->GetMenuStack()->PushMenu(menu, nullptr);
    Pump();
    // The render child is 640 x 360 at y = 20; the screen point (160, 110) is a
    // quarter of the way across and down it.
    XTestFakeMotionEvent(display, DefaultScreen(display), 150, 100, CurrentTime);  // turns mouse mode on
    Pump();
    journal.clear();
    XTestFakeMotionEvent(display, DefaultScreen(display), 160, 110, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    Pump();
    // A quarter of the skin's 1920 x 1080 layout, which its camera shows over the render child.
    const std::string point = "480,270";
    EXPECT_EQ(journal, (Journal{"move:" + point + ":0", "down:" + point + ":1", "up:" + point + ":1"}));
}

// After a key, a pointer that jumps from the bars straight onto the picture
// acts on that one move (its crossing comes first); a move inside without a
// crossing only switches mouse mode on; leaving the picture, the menu hears it.
TEST_F(X11HostTest, APointerThatJumpsOntoThePictureActsOnItsFirstMove) {
    StartApplication();
    Journal journal;
    tm::shared_ptr<input_kit::PointerNoteMenu> menu(new input_kit::PointerNoteMenu(journal));
    host->GetApplication()->GetMenuStack()->PushMenu(menu, nullptr);
    const KeyCode up = XKeysymToKeycode(display, XK_Up);
    const auto key = [&] {
        XTestFakeKeyEvent(display, up, True, CurrentTime);
        XTestFakeKeyEvent(display, up, False, CurrentTime);
        Pump();
    };
    XTestFakeMotionEvent(display, DefaultScreen(display), 100, 5, CurrentTime);  // the bar over the picture
    Pump();
    key();
    journal.clear();
    XTestFakeMotionEvent(display, DefaultScreen(display), 160, 110, CurrentTime);
    Pump();
    EXPECT_EQ(journal, (Journal{"move:480,270:0"}));

    key();
    journal.clear();
    XTestFakeMotionEvent(display, DefaultScreen(display), 170, 110, CurrentTime);
    Pump();
    EXPECT_TRUE(journal.empty());
    XTestFakeMotionEvent(display, DefaultScreen(display), 100, 5, CurrentTime);
    Pump();
    EXPECT_EQ(journal, (Journal{"leave"}));
}

// The skin lays its menus out in 1920 x 1080 whatever the screen mode; a
// button takes a click at the screen point where it is drawn: at 1366 x 768
// (the 1280 x 720 mode, smaller than the window, over the whole window), at
// 1024 x 768 (that mode between bars, 96 pixels from the top) and at
// 2560 x 1440 (the 1920 x 1080 mode, smaller than the window).
TEST(X11HostPointer, AClickLandsOnTheButtonDrawnUnderThePointer) {
    ScopedLogFolder logs;
    ScratchFolder program;
    ScratchFolder config;
    ::setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
    PrepareProgramFolder(program);
    struct Size {
        int width, height, logicalWidth;
    };
    for (const Size size : {Size{1366, 768, 1280}, Size{1024, 768, 1280}, Size{2560, 1440, 1920}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        std::filesystem::remove_all(config.Path("Mirel"));  // each size chooses its mode anew
        XvfbServer server(size.width, size.height);
        ASSERT_TRUE(server.Running()) << server.Error();
        Display* display = XOpenDisplay(server.DisplayName().c_str());
        ASSERT_NE(display, nullptr);
        {
            tm::shared_ptr<tm::CyclicTimerManager> timers = tm::make_shared<tm::CyclicTimerManager>();
            zemo::IdleLoop idle{timers, nullptr, [](uint32_t) { return false; }};
            zemo::X11Host host(display);
            ASSERT_TRUE(host.CreateMainWindow());
            host.SetApplication(
                zemo::InitApp(host, nullptr, timers, zemo::StartupFolders::Compute(program.Root(), {})));
            ASSERT_TRUE(host.GetApplication());
            EXPECT_EQ(host.GetApplication()->GetResolution().LogicalSize.x, size.logicalWidth);
            tm::Functor open = host.GetApplication()->GetFunctor("PushMenu:Buttons.xml");
            ASSERT_TRUE(open);
            open();
            const auto pump = [&] {
                XSync(display, False);
                while (XPending(display) > 0) {
                    XEvent event{};
                    XNextEvent(display, &event);
                    host.HandleEvent(event);
                }
                for (int i = 0; i < 3; ++i) idle.Tick(host.GetApplication().get());
            };
            pump();
            XWindowAttributes render{};
            XGetWindowAttributes(display, host.GetRenderWindow(), &render);
            LogCapture log;
            for (const auto& [name, x, y] : {std::tuple{"Left", 480, 720}, std::tuple{"Right", 1440, 360}}) {
                const int screenX = render.x + x * render.width / 1920;
                const int screenY = render.y + y * render.height / 1080;
                XTestFakeMotionEvent(display, DefaultScreen(display), screenX - 1, screenY, CurrentTime);
                pump();
                XTestFakeMotionEvent(display, DefaultScreen(display), screenX, screenY, CurrentTime);
                XTestFakeButtonEvent(display, 1, True, CurrentTime);
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                pump();
                EXPECT_EQ(log.Count(std::string("I: clicked ") + name), 1u) << name << " at " << screenX << ","
                                                                           << screenY;
            }
        }
        XCloseDisplay(display);
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

// The display goes away under a running application: Xlib allows no return
// from its handler, so the process saves, stops and ends there, with 0.
TEST(X11HostDisplayLost, SavesTheSettingsAndEndsTheProcessWithZero) {
    ScopedLogFolder logs;
    ScratchFolder program;
    ScratchFolder config;
    ::setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
    PrepareProgramFolder(program);
    // Runs in the death test's child process; returns only on a failure.
    const auto loseTheDisplay = [&program] {
        auto server = std::make_unique<XvfbServer>(320, 240);
        Display* display = server->Running() ? XOpenDisplay(server->DisplayName().c_str()) : nullptr;
        if (!display) std::_Exit(2);
        zemo::X11Host host(display);
        if (!host.CreateMainWindow()) std::_Exit(3);
        tm::shared_ptr<tm::CyclicTimerManager> timers = tm::make_shared<tm::CyclicTimerManager>();
        host.SetApplication(zemo::InitApp(host, nullptr, timers, zemo::StartupFolders::Compute(program.Root(), {})));
        if (!host.GetApplication()) std::_Exit(4);
        zemo::IdleLoop idle{timers, nullptr, [](uint32_t) { return false; }};
        for (int i = 0; i < 3; ++i) idle.Tick(host.GetApplication().get());
        server.reset();  // the X server ends
        host.Run(idle);
        std::_Exit(5);
    };
    EXPECT_EXIT(loseTheDisplay(), ::testing::ExitedWithCode(0), "");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(SavedOnClose(config));
    std::ifstream file(logs.LogPath());
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("W: the X display connection was lost\nI: SaveBeforeExit\n"), std::string::npos) << log;
}

// The program itself, when start-up cannot go on (the settings folder's name
// taken by a plain file): it says why on the terminal, leaves no window open
// and ends with 1 by itself.
TEST(X11HostProgram, AStartUpThatCannotGoOnSaysWhyAndEndsWithOne) {
    XvfbServer server(320, 240);
    ASSERT_TRUE(server.Running()) << server.Error();
    ScratchFolder program;
    ScratchFolder config;
    ScratchFolder temp;
    PrepareProgramFolder(program);
    std::filesystem::copy_file(MIREL_PROGRAM, program.Path("mirel"));
    config.Write("Mirel", "a plain file");
    std::vector<std::string> settings = {"DISPLAY=" + server.DisplayName(), "XDG_CONFIG_HOME=" + config.Root(),
                                         "TMPDIR=" + temp.Root()};
    std::vector<char*> env;
    for (std::string& entry : settings) env.push_back(entry.data());
    for (char** entry = environ; *entry; ++entry) {
        const std::string name = std::string(*entry).substr(0, std::string(*entry).find('=') + 1);
        if (name != "DISPLAY=" && name != "XDG_CONFIG_HOME=" && name != "TMPDIR=") env.push_back(*entry);
    }
    env.push_back(nullptr);
    const std::string terminal = temp.Path("terminal.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string path = program.Path("mirel");
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << path;

    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 600 && ended == 0; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0) ::usleep(100 * 1000);
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the program still ran 60 s after a start-up that cannot go on";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    const std::string said = temp.Read("terminal.txt");
    EXPECT_NE(said.find("mirel: start-up failed: the settings folder " + config.Path("Mirel") + " is not a folder\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("mirel: cannot start; the log is "), std::string::npos) << said;
    EXPECT_EQ(config.Read("Mirel"), "a plain file");
}

}  // namespace
}  // namespace mirel
