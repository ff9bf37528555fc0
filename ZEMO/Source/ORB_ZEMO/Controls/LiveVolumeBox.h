#pragma once
// zemo::LiveVolumeBox: a track that eases a layout box towards the box an
// expression gives over its data. Each evaluation covers one part in
// Fluency + 1 of the remaining distance (Fluency 0 jumps), so the pace
// follows the frame rate, not the clock:
//
//     <Track ClassName="LiveVolumeBox" Value="BoxPx(GetReal('Level') * 4, 20)" Fluency="5">
//         <Data ClassName="ValueProvider"/></Track>
//
// and in code:
//
//     track->Start(services);              // takes the calculator service
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "ORB_ZEMO/Controls/ValueTrack.h"
#include "SceneGraph/Volume.h"

#include <cstdint>

namespace mirel::tm {
class CalculatorService;
class SceneDataProvider;
}  // namespace mirel::tm

namespace mirel::zemo {

class LiveVolumeBox : public ValueTrack<tm::VolumeBox> {
public:
    LiveVolumeBox();
    // Copies the box, Value and Fluency; shares Data and the calculator.
    LiveVolumeBox(const LiveVolumeBox& other);
    ~LiveVolumeBox() override;

    tm::TDesC8 GetClassName() const override { return "LiveVolumeBox"; }
    const tm::TypeDesc* GetType() const override;
    // The track's keys, then "Data" (a provider by class name), the attributes
    // "Value" and "Fluency", and the box as the group "BeginValue".
    void Serialize(tm::ISerializator& serializator) override;

    // Takes the services' calculator, replacing the one it had.
    void Start(tm::IServiceProvider* services) override;
    tm::shared_ptr<tm::IAnimaTrack> Clone() override;

    // One easing step towards the evaluated target, written to `out`. Without
    // Value, Data or a calculator (before Start) `out` is left as it was.
    // Always weight 1.
    float GetValue(tm::VolumeBox& out) override;

    const tm::VolumeBox& GetBox() const noexcept { return m_Box; }

    tm::shared_ptr<tm::SceneDataProvider> Data;
    tm::CStringA Value;
    uint32_t Fluency = 5;

private:
    tm::VolumeBox m_Box;  // "BeginValue", then the running box
    tm::shared_ptr<tm::CalculatorService> m_Calculator;
};
TM_TYPE_NAME("class zemo::LiveVolumeBox", LiveVolumeBox)

}  // namespace mirel::zemo
