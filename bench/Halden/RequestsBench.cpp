// Main-thread cost of the back-end client's request forming: a GET and a POST
// of 20 arguments through orb::FormRESTfullUrl alone and through the service's
// entry (common arguments, token, request object, handle), and SaveSettings
// with the three protected members set (encryption, XML, atomic write with
// fsync into a scratch folder). Log lines go to a scratch log folder.

#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace mirel;

// Takes requests and forgets them.
class NullNetworkManager final : public tm::NetworkManager {
public:
    int Perform() override { return 0; }
    int GetRunningCount() override { return 0; }
    void AddRequest(const tm::shared_ptr<tm::NetworkRequest>&) override {}
    void CancelRequest(const tm::shared_ptr<tm::NetworkRequest>&) override {}
    bool IsSslError(int) override { return false; }
    void RunAsync(tm::Functor, tm::Functor) override {}
};

tm::RequestArguments Arguments(int count) {
    tm::RequestArguments arguments;
    for (int i = 0; i < count; ++i) {
        const std::string name = "filter[field_" + std::to_string(i) + "]";
        const std::string value = "value " + std::to_string(i * 7919) + "/x&y";
        arguments[tm::CStringA(name.c_str())] = {tm::CStringA(value.c_str())};
    }
    return arguments;
}

struct Fixture {
    Fixture() {
        kit.dependencies.networkManager = tm::make_shared<NullNetworkManager>();
        service = kit.Create();
        service->SetAccessToken("eyJhbGciOiJIUzI1NiJ9.access-token-of-some-length.signature");
        service->SetRefreshToken("refresh-token-of-some-length-0123456789");
        service->SetPassword("correct horse battery staple");
    }
    ScopedLogFolder logs;
    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
};

void FormUrl(benchmark::State& state, bool post) {
    Fixture f;
    const tm::RequestArguments arguments = Arguments(20);
    for (auto _ : state) {
        tm::shared_ptr<tm::NetworkOptions> options = post ? f.service->GetOptionsForPost() : f.service->GetOptionsForGet();
        benchmark::DoNotOptimize(orb::FormRESTfullUrl("https://api.test", "v1/channels.json", arguments, options));
    }
}
void BM_FormUrlGet20(benchmark::State& state) { FormUrl(state, false); }
void BM_FormUrlPost20(benchmark::State& state) { FormUrl(state, true); }
BENCHMARK(BM_FormUrlGet20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormUrlPost20)->Unit(benchmark::kMicrosecond);

// 15 caller arguments + access_token + the four common ones = 20.
void Entry(benchmark::State& state, bool post) {
    Fixture f;
    const tm::RequestArguments caller = Arguments(15);
    for (auto _ : state) {
        tm::RequestArguments arguments = caller;
        benchmark::DoNotOptimize(f.service->SetCommonRequestArgumentsWithToken(
            "v1/channels.json", arguments, post ? f.service->GetOptionsForPost() : f.service->GetOptionsForGet(),
            nullptr, nullptr, true, ""));
    }
}
void BM_EntryGet20(benchmark::State& state) { Entry(state, false); }
void BM_EntryPost20(benchmark::State& state) { Entry(state, true); }
BENCHMARK(BM_EntryGet20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EntryPost20)->Unit(benchmark::kMicrosecond);

void BM_SaveSettingsProtected(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) f.service->SaveSettings();
}
BENCHMARK(BM_SaveSettingsProtected)->Unit(benchmark::kMicrosecond);

}  // namespace
