// The update check's main-thread work on an answer of 200 packages: parsing
// the JSON into packages with their versions, and ordering them newest first
// (one insertion pass). Reported per answer.

#include "Core/Referenced.h"
#include "Periphery/UpdateProtocol.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace mirel;

constexpr int kPackages = 200;

// Versions in a scattered order, so the ordering pass has work to do.
std::string Answer() {
    std::string body = R"({"from_version": "1.0.132", "updates": [)";
    for (int i = 0; i < kPackages; ++i) {
        const int k = (i * 73) % kPackages;
        body += std::string(i ? "," : "") + R"({"version": ")" + std::to_string(1 + k / 50) + "." +
                std::to_string(k % 7) + "." + std::to_string(100 + k) +
                R"(", "type": "app", "signature": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
                R"( "user_can_ignore": 1, "uri": "https://updates.example/packages/player-)" +
                std::to_string(k) + R"(.zip", "name": ""})";
    }
    return body + "]}";
}

void BM_ParseAndOrder200Packages(benchmark::State& state) {
    const std::string body = Answer();
    const tm::TDesC8 text(body.data(), int32_t(body.size()));
    for (auto _ : state) {
        tm::shared_ptr<tm::update::Updates> updates = tm::update::ParseUpdates(text);
        tm::update::OrderNewestFirst(updates->m_Updates);
        benchmark::DoNotOptimize(updates.get());
    }
    state.SetLabel(std::to_string(body.size()) + " bytes");
}
BENCHMARK(BM_ParseAndOrder200Packages)->Unit(benchmark::kMicrosecond);

void BM_Order200Packages(benchmark::State& state) {
    const std::string body = Answer();
    const tm::shared_ptr<tm::update::Updates> parsed =
        tm::update::ParseUpdates(tm::TDesC8(body.data(), int32_t(body.size())));
    for (auto _ : state) {
        std::vector<tm::shared_ptr<tm::update::UpdateInfo>> updates = parsed->m_Updates;
        tm::update::OrderNewestFirst(updates);
        benchmark::DoNotOptimize(updates.data());
    }
}
BENCHMARK(BM_Order200Packages)->Unit(benchmark::kMicrosecond);

}  // namespace
