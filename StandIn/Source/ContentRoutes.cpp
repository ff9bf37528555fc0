// The catalogue routes of the back end: channels, blackouts, favourites,
// profiles, subscriptions, templates' lists, streams, the EPG, the update
// check and the generated media.

#include "Backend.h"
#include "Media.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

namespace mirel::standin {

namespace {

// The kinds that may stand in a favourites address. GetFavorites and RemoveFavorite check them
// through KnownKind, while AddFavorite relies on FavoriteItem, which builds items for channels and
// movies alone. So a "radio_stations" list can be read, but nothing can be added to it.
constexpr const char* kFavoriteKinds[] = {"channels", "movies", "radio_stations"};

bool KnownKind(const std::string& kind) {
    for (const char* known : kFavoriteKinds)
        if (kind == known) return true;
    return false;
}

}  // namespace

// Reads the window of a paged request. On false the reply already holds the 400 answer and the
// caller must return it as it is, which is why the handlers chain this behind Authorize with one
// shared reply.
bool Backend::ReadPage(const HttpCall& call, int& offset, int& limit, HttpReply& reply) {
    // The defaults come first because each parameter is read only when it was sent: a request with
    // neither gets items 0 to 99.
    offset = 0;
    limit = 100;
    // The upper bound of 1 << 30 also keeps the sum offset + limit in Page inside an int:
    // 1073741824 + 1000 is still below 2147483647.
    if (call.Has("page[offset]") && !ReadInt(call.Param("page[offset]"), 0, 1 << 30, offset)) {
        reply = ErrorReply(400, "invalid_parameters", "\"page[offset]\" must be a number from 0");
        return false;
    }
    if (call.Has("page[limit]") && !ReadInt(call.Param("page[limit]"), 1, 1000, limit)) {
        reply = ErrorReply(400, "invalid_parameters", "\"page[limit]\" must be 1 to 1000");
        return false;
    }
    return true;
}

// Builds one page by calling item for just the indexes inside the window, so a long list is not
// copied to answer a short page. The caller passes an offset and limit that ReadPage has checked.
// Faults of the Page scope are applied here, so every paged route that ends in this method can
// show them.
HttpReply Backend::Page(const HttpCall& call, int total, int offset, int limit,
                        const std::function<Json(int)>& item) {
    Fault fault;
    const bool faulted = TakeFault(call.path, FaultScope::Page, fault, m_Acted);
    // A server whose pages do not move on: its first page of five, whatever was asked.
    if (faulted && fault.kind == FaultKind::PageStuck) offset = 0, limit = std::min(limit, 5);
    // The window is cut at total: with 250 items, offset 200 and limit 100 give 50 items, and
    // offset 300 gives an empty array with count 0, not an error.
    Json data = Json::array();
    for (int i = offset; i < total && i < offset + limit; ++i) data.push_back(item(i));
    // Emptied before the pagination is built, so count is 0 as well while total still claims that
    // there are items.
    if (faulted && fault.kind == FaultKind::PageCountZero) data = Json::array();
    Json pagination = {{"offset", offset}, {"count", int(data.size())}};
    // Without this fault the total is the size of the whole list, not of the page, so a client can
    // tell from offset + count whether more is to come.
    if (!faulted || fault.kind != FaultKind::PageNoTotal) pagination["total"] = total;
    return JsonReply({{"data", std::move(data)}, {"meta", {{"pagination", std::move(pagination)}}}});
}

// For lists that are already one Json array. The lambda holds items by reference, which is enough
// because the other overload calls it before it returns; callers may therefore pass a temporary.
HttpReply Backend::Page(const HttpCall& call, const Json& items, int offset, int limit) {
    return Page(call, int(items.size()), offset, limit, [&](int i) { return items[size_t(i)]; });
}

HttpReply Backend::GetChannels(const HttpCall& call, const Captures&) {
    std::string user;
    HttpReply reply;
    int offset, limit;
    // The order decides which error wins: a caller that fails Authorize gets that answer even when
    // its page parameters are wrong too. ReadPage has set offset and limit by the time they are
    // used below.
    if (!Authorize(call, user, reply) || !ReadPage(call, offset, limit, reply)) return reply;
    const std::vector<Json>& channels = m_Data.Channels();
    return Page(call, int(channels.size()), offset, limit, [&](int i) { return channels[size_t(i)]; });
}

HttpReply Backend::GetBlackouts(const HttpCall& call, const Captures&) {
    std::string user;
    HttpReply reply;
    int offset, limit;
    if (!Authorize(call, user, reply) || !ReadPage(call, offset, limit, reply)) return reply;
    // The list is built anew for the current time on each request, so two pages fetched at
    // different moments may come from different lists.
    return Page(call, m_Data.Blackouts(Now()), offset, limit);
}

// Gives the user's own list of ids for one kind, as a reference into m_Favorites, so what
// AddFavorite and RemoveFavorite change in it is kept for later requests. A user seen for the
// first time starts with a copy of the initial favourites.
std::vector<std::string>& Backend::Favorites(const std::string& user, const std::string& kind) {
    auto found = m_Favorites.find(user);
    if (found == m_Favorites.end()) found = m_Favorites.emplace(user, m_Data.InitialFavorites()).first;
    // The [] makes an empty list for a kind that has none yet. Handlers therefore refuse unknown
    // kinds before they call this, or any text in an address would add an entry.
    return found->second[kind];
}

// Looks the id up in the catalogue that belongs to the kind and wraps the whole resource. At most
// one of the two indexes can be 0 or more, since each is searched only for its own kind. Returns a
// Json null when nothing matches, which callers must test for. Channel "101" gets the id
// "channels-101".
Json Backend::FavoriteItem(const std::string& kind, const std::string& id) const {
    const int channel = kind == "channels" ? m_Data.FindChannel(id) : -1;
    const int movie = kind == "movies" ? m_Data.FindMovie(id) : -1;
    if (channel < 0 && movie < 0) return nullptr;
    return {{"object", "favorite"},
            {"id", kind + "-" + id},
            {"resource", channel >= 0 ? m_Data.Channels()[size_t(channel)] : m_Data.Movies()[size_t(movie)]}};
}

HttpReply Backend::GetFavorites(const HttpCall& call, const Captures& captures) {
    std::string user;
    HttpReply reply;
    int offset, limit;
    if (!Authorize(call, user, reply) || !ReadPage(call, offset, limit, reply)) return reply;
    const std::string& kind = captures[0];
    if (!KnownKind(kind)) return ErrorReply(404, "not_found", "No favourites of kind " + kind);
    // The items are gathered before paging so that total counts what can really be shown: ten
    // stored ids of which two no longer resolve give a total of 8, and no page has gaps.
    Json items = Json::array();
    // An item the channel count cut off is left out.
    for (const std::string& id : Favorites(user, kind))
        if (Json item = FavoriteItem(kind, id); !item.is_null()) items.push_back(std::move(item));
    return Page(call, items, offset, limit);
}

HttpReply Backend::AddFavorite(const HttpCall& call, const Captures& captures) {
    std::string user;
    HttpReply reply;
    if (!Authorize(call, user, reply)) return reply;
    const std::string &kind = captures[0], &id = captures[1];
    // Resolving the item first does two jobs: it refuses ids the catalogue lacks, and it refuses
    // kinds other than channels and movies, so Favorites is reached with a usable kind.
    Json item = FavoriteItem(kind, id);
    if (item.is_null()) return ErrorReply(404, "not_found", "No " + kind + " item " + id);
    std::vector<std::string>& ids = Favorites(user, kind);
    // Each id may stand in a list once. RemoveFavorite erases a single match, so a duplicate would
    // leave the item a favourite after its removal.
    if (std::find(ids.begin(), ids.end(), id) != ids.end())
        return ErrorReply(409, "already_favorite", "Already a favourite: " + id);
    // New favourites go to the end, and GetFavorites keeps that order.
    ids.push_back(id);
    return JsonReply({{"data", std::move(item)}}, 201);
}

HttpReply Backend::RemoveFavorite(const HttpCall& call, const Captures& captures) {
    std::string user;
    HttpReply reply;
    if (!Authorize(call, user, reply)) return reply;
    const std::string &kind = captures[0], &id = captures[1];
    // The kind is checked by name here, not through FavoriteItem, so an id that the catalogue no
    // longer holds can still be taken off the list. For the same reason the answer carries the id
    // alone, without a resource.
    if (!KnownKind(kind)) return ErrorReply(404, "not_found", "No favourites of kind " + kind);
    std::vector<std::string>& ids = Favorites(user, kind);
    const auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return ErrorReply(404, "not_found", "Not a favourite: " + id);
    ids.erase(it);
    return JsonReply({{"data", {{"object", "favorite"}, {"id", kind + "-" + id}}}});
}

HttpReply Backend::GetClientConfig(const HttpCall&, const Captures& captures) {
    const Json* config = m_Data.ClientConfig(captures[0]);
    if (!config) return ErrorReply(404, "not_found", "No client configuration " + captures[0]);
    return JsonReply({{"data", *config}});
}

HttpReply Backend::GetUsers(const HttpCall& call, const Captures&) {
    std::string user;
    HttpReply reply;
    if (!Authorize(call, user, reply)) return reply;
    return JsonReply({{"data", m_Users}});
}

HttpReply Backend::PostUser(const HttpCall& call, const Captures&) {
    std::string user;
    HttpReply reply;
    if (!Authorize(call, user, reply)) return reply;
    // The limit counts bytes, not characters: a name in a script with two bytes per letter in
    // UTF-8 may hold 50 letters.
    const std::string& name = call.Param("name");
    if (name.empty() || name.size() > 100)
        return ErrorReply(400, "invalid_parameters", "\"name\" must hold 1 to 100 bytes");
    // The limit covers all the entries of m_Users, whether they were made here or were there
    // before.
    if (m_Users.size() >= 16) return ErrorReply(400, "invalid_parameters", "The account holds 16 profiles already");
    // The counter is raised before use and is not lowered here, so the ids this method hands out
    // differ from one another. From a counter of 3 the next profile becomes "u4" with the username
    // "profile-u4".
    const std::string id = "u" + std::to_string(++m_NextUser);
    Json profile = {{"object", "user"},
                    {"id", id},
                    {"name", name},
                    {"username", "profile-" + id},
                    {"kids", 0},
                    {"allowed_content", "all"},
                    {"metadata", {{"creation_time", std::to_string(Now())}}}};
    // Stored as a copy first, because the next line moves the profile into the answer and leaves
    // it unusable.
    m_Users.push_back(profile);
    return JsonReply({{"data", std::move(profile)}}, 201);
}

HttpReply Backend::GetAvatars(const HttpCall& call, const Captures&) {
    std::string user;
    HttpReply reply;
    if (!Authorize(call, user, reply)) return reply;
    return JsonReply({{"data", m_Data.Avatars()}});
}

HttpReply Backend::GetSubscriptions(const HttpCall& call, const Captures&) {
    std::string user;
    HttpReply reply;
    if (!Authorize(call, user, reply)) return reply;
    return JsonReply({{"data", m_Data.Subscriptions()}});
}

HttpReply Backend::GetProductChannels(const HttpCall& call, const Captures& captures) {
    std::string user;
    HttpReply reply;
    if (!Authorize(call, user, reply)) return reply;
    Json channels;
    // ProductChannels reports an unknown product by returning false, which keeps that case apart
    // from a product whose channel list is empty: the first answers 404, the second an empty
    // array.
    if (!m_Data.ProductChannels(captures[0], channels))
        return ErrorReply(404, "not_found", "No product " + captures[0]);
    return JsonReply({{"data", std::move(channels)}});
}

HttpReply Backend::GetWatchHistory(const HttpCall& call, const Captures&) {
    std::string user;
    HttpReply reply;
    int offset, limit;
    if (!Authorize(call, user, reply) || !ReadPage(call, offset, limit, reply)) return reply;
    return Page(call, m_Data.WatchHistory(Now()), offset, limit);
}

HttpReply Backend::GetQuestions(const HttpCall& call, const Captures&) {
    std::string user;
    HttpReply reply;
    if (!Authorize(call, user, reply)) return reply;
    const std::string& section = call.Param("section");
    const std::string& platform = call.Param("platforms");
    Json out = Json::array();
    // Both filters must let a question through. An empty parameter filters nothing, and a question
    // whose own platform list is empty suits every platform, so it stays in whatever platform was
    // asked for.
    for (const Json& question : m_Data.Questions()) {
        if (!section.empty() && question["section"] != section) continue;
        const Json& platforms = question["platforms"];
        if (!platform.empty() && !platforms.empty() &&
            std::find(platforms.begin(), platforms.end(), platform) == platforms.end())
            continue;
        out.push_back(question);
    }
    return JsonReply({{"data", std::move(out)}});
}

HttpReply Backend::GetMovies(const HttpCall& call, const Captures&) {
    std::string user;
    HttpReply reply;
    int offset, limit;
    if (!Authorize(call, user, reply) || !ReadPage(call, offset, limit, reply)) return reply;
    // The whole list becomes one Json array before the page is cut from it, unlike in GetChannels,
    // which reads only the items of the page.
    return Page(call, Json(m_Data.Movies()), offset, limit);
}

// Answers where a channel or film can be played. The checks run from the item to the device: an
// unknown item gives 404 whatever the device, then an unknown device token gives 401 and a known
// but unlinked device 403. A client can thus tell whether it has to register the device or to link
// it.
HttpReply Backend::GetStream(const HttpCall& call, const Captures& captures) {
    std::string user;
    HttpReply reply;
    if (!Authorize(call, user, reply)) return reply;
    const std::string &kind = captures[0], &id = captures[1];
    const bool channel = kind == "channels" && m_Data.FindChannel(id) >= 0;
    const bool movie = kind == "movies" && m_Data.FindMovie(id) >= 0;
    if (!channel && !movie) return ErrorReply(404, "not_found", "No " + kind + " item " + id);
    const auto device = m_Devices.find(call.Param("device_token"));
    if (device == m_Devices.end()) return ErrorReply(401, "device_authentication_required");
    if (!device->second.linked) return ErrorReply(403, "device_not_linked");
    // Each channel gets the same HLS playlist, whichever id was asked for, while a film gets the
    // MP4 clip that FilmClip names for it.
    Json data = {{"url", channel ? m_Base + "/media/stream/index.m3u8" : m_Base + "/media/" + m_Data.FilmClip(id)},
                 {"protocol", channel ? "hls" : "mp4"},
                 {"ads", m_Data.StreamAds()}};
    // A film may bring ads of its own, which replace the general ones as a whole and are not
    // merged with them. For a channel the pointer is null and the general ads stay.
    if (const Json* own = movie ? m_Data.FilmAds(id) : nullptr) data["ads"] = *own;
    // A back end that names a file of the machine (the clip the stream route serves, as a local
    // path), or a stream address whose server redirects to that file.
    if (Fault local; TakeFault(call.path, FaultScope::Stream, local, m_Acted))
        data["url"] = local.kind == FaultKind::FileRedirect ? m_Base + "/media/file-redirect" : LocalClipUrl();
    return JsonReply({{"data", std::move(data)}});
}

// The live text: the data folder's "live_text.txt", read on each request.
HttpReply Backend::GetLiveText(const HttpCall&, const Captures&) {
    // Opened in binary mode so that the bytes go out exactly as they are in the file.
    std::ifstream in(m_Options.dataDir + "/live_text.txt", std::ios::binary);
    if (!in) return ErrorReply(404, "not_found", "No live text");
    std::stringstream text;
    text << in.rdbuf();
    HttpReply reply;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = text.str();
    return reply;
}

HttpReply Backend::GetProgramEvents(const HttpCall& call, const Captures&) {
    HttpReply reply;
    // AuthorizeIfSent fills the reply when it refuses, so that reply must be returned unchanged.
    if (!AuthorizeIfSent(call, reply)) return reply;
    int64_t day = 0;
    // The date is checked before the channel, so a request with both wrong gets the 400 answer.
    // ParseDate leaves its result in day, which selects the events below.
    if (!ParseDate(call.Param("pivot_date"), day))
        return ErrorReply(400, "invalid_parameters", "\"pivot_date\" must be a date YYYY-MM-DD");
    const int channel = m_Data.FindChannel(call.Param("channel_id"));
    if (channel < 0) return ErrorReply(404, "not_found", "No channel " + call.Param("channel_id"));
    return JsonReply({{"data", m_Data.ProgramEvents(channel, day)}});
}

HttpReply Backend::GetProgramEvent(const HttpCall& call, const Captures& captures) {
    HttpReply reply;
    if (!AuthorizeIfSent(call, reply)) return reply;
    const std::string& file = captures[0];
    Json event;
    // The address names a file, so the last five characters, ".json", are cut off to get the id:
    // "77.json" asks for event "77". The suffix test comes first and guards the subtraction, which
    // would wrap around for a shorter name.
    if (!file.ends_with(".json") || !m_Data.ProgramEvent(file.substr(0, file.size() - 5), event))
        return ErrorReply(404, "not_found", "No programme event " + file);
    return JsonReply({{"data", std::move(event)}});
}

HttpReply Backend::GetUpdates(const HttpCall& call, const Captures&) {
    const std::string& app = call.Param("app");
    const std::string& from = call.Param("from_version");
    int major = 0, minor = 0, build = 0;
    char tail = 0;
    // The %c after the third number catches trailing text: "1.2.3" fills three fields and passes,
    // "1.2.3x" fills four and "1.2" only two, and both are refused.
    if (app.empty() || std::sscanf(from.c_str(), "%d.%d.%d%c", &major, &minor, &build, &tail) != 3)
        return ErrorReply(400, "invalid_parameters", "\"app\" and \"from_version\" (a.b.c) are required");
    const UpdatePackage& update = m_Data.Update();
    Json updates = Json::array();
    // The tuples compare number by number, so 1.10.0 is newer than 1.9.5, which a comparison as
    // text would get wrong. An equal or older package is not offered.
    const bool newer = std::tie(update.major, update.minor, update.build) > std::tie(major, minor, build);
    // When nothing is to be offered, also for another app, the answer is still a success with an
    // empty "updates" array.
    if (app == update.app && newer)
        updates.push_back({{"version", update.version},
                           {"type", update.type},
                           {"signature", m_PackageSignature},
                           {"uri", m_Base + "/updates/" + update.name},
                           {"name", update.name},
                           {"size", update.size},
                           {"user_can_ignore", update.userCanIgnore}});
    return JsonReply({{"from_version", from}, {"updates", std::move(updates)}});
}

HttpReply Backend::GetPackage(const HttpCall&, const Captures& captures) {
    // Only the name that GetUpdates puts into its "uri" is served, so the two routes must go on
    // taking it from the same Update() record.
    if (captures[0] != m_Data.Update().name) return ErrorReply(404, "not_found");
    HttpReply reply;
    reply.contentType = "application/octet-stream";
    reply.body = m_Package;
    return reply;
}

HttpReply Backend::GetSpeedTestFile(const HttpCall&, const Captures& captures) {
    const auto found = m_SpeedTestFiles.find(captures[0]);
    if (found == m_SpeedTestFiles.end()) return ErrorReply(404, "not_found");
    HttpReply reply;
    reply.contentType = "application/octet-stream";
    reply.file = found->second;
    return reply;
}

// Each answer moves the payment one status on; the last status stays. Settled
// payments answer their last status without moving on.
HttpReply Backend::GetPayment(const HttpCall& call, const Captures& captures) {
    HttpReply reply;
    if (!AuthorizeIfSent(call, reply)) return reply;
    const std::string& file = captures[0];
    const DemoPayment* payment =
        file.ends_with(".json") ? m_Data.Payment(file.substr(0, file.size() - 5)) : nullptr;
    if (!payment) return ErrorReply(404, "not_found", "No payment " + file);
    // A reference into the map: the first request for a payment creates its counter at 0, and the
    // increment below is kept for the next one.
    size_t& polls = m_PaymentPolls[payment->id];
    // Each payment needs at least one status, since the index of the last one is the size less
    // one.
    const size_t last = payment->statuses.size() - 1;
    // With three statuses, requests one to four read the indexes 0, 1, 2 and 2, as the counter
    // goes on rising but is capped at the last index.
    const std::string& status = payment->statuses[m_SettlePayments ? last : std::min(polls, last)];
    if (!m_SettlePayments) ++polls;
    return JsonReply({{"data", Json::array({{{"id", payment->id}, {"status", status}}})}});
}

HttpReply Backend::GetPage(const HttpCall&, const Captures& captures) {
    const auto found = m_Data.Pages().find(captures[0]);
    if (found == m_Data.Pages().end()) return ErrorReply(404, "not_found");
    HttpReply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = found->second;
    return reply;
}

std::string Backend::LocalClipUrl() const {
    return "file://" + std::filesystem::absolute(m_Options.cacheDir).lexically_normal().string() + "/test-pattern.mp4";
}

HttpReply Backend::GetMedia(const HttpCall&, const Captures& captures) {
    const std::string& name = captures[0];
    // Not a stored file but the address GetStream hands out under the FileRedirect fault, so it is
    // answered before the media store is asked.
    if (name == "file-redirect") {
        HttpReply reply;
        reply.status = 302;
        reply.headers.emplace_back("Location", LocalClipUrl());
        return reply;
    }
    // Clip names are registered in the store only when the clips are done, so Find would report
    // them as unknown until then. Answering 503 here tells a client to try again later, where 404
    // would say that there is no such file. Pictures skip this test and are served whatever the
    // state of the clips.
    if (MediaStore::IsClipName(name) && m_Media.State() != MediaStore::ClipState::Ready) {
        const MediaStore::ClipState state = m_Media.State();
        if (state == MediaStore::ClipState::Pending) return ErrorReply(503, "media_not_ready");
        if (state == MediaStore::ClipState::Failed)
            return ErrorReply(503, "media_not_ready", "The media could not be made: " + m_Media.ClipError());
        return ErrorReply(503, "media_not_ready", "The stand-in was started without media");
    }
    MediaStore::File file = m_Media.Find(name);
    // Null bytes cover both a name the store does not know and a file it could not read.
    if (!file.bytes) return ErrorReply(404, "not_found");
    HttpReply reply;
    reply.contentType = file.contentType;
    // Hands over the store's shared pointer instead of copying the media into the body.
    reply.file = std::move(file.bytes);
    return reply;
}

}  // namespace mirel::standin
