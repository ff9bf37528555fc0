#pragma once
// zemo::ZEMOWebImageSequence: a texture track that shows the logo or the live
// preview of the channel "BigIconId" names, asked of the web content cache
// again whenever the id changes (typically bound to the focused item):
//
//     <Track ClassName="ZEMOWebImageSequence" BigIconId="ch1" ContentType="preview" SwitchTextureAfterUpdate="1"/>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "ORB_ZEMO/Controls/ForwardingTextureTrack.h"

#include <cstdint>

namespace mirel::zemo {

// The current image track is the forwarded source.
class ZEMOWebImageSequence : public ForwardingTextureTrack {
public:
    // The "ContentType" values.
    enum Content : int32_t { kIcon = 0, kPreview = 1 };

    // With a fresh control of its own.
    ZEMOWebImageSequence();
    // Every member; the provider and the image track are shared.
    ZEMOWebImageSequence(const ZEMOWebImageSequence& other);
    ~ZEMOWebImageSequence() override;

    tm::TDesC8 GetClassName() const override { return "ZEMOWebImageSequence"; }
    const tm::TypeDesc* GetType() const override;
    // The track's keys, then "SwitchTextureAfterUpdate", "BigIconId" and
    // "ContentType" ("icon", "preview"; another value is written "Unknown",
    // any other text reads as "icon"), all attributes.
    void Serialize(tm::ISerializator& serializator) override;

    // Keeps the permanent services and asks for the image; once.
    void Start(tm::IServiceProvider* services) override;
    tm::shared_ptr<tm::IAnimaTrack> Clone() override;
    // Its own time step; true when the shown texture may change: a new id to
    // ask for, an image track not evaluated yet, or the image track's own
    // answer (a logo that is shown changes nothing, so a still list draws nothing).
    bool UpdateTime(float timeStep, int32_t frameId) override;

    // Refresh, then the image track's texture and weight; 0 without one.
    float GetValue(tm::shared_ptr<tm::Texture>& out) override;

    // A changed "BigIconId" drops the image and asks for the new one; an
    // empty id asks nothing and keeps the last id asked for.
    void Refresh();

    const tm::shared_ptr<tm::IAnimaTrack>& GetImageTrack() const noexcept { return m_Source; }

    tm::CStringA BigIconId;
    int32_t ContentType = kIcon;
    int32_t SwitchTextureAfterUpdate = 0;

private:
    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    tm::CStringA m_LastRequest;
    bool m_Unshown = true;  // the image track has not been evaluated since it came
};
TM_TYPE_NAME("class zemo::ZEMOWebImageSequence", ZEMOWebImageSequence)

}  // namespace mirel::zemo
