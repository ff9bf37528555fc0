#pragma once
// The stand-in back end started in-process on 127.0.0.1, and a back-end
// service that reaches it through the real HTTP manager, signed in with the
// demo account. Tests that use it link StandInServer and define
// MIREL_STANDIN_DATA (the folder of catalogue.json).
//
//     StandInBackEnd backEnd;
//     ASSERT_TRUE(backEnd.Start());
//     RequestOutcome page;
//     const auto handle = backEnd.service->RequestChannels("relevance", 0, page.Success(), page.Failure());
//     ASSERT_TRUE(backEnd.Wait(page));
//
// Change `kit.dependencies` before Start. Main thread only.

#include "Core/Referenced.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "StandIn/StandInServer.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/RequestOutcome.h"
#include "TestSupport/ScratchFolder.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <string>

namespace mirel {

// Starts the stand-in on a free port of 127.0.0.1 with its generated files in
// `cache`; libcurl reaches it without a proxy. `channelCount` 0 keeps the
// catalogue's channels.
inline ::testing::AssertionResult StartStandIn(std::unique_ptr<standin::StandInServer>& server,
                                               const ScratchFolder& cache, int channelCount = 0) {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    server = std::make_unique<standin::StandInServer>(standin::StandInOptions{
        .dataDir = MIREL_STANDIN_DATA, .cacheDir = cache.Root(), .channelCount = channelCount});
    std::string error;
    if (!server->Start(&error)) return ::testing::AssertionFailure() << "the stand-in did not start: " << error;
    return ::testing::AssertionSuccess();
}

// Points `client` (a kit's service or an application's) at the running
// stand-in and signs it in with the demo account; `wait` turns the main loop
// until the outcome has its answer and says whether it came.
template <class Wait>
::testing::AssertionResult SignInToStandIn(const standin::StandInServer& server, orb::HaldenService& client,
                                           Wait&& wait) {
    client.SetConnectionServer(server.BaseUrl().c_str());
    client.GetSettings().ClientId = server.ClientId(false).c_str();
    client.GetSettings().ClientSecret = server.ClientSecret(false).c_str();
    RequestOutcome signIn;
    const auto handle =
        client.RequestToken(server.Username().c_str(), server.Password().c_str(), signIn.Success(), signIn.Failure());
    if (!wait(signIn) || signIn.successes != 1)
        return ::testing::AssertionFailure() << "no sign-in: " << signIn.ErrorText();
    client.StoreTokens(signIn.answer);
    return ::testing::AssertionSuccess();
}

class StandInBackEnd {
public:
    StandInBackEnd() : manager(new tm::CurlManager()) { kit.dependencies.networkManager = manager; }
    StandInBackEnd(const StandInBackEnd&) = delete;
    StandInBackEnd& operator=(const StandInBackEnd&) = delete;

    // Starts the server, makes the service pointed at it and signs in.
    ::testing::AssertionResult Start() {
        const ::testing::AssertionResult started = StartStandIn(server, cache, channelCount);
        if (!started) return started;
        service = kit.Create();
        return SignInToStandIn(*server, *service, [this](const RequestOutcome& outcome) { return Wait(outcome); });
    }

    // Main-loop turns until the condition holds, the virtual clock moving
    // 100 ms a step while no transfer is under way (RunClockUntil), so that
    // resends run; false once that clock moved `limitMs`.
    bool RunUntil(const std::function<bool()>& done, uint32_t limitMs = 120000) {
        return RunClockUntil(*manager, kit.time, done, limitMs, 100);
    }
    // The same until the request has answered.
    bool Wait(const RequestOutcome& outcome) {
        return RunUntil([&outcome] { return outcome.Calls() > 0; });
    }

    // Channels the stand-in lists; 0 keeps the catalogue's own. Set before Start.
    int channelCount = 0;
    ScratchFolder cache;
    std::unique_ptr<standin::StandInServer> server;
    HaldenServiceKit kit;
    tm::shared_ptr<tm::CurlManager> manager;
    tm::shared_ptr<orb::HaldenService> service;
};

}  // namespace mirel
