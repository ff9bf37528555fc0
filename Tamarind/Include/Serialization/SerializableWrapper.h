#pragma once
// tm::SerializableWrapper: an object that has a Serialize operation seen as a
// tm::ISerializable under the class name "SerializableWrapper" and the object's
// own type record, so that its members can be looked up and set by name:
//
//     tm::SerializableWrapper<tm::AnimaControl> wrapper(*control);
//     tm::ModifyVariable(wrapper, "PlayRate", "2", services, sources);
//
// The wrapper does not own the object; it must not outlive it.

#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {

template <class T>
class SerializableWrapper final : public ISerializable {
public:
    explicit SerializableWrapper(T& object) noexcept : m_Object(&object) {}
    TDesC8 GetClassName() const override { return "SerializableWrapper"; }
    const TypeDesc* GetType() const override { return TypeOf<T>(); }
    void Serialize(ISerializator& serializator) override { m_Object->Serialize(serializator); }

private:
    T* m_Object;
};

}  // namespace mirel::tm
