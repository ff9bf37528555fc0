#pragma once
// Request templates over the real back-end service: the service kit with a
// calculator and the timer manager offered by the fake application, the wall
// clock tied to the virtual tick (so the template cache ages with it),
// template files in the skin folder, and each sent request read back as its
// path and its arguments.
//
//     TemplateKit t;
//     t.Start(R"(<Requests><WebServiceRequest Name="Ch" RequestId="v1/ch.json" MessageType="get"/></Requests>)");
//     EventRecorder events(t.Registry().GetRequest("Ch"));   // subscribes: the request goes
//     EXPECT_EQ(t.Path(), "v1/ch.json");
//     t.kit.network->Answer(200, R"({"data":[]})");
//     EXPECT_EQ(events.loaded, 1);
//
// Main thread only; one kit at a time (it owns the wall clock).

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Absolute/AbsoluteWebService.h"
#include "Protocols/Halden/HaldenService.h"
#include "TestSupport/HaldenServiceKit.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirel {

class TemplateKit {
public:
    static constexpr int64_t kStartSeconds = 1'800'000'000;
    static constexpr const char* kServer = "https://api.test";

    TemplateKit() : calculator(tm::make_shared<tm::CalculatorService>()) {
        calculator->RegisterBuiltins();
        kit.application->Offer<tm::CalculatorService>(calculator.get());
        kit.application->Offer<tm::ITimerManager>(kit.time.timers.get());
        tm::SetWallClock(&WallNow);
    }
    ~TemplateKit() { tm::SetWallClock(nullptr); }
    TemplateKit(const TemplateKit&) = delete;
    TemplateKit& operator=(const TemplateKit&) = delete;

    // Writes the generic (and, when given, the product) template file and creates the service.
    orb::HaldenService& Start(const std::string& generic, const std::string& product = std::string()) {
        if (!generic.empty()) kit.skins.Write("halden_requests.xml", generic);
        if (!product.empty()) kit.skins.Write("halden_requests_product.xml", product);
        service = kit.Create();
        service->SetConnectionServer(kServer);
        service->SetAccessToken("tok");
        return *service;
    }
    orb::AbsoluteWebService& Registry() const { return *service->GetRequestTemplates(); }

    // Seconds of the wall clock: the start plus the whole seconds of the virtual tick.
    static int64_t WallNow() { return kStartSeconds + int64_t(VirtualTime::Now() / 1000); }

    // The request sent as `index` (the last by default): its path after the server.
    std::string Path(size_t index = size_t(-1)) const {
        const std::string url = Sent(index).url;
        const size_t query = url.find('?');
        const std::string prefix = std::string(kServer) + "/";
        const std::string path = url.substr(0, query);
        return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
    }
    // Every argument of that request but the common ones, decoded: name to values in order.
    std::map<std::string, std::vector<std::string>> Arguments(size_t index = size_t(-1)) const {
        const RecordingNetworkManager::Sent& sent = Sent(index);
        std::string query = sent.body;
        if (query.empty()) {
            const size_t mark = sent.url.find('?');
            if (mark != std::string::npos) query = sent.url.substr(mark + 1);
        }
        std::map<std::string, std::vector<std::string>> arguments;
        for (size_t at = 0; at < query.size();) {
            size_t end = query.find('&', at);
            if (end == std::string::npos) end = query.size();
            const std::string pair = query.substr(at, end - at);
            const size_t equals = pair.find('=');
            const std::string name = Decode(pair.substr(0, equals));
            if (!IsCommon(name))
                arguments[name].push_back(equals == std::string::npos ? std::string() : Decode(pair.substr(equals + 1)));
            at = end + 1;
        }
        return arguments;
    }
    const RecordingNetworkManager::Sent& Sent(size_t index = size_t(-1)) const {
        return index == size_t(-1) ? kit.network->sent.back() : kit.network->sent.at(index);
    }

    HaldenServiceKit kit;
    tm::shared_ptr<tm::CalculatorService> calculator;
    tm::shared_ptr<orb::HaldenService> service;

private:
    static bool IsCommon(const std::string& name) {
        return name == "access_token" || name == "client_id" || name == "client_version" || name == "locale" ||
               name == "timezone";
    }
    static std::string Decode(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i] == '+' ? ' ' : text[i];
            }
        }
        return out;
    }
};

// Subscribes to a provider's "", "Failed" and "NotChanged" events and counts
// what arrives; keeps the provider and the last argument of each.
struct EventRecorder {
    explicit EventRecorder(tm::shared_ptr<tm::SceneDataProvider> subject) : provider(std::move(subject)) {
        failedFuture = Subscribe("Failed", failed, lastFailed);
        notChangedFuture = Subscribe("NotChanged", notChanged, lastNotChanged);
        loadedFuture = Subscribe("", loaded, lastLoaded);
    }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    tm::shared_ptr<tm::Future> Subscribe(const char* event, int& count, tm::shared_ptr<tm::SceneDataProvider>& last) {
        if (!provider) return nullptr;
        tm::shared_ptr<tm::Future> future = provider->GetEvent(event);
        if (future)
            future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                [&count, &last](tm::shared_ptr<tm::SceneDataProvider> argument) {
                    ++count;
                    last = argument;
                }));
        return future;
    }

    tm::shared_ptr<tm::SceneDataProvider> provider;
    int loaded = 0;
    int failed = 0;
    int notChanged = 0;
    tm::shared_ptr<tm::SceneDataProvider> lastLoaded;
    tm::shared_ptr<tm::SceneDataProvider> lastFailed;
    tm::shared_ptr<tm::SceneDataProvider> lastNotChanged;
    tm::shared_ptr<tm::Future> failedFuture;
    tm::shared_ptr<tm::Future> notChangedFuture;
    tm::shared_ptr<tm::Future> loadedFuture;
};

}  // namespace mirel
