// Browser site tiles: one tile per site with its texts and action, the
// action bound to the address the tile was made with, a new list per lookup,
// the empty list of the log-only browser service, and the tile's written form.

#include "FIO/VFS.h"
#include "ORB_ZEMO/Controls/BrowserSiteTiles.h"
#include "TestSupport/SceneXml.h"
#include "Video/BrowserService.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using zemo::BrowserSite;
using zemo::BrowserSiteTileInfo;

// A browser that lists the sites it is given and records what it opens.
class ListingBrowser final : public tm::browser::IBrowserService {
public:
    Sources& GetSources() override { return sources; }
    void OpenBrowser(const tm::CStringA& url) override { opened.push_back(tm::Str(url)); }
    void OpenWebView(const tm::CStringA&) override {}
    void HideWebView() override {}
    void RunCallback(const tm::shared_ptr<tm::Referenced>&, const tm::Functor&) override {}

    Sources sources;
    std::vector<std::string> opened;
};

BrowserSiteTileInfo& TileAt(const tm::shared_ptr<tm::data_provider::ElementsArray>& list, size_t index) {
    return static_cast<BrowserSiteTileInfo&>(*list->m_Elements.at(index));
}

std::string StringId(tm::DataSource& tile, const char* name) {
    tm::CStringA value;
    return tile.GetStringId(tm::TDesC8(name), value) ? tm::Str(value) : "<none>";
}

TEST(BrowserSiteTilesTest, OneTilePerSiteWithItsTextsAndAction) {
    ListingBrowser browser;
    const std::vector<BrowserSite> sites = {
        {"Café Überall", "https://cafe.example/", "cafe.png"},
        {"News", "https://news.example/", ""},
    };
    const auto list = zemo::BuildBrowserSiteTiles(&browser, sites);
    ASSERT_EQ(list->m_Elements.size(), 2u);
    BrowserSiteTileInfo& cafe = TileAt(list, 0);
    BrowserSiteTileInfo& news = TileAt(list, 1);
    EXPECT_EQ(cafe.GetType(), tm::TDesC8("BrowserSiteTile"));
    EXPECT_EQ(cafe.GetClassName(), tm::TDesC8("BrowserSiteTileInfo"));
    EXPECT_EQ(StringId(cafe, "Url"), "https://cafe.example/");
    EXPECT_EQ(StringId(cafe, "Thumbnail"), "cafe.png");
    EXPECT_EQ(StringId(news, "Thumbnail"), "Empty.png");
    EXPECT_EQ(StringId(cafe, "Name"), "");
    tm::CString label;
    ASSERT_TRUE(cafe.GetString(tm::TDesC8("Label"), label));
    EXPECT_EQ(label, tm::CString::FromUtf8(tm::TDesC8("Café Überall")));
    EXPECT_EQ(label.Length(), 12);  // wide characters, not UTF-8 bytes
    // Exact names only: other cases and members ask the base, which has nothing.
    EXPECT_EQ(StringId(cafe, "url"), "<none>");
    EXPECT_EQ(StringId(cafe, "Label"), "<none>");
    EXPECT_FALSE(cafe.GetString(tm::TDesC8("Url"), label));
    EXPECT_FALSE(cafe.GetFunctor(tm::TDesC8("onclick")));

    // Activating opens the address the tile was made with, even after Url changed.
    news.m_Url = "https://elsewhere.example/";
    cafe.GetFunctor(tm::TDesC8("OnClick"))();
    news.GetFunctor(tm::TDesC8("OnClick"))();
    EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://cafe.example/", "https://news.example/"}));
    // A copy shares the action.
    BrowserSiteTileInfo copy(cafe);
    EXPECT_EQ(copy.m_OnClick, cafe.m_OnClick);
    // A default tile has no action.
    BrowserSiteTileInfo empty;
    EXPECT_FALSE(empty.GetFunctor(tm::TDesC8("OnClick")));
}

TEST(BrowserSiteTilesTest, EveryLookupBuildsANewListFromTheService) {
    ListingBrowser browser;
    browser.sources = {"https://a.example/", "https://b.example/"};
    const auto first = zemo::BuildBrowserSitesSource(&browser);
    browser.sources.pop_back();
    const auto second = zemo::BuildBrowserSitesSource(&browser);
    ASSERT_NE(first.get(), second.get());
    ASSERT_EQ(first->m_Elements.size(), 2u);
    ASSERT_EQ(second->m_Elements.size(), 1u);
    EXPECT_EQ(StringId(TileAt(first, 1), "Url"), "https://b.example/");
    EXPECT_EQ(StringId(TileAt(first, 1), "Thumbnail"), "Empty.png");
    // Tiles of the earlier list stay valid.
    TileAt(first, 1).GetFunctor(tm::TDesC8("OnClick"))();
    EXPECT_EQ(browser.opened, std::vector<std::string>{"https://b.example/"});

    EXPECT_TRUE(zemo::BuildBrowserSitesSource(nullptr)->m_Elements.empty());
    EXPECT_TRUE(zemo::BuildBrowserSiteTiles(nullptr, {{"a", "b", "c"}})->m_Elements.empty());
}

TEST(BrowserSiteTilesTest, TheLogOnlyBrowserListsNothing) {
    tm::browser::BrowserServiceFake fake(nullptr, "TestBrowserSource.xml");
    EXPECT_TRUE(zemo::BuildBrowserSitesSource(&fake)->m_Elements.empty());
}

TEST(BrowserSiteTilesTest, WrittenAsAttributesInOrder) {
    BrowserSiteTileInfo tile;
    tile.m_Name = "tile";
    tile.m_Label = tm::CString::FromUtf8(tm::TDesC8("Ünï"));
    tile.m_Url = "https://x.example/";
    tile.m_Thumbnail = "x.png";
    const std::string xml = tm::WriteXml(tile, "Tile");
    EXPECT_NE(xml.find("<Tile Name=\"tile\" Label=\"Ünï\" Url=\"https://x.example/\" Thumbnail=\"x.png\""),
              std::string::npos)
        << xml;
}

}  // namespace
}  // namespace mirel
