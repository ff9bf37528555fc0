// The grid strategy of a channel list with 30 tiles a page (6 x 5) over 300
// items, each tile a transform over a labelled frame: the whole Build of a
// page (the list's rebuild) and one animated page turn (TurnPage through
// SetPage, both transition templates, ended by Update). The application is a
// tm::DefaultApplication over the recording renderer; both have to fit into
// one frame (40 ms) of the channel list.
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlGridStrategy.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
#include "SceneGraph/AnimaTrack.h"
#include "Support/ListCtrlBenchList.h"

#include <benchmark/benchmark.h>
#include <string>

namespace mirel::tm {
namespace {

constexpr int kColumns = 6;
constexpr int kRows = 5;
constexpr int kItems = 300;

std::string ListXml() {
    std::string tiles;
    for (int i = 0; i < kColumns * kRows; ++i) tiles += "<Group Name=\"Tile" + std::to_string(i) + "\"/>";
    std::string animations;
    for (const char* name : {"TransitionFrontOut", "TransitionFrontIn", "TransitionBackOut", "TransitionBackIn"})
        animations += std::string("<Animation Name=\"") + name +
                      "\"><Track Member=\"Enabled\"><Key Time=\"0\" Value=\"1\"/><Key Time=\"0.4\" "
                      "Value=\"0\"/></Track></Animation>";
    return "<Scene><Group Name=\"root\"><Group Name=\"target\" DeclRef=\"1\"/>"
           "<ListCtrl Name=\"channels\" Scroll=\"right\"><Generator Target=\"1\"><Items>"
           "<Group Name=\"Layer\">" + tiles + "</Group><Group Name=\"Empty\"/>"
           "<Group Name=\"item\"><Transform Name=\"LocalTransform\"><Frame Name=\"cell\" LocalBox=\"0 0 0 60 40 0\">"
           "<Layout><Label Name=\"title\" Rect=\"0 0 60 20\"/><Label Name=\"number\" Rect=\"0 20 60 40\"/></Layout>"
           "</Frame></Transform></Group></Items><DataSources>"
           "<ListCtrlGridProvider Name=\"Layer\" Columns=\"" + std::to_string(kColumns) + "\" Rows=\"" +
           std::to_string(kRows) + "\" Width=\"600\" Height=\"400\"/></DataSources><Animations>" + animations +
           "</Animations></Generator></ListCtrl></Group></Scene>";
}

// The channel list, its 300 items given as its content.
struct Channels : bench::BenchList {
    Channels() : BenchList(ListXml(), kItems, "ch-") { list->SetContent(items, "", 0); }
};

void BM_GridBuild(benchmark::State& state) {
    Channels channels;
    for (auto _ : state) {
        channels.list->Rebuild(false);
        benchmark::DoNotOptimize(channels.list->m_FillStrategy.get());
    }
    auto* grid = dynamic_cast<ListCtrlGridStratagy*>(channels.list->m_FillStrategy.get());
    if (!grid || grid->GetPage().Tiles.size() != size_t(kColumns * kRows)) state.SkipWithError("no grid page");
}

void BM_GridAnimatedTurnPage(benchmark::State& state) {
    Channels channels;
    channels.list->Rebuild(false);
    auto* grid = dynamic_cast<ListCtrlGridStratagy*>(channels.list->m_FillStrategy.get());
    if (!grid) {
        state.SkipWithError("no grid strategy");
        return;
    }
    int32_t page = 0;
    for (auto _ : state) {
        page = page == 0 ? 1 : 0;
        if (!grid->SetPage(page) || !grid->GetTransition()) state.SkipWithError("no animated turn");
        grid->GetTransition()->m_Control->Time = grid->GetTransition()->m_Control->TimeEnd;
        grid->Update(0.04f);
    }
}

BENCHMARK(BM_GridBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridAnimatedTurnPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirel::tm
