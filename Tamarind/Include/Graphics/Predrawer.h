#pragma once
// The pre-draw pass: brings a scene up to date for one frame before it is
// drawn. Animators apply their values, layouts whose animated children asked
// for it are laid out again, layouts and frames get their GlobalBox,
// transforms their world matrix (World), the first camera is noted and calls
// waiting for animators at rest run once the walk is over. Every element met
// adds what it shows to the walk's Fingerprint, so a frame that shows the
// same as the one before can be left undrawn. With SeparateClippedAreas the
// content of each outermost clipping frame adds to a fingerprint of its own
// (ClippedAreas) instead, so that a frame in which only such content changed
// may be drawn in that frame's box alone.
//
//     tm::PredrawElement(*menuScene, frameNumber);   // one walk over the scene
//
//     tm::PredrawParams params{timeStep, frameNumber};
//     tm::PredrawerVisitor predrawer;
//     predrawer.Process(*scene, params, nullptr);    // no world matrix: the root is the world
//
// Main thread only; a visitor lives for one walk.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/Types.h"
#include "Graphics/PictureFingerprint.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/SGVisitor.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class Volume;

// The entries every pre-draw walk shares; the visitors that compute the
// animated area of stacked menus set AreaTest and TestArea.
class BasePredrawerVisitor : public SceneIterator {
public:
    BasePredrawerVisitor();
    ~BasePredrawerVisitor() override;

    void VisitFrame(Frame& frame) override;
    void VisitLayout(Layout& layout) override;
    void VisitRichText(RichText& text) override { Fingerprint.AddRichText(text); }
    void VisitLabel(Label& label) override { Fingerprint.AddLabel(label); }
    void VisitAppearance(Appearance& appearance) override { Fingerprint.AddAppearance(appearance); }
    void VisitGroup(Group& group) override;
    void VisitParametrizator(Parametrizator& parametrizator) override;
    void VisitBufferCleaner(BufferCleaner& cleaner) override { Fingerprint.AddBufferCleaner(cleaner); }
    void VisitLight(Light& light) override;
    void VisitOther(BaseSGElement& element) override { Fingerprint.AddElement(element); }
    // Identity world matrix for the target's own scene.
    void VisitRenderTarget(RenderTarget& target) override;
    // A tm::CentricTransform turns about the anchor of the enclosing container.
    void VisitTransform(Transform& transform) override;
    void VisitCamera(Camera& camera) override;
    void VisitBehavior(Behavior& behavior) override;
    void VisitAnimator(Animator& animator) override;
    // The look-at element's entry: only logs that it is not implemented.
    void VisitReserved(BaseSGElement& element) override;

    PredrawParams* Params = nullptr;
    shared_ptr<Camera> FirstCamera;
    TMatrix4<float> CameraWorld = TMatrix4<float>::Identity();  // world matrix at FirstCamera
    int32_t ChangedAnimators = 0;
    std::vector<Functor> DeferredCalls;  // called in order after the walk
    bool StampFrames = false;            // frames record FrameId as their last pre-draw frame
    const TMatrix4<float>* World = nullptr;  // the world matrix in force; null: none
    TVec2<float> ContainerSize;              // the innermost layout or frame being walked
    float ContainerDepth = 0.0f;
    bool OutsideArea = false;  // the innermost layout lies outside TestArea
    TBox2D<float> TestArea;    // set by every frame met; not restored when it is left
    bool AreaTest = false;     // skip animators whose layout lies outside TestArea
    std::vector<weak_ptr<BaseSGElement>> PendingRelayouts;  // laid out again when the walk leaves them
    int32_t m_AreaIndex = -1;  // the clipped area being walked, or -1
    bool ProcessAnimators = true;
    PictureFingerprint Fingerprint;  // what the elements met show

    // The content of an outermost clipping frame, walked apart.
    struct ClippedArea {
        const Frame* Owner = nullptr;
        TBox2D<float> Box;         // the frame's box on the target (TargetWidth x TargetHeight units)
        uint64_t Fingerprint = 0;  // what its content shows
        uint32_t Marks = 0;        // picture changes this thread marked while its content was walked
        bool Unbounded = false;    // it holds a render target, whose picture may show anywhere
    };
    bool SeparateClippedAreas = false;
    int32_t TargetWidth = 0;   // the target's logical size, for the areas' boxes
    int32_t TargetHeight = 0;
    std::vector<ClippedArea> ClippedAreas;  // in the order met

private:
    // The frame's content, walked apart when it is an outermost clipping frame.
    void EnterFrameContent(Frame& frame, Layout& content);
    // The enabled children, moved by the volume's LocalBox minimum unless it is 0.
    void VisitVolumeChildren(Layout& layout);
    // Removes the first pending entry for the layout; true when there was one.
    bool TakePendingRelayout(const Layout& layout);
};

class PredrawerVisitor : public BasePredrawerVisitor {
public:
    ~PredrawerVisitor() override;

    // One walk: the element accepts the visitor with `world` in force (null:
    // none), then the deferred calls run in order and are released.
    void Process(BaseSGElement& element, PredrawParams& params, const TMatrix4<float>* world);
};

// One walk over the element for the frame, time step 0, frames stamped. The
// world matrix it starts from: a layout's parent offset as the previous walk
// left it (GlobalBox minus LocalBox minimum), a transform's own World, else none.
void PredrawElement(BaseSGElement& element, int32_t frameId);

}  // namespace mirel::tm
