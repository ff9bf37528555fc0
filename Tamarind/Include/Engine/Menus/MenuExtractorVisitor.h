#pragma once
// tm::MenuExtractorVisitor: cuts a menu's description record into the layers
// a transition effect moves apart: the background (everything drawn before
// the first item), one layer per child component's content element and one
// per element named "FocusLayer". Each layer is a line of copies of the
// groups from the record down to its item, so the item keeps its place while
// the menu's own scene stays as it was. Only group kinds are entered, down to
// five groups deep; a frame's content and a behaviour's sub-scene are not.
//
//     for (const tm::MenuExtractorVisitor::Entry& layer : menu->ExtractLayers())
//         if (layer.kind == 1) scene->AddChild(layer.root);   // a component's content, moved on its own
//
// One visitor per extraction. Main thread only.

#include "Core/Referenced.h"
#include "SceneGraph/SGVisitor.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace mirel::tm {

class Component;
class Menu;

class MenuExtractorVisitor : public SGVisitor {
public:
    struct Entry {
        int32_t kind = 0;                  // 0 background, 1 component layer, 2 focus layer
        shared_ptr<BaseSGElement> root;    // the root of the layer's tree
        shared_ptr<Group> holder;          // kind 1: the copy whose only child is the content
        shared_ptr<Component> component;   // kind 1: the component the content belongs to
    };

    // Maps the content elements of the menu's direct child components to
    // them (an element listed twice belongs to the later component).
    explicit MenuExtractorVisitor(Menu& menu);
    ~MenuExtractorVisitor() override;

    // Fills the entries from the record (or from any root; none gives one
    // background entry without root).
    void Extract(const shared_ptr<BaseSGElement>& root);
    const std::vector<Entry>& GetEntries() const { return m_Entries; }

    void VisitLayout(Layout& layout) override;
    void VisitRenderTarget(RenderTarget& target) override;
    void VisitTransform(Transform& transform) override;
    void VisitParametrizator(Parametrizator& parametrizator) override;
    void VisitGroup(Group& group) override;

    // Groups below the record at which children are still tested but not entered.
    static constexpr size_t kMaxDepth = 5;

private:
    void Enter(Group& group);
    // Copies of the path's groups, each the only child of the one above;
    // the deepest copy keeps the first child of its group.
    void MakeChain(shared_ptr<Group>& root, shared_ptr<Group>& deepest) const;
    void AddComponentLayer(const shared_ptr<BaseSGElement>& content, const shared_ptr<Component>& component);
    void AddFocusLayer(const shared_ptr<BaseSGElement>& layer);
    // Copies of the path's groups cut before the way down to `first`.
    void AddBackground(const shared_ptr<BaseSGElement>& first);

    // The element is held so that its address stays its own during the walk.
    struct Owner {
        shared_ptr<BaseSGElement> element;
        shared_ptr<Component> component;
    };
    std::unordered_map<const BaseSGElement*, Owner> m_Components;
    std::vector<shared_ptr<Group>> m_Path;
    std::vector<shared_ptr<Group>> m_LastItemPath;
    std::vector<Entry> m_Entries;
};

}  // namespace mirel::tm
