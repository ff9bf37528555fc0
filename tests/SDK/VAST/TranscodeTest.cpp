// The transcoder request: its address and body, the answers that change what
// is played, and the failures that move on to the next entry.

#include "AdPlayerKit.h"
#include "Core/Function.h"
#include "Engine/Menus/Menu.h"
#include "SceneGraph/BaseSGElement.h"
#include "TestSupport/AnalyticsKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "VAST/TranscodeRequest.h"
#include "VAST/VAST.h"
#include "VAST/VASTPlayer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Runs = std::vector<std::string>;

std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

class TranscodeTest : public ::testing::Test {
protected:
    // The scene file has to be written before the menu is built from it and reloaded, and the menu
    // has to exist before Start, which hands the player a plain pointer to it.
    TranscodeTest() {
        VastPlayer::SetPrepareTimeLimit(20000);
        app.folder.Write("ad.xml", "<Scene><Menu/></Scene>");
        menu = shared_ptr<Menu>(new Menu("ad.xml"));
        EXPECT_TRUE(menu->Reload(app.GetLoadContext()));
    }
    // Ends the player while the whole fixture is still alive: the finished functor it was given
    // captures this and writes to a member declared after player, which would otherwise be gone
    // first.
    ~TranscodeTest() override { player.reset(); }

    // Builds the player on whatever network and media hold at this moment, so a test that wants
    // fresh fakes replaces them before calling this. Load leaves the ad request waiting in
    // network->pending.
    void Start() {
        player = shared_ptr<VastPlayer>(
            new VastPlayer("http://ads/break", 1, menu.get(), AdRequestInfo(), media, network, time.timers));
        player->SetTemplate(make_shared<VAST>(network));
        player->SetFinishedFunctor(MakeStaticFunctor([this] { ++finished; }));
        player->Load("pre");
    }
    // Answers the ad request with an ad whose media goes through the transcoder.
    void AnswerWithTranscodedAd() {
        AdText ad;
        // The address mixes a raw blank with an escaped one, so any escaping or unescaping on the
        // way to the transcoder or the media player changes the compared text.
        ad.media = "<MediaFile type=\"video/mp4\"><![CDATA[http://media/a.mp4?x=a b&y=%20]]></MediaFile>";
        ad.extensions = TmExtension(
            "<DetailedError>http://t/details</DetailedError><SkipMode>default</SkipMode>"
            "<TranscoderUrl>http://tc/transcode</TranscoderUrl>");
        // The ad request must be the oldest waiting one, so this is called right after Start.
        ASSERT_EQ(Str(network->pending.front()->GetUrl()), "http://ads/break");
        network->Answer(network->pending.front(), 200, ad.Document());
    }
    // Gives the first request sent to exactly this address, or null when there was none; callers
    // check for null before using it.
    const RecordingNetworkManager::Sent* Find(const std::string& url) const {
        for (const auto& sent : network->sent)
            if (sent.url == url) return &sent;
        return nullptr;
    }

    ScopedLogFolder folder;
    LogCapture log;
    AnalyticsTime time;
    MenuApplication app;
    shared_ptr<Menu> menu;
    shared_ptr<FakeAdMediaPlayer> media = make_shared<FakeAdMediaPlayer>();
    shared_ptr<RecordingNetworkManager> network = make_shared<RecordingNetworkManager>();
    shared_ptr<VastPlayer> player;
    int finished = 0;
};

TEST_F(TranscodeTest, TheRequestPostsTheCleanedMediaAddress) {
    Start();
    // Trailing blanks and line ends are cut from both addresses, while the blank inside the media
    // address stays. The body is "source=" followed by that address without any escaping.
    player->RequestTranscode("http://tc/transcode\r\n", "http://media/a.mp4?x=a b&y=%20 \n");
    const RecordingNetworkManager::Sent& sent = network->sent.back();
    EXPECT_EQ(sent.url, "http://tc/transcode");
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "source=http://media/a.mp4?x=a b&y=%20");
    // A 301 has to come back as an answer of its own, because its Location decides what is played.
    EXPECT_FALSE(sent.request->GetOptions()->FindLong(OptFollowRedirects));
    ASSERT_TRUE(dynamic_pointer_cast<TranscodeRequest>(sent.request));

    // A new request releases the previous one, and the player's end cancels the last.
    const auto cancelled = [this] {
        Runs urls;
        for (const auto& request : network->cancelled) urls.push_back(Str(request->GetUrl()));
        return urls;
    };
    player->RequestTranscode("http://tc/second", "http://media/b.mp4");
    EXPECT_EQ(cancelled(), Runs{"http://tc/transcode"});
    player.reset();  // with the waiting ad request
    // The list grows over the test: the replaced transcode request came first, and ending the
    // player adds the second transcode request before the older ad request.
    EXPECT_EQ(cancelled(), (Runs{"http://tc/transcode", "http://tc/second", "http://ads/break"}));
}

// Only a 301 with a web address in Location replaces the media address. A 302 keeps the original
// even though it carries the same Location, and so does a 200. A 301 without a usable Location is
// reported as an error with its own status.
TEST_F(TranscodeTest, TheAnswerDecidesWhatIsPlayed) {
    const struct {
        const char* name;
        int status;       // 0: a transport failure
        std::string location;
        std::string played;  // empty: not played, the break ends
        std::string details;
    } rows[] = {
        {"moved permanently", 301, "http://cdn/t.mp4", "http://cdn/t.mp4", ""},
        {"found", 302, "http://cdn/t.mp4", "http://media/a.mp4?x=a b&y=%20", ""},
        {"ok", 200, "", "http://media/a.mp4?x=a b&y=%20", ""},
        {"not a web address", 301, "file:///etc/passwd", "", "Transcoder server error. Response code: 301"},
        {"no location", 301, "", "", "Transcoder server error. Response code: 301"},
        {"server error", 500, "", "", "Transcoder server error. Response code: 500"},
        {"transport", 0, "", "", "Transcoder server error. Response code: -7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // New fakes for each row let the lists of sent requests and media calls start empty.
        network = make_shared<RecordingNetworkManager>();
        media = make_shared<FakeAdMediaPlayer>();
        finished = 0;
        Start();
        AnswerWithTranscodedAd();
        const RecordingNetworkManager::Sent* transcode = Find("http://tc/transcode");
        ASSERT_TRUE(transcode);
        EXPECT_EQ(transcode->body, "source=http://media/a.mp4?x=a b&y=%20");
        EXPECT_EQ(media->calls, Runs{"Stop"});  // nothing plays before the answer
        if (row.status == 0) {
            ErrorReason error;
            error.error = CString::FromUtf8("Curl error");
            // A transport failure has no HTTP status, so this code takes its place in the report:
            // "Response code: -7".
            error.code = -7;
            network->Fail(transcode->request, error);
        } else {
            std::vector<std::string> headers;
            if (!row.location.empty()) headers.push_back("Location: " + row.location + "\r\n");
            network->Answer(transcode->request, row.status, std::string(), headers);
        }
        if (!row.played.empty()) {
            // Index 0 is the "Stop" seen before the answer, so the source has to be the very next
            // call.
            EXPECT_EQ(media->calls.at(1), "SetSource:" + row.played);
            EXPECT_EQ(finished, 0);
            continue;
        }
        // How often the player stops is left open; what matters is that no source was set.
        for (const std::string& call : media->calls) EXPECT_EQ(call, "Stop");
        const RecordingNetworkManager::Sent* report = Find("http://t/details");
        ASSERT_TRUE(report);
        EXPECT_EQ(report->body, "error_details=" + row.details);
        // The failure goes out twice: as text to the details address and as code 400 to the ad's
        // error address. With no further entry to try, the break then finishes once.
        EXPECT_TRUE(Find("http://t/1/error?code=400"));
        EXPECT_EQ(finished, 1);
    }
}

}  // namespace
}  // namespace mirel::tm
