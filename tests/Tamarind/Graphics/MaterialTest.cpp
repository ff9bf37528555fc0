/*
 * Tests how a Material gets its uniforms from a core and what setters, copies, clones and
 * serialization do to them. SetCore builds the list from the core's supported uniforms, with a
 * factory turning texts into values of the right kind. Much depends on whether two variants share
 * one value block, which the tests see by comparing GetValuePtr or by writing through one owner
 * and reading through another. ValueSource supplies uniforms whose value is a source object, and
 * UniformKindTest covers the rules for which types a kind accepts.
 */
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/Appearance.h"
#include "Graphics/CubeMap.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialVariantSerializator.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "SceneGraph/UniformSource.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SameVariant.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/SizedTexture.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// A source with one fixed value, so GetValue cannot fail. Clone makes a new object with a copy of
// m_Value; when T is a shared_ptr, both sources still point to the same texture.
template <class T>
class ValueSource final : public IUniformSource<T> {
public:
    explicit ValueSource(T value) : m_Value(value) {}
    bool GetValue(T& value) override {
        value = m_Value;
        return true;
    }
    // Points into this object, so it is valid no longer than the source itself.
    T* GetValuePointer() override { return &m_Value; }
    shared_ptr<IUniformSource<T>> Clone() override { return shared_ptr<IUniformSource<T>>(new ValueSource(m_Value)); }
    T m_Value;
};

using TextureSource = IUniformSource<shared_ptr<Texture>>;

// The order of the list becomes the order of the material's uniforms, which the tests index
// directly.
shared_ptr<AbsoluteMaterialCore> MakeCore(std::initializer_list<MaterialCore::SupportedUniform> uniforms) {
    shared_ptr<AbsoluteMaterialCore> core(new AbsoluteMaterialCore());
    core->m_SupportedUniforms = uniforms;
    return core;
}

// Tint: Color "ff0000"; Tex: Texture without default; Alpha: Real "0.5".
shared_ptr<AbsoluteMaterialCore> TintCore() {
    // Three entries, so a uniform appended later lands at index 3.
    return MakeCore({{"Tint", UniformColor, "ff0000"}, {"Tex", UniformTexture, ""}, {"Alpha", UniformReal, "0.5"}});
}

class MaterialTest : public ::testing::Test {
protected:
    DefaultUniformFactory factory;
};

TEST_F(MaterialTest, SetCoreKeepsSetValuesParsesTextsAgainAndDropsOthers) {
    const shared_ptr<AbsoluteMaterialCore> core = TintCore();
    Material material(core, factory);
    EXPECT_EQ(material.m_Core, core);
    ASSERT_EQ(material.m_Uniforms.size(), 3u);
    EXPECT_EQ(material.m_Uniforms[0].Name, "Tint");
    EXPECT_EQ(material.m_Uniforms[0].Type, UniformColor);
    // The default "ff0000" carries no alpha and is read as opaque. Tex has an empty default and
    // therefore starts with an empty value.
    EXPECT_TRUE(SameVariant(material.GetUniformValue("Tint"), variant(Color(0xFFFF0000u))));
    EXPECT_TRUE(material.GetUniformValue("Tex").IsEmpty());
    EXPECT_TRUE(SameVariant(material.GetUniformValue("Alpha"), variant(0.5f)));

    // This copy shares the block and keeps it alive, so the address comparison after SetCore
    // cannot be fooled by a freed block whose address is used again.
    const variant tint = material.GetUniformValue("Tint");
    material.SetUniform("Alpha", variant(CStringA("0.25")));
    // The core has no Extra. SetUniform appends it all the same, with the unknown kind, and the
    // next SetCore drops it.
    material.SetUniform("Extra", variant(int32_t(3)));
    ASSERT_EQ(material.m_Uniforms.size(), 4u);
    EXPECT_EQ(material.m_Uniforms[3].Type, Material::kUnknownUniform);

    // Setting the same core again rebuilds the list: Tint keeps its block, the text "0.25" is
    // parsed into a float for the Real kind, and Extra goes.
    material.SetCore(core, factory);
    ASSERT_EQ(material.m_Uniforms.size(), 3u);
    EXPECT_EQ(material.FindUniformValue("Tint")->GetValuePtr(), tint.GetValuePtr());  // the same block
    EXPECT_TRUE(SameVariant(material.GetUniformValue("Alpha"), variant(0.25f)));
    EXPECT_EQ(material.FindUniformValue("Extra"), nullptr);

    // A text value is read for the kind the new core gives it.
    material.SetUniform("Tint", variant(CStringA("1 2 3 4")));
    // The value set before wins over the new core's default "9". Tint is now a Vec4, so its text
    // is read as four numbers and not as a colour.
    material.SetCore(MakeCore({{"Tint", UniformVec4, "9"}}), factory);
    EXPECT_TRUE(SameVariant(material.GetUniformValue("Tint"), variant(TVec4<float>(1, 2, 3, 4))));
}

TEST_F(MaterialTest, SetUniformValueParsesByKindAndLogsAMissingName) {
    Material material(TintCore(), factory);
    const variant old = material.GetUniformValue("Tint");
    material.SetUniformValue("Tint", "80ff0000", factory);
    EXPECT_TRUE(SameVariant(material.GetUniformValue("Tint"), variant(Color(0x80FF0000u))));
    // SetUniformValue gives the uniform a new block, so this variant is the last owner of the old
    // one. The typed setters differ: they write into the existing block.
    EXPECT_EQ(old.GetRefCount(), 1);  // the material let the old block go

    material.SetUniform("Tex", variant(shared_ptr<Texture2D>(new SizedTexture(4, 4))));
    material.SetUniformValue("Tex", "picture.png", factory);
    // The default factory makes no texture out of a text, and the texture set before is not kept
    // as a fallback.
    EXPECT_TRUE(material.GetUniformValue("Tex").IsEmpty());

    LogCapture log;
    // A text for an unknown name is logged and dropped. SetUniform, by contrast, would append the
    // name.
    material.SetUniformValue("Nope", "12", factory);
    EXPECT_TRUE(log.Contains("E: Uniform was not found: Nope, value: 12"));
    EXPECT_EQ(material.m_Uniforms.size(), 3u);
    EXPECT_EQ(material.FindUniformValue("Nope"), nullptr);
    EXPECT_TRUE(material.GetUniformValue("Nope").IsEmpty());
}

TEST_F(MaterialTest, TypedSettersWriteFillOrLeaveAndAppendOnlyNewNames) {
    Material material(TintCore(), factory);

    // A block of the type is written in place.
    const variant tint = material.GetUniformValue("Tint");
    material.SetUniform("Tint", Color(0xFF00FF00u));
    // The write went through the material but is seen through the earlier copy, since both refer
    // to one block.
    EXPECT_EQ(variant_cast<Color>(tint), Color(0xFF00FF00u));

    // An empty value is filled when the kind takes the type, and left otherwise.
    const shared_ptr<Texture> texture(new SizedTexture(2, 2));
    material.SetUniform("Tex", texture);
    EXPECT_TRUE(SameVariant(material.GetUniformValue("Tex"), variant(texture)));
    material.FindUniformValue("Tint")->Clear();
    // True means that the name was found, not that the value was taken: a Color uniform does not
    // accept a float, so it stays empty.
    EXPECT_TRUE(material.SetExistingUniform("Tint", 0.5f));
    EXPECT_TRUE(material.GetUniformValue("Tint").IsEmpty());

    // A value of another type (here a 2D texture, then a source) is left alone.
    const shared_ptr<Texture2D> texture2D(new SizedTexture(8, 8));
    // The variant overload replaces whatever is there. The typed call that follows finds a block
    // of shared_ptr<Texture2D>, which is not its own shared_ptr<Texture>, and changes nothing.
    material.SetUniform("Tex", variant(texture2D));
    material.SetUniform("Tex", texture);
    EXPECT_TRUE(SameVariant(material.GetUniformValue("Tex"), variant(texture2D)));
    const shared_ptr<IUniformSource<Color>> source(new ValueSource<Color>(Color(1)));
    material.SetUniform("Tint", variant(source));
    material.SetUniform("Tint", Color(2));
    EXPECT_TRUE(SameVariant(material.GetUniformValue("Tint"), variant(source)));
    EXPECT_EQ(material.m_Uniforms.size(), 3u);

    // A new name is appended as Unknown.
    material.SetUniform("Margin", TVec4<float>(1, 2, 3, 4));
    ASSERT_EQ(material.m_Uniforms.size(), 4u);
    EXPECT_EQ(material.m_Uniforms[3].Type, Material::kUnknownUniform);
    EXPECT_TRUE(SameVariant(material.m_Uniforms[3].Value, variant(TVec4<float>(1, 2, 3, 4))));
    // A missing name gives false here, where SetUniform would have appended it.
    EXPECT_FALSE(material.SetExistingUniform("Other", 1.0f));
}

TEST_F(MaterialTest, CopiesShareValueBlocksClonesDoNot) {
    shared_ptr<Material> material(new Material(TintCore(), factory));
    const shared_ptr<Texture> texture(new SizedTexture(2, 2));
    material->SetUniform("Tex", texture);
    // Set so that the last two checks can tell copy from clone: the copy takes the handler over,
    // the clone starts without one.
    material->m_BoxHandler = MakeStaticFunction<void, TBox3D<float>>([](TBox3D<float>) {});
    Material copy(*material);
    MaterialCloneController controller;
    const shared_ptr<Material> clone = material->Clone(controller);

    // A typed write changes the shared block in place. The copy therefore turns blue as well,
    // while the clone has a block of its own and stays red.
    material->SetUniform("Tint", Color(0xFF0000FFu));
    EXPECT_EQ(variant_cast<Color>(copy.GetUniformValue("Tint")), Color(0xFF0000FFu));
    EXPECT_EQ(variant_cast<Color>(clone->GetUniformValue("Tint")), Color(0xFFFF0000u));
    EXPECT_EQ(clone->m_Core, material->m_Core);
    EXPECT_TRUE(SameVariant(clone->GetUniformValue("Tex"), variant(texture)));  // textures stay shared
    EXPECT_TRUE(copy.m_BoxHandler);
    EXPECT_FALSE(clone->m_BoxHandler);
}

TEST_F(MaterialTest, ClonesOfMaterialsSharingASourceShareOneClonedSource) {
    // The texture inside is null because the test compares the identity of the sources and does
    // not ask for their values.
    const shared_ptr<TextureSource> source(new ValueSource<shared_ptr<Texture>>(nullptr));
    const shared_ptr<IUniformSource<Color>> colour(new ValueSource<Color>(Color(5)));
    Material first(TintCore(), factory);
    Material second(TintCore(), factory);
    for (Material* material : {&first, &second}) {
        material->SetUniform("Tex", source);
        // Tint already holds a Color, and a typed setter would leave that alone, so the source has
        // to go in as a variant. Tex is empty and can be filled directly.
        material->SetUniform("Tint", variant(colour));
    }

    // Both clones must go through this one controller. That is how the second material finds the
    // source already cloned for the first and keeps the sharing.
    CloneController controller;  // a scene clone's controller serves materials too
    const shared_ptr<Material> a = first.Clone(controller);
    const shared_ptr<Material> b = second.Clone(controller);
    const auto& sourceA = variant_cast<shared_ptr<TextureSource>>(a->GetUniformValue("Tex"));
    const auto& sourceB = variant_cast<shared_ptr<TextureSource>>(b->GetUniformValue("Tex"));
    EXPECT_NE(sourceA, source);
    EXPECT_EQ(sourceA, sourceB);
    const auto& colourA = variant_cast<shared_ptr<IUniformSource<Color>>>(a->GetUniformValue("Tint"));
    EXPECT_NE(colourA, colour);
    EXPECT_EQ(colourA, variant_cast<shared_ptr<IUniformSource<Color>>>(b->GetUniformValue("Tint")));
}

TEST_F(MaterialTest, AClonedAppearanceHoldsTheMaterialsClone) {
    shared_ptr<Appearance> appearance(new Appearance());
    appearance->m_Material.reset(new Material(TintCore(), factory));
    CloneController controller;
    const shared_ptr<BaseSGElement> clone = controller.Clone(appearance);
    auto* cloned = dynamic_cast<Appearance*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    ASSERT_NE(cloned->m_Material, nullptr);
    EXPECT_NE(cloned->m_Material, appearance->m_Material);
    // Separate blocks mean that a typed write to one material cannot show in the other.
    EXPECT_NE(cloned->m_Material->FindUniformValue("Tint")->GetValuePtr(),
              appearance->m_Material->FindUniformValue("Tint")->GetValuePtr());
}

TEST_F(MaterialTest, TextureSizeComesFromTheFirstTextureSourcesSkipped) {
    // Without a core the uniforms are appended in the order of the calls, and that order decides
    // which texture is the first.
    Material material;
    // The -1 pair shows whether a failing GetTextureSize leaves its argument alone.
    TVec2<int32_t> size(-1, -1);
    // This source does hold a 1x1 texture, so reading through it would give a size and the call
    // would not return false.
    material.SetUniform("Source", variant(shared_ptr<TextureSource>(new ValueSource<shared_ptr<Texture>>(
                                      shared_ptr<Texture>(new SizedTexture(1, 1))))));
    material.SetUniform("Null", variant(shared_ptr<Texture2D>()));
    EXPECT_FALSE(material.GetTextureSize(size));
    EXPECT_EQ(size, TVec2<int32_t>(-1, -1));

    material.SetUniform("Plain", variant(shared_ptr<Texture>(new SizedTexture(16, 8))));
    material.SetUniform("Flat", variant(shared_ptr<Texture2D>(new SizedTexture(32, 4))));
    EXPECT_TRUE(material.GetTextureSize(size));
    // Plain was added before Flat, so 16x8 is the answer and 32x4 is not looked at.
    EXPECT_EQ(size, TVec2<int32_t>(16, 8));
}

TEST(UniformKindTest, AcceptedValueTypesAndKindTexts) {
    struct Row {
        int32_t kind;
        const TypeDesc* type;
        bool accepted;
    };
    // There is no conversion between types: Int refuses float and Color refuses a Vec4. Texture
    // takes both texture pointer types and sources of either, but no cube map, while BumpMap
    // refuses a source that Texture accepts. Kind 11 and Unknown refuse the types tried here.
    const Row rows[] = {
        {UniformTexture, TypeOf<shared_ptr<Texture>>(), true},
        {UniformTexture, TypeOf<shared_ptr<Texture2D>>(), true},
        {UniformTexture, TypeOf<shared_ptr<IUniformSource<shared_ptr<Texture2D>>>>(), true},
        {UniformTexture, TypeOf<shared_ptr<TextureSource>>(), true},
        {UniformTexture, TypeOf<shared_ptr<CubeMap>>(), false},
        {UniformNormalMap, TypeOf<shared_ptr<Texture2D>>(), true},
        {UniformBumpMap, TypeOf<shared_ptr<TextureSource>>(), false},
        {UniformCubeMap, TypeOf<shared_ptr<CubeMap>>(), true},
        {UniformCubeMap, TypeOf<shared_ptr<Texture>>(), false},
        {UniformColor, TypeOf<Color>(), true},
        {UniformColor, TypeOf<shared_ptr<IUniformSource<Color>>>(), true},
        {UniformColor, TypeOf<TVec4<float>>(), false},
        {UniformInt, TypeOf<int32_t>(), true},
        {UniformInt, TypeOf<float>(), false},
        {UniformReal, TypeOf<shared_ptr<IUniformSource<float>>>(), true},
        {UniformVec2, TypeOf<TVec2<float>>(), true},
        {UniformVec3, TypeOf<shared_ptr<IUniformSource<TVec3<float>>>>(), true},
        {UniformVec4, TypeOf<TVec4<float>>(), true},
        {UniformMatrix4, TypeOf<TMatrix4<float>>(), true},
        {11, TypeOf<int32_t>(), false},
        {UniformUnknown, TypeOf<float>(), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsUniformValueType(row.kind, row.type), row.accepted) << row.kind << " " << row.type->name;

    // Two spellings lead to UniformReal, but the way back gives "Real". Names are case-sensitive,
    // and one that is not recognized becomes UniformTexture, not UniformUnknown. A number without
    // a name of its own gives "Unknown".
    EXPECT_EQ(UniformTypeFromText("Float"), UniformReal);
    EXPECT_EQ(UniformTypeFromText("Real"), UniformReal);
    EXPECT_EQ(UniformTypeFromText("Matrix4"), UniformMatrix4);
    EXPECT_EQ(UniformTypeFromText("color"), UniformTexture);
    EXPECT_EQ(UniformTypeFromText("Sampler"), UniformTexture);
    EXPECT_EQ(Str(UniformTypeToText(UniformReal)), "Real");
    EXPECT_EQ(Str(UniformTypeToText(UniformUnknown)), "Unknown");
    EXPECT_EQ(Str(UniformTypeToText(11)), "Unknown");
    EXPECT_EQ(Str(UniformTypeToText(40)), "Unknown");
}

// Creates objects by class name through the scene-graph registry.
class RegistryFactory final : public IObjectsFactory {
public:
    // Registration has to come before the first Create, which looks classes up by name.
    RegistryFactory() { RegisterGraphicsObjects(); }
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override {
        object = CreateSceneGraphObject(className, baseType);
    }
};

TEST_F(MaterialTest, SerializedWithItsCoreAndTypedValues) {
    shared_ptr<AbsoluteMaterialCore> core = TintCore();
    // With a source path the core is written as a mere reference, so its supported uniforms are
    // not in the XML and back gets its uniforms from the Uniform elements.
    core->m_Source = "skin/tint.mat";
    Material material(core, factory);
    material.SetUniform("Tint", Color(0x00FF0000u));  // transparent: keeps its leading zeros

    MaterialVariantSerializator variants;
    XmlWriter writer(&variants);
    XmlWriter::Cursor cursor(writer, writer.AddRootElement("Material"));
    material.Serialize(cursor);
    // The order counts: Serialize first, then the deferred part, and Print when both are done.
    writer.WriteDeferred(cursor, &variants);
    const std::string xml = Str(writer.Print());
    EXPECT_NE(xml.find(R"(<AbsoluteMaterialCore Source="skin/tint.mat"/>)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<Uniform Name="Tint" Type="Color" Value="Color:00ff0000"/>)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<Uniform Name="Tex" Type="Texture" Value=""/>)"), std::string::npos) << xml;

    RegistryFactory objects;
    XmlReaderBase reader(TDesC8(xml.data(), int32_t(xml.size())), objects, TDesC8(), &variants);
    private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> in(reader,
                                                                              reader.FindFirstElement("Material"));
    Material back;
    back.Serialize(in);
    // Must follow Serialize and come before m_Core is used below.
    in.ResolveReferences();
    auto* backCore = dynamic_cast<AbsoluteMaterialCore*>(back.m_Core.get());
    ASSERT_NE(backCore, nullptr);
    EXPECT_EQ(backCore->m_Source, "skin/tint.mat");
    ASSERT_EQ(back.m_Uniforms.size(), 3u);
    EXPECT_EQ(back.m_Uniforms[2].Type, UniformReal);
    EXPECT_TRUE(SameVariant(back.GetUniformValue("Tint"), variant(Color(0x00FF0000u))));
    EXPECT_TRUE(SameVariant(back.GetUniformValue("Alpha"), variant(0.5f)));
    // An empty value reads as an empty text, which the next SetCore parses for its kind.
    EXPECT_TRUE(SameVariant(back.GetUniformValue("Tex"), variant(CStringA())));
    // SetCore settles what the text form left open: the empty string becomes an empty texture
    // value. Tint is already a Color and is kept, not reset to the core's ff0000.
    back.SetCore(core, factory);
    EXPECT_TRUE(back.GetUniformValue("Tex").IsEmpty());
    EXPECT_TRUE(SameVariant(back.GetUniformValue("Tint"), variant(Color(0x00FF0000u))));
}

}  // namespace
}  // namespace mirel::tm
