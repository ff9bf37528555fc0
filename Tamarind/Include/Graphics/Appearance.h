#pragma once
// tm::Appearance: the scene element that draws a geometry with a material.
// In XML the geometry is a child element named by its class, the material
// a "Material" member:
//
//     <Appearance Name="logo"> <Mesh .../> <Material ...>...</Material> </Appearance>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Graphics/Geo.h"
#include "Graphics/Material.h"
#include "SceneGraph/BaseSGElement.h"

namespace mirel::tm {

class Appearance : public BaseSGElement {
public:
    Appearance() = default;
    // Shares the geometry and the material.
    Appearance(const Appearance&) = default;
    ~Appearance() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base part, the geometry (an element named by its class), then "Material".
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    // A copy whose billboard is its own; any other geometry is shared.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    shared_ptr<Geo> m_Geo;            // may be null
    shared_ptr<Material> m_Material;  // may be null
};
TM_TYPE_NAME("class tm::Appearance", Appearance)

}  // namespace mirel::tm
