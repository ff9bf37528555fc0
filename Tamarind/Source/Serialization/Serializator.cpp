/*
 * Gives the serialization interfaces their default behaviour and wraps a mapped object in an
 * ObjectHolder, whose callbacks cast an untyped target back to IStringMappedObject and forward to
 * it.
 */
#include "Serialization/Serializator.h"

#include "Serialization/VariantSerializator.h"

namespace mirel::tm {

ISerializable::~ISerializable() = default;
ISerializator::~ISerializator() = default;
IStringMappedObject::~IStringMappedObject() = default;
IContainerIO::~IContainerIO() = default;
IObjectsFactory::~IObjectsFactory() = default;
IIdToReferenced::~IIdToReferenced() = default;
IReferencedToId::~IReferencedToId() = default;
IVariantSerializator::~IVariantSerializator() = default;

void ISerializator::Process(const Member<TDesC8>&) {}

void ISerializator::SerializeHeldObject(ObjectHolder& holder, ISerializator& serializator) {
    // A null object and one that is not ISerializable both make dynamic_cast yield nullptr, and
    // are skipped without an error.
    if (auto* serializable = dynamic_cast<ISerializable*>(holder.object.get())) serializable->Serialize(serializator);
}

namespace {

IStringMappedObject& Mapped(void* target) { return *static_cast<IStringMappedObject*>(target); }

shared_ptr<Referenced> CreateMapped(void* target) {
    shared_ptr<Referenced> object;
    Mapped(target).CreateDefault(object);
    return object;
}

void SerializeMapped(ISerializator::ObjectHolder& holder, ISerializator& serializator) {
    Mapped(holder.target).Serialize(serializator);
}

void AssignMapped(void* target, Referenced* object) { Mapped(target).Set(share(object)); }

}  // namespace

ISerializator::ObjectHolder MakeObjectHolder(IStringMappedObject& mapped) {
    ISerializator::ObjectHolder holder;
    mapped.Get(holder.object);
    // Not owned, so mapped has to outlive the holder. The pointer is stored as
    // IStringMappedObject*, the exact type that Mapped casts it back to.
    holder.target = &mapped;
    holder.serialize = &SerializeMapped;
    holder.assign = &AssignMapped;
    holder.baseType = mapped.GetType();
    // A holder of a shared object can make its default object; one of a value cannot.
    if (!mapped.GetValueAddress()) holder.create = &CreateMapped;
    return holder;
}

// Leaves object null, which BaseCursor::ReadSharedGroup treats as an object that could not be
// created.
void EmptyObjectsFactory::Create(shared_ptr<Referenced>& object, const TDesC8&, const TypeDesc*) { object = nullptr; }

}  // namespace mirel::tm
