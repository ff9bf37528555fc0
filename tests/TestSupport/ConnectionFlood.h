#pragma once
// Another local user's flood of connections at a port of 127.0.0.1: several
// processes of that user (OtherUser.h), each holding `held` non-blocking
// connection attempts open and making each one again as soon as the other
// side resets or closes it, until the flood stops. Root drops to "nobody"
// for it; without root the flood is the test's own user's.
//
//     ConnectionFlood flood(8, 1000);  // first: its processes are made now
//     if (!flood.Start(port)) GTEST_SKIP() << "no other user's processes here";
//     const ConnectionFlood::Outcome outcome = flood.Stop();  // attempts made, answers heard
//
// Make it before the test starts threads of its own (servers, the relay):
// a process forked while another thread holds a lock of the sanitizer's
// allocator would wait for it forever, and the constructor returns once the
// first process is made. The processes only use sockets: the caller's
// threads and objects stay its own.

#include "TestSupport/OtherUser.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirel {

class ConnectionFlood {
public:
    struct Outcome {
        bool ran = false;       // the other user's processes ran
        uint64_t made = 0;      // connection attempts made, the first ones included
        uint64_t answered = 0;  // attempts that heard a byte
    };

    ConnectionFlood(int processes, size_t held) : m_Processes(processes) {
        if (::pipe2(m_Port, O_CLOEXEC) != 0 || ::pipe2(m_Ready, O_CLOEXEC) != 0 || ::pipe2(m_Stop, O_CLOEXEC) != 0)
            return;
        // The thread owns the ready pipe's writing end: it closes it once the
        // processes are gone, so a process that never ran tells Start nothing.
        const int port = m_Port[0], ready = m_Ready[1], stop = m_Stop[0];
        const int parentsEnds[] = {m_Port[1], m_Ready[0], m_Stop[1]};
        m_Ready[1] = -1;
        m_Thread = std::thread([this, processes, held, port, ready, stop, parentsEnds] {
            m_Run = RunAsOtherUser([=] {
                // The pipes' other ends are the test's alone: its close ends every process.
                for (int fd : parentsEnds) ::close(fd);
                ::write(ready, "f", 1);  // forked: the test's threads may go on
                return Step(processes, held, port, ready, stop);
            });
            ::close(ready);
        });
        // This thread does nothing until the first process is made.
        pollfd wait{m_Ready[0], POLLIN, 0};
        char forked = 0;
        if (::poll(&wait, 1, 60000) == 1) ::read(m_Ready[0], &forked, 1);
    }
    ~ConnectionFlood() { Stop(); }
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    // The processes flood `port`: true once each made its attempts (60 s at most).
    bool Start(int port) {
        for (int i = 0; i < m_Processes; ++i)
            if (::write(m_Port[1], &port, sizeof port) != ssize_t(sizeof port)) return false;
        int flooding = 0;
        for (int told = 0; told < m_Processes; ++told) {
            pollfd wait{m_Ready[0], POLLIN, 0};
            char byte = 0;
            if (::poll(&wait, 1, 60000) != 1 || ::read(m_Ready[0], &byte, 1) != 1) return false;
            flooding += byte == 'r';
        }
        return flooding == m_Processes;
    }

    // Ends every process and waits for them; the outcome of all together.
    Outcome Stop() {
        // Each process sees the pipes' ends, whether it floods or waits for its port.
        for (int* fd : {&m_Port[1], &m_Stop[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        if (m_Thread.joinable()) m_Thread.join();
        for (int* fd : {&m_Port[0], &m_Ready[0], &m_Stop[0]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        Outcome outcome;
        if (!m_Run) return outcome;
        unsigned long long made = 0, answered = 0;
        outcome.ran = std::sscanf(m_Run->text.c_str(), "made %llu, answered %llu", &made, &answered) == 2;
        outcome.made = made;
        outcome.answered = answered;
        return outcome;
    }

private:
    // One process's flood, once its port comes: "made N, answered M".
    static std::string Flood(size_t held, int portPipe, int ready, int stop) {
        int port = 0;
        if (::read(portPipe, &port, sizeof port) != ssize_t(sizeof port)) return "made 0, answered 0";
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        std::vector<pollfd> waits(held + 1);
        const auto open = [&address](pollfd& wait) {
            wait = {::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0), POLLIN, 0};
            ::connect(wait.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        };
        for (size_t i = 0; i < held; ++i) open(waits[i]);
        waits[held] = {stop, POLLIN, 0};
        ::write(ready, "r", 1);
        uint64_t made = held, answered = 0;
        while (::poll(waits.data(), waits.size(), 60000) > 0 && !waits[held].revents) {
            for (size_t i = 0; i < held; ++i) {
                if (!waits[i].revents) continue;
                char byte = 0;
                if (::recv(waits[i].fd, &byte, 1, MSG_DONTWAIT) > 0) ++answered;
                ::close(waits[i].fd);
                open(waits[i]);
                ++made;
            }
        }
        for (size_t i = 0; i < held; ++i) ::close(waits[i].fd);
        return "made " + std::to_string(made) + ", answered " + std::to_string(answered);
    }

    // The other user's first process: makes the others, floods, sums up.
    static std::string Step(int processes, size_t held, int port, int ready, int stop) {
        // The attempts and the pipes fit under the hard limit of descriptors.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < held + 64) held = size_t(files.rlim_cur) - 64;
        std::vector<std::pair<pid_t, int>> children;
        for (int i = 1; i < processes; ++i) {
            int result[2] = {-1, -1};
            const pid_t child = ::pipe2(result, O_CLOEXEC) == 0 ? ::fork() : -1;
            if (child == 0) {
                other_user::WriteAll(result[1], Flood(held, port, ready, stop));
                ::_exit(0);
            }
            if (child < 0) {
                for (int fd : result)
                    if (fd >= 0) ::close(fd);
                ::write(ready, "x", 1);
                continue;
            }
            ::close(result[1]);
            children.emplace_back(child, result[0]);
        }
        unsigned long long made = 0, answered = 0;
        std::sscanf(Flood(held, port, ready, stop).c_str(), "made %llu, answered %llu", &made, &answered);
        for (const auto& [child, result] : children) {
            unsigned long long childMade = 0, childAnswered = 0;
            std::sscanf(other_user::ReadAll(result).c_str(), "made %llu, answered %llu", &childMade, &childAnswered);
            ::close(result);
            int status = 0;
            ::waitpid(child, &status, 0);
            made += childMade;
            answered += childAnswered;
        }
        return "made " + std::to_string(made) + ", answered " + std::to_string(answered);
    }

    int m_Processes = 0;
    int m_Port[2] = {-1, -1};
    int m_Ready[2] = {-1, -1};
    int m_Stop[2] = {-1, -1};
    std::thread m_Thread;
    std::optional<OtherUserRun> m_Run;
};

}  // namespace mirel
