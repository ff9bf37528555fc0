/*
 * Unpacks a gzip body held in memory into a byte vector, with a cap on the unpacked size. Inflate
 * hands zlib the input in slices and gathers the result through a fixed stack buffer until the
 * stream ends, an error turns up or the cap is passed. Failures are logged through LogFailure and
 * return false, but bytes unpacked before a failure stay in the output, so callers must check the
 * result first.
 */
#include "FIO/Inflate.h"

#include "Core/Logger.h"

#include <algorithm>
#include <climits>
#include <string>
#include <zlib.h>

namespace mirel::tm {

namespace {

constexpr uInt kChunk = 4096;

void LogFailure(const std::string& reason, int line) {
    const std::string message = "Inflate: " + reason;
    Logger::Instance().Write(LogError, message.c_str(), "tm::Inflate", "Tamarind\\Source\\FIO\\inflate", line);
}

}  // namespace

bool Inflate(std::vector<uint8_t>& output, const uint8_t* begin, const uint8_t* end, size_t maxOutput) {
    output.clear();
    // Null or empty input is a success with empty output, not a truncated stream.
    if (!begin || end <= begin) return true;

    z_stream stream{};
    // 31: a 32 KiB window with a gzip header and trailer.
    const int initResult = inflateInit2(&stream, 31);
    if (initResult != Z_OK || stream.msg) {
        LogFailure(stream.msg ? stream.msg : zError(initResult), 1248);
        if (initResult == Z_OK) inflateEnd(&stream);
        return false;
    }

    const uint8_t* next = begin;
    size_t remaining = size_t(end - begin);
    uint8_t chunk[kChunk];
    bool finished = false;
    std::string failure;
    for (;;) {
        // zlib counts input in 32-bit units: feed a long body in slices.
        if (stream.avail_in == 0 && remaining > 0) {
            const size_t slice = std::min<size_t>(remaining, UINT_MAX);
            stream.next_in = const_cast<Bytef*>(next);
            stream.avail_in = uInt(slice);
            next += slice;
            remaining -= slice;
        }
        stream.next_out = chunk;
        stream.avail_out = kChunk;
        const int result = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that no progress was possible, so it is judged further down,
        // after the chunk is stored.
        if (stream.msg || (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)) {
            failure = stream.msg ? stream.msg : zError(result);
            break;
        }
        const size_t produced = kChunk - stream.avail_out;
        // The output never outgrows maxOutput, so the subtraction below cannot wrap. With a cap of
        // 5000, a second full chunk would make 8192, and 904 of its bytes are kept.
        if (output.size() + produced > maxOutput) {
            output.insert(output.end(), chunk, chunk + (maxOutput - output.size()));
            failure = "output exceeds " + std::to_string(maxOutput) + " bytes";
            break;
        }
        output.insert(output.end(), chunk, chunk + produced);
        if (result == Z_STREAM_END) {
            finished = true;
            break;
        }
        // No progress possible: the input ended inside the stream.
        if (result == Z_BUF_ERROR || (produced == 0 && stream.avail_in == 0 && remaining == 0)) {
            failure = "unexpected end of data";
            break;
        }
    }
    inflateEnd(&stream);
    if (!finished) LogFailure(failure, 1263);
    return finished;
}

}  // namespace mirel::tm
