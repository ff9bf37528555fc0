#pragma once
// zemo::PaymentPlugin: purchases paid on the operator's web page. "WebPayment"
// opens the page in a zemo::WebPayment menu; "PaymentStatusPending" asks the
// back end ("PaymentStatusRequest" template) for the payment's status every
// 3 s until it is final, then closes the page and fires "OnPaymentSuccess" or
// "OnPaymentError"; a page the browser could not open ends the watch with
// "OnPaymentError":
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
    void WebPayment(const tm::CStringA& url);
    // The browser could not open the payment page: the payment is not watched
    // (request, repeat and record dropped) and "OnPaymentError" fires; the
    // page stays, saying so, until Back.
    void OnPageFailed();
    // Close the payment page when it is on top.
    void WebPaymentClose();
    // The page's Back no longer runs its scene's back action.
    void WebPaymentResetOnBack();
    // Starts watching the payment: ids are [A-Za-z0-9._-]+, anything else ends
    // in ClosePaymentWithError. Without the template only the previous request
    // and repeat are dropped.
    void StatusPending(const tm::CStringA& paymentId);
    // The status answer: "success" and "error" (also a record without
    // "status") end the payment, anything else repeats the request.
    void OnStatusPending(tm::shared_ptr<tm::SceneDataProvider> answer);
    void ClosePayment();
    void ClosePaymentWithError();

    const tm::CStringA& GetPaymentId() const noexcept { return m_PaymentId; }
    const tm::CStringA& GetStatus() const noexcept { return m_Status; }
    bool IsPolling() const noexcept { return bool(m_PollTimer); }

private:
    tm::IGuiApplication* Application() const;
    // The top menu when it is a payment page.
    tm::shared_ptr<tm::Menu> TopPayment() const;
    // Drops the pending request and the repeat, then closes the payment page.
    void EndPayment();
    void OnStatusFailed(tm::shared_ptr<tm::SceneDataProvider>);

    tm::IServiceProvider* m_Application;
    tm::shared_ptr<tm::TripleRequestHandle> m_StatusRequest;
    tm::shared_ptr<tm::CyclicTimer> m_PollTimer;
    tm::CStringA m_PaymentId;
    tm::CStringA m_Status;
    tm::shared_ptr<tm::SceneDataProvider> m_CurrentPayment;
    tm::EventsHolder m_OnPaymentError;
    tm::EventsHolder m_OnPaymentSuccess;
};
TM_TYPE_NAME("class zemo::PaymentPlugin", PaymentPlugin)

}  // namespace mirel::zemo
