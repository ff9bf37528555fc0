// The mirel-standin program: prints its base URL, serves the demo
// catalogue, listens on 127.0.0.1 only and stops on SIGTERM.

#include "StandInTestKit.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts the real executable as a child process and checks it from outside, through its standard
// output, its standard error file, HTTP and /proc. The child class owns the process and the read
// end of a pipe, and the tests use it in a fixed order: read the first line for the port, send
// requests, signal, wait, then read the error file. Reading that file only after the wait matters,
// because by then the child can write nothing more. A second test covers starts that must fail
// with a given status and text.
extern char** environ;

namespace mirel::standin {
namespace {

using namespace std::chrono_literals;

// The program as a child process; killed by the test at the end when still running.
class Program {
public:
    // Standard output goes to a pipe and standard error to the named file. When the pipe or the
    // spawn fails, m_Pid stays or becomes -1, so callers check Pid() before they go on.
    explicit Program(std::vector<std::string> args, const std::string& errors) {
        int pipeEnds[2];
        // O_CLOEXEC keeps both pipe ends from leaking into the child; the dup2 action below gives
        // it descriptor 1 without that flag.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
        // The program path has to go in before the pointers are taken, since an insert moves the
        // strings that argv points into.
        args.insert(args.begin(), MIREL_STANDIN_PROGRAM);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        // O_TRUNC empties the file at each start, so one path can serve several runs in a row.
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        // The parent's copy of the write end is closed by now, so a read reports end of file once
        // the child has gone, not an endless wait.
        m_Out = pipeEnds[0];
    }
    // Kills only a child that Wait() has not reaped. After reaping, the system may give the same
    // id to another process.
    ~Program() {
        if (m_Pid > 0 && !m_Exited) {
            ::kill(m_Pid, SIGKILL);  // our own child, by its id
            ::waitpid(m_Pid, nullptr, 0);
        }
        if (m_Out >= 0) ::close(m_Out);
    }

    pid_t Pid() const { return m_Pid; }

    // The first line of standard output, empty when none comes in time.
    std::string FirstLine(std::chrono::milliseconds patience) {
        // Reads one byte at a time, so nothing after the newline is taken from the pipe. A line
        // cut off by the deadline or by end of file is dropped and the result is empty.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_Out, POLLIN, 0};
            // Waiting in slices of 100 ms lets the loop look at the deadline again even when the
            // child prints nothing.
            if (::poll(&ready, 1, 100) <= 0) continue;
            char c;
            if (::read(m_Out, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    // The exit status once the program ended in time, -1 otherwise.
    int Wait(std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // WNOHANG returns at once while the child still runs, which leaves the time limit to
            // this loop.
            if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Exited = true;
                // A death by signal is reported the way a shell does it: SIGTERM, number 15, gives
                // 143, which can't be mistaken for a normal exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    pid_t m_Pid = -1;
    int m_Out = -1;
    bool m_Exited = false;
};

// Local addresses ("0100007F:1F90") of the TCP sockets in LISTEN state
// that the process holds.
std::vector<std::string> ListeningAddresses(pid_t pid) {
    // Joins two views of the system: the process's descriptors give socket inodes, and the
    // kernel's TCP tables give an address and a state for each inode.
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
        // A descriptor may close between listing and reading; the error code turns that into an
        // empty target, not an exception.
        std::error_code failed;
        const std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
        // Cuts the number out of the link text: "socket:[12345]" has 14 characters, so 14 - 9 = 5
        // are taken from position 8, giving "12345".
        if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // The inode is the tenth column, so the ones before it must all be read even though
            // only local and state are used.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // 0A is the kernel's code for LISTEN. The tables hold sockets of other processes too,
            // hence the inode check.
            if (state == "0A" && inodes.count(inode)) out.push_back(local);
        }
    }
    return out;
}

TEST(ProgramTest, ServesOnLoopbackOnlyAndStopsOnSigterm) {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ScratchFolder scratch;
    // Port 0 lets the system pick a free port, so parallel runs don't collide; the printed URL is
    // how the test learns which one it got.
    Program program({"--port", "0", "--cache", scratch.Path("cache"), "--no-media", "--channels", "30"},
                    scratch.Path("stderr.txt"));
    ASSERT_GT(program.Pid(), 0);
    const std::string base = program.FirstLine(30s);
    ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << "first line: " << base;
    const int port = std::stoi(base.substr(17));

    httplib::Client client("127.0.0.1", port);
    const httplib::Result networks = client.Get("/v1/networks.json");
    ASSERT_TRUE(networks);
    EXPECT_EQ(networks->status, 200);
    const httplib::Result token = client.Post("/oauth/token",
                                              "grant_type=password&username=demo%40mirel.test&password=mirel-demo&"
                                              "client_id=7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93",
                                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(token);
    ASSERT_EQ(token->status, 200);
    const std::string access = Json::parse(token->body)["access_token"];
    const httplib::Result channels = client.Get(("/v1/channels.json?access_token=" + access).c_str());
    ASSERT_TRUE(channels);
    // The total must match the --channels value given at the start.
    EXPECT_EQ(Json::parse(channels->body)["meta"]["pagination"]["total"], 30);

    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    EXPECT_EQ(ListeningAddresses(program.Pid()), (std::vector<std::string>{std::string("0100007F:") + portHex}));

    ASSERT_EQ(::kill(program.Pid(), SIGTERM), 0);
    // Status 0 shows that the program handled the signal and ended by itself; the default action
    // of SIGTERM would give 143 here.
    EXPECT_EQ(program.Wait(30s), 0);
    const std::string printed = scratch.Read("stderr.txt");
    EXPECT_NE(printed.find("GET /v1/networks.json -> 200\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("password=***"), std::string::npos) << printed;
    // Looks for the password together with the separator that follows it in the form body, which
    // is how it would appear if the body were logged unmasked.
    EXPECT_EQ(printed.find("mirel-demo&"), std::string::npos) << printed;
    // The token was part of the channels request's query, so this checks that logged URLs don't
    // reveal it.
    EXPECT_EQ(printed.find(access), std::string::npos) << printed;
    EXPECT_NE(printed.find("mirel-standin: stopped by SIGTERM"), std::string::npos) << printed;
}

TEST(ProgramTest, BadStartsEndWithAClearText) {
    ScratchFolder scratch;
    // Status 2 goes with arguments the program refuses, status 1 with a catalogue it can't open.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* text;
    } rows[] = {
        {{"--port", "70000"}, 2, "mirel-standin: --port must be 0 to 65535, not 70000"},
        {{"--channels", "0"}, 2, "mirel-standin: --channels must be 1 to 10000, not 0"},
        {{"--colour"}, 2, "usage: mirel-standin"},
        {{"--data", scratch.Root(), "--cache", scratch.Root()}, 1, "StandIn: catalogue.json: cannot open "},
    };
    for (const auto& row : rows) {
        Program program(row.args, scratch.Path("stderr.txt"));
        EXPECT_EQ(program.Wait(30s), row.status) << row.text;
        const std::string printed = scratch.Read("stderr.txt");
        EXPECT_TRUE(printed.starts_with(row.text)) << printed;
    }
}

}  // namespace
}  // namespace mirel::standin
