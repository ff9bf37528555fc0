/*
 * Checks how a file is moved aside: F becomes F.bad, an earlier F.bad becomes F.bad.1, that one
 * F.bad.2, and what stood there is dropped. In the main test Plant builds the starting state from
 * short words, SetAsideFile runs once, and Describe reads the folder back in the same words, so
 * before and after compare as plain strings. The other tests cover the names alone and the same
 * move through mounted folders.
 */
#include "FIO/SetAside.h"
#include "FIO/VFS.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

namespace fs = std::filesystem;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

std::string Text(const tm::TDesC8& view) { return std::string(view.Ptr(), size_t(view.Length())); }

// What stands at a name, in the rows' own words: "" nothing, "f:<bytes>" a
// plain file, "o:<bytes>" another user's plain file, "d" an empty folder,
// "D" a folder with a file in it, "l" a link to the victim, "p" a pipe.
void Plant(const ScratchFolder& folder, const std::string& name, const std::string& what) {
    const std::string path = folder.Path(name);
    if (what.empty()) return;
    switch (what[0]) {
        case 'f':
            folder.Write(name, what.substr(2));
            break;
        case 'o':
            // The file is written first and given away after. Without root the chown fails and its
            // result is ignored; the file then reads back as "f:" and the row is skipped.
            folder.Write(name, what.substr(2));
            (void)::chown(path.c_str(), 65534, 65534);
            break;
        case 'd':
            fs::create_directory(path);
            break;
        case 'D':
            folder.Write(name + "/inside", "x");
            break;
        case 'l':
            // The link points at a file whose bytes are checked after each row, so a move or write
            // that followed it would show.
            fs::create_symlink(folder.Path("victim"), path);
            break;
        case 'p':
            ::mkfifo(path.c_str(), 0600);
            break;
    }
}

std::string Describe(const ScratchFolder& folder, const std::string& name) {
    const std::string path = folder.Path(name);
    struct stat st;
    // lstat looks at the name itself; stat would follow the link and report the victim as a plain
    // file.
    if (::lstat(path.c_str(), &st) != 0) return "";
    if (S_ISLNK(st.st_mode)) return "l";
    // Has to come before the read at the end, because opening a pipe that has no writer would
    // block the test.
    if (S_ISFIFO(st.st_mode)) return "p";
    if (S_ISDIR(st.st_mode)) return fs::is_empty(path) ? "d" : "D";
    // Ownership is judged by the effective user, the one new files belong to.
    return std::string(st.st_uid == ::geteuid() ? "f:" : "o:") + folder.Read(name);
}

// Each row: what stands at "F" and its set-aside names before, the answer,
// and what stands there after. Nothing else in the folder changes.
TEST(SetAside, KeepsTheEarlierCopiesAndNeverFollowsOrWritesOver) {
    struct Row {
        const char* name;
        std::vector<std::string> before;  // F, F.bad, F.bad.1, F.bad.2
        const char* why;                  // null: set aside; "@" stands for the folder's F
        std::vector<std::string> after;
    };
    // Where a name in the chain is free, the shifting stops: with F.bad.1 empty, F.bad moves there
    // and F.bad.2 stays. In the refused rows before and after are equal, so the oldest copy must
    // be dealt with before anything else moves. Another user's oldest copy is refused even though
    // these rows run as root, which could delete it.
    const Row rows[] = {
        {"the first", {"f:new", "", "", ""}, nullptr, {"", "f:new", "", ""}},
        {"the second keeps the first", {"f:new", "f:old", "", ""}, nullptr, {"", "f:new", "f:old", ""}},
        {"a gap ends the chain", {"f:new", "f:0", "", "f:2"}, nullptr, {"", "f:new", "f:0", "f:2"}},
        {"the oldest goes past three", {"f:new", "f:0", "f:1", "f:2"}, nullptr, {"", "f:new", "f:0", "f:1"}},
        {"a link moves as a link", {"f:new", "f:0", "l", ""}, nullptr, {"", "f:new", "f:0", "l"}},
        {"a link as the oldest goes, not its target",
         {"f:new", "f:0", "f:1", "l"},
         nullptr,
         {"", "f:new", "f:0", "f:1"}},
        {"an empty folder as the oldest goes", {"f:new", "f:0", "f:1", "d"}, nullptr, {"", "f:new", "f:0", "f:1"}},
        {"a folder moves whole", {"f:new", "D", "", ""}, nullptr, {"", "f:new", "D", ""}},
        {"a folder is set aside whole", {"D", "", "", ""}, nullptr, {"", "D", "", ""}},
        {"a link is set aside as a link", {"l", "f:0", "", ""}, nullptr, {"", "l", "f:0", ""}},
        {"a pipe is set aside", {"p", "", "", ""}, nullptr, {"", "p", "", ""}},
        {"another user's file is set aside", {"o:theirs", "", "", ""}, nullptr, {"", "o:theirs", "", ""}},
        {"a full folder as the oldest stays",
         {"f:new", "f:0", "f:1", "D"},
         "@.bad.2 cannot be removed: Directory not empty",
         {"f:new", "f:0", "f:1", "D"}},
        {"another user's oldest stays",
         {"f:new", "f:0", "f:1", "o:theirs"},
         "@.bad.2 belongs to user 65534",
         {"f:new", "f:0", "f:1", "o:theirs"}},
        {"nothing there", {"", "f:0", "", ""}, "No such file or directory", {"", "f:0", "", ""}},
    };
    const std::vector<std::string> names = {"F", "F.bad", "F.bad.1", "F.bad.2"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        folder.Write("victim", "the viewer's own bytes");
        for (size_t i = 0; i < names.size(); ++i) Plant(folder, names[i], row.before[i]);
        bool planted = true;
        // Compares what was really created with what the row asked for, after all four names are
        // planted.
        for (size_t i = 0; i < names.size(); ++i) planted = planted && Describe(folder, names[i]) == row.before[i];
        if (!planted) continue;  // not root: no other user to give a file to
        tm::CStringA why;
        const bool moved = tm::SetAsideFile(tm::TDesC8(folder.Path("F").c_str()), why);
        EXPECT_EQ(moved, row.why == nullptr);
        std::string expected = row.why ? row.why : "";
        // The folder's path is known only once the row runs, so the table carries "@" in its
        // place. On success the expected text is empty, which also requires that no reason is left
        // behind.
        if (const size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, folder.Path("F"));
        EXPECT_EQ(Text(why), expected);
        for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Describe(folder, names[i]), row.after[i]) << names[i];
        EXPECT_EQ(folder.Read("victim"), "the viewer's own bytes");
        // The chain has three places; a fourth would mean that the oldest copy was shifted on
        // instead of dropped.
        EXPECT_FALSE(folder.Exists("F.bad.3"));
        // The victim and the four names, nothing more.
        size_t entries = 0;
        // Adds 1 for each entry that is not the victim, so a leftover temporary name would make
        // the count too high.
        for (const auto& entry : fs::directory_iterator(folder.Root())) entries += entry.path().filename() != "victim";
        size_t expectedEntries = 0;
        for (const std::string& what : row.after) expectedEntries += !what.empty();
        EXPECT_EQ(entries, expectedEntries);
    }
}

TEST(SetAside, Names) {
    // Number 0 is the newest copy and has no digit, so number 2 is the third and last in the
    // chain.
    EXPECT_EQ(Text(tm::SetAsideName("/a/Settings.xml", 0)), "/a/Settings.xml.bad");
    EXPECT_EQ(Text(tm::SetAsideName("/a/Settings.xml", 2)), "/a/Settings.xml.bad.2");
}

// A folder mount sets aside by its own names, in the mount that holds the file.
TEST(SetAside, ThroughAFolderMount) {
    // Left empty on purpose: the call has to pass over this mount and find the file in the second.
    ScratchFolder first;
    ScratchFolder second;
    second.Write("Settings.xml", "damaged");
    second.Write("Settings.xml.bad", "older");
    tm::FileSystem files;
    files.AddFilter(first.Filter(), 0, "");
    files.AddFilter(second.Filter(), 0, "");
    tm::CStringA why;
    EXPECT_TRUE(files.SetAside("Settings.xml", why));
    EXPECT_EQ(second.Read("Settings.xml.bad"), "damaged");
    EXPECT_EQ(second.Read("Settings.xml.bad.1"), "older");
    EXPECT_FALSE(second.Exists("Settings.xml"));
    // The file is gone from both mounts by now. The refusal must give the reason and leave the two
    // copies alone.
    EXPECT_FALSE(files.SetAside("Settings.xml", why));
    EXPECT_EQ(Text(why), "No such file or directory");
    // Asked of the mount directly, with a name that leads out of its folder, which has to be
    // refused.
    EXPECT_FALSE(first.Filter()->SetAside("../escape", why));
}

}  // namespace
}  // namespace mirel
