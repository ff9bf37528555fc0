#pragma once
// The stand-in's request handling, apart from HTTP: the operator's back-end
// routes, the ad-server routes, the media routes and the control routes,
// with the request log and the fault switches. The HTTP adapter hands every
// request to Handle on a server thread; all state sits behind one mutex.

#include "Catalogue.h"
#include "StandIn/StandInServer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirel::standin {

class MediaStore;

struct HttpCall {
    std::string method;
    // Without the leading '/', repeated slashes folded.
    std::string path;
    // Query, then form arguments, in the order they came.
    std::vector<std::pair<std::string, std::string>> params;
    std::string body;
    std::string remoteAddr;

    // The first value of the argument, empty when absent.
    const std::string& Param(const std::string& key) const;
    bool Has(const std::string& key) const;
};

struct HttpReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // A served file, in place of the body.
    std::shared_ptr<const std::string> file;
    std::vector<std::pair<std::string, std::string>> headers;
    // Close the connection without answering.
    bool drop = false;
    // The drip and oversize faults: the answer is streamed as the fault says
    // (the body, or the file, is what a drip sends).
    std::optional<Fault> stream;
};

class Backend {
public:
    Backend(const StandInOptions& options, Catalogue catalogue, MediaStore& media, std::string baseUrl);

    // Any server thread.
    HttpReply Handle(const HttpCall& call);
    // Wakes requests held by a delay fault; later delays do not wait.
    void Stop();

    // The fault's number, which the request log prints beside its kind; 0
    // when the count leaves nothing to arm.
    int AddFault(const Fault& fault);
    void ClearFaults();
    void ExpireTokens();
    void ForgetDevices();
    void RefuseRefreshGrant(int count, RefusedGrant answer);
    void RefusePassword(int count);
    void SetIptvNetwork(bool iptv);
    void RefuseConnections(bool refuse);
    // Shifts every programme so that one of `channel` starts `seconds` from
    // now; ClearFaults shifts them back. False for an unknown channel.
    bool StartProgrammeSoon(const std::string& channel, int seconds);
    // Every payment answers its last status at once, until ClearFaults.
    void SettlePayments();
    std::vector<LoggedRequest> Requests() const;
    void ClearRequests();
    std::vector<AdHit> AdHits() const;

    const Catalogue& Data() const { return m_Data; }

private:
    using Captures = std::vector<std::string>;
    using Handler = HttpReply (Backend::*)(const HttpCall&, const Captures&);
    struct Route {
        const char* method;
        const char* pattern;  // segments; ":x" takes one, a final "*" the rest
        Handler handler;
    };
    static const std::vector<Route>& Routes();

    HttpReply Dispatch(const HttpCall& call);
    HttpReply Control(const HttpCall& call);
    // Where a fault kind acts: on any request, in a paged answer, in an ad answer, in a stream answer.
    enum class FaultScope { Request, Page, Ad, Stream };
    // The oldest armed fault of the scope for the path; `acted` gets its kind
    // and number ("status 3").
    bool TakeFault(const std::string& path, FaultScope scope, Fault& taken, std::string& acted);
    int64_t Now() const;

    // Every helper below runs with m_Mutex held.
    std::string NewToken();
    // The user of the call's access token; false with the 401 answer.
    bool Authorize(const HttpCall& call, std::string& user, HttpReply& reply);
    // Like Authorize when a token is sent; no token passes.
    bool AuthorizeIfSent(const HttpCall& call, HttpReply& reply);
    HttpReply TokenAnswer(const std::string& user);
    bool ReadPage(const HttpCall& call, int& offset, int& limit, HttpReply& reply);
    // One page of the items with "meta" "pagination"; page faults act here.
    HttpReply Page(const HttpCall& call, int total, int offset, int limit, const std::function<Json(int)>& item);
    HttpReply Page(const HttpCall& call, const Json& items, int offset, int limit);
    Json FavoriteItem(const std::string& kind, const std::string& id) const;
    std::vector<std::string>& Favorites(const std::string& user, const std::string& kind);
    void RecordAdHit(const std::string& kind, const std::string& data);

    HttpReply PostToken(const HttpCall&, const Captures&);
    HttpReply GetNetworks(const HttpCall&, const Captures&);
    HttpReply PostDevice(const HttpCall&, const Captures&);
    HttpReply LinkDevice(const HttpCall&, const Captures&);
    HttpReply GetChannels(const HttpCall&, const Captures&);
    HttpReply GetBlackouts(const HttpCall&, const Captures&);
    HttpReply GetFavorites(const HttpCall&, const Captures&);
    HttpReply AddFavorite(const HttpCall&, const Captures&);
    HttpReply RemoveFavorite(const HttpCall&, const Captures&);
    HttpReply GetClientConfig(const HttpCall&, const Captures&);
    HttpReply GetUsers(const HttpCall&, const Captures&);
    HttpReply PostUser(const HttpCall&, const Captures&);
    HttpReply GetAvatars(const HttpCall&, const Captures&);
    HttpReply GetSubscriptions(const HttpCall&, const Captures&);
    HttpReply GetProductChannels(const HttpCall&, const Captures&);
    HttpReply GetWatchHistory(const HttpCall&, const Captures&);
    HttpReply GetQuestions(const HttpCall&, const Captures&);
    HttpReply GetMovies(const HttpCall&, const Captures&);
    HttpReply GetStream(const HttpCall&, const Captures&);
    HttpReply GetProgramEvents(const HttpCall&, const Captures&);
    HttpReply GetProgramEvent(const HttpCall&, const Captures&);
    HttpReply GetUpdates(const HttpCall&, const Captures&);
    HttpReply GetPackage(const HttpCall&, const Captures&);
    HttpReply GetSpeedTestFile(const HttpCall&, const Captures&);
    HttpReply GetPayment(const HttpCall&, const Captures&);
    HttpReply GetPage(const HttpCall&, const Captures&);
    HttpReply GetMedia(const HttpCall&, const Captures&);
    // The test-pattern clip as a file of this machine ("file://<cache folder>/test-pattern.mp4").
    std::string LocalClipUrl() const;
    HttpReply GetLiveText(const HttpCall&, const Captures&);
    HttpReply AdInline(const HttpCall&, const Captures&);
    HttpReply AdFilm(const HttpCall&, const Captures&);
    HttpReply AdWrapper(const HttpCall&, const Captures&);
    HttpReply AdWrapper2(const HttpCall&, const Captures&);
    HttpReply AdLoop(const HttpCall&, const Captures&);
    HttpReply AdEmpty(const HttpCall&, const Captures&);
    HttpReply AdHtml(const HttpCall&, const Captures&);
    HttpReply AdTrack(const HttpCall&, const Captures&);
    HttpReply AdError(const HttpCall&, const Captures&);
    HttpReply AdErrorDetails(const HttpCall&, const Captures&);
    HttpReply AdTranscode(const HttpCall&, const Captures&);
    // Past the client's caps: the wrapper a "flood" fault answers, and the ads it names.
    HttpReply AdFloodWrapper() const;
    HttpReply AdFloodAds(const HttpCall&, const Captures&);

    struct Device {
        std::string deviceId;
        bool linked = false;
    };

    const StandInOptions m_Options;
    Catalogue m_Data;
    MediaStore& m_Media;
    const std::string m_Base;
    std::string m_Package;
    std::string m_PackageSignature;
    std::map<std::string, std::shared_ptr<const std::string>> m_SpeedTestFiles;  // name -> body

    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Stopping = false;
    bool m_Iptv = false;
    bool m_Refusing = false;
    struct ArmedFault : Fault {
        int number = 0;
    };
    std::deque<ArmedFault> m_Faults;
    int m_FaultsArmed = 0;
    int m_RefuseRefresh = 0;
    RefusedGrant m_RefusedAs = RefusedGrant::InvalidGrant;
    int m_RefusePassword = 0;
    Json m_Users;
    int m_NextUser = 0;
    std::map<std::string, std::string> m_AccessTokens;   // token -> user id
    std::set<std::string> m_ExpiredTokens;                // access tokens the expiry took
    // What a switch did to the request being dispatched ("expired token",
    // "refused grant", a page fault's kind), for its log entry.
    std::string m_Acted;
    std::map<std::string, std::string> m_RefreshTokens;  // token -> user id
    std::map<std::string, Device> m_Devices;             // device token -> device
    std::map<std::string, std::map<std::string, std::vector<std::string>>> m_Favorites;  // user -> kind -> ids
    std::deque<LoggedRequest> m_Log;
    uint64_t m_Sequence = 0;
    std::vector<AdHit> m_AdHits;
    std::map<std::string, size_t> m_PaymentPolls;  // payment id -> status answers given
    bool m_SettlePayments = false;
};

// A back-end error: "meta" "status" and one "errors" item with "code" and
// "title"; an empty code or title is the status's or the code's own.
HttpReply ErrorReply(int status, const std::string& code, const std::string& title = {});
HttpReply JsonReply(const Json& body, int status = 200);
// The control route's name of a fault kind ("status", "delay", ...).
const char* FaultKindName(FaultKind kind);
// A whole decimal number from low to high.
bool ReadInt(const std::string& text, int low, int high, int& value);
bool ReadInt64(const std::string& text, int64_t low, int64_t high, int64_t& value);

}  // namespace mirel::standin
