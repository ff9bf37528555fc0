#pragma once
// Menu transition effects: the short animation shown while one menu replaces
// another. A tm::TransitionEffectFactory (serializable, made by class name
// from skins and scripts) makes an effect between the from and the to menu;
// the application runs it, asks each tick whether it has finished, and
// releases it.
//
//     tm::shared_ptr<tm::TransitionEffect> effect = factory->Create(fromMenu, toMenu);
//     application->RunTransitionEffect(effect);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {

class BaseSGElement;
class Menu;

class TransitionEffect : public Referenced {
public:
    // The root of the effect's private scene.
    virtual shared_ptr<BaseSGElement> GetScene() = 0;
    virtual bool IsFinished() = 0;
    // True when the menu stack draws the effect's scene in place of the menus.
    virtual bool IsDrawnByMenuStack() = 0;
    // True when network completions may go on being delivered while it runs.
    virtual bool IsNonBlocking() = 0;
};

class TransitionEffectFactory : public Referenced, public ISerializable {
public:
    virtual shared_ptr<TransitionEffect> Create(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) = 0;
    // The effect for the backward direction.
    virtual shared_ptr<TransitionEffect> CreateBack(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) = 0;
};
TM_TYPE_NAME("class tm::TransitionEffectFactory", TransitionEffectFactory)

}  // namespace mirel::tm
