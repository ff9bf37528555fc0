#pragma once
// The framework's built-in expression functions of numbers, vectors, matrices,
// random values, texts, conversions, translation, logic, providers and
// data-source lookups. Each has the calling convention of its table in
// tm::CalculatorService (value or data-source function), checks its argument
// count first and fills `result`. The calculator service enters them under
// their expression names ("Min" is VMin, "GetInt" an instance of
// DGetFromDataSource), in the order of BuiltinValueFunctions and
// BuiltinDataSourceFunctions. Main thread.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"
#include "DataProvider/CalculatorService.h"

#include <cstdint>
#include <span>

namespace mirel::tm {

class DataSource;

// The wide text of `format` with its placeholders {0}, {1}, ... replaced as
// "Format" does, with `value` as the one further argument.
CString FormatText(const variant& format, const variant& value);
// True when a localizer is active, the key is not empty and the localizer's
// table holds it.
bool IsLocalized(const CString& key);

namespace tm_private {

// ---- The built-in tables, in registration order: the value functions
// ("IsIpAddress" first, "NewLine" last) and the data-source functions
// ("GetStringId" first, "FindAndDeleteItem" last). No name is in both. ----
struct BuiltinValueFunction {
    const char* name;
    ValueFunction function;
};
struct BuiltinDataSourceFunction {
    const char* name;
    DataSourceFunction function;
};
std::span<const BuiltinValueFunction> BuiltinValueFunctions();
std::span<const BuiltinDataSourceFunction> BuiltinDataSourceFunctions();

// ---- Address checks ("IsIpAddress", "IsEmail") ----
variant& VIsIpAddress(variant& result, const variant* arguments, int number_of_arguments);
variant& VIsEmail(variant& result, const variant* arguments, int number_of_arguments);

// ---- Conversions ("ToInt", "ToReal", "ToUint", "String", "StringId",
// "UtfW", "ToColor") ----
variant& ToInt(variant& result, const variant* arguments, int number_of_arguments);
variant& ToReal(variant& result, const variant* arguments, int number_of_arguments);
variant& ToUint(variant& result, const variant* arguments, int number_of_arguments);
variant& VString(variant& result, const variant* arguments, int number_of_arguments);
variant& VStringId(variant& result, const variant* arguments, int number_of_arguments);
variant& VUtfW(variant& result, const variant* arguments, int number_of_arguments);
variant& VToColor(variant& result, const variant* arguments, int number_of_arguments);

// ---- Texts ("Format", "Replace", "ReplaceId", "Find", "Contains",
// "ToLower", "ToUpper", "FirstCharToUpper", "IsDigit", "NewLine", "First",
// "Last", "Length"). "Replace", "ReplaceId", "Find", "First", "Last" and
// "Length" accept any count and read missing arguments as empty values. ----
variant& VStringFormat(variant& result, const variant* arguments, int number_of_arguments);
variant& VReplace(variant& result, const variant* arguments, int number_of_arguments);
variant& VReplaceId(variant& result, const variant* arguments, int number_of_arguments);
variant& VFind(variant& result, const variant* arguments, int number_of_arguments);
variant& VContainsFunc(variant& result, const variant* arguments, int number_of_arguments);
variant& VToLower(variant& result, const variant* arguments, int number_of_arguments);
variant& VToUpper(variant& result, const variant* arguments, int number_of_arguments);
variant& VFirstCharToUpper(variant& result, const variant* arguments, int number_of_arguments);
variant& VIsDigit(variant& result, const variant* arguments, int number_of_arguments);
variant& VNewLine(variant& result, const variant* arguments, int number_of_arguments);
variant& VFirst(variant& result, const variant* arguments, int number_of_arguments);
variant& VLast(variant& result, const variant* arguments, int number_of_arguments);
variant& VLength(variant& result, const variant* arguments, int number_of_arguments);

// ---- Translation ("LocStr", "IsLocalized"): texts through the active
// localizer; any other value is returned as it is. ----
variant& VLocStr(variant& result, const variant* arguments, int number_of_arguments);
variant& VIsLocalized(variant& result, const variant* arguments, int number_of_arguments);

// ---- Logic, comparison and choice ("Not", "And", "Or", "Equal",
// "NotEqual", "Less", "LessEq", "More", "MoreEq", "IfCondition") ----
variant& VNotFunc(variant& result, const variant* arguments, int number_of_arguments);
variant& VAndFunc(variant& result, const variant* arguments, int number_of_arguments);
variant& VOrFunc(variant& result, const variant* arguments, int number_of_arguments);
variant& VEqualFunc(variant& result, const variant* arguments, int number_of_arguments);
variant& VNotEqualFunc(variant& result, const variant* arguments, int number_of_arguments);
variant& VLessFunc(variant& result, const variant* arguments, int number_of_arguments);
variant& VLessEqFunc(variant& result, const variant* arguments, int number_of_arguments);
variant& VMoreFunc(variant& result, const variant* arguments, int number_of_arguments);
variant& VMoreEqFunc(variant& result, const variant* arguments, int number_of_arguments);
variant& VIfCondition(variant& result, const variant* arguments, int number_of_arguments);

// ---- Providers ("MixProvider", "DeleteFuture") ----
variant& VMixProvider(variant& result, const variant* arguments, int number_of_arguments);
variant& VDeleteFuture(variant& result, const variant* arguments, int number_of_arguments);

// ---- Numbers ("Min", "Max", "Mod", "Div", "Sign", "Round", "DegToRad",
// "RadToDeg", "StringIdRoundBy", "Lerp", "Dot") ----
variant& VMin(variant& result, const variant* arguments, int number_of_arguments);
variant& VMax(variant& result, const variant* arguments, int number_of_arguments);
variant& VModulo(variant& result, const variant* arguments, int number_of_arguments);
variant& VDivision(variant& result, const variant* arguments, int number_of_arguments);
variant& VSign(variant& result, const variant* arguments, int number_of_arguments);
variant& VRound(variant& result, const variant* arguments, int number_of_arguments);
variant& VDegToRad(variant& result, const variant* arguments, int number_of_arguments);
variant& VRadToDeg(variant& result, const variant* arguments, int number_of_arguments);
variant& VStringIdRoundBy(variant& result, const variant* arguments, int number_of_arguments);
variant& VLerp(variant& result, const variant* arguments, int number_of_arguments);
variant& VDot(variant& result, const variant* arguments, int number_of_arguments);

// ---- Vectors, rotations and scales ("Vec2", "Vec3", "Vec4", "Quat", "Scale") ----
variant& VVec2(variant& result, const variant* arguments, int number_of_arguments);
variant& VVec3(variant& result, const variant* arguments, int number_of_arguments);
variant& VVec4(variant& result, const variant* arguments, int number_of_arguments);
variant& VQuat(variant& result, const variant* arguments, int number_of_arguments);
variant& VScale(variant& result, const variant* arguments, int number_of_arguments);

// ---- Matrices and boxes. The matrix constructors ("MatTranslate",
// "MatRotateX", "MatRotateY", "MatRotateZ", "MatRotateAxis", "MatScale")
// give an empty result for a count they do not accept; "GetOrigin" is
// MatGetOrigin, "BoxPx" BoxPx. ----
variant& VMatTranslate(variant& result, const variant* arguments, int number_of_arguments);
variant& VMatRotateX(variant& result, const variant* arguments, int number_of_arguments);
variant& VMatRotateY(variant& result, const variant* arguments, int number_of_arguments);
variant& VMatRotateZ(variant& result, const variant* arguments, int number_of_arguments);
variant& VMatRotateAxis(variant& result, const variant* arguments, int number_of_arguments);
variant& VMatScale(variant& result, const variant* arguments, int number_of_arguments);
variant& MatGetOrigin(variant& result, const variant* arguments, int number_of_arguments);
variant& BoxPx(variant& result, const variant* arguments, int number_of_arguments);

// ---- Random values ("Rand", "RandSeed", "RandPassword") ----
variant& VRand(variant& result, const variant* arguments, int number_of_arguments);
variant& VRandSeed(variant& result, const variant* arguments, int number_of_arguments);
variant& VRandPassword(variant& result, const variant* arguments, int number_of_arguments);

// ---- Typed getters. `Lookup` is the data source's getter of the value type
// (the virtual GetInt and its kin) or its path finder (FindInt and its kin).
// Defined for exactly these instances:
//   DGetFromDataSource:    GetStringId, GetString, GetInt, GetReal, GetVec2,
//                          GetVec3, GetVec4, GetRect, GetMatrix, GetColor, GetValue
//   DGetFromDataSourceOr:  GetStringId, GetString, GetInt
//   DFindFromDataSource:   FindStringId, FindString, FindInt, FindReal, FindVec2,
//                          FindVec3, FindVec4, FindRect, FindMatrix, FindColor, FindValue
//   DFindFromDataSourceOr: FindStringId, FindString, FindInt, FindReal, FindValue
//   DIs:                   FindStringId, FindString, FindInt, FindValue
// for example DGetFromDataSource<int32_t, &DataSource::GetInt> ("GetInt"). ----
template <class T, bool (DataSource::*Lookup)(const TDesC8&, T&)>
variant& DGetFromDataSource(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                            int number_of_arguments);
template <class T, bool (DataSource::*Lookup)(const TDesC8&, T&)>
variant& DGetFromDataSourceOr(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                              int number_of_arguments);
template <class T, bool (DataSource::*Lookup)(const TDesC8&, T&)>
variant& DFindFromDataSource(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                             int number_of_arguments);
template <class T, bool (DataSource::*Lookup)(const TDesC8&, T&)>
variant& DFindFromDataSourceOr(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                               int number_of_arguments);
template <class T, bool (DataSource::*Lookup)(const TDesC8&, T&)>
variant& DIs(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments, int number_of_arguments);

// ---- Items, iterators, functors, events, dates and lists ("GetItem",
// "FindItem", "IsItem", "IsFunctor", "IsFunction", "IsEvent",
// "GetItemsIterator", "FindItemsIterator", "FindDate", "FindAndDeleteItem") ----
variant& DGetItem(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                  int number_of_arguments);
variant& DFindItem(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                   int number_of_arguments);
variant& DIsItem(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                 int number_of_arguments);
variant& DIsFunctor(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                    int number_of_arguments);
variant& DIsFunction(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                     int number_of_arguments);
variant& DIsEvent(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                  int number_of_arguments);
variant& DGetItemsIterator(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                           int number_of_arguments);
variant& DFindItemsIterator(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                            int number_of_arguments);
variant& DFindDate(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                   int number_of_arguments);
variant& DFindAndDeleteItem(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                            int number_of_arguments);

}  // namespace tm_private
}  // namespace mirel::tm
