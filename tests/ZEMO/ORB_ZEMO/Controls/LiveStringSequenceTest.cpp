// The live string: fetched from the loopback server once, checked, formatted
// and stored among the application variables; stored copies shown at start;
// network errors retried on the virtual tick; the cases that never fetch.

#include "Core/ServiceProvider.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "ORB_ZEMO/Controls/LiveStringSequence.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "Periphery/NetworkManager.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/VirtualTime.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// Each test starts a track against a loopback server and a virtual clock, then drives it by
// evaluating it: an evaluation with no text yet begins a request, pumping the network lets it end,
// and a later evaluation shows the outcome. Results are checked from three sides: the text written
// by the evaluation, the copy among the application variables, and the number of requests the
// server saw. The stored copy outlives a track, so tests that start several tracks give them
// separate cached ids or clear the copy in between.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using zemo::ApplicationVariables;
using zemo::LiveStringSequence;

// The length is passed along, so the copy does not depend on a terminator and characters after an
// embedded zero would still be compared.
std::u16string U(const tm::CString& text) { return std::u16string(text.Ptr(), size_t(text.Length())); }

// What a live string is started with: the loopback server's network, virtual
// time, and the application variables as the data source and as themselves.
class StringServices final : public tm::IPermanentServiceProvider {
public:
    // The caller gets a bare void pointer, so each object is cast to the requested interface
    // first; without the cast the address could belong to a different base. The application
    // variables answer for two types with one object, and an unlisted type yields null.
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::IPermanentServiceProvider*>())
            return static_cast<tm::IPermanentServiceProvider*>(this);
        if (type == tm::TypeOf<tm::NetworkManager*>()) return static_cast<tm::NetworkManager*>(manager.get());
        if (type == tm::TypeOf<tm::ITimerManager*>()) return static_cast<tm::ITimerManager*>(time.timers.get());
        if (type == tm::TypeOf<tm::DataSource*>()) return static_cast<tm::DataSource*>(variables.get());
        if (type == tm::TypeOf<ApplicationVariables*>()) return variables.get();
        return nullptr;
    }

    VirtualTime time;
    tm::shared_ptr<tm::CurlManager> manager{new tm::CurlManager()};
    tm::shared_ptr<ApplicationVariables> variables{new ApplicationVariables()};
};

class LiveStringSequenceTest : public ::testing::Test {
protected:
    // Fills in the fields before Start, because Start already looks up the stored copy under
    // CachedId and can leave the track with a value or finished. No request is made here, so a
    // test may still change Url, Period or the control before the first evaluation. MaxLength
    // keeps its default, which the length tests rely on.
    tm::shared_ptr<LiveStringSequence> Make(const std::string& path, const char16_t* format = u"",
                                            const char* cachedId = "Ticker") {
        tm::shared_ptr<LiveStringSequence> track(new LiveStringSequence());
        track->Url = tm::CStringA(server.Url(path).c_str());
        track->CachedId = cachedId;
        track->Format = format;
        track->Start(services.get());
        return track;
    }
    // The text facet's answer: the text written, or "-" when nothing was.
    static std::u16string Show(LiveStringSequence& track) {
        // The marker tells an empty text that was written from an output left alone. The weight is
        // 1 in both cases, so it cannot serve for that.
        tm::CString out(u"-");
        EXPECT_EQ(static_cast<tm::IAnimatedVariableProvider<tm::CString>&>(track).GetValue(out), 1.0f);
        return U(out);
    }
    // Evaluates once and runs the main loop until the request it made has ended.
    std::u16string Fetch(LiveStringSequence& track) {
        // The first evaluation is there for its side effect, the request; its text is dropped. The
        // second reads the result, and after a failure it starts nothing new, because the track is
        // then finished or waiting for its retry timer.
        Show(track);
        EXPECT_TRUE(PumpUntil(*services->manager, [&] { return !track.IsRequestInFlight(); }));
        return Show(track);
    }
    // Reads the copy through the variable name, for example "$StoredString:Ticker", and so sees
    // what was stored without the track's format.
    std::u16string Stored(const char* id = "Ticker") {
        tm::CString text(u"-");
        services->variables->GetString(tm::CStringA::Concat3("$StoredString", ":", id), text);
        return U(text);
    }
    // Compares the path without its query: "/large?size=1048576" counts under "/large".
    size_t Asked(const std::string& path) {
        size_t count = 0;
        for (const SeenRequest& seen : server.Seen()) count += seen.path == path;
        return count;
    }

    LoopbackServer server;  // first: it outlives the transfer thread
    tm::shared_ptr<StringServices> services{new StringServices()};
};

TEST_F(LiveStringSequenceTest, AnAcceptedTextIsShownStoredAndNotFetchedAgain) {
    // The text holds ':' and ')', which must reach the store unchanged.
    server.PutFile("notice.txt", "Storm: roads closed (A7)\r\n");
    for (const char16_t* format : {u"", u"News {0}!"}) {
        SCOPED_TRACE(U(format).size());
        const tm::shared_ptr<LiveStringSequence> track = Make("/files/notice.txt", format);
        const std::u16string shown = Fetch(*track);
        // The format only dresses the shown text. The first round has none and shows the text as
        // it came, less its line end; the second puts it in place of {0}.
        EXPECT_EQ(shown, U(format).empty() ? u"Storm: roads closed (A7)" : u"News Storm: roads closed (A7)!");
        EXPECT_TRUE(track->HasValue());
        EXPECT_EQ(Stored(), u"Storm: roads closed (A7)");  // unformatted
        // With a value held, further evaluations must repeat it without asking the server.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Show(*track), shown);
        EXPECT_FALSE(track->IsRequestInFlight());
        // The argument is the id, a colon and the text; here the text is empty. If the copy
        // stayed, the second round would show it and the request count below would be 1.
        services->variables->StoreString("Ticker:");  // the next round starts without a stored copy
    }
    EXPECT_EQ(Asked("/files/notice.txt"), 2u);
}

TEST_F(LiveStringSequenceTest, TextsAreCheckedBeforeTheyShow) {
    struct Row {
        std::string body;
        std::u16string shown;  // empty: rejected
    };
    // The limits count UTF-16 units after decoding and after the trailing line ends are cut.
    // "x\r\n" arrives as three bytes but leaves one unit and is refused, while the accented row
    // arrives as five bytes and counts as three units.
    const std::vector<Row> rows = {
        {"ok\n\r\n", u"ok"},                       // every trailing line end goes
        {std::string(100, 'm'), std::u16string(100, u'm')},  // exactly MaxLength
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},         // UTF-8, counted in UTF-16 units
        {"x", u""},                                  // one character is too short
        {"x\r\n", u""},                              // also once the line ends went
        {"", u""},                                   // an empty answer (see below)
        {std::string(101, 'm'), u""},
        {"a\tb", u""},                               // a control character
        {"a\nb", u""},                               // a line end inside
        {"<b>bold</b>", u""},
        {"1 > 0", u""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.body);
        // The name serves as file name and cached id alike, so the copy or rejection stored by one
        // row cannot keep the next row from fetching.
        const std::string name = "text" + std::to_string(i) + ".txt";
        server.PutFile(name, row.body);
        // The row with an empty body is asked from a status address instead of the file.
        const std::string path = row.body.empty() ? "/status/200" : "/files/" + name;
        const tm::shared_ptr<LiveStringSequence> track = Make(path, u"", name.c_str());
        const std::u16string shown = Fetch(*track);
        if (!row.shown.empty()) {
            EXPECT_EQ(shown, row.shown);
            EXPECT_EQ(Stored(name.c_str()), row.shown);
            EXPECT_FALSE(track->IsFinished());
        } else {
            EXPECT_EQ(shown, u"-");
            EXPECT_FALSE(track->HasValue());
            EXPECT_TRUE(track->IsFinished());
            // A rejection is stored as the word "empty", so a later track with the same id gives
            // up at its start instead of fetching the bad text again.
            EXPECT_EQ(Stored(name.c_str()), u"empty");
            Show(*track);  // finished: no second request
            EXPECT_FALSE(track->IsRequestInFlight());
            // A clone stays finished.
            EXPECT_TRUE(static_cast<LiveStringSequence&>(*track->Clone()).IsFinished());
        }
        // For rejected rows this also covers the extra evaluation above.
        EXPECT_EQ(Asked(path), 1u);
    }
}

TEST_F(LiveStringSequenceTest, ATextTooLongIsRefusedWhileItArrives) {
    // MaxLength 100 takes at most 316 bytes: a megabyte is refused by its
    // announced length, or once 316 bytes passed without one; not asked for again.
    LogCapture log;
    for (const std::string path : {"/large?size=1048576", "/large?size=1048576&chunked=1"}) {
        SCOPED_TRACE(path);
        const tm::shared_ptr<LiveStringSequence> track = Make(path, u"", "Long");
        EXPECT_EQ(Fetch(*track), u"-");
        EXPECT_TRUE(track->IsFinished());
        EXPECT_EQ(Stored("Long"), u"empty");
        Show(*track);
        EXPECT_FALSE(track->IsRequestInFlight());
        // Clears the stored "empty"; otherwise the second address, which shares the id, would
        // finish at its start and never be asked.
        services->variables->StoreString("Long:");
    }
    EXPECT_EQ(Asked("/large"), 2u);
    // Both ways of refusing end in the same warning, one for each address.
    EXPECT_EQ(log.Count("W: LiveStringSequence::OnError: the text is longer than 100 units"), 2u);
}

TEST_F(LiveStringSequenceTest, AStoredCopyShowsAtStartAndIsNotFetched) {
    server.PutFile("fresh.txt", "fresh text");
    // The copies must be in place before Make, since Start is what reads them.
    services->variables->StoreString("Ticker:kept text");
    services->variables->StoreString("Gone:empty");
    const tm::shared_ptr<LiveStringSequence> formatted = Make("/files/fresh.txt", u"[{0}]");
    EXPECT_TRUE(formatted->HasValue());
    EXPECT_EQ(Show(*formatted), u"[kept text]");
    const tm::shared_ptr<LiveStringSequence> plain = Make("/files/fresh.txt");
    EXPECT_EQ(Show(*plain), u"kept text");
    // A stored "empty": nothing shown, nothing fetched.
    const tm::shared_ptr<LiveStringSequence> gone = Make("/files/fresh.txt", u"", "Gone");
    EXPECT_FALSE(gone->HasValue());
    EXPECT_TRUE(gone->IsFinished());
    EXPECT_EQ(Show(*gone), u"-");
    // Without a cached id nothing is read or stored.
    const tm::shared_ptr<LiveStringSequence> unstored = Make("/files/fresh.txt", u"", "");
    // The only track here that reaches the server; the single request counted at the end is its
    // own.
    EXPECT_EQ(Fetch(*unstored), u"fresh text");
    // The fetched text did not replace the copy kept under the other id.
    EXPECT_EQ(Stored(), u"kept text");
    EXPECT_FALSE(formatted->IsRequestInFlight() || plain->IsRequestInFlight() || gone->IsRequestInFlight());
    EXPECT_EQ(Asked("/files/fresh.txt"), 1u);
}

TEST_F(LiveStringSequenceTest, NetworkErrorsAreLoggedAndRetriedAfterThePeriod) {
    const tm::shared_ptr<LiveStringSequence> track = Make("/files/late.txt");
    // Set before the first evaluation, so the failed request below already waits this long for its
    // retry.
    track->Period = 500;
    LogCapture log;
    // The file does not exist yet, so the server answers 404. Unlike a rejected text, this leaves
    // the track unfinished with a timer running.
    EXPECT_EQ(Fetch(*track), u"-");
    EXPECT_EQ(log.Count("W: LiveStringSequence::OnError: HTTP error (404)"), 1u);
    EXPECT_TRUE(track->HasRetryTimer());
    // Waiting for the timer: evaluations ask nothing.
    Show(*track);
    // One tick short of the period: 499 of 500.
    services->time.Advance(499);
    EXPECT_FALSE(track->IsRequestInFlight());
    EXPECT_EQ(Asked("/files/late.txt"), 1u);

    // The file has to be there before the last tick, because the retry goes out on it.
    server.PutFile("late.txt", "finally here");
    services->time.Advance(1);
    // Checked before any evaluation: the timer itself starts the request.
    EXPECT_TRUE(track->IsRequestInFlight());
    EXPECT_FALSE(track->HasRetryTimer());  // fires once
    ASSERT_TRUE(PumpUntil(*services->manager, [&] { return !track->IsRequestInFlight(); }));
    EXPECT_EQ(Show(*track), u"finally here");
    // Ten more periods pass; after a success no retry may be left over.
    services->time.Advance(5000);
    EXPECT_EQ(Asked("/files/late.txt"), 2u);

    // A transport failure: a negative code.
    const tm::shared_ptr<LiveStringSequence> refused = Make("/files/x.txt", u"", "");
    // Replaces the address before the first evaluation. Nothing is expected to listen on port 1,
    // so the connection fails before there is any HTTP status.
    refused->Url = "http://127.0.0.1:1/x.txt";
    Fetch(*refused);
    EXPECT_TRUE(refused->HasRetryTimer());
    EXPECT_EQ(log.Entries().back().level, 2);
    EXPECT_EQ(log.Entries().back().message.rfind("LiveStringSequence::OnError: ", 0), 0u);
    // Only the start of the message and the minus sign of the code are checked, as the wording
    // between them belongs to the transport.
    EXPECT_NE(log.Entries().back().message.find(" (-"), std::string::npos);
}

TEST_F(LiveStringSequenceTest, SomeTracksNeverFetch) {
    server.PutFile("a.txt", "some text");
    struct Row {
        const char* name;
        void (*setUp)(LiveStringSequence&);
    };
    const Row rows[] = {
        {"file address", [](LiveStringSequence& t) { t.Url = "file:///etc/hostname"; }},
        {"no address", [](LiveStringSequence& t) { t.Url = ""; }},
        {"control disabled", [](LiveStringSequence& t) { t.m_AnimaControl->Enabled = 0; }},
        {"control paused", [](LiveStringSequence& t) { t.m_AnimaControl->PlayRate = 0.0f; }},
        {"no control", [](LiveStringSequence& t) { t.m_AnimaControl = nullptr; }},
        {"further state set", [](LiveStringSequence& t) { t.m_Reserved = 1; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The track starts with a good address and is spoiled afterwards, so the conditions must
        // hold at the evaluation and not just at the start.
        const tm::shared_ptr<LiveStringSequence> track = Make("/files/a.txt");
        row.setUp(*track);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Show(*track), u"-");
        EXPECT_FALSE(track->IsRequestInFlight());
        EXPECT_FALSE(track->HasRetryTimer());
    }
    // The file is there to be served, so a request from any row would show in this count.
    EXPECT_EQ(Asked("/files/a.txt"), 0u);
}

TEST_F(LiveStringSequenceTest, ACloneStartsWithoutTheRequestAndFetchesOnItsOwn) {
    server.PutFile("held.txt", "held text");
    // The server holds this answer back until its gate opens, which keeps the source's request in
    // flight while the clone is made.
    const tm::shared_ptr<LiveStringSequence> track = Make("/files/held.txt?wait=1", u"<{0}>");
    Show(*track);
    ASSERT_TRUE(track->IsRequestInFlight());
    const tm::shared_ptr<tm::IAnimaTrack> copy = track->Clone();
    auto& clone = static_cast<LiveStringSequence&>(*copy);
    EXPECT_FALSE(clone.IsRequestInFlight());
    EXPECT_EQ(tm::Str(clone.Url.Des()), tm::Str(track->Url.Des()));
    EXPECT_EQ(U(clone.Format), u"<{0}>");
    // The clone fetches on its own (its services came along).
    Show(clone);
    EXPECT_TRUE(clone.IsRequestInFlight());
    server.GetGate().OpenAll();
    // Waits for the clone's request alone; the source's may still be running when the test ends.
    ASSERT_TRUE(PumpUntil(*services->manager, [&] { return !clone.IsRequestInFlight(); }));
    EXPECT_EQ(Show(clone), u"<held text>");
}

TEST_F(LiveStringSequenceTest, ReadFromASceneThroughTheApplicationFactory) {
    const std::string xml =
        R"(<Scene><Track ClassName="LiveStringSequence" Url="https://cdn.example/n.txt" Period="250")"
        R"( CachedId="Notice" MaxLength="40" Format="&#x2605; {0}"/></Scene>)";
    tm::TrackHolder holder;
    zemo::ObjectsFactory factory(nullptr);
    tm::ReadXml(xml, "Scene", holder, factory);
    // The cast gives null if the factory made no track or one of another class, and the assertion
    // stops the test before it is used.
    auto* track = dynamic_cast<LiveStringSequence*>(holder.track.get());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(tm::Str(track->Url.Des()), "https://cdn.example/n.txt");
    EXPECT_EQ(track->Period, 250);
    EXPECT_EQ(tm::Str(track->CachedId.Des()), "Notice");
    EXPECT_EQ(track->MaxLength, 40);
    // The character reference is decoded by the XML reader, while the {0} stays for the track to
    // fill in.
    EXPECT_EQ(U(track->Format), u"\u2605 {0}");
}

}  // namespace
}  // namespace mirel
