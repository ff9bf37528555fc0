// The star field: its factory entry, its serialized groups and defaults, stars
// on the shell around InitPos, and a scene of its own drawn as points on the
// surfaceless EGL context with the material's "Time" following the frames.

#include "Core/Random.h"
#include "Core/ServiceProvider.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/TextureCache/MaterialCache.h"
#include "GLCommon/GLRenderer.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/UniformFactory.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/Player/StarParticles.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ScratchFolder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::shared_ptr;
using zemo::StarParticles;

// Goes straight to the star field's own factory function, with no services; an unknown name gives
// null.
shared_ptr<tm::Referenced> Create(const char* className) { return zemo::CreateStarParticles(className, nullptr); }

TEST(StarParticlesTest, OnlyTheExactClassNameMakesAStarField) {
    EXPECT_TRUE(dynamic_cast<StarParticles*>(Create("StarParticles").get()));
    // The whole name must match: other case, a missing letter, a different class and an empty name
    // are each refused.
    for (const char* name : {"starparticles", "StarParticle", "TParticlesComplexStorage2", ""})
        EXPECT_FALSE(Create(name)) << name;
    // The application's factory asks it last.
    zemo::ObjectsFactory factory(nullptr);
    shared_ptr<tm::Referenced> object;
    factory.Create(object, "StarParticles", tm::TypeOf<tm::BaseSGElement>());
    EXPECT_TRUE(dynamic_cast<StarParticles*>(object.get()));
}

TEST(StarParticlesTest, GroupsAndDefaultsAreWrittenAndReadBack) {
    shared_ptr<tm::Referenced> made = Create("StarParticles");
    auto& stars = static_cast<StarParticles&>(*made);
    // Given a value so that its absence from the text below shows that the name is not serialized.
    stars.m_Name = "not written";
    // Comparing the full text fixes the order of groups and attributes and the formats too:
    // colours in hex, whole sizes without a decimal point, vectors with one. Groups with no
    // attributes are still written.
    EXPECT_EQ(tm::WriteXml(stars, "StarParticles"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<StarParticles>\n"
              "    <Init MinColor=\"0\" MaxColor=\"ffffffff\" MinSize=\"1\" MaxSize=\"10\" InitPos=\"0.0 0.0 0.0\" "
              "InitRadius=\"1\"/>\n"
              "    <Update/>\n"
              "    <Manager BufferSize=\"0\" Material=\"\"/>\n"
              "    <Generator ParticlesPerSecond=\"1\" ParticleTimeLive=\"5\" InitialNumberOfParticles=\"0\"/>\n"
              "    <TimeLive MaxTime=\"5\" InitialNumberOfParticles=\"0\"/>\n"
              "    <EmitStrategy SparksNumber=\"1\"/>\n"
              "    <InitDynamic/>\n"
              "</StarParticles>\n");

    tm::SceneRegistryFactory factory;
    // Read over the same object. What the text leaves out keeps its value: MaxColor stays
    // ffffffff, MinSize 1 and ParticleTimeLive 5. Whole groups such as Update may be missing as
    // well.
    tm::ReadXml("<StarParticles><Init MinColor=\"ff000010\" MaxSize=\"3\" InitPos=\"1 2 3\" InitRadius=\"50\"/>"
                "<Manager BufferSize=\"64\" Material=\"stars.mat\"/><Generator ParticlesPerSecond=\"2.5\"/>"
                "<TimeLive MaxTime=\"8\" InitialNumberOfParticles=\"12\"/><EmitStrategy SparksNumber=\"3\"/>"
                "</StarParticles>",
                "StarParticles", stars, factory);
    EXPECT_EQ(stars.m_Init.m_A.MinColor.value, 0xFF000010u);
    EXPECT_EQ(stars.m_Init.m_A.MaxColor.value, 0xFFFFFFFFu);
    EXPECT_EQ(stars.m_Init.m_B.MaxSize, 3.0f);
    EXPECT_EQ(stars.m_Init.m_B.MinSize, 1.0f);
    EXPECT_EQ(stars.m_Init.m_C.InitPos, (tm::TVec3<float>(1, 2, 3)));
    EXPECT_EQ(stars.m_Init.m_C.InitRadius, 50.0f);
    EXPECT_EQ(stars.m_Manager.BufferSize, 64u);
    EXPECT_EQ(tm::Str(stars.m_Manager.Material), "stars.mat");
    EXPECT_EQ(stars.m_Generator.ParticlesPerSecond, 2.5f);
    EXPECT_EQ(stars.m_Generator.ParticleTimeLive, 5.0f);
    EXPECT_EQ(stars.m_Live.MaxTime, 8.0f);
    EXPECT_EQ(stars.m_Live.InitialNumberOfParticles, 12u);
    EXPECT_EQ(stars.m_Emit.SparksNumber, 3u);
}

// What the manager asks of the application: the renderer, the material cache
// and the uniform factory.
class Services final : public tm::IServiceProvider {
public:
    // The renderer and materials are borrowed plain pointers, null until a test sets them, and the
    // test must keep their owners alive. Only the uniform factory lives inside this object and
    // needs converting to its interface.
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::Renderer*>()) return renderer;
        if (type == tm::TypeOf<tm::IMaterialCache*>()) return materials;
        if (type == tm::TypeOf<tm::IUniformFactory*>()) return static_cast<tm::IUniformFactory*>(&uniforms);
        return nullptr;
    }
    tm::Renderer* renderer = nullptr;
    tm::IMaterialCache* materials = nullptr;
    tm::DefaultUniformFactory uniforms;
};

// No material cache is set, since only the vertex records are examined and nothing is drawn.
TEST(StarParticlesTest, StarsStartOnTheShellAroundInitPosOutsideThePolarCaps) {
    shared_ptr<RecordingRenderer> renderer(new RecordingRenderer());
    Services services;
    services.renderer = renderer.get();
    StarParticles stars;
    // As many slots as initial stars, so the loop below finds a star in each of the 200 records.
    stars.m_Manager.BufferSize = 200;
    stars.m_Live.InitialNumberOfParticles = 200;
    stars.m_Init.m_C.InitPos = {10, 20, 30};
    stars.m_Init.m_C.InitRadius = 5;
    // A fixed seed gives the same directions on each run, so a failure can be repeated.
    tm::SeedRandomState(11);
    stars.Start(&services);
    tm::VertexBuffer& buffer = *stars.m_Manager.m_Mesh->m_Streams[0]->m_Buffer;
    // Reads the vertices back from the mesh's first stream; the pointer is valid only until
    // Unlock.
    const auto* records = static_cast<const tm::ParticlePVSCT*>(buffer.Lock(0, buffer.GetSize(), 1));
    for (int i = 0; i < 200; ++i) {
        const tm::ParticlePVSCT& star = records[i];
        const tm::TVec3<float>& d = star.Direction;
        // Direction is a unit vector, within rounding.
        ASSERT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f) << i;
        // On a unit sphere |z| below 0.6 keeps a star within about 37 degrees of the equator, as
        // asin(0.6) is 36.9 degrees.
        ASSERT_LT(std::fabs(d.z), 0.6f) << i;
        // Position is InitPos plus Direction times InitRadius: the direction (1, 0, 0) would put a
        // star at (15, 20, 30).
        const tm::TVec3<float> offset = star.Position - stars.m_Init.m_C.InitPos;
        ASSERT_NEAR(offset.x, d.x * 5, 1e-4f) << i;
        ASSERT_NEAR(offset.y, d.y * 5, 1e-4f) << i;
        ASSERT_NEAR(offset.z, d.z * 5, 1e-4f) << i;
    }
    buffer.Unlock();
}

// Points at the centre of clip space, sized by their "psize", in their colour.
constexpr const char* kPointShader =
    "#version 100\n"
    "#ifdef VERTEX\n"
    "attribute vec3 position;\n"
    "attribute vec3 direction;\n"
    "attribute float psize;\n"
    "attribute vec4 colour;\n"
    "attribute float age;\n"
    "uniform float Time;\n"
    "varying vec4 c;\n"
    "void main() {\n"
    "  c = vec4(colour.rgb + direction * 0.0, colour.a * clamp(Time + age + 1.0, 0.0, 1.0));\n"
    "  gl_PointSize = psize;\n"
    "  gl_Position = vec4(position, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "precision mediump float;\n"
    "varying vec4 c;\n"
    "void main() { gl_FragColor = c; }\n"
    "#endif\n";

// Both stages load one file, which is split by its VERTEX and FRAGMENT sections. The attribute
// names must be spelled as in the shader. The shader mentions direction, age and Time without
// changing the colour: the direction is multiplied by zero, and the clamp gives 1 whenever Time +
// age is zero or more. An input that a shader never uses may be dropped by the GLSL compiler.
constexpr const char* kStarsMaterial =
    "<Material><Platform Name=\"OpenGLES2\"><Property><VertexShader>point.glsl</VertexShader>"
    "<FragmentShader>point.glsl</FragmentShader><Attribute0>position</Attribute0><Attribute1>direction</Attribute1>"
    "<Attribute2>psize</Attribute2><Attribute3>colour</Attribute3><Attribute4>age</Attribute4></Property>"
    "<UniformValues><Real Name=\"Time\" Value=\"0\"/></UniformValues></Platform></Material>";

// Two green stars of 4 pixels at the centre that live one second; no new ones.
constexpr const char* kStarsScene =
    "<Scene><StarParticles><Init MinColor=\"ff00ff00\" MaxColor=\"ff00ff00\" MinSize=\"4\" "
    "MaxSize=\"4\" InitRadius=\"0\"/><Manager BufferSize=\"4\" Material=\"stars.mat\"/>"
    "<Generator ParticlesPerSecond=\"0\"/><TimeLive MaxTime=\"1\" InitialNumberOfParticles=\"2\"/>"
    "</StarParticles></Scene>";

TEST(StarParticlesTest, ASceneOfItsOwnDrawsLivePointsWithTheFrameTime) {
    tm::RegisterGraphicsObjects();
    HeadlessGL gl(16, 16);
    ScratchFolder folder;
    // The files refer to each other by name: the scene names stars.mat, which names point.glsl. A
    // renamed file has to be changed in both places.
    folder.Write("point.glsl", kPointShader);
    folder.Write("stars.mat", kStarsMaterial);
    folder.Write("Stars.xml", kStarsScene);
    shared_ptr<tm::FileSystem> files(new tm::FileSystem());
    files->AddFilter(folder.Filter(), 0, "skin");
    shared_ptr<tm::GLRenderer> renderer(new tm::GLRenderer(gl.context, files, 0));
    renderer->SetViewport(16, 16, 16, 16);
    shared_ptr<tm::MaterialCache> materials(new tm::MaterialCache(renderer, files));
    Services services;
    services.renderer = renderer.get();
    services.materials = materials.get();
    zemo::ObjectsFactory factory(&services);
    tm::SceneLoadContext context;
    context.Files = files;
    context.Render = renderer.get();
    context.Materials = materials;
    context.Factory = &factory;
    context.Uniforms = &services.uniforms;
    context.Services = &services;
    // Declared after everything the context points to. Locals are destroyed in reverse order, so
    // the scene goes while the renderer, factory and services it was loaded with still exist.
    tm::GuiScene scene;
    ASSERT_TRUE(scene.Load("Stars.xml", context, true));
    // The Scene element does not become an object of its own here; its StarParticles child is the
    // root.
    auto* stars = dynamic_cast<StarParticles*>(scene.m_Root.get());
    ASSERT_NE(stars, nullptr);
    // Shows that the material was really built. Without this check, the black picture expected at
    // the end could also come from a material that failed to load.
    ASSERT_TRUE(stars->m_Manager.m_Appearance->m_Material->m_Core);

    // Draws one frame over opaque black and returns the centre and a corner. Clip-space zero falls
    // on pixel 8 of 16, and a point 4 pixels wide reaches from 6 to 10, so it covers (8, 8) and
    // leaves (0, 0) as background.
    const auto draw = [&] {
        renderer->BeginFrame(tm::TBox2D<int32_t>({0, 0}, {16, 16}));
        tm::ClearParams clear;
        clear.Flags = tm::ClearParams::kColor;
        clear.Color = tm::Color(0xFF000000u);
        renderer->Clear(clear);
        tm::DrawerVisitor drawer(renderer.get());
        drawer.Draw(scene.m_Root.get(), 16, 16, nullptr, nullptr, nullptr, 1.0f);
        return std::make_pair(ReadPixel(8, 8), ReadPixel(0, 0));
    };
    tm::PredrawParams frame;
    // Half a second a step against a life of one second: the stars are alive after the first
    // Update, at 0.5, and finished after the second, at 1.0. A star ends on reaching MaxTime, not
    // only after passing it, and with no new ones per second nothing replaces it.
    frame.TimeStep = 0.5f;
    stars->Update(frame);
    const tm::variant time = stars->m_Manager.m_Appearance->m_Material->GetUniformValue("Time");
    // The variant gives only an untyped pointer, so the type must be confirmed before the cast
    // below.
    ASSERT_EQ(time.GetType(), tm::TypeOf<float>());
    EXPECT_EQ(*static_cast<const float*>(time.GetValuePtr()), 0.5f);
    EXPECT_EQ(draw(), std::make_pair(Rgba{0, 255, 0, 255}, Rgba{0, 0, 0, 255}));

    stars->Update(frame);  // both reach MaxTime: the ring is empty and nothing is drawn
    EXPECT_EQ(draw().first, (Rgba{0, 0, 0, 255}));
}

}  // namespace
}  // namespace mirel
