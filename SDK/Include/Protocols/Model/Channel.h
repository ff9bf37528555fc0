#pragma once
// orb::Channel: one TV channel as the screens see it. The channel converter
// makes one per entry of the channel list and fills its members; the channel
// model, the number finder and the web content cache share the same objects.
// The skin reads it by name: the serialized members, "BigIcon", "Preview",
// "Icon:<width>:<height>:<crop>:<style>", the string "Number", the items
// "favorite" and "Cast" (the programme on air, kept current) and the functors
// "favorite:<command>".
//
//     tm::shared_ptr<orb::Channel> channel(new orb::Channel(service));
//     channel->Id = "ch1";
//     channel->Number = 7;  // GetString("Number") answers "7"
//
// Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Model/CastTileInfo.h"

#include <cstdint>
#include <vector>

namespace mirel::orb {

class ITVService;

class Channel : public tm::SerializableToDataSource<Channel> {
public:
    // What the icon and preview URL functions are asked for.
    struct IconParam {
        tm::TDesC8 text;  // "gray" asks for the gray logo
        int32_t width = 0;
        int32_t height = 0;
        int32_t crop = 0;
    };
    using UrlFunction = tm::Function<tm::CStringA, IconParam>;
    // A picture made for one size (a logo) or width (a preview).
    struct SizedImage {
        int32_t size = 0;
        tm::CStringA url;
    };

    explicit Channel(tm::weak_ptr<ITVService> service);
    ~Channel() override;

    // ---- tm::ISerializable ----
    Channel* GetSerializedObject() override { return this; }
    tm::TDesC8 GetClassName() const override { return "Channel"; }
    const tm::TypeDesc* GetType() const override;
    // "Name", "Id", "EPGId", "Slug", "VideoStream", "ChannelName",
    // "Description", "Title", "IsAvailable", "Rating", "Number", "Language",
    // "LanguageId", "MayBeInappropriate", "CertRatingTag", all attributes.
    void Serialize(tm::ISerializator& serializator) override;

    // ---- tm::DataSource ----
    tm::TDesC8 GetType() override { return "Channel"; }
    // "favorite": the favourite item. "Cast": the tile of the programme on
    // air, renewed first when there is none or its programme is not on air
    // (a tile still loading is left alone).
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "favorite" and "favorite:<command>": the favourite item's functor of that command.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // The empty name: the change event, fired after the tile of a programme
    // that ended was renewed.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    // "BigIcon", "Preview" and "Icon:…" (the name may be wrapped in one pair
    // of parentheses), then the serialized texts.
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "Number" in decimal, empty for -1; then the serialized wide texts.
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    using tm::SerializableToDataSource<Channel>::GetStringId;
    using tm::SerializableToDataSource<Channel>::GetString;

    const tm::weak_ptr<ITVService>& GetBackEndService() const noexcept { return m_Service; }

    // Make an icon and a live-preview URL for a requested size; empty until the converter binds them.
    UrlFunction IconFunction;
    UrlFunction PreviewFunction;
    tm::CStringA Id;
    tm::CStringA EPGId;
    tm::CStringA Slug;
    int32_t Number = -1;  // -1: no number
    tm::CStringA VideoStream;
    std::vector<SizedImage> PreviewImages;  // in the converter's order
    std::vector<SizedImage> IconImages;
    tm::CStringA GrayIconTemplate;
    tm::CStringA IconTemplate;
    tm::CStringA LivePreviewTemplate;
    tm::CString ChannelName;
    tm::CString Description;
    tm::CStringA Distribution;  // such as "paid"
    tm::CString Title;
    int32_t IsAvailable = 0;
    int32_t Free = 1;
    int32_t MayBeInappropriate = 0;
    tm::CString CertRatingTag;
    float Rating = 0.0f;
    tm::CStringA LanguageId;
    tm::CString Language;
    int32_t CatchupPeriod = 0;  // seconds; 0: the EPG service's default
    tm::shared_ptr<tm::SceneDataProvider> Favorite;

    // Milliseconds added to the retry delay per refresh that found nothing on air.
    static constexpr int32_t kRetryStepMs = 300000;
    // Seconds after a programme's end at which its tile is renewed.
    static constexpr int64_t kRenewAfterEndSeconds = 30;

    const tm::shared_ptr<CastTileInfo>& GetCurrentCast() const noexcept { return m_CurrentCast; }
    bool IsCastPending() const noexcept { return bool(m_PendingCast); }
    bool HasCastTimer() const noexcept { return bool(m_RefreshTimer); }
    int32_t GetRetryCount() const noexcept { return m_RetryCount; }

private:
    // Asks the EPG service for the programme on air; without the service or
    // the EPG service the channel is left with no tile and no timer.
    void RenewCast();
    // The tile's programme is known: times the next renewal.
    void ScheduleCastRefresh(tm::shared_ptr<tm::SceneDataProvider> tile);
    void OnCastEnded();
    void OnCastRetry();

    tm::weak_ptr<ITVService> m_Service;
    tm::shared_ptr<CastTileInfo> m_CurrentCast;
    tm::shared_ptr<tm::Future> m_PendingCast;
    tm::shared_ptr<tm::CyclicTimer> m_RefreshTimer;
    // Fired once the current programme's tile is renewed.
    tm::EventsHolder m_ChangeEvent;
    int32_t m_RetryStep = kRetryStepMs;
    int32_t m_RetryCount = 0;
};
TM_TYPE_NAME("class orb::Channel", Channel)

}  // namespace mirel::orb
