#pragma once
// Services for image-track tests and benchmarks: a GL renderer over a headless
// context and a skin folder (CacheSkin), the framework's texture cache over
// it (counting what is added), virtual time with its timer manager and, when
// asked, the HTTP manager; answered under the service keys tracks take at start:
//
//     LoopbackServer server;              // declared first: it outlives the manager
//     ImageTrackKit kit(true);
//     track->Start(&kit);
//     kit.Frame(*track, 100);             // 100 ms: timers, deliveries, time step, texture
//
// Main thread only.

#include "Core/ServiceProvider.h"
#include "Engine/TextureCache/TextureCache.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"
#include "Periphery/NetworkManager.h"
#include "SceneGraph/AnimaTrack.h"
#include "TestSupport/CacheSkin.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/VirtualTime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mirel {

// The framework's texture cache, keeping the names it was given to add.
class CountingTextureCache final : public tm::TextureCache {
public:
    using tm::TextureCache::TextureCache;
    void Add(const tm::TDesC8& name, const tm::shared_ptr<tm::Texture>& texture,
             const tm::shared_ptr<tm::FileInMemory>& file, int32_t flag) override {
        added.emplace_back(name.Ptr(), size_t(name.Length()));
        addedFiles.push_back(file);
        tm::TextureCache::Add(name, texture, file, flag);
    }
    std::vector<std::string> added;
    std::vector<tm::shared_ptr<tm::FileInMemory>> addedFiles;
};

// What a track's texture facet gave in one frame.
struct TrackValue {
    float weight = 0.0f;
    tm::shared_ptr<tm::Texture> texture;
};

class ImageTrackKit final : public tm::IServiceProvider {
public:
    explicit ImageTrackKit(bool network = false)
        : cache(new CountingTextureCache(skin.renderer, skin.files, nullptr)) {
        if (network) manager = new tm::CurlManager();
    }
    ImageTrackKit(const ImageTrackKit&) = delete;
    ImageTrackKit& operator=(const ImageTrackKit&) = delete;

    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::Renderer*>()) return static_cast<tm::Renderer*>(skin.renderer.get());
        if (type == tm::TypeOf<tm::ITextureCache*>()) return static_cast<tm::ITextureCache*>(cache.get());
        if (type == tm::TypeOf<tm::ITimerManager*>()) return static_cast<tm::ITimerManager*>(time.timers.get());
        if (type == tm::TypeOf<tm::NetworkManager*>()) return static_cast<tm::NetworkManager*>(manager.get());
        return nullptr;
    }

    // A control that runs from 0 without end.
    static tm::shared_ptr<tm::AnimaControl> FreeControl() {
        tm::shared_ptr<tm::AnimaControl> control = tm::AnimaControl::Create();
        control->ClampTime = 0;
        control->TimeEnd = 1000000.0f;
        return control;
    }

    // The track's texture facet now.
    static TrackValue Value(tm::IAnimaTrack& track) {
        TrackValue value;
        auto* facet = dynamic_cast<tm::IAnimatedVariableProvider<tm::shared_ptr<tm::Texture>>*>(
            track.QueryProvider(tm::TypeOf<tm::shared_ptr<tm::Texture>>()));
        if (facet) value.weight = facet->GetValue(value.texture);
        return value;
    }

    // One frame of `ms`: the tick moves (due timers fire), finished transfers
    // are delivered, the track's time steps, then its texture is read.
    TrackValue Frame(tm::IAnimaTrack& track, uint32_t ms) {
        time.Advance(ms);
        if (manager) PumpOnce(*manager);
        track.UpdateTime(float(ms) / 1000.0f, ++frameId);
        return Value(track);
    }

    // Main-loop turns without moving time until the condition holds; false after 20 s.
    bool PumpUntil(const std::function<bool()>& done) { return manager && mirel::PumpUntil(*manager, done); }

    VirtualTime time;
    CacheSkin skin;
    tm::shared_ptr<CountingTextureCache> cache;
    tm::shared_ptr<tm::CurlManager> manager;  // null without network; goes first
    int32_t frameId = 0;
};

}  // namespace mirel
