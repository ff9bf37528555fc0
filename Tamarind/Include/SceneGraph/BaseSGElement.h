#pragma once
// tm::BaseSGElement, the scene-graph node, and tm::Behavior, the element with
// per-frame logic. Elements are counted, serializable and weakly referable.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {

class SGVisitor;
class CloneController;

class BaseSGElement : public Referenced, public ISerializable {
public:
    BaseSGElement() = default;
    // A copy starts without weak references to it.
    BaseSGElement(const BaseSGElement&) = default;
    ~BaseSGElement() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Calls the visit operation of the element's class; the base calls VisitOther.
    virtual void Accept(SGVisitor& visitor);
    // A deep copy made through the controller; the base gives Copy(), which
    // is deep enough for an element without parts of its own.
    virtual shared_ptr<BaseSGElement> Clone(CloneController& controller);
    // A new element of the same class with copied members (children and other
    // parts shared). A class that cannot be copied yet answers null.
    virtual shared_ptr<BaseSGElement> Copy();

    // The base part every element serializes first: "Name" (skipped when
    // empty) and "Enabled", both attributes.
    void Serialize(ISerializator& serializator) override;

    float m_Enabled = 1.0f;  // on/off switch and alpha factor; above 0 counts as enabled
    CStringA m_Name;

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::BaseSGElement", BaseSGElement)

class Behavior : public BaseSGElement, public IServiceProvider {
public:
    Behavior() = default;
    Behavior(const Behavior&) = default;
    ~Behavior() override;

    void Accept(SGVisitor& visitor) override;
    // The element tree that the behaviour owns and shows, or null (the base).
    virtual shared_ptr<BaseSGElement> GetSubScene();

    // Main thread.
    void* GetService(const TypeDesc* type) override;
};
TM_TYPE_NAME("class tm::Behavior", Behavior)

}  // namespace mirel::tm
