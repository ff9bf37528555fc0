/*
 * Compiles GL shaders from files and links them into programs for OpenGL ES 2. Shader::Create
 * reads a source, adapts its version line, adds a define for the stage and compiles it; compiled
 * shaders then go to AttachShader, LinkProgram joins them, and after that locations can be looked
 * up and passed to SetUniform. In both classes the name -1 stands for no GL object. The work goes
 * through GL(), so it needs a current GL context, deletion in the destructors included.
 */
#include "GLCommon/GLShader.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "FIO/VFS.h"
#include "GLCommon/GLES2Wrapper.h"

#include <GLES2/gl2.h>
#include <algorithm>
#include <string>

namespace mirel::tm {

namespace {

using GetStatus = decltype(GLES2EntryPoints::glGetShaderiv);   // glGetProgramiv alike
using GetInfoLog = decltype(GLES2EntryPoints::glGetShaderInfoLog);  // glGetProgramInfoLog alike

// The status of a shader or program. When it is not GL_TRUE, the object's info
// log (at most 511 bytes) is put into `infoLog`.
GLint QueryStatus(GetStatus getStatus, GetInfoLog getInfoLog, GLuint name, GLenum which, std::string& infoLog) {
    // Starting from GL_FALSE, a query that GL rejects without writing anything counts as a
    // failure.
    GLint status = GL_FALSE;
    getStatus(name, which, &status);
    if (status != GL_TRUE) {
        char text[512] = {};
        GLsizei length = 0;
        getInfoLog(name, GLsizei(sizeof text), &length, text);
        infoLog.assign(text, size_t(std::clamp<GLsizei>(length, 0, GLsizei(sizeof text - 1))));
    }
    return status;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// From the first "#version" of the `size` source bytes on: every run of
// digits whose value is 120 gets '0' as its second digit, and at the first
// line feed `line` is inserted after it. Without "#version", or without a line
// feed after it, nothing is inserted.
void PrepareSource(std::vector<char>& source, size_t size, const TDesC8& line) {
    static constexpr char kVersion[] = "#version";
    const auto end = source.begin() + ptrdiff_t(size);
    const auto found = std::search(source.begin(), end, kVersion, kVersion + sizeof kVersion - 1);
    if (found == end) return;
    for (size_t i = size_t(found - source.begin()); i < source.size(); ++i) {
        if (IsDigit(source[i])) {
            uint32_t value = 0;
            // Growth stops once the value passes 1000, so a very long digit run cannot overflow
            // and wrap round to 120: 99999999 stays at 9999.
            for (size_t j = i; j < source.size() && IsDigit(source[j]); ++j)
                if (value <= 1000) value = value * 10 + uint32_t(source[j] - '0');
            // "#version 120" becomes "#version 100", the GLSL ES version of OpenGL ES 2. A value
            // of 120 takes at least three digits, so i + 1 is inside the buffer.
            if (value == 120) source[i + 1] = '0';
        } else if (source[i] == '\n') {
            // GLSL wants #version ahead of other code, so the define has to follow that line.
            // Everything behind it moves up, the closing zero byte included.
            source.insert(source.begin() + ptrdiff_t(i) + 1, line.begin(), line.end());
            return;
        }
    }
}

}  // namespace

Shader::~Shader() {
    if (m_Name != -1) GL().glDeleteShader(GLuint(m_Name));
}

shared_ptr<Shader> Shader::Create(File& file, int32_t type, bool compile) {
    shared_ptr<Shader> shader(new Shader(type));
    if (compile) shader->LoadText(file);
    return shader;
}

void Shader::LoadText(File& file) {
    const TDesC8 line = m_Type == kVertex ? TDesC8("#define VERTEX\n") : TDesC8("#define FRAGMENT\n");
    const uint32_t source_size = file.GetSize();
    std::vector<char> source;
    source.reserve(size_t(source_size) + 1 + size_t(line.Length()));
    // The extra byte is zero and ends the text, since glShaderSource gets no lengths and reads up
    // to a zero byte.
    source.resize(size_t(source_size) + 1);
    const uint32_t read_size = file.Read(source.data(), source_size);
    TMCHECKM(read_size == source_size);
    if (source_size >= 8) PrepareSource(source, source_size, line);

    const GLES2Wrapper& gl = GL();
    m_Name = int32_t(gl.glCreateShader(m_Type == kVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER));
    const char* text = source.data();
    gl.glShaderSource(GLuint(m_Name), 1, &text, nullptr);
    gl.glCompileShader(GLuint(m_Name));
    const int32_t compilationStatus = ShaderStatus(file.GetPath());
    TMCHECKM(compilationStatus != GL_FALSE);
}

int32_t Shader::ShaderStatus(const TDesC8& path) {
    const GLES2Wrapper& gl = GL();
    std::string infoLog;
    const GLint status = QueryStatus(gl.glGetShaderiv, gl.glGetShaderInfoLog, GLuint(m_Name), GL_COMPILE_STATUS, infoLog);
    if (status != GL_TRUE) {
        TMLOG(LogError, "Shader: ", path);
        TMLOG(LogError, "Error: ", infoLog);
    }
    return status;
}

ShaderProgram::ShaderProgram(bool create) {
    if (create) m_Name = int32_t(GL().glCreateProgram());
}

ShaderProgram::~ShaderProgram() {
    // The body runs before m_Shaders is released, so the program goes first and its shaders, if
    // nothing else holds them, after it.
    if (m_Name != -1) GL().glDeleteProgram(GLuint(m_Name));
}

// m_Shaders holds a share of the shader, so its GL object outlives the caller's pointer. Null or
// uncompiled shaders are refused and not stored.
bool ShaderProgram::AttachShader(const shared_ptr<Shader>& shader) {
    if (!shader || shader->GetName() == -1 || m_Name == -1) return false;
    m_Shaders.push_back(shader);
    GL().glAttachShader(GLuint(m_Name), GLuint(shader->GetName()));
    return true;
}

void ShaderProgram::LinkProgram() {
    if (m_Name == -1) return;
    GL().glLinkProgram(GLuint(m_Name));
    TMCHECKM(ShaderProgramStatus() == GL_TRUE, "ShaderProgramStatus( GL_LINK_STATUS ) == GL_TRUE");
}

int32_t ShaderProgram::ShaderProgramStatus() {
    const GLES2Wrapper& gl = GL();
    std::string infoLog;
    const GLint status =
        QueryStatus(gl.glGetProgramiv, gl.glGetProgramInfoLog, GLuint(m_Name), GL_LINK_STATUS, infoLog);
    if (status != GL_TRUE) TMLOG(LogError, "Shader program: ", infoLog);
    return status;
}

// Gives -1 when the linked program has no active uniform of that name. GL ignores a glUniform call
// with location -1, so a uniform the GLSL compiler dropped can still be set without an error.
int32_t ShaderProgram::GetUniformLocation(const char* name) const {
    return GL().glGetUniformLocation(GLuint(m_Name), name);
}

int32_t ShaderProgram::GetAttribLocation(const char* name) const {
    return GL().glGetAttribLocation(GLuint(m_Name), name);
}

// GL writes to the program in use, not to m_Name, so this program must be the current one before
// the call. The same holds for the other overloads.
void ShaderProgram::SetUniform(int32_t location, int32_t value) {
    GL().glUniform1i(location, value);
}

void ShaderProgram::SetUniform(int32_t location, float value) {
    GL().glUniform1f(location, value);
}

void ShaderProgram::SetUniform(int32_t location, const TVec2<float>& value) {
    const GLfloat v[2] = {value.x, value.y};
    GL().glUniform2fv(location, 1, v);
}

void ShaderProgram::SetUniform(int32_t location, const TVec3<float>& value) {
    const GLfloat v[3] = {value.x, value.y, value.z};
    GL().glUniform3fv(location, 1, v);
}

void ShaderProgram::SetUniform(int32_t location, const TVec4<float>& value) {
    const GLfloat v[4] = {value.x, value.y, value.z, value.w};
    GL().glUniform4fv(location, 1, v);
}

void ShaderProgram::SetUniform(int32_t location, const TMatrix4<float>& value) {
    // OpenGL ES 2 accepts only GL_FALSE for transpose, so value.m has to be in column-major order.
    GL().glUniformMatrix4fv(location, 1, GL_FALSE, value.m);
}

}  // namespace mirel::tm
