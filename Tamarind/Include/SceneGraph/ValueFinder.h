#pragma once
// tm::ValueFinder: the variant member finder that also takes a volume box held
// by an object member named by the path (a copy of it); members reached
// deeper down are copied as by tm::VariantMemberFinder. The scene generator
// reads members of generated elements with it. Main thread.

#include "Serialization/MemberSelector.h"

namespace mirel::tm {

class ValueFinder final : public VariantMemberFinder {
public:
    using VariantMemberFinder::VariantMemberFinder;
    ~ValueFinder() override;

    void ProcessObjectValue(IStringMappedObject& holder) override;
};

}  // namespace mirel::tm
