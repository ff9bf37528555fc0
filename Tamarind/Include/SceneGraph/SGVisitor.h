#pragma once
// tm::SGVisitor: the visitor through which every walk over the scene graph
// runs. Each element's Accept calls the visit operation of its own class (a
// tm::Layout arrives at VisitLayout, not VisitGroup; a tm::Animator at
// VisitAnimator, not VisitBehavior); element classes without an operation of
// their own arrive at VisitOther. The child walkers:
// - tm::TSceneIterator<D> walks the children of the group kinds (groups,
//   layouts, transforms, parametrizators) in order, a frame's content and a
//   behaviour's sub-scene; with OnlyEnabled it skips elements whose Enabled is
//   not above 0 (with their subtrees);
// - tm::SceneIterator, the base of the visitors that walk whole scenes;
// - tm::FindVisitor stops the walk once Found is set;
// - tm::FindFirstOfVisitor<T> finds the first element of class T (tm::Layout,
//   tm::Transform, tm::Camera, tm::Appearance) without entering it.
//
//     tm::FindFirstOfVisitor<tm::Layout> finder;
//     finder.OnlyEnabled = true;
//     scene->Accept(finder);
//     if (finder.Found) {
//         // finder.Result is the layout
//     }
//
// Main thread only.

#include "Core/Referenced.h"

namespace mirel::tm {

class BaseSGElement;
class Frame;
class Layout;
class RichText;
class Label;
class RenderTarget;
class Transform;
class Parametrizator;
class Light;
class Group;
class Camera;
class BufferCleaner;
class Behavior;
class Appearance;
class Animator;

// The group part of a render target. tm::RenderTarget is a tm::Group of the
// Graphics library, which the scene graph cannot see; that library enters
// the conversion when it makes its first render target. Null before.
Group* RenderTargetAsGroup(RenderTarget& target);
void SetRenderTargetAsGroup(Group* (*asGroup)(RenderTarget&));

// All visit operations do nothing in the base.
class SGVisitor {
public:
    virtual ~SGVisitor();

    virtual void VisitFrame(Frame&) {}
    virtual void VisitLayout(Layout&) {}
    virtual void VisitRichText(RichText&) {}
    virtual void VisitLabel(Label&) {}
    virtual void VisitRenderTarget(RenderTarget&) {}
    virtual void VisitTransform(Transform&) {}
    virtual void VisitParametrizator(Parametrizator&) {}
    virtual void VisitLight(Light&) {}
    // No element class calls it.
    virtual void VisitReserved(BaseSGElement&) {}
    virtual void VisitGroup(Group&) {}
    virtual void VisitCamera(Camera&) {}
    virtual void VisitBufferCleaner(BufferCleaner&) {}
    virtual void VisitBehavior(Behavior&) {}
    virtual void VisitAppearance(Appearance&) {}
    virtual void VisitAnimator(Animator&) {}
    virtual void VisitOther(BaseSGElement&) {}
};

// Walks the children of the group kinds (render targets included) in order,
// a frame's content and the sub-scene of behaviours; every other element
// (cameras, lights, appearances, buffer cleaners, animators ...) is a leaf.
// Derived walkers stop the walk by answering true from IsWalkDone.
template <class Derived>
class TSceneIterator : public SGVisitor {
public:
    void VisitFrame(Frame& frame) override;
    void VisitLayout(Layout& layout) override;
    void VisitTransform(Transform& transform) override;
    void VisitParametrizator(Parametrizator& parametrizator) override;
    void VisitGroup(Group& group) override;
    void VisitRenderTarget(RenderTarget& target) override;
    // The sub-scene that GetSubScene gives (VisitSubScene is not used).
    void VisitBehavior(Behavior& behavior) override;

    // Visits the group's children in order; with OnlyEnabled a child whose
    // Enabled is not above 0 is passed over with its whole subtree.
    void VisitChildren(Group& group);

    bool IsWalkDone() const { return false; }

    bool OnlyEnabled = false;

protected:
    // Enters the element unless OnlyEnabled passes it over.
    void Enter(BaseSGElement& element);
};

class SceneIterator : public TSceneIterator<SceneIterator> {};

// A search: the walk stops after the element whose visit set Found.
class FindVisitor : public TSceneIterator<FindVisitor> {
public:
    bool IsWalkDone() const { return Found; }

    bool Found = false;
    shared_ptr<BaseSGElement> Result;

protected:
    // Keeps the element as the result and ends the walk.
    void Take(BaseSGElement& element);
};

extern template class TSceneIterator<SceneIterator>;
extern template class TSceneIterator<FindVisitor>;

// Stores the first element of class T in Result and sets Found, without
// entering it.
template <class T>
class FindFirstOfVisitor;

template <>
class FindFirstOfVisitor<Layout> : public FindVisitor {
public:
    void VisitLayout(Layout& layout) override;
};

template <>
class FindFirstOfVisitor<Transform> : public FindVisitor {
public:
    void VisitTransform(Transform& transform) override;
};

// Its visit operation lives with tm::Camera.
template <>
class FindFirstOfVisitor<Camera> : public FindVisitor {
public:
    void VisitCamera(Camera& camera) override;
};

// Its visit operation lives with tm::Appearance (Graphics).
template <>
class FindFirstOfVisitor<Appearance> : public FindVisitor {
public:
    void VisitAppearance(Appearance& appearance) override;
};

}  // namespace mirel::tm
