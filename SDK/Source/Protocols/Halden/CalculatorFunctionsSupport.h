#pragma once
// Shared by the back-end service's expression functions: the argument-count
// check, the list walk and list results, and the functions without a public
// name, which the registration table enters.

#include <cstdint>
#include <utility>

#include "Core/Exception.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"
#include "DataProvider/SceneDataProvider.h"

namespace mirel::tm::data_provider {
class ElementsArray;
}

namespace mirel::orb::calculator_private {

using ProviderPtr = tm::shared_ptr<tm::SceneDataProvider>;

[[noreturn]] void ThrowCount(const char* file, int line, const char* function, const char* condition);

// The list argument: a provider pointer, else the variant-cast exception.
const ProviderPtr& ListArgument(const tm::variant& argument);

// Calls `visit` with every item of the list's own items (null items skipped),
// from the first; nothing for a null list or one without items.
template <class F>
void ForEachItem(const ProviderPtr& list, F&& visit) {
    if (!list) return;
    const tm::shared_ptr<tm::SceneDataIterator> items = list->GetItemsIterator(tm::TDesC8());
    if (!items) return;
    for (; items->IsValid(); items->Next())
        if (ProviderPtr item = items->GetItem(tm::TDesC8())) visit(item);
}

// Stores a list (an element array) as every list result is held.
tm::variant& SetList(tm::variant& result, tm::shared_ptr<tm::data_provider::ElementsArray> list);

// ---- Functions entered by name only ----
tm::variant& VDoScale(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VImageUrl(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VFindImageUrl(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetHaldenProgress(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& GetMatchesResults(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetPluralForm(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& PrettyPaymentPeriod(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetTimeLeftPeriod(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetPriceStringId(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetLocalizedNumber(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetCardName(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VFormatAllowedDRM(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VFormatAllowedPLatforms(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetPlatformName(tm::variant& result, const tm::variant* arguments, int number_of_arguments);

}  // namespace mirel::orb::calculator_private

// Fails with "TMCHECKM: " and the condition's text, naming the function. The
// count parameter is called number_of_arguments so that the text reads
// "TMCHECKM: number_of_arguments == 2".
#define ORB_CALC_CHECK(function, condition)                                                                \
    do {                                                                                                   \
        if (!(condition)) ::mirel::orb::calculator_private::ThrowCount(__FILE__, __LINE__, function, #condition); \
    } while (0)
