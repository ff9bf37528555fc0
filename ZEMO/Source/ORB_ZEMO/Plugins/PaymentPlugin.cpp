#include "ORB_ZEMO/Plugins/PaymentPlugin.h"

#include "Core/CyclicTimer.h"
#include "Core/TextView.h"
#include "DataProvider/DataSource.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "ORB_ZEMO/Plugins/WebViewMenu.h"
#include "ORB_ZEMO/ZEMOLog.h"
#include "Periphery/Url.h"

#include <algorithm>

namespace mirel::zemo {

namespace {

// The id is spliced into a request name and a data path: nothing there may
// carry a separator or a parenthesis.
bool IsPlainPaymentId(const tm::TDesC8& id) {
    return !id.IsEmpty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

}  // namespace

PaymentPlugin::PaymentPlugin(tm::IServiceProvider* application) : m_Application(application) {}

PaymentPlugin::~PaymentPlugin() {
    m_PollTimer = nullptr;
    m_StatusRequest = nullptr;
}

tm::IGuiApplication* PaymentPlugin::Application() const {
    return tm::FindService<tm::IGuiApplication>(m_Application);
}

tm::shared_ptr<tm::Menu> PaymentPlugin::TopPayment() const {
    tm::IGuiApplication* application = Application();
    tm::shared_ptr<tm::Menu> top = application ? application->GetTopMenu() : nullptr;
    return top && top->GetTypeName() == tm::TDesC8("WebPayment") ? top : nullptr;
}

// ---- Names ----

tm::shared_ptr<tm::SceneDataProvider> PaymentPlugin::GetItem(const tm::TDesC8& name) {
    return name == tm::TDesC8("CurrentPaymentProvider") ? m_CurrentPayment : nullptr;
}

tm::Functor PaymentPlugin::GetFunctor(const tm::TDesC8& name) {
    const tm::weak_ptr<PaymentPlugin> self(this);
    const struct {
        const char* name;
        void (PaymentPlugin::*action)();
    } kWhole[] = {{"WebPaymentClose", &PaymentPlugin::WebPaymentClose},
                  {"WebPaymentResetOnBack", &PaymentPlugin::WebPaymentResetOnBack},
                  {"ClosePayment", &PaymentPlugin::ClosePayment},
                  {"ClosePaymentWithError", &PaymentPlugin::ClosePaymentWithError}};
    for (const auto& row : kWhole)
        if (name == tm::TDesC8(row.name)) return tm::MakeWeakMemberFunctor(self, row.action);
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head == tm::TDesC8("WebPayment"))
        return tm::MakeWeakMemberFunctor(self, &PaymentPlugin::WebPayment, tm::CStringA(parts.tail));
    if (parts.head == tm::TDesC8("PaymentStatusPending"))
        return tm::MakeWeakMemberFunctor(self, &PaymentPlugin::StatusPending, tm::CStringA(parts.tail));
    return nullptr;
}

tm::shared_ptr<tm::Future> PaymentPlugin::GetEvent(const tm::TDesC8& name) {
    if (name == tm::TDesC8("OnPaymentError")) return m_OnPaymentError.CreateFuture();
    if (name == tm::TDesC8("OnPaymentSuccess")) return m_OnPaymentSuccess.CreateFuture();
    return nullptr;
}

// ---- The payment page ----

void PaymentPlugin::WebPayment(const tm::CStringA& url) {
    if (TopPayment()) return;
    if (!WebViewMenu::AcceptsAddress(url)) return;
    ZEMO_LOG(tm::LogInfo, "zemo::PaymentPlugin::WebPayment", "open web payment: ", tm::tm_private::MaskUrlSecrets(url));
    tm::shared_ptr<zemo::WebPayment> page(new zemo::WebPayment(url));
    page->SetOpenFailedFunctor(
        tm::MakeWeakMemberFunctor(tm::weak_ptr<PaymentPlugin>(this), &PaymentPlugin::OnPageFailed));
    page->PushDialog(nullptr);
}

void PaymentPlugin::OnPageFailed() {
    ZEMO_LOG(tm::LogInfo, "zemo::PaymentPlugin::OnPageFailed", "payment page not opened: id = ", m_PaymentId);
    // Nothing was paid on a page that never opened: a status that moves on later is not followed.
    m_StatusRequest = nullptr;
    m_PollTimer = nullptr;
    m_CurrentPayment = nullptr;
    m_Status = tm::CStringA();
    m_OnPaymentError.Fire(nullptr);
}

void PaymentPlugin::WebPaymentClose() {
    if (!TopPayment()) return;
    ZEMO_LOG(tm::LogInfo, "zemo::PaymentPlugin::WebPaymentClose", "close web payment");
    if (tm::IGuiApplication* application = Application()) application->CloseTop();
}

void PaymentPlugin::WebPaymentResetOnBack() {
    const tm::shared_ptr<tm::Menu> page = TopPayment();
    if (!page) return;
    if (const tm::shared_ptr<tm::MenuInfo> info = page->GetMenuInfo()) info->m_OnBack = tm::Functor();
}

// ---- The status ----

void PaymentPlugin::StatusPending(const tm::CStringA& paymentId) {
    ZEMO_LOG(tm::LogInfo, "zemo::PaymentPlugin::StatusPending", "payment status pending: id = ", tm::Escape(paymentId));
    m_PollTimer = nullptr;
    m_StatusRequest = nullptr;
    if (!IsPlainPaymentId(paymentId)) {
        m_PaymentId = tm::CStringA();
        m_Status = tm::CStringA();
        ClosePaymentWithError();
        return;
    }
    auto* source = tm::FindService<tm::DataSource>(m_Application);
    tm::CStringA requestName("PaymentStatusRequest:(payment_id:");
    requestName += paymentId;
    requestName += ")";
    const tm::shared_ptr<tm::SceneDataProvider> request = source ? source->GetItem(requestName) : nullptr;
    if (!request) return;
    m_PaymentId = paymentId;
    m_Status = tm::CStringA();
    const tm::weak_ptr<PaymentPlugin> self(this);
    m_StatusRequest = tm::TripleRequestHandle::Create(
        request,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(self, &PaymentPlugin::OnStatusPending),
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(self, &PaymentPlugin::OnStatusFailed));
}

void PaymentPlugin::OnStatusFailed(tm::shared_ptr<tm::SceneDataProvider>) { ClosePaymentWithError(); }

void PaymentPlugin::OnStatusPending(tm::shared_ptr<tm::SceneDataProvider> answer) {
    const auto keep = tm::share<PaymentPlugin>(this);
    m_PollTimer = nullptr;
    m_StatusRequest = nullptr;  // `answer` keeps the provider for this call
    m_Status = tm::CStringA();
    m_CurrentPayment = nullptr;
    if (m_PaymentId.IsEmpty() || !answer) {
        ClosePaymentWithError();
        return;
    }
    tm::CStringA path("data:id.");
    path += m_PaymentId;
    m_CurrentPayment = answer->FindItem(path);
    if (!m_CurrentPayment) {
        ClosePaymentWithError();
        return;
    }
    // A record without a status cannot become final: it counts as failed.
    if (!m_CurrentPayment->GetStringId("status", m_Status)) m_Status = "error";
    ZEMO_LOG(tm::LogInfo, "zemo::PaymentPlugin::OnStatusPending", "payment status response: id = ", m_PaymentId,
             ", status = ", m_Status);
    if (m_Status == tm::TDesC8("error")) {
        ClosePaymentWithError();
    } else if (m_Status == tm::TDesC8("success")) {
        ClosePayment();
        m_OnPaymentSuccess.Fire(nullptr);
    } else if (tm::IGuiApplication* application = Application()) {
        if (const tm::shared_ptr<tm::ITimerManager> timers = application->GetTimerManager())
            m_PollTimer = timers->AddTimer(
                tm::MakeWeakMemberFunctor(tm::weak_ptr<PaymentPlugin>(this), &PaymentPlugin::StatusPending, m_PaymentId),
                kPollPeriodMs);
    }
}

void PaymentPlugin::ClosePayment() {
    ZEMO_LOG(tm::LogInfo, "zemo::PaymentPlugin::ClosePayment", "close payment: id = ", m_PaymentId, ", status = ",
             m_Status);
    EndPayment();
}

void PaymentPlugin::ClosePaymentWithError() {
    ZEMO_LOG(tm::LogInfo, "zemo::PaymentPlugin::ClosePaymentWithError", "close payment with error: id = ", m_PaymentId,
             ", status = ", m_Status);
    EndPayment();
    m_OnPaymentError.Fire(nullptr);
}

void PaymentPlugin::EndPayment() {
    m_StatusRequest = nullptr;
    m_PollTimer = nullptr;
    WebPaymentClose();
}

}  // namespace mirel::zemo
