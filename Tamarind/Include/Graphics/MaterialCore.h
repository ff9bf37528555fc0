#pragma once
// tm::MaterialCore: the shader side of a material, made by the renderer from
// a material description (tm::AbsoluteMaterialCore). It declares which
// uniforms its shaders read, of which kind and with which default text; the
// materials (tm::Material) hold the values:
//
//     tm::shared_ptr<tm::MaterialCore> core = renderer.CreateMaterialCore(description);
//     tm::shared_ptr<tm::Material> material(new tm::Material(core, uniformFactory));
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class AbsoluteMaterialCore;
class Material;
class Renderer;

class MaterialCore : public Referenced, public ISerializable {
public:
    // One uniform the shaders read. In a description it is an element whose
    // tag is the kind's text, with the attributes "Name" and "Value".
    struct SupportedUniform {
        CStringA Name;
        int32_t Type = 12;  // tm::UniformType
        CStringA Value;     // default value text for the uniform factory

        void Serialize(ISerializator& serializator);
    };

    using BoxHandler = Function<void, TBox3D<float>>;
    // Makes the box handler of a material (tm::Material::m_BoxHandler).
    using BoxHandlerFactory = Function<BoxHandler, shared_ptr<Material>>;

    ~MaterialCore() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Makes the program current and sends the material's uniforms. False:
    // the material cannot be drawn now (a sampler without a texture of its
    // own would read whatever texture is bound), so nothing is drawn with it.
    virtual bool SendToRender(Renderer& renderer, Material& material) = 0;
    virtual bool IsTransparent() = 0;
    // The description, or null for a renderer's core.
    virtual AbsoluteMaterialCore* AsAbsolute();
    virtual void Reload(Renderer& renderer) = 0;

    CStringA m_Source;                                  // the description's path; empty for one made in memory
    std::vector<SupportedUniform> m_SupportedUniforms;  // in file order
    BoxHandlerFactory m_BoxHandlerFactory;              // empty unless the application sets it

protected:
    MaterialCore();
    // Copies the source, the supported uniforms and the factory handle; the
    // copy starts without weak references to it.
    MaterialCore(const MaterialCore& other);

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::MaterialCore", MaterialCore)
TM_TYPE_NAME("struct tm::MaterialCore::SupportedUniform", MaterialCore::SupportedUniform)

}  // namespace mirel::tm
