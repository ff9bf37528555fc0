#pragma once
// tm::Parametrizator: a group whose scene parameters (render state) the
// drawing visitor pushes on the renderer before it draws the subtree and pops
// afterwards. In XML the parameters come first, each named by its class:
//
//     <Parametrizator Name="clip">
//       <Parameters ArraySize="1"><Scissor Enabled="1" Name="" Scissor="0 0 640 360"/></Parameters>
//       <Group/>
//     </Parametrizator>
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/SceneParameter.h"

#include <vector>

namespace mirel::tm {

class Parametrizator : public Group {
public:
    using Parameters = std::vector<shared_ptr<SceneParameter>>;

    Parametrizator() = default;
    // Shares the children and the parameters.
    Parametrizator(const Parametrizator&) = default;
    ~Parametrizator() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // "Parameters" (polymorphic, each created by its class name), then the group part.
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    // As the group's clone; every parameter replaced by its own clone, so the
    // copy never shares parameters with its source.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    Parameters m_Parameters;  // applied in this order
};
TM_TYPE_NAME("class tm::Parametrizator", Parametrizator)

}  // namespace mirel::tm
