#pragma once
// An HTTP proxy on 127.0.0.1 for the network tests (cpp-httplib): it answers
// an absolute-form GET by fetching the address from a loopback server (a
// name the test maps to one of its ports, or 127.0.0.1 itself) and records
// every address it was asked for. Names it does not know it answers 502, so a
// mapped name is reached through the proxy alone:
//
//     LoopbackProxy proxy;
//     proxy.Map("stream.test", server.Port());
//     tm::SetViewerHttpProxy(proxy.Url());  // proxy.Seen(): "http://stream.test/files/a.bin", ...

#include "TestSupport/LoopbackServer.h"

#include <httplib.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mirel {

class LoopbackProxy {
public:
    LoopbackProxy() {
        m_Server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Forward(req, res); });
        m_Port = m_Server.bind_to_any_port("127.0.0.1");
        if (m_Port <= 0) throw std::runtime_error("LoopbackProxy: cannot bind 127.0.0.1");
        m_Listener = std::thread([this] { m_Server.listen_after_bind(); });
        if (!WaitUntil([this] { return m_Server.is_running(); })) {
            m_Server.stop();
            m_Listener.join();
            throw std::runtime_error("LoopbackProxy: the proxy did not start");
        }
    }
    ~LoopbackProxy() {
        m_Server.stop();
        m_Listener.join();
    }
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port); }
    int Port() const { return m_Port; }
    // Requests for `host` (any port) go to 127.0.0.1:`port`.
    void Map(const std::string& host, int port) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Hosts[host] = port;
    }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Seen;
    }

private:
    // Server thread. A body comes back whole; a "Range" the request names is
    // applied to it by the server library.
    void Forward(const httplib::Request& req, httplib::Response& res) {
        const std::string prefix = "http://";
        const std::string& target = req.target;
        int port = 0;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Seen.push_back(target);
            const size_t start = prefix.size();
            const size_t slash = target.find_first_of("/?", start);
            const std::string authority = target.substr(start, slash == std::string::npos ? slash : slash - start);
            const size_t colon = authority.rfind(':');
            const std::string host = authority.substr(0, colon);
            const auto mapped = m_Hosts.find(host);
            if (target.rfind(prefix, 0) == 0 && mapped != m_Hosts.end())
                port = mapped->second;
            else if (target.rfind(prefix, 0) == 0 && host == "127.0.0.1" && colon != std::string::npos)
                port = std::stoi(authority.substr(colon + 1));
        }
        if (port == 0) {
            res.status = 502;
            return;
        }
        const size_t path = target.find_first_of("/?", prefix.size());
        httplib::Client client("127.0.0.1", port);
        client.set_url_encode(false);
        client.set_read_timeout(20, 0);
        httplib::Headers headers;
        if (req.has_header("User-Agent")) headers.emplace("User-Agent", req.get_header_value("User-Agent"));
        auto answer = client.Get(path == std::string::npos ? "/" : target.substr(path), headers);
        if (!answer) {
            res.status = 502;
            return;
        }
        res.status = answer->status;
        for (const char* name : {"Location", "Accept-Ranges"})
            if (answer->has_header(name)) res.set_header(name, answer->get_header_value(name));
        res.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
    }

    httplib::Server m_Server;
    std::thread m_Listener;
    int m_Port = 0;
    std::mutex m_Mutex;
    std::map<std::string, int> m_Hosts;
    std::vector<std::string> m_Seen;
};

}  // namespace mirel
