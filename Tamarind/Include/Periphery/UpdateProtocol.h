#pragma once
// The update check: one GET to the update server naming the application, the
// device and the installed version, answered by a JSON list of packages. The
// request parses the answer, orders the packages newest first and retries on
// its own after transfer failures, server errors and TLS failures.
//
//     auto check = tm::update::FireUpdateInfoRequest(manager, timers, "https://updates.example", "Player",
//                                                    tm::GetMacAddress(), {1, 0, 132}, options, 10, onUpdates, onError);
//     // releasing `check` cancels the request and any pending retry

#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Periphery/NetworkRequest.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm::update {

// A package version: three unsigned numbers.
struct Version {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;

    // Reads the first three "."-separated parts of `text` as unsigned decimal
    // numbers (text after a number's digits and parts after the third are
    // ignored). False when a part is missing or does not start with a digit.
    static bool FromString(const TDesC8& text, Version& version);
};

// The installed version of a component.
struct CurrentVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
};

// One package of an answer.
class UpdateInfo : public Referenced, public ISerializable {
public:
    CStringA m_VersionStr;      // "version"
    Version m_Version;          // parsed from m_VersionStr
    CStringA m_Type;            // "type": picks the download location
    CStringA m_Signature;       // "signature": what the verifier checks the package against
    int32_t m_UserCanIgnore = 0;  // "user_can_ignore"
    CStringA m_Uri;             // "uri": where the package is fetched
    CStringA m_Name;            // "name": the package's file name; may be empty
    int64_t m_Size = 0;         // "size": the package's bytes; 0 when the answer names none
    CStringA m_LocalPath;       // the file in the download location, with its folder (set by the update service)

    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;
};
TM_TYPE_NAME("class tm::update::UpdateInfo", UpdateInfo)

// One answer: the packages and the version the server answered for.
class Updates : public Referenced, public ISerializable {
public:
    std::vector<shared_ptr<UpdateInfo>> m_Updates;  // "updates"
    CStringA m_FromVersion;                         // "from_version"

    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;
};
TM_TYPE_NAME("class tm::update::Updates", Updates)

// Reads an answer body and every package's version. Null when the body is
// empty, holds no JSON value, does not parse, or holds a malformed version:
// the answer is outside input, so none of these is an assertion.
shared_ptr<Updates> ParseUpdates(const TDesC8& body);

// Orders packages newest first in one insertion pass. Versions compare place
// by place, not lexicographically: a package goes before another only when
// none of its three numbers is smaller; of two equal versions the later one
// in the list ends up first.
void OrderNewestFirst(std::vector<shared_ptr<UpdateInfo>>& updates);

// "<server without trailing '/'>/v1/updates?app=<app>&mac_addr=<mac>&from_version=<a.b.c>",
// the three values percent-escaped.
CStringA FormUpdateInfoUrl(const TDesC8& server, const TDesC8& application, const TDesC8& mac,
                           const CurrentVersion& version);

// The update check; delivery mode 0. Main thread, but the transfer itself.
class UpdateInfoRequest : public NetworkRequest {
public:
    // Milliseconds between attempts.
    static constexpr uint32_t kRetryDelayMs = 1500;

    UpdateInfoRequest(NetworkManager* manager, shared_ptr<ITimerManager> timers, const CStringA& url,
                      shared_ptr<NetworkOptions> options, int32_t attempts,
                      Function<void, shared_ptr<Updates>> success, Function<void, ErrorReason> failure);
    ~UpdateInfoRequest() override;

    // Parses and orders the answer and hands it to the success callback; an
    // answer that does not parse logs "UpdateInfoRequest::Finished: failed to
    // parse response" and is handed over as null.
    void Finished() override;
    // A TLS failure logs "CURLE SSL ERROR"; the first one sets the clock from
    // the plain-HTTP copy of the address and retries without counting an
    // attempt, later ones count as failed attempts. Transfer failures and
    // statuses above 500 are retried kRetryDelayMs apart while attempts are
    // left; everything else goes to the failure callback.
    void FinishedWithError(const ErrorReason& error) override;
    // Drops both callbacks and the pending retry, then withdraws the request.
    void Cancel() override;
    // Logs "UpdateInfoRequest::Retry", drops the pending retry and sends this request again.
    void Retry();

    int32_t GetAttempts() const noexcept { return m_Attempts; }
    int32_t GetAttemptsLeft() const noexcept { return m_AttemptsLeft; }
    // The first TLS failure's clock synchronisation was started.
    bool TriedClockSync() const noexcept { return m_TlsFallback != 0; }
    // The last parsed answer; null after a failure or an unparsable answer.
    const shared_ptr<Updates>& GetUpdates() const noexcept { return m_Updates; }

private:
    // Main thread: the retry after a delay, through the timer service.
    void RetryLater();

    shared_ptr<ITimerManager> m_Timers;
    shared_ptr<Referenced> m_PendingRetry;  // a retry timer or a clock-synchronisation request
    shared_ptr<Updates> m_Updates;
    Function<void, shared_ptr<Updates>> m_Success;
    Function<void, ErrorReason> m_Failure;
    int32_t m_Attempts;
    int32_t m_AttemptsLeft;
    int32_t m_TlsFallback = 0;  // the clock was synchronised after a TLS failure
};

// Builds the address, makes the request with the caller's options (shared,
// not cloned) and hands it to the manager. Both callbacks run on the main
// thread. Null without a manager.
shared_ptr<RequestHandleImpl<UpdateInfoRequest>> FireUpdateInfoRequest(
    NetworkManager* manager, shared_ptr<ITimerManager> timers, const TDesC8& server, const TDesC8& application,
    const TDesC8& mac, const CurrentVersion& version, shared_ptr<NetworkOptions> options, int32_t attempts,
    Function<void, shared_ptr<Updates>> success, Function<void, ErrorReason> failure);

}  // namespace mirel::tm::update
