#pragma once
// tm::Shader and tm::ShaderProgram: OpenGL ES 2 shader and program objects
// built from the skin's shader files. One source may hold both stages: the
// line "#define VERTEX" or "#define FRAGMENT" is inserted after its
// "#version" line, and version 120 becomes 100:
//
//     tm::shared_ptr<tm::Shader> vertex = tm::Shader::Create(*file, tm::Shader::kVertex, hasContext);
//     vertex->LinkTo(renderer.GetShaderList());
//     tm::shared_ptr<tm::ShaderProgram> program(new tm::ShaderProgram(hasContext));
//     program->LinkTo(renderer.GetProgramList());
//     program->AttachShader(vertex);  // ... and the fragment shader
//     program->LinkProgram();
//
// Both stay listed with the renderer, which sets their names to -1 (without
// deleting) when its context goes; such objects are inert. Every GL call goes
// through tm::GL(). Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "Graphics/LinkedObject.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class File;

class Shader : public Referenced, public LinkedObject<Shader> {
public:
    static constexpr int32_t kVertex = 0;
    static constexpr int32_t kFragment = 1;

    // A shader of that type with no GL object yet.
    explicit Shader(int32_t type) : m_Type(type) {}
    ~Shader() override;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // A new shader of that type; compiled from the file now when `compile`
    // (true while the renderer has a render context). Throws as LoadText.
    static shared_ptr<Shader> Create(File& file, int32_t type, bool compile);

    // Reads the whole file, inserts the stage line, creates and compiles the
    // GL shader. Throws tm::Exception on a short read and on a compile error.
    void LoadText(File& file);
    // GL_COMPILE_STATUS; when it is not GL_TRUE, logs the path and the info log.
    int32_t ShaderStatus(const TDesC8& path);

    int32_t GetName() const { return m_Name; }
    int32_t GetType() const { return m_Type; }
    // The context is gone: the object becomes inert and is never deleted.
    void MarkLost() { m_Name = -1; }

private:
    int32_t m_Name = -1;  // -1: none
    int32_t m_Type;
};

class ShaderProgram : public Referenced, public LinkedObject<ShaderProgram> {
public:
    // The GL program is created only when `create` (the renderer has a context).
    explicit ShaderProgram(bool create);
    ~ShaderProgram() override;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Keeps and attaches the shader; false, keeping nothing, when the shader
    // or the program has no GL object.
    bool AttachShader(const shared_ptr<Shader>& shader);
    // Links; throws tm::Exception when the link status is not GL_TRUE. An
    // inert program (name -1) is left alone.
    void LinkProgram();
    // GL_LINK_STATUS; when it is not GL_TRUE, logs the info log.
    int32_t ShaderProgramStatus();

    // glGetUniformLocation: -1 when the program has no such uniform.
    int32_t GetUniformLocation(const char* name) const;
    // glGetAttribLocation: -1 when the program has no such attribute.
    int32_t GetAttribLocation(const char* name) const;

    // One GL call each, for the program in use.
    static void SetUniform(int32_t location, int32_t value);
    static void SetUniform(int32_t location, float value);
    static void SetUniform(int32_t location, const TVec2<float>& value);
    static void SetUniform(int32_t location, const TVec3<float>& value);
    static void SetUniform(int32_t location, const TVec4<float>& value);
    static void SetUniform(int32_t location, const TMatrix4<float>& value);

    int32_t GetName() const { return m_Name; }
    const std::vector<shared_ptr<Shader>>& GetShaders() const { return m_Shaders; }
    void MarkLost() { m_Name = -1; }

private:
    std::vector<shared_ptr<Shader>> m_Shaders;
    int32_t m_Name = -1;  // -1: none
};

}  // namespace mirel::tm
