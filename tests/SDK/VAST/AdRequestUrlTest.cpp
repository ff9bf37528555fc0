// The ad request address: the fixed variables, their order against the
// creator's extra parameters, and the values the template does not name.

#include "VAST/AdRequestUrl.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace mirel::tm {
namespace {

// The result is copied with its own length, not up to a terminating zero, so a wrong length in the
// formed address shows up as a failed comparison.
std::string Form(const char* urlTemplate, const AdRequestInfo& info, const char* placement,
                 const std::map<CStringA, CStringA>& parameters = {}) {
    const CStringA url = FormAdRequestUrl(urlTemplate, info, placement, parameters);
    return std::string(url.Ptr(), size_t(url.Length()));
}

TEST(AdRequestUrlTest, Variables) {
    AdRequestInfo info;
    info.deviceId = "0a1b";
    info.screenWidth = 1920;
    info.screenHeight = -1;
    info.userName = "anna k";
    info.appVersion = "2.3.1";
    info.adSpace = "live";
    struct Case {
        const char* urlTemplate;
        std::map<CStringA, CStringA> parameters;
        const char* expected;
    };
    // A fixed variable wins over a parameter of the same name: version stays 1.0 although the
    // parameters say 2. A parameter the template does not name, such as zone, is left out. Empty
    // values differ by variable: an empty features removes its whole expression, while an empty
    // storefront still gives "storefront=".
    const Case cases[] = {
        {"http://ads/v{?version,did,placement}", {}, "http://ads/v?version=1.0&did=0a1b&placement=pre"},
        {"{?version}", {{"version", "2"}}, "?version=1.0"},
        {"{?genre}", {{"genre", "news"}, {"zone", "1"}}, "?genre=news"},
        {"/x", {{"genre", "news"}}, "/x"},
        {"{?features}", {}, ""},
        {"{?storefront}", {}, "?storefront="},
        {"{width}x{height}", {}, "1920x-1"},
        {"{?mime_types,platform,app_version,username,ad_space}", {},
         "?mime_types=video%2Fmp4&platform=stb&app_version=2.3.1&username=anna%20k&ad_space=live"},
    };
    for (const Case& c : cases) EXPECT_EQ(Form(c.urlTemplate, info, "pre", c.parameters), c.expected) << c.urlTemplate;

    // Set only after the loop, because a row there needs features to be empty.
    info.features = "4k,hdr";
    EXPECT_EQ(Form("{?features}", info, "pre"), "?features=4k%2Chdr");
}

}  // namespace
}  // namespace mirel::tm
