// libFuzzer target for the JSON parser: any input must parse, fail with
// tm::Exception or give nothing, never crash; the parse of outside answers
// gives the same verdict without throwing; texts decoded from valid UTF-8
// input stay valid UTF-8; the queries and the reader walk the tree safely.

#include "Core/Exception.h"
#include "Core/Variant.h"
#include "FuzzSupport.h"
#include "Serialization/Json.h"
#include "Serialization/JsonReader.h"
#include "Serialization/StdContainers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace mirel {
namespace {

// Feeds one input to both parse calls, which must agree on success, then walks the resulting tree
// and reads it into a record that nests itself. A broken expectation calls abort, which libFuzzer
// reports as a crash. The UTF-8 check serves twice: on the raw input, to decide whether decoded
// text is judged at all, and then on the keys and value texts met in the walk.
bool IsValidUtf8(const tm::TDesC8& s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.Ptr());
    const size_t n = size_t(s.Length());
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        // The lead byte's top bits give the count of continuation bytes; 9 marks a byte that
        // cannot start a sequence, such as 0x80 or 0xF8.
        const size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (extra == 9 || (extra > 0 && i + extra >= n)) return false;
        // Keeps the lead byte's payload bits: for E2 82 AC the mask is 0x0F, so code starts at 2
        // and ends as 0x20AC.
        uint32_t code = extra == 0 ? c : c & (0x3Fu >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Smallest code point for each length, to reject overlong forms: C0 80 decodes to 0, below
        // 0x80.
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

// Recurses as deep as the document nests. The query results are dropped, since the calls matter
// only for crashing or not.
void Walk(const tm::shared_ptr<json::Value>& value, bool utf8) {
    if (utf8 && !IsValidUtf8(value->GetText())) std::abort();
    value->GetInt64();
    value->GetTextOf("id");
    value->FindShallow("title");
    if (const tm::shared_ptr<json::Node> node = value->GetNode()) {
        for (const json::Node::Member& member : node->members) {
            if (utf8 && !IsValidUtf8(member.key)) std::abort();
            value->NextWithKey(member.value.get(), member.key);
            Walk(member.value, utf8);
        }
    } else if (const json::Value::Items* items = value->GetItems()) {
        for (const tm::shared_ptr<json::Value>& item : *items) {
            value->NextAfter(item.get());
            Walk(item, utf8);
        }
    }
}

struct Record {
    tm::CStringA id;
    int32_t number = 0;
    // Holding its own type lets the input decide how deep the reading goes.
    std::vector<Record> children;
    void Serialize(tm::ISerializator& s) {
        s.Process(tm::MakeMember("id", id, tm::MemberFlags::Attribute));
        s.Process(tm::MakeMember("number", number));
        tm::ISerializator::StdContainer<std::vector<Record>> items(children);
        s.ProcessArray(tm::MakeDescriptor("children"), items);
    }
};
TM_TYPE_NAME("struct Record", Record)

int Initialize() {
    fuzz_support::DropLogFileWrites();
    return 0;
}

}  // namespace

int FuzzJson(const uint8_t* data, size_t size) {
    const tm::TDesC8 text(reinterpret_cast<const char*>(data), int32_t(size));
    json::JsonParser answer;
    tm::CStringA error;
    const bool answered = answer.TryParse(text, error);
    tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
    bool parsed = false;
    try {
        parsed = parser->Parse(text);
    } catch (const tm::Exception&) {
    }
    // A throw leaves parsed false, so an exception and a plain false both have to match a false
    // from TryParse.
    if (parsed != answered) std::abort();
    if (!parsed) return 0;
    Walk(parser->GetRoot(), IsValidUtf8(text));
    tm::EmptyObjectsFactory factory;
    tm::JsonReader reader(parser, factory);
    Record record;
    tm::ISerializator::Serializable<Record> serializable(record);
    // Outside the try block, so an exception from the reader is not swallowed here.
    reader & tm::JsonReader::Named{"", serializable};
    return 0;
}

}  // namespace mirel

extern "C" int LLVMFuzzerInitialize(int*, char***) { return mirel::Initialize(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return mirel::FuzzJson(data, size); }
