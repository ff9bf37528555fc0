#pragma once
// zemo::LiveStringSequence: a wide-text track that shows a short text fetched
// once from an address (a ticker, a notice). An accepted text is shown
// through "Format" and kept among the application's stored strings under
// "CachedId", so the next start shows it at once without fetching; a text
// that fails the checks is stored as "empty" and ends fetching for good;
// network errors are retried every "Period" milliseconds:
//
//     <Track ClassName="LiveStringSequence" Url="https://cdn.example/notice.txt"
//            CachedId="Notice" Format="News: {0}" MaxLength="80"/>
//
// and in code:
//
//     track->Start(services);   // network, timers, the application's data source
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "ORB_ZEMO/Controls/ValueTrack.h"

#include <cstdint>

namespace mirel::tm {
class CyclicTimer;
class IPermanentServiceProvider;
class ITimerManager;
class NetworkManager;
struct ErrorReason;
struct TWebFile;
}  // namespace mirel::tm

namespace mirel::zemo {

class LiveStringSequence : public ValueTrack<tm::CString> {
public:
    // The stored text of an answer that failed the checks.
    static constexpr const char16_t* kRejected = u"empty";

    LiveStringSequence();
    // Everything but the request in flight and the retry timer.
    LiveStringSequence(const LiveStringSequence& other);
    ~LiveStringSequence() override;

    tm::TDesC8 GetClassName() const override { return "LiveStringSequence"; }
    const tm::TypeDesc* GetType() const override;
    // The track's keys, then the attributes "Url", "Period", "CachedId", "MaxLength", "Format".
    void Serialize(tm::ISerializator& serializator) override;

    // Whether there is a text to show.
    bool HasValue() override { return !m_Value.IsEmpty(); }
    // Once: takes the services and shows the stored copy, when there is one.
    void Start(tm::IServiceProvider* services) override;
    tm::shared_ptr<tm::IAnimaTrack> Clone() override;

    // The text once there is one; otherwise starts the fetch while the
    // control runs. `out` is written only with a text; always weight 1.
    float GetValue(tm::CString& out) override;

    bool IsFinished() const noexcept { return m_Finished != 0; }
    bool IsRequestInFlight() const noexcept { return bool(m_Request); }
    bool HasRetryTimer() const noexcept { return bool(m_RetryTimer); }
    const tm::CString& GetText() const noexcept { return m_Value; }

    tm::CStringA Url;
    int32_t Period = 1000;  // milliseconds before a retry
    tm::CStringA CachedId;
    int32_t MaxLength = 100;  // UTF-16 units
    tm::CString Format;

private:
    void Request();
    // Network callbacks, main thread.
    void OnAnswer(tm::TWebFile file);
    void OnError(tm::ErrorReason error);
    // Shows the text through Format; the raw text when there is no Format or it fails.
    void FormatValue(const tm::CString& text);
    // Keeps the text under CachedId among the application's stored strings.
    void Store(const tm::CString& text);

    bool m_Started = false;
    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    tm::shared_ptr<tm::NetworkManager> m_Network;
    tm::shared_ptr<tm::ITimerManager> m_Timers;
    tm::shared_ptr<tm::Referenced> m_Request;  // the handle of the request in flight
    int32_t m_Finished = 0;                    // a rejected text: no more fetching
    tm::shared_ptr<tm::CyclicTimer> m_RetryTimer;
    tm::CString m_Value;
};
TM_TYPE_NAME("class zemo::LiveStringSequence", LiveStringSequence)

}  // namespace mirel::zemo
