#pragma once
// zemo::X11Host: the program's window over Xlib. A top-level window covering
// the screen (borderless, black) holds the render child, fitted to the mode's
// aspect; decorated (F11) it fills the desktop's work area with the window
// manager's frame (X11Host/DesktopFit.h). The loop handles one X event per
// pass, else runs the idle tick.
// The window's close, its destruction by another client, SIGTERM and SIGINT
// (zemo::StopSignals) all end the loop the same way; X errors are logged, and
// a lost display connection saves the settings, stops the player and ends the
// process with 0 (Xlib allows no return from there).
//
//     zemo::X11Host host(display);
//     if (!host.CreateMainWindow()) return 1;
//     host.SetApplication(zemo::InitApp(host, network, timers, folders));
//     return host.Run(idle);              // until the window is closed
//
// Main thread only; the display belongs to the caller.

#include "Core/Referenced.h"
#include "X11Host/DesktopFit.h"
#include "ZEMOHost/InputTranslator.h"
#include "ZEMOHost/Startup.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct _XDisplay;
union _XEvent;

namespace mirel::zemo {

class IdleLoop;
class ZEMO;

class X11Host final : public IHostWindow {
public:
    explicit X11Host(_XDisplay* display);
    ~X11Host() override;
    X11Host(const X11Host&) = delete;
    X11Host& operator=(const X11Host&) = delete;

    // The top-level window, borderless over the whole screen, mapped; false on failure.
    bool CreateMainWindow();

    // ---- IHostWindow ----
    void GetClientSize(int32_t& width, int32_t& height) override;
    uintptr_t CreateRenderWindow(const ViewRect& rect) override;
    tm::shared_ptr<tm::Renderer> CreateRenderer(uintptr_t renderWindow, const tm::shared_ptr<tm::FileSystem>& files,
                                                int32_t scratchSize) override;

    // The current application (null: none); installs its full-screen toggle
    // when it has none, and the pointer query.
    void SetApplication(const tm::shared_ptr<ZEMO>& application);
    const tm::shared_ptr<ZEMO>& GetApplication() const noexcept { return m_Application; }

    // Decorated <-> borderless, then "OnWindowStyleChanged".
    void ToggleFullScreen();
    bool IsBorderless() const noexcept { return m_Borderless; }
    // Refits the render child into the top-level window and tells the application.
    void UpdateRenderViewport();

    // One event; returns false once the window was closed.
    bool HandleEvent(_XEvent& event);
    // Events and idle ticks until the window is closed or destroyed, Stop or
    // a stop signal; then releases the application and returns 0.
    int Run(IdleLoop& idle);
    // Any thread: ends Run after the current pass.
    void Stop() noexcept { m_StopRequested.store(true); }
    // The lost display's way out: the application saves what it keeps and
    // stops its player, without a request to the display.
    void SaveBeforeExit() noexcept;

    unsigned long GetMainWindow() const noexcept { return m_Main; }
    unsigned long GetRenderWindow() const noexcept { return m_Render; }
    InputTranslator& GetInput() noexcept { return *m_Input; }

private:
    void SetDecorations(bool borderless);
    // Moves the window over the screen (borderless) or into its decorated
    // place; unless `always`, only when that place changed.
    void PlaceWindow(bool always);
    // Where the decorated window goes now: the work area and frame the
    // window manager names (the screen without one).
    ViewRect DecoratedPlace();
    void ShowCursor(bool shown);
    bool QueryPointer(tm::TVec2<float>& position);
    void OnKey(_XEvent& event, bool down);
    void ReleaseApplication();
    void Reload();
    // The window is gone (destroyed by another client): forget it, then close.
    void OnDestroyed();

    _XDisplay* m_Display;
    unsigned long m_Main = 0;
    unsigned long m_Render = 0;
    unsigned long m_BlankCursor = 0;
    unsigned long m_ArrowCursor = 0;
    void* m_InputMethod = nullptr;
    void* m_InputContext = nullptr;
    unsigned long m_DeleteAtom = 0;
    unsigned long m_FrameExtentsAtom = 0;
    ViewRect m_Placed;
    bool m_Borderless = true;
    bool m_Closed = false;
    // Timings for the log: start-up and F5 to their first drawn frame.
    uint32_t m_CreatedTick = 0;
    uint32_t m_ReloadTick = 0;
    bool m_FirstFrameLogged = false;
    bool m_ReloadPending = false;
    std::atomic<bool> m_StopRequested{false};
    tm::shared_ptr<ZEMO> m_Application;
    std::unique_ptr<InputTranslator> m_Input;
};

}  // namespace mirel::zemo
