#pragma once
// Wrappers of the back end's film (orb::HaldenVod) and radio-station
// (orb::HaldenAudio) items: each forwards every question to its JSON item and
// answers "favorite" with the one orb::HaldenFavorite that every wrapper of
// the same id shares, so a change made through one shows in all.
//
//     tm::shared_ptr<tm::SceneDataProvider> film = orb::HaldenVod::Create(item, movies);
//     film->FindFunctor("favorite:AddToFavorites")();
//     film->FindInt("favorite:IsFavorite", isFavorite);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/ProxyProviders.h"

#include <cstdint>

namespace mirel::orb {

class HaldenFavorite;
class HaldenFavorites;

class HaldenVod : public tm::ProxyProvider<tm::shared_ptr<tm::SceneDataProvider>> {
public:
    HaldenVod(tm::shared_ptr<tm::SceneDataProvider> item, tm::shared_ptr<HaldenFavorite> favorite);
    ~HaldenVod() override;

    // Null for a null item; the item itself without a list; else a wrapper
    // whose favourite is the list's live one of the item's "id", or a new one
    // registered in the list. A missing "id" throws "TMCHECKM: CStringA value not found: id".
    static tm::shared_ptr<tm::SceneDataProvider> Create(const tm::shared_ptr<tm::SceneDataProvider>& item,
                                                        const tm::shared_ptr<HaldenFavorites>& favorites);

    tm::TDesC8 GetClassName() const override { return "HaldenVod"; }
    const tm::TypeDesc* GetType() const override;
    using ProxyProvider::GetType;

    // "favorite": the favourite; anything else: the item's answer.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;

    const tm::shared_ptr<HaldenFavorite>& GetFavorite() const noexcept { return m_Favorite; }

protected:
    // The favourite shared by the wrappers of the item's id (see Create).
    static tm::shared_ptr<HaldenFavorite> FavoriteFor(const tm::shared_ptr<tm::SceneDataProvider>& item,
                                                      const tm::shared_ptr<HaldenFavorites>& favorites);

private:
    tm::shared_ptr<HaldenFavorite> m_Favorite;
};
TM_TYPE_NAME("class orb::HaldenVod", HaldenVod)

// A radio station: also answers "Number" and "FavoritesFirst"; its class name
// and type record stay those of orb::HaldenVod.
class HaldenAudio : public HaldenVod {
public:
    using HaldenVod::HaldenVod;
    ~HaldenAudio() override;

    static tm::shared_ptr<tm::SceneDataProvider> Create(const tm::shared_ptr<tm::SceneDataProvider>& item,
                                                        const tm::shared_ptr<HaldenFavorites>& favorites);

    // "Number": the item's "number" text as an int, 0 when missing or
    // unparsable; "FavoritesFirst" (orb::FavoritesFirst); else the item's answer.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetInt;

private:
    int32_t GetNumber();
};

}  // namespace mirel::orb
