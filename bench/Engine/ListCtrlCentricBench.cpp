// The centric strategy of a list with nine tiles (Tile-4 .. Tile4) over 300
// items, each tile's item a transform over a labelled frame: one animated
// move of three positions (three items leave, six shift, three enter, with
// the "TransitionMove", "TransitionIn" and "TransitionOut" templates), ended
// by Update. The application is a tm::DefaultApplication over the recording
// renderer; a move has to fit into one frame (40 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "Core/Referenced.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "Engine/DefaultApplication.h"
#include "Engine/GuiListCtrl.h"
#include "Engine/ListCtrlCentricStrategy.h"
#include "Engine/ListCtrlTransitionEffect.h"
#include "Engine/ObjectFactory.h"
#include "Engine/Resolution.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Group.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/VirtualTime.h"

namespace mirel::tm {
namespace {

constexpr int kHalf = 4;  // tiles on either side of Tile0
constexpr int kItems = 300;

std::string ListXml() {
    std::string tiles;
    for (int n = -kHalf; n <= kHalf; ++n)
        tiles += "<Transform Name=\"Tile" + std::to_string(n) + "\" Local=\"1 0 0 0 0 1 0 0 0 0 1 0 " +
                 std::to_string(70 * n) + " 0 0 1\"/>";
    const auto animation = [](const char* name, const char* target) {
        return std::string("<Animation Name=\"") + name + "\"><Track " + target +
               "Member=\"Enabled\"><Key Time=\"0\" Value=\"0\"/><Key Time=\"0.3\" Value=\"1\"/></Track></Animation>";
    };
    return "<Scene><Group Name=\"root\"><Group Name=\"target\" DeclRef=\"1\"/>"
           "<ListCtrl Name=\"posters\" SelectedItemInCenter=\"1\" Relayout=\"1\"><Generator Target=\"1\"><Items>"
           "<Group Name=\"Layer\">" + tiles + "</Group><Group Name=\"Empty\"/>"
           "<Group Name=\"item\"><Transform Name=\"LocalTransform\"><Frame Name=\"cell\" LocalBox=\"0 0 0 60 40 0\">"
           "<Layout><Label Name=\"title\" Rect=\"0 0 60 20\"/><Label Name=\"number\" Rect=\"0 20 60 40\"/></Layout>"
           "</Frame></Transform></Group></Items><DataSources><ListCtrlCentricProvider Name=\"Layer\"/></DataSources>"
           "<Animations>" + animation("TransitionMove", "Target=\"LocalTransform\" ") + animation("TransitionIn", "") +
           animation("TransitionOut", "") + "</Animations></Generator></ListCtrl></Group></Scene>";
}

struct Posters {
    Posters() {
        resolution.LogicalSize = {640, 360};
        app = shared_ptr<DefaultApplication>(
            new DefaultApplication(shared_ptr<Renderer>(new RecordingRenderer(false)), 640, 360, time.timers,
                                   resolution));
        EngineObjectsFactory factory;
        ReadXml(ListXml(), "Scene", scene, factory);
        for (const shared_ptr<BaseSGElement>& child : static_cast<Group&>(*scene.root).m_Children)
            if (auto* found = dynamic_cast<ListCtrl*>(child.get())) list = shared_ptr<ListCtrl>(found);
        list->Start(nullptr);
        shared_ptr<data_provider::ElementsArray> items = data_provider::ElementsArray::Create();
        for (int i = 0; i < kItems; ++i) {
            auto item = make_shared<data_provider::AbsoluteDataProvider>(TDesC8("item"));
            const std::string id = "film-" + std::to_string(i);
            item->m_Values[CStringA("Id")] = variant(CStringA(TDesC8(id.c_str(), int32_t(id.size()))));
            items->m_Elements.push_back(item);
        }
        list->SetContent(items, "", 150);
        list->Rebuild(true);
    }

    VirtualTime time;
    Resolution resolution;
    shared_ptr<DefaultApplication> app;
    SceneRoot scene;
    shared_ptr<ListCtrl> list;
};

void BM_CentricAnimatedMoveOfThree(benchmark::State& state) {
    Posters posters;
    auto* centric = dynamic_cast<ListCtrlCentricStrategy*>(posters.list->m_FillStrategy.get());
    if (!centric || centric->GetTiles().Size() != 2 * kHalf + 1) {
        state.SkipWithError("no centric strategy over nine tiles");
        return;
    }
    bool forward = true;
    for (auto _ : state) {
        centric->Select(centric->GetCurrentIndex() + (forward ? 3 : -3), 0, 0, 0);
        forward = !forward;
        const shared_ptr<ListCtrlTransitionEffect>& transition = centric->GetTransition();
        if (!transition) {
            state.SkipWithError("no animated move");
            break;
        }
        transition->m_Control->Time = transition->m_Control->TimeEnd;
        centric->Update(0.04f);
    }
}

BENCHMARK(BM_CentricAnimatedMoveOfThree)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirel::tm
