// libFuzzer target: any bytes as an image file, through the program's two
// ways into pixels: tm::ReadImage with every frame's ReadBuffer into a buffer
// of the reader's data size (as a texture upload does), and tm::LoadBitmap (as
// the live icons decode every picture). Readers answer bad data, and headers
// that claim more than the workshop's cap, with a log line and no pixels; a
// crash, a sanitizer report, a leak or an allocation past libFuzzer's limit
// is a finding.

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "FuzzSupport.h"
#include "TestSupport/ImageFiles.h"

#include <algorithm>
#include <vector>

namespace mirel {
namespace {

int Initialize() {
    fuzz_support::DropLogFileWrites();
    return 0;
}

void ReadFrames(const tm::shared_ptr<tm::FileInMemory>& file) {
    tm::shared_ptr<tm::ImageReader> reader = tm::ReadImage(file);
    if (!reader) return;
    tm::shared_ptr<tm::SequenceImageReader> sequence = reader->AsSequence();
    const int frames = sequence ? std::min(sequence->GetFrameCount(), 8) : 1;
    for (int i = 0; i < frames; ++i) {
        if (sequence) sequence->SetFrame(i);
        std::vector<uint8_t> pixels(reader->GetDataSize());
        reader->ReadBuffer(pixels.data(), uint32_t(pixels.size()));
    }
}

int TestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const tm::shared_ptr<tm::FileInMemory> file = FileOf(Bytes(data, data + size));
    // One at a time, as the program holds them.
    ReadFrames(file);
    // ReadImage decodes every type but JPEG, PNG and GIF through LoadBitmap
    // already.
    const uint32_t length = uint32_t(size);
    const tm::ImageFormat format = tm::GetImageFormat(data, length);
    if (format == tm::IMAGE_FORMAT_JPEG || format == tm::IMAGE_FORMAT_PNG ||
        tm::GetImageFormatExt(data, length) == tm::IMAGE_FORMAT_GIF)
        tm::LoadBitmap(file);
    return 0;
}

}  // namespace
}  // namespace mirel

extern "C" int LLVMFuzzerInitialize(int*, char***) { return mirel::Initialize(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return mirel::TestOneInput(data, size); }
