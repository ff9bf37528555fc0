// libFuzzer target: any bytes as a binary stream, read into the fuzz tree.
// A tm::Exception is a clean failure; a crash, a sanitizer report, a read
// past the data or a leak is a finding.

#include <string>

#include "Core/Exception.h"
#include "FuzzRoot.h"
#include "Serialization/BinaryReader.h"
#include "TestSupport/LogCapture.h"

namespace mirel {
namespace {

int Initialize() {
    // Points the log at a folder that is removed at once: the logger then
    // drops its file writes instead of filling the disk.
    { ScopedLogFolder discard; }
    return 0;
}

int TestOneInput(const uint8_t* data, size_t size) {
    tm::samples::ShapeFactory factory;
    tm::samples::IntVariantSerializator variants;
    tm::BinaryReader reader(
        tm::make_shared<tm::samples::MemoryFile>(std::string(reinterpret_cast<const char*>(data), size)), factory,
        &variants);
    try {
        tm::fuzz::FuzzRoot object;
        reader.Read(object);
    } catch (const tm::Exception&) {
    }
    return 0;
}

}  // namespace
}  // namespace mirel

extern "C" int LLVMFuzzerInitialize(int*, char***) { return mirel::Initialize(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return mirel::TestOneInput(data, size); }
