// mirel: the client program. Opens the X display, the window and the
// services, starts the application from the program folder and runs the loop
// until the window is closed or destroyed, SIGTERM or SIGINT (each a clean
// stop with exit code 0, the settings saved; a playback the media library
// has not stopped 3 s later is left to end with the process). A start-up that cannot go on
// says why on the terminal, closes the window and exits with 1.
//
//     mirel [reset] [--check] [--vlc-arg=ARGUMENT ...]
//
// "reset" seeds the settings folder again from the program folder;
// --check makes the client of the run check: the media library plays its
// sound to the silent output and the browser service only fetches its pages
// with curl (the platform actions are always the fake, which installs nothing);
// --vlc-arg hands one more argument to every media-library instance.
// Mesa's software renderer gets two threads and no linear fast path unless
// LP_NUM_THREADS or LP_PERF is set.
#include "Core/CyclicTimer.h"
#include "Core/Logger.h"
#include "Core/MemoryTrim.h"
#include "Core/Paths.h"
#include "Graphics/GraphicsObjects.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/ViewerProxy.h"
#include "Video/VlcPlayer.h"
#include "X11Host/X11Host.h"
#include "ZEMOHost/IdleLoop.h"
#include "ZEMOHost/KeyTable.h"
#include "ZEMOHost/ProgramEnd.h"
#include "ZEMOHost/Startup.h"
#include "ZEMOHost/StopSignals.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// Sanitizer builds: the media library's C++ modules are built without the
// sanitizer and free with the other allocator's call; only they trip this check.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

int main(int argc, char** argv) {
    namespace tm = mirel::tm;
    namespace zemo = mirel::zemo;
    // Two malloc arenas shared by every thread (ours, the renderer's, the
    // media library's), set before any starts: one an ended thread left
    // behind kept its free blocks resident (measured on the demo road: about
    // 90 MB of 300).
    tm::LimitMallocArenas(2);
    // The media library would send its requests for the stream relay on this
    // machine to the proxy too: libcurl alone gets it (before any thread reads
    // the environment).
    tm::TakeHttpProxyFromEnvironment();
    // From here on a stop signal waits for the loop, which closes cleanly.
    if (!zemo::StopSignals::Install()) std::fprintf(stderr, "mirel: cannot catch SIGTERM and SIGINT\n");
    TMLOG(tm::LogInfo, "start");
    std::setlocale(LC_CTYPE, "");
    const std::string programFolder = [] {
        const tm::CStringA folder = tm::GetModuleFolder();
        return std::string(folder.Ptr(), size_t(folder.Length()));
    }();
    if (::chdir(programFolder.c_str()) != 0) TMLOG(tm::LogError, "cannot enter the program folder ", programFolder);
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> vlcArguments;
    for (const std::string& arg : args)
        if (arg.rfind("--vlc-arg=", 0) == 0) vlcArguments.push_back(arg.substr(10));
    if (std::find(args.begin(), args.end(), "--check") != args.end()) vlcArguments.push_back("--aout=adummy");
    if (!vlcArguments.empty()) tm::VlcPlayer::SetExtraInstanceArguments(vlcArguments);

    tm::RegisterGraphicsObjects();
    zemo::FillPlatformKeyMap();
    // Mesa's software renderer: two rasterizer threads (unless set) cost less
    // than one a core (-13 % playing, -20 % on the main menu, measured on Xvfb).
    ::setenv("LP_NUM_THREADS", "2", 0);
    // Its compiled shaders scale the video picture for less than its linear
    // fast path does (-28 % playing at 1920x1080).
    ::setenv("LP_PERF", "no_linear", 0);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "mirel: cannot open the X display (is DISPLAY set?)\n");
        TMLOG(tm::LogError, "cannot open the X display");
        return 1;
    }
    int exitCode = 0;
    {
        zemo::X11Host host(display);
        if (host.CreateMainWindow()) {
            XScreenSaverSuspend(display, True);  // neither the screen saver nor DPMS while running

            tm::shared_ptr<tm::CyclicTimerManager> timers(new tm::CyclicTimerManager());
            tm::shared_ptr<tm::CurlManager> network(new tm::CurlManager());
            const zemo::StartupFolders folders = zemo::StartupFolders::Compute(programFolder, args);
            tm::shared_ptr<zemo::ZEMO> application = zemo::InitApp(host, network, timers, folders);
            if (application) {
                host.SetApplication(application);
                application.reset();
                // The pacing waits on the stop signals' pipe: a signal ends the wait.
                zemo::IdleLoop idle(timers, zemo::IdleLoop::CurlDelivery(network), &zemo::StopSignals::Wait);
                exitCode = host.Run(idle);
            } else {
                // InitApp said why on the terminal; no window stays open without an application.
                std::fprintf(stderr, "mirel: cannot start; the log is %s\n", tm::Logger::Instance().GetPath().CStr());
                exitCode = 1;
            }
            XScreenSaverSuspend(display, False);
        } else {
            TMLOG(tm::LogError, "cannot create the main window");
            exitCode = 1;
        }
    }  // the host goes before its display (the settings saved as the application went)
    XCloseDisplay(display);
    // A playback the media library cannot stop is not waited for long.
    return zemo::EndProgram(exitCode, &tm::VlcPlayer::WaitForStoppingPlaybacks);
}
