// The typed data-source getters of expressions: GetInt('Volume'),
// FindString('Channel:Title'), GetIntOr('Missing', 'none'), IsValue('Selected').

#include "BuiltinSupport.h"
#include "Core/Types.h"
#include "DataProvider/BuiltinFunctions.h"
#include "DataProvider/DataSource.h"

#include <utility>

namespace mirel::tm::tm_private {

namespace {

// Value initialisation gives 0 for int32_t and float and the default-constructed object for class
// types. A type whose default isn't its zero needs a specialisation, as Color has.
template <class T>
T ZeroValue() {
    return T();
}
// A colour's zero is 0, not the opaque black of its default.
template <>
Color ZeroValue<Color>() {
    return Color(0);
}

// A DataSource member that takes a name, fills a T and returns whether it was found. Since it is a
// template argument, the member is fixed at compile time and each instance has the plain signature
// of a built-in, with no extra parameter for the getter.
template <class T>
using Lookup = bool (DataSource::*)(const TDesC8&, T&);

// Asks the source with the narrow text of the name argument. Found: the value
// (a stored variant shared as it is) into `result`, true. Not found: the zero
// value of the type (an empty variant for the value getters), false.
template <class T, Lookup<T> lookup>
bool LookUp(const weak_ptr<DataSource>& dataSource, const variant& nameArgument, variant& result) {
    const CStringA name = nameArgument.ToCStringA();
    // A null source isn't an error for the typed getters: it counts as "not found" and gives the
    // zero value, whereas the item and iterator built-ins throw in that case.
    DataSource* source = dataSource.get();
    // The lookup gets an initialised value to write into, so nothing undefined can reach the
    // result.
    T value = ZeroValue<T>();
    // The order inside the condition matters: the null test must come first, because the member
    // call goes through the pointer.
    const bool found = source && (source->*lookup)(name, value);
    // A miss stores a fresh zero instead of `value`, so whatever a failed lookup may have written
    // there doesn't leak into the result. In both cases the variant ends up holding a T, or for T
    // = variant the stored value or an empty one.
    if (found)
        result = std::move(value);
    else
        result = ZeroValue<T>();
    // The flag is what separates a stored zero from a missing one; the Or forms and DIs depend on
    // it, the plain forms ignore it.
    return found;
}

}  // namespace

// Drops the found flag, so a missing name can't be told from a stored zero: GetInt gives the
// integer 0 in both cases. Expressions that need the difference use the Or form or DIs.
template <class T, Lookup<T> lookup>
variant& DGetFromDataSource(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                            int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DGetFromDataSource", number_of_arguments == 1);
    LookUp<T, lookup>(dataSource, arguments[0], result);
    return result;
}

template <class T, Lookup<T> lookup>
variant& DGetFromDataSourceOr(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                              int number_of_arguments) {
    // The fallback is optional; with one argument this behaves exactly like DGetFromDataSource.
    TM_BUILTIN_CHECK("tm::tm_private::DGetFromDataSourceOr", number_of_arguments == 1 || number_of_arguments == 2);
    // The lookup stands first in the condition because it must run in every case: it fills the
    // result. For GetIntOr('Missing', 'none') it stores 0 and returns false, the count is 2, and
    // the result is replaced by the text 'none'. The fallback keeps its own type and isn't
    // converted to T. A name found with the value 0 keeps 0.
    if (!LookUp<T, lookup>(dataSource, arguments[0], result) && number_of_arguments == 2) result = arguments[1];
    return result;
}

// The body matches DGetFromDataSource; the difference lies in the member given as `lookup`, one of
// the Find functions in the instances below, and in the name reported when the argument check
// fails.
template <class T, Lookup<T> lookup>
variant& DFindFromDataSource(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                             int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DFindFromDataSource", number_of_arguments == 1);
    LookUp<T, lookup>(dataSource, arguments[0], result);
    return result;
}

template <class T, Lookup<T> lookup>
variant& DFindFromDataSourceOr(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                               int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DFindFromDataSourceOr", number_of_arguments == 1 || number_of_arguments == 2);
    // Same rule as in DGetFromDataSourceOr: the lookup runs first, and the second argument
    // replaces the zero value only when the path wasn't found and a fallback was given.
    if (!LookUp<T, lookup>(dataSource, arguments[0], result) && number_of_arguments == 2) result = arguments[1];
    return result;
}

// Answers whether the lookup succeeds for this type, not whether the value is true or non-zero: a
// value found as 0 still gives true.
template <class T, Lookup<T> lookup>
variant& DIs(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DIs", number_of_arguments == 1);
    // The value goes into a scratch variant that is thrown away, so that the result receives just
    // the flag.
    variant found;
    result = LookUp<T, lookup>(dataSource, arguments[0], found);
    return result;
}

// The instances the calculator service registers.
template variant& DGetFromDataSource<CStringA, &DataSource::GetStringId>(variant&, weak_ptr<DataSource>,
                                                                        const variant*, int);
// The template bodies are defined in this source file, so another file can link only to instances
// spelled out here. A newly registered pair of type and lookup needs its own line; without it the
// program compiles but fails to link.
template variant& DGetFromDataSource<CString, &DataSource::GetString>(variant&, weak_ptr<DataSource>,
                                                                     const variant*, int);
// Type and member must agree: Lookup<int32_t> demands an int32_t& output, so pairing it with a
// getter of another type doesn't compile.
template variant& DGetFromDataSource<int32_t, &DataSource::GetInt>(variant&, weak_ptr<DataSource>, const variant*,
                                                                  int);
template variant& DGetFromDataSource<float, &DataSource::GetReal>(variant&, weak_ptr<DataSource>, const variant*,
                                                                 int);
template variant& DGetFromDataSource<TVec2<float>, &DataSource::GetVec2>(variant&, weak_ptr<DataSource>,
                                                                        const variant*, int);
template variant& DGetFromDataSource<TVec3<float>, &DataSource::GetVec3>(variant&, weak_ptr<DataSource>,
                                                                        const variant*, int);
template variant& DGetFromDataSource<TVec4<float>, &DataSource::GetVec4>(variant&, weak_ptr<DataSource>,
                                                                        const variant*, int);
template variant& DGetFromDataSource<TBox2D<int32_t>, &DataSource::GetRect>(variant&, weak_ptr<DataSource>,
                                                                           const variant*, int);
template variant& DGetFromDataSource<TMatrix4<float>, &DataSource::GetMatrix>(variant&, weak_ptr<DataSource>,
                                                                             const variant*, int);
// A missing colour takes the specialised zero, so this instance yields Color(0).
template variant& DGetFromDataSource<Color, &DataSource::GetColor>(variant&, weak_ptr<DataSource>, const variant*,
                                                                  int);
// With T = variant the value keeps whatever type it was stored with, and a miss gives an empty
// variant instead of a zero number.
template variant& DGetFromDataSource<variant, &DataSource::GetValue>(variant&, weak_ptr<DataSource>,
                                                                    const variant*, int);

// In the Get family the fallback form exists for narrow text, wide text and integers; reals and
// untyped values have one in the Find family below.
template variant& DGetFromDataSourceOr<CStringA, &DataSource::GetStringId>(variant&, weak_ptr<DataSource>,
                                                                          const variant*, int);
template variant& DGetFromDataSourceOr<CString, &DataSource::GetString>(variant&, weak_ptr<DataSource>,
                                                                       const variant*, int);
template variant& DGetFromDataSourceOr<int32_t, &DataSource::GetInt>(variant&, weak_ptr<DataSource>,
                                                                    const variant*, int);

// The Find family covers the same eleven types as the Get family, so a type added to one usually
// belongs in the other too.
template variant& DFindFromDataSource<CStringA, &DataSource::FindStringId>(variant&, weak_ptr<DataSource>,
                                                                          const variant*, int);
template variant& DFindFromDataSource<CString, &DataSource::FindString>(variant&, weak_ptr<DataSource>,
                                                                       const variant*, int);
template variant& DFindFromDataSource<int32_t, &DataSource::FindInt>(variant&, weak_ptr<DataSource>,
                                                                    const variant*, int);
template variant& DFindFromDataSource<float, &DataSource::FindReal>(variant&, weak_ptr<DataSource>, const variant*,
                                                                   int);
template variant& DFindFromDataSource<TVec2<float>, &DataSource::FindVec2>(variant&, weak_ptr<DataSource>,
                                                                          const variant*, int);
template variant& DFindFromDataSource<TVec3<float>, &DataSource::FindVec3>(variant&, weak_ptr<DataSource>,
                                                                          const variant*, int);
template variant& DFindFromDataSource<TVec4<float>, &DataSource::FindVec4>(variant&, weak_ptr<DataSource>,
                                                                          const variant*, int);
template variant& DFindFromDataSource<TBox2D<int32_t>, &DataSource::FindRect>(variant&, weak_ptr<DataSource>,
                                                                             const variant*, int);
template variant& DFindFromDataSource<TMatrix4<float>, &DataSource::FindMatrix>(variant&, weak_ptr<DataSource>,
                                                                               const variant*, int);
template variant& DFindFromDataSource<Color, &DataSource::FindColor>(variant&, weak_ptr<DataSource>,
                                                                    const variant*, int);
template variant& DFindFromDataSource<variant, &DataSource::FindValue>(variant&, weak_ptr<DataSource>,
                                                                      const variant*, int);

template variant& DFindFromDataSourceOr<CStringA, &DataSource::FindStringId>(variant&, weak_ptr<DataSource>,
                                                                            const variant*, int);
template variant& DFindFromDataSourceOr<CString, &DataSource::FindString>(variant&, weak_ptr<DataSource>,
                                                                         const variant*, int);
template variant& DFindFromDataSourceOr<int32_t, &DataSource::FindInt>(variant&, weak_ptr<DataSource>,
                                                                      const variant*, int);
template variant& DFindFromDataSourceOr<float, &DataSource::FindReal>(variant&, weak_ptr<DataSource>,
                                                                     const variant*, int);
// The untyped form suits fallbacks of mixed type, since the stored value and the second argument
// both pass through unconverted.
template variant& DFindFromDataSourceOr<variant, &DataSource::FindValue>(variant&, weak_ptr<DataSource>,
                                                                        const variant*, int);

// These tests are built on the Find lookups, so their argument is handled as a path, just as in
// the Find getters.
template variant& DIs<CStringA, &DataSource::FindStringId>(variant&, weak_ptr<DataSource>, const variant*, int);
template variant& DIs<CString, &DataSource::FindString>(variant&, weak_ptr<DataSource>, const variant*, int);
template variant& DIs<int32_t, &DataSource::FindInt>(variant&, weak_ptr<DataSource>, const variant*, int);
// Succeeds for a value of whatever type FindValue can find, while the three above go through a
// typed lookup.
template variant& DIs<variant, &DataSource::FindValue>(variant&, weak_ptr<DataSource>, const variant*, int);

}  // namespace mirel::tm::tm_private
