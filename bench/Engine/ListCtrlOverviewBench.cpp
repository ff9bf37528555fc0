// A grid list's page build with previews of both neighbouring pages: 3 x 3
// tiles (EPP 9) over 27 items, shown from the middle page, so that each
// build previews three items of each side, every one cloned from a render
// target template (a surface of its own), laid out and rendered into its
// texture on the headless surfaceless GLES2 context. The application is a
// tm::DefaultApplication over that context's renderer.
#include "Core/Referenced.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/App/Resolution.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlGridStrategy.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/RenderTarget.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/VirtualTime.h"

#include <benchmark/benchmark.h>
#include <string>

namespace mirel::tm {
namespace {

// The counts are repeated elsewhere: nine tiles match Columns and Rows of the grid provider, and
// six Overview groups match the size checked after the timed loop. Change them together.
std::string ListXml() {
    std::string layer = "<Group Name=\"Layer\">";
    for (int i = 0; i < 9; ++i) layer += "<Group Name=\"Tile" + std::to_string(i) + "\"/>";
    // The first digit is the side, the second the place on it: Overview00 to Overview02, then
    // Overview10 to Overview12.
    for (int side = 0; side < 2; ++side)
        for (int n = 0; n < 3; ++n) layer += "<Group Name=\"Overview" + std::to_string(side) + std::to_string(n) + "\"/>";
    layer += "</Group>";
    std::string overview = "<Group Name=\"Overview\">";
    // The targets get no surface here; the benchmark assigns one to Scene0 and Scene1 by name.
    for (const char* side : {"0", "1"})
        overview += std::string("<RenderTarget Name=\"Scene") + side +
                    "\"><Content><BufferCleaner Flags=\"1\" Color=\"ff204080\"/><Group Name=\"Root\"/></Content>"
                    "</RenderTarget><Group Name=\"Item" + side + "\"><Appearance><Material/></Appearance></Group>";
    overview += "</Group>";
    // The Generator's Target refers to the group with DeclRef 1, and the provider carries the same
    // name as the Layer group that holds the tiles.
    return "<Scene><Group Name=\"root\"><Group Name=\"target\" DeclRef=\"1\"/>"
           "<ListCtrl Name=\"channels\" Scroll=\"right\"><Generator Target=\"1\"><Items>" + layer + overview +
           "<Group Name=\"item.overview\"><Group Name=\"poster\"/></Group><Group Name=\"Empty\"/>"
           "<Group Name=\"item\"/></Items><DataSources>"
           "<ListCtrlGridProvider Name=\"Layer\" Columns=\"3\" Rows=\"3\" Width=\"600\" Height=\"400\"/>"
           "</DataSources></Generator></ListCtrl></Group></Scene>";
}

void BM_GridBuildWithPreviews(benchmark::State& state) {
    // Declared first and so destroyed last, after the application, scene and list that use its
    // renderer.
    HeadlessGL gl(640, 360);
    VirtualTime time;
    Resolution resolution;
    resolution.LogicalSize = {640, 360};
    shared_ptr<DefaultApplication> app(new DefaultApplication(gl.renderer, 640, 360, time.timers, resolution));
    RegisterGraphicsObjects();
    EngineObjectsFactory factory;
    SceneRoot scene;
    ReadXml(ListXml(), "Scene", scene, factory);
    shared_ptr<ListCtrl> list;
    // The cast relies on ListXml putting a Group outermost. The list is a direct child of it, so
    // one level is enough to search.
    for (const shared_ptr<BaseSGElement>& child : static_cast<Group&>(*scene.root).m_Children)
        if (auto* found = dynamic_cast<ListCtrl*>(child.get())) list = shared_ptr<ListCtrl>(found);
    // Runs before Start and the first build, so that the templates have their surfaces when they
    // are cloned. The lookup result is used unchecked: both paths must name render targets in
    // ListXml.
    for (const char* name : {"Overview:Scene0", "Overview:Scene1"})
        SGConvert<RenderTarget>(Generator::FindItemTemplate(name, list->m_Generator->m_Items))->m_Target =
            gl.renderer->CreateRenderSurface(128, 72, SPF_R8G8B8A8);
    list->Start(nullptr);
    shared_ptr<data_provider::ElementsArray> items = data_provider::ElementsArray::Create();
    for (int i = 0; i < 27; ++i) {
        auto item = make_shared<data_provider::AbsoluteDataProvider>(TDesC8("item"));
        item->m_Values[CStringA("Id")] = variant(CStringA(("i" + std::to_string(i)).c_str()));
        items->m_Elements.push_back(item);
    }
    // Item 9 opens the page of items 9 to 17, which leaves 0 to 8 before it and 18 to 26 after it
    // to preview.
    list->SetContent(items, "", 9);  // the middle page

    for (auto _ : state) {
        // Rebuild may leave GL commands queued; glFinish waits for them, so their execution counts
        // in the measured time.
        list->Rebuild(false);
        ::glFinish();
    }
    // Two sides of three previews make six. Any other number, or another strategy, marks the run
    // as failed instead of reporting a time for less work.
    auto* grid = dynamic_cast<ListCtrlGridStratagy*>(list->m_FillStrategy.get());
    if (!grid || grid->GetPage().Overviews.size() != 6) state.SkipWithError("no previews on both sides");
    // The grid pointer leads into the list's strategy, so it must not be used from here on.
    list.reset();
    scene.root.reset();
}

BENCHMARK(BM_GridBuildWithPreviews)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirel::tm
