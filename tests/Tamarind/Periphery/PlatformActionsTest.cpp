// The platform actions of this build: log lines, completions driven by the
// virtual tick, and exit and restart in child processes.

#include "Periphery/PlatformActions.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/VirtualTime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

using tm::PlatformActionsFake;

// Binary mode and reading to the end of the stream keep NUL bytes, which separate the arguments in
// /proc/self/cmdline.
std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// readlink adds no terminator, so the string is built from the returned length. A failure gives -1
// and thus an empty string.
std::string OwnExecutable() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path));
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

// A program started by Restart below finds this variable, reports what it was
// started as (executable, then the NUL-separated arguments) and ends before main.
const char* const kRestartReport = "MIREL_RESTART_REPORT";
// Initialised before main, so a restarted copy of the test program reports and ends without
// running any test. In a normal run the variable is unset and this is just false.
const bool g_ReportedRestart = [] {
    const char* report = std::getenv(kRestartReport);
    if (!report) return false;
    // The report is written under another name and renamed when complete. The waiting test polls
    // for the final name and so cannot read half a report. The temporary stream closes at the end
    // of its statement, before the rename.
    const std::string partial = std::string(report) + ".part";
    std::ofstream(partial, std::ios::binary) << OwnExecutable() << '\n' << ReadAll("/proc/self/cmdline");
    std::rename(partial.c_str(), report);
    ::_exit(0);
}();

// Joins the fake actions to a virtual clock, so completions arrive only while a test advances
// `time`, and captures the log from both.
class PlatformActionsTest : public ::testing::Test {
protected:
    VirtualTime time;
    // Declared after `time` because it is built from time.timers, and destroyed before it for the
    // same reason.
    tm::shared_ptr<PlatformActionsFake> actions = tm::make_shared<PlatformActionsFake>(time.timers);
    LogCapture log;
};

TEST_F(PlatformActionsTest, EachRequestLogsItsName) {
    struct Row {
        const char* line;  // empty: logs nothing
        std::function<void(PlatformActionsFake&)> call;
    };
    // Most rows pass null for callbacks and other objects, which also shows that the requests
    // accept null and still return 0.
    const Row rows[] = {
        {"I: PlatformActionsFake::InstallUpdate",
         [](PlatformActionsFake& a) { EXPECT_EQ(a.InstallUpdate(nullptr, nullptr, nullptr), 0); }},
        {"I: PlatformActionsFake::InstallApk",
         [](PlatformActionsFake& a) { EXPECT_EQ(a.InstallApk("p.apk", nullptr), 0); }},
        {"I: PlatformActionsFake::ClearAppData",
         [](PlatformActionsFake& a) { EXPECT_EQ(a.ClearAppData(nullptr, nullptr), 0); }},
        {"I: PlatformActionsFake::FactoryReset", [](PlatformActionsFake& a) { EXPECT_EQ(a.FactoryReset(nullptr), 0); }},
        {"I: PlatformActionsFake::GoToStandby", [](PlatformActionsFake& a) { a.GoToStandby(); }},
        {"I: PlatformActionsFake::SetHDMIStandby", [](PlatformActionsFake& a) { a.SetHDMIStandby(1); }},
        {"", [](PlatformActionsFake& a) { EXPECT_TRUE(a.GetDownloadLocations().empty()); }},
        {"", [](PlatformActionsFake& a) { EXPECT_EQ(a.GetFirmwareVersion(), tm::CString(u"fake_firmware_version")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        log.Clear();
        row.call(*actions);
        // An empty `line` expects an empty log, so the two plain getters must stay silent.
        EXPECT_EQ(log.Lines(), *row.line ? std::vector<std::string>{row.line} : std::vector<std::string>{});
    }
}

TEST_F(PlatformActionsTest, SecondInstallReplacesThePendingOneAndCompletesThreeSecondsLater) {
    std::vector<std::string> completed;
    actions->InstallApk("first.apk", tm::MakeStaticFunctor([&] { completed.push_back("first"); }));
    // The first install would complete at 3000 ms. The second starts at 1000 ms and so is due at
    // 4000.
    time.Run(1000);
    actions->InstallApk("second.apk", tm::MakeStaticFunctor([&] { completed.push_back("second"); }));
    // The clock now stands at 3990 ms. That is past the first install's due time, so the empty
    // list shows that it was cancelled as well as that the second is still pending.
    time.Run(2990);
    EXPECT_TRUE(completed.empty());
    time.Run(10);
    EXPECT_EQ(completed, std::vector<std::string>{"second"});
    // A further ten seconds bring no repeat, so the completion fires once.
    time.Run(10000);
    EXPECT_EQ(completed, std::vector<std::string>{"second"});
}

TEST_F(PlatformActionsTest, PendingInstallDiesWithTheActions) {
    int completions = 0;
    actions->InstallApk("p.apk", tm::MakeStaticFunctor([&] { ++completions; }));
    // The pending timer must not keep the object alive or call into it later. The 5000 ms that
    // follow go well past the three-second completion.
    actions.reset();
    time.Run(5000);
    EXPECT_EQ(completions, 0);
}

TEST_F(PlatformActionsTest, InstallWithoutTimersFailsLoudly) {
    PlatformActionsFake alone(nullptr);
    // The refusal shows in the return value and the log, while the callback is not called at all.
    EXPECT_EQ(alone.InstallApk("p.apk", tm::MakeStaticFunctor([] { FAIL() << "no completion expected"; })), -1);
    EXPECT_TRUE(log.Contains(
        "E: PlatformActionsFake::InstallApk: no timer manager, the installation cannot complete"));
}

TEST_F(PlatformActionsTest, ClearAndResetCompleteAtOnceInstallUpdateNever) {
    int cleared = 0;
    EXPECT_EQ(actions->ClearAppData(nullptr, tm::MakeStaticFunctor([&] { ++cleared; })), 0);
    // No time has been run in between, so the callback was called inside ClearAppData itself.
    // FactoryReset below is checked the same way.
    EXPECT_EQ(cleared, 1);

    std::vector<tm::ErrorReason> results;
    EXPECT_EQ(actions->FactoryReset(tm::MakeStaticFunction<void, tm::ErrorReason>(
                  [&](tm::ErrorReason result) { results.push_back(result); })),
              0);
    ASSERT_EQ(results.size(), 1u);
    // Success is reported through the same ErrorReason type as a failure, with code 0 and both
    // texts empty.
    EXPECT_EQ(results[0].code, 0);
    EXPECT_TRUE(results[0].error.IsEmpty());
    EXPECT_TRUE(results[0].errorMessage.IsEmpty());

    int failures = 0;
    const auto onFailure = tm::MakeStaticFunction<void, tm::ErrorReason>([&](tm::ErrorReason) { ++failures; });
    // The request is accepted with 0, but the failure callback stays silent through ten virtual
    // seconds.
    EXPECT_EQ(actions->InstallUpdate(tm::make_shared<tm::Referenced>(), tm::make_shared<tm::Referenced>(), onFailure),
              0);
    time.Run(10000);
    EXPECT_EQ(failures, 0);
}

// Exit ends the child at once: no exit handler and no destructor runs.
void ExitWithHandlerRegistered(const std::string& marker) {
    // Static because std::atexit takes a plain function pointer, so the lambda cannot capture the
    // path.
    static std::string s_Marker = marker;
    std::atexit([] { std::ofstream(s_Marker) << "exit handlers ran"; });
    PlatformActionsFake(nullptr).Exit();
}

TEST_F(PlatformActionsTest, ExitEndsWithCodeZeroWithoutDestructors) {
    ScratchFolder folder;
    // The statement runs in a child process, so Exit does not end the test run. The parent then
    // looks for the marker that the exit handler would have left.
    EXPECT_EXIT(ExitWithHandlerRegistered(folder.Path("marker")), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(folder.Exists("marker"));
}

TEST_F(PlatformActionsTest, RestartRunsTheProgramAgainWithTheSameArguments) {
    ScratchFolder folder;
    const std::string report = folder.Path("report");
    // Restart ends or replaces the calling process, so it is called in a forked child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(kRestartReport, report.c_str(), 1);
        // The report variable is set before this call because the new program inherits the
        // environment; without it, the new program would run the tests again.
        PlatformActionsFake(nullptr).Restart();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The restarted program runs on its own; wait until it has reported.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The 60 seconds are only an upper limit against hanging. If no report arrives, the comparison
    // below fails.
    while (!folder.Exists("report") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The forked child shares this process's executable and command line, so the parent's own
    // values are the expected report, in the same layout as g_ReportedRestart writes it.
    EXPECT_EQ(folder.Read("report"), OwnExecutable() + '\n' + ReadAll("/proc/self/cmdline"));
}

}  // namespace
}  // namespace mirel
