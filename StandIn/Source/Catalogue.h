#pragma once
// The demo catalogue: catalogue.json read and checked once, the channel list
// stretched to the asked length, and every answer object of the back end
// built from it. Read-only after Bind; the back end guards its own state.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace mirel::standin {

using Json = nlohmann::json;

// A picture the media store draws: flat colour, the shape by kind.
struct Artwork {
    std::string name;  // "logos/101.png"
    int width = 0;
    int height = 0;
    uint32_t rgb = 0;  // 0xRRGGBB
    enum Shape { Fill, Band, Disc } shape = Fill;
};

struct ClientPair {
    std::string id;
    std::string secret;
};

struct UpdatePackage {
    std::string app;
    std::string version;
    int major = 0, minor = 0, build = 0;
    std::string type;
    std::string name;
    int userCanIgnore = 0;
    int size = 0;
};

// A payment whose status answers walk through `statuses`; the last one stays.
struct DemoPayment {
    std::string id;
    std::vector<std::string> statuses;
};

class Catalogue {
public:
    // Reads <dataDir>/catalogue.json. Throws std::runtime_error naming the
    // file and the faulty entry when it cannot be read or lacks a field.
    static Catalogue Load(const std::string& dataDir, int channelCount);

    // Writes the server's address into every "{base}" of the data and into
    // the picture addresses. Called once, before serving.
    void Bind(const std::string& baseUrl);

    const ClientPair& Client(bool iptv) const { return iptv ? m_Iptv : m_Internet; }
    const std::string& Username() const { return m_Username; }
    const std::string& Password() const { return m_Password; }
    const std::string& RegionUid(bool iptv) const { return iptv ? m_IptvRegion : m_Region; }

    // Channels in list order, as the back end answers them.
    const std::vector<Json>& Channels() const { return m_Channels; }
    // Index in Channels(), or -1.
    int FindChannel(const std::string& id) const;
    const std::vector<Json>& Movies() const { return m_Movies; }
    int FindMovie(const std::string& id) const;
    const Json& Profiles() const { return m_Profiles; }
    const Json& Avatars() const { return m_Avatars; }
    const Json& Subscriptions() const { return m_Subscriptions; }
    // Channel items of a product's channels; false when there is no such product.
    bool ProductChannels(const std::string& productId, Json& out) const;
    const Json& Questions() const { return m_Questions; }
    // Null when there is no such configuration.
    const Json* ClientConfig(const std::string& id) const;
    // Favourite ids a new user starts with, by kind.
    std::map<std::string, std::vector<std::string>> InitialFavorites() const;
    // The stream answer's "ads" object.
    const Json& StreamAds() const { return m_StreamAds; }
    // The "ads" object of the one film with an ad of its own ("_movie"), or null.
    const Json* FilmAds(const std::string& movieId) const;
    // The clip a film's stream plays ("_clip": "long-pattern.mp4"), else "test-pattern.mp4".
    std::string FilmClip(const std::string& movieId) const;
    const UpdatePackage& Update() const { return m_Update; }
    // Speed-test files by name: their sizes in bytes.
    const std::map<std::string, int>& SpeedTestFiles() const { return m_SpeedTestFiles; }
    // Null when there is no such payment.
    const DemoPayment* Payment(const std::string& id) const;
    // HTML pages read from <dataDir>/pages, by file name.
    const std::map<std::string, std::string>& Pages() const { return m_Pages; }

    // Blackouts of the UTC day holding `now`.
    Json Blackouts(int64_t now) const;
    Json WatchHistory(int64_t now) const;
    // Programme events of a channel from 12 hours before the UTC day that
    // begins at `dayStart` to 12 hours after it; each channel's schedule
    // repeats every UTC day.
    Json ProgramEvents(int channel, int64_t dayStart) const;
    // One event by the id ProgramEvents gave it; false when it names none.
    bool ProgramEvent(const std::string& id, Json& out) const;
    // Every event's times move by `seconds` (0: the day's own schedule).
    void SetScheduleShift(int64_t seconds) { m_ScheduleShift = seconds; }
    // The shift, 0 or more and shorter than the programme, that makes a
    // programme of `channel` start at `at`.
    int64_t ShiftStartingAt(int channel, int64_t at) const;

    const std::vector<Artwork>& Artworks() const { return m_Artworks; }

private:
    struct Slot {
        std::string name;
        std::string description;
        std::string genre;
        int minutes = 0;
    };

    // Load's steps, in the order the file is checked; each throws as Load does.
    void LoadAccount(const Json& root);
    void LoadSchedules(const Json& root);
    // Returns the ids of the catalogue's own channels (not of the copies).
    std::set<std::string> LoadChannels(const Json& root, int channelCount);
    void LoadMoviesAndProfiles(const Json& root);
    // Products and subscriptions.
    void LoadOffers(const Json& root, const std::set<std::string>& channelIds);
    // Blackouts, watch history and questions.
    void LoadRules(const Json& root, const std::set<std::string>& channelIds);
    // Client configurations, favourites and ads.
    void LoadClientData(const Json& root, const std::set<std::string>& channelIds);
    // The update package and the speed-test files.
    void LoadDownloads(const Json& root);
    void LoadPayments(const Json& root);
    void LoadPages(const Json& root, const std::string& dataDir);

    Json Event(int channel, int64_t dayStart, int index, int64_t start, const Slot& slot) const;
    const std::vector<Slot>& ScheduleOf(int channel) const;
    std::string PictureUrl(const std::string& name) const;

    ClientPair m_Internet, m_Iptv;
    std::string m_Username, m_Password;
    std::string m_Region, m_IptvRegion;
    std::string m_Base;
    std::vector<Json> m_Channels;
    // The catalogue channel whose artwork and schedule a channel uses.
    std::vector<std::string> m_ArtOf;
    std::vector<std::string> m_ScheduleOf;
    std::map<std::string, int> m_ChannelIndex;
    std::vector<Json> m_Movies;
    Json m_Profiles = Json::array();
    Json m_Avatars = Json::array();
    Json m_Subscriptions = Json::array();
    Json m_Products = Json::array();
    Json m_Questions = Json::array();
    Json m_ClientConfigs = Json::object();
    Json m_Favorites = Json::object();
    Json m_StreamAds = Json::object();
    Json m_FilmAd = Json::object();
    std::string m_FilmAdMovie;
    std::map<std::string, std::string> m_FilmClips;
    Json m_BlackoutRules = Json::array();
    Json m_HistoryRules = Json::array();
    std::map<std::string, std::vector<Slot>> m_Schedules;
    UpdatePackage m_Update;
    std::map<std::string, int> m_SpeedTestFiles;
    std::vector<DemoPayment> m_Payments;
    std::map<std::string, std::string> m_Pages;
    int64_t m_ScheduleShift = 0;
    std::vector<Artwork> m_Artworks;
};

// "2024-03-09T06:30:00Z".
std::string IsoTime(int64_t unixSeconds);
// Unix seconds of 00:00 UTC of a "YYYY-MM-DD" date; false when it is not one.
bool ParseDate(const std::string& text, int64_t& dayStart);

}  // namespace mirel::standin
