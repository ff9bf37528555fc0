#pragma once
// zemo::MakeThumbnail: a texture of an image file scaled to a box. The file is
// decoded and scaled on the application's worker thread; the texture is made
// on the requesting thread when it runs its dispatch queue, and kept in the
// application's texture cache under "<path>:<width>x<height>,<crop>". A
// texture the cache already holds is delivered at once, and the fresh one
// again later:
//
//     m_Request = zemo::MakeThumbnail({path, 200, 100, 1, 1},
//         tm::MakeMemberFunction<void, tm::shared_ptr<tm::Texture>>(this, &Tile::OnThumbnail));
//     m_Request = nullptr;   // no delivery after this (the work is skipped when it has not begun)
//
// Called on the main thread; the completion is called there too.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"

#include <cstdint>

namespace mirel::tm {
class DispatchQueue;
class Texture;
}  // namespace mirel::tm

namespace mirel::zemo {

struct ThumbnailParams {
    tm::CStringA path;
    int32_t width = 0;
    int32_t height = 0;
    int32_t crop = 1;      // non-zero: fill the box and cut the overhang; 0: fit inside it
    int32_t useCache = 0;  // look up and keep the texture in the application's texture cache
};

// "<path>:<width>x<height>,<crop>".
tm::CStringA ThumbnailCacheKey(const ThumbnailParams& params);

// One thumbnail in the making. The worker thread holds it too, hence the
// atomic count; its completion is called, copied and released only on the
// thread that made it (the last reference always goes back there).
class ThumbnailRequest : public tm::StdReferenced {
public:
    using Completion = tm::Function<void, tm::shared_ptr<tm::Texture>>;

    ThumbnailRequest(Completion completion, tm::shared_ptr<tm::DispatchQueue> queue);
    ~ThumbnailRequest() override;

    const Completion& GetCompletion() const noexcept { return m_Completion; }
    const tm::shared_ptr<tm::DispatchQueue>& GetQueue() const noexcept { return m_Queue; }

private:
    Completion m_Completion;
    tm::shared_ptr<tm::DispatchQueue> m_Queue;
};

// An empty path or a zero size calls the completion at once with null and
// gives no request. Without the application's worker nothing is made after
// the cache lookup. Keep the request while the result is wanted.
tm::shared_ptr<ThumbnailRequest> MakeThumbnail(const ThumbnailParams& params, ThumbnailRequest::Completion completion);

}  // namespace mirel::zemo
