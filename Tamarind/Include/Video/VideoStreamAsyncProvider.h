#pragma once
// tm::IVideoStreamAsyncProvider: where a video surface asks for the playable
// address of a resource, answered later with a tm::StreamHelper:
//
//     handle = provider->RequestStream(info, tm::MakeStaticFunction<void, tm::shared_ptr<tm::StreamHelper>>(
//         [](tm::shared_ptr<tm::StreamHelper> stream) { Play(stream->url); }), onFailure);
//
// Releasing the handle gives up the request. Main thread only.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Video/StreamInfo.h"

namespace mirel::tm {

// The answer to a stream request: the text that comes before the address, then the address.
class StreamHelper : public Referenced {
public:
    StreamHelper() = default;
    StreamHelper(const TDesC8& text, const TDesC8& address) : text(text), url(address) {}

    CStringA text;
    CStringA url;
};
TM_TYPE_NAME("class tm::StreamHelper", StreamHelper)

class IVideoStreamAsyncProvider {
public:
    using StreamFunction = Function<void, shared_ptr<StreamHelper>>;

    virtual ~IVideoStreamAsyncProvider() = default;
    // Asks for the stream of the resource `info` names; `onStream` gets the
    // answer, `onFailure` is called on failure. The handle keeps the request
    // going; null when none could be made (then neither is called).
    virtual shared_ptr<Referenced> RequestStream(const StreamInfo& info, StreamFunction onStream,
                                                 Functor onFailure) = 0;
};
TM_TYPE_NAME("class tm::IVideoStreamAsyncProvider", IVideoStreamAsyncProvider)

}  // namespace mirel::tm
