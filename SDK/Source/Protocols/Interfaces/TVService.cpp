/*
 * Holds what a TV service needs from the application, so that concrete services find it in the
 * base class.
 */
#include "Protocols/Interfaces/TVService.h"

#include "Core/CyclicTimer.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Interfaces/ContentFilter.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"
#include "Protocols/Interfaces/LanguagesService.h"

namespace mirel::orb {

ITVService::~ITVService() = default;

// Each field is overwritten, so a second call replaces the whole set; a field left at its default
// in the argument clears the earlier value.
void ITVService::SetDependencies(const TVServiceDependencies& dependencies) {
    m_ApplicationProvider = dependencies.applicationProvider;
    m_NetworkManager = dependencies.networkManager;
    m_TimerManager = dependencies.timerManager;
    m_ContentFilter = dependencies.contentFilter;
    m_LanguageSettings = dependencies.languageSettings;
    m_IconSize = dependencies.iconSize;
    m_DefaultVideoProtocol = dependencies.defaultVideoProtocol;
    m_DefaultDrm = dependencies.defaultDrm;
}

// Set apart from the other dependencies, so SetDependencies leaves the provider untouched. Passing
// null removes it.
void ITVService::SetEpgProvider(tm::shared_ptr<IEpgV2AsyncProvider> provider) { m_EpgProvider = std::move(provider); }

IStreamService::~IStreamService() = default;
IWebService::~IWebService() = default;

}  // namespace mirel::orb
