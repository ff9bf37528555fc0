// libFuzzer target: any bytes as an expression, evaluated against the fuzz
// provider tree with the built-in functions, and its result converted as the
// callers convert it. tm::Calculate never throws: an exception escaping it
// ends the program, which is a finding like a crash or a sanitizer report.

#include "Core/Exception.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ValueConversions.h"
#include "FuzzSupport.h"
#include "ProviderTree.h"

#include <cstddef>
#include <cstdint>

namespace mirel {
namespace {

int Initialize() {
    fuzz_support::DropLogFileWrites();
    tm::fuzz::FuzzCalculator();
    return 0;
}

int TestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const tm::fuzz::ProviderTree tree = tm::fuzz::MakeProviderTree();
    const tm::TDesC8 text(reinterpret_cast<const char*>(data), int32_t(size));
    const tm::variant result = tm::Calculate(tm::fuzz::FuzzCalculator(),
                                             tm::weak_ptr<tm::DataSource>(tree.root.get()), text);
    try {
        tm::tm_private::IsTrue(result);
        tm::tm_private::VariantToInt(result);
        tm::tm_private::VariantToReal(result);
        tm::tm_private::VariantToCString(result);
    } catch (const tm::Exception&) {
    }
    return 0;
}

}  // namespace
}  // namespace mirel

extern "C" int LLVMFuzzerInitialize(int*, char***) { return mirel::Initialize(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return mirel::TestOneInput(data, size); }
