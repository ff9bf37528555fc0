#pragma once
// Shared by the back-end service's expression functions: the argument-count
// check, the list walk and list results, and the functions without a public
// name, which the registration table enters.

#include "Core/Exception.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <utility>

namespace mirel::tm::data_provider {
class ElementsArray;
}

namespace mirel::orb::calculator_private {

using ProviderPtr = tm::shared_ptr<tm::SceneDataProvider>;

[[noreturn]] void ThrowCount(const char* file, int line, const char* function, const char* condition);

// The list argument: a provider pointer, else the variant-cast exception.
const ProviderPtr& ListArgument(const tm::variant& argument);

// Calls `visit` with every item from where the iterator stands to its end
// (null items skipped); nothing for a null iterator.
template <class F>
void ForEachFrom(const tm::shared_ptr<tm::SceneDataIterator>& items, F&& visit) {
    if (!items) return;
    for (; items->IsValid(); items->Next())
        if (ProviderPtr item = items->GetItem(tm::TDesC8())) visit(item);
}

// Calls `visit` with every item of the list's own items (null items skipped),
// from the first; nothing for a null list or one without items.
template <class F>
void ForEachItem(const ProviderPtr& list, F&& visit) {
    if (list) ForEachFrom(list->GetItemsIterator(tm::TDesC8()), visit);
}

// Stores a list (an element array) as every list result is held.
tm::variant& SetList(tm::variant& result, tm::shared_ptr<tm::data_provider::ElementsArray> list);

// ---- Functions entered by name only; the data-source ones are called only
// while their data source lives, and answer as for an empty one without it ----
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

// Plans, prices and subscriptions.
tm::variant& VGetHaldenAvailableSubscriptions(tm::variant& result, const tm::variant* arguments,
                                              int number_of_arguments);
tm::variant& VMergeAddonProducts(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VIsSubscribedOnProduct(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetMinBestPricesText(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VFindPromoPhaseByPromoId(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetPrettyRentPlanText(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& GetHaldenSubscriptionPlanId(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                                         const tm::variant* arguments, int number_of_arguments);
tm::variant& GetMinPlanPrice(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                             const tm::variant* arguments, int number_of_arguments);
tm::variant& GetMinPlanPriceWithTrial(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                                      const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetMinPlanPriceProducts(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                                      const tm::variant* arguments, int number_of_arguments);
tm::variant& VIsSubscribedOnPlan(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                                 const tm::variant* arguments, int number_of_arguments);
tm::variant& VFilterPromoPlansByPromoId(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                                        const tm::variant* arguments, int number_of_arguments);
tm::variant& GetPrettyPlanText(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                               const tm::variant* arguments, int number_of_arguments);

// Lists.
tm::variant& VGetInnerIteratorByType(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetHaldenContinueWatchIds(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetHaldenSeasonIds(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetAccessAllowedIds(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VFilterIteratorBy(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VSetFirstItemType(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                               const tm::variant* arguments, int number_of_arguments);
tm::variant& VSetProviderType(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                              const tm::variant* arguments, int number_of_arguments);
tm::variant& VGetNextStringId(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                              const tm::variant* arguments, int number_of_arguments);

}  // namespace mirel::orb::calculator_private

// Fails with "TMCHECKM: " and the condition's text, naming the function. The
// count parameter is called number_of_arguments so that the text reads
// "TMCHECKM: number_of_arguments == 2".
#define ORB_CALC_CHECK(function, condition)                                                                \
    do {                                                                                                   \
        if (!(condition)) ::mirel::orb::calculator_private::ThrowCount(__FILE__, __LINE__, function, #condition); \
    } while (0)
