#pragma once
// tm::StreamRelay: the media library's only way to a remote stream. The VLC
// player hands the library a relay address on 127.0.0.1 in place of an http or
// https address; the relay fetches the stream with libcurl (http and https
// only, no redirect followed, the viewer's proxy as other requests take it,
// no connection used twice) and passes it back. A redirect to http or https
// becomes a redirect to the relay's address for it; one anywhere else (a file,
// a device, any other scheme), or from a server elsewhere to this machine
// (Video/ThisMachine.h), is answered 502, so the library never opens what a
// server names behind the stream's address.
//
//     tm::shared_ptr<tm::StreamRelay> relay = tm::StreamRelay::Acquire();
//     uint64_t playback = 0;
//     const std::string address = relay->Open("https://cdn.example/live/index.m3u8", playback);
//     relay->Forget(playback);  // when the playback is released
//
// An address is http://127.0.0.1:<port>/<token>/<path and query>, where the
// token (128 random bits) names the origin (scheme://host:port) for one
// playback. The relay answers GET alone, one request a connection
// ("Connection: close"), passing "Range" and "User-Agent" on and the status,
// "Content-Type", "Content-Length", "Content-Range" and "Accept-Ranges" back.
// An answer's first bytes are looked at first (Video/StreamPlaylist.h): an
// HLS playlist is read whole (kMaxPlaylistBytes) and passed with every
// address it names, relative or absolute, rewritten to a relay address of the
// same playback (a token per origin for what playlists name, so a live
// playlist's new segments reuse theirs); one naming a non-http address, or
// this machine from a server elsewhere, is answered 502. At the address the
// library opens and its redirects, any other manifest kind (XML, a playlist
// of another kind in plain text, compressed, behind tags) is answered 502,
// or cut where tags were passed already, and that token then answers 502; at
// the addresses a playlist names (segments and keys begin with any bytes)
// only a playlist is looked for. A range that goes on from an offset is
// passed unlooked.
//
// Only the viewer's own processes are served (Video/StreamRelayListener.h):
// another user's connections are reset unanswered, as fast as they come. A
// fetch is judged by where its connection goes, before its request is sent:
// one that reaches this machine for a playback whose first connection went
// elsewhere is answered 502, whatever name led there (through a proxy, which
// connects out of sight, the names alone are judged); a redirect or playlist
// naming this machine is answered 502 likewise. The rules of what is fetched
// are StreamRelayFetch.cpp's.
// Bounds: kMaxHeads connections whose request head (kMaxHead bytes) is read
// within kHeadTimeoutMs, and the relay's own short answers (404 for an unknown
// token); kMaxConnections served with a live token (a further one is closed
// unanswered); kMaxTokens tokens, kMaxPlaybackTokens of them for the origins
// one playback reaches. A transfer keeps the picture kind's connect time-out
// and low-speed rule and has no total time-out; a client that closes ends its
// transfer at once, and Forget closes the playback's connections at once.
// Each connection has one fixed buffer of kBufferBytes, and a playlist's text.
//
// The relay is the library's only way out: its http proxy (LibraryProxy, which
// the VLC player gives the library), so that the library's requests come in a
// proxy's form too ("GET http://127.0.0.1:<port>/<token>/..."). Those name the
// relay's own addresses or are refused (403, logged): another host, a tunnel
// ("CONNECT", the library's https); an unknown token is answered 404. An
// address of a playback whose fetch stalled or found no server is answered
// at once, as it was (504 or 502), when asked again within
// kFailedAddressRestMs: the library tries an address it could not open twice.
//
// One thread serves every connection; it starts with the relay and is joined
// when the last reference goes. Acquire, Open and Forget run on any thread.

#include "Core/Referenced.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace mirel::tm {

class StreamRelay : public StdReferenced {
public:
    static constexpr size_t kMaxHead = size_t(16) << 10;
    static constexpr int kHeadTimeoutMs = 5000;
    static constexpr size_t kMaxHeads = 8;
    static constexpr size_t kMaxConnections = 8;
    static constexpr size_t kMaxTokens = 64;
    static constexpr size_t kMaxPlaybackTokens = 8;
    static constexpr size_t kBufferBytes = size_t(64) << 10;
    static constexpr int kFailedAddressRestMs = 20000;

    // The process's relay, made (listening on an ephemeral port of 127.0.0.1)
    // when none lives; null, logged, when it cannot listen.
    static shared_ptr<StreamRelay> Acquire();
    // The http proxy the media library is to take for every address
    // ("http://127.0.0.1:<port>"): the live relay's; while none lives, a port
    // of 127.0.0.1 that the process holds and nothing listens on, so that a
    // fetch fails there. Any thread.
    static std::string LibraryProxy();
    // Stops: the listener and every connection closed, the thread joined.
    ~StreamRelay() override;
    StreamRelay(const StreamRelay&) = delete;
    StreamRelay& operator=(const StreamRelay&) = delete;

    // The relay's address of `url` (an http or https address; its fragment
    // dropped) for a new playback, whose number goes to `playback`. Empty,
    // logged, for any other address or when the token table is full.
    std::string Open(const std::string& url, uint64_t& playback);
    // The playback's tokens (its own, its redirects' and its playlists') are
    // forgotten: a later request with one of them is answered 404, and the
    // connections served under them are closed at once.
    void Forget(uint64_t playback);
    // Whether the playback's newest fetch that ended failed on the server's
    // side (no connection, the low-speed rule, a refusal): the library ends a
    // stream whose segment did not come as if it had ended. Any thread.
    bool LastFetchFailed(uint64_t playback) const;

    int32_t GetPort() const;
    // Connections open now (any thread).
    size_t GetConnectionCount() const;

private:
    class Server;
    explicit StreamRelay(std::unique_ptr<Server> server);
    std::unique_ptr<Server> m_Server;
};

}  // namespace mirel::tm
