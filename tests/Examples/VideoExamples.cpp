// The usage examples of the Video headers, copied from their opening comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Video/StreamInfo.h"
#include "Video/VideoStreamAsyncProvider.h"

namespace mirel::examples {

// Video/StreamInfo.h
void StreamInfoExample(tm::shared_ptr<tm::Referenced>& handle, tm::IVideoStreamAsyncProvider* streamService,
                       tm::IVideoStreamAsyncProvider::StreamFunction onStream, tm::Functor onError) {
    tm::StreamInfo info;
    info.type = "channels";
    info.id = "42";
    handle = streamService->RequestStream(info, onStream, onError);
}

// Video/VideoStreamAsyncProvider.h
void Play(const tm::CStringA& url);

void VideoStreamAsyncProviderExample(tm::shared_ptr<tm::Referenced>& handle, tm::IVideoStreamAsyncProvider* provider,
                                     const tm::StreamInfo& info, tm::Functor onFailure) {
    handle = provider->RequestStream(info, tm::MakeStaticFunction<void, tm::shared_ptr<tm::StreamHelper>>(
        [](tm::shared_ptr<tm::StreamHelper> stream) { Play(stream->url); }), onFailure);
}

}  // namespace mirel::examples
