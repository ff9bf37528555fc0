// Reading a back-end answer through the JSON provider, as a skin does: the EPG
// answer of 200 channels x 50 programmes (~5 MB) and a page of 100 channels
// (the samples of the JSON parser's benchmark).
//
//     Parse              the document only (the baseline)
//     ParseProviderWalk  the document, then a walk by name through providers
//                        and iterators: every programme's type, title, start
//                        and end; every channel's type, id, name, number,
//                        catch-up period and logo URLs (filtered iterator)
//     ProviderWalk       the walk alone, over a document parsed once
//
// Bytes per second in the output is the MB/s figure of the answer's text.

#include "../Serialization/JsonSamples.h"
#include "DataProvider/JsonProvider.h"
#include "Serialization/Json.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>

namespace mirel {
namespace {

using tm::CStringA;
using tm::shared_ptr;
using tm::data_provider::JsonProvider;

shared_ptr<json::Value> Parse(const std::string& text) {
    json::JsonParser parser;
    parser.Parse(tm::TDesC8(text.data(), int32_t(text.size())));
    return parser.GetRoot();
}

int64_t WalkEpg(const shared_ptr<json::Value>& root) {
    const shared_ptr<JsonProvider> answer(new JsonProvider(root));
    int64_t sum = 0;
    CStringA text;
    int32_t start = 0, end = 0;
    const shared_ptr<tm::SceneDataIterator> channels = answer->FindItemsIterator("data");
    for (; channels->IsValid(); channels->Next()) {
        const shared_ptr<tm::SceneDataProvider> channel = channels->GetItem("");
        if (channel->GetStringId("channel_id", text)) sum += text.Length();
        const shared_ptr<tm::SceneDataIterator> programmes = channel->FindItemsIterator("programs");
        for (; programmes->IsValid(); programmes->Next()) {
            const shared_ptr<tm::SceneDataProvider> programme = programmes->GetItem("");
            sum += programme->GetType().Length();
            if (programme->GetStringId("title", text)) sum += text.Length();
            if (programme->GetInt("start", start) && programme->GetInt("end", end)) sum += end - start;
        }
    }
    return sum;
}

int64_t WalkPage(const shared_ptr<json::Value>& root) {
    const shared_ptr<JsonProvider> answer(new JsonProvider(root));
    int64_t sum = 0;
    CStringA text;
    int32_t number = 0;
    const shared_ptr<tm::SceneDataIterator> channels = answer->FindItemsIterator("data");
    for (; channels->IsValid(); channels->Next()) {
        const shared_ptr<tm::SceneDataProvider> channel = channels->GetItem("");
        sum += channel->GetType().Length();
        if (channel->GetStringId("id", text)) sum += text.Length();
        if (channel->GetStringId("name", text)) sum += text.Length();
        if (channel->GetInt("number", number)) sum += number;
        if (channel->FindInt("catchup_availability:period", number)) sum += number;
        const shared_ptr<tm::SceneDataIterator> logos = channel->FindItemsIterator("images:type.logo");
        for (; logos->IsValid(); logos->Next()) {
            if (logos->FindStringId(":url", text)) sum += text.Length();
        }
    }
    return sum;
}

void Finish(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["bytes"] = double(text.size());
}

void BM_Parse(benchmark::State& state, const std::string& (*text)()) {
    for (auto _ : state) benchmark::DoNotOptimize(Parse(text()));
    Finish(state, text());
}

void BM_ParseProviderWalk(benchmark::State& state, const std::string& (*text)(),
                          int64_t (*walk)(const shared_ptr<json::Value>&)) {
    int64_t sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(sum = walk(Parse(text())));
    Finish(state, text());
    state.counters["sum"] = double(sum);  // the same in every run; 0 means the walk found nothing
}

void BM_ProviderWalk(benchmark::State& state, const std::string& (*text)(),
                     int64_t (*walk)(const shared_ptr<json::Value>&)) {
    const shared_ptr<json::Value> root = Parse(text());
    int64_t sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(sum = walk(root));
    Finish(state, text());
    state.counters["sum"] = double(sum);
}

using bench_json::Epg;
using bench_json::Page;

BENCHMARK_CAPTURE(BM_Parse, Epg, &Epg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseProviderWalk, Epg, &Epg, &WalkEpg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProviderWalk, Epg, &Epg, &WalkEpg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, Page, &Page)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseProviderWalk, Page, &Page, &WalkPage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProviderWalk, Page, &Page, &WalkPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel
