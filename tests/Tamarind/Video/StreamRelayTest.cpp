#include "Core/String.h"
#include "Periphery/Url.h"
#include "Periphery/ViewerProxy.h"
#include "TestSupport/CannedHttpServer.h"
#include "TestSupport/ClosedPort.h"
#include "TestSupport/ConnectionFlood.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackProxy.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/OtherUser.h"
#include "TestSupport/ScratchFolder.h"
#include "Video/StreamPlaylist.h"
#include "Video/StreamRelay.h"
#include "Video/StreamRelayListener.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Names that resolve to this machine as one that /etc/hosts or a DNS server
// gave it would: libcurl's resolver asks getaddrinfo, which this program
// defines over the C library's (the test's link exports it).
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    using Resolve = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Resolve>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!real) return EAI_FAIL;
    const bool here = node && (std::string(node) == "here.test" || std::string(node) == "first.test");
    return real(here ? "127.0.0.1" : node, service, hints, result);
}

namespace mirel {
namespace {

using tm::StreamRelay;

struct Reply {
    int status = 0;  // 0: no answer
    std::string body;
    httplib::Headers headers;
    std::string Header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// A GET of a relay address, redirects not followed.
Reply Fetch(const std::string& address, const httplib::Headers& headers = {}) {
    const std::string prefix = "http://127.0.0.1:";
    Reply reply;
    if (address.rfind(prefix, 0) != 0) {
        ADD_FAILURE() << "not a relay address: " << address;
        return reply;
    }
    const size_t slash = address.find('/', prefix.size());
    httplib::Client client("127.0.0.1", std::stoi(address.substr(prefix.size(), slash - prefix.size())));
    // Past the relay's low-speed rule of 20 s.
    client.set_read_timeout(30, 0);
    if (auto result = client.Get(address.substr(slash), headers)) {
        reply.status = result->status;
        reply.body = result->body;
        reply.headers = result->headers;
    }
    return reply;
}

// The token of a relay address ("http://127.0.0.1:<port>/<token>/...").
std::string TokenOf(const std::string& address) {
    static const std::regex kAddress(R"(http://127\.0\.0\.1:\d+/([0-9a-f]{32})/.*)");
    std::smatch match;
    return std::regex_match(address, match, kAddress) ? match[1].str() : std::string();
}

// Every relay token a text names, in order of first mention.
std::vector<std::string> TokensIn(const std::string& text, int port) {
    const std::regex kAddress("http://127\\.0\\.0\\.1:" + std::to_string(port) + "/([0-9a-f]{32})/");
    std::vector<std::string> tokens;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kAddress); it != std::sregex_iterator(); ++it)
        if (std::find(tokens.begin(), tokens.end(), (*it)[1].str()) == tokens.end()) tokens.push_back((*it)[1].str());
    return tokens;
}

std::string Escaped(const std::string& text) {
    const tm::CStringA escaped = tm::Escape(tm::TDesC8(text.c_str()));
    return std::string(escaped.Ptr(), size_t(escaped.Length()));
}

// A blocking connection to the relay, for what a plain client does not send.
class RawClient {
public:
    explicit RawClient(int port, int receiveBuffer = 0) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) ::setsockopt(m_Fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        timeval patience{20, 0};
        ::setsockopt(m_Fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        m_Connected = ::connect(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { Close(); }
    bool Connected() const { return m_Connected; }
    void Send(const std::string& bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(m_Fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += size_t(n);
        }
    }
    // Up to `limit` bytes, until the relay closes (or 20 s pass).
    std::string Receive(size_t limit = size_t(64) << 20) {
        std::string bytes;
        char chunk[4096];
        while (bytes.size() < limit) {
            const ssize_t n = ::recv(m_Fd, chunk, std::min(sizeof chunk, limit - bytes.size()), 0);
            if (n <= 0) break;
            bytes.append(chunk, size_t(n));
        }
        return bytes;
    }
    void Close() {
        if (m_Fd >= 0) ::close(m_Fd);
        m_Fd = -1;
    }

private:
    int m_Fd = -1;
    bool m_Connected = false;
};

// The request head of a relay address's path.
std::string GetHead(const std::string& address, const std::string& extra = std::string()) {
    const size_t path = address.find('/', std::string("http://").size());
    return "GET " + address.substr(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// A stand-in for a stream's bytes, told apart by `name`: the head of an
// MPEG-TS null packet makes it media to the relay's look, as text is not.
std::string Media(const std::string& name) { return "\x47\x1f\xff\x10" + name; }

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

TEST(StreamRelayTest, ABodyAndARangePassThrough) {
    LoopbackServer server;
    const std::string body = Pattern(5000);
    server.PutFile("clip.bin", body);
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    uint64_t playback = 0;
    const std::string address = relay->Open(server.Url("/files/clip.bin?sig=abc#part"), playback);
    EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(relay->GetPort()) + "/" + TokenOf(address) +
                           "/files/clip.bin?sig=abc");

    const Reply whole = Fetch(address, {{"User-Agent", "LibVLC/3"}});
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, body);
    EXPECT_EQ(whole.Header("Content-Length"), "5000");
    EXPECT_EQ(whole.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(whole.Header("Connection"), "close");
    ASSERT_FALSE(server.Seen().empty());
    EXPECT_EQ(server.Seen().back().target, "/files/clip.bin?sig=abc");
    EXPECT_EQ(server.Seen().back().userAgent, "LibVLC/3");

    const Reply part = Fetch(address, {{"Range", "bytes=100-199"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, body.substr(100, 100));
    EXPECT_EQ(part.Header("Content-Range"), "bytes 100-199/5000");
    EXPECT_EQ(server.Seen().back().range, "bytes=100-199");

    // The origin's own status comes through as it is.
    uint64_t other = 0;
    EXPECT_EQ(Fetch(relay->Open(server.Url("/files/missing.bin"), other)).status, 404);
}

// A client that reads slowly through a small window: the transfer waits for
// room in the connection's buffer, and no byte is lost or repeated.
TEST(StreamRelayTest, ALargeBodyReachesASlowClientWhole) {
    LoopbackServer server;
    const std::string body = Pattern(size_t(3) << 20);
    server.PutFile("large.bin", body);
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    uint64_t playback = 0;
    RawClient client(relay->GetPort(), 4096);
    ASSERT_TRUE(client.Connected());
    client.Send(GetHead(relay->Open(server.Url("/files/large.bin"), playback)));
    std::string received;
    for (std::string piece; !(piece = client.Receive(size_t(256) << 10)).empty();) {
        received += piece;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const size_t head = received.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    EXPECT_EQ(received.rfind("HTTP/1.1 200 ", 0), 0u);
    EXPECT_TRUE(received.substr(head + 4) == body) << "received " << received.size() - head - 4 << " body bytes";
}

TEST(StreamRelayTest, ARedirectToHttpComesBackAsARedirectThroughTheRelay) {
    LoopbackServer first, second;
    first.PutFile("a.bin", Media("first's body"));
    second.PutFile("b.bin", Media("second's body"));
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    const std::string relayRoot = "http://127.0.0.1:" + std::to_string(relay->GetPort()) + "/";

    // Another origin: a new token.
    uint64_t playback = 0;
    const std::string address =
        relay->Open(first.Url("/moved?to=" + Escaped(second.Url("/files/b.bin?k=1"))), playback);
    const Reply moved = Fetch(address);
    EXPECT_EQ(moved.status, 302);
    const std::string location = moved.Header("Location");
    EXPECT_EQ(location, relayRoot + TokenOf(location) + "/files/b.bin?k=1");
    EXPECT_NE(TokenOf(location), TokenOf(address));
    EXPECT_EQ(moved.Header("Content-Length"), "0");
    const Reply followed = Fetch(location);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, Media("second's body"));

    // The same origin, by a relative address: the same token.
    const Reply relative = Fetch(relay->Open(first.Url("/moved?to=/files/a.bin"), playback));
    EXPECT_EQ(relative.status, 302);
    const std::string sameOrigin = relative.Header("Location");
    EXPECT_EQ(sameOrigin, relayRoot + TokenOf(sameOrigin) + "/files/a.bin");
    EXPECT_EQ(Fetch(sameOrigin).body, Media("first's body"));

    // The redirect's token belongs to its playback and goes with it.
    relay->Forget(playback + 100);  // no such playback: nothing changes
    EXPECT_EQ(Fetch(sameOrigin).status, 200);
    relay->Forget(playback);
    EXPECT_EQ(Fetch(sameOrigin).status, 404);

    // One playback's redirects reach kMaxPlaybackTokens origins at most (its
    // first included), so one server cannot fill the table for every player.
    uint64_t hops = 0;
    const std::string under = relayRoot + TokenOf(relay->Open(first.Url("/files/a.bin"), hops)) + "/moved?to=";
    for (size_t n = 2; n <= StreamRelay::kMaxPlaybackTokens + 1; ++n) {
        const std::string to = "http://127.0.0." + std::to_string(n) + ":9/x";
        EXPECT_EQ(Fetch(under + Escaped(to)).status, n <= StreamRelay::kMaxPlaybackTokens ? 302 : 502) << to;
    }
    relay->Forget(hops);
}

// A redirect to anything but http or https is answered 502, without a byte of
// what it names, and said once a stream, without the address's query.
TEST(StreamRelayTest, ARedirectAnywhereElseIsRefusedAndLoggedOnce) {
    LoopbackServer server;
    ScratchFolder folder;
    folder.Write("private.mp4", "PRIVATE BYTES");
    const std::string file = folder.Path("private.mp4");
    struct Case {
        std::string location;
        std::string scheme;  // as the log line names it
    };
    const std::vector<Case> cases = {
        {"file://" + file, " (file:)"},
        {"FILE://" + file, " (file:)"},
        {"file:" + file, " (file:)"},
        {"ftp://127.0.0.1/private.mp4", " (ftp:)"},
        {"data:video/mp4;base64,UFJJVkFURQ==", " (data:)"},
        {"v4l2:///dev/video0", " (v4l2:)"},
        {"screen://", " (screen:)"},
        {"smb://127.0.0.1/share/private.mp4", " (smb:)"},
        {"http://[bad", ""},
    };
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    for (const Case& c : cases) {
        LogCapture log;
        uint64_t playback = 0;
        const std::string address = relay->Open(server.Url("/moved?secret=s3&to=" + Escaped(c.location)), playback);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Reply reply = Fetch(address);
            EXPECT_EQ(reply.status, 502) << c.location;
            EXPECT_EQ(reply.body, "") << c.location;
            EXPECT_EQ(reply.Header("Location"), "") << c.location;
        }
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: StreamRelay: " + server.Url("/moved") +
                                                         " redirected to a non-http address" + c.scheme +
                                                         ": the stream is not played"}))
            << c.location;
        relay->Forget(playback);
    }
}

TEST(StreamRelayTest, UnknownTokensAndBadRequestsAreRefused) {
    LoopbackServer server;
    server.PutFile("clip.bin", Media("body"));
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    uint64_t playback = 0;
    const std::string address = relay->Open(server.Url("/files/clip.bin"), playback);
    const std::string path = address.substr(address.find('/', 7));
    const std::string unknown = "/0123456789abcdef0123456789abcdef/files/clip.bin";
    struct Case {
        std::string head;
        std::string statusLine;
    };
    const std::vector<Case> cases = {
        {"GET " + unknown + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /files/clip.bin HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"POST " + path + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET " + path + " SPDY/3\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET " + path + "#x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        // A head of 16 KiB without its end.
        {"GET " + path + " HTTP/1.1\r\nX-Filler: " + std::string(StreamRelay::kMaxHead, 'x'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const Case& c : cases) {
        RawClient client(relay->GetPort());
        ASSERT_TRUE(client.Connected());
        client.Send(c.head.substr(0, std::min(c.head.size(), StreamRelay::kMaxHead)));
        const std::string answer = client.Receive();
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine) << c.head.substr(0, 60);
    }
    EXPECT_TRUE(server.Seen().empty());
}

// Connections whose head is read have their own bound: the ninth idle one is
// closed unanswered, and none of them, nor those answered 404, takes one of
// the kMaxConnections served with a live token; the ninth of those is closed
// unanswered too. A client that closes while it is served ends its transfer.
TEST(StreamRelayTest, ConnectionsAreBoundedAndOnlyLiveTokensTakeTheServedSlots) {
    LoopbackServer server;
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    {
        std::vector<std::unique_ptr<RawClient>> idle;
        for (size_t i = 0; i < StreamRelay::kMaxHeads; ++i)
            idle.push_back(std::make_unique<RawClient>(relay->GetPort()));
        ASSERT_TRUE(WaitUntil([&] { return relay->GetConnectionCount() == StreamRelay::kMaxHeads; }));
        RawClient ninth(relay->GetPort());
        ASSERT_TRUE(ninth.Connected());
        EXPECT_EQ(ninth.Receive(), "");
        EXPECT_EQ(relay->GetConnectionCount(), StreamRelay::kMaxHeads);
    }
    ASSERT_TRUE(WaitUntil([&] { return relay->GetConnectionCount() == 0; }));

    // Idle heads and unknown tokens beside eight held transfers.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (size_t i = 0; i + 1 < StreamRelay::kMaxHeads; ++i)
        idle.push_back(std::make_unique<RawClient>(relay->GetPort()));
    for (int i = 0; i < 20; ++i) {
        RawClient unknown(relay->GetPort());
        unknown.Send("GET /0123456789abcdef0123456789abcdef/hold HTTP/1.1\r\n\r\n");
        EXPECT_EQ(unknown.Receive().substr(0, 22), "HTTP/1.1 404 Not Found");
    }
    uint64_t playback = 0;
    const std::string held = relay->Open(server.Url("/hold"), playback);
    std::vector<std::unique_ptr<RawClient>> served;
    for (size_t i = 0; i < StreamRelay::kMaxConnections; ++i) {
        // One head at a time beside the idle ones.
        served.push_back(std::make_unique<RawClient>(relay->GetPort()));
        served.back()->Send(GetHead(held));
        ASSERT_TRUE(server.GetGate().WaitArrivals(int(i + 1)));
    }
    RawClient ninth(relay->GetPort());
    ninth.Send(GetHead(held));
    EXPECT_EQ(ninth.Receive(), "");
    EXPECT_EQ(server.GetGate().Arrived(), int(StreamRelay::kMaxConnections));

    // The origin holds its answer: only the client's closing ends the transfer.
    idle.clear();
    served.resize(1);
    ASSERT_TRUE(WaitUntil([&] { return relay->GetConnectionCount() == 1; }, std::chrono::seconds(5)));
    served.front()->Close();
    // Well within the transfer's own low-speed rule of 20 s.
    EXPECT_TRUE(WaitUntil([&] { return relay->GetConnectionCount() == 0; }, std::chrono::seconds(5)));
    relay->Forget(playback);
}

TEST(StreamRelayTest, OneRelayLivesWhileItIsHeldAndStopsWithTheLastReference) {
    tm::shared_ptr<StreamRelay> first = StreamRelay::Acquire();
    tm::shared_ptr<StreamRelay> second = StreamRelay::Acquire();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    const int port = first->GetPort();
    first.reset();
    EXPECT_TRUE(RawClient(port).Connected());
    second.reset();
    EXPECT_FALSE(RawClient(port).Connected());

    // Addresses the relay does not take.
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    LogCapture log;
    uint64_t playback = 0;
    EXPECT_EQ(relay->Open("file:///etc/passwd", playback), "");
    EXPECT_EQ(relay->Open("http:///no-host", playback), "");
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"E: StreamRelay: file:///etc/passwd is not an http or https address",
                                        "E: StreamRelay: http:///no-host is not an http or https address"}));
}

// An ID3v2.4 tag of `payload` bytes (ten more with its header).
std::string Id3(size_t payload) {
    std::string tag = "ID3";
    tag += {'\x04', '\x00', '\x00'};
    for (int shift = 21; shift >= 0; shift -= 7) tag += char((payload >> shift) & 0x7f);
    return tag + std::string(payload, 'T');
}

// The relay's root address ("http://127.0.0.1:<port>/").
std::string RelayRoot(const StreamRelay& relay) { return "http://127.0.0.1:" + std::to_string(relay.GetPort()) + "/"; }

// What the relay does with an answer by its first bytes and its type: media
// (a camera's multipart pictures, raw video and speech that may read as text
// too) passes; XML (a DASH or Smooth
// manifest), text (a playlist of another kind) and what the library would
// unpack to such a text are refused, each said once with the reason; a range
// that goes on from an offset passes whatever it holds.
TEST(StreamRelayTest, AnAnswerPassesByWhatItsFirstBytesAre) {
    CannedHttpServer server;
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    struct Case {
        std::string name;
        std::string body;
        std::string type;
        std::string why;  // empty: passed whole
    };
    const std::string mp4 = std::string(
                                "\0\0\0\x18"
                                "ftypisom\0\0\x02\0isomiso2",
                                24) +
                            Pattern(4000);
    const std::vector<Case> cases = {
        {"mp4", mp4, "video/mp4", ""},
        {"ts", "\x47\x40\x00\x10" + Pattern(3000), "video/mp2t", ""},
        {"two-bytes", "\xff\xfb", "application/octet-stream", ""},
        {"camera-pictures", "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: 3000\r\n\r\n" + Pattern(3000),
         "multipart/x-mixed-replace;boundary=myboundary", ""},
        {"dark-raw-video", "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\nFRAME\n" + std::string(3072, 'd'), "", ""},
        {"speech", "#!AMR\n<" + std::string(31, 'a'), "audio/amr", ""},
        {"empty", "", "application/octet-stream", ""},
        {"mpeg-audio-behind-a-tag", Id3(300) + "\xff\xfb\x90\x00" + Pattern(2000), "audio/mpeg", ""},
        {"dash-by-its-type", mp4, "application/dash+xml", "is an XML document"},
        {"dash", "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\">", "text/plain",
         "is an XML document"},
        {"smooth-after-blanks", "\r\n  <SmoothStreamingMedia MajorVersion=\"2\">" + std::string(40, ' '), "",
         "is an XML document"},
        {"utf-16-markup", std::string("\xff\xfe<\0?\0x\0m\0l\0", 12), "", "is text"},
        {"blanks-only", std::string(100, ' '), "", "is text"},
        {"gzip", Gzip("#EXTM3U\n#EXTINF:2,\nhttp://elsewhere.test/a.ts\n"), "", "is compressed"},
        {"zlib", std::string("\x78\x9c", 2) + Pattern(100), "", "is compressed"},
        {"xz",
         std::string("\xfd"
                     "7zXZ\0",
                     6) +
             Pattern(100),
         "", "is compressed"},
        {"markup-behind-a-tag", Id3(20) + "<MPD>" + std::string(100, ' '), "", "is an XML document"},
        // Playlists of other kinds: the library would read their entries itself.
        {"pls", "[playlist]\nNumberOfEntries=1\nFile1=http://elsewhere.test/radio\nTitle1=Radio\nLength1=-1\n",
         "audio/x-scpls", "is text, not an HLS playlist"},
        {"m3u-without-its-header", "http://elsewhere.test/a.ts\nhttp://elsewhere.test/b.ts\n", "text/plain",
         "is text, not an HLS playlist"},
        {"m3u-of-files", "\xef\xbb\xbf#EXTINF:-1,Ch\xc3\xa4nnel\nfile:///etc/hostname\n", "",
         "is text, not an HLS playlist"},
        {"asx-reference", "[Reference]\r\nRef1=http://elsewhere.test/a.asf?MSWMExt=.asf\r\n", "video/x-ms-asf",
         "is text, not an HLS playlist"},
        {"ram", "rtsp://elsewhere.test/a.rm\n", "audio/x-pn-realaudio", "is text, not an HLS playlist"},
        {"sdp", "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=x\r\nc=IN IP4 239.0.0.1\r\nm=video 5004 RTP/AVP 33\r\n",
         "application/sdp", "is text, not an HLS playlist"},
        {"ffconcat", "ffconcat version 1.0\nfile /etc/hostname\n", "", "is text, not an HLS playlist"},
        {"rtsp-text", "RTSPtext\r\nrtsp://elsewhere.test/a.mov\r\n", "", "is text, not an HLS playlist"},
        {"two-letters", "ab", "application/octet-stream", "is text, not an HLS playlist"},
        {"text-behind-a-tag", Id3(20) + "[playlist]\nFile1=http://elsewhere.test/a\n" + std::string(40, ' '), "",
         "is text, not an HLS playlist"},
        {"many-tags",
         [] {
             std::string tags;
             for (int i = 0; i < 17; ++i) tags += Id3(1);
             return tags + Pattern(100);
         }(),
         "", "starts with more than 16 tags"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        server.Put("/" + c.name, c.body, c.type);
        uint64_t playback = 0;
        const std::string address = relay->Open(server.Url("/" + c.name), playback);
        const Reply reply = Fetch(address);
        if (c.why.empty()) {
            EXPECT_EQ(reply.status, 200) << c.name;
            EXPECT_TRUE(reply.body == c.body) << c.name << ": " << reply.body.size() << " bytes";
            EXPECT_EQ(log.Lines(), std::vector<std::string>()) << c.name;
        } else {
            // Refused before a byte went, or cut after the tags that went.
            const bool tags = c.body.rfind("ID3", 0) == 0;
            EXPECT_EQ(reply.status, tags ? 0 : 502) << c.name;
            EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: StreamRelay: " + server.Url("/" + c.name) + " " +
                                                             c.why + ": the stream is not played"}))
                << c.name;
        }
        relay->Forget(playback);
    }

    // A range from an offset is not looked at: seeking in a film reads any bytes.
    std::string film = mp4;
    film.replace(1000, 7, "#EXTM3U");
    film.replace(2000, 5, "<MPD>");
    server.Put("/film.mp4", film, "video/mp4");
    uint64_t playback = 0;
    const std::string address = relay->Open(server.Url("/film.mp4"), playback);
    for (const size_t from : {size_t(1000), size_t(2000)}) {
        const std::string range = "bytes=" + std::to_string(from) + "-" + std::to_string(from + 99);
        const Reply part = Fetch(address, {{"Range", range}});
        EXPECT_EQ(part.status, 206) << range;
        EXPECT_EQ(part.body, film.substr(from, 100)) << range;
    }
    relay->Forget(playback);
}

// A playlist behind a tag is cut where the tag ends, and its token answers
// 502 from then on: the library cannot ask for the rest by its offset.
TEST(StreamRelayTest, APlaylistBehindATagIsCutAndItsRestRefused) {
    CannedHttpServer server;
    const std::string tag = Id3(1000);
    server.Put("/radio.mp3", tag + "#EXTM3U\n#EXTINF:2,\nhttp://elsewhere.test/a.ts\n" + std::string(60, '\n'));
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    LogCapture log;
    uint64_t playback = 0;
    const std::string address = relay->Open(server.Url("/radio.mp3"), playback);
    RawClient client(relay->GetPort());
    client.Send(GetHead(address));
    const std::string received = client.Receive();
    const size_t head = received.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    EXPECT_EQ(received.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE(received.substr(head + 4) == tag) << received.size() - head - 4 << " body bytes";
    const std::string rest = "bytes=" + std::to_string(tag.size()) + "-";
    EXPECT_EQ(Fetch(address, {{"Range", rest}}).status, 502);
    EXPECT_EQ(Fetch(address).status, 502);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: StreamRelay: " + server.Url("/radio.mp3") +
                                                     " hides a playlist behind tags: the stream is not played"}));
    EXPECT_EQ(server.Seen().size(), 1u);
    relay->Forget(playback);
}

// Every address a playlist names, in its URI lines and its tags' URI
// attributes, relative or absolute, becomes a relay address of the same
// playback, one token an origin (the opened address keeps its own); the rest
// of the text stays as it was. What they answer passes whatever its first
// bytes (an encrypted segment's, a key's), but for a playlist.
TEST(StreamRelayTest, APlaylistsAddressesBecomeRelayAddressesOfItsPlayback) {
    CannedHttpServer media, cdn;
    const std::string cdnRoot = "127.0.0.1:" + std::to_string(cdn.Port());
    const std::string master =
        "#EXTM3U\r\n"
        "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"key0\"\r\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"English, main\",URI=\"audio/en.m3u8\"\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1000,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"a\"\r\n"
        "low/index.m3u8\r\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=100,URI=\"http://" +
        cdnRoot +
        "/iframes.m3u8\"\r\n"
        "# a comment\r\n";
    const std::string variant =
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k1?t=1\",IV=0x1\n"
        "#EXT-X-MAP:URI=\"init.mp4\"\n"
        "#EXTINF:2.0,A title, URI=\"not an address\"\nseg1.ts\n"
        "#EXTINF:2.0,\n /live/low/seg2.ts \n"
        "#EXTINF:2.0,\nhttp://" +
        cdnRoot +
        "/cdn/seg3.ts\n"
        "#EXTINF:2.0,\n//" +
        cdnRoot + "/cdn/seg4.ts\n";
    media.Put("/live/master.m3u8", master, "application/vnd.apple.mpegurl");
    media.Put("/live/low/index.m3u8", variant);  // known by its first bytes
    const std::map<std::string, std::string> files = {
        {"/live/key0", "<KEY0"},        {"/live/audio/en.m3u8", "#EXTM3U\n"}, {"/live/keys/k1", "\x78\x9cKEY1"},
        {"/live/low/init.mp4", "INIT"}, {"/live/low/seg1.ts", "   <SEG1"},    {"/live/low/seg2.ts", Gzip("SEG2")},
    };
    for (const auto& [path, body] : files) media.Put(path, body);
    cdn.Put("/iframes.m3u8", "#EXTM3U\n");
    cdn.Put("/cdn/seg3.ts", "SEG3");
    cdn.Put("/cdn/seg4.ts", "SEG4");
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    const std::string root = RelayRoot(*relay);

    uint64_t playback = 0;
    const std::string address = relay->Open(media.Url("/live/master.m3u8"), playback);
    const Reply top = Fetch(address);
    ASSERT_EQ(top.status, 200);
    const std::vector<std::string> tokens = TokensIn(top.body, relay->GetPort());
    ASSERT_EQ(tokens.size(), 2u) << top.body;
    const std::string own = root + tokens[0] + "/";
    const std::string other = root + tokens[1] + "/";
    EXPECT_NE(tokens[0], TokenOf(address));
    // Every line goes out ending in LF.
    EXPECT_EQ(top.body,
              "#EXTM3U\n"
              "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"" +
                  own +
                  "live/key0\"\n"
                  "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"English, main\",URI=\"" +
                  own +
                  "live/audio/en.m3u8\"\n"
                  "#EXT-X-STREAM-INF:BANDWIDTH=1000,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"a\"\n" +
                  own +
                  "live/low/index.m3u8\n"
                  "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=100,URI=\"" +
                  other +
                  "iframes.m3u8\"\n"
                  "# a comment\n");
    EXPECT_EQ(top.Header("Content-Length"), std::to_string(top.body.size()));
    EXPECT_EQ(top.Header("Content-Type"), "application/vnd.apple.mpegurl");

    // A live playlist asked again and again names the same tokens.
    for (int refresh = 0; refresh < 5; ++refresh) {
        const Reply low = Fetch(own + "live/low/index.m3u8");
        ASSERT_EQ(low.status, 200);
        EXPECT_EQ(low.body,
                  "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"
                  "#EXT-X-KEY:METHOD=AES-128,URI=\"" +
                      own +
                      "live/keys/k1?t=1\",IV=0x1\n"
                      "#EXT-X-MAP:URI=\"" +
                      own +
                      "live/low/init.mp4\"\n"
                      "#EXTINF:2.0,A title, URI=\"not an address\"\n" +
                      own +
                      "live/low/seg1.ts\n"
                      "#EXTINF:2.0,\n" +
                      own +
                      "live/low/seg2.ts\n"
                      "#EXTINF:2.0,\n" +
                      other +
                      "cdn/seg3.ts\n"
                      "#EXTINF:2.0,\n" +
                      other + "cdn/seg4.ts\n");
    }
    for (const auto& [path, body] : files) EXPECT_EQ(Fetch(own + path.substr(1)).body, body) << path;
    EXPECT_EQ(Fetch(other + "cdn/seg3.ts").body, "SEG3");
    EXPECT_EQ(Fetch(other + "cdn/seg4.ts").body, "SEG4");

    // A byte-order mark and blank lines stay as they were.
    media.Put("/live/bom.m3u8", "\xef\xbb\xbf#EXTM3U\n\n#EXTINF:2,\nlow/seg1.ts\n");
    EXPECT_EQ(Fetch(own + "live/bom.m3u8").body, "\xef\xbb\xbf#EXTM3U\n\n#EXTINF:2,\n" + own + "live/low/seg1.ts\n");

    // The playlist's tokens go with its playback.
    relay->Forget(playback);
    EXPECT_EQ(Fetch(other + "cdn/seg3.ts").status, 404);
}

// A playlist that names what the relay does not pass is refused whole, said
// once with the reason; so is one past its size, announced or not.
TEST(StreamRelayTest, APlaylistPastTheRelaysRulesIsRefused) {
    CannedHttpServer server;
    const std::string head = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    std::string servers = head;
    for (size_t n = 2; n <= StreamRelay::kMaxPlaybackTokens + 1; ++n)
        servers += "#EXTINF:2,\nhttp://127.0.0." + std::to_string(n) + ":9/seg.ts\n";
    // Each line grows by the relay's root and the playlist's long folder.
    const std::string folder = "/" + std::string(2000, 'f');
    std::string lines = head;
    for (int i = 0; i < 2100; ++i) lines += "a\n";
    struct Case {
        std::string path;
        std::string body;
        std::string type;
        bool chunked;
        std::string why;
    };
    const std::string hls = "application/vnd.apple.mpegurl";
    const std::vector<Case> cases = {
        {"/file.m3u8", head + "#EXTINF:2,\nfile:///etc/passwd\n", hls, false, "names a non-http address (file:)"},
        {"/key.m3u8", head + "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key\"\n", "", false,
         "names a non-http address (skd:)"},
        {"/servers.m3u8", servers, hls, false, "names more servers than the relay keeps for it"},
        {folder + "/grown.m3u8", lines, hls, false, "grows past 4194304 bytes once rewritten"},
        {"/announced.m3u8", head + std::string(size_t(1) << 20, '#'), hls, false, "longer than 1048576 bytes"},
        {"/unannounced.m3u8", head + std::string(size_t(1) << 20, '#'), hls, true, "longer than 1048576 bytes"},
    };
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    for (const Case& c : cases) {
        LogCapture log;
        server.Put(c.path, c.body, c.type, c.chunked);
        uint64_t playback = 0;
        const Reply reply = Fetch(relay->Open(server.Url(c.path), playback));
        EXPECT_EQ(reply.status, 502) << c.path;
        EXPECT_EQ(reply.body, "") << c.path;
        const std::string kind = c.why.rfind("longer", 0) == 0 ? " is a playlist " : " is a playlist that ";
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: StreamRelay: " + server.Url(c.path) + kind + c.why +
                                                         ": the stream is not played"}))
            << c.path;
        relay->Forget(playback);
    }
}

// A first address's own server may name this machine; a server elsewhere
// (reached here as "stream.test" through the viewer's proxy) may not, by a
// redirect or a playlist, in any of the forms a resolver reads.
TEST(StreamRelayTest, AServerElsewhereCannotSendTheLibraryToThisMachine) {
    LoopbackServer remote, local;
    remote.PutFile("a.bin", Media("elsewhere's body"));
    local.PutFile("private.bin", Media("PRIVATE"));
    LoopbackProxy proxy;
    proxy.Map("stream.test", remote.Port());
    proxy.Map("cdn.test", remote.Port());
    tm::SetViewerHttpProxy(proxy.Url());
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);

    const std::string port = std::to_string(local.Port());
    std::vector<std::string> here = {
        "http://127.0.0.1:" + port + "/files/private.bin",
        "//127.0.0.1:" + port + "/files/private.bin",
        "http://127.0.0.2:" + port + "/",
        "http://localhost:" + port + "/",
        "http://LocalHost.:" + port + "/",
        "http://a.localhost:" + port + "/",
        "http://[::1]:" + port + "/",
        "http://[::ffff:127.0.0.1]:" + port + "/",
        "http://0.0.0.0:" + port + "/",
        "http://2130706433:" + port + "/",
        "http://127.1:" + port + "/",
        "http://0x7f.1:" + port + "/",
    };
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0])
        here.push_back(std::string("http://") + name + ":" + port + "/");
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
            if (std::string(text).rfind("127.", 0) != 0)
                here.push_back("http://" + std::string(text) + ":" + port + "/");
        }
        ::freeifaddrs(interfaces);
    }
    for (const std::string& to : here) {
        LogCapture log;
        uint64_t playback = 0;
        const Reply reply = Fetch(relay->Open("http://stream.test/moved?to=" + Escaped(to), playback));
        EXPECT_EQ(reply.status, 502) << to;
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: StreamRelay: http://stream.test/moved redirected to an "
                                                         "address of this machine: the stream is not played"}))
            << to;
        relay->Forget(playback);
    }
    // Elsewhere to elsewhere, and this machine to itself, go on.
    uint64_t playback = 0;
    const Reply moved =
        Fetch(relay->Open("http://stream.test/moved?to=" + Escaped("http://cdn.test/files/a.bin"), playback));
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(Fetch(moved.Header("Location")).body, Media("elsewhere's body"));
    const Reply own = Fetch(relay->Open(remote.Url("/moved?to=" + Escaped(here.front())), playback));
    EXPECT_EQ(own.status, 302);
    EXPECT_EQ(Fetch(own.Header("Location")).body, Media("PRIVATE"));

    // A playlist from elsewhere.
    remote.PutFile("here.m3u8", "#EXTM3U\n#EXTINF:2,\n" + here.front() + "\n");
    remote.PutFile("elsewhere.m3u8", "#EXTM3U\n#EXTINF:2,\nhttp://cdn.test/files/a.bin\n");
    LogCapture log;
    EXPECT_EQ(Fetch(relay->Open("http://stream.test/files/here.m3u8", playback)).status, 502);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: StreamRelay: http://stream.test/files/here.m3u8 is a "
                                                     "playlist that names an address of this machine: the stream "
                                                     "is not played"}));
    const Reply list = Fetch(relay->Open("http://stream.test/files/elsewhere.m3u8", playback));
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(TokensIn(list.body, relay->GetPort()).size(), 1u) << list.body;
    // Every fetch of a name went through the proxy; this machine's addresses (no_proxy) did not.
    for (const std::string& seen : proxy.Seen()) EXPECT_NE(seen.find(".test/"), std::string::npos) << seen;
    tm::SetViewerHttpProxy("");
}

// A server whose answer runs past its length: the bytes after it never reach
// the next answer, as a connection used again would take them for it.
TEST(StreamRelayTest, AnAnswerPastItsLengthLeavesNoConnectionBehind) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::atomic<int> accepted{0};
    std::atomic<bool> stopping{false};
    // Each request on a connection: an answer of the length it announces, and 80 ms later more bytes.
    std::thread server([&] {
        std::vector<std::thread> talks;
        while (!stopping) {
            pollfd wait{listener, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) continue;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            ++accepted;
            talks.emplace_back([fd, &stopping] {
                char request[4096];
                while (!stopping && ::recv(fd, request, sizeof request, 0) > 0) {
                    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n" + Media("hello");
                    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                    std::this_thread::sleep_for(std::chrono::milliseconds(80));
                    ::send(fd, "HTTP/1.1 999 JUNK\r\n", 19, MSG_NOSIGNAL);
                }
                ::close(fd);
            });
        }
        for (std::thread& talk : talks) talk.join();
    });
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    uint64_t playback = 0;
    const std::string relayed =
        relay->Open("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x", playback);
    for (int i = 0; i < 3; ++i) {
        const Reply reply = Fetch(relayed);
        EXPECT_EQ(reply.status, 200) << i;
        EXPECT_EQ(reply.body, Media("hello")) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the extra bytes have come
    }
    EXPECT_EQ(accepted.load(), 3);
    relay->Forget(playback);
    relay.reset();
    stopping = true;
    server.join();
    ::close(listener);
}

// Forget closes the playback's connections at once: a reader blocked on one
// sees it close; another playback's goes on.
TEST(StreamRelayTest, ForgetClosesThePlaybacksConnectionsAtOnce) {
    LoopbackServer server;
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    uint64_t playback = 0, other = 0;
    RawClient client(relay->GetPort());
    client.Send(GetHead(relay->Open(server.Url("/hold"), playback)));
    RawClient second(relay->GetPort());
    second.Send(GetHead(relay->Open(server.Url("/hold"), other)));
    ASSERT_TRUE(server.GetGate().WaitArrivals(2));
    std::atomic<bool> closed{false};
    std::thread reader([&] {
        client.Receive();  // blocks until the relay closes (or 20 s pass)
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader waits in recv
    relay->Forget(playback);
    EXPECT_TRUE(WaitUntil([&] { return closed.load(); }, std::chrono::seconds(3)));
    reader.join();
    EXPECT_TRUE(WaitUntil([&] { return relay->GetConnectionCount() == 1; }, std::chrono::seconds(3)));
    relay->Forget(other);
    EXPECT_TRUE(WaitUntil([&] { return relay->GetConnectionCount() == 0; }, std::chrono::seconds(3)));
}

// A playback's newest fetch that the server cut short or refused counts as
// failed until a later one of it comes whole; a forgotten playback has none.
TEST(StreamRelayTest, APlaybacksLastFetchTellsWhetherItFailed) {
    LoopbackServer server;
    server.PutFile("clip.bin", Pattern(5000));
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    uint64_t playback = 0;
    const std::string address = relay->Open(server.Url("/files/clip.bin"), playback);
    const auto failed = [&] { return relay->LastFetchFailed(playback); };
    EXPECT_FALSE(failed());
    EXPECT_EQ(Fetch(address).status, 200);
    EXPECT_FALSE(failed());
    Fetch(address + "?cut=100");  // 100 bytes of the 5000 announced, then the server goes
    EXPECT_TRUE(WaitUntil(failed, std::chrono::seconds(3)));
    EXPECT_EQ(Fetch(address).status, 200);
    EXPECT_TRUE(WaitUntil([&] { return !failed(); }, std::chrono::seconds(3)));

    ClosedPort closed;
    uint64_t refused = 0;
    EXPECT_EQ(Fetch(relay->Open(closed.Url("/seg0.ts"), refused)).status, 502);
    EXPECT_TRUE(WaitUntil([&] { return relay->LastFetchFailed(refused); }, std::chrono::seconds(3)));
    relay->Forget(refused);
    EXPECT_FALSE(relay->LastFetchFailed(refused));
    EXPECT_FALSE(relay->LastFetchFailed(playback));
    relay->Forget(playback);
}

// Another user's connections, idle or with a live token's request, are
// closed at once, unanswered and taking no slot; the viewer is served.
TEST(StreamRelayTest, AnotherUsersConnectionsAreClosedUnanswered) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root drops to another user here";
    LoopbackServer server;
    server.PutFile("clip.bin", Media("body"));
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    LogCapture log;
    uint64_t playback = 0;
    const std::string address = relay->Open(server.Url("/files/clip.bin"), playback);
    const int port = relay->GetPort();
    const std::string head = GetHead(address);
    constexpr int kCount = int(2 * (StreamRelay::kMaxHeads + StreamRelay::kMaxConnections));
    // The child only uses sockets: the parent's threads and relay stay the parent's.
    std::optional<OtherUserRun> run = RunAsOtherUser([port, &head] {
        int fds[kCount];
        for (int i = 0; i < kCount; ++i) {
            fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in relayAddress{};
            relayAddress.sin_family = AF_INET;
            relayAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            relayAddress.sin_port = htons(uint16_t(port));
            if (::connect(fds[i], reinterpret_cast<sockaddr*>(&relayAddress), sizeof relayAddress) != 0)
                return std::string("cannot connect");
            if (i % 2) ::send(fds[i], head.data(), head.size(), MSG_NOSIGNAL);
        }
        // Well before the heads' time-out of kHeadTimeoutMs.
        int closed = 0, answered = 0;
        for (int fd : fds) {
            pollfd wait{fd, POLLIN, 0};
            char byte = 0;
            if (::poll(&wait, 1, 2000) == 1) (::recv(fd, &byte, 1, 0) > 0 ? answered : closed) += 1;
        }
        for (int fd : fds) ::close(fd);
        return "closed " + std::to_string(closed) + ", answered " + std::to_string(answered);
    });
    if (!run) GTEST_SKIP() << "this machine lets no process drop to another user";
    EXPECT_EQ(run->text, "closed " + std::to_string(kCount) + ", answered 0");
    EXPECT_EQ(Fetch(address).body, Media("body"));
    EXPECT_EQ(server.Seen().size(), 1u);
    EXPECT_TRUE(log.Contains("W: StreamRelay: a connection of another user (uid 65534) is refused")) << log.Text();
    relay->Forget(playback);
}

// Media as it is written passes the look at its start (behind its tags),
// whatever its bytes say: no format's first bytes read as text but a MIME
// multipart's (a camera's pictures), which is media too.
TEST(StreamPlaylistTest, MediaAsFfmpegWritesItIsMedia) {
    if (std::system("ffmpeg -hide_banner -loglevel quiet -version > /dev/null") != 0) GTEST_SKIP() << "no ffmpeg";
    ScratchFolder folder;
    const std::string picture = "-f lavfi -i testsrc=size=64x48:rate=25 -t 0.2";
    const std::string sound = "-f lavfi -i sine=d=0.2";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ts", picture + " -c:v libx264 -f mpegts"},
        {"mp4", picture + " -c:v libx264 -f mp4"},
        {"fragmented-mp4", picture + " -c:v libx264 -movflags frag_keyframe+empty_moov -f mp4"},
        {"mkv", picture + " -c:v mpeg4 -f matroska"},
        {"webm", picture + " -c:v libvpx -f webm"},
        {"flv", picture + " -c:v flv -f flv"},
        {"mpeg-ps", picture + " -c:v mpeg2video -f mpeg"},
        {"avi", picture + " -c:v mpeg4 -f avi"},
        {"asf", picture + " -c:v wmv2 -f asf"},
        {"h264", picture + " -c:v libx264 -f h264"},
        {"camera-pictures", picture + " -c:v mjpeg -f mpjpeg"},
        {"mp3", sound + " -c:a libmp3lame -f mp3"},
        {"mp3-untagged", sound + " -c:a libmp3lame -write_xing 0 -id3v2_version 0 -f mp3"},
        {"adts", sound + " -c:a aac -f adts"},
        {"ogg", sound + " -c:a libvorbis -f ogg"},
        {"flac", sound + " -c:a flac -f flac"},
        {"wav", sound + " -c:a pcm_s16le -f wav"},
        {"ac3", sound + " -c:a ac3 -f ac3"},
    };
    for (const auto& [name, arguments] : cases) {
        const std::string path = folder.Path(name);
        const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments + " '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string bytes = folder.Read(name);
        // As the relay looks: past each tag to what follows it.
        uint64_t at = 0;
        tm::BodyLook look;
        for (int tags = 0; tags < 4 && at < bytes.size(); ++tags) {
            look = tm::LookAtBodyStart(std::string_view(bytes).substr(size_t(at), tm::kBodyLookBytes),
                                       bytes.size() - at <= tm::kBodyLookBytes);
            if (look.kind != tm::BodyKind::Tag) break;
            at += look.tagBytes;
        }
        EXPECT_EQ(int(look.kind), int(tm::BodyKind::Media)) << name;
    }
}

// Playlists read as the media library reads them: every line end (CR, LF,
// CRLF, a CR inside an LF line) ends a line, and the lines go out ending in
// LF; URI values double-quoted, single-quoted or bare go out double-quoted;
// what the relay cannot read for certain refuses the playlist.
TEST(StreamPlaylistTest, EveryFormOfAnAddressIsRewrittenOrThePlaylistRefused) {
    const tm::PlaylistAddressMap map = [](std::string_view uri, std::string& address, std::string&) {
        address = "R/" + std::string(uri);
        return true;
    };
    struct Case {
        std::string playlist;
        std::string rewritten;  // empty: refused with `why`
        std::string why;
    };
    const std::string head = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n";
    const std::vector<Case> cases = {
        {"#EXTM3U\r#EXTINF:4,\rhttp://h/cr0.ts\r#EXTINF:4,\rcr1.ts\r",
         "#EXTM3U\n#EXTINF:4,\nR/http://h/cr0.ts\n#EXTINF:4,\nR/cr1.ts\n", ""},
        {"#EXTM3U\r\n#EXTINF:4,\r\nseg.ts\r\n\r\n", "#EXTM3U\n#EXTINF:4,\nR/seg.ts\n\n", ""},
        {"#EXTM3U\n#EXTINF:4,\nseg.ts", "#EXTM3U\n#EXTINF:4,\nR/seg.ts\n", ""},
        {"#EXTM3U\n#EXTINF:4,\rhttp://h/mix.ts\n", "#EXTM3U\n#EXTINF:4,\nR/http://h/mix.ts\n", ""},
        // A line is a tag only when its first byte is '#'.
        {"#EXTM3U\n #EXT-X-ENDLIST\n\t\n", "#EXTM3U\nR/#EXT-X-ENDLIST\n\t\n", ""},
        {head + "#EXT-X-KEY:METHOD=AES-128,URI=\"http://h/k\",IV=0x1\n",
         head + "#EXT-X-KEY:METHOD=AES-128,URI=\"R/http://h/k\",IV=0x1\n", ""},
        {head + "#EXT-X-KEY:METHOD=AES-128,URI='http://h/k'\n",
         head + "#EXT-X-KEY:METHOD=AES-128,URI=\"R/http://h/k\"\n", ""},
        {head + "#EXT-X-KEY:METHOD=AES-128,URI=http://h/k\n", head + "#EXT-X-KEY:METHOD=AES-128,URI=\"R/http://h/k\"\n",
         ""},
        {head + "#EXT-X-KEY:METHOD=AES-128, uri = http://h/k \n",
         head + "#EXT-X-KEY:METHOD=AES-128, uri =\"R/http://h/k\"\n", ""},
        {head + "#EXT-X-MAP:URI=init.mp4,BYTERANGE=\"10@0\"\n",
         head + "#EXT-X-MAP:URI=\"R/init.mp4\",BYTERANGE=\"10@0\"\n", ""},
        {"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Director's, cut\",URI=a.m3u8\n",
         "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Director's, cut\",URI=\"R/a.m3u8\"\n", ""},
        {head + "#EXT-X-MAP:URI=\"it's.mp4\"\n", head + "#EXT-X-MAP:URI=\"R/it's.mp4\"\n", ""},
        // An EXTINF title is text, whatever it holds.
        {head + "#EXTINF:4,A \"title, URI=\"x\nseg.ts\n", head + "#EXTINF:4,A \"title, URI=\"x\nR/seg.ts\n", ""},
        {head + "#EXT-X-KEY:METHOD=AES-128,URI=\"http://h/k\n", "", "has a tag whose quotes do not close"},
        {head + "#EXT-X-DATERANGE:ID=\"a,URI=http://h/k\n", "", "has a tag whose quotes do not close"},
        {head + "#EXT-X-KEY:METHOD=AES-128,URI='http://h/k\n", "", "has a URI attribute the relay cannot read"},
        {head + "#EXT-X-KEY:METHOD=AES-128,URI=\"http://h/k\"tail\n", "", "has a URI attribute the relay cannot read"},
        {head + "#EXT-X-KEY:METHOD=AES-128,URI=\"http://h/k\\\",x\"\n", "",
         "has a URI attribute the relay cannot read"},
        {head + "#EXT-X-KEY:METHOD='AES-128,URI=http://h/k'\n", "", "has a URI attribute the relay cannot read"},
        {head + std::string("#EXTINF:4,\nseg.ts\0http://h/x.ts\n", 32), "", "holds a NUL byte"},
    };
    for (const Case& c : cases) {
        std::string rewritten, why;
        const bool ok = tm::RewritePlaylist(c.playlist, map, rewritten, why);
        EXPECT_EQ(ok, !c.rewritten.empty()) << c.playlist;
        EXPECT_EQ(ok ? rewritten : why, ok ? c.rewritten : c.why) << c.playlist;
    }
}

// The media library's requests in a proxy's form: the relay's own addresses
// pass; another host, a tunnel and an unknown token are refused and said.
TEST(StreamRelayTest, TheLibrarysProxyRequestsPassOnlyForTheRelaysOwnAddresses) {
    LoopbackServer server;
    server.PutFile("clip.bin", Media("body"));
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    EXPECT_EQ(StreamRelay::LibraryProxy(), "http://127.0.0.1:" + std::to_string(relay->GetPort()));
    uint64_t playback = 0;
    const std::string address = relay->Open(server.Url("/files/clip.bin"), playback);
    const std::string path = address.substr(address.find('/', 7));
    const std::string elsewhere = server.Url("/files/clip.bin");
    struct Case {
        std::string head;
        std::string statusLine;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"GET " + address + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK", ""},
        {"GET HTTP://127.0.0.1:" + std::to_string(relay->GetPort()) + path + " HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK",
         ""},
        {"GET " + elsewhere + "?sig=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden",
         "W: StreamRelay: the media library asked for " + elsewhere + " past the relay: refused"},
        {"GET http://127.0.0.1:" + std::to_string(relay->GetPort()) + "0" + path + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 403 Forbidden",
         "W: StreamRelay: the media library asked for http://127.0.0.1:" + std::to_string(relay->GetPort()) + "0" +
             path + " past the relay: refused"},
        {"CONNECT cdn.example:443 HTTP/1.1\r\nHost: cdn.example:443\r\n\r\n", "HTTP/1.1 403 Forbidden",
         "W: StreamRelay: the media library asked for a tunnel to cdn.example:443: refused"},
        {"GET http://127.0.0.1:" + std::to_string(relay->GetPort()) +
             "/0123456789abcdef0123456789abcdef/x HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found", "I: StreamRelay: a request names no live token: answered 404"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RawClient client(relay->GetPort());
        ASSERT_TRUE(client.Connected());
        client.Send(c.head);
        const std::string answer = client.Receive();
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine) << c.head;
        EXPECT_EQ(log.Lines(), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged})
            << c.head;
    }
    // Only the two of the relay's own reached the server.
    EXPECT_EQ(server.Seen().size(), 2u);
    relay->Forget(playback);
}

// An address that stalled (the low-speed rule) or found no server is not
// fetched again within its playback for a while: a repeat is answered at once,
// and the playback's last fetch failed. Another playback fetches it anew.
TEST(StreamRelayTest, AnAddressThatStalledIsAnsweredAtOnceWithinItsPlayback) {
    LoopbackServer server;
    ClosedPort closed;
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    uint64_t playback = 0;
    const std::string held = relay->Open(server.Url("/hold"), playback);
    EXPECT_EQ(Fetch(held).status, 504);  // after 20 s without a byte
    EXPECT_EQ(server.GetGate().Arrived(), 1);
    {
        LogCapture log;
        EXPECT_EQ(Fetch(held).status, 504);
        EXPECT_EQ(Fetch(held, {{"Range", "bytes=0-"}}).status, 504);
        EXPECT_EQ(server.GetGate().Arrived(), 1);
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"I: StreamRelay: " + server.Url("/hold") +
                                                         " failed a moment ago: answered 504 at once"}));
    }
    EXPECT_TRUE(relay->LastFetchFailed(playback));
    uint64_t other = 0;
    RawClient client(relay->GetPort());
    client.Send(GetHead(relay->Open(server.Url("/hold"), other)));
    EXPECT_TRUE(server.GetGate().WaitArrivals(2));
    client.Close();

    uint64_t refused = 0;
    const std::string nowhere = relay->Open(closed.Url("/live/index.m3u8"), refused);
    EXPECT_EQ(Fetch(nowhere).status, 502);
    LogCapture log;
    EXPECT_EQ(Fetch(nowhere).status, 502);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"I: StreamRelay: " + closed.Url("/live/index.m3u8") +
                                                     " failed a moment ago: answered 502 at once"}));
    relay->Forget(playback);
    relay->Forget(other);
    relay->Forget(refused);
}

// Another user's processes keep more connection attempts open than the
// listener's queue holds, making each one the relay resets again at once:
// the relay takes them as fast as they come and resets them unanswered, and
// the viewer's connections, which a full queue would drop (made again only
// after 1, 3 and 7 s) or hold behind thousands of the other user's, are
// answered. How fast is the benchmark's (bench/Video/StreamRelayFloodBench.cpp).
TEST(StreamRelayTest, AnotherUsersFloodOfConnectionsLeavesTheViewerServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root drops to another user here";
    constexpr int kProcesses = 8;
    constexpr size_t kHeld = 1000;
    ConnectionFlood flood(kProcesses, kHeld);
    LoopbackServer server;
    server.PutFile("clip.bin", Media("body"));
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    uint64_t playback = 0;
    const std::string address = relay->Open(server.Url("/files/clip.bin"), playback);
    const bool flooding = flood.Start(relay->GetPort());
    for (int i = 0; flooding && i < 5; ++i) {
        // Generous: a dropped attempt alone costs a second.
        httplib::Client client("127.0.0.1", relay->GetPort());
        client.set_connection_timeout(20, 0);
        client.set_read_timeout(20, 0);
        const auto result = client.Get(address.substr(address.find('/', std::string("http://").size())));
        EXPECT_TRUE(result && result->body == Media("body"))
            << i << ": " << httplib::to_string(result.error()) << ", status " << (result ? result->status : 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const ConnectionFlood::Outcome outcome = flood.Stop();
    if (!outcome.ran) GTEST_SKIP() << "this machine lets no process drop to another user";
    EXPECT_TRUE(flooding);
    EXPECT_GT(outcome.made, kProcesses * kHeld);  // some made again once reset
    EXPECT_EQ(outcome.answered, 0u);
    relay->Forget(playback);
}

// The listener hands the viewer's connections on. One whose other end was
// closed before it was taken (the media library gave it up, or a playback
// replaced another) is closed unsaid, neither refused nor told as another
// user's, so the first real one of those is told.
TEST(StreamRelayListenerTest, ConnectionsClosedBeforeTheyAreTakenAreNotToldAsAnotherUsers) {
    tm::StreamRelayListener listener;
    ASSERT_TRUE(listener.Listen());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(listener.GetPort()));
    const auto connect = [&address] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    std::vector<int> taken;
    // Takes what waits until nothing more comes for a while.
    const auto drain = [&](int ms) {
        pollfd wait{listener.GetFd(std::chrono::steady_clock::now()), POLLIN, 0};
        while (::poll(&wait, 1, ms) == 1) listener.Drain([&taken](int fd) { taken.push_back(fd); });
    };
    LogCapture log;
    for (int i = 0; i < 10; ++i) {
        const int fd = connect();
        if (i % 2) {
            const linger reset{1, 0};  // reset: nothing of it is left
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(fd);
    }
    const int kept = connect();
    drain(100);
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>());
    for (int fd : taken) ::close(fd);
    taken.clear();
    ::close(kept);
    if (::geteuid() != 0) GTEST_SKIP() << "only root drops to another user here";

    std::atomic<bool> stop{false};
    std::thread taker([&] {
        while (!stop) drain(50);
    });
    // Two of the other user's connections, each until the relay's end resets it.
    std::optional<OtherUserRun> run = RunAsOtherUser([&address] {
        std::string outcome;
        for (int i = 0; i < 2; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                return std::string("cannot connect");
            char byte = 0;
            outcome += ::recv(fd, &byte, 1, 0) < 0 && errno == ECONNRESET ? "reset " : "not reset ";
            ::close(fd);
        }
        return outcome;
    });
    stop = true;
    taker.join();
    if (!run) GTEST_SKIP() << "this machine lets no process drop to another user";
    EXPECT_EQ(run->text, "reset reset ");
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"I: a step runs as another user",
                                        "W: StreamRelay: a connection of another user (uid 65534) is refused"}));
}

// A name that resolves to this machine, not "localhost" nor the host name,
// is caught where the connection goes: a server elsewhere (reached through
// the viewer's proxy) that redirects to it, or a playlist of it that names
// it, reaches nothing. A stream whose first connection went to this machine,
// by its address or by such a name, is served through redirects and
// playlists between its servers, by their names or addresses.
TEST(StreamRelayTest, ANameOfThisMachineIsJudgedByWhereItsConnectionGoes) {
    LoopbackServer remote, local, second;
    ::setenv("no_proxy", "127.0.0.1,here.test,first.test", 1);  // the names' fetches connect themselves
    local.PutFile("private.bin", Media("PRIVATE"));
    second.PutFile("clip.bin", Media("second's body"));
    LoopbackProxy proxy;
    proxy.Map("stream.test", remote.Port());
    tm::SetViewerHttpProxy(proxy.Url());
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    const std::string secret = "http://here.test:" + std::to_string(local.Port()) + "/files/private.bin";
    const std::string refused = "W: StreamRelay: " + secret +
                                " connects to an address of this machine: the stream is "
                                "not played";
    {
        LogCapture log;
        uint64_t playback = 0;
        const Reply moved = Fetch(relay->Open("http://stream.test/moved?to=" + Escaped(secret), playback));
        EXPECT_EQ(moved.status, 302);
        const Reply reached = Fetch(moved.Header("Location"));
        EXPECT_EQ(reached.status, 502);
        EXPECT_EQ(reached.body, "");
        EXPECT_EQ(log.Lines(), std::vector<std::string>{refused});
        EXPECT_TRUE(relay->LastFetchFailed(playback));
        relay->Forget(playback);
    }
    {
        LogCapture log;
        remote.PutFile("named.m3u8", "#EXTM3U\n#EXTINF:2,\n" + secret + "\n");
        uint64_t playback = 0;
        const Reply list = Fetch(relay->Open("http://stream.test/files/named.m3u8", playback));
        EXPECT_EQ(list.status, 200);
        const std::vector<std::string> tokens = TokensIn(list.body, relay->GetPort());
        ASSERT_EQ(tokens.size(), 1u) << list.body;
        EXPECT_EQ(Fetch(RelayRoot(*relay) + tokens.front() + "/files/private.bin").status, 502);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{refused});
        relay->Forget(playback);
    }
    // Its first connection went here, whatever name led there: by a redirect
    // or a playlist it goes on to this machine's other servers, by name or address.
    const std::string secondPort = std::to_string(second.Port());
    local.PutFile("here.m3u8", "#EXTM3U\n#EXTINF:2,\nhttp://127.0.0.1:" + secondPort +
                                   "/files/clip.bin\n#EXTINF:2,\nhttp://here.test:" + secondPort + "/files/clip.bin\n");
    for (const std::string& first :
         std::vector<std::string>{local.Url(""), "http://first.test:" + std::to_string(local.Port())}) {
        LogCapture log;
        uint64_t playback = 0;
        for (const std::string host : {"here.test", "127.0.0.1"}) {
            const std::string there = "http://" + host + ":" + secondPort + "/files/clip.bin";
            const Reply moved = Fetch(relay->Open(first + "/moved?to=" + Escaped(there), playback));
            EXPECT_EQ(moved.status, 302) << first << " to " << there;
            EXPECT_EQ(Fetch(moved.Header("Location")).body, Media("second's body")) << first << " to " << there;
            relay->Forget(playback);
        }
        const Reply list = Fetch(relay->Open(first + "/files/here.m3u8", playback));
        EXPECT_EQ(list.status, 200) << first;
        const std::vector<std::string> tokens = TokensIn(list.body, relay->GetPort());
        EXPECT_EQ(tokens.size(), 2u) << list.body;
        for (const std::string& token : tokens)
            EXPECT_EQ(Fetch(RelayRoot(*relay) + token + "/files/clip.bin").body, Media("second's body")) << first;
        relay->Forget(playback);
        EXPECT_EQ(Fetch(relay->Open(first + "/files/private.bin", playback)).body, Media("PRIVATE")) << first;
        relay->Forget(playback);
        EXPECT_EQ(log.Lines(), std::vector<std::string>()) << first;
    }
    EXPECT_TRUE(local.Seen().size() == 8u) << local.Seen().size();
    tm::SetViewerHttpProxy("");
    ::setenv("no_proxy", "127.0.0.1", 1);
}

}  // namespace
}  // namespace mirel
