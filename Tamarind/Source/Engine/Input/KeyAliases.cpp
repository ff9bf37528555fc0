/*
 * Turns platform key codes into engine key codes through one process-wide alias table.
 */
#include "Engine/Input/KeyAliases.h"

#include "Serialization/Serializator.h"

namespace mirel::tm {

KeycodeAliasMap& GetKeycodeAliasMap() {
    // Kept until the process ends.
    static KeycodeAliasMap map;
    return map;
}

EKeyCode TranslatePlatformKey(uint32_t platformCode) {
    const KeycodeAliasMap& map = GetKeycodeAliasMap();
    const auto it = map.find(platformCode);
    // A code without an alias is shifted up by KeyPlatformBase, which KeyLogName subtracts again
    // to print the platform's number.
    return it != map.end() ? it->second : EKeyCode(platformCode + KeyPlatformBase);
}

void KeyAlias::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Code", code, MemberFlags::Attribute | MemberFlags::SkipEmpty));
    serializator.Process(MakeMember("Alias", alias, MemberFlags::Attribute | MemberFlags::SkipEmpty));
}

}  // namespace mirel::tm
