/*
 * Resolves colon-separated paths such as "a:b:c" across a tree of data sources. The Get methods
 * answer for one name on one source and by default find nothing; the Find methods combine them
 * with FindItem to step into children. Items, iterators and events try the child chain before the
 * whole name, while functors, functions and plain values try the whole name first. The free
 * functions at the end turn a name into a functor and run it.
 */
#include "DataProvider/DataSource.h"

#include "Core/Exception.h"
#include "Core/TextView.h"
#include "Core/Variant.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"

namespace mirel::tm {

namespace {

constexpr const char* kSource = "Tamarind\\Include\\DataProvider\\DataSource";

// A view of two or more bytes wrapped in '(' and ')' loses that one pair.
TDesC8 Unwrap(const TDesC8& view) noexcept {
    const int32_t n = view.Length();
    // The length test also keeps an empty view from being indexed. "(a:b)" becomes "a:b", and
    // "((a))" becomes "(a)".
    if (n >= 2 && view[0] == '(' && view[n - 1] == ')') return view.Mid(1, n - 2);
    return view;
}

// Cuts at the first ':' outside a leading bracket group; false when there is none.
bool SplitPath(const TDesC8& path, TDesC8& head, TDesC8& tail) noexcept {
    const SplitResult r = Split(path, ':');
    // A head as long as the path means no separator was found, since a separator would take at
    // least one byte. "a:b:c" splits into "a" and "b:c"; a path without ':' leaves head and tail
    // untouched.
    if (r.head.Length() >= path.Length()) return false;
    head = r.head;
    tail = r.tail;
    return true;
}

// Whole name first, then the child named by the head asked for the tail
// (again whole first); no further fallback.
template <class V>
bool FindDirectFirst(DataSource& source, const TDesC8& path, V& value,
                     bool (DataSource::*get)(const TDesC8&, V&), bool (DataSource::*find)(const TDesC8&, V&)) {
    // For FindInt("a:b") this asks GetInt("a:b"), then FindItem("a"), then FindInt("b") on that
    // child.
    if ((source.*get)(Unwrap(path), value)) return true;
    TDesC8 head, tail;
    if (!SplitPath(path, head, tail)) return false;
    // The head may itself be a bracketed path, which is why it goes through FindItem rather than
    // GetItem. The shared_ptr keeps a provider made just for this lookup alive until the nested
    // call returns.
    const shared_ptr<SceneDataProvider> child = source.FindItem(Unwrap(head));
    if (!child) return false;
    return (static_cast<DataSource&>(*child).*find)(Unwrap(tail), value);
}

// The same order for results that have an empty state of their own, which stands for "not found".
// The child is held only until this returns, so a functor that refers to it weakly, as those of
// ElementsArray do, works only while something else owns the child.
template <class R>
R FindDirectFirst(DataSource& source, const TDesC8& path, R (DataSource::*get)(const TDesC8&),
                  R (DataSource::*find)(const TDesC8&)) {
    R result = (source.*get)(Unwrap(path));
    if (result) return result;
    TDesC8 head, tail;
    if (!SplitPath(path, head, tail)) return result;
    const shared_ptr<SceneDataProvider> child = source.FindItem(Unwrap(head));
    if (!child) return result;
    return (static_cast<DataSource&>(*child).*find)(Unwrap(tail));
}

// The chain first; when it gives nothing, the head-less step (this source with
// the whole path).
template <class R, class Direct>
R FindChainFirst(DataSource& source, const TDesC8& path, R (DataSource::*find)(const TDesC8&), Direct direct) {
    TDesC8 head, tail;
    if (SplitPath(path, head, tail)) {
        // Head and tail are both shorter than the path, so the recursion ends.
        if (const shared_ptr<SceneDataProvider> child = source.FindItem(Unwrap(head))) {
            R result = (static_cast<DataSource&>(*child).*find)(Unwrap(tail));
            // An empty result falls through to the direct step instead of ending the search. That
            // lets a name containing ':' work as one item: "Sort:Key" on an ElementsArray finds no
            // child "Sort", then reaches GetItem whole.
            if (result) return result;
        }
    }
    return direct(Unwrap(path));
}

// Callers pass the line as a literal to go with kSource, so the reported position does not follow
// edits here.
[[noreturn]] void ThrowNotFound(int line, const char* function, const char* what, const TDesC8& name) {
    tm_private::ThrowCheck(kSource, line, function, tm_private::JoinParts("TMCHECKM: ", what, name));
}

}  // namespace

DataSource::~DataSource() = default;

// Defaults for a source that supplies nothing, so a subclass overrides just the kinds it has. The
// Find methods call these through member pointers, which still dispatch to the override.
TDesC8 DataSource::GetType() { return TDesC8(); }
shared_ptr<SceneDataProvider> DataSource::GetItem(const TDesC8&) { return nullptr; }
Functor DataSource::GetFunctor(const TDesC8&) { return nullptr; }
ProviderFunction DataSource::GetFunction(const TDesC8&) { return nullptr; }
shared_ptr<Future> DataSource::GetEvent(const TDesC8&) { return nullptr; }
shared_ptr<SceneDataIterator> DataSource::GetItemsIterator(const TDesC8&) { return nullptr; }
shared_ptr<SceneDataWindow> DataSource::CreateDataWindow(const TDesC8&) { return nullptr; }
shared_ptr<Referenced> DataSource::GetObject(const TDesC8&, IServiceProvider*, const TypeDesc*) { return nullptr; }
// For the bool getters, false means the name is unknown, and these defaults leave the output as it
// was.
bool DataSource::GetStringId(const TDesC8&, CStringA&) { return false; }
bool DataSource::GetString(const TDesC8&, CString&) { return false; }
bool DataSource::GetInt(const TDesC8&, int32_t&) { return false; }
bool DataSource::GetReal(const TDesC8&, float&) { return false; }
bool DataSource::GetVec2(const TDesC8&, TVec2<float>&) { return false; }
bool DataSource::GetVec3(const TDesC8&, TVec3<float>&) { return false; }
bool DataSource::GetVec4(const TDesC8&, TVec4<float>&) { return false; }
bool DataSource::GetRect(const TDesC8&, TBox2D<int32_t>&) { return false; }
bool DataSource::GetMatrix(const TDesC8&, TMatrix4<float>&) { return false; }
bool DataSource::GetColor(const TDesC8&, Color&) { return false; }
bool DataSource::GetValue(const TDesC8&, variant&) { return false; }

// Also resolves the heads for the other Find methods. "a:b:c" becomes GetItem("a") here, then
// FindItem("b:c") on the result.
shared_ptr<SceneDataProvider> DataSource::FindItem(const TDesC8& path) {
    return FindChainFirst(*this, path, &DataSource::FindItem, [this](const TDesC8& name) { return GetItem(name); });
}

shared_ptr<SceneDataIterator> DataSource::FindItemsIterator(const TDesC8& path) {
    return FindChainFirst(*this, path, &DataSource::FindItemsIterator, [this](const TDesC8& name) {
        // A provider of that name walks itself; otherwise this source's own iterator.
        if (const shared_ptr<SceneDataProvider> item = GetItem(name)) {
            // The empty name asks the item for its own elements. The item is released on return,
            // so the iterator must hold whatever it walks, as ElementsArrayIterator does.
            if (shared_ptr<SceneDataIterator> iterator = static_cast<DataSource&>(*item).GetItemsIterator(TDesC8()))
                return iterator;
        }
        // Reached both when there is no such item and when the item offers no iterator.
        return GetItemsIterator(name);
    });
}

shared_ptr<Future> DataSource::FindEvent(const TDesC8& path) {
    return FindChainFirst(*this, path, &DataSource::FindEvent, [this](const TDesC8& name) { return GetEvent(name); });
}

// Whole name first matters for names with an argument: "Sort:Key" must reach GetFunctor uncut, not
// be read as functor "Key" of a child "Sort".
Functor DataSource::FindFunctor(const TDesC8& path) {
    return FindDirectFirst(*this, path, &DataSource::GetFunctor, &DataSource::FindFunctor);
}

ProviderFunction DataSource::FindFunction(const TDesC8& path) {
    return FindDirectFirst(*this, path, &DataSource::GetFunction, &DataSource::FindFunction);
}

// The getter is overloaded; the member-pointer type expected by FindDirectFirst picks the bool
// form with the output parameter.
bool DataSource::FindStringId(const TDesC8& path, CStringA& value) {
    return FindDirectFirst(*this, path, value, &DataSource::GetStringId, &DataSource::FindStringId);
}
bool DataSource::FindString(const TDesC8& path, CString& value) {
    return FindDirectFirst(*this, path, value, &DataSource::GetString, &DataSource::FindString);
}
bool DataSource::FindInt(const TDesC8& path, int32_t& value) {
    return FindDirectFirst(*this, path, value, &DataSource::GetInt, &DataSource::FindInt);
}
bool DataSource::FindReal(const TDesC8& path, float& value) {
    return FindDirectFirst(*this, path, value, &DataSource::GetReal, &DataSource::FindReal);
}
bool DataSource::FindVec2(const TDesC8& path, TVec2<float>& value) {
    return FindDirectFirst(*this, path, value, &DataSource::GetVec2, &DataSource::FindVec2);
}
bool DataSource::FindVec3(const TDesC8& path, TVec3<float>& value) {
    return FindDirectFirst(*this, path, value, &DataSource::GetVec3, &DataSource::FindVec3);
}
bool DataSource::FindVec4(const TDesC8& path, TVec4<float>& value) {
    return FindDirectFirst(*this, path, value, &DataSource::GetVec4, &DataSource::FindVec4);
}
bool DataSource::FindRect(const TDesC8& path, TBox2D<int32_t>& value) {
    return FindDirectFirst(*this, path, value, &DataSource::GetRect, &DataSource::FindRect);
}
bool DataSource::FindMatrix(const TDesC8& path, TMatrix4<float>& value) {
    return FindDirectFirst(*this, path, value, &DataSource::GetMatrix, &DataSource::FindMatrix);
}
bool DataSource::FindColor(const TDesC8& path, Color& value) {
    return FindDirectFirst(*this, path, value, &DataSource::GetColor, &DataSource::FindColor);
}
// Calculator resolves bare names here. Its names hold only letters, digits and '_', so those
// lookups never split.
bool DataSource::FindValue(const TDesC8& path, variant& value) {
    return FindDirectFirst(*this, path, value, &DataSource::GetValue, &DataSource::FindValue);
}

// The forms without an output parameter treat a missing value as an error and throw. They ask this
// source alone: a path is passed to the getter as one name and not followed into children.
int32_t DataSource::GetInt(const TDesC8& name) {
    int32_t value = 0;
    if (!GetInt(name, value)) ThrowNotFound(422, "tm::DataSource::GetInt", "Int value not found: ", name);
    return value;
}

float DataSource::GetReal(const TDesC8& name) {
    float value = 0.0f;
    if (!GetReal(name, value)) ThrowNotFound(429, "tm::DataSource::GetReal", "Real value not found: ", name);
    return value;
}

TVec4<float> DataSource::GetVec4(const TDesC8& name) {
    TVec4<float> value{};
    if (!GetVec4(name, value)) ThrowNotFound(450, "tm::DataSource::GetVec4", "Vec4 value not found: ", name);
    return value;
}

CString DataSource::GetString(const TDesC8& name) {
    CString value;
    if (!GetString(name, value)) ThrowNotFound(479, "tm::DataSource::GetString", "CString value not found: ", name);
    return value;
}

CStringA DataSource::GetStringId(const TDesC8& name) {
    CStringA value;
    if (!GetStringId(name, value))
        ThrowNotFound(486, "tm::DataSource::GetStringId", "CStringA value not found: ", name);
    return value;
}

variant DataSource::GetValue(const TDesC8& name) {
    variant value;
    if (!GetValue(name, value)) ThrowNotFound(493, "tm::DataSource::GetValue", "variant value not found: ", name);
    return value;
}

Functor ResolveFunctor(const TDesC8& name, DataSource* dataSource) {
    static constexpr TDesC8 kDoNothing("DoNothing", 9);
    static constexpr TDesC8 kOneTime("OneTime:", 8);
    if (name.IsEmpty()) return nullptr;
    // Tested before the source is consulted, so this name resolves even with a null dataSource and
    // hides a functor of the same name in the source.
    if (name == kDoNothing) return DoNothingFunctor();
    if (name.StartsWith(kOneTime)) {
        // The prefix includes its colon, so "OneTime:Save" looks up "Save", and the rest may be a
        // path.
        const TDesC8 rest = name.Mid(kOneTime.Length());
        return MakeOneTimeFunctor(dataSource ? dataSource->FindFunctor(rest) : Functor());
    }
    return dataSource ? dataSource->FindFunctor(name) : Functor();
}

bool CallFunctorByName(const weak_ptr<DataSource>& dataSource, const TDesC8& name) {
    DataSource* source = dataSource.get();
    if (!source) return false;
    // The local copy keeps the functor itself alive while it runs, even if the call changes what
    // the source holds.
    const Functor functor = ResolveFunctor(name, source);
    if (!functor) return false;
    functor();
    return true;
}

bool CallProviderFunctor(const shared_ptr<SceneDataProvider>& provider, const TDesC8& name) {
    // A null provider fails for every name, including "DoNothing", which ResolveFunctor alone
    // would accept.
    if (!provider) return false;
    const Functor functor = ResolveFunctor(name, provider.get());
    if (!functor) return false;
    functor();
    return true;
}

bool CallServiceFunctor(IServiceProvider* services, const TDesC8& name) {
    if (!services) return false;
    auto* source = FindService<DataSource>(services);
    // When no DataSource service is found, the weak pointer is empty and the call reports false.
    return CallFunctorByName(weak_ptr<DataSource>(source), name);
}

}  // namespace mirel::tm
