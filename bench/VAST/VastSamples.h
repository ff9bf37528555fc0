/*
 * Builds VAST 3.0 text of a wanted minimum size out of numbered inline ads. InlineDocument writes
 * the opening of the document, appends the result of InlineAd for 1, 2, 3 and so on until the text
 * is long enough, then closes the root element. The ads differ in their number alone, so equal
 * arguments give equal bytes. The base address goes into CDATA sections as it stands: its
 * ampersands need no escaping, but it must not contain the sequence that ends such a section.
 */
#pragma once
// VAST documents for the benchmarks: inline ads shaped like an ad server's
// answers (tracking events, clicks, media files, the vendor extension).

#include <string>

namespace mirel::bench {

// One inline ad whose addresses start with `base`.
inline std::string InlineAd(const std::string& base, int index) {
    const std::string id = std::to_string(index);
    // This ends in "event=" so that a name can follow directly: for ad 3, "start" gives base +
    // "/track?ad=3&event=start". The impression and click addresses below extend the same prefix.
    const std::string track = base + "/track?ad=" + id + "&event=";
    std::string events;
    // The name is wrapped in std::string below because two plain character pointers cannot be
    // joined with +.
    for (const char* event : {"creativeView", "start", "firstQuartile", "midpoint", "thirdQuartile", "complete",
                              "mute", "unmute", "pause", "resume", "skip"})
        events += "          <Tracking event=\"" + std::string(event) + "\"><![CDATA[" + track + event +
                  "]]></Tracking>\n";
    // The %5B and %5D in the error address are the percent-encoded square brackets around the
    // ERRORCODE macro.
    return "  <Ad id=\"ad-" + id + "\" sequence=\"" + id +
           "\">\n"
           "    <InLine>\n"
           "      <AdSystem version=\"1.0\">Bench</AdSystem>\n"
           "      <AdTitle>Ad " + id + "</AdTitle>\n"
           "      <Error><![CDATA[" + base + "/error?ad=" + id + "&code=%5BERRORCODE%5D]]></Error>\n"
           "      <Impression id=\"imp-" + id + "\"><![CDATA[" + track + "impression&cb=__RANDOM__]]></Impression>\n"
           "      <Creatives>\n"
           "        <Creative id=\"cr-" + id + "\" sequence=\"1\">\n"
           "          <Linear skipoffset=\"00:00:05\">\n"
           "            <Duration>00:00:15</Duration>\n"
           "            <TrackingEvents>\n" + events +
           "            </TrackingEvents>\n"
           "            <VideoClicks>\n"
           "              <ClickThrough><![CDATA[" + base + "/landing?ad=" + id + "]]></ClickThrough>\n"
           "              <ClickTracking><![CDATA[" + track + "click]]></ClickTracking>\n"
           "            </VideoClicks>\n"
           "            <MediaFiles>\n"
           "              <MediaFile delivery=\"progressive\" type=\"video/mp4\" width=\"1280\" height=\"720\" "
           "bitrate=\"2000\"><![CDATA[" + base + "/media/" + id + "-720.mp4]]></MediaFile>\n"
           "              <MediaFile delivery=\"progressive\" type=\"image/jpeg\" width=\"1280\" height=\"720\">"
           "<![CDATA[" + base + "/media/" + id + ".jpg]]></MediaFile>\n"
           "            </MediaFiles>\n"
           "          </Linear>\n"
           "        </Creative>\n"
           "      </Creatives>\n"
           "      <Extensions>\n"
           "        <Extension type=\"TM\">\n"
           "          <Rules>\n"
           "            <MaxPrepareTime>15000</MaxPrepareTime>\n"
           "            <DetailedError><![CDATA[" + base + "/details?ad=" + id + "]]></DetailedError>\n"
           "            <SkipMode maxSkipOffset=\"00:00:05\" strategy=\"use_as_max\">default</SkipMode>\n"
           "          </Rules>\n"
           "        </Extension>\n"
           "      </Extensions>\n"
           "    </InLine>\n"
           "  </Ad>\n";
}

// A document of inline ads of at least `bytes` bytes.
inline std::string InlineDocument(const std::string& base, size_t bytes) {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VAST version=\"3.0\">\n";
    // The size is tested before each ad is added, so the body passes the limit by less than one
    // ad, and the closing tag comes on top. The opening lines count too. With `bytes` at 0 the
    // root element stays empty.
    for (int index = 1; body.size() < bytes; ++index) body += InlineAd(base, index);
    return body + "</VAST>\n";
}

}  // namespace mirel::bench
