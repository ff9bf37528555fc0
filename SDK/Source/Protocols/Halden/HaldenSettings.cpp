/*
 * Keeps the connection address, client credentials, locale, account data and tokens of the
 * service, and describes them to a serializer under fixed names. The constructor fills in defaults
 * for the server, both client pairs and the locale, while the account data and tokens start
 * without a value from it. Changing the multicast mode drops the tokens, so the next session has
 * to obtain new ones for the client then in use.
 */
#include "Protocols/Halden/HaldenSettings.h"

#include "Serialization/Serializator.h"
#include "Serialization/StdContainers.h"

// The operator's API server; the build chooses it (MIREL_CONNECTION_SERVER).
#ifndef MIREL_CONNECTION_SERVER
#define MIREL_CONNECTION_SERVER "https://api.operator.example"
#endif

namespace mirel::orb {

HaldenSettings::HaldenSettings()
    : ConnectionServer(MIREL_CONNECTION_SERVER),
      ClientId("7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93"),
      ClientSecret("a4c7e1f0-9b3d-4e62-a7f1-5c08d9b2e364"),
      IptvClientId("0e9f2a7c-b41d-4c38-8e5a-f73b61d0c2a8"),
      IptvClientSecret("c3b60a8e-d7f2-4b19-b4c6-2e91a7f05d3b"),
      Locale("en") {}

HaldenSettings::~HaldenSettings() = default;

void HaldenSettings::Serialize(tm::ISerializator& s) {
    using tm::MakeMember;
    constexpr uint32_t kText = tm::MemberFlags::Attribute | tm::MemberFlags::SkipEmpty;
    // Pwd and the two tokens use this set, which adds Protected to the flags of the plain text
    // members.
    constexpr uint32_t kSecret = kText | tm::MemberFlags::Protected;
    s.Process(MakeMember("ConnectionServer", ConnectionServer, kText));
    s.Process(MakeMember("MulticastAuthServer", MulticastAuthServer, kText));
    s.Process(MakeMember("ClientId", ClientId, kText));
    s.Process(MakeMember("ClientSecret", ClientSecret, kText));
    s.Process(MakeMember("IptvClientId", IptvClientId, kText));
    s.Process(MakeMember("IptvClientSecret", IptvClientSecret, kText));
    s.Process(MakeMember("Locale", Locale, kText));
    s.Process(MakeMember("Username", Username, kText));
    s.Process(MakeMember("CurrentUser", CurrentUser, kText));
    s.Process(MakeMember("Pwd", Pwd, kSecret));
    s.Process(MakeMember("AccessToken", AccessToken, kSecret));
    s.Process(MakeMember("RefreshToken", RefreshToken, kSecret));
    s.Process(MakeMember("RegionUid", RegionUid, kText));
    tm::ISerializator::StdContainer<std::vector<tm::CStringA>> configs(ClientConfig);
    s.ProcessArray(tm::MakeDescriptor(tm::TDesC8(), 0, "ClientConfig"), configs);
}

// Setting the value already held keeps the tokens, so repeated calls are harmless to a session. A
// change, say from 0 to 1, empties both tokens but leaves Username and Pwd in place.
void HaldenSettings::SetMulticastSupported(int32_t value) {
    if (value == m_MulticastSupported) return;
    m_MulticastSupported = value;
    // Tokens of one client are no use to the other.
    AccessToken.Empty();
    RefreshToken.Empty();
}

}  // namespace mirel::orb
