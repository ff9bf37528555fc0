/*
 * Computes the reflected CRC-32 known from zlib and PNG bit by bit, without a table; zero length
 * gives 0.
 */
#include "Core/Checksum.h"

namespace mirel::tm {

uint32_t Crc32(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= p[i];
        // The subtraction yields all ones when the low bit is set and 0 otherwise, applying the
        // polynomial without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace mirel::tm
