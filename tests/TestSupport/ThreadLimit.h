#pragma once
// Child processes that may start no further thread: as an unprivileged user
// with RLIMIT_NPROC at 0. Some sandboxes forbid switching the user; tests
// probe first and skip there instead of failing.

#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mirel {

// In a child: become an unprivileged user (when root) and forbid new
// threads. Returns false when the environment does not allow it.
inline bool ForbidNewThreads(rlim_t hardLimit = 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) return false;
    const rlimit none{0, hardLimit};
    return ::setrlimit(RLIMIT_NPROC, &none) == 0;
}

// Whether a child can be set up so that starting a thread fails.
inline bool CanForbidNewThreads() {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (!ForbidNewThreads()) ::_exit(1);
        try {
            std::thread([] {}).join();
        } catch (...) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace mirel
