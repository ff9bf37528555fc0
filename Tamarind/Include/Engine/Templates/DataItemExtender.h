#pragma once
// What a grid-like list strategy hands an item template in place of the bare
// item: tm::DataItemExtender answers everything the item answers and adds,
// through a tm::GridItemProperty, where the item sits in the tile block
// ("Index", "GlobalIndex", "Rows", "Cols", "PosX", "PosY"). Given the list's
// items iterator it also makes tm::DataItemExtender::DynamicIndexer for names
// such as "DynamicIndexer:ch-7", which finds the position of the item whose
// "Id" is "ch-7" ("Index", "Size").
//
//     auto data = tm::make_shared<tm::DataItemExtender>(cols, rows, tile, index, item);
//     data->m_Items = items;   // grid and raw strategies only
//     generator->CreateItem(data->GetType(), data);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>

namespace mirel::tm {

// The place of an item in its tile block. Not serialized.
class GridItemProperty : public SceneDataProvider {
public:
    GridItemProperty(int32_t index, int32_t globalIndex, int32_t rows, int32_t cols)
        : m_Index(index), m_GlobalIndex(globalIndex), m_Rows(rows), m_Cols(cols) {}
    ~GridItemProperty() override;

    TDesC8 GetClassName() const override { return "GridItemProperty"; }
    const TypeDesc* GetType() const override;
    TDesC8 GetType() override { return "GridItemProperty"; }
    void Serialize(ISerializator&) override {}

    // "Index", "GlobalIndex", "Rows", "Cols", "PosX" (index mod cols), "PosY"
    // (index div cols); with no columns "PosX" and "PosY" answer 0.
    bool GetInt(const TDesC8& name, int32_t& value) override;
    // "PosX" and "PosY" normalised over cols - 1 and rows - 1; 0 when that is not above 0.
    bool GetReal(const TDesC8& name, float& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;

    int32_t m_Index;        // tile index within the block
    int32_t m_GlobalIndex;  // data index in the content
    int32_t m_Rows;
    int32_t m_Cols;
};
TM_TYPE_NAME("class tm::GridItemProperty", GridItemProperty)

class DataItemExtender : public MixProvider {
public:
    class DynamicIndexer;

    // Primary: the item; secondary: the block place; type: the item's type.
    DataItemExtender(int32_t cols, int32_t rows, int32_t tileIndex, int32_t dataIndex,
                     const shared_ptr<SceneDataProvider>& item);
    ~DataItemExtender() override;

    TDesC8 GetClassName() const override { return "DataItemExtender"; }
    const TypeDesc* GetType() const override;
    using MixProvider::GetType;

    // With the items iterator set, a name of at least 14 characters whose
    // first 14 are "DynamicIndexer" and that holds a ':' gives a new indexer
    // for the text after the first ':'; any other name is the mix provider's.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;

    // The list's items; null unless the strategy sets it.
    shared_ptr<SceneDataIterator> m_Items;
};
TM_TYPE_NAME("class tm::DataItemExtender", DataItemExtender)

// The position of the item whose "Id" is the key, by a walk over the items
// on every query.
class DataItemExtender::DynamicIndexer : public SceneDataProvider {
public:
    DynamicIndexer(const TDesC8& key, shared_ptr<SceneDataIterator> items);
    ~DynamicIndexer() override;

    TDesC8 GetClassName() const override { return "DynamicIndexer"; }
    const TypeDesc* GetType() const override;
    TDesC8 GetType() override { return "DynamicIndexer"; }
    void Serialize(ISerializator&) override {}

    // "Index": the key's position, -1 when not found; "Size": the items' count.
    bool GetInt(const TDesC8& name, int32_t& value) override;
    // "Index": the position + 1 as decimal text; when that number is the one
    // written last, `value` is left untouched (a kept string is not rewritten).
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    using DataSource::GetInt;
    using DataSource::GetStringId;

    // Throws "TMCHECKM: CStringA value not found: Id" for an item without "Id".
    int32_t FindPosition();

    CStringA m_Key;
    shared_ptr<SceneDataIterator> m_Items;
    int32_t m_LastIndexText = -1;
};
TM_TYPE_NAME("class tm::DataItemExtender::DynamicIndexer", DataItemExtender::DynamicIndexer)

}  // namespace mirel::tm
