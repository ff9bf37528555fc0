// The grid tile provider's answers: page size, tile names and centres, the
// row texts and items, and its tile iterators.

#include "DataProvider/SceneDataProvider.h"
#include "Engine/Lists/ListCtrlLayoutProviders.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace mirel::tm {
namespace {

// Builds the provider each test here starts from. Only the grid's shape and its width and height
// are set, so the name, row lines and window numbers keep their constructed values unless a test
// changes them. The tests then ask by name for numbers, strings, row items or iterators, and work
// out the expected tile from columns times rows.
shared_ptr<ListCtrlGridProvider> Grid(int32_t columns, int32_t rows, float width = 300.0f, float height = 100.0f) {
    shared_ptr<ListCtrlGridProvider> grid = make_shared<ListCtrlGridProvider>();
    grid->m_Columns = columns;
    grid->m_Rows = rows;
    grid->m_Width = width;
    grid->m_Height = height;
    return grid;
}

// Copies by pointer and length, so the result doesn't depend on a terminating zero.
std::string Text(const CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// "GetRow:<tile>" as text; "-" when not answered.
std::string RowText(ListCtrlGridProvider& grid, const char* name) {
    // The return value, not an empty string, tells whether the name was answered.
    CStringA value;
    return grid.GetStringId(name, value) ? Text(value) : "-";
}

TEST(ListCtrlGridProvider, AnswersItsNumbersByName) {
    const shared_ptr<ListCtrlGridProvider> grid = Grid(5, 3, 400.0f, 90.0f);
    // Set to 30 to show that the answer follows the member. The other window numbers below are the
    // constructed ones: no maximum is -1, the chunk is 10 and the threshold 0.
    grid->m_Window.m_WindowLength = 30;
    EXPECT_EQ(grid->DataSource::GetInt("ElementsPerPage"), 15);
    EXPECT_EQ(grid->DataSource::GetInt("Cols"), 5);
    EXPECT_EQ(grid->DataSource::GetInt("Rows"), 3);
    EXPECT_EQ(grid->DataSource::GetInt("WindowLength"), 30);
    EXPECT_EQ(grid->DataSource::GetInt("MaxWindowLength"), -1);
    EXPECT_EQ(grid->DataSource::GetInt("WindowChunk"), 10);
    EXPECT_EQ(grid->DataSource::GetInt("PreloadThreshold"), 0);
    EXPECT_FLOAT_EQ(grid->DataSource::GetReal("Columns"), 5.0f);
    EXPECT_FLOAT_EQ(grid->DataSource::GetReal("Rows"), 3.0f);
    EXPECT_FLOAT_EQ(grid->DataSource::GetReal("Width"), 400.0f);
    EXPECT_FLOAT_EQ(grid->DataSource::GetReal("Height"), 90.0f);

    // The two-argument forms report an unknown name by returning false, so refusals can be checked
    // without an exception. Integer and real names are separate sets: "Rows" is in both, "Cols" is
    // an integer only. Case counts too, which is why "elementsPerPage" and "Clone" fail.
    int32_t number = 0;
    float real = 0.0f;
    EXPECT_FALSE(grid->GetInt("Columns", number));  // a real only
    EXPECT_FALSE(grid->GetReal("Cols", real));
    EXPECT_FALSE(grid->GetInt("elementsPerPage", number));
    EXPECT_FALSE(grid->GetItem("Clone"));
}

TEST(ListCtrlGridProvider, GetRowNamesTheTilesOfTheTilesRow) {
    const shared_ptr<ListCtrlGridProvider> grid = Grid(4, 2);
    // The number is wrapped to a page of 4 * 2 = 8 tiles, then divided by the columns to find the
    // row. 6 stays 6, and 6 / 4 is row 1, which holds tiles 4 to 7.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"GetRow:9", "Tile0:Tile1:Tile2:Tile3"},  // 9 mod 8 is tile 1
        {"GetRow:6", "Tile4:Tile5:Tile6:Tile7"},
        {"GetRow:0", "Tile0:Tile1:Tile2:Tile3"},
        {"GetRow:", "-"},
        {"GetRow:x", "-"},
        {"GetRow", "-"},
        {"Row:1", "-"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(RowText(*grid, name), expected) << name;

    // Without tiles there is nothing to divide by: no answer.
    for (const auto& [columns, rows] : {std::pair{0, 2}, std::pair{4, 0}}) {
        // Either factor being zero makes the page size 0, so both the text and the item form must
        // refuse before taking the remainder.
        const shared_ptr<ListCtrlGridProvider> empty = Grid(columns, rows);
        EXPECT_EQ(RowText(*empty, "GetRow:3"), "-");
        EXPECT_FALSE(empty->GetItem("GetRow:3"));
    }
}

TEST(ListCtrlGridProvider, GetRowItemCarriesTheTilesCentre) {
    const shared_ptr<ListCtrlGridProvider> grid = Grid(4, 2, 300.0f, 100.0f);
    // 14 mod 8 is 6. Centres are spread from 0 to the full width and height, so x is 300 * 2 / (4
    // - 1) = 200 and y is 100 * 1 / (2 - 1) = 100.
    const shared_ptr<SceneDataProvider> row = grid->GetItem("GetRow:14");  // tile 6: column 2, row 1
    ASSERT_TRUE(row);
    EXPECT_EQ(Text(CStringA(row->GetClassName())), "ListCtrlGridRow");
    EXPECT_FLOAT_EQ(row->DataSource::GetReal("RowX"), 200.0f);
    EXPECT_FLOAT_EQ(row->DataSource::GetReal("RowY"), 100.0f);
    EXPECT_FALSE(grid->GetItem("GetRow:"));

    // One column and one row: both centres are 0.
    const shared_ptr<ListCtrlGridProvider> single = Grid(1, 1);
    // With one tile every index wraps to tile 0. The spacing would divide by columns - 1 and rows
    // - 1, both 0 here, so this case needs its own answer.
    const shared_ptr<SceneDataProvider> only = single->GetItem("GetRow:3");
    ASSERT_TRUE(only);
    EXPECT_FLOAT_EQ(only->DataSource::GetReal("RowX"), 0.0f);
    EXPECT_FLOAT_EQ(only->DataSource::GetReal("RowY"), 0.0f);
}

TEST(ListCtrlGridProvider, ElementsWalksEveryTileRowByRow) {
    const shared_ptr<ListCtrlGridProvider> grid = Grid(2, 2, 300.0f, 100.0f);
    const shared_ptr<SceneDataIterator> tiles = grid->GetItemsIterator("elements");
    ASSERT_TRUE(tiles);
    // The iterator gives no count and can't be repositioned, so callers must loop on IsValid and
    // Next. The refused Seek leaves it on the first tile, as the full walk below shows.
    EXPECT_EQ(tiles->Size(), -1);
    EXPECT_FALSE(tiles->Seek(0));
    std::vector<std::string> seen;
    for (; tiles->IsValid(); tiles->Next()) {
        const int32_t row = tiles->DataSource::GetInt("CurrentRow");
        const int32_t column = tiles->DataSource::GetInt("CurrentCol");
        // Each entry reads row, column, tile name, tile number, centred name, then x and y. TileId
        // answers both as a string and as an integer.
        seen.push_back(std::to_string(row) + "," + std::to_string(column) + " " +
                       Text(tiles->DataSource::GetStringId("TileId")) + " " +
                       std::to_string(tiles->DataSource::GetInt("TileId")) + " " +
                       Text(tiles->DataSource::GetStringId("CenterTileId")) + " " +
                       std::to_string(int(tiles->DataSource::GetReal("TileCenterX"))) + " " +
                       std::to_string(int(tiles->DataSource::GetReal("TileCenterY"))));
    }
    // The centred number is the tile number minus half the tile count: 4 / 2 = 2, so tile 0 gives
    // -2 and tile 3 gives 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"0,0 Tile0 0 Tile-2 0 0", "0,1 Tile1 1 Tile-1 300 0",
                                              "1,0 Tile2 2 Tile0 0 100", "1,1 Tile3 3 Tile1 300 100"}));
    // These are half the grid's width and height, not a tile's position, and still answer after
    // the walk has ended.
    EXPECT_FLOAT_EQ(tiles->DataSource::GetReal("CenterX"), 150.0f);
    EXPECT_FLOAT_EQ(tiles->DataSource::GetReal("CenterY"), 50.0f);
}

TEST(ListCtrlGridProvider, CenterTileIdCountsFromTheMiddleTile) {
    // The provider is a temporary released at the end of this statement, so the iterator must keep
    // whatever it needs to answer later. Half of 9 tiles is 4 in whole numbers, which makes the
    // first tile -4 and the middle one 0.
    const shared_ptr<SceneDataIterator> tiles = Grid(3, 3)->GetItemsIterator("elements");
    ASSERT_TRUE(tiles);
    EXPECT_EQ(Text(tiles->DataSource::GetStringId("CenterTileId")), "Tile-4");
}

TEST(ListCtrlGridProvider, RowWalksOneRowAndOnlyInsideTheGrid) {
    const shared_ptr<ListCtrlGridProvider> grid = Grid(3, 2);
    // Rows count from 0, so 2 is already one past the end of a two-row grid. A refused row gives a
    // null iterator, not an empty one.
    EXPECT_FALSE(grid->GetItemsIterator("Row:2"));
    EXPECT_FALSE(grid->GetItemsIterator("Row:-1"));
    EXPECT_FALSE(grid->GetItemsIterator("Row:"));
    EXPECT_FALSE(grid->GetItemsIterator("Elements"));
    const shared_ptr<SceneDataIterator> row = grid->GetItemsIterator("Row:1");
    ASSERT_TRUE(row);
    std::vector<int32_t> ids;
    // Tile numbers stay those of the whole grid: row 1 of three columns starts at 1 * 3 = 3.
    for (; row->IsValid(); row->Next()) ids.push_back(row->DataSource::GetInt("TileId"));
    EXPECT_EQ(ids, (std::vector<int32_t>{3, 4, 5}));

    // In one column every tile sits at x 0.
    const shared_ptr<SceneDataIterator> column = Grid(1, 2)->GetItemsIterator("elements");
    ASSERT_TRUE(column);
    EXPECT_FLOAT_EQ(column->DataSource::GetReal("TileCenterX"), 0.0f);
}

TEST(ListCtrlGridProvider, CloneCopiesEveryMember) {
    const shared_ptr<ListCtrlGridProvider> grid = Grid(4, 2, 10.0f, 20.0f);
    grid->m_Name = "Layer";
    grid->m_RowLines.push_back({CStringA("a b")});
    // 7 differs from the constructed chunk of 10, so a newly made provider in place of a copy
    // would fail the check below.
    grid->m_Window.m_WindowChunk = 7;
    const shared_ptr<SceneDataProvider> clone = grid->GetItem("clone");
    // The raw pointer is borrowed: clone owns the object and must outlive it.
    auto* copy = dynamic_cast<ListCtrlGridProvider*>(clone.get());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, grid.get());
    EXPECT_EQ(copy->m_Name, "Layer");
    EXPECT_EQ(copy->m_Columns, 4);
    EXPECT_EQ(copy->m_Rows, 2);
    EXPECT_FLOAT_EQ(copy->m_Height, 20.0f);
    // Stops the test on a wrong size, since the next line indexes the first element.
    ASSERT_EQ(copy->m_RowLines.size(), 1u);
    EXPECT_EQ(copy->m_RowLines[0].m_Items, "a b");
    EXPECT_EQ(copy->m_Window.m_WindowChunk, 7);
}

}  // namespace
}  // namespace mirel::tm
