#include "Protocols/Halden/HaldenService.h"

#include "Protocols/Halden/HaldenFavorites.h"

namespace mirel::orb {

// The search history, the favourites lists, the profile list and the client
// configurations are made here by the back-end content.
void HaldenService::CreateContentObjects() {
    const tm::weak_ptr<HaldenService> self(this);
    m_FavoriteMovies = tm::make_shared<HaldenFavorites>(self, "movies");
    m_FavoriteRadioStations = tm::make_shared<HaldenFavorites>(self, "radio_stations");
}

}  // namespace mirel::orb
