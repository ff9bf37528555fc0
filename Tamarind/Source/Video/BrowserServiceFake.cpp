#include "Core/Logger.h"
#include "FIO/VFS.h"
#include "Periphery/Url.h"
#include "Video/BrowserService.h"

#include <cerrno>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace mirel::tm::browser {

namespace {

// Runs `program url` detached (double fork, so no child is left to reap).
// The URL is one argument: nothing in it reaches a shell.
bool Launch(const CStringA& program, const CStringA& url) {
    std::string programText(program.Ptr(), size_t(program.Length()));
    std::string urlText(url.Ptr(), size_t(url.Length()));
    char* argv[] = {programText.data(), urlText.data(), nullptr};
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (fork() == 0) {
            execvp(argv[0], argv);
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

BrowserServiceFake::BrowserServiceFake(shared_ptr<FSFilter> files, const TDesC8& sourceFile)
    : m_Files(std::move(files)), m_SourceFile(sourceFile) {}

BrowserServiceFake::~BrowserServiceFake() = default;

void BrowserServiceFake::OpenBrowser(const CStringA&) {
    TMLOG(LogInfo, "BrowserServiceFake::OpenBrowser: url");
}

void BrowserServiceFake::OpenWebView(const CStringA& url) {
    TMLOG(LogInfo, "BrowserServiceFake::OpenBrowser: OpenWebView ", tm_private::MaskUrlSecrets(url.Des()));
    if (!IsHttpAddress(url.Des())) {
        TMLOG(LogWarning, "BrowserServiceFake::OpenWebView: not an http or https URL, not opened");
        return;
    }
    if (m_Opener.IsEmpty()) return;
    if (!Launch(m_Opener, url)) TMLOG(LogWarning, "BrowserServiceFake::OpenWebView: cannot start ", m_Opener);
}

void BrowserServiceFake::HideWebView() {
    TMLOG(LogInfo, "BrowserServiceFake::OpenBrowser: HideWebView");
}

void BrowserServiceFake::RunCallback(const shared_ptr<Referenced>&, const Functor& functor) { functor(); }

}  // namespace mirel::tm::browser
