// Downloads into a temporary folder against the loopback server. The test
// thread plays the main thread: it delivers, runs its dispatch queue and ticks
// the timers.

#include "Core/CyclicTimer.h"
#include "Core/DispatchQueue.h"
#include "Core/Exception.h"
#include "FIO/VFS.h"
#include "Periphery/Download.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TransferLimits.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/VirtualTime.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

using tm::CStringA;
using tm::shared_ptr;

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// 5000 bytes that differ from one position to the next, so a misplaced range shows.
std::string Resource() {
    std::string bytes(5000, '\0');
    // 7 has no common factor with 26, so each run of 26 bytes holds every letter once, and i / 26
    // moves the next run on by one: position 0 is 'a', position 26 is 'b'. Data misplaced by 1000
    // bytes differs at every position.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

// Carries no data; a test tells it apart by its pointer alone.
struct Token : tm::Referenced {};

// Opens files without emptying them, as a store that keeps content would: the
// only way a fresh download meets a non-empty file.
class KeepingFilter : public tm::Win32Filter {
public:
    using Win32Filter::Win32Filter;
    using Win32Filter::OpenFile;
    shared_ptr<tm::File> OpenFile(const OpenParams& params) override {
        OpenParams kept = params;
        // Only the mode that empties a file is changed. OpenAlways still creates a missing file,
        // so the rest of the download behaves as usual.
        if (kept.mode == CreateAlways) kept.mode = OpenAlways;
        return Win32Filter::OpenFile(kept);
    }
};

// Holds the server, the scratch folder and the manager for one test, and records what the
// callbacks deliver. Tests start a transfer with Fire or FireResumable, run Pump until Done, then
// compare the records, the file on disk and the ranges the server saw.
class DownloadTest : public ::testing::Test {
protected:
    DownloadTest() {
        server.PutFile("pkg.bin", resource);
        manager = shared_ptr<tm::CurlManager>(new tm::CurlManager());
    }
    // The order matters. Opening the gate lets go of answers the server still holds, then the
    // manager goes, and the queue is cleared last because tasks left in it could call recorders
    // that point into this fixture.
    ~DownloadTest() override {
        server.GetGate().OpenAll();
        manager.reset();
        tm::DispatchQueue::GetCurrent()->Clear();
    }

    // Callbacks that record into `files`, `errors` and `progress`; main thread.
    tm::Function<void, CStringA> OnFile() {
        return tm::MakeStaticFunction<void, CStringA>([this](CStringA path) { files.push_back(Str(path)); });
    }
    tm::Function<void, tm::ErrorReason> OnError() {
        return tm::MakeStaticFunction<void, tm::ErrorReason>([this](tm::ErrorReason e) { errors.push_back(e); });
    }
    tm::Function<void, tm::DownloadProgress> OnProgress() {
        return tm::MakeStaticFunction<void, tm::DownloadProgress>([this](tm::DownloadProgress p) {
            progress.push_back(p);
            progressThreads.push_back(std::this_thread::get_id());
            // Runs after the report is stored, so a hook can read it from progress.back().
            if (progressHook) progressHook();
        });
    }
    // Either outcome counts, and the records are not emptied by themselves: a test that starts a
    // second transfer clears them first, or Pump would return at once on the old result.
    bool Done() const { return !files.empty() || !errors.empty(); }

    // The caller must keep the returned handle until the transfer is done, because releasing it
    // cancels the request. An expectedSize of 0 means the size is not known.
    shared_ptr<tm::RequestHandleImpl<tm::DownloadRequest>> Fire(const std::string& route, bool resume, int expectedSize,
                                                                const shared_ptr<tm::FSFilter>& target = nullptr) {
        return tm::FireDownloadRequest(manager.get(), timers, CStringA(server.Url(route).c_str()), "pkg.bin",
                                       target ? target : node, OnFile(), OnError(), OnProgress(),
                                       options.GetOptionsForGet(), resume, expectedSize);
    }
    shared_ptr<tm::RequestHandleImpl<tm::ContentLengthRequest>> FireResumable(const std::string& route) {
        return tm::FireResumableDownload(manager.get(), timers, CStringA(server.Url(route).c_str()), "pkg.bin", node,
                                         OnFile(), OnError(), OnProgress(), options.GetOptionsForGet());
    }
    // Reads `timers` at the time of the call, so a test that has put virtual timers there gets
    // those ticked.
    bool Pump(const std::function<bool()>& done) { return PumpUntil(*manager, done, timers.get()); }
    // One entry for each request in the order of arrival, with an empty string for a request
    // without a range. An empty list therefore means that nothing reached the server.
    std::vector<std::string> SeenRanges() {
        std::vector<std::string> ranges;
        for (const SeenRequest& s : server.Seen()) ranges.push_back(s.range);
        return ranges;
    }

    // Initialised before the constructor body runs, which hands it to the server.
    const std::string resource = Resource();
    LoopbackServer server;
    ScratchFolder folder;
    // Made from `folder`, so it has to be declared after it.
    shared_ptr<tm::FSFilter> node = folder.Filter();
    tm::HttpOptions options;
    shared_ptr<tm::CyclicTimerManager> timers{new tm::CyclicTimerManager()};
    shared_ptr<tm::CurlManager> manager;

    std::vector<std::string> files;
    std::vector<tm::ErrorReason> errors;
    std::vector<tm::DownloadProgress> progress;
    std::vector<std::thread::id> progressThreads;
    std::function<void()> progressHook;  // runs after each progress callback
};

TEST_F(DownloadTest, PartialFileResumesFromItsEndWithProgressOnTheMainThread) {
    folder.Write("pkg.bin", resource.substr(0, 1000));
    const shared_ptr<tm::NetworkOptions> callers = options.GetOptionsForGet();
    auto handle = Fire("/files/pkg.bin", true, 5000);
    ASSERT_TRUE(handle);
    const tm::DownloadRequest& request = *handle->GetRequest();
    // The offset is the size of the file found on disk, not anything the caller passed.
    EXPECT_EQ(request.GetResumeOffset(), 1000);
    ASSERT_TRUE(request.GetOptions()->FindLong(tm::OptResumeFrom));
    EXPECT_EQ(*request.GetOptions()->FindLong(tm::OptResumeFrom), 1000);
    // A limit on the whole duration would end a large download however well it ran; the stall rule
    // watches the bytes instead.
    EXPECT_FALSE(request.GetOptions()->FindLong(tm::OptTotalTimeout));
    // The caller's shared set is left as it was.
    EXPECT_TRUE(callers->FindLong(tm::OptTotalTimeout));
    EXPECT_FALSE(callers->FindLong(tm::OptResumeFrom));

    ASSERT_TRUE(Pump([&] { return Done(); }));
    // A progress task may still be queued when the file callback has run, so the queue gets one
    // more pass before the reports are checked.
    tm::DispatchQueue::GetCurrent()->Process();
    EXPECT_EQ(files, (std::vector<std::string>{"pkg.bin"}));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(folder.Read("pkg.bin"), resource);
    EXPECT_EQ(SeenRanges(), (std::vector<std::string>{"bytes=1000-"}));

    ASSERT_FALSE(progress.empty());
    // Reports count the bytes already on disk: they start from 1000 and run to 5000, although the
    // server sends only 4000. Two reports may carry the same count, hence GE below.
    int32_t last = 1000;
    for (const tm::DownloadProgress& p : progress) {
        EXPECT_EQ(p.total, 5000);
        EXPECT_GE(p.received, last);
        EXPECT_DOUBLE_EQ(p.fraction, p.received / 5000.0);
        EXPECT_EQ(p.reserved, 0.0);
        last = p.received;
    }
    EXPECT_EQ(progress.back().received, 5000);
    // The ids were taken inside the callback, so they show where it ran and not where libcurl made
    // the report.
    for (const std::thread::id& id : progressThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

// Under a receive cap libcurl reports progress far more often than frames
// pass: a download keeps one task per pass of the queue, which delivers the
// latest report; the end of the transfer delivers a report still held back.
TEST_F(DownloadTest, ProgressReachesTheQueueOncePerPassWithTheLatestReport) {
    // This request is never added to the manager, so no transfer runs. The test calls OnProgress
    // and Finished itself, which fixes the order of reports and queue passes.
    const shared_ptr<tm::DownloadRequest> request(new tm::DownloadRequest(
        manager.get(), timers, CStringA(server.Url("/files/pkg.bin").c_str()), "pkg.bin", node, OnFile(), OnError(),
        OnProgress(), options.GetOptionsForGet(), false, tm::kDownloadStallTimeoutMs, 0));
    const shared_ptr<tm::DispatchQueue> queue = tm::DispatchQueue::GetCurrent();
    std::vector<int32_t> received;
    auto delivered = [&] {
        received.clear();
        for (const tm::DownloadProgress& p : progress) received.push_back(p.received);
        return received;
    };
    // Reports on the transfer thread's behalf, as often as libcurl makes them.
    auto report = [&](int downloaded) { EXPECT_EQ(request->OnProgress(5000, downloaded, 0, 0), 0); };

    // Three reports before one pass share a single task, which reads the latest value when it
    // runs: 30 is delivered, 10 and 20 are not.
    for (int downloaded : {10, 20, 30}) report(downloaded);
    queue->Process();
    EXPECT_EQ(delivered(), (std::vector<int32_t>{30}));

    // A report made while the queue runs waits for the next report after the
    // pass; the latest one wins.
    progressHook = [&] {
        // Both reports are made inside the callback, while the queue is running. 40 is stored
        // without a new task, and 45 later replaces it; 60 is stored in the same way during the
        // pass that delivers 45.
        const int32_t last = progress.back().received;
        if (last == 35) report(40);
        if (last == 45) report(60);
    };
    report(35);
    queue->Process();
    EXPECT_EQ(delivered(), (std::vector<int32_t>{30, 35}));
    // Nothing was queued for 40, so another pass alone does not bring it out.
    queue->Process();
    EXPECT_EQ(delivered(), (std::vector<int32_t>{30, 35}));
    report(45);
    queue->Process();
    EXPECT_EQ(delivered(), (std::vector<int32_t>{30, 35, 45}));

    // A report still held back when the transfer ends is delivered then.
    progressHook = nullptr;
    // 60 has been held since the last pass and no further report will come to push it out, so the
    // end of the transfer has to.
    request->Finished();
    queue->Process();
    EXPECT_EQ(delivered(), (std::vector<int32_t>{30, 35, 45, 60}));
    EXPECT_EQ(files, (std::vector<std::string>{"pkg.bin"}));
    queue->Process();
    // The four are 30, 35, 45 and 60; a held report is delivered once and not again by a later
    // pass.
    EXPECT_EQ(progress.size(), 4u);
}

TEST_F(DownloadTest, FileOfTheExpectedSizeFinishesThroughAOneMillisecondTimerWithoutTransfer) {
    VirtualTime time;
    // Has to come before Fire, which passes on whatever manager is set at that moment.
    timers = time.timers;
    for (const bool keepHandle : {true, false}) {
        SCOPED_TRACE(keepHandle);
        files.clear();
        folder.Write("pkg.bin", resource);
        auto handle = Fire("/files/pkg.bin", true, 5000);
        ASSERT_TRUE(handle);
        // 5000 bytes on disk match the expected 5000, so there is nothing to ask the server for.
        EXPECT_TRUE(handle->GetRequest()->IsComplete());
        // A tick without moving the clock: the timer is due after 1 ms, so the callback does not
        // run yet and the caller has its handle before the result arrives.
        time.Tick();
        EXPECT_TRUE(files.empty());
        if (!keepHandle) handle.reset();  // cancelled: the timer goes without a call
        time.Advance(1);
        // With the handle released the list stays empty, which shows that the timer does not
        // outlive its request's cancellation as a callback.
        EXPECT_EQ(files, keepHandle ? std::vector<std::string>{"pkg.bin"} : std::vector<std::string>{});
        EXPECT_TRUE(errors.empty());
    }
    EXPECT_TRUE(server.Seen().empty());
    EXPECT_EQ(folder.Read("pkg.bin"), resource);
}

TEST_F(DownloadTest, UnknownSizeDownloadsInsteadOfCompletingAnEmptyFile) {
    // Without an expected size (0), and with a probe whose answer names no total.
    auto direct = Fire("/files/pkg.bin", false, 0);
    ASSERT_TRUE(direct);
    // A new file has 0 bytes and an unknown size is also 0; taking the two as a match would report
    // an empty file as finished.
    EXPECT_FALSE(direct->GetRequest()->IsComplete());
    ASSERT_TRUE(Pump([&] { return Done(); }));
    EXPECT_EQ(files, (std::vector<std::string>{"pkg.bin"}));
    EXPECT_EQ(folder.Read("pkg.bin"), resource);

    files.clear();
    // The same trap on the resumable path: an empty file on disk and a probe that yields 0.
    folder.Write("pkg.bin", "");
    auto resumable = FireResumable("/files/pkg.bin?whole=1");
    ASSERT_TRUE(Pump([&] { return Done(); }));
    EXPECT_EQ(files, (std::vector<std::string>{"pkg.bin"}));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(folder.Read("pkg.bin"), resource);
    // The direct download, the probe, then the real download, which starts at 0 and so sends no
    // range.
    EXPECT_EQ(SeenRanges(), (std::vector<std::string>{"", "bytes=0-1", ""}));
}

TEST_F(DownloadTest, FilesThatCannotBeUsedFailAtOnce) {
    folder.Write("pkg.bin", "left over");
    // The 9 bytes left over survive the open through this filter. A download that is not a resume
    // insists on an empty file and throws instead of mixing old and new content.
    shared_ptr<tm::FSFilter> keeping(new KeepingFilter(tm::TDesC8((folder.Root() + "/").c_str())));
    try {
        Fire("/files/pkg.bin", false, 0, keeping);
        ADD_FAILURE() << "no exception";
    } catch (const tm::Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: !actualSize || continueDownload");
    }

    LogCapture log;
    // A file that cannot be opened gives a null handle and calls the error callback before
    // returning, with code 0 and empty texts; no pump is needed, and the log line carries the
    // cause.
    auto missing = tm::FireDownloadRequest(manager.get(), timers, CStringA(server.Url("/files/pkg.bin").c_str()),
                                           "no-such-folder/pkg.bin", node, OnFile(), OnError(), OnProgress(),
                                           options.GetOptionsForGet(), true, 0);
    EXPECT_FALSE(missing);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 0);
    EXPECT_TRUE(errors[0].error.IsEmpty());
    EXPECT_TRUE(errors[0].errorMessage.IsEmpty());
    EXPECT_TRUE(log.Contains("E: FireDownloadRequest: cannot open the file no-such-folder/pkg.bin"));
    EXPECT_TRUE(files.empty());

    // Without a manager both functions return a null handle instead of using it.
    EXPECT_FALSE(tm::FireDownloadRequest(nullptr, timers, "http://h/", "pkg.bin", node, OnFile(), OnError(),
                                         OnProgress(), options.GetOptionsForGet(), true, 0));
    EXPECT_FALSE(tm::FireResumableDownload(nullptr, timers, "http://h/", "pkg.bin", node, OnFile(), OnError(),
                                           OnProgress(), options.GetOptionsForGet()));
    EXPECT_TRUE(server.Seen().empty());
}

// A link planted at the file's name is never written through, fresh or
// resumed, whether its target exists or not; a left-over file is replaced.
TEST_F(DownloadTest, ALinkAtTheFileNameIsNeverFollowed) {
    // A second folder, so that the link leads out of the one the downloads are meant to write in.
    ScratchFolder elsewhere;
    elsewhere.Write("victim", "mine");
    for (const bool resume : {false, true}) {
        for (const char* target : {"victim", "absent"}) {
            SCOPED_TRACE(std::string(target) + (resume ? " resumed" : " fresh"));
            errors.clear();
            // Removes the link itself and not its target; create_symlink fails if the name is
            // still taken.
            std::filesystem::remove(folder.Path("pkg.bin"));
            std::filesystem::create_symlink(elsewhere.Path(target), folder.Path("pkg.bin"));
            LogCapture log;
            EXPECT_FALSE(Fire("/files/pkg.bin", resume, 0));
            EXPECT_EQ(errors.size(), 1u);
            EXPECT_TRUE(log.Contains("E: DownloadRequest: refused pkg.bin: a link"));
        }
    }
    // Two ways to follow a link are ruled out: changing a file that exists, and creating the
    // target of a dangling link.
    EXPECT_EQ(elsewhere.Read("victim"), "mine");
    EXPECT_FALSE(elsewhere.Exists("absent"));
    EXPECT_TRUE(server.Seen().empty());

    // The last link goes first, so that what is left over here is a plain file.
    std::filesystem::remove(folder.Path("pkg.bin"));
    folder.Write("pkg.bin", "left over");
    errors.clear();
    auto handle = Fire("/files/pkg.bin", false, 0);
    ASSERT_TRUE(Pump([&] { return Done(); }));
    EXPECT_EQ(folder.Read("pkg.bin"), resource);
}

TEST_F(DownloadTest, ResumeErrorsDeleteThePartialFileOthersKeepIt) {
    // Real transfers: a missing file, a server that ignores the range, a connection cut short.
    const struct {
        const char* route;
        bool resume;
        int code;
    } transfers[] = {
        {"/files/missing.bin", true, 404},
        {"/files/pkg.bin?whole=1", true, -33},
        {"/files/pkg.bin?cut=2000", false, -18},
    };
    for (const auto& row : transfers) {
        SCOPED_TRACE(row.route);
        errors.clear();
        // Each row needs its own partial file, since a row may have deleted the one before. 1000
        // bytes against an expected 5000 also keep the request from counting as complete.
        folder.Write("pkg.bin", resource.substr(0, 1000));
        auto handle = Fire(row.route, row.resume, 5000);
        ASSERT_TRUE(Pump([&] { return Done(); }));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, row.code);
        // After a 404 the partial file is still as it was and can be resumed; the other two errors
        // remove it.
        EXPECT_EQ(folder.Exists("pkg.bin"), row.code == 404);
    }
    EXPECT_TRUE(files.empty());

    // The rule itself, code by code, on a request that is not sent: the resume
    // errors, a failed write and a body past its largest size spoil the file.
    for (const int code : {-18, -33, -36, -23, -63, -28, -42, 0, 404, 416}) {
        SCOPED_TRACE(code);
        errors.clear();
        folder.Write("pkg.bin", resource.substr(0, 1000));
        shared_ptr<tm::DownloadRequest> request(new tm::DownloadRequest(
            manager.get(), timers, "http://h/", "pkg.bin", node, OnFile(), OnError(), OnProgress(),
            options.GetOptionsForGet(), true, tm::kDownloadStallTimeoutMs, 5000));
        // Called directly in place of a transfer, so the outcome depends on the code alone and the
        // error callback has run on return.
        request->FinishedWithError(tm::ErrorReason{tm::CString(u"Curl error"), tm::CString(), code});
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, code);
        EXPECT_EQ(folder.Exists("pkg.bin"), code != -18 && code != -33 && code != -36 && code != -23 && code != -63);
    }
}

TEST_F(DownloadTest, StallPastTheTimeOutAbortsTheTransferAndSaysSo) {
    VirtualTime time;
    timers = time.timers;
    auto handle = Fire("/files/pkg.bin?hold=1000", false, 0);
    ASSERT_TRUE(handle);
    // Waits until the first 1000 bytes are reported, so the transfer is under way when the clock
    // jumps; the server then holds the rest back.
    ASSERT_TRUE(Pump([&] { return !progress.empty() && progress.back().received == 1000; }));
    EXPECT_EQ(progress.back().total, 5000);
    EXPECT_TRUE(errors.empty());
    // One millisecond past the window. The abort itself comes from a later progress call, which is
    // why the queue is pumped again afterwards.
    time.Advance(tm::kDownloadStallTimeoutMs + 1);
    ASSERT_TRUE(Pump([&] { return Done(); }));
    ASSERT_EQ(errors.size(), 1u);
    // libcurl ends a transfer stopped by its progress callback with an abort code; the request
    // reports the time-out instead, with the limits in the text.
    EXPECT_EQ(errors[0].code, -28);
    const std::string prefix = "Curl error CURLE_OPERATION_TIMEDOUT: low_speed_limit=1024 low_speed_time=60000 duration=";
    // Only the beginning is compared, because the duration that follows is measured.
    EXPECT_EQ(Str(CStringA::FromWide(errors[0].error)).compare(0, prefix.size(), prefix), 0);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(folder.Read("pkg.bin"), resource.substr(0, 1000));  // a stall keeps what arrived, to resume
}

// The stall rule counts bytes over each window of the stall time-out, with or
// without an announced total: a byte now and then does not keep a download alive.
TEST_F(DownloadTest, StallRuleWantsItsBytesInEveryWindow) {
    VirtualTime time;
    const struct {
        const char* name;
        // With a cap the rule asks for a quarter of it: 400 gives 100 bytes a second, or 6000 in
        // 60 s. The row with 6000 at the third report goes on, the one with 4000 stalls.
        long receiveCap;             // option 25; 0: none
        // Without a cap a window wants 1024 * 60 = 61440 bytes. The third report, index 2, is the
        // first past 60 s: 61440 bytes pass there and 61439 do not. The longer row meets a second
        // window with another 61440.
        std::vector<int> downloaded;  // one report every 30 s
        int stalledAt;               // index of the report that stalls, -1 for none
    } rows[] = {
        {"a byte a report", 0, {1000, 1001, 1002, 1003}, 2},
        {"1 KiB a second", 0, {0, 30720, 61440, 92160, 122880}, -1},
        {"just short of it", 0, {0, 30720, 61439}, 2},
        {"a slow cap is no stall", 400, {0, 3000, 6000, 9000}, -1},
        {"below a quarter of the cap", 400, {0, 2000, 4000}, 2},
    };
    for (const auto& row : rows) {
        for (const int total : {5000000, 0}) {  // announced, and not
            SCOPED_TRACE(std::string(row.name) + (total ? " with a total" : " without"));
            // The set is shared, so the cap goes into a clone and does not reach the other rows.
            shared_ptr<tm::NetworkOptions> capped = options.GetOptionsForGet()->Clone();
            if (row.receiveCap) capped->Set(tm::OptMaxRecvSpeed, row.receiveCap);
            // A new request for each run, so that no window or byte count is carried over.
            const shared_ptr<tm::DownloadRequest> request(
                new tm::DownloadRequest(manager.get(), timers, "http://h/", "pkg.bin", node, OnFile(), OnError(),
                                        OnProgress(), capped, false, tm::kDownloadStallTimeoutMs, 0));
            int stalledAt = -1;
            for (size_t i = 0; i < row.downloaded.size() && stalledAt < 0; ++i) {
                // Two steps make 60002 ms, just past the 60000 ms window. The first report comes
                // without a step and gives the count the window starts from.
                if (i > 0) time.Advance(30001);
                // A result other than 0 is how the request tells libcurl to abort, so it marks the
                // stall; the loop then ends.
                if (request->OnProgress(total, row.downloaded[i], 0, 0) != 0) stalledAt = int(i);
            }
            EXPECT_EQ(stalledAt, row.stalledAt);
        }
    }
}

TEST_F(DownloadTest, FileLargerThanItsLargestSizeFailsAndGoes) {
    shared_ptr<tm::NetworkOptions> capped = options.GetOptionsForGet()->Clone();
    // The limit is for the whole file, not for one transfer.
    capped->Set(tm::OptMaxBodySize, 4000L);
    const struct {
        const char* route;
        size_t partial;  // bytes on disk before; resumed when not 0
    } rows[] = {
        {"/files/pkg.bin", 0},           // 5000 announced: refused at once
        {"/files/pkg.bin?whole=1", 0},   // no length: ended as the 4001st byte arrives
        {"/files/pkg.bin", 1000},        // the rest, 4000, is more than 3000 may be
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.route) + " from " + std::to_string(row.partial));
        errors.clear();
        // Rows without a partial size start with no file, since the row before must have deleted
        // its own.
        if (row.partial) folder.Write("pkg.bin", resource.substr(0, row.partial));
        auto handle = tm::FireDownloadRequest(manager.get(), timers, CStringA(server.Url(row.route).c_str()),
                                              "pkg.bin", node, OnFile(), OnError(), OnProgress(), capped,
                                              row.partial > 0, 0);
        ASSERT_TRUE(handle);
        // A resumed transfer may bring only what the file has left: 4000 - 1000 = 3000.
        EXPECT_EQ(*handle->GetRequest()->GetOptions()->FindLong(tm::OptMaxBodySize), long(4000 - row.partial));
        ASSERT_TRUE(Pump([&] { return Done(); }));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, -63);
        EXPECT_FALSE(folder.Exists("pkg.bin"));
    }
    EXPECT_TRUE(files.empty());

    // A probed total past the largest size starts no download at all.
    errors.clear();
    // The probe's own two bytes fit the limit; it is the total of 5000 in the answer that exceeds
    // 4000.
    auto resumable = tm::FireResumableDownload(manager.get(), timers, CStringA(server.Url("/files/pkg.bin").c_str()),
                                               "pkg.bin", node, OnFile(), OnError(), OnProgress(), capped);
    ASSERT_TRUE(Pump([&] { return Done(); }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, -63);
    // The last request seen is the probe, so no download followed it.
    EXPECT_EQ(SeenRanges().back(), "bytes=0-1");
    EXPECT_FALSE(folder.Exists("pkg.bin"));
}

// A file on a full disk: every write fails.
class FullFile final : public tm::Win32File {
public:
    // Reports that none of the bytes were taken, which the caller must treat as a short write.
    uint32_t Write(const void*, uint32_t) override { return 0; }
};

// A folder on a full disk, which only records what would be deleted from it.
class FullDisk final : public tm::Win32Filter {
public:
    using Win32Filter::Win32Filter;
    using Win32Filter::OpenFile;
    // Opens a real file under the filter's root, so that the failure comes from the write and not
    // from the open.
    shared_ptr<tm::File> OpenFile(const OpenParams& params) override {
        shared_ptr<FullFile> file(new FullFile());
        if (!file->Open(GetFullPath(params.path), params.mode, params.access)) return nullptr;
        return file;
    }
    // Leaves the file in place and answers false; the test is about the request asking for the
    // deletion.
    bool Delete(const tm::TDesC8& path) override {
        deleted.push_back(Str(path));
        return false;
    }
    std::vector<std::string> deleted;
};

TEST_F(DownloadTest, ShortWriteFailsTheTransferAndDiscardsThePartialFile) {
    shared_ptr<FullDisk> dev(new FullDisk(folder.Filter()->root));
    LogCapture log;
    auto handle = tm::FireDownloadRequest(manager.get(), timers, CStringA(server.Url("/files/pkg.bin").c_str()),
                                          "full", dev, OnFile(), OnError(), OnProgress(), options.GetOptionsForGet(),
                                          false, 0);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(Pump([&] { return Done(); }));
    EXPECT_TRUE(files.empty());
    ASSERT_EQ(errors.size(), 1u);
    // A write callback that takes fewer bytes than it was given makes libcurl stop with its write
    // error, 23.
    EXPECT_EQ(errors[0].code, -23);
    // The number of bytes in the failed write depends on how the data arrived, so the texts before
    // and after it are checked separately.
    EXPECT_TRUE(log.ContainsText("E: CurlMultiSession::OnWrite: TMCHECKM: DownloadRequest: only 0 of "));
    EXPECT_TRUE(log.ContainsText(" bytes written to full"));
    // What a failed write left is not resumed later.
    EXPECT_EQ(dev->deleted, std::vector<std::string>{"full"});
}

TEST_F(DownloadTest, SizeProbeAsksForTwoBytesAndKeepsTheHandleItsCallbackReturns) {
    const shared_ptr<tm::Referenced> token(new Token());
    // -1 means that the callback has not run; it cannot be 0, which is a valid answer for an
    // unknown total.
    int total = -1;
    auto success = tm::MakeStaticFunction<shared_ptr<tm::Referenced>, int>([&](int t) {
        total = t;
        return token;
    });
    const shared_ptr<tm::NetworkOptions> callers = options.GetOptionsForGet();
    shared_ptr<tm::ContentLengthRequest> probe(new tm::ContentLengthRequest(
        manager.get(), CStringA(server.Url("/files/pkg.bin").c_str()), callers, success, OnError()));
    ASSERT_TRUE(probe->GetOptions()->FindLong(tm::OptVerbose));
    EXPECT_EQ(*probe->GetOptions()->FindLong(tm::OptVerbose), 1);
    ASSERT_TRUE(probe->GetOptions()->FindString(tm::OptRange));
    EXPECT_EQ(Str(*probe->GetOptions()->FindString(tm::OptRange)), "0-1");
    // The range is set on the request's own options; left in the caller's, it would cut later
    // downloads to two bytes.
    EXPECT_FALSE(callers->FindString(tm::OptRange));
    manager->AddRequest(probe);
    ASSERT_TRUE(Pump([&] { return total != -1; }));
    EXPECT_EQ(total, 5000);
    // The probe holds whatever its callback returns. A callback that starts a download can return
    // that handle and so tie the download to the probe.
    EXPECT_EQ(probe->GetKeptHandle(), token);
    // Both ends of a range are included, so 0-1 is two bytes; the number after the slash is the
    // size of the whole file.
    EXPECT_EQ(Str(probe->GetHeader("Content-Range")), "bytes 0-1/5000");
    EXPECT_EQ(SeenRanges(), (std::vector<std::string>{"bytes=0-1"}));

    // The total is the signed number after the first "/", or the whole text without one.
    const struct {
        const char* header;  // null: none
        int total;
    } rows[] = {
        {"Content-Range: bytes 0-1/5000\r\n", 5000}, {"Content-Range: bytes */7000\r\n", 7000},
        {"Content-Range:  1234\r\n", 1234},          {"Content-Range: bytes 0-1/ -12\r\n", -12},
        {"Content-Range: bytes 0-1/*\r\n", 0},       {"Content-Range: bytes 0-1/2/3\r\n", 2},
        {nullptr, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.header ? row.header : "none");
        shared_ptr<tm::ContentLengthRequest> request(
            new tm::ContentLengthRequest(manager.get(), "http://h/", callers, success, OnError()));
        // 30 is the length of the status line with its line end.
        request->AddHeader("HTTP/1.1 206 Partial Content\r\n", 30);
        if (row.header) request->AddHeader(row.header, int(std::string(row.header).size()));
        // Reset for each row, so a callback that does not run fails the row instead of passing on
        // the previous total.
        total = -1;
        // Stands in for the end of a transfer; the success callback runs inside the call, so the
        // total can be read right after it.
        request->Finished();
        EXPECT_EQ(total, row.total);
    }
}

TEST_F(DownloadTest, ResumableDownloadProbesThenResumesOrFinishesAtOnce) {
    const struct {
        size_t partial;
        std::vector<std::string> ranges;
    } rows[] = {
        {1000, {"bytes=0-1", "bytes=1000-"}},
        {5000, {"bytes=0-1"}},  // complete already: the probe only
    };
    // The server's list grows over both rows, so each row compares only the entries after this
    // position.
    size_t seen = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.partial);
        files.clear();
        folder.Write("pkg.bin", resource.substr(0, row.partial));
        auto handle = FireResumable("/files/pkg.bin");
        ASSERT_TRUE(handle);
        // The probe starts the download from its callback, so both requests run within this one
        // pump while `handle` keeps them alive.
        ASSERT_TRUE(Pump([&] { return Done(); }));
        EXPECT_EQ(files, (std::vector<std::string>{"pkg.bin"}));
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(folder.Read("pkg.bin"), resource);
        const std::vector<std::string> ranges = SeenRanges();
        EXPECT_EQ(std::vector<std::string>(ranges.begin() + long(seen), ranges.end()), row.ranges);
        seen = ranges.size();
    }
}

TEST_F(DownloadTest, ReleasingTheResumableHandleCancelsTheProbeOrTheDownload) {
    // During the probe: no download starts and no file is made.
    auto probing = FireResumable("/files/pkg.bin?wait=1");
    // The cancel has to meet a probe that is already at the server, not one that was never sent.
    ASSERT_TRUE(server.GetGate().WaitArrivals(1));
    probing.reset();
    server.GetGate().Release(1);
    // Pumps past the released answer, so that a download wrongly started by it would show in the
    // checks below.
    ASSERT_TRUE(PumpUntilIdle(*manager, timers.get()));
    EXPECT_EQ(server.Seen().size(), 1u);
    EXPECT_FALSE(folder.Exists("pkg.bin"));

    // During the download: its transfer stops and no callback but progress runs.
    auto downloading = FireResumable("/files/pkg.bin?hold=1000");
    ASSERT_TRUE(Pump([&] { return !progress.empty() && progress.back().received == 1000; }));
    downloading.reset();
    // The server still holds the rest of the file here, so the manager can only become idle
    // because the cancel stopped the transfer. Opening the gate earlier would let it finish by
    // itself.
    ASSERT_TRUE(PumpUntilIdle(*manager, timers.get()));
    server.GetGate().OpenAll();
    // The cancelled probe, the second probe, and its download, which has no file to resume and so
    // sends no range.
    EXPECT_EQ(SeenRanges(), (std::vector<std::string>{"bytes=0-1", "bytes=0-1", ""}));
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(errors.empty());
    // A cancel is not one of the errors that spoil the file: the 1000 bytes stay for a later
    // resume.
    EXPECT_EQ(folder.Read("pkg.bin"), resource.substr(0, 1000));
}

}  // namespace
}  // namespace mirel
