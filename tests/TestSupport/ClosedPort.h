#pragma once
// A loopback port that refuses every connection: a TCP socket bound to
// 127.0.0.1 that never listens, held for the test's life, so no other
// process can take the port meanwhile:
//
//     ClosedPort closed;
//     Fetch(closed.Url("/x"));   // the transfer fails at once: connection refused

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace mirel {

class ClosedPort {
public:
    ClosedPort() : m_Socket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_Socket < 0 || ::bind(m_Socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (m_Socket >= 0) ::close(m_Socket);
            throw std::runtime_error("ClosedPort: no loopback port could be bound");
        }
        m_Port = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(m_Socket); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }

private:
    int m_Socket;
    int m_Port = 0;
};

}  // namespace mirel
