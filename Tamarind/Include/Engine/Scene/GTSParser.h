#pragma once
// Name bindings of generated scene elements. A scene element may carry a
// "GTS" element as its first child element; each child of it binds a member
// ("Variable") to a value path of a generated item ("Value"). The loader
// folds the pairs into a prefix of the object's name, '|' value '>' variable
// for each pair and a closing '|', which the generator's data applier splits
// again:
//
//     tm::GtsPrefix gts;
//     gts.Read(element);          // removes the "GTS" element from the document
//     // create and read the object
//     gts.Apply(object->m_Name);  // "Item" becomes "|title>Text|Item"
//
// Main thread only (scene loading).

#include "Core/Referenced.h"
#include "Core/String.h"

#include <cstdint>

namespace tinyxml2 {
class XMLElement;
}  // namespace tinyxml2

namespace mirel::tm {

// The pairs of one "GTS" element, as views into the document's text.
struct PtrsBuffer {
    static constexpr int32_t kCapacity = 32;

    struct Pair {
        TDesC8 Variable;
        TDesC8 Value;
    };

    // Appends a pair; an empty variable or value is logged and kept. False
    // when the buffer is full and the pair was dropped.
    bool Push(const TDesC8& variable, const TDesC8& value);

    Pair Pairs[kCapacity];
    int32_t Count = 0;
    int32_t TotalLength = 0;  // sum of variable + value lengths + 2 per pair
};

// The binding prefix of one object.
struct GtsPrefix {
    // Reads the element's first child element when it is named "GTS", then
    // deletes it (with or without pairs). Pairs past PtrsBuffer::kCapacity are
    // dropped with one warning.
    void Read(tinyxml2::XMLElement* element);
    // Puts the prefix in front of the name when Present: an empty name becomes
    // the prefix; a name that begins with '|' keeps its own bindings after it.
    void Apply(CStringA& name) const;
    // Apply to the object's own "Name" member, when it has one.
    void ApplyToObject(Referenced* object) const;

    CStringA Text;
    bool Present = false;
};

}  // namespace mirel::tm
