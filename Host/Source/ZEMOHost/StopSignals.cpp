// The self-pipe behind SIGTERM and SIGINT.
#include "ZEMOHost/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace mirel::zemo {

namespace {

// Read end and write end; -1 until Install. Set once, before the handler.
std::atomic<int> g_ReadEnd{-1};
std::atomic<int> g_WriteEnd{-1};

// Async-signal-safe: one write to a non-blocking pipe (a full pipe already
// holds a stop request), errno kept for the interrupted code.
void OnStopSignal(int) {
    const int saved = errno;
    const int fd = g_WriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

bool StopSignals::Install() {
    if (g_WriteEnd.load() >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_ReadEnd.store(fds[0]);
    g_WriteEnd.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

bool StopSignals::Take() {
    const int fd = g_ReadEnd.load();
    if (fd < 0) return false;
    bool taken = false;
    char buffer[64];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) taken = true;
    return taken;
}

bool StopSignals::Wait(uint32_t ms) {
    const int fd = g_ReadEnd.load();
    if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, int(ms));
    // Interrupted by a signal: the caller measures the time again.
    return !(ready > 0 && (entry.revents & POLLIN));
}

}  // namespace mirel::zemo
