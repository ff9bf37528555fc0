#pragma once
// The list control's layout providers: the grid, centric, column and stretch
// records a skin declares beside a list control. Each is a data provider made
// by class name; the list control reads their numbers by name, and a skin may
// bind the same keys through a data-source path.
//
//     <ListCtrlCentricProvider Name="layout" ElementsPerPage="5"/>
//
// The list reads it by name:
//
//     int32_t perPage = 0;
//     centric->GetInt("ElementsPerPage", perPage);  // 5
//
// The grid also names its tiles for the layer template: "elements" walks
// every tile (tm::ListCtrlGridIterator answers "TileId", "TileCenterX" ...),
// "Row:1" the tiles of one row, "GetRow:6" the tile's row as a text
// ("Tile4:Tile5:Tile6:Tile7" in 4 x 2) or as a tm::ListCtrlGridRow. The
// column provider walks its block likewise ("elements", "Row:1", "Column:2").
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

// Sizes of the list control's data window, shared by the grid, centric and column records.
struct ListCtrlWindowSizes {
    int32_t m_WindowLength = 11;
    int32_t m_MaxWindowLength = -1;
    int32_t m_WindowChunk = 10;
    int32_t m_PreloadThreshold = 0;
};

class ListCtrlGridProvider : public SceneDataProvider {
public:
    // One "Row" or "Column" item: the text of its tiles.
    struct Line {
        CStringA m_Items;
        void Serialize(ISerializator& serializator);
    };

    TDesC8 GetClassName() const override { return "ListCtrlGridProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    void Serialize(ISerializator& serializator) override;

    // "Cols", "Rows", "ElementsPerPage" (columns x rows), the window sizes and,
    // when the skin names it, "WindowOffset".
    bool GetInt(const TDesC8& name, int32_t& value) override;
    // "Width", "Height", and "Columns", "Rows" as reals.
    bool GetReal(const TDesC8& name, float& value) override;
    // "GetRow:<tile>": the names of the tiles of that tile's row joined by ':';
    // false without digits or without tiles (columns x rows 0).
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    // "clone": a copy; "GetRow:<tile>": a tm::ListCtrlGridRow with that
    // tile's place; null otherwise.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    // "elements": every tile; "Row:<row>": one row, null outside 0 .. rows - 1.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetStringId;

    // The tile's centre: column x width / (columns - 1), 0 with one column.
    float ColumnCenter(int32_t column) const;
    // Likewise row x height / (rows - 1), 0 with one row.
    float RowCenter(int32_t row) const;

    float m_Width = 0.0f;
    float m_Height = 0.0f;
    int32_t m_Columns = 0;
    int32_t m_Rows = 0;
    std::vector<Line> m_RowLines;
    std::vector<Line> m_ColumnLines;
    ListCtrlWindowSizes m_Window;
    // Where a window under a grid over a paged source starts. A grid that does
    // not name it answers nothing, so the window strategy still reports the gap.
    static constexpr int32_t kNoWindowOffset = INT32_MIN;
    int32_t m_WindowOffset = kNoWindowOffset;
};

// Walks the tiles of a block, row by row: rows [first row, end row), in each
// the columns [first column, end column). Seek is not supported and the size
// is unknown (-1). Answers "CurrentRow" and "CurrentCol".
class ListCtrlTileIterator : public SceneDataIterator {
public:
    ListCtrlTileIterator(int32_t firstRow, int32_t endRow, int32_t firstColumn, int32_t endColumn)
        : m_Row(firstRow), m_Column(firstColumn), m_FirstRow(firstRow), m_EndRow(endRow), m_FirstColumn(firstColumn),
          m_EndColumn(endColumn) {}
    ~ListCtrlTileIterator() override;

    bool IsValid() override { return m_Row < m_EndRow && m_Column < m_EndColumn; }
    void Next() override;
    bool Seek(int32_t) override { return false; }
    int32_t Size() override { return -1; }

    bool GetInt(const TDesC8& name, int32_t& value) override;
    using DataSource::GetInt;

    int32_t m_Row;
    int32_t m_Column;
    int32_t m_FirstRow;
    int32_t m_EndRow;
    int32_t m_FirstColumn;
    int32_t m_EndColumn;
};

// The tiles of rows [first row, end row) of a grid.
class ListCtrlGridIterator : public ListCtrlTileIterator {
public:
    ListCtrlGridIterator(shared_ptr<ListCtrlGridProvider> grid, int32_t firstRow, int32_t endRow);
    ~ListCtrlGridIterator() override;

    TDesC8 GetClassName() const override { return "ListCtrlGridIterator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    // "TileId" ("Tile%d" of columns x row + column) and "CenterTileId" (the
    // same less the half of the tiles).
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    // "TileId", then "CurrentRow" and "CurrentCol".
    bool GetInt(const TDesC8& name, int32_t& value) override;
    // "TileCenterX", "TileCenterY", "CenterX", "CenterY".
    bool GetReal(const TDesC8& name, float& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetStringId;

    shared_ptr<ListCtrlGridProvider> m_Grid;
};

// The place of one tile: "RowX" and "RowY".
class ListCtrlGridRow : public SerializableToDataSource<ListCtrlGridRow> {
public:
    ListCtrlGridRow(float x, float y) : m_RowX(x), m_RowY(y) {}

    ListCtrlGridRow* GetSerializedObject() override { return this; }
    TDesC8 GetClassName() const override { return "ListCtrlGridRow"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    void Serialize(ISerializator& serializator) override;

    float m_RowX;
    float m_RowY;
};

class ListCtrlCentricProvider : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "ListCtrlCentricProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    void Serialize(ISerializator& serializator) override;

    // "Name".
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    // "Offset", "ElementsPerPage", "WindowOffset" and the window sizes.
    bool GetInt(const TDesC8& name, int32_t& value) override;
    using DataSource::GetStringId;
    using DataSource::GetInt;

    int32_t m_Offset = 0;
    int32_t m_ElementsPerPage = 3;
    int32_t m_WindowOffset = 0;
    ListCtrlWindowSizes m_Window;
};

class ListCtrlColumnProvider : public SceneDataProvider {
public:
    enum EMoveBy : int32_t { MoveByRows = 0, MoveByColumns = 1 };

    TDesC8 GetClassName() const override { return "ListCtrlColumnProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    void Serialize(ISerializator& serializator) override;

    // "Name", "TransformName", "LoadingTileName".
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    // "MoveCount" (the items of one step: "Columns" when moving by rows,
    // "Rows" by columns, else 0), then the int keys.
    bool GetInt(const TDesC8& name, int32_t& value) override;
    // "ScrollPlayRate".
    bool GetReal(const TDesC8& name, float& value) override;
    // "elements": every tile; "Row:<n>": one row; "Column:<n>": one column,
    // all rows; null for other names and numbers outside the block.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    using DataSource::GetStringId;
    using DataSource::GetInt;
    using DataSource::GetReal;

    // "MoveBy" texts: "rows" 0, "columns" 1, "Unknown" otherwise; reading any text but "rows" gives 1.
    static TDesC8 MoveByToText(int32_t value);
    static int32_t MoveByFromText(const TDesC8& text);

    int32_t m_MoveBy = MoveByColumns;
    int32_t m_Rows = 1;
    int32_t m_Columns = 1;
    float m_ScrollPlayRate = 1.0f;
    CStringA m_TransformName{"LocalTransform"};
    CStringA m_LoadingTileName{"LoadingItem"};
    int32_t m_StubBlocks = 0;
    int32_t m_FixedBlock = 0;
    int32_t m_WindowOffset = 0;
    int32_t m_LoadingItemsCount = 0;
    ListCtrlWindowSizes m_Window;
};

// The tiles of a column provider's block; "TileId" numbers them the way the
// provider moves: row x columns + column by rows, rows x column + row by
// columns (-1 otherwise).
class ListCtrlColumnIterator : public ListCtrlTileIterator {
public:
    ListCtrlColumnIterator(shared_ptr<ListCtrlColumnProvider> provider, int32_t firstRow, int32_t endRow,
                           int32_t firstColumn, int32_t endColumn);
    ~ListCtrlColumnIterator() override;

    TDesC8 GetClassName() const override { return "ListCtrlColumnIterator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    // "TileId" as "Tile%d".
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    // "TileId", then "CurrentRow" and "CurrentCol".
    bool GetInt(const TDesC8& name, int32_t& value) override;
    using DataSource::GetInt;
    using DataSource::GetStringId;

    int32_t TileId() const;

    int32_t m_MoveBy;
    shared_ptr<ListCtrlColumnProvider> m_Provider;
};

class ListCtrlStretchProvider : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "ListCtrlStretchProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    void Serialize(ISerializator& serializator) override;

    // "clone": a new copy of the provider; any other name: null.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    // "Name".
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    // "TileSize", "FixedItems", "VisibleItems".
    bool GetInt(const TDesC8& name, int32_t& value) override;
    using DataSource::GetStringId;
    using DataSource::GetInt;

    int32_t m_TileSize = 0;
    int32_t m_FixedItems = 0;
    int32_t m_VisibleItems = 0;
};

TM_TYPE_NAME("struct tm::ListCtrlGridProvider::Line", ListCtrlGridProvider::Line)
TM_TYPE_NAME("class tm::ListCtrlGridProvider", ListCtrlGridProvider)
TM_TYPE_NAME("class tm::ListCtrlGridIterator", ListCtrlGridIterator)
TM_TYPE_NAME("class tm::ListCtrlGridRow", ListCtrlGridRow)
TM_TYPE_NAME("class tm::ListCtrlCentricProvider", ListCtrlCentricProvider)
TM_TYPE_NAME("class tm::ListCtrlColumnProvider", ListCtrlColumnProvider)
TM_TYPE_NAME("class tm::ListCtrlColumnIterator", ListCtrlColumnIterator)
TM_TYPE_NAME("class tm::ListCtrlStretchProvider", ListCtrlStretchProvider)

}  // namespace mirel::tm
