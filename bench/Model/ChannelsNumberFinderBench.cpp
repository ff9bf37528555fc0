// The channel number finder over the program's guide size, 1,000 channels:
// building it (the number table and its sort, as every "$ChannelsNumberFinder"
// lookup does) and one FindNext on it (timeout restart, lookup, event to one
// subscriber), the cost of one remote-control digit.

#include "Core/CyclicTimer.h"
#include "DataProvider/Future.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ChannelsNumberFinder.h"

#include <benchmark/benchmark.h>

namespace {

using namespace mirel;

constexpr int kChannels = 1000;

orb::ChannelsNumberFinder::ChannelList MakeChannels() {
    orb::ChannelsNumberFinder::ChannelList channels;
    for (int i = 0; i < kChannels; ++i) {
        auto channel = tm::make_shared<orb::Channel>(tm::weak_ptr<orb::ITVService>());
        channel->Id = tm::IntToStringA(100000 + i);
        // Positions out of list order, a few channels without number.
        channel->Number = i % 97 == 0 ? -1 : (i * 389) % kChannels + 1;
        channels.push_back(channel);
    }
    return channels;
}

void BuildFinder(benchmark::State& state) {
    const orb::ChannelsNumberFinder::ChannelList channels = MakeChannels();
    const auto timers = tm::make_shared<tm::CyclicTimerManager>();
    for (auto _ : state) {
        auto finder = tm::make_shared<orb::ChannelsNumberFinder>(channels, timers, nullptr);
        benchmark::DoNotOptimize(finder.get());
    }
}
BENCHMARK(BuildFinder);

void FindNext(benchmark::State& state) {
    const auto timers = tm::make_shared<tm::CyclicTimerManager>();
    auto finder = tm::make_shared<orb::ChannelsNumberFinder>(MakeChannels(), timers, nullptr);
    int32_t found = 0;
    tm::shared_ptr<tm::Future> subscription = finder->GetEvent("OnChannelFinded");
    subscription->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&found](tm::shared_ptr<tm::SceneDataProvider>) { ++found; }));
    int64_t presses = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(finder->FindNext(5));
        finder->Reset();
        // Replaced timeouts leave the manager's list at its next tick.
        if ((++presses & 1023) == 0) {
            state.PauseTiming();
            timers->Tick();
            state.ResumeTiming();
        }
    }
    if (found != presses) state.SkipWithError("the digit did not find its channel");
}
BENCHMARK(FindNext);

}  // namespace
