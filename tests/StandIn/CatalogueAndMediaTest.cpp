// The demo catalogue: a broken catalogue stops the start with a clear text;
// the request templates of the demo skin are answered; the pictures and the
// generated media are served.

#include "StandInTestKit.h"

#include <fstream>
#include <tinyxml2.h>

namespace mirel::standin {
namespace {

// Adds no members of its own: the tests work through cache, server, client, StartServer, SignIn
// and Get from StandInTest. Those that need a running server call StartServer themselves with the
// options they want, while the broken-catalogue test builds its own servers instead.
class CatalogueTest : public StandInTest {};

// The demo catalogue with one change made to it.
std::string Variant(const std::function<void(Json&)>& change) {
    // The file is parsed afresh on each call, so a change made for one row cannot show up in
    // another. Only the changed copy is returned as text; the file on disk stays as it is.
    std::ifstream in(std::string(MIREL_STANDIN_DATA) + "/catalogue.json");
    Json catalogue = Json::parse(in);
    change(catalogue);
    return catalogue.dump();
}

TEST_F(CatalogueTest, BrokenCatalogueStopsTheStartWithItsFault) {
    // An empty text means that no catalogue is written at all. The error is the beginning of the
    // expected text, since the tail, such as a path or the parser's own words, may vary. Positions
    // count from 0: erasing the id of c["channels"][2] must be reported as channels[2].
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } rows[] = {
        {"missing file", "", "StandIn: catalogue.json: cannot open "},
        {"not JSON", "{\"channels\": [", "StandIn: catalogue.json: [json.exception.parse_error.101]"},
        {"no channels", Variant([](Json& c) { c.erase("channels"); }), "StandIn: catalogue.json: root: missing \"channels\""},
        {"channel without id", Variant([](Json& c) { c["channels"][2].erase("id"); }),
         "StandIn: catalogue.json: channels[2]: missing \"id\""},
        {"id with a slash", Variant([](Json& c) { c["channels"][0]["id"] = "../x"; }),
         "StandIn: catalogue.json: channels[0]: \"id\" may hold only letters, digits, '-' and '_'"},
        {"bad colour", Variant([](Json& c) { c["channels"][1]["_logo_color"] = "red"; }),
         "StandIn: catalogue.json: channels[1]: \"_logo_color\" must be #RRGGBB"},
        {"unknown schedule", Variant([](Json& c) { c["channels"][0]["_schedule"] = "none"; }),
         "StandIn: catalogue.json: channels[0]: no schedule \"none\""},
        {"zero-minute slot", Variant([](Json& c) { c["schedules"]["news"][0]["minutes"] = 0; }),
         "StandIn: catalogue.json: schedules.news[0]: \"minutes\" must be 5 to 1440"},
        {"blackout of no channel", Variant([](Json& c) { c["blackouts"][0]["channel"] = "999"; }),
         "StandIn: catalogue.json: blackouts[0]: no channel \"999\""},
        {"bad clock", Variant([](Json& c) { c["blackouts"][0]["from"] = "25:00"; }),
         "StandIn: catalogue.json: blackouts[0]: \"from\" must be HH:MM"},
        {"favourite of nothing", Variant([](Json& c) { c["favorites"]["channels"].push_back("999"); }),
         "StandIn: catalogue.json: favorites.channels: names an item the catalogue does not have"},
        {"film ad of no film", Variant([](Json& c) { c["film_ad"]["_movie"] = "m9"; }),
         "StandIn: catalogue.json: film_ad: no movie \"m9\""},
        {"package in a folder", Variant([](Json& c) { c["update"]["name"] = "a/b.pkg"; }),
         "StandIn: catalogue.json: update: \"name\" may hold only letters, digits, '-', '_' and '.'"},
        {"payment without statuses", Variant([](Json& c) { c["payments"][0]["statuses"] = Json::array(); }),
         "StandIn: catalogue.json: payments[0]: \"statuses\" must not be empty"},
        {"page not in the folder", Variant([](Json& c) { c["pages"] = Json::array({"welcome.html"}); }),
         "StandIn: catalogue.json: pages[0]: cannot open pages/welcome.html"},
        {"page outside the folder", Variant([](Json& c) { c["pages"] = Json::array({"../catalogue.json"}); }),
         "StandIn: catalogue.json: pages[0]: \"name\" may hold only letters, digits, '-', '_' and '.'"},
    };
    for (const auto& row : rows) {
        // A new folder for each row, so no catalogue is left from the row before. It holds at most
        // catalogue.json, which is why the row naming welcome.html finds no such page.
        ScratchFolder data;
        if (!row.text.empty()) data.Write("catalogue.json", row.text);
        // The cache folder is given here so that the start can fail on the catalogue; without one
        // it fails for that reason, as the end of this test shows.
        StandInServer broken({.dataDir = data.Root(), .cacheDir = cache.Root()});
        std::string error;
        EXPECT_FALSE(broken.Start(&error)) << row.name;
        EXPECT_TRUE(error.starts_with(row.error)) << row.name << ": " << error;
    }
    // The reverse case: the unchanged catalogue without a cache folder. Here the whole text is
    // compared, not just its beginning.
    StandInServer noCache({.dataDir = MIREL_STANDIN_DATA});
    std::string error;
    EXPECT_FALSE(noCache.Start(&error));
    EXPECT_EQ(error, "StandIn: no cache folder given");
}

TEST_F(CatalogueTest, DemoSkinTemplatesAreAnsweredHere) {
    StartServer();
    const std::string token = SignIn();
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile((std::string(MIREL_STANDIN_DATA) + "/halden_requests.xml").c_str()), tinyxml2::XML_SUCCESS);
    tinyxml2::XMLElement* requests = doc.FirstChildElement("Requests");
    ASSERT_NE(requests, nullptr);
    std::vector<std::string> names;
    // Each template in the file becomes one real request, built from its RequestId, its parameters
    // and the token, so a template added to the file is tested without a change here.
    for (tinyxml2::XMLElement* t = requests->FirstChildElement(); t; t = t->NextSiblingElement()) {
        const std::string name = t->Attribute("Name");
        names.push_back(name);
        EXPECT_TRUE(std::string(t->Name()) == "WebServiceRequest" || std::string(t->Name()) == "WebServiceRequestPage");
        // EXPECT_STREQ takes a null pointer, so a template without MessageType fails the check
        // rather than crashing it.
        EXPECT_STREQ(t->Attribute("MessageType"), "get") << name;
        // Placeholders take the demo payment or the product of the demo subscription;
        // parameters their test values.
        std::string path = t->Attribute("RequestId");
        Args args = {{"access_token", token}};
        if (tinyxml2::XMLElement* native = t->FirstChildElement("Native"))
            for (tinyxml2::XMLElement* p = native->FirstChildElement("Parameter"); p; p = p->NextSiblingElement("Parameter")) {
                const std::string param = p->Attribute("Name");
                // Two kinds of parameter share one list: a name with this prefix fills a gap in
                // the path, any other goes into the query with its test value.
                if (!param.starts_with("placeholder:")) {
                    args.emplace_back(param, p->Attribute("Value"));
                    continue;
                }
                // 12 is the length of "placeholder:", so "placeholder:{payment_id}" leaves
                // "{payment_id}", braces included. This token hides the access token of the same
                // name, which is already in args.
                const std::string token = param.substr(12);
                // Any placeholder but {payment_id} gets the product id, so a template with a new
                // kind of placeholder needs a case of its own here.
                const std::string value = token == "{payment_id}" ? "demo-pay-1" : "prod-basic";
                // Replaces every occurrence, searching from the start each time. This ends because
                // neither value contains a name in braces.
                for (size_t at = path.find(token); at != std::string::npos; at = path.find(token))
                    path.replace(at, token.size(), value);
            }
        // The paged templates do not carry their paging in the file's parameters, so the first
        // page of two items is asked for here.
        if (std::string(t->Name()) == "WebServiceRequestPage") {
            args.emplace_back("page[offset]", "0");
            args.emplace_back("page[limit]", "2");
        }
        const Answer answer = Get("/" + path, args);
        EXPECT_EQ(answer.status, 200) << name << ": " << answer.body;
        EXPECT_TRUE(answer.json["data"].is_array()) << name;
        EXPECT_FALSE(answer.json["data"].empty()) << name;
        // TotalId names the key under meta.pagination where the client looks for the total.
        // Templates without the attribute skip this check.
        if (const char* total = t->Attribute("TotalId")) {
            EXPECT_TRUE(answer.json["meta"]["pagination"][total].is_number()) << name;
        }
    }
    // Without this list a file with no templates would pass, as the loop above would check
    // nothing.
    for (const char* wanted : {"UserSubscriptionsRequest", "AllProductChannels", "ListProfiles", "ListAvatars",
                               "WatchHistoryRequest", "FAQRequest", "Movies"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
}

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const std::string& bytes) {
    // A PNG starts with an 8-byte signature, then the header chunk's length and type at 4 bytes
    // each; width follows at byte 16 and height at byte 20, so 24 bytes are needed. Anything else
    // gives {0, 0}, which matches no expected size.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    const auto word = [&](size_t at) {
        // The numbers are stored high byte first: 00 00 01 00 gives 256. The cast to uint8_t comes
        // first because a plain char of 0x80 or more could be negative and spoil the upper bits.
        return int(uint8_t(bytes[at])) << 24 | int(uint8_t(bytes[at + 1])) << 16 | int(uint8_t(bytes[at + 2])) << 8 |
               int(uint8_t(bytes[at + 3]));
    };
    return {word(16), word(20)};
}

TEST_F(CatalogueTest, PicturesAreMadeOnceAndServed) {
    StartServer();
    const Answer logo = Get("/media/logos/103.png", {{"width", "72"}, {"height", "72"}, {"crop", ""}});
    ASSERT_EQ(logo.status, 200);
    EXPECT_EQ(logo.contentType, "image/png");
    // 72 by 72 was asked for, yet the picture comes in its own size: the width, height and crop
    // arguments do not scale it.
    EXPECT_EQ(PngSize(logo.body), (std::pair<int, int>{256, 256}));
    EXPECT_EQ(PngSize(Get("/media/previews/103.png").body), (std::pair<int, int>{320, 180}));
    EXPECT_EQ(PngSize(Get("/media/avatars/av-owl.png").body), (std::pair<int, int>{128, 128}));
    EXPECT_EQ(PngSize(Get("/media/posters/m3.png").body), (std::pair<int, int>{200, 300}));

    // A second start finds them in the cache and leaves them alone.
    const std::string file = cache.Path("v3/pictures/logos/103.png");
    // Read after the first server has made the file and before the second start, which shares the
    // cache folder. An equal time afterwards shows that the picture was not written again.
    const auto written = std::filesystem::last_write_time(file);
    StartServer();
    EXPECT_EQ(std::filesystem::last_write_time(file), written);

    // Without media the clips answer 503.
    const Answer clip = Get("/media/stream/index.m3u8");
    EXPECT_EQ(clip.status, 503);
    EXPECT_EQ(clip.ErrorCode(), "media_not_ready");
}

TEST_F(CatalogueTest, MissingFfmpegFailsTheClipsLoudly) {
    StartServer({.makeMedia = true, .ffmpeg = "/nonexistent/ffmpeg"});
    // False alone could also mean that the 20 seconds ran out; the title checked below shows that
    // the cause was the program that could not be run.
    EXPECT_FALSE(server->WaitForMedia(std::chrono::seconds(20)));
    const Answer clip = Get("/media/ad.mp4");
    EXPECT_EQ(clip.status, 503);
    EXPECT_EQ(clip.json["errors"][0]["title"],
              "The media could not be made: cannot run /nonexistent/ffmpeg: No such file or directory");
}

// The one test that runs ffmpeg (about two seconds).
TEST_F(CatalogueTest, TestPatternStreamAndAdClipAreMadeAndServed) {
    StartServer({.makeMedia = true});
    // ASSERT rather than EXPECT, since everything below reads the clips. The wait ends as soon as
    // they are ready; 120 seconds is only the limit.
    ASSERT_TRUE(server->WaitForMedia(std::chrono::seconds(120)));
    const Answer playlist = Get("/media/stream/index.m3u8");
    ASSERT_EQ(playlist.status, 200);
    EXPECT_EQ(playlist.contentType, "application/vnd.apple.mpegurl");
    EXPECT_TRUE(playlist.body.starts_with("#EXTM3U"));
    // This tag marks a finished playlist, so a player treats the stream as a recording with an end
    // and not as a live one.
    EXPECT_NE(playlist.body.find("#EXT-X-ENDLIST"), std::string::npos);
    const size_t segment = playlist.body.find("seg000.ts");
    ASSERT_NE(segment, std::string::npos);
    const Answer first = Get("/media/stream/seg000.ts");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.contentType, "video/mp2t");
    EXPECT_EQ(first.body[0], 0x47);  // MPEG-TS sync byte

    // Both ends of a byte range count, so 4-11 is 8 bytes. An MP4 starts with a 4-byte box size,
    // then the type "ftyp" and the brand "isom", which together are the expected body.
    const httplib::Result range = client->Get("/media/test-pattern.mp4", {{"Range", "bytes=4-11"}});
    ASSERT_TRUE(range);
    EXPECT_EQ(range->status, 206);
    EXPECT_EQ(range->body, "ftypisom");
    EXPECT_EQ(Get("/media/ad.mp4").contentType, "video/mp4");
    // The long film is the pattern three times over, copied.
    const Answer pattern = Get("/media/test-pattern.mp4");
    const Answer film = Get("/media/long-pattern.mp4");
    ASSERT_EQ(film.status, 200);
    EXPECT_EQ(film.contentType, "video/mp4");
    // More than twice the size, not exactly three times, because the container's own data need not
    // grow with the copied pictures.
    EXPECT_GT(film.body.size(), 2 * pattern.body.size());

    // A second start uses the clips it made.
    StartServer({.makeMedia = true, .ffmpeg = "/nonexistent/ffmpeg"});
    // The ffmpeg path leads nowhere, so this can only succeed if the clips from the first start
    // are taken from the cache.
    EXPECT_TRUE(server->WaitForMedia(std::chrono::seconds(20)));
}

}  // namespace
}  // namespace mirel::standin
