// The loader's shape elements, the short parametrizator and the smart
// animator, loaded from a scratch skin folder; meshes that need renderer
// buffers are made on a headless GL context.
#include "Engine/App/ObjectFactory.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Scene/GuiShapes.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/UniformSource.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Copies exactly Length() bytes, so the text needs no terminating zero. The tests compare
// std::string values, which gtest can print when an expectation fails.
std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// A new material for every name but the empty one, with a colour uniform "color".
class ShapeMaterials final : public IMaterialCache {
public:
    MaterialCoreResult GetMaterialCore(const TDesC8&) override { return {}; }
    shared_ptr<Material> GetMaterial(const TDesC8& name) override {
        // The name is recorded before the empty check, so a request with an empty name would also
        // show up in the list that a test compares.
        asked.push_back(Str(name));
        if (name.IsEmpty()) return nullptr;
        // Each call builds a separate material, even for a name asked before. When two shapes turn
        // out to hold the same uniform source, the sharing therefore comes from the loader and not
        // from this cache.
        shared_ptr<Material> material = make_shared<Material>();
        material->m_Uniforms.push_back(Material::Uniform{"color", UniformColor, variant(Color())});
        return material;
    }
    std::vector<std::string> asked;
};

// The fixture wires one load context to members it owns, then lets each test load a scene from XML
// text and look at the resulting objects. The context is kept between loads within a test, while
// the scene is replaced each time.
class SceneShapesTest : public ::testing::Test {
protected:
    SceneShapesTest() : values(make_shared<SceneValues>()), materials(make_shared<ShapeMaterials>()) {
        RegisterGraphicsObjects();
        // The context gets only a weak reference here; the member "values" is the owner that keeps
        // the object alive for the whole test.
        context.Sources = weak_ptr<DataSource>(values.get());
        context.Files = folder.Filter();
        context.Materials = materials;
        // Factory, uniforms and services are handed over as plain addresses of fixture members, so
        // those members have to outlive every load made through the context.
        context.Factory = &factory;
        context.Uniforms = &uniforms;
        context.Services = &services;
    }

    bool Load(const std::string& xml) {
        // The same file is overwritten on each call, so a test can load several scenes in turn.
        // Callers pass only what goes inside the Scene element.
        folder.Write("main.xml", "<Scene>" + xml + "</Scene>");
        // Starting from a new scene keeps objects of an earlier load from satisfying the checks of
        // a later one, including when the later load fails.
        scene = GuiScene();
        return scene.Load("main.xml", context, false);
    }
    template <class T>
    shared_ptr<T> Root() {
        // The dynamic cast gives null for an empty root as well as for a root of another type, so
        // an ASSERT_TRUE on the result checks the type too.
        return dynamic_pointer_cast<T>(scene.m_Root);
    }
    template <class T>
    shared_ptr<T> Child(size_t index) {
        // Works only when the root is a Group, which is why tests with several elements wrap them
        // in one. A different root, an index past the end or a child of another type all give
        // null.
        auto* group = dynamic_cast<Group*>(scene.m_Root.get());
        return group && index < group->m_Children.size() ? dynamic_pointer_cast<T>(group->m_Children[index]) : nullptr;
    }
    static int32_t VertexCount(const shared_ptr<Geo>& geo) {
        auto* mesh = dynamic_cast<Mesh*>(geo.get());
        // The count is read from the first stream alone. A null geometry, one that is not a Mesh,
        // or a mesh without streams gives -1, which cannot be mistaken for a real count.
        return mesh && !mesh->m_Streams.empty() ? mesh->m_Streams[0]->m_Last : -1;
    }

    ScratchFolder folder;
    LoadServices services;
    shared_ptr<SceneValues> values;
    shared_ptr<ShapeMaterials> materials;
    EngineObjectsFactory factory;
    DefaultUniformFactory uniforms;
    SceneLoadContext context;
    // Declared last and so destroyed first, while the factories, services and values used during
    // loading still exist.
    GuiScene scene;
};

TEST_F(SceneShapesTest, BareRectangleIsAnEnabledUnnamedFillBillboardWithoutMaterial) {
    ASSERT_TRUE(Load("<Rectangle/>"));
    auto appearance = Root<Appearance>();
    ASSERT_TRUE(appearance);
    EXPECT_TRUE(appearance->m_Name.IsEmpty());
    EXPECT_EQ(appearance->m_Enabled, 1.0f);
    auto* billboard = dynamic_cast<Billboard*>(appearance->m_Geo.get());
    ASSERT_NE(billboard, nullptr);
    // Without a Rect the box is the unit square, flat in z.
    EXPECT_EQ(billboard->m_Box, TBox3D<float>({0, 0, 0}, {1, 1, 0}));
    EXPECT_EQ(billboard->m_ImageAlign, 0);
    EXPECT_FALSE(appearance->m_Material);
}

TEST_F(SceneShapesTest, RectangleAttributes) {
    ASSERT_TRUE(Load(R"(<Group>
        <Rectangle Name="A" Enabled="0.5" Rect="r 10 20 100 50" Align="aspect_out" Material="a.mat"/>
        <Rectangle Name="B" Rect="4 5" Align="Center_Center"/>
      </Group>)"));
    auto a = Child<Appearance>(0);
    auto b = Child<Appearance>(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Str(a->m_Name), "A");
    EXPECT_EQ(a->m_Enabled, 0.5f);
    // The "r" form gives a corner and a size: 10 + 100 = 110 and 20 + 50 = 70. Rectangle B below
    // has two numbers only, which are a size starting at the origin.
    EXPECT_EQ(a->m_Geo->m_Box, TBox3D<float>({10, 20, 0}, {110, 70, 0}));
    EXPECT_EQ(static_cast<Billboard&>(*a->m_Geo).m_ImageAlign, 11);
    EXPECT_TRUE(a->m_Material);
    EXPECT_EQ(b->m_Geo->m_Box, TBox3D<float>({0, 0, 0}, {4, 5, 0}));
    EXPECT_EQ(static_cast<Billboard&>(*b->m_Geo).m_ImageAlign, 0);  // names are case-sensitive
}

TEST_F(SceneShapesTest, RectanglesShareOneDeclaredColour) {
    ASSERT_TRUE(Load(R"(<Group>
        <Rectangle Name="A" Material="a.mat"><SharedColor Name="color" Value="ff0000" DeclRef="c"/><Other Name="x"/></Rectangle>
        <Rectangle Name="B" Material="b.mat"><SharedColor Name="color" Ref="c" Value="00ff00"/></Rectangle>
      </Group>)"));
    auto a = Child<Appearance>(0);
    auto b = Child<Appearance>(1);
    ASSERT_TRUE(a && b && a->m_Material && b->m_Material);
    using Source = shared_ptr<IUniformSource<Color>>;
    const Source first = variant_cast<Source>(a->m_Material->GetUniformValue("color"));
    const Source second = variant_cast<Source>(b->m_Material->GetUniformValue("color"));
    ASSERT_TRUE(first);
    // This compares pointers, not colours: both materials must hold the very same source object.
    EXPECT_EQ(first, second);
    Color color;
    ASSERT_TRUE(second->GetValue(color));
    // The six digits "ff0000" carry no alpha, and the loaded value has it filled in as FF.
    EXPECT_EQ(color.value, 0xFFFF0000u);  // the declaring child's value; the referring one's is not read
    // Writing through the first material's source and reading through the second's shows that a
    // later change reaches both shapes.
    first->GetValuePointer()->value = 0xFF123456u;
    ASSERT_TRUE(second->GetValue(color));
    EXPECT_EQ(color.value, 0xFF123456u);
    EXPECT_TRUE(a->m_Material->GetUniformValue("x").IsEmpty());  // another kind of child: an empty value
}

TEST_F(SceneShapesTest, SharedTextureWithoutATextureFailsTheLoad) {
    // No file nothing.png is written to the scratch folder, and one texture that cannot be had
    // makes the whole Load return false.
    EXPECT_FALSE(
        Load(R"(<Rectangle Material="a.mat"><SharedTexture Name="sampler" Value="nothing.png"/></Rectangle>)"));
    ASSERT_TRUE(Load(R"(<Rectangle Material="a.mat"><SharedTexture Name="sampler"/></Rectangle>)"));
    using Source = shared_ptr<IUniformSource<shared_ptr<Texture>>>;
    const Source source = variant_cast<Source>(Root<Appearance>()->m_Material->GetUniformValue("sampler"));
    ASSERT_TRUE(source);
    // Without a Value the load succeeds and the source exists, but the texture pointer inside it
    // is null. The assertion above checks the source, this one its content.
    EXPECT_FALSE(*source->GetValuePointer());
}

TEST_F(SceneShapesTest, ShortParametrizatorAddsNonEmptyTextsInFixedOrder) {
    using Kinds = std::vector<int32_t>;
    struct Row {
        const char* attributes;
        Kinds kinds;
    };
    // The second row lists its attributes in a scrambled order, yet the expected kinds ascend, so
    // the order in the XML has no influence. The third row shows that an empty text counts as an
    // absent attribute.
    const Row rows[] = {
        {R"(Scissor="1 2 30 40")", {5}},
        {R"(SortingOrder="3" MaterialMode="m" Scissor="0 0 1 1" Viewport="0 0 2 2" PrimitiveSize="2" CullFace="Back")",
         {1, 3, 4, 5, 6, 7}},
        {R"(CullFace="" Viewport="")", {}},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(Load(std::string("<Parametrizator ") + row.attributes + "/>")) << row.attributes;
        auto parametrizator = Root<Parametrizator>();
        ASSERT_TRUE(parametrizator);
        Kinds kinds;
        for (const auto& parameter : parametrizator->m_Parameters) {
            kinds.push_back(parameter->GetKind());
            // Parameters made from the short attributes start with m_Enabled at 0, unlike one
            // whose own element says Enabled="1", as in the next test.
            EXPECT_EQ(parameter->m_Enabled, 0) << row.attributes;
        }
        EXPECT_EQ(kinds, row.kinds) << row.attributes;
    }
    ASSERT_TRUE(Load(R"(<Parametrizator Scissor="1 2 30 40" PrimitiveSize="2.5" SortingOrder="4" MaterialMode="glow"
        CullFace="front"/>)"));
    const auto& parameters = Root<Parametrizator>()->m_Parameters;
    ASSERT_EQ(parameters.size(), 5u);
    // The casts here are unchecked and rely on the fixed order: CullFace, PrimitiveSize, Scissor,
    // MaterialMode, SortingOrder. A change to that order in the loader means these indices must
    // change too.
    EXPECT_EQ(static_cast<graphic_parameters::CullFace&>(*parameters[0]).m_Face, 1028);
    EXPECT_EQ(static_cast<graphic_parameters::PrimitiveSize&>(*parameters[1]).m_Size, 2.5f);
    // The four numbers are stored as written; nothing is added up as in the "r" form of Rect.
    EXPECT_EQ(static_cast<graphic_parameters::Scissor&>(*parameters[2]).m_Scissor, TBox2D<int32_t>({1, 2}, {30, 40}));
    EXPECT_EQ(Str(static_cast<graphic_parameters::MaterialMode&>(*parameters[3]).m_Mode), "glow");
    EXPECT_EQ(static_cast<graphic_parameters::SortingOrder&>(*parameters[4]).m_Order, 4.0f);
    // Of these texts "Back" and "back" give 1029, while "BACK" and the unknown "x" end up with the
    // same 1028 as "front" above, without failing the load.
    for (const auto& [text, face] : {std::pair{"Back", 1029}, {"back", 1029}, {"BACK", 1028}, {"x", 1028}}) {
        ASSERT_TRUE(Load(std::string(R"(<Parametrizator CullFace=")") + text + R"("/>)"));
        EXPECT_EQ(static_cast<graphic_parameters::CullFace&>(*Root<Parametrizator>()->m_Parameters.at(0)).m_Face, face)
            << text;
    }
}

TEST_F(SceneShapesTest, ParametrizatorIsThenReadLikeAnyOther) {
    ASSERT_TRUE(Load(R"(<Parametrizator Name="P" Scissor="0 0 8 8">
        <Parameters><DepthTest Enabled="1"/></Parameters>
        <Group Name="C"/>
      </Parametrizator>)"));
    auto parametrizator = Root<Parametrizator>();
    ASSERT_TRUE(parametrizator);
    EXPECT_EQ(Str(parametrizator->m_Name), "P");
    ASSERT_EQ(parametrizator->m_Parameters.size(), 2u);
    // The parameter from the Scissor attribute comes first and the one from the Parameters element
    // is appended after it, so the short form adds to the ordinary list and does not replace it.
    EXPECT_EQ(parametrizator->m_Parameters[0]->GetKind(), 5);
    EXPECT_EQ(parametrizator->m_Parameters[1]->GetKind(), 2);
    EXPECT_EQ(parametrizator->m_Parameters[1]->m_Enabled, 1);
    ASSERT_EQ(parametrizator->m_Children.size(), 1u);
    EXPECT_EQ(Str(parametrizator->m_Children[0]->m_Name), "C");
}

TEST_F(SceneShapesTest, SmartAnimatorReadsThroughItsFactoryAndResolvesTargets) {
    ASSERT_TRUE(Load(R"(<Group>
        <Group Name="T" DeclRef="t"/>
        <SmartAnimator Name="S" TimeEnd="2" ModifiedSubScene="t">
          <LerpEnabled Target="t" From="0" To="0.5"/>
          <AnimatedReal Name="plain" Member="Enabled"><TrackReal/></AnimatedReal>
        </SmartAnimator>
      </Group>)"));
    auto animator = Child<Animator>(1);
    ASSERT_TRUE(animator);
    EXPECT_EQ(Str(animator->m_Name), "S");
    // The reference is matched against DeclRef "t", not against the group's Name "T". The target
    // is held weakly, hence the lock.
    EXPECT_EQ(animator->m_ModifiedSubScene.lock(), Child<Group>(0));
    ASSERT_EQ(animator->m_Variables.size(), 2u);
    EXPECT_EQ(animator->m_Variables[0]->m_Target.lock(), Child<Group>(0));
    // TimeEnd stands on the animator element but is read back from the control attached to a
    // track, so the animator's timing must have been passed down to it.
    const shared_ptr<AnimaControl> control = animator->m_Variables[0]->m_Tracks.at(0)->m_AnimaControl;
    ASSERT_TRUE(control);
    EXPECT_EQ(control->TimeEnd, 2.0f);
    // Pointer equality again: the tracks of both variables run on one control, whichever element
    // created them.
    EXPECT_EQ(animator->m_Variables[1]->m_Tracks.at(0)->m_AnimaControl, control);
}

TEST_F(SceneShapesTest, PrimitivesFromTheGenerators) {
    ASSERT_TRUE(Load(R"(<Group>
        <Cone Segments="4" Rings="1"/>
        <Cylinder Segments="4" Rings="2" Length="3"/>
        <Sphere Segments="4" Rings="3" Length="5"/>
        <Sphere Segments="4" Rings="3"/>
        <Cone Segments="0"/>
      </Group>)"));
    // With Segments 4 and Rings 1 the cone has (1 + 3) * 4 + 2 = 18 vertices. The cylinder adds 2
    // to its rings instead of 3, so Rings 2 also gives 18. The sphere has Segments + 1 vertices
    // for each ring, here 5 * 3 = 15.
    EXPECT_EQ(VertexCount(Child<Appearance>(0)->m_Geo), (1 + 3) * 4 + 2);
    EXPECT_EQ(VertexCount(Child<Appearance>(1)->m_Geo), (2 + 2) * 4 + 2);
    EXPECT_EQ(VertexCount(Child<Appearance>(2)->m_Geo), (4 + 1) * 3);
    // Length means nothing to a sphere.
    const auto* a = static_cast<Mesh*>(Child<Appearance>(2)->m_Geo.get());
    const auto* b = static_cast<Mesh*>(Child<Appearance>(3)->m_Geo.get());
    EXPECT_EQ(a->m_Box, b->m_Box);
    // The refusal costs only the geometry: the load as a whole still succeeds and the Appearance
    // is there with a null m_Geo.
    EXPECT_FALSE(Child<Appearance>(4)->m_Geo);  // refused by the generator, logged there
}

TEST_F(SceneShapesTest, RendererShapesOnHeadlessGL) {
    HeadlessGL gl(32, 32);
    // Has to be set before Load, because the shapes in this test create renderer buffers while
    // they are being loaded.
    context.Render = gl.renderer.get();
    ImaxDescription defaults;
    EXPECT_EQ(defaults.ScreenSize, TVec2<float>(19.2f, 10.8f));
    EXPECT_EQ(defaults.DistanceToPlane, 19.0f);
    EXPECT_EQ(defaults.DistanceToScreen, 5.0f);
    EXPECT_EQ(defaults.TextureRange, TBox2D<float>({0, 0}, {1, 1}));

    ASSERT_TRUE(Load(R"(<Group>
        <IMAX/>
        <RoundedRectangle Name="R" Rect="0 0 200 100" Points="3" Radius="8" EdgeWidth="2" Thickness="1"
          Color="ff0000" Material="other.mat"/>
        <RoundedRectangle Name="T" Points="2" Texture="tex.png"/>
      </Group>)"));
    EXPECT_EQ(VertexCount(Child<Appearance>(0)->m_Geo), 80);
    auto rounded = Child<Appearance>(1);
    ASSERT_TRUE(rounded && rounded->m_Geo);
    // Each of the 3 Points accounts for 12 vertices, with 4 more on top: 40 in all.
    EXPECT_EQ(VertexCount(rounded->m_Geo), 12 * 3 + 4);
    EXPECT_EQ(rounded->m_Geo->m_Box, TBox3D<float>({0, 0, 0}, {200, 100, 0}));
    // One request for each rounded rectangle and none for IMAX. The "other.mat" given in the XML
    // is never asked for, as the element uses its own fixed material.
    EXPECT_EQ(materials->asked, (std::vector<std::string>{"tile_glass.mat", "tile_glass.mat"}));
    const shared_ptr<Material>& material = rounded->m_Material;
    ASSERT_TRUE(material);
    EXPECT_EQ(variant_cast<float>(material->GetUniformValue("Radius")), 8.0f);
    EXPECT_EQ(variant_cast<float>(material->GetUniformValue("EdgeWidth")), 2.0f);
    // Here the uniform holds a plain Color, not a shared source as with SharedColor, so it is cast
    // to the value type directly.
    EXPECT_EQ(variant_cast<Color>(material->GetUniformValue("color")).value, 0xFFFF0000u);
    EXPECT_EQ(material->FindUniformValue("sampler"), nullptr);  // no texture: "sampler" untouched
    // A texture text goes through the uniform factory, which logs the missing uniform.
    EXPECT_TRUE(Child<Appearance>(2)->m_Material);
}

}  // namespace
}  // namespace mirel::tm
