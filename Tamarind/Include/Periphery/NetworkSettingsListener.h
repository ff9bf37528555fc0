#pragma once
// tm::network::ISettingsListener: told when the network connection changes.
// Whoever watches the connection registers listeners and calls them:
//
//     if (tm::network::ISettingsListener* listener = service->GetNetworkListener())
//         listener->OnConnectionChanged(type, tm::network::kConnected);
//
// Called on the main thread.

#include <cstdint>

namespace mirel::tm::network {

// The state of a working connection, whatever its type.
constexpr int32_t kConnected = 4;

class ISettingsListener {
public:
    virtual ~ISettingsListener() = default;
    // `connectionType`: 16 wired, other values wireless; `state`: kConnected or another state.
    virtual void OnConnectionChanged(int32_t connectionType, int32_t state) = 0;
};

}  // namespace mirel::tm::network
