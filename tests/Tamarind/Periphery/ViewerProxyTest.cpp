// The viewer's http proxy: out of the environment, back for child processes,
// and handed to libcurl for the client's own http requests, where no_proxy
// still decides.

#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/ViewerProxy.h"
#include "TestSupport/LoopbackProxy.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// Copies the entries out of the null-terminated array, so the strings outlive the
// ChildEnvironment, which is a temporary at the calls below.
std::vector<std::string> Entries(const tm::ChildEnvironment& environment) {
    std::vector<std::string> entries;
    for (char* const* entry = environment.Get(); *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

// A match at position 0 is a prefix match: "http_proxy=" counts the variable whatever its value, a
// longer prefix narrows it to values that begin that way.
size_t Count(const std::vector<std::string>& entries, const std::string& prefix) {
    return size_t(std::count_if(entries.begin(), entries.end(),
                                [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; }));
}

TEST(ViewerProxyTest, TheVariableLeavesTheEnvironmentAndComesBackForChildren) {
    ::setenv("MIREL_PROBE", "1", 1);
    ::setenv("http_proxy", "http://proxy.example:3128", 1);
    tm::TakeHttpProxyFromEnvironment();
    EXPECT_EQ(std::getenv("http_proxy"), nullptr);
    EXPECT_EQ(tm::GetViewerHttpProxy(), "http://proxy.example:3128");
    {
        const std::vector<std::string> entries = Entries(tm::ChildEnvironment());
        // The two counts belong together: the first rules out a duplicate, the second shows that
        // the one entry carries the taken value.
        EXPECT_EQ(Count(entries, "http_proxy="), 1u);
        EXPECT_EQ(Count(entries, "http_proxy=http://proxy.example:3128"), 1u);
        EXPECT_EQ(Count(entries, "MIREL_PROBE=1"), 1u);
    }
    // An empty one named no proxy: it stays so for children, and libcurl gets none.
    ::setenv("http_proxy", "", 1);
    tm::TakeHttpProxyFromEnvironment();
    EXPECT_EQ(std::getenv("http_proxy"), nullptr);
    EXPECT_EQ(tm::GetViewerHttpProxy(), "");
    EXPECT_EQ(Count(Entries(tm::ChildEnvironment()), "http_proxy="), 1u);
    tm::SetViewerHttpProxy("");
    // Setting an empty proxy differs from taking an empty one: children now get no entry at all.
    EXPECT_EQ(Count(Entries(tm::ChildEnvironment()), "http_proxy"), 0u);
    ::unsetenv("MIREL_PROBE");
}

// Keeps the outcome of one request. Both callbacks set done, so a wait on it ends on failure too;
// code stays 0 on success.
class Request : public tm::NetworkRequest {
public:
    using NetworkRequest::NetworkRequest;
    void Finished() override { done = true; }
    void FinishedWithError(const tm::ErrorReason& reason) override {
        done = true;
        code = reason.code;
    }
    bool done = false;
    int32_t code = 0;
};

TEST(ViewerProxyTest, TheClientsHttpRequestsTakeTheKeptProxyAndNoProxyStillDecides) {
    LoopbackServer server;  // sets no_proxy to 127.0.0.1
    LoopbackProxy proxy;
    tm::SetViewerHttpProxy(proxy.Url());
    tm::shared_ptr<tm::CurlManager> manager(new tm::CurlManager());
    tm::HttpOptions options;
    const auto run = [&](const std::string& url) {
        tm::shared_ptr<Request> request(
            new Request(manager.get(), tm::CStringA(url.c_str()), options.GetOptionsForGet(), 0));
        manager->AddRequest(request);
        // If the pump gives up, code is still 0 and looks like success, so this check is what
        // tells the two apart.
        EXPECT_TRUE(PumpUntil(*manager, [&] { return request->done; })) << url;
        return request->code;
    };
    EXPECT_EQ(run(server.Url("/hello")), 0);
    EXPECT_EQ(proxy.Seen(), std::vector<std::string>());
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    EXPECT_EQ(run(server.Url("/hello")), 0);
    EXPECT_EQ(proxy.Seen(), (std::vector<std::string>{server.Url("/hello")}));
    // https is libcurl's own matter: "https_proxy" names none here.
    EXPECT_EQ(run(server.TlsFailureUrl("/hello")), -35);
    // The -35 above is libcurl's SSL connect error 35, negated; a count still at 1 shows that the
    // https request went past the proxy.
    EXPECT_EQ(proxy.Seen().size(), 1u);
    manager.reset();
    // The kept proxy and the environment outlast this test, so the proxy is cleared and the
    // exemption removed above is restored.
    tm::SetViewerHttpProxy("");
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
}

}  // namespace
}  // namespace mirel
