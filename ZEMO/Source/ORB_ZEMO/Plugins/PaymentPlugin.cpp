/*
 * Takes a web payment from opening its page to a final status, as two tracks that meet in
 * m_PageState. WebPayment pushes the page, and OnPageOpened or OnPageFailed settles the state;
 * StatusPending reads it to send the request now, park the id in m_WaitingId or end the payment.
 * Answers arrive in OnStatusPending, which either ends the payment or arms m_PollTimer to call
 * StatusPending again. At most one of waiting id, request and timer is meant to drive the watch,
 * so each step clears the others first. The closing paths run through EndPayment before an event
 * fires.
 */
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
    // "7" and "order-7.a" pass; "7)" would end the request's argument list early and "a:b" would
    // split the data path. The empty id is refused separately because all_of is true for an empty
    // range.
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

// The menu is recognised by its type name. A payment page covered by another menu is not found, so
// closing and resetting Back do nothing then.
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
    // Whole names are matched before the split, so the names with an argument are looked at just
    // when none of these fits.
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
    // The serial is bound into both callbacks below. If page 1 reports after page 2 was started, 1
    // no longer equals m_Page and the report is dropped.
    const uint32_t serial = ++m_Page;
    // Set before the page is pushed, because the callbacks are taken in this state alone.
    m_PageState = PageState::kOpening;
    // A status that comes before the page is open is not taken: a running watch waits.
    if (m_StatusRequest || m_PollTimer) {
        m_StatusRequest = nullptr;
        m_PollTimer = nullptr;
        // An id that was already waiting has neither request nor timer, so it skips this block and
        // goes on waiting, now for the new page.
        m_WaitingId = m_PaymentId;
    }
    tm::shared_ptr<zemo::WebPayment> page(new zemo::WebPayment(url));
    const tm::weak_ptr<PaymentPlugin> self(this);
    page->SetOpenFunctors(tm::MakeWeakMemberFunctor(self, &PaymentPlugin::OnPageOpened, serial),
                          tm::MakeWeakMemberFunctor(self, &PaymentPlugin::OnPageFailed, serial));
    // A failed push is handled like a page the browser could not open. Should the page have
    // reported the failure itself, the state is kFailed by now and this call does nothing, so the
    // event fires once.
    if (!page->PushDialog(nullptr)) OnPageFailed(serial);
}

void PaymentPlugin::OnPageOpened(uint32_t page) {
    if (page != m_Page || m_PageState != PageState::kOpening) return;
    m_PageState = PageState::kOpen;
    if (m_WaitingId.IsEmpty()) return;
    // Copied first, since m_WaitingId has to be empty before the request starts: it is what
    // IsWaitingForPage reads.
    const tm::CStringA id = m_WaitingId;
    m_WaitingId = tm::CStringA();
    ZEMO_LOG(tm::LogInfo, "zemo::PaymentPlugin::OnPageOpened", "payment page opened: id = ", id);
    RequestStatus(id);
}

void PaymentPlugin::OnPageFailed(uint32_t page) {
    if (page != m_Page || m_PageState != PageState::kOpening) return;
    m_PageState = PageState::kFailed;
    // The waiting id becomes the payment id so that the log and GetPaymentId name the payment that
    // failed.
    if (!m_WaitingId.IsEmpty()) m_PaymentId = m_WaitingId;
    PageNotOpened();
}

void PaymentPlugin::PageNotOpened() {
    ZEMO_LOG(tm::LogInfo, "zemo::PaymentPlugin::PageNotOpened", "payment page not opened: id = ", m_PaymentId);
    // Nothing was paid on a page that never opened, whatever a status said.
    m_StatusRequest = nullptr;
    m_PollTimer = nullptr;
    m_WaitingId = tm::CStringA();
    // Record and status are cleared before the event, so a subscriber does not read those of an
    // earlier answer. Unlike EndPayment, this leaves the page on screen.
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
    // The id is unchecked at this point and is therefore escaped for the log; the later logs print
    // ids that passed the check.
    ZEMO_LOG(tm::LogInfo, "zemo::PaymentPlugin::StatusPending", "payment status pending: id = ", tm::Escape(paymentId));
    m_PollTimer = nullptr;
    m_StatusRequest = nullptr;
    m_WaitingId = tm::CStringA();
    if (!IsPlainPaymentId(paymentId)) {
        // Emptied so that the closing log does not blame the previous payment for a refused id.
        m_PaymentId = tm::CStringA();
        m_Status = tm::CStringA();
        ClosePaymentWithError();
        return;
    }
    switch (m_PageState) {
        case PageState::kOpening:
            m_WaitingId = paymentId;
            return;
        case PageState::kFailed:
            m_PaymentId = paymentId;
            PageNotOpened();
            return;
        case PageState::kOpen:
            RequestStatus(paymentId);
            return;
    }
}

void PaymentPlugin::RequestStatus(const tm::CStringA& paymentId) {
    auto* source = tm::FindService<tm::DataSource>(m_Application);
    // For the id "7" the name becomes "PaymentStatusRequest:(payment_id:7)". If the data source
    // gives no item for it, the method returns with payment id and status unchanged and no event
    // fired.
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
    // Keeps the plug-in alive to the end of the call, even if closing the page or an event's
    // subscriber releases the last other reference.
    const auto keep = tm::share<PaymentPlugin>(this);
    m_PollTimer = nullptr;
    m_StatusRequest = nullptr;  // `answer` keeps the provider for this call
    m_Status = tm::CStringA();
    m_CurrentPayment = nullptr;
    if (m_PaymentId.IsEmpty() || !answer) {
        ClosePaymentWithError();
        return;
    }
    // For the payment "7" the record is looked up as "data:id.7", so an answer that lacks this
    // very id counts as an error.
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
        // The page is closed before the event, so subscribers run with it gone. m_CurrentPayment
        // stays set for them to read, as it does for a record whose status is "error".
        ClosePayment();
        m_OnPaymentSuccess.Fire(nullptr);
    } else if (tm::IGuiApplication* application = Application()) {
        // The pause counts from the answer, not from the request: with an answer that takes 1 s,
        // requests go out about 4 s apart.
        if (const tm::shared_ptr<tm::ITimerManager> timers = application->GetTimerManager())
            m_PollTimer = timers->AddTimer(
                tm::MakeWeakMemberFunctor(tm::weak_ptr<PaymentPlugin>(this), &PaymentPlugin::StatusPending, m_PaymentId),
                kPollPeriodMs);
    }
}

// Fires no event itself; "OnPaymentSuccess" comes from OnStatusPending, so a skin that calls
// "ClosePayment" directly hears neither event.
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

// Payment id, status and record are left in place, so they can still be read after the payment
// ended.
void PaymentPlugin::EndPayment() {
    m_StatusRequest = nullptr;
    m_PollTimer = nullptr;
    m_WaitingId = tm::CStringA();
    WebPaymentClose();
}

}  // namespace mirel::zemo
