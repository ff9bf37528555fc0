#pragma once
// Create-by-class-name: the objects that skin files declare by their
// "ClassName" or by an element named after the class. The scene graph's own
// classes come from its registry (tm::CreateSceneGraphObject), asked first;
// other classes are registered per base type (the type record of the
// member's declared class, as the serializer's holders pass it); a name is
// found only in the list of the requested base, and a base without a list of
// its own uses the list registered under the null base ("any other base type").
//
//     tm::RegisterObjectClass<tm::SceneDataProvider, tm::data_provider::Counter>("Counter");
//     shared_ptr<Referenced> p = tm::CreateObjectByClassName("Counter", TypeOf<SceneDataProvider>());

#include <type_traits>

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {

// Makes a new object of one class in its default state.
using ObjectCreator = shared_ptr<Referenced> (*)();

// Adds a class name to the list of a base type (null: the list of any other
// base type); registering a name again under the same base replaces its creator.
void RegisterObjectClass(const TypeDesc* baseType, const TDesC8& className, ObjectCreator create);

template <class Base, class T>
void RegisterObjectClass(const TDesC8& className) {
    static_assert(std::is_base_of_v<Base, T> && std::is_base_of_v<Referenced, T>,
                  "a class is registered under one of its bases");
    RegisterObjectClass(TypeOf<Base>(), className, []() -> shared_ptr<Referenced> { return shared_ptr<Referenced>(new T()); });
}

// A new object of the named class (exact, case-sensitive name): the scene
// graph's, else one from the list of the base type; null when neither knows
// the name for that base.
shared_ptr<Referenced> CreateObjectByClassName(const TDesC8& className, const TypeDesc* baseType);

// The framework's objects factory over CreateObjectByClassName.
class EngineObjectsFactory : public IObjectsFactory, public Referenced {
public:
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override;
};

}  // namespace mirel::tm
