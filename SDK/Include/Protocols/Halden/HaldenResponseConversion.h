#pragma once
// Converters of the back end's list answers into the providers that skins
// bind: loaded channels, film and radio wrappers, day groups, "More" tiles and
// paged mixes (a tm::MixProvider of the list and "meta:pagination").
//
//     tm::shared_ptr<tm::SceneDataProvider> page = orb::ConvertChannels(answer, service);
//     page->GetItemsIterator("");  // the loaded channels named by "data"
//     page->FindInt("total", total);
//
// Strict getters throw tm::Exception on a missing required member ("id",
// "count", "total", "object"); HaldenService::OnJsonRequestCompleteConvert
// turns that into the request's failure. Main thread only.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"

#include <cstdint>

namespace mirel::tm {
class SceneDataProvider;
namespace data_provider {
class ElementsArray;
}
}  // namespace mirel::tm

namespace mirel::orb {

class HaldenFavorites;
class HaldenService;

using ResourceConverter = tm::Function<tm::shared_ptr<tm::SceneDataProvider>, tm::shared_ptr<tm::SceneDataProvider>>;

// A proxy of `target` whose GetType answers `type`.
tm::shared_ptr<tm::SceneDataProvider> MakeTypedProxy(tm::shared_ptr<tm::SceneDataProvider> target,
                                                     const tm::TDesC8& type);
// The list mixed with the answer's "meta:pagination"; the bare list when the
// answer has none, unless `always` (then mixed with nothing).
tm::shared_ptr<tm::SceneDataProvider> MixWithPagination(const tm::shared_ptr<tm::data_provider::ElementsArray>& list,
                                                        const tm::shared_ptr<tm::SceneDataProvider>& answer,
                                                        bool always);

// The loaded channel of the object's "id" (throws when "id" is missing); null when none.
tm::shared_ptr<tm::SceneDataProvider> FindLoadedChannel(const tm::shared_ptr<tm::SceneDataProvider>& object,
                                                        const tm::weak_ptr<HaldenService>& service);
tm::shared_ptr<tm::SceneDataProvider> ConvertChannels(const tm::shared_ptr<tm::SceneDataProvider>& answer,
                                                      const tm::weak_ptr<HaldenService>& service);
tm::shared_ptr<tm::SceneDataProvider> ConvertVods(const tm::shared_ptr<tm::SceneDataProvider>& answer,
                                                  const tm::shared_ptr<HaldenFavorites>& favorites);
tm::shared_ptr<tm::SceneDataProvider> ConvertRadioStations(const tm::shared_ptr<tm::SceneDataProvider>& answer,
                                                           const tm::shared_ptr<HaldenFavorites>& favorites);
tm::shared_ptr<tm::SceneDataProvider> ConvertWatchHistory(const tm::shared_ptr<tm::SceneDataProvider>& answer);
// `all` false keeps only entries without platforms; the first kept entry is typed "<type>.first".
tm::shared_ptr<tm::SceneDataProvider> ConvertQuestions(const tm::shared_ptr<tm::SceneDataProvider>& answer, bool all);
// The first three entries starting today (UTC) or later, then a "More" entry.
tm::shared_ptr<tm::SceneDataProvider> ConvertNearestMatches(const tm::shared_ptr<tm::SceneDataProvider>& answer);
tm::shared_ptr<tm::SceneDataProvider> ConvertPreview(const tm::shared_ptr<tm::SceneDataProvider>& answer,
                                                     const ResourceConverter& convert);
tm::shared_ptr<tm::SceneDataProvider> ConvertFullCollection(const tm::shared_ptr<tm::SceneDataProvider>& answer,
                                                            const ResourceConverter& convert);

// ---- Commerce ----
// Products typed "ProductFeatured" or "ProductFeaturedCompact" by their "markers"; others left out.
tm::shared_ptr<tm::SceneDataProvider> ConvertFeaturedProducts(const tm::shared_ptr<tm::SceneDataProvider>& answer);
// Each entry typed "Purchase.<type>"; paged when present.
tm::shared_ptr<tm::SceneDataProvider> ConvertPurchases(const tm::shared_ptr<tm::SceneDataProvider>& answer);
// "PendingSubscription" / "Subscription", then ".hold" (no access) or ".trial".
tm::shared_ptr<tm::SceneDataProvider> ConvertSubscriptions(const tm::shared_ptr<tm::SceneDataProvider>& answer);
// One "PromoPlan" per plan with a promo phase: the plan mixed with "product_id" and "product_name".
tm::shared_ptr<tm::SceneDataProvider> ConvertPromoPlans(const tm::shared_ptr<tm::SceneDataProvider>& answer);
// The entries of "type" "existing_card".
tm::shared_ptr<tm::SceneDataProvider> ConvertCards(const tm::shared_ptr<tm::SceneDataProvider>& answer);

// ---- Main menu ----
// What AddMainMenuItem works on: the list being filled, the skin's
// "$css:MainMenu" templates and whether the profile is a child's.
struct MainMenuContext {
    tm::weak_ptr<HaldenService> service;
    tm::shared_ptr<tm::data_provider::ElementsArray> list;
    tm::shared_ptr<tm::SceneDataProvider> templates;
    bool child = true;
};
// Appends a copy of the template "Id.<kind>" with the item's "Text",
// "PageType", non-empty "Id" (uid) and "PageId" (id) and its "icon_android"
// icon; nothing for an adult-only item of a child profile or a missing template.
void AddMainMenuItem(MainMenuContext& context, const tm::shared_ptr<tm::SceneDataProvider>& item,
                     const tm::TDesC8& kind, const tm::TDesC8& uid, const tm::TDesC8& id);
// The menu entries (server items, then the skin's fixed ones) mixed with the answer.
tm::shared_ptr<tm::SceneDataProvider> ConvertMainMenu(const tm::shared_ptr<tm::SceneDataProvider>& answer,
                                                      const tm::weak_ptr<HaldenService>& service);

}  // namespace mirel::orb
