/*
 * Lets the user pick a time zone from a list that the platform's time zone service delivers
 * asynchronously. The scene asks the menu for "$TimeZones", which starts a request and returns a
 * list that fills when the answer comes; a chosen entry's id returns through the
 * "OnTimeZoneSelected" functor to SelectZone. The service is looked up again at each step, and the
 * menu also copes with an application that has none.
 */
#include "ORB_ZEMO/Settings/TimeZoneMenu.h"

#include "Core/Function.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "DataProvider/MixRequestProviderImpl.h"
#include "Engine/App/GuiApplication.h"

namespace mirel::tm {
// Generates the template's members in this translation unit from the definitions in the Impl
// header. An explicit instantiation has to stand in a namespace enclosing the template, hence the
// separate block.
template class MixRequestProvider<data_provider::ElementsArray>;
}  // namespace mirel::tm

namespace mirel::zemo {

namespace {

tm::TimeZoneService* FindTimeZoneService() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    return tm::FindService<tm::TimeZoneService>(services);
}

}  // namespace

// ---- One zone ----

TimeZoneDP::TimeZoneDP(const tm::TimeZoneInfo& zone)
    : m_Id(zone.id), m_Text(zone.displayName), m_Gmt(zone.offsetText) {}

TimeZoneDP::~TimeZoneDP() = default;

const tm::TypeDesc* TimeZoneDP::GetType() const { return tm::TypeOf<TimeZoneDP>(); }

// Ids are served here and display texts by GetString. An unknown name returns false and leaves
// `value` untouched.
bool TimeZoneDP::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (!(name == tm::TDesC8("Id"))) return false;
    value = m_Id;
    return true;
}

bool TimeZoneDP::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (name == tm::TDesC8("Text")) {
        value = m_Text;
        return true;
    }
    if (name == tm::TDesC8("GMT")) {
        value = m_Gmt;
        return true;
    }
    return false;
}

// ---- The list ----

TimeZonesList::TimeZonesList() : MixRequestProvider(tm::TDesC8(), "Loading") {}

TimeZonesList::~TimeZonesList() = default;

tm::shared_ptr<TimeZonesList> TimeZonesList::Create(tm::TimeZoneService& service) {
    // Owned before the request starts: a service that answers at once finds a counted list.
    tm::shared_ptr<TimeZonesList> list(new TimeZonesList());
    // The service gets only a weak callback, so a list the scene drops before the answer is not
    // kept alive by the request.
    list->m_Request = service.GetTimeZones(tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::TimeZones>>(
        list.get(), &TimeZonesList::OnZones));
    return list;
}

const tm::TypeDesc* TimeZonesList::GetType() const { return tm::TypeOf<TimeZonesList>(); }

void TimeZonesList::OnZones(tm::shared_ptr<tm::TimeZones> zones) {
    // Holds a reference for the whole call, since releasing the request or a listener reacting to
    // the change could otherwise drop the last one while the list is still in use.
    const auto self = tm::share<TimeZonesList>(this);
    m_Request = nullptr;
    m_Elements.clear();
    // A null answer still clears the list and fires the change, so listeners see an empty result.
    if (zones)
        for (const tm::TimeZoneInfo& zone : zones->zones)
            m_Elements.push_back(tm::shared_ptr<tm::SceneDataProvider>(new TimeZoneDP(zone)));
    m_Changed.Fire(self);
}

// ---- The menu ----

TimeZoneMenu::TimeZoneMenu(const tm::TDesC8& source) : tm::Menu(source) {}

TimeZoneMenu::~TimeZoneMenu() = default;

tm::shared_ptr<tm::Menu> TimeZoneMenu::Create(const tm::TDesC8& source) {
    return tm::shared_ptr<tm::Menu>(new TimeZoneMenu(source));
}

void TimeZoneMenu::OnDeactivate() {
    m_Selection = nullptr;
    tm::Menu::OnDeactivate();
}

bool TimeZoneMenu::Reload(const tm::SceneLoadContext& context) {
    if (!tm::Menu::Reload(context)) return false;
    // Runs only once the base class has loaded the scene the script applies to. Without a service
    // there is nothing to choose, so the menu goes straight to "OnSuccessful".
    ApplyScript(FindTimeZoneService() ? tm::TDesC8("SelectTimeZone") : tm::TDesC8("OnSuccessful"));
    return true;
}

tm::shared_ptr<tm::SceneDataProvider> TimeZoneMenu::GetItem(const tm::TDesC8& name) {
    if (name == tm::TDesC8("$SystemTimeZone"))
        return tm::shared_ptr<tm::SceneDataProvider>(new TimeZoneDP(tm::SystemTimeZone(tm::UtcTime())));
    // Each lookup starts a new request with its own list. With no service the name falls through
    // to the base menu.
    if (name == tm::TDesC8("$TimeZones"))
        if (tm::TimeZoneService* service = FindTimeZoneService()) return TimeZonesList::Create(*service);
    return tm::Menu::GetItem(name);
}

tm::Functor TimeZoneMenu::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    // The zone id travels inside the functor's name: "OnTimeZoneSelected:Europe/Paris" gives the
    // tail "Europe/Paris", which is bound as SelectZone's argument.
    if (parts.head == tm::TDesC8("OnTimeZoneSelected"))
        return tm::MakeWeakMemberFunctor(this, &TimeZoneMenu::SelectZone, tm::CStringA(parts.tail));
    return tm::Menu::GetFunctor(name);
}

void TimeZoneMenu::SelectZone(const tm::CStringA& zoneId) {
    tm::TimeZoneService* service = FindTimeZoneService();
    if (!service) {
        TMLOG(tm::LogError, "TimeZoneMenu: no time zone service for ", zoneId);
        return;
    }
    m_Selection = service->SelectZone(zoneId, tm::MakeWeakMemberFunctor(this, &TimeZoneMenu::OnZoneSelected));
    // "TimeZoneSelecting" is applied only when the service returned a request to wait for;
    // OnZoneSelected later applies "OnSuccessful".
    if (m_Selection) ApplyConfig("TimeZoneSelecting");
}

void TimeZoneMenu::OnZoneSelected() { ApplyConfig("OnSuccessful"); }

}  // namespace mirel::zemo
