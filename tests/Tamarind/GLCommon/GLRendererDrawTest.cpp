/*
 * Checks how the renderer places and draws billboards, meshes and text labels. A recording
 * material core takes the place of a shader and notes the world matrix and box at the moment the
 * material is sent, and the tests compare these with matrices built by hand. Label tests add a
 * font and layout with scripted metrics, whose solid coverage is rasterised into the renderer's
 * scratch buffer and uploaded as a texture. The recorded lists keep growing, so tests that loop
 * over rows clear them before each draw.
 */
#include "GLCommon/GLRenderer.h"
#include "GLCommon/GlLabelRenderContext.h"
#include "Graphics/Font.h"
#include "Graphics/Geo.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using Strings = std::vector<std::string>;

// Records the world matrix and the geometry box each draw sends.
class RecordingCore : public MaterialCore {
public:
    // The length is given by hand and must match the 13 characters of the literal.
    TDesC8 GetClassName() const override { return TDesC8("RecordingCore", 13); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator&) override {}
    // The matrix has to be copied at this point, because DrawGeo puts the caller's world matrix
    // back before it returns.
    bool SendToRender(Renderer& renderer, Material&) override {
        TMatrix4<float> world;
        renderer.GetMatrix(Renderer::kWorld, world);
        worlds.push_back(world);
        boxes.push_back(static_cast<GLRenderer&>(renderer).GetDrawBox());
        return true;
    }
    bool IsTransparent() override { return false; }
    void Reload(Renderer&) override {}

    std::vector<TMatrix4<float>> worlds;
    std::vector<TBox3D<float>> boxes;
};

// The world matrix that maps the unit quad onto (x0, y0)-(x1, y1).
TMatrix4<float> Placed(float x0, float y0, float x1, float y1) {
    // Elements 0 and 5 scale, 12 and 13 move. The quad's corner (0, 0) lands on (x0, y0) and (1,
    // 1) on (x1, y1), so Placed(3, 3, 13, 13) holds 10, 10, 3 and 3.
    TMatrix4<float> m = TMatrix4<float>::Identity();
    m.m[0] = x1 - x0;
    m.m[5] = y1 - y0;
    m.m[12] = x0;
    m.m[13] = y0;
    return m;
}

// A vector can be compared with == and is printed element by element when a test fails.
std::vector<float> Floats(const TMatrix4<float>& m) { return std::vector<float>(m.m, m.m + 16); }

class GLRendererDrawTest : public ::testing::Test {
protected:
    GLRendererDrawTest() : core(new RecordingCore()), material(new Material()) { material->m_Core = core; }

    shared_ptr<Billboard> NewBillboard(TBox3D<float> box, int32_t align) {
        shared_ptr<Billboard> billboard(new Billboard());
        billboard->m_Box = box;
        billboard->m_ImageAlign = align;
        return billboard;
    }
    // Appends to the material's uniforms, and the billboard's alignment takes the image size from
    // this texture. Clear the uniforms before calling it again.
    void WithTexture(int32_t width, int32_t height) {
        material->m_Uniforms.push_back({CStringA(TDesC8("Texture")), 0,
                                        r.CreateTexture(width, height, SPF_R8G8B8A8, 0, TextureParameters())});
    }

    HeadlessGL gl;
    GLRenderer& r = *gl.renderer;
    shared_ptr<RecordingCore> core;
    shared_ptr<Material> material;
};

TEST_F(GLRendererDrawTest, ABillboardDrawsTheUnitQuadPlacedByItsAlignment) {
    // Alignment 5 centres: (15 - 10) / 2 = 2.5, rounded to 3. Alignment 9 goes to the far corner:
    // 15 - 10 = 5. For the 20 x 10 image in a 40 x 40 box, alignment 10 scales by 2 to 40 x 20 and
    // starts at y = 10, and alignment 11 scales by 4 to 80 x 40 and starts at x = -20.
    struct Row {
        TBox3D<float> box;
        int32_t align;
        int32_t tw, th;
        TMatrix4<float> world;
    } rows[] = {
        {{{0, 0, 0}, {15, 15, 0}}, 5, 10, 10, Placed(3, 3, 13, 13)},  // 2.5 rounds to 3
        {{{0, 0, 0}, {15, 15, 0}}, 0, 10, 10, Placed(0, 0, 15, 15)},  // fill
        {{{0, 0, 0}, {15, 15, 0}}, 9, 10, 10, Placed(5, 5, 15, 15)},
        {{{0, 0, 0}, {15, 15, 0}}, 12, 10, 10, Placed(0, 0, 15, 15)},
        {{{0, 0, 0}, {40, 40, 0}}, 10, 20, 10, Placed(0, 10, 40, 30)},   // aspect_in: the height changes
        {{{0, 0, 0}, {40, 40, 0}}, 11, 20, 10, Placed(-20, 0, 60, 40)},  // aspect_out: the width changes
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.align);
        material->m_Uniforms.clear();
        WithTexture(row.tw, row.th);
        core->worlds.clear();
        GLRecorder calls;
        r.DrawGeo(NewBillboard(row.box, row.align), *material);
        ASSERT_EQ(core->worlds.size(), 1u);
        EXPECT_EQ(Floats(core->worlds[0]), Floats(row.world));
        // Two triangles: mode 4 is GL_TRIANGLES, with six indices of type 5123, GL_UNSIGNED_SHORT,
        // from offset 0.
        EXPECT_EQ(calls.Texts("glDrawElements"), Strings{"glDrawElements(4, 6, 5123, 0)"});
    }
    TMatrix4<float> world;
    r.GetMatrix(Renderer::kWorld, world);
    EXPECT_EQ(Floats(world), Floats(TMatrix4<float>::Identity()));  // restored
}

TEST_F(GLRendererDrawTest, TheBillboardScalesTheCurrentWorldMatrix) {
    TMatrix4<float> world = TMatrix4<float>::Identity();
    world.m[0] = 2.0f;   // x doubled
    world.m[12] = 7.0f;  // moved by 7
    r.SetMatrix(Renderer::kWorld, world);
    r.DrawGeo(NewBillboard({{1, 2, 0}, {5, 8, 0}}, 0), *material);
    ASSERT_EQ(core->worlds.size(), 1u);
    // The billboard's placement is applied first and the current world matrix after it, so the
    // offset 1 is doubled before 7 is added. The y values pass through unchanged.
    TMatrix4<float> expected = Placed(1, 2, 5, 8);
    expected.m[0] = 8.0f;   // 4 x 2
    expected.m[12] = 9.0f;  // 1 x 2 + 7
    EXPECT_EQ(Floats(core->worlds[0]), Floats(expected));
}

TEST_F(GLRendererDrawTest, AnEmptyBillboardDrawsNothing) {
    GLRecorder calls;
    // A box without width, then one without height. Either must return before the material is
    // sent, not just before the draw call.
    r.DrawGeo(NewBillboard({{4, 0, 0}, {4, 10, 0}}, 0), *material);
    r.DrawGeo(NewBillboard({{0, 3, 0}, {10, 3, 0}}, 0), *material);
    EXPECT_TRUE(core->worlds.empty());
    EXPECT_EQ(calls.Count(), 0u);
}

TEST_F(GLRendererDrawTest, TheBoxHandlerIsMadeOnceAndGetsTheBillboardsBox) {
    int made = 0;
    std::vector<TBox3D<float>> seen;
    // The factory is handed the material and returns the handler that receives the boxes. Both
    // lambdas refer to locals of this test, so drawing with this material is valid only inside it.
    core->m_BoxHandlerFactory = MakeStaticFunction<MaterialCore::BoxHandler, shared_ptr<Material>>([&](shared_ptr<Material> m) {
        ++made;
        EXPECT_EQ(m.get(), material.get());
        return MakeStaticFunction<void, TBox3D<float>>([&](TBox3D<float> box) { seen.push_back(box); });
    });
    WithTexture(10, 10);
    const TBox3D<float> box({0, 0, 0}, {15, 15, 0});
    r.DrawGeo(NewBillboard(box, 5), *material);
    r.DrawGeo(NewBillboard(box, 5), *material);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(seen, (std::vector<TBox3D<float>>{box, box}));  // the box, not the placement
}

TEST_F(GLRendererDrawTest, MeshesDrawTheirRangeAndPointsWrapAround) {
    shared_ptr<Mesh> mesh(new Mesh());
    mesh->m_Box = TBox3D<float>({-1, -2, -3}, {1, 2, 3});
    mesh->m_VertexDeclaration = r.CreateVertexDeclaration({{0, 0, VET_FLOAT3, VEU_POSITION, 0}});
    shared_ptr<VertexStream> stream(new VertexStream());
    // 12 bytes is the size of one vertex of three floats, so the 1200 byte buffer holds 1200 / 12
    // = 100 vertices. The wrapped range below depends on that count.
    stream->m_SoV = 12;
    stream->m_Buffer = r.CreateVertexBuffer(1200, 0);  // 100 points
    mesh->m_Streams.push_back(stream);
    // The last index is exclusive, so 10 to 30 draws 20 vertices. When first lies past last the
    // range wraps: 90 to 10 draws 100 - 90 = 10 vertices up to the end, then 10 from the start. A
    // draw count of -1 takes the whole range, while 3 cuts the 7 vertices from 2 to 9 down to 3.
    struct Row {
        int32_t primitive, first, last, drawCount;
        Strings draws;
    } rows[] = {
        {1, 90, 10, -1, {"glDrawArrays(0, 90, 10)", "glDrawArrays(0, 0, 10)"}},
        {1, 10, 30, -1, {"glDrawArrays(0, 10, 20)"}},
        {5, 0, 4, -1, {"glDrawArrays(5, 0, 4)"}},
        {6, 2, 9, 3, {"glDrawArrays(6, 2, 3)"}},
        {2, 0, 4, -1, {"glDrawArrays(1, 0, 4)"}},
        {3, 0, 4, -1, {"glDrawArrays(3, 0, 4)"}},
        {7, 0, 6, -1, {"glDrawArrays(4, 0, 6)"}},
        {4, 5, 5, -1, {}},  // an empty range draws nothing, but the material is sent
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.primitive);
        mesh->m_PrimitiveType = row.primitive;
        stream->m_First = row.first;
        stream->m_Last = row.last;
        mesh->m_DrawCount = row.drawCount;
        core->boxes.clear();
        GLRecorder calls;
        r.DrawGeo(mesh, *material);
        Strings draws = calls.Texts("glDrawArrays");
        EXPECT_EQ(draws, row.draws);
        // Exactly one box per mesh: the material is sent once even when a wrapped range needs two
        // draw calls.
        EXPECT_EQ(core->boxes, std::vector<TBox3D<float>>{mesh->m_Box});
    }
}

TEST_F(GLRendererDrawTest, TheUnitQuadGoesWithTheContext) {
    ASSERT_TRUE(r.GetUnitQuad());
    const shared_ptr<IRendererContext> context = r.GetRenderContext();
    // The quad lives in GL buffers, so it is dropped along with the context and made anew when one
    // is set again.
    r.SetRenderContext(nullptr);
    EXPECT_FALSE(r.GetUnitQuad());
    r.SetRenderContext(context);
    EXPECT_TRUE(r.GetUnitQuad());
}

// A layout with scripted metrics that draws full coverage everywhere it is
// asked to, so cleared columns show.
class ScriptedLayout : public ITextLayout {
public:
    void SetText(const CString&) override {}
    void SetText(const CStringA&) override {}
    void SetSize(int32_t width, int32_t height) override { sizes.push_back({width, height}); }
    void SetFlags(uint32_t) override {}
    void SetRightToLeft(bool) override {}
    // Derived from the bounds, so the two cannot disagree when a test changes them.
    TVec2<int32_t> GetSize() override { return {bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y}; }
    TextRect GetBounds() override { return bounds; }
    void DrawText(const PixelView& view, const TextRect&) override {
        // Records the width as asked for, before the loop below limits it to the pitch.
        viewWidths.push_back(view.Width);
        // The pitch limit keeps a view that is wider than its row from writing into the next row,
        // or past the end of the buffer on the last one.
        for (int32_t y = 0; y < view.Height; ++y)
            for (int32_t x = 0; x < std::min(view.Width, view.Pitch); ++x) view.Pixels[y * view.Pitch + x] = 255;
        ++draws;
    }
    void GetClusterRect(int32_t, TextRect&) override {}
    void GetCharRect(int32_t index, TextRect& rect) override {
        charIndex = index;
        rect = charRect;
    }
    int32_t HitTest(TVec2<float>) override { return 0; }
    int32_t GetTopMargin() override { return 0; }
    int32_t GetBottomMargin() override { return 0; }

    TextRect bounds;
    TextRect charRect;
    // Starts at a value that no test expects, so a GetCharRect that was not called cannot pass for
    // a real index.
    int32_t charIndex = -2;
    int draws = 0;
    std::vector<int32_t> viewWidths;
    std::vector<TVec2<int32_t>> sizes;
};

class ScriptedFont : public Font {
public:
    ScriptedFont() : Font(CStringA("scripted"), 20, 0) {}
    // The metrics are copied into the layout here, so a test has to set them before the draw that
    // creates it. Changing the font afterwards does not reach a layout already made.
    shared_ptr<ITextLayout> CreateLayout() override {
        shared_ptr<ScriptedLayout> made(new ScriptedLayout());
        made->bounds = bounds;
        made->charRect = charRect;
        last = made;
        return made;
    }
    void SetLetterSpacing(int32_t) override {}
    void SetOffset(TVec2<float> offset) override { m_Offset = offset; }
    float GetDescent() override { return 0; }
    float GetAscent() override { return 0; }
    int32_t DrawText(const PixelView&, const CString&, const TextRect&, int32_t, int32_t) override { return 0; }
    // The measured width is separate from the bounds, so a test that wants wider text sets both.
    TVec2<int32_t> MeasureText(const CString&) override { return {measured, bounds.max.y - bounds.min.y}; }
    CString GetTextBySize(const CString& text, int32_t, int32_t) override { return text; }

    int32_t measured = 13;
    TextRect bounds{{0, 0}, {13, 20}};
    TextRect charRect;
    // Keeps the newest layout alive for inspection, even if the label's own context has let go of
    // it.
    shared_ptr<ScriptedLayout> last;
};

class GLRendererLabelTest : public GLRendererDrawTest {
protected:
    // The label is 50 x 20, and the default text of 13 x 20 fits inside it. Tests of overflow
    // widen the text, not the label.
    GLRendererLabelTest() : font(new ScriptedFont()) {
        label.m_Text = CString(u"Some text");
        label.m_Font = font;
        label.m_Material = material;
        label.m_Rect = TBox2D<float>({0, 0}, {50, 20});
    }
    // Valid only after a DrawLabel, because the tests do not give the label a render context
    // themselves.
    GlLabelRenderContext& Context() { return static_cast<GlLabelRenderContext&>(*label.m_RenderContext); }
    // The image last uploaded (A8 textures cannot be read back): the front of
    // the scratch buffer.
    std::vector<uint8_t> Pixels() {
        // One byte per pixel and rows without padding, so the image takes width x height bytes.
        // Read it before anything else is uploaded, since the scratch buffer belongs to the
        // renderer and not to this label.
        const Texture2D& texture = *Context().m_Texture;
        const std::vector<uint8_t>& scratch = r.GetScratchBuffer();
        return std::vector<uint8_t>(scratch.begin(), scratch.begin() + ptrdiff_t(texture.m_Width * texture.m_Height));
    }

    shared_ptr<ScriptedFont> font;
    LabelParams label;
};

TEST_F(GLRendererLabelTest, TheTextTextureIsA8OfAWidthRoundedToFourAndMadeOnce) {
    r.DrawLabel(label);
    const shared_ptr<Texture2D> texture = Context().m_Texture;
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->m_Width, 16u);  // 13 pixels of text
    EXPECT_EQ(texture->m_Height, 20u);
    EXPECT_EQ(texture->GetFormat(), SPF_A8);
    // Drawing the label has stored its text texture in the material under this name.
    EXPECT_EQ(material->GetUniformValue(TDesC8("sampler")).GetType(), TypeOf<shared_ptr<Texture>>());
    ASSERT_EQ(core->worlds.size(), 1u);
    // The quad is as wide as the texture, 16, not as the text, 13. This keeps one texel to one
    // pixel.
    EXPECT_EQ(Floats(core->worlds[0]), Floats(Placed(0, 0, 16, 20)));  // left_top at its own size

    GLRecorder calls;
    r.DrawLabel(label);  // nothing changed: drawn from the texture
    EXPECT_EQ(Context().m_Texture, texture);
    EXPECT_EQ(font->last->draws, 1);
    // Counts both ways of uploading, so refilling the old texture would fail as well as making a
    // new one.
    EXPECT_EQ(calls.Texts("glTexImage2D").size() + calls.Texts("glTexSubImage2D").size(), 0u);
}

TEST_F(GLRendererLabelTest, AnAnimatedTextWaitsThenScrollsAndStartsAgain) {
    // 60 pixels of text in a label of 50, so there is something to scroll.
    font->measured = 60;
    font->bounds = TextRect({0, 0}, {60, 20});
    label.m_AnimateText = 1;
    std::vector<int32_t> offsets;
    // Frames 0 to 49 wait, frames 50 to 109 run from 0 down to -59, and frame 110 would reach -60,
    // the full text width, so it starts over. The two extra frames show the new wait.
    for (int frame = 0; frame < 50 + 61 + 2; ++frame) {
        r.DrawLabel(label);
        offsets.push_back(label.m_TextOffset);
        // The waiting offset of 1 does not widen the drawing past the 60-byte rows.
        if (frame == 0) {
            EXPECT_EQ(font->last->viewWidths, std::vector<int32_t>{60});
        }
    }
    EXPECT_EQ(offsets[49], 1);  // 50 frames without moving
    EXPECT_EQ(offsets[50], 0);
    EXPECT_EQ(offsets[51], -1);
    EXPECT_EQ(offsets[109], -59);
    EXPECT_EQ(offsets[110], 0);  // left the label: back at the start and paused
    // Frame 110 sets the pause back to 50, and frames 111 and 112 take one each.
    EXPECT_EQ(label.m_ScrollPause, 48);
    EXPECT_EQ(offsets[112], 0);
    // The layout is made again each frame, sized to the scrolled width.
    EXPECT_EQ(font->last->sizes.back(), TVec2<int32_t>(50, 20));

    // Switching the animation off has to clear a leftover offset and refill the pause, so that a
    // later animation starts with a full wait.
    label.m_AnimateText = 0;
    label.m_TextOffset = -7;
    r.DrawLabel(label);
    EXPECT_EQ(label.m_TextOffset, 0);
    EXPECT_EQ(label.m_ScrollPause, 50);
}

TEST_F(GLRendererLabelTest, ShowTailClearsTheOverflowAndRightAligns) {
    font->measured = 80;  // 30 pixels too many
    font->bounds = TextRect({0, 0}, {80, 4});
    label.m_Flags = TextFlags::ShowTail;
    r.DrawLabel(label);
    EXPECT_TRUE(font->last->sizes.empty());  // the label's own size is kept
    const std::vector<uint8_t> pixels = Pixels();
    // 80 is already a multiple of four, so the texture is exactly as wide as the text. The layout
    // fills every column with 255, so the zeros in the first 80 - 50 = 30 can only come from
    // clearing the part that would stick out on the left.
    ASSERT_EQ(pixels.size(), 80u * 4u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_EQ(pixels[size_t(y * 80 + x)], x < 30 ? 0 : 255) << x << ", " << y;
    ASSERT_EQ(core->worlds.size(), 1u);
    EXPECT_EQ(Floats(core->worlds[0]), Floats(Placed(-30, 0, 50, 4)));  // right_top: the end meets the right edge
}

TEST_F(GLRendererLabelTest, ATextureLostWithTheContextIsRasterisedAgain) {
    r.DrawLabel(label);
    // Holding the old texture keeps its address in use, so the new one cannot get the same address
    // and make the comparison below fail by chance.
    const shared_ptr<Texture2D> first = Context().m_Texture;
    const shared_ptr<IRendererContext> context = r.GetRenderContext();
    r.SetRenderContext(nullptr);
    r.SetRenderContext(context);
    r.DrawLabel(label);
    ASSERT_TRUE(Context().m_Texture);
    EXPECT_NE(Context().m_Texture, first);
    // Two draws on one layout: the text layout outlives the context, and only its pixels are made
    // again.
    EXPECT_EQ(font->last->draws, 2);
    EXPECT_EQ(Pixels()[0], 255);
}

TEST_F(GLRendererLabelTest, PlacementFlagsAndTheCursor) {
    // The cursor has a core of its own, so its matrices are kept apart from those of the text.
    shared_ptr<RecordingCore> cursorCore(new RecordingCore());
    shared_ptr<Material> cursor(new Material());
    cursor->m_Core = cursorCore;
    label.m_CursorMaterial = cursor;
    label.m_CursorShown = 1;
    label.m_CursorPosition = 3;
    label.m_Rect = TBox2D<float>({100, 200}, {150, 260});
    font->bounds = TextRect({0, 5}, {13, 25});
    font->charRect = TextRect({6, 2}, {10, 30});  // 28 high: the cursor is 2 wide, 25.2 high
    // With the text 13 wide and 20 high, starting 5 down: Right gives 150 - 13 = 137, and HCenter
    // gives 100 + (50 - 16) / 2 = 117, counted with the texture's width. Bottom gives 260 - 20 + 5
    // = 245, and VCenter gives 200 + (60 - 20) / 2 = 220, without the 5. Setting both flags of one
    // axis gives the same place as setting neither.
    struct Row {
        uint32_t flags;
        float x, y;
    } rows[] = {
        {0, 100, 205},
        {TextFlags::Right, 137, 205},
        {TextFlags::HCenter, 117, 205},
        {TextFlags::HCenter | TextFlags::Right, 100, 205},  // the mask reads neither
        {TextFlags::Bottom, 100, 245},
        {TextFlags::VCenter, 100, 220},
        {TextFlags::VCenter | TextFlags::Bottom, 100, 205},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        label.m_Flags = row.flags;
        core->worlds.clear();
        cursorCore->worlds.clear();
        r.DrawLabel(label);
        ASSERT_EQ(core->worlds.size(), 1u);
        EXPECT_EQ(Floats(core->worlds[0]), Floats(Placed(row.x, row.y, row.x + 16, row.y + 20)));
        ASSERT_EQ(cursorCore->worlds.size(), 1u);
        // The cursor stands at the right edge of the character before it, x + 10, and starts at
        // that character's top, y + 2. It moves with the text for every combination of flags.
        EXPECT_EQ(Floats(cursorCore->worlds[0]),
                  Floats(Placed(row.x + 10, row.y + 2, row.x + 12, row.y + 2 + 0.9f * 28)));
        // Cursor position 3 asks for character 2, the one just before the cursor.
        EXPECT_EQ(font->last->charIndex, 2);
    }
}

}  // namespace
}  // namespace mirel::tm
