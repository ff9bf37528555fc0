#pragma once
// tm::Group: the element that holds child elements, in visiting and drawing
// order. In XML each child is a child element named by its class.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/BaseSGElement.h"

#include <vector>

namespace mirel::tm {

class Group : public BaseSGElement {
public:
    using Children = std::vector<shared_ptr<BaseSGElement>>;

    // A new empty group.
    static shared_ptr<Group> Create();

    Group() = default;
    // Shares the children.
    Group(const Group&) = default;
    ~Group() override;

    void AddChild(shared_ptr<BaseSGElement> child) { m_Children.push_back(std::move(child)); }

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base part, then the children, each an element named by its class.
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    // A copy whose children are the controller's clones of these children.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    Children m_Children;

protected:
    // Replaces the copy's children by the controller's clones of this group's
    // children (a child that cannot be cloned is left out).
    void CloneChildrenInto(Group& copy, CloneController& controller) const;
};
TM_TYPE_NAME("class tm::Group", Group)

}  // namespace mirel::tm
