/*
 * Answers questions that are put by name about how a list's tiles are laid out. Each provider
 * loads and saves its settings through Serialize, then serves them back through typed getters that
 * return false for a name they don't know. The grid and column providers also turn row and column
 * counts into tile numbers, and hand out iterators that walk a block of tiles row by row and
 * answer for the current one. Such an iterator shares ownership of its provider and reads counts
 * from it while walking, so later changes to the provider show through.
 */
#include "Engine/Lists/ListCtrlLayoutProviders.h"

#include "Serialization/StdContainers.h"

#include <initializer_list>

namespace mirel::tm {
namespace {

// For optional settings. Members that should not depend on being empty, such as Name and the
// grid's size, pass plain Attribute instead.
constexpr uint32_t kSkippedWhenEmpty = MemberFlags::Attribute | MemberFlags::SkipEmpty;

// Pairs a lookup name with the address of its field, so a table of keys can be built without
// reading any value until one matches.
struct IntKey {
    TDesC8 name;
    const int32_t* value;
};

// Writes the value of the key named exactly `name`; false when none is.
bool AnswerInt(std::initializer_list<IntKey> keys, const TDesC8& name, int32_t& value) {
    // The first match wins and `value` stays untouched on a miss. Callers rely on this to chain
    // several tables with ||.
    for (const IntKey& key : keys)
        if (key.name == name) {
            value = *key.value;
            return true;
        }
    return false;
}

// Shared by the providers that hold window sizes, so these four names read the same in each. They
// call it last, after their own keys have missed.
bool AnswerWindowSize(const ListCtrlWindowSizes& window, const TDesC8& name, int32_t& value) {
    return AnswerInt({{"WindowLength", &window.m_WindowLength},
                      {"MaxWindowLength", &window.m_MaxWindowLength},
                      {"WindowChunk", &window.m_WindowChunk},
                      {"PreloadThreshold", &window.m_PreloadThreshold}},
                     name, value);
}

// The decimal number after `prefix` (which holds the ':'); false when the
// name has another start or no digits follow.
bool NumberAfter(const TDesC8& name, const TDesC8& prefix, int32_t& number) {
    if (!name.StartsWith(prefix)) return false;
    int32_t consumed = 0;
    // `number` is overwritten once the prefix matches, even if the result is then false, so
    // callers must test the return value first. Text after the digits is not checked here: only
    // the count of consumed characters being above zero matters.
    number = ParseInt(name.Mid(prefix.Length()), &consumed);
    return consumed > 0;
}

bool AnswerName(const CStringA& providerName, const TDesC8& name, CStringA& value) {
    if (name != TDesC8("Name")) return false;
    value = providerName;
    return true;
}

}  // namespace

// ---- Grid ----

void ListCtrlGridProvider::Line::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Items", m_Items, MemberFlags::Attribute));
}

const TypeDesc* ListCtrlGridProvider::GetType() const { return TypeOf<ListCtrlGridProvider>(); }

// The attribute names here are not all the lookup names: the column count is stored as "Columns",
// but GetInt answers it as "Cols", and "Columns" is a GetReal name. Renaming one side does not
// rename the other.
void ListCtrlGridProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Width", m_Width, MemberFlags::Attribute));
    serializator.Process(MakeMember("Height", m_Height, MemberFlags::Attribute));
    serializator.Process(MakeMember("Columns", m_Columns, MemberFlags::Attribute));
    serializator.Process(MakeMember("Rows", m_Rows, MemberFlags::Attribute));
    // The adapter works on m_RowLines itself, so ProcessArray reads or fills the member directly.
    // Row and Column entries share the Line type and are told apart by element name alone.
    ISerializator::StdContainer<std::vector<Line>> rows(m_RowLines);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Row"), rows);
    ISerializator::StdContainer<std::vector<Line>> columns(m_ColumnLines);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Column"), columns);
    serializator.Process(MakeMember("WindowLength", m_Window.m_WindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("MaxWindowLength", m_Window.m_MaxWindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowChunk", m_Window.m_WindowChunk, kSkippedWhenEmpty));
    serializator.Process(MakeMember("PreloadThreshold", m_Window.m_PreloadThreshold, kSkippedWhenEmpty));
    // Zero is a usable offset, so emptiness can't mark this one as unset. The kNoWindowOffset
    // sentinel does, and the flag is worked out from the value held when this call is made.
    serializator.Process(MakeMember("WindowOffset", m_WindowOffset,
                                    MemberFlags::Attribute |
                                        (m_WindowOffset == kNoWindowOffset ? MemberFlags::NotWritten : 0u)));
}

bool ListCtrlGridProvider::GetInt(const TDesC8& name, int32_t& value) {
    // Derived from the counts on each call and not stored: 5 columns and 3 rows give 15.
    if (name == TDesC8("ElementsPerPage")) {
        value = m_Columns * m_Rows;
        return true;
    }
    if (name == TDesC8("WindowOffset")) {
        // An unset offset is reported as an unknown name, so the caller never receives the
        // sentinel as if it were a real offset.
        if (m_WindowOffset == kNoWindowOffset) return false;
        value = m_WindowOffset;
        return true;
    }
    return AnswerInt({{"Cols", &m_Columns}, {"Rows", &m_Rows}}, name, value) || AnswerWindowSize(m_Window, name, value);
}

bool ListCtrlGridProvider::GetReal(const TDesC8& name, float& value) {
    if (name == TDesC8("Width")) {
        value = m_Width;
    } else if (name == TDesC8("Height")) {
        value = m_Height;
    } else if (name == TDesC8("Columns")) {
        value = float(m_Columns);
    } else if (name == TDesC8("Rows")) {
        value = float(m_Rows);
    } else {
        return false;
    }
    return true;
}

// Spreads the centres evenly with the first at 0 and the last at m_Width, so the width spans
// centre to centre, not outer edges. With width 400 and 5 columns they fall at 0, 100, 200, 300
// and 400. A single column sits at 0, which also avoids dividing by zero.
float ListCtrlGridProvider::ColumnCenter(int32_t column) const {
    return m_Columns <= 1 ? 0.0f : float(column) * m_Width / float(m_Columns - 1);
}

float ListCtrlGridProvider::RowCenter(int32_t row) const {
    return m_Rows <= 1 ? 0.0f : float(row) * m_Height / float(m_Rows - 1);
}

// Lists the tiles that share a row with the given one. With 5 columns and 3 rows, "GetRow:7" gives
// "Tile5:Tile6:Tile7:Tile8:Tile9".
bool ListCtrlGridProvider::GetStringId(const TDesC8& name, CStringA& value) {
    int32_t tile = 0;
    // The columns are tested apart from this product because two negative counts would multiply to
    // a positive one.
    const int32_t tiles = m_Columns * m_Rows;
    // Without tiles there is no row to name (and nothing to divide by).
    if (!NumberAfter(name, "GetRow:", tile) || tiles <= 0 || m_Columns <= 0) return false;
    // Numbers past the last tile wrap to the start: 22 % 15 is 7, so "GetRow:22" names the same
    // row as "GetRow:7".
    const int32_t k = tile % tiles;
    // Steps back to the row's first tile: 7 - 7 % 5 is 5.
    const int32_t first = k - k % m_Columns;
    CStringA text;
    for (int32_t column = 0; column < m_Columns; ++column) text.AppendFormat("Tile%d:", first + column);
    // Drops the ':' left after the last name. The column check above guarantees that the loop ran
    // at least once, so there is one to drop.
    value = CStringA(text.Des().Left(text.Length() - 1));
    return true;
}

// "clone" returns a separate copy of the whole provider. "GetRow:" takes the same number as in
// GetStringId, with the same wrapping, but returns the centre of that tile and not of the row's
// first one.
shared_ptr<SceneDataProvider> ListCtrlGridProvider::GetItem(const TDesC8& name) {
    if (name == TDesC8("clone")) return shared_ptr<SceneDataProvider>(new ListCtrlGridProvider(*this));
    int32_t tile = 0;
    const int32_t tiles = m_Columns * m_Rows;
    if (!NumberAfter(name, "GetRow:", tile) || tiles <= 0 || m_Columns <= 0) return nullptr;
    // With 5 columns, 3 rows, width 400 and height 200, tile 7 is column 2 of row 1, so the result
    // holds 200 and 100.
    const int32_t k = tile % tiles;
    return shared_ptr<SceneDataProvider>(new ListCtrlGridRow(ColumnCenter(k % m_Columns), RowCenter(k / m_Columns)));
}

shared_ptr<SceneDataIterator> ListCtrlGridProvider::GetItemsIterator(const TDesC8& name) {
    const auto self = share<ListCtrlGridProvider>(this);
    // The end row is exclusive. A grid without rows still yields an iterator, over an empty range,
    // whereas a row number out of range yields null.
    if (name == TDesC8("elements")) return shared_ptr<SceneDataIterator>(new ListCtrlGridIterator(self, 0, m_Rows));
    int32_t row = 0;
    if (!NumberAfter(name, "Row:", row) || row < 0 || row >= m_Rows) return nullptr;
    return shared_ptr<SceneDataIterator>(new ListCtrlGridIterator(self, row, row + 1));
}

ListCtrlTileIterator::~ListCtrlTileIterator() = default;

// Runs through the columns of a row, then returns to the first column of the block and goes down
// one row. With a block one column wide, every step goes down. The end row is not tested here, so
// m_Row can move past it.
void ListCtrlTileIterator::Next() {
    if (++m_Column < m_EndColumn) return;
    m_Column = m_FirstColumn;
    ++m_Row;
}

bool ListCtrlTileIterator::GetInt(const TDesC8& name, int32_t& value) {
    return AnswerInt({{"CurrentRow", &m_Row}, {"CurrentCol", &m_Column}}, name, value);
}

// The base is built before the members, so the column count is read from `grid` before the pointer
// is moved into m_Grid.
ListCtrlGridIterator::ListCtrlGridIterator(shared_ptr<ListCtrlGridProvider> grid, int32_t firstRow, int32_t endRow)
    : ListCtrlTileIterator(firstRow, endRow, 0, grid->m_Columns), m_Grid(std::move(grid)) {}

ListCtrlGridIterator::~ListCtrlGridIterator() = default;

const TypeDesc* ListCtrlGridIterator::GetType() const { return TypeOf<ListCtrlGridIterator>(); }

bool ListCtrlGridIterator::GetStringId(const TDesC8& name, CStringA& value) {
    // Tiles are numbered along rows over the whole grid, even when the iterator covers one row:
    // row 1, column 2 of 5 columns is tile 7.
    const int32_t tile = m_Grid->m_Columns * m_Row + m_Column;
    if (name == TDesC8("TileId")) {
        value.Format("Tile%d", tile);
        return true;
    }
    if (name == TDesC8("CenterTileId")) {
        // Renumbers the tiles around the middle of the page. With 15 tiles half is 7, so tile 7
        // becomes "Tile0", the first "Tile-7" and the last "Tile7". An even count has no exact
        // middle: 8 tiles run from -4 to 3.
        value.Format("Tile%d", tile - m_Grid->m_Columns * m_Grid->m_Rows / 2);
        return true;
    }
    return false;
}

bool ListCtrlGridIterator::GetInt(const TDesC8& name, int32_t& value) {
    if (name == TDesC8("TileId")) {
        value = m_Grid->m_Columns * m_Row + m_Column;
        return true;
    }
    return ListCtrlTileIterator::GetInt(name, value);
}

// The TileCenter names follow the current tile, while CenterX and CenterY give the middle of the
// grid and stay the same at every step.
bool ListCtrlGridIterator::GetReal(const TDesC8& name, float& value) {
    if (name == TDesC8("TileCenterX")) {
        value = m_Grid->ColumnCenter(m_Column);
    } else if (name == TDesC8("TileCenterY")) {
        value = m_Grid->RowCenter(m_Row);
    } else if (name == TDesC8("CenterX")) {
        value = m_Grid->m_Width * 0.5f;
    } else if (name == TDesC8("CenterY")) {
        value = m_Grid->m_Height * 0.5f;
    } else {
        return false;
    }
    return true;
}

const TypeDesc* ListCtrlGridRow::GetType() const { return TypeOf<ListCtrlGridRow>(); }

// Carries the position computed in the grid's GetItem; its values are fixed when the object is
// created.
void ListCtrlGridRow::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("RowX", m_RowX, MemberFlags::Attribute));
    serializator.Process(MakeMember("RowY", m_RowY, MemberFlags::Attribute));
}

// ---- Centric ----

const TypeDesc* ListCtrlCentricProvider::GetType() const { return TypeOf<ListCtrlCentricProvider>(); }

void ListCtrlCentricProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Offset", m_Offset, kSkippedWhenEmpty));
    serializator.Process(MakeMember("ElementsPerPage", m_ElementsPerPage, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowOffset", m_WindowOffset, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowLength", m_Window.m_WindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("MaxWindowLength", m_Window.m_MaxWindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowChunk", m_Window.m_WindowChunk, kSkippedWhenEmpty));
    serializator.Process(MakeMember("PreloadThreshold", m_Window.m_PreloadThreshold, kSkippedWhenEmpty));
}

bool ListCtrlCentricProvider::GetStringId(const TDesC8& name, CStringA& value) {
    return AnswerName(m_Name, name, value);
}

// Unlike the grid, WindowOffset has no unset state here: it is answered whatever its value, zero
// included.
bool ListCtrlCentricProvider::GetInt(const TDesC8& name, int32_t& value) {
    return AnswerInt({{"Offset", &m_Offset}, {"ElementsPerPage", &m_ElementsPerPage}, {"WindowOffset", &m_WindowOffset}},
                     name, value) ||
           AnswerWindowSize(m_Window, name, value);
}

// ---- Column ----

const TypeDesc* ListCtrlColumnProvider::GetType() const { return TypeOf<ListCtrlColumnProvider>(); }

TDesC8 ListCtrlColumnProvider::MoveByToText(int32_t value) {
    if (value == MoveByRows) return "rows";
    if (value == MoveByColumns) return "columns";
    return "Unknown";
}

// Anything but "rows" counts as columns, so a value written as "Unknown" comes back as
// MoveByColumns.
int32_t ListCtrlColumnProvider::MoveByFromText(const TDesC8& text) {
    return text == TDesC8("rows") ? MoveByRows : MoveByColumns;
}

void ListCtrlColumnProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeEnumMember("MoveBy", m_MoveBy, &MoveByToText, &MoveByFromText, MemberFlags::Attribute));
    serializator.Process(MakeMember("Rows", m_Rows, kSkippedWhenEmpty));
    serializator.Process(MakeMember("Columns", m_Columns, kSkippedWhenEmpty));
    serializator.Process(MakeMember("ScrollPlayRate", m_ScrollPlayRate, kSkippedWhenEmpty));
    serializator.Process(MakeMember("TransformName", m_TransformName, kSkippedWhenEmpty));
    serializator.Process(MakeMember("LoadingTileName", m_LoadingTileName, kSkippedWhenEmpty));
    serializator.Process(MakeMember("StubBlocks", m_StubBlocks, kSkippedWhenEmpty));
    serializator.Process(MakeMember("FixedBlock", m_FixedBlock, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowLength", m_Window.m_WindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowOffset", m_WindowOffset, kSkippedWhenEmpty));
    serializator.Process(MakeMember("MaxWindowLength", m_Window.m_MaxWindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowChunk", m_Window.m_WindowChunk, kSkippedWhenEmpty));
    serializator.Process(MakeMember("PreloadThreshold", m_Window.m_PreloadThreshold, kSkippedWhenEmpty));
    serializator.Process(MakeMember("LoadingItemsCount", m_LoadingItemsCount, kSkippedWhenEmpty));
}

bool ListCtrlColumnProvider::GetStringId(const TDesC8& name, CStringA& value) {
    if (AnswerName(m_Name, name, value)) return true;
    if (name == TDesC8("TransformName")) {
        value = m_TransformName;
        return true;
    }
    if (name == TDesC8("LoadingTileName")) {
        value = m_LoadingTileName;
        return true;
    }
    return false;
}

bool ListCtrlColumnProvider::GetInt(const TDesC8& name, int32_t& value) {
    // This is also how far tile ids shift in one step, so it must agree with TileId. With 2 rows
    // and 6 columns, moving by rows gives 6 and by columns 2. Another m_MoveBy gives 0 but still
    // counts as answered.
    if (name == TDesC8("MoveCount")) {
        // A step moves one row (all its columns) or one column (all its rows).
        value = m_MoveBy == MoveByRows ? m_Columns : m_MoveBy == MoveByColumns ? m_Rows : 0;
        return true;
    }
    return AnswerInt({{"Rows", &m_Rows},
                      {"Columns", &m_Columns},
                      {"StubBlocks", &m_StubBlocks},
                      {"FixedBlock", &m_FixedBlock},
                      {"WindowOffset", &m_WindowOffset},
                      {"LoadingItemsCount", &m_LoadingItemsCount}},
                     name, value) ||
           AnswerWindowSize(m_Window, name, value);
}

bool ListCtrlColumnProvider::GetReal(const TDesC8& name, float& value) {
    if (name != TDesC8("ScrollPlayRate")) return false;
    value = m_ScrollPlayRate;
    return true;
}

shared_ptr<SceneDataIterator> ListCtrlColumnProvider::GetItemsIterator(const TDesC8& name) {
    const auto self = share<ListCtrlColumnProvider>(this);
    // Both ends are exclusive. Each block gets its own iterator with a share in this provider.
    const auto block = [&self](int32_t firstRow, int32_t endRow, int32_t firstColumn, int32_t endColumn) {
        return shared_ptr<SceneDataIterator>(new ListCtrlColumnIterator(self, firstRow, endRow, firstColumn, endColumn));
    };
    if (name == TDesC8("elements")) return block(0, m_Rows, 0, m_Columns);
    int32_t n = 0;
    // With 2 rows and 6 columns, "Row:1" covers six tiles and "Column:4" covers two. An index out
    // of range gives null, not an empty block.
    if (NumberAfter(name, "Row:", n)) return n >= 0 && n < m_Rows ? block(n, n + 1, 0, m_Columns) : nullptr;
    if (NumberAfter(name, "Column:", n)) return n >= 0 && n < m_Columns ? block(0, m_Rows, n, n + 1) : nullptr;
    return nullptr;
}

// Members are initialised in the order the class declares them, so m_MoveBy must stay declared
// ahead of m_Provider: it reads `provider` before the move empties it. The mode is fixed from here
// on, while the counts are read from the provider at each call.
ListCtrlColumnIterator::ListCtrlColumnIterator(shared_ptr<ListCtrlColumnProvider> provider, int32_t firstRow,
                                               int32_t endRow, int32_t firstColumn, int32_t endColumn)
    : ListCtrlTileIterator(firstRow, endRow, firstColumn, endColumn),
      m_MoveBy(provider->m_MoveBy),
      m_Provider(std::move(provider)) {}

ListCtrlColumnIterator::~ListCtrlColumnIterator() = default;

const TypeDesc* ListCtrlColumnIterator::GetType() const { return TypeOf<ListCtrlColumnIterator>(); }

// Ids run along the direction of movement. With 2 rows and 6 columns, row 1, column 4 is 1 * 6 + 4
// = 10 when moving by rows, and 2 * 4 + 1 = 9 when moving by columns. The walk still goes row by
// row, so by columns the first row reads 0, 2, 4 and so on. Another mode gives -1.
int32_t ListCtrlColumnIterator::TileId() const {
    if (m_MoveBy == ListCtrlColumnProvider::MoveByRows) return m_Row * m_Provider->m_Columns + m_Column;
    if (m_MoveBy == ListCtrlColumnProvider::MoveByColumns) return m_Provider->m_Rows * m_Column + m_Row;
    return -1;
}

bool ListCtrlColumnIterator::GetStringId(const TDesC8& name, CStringA& value) {
    if (name != TDesC8("TileId")) return false;
    value.Format("Tile%d", TileId());
    return true;
}

bool ListCtrlColumnIterator::GetInt(const TDesC8& name, int32_t& value) {
    if (name == TDesC8("TileId")) {
        value = TileId();
        return true;
    }
    return ListCtrlTileIterator::GetInt(name, value);
}

// ---- Stretch ----

const TypeDesc* ListCtrlStretchProvider::GetType() const { return TypeOf<ListCtrlStretchProvider>(); }

void ListCtrlStretchProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("TileSize", m_TileSize, kSkippedWhenEmpty));
    serializator.Process(MakeMember("FixedItems", m_FixedItems, kSkippedWhenEmpty));
    serializator.Process(MakeMember("VisibleItems", m_VisibleItems, kSkippedWhenEmpty));
}

// Copying is the sole request answered here; the copy has its own settings, so changing them
// leaves this provider as it was.
shared_ptr<SceneDataProvider> ListCtrlStretchProvider::GetItem(const TDesC8& name) {
    if (name != TDesC8("clone")) return nullptr;
    return shared_ptr<SceneDataProvider>(new ListCtrlStretchProvider(*this));
}

bool ListCtrlStretchProvider::GetStringId(const TDesC8& name, CStringA& value) {
    return AnswerName(m_Name, name, value);
}

// This layout has no window settings, so the window names return false here, unlike in the other
// providers.
bool ListCtrlStretchProvider::GetInt(const TDesC8& name, int32_t& value) {
    return AnswerInt({{"TileSize", &m_TileSize}, {"FixedItems", &m_FixedItems}, {"VisibleItems", &m_VisibleItems}},
                     name, value);
}

}  // namespace mirel::tm
