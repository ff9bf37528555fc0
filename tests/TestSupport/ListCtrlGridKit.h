#pragma once
// A real grid list for tests of the grid strategy and what builds on it
// (previews, raw pages, rearranging): the list XML over a grid provider
// "Layer" with tile groups and page-turn animations, items of type "item",
// a list that gives each generated tile item a focusable, and a fixture that
// restores the library's grid row of the creator table.
//
//     class MyTest : public ListCtrlGridKit {};
//     Show(GridOptions(), Items(23));
//     EXPECT_EQ(Bar().m_Length, 3);
//     ASSERT_TRUE(Grid().NextPage(false));
//
// Main thread only.

#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/StockProviders.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlGridStrategy.h"
#include "Engine/Templates/DataItemExtender.h"
#include "SceneGraph/Group.h"
#include "TestSupport/ListCtrlKit.h"

#include <string>
#include <vector>

namespace mirel::tm {

struct GridOptions {
    std::string settings;        // further list attributes
    int columns = 5;
    int rows = 2;
    bool animations = true;
    bool layerTemplate = true;
    bool scrollFrame = false;
    std::string layerExtra;      // further children of the layer template
    std::string layerSource;     // replaces the grid provider when set
    std::string items;           // further item templates, found before the standard ones
    std::string scroll = "right";
    std::string relayout = "<Group Name=\"relayout\" DeclRef=\"2\"/>";  // the list's "Relayout" (2)
};

// A list over a columns x rows grid provider "Layer" whose layer holds two
// category groups and one tile per position; each page-turn transition fades
// "Enabled" over 0.5 s.
inline std::string GridXml(const GridOptions& options) {
    std::string layer;
    if (options.layerTemplate) {
        layer = "<Group Name=\"Layer\"><Group Name=\"ListCtrlCategory0\"/><Group Name=\"ListCtrlCategory1\"/>";
        for (int i = 0; i < options.columns * options.rows; ++i)
            layer += "<Group Name=\"Tile" + std::to_string(i) + "\"/>";
        layer += options.layerExtra + "</Group>";
    }
    std::string animations;
    if (options.animations) {
        animations = "<Animations>";
        for (const char* name : {"TransitionFrontOut", "TransitionFrontIn", "TransitionBackOut", "TransitionBackIn"})
            animations += std::string("<Animation Name=\"") + name +
                          "\"><Track Member=\"Enabled\"><Key Time=\"0\" Value=\"1\"/><Key Time=\"0.5\" "
                          "Value=\"0\"/></Track></Animation>";
        animations += "</Animations>";
    }
    const std::string source = !options.layerSource.empty()
                                   ? options.layerSource
                                   : "<ListCtrlGridProvider Name=\"Layer\" Columns=\"" +
                                         std::to_string(options.columns) + "\" Rows=\"" +
                                         std::to_string(options.rows) + "\" Width=\"400\" Height=\"100\"/>";
    return "<Group Name=\"target\" DeclRef=\"1\"/>" + options.relayout + "<ListCtrl Name=\"grid\" Scroll=\"" +
           options.scroll + "\" Relayout=\"2\" " + options.settings + "><Generator Target=\"1\"><Items>" + layer + options.items +
           "<Group Name=\"Empty\"/><Group Name=\"Loading\"/><Group Name=\"PlugItem\"/><Group Name=\"item\"/>" +
           (options.scrollFrame ? "<Frame Name=\"ListCtrlScrollable\"/>" : "") +
           "</Items><DataSources>" + source + "</DataSources>" + animations + "</Generator>" + kListScripts +
           "</ListCtrl>";
}

// The list gives each generated tile item a 10 x 10 focusable "item<index>"
// at 20 units per column and row of its tile (5 columns), in its focus map.
class GridList final : public ListCtrl {
public:
    explicit GridList(const ListCtrl& other) : ListCtrl(other) {}
    shared_ptr<Focusable> CreateFallbackFocusable(const shared_ptr<BaseSGElement>&,
                                                  const shared_ptr<SceneDataProvider>& data) override {
        if (!dynamic_cast<DataItemExtender*>(data.get())) return nullptr;
        const int32_t tile = data->DataSource::GetInt("Index");
        const int32_t index = data->DataSource::GetInt("GlobalIndex");
        shared_ptr<TestFocusable> focusable =
            MakeFocusable("item" + std::to_string(index), 20.0f * float(tile % 5), 20.0f * float(tile / 5));
        if (const shared_ptr<FocusContainer> container = GetFocusContainer()) container->Add(focusable);
        made.push_back(focusable);
        return focusable;
    }

    // Every focusable made, as the controls of real items would hold them.
    std::vector<shared_ptr<Focusable>> made;
};

class ListCtrlGridKit : public ListCtrlKit {
protected:
    ListCtrlGridKit() {
        GetListCtrlStrategyCreators().grid = saved.grid;
        app.resolution.LogicalSize = {100, 100};
    }

    // Loads the list and presents `content`.
    void Show(const GridOptions& options, const shared_ptr<SceneDataProvider>& content) {
        Load(GridXml(options));
        Present(content);
    }
    // Starts a GridList copy of the loaded list and shows `content` with `selection`.
    void Present(const shared_ptr<SceneDataProvider>& content, int32_t selection = 0) {
        list = make_shared<GridList>(*lists.at(0));
        Start(*list);
        list->SetContent(content, "", selection);
        list->Rebuild(false);
    }
    ListCtrlGridStratagy& Grid() { return dynamic_cast<ListCtrlGridStratagy&>(*list->m_FillStrategy); }
    data_provider::ScrollBarData& Bar() { return *list->m_ScrollBar; }
    // How many items each tile of the current page holds.
    std::vector<size_t> TileFill() {
        std::vector<size_t> fill;
        for (const shared_ptr<Group>& tile : Grid().GetPage().Tiles) fill.push_back(tile->m_Children.size());
        return fill;
    }
    std::string Focused() {
        auto* focused = dynamic_cast<TestFocusable*>(host->GetFocused().get());
        return focused ? focused->label : "-";
    }
    shared_ptr<Focusable> Item(int32_t index) { return Grid().GetFocusable(index); }

    shared_ptr<GridList> list;
};

}  // namespace mirel::tm
