#pragma once
// Create-by-class-name: the objects that skin files declare by their
// "ClassName" or by an element named after the class. The scene graph's own
// classes come from tm::SGObjectsFactory, asked first. The engine's classes
// sit in seven lists: one for each of the six base types a member may declare
// (tracks, generators, scene elements, data providers, transition-effect
// factories, script statements) and one for every other base type. A base's
// record chooses the list by identity; a name is compared exactly (length,
// then bytes) within that list only. An object of the seventh list is given
// only under a base its class derives from.
//
//     tm::RegisterObjectClass<tm::SceneDataProvider, tm::data_provider::Counter>("Counter");
//     tm::EngineObjectsFactory factory(services);
//     factory.Create(object, "Counter", tm::TypeOf<tm::SceneDataProvider>());

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "Serialization/Serializator.h"

#include <type_traits>

namespace mirel::tm {

class IServiceProvider;

// Makes a new object of one class in its initial state.
using ObjectCreator = shared_ptr<Referenced> (*)();
// The same for classes that take a service of the factory's service provider (may be null).
using ServiceObjectCreator = shared_ptr<Referenced> (*)(IServiceProvider* services);
// Whether an object is of a type (derives from it).
using ObjectTypeTest = bool (*)(Referenced* object);

// Adds a class name to the list that `baseType` chooses (a base outside the
// six, null included, chooses the seventh list); registering a name again in
// the same list replaces its row. The class derives from `baseType`.
void RegisterObjectClass(const TypeDesc* baseType, const TDesC8& className, ObjectCreator create);
void RegisterObjectClass(const TypeDesc* baseType, const TDesC8& className, ServiceObjectCreator create);

// Lets objects of the seventh list be tested against `type` when it is
// requested as a base other than the one they were registered under.
void RegisterObjectBaseType(const TypeDesc* type, ObjectTypeTest test);

template <class T>
void RegisterObjectBaseType() {
    RegisterObjectBaseType(TypeOf<T>(), [](Referenced* object) { return dynamic_cast<T*>(object) != nullptr; });
}

template <class Base, class T>
void RegisterObjectClass(const TDesC8& className) {
    static_assert(std::is_base_of_v<Base, T> && std::is_base_of_v<Referenced, T>,
                  "a class is registered under one of its bases");
    RegisterObjectBaseType<Base>();
    if constexpr (NamedType<T>) RegisterObjectBaseType<T>();
    RegisterObjectClass(TypeOf<Base>(), className, []() -> shared_ptr<Referenced> { return shared_ptr<Referenced>(new T()); });
}

template <class Base, class T>
void RegisterObjectClass(const TDesC8& className, ServiceObjectCreator create) {
    static_assert(std::is_base_of_v<Base, T> && std::is_base_of_v<Referenced, T>,
                  "a class is registered under one of its bases");
    RegisterObjectBaseType<Base>();
    if constexpr (NamedType<T>) RegisterObjectBaseType<T>();
    RegisterObjectClass(TypeOf<Base>(), className, create);
}

// A new object of the named class: the scene graph's, else one of the list
// `baseType` chooses; null when neither gives one. `services` is handed to
// the rows that take a service.
shared_ptr<Referenced> CreateObjectByClassName(const TDesC8& className, const TypeDesc* baseType,
                                               IServiceProvider* services = nullptr);

// The framework's objects factory for the engine's classes. The service
// provider (the application's, not owned: the application outlives its
// factory) serves the rows that need a service. Stateless between calls.
class EngineObjectsFactory : public SGObjectsFactory {
public:
    explicit EngineObjectsFactory(IServiceProvider* services = nullptr);

    // The scene graph's factory first, then the chosen list; null, silently, for an unknown name.
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override;

    IServiceProvider* m_Services;
};

}  // namespace mirel::tm
