#pragma once
// zemo::ValueTrack<T>: the base of the application's tracks whose value comes
// from elsewhere than key frames (an expression, the network, the worker
// thread): always active, running on an animation control of its own, with
// one value facet of type T:
//
//     class LiveVolumeBox : public zemo::ValueTrack<tm::VolumeBox> {
//         float GetValue(tm::VolumeBox& out) override;   // the rest is the base's
//     };
//
// Main thread only.

#include "Core/TypeDesc.h"
#include "SceneGraph/AnimaTrack.h"

#include <cstdint>

namespace mirel::zemo {

template <class T>
class ValueTrack : public tm::IAnimaTrack, public tm::IAnimatedVariableProvider<T> {
public:
    // A fresh control at the defaults.
    ValueTrack() : tm::IAnimaTrack(tm::AnimaControl::Create()) {}
    // Shares the control (see tm::IAnimaTrack).
    ValueTrack(const ValueTrack& other) : tm::IAnimaTrack(other), tm::IAnimatedVariableProvider<T>(other) {}

    bool IsActive() override { return true; }
    bool HasValue() override { return true; }
    bool UpdateTime(float timeStep, int32_t frameId) override { return UpdateBaseTime(timeStep, frameId); }
    // The one facet, whatever type is asked.
    tm::IBaseAnimatedVariableProvider* QueryProvider(const tm::TypeDesc*) override { return Facet(); }

protected:
    tm::IAnimatedVariableProvider<T>* Facet() { return this; }
    // The facet for the type T only; null for any other.
    tm::IBaseAnimatedVariableProvider* FacetOfOwnType(const tm::TypeDesc* type) {
        return type == tm::TypeOf<T>() ? Facet() : nullptr;
    }
    // The control's weight; 1 without a control.
    float ControlWeight() const { return m_AnimaControl ? m_AnimaControl->Weight : 1.0f; }
};

}  // namespace mirel::zemo
