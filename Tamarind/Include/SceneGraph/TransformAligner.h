#pragma once
// tm::TransformAligner: a behaviour that, once per frame, turns a target
// transform to face along the line from the world origin through the
// target's own position, with an up direction of choice. Base is the element
// whose world matrix is the target's frame of reference (normally its parent).
//
//     <TransformAligner Target="#card" Base="#cards" Up="0 1 0"/>
//
//     aligner->Update(frame);   // the target's Local is rewritten; answers false
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "SceneGraph/BaseSGElement.h"

namespace mirel::tm {

class TransformAligner : public Behavior {
public:
    TransformAligner() = default;
    // Refers to the same target and base.
    TransformAligner(const TransformAligner&) = default;
    ~TransformAligner() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The element part, then "Target" and "Base" (references) and "Up", all attributes.
    void Serialize(ISerializator& serializator) override;

    // A copy whose Target and Base point at the clones of their elements when
    // those are cloned in the same job, and at the same elements otherwise.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    // Rewrites the target's Local so that its world matrix becomes the
    // look-at frame at its position. Does nothing unless Target and Base are
    // live transforms. Always false.
    bool Update(PredrawParams& frame) override;

    weak_ptr<BaseSGElement> m_Target;
    weak_ptr<BaseSGElement> m_Base;
    TVec3<float> m_Up{};
};
TM_TYPE_NAME("class tm::TransformAligner", TransformAligner)

}  // namespace mirel::tm
