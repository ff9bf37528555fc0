// Expanding a 12-variable ad request template, and one load through three
// wrapper levels from canned answers (time and heap allocations per load).

#include "Periphery/HttpOptions.h"
#include "Support/AllocationCounter.h"
#include "TestSupport/CannedAdServer.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "VAST/AdRequestUrl.h"
#include "VAST/VASTLoader.h"
#include "VAST/VastSamples.h"

#include <benchmark/benchmark.h>
#include <map>
#include <string>

namespace mirel {
namespace {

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
        tm::shared_ptr<tm::VastLoader> loader(new tm::VastLoader((base + "/w1").c_str(), network, options));
        loader->SetAcceptedMediaTypes(30);
        loader->Load(tm::Functor(), tm::Functor());
        server.ServeAll(*network);
        entries = int(loader->GetPlaylist()->m_Ads.size());
        network->sent.clear();
        server.answered.clear();
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
    state.counters["entries"] = entries;
}
BENCHMARK(BM_LoadThroughThreeWrappers)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel
