// libFuzzer target: any bytes as a binary stream, read into the fuzz tree.
// A tm::Exception is a clean failure; a crash, a sanitizer report, a read
// past the data or a leak is a finding.

#include "Core/Exception.h"
#include "FIO/VFS.h"
#include "FuzzRoot.h"
#include "FuzzSupport.h"
#include "Serialization/BinaryReader.h"

#include <cstddef>
#include <cstdint>

namespace mirel {
namespace {

// The fuzzer's own buffer, exactly as long as the input: a read one past the
// end lands in the sanitizer's red zone instead of a copy's terminator.
class InputFile final : public tm::FileInMemory {
public:
    InputFile(const uint8_t* data, size_t size) : m_Data(data), m_Size(uint32_t(size)) {}
    uint32_t GetSize() override { return m_Size; }
    const uint8_t* GetData() override { return m_Size ? m_Data : nullptr; }
    tm::CStringA GetPath() override { return "input"; }

private:
    const uint8_t* m_Data;
    uint32_t m_Size;
};

int Initialize() {
    fuzz_support::DropLogFileWrites();
    return 0;
}

int TestOneInput(const uint8_t* data, size_t size) {
    tm::samples::ShapeFactory factory;
    tm::samples::IntVariantSerializator variants;
    tm::BinaryReader reader(tm::make_shared<InputFile>(data, size), factory, &variants);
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
