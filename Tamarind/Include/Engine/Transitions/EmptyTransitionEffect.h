#pragma once
// The menu transition that makes no animation: its effect shows the first
// menu's scene and has finished at once. One process-wide factory serves
// every use; a skin may also name it ("EmptyTransitionEffectFactory").
//
//     tm::shared_ptr<tm::TransitionEffectFactory> factory = tm::EmptyTransitionEffectFactory::Get();
//     tm::shared_ptr<tm::TransitionEffect> effect = factory->Create(fromMenu, toMenu);  // IsFinished() is true
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Transitions/TransitionEffect.h"

namespace mirel::tm {

class EmptyTransitionEffect : public TransitionEffect {
public:
    explicit EmptyTransitionEffect(const shared_ptr<Menu>& menu);
    ~EmptyTransitionEffect() override;

    // The held menu's scene (its description record); null without one.
    shared_ptr<BaseSGElement> GetScene() override;
    bool IsFinished() override { return true; }
    bool IsDrawnByMenuStack() override { return true; }
    bool IsNonBlocking() override { return true; }

    shared_ptr<Menu> m_Menu;
};

class EmptyTransitionEffectFactory : public TransitionEffectFactory {
public:
    // The one process-wide factory, built on first use and destroyed at exit.
    // Every call keeps one reference more than it hands out, so releases
    // never delete it.
    static shared_ptr<EmptyTransitionEffectFactory> Get();

    EmptyTransitionEffectFactory() = default;
    ~EmptyTransitionEffectFactory() override;

    TDesC8 GetClassName() const override { return "EmptyTransitionEffectFactory"; }
    const TypeDesc* GetType() const override;
    // No members.
    void Serialize(ISerializator&) override {}

    // Both: an effect holding the first menu; the second is not used.
    shared_ptr<TransitionEffect> Create(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;
    shared_ptr<TransitionEffect> CreateBack(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;
};
TM_TYPE_NAME("class tm::EmptyTransitionEffectFactory", EmptyTransitionEffectFactory)

}  // namespace mirel::tm
