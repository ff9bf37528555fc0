/*
 * Serializes a stack of menu spores together with its transition effects, a version and a skin id,
 * using one routine whichever serializator is passed in.
 */
#include "Engine/Menus/MenuSpore.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

MenuStackArray::~MenuStackArray() = default;

const TypeDesc* MenuStackArray::GetType() const { return TypeOf<MenuStackArray>(); }

void MenuStackArray::Serialize(ISerializator& serializator) {
    ISerializator::StdObjectsContainer<std::vector<shared_ptr<MenuSpore>>> spores(MenuStack);
    // The class of each item comes from its tag, so one array can mix different MenuSpore
    // subclasses.
    serializator.ProcessArray(MakeDescriptor("MenuStack", MemberFlags::ItemClassFromTag), spores);
    ISerializator::StdObjectsContainer<std::vector<shared_ptr<TransitionEffectFactory>>> effects(TransitionEffects);
    serializator.ProcessArray(MakeDescriptor("TransitionEffects", MemberFlags::ItemClassFromTag), effects);
    serializator.Process(MakeMember("Version", Version, MemberFlags::Attribute));
    serializator.Process(MakeMember("SkinId", SkinId, MemberFlags::Attribute));
}

}  // namespace mirel::tm
