#pragma once
// tm::SceneParameter: one piece of render state (stencil 0, face culling 1,
// depth test 2, primitive size 3, viewport 4, scissor 5, material mode 6,
// drawing order 7) that a tm::Parametrizator applies to its subtree.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

#include <cstdint>

namespace mirel::tm {

// The kinds by their numbers, which GetKind answers; Base is the base class's.
enum class ParameterKind : int32_t {
    Stencil = 0,
    CullFace = 1,
    DepthTest = 2,
    PrimitiveSize = 3,
    Viewport = 4,
    Scissor = 5,
    MaterialMode = 6,
    SortingOrder = 7,
    Base = 9,
};

class SceneParameter : public Referenced, public ISerializable {
public:
    SceneParameter() = default;
    SceneParameter(const SceneParameter&) = default;
    ~SceneParameter() override;

    // The kind the renderer dispatches on; 9 for the base.
    virtual int32_t GetKind() const;
    // A new parameter of the same class with all members copied (count 0).
    virtual shared_ptr<SceneParameter> Clone() const = 0;

    // The base part, attributes: "Ignored" and "Enabled" (each left out when
    // 0), then "Name" (written even when empty).
    void Serialize(ISerializator& serializator) override;

    CStringA m_Name;
    int32_t m_Ignored = 0;  // flag: the drawing visitor passes over a drawing order so marked
    int32_t m_Enabled = 0;  // flag: the renderer's on/off switch for the state of the kind
};
TM_TYPE_NAME("class tm::SceneParameter", SceneParameter)

}  // namespace mirel::tm
