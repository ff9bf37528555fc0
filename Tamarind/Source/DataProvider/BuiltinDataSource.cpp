// The data-source built-ins of expressions beyond typed values: child items,
// iterators, functors, functions, events, dates and filtered list copies.

#include "BuiltinSupport.h"
#include "Core/Time.h"
#include "Core/UtcTime.h"
#include "DataProvider/BuiltinFunctions.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"

namespace mirel::tm::tm_private {

namespace {

// The source in scope; the calculator calls these functions only while it lives.
DataSource& Source(const weak_ptr<DataSource>& dataSource, const char* function) {
    // The weak pointer is read as a raw pointer and takes no ownership, so the returned reference
    // must not be kept beyond the built-in's own call.
    DataSource* source = dataSource.get();
    // Callers use the reference without a test of their own, so a null source has to end here in
    // the throw; the next line would otherwise dereference it. The function name passed in labels
    // the error with the calling built-in.
    if (!source) ThrowBuiltin(__LINE__, function, "data_source");
    return *source;
}

}  // namespace

variant& DGetItem(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                  int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DGetItem", number_of_arguments == 1);
    // The narrow text is a named local, so it stays alive for the whole lookup below.
    const CStringA name = arguments[0].ToCStringA();
    result = Source(dataSource, "tm::tm_private::DGetItem").GetItem(name);
    return result;
}

// Works as DGetItem does, but hands its argument to FindItem as a path instead of to GetItem as a
// name.
variant& DFindItem(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                   int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DFindItem", number_of_arguments == 1);
    const CStringA path = arguments[0].ToCStringA();
    result = Source(dataSource, "tm::tm_private::DFindItem").FindItem(path);
    return result;
}

variant& DIsItem(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                 int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DIsItem", number_of_arguments == 1);
    const CStringA path = arguments[0].ToCStringA();
    // Runs the same lookup as DFindItem and keeps just whether a pointer came back. The explicit
    // bool makes the variant hold true or false instead of the item.
    result = bool(Source(dataSource, "tm::tm_private::DIsItem").FindItem(path));
    return result;
}

variant& DIsFunctor(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                    int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DIsFunctor", number_of_arguments == 1);
    const CStringA path = arguments[0].ToCStringA();
    result = bool(Source(dataSource, "tm::tm_private::DIsFunctor").FindFunctor(path));
    return result;
}

variant& DIsFunction(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                     int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DIsFunction", number_of_arguments == 1);
    const CStringA path = arguments[0].ToCStringA();
    // As in DIsItem, the function found is dropped at the end of the statement and a null one
    // reads as false.
    result = bool(Source(dataSource, "tm::tm_private::DIsFunction").FindFunction(path));
    return result;
}

// The subscription the lookup made ends at once.
variant& DIsEvent(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                  int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DIsEvent", number_of_arguments == 1);
    const CStringA path = arguments[0].ToCStringA();
    result = bool(Source(dataSource, "tm::tm_private::DIsEvent").FindEvent(path));
    return result;
}

variant& DGetItemsIterator(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                           int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DGetItemsIterator", number_of_arguments == 1);
    const CStringA name = arguments[0].ToCStringA();
    // The iterator itself becomes the value of the expression, not the items it runs over.
    result = Source(dataSource, "tm::tm_private::DGetItemsIterator").GetItemsIterator(name);
    return result;
}

variant& DFindItemsIterator(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                            int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DFindItemsIterator", number_of_arguments == 1);
    const CStringA path = arguments[0].ToCStringA();
    result = Source(dataSource, "tm::tm_private::DFindItemsIterator").FindItemsIterator(path);
    return result;
}

// A date stored as "YYYY-MM-DD" text, formatted by a date format name ("DIGIT", ...).
variant& DFindDate(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                   int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DFindDate", number_of_arguments == 2);
    const CStringA path = arguments[0].ToCStringA();
    CStringA text;
    // A path that isn't found is an error here, while a found but empty text below is a normal
    // case with an empty result.
    if (!Source(dataSource, "tm::tm_private::DFindDate").FindStringId(path, text))
        ThrowBuiltin(__LINE__, "tm::tm_private::DFindDate", "data_source->FindValue( string, date )");
    // Leaving early keeps empty text away from the date parser, and the result is still text, so
    // an expression can print it like a formatted date.
    if (text.IsEmpty()) {
        result = CString();
        return result;
    }
    const UtcTime time(StringToUnixTime(text, "%Y-%m-%d"));
    const CStringA format = arguments[1].ToCStringA();
    result = UtcTime::FormatDateByName(time, format);
    return result;
}

// A new list of the iterator's items from where it stands, without those whose
// type is the given name. Empty positions are skipped.
variant& DFindAndDeleteItem(variant& result, weak_ptr<DataSource> dataSource, const variant* arguments,
                            int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::DFindAndDeleteItem", number_of_arguments == 2);
    const CStringA path = arguments[0].ToCStringA();
    const shared_ptr<SceneDataIterator> iterator =
        Source(dataSource, "tm::tm_private::DFindAndDeleteItem").FindItemsIterator(path);
    // With no iterator the result is a null provider pointer of the same static type as the list
    // returned at the end, so both paths store one type.
    if (!iterator) {
        result = shared_ptr<SceneDataProvider>();
        return result;
    }
    const CStringA type = arguments[1].ToCStringA();
    const shared_ptr<data_provider::ElementsArray> list = data_provider::ElementsArray::Create();
    // There is no rewind before the loop, and the loop runs the iterator to its end.
    for (; iterator->IsValid(); iterator->Next()) {
        shared_ptr<SceneDataProvider> item = iterator->GetItem(TDesC8());
        // The type test below dereferences the item, so null ones must be skipped first.
        if (!item) continue;
        // For items of types "a", "b", "a" and the argument "a", the new list holds just the "b"
        // item. The list shares ownership of the items and doesn't copy them; the type is compared
        // before the pointer is moved away.
        if (static_cast<DataSource&>(*item).GetType() != type.Des()) list->m_Elements.push_back(std::move(item));
    }
    // Converted to the provider base pointer so that the variant holds that type and not
    // ElementsArray.
    result = shared_ptr<SceneDataProvider>(list);
    return result;
}

}  // namespace mirel::tm::tm_private
