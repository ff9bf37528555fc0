/*
 * Supplies the transition without any animation: the effect's scene is just the menu info of the
 * menu it was given. One static factory creates these effects for both directions, and each time
 * it passes on the menu being left.
 */
#include "Engine/Transitions/EmptyTransitionEffect.h"

#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"

namespace mirel::tm {

EmptyTransitionEffect::EmptyTransitionEffect(const shared_ptr<Menu>& menu) : m_Menu(menu) {}

EmptyTransitionEffect::~EmptyTransitionEffect() = default;

shared_ptr<BaseSGElement> EmptyTransitionEffect::GetScene() {
    // An effect made without a menu has a null scene, which the caller must expect.
    if (!m_Menu) return nullptr;
    return m_Menu->GetMenuInfo();
}

shared_ptr<EmptyTransitionEffectFactory> EmptyTransitionEffectFactory::Get() {
    static EmptyTransitionEffectFactory factory;
    // The factory is a static object, which must not be deleted when a shared pointer lets go of
    // it, so a reference is added before it is shared.
    factory.AddRef();
    return share(&factory);
}

EmptyTransitionEffectFactory::~EmptyTransitionEffectFactory() = default;

const TypeDesc* EmptyTransitionEffectFactory::GetType() const { return TypeOf<EmptyTransitionEffectFactory>(); }

shared_ptr<TransitionEffect> EmptyTransitionEffectFactory::Create(const shared_ptr<Menu>& from,
                                                                  const shared_ptr<Menu>&) {
    // Only the menu being left matters; the target menu is ignored.
    return shared_ptr<TransitionEffect>(new EmptyTransitionEffect(from));
}

shared_ptr<TransitionEffect> EmptyTransitionEffectFactory::CreateBack(const shared_ptr<Menu>& from,
                                                                      const shared_ptr<Menu>&) {
    return shared_ptr<TransitionEffect>(new EmptyTransitionEffect(from));
}

}  // namespace mirel::tm
