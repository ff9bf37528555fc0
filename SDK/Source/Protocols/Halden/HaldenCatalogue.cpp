// The back-end resources orb::HaldenService calls by fixed code.
#include "Periphery/DeviceInfo.h"
#include "Protocols/Halden/HaldenService.h"

#include <utility>

namespace mirel::orb {

namespace {

// A POST set whose body is formed from the arguments.
tm::shared_ptr<tm::NetworkOptions> PostWithoutBody(const tm::shared_ptr<tm::NetworkOptions>& post) {
    // A null set is passed on as null; without this test Clone would be called through an empty
    // pointer.
    if (!post) return nullptr;
    // The body is removed from a clone, since `post` is the service's shared m_PostOptions and a
    // change to it would reach the other requests that use it.
    tm::shared_ptr<tm::NetworkOptions> options = post->Clone();
    options->Remove(tm::OptBody);
    return options;
}

// Assigns by name, so a second value under the same name replaces the first. The longer
// RequestChannels relies on this to put its own page, expansion and sort over what its caller
// passed in.
void SetArgument(tm::RequestArguments& arguments, const char* name, tm::CStringA value) {
    arguments[tm::CStringA(name)] = {std::move(value)};
}

// "page[offset]" and "page[limit]": 100 items from `offset`.
void SetPage(tm::RequestArguments& arguments, int32_t offset) {
    // The offset counts items and not pages: for the third full page a caller passes 200 and asks
    // for items 200 to 299.
    SetArgument(arguments, "page[offset]", tm::IntToStringA(offset));
    SetArgument(arguments, "page[limit]", "100");
}

// `prefix` followed by the escaped parts, joined by "/": ids and kinds come
// from answers and skins, and must not reach another resource.
tm::CStringA PathOf(const char* prefix, const tm::TDesC8& first, const tm::TDesC8* second = nullptr) {
    // Nothing is put between the prefix and the first part, so the prefix must end in its own
    // slash: "v1/favorites/" with "channels" and "42" gives "v1/favorites/channels/42". The prefix
    // and the joining slash are the only text added without escaping.
    tm::CStringA path(prefix);
    tm::AppendEscaped(path, first);
    // A null second part ends the path after the first, with no trailing slash.
    if (second) {
        path += "/";
        tm::AppendEscaped(path, *second);
    }
    return path;
}

}  // namespace

// Sets no page arguments, unlike the channel, blackout and favourite lists, so a caller has no
// offset to continue from.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestNetworks(JsonAnswerFunction success, ErrorFunction failure) {
    tm::RequestArguments arguments;
    return SetCommonRequestArgumentsWithToken("v1/networks.json", arguments, m_GetOptions, std::move(success),
                                              std::move(failure), false, "");
}

// The name travels as a request argument and not as part of the path, so it does not go through
// PathOf.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestCreateUser(const tm::TDesC8& name,
                                                                     JsonAnswerFunction success,
                                                                     ErrorFunction failure) {
    tm::RequestArguments arguments;
    SetArgument(arguments, "name", tm::CStringA(name));
    return SetCommonRequestArgumentsWithToken("v1/account/users.json", arguments, PostWithoutBody(m_PostOptions),
                                              std::move(success), std::move(failure), true, "");
}

// One call asks for at most 100 blackouts; a caller that wants more has to call again with a
// higher offset.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestBlackouts(int32_t offset, JsonAnswerFunction success,
                                                                    ErrorFunction failure) {
    tm::RequestArguments arguments;
    SetPage(arguments, offset);
    // Asks for the channel object inside each blackout. HaldenChannel::ApplyBlackouts reads
    // "channel:id" and skips an entry whose id matches none of its channels.
    SetArgument(arguments, "expand[blackout]", "channel");
    return SetCommonRequestArgumentsWithToken("v1/blackouts.json", arguments, m_GetOptions, std::move(success),
                                              std::move(failure), true, "");
}

tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestLinkDevice(JsonAnswerFunction success,
                                                                     ErrorFunction failure) {
    tm::RequestArguments arguments;
    SetArgument(arguments, "name", "stb");
    // The token is read at the moment of the call, so m_DeviceToken must be filled before; this
    // method neither fetches nor checks it.
    SetArgument(arguments, "device_token", m_DeviceToken);
    // The leading '/' is the back end's path as it knows it: the address gets two slashes.
    return SetCommonRequestArgumentsWithToken("/v1/user/devices", arguments, PostWithoutBody(m_PostOptions),
                                              std::move(success), std::move(failure), true, "");
}

tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestClientConfig(const tm::TDesC8& id,
                                                                       JsonAnswerFunction success,
                                                                       ErrorFunction failure) {
    tm::RequestArguments arguments;
    return SetCommonRequestArgumentsWithToken(PathOf("v1/client_configs/", id), arguments, m_GetOptions,
                                              std::move(success), std::move(failure), false, "");
}

// The short form for a plain list: it starts from an empty argument set and leaves the rest to the
// other overload.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestChannels(const tm::TDesC8& sort, int32_t offset,
                                                                   JsonAnswerFunction success,
                                                                   ErrorFunction failure) {
    tm::RequestArguments arguments;
    return RequestChannels(arguments, sort, offset, std::move(success), std::move(failure));
}

// `arguments` is changed in place. Page, expansion and sort are overwritten, while other entries,
// such as a filter, go out as the caller set them. A caller can therefore use the same set again
// for the next page and change just the offset.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestChannels(tm::RequestArguments& arguments,
                                                                   const tm::TDesC8& sort, int32_t offset,
                                                                   JsonAnswerFunction success,
                                                                   ErrorFunction failure) {
    SetPage(arguments, offset);
    // HaldenChannel::Create reads images, language, both previews, live_stream,
    // catchup_availability and certification_ratings from the items, so a name dropped here can
    // leave the matching channel fields unfilled.
    SetArgument(arguments, "expand[channel]",
                "images,genres,live_preview,iptv_live_preview,language,catchup_availability,live_stream,ratings,"
                "certification_ratings");
    // The order has to be the same for all pages of one list, as offsets count positions in it;
    // HaldenChannelsLoader passes "relevance" each time.
    SetArgument(arguments, "sort", tm::CStringA(sort));
    return SetCommonRequestArgumentsWithToken("v1/channels.json", arguments, m_GetOptions, std::move(success),
                                              std::move(failure), true, "");
}

// The device's values are read anew at each call, so a changed system version goes out with the
// next registration. Flags are sent as text, as in "true", because argument values are strings.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RegisterDevice(JsonAnswerFunction success, ErrorFunction failure) {
    tm::RequestArguments arguments;
    SetArgument(arguments, "device_id", tm::GetMacAddress());
    SetArgument(arguments, "push_token", tm::GetDeviceId());
    SetArgument(arguments, "remote_supported", "true");
    SetArgument(arguments, "type", "stb");
    SetArgument(arguments, "model", tm::GetModelName());
    SetArgument(arguments, "os_name", tm::GetOSName());
    SetArgument(arguments, "os_version", tm::GetOSVersion());
    SetArgument(arguments, "market", "orbtv");
    return SetCommonRequestArgumentsWithToken("v1/devices", arguments, PostWithoutBody(m_PostOptions),
                                              std::move(success), std::move(failure), false, "");
}

// The kind is a path segment and the page goes in the arguments, so lists of different kinds are
// walked separately, each with its own offset.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestFavorites(const tm::TDesC8& kind, int32_t offset,
                                                                    JsonAnswerFunction success,
                                                                    ErrorFunction failure) {
    tm::RequestArguments arguments;
    SetPage(arguments, offset);
    SetArgument(arguments, "expand[favorite]", "resource");
    return SetCommonRequestArgumentsWithToken(PathOf("v1/favorites/", kind), arguments, m_GetOptions,
                                              std::move(success), std::move(failure), true, "");
}

// Kind and id are both in the path and the argument set stays empty. RemoveFavorite uses the same
// path, so the options set alone tells adding from removing.
tm::shared_ptr<HaldenRequestHandle> HaldenService::AddFavorite(const tm::TDesC8& kind, const tm::TDesC8& id,
                                                               JsonAnswerFunction success, ErrorFunction failure) {
    tm::RequestArguments arguments;
    return SetCommonRequestArgumentsWithToken(PathOf("v1/favorites/", kind, &id), arguments,
                                              PostWithoutBody(m_PostOptions), std::move(success), std::move(failure),
                                              true, "");
}

// m_DeleteOptions is passed as it is, without a clone, because nothing is taken out of it here.
tm::shared_ptr<HaldenRequestHandle> HaldenService::RemoveFavorite(const tm::TDesC8& kind, const tm::TDesC8& id,
                                                                  JsonAnswerFunction success, ErrorFunction failure) {
    tm::RequestArguments arguments;
    return SetCommonRequestArgumentsWithToken(PathOf("v1/favorites/", kind, &id), arguments, m_DeleteOptions,
                                              std::move(success), std::move(failure), true, "");
}

}  // namespace mirel::orb
