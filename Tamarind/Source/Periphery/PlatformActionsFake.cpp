/*
 * Logs requests to install, wipe, reset or enter standby instead of carrying them out. Completions
 * differ in timing: InstallApk's comes from a timer three seconds later, while ClearAppData and
 * FactoryReset call theirs before they return. Exit and Restart act for real and end this process,
 * Restart after spawning the same executable with the arguments read back from /proc.
 */
#include "Core/Logger.h"
#include "Periphery/PlatformActions.h"
#include "Periphery/ViewerProxy.h"

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mirel::tm {

namespace {

constexpr uint32_t kInstallDelayMs = 3000;

// The arguments this process was started with, program name first.
std::vector<std::string> ReadOwnArguments() {
    std::vector<std::string> arguments;
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return arguments;
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, size_t(got));
    ::close(fd);
    // The kernel ends each argument with a NUL, so "app\0-v\0" gives "app" and "-v". An empty
    // argument between two NULs is kept, and the final NUL adds no extra entry.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        const size_t stop = end == std::string::npos ? text.size() : end;
        arguments.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return arguments;
}

}  // namespace

int32_t PlatformActionsFake::InstallUpdate(const shared_ptr<Referenced>&, const shared_ptr<Referenced>&,
                                           Function<void, ErrorReason>) {
    TMLOG(LogInfo, "PlatformActionsFake::InstallUpdate");
    return 0;
}

int32_t PlatformActionsFake::InstallApk(const TDesC8&, Functor completion) {
    TMLOG(LogInfo, "PlatformActionsFake::InstallApk");
    if (!m_Timers) {
        TMLOG(LogError, "PlatformActionsFake::InstallApk: no timer manager, the installation cannot complete");
        return -1;
    }
    // The handle must stay in the member, since releasing it stops the timer. The functor holds
    // this object weakly, so a pending installation does not keep it alive.
    m_InstallTimer = m_Timers->AddTimer(
        MakeWeakMemberFunctor(weak_ptr<PlatformActionsFake>(this), &PlatformActionsFake::CompleteInstall,
                              std::move(completion)),
        kInstallDelayMs);
    return 0;
}

void PlatformActionsFake::CompleteInstall(const Functor& completion) {
    // Releasing the handle makes the timer fire only once.
    m_InstallTimer.reset();
    completion();
}

int32_t PlatformActionsFake::ClearAppData(const shared_ptr<Referenced>&, Functor completion) {
    TMLOG(LogInfo, "PlatformActionsFake::ClearAppData");
    completion();
    return 0;
}

int32_t PlatformActionsFake::FactoryReset(Function<void, ErrorReason> completion) {
    TMLOG(LogInfo, "PlatformActionsFake::FactoryReset");
    if (completion) completion(ErrorReason());
    return 0;
}

void PlatformActionsFake::GoToStandby() { TMLOG(LogInfo, "PlatformActionsFake::GoToStandby"); }

void PlatformActionsFake::SetHDMIStandby(int32_t) { TMLOG(LogInfo, "PlatformActionsFake::SetHDMIStandby"); }

// quick_exit skips static destructors and atexit handlers, so nothing is torn down while other
// threads may still run.
void PlatformActionsFake::Exit() { std::quick_exit(0); }

void PlatformActionsFake::Restart() {
    std::vector<std::string> arguments = ReadOwnArguments();
    // Without a readable command line the new process still needs an argv[0].
    if (arguments.empty()) arguments.push_back("/proc/self/exe");
    std::vector<char*> argv;
    // argv points into the strings of `arguments`, so that vector must stay unchanged until the
    // spawn returns.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The program itself, not a shell: the arguments are passed as they are.
    pid_t child = 0;
    const ChildEnvironment environment;
    const int rc = ::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environment.Get());
    if (rc != 0) TMLOG(LogError, "PlatformActionsFake::Restart: the program could not be started again, error ", rc);
    std::quick_exit(0);
}

CString PlatformActionsFake::GetFirmwareVersion() { return CString(u"fake_firmware_version"); }

}  // namespace mirel::tm
