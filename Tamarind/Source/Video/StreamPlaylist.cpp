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

// Media whose first bytes may all read as text: a MIME multipart body ("--"
// and its boundary: a camera's pictures), raw video (YUV4MPEG2, whose
// pixels may be letters) and AMR speech.
bool IsTextHeadedMedia(std::string_view text) {
    for (const std::string_view head : {"--", "YUV4MPEG2 ", "#!AMR"})
        if (text.substr(0, head.size()) == head) return true;
    return false;
}

// Visible ASCII, tabs, line ends and whole UTF-8 sequences; one that the
// look's end cuts counts while more of the body follows.
bool IsPlainText(std::string_view bytes, bool whole) {
    for (size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if ((byte >= 0x20 && byte < 0x7f) || byte == '\t' || byte == '\n' || byte == '\r') {
            ++at;
            continue;
        }
        const size_t length = byte >= 0xc2 && byte <= 0xdf   ? 2
                              : byte >= 0xe0 && byte <= 0xef ? 3
                              : byte >= 0xf0 && byte <= 0xf4 ? 4
                                                             : 0;
        if (length == 0) return false;
        for (size_t next = at + 1; next < at + length; ++next) {
            if (next == bytes.size()) return !whole;
            if ((static_cast<unsigned char>(bytes[next]) & 0xc0) != 0x80) return false;
        }
        at += length;
    }
    return true;
}

bool IsUriAttribute(std::string_view name) {
    name = TrimBlanks(name);
    return EqualsNoCase(name, "URI") || EndsWithNoCase(name, "-URI");
}

// The value of a URI attribute as the library takes it: double-quoted,
// single-quoted or bare; false for any other form (an unclosed quote, bytes
// after the closing one, an escape), which the relay cannot read for certain.
bool UriValue(std::string_view value, std::string_view& uri) {
    value = TrimBlanks(value);
    const char quote = value.empty() ? '\0' : value.front();
    // Inside double quotes a single one is a byte of the address.
    std::string_view stray = "\"'\\";
    if (quote == '"' || quote == '\'') {
        if (value.size() < 2 || value.back() != quote) return false;
        value = value.substr(1, value.size() - 2);
        if (quote == '"') stray = "\"\\";
    }
    if (value.find_first_of(stray) != std::string_view::npos) return false;
    uri = value;
    return true;
}

// Appends the tag line `line` ("#EXT-X-...:A=1,URI=\"...\",B=2") with the
// values of its URI attributes mapped and written in double quotes. The
// attributes split as the library splits them: at each ',' outside double
// quotes, where a backslash escapes the byte after it.
bool RewriteAttributes(std::string_view line, const PlaylistAddressMap& map, std::string& out, std::string& why) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        out.append(line);
        return true;
    }
    out.append(line.substr(0, colon + 1));
    for (size_t at = colon + 1;;) {
        size_t stop = at;
        bool quoted = false;
        for (; stop < line.size() && (quoted || line[stop] != ','); ++stop) {
            if (line[stop] == '"')
                quoted = !quoted;
            else if (quoted && line[stop] == '\\')
                ++stop;
        }
        if (quoted || stop > line.size()) {
            why = "has a tag whose quotes do not close";
            return false;
        }
        const std::string_view piece = line.substr(at, stop - at);
        const size_t equals = piece.find('=');
        if (equals != std::string_view::npos && IsUriAttribute(piece.substr(0, equals))) {
            std::string_view uri;
            if (!UriValue(piece.substr(equals + 1), uri)) {
                why = "has a URI attribute the relay cannot read";
                return false;
            }
            std::string address;
            if (!map(uri, address, why)) return false;
            out.append(piece.substr(0, equals + 1));
            out += '"';
            out += address;
            out += '"';
        } else {
            out.append(piece);
        }
        if (stop == line.size()) return true;
        out += ',';
        at = stop + 1;
    }
}

// Appends one line, without its ending, rewritten. As for the library, a line
// is a tag or a comment when its first byte is '#', else an address.
bool RewriteLine(std::string_view line, const PlaylistAddressMap& map, std::string& out, std::string& why) {
    const std::string_view content = TrimBlanks(line);
    if (content.empty() || (line.front() == '#' && !StartsWithNoCase(line, "#EXT-X-"))) {
        out.append(line);
        return true;
    }
    if (line.front() == '#') return RewriteAttributes(line, map, out, why);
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
    if (text.empty()) return {whole ? BodyKind::Media : BodyKind::Text, 0};
    if (!whole && text.size() < kPlaylist.size() && StartsWithNoCase(kPlaylist, text)) return {BodyKind::Text, 0};
    if (StartsWithNoCase(text, kPlaylist)) return {BodyKind::Playlist, 0};
    if (text.front() == '<') return {BodyKind::Markup, 0};
    if (!IsTextHeadedMedia(text) && IsPlainText(bytes, whole)) return {BodyKind::PlainText, 0};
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
    if (playlist.find('\0') != std::string_view::npos) {
        why = "holds a NUL byte";
        return false;
    }
    rewritten.reserve(std::min(playlist.size() * 2, kMaxRewrittenPlaylistBytes));
    // A UTF-8 byte-order mark stays before "#EXTM3U".
    const size_t start = playlist.substr(0, 3) == "\xef\xbb\xbf" ? 3 : 0;
    rewritten.append(playlist.substr(0, start));
    // The library ends a line at LF, or at CR where no LF follows within the
    // bytes it looks at: every CR, LF and CRLF ends one here, and each line
    // goes out ending in LF, so the library reads the lines written and no other.
    for (size_t at = start; at < playlist.size();) {
        const size_t stop = std::min(playlist.find_first_of("\r\n", at), playlist.size());
        size_t next = stop + 1;
        if (stop + 1 < playlist.size() && playlist[stop] == '\r' && playlist[stop + 1] == '\n') ++next;
        if (!RewriteLine(playlist.substr(at, stop - at), map, rewritten, why)) return false;
        rewritten += '\n';
        if (rewritten.size() > kMaxRewrittenPlaylistBytes) {
            why = "grows past " + std::to_string(kMaxRewrittenPlaylistBytes) + " bytes once rewritten";
            return false;
        }
        at = next;
    }
    return true;
}

}  // namespace mirel::tm
