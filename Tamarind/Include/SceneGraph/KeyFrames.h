#pragma once
// Key-frame sets: tm::KeyFrames<T> holds a list of keys {time, value} in
// ascending time order and, optionally, one pair of tangents per segment
// (derivative i belongs to the segment from key i to key i + 1). A set is
// counted and may be shared by several tracks. Its file form, the same for
// every serializer, is two lists: "Keys" of "Key" items (attributes "Key",
// the time, and "Value") and "Drvs" of "Drv" items (attributes "Begin" and
// "End"); wide-string sets have no tangents.
//
//     tm::shared_ptr<tm::KeyFrames<float>> keys = tm::KeyFrames<float>::Create();
//     keys->m_Keys = {{0.0f, 0.0f}, {1.0f, 10.0f}};
//     track->m_Keys = keys;
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "SceneGraph/Volume.h"
#include "Serialization/Serializator.h"
#include "Serialization/StdContainers.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

// The value a new key or tangent holds before its attributes are read: the
// type's default, but time 0 rather than the present moment.
template <class T>
T KeyStartingValue() {
    return T();
}
template <>
inline UtcTime KeyStartingValue<UtcTime>() {
    return UtcTime(0);
}

// A value member of a key or tangent, an attribute. A layout box travels as
// an object: the scene reader parses its text, the plain readers and the
// writer pass over it.
template <class T>
void SerializeKeyValue(ISerializator& serializator, const TDesC8& name, T& value) {
    serializator.Process(MakeMember(name, value, MemberFlags::Attribute));
}
inline void SerializeKeyValue(ISerializator& serializator, const TDesC8& name, VolumeBox& value) {
    TStringMappedObject<VolumeBox> mapped(value);
    serializator.Process(MakeMember(name, mapped, MemberFlags::Attribute));
}

template <class T>
struct Key {
    float Time = 0.0f;  // on the track's time line, in seconds
    T Value = KeyStartingValue<T>();

    // "Key" (the time) and "Value", both attributes.
    void Serialize(ISerializator& serializator) {
        serializator.Process(MakeMember("Key", Time, MemberFlags::Attribute));
        SerializeKeyValue(serializator, "Value", Value);
    }
};

// The tangents of one segment, per unit of the segment's normalised parameter.
template <class T>
struct Derivative {
    T Begin = KeyStartingValue<T>();  // leaving the segment's first key
    T End = KeyStartingValue<T>();    // arriving at its second key

    // "Begin" and "End", both attributes.
    void Serialize(ISerializator& serializator) {
        SerializeKeyValue(serializator, "Begin", Begin);
        SerializeKeyValue(serializator, "End", End);
    }
};

template <class T>
class BaseKeyFrames : public Referenced {
public:
    std::vector<Key<T>> m_Keys;  // in non-decreasing time order; nothing sorts them

protected:
    void SerializeKeys(ISerializator& serializator) {
        ISerializator::StdContainer<std::vector<Key<T>>> keys(m_Keys);
        serializator.ProcessArray(MakeDescriptor("Keys", 0, "Key"), keys);
    }
};

template <class T>
class KeyFrames : public BaseKeyFrames<T> {
public:
    // An empty set, counted once for the caller.
    static shared_ptr<KeyFrames> Create() { return shared_ptr<KeyFrames>(new KeyFrames()); }

    // The key list "Keys" (items "Key"), then the tangent list "Drvs" (items "Drv").
    void Serialize(ISerializator& serializator) {
        this->SerializeKeys(serializator);
        ISerializator::StdContainer<std::vector<Derivative<T>>> drvs(m_Drvs);
        serializator.ProcessArray(MakeDescriptor("Drvs", 0, "Drv"), drvs);
    }

    std::vector<Derivative<T>> m_Drvs;  // empty (linear), or one per segment
};

// Wide-string sets: keys only.
template <>
class KeyFrames<CString> : public BaseKeyFrames<CString> {
public:
    static shared_ptr<KeyFrames> Create() { return shared_ptr<KeyFrames>(new KeyFrames()); }

    // The key list "Keys" only.
    void Serialize(ISerializator& serializator) { SerializeKeys(serializator); }
};

template <NamedType T>
const char* TmTypeName(TypeTag<Key<T>>*) {
    return tm_private::TemplateTypeName("struct tm::Key", tm_private::TypeNameOf<T>());
}
template <NamedType T>
const char* TmTypeName(TypeTag<Derivative<T>>*) {
    return tm_private::TemplateTypeName("struct tm::Derivative", tm_private::TypeNameOf<T>());
}
template <NamedType T>
const char* TmTypeName(TypeTag<KeyFrames<T>>*) {
    return tm_private::TemplateTypeName("class tm::KeyFrames", tm_private::TypeNameOf<T>());
}

}  // namespace mirel::tm
