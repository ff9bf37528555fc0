#pragma once
// Browser site tiles: a row of web sites the skin shows as tiles (label,
// address, thumbnail) that open their site when activated. The application
// answers "$BrowserSitesSource" with a new list built from its browser
// service's site list:
//
//     tm::shared_ptr<tm::data_provider::ElementsArray> tiles = zemo::BuildBrowserSitesSource(browser);
//     tm::Functor open = tiles->m_Elements[0]->GetFunctor("OnClick");   // OpenBrowser(address)
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/SceneDataProvider.h"

#include <vector>

namespace mirel::tm::browser {
class IBrowserService;
}  // namespace mirel::tm::browser

namespace mirel::zemo {

class BrowserSiteTileInfo : public tm::SceneDataProvider {
public:
    BrowserSiteTileInfo() = default;
    // Shares the action.
    BrowserSiteTileInfo(const BrowserSiteTileInfo&) = default;
    ~BrowserSiteTileInfo() override;

    tm::TDesC8 GetClassName() const override { return "BrowserSiteTileInfo"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override { return "BrowserSiteTile"; }
    // "Name", "Label", "Url", "Thumbnail" and "OnClick", all attributes.
    void Serialize(tm::ISerializator& serializator) override;

    // "Name", "Url", "Thumbnail"; exact names.
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "Label".
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    // "OnClick" when set.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

    tm::CString m_Label;
    tm::CStringA m_Url;
    tm::CStringA m_Thumbnail;
    tm::Functor m_OnClick;  // may be null
};
TM_TYPE_NAME("class zemo::BrowserSiteTileInfo", BrowserSiteTileInfo)

// One site of a browser's site list: texts in UTF-8.
struct BrowserSite {
    tm::CStringA Label;
    tm::CStringA Url;
    tm::CStringA Thumbnail;  // empty: the tile shows "Empty.png"
};

// A new list with one tile per site, in order; each tile's "OnClick" opens the
// site's address (as it was when the tile was made) through `service`, which
// must outlive the tiles (the application's does). Null service: an empty list.
tm::shared_ptr<tm::data_provider::ElementsArray> BuildBrowserSiteTiles(tm::browser::IBrowserService* service,
                                                                       const std::vector<BrowserSite>& sites);

// The answer to "$BrowserSitesSource": the tiles of the service's site list,
// whose entries are the sites' addresses (each also its label, no thumbnail).
// A new list on every call; empty without a service.
tm::shared_ptr<tm::data_provider::ElementsArray> BuildBrowserSitesSource(tm::browser::IBrowserService* service);

}  // namespace mirel::zemo
