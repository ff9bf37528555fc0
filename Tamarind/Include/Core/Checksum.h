#pragma once
// CRC-32 over bytes.

#include <cstddef>
#include <cstdint>

namespace mirel::tm {

// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement): the value zlib's crc32 gives.
uint32_t Crc32(const void* bytes, size_t length);

}  // namespace mirel::tm
