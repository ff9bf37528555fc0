/*
 * Provides two texture tracks whose picture comes from outside the key frames. ThumbnailSequence
 * starts its one request from GetValue and answers weight 0 until OnThumbnail has stored a
 * texture, while SlideShow asks the service found in Start for its current picture on each call.
 * Both leave the output untouched when they have no picture.
 */
#include "ORB_ZEMO/Controls/ThumbnailSequence.h"

#include "Core/Function.h"
#include "Core/ServiceProvider.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/Caches/ThumbnailRequest.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace mirel::zemo {

namespace {

// A box side in whole pixels: truncated, 0 for a negative or undefined side.
int32_t WholeSide(float minimum, float maximum) {
    const double side = std::trunc(double(maximum) - double(minimum));
    // The negated test also catches a NaN side, for which any ordering comparison is false. A box
    // from 0 to 99.9 gives 99; the cap below keeps the cast within the range of int32_t.
    if (!(side > 0.0)) return 0;
    return side >= double(INT32_MAX) ? INT32_MAX : int32_t(side);
}

}  // namespace

// ---- ThumbnailSequence ----

ThumbnailSequence::ThumbnailSequence() = default;

// The other track's request is left behind because its callback is bound to that track. The copy
// makes its own on its first GetValue.
ThumbnailSequence::ThumbnailSequence(const ThumbnailSequence& other)
    : ValueTrack(other), Path(other.Path), Box(other.Box), Crop(other.Crop) {}

// Dropping the request stops its delivery.
ThumbnailSequence::~ThumbnailSequence() = default;

const tm::TypeDesc* ThumbnailSequence::GetType() const { return tm::TypeOf<ThumbnailSequence>(); }

void ThumbnailSequence::Serialize(tm::ISerializator& serializator) {
    tm::IAnimaTrack::Serialize(serializator);
    serializator.Process(tm::MakeMember("Path", Path, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Box", Box, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Crop", Crop, tm::MemberFlags::Attribute));
}

tm::shared_ptr<tm::IAnimaTrack> ThumbnailSequence::Clone() {
    return tm::shared_ptr<tm::IAnimaTrack>(new ThumbnailSequence(*this));
}

tm::IBaseAnimatedVariableProvider* ThumbnailSequence::QueryProvider(const tm::TypeDesc* type) {
    return FacetOfOwnType(type);
}

float ThumbnailSequence::GetValue(tm::shared_ptr<tm::Texture>& out) {
    if (!m_Texture && m_Requested == 0) {
        // Set before the call and not cleared afterwards, so if a null texture is delivered the
        // track stays at weight 0 instead of asking again on each frame.
        m_Requested = 1;
        const ThumbnailParams params{Path, WholeSide(Box.min.x, Box.max.x), WholeSide(Box.min.y, Box.max.y), Crop, 1};
        // A cached texture arrives during the call, before the request is kept.
        tm::shared_ptr<ThumbnailRequest> request = MakeThumbnail(
            params, tm::MakeMemberFunction<void, tm::shared_ptr<tm::Texture>>(this, &ThumbnailSequence::OnThumbnail));
        m_Request = std::move(request);
    }
    if (!m_Texture) return 0.0f;
    out = m_Texture;
    return ControlWeight();
}

// Main thread. The request is kept by this track: the call never outlives it.
void ThumbnailSequence::OnThumbnail(tm::shared_ptr<tm::Texture> texture) {
    m_Request = nullptr;
    if (texture) m_Texture = std::move(texture);
}

// ---- SlideShow ----

ISlideShowService::~ISlideShowService() = default;

SlideShow::SlideShow() = default;

SlideShow::SlideShow(const SlideShow& other) : ValueTrack(other), m_Service(other.m_Service) {}

SlideShow::~SlideShow() = default;

const tm::TypeDesc* SlideShow::GetType() const { return tm::TypeOf<SlideShow>(); }

void SlideShow::Start(tm::IServiceProvider* services) {
    // Holding a counted pointer keeps the service alive for the track; when none is found,
    // GetValue answers weight 0.
    m_Service = tm::shared_ptr<ISlideShowService>(tm::FindService<ISlideShowService>(services));
}

tm::shared_ptr<tm::IAnimaTrack> SlideShow::Clone() { return tm::shared_ptr<tm::IAnimaTrack>(new SlideShow(*this)); }

tm::IBaseAnimatedVariableProvider* SlideShow::QueryProvider(const tm::TypeDesc* type) { return FacetOfOwnType(type); }

float SlideShow::GetValue(tm::shared_ptr<tm::Texture>& out) {
    if (!m_Service) return 0.0f;
    // Fetched into a local first, so that the caller's texture survives when the service has no
    // picture.
    tm::shared_ptr<tm::Texture> texture = m_Service->GetCurrentTexture();
    if (!texture) return 0.0f;
    out = std::move(texture);
    return ControlWeight();
}

}  // namespace mirel::zemo
