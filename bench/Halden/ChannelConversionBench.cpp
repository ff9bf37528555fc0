// The channel list of a 1000-channel line-up (the guide's size) converted
// into channel data sources, as the channel loader does after its last page,
// and the "FavoritesFirst" sort key the guide asks of every channel.

#include "DataProvider/JsonProvider.h"
#include "Protocols/Halden/HaldenChannel.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenService.h"
#include "Serialization/Json.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace mirel;

// Sets the length of the generated list and the count checked after the conversion. The pagination
// block in ChannelList() spells out 1000 itself and has to be changed along with this.
constexpr int kChannels = 1000;

// Items shaped like the back end's: two images, both live previews, a
// language, a rating and a catch-up period.
std::string ChannelList() {
    std::string data;
    for (int i = 0; i < kChannels; ++i) {
        const std::string id = std::to_string(1000 + i);
        const std::string art = "https://img.example/" + id;
        // Ids run from 1000 to 1999, while positions start at 1: channel 0 has id 1000 and
        // position 1. Each tenth channel is "paid", which makes 100 of them, and the others are
        // "free".
        data +=
            std::string(data.empty() ? "" : ",") + R"({"object":"channel","id":")" + id + R"(","slug":"ch-)" + id +
            R"(","name":"Channel )" + id + R"(","description":"<p>All day, every day.</p>","distribution":")" +
            (i % 10 == 0 ? "paid" : "free") + R"(","free":1,"position":)" + std::to_string(i + 1) +
            R"(,"language":{"name":"English","iso2":"en"},"live_stream":{"iptv_supported":1},)" +
            R"("catchup_availability":{"available":1,"period":{"value":7,"unit":"days"}},)" +
            R"("certification_ratings":{"system.MPAA":{"tag":"PG","may_be_inappropriate":0}},"images":[)" +
            R"({"type":"logo","url_template":")" + art + R"(/logo?w={width}&h={height}&c={crop}",)" +
            R"("original_width":256,"original_height":256},{"type":"preview","url_template":")" + art +
            R"(/preview?w={width}&h={height}","original_width":320,"original_height":180}],)" +
            R"("live_preview":{"url_template":")" + art +
            R"(/live?w={width}&h={height}&stream_req_time=1700000000","original_width":320,"original_height":180},)" +
            R"("iptv_live_preview":{"url_template":")" + art +
            R"(/iptv?w={width}&h={height}","original_width":320,"original_height":180}})";
    }
    return R"({"data":[)" + data + R"(],"meta":{"pagination":{"offset":0,"count":1000,"total":1000}}})";
}

tm::shared_ptr<tm::data_provider::JsonProvider> Parse(const std::string& text) {
    const tm::shared_ptr<json::JsonParser> parser = tm::make_shared<json::JsonParser>();
    // Pointer and length are passed together, so the parser needs no search for the end of this
    // long text. The length has to fit in an int32_t.
    parser->Parse(tm::TDesC8(text.data(), int32_t(text.size())));
    return tm::make_shared<tm::data_provider::JsonProvider>(parser->GetRoot());
}

void BM_ConvertChannelList(benchmark::State& state) {
    // Declared first and so destroyed last: the log folder outlives the kit and the service, which
    // may still log while they are torn down.
    ScopedLogFolder logs;
    HaldenServiceKit kit;
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();
    const tm::shared_ptr<tm::data_provider::JsonProvider> answer = Parse(ChannelList());
    int converted = 0;
    for (auto _ : state) {
        // A fresh favourites list each time, as after a profile switch.
        const tm::shared_ptr<orb::HaldenFavorites> favorites =
            tm::make_shared<orb::HaldenFavorites>(service, "channels");
        // Walking the list uses the iterator up, so each round takes a new one. Its cost and that
        // of the favourites list are part of the measured time.
        const tm::shared_ptr<tm::SceneDataIterator> items = answer->GetItemsIterator("data");
        // Read once before the walk, because every channel is created with the size of the whole
        // list, not with its own index.
        const int32_t count = items->Size();
        // Reset in each round, so the check after the loop compares one round's conversions with
        // kChannels and not the sum over all rounds.
        converted = 0;
        for (; items->IsValid(); items->Next()) {
            // Nothing here keeps the channel, so this handle is released within the timed loop as
            // well.
            benchmark::DoNotOptimize(
                orb::HaldenChannel::Create(count, service, items->GetItem(""), nullptr, favorites));
            ++converted;
        }
    }
    // Marks the run as failed, so that a list that came out empty or short cannot pass for a fast
    // conversion.
    if (converted != kChannels) state.SkipWithError("list not converted");
}
BENCHMARK(BM_ConvertChannelList)->Unit(benchmark::kMillisecond);

void BM_FavoritesFirst(benchmark::State& state) {
    ScopedLogFolder logs;
    HaldenServiceKit kit;
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();
    const tm::shared_ptr<orb::HaldenFavorites> favorites = tm::make_shared<orb::HaldenFavorites>(service, "channels");
    const tm::shared_ptr<tm::data_provider::JsonProvider> answer = Parse(ChannelList());
    const tm::shared_ptr<tm::SceneDataIterator> items = answer->GetItemsIterator("data");
    // The iterator is not advanced, so this is the first channel of the list, id 1000.
    const tm::shared_ptr<orb::HaldenChannel> channel =
        orb::HaldenChannel::Create(items->Size(), service, items->GetItem(""), nullptr, favorites);
    // Set before the loop, as the key depends on it. The static_cast checks nothing at run time:
    // it relies on Create having made a HaldenFavorite from the list passed to it.
    static_cast<orb::HaldenFavorite&>(*channel->GetChannel()->Favorite).SetFavoriteState(true);
    // Starts at a value other than the expected -1, so a GetInt that leaves the key untouched
    // fails the check below. In an ascending sort -1 comes ahead of 0, which puts favourites
    // first.
    int32_t key = 0;
    for (auto _ : state) {
        channel->GetInt("FavoritesFirst", key);
        benchmark::DoNotOptimize(key);
    }
    if (key != -1) state.SkipWithError("not sorted first");
}
BENCHMARK(BM_FavoritesFirst)->Unit(benchmark::kNanosecond);

}  // namespace
