#include "Core/Exception.h"
#include "Serialization/DataProtection.h"
#include "Serialization/TextForms.h"
#include "TestSupport/LogCapture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel::tm {
namespace {

namespace fs = std::filesystem;

std::string Str(const CStringA& s) { return std::string(s.Ptr(), size_t(s.Length())); }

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

TEST_F(DataProtection, UnusableKeyFileFailsLoudly) {
    fs::create_directories(m_Folder);
    std::ofstream(KeyPath()) << "short";
    LogCapture log;
    try {
        ProtectString(TDesC8("pw"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: Data protection has no key");
    }
    EXPECT_TRUE(log.Contains("E: DataProtection: the key file is not valid: " + KeyPath().string()));
    EXPECT_TRUE(log.ContainsText("E: Assert: TMCHECKM: Data protection has no key"));
    // The broken file is left for the user to inspect, never replaced.
    EXPECT_EQ(fs::file_size(KeyPath()), 5u);

    // A key folder that cannot be made: a file stands in its way.
    std::ofstream(m_Scratch / "blocker") << "x";
    SetDataProtectionFolder(TDesC8((m_Scratch / "blocker" / "Mirel").c_str()));
    EXPECT_THROW(ProtectString(TDesC8("pw")), Exception);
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

TEST_F(DataProtection, ReaderFallsBackToRawTextWithWarning) {
    const CStringA blob = ProtectString(TDesC8("pw"));
    LogCapture log;
    EXPECT_EQ(Str(ReadProtectedText(TDesC8("Password"), blob)), "pw");
    EXPECT_EQ(log.Size(), 0u);

    // Seeded settings files may hold plain values.
    EXPECT_EQ(Str(ReadProtectedText(TDesC8("Password"), TDesC8("plain"))), "plain");
    EXPECT_TRUE(log.Contains("W: Protected value stored unencrypted: Password"));

    // A blob of another key is kept as stored, with its own warning.
    SetDataProtectionFolder(TDesC8((m_Scratch / "other").c_str()));
    EXPECT_EQ(Str(ReadProtectedText(TDesC8("Token"), blob)), Str(blob));
    EXPECT_TRUE(log.Contains("W: Protected value cannot be decrypted, kept as stored: Token"));
    EXPECT_FALSE(log.ContainsText("pw"));
}

}  // namespace
}  // namespace mirel::tm
