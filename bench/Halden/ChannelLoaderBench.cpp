// The channel loader's Apply for one 100-channel page (converted, published
// to the service and to the channel model; once at start, on the main
// thread), and reading "Cast" on a channel whose tile is current, which every
// visible guide tile does every frame.

#include "Core/UtcTime.h"
#include "DataProvider/JsonProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Absolute/ProgramCache.h"
#include "Protocols/Halden/HaldenChannelProcesses.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Serialization/Json.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace mirel;

// Sizes the generated page and is also the number of channels the model must hold at the end.
constexpr int kPage = 100;

// One page shaped like the back end's: a logo, a preview, a live preview, a
// language and a catch-up period per channel.
std::string ChannelPage() {
    std::string data;
    for (int i = 0; i < kPage; ++i) {
        const std::string id = std::to_string(1000 + i);
        const std::string art = "https://img.example/" + id;
        // Ids run from 1000 to 1099, and each tenth channel is "paid", ten in all. The art URLs
        // contain the id, so no two channels share a picture.
        data += std::string(data.empty() ? "" : ",") + R"({"object":"channel","id":")" + id + R"(","slug":"ch-)" +
                id + R"(","name":"Channel )" + id + R"(","description":"<p>All day.</p>","distribution":")" +
                (i % 10 == 0 ? "paid" : "free") + R"(","free":1,"position":)" + std::to_string(i + 1) +
                R"(,"language":{"name":"English","iso2":"en"},)" +
                R"("catchup_availability":{"available":1,"period":{"value":7,"unit":"days"}},"images":[)" +
                R"({"type":"logo","url_template":")" + art + R"(/logo?w={width}&h={height}&c={crop}",)" +
                R"("original_width":256,"original_height":256},{"type":"preview","url_template":")" + art +
                R"(/preview?w={width}&h={height}","original_width":320,"original_height":180}],)" +
                R"("live_preview":{"url_template":")" + art +
                R"(/live?w={width}&h={height}","original_width":320,"original_height":180}})";
    }
    // No pagination block is written: the page goes straight to OnPageLoaded, with no request for
    // a following page.
    return R"({"data":[)" + data + "]}";
}

tm::shared_ptr<tm::data_provider::JsonProvider> Parse(const std::string& text) {
    const tm::shared_ptr<json::JsonParser> parser = tm::make_shared<json::JsonParser>();
    parser->Parse(tm::TDesC8(text.data(), int32_t(text.size())));
    return tm::make_shared<tm::data_provider::JsonProvider>(parser->GetRoot());
}

void BM_ApplyChannelPage(benchmark::State& state) {
    ScopedLogFolder logs;
    HaldenServiceKit kit;
    const tm::shared_ptr<orb::ZEMOModel> model = tm::make_shared<orb::ZEMOModel>();
    // The model is offered as a raw pointer and the application becomes the global service
    // provider, both before any loader runs. The channels that Apply publishes are then found in
    // this model, which the check below reads.
    kit.application->Offer<orb::ZEMOModel>(model.get());
    tm::SetApplicationServiceProvider(kit.application.get());
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();
    const tm::shared_ptr<tm::data_provider::JsonProvider> page = Parse(ChannelPage());
    for (auto _ : state) {
        // Building the loader and handing it the page are kept out of the time. Each round needs a
        // new loader, so that Apply starts from a freshly collected page.
        state.PauseTiming();
        const tm::shared_ptr<orb::HaldenChannelsLoader> loader =
            tm::make_shared<orb::HaldenChannelsLoader>(service, nullptr, nullptr);
        loader->OnPageLoaded(page);  // no subscription process: collected only
        state.ResumeTiming();
        // The timer is still running when the loader goes out of scope at the end of the round, so
        // releasing it counts too.
        loader->Apply();
    }
    // All rounds apply the same page to one model, so the size must still be 100 after many of
    // them: a repeated page has to replace its channels and not add to them.
    if (model->Channels.size() != size_t(kPage)) state.SkipWithError("page not applied");
    // The provider is global while the kit is local, so it is cleared before the kit goes and a
    // later benchmark cannot reach a destroyed application.
    tm::ClearApplicationServiceProvider();
}
BENCHMARK(BM_ApplyChannelPage)->Unit(benchmark::kMillisecond);

void BM_ReadCurrentCast(benchmark::State& state) {
    ScopedLogFolder logs;
    HaldenServiceKit kit;
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();
    tm::shared_ptr<orb::Channel> channel(new orb::Channel(tm::weak_ptr<orb::ITVService>(service.get())));
    // The same id is used for the cast's ChannelId and for FindCache below; all of them have to
    // agree for the channel to find its cast.
    channel->Id = channel->EPGId = "ch1";
    const tm::shared_ptr<orb::AbsoluteEpgService> epg(
        new orb::AbsoluteEpgService(nullptr, kit.time.timers, {channel}, nullptr, 21600, 6));
    const tm::UtcTime now;
    tm::shared_ptr<orb::Cast> cast(new orb::Cast(tm::CStringA("now")));
    // The cast begins one hour before `now` and ends three hours after it. With `now` at 20:00 it
    // runs from 19:00 to 23:00, so it cannot end during the benchmark and force a new tile.
    cast->BeginTime = now + int64_t(-3600);
    cast->EndTime = now + int64_t(3 * 3600);
    cast->ChannelId = "ch1";
    // The result of FindCache is used unchecked, so the channel has to be in the list given to the
    // service's constructor. The range passed is exactly that of the one cast.
    epg->FindCache("ch1")->AddCasts(cast->BeginTime, cast->EndTime, {cast});
    // One object is offered under two types, so that a lookup by the class and one by the
    // interface both reach it.
    kit.application->Offer<orb::AbsoluteEpgService>(epg.get());
    kit.application->Offer<orb::IChannelEpg>(epg.get());
    tm::SetApplicationServiceProvider(kit.application.get());
    // The first read is made outside the loop, so the loop times reads of a tile that already
    // exists.
    const tm::shared_ptr<tm::SceneDataProvider> first = channel->GetItem("Cast");
    for (auto _ : state) benchmark::DoNotOptimize(channel->GetItem("Cast"));
    // Compares pointers, not contents: the reads must return the very tile of the first one. A
    // null first read fails too, as otherwise two nulls would pass as equal.
    if (!first || channel->GetItem("Cast") != first) state.SkipWithError("tile renewed");
    tm::ClearApplicationServiceProvider();
}
BENCHMARK(BM_ReadCurrentCast);

}  // namespace
