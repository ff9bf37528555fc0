#pragma once
// A stream played on a fresh VLC player as the stream relay's tests and
// benchmark play one: its own timers, a listener that records what the
// player told, and the player's events processed until the caller has heard
// enough.
//
//     StreamListener listener;
//     PlayUntilTold(url, listener, [&] { return listener.prepared || listener.failed; });
//     EXPECT_TRUE(listener.prepared);
//
// Call KeepVlcLibraryLoaded (VlcLibrary.h) first. Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "TestSupport/MenuKit.h"
#include "Video/VlcPlayer.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace mirel {

class StreamListener : public tm::IMediaPlayerListener {
public:
    void OnPlayerPrepared(int32_t) override { prepared = true; }
    void OnPlayerError(ErrorType, int32_t) override { failed = true; }
    void OnPlayerCompletion() override { completed = true; }
    void OnPlayerInfo(InfoType info, int32_t) override { waits += prepared && info == BufferingStarted; }
    bool prepared = false;  // playing: its picture moves
    bool failed = false;
    bool completed = false;
    int waits = 0;  // the picture stood still for want of the stream after it first moved
};

// Plays `url` on a fresh player laid out for `width` x `height` until
// `told` holds (asked after each turn of the player's events), `seconds` at
// most, then releases the playback.
inline void PlayUntilTold(const std::string& url, StreamListener& listener, const std::function<bool()>& told,
                          int seconds = 20, int width = 64, int height = 48) {
    class Services : public tm::IServiceProvider {
    public:
        void* GetService(const tm::TypeDesc* type) override {
            if (type == tm::TypeOf<tm::ITimerManager*>()) return static_cast<tm::ITimerManager*>(timers.get());
            return nullptr;
        }
        tm::shared_ptr<tm::CyclicTimerManager> timers{new tm::CyclicTimerManager()};
    };
    tm::MenuApplication app;
    app.resolution.LogicalSize = {width, height};
    Services services;
    tm::shared_ptr<tm::VlcPlayer> player(new tm::VlcPlayer(&services));
    player->AddListener(tm::weak_ptr<tm::IMediaPlayerListener>(&listener));
    player->SetSource(tm::MediaPlayerDataProvider::Create(tm::CStringA(url.c_str()), "", 2));
    player->Start(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        player->ProcessEvents();
        if (told()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    player->ReleasePlayback();
}

}  // namespace mirel
