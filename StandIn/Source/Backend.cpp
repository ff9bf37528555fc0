/*
 * Answers the client's HTTP calls from state held in memory. Handle logs a call, takes a matching
 * fault if one is armed, runs the route through Dispatch and then spoils the reply as the fault
 * asks. Calls under "standin" go to Control instead, which works the fault, token, device and
 * network switches through the public methods. One mutex guards this state: route handlers run
 * with it held and must not call a method that locks it, while Control runs without it because the
 * methods it calls take it themselves. PostToken issues the tokens that Authorize later looks up.
 */
#include "Backend.h"

#include "Core/String.h"
#include "Media.h"
#include "Periphery/Url.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iterator>
#include <sodium.h>
#include <sys/random.h>

namespace mirel::standin {

namespace {

// The oldest entries go once the log holds this many.
constexpr size_t kMaxLog = 20000;

// HttpCall::Param returns a reference, so a missing key needs an empty string that outlives the
// call.
const std::string kEmpty;

struct Known {
    const char* code;
    const char* title;
};

// Titles of the codes the stand-in answers with.
constexpr Known kTitles[] = {
    {"invalid_access_token", "The access token is not valid"},
    {"user_authentication_required", "Sign in first"},
    {"invalid_device_token", "The device token is not valid"},
    {"device_authentication_required", "Register the device first"},
    {"device_not_linked", "The device is not linked to the account"},
    {"invalid_credentials", "Wrong password"},
    {"unknown_user", "No account with this user name"},
    {"invalid_client", "Unknown client"},
    {"invalid_grant", "The grant was refused"},
    {"outdated_api", "This version of the API is no longer served"},
    {"obsolete_client", "This version of the client is no longer supported"},
    {"iptv_network_required", "Only inside the operator's IPTV network"},
    {"invalid_parameters", "Invalid parameters"},
    {"not_found", "Not found"},
    {"method_not_allowed", "Method not allowed"},
    {"media_not_ready", "The media are being made"},
    {"bad_request", "Bad request"},
    {"unauthorized", "Unauthorized"},
    {"forbidden", "Forbidden"},
    {"not_acceptable", "Not acceptable"},
    {"gone", "Gone"},
    {"too_many_requests", "Too many requests"},
    {"internal_server_error", "Internal server error"},
    {"bad_gateway", "Bad gateway"},
    {"service_unavailable", "Service unavailable"},
};

// Names a status when the caller of ErrorReply gave no code: 503 becomes "service_unavailable". A
// status outside the list, such as 418, becomes "error", which has no entry in kTitles, so its
// title ends up as "Error 418".
const char* CodeOfStatus(int status) {
    switch (status) {
        case 400: return "bad_request";
        case 401: return "unauthorized";
        case 403: return "forbidden";
        case 404: return "not_found";
        case 406: return "not_acceptable";
        case 410: return "gone";
        case 429: return "too_many_requests";
        case 500: return "internal_server_error";
        case 502: return "bad_gateway";
        case 503: return "service_unavailable";
        default: return "error";
    }
}

bool PathMatches(const std::string& pattern, const std::string& path) {
    if (pattern.ends_with('*')) return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}

// Cuts at every slash and keeps empty pieces, so "a//b" gives "a", "", "b" and an empty path gives
// one empty piece. Match relies on this to tell "ads" from "ads/".
std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound includes size() so that a trailing slash still yields its empty last piece. After
    // the last piece start is size() + 1, which ends the loop.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Matches "v1/favorites/:kind/:id" style patterns; a final "*" takes the rest.
bool Match(const char* pattern, const std::vector<std::string>& path, std::vector<std::string>& captures) {
    const std::vector<std::string> parts = Segments(pattern);
    // A failed match can leave captures behind. Dispatch reuses one vector for all its routes, so
    // each try has to start from an empty one.
    captures.clear();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "*" && i + 1 == parts.size()) {
            if (i >= path.size()) return false;
            std::string rest = path[i];
            for (size_t j = i + 1; j < path.size(); ++j) rest += "/" + path[j];
            captures.push_back(rest);
            return true;
        }
        if (i >= path.size()) return false;
        if (parts[i].starts_with(':')) {
            // A named part never stands for nothing, so "v1/favorites//5" does not fit
            // "v1/favorites/:kind/:id".
            if (path[i].empty()) return false;
            captures.push_back(path[i]);
        } else if (parts[i] != path[i]) {
            return false;
        }
    }
    // Every part of the pattern fitted, but the path may still have segments left over, and then
    // it is a different path.
    return parts.size() == path.size();
}

}  // namespace

// The whole text must be one decimal number: from_chars takes no leading space or plus sign, and
// at == end refuses "12x". The value may already be overwritten when the range check fails, so
// callers may use it only after a true result.
bool ReadInt(const std::string& text, int low, int high, int& value) {
    const char* end = text.data() + text.size();
    const auto [at, failed] = std::from_chars(text.data(), end, value);
    return failed == std::errc() && at == end && value >= low && value <= high;
}

// The 64-bit twin of ReadInt, for sizes beyond the range of int. The same rule holds: the value
// counts only after a true result.
bool ReadInt64(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [at, failed] = std::from_chars(text.data(), end, value);
    return failed == std::errc() && at == end && value >= low && value <= high;
}

// The first argument of that name wins when a key is repeated. A missing key and a key sent empty
// both give an empty string, so code that must tell them apart asks Has first.
const std::string& HttpCall::Param(const std::string& key) const {
    for (const auto& [name, value] : params)
        if (name == key) return value;
    return kEmpty;
}

bool HttpCall::Has(const std::string& key) const {
    for (const auto& param : params)
        if (param.first == key) return true;
    return false;
}

namespace {

// The table is read both ways: Control looks up a kind by its name, FaultKindName a name by its
// kind.
struct NamedFaultKind {
    const char* name;
    FaultKind kind;
};

// The control route's names of the fault kinds, which the request log prints too.
constexpr NamedFaultKind kFaultKinds[] = {
    {"status", FaultKind::Status},     {"delay", FaultKind::Delay},          {"drop", FaultKind::Drop},
    {"html", FaultKind::Html},         {"truncate", FaultKind::Truncate},    {"count0", FaultKind::PageCountZero},
    {"no_total", FaultKind::PageNoTotal},   {"corrupt", FaultKind::Corrupt},
    // Answers past the client's caps.
    {"stuck", FaultKind::PageStuck},   {"flood", FaultKind::AdFlood},        {"file_url", FaultKind::FileAddress},
    {"file_redirect", FaultKind::FileRedirect},
    // Answers without bound in time or size.
    {"drip", FaultKind::Drip},         {"oversize", FaultKind::Oversize}};

}  // namespace

const char* FaultKindName(FaultKind kind) {
    for (const NamedFaultKind& entry : kFaultKinds)
        if (entry.kind == kind) return entry.name;
    return "fault";
}

std::string LoggedRequest::Param(const std::string& key) const {
    for (const auto& [name, value] : params)
        if (name == key) return value;
    return {};
}

std::string LoggedRequest::Printable() const {
    // The arguments are escaped into one query so that the framework's
    // masking finds every secret key, wherever the client sent it.
    tm::CStringA target(("/" + path).c_str());
    for (size_t i = 0; i < params.size(); ++i) {
        target.Append(i == 0 ? '?' : '&');
        target.Append(tm::TDesC8(params[i].first.data(), int32_t(params[i].first.size())));
        target.Append('=');
        tm::AppendEscaped(target, tm::TDesC8(params[i].second.data(), int32_t(params[i].second.size())));
    }
    const tm::CStringA masked = tm::tm_private::MaskUrlSecrets(target.Des());
    // Gives lines such as "GET /v1/networks.json -> 503 [status 2]", where the brackets hold what
    // acted on the request. Status 0 stands for a request without an answer, either dropped or
    // still in progress.
    return method + " " + std::string(masked.Ptr(), size_t(masked.Length())) + " -> " +
           (status > 0 ? std::to_string(status) : std::string("dropped")) + (fault.empty() ? "" : " [" + fault + "]");
}

// The title comes from the caller if given, else from kTitles by code, else it is "Error" and the
// status. The client finds the code in the first element of "errors", and the status is repeated
// under "meta".
HttpReply ErrorReply(int status, const std::string& code, const std::string& title) {
    const std::string name = code.empty() ? CodeOfStatus(status) : code;
    std::string text = title;
    for (const Known& known : kTitles)
        if (text.empty() && name == known.code) text = known.title;
    if (text.empty()) text = "Error " + std::to_string(status);
    HttpReply reply;
    reply.status = status;
    reply.body = Json{{"meta", {{"status", status}}}, {"errors", Json::array({{{"code", name}, {"title", text}}})}}.dump();
    return reply;
}

HttpReply JsonReply(const Json& body, int status) {
    HttpReply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

// Members are initialised in the order the class declares them, not the order written here. m_Data
// must therefore be declared before m_Users, which reads it, and m_Users before m_NextUser, which
// takes its size.
Backend::Backend(const StandInOptions& options, Catalogue catalogue, MediaStore& media, std::string baseUrl)
    : m_Options(options), m_Data(std::move(catalogue)), m_Media(media), m_Base(std::move(baseUrl)),
      m_Iptv(options.iptvNetwork), m_Users(m_Data.Profiles()), m_NextUser(int(m_Users.size())) {
    // The update package: fixed bytes, so its signature is stable between runs.
    const UpdatePackage& update = m_Data.Update();
    const std::string line = "Mirel stand-in update package " + update.version + "\n";
    m_Package.reserve(size_t(update.size));
    while (m_Package.size() < size_t(update.size)) m_Package += line;
    // The loop appends whole lines and may overshoot, so the end is cut to the exact size. With a
    // line of 40 bytes and a size of 100, three lines make 120 bytes and 20 are cut off.
    m_Package.resize(size_t(update.size));
    // sodium_init returns 1 when the library was already started, for instance by another Backend
    // in the process, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(m_Package.data()), m_Package.size());
    static const char kHex[] = "0123456789abcdef";
    // Two lowercase hex digits per byte, high half first: 0xAF becomes "af". The 32 bytes of the
    // digest give a signature of 64 characters.
    for (const unsigned char b : digest) {
        m_PackageSignature += kHex[b >> 4];
        m_PackageSignature += kHex[b & 15];
    }
    for (const auto& [name, size] : m_Data.SpeedTestFiles())
        m_SpeedTestFiles[name] = std::make_shared<const std::string>(size_t(size), 'x');
}

// The table is built once, on the first call. Dispatch takes the first entry whose pattern and
// method both fit, so a new broad pattern such as "v1/:kind/:id/stream.json" belongs below
// narrower ones of the same method that it would also match.
const std::vector<Backend::Route>& Backend::Routes() {
    static const std::vector<Route> routes = {
        {"POST", "oauth/token", &Backend::PostToken},
        {"GET", "v1/networks.json", &Backend::GetNetworks},
        {"POST", "v1/devices", &Backend::PostDevice},
        {"POST", "v1/user/devices", &Backend::LinkDevice},
        {"GET", "v1/channels.json", &Backend::GetChannels},
        {"GET", "v1/blackouts.json", &Backend::GetBlackouts},
        {"GET", "v1/favorites/:kind", &Backend::GetFavorites},
        {"POST", "v1/favorites/:kind/:id", &Backend::AddFavorite},
        {"DELETE", "v1/favorites/:kind/:id", &Backend::RemoveFavorite},
        {"GET", "v1/client_configs/:id", &Backend::GetClientConfig},
        {"GET", "v1/account/users.json", &Backend::GetUsers},
        {"POST", "v1/account/users.json", &Backend::PostUser},
        {"GET", "v1/avatars.json", &Backend::GetAvatars},
        {"GET", "v1/user/subscriptions.json", &Backend::GetSubscriptions},
        {"GET", "v1/products/:id/channels.json", &Backend::GetProductChannels},
        {"GET", "v1/user/watch_history.json", &Backend::GetWatchHistory},
        {"GET", "v1/faq/questions.json", &Backend::GetQuestions},
        {"GET", "v1/movies.json", &Backend::GetMovies},
        {"GET", "v1/:kind/:id/stream.json", &Backend::GetStream},
        {"GET", "v2/epg/program_events.json", &Backend::GetProgramEvents},
        {"GET", "v2/epg/program_events/:file", &Backend::GetProgramEvent},
        {"GET", "v1/updates", &Backend::GetUpdates},
        {"GET", "updates/:name", &Backend::GetPackage},
        {"GET", "speedtest/:name", &Backend::GetSpeedTestFile},
        {"GET", "v1/payments/:file", &Backend::GetPayment},
        {"GET", "pages/:name", &Backend::GetPage},
        {"GET", "media/*", &Backend::GetMedia},
        {"GET", "live/text.txt", &Backend::GetLiveText},
        {"GET", "ads/inline", &Backend::AdInline},
        {"GET", "ads/film", &Backend::AdFilm},
        {"GET", "ads/wrapper", &Backend::AdWrapper},
        {"GET", "ads/wrapper2", &Backend::AdWrapper2},
        {"GET", "ads/loop", &Backend::AdLoop},
        {"GET", "ads/flood", &Backend::AdFloodAds},
        {"GET", "ads/empty", &Backend::AdEmpty},
        {"GET", "ads/html", &Backend::AdHtml},
        {"GET", "ads/track", &Backend::AdTrack},
        {"GET", "ads/error", &Backend::AdError},
        {"POST", "ads/error_details", &Backend::AdErrorDetails},
        {"POST", "ads/transcode", &Backend::AdTranscode},
    };
    return routes;
}

// Seconds since the Unix epoch, or whatever the clock in the options says. StartProgrammeSoon
// calls this with m_Mutex held, so such a clock must not call back into a method that locks it.
int64_t Backend::Now() const {
    if (m_Options.clock) return m_Options.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

HttpReply Backend::Handle(const HttpCall& call) {
    // Control calls are neither logged nor hit by faults. They also work while connections are
    // refused, which is what lets "standin/connections/accept" end the refusal.
    if (call.path == "standin" || call.path.starts_with("standin/")) return Control(call);
    uint64_t sequence;
    Fault fault;
    bool faulted;
    std::string acted;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        sequence = ++m_Sequence;
        // Logged before it is answered, with status 0, so a request that is still waiting already
        // shows up in Requests. The sequence number is how the second half of this method finds
        // the entry again.
        m_Log.push_back({sequence, call.method, call.path, call.params, call.body, 0, {}});
        if (m_Log.size() > kMaxLog) m_Log.pop_front();
        // Refusing leaves the waiting faults for later requests.
        if (m_Refusing) {
            fault.kind = FaultKind::Drop, faulted = true;
            acted = "refused";
        } else {
            faulted = TakeFault(call.path, FaultScope::Request, fault, acted);
        }
    }
    HttpReply reply;
    // Any fault may wait first; a delay fault then answers normally.
    if (faulted && fault.delayMs > 0) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The wait releases the mutex, so other requests go on and Stop can set the flag. The
        // predicate also covers a Stop that came before the wait began. A wait cut short by Stop
        // goes on to answer like one that ran its full time.
        m_Wake.wait_for(lock, std::chrono::milliseconds(fault.delayMs), [this] { return m_Stopping; });
    }
    // Turning the flag off sends the request down the normal path below. The text in acted stays,
    // so the log still names the fault that caused the delay.
    if (faulted && fault.kind == FaultKind::Delay) faulted = false;
    // Drop, status and html faults never reach Dispatch, so a POST answered this way changes
    // nothing. With the other kinds the route runs first and its effects stand, even though the
    // client gets a spoiled answer.
    if (faulted && fault.kind == FaultKind::Drop) {
        reply.drop = true;
    } else if (faulted && fault.kind == FaultKind::Status) {
        reply = ErrorReply(fault.status, fault.code, fault.title);
    } else if (faulted && fault.kind == FaultKind::Html) {
        reply.status = fault.status;
        reply.contentType = "text/html";
        reply.body = "<html><head><title>" + std::to_string(fault.status) +
                     "</title></head><body><h1>Stand-in error page</h1></body></html>";
    } else {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Handlers leave a note here, such as "expired token", for the log. Without the clearing,
        // the note of an earlier request would be logged for this one. The note is used only when
        // no request fault has already filled acted.
        m_Acted.clear();
        reply = Dispatch(call);
        if (acted.empty()) acted = m_Acted;
        if (faulted && (fault.kind == FaultKind::Truncate || fault.kind == FaultKind::Corrupt)) {
            // The bytes are copied into the reply's own body first, so the damage stays in this
            // one answer and does not touch the file's own bytes.
            if (reply.file) reply.body = *reply.file, reply.file.reset();
            if (fault.kind == FaultKind::Truncate) {
                // Halves round down: 1001 bytes become 500. The other branch keeps the length and
                // inverts one byte in every 97 from the middle on: for 1000 bytes those at 500,
                // 597, 694, 791, 888 and 985.
                reply.body.resize(reply.body.size() / 2);
            } else {
                // Damaged on its way: its head (a media file's index) whole, the rest not.
                for (size_t i = reply.body.size() / 2; i < reply.body.size(); i += 97) reply.body[i] = char(~reply.body[i]);
            }
        }
        // The body is left as the route made it. The fault travels with the reply, since pace and
        // size matter only while the answer is being sent.
        if (faulted && (fault.kind == FaultKind::Drip || fault.kind == FaultKind::Oversize)) reply.stream = fault;
    }
    LoggedRequest printed;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The lock was released in between, so other requests may have been logged since, and the
        // search goes by number from the newest end. The entry may also be gone, pushed out by
        // kMaxLog or removed by ClearRequests; then nothing is printed.
        for (auto it = m_Log.rbegin(); it != m_Log.rend(); ++it) {
            if (it->sequence != sequence) continue;
            it->status = reply.drop ? 0 : reply.status;
            it->fault = acted;
            printed = *it;
            break;
        }
    }
    // Called on a copy and without the mutex, so a slow log function does not hold up other
    // requests. Lines therefore come out in the order requests finish, not the order they arrived.
    if (m_Options.log && printed.sequence) m_Options.log(printed.Printable());
    return reply;
}

// Needs m_Mutex held by the caller, because the handlers read and change the shared state without
// locking.
HttpReply Backend::Dispatch(const HttpCall& call) {
    const std::vector<std::string> path = Segments(call.path);
    Captures captures;
    bool pathKnown = false;
    for (const Route& route : Routes()) {
        if (!Match(route.pattern, path, captures)) continue;
        if (call.method != route.method) {
            // The search goes on because another entry may serve the same path with the right
            // method, as GET and POST do for "v1/account/users.json". Only when none does is the
            // answer 405; a DELETE there ends that way.
            pathKnown = true;
            continue;
        }
        return (this->*route.handler)(call, captures);
    }
    return pathKnown ? ErrorReply(405, "method_not_allowed") : ErrorReply(404, "not_found");
}

// Takes the oldest armed fault that fits both path and scope, with m_Mutex already held by the
// caller. The scope follows from the kind: Handle asks for Request and so passes over a "flood"
// fault on "ads/inline", which waits until AdInline asks for Ad.
bool Backend::TakeFault(const std::string& path, FaultScope scope, Fault& taken, std::string& acted) {
    for (auto it = m_Faults.begin(); it != m_Faults.end(); ++it) {
        const FaultScope kindScope =
            it->kind == FaultKind::PageCountZero || it->kind == FaultKind::PageNoTotal || it->kind == FaultKind::PageStuck
                ? FaultScope::Page
            : it->kind == FaultKind::AdFlood     ? FaultScope::Ad
            : it->kind == FaultKind::FileAddress || it->kind == FaultKind::FileRedirect ? FaultScope::Stream
                                                 : FaultScope::Request;
        if (kindScope != scope || !PathMatches(it->path, path)) continue;
        // Copied before the count goes down, because the entry may be erased just below. A fault
        // armed with count 2 is taken twice: the first time leaves 1, the second leaves 0 and
        // removes it.
        taken = *it;
        acted = std::string(FaultKindName(it->kind)) + " " + std::to_string(it->number);
        if (--it->count <= 0) m_Faults.erase(it);
        return true;
    }
    return false;
}

// Ends the fault delays that Handle is waiting out. The flag is set under the mutex so that no
// waiter can test it, miss the change and then sleep through the notification.
void Backend::Stop() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Stopping = true;
    m_Wake.notify_all();
}

// Returns the number that names the fault in the request log, or 0 when the count leaves nothing
// to arm. Numbers run on after ClearFaults, so two faults never share one in the same log.
int Backend::AddFault(const Fault& fault) {
    if (fault.count <= 0) return 0;
    std::lock_guard<std::mutex> lock(m_Mutex);
    ArmedFault& armed = m_Faults.emplace_back();
    // Assigns only the Fault part of the entry; the number belongs to ArmedFault and is set next.
    static_cast<Fault&>(armed) = fault;
    armed.number = ++m_FaultsArmed;
    return armed.number;
}

// Resets more than the fault list: pending grant refusals, the schedule shift and the settling of
// payments go too. Refused connections and the network mode have their own switches and stay as
// they are.
void Backend::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults.clear();
    m_RefuseRefresh = m_RefusePassword = 0;
    m_Data.SetScheduleShift(0);
    m_SettlePayments = false;
}

void Backend::SettlePayments() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_SettlePayments = true;
}

bool Backend::StartProgrammeSoon(const std::string& channel, int seconds) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const int index = m_Data.FindChannel(channel);
    if (index < 0) return false;
    // The old shift is removed first so that the new one is worked out from the unshifted schedule
    // and repeated calls do not add up. An unknown channel returns earlier and leaves the current
    // shift in place.
    m_Data.SetScheduleShift(0);
    m_Data.SetScheduleShift(m_Data.ShiftStartingAt(index, Now() + seconds));
    return true;
}

// The tokens move to a second set instead of vanishing, so Authorize can note "expired token" in
// the log. Refresh tokens are untouched, which lets the client obtain a new access token.
void Backend::ExpireTokens() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& entry : m_AccessTokens) m_ExpiredTokens.insert(entry.first);
    m_AccessTokens.clear();
}

// The linked marks go with the devices. A client that still uses its old token gets 401 from
// LinkDevice, and registering again through PostDevice gives it a new one.
void Backend::ForgetDevices() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Devices.clear();
}

// Sets how many refresh grants PostToken will refuse from now on. It replaces what was left of an
// earlier count rather than adding to it, and 0 or less ends the refusals.
void Backend::RefuseRefreshGrant(int count, RefusedGrant answer) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_RefuseRefresh = std::max(0, count);
    m_RefusedAs = answer;
}

void Backend::RefusePassword(int count) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_RefusePassword = std::max(0, count);
}

// Takes effect with the next request: GetNetworks reports the new mode and PostToken allows or
// refuses the external_uid grant by it. Tokens already issued stay valid.
void Backend::SetIptvNetwork(bool iptv) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Iptv = iptv;
}

void Backend::RefuseConnections(bool refuse) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Refusing = refuse;
}

// Hands out a copy, so the caller can walk through it without the lock while new requests come in.
std::vector<LoggedRequest> Backend::Requests() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return {m_Log.begin(), m_Log.end()};
}

// The sequence keeps counting, so a request still in progress cannot mistake a later entry for its
// own.
void Backend::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Log.clear();
}

std::vector<AdHit> Backend::AdHits() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_AdHits;
}

// ---- Control routes: the fault switches over HTTP, from this machine only ----

HttpReply Backend::Control(const HttpCall& call) {
    if (!call.remoteAddr.starts_with("127.") && call.remoteAddr != "::1")
        return ErrorReply(403, "forbidden", "Control routes answer only this machine");
    const std::string& path = call.path;
    // A missing "count" means 1. One that is sent must be a number from 1 to 1000000, so "count=0"
    // gives false and the callers answer 400.
    const auto count = [&](int& value) {
        value = 1;
        return !call.Has("count") || ReadInt(call.Param("count"), 1, 1000000, value);
    };
    if (call.method == "GET" && path == "standin/requests") {
        Json lines = Json::array();
        for (const LoggedRequest& request : Requests()) lines.push_back(request.Printable());
        return JsonReply({{"data", lines}});
    }
    if (call.method == "GET" && path == "standin/ad_hits") {
        Json hits = Json::array();
        for (const AdHit& hit : AdHits()) hits.push_back({{"kind", hit.kind}, {"data", hit.data}});
        return JsonReply({{"data", hits}});
    }
    // Beyond the two lists above, only POST is served. Other methods get 404 here, not the 405
    // that Dispatch would give.
    if (call.method != "POST") return ErrorReply(404, "not_found");
    int n = 1;
    if (path == "standin/faults") {
        Fault fault;
        fault.path = call.Param("path");
        const std::string kind = call.Has("kind") ? call.Param("kind") : "status";
        const auto named = std::find_if(std::begin(kFaultKinds), std::end(kFaultKinds),
                                        [&](const NamedFaultKind& entry) { return kind == entry.name; });
        if (fault.path.empty()) return ErrorReply(400, "invalid_parameters", "\"path\" is required");
        if (named == std::end(kFaultKinds))
            return ErrorReply(400, "invalid_parameters",
                              "\"kind\" must be status, delay, drop, html, truncate, corrupt, count0, no_total, stuck, "
                              "flood, file_url, file_redirect, drip or oversize");
        fault.kind = named->kind;
        if (!count(fault.count)) return ErrorReply(400, "invalid_parameters", "\"count\" must be 1 to 1000000");
        if (call.Has("status") && !ReadInt(call.Param("status"), 100, 599, fault.status))
            return ErrorReply(400, "invalid_parameters", "\"status\" must be 100 to 599");
        // Without a status of its own, an html fault is a page sent as a success, so the client
        // has to notice the wrong content rather than an error status.
        if (fault.kind == FaultKind::Html && !call.Has("status")) fault.status = 200;
        if (call.Has("delay_ms") && !ReadInt(call.Param("delay_ms"), 0, 600000, fault.delayMs))
            return ErrorReply(400, "invalid_parameters", "\"delay_ms\" must be 0 to 600000");
        fault.code = call.Param("code");
        fault.title = call.Param("title");
        // Answers without bound: a drip's pace, an oversized answer's size and form.
        if (call.Has("every_ms") && !ReadInt(call.Param("every_ms"), 1, 60000, fault.everyMs))
            return ErrorReply(400, "invalid_parameters", "\"every_ms\" must be 1 to 60000");
        // The cast comes first because shifting a plain int by 40 would overflow. The result is
        // the 1099511627776 named in the message.
        if (call.Has("size") && !ReadInt64(call.Param("size"), 1, int64_t(1) << 40, fault.size))
            return ErrorReply(400, "invalid_parameters", "\"size\" must be 1 to 1099511627776");
        if (call.Has("chunked") && call.Param("chunked") != "0" && call.Param("chunked") != "1")
            return ErrorReply(400, "invalid_parameters", "\"chunked\" must be 0 or 1");
        // A missing "chunked" reads as an empty string and so counts as 0.
        fault.chunked = call.Param("chunked") == "1";
        // The number names the fault in the request log.
        return JsonReply({{"data", {{"done", true}, {"fault", AddFault(fault)}}}});
    } else if (path == "standin/faults/clear") {
        ClearFaults();
    } else if (path == "standin/tokens/expire") {
        ExpireTokens();
    } else if (path == "standin/devices/forget") {
        ForgetDevices();
    } else if (path == "standin/refresh/refuse" || path == "standin/password/refuse") {
        // Checked for both paths before either switch is touched, so a bad count changes nothing.
        if (!count(n)) return ErrorReply(400, "invalid_parameters", "\"count\" must be 1 to 1000000");
        if (path == "standin/password/refuse") {
            RefusePassword(n);
        } else {
            const std::string answer = call.Has("answer") ? call.Param("answer") : "invalid_grant";
            if (answer != "invalid_grant" && answer != "invalid_access_token")
                return ErrorReply(400, "invalid_parameters", "\"answer\" must be invalid_grant or invalid_access_token");
            RefuseRefreshGrant(n, answer == "invalid_grant" ? RefusedGrant::InvalidGrant : RefusedGrant::ExpiredToken);
        }
    } else if (path == "standin/network") {
        const std::string& mode = call.Param("mode");
        if (mode != "iptv" && mode != "internet")
            return ErrorReply(400, "invalid_parameters", "\"mode\" must be iptv or internet");
        SetIptvNetwork(mode == "iptv");
    } else if (path == "standin/schedule/soon") {
        // Unlike "count", "seconds" has no default. 0 starts the programme now, and 86400 is one
        // day ahead.
        if (!call.Has("seconds") || !ReadInt(call.Param("seconds"), 0, 86400, n))
            return ErrorReply(400, "invalid_parameters", "\"seconds\" must be 0 to 86400");
        if (!StartProgrammeSoon(call.Param("channel"), n))
            return ErrorReply(400, "invalid_parameters", "\"channel\" must name a channel");
    } else if (path == "standin/connections/refuse" || path == "standin/connections/accept") {
        RefuseConnections(path == "standin/connections/refuse");
    } else if (path == "standin/payments/settle") {
        SettlePayments();
    } else if (path == "standin/requests/clear") {
        ClearRequests();
    } else {
        return ErrorReply(404, "not_found");
    }
    // Each switch that succeeded falls through to this one answer. The lists and "standin/faults"
    // have already returned their own.
    return JsonReply({{"data", {{"done", true}}}});
}

// ---- Tokens and devices ----

std::string Backend::NewToken() {
    unsigned char bytes[20];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked for, or fail when a signal interrupts it.
        // The loop counts only what arrived and asks for the rest, so the token has its full 20
        // bytes, 40 hex digits.
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got > 0) filled += size_t(got);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) token += kHex[b >> 4], token += kHex[b & 15];
    return token;
}

// Sets user only when it returns true and reply only when it returns false, so a caller returns
// the reply at once on false. A missing and an empty token get the same answer.
bool Backend::Authorize(const HttpCall& call, std::string& user, HttpReply& reply) {
    const std::string& token = call.Param("access_token");
    if (token.empty()) {
        reply = ErrorReply(401, "user_authentication_required");
        return false;
    }
    const auto it = m_AccessTokens.find(token);
    if (it == m_AccessTokens.end()) {
        // The client gets the same 401 for an expired token as for an unknown one; only the log
        // tells them apart.
        if (m_ExpiredTokens.contains(token)) m_Acted = "expired token";
        reply = ErrorReply(401, "invalid_access_token");
        return false;
    }
    user = it->second;
    return true;
}

// For routes that also serve callers who are not signed in. No token at all passes, but one that
// is sent has to be valid, and an empty one is refused.
bool Backend::AuthorizeIfSent(const HttpCall& call, HttpReply& reply) {
    std::string user;
    return !call.Has("access_token") || Authorize(call, user, reply);
}

// Adds a new pair without ending earlier ones, so several sign-ins of one user live side by side.
// The 3600 seconds are only told to the client: no time is stored with the token, and ExpireTokens
// is what ends it.
HttpReply Backend::TokenAnswer(const std::string& user) {
    const std::string access = NewToken(), refresh = NewToken();
    m_AccessTokens[access] = user;
    m_RefreshTokens[refresh] = user;
    return JsonReply({{"access_token", access},
                      {"refresh_token", refresh},
                      {"token_type", "bearer"},
                      {"expires_in", 3600},
                      {"user_id", user}});
}

HttpReply Backend::PostToken(const HttpCall& call, const Captures&) {
    const std::string& grant = call.Param("grant_type");
    const std::string& clientId = call.Param("client_id");
    const std::string& secret = call.Param("client_secret");
    const ClientPair& internet = m_Data.Client(false);
    const ClientPair& iptv = m_Data.Client(true);
    const bool knownClient = clientId == internet.id || clientId == iptv.id;
    // The id and secret must belong to the same client; the id of one with the secret of the other
    // fails. The password grant looks at the id alone.
    const bool clientPair = (clientId == internet.id && secret == internet.secret) ||
                            (clientId == iptv.id && secret == iptv.secret);
    // Read before the grant type is known, so every call here needs m_Users to hold at least one
    // entry with a string "id".
    const std::string mainUser = m_Users[0]["id"].get<std::string>();

    if (grant == "password") {
        if (!knownClient) return ErrorReply(401, "invalid_client");
        // Comes after the client check, so an unknown client does not use up a refusal, and before
        // the password check, so even the right password is refused while the count lasts.
        if (m_RefusePassword > 0) {
            --m_RefusePassword;
            m_Acted = "refused grant";
            return ErrorReply(401, "invalid_credentials");
        }
        if (call.Param("username") != m_Data.Username()) return ErrorReply(401, "unknown_user");
        if (call.Param("password") != m_Data.Password()) return ErrorReply(401, "invalid_credentials");
        return TokenAnswer(mainUser);
    }
    if (grant == "refresh_token") {
        if (!clientPair) return ErrorReply(401, "invalid_client");
        if (m_RefuseRefresh > 0) {
            --m_RefuseRefresh;
            m_Acted = "refused grant";
            if (m_RefusedAs == RefusedGrant::ExpiredToken) return ErrorReply(401, "invalid_access_token");
            return ErrorReply(400, "invalid_grant");
        }
        const auto it = m_RefreshTokens.find(call.Param("refresh_token"));
        if (it == m_RefreshTokens.end()) return ErrorReply(400, "invalid_grant");
        // Only the access token is new. The refresh token is sent back unchanged and can be used
        // again, and older access tokens of the user keep working.
        const std::string access = NewToken();
        m_AccessTokens[access] = it->second;
        return JsonReply({{"access_token", access},
                          {"refresh_token", it->first},
                          {"token_type", "bearer"},
                          {"expires_in", 3600},
                          {"user_id", it->second}});
    }
    if (grant == "assertion") {
        const std::string& type = call.Param("assertion_type");
        if (type == "external_uid") {
            // This grant needs the IPTV client's own pair and also the IPTV mode. The right pair
            // in internet mode gets 403 instead of 401.
            if (clientId != iptv.id || secret != iptv.secret) return ErrorReply(401, "invalid_client");
            if (!m_Iptv) return ErrorReply(403, "iptv_network_required");
            return TokenAnswer(mainUser);
        }
        if (type == "same_account") {
            if (!clientPair) return ErrorReply(401, "invalid_client");
            // The assertion is a live access token, and its owner may be any user of the account.
            // An expired one is refused, because ExpireTokens has taken it out of this map.
            const auto owner = m_AccessTokens.find(call.Param("assertion"));
            if (owner == m_AccessTokens.end()) return ErrorReply(401, "invalid_access_token");
            const std::string& target = call.Param("user_id");
            // The answer carries tokens for the target user, not for the owner of the assertion,
            // so this is how a client switches profile.
            for (const Json& user : m_Users)
                if (user["id"] == target) return TokenAnswer(target);
            return ErrorReply(404, "not_found", "No such user in the account");
        }
        return ErrorReply(400, "invalid_parameters", "Unknown assertion_type");
    }
    return ErrorReply(400, "invalid_parameters", "Unknown grant_type");
}

HttpReply Backend::GetNetworks(const HttpCall& call, const Captures&) {
    return JsonReply({{"data",
                       {{"iptv_supported", m_Iptv ? 1 : 0},
                        {"region_uid", m_Data.RegionUid(m_Iptv)},
                        {"ip", call.remoteAddr}}}});
}

HttpReply Backend::PostDevice(const HttpCall& call, const Captures&) {
    for (const char* key : {"device_id", "type"})
        if (call.Param(key).empty())
            return ErrorReply(400, "invalid_parameters", std::string("\"") + key + "\" is required");
    const std::string& deviceId = call.Param("device_id");
    std::string token;
    // The map is keyed by token, so the device id has to be searched for. A device that registers
    // again gets its old token back and stays linked; only an unknown id gets a new entry.
    for (const auto& [known, device] : m_Devices)
        if (device.deviceId == deviceId) token = known;
    if (token.empty()) {
        token = NewToken();
        m_Devices[token] = Device{deviceId, false};
    }
    return JsonReply({{"data",
                       {{"object", "device"},
                        {"device_token", token},
                        {"device_id", deviceId},
                        {"type", call.Param("type")}}}});
}

HttpReply Backend::LinkDevice(const HttpCall& call, const Captures&) {
    std::string user;
    HttpReply reply;
    // The user is checked before the device, so a call with neither token is asked to sign in
    // first.
    if (!Authorize(call, user, reply)) return reply;
    const auto device = m_Devices.find(call.Param("device_token"));
    if (device == m_Devices.end()) return ErrorReply(401, "device_authentication_required");
    // Linking twice does no harm. Only the mark is kept here, not which user made the link.
    device->second.linked = true;
    return JsonReply({{"data",
                       {{"object", "device"},
                        {"device_token", device->first},
                        {"name", call.Param("name")},
                        {"linked", true}}}});
}

}  // namespace mirel::standin
