#pragma once
// tm::Material: the uniform values an appearance draws with, by name. Its
// core (tm::MaterialCore) says which uniforms exist; the material holds their
// values as variant handles: a plain value (a colour, a float, a texture) or
// a live source of it (tm::IUniformSource). Copies of the list share the
// value blocks; Clone does not.
//
//     tm::shared_ptr<tm::Material> material(new tm::Material(core, uniformFactory));
//     material->SetUniformValue("Tint", "80ff0000", uniformFactory);
//     material->SetUniform("Tint", tm::Color(0xFF00FF00u));  // written into the shared block
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Core/Variant.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class IUniformFactory;
class MaterialCloneController;
class MaterialCore;
class Texture;
template <class T>
class IUniformSource;

class Material : public Referenced, public ISerializable {
public:
    // The kind of a uniform added by name that the core does not declare.
    static constexpr int32_t kUnknownUniform = 12;

    struct Uniform {
        CStringA Name;  // as the shaders know it; compared byte for byte
        int32_t Type = kUnknownUniform;
        variant Value;  // may be empty

        // Attributes "Name", "Type" (the kind's text) and "Value" (typed value text).
        void Serialize(ISerializator& serializator);
    };

    // No core, no uniforms.
    Material();
    // Takes the core and builds the uniform list with SetCore.
    Material(const shared_ptr<MaterialCore>& core, IUniformFactory& factory);
    // Shares the core and the value blocks; a copy starts without weak references to it.
    Material(const Material&);
    ~Material() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The core (named by its class), then the list "Uniforms" of "Uniform" items.
    void Serialize(ISerializator& serializator) override;

    // Rebuilds the list in the order of the core's supported uniforms. A
    // uniform already here keeps its value block, except a text value, which
    // the factory parses again for the (new) kind; the others get the
    // factory's value of the default text. Uniforms the core does not
    // declare are dropped.
    void SetCore(const shared_ptr<MaterialCore>& core, IUniformFactory& factory);

    // The value of the first uniform of that name, sharing its block; empty
    // when there is none. Never throws.
    variant GetUniformValue(const TDesC8& name) const;
    // The stored value, or null; valid until the list changes.
    variant* FindUniformValue(const TDesC8& name);

    // The uniform's value becomes the factory's value of its kind and the
    // text, even an empty one. A missing name is logged and changes nothing.
    void SetUniformValue(const TDesC8& name, const TDesC8& text, IUniformFactory& factory);

    // An empty value is ignored; an existing uniform's value becomes a handle
    // on the given block; a new name is appended as kind Unknown.
    void SetUniform(const TDesC8& name, const variant& value);

    // False when the name is absent. Otherwise writes into a block that holds
    // a T (every sharer sees it), fills an empty value when the kind accepts a
    // T, leaves any other value alone, and answers true either way.
    // Instantiated for Color, TVec4<float>, float, shared_ptr<Texture> and
    // shared_ptr<IUniformSource<shared_ptr<Texture>>>.
    template <class T>
    bool SetExistingUniform(const TDesC8& name, const T& value);
    // SetExistingUniform, or appends {name, Unknown, value} when the name is absent.
    template <class T>
    void SetUniform(const TDesC8& name, const T& value);

    // A material sharing the core, with deep copies of the values; colour and
    // texture sources are cloned through the controller, which keeps sources
    // shared among materials shared among the clones. Textures stay shared.
    shared_ptr<Material> Clone(MaterialCloneController& controller) const;

    // The size of the first texture among the values (a 2D texture, or a
    // texture with a 2D view); sources are not asked. False, size unchanged,
    // when there is none.
    bool GetTextureSize(TVec2<int32_t>& size) const;

    shared_ptr<MaterialCore> m_Core;  // may be null
    std::vector<Uniform> m_Uniforms;  // the core's uniforms in order, then those added by name
    // Empty until the draw path makes it with the core's factory.
    Function<void, TBox3D<float>> m_BoxHandler;

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::Material", Material)
TM_TYPE_NAME("struct tm::Material::Uniform", Material::Uniform)

// Whether a value of that type may stand in a uniform of that kind.
bool IsUniformValueType(int32_t type, const TypeDesc* valueType);

extern template bool Material::SetExistingUniform(const TDesC8&, const Color&);
extern template bool Material::SetExistingUniform(const TDesC8&, const TVec4<float>&);
extern template bool Material::SetExistingUniform(const TDesC8&, const float&);
extern template bool Material::SetExistingUniform(const TDesC8&, const shared_ptr<Texture>&);
extern template bool Material::SetExistingUniform(const TDesC8&,
                                                  const shared_ptr<IUniformSource<shared_ptr<Texture>>>&);
extern template void Material::SetUniform(const TDesC8&, const Color&);
extern template void Material::SetUniform(const TDesC8&, const TVec4<float>&);
extern template void Material::SetUniform(const TDesC8&, const float&);
extern template void Material::SetUniform(const TDesC8&, const shared_ptr<Texture>&);
extern template void Material::SetUniform(const TDesC8&, const shared_ptr<IUniformSource<shared_ptr<Texture>>>&);

}  // namespace mirel::tm
