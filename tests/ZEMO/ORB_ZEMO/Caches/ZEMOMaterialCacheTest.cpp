/*
 * Checks how a material cache turns a short text into a material: the word before the first colon
 * picks a kind, and the parts after it give colours, textures or margins. The fixture writes small
 * material files and two images into a skin, then publishes a provider that hands out a data
 * source and a recording texture cache. A part that starts with a dollar sign is looked up in the
 * data source, and the result ends up in uniforms that the tests read back. The provider must be
 * in place before a material is asked for.
 */
#include "Core/Exception.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/TextureCache/TextureCache.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "ORB_ZEMO/Caches/ZEMOMaterialCache.h"
#include "SceneGraph/UniformSource.h"
#include "TestSupport/CacheSkin.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

using tm::Color;
using tm::shared_ptr;
using tm::TDesC8;
using tm::Texture;

// Registered while globals are set up, which is before the tests start. GoogleTest owns the
// environment and deletes it, so nothing here may.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// Copies by pointer and length, so the descriptor needs no closing zero.
std::string Key(const TDesC8& name) { return std::string(name.Ptr(), size_t(name.Length())); }

// A colour that a scene element would animate.
class PulseSource final : public tm::IUniformSource<Color> {
public:
    bool GetValue(Color& value) override {
        value = Color(0xFF123456u);
        return true;
    }
    // Null, as there is no stored colour to point at; the value has to be fetched through
    // GetValue.
    Color* GetValuePointer() override { return nullptr; }
    // A clone is the same object, so comparing pointers with the original still holds if a copy is
    // taken on the way. Wrapping this again needs a reference count kept in the object itself.
    shared_ptr<tm::IUniformSource<Color>> Clone() override { return shared_ptr<tm::IUniformSource<Color>>(this); }
};

// The application's data source: "$red" a colour, "$pulse" a colour source,
// "$logo" a texture name, "$frame" margins.
class Source final : public tm::SceneDataProvider {
public:
    tm::TDesC8 GetClassName() const override { return "TestApplicationSource"; }
    const tm::TypeDesc* GetType() const override { return tm::TypeOf<tm::SceneDataProvider>(); }
    using tm::DataSource::GetType;

    // Unknown names return false and leave the value alone. The alpha byte of the answer is 0xFF,
    // so "Color:$red" gets the opaque file.
    bool GetColor(const TDesC8& name, Color& value) override {
        if (Key(name) != "$red") return false;
        value = Color(0xFF0000FFu);
        return true;
    }
    shared_ptr<tm::Referenced> GetObject(const TDesC8& name, tm::IServiceProvider*, const tm::TypeDesc* type) override {
        // Both the name and the exact type must match. GetColor does not know "$pulse", so this is
        // the only way to reach the source.
        if (Key(name) != "$pulse" || type != tm::TypeOf<shared_ptr<tm::IUniformSource<Color>>>()) return nullptr;
        return pulse;
    }
    bool GetStringId(const TDesC8& name, tm::CStringA& value) override {
        if (Key(name) != "$logo") return false;
        value = tm::CStringA("logo.png");
        return true;
    }
    bool GetVec4(const TDesC8& name, tm::TVec4<float>& value) override {
        if (Key(name) != "$frame") return false;
        value = tm::TVec4<float>(1, 2, 3, 4);
        return true;
    }
    using tm::DataSource::GetStringId;
    using tm::DataSource::GetVec4;

    shared_ptr<PulseSource> pulse{new PulseSource()};
};

// Records the names asked for; loads from the skin.
class RecordingTextures final : public tm::TextureCache {
public:
    using TextureCache::TextureCache;
    shared_ptr<Texture> GetTexture(const TDesC8& name) override {
        // Noted before loading, so names whose texture cannot be loaded are on the list too.
        requested.push_back(Key(name));
        return TextureCache::GetTexture(name);
    }
    std::vector<std::string> requested;
};

class Services final : public tm::IServiceProvider {
public:
    // The result travels as void*, so each pointer is first cast to the very interface that was
    // asked for. A pointer to the concrete class could have another address and be misread by the
    // receiver.
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::DataSource*>()) return static_cast<tm::DataSource*>(source.get());
        if (type == tm::TypeOf<tm::ITextureCache*>()) return static_cast<tm::ITextureCache*>(textures);
        return nullptr;
    }
    shared_ptr<Source> source{new Source()};
    // Not owned: the fixture holds the texture cache and sets this before it publishes the
    // provider.
    tm::ITextureCache* textures = nullptr;
};

class ZEMOMaterialCacheTest : public ::testing::Test {
protected:
    // Both objects are built from the skin, and the cache from the factory as well. This relies on
    // the order of the members below, not on the order written here.
    ZEMOMaterialCacheTest()
        : textures(new RecordingTextures(skin.renderer, skin.files, nullptr)),
          cache(new ZEMOMaterialCache(skin.renderer, skin.files, factory)) {
        using cache_skin::Description;
        const std::string color = "<Color Name=\"color\"/>";
        const std::string blend = "<Transparent>Transparent</Transparent>";
        const std::string mix = "<Texture Name=\"sampler1\"/><Texture Name=\"sampler2\"/><Real Name=\"alpha\"/>";
        const std::string masked = "<Texture Name=\"sampler\"/><Texture Name=\"mask\"/>";
        const std::string margin =
            "<Texture Name=\"sampler\"/><Vec4 Name=\"Margin\"/><Vec4 Name=\"margins\"/><Vec3 Name=\"paramsX\"/>"
            "<Vec3 Name=\"paramsY\"/>";
        for (const auto& [file, uniforms] : std::map<std::string, std::string>{
                 {"default_color.mat", color},
                 {"default_color_transp.mat", color},
                 {"mix2image.mat", mix},
                 {"mix2image_transp.mat", mix},
                 {"masked_texture.mat", masked},
                 {"masked_texture_color.mat", masked + color},
                 {"margin_texture.mat", margin},
                 {"video.mat", ""},
                 {"x.mat", color}}) {
            // The file name alone decides the blending: a name with "transp" in it gets the
            // Transparent element, the others get none.
            skin.folder.Write(file, Description("color.glsl", file.find("transp") != std::string::npos ? blend : "",
                                                uniforms));
        }
        // One image with an alpha channel and one without. The texture tests need both to reach
        // the plain and the "_transp" files.
        skin.WritePng("logo.png", 8, 8, Rgba{255, 0, 0, 255});
        skin.WritePng("rgb.png", 8, 8, Rgba{0, 0, 255, 255}, false);
        services.textures = textures.get();
        tm::SetApplicationServiceProvider(&services);
    }
    // Withdrawn in the body, before the members it points to are destroyed.
    ~ZEMOMaterialCacheTest() override { tm::ClearApplicationServiceProvider(); }

    static std::string FileOf(const shared_ptr<tm::Material>& material) {
        return material && material->m_Core ? Key(material->m_Core->m_Source) : std::string("<none>");
    }
    template <class T>
    static T Value(const shared_ptr<tm::Material>& material, const char* name) {
        return tm::variant_cast<T>(material->GetUniformValue(TDesC8(name)));
    }

    // Keep the skin and the factory ahead of the cache: members are built in this order and
    // destroyed in reverse.
    CacheSkin skin;
    tm::DefaultUniformFactory factory;
    Services services;
    shared_ptr<RecordingTextures> textures;
    shared_ptr<ZEMOMaterialCache> cache;
};

TEST_F(ZEMOMaterialCacheTest, ColorKindsPickTheFileByAlpha) {
    // Six digits get alpha FF added, while eight characters bring their own: "80FF0000" picks the
    // transparent file, yet alpha FE still counts as opaque. "12zz" is read up to the first letter
    // that is no hex digit, which leaves 0x12. An unknown "$" name gives the fixed colour
    // 0xFFFF00FF instead of a failure. The last two kinds force the file whatever the alpha is,
    // and the colour keeps its alpha.
    const struct Row {
        const char* description;
        const char* file;
        uint32_t color;
    } rows[] = {
        {"Color:FF0000", "default_color.mat", 0xFFFF0000u},
        {"Color:80FF0000", "default_color_transp.mat", 0x80FF0000u},
        {"Color:FEFF0000", "default_color.mat", 0xFEFF0000u},
        {"Color", "default_color.mat", 0xFF000000u},
        {"Color:0xFF0000", "default_color_transp.mat", 0x00FF0000u},  // 8 characters: alpha stays 0
        {"Color:12zz", "default_color.mat", 0xFF000012u},
        {"Color:$red", "default_color.mat", 0xFF0000FFu},
        {"Color:$nothing", "default_color.mat", 0xFFFF00FFu},
        {"NonTransparentColor:80FF0000", "default_color.mat", 0x80FF0000u},
        {"TransparentColor:FF0000", "default_color_transp.mat", 0xFFFF0000u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        const shared_ptr<tm::Material> material = cache->GetMaterial(TDesC8(row.description));
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(FileOf(material), row.file);
        EXPECT_EQ(Value<Color>(material, "color").value, row.color);
    }

    // A colour source is bound, so the uniform follows it.
    const shared_ptr<tm::Material> pulsing = cache->GetMaterial(TDesC8("Color:$pulse"));
    EXPECT_EQ(FileOf(pulsing), "default_color.mat");
    // The uniform holds the source object, not the colour it had at the time of the lookup.
    EXPECT_EQ(Value<shared_ptr<tm::IUniformSource<Color>>>(pulsing, "color"), services.source->pulse);
}

TEST_F(ZEMOMaterialCacheTest, OtherTextsAreMaterialFiles) {
    EXPECT_EQ(FileOf(cache->GetMaterial(TDesC8("x.mat"))), "x.mat");
    LogCapture log;
    // A word that is no known kind makes the whole text a file name, colon included. A file that
    // cannot be loaded this way gives null and a logged error.
    EXPECT_EQ(cache->GetMaterial(TDesC8("color:FF0000")), nullptr);  // kinds are case-sensitive
    EXPECT_TRUE(log.Contains("E: ZEMOMaterialCache: color:FF0000: TMCHECKM: File not found: color:FF0000"));
    // "Video" ignores what follows; a file that is missing still gives a material.
    const shared_ptr<tm::Material> video = cache->GetMaterial(TDesC8("Video:ignored:too"));
    EXPECT_EQ(FileOf(video), "video.mat");
    EXPECT_TRUE(video->m_Uniforms.empty());
    const shared_ptr<tm::Material> lighted = cache->GetMaterial(TDesC8("LightedImage:logo.png"));
    ASSERT_NE(lighted, nullptr);  // over no core: its file is missing
    // A material that is not null can still lack a core, so callers must check m_Core before they
    // use it. The texture is set all the same.
    EXPECT_EQ(lighted->m_Core, nullptr);
    EXPECT_NE(Value<shared_ptr<Texture>>(lighted, "sampler"), nullptr);
}

TEST_F(ZEMOMaterialCacheTest, TextureKinds) {
    // Brackets protect a colon inside a name: the part reaches the texture cache as "a:b.png",
    // without the brackets and not split in two.
    const shared_ptr<tm::Material> image = cache->GetMaterial(TDesC8("Image:(a:b.png)"));
    EXPECT_EQ(textures->requested, std::vector<std::string>{"a:b.png"});
    EXPECT_EQ(FileOf(image), "default_texture.mat");  // no texture: no alpha
    EXPECT_EQ(Value<shared_ptr<Texture>>(image, "sampler"), nullptr);

    // The data source turns "$logo" into "logo.png" before the texture is asked for.
    const shared_ptr<tm::Material> byName = cache->GetMaterial(TDesC8("Image:$logo"));
    EXPECT_EQ(FileOf(byName), "default_texture_transp.mat");  // the PNG has alpha
    EXPECT_NE(Value<shared_ptr<Texture>>(byName, "sampler"), nullptr);
    EXPECT_EQ(FileOf(cache->GetMaterial(TDesC8("Image:rgb.png"))), "default_texture.mat");

    // The alpha of the first texture picks the file. With "rgb.png" first it is the plain one
    // although "logo.png" has alpha; the swapped order below gives the "_transp" file. The
    // optional third part is the mix value, 0 when left out.
    const shared_ptr<tm::Material> mix = cache->GetMaterial(TDesC8("Mix2Image:rgb.png:logo.png"));
    EXPECT_EQ(FileOf(mix), "mix2image.mat");
    EXPECT_EQ(Value<float>(mix, "alpha"), 0.0f);
    EXPECT_EQ(Value<float>(cache->GetMaterial(TDesC8("Mix2Image:logo.png:rgb.png:0.25")), "alpha"), 0.25f);
    EXPECT_EQ(FileOf(cache->GetMaterial(TDesC8("Mix2Image:logo.png:rgb.png"))), "mix2image_transp.mat");

    const shared_ptr<tm::Material> masked = cache->GetMaterial(TDesC8("MaskedImage:logo.png:rgb.png"));
    EXPECT_EQ(FileOf(masked), "masked_texture.mat");
    EXPECT_NE(Value<shared_ptr<Texture>>(masked, "mask"), nullptr);
    // Without a third part the material file declares no colour, so there is no value at all, not
    // a default one.
    EXPECT_TRUE(masked->GetUniformValue(TDesC8("color")).IsEmpty());
    const shared_ptr<tm::Material> tinted = cache->GetMaterial(TDesC8("MaskedImage:logo.png:rgb.png:00FF00"));
    EXPECT_EQ(FileOf(tinted), "masked_texture_color.mat");
    EXPECT_EQ(Value<Color>(tinted, "color").value, 0xFF00FF00u);
}

TEST_F(ZEMOMaterialCacheTest, MarginsComeFromTheTextOrTheDataSource) {
    const shared_ptr<tm::Material> fixed = cache->GetMaterial(TDesC8("MarginImage:logo.png:1:2:3"));
    EXPECT_EQ(FileOf(fixed), "margin_texture.mat");
    // A number left out counts as 0: "1:2:3" becomes (1, 2, 3, 0).
    EXPECT_EQ(Value<tm::TVec4<float>>(fixed, "Margin"), tm::TVec4<float>(1, 2, 3, 0));
    const shared_ptr<tm::Material> named = cache->GetMaterial(TDesC8("MarginImage:logo.png:$frame"));
    EXPECT_EQ(Value<tm::TVec4<float>>(named, "Margin"), tm::TVec4<float>(1, 2, 3, 4));
    // A margin name that the data source does not know throws out of GetMaterial, where a missing
    // material file gives null or a material without a core. Callers have to be ready for both.
    try {
        cache->GetMaterial(TDesC8("MarginImage:logo.png:$v"));
        ADD_FAILURE() << "no exception";
    } catch (const tm::Exception& error) {
        EXPECT_EQ(error.Message(), "TMCHECKM: Vec4 value not found: $v");
    }
}

TEST_F(ZEMOMaterialCacheTest, MarginCalculatorWritesTheNineSliceUniforms) {
    const shared_ptr<tm::Material> material = cache->GetMaterial(TDesC8("MarginImage:logo.png:2:2:2:2"));
    // The factory sits on the core, which materials share. Calling it with one material gives a
    // handler that writes to that material.
    const tm::MaterialCore::BoxHandlerFactory factory = material->m_Core->m_BoxHandlerFactory;
    ASSERT_TRUE(factory);
    const tm::MaterialCore::BoxHandler onBox = factory(material);
    onBox(tm::TBox3D<float>({10, 20, 0}, {26, 28, 0}));  // 16 x 8 on an 8 x 8 texture
    using V3 = tm::TVec3<float>;
    using V4 = tm::TVec4<float>;
    // Left and top are 2/16 and 2/8 of the box; right and bottom are (16 - 2)/16 and (8 - 2)/8.
    EXPECT_EQ(Value<V4>(material, "margins"), V4(2.f / 16, 2.f / 8, 14.f / 16, 6.f / 8));
    // The inner width of the texture over that of the box: (8 - 2 - 2) / (16 - 2 - 2).
    const float kx = 4.f / 12;  // sx = 2; sy = 1, ky = 1
    // The values are 2, 1/6 and 2/3. At the left margin, 2/16 of the box, the edge slope gives
    // 0.125 * 2 = 0.25, and the middle gives 0.125 * 2/3 + 1/6 = 0.25 as well, so the pieces meet
    // at 2/8 of the texture.
    EXPECT_EQ(Value<V3>(material, "paramsX"), V3(2, (2.f / 16) * 2 * (1 - kx), 2 * kx));
    // The box is as high as the texture, so the slopes are 1 and no offset is needed.
    EXPECT_EQ(Value<V3>(material, "paramsY"), V3(1, 0, 1));

    // A zero-size box and a zero divisor (H - my - mw) leave every value alone.
    for (const tm::TBox3D<float>& box : {tm::TBox3D<float>({5, 5, 0}, {5, 5, 0}), tm::TBox3D<float>({0, 0, 0}, {16, 4, 0})}) {
        // The second box is 4 high, and 4 - 2 - 2 = 0 would be the divisor. The update is dropped
        // as a whole, so margins and parameters still belong together.
        onBox(box);
        EXPECT_EQ(Value<V4>(material, "margins"), V4(2.f / 16, 2.f / 8, 14.f / 16, 6.f / 8));
        EXPECT_EQ(Value<V3>(material, "paramsY"), V3(1, 0, 1));
    }
    // Without "paramsY" nothing is written either.
    material->FindUniformValue(TDesC8("paramsY"))->Clear();
    // A new handler is made after the clearing, so it starts from a material that already lacks
    // the value.
    const tm::MaterialCore::BoxHandler partial = factory(material);
    partial(tm::TBox3D<float>({0, 0, 0}, {32, 32, 0}));
    // A 32 x 32 box would give 2/32 here. The old 2/16 shows that the update is all or nothing.
    EXPECT_EQ(Value<V4>(material, "margins"), V4(2.f / 16, 2.f / 8, 14.f / 16, 6.f / 8));

    // Installed only by the call that loaded the core.
    material->m_Core->m_BoxHandlerFactory = nullptr;
    // The first material keeps the core loaded, so this call finds it and shares it.
    const shared_ptr<tm::Material> second = cache->GetMaterial(TDesC8("MarginImage:logo.png:2:2:2:2"));
    EXPECT_EQ(second->m_Core, material->m_Core);
    // The factory cleared above stays empty, so a call that only reuses a core does not put it
    // back.
    EXPECT_FALSE(second->m_Core->m_BoxHandlerFactory);
}

}  // namespace
}  // namespace mirel::zemo
