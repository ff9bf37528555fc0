/*
 * Checks the renderer in two settings. Built with null arguments it has no context, and the tests
 * look at state it keeps itself, such as matrices, alpha and parameter stacks. On a HeadlessGL
 * context a GLRecorder notes the GL calls, which are compared as text, and some tests read pixels
 * back. A recorder collects from its creation or last Reset, so set-up comes before it and a Reset
 * parts one step from the next. Context loss is played by SetRenderContext with null and then with
 * the old context, as installing the same one again does nothing.
 */
#include "Core/Math.h"
#include "GLCommon/GLBuffers.h"
#include "GLCommon/GLRenderSurface.h"
#include "GLCommon/GLRenderer.h"
#include "GLCommon/GLShader.h"
#include "GLCommon/GlTexture2D.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Strings = std::vector<std::string>;
namespace gp = graphic_parameters;

// Sixteen consecutive values, so no two elements are equal and a moved, negated or skipped one
// shows up in a comparison. Sequence(1) has 1 in m[0] and 16 in m[15].
TMatrix4<float> Sequence(float first) {
    TMatrix4<float> m;
    for (int i = 0; i < 16; ++i) m.m[i] = first + float(i);
    return m;
}

TEST(GLRenderer, WithoutContextFramesAreNotCounted) {
    shared_ptr<GLRenderer> renderer(new GLRenderer(nullptr, nullptr, 0));
    // BeginFrame reports success even with no context, so a caller's frame loop runs on unchanged;
    // what tells the cases apart is that the frame count stays 0.
    EXPECT_TRUE(renderer->BeginFrame(TBox2D<int32_t>()));
    renderer->EndFrame(true);
    renderer->EndFrame(false);
    EXPECT_EQ(renderer->GetFrame(), 0);

    EXPECT_EQ(renderer->GetTypeCode(), 18252);
    EXPECT_EQ(renderer->GetLevel(), 3);
    EXPECT_EQ(renderer->GetPlatformName(), CStringA("OpenGLES2"));
    EXPECT_EQ(renderer->GetPlatformVariant(), CStringA(""));
    EXPECT_EQ(renderer->GetFadeModeName(), CStringA("Fade"));
    EXPECT_EQ(renderer->GetAlpha(), 1.0f);
    // The same count must come back through the interface as through the class.
    IFrameCounter& counter = *renderer;
    EXPECT_EQ(counter.GetFrame(), 0);
}

TEST(GLRenderer, EachEndFrameWithAContextPresentsAndCounts) {
    HeadlessGL gl(32, 16);
    GLRecorder calls;
    GLRenderer& r = *gl.renderer;
    GLBindingCache& cache = r.GetBindingCache();
    // Fills the cache by hand, without GL calls, so that EndFrame has something to clear: the
    // nonzero buffer names and attribute flags must drop to 0, the depth state of 1 must survive.
    cache = {7, 8, 1, 0, {1, 1, 0}};

    EXPECT_TRUE(r.BeginFrame(TBox2D<int32_t>()));  // an empty area: the whole target
    r.EndFrame(true);
    EXPECT_EQ(r.GetFrame(), 1);
    EXPECT_EQ(gl.context->SwapCount(), 1);
    EXPECT_EQ(calls.Names(), (Strings{"glViewport", "glFinish"}));
    EXPECT_EQ(calls.Texts("glViewport"), Strings{"glViewport(0, 0, 32, 16)"});
    // Buffer bindings and attribute flags last one frame; depth and cull states persist.
    EXPECT_EQ(cache.ArrayBuffer, 0u);
    EXPECT_EQ(cache.ElementArrayBuffer, 0u);
    EXPECT_EQ(cache.AttributeEnabled, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(cache.DepthTest, 1);
    EXPECT_EQ(cache.CullFace, 0);

    // Without this Reset the glFinish of the first frame would still be in the record.
    // EndFrame(true) sends one, EndFrame(false) none, and both present.
    calls.Reset();
    r.BeginFrame(TBox2D<int32_t>());
    r.EndFrame(false);
    EXPECT_EQ(r.GetFrame(), 2);
    EXPECT_EQ(gl.context->SwapCount(), 2);
    EXPECT_EQ(calls.Count("glFinish"), 0u);

    // A minimised window: the frame still counts, nothing is shown.
    gl.context->SetAreaSize(0, 0);
    r.BeginFrame(TBox2D<int32_t>());
    r.EndFrame(false);
    EXPECT_EQ(r.GetFrame(), 3);
    EXPECT_EQ(gl.context->SwapCount(), 2);
}

// The pbuffer keeps its picture: a frame of an area is cut to it (pixels,
// top-down), scissor parameters inside it too, render surfaces not; the
// frame's end lifts the cut.
TEST(GLRenderer, AFrameOfAnAreaIsCutToIt) {
    HeadlessGL gl(32, 16);
    GLRenderer& r = *gl.renderer;
    // The partial frame below relies on the target keeping its picture between frames, so the test
    // stops here if it does not.
    ASSERT_TRUE(r.PreservesFrame());
    // Logical and pixel sizes are equal, so scissor boxes are not scaled and the expected numbers
    // can be worked out directly.
    r.SetViewport(32, 16, 32, 16);
    GLRecorder calls;
    r.BeginFrame(TBox2D<int32_t>({4, 2}, {12, 10}));
    // GL counts rows from the bottom: the box from (4, 2) to (12, 10) in a target 16 high starts
    // at y = 16 - 10 = 6 and is 8 by 8. 3089 is GL_SCISSOR_TEST.
    EXPECT_EQ(calls.Texts(), (Strings{"glViewport(0, 0, 32, 16)", "glEnable(3089)", "glScissor(4, 6, 8, 8)"}));
    calls.Reset();
    graphic_parameters::Scissor scissor;
    scissor.m_Enabled = 1;
    scissor.m_Scissor = TBox2D<int32_t>({8, 0}, {32, 16});
    r.PushParameter(scissor);
    // The pushed box is intersected with the frame's area: (8, 0)-(32, 16) and (4, 2)-(12, 10)
    // share (8, 2)-(12, 10), which is x 8, y 16 - 10 = 6, width 4, height 8.
    EXPECT_EQ(calls.Texts("glScissor"), Strings{"glScissor(8, 6, 4, 8)"});
    r.PopParameter(scissor);
    // The pop goes back to the frame's own rectangle instead of turning the test off, or the rest
    // of the frame would draw outside its area. The first entry is still the push, as there was no
    // Reset between.
    EXPECT_EQ(calls.Texts("glScissor"), (Strings{"glScissor(8, 6, 4, 8)", "glScissor(4, 6, 8, 8)"}));
    calls.Reset();
    // Entering a surface switches the scissor test off, since the area is given in pixels of the
    // main target; leaving it must both enable the test and send the rectangle again.
    r.PushSurfaceSize({8, 8}, {8, 8});
    r.PopSurfaceSize();
    EXPECT_EQ(calls.Texts(), (Strings{"glDisable(3089)", "glEnable(3089)", "glScissor(4, 6, 8, 8)"}));
    calls.Reset();
    r.EndFrame(false);
    EXPECT_EQ(calls.Texts("glDisable"), Strings{"glDisable(3089)"});
}

TEST(GLRenderer, SetViewportRecordsSizesAndSendsNothing) {
    HeadlessGL gl;
    GLRecorder calls;
    // Logical size first, then pixel size. The four numbers differ, so a swapped pair cannot pass.
    gl.renderer->SetViewport(1280, 720, 1920, 1080);
    EXPECT_EQ(calls.Count(), 0u);
    EXPECT_EQ(gl.renderer->GetLogicalWidth(), 1280);
    EXPECT_EQ(gl.renderer->GetLogicalHeight(), 720);
    EXPECT_EQ(gl.renderer->GetPixelWidth(), 1920);
    EXPECT_EQ(gl.renderer->GetPixelHeight(), 1080);
}

TEST(GLRenderer, Matrices) {
    GLRenderer r(nullptr, nullptr, 0);
    const TMatrix4<float> identity = TMatrix4<float>::Identity();
    TMatrix4<float> out;
    for (int kind : {0, 1, 2}) {
        r.GetMatrix(kind, out);
        EXPECT_EQ(out, identity) << kind;
    }

    // Kinds other than 0 to 2 change and return nothing.
    for (int kind : {3, -1, 100}) {
        r.SetMatrix(kind, Sequence(1));
        r.ResetMatrix(kind);
        // A marker value: if GetMatrix wrote anything for an unknown kind, the marker would be
        // gone.
        out = Sequence(50);
        r.GetMatrix(kind, out);
        EXPECT_EQ(out, Sequence(50)) << kind;
    }
    // The writes to unknown kinds must not have landed in one of the three real matrices either.
    for (int kind : {0, 1, 2}) {
        r.GetMatrix(kind, out);
        EXPECT_EQ(out, identity) << kind;
    }

    // View x projection, view on the left.
    TMatrix4<float> view = identity, projection = identity;
    // A view that moves by (5, -2) and a projection that scales by 2 and 3 give different products
    // in the two orders. With the view on the left the translation is scaled too: 5 * 2 = 10 and
    // -2 * 3 = -6. The other way round it would stay 5 and -2.
    view.m[12] = 5.0f;
    view.m[13] = -2.0f;
    projection.m[0] = 2.0f;
    projection.m[5] = 3.0f;
    projection.m[14] = 1.0f;
    r.SetMatrix(Renderer::kView, view);
    r.SetMatrix(Renderer::kProjection, projection);
    // The world matrix is set to something far from identity to show that it has no part in the
    // view-projection product.
    r.SetMatrix(Renderer::kWorld, Sequence(1));
    r.GetViewProjection(out);
    EXPECT_EQ(out, MultiplyMatrix4(view, projection));
    EXPECT_NE(out, MultiplyMatrix4(projection, view));
    EXPECT_EQ(out.m[12], 10.0f);
    EXPECT_EQ(out.m[13], -6.0f);
    r.GetMatrix(Renderer::kWorld, out);
    EXPECT_EQ(out, Sequence(1));

    // Once both factors are reset the product must be the identity again, so a product kept from
    // before would fail here. The world matrix keeps its value.
    r.ResetMatrix(Renderer::kProjection);
    r.ResetMatrix(Renderer::kView);
    r.GetViewProjection(out);
    EXPECT_EQ(out, identity);
    r.GetMatrix(Renderer::kWorld, out);
    EXPECT_EQ(out, Sequence(1));
}

TEST(GLRenderer, ProjectionSetWhileRenderingIntoASurfaceIsFlipped) {
    GLRenderer r(nullptr, nullptr, 0);
    r.SetRenderSurfaceFlag(1);
    r.SetMatrix(Renderer::kProjection, Sequence(1));
    r.SetMatrix(Renderer::kView, Sequence(1));
    TMatrix4<float> expected = Sequence(1), out;
    // Sequence(1) holds 6, 10 and 14 at these places; they come back with the opposite sign. The
    // view matrix, set under the same flag, comes back as it was given.
    expected.m[5] = -6.0f;
    expected.m[9] = -10.0f;
    expected.m[13] = -14.0f;
    r.GetMatrix(Renderer::kProjection, out);
    EXPECT_EQ(out, expected);
    r.GetMatrix(Renderer::kView, out);
    EXPECT_EQ(out, Sequence(1));

    r.SetRenderSurfaceFlag(0);
    // The projection is set anew once the flag is off. What a projection set under the flag reads
    // as afterwards is not covered here.
    r.SetMatrix(Renderer::kProjection, Sequence(1));
    r.GetMatrix(Renderer::kProjection, out);
    EXPECT_EQ(out, Sequence(1));
}

TEST(GLRenderer, AlphaIsKept) {
    GLRenderer r(nullptr, nullptr, 0);
    r.SetAlpha(0.25f);
    EXPECT_EQ(r.GetAlpha(), 0.25f);
}

TEST(GLRenderer, EveryStackStartsWithItsDisabledDefault) {
    GLRenderer r(nullptr, nullptr, 0);
    // The position in this list is the kind number, from 0 for Stencil to 6 for MaterialMode.
    // Callers ask for a stack by that number, so the order is part of what is tested.
    const char* classes[] = {"Stencil", "CullFace", "DepthTest", "PrimitiveSize",
                             "Viewport", "Scissor", "MaterialMode"};
    for (int kind = 0; kind < 7; ++kind) {
        const SceneParameter* top = r.GetCurrentParameter(kind);
        ASSERT_NE(top, nullptr) << kind;
        EXPECT_EQ(top->GetKind(), kind);
        EXPECT_EQ(top->GetClassName(), TDesC8(classes[kind]));
        EXPECT_EQ(top->m_Enabled, 0) << kind;
    }
    for (int kind : {7, 8, -1}) EXPECT_EQ(r.GetCurrentParameter(kind), nullptr) << kind;

    // The static_casts below check nothing at run time; they rest on the loop above having matched
    // each kind with its class.
    const auto& stencil = static_cast<const gp::Stencil&>(*r.GetCurrentParameter(0));
    EXPECT_EQ(stencil.m_Func, 0);
    EXPECT_EQ(stencil.m_Mask, 0xFFFFFFFFu);
    EXPECT_EQ(stencil.m_OpZPass, 1);
    // 0x405 is GL_BACK, and 0x203 on the next line is GL_LEQUAL.
    EXPECT_EQ(static_cast<const gp::CullFace&>(*r.GetCurrentParameter(1)).m_Face, 0x405);
    EXPECT_EQ(static_cast<const gp::DepthTest&>(*r.GetCurrentParameter(2)).m_DepthFunc, 0x203);
    EXPECT_EQ(static_cast<const gp::PrimitiveSize&>(*r.GetCurrentParameter(3)).m_Size, 1.0f);
    EXPECT_EQ(static_cast<const gp::Viewport&>(*r.GetCurrentParameter(4)).m_Viewport, TBox2D<int32_t>());
    EXPECT_EQ(static_cast<const gp::Scissor&>(*r.GetCurrentParameter(5)).m_Scissor, TBox2D<int32_t>());
    EXPECT_EQ(static_cast<const gp::MaterialMode&>(*r.GetCurrentParameter(6)).m_Mode, CStringA(""));
}

TEST(GLRenderer, PushCopiesOntoItsKindsStackAndPopRemovesTheTop) {
    LogCapture log;
    GLRenderer r(nullptr, nullptr, 0);
    r.SetViewport(1280, 720, 1280, 720);  // the scissor scales by it
    gp::Scissor outer, inner;
    outer.m_Enabled = 1;
    outer.m_Scissor = TBox2D<int32_t>({0, 0}, {640, 360});
    inner.m_Enabled = 1;
    inner.m_Scissor = TBox2D<int32_t>({10, 20}, {30, 40});
    gp::MaterialMode mode;
    mode.m_Mode = "Fade";

    // The material mode goes in between the two scissors, so a single stack shared by the kinds
    // would give a wrong top after the pops below.
    r.PushParameter(outer);
    r.PushParameter(mode);
    r.PushParameter(inner);
    const auto* top = static_cast<const gp::Scissor*>(r.GetCurrentParameter(5));
    EXPECT_NE(top, &inner);
    EXPECT_EQ(top->m_Scissor, inner.m_Scissor);
    inner.m_Scissor = TBox2D<int32_t>();
    EXPECT_EQ(top->m_Scissor, TBox2D<int32_t>({10, 20}, {30, 40}));  // a copy, not the caller's
    EXPECT_EQ(static_cast<const gp::MaterialMode*>(r.GetCurrentParameter(6))->m_Mode, CStringA("Fade"));

    // A pop names only the kind: its other fields are not looked at.
    gp::Scissor any;
    r.PopParameter(any);
    // Fetched again after each pop, because the entry the old pointer named has been taken off the
    // stack.
    top = static_cast<const gp::Scissor*>(r.GetCurrentParameter(5));
    EXPECT_EQ(top->m_Scissor, outer.m_Scissor);
    EXPECT_EQ(top->m_Enabled, 1);
    r.PopParameter(any);
    top = static_cast<const gp::Scissor*>(r.GetCurrentParameter(5));
    EXPECT_EQ(top->m_Scissor, TBox2D<int32_t>());
    EXPECT_EQ(top->m_Enabled, 0);
    EXPECT_EQ(static_cast<const gp::MaterialMode*>(r.GetCurrentParameter(6))->m_Mode, CStringA("Fade"));
    EXPECT_EQ(log.Size(), 0u);

    // Popping the default entry is refused with a warning; the default stays.
    r.PopParameter(any);
    EXPECT_EQ(log.Lines(), Strings{"W: GLRenderer::PopParameter: only the default entry is left, kind 5"});
    // Compares the pointers: the default is the very same entry, not a new one with equal values.
    // The push after it shows that a refused pop leaves the stack usable.
    EXPECT_EQ(r.GetCurrentParameter(5), top);
    r.PushParameter(outer);
    EXPECT_EQ(static_cast<const gp::Scissor*>(r.GetCurrentParameter(5))->m_Scissor, outer.m_Scissor);
}

// A parameter of a kind the renderer does not stack.
class OtherParameter final : public SceneParameter {
public:
    // The kind is chosen by the caller, so one class can play numbers just above the stacked range
    // and below zero.
    explicit OtherParameter(int32_t kind) : m_Kind(kind) {}
    int32_t GetKind() const override { return m_Kind; }
    shared_ptr<SceneParameter> Clone() const override { return shared_ptr<SceneParameter>(new OtherParameter(*this)); }
    TDesC8 GetClassName() const override { return "OtherParameter"; }
    const TypeDesc* GetType() const override { return nullptr; }
    int32_t m_Kind;
};

TEST(GLRenderer, SortingOrderAndHigherKindsAreIgnored) {
    HeadlessGL gl;
    LogCapture log;
    GLRecorder calls;
    GLRenderer& r = *gl.renderer;
    gp::SortingOrder order;
    order.m_Order = 2.0f;
    OtherParameter eight(8), nine(9), negative(-1);
    std::vector<const SceneParameter*> tops;
    // Remembers addresses, not values, so even a push of an equal copy onto one of the seven
    // stacks would be noticed.
    for (int kind = 0; kind < 7; ++kind) tops.push_back(r.GetCurrentParameter(kind));

    for (const SceneParameter* p : std::vector<const SceneParameter*>{&order, &eight, &nine, &negative}) {
        r.PushParameter(*p);
        r.PopParameter(*p);
        // The second pop has no push to match. For a stacked kind that would log a warning, as the
        // test above shows; for these kinds the log must stay empty.
        r.PopParameter(*p);
    }
    for (int kind = 0; kind < 7; ++kind) EXPECT_EQ(r.GetCurrentParameter(kind), tops[size_t(kind)]) << kind;
    EXPECT_EQ(r.GetCurrentParameter(7), nullptr);
    EXPECT_EQ(calls.Count(), 0u);
    EXPECT_EQ(log.Size(), 0u);
}

struct ClearCase {
    int32_t flags;
    Strings calls;
};

TEST(GLRenderer, ClearSendsOneGlClearWithTheMatchingBits) {
    HeadlessGL gl(8, 8);
    // Bit 1 clears colour (16384), bit 2 depth (256) and bit 4 stencil (1024), joined in one
    // glClear: flags 7 give 16384 + 256 + 1024 = 17664, flags 6 give 1280. Bit 8 adds nothing, and
    // with no known bit set no call is made at all.
    const ClearCase cases[] = {
        {0, {}},
        {8, {}},
        {1, {"glClearColor(1, 0, 0, 1)", "glClear(16384)"}},
        {2, {"glClearDepthf(0.5)", "glClear(256)"}},
        {4, {"glClearStencil(3)", "glClear(1024)"}},
        {7, {"glClearColor(1, 0, 0, 1)", "glClearDepthf(0.5)", "glClearStencil(3)", "glClear(17664)"}},
        {6 | 8, {"glClearDepthf(0.5)", "glClearStencil(3)", "glClear(1280)"}},
    };
    for (const ClearCase& c : cases) {
        GLRecorder calls;
        ClearParams params;
        params.Flags = c.flags;
        params.Depth = 0.5f;
        // The low byte is red and the high byte alpha, so this is opaque red, sent as (1, 0, 0,
        // 1).
        params.Color = Color(0xFF0000FFu);
        params.Stencil = 3;
        gl.renderer->Clear(params);
        EXPECT_EQ(calls.Texts(), c.calls) << "flags " << c.flags;
    }
}

TEST(GLRenderer, ClearColourReadsBack) {
    HeadlessGL gl(8, 8);
    ClearParams params;
    params.Flags = ClearParams::kColor;
    params.Color = Color(0x80FF0000u);  // alpha 128, blue 255, green and red 0
    gl.renderer->Clear(params);
    EXPECT_EQ(ReadPixel(0, 0), (Rgba{0, 0, 255, 128}));
    EXPECT_TRUE(RegionIs(0, 0, 8, 8, Rgba{0, 0, 255, 128}));

    // All four bytes differ, so a swapped channel would show: 0x99 in the low byte comes back as
    // red, 0x33 as blue.
    params.Color = Color(0xFF336699u);
    gl.renderer->Clear(params);
    EXPECT_EQ(ReadPixel(7, 7), (Rgba{0x99, 0x66, 0x33, 0xFF}));
}

// Notes its name in a shared list at each Reinit.
class NamedResource final : public Reinitable {
public:
    NamedResource(std::string name, Strings& log) : m_Name(std::move(name)), m_Log(log) {}
    void Reinit() override { m_Log.push_back(m_Name); }

private:
    std::string m_Name;
    // A reference to the test's own list, which has to be declared before the resources so that it
    // outlives them.
    Strings& m_Log;
};

// Sends one GL call at each Reinit, so its place among the renderer's own calls shows.
class FlushingResource final : public Reinitable {
public:
    // Called through GL() so that the recorder sees it.
    void Reinit() override { GL().glFlush(); }
};

TEST(GLRenderer, ContextReplacementRebuildsListedResourcesInOrder) {
    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    // Buffers written before: after the replacement they come back from their copies.
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    shared_ptr<VertexBuffer> vertices = r.CreateVertexBuffer(16, 1);
    shared_ptr<IndexBuffer> indices = r.CreateIndexBuffer(8, 0);
    vertices->Write(bytes, 0, 16);
    indices->Write(bytes, 0, 8);
    FlushingResource flushing;
    r.AddResource(&flushing);
    Strings reinits;
    NamedResource a("a", reinits), c("c", reinits);
    // Held by pointer, so it can be destroyed further down while still on the renderer's list.
    auto b = std::make_unique<NamedResource>("b", reinits);
    r.AddResource(&a);
    r.AddResource(b.get());
    r.AddResource(&c);
    // Null is accepted and adds nothing: the rebuild below lists just a, b and c.
    r.AddResource(nullptr);
    const shared_ptr<Texture2D> texture = r.CreateTexture(4, 4, SPF_R8G8B8A8, 0, TextureParameters());
    const shared_ptr<RenderSurface> surface = r.CreateRenderSurface(2, 2, SPF_R8G8B8A8);
    // Using the surface once gives it a framebuffer, so the id of 0 checked after the context has
    // gone means that one was dropped.
    surface->Enable(r, TVec2<int32_t>(2, 2));
    surface->Disable(r);
    ShaderProgram program(true);
    // Being on the renderer's list is what lets it reset the program's name when the context goes.
    program.LinkTo(r.GetProgramList());
    const shared_ptr<IRendererContext> context = r.GetRenderContext();
    ASSERT_EQ(context.get(), gl.context.get());
    const int held = context->GetRefCount();

    // The installed context again: nothing happens.
    r.SetRenderContext(context);
    EXPECT_TRUE(reinits.empty());
    EXPECT_EQ(context->GetRefCount(), held);

    // None: the context is released, nothing is rebuilt.
    r.SetRenderContext(nullptr);
    EXPECT_EQ(r.GetRenderContext().get(), nullptr);
    // One less: the renderer held a single reference of its own. The local pointer keeps the
    // context alive for the reinstall.
    EXPECT_EQ(context->GetRefCount(), held - 1);
    EXPECT_TRUE(reinits.empty());
    EXPECT_EQ(dynamic_cast<GlTexture2D&>(*texture).GetName(), 0u);  // listed GL objects are lost
    EXPECT_EQ(program.GetName(), -1);
    EXPECT_TRUE(r.BeginFrame(TBox2D<int32_t>()));
    r.EndFrame(false);
    EXPECT_EQ(r.GetFrame(), 0);

    EXPECT_EQ(static_cast<GlRenderSurface&>(*surface).GetFrameBufferId(), 0u);

    // The old context again: registered resources in list order, then the
    // index buffers, then the surfaces' textures, then the vertex buffers,
    // each buffer from its copy into a new buffer.
    EXPECT_EQ(dynamic_cast<GLBufferObject&>(*vertices).GetName(), -1);
    GLRecorder calls;
    r.SetRenderContext(context);
    EXPECT_EQ(reinits, (Strings{"a", "b", "c"}));
    EXPECT_EQ(context->GetRefCount(), held);
    Strings order;
    // Picks out the calls that mark the stages of the rebuild. The texture upload is kept by name
    // only, since its arguments are not under test.
    for (const GLRecorder::Call& call : calls.Calls())
        if (std::string(call.name) == "glFlush" || std::string(call.name) == "glBufferData" ||
            std::string(call.name) == "glTexImage2D")
            order.push_back(call.name == std::string("glTexImage2D") ? "glTexImage2D" : call.Text());
    // Lock gives the address of each buffer's copy. The same address must stand in the
    // glBufferData text, which proves that the upload read straight from the copy.
    const void* indexCopy = indices->Lock(0, 0, 1);
    const void* vertexCopy = vertices->Lock(0, 0, 1);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], "glFlush()");
    // 34963 is GL_ELEMENT_ARRAY_BUFFER with 35044, GL_STATIC_DRAW; the vertex buffer, created with
    // 1 instead of 0, uses 34962, GL_ARRAY_BUFFER, with 35048, GL_DYNAMIC_DRAW.
    EXPECT_EQ(order[1], "glBufferData(34963, 8, " + std::to_string(uintptr_t(indexCopy)) + ", 35044)");
    EXPECT_EQ(order[2], "glTexImage2D");  // the surface's texture, the only texture rebuilt here
    EXPECT_EQ(order[3], "glBufferData(34962, 16, " + std::to_string(uintptr_t(vertexCopy)) + ", 35048)");
    // The next Enable builds a new framebuffer.
    calls.Reset();
    surface->Enable(r, TVec2<int32_t>(2, 2));
    surface->Disable(r);
    EXPECT_EQ(calls.Count("glGenFramebuffers"), 1u);
    EXPECT_NE(static_cast<GlRenderSurface&>(*surface).GetFrameBufferId(), 0u);
    EXPECT_EQ(std::memcmp(vertexCopy, bytes, 16), 0);
    EXPECT_NE(dynamic_cast<GLBufferObject&>(*vertices).GetName(), -1);
    EXPECT_EQ(dynamic_cast<GlTexture2D&>(*texture).GetName(), 0u);  // rebuilt by their owners, not here
    EXPECT_EQ(program.GetName(), -1);

    // A destroyed resource leaves its list; adding again moves to the tail.
    b.reset();
    // The list goes from a, b, c to a, c when b dies, and to c, a when a is added again; a is not
    // listed twice.
    r.AddResource(&a);
    reinits.clear();
    // Null has to come first, because setting the installed context again would rebuild nothing.
    r.SetRenderContext(nullptr);
    r.SetRenderContext(context);
    EXPECT_EQ(reinits, (Strings{"c", "a"}));
}

TEST(GLRenderer, ResourcesMayOutliveTheRenderer) {
    Strings reinits;
    NamedResource first("first", reinits), second("second", reinits);
    {
        // The list head lives in this renderer and dies at the end of the block, while both
        // resources stay linked.
        GLRenderer r(nullptr, nullptr, 0);
        r.AddResource(&first);
        r.AddResource(&second);
    }
    // Still linked to each other, no longer to the dead head; both unlink safely.
    HeadlessGL gl;
    // Joining the new list must take second out of the old one without dragging first along, so
    // only "second" is rebuilt. This renderer too is destroyed before the resources, which were
    // declared earlier.
    gl.renderer->AddResource(&second);
    gl.renderer->SetRenderContext(nullptr);
    gl.renderer->SetRenderContext(gl.context);
    EXPECT_EQ(reinits, Strings{"second"});
}

TEST(GLRenderer, ScratchBufferTakesTheFactorySize) {
    LogCapture log;
    GLRenderer sized(nullptr, nullptr, 358400);
    EXPECT_EQ(sized.GetScratchBuffer().size(), 358400u);
    EXPECT_EQ(log.Size(), 0u);

    // A negative size is replaced by 0 before it is used as a length; -5 read as unsigned would
    // ask for an enormous buffer.
    GLRenderer negative(nullptr, nullptr, -5);
    EXPECT_TRUE(negative.GetScratchBuffer().empty());
    EXPECT_EQ(log.Lines(), Strings{"W: GLRenderer: negative scratch buffer size -5, using 0"});
}

}  // namespace
}  // namespace mirel::tm
