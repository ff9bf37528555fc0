#pragma once
// zemo::PaymentPlugin: purchases paid on the operator's web page. "WebPayment"
// opens the page in a zemo::WebPayment menu; "PaymentStatusPending" asks the
// back end ("PaymentStatusRequest" template) for the payment's status every
// 3 s until it is final, then closes the page and fires "OnPaymentSuccess" or
// "OnPaymentError". While the page opens the watch waits: it starts once the
// browser has the page, and a page the browser could not open ends it with
// "OnPaymentError", however early a status came:
//
//     <Call Functor="WebPayment:https://pay.example/checkout/7"/>
//     <Call Functor="PaymentStatusPending:7"/>
//     <Event Name="OnPaymentSuccess"/>        "CurrentPaymentProvider": the last record
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/Plugin.h"

#include <cstdint>

namespace mirel::tm {
class CyclicTimer;
class IGuiApplication;
class Menu;
}  // namespace mirel::tm

namespace mirel::zemo {

class PaymentPlugin final : public tm::ITmPlugin {
public:
    // Milliseconds between two status requests of a pending payment.
    static constexpr uint32_t kPollPeriodMs = 3000;

    // `application` answers tm::IGuiApplication, its data source and the
    // timer service, and outlives the plug-in.
    explicit PaymentPlugin(tm::IServiceProvider* application);
    ~PaymentPlugin() override;

    using tm::ITmPlugin::GetWeakSelfHolder;

    tm::TDesC8 GetName() override { return "PaymentPlugin"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }

    // "CurrentPaymentProvider": the record of the last status answer (null before one).
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // Whole names "WebPaymentClose", "WebPaymentResetOnBack", "ClosePayment",
    // "ClosePaymentWithError"; "WebPayment:<address>", "PaymentStatusPending:<id>".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "OnPaymentError", "OnPaymentSuccess".
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetItem;

    // Opens the page unless a payment page is on top; http and https only.
    // A watch already running waits for the page (its request and repeat dropped).
    void WebPayment(const tm::CStringA& url);
    // The browser's word on the page that WebPayment opened as `page`; words
    // on an earlier page are not taken. Opened: a waiting watch starts.
    void OnPageOpened(uint32_t page);
    // Failed: the payment is not watched (request, repeat and record dropped)
    // and "OnPaymentError" fires; the page stays, saying so, until Back.
    void OnPageFailed(uint32_t page);
    // Close the payment page when it is on top.
    void WebPaymentClose();
    // The page's Back no longer runs its scene's back action.
    void WebPaymentResetOnBack();
    // Starts watching the payment: ids are [A-Za-z0-9._-]+, anything else ends
    // in ClosePaymentWithError. Without the template only the previous request
    // and repeat are dropped. While the payment page opens the watch waits for
    // it; after the page failed the payment ends with "OnPaymentError" at once.
    void StatusPending(const tm::CStringA& paymentId);
    // The status answer: "success" and "error" (also a record without
    // "status") end the payment, anything else repeats the request.
    void OnStatusPending(tm::shared_ptr<tm::SceneDataProvider> answer);
    void ClosePayment();
    void ClosePaymentWithError();

    const tm::CStringA& GetPaymentId() const noexcept { return m_PaymentId; }
    const tm::CStringA& GetStatus() const noexcept { return m_Status; }
    bool IsPolling() const noexcept { return bool(m_PollTimer); }
    // A watch waits for the payment page to open.
    bool IsWaitingForPage() const noexcept { return !m_WaitingId.IsEmpty(); }

private:
    // What the browser said of the last payment page: kOpen also before any page.
    enum class PageState { kOpen, kOpening, kFailed };

    tm::IGuiApplication* Application() const;
    // The top menu when it is a payment page.
    tm::shared_ptr<tm::Menu> TopPayment() const;
    // Drops the pending request and the repeat, then closes the payment page.
    void EndPayment();
    void OnStatusFailed(tm::shared_ptr<tm::SceneDataProvider>);
    // Sends the status request of `paymentId`, which becomes the payment id.
    void RequestStatus(const tm::CStringA& paymentId);
    // The payment's page never opened: its watch ends with "OnPaymentError".
    void PageNotOpened();

    tm::IServiceProvider* m_Application;
    tm::shared_ptr<tm::TripleRequestHandle> m_StatusRequest;
    tm::shared_ptr<tm::CyclicTimer> m_PollTimer;
    tm::CStringA m_PaymentId;
    tm::CStringA m_Status;
    tm::shared_ptr<tm::SceneDataProvider> m_CurrentPayment;
    PageState m_PageState = PageState::kOpen;
    uint32_t m_Page = 0;       // counts the pages opened
    tm::CStringA m_WaitingId;  // the payment whose watch waits for its page
    tm::EventsHolder m_OnPaymentError;
    tm::EventsHolder m_OnPaymentSuccess;
};
TM_TYPE_NAME("class zemo::PaymentPlugin", PaymentPlugin)

}  // namespace mirel::zemo
