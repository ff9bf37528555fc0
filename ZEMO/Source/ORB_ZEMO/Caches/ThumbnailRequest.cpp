/*
 * Makes a thumbnail texture in three steps across two threads. MakeThumbnail looks in the texture
 * cache and pushes a job, RunJob decodes and scales on the worker, and Deliver, posted to the
 * requester's dispatch queue, makes the texture, caches it and calls the completion. The request's
 * reference count is the cancel signal between them: when the job's own reference is the last one,
 * the remaining work is skipped. The parameters travel by value, so lookup and insertion build the
 * same cache key.
 */
#include "ORB_ZEMO/Caches/ThumbnailRequest.h"

#include "Core/DispatchQueue.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/Worker.h"
#include "Engine/App/GuiApplication.h"
#include "FIO/VFS.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/Renderer.h"
#include "Graphics/Surface.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/ApplicationService.h"
#include "ORB_ZEMO/Caches/ImageThumbnail.h"

#include <cctype>
#include <exception>
#include <utility>

namespace mirel::zemo {

namespace {

// Videos, application packages and sounds have no picture to scale.
bool IsMediaFile(const tm::TDesC8& path) {
    static constexpr const char* kExtensions[] = {"mp4", "apk", "mp3", "m4a", "ogg", "flac"};
    int32_t dot = -1;
    for (int32_t i = 0; i < path.Length(); ++i) {
        if (path[i] == '.') dot = i;
        // A separator forgets the dot, so a dot in a folder name is no extension: "/a.mp4/cover"
        // ends with -1 and gives false, "/a.b/c.MP4" gives "MP4".
        if (path[i] == '/' || path[i] == '\\') dot = -1;
    }
    if (dot < 0) return false;
    const tm::TDesC8 extension = path.Mid(dot + 1);
    for (const char* known : kExtensions) {
        const tm::TDesC8 name(known);
        if (name.Length() != extension.Length()) continue;
        bool same = true;
        // Lower-cases the path's side alone, so the entries of kExtensions must be lower case. The
        // cast keeps bytes above 127 from reaching tolower as negative values.
        for (int32_t i = 0; i < name.Length() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(extension[i])) == name[i];
        if (same) return true;
    }
    return false;
}

// Requesting thread: makes the texture and calls the completion, unless only
// this task still holds the request.
void Deliver(const ThumbnailParams& params, const tm::shared_ptr<ThumbnailRequest>& request,
             const tm::shared_ptr<tm::Bitmap>& bitmap) {
    if (request->GetRefCount() == 1) return;
    tm::shared_ptr<tm::Texture> texture;
    if (bitmap) {
        if (tm::Renderer* renderer = ApplicationService<tm::Renderer>())
            texture = renderer->CreateTextureFromSurface(bitmap, renderer->GetDefaultTextureParameters());
        // A failed thumbnail is not cached, so the next request for it decodes again.
        if (texture && params.useCache != 0)
            if (tm::ITextureCache* cache = ApplicationService<tm::ITextureCache>())
                cache->Add(ThumbnailCacheKey(params), texture, nullptr, 0);
    }
    // A copy: the completion may release the request.
    const ThumbnailRequest::Completion completion = request->GetCompletion();
    // The texture is null here for a media file, an image that could not be decoded or a missing
    // renderer; the requester still gets its answer.
    if (completion) completion(texture);
}

// Worker thread. The last reference to the request and the bitmap go to the
// requesting thread inside the task, handed over under the queue's mutex.
void RunJob(const ThumbnailParams& params, tm::shared_ptr<ThumbnailRequest> request) {
    tm::shared_ptr<tm::Bitmap> bitmap;
    if (request->GetRefCount() > 1 && !IsMediaFile(params.path)) {
        try {
            bitmap = GetImageThumbnail(params.path, uint32_t(params.width), uint32_t(params.height), params.crop != 0);
        } catch (const std::exception& e) {
            TMLOG(tm::LogError, "MakeThumbnail: ", params.path, ": ", e.what());
        } catch (...) {
            TMLOG(tm::LogError, "MakeThumbnail: ", params.path, ": unknown exception");
        }
    }
    // A reference of its own: once the request is moved into the task, the other thread may
    // destroy it together with its m_Queue, while the guard below still has to unlock this queue's
    // mutex.
    const tm::shared_ptr<tm::DispatchQueue> queue = request->GetQueue();
    tm::PlatformMutex::Guard guard(queue->GetMutex());
    queue->Post([params, request = std::move(request), bitmap = std::move(bitmap)] {
        Deliver(params, request, bitmap);
    });
}

}  // namespace

tm::CStringA ThumbnailCacheKey(const ThumbnailParams& params) {
    tm::CStringA key;
    // The path "/a.png" with 200, 100 and crop 1 gives "/a.png:200x100,1". The crop value is part
    // of the key because fitting and filling the same box give different pictures.
    key.Format("%S:%ix%i,%i", params.path, params.width, params.height, params.crop);
    return key;
}

ThumbnailRequest::ThumbnailRequest(Completion completion, tm::shared_ptr<tm::DispatchQueue> queue)
    : m_Completion(std::move(completion)), m_Queue(std::move(queue)) {}

ThumbnailRequest::~ThumbnailRequest() = default;

tm::shared_ptr<ThumbnailRequest> MakeThumbnail(const ThumbnailParams& params, ThumbnailRequest::Completion completion) {
    if (params.width == 0 || params.height == 0 || params.path.IsEmpty()) {
        // Runs before this function returns, as does the cached delivery below, so the requester
        // has no handle yet when it is called.
        if (completion) completion(nullptr);
        return nullptr;
    }
    if (params.useCache != 0)
        if (tm::ITextureCache* cache = ApplicationService<tm::ITextureCache>())
            // Memory and the disk store only: the name is no image file.
            if (const tm::shared_ptr<tm::Texture> cached = cache->Find(ThumbnailCacheKey(params)))
                if (completion) completion(cached);
    tm::shared_ptr<ThumbnailRequest> request(
        new ThumbnailRequest(std::move(completion), tm::DispatchQueue::GetCurrent()));
    // The job holds a second reference, which makes a count above 1 mean that the requester still
    // waits. It is moved out of the lambda (hence mutable), so the worker keeps none after the
    // hand-over.
    if (tm::Worker* worker = ApplicationService<tm::Worker>())
        worker->Push([params, job = request](tm::Condition&) mutable { RunJob(params, std::move(job)); });
    return request;
}

}  // namespace mirel::zemo
