// The grid's previews of its neighbouring pages and its overview page, inside
// a real list over a 3 x 3 grid: the edge queries, the preview entries with
// and without render targets, late item data, the overview page by type, and
// one render into a texture on the headless GL context.

#include "Core/Exception.h"
#include "DataProvider/Future.h"
#include "Engine/Templates/Generator.h"
#include "GLCommon/GLRenderer.h"
#include "Graphics/Appearance.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Material.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Texture.h"
#include "SceneGraph/ElementSearch.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/ListCtrlGridKit.h"
#include "TestSupport/RecordingRenderer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace mirel::tm {
namespace {

using data_provider::AbsoluteDataProvider;
using data_provider::ElementsArray;

// An item whose data can arrive later: it keeps the futures it hands out (as
// a loading provider does) and fires them on Arrive.
class LateItem final : public AbsoluteDataProvider {
public:
    LateItem(const char* type, int32_t index) : AbsoluteDataProvider(TDesC8(type)) {
        m_Values[CStringA("Id")] = variant(CStringA(("i" + std::to_string(index)).c_str()));
        m_Values[CStringA("N")] = variant(float(index) / 100.0f);
    }
    shared_ptr<Future> GetEvent(const TDesC8& name) override {
        if (!name.IsEmpty()) return nullptr;
        handedOut.push_back(events.CreateFuture());
        return handedOut.back();
    }
    void Arrive(float n) {
        m_Values[CStringA("N")] = variant(n);
        events.Fire(shared_ptr<SceneDataProvider>(this));
    }

    EventsHolder events;
    std::vector<shared_ptr<Future>> handedOut;
};

shared_ptr<ElementsArray> LateItems(int count, const char* type = "item") {
    shared_ptr<ElementsArray> array = ElementsArray::Create();
    for (int i = 0; i < count; ++i) array->m_Elements.push_back(make_shared<LateItem>(type, i));
    return array;
}

LateItem& Late(const shared_ptr<ElementsArray>& items, int index) {
    return static_cast<LateItem&>(*items->m_Elements.at(size_t(index)));
}

// The preview slots "Overview00" ... "Overview12" of the layer.
std::string Slots() {
    std::string slots;
    for (int side = 0; side < 2; ++side)
        for (int n = 0; n < 3; ++n) slots += "<Group Name=\"Overview" + std::to_string(side) + std::to_string(n) + "\"/>";
    return slots;
}

// Render targets "Overview:Scene<side>" (a red clear, then "Root"), preview
// items "Overview:Item<side>" with an appearance, and the overview item of
// type "item", whose Enabled shows the item's "N".
const char* const kRenderTargets = R"(<Group Name="Overview">
    <RenderTarget Name="Scene0"><Content><BufferCleaner Flags="1" Color="ff0000ff"/><Group Name="Root"/></Content></RenderTarget>
    <RenderTarget Name="Scene1"><Content><BufferCleaner Flags="1" Color="ff0000ff"/><Group Name="Root"/></Content></RenderTarget>
    <Group Name="Item0"><Appearance><Material/></Appearance></Group>
    <Group Name="Item1"><Appearance><Material/></Appearance></Group>
  </Group><Group Name="|N>Enabled|item.overview"/>)";
// Scenes that are no render targets: the item is made from them directly.
const char* const kPlainScenes = R"(<Group Name="Overview">
    <Group Name="|N>Enabled|Scene0"/><Group Name="|N>Enabled|Scene1"/></Group>)";

GridOptions OverviewGrid(const std::string& templates, bool slots = true, const char* scroll = "right") {
    GridOptions options;
    options.columns = 3;
    options.rows = 3;
    options.animations = false;
    options.layerExtra = slots ? Slots() : "";
    options.items = templates;
    options.scroll = scroll;
    return options;
}

// {position, "N" of the item} of an edge.
std::vector<std::pair<int32_t, float>> Edge(const shared_ptr<OverviewDataProviders>& edge) {
    std::vector<std::pair<int32_t, float>> found;
    for (const OverviewDataProviders::Entry& entry : edge->m_Items)
        found.emplace_back(entry.first, entry.second->DataSource::GetReal("N"));
    return found;
}

shared_ptr<Group> Root(const shared_ptr<RenderTarget>& target) {
    return SGConvert<Group>(FindElementByName(target, "Root"));
}

class ListCtrlOverviewTest : public ListCtrlGridKit {
protected:
    ListCtrlOverviewTest() {
        RegisterGraphicsObjects();
        app.renderer = renderer;
    }

    // Loads the list with `options`, gives its render-target templates
    // surfaces of the application's renderer and shows `content` from `page`.
    // A given `layer` replaces the grid provider.
    void ShowAt(const GridOptions& options, const shared_ptr<SceneDataProvider>& content, int32_t page,
                const shared_ptr<SceneDataProvider>& layer = nullptr) {
        Load(GridXml(options));
        Generator& generator = *lists.at(0)->m_Generator;
        if (layer) generator.m_DataSources = {layer};
        for (const char* name : {"Overview:Scene0", "Overview:Scene1"})
            if (const shared_ptr<RenderTarget> target =
                    SGConvert<RenderTarget>(Generator::FindItemTemplate(name, generator.m_Items)))
                target->m_Target = app.renderer->CreateRenderSurface(8, 8, SPF_R8G8B8A8);
        Present(content, page * 9);
    }
    shared_ptr<Group> Slot(int side, int n) {
        return SGConvert<Group>(FindElementByName(
            Grid().GetPage().Layer, CStringA(("Overview" + std::to_string(side) + std::to_string(n)).c_str())));
    }
    // Per entry of the current page: side, ordinal and the "N" of its item.
    std::vector<std::tuple<int32_t, int32_t, float>> Entries() {
        std::vector<std::tuple<int32_t, int32_t, float>> entries;
        for (const shared_ptr<ListCtrlOverview>& entry : Grid().GetPage().Overviews)
            entries.emplace_back(entry->m_Side, entry->m_Ordinal, entry->m_Item->DataSource::GetReal("N"));
        return entries;
    }

    shared_ptr<RecordingRenderer> renderer{new RecordingRenderer()};
};

// ---- Edge queries ----

TEST_F(ListCtrlOverviewTest, EdgeQueriesPickTheColumnsAndRowsOfAPage) {
    ShowAt(OverviewGrid(""), LateItems(22), 1);  // pages of 9, the last one 18 .. 21
    using Pairs = std::vector<std::pair<int32_t, float>>;
    ListCtrlGridStratagy& grid = Grid();
    EXPECT_EQ(Edge(grid.GetPreviousColumn(0)), (Pairs{{2, 0.02f}, {5, 0.05f}, {8, 0.08f}}));
    EXPECT_EQ(Edge(grid.GetNextColumn(1)), (Pairs{{0, 0.09f}, {3, 0.12f}, {6, 0.15f}}));
    EXPECT_EQ(Edge(grid.GetPreviousRow(0)), (Pairs{{0, 0.06f}, {1, 0.07f}, {2, 0.08f}}));
    EXPECT_EQ(Edge(grid.GetNextRow(2)), (Pairs{{0, 0.18f}, {1, 0.19f}, {2, 0.20f}}));
    // Positions past the last item are left out.
    EXPECT_EQ(Edge(grid.GetNextColumn(2)), (Pairs{{0, 0.18f}, {3, 0.21f}}));
    EXPECT_EQ(Edge(grid.GetPreviousColumn(2)), (Pairs{{2, 0.20f}}));
    EXPECT_TRUE(grid.GetPreviousRow(2)->m_Items.empty());
    // Pages that do not exist.
    EXPECT_FALSE(grid.GetPreviousColumn(-1));
    EXPECT_FALSE(grid.GetPreviousRow(-1));
    EXPECT_FALSE(grid.GetNextColumn(3));
    EXPECT_FALSE(grid.GetNextRow(3));
}

TEST_F(ListCtrlOverviewTest, AMissingRowsIsTheDataSourcesError) {
    const shared_ptr<AbsoluteDataProvider> layer = make_shared<AbsoluteDataProvider>();
    layer->m_Name = "Layer";
    for (const char* key : {"Columns", "Cols", "Rows"}) layer->m_Values[CStringA(key)] = variant(int32_t(3));
    layer->m_Values[CStringA("ElementsPerPage")] = variant(int32_t(9));
    ShowAt(OverviewGrid(""), LateItems(22), 0, layer);
    ASSERT_EQ(Grid().GetPage().Overviews.size(), 3u);  // built with "Rows"
    layer->m_Values.erase(CStringA("Rows"));
    try {
        Grid().GetPreviousRow(0);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: Real value not found: Rows");
    }
}

// ---- Previews ----

TEST_F(ListCtrlOverviewTest, APageBuildPreviewsTheEdgesOfItsNeighbours) {
    struct Case {
        const char* scroll;
        int32_t page;
        std::vector<std::tuple<int32_t, int32_t, float>> entries;
    };
    const Case cases[] = {
        {"right", 1, {{0, 0, 0.02f}, {0, 1, 0.05f}, {0, 2, 0.08f}, {1, 0, 0.18f}, {1, 1, 0.21f}, {1, 2, 0.24f}}},
        {"down", 1, {{0, 0, 0.06f}, {0, 1, 0.07f}, {0, 2, 0.08f}, {1, 0, 0.18f}, {1, 1, 0.19f}, {1, 2, 0.20f}}},
        {"right", 0, {{1, 0, 0.09f}, {1, 1, 0.12f}, {1, 2, 0.15f}}},  // no page before the first
        {"right", 2, {{0, 0, 0.11f}, {0, 1, 0.14f}, {0, 2, 0.17f}}},  // none after the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scroll) + " " + std::to_string(c.page));
        lists.clear();
        const size_t renders = renderer->Count("EnableRenderSurface");
        ShowAt(OverviewGrid(kRenderTargets, true, c.scroll), LateItems(27), c.page);
        EXPECT_EQ(Entries(), c.entries);
        for (const shared_ptr<ListCtrlOverview>& entry : Grid().GetPage().Overviews) {
            // The item was drawn into the entry's own render target ...
            ASSERT_TRUE(entry->m_RenderTarget);
            const shared_ptr<Group> root = Root(entry->m_RenderTarget);
            ASSERT_EQ(root->m_Children.size(), 1u);
            EXPECT_FLOAT_EQ(root->m_Children[0]->m_Enabled, entry->m_Item->DataSource::GetReal("N"));
            // ... whose texture the preview item of the slot shows.
            const shared_ptr<Group> slot = Slot(entry->m_Side, entry->m_Ordinal);
            ASSERT_EQ(slot->m_Children.size(), 1u);
            EXPECT_EQ(slot->m_Children[0]->m_Name, CStringA(entry->m_Side == 0 ? "Item0" : "Item1"));
            FindFirstOfVisitor<Appearance> finder;
            slot->m_Children[0]->Accept(finder);
            const variant sampler = static_cast<Appearance&>(*finder.Result).m_Material->GetUniformValue("sampler");
            shared_ptr<Texture2D> surface;
            entry->m_RenderTarget->m_Target->GetTexture(surface);
            ASSERT_FALSE(sampler.IsEmpty());
            EXPECT_EQ(variant_cast<shared_ptr<Texture>>(sampler).get(), static_cast<Texture*>(surface.get()));
        }
        EXPECT_EQ(renderer->Count("EnableRenderSurface") - renders, c.entries.size());
    }
}

TEST_F(ListCtrlOverviewTest, WithoutRenderTargetsTheItemsAreMadeFromTheSceneTemplates) {
    ShowAt(OverviewGrid(kPlainScenes), LateItems(27), 1);
    ASSERT_EQ(Grid().GetPage().Overviews.size(), 6u);
    const shared_ptr<Group> slot = Slot(1, 2);
    ASSERT_EQ(slot->m_Children.size(), 1u);
    EXPECT_EQ(slot->m_Children[0]->m_Name, CStringA("Scene1"));
    EXPECT_FLOAT_EQ(slot->m_Children[0]->m_Enabled, 0.24f);
    EXPECT_EQ(renderer->Count("EnableRenderSurface"), 0u);
}

TEST_F(ListCtrlOverviewTest, MissingTemplatesOrSlotsLeaveThePreviewOut) {
    ShowAt(OverviewGrid(""), LateItems(27), 1);
    EXPECT_EQ(Grid().GetPage().Overviews.size(), 6u);  // entries, but nothing to show them with
    for (int n = 0; n < 3; ++n) EXPECT_TRUE(Slot(0, n)->m_Children.empty());

    lists.clear();
    ShowAt(OverviewGrid(kRenderTargets, false), LateItems(27), 1);
    EXPECT_TRUE(Grid().GetPage().Overviews.empty());
    EXPECT_EQ(renderer->Count("EnableRenderSurface"), 0u);
}

TEST_F(ListCtrlOverviewTest, LateDataRedrawsItsPreviewUntilThePageTurns) {
    const shared_ptr<ElementsArray> items = LateItems(27);
    ShowAt(OverviewGrid(kRenderTargets), items, 1);
    const shared_ptr<Group> root = Root(Grid().GetPage().Overviews.at(1)->m_RenderTarget);  // item 5
    const size_t renders = renderer->Count("EnableRenderSurface");

    Late(items, 5).Arrive(0.5f);
    ASSERT_EQ(root->m_Children.size(), 1u);  // redrawn, not stacked
    EXPECT_FLOAT_EQ(root->m_Children[0]->m_Enabled, 0.5f);
    EXPECT_EQ(renderer->Count("EnableRenderSurface"), renders + 1);

    // After a turn the old entry is gone: its item's event changes nothing.
    ASSERT_TRUE(Grid().NextPage(false));
    const shared_ptr<BaseSGElement> shown = root->m_Children[0];
    const size_t turned = renderer->Count("EnableRenderSurface");
    Late(items, 5).Arrive(0.75f);
    EXPECT_EQ(root->m_Children, (Group::Children{shown}));
    EXPECT_FLOAT_EQ(shown->m_Enabled, 0.5f);
    EXPECT_EQ(renderer->Count("EnableRenderSurface"), turned);
    // The list keeps the events of the new (last) page's entries only.
    EXPECT_EQ(list->m_OverviewMap.size(), 3u);
    EXPECT_EQ(list->m_OverviewMap.count(&Late(items, 5)), 0u);
}

// ---- Overview page ----

TEST_F(ListCtrlOverviewTest, TheOverviewPageShowsOneEdgeOfTheFirstPageByType) {
    struct Case {
        int32_t type;
        std::vector<float> tiles;  // "N" per tile, -1 for an empty tile
    };
    const Case cases[] = {
        {1, {-1, -1, 0.02f, -1, -1, 0.05f, -1, -1, 0.08f}},
        {0, {0.0f, -1, -1, 0.03f, -1, -1, 0.06f, -1, -1}},
        {3, {0.06f, 0.07f, 0.08f, -1, -1, -1, -1, -1, -1}},
        {2, {0.0f, 0.01f, 0.02f, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        lists.clear();
        ShowAt(OverviewGrid("<Group Name=\"|N>Enabled|card\"/>"), LateItems(27, "card"), 1);
        OverviewRequest request;
        request.Enabled = 1;
        request.Type = c.type;
        list->ShowOverview(request);
        std::vector<float> tiles;
        for (const shared_ptr<Group>& tile : Grid().GetPage().Tiles)
            tiles.push_back(tile->m_Children.empty() ? -1.0f : tile->m_Children[0]->m_Enabled);
        EXPECT_EQ(tiles, c.tiles);
        EXPECT_EQ(list->m_Selection, kListNoSelection);
        EXPECT_EQ(Grid().GetPage().Overviews.size(), 3u);
    }
}

TEST_F(ListCtrlOverviewTest, AnUpdateRedrawsTheOverviewTileAndTellsTheRequest) {
    const shared_ptr<ElementsArray> items = LateItems(27, "card");
    ShowAt(OverviewGrid("<Group Name=\"|N>Enabled|card\"/>"), items, 0);
    std::vector<float> heard;
    OverviewRequest request;
    request.Enabled = 1;
    request.Type = 0;  // tiles 0, 3, 6
    request.Callback = MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
        [&heard](shared_ptr<SceneDataProvider> item) { heard.push_back(item->DataSource::GetReal("N")); });
    list->ShowOverview(request);
    const shared_ptr<Group> tile = Grid().GetPage().Tiles[3];
    const shared_ptr<BaseSGElement> before = tile->m_Children.at(0);

    Late(items, 3).Arrive(0.5f);
    ASSERT_EQ(tile->m_Children.size(), 1u);
    EXPECT_NE(tile->m_Children[0], before);
    EXPECT_FLOAT_EQ(tile->m_Children[0]->m_Enabled, 0.5f);
    EXPECT_EQ(heard, (std::vector<float>{0.5f}));

    // Once the list is rebuilt the entry is gone.
    list->Rebuild(false);
    Late(items, 3).Arrive(0.25f);
    EXPECT_EQ(heard, (std::vector<float>{0.5f}));
}

// ---- A real render ----

// The context is made before the list and released after it.
struct HeadlessContextHolder {
    HeadlessGL gl{16, 16};
};

class ListCtrlOverviewGLTest : public HeadlessContextHolder, public ListCtrlOverviewTest {
protected:
    ListCtrlOverviewGLTest() { app.renderer = gl.renderer; }
};

TEST_F(ListCtrlOverviewGLTest, APreviewIsRenderedIntoATextureOnTheHeadlessContext) {
    ShowAt(OverviewGrid(kRenderTargets), LateItems(27), 1);
    FindFirstOfVisitor<Appearance> finder;
    Slot(0, 0)->Accept(finder);
    ASSERT_TRUE(finder.Found);
    const variant sampler = static_cast<Appearance&>(*finder.Result).m_Material->GetUniformValue("sampler");
    ASSERT_FALSE(sampler.IsEmpty());
    const shared_ptr<Texture> texture = variant_cast<shared_ptr<Texture>>(sampler);
    auto* image = dynamic_cast<Texture2D*>(texture.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->m_Width, 8u);
    std::vector<uint8_t> pixels(size_t(image->m_Width) * image->m_Height * 4);
    image->ReadPixels(0, pixels.data());
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b != 0; }));
}

}  // namespace
}  // namespace mirel::tm
