// Expanding a 12-variable ad request template, one load through three
// wrapper levels from canned answers (time and heap allocations per load),
// and a load past the caps: a wrapper of 10,000 impressions over 1,000 ads
// (peak resident set, heap in use while the playlist is held). Run the last
// in a build without sanitizers.

#include "Periphery/HttpOptions.h"
#include "Support/AllocationCounter.h"
#include "TestSupport/CannedAdServer.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "VAST/AdRequestUrl.h"
#include "VAST/VASTLoader.h"
#include "VAST/VastSamples.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>

namespace mirel {
namespace {

// Several values hold characters that a URL query needs escaped, such as the space and brackets in
// the version and the at sign in the user name. The two extra parameters, channel and genre, are
// not among the template's twelve names.
void BM_ExpandAdRequestTemplate(benchmark::State& state) {
    tm::AdRequestInfo info;
    info.deviceId = "0a1b2c3d4e5f";
    info.adSpace = "live-preroll";
    info.screenWidth = 1920;
    info.screenHeight = 1080;
    info.storefront = "main";
    info.userName = "anna.k@example.com";
    info.appVersion = "2.3.1 (417)";
    info.features = "4k,hdr";
    const std::map<tm::CStringA, tm::CStringA> parameters = {{"channel", "ch 1"}, {"genre", "news"}};
    const tm::CStringA urlTemplate =
        "https://ads.example/v1/vast{?version,did,ad_space,placement,mime_types,width,height,storefront,username,"
        "platform,app_version,features}";
    // Read after the inputs are built, so their allocations stay out of the count.
    const long before = bench::Allocations();
    for (auto _ : state) {
        tm::CStringA url = tm::FormAdRequestUrl(urlTemplate, info, "pre", parameters);
        benchmark::DoNotOptimize(url.Ptr());
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}
BENCHMARK(BM_ExpandAdRequestTemplate);

void BM_LoadThroughThreeWrappers(benchmark::State& state) {
    const std::string base = "http://ads.example";
    CannedAdServer server;
    for (int level = 1; level <= 3; ++level) {
        // Forms the chain w1, w2, w3, inline: each wrapper points to the next level and the third
        // to the real ad. In the error address, %5BERRORCODE%5D is the VAST macro [ERRORCODE] in
        // percent-encoded form.
        const std::string next = level < 3 ? base + "/w" + std::to_string(level + 1) : base + "/inline";
        server.documents[base + "/w" + std::to_string(level)] = Vast(
            "<Ad><Wrapper><VASTAdTagURI><![CDATA[" + next + "]]></VASTAdTagURI>"
            "<Impression><![CDATA[" + base + "/track?w=" + std::to_string(level) + "]]></Impression>"
            "<Error><![CDATA[" + base + "/error?code=%5BERRORCODE%5D]]></Error>"
            "<Creatives><Creative><Linear><TrackingEvents><Tracking event=\"start\"><![CDATA[" + base +
            "/track?start]]></Tracking></TrackingEvents></Linear></Creative></Creatives></Wrapper></Ad>");
    }
    server.documents[base + "/inline"] = Vast(bench::InlineAd(base, 1));
    const tm::shared_ptr<RecordingNetworkManager> network = tm::make_shared<RecordingNetworkManager>();
    const tm::shared_ptr<tm::HttpOptions> options = tm::make_shared<tm::HttpOptions>();
    int entries = 0;
    const long before = bench::Allocations();
    for (auto _ : state) {
        // A new loader per iteration makes each one follow the full chain of four documents.
        tm::shared_ptr<tm::VastLoader> loader(new tm::VastLoader((base + "/w1").c_str(), network, options));
        loader->SetAcceptedMediaTypes(30);
        loader->Load(tm::Functor(), tm::Functor());
        // The playlist is read only after the canned server has answered the requests recorded by
        // the network. The work of both test helpers is included in the time and in the allocation
        // count.
        server.ServeAll(*network);
        entries = int(loader->GetPlaylist()->m_Ads.size());
        // Without clearing, the records of requests and answers would grow with the iterations and
        // distort the later ones.
        network->sent.clear();
        server.answered.clear();
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
    state.counters["entries"] = entries;
}
BENCHMARK(BM_LoadThroughThreeWrappers)->Unit(benchmark::kMicrosecond);

// The process's peak resident set in bytes (VmHWM), after ResetPeak.
double PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line reads like "VmHWM:   5120 kB": substr skips the six characters of the label, stod
    // stops at the unit, and 5120 x 1024 gives 5242880 bytes. The result is 0 if the file or the
    // line is missing.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    return 0;
}
// Writing 5 to clear_refs sets the kernel's peak mark back to the current resident size. If the
// file can't be opened nothing happens, and the peak then covers the process's whole life, earlier
// benchmarks included.
void ResetPeak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void BM_LoadPastTheCaps(benchmark::State& state) {
    const std::string base = "http://ads.example";
    CannedAdServer server;
    std::string impressions;
    // If each of the 1,000 ads below carried all of these, the playlist would hold 10,000,000
    // impressions.
    for (int i = 0; i < 10000; ++i)
        impressions += "<Impression>" + base + "/imp?n=" + std::to_string(i) + "</Impression>";
    server.documents[base + "/wrapper"] =
        Vast("<Ad><Wrapper><VASTAdTagURI>" + base + "/inline</VASTAdTagURI>" + impressions + "</Wrapper></Ad>");
    std::string ads;
    for (int i = 0; i < 1000; ++i)
        ads += "<Ad><InLine><Impression>" + base + "/own?n=" + std::to_string(i) +
               "</Impression><Creatives><Creative><Linear><MediaFiles><MediaFile type=\"video/mp4\">" + base +
               "/ad.mp4</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad>";
    server.documents[base + "/inline"] = Vast(ads);
    const tm::shared_ptr<RecordingNetworkManager> network = tm::make_shared<RecordingNetworkManager>();
    const tm::shared_ptr<tm::HttpOptions> options = tm::make_shared<tm::HttpOptions>();
    for (auto _ : state) {
        // Free heap pages go back to the system before the peak is reset, so that leftovers of
        // earlier benchmarks don't raise the starting level.
        malloc_trim(0);
        ResetPeak();
        // Taken after the documents are built, so they don't count in heap_MiB, though their
        // resident pages still count in the peak.
        const double heapBefore = double(mallinfo2().uordblks);
        tm::shared_ptr<tm::VastLoader> loader(new tm::VastLoader((base + "/wrapper").c_str(), network, options));
        loader->SetAcceptedMediaTypes(30);
        loader->Load(tm::Functor(), tm::Functor());
        server.ServeAll(*network);
        state.counters["entries"] = double(loader->GetPlaylist()->m_Ads.size());
        // Measured while the loader still holds the playlist and before the request records are
        // cleared, so those records are included.
        state.counters["heap_MiB"] = (double(mallinfo2().uordblks) - heapBefore) / (1024 * 1024);
        state.counters["peak_rss_MiB"] = PeakResidentBytes() / (1024 * 1024);
        network->sent.clear();
        server.answered.clear();
    }
}
// One iteration, so the counters describe a single load; the reported time also includes the
// trimming and the memory readings.
BENCHMARK(BM_LoadPastTheCaps)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace mirel
