// Delivering a back-end answer: a 16 KiB body parsed on the main thread (it
// must fit well inside a 25 ms frame), and a 200 KB body through the
// asynchronous route: its main-thread share (body copy, hand-over, provider
// and delivery, the worker's parse left out), and the whole way through a
// real HTTP manager's worker thread until the success function has run.
// Making the request and freeing its answer afterwards are left out.

#include "Core/CyclicTimer.h"
#include "Core/DispatchQueue.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/OrbWebRequest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RecordingNetworkManager.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace mirel;
using tm::data_provider::JsonProvider;

// A channel-list page of about `size` bytes, never more.
std::string Page(size_t size) {
    const std::string tail = R"(],"meta":{"pagination":{"offset":0,"limit":100}}})";
    std::string body = R"({"data":[)";
    for (int i = 0;; ++i) {
        const std::string n = std::to_string(i);
        const std::string item = std::string(i ? "," : "") + R"({"object":"tv_channel","id":"ch-)" + n +
                                 R"(","number":)" + n + R"(,"name":"Channel )" + n +
                                 R"( \u0026 Friends","images":[{"type":"logo","url_template":"https://img.example/)" +
                                 n +
                                 R"(/{width}x{height}.png","original_width":512,"original_height":512}],)"
                                 R"("catchup_availability":{"period":604800},"distribution":"free"})";
        if (body.size() + item.size() + tail.size() > size) break;
        body += item;
    }
    return body + tail;
}

// A request whose success function reads one value of the answer.
tm::shared_ptr<orb::OrbNetworkRequestImpl> Request(tm::NetworkManager* manager,
                                                   tm::shared_ptr<tm::ITimerManager> timers, const std::string& body,
                                                   int& delivered) {
    tm::shared_ptr<orb::OrbNetworkRequestImpl> request(new orb::OrbNetworkRequestImpl(
        manager, std::move(timers), "https://api.test/v1/channels.json",
        tm::MakeStaticFunction<void, tm::shared_ptr<JsonProvider>>([&delivered](tm::shared_ptr<JsonProvider> answer) {
            int32_t limit = 0;
            if (answer && answer->FindInt("meta:pagination:limit", limit)) ++delivered;
        }),
        nullptr, nullptr));
    request->OnData(body.data(), int(body.size()));
    return request;
}

// The main thread's part: Finished, and for a body above the limit the
// worker's completion, which the dispatch queue runs; the worker's parse is
// left out of the timing.
void OnTheMainThread(benchmark::State& state, size_t size) {
    ScopedLogFolder logs;
    const std::string body = Page(size);
    int delivered = 0;
    RecordingNetworkManager manager;
    for (auto _ : state) {
        state.PauseTiming();
        tm::shared_ptr<orb::OrbNetworkRequestImpl> request = Request(&manager, nullptr, body, delivered);
        state.ResumeTiming();
        request->Finished();
        if (manager.AsyncJobCount()) {
            state.PauseTiming();
            manager.RunAsyncJobs();
            state.ResumeTiming();
            tm::DispatchQueue::GetCurrent()->Process();
        }
        state.PauseTiming();
        request.reset();
        state.ResumeTiming();
    }
    if (delivered != int(state.iterations())) state.SkipWithError("an answer was not delivered");
    state.counters["body_bytes"] = double(body.size());
}
void BM_Deliver16KiBOnTheMainThread(benchmark::State& state) {
    OnTheMainThread(state, orb::OrbNetworkRequestImpl::kMainThreadParseLimit);
}
void BM_Deliver200KBMainThreadShare(benchmark::State& state) { OnTheMainThread(state, 200000); }
BENCHMARK(BM_Deliver16KiBOnTheMainThread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Deliver200KBMainThreadShare)->Unit(benchmark::kMicrosecond);

void BM_Deliver200KBThroughTheWorker(benchmark::State& state) {
    ScopedLogFolder logs;
    const std::string body = Page(200000);
    int delivered = 0;
    const tm::shared_ptr<tm::CurlManager> manager(new tm::CurlManager());
    const tm::shared_ptr<tm::CyclicTimerManager> timers = tm::make_shared<tm::CyclicTimerManager>();
    for (auto _ : state) {
        state.PauseTiming();
        tm::shared_ptr<orb::OrbNetworkRequestImpl> request = Request(manager.get(), timers, body, delivered);
        const int before = delivered;
        state.ResumeTiming();
        request->Finished();
        // The main loop's turns: the timer tick delivers once the worker is done.
        while (delivered == before) timers->Tick();
        state.PauseTiming();
        request.reset();
        state.ResumeTiming();
    }
    if (delivered != int(state.iterations())) state.SkipWithError("an answer was not delivered");
    tm::DispatchQueue::GetCurrent()->Process();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
    state.counters["body_bytes"] = double(body.size());
}
BENCHMARK(BM_Deliver200KBThroughTheWorker)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
