#pragma once
// orb::HaldenConnectingRequest: the connecting chain that orb::ITVService::Connect
// runs: network status, sign-in (automatic on the operator's network, stored
// tokens or the stored password), then side by side the device registration
// and link, the blackouts, the profiles, the channels and the favourites. It
// calls its success functor once everything has loaded, its failure function
// on a fatal failure, or neither when the sign-in screen must be shown.
//
//     m_Chain = service->Connect(onConnected, onFailed);
//     // releasing m_Chain (the last holder) cancels every pending step, silently
//
// Main thread only: every callback comes from a request completion or a
// process event of the main loop.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Periphery/NetworkRequest.h"

#include <cstdint>
#include <optional>

namespace mirel::tm {
class SceneDataProvider;
class TripleRequestHandle;
namespace data_provider {
class JsonProvider;
}  // namespace data_provider
}  // namespace mirel::tm

namespace mirel::orb {

class HaldenChannelsLoader;
class HaldenLoadFavoritesProcess;
class HaldenService;
class Profiles;
class RefreshBlackoutsProcess;

class HaldenConnectingRequest : public tm::WeakReferenced {
public:
    using FailureFunction = tm::Function<void, tm::ErrorReason>;

    HaldenConnectingRequest(tm::weak_ptr<HaldenService> service, tm::Functor success, FailureFunction failure);
    ~HaldenConnectingRequest() override;
    HaldenConnectingRequest(const HaldenConnectingRequest&) = delete;
    HaldenConnectingRequest& operator=(const HaldenConnectingRequest&) = delete;

    // Step 1: the network status. The chain takes the service's sign-in
    // password, if one waits: its password grant uses it in place of the
    // stored one, which it replaces only once granted.
    void Start();

    void OnMulticastLoaded(tm::shared_ptr<tm::SceneDataProvider> status);
    void OnNetworkStatusFailed(tm::shared_ptr<tm::SceneDataProvider> error);
    void OnAuth(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnAutoAuthFail(tm::ErrorReason error);
    void LoadingStep2();
    void OnProfilesRefreshed(tm::shared_ptr<tm::SceneDataProvider> result);
    void OnFailDataProvider(tm::shared_ptr<tm::SceneDataProvider> error);
    void ContentCacheLoading();
    void RequestChannels();
    void OnChannelsLoaded(tm::shared_ptr<HaldenChannelsLoader> loader);
    void FavoritesLoaded();
    void OnSuccessRegisterDevice(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnDeviceLinked(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnFailedDeviceLinked(tm::ErrorReason error);
    void OnBlackoutsLoaded(tm::shared_ptr<tm::SceneDataProvider> result);
    void OnFail(tm::ErrorReason error);
    // Releases every handle and process; callbacks, weak pointers and the flag stay.
    void ReleaseAll();

    // Whether the channel and favourites loads were started.
    bool IsContentLoading() const noexcept { return m_ContentLoading != 0; }

private:
    // Success once every loading branch has reported.
    void EndTest();
    // A step's success callback threw: the chain fails instead of waiting.
    void FailOnParse(const char* step);

    tm::weak_ptr<HaldenService> m_Service;
    tm::Functor m_Success;
    FailureFunction m_Failure;
    tm::shared_ptr<tm::Referenced> m_SignIn;
    tm::shared_ptr<HaldenChannelsLoader> m_ChannelsLoader;
    tm::shared_ptr<tm::Referenced> m_Device;
    tm::shared_ptr<tm::TripleRequestHandle> m_NetworkStatus;
    tm::shared_ptr<tm::TripleRequestHandle> m_ProfilesRefresh;
    tm::shared_ptr<tm::TripleRequestHandle> m_BlackoutsSubscription;
    tm::shared_ptr<RefreshBlackoutsProcess> m_Blackouts;
    tm::shared_ptr<HaldenLoadFavoritesProcess> m_Favorites;
    tm::weak_ptr<Profiles> m_Profiles;
    std::optional<tm::CStringA> m_TriedPassword;
    int32_t m_ContentLoading = 0;
    // Branches that may report inside the call that starts them.
    bool m_BlackoutsPending = false;
    bool m_LinkPending = false;
    // The sign-in is the password grant.
    bool m_PasswordGrant = false;
    // Set once either callback ran (or the chain stopped at the sign-in
    // screen): late completions then do nothing.
    bool m_Ended = false;
};
TM_TYPE_NAME("class orb::HaldenConnectingRequest", HaldenConnectingRequest)

}  // namespace mirel::orb
