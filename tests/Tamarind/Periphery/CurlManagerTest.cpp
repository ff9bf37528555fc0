// The HTTP manager against a local HTTP/1.1 server that runs inside the test
// process. The test thread plays the main thread: it delivers with
// FireRequests and runs its dispatch queue itself.

#include "Core/DispatchQueue.h"
#include "Core/Functor.h"
#include "Core/Tick.h"
#include "FIO/VFS.h"
#include "Periphery/Cookie.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/TransferLimits.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/ThreadLimit.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

using namespace std::chrono_literals;
using tm::CStringA;

constexpr auto kPatience = kLoopbackPatience;

// Copies by length, so the text needs no terminator and a zero byte inside it is kept.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }
std::string Str(const tm::CString& text) { return Str(CStringA::FromWide(text)); }

// Records its completions; main thread except mode-0 data.
class Probe : public tm::NetworkRequest {
public:
    // The mode is the delivery mode. With 1 the chunks are queued and reach OnData on the main
    // thread; with 0 OnData runs on the transfer thread as the data comes in.
    Probe(tm::NetworkManager* manager, const std::string& url, tm::shared_ptr<tm::NetworkOptions> options,
          int mode = 0)
        : NetworkRequest(manager, CStringA(url.c_str()), std::move(options), mode) {}
    ~Probe() override {
        // The id is written through a pointer because the probe is gone by the time a test reads
        // it; the variable pointed to has to outlive the probe.
        if (destroyedOn) *destroyedOn = std::this_thread::get_id();
    }

    void OnData(const char* data, int length) override {
        // Data is noted only in mode 1, where this runs on the main thread. In mode 0 the transfer
        // thread is here, and touching events would race with the test that reads it. The base
        // call below is made in both modes, as it is what fills the body.
        if (GetDeliveryMode() == 1) {
            events.push_back("data:" + std::string(data, size_t(length)));
            dataThread = std::this_thread::get_id();
            if (onData) onData();
        }
        NetworkRequest::OnData(data, length);
    }
    void Finished() override {
        // Noted before the callback runs, so that Done() is already true inside onDone.
        // FinishedWithError keeps the same order and stores the reason before its callback too.
        events.push_back("finished");
        if (onDone) onDone();
    }
    void FinishedWithError(const tm::ErrorReason& reason) override {
        events.push_back("error");
        error = reason;
        if (onDone) onDone();
    }
    std::string Body() const {
        // A request may have no body object yet, which reads as an empty string here; the result
        // alone does not tell that from an empty answer.
        const auto& body = GetBody();
        return body ? std::string(reinterpret_cast<const char*>(body->GetVector().data()), body->GetVector().size())
                    : std::string();
    }
    // True from the first completion on, whichever kind it is. Tests compare the whole events list
    // afterwards, so a second completion or a mix of both kinds would still be caught.
    bool Done() const { return Finishes() + Failures() > 0; }
    int Finishes() const { return int(std::count(events.begin(), events.end(), "finished")); }
    int Failures() const { return int(std::count(events.begin(), events.end(), "error")); }

    std::vector<std::string> events;
    tm::ErrorReason error;
    std::thread::id dataThread;
    std::function<void()> onData;
    std::function<void()> onDone;
    std::thread::id* destroyedOn = nullptr;
};

class CurlManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = tm::shared_ptr<tm::CurlManager>(new tm::CurlManager());
        // Borrowed from the manager and valid only as long as that manager lives. A test that
        // resets or replaces the manager must not use session afterwards without fetching it
        // again.
        session = manager->GetMultiSession();
    }

    void TearDown() override {
        // Both gates open first so that answers held in the servers can end. The manager is then
        // destroyed while the servers, which are members, still exist, and the real tick source
        // comes back once its thread no longer needs the fake one.
        gate.OpenAll();
        secondGate.OpenAll();
        manager.reset();
        tm::SetTickSource(nullptr);
    }

    std::string Url(const std::string& path) { return server.Url(path); }
    std::vector<SeenRequest> SeenCopy() { return server.Seen(); }

    // The qualified name is needed: inside the fixture a plain PumpUntil would find this member
    // and not the free function.
    bool PumpUntil(const std::function<bool()>& done) { return mirel::PumpUntil(*manager, done); }

    tm::shared_ptr<Probe> Start(const std::string& path, tm::shared_ptr<tm::NetworkOptions> options = nullptr,
                                int mode = 0) {
        return StartAt(server, path, std::move(options), mode);
    }
    tm::shared_ptr<Probe> StartAt(const LoopbackServer& at, const std::string& path,
                                  tm::shared_ptr<tm::NetworkOptions> options, int mode = 0) {
        // Uses the manager of the moment, so the helpers go on working after a test has put a new
        // manager in place. The probe is returned so that the test can watch it after the manager
        // has let it go.
        tm::shared_ptr<Probe> probe(new Probe(manager.get(), at.Url(path), std::move(options), mode));
        manager->AddRequest(probe);
        return probe;
    }
    // A back-end request added last and answered: the transfer thread has
    // weighed every request before it, and started each that found a slot.
    bool Settle() {
        // The marker needs a slot for itself, so this works only while fewer than twelve transfers
        // are held. Its address has no n= part and thus no tag, which keeps it out of what Tags
        // returns. Waiting for it pumps the manager, so other finished requests are delivered
        // meanwhile.
        tm::shared_ptr<Probe> marker = Start("/hello", Of(tm::RequestKind::BackEnd));
        return PumpUntil([&] { return marker->Done(); });
    }
    // The tags a server has seen, in arrival order (requests without one left out).
    static std::vector<std::string> Tags(LoopbackServer& at) {
        std::vector<std::string> tags;
        for (const SeenRequest& request : at.Seen())
            if (!request.tag.empty()) tags.push_back(request.tag);
        return tags;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> tags) {
        // Requests that run side by side reach a server in no fixed order, so tests that care just
        // about which ones arrived compare sorted tags.
        std::sort(tags.begin(), tags.end());
        return tags;
    }

    tm::shared_ptr<tm::NetworkOptions> Get() { return httpOptions.GetOptionsForGet(); }
    tm::shared_ptr<tm::NetworkOptions> Of(tm::RequestKind kind) { return tm::WithRequestKind(Get().get(), kind); }
    bool AllDone(const std::vector<tm::shared_ptr<Probe>>& probes) {
        return std::all_of(probes.begin(), probes.end(), [](auto& p) { return p->Done(); });
    }

    // The order of the members matters: gate and secondGate refer into the servers declared before
    // them, and the manager, declared later, is destroyed before both servers.
    LoopbackServer server;
    Gate& gate = server.GetGate();
    LoopbackServer second;  // another port: another server
    Gate& secondGate = second.GetGate();
    tm::HttpOptions httpOptions;
    tm::shared_ptr<tm::CurlManager> manager;
    tm::CurlMultiSession* session = nullptr;
};

TEST_F(CurlManagerTest, CompletesOnMainThreadWithBodyHeadersAndStatistics) {
    const std::thread::id mainThread = std::this_thread::get_id();
    tm::shared_ptr<Probe> probe = Start("/hello");  // no options: the manager's default set
    std::thread::id finishedOn;
    // Setting the callback after the request was added is early enough, because completions are
    // delivered only when this thread pumps.
    probe->onDone = [&] { finishedOn = std::this_thread::get_id(); };
    ASSERT_TRUE(PumpUntil([&] { return probe->Done(); }));

    EXPECT_EQ(probe->events, (std::vector<std::string>{"finished"}));
    EXPECT_EQ(finishedOn, mainThread);
    EXPECT_EQ(probe->GetOptions(), manager->GetDefaultOptions());
    EXPECT_EQ(probe->Body(), "hello");
    EXPECT_EQ(probe->GetResponseCode(), 200);
    EXPECT_EQ(Str(probe->GetHeader("X-Test")), "yes");
    ASSERT_FALSE(probe->GetHeaderLines().empty());
    // Header lines are kept raw, with their line ending, and the status line is the first of them.
    EXPECT_EQ(Str(probe->GetHeaderLines()[0]), "HTTP/1.1 200 OK\r\n");
    // The size is given in units of 1024 bytes: the five bytes of "hello" make about 0.0049.
    EXPECT_NEAR(probe->GetDownloadedSize(), 5.0 / 1024.0, 1e-9);
    EXPECT_GE(probe->GetDownloadSpeed(), 0.0);
    EXPECT_GE(probe->GetTotalTime(), 0.0);
    EXPECT_EQ(SeenCopy().at(0).userAgent, "orbtv_agent/1.0");
}

TEST_F(CurlManagerTest, UserAgentIsTheManagersAndSharedSetsStayUntouched) {
    // A clone, because the set from Get() is shared and a change to it would show in other
    // requests that use it.
    tm::shared_ptr<tm::NetworkOptions> own = Get()->Clone();
    own->Set(tm::OptUserAgent, CStringA("mine"));
    tm::shared_ptr<Probe> first = Start("/echo", own);
    ASSERT_TRUE(PumpUntil([&] { return first->Done(); }));

    manager->SetUserAgent(CStringA("custom/2"));
    EXPECT_EQ(Str(*manager->GetDefaultOptions()->FindString(tm::OptUserAgent)), "custom/2");
    tm::shared_ptr<Probe> second = Start("/echo");
    ASSERT_TRUE(PumpUntil([&] { return second->Done(); }));

    const std::vector<SeenRequest> s = SeenCopy();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].userAgent, "orbtv_agent/1.0");
    EXPECT_EQ(s[0].acceptEncoding, "gzip");
    EXPECT_EQ(s[1].userAgent, "custom/2");
    // The first request went out with the manager's agent although its own set says "mine", and
    // the set still says so. The manager's agent therefore wins without being written into the
    // caller's options.
    EXPECT_EQ(Str(*own->FindString(tm::OptUserAgent)), "mine");
}

TEST_F(CurlManagerTest, StatusDecidesSuccess) {
    const struct {
        int status;
        // 0 stands for success. The border lies between 399, which finishes, and 400, which fails
        // with the status itself as the error code; the status text of the answer is not passed
        // on, so errorMessage stays empty.
        int code;
    } rows[] = {{200, 0}, {204, 0}, {304, 0}, {399, 0}, {400, 400}, {404, 404}, {503, 503}};
    std::vector<tm::shared_ptr<Probe>> probes;
    for (const auto& row : rows) probes.push_back(Start("/status/" + std::to_string(row.status), Get()));
    ASSERT_TRUE(PumpUntil([&] { return std::all_of(probes.begin(), probes.end(), [](auto& p) { return p->Done(); }); }));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].status);
        EXPECT_EQ(probes[i]->GetResponseCode(), rows[i].status);
        if (rows[i].code == 0) {
            EXPECT_EQ(probes[i]->events, (std::vector<std::string>{"finished"}));
        } else {
            EXPECT_EQ(probes[i]->events, (std::vector<std::string>{"error"}));
            EXPECT_EQ(probes[i]->error.code, rows[i].code);
            EXPECT_EQ(Str(probes[i]->error.error), "HTTP error");
            EXPECT_TRUE(probes[i]->error.errorMessage.IsEmpty());
        }
    }
}

TEST_F(CurlManagerTest, FirstPresentMethodWins) {
    const struct {
        // Each row drops the last id of the row before, which uncovers the next method in rank. So
        // 1 selects GET, 2 HEAD, 13 POST, 3 DELETE, 5 PATCH and 4 PUT, in that order of
        // precedence, whatever order they were set in.
        std::vector<int> ids;
        const char* method;  // null: no method
        const char* body;
    } rows[] = {
        {{4, 5, 3, 13, 2, 1}, "GET", ""},
        {{4, 5, 3, 13, 2}, "HEAD", ""},
        {{4, 5, 3, 13}, "POST", "a=1&b=2"},
        {{4, 5, 3}, "DELETE", ""},
        {{4, 5}, "PATCH", ""},
        {{4}, "PUT", "a=1&b=2"},
        {{}, nullptr, ""},
    };
    LogCapture log;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method ? row.method : "none");
        tm::shared_ptr<tm::NetworkOptions> options(new tm::NetworkOptions());
        for (int id : row.ids) options->Set(id, 1L);
        // In the first row id 1 has a number as well, and GET is still chosen there, so the text
        // does not displace the number.
        options->Set(1, CStringA("not a number"));  // GET with a text counts as absent
        // The body is set in every row, but the expected column shows that it is sent with POST
        // and PUT alone.
        options->Set(tm::OptBody, CStringA("a=1&b=2"));
        options->Append(tm::OptHeaderLine, CStringA("X-Extra: one"));
        // The test server reads a PATCH body up to the end of the connection unless told its length.
        if (row.method && std::string(row.method) == "PATCH")
            options->Append(tm::OptHeaderLine, CStringA("Content-Length: 0"));
        const size_t before = SeenCopy().size();
        tm::shared_ptr<Probe> probe = Start("/echo", options);
        ASSERT_TRUE(PumpUntil([&] { return probe->Done(); }));
        if (!row.method) {
            EXPECT_EQ(probe->events, (std::vector<std::string>{"error"}));
            EXPECT_EQ(probe->error.code, -1);
            EXPECT_EQ(Str(probe->error.error), "Unknown http method");
            EXPECT_TRUE(log.Contains("E: Unknown http method"));
            // The request fails before anything is sent: the server has seen no more requests than
            // before this row.
            EXPECT_EQ(SeenCopy().size(), before);
            continue;
        }
        EXPECT_EQ(probe->events, (std::vector<std::string>{"finished"}));
        const std::vector<SeenRequest> s = SeenCopy();
        ASSERT_EQ(s.size(), before + 1);
        EXPECT_EQ(s.back().method, row.method);
        EXPECT_EQ(s.back().body, row.body);
        EXPECT_EQ(s.back().extra, "one");
    }
}

TEST_F(CurlManagerTest, RequestWithoutOptionsFailsInsteadOfHanging) {
    LogCapture log;
    tm::shared_ptr<Probe> probe(new Probe(manager.get(), Url("/echo"), nullptr));
    session->AddRequest(probe, CStringA("agent"));  // past the manager, which would give it the default set
    ASSERT_TRUE(PumpUntil([&] { return probe->Done(); }));
    EXPECT_EQ(probe->events, (std::vector<std::string>{"error"}));
    EXPECT_EQ(probe->error.code, -1);
    EXPECT_EQ(Str(probe->error.error), "Network option NULL");
    EXPECT_TRUE(log.Contains("E: Network option NULL"));
    // A set of options is needed to build a transfer at all, so nothing reached the server. The
    // code -1 marks a failure from before the transfer, as with the unknown method.
    EXPECT_TRUE(SeenCopy().empty());
}

// Mode-0 data and progress run on the transfer thread; a receiver that throws or
// answers non-zero ends the transfer as a failure, and the thread goes on.
class Receiver : public Probe {
public:
    enum Kind { ThrowOnData, StopOnProgress, ThrowOnProgress };
    Receiver(tm::NetworkManager* manager, const std::string& url, tm::shared_ptr<tm::NetworkOptions> options, Kind kind)
        : Probe(manager, url, std::move(options)), m_Kind(kind) {}
    // Transfer thread.
    void OnData(const char* data, int length) override {
        // Thrown before the base call, so nothing of the chunk is stored. The exception is caught
        // on the transfer thread, logged with its text and turned into a failed write.
        if (m_Kind == ThrowOnData) throw std::runtime_error("disk full");
        Probe::OnData(data, length);
    }
    // Transfer thread.
    int OnProgress(int, int, int, int) override {
        if (m_Kind == ThrowOnProgress) throw std::runtime_error("bad progress");
        // Any answer but 0 asks for the transfer to stop; that is a choice of the receiver and not
        // a fault, so the matching row below expects no log line.
        return m_Kind == StopOnProgress ? 1 : 0;
    }

private:
    Kind m_Kind;
};

TEST_F(CurlManagerTest, FailingReceiversAbortTheirTransferOnly) {
    const struct {
        Receiver::Kind kind;
        // These are libcurl's codes with the sign turned: 23 is CURLE_WRITE_ERROR and 42 is
        // CURLE_ABORTED_BY_CALLBACK. HTTP statuses are reported as positive codes, so the sign
        // tells the two sources apart.
        int code;
        const char* log;
    } rows[] = {
        {Receiver::ThrowOnData, -23, "E: CurlMultiSession::OnWrite: disk full"},
        {Receiver::StopOnProgress, -42, nullptr},
        {Receiver::ThrowOnProgress, -42, "E: CurlMultiSession::OnProgress: bad progress"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        LogCapture log;
        tm::shared_ptr<Receiver> failing(new Receiver(manager.get(), Url("/hello"), Get(), row.kind));
        manager->AddRequest(failing);
        // Runs alongside the failing request to show that the transfer thread survives the
        // exception and goes on serving others.
        tm::shared_ptr<Probe> fine = Start("/hello", Get());
        ASSERT_TRUE(PumpUntil([&] { return failing->Done() && fine->Done(); }));
        EXPECT_EQ(failing->events, (std::vector<std::string>{"error"}));
        EXPECT_EQ(failing->error.code, row.code);
        EXPECT_EQ(Str(failing->error.error), "Curl error");
        EXPECT_EQ(fine->events, (std::vector<std::string>{"finished"}));
        if (row.log) {
            EXPECT_TRUE(log.Contains(row.log));
        }
    }
}

TEST_F(CurlManagerTest, GzipBodiesInflateOnDeliveryAndBadOnesStayAsReceived) {
    LogCapture log;
    tm::shared_ptr<Probe> good = Start("/gzip", Get());
    tm::shared_ptr<Probe> bad = Start("/badgzip", Get());
    ASSERT_TRUE(PumpUntil([&] { return good->Done() && bad->Done(); }));
    EXPECT_EQ(good->events, (std::vector<std::string>{"finished"}));
    EXPECT_EQ(good->Body(), "{\"programmes\":[1,2,3]}");
    // A body that does not inflate is not a failed transfer: the request still finishes, keeps the
    // bytes as they came, and one error line is the only trace.
    EXPECT_EQ(bad->events, (std::vector<std::string>{"finished"}));
    EXPECT_EQ(bad->Body(), "plain, not gzip");
    EXPECT_EQ(log.Count("E: uncompress fail"), 1u);
}

TEST_F(CurlManagerTest, RefusedConnectionGivesNegativeCurlCode) {
    // A bound socket that does not listen: connections to it are refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address was zeroed, so port 0 is asked for and the system picks a free one, which
    // getsockname then reads back. The socket stays open until the request is done, so no other
    // program can take the port and answer on it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

    LogCapture log;
    tm::shared_ptr<Probe> probe(new Probe(manager.get(), url, Get()));
    manager->AddRequest(probe);
    ASSERT_TRUE(PumpUntil([&] { return probe->Done(); }));
    ::close(fd);
    EXPECT_EQ(probe->events, (std::vector<std::string>{"error"}));
    // 7 is libcurl's CURLE_COULDNT_CONNECT, negated. No answer came, so the response code below
    // stays 0.
    EXPECT_EQ(probe->error.code, -7);
    EXPECT_EQ(Str(probe->error.error), "Curl error");
    EXPECT_EQ(probe->GetResponseCode(), 0);
    EXPECT_TRUE(log.Contains("W: CurlMultiSession::Error: -7 Curl error url=" + url));
}

TEST_F(CurlManagerTest, TimeoutNamesBothLimitsAndMasksSecrets) {
    tm::shared_ptr<tm::NetworkOptions> options = Get()->Clone();
    // In milliseconds. The connection limit is left as the shared set has it, and the message
    // names it as 7000.
    options->Set(tm::OptTotalTimeout, 300L);
    LogCapture log;
    tm::shared_ptr<Probe> probe = Start("/hold?access_token=secret-value&n=1", options);
    ASSERT_TRUE(PumpUntil([&] { return probe->Done(); }));
    EXPECT_EQ(probe->error.code, -28);
    const std::string text = Str(probe->error.error);
    const std::string prefix = "Curl error CURLE_OPERATION_TIMEDOUT: conn_timeout=7000 total_timeout=300 duration=";
    const std::string suffix = ", url=" + Url("/hold?access_token=***&n=1");
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    // Makes sure that there is something between prefix and suffix, namely the duration. The stoi
    // below reads its digits and stops at the comma that begins the suffix.
    ASSERT_GT(text.size(), prefix.size() + suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    const int duration = std::stoi(text.substr(prefix.size()));
    EXPECT_GE(duration, 300);
    EXPECT_TRUE(log.ContainsText("W: CurlMultiSession::Error: -28 Curl error CURLE_OPERATION_TIMEDOUT"));
    // The address appears in the error text and in the log, and the token must be masked in both.
    EXPECT_FALSE(log.ContainsText("secret-value"));
}

TEST_F(CurlManagerTest, ThirteenthStartsOnlyAfterOneFinished) {
    // Back-end requests may take every slot.
    const tm::shared_ptr<tm::NetworkOptions> backEnd = Of(tm::RequestKind::BackEnd);
    std::vector<tm::shared_ptr<Probe>> probes;
    for (int i = 1; i <= 13; ++i) probes.push_back(Start("/hold?n=" + std::to_string(i), backEnd));
    ASSERT_TRUE(gate.WaitArrivals(12));
    // Arrivals tell nothing about the thirteenth, so the session is asked as well: twelve are
    // running and one is still in the queue of added requests.
    ASSERT_TRUE(WaitUntil([&] {
        const tm::CurlMultiSession::Counts c = session->GetCounts();
        return c.transfers == 12 && c.added == 1;
    }));
    EXPECT_EQ(gate.Arrived(), 12);
    for (const SeenRequest& s : SeenCopy()) EXPECT_NE(s.tag, "13");

    // One held answer ends and the thirteenth arrives, although nothing has pumped yet. A slot is
    // thus free as soon as its transfer ends, not when the completion is delivered. WaitArrivals
    // counts from the start, hence 13 and not 1.
    gate.Release(1);
    ASSERT_TRUE(gate.WaitArrivals(13));
    EXPECT_EQ(SeenCopy().back().tag, "13");
    gate.OpenAll();
    ASSERT_TRUE(PumpUntil([&] { return std::all_of(probes.begin(), probes.end(), [](auto& p) { return p->Done(); }); }));
    for (auto& p : probes) EXPECT_EQ(p->events, (std::vector<std::string>{"finished"}));
}

TEST_F(CurlManagerTest, PicturesLeaveTextsAndTheBackEndTheirOwnSlots) {
    // Two picture servers that never answer take the six shared slots, three
    // each; the other pictures wait, and so does a request of no kind behind them.
    std::vector<tm::shared_ptr<Probe>> content;
    for (int i = 1; i <= 6; ++i) {
        content.push_back(Start("/hold?n=p" + std::to_string(i), Of(tm::RequestKind::Picture)));
        content.push_back(StartAt(second, "/hold?n=q" + std::to_string(i), Of(tm::RequestKind::Picture)));
    }
    ASSERT_TRUE(gate.WaitArrivals(3) && secondGate.WaitArrivals(3));
    content.push_back(Start("/hold?n=other", Get()));
    ASSERT_TRUE(WaitUntil([&] {
        const tm::CurlMultiSession::Counts c = session->GetCounts();
        // Twelve pictures were added and six run, so six wait; with the request of no kind behind
        // them that makes seven.
        return c.transfers == 6 && c.added == 7;
    }));
    // Texts, later in the queue, take their own two slots, one a server; a
    // third waits for a shared one.
    content.push_back(Start("/hold?n=t1", Of(tm::RequestKind::Text)));
    content.push_back(StartAt(second, "/hold?n=t2", Of(tm::RequestKind::Text)));
    content.push_back(Start("/hold?n=t3", Of(tm::RequestKind::Text)));
    // Four at each server: its three pictures and one text. With t3 waiting, eight of the twelve
    // slots are now in use, which leaves exactly four for the back end.
    ASSERT_TRUE(gate.WaitArrivals(4) && secondGate.WaitArrivals(4));
    // The back end's requests start at once in the rest, whatever their server already holds.
    std::vector<tm::shared_ptr<Probe>> backEnd;
    for (int i = 1; i <= 4; ++i) backEnd.push_back(Start("/hold?n=b" + std::to_string(i), Of(tm::RequestKind::BackEnd)));
    ASSERT_TRUE(gate.WaitArrivals(8));
    tm::shared_ptr<Probe> answered = Start("/hello", Of(tm::RequestKind::BackEnd));
    EXPECT_EQ(Sorted(Tags(server)), (std::vector<std::string>{"b1", "b2", "b3", "b4", "p1", "p2", "p3", "t1"}));
    EXPECT_EQ(Sorted(Tags(second)), (std::vector<std::string>{"q1", "q2", "q3", "t2"}));
    // The nine are six pictures, the request without a kind, t3 and the last back-end request.
    EXPECT_EQ(session->GetCounts().added, 9u);  // every slot taken: the fifth back-end request waits too

    gate.OpenAll();
    secondGate.OpenAll();
    ASSERT_TRUE(PumpUntil([&] { return AllDone(content) && AllDone(backEnd) && answered->Done(); }));
    for (auto& p : content) EXPECT_EQ(p->events, (std::vector<std::string>{"finished"}));
    EXPECT_EQ(answered->Body(), "hello");
}

// Pictures of two servers that drip, just over the low-speed rule (a byte
// every 12 ms) or far under it (a byte a second), run on for 20 to 60 s each;
// a text asked for after twelve of them comes while they still run.
TEST_F(CurlManagerTest, ATextStartsWhateverThePicturesDo) {
    for (const char* every : {"12", "1000"}) {
        SCOPED_TRACE(every);
        std::vector<tm::shared_ptr<Probe>> pictures;
        for (int i = 0; i < 12; ++i)
            pictures.push_back(StartAt(i % 2 ? second : server, std::string("/drip?every=") + every,
                                       Of(tm::RequestKind::Picture)));
        // The pictures must have taken all the shared slots before the text is asked for, or the
        // test would prove nothing.
        ASSERT_TRUE(WaitUntil([&] { return session->GetCounts().transfers == 6; }));
        tm::shared_ptr<Probe> text = Start("/hello", Of(tm::RequestKind::Text));
        ASSERT_TRUE(PumpUntil([&] { return text->Done(); }));
        EXPECT_EQ(text->Body(), "hello");
        for (auto& p : pictures) {
            // No picture has ended, so the text cannot have got its slot from one. Cancelling them
            // then frees the slots for the next round, which would otherwise wait for the drips to
            // run out.
            EXPECT_FALSE(p->Done());
            p->Cancel();
        }
    }
}

// A slow server (an ad server whose pictures, texts and pings never answer)
// holds half the shared slots and one text slot; another server's text,
// picture and ping start at once, and the back end's requests are not bounded
// by their server's share.
TEST_F(CurlManagerTest, OneSlowServerLeavesEveryGroupRoomForAnother) {
    std::vector<tm::shared_ptr<Probe>> slow;
    for (int i = 1; i <= 6; ++i)
        for (const auto& [tag, kind] : {std::pair{"p", tm::RequestKind::Picture}, std::pair{"t", tm::RequestKind::Text},
                                        std::pair{"g", tm::RequestKind::Ping}})
            slow.push_back(Start("/hold?n=" + std::string(tag) + std::to_string(i), Of(kind)));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(gate.WaitArrivals(4));
    // The server's share of the shared slots is three, and they go in queue order to p1, g1 and
    // p2. The ping g2 is held back by the limit of one ping a server, and p3 finds the share used
    // up. t1 has a text slot, which does not count against the three.
    EXPECT_EQ(Sorted(Tags(server)), (std::vector<std::string>{"g1", "p1", "p2", "t1"}));
    EXPECT_EQ(session->GetCounts().transfers, 4u);
    // Eighteen requests were added, six of each kind, and four of them run.
    EXPECT_EQ(session->GetCounts().added, 14u);

    std::vector<tm::shared_ptr<Probe>> other;
    for (tm::RequestKind kind : {tm::RequestKind::Text, tm::RequestKind::Picture, tm::RequestKind::Ping})
        other.push_back(StartAt(second, "/hello", Of(kind)));
    ASSERT_TRUE(PumpUntil([&] { return AllDone(other); }));
    for (auto& p : other) EXPECT_EQ(p->Body(), "hello");

    std::vector<tm::shared_ptr<Probe>> backEnd;
    for (int i = 1; i <= 6; ++i) backEnd.push_back(Start("/hold?n=b" + std::to_string(i), Of(tm::RequestKind::BackEnd)));
    // Four from before and all six back-end requests: ten transfers at one server, far past the
    // share that binds the other kinds.
    ASSERT_TRUE(gate.WaitArrivals(10));
    EXPECT_FALSE(std::any_of(slow.begin(), slow.end(), [](auto& p) { return p->Done(); }));

    gate.OpenAll();
    ASSERT_TRUE(PumpUntil([&] { return AllDone(slow) && AllDone(backEnd); }));
    for (auto& p : slow) EXPECT_EQ(p->events, (std::vector<std::string>{"finished"}));
}

// Pings take two of the shared slots at most, one a server; a server's pings
// go in order, and those that wait for their server's share hold up no other
// server's.
TEST_F(CurlManagerTest, PingsTakeTheirShareInOrderAndPassNoOtherServer) {
    LoopbackServer third;
    std::map<std::string, tm::shared_ptr<Probe>> pings;
    for (int i = 1; i <= 3; ++i) pings["g" + std::to_string(i)] = Start("/hold?n=g" + std::to_string(i), Of(tm::RequestKind::Ping));
    for (int i = 1; i <= 3; ++i)
        pings["h" + std::to_string(i)] = StartAt(second, "/hold?n=h" + std::to_string(i), Of(tm::RequestKind::Ping));
    pings["c1"] = StartAt(third, "/hold?n=c1", Of(tm::RequestKind::Ping));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(gate.WaitArrivals(1) && secondGate.WaitArrivals(1));
    // g1 and h1 hold the two places for pings. c1 waits although its server is idle, because the
    // limit on pings as a whole is reached.
    EXPECT_EQ(session->GetCounts().transfers, 2u);
    // A picture of the same server is not held up by its pings.
    tm::shared_ptr<Probe> picture = Start("/hold?n=p", Of(tm::RequestKind::Picture));
    ASSERT_TRUE(gate.WaitArrivals(2));

    // Frees one ping place and the first server's share with it. g2 was queued before c1 and may
    // go again, so it takes the place; h2 and h3 stay barred by h1.
    pings["g1"]->Cancel();
    ASSERT_TRUE(gate.WaitArrivals(3));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Tags(server), (std::vector<std::string>{"g1", "p", "g2"}));
    EXPECT_EQ(Tags(second), (std::vector<std::string>{"h1"}));
    EXPECT_TRUE(Tags(third).empty());
    // The three are h1, the picture and g2.
    EXPECT_EQ(session->GetCounts().transfers, 3u);

    gate.OpenAll();
    secondGate.OpenAll();
    third.GetGate().OpenAll();
    ASSERT_TRUE(PumpUntil([&] {
        return picture->Done() && std::all_of(pings.begin(), pings.end(), [](auto& p) {
                   // g1 was cancelled and will not complete, so waiting for it would never end.
                   return p.first == "g1" || p.second->Done();
               });
    }));
    EXPECT_EQ(Tags(third), (std::vector<std::string>{"c1"}));
    EXPECT_TRUE(pings["g1"]->events.empty());
    // The manager (and its kept-alive connections) goes before the third server.
    pings.clear();
    picture.reset();
    manager.reset();
}

TEST_F(CurlManagerTest, AnswersPastTheirLargestSizeEndWithTheirOwnError) {
    LogCapture log;
    const struct {
        const char* path;
        int mode;
        // An announced length above the limit is enough to refuse the answer. Chunked answers have
        // no length in advance, and a gzip answer announces its packed one, so those are found out
        // later.
        bool refusedAtOnce;  // by the announced length, before any body byte
    } rows[] = {
        {"/large?size=1048576", 0, true},
        {"/large?size=1048576&chunked=1", 0, false},
        {"/large?size=1048576&chunked=1", 1, false},
        {"/large?size=1048576&gzip=1", 0, false},  // small on the wire, past the size once inflated
    };
    tm::shared_ptr<tm::NetworkOptions> options = Get()->Clone();
    options->Set(tm::OptMaxBodySize, 65536L);
    std::vector<tm::shared_ptr<Probe>> probes;
    for (const auto& row : rows) probes.push_back(Start(row.path, options, row.mode));
    // The limit is inclusive: 65536 bytes pass, and only more than that fails.
    tm::shared_ptr<Probe> whole = Start("/large?size=65536&chunked=1", options);  // exactly the size
    ASSERT_TRUE(PumpUntil([&] { return AllDone(probes) && whole->Done(); }));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].path);
        // Looks at the last event only, because the row in mode 1 may have delivered chunks before
        // the limit was reached.
        EXPECT_EQ(probes[i]->events.back(), "error");
        EXPECT_EQ(probes[i]->error.code, -63);
        EXPECT_EQ(Str(probes[i]->error.error), "Curl error CURLE_FILESIZE_EXCEEDED: max_size=65536, url=" + Url(rows[i].path));
        // What was received before the refusal may stay in the body, but never more than the
        // limit.
        EXPECT_LE(probes[i]->Body().size(), 65536u);
        if (rows[i].refusedAtOnce) EXPECT_TRUE(probes[i]->Body().empty());
    }
    EXPECT_EQ(whole->events, (std::vector<std::string>{"finished"}));
    EXPECT_EQ(whole->Body().size(), 65536u);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("W: CurlMultiSession::Error: -63 Curl error CURLE_FILESIZE_EXCEEDED");
                            }),
              4);

    // Header lines have their bound too (3000 lines of about 100 bytes).
    tm::shared_ptr<Probe> headers = Start("/headers?count=3000", Get());
    // About 300000 bytes of header against a limit of 262144. The code is the same as for a body
    // that is too large, and the text tells them apart by naming max_header_size instead of
    // max_size.
    ASSERT_TRUE(PumpUntil([&] { return headers->Done(); }));
    EXPECT_EQ(headers->error.code, -63);
    EXPECT_EQ(Str(headers->error.error),
              "Curl error CURLE_FILESIZE_EXCEEDED: max_header_size=262144, url=" + Url("/headers?count=3000"));
}

TEST_F(CurlManagerTest, TransferThatStopsMovingEndsByTheLowSpeedRuleAndSaysSo) {
    // Ten bytes a second against a rule of 1000 over one second.
    tm::shared_ptr<tm::NetworkOptions> options = Of(tm::RequestKind::Picture)->Clone();
    options->Set(tm::OptLowSpeedLimit, 1000L);
    // Given in milliseconds, as the duration check at the end shows.
    options->Set(tm::OptLowSpeedTime, 1000L);
    tm::shared_ptr<Probe> probe = Start("/drip?every=100", options);
    ASSERT_TRUE(PumpUntil([&] { return probe->Done(); }));
    // The same code as for the total time-out, so a reader has to go by the text, which here names
    // the low-speed limits in place of the connection and total ones.
    EXPECT_EQ(probe->error.code, -28);
    const std::string text = Str(probe->error.error);
    const std::string prefix = "Curl error CURLE_OPERATION_TIMEDOUT: low_speed_limit=1000 low_speed_time=1000 duration=";
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    EXPECT_GE(std::stoi(text.substr(prefix.size())), 1000);
}

TEST_F(CurlManagerTest, RequestsWithoutOptionsOfAKindGetTheDefaultSetMarked) {
    const tm::shared_ptr<tm::NetworkOptions> picture = manager->GetDefaultOptions(tm::RequestKind::Picture);
    EXPECT_EQ(manager->GetDefaultOptions(tm::RequestKind::Picture), picture);  // one shared set per kind
    EXPECT_EQ(tm::GetRequestKind(*picture), tm::RequestKind::Picture);
    EXPECT_TRUE(picture->IsPresent(tm::OptGet));
    EXPECT_EQ(tm::GetRequestKind(*manager->GetDefaultOptions()), tm::RequestKind::Other);
    manager->SetUserAgent(CStringA("custom/2"));
    const tm::shared_ptr<tm::NetworkOptions> renewed = manager->GetDefaultOptions(tm::RequestKind::Picture);
    // A new agent means a new set, not a change to the one already handed out. The old set is
    // still held by picture, so its address cannot have been reused and the comparison means
    // something.
    EXPECT_NE(renewed, picture);
    EXPECT_EQ(Str(*renewed->FindString(tm::OptUserAgent)), "custom/2");
}

TEST_F(CurlManagerTest, CancelledWhileWaitingIsNeverPerformed) {
    std::vector<tm::shared_ptr<Probe>> probes;
    for (int i = 1; i <= 12; ++i) probes.push_back(Start("/hold?n=" + std::to_string(i), Of(tm::RequestKind::BackEnd)));
    ASSERT_TRUE(gate.WaitArrivals(12));
    tm::shared_ptr<Probe> waiting = Start("/echo?n=13", Get());
    // Adding puts the request in the queue at once, and with twelve transfers held no slot can
    // take it out again, so the count is exact without waiting.
    ASSERT_EQ(session->GetCounts().added, 1u);
    waiting->Cancel();
    EXPECT_FALSE(waiting->IsInFlight());
    // A request that waits is taken out by Cancel itself; neither the transfer thread nor a pump
    // is needed.
    EXPECT_EQ(session->GetCounts().added, 0u);

    gate.OpenAll();
    ASSERT_TRUE(PumpUntil([&] { return std::all_of(probes.begin(), probes.end(), [](auto& p) { return p->Done(); }); }));
    ASSERT_TRUE(PumpUntil([&] {
        const tm::CurlMultiSession::Counts c = session->GetCounts();
        return c.transfers == 0 && c.added == 0 && c.removed == 0;
    }));
    EXPECT_TRUE(waiting->events.empty());
    for (const SeenRequest& s : SeenCopy()) EXPECT_NE(s.tag, "13");
}

TEST_F(CurlManagerTest, CancelledWhileRunningIsNeverDeliveredAndDiesOnMainThread) {
    // A default-constructed id stands for no thread, so it also means "not destroyed yet" in the
    // check further down.
    std::thread::id destroyedOn;
    bool called = false;
    {
        // The block drops the test's own reference at its end, which leaves the session with the
        // last one.
        tm::shared_ptr<Probe> probe = Start("/hold?n=1", Get());
        probe->destroyedOn = &destroyedOn;
        probe->onDone = [&called] { called = true; };
        ASSERT_TRUE(gate.WaitArrivals(1));
        probe->Cancel();
        probe->Cancel();  // once only
        EXPECT_FALSE(probe->IsInFlight());
    }
    // The transfer thread lets the request go, but its last reference waits for the main thread.
    ASSERT_TRUE(WaitUntil([&] {
        const tm::CurlMultiSession::Counts c = session->GetCounts();
        return c.transfers == 0 && c.removed == 0;
    }));
    EXPECT_EQ(destroyedOn, std::thread::id());
    gate.OpenAll();
    tm::shared_ptr<Probe> later = Start("/echo", Get());
    // Pumping for another request is what lets the main thread drop the cancelled one. The
    // destructor thus runs here and not on the transfer thread, so code in a request's destructor
    // may count on the main thread.
    ASSERT_TRUE(PumpUntil([&] { return later->Done(); }));
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
    EXPECT_FALSE(called);
}

TEST_F(CurlManagerTest, ReleasingLastFileRequestHandleSilencesQueuedAnswer) {
    int successes = 0;
    int failures = 0;
    tm::TWebFile received;
    auto onFile = tm::MakeStaticFunction<void, tm::TWebFile>([&](tm::TWebFile file) {
        ++successes;
        received = file;
    });
    auto onError = tm::MakeStaticFunction<void, tm::ErrorReason>([&](tm::ErrorReason) { ++failures; });

    auto kept = tm::FireFileRequest(CStringA(Url("/hello").c_str()), onFile, onError, Get(), manager.get());
    auto dropped = tm::FireFileRequest(CStringA(Url("/hello").c_str()), onFile, onError, Get(), manager.get());
    ASSERT_TRUE(kept && dropped);
    // Both answers have to be queued and not yet delivered, so this waits without pumping.
    ASSERT_TRUE(WaitUntil([&] { return session->GetCounts().finished == 2; }));
    dropped.reset();
    // Releasing the handle takes the queued record away at once, so the count falls from 2 to 1
    // before any delivery.
    EXPECT_EQ(session->GetCounts().finished, 1u);
    ASSERT_TRUE(PumpUntil([&] { return successes + failures > 0; }));
    // One more round, in case the dropped request had left something to deliver; the counts below
    // would then be 2.
    session->FireRequests();
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Str(received.url), Url("/hello"));
    ASSERT_TRUE(received.body);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(received.body->GetData()), received.body->GetSize()), "hello");
    EXPECT_FALSE(tm::FireFileRequest(CStringA("http://h/"), onFile, onError, Get(), nullptr));
}

TEST_F(CurlManagerTest, FileRequestCallbackMayReleaseItsOwnHandle) {
    for (const char* path : {"/hello", "/status/404"}) {
        SCOPED_TRACE(path);
        tm::shared_ptr<tm::RequestHandleImpl<tm::FileRequest>> handle;
        std::string outcome;
        // The callbacks read their own captures after dropping the last handle.
        auto tag = std::make_shared<std::string>("after release");
        auto onFile = tm::MakeStaticFunction<void, tm::TWebFile>([&handle, &outcome, tag](tm::TWebFile) {
            // Drops the last handle in the middle of its own callback. The callback object has to
            // stay alive until the call returns, because the next statement still reads its
            // captures.
            handle.reset();
            outcome = "file " + *tag;
        });
        auto onError = tm::MakeStaticFunction<void, tm::ErrorReason>([&handle, &outcome, tag](tm::ErrorReason e) {
            handle.reset();
            outcome = std::to_string(e.code) + " " + *tag;
        });
        // From here on the string lives only in the captures of the two callbacks. Once onFile and
        // onError are cleared as well, the request holds the last copies, so freeing them too
        // early would make the text after the release unreadable.
        tag.reset();
        handle = tm::FireFileRequest(CStringA(Url(path).c_str()), onFile, onError, Get(), manager.get());
        onFile = nullptr;
        onError = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return !outcome.empty(); }));
        EXPECT_EQ(outcome, std::string(path) == "/hello" ? "file after release" : "404 after release");
        EXPECT_FALSE(handle);
    }
}

TEST_F(CurlManagerTest, QueuedChunksReachOnDataOnMainThreadBeforeFinished) {
    const std::thread::id mainThread = std::this_thread::get_id();
    // Without Accept-Encoding, so the test server sends the chunks as they are.
    tm::shared_ptr<tm::NetworkOptions> options = Get()->Clone();
    options->Remove(tm::OptAcceptEncoding);
    tm::shared_ptr<Probe> probe = Start("/chunks", options, 1);
    // OnData may add a request: the queue is not locked while it runs.
    tm::shared_ptr<Probe> fromOnData;
    probe->onData = [&] {
        // Started from the first chunk only, since later chunks find fromOnData set. If the queue
        // were locked during OnData, this call could not return.
        if (!fromOnData) fromOnData = Start("/echo", Get());
    };
    ASSERT_TRUE(PumpUntil([&] { return !probe->events.empty(); }));
    // The server holds the rest back until the gate opens, so exactly one chunk can have come by
    // now.
    EXPECT_EQ(probe->events, (std::vector<std::string>{"data:one,"}));
    EXPECT_EQ(probe->dataThread, mainThread);
    gate.OpenAll();
    ASSERT_TRUE(PumpUntil([&] { return probe->Done() && fromOnData && fromOnData->Done(); }));
    // The remaining two pieces may arrive as one chunk or two, so the least is one early chunk,
    // one later chunk and "finished". For the same reason the texts are joined before they are
    // compared.
    ASSERT_GE(probe->events.size(), 3u);
    EXPECT_EQ(probe->events.back(), "finished");
    std::string joined;
    for (size_t i = 0; i + 1 < probe->events.size(); ++i) {
        ASSERT_EQ(probe->events[i].rfind("data:", 0), 0u);
        // Cuts off the five characters of "data:" that the probe put in front.
        joined += probe->events[i].substr(5);
    }
    EXPECT_EQ(joined, "one,two,three");
    EXPECT_EQ(probe->Body(), "one,two,three");
    EXPECT_EQ(fromOnData->events, (std::vector<std::string>{"finished"}));
}

TEST_F(CurlManagerTest, CancelInsideOnDataDropsTheRestOfTheChunksAndTheCompletion) {
    tm::shared_ptr<tm::NetworkOptions> options = Get()->Clone();
    options->Remove(tm::OptAcceptEncoding);
    tm::shared_ptr<Probe> probe = Start("/chunks", options, 1);
    probe->onData = [&] { probe->Cancel(); };
    // The first chunk is queued on its own; the rest and the record follow it.
    ASSERT_TRUE(WaitUntil([&] { return session->GetCounts().chunks == 1; }));
    gate.OpenAll();
    // Not pumped so far: the first chunk, the rest and the completion are all queued when
    // FireRequests runs for the first time, so the cancel has something to drop.
    ASSERT_TRUE(WaitUntil([&] { return session->GetCounts().finished == 1; }));

    session->FireRequests();
    EXPECT_EQ(probe->events, (std::vector<std::string>{"data:one,"}));
    const tm::CurlMultiSession::Counts c = session->GetCounts();
    // The cancel empties the request's share of the chunk, completion and removal queues within
    // the same round, so nothing is left for the next one.
    EXPECT_EQ(c.chunks + c.finished + c.removed, 0u);
    session->FireRequests();
    EXPECT_EQ(probe->events, (std::vector<std::string>{"data:one,"}));
}

// Atomic because the test moves the clock while the transfer thread may read it. It is not set
// back between tests; they rely on differences alone.
std::atomic<uint32_t> g_FakeTick{1000};
uint32_t FakeTick() { return g_FakeTick.load(); }

TEST_F(CurlManagerTest, DeliveriesPast100MsWaitForTheNextTickInOrder) {
    tm::SetTickSource(&FakeTick);
    // Each completion moves the clock on by its cost.
    const uint32_t costs[] = {150, 50, 60, 0};
    std::vector<int> delivered;
    std::vector<tm::shared_ptr<Probe>> probes;
    for (int i = 0; i < 4; ++i) {
        probes.push_back(Start("/echo?n=" + std::to_string(i), Get()));
        probes.back()->onDone = [&delivered, &costs, i] {
            delivered.push_back(i);
            g_FakeTick += costs[i];
        };
        // Waits for each answer before starting the next, so that the completions are queued in
        // the order 0 to 3.
        ASSERT_TRUE(WaitUntil([&] { return session->GetCounts().finished == size_t(i) + 1; }));
    }

    LogCapture log;
    session->FireRequests();
    EXPECT_EQ(delivered, (std::vector<int>{0}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "W: CurlMultiSession::FireRequests: request (type class tm::NetworkRequest) took "
                               "150ms to process"}));
    log.Clear();
    session->FireRequests();
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: CurlMultiSession::FireRequests: processing 2 requests took "
                                                     "110ms, longest request type was class tm::NetworkRequest"}));
    log.Clear();
    session->FireRequests();
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(log.Lines().empty());
}

// Pings to a server that holds its one ping slot (dead: it never answers;
// slow: it drips) wait 64 at most and 60 s at most: the rest fail unsent with
// -28, one warning a burst, no line a ping; the ping on its way goes on. A
// burst ends once none waits, and the next drop says so again. A healthy
// server's tracking event of 50 pings waits whole.
TEST_F(CurlManagerTest, PingsToADeadOrSlowServerWaitBoundedAndTheRestAreDroppedWithOneLine) {
    tm::SetTickSource(&FakeTick);
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());
    const auto dropped = [](const tm::shared_ptr<Probe>& p) { return p->Done() && p->error.code == -28; };
    for (const char* path : {"/hold?n=first", "/drip?every=100"}) {
        SCOPED_TRACE(path);
        tm::shared_ptr<Probe> first = Start(path, Of(tm::RequestKind::Ping));
        // The first ping must have its slot before the others are added, or one of them could take
        // the place.
        ASSERT_TRUE(Settle());
        ASSERT_EQ(session->GetCounts().transfers, 1u);
        LogCapture log;
        std::vector<tm::shared_ptr<Probe>> pings;
        // With a limit of 64 this adds 70, numbered 0 to 69. The first 64 wait, and numbers 64 to
        // 69 are refused, so the last error names n=69.
        for (int i = 0; i < tm::kMaxWaitingPingsPerServer + 6; ++i)
            pings.push_back(Start("/echo?n=" + std::to_string(i), Of(tm::RequestKind::Ping)));
        ASSERT_TRUE(PumpUntil([&] { return std::all_of(pings.end() - 6, pings.end(), dropped); }));
        // The newest are dropped and not the oldest: those that already wait keep their place.
        EXPECT_FALSE(std::any_of(pings.begin(), pings.end() - 6, [](auto& p) { return p->Done(); }));
        EXPECT_EQ(Str(pings.back()->error.error), "Ping dropped unsent: 64 wait already, url=" + Url("/echo?n=69"));
        const std::vector<std::string> burst = {"W: CurlMultiSession: pings to " + origin +
                                                " are dropped unsent: 64 wait already; the server is slow or "
                                                "unreachable (no further line while its pings wait)"};
        EXPECT_EQ(log.Lines(), burst);

        // A minute later the waiting ones go too, within the same burst.
        g_FakeTick += tm::kMaxPingWaitMs;
        ASSERT_TRUE(PumpUntil([&] { return std::all_of(pings.begin(), pings.end(), dropped); }));
        EXPECT_EQ(Str(pings.front()->error.error),
                  "Ping dropped unsent: one waited 60 s for a slot, url=" + Url("/echo?n=0"));
        EXPECT_EQ(log.Lines(), burst);
        EXPECT_FALSE(first->Done());
        EXPECT_EQ(session->GetCounts().transfers, 1u);

        // None waits: the burst is over; the next drop is a new one.
        tm::shared_ptr<Probe> late = Start("/echo?n=late", Of(tm::RequestKind::Ping));
        // Makes sure the ping is queued at the old tick. If the clock moved first, the ping would
        // not have waited long enough to be dropped.
        ASSERT_TRUE(Settle());
        g_FakeTick += tm::kMaxPingWaitMs;
        ASSERT_TRUE(PumpUntil([&] { return dropped(late); }));
        EXPECT_EQ(log.Lines().size(), 2u);
        EXPECT_EQ(log.Lines().back(), "W: CurlMultiSession: pings to " + origin +
                                          " are dropped unsent: one waited 60 s for a slot; the server is slow or "
                                          "unreachable (no further line while its pings wait)");
        // Gives the server's ping slot back. Otherwise the first ping of the next round would have
        // to wait behind this one.
        first->Cancel();
        gate.OpenAll();
    }

    LogCapture log;
    std::vector<tm::shared_ptr<Probe>> healthy;
    // Fifty stays below the limit of 64, so none is dropped even if all but one have to wait at
    // the same moment.
    for (int i = 0; i < 50; ++i) healthy.push_back(Start("/hello?n=" + std::to_string(i), Of(tm::RequestKind::Ping)));
    ASSERT_TRUE(PumpUntil([&] { return AllDone(healthy); }));
    for (auto& p : healthy) EXPECT_EQ(p->events, (std::vector<std::string>{"finished"}));
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
}

TEST_F(CurlManagerTest, RunAsyncCompletesThroughTheDispatchQueue) {
    const std::thread::id mainThread = std::this_thread::get_id();
    tm::shared_ptr<tm::DispatchQueue> queue = tm::DispatchQueue::GetCurrent();
    std::atomic<bool> jobRan{false};
    std::thread::id jobThread;
    std::thread::id completionThread;
    int completions = 0;
    int failedCompletions = 0;

    LogCapture log;
    manager->RunAsync(tm::MakeStaticFunctor([] { throw std::runtime_error("boom"); }),
                      tm::MakeStaticFunctor([&] { ++failedCompletions; }));
    manager->RunAsync(tm::MakeStaticFunctor([&] {
                          // Written before the atomic flag is set and read only after the flag was
                          // seen, so the plain variable needs no lock of its own.
                          jobThread = std::this_thread::get_id();
                          jobRan = true;
                      }),
                      tm::MakeStaticFunctor([&] {
                          completionThread = std::this_thread::get_id();
                          ++completions;
                      }));
    // Jobs count from the call on, whether or not a worker has picked them up.
    EXPECT_EQ(manager->GetAsyncJobCount(), 2);
    ASSERT_TRUE(WaitUntil([&] { return jobRan.load(); }));
    // The job has run, but its completion waits for this thread to process the queue, so the count
    // cannot have moved yet.
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(manager->GetAsyncJobCount(), 2);  // both wait for their completions
    ASSERT_TRUE(WaitUntil([&] {
        queue->Process();
        return completions > 0;
    }));
    EXPECT_EQ(manager->GetAsyncJobCount(), 0);  // the failed job's ended too
    EXPECT_EQ(completions, 1);
    // A job that throws is logged and its completion is left out. It still stops counting as a
    // job, or the count above would stay at 1.
    EXPECT_EQ(failedCompletions, 0);
    EXPECT_NE(jobThread, mainThread);
    EXPECT_EQ(completionThread, mainThread);
    EXPECT_TRUE(log.Contains("E: CurlManager::RunAsync: boom"));
}

// The jar is the back end's: its requests send and keep cookies through it;
// pictures, texts and requests of no kind do neither, even with the default
// set's cookie options, however many cookies their servers send.
TEST_F(CurlManagerTest, OnlyTheBackEndUsesTheCookieJar) {
    ScratchFolder folder;
    tm::shared_ptr<tm::Cookie> cookie(new tm::Cookie(folder.Filter(), "cookie.txt"));
    manager->SetSettings(cookie);
    EXPECT_EQ(manager->GetSettings(), cookie);
    const tm::shared_ptr<tm::NetworkOptions> backEnd = manager->GetDefaultOptions(tm::RequestKind::BackEnd);
    // The kind alone is not enough: a request needs these options as well, as the request named
    // "without" shows further down.
    ASSERT_TRUE(backEnd->IsPresent(tm::OptCookieRead) && backEnd->IsPresent(tm::OptCookieWrite));
    tm::shared_ptr<Probe> setter = Start("/setcookie", backEnd);
    ASSERT_TRUE(PumpUntil([&] { return setter->Done(); }));

    // 20 answers of 50 cookies of 4000 bytes each.
    std::vector<tm::shared_ptr<Probe>> others;
    for (const tm::RequestKind kind : {tm::RequestKind::Picture, tm::RequestKind::Text, tm::RequestKind::Other})
        for (int i = 0; i < 6; ++i)
            others.push_back(Start("/cookies?count=50&size=4000&n=other", manager->GetDefaultOptions(kind)));
    others.push_back(Start("/cookies?count=50&size=4000&n=other"));  // the manager's default set
    others.push_back(Start("/cookies?count=50&size=4000&n=other", Get()));
    ASSERT_TRUE(PumpUntil([&] { return AllDone(others); }));
    tm::shared_ptr<Probe> reader = Start("/cookie?n=reader", backEnd);
    tm::shared_ptr<Probe> without = Start("/echo?n=without", Of(tm::RequestKind::BackEnd));  // no cookie options
    ASSERT_TRUE(PumpUntil([&] { return reader->Done() && without->Done(); }));

    for (const SeenRequest& s : SeenCopy()) {
        SCOPED_TRACE(s.target);
        // The one request that sends the cookie is the back end's with cookie options, made after
        // the cookie was set. "without" is of the same kind but lacks the options and sends
        // nothing.
        EXPECT_EQ(s.cookie, s.tag == "reader" ? "sid=abc" : "");
    }
    // Transfers write the jar as they are cleaned up; after the manager has gone all are.
    manager.reset();
    const std::string jar = folder.Read("cookie.txt");
    EXPECT_NE(jar.find("sid\tabc"), std::string::npos) << jar;
    EXPECT_EQ(jar.find("c0\t"), std::string::npos);
}

// The jar holds 64 KiB: cookies of the back end's that take it past that are
// dropped, and a jar file past it is set aside unread. (Transfers write the
// jar as they are cleaned up, just after their completion.)
TEST_F(CurlManagerTest, TheCookieJarStaysWithinItsCap) {
    ScratchFolder folder;
    const tm::shared_ptr<tm::Cookie> cookie(new tm::Cookie(folder.Filter(), "cookie.txt"));
    manager->SetSettings(cookie);
    const auto fetch = [&](const std::string& path) {
        tm::shared_ptr<Probe> probe = Start(path, manager->GetDefaultOptions(tm::RequestKind::BackEnd));
        // EXPECT and not ASSERT, since a lambda that is used as a plain call goes on to its end
        // and leaves the verdict to the test.
        EXPECT_TRUE(PumpUntil([&] { return probe->Done(); }));
    };
    const auto jarHolds = [&](const char* name) { return folder.Read("cookie.txt").find(name) != std::string::npos; };
    LogCapture log;
    fetch("/cookies?count=10&size=4000");  // 40 KB: kept
    // The completion can come before the jar is written, so the file is polled until the last of
    // the ten cookies is in it.
    ASSERT_TRUE(WaitUntil([&] { return jarHolds("c9\t"); }));
    fetch("/cookies?count=20&size=4000");  // ten more: past the cap, all dropped
    ASSERT_TRUE(WaitUntil([&] { return !jarHolds("c0\t"); }));
    EXPECT_LE(folder.Read("cookie.txt").size(), 65536u);
    // The second answer renews c0 to c9 and adds ten more, about 80000 bytes of values in all
    // against 65536. The whole set is dropped, the earlier ten included, hence 20. The first
    // answer's 40000 bytes must not have caused a warning.
    EXPECT_TRUE(log.ContainsText("W: CurlMultiSession: 20 cookies of ")) << log.Text();
    EXPECT_TRUE(log.ContainsText(" bytes passed the cookie jar's 65536: all dropped")) << log.Text();
    EXPECT_FALSE(log.ContainsText("W: CurlMultiSession: 10 cookies of "));

    // Past the cap on disk (written while no manager runs): set aside, its cookie not sent.
    manager.reset();
    manager = tm::shared_ptr<tm::CurlManager>(new tm::CurlManager());
    manager->SetSettings(cookie);
    // A well-formed cookie line for this host, followed by 70000 characters of comment that push
    // the file past 65536. If the jar were read after all, the cookie would be sent and the next
    // check would fail.
    const std::string big = "127.0.0.1\tFALSE\t/\tFALSE\t0\tbig\t1\n" + std::string(70000, '#') + "\n";
    std::ofstream(folder.Path("cookie.txt"), std::ios::binary | std::ios::trunc) << big;
    fetch("/cookie");
    EXPECT_EQ(SeenCopy().back().cookie, "");
    // Set aside means moved as it was: the .bad file holds the same bytes as the one written
    // above.
    EXPECT_EQ(folder.Read("cookie.txt.bad"), big);
    EXPECT_TRUE(log.Contains("W: CurlMultiSession: the cookie jar " + folder.Path("cookie.txt") + " holds " +
                             std::to_string(big.size()) + " bytes, past its 65536: set aside unread as " +
                             folder.Path("cookie.txt.bad")))
        << log.Text();
}

TEST_F(CurlManagerTest, RedirectsFollowedAndFirstHeaderWins) {
    tm::shared_ptr<Probe> probe = Start("/redirect", Get());
    ASSERT_TRUE(PumpUntil([&] { return probe->Done(); }));
    EXPECT_EQ(probe->events, (std::vector<std::string>{"finished"}));
    EXPECT_EQ(probe->GetResponseCode(), 200);
    EXPECT_EQ(probe->Body(), "final");
    // The header lines of every answer on the way are kept in order, so a header that both answers
    // carry is found in the redirect first. The body, by contrast, is the final answer's alone.
    EXPECT_EQ(Str(probe->GetHeader("X-First")), "a");
    EXPECT_EQ(Str(probe->GetHeaderLines().front()), "HTTP/1.1 302 Found\r\n");

    // A request may be added again after its completion: the body starts afresh.
    probe->SetOptions(Get());
    manager->AddRequest(probe);
    // The old body is emptied by AddRequest itself, before any answer arrives. The probe's events
    // are not cleared, which is why the wait below is for a second "finished".
    EXPECT_EQ(probe->GetBody()->GetSize(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return probe->Finishes() == 2; }));
    EXPECT_EQ(probe->Body(), "final");
}

TEST_F(CurlManagerTest, RedirectLoopEndsInsteadOfRunningOn) {
    tm::shared_ptr<Probe> probe = Start("/loop");  // the default set: follows, no time-out
    ASSERT_TRUE(PumpUntil([&] { return probe->Done(); }));
    EXPECT_EQ(probe->events, (std::vector<std::string>{"error"}));
    // 47 is libcurl's CURLE_TOO_MANY_REDIRECTS, negated. Without a bound on redirects and with no
    // time-out in the default set, the request would not end.
    EXPECT_EQ(probe->error.code, -47);
    EXPECT_EQ(Str(probe->error.error), "Curl error");
    EXPECT_EQ(probe->GetResponseCode(), 302);
    // The first answer and 30 redirects.
    const auto& lines = probe->GetHeaderLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const CStringA& l) { return Str(l).rfind("HTTP/", 0) == 0; }),
              31);
}

TEST_F(CurlManagerTest, VerificationOffIsWarnedOncePerStart) {
    // Its own options object, so that switching the check off does not reach the fixture's shared
    // sets.
    tm::HttpOptions unchecked;
    unchecked.SetVerifyTls(false);
    LogCapture log;
    tm::shared_ptr<Probe> a = Start("/echo", unchecked.GetOptionsForGet());
    tm::shared_ptr<Probe> b = Start("/echo", unchecked.GetOptionsForGet());
    ASSERT_TRUE(PumpUntil([&] { return a->Done() && b->Done(); }));
    EXPECT_EQ(log.Count("W: CurlMultiSession: TLS certificate and host name verification is switched off"), 1u);
}

TEST_F(CurlManagerTest, ErrorListenerAndTlsCodes) {
    std::vector<int> heard;
    // Adds 1000 if the description carries its request, so one number proves two things: -60 +
    // 1000 = 940 means that the right code came together with the request.
    manager->errorListener = tm::MakeStaticFunction<void, tm::NetworkErrorDescription>(
        [&](tm::NetworkErrorDescription d) { heard.push_back(d.error.code + (d.request ? 1000 : 0)); });
    tm::shared_ptr<Probe> probe(new Probe(manager.get(), "http://h/", nullptr));
    manager->OnRequestError(probe, tm::ErrorReason{tm::CString(u"Curl error"), tm::CString(), -60});
    EXPECT_EQ(heard, (std::vector<int>{940}));

    for (int code : {-35, -58, -60}) EXPECT_TRUE(manager->IsSslError(code)) << code;
    // Just the negated curl codes count. 35 is refused though -35 is a TLS error, since a positive
    // code is an HTTP status.
    for (int code : {0, 35, -34, -51, -59, -61, 404}) EXPECT_FALSE(manager->IsSslError(code)) << code;
}

TEST_F(CurlManagerTest, DestructionStopsTheThreadAndDropsQueuedTasks) {
    bool completed = false;
    std::atomic<bool> jobRan{false};
    manager->RunAsync(tm::MakeStaticFunctor([&] { jobRan = true; }), tm::MakeStaticFunctor([&] { completed = true; }));
    // The job has to be over first, so that what the destruction meets is its completion and not a
    // job that has yet to start.
    ASSERT_TRUE(WaitUntil([&] { return jobRan.load(); }));
    tm::shared_ptr<Probe> held = Start("/hold?n=1", Get());
    ASSERT_TRUE(gate.WaitArrivals(1));

    LogCapture log;
    manager.reset();
    const std::vector<std::string> lines = log.Lines();
    const std::vector<std::string> expected = {"I: CurlManager updater stop", "I: ~CurlMultiSession",
                                               "I: Sessions: << 1", "I: ~CurlManager"};
    auto at = lines.begin();
    for (const std::string& line : expected) {
        // Looks for each line from where the one before was found, so the four must come in this
        // order but others may stand between them.
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end()) << line;
    }
    // The queue outlives the manager. Processing it now would run a completion left behind, which
    // would reach into objects that may be gone.
    tm::DispatchQueue::GetCurrent()->Process();
    EXPECT_FALSE(completed);
    EXPECT_TRUE(held->events.empty());
}

// In a child process that, as an unprivileged user, may start no further
// thread until the limit is lifted again. Exits 0 when RunAsync failed loudly
// and ran jobs once threads could be started again.
[[noreturn]] void RunAsyncWhileNoThreadCanStart() {
    // The limit on processes does not bind root, so the child first becomes an unprivileged user.
    // Exit code 2 means that the set-up failed and 3 that RunAsync misbehaved, so a failing run
    // tells which it was.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(2);
    // Made before threads are forbidden, because the manager needs its own transfer thread; only
    // the worker for RunAsync is to fail.
    tm::shared_ptr<tm::CurlManager> manager(new tm::CurlManager());
    // The hard limit stays as it was. An unprivileged process may raise its soft limit up to the
    // hard one but not the hard one itself, so this is what makes the setrlimit below possible.
    if (!ForbidNewThreads(limit.rlim_max)) ::_exit(2);
    bool threw = false;
    try {
        manager->RunAsync(tm::MakeStaticFunctor([] {}), tm::Functor());
    } catch (const std::system_error& e) {
        // This is the error that std::thread reports when the system refuses another thread. A
        // different code would mean that the call failed for some other reason.
        threw = e.code() == std::errc::resource_unavailable_try_again;
    }
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(2);
    std::atomic<bool> ran{false};
    // The failed attempt must not leave the manager believing that it has a worker, or this job
    // would be queued and never run.
    manager->RunAsync(tm::MakeStaticFunctor([&ran] { ran = true; }), tm::Functor());
    // Bounds the wait, so that a job that never runs ends the child with code 3 instead of hanging
    // it.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!ran && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ::_exit(threw && ran ? 0 : 3);
}

TEST(CurlManagerDeathTest, RunAsyncRetriesAWorkerThatCouldNotStart) {
    if (!CanForbidNewThreads()) GTEST_SKIP() << "this environment cannot forbid new threads";
    // This style starts the test program anew for the child instead of going on from a bare fork,
    // which matters when other threads may be running in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAsyncWhileNoThreadCanStart(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirel
