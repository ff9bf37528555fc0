#pragma once
// tm::MaterialVariantSerializator: the typed value text of variant members
// (material uniform values and the like): a type prefix, a colon and the
// value, such as "int:3", "real:0.5", "Color:ff0000ff", "Vec3:1 2 3",
// "CStringA:text" or "Texture:4" (a reference id of the document):
//
//     tm::shared_ptr<tm::MaterialVariantSerializator> variants(new tm::MaterialVariantSerializator());
//     tm::XmlWriter writer(variants.get());  // the writer does not hold it
//
// A text without a colon reads as a CStringA of the whole text; an unknown
// prefix reads as the empty variant. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Serialization/VariantSerializator.h"

namespace mirel::tm {

class MaterialVariantSerializator : public IVariantSerializator {
public:
    ~MaterialVariantSerializator() override;
    // Empty for an empty variant and for types without a typed text. A colour
    // whose alpha is 0 is written with all eight digits, so that it reads back
    // transparent.
    CStringA Save(const variant& value, IReferencedToId* ids) override;
    // Texture prefixes store what `ids` answers for the id, even null.
    variant Load(const TDesC8& text, IIdToReferenced* ids) override;
};

}  // namespace mirel::tm
