/*
 * Compares tm::Crc32 with a table of known checksums, passing the length separately so that zero
 * bytes count as data.
 */
#include "Core/Checksum.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

TEST(Checksum, Crc32OfKnownTexts) {
    struct Row {
        std::string bytes;
        uint32_t crc;
    };
    // The explicit length 4 keeps the zero bytes, which a plain literal would end at.
    const Row rows[] = {
        {"123456789", 0xCBF43926u},
        {"", 0u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string("\0\0\0\0", 4), 0x2144DF1Cu},
        {std::string(3, '\xff'), 0xFFFFFF00u},
    };
    for (const Row& r : rows) EXPECT_EQ(tm::Crc32(r.bytes.data(), r.bytes.size()), r.crc) << r.bytes;
}

}  // namespace
}  // namespace mirel
