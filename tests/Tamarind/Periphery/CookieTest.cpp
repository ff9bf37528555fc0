/*
 * Checks that making a Cookie leaves an empty file that its owner alone may read and write, and
 * that the object then reports the full path. If the file cannot be opened, it reports the bare
 * name and logs one error. Each test works in its own temporary folder, reached through a filter
 * that SetUp makes and passed either directly or mounted in a FileSystem.
 */
#include "FIO/VFS.h"
#include "Periphery/Cookie.h"
#include "TestSupport/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

namespace mirel {
namespace {

namespace fs = std::filesystem;

class CookieTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // string, and folder may be taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "mirel-cookie-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        filter = tm::CreateWin32Filter(tm::TDesC8(folder.c_str()));
        ASSERT_TRUE(filter);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that can no longer be
        // removed does not fail the test from here.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string folder;
    tm::shared_ptr<tm::Win32Filter> filter;
};

TEST_F(CookieTest, EmptiesFileOfEarlierRunAndKeepsFullPath) {
    const fs::path file = fs::path(folder) / "cookie.txt";
    std::ofstream(file) << "# Netscape HTTP Cookie File\n.example.org\tTRUE\t/\tFALSE\t0\tsid\tabc\n";
    // Starts with rights wider than expected, so the check below proves that the rights of an
    // existing file are narrowed too.
    fs::permissions(file, fs::perms(0644));

    LogCapture log;
    tm::shared_ptr<tm::Cookie> cookie = tm::make_shared<tm::Cookie>(filter, "cookie.txt");
    EXPECT_EQ(std::string(cookie->GetPath().CStr()), file.string());
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(cookie->GetFilter().get(), filter.get());
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(CookieTest, CreatesMissingFileOwnerOnly) {
    tm::shared_ptr<tm::Cookie> cookie = tm::make_shared<tm::Cookie>(filter, "cookie.txt");
    const fs::path file = fs::path(folder) / "cookie.txt";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(std::string(cookie->GetPath().CStr()), file.string());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Folders the file cannot be created in, whatever the process's rights.
TEST_F(CookieTest, UncreatableFileLogsAndKeepsBareName) {
    struct Case {
        const char* what;
        void (*prepare)(const std::string& folder);
    };
    const Case cases[] = {
        {"settings folder gone", [](const std::string& f) { fs::remove_all(f); }},
        {"name taken by a folder", [](const std::string& f) { fs::create_directory(fs::path(f) / "cookie.txt"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case a new folder and filter, since the case before has spoilt its own. The
        // fixture's own TearDown then removes the last one.
        TearDown();
        SetUp();
        c.prepare(folder);
        LogCapture log;
        tm::shared_ptr<tm::Cookie> cookie = tm::make_shared<tm::Cookie>(filter, "cookie.txt");
        EXPECT_EQ(std::string(cookie->GetPath().CStr()), "cookie.txt");
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"E: Cookie::Cookie: Failed to open cookie file"});
    }
}

TEST_F(CookieTest, ThroughMountedFileSystem) {
    tm::shared_ptr<tm::FileSystem> files = tm::make_shared<tm::FileSystem>();
    files->AddFilter(filter, 0, "settings");
    tm::shared_ptr<tm::Cookie> cookie = tm::make_shared<tm::Cookie>(files, "cookie.txt");
    EXPECT_EQ(std::string(cookie->GetPath().CStr()), (fs::path(folder) / "cookie.txt").string());
}

}  // namespace
}  // namespace mirel
