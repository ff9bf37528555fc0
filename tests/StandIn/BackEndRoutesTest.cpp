// The back-end routes of the stand-in, their normal and their error answers.

#include "StandInTestKit.h"

#include <filesystem>
#include <set>
#include <sodium.h>

namespace mirel::standin {
namespace {

class BackEndRoutesTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        StartServer();
    }

    // Takes the form by value and returns it extended, so the caller's list is untouched. The flag
    // chooses between the IPTV and the internet client, whose credentials are not interchangeable:
    // the external_uid grant refuses the internet one.
    Args Client(bool iptv, Args args) {
        args.emplace_back("client_id", server->ClientId(iptv));
        args.emplace_back("client_secret", server->ClientSecret(iptv));
        return args;
    }
};

TEST_F(BackEndRoutesTest, GrantsAndTheirRefusals) {
    const Answer signedIn = Post("/oauth/token", PasswordGrant());
    ASSERT_EQ(signedIn.status, 200);
    const std::string access = signedIn.json["access_token"], refresh = signedIn.json["refresh_token"];
    EXPECT_EQ(access.size(), 40u);
    EXPECT_NE(access, refresh);

    // Each row is one grant request with its expected status. The name only labels a failure, and
    // the code stays empty in the rows that expect 200 because it is not read there.
    const struct {
        const char* name;
        Args form;
        int status;
        const char* code;
    } rows[] = {
        {"wrong password",
         {{"grant_type", "password"}, {"username", server->Username()}, {"password", "nope"},
          {"client_id", server->ClientId(false)}},
         401, "invalid_credentials"},
        {"unknown account",
         {{"grant_type", "password"}, {"username", "nobody@mirel.test"}, {"password", server->Password()},
          {"client_id", server->ClientId(false)}},
         401, "unknown_user"},
        {"unknown client",
         {{"grant_type", "password"}, {"username", server->Username()}, {"password", server->Password()},
          {"client_id", "someone"}},
         401, "invalid_client"},
        {"refresh", Client(false, {{"grant_type", "refresh_token"}, {"refresh_token", refresh}}), 200, ""},
        {"refresh without the secret",
         {{"grant_type", "refresh_token"}, {"refresh_token", refresh}, {"client_id", server->ClientId(false)}}, 401,
         "invalid_client"},
        {"unknown refresh token", Client(false, {{"grant_type", "refresh_token"}, {"refresh_token", "x"}}), 400,
         "invalid_grant"},
        {"external uid outside the IPTV network",
         Client(true, {{"grant_type", "assertion"}, {"assertion_type", "external_uid"}}), 403,
         "iptv_network_required"},
        {"external uid with the internet client",
         Client(false, {{"grant_type", "assertion"}, {"assertion_type", "external_uid"}}), 401, "invalid_client"},
        {"same account",
         Client(false, {{"grant_type", "assertion"}, {"assertion_type", "same_account"}, {"assertion", access},
                        {"user_id", "u2"}}),
         200, ""},
        {"same account, stranger",
         Client(false, {{"grant_type", "assertion"}, {"assertion_type", "same_account"}, {"assertion", access},
                        {"user_id", "u9"}}),
         404, "not_found"},
        {"same account, bad assertion",
         Client(false, {{"grant_type", "assertion"}, {"assertion_type", "same_account"}, {"assertion", "x"},
                        {"user_id", "u2"}}),
         401, "invalid_access_token"},
        {"unknown grant", {{"grant_type", "magic"}}, 400, "invalid_parameters"},
    };
    // The rows run in order against one server and share the tokens of the first sign-in. The
    // "same account" row comes after a successful refresh and still passes with the old access
    // token, so a refresh must not revoke it.
    for (const auto& row : rows) {
        const Answer answer = Post("/oauth/token", row.form);
        EXPECT_EQ(answer.status, row.status) << row.name;
        if (row.status == 200) {
            EXPECT_FALSE(answer.json.value("access_token", "").empty()) << row.name;
        } else {
            EXPECT_EQ(answer.ErrorCode(), row.code) << row.name;
            // The error body repeats the HTTP status in its meta part and carries a title beside
            // the code; all three are checked for each refusal.
            EXPECT_EQ(answer.json["meta"]["status"], row.status) << row.name;
            EXPECT_FALSE(answer.json["errors"][0].value("title", "").empty()) << row.name;
        }
    }

    // The same request got 403 in the table above; only the network switch differs, so the refusal
    // there came from the network and not from the credentials.
    server->SetIptvNetwork(true);
    EXPECT_EQ(Post("/oauth/token", Client(true, {{"grant_type", "assertion"}, {"assertion_type", "external_uid"}}))
                  .status,
              200);
    // The same-account token belongs to the other user.
    const Answer kid = Post("/oauth/token", Client(false, {{"grant_type", "assertion"},
                                                           {"assertion_type", "same_account"},
                                                           {"assertion", access},
                                                           {"user_id", "u2"}}));
    EXPECT_EQ(kid.json["user_id"], "u2");
}

TEST_F(BackEndRoutesTest, ExpiredTokenFailsUntilTheRefreshGrant) {
    const Answer signedIn = Post("/oauth/token", PasswordGrant());
    const std::string access = signedIn.json["access_token"], refresh = signedIn.json["refresh_token"];
    EXPECT_EQ(Get("/v1/channels.json", {{"access_token", access}}).status, 200);

    // Expiry hits the access token only: the refresh grant below still accepts the refresh token
    // from the same sign-in.
    server->ExpireTokens();
    const Answer expired = Get("/v1/channels.json", {{"access_token", access}});
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.ErrorCode(), "invalid_access_token");
    // A missing token and a stale one share status 401 but differ in code, which lets a client
    // tell "sign in" from "refresh".
    const Answer anonymous = Get("/v1/channels.json");
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(anonymous.ErrorCode(), "user_authentication_required");

    const Answer refreshed =
        Post("/oauth/token", Client(false, {{"grant_type", "refresh_token"}, {"refresh_token", refresh}}));
    ASSERT_EQ(refreshed.status, 200);
    // The refresh grant hands back the same refresh token instead of a new one, so a client may
    // keep the one it stored.
    EXPECT_EQ(refreshed.json["refresh_token"], refresh);
    EXPECT_EQ(Get("/v1/channels.json", {{"access_token", refreshed.json["access_token"]}}).status, 200);
}

TEST_F(BackEndRoutesTest, NetworkModeChangesTheNetworkAnswer) {
    const Answer internet = Get("/v1/networks.json");
    EXPECT_EQ(internet.json["data"]["iptv_supported"], 0);
    EXPECT_EQ(internet.json["data"]["region_uid"], "region-web");
    EXPECT_EQ(internet.json["data"]["ip"], "127.0.0.1");
    // The switch works on the running server, and the next answer already shows it; the flag is a
    // number, 0 or 1, and not a boolean.
    server->SetIptvNetwork(true);
    const Answer iptv = Get("/v1/networks.json");
    EXPECT_EQ(iptv.json["data"]["iptv_supported"], 1);
    EXPECT_EQ(iptv.json["data"]["region_uid"], "region-iptv-1");
}

TEST_F(BackEndRoutesTest, StreamNeedsARegisteredAndLinkedDevice) {
    const std::string token = SignIn();
    // Only the device token varies between calls, so each change in the answer comes from the
    // state of the device: none gives 401, registered but not linked 403, linked 200.
    const auto stream = [&](const std::string& device) {
        return Get("/v1/channels/102/stream.json", {{"access_token", token},
                                                    {"protocol", "hls"},
                                                    {"device_token", device}});
    };
    Answer answer = stream("");
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.ErrorCode(), "device_authentication_required");

    // The device_id is what is missing here; without it there is nothing to register the device
    // under.
    const Answer missing = Post("/v1/devices", {{"type", "stb"}});
    EXPECT_EQ(missing.status, 400);
    const Answer registered = Post("/v1/devices", {{"device_id", "0a1b2c"}, {"type", "stb"}, {"market", "orbtv"}});
    ASSERT_EQ(registered.status, 200);
    const std::string device = registered.json["data"]["device_token"];
    // Registering the same adapter again gives the same token.
    EXPECT_EQ(Post("/v1/devices", {{"device_id", "0a1b2c"}, {"type", "stb"}}).json["data"]["device_token"], device);

    answer = stream(device);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.ErrorCode(), "device_not_linked");

    // The doubled slash at the start is deliberate in these calls: the route has to answer to that
    // spelling as well.
    EXPECT_EQ(Post("//v1/user/devices", {{"name", "stb"}, {"device_token", device}}).status, 401);  // no token
    // With a valid user but an unknown device token the link fails with the device error, not the
    // user error.
    EXPECT_EQ(Post("//v1/user/devices", {{"access_token", token}, {"device_token", "x"}}).ErrorCode(),
              "device_authentication_required");
    const Answer linked = Post("//v1/user/devices", {{"access_token", token}, {"name", "stb"}, {"device_token", device}});
    ASSERT_EQ(linked.status, 200);
    EXPECT_EQ(linked.json["data"]["linked"], true);

    answer = stream(device);
    ASSERT_EQ(answer.status, 200);
    // A reference into answer, so answer must not be assigned again while data is in use; the
    // later requests go into objects of their own.
    const Json& data = answer.json["data"];
    EXPECT_EQ(data["url"], server->BaseUrl() + "/media/stream/index.m3u8");
    EXPECT_EQ(data["protocol"], "hls");
    EXPECT_EQ(data["ads"]["enabled"], 1);
    EXPECT_EQ(data["ads"]["pre_roll_count"], 1);
    EXPECT_TRUE(data["ads"]["url_template"].get<std::string>().starts_with(server->BaseUrl() + "/ads/inline{?"));

    // Films are served as one mp4 file, while the channel above got a playlist address; the choice
    // does not depend on a protocol argument, which is left out here.
    const Answer movie = Get("/v1/movies/m1/stream.json", {{"access_token", token}, {"device_token", device}});
    EXPECT_EQ(movie.json["data"]["url"], server->BaseUrl() + "/media/test-pattern.mp4");
    // The film that names a clip of its own ("_clip") plays that one.
    const Answer longFilm = Get("/v1/movies/m3/stream.json", {{"access_token", token}, {"device_token", device}});
    EXPECT_EQ(longFilm.json["data"]["url"], server->BaseUrl() + "/media/long-pattern.mp4");
    EXPECT_EQ(Get("/v1/channels/999/stream.json", {{"access_token", token}, {"device_token", device}}).status, 404);

    // The file_url fault answers once with the clip's path on the stand-in's own disk.
    Fault local;
    // The pattern has no leading slash, and its star covers the rest of the path, here
    // "102/stream.json".
    local.path = "v1/channels/*";
    local.kind = FaultKind::FileAddress;
    server->AddFault(local);
    EXPECT_EQ(stream(device).json["data"]["url"],
              "file://" + cache.Root() + "/test-pattern.mp4");
    // The second request shows that the fault is spent after one answer and the normal address is
    // back.
    EXPECT_EQ(stream(device).json["data"]["url"], server->BaseUrl() + "/media/stream/index.m3u8");
    // The file_redirect fault names a stand-in address that redirects to that file.
    local.kind = FaultKind::FileRedirect;
    // The same Fault object is reused with another kind; the path pattern set above still applies.
    server->AddFault(local);
    EXPECT_EQ(stream(device).json["data"]["url"], server->BaseUrl() + "/media/file-redirect");
    // The 302 is visible because the test client does not follow it; the file address appears only
    // in the Location header.
    const Answer redirect = Get("/media/file-redirect");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.location, "file://" + cache.Root() + "/test-pattern.mp4");

    // Forgetting drops the registration itself and not just the link, so the code is that of an
    // unknown device and not "device_not_linked".
    server->ForgetDevices();
    EXPECT_EQ(stream(device).ErrorCode(), "device_authentication_required");
}

// The live text is the data folder's file as it stands at each request; the film
// that names it carries its address.
TEST_F(BackEndRoutesTest, LiveTextIsServedFromItsDataFile) {
    // A folder of its own lets the test write the live text without touching the shared data. Only
    // the catalogue and the pages are copied, so the text file does not exist at first.
    ScratchFolder data;
    std::filesystem::copy_file(std::string(MIREL_STANDIN_DATA) + "/catalogue.json", data.Path("catalogue.json"));
    std::filesystem::copy(std::string(MIREL_STANDIN_DATA) + "/pages", data.Path("pages"));
    StartServer({.dataDir = data.Root()});
    // A missing file is a 404, which keeps it apart from a file that exists but is empty.
    EXPECT_EQ(Get("/live/text.txt").status, 404);
    data.Write("live_text.txt", "First line\r\n");
    Answer answer = Get("/live/text.txt");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
    // The line ending \r\n comes back unchanged, so the body is the file's bytes without any
    // conversion.
    EXPECT_EQ(answer.body, "First line\r\n");
    // Written while the server runs: a copy kept from the first request would fail the next check.
    data.Write("live_text.txt", "Second");
    EXPECT_EQ(Get("/live/text.txt").body, "Second");

    const std::string token = SignIn();
    const Answer movies = Get("/v1/movies.json", {{"access_token", token}});
    EXPECT_EQ(movies.json["data"][0]["notice"]["url"], server->BaseUrl() + "/live/text.txt");
}

TEST_F(BackEndRoutesTest, TwoHundredFiftyChannelsPageByHundreds) {
    StartServer({.channelCount = 250});
    const std::string token = SignIn();
    // A set drops duplicates, so 250 ids at the end prove that the three pages neither overlap nor
    // leave a gap.
    std::set<std::string> ids;
    for (const int offset : {0, 100, 200}) {
        const Answer page = Get("/v1/channels.json", {{"access_token", token},
                                                      {"page[offset]", std::to_string(offset)},
                                                      {"page[limit]", "100"},
                                                      {"sort", "relevance"}});
        ASSERT_EQ(page.status, 200);
        const Json& pagination = page.json["meta"]["pagination"];
        EXPECT_EQ(pagination["offset"], offset);
        // The count is the number of entries on this page and not the limit asked for: the last
        // page has 250 - 200 = 50.
        EXPECT_EQ(pagination["count"], offset == 200 ? 50 : 100);
        EXPECT_EQ(pagination["total"], 250);
        for (const Json& channel : page.json["data"]) ids.insert(channel["id"].get<std::string>());
        // Positions start at 1 while offsets start at 0, so the pages begin with 1, 101 and 201.
        EXPECT_EQ(page.json["data"][0]["position"], offset + 1);
    }
    EXPECT_EQ(ids.size(), 250u);
    EXPECT_EQ(server->ChannelIds().size(), 250u);
    // A copy keeps its model's pictures and answers in the model's shape.
    const Answer last = Get("/v1/channels.json", {{"access_token", token}, {"page[offset]", "249"}});
    const Json& copy = last.json["data"][0];
    EXPECT_EQ(copy["id"], "g250");
    EXPECT_EQ(copy["name"], "Night Owl 250");  // 249 % 12: the tenth channel
    // The logo is that of channel 110, the model of this copy, although the copy's own id is g250.
    // The braces stay in the address for the client to fill in.
    EXPECT_EQ(copy["images"][0]["url_template"],
              server->BaseUrl() + "/media/logos/110.png?width={width}&height={height}&crop={crop}");

    for (const Args& bad : {Args{{"page[offset]", "-1"}}, Args{{"page[limit]", "0"}}, Args{{"page[limit]", "x"}}}) {
        // Copied because the loop variable is const and the token has to be added; the original
        // still names the bad argument in the failure message.
        Args args = bad;
        args.emplace_back("access_token", token);
        const Answer answer = Get("/v1/channels.json", args);
        EXPECT_EQ(answer.status, 400) << bad[0].first << "=" << bad[0].second;
        EXPECT_EQ(answer.ErrorCode(), "invalid_parameters");
    }
}

TEST_F(BackEndRoutesTest, CatalogueChannelsCarryWhatTheClientReads) {
    const Answer page = Get("/v1/channels.json", {{"access_token", SignIn()}});
    // Without a channelCount option the list is the 12 channels of the catalogue itself.
    ASSERT_EQ(page.json["data"].size(), 12u);
    int paid = 0, adult = 0;
    for (const Json& channel : page.json["data"]) {
        for (const char* key : {"id", "slug", "name", "description", "distribution"})
            EXPECT_TRUE(channel[key].is_string()) << key;
        EXPECT_TRUE(channel["position"].is_number_integer());
        EXPECT_TRUE(channel["free"].is_number_integer());
        EXPECT_EQ(channel["images"][0]["type"], "logo");
        EXPECT_EQ(channel["images"][1]["type"], "preview");
        EXPECT_TRUE(channel.contains("live_preview"));
        for (const auto& [key, value] : channel.items()) EXPECT_FALSE(key.starts_with('_')) << key;
        // A comparison adds 1 or 0, so the sums count the matching channels.
        paid += channel["distribution"] == "paid";
        adult += channel["certification_ratings"]["system.MPAA"]["may_be_inappropriate"] == 1;
    }
    // The single paid channel is also why the subscribed product lists 11 of the 12 channels in
    // the profile test.
    EXPECT_EQ(paid, 1);
    EXPECT_EQ(adult, 1);
}

TEST_F(BackEndRoutesTest, BlackoutsOfTodayArePaged) {
    // Blackout dates are built from the current day, so the clock is fixed to make the expected
    // times constant.
    StartServer({.clock = [] { return int64_t(1714564800); }});  // 2024-05-01 12:00 UTC
    const Answer page = Get("/v1/blackouts.json", {{"access_token", SignIn()},
                                                   {"page[offset]", "0"},
                                                   {"page[limit]", "2"},
                                                   {"expand[blackout]", "channel"}});
    ASSERT_EQ(page.status, 200);
    // The count is what this page holds and the total is the whole list, so a client can see that
    // one more entry remains.
    EXPECT_EQ(page.json["meta"]["pagination"], (Json{{"offset", 0}, {"count", 2}, {"total", 3}}));
    const Json& first = page.json["data"][0];
    EXPECT_EQ(first["channel"]["id"], "104");
    EXPECT_EQ(first["start_at"], "2024-05-01T18:00:00Z");
    EXPECT_EQ(first["end_at"], "2024-05-01T20:00:00Z");
    EXPECT_EQ(first["live_available"], false);
    // A span past midnight ends the next day.
    const Answer rest = Get("/v1/blackouts.json", {{"access_token", SignIn()}, {"page[offset]", "2"}});
    EXPECT_EQ(rest.json["data"][0]["end_at"], "2024-05-02T01:00:00Z");
}

TEST_F(BackEndRoutesTest, FavoritesListAddAndRemovePerUser) {
    const std::string token = SignIn();
    // Collects the ids of one kind in the order the server lists them, and checks on the way that
    // the total equals the number of entries. The expand argument asks for the resource that the
    // ids are read from.
    const auto ids = [&](const std::string& kind) {
        std::vector<std::string> out;
        const Answer list = Get("/v1/favorites/" + kind, {{"access_token", token}, {"expand[favorite]", "resource"}});
        EXPECT_EQ(list.json["meta"]["pagination"]["total"], list.json["data"].size());
        for (const Json& item : list.json["data"]) out.push_back(item["resource"]["id"]);
        return out;
    };
    EXPECT_EQ(ids("channels"), (std::vector<std::string>{"101", "104"}));
    EXPECT_EQ(Post("/v1/favorites/channels/107", {{"access_token", token}}).status, 201);
    const Answer duplicate = Post("/v1/favorites/channels/107", {{"access_token", token}});
    EXPECT_EQ(duplicate.status, 409);  // once in the list
    EXPECT_EQ(duplicate.ErrorCode(), "already_favorite");
    EXPECT_EQ(Delete("/v1/favorites/channels/101", {{"access_token", token}}).status, 200);
    // Order matters in this comparison: the removed 101 is gone from the front, and the added 107
    // stands at the end.
    EXPECT_EQ(ids("channels"), (std::vector<std::string>{"104", "107"}));
    EXPECT_EQ(ids("movies"), (std::vector<std::string>{"m2"}));
    // A known kind without favourites gives an empty list, while the unknown kind "books" below
    // gives 404.
    EXPECT_TRUE(ids("radio_stations").empty());

    EXPECT_EQ(Post("/v1/favorites/channels/999", {{"access_token", token}}).status, 404);
    // Channel 101 was removed above, so removing it a second time finds nothing; unlike a repeated
    // add, which is a 409, this is a 404.
    EXPECT_EQ(Delete("/v1/favorites/channels/101", {{"access_token", token}}).status, 404);
    EXPECT_EQ(Get("/v1/favorites/books", {{"access_token", token}}).status, 404);
    EXPECT_EQ(Get("/v1/favorites/channels").ErrorCode(), "user_authentication_required");

    // Another profile keeps its own list.
    const Answer kid = Post("/oauth/token", Client(false, {{"grant_type", "assertion"},
                                                           {"assertion_type", "same_account"},
                                                           {"assertion", token},
                                                           {"user_id", "u2"}}));
    const Answer kidList = Get("/v1/favorites/channels", {{"access_token", kid.json["access_token"]}});
    EXPECT_EQ(kidList.json["data"].size(), 2u);

    // A shorter channel list leaves out the favourites and blackouts of the channels it cut.
    StandInOptions three;
    three.channelCount = 3;
    // The new server starts from the catalogue's lists again: 101, removed above, is back, and the
    // added 107 is not. Of the original pair 101 and 104 only the first is among the three
    // channels kept.
    StartServer(three);
    const std::string again = SignIn();
    const Answer shortList = Get("/v1/favorites/channels", {{"access_token", again}});
    ASSERT_EQ(shortList.json["data"].size(), 1u);
    EXPECT_EQ(shortList.json["data"][0]["resource"]["id"], "101");
    // Channel 104 was cut, so it can no longer be added as a favourite either.
    EXPECT_EQ(Post("/v1/favorites/channels/104", {{"access_token", again}}).status, 404);
    const Answer blackouts = Get("/v1/blackouts.json", {{"access_token", again}});
    // One of the three blackouts is left; the one on channel 104 went with its channel.
    ASSERT_EQ(blackouts.json["data"].size(), 1u);
    EXPECT_EQ(blackouts.json["data"][0]["channel"]["id"], "102");
}

TEST_F(BackEndRoutesTest, ProfilesSubscriptionsAndConfigurations) {
    const std::string token = SignIn();
    const Answer users = Get("/v1/account/users.json", {{"access_token", token}});
    ASSERT_EQ(users.json["data"].size(), 2u);
    EXPECT_EQ(users.json["data"][1]["kids"], 1);
    EXPECT_EQ(users.json["data"][0]["avatar"]["image"]["url_template"],
              server->BaseUrl() + "/media/avatars/av-fox.png?width={width}&height={height}");
    const Answer created = Post("/v1/account/users.json", {{"access_token", token}, {"name", "Sam"}});
    ASSERT_EQ(created.status, 201);
    EXPECT_EQ(created.json["data"]["name"], "Sam");
    // The created profile is kept by the server and shows up in the next list, which grows from 2
    // to 3.
    EXPECT_EQ(Get("/v1/account/users.json", {{"access_token", token}}).json["data"].size(), 3u);
    // An empty name is refused the same way as a bad argument, with 400.
    EXPECT_EQ(Post("/v1/account/users.json", {{"access_token", token}, {"name", ""}}).status, 400);

    EXPECT_EQ(Get("/v1/avatars.json", {{"access_token", token}}).json["data"].size(), 4u);
    const Answer subscriptions = Get("/v1/user/subscriptions.json", {{"access_token", token}});
    const Json& active = subscriptions.json["data"][0];
    EXPECT_EQ(active["status"], "active");
    // The product id is read from the subscription and not written out, so the test follows the
    // same path as a client: subscription, plan, product, channels.
    const std::string product = active["plan"]["product"]["id"];
    const Answer channels = Get("/v1/products/" + product + "/channels.json", {{"access_token", token}});
    EXPECT_EQ(channels.json["data"].size(), 11u);  // every channel but the paid one
    EXPECT_EQ(Get("/v1/products/none/channels.json", {{"access_token", token}}).status, 404);

    // The configuration is served without a token, since a client needs it before anyone has
    // signed in.
    const Answer stb = Get("/v1/client_configs/stb");
    EXPECT_EQ(stb.json["data"]["update_service_url"], server->BaseUrl());
    EXPECT_EQ(stb.json["data"]["npaw_account_code"], "mirel-demo");
    EXPECT_EQ(Get("/v1/client_configs/tv").status, 404);

    const Answer history = Get("/v1/user/watch_history.json", {{"access_token", token}});
    EXPECT_EQ(history.json["data"].size(), 3u);
    EXPECT_EQ(history.json["data"][0]["resource"]["object"], "movie");
    const Answer questions = Get("/v1/faq/questions.json", {{"access_token", token}, {"section", "account"}});
    EXPECT_EQ(questions.json["data"].size(), 2u);
    // The total counts the whole list of five films even though the limit allows only two on the
    // page.
    EXPECT_EQ(Get("/v1/movies.json", {{"access_token", token}, {"page[limit]", "2"}}).json["meta"]["pagination"]["total"],
              5);
}

TEST_F(BackEndRoutesTest, ProgrammeEventsOfADayAndOneByItsId) {
    // No token is sent: the programme guide is open, unlike the channel list.
    const Answer day = Get("/v2/epg/program_events.json",
                           {{"channel_id", "102"}, {"region_uid", "region-web"}, {"pivot_date", "2024-05-01"}});
    ASSERT_EQ(day.status, 200);
    const Json& events = day.json["data"];
    // ASSERT, because front and back need a list that is not empty. More than 40 events in 48
    // hours means an average length under 72 minutes.
    ASSERT_GT(events.size(), 40u);
    // From noon of the day before to noon of the day after, back to back.
    EXPECT_EQ(events.front()["start_at"], "2024-04-30T12:00:00Z");
    EXPECT_EQ(events.back()["end_at"], "2024-05-02T12:00:00Z");
    // Each start must equal the end before it, so the day has neither gaps nor overlaps.
    for (size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i]["start_at"], events[i - 1]["end_at"]);
    const Json& first = events.front();
    for (const char* key : {"id", "name", "start_at", "end_at"}) EXPECT_TRUE(first[key].is_string()) << key;
    EXPECT_EQ(first["images"][0]["original_width"], 320);

    const std::string id = first["id"];
    const Answer one = Get("/v2/epg/program_events/" + id + ".json");
    ASSERT_EQ(one.status, 200);
    // The single event must equal its list entry as a whole, so both routes have to build it the
    // same way.
    EXPECT_EQ(one.json["data"], first);

    // A token is checked when one is sent.
    EXPECT_EQ(Get("/v2/epg/program_events.json", {{"channel_id", "102"}, {"pivot_date", "2024-05-01"},
                                                  {"access_token", "stale"}})
                  .ErrorCode(),
              "invalid_access_token");
    // A month 13, a February 30 (2024 has 29 days), a word and an empty value: a date must exist
    // in the calendar and not merely have the right shape.
    for (const char* bad : {"2024-13-01", "2024-02-30", "yesterday", ""})
        EXPECT_EQ(Get("/v2/epg/program_events.json", {{"channel_id", "102"}, {"pivot_date", bad}}).status, 400) << bad;
    EXPECT_EQ(Get("/v2/epg/program_events.json", {{"channel_id", "999"}, {"pivot_date", "2024-05-01"}}).status, 404);
    // Ids have the form channel-date-number. The bad ones are a number beyond the day's events, a
    // date with seven digits, an unknown channel and a text without the form.
    for (const char* bad : {"102-20240501-99", "102-2024050-1", "999-20240501-1", "nothing"})
        EXPECT_EQ(Get("/v2/epg/program_events/" + std::string(bad) + ".json").status, 404) << bad;
}

// "schedule/soon" moves every programme so that one of the channel starts the
// given seconds from now (the ids stay), until the faults are cleared.
TEST_F(BackEndRoutesTest, AProgrammeStartsSoonUntilTheFaultsAreCleared) {
    // With the clock fixed at 12:00:00 the 75 seconds asked for below give a start at exactly
    // 12:01:15.
    StartServer({.clock = [] { return int64_t(1714564800); }});  // 2024-05-01 12:00 UTC
    const auto events = [this] {
        return Get("/v2/epg/program_events.json", {{"channel_id", "102"}, {"pivot_date", "2024-05-01"}}).json["data"];
    };
    // Kept as a copy, to compare both the moved list and the restored one with it.
    const Json before = events();
    ASSERT_EQ(Post("/standin/schedule/soon", {{"channel", "102"}, {"seconds", "75"}}).status, 200);
    const Json after = events();
    ASSERT_EQ(after.size(), before.size());
    size_t starting = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i]["id"], before[i]["id"]);
        starting += after[i]["start_at"] == "2024-05-01T12:01:15Z";
        // The events still join without gaps, so they all moved by the same span and none was
        // merely stretched.
        if (i > 0) EXPECT_EQ(after[i]["start_at"], after[i - 1]["end_at"]);
    }
    // Exactly one start falls on the wanted second; zero would mean a wrong shift, since the list
    // covers that time.
    EXPECT_EQ(starting, 1u);
    // The id is unchanged by the shift, so the single-event route has to apply the same shift to
    // agree with the list.
    const std::string id = after[5]["id"];
    EXPECT_EQ(Get("/v2/epg/program_events/" + id + ".json").json["data"], after[5]);

    // An unknown channel, a negative time and a missing time are all bad arguments here; the
    // channel gives 400 and not the 404 of the guide route.
    for (const Args& bad : {Args{{"channel", "999"}, {"seconds", "75"}}, Args{{"channel", "102"}, {"seconds", "-1"}},
                            Args{{"channel", "102"}}})
        EXPECT_EQ(Post("/standin/schedule/soon", bad).status, 400);
    // Clearing the faults also undoes the shift, although it was set through another route.
    ASSERT_EQ(Post("/standin/faults/clear").status, 200);
    EXPECT_EQ(events(), before);
}

TEST_F(BackEndRoutesTest, UpdateCheckServesASignedPackage) {
    const Answer older = Get("/v1/updates", {{"app", "Mirel"}, {"mac_addr", "0a1b"}, {"from_version", "1.0.132"}});
    ASSERT_EQ(older.status, 200);
    ASSERT_EQ(older.json["updates"].size(), 1u);
    const Json& update = older.json["updates"][0];
    EXPECT_EQ(update["version"], "1.0.133");
    EXPECT_EQ(update["uri"], server->BaseUrl() + "/updates/mirel-1.0.133.pkg");

    const Answer package = Get("/updates/mirel-1.0.133.pkg");
    ASSERT_EQ(package.status, 200);
    // sodium_init returns 0 the first time, 1 when the library was already set up and -1 on
    // failure, so 0 and 1 both count as success.
    ASSERT_EQ(sodium_init() >= 0, true);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(package.body.data()), package.body.size());
    // Two hex digits for each of the 32 digest bytes and one place for the terminator: 65
    // characters.
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    // The field called signature holds the SHA-256 of the package bytes in lowercase hex, so a
    // change to the package has to change this field with it.
    EXPECT_EQ(update["signature"], hex);
    EXPECT_EQ(package.body.size(), 65536u);

    // The offered version itself and newer ones get an empty list and not an error; only a lower
    // version is offered the package.
    for (const char* from : {"1.0.133", "1.1.0", "2.0.0"})
        EXPECT_TRUE(Get("/v1/updates", {{"app", "Mirel"}, {"from_version", from}}).json["updates"].empty()) << from;
    EXPECT_TRUE(Get("/v1/updates", {{"app", "Other"}, {"from_version", "1.0.0"}}).json["updates"].empty());
    // A version needs its three numbers; "1.0" is refused with 400 and not read as 1.0.0.
    EXPECT_EQ(Get("/v1/updates", {{"app", "Mirel"}, {"from_version", "1.0"}}).status, 400);
    EXPECT_EQ(Get("/updates/other.pkg").status, 404);
}

TEST_F(BackEndRoutesTest, SpeedTestFilesPaymentStatusAndPages) {
    const Answer small = Get("/speedtest/speed-256k.bin");
    ASSERT_EQ(small.status, 200);
    // The name gives the size in binary units: 256 * 1024 = 262144 bytes, and 1024 * 1024 =
    // 1048576 for the larger file.
    EXPECT_EQ(small.body.size(), 262144u);
    EXPECT_EQ(Get("/speedtest/speed-1m.bin").body.size(), 1048576u);
    EXPECT_EQ(Get("/speedtest/other.bin").status, 404);

    // "pending" first, then "success" for every later question.
    for (const char* status : {"pending", "success", "success"}) {
        const Answer answer = Get("/v1/payments/demo-pay-1.json");
        ASSERT_EQ(answer.status, 200) << status;
        EXPECT_EQ(answer.json["data"][0]["id"], "demo-pay-1");
        EXPECT_EQ(answer.json["data"][0]["status"], status);
    }
    EXPECT_EQ(Get("/v1/payments/other.json").status, 404);
    // The route includes the .json ending; the same id without it is unknown.
    EXPECT_EQ(Get("/v1/payments/demo-pay-1").status, 404);

    for (const char* page : {"/pages/welcome.html", "/pages/payment.html"}) {
        const Answer answer = Get(page);
        EXPECT_EQ(answer.status, 200) << page;
        // Looking for the closing tag shows that the page arrived to its end and not only its
        // beginning.
        EXPECT_NE(answer.body.find("</html>"), std::string::npos) << page;
    }
    EXPECT_EQ(Get("/pages/other.html").status, 404);
}

TEST_F(BackEndRoutesTest, UnknownRoutesAndMethods) {
    const Answer unknown = Get("/v1/nothing.json");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.ErrorCode(), "not_found");
    // The path exists but takes POST, so the code tells a wrong method apart from an unknown
    // route.
    EXPECT_EQ(Get("/oauth/token").ErrorCode(), "method_not_allowed");
    // The ".." would lead from the media folder to the catalogue file beside it; the server
    // answers 404 and does not serve it.
    EXPECT_EQ(Get("/media/../catalogue.json").status, 404);
    EXPECT_EQ(Get("/media/logos/nothing.png").status, 404);
}

}  // namespace
}  // namespace mirel::standin
