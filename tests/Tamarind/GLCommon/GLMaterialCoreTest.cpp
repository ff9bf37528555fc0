/*
 * Loads material descriptions written to a scratch folder, turns them into GL programs through a
 * renderer and checks the state that drawing leaves in GL. The base fixture provides the path from
 * XML text to description to GLMaterialCore; the derived one adds a shader with built-in and
 * material uniforms. Tests then set alpha, modes, matrices or uniform values, call SendToRender
 * and read the results back from GL or from a GLRecorder. The renderer state has to be set before
 * SendToRender, since that is the call whose effect is measured.
 */
#include "Core/Exception.h"
#include "Core/Math.h"
#include "FIO/VFS.h"
#include "GLCommon/GLMaterialCore.h"
#include "GLCommon/GLRenderer.h"
#include "GLCommon/GLShader.h"
#include "GLCommon/VertexAttributeMap.h"
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/Material.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/UniformSource.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScratchFolder.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// Registration must happen before the tests run, so it is done while this global is initialised.
// GoogleTest takes ownership of the environment; do not delete it through this pointer.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// One source for both stages; "Enabled" reaches the colour so it is kept.
constexpr const char* kShader =
    "#version 100\n"
    "#ifdef VERTEX\n"
    "attribute vec4 position;\n"
    "attribute vec2 uv;\n"
    "varying vec2 t;\n"
    "void main() { t = uv; gl_Position = position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "precision mediump float;\n"
    "varying vec2 t;\n"
    "uniform float Enabled;\n"
    "void main() { gl_FragColor = vec4(t, 0.0, Enabled); }\n"
    "#endif\n";

// Both arguments are pasted in without escaping, so attributes must already carry their quotes, as
// in Name="OpenGLES2".
std::string Platform(const std::string& attributes, const std::string& body) {
    return "<Material><Platform " + attributes + ">" + body + "</Platform></Material>";
}

constexpr const char* kProperty =
    "<Property><VertexShader>a.glsl</VertexShader><FragmentShader>a.glsl</FragmentShader></Property>";

class GLMaterialCoreTest : public ::testing::Test {
protected:
    // The members are used in declaration order: the context in gl and the folder must exist
    // before the file system gets its filter and the renderer is built. Destruction runs the other
    // way, so the renderer member lets go before the context does. Reordering the fields would
    // break both.
    GLMaterialCoreTest() : files(new FileSystem()) {
        files->AddFilter(folder.Filter(), 0, TDesC8("skin"));
        folder.Write("a.glsl", kShader);
        renderer = new GLRenderer(gl.context, files, 0);
    }

    // Writes the text as a file and loads it back through the file system, so the XML parsing is
    // exercised too. Calls that keep the default name overwrite the same m.mat. m_Source has to be
    // set before Load, which receives no other file name.
    shared_ptr<AbsoluteMaterialCore> Description(const std::string& text, const char* name = "m.mat") {
        folder.Write(name, text);
        shared_ptr<AbsoluteMaterialCore> description(new AbsoluteMaterialCore());
        description->m_Source = CStringA(TDesC8(name));
        AbsoluteMaterialCore::Load(*description, *files);
        return description;
    }
    // Wraps the same raw pointer in a second shared_ptr, which works only if the reference count
    // lives in the object itself. A failed creation gives null, so callers assert the result
    // before using it.
    shared_ptr<GLMaterialCore> Core(const std::string& text) {
        shared_ptr<MaterialCore> core = renderer->CreateMaterialCore(*Description(text));
        return shared_ptr<GLMaterialCore>(static_cast<GLMaterialCore*>(core.get()));
    }
    // Calls Load directly, because CreateMaterialCore turns a failure into null and the message
    // would be lost. An empty result means that nothing was thrown.
    std::string LoadError(const std::string& text) {
        GLMaterialCore core;
        try {
            core.Load(*Description(text), *renderer, *files);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "";
    }

    HeadlessGL gl;
    ScratchFolder folder;
    shared_ptr<FileSystem> files;
    shared_ptr<GLRenderer> renderer;
};

// The name may be a list separated by semicolons, and one match is enough. The second and third
// rows have the same Configuration, yet only the one with a list is chosen, so a lone exact name
// is judged more strictly. Each row is checked on the choice itself and on the creation that
// depends on it.
TEST_F(GLMaterialCoreTest, ThePlatformIsChosenByNameAndConfiguration) {
    struct Row {
        std::string attributes;
        bool chosen;
    } rows[] = {
        {R"(Name="OpenGLES2")", true},
        {R"(Name="OpenGLES2" Configuration="Fast")", false},  // rule 1 fails; rule 2 is not tried
        {R"(Name="X;OpenGLES2" Configuration="Fast")", true},
        {R"(Name="X;Y")", false},
        {R"(Name="OpenGLES2;X")", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        shared_ptr<AbsoluteMaterialCore> description = Description(Platform(row.attributes, kProperty));
        EXPECT_EQ(GLMaterialCore::ChoosePlatform(*description, *renderer) != nullptr, row.chosen);
        EXPECT_EQ(renderer->CreateMaterialCore(*description) != nullptr, row.chosen);
    }
}

TEST_F(GLMaterialCoreTest, LoadFailuresThrowAndCreationAnswersNull) {
    EXPECT_EQ(LoadError(Platform(R"(Name="GLES3")", kProperty)), "TMCHECKM: platform");
    // The two shader checks are reached in different ways: here the vertex element is present but
    // empty, below the fragment element is absent altogether. Both end as a zero length.
    EXPECT_EQ(LoadError(Platform(R"(Name="OpenGLES2")",
                                 "<Property><VertexShader></VertexShader><FragmentShader>a.glsl</FragmentShader></Property>")),
              "TMCHECKM: vertex_shader_filename.Length()");
    EXPECT_EQ(LoadError(Platform(R"(Name="OpenGLES2")", "<Property><VertexShader>a.glsl</VertexShader></Property>")),
              "TMCHECKM: fragment_shader_filename.Length()");

    LogCapture log;
    EXPECT_EQ(renderer->CreateMaterialCore(*Description(Platform(R"(Name="GLES3")", kProperty))), nullptr);
    EXPECT_TRUE(log.ContainsText("TMCHECKM: platform")) << log.Text();
}

TEST_F(GLMaterialCoreTest, LoadLogsTheShadersAndMapsTheAttributesUpToTheFirstGap) {
    LogCapture log;
    // Attribute1 is left out on purpose: mapping stops there, so Attribute2 is dropped although
    // position exists in the shader, and m_Locations holds the location of uv alone.
    shared_ptr<GLMaterialCore> core =
        Core(Platform(R"(Name="OpenGLES2")",
                      "<Property><VertexShader>a.glsl</VertexShader><FragmentShader>a.glsl</FragmentShader>"
                      "<Attribute0>uv</Attribute0><Attribute2>position</Attribute2></Property>"
                      "<UniformValues><Real Name=\"Missing\"/><Real Name=\"Enabled\"/></UniformValues>"));
    ASSERT_TRUE(core);
    EXPECT_TRUE(log.Contains("I: Load vertex shader: a.glsl")) << log.Text();
    EXPECT_TRUE(log.Contains("I: Load fragment shader: a.glsl"));
    ASSERT_EQ(core->m_MicroCores.size(), 1u);
    GLMaterialMicroCore& micro = *core->m_MicroCores[0];
    ASSERT_TRUE(micro.m_AttributeMap);
    // The linker picks attribute locations, so the expected value is asked from GL and not written
    // as a constant.
    const GLint uv = ::glGetAttribLocation(GLuint(micro.m_Program->GetName()), "uv");
    EXPECT_EQ(micro.m_AttributeMap->m_Locations, std::vector<int32_t>{uv});
    EXPECT_EQ(micro.m_BuiltInLocations[0], -1);  // no mWorld in the shader
    EXPECT_NE(micro.m_BuiltInLocations[5], -1);  // Enabled
    ASSERT_EQ(micro.m_UniformLocations.size(), 2u);
    // A uniform the shader lacks keeps its slot with location -1, so the indices of
    // m_UniformLocations still match the order of the declarations. Enabled is both declared and
    // built in, and the two must share one location.
    EXPECT_EQ(micro.m_UniformLocations[0], -1);
    EXPECT_EQ(micro.m_UniformLocations[1], micro.m_BuiltInLocations[5]);
    EXPECT_EQ(core->m_SupportedUniforms.size(), 2u);
}

constexpr const char* kModes =
    "<Transparent>Transparent</Transparent>"
    "<Property><VertexShader>a.glsl</VertexShader><FragmentShader>a.glsl</FragmentShader></Property>"
    "<Mode Name=\"Fade\"><VertexShader>a.glsl</VertexShader><FragmentShader>a.glsl</FragmentShader>"
    "<Transparent>Add</Transparent></Mode>"
    "<Mode Name=\"Dim\"><VertexShader>a.glsl</VertexShader><FragmentShader>a.glsl</FragmentShader></Mode>";

TEST_F(GLMaterialCoreTest, TheMicroCoreFollowsAlphaAndMaterialModeAndSetsItsBlendState) {
    shared_ptr<GLMaterialCore> core = Core(Platform(R"(Name="OpenGLES2")", kModes));
    ASSERT_TRUE(core);
    // The property becomes micro core 0 and the modes follow in file order: Fade is 1 and Dim is
    // 2. The rows below use these indices.
    ASSERT_EQ(core->m_MicroCores.size(), 3u);
    EXPECT_TRUE(core->IsTransparent());
    EXPECT_EQ(core->m_MicroCores[1]->m_BlendMode, 2);
    EXPECT_EQ(core->m_MicroCores[2]->m_BlendMode, 0);  // the platform's mode is not inherited

    Material material;
    graphic_parameters::MaterialMode dim;
    dim.m_Mode = CStringA(TDesC8("Dim"));
    graphic_parameters::MaterialMode unknown;
    unknown.m_Mode = CStringA(TDesC8("Other"));
    struct Row {
        float alpha;
        const graphic_parameters::MaterialMode* mode;
        size_t expected;
        // Alpha decides first: 0.5 picks Fade even though Dim is pushed. At 1.0 the pushed mode is
        // looked up by name, and an unknown or absent one falls back to index 0. Alpha 0.0 does
        // not count as fading, so Dim is still chosen. The blend column goes from on to off and
        // back on, so blending must be switched both ways and not just enabled.
        bool blend;
    } rows[] = {
        {0.5f, &dim, 1, true}, {1.0f, nullptr, 0, true}, {1.0f, &dim, 2, false},
        {0.0f, &dim, 2, false}, {1.0f, &unknown, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.alpha << (row.mode ? " with a mode" : ""));
        renderer->SetAlpha(row.alpha);
        if (row.mode) renderer->PushParameter(*row.mode);
        EXPECT_EQ(core->ChooseMicroCore(*renderer), core->m_MicroCores[row.expected].get());
        core->SendToRender(*renderer, material);
        EXPECT_EQ(::glIsEnabled(GL_BLEND) == GL_TRUE, row.blend);
        GLint current = 0;
        ::glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, core->m_MicroCores[row.expected]->m_Program->GetName());
        EXPECT_EQ(renderer->GetVertexAttributeMap(), core->m_MicroCores[row.expected]->m_AttributeMap);
        // Each push needs its matching pop, or the mode would leak into the next row. The checks
        // above are non-fatal, so a failing row still gets here.
        if (row.mode) renderer->PopParameter(*row.mode);
    }
}

TEST_F(GLMaterialCoreTest, AFailedReloadKeepsTheProgramsThatDraw) {
    folder.Write("m.mat", Platform(R"(Name="OpenGLES2")", kModes));
    shared_ptr<AbsoluteMaterialCore> description(new AbsoluteMaterialCore());
    description->m_Source = CStringA(TDesC8("m.mat"));
    AbsoluteMaterialCore::Load(*description, *files);
    shared_ptr<MaterialCore> made = renderer->CreateMaterialCore(*description);
    ASSERT_TRUE(made);
    GLMaterialCore& core = static_cast<GLMaterialCore&>(*made);
    // Copying the list keeps the old micro cores alive. Their addresses therefore cannot be
    // reused, and comparing pointers after a reload tells old from new.
    const auto before = core.m_MicroCores;

    // The second mode's shader no longer compiles.
    folder.Write("bad.glsl", "#version 100\nvoid main() { broken }\n");
    folder.Write("m.mat", Platform(R"(Name="OpenGLES2")",
                                   std::string(kProperty) +
                                       "<Mode Name=\"Dim\"><VertexShader>bad.glsl</VertexShader>"
                                       "<FragmentShader>a.glsl</FragmentShader></Mode>"));
    // Reload gets no text, so the file named by m_Source is what must have changed. The property
    // in it still compiles and only the Dim mode fails, so a list that is partly built must not
    // replace the working one.
    EXPECT_THROW(core.Reload(*renderer), Exception);
    EXPECT_EQ(core.m_MicroCores, before);
    Material material;
    core.SendToRender(*renderer, material);
    GLint current = 0;
    ::glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, before[0]->m_Program->GetName());

    // A good file replaces them.
    folder.Write("m.mat", Platform(R"(Name="OpenGLES2")", kProperty));
    core.Reload(*renderer);
    EXPECT_EQ(core.m_MicroCores.size(), 1u);
    EXPECT_NE(core.m_MicroCores[0], before[0]);
}

// Both stages read every built-in and three material uniforms, so none is
// optimised away.
constexpr const char* kUniformShader =
    "#version 100\n"
    "#ifdef VERTEX\n"
    "attribute vec4 position;\n"
    "uniform mat4 mWorld; uniform mat4 mView; uniform mat4 mProjection;\n"
    "uniform mat4 mViewProj; uniform mat4 mWorldViewProj;\n"
    "uniform vec3 mCameraPos; uniform vec2 mResolution; uniform vec3 BBMin; uniform vec3 BBMax;\n"
    "varying vec4 v;\n"
    "void main() {\n"
    "  v = vec4(mCameraPos + BBMin + BBMax, mResolution.x + mResolution.y);\n"
    "  gl_Position = mWorld * mView * mProjection * mViewProj * mWorldViewProj * position;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "precision mediump float;\n"
    "uniform float Enabled; uniform sampler2D A; uniform sampler2D B; uniform vec4 C;\n"
    "varying vec4 v;\n"
    "void main() { gl_FragColor = v * Enabled + texture2D(A, v.xy) + texture2D(B, v.xy) + C; }\n"
    "#endif\n";

// A colour source whose answer is fixed at construction. When it answers false it leaves value
// untouched, so the caller must go by the return value and not by the colour.
class ColourSource : public IUniformSource<Color> {
public:
    explicit ColourSource(bool answer) : m_Answer(answer) {}
    bool GetValue(Color& value) override {
        // Red is the lowest byte and alpha the highest: 0x804020FF is red 255, green 32, blue 64
        // and alpha 128.
        if (m_Answer) value = Color(0x804020FFu);
        return m_Answer;
    }
    Color* GetValuePointer() override { return nullptr; }
    shared_ptr<IUniformSource<Color>> Clone() override { return new ColourSource(m_Answer); }

private:
    bool m_Answer;
};

class GLMaterialUniformsTest : public GLMaterialCoreTest {
protected:
    GLMaterialUniformsTest() {
        folder.Write("u.glsl", kUniformShader);
        core = Core(Platform(R"(Name="OpenGLES2")",
                             "<Property><VertexShader>u.glsl</VertexShader><FragmentShader>u.glsl</FragmentShader>"
                             "</Property><UniformValues><Texture Name=\"A\"/><Texture Name=\"B\"/>"
                             "<Color Name=\"C\"/></UniformValues>"));
        // GoogleTest's fatal assertions cannot be used in a constructor, so a missing core is
        // reported by throwing. Without this the next line would go through a null pointer.
        if (!core) throw std::runtime_error("no core");
        micro = core->m_MicroCores[0].get();
    }
    // The order A, B, C matches the UniformValues in the description. Tests depend on it when they
    // replace m_Uniforms[0] to change the texture of A.
    void SetUniforms(const variant& a, const variant& b, const variant& c) {
        material.m_Uniforms = {{CStringA(TDesC8("A")), 0, a}, {CStringA(TDesC8("B")), 0, b},
                               {CStringA(TDesC8("C")), 4, c}};
    }
    std::vector<float> Read(int32_t location, int count) {
        // glGetUniformfv takes no buffer size and writes as many floats as the uniform's type has.
        // Sixteen is enough for a mat4; the vector is cut to the wanted count afterwards, so a
        // vec3 is read into 16 slots and returned as 3.
        std::vector<float> values(16);
        ::glGetUniformfv(GLuint(micro->m_Program->GetName()), location, values.data());
        values.resize(size_t(count));
        return values;
    }
    shared_ptr<Texture2D> NewTexture() {
        return renderer->CreateTexture(4, 4, SPF_R8G8B8A8, 0, TextureParameters());
    }

    shared_ptr<GLMaterialCore> core;
    // Points into core without owning anything, so it is valid only while core keeps its first
    // micro core; a reload would leave it dangling.
    GLMaterialMicroCore* micro = nullptr;
    // Members of the derived fixture are destroyed before those of the base, so textures held here
    // are released while the GL context still exists.
    Material material;
};

TEST_F(GLMaterialUniformsTest, BuiltInsCarryTheRenderersState) {
    TMatrix4<float> view = TMatrix4<float>::Identity();
    // The view matrix places the camera in the world: mCameraPos gets its translation (3, -2, 5)
    // unchanged, while mView gets the inverse, whose translation is (-3, 2, -5).
    view.m[12] = 3.0f;
    view.m[13] = -2.0f;
    view.m[14] = 5.0f;
    TMatrix4<float> world = TMatrix4<float>::Identity();
    world.m[0] = 2.0f;
    TMatrix4<float> projection = TMatrix4<float>::Identity();
    // The scales make the order of multiplication visible. The inverse view moves y by 2, which a
    // projection applied after it halves to 1, while the swapped order would leave 2. The world's
    // x scale of 2 does the same for the full product.
    projection.m[5] = 0.5f;
    renderer->SetMatrix(Renderer::kView, view);
    renderer->SetMatrix(Renderer::kWorld, world);
    renderer->SetMatrix(Renderer::kProjection, projection);
    renderer->SetAlpha(1.0f);
    // The two pairs differ so that the test can tell them apart: mResolution must receive the
    // second one, 1920 by 1080.
    renderer->SetViewport(1280, 720, 1920, 1080);
    renderer->SetDrawBox(TBox3D<float>({-1, -2, -3}, {4, 5, 6}));
    core->SendToRender(*renderer, material);

    auto matrix = [](const TMatrix4<float>& m) { return std::vector<float>(m.m, m.m + 16); };
    const TMatrix4<float> inverseView = InverseAffine(view);
    const TMatrix4<float> viewProjection = MultiplyMatrix4(inverseView, projection);
    const auto& at = micro->m_BuiltInLocations;
    EXPECT_EQ(Read(at[0], 16), matrix(world));
    EXPECT_EQ(Read(at[1], 16), matrix(inverseView));
    EXPECT_EQ(inverseView.m[12], -3.0f);
    EXPECT_EQ(Read(at[2], 16), matrix(projection));
    EXPECT_EQ(Read(at[3], 16), matrix(viewProjection));
    EXPECT_EQ(Read(at[4], 16), matrix(MultiplyMatrix4(world, viewProjection)));
    EXPECT_EQ(Read(at[5], 1), std::vector<float>{1.0f});
    EXPECT_EQ(Read(at[6], 3), (std::vector<float>{3.0f, -2.0f, 5.0f}));
    EXPECT_EQ(Read(at[7], 2), (std::vector<float>{1920.0f, 1080.0f}));
    EXPECT_EQ(Read(at[8], 3), (std::vector<float>{-1.0f, -2.0f, -3.0f}));
    EXPECT_EQ(Read(at[9], 3), (std::vector<float>{4.0f, 5.0f, 6.0f}));
}

TEST_F(GLMaterialUniformsTest, TexturesTakeConsecutiveStagesAndColoursAreSentAsFloats) {
    const int32_t a = micro->m_UniformLocations[0];
    const int32_t b = micro->m_UniformLocations[1];
    const int32_t c = micro->m_UniformLocations[2];
    const std::string ua = "glUniform1i(" + std::to_string(a) + ", ";
    const std::string ub = "glUniform1i(" + std::to_string(b) + ", ";
    {
        SetUniforms(NewTexture(), NewTexture(), Color(0x804020FFu));
        // Created after the textures, so the calls that made them are not recorded. The stage
        // numbers start at 0 and follow the order of the uniforms: A gets 0 and B gets 1.
        GLRecorder calls;
        core->SendToRender(*renderer, material);
        EXPECT_EQ(calls.Texts("glUniform1i"), (std::vector<std::string>{ua + "0)", ub + "1)"}));
        EXPECT_EQ(Read(c, 4), (std::vector<float>{1.0f, 32 / 255.0f, 64 / 255.0f, 128 / 255.0f}));
    }
    {
        SetUniforms(NewTexture(), NewTexture(), shared_ptr<IUniformSource<Color>>(new ColourSource(false)));
        GLRecorder calls;
        // A source without a value skips its own uniform but does not stop the draw, unlike a
        // missing texture.
        EXPECT_TRUE(core->SendToRender(*renderer, material));
        EXPECT_TRUE(calls.Texts("glUniform4fv").empty());  // the source had no colour
    }
    {
        // A sampler without its own texture would read the one bound last:
        // the material is not drawn, with one warning.
        LogCapture log;
        // A null texture pointer and an empty variant must be refused alike. B still has a valid
        // texture, but its stage is not sent either. The log capture spans both passes, so two
        // refused draws may produce only one warning.
        for (const variant& missing : {variant(shared_ptr<Texture2D>()), variant()}) {
            SetUniforms(NewTexture(), NewTexture(), Color(0x804020FFu));
            material.m_Uniforms[0].Value = missing;
            GLRecorder calls;
            EXPECT_FALSE(core->SendToRender(*renderer, material));
            EXPECT_TRUE(calls.Texts("glUniform1i").empty());
        }
        EXPECT_EQ(log.Count("W: GLMaterialMicroCore::SendToRender: empty texture!"), 1u) << log.Text();
    }
    {
        // The float is not converted to a colour: the cast throws and the exception leaves
        // SendToRender. ADD_FAILURE is reached only when nothing was thrown.
        SetUniforms(NewTexture(), NewTexture(), 1.5f);
        try {
            core->SendToRender(*renderer, material);
            ADD_FAILURE() << "a float for a colour was sent";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find("Variant cannot be casted from"), std::string::npos) << e.Message();
        }
    }
}

}  // namespace
}  // namespace mirel::tm
