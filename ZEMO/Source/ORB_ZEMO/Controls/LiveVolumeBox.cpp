/*
 * Moves a box towards the result of an expression, one step per GetValue call. The step starts
 * from m_Box, which carries the position between calls, so calling more often moves it faster.
 * Start has to supply the calculator before the box can move, and a clone goes on from the
 * position reached so far.
 */
#include "ORB_ZEMO/Controls/LiveVolumeBox.h"

#include "Core/ServiceProvider.h"
#include "Core/Variant.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/SceneDataProvider.h"

namespace mirel::zemo {

namespace {

// One part in F + 1 of the way to the target; the unit is the target's.
void Ease(tm::VolumeValue& value, const tm::VolumeValue& target, float fluency) {
    // With fluency 5, a value of 0 and a target of 60 give (0 * 5 + 60) / 6 = 10, then (10 * 5 +
    // 60) / 6 = 18.3, so the steps shrink as the target nears.
    value.Value = (value.Value * fluency + target.Value) / (fluency + 1.0f);
    value.Type = target.Type;
}

}  // namespace

LiveVolumeBox::LiveVolumeBox() = default;

LiveVolumeBox::LiveVolumeBox(const LiveVolumeBox& other)
    : ValueTrack(other),
      Data(other.Data),
      Value(other.Value),
      Fluency(other.Fluency),
      m_Box(other.m_Box),
      m_Calculator(other.m_Calculator) {}

LiveVolumeBox::~LiveVolumeBox() = default;

const tm::TypeDesc* LiveVolumeBox::GetType() const { return tm::TypeOf<LiveVolumeBox>(); }

void LiveVolumeBox::Serialize(tm::ISerializator& serializator) {
    tm::IAnimaTrack::Serialize(serializator);
    const tm::TDesC8 dataClass = Data ? Data->GetClassName() : tm::TDesC8();
    tm::ISerializator::SerializeObject(serializator, tm::MakeMember("Data", Data, 0, dataClass));
    serializator.Process(tm::MakeMember("Value", Value, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Fluency", Fluency, tm::MemberFlags::Attribute));
    // There is no separate start value: the box handed over here is the one GetValue moves.
    tm::ISerializator::Serializable<tm::VolumeBox> box(m_Box);
    serializator.ProcessGroup(tm::MakeDescriptor("BeginValue"), box);
}

void LiveVolumeBox::Start(tm::IServiceProvider* services) {
    m_Calculator = tm::shared_ptr<tm::CalculatorService>(tm::FindService<tm::CalculatorService>(services));
}

tm::shared_ptr<tm::IAnimaTrack> LiveVolumeBox::Clone() {
    return tm::shared_ptr<tm::IAnimaTrack>(new LiveVolumeBox(*this));
}

float LiveVolumeBox::GetValue(tm::VolumeBox& out) {
    // Returning here also leaves m_Box where it was, so easing later resumes from there.
    if (Value.IsEmpty() || !Data || !m_Calculator) return 1.0f;
    tm::variant result = tm::Calculate(m_Calculator, tm::weak_ptr<tm::DataSource>(Data.get()), Value);
    // Anything but a box pulls towards zeros.
    tm::VolumeBox target;
    tm::VolumeBox* box = nullptr;
    if (result.GetPtr(box)) target = *box;
    // Fluency is unsigned, so the divisor in Ease is at least 1.
    const float fluency = float(Fluency);
    Ease(m_Box.MinX, target.MinX, fluency);
    Ease(m_Box.MinY, target.MinY, fluency);
    Ease(m_Box.MinZ, target.MinZ, fluency);
    Ease(m_Box.MaxX, target.MaxX, fluency);
    Ease(m_Box.MaxY, target.MaxY, fluency);
    Ease(m_Box.MaxZ, target.MaxZ, fluency);
    out = m_Box;
    return 1.0f;
}

}  // namespace mirel::zemo
