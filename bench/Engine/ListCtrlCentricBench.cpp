// The centric strategy of a list with nine tiles (Tile-4 .. Tile4) over 300
// items, each tile's item a transform over a labelled frame: one animated
// move of three positions (three items leave, six shift, three enter, with
// the "TransitionMove", "TransitionIn" and "TransitionOut" templates), ended
// by Update. The application is a tm::DefaultApplication over the recording
// renderer; a move has to fit into one frame (40 ms).
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlCentricStrategy.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
#include "SceneGraph/AnimaTrack.h"
#include "Support/ListCtrlBenchList.h"

#include <benchmark/benchmark.h>
#include <string>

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

// The poster list, shown around item 150.
struct Posters : bench::BenchList {
    Posters() : BenchList(ListXml(), kItems, "film-") {
        list->SetContent(items, "", 150);
        list->Rebuild(true);
    }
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
