#pragma once
// The network tests' HTTP/1.1 server on 127.0.0.1, run inside the test
// process (cpp-httplib). It answers a fixed set of routes, records what it was
// asked, holds answers at a gate until the test lets them go, and serves files
// with byte ranges:
//
//     LoopbackServer server;
//     server.PutFile("pkg.zip", std::string(5000, 'x'));
//     Fetch(server.Url("/files/pkg.zip?hold=100"));  // 100 bytes, then waits at the gate
//
// Routes:
//   /echo (every method), /hello        "ok" / "hello" (recorded; /hello adds "X-Test: yes")
//   /status/<n>                         an empty answer with status n (recorded): /status/200 is
//                                       an empty body, /status/404 a missing resource
//   /gzip, /badgzip                     a gzip body, and a body that claims gzip but is plain
//   /hold                               waits at the gate, then "held" (recorded)
//   /chunks                             chunked "one," then waits at the gate, then "two,three"
//   /redirect -> /final, /loop -> /loop redirects; each sets "X-First"
//   /moved?to=<address>                 302 to the address as given, whatever its scheme (recorded)
//   /setcookie, /cookie                 sets "sid=abc"; echoes (recorded)
//   /cookies?count=N&size=S             "ok" with N cookies "c<i>" of S bytes, a "Set-Cookie" line each,
//                                       for the path /kept, which no route has (recorded)
//   /files/<name>                       a file put with PutFile (recorded; 404 when missing).
//       A "Range" header gets 206 with "Content-Range: bytes a-b/total" (416 when
//       unsatisfiable). Query options: wait=1 waits at the gate before answering;
//       whole=1 answers 200 with the whole body, chunked, ignoring any range (no
//       length, no "Content-Range"); hold=N sends N bytes, waits at the gate, then
//       the rest; cut=N sends N bytes of the announced length and drops the connection;
//       rate=N sends at most N bytes a second, a hundredth every 10 ms, as a slow link does
//       (with whole=1: one chunk of the chunked body every 10 ms).
//   /drip?every=MS                      200, chunked: one byte every MS milliseconds (100 by
//                                       default) until the client lets go or the server stops;
//                                       with json=1 as JSON, gzip-compressed when the client accepts it
//   /large?size=N                       N zero bytes announced as the length (N from 1); with
//                                       chunked=1 chunked, without a length; with gzip=1 one
//                                       gzip body of N zero bytes (announced)
//   /headers?count=N                    N header lines "X-Filler-<i>" of 100 bytes each, "ok"
//   <any prefix>/v1/updates             the update check's answer set with SetUpdateAnswer or
//                                       SetUpdates (recorded; 200 "{}" until set)
//   /script/<path> (every method)       the next answer queued with Script for <path>, as JSON
//                                       (recorded; 404 when none is left); gzip-compressed by
//                                       the library when the client accepts gzip
//   /data, /start, /joinTime, /ping,    the analytics service's calls (GET): the next answer queued
//   /pause, /resume, /seek, /error,     with Script for the name ("data", "ping", ...), else 200 "ok"
//   /bufferUnderrun, /stop              (recorded)
// Every answer carries "Date" while SetDate holds a text.
//
// Packages for the update tests are files (PutFile) named in the answer by
// PackageUrl. TlsFailureUrl gives an https:// address of this plain-HTTP
// server: every TLS handshake with it fails (libcurl -35), while the same
// address with http:// reaches the routes above.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

namespace mirel {

inline constexpr std::chrono::seconds kLoopbackPatience{20};

// Polls a condition every millisecond; false when it did not hold in time.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds patience = kLoopbackPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::string Gzip(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("Gzip: deflateInit2 failed");
    std::string out(deflateBound(&z, uLong(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("Gzip: deflate failed");
    return out;
}

// Server handlers wait here until the test lets them go: one at a time or all.
class Gate {
public:
    // Server thread.
    void Pass() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        ++m_Arrived;
        m_Changed.notify_all();
        m_Changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_Open || m_Tokens > 0; });
        if (!m_Open && m_Tokens > 0) --m_Tokens;
    }
    void Release(int count) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Tokens += count;
        m_Changed.notify_all();
    }
    void OpenAll() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }
    bool WaitArrivals(int count) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, kLoopbackPatience, [&] { return m_Arrived >= count; });
    }
    int Arrived() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Arrived;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_Arrived = 0;
    int m_Tokens = 0;
    bool m_Open = false;
};

// What the server was asked.
struct SeenRequest {
    std::string method;
    std::string path;
    std::string tag;  // the "n" query argument
    std::string body;
    std::string userAgent;
    std::string cookie;
    std::string acceptEncoding;
    std::string extra;  // the "X-Extra" header
    std::string range;  // the "Range" header
    std::string target;  // the path with its query, as sent
};

// One answer of a scripted route.
struct ScriptedAnswer {
    int status = 200;
    std::string body;
};

// One package of an update answer.
struct UpdatePackage {
    std::string version;
    std::string type;
    std::string signature;
    std::string uri;
    std::string name;
    int userCanIgnore = 0;
    int64_t size = 0;  // named in the answer when not 0
};

class LoopbackServer {
public:
    LoopbackServer() {
        // A proxy set in the environment must not take the local transfers.
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        m_Server.new_task_queue = [] { return new httplib::ThreadPool(24); };
        Route();
        m_Port = m_Server.bind_to_any_port("127.0.0.1");
        if (m_Port <= 0) throw std::runtime_error("LoopbackServer: cannot bind 127.0.0.1");
        m_Listener = std::thread([this] { m_Server.listen_after_bind(); });
        if (!WaitUntil([this] { return m_Server.is_running(); })) {
            m_Server.stop();
            m_Listener.join();
            throw std::runtime_error("LoopbackServer: the server did not start");
        }
    }
    ~LoopbackServer() {
        m_Stopping = true;
        m_Gate.OpenAll();
        m_Server.stop();
        m_Listener.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }
    std::string TlsFailureUrl(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_Port) + path;
    }
    std::string PackageUrl(const std::string& name) const { return Url("/files/" + name); }
    int Port() const { return m_Port; }
    Gate& GetGate() { return m_Gate; }

    std::vector<SeenRequest> Seen() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Seen;
    }
    // Serves `body` as "/files/<name>"; replaces an earlier file of that name.
    void PutFile(const std::string& name, std::string body) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Files[name] = std::make_shared<const std::string>(std::move(body));
    }
    // What the update route answers from now on.
    void SetUpdateAnswer(int status, std::string body) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_UpdateStatus = status;
        m_UpdateBody = std::move(body);
    }
    // A 200 answer listing the packages in order.
    void SetUpdates(const std::vector<UpdatePackage>& packages, const std::string& fromVersion = "") {
        std::string body = "{\"updates\":[";
        for (size_t i = 0; i < packages.size(); ++i) {
            const UpdatePackage& p = packages[i];
            body += std::string(i ? "," : "") + "{\"version\":" + JsonText(p.version) + ",\"type\":" + JsonText(p.type) +
                    ",\"signature\":" + JsonText(p.signature) + ",\"uri\":" + JsonText(p.uri) +
                    ",\"name\":" + JsonText(p.name) + ",\"user_can_ignore\":" + std::to_string(p.userCanIgnore) +
                    (p.size ? ",\"size\":" + std::to_string(p.size) : std::string()) + "}";
        }
        body += "],\"from_version\":" + JsonText(fromVersion) + "}";
        SetUpdateAnswer(200, std::move(body));
    }
    // The update route's requests so far.
    std::vector<SeenRequest> SeenUpdateChecks() {
        std::vector<SeenRequest> checks;
        for (SeenRequest& seen : Seen())
            if (seen.path.size() >= 11 && seen.path.compare(seen.path.size() - 11, 11, "/v1/updates") == 0)
                checks.push_back(std::move(seen));
        return checks;
    }
    // Queues answers for "/script/<path>"; each request there takes the next one.
    void Script(const std::string& path, const std::vector<ScriptedAnswer>& answers) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::deque<ScriptedAnswer>& queue = m_Scripts[path];
        queue.insert(queue.end(), answers.begin(), answers.end());
    }
    // The "Date" header of every later answer; the empty text sends none.
    void SetDate(const std::string& date) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Date = date;
    }

private:
    // Server thread.
    void Record(const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Seen.push_back(SeenRequest{req.method, req.path, req.get_param_value("n"), req.body,
                                     req.get_header_value("User-Agent"), req.get_header_value("Cookie"),
                                     req.get_header_value("Accept-Encoding"), req.get_header_value("X-Extra"),
                                     req.get_header_value("Range"), req.target});
    }

    // A JSON string of the text (quotes, backslashes and control characters escaped).
    static std::string JsonText(const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += std::string("\\u00") + hex[(c >> 4) & 0xf] + hex[c & 0xf];
                continue;
            }
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }

    static size_t Option(const httplib::Request& req, const char* name) {
        return req.has_param(name) ? size_t(std::stoull(req.get_param_value(name))) : 0;
    }

    // Server thread: a file with ranges (left to the library), or one of the scripted misbehaviours.
    void ServeFile(const httplib::Request& req, httplib::Response& res) {
        Record(req);
        std::shared_ptr<const std::string> body;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            auto found = m_Files.find(req.matches[1]);
            if (found != m_Files.end()) body = found->second;
        }
        if (!body) {
            res.status = 404;
            return;
        }
        if (Option(req, "wait")) m_Gate.Pass();
        if (Option(req, "whole")) {
            res.status = 200;  // explicit, or the library calls a ranged request's answer 206
            const size_t rate = Option(req, "rate");
            auto provider = [body, rate](size_t offset, httplib::DataSink& sink) {
                const size_t chunk = rate ? std::max<size_t>(rate / 100, 1) : size_t(64) << 10;
                if (rate) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const size_t n = std::min(body->size() - offset, chunk);
                if (n) sink.write(body->data() + offset, n);
                if (offset + n == body->size()) sink.done();
                return true;
            };
            res.set_chunked_content_provider("application/octet-stream", provider);
            return;
        }
        struct Progress {
            size_t sent = 0;
            bool held = false;
        };
        const size_t hold = Option(req, "hold");
        const size_t cut = Option(req, "cut");
        const size_t rate = Option(req, "rate");
        auto progress = std::make_shared<Progress>();
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [this, body, hold, cut, rate, progress](size_t offset, size_t length,
                                                                         httplib::DataSink& sink) {
                                     const size_t chunk = rate ? std::max<size_t>(rate / 100, 1) : size_t(64) << 10;
                                     size_t n = std::min(length, chunk);
                                     if (rate) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     if (cut) {
                                         if (progress->sent >= cut) return false;  // drops the connection
                                         n = std::min(n, cut - progress->sent);
                                     }
                                     if (hold && !progress->held) {
                                         if (progress->sent >= hold) {
                                             progress->held = true;
                                             m_Gate.Pass();
                                         } else {
                                             n = std::min(n, hold - progress->sent);
                                         }
                                     }
                                     sink.write(body->data() + offset, n);
                                     progress->sent += n;
                                     return true;
                                 });
    }

    // Answers without bound in time or size, and a wall of header lines.
    void RouteUnbounded() {
        m_Server.Get("/drip", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            const size_t every = req.has_param("every") ? Option(req, "every") : 100;
            const char* type = req.has_param("json") ? "application/json" : "application/octet-stream";
            res.set_chunked_content_provider(type, [this, every](size_t, httplib::DataSink& sink) {
                for (size_t waited = 0; waited < every; waited += 5) {
                    if (m_Stopping) return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return sink.write("d", 1);
            });
        });
        m_Server.Get("/large", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            const size_t size = Option(req, "size");
            if (Option(req, "gzip")) {
                res.set_header("Content-Encoding", "gzip");
                res.set_content(Gzip(std::string(size, '\0')), "application/octet-stream");
                return;
            }
            auto zeros = std::make_shared<const std::string>(size_t(64) << 10, '\0');
            if (Option(req, "chunked")) {
                res.set_chunked_content_provider("application/octet-stream", [this, zeros, size](size_t offset,
                                                                                               httplib::DataSink& sink) {
                    const size_t n = std::min(zeros->size(), size - offset);
                    if (m_Stopping || !sink.write(zeros->data(), n)) return false;
                    if (offset + n == size) sink.done();
                    return true;
                });
                return;
            }
            res.set_content_provider(size, "application/octet-stream",
                                     [this, zeros](size_t, size_t length, httplib::DataSink& sink) {
                                         return !m_Stopping && sink.write(zeros->data(), std::min(zeros->size(), length));
                                     });
        });
        m_Server.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
            const size_t count = Option(req, "count");
            for (size_t i = 0; i < count; ++i) res.set_header("X-Filler-" + std::to_string(i), std::string(86, 'h'));
            res.set_content("ok", "text/plain");
        });
    }

    void Route() {
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            res.set_content("ok", "text/plain");
        };
        m_Server.Get("/echo", echo).Post("/echo", echo).Put("/echo", echo).Patch("/echo", echo).Delete("/echo", echo);
        m_Server.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            res.set_header("X-Test", "yes");
            res.set_content("hello", "text/plain");
        });
        m_Server.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            res.status = std::stoi(req.matches[1]);
        });
        m_Server.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(Gzip("{\"programmes\":[1,2,3]}"), "application/octet-stream");
        });
        m_Server.Get("/badgzip", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content("plain, not gzip", "application/octet-stream");
        });
        m_Server.Get("/hold", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            m_Gate.Pass();
            res.set_content("held", "text/plain");
        });
        m_Server.Get("/chunks", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write("one,", 4);
                    m_Gate.Pass();  // the rest waits until the test saw the first chunk
                    return true;
                }
                sink.write("two,", 4);
                sink.write("three", 5);
                sink.done();
                return true;
            });
        });
        RouteUnbounded();
        m_Server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-First", "a");
            res.set_redirect("/final");
        });
        m_Server.Get("/final", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-First", "b");
            res.set_content("final", "text/plain");
        });
        m_Server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        m_Server.Get("/moved", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            res.set_redirect(req.get_param_value("to"));
        });
        m_Server.Get("/setcookie", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "sid=abc; Path=/");
            res.set_content("set", "text/plain");
        });
        m_Server.Get("/cookie", echo);
        m_Server.Get("/cookies", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            const std::string value(Option(req, "size"), 'x');
            for (size_t i = 0; i < Option(req, "count"); ++i)
                res.set_header("Set-Cookie", "c" + std::to_string(i) + "=" + value + "; Path=/kept");
            res.set_content("ok", "text/plain");
        });
        auto scripted = [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            ScriptedAnswer answer;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                auto found = m_Scripts.find(req.matches[1]);
                if (found == m_Scripts.end() || found->second.empty()) {
                    res.status = 404;
                    return;
                }
                answer = std::move(found->second.front());
                found->second.pop_front();
            }
            res.status = answer.status;
            res.set_content(answer.body, "application/json");
        };
        m_Server.Get("/script/(.+)", scripted).Post("/script/(.+)", scripted).Put("/script/(.+)", scripted);
        m_Server.Patch("/script/(.+)", scripted).Delete("/script/(.+)", scripted);
        m_Server.Get(R"(/(data|start|joinTime|ping|pause|resume|seek|bufferUnderrun|error|stop))",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         Record(req);
                         ScriptedAnswer answer{200, "ok"};
                         {
                             std::lock_guard<std::mutex> lock(m_Mutex);
                             auto found = m_Scripts.find(req.matches[1]);
                             if (found != m_Scripts.end() && !found->second.empty()) {
                                 answer = std::move(found->second.front());
                                 found->second.pop_front();
                             }
                         }
                         res.status = answer.status;
                         res.set_content(answer.body, "application/json");
                     });
        m_Server.Get(R"((.*)/v1/updates)", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            std::lock_guard<std::mutex> lock(m_Mutex);
            res.status = m_UpdateStatus;
            if (!m_UpdateBody.empty()) res.set_content(m_UpdateBody, "application/json");
        });
        m_Server.Get("/files/(.+)",
                     [this](const httplib::Request& req, httplib::Response& res) { ServeFile(req, res); });
        m_Server.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_Date.empty()) res.set_header("Date", m_Date);
        });
    }

    httplib::Server m_Server;
    std::thread m_Listener;
    int m_Port = 0;
    Gate m_Gate;
    std::mutex m_Mutex;
    std::vector<SeenRequest> m_Seen;
    std::map<std::string, std::shared_ptr<const std::string>> m_Files;
    std::map<std::string, std::deque<ScriptedAnswer>> m_Scripts;
    std::string m_Date;
    int m_UpdateStatus = 200;
    std::string m_UpdateBody = "{}";
    std::atomic<bool> m_Stopping{false};
};

}  // namespace mirel
