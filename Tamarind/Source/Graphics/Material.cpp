#include "Graphics/Material.h"

#include "Core/Types.h"
#include "Graphics/Texture.h"
#include "SceneGraph/UniformSource.h"
#include "Serialization/MemberPathHooks.h"

namespace mirel::tm {

namespace {

variant UniformValue(Referenced& material, const TDesC8& name) {
    return static_cast<Material&>(material).GetUniformValue(name);
}

template <class T>
void* SourceValue(void* held) {
    const shared_ptr<IUniformSource<T>>& source = *static_cast<shared_ptr<IUniformSource<T>>*>(held);
    return source ? source->GetValuePointer() : nullptr;
}

// Member paths through a material member name its uniforms. Set whenever this
// file is linked in, that is whenever a material can exist.
[[maybe_unused]] const bool kMemberPathHooks = [] {
    MemberPathHooks& hooks = GetMemberPathHooks();
    hooks.material = TypeOf<Material>();
    hooks.uniformValue = &UniformValue;
    hooks.colorSource = TypeOf<shared_ptr<IUniformSource<Color>>>();
    hooks.colorSourceValue = &SourceValue<Color>;
    hooks.texture = TypeOf<shared_ptr<Texture>>();
    hooks.textureSource = TypeOf<shared_ptr<IUniformSource<shared_ptr<Texture>>>>();
    hooks.textureSourceValue = &SourceValue<shared_ptr<Texture>>;
    return true;
}();

}  // namespace

Material::~Material() = default;

variant Material::GetUniformValue(const TDesC8& name) const {
    for (const Uniform& uniform : m_Uniforms)
        if (uniform.Name == name) return uniform.Value;
    return variant();
}

void Material::SetUniform(const TDesC8& name, const variant& value) {
    if (value.IsEmpty()) return;
    for (Uniform& uniform : m_Uniforms) {
        if (uniform.Name == name) {
            uniform.Value = value;
            return;
        }
    }
    m_Uniforms.push_back(Uniform{CStringA(name), kUnknownUniform, value});
}

}  // namespace mirel::tm
