#pragma once
// orb::YouboraAnalyticsTracker: reports playback to the Youbora video
// analytics service. For every stream it asks the configuration host where to
// report (the "data" call), opens a view there ("start"), then reports join
// time, periodic pings, pauses, resumes, seeks, buffer underruns, errors and
// the stop, each as a GET request:
//
//     auto tracker = tm::make_shared<orb::YouboraAnalyticsTracker>(services, network, httpOptions, timers,
//                                                                  settings->YouboraAnalyticsSettings);
//     dispatcher->AddListener(tracker);  // then OnStream, OnPlayerStart, ... OnPlayerStop
//
// The account code comes from the back end's client configuration named in the
// settings. Main thread only.

#include "Core/String.h"
#include "Protocols/Interfaces/AnalyticsListener.h"
#include "Protocols/YouboraAnalytics/YouboraTrackerSettings.h"

#include <cstdint>

namespace mirel::tm {
class CyclicTimer;
class CyclicTimerManager;
class FileRequest;
class HttpOptions;
class IMediaPlayer;
class IPermanentServiceProvider;
class NetworkManager;
struct ErrorReason;
struct TWebFile;
template <class T>
class RequestHandleImpl;
namespace data_provider {
class JsonProvider;
}  // namespace data_provider
}  // namespace mirel::tm

namespace mirel::orb {

// The answer body as JSON, every "u0026" (with the backslash before it, when
// there is one) read as "&"; null when there is no document. A body that does
// not parse logs "failed to parse WebFile to Json" at level 1.
tm::shared_ptr<tm::data_provider::JsonProvider> ParseWebFileToJson(const tm::TDesC8& body);

class YouboraAnalyticsTracker : public IAnalyticsService {
public:
    // `services` yields the media player, the back-end service
    // (tm::TypeOf<orb::ITVService*>()) and the current stream description.
    YouboraAnalyticsTracker(tm::shared_ptr<tm::IPermanentServiceProvider> services,
                            tm::shared_ptr<tm::NetworkManager> network, tm::shared_ptr<tm::HttpOptions> httpOptions,
                            tm::shared_ptr<tm::CyclicTimerManager> timers, const YouboraTrackerSettings& settings);
    ~YouboraAnalyticsTracker() override;
    YouboraAnalyticsTracker(const YouboraAnalyticsTracker&) = delete;
    YouboraAnalyticsTracker& operator=(const YouboraAnalyticsTracker&) = delete;

    // Keeps the stream and its titles, then the data call; the start call follows its answer.
    void OnStream(tm::shared_ptr<Stream> stream) override;
    // The join-time call; its success starts the pings.
    void OnPlayerStart(const tm::CStringA& title, const tm::CStringA& secondText, bool isChannel) override;
    void OnPlayerPaused(bool resumed) override;
    void OnPlayerSeekCompletion() override;
    // Info 1 (playback runs again) while playing and not seeking: a buffer underrun.
    void OnPlayerInfo(InfoType info, int32_t extra) override;
    void OnPlayerError(ErrorType error, int32_t extra) override;
    void OnPlayerStop() override;
    void OnPlayerCompletion() override;

    bool IsDataReady() const noexcept { return m_DataReady; }
    const tm::CStringA& GetViewHost() const noexcept { return m_ViewHost; }
    const tm::CStringA& GetViewCode() const noexcept { return m_ViewCode; }
    // Seconds; the data answer's "pt" replaces the configured period.
    int32_t GetPingTimeout() const noexcept { return m_PingTimeout; }
    bool HasPingTimer() const noexcept { return bool(m_PingTimer); }

private:
    using Handle = tm::shared_ptr<tm::RequestHandleImpl<tm::FileRequest>>;
    using Completion = void (YouboraAnalyticsTracker::*)();

    // False (and the "no actual params" line) while no data answer was accepted.
    bool CheckDataReady() const;
    tm::IMediaPlayer* FindPlayer() const;
    // A GET request; the completions, when given, hold this tracker weakly.
    Handle Get(const tm::CStringA& url, Completion success, Completion failure);
    // The view host's address of a call: scheme, host, path, then "?code=" and the view code.
    tm::CStringA ViewCall(const char* path) const;

    void OnDataAnswer(tm::TWebFile file);
    void OnDataFailed(tm::ErrorReason error);
    // Reads "h", "c" and "pt" of the data answer; false when one is missing or unusable.
    bool AcceptDataAnswer(tm::DataSource& q);
    void SendStart();
    void OnJoined();
    void StartPingTimer();
    void Ping();
    void ReleaseRequest();
    void ReleasePauseRequest();
    void OnResumed();
    void OnStopped();

    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    tm::shared_ptr<tm::NetworkManager> m_Network;
    tm::shared_ptr<tm::HttpOptions> m_HttpOptions;
    tm::shared_ptr<tm::CyclicTimerManager> m_Timers;
    tm::CStringA m_InitialHost;
    tm::CStringA m_PluginVersion;
    tm::CStringA m_ClientConfigId;
    int32_t m_PingTimeout = -1;
    // "https", unless the configuration host names its own scheme.
    tm::CStringA m_Scheme;
    // Scheme and configuration host, without a trailing "/".
    tm::CStringA m_DataBase;

    tm::shared_ptr<Stream> m_Stream;
    tm::CStringA m_Title;
    tm::CString m_Title2;
    tm::CStringA m_ViewHost;
    tm::CStringA m_ViewCode;
    bool m_DataReady = false;
    tm::CStringA m_AccountCode;

    Handle m_Request;  // the data, start, join-time or last ping call
    tm::shared_ptr<tm::CyclicTimer> m_PingTimer;
    Handle m_PauseRequest;  // pause and resume
    Handle m_StopRequest;
    Handle m_ErrorRequest;
    Handle m_SeekRequest;
    Handle m_BufferRequest;
    uint32_t m_LastPingTick = 0;  // 0 before the first ping
};

}  // namespace mirel::orb
