// The raw fill strategy inside a real list: its choice by the list, items
// flowing in rows of 40 x 20 inside a 100 x 50 box (two a row, the third row
// cut), the page height, the empty page, turns forward and backward with the
// backward measurement, and inline category headers.

#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "Engine/Lists/ListCtrlRawStrategy.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"
#include "SceneGraph/Volume.h"
#include "TestSupport/ListCtrlGridKit.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace mirel::tm {
namespace {

using data_provider::AbsoluteDataProvider;
using data_provider::ElementsArray;

// An item that counts how often a list generated it (each generation asks
// for its event) and may belong to a category (its child "Category", a
// "header" with that "Id").
class CountedItem final : public AbsoluteDataProvider {
public:
    CountedItem(int32_t index, const std::string& category) : AbsoluteDataProvider(TDesC8("item")) {
        m_Values[CStringA("Id")] = variant(CStringA(("i" + std::to_string(index)).c_str()));
        if (!category.empty()) {
            header = make_shared<AbsoluteDataProvider>(TDesC8("header"));
            header->m_Values[CStringA("Id")] = variant(CStringA(category.c_str()));
        }
    }
    shared_ptr<Future> GetEvent(const TDesC8&) override {
        ++generated;
        return nullptr;
    }
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override {
        return name == TDesC8("Category") ? header : AbsoluteDataProvider::GetItem(name);
    }

    shared_ptr<AbsoluteDataProvider> header;
    int generated = 0;
};

shared_ptr<ElementsArray> RawItems(int count, const std::vector<std::string>& categories = {}) {
    shared_ptr<ElementsArray> array = ElementsArray::Create();
    for (int i = 0; i < count; ++i) {
        const std::string category = size_t(i) < categories.size() ? categories[size_t(i)] : std::string();
        array->m_Elements.push_back(shared_ptr<SceneDataProvider>(new CountedItem(i, category)));
    }
    return array;
}

CountedItem& Counted(const shared_ptr<ElementsArray>& items, int index) {
    return static_cast<CountedItem&>(*items->m_Elements.at(size_t(index)));
}

struct RawOptions {
    std::string itemSize = "40 20";
    bool boxLayout = true;
    std::string settings;
};

// A raw list scrolling down over a 100 x 50 box; items are layouts of
// `itemSize`, headers full-width rows of 10.
GridOptions RawGrid(const RawOptions& raw) {
    GridOptions options;
    options.settings = "Strategy=\"Raw\" " + raw.settings;
    options.scroll = "down";
    options.animations = false;
    options.items = "<Layout Name=\"item\"/><Layout Name=\"header\"/><Group Name=\"EmptyElement\"/>";
    options.relayout = raw.boxLayout ? "<Layout Name=\"relayout\" DeclRef=\"2\" LocalBox=\"0 0 0 100 50 0\"/>"
                                     : "<Group Name=\"relayout\" DeclRef=\"2\"/>";
    return options;
}

class ListCtrlRawStrategyTest : public ListCtrlGridKit {
protected:
    ListCtrlRawStrategyTest() { GetListCtrlStrategyCreators().raw = saved.raw; }

    // Loads the list, sizes its item and header templates and presents `content`.
    void ShowRaw(const RawOptions& raw, const shared_ptr<SceneDataProvider>& content) {
        Load(GridXml(RawGrid(raw)));
        const Generator& generator = *lists.at(0)->m_Generator;
        for (const auto& [name, size] : {std::pair<const char*, std::string>{"item", raw.itemSize}, {"header", "100 10"}}) {
            auto& layout = dynamic_cast<Layout&>(*Generator::FindItemTemplate(name, generator.m_Items));
            VolumeBox::Parse(CStringA(size.c_str()), layout.Box);
            VolumeAlign::Parse("left_top", false, layout.Align);
        }
        Present(content);
    }

    ListCtrlRawStratagy& Raw() { return dynamic_cast<ListCtrlRawStratagy&>(*list->m_FillStrategy); }
    // The placed elements: name and layout box (min x, min y, max x, max y).
    std::vector<std::pair<std::string, std::vector<float>>> Placed() {
        std::vector<std::pair<std::string, std::vector<float>>> placed;
        for (const shared_ptr<BaseSGElement>& child : Raw().GetContainer()->m_Children) {
            const TBox3D<float>& box = static_cast<Layout&>(*child).LocalBox;
            const TDesC8 name = child->m_Name;
            placed.emplace_back(std::string(name.Ptr(), size_t(name.Length())),
                                std::vector<float>{box.min.x, box.min.y, box.max.x, box.max.y});
        }
        return placed;
    }
    float ListHeight() { return Raw().GetLayerSource(Raw().GetPage())->DataSource::GetReal("ListHeight"); }
    size_t FocusableCount() { return Raw().GetPage().Focusables.size(); }
};

using Placements = std::vector<std::pair<std::string, std::vector<float>>>;

TEST_F(ListCtrlRawStrategyTest, ItemsFlowInRowsAndTheCutRowEndsThePage) {
    struct Case {
        int items;
        Placements placed;
        int32_t count;
        float listHeight;
    };
    const Case cases[] = {
        // All fit: the page height is the box's.
        {3, {{"item", {0, 0, 40, 20}}, {"item", {40, 0, 80, 20}}, {"item", {0, 20, 40, 40}}}, 3, 50.0f},
        // The third row is cut: placed, not counted; the fourth is taken out again.
        {10,
         {{"item", {0, 0, 40, 20}},
          {"item", {40, 0, 80, 20}},
          {"item", {0, 20, 40, 40}},
          {"item", {40, 20, 80, 40}},
          {"item", {0, 40, 40, 60}},
          {"item", {40, 40, 80, 60}}},
         4,
         40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        lists.clear();
        ShowRaw(RawOptions(), RawItems(c.items));
        EXPECT_EQ(Placed(), c.placed);
        EXPECT_EQ(Raw().GetCount(), c.count);
        EXPECT_EQ(Raw().GetVisibleRange(), (ListCtrlRange{0, c.count}));
        EXPECT_EQ(FocusableCount(), size_t(c.count));
        EXPECT_FLOAT_EQ(ListHeight(), c.listHeight);
        // The page is a transform "Tile0" around the container.
        EXPECT_EQ(Shown(*list), (std::vector<std::string>{"Tile0"}));
        EXPECT_EQ(Raw().GetPage().Tiles.size(), 1u);
    }
}

TEST_F(ListCtrlRawStrategyTest, TheListPicksRawForRawOnlyAndNeedsABoxToBuild) {
    ShowRaw(RawOptions(), RawItems(3));
    ASSERT_TRUE(dynamic_cast<ListCtrlRawStratagy*>(list->m_FillStrategy.get()));

    lists.clear();
    RawOptions noBox;
    noBox.boxLayout = false;
    ShowRaw(noBox, RawItems(3));
    EXPECT_TRUE(Shown(*list).empty());
    EXPECT_FALSE(Raw().GetPage().Layer);
    Raw().Relayout();  // still nothing to measure
    EXPECT_TRUE(Shown(*list).empty());
}

TEST_F(ListCtrlRawStrategyTest, WhenNotEvenTheFirstItemFitsTheEmptyElementShows) {
    RawOptions tall;
    tall.itemSize = "40 60";
    ShowRaw(tall, RawItems(5));
    EXPECT_EQ(Raw().GetCount(), 0);
    EXPECT_FLOAT_EQ(ListHeight(), 0.0f);  // the first item was cut at the top
    const auto& layer = static_cast<Group&>(*Raw().GetPage().Layer);
    ASSERT_EQ(layer.m_Children.size(), 2u);
    EXPECT_EQ(layer.m_Children[1]->m_Name, CStringA("EmptyElement"));
}

TEST_F(ListCtrlRawStrategyTest, PagesTurnForwardFromTheFirstCutItemAndBackByMeasuring) {
    const shared_ptr<ElementsArray> items = RawItems(10);
    ShowRaw(RawOptions(), items);
    ASSERT_TRUE(list->FocusItem(Raw().GetFocusable(3)));

    EXPECT_TRUE(list->OnBorder(host->GetFocused(), FocusDown));
    EXPECT_EQ(Raw().GetStartIndex(), 4);
    EXPECT_EQ(Raw().GetVisibleRange(), (ListCtrlRange{4, 8}));
    EXPECT_EQ(Focused(), "item7");  // nearest to item 3, one screen up
    EXPECT_TRUE(list->OnBorder(host->GetFocused(), FocusDown));
    EXPECT_EQ(Raw().GetVisibleRange(), (ListCtrlRange{8, 10}));
    // No item after the last page.
    EXPECT_FALSE(Raw().OnBorder(host->GetFocused(), FocusDown));

    // Back from 8: 7 .. 4 fit, 3 would open the cut row, so the page starts at 4.
    EXPECT_TRUE(list->OnBorder(host->GetFocused(), FocusUp));
    EXPECT_EQ(Raw().GetStartIndex(), 4);
    EXPECT_EQ(Raw().GetVisibleRange(), (ListCtrlRange{4, 8}));

    // Back from 4: everything before fits; the measured items are not generated again.
    const int first = Counted(items, 0).generated;
    const int fifth = Counted(items, 4).generated;
    EXPECT_TRUE(list->OnBorder(host->GetFocused(), 5));  // before the first
    EXPECT_EQ(Raw().GetStartIndex(), 0);
    EXPECT_EQ(Raw().GetCount(), 4);
    EXPECT_EQ(Counted(items, 0).generated, first + 1);  // measured only
    EXPECT_EQ(Counted(items, 4).generated, fifth + 1);  // built only
    EXPECT_EQ(Placed().size(), 6u);
    EXPECT_FALSE(Raw().OnBorder(host->GetFocused(), FocusUp));

    // Focus on an item selects by StartIndex.
    ASSERT_TRUE(list->FocusItem(Raw().GetFocusable(2)));
    EXPECT_EQ(list->m_Selection, 2);
}

TEST_F(ListCtrlRawStrategyTest, CategoryHeadersSitInTheFlowBeforeEachNewId) {
    RawOptions options;
    options.settings = "GenerateCategory=\"Category\" CategoryId=\"Id\"";
    ShowRaw(options, RawItems(4, {"A", "A", "B", ""}));
    EXPECT_EQ(Placed(), (Placements{{"header", {0, 0, 100, 10}},
                                    {"item", {0, 10, 40, 30}},
                                    {"item", {40, 10, 80, 30}},
                                    {"header", {0, 30, 100, 40}},
                                    {"item", {0, 40, 40, 60}},
                                    {"item", {40, 40, 80, 60}}}));
    EXPECT_EQ(Raw().GetCount(), 2);
}

TEST_F(ListCtrlRawStrategyTest, RelayoutBuildsThePageAgainInPlaceOfTheShownOne) {
    ShowRaw(RawOptions(), RawItems(10));
    const shared_ptr<BaseSGElement> first = Raw().GetPage().Layer;
    Raw().Relayout();
    EXPECT_NE(Raw().GetPage().Layer, first);
    auto* target = dynamic_cast<Group*>(list->m_Generator->m_Target.lock().get());
    ASSERT_EQ(target->m_Children.size(), 1u);
    EXPECT_EQ(target->m_Children[0], Raw().GetPage().Layer);
    EXPECT_EQ(list->GetFocusContainer()->GetSize(), 4);
}

}  // namespace
}  // namespace mirel::tm
