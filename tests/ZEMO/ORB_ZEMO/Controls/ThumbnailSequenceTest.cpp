// Thumbnails made on a real worker from PNG and JPEG files while the test
// plays the main thread: sizes, cache keys and colours, the files that give
// none, cache hits delivered twice, requests dropped before delivery; and the
// slide show over a service of the test's own.

#include "Core/DispatchQueue.h"
#include "Core/Worker.h"
#include "Engine/App/GuiApplication.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/Caches/ThumbnailRequest.h"
#include "ORB_ZEMO/Controls/ThumbnailSequence.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/ImageTrackKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ScratchFolder.h"

#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// Registered while the globals are set up, before the tests run. GoogleTest takes ownership of the
// environment; the variable exists only to make the call happen.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using tm::shared_ptr;
using zemo::SlideShow;
using zemo::ThumbnailSequence;

// The application's services as the thumbnails find them: the image-track
// kit's renderer and counting texture cache, and a started worker.
class ThumbnailServices final : public tm::IServiceProvider {
public:
    ThumbnailServices() : worker(tm::Worker::Create()) { worker->Start(); }
    // Stops the worker while the kit is still whole, because jobs may use its services.
    ~ThumbnailServices() override { worker->Stop(); }
    // Answers for the worker itself and passes every other type on to the kit.
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::Worker*>()) return worker.get();
        return kit.GetService(type);
    }

    ImageTrackKit kit;
    // Declared after the kit and therefore destroyed before it.
    shared_ptr<tm::Worker> worker;
};

// Reads the whole of level 0 and picks one pixel by row stride and pixel size. With 4 bytes a
// pixel and a stride of 800, pixel (10, 50) starts at 50 * 800 + 10 * 4 = 40040. The position is
// not checked, so x and y must lie inside the texture.
Rgba PixelAt(const shared_ptr<tm::Texture>& texture, uint32_t x, uint32_t y) {
    tm::Texture2D& view = *texture->AsTexture2D();
    const tm::PixelFormat format(view.GetFormat());
    const size_t stride = size_t(tm::GetRowStride(view.m_Width, format));
    const size_t bytes = size_t(tm::GetBitsPerPixel(format) / 8);
    std::vector<uint8_t> pixels(stride * view.m_Height);
    view.ReadPixels(0, pixels.data());
    const uint8_t* p = pixels.data() + y * stride + x * bytes;
    // A format without a fourth byte counts as opaque, which lets one expected colour serve for
    // both.
    return Rgba{p[0], p[1], p[2], uint8_t(bytes == 4 ? p[3] : 255)};
}

// Compares the channels one by one and leaves alpha out. The tolerance makes room for what scaling
// does to the colours.
bool Near(const Rgba& a, const Rgba& b, int tolerance = 40) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class ThumbnailSequenceTest : public ::testing::Test {
protected:
    // The tracks find the worker and the cache through this global provider, so it must be set
    // before the first evaluation.
    ThumbnailSequenceTest() { tm::SetApplicationServiceProvider(&services); }
    // Runs before the members are destroyed, so the global never points to services that are gone.
    ~ThumbnailSequenceTest() override { tm::ClearApplicationServiceProvider(); }

    // The box starts at (0.25, 0.5) and not at zero, so only the difference of its corners gives
    // the right size. For a height of 40.9 the upper corner is 41.4: the difference gives 40, the
    // corner alone would give 41.
    shared_ptr<ThumbnailSequence> Make(const std::string& name, float width, float height, int32_t crop = 1) {
        shared_ptr<ThumbnailSequence> track(new ThumbnailSequence());
        track->Path = tm::CStringA(folder.Path(name).c_str());
        track->Box = tm::TBox3D<float>({0.25f, 0.5f, 0.0f}, {0.25f + width, 0.5f + height, 0.0f});
        track->Crop = crop;
        return track;
    }
    // The expected cache key: the full path, a colon, then width, height and crop mode, as in
    // "200x100,1".
    std::string Key(const std::string& name, const char* size) const { return folder.Path(name) + ":" + size; }

    // Waits until the worker has run every job queued so far.
    void DrainWorker() {
        // The job may refer to this local promise, because the wait below does not end before the
        // job has set it.
        std::promise<void> done;
        services.worker->Push([&done](tm::Condition&) { done.set_value(); });
        done.get_future().wait();
    }
    // Lets the worker finish, then runs the main thread's queue as a frame does.
    void Settle() {
        // The worker comes first, since its finished jobs leave their deliveries in the main
        // queue. Run the other way round, the queue could still be empty.
        DrainWorker();
        VirtualTime::RunMainQueue();
    }
    // Holds the worker in a job until the returned promise is kept.
    std::shared_ptr<std::promise<void>> BlockWorker() {
        auto gate = std::make_shared<std::promise<void>>();
        std::shared_future<void> open = gate->get_future().share();
        // The job gets its own copy of the shared future, so it does not depend on this function's
        // locals. The caller must open the gate before it calls Settle or DrainWorker, or they
        // would wait for ever.
        services.worker->Push([open](tm::Condition&) { open.wait(); });
        return gate;
    }
    // The keys in the order in which textures were put into the cache, repeats included.
    const std::vector<std::string>& Added() const { return services.kit.cache->added; }

    ScratchFolder folder;
    ThumbnailServices services;
};

TEST_F(ThumbnailSequenceTest, TheBoxGivesTheSizeAndTheCacheKey) {
    folder.Write("bands.png", ThreeBandPng(400, 200));
    const shared_ptr<ThumbnailSequence> track = Make("bands.png", 200.7f, 100.2f);
    // Not 1, so the weight seen later must have come from the control.
    track->m_AnimaControl->Weight = 0.5f;
    // The first evaluation is what starts the request; making the track does not.
    TrackValue value = ImageTrackKit::Value(*track);
    EXPECT_EQ(value.weight, 0.0f);  // nothing before the worker is done
    EXPECT_TRUE(track->IsRequestPending());
    Settle();
    value = ImageTrackKit::Value(*track);
    ASSERT_TRUE(value.texture);
    EXPECT_EQ(value.weight, 0.5f);
    EXPECT_FALSE(track->IsRequestPending());
    tm::Texture2D& texture = *value.texture->AsTexture2D();
    // The fraction is cut off and not rounded: 200.7 becomes 200.
    EXPECT_EQ(texture.m_Width, 200u);
    EXPECT_EQ(texture.m_Height, 100u);
    EXPECT_EQ(Added(), std::vector<std::string>{Key("bands.png", "200x100,1")});
    // Source and box have the same 2:1 shape, so the crop removes nothing. Each band is about 67
    // pixels wide, and x = 10, 100 and 190 fall into the first, second and third.
    EXPECT_TRUE(Near(PixelAt(value.texture, 10, 50), Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(value.texture, 100, 50), Rgba{0, 255, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(value.texture, 190, 50), Rgba{0, 0, 255, 255}));
    // A second evaluation asks nothing more.
    ImageTrackKit::Value(*track);
    EXPECT_FALSE(track->IsRequestPending());
}

TEST_F(ThumbnailSequenceTest, FitInsideTheBoxWithoutCrop) {
    const Bytes jpeg = EncodeJpeg(Gradient(300, 120, 3));
    // The capital extension also shows that the case of the letters does not keep a picture from
    // being read.
    folder.Write("photo.JPG", std::string(jpeg.begin(), jpeg.end()));
    const shared_ptr<ThumbnailSequence> track = Make("photo.JPG", 100, 100, 0);
    ImageTrackKit::Value(*track);
    Settle();
    const TrackValue value = ImageTrackKit::Value(*track);
    ASSERT_TRUE(value.texture);
    EXPECT_EQ(value.texture->AsTexture2D()->m_Width, 100u);
    // The tighter side decides: 100 / 300 is less than 100 / 120, so the height becomes 120 / 3 =
    // 40. The cache key still names the 100x100 box and not the resulting size.
    EXPECT_EQ(value.texture->AsTexture2D()->m_Height, 40u);
    EXPECT_EQ(Added(), std::vector<std::string>{Key("photo.JPG", "100x100,0")});
    // The gradient survives the scaling: the far corner is lighter than the near one.
    const Rgba near = PixelAt(value.texture, 2, 2), far = PixelAt(value.texture, 97, 37);
    EXPECT_GT(int(far.r) + far.g + far.b, int(near.r) + near.g + near.b);
}

TEST_F(ThumbnailSequenceTest, MediaFilesAndUnreadableImagesGiveNone) {
    // Real pictures under media names: the extension alone decides.
    for (const char* name : {"clip.MP4", "clip.mp4", "song.mp3", "tune.M4a", "sound.ogg", "sound.flac", "app.apk"})
        folder.Write(name, ThreeBandPng(40, 20));
    // Passes the test of the extension and fails only when it is decoded; missing.png below fails
    // because there is no such file.
    folder.Write("noise.png", "not an image");
    folder.Write("mp4.folder/real.png", ThreeBandPng(40, 20));  // only the name's own extension counts
    std::vector<shared_ptr<ThumbnailSequence>> tracks;
    for (const char* name : {"clip.MP4", "clip.mp4", "song.mp3", "tune.M4a", "sound.ogg", "sound.flac", "app.apk",
                             "noise.png", "missing.png"})
        tracks.push_back(Make(name, 20, 20));
    // The counterpart that must succeed, so the empty results of the others cannot come from a
    // worker that does nothing.
    const shared_ptr<ThumbnailSequence> real = Make("mp4.folder/real.png", 20, 20);
    LogCapture log;
    for (const auto& track : tracks) ImageTrackKit::Value(*track);
    ImageTrackKit::Value(*real);
    Settle();
    for (const auto& track : tracks) {
        SCOPED_TRACE(tm::Str(track->Path.Des()));
        EXPECT_EQ(ImageTrackKit::Value(*track).weight, 0.0f);
        EXPECT_FALSE(track->IsRequestPending());  // the null delivery ended the request
        ImageTrackKit::Value(*track);
        EXPECT_FALSE(track->IsRequestPending());  // and it never asks again
    }
    EXPECT_TRUE(ImageTrackKit::Value(*real).texture);
    // One entry for ten requests: a failed thumbnail is not put into the cache.
    EXPECT_EQ(Added(), std::vector<std::string>{Key("mp4.folder/real.png", "20x20,1")});
    EXPECT_EQ(log.Count("I: scale bitmap for create thumbnail"), 1u);  // the real picture only
}

TEST_F(ThumbnailSequenceTest, AnEmptyPathOrAZeroSizeGivesNullAtOnce) {
    folder.Write("a.png", ThreeBandPng(40, 20));
    const tm::CStringA path(folder.Path("a.png").c_str());
    // Each row spoils one thing: the path, the width, then the height.
    const zemo::ThumbnailParams rows[] = {{tm::CStringA(), 10, 10, 1, 1}, {path, 0, 10, 1, 1}, {path, 10, 0, 1, 1}};
    for (const zemo::ThumbnailParams& params : rows) {
        // Gives each row its own number in the trace: 1010, 10 and 1000.
        SCOPED_TRACE(params.width * 100 + params.height);
        int calls = 0;
        bool null = false;
        // The callback runs before MakeThumbnail returns, so one call is counted without Settle,
        // and capturing the loop's locals by reference is enough.
        const auto request = zemo::MakeThumbnail(
            params, tm::MakeStaticFunction<void, shared_ptr<tm::Texture>>([&](shared_ptr<tm::Texture> texture) {
                ++calls;
                null = !texture;
            }));
        // With the answer already given there is no request to hold on to.
        EXPECT_FALSE(request);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(null);
    }
    // A box thinner than a pixel, or upside down, is a zero size.
    for (float side : {0.9f, -30.0f}) {
        const shared_ptr<ThumbnailSequence> track = Make("a.png", side, 20);
        EXPECT_EQ(ImageTrackKit::Value(*track).weight, 0.0f);
        EXPECT_FALSE(track->IsRequestPending());
    }
    // The refusal happens before anything is queued, for the direct calls and for the sequences
    // alike.
    EXPECT_EQ(services.worker->GetQueuedCount(), 0u);
}

TEST_F(ThumbnailSequenceTest, ASecondSequenceShowsTheCachedTextureFirstAndTheFreshOneLater) {
    folder.Write("bands.png", ThreeBandPng(400, 200));
    const shared_ptr<ThumbnailSequence> first = Make("bands.png", 80, 40);
    ImageTrackKit::Value(*first);
    Settle();
    const shared_ptr<tm::Texture> cached = first->GetTexture();
    ASSERT_TRUE(cached);

    // 80.5 x 40.9 is cut to 80 x 40, the same key as the first sequence, so the cache can answer.
    const shared_ptr<ThumbnailSequence> second = Make("bands.png", 80.5f, 40.9f);
    const TrackValue shown = ImageTrackKit::Value(*second);
    EXPECT_EQ(shown.texture, cached);  // on the first evaluation
    EXPECT_EQ(shown.weight, 1.0f);
    // A cache hit does not save the work: the file is still read again and the result replaces the
    // cached picture.
    EXPECT_TRUE(second->IsRequestPending());
    Settle();
    const TrackValue fresh = ImageTrackKit::Value(*second);
    ASSERT_TRUE(fresh.texture);
    EXPECT_NE(fresh.texture, cached);
    EXPECT_EQ(fresh.texture->AsTexture2D()->m_Width, 80u);
    // The same key twice, once for each sequence, as the fresh texture is stored as well.
    EXPECT_EQ(Added(), std::vector<std::string>(2, Key("bands.png", "80x40,1")));

    // Another crop mode is another entry: no cache hit.
    const shared_ptr<ThumbnailSequence> fitted = Make("bands.png", 80, 40, 0);
    // The key now ends in ",0", so the entries made with crop do not match.
    EXPECT_EQ(ImageTrackKit::Value(*fitted).weight, 0.0f);
    // A clone starts over: no request, no texture (the cache then answers at once).
    const shared_ptr<tm::IAnimaTrack> copy = second->Clone();
    auto& clone = static_cast<ThumbnailSequence&>(*copy);
    EXPECT_FALSE(clone.GetTexture());
    EXPECT_FALSE(clone.IsRequestPending());
    // The cache answers with the second sequence's texture, so the later entry has replaced the
    // first under the shared key.
    EXPECT_EQ(ImageTrackKit::Value(clone).texture, fresh.texture);
    // Both the fitted sequence and the clone still have a request open; their jobs finish here
    // while the tracks exist.
    Settle();
}

TEST_F(ThumbnailSequenceTest, ADroppedSequenceGetsNoDelivery) {
    folder.Write("bands.png", ThreeBandPng(400, 200));
    LogCapture log;
    {
        // Dropped before its job starts: the decoding is skipped too.
        const auto gate = BlockWorker();
        // This job queues up behind the blocked one, so the track can be dropped while its
        // decoding has certainly not begun.
        shared_ptr<ThumbnailSequence> track = Make("bands.png", 100, 50);
        ImageTrackKit::Value(*track);
        track = nullptr;
        gate->set_value();
        Settle();
        EXPECT_EQ(log.Count("I: scale bitmap for create thumbnail"), 0u);
    }
    {
        // Dropped after the job, before the main thread runs its queue.
        shared_ptr<ThumbnailSequence> track = Make("bands.png", 100, 50);
        ImageTrackKit::Value(*track);
        // Runs the job but not the main queue, which leaves the finished thumbnail waiting for
        // delivery.
        DrainWorker();
        EXPECT_EQ(log.Count("I: scale bitmap for create thumbnail"), 1u);
        // The track held the request, and letting go of it is what cancels the delivery.
        track = nullptr;
        VirtualTime::RunMainQueue();
    }
    // Covers both blocks: a thumbnail that is dropped before delivery does not reach the cache
    // either.
    EXPECT_EQ(Added(), std::vector<std::string>{});
}

TEST_F(ThumbnailSequenceTest, WithoutAWorkerOnlyTheCacheAnswers) {
    folder.Write("bands.png", ThreeBandPng(40, 20));
    // The worker goes on running, but the track can no longer find it.
    tm::ClearApplicationServiceProvider();
    const shared_ptr<ThumbnailSequence> track = Make("bands.png", 10, 10);
    EXPECT_EQ(ImageTrackKit::Value(*track).weight, 0.0f);
    EXPECT_TRUE(track->IsRequestPending());  // kept, never answered
    EXPECT_EQ(services.worker->GetQueuedCount(), 0u);
}

TEST_F(ThumbnailSequenceTest, OnlyTheTextureTypeIsAnswered) {
    ThumbnailSequence thumbnail;
    SlideShow slides;
    // Both tracks go through the interface, as an animator would use them.
    for (tm::IAnimaTrack* track : std::vector<tm::IAnimaTrack*>{&thumbnail, &slides}) {
        EXPECT_TRUE(track->QueryProvider(tm::TypeOf<shared_ptr<tm::Texture>>()));
        EXPECT_FALSE(track->QueryProvider(tm::TypeOf<float>()));
        EXPECT_TRUE(track->IsActive());
        // True although neither has a picture yet. A missing picture shows in a weight of 0, not
        // here.
        EXPECT_TRUE(track->HasValue());
    }
}

// ---- Slide show ----

class Slides final : public zemo::ISlideShowService {
public:
    // Null until the test sets a picture, which stands for a service with nothing to show.
    shared_ptr<tm::Texture> GetCurrentTexture() override { return current; }
    shared_ptr<tm::Texture> current;
};

class SlideServices final : public tm::IServiceProvider {
public:
    void* GetService(const tm::TypeDesc* type) override {
        // Null for every other type, so the slide show can rely on this one service alone.
        return type == tm::TypeOf<zemo::ISlideShowService*>() ? slides.get() : nullptr;
    }
    shared_ptr<Slides> slides{new Slides()};
};

TEST(SlideShowTest, ShowsTheServicesPictureAndWeighsNothingWithout) {
    ImageTrackKit kit;
    // Only the identity of this texture is checked, so its pixels are left unset.
    const shared_ptr<tm::Texture> picture = kit.skin.renderer->CreateTexture(
        4, 4, tm::PixelFormat(tm::SPF_R8G8B8A8), 0, kit.skin.renderer->GetDefaultTextureParameters());
    shared_ptr<SlideShow> show(new SlideShow());
    show->m_AnimaControl->Weight = 0.75f;
    EXPECT_EQ(ImageTrackKit::Value(*show).weight, 0.0f);  // not started
    tm::IServiceProvider* none = &kit;
    show->Start(none);
    EXPECT_EQ(ImageTrackKit::Value(*show).weight, 0.0f);  // no service offered

    SlideServices services;
    show->Start(&services);
    EXPECT_EQ(ImageTrackKit::Value(*show).weight, 0.0f);  // no picture yet
    // Set after Start, so the show must ask the service at each evaluation and not keep what it
    // found at the start.
    services.slides->current = picture;
    const TrackValue value = ImageTrackKit::Value(*show);
    EXPECT_EQ(value.texture, picture);
    EXPECT_EQ(value.weight, 0.75f);
    // A clone shares the service.
    const shared_ptr<tm::IAnimaTrack> copy = show->Clone();
    // The copy was never started itself, so it can only have the service from the original.
    EXPECT_EQ(ImageTrackKit::Value(*copy).texture, picture);
}

// ---- Scene form ----

TEST(ThumbnailClassesTest, BothAreReadFromASceneThroughTheApplicationFactory) {
    // Reading these tracks takes no services; they would be needed only once a thumbnail is asked
    // for.
    zemo::ObjectsFactory factory(nullptr);
    tm::TrackHolder a, b;
    tm::ReadXml(R"(<Scene><Track ClassName="ThumbnailSequence" Path="/pics/a.png" Box="1 2 3 201.5 102 3" Crop="0"/>)"
                R"(</Scene>)",
                "Scene", a, factory);
    tm::ReadXml(R"(<Scene><Track ClassName="SlideShow" Name="slides"/></Scene>)", "Scene", b, factory);
    auto* thumbnail = dynamic_cast<ThumbnailSequence*>(a.track.get());
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(tm::Str(thumbnail->Path.Des()), "/pics/a.png");
    // The six numbers are two corners, the lower one first. They span 200.5 by 100, so the size is
    // not written out in the scene.
    EXPECT_EQ(thumbnail->Box, tm::TBox3D<float>({1, 2, 3}, {201.5f, 102, 3}));
    EXPECT_EQ(thumbnail->Crop, 0);
    auto* slides = dynamic_cast<SlideShow*>(b.track.get());
    ASSERT_NE(slides, nullptr);
    EXPECT_EQ(tm::Str(slides->m_Name.Des()), "slides");
}

}  // namespace
}  // namespace mirel
