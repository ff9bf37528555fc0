#pragma once
// A private X server for tests of X11 windows: Xvfb on a display number it
// picks itself (reported through -displayfd), stopped when the object dies.
//
//     XvfbServer server(320, 240);
//     ASSERT_TRUE(server.Running()) << server.Error();
//     Display* display = XOpenDisplay(server.DisplayName().c_str());
//
// Needs the xvfb package; no X server has to run beforehand.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mirel {

class XvfbServer {
public:
    explicit XvfbServer(int width = 320, int height = 240) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            m_Error = "XvfbServer: no pipe";
            return;
        }
        ::fcntl(fds[1], F_SETFD, 0);  // the server writes its display number here
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                              "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned =
            posix_spawnp(&m_Pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            m_Pid = -1;
            m_Error = "XvfbServer: cannot start Xvfb (install the xvfb package)";
            ::close(fds[0]);
            return;
        }
        // The number arrives once the server accepts connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) == 1) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            m_Error = "XvfbServer: Xvfb reported no display number";
            Stop();
            return;
        }
        m_DisplayName = ":" + number;
    }
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return !m_DisplayName.empty(); }
    const std::string& DisplayName() const { return m_DisplayName; }
    const std::string& Error() const { return m_Error; }

private:
    void Stop() {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGTERM);
            int status = 0;
            ::waitpid(m_Pid, &status, 0);
        }
        m_Pid = -1;
        m_DisplayName.clear();
    }

    pid_t m_Pid = -1;
    std::string m_DisplayName;
    std::string m_Error;
};

}  // namespace mirel
