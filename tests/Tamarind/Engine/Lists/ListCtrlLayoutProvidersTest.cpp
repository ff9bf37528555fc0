/*
 * Checks the list layout providers by building most of them from short XML texts and then reading
 * them back through the generic key getters, their fields and their iterators. The XML goes
 * through the shared stock helpers, so attribute parsing and value lookup are tested together.
 * Keys are matched exactly, and a getter that has no answer must return false and leave the
 * caller's variable alone, which is why sentinel values appear throughout. Fields are set directly
 * only to reach states the parser does not produce or to show that copies are independent.
 */
#include "Engine/Lists/ListCtrlLayoutProviders.h"
#include "TestSupport/StockProviderXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using stock::ReadProvider;
using stock::ReadProviderAs;
using stock::Str;

// Fails the running test, naming the key, when the provider does not answer, but lets it go on.
// The start value -999 matches no expected result, so a getter that returns true without writing
// is caught by the caller's comparison.
int32_t IntOf(SceneDataProvider& provider, const char* name) {
    int32_t value = -999;
    EXPECT_TRUE(provider.GetInt(name, value)) << name;
    return value;
}

TEST(ListCtrlLayoutProviders, CreatedByNameWithoutAttributesTheyHoldTheirDefaults) {
    for (const char* element : {"<ListCtrlGridProvider/>", "<ListCtrlCentricProvider/>", "<ListCtrlColumnProvider/>"}) {
        shared_ptr<SceneDataProvider> provider = ReadProvider(element);
        ASSERT_NE(provider, nullptr) << element;
        // Cuts the class name out of the element text: the leading "<" and the trailing "/>" are
        // three characters, so the 23 characters of "<ListCtrlGridProvider/>" give substr(1, 20).
        EXPECT_EQ(Str(provider->GetClassName()), std::string(element).substr(1, std::string(element).size() - 3));
    }
    auto grid = ReadProviderAs<ListCtrlGridProvider>("<ListCtrlGridProvider/>");
    EXPECT_EQ(grid->m_Width, 0.0f);
    EXPECT_EQ(grid->m_Height, 0.0f);
    EXPECT_EQ(grid->m_Columns, 0);
    EXPECT_EQ(grid->m_Rows, 0);
    // The grid's window settings are read from its m_Window member, while the two providers below
    // are asked for the same four defaults by key.
    EXPECT_EQ(grid->m_Window.m_WindowLength, 11);
    EXPECT_EQ(grid->m_Window.m_MaxWindowLength, -1);
    EXPECT_EQ(grid->m_Window.m_WindowChunk, 10);
    EXPECT_EQ(grid->m_Window.m_PreloadThreshold, 0);

    auto centric = ReadProviderAs<ListCtrlCentricProvider>("<ListCtrlCentricProvider/>");
    auto column = ReadProviderAs<ListCtrlColumnProvider>("<ListCtrlColumnProvider/>");
    // The casts give both list entries one type, without which the braced list could not be
    // deduced. The raw pointers own nothing and rely on centric and column staying in scope.
    for (SceneDataProvider* provider : {static_cast<SceneDataProvider*>(centric.get()), static_cast<SceneDataProvider*>(column.get())}) {
        EXPECT_EQ(IntOf(*provider, "WindowLength"), 11);
        EXPECT_EQ(IntOf(*provider, "MaxWindowLength"), -1);
        EXPECT_EQ(IntOf(*provider, "WindowChunk"), 10);
        EXPECT_EQ(IntOf(*provider, "PreloadThreshold"), 0);
        // These two providers answer an offset of 0 even when no attribute was given. The grid
        // differs: it answers this key only when its XML names it, as a later test shows.
        EXPECT_EQ(IntOf(*provider, "WindowOffset"), 0);
    }
    EXPECT_EQ(IntOf(*centric, "ElementsPerPage"), 3);
    EXPECT_EQ(IntOf(*centric, "Offset"), 0);

    EXPECT_EQ(column->m_MoveBy, 1);
    EXPECT_EQ(IntOf(*column, "Rows"), 1);
    EXPECT_EQ(IntOf(*column, "Columns"), 1);
    EXPECT_EQ(column->GetReal("ScrollPlayRate"), 1.0f);
    EXPECT_EQ(Str(column->GetStringId("TransformName")), "LocalTransform");
    EXPECT_EQ(Str(column->GetStringId("LoadingTileName")), "LoadingItem");
}

TEST(ListCtrlLayoutProviders, GettersAnswerTheirOwnKeysExactly) {
    auto centric = ReadProviderAs<ListCtrlCentricProvider>(
        R"(<ListCtrlCentricProvider Name="c" Offset="2" ElementsPerPage="5" WindowLength="20" PreloadThreshold="4"/>)");
    // Asserted rather than expected, because the lines below dereference the pointer and must not
    // run on null.
    ASSERT_NE(centric, nullptr);
    EXPECT_EQ(Str(centric->GetStringId("Name")), "c");
    EXPECT_EQ(IntOf(*centric, "Offset"), 2);
    EXPECT_EQ(IntOf(*centric, "ElementsPerPage"), 5);
    EXPECT_EQ(IntOf(*centric, "WindowLength"), 20);
    EXPECT_EQ(IntOf(*centric, "PreloadThreshold"), 4);

    auto stretch = ReadProviderAs<ListCtrlStretchProvider>(
        R"(<ListCtrlStretchProvider Name="s" TileSize="7" FixedItems="1" VisibleItems="4"/>)");
    ASSERT_NE(stretch, nullptr);
    EXPECT_EQ(Str(stretch->GetStringId("Name")), "s");
    EXPECT_EQ(IntOf(*stretch, "TileSize"), 7);
    EXPECT_EQ(IntOf(*stretch, "FixedItems"), 1);
    EXPECT_EQ(IntOf(*stretch, "VisibleItems"), 4);

    // Keys of another provider, other letter case, other getters: nothing, the output untouched.
    int32_t value = 42;
    EXPECT_FALSE(centric->GetInt("TileSize", value));
    EXPECT_FALSE(centric->GetInt("elementsPerPage", value));
    EXPECT_FALSE(stretch->GetInt("WindowLength", value));
    EXPECT_EQ(value, 42);
    float real = 0.5f;
    EXPECT_FALSE(centric->GetReal("Offset", real));
    EXPECT_EQ(real, 0.5f);
    // The key "clone" is answered by the stretch provider, not by this one.
    EXPECT_EQ(centric->GetItem("clone"), nullptr);
    EXPECT_FALSE(centric->GetFunctor("Name"));
    EXPECT_TRUE(centric->GetType().IsEmpty());
}

TEST(ListCtrlLayoutProviders, ColumnReadsMoveByAndDerivesItsMoveCount) {
    struct Case {
        const char* text;
        int32_t moveBy;
    };
    // Only the exact lower-case text "rows" gives 0. Another letter case, a trailing space, an
    // empty text or a digit all end up as 1, the same value as the default.
    const Case cases[] = {{"rows", 0}, {"columns", 1}, {"Rows", 1}, {"ROWS", 1}, {"rows ", 1}, {"", 1}, {"2", 1}};
    for (const Case& c : cases) {
        auto column = ReadProviderAs<ListCtrlColumnProvider>(
            std::string(R"(<ListCtrlColumnProvider Rows="3" Columns="5" MoveBy=")") + c.text + "\"/>");
        ASSERT_NE(column, nullptr) << c.text;
        EXPECT_EQ(column->m_MoveBy, c.moveBy) << '"' << c.text << '"';
        // A step by rows moves a row's columns, a step by columns a column's rows.
        EXPECT_EQ(IntOf(*column, "MoveCount"), c.moveBy == 0 ? 5 : 3) << c.text;
    }
    // Parsing yields 0 or 1 whatever the text, so the out-of-range value is set by hand. The key
    // is still answered then, with a count of 0.
    ListCtrlColumnProvider column;
    column.m_MoveBy = 7;
    EXPECT_EQ(IntOf(column, "MoveCount"), 0);
    EXPECT_EQ(Str(ListCtrlColumnProvider::MoveByToText(0)), "rows");
    EXPECT_EQ(Str(ListCtrlColumnProvider::MoveByToText(1)), "columns");
    EXPECT_EQ(Str(ListCtrlColumnProvider::MoveByToText(7)), "Unknown");

    auto named = ReadProviderAs<ListCtrlColumnProvider>(
        R"(<ListCtrlColumnProvider TransformName="T" LoadingTileName="L" ScrollPlayRate="2.5" StubBlocks="1" FixedBlock="2" LoadingItemsCount="6"/>)");
    EXPECT_EQ(Str(named->GetStringId("TransformName")), "T");
    EXPECT_EQ(Str(named->GetStringId("LoadingTileName")), "L");
    EXPECT_EQ(named->GetReal("ScrollPlayRate"), 2.5f);
    EXPECT_EQ(IntOf(*named, "StubBlocks"), 1);
    EXPECT_EQ(IntOf(*named, "FixedBlock"), 2);
    EXPECT_EQ(IntOf(*named, "LoadingItemsCount"), 6);
}

// Walks the iterator: "TileId" as text and number, "CurrentRow", "CurrentCol" per tile.
std::vector<std::string> Walk(const shared_ptr<SceneDataIterator>& tiles) {
    std::vector<std::string> walked;
    // Advances the caller's iterator itself, so it is used up afterwards and another walk needs a
    // new one from GetItemsIterator.
    for (; tiles->IsValid(); tiles->Next())
        walked.push_back(Str(tiles->DataSource::GetStringId("TileId")) + " " +
                         std::to_string(tiles->DataSource::GetInt("TileId")) + " " +
                         std::to_string(tiles->DataSource::GetInt("CurrentRow")) + "," +
                         std::to_string(tiles->DataSource::GetInt("CurrentCol")));
    return walked;
}

TEST(ListCtrlLayoutProviders, ColumnWalksItsBlockNumberingTilesTheWayItMoves) {
    struct Case {
        const char* moveBy;
        const char* name;
        std::vector<std::string> walked;
    };
    // The block has 2 rows and 3 columns and is visited row by row in both modes; only the
    // numbering changes. Moving by columns gives column * 2 + row, moving by rows gives row * 3 +
    // column, so the tile at row 0, column 1 is number 2 in the first case and 1 in the second.
    const Case cases[] = {
        {"columns", "elements", {"Tile0 0 0,0", "Tile2 2 0,1", "Tile4 4 0,2", "Tile1 1 1,0", "Tile3 3 1,1", "Tile5 5 1,2"}},
        {"rows", "elements", {"Tile0 0 0,0", "Tile1 1 0,1", "Tile2 2 0,2", "Tile3 3 1,0", "Tile4 4 1,1", "Tile5 5 1,2"}},
        {"columns", "Row:1", {"Tile1 1 1,0", "Tile3 3 1,1", "Tile5 5 1,2"}},
        {"rows", "Column:2", {"Tile2 2 0,2", "Tile5 5 1,2"}},
        {"columns", "Column:0", {"Tile0 0 0,0", "Tile1 1 1,0"}},
    };
    for (const Case& c : cases) {
        auto column = ReadProviderAs<ListCtrlColumnProvider>(
            std::string(R"(<ListCtrlColumnProvider Rows="2" Columns="3" MoveBy=")") + c.moveBy + "\"/>");
        const shared_ptr<SceneDataIterator> tiles = column->GetItemsIterator(c.name);
        ASSERT_TRUE(tiles) << c.name;
        EXPECT_EQ(Str(tiles->GetClassName()), "ListCtrlColumnIterator");
        EXPECT_EQ(static_cast<const SceneDataIterator&>(*tiles).GetType(), TypeOf<ListCtrlColumnIterator>());
        // The iterator reports no count and refuses to seek, so IsValid is the way to find its
        // end. The walk after the refused Seek must still begin at the first tile.
        EXPECT_EQ(tiles->Size(), -1);
        EXPECT_FALSE(tiles->Seek(0));
        EXPECT_EQ(Walk(tiles), c.walked) << c.moveBy << " " << c.name;
    }

    auto column = ReadProviderAs<ListCtrlColumnProvider>(R"(<ListCtrlColumnProvider Rows="2" Columns="3"/>)");
    // With 2 rows and 3 columns, "Row:2" and "Column:3" are one past the end. The others have a
    // negative or missing index, or a name that does not match exactly.
    for (const char* name : {"Row:2", "Row:-1", "Column:3", "Column:", "Row", "Elements", ""})
        EXPECT_FALSE(column->GetItemsIterator(name)) << name;
    // A move-by outside rows and columns numbers no tile.
    column->m_MoveBy = 5;
    EXPECT_EQ(Walk(column->GetItemsIterator("Row:0")).front(), "Tile-1 -1 0,0");
}

TEST(ListCtrlLayoutProviders, StretchCloneIsIndependent) {
    auto stretch = ReadProviderAs<ListCtrlStretchProvider>(R"(<ListCtrlStretchProvider Name="s" TileSize="7" FixedItems="1" VisibleItems="4"/>)");
    ASSERT_NE(stretch, nullptr);
    shared_ptr<SceneDataProvider> item = stretch->GetItem("clone");
    auto* copy = dynamic_cast<ListCtrlStretchProvider*>(item.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, stretch.get());
    // The count of 1 shows that the caller holds the sole reference: the stretch provider keeps
    // none to its clone, and the raw pointer copy adds none. That pointer is valid only while item
    // lives.
    EXPECT_EQ(item->GetRefCount(), 1);
    EXPECT_EQ(IntOf(*copy, "TileSize"), 7);
    EXPECT_EQ(IntOf(*copy, "FixedItems"), 1);
    EXPECT_EQ(IntOf(*copy, "VisibleItems"), 4);
    copy->m_TileSize = 9;
    EXPECT_EQ(stretch->m_TileSize, 7);
    EXPECT_EQ(stretch->GetItem("Clone"), nullptr);
}

TEST(ListCtrlLayoutProviders, GridKeepsItsLinesInFileOrder) {
    auto grid = ReadProviderAs<ListCtrlGridProvider>(R"(<ListCtrlGridProvider Width="100.5" Height="40" Columns="3" Rows="2">
        <Row Items="a"/><Row Items="b c"/><Row/>
      </ListCtrlGridProvider>)");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->m_Width, 100.5f);
    EXPECT_EQ(grid->m_Height, 40.0f);
    EXPECT_EQ(grid->m_Columns, 3);
    EXPECT_EQ(grid->m_Rows, 2);
    // Three lines are kept although Rows is 2, so the list is not cut to that number. The line
    // without Items keeps its place as an empty text.
    ASSERT_EQ(grid->m_RowLines.size(), 3u);
    EXPECT_EQ(Str(grid->m_RowLines[0].m_Items), "a");
    EXPECT_EQ(Str(grid->m_RowLines[1].m_Items), "b c");
    EXPECT_TRUE(grid->m_RowLines[2].m_Items.IsEmpty());
    EXPECT_TRUE(grid->m_ColumnLines.empty());

    // A copy copies the lists.
    ListCtrlGridProvider copy(*grid);
    grid->m_RowLines.clear();
    EXPECT_EQ(copy.m_RowLines.size(), 3u);
}

// A grid over a paged source names where its window starts; a grid that names
// nothing answers nothing and writes nothing, so a window under it still reports it.
TEST(ListCtrlLayoutProviders, GridAnswersAWindowOffsetOnlyWhenItNamesOne) {
    // An explicit 0 and a missing attribute must stay distinguishable. In the last case offset is
    // not an expected answer but the value that must not turn up in the written XML.
    struct Row {
        const char* element;
        bool answered;
        int32_t offset;
    } rows[] = {
        {R"(<ListCtrlGridProvider Columns="4" Rows="1" WindowOffset="3"/>)", true, 3},
        {R"(<ListCtrlGridProvider Columns="4" Rows="1" WindowOffset="0"/>)", true, 0},
        {R"(<ListCtrlGridProvider Columns="4" Rows="1"/>)", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.element);
        auto grid = ReadProviderAs<ListCtrlGridProvider>(row.element);
        ASSERT_NE(grid, nullptr);
        int32_t value = -999;
        EXPECT_EQ(grid->GetInt("WindowOffset", value), row.answered);
        // Without an answer the sentinel must survive, which proves that the grid did not write a
        // default of 0.
        EXPECT_EQ(value, row.answered ? row.offset : -999);
        const std::string written = stock::WriteProvider(grid);
        EXPECT_EQ(written.find("WindowOffset=\"" + std::to_string(row.offset) + "\"") != std::string::npos,
                  row.answered)
            << written;
        // Reading the written text back must restore the same field value, including the state in
        // which no offset was named.
        auto again = ReadProviderAs<ListCtrlGridProvider>(written);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->m_WindowOffset, grid->m_WindowOffset);
    }
}

}  // namespace
}  // namespace mirel::tm
