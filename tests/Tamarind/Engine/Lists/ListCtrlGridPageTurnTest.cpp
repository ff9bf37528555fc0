// The grid strategy's page turn on a real list of rows, as a skin writes one:
// a relayout area holding the list's target, a page of eight laid-out row
// tiles, and items whose button frame fills their row. Turning the page lays
// the new rows out inside the list's box (drawn there on the headless GL
// context) and moves the focus to the row beside the one that left the page,
// forward and back.

#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/GuiListCtrlComponent.h"
#include "Engine/Lists/ListCtrlGridStrategy.h"
#include "Engine/Templates/Generator.h"
#include "Engine/TextureCache/MaterialCache.h"
#include "Graphics/Appearance.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/Geo.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Predrawer.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Volume.h"
#include "TestSupport/CacheSkin.h"
#include "TestSupport/LayoutScene.h"
#include "TestSupport/ListCtrlGridKit.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// Twelve channels' worth of rows: page 0 shows items 0 .. 7, page 1 items 8 .. 11.
// The boxes, which only the scene loader reads from text, are set by SetBoxes.
const char* const kRowList = R"(
  <Layout Name="area" DeclRef="2"><Group Name="target" DeclRef="1"/></Layout>
  <ListCtrl Name="rows" Scroll="down" Relayout="2"><Generator Target="1"><Items>
    <Group Name="Layer"><Layout Name="Tile0"/><Layout Name="Tile1"/><Layout Name="Tile2"/><Layout Name="Tile3"/>
      <Layout Name="Tile4"/><Layout Name="Tile5"/><Layout Name="Tile6"/><Layout Name="Tile7"/></Group>
    <Group Name="Empty"/><Group Name="Loading"/><Group Name="PlugItem"/>
    <Group Name="item"><Frame Name="row" Control="button"><Layout Name="face"/></Frame></Group>
  </Items><DataSources>
    <ListCtrlGridProvider Name="Layer" Columns="1" Rows="8" Width="1620" Height="870"/>
  </DataSources></Generator></ListCtrl>)";

void SetBox(const shared_ptr<BaseSGElement>& root, const std::string& name, const std::string& box) {
    auto* volume = dynamic_cast<Volume*>(FindElementByName(root, CStringA(name.c_str())).get());
    ASSERT_TRUE(volume) << name;
    VolumeBox::Parse(TDesC8(box.c_str()), volume->Box);
}

// The area fills the screen; tile i is the row from y 140 + 110 i, 100 high,
// from x 120; an item's button frame is 1500 wide.
void SetBoxes(const shared_ptr<BaseSGElement>& scene, Generator& generator) {
    SetBox(scene, "area", "0 0 1920 1080");
    const shared_ptr<BaseSGElement> layer = Generator::FindItemTemplate("Layer", generator.m_Items);
    for (int i = 0; i < 8; ++i)
        SetBox(layer, "Tile" + std::to_string(i),
               "120 " + std::to_string(140 + 110 * i) + " 1740 " + std::to_string(240 + 110 * i));
    SetBox(Generator::FindItemTemplate("item", generator.m_Items), "row", "0 0 1500 100");
}

class ListCtrlGridPageTurnTest : public ListCtrlGridKit {
protected:
    ListCtrlGridPageTurnTest() { app.resolution.LogicalSize = {1920, 1080}; }

    // Loads the rows, shows twelve items and lays the scene out at the screen's
    // size as the menu's first layout does; `face`, when given, is drawn over each row.
    void ShowRows(const shared_ptr<Material>& face = nullptr) {
        Load(kRowList);
        SetBoxes(scene.root, *lists.at(0)->m_Generator);
        if (face) {
            const shared_ptr<BaseSGElement> item =
                Generator::FindItemTemplate("item", lists.at(0)->m_Generator->m_Items);
            const shared_ptr<Layout> layout = SGConvert<Layout>(FindElementByName(item, "face"));
            ASSERT_TRUE(layout);
            shared_ptr<Appearance> appearance(new Appearance());
            appearance->m_Geo = shared_ptr<Geo>(new Billboard());
            appearance->m_Material = face;
            layout->AddChild(appearance);
        }
        Present(Items(12));
        LayOut(*scene.root, 1920.0f, 1080.0f);
        PredrawElement(*scene.root, 0);
    }
    // The index of the focused row; -1 when no row of the page has the focus.
    int32_t FocusedRow() {
        int32_t index = -1;
        return Grid().GetIndex(host->GetFocused(), index) ? index : -1;
    }
    // The focused row's box on the screen.
    std::string FocusedBox() { return BoxText(host->GetFocused()->GetBox()); }
    // An arrow key as the menu handles it: a move inside the list's map, or its border.
    void Press(FocusDirection direction) {
        shared_ptr<Focusable> next;
        if (list->m_Component->m_FocusMap->MoveFocus(host->GetFocused(), next, direction) && next)
            list->FocusItem(next);
    }
};

TEST_F(ListCtrlGridPageTurnTest, RowsTurnForwardAndBackWithTheFocusBesideTheBorder) {
    ShowRows();
    ASSERT_TRUE(list->FocusItem(Grid().GetFocusable(0)));
    for (int i = 0; i < 7; ++i) Press(FocusDown);
    ASSERT_EQ(FocusedRow(), 7);

    // Down past the last row: the next page, its first row focused in the first tile.
    Press(FocusDown);
    EXPECT_EQ(Bar().m_Pos, 1);
    EXPECT_EQ(FocusedRow(), 8);
    EXPECT_EQ(list->m_Selection, 8);
    EXPECT_EQ(FocusedBox(), "120 140 0 1620 240 0");
    // Every row of the new page lies in its tile.
    for (int32_t index = 8; index < 12; ++index) {
        const int top = 140 + 110 * (index - 8);
        EXPECT_EQ(BoxText(Grid().GetFocusable(index)->GetBox()),
                  "120 " + std::to_string(top) + " 0 1620 " + std::to_string(top + 100) + " 0");
    }
    Press(FocusDown);  // rows move inside the page
    EXPECT_EQ(FocusedRow(), 9);
    Press(FocusUp);

    // Up past the first row: back to the first page, on its last row, not its first.
    Press(FocusUp);
    EXPECT_EQ(Bar().m_Pos, 0);
    EXPECT_EQ(FocusedRow(), 7);
    EXPECT_EQ(list->m_Selection, 7);
    EXPECT_EQ(FocusedBox(), "120 910 0 1620 1010 0");
    Press(FocusUp);
    EXPECT_EQ(FocusedRow(), 6);
}

TEST_F(ListCtrlGridPageTurnTest, TheSecondPagesRowsAreDrawnInsideTheListsBox) {
    // The screen of 1920 x 1080 units at a tenth of its size.
    constexpr int32_t kWidth = 192, kHeight = 108;
    CacheSkin skin(kWidth, kHeight);
    skin.folder.Write("row.mat", cache_skin::Description("color.glsl", "", "<Color Name=\"color\"/>"));
    MaterialCache materials(skin.renderer, skin.files);
    DefaultUniformFactory uniforms;
    shared_ptr<Material> face(new Material(materials.GetMaterialCore(TDesC8("row.mat")).core, uniforms));
    face->SetUniform(TDesC8("color"), Color(0xFF00FF00u));
    ShowRows(face);
    ASSERT_TRUE(list->FocusItem(Grid().GetFocusable(7)));

    Camera camera;
    camera.m_Type = Camera::kOrtho;
    camera.m_Left = 0.0f, camera.m_Right = 1920.0f, camera.m_Top = 0.0f, camera.m_Bottom = 1080.0f;
    camera.m_Near = -1.0f, camera.m_Far = 1.0f;
    camera.UpdateProjection();
    int32_t frame = 0;
    const auto draw = [&] {
        PredrawElement(*scene.root, ++frame);
        ClearParams clear;
        clear.Flags = ClearParams::kColor;
        clear.Color = Color(0xFF000000u);
        skin.renderer->Clear(clear);
        DrawerVisitor(skin.renderer.get()).Draw(scene.root.get(), 1920, 1080, &camera, nullptr, nullptr, 1.0f);
    };
    // Screen units to pixels, y down.
    const auto pixel = [&](int32_t x, int32_t y) { return ReadPixel(x / 10, kHeight - 1 - y / 10); };
    const Rgba row{0, 255, 0, 255};
    const Rgba none{0, 0, 0, 255};

    Press(FocusDown);
    ASSERT_EQ(Bar().m_Pos, 1);
    draw();
    // Rows 8 .. 11 in tiles 0 .. 3, from the list's left edge to their right end,
    // with the gaps between them; nothing below them, beside them, nor over the
    // title at the top left.
    for (int32_t tile = 0; tile < 4; ++tile) {
        const int32_t y = 190 + 110 * tile;
        EXPECT_EQ(pixel(130, y), row) << tile;
        EXPECT_EQ(pixel(1610, y), row) << tile;
        EXPECT_EQ(pixel(110, y), none) << tile;
        EXPECT_EQ(pixel(1630, y), none) << tile;
        EXPECT_EQ(pixel(870, y + 55), none) << tile;
    }
    EXPECT_EQ(pixel(870, 630), none);
    EXPECT_EQ(pixel(60, 60), none);
    EXPECT_EQ(pixel(870, 60), none);

    // Back: all eight rows again, the last one in the last tile.
    Press(FocusUp);
    ASSERT_EQ(Bar().m_Pos, 0);
    draw();
    EXPECT_EQ(pixel(870, 630), row);
    EXPECT_EQ(pixel(870, 960), row);
    EXPECT_EQ(pixel(870, 1040), none);

    // The rows' buffers and material go while their GL context lives.
    host->components.clear();
    list.reset();
    lists.clear();
    scene.root.reset();
}

}  // namespace
}  // namespace mirel::tm
