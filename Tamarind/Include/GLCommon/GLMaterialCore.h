#pragma once
// tm::GLMaterialCore: the OpenGL ES 2 material core. It picks the
// description's platform for the renderer, links one program per material
// mode (tm::GLMaterialMicroCore; the first, unnamed, is the default) and at a
// draw makes the program of the current mode current and sends the built-in
// and the material's uniforms:
//
//     tm::shared_ptr<tm::MaterialCore> core = renderer.CreateMaterialCore(description);  // null on failure
//     core->SendToRender(renderer, material);
//
// Main thread only.

#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/MaterialCore.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mirel::tm {

class FSFilter;
class GLRenderer;
class ShaderProgram;
class VertexAttributeMap;

// One linked program with its blend mode and the locations looked up at load.
class GLMaterialMicroCore : public Referenced {
public:
    using Parameters = std::vector<AbsoluteMaterialCore::Parameter>;
    // Built-in uniforms, in the order they are sent.
    static constexpr int32_t kBuiltInCount = 10;
    static const std::array<const char*, kBuiltInCount> kBuiltInNames;

    // Compiles "VertexShader" and "FragmentShader", links them and looks up
    // the "Attribute<i>" attributes, the built-ins and `uniforms`. Throws
    // tm::Exception on an empty name, a missing file, a compile or link error.
    void Load(const Parameters& parameters, GLRenderer& renderer, FSFilter& fileSystem, int32_t blendMode,
              const std::vector<MaterialCore::SupportedUniform>& uniforms);
    // Blend state, program, built-ins, then the material's uniforms in the
    // core's order. A value of an unexpected type throws the variant cast error.
    // False, with a warning the first time, when a sampler the program reads
    // has no texture: the draw is left out.
    bool SendToRender(GLRenderer& renderer, Material& material);

    CStringA m_Name;  // mode name; empty for the default
    shared_ptr<ShaderProgram> m_Program;
    int32_t m_BlendMode = 0;  // 0 None, 1 Transparent, 2 Add
    shared_ptr<VertexAttributeMap> m_AttributeMap;  // null when no "Attribute0"
    std::array<int32_t, kBuiltInCount> m_BuiltInLocations{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<int32_t> m_UniformLocations;  // per supported uniform; -1 when absent
    bool m_MissingTextureLogged = false;
};

class GLMaterialCore : public MaterialCore {
public:
    GLMaterialCore() = default;
    ~GLMaterialCore() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // Writes and reads nothing.
    void Serialize(ISerializator&) override {}

    // Chooses the platform and builds the micro cores. Throws tm::Exception
    // ("TMCHECKM: platform" when none passes, else as the micro core's Load);
    // the micro cores are replaced only when all of them loaded.
    void Load(AbsoluteMaterialCore& description, GLRenderer& renderer, FSFilter& fileSystem);
    // The platform of `description` this renderer uses, or null.
    static AbsoluteMaterialCore::Platform* ChoosePlatform(AbsoluteMaterialCore& description,
                                                         const Renderer& renderer);

    // The micro core named "Fade" while the alpha is strictly between 0 and 1,
    // else the one named by the top material mode; the default when none matches.
    GLMaterialMicroCore* ChooseMicroCore(GLRenderer& renderer) const;

    // `renderer` must be a tm::GLRenderer; another renderer draws nothing.
    bool SendToRender(Renderer& renderer, Material& material) override;
    bool IsTransparent() override;
    // Reads the description from m_Source again and loads it; a failure
    // throws and keeps the current programs.
    void Reload(Renderer& renderer) override;

    std::vector<shared_ptr<GLMaterialMicroCore>> m_MicroCores;  // default first, then the modes
};
TM_TYPE_NAME("class tm::GLMaterialCore", GLMaterialCore)

}  // namespace mirel::tm
