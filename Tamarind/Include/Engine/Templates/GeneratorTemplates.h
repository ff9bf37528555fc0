#pragma once
// The records a scene generator reads from its XML besides its item
// templates: named variables ("Variable") and animation templates
// ("Animation" with its "Track" children, each with "Key" and "Derivative"
// children). Key and derivative texts are evaluated per generated element.
//
//     <Animation Name="In" TotalTime="0.5" RegistryName="Show">
//       <Track Target="Icon" Member="Color" Begin="const" End="looped">
//         <Key Time="?BeginElTime" Value="00ffffff"/>
//         <Key Time="?EndElTime" Value="ffffffff"/>
//       </Track>
//     </Animation>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "SceneGraph/AnimaTrack.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class BaseSGElement;
class IAnimaTrack;

namespace generator {

// A named value of a generator; markups live here.
class Variable : public Referenced, public ISerializable {
public:
    TDesC8 GetClassName() const override { return "Variable"; }
    const TypeDesc* GetType() const override;
    // "Name" and "Value", attributes.
    void Serialize(ISerializator& serializator) override;

    CStringA m_Name;
    variant m_Value;
};

// A key of a track template: time and value texts.
struct KeyTpl {
    CStringA Time;
    CStringA Value;

    void Serialize(ISerializator& serializator);
};

// The out-tangent at a segment's first key and the in-tangent at its second.
struct DerivativeTpl {
    CStringA Begin;
    CStringA End;

    void Serialize(ISerializator& serializator);
};

class TrackTpl : public Referenced, public ISerializable {
public:
    TDesC8 GetClassName() const override { return "Track"; }
    const TypeDesc* GetType() const override;
    // "Target", "TargetRef", "Member", the "Key" and "Derivative" children,
    // the clamper's "Begin" and "End" on the track element, "DynamicKeys".
    void Serialize(ISerializator& serializator) override;

    CStringA m_Target;                    // element name below the generated element
    weak_ptr<BaseSGElement> m_TargetRef;  // the element when Target is empty
    CStringA m_Member;                    // member path inside the element
    std::vector<KeyTpl> m_Keys;
    std::vector<DerivativeTpl> m_Derivatives;
    Clamper m_Clamper;
    int32_t m_DynamicKeys = 0;
};

class AnimationTpl : public Referenced, public ISerializable {
public:
    // A copy shares the track templates.
    AnimationTpl() = default;
    AnimationTpl(const AnimationTpl&) = default;

    TDesC8 GetClassName() const override { return "Animation"; }
    const TypeDesc* GetType() const override;
    // "Name", "TotalTime", the "Track" children, "ModifiedSubScene",
    // "RegistryName", "TimeBegin", "TimeEnd", "DeleteIfNoTracks",
    // "ModifyAnimaControl".
    void Serialize(ISerializator& serializator) override;

    CStringA m_Name;
    CStringA m_RegistryName;
    float m_TotalTime = 1.0f;
    std::vector<shared_ptr<TrackTpl>> m_Tracks;
    weak_ptr<BaseSGElement> m_ModifiedSubScene;
    float m_TimeBegin = 0.0f;
    float m_TimeEnd = 0.0f;
    int32_t m_DeleteIfNoTracks = 0;
    int32_t m_ModifyAnimaControl = 1;
};

// Tracks generated under one registry name.
struct RegistryEntry {
    CStringA m_Name;
    std::vector<shared_ptr<IAnimaTrack>> m_Tracks;
};

}  // namespace generator

TM_TYPE_NAME("class tm::generator::Variable", generator::Variable)
TM_TYPE_NAME("struct tm::generator::KeyTpl", generator::KeyTpl)
TM_TYPE_NAME("struct tm::generator::DerivativeTpl", generator::DerivativeTpl)
TM_TYPE_NAME("class tm::generator::TrackTpl", generator::TrackTpl)
TM_TYPE_NAME("class tm::generator::AnimationTpl", generator::AnimationTpl)

}  // namespace mirel::tm
