#pragma once
// tm::SGVisitor: the visitor through which every walk over the scene graph
// runs. Each element's Accept calls the visit operation of its own class (a
// tm::Layout arrives at VisitLayout, not VisitGroup; a tm::Animator at
// VisitAnimator, not VisitBehavior); element classes without an operation of
// their own arrive at VisitOther. The child walkers:
// - tm::TSceneIterator<D> walks groups' children in order and behaviours'
//   sub-scenes; with OnlyEnabled it skips elements whose Enabled is not above 0;
// - tm::SceneIterator, the base of the visitors that walk whole scenes;
// - tm::FindVisitor stops the walk once Found is set;
// - tm::FindFirstOfVisitor<tm::Layout> finds the first layout below an element.
//
//     tm::FindFirstOfVisitor<tm::Layout> finder;
//     finder.OnlyEnabled = true;
//     scene->Accept(finder);
//     if (finder.Found) ...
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

// Walks the children of groups and layouts in order, and the sub-scene of
// behaviours; every other element is a leaf. Derived walkers stop the walk by
// answering true from IsWalkDone.
template <class Derived>
class TSceneIterator : public SGVisitor {
public:
    void VisitLayout(Layout& layout) override;
    void VisitGroup(Group& group) override;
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

}  // namespace mirel::tm
