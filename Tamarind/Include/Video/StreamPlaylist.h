#pragma once
// What the stream relay makes of an answer before the media library reads
// it. The library picks its reader from an answer's first bytes, and some
// readers fetch further addresses themselves: an HLS playlist ("#EXTM3U")
// names its variants, segments, keys and init sections, an XML manifest
// (DASH, Smooth Streaming, HDS, ASX) its fragments, a playlist of another
// kind in plain text (PLS, M3U without its header line, ASX's "[Reference]",
// RAM, SDP, ffconcat, RTSP text) its entries, and a compressed body or one
// behind ID3 or APE tags is unpacked or skipped to such a text first. The
// relay rewrites an HLS playlist's addresses to its own and passes no other
// kind of these.
//
//     const tm::BodyLook look = tm::LookAtBodyStart(firstBytes, complete);  // Playlist: read it whole
//     std::string rewritten, why;
//     const bool ok = tm::RewritePlaylist(playlist, [](std::string_view uri, std::string& to, std::string& refusal) {
//         to = RelayAddressOf(uri);
//         if (to.empty()) refusal = "names an address the relay does not pass";
//         return !to.empty();
//     }, rewritten, why);

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirel::tm {

// The first body bytes looked at (a tag's head included).
inline constexpr size_t kBodyLookBytes = 64;
// The longest playlist read, and the longest one passed on once rewritten.
inline constexpr size_t kMaxPlaylistBytes = size_t(1) << 20;
inline constexpr size_t kMaxRewrittenPlaylistBytes = size_t(4) << 20;

enum class BodyKind : uint8_t {
    Media,       // passed as it comes
    Tag,         // an ID3v2 or APE tag of `tagBytes` bytes: what follows it is looked at again
    Playlist,    // an HLS playlist: read whole and rewritten
    Markup,      // XML or HTML (an XML manifest): not passed
    Compressed,  // gzip, zlib, bzip2 or xz: not passed
    Text,        // UTF-16 text, or only blanks so far: not passed
    // Other text (visible ASCII, blanks and UTF-8), as a playlist of another
    // kind is: not passed where a body is looked at for its reader. The media
    // whose start may read as text (a camera's MIME multipart pictures,
    // YUV4MPEG2, AMR) is media.
    PlainText,
};

struct BodyLook {
    BodyKind kind = BodyKind::Media;
    uint64_t tagBytes = 0;
};

// `bytes`: the first kBodyLookBytes bytes from where the look starts, or
// fewer when `whole` (the body ends there).
BodyLook LookAtBodyStart(std::string_view bytes, bool whole);

// A "Content-Type" of an HLS playlist (application/vnd.apple.mpegurl and the
// like), and of an XML document (a manifest).
bool IsPlaylistType(std::string_view contentType);
bool IsMarkupType(std::string_view contentType);

// Gives the address to write for one address of the playlist, as it stands
// there (relative or absolute); false with a reason for the log when the
// address is refused.
using PlaylistAddressMap = std::function<bool(std::string_view uri, std::string& address, std::string& why)>;

// `playlist` read as the media library reads it, each of its addresses
// replaced by what `map` gives: lines end at LF, CR or CRLF; a line whose
// first byte is '#' is a tag or a comment, any other that is not blank an
// address; the URI attributes of its "#EXT-X-" tags ("URI" or a name ending in
// "-URI"; double-quoted, single-quoted or bare) are written back in double
// quotes. Every line goes out ending in LF; everything else stays as it is.
// False, with `why` set, when `map` refuses an address, a tag's double quotes
// do not close, a URI value has another form (an unclosed quote, bytes after
// the closing one, an escape), the playlist holds a NUL byte, or the result
// passes kMaxRewrittenPlaylistBytes.
bool RewritePlaylist(std::string_view playlist, const PlaylistAddressMap& map, std::string& rewritten,
                     std::string& why);

}  // namespace mirel::tm
