// The VAST request: what it sends, how its completion reads the answer and
// which of its two functions it calls.

#include "Periphery/HttpOptions.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "TestSupport/VirtualTime.h"
#include "VAST/VASTObject.h"
#include "VAST/VASTRequest.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace mirel {
namespace {

using tm::shared_ptr;

// Drives tm::FireVASTRequest against a recording network manager, with the test playing the
// server. Fire sends a request whose two callbacks write into the fixture's shared Outcome; Answer
// or Fail then completes it, and the checks read the Outcome, the recorded requests and the log.
// The handle has to stay alive until the answer, because releasing it cancels the request. Answers
// are reported inside Answer itself, while a refused address is reported only once the main queue
// runs, so that test advances VirtualTime first.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

class VASTRequestTest : public ::testing::Test {
protected:
    struct Outcome {
        int successes = 0;
        int failures = 0;
        shared_ptr<VASTObject> vast;
        // The preset texts and -99 differ from the empty reason (empty texts, code 0), so
        // FailedWithEmptyReason cannot pass on a reason that no callback wrote.
        tm::ErrorReason reason{u"unset", u"unset", -99};
    };

    // Both callbacks count instead of setting a flag, so a request that reports twice shows up as
    // 2. They write to whatever outcome holds at that moment, even after a test has reset it. The
    // caller must keep the returned handle, or the request is cancelled at once.
    shared_ptr<tm::VASTRequestHandle> Fire(const tm::CStringA& url, const tm::RequestArguments& arguments = {}) {
        auto onVast = [this](shared_ptr<VASTObject> v) {
            ++outcome.successes;
            outcome.vast = std::move(v);
        };
        auto onError = [this](tm::ErrorReason r) {
            ++outcome.failures;
            outcome.reason = std::move(r);
        };
        return tm::FireVASTRequest(network.get(), url, arguments, options.GetOptionsForGet(),
                                   tm::MakeStaticFunction<void, shared_ptr<VASTObject>>(onVast),
                                   tm::MakeStaticFunction<void, tm::ErrorReason>(onError));
    }
    // Sends a request and answers it with 200 and the body.
    void Load(const std::string& body) {
        // The named handle keeps the request alive until Load returns. Nothing can arrive after
        // that, so the callbacks have to run within Answer.
        const auto handle = Fire("http://ads.example/vast");
        // A failed ASSERT leaves only Load, not the calling test, which then goes on with an
        // outcome nobody has written.
        ASSERT_TRUE(network->Answer(200, body));
    }
    bool FailedWithEmptyReason() const {
        return outcome.successes == 0 && outcome.failures == 1 && outcome.reason.error.IsEmpty() &&
               outcome.reason.errorMessage.IsEmpty() && outcome.reason.code == 0;
    }

    ScopedLogFolder folder;
    LogCapture log;
    shared_ptr<RecordingNetworkManager> network = tm::make_shared<RecordingNetworkManager>();
    tm::HttpOptions options;
    // GoogleTest builds a new fixture for each test, so the counts start at 0 there; a test that
    // sends several requests resets them by hand.
    Outcome outcome;
};

TEST_F(VASTRequestTest, SendsACleanedAddressWithoutAcceptEncoding) {
    // Traced: "a", CR LF, "b" becomes "ab", the final LF is dropped, and the argument value "1 2"
    // is escaped to "1%202".
    const auto handle = Fire("http://ads.example/a\r\nb?x=1\r&y=2\n", {{"z", {"1 2"}}});
    ASSERT_EQ(network->sent.size(), 1u);
    // The pair inside is removed, a lone CR or LF stays (the trailing one is a surrounding blank).
    EXPECT_EQ(network->sent[0].url, "http://ads.example/ab?x=1\r&y=2?z=1%202");
    EXPECT_EQ(network->sent[0].method, "GET");
    const shared_ptr<tm::NetworkOptions>& sent = network->sent[0].request->GetOptions();
    EXPECT_FALSE(sent->FindString(tm::OptAcceptEncoding));
    // The caller's options keep their "gzip".
    const tm::CStringA* gzip = options.GetOptionsForGet()->FindString(tm::OptAcceptEncoding);
    ASSERT_TRUE(gzip);
    EXPECT_EQ(*gzip, "gzip");
    // Two distinct objects: the request drops the header from its own options, so the shared GET
    // options stay whole for the next caller.
    EXPECT_NE(sent.get(), options.GetOptionsForGet().get());
}

TEST_F(VASTRequestTest, OnlyWebAddressesAreRequestedAndOthersFailOnALaterTick) {
    struct Case {
        const char* url;
        bool sent;
    };
    // Surrounding blanks are removed before the scheme is checked, and the scheme matches in
    // either case. Both slashes are required, so "http:/ads.example" is refused just as the empty
    // address is.
    const Case cases[] = {{"  https://ads.example/v \r\n", true}, {"HTTP://ads.example/v", true},
                          {"ftp://ads.example/v", false},        {"file:///etc/passwd", false},
                          {"javascript:alert(1)", false},        {"", false},
                          {"http:/ads.example", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Emptying the record makes sent[0] below belong to this case and lets the size check
        // expect exactly 0 or 1.
        network->sent.clear();
        network->pending.clear();
        outcome = Outcome();
        const auto handle = Fire(c.url);
        // A refused address still yields a handle, which lets the caller call off the failure that
        // is waiting for the next tick.
        ASSERT_TRUE(handle);
        EXPECT_EQ(network->sent.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(outcome.failures, 0);  // never inside the call
        // The queued failure of a refused address runs here. An accepted address stays silent,
        // since the test never answers it.
        VirtualTime::RunMainQueue();
        if (c.sent) {
            EXPECT_EQ(outcome.failures, 0);
            EXPECT_EQ(network->sent[0].url.find(' '), std::string::npos);
        } else {
            EXPECT_TRUE(FailedWithEmptyReason());
        }
    }
    EXPECT_TRUE(log.Contains("W: FireVASTRequest: not requested, not an http or https address: ftp://ads.example/v"));

    // A refused request whose handle went before the tick reports nothing.
    outcome = Outcome();
    // The returned handle is a temporary that dies at the end of this statement, before the queue
    // runs.
    Fire("ftp://ads.example/v");
    VirtualTime::RunMainQueue();
    EXPECT_EQ(outcome.failures, 0);
}

TEST_F(VASTRequestTest, ReadsTheDocumentAsTheMembersSay) {
    Load(R"(<VAST version="2.0"><Ad id="x" sequence="-1">
  <InLine>
    <Creative id="direct"/><Creative id="direct2"/>
    <Impression>
       <![CDATA[http://imp/1]]>
    </Impression>
    <Impression><!-- first --><![CDATA[http://imp/2]]></Impression>
    <Creatives><Creative><Linear><MediaFiles>
      <MediaFile scalable="true" bitrate=" 800" width="+640" height="-1" maxBitrate="">u</MediaFile>
    </MediaFiles></Linear></Creative></Creatives>
  </InLine>
  <InLine><Error>second InLine is ignored</Error></InLine>
</Ad></VAST>)");
    ASSERT_EQ(outcome.successes, 1);
    ASSERT_TRUE(outcome.vast);
    EXPECT_EQ(outcome.vast->m_Version, "2.0");
    const VASTObject::Ad& ad = *outcome.vast->m_Ads.at(0);
    EXPECT_EQ(ad.m_Sequence, 0);  // "-1" is not an unsigned number
    ASSERT_TRUE(ad.m_InLine);
    // The second InLine carries an Error text, so an empty one here shows that its content did not
    // overwrite or join the first.
    EXPECT_TRUE(ad.m_InLine->m_Error.IsEmpty());
    // Creatives directly under "InLine" are not read; only those in "Creatives".
    ASSERT_EQ(ad.m_InLine->m_Creatives.size(), 1u);
    // The one creative kept has no id, which tells it apart from "direct" and "direct2".
    EXPECT_TRUE(ad.m_InLine->m_Creatives[0]->m_Id.IsEmpty());
    ASSERT_EQ(ad.m_InLine->m_Impressions.size(), 2u);
    // The line breaks and blanks around the CDATA section are not part of the address.
    EXPECT_EQ(ad.m_InLine->m_Impressions[0]->m_URL, "http://imp/1");
    EXPECT_EQ(ad.m_InLine->m_Impressions[1]->m_URL, "");  // a comment comes first
    const VASTObject::Ad::MediaFile& media = *ad.m_InLine->m_Creatives[0]->m_Linear->m_MediaFiles.at(0);
    // The attribute is read as a number, so "true" gives 0. In the same way " 800" gives 800 and
    // "+640" gives 640, while "-1" and an empty text give 0.
    EXPECT_EQ(media.m_Scalable, 0);
    EXPECT_EQ(media.m_Bitrate, 800);
    EXPECT_EQ(media.m_Width, 640);
    EXPECT_EQ(media.m_Height, 0);
    EXPECT_EQ(media.m_MaxBitrate, 0);
    EXPECT_EQ(media.m_URL, "u");
}

TEST_F(VASTRequestTest, MissingNodesAreLoggedOnce) {
    Load("<VAST><Ad id=\"bare\"/></VAST>");
    ASSERT_EQ(outcome.successes, 1);
    const VASTObject::Ad& ad = *outcome.vast->m_Ads.at(0);
    EXPECT_FALSE(ad.m_InLine);
    EXPECT_FALSE(ad.m_Wrapper);
    // Comparing the whole list proves the order, that each message comes once, and that nothing
    // else was logged.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"I: Node not found: InLine", "I: Node not found: Wrapper"}));
}

TEST_F(VASTRequestTest, AnswersThatAreNotVastDocuments) {
    struct Case {
        const char* body;
        bool success;         // else the failure with the empty reason
        const char* logLine;  // null: nothing logged
    };
    // The root name must match in case, so "vast" fails like "html"; both are well formed and log
    // nothing. An unclosed tag or plain text makes the parser throw, which is caught, logged and
    // turned into the same empty failure.
    const Case cases[] = {
        {"", true, nullptr},  // no body: success with a null tree
        {"<vast version=\"3.0\"/>", false, nullptr},
        {"<html><body>No ad</body></html>", false, nullptr},
        {"<VAST><Ad>", false, "W: Exception catched"},
        {"no markup at all", false, "W: Exception catched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        outcome = Outcome();
        log.Clear();
        Load(c.body);
        if (c.success) {
            EXPECT_EQ(outcome.successes, 1);
            EXPECT_EQ(outcome.failures, 0);
            EXPECT_FALSE(outcome.vast);
        } else {
            EXPECT_TRUE(FailedWithEmptyReason());
        }
        if (c.logLine) {
            EXPECT_EQ(log.Count(c.logLine), 1u);
        } else {
            EXPECT_EQ(log.Size(), 0u) << log.Text();
        }
    }
}

TEST_F(VASTRequestTest, TransportFailuresPassTheirReasonOn) {
    const auto handle = Fire("http://ads.example/vast");
    // The body is a valid document, yet the 503 status decides: it is not handed to the success
    // function.
    ASSERT_TRUE(network->Answer(503, "<VAST/>"));
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.reason.code, 503);
    EXPECT_EQ(tm::CStringA::FromWide(outcome.reason.error), "HTTP error");

    outcome = Outcome();
    const auto second = Fire("http://ads.example/vast");
    ASSERT_TRUE(network->Fail(tm::ErrorReason{u"Curl error", u"", -7}));
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.reason.code, -7);
}

TEST_F(VASTRequestTest, AReleasedHandleCancelsAndCallsNothing) {
    auto handle = Fire("http://ads.example/vast");
    // This second reference keeps the request object alive after the handle is gone, so the late
    // calls below have something to act on.
    const shared_ptr<tm::NetworkRequest> request = network->pending.front();
    handle.reset();
    ASSERT_EQ(network->cancelled.size(), 1u);
    EXPECT_EQ(network->cancelled[0].get(), request.get());
    // Data (7 is the length of "<VAST/>"), completion and error all come after the cancellation,
    // and none of them may reach a callback.
    request->OnData("<VAST/>", 7);
    request->Finished();
    request->FinishedWithError(tm::ErrorReason());
    EXPECT_EQ(outcome.successes + outcome.failures, 0);
}

TEST_F(VASTRequestTest, AThrowingSuccessFunctionIsLoggedAndReportsOnce) {
    int failures = 0;
    // Called directly instead of through Fire because the success function has to throw. The
    // exception must neither escape into the network code nor trigger the error function, as the
    // request has already reported.
    const auto handle = tm::FireVASTRequest(
        network.get(), "http://ads.example/vast", {}, options.GetOptionsForGet(),
        tm::MakeStaticFunction<void, shared_ptr<VASTObject>>(
            [](shared_ptr<VASTObject>) { throw std::runtime_error("caller's fault"); }),
        tm::MakeStaticFunction<void, tm::ErrorReason>([&failures](tm::ErrorReason) { ++failures; }));
    ASSERT_TRUE(network->Answer(200, "<VAST/>"));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: Exception catched"});
}

TEST_F(VASTRequestTest, ASuccessFunctionMayReleaseItsOwnHandle) {
    shared_ptr<tm::VASTRequestHandle> handle;
    int calls = 0;
    // Null options and a null error function are both accepted. The handle is assigned before
    // Answer runs, so the callback finds it set.
    handle = tm::FireVASTRequest(network.get(), "http://ads.example/vast", {}, nullptr,
                                 tm::MakeStaticFunction<void, shared_ptr<VASTObject>>([&](shared_ptr<VASTObject> v) {
                                     ++calls;
                                     // This may drop the last outside reference while the callback
                                     // is still running. The function object and the parsed
                                     // document must outlive it, as the next line still uses v.
                                     handle.reset();
                                     EXPECT_EQ(Str(v->GetClassName()), "VASTObject");
                                 }),
                                 nullptr);
    ASSERT_TRUE(network->Answer(200, "<VAST/>"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(handle);
}

}  // namespace
}  // namespace mirel
