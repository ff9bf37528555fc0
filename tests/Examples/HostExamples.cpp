// The usage examples of the host headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Core/CyclicTimer.h"
#include "Engine/Input/KeyAliases.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/NetworkManager.h"
#include "Video/VlcPlayer.h"
#include "X11Host/DesktopFit.h"
#include "X11Host/X11Host.h"
#include "ZEMOHost/IdleLoop.h"
#include "ZEMOHost/InputTranslator.h"
#include "ZEMOHost/KeyTable.h"
#include "ZEMOHost/ProgramEnd.h"
#include "ZEMOHost/Startup.h"
#include "ZEMOHost/StopSignals.h"

#include <X11/keysym.h>
#include <functional>
#include <string>
#include <vector>

namespace mirel::examples {

// X11Host/X11Host.h
int X11HostExample(_XDisplay* display, const tm::shared_ptr<tm::NetworkManager>& network,
                   const tm::shared_ptr<tm::ITimerManager>& timers, const zemo::StartupFolders& folders,
                   zemo::IdleLoop& idle) {
    zemo::X11Host host(display);
    if (!host.CreateMainWindow()) return 1;
    host.SetApplication(zemo::InitApp(host, network, timers, folders));
    return host.Run(idle);              // until the window is closed
}

// X11Host/DesktopFit.h
zemo::ViewRect DesktopFitExample() {
    zemo::FrameExtents frame{0, 0, 24, 0};                       // a title bar
    zemo::ViewRect client = zemo::FitDecoratedWindow(zemo::ViewRect{0, 0, 1366, 740}, frame, 1366, 768);
    // client: (0, 24, 1366, 740), the title bar above it from y 0
    return client;
}

// ZEMOHost/IdleLoop.h
void IdleLoopExample(const tm::shared_ptr<tm::CyclicTimerManager>& timers,
                     const tm::shared_ptr<tm::CurlManager>& curl, const tm::shared_ptr<zemo::ZEMO>& app) {
    zemo::IdleLoop idle(timers, zemo::IdleLoop::CurlDelivery(curl));
    idle.Tick(app.get());          // once per pass without a window event
}

// ZEMOHost/StopSignals.h
void StopSignalsExample(const tm::shared_ptr<tm::CyclicTimerManager>& timers, std::function<void()> delivery,
                        bool& stopping) {
    zemo::StopSignals::Install();                        // first thing in main
    zemo::IdleLoop idle(timers, delivery, &zemo::StopSignals::Wait);
    if (zemo::StopSignals::Take()) stopping = true;     // once per pass
}

// ZEMOHost/ProgramEnd.h
int ProgramEndExample(zemo::X11Host& host, zemo::IdleLoop& idle) {
    const int exitCode = host.Run(idle);
    return zemo::EndProgram(exitCode, &tm::VlcPlayer::WaitForStoppingPlaybacks);
}

// ZEMOHost/InputTranslator.h
void InputTranslatorExample(zemo::InputTranslator::HostCallbacks callbacks, zemo::ZEMO* app) {
    zemo::InputTranslator input(callbacks);
    input.SetApplication(app);                        // null while there is none
    input.OnKeyDown({XK_Down, false, ""});            // from a KeyPress of the top-level window
    input.OnPointer({zemo::PointerInput::kPress, 10, 20, 1, 0});   // from the render child
}

// ZEMOHost/Startup.h
void StartupExample(const std::string& programFolder, const std::vector<std::string>& args,
                    zemo::IHostWindow& window, const tm::shared_ptr<tm::NetworkManager>& network,
                    const tm::shared_ptr<tm::ITimerManager>& timers) {
    zemo::StartupFolders folders = zemo::StartupFolders::Compute(programFolder, args);
    tm::shared_ptr<zemo::ZEMO> app = zemo::InitApp(window, network, timers, folders);
}

// ZEMOHost/KeyTable.h
void KeyTableExample() {
    zemo::FillPlatformKeyMap();   // once at start, before the window exists
    [[maybe_unused]] tm::EKeyCode code =
        tm::TranslatePlatformKey(zemo::VirtualKeyFromKeysym(XK_Down));   // tm::KeyDown
}

}  // namespace mirel::examples
