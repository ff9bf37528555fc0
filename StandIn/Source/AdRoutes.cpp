// The ad servers: VAST documents (an inline ad, a chain of two wrappers, a
// wrapper that names itself, an answer without ads, an HTML page, an answer
// past the client's caps), the tracking, error and detailed-error addresses
// that record every hit, and a transcoder that answers 301 with "Location".

#include "Backend.h"

namespace mirel::standin {

namespace {

std::string Cdata(const std::string& text) { return "<![CDATA[" + text + "]]>"; }

HttpReply Vast(const std::string& body) {
    HttpReply reply;
    reply.contentType = "application/xml";
    reply.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VAST version=\"3.0\">\n" + body + "</VAST>\n";
    return reply;
}

// The "Tracking" elements of the events, each to `track` followed by the event.
std::string TrackingEvents(const std::string& track, std::initializer_list<const char*> events) {
    std::string out = "            <TrackingEvents>\n";
    for (const char* event : events)
        out += "              <Tracking event=\"" + std::string(event) + "\">" + Cdata(track + event) + "</Tracking>\n";
    return out + "            </TrackingEvents>\n";
}

// A wrapper named `name` whose ad tag names `next`.
HttpReply Wrapper(const std::string& base, const std::string& name, const std::string& next) {
    const std::string track = base + "/ads/track?ad=" + name + "&event=";
    return Vast(
        "  <Ad id=\"" + name + "-1\" sequence=\"1\">\n"
        "    <Wrapper>\n"
        "      <AdSystem version=\"1.0\">Mirel stand-in</AdSystem>\n"
        "      <VASTAdTagURI>" + Cdata(next) + "</VASTAdTagURI>\n"
        "      <Error>" + Cdata(base + "/ads/error?ad=" + name + "&code=%5BERRORCODE%5D") + "</Error>\n"
        "      <Impression>" + Cdata(track + "impression") + "</Impression>\n"
        "      <Creatives>\n"
        "        <Creative id=\"cr-" + name + "\">\n"
        "          <Linear>\n" +
        TrackingEvents(track, {"start", "complete"}) +
        "          </Linear>\n"
        "        </Creative>\n"
        "      </Creatives>\n"
        "    </Wrapper>\n"
        "  </Ad>\n");
}

// The arguments as "key=value" pairs joined by '&', values as received.
std::string Arguments(const HttpCall& call) {
    std::string out;
    for (const auto& [key, value] : call.params) out += (out.empty() ? "" : "&") + key + "=" + value;
    return out;
}

// An inline ad named `name`: a six-second clip, skippable after three seconds.
HttpReply InlineAd(const std::string& base, const std::string& name) {
    const std::string track = base + "/ads/track?ad=" + name + "&event=";
    return Vast(
        "  <Ad id=\"" + name + "-1\" sequence=\"1\">\n"
        "    <InLine>\n"
        "      <AdSystem version=\"1.0\">Mirel stand-in</AdSystem>\n"
        "      <AdTitle>Colour bars</AdTitle>\n"
        "      <Description>A six-second test clip</Description>\n"
        "      <Error>" + Cdata(base + "/ads/error?ad=" + name + "&code=%5BERRORCODE%5D") + "</Error>\n"
        "      <Impression id=\"imp-" + name + "\">" + Cdata(track + "impression&cb=__RANDOM__") + "</Impression>\n"
        "      <Creatives>\n"
        "        <Creative id=\"cr-" + name + "\" sequence=\"1\" adID=\"" + name + "-1\">\n"
        "          <Linear skipoffset=\"00:00:03\">\n"
        "            <Duration>00:00:06</Duration>\n" +
        TrackingEvents(track, {"creativeView", "start", "firstQuartile", "midpoint", "thirdQuartile", "complete",
                               "mute", "unmute", "pause", "resume", "skip"}) +
        "            <VideoClicks>\n"
        "              <ClickThrough>" + Cdata(base + "/ads/html") + "</ClickThrough>\n"
        "              <ClickTracking>" + Cdata(track + "click") + "</ClickTracking>\n"
        "            </VideoClicks>\n"
        "            <MediaFiles>\n"
        "              <MediaFile id=\"mf-" + name + "\" delivery=\"progressive\" type=\"video/mp4\" width=\"640\" "
        "height=\"360\" bitrate=\"600\" scalable=\"1\" maintainAspectRatio=\"1\">" + Cdata(base + "/media/ad.mp4") +
        "</MediaFile>\n"
        "            </MediaFiles>\n"
        "          </Linear>\n"
        "        </Creative>\n"
        "      </Creatives>\n"
        "      <Extensions>\n"
        "        <Extension type=\"TM\">\n"
        "          <Rules>\n"
        "            <MaxPrepareTime>15000</MaxPrepareTime>\n"
        "            <DetailedError>" + Cdata(base + "/ads/error_details?ad=" + name + "&code=%5BERRORCODE%5D") +
        "</DetailedError>\n"
        "            <SkipMode maxSkipOffset=\"00:00:05\" strategy=\"use_as_max\">default</SkipMode>\n"
        "            <TranscoderUrl>" + Cdata(base + "/ads/transcode") + "</TranscoderUrl>\n"
        "          </Rules>\n"
        "        </Extension>\n"
        "      </Extensions>\n"
        "    </InLine>\n"
        "  </Ad>\n");
}

}  // namespace

void Backend::RecordAdHit(const std::string& kind, const std::string& data) {
    // A long demo keeps the latest hits only.
    if (m_AdHits.size() >= 20000) m_AdHits.erase(m_AdHits.begin(), m_AdHits.begin() + 10000);
    m_AdHits.push_back({kind, data});
}

HttpReply Backend::AdInline(const HttpCall& call, const Captures&) {
    if (Fault flood; TakeFault(call.path, FaultScope::Ad, flood, m_Acted)) return AdFloodWrapper();
    return InlineAd(m_Base, "inline");
}

// The ad of the one film that has its own ("placement" is the film's id); no ad for anything else.
HttpReply Backend::AdFilm(const HttpCall& call, const Captures&) {
    if (!m_Data.FilmAds(call.Param("placement"))) return AdEmpty(call, {});
    if (Fault flood; TakeFault(call.path, FaultScope::Ad, flood, m_Acted)) return AdFloodWrapper();
    return InlineAd(m_Base, "film");
}

HttpReply Backend::AdWrapper(const HttpCall&, const Captures&) {
    return Wrapper(m_Base, "wrapper", m_Base + "/ads/wrapper2");
}

HttpReply Backend::AdWrapper2(const HttpCall&, const Captures&) {
    return Wrapper(m_Base, "wrapper2", m_Base + "/ads/inline");
}

// Names itself: the client must bound the chain; the server always answers.
HttpReply Backend::AdLoop(const HttpCall&, const Captures&) { return Wrapper(m_Base, "loop", m_Base + "/ads/loop"); }

HttpReply Backend::AdEmpty(const HttpCall&, const Captures&) {
    return Vast("  <Error>" + Cdata(m_Base + "/ads/error?ad=empty&code=%5BERRORCODE%5D") + "</Error>\n");
}

HttpReply Backend::AdHtml(const HttpCall&, const Captures&) {
    HttpReply reply;
    reply.contentType = "text/html";
    reply.body = "<html><head><title>No ad</title></head><body><p>Not a VAST document.</p></body></html>\n";
    return reply;
}

HttpReply Backend::AdTrack(const HttpCall& call, const Captures&) {
    RecordAdHit("track", Arguments(call));
    HttpReply reply;
    reply.status = 204;
    return reply;
}

HttpReply Backend::AdError(const HttpCall& call, const Captures&) {
    RecordAdHit("error", Arguments(call));
    HttpReply reply;
    reply.status = 204;
    return reply;
}

HttpReply Backend::AdErrorDetails(const HttpCall& call, const Captures&) {
    RecordAdHit("error_details", call.body);
    HttpReply reply;
    reply.status = 204;
    return reply;
}

HttpReply Backend::AdTranscode(const HttpCall& call, const Captures&) {
    RecordAdHit("transcode", call.body);
    if (call.Param("source").empty()) return ErrorReply(400, "invalid_parameters", "\"source\" is required");
    HttpReply reply;
    reply.status = 301;
    reply.contentType = "text/plain";
    reply.headers.emplace_back("Location", m_Base + "/media/ad.mp4?transcoded=1");
    return reply;
}

// ---- An ad answer past the client's caps ----
//
// A "flood" fault answers an ad route with a wrapper of 1000 impressions
// ("n" 0 to 999) whose ad tag names ads/flood: 150 ads, the first (sequence
// 1) the six-second clip with 150 media files (the clip first) and 60 "start"
// addresses, the others one media file each. The client keeps what its caps
// allow and still plays the first ad.

namespace {

constexpr int kFloodImpressions = 1000;
constexpr int kFloodAds = 150;
constexpr int kFloodMediaFiles = 150;
constexpr int kFloodStarts = 60;

std::string FloodMediaFile(const std::string& url) {
    return "<MediaFile delivery=\"progressive\" type=\"video/mp4\" width=\"640\" height=\"360\">" + Cdata(url) +
           "</MediaFile>";
}

}  // namespace

HttpReply Backend::AdFloodWrapper() const {
    const std::string track = m_Base + "/ads/track?ad=flood&event=impression&n=";
    std::string impressions;
    for (int i = 0; i < kFloodImpressions; ++i)
        impressions += "      <Impression>" + Cdata(track + std::to_string(i)) + "</Impression>\n";
    return Vast("  <Ad id=\"flood-wrapper\" sequence=\"1\">\n    <Wrapper>\n"
                "      <AdSystem version=\"1.0\">Mirel stand-in</AdSystem>\n"
                "      <VASTAdTagURI>" + Cdata(m_Base + "/ads/flood") + "</VASTAdTagURI>\n" +
                impressions + "    </Wrapper>\n  </Ad>\n");
}

HttpReply Backend::AdFloodAds(const HttpCall&, const Captures&) {
    const std::string track = m_Base + "/ads/track?ad=flood-ad&event=";
    const std::string clip = m_Base + "/media/ad.mp4";
    std::string media = FloodMediaFile(clip);
    for (int i = 1; i < kFloodMediaFiles; ++i) media += FloodMediaFile(clip + "?copy=" + std::to_string(i));
    std::string starts;
    for (int i = 0; i < kFloodStarts; ++i)
        starts += "<Tracking event=\"start\">" + Cdata(track + "start&n=" + std::to_string(i)) + "</Tracking>";
    std::string ads = "  <Ad id=\"flood-ad-1\" sequence=\"1\">\n    <InLine>\n"
                      "      <AdSystem version=\"1.0\">Mirel stand-in</AdSystem>\n"
                      "      <AdTitle>Colour bars</AdTitle>\n"
                      "      <Impression>" + Cdata(track + "impression") + "</Impression>\n"
                      "      <Creatives><Creative><Linear skipoffset=\"00:00:03\"><Duration>00:00:06</Duration>"
                      "<TrackingEvents>" + starts + "<Tracking event=\"complete\">" + Cdata(track + "complete") +
                      "</Tracking></TrackingEvents><MediaFiles>" + media +
                      "</MediaFiles></Linear></Creative></Creatives>\n    </InLine>\n  </Ad>\n";
    for (int i = 2; i <= kFloodAds; ++i)
        ads += "  <Ad id=\"flood-ad-" + std::to_string(i) + "\" sequence=\"" + std::to_string(i) +
               "\"><InLine><Creatives><Creative><Linear><Duration>00:00:06</Duration><MediaFiles>" +
               FloodMediaFile(clip) + "</MediaFiles></Linear></Creative></Creatives></InLine></Ad>\n";
    return Vast(ads);
}

}  // namespace mirel::standin
