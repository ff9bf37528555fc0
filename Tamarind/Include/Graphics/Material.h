#pragma once
// tm::Material: the uniform values an appearance draws with, by name. A
// uniform's value is a variant handle: a plain value (a colour, a float, a
// texture) or a live source of it (tm::IUniformSource). Copies of the list
// share the value blocks. Main thread only.

#include <cstdint>
#include <vector>

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"

namespace mirel::tm {

class Material : public Referenced {
public:
    // The kind of a uniform added by name that the core does not declare.
    static constexpr int32_t kUnknownUniform = 12;

    struct Uniform {
        CStringA Name;  // as the shaders know it; compared byte for byte
        int32_t Type = kUnknownUniform;
        variant Value;  // may be empty
    };

    Material() = default;
    // Shares the value blocks; a copy starts without weak references to it.
    Material(const Material&) = default;
    ~Material() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // The value of the first uniform of that name, sharing its block; empty
    // when there is none. Never throws.
    variant GetUniformValue(const TDesC8& name) const;

    // An empty value is ignored; an existing uniform's value becomes a handle
    // on the given block; a new name is appended as kind Unknown.
    void SetUniform(const TDesC8& name, const variant& value);

    std::vector<Uniform> m_Uniforms;

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::Material", Material)

}  // namespace mirel::tm
