// A 100-entry "channels" page against 500 loaded channels, on the main
// thread: the JSON parse alone, and the parse plus the conversion (each entry
// looked up in the loaded list, the page mixed with its pagination). The
// converter reads the parsed tree in place; the answer text is not copied.

#include "Core/Function.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/JsonProvider.h"
#include "Protocols/Halden/HaldenService.h"
#include "Serialization/Json.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace mirel;

constexpr int kLoaded = 500;
constexpr int kPage = 100;

// Entries naming every fifth loaded channel, from the back of the list.
std::string Page() {
    std::string data;
    for (int i = 0; i < kPage; ++i) {
        const std::string id = std::to_string(kLoaded - 1 - i * 5 % kLoaded);
        data += std::string(data.empty() ? "" : ",") + R"({"object":"channel","id":")" + id +
                R"(","name":"Channel )" + id + R"(","number":")" + id +
                R"(","images":[{"type":"logo","url_template":"logo/{width}x{height}"}]})";
    }
    return R"({"data":[)" + data + R"(],"meta":{"pagination":{"offset":0,"count":100,"total":500}}})";
}

tm::shared_ptr<tm::data_provider::JsonProvider> Parse(const std::string& text) {
    const tm::shared_ptr<json::JsonParser> parser = tm::make_shared<json::JsonParser>();
    parser->Parse(tm::TDesC8(text.data(), int32_t(text.size())));
    return tm::make_shared<tm::data_provider::JsonProvider>(parser->GetRoot());
}

void BM_ParseChannelsPage(benchmark::State& state) {
    const std::string text = Page();
    for (auto _ : state) benchmark::DoNotOptimize(Parse(text));
}
BENCHMARK(BM_ParseChannelsPage)->Unit(benchmark::kMicrosecond);

void BM_ParseAndConvertChannelsPage(benchmark::State& state) {
    ScopedLogFolder logs;
    HaldenServiceKit kit;
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();
    auto channels = tm::data_provider::ElementsArray::Create();
    for (int i = 0; i < kLoaded; ++i) {
        auto channel = tm::make_shared<tm::data_provider::AbsoluteDataProvider>("Channel");
        channel->m_Values[tm::CStringA("id")] = tm::variant(tm::IntToStringA(i));
        channels->m_Elements.push_back(channel);
    }
    service->SetChannelList(channels);
    const std::string text = Page();
    int32_t converted = 0;
    const auto success = tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&converted](tm::shared_ptr<tm::SceneDataProvider> page) { page->FindInt("Size", converted); });
    for (auto _ : state) service->OnJsonRequestCompleteConvert(Parse(text), success, {}, "channels");
    if (converted != kPage) state.SkipWithError("page not converted");
}
BENCHMARK(BM_ParseAndConvertChannelsPage)->Unit(benchmark::kMicrosecond);

}  // namespace
