#pragma once
// The animated-area pre-draw: for renderers that redraw only what moves. Phase
// 1 pre-draws the scene without advancing anything and collects the elements
// that running animators drive; phase 2 walks the scene twice with the world
// matrix, merging the screen boxes of those elements into the frame's
// animated area, and on its second walk updates behaviours and advances
// animators:
//
//     tm::PredrawParams frame{step, frameNumber};
//     tm::PredrawerVisitor results;
//     tm::PredrawAnimatedArea(results, *scene, frame);   // frame.AnimatedArea grown
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/Types.h"
#include "Graphics/Predrawer.h"
#include "SceneGraph/SGVisitor.h"

#include <cstdint>
#include <set>
#include <vector>

namespace mirel::tm {

// A pre-draw that advances nothing and collects, for each enabled animator,
// the element driven by each variable whose first running, active track it finds.
class PredrawerVisitorCalcAnimatedAreaPhase1 : public PredrawerVisitor {
public:
    PredrawerVisitorCalcAnimatedAreaPhase1() { ProcessAnimators = false; }
    void VisitAnimator(Animator& animator) override;

    std::set<const BaseSGElement*> Animated;
};

// Screen boxes under the world matrix (identity at the root): containers
// collect their children's boxes, labels and appearances give their own; an
// element in the animated set merges its box into the area. With `Advance`
// behaviours are updated and animators advanced (ChangedAnimators counts
// those that changed something).
class PredrawerVisitorCalcAnimatedAreaPhase2 : public SceneIterator {
public:
    PredrawerVisitorCalcAnimatedAreaPhase2(const std::set<const BaseSGElement*>& animated, PredrawParams& params);

    void VisitFrame(Frame& frame) override;
    void VisitLayout(Layout& layout) override;
    void VisitGroup(Group& group) override;
    void VisitParametrizator(Parametrizator& parametrizator) override;
    void VisitTransform(Transform& transform) override;
    void VisitLabel(Label& label) override;
    void VisitAppearance(Appearance& appearance) override;
    void VisitCamera(Camera& camera) override;
    void VisitBehavior(Behavior& behavior) override;
    void VisitAnimator(Animator& animator) override;

    bool Advance = false;
    int32_t ChangedAnimators = 0;
    shared_ptr<Camera> FirstCamera;
    TMatrix4<float> CameraWorld = TMatrix4<float>::Identity();

private:
    // Walks a container's content with a fresh box, then hands the box up.
    template <class Walk>
    void Container(BaseSGElement& element, Walk walk);
    // Merges a screen box into the enclosing container's box and, for an
    // animated element, into the area.
    void Merge(const BaseSGElement& element, const TBox2D<float>& box);

    const std::set<const BaseSGElement*>& m_Animated;
    PredrawParams& m_Params;
    PredrawerVisitor m_Stepper;  // the animator step of the ordinary pre-draw
    TMatrix4<float> m_World = TMatrix4<float>::Identity();
    std::vector<TBox2D<float>> m_Boxes;
};

// Phase 1 over the root, then phase 2 twice; `results` takes phase 1's camera,
// world data and content flag and phase 2's changed-animator count.
void PredrawAnimatedArea(BasePredrawerVisitor& results, BaseSGElement& root, PredrawParams& params);

}  // namespace mirel::tm
