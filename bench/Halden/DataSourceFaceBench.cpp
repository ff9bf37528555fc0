// Menus look names up below the service every frame: GetItem of "$Channels"
// (asks the profiles and the 100 templates first) and of the 99th template
// name (a clone), with a current profile. Log lines go to a scratch log folder.

#include <benchmark/benchmark.h>

#include <string>

#include "Core/CyclicTimer.h"
#include "DataProvider/ElementsArray.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/Profiles.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"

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

}  // namespace
