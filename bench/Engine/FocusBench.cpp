// Focus navigation on a screenful of focusables: a spatial neighbour search in
// one cloud map of 200 entries, and moves through a three-level focus group
// (root group, 4 groups, 5 cloud maps of 10 each), where many moves leave
// their cloud map and search the sibling maps and the other groups.
#include "Engine/Input/FocusMap.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace mirel {
namespace {

using tm::Focusable;
using tm::shared_ptr;

class Tile final : public Focusable {
public:
    Tile(float x, float y) : m_Box({x, y, 0.0f}, {x + 80.0f, y + 40.0f, 0.0f}) {}
    tm::EEventResult OnKeyDown(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnKeyPress(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnKeyUp(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::TVec3<float> GetCenter() override { return tm::BoxCenter(m_Box); }
    tm::TBox3D<float> GetBox() override { return m_Box; }
    bool IsFocusable() override { return true; }

private:
    tm::TBox3D<float> m_Box;
};

// Tile i of a 20 x 10 grid, 100 by 50 units apart.
shared_ptr<Focusable> MakeTile(int i) { return tm::make_shared<Tile>(float(i % 20) * 100.0f, float(i / 20) * 50.0f); }

constexpr tm::FocusDirection kDirections[] = {tm::FocusLeft, tm::FocusRight, tm::FocusUp, tm::FocusDown};

void BM_CloudGetNeighbour(benchmark::State& state) {
    auto map = tm::make_shared<tm::CloudFocusMap>();
    std::vector<shared_ptr<Focusable>> tiles;
    for (int i = 0; i < 200; ++i) {
        tiles.push_back(MakeTile(i));
        map->Add(tiles.back());
    }
    size_t step = 0;
    for (auto _ : state) {
        const shared_ptr<Focusable>& current = tiles[(step * 37) % tiles.size()];
        benchmark::DoNotOptimize(map->GetNeighbour(current, kDirections[step % 4]));
        ++step;
    }
}
BENCHMARK(BM_CloudGetNeighbour);

void BM_GroupMoveFocus(benchmark::State& state) {
    // Group g holds rows 5g .. 5g+4 of tiles; cloud c of a group holds two
    // rows' halves, so moves cross cloud and group borders often.
    auto root = tm::make_shared<tm::FocusGroup>();
    std::vector<shared_ptr<Focusable>> tiles;
    for (int g = 0; g < 4; ++g) {
        auto group = tm::make_shared<tm::FocusGroup>();
        for (int c = 0; c < 5; ++c) {
            auto cloud = tm::make_shared<tm::CloudFocusMap>();
            for (int k = 0; k < 10; ++k) {
                tiles.push_back(MakeTile(g * 50 + c * 10 + k));
                cloud->Add(tiles.back());
            }
            group->Add(cloud);
        }
        root->Add(group);
    }
    size_t step = 0;
    shared_ptr<Focusable> out;
    for (auto _ : state) {
        const shared_ptr<Focusable>& current = tiles[(step * 37) % tiles.size()];
        benchmark::DoNotOptimize(root->MoveFocus(current, out, kDirections[step % 4]));
        ++step;
    }
}
BENCHMARK(BM_GroupMoveFocus);

}  // namespace
}  // namespace mirel
