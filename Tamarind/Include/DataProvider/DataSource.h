#pragma once
// tm::DataSource: the named-property interface. Everything the skin, the
// scripts and the expressions use is reached by name through it: typed values,
// child providers, functors, functions, events, iterators, data windows and
// objects. On top of the virtual getters sit the path finders, which resolve a
// name of several parts joined by ':' part by part through child providers (a
// part may be wrapped in one pair of parentheses to keep its own colons), the
// throwing getters, and the functor calls by name.
//
//     int32_t size = 0;
//     if (menu.FindInt("$top:List:Size", size)) {
//         // size is the list's size
//     }
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"

#include <cstdint>

namespace mirel::tm {

class variant;
class SceneDataProvider;
class SceneDataIterator;
class SceneDataWindow;
class Future;

// What GetFunction answers: a function called with a provider, returning nothing.
using ProviderFunction = Function<void, shared_ptr<SceneDataProvider>>;

// A secondary base of counted classes (providers, plug-ins, menus); it carries
// no count of its own, only the weak self-holder through which tm::weak_ptr
// reaches it. Names are byte views into the caller's text; nothing is copied.
//
// GetType (the data source's type name) is not const, so that a class that is
// also tm::ISerializable overloads it beside ISerializable's const GetType
// (the serializable type record) instead of clashing with it.
class DataSource {
public:
    DataSource() = default;
    // A copy gets its own weak self-holder.
    DataSource(const DataSource&) = default;
    DataSource& operator=(const DataSource&) = default;
    // Weak pointers to the source read null afterwards.
    virtual ~DataSource();

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Lookups of one whole name; the base answers nothing (empty, null, false).
    virtual TDesC8 GetType();
    virtual shared_ptr<SceneDataProvider> GetItem(const TDesC8& name);
    virtual Functor GetFunctor(const TDesC8& name);
    virtual ProviderFunction GetFunction(const TDesC8& name);
    // A new subscription to the named event.
    virtual shared_ptr<Future> GetEvent(const TDesC8& name);
    virtual shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name);
    virtual shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name);
    // The object of that name and type (a type record such as
    // TypeOf<shared_ptr<BaseSGElement>>()); `services` is passed on unchanged
    // and may be null.
    virtual shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type);

    // Typed getters: true when the name is known and `value` was written;
    // false leaves `value` untouched.
    virtual bool GetStringId(const TDesC8& name, CStringA& value);
    virtual bool GetString(const TDesC8& name, CString& value);
    virtual bool GetInt(const TDesC8& name, int32_t& value);
    virtual bool GetReal(const TDesC8& name, float& value);
    virtual bool GetVec2(const TDesC8& name, TVec2<float>& value);
    virtual bool GetVec3(const TDesC8& name, TVec3<float>& value);
    virtual bool GetVec4(const TDesC8& name, TVec4<float>& value);
    virtual bool GetRect(const TDesC8& name, TBox2D<int32_t>& value);
    virtual bool GetMatrix(const TDesC8& name, TMatrix4<float>& value);
    virtual bool GetColor(const TDesC8& name, Color& value);
    virtual bool GetValue(const TDesC8& name, variant& value);

    // Path finders. Item, iterator and event finders walk the chain first and
    // ask this source for the whole path last; the others ask for the whole
    // path first and then walk the chain. Null or false when nothing answers.
    shared_ptr<SceneDataProvider> FindItem(const TDesC8& path);
    shared_ptr<SceneDataIterator> FindItemsIterator(const TDesC8& path);
    shared_ptr<Future> FindEvent(const TDesC8& path);
    Functor FindFunctor(const TDesC8& path);
    ProviderFunction FindFunction(const TDesC8& path);
    bool FindStringId(const TDesC8& path, CStringA& value);
    bool FindString(const TDesC8& path, CString& value);
    bool FindInt(const TDesC8& path, int32_t& value);
    bool FindReal(const TDesC8& path, float& value);
    bool FindVec2(const TDesC8& path, TVec2<float>& value);
    bool FindVec3(const TDesC8& path, TVec3<float>& value);
    bool FindVec4(const TDesC8& path, TVec4<float>& value);
    bool FindRect(const TDesC8& path, TBox2D<int32_t>& value);
    bool FindMatrix(const TDesC8& path, TMatrix4<float>& value);
    bool FindColor(const TDesC8& path, Color& value);
    bool FindValue(const TDesC8& path, variant& value);

    // Throwing getters: the virtual getter with the whole name (no path walk);
    // a name the source does not answer throws "TMCHECKM: Int value not found: "
    // and the name (likewise "Real", "Vec4", "CString", "CStringA", "variant").
    CStringA GetStringId(const TDesC8& name);
    CString GetString(const TDesC8& name);
    int32_t GetInt(const TDesC8& name);
    float GetReal(const TDesC8& name);
    TVec4<float> GetVec4(const TDesC8& name);
    variant GetValue(const TDesC8& name);

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::DataSource", DataSource)

// The functor a skin or script text names: empty gives null; "DoNothing" the
// do-nothing functor; "OneTime:" and a name a functor that fires the found one
// once (doing nothing when none is found); anything else the data source's
// FindFunctor. A null data source finds nothing.
Functor ResolveFunctor(const TDesC8& name, DataSource* dataSource);

// Resolves the name through the source and calls the functor; false when the
// source is gone or nothing resolves.
bool CallFunctorByName(const weak_ptr<DataSource>& dataSource, const TDesC8& name);

// The same against a provider; false for a null provider.
bool CallProviderFunctor(const shared_ptr<SceneDataProvider>& provider, const TDesC8& name);

// The same against the data source a service provider offers under
// TypeOf<DataSource*>(); false when there is none.
bool CallServiceFunctor(IServiceProvider* services, const TDesC8& name);

}  // namespace mirel::tm
