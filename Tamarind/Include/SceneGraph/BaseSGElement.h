#pragma once
// tm::BaseSGElement, the scene-graph node, and tm::Behavior, the element with
// per-frame logic. Elements are counted, serializable and weakly referable.
//
//     tm::shared_ptr<tm::Behavior> behavior(new tm::Behavior());
//     behavior->Start(sceneServices);                 // once, when its scene is set up
//     tm::PredrawParams frame{0.04f, frameNumber};
//     if (behavior->Update(frame)) {                  // once per frame
//         // it changed something
//     }
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Serialization/Serializator.h"

#include <cstdint>

namespace mirel::tm {

class SGVisitor;
class CloneController;

// The frame time every behaviour's Update receives from the pre-draw pass.
struct PredrawParams {
    float TimeStep = 0.0f;  // seconds since the previous frame
    int32_t FrameId = 0;    // the renderer's frame number
    bool Changed = false;   // set by the pass when an animator changed something
    // The screen area the animators touched: minimum x, y, then maximum x, y.
    // Starts empty; grown by the visitors that compute it for stacked menus.
    TBox2D<float> AnimatedArea{{10000.0f, 10000.0f}, {-10000.0f, -10000.0f}};
};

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
    // parts shared). A class that cannot be copied answers null.
    virtual shared_ptr<BaseSGElement> Copy();

    // The base part every element serializes first, both attributes: "Name"
    // (left out when empty) and "Enabled" (left out when 1.0).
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
    // Copies Enabled and Name; the copy's service-provider face has no weak references yet.
    Behavior(const Behavior&) = default;
    ~Behavior() override;

    // Weak references to the behaviour as an element go through the element's holder.
    WeakSelfHolder& GetWeakSelfHolder() const { return BaseSGElement::GetWeakSelfHolder(); }
    // A weak reference to the service-provider face, through that face's own holder.
    weak_ptr<IServiceProvider> GetWeakServiceProvider() const;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;

    void Accept(SGVisitor& visitor) override;
    shared_ptr<BaseSGElement> Copy() override;

    // Per-frame step; true when it changed something. The base changes nothing.
    virtual bool Update(PredrawParams& frame);
    // Prepares the behaviour to run with the services of the scene that holds
    // it (the node initializer passes them). The base does nothing.
    virtual void Start(IServiceProvider* services);
    // Returns the behaviour to its initial state. The base does nothing.
    virtual void Reset();
    // The element tree that the behaviour owns and shows, or null (the base).
    virtual shared_ptr<BaseSGElement> GetSubScene();
    // An element of the behaviour's own content by a ':'-separated name path,
    // or null (the base).
    virtual shared_ptr<BaseSGElement> FindElement(const TDesC8& path);
    // Lets the visitor walk everything the behaviour owns; the base lets the
    // sub-scene, when there is one, accept it.
    virtual void VisitSubScene(SGVisitor& visitor);

    // Main thread. The base offers no service.
    void* GetService(const TypeDesc* type) override;

private:
    mutable WeakSelfHolder m_ServiceProviderWeakSelf;
};
TM_TYPE_NAME("class tm::Behavior", Behavior)

}  // namespace mirel::tm
