#pragma once
// orb::HaldenSettings: the back-end client's own settings: the servers, the
// OAuth client it is, the signed-in user and the tokens, and what it learnt at
// run time. The service keeps one record and stores it as the settings file
// (root "Settings", the members as attributes, then the ClientConfig elements):
//
//     <Settings ConnectionServer="https://..." ClientId="..." Pwd="<hex>" AccessToken="<hex>">
//       <ClientConfig>stb</ClientConfig>
//     </Settings>
//
// Pwd, AccessToken and RefreshToken are stored encrypted for the current user.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class ISerializator;
}  // namespace mirel::tm

namespace mirel::orb {

class HaldenSettings : public tm::Referenced {
public:
    // Every member at its default; the connection server is the build's.
    HaldenSettings();
    ~HaldenSettings() override;

    // The stored members, each an attribute left out when empty, then the
    // ClientConfig elements. The run-time members are never stored.
    void Serialize(tm::ISerializator& serializator);

    // -1 not yet known, 0 no, 1 yes. A change empties AccessToken and RefreshToken.
    void SetMulticastSupported(int32_t value);
    int32_t GetMulticastSupported() const noexcept { return m_MulticastSupported; }
    // On a multicast-capable network (multicast supported 1 or more) the IPTV
    // client credentials apply, otherwise the plain ones.
    bool IsMulticastNetwork() const noexcept { return m_MulticastSupported >= 1; }
    const tm::CStringA& GetClientId() const noexcept { return IsMulticastNetwork() ? IptvClientId : ClientId; }
    const tm::CStringA& GetClientSecret() const noexcept {
        return IsMulticastNetwork() ? IptvClientSecret : ClientSecret;
    }

    // Stored.
    tm::CStringA ConnectionServer;     // base of every REST request, no trailing '/'
    tm::CStringA MulticastAuthServer;  // base of "oauth/" requests on multicast networks
    tm::CStringA ClientId;
    tm::CStringA ClientSecret;
    tm::CStringA IptvClientId;
    tm::CStringA IptvClientSecret;
    tm::CStringA Locale;
    tm::CStringA Username;
    tm::CStringA Pwd;  // protected
    tm::CStringA CurrentUser;
    tm::CStringA AccessToken;  // protected
    // Run time only: the access token the last refresh replaced.
    tm::CStringA PreviousAccessToken;
    tm::CStringA RefreshToken;  // protected
    tm::CStringA RegionUid;
    // Run time only.
    tm::CStringA ClientAddress;
    int32_t LoggedIn = 0;  // 1 once a sign-in succeeded
    // Stored: ids of the client configurations to load.
    std::vector<tm::CStringA> ClientConfig;

private:
    int32_t m_MulticastSupported = -1;
};

}  // namespace mirel::orb
