// mirel-standin: the stand-in back end for the demo. Prints its base URL as
// the first line on standard output, one line per request (secrets masked)
// on standard error, and stops on SIGTERM or SIGINT.

#include "StandIn/StandInServer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <string>

namespace {

void Usage() {
    std::fputs(
        "usage: mirel-standin [--port N] [--data DIR] [--cache DIR] [--channels N] [--iptv]\n"
        "                     [--no-media] [--ffmpeg PROGRAM]\n"
        "  --port N        port on 127.0.0.1 (0, the default: any free port)\n"
        "  --data DIR      folder holding catalogue.json\n"
        "  --cache DIR     folder for the generated pictures and media\n"
        "                  (default $XDG_CACHE_HOME/mirel-standin or ~/.cache/mirel-standin)\n"
        "  --channels N    list N channels (default: the catalogue's own)\n"
        "  --iptv          start in the operator's IPTV network mode\n"
        "  --no-media      do not make the test-pattern stream and the ad clip\n"
        "  --ffmpeg P      the ffmpeg program (default: ffmpeg in PATH)\n",
        stderr);
}

// strtol alone would accept too much, so three checks close the gaps: errno catches overflow, end
// == text catches an empty or non-numeric value, and *end catches trailing characters. "80x" stops
// at the x and is refused. On failure out keeps its old value.
bool ReadNumber(const char* text, long low, long high, int& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
    out = int(value);
    return true;
}

// A relative path in either variable counts as unset. The empty result makes main stop with exit
// code 2 unless --cache fills the gap.
std::string DefaultCache() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/mirel-standin";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache/mirel-standin";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    using mirel::standin::StandInOptions;
    StandInOptions options;
    options.dataDir = MIREL_STANDIN_DATA;
    options.cacheDir = DefaultCache();
    options.makeMedia = true;
    // An option that needs a value but comes last has hasValue false, matches no branch and ends
    // in Usage. The value is taken as it stands: "--data --iptv" names a folder "--iptv" and
    // leaves the network mode alone.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            if (!ReadNumber(argv[++i], 0, 65535, options.port)) {
                std::fprintf(stderr, "mirel-standin: --port must be 0 to 65535, not %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--channels" && hasValue) {
            if (!ReadNumber(argv[++i], 1, 10000, options.channelCount)) {
                std::fprintf(stderr, "mirel-standin: --channels must be 1 to 10000, not %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--data" && hasValue) {
            options.dataDir = argv[++i];
        } else if (arg == "--cache" && hasValue) {
            options.cacheDir = argv[++i];
        } else if (arg == "--ffmpeg" && hasValue) {
            options.ffmpeg = argv[++i];
        } else if (arg == "--iptv") {
            options.iptvNetwork = true;
        } else if (arg == "--no-media") {
            options.makeMedia = false;
        } else {
            Usage();
            return 2;
        }
    }
    // Tested after the loop because --cache may supply what the environment lacks.
    if (options.cacheDir.empty()) {
        std::fputs("mirel-standin: no cache folder: set --cache, XDG_CACHE_HOME or HOME\n", stderr);
        return 2;
    }

    // Every thread the server starts inherits this mask: the signals reach
    // only the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Must run before Start, since threads inherit the mask only when they are created. A signal
    // that arrives while the server is starting stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Without this, writing to a connection the client has closed would end the whole process
    // instead of failing that one write.
    signal(SIGPIPE, SIG_IGN);

    // Static, so the lambda can use it without a capture. The lock keeps lines from different
    // request threads whole and in turn.
    static std::mutex printing;
    options.log = [](const std::string& line) {
        std::lock_guard<std::mutex> lock(printing);
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    mirel::standin::StandInServer server(options);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", server.BaseUrl().c_str());
    // Standard output to a pipe is buffered in full, so without the flush a program waiting for
    // the address would see nothing until exit.
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    server.Stop();
    std::fprintf(stderr, "mirel-standin: stopped by %s\n", received == SIGTERM ? "SIGTERM" : "SIGINT");
    return 0;
}
