/*
 * Checks which override runs when an analytics service is called through each of its base-class
 * pointers, and what the base does when nothing is overridden. RecordingService turns calls into
 * lines of text in one ordered vector, so a single comparison covers dispatch, arguments and
 * order. SilentService overrides nothing, so CallEverything run on it exercises the inherited
 * defaults. The remaining tests pin the starting values of AnalyticsUserInfo and how references to
 * a service and a sender are held or dropped.
 */
#include "Protocols/Interfaces/AnalyticsListener.h"
#include "Protocols/Interfaces/Stream.h"
#include "TestSupport/AnalyticsKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// A service that overrides nothing.
class SilentService : public orb::IAnalyticsService {};

// Records the operations it overrides, each reached through its own face below.
class RecordingService : public orb::IAnalyticsService {
public:
    void OnConnectionChanged(int32_t type, int32_t state) override { Log("connection " + Num(type) + " " + Num(state)); }
    void OnSettingsSaved() override { Log("saved"); }
    void OnSettingsViewed() override { Log("viewed"); }
    // Reads through the pointer unchecked, so the stream must not be null. CallEverything passes a
    // null stream and therefore runs only on SilentService.
    void OnStream(tm::shared_ptr<orb::Stream> stream) override { Log("stream " + Str(stream->url)); }
    void OnPlayerStart(const tm::CStringA& title, const tm::CStringA& second, bool channel) override {
        // The flag becomes the last word: title "News", second "en" and true give "start News en
        // channel".
        Log("start " + Str(title) + " " + Str(second) + (channel ? " channel" : " vod"));
    }
    void OnError(const tm::CStringA& a, const tm::CStringA& b, const tm::CStringA& c) override {
        Log("error " + Str(a) + "/" + Str(b) + "/" + Str(c));
    }
    void OnTagScreen(const tm::CStringA& tag) override { Log("tag " + Str(tag)); }
    void OnProfileChanged(const orb::AnalyticsUserInfo& info) override {
        Log("profile " + Num(info.birthYear) + " " + Str(info.language) + " " + Str(info.trackingId));
    }
    // Completion is routed into the stop operation and leaves no entry of its own, so two
    // completions and one stop are logged as three "stop" lines.
    void OnPlayerCompletion() override { OnPlayerStop(); }
    void OnPlayerStop() override { Log("stop"); }

    // Entries stay in call order, which the final comparison depends on.
    std::vector<std::string> calls;

private:
    void Log(const std::string& call) { calls.push_back(call); }
    static std::string Num(int32_t value) { return std::to_string(value); }
    // Copies by explicit length, so the text needs no terminating zero.
    static std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }
};

// Every operation of the listener, its media-player face and the service.
void CallEverything(orb::IAnalyticsService& service) {
    const tm::CStringA text("x");
    service.OnConnectionChanged(16, tm::network::kConnected);
    service.Reserved1(text, 1);
    service.Reserved2(text, 2);
    service.Reserved3(text, 3, 4);
    service.Reserved4(text, 5);
    service.Reserved5(tm::CString());
    service.Reserved6(6);
    service.Reserved7();
    service.Reserved8();
    service.OnSettingsSaved();
    service.OnSettingsViewed();
    service.Reserved11(text, text);
    service.OnStream(tm::make_shared<orb::Stream>());
    // The default must accept a null stream as well as the freshly made one above.
    service.OnStream(nullptr);
    service.OnPlayerStart(text, text, true);
    service.Reserved14();
    service.Reserved15();
    service.OnError(text, text, text);
    service.OnTagScreen(text);
    service.AddSender(nullptr);
    service.OnProfileChanged(orb::AnalyticsUserInfo());
    // From here the calls go through the media-player base, so its own set of virtual functions is
    // exercised rather than names looked up in the service class.
    tm::IMediaPlayerListener& player = service;
    player.OnPlayerPrepared(1);
    player.OnPlayerBufferingUpdate(50);
    player.OnPlayerCompletion();
    player.OnPlayerStarted();
    player.OnPlayerSeekCompletion();
    player.OnPlayerError(tm::IMediaPlayerListener::ErrorType(3), 7);
    player.OnPlayerInfo(tm::IMediaPlayerListener::BufferingStarted, 0);
    player.OnPlayerVideoSize(1920, 1080);
    player.OnPlayerTimedText(tm::CString());
    player.OnPlayerPaused(false);
    player.OnPlayerStop();
}

TEST(AnalyticsListenerTest, ServiceOverridingNothingIgnoresEveryEvent) {
    tm::shared_ptr<SilentService> service = tm::make_shared<SilentService>();
    CallEverything(*service);
    // The local pointer is the only owner. A default that kept a reference to the service during
    // the calls would leave the count above 1.
    EXPECT_EQ(service->GetRefCount(), 1);
    // An unknown name gives an empty functor, which converts to false.
    EXPECT_FALSE(service->GetFunctor("Anything"));
}

TEST(AnalyticsListenerTest, EachFaceReachesTheImplementation) {
    tm::shared_ptr<RecordingService> service = tm::make_shared<RecordingService>();
    // The network-settings face lies at the start of the object.
    tm::network::ISettingsListener* settings = service.get();
    orb::IAnalyticsListener* listener = service.get();
    // Both pointers are turned into plain addresses first. Compared as typed pointers, related
    // classes would be converted to a common base, and a difference in layout would go unnoticed.
    EXPECT_EQ(static_cast<void*>(settings), static_cast<void*>(listener));

    settings->OnConnectionChanged(16, 4);
    listener->OnSettingsSaved();
    listener->OnSettingsViewed();
    // The test keeps its own pointer to the stream, so the url set next is still there when the
    // listener reads it.
    tm::shared_ptr<orb::Stream> stream = tm::make_shared<orb::Stream>();
    stream->url = "http://cdn/a.m3u8";
    listener->OnStream(stream);
    listener->OnPlayerStart("News", "en", true);
    listener->OnError("No internet connection", "Network Disconnected", "Connection Error");
    listener->OnTagScreen("Channel/News");
    orb::AnalyticsUserInfo info;
    info.birthYear = 1990;
    info.language = "de";
    info.trackingId = "t-1";
    orb::IAnalyticsService* owner = service.get();
    // The profile event is sent through the service type itself, unlike the listener events before
    // it.
    owner->OnProfileChanged(info);
    tm::IMediaPlayerListener* player = service.get();
    player->OnPlayerCompletion();
    // Repeated on purpose of the count: each completion must add its own "stop", with nothing
    // merged.
    player->OnPlayerCompletion();
    player->OnPlayerStop();

    const std::vector<std::string> expected{"connection 16 4",
                                            "saved",
                                            "viewed",
                                            "stream http://cdn/a.m3u8",
                                            "start News en channel",
                                            "error No internet connection/Network Disconnected/Connection Error",
                                            "tag Channel/News",
                                            "profile 1990 de t-1",
                                            "stop",
                                            "stop",
                                            "stop"};
    EXPECT_EQ(service->calls, expected);
}

TEST(AnalyticsListenerTest, UserInfoStartsAsTheDispatcherFillsIt) {
    // A const object with no initialiser compiles only because the struct supplies its own
    // defaults, and those are the values checked here.
    const orb::AnalyticsUserInfo info;
    EXPECT_EQ(info.reserved1, 0);
    EXPECT_EQ(info.reserved2, 1);
    // An unset birth year is -1, not 0, so code that tests for zero would take it for a real
    // value.
    EXPECT_EQ(info.birthYear, -1);
    EXPECT_TRUE(info.language.IsEmpty() && info.trackingId.IsEmpty());
    EXPECT_TRUE(info.reserved3.IsEmpty() && info.reserved4.IsEmpty());
}

TEST(AnalyticsListenerTest, DefaultAddSenderKeepsNoReference) {
    tm::shared_ptr<SilentService> service = tm::make_shared<SilentService>();
    EXPECT_TRUE(DropsSenderAtOnce(*service));
}

TEST(AnalyticsListenerTest, WeakPointerToAServiceReadsNullOnceItDied) {
    tm::shared_ptr<SilentService> service = tm::make_shared<SilentService>();
    const tm::weak_ptr<orb::IAnalyticsService> weak(service);
    // Built from a raw pointer to another base, which carries no ownership data of its own. Expiry
    // can be seen here only if the weak pointer finds the count through the object.
    const tm::weak_ptr<tm::IMediaPlayerListener> playerFace(static_cast<tm::IMediaPlayerListener*>(service.get()));
    EXPECT_EQ(weak.lock().get(), service.get());
    // The pointer returned by lock() above was a temporary that ended with its statement, so this
    // drops the last owner and both weak pointers must expire.
    service.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(playerFace.expired());
}

}  // namespace
}  // namespace mirel
