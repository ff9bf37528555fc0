// libFuzzer target: any bytes as an image file, through tm::ReadImage and
// every frame's ReadBuffer. Readers answer bad data with a log line and no
// pixels; a crash, a sanitizer report or a leak is a finding.

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "FuzzSupport.h"
#include "TestSupport/ImageFiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mirel {
namespace {

// Decoded images above this are skipped: their size is the header's claim,
// not a fault.
constexpr uint32_t kMaxPixelBytes = 64u << 20;

// FreeImage allocates what a header claims before the workshop sees the image,
// and a GIF keeps a canvas copy per frame: inputs that may claim more than the
// cap are skipped. GIF frames are over-counted (every 0x2C byte may start one).
bool ClaimsTooMuch(const uint8_t* data, size_t size) {
    if (size >= 10 && std::memcmp(data, "GIF8", 4) == 0) {
        uint64_t frames = 0, largest = uint64_t(data[6] | data[7] << 8) * uint64_t(data[8] | data[9] << 8);
        for (size_t i = 0; i + 9 < size; ++i) {
            if (data[i] != 0x2C) continue;
            ++frames;
            largest = std::max<uint64_t>(largest, uint64_t(data[i + 5] | data[i + 6] << 8) *
                                                      uint64_t(data[i + 7] | data[i + 8] << 8));
        }
        return (frames + 2) * largest * 4 > kMaxPixelBytes;
    }
    FIMEMORY* mem = FreeImage_OpenMemory(const_cast<uint8_t*>(data), DWORD(size));
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, 0);
    bool tooMuch = false;
    if (fif != FIF_UNKNOWN && fif != FIF_JPEG && fif != FIF_PNG) {
        if (!FreeImage_FIFSupportsNoPixels(fif)) {
            tooMuch = true;  // no way to read the claim first
        } else if (FIBITMAP* header = FreeImage_LoadFromMemory(fif, mem, FIF_LOAD_NOPIXELS)) {
            tooMuch = uint64_t(FreeImage_GetWidth(header)) * FreeImage_GetHeight(header) * 4 > kMaxPixelBytes;
            FreeImage_Unload(header);
        }
    }
    FreeImage_CloseMemory(mem);
    return tooMuch;
}

// A header may claim more than libFuzzer's malloc limit (the RSS limit by
// default), which would report FreeImage's failing allocation as a finding:
// unless the command line names a limit, the arguments get a high one.
// libFuzzer reads its flags after LLVMFuzzerInitialize.
void RaiseMallocLimit(int& argc, char**& argv) {
    static constexpr char kFlag[] = "-malloc_limit_mb=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kFlag, sizeof(kFlag) - 1) == 0) return;
    static char limit[] = "-malloc_limit_mb=65536";
    static std::vector<char*> arguments;
    arguments.assign(argv, argv + argc);
    arguments.push_back(limit);
    arguments.push_back(nullptr);
    argc += 1;
    argv = arguments.data();
}

int Initialize() {
    fuzz_support::DropLogFileWrites();
    return 0;
}

int TestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // The workshop's FreeImage set-up (plug-ins) comes first.
    tm::GetImageFormatExt(data, uint32_t(size));
    if (ClaimsTooMuch(data, size)) return 0;
    tm::shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(Bytes(data, data + size)));
    if (!reader || reader->GetDataSize() > kMaxPixelBytes) return 0;
    tm::shared_ptr<tm::SequenceImageReader> sequence = reader->AsSequence();
    const int frames = sequence ? std::min(sequence->GetFrameCount(), 8) : 1;
    for (int i = 0; i < frames; ++i) {
        if (sequence) sequence->SetFrame(i);
        std::vector<uint8_t> pixels(reader->GetDataSize());
        reader->ReadBuffer(pixels.data(), uint32_t(pixels.size()));
    }
    return 0;
}

}  // namespace
}  // namespace mirel

// FreeImage copes with a failed allocation (a header's claim past what the
// allocator gives): let it fail as it would in the program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    mirel::RaiseMallocLimit(*argc, *argv);
    return mirel::Initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return mirel::TestOneInput(data, size); }
