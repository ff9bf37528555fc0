#include "ORB_ZEMO/Controls/LiveStringSequence.h"

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/Variant.h"
#include "DataProvider/BuiltinFunctions.h"
#include "DataProvider/DataSource.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/TransferLimits.h"

#include <algorithm>
#include <cstdint>

namespace mirel::zemo {

namespace {

constexpr tm::TDesC8 kFileScheme{"file://", 7};

// The body as text without its trailing line ends.
tm::CString BodyText(const tm::TWebFile& file) {
    tm::FileInMemory* body = file.body.get();
    const uint8_t* data = body ? body->GetData() : nullptr;
    if (!data) return tm::CString();
    tm::CString text =
        tm::CString::FromUtf8(tm::TDesC8(reinterpret_cast<const char*>(data), int32_t(body->GetSize())));
    int32_t length = text.Length();
    while (length > 0 && (text[length - 1] == u'\n' || text[length - 1] == u'\r')) --length;
    return length == text.Length() ? text : tm::CString(text.Ptr(), length);
}

// The longest body a text of `maxLength` UTF-16 units can come in: three
// UTF-8 bytes a unit, and a few line ends after it.
int64_t LongestBody(int32_t maxLength) { return int64_t(std::max(maxLength, 0)) * 3 + 16; }

// At least two units, at most `maxLength`, no control character and no angle bracket.
bool IsAcceptable(const tm::CString& text, int32_t maxLength) {
    if (text.Length() < 2 || text.Length() > maxLength) return false;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char16_t c = text[i];
        if (c < 0x20 || c == u'<' || c == u'>') return false;
    }
    return true;
}

}  // namespace

LiveStringSequence::LiveStringSequence() = default;

LiveStringSequence::LiveStringSequence(const LiveStringSequence& other)
    : ValueTrack(other),
      Url(other.Url),
      Period(other.Period),
      CachedId(other.CachedId),
      MaxLength(other.MaxLength),
      Format(other.Format),
      m_Started(other.m_Started),
      m_Services(other.m_Services),
      m_Network(other.m_Network),
      m_Timers(other.m_Timers),
      m_Finished(other.m_Finished),
      m_Value(other.m_Value) {}

// The request handle cancels its request as it goes; the timer handle stops its timer.
LiveStringSequence::~LiveStringSequence() = default;

const tm::TypeDesc* LiveStringSequence::GetType() const { return tm::TypeOf<LiveStringSequence>(); }

void LiveStringSequence::Serialize(tm::ISerializator& serializator) {
    tm::IAnimaTrack::Serialize(serializator);
    serializator.Process(tm::MakeMember("Url", Url, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Period", Period, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("CachedId", CachedId, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("MaxLength", MaxLength, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Format", Format, tm::MemberFlags::Attribute));
}

void LiveStringSequence::Start(tm::IServiceProvider* services) {
    if (m_Started) return;
    m_Started = true;
    m_Services = tm::FindService<tm::IPermanentServiceProvider>(services);
    m_Network = tm::FindService<tm::NetworkManager>(services);
    m_Timers = tm::FindService<tm::ITimerManager>(services);
    if (CachedId.IsEmpty() || !m_Services) return;
    auto* source = tm::FindService<tm::DataSource>(m_Services.get());
    if (!source) return;
    tm::CString stored;
    if (!source->GetString(tm::CStringA::Concat3("$StoredString", ":", CachedId), stored) || stored.IsEmpty())
        return;
    if (stored == tm::CString(kRejected))
        m_Finished = 1;  // shows nothing and fetches nothing
    else
        FormatValue(stored);
}

tm::shared_ptr<tm::IAnimaTrack> LiveStringSequence::Clone() {
    return tm::shared_ptr<tm::IAnimaTrack>(new LiveStringSequence(*this));
}

float LiveStringSequence::GetValue(tm::CString& out) {
    if (m_Finished != 0 || Url.IsEmpty()) return 1.0f;
    if (!m_Value.IsEmpty()) {
        out = m_Value;
        return 1.0f;
    }
    if (m_Request || m_RetryTimer) return 1.0f;
    const tm::AnimaControl* control = m_AnimaControl.get();
    if (control && control->Enabled != 0 && control->PlayRate != 0.0f && m_Reserved == 0) Request();
    return 1.0f;
}

void LiveStringSequence::Request() {
    m_RetryTimer.reset();
    if (Url.Length() > kFileScheme.Length() && Url.Des().StartsWith(kFileScheme)) return;
    if (!m_Network) return;
    // A text, no longer than the longest one taken could be in UTF-8, so a
    // longer body is refused while it arrives.
    tm::shared_ptr<tm::NetworkOptions> options =
        tm::WithRequestKind(m_Network->GetDefaultOptions().get(), tm::RequestKind::Text);
    options->Set(tm::OptMaxBodySize, long(LongestBody(MaxLength)));
    m_Request = tm::FireFileRequest(
        Url, tm::MakeMemberFunction<void, tm::TWebFile>(this, &LiveStringSequence::OnAnswer),
        tm::MakeMemberFunction<void, tm::ErrorReason>(this, &LiveStringSequence::OnError), options, m_Network.get());
}

void LiveStringSequence::OnAnswer(tm::TWebFile file) {
    m_Request.reset();
    const tm::CString text = BodyText(file);
    if (IsAcceptable(text, MaxLength)) {
        FormatValue(text);
        Store(text);
        return;
    }
    Store(tm::CString(kRejected));
    m_Finished = 1;
}

void LiveStringSequence::OnError(tm::ErrorReason error) {
    m_Request.reset();
    if (error.code == tm::kTooLargeErrorCode) {
        // Too long to show: refused as a text over MaxLength is, and not asked for again.
        TMLOG(tm::LogWarning, "LiveStringSequence::OnError: the text is longer than ", MaxLength, " units");
        Store(tm::CString(kRejected));
        m_Finished = 1;
        return;
    }
    if (m_Timers)
        m_RetryTimer = m_Timers->AddTimer(tm::MakeMemberFunctor(this, &LiveStringSequence::Request),
                                          uint32_t(Period > 0 ? Period : 0));
    TMLOG(tm::LogWarning, "LiveStringSequence::OnError: ", error.error, " (", error.code, ")");
}

void LiveStringSequence::FormatValue(const tm::CString& text) {
    if (Format.IsEmpty()) {
        m_Value = text;
        return;
    }
    try {
        m_Value = tm::FormatText(tm::variant(Format), tm::variant(text));
    } catch (...) {  // tm::Exception or a standard one alike
        m_Value = text;
    }
}

void LiveStringSequence::Store(const tm::CString& text) {
    if (CachedId.IsEmpty() || !m_Services) return;
    // Stored directly: the text never becomes part of a functor name.
    auto* variables = tm::FindService<ApplicationVariables>(m_Services.get());
    if (!variables) return;
    tm::CStringA argument(CachedId);
    argument += ':';
    argument += tm::CStringA::FromWide(text);
    variables->StoreString(argument);
}

}  // namespace mirel::zemo
