// libFuzzer target: any bytes as an XML document, read into the fuzz tree.
// A parse error or any other tm::Exception is a clean failure; a crash, a
// sanitizer report or a leak is a finding.

#include "Core/Exception.h"
#include "FuzzRoot.h"
#include "FuzzSupport.h"
#include "Serialization/XmlReader.h"

#include <tinyxml2.h>

namespace mirel {
namespace {

int Initialize() {
    fuzz_support::DropLogFileWrites();
    return 0;
}

int TestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    tm::samples::ShapeFactory factory;
    tm::samples::IntVariantSerializator variants;
    tm::XmlReaderBase reader(tm::TDesC8(reinterpret_cast<const char*>(data), int32_t(size)), factory,
                             tm::TDesC8("hd"), &variants);
    try {
        tinyxml2::XMLElement* root = reader.FindFirstElement(tm::TDesC8());
        if (!root) return 0;
        tm::fuzz::FuzzRoot object;
        tm::private_xml_reader::Cursor<tm::private_xml_reader::DefaultConvertStrategy> cursor(reader, root);
        object.Serialize(cursor);
        cursor.ResolveReferences();
    } catch (const tm::Exception&) {
    }
    return 0;
}

}  // namespace
}  // namespace mirel

extern "C" int LLVMFuzzerInitialize(int*, char***) { return mirel::Initialize(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return mirel::TestOneInput(data, size); }
