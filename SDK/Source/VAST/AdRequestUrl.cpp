/*
 * Builds the address of an ad request by filling a URI template with fixed values, device details,
 * the placement and the caller's own parameters, then expanding it.
 */
#include "VAST/AdRequestUrl.h"

#include "Protocols/UriTemplate.h"

namespace mirel::tm {

CStringA FormAdRequestUrl(const TDesC8& urlTemplate, const AdRequestInfo& info, const TDesC8& placement,
                          const std::map<CStringA, CStringA>& parameters) {
    orb::UriTemplate uri(urlTemplate);
    uri.SetVariable("version", "1.0");
    uri.SetVariable("did", info.deviceId);
    uri.SetVariable("ad_space", info.adSpace);
    uri.SetVariable("placement", placement);
    uri.SetVariable("mime_types", "video/mp4");
    uri.SetVariable("width", IntToStringA(info.screenWidth));
    uri.SetVariable("height", IntToStringA(info.screenHeight));
    uri.SetVariable("storefront", info.storefront);
    uri.SetVariable("username", info.userName);
    uri.SetVariable("platform", "stb");
    uri.SetVariable("app_version", info.appVersion);
    // Left unset rather than set to an empty text: URI templates distinguish the two, and
    // {?features} with an empty value would still expand to "?features=".
    if (!info.features.IsEmpty()) uri.SetVariable("features", info.features);
    for (const auto& [key, value] : parameters) uri.SetVariable(key, value);
    return uri.Expand();
}

}  // namespace mirel::tm
