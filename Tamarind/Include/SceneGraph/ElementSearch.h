#pragma once
// Reaching elements by name and by class. tm::FindElementByName follows a
// ':'-separated path of element names met in walk order at any depth (a name
// matches by its part after the last '|'); tm::SGConvert<T> is a checked cast
// of an element to one of the classes below.
//
//     tm::shared_ptr<tm::BaseSGElement> item = tm::FindElementByName(scene, "menu:list:item");
//     tm::shared_ptr<tm::Group> group = tm::SGConvert<tm::Group>(item);  // null for other classes
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/SGVisitor.h"

#include <cstdint>

namespace mirel::tm {

// Catches the visit operations of T (and, for tm::Group, of its group kinds)
// in Result. Instances: Group, Transform, Layout, RichText, Animator,
// Appearance, Frame, Label, RenderTarget, Behavior.
template <class T>
class SGConvertVisitor;

template <>
class SGConvertVisitor<Group> : public SGVisitor {
public:
    void VisitLayout(Layout& element) override;
    void VisitTransform(Transform& element) override;
    void VisitParametrizator(Parametrizator& element) override;
    void VisitRenderTarget(RenderTarget& element) override;
    void VisitGroup(Group& element) override { Result = &element; }
    Group* Result = nullptr;
};

#define MIREL_SG_CONVERT_VISITOR(Class)                                    \
    template <>                                                            \
    class SGConvertVisitor<Class> : public SGVisitor {                     \
    public:                                                                \
        void Visit##Class(Class& element) override { Result = &element; } \
        Class* Result = nullptr;                                           \
    };
MIREL_SG_CONVERT_VISITOR(Transform)
MIREL_SG_CONVERT_VISITOR(Layout)
MIREL_SG_CONVERT_VISITOR(RichText)
MIREL_SG_CONVERT_VISITOR(Animator)
MIREL_SG_CONVERT_VISITOR(Appearance)
MIREL_SG_CONVERT_VISITOR(Frame)
MIREL_SG_CONVERT_VISITOR(Label)
MIREL_SG_CONVERT_VISITOR(RenderTarget)
// An animator arrives at VisitAnimator, so it is not a behaviour here.
MIREL_SG_CONVERT_VISITOR(Behavior)
#undef MIREL_SG_CONVERT_VISITOR

// The element as a T, or null (also for a null element). T must be complete
// where this is used.
template <class T>
shared_ptr<T> SGConvert(shared_ptr<BaseSGElement> element) {
    if (!element) return nullptr;
    SGConvertVisitor<T> visitor;
    element->Accept(visitor);
    return shared_ptr<T>(visitor.Result);
}

// The search by name path. A leading "." component starts at the group that
// holds Reference as a direct child ("." again goes one group further up).
class FinderByName : public SGVisitor {
public:
    FinderByName(const TDesC8& path, shared_ptr<BaseSGElement> reference = nullptr);

    // The element the path names below (or at) root, or null.
    shared_ptr<BaseSGElement> Find(BaseSGElement& root);

    void VisitLayout(Layout& element) override;
    void VisitRenderTarget(RenderTarget& element) override;
    void VisitTransform(Transform& element) override;
    void VisitParametrizator(Parametrizator& element) override;
    void VisitGroup(Group& element) override;
    void VisitFrame(Frame& element) override;
    // While a match was just made: the behaviour's FindElement answers for
    // the rest of the path from the current component on, even with null.
    void VisitBehavior(Behavior& element) override;

    TDesC8 m_Path;
    int32_t Position = 0;
    TDesC8 Component;
    int32_t Matched = 0;
    shared_ptr<BaseSGElement> Result;
    shared_ptr<BaseSGElement> Reference;

private:
    void NextComponent();
    bool IsLastComponent() const { return Position == m_Path.Length(); }
    void Check(BaseSGElement& element);
    void CheckChildren(Group& group);
};

// Finds the group that holds Target as a direct child (render targets,
// transforms, parametrizators and plain groups only).
class BaseGroupFinder : public SGVisitor {
public:
    void VisitRenderTarget(RenderTarget& element) override;
    void VisitTransform(Transform& element) override;
    void VisitParametrizator(Parametrizator& element) override;
    void VisitGroup(Group& element) override;

    shared_ptr<BaseSGElement> Target;
    shared_ptr<BaseSGElement> Result;

private:
    void Walk(Group& group);
};

// The element the path names below (or at) root; null for a null root. A
// path starting with "." finds nothing (there is no reference element).
shared_ptr<BaseSGElement> FindElementByName(shared_ptr<BaseSGElement> root, const TDesC8& path);

}  // namespace mirel::tm
