// The request chain: macros and random numbers in the addresses it sends, the
// shared options and their Accept-Language header, detailed reports, event
// and error tracking, and the end of a load without ads.

#include "Core/Random.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/TransferLimits.h"
#include "TestSupport/CannedAdServer.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "VAST/VAST.h"
#include "VAST/VASTTypes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using vast::EventType;

std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The header lines (option 24) of a set.
std::vector<std::string> HeaderLines(const NetworkOptions& options) {
    // All entries are walked instead of looking up one option, because a set can hold several
    // header lines under the same id, and their order is part of what the tests compare.
    std::vector<std::string> lines;
    for (const NetworkOptions::Entry& entry : options.GetEntries())
        if (entry.id == OptHeaderLine) lines.push_back(Str(entry.value.ToCStringA()));
    return lines;
}

class VASTChainTest : public ::testing::Test {
protected:
    // The next random number the process state gives, without drawing it.
    static std::string NextRandom(int ahead = 0) {
        // Drawing from a copy leaves the process state where it was, so the value given here is
        // still the one the chain will draw. With ahead = 1 one number is skipped, which gives the
        // number of the second send from now.
        RandomState copy = GetRandomState();
        for (int i = 0; i < ahead; ++i) NextRandomWord(copy);
        return std::to_string(NextRandomWord(copy));
    }
    // An empty string stands for "nothing sent", so a comparison fails cleanly instead of reading
    // the back of an empty list.
    std::string LastSent() const { return network->sent.empty() ? std::string() : network->sent.back().url; }

    ScopedLogFolder folder;
    LogCapture log;
    shared_ptr<RecordingNetworkManager> network = make_shared<RecordingNetworkManager>();
    shared_ptr<VAST> chain = make_shared<VAST>(network);
};

TEST_F(VASTChainTest, MacrosAreReplacedEscaped) {
    chain->SetMacro(VAST::Channel) = "ch 1";
    chain->SetMacro(VAST::VideoId) = "v&1";
    // Values are percent-escaped as they go in: "ch 1" becomes ch%201 and the & of "v&1" becomes
    // %26, so it cannot split the query. An unknown name such as __OTHER__ stays as written.
    chain->SendTrackingUrl("http://t/x?channel=__CHANNEL__&video=__VIDEO_ID__&other=__OTHER__");
    EXPECT_EQ(LastSent(), "http://t/x?channel=ch%201&video=v%261&other=__OTHER__");
    EXPECT_EQ(network->sent.back().method, "GET");

    // The error code macro is recognised in an address only with its brackets escaped; the plain
    // form passes through untouched. A negative code is written out like any other number, so -1
    // gives "e=-1".
    chain->SendErrorUrl("http://t/e?e=[ERRORCODE]", 405);
    EXPECT_EQ(LastSent(), "http://t/e?e=[ERRORCODE]");
    chain->SendErrorUrl("http://t/e?e=%5BERRORCODE%5D", 405);
    EXPECT_EQ(LastSent(), "http://t/e?e=405");
    chain->SendErrorUrl("http://t/e?e=%5BERRORCODE%5D", -1);
    EXPECT_EQ(LastSent(), "http://t/e?e=-1");

    // A "\r\n" pair inside an address is removed, a lone one stays.
    chain->SendTrackingUrl("http://t/a\r\nb\rc");
    EXPECT_EQ(LastSent(), "http://t/ab\rc");

    // ReplaceMacro edits the text in place, so a kind it does not know has to leave every
    // character as it was.
    CStringA text("a[ERRORCODE]b");
    VAST::ReplaceMacro(text, 9, "x");  // no such kind
    EXPECT_EQ(text, "a[ERRORCODE]b");
}

TEST_F(VASTChainTest, EachSendDrawsOneRandomNumber) {
    // Both predictions are taken before the first send, since each send moves the process state
    // on.
    const std::string first = NextRandom();
    const std::string second = NextRandom(1);
    chain->SendTrackingUrl("http://t/r?a=__RANDOM__&b=__RANDOM__");
    // One number serves the whole address: both places get the same value, and the next send gets
    // the following one.
    EXPECT_EQ(LastSent(), "http://t/r?a=" + first + "&b=" + first);
    chain->SendTrackingUrl("http://t/r?a=__RANDOM__");
    EXPECT_EQ(LastSent(), "http://t/r?a=" + second);

    // A value set for the Random kind replaces it first; a number is still drawn.
    chain->SetMacro(VAST::Random) = "fixed";
    // This is the number that comes after exactly one more draw. If the send below drew none or
    // two, the NextRandom() after it would give a different value.
    const std::string afterOneDraw = NextRandom(1);
    chain->SendTrackingUrl("http://t/r?a=__RANDOM__");
    EXPECT_EQ(LastSent(), "http://t/r?a=fixed");
    EXPECT_EQ(NextRandom(), afterOneDraw);
}

TEST_F(VASTChainTest, AcceptLanguageIsSharedByClonesAndLeftOffReports) {
    // One clone is made before the language is set and one after. Both hold the same HttpOptions
    // object as the chain, so the moment of cloning makes no difference to the header.
    const shared_ptr<VAST> before = chain->Clone();
    chain->SetAcceptLanguage("en");
    const shared_ptr<VAST> after = chain->Clone();
    EXPECT_EQ(HeaderLines(*chain->GetHttpOptions()->GetOptionsForGet()),
              std::vector<std::string>{"Accept-Language:en"});
    EXPECT_EQ(before->GetHttpOptions().get(), chain->GetHttpOptions().get());
    EXPECT_EQ(after->GetHttpOptions().get(), chain->GetHttpOptions().get());

    // Each sender is checked on the request that really went out, not only on the shared set.
    for (const shared_ptr<VAST>& sender : {chain, before, after}) {
        sender->SendTrackingUrl("http://t/a");
        EXPECT_EQ(HeaderLines(*network->sent.back().request->GetOptions()),
                  std::vector<std::string>{"Accept-Language:en"});
    }
    // A document request keeps the header and is bounded as a text.
    chain->Load("http://ads/x", Functor(), Functor());
    const shared_ptr<NetworkOptions> document = network->sent.back().request->GetOptions();
    EXPECT_EQ(HeaderLines(*document), std::vector<std::string>{"Accept-Language:en"});
    EXPECT_EQ(GetRequestKind(*document), RequestKind::Text);
    // The kind is marked on the options of the request alone. Marking the shared GET set would
    // turn every later tracking address into a text request too.
    EXPECT_FALSE(chain->GetHttpOptions()->GetOptionsForGet()->FindLong(OptRequestKind));

    // The report goes through a clone that shares the options, yet it carries no language header,
    // because that line is added to the GET set only. The code is filled into the address, while
    // the body keeps &, blanks and % unescaped.
    before->SendErrorDetails("http://t/details?code=%5BERRORCODE%5D", "bad & worse, 100%", 400);
    const RecordingNetworkManager::Sent& report = network->sent.back();
    EXPECT_EQ(report.method, "POST");
    EXPECT_EQ(report.url, "http://t/details?code=400");
    EXPECT_EQ(report.body, "error_details=bad & worse, 100%");
    EXPECT_TRUE(HeaderLines(*report.request->GetOptions()).empty());
    // The shared POST set itself got no body.
    EXPECT_FALSE(chain->GetHttpOptions()->GetOptionsForPost()->FindString(OptBody));

    // A second call adds a line behind the first rather than replacing it, and a clone sees the
    // addition through the shared object.
    chain->SetAcceptLanguage("de");
    EXPECT_EQ(HeaderLines(*after->GetHttpOptions()->GetOptionsForGet()),
              (std::vector<std::string>{"Accept-Language:en", "Accept-Language:de"}));
}

TEST_F(VASTChainTest, ClonesCopyTheValuesButNotTheLoad) {
    chain->SetMacro(VAST::Channel) = "c";
    chain->SetAcceptedMediaTypes(30);
    CannedAdServer server;
    server.documents["http://ads/x"] = Vast("<Ad><InLine/></Ad>");
    // Empty functors are accepted for both outcomes; this test looks at the state afterwards
    // instead.
    chain->Load("http://ads/x", Functor(), Functor());
    server.ServeAll(*network);
    // The original must really hold a playlist here, otherwise finding none in the copy would
    // prove nothing.
    ASSERT_TRUE(chain->GetPlaylist());
    const shared_ptr<VAST> copy = chain->Clone();
    EXPECT_EQ(copy->GetMacros(), chain->GetMacros());
    // The address is copied as a value even though the load that used it is not.
    EXPECT_EQ(copy->GetAdRequestUrl(), "http://ads/x");
    EXPECT_EQ(copy->GetAcceptedMediaTypes(), 30);
    EXPECT_FALSE(copy->GetPlaylist());
    EXPECT_FALSE(copy->GetLoader());
    copy->SetMacro(VAST::Channel) = "d";
    // SetMacro gives a reference to the stored value, so it also serves for reading. The copy's
    // change to "d" must not show here, as the macros are held separately.
    EXPECT_EQ(chain->SetMacro(VAST::Channel), "c");
}

// A loaded chain whose one entry has addresses for several events.
class VASTTrackingTest : public VASTChainTest {
protected:
    // Loads a wrapper and its inline ad into one entry that carries the addresses of both, then
    // empties the sent list so that the tests see only what tracking sends. A failed assertion
    // here keeps the test body from running on a null playlist.
    void SetUp() override {
        server.documents["http://ads/wrapper"] =
            Vast("<Ad><Wrapper><VASTAdTagURI>http://ads/inline</VASTAdTagURI>"
                 "<Impression>http://w/impression</Impression><Error>http://w/error?c=%5BERRORCODE%5D</Error>"
                 "</Wrapper></Ad>");
        server.documents["http://ads/inline"] =
            Vast("<Ad><InLine><Impression>http://i/impression</Impression>"
                 "<Error>\n      http://i/error?c=%5BERRORCODE%5D\n    </Error>"
                 "<Creatives><Creative><Linear><TrackingEvents>"
                 "<Tracking event=\"start\">http://i/start-1</Tracking>"
                 "<Tracking event=\"start\">http://i/start-2</Tracking>"
                 "<Tracking event=\"skip\">javascript:alert(1)</Tracking>"
                 "</TrackingEvents><VideoClicks><ClickTracking>http://i/click</ClickTracking></VideoClicks>"
                 "</Linear></Creative><Creative><NonLinearAds><TrackingEvents>"
                 "<Tracking event=\"start\">http://i/nonlinear-start</Tracking></TrackingEvents>"
                 "<NonLinear><NonLinearClickTracking>http://i/nonlinear-click</NonLinearClickTracking></NonLinear>"
                 "</NonLinearAds></Creative></Creatives></InLine></Ad>");
        chain->Load("http://ads/wrapper", Functor(), Functor());
        server.ServeAll(*network);
        ASSERT_TRUE(chain->GetPlaylist());
        ASSERT_EQ(chain->GetPlaylist()->m_Ads.size(), 1u);
        network->sent.clear();
    }
    // Takes the addresses out of the list as it returns them, so each check covers only what was
    // sent since the previous one.
    std::vector<std::string> SentNow() {
        std::vector<std::string> urls;
        for (const auto& sent : network->sent) urls.push_back(sent.url);
        network->sent.clear();
        return urls;
    }

    CannedAdServer server;
};

TEST_F(VASTTrackingTest, EventsSendAdThenLinearAddresses) {
    chain->TrackEvent(0, EventType::Impression);
    // The wrapper's address goes out before the inline ad's.
    EXPECT_EQ(SentNow(), (std::vector<std::string>{"http://w/impression", "http://i/impression"}));
    chain->TrackEvent(0, EventType::Start);  // the non-linear "start" is never sent
    EXPECT_EQ(SentNow(), (std::vector<std::string>{"http://i/start-1", "http://i/start-2"}));
    chain->TrackEvent(0, EventType::ClickTracking);
    EXPECT_EQ(SentNow(), std::vector<std::string>{"http://i/click"});
    // The document gives no address for these two types, and that is an ordinary case: nothing is
    // sent and nothing fails.
    for (const int32_t type : {int32_t(EventType::ClickThrough), int32_t(EventType::Complete)}) {
        chain->TrackEvent(0, type);
        EXPECT_TRUE(SentNow().empty()) << type;
    }
    // The playlist has one entry, so 0 is its only index; one past the end and a negative index
    // are both ignored.
    chain->TrackEvent(1, EventType::Impression);
    chain->TrackEvent(-1, EventType::Impression);
    EXPECT_TRUE(SentNow().empty());
    // An address that is not http or https is not sent.
    chain->TrackEvent(0, EventType::Skip);
    EXPECT_TRUE(SentNow().empty());
    EXPECT_TRUE(log.Contains("W: VastEmptyRequest::Fire: not sent, not an http or https address: javascript:alert(1)"));
}

TEST_F(VASTTrackingTest, ErrorsSendTheErrorAddressesWithTheCode) {
    chain->TrackError(0, 900);
    // The inline ad's address stood on its own indented line: its blanks are trimmed.
    EXPECT_EQ(SentNow(), (std::vector<std::string>{"http://w/error?c=900", "http://i/error?c=900"}));
    // An index without an entry sends no error address either.
    chain->TrackError(3, 900);
    EXPECT_TRUE(SentNow().empty());
}

// Tracking, error and report addresses go as pings: their own slots, and
// their kind's 10 s rather than the shared sets' 60 s.
TEST_F(VASTTrackingTest, EveryAddressGoesAsAPing) {
    chain->TrackEvent(0, EventType::Impression);
    chain->TrackError(0, 900);
    chain->SendErrorDetails("http://t/details", "late", 900);
    // Two impressions, two error addresses and one report, so both GET and POST requests are
    // covered below.
    ASSERT_EQ(network->sent.size(), 5u);
    for (const RecordingNetworkManager::Sent& sent : network->sent) {
        SCOPED_TRACE(sent.url);
        // The kind and the limit are read from the options each request carries, since that is
        // where the mark is set.
        const NetworkOptions& options = *sent.request->GetOptions();
        EXPECT_EQ(GetRequestKind(options), RequestKind::Ping);
        EXPECT_EQ(GetTransferLimits(options).totalTimeoutMs, 10000);
    }
    EXPECT_EQ(network->sent.back().method, "POST");
    // The chain's shared sets stay unmarked.
    EXPECT_FALSE(chain->GetHttpOptions()->GetOptionsForGet()->FindLong(OptRequestKind));
    EXPECT_FALSE(chain->GetHttpOptions()->GetOptionsForPost()->FindLong(OptRequestKind));
}

TEST_F(VASTChainTest, ALoadWithoutAdsReportsTheRootErrorAndFails) {
    CannedAdServer server;
    // The document is valid but holds no ad, so its own error address is the only one that can be
    // told.
    server.documents["http://ads/empty"] = Vast("<Error>http://e/root?code=%5BERRORCODE%5D</Error>");
    int successes = 0;
    int failures = 0;
    chain->Load("http://ads/empty", MakeStaticFunctor([&] { ++successes; }), MakeStaticFunctor([&] { ++failures; }));
    // Only the document is answered; the error address sent in response stays as the last request.
    ASSERT_TRUE(server.ServeOne(*network));
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(log.Contains("I: VAST::OnVASTError"));
    // A playlist exists even after this failure. It is empty, which is how callers tell a load
    // without ads from no load at all.
    ASSERT_TRUE(chain->GetPlaylist());
    EXPECT_TRUE(chain->GetPlaylist()->m_Ads.empty());
    // 303 is the code the chain fills in for a load that brought no ad.
    EXPECT_EQ(LastSent(), "http://e/root?code=303");

    // Without a root document nothing is reported.
    network->sent.clear();
    chain->Load("http://ads/missing", Functor(), MakeStaticFunctor([&] { ++failures; }));
    server.ServeAll(*network);
    // The count runs on from the first load, so 2 means one more failure.
    EXPECT_EQ(failures, 2);
    // The single request is the one for the document itself; no report followed it.
    EXPECT_EQ(network->sent.size(), 1u);
}

TEST_F(VASTChainTest, AFunctorMayReleaseTheChain) {
    CannedAdServer server;
    server.documents["http://ads/x"] = Vast("<Ad><InLine/></Ad>");
    int calls = 0;
    // The functor drops the fixture's reference while the chain is still calling out, so the chain
    // can end inside its own callback. Whatever runs after that call must not depend on the chain
    // being alive.
    chain->Load("http://ads/x", MakeStaticFunctor([&] {
                    ++calls;
                    chain.reset();
                }),
                Functor());
    server.ServeAll(*network);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(chain);
}

}  // namespace
}  // namespace mirel::tm
