/*
 * Runs an HTTP server on the loopback address that plays a back end and can be told to misbehave.
 * Start loads the catalogue, makes the pictures and binds the port before it builds the Backend,
 * because both catalogue and Backend need the final base URL. A request goes through Impl::Serve,
 * which turns it into an HttpCall, lets the Backend decide and writes the HttpReply as a body, a
 * stream or a cut connection. Handlers run on library threads and share Impl, so Stop raises a
 * flag that running streams poll, then joins the listener. The fault and state methods forward to
 * the Backend and have no effect until Start has made it.
 */
#include "StandIn/StandInServer.h"

#include "Backend.h"
#include "Catalogue.h"
#include "Media.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <httplib.h>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace mirel::standin {

namespace {

// Request bodies of the back end are small forms; refuse anything large.
constexpr size_t kMaxBody = 1 << 20;
// Loopback only, so no other machine can reach the server; the same text goes into the base URL.
constexpr const char* kHost = "127.0.0.1";

// Gives 0 to 15, or -1 for a character that is no hex digit, which Decode uses to tell a broken
// escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding: "%XX" and '+' for a blank; a broken escape stays as it is.
std::string Decode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits at '&' and '=' before decoding, so an escaped "%26" or "%3D" stays part of its name or
// value. Pairs are appended in order and duplicates are kept: "a=1&&b" adds ("a", "1") and ("b",
// ""). Only the first '=' separates, so "k=x=y" gives the value "x=y".
void ParseArguments(const std::string& text, std::vector<std::pair<std::string, std::string>>& out) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('&', start), text.size());
        const std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            out.emplace_back(Decode(pair.substr(0, equals)),
                             equals == std::string::npos ? std::string() : Decode(pair.substr(equals + 1)));
        }
        // With no further '&', end is the text's size, so this steps past it and ends the loop.
        start = end + 1;
    }
}

// "/v1//user/devices" -> "v1/user/devices".
std::string Normalise(const std::string& path) {
    std::string out;
    size_t start = 0;
    while (start < path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        // An empty segment adds nothing, which drops leading, doubled and trailing slashes; "/"
        // alone gives an empty string.
        if (end > start) {
            if (!out.empty()) out += '/';
            out.append(path, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

// The inode of the TCP socket from local port `local` to peer port `peer`, read
// from the kernel's connection tables; 0 when there is none.
unsigned long SocketInode(int local, int peer) {
    // Both tables are searched because a socket opened for IPv6 is listed only in the second, even
    // when it carries IPv4 traffic.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
            std::istringstream fields(line);
            std::string slot, localAddress, peerAddress, skip;
            unsigned long inode = 0;
            if (!(fields >> slot >> localAddress >> peerAddress >> skip >> skip >> skip >> skip >> skip >> skip >> inode))
                continue;
            // The port is the hex number after the last colon: "0100007F:1F90" gives 8080. The
            // address itself is not compared.
            const auto port = [](const std::string& address) {
                const size_t colon = address.rfind(':');
                return colon == std::string::npos ? -1 : int(std::strtol(address.c_str() + colon + 1, nullptr, 16));
            };
            // Over loopback both ends of the connection can be listed. The client's row has the
            // two ports the other way round, so this order picks the server's end.
            if (port(localAddress) == local && port(peerAddress) == peer) return inode;
        }
    }
    return 0;
}

// Shuts down the server side of the request's connection, so the client gets
// no answer at all. The library does not hand out its sockets: the
// connection's inode is found by its two ports, then the descriptor by its
// link. Only the names of the other descriptors are read, never the
// descriptors themselves, which other threads open and close meanwhile.
void DropConnection(const httplib::Request& req) {
    // Seen from the server, the local port is the one it listens on and the remote port is the
    // client's. When no row matches, the connection is left alone.
    const unsigned long inode = SocketInode(req.local_port, req.remote_port);
    if (inode == 0) return;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers.
        if (*end != '\0' || end == entry->d_name) continue;
        char target[64];
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t size = ::readlink(path.c_str(), target, sizeof target - 1);
        // readlink writes no terminating zero, so the comparison takes exactly the size it
        // returned.
        if (size <= 0 || std::string_view(target, size_t(size)) != wanted) continue;
        // This thread serves the connection: the descriptor is its own.
        ::shutdown(int(fd), SHUT_RDWR);
        // The socket was shut down, not closed: the library still owns the descriptor and closes
        // it itself. Closing it here would free the number for another thread's file, which the
        // library would then close.
        break;
    }
    ::closedir(folder);
}

}  // namespace

// The state shared by the owner's thread, the listener and the library's worker threads. Handlers
// hold a reference to it, so it must outlive the listener thread.
struct StandInServer::Impl {
    explicit Impl(StandInOptions o) : options(std::move(o)) {}

    // Called by the routes and by the pre-routing handler. In the latter case the body has not
    // been read and is empty, so only the query gives parameters.
    void Serve(const httplib::Request& req, httplib::Response& res) {
        HttpCall call;
        call.method = req.method;
        call.path = Normalise(req.path);
        call.remoteAddr = req.remote_addr;
        call.body = req.body;
        const size_t query = req.target.find('?');
        // Query parameters come first and form fields after them in the same list, so a name given
        // in both appears twice.
        if (query != std::string::npos) ParseArguments(req.target.substr(query + 1), call.params);
        // A prefix test, so that a "; charset=..." after the type still counts as a form.
        if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
            ParseArguments(req.body, call.params);
        HttpReply reply = backend->Handle(call);
        if (reply.drop) {
            DropConnection(req);
            return;
        }
        // Left unset for 200, the library answers a range request with 206.
        if (reply.status != 200) res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        // A stream takes precedence over a file, and a file over a body. An empty body sets no
        // content, and so no content type either.
        if (reply.stream) Stream(reply, res);
        else if (reply.file) res.set_content(*reply.file, reply.contentType);
        else if (!reply.body.empty()) res.set_content(reply.body, reply.contentType);
    }

    // ---- Answers without bound in time or size (the drip and oversize faults) ----

    // Waits `ms` in short steps; false once the server stops.
    bool Pause(int ms) const {
        // Short steps bound how long Stop waits for a sleeping handler: 50 ms is slept as 20, 20
        // and 10, with the flag checked before each step.
        for (int waited = 0; waited < ms && !stopping; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, ms - waited)));
        return !stopping;
    }

    // Server thread: the provider runs until the client lets go, the answer is
    // whole or the server stops; a drip ends after 10 minutes at most.
    void Stream(const HttpReply& reply, httplib::Response& res) {
        // Copied, as the bytes below are, because the library calls the provider after Serve has
        // returned and its reply is gone.
        const Fault fault = *reply.stream;
        if (fault.kind == FaultKind::Drip) {
            auto bytes = std::make_shared<const std::string>(reply.file ? *reply.file
                                                             : reply.body.empty() ? std::string("x")
                                                                                  : reply.body);
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
            res.set_chunked_content_provider(reply.contentType, [this, bytes, fault, end](size_t offset,
                                                                                          httplib::DataSink& sink) {
                // The pause comes before each byte, the first included. Returning false without
                // sink.done() breaks the answer off, so the client sees an incomplete chunked
                // body.
                if (!Pause(fault.everyMs) || std::chrono::steady_clock::now() > end) return false;
                // One byte per call, starting over at the end of the text: for "abc", offset 4
                // sends 'b'.
                return sink.write(bytes->data() + offset % bytes->size(), 1);
            });
            return;
        }
        // One 64 KiB block serves every oversize answer, so even a huge one takes no memory of its
        // size.
        static const std::string zeros(size_t(64) << 10, '\0');
        const auto size = size_t(fault.size);
        if (fault.chunked) {
            res.set_chunked_content_provider(reply.contentType, [this, size](size_t offset, httplib::DataSink& sink) {
                if (stopping) return false;
                // The last piece is cut to what remains: 150000 bytes go out as 65536, 65536 and
                // 18928, and then done() ends the chunked body.
                const size_t n = std::min(zeros.size(), size - offset);
                if (!sink.write(zeros.data(), n)) return false;
                if (offset + n == size) sink.done();
                return true;
            });
            return;
        }
        // Here the size is announced as the content length, and the library keeps calling with the
        // length still to send. The offset is ignored because all the bytes are alike.
        res.set_content_provider(size, reply.contentType,
                                 [this](size_t, size_t length, httplib::DataSink& sink) {
                                     return !stopping && sink.write(zeros.data(), std::min(zeros.size(), length));
                                 });
    }
    // Set once by Stop and never cleared; read by Pause and the providers on worker threads, hence
    // atomic.
    std::atomic<bool> stopping{false};

    StandInOptions options;
    // Declared before the backend, which is built on a reference to it: members are destroyed in
    // reverse order, so the store goes last of the two.
    std::unique_ptr<MediaStore> media;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<httplib::Server> http;
    std::thread listener;
    // Set when the listening loop returns, so that Start does not wait forever for a loop that
    // ended before it was seen running.
    std::atomic<bool> loopEnded{false};
    int port = 0;
    std::vector<std::string> channelIds;
};

StandInServer::StandInServer(StandInOptions options) : m_Impl(std::make_unique<Impl>(std::move(options))) {}

// Stop joins the listener; destroying a std::thread that is still joinable would terminate the
// process.
StandInServer::~StandInServer() { Stop(); }

// Returns false with a text in `error`, which may be null. A Start that failed can be tried again,
// but after a successful one the server object stays, so a further Start is refused even after
// Stop.
bool StandInServer::Start(std::string* error) {
    std::string ignored;
    std::string& text = error ? *error : ignored;
    Impl& impl = *m_Impl;
    if (impl.http) {
        text = "StandIn: already started";
        return false;
    }
    if (impl.options.cacheDir.empty()) {
        text = "StandIn: no cache folder given";
        return false;
    }
    std::optional<Catalogue> catalogue;
    try {
        catalogue.emplace(Catalogue::Load(impl.options.dataDir, impl.options.channelCount));
    } catch (const std::exception& e) {
        text = std::string("StandIn: ") + e.what();
        return false;
    }
    impl.media = std::make_unique<MediaStore>(impl.options.cacheDir, impl.options.log);
    if (!impl.media->MakePictures(catalogue->Artworks(), &text)) {
        text = "StandIn: " + text;
        return false;
    }

    impl.http = std::make_unique<httplib::Server>();
    httplib::Server& http = *impl.http;
    // A dripping answer holds its thread while the client waits: room for a
    // client's every transfer besides.
    http.new_task_queue = [] { return new httplib::ThreadPool(32); };
    http.set_payload_max_length(kMaxBody);
    // A configured port above 0 is taken as it is; otherwise the system picks a free one, which
    // Port() then reports.
    const int port = impl.options.port > 0
                         ? (http.bind_to_port(kHost, impl.options.port) ? impl.options.port : -1)
                         : http.bind_to_any_port(kHost);
    if (port <= 0) {
        text = "StandIn: cannot bind " + std::string(kHost) + ":" + std::to_string(impl.options.port);
        impl.http.reset();
        return false;
    }
    // Must be set before BaseUrl(), which reads it.
    impl.port = port;
    const std::string base = BaseUrl();
    catalogue->Bind(base);
    // Collected before the catalogue is moved into the Backend on the next line.
    for (const Json& channel : catalogue->Channels()) impl.channelIds.push_back(channel["id"].get<std::string>());
    impl.backend = std::make_unique<Backend>(impl.options, std::move(*catalogue), *impl.media, base);

    const auto serve = [&impl](const httplib::Request& req, httplib::Response& res) { impl.Serve(req, res); };
    // A request without "Content-Length" or "Transfer-Encoding" has no body
    // (RFC 9112, 6.3), but this library reads the body of a POST, PUT, PATCH
    // or DELETE up to the connection's end and answers 400 after its read
    // timeout: such a request is served before the library reads.
    http.set_pre_routing_handler([&impl](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET" || req.method == "HEAD" || req.has_header("Content-Length") ||
            req.has_header("Transfer-Encoding"))
            return httplib::Server::HandlerResponse::Unhandled;
        // Handled ends the processing here, so the library neither reads a body nor looks for a
        // route.
        impl.Serve(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    http.Get(".*", serve).Post(".*", serve).Put(".*", serve).Patch(".*", serve).Delete(".*", serve);
    // listen_after_bind blocks until the server is stopped, so it needs a thread of its own.
    impl.listener = std::thread([&impl] {
        impl.http->listen_after_bind();
        impl.loopEnded = true;
    });
    // stop() only ends a loop that runs: wait for it, so an early Stop cannot hang.
    while (!http.is_running() && !impl.loopEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (impl.options.makeMedia) impl.media->StartClips(impl.options.ffmpeg);
    return true;
}

// The order matters: the flag lets pauses and streams give up, then the backend and the server are
// stopped, and the join waits for the listening loop to end. The media store, which the backend
// refers to, is stopped last. Nothing is destroyed, so the logged requests can still be read
// afterwards.
void StandInServer::Stop() {
    Impl& impl = *m_Impl;
    impl.stopping = true;
    if (impl.backend) impl.backend->Stop();
    if (impl.http) impl.http->stop();
    if (impl.listener.joinable()) impl.listener.join();
    if (impl.media) impl.media->Stop();
}

// 0 until Start has bound a port; keeps its value after Stop.
int StandInServer::Port() const { return m_Impl->port; }

std::string StandInServer::BaseUrl() const { return "http://" + std::string(kHost) + ":" + std::to_string(Port()); }

// False at once when Start has not yet made the media store.
bool StandInServer::WaitForMedia(std::chrono::milliseconds timeout) {
    return m_Impl->media && m_Impl->media->WaitForClips(timeout);
}

// Like the other credential getters, empty until Start has made the backend.
std::string StandInServer::Username() const { return m_Impl->backend ? m_Impl->backend->Data().Username() : ""; }
std::string StandInServer::Password() const { return m_Impl->backend ? m_Impl->backend->Data().Password() : ""; }
std::string StandInServer::ClientId(bool iptv) const {
    return m_Impl->backend ? m_Impl->backend->Data().Client(iptv).id : "";
}
std::string StandInServer::ClientSecret(bool iptv) const {
    return m_Impl->backend ? m_Impl->backend->Data().Client(iptv).secret : "";
}
std::vector<std::string> StandInServer::ChannelIds() const { return m_Impl->channelIds; }

// A fault added before a successful Start is dropped silently, and this holds for the shorthands
// below too.
void StandInServer::AddFault(const Fault& fault) {
    if (m_Impl->backend) m_Impl->backend->AddFault(fault);
}

void StandInServer::FailNext(const std::string& path, int status, const std::string& code, int count) {
    // The values are positional and must follow the field order of Fault: path, count, kind,
    // status and code first, the delay in milliseconds seventh.
    AddFault(Fault{path, count, FaultKind::Status, status, code, {}, 0});
}

void StandInServer::DelayNext(const std::string& path, int delayMs, int count) {
    AddFault(Fault{path, count, FaultKind::Delay, 0, {}, {}, delayMs});
}

void StandInServer::DropNext(const std::string& path, int count) {
    AddFault(Fault{path, count, FaultKind::Drop, 0, {}, {}, 0});
}

void StandInServer::HtmlNext(const std::string& path, int status, int count) {
    AddFault(Fault{path, count, FaultKind::Html, status, {}, {}, 0});
}

void StandInServer::TruncateNext(const std::string& path, int count) {
    AddFault(Fault{path, count, FaultKind::Truncate, 0, {}, {}, 0});
}

void StandInServer::PageFaultNext(const std::string& path, FaultKind kind, int count) {
    // Checked before anything is queued, so a wrong kind throws and leaves the faults as they
    // were.
    if (kind != FaultKind::PageCountZero && kind != FaultKind::PageNoTotal && kind != FaultKind::PageStuck)
        throw std::invalid_argument("PageFaultNext takes PageCountZero, PageNoTotal or PageStuck");
    AddFault(Fault{path, count, kind, 0, {}, {}, 0});
}

void StandInServer::DripNext(const std::string& path, int everyMs, int count) {
    Fault fault{path, count, FaultKind::Drip, 0, {}, {}, 0};
    // Stream reads this as the wait before each byte: at 1000 ms, the ten-minute limit lets
    // through about 600 bytes.
    fault.everyMs = everyMs;
    AddFault(fault);
}

void StandInServer::OversizeNext(const std::string& path, int64_t size, bool chunked, int count) {
    Fault fault{path, count, FaultKind::Oversize, 0, {}, {}, 0};
    fault.size = size;
    // Chooses how Stream sends the zeros: chunked, with no length told in advance, or with the
    // full size announced.
    fault.chunked = chunked;
    AddFault(fault);
}

void StandInServer::ClearFaults() {
    if (m_Impl->backend) m_Impl->backend->ClearFaults();
}
void StandInServer::ExpireTokens() {
    if (m_Impl->backend) m_Impl->backend->ExpireTokens();
}
void StandInServer::ForgetDevices() {
    if (m_Impl->backend) m_Impl->backend->ForgetDevices();
}
void StandInServer::RefuseRefreshGrant(int count, RefusedGrant answer) {
    if (m_Impl->backend) m_Impl->backend->RefuseRefreshGrant(count, answer);
}
void StandInServer::RefusePassword(int count) {
    if (m_Impl->backend) m_Impl->backend->RefusePassword(count);
}
void StandInServer::SetIptvNetwork(bool iptv) {
    if (m_Impl->backend) m_Impl->backend->SetIptvNetwork(iptv);
}
void StandInServer::RefuseConnections(bool refuse) {
    if (m_Impl->backend) m_Impl->backend->RefuseConnections(refuse);
}
// False also when there is no backend yet.
bool StandInServer::StartProgrammeSoon(const std::string& channel, int seconds) {
    return m_Impl->backend && m_Impl->backend->StartProgrammeSoon(channel, seconds);
}
void StandInServer::SettlePayments() {
    if (m_Impl->backend) m_Impl->backend->SettlePayments();
}
std::vector<LoggedRequest> StandInServer::Requests() const {
    return m_Impl->backend ? m_Impl->backend->Requests() : std::vector<LoggedRequest>{};
}
void StandInServer::ClearRequests() {
    if (m_Impl->backend) m_Impl->backend->ClearRequests();
}
std::vector<AdHit> StandInServer::AdHits() const {
    return m_Impl->backend ? m_Impl->backend->AdHits() : std::vector<AdHit>{};
}

}  // namespace mirel::standin
