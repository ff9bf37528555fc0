#include "SceneGraph/ValueFinder.h"

#include "SceneGraph/Volume.h"

namespace mirel::tm {

ValueFinder::~ValueFinder() = default;

void ValueFinder::ProcessObjectValue(IStringMappedObject& holder) {
    // Only a volume box is taken by value; it does not end the walk.
    if (holder.GetType() != TypeOf<VolumeBox>()) return;
    if (const auto* box = static_cast<const VolumeBox*>(holder.GetValueAddress())) m_Context->Set(*box);
}

}  // namespace mirel::tm
