#include "Video/StreamPlaylist.h"

#include "Core/String.h"

#include <algorithm>
#include <cctype>

namespace mirel::tm {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && StartsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

uint32_t LittleEndian32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The tags the library's tag-skipping filter skips, sized as it sizes them;
// 0 when `bytes` starts with none.
uint64_t TagBytes(std::string_view bytes) {
    const auto at = [&](size_t i) { return uint64_t(static_cast<unsigned char>(bytes[i])); };
    if (bytes.size() >= 10 && bytes.substr(0, 3) == "ID3")
        return 10 + (at(6) << 21) + (at(7) << 14) + (at(8) << 7) + at(9) + ((at(5) & 0x10) ? 10 : 0);
    if (bytes.size() >= 32 && bytes.substr(0, 8) == "APETAGEX") {
        const uint32_t version = LittleEndian32(bytes, 8);
        const uint64_t size = LittleEndian32(bytes, 12);
        const uint32_t flags = LittleEndian32(bytes, 16);
        if ((version != 1000 && version != 2000) || !(flags & (1u << 29))) return 0;
        return size + ((flags & (1u << 30)) ? 32 : 0);
    }
    return 0;
}

// What the library's decompressing filters take: gzip, a zlib header, bzip2, xz.
bool IsCompressed(std::string_view bytes) {
    if (bytes.size() < 2) return false;
    const unsigned first = static_cast<unsigned char>(bytes[0]);
    const unsigned second = static_cast<unsigned char>(bytes[1]);
    if (first == 0x1f && second == 0x8b) return true;
    if ((first & 0x0f) == 8 && (first >> 4) < 8 && ((first << 8) | second) % 31 == 0) return true;
    return bytes.substr(0, 3) == "BZh" || bytes.substr(0, 6) == std::string_view(
                                                                    "\xfd"
                                                                    "7zXZ\0",
                                                                    6);
}

// A UTF-16 byte-order mark before markup, a playlist or blanks.
bool IsWideText(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    const std::string_view mark = bytes.substr(0, 2);
    char unit = 0;
    if (mark == "\xff\xfe" && bytes[3] == '\0')
        unit = bytes[2];
    else if (mark == "\xfe\xff" && bytes[2] == '\0')
        unit = bytes[3];
    return unit == '<' || unit == '#' || IsBlank(unit);
}

bool IsUriAttribute(std::string_view name) {
    name = TrimBlanks(name);
    return EqualsNoCase(name, "URI") || EndsWithNoCase(name, "-URI");
}

// Appends the tag line `line` ("#EXT...:A=1,URI=\"...\",B=2") with the quoted
// values of its URI attributes mapped.
bool RewriteAttributes(std::string_view line, const PlaylistAddressMap& map, std::string& out, std::string& why) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        out.append(line);
        return true;
    }
    out.append(line.substr(0, colon + 1));
    size_t at = colon + 1;
    while (at < line.size()) {
        // A name up to '=', or a piece without one (an EXTINF title) up to ','.
        const size_t mark = line.find_first_of("=,", at);
        if (mark == std::string_view::npos || line[mark] == ',') {
            const size_t stop = mark == std::string_view::npos ? line.size() : mark + 1;
            out.append(line.substr(at, stop - at));
            at = stop;
            continue;
        }
        const std::string_view name = line.substr(at, mark - at);
        out.append(line.substr(at, mark + 1 - at));
        at = mark + 1;
        if (at < line.size() && line[at] == '"') {
            const size_t close = line.find('"', at + 1);
            if (close == std::string_view::npos) break;
            if (IsUriAttribute(name)) {
                std::string address;
                if (!map(line.substr(at + 1, close - at - 1), address, why)) return false;
                out += '"';
                out += address;
                out += '"';
            } else {
                out.append(line.substr(at, close + 1 - at));
            }
            at = close + 1;
        }
        const size_t comma = line.find(',', at);
        const size_t stop = comma == std::string_view::npos ? line.size() : comma + 1;
        out.append(line.substr(at, stop - at));
        at = stop;
    }
    out.append(line.substr(std::min(at, line.size())));
    return true;
}

// Appends one line, without its ending, rewritten.
bool RewriteLine(std::string_view line, const PlaylistAddressMap& map, std::string& out, std::string& why) {
    const std::string_view content = TrimBlanks(line);
    if (content.empty()) {
        out.append(line);
        return true;
    }
    if (content.front() == '#') {
        if (!StartsWithNoCase(content, "#EXT-X-")) {
            out.append(line);
            return true;
        }
        return RewriteAttributes(line, map, out, why);
    }
    std::string address;
    if (!map(content, address, why)) return false;
    out += address;
    return true;
}

}  // namespace

BodyLook LookAtBodyStart(std::string_view bytes, bool whole) {
    if (const uint64_t tag = TagBytes(bytes)) return {BodyKind::Tag, tag};
    if (IsCompressed(bytes)) return {BodyKind::Compressed, 0};
    if (IsWideText(bytes)) return {BodyKind::Text, 0};
    std::string_view text = bytes;
    if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    // What more bytes would decide is not passed on a guess.
    constexpr std::string_view kPlaylist = "#EXTM3U";
    if (text.empty() || (text.size() < kPlaylist.size() && StartsWithNoCase(kPlaylist, text)))
        return {whole ? BodyKind::Media : BodyKind::Text, 0};
    if (StartsWithNoCase(text, kPlaylist)) return {BodyKind::Playlist, 0};
    if (text.front() == '<') return {BodyKind::Markup, 0};
    return {BodyKind::Media, 0};
}

bool IsPlaylistType(std::string_view contentType) {
    contentType = TrimBlanks(contentType.substr(0, contentType.find(';')));
    const size_t slash = contentType.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view subtype = contentType.substr(slash + 1);
    return EqualsNoCase(subtype, "vnd.apple.mpegurl") || EqualsNoCase(subtype, "x-mpegurl") ||
           EqualsNoCase(subtype, "mpegurl");
}

bool IsMarkupType(std::string_view contentType) {
    contentType = TrimBlanks(contentType.substr(0, contentType.find(';')));
    const size_t slash = contentType.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view subtype = contentType.substr(slash + 1);
    return EqualsNoCase(subtype, "xml") || EndsWithNoCase(subtype, "+xml");
}

bool RewritePlaylist(std::string_view playlist, const PlaylistAddressMap& map, std::string& rewritten,
                     std::string& why) {
    rewritten.clear();
    rewritten.reserve(std::min(playlist.size() * 2, kMaxRewrittenPlaylistBytes));
    // A UTF-8 byte-order mark stays before "#EXTM3U".
    const size_t start = playlist.substr(0, 3) == "\xef\xbb\xbf" ? 3 : 0;
    rewritten.append(playlist.substr(0, start));
    for (size_t at = start; at < playlist.size();) {
        const size_t newline = playlist.find('\n', at);
        size_t stop = newline == std::string_view::npos ? playlist.size() : newline;
        const size_t next = newline == std::string_view::npos ? playlist.size() : newline + 1;
        if (stop > at && playlist[stop - 1] == '\r') --stop;
        if (!RewriteLine(playlist.substr(at, stop - at), map, rewritten, why)) return false;
        rewritten.append(playlist.substr(stop, next - stop));
        if (rewritten.size() > kMaxRewrittenPlaylistBytes) {
            why = "grows past " + std::to_string(kMaxRewrittenPlaylistBytes) + " bytes once rewritten";
            return false;
        }
        at = next;
    }
    return true;
}

}  // namespace mirel::tm
