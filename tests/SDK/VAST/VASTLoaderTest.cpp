// The loader: documents in, following wrappers, the flattened playlist out,
// and the bounds on what one load requests.

#include "Periphery/HttpOptions.h"
#include "TestSupport/CannedAdServer.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "VAST/VASTLoader.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using vast::EventType;
using vast::MediaType;

std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The attributes are placed in the tag as given, so each needs its own quotes; an empty string is
// fine and leaves just a blank.
std::string InlineAd(const std::string& attributes, const std::string& body) {
    return "<Ad " + attributes + "><InLine>" + body + "</InLine></Ad>";
}
// CDATA keeps characters such as & in the address from being read as markup. The body follows the
// address and takes whatever else the wrapper hands down.
std::string WrapperAd(const std::string& next, const std::string& body = "") {
    return "<Ad><Wrapper><VASTAdTagURI><![CDATA[" + next + "]]></VASTAdTagURI>" + body + "</Wrapper></Ad>";
}
// The start tag is left open on purpose, so that a caller can add attributes: the argument has to
// bring the closing ">" itself. LinearCreative(">") gives an empty Linear element, and
// "><Duration>..." puts content into it.
std::string LinearCreative(const std::string& linear) {
    return "<Creatives><Creative><Linear" + linear + "</Linear></Creative></Creatives>";
}
std::string Mp4(const std::string& url) { return "<MediaFile type=\"video/mp4\">" + url + "</MediaFile>"; }

// The URLs of one event type of a holder, in order.
std::vector<std::string> Urls(const vast::EventHolder& holder, int32_t type) {
    // The texts are copied out, so the result stays usable after the loader and its playlist are
    // gone.
    std::vector<std::string> urls;
    holder.ForEach(type, [&urls](const vast::TrackingEntry& entry) { urls.push_back(Str(entry.url)); });
    return urls;
}

class VASTLoaderTest : public ::testing::Test {
protected:
    // Starts a load of `url` accepting `types`.
    void Load(const char* url, int32_t types = MediaType::VideoMp4 | MediaType::ImagePng) {
        // Every call makes a new loader, and replacing the old one releases it. The network stays
        // the same, so its sent list keeps the addresses of earlier loads until a test clears it;
        // the success and failure counts also run on.
        loader = make_shared<VastLoader>(url, network, options);
        loader->SetAcceptedMediaTypes(types);
        loader->Load(MakeStaticFunctor([this] { ++successes; }), MakeStaticFunctor([this] { ++failures; }));
    }
    // Needs a playlist to be there: tests check Entries() first, which gives 0 both for no
    // playlist and for an empty one. An index past the end throws instead of reading beyond the
    // list.
    const vast::VastMediaAd& Entry(size_t index) const { return *loader->GetPlaylist()->m_Ads.at(index); }
    size_t Entries() const { return loader->GetPlaylist() ? loader->GetPlaylist()->m_Ads.size() : 0; }
    std::vector<std::string> Sent() const {
        std::vector<std::string> urls;
        for (const auto& sent : network->sent) urls.push_back(sent.url);
        return urls;
    }

    ScopedLogFolder folder;
    LogCapture log;
    shared_ptr<RecordingNetworkManager> network = make_shared<RecordingNetworkManager>();
    shared_ptr<HttpOptions> options = make_shared<HttpOptions>();
    CannedAdServer server;
    shared_ptr<VastLoader> loader;
    int successes = 0;
    int failures = 0;
};

TEST_F(VASTLoaderTest, InlineMediaByAcceptedType) {
    server.documents["http://ads/inline"] =
        Vast(InlineAd("id=\"a\"", LinearCreative("><Duration>00:00:10</Duration><MediaFiles>" + Mp4("http://m.mp4") +
                                                 "</MediaFiles>")));
    // The second round accepts no media type at all. The entry is still made and the load still
    // succeeds, only without media files, so success means that an inline ad was found and not
    // that there is something to play.
    for (const int32_t types : {int32_t(MediaType::VideoMp4), 0}) {
        SCOPED_TRACE(types);
        successes = failures = 0;
        Load("http://ads/inline", types);
        server.ServeAll(*network);
        EXPECT_EQ(successes, 1);
        EXPECT_EQ(failures, 0);
        ASSERT_EQ(Entries(), 1u);
        EXPECT_EQ(Entry(0).m_LinearMediaFiles.size(), types ? 1u : 0u);
        EXPECT_TRUE(loader->GetRootDocument());
    }
}

TEST_F(VASTLoaderTest, WrappersHandDownTheirAddressesAndRulesOutermostFirst) {
    server.documents["http://ads/wrapper"] = Vast(WrapperAd(
        "http://ads/inline",
        "<Impression>http://w/1</Impression><Impression>http://w/2</Impression><Error>http://w/error</Error>"
        "<Creatives><Creative><Linear><TrackingEvents><Tracking event=\"start\">http://w/start</Tracking>"
        "</TrackingEvents></Linear></Creative></Creatives>"
        "<Extensions><Extension type=\"TM\"><Rules><DetailedError>outer</DetailedError></Rules></Extension>"
        "</Extensions>"));
    server.documents["http://ads/inline"] = Vast(InlineAd(
        "", "<Impression>http://i/1</Impression>" +
                LinearCreative("><TrackingEvents><Tracking event=\"start\">http://i/start</Tracking>"
                               "<Tracking event=\"firstQuartile\" offset=\"00:00:05\">http://i/q1</Tracking>"
                               "</TrackingEvents><VideoClicks><ClickTracking>http://i/click</ClickTracking>"
                               "</VideoClicks>") +
                "<Extensions><Extension type=\"TM\"><Rules><DetailedError>inner</DetailedError></Rules></Extension>"
                "<Extension type=\"other\"/></Extensions>"));
    Load("http://ads/wrapper");
    server.ServeAll(*network);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"http://ads/wrapper", "http://ads/inline"}));
    EXPECT_EQ(successes, 1);
    ASSERT_EQ(Entries(), 1u);
    const vast::EventAccumulator& events = Entry(0).m_Events;
    // Addresses collect from the outside in: the wrapper's two in their document order, then the
    // inline ad's own.
    EXPECT_EQ(Urls(events.m_AdEvents, EventType::Impression),
              (std::vector<std::string>{"http://w/1", "http://w/2", "http://i/1"}));
    // The inline ad names no error address, so the wrapper's is the only one; handing down adds to
    // the list and does not depend on the inline ad having an entry of that type.
    EXPECT_EQ(Urls(events.m_AdEvents, EventType::Error), std::vector<std::string>{"http://w/error"});
    EXPECT_EQ(Urls(events.m_LinearEvents, EventType::Start),
              (std::vector<std::string>{"http://w/start", "http://i/start"}));
    EXPECT_EQ(Urls(events.m_LinearEvents, EventType::ClickTracking), std::vector<std::string>{"http://i/click"});
    std::vector<std::string> quartiles;
    events.m_LinearEvents.ForEach(EventType::FirstQuartile,
                                  [&](const vast::TrackingEntry& entry) { quartiles.push_back(Str(entry.offset)); });
    // The offset is kept as the text from the document and is not turned into seconds here.
    EXPECT_EQ(quartiles, std::vector<std::string>{"00:00:05"});
    // Three extensions arrive but two are kept: the one of type "other" is left out. The wrapper's
    // comes first, in the same order as the addresses.
    ASSERT_EQ(Entry(0).m_Extensions.size(), 2u);
    EXPECT_EQ(Entry(0).m_Extensions[0]->m_DetailedErrorURL, "outer");
    EXPECT_EQ(Entry(0).m_Extensions[1]->m_DetailedErrorURL, "inner");
    // The root document is the answer to the ad request itself.
    ASSERT_TRUE(loader->GetRootDocument());
    // A playlist entry is the flattened result, while the root document still shows the wrapper it
    // began with.
    EXPECT_TRUE(loader->GetRootDocument()->m_Ads.at(0)->m_Wrapper);
}

TEST_F(VASTLoaderTest, EntriesFollowTheAdOrderDepthFirst) {
    auto ad = [](const char* sequence, const char* name) {
        return InlineAd(std::string("sequence=\"") + sequence + "\"",
                        LinearCreative("><MediaFiles>" + Mp4(std::string("http://m/") + name) + "</MediaFiles>"));
    };
    // The root lists "two", then a wrapper without a sequence, then "one". Numbered ads come first
    // in ascending order, so "one" moves ahead of "two". The unnumbered wrapper follows, and its
    // place is filled by the ads of its document.
    server.documents["http://ads/root"] = Vast(ad("2", "two") + WrapperAd("http://ads/more") + ad("1", "one"));
    server.documents["http://ads/more"] = Vast(ad("", "more-a") + ad("", "more-b"));
    Load("http://ads/root");
    server.ServeAll(*network);
    std::vector<std::string> order;
    // The media address serves as the name of the ad, as each ad has exactly one file.
    for (size_t i = 0; i < Entries(); ++i) order.push_back(Str(Entry(i).m_LinearMediaFiles.at(0)->m_URL));
    // The two ads from the wrapped document have an empty sequence and so keep the order they were
    // written in.
    EXPECT_EQ(order, (std::vector<std::string>{"http://m/one", "http://m/two", "http://m/more-a", "http://m/more-b"}));
}

TEST_F(VASTLoaderTest, LinearTimesAndNonLinearMedia) {
    server.documents["http://ads/times"] = Vast(
        InlineAd("", "<Creatives><Creative><Linear skipoffset=\"25%\"><Duration>00:00:20</Duration><MediaFiles>" +
                         Mp4("a") +
                         "<MediaFile type=\"image/gif\">not accepted</MediaFile></MediaFiles>"
                         "<VideoClicks><ClickThrough>http://landing</ClickThrough></VideoClicks></Linear></Creative>"
                         "<Creative><Linear><Duration>00:00:30</Duration><MediaFiles>" +
                         Mp4("b") +
                         "</MediaFiles></Linear></Creative>"
                         "<Creative><NonLinearAds><NonLinear width=\"480\" height=\"70\" minSuggestedDuration=\"15s\">"
                         "<StaticResource creativeType=\"image/png\">http://nl.png</StaticResource></NonLinear>"
                         "<NonLinear><StaticResource creativeType=\"image/gif\">no</StaticResource></NonLinear>"
                         "<NonLinear/></NonLinearAds></Creative></Creatives>"));
    Load("http://ads/times");
    server.ServeAll(*network);
    ASSERT_EQ(Entries(), 1u);
    const auto& files = Entry(0).m_LinearMediaFiles;
    // One file from each linear creative. The GIF beside the first is left out, because the
    // fixture accepts MP4 and PNG by default.
    ASSERT_EQ(files.size(), 2u);
    // A percentage is taken from the duration of the same creative: 25% of 20 seconds is 5.
    EXPECT_EQ(files[0]->m_SkipOffset, 5);
    EXPECT_EQ(files[0]->m_Duration, 20);
    EXPECT_EQ(files[0]->m_MediaType, MediaType::VideoMp4);
    EXPECT_EQ(files[0]->m_ClickThroughURL, "http://landing");
    // The second creative has neither a skip offset nor a landing address. Its values stay 0 and
    // empty, so nothing carries over from the creative before it.
    EXPECT_EQ(files[1]->m_SkipOffset, 0);
    EXPECT_EQ(files[1]->m_Duration, 30);
    EXPECT_TRUE(files[1]->m_ClickThroughURL.IsEmpty());
    // Of the three non-linear elements only the PNG remains: one has a type that is not accepted,
    // and one has no resource at all.
    ASSERT_EQ(Entry(0).m_NonLinearMediaFiles.size(), 1u);
    const vast::NonLinearMediaFile& banner = *Entry(0).m_NonLinearMediaFiles[0];
    EXPECT_EQ(banner.m_Width, 480);
    EXPECT_EQ(banner.m_Height, 70);
    // The text "15s" is read as 15 seconds, although the linear durations use the 00:00:20 form.
    EXPECT_EQ(banner.m_MinSuggestedDuration, 15);
    EXPECT_EQ(banner.m_URL, "http://nl.png");
    EXPECT_EQ(banner.m_MediaType, MediaType::ImagePng);
}

TEST_F(VASTLoaderTest, LoadsWithoutAnInlineAdFailOnceWhenTheLastAnswerArrives) {
    server.documents["http://ads/html-wrapper"] = Vast(WrapperAd("http://ads/html"));
    server.documents["http://ads/html"] = "<html><body>no ad</body></html>";
    server.documents["http://ads/empty"] = Vast("<Error>http://e</Error>");
    server.documents["http://ads/no-body"] = "";
    struct Case {
        const char* url;
        // How often the loader logs an error: once for an answer that is no ad document, for one
        // that cannot be fetched and for an address that is not a web address. A document without
        // ads and an empty answer end the load without that line.
        size_t onErrorLines;
        // True as soon as the first answer could be read, whether or not it led to an ad; the HTML
        // case therefore has one, as only its wrapped document is unusable.
        bool rootDocument;
    };
    const Case cases[] = {{"http://ads/html-wrapper", 1, true},
                          {"http://ads/empty", 0, true},
                          {"http://ads/no-body", 0, false},
                          {"http://ads/missing", 1, false},
                          {"javascript:void(0)", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        successes = failures = 0;
        log.Clear();
        Load(c.url);
        EXPECT_EQ(failures, 0);  // never inside Load
        // Among the cases only the wrapper one has this prefix, and it needs two answers. Failing
        // after the first would be too early, because the wrapped document could still bring an
        // ad.
        if (Str(c.url).starts_with("http://ads/html")) {
            ASSERT_TRUE(server.ServeOne(*network));  // the wrapper document
            EXPECT_EQ(failures, 0);                  // the wrapped one is still awaited
        }
        // Even the javascript address, which cannot bring a document, counts its failure only by
        // the end of this call.
        server.ServeAll(*network);
        EXPECT_EQ(successes, 0);
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(Entries(), 0u);
        // A failed load leaves an empty playlist rather than none, so callers can count its
        // entries without a null check.
        EXPECT_TRUE(loader->GetPlaylist());
        EXPECT_EQ(log.Count("I: VastLoader::OnVASTError"), c.onErrorLines);
        EXPECT_EQ(bool(loader->GetRootDocument()), c.rootDocument);
    }
}

TEST_F(VASTLoaderTest, WrappersAreFollowedFiveDeepAtMost) {
    // w0 -> w1 -> ... -> w6 -> inline.
    for (int i = 0; i < 7; ++i)
        server.documents["http://ads/w" + std::to_string(i)] = Vast(WrapperAd("http://ads/w" + std::to_string(i + 1)));
    // A playable end to the row, so it is the depth limit and not a lack of ads that makes the
    // first load fail.
    server.documents["http://ads/w7"] = Vast(InlineAd("", LinearCreative(">")));
    Load("http://ads/w0");
    server.ServeAll(*network);
    // The root and five more documents are requested. The answer of w5 is itself a wrapper, but
    // the w6 it names would be a sixth step down and is not requested, so no inline ad is found.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"http://ads/w0", "http://ads/w1", "http://ads/w2", "http://ads/w3",
                                                "http://ads/w4", "http://ads/w5"}));
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(failures, 1);

    // Five wrappers above the inline ad still play.
    network->sent.clear();
    // Shortens the row by turning w5 into an inline ad. The same six addresses are requested, but
    // the last one now ends the row within the limit.
    server.documents["http://ads/w5"] = Vast(InlineAd("", LinearCreative(">")));
    successes = failures = 0;
    Load("http://ads/w0");
    server.ServeAll(*network);
    EXPECT_EQ(network->sent.size(), 6u);
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(VASTLoaderTest, AnAddressIsRequestedOncePerLoad) {
    // The document names itself twice, the second time with a blank in front and a line end
    // behind. The blanks are cut before addresses are compared, so both count as the address
    // already requested.
    server.documents["http://ads/loop"] = Vast(WrapperAd("http://ads/loop") + WrapperAd(" http://ads/loop\r\n"));
    Load("http://ads/loop");
    server.ServeAll(*network);
    EXPECT_EQ(Sent(), std::vector<std::string>{"http://ads/loop"});
    // A repeated address is not waited for, so the load ends as soon as nothing else is open, with
    // a single failure.
    EXPECT_EQ(failures, 1);

    // Two documents naming each other.
    network->sent.clear();
    server.documents["http://ads/a"] = Vast(WrapperAd("http://ads/b"));
    server.documents["http://ads/b"] = Vast(WrapperAd("http://ads/a"));
    failures = 0;
    Load("http://ads/a");
    server.ServeAll(*network);
    // The answer of b leads back to a, which this load has already asked for. The row stops there,
    // well before the depth limit would end it.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"http://ads/a", "http://ads/b"}));
    EXPECT_EQ(failures, 1);
}

TEST_F(VASTLoaderTest, AnswersAfterTheEndChangeNothing) {
    // Eight wrapper ads: seven are requested, the eighth passes the limit and
    // the load ends with what has arrived (nothing).
    std::string wrappers;
    // Each wrapper needs a different address, as repeats would be dropped before they could count
    // towards the limit.
    for (int i = 0; i < 8; ++i) wrappers += WrapperAd("http://ads/x" + std::to_string(i));
    server.documents["http://ads/many"] = Vast(wrappers);
    for (int i = 0; i < 8; ++i) server.documents["http://ads/x" + std::to_string(i)] = Vast(InlineAd("", ""));
    Load("http://ads/many");
    // Only the root is answered. The seven requests it leads to are sent and left waiting.
    ASSERT_TRUE(server.ServeOne(*network));
    EXPECT_EQ(failures, 1);
    // The load is over, yet its requests are still open and not cancelled, so answers can reach a
    // loader that has already reported its failure.
    EXPECT_EQ(network->pending.size(), 7u);
    // Keeps hold of the playlist as it was at the end of the load, to compare it with the one
    // after the late answers.
    const shared_ptr<vast::VastPlaylist> playlist = loader->GetPlaylist();
    server.ServeAll(*network);
    // One root and seven wrapped documents; the late answers start no further request.
    EXPECT_EQ(network->sent.size(), 8u);
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(failures, 1);
    // The late documents do hold inline ads. Neither a new playlist nor an entry in the old one
    // may come of them, since the caller has been told that the load failed.
    EXPECT_EQ(loader->GetPlaylist().get(), playlist.get());
    EXPECT_EQ(Entries(), 0u);
}

// `count` copies of what `make` gives for 0, 1, ...
template <class Make>
std::string Repeat(int count, Make make) {
    std::string out;
    for (int i = 0; i < count; ++i) out += make(i);
    return out;
}
// Numbering starts at 0, so the number in an address is its position: with the first 50 kept, the
// last one ends in 49.
std::string Impressions(const std::string& base, int count) {
    return Repeat(count, [&](int i) { return "<Impression>" + base + std::to_string(i) + "</Impression>"; });
}
std::string TmExtensions(int count) {
    return "<Extensions>" +
           Repeat(count,
                  [](int i) {
                      return "<Extension type=\"TM\"><Rules><DetailedError>" + std::to_string(i) +
                             "</DetailedError></Rules></Extension>";
                  }) +
           "</Extensions>";
}

// Past each cap the load keeps what fits, logs one line a document and still
// gives a playable entry.
TEST_F(VASTLoaderTest, CapsLeaveOutWhatPassesThemAndTheAdStillLoads) {
    // The smallest content that can be played. It is part of every row, so each can show that
    // leaving things out does not cost the ad its media.
    const std::string clip = "<MediaFiles>" + Mp4("http://m/clip.mp4") + "</MediaFiles>";
    const std::string playable = LinearCreative(">" + clip);
    // Eleven event types of 50 addresses each: 550 for one ad.
    std::string trackings;
    // Each type has exactly as many addresses as a type may keep, so that cap removes nothing.
    // Only the cap for the whole ad acts: 11 times 50 is 550, 500 stay and 50 are left out.
    for (const char* event : {"creativeView", "start", "firstQuartile", "midpoint", "thirdQuartile", "complete", "mute",
                              "unmute", "pause", "resume", "skip"})
        trackings += Repeat(50, [&](int i) {
            return "<Tracking event=\"" + std::string(event) + "\">http://t/" + event + std::to_string(i) +
                   "</Tracking>";
        });
    // In the first row the wrapper keeps 50 of 60 impressions and each inline ad adds one, which
    // gives 51; 100 of the 120 ads become entries. The last row sits exactly on the caps. Its
    // entry has 16 extensions, 8 handed down and 8 of its own, so the cap counts what one document
    // gives and not what an entry collects.
    const struct {
        const char* name;
        std::string root;   // the ad request's document
        // Left empty in the rows whose root has no wrapper, where no request is made for it.
        std::string inner;  // "http://ads/inner", named by a wrapper of the root
        size_t entries;
        size_t impressions;  // of the first entry, outermost first
        size_t mediaFiles;
        size_t linearAddresses;
        size_t extensions;
        // Null means that no such warning may appear. In the first row this is the root's line, so
        // it speaks of one ad; the 20 ads left out belong to the inner document, which is counted
        // on its own.
        const char* line;  // the warning, without "W: VastLoader: a document past the caps, left out: "
    } rows[] = {
        {"impressions past the cap of a type, over 120 ads",
         Vast(WrapperAd("http://ads/inner", Impressions("http://w/", 60))),
         Vast(Repeat(120, [&](int) { return InlineAd("", "<Impression>http://i/0</Impression>" + playable); })), 100,
         51, 1, 0, 0, "0 of 1 ads, 0 media files, 10 tracking addresses, 0 extensions"},
        {"media files past the cap",
         Vast(InlineAd("", LinearCreative("><MediaFiles>" +
                                          Repeat(150, [](int i) { return Mp4("http://m/" + std::to_string(i)); }) +
                                          "</MediaFiles>"))),
         "", 1, 0, 100, 0, 0, "0 of 1 ads, 50 media files, 0 tracking addresses, 0 extensions"},
        {"tracking addresses past the cap of an ad",
         Vast(InlineAd("", LinearCreative("><TrackingEvents>" + trackings + "</TrackingEvents>" + clip))), "", 1, 0, 1,
         500, 0, "0 of 1 ads, 0 media files, 50 tracking addresses, 0 extensions"},
        {"extensions past the cap", Vast(InlineAd("", playable + TmExtensions(12))), "", 1, 0, 1, 0, 8,
         "0 of 1 ads, 0 media files, 0 tracking addresses, 4 extensions"},
        {"within every cap", Vast(WrapperAd("http://ads/inner", Impressions("http://w/", 50) + TmExtensions(8))),
         Vast(Repeat(100, [&](int) { return InlineAd("", playable + TmExtensions(8)); })), 100, 50, 1, 0, 16, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        successes = failures = 0;
        log.Clear();
        // The same two addresses serve all rows, so both documents are overwritten each time and
        // nothing from the row before can be served.
        server.documents["http://ads/root"] = row.root;
        server.documents["http://ads/inner"] = row.inner;
        Load("http://ads/root");
        server.ServeAll(*network);
        EXPECT_EQ(successes, 1);
        // A fatal check, because everything below reads the first entry.
        ASSERT_EQ(Entries(), row.entries);
        const vast::VastMediaAd& first = Entry(0);
        EXPECT_EQ(first.m_Events.m_AdEvents.Count(EventType::Impression), row.impressions);
        EXPECT_EQ(first.m_LinearMediaFiles.size(), row.mediaFiles);
        EXPECT_EQ(first.m_Events.m_LinearEvents.Size(), row.linearAddresses);
        EXPECT_EQ(first.m_Extensions.size(), row.extensions);
        // The first media file is the document's first: the ad plays.
        ASSERT_TRUE(loader->GetPlaylist()->GetLinearMedia(0, MediaType::VideoMp4));
        const size_t warnings =
            log.Count(std::string("W: VastLoader: a document past the caps, left out: ") + (row.line ? row.line : ""));
        EXPECT_EQ(warnings, row.line ? 1u : 0u) << log.Text();
        // The phrase is also looked for on its own, so the row without a line holds whatever
        // counts a warning would have named.
        EXPECT_EQ(log.ContainsText("past the caps"), row.line != nullptr) << log.Text();
    }
}

// The wrapper's 10,000 impressions over 1,000 ads: each entry shares the
// wrapper's 50 kept ones and adds its own.
TEST_F(VASTLoaderTest, InheritedAddressesAreSharedNotCopied) {
    // The wrapper keeps 50 of 10,000 addresses, and 100 of the 1,000 ads become entries. Copying
    // would store 51 addresses in each entry, 5,100 in all; sharing needs the 50 once and one more
    // for each entry, 150 in all.
    server.documents["http://ads/root"] = Vast(WrapperAd("http://ads/inner", Impressions("http://w/", 10000)));
    server.documents["http://ads/inner"] = Vast(Repeat(1000, [](int i) {
        return InlineAd("",
                        "<Impression>http://i/" + std::to_string(i) + "</Impression>" +
                            LinearCreative("><MediaFiles>" + Mp4("http://m/" + std::to_string(i)) + "</MediaFiles>"));
    }));
    Load("http://ads/root");
    server.ServeAll(*network);
    ASSERT_EQ(Entries(), VastLoader::kMaxAdsPerDocument);
    for (size_t i = 0; i < Entries(); ++i) {
        const vast::EventHolder& adEvents = Entry(i).m_Events.m_AdEvents;
        // One run is the wrapper's list, the other the entry's own. A wrapper's address copied
        // entry by entry would still give the right texts below, so this count is what guards the
        // sharing.
        EXPECT_EQ(adEvents.RunCount(), 2u);
        const std::vector<std::string> urls = Urls(adEvents, EventType::Impression);
        // Has to hold before the fixed positions below are read.
        ASSERT_EQ(urls.size(), VastLoader::kMaxAddressesPerEvent + 1);
        EXPECT_EQ(urls.front(), "http://w/0");
        // The first 50 are the ones kept, so the last inherited address is number 49 and the
        // entry's own follows right behind it.
        EXPECT_EQ(urls[VastLoader::kMaxAddressesPerEvent - 1], "http://w/49");
        EXPECT_EQ(urls.back(), "http://i/" + std::to_string(i));
    }
    // These texts hold the results of the caps as plain numbers: 10,000 less 50, and below 1,000
    // less 100. Unlike the checks above they do not follow the constants, so a changed cap needs
    // them changed too.
    EXPECT_EQ(log.Count("W: VastLoader: a document past the caps, left out: 0 of 1 ads, 0 media files, 9950 tracking "
                        "addresses, 0 extensions"),
              1u);
    EXPECT_EQ(log.Count("W: VastLoader: a document past the caps, left out: 900 of 1000 ads, 0 media files, 0 tracking "
                        "addresses, 0 extensions"),
              1u);
}

TEST_F(VASTLoaderTest, ReleasingTheLoaderCancelsItsRequests) {
    server.documents["http://ads/wrapper"] = Vast(WrapperAd("http://ads/inline"));
    Load("http://ads/wrapper");
    // After the root's answer the wrapped document is the only request still open.
    ASSERT_TRUE(server.ServeOne(*network));
    ASSERT_EQ(network->pending.size(), 1u);
    // A reference of the test's own keeps the request alive after the loader lets go of it, so
    // that it can still be answered below.
    const shared_ptr<NetworkRequest> waiting = network->pending.front();
    // The fixture holds the only reference taken here, so this ends the loader in the middle of
    // its load.
    loader.reset();
    EXPECT_TRUE(network->pending.empty());
    ASSERT_EQ(network->cancelled.size(), 1u);
    EXPECT_EQ(network->cancelled[0].get(), waiting.get());
    // An answer that comes after the cancelling must not reach the released loader or its
    // functors. The document would count as a success if it did, so both counts have to stay at 0.
    network->Answer(waiting, 200, Vast(InlineAd("", "")));
    EXPECT_EQ(successes + failures, 0);
}

}  // namespace
}  // namespace mirel::tm
