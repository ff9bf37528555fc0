/*
 * Copies a scene while keeping its sharing: an element or uniform source reached twice gets one
 * clone. Maps from source address to clone remember what is done. Weak references met before their
 * target is cloned are put on a list and settled after the tree is finished, and then the services
 * get their AfterClone call.
 */
#include "SceneGraph/CloneController.h"

#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/UniformSource.h"

namespace mirel::tm {

namespace {

// One body for every kind of source: the recorded clone, or a new one recorded.
template <class Clones, class T>
void CloneSource(Clones& clones, shared_ptr<IUniformSource<T>>* handle) {
    if (!handle || !*handle) return;
    // The key is a bare address. The entry also holds the source, so the address cannot be freed
    // and reused by another source while the map lives.
    auto [entry, added] = clones.try_emplace(handle->get());
    if (added) {
        entry->second.source = *handle;
        entry->second.clone = (*handle)->Clone();
    }
    *handle = static_cast<IUniformSource<T>*>(entry->second.clone.get());
}

}  // namespace

// ---- MaterialCloneController ----

MaterialCloneController::MaterialCloneController() = default;

MaterialCloneController::~MaterialCloneController() = default;

void MaterialCloneController::CloneTextureSource(shared_ptr<IUniformSource<shared_ptr<Texture>>>* source) {
    CloneSource(m_SourceClones, source);
}

void MaterialCloneController::CloneColorSource(shared_ptr<IUniformSource<Color>>* source) {
    CloneSource(m_SourceClones, source);
}

ICloneControllerService::~ICloneControllerService() = default;

// ---- CloneController ----

CloneController::CloneController() = default;

CloneController::~CloneController() = default;

// Creates the entry if needed and holds the source in it. The clone may still be null, which means
// the element was referred to but not cloned yet.
CloneController::Entry& CloneController::Lookup(BaseSGElement* source) {
    Entry& entry = m_Clones[source];
    if (!entry.source) entry.source = source;
    return entry;
}

shared_ptr<BaseSGElement> CloneController::CloneElement(BaseSGElement* source) {
    if (!source) return nullptr;
    // Nobody else holds it and nothing refers to it weakly: no entry is needed.
    const tm_private::weak_ptr_data* record = source->GetWeakSelfHolder().Peek();
    // The count is exact, so a caller with a spare reference to the source sends it down the map
    // path instead.
    if (source->GetRefCount() == 1 && (!record || record->GetRefCount() == 1)) return source->Clone(*this);

    Entry& entry = Lookup(source);
    if (entry.clone) return entry.clone;
    // Map entries stay put while the source's Clone adds others.
    shared_ptr<BaseSGElement> clone = source->Clone(*this);
    entry.clone = clone;
    return clone;
}

shared_ptr<BaseSGElement> CloneController::CloneSceneOf(BaseSGElement* root) {
    shared_ptr<BaseSGElement> clone = CloneElement(root);
    ResolveWeakRefs();
    // By index, each held during its call: a service may add others.
    for (size_t i = 0; i < m_Services.size(); ++i)
        if (const shared_ptr<ICloneControllerService> service = m_Services[i]) service->AfterClone();
    return clone;
}

// The address of the member is kept when the clone does not exist yet, so the member must not move
// or die before ResolveWeakRefs. An expired reference is left as it is.
void CloneController::RemapWeakRef(weak_ptr<BaseSGElement>& member) {
    const shared_ptr<BaseSGElement> target = member.lock();
    if (!target) return;
    const Entry& entry = Lookup(target.get());
    if (entry.clone)
        member = weak_ptr<BaseSGElement>(entry.clone);
    else
        m_PendingWeakRefs.push_back(&member);
}

// Runs after the tree is cloned, when the entries have their clones. A target that was not cloned
// has a null clone, and that is what the member receives.
void CloneController::ResolveWeakRefs() {
    for (weak_ptr<BaseSGElement>* member : m_PendingWeakRefs) {
        const shared_ptr<BaseSGElement> target = member->lock();
        if (!target) {
            member->reset();
            continue;
        }
        *member = weak_ptr<BaseSGElement>(Lookup(target.get()).clone);
    }
}

void CloneController::CloneScripts(std::vector<shared_ptr<scripts::Script>>& scripts) {
    for (shared_ptr<scripts::Script>& script : scripts)
        if (script) script = script->Clone(*this);
}

// Compares type descriptors by address and returns the first match. The controller's list keeps
// ownership.
ICloneControllerService* CloneController::FindService(const TypeDesc* type) const {
    for (const shared_ptr<ICloneControllerService>& service : m_Services)
        if (service && service->m_Type == type) return service.get();
    return nullptr;
}

}  // namespace mirel::tm
