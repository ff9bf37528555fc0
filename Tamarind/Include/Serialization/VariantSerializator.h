#pragma once
// Turns a tm::variant into its text and back for the serializers. The
// material serializator (Graphics/MaterialVariantSerializator.h) implements
// it; the readers and the writer only pass it through.

#include "Core/Referenced.h"
#include "Core/String.h"

namespace mirel::tm {

class variant;
class IIdToReferenced;
class IReferencedToId;

class IVariantSerializator : public Referenced {
public:
    ~IVariantSerializator() override;
    // The type name, a colon and the value's text ("int:3", "Color:ff0000ff");
    // `ids` names objects referred to inside the value.
    virtual CStringA Save(const variant& value, IReferencedToId* ids) = 0;
    // The value of such a text, or the empty variant when the form is unknown;
    // `ids` resolves objects referred to inside the text.
    virtual variant Load(const TDesC8& text, IIdToReferenced* ids) = 0;
};

}  // namespace mirel::tm
