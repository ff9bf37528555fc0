#pragma once
// tm::BufferCleaner: an element that clears render buffers when the drawing
// visitor meets it (the renderer's clear flags: 1 colour, 2 depth, 4 stencil).
//
//     <BufferCleaner Flags="3" Depth="1" Color="ff000000" Stensil="0"/>
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "SceneGraph/BaseSGElement.h"

#include <cstdint>

namespace mirel::tm {

class BufferCleaner : public BaseSGElement {
public:
    BufferCleaner() = default;
    BufferCleaner(const BufferCleaner&) = default;
    ~BufferCleaner() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base part, then "Flags", "Depth", "Color" and "Stensil" (attributes).
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    shared_ptr<BaseSGElement> Copy() override;

    uint32_t m_Flags = 0;       // which buffers are cleared
    float m_Depth = 1.0f;       // depth clear value
    Color m_Color = Color(0);   // colour clear value
    int32_t m_Stensil = 0;      // stencil clear value
};
TM_TYPE_NAME("class tm::BufferCleaner", BufferCleaner)

}  // namespace mirel::tm
