// The playlist types: the vocabularies, time offsets, the vendor extension,
// the event holder's order and the playlist lookups.

#include "TestSupport/LogCapture.h"
#include "VAST/VASTObject.h"
#include "VAST/VASTRequest.h"
#include "VAST/VASTTypes.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace mirel::tm::vast {
namespace {

// Checks the value parsers, the vendor extension, the event holder and the playlist lookups
// directly, with no network or player. Parsers run over tables of text and expected number. The
// extension test first parses a whole document with ReadDocument and passes each extension it
// finds to OrbTVExtension::Create, while holders and playlists are built by hand. The tests share
// no state, but within the holder and playlist tests the steps build on each other, so their order
// matters.
std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

TEST(VASTTypesTest, VocabulariesCompareExactly) {
    struct Case {
        // The three parsers share one signature, so a single table can name the function to call
        // in each row.
        int32_t (*parse)(const TDesC8&);
        const char* text;
        int32_t value;
    };
    // Matching is exact: another case or a trailing "; codecs=avc1" falls back to the default
    // value. Rows that expect a plain number, such as 16 or 5, also fail when a constant is
    // renumbered, which a row naming the constant would not notice.
    const Case cases[] = {
        {ParseMediaType, "video/mp4", MediaType::VideoMp4},
        {ParseMediaType, "image/jpeg", MediaType::ImageJpeg},
        {ParseMediaType, "image/png", MediaType::ImagePng},
        {ParseMediaType, "image/gif", MediaType::ImageGif},
        {ParseMediaType, "Video/MP4", MediaType::Other},
        {ParseMediaType, "video/mp4; codecs=avc1", MediaType::Other},
        {ParseMediaType, "image/webp", MediaType::Other},
        {ParseMediaType, "", MediaType::Other},
        {ParseEventType, "creativeView", EventType::CreativeView},
        {ParseEventType, "firstQuartile", EventType::FirstQuartile},
        {ParseEventType, "exitFullscreen", EventType::ExitFullscreen},
        {ParseEventType, "acceptInvitation", 16},
        {ParseEventType, "progress", EventType::Progress},
        {ParseEventType, "Progress", 0},
        {ParseEventType, "ClickTracking", 0},  // 20 to 23 come from other elements
        {ParseEventType, "", 0},
        {ParseSkipMode, "default", SkipModeKind::Default},
        {ParseSkipMode, "show_with_timer", SkipModeKind::ShowWithTimer},
        {ParseSkipMode, "hidden_until_delay", 2},
        {ParseSkipMode, "show", SkipModeKind::Show},
        {ParseSkipMode, "disabled", SkipModeKind::Disabled},
        {ParseSkipMode, "Show", SkipModeKind::Other},
        {ParseSkipMode, "", 5},
    };
    for (const Case& c : cases) EXPECT_EQ(c.parse(c.text), c.value) << c.text;
    // Media types are tested as bits, and 30 is 2+4+8+16, the mask that PlaylistLookups passes to
    // GetLinearMedia. If Other shared a bit with it, a file of unknown type would match.
    EXPECT_EQ(MediaType::Other & 30, 0);
}

TEST(VASTTypesTest, TimeOffsets) {
    struct Case {
        const char* text;
        int32_t total;
        int32_t seconds;
    };
    // Clock texts are read from the hours on, so "1:30" is 3600+1800 = 5400 and "15" is 15 hours;
    // fractions of a second are dropped and the total is ignored. A percentage is cut toward zero:
    // 25% of 30 is 7.5, so 7, and -10% is -3. Unreadable text gives 0, and results too large for
    // 32 bits stop at 2147483647.
    const Case cases[] = {
        {"", 30, 0},           {"25%", 30, 7},         {"50%", 31, 15},       {"100%", 0, 0},
        {"%5", 30, 0},         {"01:02:03", 0, 3723},  {"00:00:05.999", 0, 5}, {"00:00:10.5", 0, 10},
        {"1:30", 0, 5400},     {"15", 0, 54000},       {"00:00:20", 99, 20},  {"25%", 20, 5},
        {" 2:0:1", 0, 7201},   {"x:y:z", 0, 0},        {"-10%", 30, -3},      {"999999999:00:00", 0, 2147483647},
        {"200000000%", 2000000000, 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTimeOffset(c.text, c.total), c.seconds) << c.text << " of " << c.total;
}

TEST(VASTTypesTest, TheVendorExtension) {
    const shared_ptr<VASTObject> document = ReadDocument(R"(<VAST><Ad><InLine><Extensions>
  <Extension type="tm"><Rules><MaxPrepareTime>1</MaxPrepareTime></Rules></Extension>
  <Extension type="TM"/>
  <Extension type="TM"><Rules>
    <MaxPrepareTime>15000</MaxPrepareTime><DetailedError>http://details</DetailedError>
    <TranscoderUrl>http://transcoder</TranscoderUrl>
  </Rules></Extension>
  <Extension type="TM"><Rules>
    <MaxPrepareTime>15s</MaxPrepareTime>
    <SkipMode maxSkipOffset="00:00:05" strategy="use_as_max">hidden_until_delay</SkipMode>
    <TranscoderUrl>http://transcoder</TranscoderUrl>
  </Rules></Extension>
  <Extension type="TM"><Rules><SkipMode strategy="throw_error"/></Rules></Extension>
  <Extension type="TM"><Rules><SkipMode strategy="other">show</SkipMode></Rules></Extension>
</Extensions></InLine></Ad></VAST>)");
    ASSERT_TRUE(document);
    const auto& extensions = document->m_Ads.at(0)->m_InLine->m_Extensions;
    // The lower-case "tm" extension is counted too: reading the document keeps every extension,
    // and only Create looks at the type.
    ASSERT_EQ(extensions.size(), 6u);
    EXPECT_FALSE(OrbTVExtension::Create(nullptr));
    // The type is compared by case, so "tm" gives null just as a null extension does.
    EXPECT_FALSE(OrbTVExtension::Create(extensions[0]));

    struct Expected {
        const char* transcoder;
        int32_t maxPrepareTime;
        const char* detailedError;
        const char* maxSkipOffset;
        int32_t strategy;
        int32_t mode;
    };
    // Row i describes extensions[i + 1], since the first one yields no rules. "15s" is read up to
    // its first non-digit and gives 15, with the unit ignored. maxSkipOffset stays as text. An
    // unknown strategy becomes None, and a SkipMode element without text becomes Other, whereas a
    // missing element leaves Default.
    const Expected expected[] = {
        {"", 0, "", "", SkipStrategy::None, SkipModeKind::Default},
        // A transcoder address without a skip mode is not taken.
        {"", 15000, "http://details", "", SkipStrategy::None, SkipModeKind::Default},
        {"http://transcoder", 15, "", "00:00:05", SkipStrategy::UseAsMax, SkipModeKind::HiddenUntilDelay},
        {"", 0, "", "", SkipStrategy::ThrowError, SkipModeKind::Other},
        {"", 0, "", "", SkipStrategy::None, SkipModeKind::Show},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const shared_ptr<OrbTVExtension> rules = OrbTVExtension::Create(extensions[i + 1]);
        // A matching type is enough for an object: the "TM" extension without Rules yields one
        // with default values instead of null.
        ASSERT_TRUE(rules);
        EXPECT_EQ(Str(rules->m_TranscoderURL), expected[i].transcoder);
        EXPECT_EQ(rules->m_MaxPrepareTime, expected[i].maxPrepareTime);
        EXPECT_EQ(Str(rules->m_DetailedErrorURL), expected[i].detailedError);
        EXPECT_EQ(Str(rules->m_MaxSkipOffset), expected[i].maxSkipOffset);
        EXPECT_EQ(rules->m_SkipStrategy, expected[i].strategy);
        EXPECT_EQ(rules->m_SkipMode, expected[i].mode);
    }
}

// The URLs and offsets of one event type, in order.
std::vector<std::string> Entries(const EventHolder& holder, int32_t type) {
    std::vector<std::string> entries;
    holder.ForEach(type, [&](const TrackingEntry& entry) { entries.push_back(Str(entry.url) + Str(entry.offset)); });
    return entries;
}

TEST(VASTTypesTest, EventHolderKeepsEachTypeInOrderAcrossSharedRuns) {
    EventHolder outer;
    // The Error entry sits between two impressions, so the checks below show that other types do
    // not disturb the order within one type.
    outer.Add(EventType::Impression, "http://o/1", "");
    outer.Add(EventType::Error, "http://o/e", "");
    outer.Add(EventType::Impression, "http://o/2", "");
    EventHolder inner;
    inner.Add(EventType::Impression, "http://i/1", "");
    inner.Add(EventType::FirstQuartile, "http://i/q", "00:00:05");

    // An entry's holder: the outer run, then the inner one, both shared.
    EventHolder entry;
    entry.Append(outer);
    entry.Append(inner);
    // Three adds to outer form one run and two adds to inner another; Append takes them over as
    // runs, not entry by entry.
    EXPECT_EQ(entry.RunCount(), 2u);
    EXPECT_EQ(Entries(entry, EventType::Impression),
              (std::vector<std::string>{"http://o/1", "http://o/2", "http://i/1"}));
    EXPECT_EQ(Entries(entry, EventType::FirstQuartile), std::vector<std::string>{"http://i/q00:00:05"});
    EXPECT_EQ(entry.Count(EventType::Impression), 3u);
    EXPECT_EQ(entry.Count(EventType::Skip), 0u);
    // Three impressions, one error and one quartile, counted over both runs.
    EXPECT_EQ(entry.Size(), 5u);

    // Adding to a holder whose runs are shared changes no other holder.
    entry.Add(EventType::Impression, "http://e/1", "");
    outer.Add(EventType::Impression, "http://o/3", "");
    EventHolder copy = entry;
    copy.Add(EventType::Impression, "http://c/1", "");
    EXPECT_EQ(Entries(entry, EventType::Impression),
              (std::vector<std::string>{"http://o/1", "http://o/2", "http://i/1", "http://e/1"}));
    EXPECT_EQ(Entries(outer, EventType::Impression),
              (std::vector<std::string>{"http://o/1", "http://o/2", "http://o/3"}));
    EXPECT_EQ(Entries(copy, EventType::Impression).back(), "http://c/1");
    EXPECT_EQ(Entries(inner, EventType::Impression), std::vector<std::string>{"http://i/1"});
    EventHolder empty;
    entry.Append(empty);
    // The runs are outer's, inner's and the one from entry's own add. Appending an empty holder
    // adds none, so walking the runs never meets an empty one from here.
    EXPECT_EQ(entry.RunCount(), 3u);
}

shared_ptr<LinearMediaFile> Media(int32_t type, const char* url) {
    shared_ptr<LinearMediaFile> media(new LinearMediaFile());
    media->m_MediaType = type;
    media->m_URL = url;
    return media;
}

TEST(VASTTypesTest, PlaylistLookups) {
    ScopedLogFolder folder;
    LogCapture log;
    VastPlaylist playlist;
    // An index beyond the list returns null and logs an error instead of throwing; with no ads,
    // even index 0 is out of range.
    EXPECT_FALSE(playlist.GetLinearMedia(0, 30));
    EXPECT_FALSE(playlist.GetExtension(0));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "E: Cannot get media, Ad index is out of range: Ad.size()=0 index=0",
                               "E: Cannot get extension, Ad index is out of range: Ad.size()=0 index=0"}));

    shared_ptr<VastMediaAd> entry(new VastMediaAd());
    // The JPEG comes first on purpose of the lookups below: a mask that allows both types returns
    // it, and only a mask for MP4 alone reaches the second file.
    entry->m_LinearMediaFiles = {Media(MediaType::ImageJpeg, "jpeg"), Media(MediaType::VideoMp4, "mp4")};
    // The playlist holds the same object as entry, so the extensions set on entry further down are
    // visible through the playlist.
    playlist.m_Ads.push_back(entry);
    EXPECT_EQ(playlist.GetLinearMedia(0, MediaType::VideoMp4)->m_URL, "mp4");
    EXPECT_EQ(playlist.GetLinearMedia(0, 28)->m_URL, "jpeg");
    // Among the files that match the mask, list order decides; MP4 gets no preference here, so a
    // caller that wants it must ask for it first.
    EXPECT_EQ(playlist.GetLinearMedia(0, 30)->m_URL, "jpeg");
    // A valid index without a matching file also gives null, so callers must check the result in
    // both cases.
    EXPECT_FALSE(playlist.GetLinearMedia(0, MediaType::ImageGif));
    EXPECT_FALSE(playlist.GetExtension(0));

    entry->m_Extensions = {shared_ptr<OrbTVExtension>(new OrbTVExtension()),
                           shared_ptr<OrbTVExtension>(new OrbTVExtension())};
    // With two extensions present the first is returned, and it is the stored object itself, not a
    // copy.
    EXPECT_EQ(playlist.GetExtension(0).get(), entry->m_Extensions[0].get());

    log.Clear();
    // 4000000000 does not fit a signed 32-bit number, where it would turn into -294967296. The
    // index must stay unsigned both in the range check and in the logged text.
    EXPECT_FALSE(playlist.GetLinearMedia(4000000000u, 2));
    EXPECT_TRUE(log.Contains("E: Cannot get media, Ad index is out of range: Ad.size()=1 index=4000000000"));
}

}  // namespace
}  // namespace mirel::tm::vast
