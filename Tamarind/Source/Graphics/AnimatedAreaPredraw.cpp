/*
 * Works out the area that animation touches while a scene is prepared for drawing.
 * PredrawAnimatedArea first runs phase 1, which collects the targets of running animations, then
 * walks the tree twice with phase 2. The first walk measures the boxes as they stand; the second
 * has Advance set, so it moves behaviors and animators on and measures again. Boxes are joined
 * from the leaves upwards through a stack, and those of collected elements also grow AnimatedArea
 * in the shared parameters.
 */
#include "Graphics/AnimatedAreaPredraw.h"

#include "Core/Math.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/Label.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"

#include <algorithm>

namespace mirel::tm {

namespace {

// Limits turned inside out, so the first Grow replaces them: with a box from 10 to 30, min becomes
// 10 and max 30. This holds for coordinates within 100000 of zero.
constexpr TBox2D<float> kEmptyBox{{100000.0f, 100000.0f}, {-100000.0f, -100000.0f}};

// A box of zero width or height is not empty, because the comparisons are strict.
bool IsEmpty(const TBox2D<float>& box) { return box.min.x > box.max.x || box.min.y > box.max.y; }

void Grow(TBox2D<float>& into, const TBox2D<float>& box) {
    into.min.x = std::min(into.min.x, box.min.x);
    into.min.y = std::min(into.min.y, box.min.y);
    into.max.x = std::max(into.max.x, box.max.x);
    into.max.y = std::max(into.max.y, box.max.y);
}

}  // namespace

void PredrawerVisitorCalcAnimatedAreaPhase1::VisitAnimator(Animator& animator) {
    // Written as a negated test so that a NaN is skipped too.
    if (!(animator.m_Enabled > 0.0f)) return;
    for (const shared_ptr<IAnimatedVariable>& variable : animator.m_Variables) {
        if (!variable) continue;
        for (const shared_ptr<IAnimaTrack>& track : variable->m_Tracks) {
            if (!track || !track->m_AnimaControl || !track->m_AnimaControl->Enabled || !track->IsActive()) continue;
            if (const shared_ptr<BaseSGElement> target = variable->m_Target.lock()) Animated.insert(target.get());
            // One running track is enough to mark the target, so the other tracks of this variable
            // need no look.
            break;
        }
    }
}

PredrawerVisitorCalcAnimatedAreaPhase2::PredrawerVisitorCalcAnimatedAreaPhase2(
    const std::set<const BaseSGElement*>& animated, PredrawParams& params)
    : m_Animated(animated), m_Params(params) {
    m_Stepper.Params = &m_Params;
}

// The element's own box is popped before Merge, so that Merge grows the box of the parent, which
// is then on top of the stack.
template <class Walk>
void PredrawerVisitorCalcAnimatedAreaPhase2::Container(BaseSGElement& element, Walk walk) {
    m_Boxes.push_back(kEmptyBox);
    walk();
    const TBox2D<float> box = m_Boxes.back();
    m_Boxes.pop_back();
    if (!IsEmpty(box)) Merge(element, box);
}

// An animated container adds the union of its whole subtree, even when no child is animated
// itself.
void PredrawerVisitorCalcAnimatedAreaPhase2::Merge(const BaseSGElement& element, const TBox2D<float>& box) {
    if (!m_Boxes.empty()) Grow(m_Boxes.back(), box);
    if (m_Animated.count(&element)) Grow(m_Params.AnimatedArea, box);
}

void PredrawerVisitorCalcAnimatedAreaPhase2::VisitFrame(Frame& frame) {
    Container(frame, [&] { SceneIterator::VisitFrame(frame); });
}

void PredrawerVisitorCalcAnimatedAreaPhase2::VisitLayout(Layout& layout) {
    Container(layout, [&] { SceneIterator::VisitLayout(layout); });
}

void PredrawerVisitorCalcAnimatedAreaPhase2::VisitGroup(Group& group) {
    Container(group, [&] { SceneIterator::VisitGroup(group); });
}

void PredrawerVisitorCalcAnimatedAreaPhase2::VisitParametrizator(Parametrizator& parametrizator) {
    Container(parametrizator, [&] { SceneIterator::VisitParametrizator(parametrizator); });
}

void PredrawerVisitorCalcAnimatedAreaPhase2::VisitTransform(Transform& transform) {
    const TMatrix4<float> saved = m_World;
    // The local matrix is applied first, then the one above it; the saved copy gives the siblings
    // their matrix back.
    m_World = MultiplyMatrix4(transform.m_Local, m_World);
    Container(transform, [&] { VisitChildren(transform); });
    m_World = saved;
}

void PredrawerVisitorCalcAnimatedAreaPhase2::VisitLabel(Label& label) {
    const TBox2D<float> box = TransformBox2D(label.m_Rect, m_World);
    if (!IsEmpty(box)) Merge(label, box);
}

void PredrawerVisitorCalcAnimatedAreaPhase2::VisitAppearance(Appearance& appearance) {
    if (!appearance.m_Geo) return;
    const TBox3D<float>& geo = appearance.m_Geo->m_Box;
    const TBox2D<float> box = TransformBox2D({{geo.min.x, geo.min.y}, {geo.max.x, geo.max.y}}, m_World);
    if (!IsEmpty(box)) Merge(appearance, box);
}

// Keeps the first camera in walk order, with the world matrix above it; later cameras change
// neither.
void PredrawerVisitorCalcAnimatedAreaPhase2::VisitCamera(Camera& camera) {
    if (FirstCamera) return;
    FirstCamera = share<Camera>(&camera);
    CameraWorld = m_World;
}

void PredrawerVisitorCalcAnimatedAreaPhase2::VisitBehavior(Behavior& behavior) {
    // The update comes before the walk below, so the boxes measured there are those after the
    // step.
    if (Advance && behavior.m_Enabled > 0.0f) behavior.Update(m_Params);
    SceneIterator::VisitBehavior(behavior);
}

void PredrawerVisitorCalcAnimatedAreaPhase2::VisitAnimator(Animator& animator) {
    if (!Advance) return;
    // The stepper's count may rise by more than one in a visit; comparing it counts this animator
    // once.
    const int32_t before = m_Stepper.ChangedAnimators;
    m_Stepper.VisitAnimator(animator);
    if (m_Stepper.ChangedAnimators != before) ++ChangedAnimators;
}

void PredrawAnimatedArea(BasePredrawerVisitor& results, BaseSGElement& root, PredrawParams& params) {
    PredrawerVisitorCalcAnimatedAreaPhase1 phase1;
    phase1.Process(root, params, nullptr);
    PredrawerVisitorCalcAnimatedAreaPhase2 phase2(phase1.Animated, params);
    root.Accept(phase2);
    phase2.Advance = true;
    root.Accept(phase2);
    results.FirstCamera = phase1.FirstCamera;
    results.CameraWorld = phase1.CameraWorld;
    results.Fingerprint = phase1.Fingerprint;
    // Added to what the results already hold, whereas the three values above are replaced.
    results.ChangedAnimators += phase2.ChangedAnimators;
}

}  // namespace mirel::tm
