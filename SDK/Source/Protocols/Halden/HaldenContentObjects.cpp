/*
 * Builds the objects the service hands out by name: the search history, one favourites list per
 * resource, the profiles and the client configurations. The lists and the configurations get only
 * a weak pointer back, so they don't keep alive the service that holds them.
 */
#include "Protocols/Halden/HaldenClientConfigs.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenSearchHistory.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/Profiles.h"

namespace mirel::orb {

void HaldenService::CreateContentObjects() {
    const tm::weak_ptr<HaldenService> self(this);
    m_SearchHistory = tm::make_shared<HaldenSearchHistory>();

    // Stale until their first subscription.
    m_FavoriteChannels = tm::make_shared<HaldenFavorites>(self, "channels");
    m_FavoriteMovies = tm::make_shared<HaldenFavorites>(self, "movies");
    m_FavoriteRadioStations = tm::make_shared<HaldenFavorites>(self, "radio_stations");

    const tm::shared_ptr<Profiles> profiles = tm::make_shared<Profiles>();
    tm::IServiceProvider* application = m_ApplicationProvider.get();
    profiles->SetApplicationSource(tm::weak_ptr<tm::DataSource>(tm::FindService<tm::DataSource>(application)));
    m_Profiles = profiles;

    const tm::shared_ptr<HaldenClientConfigs> configs =
        tm::make_shared<HaldenClientConfigs>(self, m_Settings->ClientConfig);
    m_ClientConfigs = configs;
    // Runs after m_ClientConfigs is set, so a lookup of "$ClientConfigs" during the load already
    // finds the object.
    configs->LoadConfigured();
}

}  // namespace mirel::orb
