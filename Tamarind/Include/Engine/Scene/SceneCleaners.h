#pragma once
// Scene visitors that transitions run over scenes they take over from a menu,
// the pointer pick-up and the fade building block.
// - tm::BehaviorCleaner removes every behaviour and animator (groups named
//   "~" are not entered);
// - tm::MenuContentCleaner does the same and drops the handlers of the menu
//   records it enters;
// - tm::VolatileContentsCleaner freezes a scene: animators lose their texture
//   variables and their "WhenNonActive" handler, other behaviours go;
// - tm::PickUpFrame finds the frontmost frame whose box holds a point.
//
//     tm::BehaviorCleaner cleaner;
//     menuScene->Accept(cleaner);
//     tm::PickUpFrame pick(point);
//     menuScene->Accept(pick);
//     if (tm::IClickable* target = pick.m_Control.get()) target->OnMouseDown(point, button);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/Types.h"
#include "SceneGraph/SGVisitor.h"

#include <cstdint>

namespace mirel::tm {

class AnimaControl;
class IClickable;

// Walks the group kinds (render targets included) with one decision left to
// the class: what to do with each child.
class CleanerWalker : public SGVisitor {
public:
    void VisitLayout(Layout& layout) override;
    void VisitTransform(Transform& transform) override;
    void VisitParametrizator(Parametrizator& parametrizator) override;
    void VisitGroup(Group& group) override;
    void VisitRenderTarget(RenderTarget& target) override;

protected:
    virtual void WalkGroup(Group& group) = 0;
};

class BehaviorCleaner : public CleanerWalker {
public:
    void VisitFrame(Frame& frame) override;
    void VisitBehavior(Behavior&) override { m_Remove = 1; }
    void VisitAnimator(Animator&) override { m_Remove = 1; }

    int32_t m_Remove = 0;

protected:
    void WalkGroup(Group& group) override;
};

class MenuContentCleaner final : public BehaviorCleaner {
protected:
    void WalkGroup(Group& group) override;
};

class VolatileContentsCleaner final : public CleanerWalker {
public:
    void VisitFrame(Frame& frame) override;
    void VisitBehavior(Behavior& behavior) override;

protected:
    void WalkGroup(Group& group) override;
};

class PickUpFrame final : public CleanerWalker {
public:
    explicit PickUpFrame(const TVec2<float>& point) : m_Point(point) {}

    void VisitFrame(Frame& frame) override;
    void VisitBehavior(Behavior& behavior) override;

    TVec2<float> m_Point;
    weak_ptr<IClickable> m_Control;  // the result; empty when nothing took the point
    int32_t m_Found = 0;

protected:
    void WalkGroup(Group& group) override;
};

// Appends the element to the group and fades its "Enabled" from `from` to
// `to` between f0 × TimeEnd and f1 × TimeEnd of the control. A missing
// element adds nothing.
void AddFloatAnimation(Group& group, const shared_ptr<BaseSGElement>& element, Animator& animator,
                       const shared_ptr<AnimaControl>& control, float f0, float f1, float from, float to);

}  // namespace mirel::tm
