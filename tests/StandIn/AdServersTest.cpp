// The ad servers of the stand-in: VAST documents read with tinyxml2, the
// hits of the tracking, error and transcoder routes.

#include "StandInTestKit.h"

#include <tinyxml2.h>

namespace mirel::standin {
namespace {

class AdServersTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        StartServer();
    }

    // The document of an ad route; null root when it is not XML.
    tinyxml2::XMLElement* Document(const std::string& path) {
        const Answer answer = Get(path);
        // The status and type checks are EXPECT, not ASSERT, because ASSERT macros return without
        // a value and cannot stand in a function that returns a pointer. A wrong status is
        // therefore reported and parsing still goes on.
        EXPECT_EQ(answer.status, 200) << path;
        EXPECT_EQ(answer.contentType, "application/xml") << path;
        // Parse clears the document before it reads the new text, which is what makes elements of
        // an earlier call dangle. An empty body is a parse error too and ends in the null return.
        if (doc.Parse(answer.body.c_str()) != tinyxml2::XML_SUCCESS) return nullptr;
        return doc.RootElement();
    }

    // Follows the first child of each name in a slash-separated path and returns the text of the
    // last one. A missing step and an element without text both give an empty string, so a
    // comparison with a non-empty value fails cleanly instead of dereferencing null.
    static std::string Text(tinyxml2::XMLElement* parent, const char* path) {
        tinyxml2::XMLElement* at = parent;
        std::string rest = path;
        while (at && !rest.empty()) {
            // With "Ad/Wrapper/VASTAdTagURI" the first pass finds the slash at 2, steps into "Ad"
            // and keeps "Wrapper/VASTAdTagURI". On the last name find gives npos, substr takes the
            // whole rest, and the emptied rest ends the loop.
            const size_t slash = rest.find('/');
            at = at->FirstChildElement(rest.substr(0, slash).c_str());
            rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        }
        // GetText gives null for an element that does not start with text, and a std::string must
        // not be built from null.
        return at && at->GetText() ? at->GetText() : "";
    }

    // Owns the nodes behind the pointers that Document returns, so it is a member rather than a
    // local of that method.
    tinyxml2::XMLDocument doc;
};

TEST_F(AdServersTest, InlineAdCarriesMediaTrackingAndTheVendorRules) {
    tinyxml2::XMLElement* vast = Document("/ads/inline?version=1.0&placement=pre");
    ASSERT_NE(vast, nullptr);
    EXPECT_STREQ(vast->Name(), "VAST");
    tinyxml2::XMLElement* inLine = vast->FirstChildElement("Ad")->FirstChildElement("InLine");
    ASSERT_NE(inLine, nullptr);
    tinyxml2::XMLElement* linear = inLine->FirstChildElement("Creatives")->FirstChildElement("Creative")->FirstChildElement(
        "Linear");
    ASSERT_NE(linear, nullptr);
    tinyxml2::XMLElement* media = linear->FirstChildElement("MediaFiles")->FirstChildElement("MediaFile");
    EXPECT_STREQ(media->Attribute("type"), "video/mp4");
    EXPECT_EQ(std::string(media->GetText()), server->BaseUrl() + "/media/ad.mp4");
    int events = 0;
    // Counts the Tracking siblings whatever their event; the test asks for a minimum of six, so
    // further events may be added without breaking it.
    for (auto* t = linear->FirstChildElement("TrackingEvents")->FirstChildElement("Tracking"); t;
         t = t->NextSiblingElement("Tracking"))
        ++events;
    EXPECT_GE(events, 6);
    // %5BERRORCODE%5D is the percent-encoded form of the VAST macro [ERRORCODE]; the document
    // carries it unreplaced, since filling it in is the player's part.
    EXPECT_EQ(Text(inLine, "Error"), server->BaseUrl() + "/ads/error?ad=inline&code=%5BERRORCODE%5D");

    // The vendor rules sit in an extension beside the creatives, and their values are compared as
    // text, the number 15000 included.
    tinyxml2::XMLElement* extension = inLine->FirstChildElement("Extensions")->FirstChildElement("Extension");
    EXPECT_STREQ(extension->Attribute("type"), "TM");
    EXPECT_EQ(Text(extension, "Rules/TranscoderUrl"), server->BaseUrl() + "/ads/transcode");
    EXPECT_EQ(Text(extension, "Rules/SkipMode"), "default");
    EXPECT_EQ(Text(extension, "Rules/MaxPrepareTime"), "15000");
}

TEST_F(AdServersTest, WrappersChainToTheInlineAdAndTheLoopAlwaysAnswers) {
    std::string next = "/ads/wrapper";
    const std::string base = server->BaseUrl();
    std::vector<std::string> chain;
    // Follows the chain as a player would: /ads/wrapper names /ads/wrapper2, that names
    // /ads/inline, and the third document has an InLine and breaks the loop. The limit of five
    // keeps a chain that never ends from hanging the test.
    for (int hop = 0; hop < 5; ++hop) {
        tinyxml2::XMLElement* vast = Document(next);
        ASSERT_NE(vast, nullptr) << next;
        tinyxml2::XMLElement* ad = vast->FirstChildElement("Ad");
        if (ad->FirstChildElement("InLine")) break;
        // The address is copied into a string here because the next Document call frees the
        // element it came from.
        const std::string tag = Text(ad, "Wrapper/VASTAdTagURI");
        // The prefix check must stop the test before substr, which would throw if the address were
        // shorter than the base.
        ASSERT_TRUE(tag.starts_with(base)) << tag;
        next = tag.substr(base.size());
        chain.push_back(next);
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"/ads/wrapper2", "/ads/inline"}));

    // This wrapper names its own address, so following it never reaches an ad. The repeated
    // requests show that the server keeps answering the same way and leaves it to the client to
    // stop.
    for (int i = 0; i < 20; ++i) {
        tinyxml2::XMLElement* vast = Document("/ads/loop");
        ASSERT_NE(vast, nullptr);
        EXPECT_EQ(Text(vast, "Ad/Wrapper/VASTAdTagURI"), base + "/ads/loop");
    }
}

TEST_F(AdServersTest, NoAdsAndHtml) {
    tinyxml2::XMLElement* empty = Document("/ads/empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->FirstChildElement("Ad"), nullptr);
    // An answer without ads still carries an Error address, here directly under the root and not
    // inside an ad.
    EXPECT_EQ(Text(empty, "Error"), server->BaseUrl() + "/ads/error?ad=empty&code=%5BERRORCODE%5D");

    // Fetched with Get because Document would report the text/html type as a failure.
    const Answer html = Get("/ads/html");
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.contentType, "text/html");
    EXPECT_TRUE(html.body.starts_with("<html"));
}

// One film's stream names the film ad route, which answers an ad for that film only;
// the other streams keep the common ad template.
TEST_F(AdServersTest, TheFilmAdRouteAnswersForItsOneFilm) {
    // The stream routes answer only for a signed-in user with a linked device, so both are
    // prepared before the ads part can be read.
    const std::string token = SignIn();
    const std::string device = LinkedDevice(token);
    const auto ads = [&](const std::string& path) {
        // The lambda's plain auto return type copies the node, so the result outlives the
        // temporary answer it is taken from.
        return Get(path, {{"access_token", token}, {"device_token", device}}).json["data"]["ads"];
    };
    const Json own = ads("/v1/movies/m1/stream.json");
    EXPECT_EQ(own["pre_roll_count"], 1);
    EXPECT_FALSE(own.contains("_movie"));
    EXPECT_TRUE(own["url_template"].get<std::string>().starts_with(server->BaseUrl() + "/ads/film{?"));
    for (const char* other : {"/v1/movies/m2/stream.json", "/v1/channels/101/stream.json"})
        EXPECT_TRUE(ads(other)["url_template"].get<std::string>().starts_with(server->BaseUrl() + "/ads/inline{?"))
            << other;

    tinyxml2::XMLElement* film = Document("/ads/film?placement=m1&version=3.0");
    ASSERT_NE(film, nullptr);
    EXPECT_STREQ(film->FirstChildElement("Ad")->Attribute("id"), "film-1");
    EXPECT_EQ(Text(film, "Ad/InLine/Creatives/Creative/Linear/MediaFiles/MediaFile"), server->BaseUrl() + "/media/ad.mp4");
    // Another film and a missing placement both get a valid document with no Ad, not an error
    // status.
    for (const char* query : {"?placement=m2", ""}) {
        tinyxml2::XMLElement* none = Document(std::string("/ads/film") + query);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->FirstChildElement("Ad"), nullptr) << query;
    }
}

// A "flood" fault answers the ad route it names once with a wrapper of 1000
// impressions over ads/flood: 150 ads, the first with 150 media files (the
// clip first) and 60 "start" addresses.
TEST_F(AdServersTest, AFloodPassesTheClientsCaps) {
    const auto count = [](tinyxml2::XMLElement* parent, const char* name) {
        int n = 0;
        // A null parent counts as zero, so a missing container shows up as a wrong count and not
        // as a crash.
        for (auto* at = parent ? parent->FirstChildElement(name) : nullptr; at; at = at->NextSiblingElement(name)) ++n;
        return n;
    };
    // The fault names its route without the leading slash. It is used up by the next matching
    // request, so the order of the two inline requests below matters.
    ASSERT_EQ(Post("/standin/faults", {{"path", "ads/inline"}, {"kind", "flood"}}).status, 200);
    tinyxml2::XMLElement* vast = Document("/ads/inline?placement=pre");
    ASSERT_NE(vast, nullptr);
    tinyxml2::XMLElement* wrapper = vast->FirstChildElement("Ad")->FirstChildElement("Wrapper");
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(Text(wrapper, "VASTAdTagURI"), server->BaseUrl() + "/ads/flood");
    EXPECT_EQ(count(wrapper, "Impression"), 1000);
    EXPECT_EQ(Text(wrapper, "Impression"), server->BaseUrl() + "/ads/track?ad=flood&event=impression&n=0");
    // This call reparses doc, so vast and wrapper are unusable from here on; the checks on the
    // wrapper have to come before it.
    EXPECT_TRUE(Document("/ads/inline")->FirstChildElement("Ad")->FirstChildElement("InLine"));  // once

    vast = Document("/ads/flood");
    ASSERT_NE(vast, nullptr);
    EXPECT_EQ(count(vast, "Ad"), 150);
    tinyxml2::XMLElement* linear = vast->FirstChildElement("Ad")
                                       ->FirstChildElement("InLine")
                                       ->FirstChildElement("Creatives")
                                       ->FirstChildElement("Creative")
                                       ->FirstChildElement("Linear");
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(count(linear->FirstChildElement("MediaFiles"), "MediaFile"), 150);
    EXPECT_EQ(Text(linear, "MediaFiles/MediaFile"), server->BaseUrl() + "/media/ad.mp4");
    // The count takes in Tracking elements of any event, so it is the 60 "start" addresses and one
    // more.
    EXPECT_EQ(count(linear->FirstChildElement("TrackingEvents"), "Tracking"), 61);
}

TEST_F(AdServersTest, HitsAreRecordedInOrder) {
    EXPECT_EQ(Get("/ads/track", {{"ad", "inline"}, {"event", "impression"}, {"cb", "12345"}}).status, 204);
    EXPECT_EQ(Get("/ads/track", {{"ad", "inline"}, {"event", "start"}}).status, 204);
    EXPECT_EQ(Get("/ads/error", {{"ad", "inline"}, {"code", "405"}}).status, 204);
    // Goes through the raw client because this request needs a query and a form body at once. The
    // result is empty when no response arrived, hence the check before it is dereferenced.
    const httplib::Result details = client->Post("/ads/error_details?ad=inline&code=400",
                                                 "error_details=Transcoder server error. Response code: 500",
                                                 "application/x-www-form-urlencoded");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->status, 204);
    // The source has a query of its own; the redirect drops "q=1&r=2" and puts "transcoded=1" in
    // its place.
    const Answer moved = Post("/ads/transcode", {{"source", server->BaseUrl() + "/media/ad.mp4?q=1&r=2"}});
    EXPECT_EQ(moved.status, 301);
    EXPECT_EQ(moved.location, server->BaseUrl() + "/media/ad.mp4?transcoded=1");
    // A request without a source is refused but still recorded, which makes it the sixth hit.
    EXPECT_EQ(Post("/ads/transcode", {{"other", "x"}}).status, 400);

    const std::vector<AdHit> hits = server->AdHits();
    // ASSERT, because the lines below index up to hits[5].
    ASSERT_EQ(hits.size(), 6u);
    EXPECT_EQ(hits[0].kind, "track");
    EXPECT_EQ(hits[0].data, "ad=inline&event=impression&cb=12345");
    EXPECT_EQ(hits[1].data, "ad=inline&event=start");
    EXPECT_EQ(hits[2].kind, "error");
    EXPECT_EQ(hits[2].data, "ad=inline&code=405");
    EXPECT_EQ(hits[3].kind, "error_details");
    // For this route the recorded data is the form body as sent, spaces included, and not the
    // query of the address.
    EXPECT_EQ(hits[3].data, "error_details=Transcoder server error. Response code: 500");
    EXPECT_EQ(hits[4].kind, "transcode");
    // The expected text uses the HTTP library's own encoder, so it matches what the client sent;
    // the "&" inside the source must stay encoded or it would read as a second field.
    EXPECT_EQ(hits[4].data, "source=" + httplib::detail::encode_query_param(server->BaseUrl() + "/media/ad.mp4?q=1&r=2"));
    EXPECT_EQ(hits[5].kind, "transcode");

    const Answer served = Get("/standin/ad_hits");
    ASSERT_EQ(served.json["data"].size(), 6u);
    EXPECT_EQ(served.json["data"][2], (Json{{"kind", "error"}, {"data", "ad=inline&code=405"}}));
}

}  // namespace
}  // namespace mirel::standin
