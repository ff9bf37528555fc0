// One frame of the menu stack (tm::MenuStack::Draw through the application's
// Render): a menu of 30 tiles (a transform over a labelled frame each),
// either still or each tile with an animator of its own. Drawn through the
// recording renderer (the engine's own work) and through the GL renderer on
// the surfaceless headless context.
#include "Core/Referenced.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/Resolution.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuStack.h"
#include "Graphics/Label.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/KeyFrames.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/VirtualTime.h"

#include <benchmark/benchmark.h>

namespace mirel::tm {
namespace {

// A menu that loads nothing and shows a fixed root.
class TileMenu final : public Menu {
public:
    // The root exists from construction, so AddTiles can fill it before the menu is run.
    TileMenu() : Menu("Tiles"), m_Root(new MenuInfo) {}
    // Reports success without reading anything, which leaves the tiles added by hand in place.
    bool Reload(const SceneLoadContext&) override { return true; }
    shared_ptr<MenuSpore> GetSpore() override { return nullptr; }
    shared_ptr<MenuInfo> GetMenuInfo() const override { return m_Root; }
    shared_ptr<MenuInfo> m_Root;
};

// One slot for each tile's animator to write to. Static storage keeps the addresses valid for as
// long as any animator holds them.
float g_Values[30];

// Lays the tiles out in five rows of six. When animated, the root also gets an animator after each
// tile, so it has 60 children instead of 30.
void AddTiles(MenuInfo& root, bool animated) {
    for (int i = 0; i < 30; ++i) {
        shared_ptr<Transform> tile(new Transform);
        // Elements 12 and 13 hold the x and y translation. Tile 8 is in column 2 of row 1 and so
        // stands at (80, 40).
        tile->m_Local.m[12] = float(40 * (i % 6));
        tile->m_Local.m[13] = float(40 * (i / 6));
        shared_ptr<Label> label(new Label);
        label->m_Rect = {{0.0f, 0.0f}, {32.0f, 32.0f}};
        tile->AddChild(label);
        root.AddChild(tile);
        if (!animated) continue;
        shared_ptr<Animator> animator = Animator::Create();
        shared_ptr<AnimaControl> control = AnimaControl::Create();
        // Matches the time of the last key below, so the control spans the whole track.
        control->TimeEnd = 1.0f;
        shared_ptr<AnimaTrack<float>> track(new AnimaTrack<float>(control));
        track->m_Keys = KeyFrames<float>::Create();
        track->m_Keys->m_Keys = {{0.0f, 0.0f}, {1.0f, 10.0f}};
        // Looping keeps the tracks running however many frames the benchmark asks for; otherwise a
        // long run would mostly measure finished animations.
        track->m_Clamper.End = Clamper::kLooped;
        // The animated float is the slot in g_Values, not a field of the label, so the label's
        // rectangle stays as set.
        animator->AddVariable(label, &g_Values[i])->AddTrack(track);
        root.AddChild(animator);
    }
}

// The stack is handed to the application before RunMenu, and the menu is filled before it is
// shown. All of this setup stays outside the timed loop.
void RunFrames(benchmark::State& state, const shared_ptr<Renderer>& renderer, bool animated) {
    VirtualTime time;
    Resolution resolution;
    resolution.LogicalSize = {640, 360};
    shared_ptr<DefaultApplication> app(new DefaultApplication(renderer, 640, 360, time.timers, resolution));
    shared_ptr<MenuStack> stack(new MenuStack);
    app->Initialize(nullptr, nullptr, nullptr, nullptr, stack, nullptr, nullptr);
    shared_ptr<TileMenu> menu(new TileMenu);
    AddTiles(*menu->m_Root, animated);
    app->RunMenu(menu, nullptr);
    for (auto _ : state) {
        // Virtual time moves only by this call, so each frame sees the same step whatever the real
        // speed of the machine.
        time.Advance(40);
        app->Render();
    }
    // Closes the menus while the application, the stack and the caller's renderer still exist.
    app->CloseAll();
}

void BM_RecordingIdleFrame(benchmark::State& state) {
    RunFrames(state, shared_ptr<Renderer>(new RecordingRenderer(false)), false);
}
void BM_RecordingAnimatedFrame(benchmark::State& state) {
    RunFrames(state, shared_ptr<Renderer>(new RecordingRenderer(false)), true);
}
void BM_GLIdleFrame(benchmark::State& state) {
    // Lives in the caller, so the context outlasts everything RunFrames creates.
    HeadlessGL gl(640, 360);
    RunFrames(state, gl.renderer, false);
}
void BM_GLAnimatedFrame(benchmark::State& state) {
    HeadlessGL gl(640, 360);
    RunFrames(state, gl.renderer, true);
}

BENCHMARK(BM_RecordingIdleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordingAnimatedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLIdleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLAnimatedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel::tm
