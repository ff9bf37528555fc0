#include "Graphics/MaterialCore.h"

#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/UniformFactory.h"

namespace mirel::tm {

void MaterialCore::SupportedUniform::Serialize(ISerializator& serializator) {
    // The kind is the element's tag: read from it, and written as a new element.
    serializator.Process(MakeEnumMember("", Type, &UniformTypeToText, &UniformTypeFromText, MemberFlags::ElementName));
    serializator.Process(MakeMember("Name", Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Value", Value, MemberFlags::Attribute | MemberFlags::SkipEmpty));
}

MaterialCore::MaterialCore() = default;

MaterialCore::MaterialCore(const MaterialCore&) = default;

MaterialCore::~MaterialCore() = default;

AbsoluteMaterialCore* MaterialCore::AsAbsolute() { return nullptr; }

}  // namespace mirel::tm
