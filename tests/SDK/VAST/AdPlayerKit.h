#pragma once
// Fixtures of the ad-player tests: a media player whose position and duration
// the test sets and whose events the test hands to the exclusive listener, the
// VAST texts of inline ads, and the script order a menu logs.
//
//     FakeAdMediaPlayer player;  player.duration = 30000;
//     player.Report(&tm::IMediaPlayerListener::OnPlayerCompletion);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "TestSupport/LogCapture.h"
#include "Video/DummyMediaPlayer.h"

#include <string>
#include <vector>

namespace mirel {

// The dummy player (no timer manager: it sends nothing by itself) with a
// position and duration set by the test, recording what the ad player asks.
class FakeAdMediaPlayer final : public tm::DummyMediaPlayer {
public:
    FakeAdMediaPlayer() : DummyMediaPlayer(nullptr, "fake") {}

    int32_t GetPosition() override { return position; }
    bool IsPlaying() override { return playing; }
    int32_t GetDuration() override { return duration; }
    void Start(int32_t ms) override {
        calls.push_back("Start");
        DummyMediaPlayer::Start(ms);
    }
    void Stop() override {
        calls.push_back("Stop");
        DummyMediaPlayer::Stop();
    }
    void SetMute(bool mute) override {
        calls.push_back(mute ? "Mute" : "Unmute");
        DummyMediaPlayer::SetMute(mute);
    }
    void SetSource(const tm::shared_ptr<tm::MediaPlayerDataProvider>& source) override {
        calls.push_back("SetSource:" + std::string(source->url.Ptr(), size_t(source->url.Length())));
        sourceType = source->sourceType;
        DummyMediaPlayer::SetSource(source);
    }
    void SetExclusiveListener(const tm::weak_ptr<tm::IMediaPlayerListener>& listener) override {
        calls.push_back("SetExclusiveListener");
        exclusive = listener;
        DummyMediaPlayer::SetExclusiveListener(listener);
    }
    void ResetExclusiveListener() override {
        exclusive.reset();
        DummyMediaPlayer::ResetExclusiveListener();
    }

    // Hands an event to the exclusive listener, as the main loop's delivery does.
    template <class M, class... A>
    void Report(M event, A... args) {
        if (tm::IMediaPlayerListener* listener = exclusive.get()) (listener->*event)(args...);
    }
    void ReportPlaying() { Report(&tm::IMediaPlayerListener::OnPlayerInfo, tm::IMediaPlayerListener::BufferingFinished, 0); }
    // The first picture shows.
    void ReportPicture() { Report(&tm::IMediaPlayerListener::OnPlayerPrepared, sourceType); }

    int32_t position = 0;
    int32_t duration = 30000;
    bool playing = false;  // the position moves on between the library's tellings
    int32_t sourceType = 0;
    std::vector<std::string> calls;
    tm::weak_ptr<tm::IMediaPlayerListener> exclusive;
};

// The scripts and configurations a menu ran, from its "ApplyScript: " and
// "ApplyConfig: " lines: "Script:<name>" and "Config:<name>" (a
// configuration's own script line is not repeated).
inline std::vector<std::string> MenuRuns(const LogCapture& log) {
    static const std::string kScript = "I: ApplyScript: ";
    static const std::string kConfig = "I: ApplyConfig: ";
    std::vector<std::string> runs;
    std::string configured;
    for (const std::string& line : log.Lines()) {
        if (line.rfind(kConfig, 0) == 0) {
            configured = line.substr(kConfig.size());
            runs.push_back("Config:" + configured);
        } else if (line.rfind(kScript, 0) == 0) {
            const std::string name = line.substr(kScript.size());
            if (name == configured)
                configured.clear();
            else
                runs.push_back("Script:" + name);
        }
    }
    return runs;
}

// An inline ad with one linear creative: the media files, the linear's
// attributes (such as " skipoffset=\"00:00:10\""), its duration, extra
// tracking events, extra linear content (video clicks) and the ad's extensions.
struct AdText {
    std::string media = "<MediaFile type=\"video/mp4\">http://media/ad.mp4</MediaFile>";
    std::string linearAttributes;
    std::string duration = "00:00:30";
    std::string tracking;
    std::string linearExtra;
    std::string extensions;
    std::string id = "1";

    std::string Ad() const {
        const std::string t = "http://t/" + id + "/";
        return "<Ad id=\"" + id + "\"><InLine><Impression>" + t + "impression</Impression><Error>" + t +
               "error?code=%5BERRORCODE%5D</Error><Creatives><Creative><Linear" + linearAttributes +
               "><Duration>" + duration + "</Duration><TrackingEvents>"
               "<Tracking event=\"start\">" + t + "start</Tracking>"
               "<Tracking event=\"firstQuartile\">" + t + "firstQuartile</Tracking>"
               "<Tracking event=\"midpoint\">" + t + "midpoint</Tracking>"
               "<Tracking event=\"thirdQuartile\">" + t + "thirdQuartile</Tracking>"
               "<Tracking event=\"complete\">" + t + "complete</Tracking>"
               "<Tracking event=\"pause\">" + t + "pause</Tracking>"
               "<Tracking event=\"resume\">" + t + "resume</Tracking>"
               "<Tracking event=\"skip\">" + t + "skip</Tracking>" +
               tracking + "</TrackingEvents>" + linearExtra + "<MediaFiles>" + media + "</MediaFiles></Linear></Creative></Creatives>" +
               (extensions.empty() ? "" : "<Extensions>" + extensions + "</Extensions>") + "</InLine></Ad>";
    }
    std::string Document() const { return "<VAST version=\"3.0\">" + Ad() + "</VAST>"; }
};

// The system's own extension: rules inside "Rules".
inline std::string TmExtension(const std::string& rules) {
    return "<Extension type=\"TM\"><Rules>" + rules + "</Rules></Extension>";
}

}  // namespace mirel
