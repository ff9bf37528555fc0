// The item extender of grid-like list strategies: the block place of an item
// and the dynamic indexer that finds an item's position by its "Id".

#include "Core/Exception.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "Engine/Templates/DataItemExtender.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

using data_provider::AbsoluteDataProvider;
using data_provider::ElementsArray;

// Goes through the descriptor to get pointer and length, so the copy does not depend on a
// terminating zero.
std::string Text(const CStringA& value) {
    const TDesC8 text = value;
    return std::string(text.Ptr(), size_t(text.Length()));
}

// The constructor text is what GetType later answers. A null id leaves "Id" out altogether, which
// is different from "", where the value exists and is empty.
shared_ptr<AbsoluteDataProvider> Item(const char* id) {
    auto item = make_shared<AbsoluteDataProvider>(TDesC8("poster"));
    if (id) item->m_Values[CStringA("Id")] = variant(CStringA(id));
    return item;
}

// An array of items with those ids (null: no "Id").
shared_ptr<ElementsArray> Items(std::initializer_list<const char*> ids) {
    shared_ptr<ElementsArray> array = ElementsArray::Create();
    for (const char* id : ids) array->m_Elements.push_back(Item(id));
    return array;
}

// The cell follows from the index, counted row by row. With 4 columns, index 6 gives PosX 6 % 4 =
// 2 and PosY 6 / 4 = 1. The real values spread the same cell over 0 to 1: 2 / (4 - 1) and 1 / (3 -
// 1) = 0.5. A single column or row would divide by zero there, so 0 is expected instead.
TEST(DataItemExtender, ThePlaceInTheBlock) {
    struct Row {
        int32_t cols, rows, index;
        int32_t posX, posY;
        float realX, realY;
    };
    const Row rows[] = {
        {4, 3, 6, 2, 1, 2.0f / 3.0f, 0.5f},
        {1, 3, 2, 0, 2, 0.0f, 1.0f},   // one column: real PosX 0
        {4, 1, 3, 3, 0, 1.0f, 0.0f},   // one row: real PosY 0
        {0, 2, 5, 0, 0, 0.0f, 0.0f},   // no column: no division by zero
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.cols) + "x" + std::to_string(row.rows) + " #" + std::to_string(row.index));
        // The global index is 40 higher than the block index, so a mix-up of the two would fail.
        DataItemExtender data(row.cols, row.rows, row.index, 40 + row.index, Item("a"));
        EXPECT_EQ(data.GetInt("PosX"), row.posX);
        EXPECT_EQ(data.GetInt("PosY"), row.posY);
        EXPECT_FLOAT_EQ(data.GetReal("PosX"), row.realX);
        EXPECT_FLOAT_EQ(data.GetReal("PosY"), row.realY);
        EXPECT_EQ(data.GetInt("Index"), row.index);
        EXPECT_EQ(data.GetInt("GlobalIndex"), 40 + row.index);
        EXPECT_EQ(data.GetInt("Rows"), row.rows);
        EXPECT_EQ(data.GetInt("Cols"), row.cols);
    }
}

TEST(DataItemExtender, AnswersAsTheItemFirst) {
    shared_ptr<AbsoluteDataProvider> item = Item("a");
    // The extender has an "Index" of its own, 6 here, but the item's 99 must win.
    item->m_Values[CStringA("Index")] = variant(int32_t(99));
    DataItemExtender data(4, 3, 6, 6, item);
    EXPECT_EQ(Text(CStringA(data.GetType())), "poster");  // the item's template is picked
    EXPECT_EQ(data.GetInt("Index"), 99);
    EXPECT_EQ(Text(data.GetStringId("Id")), "a");
    // Both sides are compared as SceneDataProvider pointers, since a cast to a base class may
    // change the address.
    EXPECT_EQ(data.GetItem("primary").get(), static_cast<SceneDataProvider*>(item.get()));
    ASSERT_TRUE(data.GetItem("secondary"));
    EXPECT_EQ(Text(CStringA(data.GetItem("secondary")->GetType())), "GridItemProperty");
    int32_t untouched = 7;
    EXPECT_FALSE(data.GetInt("Other", untouched));
}

TEST(DataItemExtender, IndexerNamesNeedTheItemsAndTheFirstFourteenCharacters) {
    const shared_ptr<ElementsArray> items = Items({"a", "b"});
    shared_ptr<AbsoluteDataProvider> item = Item("a");
    const shared_ptr<SceneDataProvider> marker = Item("marker");
    // The item holds the marker under both names, so the result tells whether the item or the
    // extender answered.
    item->m_Values[CStringA("DynamicIndexer:b")] = variant(marker);
    item->m_Values[CStringA("DynamicIndexe:b")] = variant(marker);
    DataItemExtender data(1, 1, 0, 0, item);

    // Without the items (the column strategy) the item answers.
    EXPECT_EQ(data.GetItem("DynamicIndexer:b").get(), marker.get());

    // From here on the extender has a list to search, so the name that just gave the marker must
    // now give an indexer.
    data.m_Items = items->GetItemsIterator("");
    // Text between the fourteenth character and the colon is ignored, as in "DynamicIndexerOfRow".
    // The key starts after the first colon and runs to the end, so "b:c" is one key and matches no
    // item.
    const char* const indexers[] = {"DynamicIndexer:b", "DynamicIndexerOfRow:b", "DynamicIndexer:b:c"};
    for (const char* name : indexers) {
        SCOPED_TRACE(name);
        const shared_ptr<SceneDataProvider> indexer = data.GetItem(name);
        ASSERT_TRUE(indexer);
        EXPECT_EQ(Text(CStringA(indexer->GetType())), "DynamicIndexer");
    }
    EXPECT_EQ(data.GetItem("DynamicIndexer:b")->GetInt("Index"), 1);
    EXPECT_EQ(data.GetItem("DynamicIndexerOfRow:b")->GetInt("Index"), 1);
    EXPECT_EQ(data.GetItem("DynamicIndexer:b:c")->GetInt("Index"), -1);  // key "b:c"
    EXPECT_EQ(data.GetItem("DynamicIndexe:b").get(), marker.get());        // 13 characters: the item's
    EXPECT_FALSE(data.GetItem("DynamicIndexer"));                          // no ':'
}

// The number form of "Index" counts from 0 and is -1 for an unknown key. The text form is one
// higher, so position 2 reads "3" and an unknown key reads "0".
TEST(DataItemExtender, TheIndexerFindsTheKeyAndKeepsAnUnchangedText) {
    const shared_ptr<ElementsArray> items = Items({"a", "", "c", ""});
    DataItemExtender data(1, 1, 0, 0, Item("a"));
    data.m_Items = items->GetItemsIterator("");

    const shared_ptr<SceneDataProvider> c = data.GetItem("DynamicIndexer:c");
    EXPECT_EQ(c->GetInt("Index"), 2);
    EXPECT_EQ(c->GetInt("Size"), 4);
    EXPECT_EQ(data.GetItem("DynamicIndexer:")->GetInt("Index"), 1);  // the first empty "Id"
    EXPECT_EQ(data.GetItem("DynamicIndexer:z")->GetInt("Index"), -1);

    CStringA text;
    ASSERT_TRUE(c->GetStringId("Index", text));
    EXPECT_EQ(Text(text), "3");
    // The second call reports success without writing, so a caller must keep the text it got
    // before; the marker makes that visible.
    text = "kept";
    EXPECT_TRUE(c->GetStringId("Index", text));  // still 3: not rewritten
    EXPECT_EQ(Text(text), "kept");
    // Removing "a" moves "c" from position 2 to 1, so the text becomes "2". The iterator and the
    // indexer are both fetched anew after the change.
    items->m_Elements.erase(items->m_Elements.begin());
    data.m_Items = items->GetItemsIterator("");
    const shared_ptr<SceneDataProvider> moved = data.GetItem("DynamicIndexer:c");
    EXPECT_TRUE(moved->GetStringId("Index", text));
    EXPECT_EQ(Text(text), "2");

    const shared_ptr<SceneDataProvider> missing = data.GetItem("DynamicIndexer:z");
    EXPECT_TRUE(missing->GetStringId("Index", text));
    EXPECT_EQ(Text(text), "0");
    // "Size" is answered as a number but has no text form.
    EXPECT_FALSE(missing->GetStringId("Size", text));
}

TEST(DataItemExtender, AnItemWithoutIdStopsTheWalkWithTheDataSourcesError) {
    const shared_ptr<ElementsArray> items = Items({"a", nullptr, "c"});
    DataItemExtender data(1, 1, 0, 0, Item("a"));
    data.m_Items = items->GetItemsIterator("");
    // The walk ends at the first match, so the item without an "Id" at position 1 is not reached.
    EXPECT_EQ(data.GetItem("DynamicIndexer:a")->GetInt("Index"), 0);  // found before the item without "Id"
    // The message is checked too, hence the explicit try block; without FAIL a call that does not
    // throw would pass unnoticed.
    try {
        data.GetItem("DynamicIndexer:c")->GetInt("Index");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: CStringA value not found: Id");
    }
}

}  // namespace
}  // namespace mirel::tm
