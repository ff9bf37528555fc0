/*
 * Walks a scene before it is drawn: it steps animators and behaviours, brings world matrices,
 * world boxes and projections up to date, and hashes what it passes into a fingerprint. World,
 * ContainerSize, ContainerDepth and OutsideArea describe the surroundings of the current element,
 * so a visit method that changes one of them puts the old value back before it returns. A changed
 * animator may queue a layout, which is laid out again once its children have been walked. The
 * content of clipping frames can be hashed apart, in ClippedAreas. Callbacks of idle animators are
 * gathered during the walk and run after it.
 */
#include "Graphics/Predrawer.h"

#include "Core/Logger.h"
#include "Core/Math.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/RenderTarget.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/ScopedWorldMatrix.h"
#include "SceneGraph/Transform.h"

#include <utility>

namespace mirel::tm {

namespace {

// The offset sits in elements 12 to 14, the same places AboutAnchor uses for its translation.
TMatrix4<float> Translation(const TVec3<float>& offset) {
    TMatrix4<float> m = TMatrix4<float>::Identity();
    m.m[12] = offset.x;
    m.m[13] = offset.y;
    m.m[14] = offset.z;
    return m;
}

// The volume's world box: LocalBox under the world matrix in force.
void ComputeGlobalBox(Volume& volume, const TMatrix4<float>* world) {
    volume.GlobalBox = world ? TransformBox3D(volume.LocalBox, *world) : volume.LocalBox;
}

// Touching edges count as intersecting.
bool Intersects(const TBox3D<float>& box, const TBox2D<float>& area) {
    return box.min.x <= area.max.x && area.min.x <= box.max.x && box.min.y <= area.max.y && area.min.y <= box.max.y;
}

// Lays the volume element out again in its own box.
void RelayoutInPlace(BaseSGElement& element) {
    Volume* volume = dynamic_cast<Volume*>(&element);
    if (!volume) return;
    LayouterVisitor layouter(volume->LocalBox, 1);
    element.Accept(layouter);
}

// The local matrix turned about the anchor point P of the container instead
// of the origin: the translation keeps P where it is; z translation 0.
TMatrix4<float> AboutAnchor(const TMatrix4<float>& local, const TVec3<float>& anchor, const TVec2<float>& size) {
    // For a 100 by 40 container and anchor (0.5, 0.5), P is (50, 20). A quarter turn with m[0] =
    // 0, m[1] = 1, m[4] = -1, m[5] = 0 and no translation of its own gets the translation (70,
    // -30), which maps P back onto (50, 20). A translation already in the local matrix is added on
    // top.
    const float px = size.x * anchor.x, py = size.y * anchor.y;
    TMatrix4<float> m = local;
    m.m[12] = local.m[12] + px - (px * local.m[0] + py * local.m[4]);
    m.m[13] = local.m[13] + py - (px * local.m[1] + py * local.m[5]);
    m.m[14] = 0.0f;
    m.m[3] = m.m[7] = m.m[11] = 0.0f;
    m.m[15] = 1.0f;
    return m;
}

// Null variables and null tracks are skipped; an animator without tracks counts as inactive.
bool HasActiveTrack(const Animator& animator) {
    for (const shared_ptr<IAnimatedVariable>& variable : animator.m_Variables) {
        if (!variable) continue;
        for (const shared_ptr<IAnimaTrack>& track : variable->m_Tracks)
            if (track && track->IsActive()) return true;
    }
    return false;
}

}  // namespace

// ---- BasePredrawerVisitor ----

BasePredrawerVisitor::BasePredrawerVisitor() { OnlyEnabled = true; }

BasePredrawerVisitor::~BasePredrawerVisitor() = default;

// The world box has to be computed first, because both the fingerprint and the area test read it.
// Children then see this layout's size as their container until the saved values are put back.
void BasePredrawerVisitor::VisitLayout(Layout& layout) {
    ComputeGlobalBox(layout, World);
    Fingerprint.AddElement(layout);
    Fingerprint.Add(layout.LocalBox);
    Fingerprint.Add(layout.GlobalBox);
    const TVec2<float> savedSize = ContainerSize;
    const float savedDepth = ContainerDepth;
    const bool savedOutside = OutsideArea;
    const bool savedProcess = ProcessAnimators;
    const TBox3D<float>& box = layout.LocalBox;
    ContainerSize = TVec2<float>(box.max.x - box.min.x, box.max.y - box.min.y);
    ContainerDepth = box.max.z - box.min.z;
    // Replaces the outer answer instead of combining with it: a layout that reaches into the area
    // gets its animators run even when its parent lies outside.
    OutsideArea = AreaTest && !Intersects(layout.GlobalBox, TestArea);

    VisitVolumeChildren(layout);
    // Checked after the children, since it is their animators that queue this layout. The second
    // pass over the children adds to the fingerprint again.
    if (TakePendingRelayout(layout)) {
        // The children's boxes and matrices follow the new layout; their
        // animators ran already in this walk.
        ProcessAnimators = false;
        LayouterVisitor layouter(layout.LocalBox, 1);
        layout.Accept(layouter);
        VisitVolumeChildren(layout);
        ProcessAnimators = savedProcess;
    }

    ContainerSize = savedSize;
    ContainerDepth = savedDepth;
    OutsideArea = savedOutside;
}

void BasePredrawerVisitor::VisitVolumeChildren(Layout& layout) {
    // A box that starts at the default vector needs no shift, so the children are walked under the
    // matrix already in force.
    if (layout.LocalBox.min == TVec3<float>()) {
        VisitChildren(layout);
        return;
    }
    ScopedWorldMatrix moved(layout, World);
    VisitChildren(layout);
}

bool BasePredrawerVisitor::TakePendingRelayout(const Layout& layout) {
    for (auto it = PendingRelayouts.begin(); it != PendingRelayouts.end(); ++it) {
        // Matched by identity. An entry whose element is gone locks to null and matches no layout.
        // One removal is enough, because VisitAnimator does not queue the same target twice.
        if (it->lock().get() == &layout) {
            PendingRelayouts.erase(it);
            return true;
        }
    }
    return false;
}

void BasePredrawerVisitor::VisitFrame(Frame& frame) {
    if (StampFrames && Params) frame.m_DrawnFrame = Params->FrameId;
    ComputeGlobalBox(frame, World);
    Fingerprint.AddElement(frame);
    Fingerprint.Add(frame.LocalBox);
    Fingerprint.Add(frame.GlobalBox);
    Fingerprint.Add(frame.m_Clipping);
    const TVec2<float> savedSize = ContainerSize;
    const float savedDepth = ContainerDepth;
    const TBox3D<float>& box = frame.LocalBox;
    ContainerSize = TVec2<float>(box.max.x - box.min.x, box.max.y - box.min.y);
    ContainerDepth = box.max.z - box.min.z;
    const TBox3D<float>& global = frame.GlobalBox;
    TestArea = TBox2D<float>({global.min.x, global.min.y}, {global.max.x, global.max.y});
    {
        ScopedWorldMatrix moved(frame, World);
        // The local shared pointer keeps the content alive during the walk even if an animator or
        // behaviour gives the frame another one.
        if (const shared_ptr<Layout> content = frame.m_Content) EnterFrameContent(frame, *content);
    }
    ContainerSize = savedSize;
    ContainerDepth = savedDepth;
}

void BasePredrawerVisitor::EnterFrameContent(Frame& frame, Layout& content) {
    // Only the outermost clipping frame opens an area; a clipping frame met inside it is walked as
    // part of that area, so areas never nest.
    if (!SeparateClippedAreas || m_AreaIndex >= 0 || frame.m_Clipping == Frame::kNoClip) {
        Enter(content);
        return;
    }
    ClippedArea area;
    area.Owner = &frame;
    const TBox3D<float>& global = frame.GlobalBox;
    // The projection uses the first camera met so far; a frame visited before any camera is
    // projected without one.
    area.Box = ProjectToTarget(TBox2D<float>({global.min.x, global.min.y}, {global.max.x, global.max.y}),
                               FirstCamera.get(), FirstCamera ? &CameraWorld : nullptr, TargetWidth, TargetHeight);
    m_AreaIndex = int32_t(ClippedAreas.size());
    ClippedAreas.push_back(area);
    const uint32_t marks = GetPictureMarksOfThisThread();
    // The content starts from a fresh fingerprint and the outer one is restored afterwards, so a
    // change inside the area shows in the area's own value and not in that of the whole scene.
    PictureFingerprint outside = Fingerprint;
    Fingerprint = PictureFingerprint();
    Enter(content);
    ClippedArea& walked = ClippedAreas[size_t(m_AreaIndex)];
    walked.Fingerprint = Fingerprint.Value();
    // The difference holds the changes marked on this thread during the walk of the content: a
    // tally going from 7 to 9 gives 2. Unsigned subtraction stays right when the counter wraps.
    walked.Marks = GetPictureMarksOfThisThread() - marks;
    Fingerprint = outside;
    m_AreaIndex = -1;
}

void BasePredrawerVisitor::VisitTransform(Transform& transform) {
    TMatrix4<float> local = transform.m_Local;
    // An exact type comparison, so a class derived from CentricTransform that reports its own type
    // keeps its plain local matrix. The anchor is a fraction of the size of the nearest enclosing
    // layout or frame.
    if (transform.GetType() == TypeOf<CentricTransform>())
        local = AboutAnchor(local, static_cast<CentricTransform&>(transform).GetAnchor(), ContainerSize);
    transform.m_World = World ? MultiplyMatrix4(local, *World) : local;
    Fingerprint.AddElement(transform);
    Fingerprint.Add(transform.m_World);
    const TMatrix4<float>* saved = World;
    // Points into the transform itself, so the children read the matrix just written and the
    // transform must outlive their walk.
    World = &transform.m_World;
    VisitChildren(transform);
    World = saved;
}

void BasePredrawerVisitor::VisitRenderTarget(RenderTarget& target) {
    // The content is drawn under its own world matrix, so the enclosing area is flagged as not
    // bounding it.
    if (m_AreaIndex >= 0) ClippedAreas[size_t(m_AreaIndex)].Unbounded = true;
    Fingerprint.AddElement(target);
    Fingerprint.Add(target.m_Target.get());
    Fingerprint.Add(target.m_LogicalSize);
    Group* group = RenderTargetAsGroup(target);
    // Without a conversion to a group the children cannot be reached, and only the target itself
    // has been hashed.
    if (!group) return;
    static const TMatrix4<float> kIdentity = TMatrix4<float>::Identity();
    const TMatrix4<float>* saved = World;
    // The content starts from identity instead of the surrounding world matrix. The matrix is
    // static because World keeps only its address.
    World = &kIdentity;
    VisitChildren(*group);
    World = saved;
}

void BasePredrawerVisitor::VisitCamera(Camera& camera) {
    // Must come before the projection is hashed, or the fingerprint would hold the matrix of the
    // previous update.
    camera.UpdateProjection();
    Fingerprint.AddElement(camera);
    Fingerprint.Add(camera.m_Proj);
    // The first camera of the walk is kept, with its world matrix copied because World moves on;
    // later cameras only update and hash themselves.
    if (FirstCamera) return;
    FirstCamera = share<Camera>(&camera);
    CameraWorld = World ? *World : TMatrix4<float>::Identity();
}

void BasePredrawerVisitor::VisitGroup(Group& group) {
    Fingerprint.AddElement(group);
    // The number of children is hashed too, so that a child which adds nothing itself still shows
    // when it is added or removed.
    Fingerprint.Add(group.m_Children.size());
    VisitChildren(group);
}

void BasePredrawerVisitor::VisitParametrizator(Parametrizator& parametrizator) {
    Fingerprint.AddParametrizator(parametrizator);
    SceneIterator::VisitParametrizator(parametrizator);
}

void BasePredrawerVisitor::VisitLight(Light& light) {
    Fingerprint.AddElement(light);
    Fingerprint.Add(light.m_Type), Fingerprint.Add(light.m_Position), Fingerprint.Add(light.m_Direction);
    Fingerprint.Add(light.m_Ambient), Fingerprint.Add(light.m_Diffuse), Fingerprint.Add(light.m_Specular);
}

void BasePredrawerVisitor::VisitBehavior(Behavior& behavior) {
    Fingerprint.AddElement(behavior);
    // What a behaviour changes shows in the fingerprint; some answer true
    // on every frame, so their answer is not taken for a change.
    if (ProcessAnimators && Params) behavior.Update(*Params);
    if (const shared_ptr<BaseSGElement> scene = behavior.GetSubScene()) Enter(*scene);
}

void BasePredrawerVisitor::VisitAnimator(Animator& animator) {
    // Skipped animators do not advance: this covers the second pass after a new layout, a walk
    // without parameters, and containers outside the tested area.
    if (!ProcessAnimators || !Params || (AreaTest && OutsideArea)) return;
    bool changed = false;
    std::vector<shared_ptr<IAnimatedVariable>>& variables = animator.m_Variables;
    for (size_t i = 0; i < variables.size();) {
        // A copy of the pointer, which keeps the variable alive if its own update takes it out of
        // the list.
        const shared_ptr<IAnimatedVariable> variable = variables[i];
        if (variable && variable->Process(Params->TimeStep, Params->FrameId)) {
            changed = true;
            Params->Changed = true;
        }
        // The list may have changed under the update: only this variable goes.
        if (variable && variable->m_DeleteIfNoTracks != 0 && variable->m_Tracks.empty() && i < variables.size() &&
            variables[i] == variable) {
            variables.erase(variables.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
    }

    if (changed) {
        ++ChangedAnimators;
        const shared_ptr<BaseSGElement> target = animator.m_ModifiedSubScene.lock();
        if (!target) return;
        // With flag 1 the target waits until the walk has finished its children, so several
        // changed animators cause one new layout; with other values it is laid out at once.
        if (animator.m_ModifiedFlags == 1) {
            for (const weak_ptr<BaseSGElement>& pending : PendingRelayouts)
                if (pending.lock() == target) return;
            PendingRelayouts.push_back(animator.m_ModifiedSubScene);
        } else {
            RelayoutInPlace(*target);
        }
        return;
    }
    // Reached only when no variable changed in this step. The call is stored rather than made,
    // because it could alter the scene in the middle of the walk.
    if (animator.m_WhenNonActive && !HasActiveTrack(animator)) DeferredCalls.push_back(animator.m_WhenNonActive);
}

void BasePredrawerVisitor::VisitReserved(BaseSGElement&) {
    TMLOG(LogInfo, "tm::LookAtElement::Process: Not implemented");
}

// ---- PredrawerVisitor ----

PredrawerVisitor::~PredrawerVisitor() = default;

// Params and world are kept as plain pointers and have to stay valid for the whole walk. The
// camera, the fingerprint and the queued layouts are not reset here, so they carry over when one
// visitor is used again.
void PredrawerVisitor::Process(BaseSGElement& element, PredrawParams& params, const TMatrix4<float>* world) {
    Params = &params;
    World = world;
    ContainerSize = TVec2<float>();
    ContainerDepth = 0.0f;
    element.Accept(*this);
    // Moved out first: a call may start another walk or add to a new list.
    std::vector<Functor> calls;
    calls.swap(DeferredCalls);
    for (const Functor& call : calls) call();
}

// Walks a single element outside the frame's full walk, with a time step of zero, so its animators
// are processed without time passing.
void PredrawElement(BaseSGElement& element, int32_t frameId) {
    PredrawParams params;
    params.TimeStep = 0.0f;
    params.FrameId = frameId;
    PredrawerVisitor predrawer;
    predrawer.StampFrames = true;
    TMatrix4<float> start;
    const TMatrix4<float>* world = nullptr;
    if (const auto* layout = dynamic_cast<const Layout*>(&element)) {
        const TBox3D<float>& global = layout->GlobalBox;
        const TBox3D<float>& local = layout->LocalBox;
        // Rebuilds the surrounding offset from the boxes of the last walk: a global minimum of
        // (110, 45) and a local one of (10, 5) give (100, 40). Only a shift is recovered, not a
        // turn or a scale.
        start = Translation({global.min.x - local.min.x, global.min.y - local.min.y, global.min.z - local.min.z});
        world = &start;
    } else if (const auto* transform = dynamic_cast<const Transform*>(&element)) {
        // A copy: the walk writes the transform's World.
        start = transform->m_World;
        world = &start;
    }
    predrawer.Process(element, params, world);
}

}  // namespace mirel::tm
