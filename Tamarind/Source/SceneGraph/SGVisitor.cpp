#include "SceneGraph/SGVisitor.h"

#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"

namespace mirel::tm {

SGVisitor::~SGVisitor() = default;

template <class Derived>
void TSceneIterator<Derived>::VisitLayout(Layout& layout) {
    VisitChildren(layout);
}

template <class Derived>
void TSceneIterator<Derived>::VisitGroup(Group& group) {
    VisitChildren(group);
}

template <class Derived>
void TSceneIterator<Derived>::VisitBehavior(Behavior& behavior) {
    if (const shared_ptr<BaseSGElement> scene = behavior.GetSubScene()) Enter(*scene);
}

template <class Derived>
void TSceneIterator<Derived>::VisitChildren(Group& group) {
    Derived& self = static_cast<Derived&>(*this);
    // By index, with each child held: a visit may change the list.
    for (size_t i = 0; i < group.m_Children.size() && !self.IsWalkDone(); ++i) {
        const shared_ptr<BaseSGElement> child = group.m_Children[i];
        if (child) Enter(*child);
    }
}

template <class Derived>
void TSceneIterator<Derived>::Enter(BaseSGElement& element) {
    if (OnlyEnabled && !(element.m_Enabled > 0.0f)) return;
    element.Accept(static_cast<Derived&>(*this));
}

template class TSceneIterator<SceneIterator>;
template class TSceneIterator<FindVisitor>;

void FindFirstOfVisitor<Layout>::VisitLayout(Layout& layout) {
    Result = shared_ptr<BaseSGElement>(&layout);
    Found = true;
}

}  // namespace mirel::tm
