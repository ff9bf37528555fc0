// The key-value store as the image disk cache uses it: 10,000 values of
// 50 KB put into a store opened with a small map (1 MiB), which therefore
// grows several times on the way, then read back by key. Reports the put and
// get rates in MB/s and what a growing put costs beside an ordinary one (each
// put timed on its own; a put that changed the map size is a growth).
// Every put commits, and LMDB syncs each commit to the disk: argument 0 puts
// the store in the temporary folder (a real disk), argument 1 in /dev/shm
// (memory, where a sync costs nothing), which leaves the store's own cost.

#include "Periphery/KeyValueStore.h"
#include "TestSupport/LogCapture.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

using namespace mirel;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 10000;
constexpr size_t kValueBytes = 50 * 1024;
constexpr uint64_t kSmallMap = 1 << 20;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A fresh folder under `base`, removed with its files.
class BenchFolder {
public:
    explicit BenchFolder(const std::filesystem::path& base) {
        std::string pattern = (base / "mirel-kvs-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_Root = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        if (!m_Root.empty()) std::filesystem::remove_all(m_Root, ignored);
    }
    tm::shared_ptr<tm::FSFilter> Filter() const {
        return m_Root.empty() ? nullptr : tm::CreateWin32Filter(tm::TDesC8(m_Root.c_str()));
    }

private:
    std::string m_Root;
};

void BM_KeyValueStore_PutGet10k50KB(benchmark::State& state) {
    ScopedLogFolder logFolder;  // the growth lines go to a scratch log
    std::string value(kValueBytes, '\0');
    for (size_t i = 0; i < value.size(); ++i) value[i] = char(i * 131 + (i >> 9));
    std::vector<std::string> keys;
    for (int i = 0; i < kRecords; ++i) keys.push_back("https://images.example/posters/" + std::to_string(i) + ".jpg");

    double putSeconds = 0, getSeconds = 0, growSeconds = 0, plainSeconds = 0, slowestGrowth = 0;
    int64_t growths = 0, plainPuts = 0, failures = 0;
    uint64_t finalMap = 0;
    const std::filesystem::path base = state.range(0) ? "/dev/shm" : std::filesystem::temp_directory_path();
    for (auto _ : state) {
        BenchFolder folder(base);
        auto store = tm::make_shared<tm::db::KeyValueStore>();
        if (!folder.Filter() || !store->Open(folder.Filter(), "images.db", kSmallMap)) {
            state.SkipWithError("the store did not open");
            return;
        }
        const tm::TDesC8 bytes(value.data(), int32_t(value.size()));
        const Clock::time_point putStart = Clock::now();
        for (const std::string& key : keys) {
            const uint64_t mapBefore = store->GetMapSize();
            const Clock::time_point start = Clock::now();
            if (!store->Put(tm::TDesC8(key.c_str()), bytes)) ++failures;
            const double took = Seconds(Clock::now() - start);
            if (store->GetMapSize() != mapBefore) {
                ++growths;
                growSeconds += took;
                slowestGrowth = std::max(slowestGrowth, took);
            } else {
                ++plainPuts;
                plainSeconds += took;
            }
        }
        putSeconds += Seconds(Clock::now() - putStart);

        const Clock::time_point getStart = Clock::now();
        for (const std::string& key : keys) {
            const tm::db::ValueView got = store->Get(tm::TDesC8(key.c_str()));
            if (got.size != value.size() || std::memcmp(got.data, value.data(), value.size()) != 0) ++failures;
        }
        getSeconds += Seconds(Clock::now() - getStart);
        finalMap = store->GetMapSize();
    }
    if (failures) state.SkipWithError("a put or get failed");
    const double megabytes = double(kRecords) * double(kValueBytes) * double(state.iterations()) / 1e6;
    state.counters["put_MBps"] = megabytes / putSeconds;
    state.counters["get_MBps"] = megabytes / getSeconds;
    state.counters["growths"] = double(growths) / double(state.iterations());
    state.counters["growth_put_us"] = growths ? growSeconds / double(growths) * 1e6 : 0;
    state.counters["slowest_growth_us"] = slowestGrowth * 1e6;
    state.counters["plain_put_us"] = plainPuts ? plainSeconds / double(plainPuts) * 1e6 : 0;
    state.counters["final_map_MiB"] = double(finalMap) / double(1 << 20);
}
BENCHMARK(BM_KeyValueStore_PutGet10k50KB)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
