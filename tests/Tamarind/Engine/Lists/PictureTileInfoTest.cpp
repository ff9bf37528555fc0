/*
 * Reads picture tiles from small XML snippets and checks what their string-keyed getters answer.
 * ReadTile wraps a snippet in a root element, lets the reader and the object factory build the
 * tile, and returns null when the factory doesn't create one for the tag. The tests then ask that
 * tile for its defaults, its attributes and its click functor.
 */
#include "Engine/App/ObjectFactory.h"
#include "Engine/Lists/PictureTileInfo.h"
#include "Serialization/XmlReader.h"
#include "TestSupport/StockProviderXml.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

using stock::Str;

// Reads the first child element of <Skin> as a picture tile member.
shared_ptr<PictureTileInfo> ReadTile(const std::string& element) {
    class Root final : public ISerializable {
    public:
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override { return nullptr; }
        // The member has an empty name, so the child is taken by position and its tag is left to
        // choose the class.
        void Serialize(ISerializator& s) override { ISerializator::SerializeObject(s, MakeMember("", m_Tile)); }
        shared_ptr<PictureTileInfo> m_Tile;
    };
    // A named local, because the reader gets only a pointer and a length into these characters.
    const std::string xml = "<Skin>" + element + "</Skin>";
    EngineObjectsFactory factory;
    XmlReaderBase reader(TDesC8(xml.data(), int32_t(xml.size())), factory);
    Root root;
    private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader, reader.FindFirstElement("Skin"));
    root.Serialize(cursor);
    return root.m_Tile;
}

TEST(PictureTileInfo, ReadWithoutAttributesItHoldsItsDefaults) {
    shared_ptr<PictureTileInfo> tile = ReadTile("<PictureTile/>");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(Str(tile->GetClassName()), "PictureTileInfo");
    EXPECT_EQ(Str(tile->GetType()), "PictureTile");
    // Starts at -1, so that 0 afterwards proves the getter wrote the default.
    int32_t play = -1;
    EXPECT_TRUE(tile->GetInt("EnablePlay", play));
    EXPECT_EQ(play, 0);
    EXPECT_FALSE(tile->GetFunctor("OnClick"));
    // Only the factory's name creates it.
    EXPECT_EQ(ReadTile("<PictureTileInfo/>"), nullptr);
}

TEST(PictureTileInfo, AnswersEachKeyByItsOwnGetterOnly) {
    shared_ptr<PictureTileInfo> tile =
        ReadTile(R"(<PictureTile Name="n" Type="Wide" Text="Hi" Preview="p.png" Picture="q.png" EnablePlay="1"/>)");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(Str(tile->GetType()), "Wide");
    struct Key {
        const char* name;
        const char* text;
    };
    for (const Key& key : {Key{"Name", "n"}, Key{"Type", "Wide"}, Key{"Preview", "p.png"}, Key{"Picture", "q.png"}})
        EXPECT_EQ(Str(tile->GetStringId(key.name)), key.text) << key.name;
    // "Text" belongs to the wide getter; the narrow one must refuse it and leave the output as it
    // was.
    CStringA narrow("kept");
    EXPECT_FALSE(tile->GetStringId("Text", narrow));
    EXPECT_EQ(Str(narrow.Des()), "kept");
    CString wide;
    EXPECT_TRUE(tile->GetString("Text", wide));
    EXPECT_EQ(wide, CString(u"Hi"));
    EXPECT_FALSE(tile->GetString("Name", wide));
    EXPECT_EQ(tile->GetInt("EnablePlay"), 1);
    // Keys are case-sensitive: both misspelt keys miss, and 5 survives them.
    int32_t value = 5;
    EXPECT_FALSE(tile->GetInt("enableplay", value));
    EXPECT_FALSE(tile->GetInt("ENABLEPLAY", value));
    EXPECT_EQ(value, 5);

    // The click functor by its exact name; a copy shares it.
    int32_t clicks = 0;
    tile->m_OnClick = MakeStaticFunctor([&clicks] { ++clicks; });
    Functor click = tile->GetFunctor("OnClick");
    ASSERT_TRUE(click);
    click();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(tile->GetFunctor("onClick"));
    PictureTileInfo copy(*tile);
    copy.GetFunctor("OnClick")();
    EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace mirel::tm
