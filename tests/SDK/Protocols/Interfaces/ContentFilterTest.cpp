/*
 * Checks how a content filter is loaded from Content.xml into two key-to-number lists, one for
 * channels and one for VODs. The fixture makes a temporary folder for each test, Write puts the
 * XML there and Load reads it back through a file-system filter rooted at that folder. Absent
 * files or elements give empty lists, while XML that breaks off throws.
 */
#include "Core/Exception.h"
#include "FIO/VFS.h"
#include "Protocols/Interfaces/ContentFilter.h"
#include "TestSupport/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

namespace mirel {
namespace {

namespace fs = std::filesystem;
using Entries = orb::ContentFilter::Entries;

class ContentFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mirel-content-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable buffer, and the
        // finished path is copied into folder afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        filter = tm::CreateWin32Filter(tm::TDesC8(folder.c_str()));
        ASSERT_TRUE(filter);
    }
    void TearDown() override {
        std::error_code ignored;
        // With the error_code overload a failed clean-up is not thrown out of TearDown.
        fs::remove_all(folder, ignored);
    }
    // The stream is a temporary, so the file is flushed and closed before Load opens it. Each call
    // also replaces the earlier content, which lets a loop reuse one file.
    void Write(const std::string& text) { std::ofstream(fs::path(folder) / "Content.xml") << text; }
    tm::shared_ptr<orb::ContentFilter> Load() { return orb::ContentFilter::Load(*filter, "Content.xml"); }

    std::string folder;
    tm::shared_ptr<tm::Win32Filter> filter;
};

TEST_F(ContentFilterTest, ReadsBothListsLastValueWins) {
    Write(R"(<?xml version="1.0" encoding="UTF-8"?>
<ContentFilter>
  <Channels ArraySize="3">
    <Channel Key="7" Value="1"/>
    <Channel Key="12" Value="-3"/>
    <Channel Key="7" Value="0"/>
  </Channels>
  <VODs>
    <VOD Key="movie-á1" Value="2"/>
  </VODs>
</ContentFilter>)");
    LogCapture log;
    tm::shared_ptr<orb::ContentFilter> content = Load();
    ASSERT_TRUE(content);
    // Key "7" appears with 1 and then 0, and the later 0 stays. Three elements thus give two
    // entries, whatever ArraySize says.
    EXPECT_EQ(content->GetChannels(), (Entries{{"12", -3}, {"7", 0}}));
    EXPECT_EQ(content->GetVODs(), (Entries{{"movie-á1", 2}}));
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(ContentFilterTest, MissingPartsGiveEmptyLists) {
    struct Case {
        const char* what;
        const char* xml;
        Entries channels;
        Entries vods;
    };
    // Elements count only on the exact path from root to list to item; anything elsewhere is
    // skipped without an error. An item with no Value is kept with 0 rather than dropped.
    const Case cases[] = {
        {"no lists", "<ContentFilter/>", {}, {}},
        {"only VODs", R"(<ContentFilter><VODs><VOD Key="a" Value="5"/></VODs></ContentFilter>)", {}, {{"a", 5}}},
        {"other root", R"(<Filter><Channels><Channel Key="1" Value="1"/></Channels></Filter>)", {}, {}},
        {"items outside their list", R"(<ContentFilter><Channel Key="1" Value="1"/></ContentFilter>)", {}, {}},
        {"missing value", R"(<ContentFilter><Channels><Channel Key="9"/></Channels></ContentFilter>)", {{"9", 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.xml);
        tm::shared_ptr<orb::ContentFilter> content = Load();
        ASSERT_TRUE(content);
        EXPECT_EQ(content->GetChannels(), c.channels);
        EXPECT_EQ(content->GetVODs(), c.vods);
    }
}

TEST_F(ContentFilterTest, MissingFileGivesEmptyFilter) {
    LogCapture log;
    tm::shared_ptr<orb::ContentFilter> content = Load();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->GetChannels().empty());
    EXPECT_TRUE(content->GetVODs().empty());
    // A missing file is reported once at information level and is not an error for the caller.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"I: ContentFilter::Load: file not found"});
}

TEST_F(ContentFilterTest, MalformedFileThrowsReaderError) {
    Write("<ContentFilter><Channels>");
    // Unlike a missing file, elements left open must not pass as an empty filter.
    EXPECT_THROW(Load(), tm::Exception);
}

}  // namespace
}  // namespace mirel
