// The back-end resources orb::HaldenService calls by fixed code.
#include <utility>

#include "Periphery/DeviceInfo.h"
#include "Protocols/Halden/HaldenService.h"

namespace mirel::orb {

namespace {

// A POST set whose body is formed from the arguments.
tm::shared_ptr<tm::NetworkOptions> PostWithoutBody(const tm::shared_ptr<tm::NetworkOptions>& post) {
    if (!post) return nullptr;
    tm::shared_ptr<tm::NetworkOptions> options = post->Clone();
    options->Remove(tm::OptBody);
    return options;
}

}  // namespace

tm::shared_ptr<HaldenRequestHandle> HaldenService::RegisterDevice(JsonAnswerFunction success, ErrorFunction failure) {
    tm::RequestArguments arguments;
    arguments[tm::CStringA("device_id")] = {tm::GetMacAddress()};
    arguments[tm::CStringA("push_token")] = {tm::GetDeviceId()};
    arguments[tm::CStringA("remote_supported")] = {tm::CStringA("true")};
    arguments[tm::CStringA("type")] = {tm::CStringA("stb")};
    arguments[tm::CStringA("model")] = {tm::GetModelName()};
    arguments[tm::CStringA("os_name")] = {tm::GetOSName()};
    arguments[tm::CStringA("os_version")] = {tm::GetOSVersion()};
    arguments[tm::CStringA("market")] = {tm::CStringA("orbtv")};
    return SetCommonRequestArgumentsWithToken("v1/devices", arguments, PostWithoutBody(m_PostOptions),
                                              std::move(success), std::move(failure), false, "");
}

}  // namespace mirel::orb
