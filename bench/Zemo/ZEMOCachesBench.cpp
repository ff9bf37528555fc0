// The application's caches: a push of a 256 KiB encoded image into the disk
// store, the re-creation of a texture from those stored bytes, and making a
// material of three kinds from its description.

#include "Engine/App/GuiApplication.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "ORB_ZEMO/Caches/ZEMOMaterialCache.h"
#include "ORB_ZEMO/Caches/ZEMOTextureCache.h"
#include "TestSupport/CacheSkin.h"
#include "TestSupport/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>

namespace mirel {
namespace {

// A 256 x 256 RGBA PNG of noise: about 256 KiB encoded.
Bytes NoisePng() {
    // Four bytes for each of 256 * 256 pixels make 262144 raw bytes. Noise hardly compresses, so
    // the encoded file stays near that size, where a flat picture would shrink to very little.
    Pixels pixels{256, 256, 4, Bytes(256 * 256 * 4)};
    // The fixed seed gives the same pixels, and so the same payload, on every run.
    std::mt19937 random(7);
    for (uint8_t& byte : pixels.bytes) byte = uint8_t(random());
    return EncodePng(256, 256, RowsOf(pixels), PngType(PNG_COLOR_TYPE_RGBA));
}

// Members are built in declaration order and the cache's constructor takes the renderer, the files
// and the temp filter, so skin and temp must stay above cache. Destruction runs the other way,
// texture and cache first.
struct StoreFixture {
    StoreFixture()
        : png(NoisePng()),
          cache(new zemo::ZEMOTextureCache(skin.renderer, skin.files, temp.Filter(), tm::TDesC8(".texturecachedb"),
                                           uint64_t(1) << 40, uint64_t(1) << 32)) {
        // The picture must be on disk before the texture is asked for by name. The bytes pushed in
        // the benchmarks come from png, not from this small texture.
        skin.WritePng("logo.png", 16, 16, Rgba{255, 0, 0, 255});
        texture = cache->GetUnchachedTexture(tm::TDesC8("logo.png"));
    }
    CacheSkin skin;
    ScratchFolder temp;
    Bytes png;
    tm::shared_ptr<zemo::ZEMOTextureCache> cache;
    tm::shared_ptr<tm::Texture> texture;
};

void BM_StorePush256KiB(benchmark::State& state) {
    StoreFixture f;
    const tm::shared_ptr<tm::FileInMemory> file = FileOf(f.png);
    int i = 0;
    for (auto _ : state) {
        // Pushes 0 to 63 use poster0 to poster63 and push 64 starts again at poster0, so later
        // pushes repeat known names. Building the name is timed too.
        const std::string name = "poster" + std::to_string(i++ % 64);
        f.cache->Add(tm::TDesC8(name.c_str()), f.texture, file, 1);
    }
    state.counters["bytes"] = double(f.png.size());
}
BENCHMARK(BM_StorePush256KiB)->Unit(benchmark::kMicrosecond);

void BM_StoreGet256KiB(benchmark::State& state) {
    StoreFixture f;
    f.cache->Add(tm::TDesC8("poster"), f.texture, FileOf(f.png), 0);
    // The time covers the Remove as well as the Find.
    for (auto _ : state) {
        f.cache->Remove(tm::TDesC8("poster"));  // only the store has it now
        benchmark::DoNotOptimize(f.cache->Find(tm::TDesC8("poster")));
    }
}
BENCHMARK(BM_StoreGet256KiB)->Unit(benchmark::kMicrosecond);

// Answers for the exact ITextureCache type and gives null for other types. The pointer is
// borrowed, so the cache behind it must outlive its use here.
class Services final : public tm::IServiceProvider {
public:
    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<tm::ITextureCache*>() ? static_cast<tm::ITextureCache*>(textures) : nullptr;
    }
    tm::ITextureCache* textures = nullptr;
};

void BM_CreateMaterial(benchmark::State& state, const char* description) {
    CacheSkin skin;
    skin.WritePng("logo.png", 16, 16, Rgba{255, 0, 0, 255});
    const std::string color = "<Color Name=\"color\"/>";
    skin.folder.Write("default_color_transp.mat", cache_skin::Description("color.glsl", "", color));
    skin.folder.Write("margin_texture.mat",
                      cache_skin::Description("texture.glsl", "",
                                              "<Texture Name=\"sampler\"/><Vec4 Name=\"Margin\"/><Vec4 Name=\"margins\"/>"
                                              "<Vec3 Name=\"paramsX\"/><Vec3 Name=\"paramsY\"/>"));
    tm::shared_ptr<tm::TextureCache> textures(new tm::TextureCache(skin.renderer, skin.files, nullptr));
    textures->Add(tm::TDesC8("logo.png"), textures->GetTexture(tm::TDesC8("logo.png")), nullptr, 0);
    Services services;
    services.textures = textures.get();
    // The application-wide provider now points at a local, so it must be cleared before this
    // function returns. SkipWithError below does not return: it makes the loop run no passes, and
    // control still reaches the clear.
    tm::SetApplicationServiceProvider(&services);
    tm::DefaultUniformFactory factory;
    tm::shared_ptr<zemo::ZEMOMaterialCache> cache(new zemo::ZEMOMaterialCache(skin.renderer, skin.files, factory));
    if (!cache->GetMaterial(tm::TDesC8(description))) state.SkipWithError("no material");
    for (auto _ : state) benchmark::DoNotOptimize(cache->GetMaterial(tm::TDesC8(description)));
    tm::ClearApplicationServiceProvider();
}
BENCHMARK_CAPTURE(BM_CreateMaterial, Color, "Color:80FF0000")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CreateMaterial, Image, "Image:logo.png")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CreateMaterial, MarginImage, "MarginImage:logo.png:4:4:4:4")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel
