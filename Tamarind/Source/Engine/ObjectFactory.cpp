/*
 * Creates objects from class names, asking the scene graph first and then a mutex-guarded registry
 * of creator functions that RegisterObjectClass fills.
 */
#include "Engine/ObjectFactory.h"

#include <map>
#include <mutex>

#include "SceneGraph/SceneGraphObjects.h"

namespace mirel::tm {
namespace {

struct ClassRegistry {
    std::mutex mutex;
    // Base type (null: any other base) -> class name -> creator.
    std::map<const TypeDesc*, std::map<CStringA, ObjectCreator>> lists;
};

ClassRegistry& Registry() {
    // Built on first use, so classes can be registered from static initializers in any order.
    static ClassRegistry registry;
    return registry;
}

}  // namespace

void RegisterObjectClass(const TypeDesc* baseType, const TDesC8& className, ObjectCreator create) {
    if (className.IsEmpty() || !create) return;
    ClassRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Registering a name again under the same base type replaces its creator.
    registry.lists[baseType].insert_or_assign(CStringA(className), create);
}

shared_ptr<Referenced> CreateObjectByClassName(const TDesC8& className, const TypeDesc* baseType) {
    // The scene graph's classes first; a name it knows never reaches the lists.
    if (shared_ptr<Referenced> object = CreateSceneGraphObject(className, baseType)) return object;
    ObjectCreator create = nullptr;
    {
        ClassRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto list = registry.lists.find(baseType);
        // The null list is consulted only if the base type has no list at all; a name absent from
        // an existing list yields null.
        if (list == registry.lists.end()) list = registry.lists.find(nullptr);
        if (list == registry.lists.end()) return nullptr;
        auto entry = list->second.find(CStringA(className));
        if (entry == list->second.end()) return nullptr;
        create = entry->second;
    }
    // Called after the lock is released, so a creator may itself register or create objects
    // without deadlocking.
    return create();
}

void EngineObjectsFactory::Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) {
    object = CreateObjectByClassName(className, baseType);
}

}  // namespace mirel::tm
