/*
 * Checks how player, settings and profile notifications travel from a dispatcher to the analytics
 * services behind it, and how one such service turns them into tagged events. The first group of
 * tests puts two recording services behind the dispatcher; both write into one journal, so a
 * comparison covers the order across services as well as the calls themselves. The second group
 * feeds a listener directly, with a fake wall clock and a recording sender, and its last test
 * joins both halves. Stream and profile data reach the dispatcher through a stub service provider,
 * whose fields a test changes between calls.
 */
#include "Core/ServiceProvider.h"
#include "Core/Time.h"
#include "ORB_ZEMO/Player/AnalyticsDispatcher.h"
#include "ORB_ZEMO/Player/HaldenAnalyticsListener.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Interfaces/AnalyticsSender.h"
#include "Protocols/Interfaces/Stream.h"
#include "TestSupport/LogCapture.h"
#include "Video/StreamInfo.h"

#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirel {
namespace {

using zemo::AnalyticsDispatcher;
using zemo::HaldenAnalyticsListener;

// Copies exactly Length() characters, so the result does not depend on a terminating zero and
// stays valid after the source text is gone.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Every call of every service goes into one shared journal, "<service>.<call>".
class RecordingService final : public orb::IAnalyticsService {
public:
    // The journal is kept by reference, so it must outlive the service; the name is taken by value
    // and moved in.
    RecordingService(std::string name, std::vector<std::string>& journal) : m_Name(std::move(name)), m_Journal(journal) {}

    void OnConnectionChanged(int32_t type, int32_t state) override {
        Note("OnConnectionChanged(" + std::to_string(type) + "," + std::to_string(state) + ")");
    }
    void OnSettingsSaved() override { Note("OnSettingsSaved"); }
    void OnSettingsViewed() override { Note("OnSettingsViewed"); }
    // Reads the url through the pointer without a null check, so tests must pass a real stream.
    void OnStream(tm::shared_ptr<orb::Stream> stream) override { Note("OnStream(" + Str(stream->url) + ")"); }
    void OnPlayerStart(const tm::CStringA& title, const tm::CStringA& lang, bool live) override {
        Note("OnPlayerStart(" + Str(title) + "," + Str(lang) + "," + (live ? "true" : "false") + ")");
    }
    void OnError(const tm::CStringA& a, const tm::CStringA& b, const tm::CStringA& c) override {
        Note("OnError(" + Str(a) + "|" + Str(b) + "|" + Str(c) + ")");
    }
    void OnTagScreen(const tm::CStringA& tag) override { Note("OnTagScreen(" + Str(tag) + ")"); }
    void OnPlayerPrepared(int32_t type) override { Note("OnPlayerPrepared(" + std::to_string(type) + ")"); }
    void OnPlayerCompletion() override { Note("OnPlayerCompletion"); }
    void OnPlayerPaused(bool resumed) override { Note(std::string("OnPlayerPaused(") + (resumed ? "true" : "false") + ")"); }
    void OnPlayerStop() override { Note("OnPlayerStop"); }
    void OnPlayerVideoSize(int32_t w, int32_t h) override {
        Note("OnPlayerVideoSize(" + std::to_string(w) + "x" + std::to_string(h) + ")");
    }
    void OnProfileChanged(const orb::AnalyticsUserInfo& info) override {
        Note("OnProfileChanged(" + std::to_string(info.reserved1) + "," + std::to_string(info.reserved2) + "," +
             std::to_string(info.birthYear) + "," + Str(info.trackingId) + ")");
    }
    // Knows the single name "Ping" and returns an empty functor for anything else, which lets a
    // test tell a known name from an unknown one. The functor captures the raw this pointer, so
    // the service has to be alive when it is called.
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        if (!(name == tm::TDesC8("Ping"))) return tm::Functor();
        return tm::MakeStaticFunctor([this] { Note("Ping"); });
    }

    // When set, each call that goes through Note ends in an exception, after it has been recorded.
    bool throws = false;

private:
    // The entry is pushed before the throw, so a failing service still shows in the journal that
    // it was reached.
    void Note(const std::string& call) {
        m_Journal.push_back(m_Name + "." + call);
        if (throws) throw std::runtime_error("boom");
    }

    std::string m_Name;
    std::vector<std::string>& m_Journal;
};

// Answers the profile list and the current stream record when set.
class Services final : public tm::IPermanentServiceProvider {
public:
    // The result is an untyped pointer, so each branch has to return precisely the type it was
    // asked for. An unset profile list gives null, as does the record while hasRecord is false;
    // the provider keeps ownership in both cases.
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<orb::Profiles*>()) return profiles.get();
        if (type == tm::TypeOf<tm::StreamInfo*>()) return hasRecord ? &record : nullptr;
        return nullptr;
    }

    tm::shared_ptr<orb::Profiles> profiles;
    // Tests edit this in place after the dispatcher is made, and the next OnPlayerPrepared is
    // expected to see the new values.
    tm::StreamInfo record;
    bool hasRecord = true;
};

class AnalyticsDispatcherTest : public ::testing::Test {
protected:
    AnalyticsDispatcherTest() : services(tm::make_shared<Services>()) {
        first = tm::make_shared<RecordingService>("a", journal);
        second = tm::make_shared<RecordingService>("b", journal);
    }

    // The position in this list matters: first is service 0 and is called before second. Provider
    // fields that affect construction, such as profiles, must be set before this call.
    tm::shared_ptr<AnalyticsDispatcher> Make() {
        return tm::make_shared<AnalyticsDispatcher>(
            services, std::vector<tm::shared_ptr<orb::IAnalyticsService>>{first, second});
    }
    // The journal so far, emptied.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        // Swapping empties the journal but leaves the vector object where it is, so the references
        // held by the services stay valid.
        out.swap(journal);
        return out;
    }

    // Declared before the services that refer to it, so it is constructed before them and
    // destroyed after them.
    std::vector<std::string> journal;
    tm::shared_ptr<Services> services;
    tm::shared_ptr<RecordingService> first;
    tm::shared_ptr<RecordingService> second;
};

using Calls = std::vector<std::string>;

TEST_F(AnalyticsDispatcherTest, ForwardsEveryOperationToEveryServiceInOrder) {
    LogCapture log;
    tm::shared_ptr<AnalyticsDispatcher> dispatcher = Make();
    // The provider has no profile list in this test, and construction alone already logs that.
    EXPECT_TRUE(log.Contains("E: AnalyticsDispatcher: no profiles!"));
    tm::shared_ptr<orb::Stream> stream = tm::make_shared<orb::Stream>();
    stream->url = "http://cdn/x";
    dispatcher->OnConnectionChanged(16, 1);
    dispatcher->OnSettingsSaved();
    dispatcher->OnSettingsViewed();
    dispatcher->OnStream(stream);
    dispatcher->OnPlayerVideoSize(640, 360);
    EXPECT_EQ(Take(), (Calls{"a.OnConnectionChanged(16,1)", "b.OnConnectionChanged(16,1)", "a.OnSettingsSaved",
                             "b.OnSettingsSaved", "a.OnSettingsViewed", "b.OnSettingsViewed", "a.OnStream(http://cdn/x)",
                             "b.OnStream(http://cdn/x)", "a.OnPlayerVideoSize(640x360)", "b.OnPlayerVideoSize(640x360)"}));
}

// The first prepare has nothing to stop, so it yields prepared, tag and start. The second finds
// the started flag set and puts a stop between prepared and the tag. Type "channels" gives the tag
// "Channel/" plus the name, and a start with live set to true.
TEST_F(AnalyticsDispatcherTest, PreparedChannelStopsThePreviousStartBeforeTheNewTag) {
    services->record.type = "channels";
    services->record.name = "News";
    services->record.lang = "en";
    tm::shared_ptr<AnalyticsDispatcher> dispatcher = Make();
    dispatcher->OnPlayerPrepared(1);
    EXPECT_EQ(Take(), (Calls{"a.OnPlayerPrepared(1)", "b.OnPlayerPrepared(1)", "a.OnTagScreen(Channel/News)",
                             "b.OnTagScreen(Channel/News)", "a.OnPlayerStart(News,en,true)", "b.OnPlayerStart(News,en,true)"}));
    EXPECT_TRUE(dispatcher->IsStarted());
    services->record.name = "Sport";
    dispatcher->OnPlayerPrepared(1);
    EXPECT_EQ(Take(), (Calls{"a.OnPlayerPrepared(1)", "b.OnPlayerPrepared(1)", "a.OnPlayerStop", "b.OnPlayerStop",
                             "a.OnTagScreen(Channel/Sport)", "b.OnTagScreen(Channel/Sport)",
                             "a.OnPlayerStart(Sport,en,true)", "b.OnPlayerStart(Sport,en,true)"}));
}

TEST_F(AnalyticsDispatcherTest, NonChannelStartsWithoutTagAndPauseDrivesTheStartedFlag) {
    services->record.type = "vod";
    services->record.name = "Film";
    tm::shared_ptr<AnalyticsDispatcher> dispatcher = Make();
    dispatcher->OnPlayerPrepared(0);
    // The middle field is empty because this test never sets the record's lang.
    EXPECT_EQ(Take(), (Calls{"a.OnPlayerPrepared(0)", "b.OnPlayerPrepared(0)", "a.OnPlayerStart(Film,,false)",
                             "b.OnPlayerStart(Film,,false)"}));
    dispatcher->OnPlayerPaused(false);
    EXPECT_FALSE(dispatcher->IsStarted());
    // Discards the entries of the pause, so that the count below covers the second prepare alone.
    Take();
    // Cleared by the pause: no extra stop before the next start.
    dispatcher->OnPlayerPrepared(0);
    // Two prepared and two start entries make 4; a stop sent to both services would make it 6.
    EXPECT_EQ(Take().size(), 4u);
    dispatcher->OnPlayerPaused(false);
    dispatcher->OnPlayerPaused(true);
    EXPECT_TRUE(dispatcher->IsStarted());
    dispatcher->OnPlayerCompletion();
    EXPECT_FALSE(dispatcher->IsStarted());
    // Completion has already cleared the flag. Without this resume, the check after OnPlayerStop
    // would hold even if the stop did nothing.
    dispatcher->OnPlayerPaused(true);
    dispatcher->OnPlayerStop();
    EXPECT_FALSE(dispatcher->IsStarted());

    // Without a stream record nothing starts.
    services->hasRecord = false;
    Take();
    dispatcher->OnPlayerPrepared(0);
    EXPECT_EQ(Take(), (Calls{"a.OnPlayerPrepared(0)", "b.OnPlayerPrepared(0)"}));
}

TEST_F(AnalyticsDispatcherTest, FunctorsParseTheirTextsWhenMade) {
    tm::shared_ptr<AnalyticsDispatcher> dispatcher = Make();
    struct Row {
        const char* name;
        Calls calls;
    };
    // An error text is cut at its first two colons and the third part keeps the rest: "a:b:c:d"
    // gives a, b and "c:d", while "x" leaves two parts empty. A screen tag is not cut, so
    // "Home:Top" stays whole. For "Analytics:Unknown" both services return empty functors, yet the
    // dispatcher's own functor is valid and calls nothing.
    const Row rows[] = {
        {"AnalyticsError:a:b:c:d", {"a.OnError(a|b|c:d)", "b.OnError(a|b|c:d)"}},
        {"AnalyticsError:x", {"a.OnError(x||)", "b.OnError(x||)"}},
        {"AnalyticsTagScreen:Home:Top", {"a.OnTagScreen(Home:Top)", "b.OnTagScreen(Home:Top)"}},
        {"AnalyticsTagScreen", {"a.OnTagScreen()", "b.OnTagScreen()"}},
        {"AnalyticsViewedSettings", {"a.OnSettingsViewed", "b.OnSettingsViewed"}},
        {"Analytics:Ping", {"a.Ping", "b.Ping"}},
        {"Analytics:Unknown", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tm::Functor functor = dispatcher->GetFunctor(row.name);
        ASSERT_TRUE(functor);
        functor();
        EXPECT_EQ(Take(), row.calls);
    }
    // Only here is the result itself empty: the text has none of the prefixes the dispatcher
    // answers to.
    EXPECT_FALSE(dispatcher->GetFunctor("Other:x"));

    // Without services every functor still calls.
    tm::shared_ptr<AnalyticsDispatcher> empty = tm::make_shared<AnalyticsDispatcher>(services);
    tm::Functor nothing = empty->GetFunctor("Analytics:Ping");
    ASSERT_TRUE(nothing);
    nothing();
    empty->OnPlayerPrepared(0);
    EXPECT_TRUE(Take().empty());
}

// The number in the log line is the position in the list given to Make, and "boom" is the text of
// the exception thrown by Note.
TEST_F(AnalyticsDispatcherTest, AThrowingServiceDoesNotSilenceTheOthers) {
    LogCapture log;
    tm::shared_ptr<AnalyticsDispatcher> dispatcher = Make();
    first->throws = true;
    dispatcher->OnTagScreen("Home");
    EXPECT_EQ(Take(), (Calls{"a.OnTagScreen(Home)", "b.OnTagScreen(Home)"}));
    EXPECT_TRUE(log.Contains("E: AnalyticsDispatcher: service 0 failed in OnTagScreen: boom"));
}

TEST_F(AnalyticsDispatcherTest, ProfileChangesReachEveryService) {
    LogCapture log;
    // Set before Make, because the constructor logs an error when the list is absent.
    services->profiles = tm::make_shared<orb::Profiles>();
    tm::shared_ptr<AnalyticsDispatcher> dispatcher = Make();
    EXPECT_FALSE(log.ContainsText("no profiles"));
    // The list exists but nothing is selected, so an error is logged and no service is called.
    dispatcher->OnProfileChanged();
    EXPECT_TRUE(log.Contains("E: AnalyticsDispatcher: no current profile"));
    EXPECT_TRUE(Take().empty());

    tm::shared_ptr<orb::Profile> profile = tm::make_shared<orb::Profile>();
    profile->Id = "p1";
    profile->Username = "u";
    profile->TrackingId = "trk";
    profile->BirthYear = 1990;
    services->profiles->SetProfiles({profile});
    services->profiles->SelectProfile("p1");  // fires "ProfileReset"
    // Nobody called OnProfileChanged on the dispatcher here; the selection reached it as an event.
    // One entry per service also shows that filling the list and selecting from it did not both
    // forward.
    EXPECT_EQ(Take(), (Calls{"a.OnProfileChanged(0,1,1990,trk)", "b.OnProfileChanged(0,1,1990,trk)"}));

    services->profiles.reset();
    dispatcher->OnProfileChanged();
    EXPECT_TRUE(log.Contains("E: AnalyticsDispatcher: no profiles"));
}

// ---- the Halden listener

int64_t g_Now = 1700000000;
// A plain function, since its address is handed to SetWallClock. The time is never set back
// between tests, so they may rely only on differences, not on absolute values.
int64_t Now() { return g_Now; }

using Event = orb::IAnalyticsSender::TagParameters;

class RecordingSender final : public orb::IAnalyticsSender {
public:
    void SetProfile(const orb::AnalyticsUserInfo& info) override { calls.push_back("SetProfile:" + Str(info.trackingId)); }
    void TagScreen(const tm::CStringA& screen) override { calls.push_back("TagScreen:" + Str(screen)); }
    void SendEvent(const tm::CStringA& name, const Event& values) override {
        std::string text = "SendEvent:" + Str(name);
        // Pairs are written in the container's own iteration order, and the expected texts depend
        // on it. The event name is empty in them, hence the space right after "SendEvent:".
        for (const auto& [key, value] : values) text.append(" ").append(Str(key)).append("=").append(Str(value));
        calls.push_back(text);
    }
    std::vector<std::string> calls;
};

class HaldenAnalyticsListenerTest : public ::testing::Test {
protected:
    HaldenAnalyticsListenerTest() {
        // The clock hook is global, so the destructor has to take it out again or the fake time
        // would leak into later tests.
        tm::SetWallClock(&Now);
        // The listener gets only a weak reference; the fixture's sender member is what keeps the
        // object alive.
        listener->AddSender(tm::weak_ptr<orb::IAnalyticsSender>(sender.get()));
    }
    ~HaldenAnalyticsListenerTest() override { tm::SetWallClock(nullptr); }

    tm::shared_ptr<HaldenAnalyticsListener> listener = tm::make_shared<HaldenAnalyticsListener>();
    tm::shared_ptr<RecordingSender> sender = tm::make_shared<RecordingSender>();
};

// Time is counted in whole minutes, rounded down: 59 seconds give 0 and no Streaming event at all,
// 190 give 3, and exactly 120 give 2. Stop and completion both end a running stream, and whichever
// comes second finds nothing left to report.
TEST_F(HaldenAnalyticsListenerTest, SendsPlayAndWholeMinutesStreamed) {
    listener->OnPlayerStart("News", "en", true);
    g_Now += 59;
    listener->OnPlayerStop();
    EXPECT_EQ(sender->calls, (Calls{"SendEvent: Action=Play Category=Channels Label=News"}));
    sender->calls.clear();

    listener->OnPlayerStart("Film", "en", false);
    g_Now += 190;
    listener->OnPlayerStop();
    listener->OnPlayerCompletion();  // idle by now: nothing more
    EXPECT_EQ(sender->calls, (Calls{"SendEvent: Action=Play Category=VOD Label=Film",
                                    "SendEvent: Action=Streaming Category=VOD Label=Film Value=3"}));
    sender->calls.clear();

    listener->OnPlayerStart("Film", "en", false);
    g_Now += 120;
    listener->OnPlayerCompletion();
    EXPECT_EQ(sender->calls.back(), "SendEvent: Action=Streaming Category=VOD Label=Film Value=2");
}

TEST_F(HaldenAnalyticsListenerTest, TagsAndProfilesGoToLiveSendersOnly) {
    tm::shared_ptr<RecordingSender> dying = tm::make_shared<RecordingSender>();
    listener->AddSender(tm::weak_ptr<orb::IAnalyticsSender>(dying.get()));
    // Drops the only owner, so the listener now holds an expired reference that it must skip while
    // still serving the live sender.
    dying.reset();
    listener->OnTagScreen("Channel/News");
    orb::AnalyticsUserInfo info;
    info.trackingId = "trk";
    listener->OnProfileChanged(info);
    listener->OnPlayerStop();  // no start: nothing
    EXPECT_EQ(sender->calls, (Calls{"TagScreen:Channel/News", "SetProfile:trk"}));
}

TEST_F(HaldenAnalyticsListenerTest, DispatcherDrivesTheListener) {
    tm::shared_ptr<Services> services = tm::make_shared<Services>();
    services->record.type = "channels";
    services->record.name = "News";
    tm::shared_ptr<AnalyticsDispatcher> dispatcher = tm::make_shared<AnalyticsDispatcher>(services);
    dispatcher->AddListener(listener);
    dispatcher->OnPlayerPrepared(1);
    // 61 seconds make one whole minute, so the stop caused by the second prepare reports Value=1
    // before the new tag and Play event.
    g_Now += 61;
    dispatcher->OnPlayerPrepared(1);  // the dispatcher stops the first stream
    EXPECT_EQ(sender->calls, (Calls{"TagScreen:Channel/News", "SendEvent: Action=Play Category=Channels Label=News",
                                    "SendEvent: Action=Streaming Category=Channels Label=News Value=1",
                                    "TagScreen:Channel/News", "SendEvent: Action=Play Category=Channels Label=News"}));
}

}  // namespace
}  // namespace mirel
