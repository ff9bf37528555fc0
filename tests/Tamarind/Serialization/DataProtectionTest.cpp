#include "Core/Exception.h"
#include "Serialization/DataProtection.h"
#include "Serialization/TextForms.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/OtherUser.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel::tm {
namespace {

namespace fs = std::filesystem;

std::string Str(const CStringA& s) { return std::string(s.Ptr(), size_t(s.Length())); }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets its own key folder inside a scratch folder.
class DataProtection : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mirel-protect-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Scratch = pattern;
        m_Folder = m_Scratch / "config" / "Mirel";
        SetDataProtectionFolder(TDesC8(m_Folder.c_str()));
    }
    void TearDown() override {
        SetDataProtectionFolder(TDesC8());
        fs::remove_all(m_Scratch);
    }
    fs::path KeyPath() const { return m_Folder / "DataProtection.key"; }

    fs::path m_Scratch;
    fs::path m_Folder;
};

TEST_F(DataProtection, RoundTripWithPrivateKeyMadeOnFirstUse) {
    EXPECT_EQ(Str(GetDataProtectionKeyPath()), KeyPath().string());
    EXPECT_FALSE(fs::exists(KeyPath()));
    EXPECT_TRUE(UnprotectString(TDesC8("00112233")).IsEmpty());  // no key yet: nothing decrypts
    EXPECT_FALSE(fs::exists(KeyPath()));

    LogCapture log;
    const CStringA blob = ProtectString(TDesC8("s3cret pass"));
    ASSERT_TRUE(fs::exists(KeyPath()));
    struct stat st;
    ASSERT_EQ(stat(KeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat(m_Folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    // Hexadecimal of nonce, tag and ciphertext; a fresh nonce every time.
    EXPECT_EQ(blob.Length(), 2 * (24 + 16 + 11));
    EXPECT_EQ(Str(blob).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(Str(ProtectString(TDesC8("s3cret pass"))), Str(blob));
    EXPECT_EQ(Str(UnprotectString(blob)), "s3cret pass");

    // The key survives the process: forgetting it in memory reads it back from the file.
    SetDataProtectionFolder(TDesC8(m_Folder.c_str()));
    EXPECT_EQ(Str(UnprotectString(blob)), "s3cret pass");

    EXPECT_FALSE(log.ContainsText("s3cret"));
}

TEST_F(DataProtection, CorruptOrForeignBlobsGiveEmpty) {
    const CStringA blob = ProtectString(TDesC8("token"));
    std::string tampered = Str(blob);
    tampered[tampered.size() - 1] = tampered.back() == '0' ? '1' : '0';
    const char* cases[] = {"", "00", "not hex at all", tampered.c_str()};
    for (const char* text : cases) EXPECT_TRUE(UnprotectString(TDesC8(text)).IsEmpty()) << text;
    EXPECT_TRUE(UnprotectString(TDesC8(Str(blob).substr(0, 60).c_str())).IsEmpty());

    // Another user's key does not open it.
    fs::path other = m_Scratch / "other";
    SetDataProtectionFolder(TDesC8(other.c_str()));
    EXPECT_TRUE(UnprotectString(blob).IsEmpty());
}

// A key file that cannot serve is set aside and a new key made: secrets stored
// with the old one are lost (sign-in is asked again), the account is not.
TEST_F(DataProtection, AnUnusableKeyFileIsSetAsideAndANewKeyMade) {
    struct Case {
        const char* name;
        const char* problem;
        void (*plant)(const fs::path& key);
    };
    const Case cases[] = {
        {"empty", "is empty", [](const fs::path& key) { std::ofstream{key}; }},
        {"short", "holds 5 bytes, not 32", [](const fs::path& key) { std::ofstream(key) << "short"; }},
        {"a folder", "is not a plain file", [](const fs::path& key) { fs::create_directories(key / "inside"); }},
        {"a pipe", "is not a plain file", [](const fs::path& key) { mkfifo(key.c_str(), 0600); }},
        {"a link", "is a link", [](const fs::path& key) { fs::create_symlink("/nonexistent/key", key); }},
        {"another user's", "belongs to another user",
         [](const fs::path& key) {
             std::ofstream(key) << std::string(32, 'k');
             if (geteuid() == 0) (void)chown(key.c_str(), 65534, 65534);
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own: each line is new to the terminal.
        const fs::path folder = m_Scratch / std::to_string(++index) / "Mirel";
        const fs::path key = folder / "DataProtection.key";
        fs::create_directories(folder);
        c.plant(key);
        struct stat st;
        if (std::string(c.name) == "another user's" && (stat(key.c_str(), &st) != 0 || st.st_uid == geteuid()))
            continue;  // no other user to give it to
        SetDataProtectionFolder(TDesC8(folder.c_str()));
        LogCapture log;
        ::testing::internal::CaptureStderr();
        const CStringA blob = ProtectString(TDesC8("pw"));
        const std::string terminal = ::testing::internal::GetCapturedStderr();
        const std::string said = "the data protection key " + key.string() + " " + c.problem + ": set aside as " +
                                 key.string() +
                                 ".bad; a new key is made, so stored passwords and sessions are asked for again";
        EXPECT_TRUE(log.Contains("W: " + said)) << log.Text();
        EXPECT_EQ(terminal, "test_Serialization_DataProtectionTest: " + said + "\n");
        ASSERT_EQ(lstat(key.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 32);
        EXPECT_TRUE(fs::exists(fs::symlink_status(key.string() + ".bad")));
        // The new key serves this run and the next.
        SetDataProtectionFolder(TDesC8(folder.c_str()));
        EXPECT_EQ(Str(UnprotectString(blob)), "pw");
    }
}

TEST_F(DataProtection, AKeyFileThatCannotBeSetAsideLeavesTheKeyToASecondFile) {
    // Every set-aside name taken, the oldest by a folder with files: nothing moves.
    fs::create_directories(KeyPath() / "inside");
    std::ofstream(KeyPath().string() + ".bad") << "earlier";
    std::ofstream(KeyPath().string() + ".bad.1") << "earlier still";
    fs::create_directories(KeyPath().string() + ".bad.2/inside");
    const fs::path alternate = m_Folder / "DataProtection.alt.key";
    LogCapture log;
    ::testing::internal::CaptureStderr();
    const CStringA blob = ProtectString(TDesC8("pw"));
    const std::string said = "the data protection key " + KeyPath().string() +
                             " is not a plain file and cannot be set aside (" + KeyPath().string() +
                             ".bad.2 cannot be removed: Directory not empty); the key is kept in " +
                             alternate.string() + " instead";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "test_Serialization_DataProtectionTest: " + said + "\n");
    EXPECT_TRUE(log.Contains("W: " + said)) << log.Text();  // a key serves
    EXPECT_EQ(fs::file_size(alternate), 32u);
    EXPECT_EQ(Str(GetDataProtectionKeyPath()), alternate.string());
    EXPECT_TRUE(fs::is_directory(KeyPath()));

    // Next run: the same key from the second file, also once the first can be
    // set aside and once it is gone.
    SetDataProtectionFolder(TDesC8(m_Folder.c_str()));
    EXPECT_EQ(Str(UnprotectString(blob)), "pw");
    fs::remove_all(KeyPath().string() + ".bad.2");
    SetDataProtectionFolder(TDesC8(m_Folder.c_str()));
    EXPECT_EQ(Str(UnprotectString(blob)), "pw");
    EXPECT_TRUE(fs::is_directory(KeyPath().string() + ".bad"));
    EXPECT_EQ(ReadText(KeyPath().string() + ".bad.2"), "earlier still");
    fs::remove_all(KeyPath());
    SetDataProtectionFolder(TDesC8(m_Folder.c_str()));
    EXPECT_EQ(Str(UnprotectString(blob)), "pw");

    // A key folder that cannot be made: a file stands in its way.
    std::ofstream(m_Scratch / "blocker") << "x";
    SetDataProtectionFolder(TDesC8((m_Scratch / "blocker" / "Mirel").c_str()));
    EXPECT_THROW(ProtectString(TDesC8("pw")), Exception);
}

// The second file is set aside like the first when it cannot serve: the new
// key takes the usual name, which is free.
TEST_F(DataProtection, AnUnusableAlternateKeyIsSetAsideAndTheKeyMadeUnderTheUsualName) {
    const fs::path alternate = m_Folder / "DataProtection.alt.key";
    fs::create_directories(m_Folder);
    std::ofstream{alternate};
    ::testing::internal::CaptureStderr();
    const CStringA blob = ProtectString(TDesC8("pw"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "test_Serialization_DataProtectionTest: the data protection key " + alternate.string() +
                  " is empty: set aside as " + alternate.string() +
                  ".bad; a new key is made, so stored passwords and sessions are asked for again\n");
    EXPECT_EQ(Str(GetDataProtectionKeyPath()), KeyPath().string());
    EXPECT_EQ(fs::file_size(KeyPath()), 32u);
    EXPECT_FALSE(fs::exists(alternate));
    SetDataProtectionFolder(TDesC8(m_Folder.c_str()));
    EXPECT_EQ(Str(UnprotectString(blob)), "pw");
}

// A key folder that an earlier run as root left behind: the viewer can
// neither read its key nor set it aside, and no second key is promised in a
// file that cannot be made there.
TEST_F(DataProtection, AFolderThatCannotBeWrittenGetsNoKeyAndNoPromise) {
    fs::create_directories(m_Folder);
    ProtectString(TDesC8("pw"));
    const bool root = ::geteuid() == 0;
    for (const fs::path& folder : {m_Scratch, m_Scratch / "config"}) ::chmod(folder.c_str(), 0755);
    ::chmod(KeyPath().c_str(), root ? 0600 : 0);  // root's own key; the test's own user locks itself out
    ::chmod(m_Folder.c_str(), 0555);
    const std::optional<OtherUserRun> run = RunAsOtherUser([&] {
        LogCapture log;
        SetDataProtectionFolder(TDesC8(m_Folder.c_str()));
        bool threw = false;
        try {
            ProtectString(TDesC8("pw"));
        } catch (const Exception&) {
            threw = true;
        }
        return std::string(threw ? "threw\n" : "protected\n") + log.Text();
    });
    ::chmod(m_Folder.c_str(), 0700);
    ::chmod(KeyPath().c_str(), 0600);
    if (!run) GTEST_SKIP() << "this machine lets no process drop to another user";
    EXPECT_EQ(run->terminal, "");
    const std::string said = "threw\nE: DataProtection: the key file " + KeyPath().string() +
                             " cannot be opened (Permission denied), and " + m_Folder.string() +
                             " cannot be written (Permission denied): there is no key\n";
    EXPECT_EQ(run->text.substr(0, said.size()), said) << run->text;
    EXPECT_EQ(run->text.find("alt.key"), std::string::npos) << run->text;
    EXPECT_FALSE(fs::exists(m_Folder / "DataProtection.alt.key"));
}

TEST_F(DataProtection, KeyOpenToOthersIsMadePrivate) {
    const CStringA blob = ProtectString(TDesC8("pw"));
    ASSERT_EQ(chmod(KeyPath().c_str(), 0644), 0);
    SetDataProtectionFolder(TDesC8(m_Folder.c_str()));
    LogCapture log;
    EXPECT_EQ(Str(UnprotectString(blob)), "pw");
    struct stat st;
    ASSERT_EQ(stat(KeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(log.Contains("W: DataProtection: the key file was open to others; made private: " + KeyPath().string()));
}

TEST_F(DataProtection, ReaderKeepsAPlainValueAndDropsAnotherKeysSecret) {
    const CStringA blob = ProtectString(TDesC8("pw"));
    LogCapture log;
    EXPECT_EQ(Str(ReadProtectedText(TDesC8("Password"), blob)), "pw");
    EXPECT_EQ(log.Size(), 0u);

    // Seeded settings files may hold plain values.
    EXPECT_EQ(Str(ReadProtectedText(TDesC8("Password"), TDesC8("plain"))), "plain");
    EXPECT_TRUE(log.Contains("W: Protected value stored unencrypted: Password"));

    // A blob of another key is no value: never used (sent) as the secret itself.
    SetDataProtectionFolder(TDesC8((m_Scratch / "other").c_str()));
    EXPECT_EQ(Str(ReadProtectedText(TDesC8("Token"), blob)), "");
    EXPECT_TRUE(log.Contains("W: Protected value cannot be decrypted, treated as absent: Token"));
    EXPECT_FALSE(log.ContainsText("pw"));
}

}  // namespace
}  // namespace mirel::tm
