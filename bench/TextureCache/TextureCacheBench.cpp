// A texture-cache hit for a name with keywords: the lookup every material
// uniform and image sequence makes for an image that is already cached.
// The cache holds 200 other names around it, so the walk has some depth.

#include "Engine/TextureCache/TextureCache.h"
#include "Graphics/Texture.h"
#include "TestSupport/CacheSkin.h"

#include <benchmark/benchmark.h>
#include <string>

namespace mirel {
namespace {

void BM_GetTextureHitWithKeywords(benchmark::State& state) {
    CacheSkin skin;
    skin.WritePng("images/logo.png", 16, 16, Rgba{255, 0, 0, 255});
    tm::shared_ptr<tm::TextureCache> cache(new tm::TextureCache(skin.renderer, skin.files, nullptr));
    const tm::TDesC8 name("images/logo.png:mipmap:clamp_x");
    const tm::shared_ptr<tm::Texture> texture = cache->GetTexture(name);
    if (!texture) {
        state.SkipWithError("the image did not load");
        return;
    }
    for (int i = 0; i < 200; ++i) {
        const std::string other = "images/poster" + std::to_string(i) + ".jpg:mipmap";
        cache->Add(tm::TDesC8(other.c_str()), texture, nullptr, 0);
    }
    cache->Add(name, texture, nullptr, 0);
    for (auto _ : state) benchmark::DoNotOptimize(cache->GetTexture(name));
}
BENCHMARK(BM_GetTextureHitWithKeywords);

}  // namespace
}  // namespace mirel
