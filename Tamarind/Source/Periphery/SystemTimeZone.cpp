/*
 * Describes the zone this process runs in at a given instant: an id, a name to show, and the
 * offset from UTC as text and in minutes. The offset comes from the C library, the id from TZ,
 * /etc/timezone or the /etc/localtime link, in that order. TimeZoneIdFrom makes that choice from
 * values handed to it, and SystemTimeZone gathers them.
 */
#include "Periphery/TimeZoneService.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace mirel::tm {

namespace {

constexpr int32_t kLongestId = 64;

// Below the last "zoneinfo/" of a path; the text itself when it holds none.
TDesC8 BelowZoneInfo(const TDesC8& text) {
    const std::string_view view(text.Ptr(), size_t(text.Length()));
    const size_t at = view.rfind("zoneinfo/");
    if (at == std::string_view::npos) return text;
    // 9 is the length of "zoneinfo/". In "/usr/share/zoneinfo/Europe/Paris" the marker is found at
    // 11, so the id starts at 20: "Europe/Paris".
    return text.Mid(int32_t(at + 9));
}

// A usable id: not empty, not too long, printable.
bool IsZoneId(const TDesC8& text) {
    if (text.IsEmpty() || text.Length() > kLongestId) return false;
    for (int32_t i = 0; i < text.Length(); ++i)
        if (static_cast<unsigned char>(text[i]) < 0x21 || text[i] == 0x7F) return false;
    return true;
}

TDesC8 FirstLine(const TDesC8& text) {
    int32_t end = 0;
    while (end < text.Length() && text[end] != '\n' && text[end] != '\r') ++end;
    int32_t begin = 0;
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.Mid(begin, end - begin);
}

std::string ReadSmallFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    // At most 256 bytes are read. A file that cannot be opened gives a count of 0 and so an empty
    // string.
    std::string text(256, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    return text;
}

std::string ReadLink(const char* path) {
    char target[512];
    // readlink adds no terminating NUL, so the returned length alone marks the end of the target.
    const ssize_t length = ::readlink(path, target, sizeof(target) - 1);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

// The view does not own its bytes: the string must outlive it, so pass a named string.
TDesC8 View(const std::string& text) { return TDesC8(text.data(), int32_t(text.size())); }

}  // namespace

CStringA TimeZoneIdFrom(const char* tz, const TDesC8& zoneFile, const TDesC8& localtimeLink) {
    // An empty TZ is UTC to the C library, whatever the system files say.
    if (tz && !*tz) return CStringA("UTC");
    if (tz) {
        TDesC8 id(tz);
        // A leading colon is allowed in TZ and is not part of the id. For ":" alone the rest is
        // empty, which IsZoneId refuses.
        if (id[0] == ':') id = id.Mid(1);
        id = BelowZoneInfo(id);
        // A set but unusable TZ gives no id rather than the system files' one, because the C
        // library follows TZ for the offset too.
        return IsZoneId(id) ? CStringA(id) : CStringA();
    }
    if (const TDesC8 line = FirstLine(zoneFile); IsZoneId(line)) return CStringA(line);
    const std::string_view link(localtimeLink.Ptr(), size_t(localtimeLink.Length()));
    // BelowZoneInfo returns its whole input when the marker is absent, so without this test an
    // unrelated link target could pass as an id.
    if (link.find("zoneinfo/") == std::string_view::npos) return CStringA();
    const TDesC8 id = BelowZoneInfo(localtimeLink);
    return IsZoneId(id) ? CStringA(id) : CStringA();
}

TimeZoneInfo SystemTimeZone(const UtcTime& at) {
    ::tzset();
    const std::time_t when = std::time_t(at.seconds);
    std::tm local{};
    ::localtime_r(&when, &local);
    // Seconds east of UTC at that instant, daylight saving included: -12600 gives -210 minutes.
    const long offsetSeconds = local.tm_gmtoff;
    const int32_t minutes = int32_t(offsetSeconds / 60);

    TimeZoneInfo zone;
    const char* tz = std::getenv("TZ");
    const std::string zoneFile = tz ? std::string() : ReadSmallFile("/etc/timezone");
    const std::string link = tz ? std::string() : ReadLink("/etc/localtime");
    zone.id = TimeZoneIdFrom(tz, View(zoneFile), View(link));

    CStringA shown = zone.id;
    // Only the shown name falls back to the abbreviation; zone.id stays empty, so callers can tell
    // that no id was found.
    if (shown.IsEmpty() && local.tm_zone) shown = CStringA(TDesC8(local.tm_zone));
    std::string display(shown.Ptr(), size_t(shown.Length()));
    for (char& c : display)
        if (c == '_') c = ' ';
    zone.displayName = CString::FromUtf8(View(display));

    // The sign is split off first, as both / and % would carry it: -210 becomes '-', 3 and 30,
    // printed as "GMT-03:30".
    const int32_t magnitude = minutes < 0 ? -minutes : minutes;
    char offset[16];
    std::snprintf(offset, sizeof(offset), "GMT%c%02d:%02d", minutes < 0 ? '-' : '+', int(magnitude / 60),
                  int(magnitude % 60));
    zone.offsetText = CString::FromUtf8(TDesC8(offset));
    zone.value = minutes;
    return zone;
}

}  // namespace mirel::tm
