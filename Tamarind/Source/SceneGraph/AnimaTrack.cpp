#include "SceneGraph/AnimaTrack.h"

namespace mirel::tm {

shared_ptr<AnimaControl> AnimaControl::Create() { return shared_ptr<AnimaControl>(new AnimaControl()); }

AnimaControl::~AnimaControl() = default;

void AnimaControl::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Time", Time, MemberFlags::Attribute));
    serializator.Process(MakeMember("Enabled", Enabled, MemberFlags::Attribute));
    serializator.Process(MakeMember("Weight", Weight, MemberFlags::Attribute));
    serializator.Process(MakeMember("PlayRate", PlayRate, MemberFlags::Attribute));
    serializator.Process(MakeMember("TimeBegin", TimeBegin, MemberFlags::Attribute));
    serializator.Process(MakeMember("TimeEnd", TimeEnd, MemberFlags::Attribute));
    serializator.Process(MakeMember("ClampTime", ClampTime, MemberFlags::Attribute));
    serializator.Process(MakeMember("EnableClone", EnableClone, MemberFlags::Attribute));
}

IAnimaTrack::~IAnimaTrack() = default;

}  // namespace mirel::tm
