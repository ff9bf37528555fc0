#pragma once
// A local stand-in for the operator's back end and its ad servers: an HTTP
// server on 127.0.0.1 that answers the client's REST requests from a demo
// catalogue, serves generated pictures and test media, plays VAST ad servers
// and takes fault switches. Tests start it in-process on a free port; the
// program mirel-standin runs it for the demo.
//
//     standin::StandInServer server({.dataDir = dir, .cacheDir = scratch});
//     ASSERT_TRUE(server.Start(&error)) << error;
//     server.FailNext("v1/channels.json", 500);   // the next channel page fails
//
// Every operation may be called from any thread. It is never linked into the
// client.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mirel::standin {

struct StandInOptions {
    // Folder holding catalogue.json.
    std::string dataDir{};
    // Folder for the generated pictures and media (created when missing).
    std::string cacheDir{};
    // 0: any free port.
    int port = 0;
    // Number of channels the back end lists (up to 10000); 0 keeps the
    // catalogue's own.
    // More than the catalogue holds are made by numbering copies of it.
    int channelCount = 0;
    // Make the test-pattern stream and the ad clip with ffmpeg, in the
    // background; the media routes answer 503 until they are ready.
    bool makeMedia = false;
    // Start in the operator's IPTV network mode.
    bool iptvNetwork = false;
    // The ffmpeg program, searched in PATH when it has no '/'.
    std::string ffmpeg = "ffmpeg";
    // Unix seconds; the system clock when empty.
    std::function<int64_t()> clock{};
    // Receives the lines the server prints: one per request, secrets masked,
    // and the media progress. Called on the server's threads; may be empty.
    std::function<void(const std::string&)> log{};
};

// One request as the server received it.
struct LoggedRequest {
    uint64_t sequence = 0;
    std::string method;
    // Without the leading '/', repeated slashes folded ("v1/user/devices").
    std::string path;
    // Query and form arguments, in the order they came.
    std::vector<std::pair<std::string, std::string>> params;
    std::string body;
    int status = 0;
    // The switch that acted on the request, empty when none did: "refused"
    // (connections refused), a fault's kind ("status", "delay", "drop",
    // "html", "truncate", "corrupt", "count0", "no_total", "stuck", "flood",
    // "file_url", "file_redirect", "drip", "oversize") and number as armed ("status 3"),
    // "expired token" (an access token the tokens' expiry took) or "refused
    // grant" (a refused refresh or password grant).
    std::string fault;

    // The first value of the argument, empty when absent.
    std::string Param(const std::string& key) const;
    // "METHOD /path?arguments -> status", then " [<fault>]" when a switch acted
    // on it, with the values of secret arguments (tokens, passwords, client
    // secrets, ...) masked; for printing.
    std::string Printable() const;
};

// One hit of a tracking, error, detailed-error or transcoder route.
struct AdHit {
    // "track", "error", "error_details" or "transcode".
    std::string kind;
    // The query string of a GET, the body of a POST.
    std::string data;
};

// What a fault switch does to a request it names.
enum class FaultKind {
    Status,     // answers the status with a back-end error body
    Delay,      // waits delayMs, then answers normally
    Drop,       // closes the connection without an answer
    Html,       // answers an HTML page with the status
    Truncate,   // answers the first half of the normal body
    Corrupt,    // answers the normal body, every 97th byte of its second half inverted
    PageCountZero,  // a paged answer with no items and "count" 0
    PageNoTotal,    // a paged answer without "total"
    // Answers that ask more of the client than real ones do.
    PageStuck,  // a paged answer of the list's first five items at offset 0, whatever offset was asked
    AdFlood,    // an ad answer past the client's caps: a wrapper of 1000 impressions over ads/flood
    // A stream answer whose "url" is a file on the stand-in's machine (its test-pattern clip).
    FileAddress,
    // A stream answer whose "url" is media/file-redirect, which redirects to that file.
    FileRedirect,
    // Answers without bound in time or size, for the client's limits.
    Drip,      // the normal answer's bytes, one every everyMs, without end
    Oversize,  // `size` zero bytes, announced as the length (or chunked, without one)
};

// How a refused refresh grant is answered.
enum class RefusedGrant {
    InvalidGrant,  // 400 "invalid_grant": the refresh token is no good
    ExpiredToken,  // 401 "invalid_access_token", as if the grant itself needed a fresh token
};

struct Fault {
    // Path without the leading '/'; a trailing '*' names every path that
    // begins with the text before it.
    std::string path;
    // How many of the next matching requests it acts on; then it clears.
    int count = 1;
    FaultKind kind = FaultKind::Status;
    // Status and Html: the HTTP status.
    int status = 500;
    // Status: the error code and title of the body; empty picks the
    // status's own ("internal_server_error" for 500, ...).
    std::string code;
    std::string title;
    // Milliseconds every kind waits before it acts (Delay then answers normally).
    int delayMs = 0;
    // Drip: milliseconds between two bytes.
    int everyMs = 2000;
    // Oversize: the bytes of the answer, and whether it is chunked (no length announced).
    int64_t size = int64_t(1) << 30;
    bool chunked = false;
};

class StandInServer {
public:
    explicit StandInServer(StandInOptions options);
    // Stops the server.
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // Loads the catalogue, makes the pictures, binds 127.0.0.1 and serves.
    // False with a clear text in *error when any step fails.
    bool Start(std::string* error);
    // Stops serving, ends a running ffmpeg and waits for the threads.
    void Stop();

    int Port() const;
    // "http://127.0.0.1:<port>".
    std::string BaseUrl() const;
    // Waits until the generated media are ready or failed; true when ready.
    bool WaitForMedia(std::chrono::milliseconds timeout);

    // The demo account's sign-in and the client credentials it accepts.
    std::string Username() const;
    std::string Password() const;
    std::string ClientId(bool iptv) const;
    std::string ClientSecret(bool iptv) const;
    // Ids of the listed channels, in list order.
    std::vector<std::string> ChannelIds() const;

    // Fault switches. Each acts on exactly the requests it names, then clears.
    void AddFault(const Fault& fault);
    void FailNext(const std::string& path, int status, const std::string& code = {}, int count = 1);
    void DelayNext(const std::string& path, int delayMs, int count = 1);
    void DropNext(const std::string& path, int count = 1);
    void HtmlNext(const std::string& path, int status = 200, int count = 1);
    void TruncateNext(const std::string& path, int count = 1);
    void PageFaultNext(const std::string& path, FaultKind kind, int count = 1);
    // The next `count` answers of the path drip, one byte every `everyMs`,
    // until the client lets go (at most 10 minutes each).
    void DripNext(const std::string& path, int everyMs = 2000, int count = 1);
    // The next `count` answers of the path are `size` zero bytes, announced as
    // their length or, `chunked`, without a length.
    void OversizeNext(const std::string& path, int64_t size = int64_t(1) << 30, bool chunked = false, int count = 1);
    void ClearFaults();
    // Every access token given so far stops working; refresh tokens stay.
    void ExpireTokens();
    // Every registered device is forgotten, with its link.
    void ForgetDevices();
    // The next `count` refresh grants fail with `answer`.
    void RefuseRefreshGrant(int count = 1, RefusedGrant answer = RefusedGrant::InvalidGrant);
    // The next `count` password grants fail (401 "invalid_credentials").
    void RefusePassword(int count = 1);
    // The operator's IPTV network (multicast, "external_uid" sign-in) or the
    // open internet.
    void SetIptvNetwork(bool iptv);
    // While on, every request but a control route has its connection closed
    // unanswered (a transport failure at the client; no HTTP status); logged
    // as dropped. Faults taken meanwhile are not used up.
    void RefuseConnections(bool refuse);
    // Every programme's times move so that one of `channel` starts `seconds`
    // from now, until ClearFaults; false for an unknown channel.
    bool StartProgrammeSoon(const std::string& channel, int seconds);
    // Every payment answers its last status ("success") at once, until ClearFaults.
    void SettlePayments();

    // What the server received, oldest first (control requests left out).
    std::vector<LoggedRequest> Requests() const;
    void ClearRequests();
    // Ad tracking, error, detailed-error and transcoder hits, in order.
    std::vector<AdHit> AdHits() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

}  // namespace mirel::standin
