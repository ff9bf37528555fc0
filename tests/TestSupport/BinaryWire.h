#pragma once
// The test side of the binary reader's wire table: writes the bytes member
// by member, as a binary writer would (little-endian numbers, strings with
// their NUL, counts before items).
//
//     Wire w;
//     w.U32(2).F32(0.0f).F32(1.5f);   // a list of two floats
//     BinaryReader reader(tm::make_shared<samples::MemoryFile>(w.bytes), factory);

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace mirel::tm::samples {

class Wire {
public:
    Wire& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += char(v >> (8 * i));
        return *this;
    }
    Wire& I32(int32_t v) { return U32(uint32_t(v)); }
    Wire& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    Wire& F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return U32(u);
    }
    Wire& Floats(std::initializer_list<float> values) {
        for (float v : values) F32(v);
        return *this;
    }
    Wire& Ints(std::initializer_list<int32_t> values) {
        for (int32_t v : values) I32(v);
        return *this;
    }
    Wire& Raw(const char* data, size_t length) {
        bytes.append(data, length);
        return *this;
    }
    Wire& Str(const char* text) {
        bytes.append(text);
        bytes += '\0';
        return *this;
    }
    // A samples::Shape's members: size, label, children count (children follow).
    Wire& ShapeBody(int32_t size, const char* label, uint32_t children) { return I32(size).Str(label).U32(children); }

    std::string bytes;
};

}  // namespace mirel::tm::samples
