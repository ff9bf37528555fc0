// Texture members of generated elements bound to data take their textures
// from the generator's texture cache.

#include "DataProvider/JsonProvider.h"
#include "Engine/Templates/Generator.h"
#include "Engine/TextureCache/TextureCache.h"
#include "Graphics/Texture.h"
#include "SceneGraph/Group.h"
#include "Serialization/Json.h"
#include "TestSupport/CacheSkin.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>

namespace mirel::tm {
namespace {

// Runs during static initialization, so the environment is registered before the tests start;
// googletest takes ownership of the pointer and deletes it.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// A leaf with a texture held in a variant.
class Picture final : public BaseSGElement {
public:
    TDesC8 GetClassName() const override { return "Picture"; }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& serializator) override {
        BaseSGElement::Serialize(serializator);
        serializator.Process(MakeMember("Image", m_Image));
    }
    // The copy's value has a block of its own.
    shared_ptr<BaseSGElement> Copy() override {
        shared_ptr<Picture> copy(new Picture(*this));
        // The check at the end of the test that the template's image is still null depends on
        // this: the texture is written to the copy and must not reach the original.
        copy->m_Image = m_Image.Clone();
        return copy;
    }

    // Starts as a null texture pointer and not as an empty variant, so the cast to
    // shared_ptr<Texture> has the right type before anything is bound.
    variant m_Image{shared_ptr<Texture>()};
};

TEST(GeneratedTextureTest, ABoundTextureMemberLoadsThroughTheCache) {
    CacheSkin skin;
    ScratchFolder out;
    // Width and height differ, so swapped dimensions would show in the checks below.
    skin.WritePng("logo.png", 4, 2, Rgba{0, 0, 255, 255});
    shared_ptr<Generator> generator(new Generator());
    generator->m_TextureCache = shared_ptr<ITextureCache>(new TextureCache(skin.renderer, skin.files, out.Filter()));
    shared_ptr<Group> templ = Group::Create();
    templ->m_Name = "Tile";
    shared_ptr<Picture> picture(new Picture());
    // The part between the bars binds the data key logo to the member Image. The rest, Pic, is the
    // name the generated element ends up with.
    picture->m_Name = "|logo>Image|Pic";
    templ->AddChild(picture);
    generator->m_Items.push_back(templ);

    json::JsonParser parser;
    ASSERT_TRUE(parser.Parse(TDesC8(R"({"logo": "logo.png"})")));
    const shared_ptr<SceneDataProvider> item(new data_provider::JsonProvider(parser.GetRoot()));
    const shared_ptr<BaseSGElement> tile = generator->CreateItem("Tile", item);
    ASSERT_NE(tile, nullptr);
    // The casts are unchecked and rely on the template's shape, a Group with one Picture; at(0)
    // throws if the child was not copied.
    auto& made = static_cast<Picture&>(*static_cast<Group&>(*tile).m_Children.at(0));
    EXPECT_EQ(made.m_Name, "Pic");
    const shared_ptr<Texture> texture = variant_cast<shared_ptr<Texture>>(made.m_Image);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->AsTexture2D()->m_Width, 4u);
    EXPECT_EQ(texture->AsTexture2D()->m_Height, 2u);
    EXPECT_EQ(variant_cast<shared_ptr<Texture>>(picture->m_Image), nullptr);  // the template keeps none
}

}  // namespace
}  // namespace mirel::tm
