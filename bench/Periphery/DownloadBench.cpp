// Progress traffic of a large download: a 100 MB file fetched from a local
// server into a temporary folder while the benchmark thread plays the main
// loop (deliver, then run the dispatch queue, 25 ms frames). Reports how many
// progress tasks the transfer thread posts, per second, and the main-thread
// time spent running them. The iteration time is the whole download.
// Arguments: the server's pace (MB/s, 0 unlimited) as a real link sets it, and
// the receive cap of option 25 (MB/s, 0 none), under which libcurl reports
// progress far more often.

#include "Core/CyclicTimer.h"
#include "Core/DispatchQueue.h"
#include "Periphery/Download.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "TestSupport/LoopbackServer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <thread>

namespace {

using namespace mirel;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = size_t(100) << 20;
constexpr auto kFrame = std::chrono::milliseconds(25);

void BM_Download100MB_ProgressTasks(benchmark::State& state) {
    LoopbackServer server;
    {
        std::string body(kFileBytes, '\0');
        for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 31 + (i >> 12));
        server.PutFile("big.bin", std::move(body));
    }
    std::string folder = (std::filesystem::temp_directory_path() / "mirel-download-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    tm::shared_ptr<tm::FSFilter> node = tm::CreateWin32Filter(tm::TDesC8(folder.c_str()));
    tm::shared_ptr<tm::CurlManager> manager(new tm::CurlManager());
    tm::shared_ptr<tm::CyclicTimerManager> timers(new tm::CyclicTimerManager());
    tm::shared_ptr<tm::NetworkOptions> options = tm::HttpOptions().GetOptionsForGet()->Clone();
    if (state.range(1) > 0) options->Set(tm::OptMaxRecvSpeed, long(state.range(1)) << 20);
    const std::string route =
        "/files/big.bin" + (state.range(0) > 0 ? "?rate=" + std::to_string(state.range(0) << 20) : std::string());
    tm::shared_ptr<tm::DispatchQueue> queue = tm::DispatchQueue::GetCurrent();

    int64_t tasks = 0;
    double seconds = 0.0;
    double mainSeconds = 0.0;
    double longestFrame = 0.0;
    int frames = 0;
    for (auto _ : state) {
        bool done = false;
        bool failed = false;
        tm::DownloadProgress last;
        auto handle = tm::FireDownloadRequest(
            manager.get(), timers, tm::CStringA(server.Url(route).c_str()), "big.bin", node,
            tm::MakeStaticFunction<void, tm::CStringA>([&](tm::CStringA) { done = true; }),
            tm::MakeStaticFunction<void, tm::ErrorReason>([&](tm::ErrorReason) { done = failed = true; }),
            tm::MakeStaticFunction<void, tm::DownloadProgress>([&](tm::DownloadProgress p) {
                ++tasks;
                last = p;
            }),
            options, false, 0);
        const auto start = Clock::now();
        for (bool finishing = false; !finishing;) {
            const auto frameStart = Clock::now();
            finishing = done;  // one more frame runs the tasks posted before the completion
            manager->GetMultiSession()->FireRequests();
            manager->GetMultiSession()->Signal();
            const auto processStart = Clock::now();
            queue->Process();
            const double spent = std::chrono::duration<double>(Clock::now() - processStart).count();
            mainSeconds += spent;
            longestFrame = std::max(longestFrame, spent);
            ++frames;
            std::this_thread::sleep_until(frameStart + kFrame);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed);
        if (failed || last.received != int32_t(kFileBytes)) state.SkipWithError("the download did not complete");
        handle.reset();
        node->Delete("big.bin");
    }
    const double iterations = double(state.iterations());
    state.counters["tasks"] = double(tasks) / iterations;
    state.counters["tasks_per_s"] = double(tasks) / seconds;
    state.counters["main_ms"] = mainSeconds * 1e3 / iterations;
    state.counters["main_us_per_task"] = tasks ? mainSeconds * 1e6 / double(tasks) : 0.0;
    state.counters["longest_frame_ms"] = longestFrame * 1e3;
    state.counters["frames"] = double(frames) / iterations;

    manager.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_Download100MB_ProgressTasks)
    ->Args({0, 0})
    ->Args({50, 0})
    ->Args({0, 50})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
