// The stream relay while another local user floods it with connections
// (tests/TestSupport/ConnectionFlood.h: 8 processes that each keep 1000
// attempts open, more than the listener's queue holds, and make each one the
// relay resets again at once), and what it costs while a channel plays. Run
// it as root: the flood drops to "nobody". Arg 0: no flood; 1: the flood.
//
//   ViewerFirstByte  one of the viewer's requests, from its connect to the
//                    first byte of the answer (the time of an iteration)
//   FirstPicture     a channel (640 x 360 HLS, one-second segments) started
//                    on a new player until its picture moves
//   PlayingChannel   10 s of that channel playing: its counters only, and
//                    how often its picture stood still for want of the stream
//
// Counters: relay_cpu and process_cpu, per cent of one core over the run (the
// relay's own thread, and the whole process: the player's decoding with it),
// flood_attempts, the other user's connection attempts a second, and
// slowest_s, the longest iteration.

#include "TestSupport/CannedHttpServer.h"
#include "TestSupport/ConnectionFlood.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/StreamPlayback.h"
#include "TestSupport/VlcLibrary.h"
#include "Video/StreamRelay.h"
#include "Video/VlcPlayer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace mirel;
using Clock = std::chrono::steady_clock;

constexpr int kFloodProcesses = 8;
constexpr size_t kFloodHeld = 1000;

std::set<std::string> Threads() {
    std::set<std::string> threads;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.') threads.insert(entry->d_name);
        ::closedir(tasks);
    }
    return threads;
}

// CPU seconds of one thread as the scheduler counts them (nanoseconds, not
// the ticks of "stat"): the first field of its "schedstat".
double CpuSeconds(const std::string& schedstat) {
    std::ifstream in(schedstat);
    double nanoseconds = 0;
    in >> nanoseconds;
    return nanoseconds / 1e9;
}

// The process's, its ended threads' too: user and system time of "stat", in ticks.
double ProcessCpuSeconds() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // from the third field, the state
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// The relay, its thread and a channel to play through it, for every benchmark.
// The relay is made first, while no other thread starts: the one its
// Acquire adds is its own.
struct Stage {
    Stage() {
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=640x360:rate=25 -t 40 "
            "-c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -f hls -hls_time 1 -hls_playlist_type vod "
            "-hls_segment_filename '" +
            folder.Path("seg%d.ts") + "' '" + folder.Path("index.m3u8") + "'";
        if (std::system(command.c_str()) != 0) return;
        server.Put("/live/index.m3u8", folder.Read("index.m3u8"), "application/vnd.apple.mpegurl");
        for (int i = 0; folder.Exists("seg" + std::to_string(i) + ".ts"); ++i)
            server.Put("/live/seg" + std::to_string(i) + ".ts", folder.Read("seg" + std::to_string(i) + ".ts"),
                       "video/mp2t");
        server.Put("/clip.bin", std::string("\x47\x1f\xff\x10", 4) + std::string(2000, 'x'), "video/mp2t");
        ready = relay && !relayStat.empty() && KeepVlcLibraryLoaded(MIREL_VLC_PLUGIN_DIR);
    }
    std::set<std::string> before = Threads();
    tm::shared_ptr<tm::StreamRelay> relay = tm::StreamRelay::Acquire();
    std::string relayStat = [this] {
        for (const std::string& thread : Threads())
            if (!before.count(thread)) return "/proc/self/task/" + thread + "/schedstat";
        return std::string();
    }();
    ScratchFolder folder;
    CannedHttpServer server;
    bool ready = false;
};

Stage& TheStage() {
    static Stage stage;
    return stage;
}

// The counters of one run: the relay's and the process's CPU, the flood's pace.
class Meter {
public:
    explicit Meter(const Stage& stage) : m_Stage(stage) {}
    void Report(benchmark::State& state, const ConnectionFlood::Outcome& flood) const {
        const double seconds = std::chrono::duration<double>(Clock::now() - m_Start).count();
        state.counters["relay_cpu"] = 100 * (CpuSeconds(m_Stage.relayStat) - m_Relay) / seconds;
        state.counters["process_cpu"] = 100 * (ProcessCpuSeconds() - m_Process) / seconds;
        state.counters["flood_attempts"] = double(flood.made) / seconds;
    }

private:
    const Stage& m_Stage;
    Clock::time_point m_Start = Clock::now();
    double m_Relay = CpuSeconds(m_Stage.relayStat);
    double m_Process = ProcessCpuSeconds();
};

bool Begin(benchmark::State& state, std::unique_ptr<ConnectionFlood>& flood) {
    Stage& stage = TheStage();
    if (!stage.ready) {
        state.SkipWithError("no relay, no media library or no ffmpeg");
        return false;
    }
    if (state.range(0) == 0) return true;
    flood = std::make_unique<ConnectionFlood>(kFloodProcesses, kFloodHeld);
    if (flood->Start(stage.relay->GetPort()) && ::geteuid() == 0) return true;
    state.SkipWithError("run as root: the flood is another user's");
    return false;
}

// Connect, ask, first byte: seconds; 60 when none came.
double FirstByte(int port, const std::string& path) {
    const Clock::time_point start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    timeval patience{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    char byte = 0;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                          ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0 && ::recv(fd, &byte, 1, 0) == 1;
    ::close(fd);
    return answered ? std::chrono::duration<double>(Clock::now() - start).count() : 60.0;
}

void ViewerFirstByte(benchmark::State& state) {
    std::unique_ptr<ConnectionFlood> flood;
    if (!Begin(state, flood)) return;
    Stage& stage = TheStage();
    uint64_t playback = 0;
    const std::string address = stage.relay->Open(stage.server.Url("/clip.bin"), playback);
    const std::string path = address.substr(address.find('/', std::string("http://").size()));
    const Meter meter(stage);
    double slowest = 0;
    for (auto _ : state) {
        const double seconds = FirstByte(stage.relay->GetPort(), path);
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // as a library's requests come
    }
    meter.Report(state, flood ? flood->Stop() : ConnectionFlood::Outcome{});
    state.counters["slowest_s"] = slowest;
    stage.relay->Forget(playback);
}
BENCHMARK(ViewerFirstByte)->Arg(0)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Plays the channel on a new player until its picture moves (`moved` is
// called then), and `playing` longer. The seconds until it moved; 60 when it
// did not. `waits`: how often it stood still after.
double Play(std::chrono::milliseconds playing, const std::function<void()>& moved = {}, int* waits = nullptr) {
    StreamListener listener;
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> movedAt;
    const auto told = [&] {
        if (listener.prepared && !movedAt) {
            movedAt = Clock::now();
            if (moved) moved();
        }
        return listener.failed || (movedAt && Clock::now() >= *movedAt + playing);
    };
    PlayUntilTold(TheStage().server.Url("/live/index.m3u8"), listener, told, 60, 640, 360);
    if (waits) *waits = listener.waits;
    return movedAt ? std::chrono::duration<double>(*movedAt - start).count() : 60.0;
}

void FirstPicture(benchmark::State& state) {
    std::unique_ptr<ConnectionFlood> flood;
    if (!Begin(state, flood)) return;
    const Meter meter(TheStage());
    double slowest = 0;
    for (auto _ : state) {
        const double seconds = Play(std::chrono::milliseconds(0));
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
    }
    state.counters["slowest_s"] = slowest;
    tm::VlcPlayer::WaitForStoppingPlaybacks(20000);
    meter.Report(state, flood ? flood->Stop() : ConnectionFlood::Outcome{});
}
BENCHMARK(FirstPicture)->Arg(0)->Arg(1)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

void PlayingChannel(benchmark::State& state) {
    std::unique_ptr<ConnectionFlood> flood;
    if (!Begin(state, flood)) return;
    // The counters cover the playing alone, from its first moving picture.
    std::unique_ptr<Meter> meter;
    int waits = 0;
    for (auto _ : state)
        Play(
            std::chrono::seconds(10), [&meter] { meter = std::make_unique<Meter>(TheStage()); }, &waits);
    if (meter) meter->Report(state, flood ? flood->Stop() : ConnectionFlood::Outcome{});
    state.counters["waits"] = waits;
    tm::VlcPlayer::WaitForStoppingPlaybacks(20000);
}
BENCHMARK(PlayingChannel)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
