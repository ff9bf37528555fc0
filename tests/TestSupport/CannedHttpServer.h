#pragma once
// An HTTP/1.1 server on 127.0.0.1 for the stream tests (cpp-httplib) that
// answers GET by path from canned answers: a status, a "Content-Type" and a
// body, sent with its length (a "Range" gets 206 with that part) or chunked
// without one. It records every target it was asked for:
//
//     CannedHttpServer server;
//     server.Put("/live/index.m3u8", "#EXTM3U\n...", "application/vnd.apple.mpegurl");
//     Fetch(server.Url("/live/index.m3u8"));  // server.Seen(): "/live/index.m3u8"
//
// A path without an answer gets 404. SeenWith("Accept-Language") names the
// targets whose request carried that header (the media library's own
// requests do; the stream relay's do not).

#include "TestSupport/LoopbackServer.h"

#include <httplib.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mirel {

class CannedHttpServer {
public:
    CannedHttpServer() {
        m_Server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
        m_Port = m_Server.bind_to_any_port("127.0.0.1");
        if (m_Port <= 0) throw std::runtime_error("CannedHttpServer: cannot bind 127.0.0.1");
        m_Listener = std::thread([this] { m_Server.listen_after_bind(); });
        if (!WaitUntil([this] { return m_Server.is_running(); })) {
            m_Server.stop();
            m_Listener.join();
            throw std::runtime_error("CannedHttpServer: the server did not start");
        }
    }
    ~CannedHttpServer() {
        m_Server.stop();
        m_Listener.join();
    }
    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }
    int Port() const { return m_Port; }
    void Put(const std::string& path, std::string body, std::string type = "application/octet-stream",
             bool chunked = false) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Answers[path] = Canned{std::move(body), std::move(type), chunked};
    }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Seen;
    }
    std::vector<std::string> SeenWith(const std::string& header) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<std::string> targets;
        for (size_t i = 0; i < m_Seen.size(); ++i)
            if (m_SeenHeaders[i].count(header)) targets.push_back(m_Seen[i]);
        return targets;
    }

private:
    struct Canned {
        std::string body;
        std::string type;
        bool chunked = false;
    };

    // Server thread.
    void Answer(const httplib::Request& req, httplib::Response& res) {
        Canned canned;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Seen.push_back(req.target);
            m_SeenHeaders.push_back(req.headers);
            const auto found = m_Answers.find(req.path);
            if (found == m_Answers.end()) {
                res.status = 404;
                return;
            }
            canned = found->second;
        }
        if (!canned.chunked) {
            res.set_content(canned.body, canned.type.c_str());
            return;
        }
        auto body = std::make_shared<const std::string>(std::move(canned.body));
        res.set_chunked_content_provider(canned.type.c_str(), [body](size_t offset, httplib::DataSink& sink) {
            const size_t n = std::min(body->size() - offset, size_t(16) << 10);
            if (n) sink.write(body->data() + offset, n);
            if (offset + n == body->size()) sink.done();
            return true;
        });
    }

    httplib::Server m_Server;
    std::thread m_Listener;
    int m_Port = 0;
    std::mutex m_Mutex;
    std::map<std::string, Canned> m_Answers;
    std::vector<std::string> m_Seen;
    std::vector<httplib::Headers> m_SeenHeaders;  // each of m_Seen's
};

}  // namespace mirel
