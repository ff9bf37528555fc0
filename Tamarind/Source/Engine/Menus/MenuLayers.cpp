// The menu's scene cut into layers for transition effects.

#include "Engine/Controls/Component.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuExtractorVisitor.h"
#include "Engine/Menus/MenuInfo.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"

namespace mirel::tm {

namespace {

// A plain copy of the group: same class and members, children shared.
shared_ptr<Group> CopyGroup(Group& group) { return dynamic_pointer_cast<Group>(group.Copy()); }

}  // namespace

// Indexes each component's top-level content elements by raw address, so the walk recognises them
// by identity, not by name. Null elements are skipped, and an element listed by two components
// belongs to the later one.
MenuExtractorVisitor::MenuExtractorVisitor(Menu& menu) {
    m_Path.reserve(kMaxDepth);
    for (const shared_ptr<Component>& child : menu.GetComponents())
        for (const shared_ptr<BaseSGElement>& element : child->GetContent())
            if (element) m_Components[element.get()] = Owner{element, child};
}

MenuExtractorVisitor::~MenuExtractorVisitor() = default;

void MenuExtractorVisitor::Extract(const shared_ptr<BaseSGElement>& root) {
    if (shared_ptr<Group> group = SGConvert<Group>(root)) {
        Enter(*group);
        // m_LastItemPath stays empty until the walk meets a component or a focus layer. If it is
        // still empty here, nothing was cut and the whole scene becomes one background entry.
        if (m_LastItemPath.empty()) m_Entries.push_back(Entry{0, root, nullptr, nullptr});
        return;
    }
    m_Entries.push_back(Entry{0, root, nullptr, nullptr});
}

void MenuExtractorVisitor::VisitLayout(Layout& layout) { Enter(layout); }

void MenuExtractorVisitor::VisitRenderTarget(RenderTarget& target) {
    if (Group* group = RenderTargetAsGroup(target)) Enter(*group);
}

void MenuExtractorVisitor::VisitTransform(Transform& transform) { Enter(transform); }

void MenuExtractorVisitor::VisitParametrizator(Parametrizator& parametrizator) { Enter(parametrizator); }

void MenuExtractorVisitor::VisitGroup(Group& group) { Enter(group); }

// Walks the children in order while m_Path holds the groups from the root down to this one. A
// component's content or a focus layer becomes a layer with its whole subtree and is not walked
// further; other children are visited, and groups among them come back here.
void MenuExtractorVisitor::Enter(Group& group) {
    const shared_ptr<Group> held(&group);
    m_Path.push_back(held);
    for (const shared_ptr<BaseSGElement>& child : group.m_Children) {
        if (!child) continue;
        if (const auto found = m_Components.find(child.get()); found != m_Components.end()) {
            // The first item found, of either kind, makes the background, so that entry comes
            // before the entries of the layers. m_Path holds at least this group, so the
            // assignment after it also marks the background as made.
            if (m_LastItemPath.empty()) AddBackground(child);
            AddComponentLayer(child, found->second.component);
            m_LastItemPath = m_Path;
        } else if (child->m_Name == TDesC8("FocusLayer")) {
            if (m_LastItemPath.empty()) AddBackground(child);
            AddFocusLayer(child);
            // Bounds the recursion and keeps m_Path within the room reserved in the constructor.
            // Items directly under a group at the last level are still found, because their tests
            // come first.
            m_LastItemPath = m_Path;
        } else if (m_Path.size() < kMaxDepth) {
            child->Accept(*this);
        }
    }
    m_Path.pop_back();
}

// Copies the groups on the path and links each copy as the single child of the one before, leaving
// the scene's own groups untouched. A path A, B, C gives A' holding B' holding C', with root A'
// and deepest C'.
void MenuExtractorVisitor::MakeChain(shared_ptr<Group>& root, shared_ptr<Group>& deepest) const {
    root = nullptr;
    deepest = nullptr;
    for (const shared_ptr<Group>& group : m_Path) {
        shared_ptr<Group> copy = CopyGroup(*group);
        // A group that gives no copy drops out and its neighbours are linked directly. If none can
        // be copied, both results stay null and the callers add no layer.
        if (!copy) continue;
        if (copy->m_Children.size() > 1) copy->m_Children.resize(1);
        if (deepest) {
            if (deepest->m_Children.empty())
                deepest->m_Children.push_back(copy);
            else
                deepest->m_Children[0] = copy;
        } else {
            root = copy;
        }
        deepest = copy;
    }
}

void MenuExtractorVisitor::AddComponentLayer(const shared_ptr<BaseSGElement>& content,
                                             const shared_ptr<Component>& component) {
    shared_ptr<Group> root;
    shared_ptr<Group> deepest;
    MakeChain(root, deepest);
    if (!deepest) return;
    // Replaces the child that trimming may have left in the deepest copy, so the layer shows this
    // content alone under its chain of parents.
    deepest->m_Children.assign(1, content);
    m_Entries.push_back(Entry{1, root, deepest, component});
}

void MenuExtractorVisitor::AddFocusLayer(const shared_ptr<BaseSGElement>& layer) {
    shared_ptr<Group> root;
    shared_ptr<Group> deepest;
    MakeChain(root, deepest);
    if (!deepest) return;
    deepest->m_Children.assign(1, layer);
    m_Entries.push_back(Entry{2, root, nullptr, nullptr});
}

// Builds what lies before the first item. For a root [P, Q, R] with Q holding [S, item, T], the
// root's copy is cut to [P], Q's copy to [S], and the result is [P, Q' [S]].
void MenuExtractorVisitor::AddBackground(const shared_ptr<BaseSGElement>& first) {
    shared_ptr<Group> root;
    shared_ptr<Group> above;
    for (size_t level = 0; level < m_Path.size(); ++level) {
        shared_ptr<Group> copy = CopyGroup(*m_Path[level]);
        if (!copy) continue;
        const BaseSGElement* cut = level + 1 < m_Path.size() ? m_Path[level + 1].get() : first.get();
        Group::Children& children = copy->m_Children;
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i].get() == cut) {
                // The cut child goes along with everything after it. The next level's copy is then
                // appended, so it stands where its original stood and the order of the children is
                // kept.
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(i), children.end());
                break;
            }
        if (above)
            above->m_Children.push_back(copy);
        else
            root = copy;
        above = copy;
    }
    m_Entries.push_back(Entry{0, root, nullptr, nullptr});
}

std::vector<MenuExtractorVisitor::Entry> Menu::ExtractLayers() {
    // A new visitor for each call, since its entries and last item path carry over from one walk
    // to the next.
    MenuExtractorVisitor extractor(*this);
    extractor.Extract(shared_ptr<BaseSGElement>(GetMenuInfo()));
    return extractor.GetEntries();
}

}  // namespace mirel::tm
