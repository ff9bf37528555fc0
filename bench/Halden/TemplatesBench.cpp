// Menus look request templates up by name every frame: the registry's
// GetRequest over 100 templates, near the end of the list (the longest walks):
// a miss on the 99th (clone, two arguments applied) and a cached hit on the
// 100th once its kept provider has the answer (a new wrapper per lookup).
// Log lines go to a scratch log folder.

#include "Protocols/Absolute/AbsoluteWebService.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TemplateKit.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace mirel;

constexpr int kTemplates = 100;

// 100 templates; the last one is cached.
struct Fixture {
    Fixture() {
        std::string xml = "<Requests>\n";
        for (int i = 0; i < kTemplates; ++i) {
            const std::string index = std::to_string(i);
            xml += "<WebServiceRequest Name=\"Template" + index + "\" RequestId=\"v1/items/{id}/" + index +
                   ".json\" MessageType=\"get\" ResponseType=\"movies\" IteratorName=\"data\">" +
                   (i == kTemplates - 1 ? "<CacheParameters LiveTime=\"600\"/>" : "") +
                   "<Native><Parameter Name=\"placeholder:{id}\" Value=\"1\"/><Parameter Name=\"genre\" Value=\"0\"/>"
                   "<Parameter Name=\"page_size\" Value=\"20\"/></Native>"
                   "<Uniform Name=\"limit\" Value=\"20\" Dst=\"page_size\"/></WebServiceRequest>\n";
        }
        xml += "</Requests>\n";
        t.Start(xml);
    }
    ScopedLogFolder logs;
    TemplateKit t;
};

void GetRequestMiss(benchmark::State& state) {
    Fixture f;
    orb::AbsoluteWebService& registry = f.t.Registry();
    for (auto _ : state) benchmark::DoNotOptimize(registry.GetRequest("Template98:(genre:7):(limit:40)"));
}
BENCHMARK(GetRequestMiss)->Unit(benchmark::kMicrosecond);

void GetRequestCachedHit(benchmark::State& state) {
    Fixture f;
    orb::AbsoluteWebService& registry = f.t.Registry();
    const char* text = "Template99:(genre:7)";
    EventRecorder menu(registry.GetRequest(text));
    f.t.kit.network->Answer(200, R"({"data":[{"id":"1"},{"id":"2"}]})");
    if (menu.loaded != 1) state.SkipWithError("the kept provider has no answer");
    for (auto _ : state) benchmark::DoNotOptimize(registry.GetRequest(text));
}
BENCHMARK(GetRequestCachedHit)->Unit(benchmark::kMicrosecond);

}  // namespace
