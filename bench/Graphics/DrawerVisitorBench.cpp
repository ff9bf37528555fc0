// One draw of a ~500-element screen by tm::DrawerVisitor on a headless
// context: a camera, a clear, 100 billboards in rows, 200 DejaVu Sans labels
// (drawn again from their textures) spread over four clipping frames nested
// two deep (about half of them culled), parametrizators with a depth test
// and one SortingOrder group (60 faded groups) drawn last. The argument chooses whether the
// GL calls reach the library (1, llvmpipe, glFinish after the draw) or only
// the recording layer (0, the engine's own work). Reports GL calls and heap
// allocations per frame, to hold against the 25 ms frame.

#include "FIO/VFS.h"
#include "GLCommon/GLRenderer.h"
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/Appearance.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/Geo.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"
#include "Support/AllocationCounter.h"
#include "TestSupport/FontKit.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <string>

namespace mirel {
namespace {

using namespace tm;

// Builds a fixed scene once and times a full DrawerVisitor pass over it. Screen owns the context,
// the renderer, the material core made from the two strings below, and the tree that Build
// assembles; its constructor also draws one frame, so the timed loop starts with warm label
// textures. BM_DrawScreen then draws the unchanged tree again and again. Build and ClippingFrame
// keep a hand-made tally in elements, which must follow any change to the tree.
constexpr const char* kShader =
    "#version 100\n"
    "#ifdef VERTEX\n"
    "attribute vec4 position;\n"
    "attribute vec2 uv;\n"
    "uniform mat4 mWorldViewProj;\n"
    "varying vec2 t;\n"
    "void main() { t = uv; gl_Position = mWorldViewProj * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "precision mediump float;\n"
    "uniform float Enabled; uniform sampler2D sampler; uniform vec4 Tint;\n"
    "varying vec2 t;\n"
    "void main() { gl_FragColor = texture2D(sampler, t) * Tint * Enabled; }\n"
    "#endif\n";

// Both stages name the same m.glsl, whose VERTEX and FRAGMENT sections hold the two programs. The
// attribute and uniform names here have to match those in the shader.
constexpr const char* kMaterial =
    "<Material><Platform Name=\"OpenGLES2\"><Transparent>Transparent</Transparent>"
    "<Property><VertexShader>m.glsl</VertexShader><FragmentShader>m.glsl</FragmentShader>"
    "<Attribute0>position</Attribute0><Attribute1>uv</Attribute1></Property>"
    "<UniformValues><Texture Name=\"sampler\"/><Color Name=\"Tint\"/></UniformValues>"
    "</Platform></Material>";

// Returns the child with its own type, so the caller can go on setting its fields. Callers that
// pass a raw pointer must spell out G, because it cannot be deduced from one.
template <class G>
shared_ptr<G> Add(const shared_ptr<Group>& parent, shared_ptr<G> child) {
    parent->AddChild(child);
    return child;
}

struct Screen {
    Screen() : files(new FileSystem()) {
        // The order matters: both files must be written and the folder registered before the
        // description is loaded, and the core must exist before Build creates materials from it.
        folder.Write("m.glsl", kShader);
        folder.Write("m.mat", kMaterial);
        files->AddFilter(folder.Filter(), 0, TDesC8("skin"));
        renderer = new GLRenderer(gl.context, files, 0);
        renderer->SetViewport(1280, 720, 1280, 720);
        AbsoluteMaterialCore description;
        description.m_Source = CStringA(TDesC8("m.mat"));
        AbsoluteMaterialCore::Load(description, *files);
        core = renderer->CreateMaterialCore(description);
        if (!core) throw std::runtime_error("DrawerVisitorBench: no core");
        Build();
        // Drawing here and waiting for glFinish keeps the first-frame work, and commands still
        // queued from it, out of the measured loop.
        DrawerVisitor first(renderer.get());
        first.Draw(root.get(), 1280, 720, nullptr, nullptr, nullptr, 1.0f);  // labels rasterised once
        ::glFinish();
    }

    // Every material made here shares the one core but has its own Tint. The tiles use a single
    // material between them, while each label gets one of its own.
    shared_ptr<Material> NewMaterial() {
        shared_ptr<Material> material(new Material(core, factory));
        material->SetUniform(TDesC8("Tint"), Color(0xFFFFFFFFu));
        return material;
    }

    // Adds the camera and the clear first, then tiles, frames and the late group. The tally comes
    // to 3 for root, camera and clear, 211 for the tiles, 8 for frames and their contents, 200
    // labels and 61 for the late group: 483 in all.
    void Build() {
        root = new Group();
        shared_ptr<Camera> camera = Add(root, shared_ptr<Camera>(new Camera()));
        camera->m_Type = Camera::kOrtho;
        camera->m_Left = 0;
        camera->m_Right = 1280;
        // Top 0 and bottom 720 make y grow downwards, so with the 1280 x 720 viewport one scene
        // unit is one pixel.
        camera->m_Top = 0;
        camera->m_Bottom = 720;
        camera->m_Near = -1;
        camera->m_Far = 1;
        camera->UpdateProjection();
        shared_ptr<BufferCleaner> clear = Add(root, shared_ptr<BufferCleaner>(new BufferCleaner()));
        clear->m_Flags = 1;
        ++elements;
        elements += 2;

        // 100 billboards in ten rows under a depth-test parametrizator.
        shared_ptr<Parametrizator> tiles = Add(root, shared_ptr<Parametrizator>(new Parametrizator()));
        tiles->m_Parameters.push_back(new graphic_parameters::DepthTest());
        shared_ptr<Material> tileMaterial = NewMaterial();
        for (int row = 0; row < 10; ++row) {
            shared_ptr<Transform> line = Add<Transform>(tiles, new Transform());
            // Rows are 36 apart and tiles 32 high, leaving a gap of 4. The last row starts at 324
            // and ends at 356, just above the frames, which begin at 360.
            line->m_World.m[13] = float(row * 36);
            elements += 1;
            for (int i = 0; i < 10; ++i) {
                shared_ptr<Group> cell = Add<Group>(line, new Group());
                shared_ptr<Appearance> tile = Add<Appearance>(cell, new Appearance());
                ++elements;
                shared_ptr<Billboard> billboard(new Billboard());
                // Tiles are 60 wide at a step of 64, so the last one spans 576 to 636 and stays
                // left of the frames at 640.
                billboard->m_Box = TBox3D<float>({float(i * 64), 0, 0}, {float(i * 64 + 60), 32, 0});
                tile->m_Geo = billboard;
                tile->m_Material = tileMaterial;
                ++elements;
            }
        }
        elements += 1;

        // Four clipping frames, two of them inside the others, 50 labels each.
        shared_ptr<Font> font = fonts.Create(20);
        for (int f = 0; f < 2; ++f) {
            shared_ptr<tm::Frame> outer = ClippingFrame(root, float(640 + f * 320), 360, 300, 340);
            // The parent is the outer frame's content, which nests the clipping. The inner box
            // covers y from 540 to 700, the lower part of the outer one, which runs from 360 to
            // 700.
            shared_ptr<tm::Frame> inner = ClippingFrame(outer->m_Content, float(640 + f * 320), 540, 300, 160);
            for (Layout* content : {outer->m_Content.get(), inner->m_Content.get()})
                for (int i = 0; i < 50; ++i) {
                    shared_ptr<Label> label(new Label());
                    label->m_Text = CString::FromUtf8(TDesC8(("Label " + std::to_string(i)).c_str()));
                    label->m_Font = font;
                    label->m_Material = NewMaterial();
                    // Every second label lies below its frame and is culled.
                    const float y = float(content == outer->m_Content.get() ? 360 : 540) + float(i % 2 ? 400 : i * 3);
                    const float x = float(640 + f * 320);
                    // In an outer frame, label 48 lies at 360 + 144 = 504 and is inside, while
                    // label 1 lies at 760, past the frame's end at 700. In an inner frame, label
                    // 48 spans 684 to 708 and crosses the lower edge.
                    label->m_Rect = TBox2D<float>({x, y}, {x + 200, y + 24});
                    content->AddChild(label);
                    ++elements;
                }
        }

        // A group drawn after everything else.
        shared_ptr<Parametrizator> late = Add(root, shared_ptr<Parametrizator>(new Parametrizator()));
        shared_ptr<graphic_parameters::SortingOrder> order(new graphic_parameters::SortingOrder());
        order->m_Order = 1.0f;
        late->m_Parameters.push_back(order);
        for (int i = 0; i < 60; ++i) {
            shared_ptr<Group> group = Add<Group>(late, new Group());
            // The groups have no children, so they add traversal and fading work but no geometry.
            group->m_Enabled = 0.5f;
            elements += 1;
        }
        elements += 1;
    }

    // Takes a corner and a size and stores two corners. The content layout is created here because
    // callers add to m_Content at once; frame and layout count as two elements.
    shared_ptr<tm::Frame> ClippingFrame(const shared_ptr<Group>& parent, float x, float y, float w, float h) {
        shared_ptr<tm::Frame> frame(new tm::Frame());
        frame->m_Clipping = tm::Frame::kClip;
        frame->GlobalBox = TBox3D<float>({x, y, 0}, {x + w, y + h, 0});
        frame->m_Content = new Layout();
        parent->AddChild(frame);
        elements += 2;
        return frame;
    }

    // Declared first, so the context exists before the renderer is made on it and is destroyed
    // last, after the objects that use it.
    HeadlessGL gl{1280, 720};
    ScratchFolder folder;
    FontKit fonts;
    shared_ptr<FileSystem> files;
    shared_ptr<GLRenderer> renderer;
    shared_ptr<MaterialCore> core;
    // Passed to every material, and declared before root so that it outlives the tree holding
    // them.
    DefaultUniformFactory factory;
    shared_ptr<Group> root;
    int elements = 0;
};

void BM_DrawScreen(benchmark::State& state) {
    Screen screen;
    const bool forward = state.range(0) != 0;
    // Created after Screen, so the calls made during set-up and the warm-up frame are not in the
    // count.
    GLRecorder calls(false, forward);
    const long allocations = bench::Allocations();
    for (auto _ : state) {
        // A fresh visitor per frame, so its construction and destruction belong to the measured
        // cost.
        DrawerVisitor drawer(screen.renderer.get());
        drawer.Draw(screen.root.get(), 1280, 720, nullptr, nullptr, nullptr, 1.0f);
        // Waiting makes the time include the rendering itself; when calls stop at the recorder
        // there is nothing to wait for.
        if (forward) ::glFinish();
    }
    state.counters["gl_calls"] = bench::PerIteration(long(calls.Count()));
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - allocations);
    // A plain value, not divided by iterations: it describes the scene, not the work per frame.
    state.counters["elements"] = double(screen.elements);
}
BENCHMARK(BM_DrawScreen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirel
