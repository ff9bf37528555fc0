/*
 * Reads catalogue.json once into checked tables, then builds JSON for channels, films, programmes,
 * blackouts and watch history from them. Load runs the loaders in a fixed order, because later
 * sections are checked against schedules, channels and films read earlier; a failed check throws
 * std::runtime_error, so no half-read catalogue is returned. Bind must follow before programmes
 * are asked for, since it adds the picture links that Event copies and swaps the "{base}" markers
 * for the server's address. Programmes are not stored: they are worked out on request by repeating
 * a channel's slots from UTC midnight, so an event id alone is enough to build the same event
 * again.
 */
#include "Catalogue.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <time.h>

namespace mirel::standin {

namespace {

// Days here are UTC days of Unix time, which has no leap seconds or clock changes, so midnight can
// be found by plain division.
constexpr int64_t kDay = 86400;

// Being noreturn matters to Colour: its last branch calls this without setting the digit, and the
// compiler must know that the path ends here.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw std::runtime_error("catalogue.json: " + where + ": " + what);
}

// Returns a reference into the caller's object, not a copy, so it is good only while that object
// lives. A wrong type and a missing key are told apart in the message, and `where` is the path to
// the faulty entry, such as "channels[2]".
const Json& Member(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object()) Fail(where, "must be an object");
    const auto it = object.find(key);
    if (it == object.end()) Fail(where, std::string("missing \"") + key + "\"");
    return *it;
}

// Refuses an empty string as well as a missing one, so callers may use the result as an id, name
// or key without checking again.
std::string Text(const Json& object, const char* key, const std::string& where) {
    const Json& value = Member(object, key, where);
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        Fail(where, std::string("\"") + key + "\" must be a non-empty string");
    return value.get<std::string>();
}

int Int(const Json& object, const char* key, const std::string& where) {
    const Json& value = Member(object, key, where);
    if (!value.is_number_integer()) Fail(where, std::string("\"") + key + "\" must be an integer");
    return value.get<int>();
}

// An empty list passes; callers that need at least one entry, such as the channels and the
// profiles, check that themselves.
const Json& List(const Json& object, const char* key, const std::string& where) {
    const Json& value = Member(object, key, where);
    if (!value.is_array()) Fail(where, std::string("\"") + key + "\" must be a list");
    return value;
}

// Ids become file names and path segments: keep them plain.
std::string Id(const Json& object, const std::string& where) {
    // The allowed set includes '-', so an id can itself hold the separator used in event ids.
    // ProgramEvent therefore splits from the right.
    std::string id = Text(object, "id", where);
    for (const char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            Fail(where, "\"id\" may hold only letters, digits, '-' and '_'");
    return id;
}

// The package's file name: a plain name, no folders.
std::string FileName(const Json& object, const char* key, const std::string& where) {
    std::string name = Text(object, key, where);
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            Fail(where, std::string("\"") + key + "\" may hold only letters, digits, '-', '_' and '.'");
    // Full stops are allowed for extensions, so a leading one is refused separately; this rules
    // out "." and ".." as well as hidden files.
    if (name.starts_with('.')) Fail(where, std::string("\"") + key + "\" must not begin with '.'");
    return name;
}

// Gives the colour as 0xRRGGBB, red in the highest byte. Each hex digit pushes the earlier ones up
// by four bits, so "#10A0FF" becomes 0x10A0FF; both letter cases are taken.
uint32_t Colour(const Json& object, const char* key, const std::string& where) {
    const std::string text = Text(object, key, where);
    if (text.size() != 7 || text[0] != '#') Fail(where, std::string("\"") + key + "\" must be #RRGGBB");
    uint32_t value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else Fail(where, std::string("\"") + key + "\" must be #RRGGBB");
        value = value << 4 | uint32_t(digit);
    }
    return value;
}

// Minutes after midnight of "HH:MM".
int ClockMinutes(const Json& object, const char* key, const std::string& where) {
    const std::string text = Text(object, key, where);
    int h = 0, m = 0;
    char tail = 0;
    // The final %c is there to fail: exactly two conversions means that nothing follows the
    // minutes. "08:30" gives 8 * 60 + 30 = 510, while "08:30x" converts three items and is
    // refused. "24:00" is out of range, so a time is at most 1439.
    if (std::sscanf(text.c_str(), "%2d:%2d%c", &h, &m, &tail) != 2 || h < 0 || h > 23 || m < 0 || m > 59)
        Fail(where, std::string("\"") + key + "\" must be HH:MM");
    return h * 60 + m;
}

// Works in place through nested lists and objects, changing string values but not keys. Other
// placeholders, such as "{width}", stay as they are.
void ReplaceBase(Json& value, const std::string& base) {
    if (value.is_string()) {
        std::string& text = value.get_ref<std::string&>();
        // The search goes on after the inserted address, so text that came from `base` is not
        // scanned again and the loop ends whatever `base` holds.
        for (size_t at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at + base.size()))
            text.replace(at, 6, base);
    } else if (value.is_structured()) {
        for (Json& item : value) ReplaceBase(item, base);
    }
}

// Drops the stand-in's own keys (those beginning with '_') from an answer object.
void DropPrivate(Json& object) {
    // Only keys at the top level are dropped. erase returns the next element, so the iterator
    // moves on by itself only when nothing was removed. Callers must read the private keys they
    // need first.
    for (auto it = object.begin(); it != object.end();) {
        if (it.key().starts_with('_')) it = object.erase(it);
        else ++it;
    }
}

// Writes a day as YYYYMMDD in UTC, the eight-character middle part of an event id. ProgramEvent
// relies on that width when it takes the id apart.
std::string DayStamp(int64_t dayStart) {
    const time_t t = time_t(dayStart);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[36];  // room for three full ints
    std::snprintf(text, sizeof text, "%04d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return text;
}

// Midnight at or before t. C++ division rounds towards zero, so negative times are first moved
// down by kDay - 1: for t = -1, -86400 / 86400 * 86400 gives -86400, where plain division would
// give 0.
int64_t FloorDay(int64_t t) { return (t >= 0 ? t : t - (kDay - 1)) / kDay * kDay; }

// The parsed <dataDir>/catalogue.json; its root must be an object.
Json ReadRoot(const std::string& dataDir) {
    const std::string file = dataDir + "/catalogue.json";
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("catalogue.json: cannot open " + file);
    std::stringstream text;
    text << in.rdbuf();
    Json root;
    try {
        // A syntax error is rethrown as runtime_error with the file's name in front, so callers
        // see the same kind of error as from Fail.
        root = Json::parse(text.str());
    } catch (const Json::parse_error& e) {
        throw std::runtime_error(std::string("catalogue.json: ") + e.what());
    }
    if (!root.is_object()) Fail("root", "must be an object");
    return root;
}

}  // namespace

// Always UTC, whatever the machine's time zone, which is what the final Z states. Fractions of a
// second are not carried.
std::string IsoTime(int64_t unixSeconds) {
    const time_t t = time_t(unixSeconds);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool ParseDate(const std::string& text, int64_t& dayStart) {
    int y = 0, mo = 0, d = 0;
    char tail = 0;
    // The length check forces full padding, and the trailing %c must find nothing, so three
    // conversions means a bare YYYY-MM-DD.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3) return false;
    if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    tm parts{};
    parts.tm_year = y - 1900;
    parts.tm_mon = mo - 1;
    parts.tm_mday = d;
    // timegm reads the parts as UTC and rewrites them in normal form, so 31 April comes back as 1
    // May. Comparing the parts afterwards finds such days without a table of month lengths.
    // `dayStart` is written only on success.
    const time_t t = timegm(&parts);
    if (parts.tm_mday != d || parts.tm_mon != mo - 1) return false;  // 31 April and the like
    dayStart = int64_t(t);
    return true;
}

// A channelCount of 0 means as many channels as the catalogue lists; a smaller number cuts the
// list and a larger one fills it with copies. The address is not known here, so the result still
// holds "{base}" markers until Bind runs.
Catalogue Catalogue::Load(const std::string& dataDir, int channelCount) {
    const Json root = ReadRoot(dataDir);
    if (channelCount < 0 || channelCount > 10000) Fail("channels", "the channel count must be 0 to 10000");

    Catalogue c;
    c.LoadAccount(root);
    c.LoadSchedules(root);
    // Schedules must be in place by now, since each channel names one. The set returned holds
    // every id in the file, even those the count cuts off, so rules, products and favourites
    // naming them still load when few channels are asked for.
    const std::set<std::string> channelIds = c.LoadChannels(root, channelCount);
    // Must come before LoadRules and LoadClientData, which look films up with FindMovie.
    c.LoadMoviesAndProfiles(root);
    c.LoadOffers(root, channelIds);
    c.LoadRules(root, channelIds);
    c.LoadClientData(root, channelIds);
    c.LoadDownloads(root);
    c.LoadPayments(root);
    c.LoadPages(root, dataDir);
    return c;
}

void Catalogue::LoadAccount(const Json& root) {
    const Json& clients = Member(root, "clients", "root");
    // Both client pairs must be present, whichever network is in use.
    for (const bool iptv : {false, true}) {
        const char* key = iptv ? "iptv" : "internet";
        const Json& pair = Member(clients, key, "clients");
        ClientPair& out = iptv ? m_Iptv : m_Internet;
        out.id = Text(pair, "client_id", std::string("clients.") + key);
        out.secret = Text(pair, "client_secret", std::string("clients.") + key);
    }
    const Json& account = Member(root, "account", "root");
    m_Username = Text(account, "username", "account");
    m_Password = Text(account, "password", "account");
    m_Region = Text(account, "region_uid", "account");
    m_IptvRegion = Text(account, "iptv_region_uid", "account");
}

void Catalogue::LoadSchedules(const Json& root) {
    const Json& schedulesByName = Member(root, "schedules", "root");
    if (!schedulesByName.is_object()) Fail("schedules", "must be an object");
    for (const auto& [name, slots] : schedulesByName.items()) {
        const std::string where = "schedules." + name;
        // At least one slot is needed because the schedule loops take the index modulo the number
        // of slots.
        if (!slots.is_array() || slots.empty()) Fail(where, "must be a non-empty list");
        std::vector<Slot>& out = m_Schedules[name];
        for (size_t i = 0; i < slots.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            Slot slot{Text(slots[i], "name", at), Text(slots[i], "description", at), Text(slots[i], "genre", at),
                      Int(slots[i], "minutes", at)};
            // The lower bound also guarantees that the loops walking through a day move forward
            // and end: with 5-minute slots a day holds 288 programmes, so an event's index stays
            // within the four digits ProgramEvent accepts.
            if (slot.minutes < 5 || slot.minutes > 1440) Fail(at, "\"minutes\" must be 5 to 1440");
            out.push_back(std::move(slot));
        }
    }
}

// Fills m_Channels, m_ArtOf and m_ScheduleOf in step: the same index means the same channel in all
// three, and m_ChannelIndex maps an id to it. Anything that adds or reorders channels must keep
// the four together.
std::set<std::string> Catalogue::LoadChannels(const Json& root, int channelCount) {
    // Channels of the catalogue, then numbered copies up to the asked count.
    const Json& channels = List(root, "channels", "root");
    if (channels.empty()) Fail("channels", "the list is empty");
    std::vector<Json> base;
    std::vector<std::string> schedules;
    std::set<std::string> baseIds;
    for (size_t i = 0; i < channels.size(); ++i) {
        const std::string where = "channels[" + std::to_string(i) + "]";
        Json channel = channels[i];
        const std::string id = Id(channel, where);
        // Called for the check alone, the result being thrown away. The slug and name are also
        // extended for copies below, which needs them to be strings.
        for (const char* key : {"slug", "name", "description", "distribution"}) Text(channel, key, where);
        Int(channel, "position", where);
        Int(channel, "free", where);
        const std::string schedule = Text(channel, "_schedule", where);
        if (!m_Schedules.count(schedule)) Fail(where, "no schedule \"" + schedule + "\"");
        if (!baseIds.insert(id).second) Fail(where, "id \"" + id + "\" is used twice");
        // These names and sizes must agree with the links and original sizes that Bind writes.
        // Pictures are listed once per catalogue channel, not per copy, since copies share them.
        m_Artworks.push_back({"logos/" + id + ".png", 256, 256, Colour(channel, "_logo_color", where), Artwork::Fill});
        m_Artworks.push_back(
            {"previews/" + id + ".png", 320, 180, Colour(channel, "_preview_color", where), Artwork::Band});
        // Only now, after the schedule and both colours have been read from the private keys, can
        // these be removed from what clients see.
        DropPrivate(channel);
        base.push_back(std::move(channel));
        schedules.push_back(schedule);
    }
    const size_t count = channelCount > 0 ? size_t(channelCount) : base.size();
    for (size_t i = 0; i < count; ++i) {
        // Goes round the catalogue's channels in turn. With 3 in the file and 5 asked for, i = 3
        // copies the first as "g4" and i = 4 the second as "g5", with positions 4 and 5.
        const size_t from = i % base.size();
        Json channel = base[from];
        // Taken before the id is changed, so a copy remembers the channel it came from. Pictures
        // and product membership both go by this id.
        const std::string art = channel["id"].get<std::string>();
        if (i >= base.size()) {
            const std::string n = std::to_string(i + 1);
            channel["id"] = "g" + n;
            channel["slug"] = channel["slug"].get<std::string>() + "-" + n;
            channel["name"] = channel["name"].get<std::string>() + " " + n;
            channel["position"] = int(i + 1);
        }
        // Catalogue ids were already checked against each other, so a clash here means that a
        // made-up id such as "g4" is also a real one. Without this check FindChannel could reach
        // only one of the two.
        if (!m_ChannelIndex.emplace(channel["id"].get<std::string>(), int(m_Channels.size())).second)
            Fail("channels", "the copy id \"" + channel["id"].get<std::string>() + "\" is a catalogue id");
        m_Channels.push_back(std::move(channel));
        m_ArtOf.push_back(art);
        m_ScheduleOf.push_back(schedules[from]);
    }
    return baseIds;
}

void Catalogue::LoadMoviesAndProfiles(const Json& root) {
    const Json& movies = List(root, "movies", "root");
    for (size_t i = 0; i < movies.size(); ++i) {
        const std::string where = "movies[" + std::to_string(i) + "]";
        Json movie = movies[i];
        const std::string id = Id(movie, where);
        Text(movie, "name", where);
        m_Artworks.push_back({"posters/" + id + ".png", 200, 300, Colour(movie, "_color", where), Artwork::Band});
        // The clip is optional. Films without one are left out of m_FilmClips and FilmClip gives
        // them the default, while an unknown name stops the load.
        if (movie.contains("_clip")) {
            const std::string clip = Text(movie, "_clip", where);
            if (clip != "test-pattern.mp4" && clip != "long-pattern.mp4")
                Fail(where, "\"_clip\" names no clip: \"" + clip + "\"");
            m_FilmClips[id] = clip;
        }
        DropPrivate(movie);
        movie["object"] = "movie";
        m_Movies.push_back(std::move(movie));
    }

    const Json& avatars = List(root, "avatars", "root");
    std::set<std::string> avatarIds;
    for (size_t i = 0; i < avatars.size(); ++i) {
        const std::string where = "avatars[" + std::to_string(i) + "]";
        const std::string id = Id(avatars[i], where);
        m_Artworks.push_back({"avatars/" + id + ".png", 128, 128, Colour(avatars[i], "_color", where), Artwork::Disc});
        m_Avatars.push_back({{"object", "avatar"}, {"id", id}});
        avatarIds.insert(id);
    }

    const Json& profiles = List(root, "profiles", "root");
    if (profiles.empty()) Fail("profiles", "the list is empty");
    for (size_t i = 0; i < profiles.size(); ++i) {
        const std::string where = "profiles[" + std::to_string(i) + "]";
        Json profile = profiles[i];
        Id(profile, where);
        Text(profile, "name", where);
        // Avatars are read first so that this reference can be checked. Bind later adds the
        // picture to the same "avatar" object, using this id.
        const std::string avatar = Text(Member(profile, "avatar", where), "id", where + ".avatar");
        if (!avatarIds.count(avatar)) Fail(where, "no avatar \"" + avatar + "\"");
        profile["object"] = "user";
        m_Profiles.push_back(std::move(profile));
    }
}

void Catalogue::LoadOffers(const Json& root, const std::set<std::string>& channelIds) {
    const Json& products = List(root, "products", "root");
    for (size_t i = 0; i < products.size(); ++i) {
        const std::string where = "products[" + std::to_string(i) + "]";
        Id(products[i], where);
        // Checked against the catalogue's own ids, so a product cannot name a numbered copy;
        // ProductChannels adds the copies itself.
        for (const Json& id : List(products[i], "channels", where))
            if (!id.is_string() || !channelIds.count(id.get<std::string>()))
                Fail(where, "\"channels\" names a channel the catalogue does not have");
        m_Products.push_back(products[i]);
    }
    m_Subscriptions = List(root, "subscriptions", "root");
    for (size_t i = 0; i < m_Subscriptions.size(); ++i) {
        const std::string where = "subscriptions[" + std::to_string(i) + "]";
        Text(m_Subscriptions[i], "status", where);
    }
}

void Catalogue::LoadRules(const Json& root, const std::set<std::string>& channelIds) {
    m_BlackoutRules = List(root, "blackouts", "root");
    for (size_t i = 0; i < m_BlackoutRules.size(); ++i) {
        const std::string where = "blackouts[" + std::to_string(i) + "]";
        const Json& rule = m_BlackoutRules[i];
        Id(rule, where);
        // The results are not kept: Blackouts works the times out again for the current day.
        // Checking here means a bad time stops the load rather than a later request.
        ClockMinutes(rule, "from", where);
        ClockMinutes(rule, "to", where);
        const std::string channel = Text(rule, "channel", where);
        if (!channelIds.count(channel)) Fail(where, "no channel \"" + channel + "\"");
        // Both flags may be left out, and Blackouts then answers false. The presence test must
        // come first, because [] on a const object needs the key to exist.
        if (rule.contains("live_available") && !rule["live_available"].is_boolean())
            Fail(where, "\"live_available\" must be true or false");
        if (rule.contains("catchup_available") && !rule["catchup_available"].is_boolean())
            Fail(where, "\"catchup_available\" must be true or false");
    }

    m_HistoryRules = List(root, "watch_history", "root");
    for (size_t i = 0; i < m_HistoryRules.size(); ++i) {
        const std::string where = "watch_history[" + std::to_string(i) + "]";
        // WatchHistory uses the film's index without a test, so a rule naming an unknown film must
        // be refused here.
        if (FindMovie(Text(m_HistoryRules[i], "movie", where)) < 0) Fail(where, "no such movie");
        Int(m_HistoryRules[i], "hours_ago", where);
        if (!Member(m_HistoryRules[i], "progress", where).is_number()) Fail(where, "\"progress\" must be a number");
    }

    m_Questions = List(root, "faq", "root");
    for (size_t i = 0; i < m_Questions.size(); ++i) {
        const std::string where = "faq[" + std::to_string(i) + "]";
        Id(m_Questions[i], where);
        Text(m_Questions[i], "section", where);
        List(m_Questions[i], "platforms", where);
    }
}

void Catalogue::LoadClientData(const Json& root, const std::set<std::string>& channelIds) {
    m_ClientConfigs = Member(root, "client_configs", "root");
    if (!m_ClientConfigs.is_object()) Fail("client_configs", "must be an object");
    m_Favorites = Member(root, "favorites", "root");
    if (!m_Favorites.is_object()) Fail("favorites", "must be an object");
    for (const auto& [kind, ids] : m_Favorites.items()) {
        if (!ids.is_array()) Fail("favorites." + kind, "must be a list");
        for (const Json& id : ids) {
            // Only the kinds "channels" and "movies" can hold items; an id under another kind
            // counts as unknown and stops the load.
            const bool known = id.is_string() && ((kind == "channels" && channelIds.count(id.get<std::string>())) ||
                                                  (kind == "movies" && FindMovie(id.get<std::string>()) >= 0));
            if (!known) Fail("favorites." + kind, "names an item the catalogue does not have");
        }
    }
    m_StreamAds = Member(root, "stream_ads", "root");
    Text(m_StreamAds, "url_template", "stream_ads");
    m_FilmAd = Member(root, "film_ad", "root");
    Text(m_FilmAd, "url_template", "film_ad");
    // The film's id is kept apart before DropPrivate removes it, leaving m_FilmAd as a plain
    // answer object for FilmAds to hand out.
    m_FilmAdMovie = Text(m_FilmAd, "_movie", "film_ad");
    if (FindMovie(m_FilmAdMovie) < 0) Fail("film_ad", "no movie \"" + m_FilmAdMovie + "\"");
    DropPrivate(m_FilmAd);
}

void Catalogue::LoadDownloads(const Json& root) {
    const Json& update = Member(root, "update", "root");
    m_Update.app = Text(update, "app", "update");
    m_Update.version = Text(update, "version", "update");
    // All three numbers must convert: "1.2.3" gives 1, 2 and 3, while "1.2" converts two and is
    // refused. The text form is kept beside them.
    if (std::sscanf(m_Update.version.c_str(), "%d.%d.%d", &m_Update.major, &m_Update.minor, &m_Update.build) != 3)
        Fail("update", "\"version\" must be three numbers with full stops");
    m_Update.type = Text(update, "type", "update");
    m_Update.name = FileName(update, "name", "update");
    m_Update.userCanIgnore = Int(update, "user_can_ignore", "update");
    m_Update.size = Int(update, "size", "update");
    // 16 << 20 is 16,777,216 bytes, and the bound itself is allowed. The speed-test files below
    // have the same limits.
    if (m_Update.size < 1 || m_Update.size > (16 << 20)) Fail("update", "\"size\" must be 1 to 16 MiB");

    const Json& speedFiles = List(root, "speed_test_files", "root");
    for (size_t i = 0; i < speedFiles.size(); ++i) {
        const std::string where = "speed_test_files[" + std::to_string(i) + "]";
        const int size = Int(speedFiles[i], "size", where);
        if (size < 1 || size > (16 << 20)) Fail(where, "\"size\" must be 1 to 16 MiB");
        // Keyed by name, so if a name is listed twice the later size replaces the earlier one.
        m_SpeedTestFiles[FileName(speedFiles[i], "name", where)] = size;
    }
}

void Catalogue::LoadPayments(const Json& root) {
    const Json& payments = List(root, "payments", "root");
    for (size_t i = 0; i < payments.size(); ++i) {
        const std::string where = "payments[" + std::to_string(i) + "]";
        DemoPayment payment{Id(payments[i], where), {}};
        for (const Json& status : List(payments[i], "statuses", where)) {
            if (!status.is_string() || status.get_ref<const std::string&>().empty())
                Fail(where, "\"statuses\" must hold non-empty strings");
            payment.statuses.push_back(status.get<std::string>());
        }
        // With at least one status there is always a last one to settle on.
        if (payment.statuses.empty()) Fail(where, "\"statuses\" must not be empty");
        m_Payments.push_back(std::move(payment));
    }
}

void Catalogue::LoadPages(const Json& root, const std::string& dataDir) {
    const Json& pages = List(root, "pages", "root");
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string where = "pages[" + std::to_string(i) + "]";
        // The list holds bare strings while FileName reads a member of an object, so the name is
        // wrapped in one for the check. It must pass before it becomes part of a path.
        const std::string name = FileName(Json{{"name", pages[i]}}, "name", where);
        std::ifstream page(dataDir + "/pages/" + name, std::ios::binary);
        // Pages are read whole at load time, so a missing one stops the load, and later edits on
        // disk are not seen.
        if (!page) Fail(where, "cannot open pages/" + name);
        std::stringstream body;
        body << page.rdbuf();
        m_Pages[name] = body.str();
    }
}

// The pointer leads into m_Payments and holds only while that list is unchanged; an unknown id
// gives null.
const DemoPayment* Catalogue::Payment(const std::string& id) const {
    for (const DemoPayment& payment : m_Payments)
        if (payment.id == id) return &payment;
    return nullptr;
}

std::string Catalogue::PictureUrl(const std::string& name) const { return m_Base + "/media/" + name; }

// Call this once after Load, with an address that has no final slash, since PictureUrl adds one.
// The "{base}" markers are replaced in place, so a second call with another address would find
// none left to change.
void Catalogue::Bind(const std::string& baseUrl) {
    m_Base = baseUrl;
    for (size_t i = 0; i < m_Channels.size(); ++i) {
        const std::string& art = m_ArtOf[i];
        const std::string logo = PictureUrl("logos/" + art + ".png");
        const std::string preview = PictureUrl("previews/" + art + ".png");
        Json& channel = m_Channels[i];
        channel["object"] = "channel";
        // The order counts: Event takes its picture from images[1], the preview. The width, height
        // and crop placeholders are left in the links for the client to fill in.
        channel["images"] = Json::array({
            {{"type", "logo"},
             {"url_template", logo + "?width={width}&height={height}&crop={crop}"},
             {"original_width", 256},
             {"original_height", 256}},
            {{"type", "preview"},
             {"url_template", preview + "?width={width}&height={height}"},
             {"original_width", 320},
             {"original_height", 180}},
        });
        for (const char* key : {"live_preview", "iptv_live_preview"})
            channel[key] = {{"url_template", preview + "?live=1&width={width}&height={height}"},
                            {"original_width", 320},
                            {"original_height", 180}};
        ReplaceBase(channel, baseUrl);
    }
    for (Json& movie : m_Movies) {
        const std::string poster = PictureUrl("posters/" + movie["id"].get<std::string>() + ".png");
        movie["images"] = Json::array({{{"type", "poster"},
                                        {"url_template", poster + "?width={width}&height={height}&crop={crop}"},
                                        {"original_width", 200},
                                        {"original_height", 300}}});
        ReplaceBase(movie, baseUrl);
    }
    const auto avatarImage = [this](const std::string& id) {
        return Json{{"url_template", PictureUrl("avatars/" + id + ".png") + "?width={width}&height={height}"}};
    };
    for (Json& avatar : m_Avatars) avatar["image"] = avatarImage(avatar["id"].get<std::string>());
    for (Json& profile : m_Profiles)
        profile["avatar"]["image"] = avatarImage(profile["avatar"]["id"].get<std::string>());
    // Channels and films were handled in their own loops above. A new section whose text may hold
    // "{base}" has to be added to this list.
    for (Json* part : {&m_Profiles, &m_Subscriptions, &m_Products, &m_Questions, &m_ClientConfigs, &m_StreamAds, &m_FilmAd})
        ReplaceBase(*part, baseUrl);
}

int Catalogue::FindChannel(const std::string& id) const {
    const auto it = m_ChannelIndex.find(id);
    return it == m_ChannelIndex.end() ? -1 : it->second;
}

// Only one film carries advertising; for every other id the answer is null.
const Json* Catalogue::FilmAds(const std::string& movieId) const {
    return movieId == m_FilmAdMovie ? &m_FilmAd : nullptr;
}

std::string Catalogue::FilmClip(const std::string& movieId) const {
    const auto it = m_FilmClips.find(movieId);
    return it == m_FilmClips.end() ? "test-pattern.mp4" : it->second;
}

// Gives the first film with the id, or -1. Test the result before using it as an index, since -1
// turned into size_t is far out of range.
int Catalogue::FindMovie(const std::string& id) const {
    for (size_t i = 0; i < m_Movies.size(); ++i)
        if (m_Movies[i]["id"] == id) return int(i);
    return -1;
}

// Matches on the id a channel was copied from, so if "news" is in the product, its copy "g4" is
// listed too, under its own id and name. Channels cut off by the count do not appear. An unknown
// product gives false and leaves `out` alone.
bool Catalogue::ProductChannels(const std::string& productId, Json& out) const {
    for (const Json& product : m_Products) {
        if (product["id"] != productId) continue;
        std::set<std::string> ids;
        for (const Json& id : product["channels"]) ids.insert(id.get<std::string>());
        out = Json::array();
        // Copies of a channel belong to the products of the channel they copy.
        for (size_t i = 0; i < m_Channels.size(); ++i)
            if (ids.count(m_ArtOf[i]))
                out.push_back({{"object", "channel"}, {"id", m_Channels[i]["id"]}, {"name", m_Channels[i]["name"]}});
        return true;
    }
    return false;
}

const Json* Catalogue::ClientConfig(const std::string& id) const {
    const auto it = m_ClientConfigs.find(id);
    return it == m_ClientConfigs.end() ? nullptr : &*it;
}

// Returns a fresh copy, so the caller can change the lists without touching the catalogue. A kind
// whose list is empty gets no entry.
std::map<std::string, std::vector<std::string>> Catalogue::InitialFavorites() const {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [kind, ids] : m_Favorites.items())
        if (ids.is_array())
            for (const Json& id : ids)
                if (id.is_string()) out[kind].push_back(id.get<std::string>());
    return out;
}

// Each rule gives one window, starting on the UTC day of `now`, whether or not it is running at
// that moment.
Json Catalogue::Blackouts(int64_t now) const {
    const int64_t day = FloorDay(now);
    Json out = Json::array();
    for (const Json& rule : m_BlackoutRules) {
        const int64_t start = day + ClockMinutes(rule, "from", "blackouts") * 60;
        int64_t end = day + ClockMinutes(rule, "to", "blackouts") * 60;
        // A window ending at or before its start runs past midnight. From 22:00 to 02:00 starts
        // 79200 seconds into the day and ends at 7200 + 86400 = 93600, four hours later; equal
        // times give a full day.
        if (end <= start) end += kDay;
        const int channel = FindChannel(rule["channel"].get<std::string>());
        if (channel < 0) continue;  // the channel count cut it off
        out.push_back({{"object", "blackout"},
                       {"id", rule["id"]},
                       {"channel",
                        {{"object", "channel"}, {"id", m_Channels[channel]["id"]}, {"name", m_Channels[channel]["name"]}}},
                       {"start_at", IsoTime(start)},
                       {"end_at", IsoTime(end)},
                       {"live_available", rule.value("live_available", false)},
                       {"catchup_available", rule.value("catchup_available", false)}});
    }
    return out;
}

Json Catalogue::WatchHistory(int64_t now) const {
    Json out = Json::array();
    int n = 0;
    for (const Json& rule : m_HistoryRules) {
        const int movie = FindMovie(rule["movie"].get<std::string>());
        out.push_back({{"object", "watch_history_item"},
                       {"id", "wh-" + std::to_string(++n)},
                       {"progress", rule["progress"]},
                       {"updated_at", IsoTime(now - int64_t(rule["hours_ago"].get<int>()) * 3600)},
                       {"resource", m_Movies[size_t(movie)]}});
    }
    return out;
}

const std::vector<Catalogue::Slot>& Catalogue::ScheduleOf(int channel) const {
    return m_Schedules.at(m_ScheduleOf[size_t(channel)]);
}

// `start` and `dayStart` are unshifted schedule times. The shift is added only to the printed
// times, so the id stays the same while programmes are moved and ProgramEvent can still find it.
Json Catalogue::Event(int channel, int64_t dayStart, int index, int64_t start, const Slot& slot) const {
    const Json& ch = m_Channels[size_t(channel)];
    // The schedule starts afresh at midnight, so the day's last programme is cut there: 90 minutes
    // from 23:00 end at 24:00, not 00:30.
    const int64_t end = std::min(start + int64_t(slot.minutes) * 60, dayStart + kDay);
    Json event = {{"object", "program_event"},
                  {"id", ch["id"].get<std::string>() + "-" + DayStamp(dayStart) + "-" + std::to_string(index)},
                  {"channel_id", ch["id"]},
                  {"program_id", m_ScheduleOf[size_t(channel)] + "-" + std::to_string(index)},
                  {"name", slot.name},
                  {"description", slot.description},
                  {"start_at", IsoTime(start + m_ScheduleShift)},
                  {"end_at", IsoTime(end + m_ScheduleShift)},
                  {"genres", Json::array({{{"name", slot.genre}}})},
                  {"images", Json::array({{{"url_template", ch["images"][1]["url_template"]},
                                           {"original_width", 320},
                                           {"original_height", 180}}})}};
    Json owner = {{"object", "channel"}, {"id", ch["id"]}};
    if (ch.contains("catchup_availability")) owner["catchup_availability"] = ch["catchup_availability"];
    event["channel"] = std::move(owner);
    return event;
}

Json Catalogue::ProgramEvents(int channel, int64_t dayStart) const {
    Json out = Json::array();
    const std::vector<Slot>& slots = ScheduleOf(channel);
    // The range is 48 hours, from noon the day before to noon the day after. Hourly slots give 12
    // + 24 + 12 = 48 events.
    const int64_t from = dayStart - kDay / 2, to = dayStart + kDay + kDay / 2;
    // Three days are walked because the range reaches into both neighbours, and each begins again
    // with the first slot.
    for (int64_t day = dayStart - kDay; day <= dayStart + kDay; day += kDay) {
        int64_t start = day;
        for (int index = 0; start < day + kDay; ++index) {
            const Slot& slot = slots[size_t(index) % slots.size()];
            const int64_t end = start + int64_t(slot.minutes) * 60;
            // Any overlap is enough, so a programme running across noon at either edge is included
            // whole, while one that ends exactly at the first edge is not.
            if (end > from && start < to) out.push_back(Event(channel, day, index, start, slot));
            start = end;
        }
    }
    return out;
}

// Finds the programme that the unshifted schedule has running at `at` and returns how far it must
// move to start then. With hourly slots and `at` at 10:20, the programme of 10:00 is found and the
// result is 1200 seconds. The result is never negative, and 0 means one already starts there.
int64_t Catalogue::ShiftStartingAt(int channel, int64_t at) const {
    const std::vector<Slot>& slots = ScheduleOf(channel);
    const int64_t day = FloorDay(at);
    int64_t start = day;
    for (int index = 0;; ++index) {
        const int64_t next = start + int64_t(slots[size_t(index) % slots.size()].minutes) * 60;
        if (next > at || next >= day + kDay) return at - start;
        start = next;
    }
}

// Takes apart the id that Event builds, channel-YYYYMMDD-index, and walks that day again to
// rebuild the event. `out` is set only when true is returned.
bool Catalogue::ProgramEvent(const std::string& id, Json& out) const {
    const size_t last = id.rfind('-');
    // A dash at position 0 is refused here because last - 1 below would wrap round to a huge
    // number.
    if (last == std::string::npos || last == 0) return false;
    const size_t stamp = id.rfind('-', last - 1);
    // A distance of 9 between the two dashes means exactly eight characters of date, so the substr
    // calls below have all they need. In "news-hd-YYYYMMDD-7" the channel is "news-hd", dash
    // included.
    if (stamp == std::string::npos || last - stamp != 9) return false;
    const std::string digits = id.substr(last + 1);
    // Four digits at most keeps stoi clear of overflow, and the digit test keeps it from throwing.
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::string date = id.substr(stamp + 1, 8);
    int64_t day = 0;
    if (!ParseDate(date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2), day)) return false;
    const int channel = FindChannel(id.substr(0, stamp));
    if (channel < 0) return false;
    const int wanted = std::stoi(digits);
    const std::vector<Slot>& slots = ScheduleOf(channel);
    int64_t start = day;
    // The walk must match the one in ProgramEvents, or ids from there would lead to other
    // programmes here. An index beyond the day's last programme runs out of the loop and gives
    // false.
    for (int index = 0; start < day + kDay; ++index) {
        const Slot& slot = slots[size_t(index) % slots.size()];
        if (index == wanted) {
            out = Event(channel, day, index, start, slot);
            return true;
        }
        start += int64_t(slot.minutes) * 60;
    }
    return false;
}

}  // namespace mirel::standin
