// Plans, prices and subscriptions: the phase and the product to advertise,
// the offer texts, the products still to buy, add-ons merged into the product
// list, and whether the user subscribes to a product or plan.

#include "CalculatorFunctionsSupport.h"
#include "Core/Localizer.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ProxyProviders.h"
#include "Protocols/Halden/CalculatorFunctions.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mirel::orb {

namespace {

using calculator_private::ForEachFrom;
using calculator_private::ForEachItem;
using calculator_private::ListArgument;
using calculator_private::ProviderPtr;
using calculator_private::SetList;
using tm::data_provider::ElementsArray;
using IteratorPtr = tm::shared_ptr<tm::SceneDataIterator>;

// The running choice of the cheapest evergreen phase: only a strictly lower
// price replaces the phase held, so the first of equal prices stays.
struct CheapestPhase {
    int32_t price = INT32_MAX;
    ProviderPtr phase;

    // A phase without "billing" or "price" cannot compete; one whose price
    // lacks "value" throws.
    void Offer(const ProviderPtr& candidate) {
        const ProviderPtr billing = candidate->GetItem("billing");
        const ProviderPtr amount = billing ? billing->GetItem("price") : nullptr;
        if (!amount) return;
        const int32_t value = amount->GetInt("value");
        if (value < price) {
            price = value;
            phase = candidate;
        }
    }
};

bool IsType(const ProviderPtr& phase, const char* type) { return phase->GetStringId("type") == tm::TDesC8(type); }

// Whether the item has a list of that name with at least one entry.
bool HasEntries(const ProviderPtr& item, const char* name) {
    const IteratorPtr entries = item->FindItemsIterator(name);
    return entries && entries->IsValid();
}

bool HasItems(const ProviderPtr& list) {
    const IteratorPtr items = list->GetItemsIterator(tm::TDesC8());
    return items && items->IsValid();
}

int32_t CountItems(const ProviderPtr& list) {
    int32_t count = 0;
    ForEachItem(list, [&](const ProviderPtr&) { ++count; });
    return count;
}

// The context's "plans" list, else its own items; null without either.
IteratorPtr PlansOrOwnItems(tm::DataSource& context) {
    IteratorPtr plans = context.FindItemsIterator("plans");
    if (plans && plans->IsValid()) return plans;
    return context.GetItemsIterator(tm::TDesC8());
}

// The cheapest evergreen phase of the context's plans, or null.
ProviderPtr MinPlanPhase(tm::DataSource* context) {
    CheapestPhase cheapest;
    if (!context) return nullptr;
    ForEachFrom(PlansOrOwnItems(*context), [&](const ProviderPtr& plan) {
        ForEachFrom(plan->FindItemsIterator("phases"), [&](const ProviderPtr& phase) {
            if (IsType(phase, "evergreen")) cheapest.Offer(phase);
        });
    });
    return cheapest.phase;
}

// The first trial phase of a plan the user may start with a trial, else the
// cheapest evergreen phase; the context's own items are the plans.
ProviderPtr TrialOrMinPlanPhase(tm::DataSource* context) {
    const IteratorPtr plans = context ? context->GetItemsIterator(tm::TDesC8()) : nullptr;
    if (!plans) return nullptr;
    CheapestPhase cheapest;
    for (; plans->IsValid(); plans->Next()) {
        const ProviderPtr plan = plans->GetItem(tm::TDesC8());
        if (!plan) continue;
        tm::CStringA eligible;
        plan->FindStringId("eligible_phase:type", eligible);
        const IteratorPtr phases = plan->FindItemsIterator("phases");
        if (!phases) continue;
        for (; phases->IsValid(); phases->Next()) {
            const ProviderPtr phase = phases->GetItem(tm::TDesC8());
            if (!phase) continue;
            const tm::CStringA type = phase->GetStringId("type");
            if (type == tm::TDesC8("trial") && eligible == tm::TDesC8("trial")) return phase;
            if (type == tm::TDesC8("evergreen")) cheapest.Offer(phase);
        }
    }
    return cheapest.phase;
}

// "Trial" when a plan may start with a trial; "NonTrial" for a single plan
// that starts evergreen; "MinPrice" otherwise, also without plans.
const char* SubscriptionPlanId(tm::DataSource* context) {
    int32_t plans = 0;
    int32_t trials = 0;
    int32_t evergreens = 0;
    if (context) {
        ForEachFrom(context->FindItemsIterator("plans"), [&](const ProviderPtr& plan) {
            ++plans;
            // A plan without an eligible phase counts as neither kind.
            const ProviderPtr eligible = plan->GetItem("eligible_phase");
            if (!eligible) return;
            const tm::CStringA type = eligible->GetStringId("type");
            if (type == tm::TDesC8("trial")) ++trials;
            if (type == tm::TDesC8("evergreen")) ++evergreens;
        });
    }
    if (trials > 0) return "Trial";
    if (evergreens == 1 && plans == 1) return "NonTrial";
    return "MinPrice";
}

// The translation with every "{0}" replaced by `value`. The translation is
// never used as a format: a '%' in it stays text, and each "{0}" gets the value.
tm::CString TranslatedWith(const char16_t* key, const tm::CString& value) {
    tm::CString text = tm::Translate(tm::CString(key));
    text.Replace(u"{0}", value);
    return text;
}

int32_t IntAt(const ProviderPtr& item, const char* path) {
    int32_t value = 0;
    item->FindInt(path, value);
    return value;
}

tm::CStringA TextAt(const ProviderPtr& item, const char* path) {
    tm::CStringA text;
    item->FindStringId(path, text);
    return text;
}

// The offer text of a phase: a free trial of its duration, else its price,
// currency and period, as one plan or as the lowest of several.
tm::CString PlanText(const ProviderPtr& phase, bool several) {
    if (TextAt(phase, "type") == tm::TDesC8("trial")) {
        const tm::CString period = FormatPeriod(IntAt(phase, "duration:value"), TextAt(phase, "duration:unit"), false);
        return TranslatedWith(u"First {0} for free", period);
    }
    const tm::CString price = tm::CString::FromUtf8(FormatPrice(IntAt(phase, "billing:price:value")));
    const tm::CString currency = tm::Translate(tm::CString::FromUtf8(TextAt(phase, "billing:price:currency")));
    const tm::CString period =
        FormatPeriod(IntAt(phase, "access_period:value"), TextAt(phase, "access_period:unit"), false);
    // Several plans: no blank between the price and the currency.
    if (several) return TranslatedWith(u"From {0}", price) + currency + tm::TDesCW(u"/") + period;
    tm::CString text;
    text.Format(u"%S %S/%S", price, currency, period);
    return text;
}

// Appends, in order, the products that have an "id" not among `ids` and at
// least one plan.
void AppendProductsExcept(const ProviderPtr& products, const std::vector<tm::CStringA>& ids, ElementsArray& into) {
    ForEachItem(products, [&](const ProviderPtr& product) {
        tm::CStringA id;
        if (!product->FindStringId("id", id)) return;
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
        if (HasEntries(product, "plans")) into.m_Elements.push_back(product);
    });
}

// Whether an entry of the phase's "promos" has that "id" (a missing "id" throws).
bool NamesPromo(const ProviderPtr& phase, const tm::CStringA& promo) {
    bool named = false;
    ForEachFrom(phase->FindItemsIterator("promos"), [&](const ProviderPtr& entry) {
        if (!named && entry->GetStringId("id") == promo) named = true;
    });
    return named;
}

}  // namespace

tm::CString FormatFromPrice(const tm::CString& price, bool several) {
    return several ? TranslatedWith(u"From {0}", price) : price;
}

namespace calculator_private {

tm::variant& GetHaldenSubscriptionPlanId(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                                         const tm::variant*, int) {
    result = tm::CStringA(SubscriptionPlanId(dataSource.get()));
    return result;
}

tm::variant& GetMinPlanPrice(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource, const tm::variant*, int) {
    result = MinPlanPhase(dataSource.get());
    return result;
}

tm::variant& GetMinPlanPriceWithTrial(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                                      const tm::variant*, int) {
    result = TrialOrMinPlanPhase(dataSource.get());
    return result;
}

// The first product offered with a trial, else the product of the cheapest
// phase (the last of equal prices).
tm::variant& VGetMinPlanPriceProducts(tm::variant& result, tm::weak_ptr<tm::DataSource>, const tm::variant* arguments,
                                      int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetMinPlanPriceProducts", number_of_arguments == 1);
    const ProviderPtr& products = ListArgument(arguments[0]);
    const IteratorPtr items = products ? products->GetItemsIterator(tm::TDesC8()) : nullptr;
    ProviderPtr held;
    ProviderPtr heldPhase;
    for (; items && items->IsValid(); items->Next()) {
        const ProviderPtr product = items->GetItem(tm::TDesC8());
        if (!product) continue;
        if (tm::TDesC8(SubscriptionPlanId(product.get())) == tm::TDesC8("Trial")) {
            held = product;
            break;
        }
        const ProviderPtr phase = MinPlanPhase(product.get());
        // A product without a price never displaces one that has a price.
        if (!phase && heldPhase) continue;
        if (!held || !heldPhase || IntAt(heldPhase, "billing:price:value") >= IntAt(phase, "billing:price:value")) {
            held = product;
            heldPhase = phase;
        }
    }
    result = held;
    return result;
}

tm::variant& VGetHaldenAvailableSubscriptions(tm::variant& result, const tm::variant* arguments,
                                              int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetHaldenAvailableSubscriptions", number_of_arguments == 2);
    const ProviderPtr& products = ListArgument(arguments[0]);
    const ProviderPtr& subscriptions = ListArgument(arguments[1]);
    if (!products) {
        result = ProviderPtr();
        return result;
    }
    if (!subscriptions || !HasItems(subscriptions) || !HasItems(products)) {
        result = arguments[0];
        return result;
    }
    std::vector<tm::CStringA> subscribed;
    ForEachItem(subscriptions, [&](const ProviderPtr& subscription) {
        tm::CStringA id;
        if (subscription->FindStringId("plan:product:id", id)) subscribed.push_back(id);
    });
    tm::shared_ptr<ElementsArray> available = ElementsArray::Create();
    AppendProductsExcept(products, subscribed, *available);
    return SetList(result, available);
}

tm::variant& VMergeAddonProducts(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VMergeAddonProducts", number_of_arguments == 2);
    const ProviderPtr& products = ListArgument(arguments[0]);
    const ProviderPtr& addons = ListArgument(arguments[1]);
    if (!products) return SetList(result, ElementsArray::Create());
    if (!addons || !HasItems(addons)) {
        result = arguments[0];
        return result;
    }
    tm::shared_ptr<ElementsArray> merged = ElementsArray::Create();
    std::vector<tm::CStringA> addonIds;
    ForEachItem(addons, [&](const ProviderPtr& addon) {
        tm::CStringA id;
        if (!addon->FindStringId("id", id)) return;
        addonIds.push_back(id);
        if (HasEntries(addon, "plans"))
            merged->m_Elements.push_back(ProviderPtr(new tm::ProxyProviderWithType<ProviderPtr>(addon, "Product")));
    });
    AppendProductsExcept(products, addonIds, *merged);
    return SetList(result, merged);
}

tm::variant& VIsSubscribedOnProduct(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VIsSubscribedOnProduct", number_of_arguments == 2);
    const ProviderPtr& subscriptions = ListArgument(arguments[0]);
    const tm::CStringA product = arguments[1].ToCStringA();
    bool subscribed = false;
    if (!product.IsEmpty()) {
        ForEachItem(subscriptions, [&](const ProviderPtr& subscription) {
            tm::CStringA id;
            if (subscription->FindStringId("plan:product:id", id) && id == product) subscribed = true;
        });
    }
    result = subscribed;
    return result;
}

// The "id" of the first subscription to the plan; a null list gives the empty text.
tm::variant& VIsSubscribedOnPlan(tm::variant& result, tm::weak_ptr<tm::DataSource>, const tm::variant* arguments,
                                 int number_of_arguments) {
    ORB_CALC_CHECK("orb::VIsSubscribedOnPlan", number_of_arguments == 2);
    const ProviderPtr& subscriptions = ListArgument(arguments[0]);
    const tm::CStringA& plan = tm::variant_cast<tm::CStringA>(arguments[1]);
    const IteratorPtr items = subscriptions ? subscriptions->GetItemsIterator(tm::TDesC8()) : nullptr;
    tm::CStringA id;
    for (; items && items->IsValid(); items->Next()) {
        const ProviderPtr subscription = items->GetItem(tm::TDesC8());
        if (subscription && TextAt(subscription, "plan:id") == plan) {
            subscription->FindStringId("id", id);
            break;
        }
    }
    result = id;
    return result;
}

// A plan is listed once for every promo phase that names the promotion.
tm::variant& VFilterPromoPlansByPromoId(tm::variant& result, tm::weak_ptr<tm::DataSource>,
                                        const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VFilterPromoPlansByPromoId", number_of_arguments == 2);
    const ProviderPtr& plans = ListArgument(arguments[0]);
    const tm::CStringA& promo = tm::variant_cast<tm::CStringA>(arguments[1]);
    tm::shared_ptr<ElementsArray> chosen = ElementsArray::Create();
    ForEachItem(plans, [&](const ProviderPtr& plan) {
        ForEachFrom(plan->FindItemsIterator("phases"), [&](const ProviderPtr& phase) {
            if (TextAt(phase, "type") != tm::TDesC8("promo")) return;
            ForEachFrom(phase->FindItemsIterator("promos"), [&](const ProviderPtr& entry) {
                if (TextAt(entry, "id") == promo) chosen->m_Elements.push_back(plan);
            });
        });
    });
    return SetList(result, chosen);
}

// Walks the given iterator from where it stands and leaves it on the phase found.
tm::variant& VFindPromoPhaseByPromoId(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VFindPromoPhaseByPromoId", number_of_arguments == 2);
    const IteratorPtr& phases = tm::variant_cast<IteratorPtr>(arguments[0]);
    const tm::CStringA& promo = tm::variant_cast<tm::CStringA>(arguments[1]);
    ProviderPtr found;
    for (; phases && phases->IsValid(); phases->Next()) {
        const ProviderPtr phase = phases->GetItem(tm::TDesC8());
        if (phase && NamesPromo(phase, promo)) {
            found = phase;
            break;
        }
    }
    result = found;
    return result;
}

// The lowest price, inside "From {0}" when the entries stand for several
// offers; an empty or null list gives the empty text.
tm::variant& VGetMinBestPricesText(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetMinBestPricesText", number_of_arguments == 1);
    ProviderPtr candidate;
    int32_t lowest = INT32_MAX;
    int32_t entries = 0;
    ForEachItem(ListArgument(arguments[0]), [&](const ProviderPtr& entry) {
        if (++entries == 1) candidate = entry;
        int32_t value = 0;
        if (entry->FindInt("billing_price:money:value", value) && value < lowest) {
            lowest = value;
            candidate = entry;
        }
    });
    if (!candidate) {
        result = tm::CString();
        return result;
    }
    tm::CString price;
    candidate->FindString("billing_price:money:formatted", price);
    result = FormatFromPrice(price, entries > 1 || candidate->GetInt("count") > 1);
    return result;
}

tm::variant& GetPrettyPlanText(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource, const tm::variant*,
                               int) {
    tm::DataSource* product = dataSource.get();
    const IteratorPtr plans = product ? product->FindItemsIterator("plans") : nullptr;
    const ProviderPtr phase = TrialOrMinPlanPhase(plans.get());
    result = phase ? PlanText(phase, CountItems(plans) > 1) : tm::CString();
    return result;
}

tm::variant& VGetPrettyRentPlanText(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetPrettyRentPlanText", number_of_arguments == 1);
    const ProviderPtr& plans = ListArgument(arguments[0]);
    const ProviderPtr phase = MinPlanPhase(plans.get());
    if (!phase) {
        result = tm::CString();
        return result;
    }
    tm::CString price;
    phase->FindString("billing:price:formatted", price);
    result = FormatFromPrice(price, CountItems(plans) > 1);
    return result;
}

}  // namespace calculator_private

}  // namespace mirel::orb
