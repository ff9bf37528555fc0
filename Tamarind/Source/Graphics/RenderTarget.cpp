/*
 * Implements the scene element that pairs a group of children with the surface they are drawn to.
 * Constructing a target registers the conversion by which walkers get from it to its children.
 * Copy shares the surface with the original, while Clone tries to give the duplicate its own.
 */
#include "Graphics/RenderTarget.h"

#include "Core/Logger.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/SGVisitor.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

namespace {

Group* AsGroup(RenderTarget& target) { return &target; }

// The scene graph's walkers reach the children through this conversion.
void EnterGroupConversion() {
    // The initializer of a local static runs once, so constructing further targets does not
    // register the conversion again.
    static const bool entered = (SetRenderTargetAsGroup(&AsGroup), true);
    (void)entered;
}

}  // namespace

RenderTarget::RenderTarget() { EnterGroupConversion(); }

RenderTarget::RenderTarget(const RenderTarget& other)
    : Group(other), m_Target(other.m_Target), m_LogicalSize(other.m_LogicalSize) {}

RenderTarget::~RenderTarget() = default;

TDesC8 RenderTarget::GetClassName() const { return TDesC8("RenderTarget"); }

const TypeDesc* RenderTarget::GetType() const { return TypeOf<RenderTarget>(); }

void RenderTarget::Serialize(ISerializator& serializator) {
    // Calls the base element and not Group, because the children are written below under their own
    // name, "Content".
    BaseSGElement::Serialize(serializator);
    ISerializator::SerializeObject(serializator,
                                   MakeMember("Target", m_Target, 0, m_Target ? m_Target->GetClassName() : TDesC8()));
    ISerializator::StdObjectsContainer<Children> children(m_Children);
    serializator.ProcessArray(MakeDescriptor("Content", MemberFlags::ItemClassFromTag), children);
    serializator.Process(MakeMember("LogicalSize", m_LogicalSize));
}

void RenderTarget::Accept(SGVisitor& visitor) { visitor.VisitRenderTarget(*this); }

shared_ptr<BaseSGElement> RenderTarget::Clone(CloneController& controller) {
    shared_ptr<RenderTarget> copy(new RenderTarget(*this));
    CloneChildrenInto(*copy, controller);
    if (m_Target) {
        // A surface that returns null from Clone leaves the pointer from the copy constructor in
        // place, so both targets then draw to the same surface.
        if (shared_ptr<RenderSurface> own = m_Target->Clone())
            copy->m_Target = own;
        else
            TMLOG(LogWarning, "RenderTarget::Clone: the surface of ", m_Name, " cannot be duplicated; it stays shared");
    }
    return copy;
}

shared_ptr<BaseSGElement> RenderTarget::Copy() { return shared_ptr<BaseSGElement>(new RenderTarget(*this)); }

}  // namespace mirel::tm
