/*
 * Checks two providers that reshape the list of another provider: one shows a stretch of it, the
 * other adds spacing and pads the count to a multiple. A source comes either from XML or from an
 * AbsoluteDataProvider holding a ready iterator, the provider under test wraps it, and the
 * iterator it hands out is measured with Size, moved with Seek and drained with WalkInts. A walk
 * carries its own position, so a drained one must be brought back by a Seek before it is read
 * again. Expected lists are plain integers in which E marks a filler position.
 */
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/Future.h"
#include "DataProvider/StockProviders.h"
#include "TestSupport/StockProviderXml.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace mirel::tm::data_provider {
namespace {

using stock::ReadProviderAs;
using stock::WalkInts;

// Negative so that it cannot be mistaken for an item's index, since those start at 0.
constexpr int32_t E = -1;  // a position that holds the empty provider

// Both ends are included, so Range(3, 6) is 3, 4, 5, 6. With from above to the result is empty.
std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> values;
    for (int32_t i = from; i <= to; ++i) values.push_back(i);
    return values;
}

// The range is clipped to what the source has, and a Length of 0 means no limit of its own rather
// than an empty range.
TEST(RangeProviders, RangeShowsLengthItemsFromFirst) {
    struct Row {
        uint32_t first, length;
        int32_t size;
        std::vector<int32_t> items;
    };
    // The source has ten items. First 8 with Length 5 asks for 8 to 12 but gets 8 and 9, so the
    // size is 2; First 4 with Length 0 runs to the end and gives 10 - 4 = 6. A First of 10 or 12
    // lies past the last item and gives an empty list, not a failure.
    const Row rows[] = {
        {3, 4, 4, Range(3, 6)}, {8, 5, 2, {8, 9}},  {10, 5, 0, {}},         {12, 1, 0, {}},
        {0, 0, 10, Range(0, 9)}, {4, 0, 6, Range(4, 9)}, {0, 10, 10, Range(0, 9)},
    };
    for (const Row& row : rows) {
        // The joiner's walk can seek (a counter's cannot).
        const std::string xml = "<RangeDataProvider Name=\"r\" First=\"" + std::to_string(row.first) + "\" Length=\"" +
                                std::to_string(row.length) +
                                "\"><JoinerDataProvider><Counter Number=\"10\"/></JoinerDataProvider></RangeDataProvider>";
        auto range = ReadProviderAs<RangeDataProvider>(xml);
        ASSERT_NE(range, nullptr) << xml;
        // Makes sure the nested element really became the source; otherwise the rows that expect
        // an empty list could pass without one.
        ASSERT_NE(dynamic_cast<JoinerDataProvider*>(range->m_Source.get()), nullptr);
        shared_ptr<SceneDataIterator> walk = range->GetItemsIterator("");
        EXPECT_EQ(walk->Size(), row.size) << xml;
        EXPECT_EQ(WalkInts(walk), row.items) << xml;
    }
}

// The unnamed source is written as the first child element, named by its class.
TEST(RangeProviders, WrittenRangesReadBackAsTheSameProvider) {
    // The three cases are a source nested in a source, a provider with a plain source, and a range
    // with no source at all, whose walks must compare equal as empty lists.
    const char* const documents[] = {
        R"(<RangeDataProvider Name="r" First="2" Length="3"><JoinerDataProvider><Counter Number="10"/></JoinerDataProvider></RangeDataProvider>)",
        R"(<RangeDivisibleByProvider Name="g" DivisibleBy="3" SpaceElements="1"><Counter Number="4"/></RangeDivisibleByProvider>)",
        R"(<RangeDataProvider Name="none" First="1"/>)",
    };
    for (const char* document : documents) {
        const shared_ptr<SceneDataProvider> read = stock::ReadProvider(document);
        ASSERT_NE(read, nullptr) << document;
        const std::string written = stock::WriteProvider(read);
        const shared_ptr<SceneDataProvider> back = stock::ReadProvider(written);
        ASSERT_NE(back, nullptr) << written;
        EXPECT_EQ(back->GetType(), read->GetType()) << written;
        // The text is compared with the first written text, not with the document, because the
        // writer need not spell things as the document did. What matters is that a second pass
        // changes nothing.
        EXPECT_EQ(stock::WriteProvider(back), written);
        EXPECT_EQ(WalkInts(back->GetItemsIterator("")), WalkInts(read->GetItemsIterator(""))) << written;
    }
}

// A range answers with an iterator object even when it has nothing to walk, so a caller can use
// the result without a null test. The divisible-by provider differs here: it answers null in that
// situation.
TEST(RangeProviders, RangeWithoutSourceListGivesAnEmptyWalk) {
    shared_ptr<RangeDataProvider> ranges[] = {
        shared_ptr<RangeDataProvider>(new RangeDataProvider()),
        // A source without an iterator of that name.
        shared_ptr<RangeDataProvider>(new RangeDataProvider(shared_ptr<SceneDataProvider>(new ScrollBarData()), 0, 3)),
    };
    for (const auto& range : ranges) {
        shared_ptr<SceneDataIterator> walk = range->GetItemsIterator("items");
        ASSERT_NE(walk, nullptr);
        EXPECT_FALSE(walk->IsValid());
        EXPECT_EQ(walk->Size(), 0);
        EXPECT_FALSE(walk->Seek(0));
        EXPECT_EQ(walk->GetItem("index"), nullptr);
        // Stepping an iterator that is already at its end must leave it there.
        walk->Next();
        EXPECT_FALSE(walk->IsValid());
        EXPECT_EQ(range->GetEvent(""), nullptr);
    }
}

// Positions given to Seek are relative to the range. Here range position 0 is source position 3,
// and the valid positions are 0 to 3.
TEST(RangeProviders, SeekMovesWithinTheRangeAndTheWalkStillEndsWithIt) {
    // A list that can seek (the counter's iterator cannot).
    ProviderVector items;
    for (int32_t i = 0; i < 10; ++i) items.push_back(shared_ptr<SceneDataProvider>(new IndexProvider(i, 10)));
    shared_ptr<AbsoluteDataProvider> source(new AbsoluteDataProvider());
    source->m_Values.emplace("list", variant(shared_ptr<SceneDataIterator>(new StdSceneDataIterator(items))));
    RangeDataProvider range(source, 3, 4);

    shared_ptr<SceneDataIterator> walk = range.GetItemsIterator("list");
    // Range position 2 is source position 3 + 2 = 5, which leaves 5 and 6 before the range of four
    // ends.
    EXPECT_TRUE(walk->Seek(2));
    EXPECT_EQ(WalkInts(walk, ""), (std::vector<int32_t>{5, 6}));  // steps count from the seek
    // The walk above has run to its end; seeking to 0 must restore the full four items, not just
    // those that were left.
    EXPECT_TRUE(walk->Seek(0));
    EXPECT_EQ(WalkInts(walk, ""), Range(3, 6));
    EXPECT_FALSE(walk->Seek(4));  // past the range, though the list goes on
    EXPECT_FALSE(walk->IsValid());
    // Source position 3 - 1 = 2 exists, so the refusal has to come from the range's own lower
    // bound.
    EXPECT_FALSE(walk->Seek(-1));
}

// Events are looked up by name in the source and the same Future object is returned, not a copy or
// a wrapper. A name the source lacks gives null.
TEST(RangeProviders, RangeProvidersPassTheSourcesEvent) {
    shared_ptr<AbsoluteDataProvider> source(new AbsoluteDataProvider());
    EventsHolder holder;
    shared_ptr<Future> future = holder.CreateFuture();
    source->m_Values.emplace("done", variant(future));
    RangeDataProvider range(source, 0, 0);
    RangeDivisibleByProvider grid(source, 2, 0);
    EXPECT_EQ(range.GetEvent("done"), future);
    EXPECT_EQ(grid.GetEvent("done"), future);
    EXPECT_EQ(range.GetEvent("other"), nullptr);
}

// The item count is first rounded up to a multiple of DivisibleBy, and then each position, filler
// included, is followed by SpaceElements empty ones.
TEST(RangeProviders, DivisibleByPadsTheListWithEmptyItems) {
    struct Row {
        const char* attributes;
        int32_t number;
        std::vector<int32_t> items;
    };
    // The third row shows the order of the two steps: 3 items are padded to 4, and each takes 1 +
    // 1 positions, giving 8. Spacing first would give 3 * 2 = 6, which already divides by 2 and
    // would need no padding.
    const Row rows[] = {
        {R"(DivisibleBy="3" SpaceElements="0")", 7, {0, 1, 2, 3, 4, 5, 6, E, E}},
        {R"(DivisibleBy="1" SpaceElements="2")", 2, {0, E, E, 1, E, E}},
        {R"(DivisibleBy="2" SpaceElements="1")", 3, {0, E, 1, E, 2, E, E, E}},
        {R"(DivisibleBy="3")", 6, Range(0, 5)},
        {"", 2, {0, 1}},  // DivisibleBy 1 by default
        {R"(DivisibleBy="4")", 0, {}},
    };
    for (const Row& row : rows) {
        const std::string xml = std::string("<RangeDivisibleByProvider ") + row.attributes + "><Counter Number=\"" +
                                std::to_string(row.number) + "\"/></RangeDivisibleByProvider>";
        auto grid = ReadProviderAs<RangeDivisibleByProvider>(xml);
        ASSERT_NE(grid, nullptr) << xml;
        shared_ptr<SceneDataIterator> walk = grid->GetItemsIterator("");
        ASSERT_NE(walk, nullptr) << xml;
        EXPECT_EQ(walk->Size(), int32_t(row.items.size())) << xml;
        EXPECT_EQ(WalkInts(walk), row.items) << xml;
    }

    // Filler positions hold the shared empty provider, whatever the item name.
    RangeDivisibleByProvider grid(shared_ptr<SceneDataProvider>(new Counter(7)), 3, 0);
    shared_ptr<SceneDataIterator> walk = grid.GetItemsIterator("");
    // Seven items padded to nine make 7 and 8 filler positions, which can be sought like real
    // ones; 9 is the first position outside.
    EXPECT_TRUE(walk->Seek(7));
    EXPECT_EQ(walk->GetItem("index"), GetEmptyDataProvider());
    EXPECT_EQ(stock::Str(walk->GetItem("")->GetType()), "Empty");
    EXPECT_FALSE(walk->Seek(9));
    EXPECT_FALSE(walk->IsValid());
}

// With two spaces, item i stands at position 3 * i, so a position has to be divided by 3 before it
// reaches the inner list.
TEST(RangeProviders, DivisibleBySeeksTheInnerListAtItemPositions) {
    ProviderVector items;
    for (int32_t i = 0; i < 2; ++i) items.push_back(shared_ptr<SceneDataProvider>(new IndexProvider(i, 2)));
    shared_ptr<AbsoluteDataProvider> source(new AbsoluteDataProvider());
    source->m_Values.emplace("list", variant(shared_ptr<SceneDataIterator>(new StdSceneDataIterator(items))));
    RangeDivisibleByProvider grid(source, 1, 2);
    shared_ptr<SceneDataIterator> walk = grid.GetItemsIterator("list");
    // Position 3 is item 1 of the inner list. Handing 3 on unchanged would miss, as that list has
    // only two items.
    EXPECT_TRUE(walk->Seek(3));
    EXPECT_EQ(WalkInts(walk, ""), (std::vector<int32_t>{1, E, E}));
    // Position 1 is the first space after item 0, so it gives the empty provider and not an item.
    EXPECT_TRUE(walk->Seek(1));
    EXPECT_EQ(walk->GetItem(""), GetEmptyDataProvider());
}

TEST(RangeProviders, DivisibleByWithoutAListOrDivisorAnswersNoIterator) {
    shared_ptr<SceneDataProvider> counter(new Counter(5));
    // A divisor of 0 has no multiples to round up to, so the answer is null even though the source
    // has a list.
    EXPECT_EQ(RangeDivisibleByProvider(counter, 0, 0).GetItemsIterator(""), nullptr);
    EXPECT_EQ(RangeDivisibleByProvider(nullptr, 3, 0).GetItemsIterator(""), nullptr);
    EXPECT_EQ(RangeDivisibleByProvider(shared_ptr<SceneDataProvider>(new ScrollBarData()), 3, 0).GetItemsIterator("x"),
              nullptr);
}

// One item with 4294967295 spaces takes 2^32 positions, which wraps to 0 in 32 bits. The size must
// stop at the largest int32_t instead.
TEST(RangeProviders, HugeSpacingFromASkinIsCappedInsteadOfOverflowing) {
    auto grid = ReadProviderAs<RangeDivisibleByProvider>(
        R"(<RangeDivisibleByProvider SpaceElements="4294967295"><Counter Number="2"/></RangeDivisibleByProvider>)");
    ASSERT_NE(grid, nullptr);
    shared_ptr<SceneDataIterator> walk = grid->GetItemsIterator("");
    EXPECT_EQ(walk->Size(), std::numeric_limits<int32_t>::max());
    // The last argument keeps the walk to three positions; without a limit it would step through
    // about two billion.
    EXPECT_EQ(WalkInts(walk, "index", "Index", 3), (std::vector<int32_t>{0, E, E}));
}

}  // namespace
}  // namespace mirel::tm::data_provider
