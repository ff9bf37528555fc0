#pragma once
// Gzip inflation of response bodies.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirel::tm {

// Largest output Inflate produces: a compressed body must not exhaust memory.
inline constexpr size_t kInflateMaxOutput = size_t(128) << 20;

// Decodes the first gzip member of [begin, end) into `output` (emptied first).
// An empty input gives true. False, with one "Inflate: ..." error line, on a
// damaged or truncated stream or when the output would exceed `maxOutput`;
// `output` then holds what was decoded before the failure.
bool Inflate(std::vector<uint8_t>& output, const uint8_t* begin, const uint8_t* end,
             size_t maxOutput = kInflateMaxOutput);

}  // namespace mirel::tm
