#include "Video/BrowserService.h"

#include "Core/DispatchQueue.h"
#include "Core/Logger.h"
#include "FIO/VFS.h"
#include "Periphery/Url.h"
#include "Periphery/ViewerProxy.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace mirel::tm::browser {

namespace {

// What became of an opener in its start window; written by the watching
// process, read by the watcher thread.
struct StartReport {
    enum Kind : int32_t { kRunning = 0, kExited = 1, kNotStarted = 2 };
    int32_t kind = kNotStarted;
    int32_t value = 0;  // kExited: the wait status; kNotStarted: the errno
};

void WriteReport(int fd, int32_t kind, int32_t value) {
    const StartReport report{kind, value};
    [[maybe_unused]] const ssize_t written = ::write(fd, &report, sizeof report);
}

// The watching process, a fork of the program: only async-signal-safe calls.
// Starts the opener as its own child, sees a failed exec through a
// close-on-exec pipe, then waits up to the window for the opener to end and
// reports. An opener still running is left to init when this process ends.
[[noreturn]] void WatchOpener(char* const argv[], char* const envp[], int reportFd, uint32_t windowMs) {
    int execFds[2];
    if (::pipe2(execFds, O_CLOEXEC) != 0) {
        WriteReport(reportFd, StartReport::kNotStarted, errno);
        ::_exit(0);
    }
    const pid_t opener = ::fork();
    if (opener < 0) {
        WriteReport(reportFd, StartReport::kNotStarted, errno);
        ::_exit(0);
    }
    if (opener == 0) {
        // The opener (and a browser it starts) gets none of the program's
        // files, sockets or the lock of ./run, and talks to no terminal: its
        // failure is the program's level-2 line.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (quiet >= 0) {
            ::dup2(quiet, STDIN_FILENO);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        ::execvpe(argv[0], argv, envp);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(execFds[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(execFds[1]);
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(execFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    int status = 0;
    if (got == ssize_t(sizeof error)) {
        while (::waitpid(opener, &status, 0) < 0 && errno == EINTR) {
        }
        WriteReport(reportFd, StartReport::kNotStarted, error);
        ::_exit(0);
    }
    const timespec step{0, 10 * 1000 * 1000};
    for (uint32_t waited = 0; waited < windowMs; waited += 10) {
        if (::waitpid(opener, &status, WNOHANG) == opener) {
            WriteReport(reportFd, StartReport::kExited, status);
            ::_exit(0);
        }
        ::nanosleep(&step, nullptr);
    }
    WriteReport(reportFd, StartReport::kRunning, 0);
    ::_exit(0);
}

}  // namespace

// The openers being watched: one watching process and one thread each. A
// report comes back as a task on the starting thread's dispatch queue; once
// this object is gone, such a task does nothing.
class BrowserServiceFake::Starts {
public:
    using Handler = std::function<void(const StartReport&)>;

    Starts() : m_Link(std::make_shared<Link>(Link{this})) {}
    ~Starts() {
        m_Link->owner = nullptr;
        for (const std::unique_ptr<Watch>& watch : m_Watches) {
            {
                // The watching process ends at once; the opener goes on.
                std::lock_guard<std::mutex> lock(watch->mutex);
                if (!watch->reaped) ::kill(watch->pid, SIGKILL);
            }
            watch->thread.join();
        }
    }
    Starts(const Starts&) = delete;
    Starts& operator=(const Starts&) = delete;

    // Starts `program url`; `handler` runs on this thread's queue once the
    // start is known. False (errno set) when no process could be made.
    bool Start(const std::string& program, const std::string& url, uint32_t windowMs, Handler handler) {
        JoinFinished();
        std::string programText = program;
        std::string urlText = url;
        char* argv[] = {programText.data(), urlText.data(), nullptr};
        const ChildEnvironment environment;  // made here: the child makes nothing
        int reportFds[2];
        if (::pipe2(reportFds, O_CLOEXEC) != 0) return false;
        const pid_t pid = ::fork();
        if (pid < 0) {
            const int error = errno;
            ::close(reportFds[0]);
            ::close(reportFds[1]);
            errno = error;
            return false;
        }
        if (pid == 0) {
            ::close(reportFds[0]);
            WatchOpener(argv, environment.Get(), reportFds[1], windowMs);
        }
        ::close(reportFds[1]);
        const uint64_t id = ++m_LastId;
        auto watch = std::make_unique<Watch>();
        watch->pid = pid;
        try {
            watch->thread =
                std::thread(&Starts::Await, watch.get(), reportFds[0], DispatchQueue::GetCurrent(), m_Link, id);
        } catch (const std::system_error& error) {
            // No thread to wait: the watching process goes at once.
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ::close(reportFds[0]);
            errno = error.code().value();
            return false;
        }
        m_Waiting.emplace(id, std::move(handler));
        m_Watches.push_back(std::move(watch));
        return true;
    }

private:
    // Cleared on the starting thread only, where the reports run.
    struct Link {
        Starts* owner = nullptr;
    };
    struct Watch {
        std::thread thread;
        pid_t pid = -1;     // the watching process
        std::mutex mutex;   // guards `reaped` against the kill of ~Starts
        bool reaped = false;
        std::atomic<bool> done{false};
    };

    // The watcher thread: the report (none when the watching process was
    // killed), the process reaped, the report posted.
    static void Await(Watch* watch, int reportFd, shared_ptr<DispatchQueue> queue, std::shared_ptr<Link> link,
                      uint64_t id) {
        StartReport report{StartReport::kNotStarted, ECHILD};
        size_t got = 0;
        auto* bytes = reinterpret_cast<char*>(&report);
        while (got < sizeof report) {
            const ssize_t n = ::read(reportFd, bytes + got, sizeof report - got);
            if (n > 0)
                got += size_t(n);
            else if (n == 0 || errno != EINTR)
                break;
        }
        if (got != sizeof report) report = StartReport{StartReport::kNotStarted, ECHILD};
        ::close(reportFd);
        {
            std::lock_guard<std::mutex> lock(watch->mutex);
            int status = 0;
            while (::waitpid(watch->pid, &status, 0) < 0 && errno == EINTR) {
            }
            watch->reaped = true;
        }
        queue->PostSafe([link, id, report] {
            if (link->owner) link->owner->Finish(id, report);
        });
        watch->done.store(true);
    }

    void Finish(uint64_t id, const StartReport& report) {
        const auto found = m_Waiting.find(id);
        if (found == m_Waiting.end()) return;
        const Handler handler = std::move(found->second);
        m_Waiting.erase(found);
        handler(report);
    }

    void JoinFinished() {
        for (auto it = m_Watches.begin(); it != m_Watches.end();) {
            if ((*it)->done.load()) {
                (*it)->thread.join();
                it = m_Watches.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::shared_ptr<Link> m_Link;
    std::map<uint64_t, Handler> m_Waiting;
    std::vector<std::unique_ptr<Watch>> m_Watches;
    uint64_t m_LastId = 0;
};

namespace {

// Runs `functor` from this thread's dispatch queue.
void PostCall(const Functor& functor) {
    DispatchQueue::GetCurrent()->PostSafe([functor] { functor(); });
}

}  // namespace

void IBrowserService::StartWebView(const CStringA& url, const Functor& onOpened, const Functor&) {
    OpenWebView(url);
    PostCall(onOpened);
}

BrowserServiceFake::BrowserServiceFake(shared_ptr<FSFilter> files, const TDesC8& sourceFile)
    : m_Files(std::move(files)), m_SourceFile(sourceFile) {}

BrowserServiceFake::~BrowserServiceFake() = default;

void BrowserServiceFake::OpenBrowser(const CStringA&) {
    TMLOG(LogInfo, "BrowserServiceFake::OpenBrowser: url");
}

void BrowserServiceFake::OpenWebView(const CStringA& url) { StartWebView(url, Functor(), Functor()); }

void BrowserServiceFake::StartWebView(const CStringA& url, const Functor& onOpened, const Functor& onFailed) {
    TMLOG(LogInfo, "BrowserServiceFake::OpenBrowser: OpenWebView ", tm_private::MaskUrlSecrets(url.Des()));
    if (!IsHttpAddress(url.Des())) {
        TMLOG(LogWarning, "BrowserServiceFake::OpenWebView: not an http or https URL, not opened");
        PostCall(onFailed);
        return;
    }
    if (m_Opener.IsEmpty()) {
        PostCall(onOpened);
        return;
    }
    const std::string opener(m_Opener.Ptr(), size_t(m_Opener.Length()));
    if (!m_Starts) m_Starts = std::make_unique<Starts>();
    const bool started = m_Starts->Start(
        opener, std::string(url.Ptr(), size_t(url.Length())), m_StartWindowMs,
        [opener, onOpened, onFailed](const StartReport& report) {
            if (report.kind == StartReport::kNotStarted) {
                TMLOG(LogWarning, "BrowserServiceFake::OpenWebView: cannot start ", opener, ": ",
                      std::strerror(report.value));
            } else if (report.kind == StartReport::kExited && WIFEXITED(report.value) && WEXITSTATUS(report.value) != 0) {
                TMLOG(LogWarning, "BrowserServiceFake::OpenWebView: ", opener, " ended with exit code ",
                      WEXITSTATUS(report.value));
            } else if (report.kind == StartReport::kExited && WIFSIGNALED(report.value)) {
                TMLOG(LogWarning, "BrowserServiceFake::OpenWebView: ", opener, " ended by signal ",
                      WTERMSIG(report.value));
            } else {
                onOpened();
                return;
            }
            onFailed();
        });
    if (!started) {
        TMLOG(LogWarning, "BrowserServiceFake::OpenWebView: cannot start ", opener, ": ", std::strerror(errno));
        PostCall(onFailed);
    }
}

void BrowserServiceFake::HideWebView() {
    TMLOG(LogInfo, "BrowserServiceFake::OpenBrowser: HideWebView");
}

void BrowserServiceFake::RunCallback(const shared_ptr<Referenced>&, const Functor& functor) { functor(); }

}  // namespace mirel::tm::browser
