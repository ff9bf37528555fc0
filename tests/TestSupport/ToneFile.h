#pragma once
// A WAV file the media tests write: 16-bit mono PCM sine tone.
//
//     WriteToneWav(folder.Path("tone.wav"), 44100, 1000.0, 4.0, 12000.0);

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace mirel {

inline void WriteToneWav(const std::string& path, uint32_t rate, double hz, double seconds, double amplitude) {
    const uint32_t samples = uint32_t(rate * seconds);
    std::vector<int16_t> data(samples);
    for (uint32_t i = 0; i < samples; ++i) data[i] = int16_t(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    u32(out, 36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(out, 16);          // format chunk size
    u16(out, 1);           // PCM
    u16(out, 1);           // mono
    u32(out, rate);
    u32(out, rate * 2);    // bytes a second
    u16(out, 2);           // block align
    u16(out, 16);          // bits a sample
    out.write("data", 4);
    u32(out, samples * 2);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * 2));
}

}  // namespace mirel
