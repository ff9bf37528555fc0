/*
 * Turns web site addresses into tiles that a skin can query by name for text, thumbnail and click
 * action. BuildBrowserSitesSource collects the service's addresses and passes them to
 * BuildBrowserSiteTiles, which makes the tiles. Each tile answers the names it knows and leaves
 * the rest to its base class. The click actions keep the plain service pointer, so the service has
 * to outlive them.
 */
#include "ORB_ZEMO/Controls/BrowserSiteTiles.h"

#include "Video/BrowserService.h"

namespace mirel::zemo {

BrowserSiteTileInfo::~BrowserSiteTileInfo() = default;

const tm::TypeDesc* BrowserSiteTileInfo::GetType() const { return tm::TypeOf<BrowserSiteTileInfo>(); }

void BrowserSiteTileInfo::Serialize(tm::ISerializator& serializator) {
    // The name is an inherited field that the builders below leave unset.
    serializator.Process(tm::MakeMember("Name", m_Name, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Label", m_Label, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Url", m_Url, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Thumbnail", m_Thumbnail, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("OnClick", m_OnClick, tm::MemberFlags::Attribute));
}

// Answers the 8-bit texts only. "Label" is a CString and comes from GetString, so asking for it
// here goes to the base class. A known name returns true even when its text is empty.
bool BrowserSiteTileInfo::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name == tm::TDesC8("Name")) {
        value = m_Name;
    } else if (name == tm::TDesC8("Url")) {
        value = m_Url;
    } else if (name == tm::TDesC8("Thumbnail")) {
        value = m_Thumbnail;
    } else {
        return tm::SceneDataProvider::GetStringId(name, value);
    }
    return true;
}

bool BrowserSiteTileInfo::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (name != tm::TDesC8("Label")) return tm::SceneDataProvider::GetString(name, value);
    value = m_Label;
    return true;
}

tm::Functor BrowserSiteTileInfo::GetFunctor(const tm::TDesC8& name) {
    // An unset action is not returned as an answer; the base class gets the request instead.
    if (name == tm::TDesC8("OnClick") && m_OnClick) return m_OnClick;
    return tm::SceneDataProvider::GetFunctor(name);
}

tm::shared_ptr<tm::data_provider::ElementsArray> BuildBrowserSiteTiles(tm::browser::IBrowserService* service,
                                                                       const std::vector<BrowserSite>& sites) {
    tm::shared_ptr<tm::data_provider::ElementsArray> list = tm::data_provider::ElementsArray::Create();
    // Without a service the caller still gets a list, so it need not test for null.
    if (!service) return list;
    for (const BrowserSite& site : sites) {
        tm::shared_ptr<BrowserSiteTileInfo> tile(new BrowserSiteTileInfo());
        tile->m_Url = site.Url;
        // Only the label is converted from UTF-8; the address and thumbnail stay 8-bit.
        tile->m_Label = tm::CString::FromUtf8(site.Label);
        tile->m_Thumbnail = site.Thumbnail.IsEmpty() ? tm::CStringA("Empty.png") : site.Thumbnail;
        // The functor keeps its own copy of the address: a later change of Url does not move it.
        tile->m_OnClick =
            tm::MakeMemberFunctor(service, &tm::browser::IBrowserService::OpenBrowser, tm::CStringA(site.Url));
        list->m_Elements.push_back(tile);
    }
    return list;
}

tm::shared_ptr<tm::data_provider::ElementsArray> BuildBrowserSitesSource(tm::browser::IBrowserService* service) {
    std::vector<BrowserSite> sites;
    // The address fills both Label and Url, in the field order of BrowserSite. The empty thumbnail
    // then becomes "Empty.png" in the tile.
    if (service)
        for (const tm::CStringA& address : service->GetSources()) sites.push_back(BrowserSite{address, address, {}});
    return BuildBrowserSiteTiles(service, sites);
}

}  // namespace mirel::zemo
