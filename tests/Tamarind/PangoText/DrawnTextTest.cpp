// Texts on screen, drawn with the GL renderer on the headless context: labels
// and rich texts keep the ink below the baseline, in boxes as tight as skins
// give them (a box as high as 1.35 times the nominal size is shorter than the
// line, the font being loaded at 1.4 times that size); and the glyph textures
// stay out of materials that lack a texture of their own.

#include "Graphics/Appearance.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/Geo.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/NativeConverter.h"
#include "Graphics/RichText.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Group.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/RichTextKit.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using tm::shared_ptr;
using tm::TextFlags;

constexpr int32_t kWidth = 400, kHeight = 260;

class DrawnTextTest : public ::testing::Test {
protected:
    DrawnTextTest() {
        camera.m_Type = tm::Camera::kOrtho;  // pixels, y down
        camera.m_Left = 0.0f, camera.m_Right = float(kWidth), camera.m_Top = 0.0f, camera.m_Bottom = float(kHeight);
        camera.m_Near = -1.0f, camera.m_Far = 1.0f;
        camera.UpdateProjection();
    }

    // Clears to black and draws the element alone.
    void DrawAlone(tm::BaseSGElement& element) {
        tm::ClearParams clear;
        clear.Flags = tm::ClearParams::kColor;
        clear.Color = tm::Color(0xFF000000u);
        kit.skin.renderer->Clear(clear);
        tm::DrawerVisitor(kit.skin.renderer.get()).Draw(&element, kWidth, kHeight, &camera, nullptr, nullptr, 1.0f);
    }
    // The lowest screen row (y down) with ink after drawing the element alone; -1: none.
    int32_t LowestInk(tm::BaseSGElement& element) {
        DrawAlone(element);
        const std::vector<Rgba> pixels = ReadPixels(0, 0, kWidth, kHeight);  // rows bottom up
        for (int32_t row = 0; row < kHeight; ++row)
            for (int32_t x = 0; x < kWidth; ++x)
                if (pixels[size_t(row * kWidth + x)].r > 32) return kHeight - 1 - row;
        return -1;
    }

    shared_ptr<tm::Label> MakeLabel(const char16_t* text, int32_t size, uint32_t flags, float boxHeight) {
        shared_ptr<tm::Label> label(new tm::Label);
        label->m_Font = kit.fonts.Create(size);
        label->m_Text = tm::CString(text);
        label->m_Flags = flags;
        label->m_Rect = tm::TBox2D<float>({10.0f, 10.0f}, {390.0f, 10.0f + boxHeight});
        label->m_Material =
            new tm::Material(kit.materials->GetMaterialCore(tm::TDesC8("default_text.mat")).core, kit.factory);
        label->m_Material->SetUniform(tm::TDesC8("color"), tm::Color(0xFFFFFFFFu));
        return label;
    }

    shared_ptr<tm::RichText> MakeRichText(const char16_t* text, int32_t size, float boxHeight, int32_t clip) {
        shared_ptr<tm::RichText> rich(new tm::RichText);
        rich->m_Font = kit.fonts.Create(size);
        rich->m_Color = tm::Color(0xFFFFFFFFu);
        rich->m_Text = tm::CString(text);
        rich->m_Rect = tm::TBox2D<float>({10.0f, 10.0f}, {390.0f, 10.0f + boxHeight});
        rich->m_Clip = clip;
        RichTextServices services(kit.provider.get());
        tm::NodeInitializer initializer(&services);
        rich->Accept(initializer);
        return rich;
    }

    // How far the ink of "gjpqy" reaches below the baseline, found as the
    // lowest ink of "xxxxx" (which sits on it) drawn the same way.
    template <class Make>
    int32_t DepthBelowBaseline(Make make) {
        const int32_t baseline = LowestInk(*make(u"xxxxx"));
        const int32_t lowest = LowestInk(*make(u"gjpqy"));
        EXPECT_GT(baseline, 0);
        return lowest - baseline;
    }

    RichTextKit kit{kWidth, kHeight};
    tm::Camera camera;
};

// 80% of the descent: 'g', 'j', 'p', 'q' and 'y' reach about 88% of it in DejaVu Sans.
int32_t Needed(RichTextKit& kit, int32_t size) { return int32_t(0.8f * kit.fonts.Create(size)->GetDescent()); }

TEST_F(DrawnTextTest, LabelsKeepTheirDescendersInTightBoxes) {
    struct Row {
        uint32_t flags;
        float boxFactor;  // box height / nominal size
    } rows[] = {{0, 1.35f}, {TextFlags::VCenter, 1.35f}, {TextFlags::Bottom, 1.35f},
                {TextFlags::SingleLine, 1.35f}, {0, 3.0f}};
    for (int32_t size : {20, 52})
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "size " << size << " flags " << row.flags << " box " << row.boxFactor);
            const int32_t depth = DepthBelowBaseline(
                [&](const char16_t* text) { return MakeLabel(text, size, row.flags, float(size) * row.boxFactor); });
            EXPECT_GE(depth, Needed(kit, size));
        }
}

TEST_F(DrawnTextTest, TheLastLineOfAMultiLineLabelKeepsItsDescenders) {
    const int32_t depth = DepthBelowBaseline([&](const char16_t* text) {
        const std::u16string lines = std::u16string(u"first\n") + text;
        return MakeLabel(lines.c_str(), 20, 0, 90.0f);
    });
    EXPECT_GE(depth, Needed(kit, 20));
}

// A secure field shrinks its line box to the Latin ink; the character shown
// in clear keeps its descender.
TEST_F(DrawnTextTest, ASecureFieldShowsTheDescenderOfItsClearCharacter) {
    for (int32_t size : {19, 52}) {  // 19: rounding the line box inwards cut a pixel
        SCOPED_TRACE(size);
        const int32_t depth = DepthBelowBaseline([&](const char16_t* text) {
            shared_ptr<tm::Label> label = MakeLabel(text, size, TextFlags::Secure, float(size) * 1.35f);
            label->m_Text = tm::CString(std::u16string(1, text[0]).c_str());  // one character, shown in clear
            label->m_ShowLastCharacter = 1;
            return label;
        });
        EXPECT_GE(depth, Needed(kit, size));
    }
}

// A rich text's bottom edge cuts the lines that do not fit; the one whose
// baseline lies inside keeps its descenders, with and without Clip.
TEST_F(DrawnTextTest, RichTextKeepsTheDescendersOfALineWhoseBaselineFits) {
    for (int32_t size : {20, 52})
        for (int32_t clip : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " clip " << clip);
            const int32_t depth = DepthBelowBaseline(
                [&](const char16_t* text) { return MakeRichText(text, size, float(size) * 1.35f, clip); });
            EXPECT_GE(depth, Needed(kit, size));
        }
}

// A thin programme tile's title box, narrower than its margins, is turned
// inside out: a clipped text there draws nothing (the layout took the negative
// width for none and ran the whole title across the neighbours); unclipped it
// still draws, and with room again the clipped one does too.
TEST_F(DrawnTextTest, AClippedRichTextInABoxTurnedInsideOutDrawsNothing) {
    const shared_ptr<tm::RichText> clipped = MakeRichText(u"Draw With Me", 26, 40.0f, 1);
    clipped->m_Rect = tm::TBox2D<float>({40.0f, 10.0f}, {30.0f, 50.0f});
    EXPECT_EQ(LowestInk(*clipped), -1);
    const shared_ptr<tm::RichText> open = MakeRichText(u"Draw With Me", 26, 40.0f, 0);
    open->m_Rect = tm::TBox2D<float>({40.0f, 10.0f}, {30.0f, 50.0f});
    EXPECT_GT(LowestInk(*open), 0);
    const shared_ptr<tm::RichText> roomy = MakeRichText(u"Draw With Me", 26, 40.0f, 1);
    roomy->m_Rect = tm::TBox2D<float>({40.0f, 10.0f}, {390.0f, 50.0f});
    EXPECT_GT(LowestInk(*roomy), 0);
}

// A quad whose material samples a texture it does not have (a video surface
// before its first frame) is left out instead of showing the texture bound
// last, here a label's glyphs; the warning comes once.
TEST_F(DrawnTextTest, AMaterialWithoutItsTextureDrawsNoOtherTexture) {
    shared_ptr<tm::Group> scene = tm::Group::Create();
    scene->AddChild(MakeLabel(u"Daybreak News", 52, 0, 80.0f));
    shared_ptr<tm::Appearance> surface(new tm::Appearance);
    shared_ptr<tm::Billboard> quad(new tm::Billboard);
    quad->m_Box = tm::TBox3D<float>({0.0f, 130.0f, 0.0f}, {float(kWidth), float(kHeight), 0.0f});
    surface->m_Geo = quad;
    surface->m_Material =
        new tm::Material(kit.materials->GetMaterialCore(tm::TDesC8("default_texture.mat")).core, kit.factory);
    scene->AddChild(surface);

    LogCapture log;
    DrawAlone(*scene);
    EXPECT_GT(LowestInk(*scene), 0);  // the label is drawn
    EXPECT_TRUE(RegionIs(0, 0, kWidth, kHeight - 130, Rgba{0, 0, 0, 255}));  // nothing in the quad's area
    EXPECT_EQ(log.Count("W: GLMaterialMicroCore::SendToRender: empty texture!"), 1u) << log.Text();
}

}  // namespace
}  // namespace mirel
