// The usage examples of the ImageSequences headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Core/ServiceProvider.h"
#include "Graphics/Texture.h"
#include "ImageSequences/ImageRequest.h"
#include "ImageSequences/ImageSequence.h"
#include "ImageSequences/LiveImageSequence.h"
#include "SceneGraph/AnimaTrack.h"

namespace mirel::examples {

// ImageSequences/ImageRequest.h
void ImageRequestExample(tm::NetworkManager* manager, const tm::CStringA& url,
                         tm::Function<void, tm::TWebImage> onProgress, tm::Function<void, tm::TWebImage> onImage,
                         tm::Function<void, tm::ErrorReason> onError) {
    auto handle = tm::FireProgressiveImageRequest(manager, url, onProgress, onImage, onError, nullptr);
    // onProgress / onImage get {url, file, reader}; onError an ErrorReason (code -1: no image)
    // releasing the last reference to `handle` cancels: no further call comes
}

// ImageSequences/ImageSequence.h
void ImageSequenceExample(tm::IAnimatedVariableProvider<tm::shared_ptr<tm::Texture>>* facet,
                          tm::shared_ptr<tm::Texture>& texture) {
    [[maybe_unused]] float weight = facet->GetValue(texture);   // 0: no texture at this time
}

// ImageSequences/LiveImageSequence.h
void LiveImageSequenceExample(tm::LiveImageSequence* track, tm::IServiceProvider* services) {
    track->Start(services);   // the renderer, network, timers and texture cache
}

}  // namespace mirel::examples
