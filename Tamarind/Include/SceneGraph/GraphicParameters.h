#pragma once
// The eight kinds of scene parameters (tm::graphic_parameters), each with its
// defaults, its kind number and its class name for scene files:
//
//     <Parameters>
//       <DepthTest Enabled="1" Name="" DepthFunc="Lequal" ZWrite="1"/>
//       <Viewport Name="" Viewport="0 0 640 360" DepthMin="0.5"/>
//     </Parameters>
//
// Every member is an attribute. Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "SceneGraph/SceneParameter.h"

#include <cstdint>

namespace mirel::tm::graphic_parameters {

class Stencil;
class CullFace;
class DepthTest;
class PrimitiveSize;
class Viewport;
class Scissor;
class MaterialMode;
class SortingOrder;

}  // namespace mirel::tm::graphic_parameters

namespace mirel::tm {

TM_TYPE_NAME("class tm::graphic_parameters::Stencil", graphic_parameters::Stencil)
TM_TYPE_NAME("class tm::graphic_parameters::CullFace", graphic_parameters::CullFace)
TM_TYPE_NAME("class tm::graphic_parameters::DepthTest", graphic_parameters::DepthTest)
TM_TYPE_NAME("class tm::graphic_parameters::PrimitiveSize", graphic_parameters::PrimitiveSize)
TM_TYPE_NAME("class tm::graphic_parameters::Viewport", graphic_parameters::Viewport)
TM_TYPE_NAME("class tm::graphic_parameters::Scissor", graphic_parameters::Scissor)
TM_TYPE_NAME("class tm::graphic_parameters::MaterialMode", graphic_parameters::MaterialMode)
TM_TYPE_NAME("class tm::graphic_parameters::SortingOrder", graphic_parameters::SortingOrder)

}  // namespace mirel::tm

namespace mirel::tm::graphic_parameters {

// What the kinds share: the kind number, the class name, the type record and
// a clone that copies every member.
template <class Derived, ParameterKind Kind>
class SceneParameterOf : public SceneParameter {
public:
    int32_t GetKind() const override { return int32_t(Kind); }
    shared_ptr<SceneParameter> Clone() const override {
        return shared_ptr<SceneParameter>(new Derived(static_cast<const Derived&>(*this)));
    }
    TDesC8 GetClassName() const override { return Derived::kClassName; }
    const TypeDesc* GetType() const override { return TypeOf<Derived>(); }
};

// Kind 0: kept on its stack; the renderer applies no state.
class Stencil final : public SceneParameterOf<Stencil, ParameterKind::Stencil> {
public:
    static constexpr TDesC8 kClassName{"Stencil", 7};
    // "Func", "Ref", "Mask", "OpFail", "OpZFail", "OpZPass".
    void Serialize(ISerializator& serializator) override;

    int32_t m_Func = 0;  // stencil compare code, "Never"
    int32_t m_Ref = 0;
    uint32_t m_Mask = 0xFFFFFFFFu;
    int32_t m_OpFail = 1;  // stencil operation codes, "Zero"
    int32_t m_OpZFail = 1;
    int32_t m_OpZPass = 1;
};

// Kind 1: face culling of Face (GL front 1028, back 1029) while Enabled.
class CullFace final : public SceneParameterOf<CullFace, ParameterKind::CullFace> {
public:
    static constexpr TDesC8 kClassName{"CullFace", 8};
    // "Face".
    void Serialize(ISerializator& serializator) override;

    int32_t m_Face = 1029;
};

// Kind 2: the depth test with DepthFunc (GL compare 512 to 519) while Enabled.
class DepthTest final : public SceneParameterOf<DepthTest, ParameterKind::DepthTest> {
public:
    static constexpr TDesC8 kClassName{"DepthTest", 9};
    // "DepthFunc", "ZWrite".
    void Serialize(ISerializator& serializator) override;

    int32_t m_DepthFunc = 515;  // "Lequal"
    int32_t m_ZWrite = 0;
};

// Kind 3: point and line size.
class PrimitiveSize final : public SceneParameterOf<PrimitiveSize, ParameterKind::PrimitiveSize> {
public:
    static constexpr TDesC8 kClassName{"PrimitiveSize", 13};
    // "Size".
    void Serialize(ISerializator& serializator) override;

    float m_Size = 1.0f;
};

// Kind 4: the viewport; an all-zero box stands for the whole render target.
class Viewport final : public SceneParameterOf<Viewport, ParameterKind::Viewport> {
public:
    static constexpr TDesC8 kClassName{"Viewport", 8};
    // "Viewport", "DepthMax" (left out when 1.0), "DepthMin" (left out when 0.0).
    void Serialize(ISerializator& serializator) override;

    TBox2D<int32_t> m_Viewport;
    float m_DepthMin = 0.0f;
    float m_DepthMax = 1.0f;
};

// Kind 5: the scissor test with the box while Enabled.
class Scissor final : public SceneParameterOf<Scissor, ParameterKind::Scissor> {
public:
    static constexpr TDesC8 kClassName{"Scissor", 7};
    // "Scissor".
    void Serialize(ISerializator& serializator) override;

    TBox2D<int32_t> m_Scissor;
};

// Kind 6: a mode name that materials read while drawing.
class MaterialMode final : public SceneParameterOf<MaterialMode, ParameterKind::MaterialMode> {
public:
    static constexpr TDesC8 kClassName{"MaterialMode", 12};
    // "Mode".
    void Serialize(ISerializator& serializator) override;

    CStringA m_Mode;
};

// Kind 7: the drawing visitor draws the subtree later, ordered by Order.
class SortingOrder final : public SceneParameterOf<SortingOrder, ParameterKind::SortingOrder> {
public:
    static constexpr TDesC8 kClassName{"SortingOrder", 12};
    // "Order".
    void Serialize(ISerializator& serializator) override;

    float m_Order = 0.0f;
};

}  // namespace mirel::tm::graphic_parameters
