/*
 * Takes shaders and programs through their whole life on a headless context: source text is
 * written to a scratch file, opened as a File, adapted and compiled by Shader, then attached to a
 * ShaderProgram and linked. Failures are expected as an Exception whose text is compared, usually
 * along with the lines logged before it. GL calls made by the tested classes appear in GLRecorder,
 * while the tests' direct :: calls do not, so they can inspect GL without disturbing the record.
 * The last tests cover objects that have no GL name or lose it with the context.
 */
#include "Core/Exception.h"
#include "GLCommon/GLShader.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Adding the environment while globals are initialised gets it in place before the tests run.
// GoogleTest owns the object, so it is not deleted here; the variable exists only to make the call
// happen.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using Strings = std::vector<std::string>;

// One source for both stages, as skins write them.
constexpr const char* kSharedSource =
    "#version 120\n"
    "#ifdef VERTEX\n"
    "attribute vec4 position;\n"
    "void main() { gl_Position = position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "precision mediump float;\n"
    "uniform vec4 colour;\n"
    "uniform vec3 v3;\n"
    "uniform vec2 v2;\n"
    "uniform float f;\n"
    "uniform int i;\n"
    "uniform mat4 m;\n"
    "void main() { gl_FragColor = colour + vec4(v3, f) + vec4(v2, float(i), 0.0) + m[0] + m[3]; }\n"
    "#endif\n";

// Turns a throw into a value to compare: the Exception's message, or an empty string if f returns
// normally. Other exception types pass through and fail the test.
template <class F>
std::string ThrownText(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// Asks GL for the text it was actually given, after the loader's changes. At most 4095 characters
// come back, so test sources must stay below that; the length does not count the terminator.
std::string SourceOf(int32_t shader) {
    std::vector<char> text(4096);
    GLsizei length = 0;
    ::glGetShaderSource(GLuint(shader), GLsizei(text.size()), &length, text.data());
    return std::string(text.data(), size_t(length));
}

// Returns at most 511 characters, as GL keeps one place of the buffer for the terminator.
std::string InfoLogOf(int32_t shader) {
    char text[512] = {};
    GLsizei length = 0;
    ::glGetShaderInfoLog(GLuint(shader), sizeof text, &length, text);
    return std::string(text, size_t(length));
}

// Gives each test a fresh context and an empty folder of its own. Shaders and programs local to a
// test body are destroyed before these members, so their GL names are deleted while the context
// still exists.
class GLShaderTest : public ::testing::Test {
protected:
    // The file must be written before it is opened; the shader then reads it through a File from
    // the folder's filter and not from a string.
    shared_ptr<File> Open(const std::string& name, const std::string& content) {
        folder.Write(name, content);
        return folder.Filter()->OpenFile(TDesC8(name.c_str()));
    }
    // The opened File is a temporary that lasts until Create returns, so the source has to be read
    // within that call. The final true asks for compilation; with false no GL object is made.
    shared_ptr<Shader> Compiled(int32_t type, const std::string& content) {
        return Shader::Create(*Open(type ? "shared.frag" : "shared.vert", content), type, true);
    }

    HeadlessGL gl;
    ScratchFolder folder;
};

TEST_F(GLShaderTest, TheStageLineFollowsTheVersionLine) {
    const std::string body = "attribute vec4 p;\nvoid main() { gl_Position = p; }\n";
    struct Row {
        int32_t type;
        std::string source;
        std::string compiled;  // what GL was given
        bool compiles;
    };
    // The version line is rewritten to 100, the GLSL version of OpenGL ES 2, and the define goes
    // after it because GLSL allows nothing but blanks and comments ahead of "#version". A source
    // that already says 100 gets its define all the same.
    const Row rows[] = {
        {Shader::kVertex, "#version 120\n" + body, "#version 100\n#define VERTEX\n" + body, true},
        {Shader::kFragment, "#version 120\nprecision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n",
         "#version 100\n#define FRAGMENT\nprecision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n",
         true},
        {Shader::kVertex, "#version 100\n" + body, "#version 100\n#define VERTEX\n" + body, true},
        // Without "#version" the source goes as read.
        {Shader::kVertex, body, body, true},
        // Under 8 bytes: never searched (and no shader).
        {Shader::kVertex, "#versio", "#versio", false},
        // "#version" on the last line without a line feed: no stage line.
        {Shader::kVertex, body + "#version 120", body + "#version 100", false},
    };
    for (const Row& row : rows) {
        Shader shader(row.type);
        const std::string thrown = ThrownText([&] { shader.LoadText(*Open("s.glsl", row.source)); });
        EXPECT_EQ(thrown.empty(), row.compiles) << row.source << thrown;
        // A failed compile still leaves a GL shader in the object, which is what lets the rejected
        // sources be read back and compared too.
        ASSERT_NE(shader.GetName(), -1);
        EXPECT_EQ(SourceOf(shader.GetName()), row.compiled);
    }
}

TEST_F(GLShaderTest, OneSharedSourceLinksIntoAProgramAndTakesUniforms) {
    ShaderProgram program(true);
    ASSERT_NE(program.GetName(), -1);
    const shared_ptr<Shader> vertex = Compiled(Shader::kVertex, kSharedSource);
    const shared_ptr<Shader> fragment = Compiled(Shader::kFragment, kSharedSource);
    EXPECT_TRUE(program.AttachShader(vertex));
    EXPECT_TRUE(program.AttachShader(fragment));
    EXPECT_EQ(program.GetShaders().size(), 2u);
    EXPECT_EQ(ThrownText([&] { program.LinkProgram(); }), "");
    EXPECT_EQ(program.GetUniformLocation("absent"), -1);

    ::glUseProgram(GLuint(program.GetName()));
    const GLuint name = GLuint(program.GetName());
    // Created after the lookup of "absent", so the record starts with the lookup of "colour".
    GLRecorder calls;
    float values[16];
    // The shared source uses each of its uniforms in main; GL may drop an unused one, and its
    // location would then be -1.
    const int32_t colour = program.GetUniformLocation("colour");
    // SetUniform is static and gets only a location, so it writes to the program in use. That is
    // why the program is made current first.
    ShaderProgram::SetUniform(colour, TVec4<float>(0.25f, 0.5f, 0.75f, 1.0f));
    ::glGetUniformfv(name, colour, values);
    // The values are exact in binary, so they can be compared without a tolerance.
    EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    const int32_t v3 = program.GetUniformLocation("v3");
    ShaderProgram::SetUniform(v3, TVec3<float>(1.0f, 2.0f, 3.0f));
    ::glGetUniformfv(name, v3, values);
    EXPECT_EQ(std::vector<float>(values, values + 3), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    const int32_t v2 = program.GetUniformLocation("v2");
    ShaderProgram::SetUniform(v2, TVec2<float>(-1.0f, 4.0f));
    ::glGetUniformfv(name, v2, values);
    EXPECT_EQ(std::vector<float>(values, values + 2), (std::vector<float>{-1.0f, 4.0f}));
    const int32_t f = program.GetUniformLocation("f");
    ShaderProgram::SetUniform(f, 0.125f);
    ::glGetUniformfv(name, f, values);
    EXPECT_EQ(values[0], 0.125f);
    const int32_t i = program.GetUniformLocation("i");
    // The cast picks the integer overload and so glUniform1i; GL refuses a float call on an int
    // uniform.
    ShaderProgram::SetUniform(i, int32_t(7));
    GLint integer = 0;
    ::glGetUniformiv(name, i, &integer);
    EXPECT_EQ(integer, 7);
    TMatrix4<float> matrix;
    // Sixteen different values, so reading them back in the same order also shows that rows and
    // columns were not exchanged.
    for (int k = 0; k < 16; ++k) matrix.m[k] = float(k) + 0.5f;
    const int32_t m = program.GetUniformLocation("m");
    ShaderProgram::SetUniform(m, matrix);
    ::glGetUniformfv(name, m, values);
    EXPECT_EQ(std::vector<float>(values, values + 16), std::vector<float>(matrix.m, matrix.m + 16));

    // One call each, a vector or matrix as one element, not transposed.
    EXPECT_EQ(calls.Names(), (Strings{"glGetUniformLocation", "glUniform4fv", "glGetUniformLocation", "glUniform3fv",
                                      "glGetUniformLocation", "glUniform2fv", "glGetUniformLocation", "glUniform1f",
                                      "glGetUniformLocation", "glUniform1i", "glGetUniformLocation",
                                      "glUniformMatrix4fv"}));
    for (const GLRecorder::Call& call : calls.Calls())
        if (std::string(call.name).find("fv") != std::string::npos) {
            // Argument 1 is the element count: a vec4 is one element, not four floats. The scalar
            // calls have no count, hence the search for "fv".
            EXPECT_EQ(call.args[1], 1.0) << call.name;
        }
    // The last call is the matrix upload, and its argument 2 is the transpose flag, which OpenGL
    // ES 2 requires to be GL_FALSE.
    EXPECT_EQ(calls.Calls().back().args[2], double(GL_FALSE));
    ::glUseProgram(0);
    // GL keeps an error until it is asked for, so this one check covers the calls made before it
    // in the test.
    EXPECT_EQ(::glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLShaderTest, ACompileErrorLogsThePathAndTheInfoLogThenThrows) {
    const shared_ptr<File> file = Open("broken.vert", "#version 100\nvoid main() { undefined_call(); }\n");
    // Starts after the file is opened, so the first captured line comes from the load itself.
    LogCapture log;
    Shader shader(Shader::kVertex);
    EXPECT_EQ(ThrownText([&] { shader.LoadText(*file); }), "TMCHECKM: compilationStatus != GL_FALSE");
    // The GL shader stays with the object (and goes with it).
    const std::string info = InfoLogOf(shader.GetName());
    EXPECT_FALSE(info.empty());
    const Strings lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "E: Shader: " + std::string(file->GetPath().Ptr(), size_t(file->GetPath().Length())));
    EXPECT_EQ(lines[1], "E: Error: " + info);
}

TEST_F(GLShaderTest, ALinkErrorLogsTheProgramInfoLogThenThrows) {
    ShaderProgram program(true);
    EXPECT_TRUE(program.AttachShader(Compiled(Shader::kVertex, "attribute vec4 p;\nvoid main() { gl_Position = p; }\n")));
    // Each stage compiles alone. The fragment shader reads a varying that the vertex shader never
    // declares, which only linking can notice.
    EXPECT_TRUE(program.AttachShader(Compiled(
        Shader::kFragment, "precision mediump float;\nvarying vec4 v;\nvoid main() { gl_FragColor = v; }\n")));
    LogCapture log;
    EXPECT_EQ(ThrownText([&] { program.LinkProgram(); }),
              "TMCHECKM: ShaderProgramStatus( GL_LINK_STATUS ) == GL_TRUE");
    char text[512] = {};
    GLsizei length = 0;
    ::glGetProgramInfoLog(GLuint(program.GetName()), sizeof text, &length, text);
    const Strings lines = log.Lines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "E: Shader program: " + std::string(text, size_t(length)));
    // With an empty info log the comparison above would prove little.
    EXPECT_GT(length, 0);
}

TEST_F(GLShaderTest, AShortReadThrowsBeforeAnyGlObject) {
    const shared_ptr<File> file = Open("short.vert", std::string(100, ' '));
    ASSERT_EQ(file->GetSize(), 100u);
    // Cut down after opening: the File was opened at 100 bytes but the read can deliver only 10,
    // and that difference trips the check.
    std::filesystem::resize_file(folder.Path("short.vert"), 10);
    GLRecorder calls;
    Shader shader(Shader::kVertex);
    EXPECT_EQ(ThrownText([&] { shader.LoadText(*file); }), "TMCHECKM: read_size == source_size");
    // The read is checked before a GL shader is created, so a failure leaves no name behind and
    // nothing to delete.
    EXPECT_EQ(shader.GetName(), -1);
    EXPECT_EQ(calls.Count(), 0u);
}

TEST_F(GLShaderTest, ObjectsWithoutGlNamesAreInert) {
    GLRecorder calls;
    // Made while the renderer has no context: nothing compiled, nothing created.
    const shared_ptr<Shader> uncompiled = Shader::Create(*Open("v.vert", kSharedSource), Shader::kVertex, false);
    ShaderProgram orphan(false);
    EXPECT_EQ(uncompiled->GetName(), -1);
    EXPECT_EQ(uncompiled->GetType(), Shader::kVertex);
    EXPECT_EQ(orphan.GetName(), -1);
    EXPECT_EQ(calls.Count(), 0u);

    const shared_ptr<Shader> compiled = Compiled(Shader::kVertex, kSharedSource);
    ShaderProgram program(true);
    calls.Reset();
    // Attaching needs a name on both sides. A nameless shader, a null one or a nameless program
    // gives false, and nothing is stored or sent to GL.
    EXPECT_FALSE(program.AttachShader(uncompiled));
    EXPECT_FALSE(program.AttachShader(nullptr));
    EXPECT_FALSE(orphan.AttachShader(compiled));
    // Linking a nameless program returns quietly instead of throwing.
    EXPECT_EQ(ThrownText([&] { orphan.LinkProgram(); }), "");
    EXPECT_TRUE(program.GetShaders().empty());
    EXPECT_TRUE(orphan.GetShaders().empty());
    EXPECT_EQ(calls.Count(), 0u);
}

TEST_F(GLShaderTest, TheRendererInvalidatesListedNamesWhenItsContextGoes) {
    GLRenderer& renderer = *gl.renderer;
    shared_ptr<Shader> vertex = Compiled(Shader::kVertex, kSharedSource);
    shared_ptr<Shader> fragment = Compiled(Shader::kFragment, kSharedSource);
    vertex->LinkTo(renderer.GetShaderList());
    fragment->LinkTo(renderer.GetShaderList());
    shared_ptr<ShaderProgram> program(new ShaderProgram(true));
    program->LinkTo(renderer.GetProgramList());
    // Only the vertex shader is attached; the fragment shader loses its name as well, so what
    // counts is being on the list.
    ASSERT_TRUE(program->AttachShader(vertex));
    // Saved now, because GetName gives -1 once the context has gone.
    const GLuint programName = GLuint(program->GetName());

    GLRecorder calls;
    renderer.SetRenderContext(nullptr);
    EXPECT_EQ(vertex->GetName(), -1);
    EXPECT_EQ(fragment->GetName(), -1);
    EXPECT_EQ(program->GetName(), -1);
    renderer.SetRenderContext(gl.context);  // not rebuilt: their owners make new ones
    EXPECT_EQ(vertex->GetName(), -1);
    // With their names already -1 the destructors have nothing to delete. A GL name kept past its
    // context could belong to some other object by then.
    vertex.reset();
    fragment.reset();
    program.reset();
    EXPECT_EQ(calls.Count(), 0u);  // nothing deleted
    // The context was only taken from the renderer, not destroyed, so the GL program is still
    // there and the test deletes it by hand.
    EXPECT_EQ(::glIsProgram(programName), GLboolean(GL_TRUE));
    ::glDeleteProgram(programName);

    // Live objects delete their GL names: the program first, then its shaders.
    shared_ptr<ShaderProgram> live(new ShaderProgram(true));
    // The shader pointer is a temporary, so the program ends up as its last owner and releasing
    // the program deletes both.
    live->AttachShader(Compiled(Shader::kVertex, kSharedSource));
    live->LinkTo(renderer.GetProgramList());
    calls.Reset();
    live.reset();
    EXPECT_EQ(calls.Names(), (Strings{"glDeleteProgram", "glDeleteShader"}));
}

}  // namespace
}  // namespace mirel::tm
