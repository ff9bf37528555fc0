/*
 * These tests check how platform key codes are translated through a process-wide alias map and how
 * that map is extended from an XML file. The fixture gives each test an empty map and a fresh
 * temporary folder, with a file system rooted there for the loader to read. A test may preset map
 * entries, writes KeycodeAliases.xml if it needs one, loads it, and then inspects the map, the
 * translations, the log or the exception.
 */
#include "Core/Exception.h"
#include "Engine/Input/KeyAliases.h"
#include "FIO/VFS.h"
#include "TestSupport/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

namespace mirel {
namespace {

class KeyAliasesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The map outlives a test, so it is emptied here and again in TearDown; a leftover entry
        // would change the next translation.
        tm::GetKeycodeAliasMap().clear();
        std::string pattern = (std::filesystem::temp_directory_path() / "mirel-keys-XXXXXX").string();
        // mkdtemp replaces the X characters inside the buffer itself, so the folder name may be
        // copied only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_Folder = pattern;
        m_FileSystem = tm::CreateWin32Filter(tm::TDesC8(m_Folder.c_str()));
        ASSERT_TRUE(m_FileSystem);
    }
    void TearDown() override {
        tm::GetKeycodeAliasMap().clear();
        // With an error code passed in, a failed removal is reported there and does not throw out
        // of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    void WriteAliases(const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a loader opens it.
        std::ofstream(m_Folder + "/KeycodeAliases.xml", std::ios::binary) << text;
    }

    std::string m_Folder;
    tm::shared_ptr<tm::Win32Filter> m_FileSystem;
};

TEST_F(KeyAliasesTest, TranslateUsesTheMapOrOffsetsThePlatformCode) {
    // An unmapped code is offset by 0x1000000: 65 is 0x41 and becomes 0x1000041, while 0 becomes
    // the bare offset.
    EXPECT_EQ(uint32_t(tm::TranslatePlatformKey(65)), 0x1000041u);
    EXPECT_EQ(uint32_t(tm::TranslatePlatformKey(0)), 0x1000000u);

    tm::GetKeycodeAliasMap()[0x26] = tm::KeyUp;
    tm::GetKeycodeAliasMap()[65] = tm::EKeyCode('a');
    EXPECT_EQ(tm::TranslatePlatformKey(0x26), tm::KeyUp);
    EXPECT_EQ(uint32_t(tm::TranslatePlatformKey(65)), 97u);
    EXPECT_EQ(uint32_t(tm::TranslatePlatformKey(66)), 0x1000042u);
}

TEST_F(KeyAliasesTest, FileAddsToTheHostTableAndTheLastEntryWins) {
    tm::KeycodeAliasMap& map = tm::GetKeycodeAliasMap();
    map[0x26] = tm::KeyUp;
    map[0x70] = tm::KeyRed;
    WriteAliases(R"(<?xml version="1.0"?>
<Keys>
  <!-- F1 becomes Green, then Blue -->
  <Key Code="112" Alias="65313"/>
  <Key Code="113" Alias="65314"/>
  <Key Code="112" Alias="65315"/>
</Keys>
)");
    tm::LoadKeycodeAliases(*m_FileSystem);
    // Code 112 is 0x70, so the file overrides the host's entry instead of adding one. With 0x26
    // kept and 113 new, three entries remain.
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(tm::TranslatePlatformKey(0x26), tm::KeyUp);
    EXPECT_EQ(tm::TranslatePlatformKey(112), tm::KeyBlue);
    EXPECT_EQ(tm::TranslatePlatformKey(113), tm::KeyYellow);
}

TEST_F(KeyAliasesTest, MissingFileChangesNothingSilently) {
    tm::GetKeycodeAliasMap()[65] = tm::EKeyCode('a');
    LogCapture log;
    tm::LoadKeycodeAliases(*m_FileSystem);
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_EQ(tm::GetKeycodeAliasMap(), (tm::KeycodeAliasMap{{65, tm::EKeyCode('a')}}));
}

TEST_F(KeyAliasesTest, MalformedFileThrowsTheReaderErrorAndKeepsTheMap) {
    const struct {
        const char* text;
        const char* error;  // the message's start
    } cases[] = {
        {"", "TMCHECKM: XmlParsing error: XML_ERROR_EMPTY_DOCUMENT\n"},
        {"<Keys><Key Code=\"112\" Alias=\"65313\"/>", "TMCHECKM: XmlParsing error: XML_ERROR_"},
        {"<Keys><Key Code=\"112\" Alias=\"65313\"></Keys>", "TMCHECKM: XmlParsing error: XML_ERROR_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Set again for each case, so that one case cannot spoil the next. In the later cases a
        // Key element precedes the error, and it must not reach the map.
        tm::GetKeycodeAliasMap() = {{65, tm::EKeyCode('a')}};
        WriteAliases(c.text);
        try {
            tm::LoadKeycodeAliases(*m_FileSystem);
            ADD_FAILURE() << "no exception";
        } catch (const tm::Exception& e) {
            // Searching backwards from position 0 can match just at the start, which makes this a
            // prefix test.
            EXPECT_EQ(e.Message().rfind(c.error, 0), 0u) << e.Message();
        }
        EXPECT_EQ(tm::GetKeycodeAliasMap(), (tm::KeycodeAliasMap{{65, tm::EKeyCode('a')}}));
    }
}

TEST_F(KeyAliasesTest, FileWithoutKeysRootIsLoggedAndChangesNothing) {
    // Well-formed XML under another root is a warning, not an exception, and its Key elements are
    // ignored.
    WriteAliases(R"(<Aliases><Key Code="112" Alias="65313"/></Aliases>)");
    LogCapture log;
    tm::LoadKeycodeAliases(*m_FileSystem);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: LoadKeycodeAliases: no Keys element in KeycodeAliases.xml"});
    EXPECT_TRUE(tm::GetKeycodeAliasMap().empty());
}

}  // namespace
}  // namespace mirel
