/*
 * Checks the process-wide logger against real files: level prefixes, creation at the first write,
 * rotation to ".old", the size limit, and what it does when the folder or file cannot be used. A
 * ScopedLogFolder gives the tests a scratch location, and the files are read back to see what
 * reached the disk. LogCapture sees the same lines through the logger's observer, and captured
 * stderr shows what the user is told. Because the logger is a single shared instance, tests close
 * its file or reload its path before they change what lies underneath.
 */
#include "Core/Logger.h"
#include "Core/Paths.h"
#include "Core/TerminalReport.h"
#include "TestSupport/LogCapture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that line endings compare exactly. A file that cannot be opened gives an
// empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Function, file and line are fixed because they do not show up in the written line; only the
// level and the message do.
void Log(int level, const std::string& message) {
    tm::Logger::Instance().Write(level, message.c_str(), "Fn", "File.cpp", 1);
}

TEST(Logger, WritesEachLevelsPrefixAndNoneOutsideTheTable) {
    ScopedLogFolder folder;
    Log(0, "notice");
    Log(1, "error");
    Log(2, "warning");
    Log(3, "info");
    Log(4, "debug");
    // 7 and -1 lie on either side of the prefix table: the message is still written, just without
    // a prefix.
    Log(7, "seven");
    Log(-1, "minus");
    // Each line is on disk at once: no close needed to read it.
    EXPECT_EQ(ReadFile(folder.LogPath()), "N: notice\nE: error\nW: warning\nI: info\nD: debug\nseven\nminus\n");
    EXPECT_EQ(tm::Logger::Instance().GetPath(), tm::CStringA(folder.LogPath().c_str()));
}

TEST(Logger, CreatesAPrivateFolderAndTheFileOnlyAtTheFirstWrite) {
    ScopedLogFolder folder;
    struct stat st;
    // lstat does not follow links, so this proves that the folder itself is a directory and not a
    // link to one.
    ASSERT_EQ(::lstat(folder.Folder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(folder.LogPath()));
    Log(3, "first");
    EXPECT_EQ(ReadFile(folder.LogPath()), "I: first\n");
}

TEST(Logger, FirstWriteMovesThePreviousFileToOldReplacingAnOlderOne) {
    ScopedLogFolder folder;
    WriteFile(folder.LogPath(), "previous run\n");
    WriteFile(folder.LogPath() + ".old", "older run\n");
    Log(3, "new run");
    // The "older run" text is gone: only one previous file is kept, and each rotation replaces it.
    EXPECT_EQ(ReadFile(folder.LogPath() + ".old"), "previous run\n");
    EXPECT_EQ(ReadFile(folder.LogPath()), "I: new run\n");

    // Closing and writing again rotates once more.
    tm::Logger::Instance().CloseFile();
    Log(2, "after close");
    EXPECT_EQ(ReadFile(folder.LogPath() + ".old"), "I: new run\n");
    EXPECT_EQ(ReadFile(folder.LogPath()), "W: after close\n");
}

TEST(Logger, StartsAFreshFileOnceThirtyTwoMebibytesWereWritten) {
    ScopedLogFolder folder;
    const uint32_t limit = tm::Logger::kMaxFileBytes;
    ASSERT_EQ(limit, 33554432u);
    const size_t mib = 1024 * 1024;
    // 31 lines of exactly 1 MiB ("I: ", message, line feed), then one that
    // stops a byte short of the limit: the file stays open.
    const std::string big(mib - 4, 'x');
    // Each line takes 3 + (1 MiB - 4) + 1 bytes, exactly 1 MiB, so the loop writes 31 MiB.
    for (int i = 0; i < 31; ++i) Log(3, big);
    // One character shorter than the others, this line takes 1 MiB - 1 bytes and brings the file
    // to 33554431, one below the limit.
    Log(3, std::string(mib - 5, 'y'));
    EXPECT_EQ(fs::file_size(folder.LogPath()), size_t(limit) - 1);
    EXPECT_FALSE(fs::exists(folder.LogPath() + ".old"));

    // This line reaches the limit: it is still written, then the file closes.
    Log(3, "tail");
    // "I: tail" and its line feed are 8 bytes. The limit is checked after writing, so a file may
    // end past it by part of its last line.
    EXPECT_EQ(fs::file_size(folder.LogPath()), size_t(limit) - 1 + 8);

    // The next line rotates the full file to ".old" and starts counting at 0.
    Log(3, "next");
    EXPECT_EQ(fs::file_size(folder.LogPath() + ".old"), size_t(limit) - 1 + 8);
    // A second line landing in the same file shows that the byte count restarted; a count carried
    // over would rotate again here.
    Log(3, "more");
    EXPECT_EQ(ReadFile(folder.LogPath()), "I: next\nI: more\n");
}

TEST(Logger, WritesIntoAFreshPrivateFolderInPlaceOfAForeignOneOrALinkAndSaysSo) {
    enum class Kind { Foreign, Link, InAnOpenFolder };
    struct Case {
        const char* name;
        Kind kind;
        const char* refusal;  // "@" stands for the open folder
    };
    for (const Case& c : {Case{"owned by another user", Kind::Foreign, "belongs to another user"},
                          Case{"symbolic link", Kind::Link, "is a link"},
                          Case{"in a folder others may write to without the sticky bit", Kind::InAnOpenFolder,
                               "lies in @, which other users may write to without the sticky bit"}}) {
        SCOPED_TRACE(c.name);
        ScopedLogFolder scratch;
        // Created only for the InAnOpenFolder case, where the real folder lies inside it. In the
        // other cases the chmod below finds nothing to change.
        const std::string open = scratch.Root() + "/open";
        const std::string real = (c.kind == Kind::InAnOpenFolder ? open : scratch.Root()) + "/real";
        ASSERT_TRUE(fs::create_directories(real));
        ::chmod(open.c_str(), 0777);
        std::string folder = real;
        if (c.kind == Kind::Link) {
            folder = scratch.Root() + "/link";
            fs::create_directory_symlink(real, folder);
        } else if (c.kind == Kind::Foreign && (::geteuid() != 0 || ::chown(real.c_str(), 65534, 65534) != 0)) {
            // Giving a folder to another user needs root, so the case is left out for ordinary
            // users or when chown fails.
            continue;  // no other user to give it to
        }
        std::string refusal = c.refusal;
        // The refusal text names a path known only at run time, so the "@" is replaced by it here.
        if (const size_t at = refusal.find('@'); at != std::string::npos) refusal.replace(at, 1, open);
        tm::SetTempFolderOverride(tm::TDesC8(folder.c_str()));
        // Both captures start before ReloadPath, so the refusal is recorded whichever of the next
        // two calls causes it.
        LogCapture cap;
        ::testing::internal::CaptureStderr();
        tm::Logger::Instance().ReloadPath();
        Log(3, "written");
        const std::string terminal = ::testing::internal::GetCapturedStderr();
        const std::string used = std::string(tm::GetTempFolder().CStr());
        // Stops the test here if the refused folder is still in use, since the expectations below
        // assume a replacement.
        ASSERT_NE(used, folder);
        const std::string said = "the temporary folder " + folder + " " + refusal + "; using " + used + " instead";
        EXPECT_EQ(terminal, "test_Core_LoggerTest: " + said + "\n");
        // The refusal is the first line of the new log, written as an error, so the log itself
        // explains why it lies somewhere else.
        EXPECT_EQ(ReadFile(used + "/log.zemo.txt"), "E: " + said + "\nI: written\n");
        EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"E: " + said, "I: written"}));
        // Nothing may have been created in the refused folder, not even through the link.
        EXPECT_TRUE(fs::is_empty(real));
        if (c.kind == Kind::InAnOpenFolder) {
            // Out of the scratch folder: in /tmp, where the sticky bit keeps it this user's.
            EXPECT_EQ(used.rfind("/tmp/test_Core_LoggerTest-" + std::to_string(::geteuid()) + "-", 0), 0u) << used;
            // This replacement lies outside the scratch root, so the test removes it itself, after
            // closing the log file that is still open inside it.
            tm::Logger::Instance().CloseFile();
            fs::remove_all(used);
        }
    }
}

TEST(Logger, ALogThatCannotBeWrittenIsSaidOnTheTerminalOnce) {
    ScopedLogFolder scratch;
    Log(3, "made");
    // A folder stands at the log's name: the open fails as an unwritable folder's would.
    tm::Logger::Instance().CloseFile();
    fs::remove(scratch.LogPath());
    // The inner folder makes both directories non-empty, and a rename cannot replace a non-empty
    // directory. The log therefore cannot be moved aside, and opening it fails with "Is a
    // directory".
    fs::create_directories(scratch.LogPath() + "/inside");
    fs::create_directories(scratch.LogPath() + ".old/inside");
    ::testing::internal::CaptureStderr();
    Log(3, "lost");
    // The second failed write must add nothing to stderr; the comparison below expects exactly one
    // message.
    Log(3, "lost again");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "test_Core_LoggerTest: cannot write the log " + scratch.LogPath() + " (Is a directory)\n");
}

TEST(Logger, ReportsGoToTheLogAndOnceToTheTerminal) {
    ScopedLogFolder folder;
    ::testing::internal::CaptureStderr();
    TMREPORT(tm::LogError, "Settings.xml cannot be read (", "it is a folder", ")");
    // The same report again: the log receives both copies, while the terminal shows the text once.
    // The different report that follows is still shown.
    TMREPORT(tm::LogError, "Settings.xml cannot be read (", "it is a folder", ")");
    TMREPORT(tm::LogWarning, "another ", 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "test_Core_LoggerTest: Settings.xml cannot be read (it is a folder)\n"
              "test_Core_LoggerTest: another 2\n");
    EXPECT_EQ(ReadFile(folder.LogPath()), "E: Settings.xml cannot be read (it is a folder)\n"
                                          "E: Settings.xml cannot be read (it is a folder)\nW: another 2\n");
}

TEST(Logger, DoesNotWriteThroughALinkAtTheLogPath) {
    for (const bool oldIsAFolder : {false, true}) {
        SCOPED_TRACE(oldIsAFolder ? "link stays: the rotation cannot replace a folder" : "link rotated away");
        ScopedLogFolder folder;
        const std::string victim = folder.Root() + "/victim.txt";
        WriteFile(victim, "keep me\n");
        fs::create_symlink(victim, folder.LogPath());
        // Moving the log to ".old" cannot replace a directory, so the link stays in place and the
        // logger must refuse to open through it.
        if (oldIsAFolder) fs::create_directories(folder.LogPath() + ".old/inside");
        Log(3, "line");
        EXPECT_EQ(ReadFile(victim), "keep me\n");
        // The link is still at the log path only in the run where the rotation was blocked. In the
        // other run a regular file took its place.
        EXPECT_EQ(fs::is_symlink(folder.LogPath()), oldIsAFolder);
        if (!oldIsAFolder) {
            EXPECT_EQ(ReadFile(folder.LogPath()), "I: line\n");
        }
    }
}

TEST(Logger, ObserverSeesLinesAndTmlogJoinsItsParts) {
    ScopedLogFolder folder;
    LogCapture cap;
    TMLOG(2, "count: ", 5, ", name: ", tm::CStringA("abc"), ", view: ", tm::TDesC8("xyz"));
    // A level without a prefix reaches the observer too, again as the bare text.
    TMLOG(7, "plain");
    EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"W: count: 5, name: abc, view: xyz", "plain"}));
    ASSERT_EQ(cap.Entries().size(), 2u);
    EXPECT_EQ(cap.Entries()[0].level, 2);
    EXPECT_EQ(ReadFile(folder.LogPath()), "W: count: 5, name: abc, view: xyz\nplain\n");
}

TEST(Logger, LinesFromSeveralThreadsStayWhole) {
    ScopedLogFolder folder;
    const int threads = 4, lines = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            // Each thread repeats its own letter, so a line mixed from two threads would differ
            // from the expected text.
            const std::string message = "thread " + std::to_string(t) + " " + std::string(100, char('a' + t));
            for (int i = 0; i < lines; ++i) Log(3, message);
        });
    for (std::thread& w : workers) w.join();

    std::istringstream text(ReadFile(folder.LogPath()));
    std::vector<int> perThread(threads, 0);
    std::string line;
    while (std::getline(text, line)) {
        // The parts are "I: " (3), "thread N " (9) and 100 letters, 112 in all. The thread's digit
        // therefore sits at index 10.
        ASSERT_EQ(line.size(), 3u + 9u + 100u) << line;
        const int t = line[10] - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        EXPECT_EQ(line, "I: thread " + std::to_string(t) + " " + std::string(100, char('a' + t)));
        ++perThread[t];
    }
    // Together with the check of each line, this shows that no line was lost, not only that none
    // was torn.
    for (int count : perThread) EXPECT_EQ(count, lines);
}

}  // namespace
}  // namespace mirel
