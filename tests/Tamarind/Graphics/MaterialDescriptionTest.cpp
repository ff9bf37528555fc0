/*
 * Loads material descriptions from a scratch folder, writes them as scene XML and reads them back,
 * and converts variants to and from text with a type prefix. The same material text feeds the file
 * test and the round trip, and ExpectTextureDescription checks the result of both, so the two
 * paths must agree on platforms, uniforms and modes. The serializer test needs no folder; it uses
 * a small id table in place of a document's object references.
 */
#include "Core/Exception.h"
#include "Core/Types.h"
#include "Core/Variant.h"
#include "FIO/VFS.h"
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/CubeMap.h"
#include "Graphics/MaterialVariantSerializator.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SameVariant.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

using Platform = AbsoluteMaterialCore::Platform;

// Several entries are cases of their own: SrcFactor is left out, Float is a second spelling of
// Real, Sampler2D is not a known kind, Plain has no parameters and D3D has nothing but a name.
// ExpectTextureDescription relies on their order and number, so change both together.
constexpr const char* kTextureMat = R"(<?xml version="1.0"?>
<Material>
  <Platform Name="GLES2;GL" Configuration="low">
    <Transparent>Transparent</Transparent>
    <TransparencyExt BlendEnable="1" DstFactor="One"/>
    <Property><VertexShader>tex.vsh</VertexShader><FragmentShader>tex.fsh</FragmentShader><Attribute0>aPos</Attribute0></Property>
    <UniformValues>
      <Texture Name="Texture0"/>
      <Color Name="Tint" Value="ffffff"/>
      <Float Name="Gain" Value="0.5"/>
      <Sampler2D Name="Odd"/>
    </UniformValues>
    <Mode Name="Fade"><FragmentShader>fade.fsh</FragmentShader><Transparent>Add</Transparent></Mode>
    <Mode Name="Plain"/>
  </Platform>
  <Platform Name="D3D"/>
</Material>)";

class MaterialDescriptionTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // folder.
    void SetUp() override { ASSERT_TRUE(folder.IsValid()); }

    // The path goes in through m_Source because the static Load takes just the description and the
    // file filter. It must be set before that call, and it is still there afterwards.
    shared_ptr<AbsoluteMaterialCore> Load(const char* path) {
        shared_ptr<AbsoluteMaterialCore> description(new AbsoluteMaterialCore());
        description->m_Source = path;
        AbsoluteMaterialCore::Load(*description, *folder.Filter());
        return description;
    }

    ScratchFolder folder;
};

// A failed ASSERT leaves this function but not its caller, whose later checks still run. The sizes
// are asserted before indexing, so a short list fails instead of reading past its end.
void ExpectTextureDescription(const AbsoluteMaterialCore& description) {
    ASSERT_EQ(description.m_Platforms.size(), 2u);
    const Platform& platform = *description.m_Platforms[0];
    EXPECT_EQ(platform.Name, "GLES2;GL");
    EXPECT_EQ(platform.Configuration, "low");
    EXPECT_EQ(platform.Transparent, 1);
    ASSERT_NE(platform.TransparencyExt, nullptr);
    // Factor names become GL blend constants: "One" is GL_ONE, 1, and 770 is GL_SRC_ALPHA, which
    // the writer spells SrcAlpha.
    EXPECT_EQ(platform.TransparencyExt->BlendEnable, 1);
    EXPECT_EQ(platform.TransparencyExt->SrcFactor, 770);  // the default stays
    EXPECT_EQ(platform.TransparencyExt->DstFactor, 1);

    // A child of Property turns into a pair of element name and element text, kept in document
    // order; that is why Attribute0 is at index 2.
    ASSERT_EQ(platform.Property.size(), 3u);
    EXPECT_EQ(platform.Property[0].Name, "VertexShader");
    EXPECT_EQ(platform.Property[0].Value, "tex.vsh");
    EXPECT_EQ(platform.Property[2].Name, "Attribute0");
    EXPECT_EQ(platform.Property[2].Value, "aPos");

    struct Expected {
        const char* name;
        int32_t type;
        const char* value;
    };
    // The kind comes from the element name. Float gives UniformReal, while the unknown Sampler2D
    // falls back to UniformTexture. A missing Value attribute reads as an empty text.
    const Expected uniforms[] = {{"Texture0", UniformTexture, ""},
                                 {"Tint", UniformColor, "ffffff"},
                                 {"Gain", UniformReal, "0.5"},
                                 {"Odd", UniformTexture, ""}};
    ASSERT_EQ(platform.UniformValues.size(), std::size(uniforms));
    for (size_t i = 0; i < std::size(uniforms); ++i) {
        EXPECT_EQ(platform.UniformValues[i].Name, uniforms[i].name);
        EXPECT_EQ(platform.UniformValues[i].Type, uniforms[i].type) << uniforms[i].name;
        EXPECT_EQ(platform.UniformValues[i].Value, uniforms[i].value);
    }

    ASSERT_EQ(platform.Modes.size(), 2u);
    EXPECT_EQ(platform.Modes[0].Name, "Fade");
    ASSERT_EQ(platform.Modes[0].Parameters.size(), 2u);  // "Transparent" is a parameter too
    EXPECT_EQ(platform.Modes[0].Parameters[1].Name, "Transparent");
    EXPECT_EQ(platform.Modes[0].Parameters[1].Value, "Add");
    EXPECT_TRUE(platform.Modes[1].Parameters.empty());

    const Platform& bare = *description.m_Platforms[1];
    EXPECT_EQ(bare.Name, "D3D");
    EXPECT_EQ(bare.Transparent, 0);
    EXPECT_EQ(bare.TransparencyExt, nullptr);
    EXPECT_TRUE(bare.Property.empty() && bare.UniformValues.empty() && bare.Modes.empty());
}

TEST_F(MaterialDescriptionTest, ReadsPlatformsFromTheFile) {
    folder.Write("skin/default_texture.mat", kTextureMat);
    const shared_ptr<AbsoluteMaterialCore> description = Load("skin/default_texture.mat");
    EXPECT_EQ(description->m_Source, "skin/default_texture.mat");
    EXPECT_EQ(description->AsAbsolute(), description.get());
    // The first platform has Transparent 1, yet the description as a whole answers false, so the
    // two must not be taken for one another.
    EXPECT_FALSE(description->IsTransparent());
    ExpectTextureDescription(*description);
}

TEST_F(MaterialDescriptionTest, WrittenAndReadBackInAScene) {
    folder.Write("a.mat", kTextureMat);
    shared_ptr<AbsoluteMaterialCore> description = Load("a.mat");
    description->m_Source = CStringA();  // embedded: the platforms are written
    const std::string xml = WriteXml(*description, "Material");
    EXPECT_EQ(xml.find("Source="), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Transparent>Transparent</Transparent>"), std::string::npos) << xml;
    // SrcFactor was absent in the source text but is written with its default, so the output
    // spells out all three attributes.
    EXPECT_NE(xml.find(R"(<TransparencyExt BlendEnable="1" SrcFactor="SrcAlpha" DstFactor="One"/>)"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find(R"(<Texture Name="Texture0"/>)"), std::string::npos) << xml;
    // What was read as Float is written as Real: the text changes on the way through, the kind
    // does not.
    EXPECT_NE(xml.find(R"(<Real Name="Gain" Value="0.5"/>)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<Platform Name="D3D"/>)"), std::string::npos) << xml;  // mode 0 is left out

    AbsoluteMaterialCore back;
    EmptyObjectsFactory factory;
    ReadXml(xml, "Material", back, factory);
    ExpectTextureDescription(back);

    // A description that refers to a file writes only that reference.
    back.m_Source = "b.mat";
    // At this point back still holds two platforms. The newlines on both sides of the pattern pin
    // the element to a line of its own, closed at once and without children.
    EXPECT_NE(WriteXml(back, "Material").find("\n<Material Source=\"b.mat\"/>\n"), std::string::npos);
}

// With a Source attribute the platforms inside the element are skipped. The attribute does not
// replace m_Source either, which keeps the path the description was loaded from.
TEST_F(MaterialDescriptionTest, ASourceAttributeSuppressesThePlatforms) {
    folder.Write("ref.mat", R"(<Material Source="other.mat"><Platform Name="GLES2"/></Material>)");
    const shared_ptr<AbsoluteMaterialCore> description = Load("ref.mat");
    EXPECT_TRUE(description->m_Platforms.empty());
    EXPECT_EQ(description->m_Source, "ref.mat");
}

TEST_F(MaterialDescriptionTest, MissingFileMissingElementAndBrokenXml) {
    try {
        Load("nowhere.mat");
        // Without this line a Load that does not throw would pass unnoticed. EXPECT_THROW would
        // not do here, as the message is checked too.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message, "TMCHECKM: File not found: nowhere.mat");
    }

    // The root is Materials, not Material, so the platform inside it is not picked up. Unlike a
    // missing file, this is logged and leaves an empty description instead of throwing.
    folder.Write("empty.mat", R"(<Materials><Platform Name="GLES2"/></Materials>)");
    LogCapture log;
    const shared_ptr<AbsoluteMaterialCore> description = Load("empty.mat");
    EXPECT_TRUE(description->m_Platforms.empty());
    EXPECT_EQ(description->m_Source, "empty.mat");
    EXPECT_TRUE(log.Contains("E: Material description without a Material element: empty.mat")) << log.Text();

    folder.Write("broken.mat", "<Material><Platform></Material>");
    EXPECT_THROW(Load("broken.mat"), Exception);
}

// Ids for the texture forms: "4" is the texture, anything else is unknown.
class TextureIds final : public IIdToReferenced, public IReferencedToId {
public:
    void Find(shared_ptr<Referenced>& object, const TDesC8& id) override {
        object = id == TDesC8("4") ? shared_ptr<Referenced>(texture.get()) : nullptr;
    }
    // The comparison is by address, so a second Picture counts as unknown and its kNoId shows up
    // as -1 in the written text.
    uint32_t GetId(const shared_ptr<Referenced>& object) override { return object.get() == texture.get() ? 4 : kNoId; }
    shared_ptr<Texture> texture;
};

// Neither a 2D texture nor a cube map: both As calls answer null, which is what makes "CubeMap:4"
// read as a null pointer although id 4 exists.
class Picture final : public Texture {
public:
    void Bind(int32_t) override {}
    Texture2D* AsTexture2D() override { return nullptr; }
    CubeMap* AsCubeMap() override { return nullptr; }
};

TEST(MaterialVariantSerializatorTest, TypedTextBothWays) {
    TextureIds ids;
    ids.texture.reset(new Picture());
    TMatrix4<float> matrix = TMatrix4<float>::Identity();
    // Element 12 comes out as the 13th number of the matrix text, which fixes the order in which
    // the elements are written.
    matrix.m[12] = 2.5f;
    MaterialVariantSerializator serializator;

    // Written, and read back to the same value.
    struct Row {
        variant value;
        const char* text;
    };
    // The colour rows show why alpha 0 is special. Alpha 0x0A drops its leading zero and gives
    // seven digits, still distinct from six. Were alpha 0 shortened in the same way, 00ff0000
    // would become ff0000, which reads back as opaque. "a:b" shows that the text is split at the
    // first colon alone. The texture must stay at index 13, which the loop below uses.
    const Row rows[] = {
        {variant(int32_t(-7)), "int:-7"},
        {variant(0.5f), "real:0.5"},
        {variant(Color(0xFFFF0000u)), "Color:ffff0000"},
        {variant(Color(0x0AFF0000u)), "Color:aff0000"},
        {variant(Color(0x00FF0000u)), "Color:00ff0000"},  // alpha 0 keeps its digits
        {variant(Color(0u)), "Color:00000000"},
        {variant(TVec2<float>(1, 2)), "Vec2:1 2"},
        {variant(TVec3<float>(1, 2, 3)), "Vec3:1 2 3"},
        {variant(TVec4<float>(1, 2, 3, 4)), "Vec4:1 2 3 4"},
        {variant(TQuat<float>(1, 2, 3, 4)), "Quat:1 2 3 4"},
        {variant(matrix), "Matrix4:1 0.0 0.0 0.0 0.0 1 0.0 0.0 0.0 0.0 1 0.0 2.5 0.0 0.0 1"},
        {variant(CStringA("a:b")), "CStringA:a:b"},
        {variant(CString::FromUtf8("\xC3\xA9t\xC3\xA9")), "CString:\xC3\xA9t\xC3\xA9"},
        {variant(ids.texture), "Texture:4"},
        {variant(shared_ptr<Texture>(new Picture())), "Texture:-1"},  // not in the document
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Str(serializator.Save(row.value, &ids).Des()), row.text);
        const variant back = serializator.Load(TDesC8(row.text), &ids);
        // Singles out the last row: it has the same type as row 13 but another value block. Its id
        // -1 is not found, so what comes back is a variant holding a null texture, not an empty
        // variant.
        if (row.value.GetType() == TypeOf<shared_ptr<Texture>>() &&
            row.value.GetValuePtr() != rows[13].value.GetValuePtr())
            EXPECT_TRUE(SameVariant(back, variant(shared_ptr<Texture>()))) << row.text;  // the table answers null
        else
            EXPECT_TRUE(SameVariant(back, row.value)) << row.text;
    }
    // An empty variant and a type without a text form, here bool, both save as an empty text.
    EXPECT_TRUE(serializator.Save(variant(), &ids).IsEmpty());
    EXPECT_TRUE(serializator.Save(variant(true), &ids).IsEmpty());

    // Read only.
    const Row reads[] = {
        {variant(Color(0xFFFF0000u)), "Color:ff0000"},
        {variant(Color(0x80FF0000u)), "Color:80ff0000"},
        {variant(TVec3<float>(1, 2, 0)), "Vec3:1 2"},
        {variant(TVec2<float>(1, 0)), "Vec2:1,2"},
        {variant(CStringA("abc")), "abc"},
        {variant(CStringA()), ""},
        {variant(), "foo:1"},
        {variant(), "INT:1"},
        {variant(shared_ptr<Texture2D>()), "Texture2D:9"},
        {variant(shared_ptr<CubeMap>()), "CubeMap:4"},  // the object is no cube map
    };
    // Six colour digits mean alpha ff, and missing vector parts are 0. A comma does not separate
    // numbers, so "1,2" stops after the 1. Text without a prefix is a plain string, whereas an
    // unknown or wrongly cased prefix gives an empty variant. An unknown id or an object of the
    // wrong class keeps the pointer type and holds null.
    for (const Row& row : reads)
        EXPECT_TRUE(SameVariant(serializator.Load(TDesC8(row.text), &ids), row.value)) << row.text;
}

}  // namespace
}  // namespace mirel::tm
