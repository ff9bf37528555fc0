// Start-up without a display: the resolution folders, the skin mounts, the
// settings folder's seeding and the refusals of InitApp.
#include "FIO/VFS.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/NetworkManager.h"
#include "Serialization/DataProtection.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/OtherUser.h"
#include "TestSupport/ScratchFolder.h"
#include "ZEMOHost/Startup.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mirel {
namespace {

using zemo::ViewRect;

// Turns mounted filters into folder names that a test can compare in order. The scratch folder's
// own path is cut off the front, so base + "/Common/" comes out as "/Common/" wherever the folder
// was made. A filter of another type becomes "?" instead of being dropped, so the count and the
// positions still match the real list.
std::vector<std::string> Roots(const std::vector<tm::shared_ptr<tm::FSFilter>>& filters, const std::string& base) {
    std::vector<std::string> roots;
    for (const auto& filter : filters) {
        const auto* folder = dynamic_cast<const tm::Win32Filter*>(filter.get());
        std::string root = folder ? std::string(folder->root.Ptr(), size_t(folder->root.Length())) : "?";
        // rfind from position 0 can match at the very start alone, so this is a prefix test. A
        // root outside the base keeps its full path and shows up as a mismatch.
        if (root.rfind(base, 0) == 0) root = root.substr(base.size());
        roots.push_back(root);
    }
    return roots;
}

// Keeps the order of GetMounts, since the order is what the mount tests are about.
std::vector<std::string> MountRoots(const tm::FileSystem& files, const std::string& base) {
    std::vector<tm::shared_ptr<tm::FSFilter>> filters;
    for (const auto& mount : files.GetMounts()) filters.push_back(mount.filter);
    return Roots(filters, base);
}

// The permission bits without the file type, or -1 when nothing can be looked up. As -1 equals no
// octal mode, a check for 0600 also proves that the file exists. stat follows links, so for a link
// this is the mode of its target.
int Mode(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// All seven folders exist, so a name that is absent from an expected list was not asked for. With
// 1280x720 and 2D the plain "3D" folder stays out, while the full-HD pair 1920x1080 and
// 1920x1080x3D is added at the end as the fallback.
TEST(StartupTest, ResolutionFoldersInOrderWherePresent) {
    ScratchFolder base;
    for (const char* name : {"Common", "2D", "1280x720", "1280x720x2D", "1920x1080", "1920x1080x3D", "3D"})
        base.Write(std::string(name) + "/x", "");
    tm::Resolution resolution;
    resolution.Id = "1280x720";
    resolution.ModeId = "2D";
    EXPECT_EQ(Roots(zemo::CollectResolutionFolders(base.Root(), resolution), base.Root()),
              (std::vector<std::string>{"/Common/", "/2D/", "/1280x720/", "/1280x720x2D/", "/1920x1080/",
                                        "/1920x1080x3D/"}));
    // The full-HD mode adds no fallback; missing folders are left out.
    resolution.Id = "1920x1080";
    // There is neither a "4K" nor a "1920x1080x4K" folder here, so two roots remain. 1920x1080x3D
    // does exist, and its absence from the result shows that the fallback is not added to a mode
    // that is already full HD.
    resolution.ModeId = "4K";
    EXPECT_EQ(Roots(zemo::CollectResolutionFolders(base.Root(), resolution), base.Root()),
              (std::vector<std::string>{"/Common/", "/1920x1080/"}));
}

// Lays out the skin folders before a test body builds its FiltersCustomizator, which mounts into
// the shared `files`. The tests then read the mount list back from `files`.
class MountsTest : public ::testing::Test {
protected:
    // Product B is given no "fr" set on purpose: it shows that a folder that is not there is
    // passed over without upsetting the order of the others.
    MountsTest() {
        for (const char* folder : {"Products/A/Skins/Common", "Products/B/Skins/Common", "Skins/S/Common",
                                   "Skins/S/1920x1080", "Skins/Data", "Skins/S/fr/Common", "Skins/fr/Common",
                                   "Skins/rtl/Common", "Products/A/Skins/fr/Common"})
            root.Write(std::string(folder) + "/marker", folder);
        // The same name with different contents in two mounts: what is read back tells which of
        // the two was asked first.
        root.Write("Skins/S/Common/same.txt", "common");
        root.Write("Skins/S/1920x1080/same.txt", "hd");
        settings.SkinId = "S";
        settings.ProductFolder = "A;B";
    }

    ScratchFolder root;
    zemo::ZEMOSettings settings;
    tm::shared_ptr<tm::FileSystem> files = tm::make_shared<tm::FileSystem>();
};

// The "fr" and "rtl" folders are on the disk too, but they must not appear until SetExtraFolders
// names them.
TEST_F(MountsTest, ProductsBeforeTheSkinBeforeData) {
    zemo::FiltersCustomizator mounts(files, root.Root(), settings);
    EXPECT_EQ(MountRoots(*files, root.Root()),
              (std::vector<std::string>{"/Products/A/Skins/Common/", "/Products/B/Skins/Common/", "/Skins/S/Common/",
                                        "/Skins/S/1920x1080/", "/Skins/Data/"}));
    // Common is asked before the resolution folders of its set.
    tm::shared_ptr<tm::FileInMemory> file = files->OpenFileInMemory("same.txt");
    // Stops the test here on a null file, because the next line reads through it.
    ASSERT_TRUE(file);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->GetData()), file->GetSize()), "common");
}

TEST_F(MountsTest, ExtraFoldersReplaceTheFrontMounts) {
    zemo::FiltersCustomizator mounts(files, root.Root(), settings);
    // The five mounts without extra folders, kept as the baseline for the counts and the final
    // comparison below.
    const std::vector<std::string> initial = MountRoots(*files, root.Root());
    // Worked through for "A;B": the name's own set comes first, then for A the skin's "fr" and A's
    // "fr", then for B the skin's "fr" alone, since B has none. That is why /Skins/S/fr/Common/ is
    // expected twice, and four mounts stand before the five initial ones.
    mounts.SetExtraFolders({"fr"});  // per product piece: the skin's set, then the product's; then the name's
    EXPECT_EQ(MountRoots(*files, root.Root()),
              (std::vector<std::string>{"/Skins/fr/Common/", "/Skins/S/fr/Common/", "/Products/A/Skins/fr/Common/",
                                        "/Skins/S/fr/Common/", "/Products/A/Skins/Common/", "/Products/B/Skins/Common/", "/Skins/S/Common/",
                                        "/Skins/S/1920x1080/", "/Skins/Data/"}));
    mounts.SetExtraFolders({"rtl"});
    EXPECT_EQ(MountRoots(*files, root.Root())[0], "/Skins/rtl/Common/");
    // One mount more than the baseline, six in all: the four "fr" mounts are gone and "rtl" exists
    // in a single place. Had the names piled up, there would be ten.
    EXPECT_EQ(MountRoots(*files, root.Root()).size(), initial.size() + 1);
    // A name that would climb out of the skin mounts nothing.
    LogCapture log;
    mounts.SetExtraFolders({"../../etc"});
    // Equal to the baseline, so the refused name also took the "rtl" mount of the call before
    // away.
    EXPECT_EQ(MountRoots(*files, root.Root()), initial);
    EXPECT_TRUE(log.Contains("E: skin folder name refused: ../../etc"));
}

// A window that records what start-up asks of it.
class NoWindow final : public zemo::IHostWindow {
public:
    // A 4:3 area, so that fitting a 16:9 picture into it leaves bars above and below, and the
    // fitted rectangle differs from the whole window.
    void GetClientSize(int32_t& width, int32_t& height) override {
        width = 1024;
        height = 768;
    }
    // The rectangle is noted before the refusal, so a test can tell a start-up that got as far as
    // the window from one that ended earlier.
    uintptr_t CreateRenderWindow(const ViewRect& rect) override {
        created.push_back(rect);
        return 0;  // the window system refuses
    }
    tm::shared_ptr<tm::Renderer> CreateRenderer(uintptr_t, const tm::shared_ptr<tm::FileSystem>&, int32_t) override {
        return nullptr;
    }
    // Stays empty when InitApp gives up before it asks for a window.
    std::vector<ViewRect> created;
};

// Two scratch folders stand for the installation and the user's configuration: `program` holds the
// seeds, and XDG_CONFIG_HOME points at `config`, where StartupFolders::Compute puts its "Mirel"
// folder. Compute reads the variable anew, so some tests point it at another folder for each case
// and put it back afterwards.
class SeedingTest : public ::testing::Test {
protected:
    SeedingTest() {
        ::setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
        program.Write("SettingsRO.xml", "<Settings/>");
        program.Write("Settings.xml", "<Settings><Language>en</Language></Settings>");
        program.Write("HaldenSettings.xml", "<Settings/>");
    }
    // The environment belongs to the whole process. Without this, later tests in the same program
    // would still be sent to this fixture's folder. The body runs before the members are
    // destroyed, so the variable goes first.
    ~SeedingTest() override { ::unsetenv("XDG_CONFIG_HOME"); }

    std::string Settings() const { return config.Path("Mirel"); }

    ScratchFolder program;
    ScratchFolder config;
};

// The folder and its files are open to their owner alone, whatever modes the seeds in the program
// folder have.
TEST_F(SeedingTest, SeedsAMissingFolderPrivately) {
    const zemo::StartupFolders folders = zemo::StartupFolders::Compute(program.Root(), {});
    EXPECT_EQ(folders.Settings, Settings());
    EXPECT_TRUE(folders.Resource.empty());  // no Skins beside the program
    EXPECT_EQ(Mode(Settings()), 0700);
    for (const char* name : {"SettingsRO.xml", "Settings.xml", "HaldenSettings.xml"})
        EXPECT_EQ(Mode(Settings() + "/" + name), 0600) << name;
}

// "preset" contains the word and "--reset" ends with it, yet neither counts: the argument must be
// exactly "reset". The text "mine" is in no seed, so reading it back shows whether a file was
// copied over.
TEST_F(SeedingTest, OnlyAWholeResetArgumentSeedsAgain) {
    zemo::StartupFolders::Compute(program.Root(), {});
    config.Write("Mirel/Settings.xml", "mine");
    zemo::StartupFolders::Compute(program.Root(), {"preset", "--reset"});
    EXPECT_EQ(config.Read("Mirel/Settings.xml"), "mine");
    ::unlink(Settings().append("/Settings.xml").c_str());
    // SettingsRO.xml is the sign that the folder was seeded before. A missing Settings.xml alone
    // does not bring a new copy.
    zemo::StartupFolders::Compute(program.Root(), {});  // SettingsRO.xml is there: nothing copied
    EXPECT_FALSE(config.Exists("Mirel/Settings.xml"));
    config.Write("Mirel/Settings.xml", "mine");
    zemo::StartupFolders::Compute(program.Root(), {"reset"});
    EXPECT_EQ(config.Read("Mirel/Settings.xml"), program.Read("Settings.xml"));
}

// Here the dashes are part of the word: "check" is too short and "--checks" too long. The position
// does not matter, and "--check" can stand beside "reset".
TEST_F(SeedingTest, OnlyAWholeCheckArgumentMakesTheCheckClient) {
    EXPECT_FALSE(zemo::StartupFolders::Compute(program.Root(), {}).CheckRun);
    EXPECT_FALSE(zemo::StartupFolders::Compute(program.Root(), {"check", "--checks"}).CheckRun);
    EXPECT_TRUE(zemo::StartupFolders::Compute(program.Root(), {"reset", "--check"}).CheckRun);
}

// The seed carries its password in plain text, and seeding must not pass it on like that. The
// address and the user name are expected unchanged, and the password must differ in the file but
// come back whole through UnprotectString.
TEST_F(SeedingTest, TheClientSettingsSeedIsStoredWithItsSecretsProtected) {
    program.Write("HaldenSettings.xml",
                  R"(<Settings ConnectionServer="http://127.0.0.1:1" Username="demo@mirel.test" Pwd="mirel-demo"/>)");
    LogCapture log;
    zemo::StartupFolders::Compute(program.Root(), {"reset"});
    EXPECT_EQ(Mode(Settings() + "/HaldenSettings.xml"), 0600);
    tinyxml2::XMLDocument stored;
    // The checks below go through the root element, so a file that does not parse has to end the
    // test here.
    ASSERT_EQ(stored.Parse(config.Read("Mirel/HaldenSettings.xml").c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = stored.RootElement();
    EXPECT_STREQ(root->Attribute("ConnectionServer"), "http://127.0.0.1:1");
    EXPECT_STREQ(root->Attribute("Username"), "demo@mirel.test");
    // An assertion, because a missing attribute would slip through the next check: a null pointer
    // counts as different from the text.
    ASSERT_TRUE(root->Attribute("Pwd"));
    EXPECT_STRNE(root->Attribute("Pwd"), "mirel-demo");
    EXPECT_EQ(std::string(tm::UnprotectString(tm::TDesC8(root->Attribute("Pwd"))).CStr()), "mirel-demo");
    EXPECT_FALSE(log.ContainsText("W: ") || log.ContainsText("E: ")) << log.Text();

    // A seed that does not read is copied as it is; the client sets it aside later.
    program.Write("HaldenSettings.xml", "<Settings Pwd=");
    // The folder is seeded already, so it takes "reset" to have the changed seed read at all.
    zemo::StartupFolders::Compute(program.Root(), {"reset"});
    EXPECT_EQ(config.Read("Mirel/HaldenSettings.xml"), "<Settings Pwd=");
    EXPECT_TRUE(log.ContainsText("W: seeding " + program.Path("HaldenSettings.xml") + " as it is: ")) << log.Text();
}

// A read-only copy that is no settings document holds nothing of the
// viewer's: it is copied again from the program folder, and the other files
// stay. What may not be read or written over (not a plain file, another
// user's) is set aside first, never followed; the line comes once the copy is
// there, a warning: the start goes on.
TEST_F(SeedingTest, ADamagedReadOnlyFileIsSeededAgainAlone) {
    namespace fs = std::filesystem;
    // It has a child element because an empty Settings element itself counts as damage, as one of
    // the cases below shows. The fixture's own "<Settings/>" would not do as a good copy.
    const std::string seed = "<Settings><SkinId>S</SkinId></Settings>";
    program.Write("SettingsRO.xml", seed);
    // One kind of damage and what must come of it. `damage` is the reason given in brackets in the
    // message, and `setAside` tells whether the old entry moves to ".bad" or is simply written
    // over.
    struct Case {
        const char* name;
        const char* damage;
        bool setAside;
        fs::file_type kept;  // what the set-aside name holds then
        // A plain function pointer, so the planting lambdas can capture nothing: the path of the
        // read-only copy and that of the viewer's file are handed in.
        void (*plant)(const std::string& path, const std::string& victim);
        const char* parser = nullptr;  // the parser's own words, in the log only
    };
    const Case cases[] = {
        {"cut short", "it is not well-formed XML at line 1", false, fs::file_type::not_found,
         [](const std::string& path, const std::string&) { std::ofstream(path) << "<Settings><SkinId>S</Ski"; },
         "XmlParsing error: XML_ERROR_PARSING_ELEMENT at line 1"},
        {"random bytes", "it is not well-formed XML at line 1", false, fs::file_type::not_found,
         [](const std::string& path, const std::string&) {
             std::ofstream(path) << std::string("\x93\x01\xfe<\x7f", 5);
         },
         "XmlParsing error: XML_ERROR_PARSING at line 1"},
        {"another top element", "its top element is config, not Settings", false, fs::file_type::not_found,
         [](const std::string& path, const std::string&) {
             std::ofstream(path) << "<config><SkinId>S</SkinId></config>";
         }},
        {"an empty Settings element", "its Settings element is empty", false, fs::file_type::not_found,
         [](const std::string& path, const std::string&) {
             std::ofstream(path) << "<?xml version=\"1.0\"?><Settings/>";
         }},
        {"a pipe", "it is not a plain file", true, fs::file_type::fifo,
         [](const std::string& path, const std::string&) { ::mkfifo(path.c_str(), 0600); }},
        {"a folder", "it is a folder", true, fs::file_type::directory,
         [](const std::string& path, const std::string&) {
             // A folder with something in it, so that the end of the loop can check that it was
             // moved with its contents.
             fs::create_directories(path + "/inside");
             std::ofstream(path + "/inside/file") << "kept";
         }},
        {"a link to a file of the viewer's", "it is a link", true, fs::file_type::symlink,
         [](const std::string& path, const std::string& victim) { ::symlink(victim.c_str(), path.c_str()); }},
        {"a link to a settings document", "it is a link", true, fs::file_type::symlink,
         [](const std::string& path, const std::string& victim) {
             // The target is a good settings document, so its content cannot be the reason for the
             // refusal: the link itself is.
             std::ofstream(victim) << "<Settings><SkinId>Elsewhere</SkinId></Settings>";
             ::symlink(victim.c_str(), path.c_str());
         }},
        {"another user's, cut short", "it is not well-formed XML at line 1; it belongs to user 65534", true,
         fs::file_type::regular,
         [](const std::string& path, const std::string&) {
             // Giving a file away takes root. The result is dropped here because the loop looks at
             // the owner itself before it goes on.
             std::ofstream(path) << "<Settings><SkinId>S</Ski";
             (void)::chown(path.c_str(), 65534, 65534);
         },
         "XmlParsing error: XML_ERROR_PARSING_ELEMENT at line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder own;  // a settings folder of its own: each line is new to the terminal
        ::setenv("XDG_CONFIG_HOME", own.Root().c_str(), 1);
        // A first run fills the new folder, so that the second one below meets a seeded folder
        // with a single damaged file.
        zemo::StartupFolders::Compute(program.Root(), {});
        own.Write("Mirel/Settings.xml", "mine");
        // Occupies the name that setting aside wants, to show that an earlier file is moved on to
        // ".bad.1" and not lost.
        own.Write("Mirel/SettingsRO.xml.bad", "set aside earlier");
        own.Write("victim.doc", "the viewer's own bytes");
        const std::string readOnly = own.Path("Mirel/SettingsRO.xml");
        ::unlink(readOnly.c_str());
        c.plant(readOnly, own.Path("victim.doc"));
        struct stat planted;
        // Of all the cases, just the one with another user's file keeps a regular file, so `kept`
        // singles it out. The skip comes before the standard error capture starts, so no capture
        // is left open.
        if (c.kept == fs::file_type::regular &&
            (::lstat(readOnly.c_str(), &planted) != 0 || planted.st_uid == ::geteuid()))
            continue;  // not root: no other user to give it to
        // Read after planting, since one of the cases writes the victim file anew.
        const std::string victim = own.Read("victim.doc");
        LogCapture log;
        ::testing::internal::CaptureStderr();
        const zemo::StartupFolders folders = zemo::StartupFolders::Compute(program.Root(), {});
        const std::string said = readOnly + " is damaged (" + c.damage + "); " +
                                 (c.setAside ? "set aside as " + readOnly + ".bad and " : std::string()) +
                                 "seeded again from " + program.Path("SettingsRO.xml");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "test_Host_StartupTest: " + said + "\n");
        std::vector<std::string> lines{"W: " + said};
        // The parser's words come first in the log, as the file is parsed before it is replaced.
        // The terminal gets the warning without them.
        if (c.parser) lines.insert(lines.begin(), "I: " + readOnly + ": " + c.parser);
        // Compares the whole log, so an extra line fails the test as well as a missing one.
        EXPECT_EQ(log.Lines(), lines);
        EXPECT_EQ(folders.Failure, "");
        // symlink_status does not follow links. A link left in place would fail here even if its
        // target were a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(readOnly)));
        EXPECT_EQ(own.Read("Mirel/SettingsRO.xml"), seed);
        EXPECT_EQ(Mode(readOnly), 0600);
        EXPECT_EQ(own.Read("Mirel/Settings.xml"), "mine");
        EXPECT_EQ(own.Read("victim.doc"), victim);
        // The newest entry takes ".bad" and the older one moves up to ".bad.1". Where the copy was
        // just written over, the older ".bad" must not have been touched.
        if (c.setAside) {
            EXPECT_EQ(fs::symlink_status(readOnly + ".bad").type(), c.kept);
            EXPECT_EQ(own.Read("Mirel/SettingsRO.xml.bad.1"), "set aside earlier");
        } else {
            EXPECT_EQ(own.Read("Mirel/SettingsRO.xml.bad"), "set aside earlier");
        }
        if (c.kept == fs::file_type::directory) EXPECT_EQ(own.Read("Mirel/SettingsRO.xml.bad/inside/file"), "kept");
    }
    ::setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);

    // A copy that is the seed itself is not copied again at every start: the
    // settings loader says what is wrong with it.
    program.Write("SettingsRO.xml", "<config/>");
    // Seed and copy are now both "<config/>". By its top element the copy counts as damaged, but
    // copying the same bytes again would change nothing and would repeat the warning at each
    // start, so the next run must be silent.
    zemo::StartupFolders::Compute(program.Root(), {"reset"});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(zemo::StartupFolders::Compute(program.Root(), {}).Failure, "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A reset meets what stands at the read-only copy the same way.
TEST_F(SeedingTest, AResetSetsAsideAFolderAtTheReadOnlyCopy) {
    zemo::StartupFolders::Compute(program.Root(), {});
    const std::string readOnly = Settings() + "/SettingsRO.xml";
    ::unlink(readOnly.c_str());
    // Writing a file below the name makes the name a folder, which a plain copy of the seed could
    // not replace.
    config.Write("Mirel/SettingsRO.xml/inside", "kept");
    LogCapture log;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(zemo::StartupFolders::Compute(program.Root(), {"reset"}).Failure, "");
    const std::string said = readOnly + " is damaged (it is a folder); set aside as " + readOnly +
                             ".bad and seeded again from " + program.Path("SettingsRO.xml");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "test_Host_StartupTest: " + said + "\n");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: " + said});
    EXPECT_EQ(config.Read("Mirel/SettingsRO.xml"), program.Read("SettingsRO.xml"));
    EXPECT_EQ(config.Read("Mirel/SettingsRO.xml.bad/inside"), "kept");
}

// Where what stands at the read-only copy cannot be set aside, or the seed
// cannot be copied after it, start-up ends with one line that says so, and
// nothing before it says the copy was seeded again.
TEST_F(SeedingTest, AReadOnlyCopyThatCannotBeReplacedEndsStartUpWithOneLine) {
    namespace fs = std::filesystem;
    // With a Skins folder present, InitApp cannot be refusing for want of one, so the failure seen
    // is the one planted.
    program.Write("Skins/Data/x", "");
    struct Case {
        const char* name;
        const char* failure;  // %r the read-only copy, %p the program folder, %s the settings folder
        // The first parameter receives the folder made for the case, not the fixture's `config`,
        // whose name it hides.
        void (*plant)(const ScratchFolder& config, const ScratchFolder& program);
    };
    const Case cases[] = {
        {"every set-aside name taken, the oldest a folder with files",
         "%r is damaged (it is a folder) and cannot be set aside (%r.bad.2 cannot be removed: Directory not empty)",
         [](const ScratchFolder& config, const ScratchFolder&) {
             // All three set-aside names are taken. Making room means removing the oldest,
             // ".bad.2", and that fails because it is a folder with a file in it.
             config.Write("Mirel/SettingsRO.xml.bad", "earlier");
             config.Write("Mirel/SettingsRO.xml.bad.1", "earlier still");
             config.Write("Mirel/SettingsRO.xml.bad.2/inside", "x");
         }},
        {"a seed that cannot be read",
         "cannot copy %p/SettingsRO.xml into %s (not a plain file); %r was set aside as %r.bad",
         [](const ScratchFolder&, const ScratchFolder& program) {
             ::unlink(program.Path("SettingsRO.xml").c_str());
             // The seed's name exists but is a folder. The copy has been set aside by the time
             // this is found, so the message must also say where it went.
             program.Write("SettingsRO.xml/inside", "x");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder own;
        ::setenv("XDG_CONFIG_HOME", own.Root().c_str(), 1);
        // Written again for each case, because planting may turn the seed into a folder. The
        // removal at the end of the loop clears the name for this line.
        program.Write("SettingsRO.xml", "<Settings><SkinId>S</SkinId></Settings>");
        zemo::StartupFolders::Compute(program.Root(), {});
        const std::string readOnly = own.Path("Mirel/SettingsRO.xml");
        ::unlink(readOnly.c_str());
        own.Write("Mirel/SettingsRO.xml/inside", "x");
        c.plant(own, program);
        LogCapture log;
        ::testing::internal::CaptureStderr();
        // Compute runs inside the capture too. The single line expected below shows that it keeps
        // the failure in `Failure` and leaves the saying to InitApp.
        const zemo::StartupFolders folders = zemo::StartupFolders::Compute(program.Root(), {});
        NoWindow window;
        EXPECT_FALSE(zemo::InitApp(window, nullptr, nullptr, folders));
        std::string failure = c.failure;
        // A mark can occur more than once, as "%r" does, so each is replaced until none is found.
        // The search starts from the front every time, which means that the paths put in must not
        // contain a mark themselves.
        for (const auto& [mark, text] :
             {std::pair<std::string, std::string>{"%r", readOnly}, {"%p", program.Root()}, {"%s", own.Path("Mirel")}})
            for (size_t at; (at = failure.find(mark)) != std::string::npos;) failure.replace(at, 2, text);
        EXPECT_EQ(folders.Failure, failure);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "test_Host_StartupTest: start-up failed: " + failure + "\n");
        EXPECT_FALSE(log.ContainsText("seeded again")) << log.Text();
        EXPECT_FALSE(log.ContainsText("W: ")) << log.Text();
        EXPECT_TRUE(window.created.empty());
        // If nothing could be set aside, the folder still stands at the read-only name; otherwise
        // it is at ".bad". In both cases its file must have survived.
        EXPECT_EQ(own.Read(fs::symlink_status(readOnly).type() == fs::file_type::directory
                               ? "Mirel/SettingsRO.xml/inside"
                               : "Mirel/SettingsRO.xml.bad/inside"),
                  "x");
        fs::remove_all(program.Path("SettingsRO.xml"));
    }
    ::setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
}

TEST_F(SeedingTest, SeedingNeverWritesThroughALinkAtASeededName) {
    zemo::StartupFolders::Compute(program.Root(), {});
    config.Write("victim.doc", "the viewer's own bytes");
    for (const char* name : {"/Settings.xml", "/HaldenSettings.xml"}) {
        ::unlink((Settings() + name).c_str());
        // An assertion, because without the link the checks below would pass and prove nothing.
        ASSERT_EQ(::symlink(config.Path("victim.doc").c_str(), (Settings() + name).c_str()), 0);
    }
    EXPECT_EQ(zemo::StartupFolders::Compute(program.Root(), {"reset"}).Failure, "");
    EXPECT_EQ(config.Read("victim.doc"), "the viewer's own bytes");
    EXPECT_EQ(config.Read("Mirel/Settings.xml"), program.Read("Settings.xml"));
    EXPECT_FALSE(std::filesystem::is_symlink(Settings() + "/HaldenSettings.xml"));
    // Exactly the three seeded files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Settings()), {}), 3);  // no temporary file left
}

// A settings folder that an earlier run as root left behind, met by the
// viewer: one that can be read but not written is said once and start-up goes
// on; a closed one cannot be seeded, and start-up says why.
TEST_F(SeedingTest, ARootOwnedSettingsFolderIsSaidAndAFailedCopySaysWhy) {
    // Root can run the start-up as another user. Without root the folder stays the test's own, and
    // `ownMode` takes the write permission away instead.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        int mode;  // of the settings folder, root's; -1: the test's own user cannot show it
        int ownMode;
        const char* failure;   // %s the settings folder, %p the program folder
        const char* terminal;  // after the program's name
    };
    const Case cases[] = {
        {"readable", 0755, 0555, "",
         "the settings folder %s cannot be written: the settings and the sign-in will not be kept"},
        // The owner could open it again: only another user's stays closed.
        {"closed", 0700, -1, "cannot copy %p/SettingsRO.xml into %s (Permission denied)", ""},
    };
    ::chmod(program.Root().c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int mode = root ? c.mode : c.ownMode;
        if (mode < 0) continue;
        ScratchFolder own;
        ::chmod(own.Root().c_str(), 0755);
        ::setenv("XDG_CONFIG_HOME", own.Root().c_str(), 1);
        zemo::StartupFolders::Compute(program.Root(), {});
        const std::string folder = own.Path("Mirel");
        // Seeding made the files 0600. Opened to 0644, they can be read by the other user, so the
        // folder's mode alone decides the outcome. This has to come before the folder itself is
        // closed.
        for (const auto& file : std::filesystem::directory_iterator(folder)) ::chmod(file.path().c_str(), 0644);
        ::chmod(folder.c_str(), mode_t(mode));
        // The folder goes back to 0700 right after the run, ahead of the skip and the checks, so
        // that the test can reach its contents again whatever the result.
        const std::optional<OtherUserRun> run =
            RunAsOtherUser([&] { return zemo::StartupFolders::Compute(program.Root(), {}).Failure; });
        ::chmod(folder.c_str(), 0700);
        if (!run) GTEST_SKIP() << "this machine lets no process drop to another user";
        // One replacement for each mark is enough here, as no text in the table holds the same
        // mark twice.
        const auto fill = [&](std::string text) {
            if (const size_t at = text.find("%p"); at != std::string::npos) text.replace(at, 2, program.Root());
            if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, folder);
            return text;
        };
        EXPECT_EQ(run->text, fill(c.failure));
        EXPECT_EQ(run->terminal, *c.terminal ? "test_Host_StartupTest: " + fill(c.terminal) + "\n" : "");
        EXPECT_EQ(own.Read("Mirel/SettingsRO.xml"), "<Settings/>");
    }
    ::setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
}

// Even a "reset" must not leave an empty settings folder behind when there is nothing to put into
// it.
TEST_F(SeedingTest, NoSeedsNoFolder) {
    ScratchFolder empty;
    zemo::StartupFolders::Compute(empty.Root(), {"reset"});
    EXPECT_FALSE(config.Exists("Mirel"));
}

TEST_F(SeedingTest, InitAppLogsItsFoldersAndRefusesAProgramWithoutSkins) {
    LogCapture log;
    NoWindow window;
    zemo::StartupFolders folders = zemo::StartupFolders::Compute(program.Root(), {});
    // Set by hand, so that the logged line can be compared with a known path.
    folders.Temp = program.Path("tmp");
    EXPECT_FALSE(zemo::InitApp(window, nullptr, nullptr, folders));
    EXPECT_TRUE(log.Contains("I: resource path : "));
    EXPECT_TRUE(log.Contains("I: settings path: " + Settings()));
    EXPECT_TRUE(log.Contains("I: temp path: " + folders.Temp));
    EXPECT_TRUE(log.Contains("E: start-up failed: no Skins folder beside the program in " + program.Root()));
    EXPECT_TRUE(window.created.empty());

    // With Skins the window is fitted to the settings' mode; a refused window ends start-up.
    program.Write("Skins/Data/x", "");
    // Computed again because the resource folder is worked out there: the earlier result was made
    // without Skins and is empty.
    folders = zemo::StartupFolders::Compute(program.Root(), {});
    EXPECT_EQ(folders.Resource, program.Root());
    EXPECT_FALSE(zemo::InitApp(window, nullptr, nullptr, folders));
    // The full width of 1024 gives a 16:9 height of 1024 * 9 / 16 = 576. The bars are (768 - 576)
    // / 2 = 96 high, so the picture runs from 96 to 96 + 576 = 672: the last two numbers are the
    // right and bottom edges, not a size. The single entry also shows that the refused start above
    // asked for no window.
    EXPECT_EQ(window.created, (std::vector<ViewRect>{{0, 96, 1024, 672}}));
}

// Start-up that cannot go on says why on the terminal (the program then
// closes its window and exits with 1).
TEST_F(SeedingTest, ASettingsFolderNameTakenByAFileEndsStartUpAndSaysWhy) {
    config.Write("Mirel", "a plain file");
    program.Write("Skins/Data/x", "");
    const zemo::StartupFolders folders = zemo::StartupFolders::Compute(program.Root(), {});
    const std::string why = "the settings folder " + Settings() + " is not a folder";
    // The failure is already known from Compute. InitApp reports it and stops before any window is
    // made.
    EXPECT_EQ(folders.Failure, why);
    NoWindow window;
    LogCapture log;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(zemo::InitApp(window, nullptr, nullptr, folders));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "test_Host_StartupTest: start-up failed: " + why + "\n");
    EXPECT_TRUE(log.Contains("E: start-up failed: " + why));
    EXPECT_TRUE(window.created.empty());
    EXPECT_EQ(config.Read("Mirel"), "a plain file");

    // Without a seed in the program folder a damaged copy is not replaced: it
    // ends start-up the same way, said in the viewer's words (the parser's
    // own in the log).
    ::unlink(config.Path("Mirel").c_str());
    // With the plain file gone, this run seeds the folder properly, so that the copy can be
    // damaged and its seed removed afterwards.
    zemo::StartupFolders::Compute(program.Root(), {});
    config.Write("Mirel/SettingsRO.xml", "<Settings>");
    ::unlink(program.Path("SettingsRO.xml").c_str());
    // Drops the lines of the first failure, so that the last check sees what this start logged.
    log.Clear();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(zemo::InitApp(window, nullptr, nullptr, zemo::StartupFolders::Compute(program.Root(), {})));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "test_Host_StartupTest: start-up failed: " + config.Path("Mirel/SettingsRO.xml") +
                  " cannot be read (it is not well-formed XML at line 1)\n");
    EXPECT_TRUE(log.ContainsText("XmlParsing error: XML_ERROR_MISMATCHED_ELEMENT")) << log.Text();
}

}  // namespace
}  // namespace mirel
