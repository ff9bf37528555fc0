#pragma once
// tm::CloneController: the state of one cloning job. Every element's Clone
// receives it and clones its parts through it, so that an element shared by
// several places of the source gets exactly one clone in the copy, while an
// element that only its parent holds is cloned afresh; weak references that
// point into the copied tree are rebound to the clones.
//
//     tm::CloneController controller;
//     tm::shared_ptr<tm::BaseSGElement> copy = controller.CloneScene(root);
//
// One controller serves one job; it keeps the shared sources alive until it
// is destroyed. The weak-reference members it queues (RemapWeakRef) must
// live until the job's ResolveWeakRefs: they belong to the clones the job
// makes. Main thread only.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"

#include <map>
#include <vector>

namespace mirel::tm {

class AnimaControl;
class BaseSGElement;
class Texture;
template <class T>
class IUniformSource;

namespace scripts {
class Script;
}  // namespace scripts

// What materials call when they clone (tm::Material::Clone): a live uniform
// source shared by several materials of a cloned scene is cloned once, and
// the clones share that one copy.
class MaterialCloneController {
public:
    MaterialCloneController();
    virtual ~MaterialCloneController();
    MaterialCloneController(const MaterialCloneController&) = delete;
    MaterialCloneController& operator=(const MaterialCloneController&) = delete;

    // Points the handle at the clone recorded for its source, or at a new
    // clone made by the source's own Clone, which is then recorded. A null
    // handle or source is left alone.
    virtual void CloneTextureSource(shared_ptr<IUniformSource<shared_ptr<Texture>>>* source);
    virtual void CloneColorSource(shared_ptr<IUniformSource<Color>>* source);

protected:
    struct SourceClone {
        shared_ptr<Referenced> source;  // kept alive, so that its address stays its own
        shared_ptr<Referenced> clone;
    };
    // Source object -> its clone.
    std::map<const Referenced*, SourceClone> m_SourceClones;
};

// An object that a kind of cloned object attaches to the controller to finish
// its own rebinding once the whole tree is cloned. A participant looks for
// the service of its type among Services and appends one when there is none.
class ICloneControllerService : public Referenced {
public:
    explicit ICloneControllerService(const TypeDesc* type) : m_Type(type) {}
    ~ICloneControllerService() override;

    // Called once by CloneScene, after the weak references are resolved. Main thread.
    virtual void AfterClone() = 0;

    const TypeDesc* m_Type;  // identifies the kind of service
};

class CloneController : public MaterialCloneController {
public:
    struct Entry {
        shared_ptr<BaseSGElement> source;  // kept alive, so that its address stays its own
        shared_ptr<BaseSGElement> clone;   // may be empty (an entry made by a lookup)
    };

    CloneController();
    ~CloneController() override;

    // The clone of the source: a fresh one for a source that nothing else
    // holds or refers to weakly, else the one clone this job made of it.
    // Null for a null source or one that cannot be cloned. (Templates, so
    // that a pointer to a derived class is not counted again by a conversion.)
    template <class T>
    shared_ptr<BaseSGElement> Clone(const shared_ptr<T>& source) {
        return CloneElement(source.get());
    }

    // The entry point for a whole tree: the root's clone, then the queued weak
    // references resolved, then every service's AfterClone in order.
    template <class T>
    shared_ptr<BaseSGElement> CloneScene(const shared_ptr<T>& root) {
        return CloneSceneOf(root.get());
    }

    // Rebinds a weak reference that a clone copied from its source: to the
    // clone of its target when there is one already, else it is queued for
    // ResolveWeakRefs. An empty member or a gone target is left as it is.
    void RemapWeakRef(weak_ptr<BaseSGElement>& member);

    // Points every queued member at the clone of its target, or empties it
    // when its target was not cloned (outside the tree) or is gone. The
    // queue is kept.
    void ResolveWeakRefs();

    // Replaces each script by its clone made with this controller.
    void CloneScripts(std::vector<shared_ptr<scripts::Script>>& scripts);

    // The service of that type among Services, or null.
    ICloneControllerService* FindService(const TypeDesc* type) const;

    std::map<const BaseSGElement*, Entry> m_Clones;  // source -> clone
    // Animation controls shared by tracks: source -> clone, so that tracks
    // sharing a control share its clone.
    std::map<shared_ptr<AnimaControl>, shared_ptr<AnimaControl>> m_Controls;
    std::vector<weak_ptr<BaseSGElement>*> m_PendingWeakRefs;  // members of clones
    std::vector<shared_ptr<ICloneControllerService>> m_Services;  // in order of addition

private:
    shared_ptr<BaseSGElement> CloneElement(BaseSGElement* source);
    shared_ptr<BaseSGElement> CloneSceneOf(BaseSGElement* root);
    // The entry of the source, made empty when missing.
    Entry& Lookup(BaseSGElement* source);
};

}  // namespace mirel::tm
