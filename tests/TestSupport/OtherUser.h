#pragma once
// Runs a step in a child process as an unprivileged user, so that folders and
// files that root left behind are as foreign to it as to a viewer: root passes
// every permission check, a child that dropped to "nobody" (65534) does not.
//
//     ::chmod(scratch.Root().c_str(), 0755);  // the child must reach it
//     std::optional<OtherUserRun> run = RunAsOtherUser([&] { return Describe(LoadSomething()); });
//     if (!run) GTEST_SKIP() << "this machine lets no process drop to another user";
//     EXPECT_EQ(run->terminal, "");
//
// Without root the step runs as the test's own user: plant read-only modes
// (chmod) instead of root's ownership. The child's log lines go to the log
// file the parent opened; what it prints on stderr comes back in `terminal`,
// what the step returns in `text`. Call it with no other thread running.

#include "Core/Logger.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace mirel {

struct OtherUserRun {
    std::string text;      // what the step returned
    std::string terminal;  // what it printed on stderr
};

namespace other_user {

inline std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    return text;
}

inline void WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

}  // namespace other_user

// Null when no child could be made or it could not become the other user.
template <class Step>
std::optional<OtherUserRun> RunAsOtherUser(Step step) {
    // The child keeps writing into the parent's open log file, which it could
    // not open itself.
    TMLOG(tm::LogInfo, "a step runs as another user");
    int result[2];
    int terminal[2];
    if (::pipe2(result, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(terminal, O_CLOEXEC) != 0) {
        ::close(result[0]);
        ::close(result[1]);
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        ::close(terminal[0]);
        if (::dup2(terminal[1], STDERR_FILENO) < 0) ::_exit(3);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        other_user::WriteAll(result[1], step());
        ::_exit(0);  // no destructors, exit handlers or leak check of the parent's objects
    }
    ::close(result[1]);
    ::close(terminal[1]);
    OtherUserRun run;
    if (child > 0) {
        run.text = other_user::ReadAll(result[0]);
        run.terminal = other_user::ReadAll(terminal[0]);
    }
    ::close(result[0]);
    ::close(terminal[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return std::nullopt;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
    // A step that crashed fails the test's comparisons instead of skipping it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.text = "the step did not finish: " + std::to_string(status);
    return run;
}

}  // namespace mirel
