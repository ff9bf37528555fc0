// The program's X11 window: top-level and render child, events, cursor and
// full-screen handling.
#include "X11Host/X11Host.h"

#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/Tick.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "GLES2Renderer/GLES2RendererFactory.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/Renderer.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "ZEMOHost/IdleLoop.h"
#include "ZEMOHost/StopSignals.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace mirel::zemo {

namespace {

// The window manager's decoration hints (_MOTIF_WM_HINTS).
struct MotifHints {
    // Xlib takes format-32 property data as an array of longs, so the members are long-sized and
    // the struct goes out as five elements as it stands.
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long inputMode;
    unsigned long status;
};
// Set in flags, it tells the window manager that the decorations member counts; the other members
// are then ignored.
constexpr unsigned long kMotifDecorationsFlag = 2;

// Latin-1 bytes of XLookupString as UTF-8.
std::string Latin1ToUtf8(const char* text, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        // Where char is signed, a byte such as 0xE9 would be negative and pass the ASCII test
        // below; the unsigned copy prevents that.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else {
            // Two bytes are enough up to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
            // 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Up to `count` 32-bit values of a CARDINAL property (none when it is absent,
// of another kind, or shorter).
std::vector<long> ReadCardinals(Display* display, Window window, const char* name, unsigned long offset,
                                unsigned long count) {
    // Offset and count are in 32-bit units. The result is empty or holds exactly `count` values,
    // so a caller that has checked empty() may index up to count - 1.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), long(offset), long(count), False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && items == count && data) {
        const long* longs = reinterpret_cast<const long*>(data);  // Xlib hands format 32 as longs
        values.assign(longs, longs + items);
    }
    // Outside the test above: Xlib may hand back a buffer even when the type or the length did not
    // match.
    if (data) XFree(data);
    return values;
}

// The work area of the current desktop (_NET_WORKAREA: x, y, width, height
// for each desktop), when the window manager names one.
std::optional<ViewRect> ReadWorkArea(Display* display) {
    const Window root = DefaultRootWindow(display);
    const std::vector<long> current = ReadCardinals(display, root, "_NET_CURRENT_DESKTOP", 0, 1);
    // Without the property the first desktop is assumed.
    const unsigned long desktop = current.empty() ? 0 : static_cast<unsigned long>(current[0]);
    // Four values a desktop: desktop 2 starts at offset 8.
    std::vector<long> area = ReadCardinals(display, root, "_NET_WORKAREA", desktop * 4, 4);
    // The list may have no entry for the current desktop; the first one stands in. For desktop 0
    // that would be the same read again.
    if (area.empty() && desktop != 0) area = ReadCardinals(display, root, "_NET_WORKAREA", 0, 4);
    if (area.empty() || area[2] <= 0 || area[3] <= 0) return std::nullopt;
    // Edges are held within 1048576 either way, so the narrowing to 32 bits loses nothing and the
    // difference of two edges cannot overflow.
    const auto clamp = [](long value) { return int32_t(std::clamp<long>(value, -(1l << 20), 1l << 20)); };
    return ViewRect{clamp(area[0]), clamp(area[1]), clamp(area[0] + area[2]), clamp(area[1] + area[3])};
}

// The host the display handlers serve, and the handlers before it.
X11Host* g_Host = nullptr;
// Xlib's handlers belong to the process, not to one display: the constructor swaps them in and the
// destructor puts these back. With the single g_Host this allows one host at a time.
XErrorHandler g_PreviousErrorHandler = nullptr;
XIOErrorHandler g_PreviousIOErrorHandler = nullptr;

// A failed request (a window another client destroyed, ...) is the server's
// answer, not a reason to end the program: logged, and the program goes on.
int OnXError(Display* display, XErrorEvent* error) {
    // An error handler may send no request to the display; XGetErrorText sends none, it looks the
    // text up on the client's side.
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, int(sizeof text));
    TMLOG(tm::LogWarning, "X error: ", static_cast<const char*>(text), " (request ", int(error->request_code), ".",
          int(error->minor_code), ", resource 0x", tm::CStringA::FromHex(uint32_t(error->resourceid)), ")");
    return 0;
}

// The connection is gone and Xlib ends the process when this returns: save
// and stop here, touching nothing of the display, then end as a close does.
int OnXIOError(Display*) {
    TMLOG(tm::LogWarning, "the X display connection was lost");
    // SaveBeforeExit is noexcept, so no exception unwinds through Xlib's C frames.
    if (g_Host) g_Host->SaveBeforeExit();
    TMLOG(tm::LogInfo, "exit");
    // _exit runs no destructors and flushes no streams, so buffered output has to be written here.
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

X11Host::X11Host(Display* display) : m_Display(display), m_CreatedTick(tm::GetTickCount()) {
    // Set before the handlers go in. The callbacks below keep `this` as well, which holds because
    // the host can be neither copied nor assigned.
    g_Host = this;
    g_PreviousErrorHandler = XSetErrorHandler(OnXError);
    g_PreviousIOErrorHandler = XSetIOErrorHandler(OnXIOError);
    InputTranslator::HostCallbacks callbacks;
    callbacks.Reload = [this] { Reload(); };
    callbacks.ToggleFullScreen = [this] { ToggleFullScreen(); };
    callbacks.ShowCursor = [this](bool shown) { ShowCursor(shown); };
    callbacks.PointerPosition = [this](tm::TVec2<float>& position) { return QueryPointer(position); };
    m_Input = std::make_unique<InputTranslator>(std::move(callbacks));
}

X11Host::~X11Host() {
    // The application goes first, while the windows, the input translator and the connection still
    // exist.
    ReleaseApplication();
    m_Input.reset();
    // The context belongs to the method, so it is destroyed before the method is closed.
    if (m_InputContext) XDestroyIC(static_cast<XIC>(m_InputContext));
    if (m_InputMethod) XCloseIM(static_cast<XIM>(m_InputMethod));
    if (m_BlankCursor) XFreeCursor(m_Display, m_BlankCursor);
    if (m_ArrowCursor) XFreeCursor(m_Display, m_ArrowCursor);
    // Takes the render child with it. After OnDestroyed m_Main is 0 and no request is sent for a
    // window that is gone.
    if (m_Main) XDestroyWindow(m_Display, m_Main);
    XSync(m_Display, False);  // errors of the last requests still reach this host's handler
    XSetErrorHandler(g_PreviousErrorHandler);
    XSetIOErrorHandler(g_PreviousIOErrorHandler);
    g_Host = nullptr;
}

bool X11Host::CreateMainWindow() {
    const int screen = DefaultScreen(m_Display);
    const Window root = RootWindow(m_Display, screen);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(m_Display, screen);
    // PropertyChangeMask: the window manager's frame extents arrive as a property.
    attributes.event_mask =
        KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask | ExposureMask | PropertyChangeMask;
    // Created unmapped: the name, protocols, hints and decorations below are in place before the
    // window manager first sees the window at XMapRaised.
    m_Main = XCreateWindow(m_Display, root, 0, 0, unsigned(DisplayWidth(m_Display, screen)),
                           unsigned(DisplayHeight(m_Display, screen)), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (!m_Main) return false;
    XStoreName(m_Display, m_Main, "Mirel");
    XClassHint classHint{const_cast<char*>("mirel"), const_cast<char*>("Mirel")};
    XSetClassHint(m_Display, m_Main, &classHint);
    Atom deleteWindow = XInternAtom(m_Display, "WM_DELETE_WINDOW", False);
    m_DeleteAtom = deleteWindow;
    // With this protocol the close button sends a ClientMessage, which HandleEvent compares with
    // m_DeleteAtom; without it a window manager may simply cut the connection.
    XSetWMProtocols(m_Display, m_Main, &deleteWindow, 1);
    m_FrameExtentsAtom = XInternAtom(m_Display, "_NET_FRAME_EXTENTS", False);
    // The position asked for is the client area's own, the frame round it.
    XSizeHints* sizeHints = XAllocSizeHints();
    if (sizeHints) {
        sizeHints->flags = PWinGravity;
        sizeHints->win_gravity = StaticGravity;
        XSetWMNormalHints(m_Display, m_Main, sizeHints);
        XFree(sizeHints);
    }
    // The same rectangle the window was created with, so PlaceWindow(false) has a true last place
    // to compare with.
    m_Placed = ViewRect{0, 0, DisplayWidth(m_Display, screen), DisplayHeight(m_Display, screen)};
    // A long, although the property has 32 bits: Xlib reads format-32 data as longs.
    const long pid = long(::getpid());
    XChangeProperty(m_Display, m_Main, XInternAtom(m_Display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);

    // Cursors: none until the pointer is used (mouse mode), then the arrow.
    static const char blankBits[] = {0};
    Pixmap blank = XCreateBitmapFromData(m_Display, m_Main, blankBits, 1, 1);
    XColor black{};
    // The empty bitmap is also the mask, so no pixel of the cursor is drawn. The cursor does not
    // need the pixmap afterwards.
    m_BlankCursor = XCreatePixmapCursor(m_Display, blank, blank, &black, &black, 0, 0);
    XFreePixmap(m_Display, blank);
    m_ArrowCursor = XCreateFontCursor(m_Display, XC_left_ptr);
    // Defined on the top-level window; the render child sets no cursor of its own and shows its
    // parent's.
    XDefineCursor(m_Display, m_Main, m_BlankCursor);

    // Typed text through the input method when there is one.
    XSetLocaleModifiers("");
    // Relies on the locale main has set. If the method or the context cannot be had,
    // m_InputContext stays null and OnKey takes its text from XLookupString.
    if (XIM method = XOpenIM(m_Display, nullptr, nullptr, nullptr)) {
        m_InputMethod = method;
        m_InputContext = XCreateIC(method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, m_Main,
                                   XNFocusWindow, m_Main, nullptr);
    }
    // A held key sends presses only, so the translator sees repeats as held keys.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(m_Display, True, &detectable);

    // Before mapping, so that the window comes up borderless at once.
    SetDecorations(true);
    XMapRaised(m_Display, m_Main);
    XFlush(m_Display);
    return true;
}

void X11Host::GetClientSize(int32_t& width, int32_t& height) {
    XWindowAttributes attributes{};
    // Without a window, as after OnDestroyed, the size is reported as 0 x 0.
    if (!m_Main || !XGetWindowAttributes(m_Display, m_Main, &attributes)) {
        width = height = 0;
        return;
    }
    width = attributes.width;
    height = attributes.height;
}

uintptr_t X11Host::CreateRenderWindow(const ViewRect& rect) {
    if (!m_Main) return 0;
    const int screen = DefaultScreen(m_Display);
    // X refuses a window with a zero side, hence at least 1 x 1.
    m_Render = XCreateSimpleWindow(m_Display, m_Main, rect.Left, rect.Top, unsigned(std::max(1, rect.Width())),
                                   unsigned(std::max(1, rect.Height())), 0, BlackPixel(m_Display, screen),
                                   BlackPixel(m_Display, screen));
    if (!m_Render) return 0;
    // The crossings tell a pointer that came into the window from one a key left still.
    XSelectInput(
        m_Display, m_Render,
        ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask | ExposureMask);
    XMapWindow(m_Display, m_Render);
    // Waits until the server has handled the creation, so the id handed back names an existing
    // window.
    XSync(m_Display, False);
    return m_Render;
}

tm::shared_ptr<tm::Renderer> X11Host::CreateRenderer(uintptr_t renderWindow, const tm::shared_ptr<tm::FileSystem>& files,
                                                     int32_t scratchSize) {
    tm::GLES2RendererFactoryX11 factory(m_Display, renderWindow, files, scratchSize);
    return factory.CreateRenderer();
}

void X11Host::SetApplication(const tm::shared_ptr<ZEMO>& application) {
    m_Application = application;
    // The translator gets a plain pointer; m_Application keeps the object alive.
    // ReleaseApplication therefore clears the translator's pointer first.
    m_Input->SetApplication(application.get());
    m_Input->InstallPointerQuery();
    if (application && !application->m_ToggleStyle)
        application->m_ToggleStyle = tm::MakeStaticFunctor([this] { ToggleFullScreen(); });
}

void X11Host::SetDecorations(bool borderless) {
    const Atom hintsAtom = XInternAtom(m_Display, "_MOTIF_WM_HINTS", False);
    // Decorations 0 asks for no frame, 1 for the full one.
    MotifHints hints{kMotifDecorationsFlag, 0, borderless ? 0ul : 1ul, 0, 0};
    XChangeProperty(m_Display, m_Main, hintsAtom, hintsAtom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hints), 5);
    const Atom state = XInternAtom(m_Display, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(m_Display, "_NET_WM_STATE_FULLSCREEN", False);
    // Before mapping the property speaks; afterwards the window manager is asked.
    if (borderless)
        XChangeProperty(m_Display, m_Main, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&fullScreen), 1);
    else
        XDeleteProperty(m_Display, m_Main, state);
    // The request goes to the root window with the substructure masks, which is how a window
    // manager receives it. data.l[2] stays 0: no second state is changed.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_Main;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = borderless ? 1 : 0;  // add or remove
    event.xclient.data.l[1] = long(fullScreen);
    // Says that the request comes from a normal application.
    event.xclient.data.l[3] = 1;
    XSendEvent(m_Display, DefaultRootWindow(m_Display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(m_Display);
}

void X11Host::ToggleFullScreen() {
    // Flipped first, because PlaceWindow chooses its rectangle by this flag.
    m_Borderless = !m_Borderless;
    // Full screen: over the screen first, so that a window manager keeps that
    // size to restore. Decorated: the window manager restores, then the window
    // takes its place in the work area (again once the frame is known).
    if (m_Borderless) PlaceWindow(true);
    SetDecorations(m_Borderless);
    if (!m_Borderless) PlaceWindow(true);
    // Fired last: a listener that asks IsBorderless gets the new style, and the requests have gone
    // out.
    if (m_Application) m_Application->GetWindowStyleEvent().Fire(nullptr);
}

ViewRect X11Host::DecoratedPlace() {
    const int screen = DefaultScreen(m_Display);
    const std::vector<long> extents = ReadCardinals(m_Display, m_Main, "_NET_FRAME_EXTENTS", 0, 4);
    // Stays all zero until the window manager names the extents; the PropertyNotify that brings
    // them places the window again.
    FrameExtents frame;
    if (!extents.empty()) {
        const auto clamp = [](long value) { return int32_t(std::clamp<long>(value, 0, 1l << 20)); };
        frame = {clamp(extents[0]), clamp(extents[1]), clamp(extents[2]), clamp(extents[3])};
    }
    // On a 1920 x 1080 screen, a work area from (0, 30) to (1920, 1080) and a frame of 1, 1, 25, 1
    // give a client area from (1, 55) to (1919, 1079).
    return FitDecoratedWindow(ReadWorkArea(m_Display), frame, DisplayWidth(m_Display, screen),
                              DisplayHeight(m_Display, screen));
}

void X11Host::PlaceWindow(bool always) {
    if (!m_Main) return;
    const int screen = DefaultScreen(m_Display);
    const ViewRect place = m_Borderless
                               ? ViewRect{0, 0, DisplayWidth(m_Display, screen), DisplayHeight(m_Display, screen)}
                               : DecoratedPlace();
    // A window manager may write the frame extents again at each move: the
    // same place asks nothing then, so that no loop of moves begins.
    if (!always && place == m_Placed) return;
    // The place asked for, not the one granted: a window manager that puts the window elsewhere
    // does not set off another request.
    m_Placed = place;
    XMoveResizeWindow(m_Display, m_Main, place.Left, place.Top, unsigned(std::max(1, place.Width())),
                      unsigned(std::max(1, place.Height())));
    XFlush(m_Display);
}

void X11Host::UpdateRenderViewport() {
    if (!m_Application || !m_Render) return;
    int32_t width = 0;
    int32_t height = 0;
    GetClientSize(width, height);
    // The mode's logical size gives the aspect; the fitted rectangle gives the pixels really
    // covered. The application is told both.
    const tm::TVec2<int32_t> mode = m_Application->GetSettings()->GetCurrentResolution().LogicalSize;
    const ViewRect rect = FitToAspect(width, height, mode.x, mode.y);
    // The top-level window selects events for its own structure, not for its children's, so this
    // move brings no ConfigureNotify that would call here again.
    XMoveResizeWindow(m_Display, m_Render, rect.Left, rect.Top, unsigned(std::max(1, rect.Width())),
                      unsigned(std::max(1, rect.Height())));
    m_Application->UpdateViewport(mode.x, mode.y, rect.Width(), rect.Height());
}

void X11Host::ShowCursor(bool shown) {
    XDefineCursor(m_Display, m_Main, shown ? m_ArrowCursor : m_BlankCursor);
    XFlush(m_Display);
}

bool X11Host::QueryPointer(tm::TVec2<float>& position) {
    if (!m_Render) return false;
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    // The position is relative to the render child and may lie outside it. False means the pointer
    // is on another screen; `position` is then left as it was.
    if (!XQueryPointer(m_Display, m_Render, &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
    position = tm::TVec2<float>(float(x), float(y));
    return true;
}

void X11Host::OnKey(XEvent& event, bool down) {
    // Index 0 is the key without Shift. Shift+A gives the keysym of "a" at press and at release,
    // even if Shift was let go in between; the capital arrives in input.Text.
    const uint32_t keysym = uint32_t(XLookupKeysym(&event.xkey, 0));
    // Releases leave here because Xutf8LookupString is defined for presses only.
    if (!down) {
        m_Input->OnKeyUp(keysym);
        return;
    }
    KeyInput input;
    input.Keysym = keysym;
    char buffer[64];
    KeySym typed = 0;
    if (m_InputContext) {
        Status status = 0;
        const int length = Xutf8LookupString(static_cast<XIC>(m_InputContext), &event.xkey, buffer,
                                             int(sizeof(buffer)), &typed, &status);
        // The status decides, not the length: when the buffer is too small Xlib returns the length
        // needed without filling it, and for a key without text there is nothing to take.
        if ((status == XLookupChars || status == XLookupBoth) && length > 0) input.Text.assign(buffer, size_t(length));
    } else {
        const int length = XLookupString(&event.xkey, buffer, int(sizeof(buffer)), &typed, nullptr);
        input.Text = Latin1ToUtf8(buffer, length);
    }
    m_Input->OnKeyDown(input);
}

bool X11Host::HandleEvent(XEvent& event) {
    // The input method sees the event first. One it takes for itself, such as a dead key being
    // composed, must not be handled a second time as a key.
    if (m_InputContext && XFilterEvent(&event, None)) return !m_Closed;
    switch (event.type) {
        case KeyPress:
        case KeyRelease:
            // The render child selects no key events, so keys pressed over it are reported for the
            // top-level window.
            if (event.xkey.window == m_Main) OnKey(event, event.type == KeyPress);
            break;
        case FocusOut:
            // Focus that moves because of a keyboard grab has another mode and is passed over.
            if (event.xfocus.window == m_Main && event.xfocus.mode == NotifyNormal) m_Input->OnFocusOut();
            break;
        case MapNotify:
            // Waits for the mapping: X answers a focus request for a window that is not viewable
            // with an error.
            if (event.xmap.window == m_Main) XSetInputFocus(m_Display, m_Main, RevertToParent, CurrentTime);
            break;
        case ConfigureNotify:
            if (event.xconfigure.window == m_Main) UpdateRenderViewport();
            break;
        case Expose:
            tm::MarkPictureChanged();  // the window lost what was drawn there
            break;
        case PropertyNotify:
            // The decorated window's frame became known or changed: it fits again.
            if (event.xproperty.window == m_Main && event.xproperty.atom == m_FrameExtentsAtom && !m_Borderless)
                PlaceWindow(false);
            break;
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify: {
            if (event.xany.window != m_Render) break;
            XWindowAttributes child{};
            // Zeroed beforehand, so if the query fails the size is 0 x 0 and the pointer counts as
            // outside.
            XGetWindowAttributes(m_Display, m_Render, &child);
            PointerInput input;
            if (event.type == MotionNotify) {
                input.Type = PointerInput::kMotion;
                input.X = event.xmotion.x;
                input.Y = event.xmotion.y;
                input.State = event.xmotion.state;
            } else {
                input.Type = event.type == ButtonPress ? PointerInput::kPress : PointerInput::kRelease;
                input.X = event.xbutton.x;
                input.Y = event.xbutton.y;
                input.Button = event.xbutton.button;
                input.State = event.xbutton.state;
            }
            // While a button is held, the implicit grab keeps reporting to the child beyond its
            // edges. In a child 1280 wide, x 1279 is inside, 1280 and -1 are outside.
            input.InRenderWindow = input.X >= 0 && input.Y >= 0 && input.X < child.width && input.Y < child.height;
            m_Input->OnPointer(input);
            break;
        }
        case EnterNotify:
        case LeaveNotify: {
            // Grabs and their ends cross without the pointer moving.
            if (event.xcrossing.window != m_Render || event.xcrossing.mode != NotifyNormal) break;
            PointerInput input;
            input.Type = event.type == EnterNotify ? PointerInput::kEnter : PointerInput::kLeave;
            input.X = event.xcrossing.x;
            input.Y = event.xcrossing.y;
            input.State = event.xcrossing.state;
            m_Input->OnPointer(input);
            break;
        }
        case ClientMessage:
            // m_Main is 0 once the window was destroyed; a late message then matches nothing.
            if (m_Main && event.xclient.window == m_Main && event.xclient.format == 32 &&
                static_cast<unsigned long>(event.xclient.data.l[0]) == m_DeleteAtom) {
                // Released while both windows still exist; they go later, in the destructor.
                ReleaseApplication();
                m_Closed = true;
            }
            break;
        case DestroyNotify:
            if (m_Main && event.xdestroywindow.window == m_Main) OnDestroyed();
            break;
        default:
            break;
    }
    return !m_Closed;
}

int X11Host::Run(IdleLoop& idle) {
    while (!m_Closed) {
        // Looked at before the events, so a steady stream of them cannot hold up a stop.
        if (StopSignals::Take()) {
            TMLOG(tm::LogInfo, "stop signal: closing");
            m_StopRequested.store(true);
        }
        if (m_StopRequested.load()) break;
        // XPending also sends the buffered requests. A count above 0 means XNextEvent will not
        // block, and `continue` empties the queue before the next idle tick.
        if (XPending(m_Display) > 0) {
            XEvent event;
            XNextEvent(m_Display, &event);
            // The result of HandleEvent is not needed here: the loop's condition reads m_Closed
            // itself.
            idle.Guard("window event", [&] { HandleEvent(event); });
            continue;
        }
        idle.Tick(m_Application.get());
        if (m_Application && !m_FirstFrameLogged) {
            m_FirstFrameLogged = true;
            TMLOG(tm::LogInfo, "first frame drawn ", tm::GetTickCount() - m_CreatedTick, " ms after start");
        }
        // Reload, called for a key event, sets this; the tick just run was the first after it, so
        // the time covers the reload and its first frame.
        if (m_ReloadPending) {
            m_ReloadPending = false;
            TMLOG(tm::LogInfo, "reload drawn in ", tm::GetTickCount() - m_ReloadTick, " ms");
        }
    }
    // After a close or a destruction the application is already gone and this does nothing; after
    // a stop request it is released here.
    idle.Guard("shutdown", [&] { ReleaseApplication(); });
    return 0;
}

void X11Host::Reload() {
    if (!m_Application) return;
    // Taken before the reload so that its own work is counted; the flag follows only when Reload
    // has returned without an exception.
    m_ReloadTick = tm::GetTickCount();
    m_Application->Reload();
    m_ReloadPending = true;
}

void X11Host::OnDestroyed() {
    TMLOG(tm::LogInfo, "the window was destroyed: closing");
    // Both windows are gone with it: no request names them again.
    m_Main = 0;
    m_Render = 0;
    ReleaseApplication();
    m_Closed = true;
}

void X11Host::SaveBeforeExit() noexcept {
    if (!m_Application) return;
    try {
        // Anything thrown has to stop here: leaving a noexcept function would end the process
        // before OnXIOError has flushed its output.
        m_Application->SaveBeforeExit();
    } catch (...) {
        TMLOG(tm::LogError, "the settings could not be saved before the exit");
    }
}

void X11Host::ReleaseApplication() {
    // May run more than once: the close, the destruction, the end of Run and the destructor each
    // come here. The null test covers a host whose translator does not exist.
    if (m_Input) m_Input->SetApplication(nullptr);
    m_Application = nullptr;
}

}  // namespace mirel::zemo
