#pragma once
// tm::LiveImageSequence: a track whose value is a web image (or a file of the
// image file system), fetched once or again every Period of track time (live
// previews), with a track shown while nothing has arrived and another after
// the request finally failed; progressive JPEGs sharpen while they load and
// animated GIFs play on their frame times:
//
//     <Track ClassName="LiveImageSequence"><Url>https://cdn.example/logo.png</Url>
//         <ErrorFallback ClassName="ImageSequence">...</ErrorFallback></Track>
//
// and in code:
//
//     track->Start(services);   // the renderer, network, timers and texture cache
//
// An address that still holds an address template's braces ("{width}") is
// never sent. The back end's live icon and preview sequences derive from it
// and replace the virtual operations marked below. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Graphics/ImageReader.h"
#include "Graphics/Texture.h"
#include "ImageSequences/ImageRequest.h"
#include "SceneGraph/AnimaTrack.h"

#include <cstddef>
#include <cstdint>

namespace mirel::tm {

class CyclicTimer;
class ITextureCache;
class ITimerManager;
class NetworkManager;
class Renderer;

class LiveImageSequence : public IAnimaTrack, public IAnimatedVariableProvider<shared_ptr<Texture>> {
public:
    // A single image of a file is read this many times before the error
    // fallback shows; a web one is asked once (below).
    static constexpr int32_t kSingleImageRequests = 5;
    // Milliseconds before a failed request is tried again (files, and
    // periodic web images).
    static constexpr uint32_t kRetryAfterNotFound = 12000;
    static constexpr uint32_t kRetryAfterError = 1000;
    // A single web image that failed (no answer, an answer too large, a
    // refusal) is not asked for again at once, by this sequence or another:
    // each screen (the top menu) may ask for its address once, and the screen
    // where it last failed no sooner than this after the failure. The error
    // fallback shows meanwhile. A failure that may pass (no answer, a server
    // in trouble) rests that long, then asks once more the next time it is
    // shown; an answer refused or too large stays failed on its screen.
    static constexpr uint32_t kAskFailedAgainAfter = 60000;
    // Addresses whose last ask failed that the process remembers; past it
    // the oldest failure is forgotten.
    static constexpr size_t kRememberedFailures = 256;
    // A picture that came but does not decode (a truncated file) is not
    // asked for again at once: the server would send the same bytes. It rests
    // this long (a periodic one a period), then asks once more while shown.
    static constexpr uint32_t kRestAfterUndecodable = 300000;

    LiveImageSequence();
    LiveImageSequence(const CStringA& url, int32_t period);
    LiveImageSequence(const LiveImageSequence& other);
    ~LiveImageSequence() override;

    TDesC8 GetClassName() const override { return "LiveImageSequence"; }
    const TypeDesc* GetType() const override;
    // The track's keys, then "Url", "Period", "TimeOffset", "LoadingFallback",
    // "ErrorFallback" (tracks by class name), "IsProgressive", "ForceCreateTexture".
    void Serialize(ISerializator& serializator) override;

    // False for a single image whose texture no longer counts as new.
    bool IsActive() override;
    // Whether the texture counts as new in this frame; without one, the loading fallback's answer.
    bool HasValue() override;
    bool UpdateTime(float timeStep, int32_t frameId) override;
    // Takes the services once (and starts both fallbacks with them).
    void Start(IServiceProvider* services) override;
    // Shares services, fallbacks, Url and settings; no request, timer or texture.
    shared_ptr<IAnimaTrack> Clone() override;
    // The texture facet, for every type.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    // Per frame: requests, retries, deferred images and fallbacks (see the .cpp).
    float GetValue(shared_ptr<Texture>& out) override;

    // Replaceable operations.
    virtual void OnImageProgress(TWebImage image);
    virtual void OnImageReceived(TWebImage image);
    virtual void SetTexture(const shared_ptr<Texture>& texture);
    // Shows the image, in the current texture when it fits; false (and no
    // texture) when it does not decode.
    virtual bool ApplyImage(const shared_ptr<ImageReader>& reader);
    virtual void OnError(ErrorReason error);
    virtual shared_ptr<Texture> CreateTexture(const shared_ptr<ImageReader>& reader);
    virtual void Request();

    // Forgets every address whose ask failed (a fresh start, tests).
    static void ForgetFailedAddresses();

    bool HasError() const noexcept { return m_Error; }
    // The rest after the last failure, ms; 0 while nothing rests.
    uint32_t GetRest() const noexcept { return m_Timer && m_Error ? m_Rest : 0; }
    bool IsRequestInFlight() const noexcept { return bool(m_Request); }
    bool HasPendingTimer() const noexcept { return bool(m_Timer); }
    const shared_ptr<Texture>& GetTexture() const noexcept { return m_Texture; }
    // Textures installed so far.
    int32_t GetTextureCount() const noexcept { return m_TextureCount; }
    bool IsCached() const noexcept { return m_Cached; }

    CStringA Url;
    int32_t Period = -1;      // milliseconds of track time; -1 a single image
    int32_t TimeOffset = -1;  // milliseconds
    shared_ptr<IAnimaTrack> LoadingFallback;
    shared_ptr<IAnimaTrack> ErrorFallback;
    int32_t IsProgressive = 0;
    int32_t ForceCreateTexture = 0;

protected:
    // Whether the current texture counts as new in the control's present frame
    // (always until GetValue handed it out).
    bool IsTextureNew() const;
    // Schedules Request after `delay` ms as the pending timer.
    void ScheduleRequest(uint32_t delay);
    // After the last request failed: rests kAskFailedAgainAfter when the failure may pass.
    void RestAfterFailure(const ErrorReason& error);
    // The request's failure: remembered for the address, then OnError.
    void OnRequestFailed(ErrorReason error);
    // A single web image, asked once (see kAskFailedAgainAfter).
    bool IsWebPicture() const;
    // The picture that came does not decode: nothing of it shows, the error
    // fallback does, and the sequence rests (kRestAfterUndecodable, a
    // periodic one its period). Logged once until a picture shows again.
    void FailUndecodable();
    void EndRest();
    // Shows the next frame of the animated GIF and waits for its time.
    void NextGifFrame();
    // Adds the current texture to the texture cache under the Url, once.
    void CacheTexture(const shared_ptr<FileInMemory>& file);
    void DropDeferredImage();

    Renderer* m_Renderer = nullptr;
    shared_ptr<NetworkManager> m_Network;
    shared_ptr<ITimerManager> m_Timers;
    shared_ptr<ITextureCache> m_TextureCache;
    shared_ptr<Referenced> m_Request;  // the handle of the request in flight
    shared_ptr<CyclicTimer> m_Timer;   // a delayed request, a retry or the GIF frame timer
    int32_t m_RequestsLeft = kSingleImageRequests - 1;
    bool m_Error = false;
    uint32_t m_Rest = 0;       // the last rest after a failure, ms
    bool m_RestOver = false;   // asks again in the next GetValue
    bool m_UndecodableTold = false;
    bool m_IsFile = false;
    shared_ptr<ImageReader> m_DeferredReader;
    shared_ptr<FileInMemory> m_DeferredFile;
    int32_t m_LastPeriodIndex = 0;
    shared_ptr<Texture> m_Texture;
    int32_t m_TextureCount = 0;
    int32_t m_NewUntilFrameId = -1;
    bool m_TextureUnseen = false;  // set, not yet handed out by GetValue
    bool m_Cached = false;
    shared_ptr<SequenceImageReader> m_Gif;
};
TM_TYPE_NAME("class tm::LiveImageSequence", LiveImageSequence)

}  // namespace mirel::tm
