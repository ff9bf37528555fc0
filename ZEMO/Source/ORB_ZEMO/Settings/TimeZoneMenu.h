#pragma once
// zemo::TimeZoneMenu: the menu from which the user picks the device's time
// zone from the list that the platform's tm::TimeZoneService gives. At every
// load it runs "SelectTimeZone" when the service exists and "OnSuccessful"
// when it does not; it offers the list as "$TimeZones" and the functor
// "OnTimeZoneSelected:<zone id>", which runs "TimeZoneSelecting" and, once
// the service reports the switch, "OnSuccessful".
//
//     // CreateMenu, head "TimeZoneMenu": the tail is the scene's source name
//     if (head == "TimeZoneMenu") return zemo::TimeZoneMenu::Create(tail);
//
// zemo::TimeZonesList is that list ("TimeZone" items with "Id", "Text" and
// "GMT"); zemo::TimeZoneDP one zone. "$SystemTimeZone" is the zone the system
// uses now, with or without a service. Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/Menus/Menu.h"
#include "Periphery/TimeZoneService.h"

namespace mirel::tm {
extern template class MixRequestProvider<data_provider::ElementsArray>;
}  // namespace mirel::tm

namespace mirel::zemo {

class TimeZoneDP final : public tm::SceneDataProvider {
public:
    explicit TimeZoneDP(const tm::TimeZoneInfo& zone);
    ~TimeZoneDP() override;

    tm::TDesC8 GetClassName() const override { return "TimeZoneDP"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override { return "TimeZone"; }
    // "Id".
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "Text" (the display name) and "GMT" (the offset text).
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

private:
    tm::CStringA m_Id;
    tm::CString m_Text;
    tm::CString m_Gmt;
};
TM_TYPE_NAME("class zemo::TimeZoneDP", TimeZoneDP)

// The zones as an element array. The request starts when the list is made;
// its changed event fires once, when the zones arrive. Its type stays
// "Loading" and it never fires "Failed".
class TimeZonesList final : public tm::MixRequestProvider<tm::data_provider::ElementsArray> {
public:
    // A new list whose request to the service has started.
    static tm::shared_ptr<TimeZonesList> Create(tm::TimeZoneService& service);
    ~TimeZonesList() override;

    tm::TDesC8 GetClassName() const override { return "TimeZonesList"; }
    const tm::TypeDesc* GetType() const override;
    using MixRequestProvider::GetType;

    // The request runs from creation on: nothing to start or to cancel.
    void StartRequest() override {}
    void CancelRequest() override {}

private:
    TimeZonesList();
    // Main thread, called once by the service with the zones.
    void OnZones(tm::shared_ptr<tm::TimeZones> zones);

    tm::shared_ptr<tm::Referenced> m_Request;
};
TM_TYPE_NAME("class zemo::TimeZonesList", TimeZonesList)

class TimeZoneMenu : public tm::Menu {
public:
    explicit TimeZoneMenu(const tm::TDesC8& source);
    ~TimeZoneMenu() override;

    // A menu over the scene `source`, with no parent data.
    static tm::shared_ptr<tm::Menu> Create(const tm::TDesC8& source);

    tm::TDesC8 GetTypeName() const override { return "TimeZoneMenu"; }
    // Drops the running selection, then the menu's own deactivation.
    void OnDeactivate() override;
    // The menu's reload; when that loaded, "SelectTimeZone" with a service,
    // "OnSuccessful" without one.
    bool Reload(const tm::SceneLoadContext& context) override;

    // "$TimeZones" (the whole name) with a service: a new list, already requested.
    // "$SystemTimeZone": a new "TimeZone" item of the system's zone now.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "OnTimeZoneSelected:<zone id>", holding the menu weakly.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    using tm::Menu::GetFunctor;

    // Asks the service to switch to the zone; "TimeZoneSelecting" runs when it started.
    void SelectZone(const tm::CStringA& zoneId);
    bool IsSelecting() const noexcept { return bool(m_Selection); }

private:
    // Main thread, from the service once the switch succeeded.
    void OnZoneSelected();

    tm::shared_ptr<tm::Referenced> m_Selection;
};
TM_TYPE_NAME("class zemo::TimeZoneMenu", TimeZoneMenu)

}  // namespace mirel::zemo
