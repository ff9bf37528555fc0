#pragma once
// The process-wide map from platform key codes to framework key codes. The
// host fills it with its key table at start; "KeycodeAliases.xml" adds to it.
// Created on first use; afterwards read and written on the main thread only.

#include "Core/TypeDesc.h"
#include "Engine/Input/Keys.h"

#include <cstdint>
#include <unordered_map>

namespace mirel::tm {

class FSFilter;
class ISerializator;

using KeycodeAliasMap = std::unordered_map<uint32_t, EKeyCode>;

// The map itself (the host adds its table through it).
KeycodeAliasMap& GetKeycodeAliasMap();

// The alias of a platform code, or the code plus KeyPlatformBase when it has none.
EKeyCode TranslatePlatformKey(uint32_t platformCode);

// One entry of "KeycodeAliases.xml": <Key Code="platform code" Alias="framework code"/>.
struct KeyAlias {
    uint32_t code = 0;
    uint32_t alias = 0;

    void Serialize(ISerializator& serializator);
};
TM_TYPE_NAME("struct tm::KeyAlias", KeyAlias)

// Adds the entries of "KeycodeAliases.xml" to the map, a later entry for a
// code replacing an earlier one. A file that cannot be opened changes nothing;
// a malformed one throws the XML reader's tm::Exception and changes nothing.
void LoadKeycodeAliases(FSFilter& fileSystem);

}  // namespace mirel::tm
