// The token grants and the shared token refresh of orb::HaldenService.
#include "Core/CyclicTimer.h"
#include "Core/Logger.h"
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Protocols/Halden/HaldenProcesses.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"

#include <utility>

namespace mirel::orb {

using tm::data_provider::JsonProvider;

// ---- Grants ----

tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestGrant(tm::RequestArguments& arguments,
                                                                JsonAnswerFunction success, ErrorFunction failure) {
    // Common end of the four grants below, which differ only in their arguments. The post options
    // are cloned, so what is done to the options of one grant does not reach the shared
    // m_PostOptions; null options stay null.
    return SetCommonRequestArgumentsWithToken("oauth/token", arguments,
                                              m_PostOptions ? m_PostOptions->Clone() : nullptr, std::move(success),
                                              std::move(failure), false, "");
}

// Password grant, which identifies the client by its id alone. Besides a direct sign-in it serves
// OnTokenRefreshFailed, which passes the stored Username and Pwd.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestToken(const tm::TDesC8& username, const tm::TDesC8& password,
                                                                JsonAnswerFunction success, ErrorFunction failure) {
    tm::RequestArguments arguments;
    arguments[tm::CStringA("grant_type")] = {tm::CStringA("password")};
    arguments[tm::CStringA("username")] = {tm::CStringA(username)};
    arguments[tm::CStringA("password")] = {tm::CStringA(password)};
    arguments[tm::CStringA("client_id")] = {m_Settings->GetClientId()};
    return RequestGrant(arguments, std::move(success), std::move(failure));
}

// Needs no user name or password: the client id and secret are all that identifies the caller in
// the arguments. OnTokenRefreshFailed chooses this grant in multicast mode.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestAutoAuthMulticast(JsonAnswerFunction success,
                                                                            ErrorFunction failure) {
    TMLOG(tm::LogInfo, "HaldenService::RequestAuthMulticast");
    tm::RequestArguments arguments;
    arguments[tm::CStringA("grant_type")] = {tm::CStringA("assertion")};
    arguments[tm::CStringA("assertion_type")] = {tm::CStringA("external_uid")};
    arguments[tm::CStringA("client_id")] = {m_Settings->GetClientId()};
    arguments[tm::CStringA("client_secret")] = {m_Settings->GetClientSecret()};
    return RequestGrant(arguments, std::move(success), std::move(failure));
}

// Reads the refresh token from the settings at the time of the call, so it must run before
// anything empties or replaces that token.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestRefreshToken(JsonAnswerFunction success,
                                                                       ErrorFunction failure) {
    tm::RequestArguments arguments;
    arguments[tm::CStringA("grant_type")] = {tm::CStringA("refresh_token")};
    arguments[tm::CStringA("client_id")] = {m_Settings->GetClientId()};
    arguments[tm::CStringA("client_secret")] = {m_Settings->GetClientSecret()};
    arguments[tm::CStringA("refresh_token")] = {m_Settings->RefreshToken};
    return RequestGrant(arguments, std::move(success), std::move(failure));
}

// The current access token is the assertion, so a session must already exist; userId names the
// user the new token is wanted for.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestSameAccountToken(const tm::TDesC8& userId,
                                                                           JsonAnswerFunction success,
                                                                           ErrorFunction failure) {
    tm::RequestArguments arguments;
    arguments[tm::CStringA("grant_type")] = {tm::CStringA("assertion")};
    arguments[tm::CStringA("assertion_type")] = {tm::CStringA("same_account")};
    arguments[tm::CStringA("client_id")] = {m_Settings->GetClientId()};
    arguments[tm::CStringA("client_secret")] = {m_Settings->GetClientSecret()};
    arguments[tm::CStringA("assertion")] = {m_Settings->AccessToken};
    arguments[tm::CStringA("user_id")] = {tm::CStringA(userId)};
    return RequestGrant(arguments, std::move(success), std::move(failure));
}

// ---- Refresh ----

tm::shared_ptr<tm::Future> HaldenService::RefreshToken(tm::ProviderFunction callback) {
    TMLOG(tm::LogInfo, "HaldenService::RefreshToken");
    // A set m_PendingRefresh means a refresh is under way, and later callers only join its
    // waiters. Three calls in a row thus send one grant, and all three futures are answered by the
    // same Fire.
    if (!m_PendingRefresh) {
        const tm::weak_ptr<HaldenService> self(this);
        // The answer comes through a short timer and not by a direct call, because this caller's
        // future is created only further down. A direct CallTokenRefreshed would fire before that
        // future exists and leave it waiting.
        if (m_RecentlyRefreshed) {
            // Refreshed a moment ago: the waiter gets the tokens that refresh gave.
            m_PendingRefresh =
                m_TimerManager->AddTimer(tm::MakeWeakMemberFunctor(self, &HaldenService::CallTokenRefreshed), 100);
        } else {
            m_PendingRefresh = RequestRefreshToken(
                tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(self,
                                                                               &HaldenService::OnTokenRefreshSuccess),
                tm::MakeWeakMemberFunction<void, tm::ErrorReason>(self, &HaldenService::OnTokenRefreshFailed));
        }
    }
    const tm::shared_ptr<tm::Future> future = m_TokenRefreshed.CreateFuture();
    future->SetCallback(std::move(callback));
    return future;
}

// Also receives the answer of the sign-in that OnTokenRefreshFailed falls back to, so waiters
// cannot tell which of the two grants gave the tokens.
void HaldenService::OnTokenRefreshSuccess(tm::shared_ptr<JsonProvider> answer) {
    TMLOG(tm::LogInfo, "HaldenService::OnTokenRefreshSuccess");
    // While this timer is held, RefreshToken hands out the tokens just received instead of
    // spending another grant on them.
    if (m_TimerManager)
        m_RecentlyRefreshed = m_TimerManager->AddTimer(
            tm::MakeWeakMemberFunctor(tm::weak_ptr<HaldenService>(this), &HaldenService::OnRecentRefreshOver), 6000);
    // Must come before StoreTokens, which brings in the new access token; afterwards the old one
    // that CallTokenRefreshed reports would be lost.
    m_Settings->PreviousAccessToken = m_Settings->AccessToken;
    StoreTokens(answer);
    CallTokenRefreshed();
}

// Releasing the timer closes the window: RefreshToken tests this pointer, so its next call sends a
// real grant again.
void HaldenService::OnRecentRefreshOver() { m_RecentlyRefreshed.reset(); }

// Reached from a successful grant and from the short timer in RefreshToken. In the timer case no
// new tokens were fetched, and the pair reported is the one the settings still hold from the last
// refresh.
void HaldenService::CallTokenRefreshed() {
    TMLOG(tm::LogInfo, "HaldenService::CallTokenRefreshed");
    const tm::shared_ptr<tm::data_provider::AbsoluteDataProvider> result(new tm::data_provider::AbsoluteDataProvider());
    result->m_Values[tm::CStringA("old_token")] = tm::variant(m_Settings->PreviousAccessToken);
    result->m_Values[tm::CStringA("new_token")] = tm::variant(m_Settings->AccessToken);
    // Cleared before the waiters run, so one that asks again starts a new
    // refresh instead of waiting on this one, which fires no more.
    const tm::shared_ptr<tm::Referenced> pending = std::move(m_PendingRefresh);
    // The local reference keeps the request or timer that led here alive until the waiters have
    // run.
    m_TokenRefreshed.Fire(result);
}

// The reason for the failure is not looked at: each failed refresh leads to one full sign-in. The
// waiters are not told yet, since m_PendingRefresh now holds the sign-in and new callers join it.
// Its failure goes to OnAuthFail and not back here, so the two grants cannot loop.
void HaldenService::OnTokenRefreshFailed(tm::ErrorReason) {
    TMLOG(tm::LogInfo, "HaldenService::OnTokenRefreshFailed");
    const tm::weak_ptr<HaldenService> self(this);
    JsonAnswerFunction success =
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(self, &HaldenService::OnTokenRefreshSuccess);
    ErrorFunction failure = tm::MakeWeakMemberFunction<void, tm::ErrorReason>(self, &HaldenService::OnAuthFail);
    // A value of 0 or below signs in with the stored user name and password, a value such as 1
    // with the client's own credentials.
    if (m_Settings->GetMulticastSupported() <= 0)
        m_PendingRefresh = RequestToken(m_Settings->Username, m_Settings->Pwd, std::move(success), std::move(failure));
    else
        m_PendingRefresh = RequestAutoAuthMulticast(std::move(success), std::move(failure));
}

void HaldenService::OnAuthFail(tm::ErrorReason error) {
    TMLOG(tm::LogInfo, "HaldenService::OnAuthFail");
    // Neither the refresh nor the stored sign-in gives tokens, whatever the
    // back end answered ("invalid_credentials" or another refusal): the session
    // is over and only the viewer can go on, on the sign-in screen. A transfer
    // failure is an outage, which the application's network status reports
    // itself: the session stays.
    if (error.code >= 0) {
        TMLOG(tm::LogWarning, "HaldenService::OnAuthFail: the back end refused the session, sign-in asked (",
              ErrorReasonText(error), ")");
        ForgetSession();
        // The application may already be gone; the session is forgotten and the waiters are
        // answered all the same, only the sign-in screen is not asked for.
        if (tm::IServiceProvider* application = m_ApplicationProvider.get())
            tm::CallServiceFunctor(application, "$css:RunSignInForceAuth");
    }
    // The waiters fail with the sign-in's error, also when the user is asked
    // to sign in again; a later refresh starts afresh.
    const tm::shared_ptr<tm::Referenced> pending = std::move(m_PendingRefresh);
    // Waiters get an ErrorReasonProvider here in place of the provider with "old_token" and
    // "new_token", so a callback has to expect both kinds of result.
    m_TokenRefreshed.Fire(tm::make_shared<tm::ErrorReasonProvider>(error));
}

}  // namespace mirel::orb
