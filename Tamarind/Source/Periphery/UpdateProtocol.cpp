/*
 * Asks an update server which packages it offers and turns the JSON answer into an ordered list.
 * FireUpdateInfoRequest builds the address and queues an UpdateInfoRequest, whose Finished parses
 * and orders the body before calling the success callback. FinishedWithError either puts the same
 * request back in the queue, after a clock synchronisation or a delay, or calls the failure
 * callback. The pending timer or synchronisation is held in m_PendingRetry, so it goes when the
 * request is cancelled.
 */
#include "Periphery/UpdateProtocol.h"

#include "Core/Exception.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Periphery/ClockSync.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/Url.h"
#include "Serialization/Json.h"
#include "Serialization/JsonReader.h"
#include "Serialization/StdContainers.h"

#include <utility>

namespace mirel::tm::update {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Each of a's numbers is at least b's.
bool NoPlaceSmaller(const Version& a, const Version& b) {
    return a.major >= b.major && a.minor >= b.minor && a.build >= b.build;
}

}  // namespace

// ---- Version ----

bool Version::FromString(const TDesC8& text, Version& version) {
    // Each place is written as soon as it is read, so a false result may leave the first ones
    // changed.
    uint32_t* const places[] = {&version.major, &version.minor, &version.build};
    int32_t start = 0;
    for (uint32_t* place : places) {
        // For "1.2" the second part ends at the text's end, 3, and start becomes 4, past the
        // length. For "1.2." start equals the length instead, and the empty part is refused below.
        if (start > text.Length()) return false;  // fewer than three parts
        int32_t end = text.FindChar('.', start);
        if (end < 0) end = text.Length();
        const TDesC8 part = text.Mid(start, end - start);
        if (part.IsEmpty() || !IsDigit(part[0])) return false;
        *place = ParseUInt(part, 10);
        start = end + 1;
    }
    return true;
}

// ---- UpdateInfo, Updates ----

const TypeDesc* UpdateInfo::GetType() const { return TypeOf<UpdateInfo>(); }

// The parsed m_Version and the m_LocalPath are not part of the exchange: ParseUpdates fills the
// first, the download code the second.
void UpdateInfo::Serialize(ISerializator& s) {
    s.Process(MakeMember("version", m_VersionStr));
    s.Process(MakeMember("type", m_Type));
    s.Process(MakeMember("signature", m_Signature));
    s.Process(MakeMember("user_can_ignore", m_UserCanIgnore));
    s.Process(MakeMember("uri", m_Uri));
    s.Process(MakeMember("name", m_Name));
    s.Process(MakeMember("size", m_Size));
}

const TypeDesc* Updates::GetType() const { return TypeOf<Updates>(); }

void Updates::Serialize(ISerializator& s) {
    ISerializator::StdObjectsNoFactoryContainer<std::vector<shared_ptr<UpdateInfo>>> items(m_Updates);
    s.ProcessArray(MakeDescriptor("updates"), items);
    s.Process(MakeMember("from_version", m_FromVersion));
}

shared_ptr<Updates> ParseUpdates(const TDesC8& body) {
    // The answer is outside input: a body that does not parse, or a package
    // without a readable version, is no answer (null), never an assertion.
    shared_ptr<json::JsonParser> parser(new json::JsonParser());
    CStringA error;
    if (!parser->TryParse(body, error)) return nullptr;
    shared_ptr<Updates> updates(new Updates());
    EmptyObjectsFactory factory;
    JsonReader reader(parser, factory);
    reader & JsonReader::Named{"", *updates};
    // One unreadable version rejects the whole answer, so later code can rely on m_Version in each
    // entry.
    for (const shared_ptr<UpdateInfo>& update : updates->m_Updates)
        if (!Version::FromString(update->m_VersionStr, update->m_Version)) return nullptr;
    return updates;
}

// Insertion sort that tries the front first, then walks back from the entry's own place. With
// 1.0.0, 1.2.0, 1.1.0: 1.2.0 goes to the front, then 1.1.0 fails against 1.2.0 but passes 1.0.0,
// giving 1.2.0, 1.1.0, 1.0.0. Of two equal versions the later one ends up ahead.
void OrderNewestFirst(std::vector<shared_ptr<UpdateInfo>>& updates) {
    for (size_t i = 1; i < updates.size(); ++i) {
        shared_ptr<UpdateInfo> moving = std::move(updates[i]);
        size_t to = i;
        if (NoPlaceSmaller(moving->m_Version, updates[0]->m_Version)) {
            to = 0;
        } else {
            while (to > 0 && NoPlaceSmaller(moving->m_Version, updates[to - 1]->m_Version)) --to;
        }
        // Slot i was emptied by the move above, so the entries from `to` on can shift one place
        // right without losing any.
        for (size_t k = i; k > to; --k) updates[k] = std::move(updates[k - 1]);
        updates[to] = std::move(moving);
    }
}

CStringA FormUpdateInfoUrl(const TDesC8& server, const TDesC8& application, const TDesC8& mac,
                           const CurrentVersion& version) {
    // Trailing slashes go, or the path appended below would start with a double slash.
    TDesC8 base = server;
    while (!base.IsEmpty() && base[base.Length() - 1] == '/') base = base.Left(base.Length() - 1);
    CStringA versionText;
    versionText.Format("%d.%d.%d", version.major, version.minor, version.build);
    CStringA url(base);
    url += "/v1/updates?app=";
    AppendEscaped(url, application);
    url += "&mac_addr=";
    AppendEscaped(url, mac);
    url += "&from_version=";
    AppendEscaped(url, versionText);
    return url;
}

// ---- UpdateInfoRequest ----

UpdateInfoRequest::UpdateInfoRequest(NetworkManager* manager, shared_ptr<ITimerManager> timers, const CStringA& url,
                                     shared_ptr<NetworkOptions> options, int32_t attempts,
                                     Function<void, shared_ptr<Updates>> success, Function<void, ErrorReason> failure)
    : NetworkRequest(manager, url, std::move(options), 0),
      m_Timers(std::move(timers)),
      m_Success(std::move(success)),
      m_Failure(std::move(failure)),
      m_Attempts(attempts),
      m_AttemptsLeft(attempts) {}

UpdateInfoRequest::~UpdateInfoRequest() = default;

void UpdateInfoRequest::Finished() {
    shared_ptr<Updates> answer;
    try {
        const shared_ptr<Blob>& body = GetBody();
        const uint8_t* data = body ? body->GetData() : nullptr;
        answer = ParseUpdates(data ? TDesC8(reinterpret_cast<const char*>(data), int32_t(body->GetSize())) : TDesC8());
        if (answer) OrderNewestFirst(answer->m_Updates);
    } catch (...) {
        // The exception may come from the ordering, after the answer was already set; a
        // half-ordered list must not be handed out.
        answer.reset();
    }
    if (!answer) TMLOG(LogError, "UpdateInfoRequest::Finished: failed to parse response");
    m_Updates = answer;
    // A copy: the callback may release the last handle, which drops the stored one.
    const Function<void, shared_ptr<Updates>> success = m_Success;
    // An answer that cannot be parsed also arrives here, as null. The failure callback is not used
    // for it, so receivers have to test the pointer.
    if (success) success(std::move(answer));
}

// Chooses between another try and the final failure. A first TLS error leads to a clock
// synchronisation and a retry that costs no attempt. Otherwise codes below 0 or above 500 use up
// one attempt, and codes from 0 to 500 fail at once.
void UpdateInfoRequest::FinishedWithError(const ErrorReason& error) {
    m_Updates.reset();
    if (m_Owner && m_Owner->IsSslError(error.code)) {
        TMLOG(LogError, "CURLE SSL ERROR");
        if (!m_TlsFallback) {
            // A clock far off fails the handshake: set it from the plain-HTTP
            // answer of the same server, then try the same address again.
            m_TlsFallback = 1;
            // Only this copy changes scheme; m_Url stays as given, so the retry goes to the
            // original address.
            CStringA plain = m_Url;
            plain.Replace("https://", "http://");
            // The request holds the synchronisation, so its completion never outlives the request.
            m_PendingRetry = FireSyncTimeRequest(m_Owner, plain, m_Options, MakeStaticFunctor([this] {
                                                     auto self = share<UpdateInfoRequest>(this);
                                                     self->Retry();
                                                 }));
            // Without a handle no synchronisation is running to trigger a retry, so the error
            // falls through to the ordinary counting.
            if (m_PendingRetry) return;
        }
        // Later TLS failures stay on the address given and count as failed attempts.
    }
    if (error.code < 0 || error.code > 500) {
        --m_AttemptsLeft;
        // With 3 attempts, failures lower the count to 2, 1 and 0, and the third one is reported.
        // Without a timer service the first is already final.
        if (m_AttemptsLeft > 0 && m_Timers) {
            RetryLater();
            return;
        }
    }
    const Function<void, ErrorReason> failure = m_Failure;
    if (failure) failure(ErrorReason(error));
}

void UpdateInfoRequest::RetryLater() {
    // The request holds the timer, so the timer fires only while the request lives.
    m_PendingRetry = m_Timers->AddTimer(MakeStaticFunctor([this] {
                                            // A strong reference for the length of the call, as
                                            // Retry drops the member that holds this functor.
                                            auto self = share<UpdateInfoRequest>(this);
                                            self->Retry();
                                        }),
                                        kRetryDelayMs);
}

void UpdateInfoRequest::Cancel() {
    // The callbacks go first, so nothing set off by the steps below can still reach the caller.
    m_Success.reset();
    m_Failure.reset();
    m_PendingRetry.reset();  // a pending synchronisation is cancelled, a pending timer goes
    NetworkRequest::Cancel();
}

void UpdateInfoRequest::Retry() {
    TMLOG(LogInfo, "UpdateInfoRequest::Retry");
    // The pending timer or synchronisation may be what calls this; the caller keeps it alive.
    m_PendingRetry.reset();
    if (!IsInFlight() || !m_Owner) return;
    // The same object is queued again, so the address, options and remaining attempts carry over.
    m_Owner->AddRequest(share<NetworkRequest>(this));
}

shared_ptr<RequestHandleImpl<UpdateInfoRequest>> FireUpdateInfoRequest(
    NetworkManager* manager, shared_ptr<ITimerManager> timers, const TDesC8& server, const TDesC8& application,
    const TDesC8& mac, const CurrentVersion& version, shared_ptr<NetworkOptions> options, int32_t attempts,
    Function<void, shared_ptr<Updates>> success, Function<void, ErrorReason> failure) {
    // Neither callback runs in this case; the null handle is the only sign, and StartCheck relies
    // on it.
    if (!manager) return nullptr;
    shared_ptr<UpdateInfoRequest> request(new UpdateInfoRequest(manager, std::move(timers),
                                                                FormUpdateInfoUrl(server, application, mac, version),
                                                                std::move(options), attempts, std::move(success),
                                                                std::move(failure)));
    manager->AddRequest(request);
    return make_shared<RequestHandleImpl<UpdateInfoRequest>>(request);
}

}  // namespace mirel::tm::update
