#pragma once
// The provider bases: tm::SceneDataProvider (counted, serializable, a data
// source), tm::SceneDataIterator (a provider that walks a list) and
// tm::SceneDataWindow (a counted window over a long, paged list).

#include "Core/Referenced.h"
#include "Core/String.h"
#include "DataProvider/DataSource.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {

// The unit of data the skin binds to by name. Every provider class gives its
// own class name, type record and Serialize.
class SceneDataProvider : public Referenced, public ISerializable, public DataSource {
public:
    SceneDataProvider() = default;
    SceneDataProvider(const SceneDataProvider&) = default;
    ~SceneDataProvider() override;

    // Both faces name a GetType: the serializable type record (const) and the
    // data source's type name. A class that overrides one names the other with
    // a using-declaration, so that it stays visible.
    using ISerializable::GetType;
    using DataSource::GetType;

    CStringA m_Name;  // the provider name; empty by default
};

// A provider that walks a list; GetItem with the empty name gives the current element.
class SceneDataIterator : public SceneDataProvider {
public:
    ~SceneDataIterator() override;
};

// Keeps a sliding window of a long list loaded.
class SceneDataWindow : public Referenced {
public:
    ~SceneDataWindow() override;
};

}  // namespace mirel::tm
