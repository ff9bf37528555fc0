#pragma once
// Back-end EPG answers for benchmarks: one channel's day of programme events
// as "v2/epg/program_events.json" gives them, in three levels of detail.
//
//     std::string body = bench::DayAnswer(7, dayStart, 30, bench::Detail::Full);
//
// Minimal: id, times, a 24-character name and the channel id only.
// Listing: the guide's day answer (ids, times, name, a 180-character
// description, one genre, one image, the channel's catch-up period).
// Full: the listing plus subtitle, season and episode, programme type,
// production country, a certification rating and three credits with persons.

#include <cstdint>
#include <cstdio>
#include <string>

namespace mirel::bench {

enum class Detail { Minimal, Listing, Full };

inline std::string IsoTime(int64_t seconds) {
    const int64_t day = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Civil date from days since 1970 (proleptic Gregorian).
    int64_t z = day + 719468;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", int(y), int(m), int(d), int(rest / 3600),
                  int(rest / 60 % 60), int(rest % 60));
    return text;
}

// A 36-character identifier made from two numbers.
inline std::string Uuid(uint32_t a, uint32_t b) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-8%03x-%012x", a, b & 0xffff, (a >> 4) & 0xfff, b & 0xfff,
                  a ^ (b * 2654435761u));
    return text;
}

inline std::string Event(int channel, int64_t start, int64_t end, int index, Detail detail) {
    const std::string channelId = Uuid(uint32_t(channel), 0xc4a7);
    if (detail == Detail::Minimal)
        return "{\"id\":\"" + Uuid(uint32_t(channel), uint32_t(start / 60)) + "\",\"channel_id\":\"" + channelId +
               "\",\"name\":\"Вечерний эфир: выпуск " + std::to_string(index) + "\",\"start_at\":\"" +
               IsoTime(start) + "\",\"end_at\":\"" + IsoTime(end) + "\"}";
    std::string e = "{\"object\":\"program_event\",\"id\":\"" + Uuid(uint32_t(channel), uint32_t(start / 60)) +
                    "\",\"channel_id\":\"" + channelId + "\",\"program_id\":\"" +
                    Uuid(uint32_t(index * 7919), uint32_t(channel)) + "\",\"name\":\"Вечерний эфир: выпуск " +
                    std::to_string(index) +
                    "\",\"description\":\"Ведущие обсуждают главные события дня, гости студии рассказывают о "
                    "новых проектах, а в конце программы зрителей ждёт прогноз погоды на завтра и выходные.\","
                    "\"start_at\":\"" +
                    IsoTime(start) + "\",\"end_at\":\"" + IsoTime(end) +
                    "\",\"genres\":[{\"name\":\"Развлекательные\"}],\"images\":[{\"url_template\":\"https://img."
                    "operator.example/epg/" +
                    Uuid(uint32_t(index), 17) +
                    "/{width}x{height}{crop}.jpg\",\"original_width\":1280,\"original_height\":720}],"
                    "\"channel\":{\"object\":\"channel\",\"id\":\"" +
                    channelId + "\",\"catchup_availability\":{\"period\":{\"value\":604800,\"unit\":\"seconds\"}}}";
    if (detail == Detail::Full) {
        e += ",\"subtitle\":\"Сезон 3\",\"season_number\":3,\"episode_number\":" + std::to_string(index) +
             ",\"program_type\":{\"name\":\"Сериал\"},\"production_countries\":[\"Россия\"],"
             "\"certification_ratings\":[{\"system\":\"ru\",\"tag\":\"16+\",\"may_be_inappropriate\":false}],"
             "\"cast_members\":[";
        for (int m = 0; m < 3; ++m) {
            if (m) e += ",";
            e += "{\"id\":\"" + Uuid(uint32_t(index), uint32_t(m)) + "\",\"character_name\":\"Ведущий " +
                 std::to_string(m) + "\",\"role\":\"" + (m == 2 ? "director" : "actor") + "\",\"person\":{\"id\":\"" +
                 Uuid(uint32_t(m), 99) + "\",\"full_name\":\"Анна Петрова\",\"imdb_id\":\"nm00" + std::to_string(m) +
                 "\",\"kinopoisk_id\":\"10" + std::to_string(m) + "\"}}";
        }
        e += "]";
    }
    return e + "}";
}

// `count` events of equal length filling the day that begins at `dayStart`.
inline std::string DayAnswer(int channel, int64_t dayStart, int count, Detail detail) {
    std::string body = "{\"data\":[";
    const int64_t length = 86400 / count;
    for (int i = 0; i < count; ++i) {
        if (i) body += ",";
        const int64_t start = dayStart + i * length;
        body += Event(channel, start, i + 1 == count ? dayStart + 86400 : start + length, i, detail);
    }
    return body + "]}";
}

}  // namespace mirel::bench
