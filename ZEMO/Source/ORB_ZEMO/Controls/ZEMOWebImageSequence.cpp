/*
 * Shows the web image of whichever channel id is currently set, fetching it lazily. Start keeps
 * the permanent services; after that GetValue calls Refresh, which compares BigIconId with
 * m_LastRequest and asks the cache on a difference. UpdateTime asks for nothing itself but reports
 * a change while a new id waits, which leads to the evaluation that fetches it.
 */
#include "ORB_ZEMO/Controls/ZEMOWebImageSequence.h"

#include "Core/ServiceProvider.h"
#include "Protocols/WebContentCache.h"

namespace mirel::zemo {

namespace {

tm::TDesC8 ContentTypeToText(int32_t value) {
    switch (value) {
        case ZEMOWebImageSequence::kIcon: return "icon";
        case ZEMOWebImageSequence::kPreview: return "preview";
        default: return "Unknown";
    }
}

int32_t ContentTypeFromText(const tm::TDesC8& text) {
    return text == tm::TDesC8("preview") ? ZEMOWebImageSequence::kPreview : ZEMOWebImageSequence::kIcon;
}

}  // namespace

ZEMOWebImageSequence::ZEMOWebImageSequence() : ForwardingTextureTrack(tm::AnimaControl::Create()) {}

ZEMOWebImageSequence::ZEMOWebImageSequence(const ZEMOWebImageSequence& other)
    : ForwardingTextureTrack(other), BigIconId(other.BigIconId), ContentType(other.ContentType),
      SwitchTextureAfterUpdate(other.SwitchTextureAfterUpdate), m_Services(other.m_Services),
      m_LastRequest(other.m_LastRequest) {}

ZEMOWebImageSequence::~ZEMOWebImageSequence() = default;

const tm::TypeDesc* ZEMOWebImageSequence::GetType() const { return tm::TypeOf<ZEMOWebImageSequence>(); }

void ZEMOWebImageSequence::Serialize(tm::ISerializator& serializator) {
    tm::IAnimaTrack::Serialize(serializator);
    serializator.Process(
        tm::MakeMember("SwitchTextureAfterUpdate", SwitchTextureAfterUpdate, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("BigIconId", BigIconId, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeEnumMember("ContentType", ContentType, &ContentTypeToText, &ContentTypeFromText,
                                            tm::MemberFlags::Attribute));
}

void ZEMOWebImageSequence::Start(tm::IServiceProvider* services) {
    if (m_Services || !services) return;
    // Kept as an owning reference because later refreshes come from GetValue, which receives no
    // services.
    m_Services = tm::FindService<tm::IPermanentServiceProvider>(services);
    Refresh();
}

// Only the id is compared, so a change of ContentType alone waits for the next id.
void ZEMOWebImageSequence::Refresh() {
    // Not started yet: nothing to ask, and nothing recorded as asked.
    if (!m_Services || BigIconId == m_LastRequest) return;
    m_Source.reset();
    m_Unshown = true;
    if (BigIconId.IsEmpty()) return;
    auto* cache = tm::FindService<orb::WebContentCache>(m_Services.get());
    tm::shared_ptr<tm::IAnimaTrack> image;
    if (cache && ContentType == kIcon) image = cache->GetIcon(BigIconId);
    if (cache && ContentType == kPreview) image = cache->GetPreview(BigIconId, SwitchTextureAfterUpdate, -1);
    if (image) {
        image->Start(m_Services.get());
        m_Source = image;
    }
    // Recorded even when no image came, so an id the cache has nothing for is not asked again at
    // each evaluation.
    m_LastRequest = BigIconId;
}

tm::shared_ptr<tm::IAnimaTrack> ZEMOWebImageSequence::Clone() {
    return tm::shared_ptr<tm::IAnimaTrack>(new ZEMOWebImageSequence(*this));
}

bool ZEMOWebImageSequence::UpdateTime(float timeStep, int32_t frameId) {
    // A false base step returns before m_Unshown is cleared, so the pending change is still
    // reported by a later step.
    if (!UpdateBaseTime(timeStep, frameId)) return false;
    const bool imageChanged = m_Source && m_Source->UpdateTime(timeStep, frameId);
    const bool unasked = BigIconId != m_LastRequest;  // Refresh asks in the next evaluation
    // A new id is reported twice: first as unasked, then, once GetValue has fetched its image,
    // through m_Unshown. After that only the image's own changes count.
    const bool changed = imageChanged || unasked || m_Unshown;
    m_Unshown = false;
    return changed;
}

float ZEMOWebImageSequence::GetValue(tm::shared_ptr<tm::Texture>& out) {
    Refresh();
    return ForwardingTextureTrack::GetValue(out);
}

}  // namespace mirel::zemo
