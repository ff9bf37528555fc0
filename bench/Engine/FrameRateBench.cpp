// The frames the menu stack draws a second, before and after frames were
// drawn only when the picture changes, on the headless GL context with 40
// main-loop passes a second of virtual time (each iteration is one second):
// - Rest: a still menu whose notice an animator rewrites every pass with the
//   text it already shows (a new one every 4 s), as the film list's live
//   notice and slide show do;
// - Stars: the main menu's star field (a particle emitter of 256);
// - Video: a 25 fps picture through the player's video output (Lock, Unlock
//   and Display as the library's thread calls them, here on virtual time).
// "Before": the surface keeps older buffers (three more frames after each
// change, an animator's report counts as a change) and the particles step
// every pass; "after": Mesa's surface (no buffer age) and the default step
// rate. Counters: frames drawn a second, and the CPU time of one second.

#include "Core/Referenced.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/Resolution.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuStack.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/KeyFrames.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/ParticleKit.h"
#include "TestSupport/RendererServices.h"
#include "TestSupport/VirtualTime.h"
#include "Video/VlcPlayer.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace mirel {
namespace {

using tm::shared_ptr;

enum Scene : int64_t { kRest = 0, kStars = 1, kVideo = 2 };

// A menu that loads nothing and shows a fixed root.
class FixedMenu final : public tm::Menu {
public:
    FixedMenu() : tm::Menu("Fixed"), m_Root(new tm::MenuInfo) {}
    bool Reload(const tm::SceneLoadContext&) override { return true; }
    shared_ptr<tm::MenuSpore> GetSpore() override { return nullptr; }
    shared_ptr<tm::MenuInfo> GetMenuInfo() const override { return m_Root; }
    shared_ptr<tm::MenuInfo> m_Root;
};

shared_ptr<tm::Label> AddLabel(tm::MenuInfo& root, const char16_t* text, float y) {
    shared_ptr<tm::Label> label(new tm::Label);
    label->m_Text = tm::CString(text);
    label->m_Rect = {{20.0f, y}, {600.0f, y + 40.0f}};
    root.AddChild(label);
    return label;
}

// The notice: a looped text track of two texts, 4 s each, rewritten every pass.
void AddNotice(tm::MenuInfo& root) {
    shared_ptr<tm::Label> notice = AddLabel(root, u"", 300.0f);
    shared_ptr<tm::AnimaControl> control = tm::AnimaControl::Create();
    control->TimeEnd = 8.0f;
    shared_ptr<tm::AnimaTrack<tm::CString>> track(new tm::AnimaTrack<tm::CString>(control));
    track->m_Keys = tm::KeyFrames<tm::CString>::Create();
    track->m_Keys->m_Keys = {{0.0f, tm::CString(u"Live: crew talk tonight")}, {4.0f, tm::CString(u"Live: on air now")}};
    track->m_Clamper.End = tm::Clamper::kLooped;
    shared_ptr<tm::TAnimatedVariable<tm::CString>> text(new tm::TAnimatedVariable<tm::CString>());
    text->m_Target = notice;
    text->m_Member = "Text";
    text->Bind();
    text->AddTrack(track);
    shared_ptr<tm::Animator> animator = tm::Animator::Create();
    animator->m_Variables.push_back(text);
    root.AddChild(animator);
}

void RunSeconds(benchmark::State& state) {
    const Scene scene = Scene(state.range(0));
    const bool before = state.range(1) == 0;
    HeadlessGL gl(640, 360);
    gl.context->olderBuffers = before;
    const float savedRate = tm::GetParticleStepRate();
    tm::SetParticleStepRate(before ? 0.0f : tm::kDefaultParticleStepRate);
    RendererServices services(gl.renderer.get());
    VirtualTime time;
    tm::Resolution resolution;
    resolution.LogicalSize = {640, 360};
    shared_ptr<tm::DefaultApplication> app(new tm::DefaultApplication(gl.renderer, 640, 360, time.timers, resolution));
    shared_ptr<tm::MenuStack> stack(new tm::MenuStack);
    app->Initialize(nullptr, nullptr, nullptr, nullptr, stack, nullptr, nullptr);
    shared_ptr<FixedMenu> menu(new FixedMenu);
    tm::MenuInfo& root = *menu->m_Root;
    AddLabel(root, u"Films", 20.0f);
    AddLabel(root, u"The Lighthouse Keeper", 80.0f);
    if (scene == kRest) AddNotice(root);

    shared_ptr<particle_kit::Emitter> stars;
    if (scene == kStars) {
        stars = shared_ptr<particle_kit::Emitter>(new particle_kit::Emitter());
        stars->m_Manager.BufferSize = 256;
        stars->m_Live.InitialNumberOfParticles = 60;
        stars->m_Live.MaxTime = 6.0f;
        stars->m_Generator.ParticlesPerSecond = 30.0f;
        stars->Start(&services);
        root.AddChild(stars);
    }
    // The video: the player's output of a 640 x 360 picture on a billboard;
    // the before-draw call stands in for the material that binds its texture.
    shared_ptr<tm::VMemOutput> video;
    std::vector<uint8_t> picture(size_t(640) * 360 * 4, 0x40);
    if (scene == kVideo) {
        video = shared_ptr<tm::VMemOutput>(new tm::VMemOutput(gl.renderer.get(), 640, 360));
        shared_ptr<tm::Appearance> screen(new tm::Appearance);
        shared_ptr<tm::Billboard> quad(new tm::Billboard);
        quad->m_Box = {{0.0f, 0.0f, 0.0f}, {640.0f, 360.0f, 0.0f}};
        screen->m_Geo = quad;
        screen->m_Material = shared_ptr<tm::Material>(new tm::Material);
        screen->m_Material->SetUniform(tm::TDesC8("sampler"),
                                       shared_ptr<tm::IUniformSource<shared_ptr<tm::Texture>>>(video));
        root.AddChild(screen);
        stack->SetBeforeDrawFunctor(tm::MakeStaticFunctor([video] {
            shared_ptr<tm::Texture> texture;
            video->GetValue(texture);
        }));
    }
    app->RunMenu(menu, nullptr);

    uint32_t elapsed = 0, shownAt = 0;
    const auto ShowPicture = [&] {
        void* plane = nullptr;
        void* locked = tm::VMemOutput::Lock(video.get(), &plane);
        std::memcpy(plane, picture.data(), picture.size());
        tm::VMemOutput::Unlock(video.get(), locked, &plane);
        tm::VMemOutput::Display(video.get(), locked);
        picture[0] = uint8_t(picture[0] + 1);
    };
    const auto Second = [&] {
        for (int pass = 0; pass < 40; ++pass) {
            time.Advance(25);
            elapsed += 25;
            while (video && elapsed - shownAt >= 40) {  // 25 pictures a second
                shownAt += 40;
                ShowPicture();
            }
            app->Render();
        }
    };
    for (int warm = 0; warm < 2; ++warm) Second();
    const int32_t first = gl.renderer->GetFrame();
    int64_t seconds = 0;
    for (auto _ : state) {
        Second();
        ++seconds;
    }
    state.counters["frames_per_second"] = double(gl.renderer->GetFrame() - first) / double(seconds);
    app->CloseAll();
    tm::SetParticleStepRate(savedRate);
    static const char* const kScenes[] = {"rest", "stars", "video"};
    state.SetLabel(std::string(kScenes[scene]) + (before ? ", before" : ", after"));
}

BENCHMARK(RunSeconds)
    ->ArgsProduct({{kRest, kStars, kVideo}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(10);

}  // namespace
}  // namespace mirel
