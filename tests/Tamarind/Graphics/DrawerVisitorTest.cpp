/*
 * Runs the scene drawer over small hand-built trees and checks what it asks of the renderer. Most
 * tests use a recording renderer that writes each push, pop, clear and draw to a text log and then
 * forwards the call to the real GL renderer, so both the order of calls and the resulting GL state
 * can be checked. Helper functions build the trees, and each draw uses a new visitor on a 64 x 64
 * target. The last test uses the plain renderer with a real shader and compares pixels.
 */
#include "FIO/VFS.h"
#include "GLCommon/GLRenderSurface.h"
#include "GLCommon/GLRenderer.h"
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/Appearance.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/Geo.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/RichText.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScratchFolder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Registered during static initialization, so the environment is in place before the first test
// runs. The test library takes ownership of the object.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

namespace gp = graphic_parameters;
using Strings = std::vector<std::string>;

// The %g format drops trailing zeros, so 1.0f becomes "1" and 0.25f becomes "0.25", which keeps
// the expected log lines short.
std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// The GL renderer on the headless context, noting what the drawer asks of it.
class RecordingRenderer final : public GLRenderer {
public:
    explicit RecordingRenderer(const shared_ptr<IRendererContext>& context) : GLRenderer(context, nullptr, 0) {}

    void PushParameter(const SceneParameter& p) override {
        std::string text = "push " + std::to_string(p.GetKind());
        // Only a scissor adds its box to the line, as min x, min y, max x, max y: "push 5 10 20 41
        // 51".
        if (const auto* s = dynamic_cast<const gp::Scissor*>(&p))
            text += " " + std::to_string(s->m_Scissor.min.x) + " " + std::to_string(s->m_Scissor.min.y) + " " +
                    std::to_string(s->m_Scissor.max.x) + " " + std::to_string(s->m_Scissor.max.y);
        // The name comes last and only when there is one, so an unnamed sorting order is logged as
        // "push 7" with no trailing space.
        if (!p.m_Name.IsEmpty()) text += " " + std::string(p.m_Name.CStr());
        log.push_back(text);
        // Forwarding keeps the real parameter stacks in step with the log; tests that call
        // GetCurrentParameter depend on it.
        GLRenderer::PushParameter(p);
    }
    void PopParameter(const SceneParameter& p) override {
        log.push_back("pop " + std::to_string(p.GetKind()) +
                      (p.m_Name.IsEmpty() ? "" : " " + std::string(p.m_Name.CStr())));
        GLRenderer::PopParameter(p);
    }
    void SetAlpha(float alpha) override {
        // Kept here so that Draw can add the alpha in force to each logged line.
        m_Alpha = alpha;
        GLRenderer::SetAlpha(alpha);
    }
    void SetMatrix(int32_t kind, const TMatrix4<float>& m) override {
        // The world matrix is remembered but never logged. The other kinds are logged only on
        // request, and by two elements: m[0], the x scale, and m[12], the x translation.
        if (kind == kWorld) world = m;
        if (kind != kWorld && logMatrices)
            log.push_back("matrix " + std::to_string(kind) + " " + Number(m.m[0]) + " " + Number(m.m[12]));
        GLRenderer::SetMatrix(kind, m);
    }
    void DrawGeo(const shared_ptr<Geo>& geo, Material& material) override {
        // Materials carry no name in the log's sense, so they are looked up by address. One that
        // was not entered in names is logged with an empty name.
        Draw(names[&material]);
        GLRenderer::DrawGeo(geo, material);
    }
    void DrawLabel(LabelParams& label) override {
        // The cast to a reference throws if the parameters are not those of a Label, so such a
        // draw fails the test instead of being logged wrongly.
        Draw(dynamic_cast<Label&>(label).m_Name.CStr());
        GLRenderer::DrawLabel(label);
    }
    void Clear(const ClearParams& params) override {
        log.push_back("clear " + std::to_string(params.Flags));
        GLRenderer::Clear(params);
    }

    void Draw(const std::string& name) { log.push_back("draw " + name + " " + Number(m_Alpha)); }
    // The drawn names only.
    Strings Drawn() const {
        Strings drawn;
        // For "draw A 0.25" the name starts at 5 and the next space is at 6, so one character,
        // "A", is taken. A name with a space in it would be cut at that space.
        for (const std::string& line : log)
            if (line.rfind("draw ", 0) == 0) drawn.push_back(line.substr(5, line.find(' ', 5) - 5));
        return drawn;
    }

    Strings log;
    std::map<const Material*, std::string> names;
    // Holds the last world matrix set, so after a draw it belongs to the element drawn last.
    TMatrix4<float> world;
    bool logMatrices = false;

private:
    // Starts at full alpha for draws that come before the first SetAlpha.
    float m_Alpha = 1.0f;
};

// Makes an element with the two fields most tests care about: the name that appears in the log and
// the enabled value, which also serves as the element's alpha.
template <class T>
shared_ptr<T> Named(const char* name, float enabled = 1.0f) {
    shared_ptr<T> element(new T());
    element->m_Name = CStringA(TDesC8(name));
    element->m_Enabled = enabled;
    return element;
}

// Adds the children in list order and returns the same group, so a whole tree can be written as
// one nested expression. The concrete type is kept for callers that go on to set its fields.
template <class G>
shared_ptr<G> With(shared_ptr<G> group, std::initializer_list<shared_ptr<BaseSGElement>> children) {
    for (const auto& child : children) group->AddChild(child);
    return group;
}

template <class T>
shared_ptr<T> Param(const char* name = "") {
    shared_ptr<T> p(new T());
    p->m_Name = CStringA(TDesC8(name));
    return p;
}

// An orthographic camera showing world x 0..size.x, y 0..size.y (y down) on the whole target.
shared_ptr<Camera> OrthoCamera(TVec2<float> size) {
    shared_ptr<Camera> camera = Named<Camera>("camera");
    camera->m_Type = Camera::kOrtho;
    camera->m_Left = 0;
    camera->m_Right = size.x;
    camera->m_Top = 0;
    camera->m_Bottom = size.y;
    // The range from -1 to 1 takes in z = 0, where the flat boxes of these tests lie.
    camera->m_Near = -1;
    camera->m_Far = 1;
    // Must come after the fields above, since the projection is computed from them.
    camera->UpdateProjection();
    return camera;
}

// A non-zero ignored value leaves the order in the parameter list but stops it from deferring the
// draw.
shared_ptr<gp::SortingOrder> Order(float value, int32_t ignored = 0) {
    shared_ptr<gp::SortingOrder> order(new gp::SortingOrder());
    order->m_Order = value;
    order->m_Ignored = ignored;
    return order;
}

shared_ptr<Parametrizator> Parametrized(const char* name, std::initializer_list<shared_ptr<SceneParameter>> parameters,
                                        std::initializer_list<shared_ptr<BaseSGElement>> children,
                                        float enabled = 1.0f) {
    shared_ptr<Parametrizator> p = With(Named<Parametrizator>(name, enabled), children);
    for (const auto& parameter : parameters) p->m_Parameters.push_back(parameter);
    return p;
}

// Sets up a headless 64 x 64 context with the recording renderer on it, and offers helpers that
// make drawable elements whose names the log can show.
class DrawerVisitorTest : public ::testing::Test {
protected:
    DrawerVisitorTest() : gl(64, 64), r(new RecordingRenderer(gl.context)) { r->SetViewport(64, 64, 64, 64); }

    // An appearance drawing a billboard over the box with its own material.
    shared_ptr<Appearance> Drawable(const char* name, float enabled = 1.0f,
                                    TBox3D<float> box = TBox3D<float>({0, 0, 0}, {10, 10, 0})) {
        shared_ptr<Appearance> a = Named<Appearance>(name, enabled);
        shared_ptr<Billboard> billboard(new Billboard());
        billboard->m_Box = box;
        a->m_Geo = billboard;
        a->m_Material = new Material();
        // The key is a raw address that holds no reference. It stays valid as long as the test
        // keeps the appearance, and with it the material, alive.
        r->names[a->m_Material.get()] = name;
        return a;
    }
    shared_ptr<Label> TextLabel(const char* name, TBox2D<float> rect) {
        shared_ptr<Label> label = Named<Label>(name);
        label->m_Rect = rect;
        return label;
    }
    void Draw(const shared_ptr<BaseSGElement>& root, float alpha = 1.0f, Camera* camera = nullptr,
              const TMatrix4<float>* view = nullptr) {
        // A new visitor for each call, so anything that carries over between two draws lies in the
        // renderer or the scene.
        DrawerVisitor drawer(r.get());
        drawer.Draw(root.get(), 64, 64, camera, view, nullptr, alpha);
    }

    // The context comes before the renderer because the renderer is built from it, and members are
    // destroyed in reverse, so the renderer goes first.
    HeadlessGL gl;
    shared_ptr<RecordingRenderer> r;
};

TEST_F(DrawerVisitorTest, AlphaIsTheProductOfEnabledAlongThePath) {
    struct Row {
        const char* path;
        shared_ptr<BaseSGElement> root;
        float alpha;
        std::string drawn;
    };
    // The frame's content hangs on m_Content and not in a child list, so this row shows that alpha
    // also passes through that link: 0.5 from the parametrizator times 0.5 from the frame is 0.25.
    shared_ptr<Frame> frame = Named<Frame>("frame", 0.5f);
    frame->m_Content = With(Named<Layout>("content"), {Drawable("A")});
    const Row rows[] = {
        {"group 0.5, element 0.5", With(Named<Group>("g", 0.5f), {Drawable("A", 0.5f)}), 1.0f, "draw A 0.25"},
        {"layout, transform", With(Named<Layout>("l", 0.5f), {With(Named<Transform>("t", 0.5f), {Drawable("A")})}),
         1.0f, "draw A 0.25"},
        {"parametrizator, frame", Parametrized("p", {}, {frame}, 0.5f), 1.0f, "draw A 0.25"},
        {"draw alpha", With(Named<Group>("g"), {Drawable("A", 0.5f)}), 0.5f, "draw A 0.25"},
        {"brightened", With(Named<Group>("g", 2.0f), {Drawable("A")}), 1.0f, "draw A 2"},
        {"disabled child", With(Named<Group>("g"), {Drawable("A", 0.0f), Drawable("B", -1.0f)}), 1.0f, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // The renderer is shared by all rows, so the log has to be emptied before each one.
        r->log.clear();
        Draw(row.root, row.alpha);
        EXPECT_EQ(r->log, row.drawn.empty() ? Strings{} : Strings{row.drawn});
    }
}

TEST_F(DrawerVisitorTest, SortingOrdersAreDrawnLastInAscendingOrderUnderTheirRecordedState) {
    shared_ptr<Transform> moved = Named<Transform>("moved");
    // Element 12 is the x translation, so everything below this transform is moved by 5.
    moved->m_World.m[12] = 5.0f;
    // Depth tests named by their parametrizator show which state surrounds a draw.
    shared_ptr<Parametrizator> root = Parametrized(
        "root", {Param<gp::DepthTest>("outer")},
        {Parametrized("two", {Order(2.0f)}, {Drawable("A")}), Drawable("B"),
         With(moved, {Parametrized("one", {Param<gp::DepthTest>("own"), Order(1.0f)}, {Drawable("C")}, 0.5f)}),
         Parametrized("one'", {Order(1.0f)}, {Drawable("D")}), Drawable("E")});
    Draw(root);
    // B and E have no order and are drawn during the walk. The deferred ones follow by key: C and
    // D at 1, in the order they were met, then A at 2. Each replays the outer depth test, because
    // the walk has already popped it by then.
    EXPECT_EQ(r->log, (Strings{"push 2 outer", "draw B 1", "draw E 1", "pop 2 outer",
                               // key 1.0: "one" before "one'", each under the enclosing
                               // parametrizators and its own list, popped in push order
                               "push 2 outer", "push 2 own", "push 7", "draw C 0.5", "pop 2 outer", "pop 2 own",
                               "pop 7", "push 2 outer", "push 7", "draw D 1", "pop 2 outer", "pop 7", "push 2 outer",
                               "push 7", "draw A 1", "pop 2 outer", "pop 7"}));
    // The parameter left in force has no name, so neither "outer" nor "own" is still on the stack.
    EXPECT_EQ(r->GetCurrentParameter(2)->m_Name, CStringA());  // all popped
}

TEST_F(DrawerVisitorTest, TheRecordedWorldMatrixGoesWithTheDeferredDraw) {
    shared_ptr<Transform> moved = Named<Transform>("moved");
    moved->m_World.m[12] = 5.0f;
    Draw(With(Named<Group>("root"),
              {With(moved, {Parametrized("late", {Order(1.0f)}, {Drawable("C")})}), Drawable("B")}));
    EXPECT_EQ(r->Drawn(), (Strings{"B", "C"}));
    // C is drawn last, so this is its matrix. B, drawn just before, lies outside the moved
    // transform, so the 5 must come from what was recorded when C was met.
    EXPECT_EQ(r->world.m[12], 5.0f);
}

TEST_F(DrawerVisitorTest, IgnoredOrdersAndTheRootAreDrawnInPlace) {
    Draw(With(Named<Group>("root"), {Parametrized("ignored", {Order(5.0f, 1)}, {Drawable("A")}), Drawable("B")}));
    EXPECT_EQ(r->log, (Strings{"push 7", "draw A 1", "pop 7", "draw B 1"}));  // pushed, and it does nothing

    r->log.clear();
    // A parametrizator at the root is drawn in place even though its order is not ignored: there
    // is no deferred replay in the log.
    Draw(Parametrized("root", {Order(5.0f)}, {Drawable("A")}));
    EXPECT_EQ(r->log, (Strings{"push 7", "draw A 1", "pop 7"}));
}

TEST_F(DrawerVisitorTest, DeepNestingKeepsEveryEnclosingParametrizator) {
    // Twelve levels, more than the eight the fixed array held; the innermost deferred.
    shared_ptr<BaseSGElement> inner = Parametrized("late", {Order(1.0f)}, {Drawable("A")});
    // Wraps from the inside out, so p11 is nearest to the deferred element and p0 ends up
    // outermost.
    for (int i = 11; i >= 0; --i) {
        const std::string name = std::string("p").append(std::to_string(i));
        inner = Parametrized("", {Param<gp::DepthTest>(name.c_str())}, {inner});
    }
    Draw(With(Named<Group>("root"), {inner, Drawable("B")}));
    Strings expected;
    // During the walk all twelve levels are pushed and popped although nothing is drawn between
    // them, since their only drawable is deferred.
    for (int i = 0; i < 12; ++i) expected.push_back("push 2 p" + std::to_string(i));
    for (int i = 11; i >= 0; --i) expected.push_back("pop 2 p" + std::to_string(i));
    expected.push_back("draw B 1");
    for (int i = 0; i < 12; ++i) expected.push_back("push 2 p" + std::to_string(i));
    expected.push_back("push 7");
    expected.push_back("draw A 1");
    // The replay pops in push order, p0 first, while the walk above pops p11 first. The kinds have
    // separate stacks, and here the twelve pops of one kind simply empty theirs.
    for (int i = 0; i < 12; ++i) expected.push_back("pop 2 p" + std::to_string(i));
    expected.push_back("pop 7");
    EXPECT_EQ(r->log, expected);
}

class ClippingTest : public DrawerVisitorTest {
protected:
    // Makes a frame that clips to the given box. The global box is set directly, so no layout pass
    // is needed before drawing.
    shared_ptr<Frame> ClippingFrame(const char* name, TBox3D<float> globalBox,
                                    std::initializer_list<shared_ptr<BaseSGElement>> content) {
        shared_ptr<Frame> frame = Named<Frame>(name);
        frame->m_Clipping = Frame::kClip;
        frame->GlobalBox = globalBox;
        frame->m_Content = With(Named<Layout>("content"), content);
        return frame;
    }
};

TEST_F(ClippingTest, AClippingFramePushesItsScissorAndSkipsWhatLiesOutside) {
    shared_ptr<Frame> frame = ClippingFrame("clip", TBox3D<float>({10.5f, 20.2f, 0}, {40.7f, 50.1f, 0}),
                                            {TextLabel("inside", TBox2D<float>({12, 22}, {30, 30})),
                                             TextLabel("outside", TBox2D<float>({41, 22}, {60, 30})),
                                             Drawable("billboard-in", 1.0f, TBox3D<float>({35, 45, 0}, {45, 55, 0})),
                                             Drawable("billboard-out", 1.0f, TBox3D<float>({0, 51, 0}, {9, 60, 0}))});
    Draw(With(Named<Group>("root"), {frame, TextLabel("unclipped", TBox2D<float>({41, 22}, {60, 30}))}));
    // The box is widened to whole pixels: 10.5 and 20.2 go down to 10 and 20, 40.7 and 50.1 go up
    // to 41 and 51. "billboard-in" only overlaps the corner, yet is drawn, since culling drops
    // just what lies wholly outside. "unclipped" has the same rectangle as "outside" and is drawn
    // because it is not in the frame.
    EXPECT_EQ(r->log,
              (Strings{"push 5 10 20 41 51", "draw inside 1", "draw billboard-in 1", "pop 5", "draw unclipped 1"}));
}

TEST_F(ClippingTest, AFrameOutsideTheVisibleAreaDrawsNothing) {
    // The box starts at x = 70 on a target 64 wide. The empty log shows that not even a scissor is
    // pushed for it.
    Draw(ClippingFrame("far", TBox3D<float>({70, 0, 0}, {90, 10, 0}), {Drawable("A")}));
    EXPECT_TRUE(r->log.empty());
}

TEST_F(ClippingTest, CullingGoesOnAfterANestedClippingFrame) {
    shared_ptr<Frame> inner = ClippingFrame("inner", TBox3D<float>({0, 0, 0}, {10, 10, 0}), {Drawable("A")});
    // After the inner frame the outer box must be in force again. If it were lost, "after" at 40
    // to 50 would pass, as it lies within the 64 x 64 target.
    shared_ptr<Frame> outer = ClippingFrame("outer", TBox3D<float>({0, 0, 0}, {32, 32, 0}),
                                            {inner, TextLabel("after", TBox2D<float>({40, 40}, {50, 50}))});
    Draw(outer);
    EXPECT_EQ(r->Drawn(), Strings{"A"});  // "after" lies outside the outer frame: still culled
}

// A skin laid out for a larger screen: the camera shows 96 x 96 world units on the
// 64 x 64 target, so a clip and the culling inside it are in target units.
TEST_F(ClippingTest, ACameraScalingTheSceneScalesTheScissorAndTheCulling) {
    shared_ptr<Camera> camera = OrthoCamera({96, 96});
    shared_ptr<Frame> frame =
        ClippingFrame("clip", TBox3D<float>({30, 30, 0}, {90, 90, 0}),
                      {Drawable("near", 1.0f, TBox3D<float>({33, 33, 0}, {45, 45, 0})),
                       Drawable("beyond-64", 1.0f, TBox3D<float>({70, 70, 0}, {80, 80, 0})),
                       TextLabel("outside", TBox2D<float>({92, 40}, {95, 50}))});
    Draw(With(Named<Group>("root"), {camera, frame}));
    // The scale is 64 / 96, or two thirds, so 30 becomes 20 and 90 becomes 60. "beyond-64" lands
    // at about 46.7 to 53.3 and is drawn, though its world position of 70 exceeds the target size.
    // "outside" starts at about 61.3, past the right edge at 60, and is culled.
    EXPECT_EQ(r->log, (Strings{"push 5 20 20 60 60", "draw near 1", "draw beyond-64 1", "pop 5"}));
}

TEST_F(DrawerVisitorTest, FramesRecordTheFrameBeingDrawn) {
    shared_ptr<Frame> frame = Named<Frame>("frame");
    // Two frames are ended first, so the draw belongs to the third and the number cannot be
    // mistaken for a starting value.
    r->EndFrame(false);
    r->EndFrame(false);
    Draw(frame);
    EXPECT_EQ(frame->m_DrawnFrame, 3);
}

TEST_F(DrawerVisitorTest, CamerasSetProjectionAndViewAndCleanersClear) {
    shared_ptr<Camera> camera = Named<Camera>("camera");
    camera->m_Proj.m[0] = 3.0f;
    shared_ptr<Transform> eye = With(Named<Transform>("eye"), {camera});
    eye->m_World.m[12] = 7.0f;
    shared_ptr<BufferCleaner> cleaner = Named<BufferCleaner>("cleaner");
    cleaner->m_Flags = ClearParams::kColor;
    cleaner->m_Color = Color(0xFF00FF00u);
    r->logMatrices = true;
    Draw(With(Named<Group>("root"), {eye, cleaner}));
    // Kind 0 is the projection, with the 3 set above, and kind 1 is the view. The view has the
    // transform's 7 with its sign kept, so the camera's world matrix is not inverted here.
    EXPECT_EQ(r->log, (Strings{"matrix 0 3 0", "matrix 1 1 7", "clear 1"}));
    EXPECT_EQ(ReadPixel(5, 5), (Rgba{0, 255, 0, 255}));
}

TEST_F(DrawerVisitorTest, RichTextIsDrawnThroughItsLayoutAndPassedOverWithoutOne) {
    class TestLayout final : public RichTextLayout {
    public:
        void SetStyle(const shared_ptr<Font>&, const shared_ptr<Font>&, Color, const shared_ptr<Material>&,
                      const shared_ptr<Material>&, int32_t&, int32_t) override {}
        void SetBounds(int32_t l, int32_t t, int32_t rr, int32_t b) override {
            calls.push_back("bounds " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(rr) + " " +
                            std::to_string(b));
        }
        void SetText(const CString& text) override { calls.push_back("text of " + std::to_string(text.Length())); }
        TVec2<int32_t> GetSize() override { return {}; }
        // The alpha is read from the renderer at the moment of drawing, which shows that the
        // text's enabled value was set there before the layout was called.
        void Draw(Renderer& renderer) override { calls.push_back("draw " + Number(renderer.GetAlpha())); }
        Strings calls;
    };
    shared_ptr<RichText> text = Named<RichText>("text", 0.5f);
    text->m_Rect = TBox2D<float>({1.7f, 2.2f}, {30.9f, 40.5f});
    text->m_Text = CString::FromUtf8(TDesC8("hi"));
    Draw(text);  // no layout yet: nothing
    EXPECT_TRUE(r->log.empty());

    shared_ptr<TestLayout> layout(new TestLayout());
    text->m_Layout = layout;
    Draw(text);
    // The text is handed over before the bounds, and both before the draw. The corners are cut to
    // whole numbers: 1.7 gives 1, 2.2 gives 2, 30.9 gives 30 and 40.5 gives 40.
    EXPECT_EQ(layout->calls, (Strings{"text of 2", "bounds 1 2 30 40", "draw 0.5"}));
}

TEST_F(DrawerVisitorTest, RenderTargetsDrawIntoTheirSurfaceOrInPlace) {
    shared_ptr<Camera> camera = Named<Camera>("camera");
    camera->m_Proj.m[0] = 2.0f;
    TMatrix4<float> view = TMatrix4<float>::Identity();
    view.m[12] = 4.0f;
    // A cleaner serves as the child because a clear marks whichever target is bound, with no
    // geometry or shader needed.
    auto clearing = [](Color colour) {
        shared_ptr<BufferCleaner> cleaner = Named<BufferCleaner>("cleaner");
        cleaner->m_Flags = ClearParams::kColor;
        cleaner->m_Color = colour;
        return cleaner;
    };

    // An empty surface under a camera and a view: the children go to the current target.
    shared_ptr<RenderTarget> inPlace = With(Named<RenderTarget>("in place"), {clearing(Color(0xFFFF0000u))});
    inPlace->m_Target = new EmptyRenderSurface();
    Draw(inPlace, 1.0f, camera.get(), &view);
    EXPECT_EQ(ReadPixel(1, 1), (Rgba{0, 0, 255, 255}));

    // A real surface: the children go into its texture; the window keeps its pixels.
    shared_ptr<RenderTarget> offscreen = With(Named<RenderTarget>("offscreen"), {clearing(Color(0xFF00FF00u))});
    offscreen->m_Target = r->CreateRenderSurface(4, 4, SPF_R8G8B8A8);
    offscreen->m_LogicalSize = TVec2<int32_t>(64, 64);
    Draw(offscreen, 1.0f, camera.get(), &view);
    // Still the blue from the first draw: the green clear went into the texture and did not touch
    // the window.
    EXPECT_EQ(ReadPixel(1, 1), (Rgba{0, 0, 255, 255}));
    shared_ptr<Texture2D> texture;
    offscreen->m_Target->GetTexture(texture);
    // Room for the whole 4 x 4 surface at one Rgba per pixel.
    std::vector<Rgba> pixels(16);
    texture->ReadPixels(0, pixels.data());
    EXPECT_EQ(pixels[0], (Rgba{0, 255, 0, 255}));
    TMatrix4<float> projection, currentView;
    r->GetMatrix(Renderer::kProjection, projection);
    r->GetMatrix(Renderer::kView, currentView);
    // Drawing into the surface may set other matrices and bind another target, so these checks
    // show that the camera's projection, the view and the main target are back in force
    // afterwards.
    EXPECT_EQ(projection, camera->m_Proj);
    EXPECT_EQ(currentView, view);
    EXPECT_EQ(r->GetRenderSurfaceFlag(), 0);
}

// A behaviour whose sub-scene cannot be given.
class ThrowingBehavior final : public Behavior {
public:
    // Throws in the middle of the walk, at the point where the drawer asks for the children to
    // draw.
    shared_ptr<BaseSGElement> GetSubScene() override { throw std::runtime_error("broken sub-scene"); }
};

TEST_F(DrawerVisitorTest, AThrowInsideADrawLeavesNoStateForLaterFrames) {
    shared_ptr<Camera> camera = Named<Camera>("camera");
    camera->m_Proj.m[0] = 2.0f;
    const TMatrix4<float> view = TMatrix4<float>::Identity();
    shared_ptr<gp::Scissor> scissor = Param<gp::Scissor>();
    scissor->m_Enabled = 1;
    // The nesting puts state of several kinds in force before the throw: the frame's scissor, the
    // target's surface with its viewport, and the parametrizator's own scissor. Each must be
    // undone as the exception passes through.
    shared_ptr<RenderTarget> target =
        With(Named<RenderTarget>("target"),
             {Parametrized("p", {scissor}, {shared_ptr<BaseSGElement>(new ThrowingBehavior())})});
    target->m_Target = r->CreateRenderSurface(4, 4, SPF_R8G8B8A8);
    shared_ptr<Frame> frame = Named<Frame>("frame");
    frame->m_Clipping = Frame::kClip;
    frame->GlobalBox = TBox3D<float>({0, 0, 0}, {32, 32, 0});
    frame->m_Content = With(Named<Layout>("content"), {target});
    EXPECT_THROW(Draw(frame, 1.0f, camera.get(), &view), std::runtime_error);

    // Two scissors were pushed, one by the frame and one by the parametrizator. A disabled current
    // one means both are gone.
    EXPECT_EQ(r->GetCurrentParameter(5)->m_Enabled, 0);  // scissors popped
    EXPECT_EQ(r->GetCurrentParameter(4)->m_Enabled, 0);  // the surface's viewport popped
    EXPECT_EQ(r->GetRenderSurfaceFlag(), 0);
    EXPECT_EQ(r->GetCurrentFrameBuffer(), 0u);
    TMatrix4<float> projection;
    r->GetMatrix(Renderer::kProjection, projection);
    EXPECT_EQ(projection, camera->m_Proj);
}

// A small scene drawn through a real material core, read back.
constexpr const char* kSolidShader =
    "#version 100\n"
    "#ifdef VERTEX\n"
    "attribute vec4 position;\n"
    "uniform mat4 mWorldViewProj;\n"
    "void main() { gl_Position = mWorldViewProj * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "precision mediump float;\n"
    "uniform float Enabled;\n"
    "uniform vec4 Tint;\n"
    "void main() { gl_FragColor = vec4(Tint.rgb * Enabled, 1.0); }\n"
    "#endif\n";

// Draws squares through a material loaded from files, so that projection, alpha, tint and clipping
// are checked together by the pixels they give.
TEST(DrawerVisitorPictureTest, ASmallSceneMatchesItsReferencePixels) {
    HeadlessGL gl(64, 64);
    ScratchFolder folder;
    folder.Write("solid.glsl", kSolidShader);
    // Both stages name the same shader file; its VERTEX and FRAGMENT sections hold the two
    // programs. Tint is declared as a uniform value so that each material can set its own.
    folder.Write("solid.mat",
                 "<Material><Platform Name=\"OpenGLES2\"><Property><VertexShader>solid.glsl</VertexShader>"
                 "<FragmentShader>solid.glsl</FragmentShader></Property><UniformValues><Color Name=\"Tint\"/>"
                 "</UniformValues></Platform></Material>");
    shared_ptr<FileSystem> files(new FileSystem());
    files->AddFilter(folder.Filter(), 0, TDesC8("skin"));
    shared_ptr<GLRenderer> renderer(new GLRenderer(gl.context, files, 0));
    renderer->SetViewport(64, 64, 64, 64);
    AbsoluteMaterialCore description;
    description.m_Source = CStringA(TDesC8("solid.mat"));
    // Fills the description from the file named in m_Source, so it has to run before the renderer
    // makes a core from it.
    AbsoluteMaterialCore::Load(description, *files);
    const shared_ptr<MaterialCore> core = renderer->CreateMaterialCore(description);
    ASSERT_NE(core, nullptr);
    DefaultUniformFactory factory;
    auto square = [&](const char* name, Color colour, TBox3D<float> box, float enabled = 1.0f) {
        shared_ptr<Appearance> a = Named<Appearance>(name, enabled);
        shared_ptr<Billboard> billboard(new Billboard());
        billboard->m_Box = box;
        a->m_Geo = billboard;
        // The core is shared, but each square gets its own material, so setting Tint on one leaves
        // the others as they are.
        a->m_Material = new Material(core, factory);
        a->m_Material->SetUniform(TDesC8("Tint"), colour);
        return a;
    };

    // Pixels of the logical screen, y down: (0, 0) is the top left.
    shared_ptr<Camera> camera = OrthoCamera({64, 64});
    shared_ptr<BufferCleaner> black = Named<BufferCleaner>("black");
    black->m_Flags = ClearParams::kColor;
    black->m_Color = Color(0xFF000000u);
    shared_ptr<Frame> clip = Named<Frame>("clip");
    clip->m_Clipping = Frame::kClip;
    // The clip covers x 32 to 48 over the full height, while the square inside runs from 24 to 56,
    // so it is cut on both sides.
    clip->GlobalBox = TBox3D<float>({32, 0, 0}, {48, 64, 0});
    clip->m_Content =
        With(Named<Layout>("content"), {square("clipped", Color(0xFF00FF00u), {{24, 40, 0}, {56, 56, 0}})});
    // Drawn in list order: the camera first, so that its matrices hold for the rest, then the
    // clear, since a later clear would wipe out the squares.
    shared_ptr<Group> scene =
        With(Named<Group>("scene"),
             {camera, black, square("red", Color(0xFF0000FFu), {{8, 8, 0}, {24, 24, 0}}),
              With(Named<Group>("half", 0.5f), {square("dim", Color(0xFF0000FFu), {{40, 8, 0}, {56, 24, 0}})}), clip});

    DrawerVisitor drawer(renderer.get());
    // No camera or view is passed, as the scene brings its own.
    drawer.Draw(scene.get(), 64, 64, nullptr, nullptr, nullptr, 1.0f);
    // GL counts rows from the bottom, so y is turned over: the logical row 16 is read at 47.
    auto at = [](int32_t x, int32_t y) { return ReadPixel(x, 63 - y); };
    EXPECT_EQ(at(16, 16), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(7, 16), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(24, 16), (Rgba{0, 0, 0, 255}));  // the right edge is outside
    // The group's 0.5 reaches the shader as Enabled and halves the red: 255 * 0.5 is 127.5, which
    // may round either way, hence the tolerance of 1.
    EXPECT_NEAR(at(48, 16).r, 128, 1);
    EXPECT_EQ(at(40, 48), (Rgba{0, 255, 0, 255}));  // inside the frame
    EXPECT_EQ(at(28, 48), (Rgba{0, 0, 0, 255}));    // clipped away on the left
    EXPECT_EQ(at(50, 48), (Rgba{0, 0, 0, 255}));    // and on the right
}

}  // namespace
}  // namespace mirel::tm
