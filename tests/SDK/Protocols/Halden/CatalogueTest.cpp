/*
 * Checks the exact requests the service forms for catalogue, favourites, device and stream
 * operations: method, address and arguments. A recording network manager takes each request, and
 * the fixture's Sent reduces it to three strings that are compared with the expected ones. The
 * fixture first gives the service a server, an access token and a device token, because the
 * expected addresses and arguments contain them. The arguments common to every request are
 * stripped, so the tables show only what an operation adds itself.
 */
#include "Periphery/DeviceInfo.h"
#include "Periphery/Url.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/RequestOutcome.h"
#include "Video/StreamInfo.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Handle = tm::shared_ptr<orb::HaldenRequestHandle>;

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The pairs of a query or form body without the four common arguments every
// request carries, in their order.
std::string OwnArguments(const std::string& pairs) {
    // Rebuilds the list from the pairs that are kept, leaving their order and escaping alone:
    // "client_id=a&name=b" becomes "name=b".
    std::string own;
    size_t begin = 0;
    while (begin <= pairs.size() && !pairs.empty()) {
        size_t end = pairs.find('&', begin);
        if (end == std::string::npos) end = pairs.size();
        const std::string pair = pairs.substr(begin, end - begin);
        // A pair without '=' counts as a name as a whole, since substr then runs to its end.
        const std::string name = pair.substr(0, pair.find('='));
        if (name != "client_id" && name != "client_version" && name != "locale" && name != "timezone")
            own += (own.empty() ? "" : "&") + pair;
        // After the last pair, end is the size and begin becomes size plus one, which ends the
        // loop.
        begin = end + 1;
    }
    return own;
}

// Fixture with a service that is already signed in and has a device token, so a test can send a
// request at once.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Written before Create, so the service already finds its server when it starts; the
        // expected addresses begin with it.
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = kit.Create();
        service->SetAccessToken("tok");
        // The device token arrives as a server's JSON answer would bring it. It comes back as
        // device_token=dev in the link-device and stream requests.
        service->StoreDeviceToken(JsonAnswer(R"({"data":{"device_token":"dev"}})"));
    }

    // The one request `send` started, as {method, address without query, own arguments}.
    std::vector<std::string> Sent(const std::function<Handle()>& send) {
        // Drops what earlier calls recorded, so the count below covers this operation alone.
        kit.network->sent.clear();
        const Handle handle = send();
        EXPECT_TRUE(handle);
        EXPECT_EQ(kit.network->sent.size(), 1u);
        // Returns before the first element is touched. An empty vector equals no expected row, and
        // the tests that index the result assert its size first.
        if (kit.network->sent.size() != 1u) return {};
        const RecordingNetworkManager::Sent& sent = kit.network->sent[0];
        const size_t query = sent.url.find('?');
        const std::string address = sent.url.substr(0, query);
        // The arguments come from the query when the address has one and otherwise from the body,
        // so GET, DELETE and POST can share one form of expectation.
        const std::string pairs = query == std::string::npos ? sent.body : sent.url.substr(query + 1);
        if (query != std::string::npos) {
            EXPECT_EQ(sent.body, "") << sent.url;
        }
        return {sent.method, address, OwnArguments(pairs)};
    }

    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
    RequestOutcome outcome;
};

// Each row pairs an operation with the three strings it must produce. Several rows put '/', '?',
// '&' or ".." into ids and kinds to show that they are escaped and stay inside one path segment.
TEST_F(CatalogueTest, EachOperationFormsItsRequest) {
    orb::HaldenService& s = *service;
    // Makes a callback when the row is run, not when the table is built. The rows capture these
    // lambdas by reference, so they must be run inside this test.
    const auto ok = [this] { return outcome.Success(); };
    const auto fail = [this] { return outcome.Failure(); };
    const struct {
        const char* name;
        std::function<Handle()> send;
        // In the order Sent returns them: method, address, own arguments. The arguments are sorted
        // by name; their values are percent-escaped, a comma becoming %2C, while the brackets in
        // names such as page[limit] stay as they are.
        std::vector<std::string> expected;
    } rows[] = {
        {"networks", [&] { return s.RequestNetworks(ok(), fail()); },
         {"GET", "https://api.test/v1/networks.json", ""}},
        {"create user", [&] { return s.RequestCreateUser("Kid one", ok(), fail()); },
         {"POST", "https://api.test/v1/account/users.json", "access_token=tok&name=Kid%20one"}},
        {"blackouts", [&] { return s.RequestBlackouts(200, ok(), fail()); },
         {"GET", "https://api.test/v1/blackouts.json",
          "access_token=tok&expand[blackout]=channel&page[limit]=100&page[offset]=200"}},
        // The back end's path begins with '/': two slashes after the server.
        {"link device", [&] { return s.RequestLinkDevice(ok(), fail()); },
         {"POST", "https://api.test//v1/user/devices", "access_token=tok&device_token=dev&name=stb"}},
        {"client config", [&] { return s.RequestClientConfig("stb", ok(), fail()); },
         {"GET", "https://api.test/v1/client_configs/stb", ""}},
        {"channels", [&] { return s.RequestChannels("relevance", 100, ok(), fail()); },
         {"GET", "https://api.test/v1/channels.json",
          "access_token=tok&expand[channel]=images%2Cgenres%2Clive_preview%2Ciptv_live_preview%2Clanguage%2C"
          "catchup_availability%2Clive_stream%2Cratings%2Ccertification_ratings&page[limit]=100&page[offset]=100&"
          "sort=relevance"}},
        {"favourites", [&] { return s.RequestFavorites("movies", 0, ok(), fail()); },
         {"GET", "https://api.test/v1/favorites/movies",
          "access_token=tok&expand[favorite]=resource&page[limit]=100&page[offset]=0"}},
        {"add favourite", [&] { return s.AddFavorite("channels", "42", ok(), fail()); },
         {"POST", "https://api.test/v1/favorites/channels/42", "access_token=tok"}},
        // A DELETE carries its arguments in the query.
        {"remove favourite", [&] { return s.RemoveFavorite("radio_stations", "7", ok(), fail()); },
         {"DELETE", "https://api.test/v1/favorites/radio_stations/7", "access_token=tok"}},
        // Ids and kinds cannot reach another resource.
        {"escaped favourite", [&] { return s.AddFavorite("movies/../x", "a/b c?d", ok(), fail()); },
         {"POST", "https://api.test/v1/favorites/movies%2F..%2Fx/a%2Fb%20c%3Fd", "access_token=tok"}},
        {"escaped kind", [&] { return s.RequestFavorites("a&b", 0, ok(), fail()); },
         {"GET", "https://api.test/v1/favorites/a%26b",
          "access_token=tok&expand[favorite]=resource&page[limit]=100&page[offset]=0"}},
        {"escaped client config", [&] { return s.RequestClientConfig("../oauth/token", ok(), fail()); },
         {"GET", "https://api.test/v1/client_configs/..%2Foauth%2Ftoken", ""}},
    };
    for (const auto& row : rows) EXPECT_EQ(Sent(row.send), row.expected) << row.name;
    // Forming a request must not report an outcome, so neither callback may have run.
    EXPECT_EQ(outcome.Calls(), 0);
}

TEST_F(CatalogueTest, ChannelsAddToTheCallersArguments) {
    tm::RequestArguments arguments;
    arguments[tm::CStringA("filter")] = {"hd"};
    // Clashes on purpose with the sort order passed as a parameter, which has to win: the request
    // carries sort=name and no trace of "old".
    arguments[tm::CStringA("sort")] = {"old"};
    const std::vector<std::string> sent =
        Sent([&] { return service->RequestChannels(arguments, "name", 0, outcome.Success(), outcome.Failure()); });
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[2].find("access_token=tok&expand[channel]="), std::string::npos) << sent[2];
    // The caller's argument takes its place by name, between expand[channel] and the page
    // arguments, hence an '&' on both sides.
    EXPECT_NE(sent[2].find("&filter=hd&"), std::string::npos) << sent[2];
    EXPECT_NE(sent[2].find("&sort=name"), std::string::npos) << sent[2];
    EXPECT_EQ(sent[2].find("old"), std::string::npos) << sent[2];
}

// A fixed adapter makes the device id predictable on whatever machine runs the test.
std::vector<tm::NetworkAdapter> OneAdapter() { return {{"eth0", false, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}}; }

TEST_F(CatalogueTest, RegistrationIntroducesTheDeviceWithoutToken) {
    tm::SetAdapterListerOverride(&OneAdapter);
    const auto send = [&] { return service->RegisterDevice(outcome.Success(), outcome.Failure()); };
    const std::vector<std::string> first = Sent(send);
    const std::vector<std::string> second = Sent(send);
    // Put back right after the two requests and before the first assertion that can end the test,
    // so a failure cannot leave the fake adapter in place for later tests.
    tm::SetAdapterListerOverride(nullptr);

    const tm::CStringA version = tm::GetOSVersion();
    int major = -1, minor = -1, build = -1;
    // The version is read from the running system, so only its form of three dotted numbers can be
    // demanded.
    ASSERT_EQ(std::sscanf(version.Ptr(), "%d.%d.%d", &major, &minor, &build), 3) << Str(version);
    // The device id is the adapter address in lower case with the two hex digits of each byte
    // swapped: 0x1A gives a1 and 0x5E gives e5. Model, version and push token come from the same
    // calls the machine answers at run time. No access_token appears, although SetUp stored one.
    const std::string expected = "device_id=00a1b2c3d4e5&market=orbtv&model=" + Str(tm::Escape(tm::GetModelName())) +
                                 "&os_name=windows&os_version=" + Str(version) +
                                 "&push_token=" + Str(tm::GetDeviceId()) + "&remote_supported=true&type=stb";
    EXPECT_EQ(first, (std::vector<std::string>{"POST", "https://api.test/v1/devices", expected}));
    // The same push token for every registration of the run.
    EXPECT_EQ(second, first);
}

// ---- The stream request's address ----

struct StreamRow {
    const char* name;
    int32_t multicast;  // the settings' multicast-supported value
    const char* type;
    int32_t allowMulticast;
    const char* protocol;
    const char* drm;
    const char* connection;
    const char* expectedProtocol;
    const char* expectedDrm;
    const char* expectedConnection;  // null: not sent
};

// Multicast needs all three conditions: the setting is 1, the type is channels and the record
// allows it. It then replaces even the record's own protocol, as dash becomes multicast in the
// third row. Otherwise the record's protocol is used, or hls when that is empty; an empty drm
// becomes verimatrix.
TEST_F(CatalogueTest, StreamAddressFollowsTheNetworkAndTheRecord) {
    const StreamRow rows[] = {
        {"defaults", 0, "channels", 1, "", "", "", "hls", "verimatrix", nullptr},
        {"own protocol and drm", 0, "channels", 1, "dash", "widevine", "wifi", "dash", "widevine", "wifi"},
        {"multicast channel", 1, "channels", 1, "dash", "", "ethernet", "multicast", "verimatrix", "ethernet"},
        {"multicast not allowed", 1, "channels", 0, "dash", "", "", "dash", "verimatrix", nullptr},
        {"movies never multicast", 1, "movies", 1, "", "", "unknown", "hls", "verimatrix", nullptr},
        {"no multicast network", 0, "channels", 1, "", "", "unknown", "hls", "verimatrix", nullptr},
        {"multicast not known yet", -1, "channels", 1, "", "", "", "hls", "verimatrix", nullptr},
    };
    for (const StreamRow& row : rows) {
        service->GetSettings().SetMulticastSupported(row.multicast);
        service->SetAccessToken("tok");
        // A new record for each row, so nothing carries over from the one before.
        tm::StreamInfo info;
        info.type = row.type;
        info.id = "42";
        info.screenWidth = 1920;
        info.screenHeight = 1080;
        info.allowMulticast = row.allowMulticast;
        info.protocol = row.protocol;
        info.drm = row.drm;
        info.connectionType = row.connection;
        std::string expected = std::string("access_token=tok&audio_codec=mp4a");
        // Added in the middle because arguments are sorted by name and this one falls between
        // audio_codec and device_token. An empty or "unknown" connection type is left out
        // altogether.
        if (row.expectedConnection) expected += std::string("&device_connection_type=") + row.expectedConnection;
        expected += std::string("&device_token=dev&drm=") + row.expectedDrm + "&profile=3&protocol=" +
                    row.expectedProtocol + "&screen_height=1080&screen_width=1920&video_codec=h264";
        EXPECT_EQ(Sent([&] { return service->RequestStreamUrl(info, outcome.Success(), outcome.Failure()); }),
                  (std::vector<std::string>{"GET", std::string("https://api.test/v1/") + row.type + "/42/stream.json",
                                            expected}))
            << row.name;
    }

    tm::StreamInfo escaped;
    escaped.type = "channels/x";
    escaped.id = "4?2";
    const std::vector<std::string> sent =
        Sent([&] { return service->RequestStreamUrl(escaped, outcome.Success(), outcome.Failure()); });
    ASSERT_EQ(sent.size(), 3u);
    // The '/' in the type and the '?' in the id become %2F and %3F. Sent cuts the address at the
    // first plain '?', so an unescaped id would have ended it early.
    EXPECT_EQ(sent[1], "https://api.test/v1/channels%2Fx/4%3F2/stream.json");
}

}  // namespace
}  // namespace mirel
