#pragma once
// Texture tracks for image screens. zemo::ThumbnailSequence shows a local
// image file scaled to its "Box" (made once, off the main thread, see
// zemo::MakeThumbnail); zemo::SlideShow shows the current picture of the
// slide-show service, when the application offers one:
//
//     <Track ClassName="ThumbnailSequence" Path="/media/photos/a.jpg" Box="0 0 0 200 100 0" Crop="1"/>
//     <Track ClassName="SlideShow"/>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "ORB_ZEMO/Controls/ValueTrack.h"

#include <cstdint>

namespace mirel::tm {
class Texture;
}  // namespace mirel::tm

namespace mirel::zemo {

class ThumbnailRequest;

class ThumbnailSequence : public ValueTrack<tm::shared_ptr<tm::Texture>> {
public:
    ThumbnailSequence();
    // "Path", "Box", "Crop" and the track's part; no request, texture or requested flag.
    ThumbnailSequence(const ThumbnailSequence& other);
    ~ThumbnailSequence() override;

    tm::TDesC8 GetClassName() const override { return "ThumbnailSequence"; }
    const tm::TypeDesc* GetType() const override;
    // The track's keys, then the attributes "Path", "Box", "Crop".
    void Serialize(tm::ISerializator& serializator) override;

    tm::shared_ptr<tm::IAnimaTrack> Clone() override;
    // The texture facet for the shared-texture type; null for any other.
    tm::IBaseAnimatedVariableProvider* QueryProvider(const tm::TypeDesc* type) override;

    // Asks for the thumbnail on the first call (once in the track's life);
    // the texture with the control's weight once there is one, else weight 0.
    float GetValue(tm::shared_ptr<tm::Texture>& out) override;

    bool IsRequestPending() const noexcept { return bool(m_Request); }
    const tm::shared_ptr<tm::Texture>& GetTexture() const noexcept { return m_Texture; }

    tm::CStringA Path;
    tm::TBox3D<float> Box;  // the thumbnail is its width x height, truncated
    int32_t Crop = 1;

private:
    void OnThumbnail(tm::shared_ptr<tm::Texture> texture);

    int32_t m_Requested = 0;
    tm::shared_ptr<ThumbnailRequest> m_Request;
    tm::shared_ptr<tm::Texture> m_Texture;
};
TM_TYPE_NAME("class zemo::ThumbnailSequence", ThumbnailSequence)

// The current picture of a slide show. Nothing in the application offers one yet.
class ISlideShowService : public tm::Referenced {
public:
    ~ISlideShowService() override;
    // The picture to show now, or null.
    virtual tm::shared_ptr<tm::Texture> GetCurrentTexture() = 0;
};
// Service key: TypeOf<ISlideShowService*>().
TM_TYPE_NAME("class zemo::ISlideShowService", ISlideShowService)

class SlideShow : public ValueTrack<tm::shared_ptr<tm::Texture>> {
public:
    SlideShow();
    // Shares the service.
    SlideShow(const SlideShow& other);
    ~SlideShow() override;

    tm::TDesC8 GetClassName() const override { return "SlideShow"; }
    const tm::TypeDesc* GetType() const override;
    // The track's keys only.
    void Serialize(tm::ISerializator& serializator) override { tm::IAnimaTrack::Serialize(serializator); }

    // Takes the services' slide-show service, replacing the one it had.
    void Start(tm::IServiceProvider* services) override;
    tm::shared_ptr<tm::IAnimaTrack> Clone() override;
    // The texture facet for the shared-texture type; null for any other.
    tm::IBaseAnimatedVariableProvider* QueryProvider(const tm::TypeDesc* type) override;

    // The service's current picture with the control's weight; weight 0
    // without a service or a picture.
    float GetValue(tm::shared_ptr<tm::Texture>& out) override;

private:
    tm::shared_ptr<ISlideShowService> m_Service;
};
TM_TYPE_NAME("class zemo::SlideShow", SlideShow)

}  // namespace mirel::zemo
