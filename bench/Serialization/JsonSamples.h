/*
 * Builds two JSON texts by plain string appending and hands them out as shared constant strings.
 * MakeEpg and MakeChannelPage each start their own generator from the same fixed seed, so a change
 * in the number or order of draws changes everything generated after it. Epg and Page run them on
 * first use and keep the result until the program ends. The cost of building therefore falls in
 * the first call, which belongs before a timed loop.
 */
#pragma once
// Answers shaped like the back end's, for the JSON benchmarks: an EPG answer
// of 200 channels x 50 programmes (~5 MB) and a channel page of 100 channels.
// Deterministic: every run parses the same bytes.

#include <cstdint>
#include <string>

namespace mirel::bench_json {

// Deterministic pseudo-random numbers.
class Lcg {
public:
    // Steps a 64-bit linear congruential state, letting the unsigned product wrap, and returns the
    // top 31 bits, because the low bits of such a state repeat after short periods. Results run
    // from 0 to 2147483647.
    uint32_t Next() {
        m_State = m_State * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(m_State >> 33);
    }
    // The result is 0 to n - 1; n must not be zero.
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t m_State = 42;
};

inline const char* const kWords[] = {"news", "evening", "football", "league", "documentary", "nature", "ocean",
                                     "history", "music", "concert", "series", "episode", "detective", "comedy",
                                     "kitchen", "travel", "mountain", "science", "weather", "morning"};
// Titles in several scripts, as raw UTF-8 and as \u escapes.
inline const char* const kTitles[] = {"Вечерние новости", "Le journal de 20\\u00a0h", "\\u041c\\u0430\\u0442\\u0447 \\u0434\\u043d\\u044f",
                                      "Auf Streife", "Świat według Kiepskich", "Ηλιοβασίλεμα", "Top Gear \\ud83d\\ude97"};

inline void AppendWords(std::string& out, Lcg& random, int count) {
    for (int i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += kWords[random.Below(sizeof(kWords) / sizeof(kWords[0]))];
    }
}

inline std::string MakeEpg(int channels, int programmes) {
    Lcg random;
    std::string out;
    // Widening before multiplying keeps the product out of int arithmetic; 200 x 50 x 560 reserves
    // 5,600,000 bytes.
    out.reserve(size_t(channels) * size_t(programmes) * 560);
    out += "{\"data\":[";
    int64_t start = 1700000000;
    for (int c = 0; c < channels; ++c) {
        if (c) out += ',';
        out += "{\"channel_id\":\"ch-" + std::to_string(c) + "\",\"programs\":[\n";
        // Each channel begins at the same time and its programmes follow without gaps, since t
        // moves on by the duration just written.
        int64_t t = start;
        for (int p = 0; p < programmes; ++p) {
            const int64_t duration = 600 + random.Below(6000);
            if (p) out += ",\n";
            // The first part is unique while a channel has at most 1000 programmes: channel 3,
            // programme 7 gives 3007.
            out += "  {\"id\":\"" + std::to_string(c * 1000 + p) + "-" + std::to_string(random.Next()) + "\",";
            out += "\"object\":\"epg_program\",";
            out += "\"title\":\"";
            out += kTitles[random.Below(sizeof(kTitles) / sizeof(kTitles[0]))];
            out += "\",\"description\":\"";
            AppendWords(out, random, 20 + int(random.Below(30)));
            out += "\",\"start\":" + std::to_string(t) + ",\"end\":" + std::to_string(t + duration);
            out += ",\"duration\":" + std::to_string(duration);
            out += ",\"rating\":" + std::to_string(random.Below(10)) + "." + std::to_string(random.Below(10));
            out += ",\"catchup\":";
            out += random.Below(2) ? "true" : "false";
            out += ",\"season\":";
            // Two outcomes in three give null; the season number is drawn only in the third, so
            // the count of draws differs between programmes.
            out += random.Below(3) ? "null" : std::to_string(random.Below(20));
            out += ",\"genres\":[\"";
            AppendWords(out, random, 1);
            out += "\",\"";
            AppendWords(out, random, 1);
            out += "\"],\"images\":{\"poster\":\"https://img.example.invalid/epg/" + std::to_string(random.Next()) +
                   ".jpg\",\"width\":640,\"height\":360}}";
            t += duration;
        }
        out += "]}";
    }
    out += "],\"meta\":{\"status\":200,\"pagination\":{\"offset\":0,\"count\":" + std::to_string(channels) +
           ",\"total\":" + std::to_string(channels) + "}}}";
    return out;
}

inline std::string MakeChannelPage(int channels) {
    Lcg random;
    std::string out = "{\"data\":[";
    for (int c = 0; c < channels; ++c) {
        if (c) out += ',';
        out += "{\"id\":\"" + std::to_string(random.Next()) + "\",\"object\":\"tv_channel\",\"number\":" +
               std::to_string(c + 1) + ",\"name\":\"";
        out += kTitles[random.Below(sizeof(kTitles) / sizeof(kTitles[0]))];
        out += "\",\"description\":\"";
        AppendWords(out, random, 40);
        out += "\",\"images\":[";
        for (int i = 0; i < 4; ++i) {
            if (i) out += ',';
            out += "{\"type\":\"logo\",\"url\":\"https://img.example.invalid/ch/" + std::to_string(random.Next()) +
                   ".png\",\"width\":" + std::to_string(100 * (i + 1)) + ",\"height\":" + std::to_string(56 * (i + 1)) +
                   "}";
        }
        out += "],\"genres\":[{\"id\":\"" + std::to_string(random.Below(40)) + "\",\"name\":\"";
        AppendWords(out, random, 1);
        out += "\"}],\"language\":{\"code\":\"de\",\"name\":\"Deutsch\"},";
        out += "\"live_preview\":{\"url\":\"https://preview.example.invalid/" + std::to_string(random.Next()) +
               "\"},\"catchup_availability\":{\"available\":true,\"period\":" + std::to_string(7 * 86400) + "},";
        out += "\"live_stream\":{\"hd\":true,\"uhd\":false},\"ratings\":[],\"certification_ratings\":null}";
    }
    // The count is a literal that fits the 100 channels Page asks for; change both together.
    out += "],\"meta\":{\"pagination\":{\"offset\":0,\"count\":100,\"total\":250}}}";
    return out;
}

inline const std::string& Epg() {
    static const std::string text = MakeEpg(200, 50);
    return text;
}
inline const std::string& Page() {
    static const std::string text = MakeChannelPage(100);
    return text;
}

}  // namespace mirel::bench_json
