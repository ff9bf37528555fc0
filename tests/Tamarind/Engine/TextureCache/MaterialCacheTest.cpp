/*
 * Checks how material descriptions become cores, how cores become materials, and how a splash
 * image reaches the screen. The material fixture starts with a fresh skin folder and cache; the
 * style mapper fixture builds on it, takes its cores from that cache and passes them to a mapper
 * that answers colours and image names with materials. The splash fixture draws into a small
 * viewport and reads the pixels back. Files have to be in the skin's folder before the call that
 * reads them, and the retry tests depend on this by correcting a file between two calls.
 */
#include "Core/Exception.h"
#include "Engine/TextureCache/DefaultStyleToMaterialMapper.h"
#include "Engine/TextureCache/MaterialCache.h"
#include "Engine/TextureCache/SplashImage.h"
#include "Engine/TextureCache/TextureCache.h"
#include "GLCommon/GLShader.h"
#include "GLCommon/GlTexture2D.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "TestSupport/CacheSkin.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

class MaterialCacheTest : public ::testing::Test {
protected:
    MaterialCacheTest() : cache(new MaterialCache(skin.renderer, skin.files)) {}

    // Declared before cache because members are constructed in declaration order and the cache's
    // constructor takes the skin's renderer and files. The reverse order at destruction releases
    // the cache pointer first.
    CacheSkin skin;
    shared_ptr<MaterialCache> cache;
};

TEST_F(MaterialCacheTest, ADescriptionIsMadeOnceAndSharedAfterwards) {
    const MaterialCoreResult first = cache->GetMaterialCore(TDesC8("default_texture.mat"));
    ASSERT_TRUE(first.core);
    EXPECT_TRUE(first.made);
    EXPECT_EQ(first.core->m_Source, "default_texture.mat");
    const MaterialCoreResult second = cache->GetMaterialCore(TDesC8("default_texture.mat"));
    EXPECT_EQ(second.core, first.core);
    EXPECT_FALSE(second.made);
    const MaterialCoreResult other = cache->GetMaterialCore(TDesC8("default_text.mat"));
    EXPECT_TRUE(other.made);
    EXPECT_NE(other.core, first.core);

    // An empty name gives a null core and leaves no entry behind, so the count below stays at the
    // two descriptions asked for above.
    const MaterialCoreResult empty = cache->GetMaterialCore(TDesC8());
    EXPECT_EQ(empty.core, nullptr);
    EXPECT_FALSE(empty.made);
    EXPECT_EQ(cache->GetCores().size(), 2u);
    // Cores and materials are looked up separately: making the core for this name did not create a
    // material under it.
    EXPECT_EQ(cache->GetMaterial(TDesC8("default_texture.mat")), nullptr);
}

TEST_F(MaterialCacheTest, ACoreTheRendererCouldNotMakeIsTriedAgain) {
    // The description is found and read, but the renderer can make no core from its empty platform
    // element. Unlike a missing file, this is logged and does not throw.
    skin.folder.Write("late.mat", "<Material><Platform Name=\"GLES3\"/></Material>");
    LogCapture log;
    const MaterialCoreResult failed = cache->GetMaterialCore(TDesC8("late.mat"));
    EXPECT_EQ(failed.core, nullptr);
    // The made flag reports that this call tried to make the core, not that it succeeded, so
    // callers must test the core itself.
    EXPECT_TRUE(failed.made);
    EXPECT_TRUE(log.ContainsText("TMCHECKM: platform")) << log.Text();

    // The same name now has usable content. A null core left by the failure must not count as a
    // cached answer, or the file would not be read again.
    skin.folder.Write("late.mat", skin.folder.Read("default_texture.mat"));
    const MaterialCoreResult retried = cache->GetMaterialCore(TDesC8("late.mat"));
    EXPECT_TRUE(retried.core);
    EXPECT_TRUE(retried.made);
}

TEST_F(MaterialCacheTest, AMissingDescriptionThrowsAndIsTriedAgain) {
    try {
        cache->GetMaterialCore(TDesC8("none.mat"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: File not found: none.mat");
    }
    ASSERT_EQ(cache->GetCores().count(CStringA("none.mat")), 1u);
    // The failed lookup leaves an entry with a null core. It is the first entry because this fresh
    // cache has been asked for no other name.
    EXPECT_EQ(cache->GetCores().begin()->second, nullptr);

    skin.folder.Write("none.mat", skin.folder.Read("default_text.mat"));
    EXPECT_TRUE(cache->GetMaterialCore(TDesC8("none.mat")).core);
}

class StyleMapperTest : public MaterialCacheTest {
protected:
    // The base fixture is complete by now, so its skin and cache can be used here. The texture
    // cache gets no write file system.
    StyleMapperTest() : textures(new TextureCache(skin.renderer, skin.files, nullptr)) {
        skin.WritePng("opaque.png", 4, 4, Rgba{10, 20, 30, 255}, false);
        skin.WritePng("alpha.png", 4, 4, Rgba{10, 20, 30, 128}, true);
        textCore = cache->GetMaterialCore(TDesC8("default_text.mat")).core;
        imageCore = cache->GetMaterialCore(TDesC8("default_texture.mat")).core;
        transparentCore = cache->GetMaterialCore(TDesC8("default_texture_transp.mat")).core;
    }
    shared_ptr<StyleToMaterialMapper> Mapper(const shared_ptr<MaterialCore>& text,
                                             const shared_ptr<MaterialCore>& image,
                                             const shared_ptr<MaterialCore>& transparent) {
        return new DefaultStyleToMaterialMapper(text, image, transparent, textures, factory);
    }
    // Gives null when the material has no sampler uniform, when GetPtr fails, and when the texture
    // held is itself null. The image test uses that last answer for a file that does not load.
    static shared_ptr<Texture> Sampler(Material& material) {
        variant* value = material.FindUniformValue(TDesC8("sampler"));
        shared_ptr<Texture>* texture = nullptr;
        return value && value->GetPtr(texture) ? *texture : nullptr;
    }

    DefaultUniformFactory factory;
    shared_ptr<TextureCache> textures;
    shared_ptr<MaterialCore> textCore, imageCore, transparentCore;
};

TEST_F(StyleMapperTest, OneMaterialIsKeptPerColour) {
    const shared_ptr<StyleToMaterialMapper> mapper = Mapper(textCore, imageCore, transparentCore);
    // Colour values hold alpha in the top byte and red in the lowest, so 0xFF0000FF is opaque red
    // and 0x800000FF the same red at half alpha.
    const shared_ptr<Material> red = mapper->GetColorMaterial(Color(0xFF0000FFu));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->m_Core, textCore);
    variant colour = red->GetUniformValue(TDesC8("color"));
    EXPECT_EQ(variant_cast<Color>(colour).value, 0xFF0000FFu);
    EXPECT_EQ(mapper->GetColorMaterial(Color(0xFF0000FFu)), red);

    // Alpha is part of the key: the same red with another alpha must not get the opaque material.
    const shared_ptr<Material> translucent = mapper->GetColorMaterial(Color(0x800000FFu));
    EXPECT_NE(translucent, red);
    colour = translucent->GetUniformValue(TDesC8("color"));
    EXPECT_EQ(variant_cast<Color>(colour).value, 0x800000FFu);
}

TEST_F(StyleMapperTest, ImageMaterialsTakeTheCoreByTheImagesAlphaAndAreNewEachTime) {
    const shared_ptr<StyleToMaterialMapper> mapper = Mapper(textCore, imageCore, transparentCore);
    // GetTexture does not keep what it loads, so the texture is added by hand. The fixture writes
    // no file called cached, which means this name can be answered from the cache alone.
    textures->Add(TDesC8("cached"), textures->GetTexture(TDesC8("alpha.png")), nullptr, 0);
    // Each row gives the core expected for a name and whether a texture is bound. The missing file
    // still gets a material, on the plain image core, with no texture in its sampler.
    struct Row {
        const char* name;
        MaterialCore* core;
        bool texture;
    } rows[] = {
        {"opaque.png", imageCore.get(), true},
        {"alpha.png", transparentCore.get(), true},
        {"cached", transparentCore.get(), true},
        {"missing.png", imageCore.get(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const shared_ptr<Material> material = mapper->GetImageMaterial(TDesC8(row.name));
        ASSERT_TRUE(material);
        EXPECT_EQ(material->m_Core.get(), row.core);
        EXPECT_EQ(bool(Sampler(*material)), row.texture);
        // The first material is still held here, so its address cannot be reused and a different
        // pointer proves a second object.
        EXPECT_NE(mapper->GetImageMaterial(TDesC8(row.name)), material);
    }
    // The material must hold the very texture the cache has, not a second load of the same image.
    EXPECT_EQ(Sampler(*mapper->GetImageMaterial(TDesC8("cached"))), textures->Find(TDesC8("cached")));
}

// The text core is a precondition for the whole mapper: without it image requests fail too,
// although both image cores are present.
TEST_F(StyleMapperTest, WithoutAColourCoreEveryAnswerIsNull) {
    const shared_ptr<StyleToMaterialMapper> mapper = Mapper(nullptr, imageCore, transparentCore);
    EXPECT_EQ(mapper->GetColorMaterial(Color(0xFFFFFFFFu)), nullptr);
    EXPECT_EQ(mapper->GetImageMaterial(TDesC8("opaque.png")), nullptr);
}

// Left open by the design: a missing image core gives no material, logged.
TEST_F(StyleMapperTest, AMissingImageCoreGivesNoMaterial) {
    // Leaves out the transparent core alone, so the translucent image fails while the opaque one
    // still gets its material from the same mapper.
    const shared_ptr<StyleToMaterialMapper> mapper = Mapper(textCore, imageCore, nullptr);
    LogCapture log;
    EXPECT_EQ(mapper->GetImageMaterial(TDesC8("alpha.png")), nullptr);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: DefaultStyleToMaterialMapper: no image core for alpha.png"});
    EXPECT_TRUE(mapper->GetImageMaterial(TDesC8("opaque.png")));
}

class SplashImageTest : public ::testing::Test {
protected:
    // Fills the screen with blue first, so a test can tell pixels that were drawn over from pixels
    // left alone.
    SplashImageTest() {
        ClearParams clear;
        clear.Flags = ClearParams::kColor;
        clear.Color = Color(0xFFFF0000u);  // blue
        skin.renderer->Clear(clear);
    }
    template <class T>
    static int Count(LinkedObject<T>& list) {
        int count = 0;
        list.ForEach([&](T&) { ++count; });
        return count;
    }

    CacheSkin skin{32, 16};
};

TEST_F(SplashImageTest, TheImageCoversTheViewportInOneFrame) {
    // Four quadrants, so a flipped or mirrored image shows: red, green above blue, white.
    const Rgba quadrants[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};
    Pixels pixels{8, 8, 4, Bytes(8 * 8 * 4)};
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // Integer division picks the quadrant: the pixel at x 5, y 2 gives row 0, column 1,
            // which is green. Row 0 is the top of the image.
            const Rgba& c = quadrants[y / 4][x / 4];
            uint8_t* p = pixels.At(x, y);
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    const Bytes png = EncodePng(8, 8, RowsOf(pixels), PngType(PNG_COLOR_TYPE_RGBA));
    skin.folder.Write("Splash.png", std::string(png.begin(), png.end()));

    ShowSplashImage(TDesC8("Splash.png"), *skin.renderer, *skin.files);
    EXPECT_EQ(skin.gl.context->SwapCount(), 1);
    // 4 x 2 pixels per texel; the default bilinear filter blends the pixels
    // next to the seams. Read-back rows count from the bottom.
    EXPECT_TRUE(RegionIs(0, 9, 14, 7, quadrants[0][0]));
    // The seams lie at column 16 and row 8. Texel centres beside them are at columns 14 and 18 and
    // rows 7 and 9, so columns 14 to 17 and rows 7 and 8 are blended and left out of the four
    // regions.
    EXPECT_TRUE(RegionIs(18, 9, 14, 7, quadrants[0][1]));
    EXPECT_TRUE(RegionIs(0, 0, 14, 7, quadrants[1][0]));
    EXPECT_TRUE(RegionIs(18, 0, 14, 7, quadrants[1][1]));
    EXPECT_EQ(skin.renderer->GetFrame(), 1);
    // Both lists must be empty again on return, so the texture and program used for the splash do
    // not outlive the call.
    EXPECT_EQ(Count(skin.renderer->GetTextureList()), 0);
    EXPECT_EQ(Count(skin.renderer->GetProgramList()), 0);
}

TEST_F(SplashImageTest, WithoutTheImageNothingIsDrawn) {
    ShowSplashImage(TDesC8("Splash.png"), *skin.renderer, *skin.files);
    EXPECT_EQ(skin.gl.context->SwapCount(), 0);
    EXPECT_EQ(skin.renderer->GetFrame(), 0);
    // The whole viewport still has the blue from the fixture's clear, and no frame was counted or
    // swapped.
    EXPECT_TRUE(RegionIs(0, 0, 32, 16, Rgba{0, 0, 255, 255}));
}

TEST_F(SplashImageTest, AMissingMaterialDescriptionPassesToTheCaller) {
    skin.WritePng("Splash.png", 2, 2, Rgba{255, 0, 0, 255});
    // The image is in place, so the removed description is the one thing missing. A missing image
    // is passed over quietly, but this failure must reach the caller, and before a swap.
    std::filesystem::remove(skin.folder.Path("default_texture.mat"));
    try {
        ShowSplashImage(TDesC8("Splash.png"), *skin.renderer, *skin.files);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: File not found: default_texture.mat");
    }
    EXPECT_EQ(skin.gl.context->SwapCount(), 0);
}

}  // namespace
}  // namespace mirel::tm
