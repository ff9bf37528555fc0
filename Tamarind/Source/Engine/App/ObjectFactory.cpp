/*
 * Makes objects from a class name and a base type. Registration turns a name and a creator into a
 * row of one of seven lists, chosen by the base; creation asks the scene graph first and then
 * compares the names in that one list. The engine's own rows are entered on first use, so a later
 * registration of the same name in the same list takes the place of an engine row. One mutex
 * guards the lists and the type tests, and creators run outside it.
 */
#include "Engine/App/ObjectFactory.h"

#include "Core/ServiceProvider.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/EngineObjectClasses.h"
#include "Engine/App/StockProviderClasses.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Script.h"

#include <map>
#include <mutex>
#include <vector>

namespace mirel::tm {
namespace {

constexpr int kListCount = 7;
constexpr int kOtherBases = kListCount - 1;

// At least one of the two creators is set, since AddRow turns away a row with neither.
// registeredBase is read in the seventh list alone, where rows of different bases are mixed.
struct Row {
    CStringA name;
    ObjectCreator create = nullptr;
    ServiceObjectCreator createWithServices = nullptr;
    const TypeDesc* registeredBase = nullptr;
};

struct ClassRegistry {
    std::mutex mutex;
    std::vector<Row> lists[kListCount];
    std::map<const TypeDesc*, ObjectTypeTest> typeTests;
};

ClassRegistry& Registry() {
    static ClassRegistry registry;
    return registry;
}

// The list a base's record chooses: the first of the six that is the same
// record, else the list of every other base.
int ListOf(const TypeDesc* baseType) {
    static const TypeDesc* const listed[kOtherBases] = {
        TypeOf<IAnimaTrack>(),           TypeOf<Generator>(),
        TypeOf<BaseSGElement>(),         TypeOf<SceneDataProvider>(),
        TypeOf<TransitionEffectFactory>(), TypeOf<scripts::Configuration>(),
    };
    for (int list = 0; list < kOtherBases; ++list)
        if (listed[list] == baseType) return list;
    return kOtherBases;
}

// The engine's own rows are entered once, before the first use of the
// lists; a registration made from inside that call does not wait for it.
thread_local bool t_EnteringEngineRows = false;

void EnsureEngineRows() {
    // The entering thread comes back here through AddRow; calling call_once again on the same flag
    // from inside its own function would deadlock.
    if (t_EnteringEngineRows) return;
    static std::once_flag once;
    std::call_once(once, [] {
        t_EnteringEngineRows = true;
        RegisterStockProviders();
        RegisterEngineObjectClasses();
        t_EnteringEngineRows = false;
    });
}

void AddRow(const TypeDesc* baseType, Row row) {
    if (row.name.IsEmpty() || (!row.create && !row.createWithServices)) return;
    // Must come before the lock: the engine's rows are themselves added through AddRow, which
    // takes the same non-recursive mutex.
    EnsureEngineRows();
    row.registeredBase = baseType;
    ClassRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::vector<Row>& list = registry.lists[ListOf(baseType)];
    for (Row& existing : list)
        if (existing.name == row.name) {
            // Replaced in place, so the name keeps its position. The name alone is compared, so in
            // the seventh list the new row may also bring a different base.
            existing = std::move(row);
            return;
        }
    list.push_back(std::move(row));
}

// Step 2 onwards: the list the base chooses, its rows compared in order.
shared_ptr<Referenced> CreateListedObject(const TDesC8& className, const TypeDesc* baseType,
                                          IServiceProvider* services) {
    EnsureEngineRows();
    const int list = ListOf(baseType);
    ObjectCreator create = nullptr;
    ServiceObjectCreator createWithServices = nullptr;
    ObjectTypeTest test = nullptr;
    {
        ClassRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        const Row* found = nullptr;
        for (const Row& candidate : registry.lists[list])
            if (candidate.name == className) {
                found = &candidate;
                break;
            }
        if (!found) return nullptr;
        // Copied out while the lock is held: once it is released, a registration may move or
        // replace the row. The creator then runs unlocked and may itself create or register
        // objects.
        create = found->create;
        createWithServices = found->createWithServices;
        // For example, PictureTile asked for as a DataSource finds a row registered under
        // PictureTileInfo; the DataSource test is taken along and judges the object after
        // creation. With no test for the requested base, nothing is created.
        if (list == kOtherBases && found->registeredBase != baseType) {
            auto entry = registry.typeTests.find(baseType);
            if (entry == registry.typeTests.end()) return nullptr;
            test = entry->second;
        }
    }
    shared_ptr<Referenced> object = create ? create() : createWithServices(services);
    // The seventh list serves every other base: an object is given only
    // under a base its class derives from.
    if (test && object && !test(object.get())) return nullptr;
    return object;
}

}  // namespace

void RegisterObjectClass(const TypeDesc* baseType, const TDesC8& className, ObjectCreator create) {
    Row row;
    row.name = CStringA(className);
    row.create = create;
    AddRow(baseType, std::move(row));
}

void RegisterObjectClass(const TypeDesc* baseType, const TDesC8& className, ServiceObjectCreator create) {
    Row row;
    row.name = CStringA(className);
    row.createWithServices = create;
    AddRow(baseType, std::move(row));
}

void RegisterObjectBaseType(const TypeDesc* type, ObjectTypeTest test) {
    if (!type || !test) return;
    ClassRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // emplace keeps the first test given for a type; a later one for the same type is ignored.
    registry.typeTests.emplace(type, test);
}

shared_ptr<Referenced> CreateObjectByClassName(const TDesC8& className, const TypeDesc* baseType,
                                               IServiceProvider* services) {
    // The scene graph's classes first; a name it knows never reaches the lists.
    if (shared_ptr<Referenced> object = CreateSceneGraphObject(className, baseType)) return object;
    return CreateListedObject(className, baseType, services);
}

EngineObjectsFactory::EngineObjectsFactory(IServiceProvider* services) : m_Services(services) {}

void EngineObjectsFactory::Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) {
    SGObjectsFactory::Create(object, className, baseType);
    if (object) return;
    // Same order as in CreateObjectByClassName, with the services given to the constructor passed
    // to creators that take them.
    object = CreateListedObject(className, baseType, m_Services);
}

}  // namespace mirel::tm
