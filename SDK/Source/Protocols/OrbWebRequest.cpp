#include "Protocols/OrbWebRequest.h"

#include "Core/CyclicTimer.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TransferLimits.h"
#include "Serialization/Json.h"

#include <atomic>
#include <string>
#include <system_error>
#include <utility>

namespace mirel::orb {

using tm::tm_private::MaskUrlSecrets;

tm::CStringA FormRESTfullUrl(const tm::TDesC8& server, const tm::TDesC8& path, const tm::RequestArguments& arguments,
                             tm::shared_ptr<tm::NetworkOptions>& options) {
    const bool post = options && options->FindLong(tm::OptPost) && !options->FindString(tm::OptBody);
    if (post) {
        // The caller's set is shared with other requests: the body goes on a clone.
        options = options->Clone();
        const tm::CStringA url = tm::FormUrl(server, path, tm::RequestArguments());
        tm::CStringA body = tm::FormQuery(arguments);
        TMLOG(tm::LogInfo, "ORBTVRequest: url = ", MaskUrlSecrets(url));
        TMLOG(tm::LogInfo, "ORBTVRequest: postArgs = ", MaskUrlSecrets(body, true));
        options->Set(tm::OptBody, std::move(body));
        return url;
    }
    const tm::CStringA url = tm::FormUrl(server, path, arguments);
    TMLOG(tm::LogInfo, "ORBTVRequest: url= ", MaskUrlSecrets(url));
    if (options)
        if (const tm::CStringA* body = options->FindString(tm::OptBody))
            TMLOG(tm::LogInfo, "ORBTVRequest: postArgs= ", MaskUrlSecrets(*body, true));
    return url;
}

// ---- OrbNetworkRequestImpl ----

namespace {

using tm::data_provider::JsonProvider;

// Any thread. Parses one JSON value; an empty text is not parsed and yields
// none. A text that is malformed or holds no value gives false and the
// parser's reason: the answer came from outside, so nothing is thrown or
// logged here. The text is parsed as it came: the parser decodes "\u0026" to
// '&' itself.
bool ParseJson(const tm::TDesC8& text, tm::shared_ptr<json::Value>& root, tm::CStringA& error) {
    root.reset();
    if (text.IsEmpty()) return true;
    tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
    if (!parser->TryParse(text, error)) return false;
    root = parser->GetRoot();
    return true;
}

}  // namespace

// One body parsed on the manager's worker. The worker touches this record
// only, never the request, which may die on the main thread meanwhile.
struct OrbNetworkRequestImpl::AsyncParse {
    explicit AsyncParse(const tm::TDesC8& body) : text(body.Ptr(), size_t(body.Length())) {}

    const std::string text;
    // Written by the worker before `done`; read on the main thread after it.
    tm::shared_ptr<json::Value> root;
    tm::CStringA error;
    bool parsed = false;
    std::atomic<bool> done{false};
};

OrbNetworkRequestImpl::OrbNetworkRequestImpl(tm::NetworkManager* manager,
                                             tm::shared_ptr<tm::ITimerManager> timerManager, const tm::CStringA& url,
                                             JsonAnswerFunction success, ErrorFunction failure,
                                             tm::shared_ptr<tm::NetworkOptions> options)
    : tm::NetworkRequest(manager, url, std::move(options), 0),
      m_Success(std::move(success)),
      m_Failure(std::move(failure)),
      m_TimerManager(std::move(timerManager)) {}

OrbNetworkRequestImpl::~OrbNetworkRequestImpl() {
    // Timers and completions that hold the request weakly see it gone from here on.
    if (tm::tm_private::weak_ptr_data* record = m_WeakSelf.Peek()) record->target = nullptr;
}

void OrbNetworkRequestImpl::Cancel() {
    m_Success.reset();
    m_Failure.reset();
    m_RetryTimer.reset();
    DropAsyncParse();
    tm::NetworkRequest::Cancel();
}

tm::ErrorReason OrbNetworkRequestImpl::ParseFailure() {
    return tm::ErrorReason{tm::CString(u"Fail to parse response"), tm::CString(), -1};
}

tm::TDesC8 OrbNetworkRequestImpl::GetBodyText() const {
    if (!m_Body) return tm::TDesC8();
    const uint8_t* data = m_Body->GetData();
    return tm::TDesC8(reinterpret_cast<const char*>(data), data ? int32_t(m_Body->GetSize()) : 0);
}

void OrbNetworkRequestImpl::Finished() {
    const auto self = tm::share<OrbNetworkRequestImpl>(this);
    if (m_Owner && m_Owner->successListener)
        m_Owner->successListener(tm::NetworkSuccessfulDescription{tm::share<tm::NetworkRequest>(this)});
    // A newer answer replaces a parse that still runs.
    DropAsyncParse();
    if (!m_Body) {
        TMLOG(tm::LogInfo, "OrbNetworkRequestImpl: blob not found: ", MaskUrlSecrets(m_Url));
        OnSuccessful(tm::make_shared<JsonProvider>());
        return;
    }
    const tm::TDesC8 text = GetBodyText();
    if (uint32_t(text.Length()) > kMainThreadParseLimit && StartAsyncParse(text)) return;
    ParseBody(text);
    Deliver();
}

void OrbNetworkRequestImpl::ParseBody(const tm::TDesC8& text) {
    tm::shared_ptr<json::Value> root;
    tm::CStringA error;
    const bool parsed = ParseJson(text, root, error);
    Accept(parsed, std::move(root), error);
}

void OrbNetworkRequestImpl::Accept(bool parsed, tm::shared_ptr<json::Value> root, const tm::CStringA& error) {
    m_DeliveryError = tm::ErrorReason();
    m_Answer.reset();
    if (!parsed) {
        TMLOG(tm::LogWarning, "OrbNetworkRequestImpl: Fail to parse response of ", MaskUrlSecrets(m_Url), ": ", error);
        m_DeliveryError = ParseFailure();
        return;
    }
    try {
        tm::shared_ptr<JsonProvider> answer(new JsonProvider(std::move(root)));
        if (ValidateAnswer(answer)) m_Answer = answer;
        return;
    } catch (...) {
    }
    m_DeliveryError = ParseFailure();
}

// An answer that did not parse is resent while retries are left, as after a
// transfer error, then fails. The manager's error listener is not told: the
// transfer went well, and its success listener heard so.
void OrbNetworkRequestImpl::Deliver() {
    if (m_DeliveryError.code == 0) {
        OnSuccessful(m_Answer);
        return;
    }
    if (TryRetry(m_DeliveryError)) return;
    OnFailed(m_DeliveryError);
}

bool OrbNetworkRequestImpl::StartAsyncParse(const tm::TDesC8& text) {
    if (!m_Owner) return false;
    const std::shared_ptr<AsyncParse> parse = std::make_shared<AsyncParse>(text);
    tm::Functor job = tm::MakeStaticFunctor([parse] {
        // Worker thread.
        parse->parsed =
            ParseJson(tm::TDesC8(parse->text.data(), int32_t(parse->text.size())), parse->root, parse->error);
        parse->done.store(true, std::memory_order_release);
    });
    const tm::weak_ptr<OrbNetworkRequestImpl> self(this);
    try {
        m_Owner->RunAsync(std::move(job),
                          tm::MakeWeakMemberFunctor(self, &OrbNetworkRequestImpl::OnAsyncParsed, parse));
    } catch (const std::system_error&) {
        TMLOG(tm::LogWarning, "OrbNetworkRequestImpl: no worker thread, the answer is parsed on the main thread");
        return false;
    }
    m_AsyncParse = parse;
    // Period 0: looked at on every main-loop tick until the worker is done.
    if (m_TimerManager)
        m_AsyncParseTimer =
            m_TimerManager->AddTimer(tm::MakeWeakMemberFunctor(self, &OrbNetworkRequestImpl::OnAsyncParsed, parse), 0);
    return true;
}

void OrbNetworkRequestImpl::OnAsyncParsed(std::shared_ptr<AsyncParse> parse) {
    if (!parse || parse != m_AsyncParse || !parse->done.load(std::memory_order_acquire)) return;
    DropAsyncParse();
    Accept(parse->parsed, std::move(parse->root), parse->error);
    Deliver();
}

void OrbNetworkRequestImpl::DropAsyncParse() {
    m_AsyncParse.reset();
    m_AsyncParseTimer.reset();
}

void OrbNetworkRequestImpl::FinishedWithError(const tm::ErrorReason& error) {
    const auto self = tm::share<OrbNetworkRequestImpl>(this);
    if (TryRetry(error)) return;
    if (TryHandleError(error)) return;
    OnFailed(error);
}

bool OrbNetworkRequestImpl::ValidateAnswer(const tm::shared_ptr<JsonProvider>&) { return true; }

bool OrbNetworkRequestImpl::IsRetryable(const tm::ErrorReason& error) {
    // An answer too large to take would come again as large.
    if (error.code == tm::kTooLargeErrorCode) return false;
    return error.code < 0 || error.code == 429 || error.code >= 500;
}

bool OrbNetworkRequestImpl::TryRetry(const tm::ErrorReason& error) {
    if (!IsRetryable(error) || m_RetryCount >= kMaxRetries) return false;
    // A listener of the failed try may release the last handle.
    const auto self = tm::share<OrbNetworkRequestImpl>(this);
    ScheduleRetry();
    OnTryFailed(error);
    return true;
}

void OrbNetworkRequestImpl::OnTryFailed(const tm::ErrorReason&) {}

bool OrbNetworkRequestImpl::TryHandleError(const tm::ErrorReason& error) {
    if (m_Owner) m_Owner->OnRequestError(tm::share<tm::NetworkRequest>(this), error);
    return false;
}

void OrbNetworkRequestImpl::ScheduleRetry() {
    m_RetryTimer.reset();
    if (!m_TimerManager) {
        // Nothing to wait with: the resend goes at once.
        OnRetryTimer();
        return;
    }
    const uint32_t delay = uint32_t(m_RetryCount) * 2000u;
    m_RetryTimer = m_TimerManager->AddTimer(
        tm::MakeWeakMemberFunctor(tm::weak_ptr<OrbNetworkRequestImpl>(this), &OrbNetworkRequestImpl::OnRetryTimer),
        delay);
}

void OrbNetworkRequestImpl::OnRetryTimer() {
    ++m_RetryCount;
    m_RetryTimer.reset();
    // The next transfer's header lines replace this one's (the manager clears the body itself).
    m_HeaderLines.clear();
    if (m_Owner) m_Owner->AddRequest(tm::share<tm::NetworkRequest>(this));
}

// The functions are called through copies: a caller that releases the last
// handle from inside cancels this request, which drops the stored functions.
void OrbNetworkRequestImpl::OnSuccessful(const tm::shared_ptr<JsonProvider>& answer) {
    const JsonAnswerFunction success = m_Success;
    if (!success) return;
    try {
        success(answer);
    } catch (...) {
        TMLOG(tm::LogError, "OrbNetworkRequestImpl: OnSuccessful was broken");
    }
}

void OrbNetworkRequestImpl::OnFailed(const tm::ErrorReason& error) {
    const ErrorFunction failure = m_Failure;
    if (!failure) return;
    try {
        failure(tm::ErrorReason(error));
    } catch (...) {
        TMLOG(tm::LogError, "OrbNetworkRequestImpl: OnFailed was broken");
    }
}

}  // namespace mirel::orb
