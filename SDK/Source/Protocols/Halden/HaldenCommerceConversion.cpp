// Converters of the commerce answers: the entries the shop screens show, each
// typed for its template.

#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Halden/HaldenResponseConversion.h"

#include <utility>

namespace mirel::orb {

using tm::SceneDataProvider;
using tm::data_provider::ElementsArray;

namespace {

// A null iterator counts as an empty list and null items are skipped, so the callback may use its
// item unchecked. The iterator itself is advanced, so one call uses it up.
template <class F>
void ForEachIn(const tm::shared_ptr<tm::SceneDataIterator>& items, F&& each) {
    if (!items) return;
    for (; items->IsValid(); items->Next())
        if (tm::shared_ptr<SceneDataProvider> item = items->GetItem("")) each(item);
}

// The answer is dereferenced here and must not be null; an answer without a "data" list may yield
// no iterator, which ForEachIn accepts.
template <class F>
void ForEachEntry(const tm::shared_ptr<SceneDataProvider>& answer, F&& each) {
    ForEachIn(answer->GetItemsIterator("data"), std::forward<F>(each));
}

}  // namespace

// Keeps only products with a known marker. "featured" wins wherever it stands: markers
// "featured_compact", "featured" first set the compact type, then overwrite it with
// ProductFeatured and stop.
tm::shared_ptr<SceneDataProvider> ConvertFeaturedProducts(const tm::shared_ptr<SceneDataProvider>& answer) {
    const tm::shared_ptr<ElementsArray> list = ElementsArray::Create();
    ForEachEntry(answer, [&](const tm::shared_ptr<SceneDataProvider>& product) {
        tm::TDesC8 type;
        const tm::shared_ptr<tm::SceneDataIterator> markers = product->GetItemsIterator("markers");
        for (; markers && markers->IsValid(); markers->Next()) {
            const tm::shared_ptr<SceneDataProvider> marker = markers->GetItem("");
            if (!marker) continue;
            const tm::CStringA text = marker->GetStringId("");
            if (text == "featured") {
                type = "ProductFeatured";
                break;
            }
            // No break here, because a later "featured" marker must still be able to replace the
            // compact type.
            if (text == "featured_compact") type = "ProductFeaturedCompact";
        }
        if (!type.IsEmpty()) list->m_Elements.push_back(MakeTypedProxy(product, type));
    });
    return list;
}

// The template type is built from the purchase's own type, so "movie" becomes "Purchase.movie".
// The answer is also handed to MixWithPagination, because the bare list carries nothing but the
// entries.
tm::shared_ptr<SceneDataProvider> ConvertPurchases(const tm::shared_ptr<SceneDataProvider>& answer) {
    const tm::shared_ptr<ElementsArray> list = ElementsArray::Create();
    ForEachEntry(answer, [&](const tm::shared_ptr<SceneDataProvider>& purchase) {
        tm::CStringA type("Purchase.");
        type += purchase->GetType();
        list->m_Elements.push_back(MakeTypedProxy(purchase, type));
    });
    return MixWithPagination(list, answer, false);
}

// The status picks the base type and drops entries with other values; at most one suffix follows.
// Hold is tested before trial, so an active trial with access_granted 0 becomes
// "Subscription.hold", not "Subscription.trial".
tm::shared_ptr<SceneDataProvider> ConvertSubscriptions(const tm::shared_ptr<SceneDataProvider>& answer) {
    const tm::shared_ptr<ElementsArray> list = ElementsArray::Create();
    ForEachEntry(answer, [&](const tm::shared_ptr<SceneDataProvider>& subscription) {
        const tm::CStringA status = subscription->GetStringId("status");
        tm::CStringA type;
        if (status == "waiting_for_payment")
            type = "PendingSubscription";
        else if (status == "active")
            type = "Subscription";
        else
            return;
        // Preset to granted, so that an entry without this field is not shown as on hold.
        int32_t granted = 1;
        subscription->FindInt("access_granted", granted);
        tm::CStringA phase;
        if (granted == 0)
            type += ".hold";
        else if (subscription->FindStringId("phase:type", phase) && phase == "trial")
            type += ".trial";
        list->m_Elements.push_back(MakeTypedProxy(subscription, type));
    });
    return list;
}

// Makes one entry for each promo plan, not for each product: a product with three plans, two of
// them with a "promo" phase, adds two entries, both carrying that product's id and name.
tm::shared_ptr<SceneDataProvider> ConvertPromoPlans(const tm::shared_ptr<SceneDataProvider>& answer) {
    const tm::shared_ptr<ElementsArray> list = ElementsArray::Create();
    ForEachEntry(answer, [&](const tm::shared_ptr<SceneDataProvider>& product) {
        tm::CStringA id;
        tm::CStringA name;
        product->GetStringId("id", id);
        product->GetStringId("name", name);
        ForEachIn(product->FindItemsIterator("plans"), [&](const tm::shared_ptr<SceneDataProvider>& plan) {
            bool promo = false;
            // ForEachIn cannot be stopped early, so the test of promo in the callback spares the
            // lookups once a promo phase is found.
            ForEachIn(plan->FindItemsIterator("phases"), [&](const tm::shared_ptr<SceneDataProvider>& phase) {
                tm::CStringA type;
                if (!promo && phase->FindStringId("type", type) && type == "promo") promo = true;
            });
            if (!promo) return;
            // Stored as values, not parsed from a "(key:value)" text: a name
            // holding ':' or parentheses stays one value.
            const auto names = tm::make_shared<tm::data_provider::AbsoluteDataProvider>();
            names->m_Values[tm::CStringA("product_id")] = tm::variant(id);
            names->m_Values[tm::CStringA("product_name")] = tm::variant(name);
            // The plan alone does not name its product, so the two product fields are mixed in
            // under their own keys beside the plan's.
            list->m_Elements.push_back(MakeTypedProxy(tm::make_shared<tm::MixProvider>(plan, names), "PromoPlan"));
        });
    });
    return list;
}

// Cards pass through as they are, without a typed proxy; entries of a type other than
// "existing_card" are left out.
tm::shared_ptr<SceneDataProvider> ConvertCards(const tm::shared_ptr<SceneDataProvider>& answer) {
    const tm::shared_ptr<ElementsArray> list = ElementsArray::Create();
    ForEachEntry(answer, [&](const tm::shared_ptr<SceneDataProvider>& card) {
        if (card->GetStringId("type") == "existing_card") list->m_Elements.push_back(card);
    });
    return list;
}

}  // namespace mirel::orb
