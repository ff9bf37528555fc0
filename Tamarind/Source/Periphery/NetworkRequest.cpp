/*
 * Holds the state of one transfer and hands its outcome to the caller. Options live in a flat list
 * of id and variant pairs, looked up by id and expected type. Received bytes collect in a Blob and
 * header lines are kept as they arrive, to be parsed only when asked for. FileRequest adds two
 * callbacks and drops them on Cancel. FireFileRequest ties it together: it builds the request,
 * gives it to the manager and returns a handle on it.
 */
#include "Periphery/NetworkRequest.h"

#include "Core/Tick.h"
#include "Periphery/NetworkManager.h"

#include <ostream>
#include <utility>

namespace mirel::tm {

namespace {

enum class ValueKind { Long, String };

// The value type the transfer layer reads for an id; ids it does not read take longs.
ValueKind KindOf(int id) {
    // IsPresent depends on this list: a string stored under an id that is not named here is looked
    // up as a long and so counts as absent.
    switch (id) {
        case OptUserAgent:
        case OptCredentials:
        case OptBody:
        case OptAcceptEncoding:
        case OptHeaderLine:
        case OptRange:
            return ValueKind::String;
        default:
            return ValueKind::Long;
    }
}

}  // namespace

// ---- ErrorReason ----

std::ostream& operator<<(std::ostream& out, const ErrorReason& reason) {
    const CStringA error = CStringA::FromWide(reason.error);
    out << "ErrorReason, error: ";
    // Written by length, so a zero byte inside the text does not cut it short.
    out.write(error.Ptr(), error.Length());
    return out << ", code: " << reason.code;
}

// ---- NetworkOptions ----

template <class T>
void NetworkOptions::SetValue(int id, T&& value) {
    using V = std::remove_cvref_t<T>;
    // The first entry with the id decides. An empty value or one of the same type is replaced; a
    // value of another type stays and the new one is dropped. After Set(id, 5L), setting a string
    // under that id leaves the 5.
    for (Entry& entry : m_Entries) {
        if (entry.id != id) continue;
        if (entry.value.IsEmpty() || entry.value.GetType() == TypeOf<V>()) entry.value.Set(std::forward<T>(value));
        return;
    }
    m_Entries.push_back(Entry{int32_t(id), variant(std::forward<T>(value))});
}

void NetworkOptions::Set(int id, long value) { SetValue(id, value); }
void NetworkOptions::Set(int id, CStringA&& value) { SetValue(id, std::move(value)); }
void NetworkOptions::Set(int id, const CStringA& value) { SetValue(id, value); }

// Adds without searching, so one id can occur several times, as header lines may need. FindString
// then sees the first of them, while Remove takes out all.
void NetworkOptions::Append(int id, const CStringA& value) {
    m_Entries.push_back(Entry{int32_t(id), variant(value)});
}

void NetworkOptions::Remove(int id) {
    std::erase_if(m_Entries, [id](const Entry& e) { return e.id == id; });
}

shared_ptr<NetworkOptions> NetworkOptions::Clone() const {
    shared_ptr<NetworkOptions> copy(new NetworkOptions());
    copy->m_Entries.reserve(m_Entries.size());
    for (const Entry& entry : m_Entries) copy->m_Entries.push_back(Entry{entry.id, entry.value.Clone()});
    return copy;
}

// The first entry with the id settles the answer: if it holds another type the result is null,
// even when a later entry holds a long. The pointer refers to the stored value, so do not keep it
// across a change to the list.
const long* NetworkOptions::FindLong(int id) const {
    for (const Entry& entry : m_Entries) {
        if (entry.id != id) continue;
        if (entry.value.GetType() == TypeOf<long>()) return static_cast<const long*>(entry.value.GetValuePtr());
        return nullptr;
    }
    return nullptr;
}

const CStringA* NetworkOptions::FindString(int id) const {
    for (const Entry& entry : m_Entries) {
        if (entry.id != id) continue;
        if (entry.value.GetType() == TypeOf<CStringA>())
            return static_cast<const CStringA*>(entry.value.GetValuePtr());
        return nullptr;
    }
    return nullptr;
}

bool NetworkOptions::IsPresent(int id) const {
    return KindOf(id) == ValueKind::String ? FindString(id) != nullptr : FindLong(id) != nullptr;
}

// ---- Blob ----

void Blob::Append(const void* data, size_t length) {
    // Returns before data is touched, so a null pointer with length 0 is fine.
    if (length == 0) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_Data.insert(m_Data.end(), bytes, bytes + length);
}

// ---- NetworkRequest ----

NetworkRequest::NetworkRequest(NetworkManager* owner, const CStringA& url, shared_ptr<NetworkOptions> options,
                               int deliveryMode)
    : m_Owner(owner),
      m_Url(url),
      m_Options(std::move(options)),
      m_DeliveryMode(deliveryMode),
      m_StartTick(GetTickCount()) {}

NetworkRequest::~NetworkRequest() = default;

void NetworkRequest::OnData(const char* data, int length) {
    if (length <= 0) return;
    // Created with the first non-empty chunk. A transfer that brings no bytes leaves it null, and
    // FileRequest::Finished passes that null on in its TWebFile.
    if (!m_Body) m_Body = make_shared<Blob>();
    m_Body->Append(data, size_t(length));
}

void NetworkRequest::AddHeader(const char* line, int length) {
    m_HeaderLines.emplace_back(line, length);
}

void NetworkRequest::Cancel() {
    if (!m_InFlight) return;
    // Cleared before the manager is called, so a second Cancel, even one made from within
    // CancelRequest, returns at the check above.
    m_InFlight = 0;
    // The caller holds a reference, so counting this here never destroys it.
    if (m_Owner) m_Owner->CancelRequest(share<NetworkRequest>(this));
}

int NetworkRequest::OnProgress(int, int, int, int) { return 0; }

// The first line that begins with the name is used, and its value is what follows the first colon.
// For "Content-Length: 42\r\n" the colon is at 14, the rest is " 42\r\n", and trimming moves begin
// to 1 and end from 5 to 3, giving "42".
CStringA NetworkRequest::GetHeader(const TDesC8& name) const {
    for (const CStringA& line : m_HeaderLines) {
        if (!line.Des().StartsWith(name)) continue;
        const int32_t colon = line.Des().FindChar(':');
        // A colon in last place leaves nothing to take. The caller gets the same empty string as
        // for a header that never came.
        if (colon < 0 || colon == line.Length() - 1) return CStringA();
        const TDesC8 value = line.Des().Mid(colon + 1);
        // White space is the blank and tab to carriage return.
        int32_t begin = 0;
        int32_t end = value.Length();
        auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (begin < end && isSpace(value[begin])) ++begin;
        while (end > begin && isSpace(value[end - 1])) --end;
        return CStringA(value.Mid(begin, end - begin));
    }
    return CStringA();
}

void NetworkRequest::SetStatistics(double downloadedKiB, double speedKiB, double totalSeconds) noexcept {
    m_DownloadedSize = downloadedKiB;
    m_DownloadSpeed = speedKiB;
    m_TotalTime = totalSeconds;
}

// ---- FileRequest ----

FileRequest::FileRequest(NetworkManager* owner, const CStringA& url, Function<void, TWebFile> success,
                         Function<void, ErrorReason> failure, shared_ptr<NetworkOptions> options)
    : NetworkRequest(owner, url, std::move(options), 0), m_Success(std::move(success)), m_Failure(std::move(failure)) {}

// Both completions call a copy: a callback that releases the request's last
// handle cancels the request, which drops the stored callbacks mid-call.
void FileRequest::Finished() {
    const Function<void, TWebFile> success = m_Success;
    if (success) success(TWebFile{m_Url, m_Body});
}

void FileRequest::FinishedWithError(const ErrorReason& error) {
    const Function<void, ErrorReason> failure = m_Failure;
    if (failure) failure(ErrorReason(error));
}

// The callbacks go first, so nothing the manager does while cancelling can reach the caller
// through them. They go even when the request is not in flight, since that check is in the base
// method. Finished and FinishedWithError do nothing afterwards.
void FileRequest::Cancel() {
    m_Success.reset();
    m_Failure.reset();
    NetworkRequest::Cancel();
}

shared_ptr<RequestHandleImpl<FileRequest>> FireFileRequest(const CStringA& url, Function<void, TWebFile> success,
                                                           Function<void, ErrorReason> failure,
                                                           shared_ptr<NetworkOptions> options,
                                                           NetworkManager* manager) {
    // Without a manager neither callback is called; the null handle is the sole sign of it.
    if (!manager) return nullptr;
    shared_ptr<FileRequest> request(
        new FileRequest(manager, url, std::move(success), std::move(failure), std::move(options)));
    manager->AddRequest(request);
    return make_shared<RequestHandleImpl<FileRequest>>(request);
}

}  // namespace mirel::tm
