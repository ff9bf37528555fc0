#pragma once
// The menu transition effects and their factories: slide, slide-line, fade,
// flash, controlled and previewed. Each effect builds a private scene (a group
// with its own animator and the menus' scenes) and a time control that its
// tracks share; whoever draws the scene advances the control.
//
//     tm::shared_ptr<tm::TransitionEffectFactory> factory(new tm::SlideTransitionEffectFactory(2, 0.5f));
//     tm::shared_ptr<tm::TransitionEffect> effect = factory->Create(fromMenu, toMenu);
//     application->RunTransitionEffect(effect);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "SceneGraph/AnimaTrack.h"

#include <cstdint>

namespace mirel::tm {

class AnimaControl;
class Animator;
class CyclicTimer;
class Group;
class Transform;

// The track of the slide-line scissor box: every value request answers
// weight 1.0 and writes nothing.
class ScissorTrack final : public AnimaTrackHelper, public IAnimatedVariableProvider<TBox2D<int32_t>> {
public:
    explicit ScissorTrack(shared_ptr<AnimaControl> control = nullptr) : AnimaTrackHelper(std::move(control)) {}
    ScissorTrack(const ScissorTrack&) = default;
    ~ScissorTrack() override;

    shared_ptr<IAnimaTrack> Clone() override;
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc*) override { return this; }
    float GetValue(TBox2D<int32_t>&) override { return 1.0f; }

    TDesC8 GetClassName() const override { return "ScissorTrack"; }
    const TypeDesc* GetType() const override;
};
TM_TYPE_NAME("class tm::ScissorTrack", ScissorTrack)

// The effects that run on a time control: finished once its Time reaches TimeEnd.
class TimedTransitionEffect : public TransitionEffect {
public:
    explicit TimedTransitionEffect(float time);
    ~TimedTransitionEffect() override;

    shared_ptr<BaseSGElement> GetScene() override;
    bool IsFinished() override;
    bool IsNonBlocking() override { return false; }

    shared_ptr<AnimaControl> m_Control;
    shared_ptr<Group> m_Scene;
};

class SlideTransitionEffect final : public TimedTransitionEffect {
public:
    SlideTransitionEffect(const shared_ptr<BaseSGElement>& from, const shared_ptr<BaseSGElement>& to,
                          int32_t direction, float time, const TVec2<float>& screen);
    bool IsDrawnByMenuStack() override { return false; }

    // Fades the overview ports found under `root` out over the first quarter
    // of the time, or in over the last.
    void FadeOverviewPorts(const shared_ptr<BaseSGElement>& root, bool fadeIn);

    shared_ptr<Animator> m_Animator;
};

class SlideLineTransitionEffect final : public TimedTransitionEffect {
public:
    SlideLineTransitionEffect(const shared_ptr<BaseSGElement>& to, float time);
    bool IsDrawnByMenuStack() override { return true; }
};

class FadeTransitionEffect final : public TimedTransitionEffect {
public:
    FadeTransitionEffect(const shared_ptr<BaseSGElement>& from, const shared_ptr<BaseSGElement>& to, float time);
    bool IsDrawnByMenuStack() override { return true; }
};

class FlashTransitionEffect final : public TimedTransitionEffect {
public:
    FlashTransitionEffect(const shared_ptr<BaseSGElement>& to, float time);
    bool IsDrawnByMenuStack() override { return true; }
};

// Keeps the old menu on screen until its timer has fired; non-blocking.
class ControlledTransitionEffect final : public TransitionEffect {
public:
    ControlledTransitionEffect(const shared_ptr<BaseSGElement>& from, float time);
    ~ControlledTransitionEffect() override;
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    shared_ptr<BaseSGElement> GetScene() override;
    bool IsFinished() override { return !m_Timer; }
    bool IsDrawnByMenuStack() override { return true; }
    bool IsNonBlocking() override { return true; }

    // Timer callback (main thread): lets the handle go.
    void OnTimer();

    shared_ptr<Group> m_Scene;
    shared_ptr<CyclicTimer> m_Timer;

private:
    mutable WeakSelfHolder m_WeakSelf;
};

// Cross-fades the parts of two menus (0.7 s).
class PreviewedMenuTransitionEffect : public TransitionEffect {
public:
    PreviewedMenuTransitionEffect(Menu* first, Menu* second, bool forward);
    ~PreviewedMenuTransitionEffect() override;

    shared_ptr<BaseSGElement> GetScene() override;
    bool IsFinished() override;
    bool IsDrawnByMenuStack() override { return false; }
    bool IsNonBlocking() override { return false; }

    shared_ptr<AnimaControl> m_Control;
    shared_ptr<Group> m_Scene;
};

// The same animation played backwards from TimeEnd; finished below 0.
class BackPreviewedMenuTransitionEffect final : public PreviewedMenuTransitionEffect {
public:
    BackPreviewedMenuTransitionEffect(Menu* first, Menu* second);
    bool IsFinished() override;
};

// A group [animator, group E [S]] that fades E's "Enabled" between t0 and t1
// (both negative: the control's range).
shared_ptr<Group> MakeFadeLayer(const shared_ptr<BaseSGElement>& scene, const shared_ptr<AnimaControl>& control,
                                float t0, float t1, bool fadeIn);
// A group [S, animator, white billboard over the viewport] whose colour fades
// from opaque to transparent between t0 and t1.
shared_ptr<Group> MakeFlashLayer(const shared_ptr<BaseSGElement>& scene, const shared_ptr<AnimaControl>& control,
                                 float t0, float t1);

// ---- Factories ----

class SlideTransitionEffectFactory final : public TransitionEffectFactory {
public:
    SlideTransitionEffectFactory() = default;
    SlideTransitionEffectFactory(int32_t direction, float time) : m_Direction(direction), m_AnimationTime(time) {}
    ~SlideTransitionEffectFactory() override;

    TDesC8 GetClassName() const override { return "SlideTransitionEffectFactory"; }
    const TypeDesc* GetType() const override;
    // "Direction", then "AnimationTime", attributes.
    void Serialize(ISerializator& serializator) override;

    // With the focus hand-over when the from menu has a focused focusable and a drawer.
    shared_ptr<TransitionEffect> Create(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;
    // The opposite direction (0-1 and 2-3 swap; any other becomes 0).
    shared_ptr<TransitionEffect> CreateBack(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;

    int32_t m_Direction = 0;
    float m_AnimationTime = 0.5f;
};

class SlideLineTransitionEffectFactory final : public TransitionEffectFactory {
public:
    SlideLineTransitionEffectFactory() = default;
    SlideLineTransitionEffectFactory(int32_t direction, float time) : m_Direction(direction), m_AnimationTime(time) {}
    ~SlideLineTransitionEffectFactory() override;

    TDesC8 GetClassName() const override { return "SlideLineTransitionEffectFactory"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    shared_ptr<TransitionEffect> Create(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;
    shared_ptr<TransitionEffect> CreateBack(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;

    int32_t m_Direction = 0;  // stored and written; the effect does not use it
    float m_AnimationTime = 0.5f;
};

class FadeTransitionEffectFactory final : public TransitionEffectFactory {
public:
    FadeTransitionEffectFactory() = default;
    explicit FadeTransitionEffectFactory(float time) : m_AnimationTime(time) {}
    ~FadeTransitionEffectFactory() override;

    TDesC8 GetClassName() const override { return "FadeTransitionEffectFactory"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    shared_ptr<TransitionEffect> Create(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;
    shared_ptr<TransitionEffect> CreateBack(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;

    float m_AnimationTime = 0.5f;
};

class FlashTransitionEffectFactory final : public TransitionEffectFactory {
public:
    FlashTransitionEffectFactory() = default;
    explicit FlashTransitionEffectFactory(float time) : m_AnimationTime(time) {}
    ~FlashTransitionEffectFactory() override;

    TDesC8 GetClassName() const override { return "FlashTransitionEffectFactory"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    shared_ptr<TransitionEffect> Create(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;
    shared_ptr<TransitionEffect> CreateBack(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;

    float m_AnimationTime = 0.5f;
};

class ControlledTransitionEffectFactory final : public TransitionEffectFactory {
public:
    ControlledTransitionEffectFactory() = default;
    explicit ControlledTransitionEffectFactory(float time) : m_Time(time) {}
    ~ControlledTransitionEffectFactory() override;

    TDesC8 GetClassName() const override { return "ControlledTransitionEffectFactory"; }
    const TypeDesc* GetType() const override;
    // No members.
    void Serialize(ISerializator&) override {}

    shared_ptr<TransitionEffect> Create(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;
    shared_ptr<TransitionEffect> CreateBack(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;

    float m_Time = 5.0f;
};

class PreviewedMenuTransitionEffectFactory final : public TransitionEffectFactory {
public:
    ~PreviewedMenuTransitionEffectFactory() override;

    TDesC8 GetClassName() const override { return "PreviewedMenuTransitionEffectFactory"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator&) override {}

    shared_ptr<TransitionEffect> Create(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;
    shared_ptr<TransitionEffect> CreateBack(const shared_ptr<Menu>& from, const shared_ptr<Menu>& to) override;
};

TM_TYPE_NAME("class tm::SlideTransitionEffectFactory", SlideTransitionEffectFactory)
TM_TYPE_NAME("class tm::SlideLineTransitionEffectFactory", SlideLineTransitionEffectFactory)
TM_TYPE_NAME("class tm::FadeTransitionEffectFactory", FadeTransitionEffectFactory)
TM_TYPE_NAME("class tm::FlashTransitionEffectFactory", FlashTransitionEffectFactory)
TM_TYPE_NAME("class tm::ControlledTransitionEffectFactory", ControlledTransitionEffectFactory)
TM_TYPE_NAME("class tm::PreviewedMenuTransitionEffectFactory", PreviewedMenuTransitionEffectFactory)

}  // namespace mirel::tm
