#include "Core/CyclicTimer.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/Future.h"
#include "DataProvider/JsonProvider.h"
#include "FIO/Inflate.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/OrbWebRequest.h"
#include "Serialization/Json.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mirel::orb {

namespace {

using tm::data_provider::JsonProvider;

// Reads the back end's error out of an error answer into `working`: "meta"
// "status" replaces the code, the first "errors" item's "code" and "title" the
// texts, or else the top-level "error" the error text. HTML pages, bodies of
// five bytes or less and bodies that are not JSON are not read; what a body
// gave before a failure stays.
void ReadErrorBody(const tm::TDesC8& body, tm::ErrorReason& working) {
    if (body.Length() <= 5 || body.StartsWith("<html")) return;
    try {
        tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
        tm::CStringA malformed;
        if (!parser->TryParse(body, malformed)) return;
        const tm::shared_ptr<JsonProvider> answer(new JsonProvider(parser->GetRoot()));
        if (const tm::shared_ptr<tm::SceneDataProvider> meta = answer->GetItem("meta"))
            meta->GetInt("status", working.code);
        const tm::shared_ptr<tm::SceneDataIterator> errors = answer->GetItemsIterator("errors");
        if (errors && errors->IsValid()) {
            if (const tm::shared_ptr<tm::SceneDataProvider> first = errors->GetItem("")) {
                first->GetString("code", working.error);
                first->GetString("title", working.errorMessage);
            }
        } else {
            answer->GetString("error", working.error);
        }
    } catch (...) {
    }
}

// The transfer layer inflates the bodies of successful answers only; a server
// that compresses its error answers too (the client accepts gzip on every
// request) would hide their codes. Same rule as the transfer layer's.
void InflateErrorBody(const tm::NetworkRequest& request) {
    const tm::shared_ptr<tm::Blob>& body = request.GetBody();
    const tm::CStringA encoding = request.GetHeader("Content-Encoding");
    if (!body || encoding.Length() <= 3 || encoding.Des().Find("gzip") < 0) return;
    std::vector<uint8_t>& bytes = body->GetVector();
    std::vector<uint8_t> inflated;
    if (tm::Inflate(inflated, bytes.data(), bytes.data() + bytes.size())) bytes.swap(inflated);
}

bool IsArgumentStart(const tm::TDesC8& text, int32_t at) {
    return at == 0 || text[at - 1] == '?' || text[at - 1] == '&';
}

bool IsArgumentEnd(const tm::TDesC8& text, int32_t at) {
    return at == text.Length() || text[at] == '&' || text[at] == '#';
}

// `text` with every whole argument `from` ("name=value") replaced by `to`.
tm::CStringA ReplaceWholeArguments(const tm::TDesC8& text, const tm::TDesC8& from, const tm::TDesC8& to) {
    tm::CStringA out;
    int32_t copied = 0;
    for (int32_t at = text.Find(from); at >= 0; at = text.Find(from, at + 1)) {
        const int32_t end = at + from.Length();
        if (at < copied || !IsArgumentStart(text, at) || !IsArgumentEnd(text, end)) continue;
        out.Append(text.Mid(copied, at - copied));
        out.Append(to);
        copied = end;
    }
    out.Append(text.Mid(copied));
    return out;
}

// "name=value" as the query and form writer puts it: the name as it is, the value escaped.
tm::CStringA ArgumentText(const tm::TDesC8& name, const tm::TDesC8& value) {
    tm::CStringA text(name);
    text.Append('=');
    tm::AppendEscaped(text, value);
    return text;
}

}  // namespace

HaldenRequestImpl::HaldenRequestImpl(tm::NetworkManager* manager, tm::shared_ptr<tm::ITimerManager> timerManager,
                                     const tm::CStringA& url, JsonAnswerFunction success, ErrorFunction failure,
                                     tm::shared_ptr<tm::NetworkOptions> options, tm::weak_ptr<HaldenService> service)
    : OrbNetworkRequestImpl(manager, std::move(timerManager), url, std::move(success), std::move(failure),
                            std::move(options)),
      m_Service(std::move(service)) {}

HaldenRequestImpl::~HaldenRequestImpl() {
    SetAskingAgain(false);
    if (tm::tm_private::weak_ptr_data* record = m_WeakSelf.Peek()) record->target = nullptr;
}

void HaldenRequestImpl::Cancel() {
    SetAskingAgain(false);
    m_Success.reset();
    m_Failure.reset();
    // Withdraws a running registration or leaves the refresh's waiters.
    m_RepairHandle.reset();
    OrbNetworkRequestImpl::Cancel();
}

void HaldenRequestImpl::FinishedWithError(const tm::ErrorReason& error) {
    const auto self = tm::share<HaldenRequestImpl>(this);
    // A certificate that failed verification is the listener's business even when the request recovers.
    if (error.code == -60 && m_Owner) m_Owner->OnRequestError(tm::share<tm::NetworkRequest>(this), error);
    tm::ErrorReason working = error;
    // A transfer cut short (a negative code) left part of a body, not an answer.
    if (error.code > 0) {
        InflateErrorBody(*this);
        ReadErrorBody(GetBodyText(), working);
    }
    if (TryRetry(working)) return;
    // Answered, repaired or failed: no longer asking again.
    SetAskingAgain(false);
    if (TryHandleError(working)) return;
    OnFailed(working);
}

void HaldenRequestImpl::Finished() {
    const auto self = tm::share<HaldenRequestImpl>(this);
    SetAskingAgain(false);
    OrbNetworkRequestImpl::Finished();
}

void HaldenRequestImpl::SetAskingAgain(bool asking) {
    if (asking == m_AskingAgain) return;
    m_AskingAgain = asking;
    if (HaldenService* service = m_Service.get()) service->CountAskingAgain(asking);
}

bool HaldenRequestImpl::TryHandleError(const tm::ErrorReason& error) {
    if (m_RetryCount > kMaxRetries) return false;
    const tm::TDesCW& text = error.error.Des();
    if (error.code == 406 && text.IsEmpty()) {
        // The error carries no text: the answer body is the result.
        OrbNetworkRequestImpl::Finished();
        return true;
    }
    if ((error.code == 410 && text == u"outdated_api") || (error.code == 400 && text == u"obsolete_client")) {
        RunSoftwareUpdate(error);
        return true;
    }
    if (error.code == 401 && (text == u"invalid_device_token" || text == u"device_authentication_required")) {
        RegisterDeviceAgain(error);
        return true;
    }
    if (error.code == 401 && (text == u"invalid_access_token" || text == u"user_authentication_required") &&
        !m_TokenGrant) {
        RefreshToken(error);
        return true;
    }
    if (m_Owner) m_Owner->OnRequestError(tm::share<tm::NetworkRequest>(this), error);
    return false;
}

void HaldenRequestImpl::OnTryFailed(const tm::ErrorReason& error) {
    // A refusal for now (429) is an answer: only no connection or a 5xx is none.
    if (error.code > 0 && error.code < 500) {
        SetAskingAgain(false);
        return;
    }
    SetAskingAgain(true);
    if (HaldenService* service = m_Service.get()) service->OnUnansweredTry(error);
}

void HaldenRequestImpl::RunSoftwareUpdate(const tm::ErrorReason& error) {
    HaldenService* service = m_Service.get();
    if (tm::IServiceProvider* application = service ? service->GetApplicationProvider().get() : nullptr)
        tm::CallServiceFunctor(application, "$css:RunSoftwareUpdateMenu");
    // The caller still learns that its request ended.
    OnFailed(error);
}

bool HaldenRequestImpl::MayRepair(const tm::ErrorReason& error) {
    if (m_RepairCount >= kMaxRepairs || !m_Service.get()) {
        OnFailed(error);
        return false;
    }
    ++m_RepairCount;
    return true;
}

void HaldenRequestImpl::RegisterDeviceAgain(const tm::ErrorReason& error) {
    if (!MayRepair(error)) return;
    const tm::weak_ptr<HaldenRequestImpl> self(this);
    m_RepairHandle = m_Service.get()->RegisterDevice(
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(self, &HaldenRequestImpl::OnDeviceRegistered),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(self, &HaldenRequestImpl::OnDeviceRegistrationFailed));
    // Nothing could be sent.
    if (!m_RepairHandle) OnFailed(error);
}

void HaldenRequestImpl::OnDeviceRegistered(tm::shared_ptr<JsonProvider> answer) {
    m_RepairHandle.reset();
    HaldenService* service = m_Service.get();
    const tm::CStringA oldToken = service ? service->GetDeviceToken() : tm::CStringA();
    bool stored = false;
    try {
        if (service) {
            service->StoreDeviceToken(answer);
            stored = true;
        }
    } catch (...) {
    }
    if (!stored) {
        // An answer without "data"."device_token" repairs nothing.
        OnFailed(ParseFailure());
        return;
    }
    ReplaceArgument("device_token", oldToken, service->GetDeviceToken());
    ScheduleRetry();
}

// The registration ran its own retries and error handling: its error ends this request.
void HaldenRequestImpl::OnDeviceRegistrationFailed(tm::ErrorReason error) {
    m_RepairHandle.reset();
    OnFailed(error);
}

void HaldenRequestImpl::RefreshToken(const tm::ErrorReason& error) {
    if (!MayRepair(error)) return;
    m_RepairHandle =
        m_Service.get()->RefreshToken(tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            tm::weak_ptr<HaldenRequestImpl>(this), &HaldenRequestImpl::OnTokenRefreshed));
}

void HaldenRequestImpl::OnTokenRefreshed(tm::shared_ptr<tm::SceneDataProvider> result) {
    tm::CStringA oldToken;
    tm::CStringA newToken;
    if (result && result->GetStringId("old_token", oldToken) && result->GetStringId("new_token", newToken)) {
        m_RepairHandle.reset();
        ReplaceArgument("access_token", oldToken, newToken);
        ScheduleRetry();
        return;
    }
    // The refresh and its fallback sign-in failed: their error ends this request.
    tm::ErrorReason error;
    if (result) {
        result->GetInt("Code", error.code);
        result->GetString("Error", error.error);
    }
    m_RepairHandle.reset();
    OnFailed(error);
}

void HaldenRequestImpl::ReplaceArgument(const tm::TDesC8& name, const tm::TDesC8& oldValue,
                                        const tm::TDesC8& newValue) {
    const tm::CStringA from = ArgumentText(name, oldValue);
    const tm::CStringA to = ArgumentText(name, newValue);
    m_Url = ReplaceWholeArguments(m_Url, from, to);
    if (!m_Options || !m_Options->FindLong(tm::OptPost)) return;
    const tm::CStringA* body = m_Options->FindString(tm::OptBody);
    if (!body) return;
    tm::CStringA replaced = ReplaceWholeArguments(*body, from, to);
    if (replaced == *body) return;
    // The set may be shared: the new body goes on a clone.
    tm::shared_ptr<tm::NetworkOptions> options = m_Options->Clone();
    options->Set(tm::OptBody, std::move(replaced));
    m_Options = options;
}

}  // namespace mirel::orb
