#pragma once
// tm::SmartRectangle: a behaviour that turns the change of a picture into a
// transition. It watches one uniform of a material; when the value changes it
// shows a mixing material on the target appearance, hands it the previous and
// the new value and restarts the animator that drives the mix; when the
// animator's time has run out the watched material returns:
//
//     <SmartRectangle TargetRectangle="#poster" Material="Poster">
//       <DynamicState Material="PosterMix" MixAnimator="#mix"/>
//       <OnChanged Uniform="Texture" NewCopyTo="TextureB" PrevCopyTo="TextureA"/>
//     </SmartRectangle>
//
// Created by the application's objects factory ("SmartRectangle"). Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "Graphics/Material.h"
#include "SceneGraph/BaseSGElement.h"

#include <cstdint>

namespace mirel::tm {

class SmartRectangle : public Behavior {
public:
    // The mixing side: "Material" (a material description) and "MixAnimator" (a reference).
    struct DynamicState {
        shared_ptr<Material> m_Material;
        weak_ptr<BaseSGElement> m_MixAnimator;
        void Serialize(ISerializator& serializator);
    };
    // The uniform names, attributes, empty by default.
    struct OnChanged {
        CStringA m_Uniform;     // watched uniform of the watched material
        CStringA m_NewCopyTo;   // mixing material's uniform for the new value
        CStringA m_PrevCopyTo;  // mixing material's uniform for the previous value
        void Serialize(ISerializator& serializator);
    };

    SmartRectangle() = default;
    // Shares the materials; copies the names and the run-time state.
    SmartRectangle(const SmartRectangle&) = default;
    ~SmartRectangle() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The element part, "TargetRectangle" (reference) and "Material"
    // (description), both attributes, then the groups "DynamicState" and "OnChanged".
    void Serialize(ISerializator& serializator) override;

    // Same names and state; both materials cloned through the controller; the
    // two references point at the clones of their targets when those are
    // cloned in the same job.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    // The per-frame step: starts or ends a mix. Does nothing at all without a
    // target appearance, an animator whose first variable has a track, or a
    // mixing material. Always false.
    bool Update(PredrawParams& frame) override;
    // Clears the mixing flag.
    void Start(IServiceProvider* services) override;
    // Releases the stored value, clears the mixing flag and empties the mixing
    // material's "PrevCopyTo" uniform.
    void Reset() override;

    bool IsMixing() const noexcept { return m_Mixing != 0; }
    const variant& GetStoredValue() const noexcept { return m_Value; }

    weak_ptr<BaseSGElement> m_TargetRectangle;
    shared_ptr<Material> m_Material;  // the watched material; may be null
    DynamicState m_DynamicState;
    OnChanged m_OnChanged;

private:
    // True when the watched value changed since the last test (the new value is then stored).
    bool TestChange();
    void EmptyPrevious();

    int32_t m_Mixing = 0;
    variant m_Value;  // a private copy of the watched value; empty at first
};
TM_TYPE_NAME("class tm::SmartRectangle", SmartRectangle)
TM_TYPE_NAME("struct tm::SmartRectangle::DynamicState", SmartRectangle::DynamicState)
TM_TYPE_NAME("struct tm::SmartRectangle::OnChanged", SmartRectangle::OnChanged)

}  // namespace mirel::tm
