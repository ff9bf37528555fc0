#include "Core/Paths.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/OtherUser.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel {
namespace {

std::string Text(const tm::TDesC8& view) { return std::string(view.Ptr(), size_t(view.Length())); }

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_Name(name) {
        if (const char* old = std::getenv(name)) {
            m_Old = old;
            m_HadOld = true;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_HadOld)
            ::setenv(m_Name.c_str(), m_Old.c_str(), 1);
        else
            ::unsetenv(m_Name.c_str());
    }

private:
    std::string m_Name, m_Old;
    bool m_HadOld = false;
};

// A fresh folder under the system temporary folder, removed with its files.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mirel-paths-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Folder = pattern;
    }
    void TearDown() override {
        if (!m_Folder.empty()) std::filesystem::remove_all(m_Folder);
        tm::SetTempFolderOverride("");
    }
    std::string File(const char* name) const { return m_Folder + "/" + name; }
    static void Write(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
    static std::string Read(const std::string& path) {
        std::ostringstream out;
        out << std::ifstream(path).rdbuf();
        return out.str();
    }
    std::string m_Folder;
};

TEST(Paths, Helpers) {
    EXPECT_TRUE(tm::IsPathSeparator('/'));
    EXPECT_TRUE(tm::IsPathSeparator('\\'));
    EXPECT_FALSE(tm::IsPathSeparator(':'));
    EXPECT_EQ(Text(tm::TrimTrailingSeparators("a/b/\\//")), "a/b");
    EXPECT_EQ(Text(tm::TrimTrailingSeparators("///")), "");
    EXPECT_EQ(tm::FindLastPathSeparator("a\\b/c\\d"), 5);
    EXPECT_EQ(tm::FindLastPathSeparator("name"), -1);

    struct Row {
        const char* path;
        const char* name;
    };
    const Row rows[] = {
        {"C:\\Skins\\Splash.png", "Splash"}, {"/a/b.c/name", "name"}, {"archive.tar.gz", "archive.tar"},
        {".hidden", ""},                     {"dir/.hidden", ""},     {"plain", "plain"},
        {"dir/", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(Text(tm::GetFileNameWithoutExtension(row.path)), row.name) << row.path;
}

TEST(Paths, HasExtensionOfKind) {
    struct Row {
        int kind;
        const char* path;
        bool expected;
    };
    const Row rows[] = {
        {0, "a/photo.JPG", true},  {0, "x.png", true},       {0, "x.bmp", true},     {0, "x.gif", false},
        {1, "movie.mp4", true},    {1, "movie.mp3", false},  {2, "song.FLAC", true}, {2, "a.m4a", true},
        {3, "app.apk", true},      {0, "noextension", false}, {0, "trailing.", false}, {4, "x.jpg", false},
        {-1, "x.jpg", false},      {0, "dir.png/file", false}, {0, "x.jpgx", false},
    };
    for (const Row& row : rows) EXPECT_EQ(tm::HasExtensionOfKind(row.kind, row.path), row.expected) << row.path;
}

TEST(Paths, ProgramFolderAndName) {
    const tm::CStringA path = tm::GetModulePath();
    ASSERT_FALSE(path.IsEmpty());
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(Text(tm::GetModuleNameWithoutExtension()), "test_Core_PathsTest");
    const tm::CStringA folder = tm::GetModuleFolder();
    EXPECT_TRUE(tm::DirectoryExists(folder));
    EXPECT_EQ(Text(path), Text(folder) + "/test_Core_PathsTest");
}

TEST(Paths, AppDataFolderFollowsXdg) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/custom/config/");
        EXPECT_EQ(Text(tm::GetAppDataFolder()), "/custom/config");
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
        ScopedEnv home("HOME", "/home/someone/");
        EXPECT_EQ(Text(tm::GetAppDataFolder()), "/home/someone/.config");
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", "/home/other");
        EXPECT_EQ(Text(tm::GetAppDataFolder()), "/home/other/.config");
    }
}

TEST_F(PathsTest, TempFolderIsNamedAfterTheProgramAndNotCreated) {
    {
        ScopedEnv tmp("TMPDIR", (m_Folder + "//").c_str());
        const tm::CStringA folder = tm::GetTempFolder();
        EXPECT_EQ(Text(folder), m_Folder + "/test_Core_PathsTest");
        EXPECT_FALSE(tm::DirectoryExists(folder));
    }
    {
        // /tmp is open to every user's writes: the name carries the user id.
        ScopedEnv tmp("TMPDIR", nullptr);
        EXPECT_EQ(Text(tm::GetTempFolder()), "/tmp/test_Core_PathsTest-" + std::to_string(::geteuid()));
    }
    tm::SetTempFolderOverride(tm::TDesC8(File("redirected/").c_str()));
    EXPECT_EQ(Text(tm::GetTempFolder()), File("redirected"));
    tm::SetTempFolderOverride("");
    EXPECT_NE(Text(tm::GetTempFolder()), File("redirected"));
}

// What stands at the temporary folder's name decides whether it is used.
TEST_F(PathsTest, PrepareTempFolderUsesOnlyAPrivateFolderOfThisUser) {
    struct Case {
        const char* name;
        const char* refusal;  // null: the folder is used
        void (*plant)(const std::string& folder, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"missing", nullptr, [](const std::string&, const std::string&) {}},
        {"readable by others", nullptr,
         [](const std::string& folder, const std::string&) { ::mkdir(folder.c_str(), 0755); }},
        {"a link", "is a link",
         [](const std::string& folder, const std::string& elsewhere) { ::symlink(elsewhere.c_str(), folder.c_str()); }},
        {"a plain file", "is not a folder", [](const std::string& folder, const std::string&) { Write(folder, "x"); }},
        {"writable by others", "is writable by other users",
         [](const std::string& folder, const std::string&) {
             ::mkdir(folder.c_str(), 0700);
             ::chmod(folder.c_str(), 0777);
         }},
        {"another user's", "belongs to another user",
         [](const std::string& folder, const std::string&) {
             ::mkdir(folder.c_str(), 0700);
             if (::geteuid() == 0) (void)::chown(folder.c_str(), 65534, 65534);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = File(c.name);
        const std::string elsewhere = File("elsewhere");
        ::mkdir(elsewhere.c_str(), 0700);
        c.plant(folder, elsewhere);
        struct stat st;
        if (std::string(c.name) == "another user's" && (::stat(folder.c_str(), &st) != 0 || st.st_uid == ::geteuid()))
            continue;  // not root, or a sandbox without other users: no other owner to give it
        tm::SetTempFolderOverride(tm::TDesC8(folder.c_str()));
        tm::CStringA problem;
        const std::string used = Text(tm::PrepareTempFolder(problem));
        EXPECT_EQ(Text(tm::GetTempFolder()), used);
        ASSERT_EQ(::lstat(used.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        if (!c.refusal) {
            EXPECT_EQ(used, folder);
            EXPECT_EQ(Text(problem), "");
            continue;
        }
        // A fresh private folder beside it, from now on.
        EXPECT_EQ(used.rfind(folder + "-", 0), 0u) << used;
        EXPECT_EQ(used.size(), folder.size() + 7);
        EXPECT_EQ(Text(problem), "the temporary folder " + folder + " " + c.refusal + "; using " + used + " instead");
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
        tm::CStringA again;
        EXPECT_EQ(Text(tm::PrepareTempFolder(again)), used);
        EXPECT_EQ(Text(again), "");
    }

    // Nowhere to make one: said, and no folder.
    Write(File("blocker"), "x");
    tm::SetTempFolderOverride(tm::TDesC8(File("blocker/mirel").c_str()));
    tm::CStringA problem;
    EXPECT_EQ(Text(tm::PrepareTempFolder(problem)), "");
    EXPECT_EQ(Text(problem), "the temporary folder " + File("blocker/mirel") +
                                 " cannot be made (Not a directory), and no private folder can be made beside it "
                                 "(Not a directory): no log file and no disk caches this run");
    // Nothing goes on naming the refused place.
    EXPECT_EQ(Text(tm::GetTempFolder()), "");
}

// Each run meets the same refused folder: the newest replacement that is
// still this user's private folder serves again, caches and all, instead of a
// new folder every run.
TEST_F(PathsTest, ARefusedFoldersReplacementServesTheNextRuns) {
    namespace fs = std::filesystem;
    const std::string folder = File("mirel");
    Write(folder, "a plain file");
    const auto nextRun = [&] {
        tm::SetTempFolderOverride(tm::TDesC8(folder.c_str()));
        tm::CStringA problem;
        const std::string used = Text(tm::PrepareTempFolder(problem));
        EXPECT_EQ(Text(problem), "the temporary folder " + folder + " is not a folder; using " + used + " instead");
        return used;
    };
    const std::string first = nextRun();
    Write(first + "/logo.png", "cached");
    EXPECT_EQ(nextRun(), first);
    EXPECT_EQ(Read(first + "/logo.png"), "cached");

    const auto age = [](const std::string& path, int seconds) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    };
    const auto plant = [&](const char* suffix, mode_t mode, int seconds) {
        const std::string path = folder + "-" + suffix;
        ::mkdir(path.c_str(), 0700);
        ::chmod(path.c_str(), mode);
        age(path, seconds);
        return path;
    };
    age(first, 100);
    const std::string newest = plant("newer1", 0700, 10);
    plant("open77", 0755, 0);    // others may look in
    plant("toolong1", 0700, 0);  // not a name mkdtemp gives
    ::symlink(newest.c_str(), (folder + "-linkxx").c_str());
    const std::string foreign = plant("foreig", 0700, 0);
    if (::geteuid() == 0)
        (void)::chown(foreign.c_str(), 65534, 65534);
    else
        ::chmod(foreign.c_str(), 0500);  // not writable: refused as well
    const auto count = [&] { return std::distance(fs::directory_iterator(m_Folder), {}); };
    const auto before = count();
    EXPECT_EQ(nextRun(), newest);
    EXPECT_EQ(count(), before);
}

// A temporary folder in a folder that other users may write to without the
// sticky bit could be renamed by any of them, and their own put in its place:
// it is refused, and the private folder goes to /tmp, whose sticky bit keeps
// it the user's. With the sticky bit the folder serves, the user id in its name.
TEST_F(PathsTest, ATemporaryFolderWhereOthersMayRenameItIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;         // of the open folder
        const char* tmpdir;  // below it
        bool refused;
    };
    const Case cases[] = {
        {"open, no sticky bit", 0777, "", true},
        {"below an open folder", 0777, "/inner", true},
        {"open with the sticky bit", 01777, "", false},
    };
    // The logger is there before TMPDIR points at the open folders (another
    // user's step logs), writing into a scratch folder.
    const ScopedLogFolder logs;
    const std::string uid = std::to_string(::geteuid());
    ::chmod(m_Folder.c_str(), 0755);  // another user reaches the open folders
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string open = File(c.name);
        ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
        ::chmod(open.c_str(), c.mode);
        const std::string tmpdir = open + c.tmpdir;
        ::mkdir(tmpdir.c_str(), 0755);
        ScopedEnv tmp("TMPDIR", tmpdir.c_str());
        tm::SetTempFolderOverride("");
        const std::string folder = tmpdir + "/test_Core_PathsTest" + (*c.tmpdir ? "" : "-" + uid);
        ASSERT_EQ(Text(tm::GetTempFolder()), folder);
        tm::CStringA problem;
        const std::string used = Text(tm::PrepareTempFolder(problem));
        EXPECT_EQ(Text(tm::GetTempFolder()), used);
        struct stat st;
        ASSERT_EQ(::lstat(used.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        if (c.refused) {
            const std::string base = "/tmp/test_Core_PathsTest-" + uid + "-";
            EXPECT_EQ(used.rfind(base, 0), 0u) << used;
            EXPECT_EQ(used.size(), base.size() + 6);
            EXPECT_EQ(Text(problem), "the temporary folder " + folder + " lies in " + open +
                                         ", which other users may write to without the sticky bit; using " + used +
                                         " instead");
            EXPECT_TRUE(std::filesystem::is_empty(tmpdir));  // nothing made where others may rename it
            tm::CStringA again;
            EXPECT_EQ(Text(tm::PrepareTempFolder(again)), used);
            EXPECT_EQ(Text(again), "");
        } else {
            EXPECT_EQ(used, folder);
            EXPECT_EQ(Text(problem), "");
        }
        // Another user renames what of this user's lies in the open folder
        // without the sticky bit, but never the folder the client uses.
        const std::string mine = *c.tmpdir ? tmpdir : open + "/mine";
        ::mkdir(mine.c_str(), 0700);
        const auto rename = [](const std::string& path) {
            return ::rename(path.c_str(), (path + "-theirs").c_str()) == 0 ? std::string("renamed")
                                                                           : std::string(std::strerror(errno));
        };
        const std::optional<OtherUserRun> run = RunAsOtherUser([&] { return rename(mine) + ", " + rename(used); });
        if (c.refused) std::filesystem::remove_all(used);
        if (!run || ::geteuid() != 0) continue;  // no other user on this machine
        EXPECT_EQ(run->text,
                  std::string(c.refused ? "renamed" : "Operation not permitted") + ", Operation not permitted");
    }
}

TEST_F(PathsTest, CopyFileReplacesTheTarget) {
    Write(File("from.txt"), "new content");
    Write(File("to.txt"), "old content that is longer");
    EXPECT_TRUE(tm::CopyFile(File("from.txt").c_str(), File("to.txt").c_str()));
    EXPECT_EQ(Read(File("to.txt")), "new content");
    EXPECT_TRUE(tm::CopyFile(File("from.txt").c_str(), File("fresh.txt").c_str()));
    EXPECT_EQ(Read(File("fresh.txt")), "new content");

    EXPECT_FALSE(tm::CopyFile(File("missing.txt").c_str(), File("x.txt").c_str()));
    EXPECT_FALSE(tm::CopyFile(File("from.txt").c_str(), File("no/such/folder/x.txt").c_str()));
    EXPECT_FALSE(tm::CopyFile(m_Folder.c_str(), File("x.txt").c_str()));  // a folder is no file
    // Onto itself: refused, the content stays.
    EXPECT_FALSE(tm::CopyFile(File("from.txt").c_str(), (m_Folder + "/./from.txt").c_str()));
    EXPECT_EQ(Read(File("from.txt")), "new content");
}

TEST_F(PathsTest, DirectoryExists) {
    Write(File("file"), "x");
    EXPECT_TRUE(tm::DirectoryExists(m_Folder.c_str()));
    EXPECT_TRUE(tm::DirectoryExists((m_Folder + "/").c_str()));
    EXPECT_FALSE(tm::DirectoryExists(File("file").c_str()));
    EXPECT_FALSE(tm::DirectoryExists(File("missing").c_str()));
    EXPECT_FALSE(tm::DirectoryExists(""));
}

}  // namespace
}  // namespace mirel
