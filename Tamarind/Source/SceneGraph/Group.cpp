/*
 * Implements a scene element that holds an ordered list of shared children. Clone duplicates the
 * subtree by passing each child through the controller, while Copy stops at what the copy
 * constructor gives and clones no child.
 */
#include "SceneGraph/Group.h"

#include "SceneGraph/CloneController.h"
#include "SceneGraph/SGVisitor.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

shared_ptr<Group> Group::Create() { return shared_ptr<Group>(new Group()); }

Group::~Group() = default;

TDesC8 Group::GetClassName() const { return TDesC8("Group", 5); }

const TypeDesc* Group::GetType() const { return TypeOf<Group>(); }

void Group::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    ISerializator::StdObjectsContainer<Children> children(m_Children);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), children);
}

void Group::Accept(SGVisitor& visitor) { visitor.VisitGroup(*this); }

shared_ptr<BaseSGElement> Group::Clone(CloneController& controller) {
    // The copy constructor takes over the group's own fields; CloneChildrenInto then replaces the
    // child list it brought along.
    shared_ptr<Group> copy(new Group(*this));
    CloneChildrenInto(*copy, controller);
    return copy;
}

shared_ptr<BaseSGElement> Group::Copy() { return shared_ptr<BaseSGElement>(new Group(*this)); }

void Group::CloneChildrenInto(Group& copy, CloneController& controller) const {
    // The copy lets go of the shared children first, so that a child only
    // this group holds counts as held once.
    copy.m_Children.clear();
    copy.m_Children.reserve(m_Children.size());
    // Order is kept, but a child whose clone comes back null is dropped: three children with one
    // null clone give a copy with two, so indices may differ between source and copy.
    for (const shared_ptr<BaseSGElement>& child : m_Children)
        if (shared_ptr<BaseSGElement> clone = controller.Clone(child)) copy.m_Children.push_back(std::move(clone));
}

}  // namespace mirel::tm
