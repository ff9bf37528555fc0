/*
 * Checks the text localizer: how it parses "key|text" lines, which entries it keeps, and how
 * lookups fall back to the key itself. Lookups go through a process-wide active localizer, so the
 * fixture installs one by loading bytes and clears it after each test. The last test pins the key
 * hash to exact values.
 */
#include "Core/Localizer.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace mirel {
namespace {

// Log lines go to a scratch folder for the whole program.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// Copies by length instead of stopping at a terminator, so the comparison covers the whole string.
std::u16string U(const tm::CString& s) { return std::u16string(s.Ptr(), size_t(s.Length())); }

// An active localizer for one test; none afterwards.
class LocalizerTest : public ::testing::Test {
protected:
    // The active localizer outlives the fixture object, so without this the next test would start
    // with leftover translations.
    void TearDown() override { tm::SetActiveLocalizer(nullptr); }

    // Returns the same object it made active, so a test can inspect or reload the localizer that
    // Translate is using.
    tm::shared_ptr<tm::COrbLocalizer> LoadActive(const std::string& bytes) {
        auto localizer = tm::make_shared<tm::COrbLocalizer>();
        EXPECT_TRUE(localizer->Load(tm::TDesC8(bytes.data(), int32_t(bytes.size()))));
        tm::SetActiveLocalizer(localizer);
        return localizer;
    }
    static std::u16string T(const char16_t* key) { return U(tm::Translate(tm::CString(key))); }
};

TEST_F(LocalizerTest, WithoutALocalizerKeysTranslateToThemselves) {
    EXPECT_EQ(T(u"Hello"), u"Hello");
    EXPECT_EQ(T(u""), u"");
}

TEST_F(LocalizerTest, HasTranslationNeedsAnActiveLocalizerHoldingTheKey) {
    EXPECT_FALSE(tm::HasTranslation(tm::CString(u"_num_1")));
    LoadActive("_num_1|\xD9\xA1\nEmpty|\n");
    EXPECT_TRUE(tm::HasTranslation(tm::CString(u"_num_1")));
    EXPECT_TRUE(tm::HasTranslation(tm::CString(u"Empty")));  // an empty translation is still one
    EXPECT_FALSE(tm::HasTranslation(tm::CString(u"_num_2")));
    tm::SetActiveLocalizer(nullptr);
    EXPECT_FALSE(tm::HasTranslation(tm::CString(u"_num_1")));
}

TEST_F(LocalizerTest, ParsesTheTranslationFileFormat) {
    LoadActive(
        "\xEF\xBB\xBF"
        "First|Premier\r\n"
        "Hello|Bonjour\r\n"
        "Two\\nLines|Deux\\nlignes\n"
        "Tab|a\\tb\n"
        "Same|old\n"
        "Same|new\n"
        "no bar here\n"
        "Joined|value\n"
        "Pipe|a|b\n"
        "Cyrillic|\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"
        "Key|");
    // Each row pins one parsing rule. The byte order mark is not part of the first key, \n is
    // unescaped in keys and texts while \t stays as written, and a later duplicate wins. Only the
    // first bar splits, so "Pipe|a|b" gives "a|b". A line without a bar runs on into the next key,
    // which is why "Joined" alone is not found. Missing keys come back unchanged.
    const struct {
        const char16_t* key;
        const char16_t* text;
    } cases[] = {
        {u"First", u"Premier"},
        {u"\uFEFFFirst", u"\uFEFFFirst"},
        {u"Hello", u"Bonjour"},
        {u"Two\nLines", u"Deux\nlignes"},
        {u"Tab", u"a\\tb"},
        {u"Same", u"new"},
        {u"no bar here\nJoined", u"value"},
        {u"Joined", u"Joined"},
        {u"Pipe", u"a|b"},
        {u"Cyrillic", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {u"Key", u""},
        {u"Missing", u"Missing"},
        {u"", u""},
    };
    int row = 0;
    for (const auto& c : cases) EXPECT_EQ(T(c.key), c.text) << "row " << row++;
}

TEST_F(LocalizerTest, TheLastEntryMayEndWithoutALineFeed) {
    // The trailing text has no bar, so it never becomes an entry and the count stays at 2.
    auto localizer = LoadActive("A|1\r\nB|2\r\ntrailing text without bar");
    EXPECT_EQ(localizer->GetEntryCount(), 2u);
    EXPECT_EQ(T(u"B"), u"2");

    // The carriage return is dropped even though no line feed follows it.
    localizer = LoadActive("A|1\r");
    EXPECT_EQ(T(u"A"), u"1");
}

TEST_F(LocalizerTest, AnEmptyFileWarnsAndTranslatesNothing) {
    auto localizer = LoadActive("Hello|Bonjour\n");
    EXPECT_EQ(T(u"Hello"), u"Bonjour");
    LogCapture log;
    // Loading again replaces the old entries: an empty file counts as a successful load, yet it
    // removes "Hello" and leaves only the warning as a sign.
    EXPECT_TRUE(localizer->Load(tm::TDesC8()));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: The localization's file is empty: "});
    EXPECT_EQ(localizer->GetEntryCount(), 0u);
    EXPECT_EQ(T(u"Hello"), u"Hello");
}

TEST_F(LocalizerTest, TranslationsShareTheStoredText) {
    auto localizer = LoadActive("Hello|Bonjour\n");
    const tm::CString* stored = localizer->Find(tm::CString(u"Hello"));
    ASSERT_NE(stored, nullptr);
    // The buffers are compared, not the characters: a hit returns the stored text and a miss
    // returns the caller's key, both without copying.
    EXPECT_EQ(tm::Translate(tm::CString(u"Hello")).Ptr(), stored->Ptr());
    const tm::CString key(u"Other");
    EXPECT_EQ(tm::Translate(key).Ptr(), key.Ptr());
}

TEST(CStringHashTest, EqualKeysHashEquallyAndValuesStayInRange) {
    const tm::CStringHash hash;
    EXPECT_EQ(hash(tm::CString(u"Hello")), hash(tm::CString(u"Hello")));
    EXPECT_NE(hash(tm::CString(u"Hello")), hash(tm::CString(u"hello")));
    // 2147483647 is the modulus of the minimal standard generator, so a remainder is always below
    // it.
    for (const char16_t* key : {u"", u"a", u"Hello", u"\uFFFF\uFFFF", u"some longer key text"})
        EXPECT_LT(hash(tm::CString(key)), 2147483647u);
    // Empty key: FNV offset basis through one step of the minimal standard generator.
    EXPECT_EQ(hash(tm::CString(u"")), 2109321069u);
    // Multiply, then XOR each unit (FNV-1, not FNV-1a).
    EXPECT_EQ(hash(tm::CString(u"Hello")), 1347722394u);
}

}  // namespace
}  // namespace mirel
