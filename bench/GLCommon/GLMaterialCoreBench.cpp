// The per-draw cost of the GL material core and of drawing a label whose
// text did not change, on a headless context, every GL call through the
// recording layer:
// - SendToRender: a core whose program reads the ten built-ins, a colour, a
//   vec4 and a texture (three material uniforms, one texture);
// - DrawLabelUnchanged: a DejaVu Sans label drawn again from its texture
//   (measure, layout check, placement, one billboard with the core above).
// The argument chooses whether the calls reach the library (1, llvmpipe) or
// only the recorder (0, the engine's own work). Reports ns, GL calls and heap
// allocations per draw.

#include "FIO/VFS.h"
#include "GLCommon/GLMaterialCore.h"
#include "GLCommon/GLRenderer.h"
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"
#include "Support/AllocationCounter.h"
#include "TestSupport/FontKit.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <string>

namespace mirel {
namespace {

constexpr const char* kShader =
    "#version 100\n"
    "#ifdef VERTEX\n"
    "attribute vec4 position;\n"
    "attribute vec2 uv;\n"
    "uniform mat4 mWorld; uniform mat4 mView; uniform mat4 mProjection;\n"
    "uniform mat4 mViewProj; uniform mat4 mWorldViewProj;\n"
    "uniform vec3 mCameraPos; uniform vec2 mResolution; uniform vec3 BBMin; uniform vec3 BBMax;\n"
    "varying vec4 v; varying vec2 t;\n"
    "void main() {\n"
    "  t = uv; v = vec4(mCameraPos + BBMin + BBMax, mResolution.x);\n"
    "  gl_Position = mWorld * mView * mProjection * mViewProj * mWorldViewProj * position;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "precision mediump float;\n"
    "uniform float Enabled; uniform sampler2D sampler; uniform vec4 Tint; uniform vec4 Extra;\n"
    "varying vec4 v; varying vec2 t;\n"
    "void main() { gl_FragColor = texture2D(sampler, t) * Tint * Enabled + Extra + v * 0.0; }\n"
    "#endif\n";

constexpr const char* kMaterial =
    "<Material><Platform Name=\"OpenGLES2\"><Transparent>Transparent</Transparent>"
    "<Property><VertexShader>m.glsl</VertexShader><FragmentShader>m.glsl</FragmentShader>"
    "<Attribute0>position</Attribute0><Attribute1>uv</Attribute1></Property>"
    "<UniformValues><Texture Name=\"sampler\"/><Color Name=\"Tint\"/><Vec4 Name=\"Extra\"/></UniformValues>"
    "</Platform></Material>";

struct CoreSetup {
    CoreSetup() : files(new tm::FileSystem()) {
        folder.Write("m.glsl", kShader);
        folder.Write("m.mat", kMaterial);
        files->AddFilter(folder.Filter(), 0, tm::TDesC8("skin"));
        renderer = new tm::GLRenderer(gl.context, files, 0);
        renderer->SetViewport(1280, 720, 1280, 720);
        tm::AbsoluteMaterialCore description;
        description.m_Source = tm::CStringA(tm::TDesC8("m.mat"));
        tm::AbsoluteMaterialCore::Load(description, *files);
        core = renderer->CreateMaterialCore(description);
        if (!core) throw std::runtime_error("GLMaterialCoreBench: no core");
        material = new tm::Material();
        material->m_Core = core;
        material->m_Uniforms = {
            {tm::CStringA(tm::TDesC8("sampler")), 0,
             renderer->CreateTexture(16, 16, tm::SPF_R8G8B8A8, 0, tm::TextureParameters())},
            {tm::CStringA(tm::TDesC8("Tint")), 4, tm::Color(0xFF808080u)},
            {tm::CStringA(tm::TDesC8("Extra")), 9, tm::TVec4<float>(0, 0, 0, 0)},
        };
    }

    HeadlessGL gl{64, 64};
    ScratchFolder folder;
    tm::shared_ptr<tm::FileSystem> files;
    tm::shared_ptr<tm::GLRenderer> renderer;
    tm::shared_ptr<tm::MaterialCore> core;
    tm::shared_ptr<tm::Material> material;
};

void Report(benchmark::State& state, const GLRecorder& calls, long allocations) {
    state.counters["gl_calls"] = bench::PerIteration(long(calls.Count()));
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - allocations);
}

void BM_SendToRender(benchmark::State& state) {
    CoreSetup setup;
    GLRecorder calls(false, state.range(0) != 0);
    const long allocations = bench::Allocations();
    for (auto _ : state) setup.core->SendToRender(*setup.renderer, *setup.material);
    Report(state, calls, allocations);
}
BENCHMARK(BM_SendToRender)->Arg(1)->Arg(0);

void BM_DrawLabelUnchanged(benchmark::State& state) {
    CoreSetup setup;
    FontKit fonts;
    tm::LabelParams label;
    label.m_Text = tm::CString(u"Channel 1 \u2013 News at nine");
    label.m_Font = fonts.Create(20);
    label.m_Material = setup.material;
    label.m_Rect = tm::TBox2D<float>({0, 0}, {400, 40});
    setup.renderer->DrawLabel(label);  // rasterised once
    GLRecorder calls(false, state.range(0) != 0);
    const long allocations = bench::Allocations();
    for (auto _ : state) setup.renderer->DrawLabel(label);
    Report(state, calls, allocations);
}
BENCHMARK(BM_DrawLabelUnchanged)->Arg(1)->Arg(0);

}  // namespace
}  // namespace mirel
