// Deep links: "<verb>:<link>" into the one menu call the link names, made on
// the application's data source.

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "Protocols/Halden/HaldenProcesses.h"
#include "Protocols/Halden/HaldenService.h"

namespace mirel::orb {

namespace {

constexpr tm::TDesC8 kAutoplay("?autoplay=true", 14);
constexpr tm::TDesC8 kProgramEvent("/program_event/", 15);
constexpr const char* kMainMenu = "RunMenu:Menu:MainMenu.xml::((InitialCall:FocusCustomMenu):(menu_id:";
constexpr const char* kFirstProduct =
    "RunMenu:Menu:MainMenu.xml::((InitialCall:FocusCustomMenu):(menu_id:Subscriptions):(focus_product_id:first))";

// A value from the link goes inside a group of the menu call: a bracket could
// close that group and add arguments of its own, so such values are refused.
bool IsSafeValue(const tm::TDesC8& value) {
    for (const char c : value)
        if (c == '(' || c == ')' || c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// One link taken apart against the rules' prefixes, all of them "<scheme>" + suffix.
class Link {
public:
    Link(const tm::TDesC8& link, const tm::TDesC8& scheme) : m_Link(link), m_Scheme(scheme) {}

    // The link starts with the scheme and `suffix`; `after` is what follows.
    bool Starts(const tm::TDesC8& suffix, tm::TDesC8& after) const {
        const int32_t length = m_Scheme.Length() + suffix.Length();
        if (m_Link.Length() < length || m_Link.Mid(m_Scheme.Length(), suffix.Length()) != suffix) return false;
        after = m_Link.Mid(length);
        return true;
    }
    // The link starts with the prefix; an item when a '/' follows it (`rest`
    // is what follows that '/'), else a list.
    bool Starts(const tm::TDesC8& suffix, bool& item, tm::TDesC8& rest) const {
        tm::TDesC8 after;
        if (!Starts(suffix, after)) return false;
        item = !after.IsEmpty() && after[0] == '/';
        rest = item ? after.Mid(1) : tm::TDesC8();
        return true;
    }

private:
    tm::TDesC8 m_Link;
    tm::TDesC8 m_Scheme;
};

// The menu call of a link without its "?autoplay=true" endings; empty for none.
// `refused` names the value that may not go into a call.
tm::CStringA MenuCallOf(const tm::TDesC8& verb, const tm::TDesC8& link, const tm::TDesC8& scheme,
                        const char*& refused) {
    const Link l(link, scheme);
    const tm::CStringA prefix(verb);
    bool item = false;
    tm::TDesC8 rest;
    const auto checked = [&refused](const tm::TDesC8& value, const char* what) {
        if (!IsSafeValue(value)) refused = what;
        return refused == nullptr;
    };

    if (l.Starts("://channels", item, rest)) {
        if (!item) return tm::CStringA(kMainMenu) + "TV))";
        const int32_t event = rest.Find(kProgramEvent);
        if (event >= 0) {
            const tm::TDesC8 channel = rest.Left(event);
            const tm::TDesC8 programme = rest.Mid(event + kProgramEvent.Length());
            if (!checked(channel, "id") || !checked(programme, "id")) return tm::CStringA();
            return prefix + ":Menu:PlayerMenu.xml::((ChannelId:" + channel + "):(EpgEventId:" + programme + "))";
        }
        if (!checked(rest, "id")) return tm::CStringA();
        return prefix + ":Menu:PlayerMenu.xml::((ChannelId:" + rest + "))";
    }
    if (l.Starts("://movies", item, rest)) {
        if (!item) return tm::CStringA(kMainMenu) + "Movies))";
        if (!checked(rest, "id")) return tm::CStringA();
        return prefix + ":Menu:MovieDescriptionMenu.xml::((MovieId:" + rest + "))";
    }
    if (l.Starts("://series", item, rest)) {
        if (!item) return tm::CStringA(kMainMenu) + "Series))";
        if (!checked(rest, "id")) return tm::CStringA();
        return prefix + ":Menu:SeriesDescriptionMenu.xml::((SeriesId:" + rest + "))";
    }
    if (l.Starts("://matches/", rest)) {
        if (!checked(rest, "id")) return tm::CStringA();
        return prefix + ":Menu:MatchMenu.xml::((MatchId:" + rest + "))";
    }
    if (l.Starts("://collections", item, rest)) {
        if (!item) return tm::CStringA(kMainMenu) + "MyORBTV):(collection_id:0))";
        if (!checked(rest, "collection")) return tm::CStringA();
        return tm::CStringA("PushMenu:Menu:FullCollectionMenu.xml::((Source:CollectionItems:(id:") + rest +
               ")):(CollectionId:" + rest + "))";
    }
    if (l.Starts("://subscribe", rest)) return tm::CStringA(kFirstProduct);
    if (l.Starts("://products", item, rest)) {
        if (!item) return tm::CStringA(kFirstProduct);
        if (!checked(rest, "id")) return tm::CStringA();
        return tm::CStringA(kMainMenu) + "Subscriptions):(focus_product_id:" + rest + "))";
    }
    // A promo-code list names no code: the later rules take it.
    if (l.Starts("://promo_codes", item, rest) && item) {
        if (!checked(rest, "promo code")) return tm::CStringA();
        return prefix + ":Menu:PromoMenu.xml::((promocode:" + rest + "))";
    }
    if (l.Starts("://promo?promo_code=", rest)) {
        if (!checked(rest, "promo code")) return tm::CStringA();
        return prefix + ":Menu:PromoMenu.xml::((promocode:" + rest + "))";
    }
    if (l.Starts("://epg?date=", rest)) {
        if (rest == "today" || rest == "now") return prefix + ":Menu:TVGuideFullMenu.xml";
        if (!checked(rest, "date")) return tm::CStringA();
        return prefix + ":Menu:TVGuideFullMenu.xml::((current_time:" + rest + "))";
    }
    if (l.Starts("://", rest)) {
        const tm::SplitResult place = tm::Split(rest, '/');
        if (!checked(place.head, "section") || !checked(place.tail, "collection")) return tm::CStringA();
        return tm::CStringA(kMainMenu) + place.head + "):(collection_id:" +
               (place.tail.IsEmpty() ? tm::TDesC8("0", 1) : place.tail) + "))";
    }
    return tm::CStringA();
}

}  // namespace

void HaldenService::OpenDeeplink(const tm::CStringA& argument) {
    const tm::SplitResult parts = tm::Split(argument.Des(), ':');
    const tm::TDesC8 verb = UnwrapName(parts.head);
    tm::TDesC8 link = parts.tail;

    tm::CStringA call;
    if (link.StartsWith("http://") || link.StartsWith("https://")) {
        call = tm::CStringA("OpenWebViewMenu:") + link;
    } else {
        const int32_t colon = link.FindChar(':');
        if (colon < 0) return;
        while (link.EndsWith(kAutoplay)) link = link.Left(link.Length() - kAutoplay.Length());
        const char* refused = nullptr;
        call = MenuCallOf(verb, link, link.Left(colon), refused);
        if (refused) {
            TMLOG(tm::LogWarning, "HaldenService::OpenDeeplink: the link's ", refused,
                  " holds a bracket, a blank or a control character; nothing is opened");
            return;
        }
        if (call.IsEmpty()) return;
    }
    tm::CallServiceFunctor(m_ApplicationProvider.get(), call);
}

}  // namespace mirel::orb
