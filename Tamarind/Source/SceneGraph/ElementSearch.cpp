/*
 * Finds a scene element by a path of names separated by colons. FinderByName walks the tree depth
 * first as a visitor, takes the next component after a match and stops when the last one matches.
 * A path starting with "." is relative: BaseGroupFinder looks up the group that holds the
 * reference element, and the search goes on from there.
 */
#include "SceneGraph/ElementSearch.h"

#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"

namespace mirel::tm {

namespace {

// The part of a name after its last '|'.
TDesC8 SearchName(const TDesC8& name) {
    // For "a|b|c" start ends at 4 and the result is "c". A name without '|' is used whole.
    int32_t start = 0;
    for (int32_t i = 0; i < name.Length(); ++i)
        if (name.Ptr()[i] == '|') start = i + 1;
    return TDesC8(name.Ptr() + start, name.Length() - start);
}

}  // namespace

// ---- SGConvertVisitor<Group> ----

void SGConvertVisitor<Group>::VisitLayout(Layout& element) { Result = &element; }
void SGConvertVisitor<Group>::VisitTransform(Transform& element) { Result = &element; }
void SGConvertVisitor<Group>::VisitParametrizator(Parametrizator& element) { Result = &element; }
void SGConvertVisitor<Group>::VisitRenderTarget(RenderTarget& element) { Result = RenderTargetAsGroup(element); }

// ---- FinderByName ----

FinderByName::FinderByName(const TDesC8& path, shared_ptr<BaseSGElement> reference)
    : m_Path(path), Reference(std::move(reference)) {
    NextComponent();
}

// Component is a view into m_Path, not a copy. With "Menu:Row" the first call gives "Menu" and
// Position 5, the second "Row" and Position 8, the length of the path.
void FinderByName::NextComponent() {
    const char* rest = m_Path.Ptr() + Position;
    const int32_t restLength = m_Path.Length() - Position;
    for (int32_t i = 0; i < restLength; ++i) {
        if (rest[i] == ':') {
            Component = TDesC8(rest, i);
            Position += i + 1;
            return;
        }
    }
    Component = TDesC8(rest, restLength);
    Position = m_Path.Length();
}

void FinderByName::Check(BaseSGElement& element) {
    if (SearchName(element.m_Name) == Component) {
        if (IsLastComponent()) {
            Result = share<BaseSGElement>(&element);
            return;
        }
        NextComponent();
        Matched = 1;
    }
    // Descends whether or not the name matched, so "A:B" finds B at any depth below A and not just
    // among its direct children.
    element.Accept(*this);
    Matched = 0;
}

void FinderByName::CheckChildren(Group& group) {
    // By index: a behaviour asked on the way may change the tree.
    for (size_t i = 0; i < group.m_Children.size() && !Result; ++i) {
        const shared_ptr<BaseSGElement> child = group.m_Children[i];
        if (child) Check(*child);
    }
}

void FinderByName::VisitLayout(Layout& element) { CheckChildren(element); }
// A render target that is not a group has no children to search.
void FinderByName::VisitRenderTarget(RenderTarget& element) {
    if (Group* group = RenderTargetAsGroup(element)) CheckChildren(*group);
}
void FinderByName::VisitTransform(Transform& element) { CheckChildren(element); }
void FinderByName::VisitParametrizator(Parametrizator& element) { CheckChildren(element); }
void FinderByName::VisitGroup(Group& element) { CheckChildren(element); }

void FinderByName::VisitFrame(Frame& element) {
    // Goes through Check rather than CheckChildren, so the content's own name is compared as well.
    if (const shared_ptr<Layout> content = element.m_Content) Check(*content);
}

void FinderByName::VisitBehavior(Behavior& element) {
    if (!Matched) return;
    // The behavior gets the rest of the path, starting with the current component. For
    // "Menu:List:Row" with "Menu" matched, start is 5 and "List:Row" is passed on. This works
    // because Component points into m_Path.
    const int32_t start = int32_t(Component.Ptr() - m_Path.Ptr());
    Result = element.FindElement(TDesC8(Component.Ptr(), m_Path.Length() - start));
}

shared_ptr<BaseSGElement> FinderByName::Find(BaseSGElement& root) {
    if (Component != TDesC8(".")) {
        Check(root);
        return Result;
    }
    shared_ptr<BaseSGElement> reference = Reference;
    // Each leading "." goes up one group: "." returns the parent of the reference, and ".:.:Row"
    // searches from the parent's parent. The climb ends with null when no holding group is found,
    // as for the root.
    for (;;) {
        BaseGroupFinder groups;
        groups.Target = reference;
        root.Accept(groups);
        if (!groups.Result) return nullptr;
        if (IsLastComponent()) return groups.Result;
        NextComponent();
        if (Component == TDesC8(".")) {
            reference = groups.Result;
            continue;
        }
        Check(*groups.Result);
        return Result;
    }
}

// ---- BaseGroupFinder ----

void BaseGroupFinder::Walk(Group& group) {
    for (size_t i = 0; i < group.m_Children.size(); ++i) {
        const shared_ptr<BaseSGElement> child = group.m_Children[i];
        if (!child) continue;
        // Compares identity, not names. Null children were skipped before, so a null Target
        // matches nothing.
        if (child == Target) {
            Result = share<BaseSGElement>(&group);
            return;
        }
        child->Accept(*this);
        if (Result) return;
    }
}

void BaseGroupFinder::VisitRenderTarget(RenderTarget& element) {
    if (Group* group = RenderTargetAsGroup(element)) Walk(*group);
}
void BaseGroupFinder::VisitTransform(Transform& element) { Walk(element); }
void BaseGroupFinder::VisitParametrizator(Parametrizator& element) { Walk(element); }
void BaseGroupFinder::VisitGroup(Group& element) { Walk(element); }

// ----

shared_ptr<BaseSGElement> FindElementByName(shared_ptr<BaseSGElement> root, const TDesC8& path) {
    if (!root) return nullptr;
    FinderByName finder(path);
    return finder.Find(*root);
}

}  // namespace mirel::tm
