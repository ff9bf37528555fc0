#include "Core/String.h"
#include "Periphery/Url.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/ScratchFolder.h"
#include "Video/StreamRelay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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
    client.set_read_timeout(20, 0);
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
    first.PutFile("a.bin", "first's body");
    second.PutFile("b.bin", "second's body");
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
    EXPECT_EQ(followed.body, "second's body");

    // The same origin, by a relative address: the same token.
    const Reply relative = Fetch(relay->Open(first.Url("/moved?to=/files/a.bin"), playback));
    EXPECT_EQ(relative.status, 302);
    const std::string sameOrigin = relative.Header("Location");
    EXPECT_EQ(sameOrigin, relayRoot + TokenOf(sameOrigin) + "/files/a.bin");
    EXPECT_EQ(Fetch(sameOrigin).body, "first's body");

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
    server.PutFile("clip.bin", "body");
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

// Nine connections at once: the ninth is closed unanswered; a client that
// closes while it is served ends its transfer.
TEST(StreamRelayTest, ConnectionsAreBoundedAndEndWithTheirClient) {
    LoopbackServer server;
    tm::shared_ptr<StreamRelay> relay = StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    {
        std::vector<std::unique_ptr<RawClient>> idle;
        for (size_t i = 0; i < StreamRelay::kMaxConnections; ++i)
            idle.push_back(std::make_unique<RawClient>(relay->GetPort()));
        ASSERT_TRUE(WaitUntil([&] { return relay->GetConnectionCount() == StreamRelay::kMaxConnections; }));
        RawClient ninth(relay->GetPort());
        ASSERT_TRUE(ninth.Connected());
        EXPECT_EQ(ninth.Receive(), "");
        EXPECT_EQ(relay->GetConnectionCount(), StreamRelay::kMaxConnections);
    }
    ASSERT_TRUE(WaitUntil([&] { return relay->GetConnectionCount() == 0; }));

    // The origin holds its answer: only the client's closing ends the transfer.
    uint64_t playback = 0;
    RawClient client(relay->GetPort());
    client.Send(GetHead(relay->Open(server.Url("/hold"), playback)));
    ASSERT_TRUE(server.GetGate().WaitArrivals(1));
    EXPECT_EQ(relay->GetConnectionCount(), 1u);
    client.Close();
    // Well within the transfer's own low-speed rule of 20 s.
    EXPECT_TRUE(WaitUntil([&] { return relay->GetConnectionCount() == 0; }, std::chrono::seconds(5)));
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

}  // namespace
}  // namespace mirel
