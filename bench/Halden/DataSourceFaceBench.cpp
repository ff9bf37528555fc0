// Menus look names up below the service every frame: GetItem of "$Channels"
// (asks the profiles and the 100 templates first) and of the 99th template
// name (a clone), with a current profile; and channels by id. Log lines go to
// a scratch log folder.

#include "Core/CyclicTimer.h"
#include "DataProvider/ElementsArray.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/Profiles.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace mirel;

constexpr int kTemplates = 100;

class BenchService final : public orb::HaldenService {
public:
    using HaldenService::HaldenService;
    using HaldenService::m_Profiles;
};

struct Fixture {
    Fixture() {
        std::string xml = "<Requests>\n";
        for (int i = 0; i < kTemplates; ++i)
            xml += "<WebServiceRequest Name=\"Template" + std::to_string(i) + "\" RequestId=\"v1/items/" +
                   std::to_string(i) + ".json\" MessageType=\"get\" ResponseType=\"movies\">"
                   "<Native><Parameter Name=\"genre\" Value=\"0\"/></Native></WebServiceRequest>\n";
        xml += "</Requests>\n";
        kit.skins.Write("halden_requests.xml", xml);
        kit.application->Offer<tm::ITimerManager>(kit.time.timers.get());
        service = tm::shared_ptr<BenchService>(new BenchService(kit.dependencies));
        service->m_Profiles = tm::make_shared<orb::Profiles>();
        const tm::shared_ptr<orb::Profile> profile = tm::make_shared<orb::Profile>();
        profile->Id = "p1";
        service->m_Profiles->SetProfiles({profile});
        service->m_Profiles->SelectProfile("p1");
        const tm::shared_ptr<tm::data_provider::ElementsArray> channels = tm::data_provider::ElementsArray::Create();
        service->SetChannelList(channels);
    }
    ScopedLogFolder logs;
    HaldenServiceKit kit;
    tm::shared_ptr<BenchService> service;
};

void GetItemChannels(benchmark::State& state) {
    Fixture f;
    if (!f.service->GetItem("$Channels")) state.SkipWithError("no channel list");
    for (auto _ : state) benchmark::DoNotOptimize(f.service->GetItem("$Channels"));
}
BENCHMARK(GetItemChannels);

void GetItemTemplate(benchmark::State& state) {
    Fixture f;
    if (!f.service->GetItem("Template98")) state.SkipWithError("no template");
    for (auto _ : state) benchmark::DoNotOptimize(f.service->GetItem("Template98"));
}
BENCHMARK(GetItemTemplate);

// Channel lookup by id as every zap and guide row makes it: the last of the
// list, and an id that is not there, over 100 and 5000 channels.
void FindChannelById(benchmark::State& state) {
    Fixture f;
    const int64_t count = state.range(0);
    const tm::shared_ptr<tm::data_provider::ElementsArray> channels = tm::data_provider::ElementsArray::Create();
    for (int64_t i = 0; i < count; ++i)
        channels->m_Elements.push_back(
            JsonAnswer(("{\"id\":\"ch" + std::to_string(i) + "\",\"name\":\"Channel\"}").c_str()));
    f.service->SetChannelList(channels);
    const std::string last = "ch" + std::to_string(count - 1);
    const tm::TDesC8 id(last.c_str());
    if (!f.service->FindChannelById(id)) state.SkipWithError("no channel");
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.service->FindChannelById(id));
        benchmark::DoNotOptimize(f.service->FindChannelById("missing"));
    }
}
BENCHMARK(FindChannelById)->Arg(100)->Arg(5000);

}  // namespace
