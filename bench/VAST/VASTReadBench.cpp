// Reading a 10 KB VAST document into the node tree, beside the XML parse
// alone of the same bytes.

#include "VAST/VASTObject.h"
#include "VAST/VASTRequest.h"
#include "VAST/VastSamples.h"

#include <benchmark/benchmark.h>
#include <string>
#include <tinyxml2.h>

namespace mirel {
namespace {

// The text is built on the first call and kept for the whole run, so both benchmarks read the same
// bytes. Each of them calls this before its loop, which keeps the building out of the measured
// time.
const std::string& Document() {
    static const std::string document = bench::InlineDocument("http://ads.example", 10 * 1024);
    return document;
}

void BM_XmlParseOnly(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        // The tree is made and destroyed within the iteration, so its allocation and release count
        // as part of the parse.
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        document.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XmlParseOnly)->Unit(benchmark::kMicrosecond);

void BM_ReadVastDocument(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        tm::shared_ptr<VASTObject> vast = tm::vast::ReadDocument(tm::TDesC8(text.data(), int32_t(text.size())));
        benchmark::DoNotOptimize(vast.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    // The ads are counted by one more read after the loop, which adds nothing to the measured
    // time.
    state.counters["ads"] = double(tm::vast::ReadDocument(tm::TDesC8(text.data(), int32_t(text.size())))->m_Ads.size());
}
BENCHMARK(BM_ReadVastDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel
