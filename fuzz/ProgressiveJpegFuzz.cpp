// libFuzzer target: a JPEG fed to the streaming reader in chunks, as a
// download arrives. The first input byte sets the chunk size (1 to 256
// bytes), the rest is the file. As the image request does, the reader writes
// the last complete scan after a chunk that completed more scans, and once
// more when the file is whole, into a buffer of the reader's data size (a
// header past the workshop's cap is refused by the reader, not here).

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

int TestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 20) return 0;
    const size_t chunk = size_t(data[0]) + 1;
    ++data, --size;
    tm::shared_ptr<GrowingFile> file(new GrowingFile);
    tm::shared_ptr<tm::IJPEGReader> reader = tm::CreateJPEGReader(file);
    std::vector<uint8_t> pixels;
    const auto write = [&] {
        pixels.resize(reader->GetDataSize());
        reader->ReadBuffer(pixels.data(), uint32_t(pixels.size()));
    };
    int32_t written = 0;
    bool readable = false;
    for (size_t at = 0; at < size; at += chunk) {
        file->Append(data + at, std::min(chunk, size - at));
        readable = reader->ReadHeader();
        if (!readable) continue;
        const int32_t scans = reader->GetAvailableScans();
        if (scans <= written) continue;
        written = scans;
        write();
    }
    if (readable && written > 0) write();
    return 0;
}

}  // namespace
}  // namespace mirel

extern "C" int LLVMFuzzerInitialize(int*, char***) { return mirel::Initialize(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return mirel::TestOneInput(data, size); }
