#pragma once
// Back-end requests: forming a REST address (and, for a POST, its form body)
// and the request objects that turn a finished transfer into a parsed JSON
// answer for the caller's success function, or an error for its failure
// function, retrying transient failures and repairing token and device errors
// on the way.
//
//     tm::shared_ptr<tm::NetworkOptions> options = service->GetOptionsForPost();
//     tm::CStringA url = orb::FormRESTfullUrl(server, "oauth/token", arguments, options);
//     // options is now a clone carrying the arguments as its body (option 16)
//
// Main thread only; the requests are shared with the HTTP worker thread.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/Url.h"

#include <cstdint>
#include <memory>

namespace mirel::tm {
class CyclicTimer;
class ITimerManager;
class SceneDataProvider;
namespace data_provider {
class JsonProvider;
}  // namespace data_provider
}  // namespace mirel::tm

namespace mirel::json {
class Value;
}  // namespace mirel::json

namespace mirel::orb {

class HaldenService;

// What a back-end request hands its caller.
using JsonAnswerFunction = tm::Function<void, tm::shared_ptr<tm::data_provider::JsonProvider>>;
using ErrorFunction = tm::Function<void, tm::ErrorReason>;

// The address of a request to `server` + "/" + `path`. A POST (option 13 set,
// no option 16 yet) gets no query: `options` is replaced by a clone that
// carries the arguments as its form body. Every other request carries the
// arguments as its query ("?" only when the map has names) and keeps its
// options. Logs the address and the body at level 3 with secrets masked.
tm::CStringA FormRESTfullUrl(const tm::TDesC8& server, const tm::TDesC8& path, const tm::RequestArguments& arguments,
                             tm::shared_ptr<tm::NetworkOptions>& options);

// A back-end request: the whole body is collected on the worker (delivery
// mode 0) and parsed as JSON, on the main thread up to kMainThreadParseLimit
// bytes and on the manager's asynchronous worker above. Transient failures,
// and answers that are not JSON, are sent again after 0, 2, 4, 6 and 8 s;
// each such try is told to OnTryFailed as it is sent again. The caller gets
// exactly one call of its success or its failure function, or none once it
// released its handle.
class OrbNetworkRequestImpl : public tm::NetworkRequest {
public:
    static constexpr uint32_t kMainThreadParseLimit = 16384;
    static constexpr int32_t kMaxRetries = 5;

    OrbNetworkRequestImpl(tm::NetworkManager* manager, tm::shared_ptr<tm::ITimerManager> timerManager,
                          const tm::CStringA& url, JsonAnswerFunction success, ErrorFunction failure,
                          tm::shared_ptr<tm::NetworkOptions> options);
    ~OrbNetworkRequestImpl() override;

    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Drops both functions first and a pending retry or parse, then withdraws the request.
    void Cancel() override;
    // Tells the manager's success listener, then parses the body and delivers.
    void Finished() override;
    // Retries a transient error, else reports it.
    void FinishedWithError(const tm::ErrorReason& error) override;
    // Accepts every parsed answer.
    virtual bool ValidateAnswer(const tm::shared_ptr<tm::data_provider::JsonProvider>& answer);
    // A negative code but an answer too large (tm::kTooLargeErrorCode), 429, or 500 and above.
    virtual bool IsRetryable(const tm::ErrorReason& error);
    // Schedules a resend when the error is retryable and fewer than five
    // retries ran, then tells OnTryFailed.
    virtual bool TryRetry(const tm::ErrorReason& error);
    // A try failed with `error` and the request is sent again: nothing here.
    virtual void OnTryFailed(const tm::ErrorReason& error);
    // Tells the manager's error listener; handles nothing.
    virtual bool TryHandleError(const tm::ErrorReason& error);

    // Call the caller's function; an exception from it is logged and goes no further.
    void OnSuccessful(const tm::shared_ptr<tm::data_provider::JsonProvider>& answer);
    void OnFailed(const tm::ErrorReason& error);
    // Hands the request to the manager again after retry count x 2000 ms; the
    // count grows by one when it goes.
    void ScheduleRetry();

    // "Fail to parse response", code -1.
    static tm::ErrorReason ParseFailure();

protected:
    // The body as text; empty when there is none.
    tm::TDesC8 GetBodyText() const;

    mutable tm::WeakSelfHolder m_WeakSelf;
    JsonAnswerFunction m_Success;
    ErrorFunction m_Failure;
    int32_t m_RetryCount = 0;
    tm::shared_ptr<tm::ITimerManager> m_TimerManager;
    tm::shared_ptr<tm::CyclicTimer> m_RetryTimer;
    tm::shared_ptr<tm::data_provider::JsonProvider> m_Answer;
    tm::ErrorReason m_DeliveryError;

private:
    struct AsyncParse;

    // Parses the body into the answer or the delivery error.
    void ParseBody(const tm::TDesC8& text);
    // Turns a parse result into the answer or the delivery error; a failed
    // parse is logged at level 2 with the address and the parser's `error`.
    void Accept(bool parsed, tm::shared_ptr<json::Value> root, const tm::CStringA& error);
    // The success function with the answer; a delivery error is retried like
    // a transfer error, then goes to the failure function.
    void Deliver();
    // Hands the body to the manager's worker; false when no worker can run it.
    bool StartAsyncParse(const tm::TDesC8& text);
    // Main thread: delivers `parse` once it is done and still the current one.
    void OnAsyncParsed(std::shared_ptr<AsyncParse> parse);
    void OnRetryTimer();
    void DropAsyncParse();

    std::shared_ptr<AsyncParse> m_AsyncParse;
    // Delivers a finished worker parse on the next timer tick, so the answer
    // does not wait for the dispatch queue that runs after a drawn frame.
    tm::shared_ptr<tm::CyclicTimer> m_AsyncParseTimer;
};

// A request of the back-end service. On top of its base it reads the back
// end's error out of an error answer and repairs what it can: a software
// update, a new device registration or a token refresh, after which the same
// request is sent again.
class HaldenRequestImpl : public OrbNetworkRequestImpl {
public:
    // Token or device repairs one request may run before it fails.
    static constexpr int32_t kMaxRepairs = 2;

    HaldenRequestImpl(tm::NetworkManager* manager, tm::shared_ptr<tm::ITimerManager> timerManager,
                      const tm::CStringA& url, JsonAnswerFunction success, ErrorFunction failure,
                      tm::shared_ptr<tm::NetworkOptions> options, tm::weak_ptr<HaldenService> service);
    ~HaldenRequestImpl() override;

    // Also leaves a running repair.
    void Cancel() override;
    // An answer: the request no longer asks again after an unanswered try.
    void Finished() override;
    // Reads "meta" "status", the first "errors" item's "code" and "title" (or
    // the top-level "error") of a JSON error body, then retries, repairs or fails.
    void FinishedWithError(const tm::ErrorReason& error) override;
    // The back end's error table (codes 406, 410, 400 and 401).
    bool TryHandleError(const tm::ErrorReason& error) override;
    // Tells the service that a try went unanswered while the request asks again.
    void OnTryFailed(const tm::ErrorReason& error) override;

    // Replaces the argument `name` = `oldValue` by `name` = `newValue` in the
    // address and, for a POST, in the form body (both in their escaped form).
    void ReplaceArgument(const tm::TDesC8& name, const tm::TDesC8& oldValue, const tm::TDesC8& newValue);

    const tm::weak_ptr<HaldenService>& GetService() const noexcept { return m_Service; }
    // A token grant ("oauth/..."): an access-token error fails it instead of
    // waiting for a refresh, which may be this very request.
    void SetTokenGrant() noexcept { m_TokenGrant = true; }

protected:
    tm::weak_ptr<HaldenService> m_Service;
    // The device registration or the token-refreshed subscription started for this request.
    tm::shared_ptr<tm::Referenced> m_RepairHandle;

private:
    void RunSoftwareUpdate(const tm::ErrorReason& error);
    void RegisterDeviceAgain(const tm::ErrorReason& error);
    void RefreshToken(const tm::ErrorReason& error);
    // Counts a repair; once the bound is reached or the service is gone, fails
    // the request with `error` and answers false.
    bool MayRepair(const tm::ErrorReason& error);
    // Main thread: the repairs' answers.
    void OnDeviceRegistered(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnDeviceRegistrationFailed(tm::ErrorReason error);
    void OnTokenRefreshed(tm::shared_ptr<tm::SceneDataProvider> result);
    // Tells the service when the request begins or ends asking again after
    // an unanswered try (HaldenService::CountAskingAgain).
    void SetAskingAgain(bool asking);

    int32_t m_RepairCount = 0;
    bool m_TokenGrant = false;
    bool m_AskingAgain = false;
};

// Releasing the last reference to the handle cancels its request.
using HaldenRequestHandle = tm::RequestHandleImpl<HaldenRequestImpl>;

}  // namespace mirel::orb
