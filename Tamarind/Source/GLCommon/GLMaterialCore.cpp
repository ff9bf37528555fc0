/*
 * Builds the GL programs of a material and feeds them before each draw. GLMaterialCore::Load picks
 * the platform entry that fits the renderer, then builds a main GLMaterialMicroCore and one for
 * each mode, with its linked program, blend mode and locations. At draw time SendToRender chooses
 * one of them by the renderer's alpha or current material mode, and that one sets blending, the
 * program and the uniforms. Material uniforms and stored locations are paired by index alone, so
 * both must keep the order of the platform's uniform list. A false result tells the caller to skip
 * the draw.
 */
#include "GLCommon/GLMaterialCore.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Math.h"
#include "Core/TextView.h"
#include "FIO/VFS.h"
#include "GLCommon/GLES2Wrapper.h"
#include "GLCommon/GLRenderer.h"
#include "GLCommon/GLShader.h"
#include "GLCommon/VertexAttributeMap.h"
#include "Graphics/CubeMap.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/UniformSource.h"

#include <GLES2/gl2.h>
#include <algorithm>
#include <cstdio>
#include <string>

namespace mirel::tm {

namespace {

// The result points into the list itself, so it is good only while the list stays unchanged. When
// a name occurs twice the first entry wins; an absent name gives null, which Load uses to end its
// attribute loop.
const CStringA* FindParameter(const GLMaterialMicroCore::Parameters& parameters, const char* name) {
    const TDesC8 wanted(name);
    for (const AbsoluteMaterialCore::Parameter& p : parameters)
        if (p.Name == wanted) return &p.Value;
    return nullptr;
}

// Putting the shader on the renderer's list is what lets SetRenderContext mark it lost when the
// context goes.
shared_ptr<Shader> LoadShader(const CStringA& fileName, int32_t type, GLRenderer& renderer, FSFilter& fileSystem) {
    TMLOG(LogInfo, type == Shader::kVertex ? "Load vertex shader: " : "Load fragment shader: ", fileName);
    const shared_ptr<File> file = fileSystem.OpenFile(fileName.Des());
    shared_ptr<Shader> shader = Shader::Create(*file, type, renderer.GetRenderContext() != nullptr);
    shader->LinkTo(renderer.GetShaderList());
    return shader;
}

// A value of kind T, or of a source of T (false: nothing to send).
template <class T>
bool ReadValue(variant& value, T& out) {
    // A source is asked for its value at the time of sending, so it can feed changing values; a
    // null source counts as nothing to send.
    shared_ptr<IUniformSource<T>>* source = nullptr;
    if (value.GetPtr(source)) return *source && (*source)->GetValue(out);
    out = variant_cast<T>(value);
    return true;
}

// Tries the holders in turn: a texture, a 2D texture, a source of 2D textures, and last whatever
// ReadValue accepts as a texture. A held null pointer and a source without a value both give null,
// and SendToRender then gives up the draw.
shared_ptr<Texture> ReadTexture(variant& value) {
    shared_ptr<Texture>* texture = nullptr;
    if (value.GetPtr(texture)) return *texture;
    shared_ptr<Texture2D>* texture2D = nullptr;
    if (value.GetPtr(texture2D)) return *texture2D;
    shared_ptr<IUniformSource<shared_ptr<Texture2D>>>* source2D = nullptr;
    if (value.GetPtr(source2D)) {
        shared_ptr<Texture2D> result;
        if (*source2D && (*source2D)->GetValue(result)) return result;
        return nullptr;
    }
    shared_ptr<Texture> result;
    if (ReadValue(value, result)) return result;
    return nullptr;
}

}  // namespace

// The order is a contract with SendToRender, which addresses the locations by number: at[0] is
// mWorld, at[5] is Enabled and takes the renderer's alpha, at[8] and at[9] are the corners of the
// draw box. Moving a name means changing those indexes too.
const std::array<const char*, GLMaterialMicroCore::kBuiltInCount> GLMaterialMicroCore::kBuiltInNames = {
    "mWorld", "mView", "mProjection", "mViewProj", "mWorldViewProj",
    "Enabled", "mCameraPos", "mResolution", "BBMin", "BBMax"};

// Both shader names are required, the attributes are optional. GL has locations only for a linked
// program, so the lookups must stay after LinkProgram.
void GLMaterialMicroCore::Load(const Parameters& parameters, GLRenderer& renderer, FSFilter& fileSystem,
                               int32_t blendMode, const std::vector<MaterialCore::SupportedUniform>& uniforms) {
    m_BlendMode = blendMode;
    const CStringA* vertexName = FindParameter(parameters, "VertexShader");
    const CStringA* fragmentName = FindParameter(parameters, "FragmentShader");
    TMCHECKM(vertexName && vertexName->Length(), "vertex_shader_filename.Length()");
    TMCHECKM(fragmentName && fragmentName->Length(), "fragment_shader_filename.Length()");
    const shared_ptr<Shader> vertex = LoadShader(*vertexName, Shader::kVertex, renderer, fileSystem);
    const shared_ptr<Shader> fragment = LoadShader(*fragmentName, Shader::kFragment, renderer, fileSystem);

    m_Program = new ShaderProgram(renderer.GetRenderContext() != nullptr);
    m_Program->LinkTo(renderer.GetProgramList());
    m_Program->AttachShader(vertex);
    m_Program->AttachShader(fragment);
    m_Program->LinkProgram();

    m_AttributeMap = nullptr;
    // Attributes are numbered from 0 without gaps: with Attribute0, Attribute1 and Attribute3
    // present, the loop ends at 2 and the last one is not read. With no Attribute0 the map stays
    // null.
    for (int32_t i = 0;; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "Attribute%d", int(i));
        const CStringA* attribute = FindParameter(parameters, name);
        if (!attribute) break;
        if (!m_AttributeMap) m_AttributeMap = new VertexAttributeMap();
        // The position in m_Locations is the attribute's number, so a name the program does not
        // use is stored too, as -1, to keep the later ones in place.
        m_AttributeMap->m_Locations.push_back(m_Program->GetAttribLocation(std::string(attribute->Ptr(), size_t(attribute->Length())).c_str()));
    }
    for (int32_t i = 0; i < kBuiltInCount; ++i) m_BuiltInLocations[size_t(i)] = m_Program->GetUniformLocation(kBuiltInNames[size_t(i)]);
    m_UniformLocations.clear();
    for (const MaterialCore::SupportedUniform& uniform : uniforms)
        m_UniformLocations.push_back(m_Program->GetUniformLocation(std::string(uniform.Name.Ptr(), size_t(uniform.Name.Length())).c_str()));
}

// Returns false when a sampler that the program uses has no texture, and DrawMesh then draws
// nothing. Blend state, the program in use and the uniforms sent so far have changed by then and
// are not put back.
bool GLMaterialMicroCore::SendToRender(GLRenderer& renderer, Material& material) {
    const GLES2Wrapper& gl = GL();
    renderer.SetVertexAttributeMap(m_AttributeMap);
    if (m_BlendMode == 1) {
        gl.glEnable(GL_BLEND);
        gl.glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
        // Alpha has its own factors so that drawing on an opaque target keeps it opaque: source
        // alpha 0.5 over 1.0 gives 0.5 + 1.0 * 0.5 = 1.0, where the colour factors would give 0.25
        // + 0.5 = 0.75.
        gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else if (m_BlendMode == 2) {
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_ONE, GL_ONE);
    } else {
        // Blending is turned off explicitly, because GL keeps the state that the previous material
        // left.
        gl.glDisable(GL_BLEND);
    }
    if (!m_Program) return true;
    // Uniform calls go to the program in use, so this must come before the first SetUniform below.
    if (!m_Program->GetShaders().empty()) gl.glUseProgram(GLuint(m_Program->GetName()));

    const auto& at = m_BuiltInLocations;
    TMatrix4<float> world, view, projection;
    renderer.GetMatrix(Renderer::kWorld, world);
    renderer.GetMatrix(Renderer::kView, view);
    renderer.GetMatrix(Renderer::kProjection, projection);
    // The renderer's view matrix is the camera's placement in the world: its inverse goes out as
    // mView, and its translation, elements 12 to 14, is sent below as the camera position.
    const TMatrix4<float> inverseView = InverseAffine(view);
    if (at[0] != -1) ShaderProgram::SetUniform(at[0], world);
    if (at[1] != -1) ShaderProgram::SetUniform(at[1], inverseView);
    if (at[2] != -1) ShaderProgram::SetUniform(at[2], projection);
    // The order of the products is world, view, projection. They are worked out only if the
    // program uses one of them.
    if (at[3] != -1 || at[4] != -1) {
        const TMatrix4<float> viewProjection = MultiplyMatrix4(inverseView, projection);
        if (at[3] != -1) ShaderProgram::SetUniform(at[3], viewProjection);
        if (at[4] != -1) ShaderProgram::SetUniform(at[4], MultiplyMatrix4(world, viewProjection));
    }
    if (at[5] != -1) ShaderProgram::SetUniform(at[5], renderer.GetAlpha());
    if (at[6] != -1) ShaderProgram::SetUniform(at[6], TVec3<float>(view.m[12], view.m[13], view.m[14]));
    if (at[7] != -1)
        ShaderProgram::SetUniform(at[7], TVec2<float>(float(renderer.GetPixelWidth()), float(renderer.GetPixelHeight())));
    if (at[8] != -1) ShaderProgram::SetUniform(at[8], renderer.GetDrawBox().min);
    if (at[9] != -1) ShaderProgram::SetUniform(at[9], renderer.GetDrawBox().max);

    int32_t stage = 0;
    // Material and core are separate objects whose lists may differ in length; the shorter one
    // bounds the loop.
    const size_t count = std::min(material.m_Uniforms.size(), m_UniformLocations.size());
    for (size_t i = 0; i < count; ++i) {
        Material::Uniform& uniform = material.m_Uniforms[i];
        const int32_t location = m_UniformLocations[i];
        // Skipping -1 before the texture check means that a missing texture cannot stop the draw
        // when the program does not use that sampler.
        if (location == -1 || uniform.Type < 0 || uniform.Type > 10) continue;
        const bool sampler = uniform.Type <= 3;
        // An empty plain value leaves the uniform as GL last had it in this program, while an
        // empty sampler goes on to the texture check and ends the draw.
        if (uniform.Value.IsEmpty() && !sampler) continue;
        variant& value = uniform.Value;
        switch (uniform.Type) {
        case 0:
        case 1:
        case 2:
        case 3: {
            shared_ptr<Texture> texture;
            shared_ptr<CubeMap>* cube = nullptr;
            if (value.IsEmpty())
                texture = nullptr;
            else if (uniform.Type == 3 && value.GetPtr(cube))
                texture = *cube;
            else if (uniform.Type == 3)
                texture = variant_cast<shared_ptr<Texture>>(value);
            else
                texture = ReadTexture(value);
            if (!texture) {
                // The flag belongs to this micro core, so a texture that stays missing is logged
                // once and not at every draw.
                if (!m_MissingTextureLogged)
                    TMLOG(LogWarning, "GLMaterialMicroCore::SendToRender: empty texture!");
                m_MissingTextureLogged = true;
                return false;
            }
            // Units go only to samplers that are bound, so they run without gaps: for a sampler, a
            // float and another sampler, the samplers get units 0 and 1.
            texture->Bind(stage);
            ShaderProgram::SetUniform(location, stage);
            ++stage;
            break;
        }
        case 4: {
            Color colour(0xFF000000u);
            if (!ReadValue(value, colour)) break;
            // Red sits in the lowest byte and alpha in the highest: 0x80FF4000 gives red 0, green
            // 64/255 = 0.25, blue 1 and alpha 128/255 = 0.50.
            const float k = 1.0f / 255.0f;
            ShaderProgram::SetUniform(location, TVec4<float>(float(colour.value & 0xFF) * k,
                                                             float((colour.value >> 8) & 0xFF) * k,
                                                             float((colour.value >> 16) & 0xFF) * k,
                                                             float(colour.value >> 24) * k));
            break;
        }
        case 5: { int32_t v = 0; if (ReadValue(value, v)) ShaderProgram::SetUniform(location, v); break; }
        case 6: { float v = 0; if (ReadValue(value, v)) ShaderProgram::SetUniform(location, v); break; }
        case 7: { TVec2<float> v; if (ReadValue(value, v)) ShaderProgram::SetUniform(location, v); break; }
        case 8: { TVec3<float> v; if (ReadValue(value, v)) ShaderProgram::SetUniform(location, v); break; }
        case 9: { TVec4<float> v; if (ReadValue(value, v)) ShaderProgram::SetUniform(location, v); break; }
        case 10: { TMatrix4<float> v; if (ReadValue(value, v)) ShaderProgram::SetUniform(location, v); break; }
        default: break;
        }
    }
    return true;
}

GLMaterialCore::~GLMaterialCore() = default;

TDesC8 GLMaterialCore::GetClassName() const { return TDesC8("GLMaterialCore", 14); }

const TypeDesc* GLMaterialCore::GetType() const { return TypeOf<GLMaterialCore>(); }

// An entry fits in one of two ways: its Name is the platform name and its Configuration equals the
// renderer's variant, or its Name is a list split at ';' that contains the key. For platform
// "OpenGLES2" and variant "B" the key is "OpenGLES2:B", found in "A;OpenGLES2:B". The first fit
// wins, and the pointer stays owned by the description.
AbsoluteMaterialCore::Platform* GLMaterialCore::ChoosePlatform(AbsoluteMaterialCore& description,
                                                               const Renderer& renderer) {
    const CStringA& name = renderer.GetPlatformName();
    const CStringA& configuration = renderer.GetPlatformVariant();
    CStringA key = name;
    if (configuration.Length()) {
        key += ":";
        key += configuration;
    }
    for (const shared_ptr<AbsoluteMaterialCore::Platform>& platform : description.m_Platforms) {
        if (!platform) continue;
        if (platform->Name == name) {
            if (platform->Configuration == configuration) return platform.get();
            // The list test must not see this entry: without a variant the key equals the plain
            // name, so it would be accepted despite its different Configuration.
            continue;
        }
        TDesC8 rest = platform->Name.Des();
        while (rest.Length()) {
            const SplitResult part = Split(rest, ';');
            if (part.head == key.Des()) return platform.get();
            rest = part.tail;
        }
    }
    return nullptr;
}

void GLMaterialCore::Load(AbsoluteMaterialCore& description, GLRenderer& renderer, FSFilter& fileSystem) {
    AbsoluteMaterialCore::Platform* platform = ChoosePlatform(description, renderer);
    TMCHECKM(platform, "platform");
    // All micro cores look up their locations from this one list, so a material's uniform i means
    // the same in every mode.
    std::vector<SupportedUniform> uniforms = platform->UniformValues;

    // Built aside: a failure keeps the programs that draw now.
    std::vector<shared_ptr<GLMaterialMicroCore>> built;
    shared_ptr<GLMaterialMicroCore> main(new GLMaterialMicroCore());
    main->Load(platform->Property, renderer, fileSystem, platform->Transparent, uniforms);
    // The main program goes in first, because ChooseMicroCore falls back to front() and
    // IsTransparent asks it.
    built.push_back(main);
    for (const AbsoluteMaterialCore::Mode& mode : platform->Modes) {
        shared_ptr<GLMaterialMicroCore> micro(new GLMaterialMicroCore());
        micro->m_Name = mode.Name;
        const CStringA* transparent = nullptr;
        for (const AbsoluteMaterialCore::Parameter& p : mode.Parameters)
            if (p.Name == TDesC8("Transparent")) {
                transparent = &p.Value;
                break;
            }
        // A mode does not inherit the platform's blend mode: if its Transparent parameter is
        // absent or empty, it gets 0 and draws without blending.
        const int32_t blend = transparent && transparent->Length() ? BlendModeFromText(transparent->Des()) : 0;
        micro->Load(mode.Parameters, renderer, fileSystem, blend, uniforms);
        built.push_back(micro);
    }
    m_SupportedUniforms = std::move(uniforms);
    m_MicroCores = std::move(built);
}

// A fade comes before a material mode: alpha 0.5 asks for the fade mode's name, while exactly 0 or
// 1 leaves the choice to the top of the MaterialMode stack. A name that no micro core carries
// gives the main program. The pointer is good until the next Load replaces the list.
GLMaterialMicroCore* GLMaterialCore::ChooseMicroCore(GLRenderer& renderer) const {
    if (m_MicroCores.empty()) return nullptr;
    const float alpha = renderer.GetAlpha();
    const CStringA* wanted = nullptr;
    if (alpha > 0.0f && alpha < 1.0f) {
        wanted = &renderer.GetFadeModeName();
    } else if (const SceneParameter* top = renderer.GetCurrentParameter(int32_t(ParameterKind::MaterialMode))) {
        wanted = &static_cast<const graphic_parameters::MaterialMode*>(top)->m_Mode;
    }
    if (wanted)
        for (const shared_ptr<GLMaterialMicroCore>& micro : m_MicroCores)
            if (micro->m_Name == *wanted) return micro.get();
    return m_MicroCores.front().get();
}

bool GLMaterialCore::SendToRender(Renderer& renderer, Material& material) {
    // The type code is what makes the static_cast below valid. For another kind of renderer
    // nothing is sent, and true lets the caller carry on.
    if (renderer.GetTypeCode() != GLRenderer::kTypeCode) return true;
    GLRenderer& gl = static_cast<GLRenderer&>(renderer);
    GLMaterialMicroCore* micro = ChooseMicroCore(gl);
    return !micro || micro->SendToRender(gl, material);
}

// Looks at the main program alone: a transparent mode does not count, nor does the additive blend
// mode 2.
bool GLMaterialCore::IsTransparent() { return !m_MicroCores.empty() && m_MicroCores.front()->m_BlendMode == 1; }

// Reads the description again from m_Source and loads it into this same object, so materials that
// hold the core get the new programs. Errors are not caught here, unlike in
// GLRenderer::CreateMaterialCore.
void GLMaterialCore::Reload(Renderer& renderer) {
    TMCHECKM(renderer.GetTypeCode() == GLRenderer::kTypeCode, "GLRenderer");
    GLRenderer& gl = static_cast<GLRenderer&>(renderer);
    TMCHECKM(gl.GetFileSystem(), "file system");
    shared_ptr<AbsoluteMaterialCore> description(new AbsoluteMaterialCore());
    description->m_Source = m_Source;
    AbsoluteMaterialCore::Load(*description, *gl.GetFileSystem());
    Load(*description, gl, *gl.GetFileSystem());
}

}  // namespace mirel::tm
