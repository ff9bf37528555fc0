/*
 * Keeps a material's uniform values in step with its core: the core declares which uniforms there
 * are, with a kind and a default text, and the material holds a named variant for each. SetCore
 * rebuilds the list and carries old values over by name, with the uniform factory turning text
 * into typed values. The getters and setters find a uniform by a linear search on its name, so the
 * first of two equal names wins. A value is either plain or a shared source that supplies it, and
 * the typed setters leave a source in place. Clone gives the copy its own values and passes colour
 * and texture sources to a controller.
 */
#include "Graphics/Material.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Types.h"
#include "Graphics/CubeMap.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/UniformSource.h"
#include "Serialization/MemberPathHooks.h"
#include "Serialization/StdContainers.h"

#include <utility>

namespace mirel::tm {

namespace {

variant UniformValue(Referenced& material, const TDesC8& name) {
    return static_cast<Material&>(material).GetUniformValue(name);
}

// The cast from void* is unchecked, so each hook must pair this function with the type descriptor
// of the same T. An empty source gives null.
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

// A plain value or a source of it.
template <class T>
bool IsValueOrSource(const TypeDesc* type) {
    return type == TypeOf<T>() || type == TypeOf<shared_ptr<IUniformSource<T>>>();
}

// The result points into the vector, so it holds only until the vector grows or is rebuilt.
const Material::Uniform* FindUniform(const std::vector<Material::Uniform>& uniforms, const TDesC8& name) {
    for (const Material::Uniform& uniform : uniforms)
        if (uniform.Name == name) return &uniform;
    return nullptr;
}

Material::Uniform* FindUniform(std::vector<Material::Uniform>& uniforms, const TDesC8& name) {
    // Casting const away is sound here because the caller's vector is not const.
    return const_cast<Material::Uniform*>(FindUniform(std::as_const(uniforms), name));
}

}  // namespace

// Decides whether an empty uniform of a declared kind may take a value of this type;
// SetExistingUniform relies on it. The match is on the exact type: UniformColor takes a Color or a
// source of Color, but not a TVec4<float>. Kinds without a case accept nothing.
bool IsUniformValueType(int32_t type, const TypeDesc* valueType) {
    switch (type) {
        case UniformTexture:
            return valueType == TypeOf<shared_ptr<Texture>>() || valueType == TypeOf<shared_ptr<Texture2D>>() ||
                   valueType == TypeOf<shared_ptr<IUniformSource<shared_ptr<Texture2D>>>>() ||
                   valueType == TypeOf<shared_ptr<IUniformSource<shared_ptr<Texture>>>>();
        // Unlike UniformTexture, these two kinds take no sources, only the textures themselves.
        case UniformNormalMap:
        case UniformBumpMap:
            return valueType == TypeOf<shared_ptr<Texture>>() || valueType == TypeOf<shared_ptr<Texture2D>>();
        case UniformCubeMap: return valueType == TypeOf<shared_ptr<CubeMap>>();
        case UniformColor: return IsValueOrSource<Color>(valueType);
        case UniformInt: return IsValueOrSource<int32_t>(valueType);
        case UniformReal: return IsValueOrSource<float>(valueType);
        case UniformVec2: return IsValueOrSource<TVec2<float>>(valueType);
        case UniformVec3: return IsValueOrSource<TVec3<float>>(valueType);
        case UniformVec4: return IsValueOrSource<TVec4<float>>(valueType);
        case UniformMatrix4: return IsValueOrSource<TMatrix4<float>>(valueType);
        default: return false;
    }
}

CubeMap::~CubeMap() = default;

// ---- Material ----

void Material::Uniform::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", Name, MemberFlags::Attribute));
    serializator.Process(
        MakeEnumMember("Type", Type, &UniformTypeToText, &UniformTypeFromText, MemberFlags::Attribute));
    serializator.Process(MakeMember("Value", Value, MemberFlags::Attribute));
}

Material::Material() = default;

Material::Material(const shared_ptr<MaterialCore>& core, IUniformFactory& factory) : m_Core(core) {
    SetCore(core, factory);
}

Material::Material(const Material&) = default;

Material::~Material() = default;

TDesC8 Material::GetClassName() const { return TDesC8("Material", 8); }

const TypeDesc* Material::GetType() const { return TypeOf<Material>(); }

void Material::Serialize(ISerializator& serializator) {
    // A held core supplies its class name as the tag; without one the name passed is empty.
    ISerializator::SerializeObject(serializator, MakeMember("", m_Core, MemberFlags::ItemClassFromTag,
                                                            m_Core ? m_Core->GetClassName() : TDesC8()));
    ISerializator::StdContainer<std::vector<Uniform>> uniforms(m_Uniforms);
    serializator.ProcessArray(MakeDescriptor("Uniforms", 0, "Uniform"), uniforms);
}

// Each uniform of the new core gets the old value of that name or, if there was none or it was
// empty, the core's default text run through the factory. Old uniforms that the new core does not
// declare are dropped, including those added by SetUniform.
void Material::SetCore(const shared_ptr<MaterialCore>& core, IUniformFactory& factory) {
    TMCHECKM(core, "Material::SetCore: no core");
    std::vector<Uniform> previous;
    // Swapping the old list out first leaves m_Uniforms empty, so the resize below yields fresh
    // elements and the old values stay readable until the end.
    previous.swap(m_Uniforms);
    m_Core = core;

    const std::vector<MaterialCore::SupportedUniform>& supported = core->m_SupportedUniforms;
    m_Uniforms.resize(supported.size());
    for (size_t i = 0; i < supported.size(); ++i) {
        Uniform& uniform = m_Uniforms[i];
        uniform.Name = supported[i].Name;
        uniform.Type = supported[i].Type;
        const Uniform* old = FindUniform(previous, uniform.Name.Des());
        if (old && !old->Value.IsEmpty()) {
            // Text has no type of its own yet, so the factory converts it for the kind the new
            // core declares: the text "0.5" under UniformReal goes through CreateValue as a
            // UniformReal. A value that is already typed moves over as it is, without a check
            // against the new kind.
            CStringA* text = nullptr;
            if (const_cast<variant&>(old->Value).GetPtr(text))
                uniform.Value = factory.CreateValue(uniform.Type, text->Des());
            else
                uniform.Value = old->Value;
        } else {
            uniform.Value = factory.CreateValue(uniform.Type, supported[i].Value.Des());
        }
    }
}

// A missing uniform and one with an empty value look the same to the caller: both give an empty
// variant.
variant Material::GetUniformValue(const TDesC8& name) const {
    const Uniform* uniform = FindUniform(m_Uniforms, name);
    return uniform ? uniform->Value : variant();
}

// The pointer leads into m_Uniforms. SetCore, or a SetUniform that adds an entry, can leave it
// dangling, so it should not be kept.
variant* Material::FindUniformValue(const TDesC8& name) {
    Uniform* uniform = FindUniform(m_Uniforms, name);
    return uniform ? &uniform->Value : nullptr;
}

// The text can be converted only for a known kind, so an unknown name is logged and ignored here,
// while SetUniform adds it.
void Material::SetUniformValue(const TDesC8& name, const TDesC8& text, IUniformFactory& factory) {
    Uniform* uniform = FindUniform(m_Uniforms, name);
    if (!uniform) {
        TMLOG(LogError, "Uniform was not found: ", name, ", value: ", text);
        return;
    }
    uniform->Value = factory.CreateValue(uniform->Type, text);
}

// Replaces the held value whatever its type, a source included. An empty value is ignored, so this
// cannot clear a uniform.
void Material::SetUniform(const TDesC8& name, const variant& value) {
    if (value.IsEmpty()) return;
    if (Uniform* uniform = FindUniform(m_Uniforms, name))
        uniform->Value = value;
    else
        m_Uniforms.push_back(Uniform{CStringA(name), kUnknownUniform, value});
}

// The result says whether the uniform exists, not whether the value was written. For example,
// setting a Texture on a uniform that holds a texture source changes nothing and still returns
// true, which keeps SetUniform from adding a second entry of the same name.
template <class T>
bool Material::SetExistingUniform(const TDesC8& name, const T& value) {
    Uniform* uniform = FindUniform(m_Uniforms, name);
    if (!uniform) return false;
    // When the held type is exactly T, the value is written in place.
    T* held = nullptr;
    if (uniform->Value.GetPtr(held))
        *held = value;
    else if (uniform->Value.IsEmpty() && IsUniformValueType(uniform->Type, TypeOf<T>()))
        uniform->Value = variant(value);
    // Any other value (another type, a source) stays: the uniform exists all the same.
    return true;
}

template <class T>
void Material::SetUniform(const TDesC8& name, const T& value) {
    if (!SetExistingUniform(name, value))
        m_Uniforms.push_back(Uniform{CStringA(name), kUnknownUniform, variant(value)});
}

// The template bodies are in this source file, so other sources can link only against the types
// listed here. A new T needs its own line.
template bool Material::SetExistingUniform(const TDesC8&, const Color&);
template bool Material::SetExistingUniform(const TDesC8&, const TVec4<float>&);
template bool Material::SetExistingUniform(const TDesC8&, const float&);
template bool Material::SetExistingUniform(const TDesC8&, const shared_ptr<Texture>&);
template bool Material::SetExistingUniform(const TDesC8&, const shared_ptr<IUniformSource<shared_ptr<Texture>>>&);
template void Material::SetUniform(const TDesC8&, const Color&);
template void Material::SetUniform(const TDesC8&, const TVec4<float>&);
template void Material::SetUniform(const TDesC8&, const float&);
template void Material::SetUniform(const TDesC8&, const shared_ptr<Texture>&);
template void Material::SetUniform(const TDesC8&, const shared_ptr<IUniformSource<shared_ptr<Texture>>>&);

// Starts from the member-wise copy, then replaces each value that is not empty with its own clone.
shared_ptr<Material> Material::Clone(MaterialCloneController& controller) const {
    shared_ptr<Material> clone(new Material(*this));
    for (Uniform& uniform : clone->m_Uniforms) {
        if (uniform.Value.IsEmpty()) continue;
        uniform.Value = uniform.Value.Clone();
        // The controller gets the address of the source inside the clone's list, so it can
        // exchange the source there without touching this material. Sources of other types, such
        // as float, do not go through the controller.
        shared_ptr<IUniformSource<Color>>* colorSource = nullptr;
        shared_ptr<IUniformSource<shared_ptr<Texture>>>* textureSource = nullptr;
        if (uniform.Value.GetPtr(colorSource))
            controller.CloneColorSource(colorSource);
        else if (uniform.Value.GetPtr(textureSource))
            controller.CloneTextureSource(textureSource);
    }
    // The copy constructor brought the handler along; the clone must start without it.
    clone->m_BoxHandler.reset();
    return clone;
}

// Reports the first uniform in list order that yields a 2D texture. Texture sources are not asked,
// and size stays untouched when the result is false.
bool Material::GetTextureSize(TVec2<int32_t>& size) const {
    for (const Uniform& uniform : m_Uniforms) {
        variant& value = const_cast<variant&>(uniform.Value);
        Texture2D* found = nullptr;
        shared_ptr<Texture2D>* texture2D = nullptr;
        shared_ptr<Texture>* texture = nullptr;
        if (value.GetPtr(texture2D))
            found = texture2D->get();
        else if (value.GetPtr(texture) && *texture)
            found = (*texture)->AsTexture2D();
        // Covers a null Texture2D pointer as well as a texture that is not 2D; the search goes on
        // with the next uniform.
        if (!found) continue;
        size = TVec2<int32_t>(int32_t(found->m_Width), int32_t(found->m_Height));
        return true;
    }
    return false;
}

}  // namespace mirel::tm
