/*
 * Wraps scene items so that a favourite record travels with them: the proxy answers "favorite"
 * itself and hands other item lookups to its base. Create is the way in: it looks up or registers
 * the favourite for the item's id, then builds the wrapper around both. The audio variant builds
 * on the same lookup and adds two computed integers, the second combining the item's number with
 * its favourite state.
 */
#include "Protocols/Halden/HaldenVod.h"

#include "Protocols/Halden/HaldenFavorites.h"

#include <utility>

namespace mirel::orb {

HaldenVod::HaldenVod(tm::shared_ptr<tm::SceneDataProvider> item, tm::shared_ptr<HaldenFavorite> favorite)
    : ProxyProvider(std::move(item)), m_Favorite(std::move(favorite)) {}

HaldenVod::~HaldenVod() = default;

const tm::TypeDesc* HaldenVod::GetType() const { return tm::TypeOf<HaldenVod>(); }

tm::shared_ptr<HaldenFavorite> HaldenVod::FavoriteFor(const tm::shared_ptr<tm::SceneDataProvider>& item,
                                                     const tm::shared_ptr<HaldenFavorites>& favorites) {
    // The id is the key that ties wrapper and favourite together, so two wrappers of items with
    // the same id share the favourite found in the list.
    const tm::CStringA id = static_cast<tm::DataSource&>(*item).GetStringId("id");
    if (tm::shared_ptr<HaldenFavorite> found = favorites->FindFavorite(id)) return found;
    // A new favourite is registered before it is returned; without that, the next wrapper for this
    // id would not find it and would make a second one.
    tm::shared_ptr<HaldenFavorite> favorite = tm::make_shared<HaldenFavorite>(favorites, id, 0);
    favorites->Register(favorite);
    return favorite;
}

tm::shared_ptr<tm::SceneDataProvider> HaldenVod::Create(const tm::shared_ptr<tm::SceneDataProvider>& item,
                                                        const tm::shared_ptr<HaldenFavorites>& favorites) {
    // Without a favourites list the item goes back unwrapped, and a null item stays null, so
    // FavoriteFor can dereference both.
    if (!item || !favorites) return item;
    return tm::make_shared<HaldenVod>(item, FavoriteFor(item, favorites));
}

tm::shared_ptr<tm::SceneDataProvider> HaldenVod::GetItem(const tm::TDesC8& name) {
    if (name == "favorite") return m_Favorite;
    return ProxyProvider::GetItem(name);
}

HaldenAudio::~HaldenAudio() = default;

tm::shared_ptr<tm::SceneDataProvider> HaldenAudio::Create(const tm::shared_ptr<tm::SceneDataProvider>& item,
                                                          const tm::shared_ptr<HaldenFavorites>& favorites) {
    if (!item || !favorites) return item;
    return tm::make_shared<HaldenAudio>(item, FavoriteFor(item, favorites));
}

int32_t HaldenAudio::GetNumber() {
    tm::CStringA number;
    // A missing target or a missing "number" counts as 0, so callers need no separate failure
    // path.
    if (!m_Target || !m_Target->GetStringId("number", number)) return 0;
    return tm::ParseInt(number);
}

bool HaldenAudio::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name == "Number") {
        value = GetNumber();
        return true;
    }
    if (name == "FavoritesFirst") {
        int32_t favorite = 0;
        // The favourite is asked for its flag on each read instead of a copy being kept here; no
        // favourite, or one without the flag, counts as not favourite.
        const tm::shared_ptr<HaldenFavorite>& held = GetFavorite();
        const bool isFavorite = held && held->GetInt("IsFavorite", favorite) && favorite != 0;
        value = FavoritesFirst(GetNumber(), isFavorite);
        return true;
    }
    return HaldenVod::GetInt(name, value);
}

}  // namespace mirel::orb
