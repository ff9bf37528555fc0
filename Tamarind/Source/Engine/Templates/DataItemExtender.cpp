/*
 * Lets a template read a data item together with the place of its tile in a grid. DataItemExtender
 * hands the item and a provider of grid numbers to MixProvider, which answers ordinary lookups.
 * Item names that start with the indexer prefix take another path: they yield a small provider
 * that looks up an Id in the attached iterator and reports its position.
 */
#include "Engine/Templates/DataItemExtender.h"

namespace mirel::tm {

namespace {

constexpr TDesC8 kIndexerPrefix("DynamicIndexer", 14);

bool Same(const TDesC8& a, const TDesC8& b) { return a.Length() == b.Length() && a == b; }

}  // namespace

// ---- GridItemProperty ----

GridItemProperty::~GridItemProperty() = default;

const TypeDesc* GridItemProperty::GetType() const { return TypeOf<GridItemProperty>(); }

// Positions count row by row from 0: with 4 columns, index 6 gives PosX 2 and PosY 1.
bool GridItemProperty::GetInt(const TDesC8& name, int32_t& value) {
    if (Same(name, "Index")) {
        value = m_Index;
    } else if (Same(name, "GlobalIndex")) {
        value = m_GlobalIndex;
    } else if (Same(name, "Rows")) {
        value = m_Rows;
    } else if (Same(name, "Cols")) {
        value = m_Cols;
    } else if (Same(name, "PosX")) {
        // A block always has a column; without one there is no place to divide into.
        value = m_Cols != 0 ? m_Index % m_Cols : 0;
    } else if (Same(name, "PosY")) {
        value = m_Cols != 0 ? m_Index / m_Cols : 0;
    } else {
        return false;
    }
    return true;
}

// Scales a position to the range 0 to 1. With 4 columns and 3 rows, index 6 gives PosX 2/3 and
// PosY 1/2; a single column or row gives 0.
bool GridItemProperty::GetReal(const TDesC8& name, float& value) {
    int32_t position = 0;
    int32_t span = 0;
    if (Same(name, "PosX")) {
        span = m_Cols - 1;
    } else if (Same(name, "PosY")) {
        span = m_Rows - 1;
    } else {
        return false;
    }
    GetInt(name, position);
    value = span > 0 ? float(position) / float(span) : 0.0f;
    return true;
}

// ---- DataItemExtender ----

DataItemExtender::DataItemExtender(int32_t cols, int32_t rows, int32_t tileIndex, int32_t dataIndex,
                                   const shared_ptr<SceneDataProvider>& item)
    : MixProvider(item, make_shared<GridItemProperty>(tileIndex, dataIndex, rows, cols)) {
    if (item) m_TypeName = CStringA(item->GetType());
}

DataItemExtender::~DataItemExtender() = default;

const TypeDesc* DataItemExtender::GetType() const { return TypeOf<DataItemExtender>(); }

shared_ptr<SceneDataProvider> DataItemExtender::GetItem(const TDesC8& name) {
    // The key is what follows the first colon, so "DynamicIndexer:42" looks for Id "42". Without a
    // colon the name goes on to MixProvider.
    if (m_Items && name.Length() >= kIndexerPrefix.Length() && name.Left(kIndexerPrefix.Length()) == kIndexerPrefix)
        for (int32_t i = 0; i < name.Length(); ++i)
            if (name[i] == ':') return make_shared<DynamicIndexer>(name.Mid(i + 1), m_Items);
    return MixProvider::GetItem(name);
}

// ---- DataItemExtender::DynamicIndexer ----

DataItemExtender::DynamicIndexer::DynamicIndexer(const TDesC8& key, shared_ptr<SceneDataIterator> items)
    : m_Key(key), m_Items(std::move(items)) {}

DataItemExtender::DynamicIndexer::~DynamicIndexer() = default;

const TypeDesc* DataItemExtender::DynamicIndexer::GetType() const { return TypeOf<DynamicIndexer>(); }

// Rewinds and walks the iterator it was given, leaving it on the match or past the end. Null items
// still count as a position.
int32_t DataItemExtender::DynamicIndexer::FindPosition() {
    if (!m_Items) return -1;
    m_Items->Seek(0);
    if (!m_Items->IsValid()) return -1;
    for (int32_t position = 0; m_Items->IsValid(); m_Items->Next(), ++position) {
        const shared_ptr<SceneDataProvider> item = m_Items->GetItem(TDesC8());
        if (!item) continue;
        if (Same(item->GetStringId("Id"), m_Key)) return position;
    }
    return -1;
}

bool DataItemExtender::DynamicIndexer::GetInt(const TDesC8& name, int32_t& value) {
    if (Same(name, "Index")) {
        value = FindPosition();
        return true;
    }
    if (Same(name, "Size")) {
        value = m_Items ? m_Items->Size() : 0;
        return true;
    }
    return false;
}

bool DataItemExtender::DynamicIndexer::GetStringId(const TDesC8& name, CStringA& value) {
    if (!Same(name, "Index")) return false;
    // The text form counts from 1, so a key that is not found becomes 0.
    const int32_t number = FindPosition() + 1;
    if (number == m_LastIndexText) return true;
    value.Format("%d", number);
    m_LastIndexText = number;
    return true;
}

}  // namespace mirel::tm
