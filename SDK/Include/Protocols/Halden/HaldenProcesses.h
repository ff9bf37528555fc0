#pragma once
// Back-end processes: work against the back end that the skin starts by name
// and watches. A process is a request provider: the first subscription to its
// unnamed event starts it, and it fires that event with itself when done, or
// "Failed" with an error provider ("Error", "ErrorMessage", "Code"), once.
// Made fresh by the registry for each "protocol:<name>" lookup:
//
//     auto process = orb::HaldenService::CreateProcess(service, "NetworkStatusProcess");
//     m_Pending = tm::TripleRequestHandle::Create(process, onDone, onFailed);
//     // releasing m_Pending (the last holder) cancels the running request
//
// Also here: the sign-in process, which a functor starts, and the network
// listener, which re-runs the network status when the connection returns.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/Future.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/NetworkSettingsListener.h"

#include <cstdint>

namespace mirel::tm::data_provider {
class JsonProvider;
}  // namespace mirel::tm::data_provider

namespace mirel::orb {

class HaldenService;

// Splits a process text at its first ':' outside a leading
// bracket group into the name and its argument; false when there is
// no such ':'.
bool SplitProcessName(const tm::TDesC8& text, tm::TDesC8& name, tm::TDesC8& argument);

// The text without one pair of parentheses around all of it: "(a:b)" gives
// "a:b"; "(a):(b)" stays whole, since its first group closes before the end.
tm::TDesC8 UnwrapName(const tm::TDesC8& text) noexcept;

// "ErrorReason, error: <error>, code: <code>", as log lines append a reason.
tm::CStringA ErrorReasonText(const tm::ErrorReason& reason);
// "Error" and "Code" of a failure provider; a missing value stays empty or 0.
tm::ErrorReason ErrorReasonOf(const tm::shared_ptr<tm::SceneDataProvider>& provider);

// What the processes share: the service, held weakly, and the handle of what
// is pending. Losing its subscribers does not stop a process; releasing its
// last reference does, and releasing the handle cancels the request.
class HaldenProcess : public tm::MixRequestProvider<tm::SceneDataProvider> {
public:
    explicit HaldenProcess(tm::weak_ptr<HaldenService> service);
    // A copy (made through the type record) drops its share of the pending
    // handle when its last subscriber leaves.
    HaldenProcess(const HaldenProcess& other) = default;
    ~HaldenProcess() override;

    // Releases the pending handle.
    void CancelRequest() override;

    const tm::weak_ptr<HaldenService>& GetService() const noexcept { return m_Service; }

protected:
    // The unnamed event with the process itself.
    void FireSucceeded();
    // "Failed" with an error provider over `error`.
    void FireFailedWith(const tm::ErrorReason& error);

    tm::weak_ptr<HaldenService> m_Service;
    tm::shared_ptr<tm::Referenced> m_Pending;
};

// Asks the back end what network the device is on, and keeps the multicast
// flag, the region and the address in the settings (without saving them).
class NetworkStatusProcess : public HaldenProcess {
public:
    explicit NetworkStatusProcess(tm::weak_ptr<HaldenService> service = nullptr);
    ~NetworkStatusProcess() override;

    tm::TDesC8 GetClassName() const override { return "NetworkStatusProcess"; }
    const tm::TypeDesc* GetType() const override;
    using MixRequestProvider::GetType;

    // Sends "v1/networks.json".
    void StartRequest() override;
    void OnNetworkStatusLoaded(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnNetworkStatusFailed(tm::ErrorReason error);
};
TM_TYPE_NAME("class orb::NetworkStatusProcess", NetworkStatusProcess)

// Registers the device and keeps the device token the back end gives.
class RegisterDeviceProcess : public HaldenProcess {
public:
    explicit RegisterDeviceProcess(tm::weak_ptr<HaldenService> service = nullptr);
    ~RegisterDeviceProcess() override;

    tm::TDesC8 GetClassName() const override { return "RegisterDeviceProcess"; }
    const tm::TypeDesc* GetType() const override;
    using MixRequestProvider::GetType;

    // Sends the device registration.
    void StartRequest() override;
    void OnRegistered(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnFail(tm::ErrorReason error);
};
TM_TYPE_NAME("class orb::RegisterDeviceProcess", RegisterDeviceProcess)

// Lets a menu run the connecting chain: functor "Start" starts it (again),
// event "" fires with the process when it connected, "OnError" with an error
// provider when it failed, and "OnNoAnswer", once a start, with an error
// provider when a back-end try went unanswered while the chain runs (its
// request asks again). Subscribing starts nothing.
class HaldenLoginProcess : public tm::SceneDataProvider {
public:
    explicit HaldenLoginProcess(tm::weak_ptr<HaldenService> service = nullptr);
    HaldenLoginProcess(const HaldenLoginProcess& other) = default;
    ~HaldenLoginProcess() override;

    tm::TDesC8 GetClassName() const override { return "HaldenLoginProcess"; }
    const tm::TypeDesc* GetType() const override;
    using SceneDataProvider::GetType;

    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;

    // Starts the connecting chain in place of a running one.
    void Start();
    void OnTVServiceConnected();
    void OnError(tm::ErrorReason error);
    // The service's no-answer event while the chain runs: the first fires "OnNoAnswer".
    void OnNoAnswer(tm::shared_ptr<tm::SceneDataProvider> reason);

private:
    tm::weak_ptr<HaldenService> m_Service;
    tm::shared_ptr<tm::Referenced> m_Pending;
    // Held while the chain runs and has not told its first unanswered try.
    tm::shared_ptr<tm::Future> m_NoAnswerWatch;
    tm::EventsHolder m_Connected;
    tm::EventsHolder m_Failed;
    tm::EventsHolder m_NoAnswer;
};
TM_TYPE_NAME("class orb::HaldenLoginProcess", HaldenLoginProcess)

// The service's network listener: when the connection comes back it forgets
// the region and runs one network-status process, dropping one still running.
class HaldenNetworkListener : public tm::WeakReferenced, public tm::network::ISettingsListener {
public:
    explicit HaldenNetworkListener(tm::weak_ptr<HaldenService> service);
    ~HaldenNetworkListener() override;

    // Main thread. Only tm::network::kConnected counts, whatever the type.
    void OnConnectionChanged(int32_t connectionType, int32_t state) override;
    // The process ended, either way; it has updated the settings itself.
    void OnNetworkStatus(tm::shared_ptr<tm::SceneDataProvider> result);

private:
    tm::weak_ptr<HaldenService> m_Service;
    tm::shared_ptr<tm::TripleRequestHandle> m_Subscription;
};

}  // namespace mirel::orb
