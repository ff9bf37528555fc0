/*
 * Walks a scene depth first and lets a derived visitor act on the way. Enter checks the element
 * and calls its Accept, which calls back a Visit method, and the container versions of those lead
 * through VisitChildren to Enter again. An override that does not call on to the base method thus
 * ends the descent at that element, as the find visitors do with a match.
 */
#include "SceneGraph/SGVisitor.h"

#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"

namespace mirel::tm {

namespace {

// RenderTarget is not known as a Group here, so the conversion is supplied through this pointer.
// Until it is set, render targets are passed over without visiting their children.
Group* (*g_RenderTargetAsGroup)(RenderTarget&) = nullptr;

}  // namespace

Group* RenderTargetAsGroup(RenderTarget& target) {
    return g_RenderTargetAsGroup ? g_RenderTargetAsGroup(target) : nullptr;
}

void SetRenderTargetAsGroup(Group* (*asGroup)(RenderTarget&)) { g_RenderTargetAsGroup = asGroup; }

SGVisitor::~SGVisitor() = default;

template <class Derived>
void TSceneIterator<Derived>::VisitFrame(Frame& frame) {
    // The local pointer keeps the content alive even if a visit replaces m_Content.
    if (const shared_ptr<Layout> content = frame.m_Content) Enter(*content);
}

template <class Derived>
void TSceneIterator<Derived>::VisitLayout(Layout& layout) {
    VisitChildren(layout);
}

template <class Derived>
void TSceneIterator<Derived>::VisitTransform(Transform& transform) {
    VisitChildren(transform);
}

template <class Derived>
void TSceneIterator<Derived>::VisitParametrizator(Parametrizator& parametrizator) {
    VisitChildren(parametrizator);
}

template <class Derived>
void TSceneIterator<Derived>::VisitGroup(Group& group) {
    VisitChildren(group);
}

template <class Derived>
void TSceneIterator<Derived>::VisitRenderTarget(RenderTarget& target) {
    if (Group* group = RenderTargetAsGroup(target)) VisitChildren(*group);
}

template <class Derived>
void TSceneIterator<Derived>::VisitBehavior(Behavior& behavior) {
    if (const shared_ptr<BaseSGElement> scene = behavior.GetSubScene()) Enter(*scene);
}

template <class Derived>
void TSceneIterator<Derived>::VisitChildren(Group& group) {
    // Going through Derived finds its own IsWalkDone, which is asked before each child so that a
    // finished search stops at every level on its way back.
    Derived& self = static_cast<Derived&>(*this);
    // By index, with each child held: a visit may change the list.
    for (size_t i = 0; i < group.m_Children.size() && !self.IsWalkDone(); ++i) {
        const shared_ptr<BaseSGElement> child = group.m_Children[i];
        if (child) Enter(*child);
    }
}

template <class Derived>
void TSceneIterator<Derived>::Enter(BaseSGElement& element) {
    // Written as a negated comparison so that NaN counts as disabled along with zero and negative
    // values.
    if (OnlyEnabled && !(element.m_Enabled > 0.0f)) return;
    element.Accept(static_cast<Derived&>(*this));
}

// The templates are defined in this file, so a new derived iterator needs its own line here to
// link.
template class TSceneIterator<SceneIterator>;
template class TSceneIterator<FindVisitor>;

void FindVisitor::Take(BaseSGElement& element) {
    // Shares ownership of the element, so the result outlives the walk even if the scene lets go
    // of it.
    Result = share<BaseSGElement>(&element);
    Found = true;
}

void FindFirstOfVisitor<Layout>::VisitLayout(Layout& layout) { Take(layout); }

void FindFirstOfVisitor<Transform>::VisitTransform(Transform& transform) { Take(transform); }

}  // namespace mirel::tm
