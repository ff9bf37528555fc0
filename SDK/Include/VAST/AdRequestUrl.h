#pragma once
// The address of one ad request: the ad server's URI template expanded with
// the device, user, screen, placement and media values and the creator's
// extra parameters.
//
//     tm::AdRequestInfo info;
//     info.deviceId = tm::GetMacAddress();
//     tm::CStringA url = tm::FormAdRequestUrl(urlTemplate, info, "pre", parameters);

#include "Core/String.h"

#include <cstdint>
#include <map>

namespace mirel::tm {

// The request values the ad player's creator hands over.
struct AdRequestInfo {
    CStringA adLanguage;
    CStringA deviceId;
    CStringA appVersion;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    CStringA adSpace;
    CStringA storefront;
    CStringA features;
    CStringA userName;
};

// Sets, in this order, "version" "1.0", "did", "ad_space", "placement",
// "mime_types" "video/mp4", "width", "height" (signed decimal), "storefront",
// "username", "platform" "stb", "app_version", "features" (only when not
// empty), then the extra parameters in key order (the first value of a name
// stays, so an extra parameter never overrides a fixed one), and expands.
CStringA FormAdRequestUrl(const TDesC8& urlTemplate, const AdRequestInfo& info, const TDesC8& placement,
                          const std::map<CStringA, CStringA>& parameters);

}  // namespace mirel::tm
