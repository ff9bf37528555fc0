// Main-thread cost of delivering finished transfers: 1,000 small completions
// queued at once, and one 5 MB EPG answer that arrives gzip-compressed and is
// inflated on delivery. The transfers run against a local server before the
// clock starts; only FireRequests is timed.

#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <httplib.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

using namespace mirel;
using Clock = std::chrono::steady_clock;

// Compresses the whole input with one deflate call. The buffer comes from deflateBound, so
// Z_FINISH reaches the end of the stream without a second call. Sizes are cast to uInt, so the
// input must stay below 4 GiB.
std::string Gzip(const std::string& data) {
    z_stream z{};
    // Window bits 31 are 15 plus 16: a 32 KB window, with a gzip header and trailer in place of
    // the zlib ones.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A JSON programme guide of about `bytes` bytes with varied titles and times.
std::string EpgJson(size_t bytes) {
    static const char* const kWords[] = {"News", "Evening", "Live", "Football", "Drama", "Kids", "Weather",
                                         "Documentary", "Movie", "Series", "Talk", "Music", "Morning", "Cooking"};
    std::string json = "{\"channels\":[";
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    int64_t start = 1700000000;
    // The size is checked only before a channel starts, so the text can run past the requested
    // size by about one channel of 48 programmes.
    for (int channel = 0; json.size() < bytes; ++channel) {
        if (channel) json += ',';
        json += "{\"id\":\"ch" + std::to_string(channel) + "\",\"programmes\":[";
        for (int p = 0; p < 48; ++p) {
            // 900 to 5400 seconds in steps of 900: a remainder of 2 gives 900 + 2 * 900 = 2700.
            // The start time carries on from channel to channel and is not reset.
            const int64_t length = 900 + int64_t(next() % 6) * 900;
            if (p) json += ',';
            json += "{\"id\":" + std::to_string(next() % 100000000) + ",\"start\":" + std::to_string(start) +
                    ",\"end\":" + std::to_string(start + length) + ",\"title\":\"" + kWords[next() % 14] + ' ' +
                    kWords[next() % 14] + ' ' + std::to_string(next() % 1000) + "\",\"description\":\"" +
                    kWords[next() % 14] + ' ' + kWords[next() % 14] + ' ' + kWords[next() % 14] + ' ' +
                    kWords[next() % 14] + "\",\"genre\":" + std::to_string(next() % 20) + ",\"catchup\":" +
                    ((next() & 1) ? "true" : "false") + '}';
            start += length;
        }
        json += "]}";
    }
    return json + "]}";
}

// Success and failure both add one, so a failed transfer cannot keep Deliver looping. The counter
// is a local of the benchmark round and must outlive the request, which holds only a pointer to
// it.
class Counter : public tm::NetworkRequest {
public:
    Counter(tm::NetworkManager* manager, const std::string& url, int* done)
        : NetworkRequest(manager, tm::CStringA(url.c_str()), nullptr, 0), m_Done(done) {}
    void Finished() override { ++*m_Done; }
    void FinishedWithError(const tm::ErrorReason&) override { ++*m_Done; }

private:
    int* m_Done;
};

struct Fixture {
    Fixture() : epg(Gzip(EpgJson(size_t(5) << 20))) {
        ::setenv("no_proxy", "127.0.0.1", 1);
        server.new_task_queue = [] { return new httplib::ThreadPool(16); };
        server.Get("/small", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
        server.Get("/epg", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(epg, "application/octet-stream");
        });
        port = server.bind_to_any_port("127.0.0.1");
        listener = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
        manager = tm::shared_ptr<tm::CurlManager>(new tm::CurlManager());
    }
    // The manager goes first, while the server still answers. stop() then makes listen_after_bind
    // return, without which join() would block; destroying a joinable std::thread would end the
    // program.
    ~Fixture() {
        manager.reset();
        server.stop();
        listener.join();
    }

    // Adds `count` requests and waits until all of them wait for delivery.
    void Queue(const std::string& path, int count, int* done) {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
        for (int i = 0; i < count; ++i) manager->AddRequest(tm::shared_ptr<Counter>(new Counter(manager.get(), url, done)));
        tm::CurlMultiSession* session = manager->GetMultiSession();
        // Only polls the count and never calls FireRequests, so no delivery happens before the
        // clock starts. Finished transfers left from an earlier round would count too, so each
        // Queue needs a Deliver after it.
        while (session->GetCounts().finished < size_t(count)) {
            session->Signal();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::string epg;
    httplib::Server server;
    std::thread listener;
    int port = 0;
    tm::shared_ptr<tm::CurlManager> manager;
};

Fixture& GetFixture() {
    // Built on first use and shared by both benchmarks, so the guide is generated and compressed
    // once, outside the timed sections.
    static Fixture fixture;
    return fixture;
}

// Delivers everything queued; returns the number of FireRequests calls (one per tick).
int Deliver(Fixture& f, int* done, int count) {
    int ticks = 0;
    // One call may deliver only part of the queue, hence the loop. It has no time limit: count
    // must not exceed what was queued.
    while (*done < count) {
        f.manager->GetMultiSession()->FireRequests();
        ++ticks;
    }
    return ticks;
}

void BM_FireRequests_1000Completions(benchmark::State& state) {
    Fixture& f = GetFixture();
    int ticks = 0;
    for (auto _ : state) {
        int done = 0;
        f.Queue("/small", 1000, &done);
        const auto start = Clock::now();
        ticks = Deliver(f, &done, 1000);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["ticks"] = ticks;
}
// With manual time the library would choose the number of rounds from the delivery time alone,
// while each round also costs 1,000 untimed transfers. The fixed count bounds the whole run.
BENCHMARK(BM_FireRequests_1000Completions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FireRequests_GzipEpg5MB(benchmark::State& state) {
    Fixture& f = GetFixture();
    for (auto _ : state) {
        int done = 0;
        f.Queue("/epg", 1, &done);
        const auto start = Clock::now();
        Deliver(f, &done, 1);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["gzip_MB"] = double(f.epg.size()) / (1 << 20);
}
BENCHMARK(BM_FireRequests_GzipEpg5MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
