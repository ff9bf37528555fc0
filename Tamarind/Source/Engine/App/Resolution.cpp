/*
 * Hands a resolution's five members to the serializer under fixed text names, all with the
 * SkipEmpty flag; these names, not the C++ ones, are what the serializer is given.
 */
#include "Engine/App/Resolution.h"

#include "Serialization/Serializator.h"

namespace mirel::tm {

void Resolution::Serialize(ISerializator& serializator) {
    constexpr uint32_t kElement = MemberFlags::SkipEmpty;
    serializator.Process(MakeMember("LogicalSize", LogicalSize, kElement));
    serializator.Process(MakeMember("DpiId", DpiId, kElement));
    serializator.Process(MakeMember("ModeId", ModeId, kElement));
    serializator.Process(MakeMember("Id", Id, kElement));
    serializator.Process(MakeMember("ScaleFactor", ScaleFactor, kElement));
}

}  // namespace mirel::tm
