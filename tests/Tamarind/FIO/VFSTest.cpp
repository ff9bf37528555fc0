/*
 * Runs a folder-backed filter, and the file system that stacks such filters, against real files in
 * a fresh scratch folder per test. The tests drive the filter and then look at the disk through
 * Put, Get and Has, which bypass the code under test, so a call that reports the right result but
 * leaves the wrong bytes is still caught. A filter takes paths relative to its own root, while the
 * helpers take paths relative to the scratch folder: f.txt in a filter mounted at m is m/f.txt to
 * Get.
 */
#include "Core/Exception.h"
#include "FIO/VFS.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

namespace fs = std::filesystem;

// Log lines go to a scratch folder for the whole program.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// A scratch folder removed with the fixture.
class VfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mirel-vfs-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the writable string, and the pattern is
        // the real folder name only after the call. A failure here is fatal and skips the test
        // body.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test during teardown.
        fs::remove_all(m_Root, ignored);
    }

    // Joins without any case folding or separator change, so what the helpers check is the exact
    // spelling on disk.
    std::string Path(const std::string& relative) const { return m_Root + "/" + relative; }

    // Creates the parent folders first, because an ofstream does not. An existing file is
    // truncated, and the temporary stream closes at the end of its statement, so the content is in
    // the file when Put returns.
    void Put(const std::string& relative, const std::string& content) const {
        fs::create_directories(fs::path(Path(relative)).parent_path());
        std::ofstream(Path(relative), std::ios::binary) << content;
    }
    // A missing file gives the same empty string as an empty one; tests pair this with Has where
    // the difference matters.
    std::string Get(const std::string& relative) const {
        std::ifstream in(Path(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Follows links, so a link to nowhere counts as absent here. The test of the temporary name
    // uses symlink_status for that reason.
    bool Has(const std::string& relative) const { return fs::exists(Path(relative)); }

    // The folder is created first because CreateWin32Filter returns null for a missing one.
    // Mounting the same name again is fine: an existing folder is left as it is.
    tm::shared_ptr<tm::Win32Filter> Mount(const std::string& relative) const {
        fs::create_directories(Path(relative));
        return tm::CreateWin32Filter(Path(relative).c_str());
    }

    // Reads from the current position until Read returns 0. With seven bytes at a time, "hello
    // world" (11 bytes) needs at least two reads, so the joining of pieces is exercised too. The
    // file must not be null.
    static std::string ReadAll(const tm::shared_ptr<tm::File>& file) {
        std::string out;
        char buffer[7];
        while (uint32_t n = file->Read(buffer, sizeof buffer)) out.append(buffer, n);
        return out;
    }
    // Takes the stored length instead of looking for a terminator, so a zero byte inside the text
    // would survive the conversion.
    static std::string Text(const tm::CStringA& s) { return std::string(s.Ptr(), size_t(s.Length())); }
    static std::vector<std::string> Texts(const std::vector<tm::CStringA>& list) {
        std::vector<std::string> out;
        for (const tm::CStringA& s : list) out.push_back(Text(s));
        return out;
    }

    // Has no slash at the end, unlike the root of a filter, which ends in exactly one.
    std::string m_Root;
};

TEST_F(VfsTest, CreateWin32FilterNormalisesTheRootAndNeedsAnExistingFolder) {
    fs::create_directories(Path("Skins/Default"));
    auto filter = tm::CreateWin32Filter((m_Root + "\\Skins\\Default").c_str());
    ASSERT_TRUE(filter);
    EXPECT_EQ(Text(filter->root), m_Root + "/Skins/Default/");

    // A slash that is already there is not doubled.
    auto trailing = tm::CreateWin32Filter((m_Root + "/Skins/").c_str());
    ASSERT_TRUE(trailing);
    EXPECT_EQ(Text(trailing->root), m_Root + "/Skins/");

    // A folder spelled in another letter case is found under its real name.
    auto folded = tm::CreateWin32Filter((m_Root + "/skins/DEFAULT").c_str());
    ASSERT_TRUE(folded);
    EXPECT_EQ(Text(folded->root), m_Root + "/Skins/Default/");

    // A missing folder, and below it a path that names a plain file, give a null filter and no
    // exception.
    EXPECT_FALSE(tm::CreateWin32Filter((m_Root + "/missing").c_str()));
    Put("plain.txt", "x");
    EXPECT_FALSE(tm::CreateWin32Filter(Path("plain.txt").c_str()));
}

TEST_F(VfsTest, FullPathJoinsTheRootAndThePath) {
    auto filter = Mount("skin");
    ASSERT_TRUE(filter);
    const std::string root = m_Root + "/skin/";
    // None of these paths exists, so their spelling is kept and only separators change. Both
    // trailing backslashes of the second case go. A leading slash is kept, which gives two slashes
    // after the root and still a path below it. The empty path gives the root with its slash.
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"sub/dir/", root + "sub/dir"},
        {"sub\\dir\\\\", root + "sub/dir"},
        {"a\\b.xml", root + "a/b.xml"},
        {"/lead.xml", root + "/lead.xml"},
        {"", root},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(filter->GetFullPath(c.path)), c.expected) << c.path;

    // An existing name in another letter case gives its real spelling.
    Put("skin/Menus/Main.xml", "<a/>");
    // Folder and file name are both folded: menus finds Menus and MAIN.XML finds Main.xml.
    EXPECT_EQ(Text(filter->GetFullPath("menus\\MAIN.XML")), root + "Menus/Main.xml");
}

TEST_F(VfsTest, OpenModesAndAccess) {
    auto filter = Mount("m");
    ASSERT_TRUE(filter);
    // In the table, mode 8 opens an existing file, 4 opens or creates, 2 creates and refuses an
    // existing file, and 1 creates or truncates. Access 1 reads, 2 writes and 4 appends. A refused
    // open must change nothing: "existing, create new" gives no file object and leaves "abc".
    const struct {
        const char* name;
        bool exists;
        int32_t mode;
        int32_t access;
        bool opens;
        const char* contentAfter;  // null: the file does not exist afterwards
    } cases[] = {
        {"existing, open existing", true, 8, 1, true, "abc"},
        {"missing, open existing", false, 8, 1, false, nullptr},
        {"missing, open always", false, 4, 2, true, ""},
        {"existing, open always", true, 4, 1, true, "abc"},
        {"existing, create new", true, 2, 2, false, "abc"},
        {"missing, create new", false, 2, 2, true, ""},
        {"existing, create always", true, 1, 2, true, ""},
        {"invalid mode", true, 3, 1, false, "abc"},
        {"invalid mode on missing", false, 0, 2, false, nullptr},
        {"append ignores the mode", true, 0, 4, true, "abc"},
        {"append creates", false, 8, 4, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // An earlier case may have left the file, so it is removed first and the exists field
        // alone decides the starting state.
        fs::remove(Path("m/f.txt"), ignored);
        if (c.exists) Put("m/f.txt", "abc");
        auto file = filter->OpenFile("f.txt", c.mode, c.access);
        EXPECT_EQ(bool(file), c.opens);
        // Releases the handle before the disk is checked, so the content read back is that of a
        // closed file.
        file = nullptr;
        EXPECT_EQ(Has("m/f.txt"), c.contentAfter != nullptr);
        if (c.contentAfter) {
            EXPECT_EQ(Get("m/f.txt"), c.contentAfter);
        }
    }
}

TEST_F(VfsTest, AppendAccessWritesAtTheEndAndCannotRead) {
    auto filter = Mount("m");
    Put("m/log.txt", "abc");
    auto file = filter->OpenFile("log.txt", tm::FSFilter::OpenExisting, tm::FSFilter::AccessAppend);
    ASSERT_TRUE(file);
    char buffer[8];
    // A handle opened for appending has no read access; Read reports that as 0 bytes, the same as
    // at the end of a file.
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
    // The seek to the start succeeds but does not decide where appended bytes go: "de" still lands
    // after "abc".
    EXPECT_TRUE(file->Seek(0, 0));
    EXPECT_EQ(file->Write("de", 2), 2u);
    file = nullptr;
    EXPECT_EQ(Get("m/log.txt"), "abcde");

    // Append combined with other bits is not append: only read counts here.
    auto mixed = filter->OpenFile("log.txt", tm::FSFilter::OpenExisting, 4 | 1);
    ASSERT_TRUE(mixed);
    // Access 5 has no write bit once append is disregarded, so Write returns 0 and the content
    // stays "abcde".
    EXPECT_EQ(mixed->Write("x", 1), 0u);
    EXPECT_EQ(ReadAll(mixed), "abcde");
}

TEST_F(VfsTest, ReadWriteSeekTell) {
    auto filter = Mount("m");
    auto file = filter->OpenFile("rw.bin", tm::FSFilter::CreateAlways, 3);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Write("hello world", 11), 11u);
    EXPECT_EQ(file->GetSize(), 11u);
    EXPECT_EQ(Text(file->GetPath()), m_Root + "/m/rw.bin");

    // Reading and writing share one position. It stands at 11 after the write, so without this
    // seek the next Read would return 0.
    ASSERT_TRUE(file->Seek(0, 0));
    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(file->Tell(), 5u);

    // The second argument is the origin: 0 is the start, 1 the current position, 2 the end. The
    // unknown origin 3 is refused, and so is a move to before the start (5 - 100). A refused seek
    // leaves the position at 5.
    EXPECT_FALSE(file->Seek(1, 3));
    EXPECT_EQ(file->Tell(), 5u);
    EXPECT_FALSE(file->Seek(-100, 1));
    EXPECT_EQ(file->Tell(), 5u);

    // Five back from the end is 11 - 5 = 6, the start of "world". Reading it moves to 11, and six
    // back from there is 5 again.
    ASSERT_TRUE(file->Seek(-5, 2));
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
    ASSERT_TRUE(file->Seek(-6, 1));
    EXPECT_EQ(file->Tell(), 5u);

    // Opened with the default mode and access, which read an existing file. The first handle is
    // still open, so its bytes must already be visible to a second one.
    auto readOnly = filter->OpenFile("rw.bin");
    EXPECT_EQ(readOnly->Write("x", 1), 0u);
    EXPECT_EQ(ReadAll(readOnly), "hello world");
}

TEST_F(VfsTest, CheckedOpenThrowsForAMissingFile) {
    auto filter = Mount("m");
    // The overload taking OpenParams reports a missing file as null, while the one taking just a
    // path throws and logs.
    EXPECT_FALSE(filter->OpenFile(tm::FSFilter::OpenParams{"missing.xml", 8, 1}));
    LogCapture log;
    // A try block instead of EXPECT_THROW, because the message is checked as well. FAIL returns
    // from the test, so a call that does not throw cannot pass unnoticed.
    try {
        filter->OpenFile("missing.xml");
        FAIL() << "no exception";
    } catch (const tm::Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: File not found: missing.xml");
    }
    EXPECT_TRUE(log.ContainsText("File not found: missing.xml"));
    // A folder is not a file.
    fs::create_directories(Path("m/folder"));
    EXPECT_THROW(filter->OpenFile("folder"), tm::Exception);
    EXPECT_FALSE(filter->OpenFileInMemory("folder"));
    // Exists also counts folders, so a true answer does not mean that the name can be opened.
    EXPECT_TRUE(filter->Exists("folder"));
}

TEST_F(VfsTest, FileInMemory) {
    auto filter = Mount("m");
    // The explicit length 3 keeps the zero byte and the b; built from the literal alone, the
    // string would end after the a.
    Put("m/data.bin", std::string("a\0b", 3));
    Put("m/empty.bin", "");

    auto file = filter->OpenFileInMemory("data.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetSize(), 3u);
    const uint8_t* data = file->GetData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 3), std::string("a\0b", 3));
    // Asking again gives the same pointer, so the content is not loaded into a new place by each
    // call.
    EXPECT_EQ(file->GetData(), data);

    // Truncating the file while its content is in use leaves the content intact.
    ASSERT_TRUE(filter->WriteFile("data.bin", ""));
    EXPECT_EQ(data[2], 'b');

    auto empty = filter->OpenFileInMemory("empty.bin");
    ASSERT_TRUE(empty);
    // An empty file gives a valid object with size 0 and null data, while a missing file gives no
    // object. Callers have to test the object, not the data pointer, to tell the two apart.
    EXPECT_EQ(empty->GetSize(), 0u);
    EXPECT_EQ(empty->GetData(), nullptr);

    EXPECT_FALSE(filter->OpenFileInMemory("missing.bin"));
}

TEST_F(VfsTest, NamesMatchInAnyLetterCaseAndWithBackslashes) {
    auto filter = Mount("skin");
    Put("skin/Menus/Main.XML", "main");

    EXPECT_TRUE(filter->Exists("Menus/Main.XML"));
    EXPECT_TRUE(filter->Exists("menus\\main.xml"));
    EXPECT_FALSE(filter->Exists("menus\\other.xml"));
    auto file = filter->OpenFileInMemory("MENUS/main.xml");
    ASSERT_TRUE(file);
    // The path reported is the spelling on disk, not the one asked for.
    EXPECT_EQ(Text(file->GetPath()), m_Root + "/skin/Menus/Main.XML");
    EXPECT_EQ(ReadAll(filter->OpenFile("menus\\MAIN.xml")), "main");

    // Writing to a case-folded name replaces the existing file.
    ASSERT_TRUE(filter->WriteFile("menus/main.xml", "new"));
    EXPECT_EQ(Get("skin/Menus/Main.XML"), "new");
    // A second file under the spelling passed in would mean that the name was not folded before
    // the write.
    EXPECT_FALSE(Has("skin/Menus/main.xml"));
    // A new file in a case-folded folder keeps its own spelling.
    ASSERT_TRUE(filter->WriteFile("MENUS/Extra.xml", "x"));
    EXPECT_TRUE(Has("skin/Menus/Extra.xml"));

    uint64_t time = 0;
    // Access and modification time are both set to a known instant with half a second, so the
    // fraction is checked too.
    const timespec times[2] = {{1577934245, 500000000}, {1577934245, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("skin/Menus/Main.XML").c_str(), times, 0), 0);
    ASSERT_TRUE(filter->GetLastWriteTime("menus/main.xml", time));
    // The result counts units of 100 ns: the seconds are shifted by 11644473600 and multiplied by
    // 10,000,000, and the half second adds 5,000,000. The ull suffixes keep the product, about
    // 1.3e17, in 64 bits.
    EXPECT_EQ(time, (1577934245ull + 11644473600ull) * 10000000ull + 5000000ull);
    EXPECT_FALSE(filter->GetLastWriteTime("missing.xml", time));

    EXPECT_TRUE(filter->Delete("MENUS\\main.xml"));
    EXPECT_FALSE(Has("skin/Menus/Main.XML"));
    EXPECT_FALSE(filter->Delete("MENUS\\main.xml"));
    // Menus still exists and holds Extra.xml; Delete refuses a folder.
    EXPECT_FALSE(filter->Delete("Menus"));
}

TEST_F(VfsTest, ParentComponentsNeverLeaveTheMount) {
    auto filter = Mount("skin");
    Put("outside.txt", "secret");
    Put("skin/inside.txt", "in");
    LogCapture log;

    EXPECT_FALSE(filter->OpenFile("../outside.txt", 8, 1));
    // Goes into sub, back to the root and then one above it, with backslashes. Mode 1 with access
    // 2 would truncate outside.txt if the path were accepted, which the content check further down
    // would show.
    EXPECT_FALSE(filter->OpenFile("sub\\..\\..\\outside.txt", 1, 2));
    EXPECT_FALSE(filter->OpenFileInMemory("../outside.txt"));
    EXPECT_FALSE(filter->WriteFile("../outside.txt", "x"));
    EXPECT_FALSE(filter->Delete("../outside.txt"));
    // Rename checks both ends: first a source outside the mount, then a target outside it.
    EXPECT_FALSE(filter->Rename("../outside.txt", "taken.txt"));
    EXPECT_FALSE(filter->Rename("inside.txt", "../moved.txt"));
    EXPECT_FALSE(filter->Exists("../outside.txt"));
    uint64_t time = 0;
    EXPECT_FALSE(filter->GetLastWriteTime("../outside.txt", time));
    std::vector<tm::CStringA> names;
    // ListFiles has no result to test, so patterns that climb out are judged by the list staying
    // empty.
    filter->ListFiles("..\\*.txt", names);
    filter->ListFiles("*/../../*", names);
    EXPECT_TRUE(names.empty());

    // The disk is checked as well as the return values, so a call that reports failure after
    // touching a file is still caught.
    EXPECT_EQ(Get("outside.txt"), "secret");
    EXPECT_TRUE(Has("skin/inside.txt"));
    EXPECT_FALSE(Has("moved.txt"));
    EXPECT_TRUE(log.ContainsText("W: Win32Filter: path leaves its mount: ../outside.txt"));
    // A name that merely contains two dots is fine.
    ASSERT_TRUE(filter->WriteFile("a..b.txt", "ok"));
    EXPECT_EQ(Get("skin/a..b.txt"), "ok");
}

TEST_F(VfsTest, ListFilesAndListRoot) {
    auto filter = Mount("skin");
    Put("skin/b.xml", "");
    Put("skin/A.XML", "");
    Put("skin/c.png", "");
    Put("skin/noext", "");
    Put("skin/.hidden.xml", "");
    Put("skin/Sub/one.Xml", "");
    Put("skin/Sub/two.txt", "");

    std::vector<tm::CStringA> names;
    filter->ListFiles("*.xml", names);
    // Matching ignores letter case, and the names are sorted by byte value, so the capital A comes
    // before b. The name .hidden.xml fits the pattern but is left out, as a name starting with a
    // dot.
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"A.XML", "b.xml"}));

    names.clear();
    filter->ListFiles("sub\\*.XML", names);
    // Names come back without the folder part of the pattern.
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"one.Xml"}));

    names.clear();
    filter->ListFiles("?.*", names);
    // The question mark stands for exactly one character, so noext and Sub do not match.
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"A.XML", "b.xml", "c.png"}));

    names.clear();
    filter->ListFiles("*.*", names);
    // As on Windows, this pattern also matches names without a dot, and it lists folders along
    // with files.
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"A.XML", "Sub", "b.xml", "c.png", "noext"}));

    names.clear();
    filter->ListFiles("missing/*", names);
    EXPECT_TRUE(names.empty());

    std::vector<tm::CStringA> files, folders;
    filter->ListRoot(&files, &folders);
    EXPECT_EQ(Texts(files), (std::vector<std::string>{"A.XML", "b.xml", "c.png", "noext"}));
    EXPECT_EQ(Texts(folders), (std::vector<std::string>{"Sub"}));
    folders.clear();
    // The file list may be null when only the folders are wanted.
    filter->ListRoot(nullptr, &folders);
    EXPECT_EQ(Texts(folders), (std::vector<std::string>{"Sub"}));
}

TEST_F(VfsTest, RenameRefusesAnExistingTarget) {
    auto filter = Mount("m");
    Put("m/a.txt", "a");
    Put("m/b.txt", "b");
    EXPECT_FALSE(filter->Rename("a.txt", "b.txt"));
    // B.TXT folds to the existing b.txt, so it is refused like the exact name.
    EXPECT_FALSE(filter->Rename("a.txt", "B.TXT"));
    EXPECT_EQ(Get("m/b.txt"), "b");
    EXPECT_TRUE(filter->Rename("a.txt", "c.txt"));
    EXPECT_EQ(Get("m/c.txt"), "a");
    EXPECT_FALSE(filter->Rename("a.txt", "d.txt"));
    // Changing only the letter case is a rename of its own.
    EXPECT_TRUE(filter->Rename("c.txt", "C.txt"));
    // Folding finds c.txt for the target C.txt, but that is the source itself, so the refusal of
    // existing targets must not apply.
    EXPECT_TRUE(Has("m/C.txt"));
    EXPECT_FALSE(Has("m/c.txt"));
}

TEST_F(VfsTest, FileSystemAsksItsMountsInOrder) {
    auto first = Mount("first");
    auto second = Mount("second");
    Put("first/same.xml", "first");
    Put("second/same.xml", "second");
    Put("second/only.xml", "only");
    fs::create_directories(Path("second/sub"));

    tm::shared_ptr<tm::FileSystem> vfs = tm::make_shared<tm::FileSystem>();
    vfs->AddFilter(first, 0, "");
    vfs->AddFilter(second, 7, "two");

    EXPECT_EQ(ReadAll(vfs->OpenFile("same.xml")), "first");
    EXPECT_EQ(ReadAll(vfs->OpenFile("only.xml")), "only");
    EXPECT_TRUE(vfs->Exists("only.xml"));
    EXPECT_FALSE(vfs->Exists("none.xml"));
    // The first mount answers even though only the second has the file: this call joins a path and
    // does not search.
    EXPECT_EQ(Text(vfs->GetFullPath("only.xml")), m_Root + "/first/only.xml");

    std::vector<tm::CStringA> names;
    vfs->ListFiles("*.xml", names);
    // The lists of the mounts are joined in mount order, neither merged nor sorted again: same.xml
    // from the first, then only.xml and same.xml from the second.
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"same.xml", "only.xml", "same.xml"}));
    std::vector<tm::CStringA> folders;
    vfs->ListRoot(nullptr, &folders);
    EXPECT_EQ(Texts(folders), (std::vector<std::string>{"sub"}));

    // A write lands in the first mount where the file can be created.
    ASSERT_TRUE(vfs->WriteFile("sub/new.txt", "n"));
    // The folder sub exists just in the second mount, and writing does not create folders, so the
    // first mount fails and the second takes the file.
    EXPECT_TRUE(Has("second/sub/new.txt"));
    ASSERT_TRUE(vfs->WriteFile("top.txt", "t"));
    EXPECT_TRUE(Has("first/top.txt"));
    EXPECT_FALSE(vfs->WriteFile("nowhere/x.txt", "x"));

    EXPECT_TRUE(vfs->Rename("only.xml", "renamed.xml"));
    EXPECT_TRUE(Has("second/renamed.xml"));
    // Deletes the first match alone; the file of the same name in the second mount then becomes
    // visible.
    EXPECT_TRUE(vfs->Delete("same.xml"));
    EXPECT_FALSE(Has("first/same.xml"));
    EXPECT_EQ(ReadAll(vfs->OpenFile("same.xml")), "second");

    uint64_t time = 0;
    EXPECT_TRUE(vfs->GetLastWriteTime("renamed.xml", time));
    EXPECT_NE(time, 0u);
    EXPECT_TRUE(vfs->OpenFileInMemory("renamed.xml"));

    auto it = vfs->CreateIterator();
    ASSERT_TRUE(it);
    ASSERT_TRUE(it->IsValid());
    EXPECT_EQ(it->GetFilter().get(), first.get());
    // Flags and name are handed back as given to AddFilter.
    EXPECT_EQ(it->GetFlags(), 0);
    it->Next();
    ASSERT_TRUE(it->IsValid());
    EXPECT_EQ(it->GetFlags(), 7);
    EXPECT_EQ(Text(it->GetName()), "two");
    it->Next();
    EXPECT_FALSE(it->IsValid());
    // Stepping past the end is allowed and leaves the iterator invalid.
    it->Next();
    EXPECT_FALSE(it->IsValid());
    EXPECT_FALSE(first->CreateIterator());

    // A mount put first answers first; removing it restores the order.
    vfs->AddFilterFirst(second, 0, "");
    EXPECT_EQ(ReadAll(vfs->OpenFile("same.xml")), "second");
    EXPECT_EQ(Text(vfs->GetFullPath("x")), m_Root + "/second/x");
    // The second filter is mounted twice by now, at the front and in its old place. Each call
    // removes one entry, so two succeed and the third finds nothing.
    EXPECT_TRUE(vfs->RemoveFilter(second.get()));
    EXPECT_TRUE(vfs->RemoveFilter(second.get()));
    EXPECT_FALSE(vfs->RemoveFilter(second.get()));
    EXPECT_EQ(Text(vfs->GetFullPath("x")), m_Root + "/first/x");
    // The local handle is the last one: neither the file system nor the finished iterator still
    // holds the filter.
    EXPECT_EQ(second->GetRefCount(), 1);

    tm::FileSystem empty;
    EXPECT_FALSE(empty.OpenFileInMemory("same.xml"));
    EXPECT_TRUE(empty.GetFullPath("x").IsEmpty());
    EXPECT_THROW(empty.OpenFile("same.xml"), tm::Exception);
}

TEST_F(VfsTest, WriteFileWritesEverything) {
    auto filter = Mount("m");
    ASSERT_TRUE(filter->WriteFile("w.txt", "first version"));
    // Shorter than the first content, so a write that did not truncate would show as
    // "secondversion".
    ASSERT_TRUE(filter->WriteFile("w.txt", "second"));
    EXPECT_EQ(Get("m/w.txt"), "second");
    // Empty data is a valid write and leaves an empty file.
    ASSERT_TRUE(filter->WriteFile("e.txt", tm::TDesC8()));
    EXPECT_TRUE(Has("m/e.txt"));
    EXPECT_EQ(Get("m/e.txt"), "");
    EXPECT_FALSE(filter->WriteFile("no/such/folder.txt", "x"));
}

TEST_F(VfsTest, RenameReplacingReplacesTheTarget) {
    auto filter = Mount("m");
    Put("m/a.txt", "new");
    Put("m/Settings.xml", "old");
    EXPECT_TRUE(filter->RenameReplacing("a.txt", "settings.XML"));  // the existing name in its own case
    EXPECT_EQ(Get("m/Settings.xml"), "new");
    EXPECT_FALSE(Has("m/a.txt"));
    EXPECT_TRUE(filter->RenameReplacing("Settings.xml", "fresh.xml"));
    EXPECT_EQ(Get("m/fresh.xml"), "new");
    // Refused: a missing source, a folder as source, a path out of the mount, no replacing filter.
    EXPECT_FALSE(filter->RenameReplacing("none.txt", "fresh.xml"));
    fs::create_directories(Path("m/dir"));
    EXPECT_FALSE(filter->RenameReplacing("dir", "fresh.xml"));
    EXPECT_FALSE(filter->RenameReplacing("fresh.xml", "../out.xml"));
    EXPECT_EQ(Get("m/fresh.xml"), "new");
    tm::FileSystem vfs;
    // This mount comes first but lacks fresh.xml, so the rename has to go on to the second one.
    vfs.AddFilter(Mount("other"), 0, "");
    vfs.AddFilter(filter, 0, "");
    EXPECT_TRUE(vfs.RenameReplacing("fresh.xml", "final.xml"));
    EXPECT_EQ(Get("m/final.xml"), "new");
}

TEST_F(VfsTest, WriteFileAtomicLeavesOldOrNewContentOnly) {
    auto filter = Mount("m");
    ASSERT_TRUE(filter->WriteFileAtomic("s.xml", "first"));
    ASSERT_TRUE(filter->WriteFileAtomic("s.xml", "second version"));
    EXPECT_EQ(Get("m/s.xml"), "second version");
    ASSERT_TRUE(filter->WriteFileAtomic("e.xml", tm::TDesC8()));
    EXPECT_EQ(Get("m/e.xml"), "");
    // The temporary file is named after the target with .tmp added, and a successful write leaves
    // none behind.
    EXPECT_FALSE(Has("m/s.xml.tmp"));

    // The rename fails (the target is a folder with content): the target and
    // its content stay, the temporary file goes.
    Put("m/busy/inside.txt", "kept");
    EXPECT_FALSE(filter->WriteFileAtomic("busy", "data"));
    EXPECT_EQ(Get("m/busy/inside.txt"), "kept");
    EXPECT_FALSE(Has("m/busy.tmp"));
    // The temporary file cannot be created.
    EXPECT_FALSE(filter->WriteFileAtomic("no/such/folder.txt", "x"));
    EXPECT_FALSE(filter->WriteFileAtomic("", "x"));

    // Through a file system: the temporary file and the rename stay in the mount that takes the write.
    tm::FileSystem vfs;
    vfs.AddFilter(filter, 0, "");
    ASSERT_TRUE(vfs.WriteFileAtomic("s.xml", "third"));
    EXPECT_EQ(Get("m/s.xml"), "third");
}

// Whatever stands at "<name>.tmp" (planted, or left by a write that never
// ended) is never written through: the write takes another name, and only a
// plain file left there goes.
TEST_F(VfsTest, WriteFileAtomicNeverWritesThroughWhatStandsAtTheTemporaryName) {
    struct Case {
        const char* name;
        // The first argument is the full path of the temporary name, the second that of a file
        // that must keep its bytes. The lambdas capture nothing, so they convert to this plain
        // function pointer.
        void (*plant)(const std::string& at, const std::string& victim);
        bool leftGone;  // the thing at the temporary name is removed after the write
    };
    const Case cases[] = {
        {"link to the viewer's file", [](const std::string& at, const std::string& victim) {
             ::symlink(victim.c_str(), at.c_str());
         }, false},
        {"link to nowhere", [](const std::string& at, const std::string&) { ::symlink("/nonexistent/x", at.c_str()); },
         false},
        {"pipe", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0600); }, false},
        {"folder", [](const std::string& at, const std::string&) { fs::create_directories(at + "/inside"); }, false},
        {"file left by an earlier write", [](const std::string& at, const std::string&) {
             std::ofstream(at) << "half written";
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mounted anew for each case, because the folder is removed at the end of the loop body.
        auto filter = Mount("m");
        Put("victim.doc", "the viewer's own bytes");
        Put("m/icon_101.png", "old logo");
        c.plant(Path("m/icon_101.png.tmp"), Path("victim.doc"));
        ASSERT_TRUE(filter->WriteFileAtomic("icon_101.png", "new logo"));
        EXPECT_EQ(Get("m/icon_101.png"), "new logo");
        EXPECT_EQ(Get("victim.doc"), "the viewer's own bytes");
        // symlink_status looks at the link itself. Plain exists would follow the link to nowhere
        // and call it gone.
        EXPECT_EQ(fs::exists(fs::symlink_status(Path("m/icon_101.png.tmp"))), !c.leftGone);
        // Nothing else is left behind.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Path("m"))) names.push_back(entry.path().filename().string());
        // A directory iterator has no fixed order, so the names are sorted before they are
        // compared. A third name would be a temporary file left under its other name.
        std::sort(names.begin(), names.end());
        const std::vector<std::string> left = c.leftGone ? std::vector<std::string>{"icon_101.png"}
                                                         : std::vector<std::string>{"icon_101.png", "icon_101.png.tmp"};
        EXPECT_EQ(names, left);
        fs::remove_all(Path("m"));
    }
}

TEST_F(VfsTest, OnlyPlainFilesOpenAndAPipeNeverHoldsTheOpen) {
    auto filter = Mount("m");
    // Nothing holds the other end of this pipe, so an ordinary blocking open for reading would
    // wait for a writer: a mistake here can show as a test that hangs.
    ASSERT_EQ(::mkfifo(Path("m/icon_101.png").c_str(), 0600), 0);
    fs::create_directories(Path("m/folder"));
    for (const char* name : {"icon_101.png", "folder"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(filter->Exists(name));
        EXPECT_FALSE(filter->OpenFileInMemory(name));
        // Modes that create or truncate are included, since a name already taken by a pipe or
        // folder has to be refused by them too.
        for (int32_t mode : {tm::FSFilter::OpenExisting, tm::FSFilter::OpenAlways, tm::FSFilter::CreateAlways})
            for (int32_t access : {tm::FSFilter::AccessRead, tm::FSFilter::AccessWrite, tm::FSFilter::AccessAppend})
                EXPECT_FALSE(filter->OpenFile(tm::FSFilter::OpenParams{name, mode, access})) << mode << " " << access;
        EXPECT_FALSE(filter->DeletePlainFile(name));
    }
    // WhyUnreadable takes a full path and gives the reason as text, which is empty for a file that
    // can be read.
    EXPECT_EQ(std::string(tm::WhyUnreadable(filter->GetFullPath("icon_101.png")).CStr()), "it is not a plain file");
    EXPECT_EQ(std::string(tm::WhyUnreadable(filter->GetFullPath("folder")).CStr()), "it is a folder");
    EXPECT_EQ(std::string(tm::WhyUnreadable(filter->GetFullPath("missing")).CStr()), "No such file or directory");

    // A plain file opens, and once open reads and writes as usual (no longer non-blocking).
    Put("m/plain.txt", "text");
    EXPECT_EQ(std::string(tm::WhyUnreadable(filter->GetFullPath("plain.txt")).CStr()), "");
    auto file = filter->OpenFile(tm::FSFilter::OpenParams{"plain.txt", tm::FSFilter::OpenExisting, 3});
    ASSERT_TRUE(file);
    // The cast to the concrete type gives access to the descriptor, whose flags tell whether later
    // reads and writes may block as usual.
    EXPECT_EQ(fcntl(static_cast<tm::Win32File*>(file.get())->fd, F_GETFL) & O_NONBLOCK, 0);
    // The file is still open here; on POSIX systems the name can go while the handle stays.
    EXPECT_TRUE(filter->DeletePlainFile("plain.txt"));
    EXPECT_FALSE(Has("m/plain.txt"));
}

}  // namespace
}  // namespace mirel
