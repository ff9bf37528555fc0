#pragma once
// Fills a serializable object from a parsed JSON document with the same
// Serialize walk the XML reader uses. A member name is a JSON key: a child
// element is an object member, an array element is a JSON array.
//
//     tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
//     parser->Parse(body);
//     tm::EmptyObjectsFactory factory;
//     tm::JsonReader reader(parser, factory);
//     reader & tm::JsonReader::Named{"", updates};   // the root itself
//
// Lookups by flags: ElementName is the key of the current object's first
// member; Attribute searches the key in the current object and, depth first,
// in its nested objects; otherwise the key is a direct member (the current
// value itself for an empty name). A missing key reads as the empty text:
// basic values keep their defaults, narrow strings become empty unless
// SkipEmpty is set. Arrays read under a member name are removed from their
// parent object, so a second pass no longer sees them.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Serialization/Json.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {

class IVariantSerializator;

class JsonReader {
public:
    // What operator& reads: the root's member `key` (the root itself for the
    // empty key) into `object`.
    struct Named {
        TDesC8 key;
        ISerializable& object;
    };

    // `variants` converts variant members; without it they are left alone.
    JsonReader(shared_ptr<json::JsonParser> parser, IObjectsFactory& factory,
               IVariantSerializator* variants = nullptr);
    ~JsonReader();
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // The root for the empty key, else the root's member (null when absent);
    // without a root, an empty object that answers every query with nothing.
    shared_ptr<json::Value> GetNode(const TDesC8& key) const;

    // Throws "TMCHECKM: first_element" when GetNode (key) is null.
    JsonReader& operator&(const Named& named);

private:
    shared_ptr<json::JsonParser> m_Parser;
    IObjectsFactory* m_Factory;
    IVariantSerializator* m_Variants;
};

}  // namespace mirel::tm
