/*
 * Answers lookups by asking up to two sources, which PickSources chooses for the name, and
 * returning the first answer that tests true. The named getters pass the matching DataSource
 * method to FirstAnswer, which runs the search. GetType stands apart: it picks with a
 * default-constructed name and asks just one source. The templates are defined here, so the
 * explicit instantiations at the end provide their code to other sources.
 */
#include "DataProvider/ForwardingDataSource.h"

#include "Core/Variant.h"
#include "DataProvider/Future.h"

namespace mirel::tm {

// The member pointer carries the result and parameter types, while type_identity_t keeps the
// trailing arguments out of deduction, so that they simply convert to those types. If the first
// source gives null and the second gives an item, the item is returned. If neither has an answer,
// the result is R(), which is false for bool and null for a shared pointer.
template <class Base>
template <class R, class... A>
R ForwardingDataSource<Base>::FirstAnswer(R (DataSource::*lookup)(const TDesC8&, A...), TDesC8 name,
                                          std::type_identity_t<A>... args) {
    const Sources sources = PickSources(name);
    // The order sets the precedence: the second source is asked only when the first is null or has
    // no answer.
    for (DataSource* source : {sources.first, sources.second}) {
        if (!source) continue;
        // The arguments are not moved, because the second source may need them again.
        R answer = (source->*lookup)(name, args...);
        if (answer) return answer;
    }
    return R();
}

template <class Base>
TDesC8 ForwardingDataSource<Base>::GetType() {
    TDesC8 name;
    const Sources sources = PickSources(name);
    // A non-null first source decides alone: even an empty type name from it is returned without
    // asking the second.
    if (sources.first) return sources.first->GetType();
    if (sources.second) return sources.second->GetType();
    return TDesC8();
}

template <class Base>
shared_ptr<SceneDataProvider> ForwardingDataSource<Base>::GetItem(const TDesC8& name) {
    return FirstAnswer(&DataSource::GetItem, name);
}

template <class Base>
Functor ForwardingDataSource<Base>::GetFunctor(const TDesC8& name) {
    return FirstAnswer(&DataSource::GetFunctor, name);
}

template <class Base>
ProviderFunction ForwardingDataSource<Base>::GetFunction(const TDesC8& name) {
    return FirstAnswer(&DataSource::GetFunction, name);
}

template <class Base>
shared_ptr<Future> ForwardingDataSource<Base>::GetEvent(const TDesC8& name) {
    return FirstAnswer(&DataSource::GetEvent, name);
}

template <class Base>
shared_ptr<SceneDataIterator> ForwardingDataSource<Base>::GetItemsIterator(const TDesC8& name) {
    return FirstAnswer(&DataSource::GetItemsIterator, name);
}

template <class Base>
shared_ptr<SceneDataWindow> ForwardingDataSource<Base>::CreateDataWindow(const TDesC8& name) {
    return FirstAnswer(&DataSource::CreateDataWindow, name);
}

template <class Base>
shared_ptr<Referenced> ForwardingDataSource<Base>::GetObject(const TDesC8& name, IServiceProvider* services,
                                                             const TypeDesc* type) {
    return FirstAnswer(&DataSource::GetObject, name, services, type);
}

// With A given as a reference type, the source writes straight into the caller's variable. Nothing
// here resets that variable, so use it only when the result is true. The other getters with a
// value parameter work the same way.
template <class Base>
bool ForwardingDataSource<Base>::GetStringId(const TDesC8& name, CStringA& value) {
    return FirstAnswer<bool, CStringA&>(&DataSource::GetStringId, name, value);
}

template <class Base>
bool ForwardingDataSource<Base>::GetString(const TDesC8& name, CString& value) {
    return FirstAnswer<bool, CString&>(&DataSource::GetString, name, value);
}

template <class Base>
bool ForwardingDataSource<Base>::GetInt(const TDesC8& name, int32_t& value) {
    return FirstAnswer<bool, int32_t&>(&DataSource::GetInt, name, value);
}

template <class Base>
bool ForwardingDataSource<Base>::GetReal(const TDesC8& name, float& value) {
    return FirstAnswer<bool, float&>(&DataSource::GetReal, name, value);
}

template <class Base>
bool ForwardingDataSource<Base>::GetVec2(const TDesC8& name, TVec2<float>& value) {
    return FirstAnswer<bool, TVec2<float>&>(&DataSource::GetVec2, name, value);
}

template <class Base>
bool ForwardingDataSource<Base>::GetVec3(const TDesC8& name, TVec3<float>& value) {
    return FirstAnswer<bool, TVec3<float>&>(&DataSource::GetVec3, name, value);
}

template <class Base>
bool ForwardingDataSource<Base>::GetVec4(const TDesC8& name, TVec4<float>& value) {
    return FirstAnswer<bool, TVec4<float>&>(&DataSource::GetVec4, name, value);
}

template <class Base>
bool ForwardingDataSource<Base>::GetRect(const TDesC8& name, TBox2D<int32_t>& value) {
    return FirstAnswer<bool, TBox2D<int32_t>&>(&DataSource::GetRect, name, value);
}

template <class Base>
bool ForwardingDataSource<Base>::GetMatrix(const TDesC8& name, TMatrix4<float>& value) {
    return FirstAnswer<bool, TMatrix4<float>&>(&DataSource::GetMatrix, name, value);
}

template <class Base>
bool ForwardingDataSource<Base>::GetColor(const TDesC8& name, Color& value) {
    return FirstAnswer<bool, Color&>(&DataSource::GetColor, name, value);
}

template <class Base>
bool ForwardingDataSource<Base>::GetValue(const TDesC8& name, variant& value) {
    return FirstAnswer<bool, variant&>(&DataSource::GetValue, name, value);
}

// Another base needs its own line here, or its users will not find these member definitions when
// linking.
template class ForwardingDataSource<DataSource>;
template class ForwardingDataSource<SceneDataProvider>;

}  // namespace mirel::tm
