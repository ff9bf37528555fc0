/*
 * Walks scene trees with visitors that remove behaviours, strip changing contents or find the
 * control under a point, and adds a helper that animates an element's m_Enabled. CleanerWalker
 * sends layouts, transforms, parametrizators, groups and render targets to one WalkGroup, which
 * the derived visitors override to decide what happens to the children. The behaviour and volatile
 * walks edit m_Children while they iterate, so they advance the index only when the child's slot
 * is kept. The volatile and pick-up walks enter frame contents and sub-scenes only while their
 * m_Enabled is above 0.
 */
#include "Engine/Scene/SceneCleaners.h"

#include "Core/String.h"
#include "Engine/Menus/MenuInfo.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Clickable.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"

namespace mirel::tm {

namespace {

bool IsTilde(const Group& group) { return group.m_Name == TDesC8("~"); }

}  // namespace

// ---- Walker ----

void CleanerWalker::VisitLayout(Layout& layout) { WalkGroup(layout); }
void CleanerWalker::VisitTransform(Transform& transform) { WalkGroup(transform); }
void CleanerWalker::VisitParametrizator(Parametrizator& parametrizator) { WalkGroup(parametrizator); }
void CleanerWalker::VisitGroup(Group& group) { WalkGroup(group); }
void CleanerWalker::VisitRenderTarget(RenderTarget& target) {
    if (Group* group = RenderTargetAsGroup(target)) WalkGroup(*group);
}

// ---- Behaviour cleaner ----

void BehaviorCleaner::WalkGroup(Group& group) {
    // A group named "~" is skipped with its whole subtree, so behaviours below it stay.
    if (IsTilde(group)) return;
    for (size_t i = 0; i < group.m_Children.size();) {
        // This reference keeps the child alive during its visit, even if the visit changes the
        // list.
        const shared_ptr<BaseSGElement> child = group.m_Children[i];
        if (child) child->Accept(*this);
        // The flag is cleared at once, or the parent's walk would take it as a request to remove
        // this group. The index stays, because the next child moves into the slot: removing b from
        // a, b, c puts c at index 1.
        if (m_Remove) {
            m_Remove = 0;
            group.m_Children.erase(group.m_Children.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void BehaviorCleaner::VisitFrame(Frame& frame) {
    if (!frame.m_Content) return;
    // A separate cleaner has its own m_Remove, so a request raised by the content itself does not
    // remove the frame from its group.
    BehaviorCleaner inner;
    frame.m_Content->Accept(inner);
}

void MenuContentCleaner::WalkGroup(Group& group) {
    if (IsTilde(group)) return;
    // Stands after the "~" test, so a menu with that name keeps its handlers.
    if (auto* info = dynamic_cast<MenuInfo*>(&group)) info->ReleaseHandlers();
    BehaviorCleaner::WalkGroup(group);
}

// ---- Volatile contents ----

void VolatileContentsCleaner::WalkGroup(Group& group) {
    for (size_t i = 0; i < group.m_Children.size();) {
        const shared_ptr<BaseSGElement> child = group.m_Children[i];
        if (auto* animator = dynamic_cast<Animator*>(child.get())) {
            // The copy is edited instead of the original, so other holders of the animator keep
            // its texture variables and its m_WhenNonActive. The copy takes the same slot, and its
            // children are not walked.
            shared_ptr<BaseSGElement> copy = animator->Copy();
            if (auto* still = dynamic_cast<Animator*>(copy.get())) {
                std::erase_if(still->m_Variables, [](const shared_ptr<IAnimatedVariable>& variable) {
                    return variable && variable->GetClassName() == TDesC8("AnimatedTexture");
                });
                still->m_WhenNonActive = Functor();
            }
            group.m_Children[i] = copy;
            ++i;
        } else if (auto* behavior = dynamic_cast<Behavior*>(child.get())) {
            // Reset runs while the behaviour is still in the list; the local reference keeps it
            // alive through the erase.
            behavior->Reset();
            group.m_Children.erase(group.m_Children.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            if (child) child->Accept(*this);
            ++i;
        }
    }
}

void VolatileContentsCleaner::VisitFrame(Frame& frame) {
    if (frame.m_Content && frame.m_Content->m_Enabled > 0.0f) frame.m_Content->Accept(*this);
}

void VolatileContentsCleaner::VisitBehavior(Behavior& behavior) {
    // WalkGroup deals with behaviour children itself, so this serves a behaviour visited directly,
    // such as a frame's content.
    if (shared_ptr<BaseSGElement> scene = behavior.GetSubScene(); scene && scene->m_Enabled > 0.0f)
        scene->Accept(*this);
}

// ---- Pick-up ----

void PickUpFrame::WalkGroup(Group& group) {
    // Goes from the last child to the first, so where two controls overlap the later child wins.
    // Testing before the decrement lets the unsigned index stop at 0 without wrapping.
    for (size_t i = group.m_Children.size(); i-- > 0 && !m_Found;) {
        const shared_ptr<BaseSGElement> child = group.m_Children[i];
        if (child && child->m_Enabled > 0.0f) child->Accept(*this);
    }
}

void PickUpFrame::VisitFrame(Frame& frame) {
    // The content is searched first, so a nested control wins over the frame's own.
    if (frame.m_Content && frame.m_Content->m_Enabled > 0.0f) frame.m_Content->Accept(*this);
    if (m_Found) return;
    IClickable* control = frame.m_ControlObject.get();
    if (!control) return;
    const TBox3D<float>& box = frame.GlobalBox;
    if (m_Point.x < box.min.x || m_Point.x > box.max.x || m_Point.y < box.min.y || m_Point.y > box.max.y) return;
    if (control->ContainsPoint(m_Point)) m_Control = frame.m_ControlObject;
    // A point inside the box, edges included, ends the search even when the control refuses it.
    // m_Control is then not set, and elements further back are not asked.
    m_Found = 1;
}

void PickUpFrame::VisitBehavior(Behavior& behavior) {
    if (shared_ptr<BaseSGElement> scene = behavior.GetSubScene(); scene && scene->m_Enabled > 0.0f)
        scene->Accept(*this);
}

// ---- Fade building block ----

void AddFloatAnimation(Group& group, const shared_ptr<BaseSGElement>& element, Animator& animator,
                       const shared_ptr<AnimaControl>& control, float f0, float f1, float from, float to) {
    if (!element) return;
    group.AddChild(element);
    shared_ptr<TAnimatedVariable<float>> variable = animator.AddVariable(element, &element->m_Enabled);
    shared_ptr<AnimaTrack<float>> track(new AnimaTrack<float>(control));
    track->m_Keys = KeyFrames<float>::Create();
    // f0 and f1 are fractions of the control's TimeEnd: with TimeEnd 2, the values 0.25 and 0.75
    // put the keys at 0.5 and 1.5. Without a control both keys land at time 0.
    const float end = control ? control->TimeEnd : 0.0f;
    track->m_Keys->m_Keys.push_back(Key<float>{f0 * end, from});
    track->m_Keys->m_Keys.push_back(Key<float>{f1 * end, to});
    variable->AddTrack(track);
}

}  // namespace mirel::tm
