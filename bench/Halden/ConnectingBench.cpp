// The connecting chain, as on a first start (stored user name and password,
// no tokens, no profiles), to its success against the stand-in back end (started
// in-process, 500 channels) through the real HTTP manager: the road from
// start-up to the first channel list. Wall time per run, and the main
// thread's CPU time in it ("main_cpu_ms": parsing, conversion and the chain's
// own work; waiting for the network excluded).

#include "Engine/App/GuiApplication.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/StandInBackEnd.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <sstream>
#include <string>
#include <time.h>

namespace {

using namespace mirel;

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void BM_ConnectWith500Channels(benchmark::State& state) {
    ScopedLogFolder logs;
    StandInBackEnd backEnd;
    backEnd.channelCount = 500;
    orb::ZEMOModel model;
    const std::string templates = ReadFile(std::string(MIREL_STANDIN_DATA) + "/halden_requests.xml");
    backEnd.kit.skins.Write("halden_requests.xml", templates);
    backEnd.kit.application->Offer<tm::ITimerManager>(backEnd.kit.time.timers.get());
    backEnd.kit.application->Offer<orb::ZEMOModel>(&model);
    tm::SetApplicationServiceProvider(backEnd.kit.application.get());
    if (!backEnd.Start()) {
        state.SkipWithError("the stand-in did not start");
        tm::ClearApplicationServiceProvider();
        return;
    }
    backEnd.kit.application->Offer<orb::Profiles>(backEnd.service->GetProfiles().get());
    orb::HaldenSettings& settings = backEnd.service->GetSettings();
    settings.Username = backEnd.server->Username().c_str();
    settings.Pwd = backEnd.server->Password().c_str();
    double mainCpu = 0;
    for (auto _ : state) {
        // Each run is a first start: no tokens, no profiles.
        state.PauseTiming();
        settings.AccessToken = tm::CStringA();
        settings.RefreshToken = tm::CStringA();
        backEnd.service->GetProfiles()->SetProfiles({});
        state.ResumeTiming();
        int successes = 0;
        RequestOutcome failure;
        const double cpuBefore = ThreadCpuMs();
        tm::shared_ptr<tm::Referenced> chain =
            backEnd.service->Connect(tm::MakeStaticFunctor([&] { ++successes; }), failure.Failure());
        const bool ended = PumpUntil(*backEnd.manager, [&] {
            backEnd.kit.time.Advance(1);
            return successes + failure.failures > 0;
        });
        mainCpu += ThreadCpuMs() - cpuBefore;
        chain.reset();
        if (!ended || successes != 1) {
            state.SkipWithError("the chain did not succeed");
            break;
        }
    }
    if (model.Channels.size() != 500) state.SkipWithError("not 500 channels");
    state.counters["main_cpu_ms"] = benchmark::Counter(mainCpu, benchmark::Counter::kAvgIterations);
    tm::ClearApplicationServiceProvider();
}
BENCHMARK(BM_ConnectWith500Channels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
