// The stretch and column strategies over 300 items, each tile's item a
// transform over a labelled frame, with the "TransitionMove", "TransitionIn"
// and "TransitionOut" templates: one animated column scroll of a 3 x 4 block
// (with a leading column: three items leave, twelve move, three arrive) and
// one animated stretch scroll of two tiles in a row of six (two leave, four
// move, two arrive), alternately forward and back, each run to its end. The
// application is a tm::DefaultApplication over the recording renderer; a
// scroll has to fit into one frame (40 ms).
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlColumnStrategy.h"
#include "Engine/Lists/ListCtrlStretchStrategy.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
#include "SceneGraph/AnimaTrack.h"
#include "Support/ListCtrlBenchList.h"

#include <benchmark/benchmark.h>
#include <string>

namespace mirel::tm {
namespace {

constexpr int kItems = 300;
constexpr int kRows = 3;
constexpr int kColumns = 4;
constexpr int kStretchTiles = 6;

std::string Animations() {
    std::string animations = "<Animations>";
    for (const char* name : {"TransitionMove", "TransitionIn", "TransitionOut"})
        animations += std::string("<Animation Name=\"") + name +
                      "\"><Track Target=\"LocalTransform\" Member=\"Enabled\"><Key Time=\"0\" Value=\"0\"/>"
                      "<Key Time=\"0.3\" Value=\"1\"/></Track></Animation>";
    return animations + "</Animations>";
}

std::string Tile(int number, int x, int y) {
    return "<Transform Name=\"Tile" + std::to_string(number) + "\" Local=\"1 0 0 0 0 1 0 0 0 0 1 0 " +
           std::to_string(x) + " " + std::to_string(y) + " 0 1\"/>";
}

std::string ListXml(const std::string& settings, const std::string& tiles, const std::string& layerSource) {
    return "<Scene><Group Name=\"root\"><Group Name=\"target\" DeclRef=\"1\"/>"
           "<ListCtrl Name=\"posters\" Scroll=\"right\" Relayout=\"1\" " + settings +
           "><Generator Target=\"1\"><Items><Group Name=\"Layer\">" + tiles +
           "</Group><Group Name=\"Empty\"/><Group Name=\"item\"><Transform Name=\"LocalTransform\">"
           "<Frame Name=\"cell\" LocalBox=\"0 0 0 60 40 0\"><Layout><Label Name=\"title\" Rect=\"0 0 60 20\"/>"
           "<Label Name=\"number\" Rect=\"0 20 60 40\"/></Layout></Frame></Transform></Group></Items>"
           "<DataSources>" + layerSource + "</DataSources>" + Animations() +
           "</Generator></ListCtrl></Group></Scene>";
}

std::string ColumnXml() {
    std::string tiles;
    for (int n = -kRows; n < kRows * kColumns; ++n)
        tiles += Tile(n, n < 0 ? -70 : 70 * (n / kRows), 50 * ((n + kRows) % kRows));
    return ListXml("Strategy=\"Column\"", tiles,
                   "<ListCtrlColumnProvider Name=\"Layer\" MoveBy=\"columns\" Rows=\"3\" Columns=\"4\"/>");
}

std::string StretchXml() {
    std::string tiles;
    for (int n = 0; n < kStretchTiles; ++n) tiles += Tile(n, 70 * n, 0);
    // One item a tile: (300 - 1) x 70 / (300 - 0 - 1) pixels a step.
    return ListXml("Strategy=\"Stretch\"", tiles,
                   "<ListCtrlStretchProvider Name=\"Layer\" TileSize=\"70\" VisibleItems=\"1\" FixedItems=\"0\"/>");
}

// The poster list, shown around item 150.
struct Posters : bench::BenchList {
    explicit Posters(const std::string& xml) : BenchList(xml, kItems, "film-") {
        list->SetContent(items, "", 150);
        list->Rebuild(true);
    }
};

void BM_ColumnAnimatedScrollOfA3x4Block(benchmark::State& state) {
    Posters posters(ColumnXml());
    auto* column = dynamic_cast<ListCtrlColumnStrategy*>(posters.list->m_FillStrategy.get());
    if (!column || column->GetTiles().Size() != kRows * (kColumns + 1)) {
        state.SkipWithError("no column strategy over a 3 x 4 block");
        return;
    }
    bool forward = true;
    for (auto _ : state) {
        column->OnBorder(nullptr, forward ? FocusRight : FocusLeft);
        forward = !forward;
        const shared_ptr<AnimaControl>& control = column->GetScrollControl();
        if (!control) {
            state.SkipWithError("no animated scroll");
            break;
        }
        control->Time = control->TimeEnd;
    }
}

void BM_StretchAnimatedScrollOfTwoTiles(benchmark::State& state) {
    Posters posters(StretchXml());
    auto* stretch = dynamic_cast<ListCtrlStretchStrategy*>(posters.list->m_FillStrategy.get());
    if (!stretch || stretch->GetTiles().size() != size_t(kStretchTiles)) {
        state.SkipWithError("no stretch strategy over six tiles");
        return;
    }
    bool forward = true;
    for (auto _ : state) {
        stretch->Select(stretch->GetCurrent() + (forward ? 2 : -2), 0, 0, 0);
        forward = !forward;
        const shared_ptr<ListCtrlTransitionEffect>& transition = stretch->GetTransition();
        if (!transition) {
            state.SkipWithError("no animated scroll");
            break;
        }
        transition->m_Control->Time = transition->m_Control->TimeEnd;
        stretch->Update(0.04f);
    }
}

BENCHMARK(BM_ColumnAnimatedScrollOfA3x4Block)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchAnimatedScrollOfTwoTiles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirel::tm
