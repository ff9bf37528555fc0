// JSON parse speed on answers shaped like the back end's: an EPG answer of
// 200 channels x 50 programmes (~5 MB) and a channel page of 100 channels.
// Each parser runs "Parse" (the document only) and "ParseWalk" (the document,
// then every programme's title, start and end or every channel's id, name and
// images looked up by key). RapidJSON and nlohmann::json run beside ours when
// their Debian headers are installed (rapidjson-dev, nlohmann-json3-dev).
// Bytes per second in the output is the MB/s figure. Each parser's Parse also
// reports "heap_bytes", the heap its parsed document holds (the growth of
// malloc's count of bytes in use over the parse), and "heap_per_text", that
// over the text's size.

#include "JsonSamples.h"
#include "Serialization/Json.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<rapidjson/document.h>)
#include <rapidjson/document.h>
#define MIREL_BENCH_RAPIDJSON 1
#endif
#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define MIREL_BENCH_NLOHMANN 1
#endif

namespace mirel {
namespace {

using bench_json::Epg;
using bench_json::Page;

void Finish(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["bytes"] = double(text.size());
}

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap one parsed document holds, measured outside the timing. Our
// parser recycles the blocks of documents that went (up to 16 MiB), so
// documents are held first until a parse takes new heap: the measured one
// then takes all its memory afresh.
template <class ParseFunction>
void CountHeap(benchmark::State& state, const std::string& text, ParseFunction parse) {
    std::vector<decltype(parse())> held;
    for (int i = 0; i < 1000; ++i) {
        const size_t before = HeapInUse();
        held.push_back(parse());
        if (HeapInUse() > before + text.size() / 2) break;
    }
    const size_t before = HeapInUse();
    const auto document = parse();
    const size_t after = HeapInUse();
    const double bytes = after > before ? double(after - before) : 0.0;
    state.counters["heap_bytes"] = bytes;
    state.counters["heap_per_text"] = bytes / double(text.size());
}

// ---- ours ----

tm::shared_ptr<json::JsonParser> OursParse(const std::string& text) {
    tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
    parser->Parse(tm::TDesC8(text.data(), int32_t(text.size())));
    return parser;
}

int64_t OursWalkEpg(const json::Value& root) {
    int64_t sum = 0;
    for (const auto& channel : *root.Get("data")->GetItems()) {
        sum += channel->Get("channel_id")->GetText().Length();
        for (const auto& programme : *channel->Get("programs")->GetItems()) {
            sum += programme->Get("title")->GetText().Length();
            sum += programme->Get("end")->GetInt64() - programme->Get("start")->GetInt64();
        }
    }
    return sum;
}

int64_t OursWalkPage(const json::Value& root) {
    int64_t sum = 0;
    for (const auto& channel : *root.Get("data")->GetItems()) {
        sum += channel->Get("id")->GetText().Length() + channel->Get("name")->GetText().Length();
        for (const auto& image : *channel->Get("images")->GetItems()) sum += image->Get("url")->GetText().Length();
    }
    return sum;
}

void BM_Ours_Parse(benchmark::State& state, const std::string& (*text)()) {
    for (auto _ : state) benchmark::DoNotOptimize(OursParse(text()));
    Finish(state, text());
    CountHeap(state, text(), [&] { return OursParse(text()); });
}
void BM_Ours_ParseWalk(benchmark::State& state, const std::string& (*text)(),
                       int64_t (*walk)(const json::Value&)) {
    for (auto _ : state) {
        const tm::shared_ptr<json::JsonParser> parser = OursParse(text());
        benchmark::DoNotOptimize(walk(*parser->GetRoot()));
    }
    Finish(state, text());
}
BENCHMARK_CAPTURE(BM_Ours_Parse, Epg, &Epg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours_ParseWalk, Epg, &Epg, &OursWalkEpg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours_Parse, Page, &Page)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Ours_ParseWalk, Page, &Page, &OursWalkPage)->Unit(benchmark::kMicrosecond);

// ---- RapidJSON (DOM, its default allocator) ----

#ifdef MIREL_BENCH_RAPIDJSON
int64_t RapidWalkEpg(const rapidjson::Document& root) {
    int64_t sum = 0;
    for (const auto& channel : root["data"].GetArray()) {
        sum += channel["channel_id"].GetStringLength();
        for (const auto& programme : channel["programs"].GetArray()) {
            sum += programme["title"].GetStringLength();
            sum += programme["end"].GetInt64() - programme["start"].GetInt64();
        }
    }
    return sum;
}
int64_t RapidWalkPage(const rapidjson::Document& root) {
    int64_t sum = 0;
    for (const auto& channel : root["data"].GetArray()) {
        sum += channel["id"].GetStringLength() + channel["name"].GetStringLength();
        for (const auto& image : channel["images"].GetArray()) sum += image["url"].GetStringLength();
    }
    return sum;
}
std::unique_ptr<rapidjson::Document> RapidParse(const std::string& text) {
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse(text.data(), text.size());
    return document;
}
void BM_RapidJson_Parse(benchmark::State& state, const std::string& (*text)()) {
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text().data(), text().size());
        benchmark::DoNotOptimize(document.HasParseError());
    }
    Finish(state, text());
    CountHeap(state, text(), [&] { return RapidParse(text()); });
}
void BM_RapidJson_ParseWalk(benchmark::State& state, const std::string& (*text)(),
                            int64_t (*walk)(const rapidjson::Document&)) {
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text().data(), text().size());
        benchmark::DoNotOptimize(walk(document));
    }
    Finish(state, text());
}
BENCHMARK_CAPTURE(BM_RapidJson_Parse, Epg, &Epg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RapidJson_ParseWalk, Epg, &Epg, &RapidWalkEpg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RapidJson_Parse, Page, &Page)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RapidJson_ParseWalk, Page, &Page, &RapidWalkPage)->Unit(benchmark::kMicrosecond);
#endif

// ---- nlohmann::json ----

#ifdef MIREL_BENCH_NLOHMANN
int64_t NlohmannWalkEpg(const nlohmann::json& root) {
    int64_t sum = 0;
    for (const auto& channel : root["data"]) {
        sum += int64_t(channel["channel_id"].get_ref<const std::string&>().size());
        for (const auto& programme : channel["programs"]) {
            sum += int64_t(programme["title"].get_ref<const std::string&>().size());
            sum += programme["end"].get<int64_t>() - programme["start"].get<int64_t>();
        }
    }
    return sum;
}
int64_t NlohmannWalkPage(const nlohmann::json& root) {
    int64_t sum = 0;
    for (const auto& channel : root["data"]) {
        sum += int64_t(channel["id"].get_ref<const std::string&>().size() +
                       channel["name"].get_ref<const std::string&>().size());
        for (const auto& image : channel["images"]) sum += int64_t(image["url"].get_ref<const std::string&>().size());
    }
    return sum;
}
void BM_Nlohmann_Parse(benchmark::State& state, const std::string& (*text)()) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text()));
    Finish(state, text());
    CountHeap(state, text(), [&] { return nlohmann::json::parse(text()); });
}
void BM_Nlohmann_ParseWalk(benchmark::State& state, const std::string& (*text)(),
                           int64_t (*walk)(const nlohmann::json&)) {
    for (auto _ : state) {
        const nlohmann::json document = nlohmann::json::parse(text());
        benchmark::DoNotOptimize(walk(document));
    }
    Finish(state, text());
}
BENCHMARK_CAPTURE(BM_Nlohmann_Parse, Epg, &Epg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Nlohmann_ParseWalk, Epg, &Epg, &NlohmannWalkEpg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Nlohmann_Parse, Page, &Page)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Nlohmann_ParseWalk, Page, &Page, &NlohmannWalkPage)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace mirel
